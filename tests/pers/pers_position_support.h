// Helpers for the position services' tests: database 1 from the trunked
// configuration with GPS on, a virtual-time boot with the radio on the
// revert channel, and a pump that runs the "PERS task"'s queue as the task
// would for these services (call-messages run, 0x2405..0x2407 to the
// location side, 0x1420..0x1426 through the conventional dispatcher, the
// channel activities' answers to call processing) and keeps every message
// it saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/standin_rds_datachannel.h"
#include "location/loc_report.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_location_query.h"
#include "pers/pers_position_display.h"
#include "pers/pers_revert_reports.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/callproc/context/job_channel.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"

namespace postest {

using Bytes = std::vector<uint8_t>;

inline uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

// Runs the "PERS task"'s queue until it is empty, with the "CP task"'s
// channel activation answering the channel activities (job_channel.h);
// returns what the "PERS task" saw (call-messages excepted).
inline std::vector<Bytes> Pump() {
    std::vector<Bytes> seen;
    while (drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
               const auto* p = reinterpret_cast<const uint8_t*>(m);
               seen.emplace_back(p, p + m->length);
               switch (m->number) {
                   case 0x2405: LOC_HandlePositionForSlot(m); break;
                   case 0x2406: LOC_HandlePositionRequest(m); break;
                   case 0x2407: LOC_HandleQuery(m); break;
                   default:
                       if (m->number >= 0x1420 && m->number <= 0x1426) PERS_DispatchMessage(m);
                       else CP_DispatchActivityMessage(m);
                       break;
               }
           }) != 0 ||
           jobtest::Serve()) {
    }
    return seen;
}

inline std::vector<Bytes> Numbered(const std::vector<Bytes>& all, uint16_t number) {
    std::vector<Bytes> out;
    for (const Bytes& m : all) {
        if (Number(m) == number) out.push_back(m);
    }
    return out;
}

inline void Ms(uint32_t ms) { cyg_thread_delay(ms / OS_TICK_MS); }

// Waits ms of virtual time, pumping on the way; returns what was seen.
inline std::vector<Bytes> Wait(uint32_t ms) {
    std::vector<Bytes> all = Pump();
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        Ms(OS_TICK_MS);
        for (Bytes& m : Pump()) all.push_back(std::move(m));
    }
    return all;
}

inline bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// A snapshot with recognisable bytes from its fix state on (a receiver that
// is not silent: the position body carries the position).
inline GPS_Position SamplePosition() {
    GPS_Position p{};
    p.sentence_kind = 5;
    p.silent = 0;
    p.rmc_valid = 0x22;
    p.gga_valid = 0x33;
    p.fix_state = GPS_FIX_VALID;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lon_degrees = 7;
    p.checksum_errors = 0xA1B2C3D4;
    return p;
}

// Channel entries of the trunked configuration used here: 2 has a revert
// channel (revert mode 1: the current channel), 3 has none.
inline constexpr uint16_t kRevertChannel = 2;
inline constexpr uint16_t kNoRevertChannel = 3;

// Database 1: the trunked configuration with GPS on, the position query
// enabled and the report settings the tests name.
class PositionFixture : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Set(0x014516, 0, {1});
        c.Set(0x01450F, 0, {1});
        c.Set(0x010532, kRevertChannel, {1});
        c.Set(0x010532, kNoRevertChannel, {0});
        Settings(c);
    }
    virtual void Settings(trktest::TrunkedConfig&) {}

    // A boot in virtual time with every module of these services fresh.
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const auto r = drvtest::OnBoard([] {
            PERS_RevertReportsResetForTest();
            PERS_PositionDisplayResetForTest();
            PERS_LocationQueryResetForTest();
            GPS_ResetForTest();
            RDS_SetDataChannelForTest(0xFFFF);
            CP_InitChannelHooks();
            CP_SetDefaultChannel(kRevertChannel);
            // The radio on the revert channel: call processing's jobs run.
            jobtest::RadioOn(kRevertChannel);
            SYSERR_ResetForTest();
            STANDIN_Reset();
            PERS_LoadRevertReportConfig();
            b();
            jobtest::RadioOff();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

}  // namespace postest
