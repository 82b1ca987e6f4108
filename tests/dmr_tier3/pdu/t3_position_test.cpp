// Position reports in embedded signalling: the LC pairs by report kind as
// the layer 2 receives them, the signal-quality values they carry, the
// position-client round trip, and the small records the call procedures
// share (quality cache, address list, parameter record).
#include "dmr_tier3/pdu/t3_position.h"
#include "location/gps/gps_clients.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "data_services/ds_value_listener.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "system/os_heap.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "tests/drivers/board_start.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_trace.h"

namespace t3_position_test {

namespace {

using t3test::Bits;

// What the layer 2 was handed for embedding.
struct Queued {
    // First four bytes of each record as handed over, or T3_LC_BLOCK_ABSENT where the pointer was
    // null.
    uint32_t kind[2];
    std::array<uint8_t, 9> lc[2];
};
// Pairs in the order the layer 2 got them. OnSite and Report empty it, and a test that sends by
// another route clears it first so that its count starts at zero.
std::vector<Queued> g_queued;

// Stands in for the layer 2's queue_lc. A record is read as a 4-byte block kind followed by the 9
// LC bytes, and both are copied so that a test can inspect them after the caller's records are
// gone. A null record leaves its LC bytes zero.
void RecordQueueLc(const void* first, const void* second) {
    Queued q{};
    const void* records[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        q.kind[i] = T3_LC_BLOCK_ABSENT;
        if (records[i] == nullptr) continue;
        const auto* r = static_cast<const uint8_t*>(records[i]);
        std::memcpy(&q.kind[i], r, 4);
        std::memcpy(q.lc[i].data(), r + 4, 9);
    }
    g_queued.push_back(q);
}

// Drains both task queues until one pass over the two finds nothing, because a job of one task may
// post to the other. The sum matters: with a logical or, the "PERS task" would be skipped in every
// pass in which the "CP task" had work.
void RunAll() {
    while (drvtest::RunCalls(OS_TASK_CP) + drvtest::RunCalls(OS_TASK_PERS) != 0) {
    }
}

// In service on the control channel with the layer 2 open; its LC queue
// recorded; the position module fresh.
void OnSite(const std::function<void()>& body, const std::string& overlay = {}) {
    // The lambda given to Boot captures nothing, so the body reaches it through this static. It is
    // replaced on each call, so OnSite must not be nested.
    static std::function<void()> b;
    b = body;
    const auto r = cctest::Boot(
        [] {
            // The operations table is handed out as const; the cast lets one entry be replaced in
            // place while the others keep working.
            auto* ops = const_cast<DMR_L2Ops*>(DMR_L2CurrentOps());
            ops->queue_lc = RecordQueueLc;
            T3_PositionForgetForTest();
            DS_ValueListenerForgetForTest();
            g_queued.clear();
            cyg_thread_delay(300);  // fixes 1.5 s old lie after the start
            b();
            T3_PositionForgetForTest();
            GPS_SetPositionForTest(nullptr);
        },
        3, true, overlay);
    EXPECT_FALSE(r.fatal) << r.code;
}

// 51°30.1234'N 0°7.5000'W, course 270, 20 knots, 120 m, fixed 1.5 s ago.
GPS_Position Here() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_VALID;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lat_minute_fraction = 1234;
    p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_minute_fraction = 5000;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    p.course_degrees = 270;
    p.speed_knots = 20;
    p.altitude_m = 120;
    // Taken at the moment of the call, so a fix built after a delay is still 1.5 s old. The
    // subtraction needs a clock past 1500 ms, which the delay in OnSite provides.
    p.fix_time_ms = OS_GetTimeMs() - 1500;
    return p;
}

T3_PosReportContext Context(const GPS_Position& p, uint32_t flag = 0) {
    T3_PosReportContext c{};
    c.position = p;
    c.flag = flag;
    return c;
}

// One forced report of the configured kind; the pair queued.
Queued Report(uint32_t configuredKind, const GPS_Position& p, uint8_t value = 0, uint32_t mode = 0) {
    g_queued.clear();
    const T3_PosReportContext c = Context(p);
    T3_PosReportTrigger(mode, value, configuredKind, &c, true);
    RunAll();
    EXPECT_EQ(g_queued.size(), 1u);
    return g_queued.empty() ? Queued{} : g_queued.back();
}

// Decodes the LC with the product's own decoder. 0xFFFF means it was refused. The decoded PDU
// belongs to the caller, so the id is copied out before it is freed.
uint32_t LcId(const std::array<uint8_t, 9>& lc) {
    T3_DecodedPdu* pdu = nullptr;
    if (!T3_DecodePduSet7(lc.data(), &pdu)) return 0xFFFF;
    const uint32_t id = pdu->messageId;
    T3_FreeDecodedPdu(pdu);
    return id;
}

TEST(T3Position, EachKindSendsItsLcPair) {
    OnSite([] {
        struct Row {
            uint32_t configured;
            uint32_t firstId;
            uint32_t secondId;  // 0xFFFF: the second LC absent
        } const rows[] = {
            {0, T3_LC_58_FLCO4_A, T3_LC_58_FLCO4_B},
            {1, T3_LC_58_FLCO5_A, T3_LC_58_FLCO5_B},
            {2, T3_LC_58_FLCO6_A, T3_LC_58_FLCO6_B},
            {3, T3_LC_GPS_INFO, 0xFFFF},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.configured);
            const Queued q = Report(r.configured, Here());
            EXPECT_EQ(q.kind[0], T3_LC_BLOCK_FILLED);
            EXPECT_EQ(LcId(q.lc[0]), r.firstId);
            // An absent LC has only zero bytes in the record, so its kind is checked and it is not
            // decoded.
            if (r.secondId == 0xFFFF) {
                EXPECT_EQ(q.kind[1], T3_LC_BLOCK_ABSENT);
            } else {
                EXPECT_EQ(q.kind[1], T3_LC_BLOCK_FILLED);
                EXPECT_EQ(LcId(q.lc[1]), r.secondId);
            }
        }
    });
}

