// Helpers for the DSP tests: a boot on the board models with the DSP
// program in flash, the DSP booted and the link started, the test body on a
// kernel thread; the DSP model's script and log.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Bluetooth/bt_audio.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_dsp.h"
#include "drivers/audio_output.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "drivers/driver_support.h"
#include "maintenance/dsp_boot.h"
#include "maintenance/sicctm_dsp.h"
#include "pers/pers_audio.h"
#include "platform/board/dsp_model.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/dsp_va_store.h"
#include "signalling/sig_services.h"
#include "sim/factory_image.h"
#include "storage/flash.h"
#include "system/os_callafter.h"

namespace dsptest {

using drvtest::Reported;
using drvtest::Result;
using drvtest::RunCalls;

inline plat::DspModel& Dsp() { return plat::Board().dsp; }

// Writes a region-8 image (header and length at byte 256, words from 260).
inline void PutProgram(const std::vector<uint8_t>& region_bytes) {
    spine::MapRam();
    plat::NorFlash* nor = plat::MappedNorFlash();
    const uint32_t base = FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset;
    std::vector<uint8_t> erased(5 * 65536, 0xFF);
    nor->PokeBytes(base, erased.data(), static_cast<uint32_t>(erased.size()));
    nor->PokeBytes(base, region_bytes.data(), static_cast<uint32_t>(region_bytes.size()));
}

// A program of n words: magic, n, filler, and a last word making the sum 0.
inline std::vector<uint8_t> Program(uint32_t n, uint32_t sum_error = 0) {
    std::vector<uint8_t> b(DSP_IMAGE_OFFSET + 4 * n, 0);
    auto put = [&b](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(DSP_IMAGE_LENGTH_OFFSET, 4 * n);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = i == 0 ? plat::DspModel::kMagic : i == 1 ? n : 0x01010101u * i;
        if (i == n - 1) w = sum_error - sum;
        sum += w;
        put(DSP_IMAGE_OFFSET + 4 * i, w);
    }
    return b;
}

enum class Start { kNone, kLink, kReady };

// Boots with the factory program; kLink starts the link, kReady also asks
// message 0 (as the "IO_HI task" start-up does) and clears the DSP's log.
inline Result OnDsp(std::function<void()> body, Start start = Start::kReady, uint64_t ms = 600000) {
    spine::MapRam();
    PutProgram(sim::DspRegionImage());
    return drvtest::OnBoard(
        [body = std::move(body), start] {
            for (uint32_t id : {OS_TASK_CP, OS_TASK_BLUETOOTH_MAIN}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            OS_CallAfterInit();  // the pauses of the return-journey test
            DSP_LinkResetForTest();
            DSP_MessagesResetForTest();
            CP_DspResetForTest();
            PERS_AudioResetForTest();
            BT_AudioResetForTest();
            SICCTM_DspResetForTest();
            SIG_ResetForTest();
            DSP_DiagResetForTest();
            IOAPAS_VA_ResetForTest();
            IO_AudioResetForTest();
            AUDOUT_ResetForTest();
            PERS_AudioPathsReset();
            CP_AudioResetForTest();
            DSP_AudioCtlResetForTest();
            if (start != Start::kNone) {
                if (!DSP_BootFromFlash()) ADD_FAILURE() << "the DSP did not boot";
                DSP_LinkStart();
                if (start == Start::kReady) {
                    EXPECT_EQ(DSP_QueryReady(), 1);
                    Dsp().ClearLog();
                }
            }
            body();
        },
        ms);
}

inline std::vector<uint8_t> Be(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    return b;
}

// The u16 values of a logged request's items, in order (2-byte items only).
inline std::vector<uint16_t> Words(const plat::DspModel::Request& r) {
    std::vector<uint16_t> v;
    for (const auto& it : r.items) {
        for (size_t i = 0; i + 1 < it.bytes.size(); i += 2) v.push_back(static_cast<uint16_t>(it.bytes[i] << 8 | it.bytes[i + 1]));
    }
    return v;
}

// Lets the kernel run the link's interrupt and deferred routines (a sleep of
// the test thread in virtual time).
inline void Settle(cyg_tick_count_t ticks = 2) { cyg_thread_delay(ticks); }

}  // namespace dsptest
