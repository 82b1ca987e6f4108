// Helpers for the FPGA and synthesiser tests: a boot on the board models
// with the FPGA model at power-on, the driver state cleared and a board code
// of the given band; a database 0 holding the synthesiser and radio
// configuration parameters with chosen values (or one of them missing).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "drivers/driver_support.h"
#include "platform/board/fpga_model.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/txrx_ctrl.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "tools/codeplug/db_image_builder.h"

namespace fpgatest {

using drvtest::Reported;
using drvtest::Result;
using drvtest::RunCalls;

inline plat::FpgaModel& Model() { return plat::Fpga(); }

// The RF control module, paths and controller as before their start, with
// the transmit-path user set ready (what the FPGA start needs of them).
inline void ResetRfControl() {
    IOTXRX_PathsResetForTest();
    IOTXRX_ControlResetForTest();
    IOTXRX_ControllerResetForTest();
    IOTXRX_LimiterResetForTest();
    IOTXRX_TxUsersInit();
}

// Completions the paths have seen (index by the completion kinds).
inline uint32_t RxCompletions(uint32_t kind) {
    IOTXRX_PathState s{};
    IOTXRX_GetPathStateForTest(&s);
    return s.rx_completions[kind];
}
inline uint32_t TxCompletions(uint32_t kind) {
    IOTXRX_PathState s{};
    IOTXRX_GetPathStateForTest(&s);
    return s.tx_completions[kind];
}

// The board code of a band ("UC": band 6, the factory board).
inline void SetBand(const char code[3]) {
    static char text[16];
    std::snprintf(text, sizeof text, "QXDB4-P%c%c1-K1", code[0], code[1]);
    OS_SetBoardCode(text);
}

// Database 0 with the parameters the start reads; a value of `kMissing`
// leaves the field out of the image.
inline constexpr uint64_t kMissing = ~uint64_t{0};
inline std::map<uint32_t, uint64_t> DefaultParams() {
    return {
        {0x002B00, 0},        {0x002B01, 0},         {0x002B08, 145640000}, {0x002B09, 0},
        {0x002B0A, 0},        {0x002B0B, 0},         {0x002B0C, 0},         {0x002B0D, 26000000},
        {0x002B0F, 45100000}, {0x002B10, 8},         {0x005200, 107000000}, {0x005201, 5},
        {0x005202, 4194301},  {0x005203, 0},         {0x005204, 8500},      {0x005205, 11},
        {0x005206, 3},        {0x005207, 50000},
    };
}

inline std::vector<uint8_t>& DbBytes() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

// Loads database 0 with these values (32-bit fields, one element each).
inline void LoadDb0(const std::map<uint32_t, uint64_t>& params) {
    codeplug::ImageBuilder b(0);
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> tables;
    for (const auto& [id, v] : params) tables[DB_IdTable(id)].push_back({id & 0xFF, v});
    for (const auto& [table, fields] : tables) {
        uint32_t count = 0;
        for (const auto& f : fields) count = std::max(count, f.first + 1);
        std::vector<codeplug::FieldSpec> spec(count, codeplug::FieldSpec{32, 1, 0, -1, true});
        for (const auto& f : fields) spec[f.first].absent = f.second == kMissing;
        auto& t = b.AddTable(table, 1, spec);
        for (const auto& f : fields) {
            if (f.second != kMissing) t.Set(f.first, 0, 0, static_cast<uint32_t>(f.second));
        }
    }
    DbBytes() = b.Build();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(0, DbBytes().data(), static_cast<uint32_t>(DbBytes().size()));
    DB_InstallVersion(0, DB_OpenInstance(0, 0));
}

inline void UnloadDb() {
    DB_InstallVersion(0, nullptr);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

// A boot with the FPGA model and driver at power-on, no database loaded
// unless `db` is given, the board of band `band`.
inline Result OnFpga(std::function<void()> body, const char band[3] = "UC",
                     const std::map<uint32_t, uint64_t>* db = nullptr) {
    std::string code(band);
    return drvtest::OnBoard([body = std::move(body), code, db] {
        Model().Reset();
        FPGA_ResetForTest();
        SYNTH_ResetForTest();
        ResetRfControl();
        OS_CallAfterInit();  // the keyed completion schedules the limiter's step
        SetBand(code.c_str());
        if (db != nullptr) {
            LoadDb0(*db);
        } else {
            UnloadDb();
        }
        body();
        UnloadDb();
    });
}

// Lets virtual time pass (the test thread sleeps in kernel ticks).
inline void WaitMs(uint32_t ms) { cyg_thread_delay((ms + 9) / 10); }

}  // namespace fpgatest