// Bits takes a start position, counted from 1, and a width. The minute fractions lose their last
// digit to fit 10 bits: 1234 becomes 123 and 5000 becomes 500. The speed is converted: 20 knots
// times 1.852 is 37.04, sent as 37.
TEST(T3Position, Flco4PairCarriesPositionCourseAndSpeed) {
    OnSite([] {
        const Queued q = Report(0, Here());
        const uint8_t* a = q.lc[0].data();
        EXPECT_EQ(Bits(a, 17, 2), 0u);
        EXPECT_EQ(Bits(a, 19, 1), 1u);   // fix
        EXPECT_EQ(Bits(a, 20, 1), 1u);   // north
        EXPECT_EQ(Bits(a, 21, 7), 51u);
        EXPECT_EQ(Bits(a, 28, 6), 30u);
        EXPECT_EQ(Bits(a, 34, 10), 123u);
        EXPECT_EQ(Bits(a, 44, 1), 0u);   // west
        EXPECT_EQ(Bits(a, 45, 8), 0u);
        EXPECT_EQ(Bits(a, 53, 6), 7u);
        EXPECT_EQ(Bits(a, 59, 10), 500u);
        const uint8_t* b = q.lc[1].data();
        EXPECT_EQ(Bits(b, 17, 2), 1u);
        EXPECT_EQ(Bits(b, 20, 9), 270u);
        EXPECT_EQ(Bits(b, 29, 8), 37u);  // 20 knots in km/h
    });
}

