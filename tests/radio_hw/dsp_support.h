// Helpers for the DSP tests: a boot on the board models with the DSP
// program in flash, the DSP booted and the link started, the test body on a
// kernel thread; the DSP model's script and log.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "drivers/driver_support.h"
#include "maintenance/dsp_boot.h"
#include "platform/board/dsp_model.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "sim/factory_image.h"
#include "tests/radio_hw/dsp_start.h"

namespace dsptest {

using drvtest::Reported;
using drvtest::Result;
using drvtest::RunCalls;

inline plat::DspModel& Dsp() { return plat::Board().dsp; }

using dspstart::PutProgram;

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
    // A storage boot of an earlier test leaves its flash behind with an
    // operation in flight and realistic timing: the DSP's boot from flash
    // would overrun its limit. Power-on state (contents kept), fast timing.
    plat::MappedNorFlash()->PowerOn();
    plat::NorTiming fast;
    fast.erase_small = fast.erase_large = plat::kCountsPerMs;
    plat::MappedNorFlash()->SetTiming(fast);
    PutProgram(sim::DspRegionImage());
    return drvtest::OnBoard(
        [body = std::move(body), start] {
            for (uint32_t id : {OS_TASK_CP, OS_TASK_BLUETOOTH_MAIN}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            dspstart::ResetDspSide();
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
