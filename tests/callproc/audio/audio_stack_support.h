// Helpers for the tests of the audio stack around the arbitration: a boot
// with the DSP link up and every module of the stack reset, a database 1
// of 16-bit parameters, and the DSP requests of one id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Bluetooth/bt_audio.h"
#include "callproc/audio/cp_audio_levels.h"
#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_client_requests.h"
#include "callproc/core/cp_patterns.h"
#include "drivers/accessory.h"
#include "drivers/audio_power.h"
#include "drivers/audio_route.h"
#include "mmi/uimmi_audio.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/callproc/audio/audio_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace stacktest {

using dsptest::Dsp;

// Database 1 with these 16-bit parameters, one element per entry (the
// vector's index is the entry).
inline void LoadDb1(const std::map<uint32_t, std::vector<uint16_t>>& params) {
    static std::vector<uint8_t> bytes;
    codeplug::ImageBuilder b(1);
    std::map<uint32_t, std::map<uint32_t, std::vector<uint16_t>>> tables;
    for (const auto& [id, v] : params) tables[DB_IdTable(id)][id & 0xFF] = v;
    for (const auto& [table, fields] : tables) {
        uint32_t count = 0, entries = 1;
        for (const auto& [f, v] : fields) {
            count = std::max(count, f + 1);
            entries = std::max<uint32_t>(entries, static_cast<uint32_t>(v.size()));
        }
        std::vector<codeplug::FieldSpec> spec(count, codeplug::FieldSpec{16, 1, 0, -1, true});
        for (const auto& [f, v] : fields) spec[f].absent = false;
        auto& t = b.AddTable(table, entries, spec);
        for (const auto& [f, v] : fields) {
            for (uint32_t e = 0; e < v.size(); ++e) t.Set(f, e, 0, v[e]);
        }
    }
    bytes = b.Build();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, bytes.data(), static_cast<uint32_t>(bytes.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 0));
}

// The parameters the stack reads, as the default configuration holds them
// (one profile entry, no taps, audio mode 1, alert step 2).
inline std::map<uint32_t, std::vector<uint16_t>> DefaultParams() {
    return {
        {0x012202, {40}}, {0x012206, {0}}, {0x012209, {2}}, {0x012210, {0xFFFE}}, {0x01221B, {3}},
        {0x01261D, {0}},  {0x01261E, {1}}, {0x01261F, {0}}, {0x012621, {0}},      {0x013A01, {0}},
        {0x01190B, {0, 0, 0}}, {0x013B01, {1}}, {0x013B02, {0}}, {0x013B03, {0}}, {0x013B04, {0}},
        {0x013B05, {0}}, {0x013B06, {0}}, {0x013B07, {0}},
    };
}

// A boot with the DSP link up and the stack's modules reset.
inline drvtest::Result OnStack(std::function<void()> body) {
    return dsptest::OnDsp([body = std::move(body)] {
        // No database of an earlier test: one whose boot ended in a fatal
        // stop never reached the clean-up at the end.
        DB_InstallVersion(1, nullptr);
        DB_SetClassAccess(nullptr);
        DB_MemReset();
        CP_AudioModeResetForTest();
        CP_AudioRoutesResetForTest();
        CP_AudioRequestsResetForTest();
        CP_AudioLevelsResetForTest();
        CP_ClientRequestsResetForTest();
        CP_PatternsResetForTest();
        IO_AudioPowerResetForTest();
        BT_AudioResetForTest();
        UIMMI_AudioResetForTest();
        body();
        // The database module outlives the boot: the next test in this
        // process starts without the database this one loaded.
        DB_InstallVersion(1, nullptr);
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    });
}

// The "CP task" initialisation of the audio modules in its order, CP state
// 2 and the local node registered as the confirmer (as after a start).
inline void InitCpAudio() {
    CP_AudioArbitrationResetForTest();
    CP_AudioOutputsResetForTest();
    audiotest::Announced().clear();
    CP_InitAudioSupply();
    CP_InitAudioLevels(0);
    CP_InitClientRequestSets();
    CP_InitAudioOutputs();
    CP_InitAudioConditions();
    CP_SetCpState(CP_STATE_OPERATING);
    CP_PostAudioConfirmerRegistration();
    audiotest::RunCp();
}

// The u16 values of every request of this id, in order.
inline std::vector<uint16_t> Sent(uint16_t id) {
    std::vector<uint16_t> v;
    for (const auto& r : Dsp().requests()) {
        if (r.id != id) continue;
        for (uint16_t w : dsptest::Words(r)) v.push_back(w);
    }
    return v;
}

inline unsigned RunCp() { return audiotest::RunCp(); }
inline unsigned RunBt() { return drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN); }

}  // namespace stacktest