TEST(T3Position, GpsInformationLcAlone) {
    OnSite([] {
        // Whole binary fractions of the circle are used so that the expected codes are exact.
        // Longitude has 25 bits for 360 degrees: 90 is a quarter, 0x800000, and west is negative,
        // hence the subtraction from 2^25. Latitude has 24 bits for 180 degrees: 45 is a quarter,
        // 0x400000.
        GPS_Position p = Here();
        p.lat_degrees = 45;
        p.lat_minutes = 0;
        p.lat_minute_fraction = 0;
        p.lon_degrees = 90;
        p.lon_minutes = 0;
        p.lon_minute_fraction = 0;
        const Queued q = Report(3, p);
        const uint8_t* a = q.lc[0].data();
        EXPECT_EQ(Bits(a, 3, 6), 8u);
        EXPECT_EQ(Bits(a, 9, 8), 0u);
        EXPECT_EQ(Bits(a, 21, 3), 1u);                       // fix: position error 1
        EXPECT_EQ(Bits(a, 24, 25), 0x2000000u - 0x800000u);  // 90 W
        EXPECT_EQ(Bits(a, 49, 24), 0x400000u);               // 45 N
        EXPECT_EQ(q.kind[1], T3_LC_BLOCK_ABSENT);
        // The same coordinates with a stale fix: only the position error is checked, which goes
        // from 1 to 7.
        p.fix_state = GPS_FIX_STALE;
        const Queued stale = Report(3, p);
        EXPECT_EQ(Bits(stale.lc[0].data(), 21, 3), 7u);
    });
}

TEST(T3Position, UnknownKindsAreReported) {
    OnSite([] {
        t3test::Reports reports;
        const Queued q = Report(7, Here());
        EXPECT_TRUE(cctest::Reported(239));
        EXPECT_EQ(LcId(q.lc[0]), T3_LC_GPS_INFO) << "an unknown kind sends the GPS information LC";
        // Before any trigger there is no kind: nothing is built.
        T3_PositionForgetForTest();
        g_queued.clear();
        const T3_PosReportContext c = Context(Here());
        T3_PosReportSend(&c);
        EXPECT_TRUE(g_queued.empty());
        EXPECT_TRUE(cctest::Reported(303));
    });
}

// The second FLCO-5 LC in quality mode: RSSI level from the averaged
// samples, the data services' value capped at 15, the BER in tenths.
TEST(T3Position, QualityValuesInTheSecondLc) {
    struct Row {
        const char* what;
        std::vector<int16_t> rssi;  // tenths of a dBm
        uint32_t ageMs;             // of the last sample at the trigger
        // Expected 6-bit level. The rows fit (tenths + 1210) / 10 held within 0 to 63: -800 gives
        // 41, -589 gives 62, -500 would give 71 and is held at 63, and -1300 falls below zero and
        // gives 0. Two samples of -800 and -600 average to -700, which gives 51.
        uint32_t level;
    } const rows[] = {
        {"-80 dBm", {-800}, 0, 41},
        {"-50 dBm", {-500}, 0, 63},
        {"-57.9 dBm rounds toward zero", {-579}, 0, 63},
        {"-58 dBm", {-589}, 0, 62},
        {"below -119 dBm", {-1300}, 0, 0},
        {"averaged: -80 and -60", {-800, -600}, 0, 51},
        {"9999 ms old still counts", {-800}, 9990, 41},
        {"10 s old", {-800}, 10000, 0},
        {"no sample", {}, 0, 0},
        {"none (0xFFFF)", {-1}, 0, 0},
    };
    // Each row gets its own boot, so samples of one row cannot enter the average of the next.
    for (const Row& r : rows) {
        OnSite([&r] {
            SCOPED_TRACE(r.what);
            T3_SetQualityMode(1, 5);
            // Quality mode registers its listener through the "PERS task", so the queue must run
            // before a value is reported, or there would be nobody to receive it. The second run
            // delivers the value.
            RunAll();
            DS_ReportValue(20);
            RunAll();
            for (const int16_t s : r.rssi) T3_AddRssiSample(static_cast<uint16_t>(s));
            T3_AddBerSample(250);  // 2.5 %
            if (r.ageMs != 0) cyg_thread_delay(r.ageMs / OS_TICK_MS);
            // The position is built after the delay, so the samples age while the fix stays 1.5 s
            // old and its age class stays 0.
            const Queued q = Report(1, Here(), 1);
            const uint8_t* b = q.lc[1].data();
            EXPECT_EQ(Bits(b, 34, 6), r.level);
            EXPECT_EQ(Bits(q.lc[0].data(), 20, 1), 1u) << "value B";
            EXPECT_EQ(Bits(b, 21, 6), 45u) << "direction of 270";
            // Here the speed stays 20 as given in knots, unlike the 37 km/h of the FLCO-4 pair.
            EXPECT_EQ(Bits(b, 27, 7), 20u) << "speed";
            EXPECT_EQ(Bits(b, 40, 4), 15u) << "the data services' value, capped";
            EXPECT_EQ(Bits(b, 53, 1), 1u);
            EXPECT_EQ(Bits(b, 54, 1), 1u) << "the caller's flag, inverted";
            EXPECT_EQ(Bits(b, 55, 2), 0u) << "age of the fix";
            // The sample of 250 is in hundredths of a percent, so 25 tenths. Once the samples are
            // 10 s old the field reads 1001, one above the 1000 that would mean 100 %, so it
            // cannot be taken for a measured rate.
            EXPECT_EQ(Bits(b, 57, 10), r.ageMs >= 10000 ? 1001u : 25u) << "BER in tenths";
        });
    }
}

