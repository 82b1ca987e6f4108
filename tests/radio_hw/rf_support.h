// Helpers for the RF calibration, power and receiver-status tests: database
// 0 images built from the built-in default configuration with edits, loaded
// as the memory class of database 0, and a boot with the DSP running and the
// RF modules reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "callproc/cp_rxlevel.h"
#include "dsp_support.h"
#include "platform/board/fpga_model.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/txrx_ctrl.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_identity.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/db_image_builder.h"

namespace rftest {

using dsptest::Dsp;
using dsptest::Result;
using drvtest::Reported;
using drvtest::RunCalls;

// Database 0 (or another database, `Db0(1)`) of the default configuration, with edits. Values are the raw
// bits of each element; ids in `prefixed` are laid out with a one-byte
// length prefix so that an entry can hold fewer values than the field's
// maximum (a short read).
class Db0 {
public:
    explicit Db0(uint32_t db = 0) : db_(db) {
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config_, errors)) {
            ADD_FAILURE() << "default configuration: " << (errors.empty() ? "" : errors[0]);
        }
    }
    Db0& Set(uint32_t id, uint32_t entry, std::vector<uint32_t> values) {
        config_.tables[db_][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = std::move(values);
        return *this;
    }
    Db0& Set(uint32_t id, std::vector<uint32_t> values) { return Set(id, 0, std::move(values)); }
    Db0& Short(uint32_t id, uint32_t entry, std::vector<uint32_t> values) {
        prefixed_.insert(id);
        return Set(id, entry, std::move(values));
    }
    Db0& Entries(uint32_t table, uint32_t n) {
        config_.tables[db_][table].entries = n;
        return *this;
    }

    std::vector<uint8_t> Build() const {
        return codeplug::ConfigDatabaseImage(
            config_, db_, [this](uint32_t table, uint32_t field) { return prefixed_.count(table << 8 | field) != 0; });
    }

    // Makes the image the loaded database 0 (kept alive for the process).
    void Load() const {
        static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
        kept.push_back(std::make_unique<std::vector<uint8_t>>(Build()));
        const std::vector<uint8_t>& image = *kept.back();
        DB_MemSetImage(db_, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(db_, DB_OpenInstance(db_, 1));
        EXPECT_TRUE(DB_IsLoaded(db_)) << "database " << db_ << " did not load";
    }

private:
    uint32_t db_;
    codeplug::Config config_;
    std::set<uint32_t> prefixed_;
};

// No database loaded (the memory classes empty).
inline void NoDatabases() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
}

// A band-6 board (the factory board) unless a band code is given.
inline void SetBoard(const char* code = "QXDB4-PUC1-K1") {
    OS_SetBoardCode(code);
    SYNTH_ResetForTest();
}

// Boots with the DSP running (as dsptest::OnDsp) and the RF modules as at
// start; database 0 as the body loads it (none before).
inline Result OnRf(std::function<void()> body) {
    return dsptest::OnDsp([body = std::move(body)] {
        plat::Fpga().Reset();
        NoDatabases();
        SetBoard();
        RFCAL_ResetForTest();
        IOTXRX_PowerResetForTest();
        RXSTAT_ResetForTest();
        IOTXRX_PathsResetForTest();
        IOTXRX_ControlResetForTest();
        IOTXRX_ControllerResetForTest();
        IOTXRX_LimiterResetForTest();
        IOTXRX_TxUsersInit();
        CP_SetRxLevelUpdateBlockedForTest(false);
        FPGA_ResetForTest();
        body();
    });
}

// A transmit object current and the reduced-power hold in its held state:
// the cap applied with a hold, then the 30-second timer run out without a
// resume wanted.
inline IOTXRX_SequenceObject* HoldAtReducedPower(uint32_t cap, uint32_t frequency = 440000000) {
    const IOTXRX_TxRecord rec{frequency, 0, 5};
    IOTXRX_SequenceObject* tx = IOTXRX_CreateTxObject(&rec);
    IOTXRX_ApplyTxRecord(tx, &rec);
    IOTXRX_HoldTxFrequency(cap, 1);
    for (uint32_t ms = 0; ms <= IOTXRX_HOLD_MS; ms += 10) {
        cyg_thread_delay(1);
        RunCalls(OS_TASK_IO_HI);
    }
    return tx;
}

// The requests of one id the DSP received since the log was cleared.
inline std::vector<plat::DspModel::Request> Sent(uint16_t id) {
    std::vector<plat::DspModel::Request> out;
    for (const auto& r : Dsp().requests()) {
        if (r.id == id) out.push_back(r);
    }
    return out;
}

}  // namespace rftest
