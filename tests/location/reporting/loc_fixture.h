// The fixture of the reporting tests: database 1 of the default
// configuration with GPS fitted and the reporting profile rows a test adds,
// a virtual-time boot with the GPS driver, its clients, the reporting
// engine and the error log fresh, a recording sender and receiver, and
// helpers that feed the receiver's sentences and run the "PERS task".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/reporting/loc_engine.h"
#include "callproc/core/cp_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_heap.h"
#include "tests/location/gps/gps_support.h"
#include "tests/location/reporting/loc_test_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace loctest {

// What the recording sender got.
struct Sent {
    std::vector<uint8_t> bytes;
    uint32_t destination;
    uint8_t requestFlag;
    uint8_t answerFlag;
};
inline std::vector<Sent>& SentLog() {
    static std::vector<Sent> log;
    return log;
}
inline uint32_t RecordingSender(const LOC_SendRecord* r) {
    const uint8_t* data = r->data.get();
    SentLog().push_back({std::vector<uint8_t>(data, data + r->length), r->destination, r->requestFlag, r->answerFlag});
    OS_Free(r->data.get());
    return 0;
}

// One profile row of table 0x012D: (field, value) pairs.
struct Row {
    uint32_t key;
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // field number 0x03..0x13, value
};
// One pair row of table 0x014A.
struct Pair {
    uint32_t key, speed, distance;
};

class ReportingFixture : public dbtest::DbFixture {
protected:
    // Database 1 of default.cfg with GPS fitted, the rows and pairs given.
    void LoadConfig(const std::vector<Row>& rows, const std::vector<Pair>& pairs = {}, uint32_t imperial = 0) {
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors))
            << (errors.empty() ? "" : errors[0]);
        auto set = [&](uint32_t id, uint32_t entry, uint32_t v) {
            c.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = {v};
        };
        set(0x014516, 0, 1);  // GPS fitted
        set(0x014500, 0, 2);
        set(0x014505, 0, 5);
        set(0x014507, 0, 60);
        set(0x01260A, 0, imperial);
        // Row 0 stays the zero row (key 0 = none).
        c.tables[1][0x2D].entries = static_cast<uint32_t>(rows.size() + 1);
        for (uint32_t i = 0; i < rows.size(); ++i) {
            set(0x012D00, i + 1, rows[i].key);
            for (const auto& [field, value] : rows[i].fields) set(0x012D00 | field, i + 1, value);
        }
        if (!pairs.empty()) {
            c.tables[1][0x4A].entries = static_cast<uint32_t>(pairs.size());
            for (uint32_t i = 0; i < pairs.size(); ++i) {
                set(0x014A00, i, pairs[i].key);
                set(0x014A01, i, pairs[i].speed);
                set(0x014A02, i, pairs[i].distance);
            }
        }
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(c, 1)));
    }

    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const auto r = drvtest::OnBoard([] {
            GPS_ResetForTest();
            SYSERR_ResetForTest();
            SIG_InitRadioEventList();
            CP_InitValueListeners();
            Reset();
            SentLog().clear();
            GPS_StartFromConfig();
            LOC_EngineStart();
            b();
            Reset();
            GPS_ResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

// Runs the "PERS task"'s queue until it is empty.
inline void Pump() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {}) != 0) {
    }
}
// Waits ms of virtual time, running the queue on the way.
inline void Wait(uint32_t ms) {
    Pump();
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        Pump();
    }
}
// A fix at 0°N 0°E (or as given), speed and course given, sent as RMC.
inline void FeedFix(const std::string& lat = "0000.0000,N", const std::string& lon = "00000.0000,E",
                    const std::string& speed = "000.0", const std::string& course = "000.0") {
    gpstest::Feed(gpstest::Nmea("GPRMC,120000.00,A," + lat + "," + lon + "," + speed + "," + course + ",100326,,"));
}
// A no-fix sentence: the fix goes stale.
inline void FeedNoFix() {
    gpstest::Feed(gpstest::Nmea("GPGGA,120001.00,0000.0000,N,00000.0000,E,0,05,0.9,545.4,M,46.9,M,,"));
}

}  // namespace loctest