// More than 32 samples summed: the sum starts again with the next one.
TEST(T3Position, QualitySumRestartsAfter32Samples) {
    OnSite([] {
        T3_SetQualityMode(1, 0);
        // The 33rd sample takes the count past 32, so the following one starts a new sum. Had the
        // sum gone on, 33 times -1000 and one -600 would average about -988, level 22 instead of
        // 61.
        for (int i = 0; i < 33; ++i) T3_AddRssiSample(static_cast<uint16_t>(-1000));
        T3_AddRssiSample(static_cast<uint16_t>(-600));
        const Queued q = Report(1, Here());
        EXPECT_EQ(Bits(q.lc[1].data(), 34, 6), 61u) << "-60 dBm alone";
        // The caller's flag travels inverted in the report sent with it.
        T3_PosReportContext c = Context(Here(), 1);
        g_queued.clear();
        // Sent directly, without a trigger: the kind is the one the earlier Report set, and the
        // pair is queued within the call, so no queue has to run.
        T3_PosReportSend(&c);
        ASSERT_EQ(g_queued.size(), 1u);
        EXPECT_EQ(Bits(g_queued[0].lc[1].data(), 54, 1), 0u);
    });
}

TEST(T3Position, Flco6SecondLc) {
    OnSite([] {
        T3_SetQualityMode(1, 5);
        T3_AddRssiSample(static_cast<uint16_t>(-800));
        T3_AddBerSample(2500);  // 25 %
        struct Row {
            int16_t altitude;
            uint32_t linkMode;
            uint32_t altitudeField;
            uint32_t rssiField;
        } const rows[] = {{120, 0, 120, 41}, {300, 0, 255, 41}, {-5, 0, 0, 41}, {120, 3, 120, 0}};
        // All rows use the samples fed once above, since a report does not use them up. Altitude
        // is held to 8 bits, 300 becoming 255 and -5 becoming 0, and link mode 3 blanks the RSSI
        // level.
        for (const Row& r : rows) {
            GPS_Position p = Here();
            p.altitude_m = r.altitude;
            const Queued q = Report(2, p, 0, r.linkMode);
            const uint8_t* b = q.lc[1].data();
            EXPECT_EQ(Bits(b, 41, 8), r.altitudeField) << r.altitude;
            EXPECT_EQ(Bits(b, 34, 6), r.rssiField) << r.linkMode;
            EXPECT_EQ(Bits(b, 63, 10), 25u) << "BER in whole percent";
        }
        // Without a fix the age class is 3.
        GPS_Position p = Here();
        // The fix time is still only 1.5 s old, so the class comes from the missing fix and not
        // from the age.
        p.fix_state = GPS_FIX_NONE;
        const Queued q = Report(2, p);
        EXPECT_EQ(Bits(q.lc[1].data(), 49, 2), 3u);
    });
}

