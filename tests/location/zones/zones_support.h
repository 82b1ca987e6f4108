// Helpers for the location zone tests: database 1 of the default
// configuration with the zones, points, actions and options a test names,
// a storage boot with the GPS clients and the zone controller fresh,
// positions in units and as coordinate records, and the "PERS task"'s queue
// run as the task would.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "callproc/shutdown/cp_shutdown.h"
#include "location/gps/gps_clients.h"
#include "location/zones/loc_actions.h"
#include "location/zones/loc_zones.h"
#include "storage/nv_store.h"
#include "system/os_defer.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace zonetest {

// Database shapes (table 0x61 field 4).
inline constexpr uint32_t kPolygon = 0;
inline constexpr uint32_t kRectangle = 1;
inline constexpr uint32_t kCircle = 2;

// Degrees -> units (ten-thousandths of a minute).
inline int32_t Deg(double degrees) { return static_cast<int32_t>(std::llround(degrees * 600000.0)); }
// Metres -> units.
inline int32_t M(double metres) { return static_cast<int32_t>(std::llround(metres * LOC_UNITS_PER_METRE)); }

// A corner or centre: latitude, longitude in units.
struct Pt {
    int32_t lat;
    int32_t lon;
};
// An action of the database: code 1..18 and value.
struct Act {
    uint32_t code;
    uint32_t value;
};

struct Zone {
    uint32_t shape;
    std::vector<Pt> points;
    uint32_t radius = 0;  // units of 50 m
    std::vector<Act> entry = {};
    std::vector<Act> exit = {};
};

struct Plan {
    std::vector<Zone> zones;
    std::vector<Act> defaults = {};
    std::map<uint32_t, uint32_t> options = {};  // parameter (entry 0) -> value
    std::function<void(codeplug::Config&)> extra = nullptr;
};

inline void Set(codeplug::Config& c, uint32_t id, uint32_t entry, uint32_t v) {
    c.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = {v};
}

// Zones in table order; each zone's points follow the previous zone's, its
// entry actions then its exit actions likewise.
inline codeplug::Config BuildConfig(const Plan& s) {
    codeplug::Config c;
    std::vector<std::string> errors;
    EXPECT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(), c,
                                      errors))
        << (errors.empty() ? "" : errors[0]);
    uint32_t point = 0;
    uint32_t action = 0;
    for (uint32_t z = 0; z < s.zones.size(); ++z) {
        const Zone& zone = s.zones[z];
        Set(c, 0x016102, z, point);
        Set(c, 0x016103, z, static_cast<uint32_t>(zone.points.size()));
        Set(c, 0x016104, z, zone.shape);
        Set(c, 0x016105, z, zone.radius);
        for (const Pt& p : zone.points) {
            Set(c, 0x016200, point, static_cast<uint32_t>(p.lat));
            Set(c, 0x016201, point, static_cast<uint32_t>(p.lon));
            ++point;
        }
        Set(c, 0x016106, z, action);
        Set(c, 0x016107, z, static_cast<uint32_t>(zone.entry.size()));
        for (const Act& a : zone.entry) {
            Set(c, 0x012901, action, a.code);
            Set(c, 0x012902, action++, a.value);
        }
        Set(c, 0x016108, z, action);
        Set(c, 0x016109, z, static_cast<uint32_t>(zone.exit.size()));
        for (const Act& a : zone.exit) {
            Set(c, 0x012901, action, a.code);
            Set(c, 0x012902, action++, a.value);
        }
    }
    c.tables[1][0x61].entries = static_cast<uint32_t>(s.zones.size());
    c.tables[1][0x62].entries = point;
    c.tables[1][0x29].entries = action;
    c.tables[1][0x2B].entries = static_cast<uint32_t>(s.defaults.size());
    for (uint32_t i = 0; i < s.defaults.size(); ++i) {
        Set(c, 0x012B00, i, s.defaults[i].code);
        Set(c, 0x012B01, i, s.defaults[i].value);
    }
    for (const auto& [id, v] : s.options) Set(c, id, 0, v);
    if (s.extra) s.extra(c);
    return c;
}

// Coordinate records of a position in units.
inline LOC_CoordinateRecord Record(int32_t units, bool latitude) {
    const uint32_t a = static_cast<uint32_t>(std::abs(units));
    LOC_CoordinateRecord r{};
    r.degrees = static_cast<uint16_t>(a / 600000);
    r.minutes = static_cast<uint16_t>(a % 600000 / 10000);
    r.minuteFraction = static_cast<uint16_t>(a % 10000);
    r.hemisphere = latitude ? (units < 0 ? 2u : 1u) : (units < 0 ? 4u : 3u);
    return r;
}

// Sets a settings item as a previous run left it.
inline void SetItem(uint32_t index, const std::vector<uint8_t>& value) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(index, value.data(), static_cast<uint32_t>(value.size()));
    NV_Commit(nullptr);
}

// Runs the deferred steps waiting in the "BUSY_BEE task"'s queue as that
// task hands them back once the system is idle; how many ran.
inline unsigned RunDeferred() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload request = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(q, call->function);
        OS_U32ToPtr<OS_DeferFunction>(request.fn)(request.arg);
        ++n;
    }
    return n;
}

// Runs the "PERS task"'s queue (call-messages run) and the slices that
// waited for the "BUSY_BEE task" until both are empty.
inline void Pump() {
    do {
        perstest::Take(OS_TASK_PERS);
    } while (RunDeferred() != 0);
}

// A fix at the position (valid) or a lost fix.
inline void At(Pt p, bool valid = true) {
    const LOC_CoordinateRecord lon = Record(p.lon, false);
    const LOC_CoordinateRecord lat = Record(p.lat, true);
    LOC_PositionUpdate(valid, &lon, &lat);
    Pump();
}

inline std::vector<uint16_t> Active() {
    uint16_t z[LOC_MAX_ACTIVE];
    const uint32_t n = LOC_GetActiveZonesForTest(z);
    return {z, z + n};
}

// What the selection consumer received.
inline std::vector<LOC_ConsumerRecord>& Delivered() {
    static std::vector<LOC_ConsumerRecord> d;
    return d;
}
inline void Consumer(const LOC_ConsumerRecord* r) { Delivered().push_back(*r); }

class ZonesFixture : public dbtest::DbFixture {
protected:
    void Configure(const Plan& s) { ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(BuildConfig(s), 1))); }

    // A storage boot with the GPS clients and the controller fresh.
    static void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        perstest::WithStore([] {
            perstest::InitQueue(OS_TASK_BUSY_BEE);
            GPS_ClientsResetForTest();
            GPS_CreateClientTable();
            SIG_ShutdownResetForTest();
            LOC_ZonesResetForTest();
            Delivered().clear();
            b();
            LOC_ZonesResetForTest();
            perstest::Take(OS_TASK_PERS);
        });
    }

    // Starts the controller and lets the load finish.
    static void Start(uint8_t restore = 0) {
        LOC_ControllerStart(restore);
        Pump();
    }
};

}  // namespace zonetest