TEST(T3Position, AgeClassAndDirectionCode) {
    // The rows sit on both sides of each limit: below 2 s is class 0, below 10 s class 1, below
    // 100 s class 2, and anything older class 3. Times are 64-bit milliseconds passed as high and
    // low words.
    struct Age {
        uint64_t earlier, later;
        uint8_t cls;
    } const ages[] = {
        {1000, 2999, 0},     {1000, 3000, 1},       {0, 9999, 1},
        {0, 10000, 2},       {0, 99999, 2},         {0, 100000, 3},
        {0xFFFFFC00ull, 0x100000000ull, 0},  // across the high word: 1024 ms
    };
    for (const Age& a : ages) {
        EXPECT_EQ(T3_AgeClass(static_cast<uint32_t>(a.earlier >> 32), static_cast<uint32_t>(a.earlier),
                              static_cast<uint32_t>(a.later >> 32), static_cast<uint32_t>(a.later)),
                  a.cls)
            << a.earlier << " " << a.later;
    }
    // Codes 0 to 59 are steps of 6 degrees rounded to the nearest, (bearing + 3) / 6, with 60
    // wrapping to 0: 356 gives 59 and 357 gives 0. The exact diagonals 45, 135, 225 and 315 have
    // codes 60 to 63 of their own, while 44 is still an ordinary 7.
    struct Dir {
        uint32_t bearing;
        uint8_t code;
    } const dirs[] = {{359, 0}, {357, 0}, {356, 59}, {0, 0}, {3, 1},   {45, 60},
                      {135, 61}, {225, 62}, {315, 63}, {44, 7}, {270, 45}};
    for (const Dir& d : dirs) EXPECT_EQ(T3_DirectionCode(d.bearing), d.code) << d.bearing;
}

TEST(T3Position, ReversedTimeIsReported) {
    OnSite([] {
        t3test::Reports reports;
        // The later time is 1 ms before the earlier one. The answer is the oldest class, together
        // with an error report.
        EXPECT_EQ(T3_AgeClass(0, 5000, 0, 4999), 3);
        EXPECT_TRUE(cctest::Reported(512));
    });
}

// Armed from the first trigger: each new position is sent; a second
// trigger registers no second client; the end removes it and calls the hook.
TEST(T3Position, PositionUpdatesWhileArmed) {
    // Static because the hook is a lambda without captures; set to zero in the test so that a
    // repeated run starts afresh.
    static int ends;
    ends = 0;
    OnSite([] {
        T3_SetPosReportEndHook([] { ++ends; });
        Report(3, Here());
        Report(3, Here());
        EXPECT_EQ(GPS_PositionClientsForTest(), 1u);
        g_queued.clear();
        GPS_Position p = Here();
        p.lat_degrees = 45;
        p.lat_minutes = 0;
        p.lat_minute_fraction = 0;
        GPS_SetPositionForTest(&p);
        EXPECT_TRUE(g_queued.empty()) << "posted to the \"CP task\"";
        RunAll();
        ASSERT_EQ(g_queued.size(), 1u);
        EXPECT_EQ(Bits(g_queued[0].lc[0].data(), 49, 24), 0x400000u);
        T3_PosReportEnd();
        EXPECT_EQ(GPS_PositionClientsForTest(), 0u);
        EXPECT_EQ(ends, 1);
        g_queued.clear();
        GPS_SetPositionForTest(&p);
        RunAll();
        EXPECT_TRUE(g_queued.empty());
    });
}

// Without force: only with a receiver, and not again while armed.
TEST(T3Position, UnforcedTriggerNeedsTheReceiver) {
    struct Row {
        const char* overlay;
        // Expected number of queued pairs and also of registered clients. With a receiver, two
        // triggers still give 1 of each, because the first one arms the module.
        size_t reports;
    } const rows[] = {{"0x014516[0] = 0\n", 0}, {"0x014516[0] = 1\n", 1}};
    for (const Row& r : rows) {
        OnSite(
            [&r] {
                const T3_PosReportContext c = Context(Here());
                T3_PosReportTrigger(0, 0, 3, &c, false);
                T3_PosReportTrigger(0, 0, 3, &c, false);
                RunAll();
                EXPECT_EQ(g_queued.size(), r.reports) << r.overlay;
                EXPECT_EQ(GPS_PositionClientsForTest(), r.reports) << r.overlay;
            },
            r.overlay);
    }
}

TEST(T3Position, DefaultPositionAndPermission) {
    struct Row {
        const char* overlay;
        uint32_t mode;
        bool allowed;
    } const rows[] = {
        {"0x017D0D[0] = 0\n0x014516[0] = 1\n", 1, false},  // the network forbids it
        {"0x014516[0] = 1\n", 0, true},
        {"0x014516[0] = 0\n", 0, false},
        {"0x014516[0] = 0\n", 1, true},  // the fixed default position
    };
    // The overlay is applied at boot, so each row needs a boot of its own.
    for (const Row& r : rows) {
        OnSite(
            [&r] {
                T3_SetPosMode(r.mode);
                EXPECT_EQ(T3_PosAllowed(), r.allowed) << r.overlay << r.mode;
            },
            r.overlay);
    }
    OnSite([] {
        GPS_Position here = Here();
        GPS_SetPositionForTest(&here);
        GPS_Position p{};
        T3_GetPosition(&p);
        EXPECT_EQ(p.lat_degrees, 51);
        // Time moves on so that the stamps checked below show the moment of reading, not the
        // moment the receiver's position was set.
        cyg_thread_delay(10);
        T3_SetPosMode(1);
        T3_GetPosition(&p);
        EXPECT_EQ(p.lat_degrees, 0);
        EXPECT_EQ(p.fix_state, GPS_FIX_VALID);
        EXPECT_EQ(p.fix_time_ms, OS_GetTimeMs());
        EXPECT_EQ(p.sentence_time_ms, OS_GetTimeMs());
    });
}

// Quality records are cached only in service (or the background states)
// and when marked; leaving service or a new mode word drops the cache.
TEST(T3Position, QualityCache) {
    // The steps build on each other: each starts with the cache the previous one left, so their
    // order matters. The last one must leave it filled for the report that follows.
    OnSite([] {
        T3_QualityRecord r{};
        r.byte10 = 0x5A;
        r.rssiLevel = 33;
        r.ber = 7;
        struct Step {
            uint32_t acqState;
            uint8_t accept;
            uint8_t byte10;  // after the post
        } const steps[] = {
            {9, 0, 0},       // not marked
            {9, 1, 0x5A},    // in service
            {7, 1, 0x5A},    // registering: kept as it was
            {10, 1, 0},      // dropped
            {12, 1, 0x5A},   // background
            {3, 0, 0},       // dropped
            {11, 1, 0x5A},
        };
        for (const Step& s : steps) {
            TRK_SetAcqStateForTest(s.acqState);
            r.accept = s.accept;
            T3_PosCachePost(&r);
            RunAll();
            EXPECT_EQ(T3_PosCacheByte10(), s.byte10) << s.acqState;
        }
        // Outside quality mode a report carries the cached values.
        const Queued q = Report(1, Here());
        const uint8_t* b = q.lc[1].data();
        EXPECT_EQ(Bits(b, 34, 6), 33u);
        EXPECT_EQ(Bits(b, 57, 10), 7u);
        T3_SetPosMode(0);
        uint8_t out[T3_QUALITY_RECORD_BYTES];
        // Filled with a nonzero pattern so that a zero in byte 10 proves the getter wrote it.
        std::memset(out, 0xEE, sizeof out);
        T3_PosCacheGet(out);
        EXPECT_EQ(out[10], 0);
        EXPECT_EQ(T3_PosCacheByte10(), 0);
    });
}

TEST(T3Position, AddressListAndParameterRecord) {
    OnSite([] {
        uint32_t list[T3_ADDRESS_LIST_ENTRIES] = {};
        list[0] = 0x123456;
        // The entries between are zero, so the lookup must pass over unused ones to find this
        // address and not stop at the first.
        list[15] = 0xFFFECA;
        T3_SetAddressList16(list);
        EXPECT_FALSE(T3_InAddressList16(0x123456)) << "posted to the \"CP task\"";
        RunAll();
        EXPECT_TRUE(T3_InAddressList16(0x123456));
        EXPECT_TRUE(T3_InAddressList16(0xFFFECA));
        EXPECT_FALSE(T3_InAddressList16(0x123457));
        EXPECT_FALSE(T3_InAddressList16(0)) << "an unused entry is no address";

        uint8_t params[T3_PARAMS_BYTES];
        // Byte 183 holds 183 here, so the zero read back after T3_PosInit shows that the
        // initialisation cleared it.
        for (uint32_t i = 0; i < sizeof params; ++i) params[i] = static_cast<uint8_t>(i);
        T3_ParamsPost(params);
        RunAll();
        uint8_t back[T3_PARAMS_BYTES] = {};
        T3_ParamsGet(back);
        EXPECT_EQ(std::memcmp(back, params, sizeof params), 0);

        // Mode 1 and protocol level 4, which is why the check for level 4 passes and the one for
        // level 5 fails.
        T3_PosInit(1, 4);
        T3_ParamsGet(back);
        EXPECT_EQ(back[183], 0);
        EXPECT_EQ(T3_GetPosMode(), 1u);
        EXPECT_TRUE(T3_ProtocolLevelAtLeast4());
        EXPECT_FALSE(T3_ProtocolLevelAtLeast5());
    });
}

// Outside quality mode each LC queued is traced with the control channel
// as its peer; in quality mode nothing is traced.
TEST(T3Position, QueuedLcsAreTracedOutsideQualityMode) {
    OnSite([] {
        static trktest::TraceReader trace;
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        trace.Restart();
        TRK_SetTraceSwitches(TRK_TRACE_CODEWORD);
        TRK_ClearOptionBitsD(0xFF);
        TRK_SetOptionBitsD(0x04);  // console tracing
        TRK_SetTraceLengthLimit(TRK_TRACE_MAX_LINE);
        const Queued q = Report(1, Here());
        std::vector<std::string> lines = trace.Texts();
        ASSERT_EQ(lines.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Nine bytes make 18 digits plus the terminator. Each snprintf writes two digits and a
            // terminator that the next one overwrites.
            char hex[19] = {};
            for (int k = 0; k < 9; ++k) std::snprintf(hex + 2 * k, 3, "%02x", q.lc[i][k]);
            EXPECT_NE(lines[i].find("Queue ES Tx Data 1 "), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(hex), std::string::npos) << lines[i];
        }
        T3_SetQualityMode(1, 0);
        Report(1, Here());
        EXPECT_TRUE(trace.Texts().empty());
    });
}

TEST(T3Position, QualityModeRegistersTheDataServicesListener) {
    OnSite([] {
        T3_SetQualityMode(1, 7);
        EXPECT_EQ(DS_GetValueListenerForTest().callback, nullptr) << "posted to the \"PERS task\"";
        RunAll();
        EXPECT_EQ(DS_GetValueListenerForTest().value, 7u);
        EXPECT_NE(DS_GetValueListenerForTest().callback, nullptr);
        EXPECT_TRUE(T3_PosReportOption());
        // Removal is posted like the registration, so the queue has to run before the callback is
        // gone.
        T3_ClearQualityMode();
        RunAll();
        EXPECT_EQ(DS_GetValueListenerForTest().callback, nullptr);
        EXPECT_FALSE(T3_PosReportOption());
    });
}

}  // namespace

}  // namespace t3_position_test
