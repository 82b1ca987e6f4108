// The UBX frames the radio builds and the receiver control on the port:
// checksums, the aiding payload forms, the AID-INI flags, the default
// set-up, the first data after power-on (set-up, parking, hand-over to an
// external receiver), the constellation choice and its answer watch.
#include "location/gps/gps_ubx.h"

#include <gtest/gtest.h>

#include <ctime>

#include "drivers/latch.h"
#include "location/gps/gps_aiding.h"
#include "location/gps/gps_driver.h"
#include "net/portmgr.h"
#include "tests/location/gps/gps_ctl_support.h"

namespace gps_ubx_test {

namespace {

using gpsctltest::Bytes;
using gpsctltest::FakePort;
using gpsctltest::Frames;

TEST(GpsUbxFrames, ChecksumContinuesAcrossCallsAndNeedsTheSyncBytes) {
    const Bytes body = {0x06, 0x24, 0x02, 0x00, 0x10, 0x20};
    uint8_t a = 0, b = 0;
    GPS_UbxChecksum(body.data(), 6, &a, &b);
    uint8_t a2 = 0, b2 = 0;
    // The two sums are read as well as written, so a caller must zero them before the first part
    // and leave them alone between parts.
    GPS_UbxChecksum(body.data(), 4, &a2, &b2);
    GPS_UbxChecksum(body.data() + 4, 2, &a2, &b2);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    // Fletcher sums by hand: A = 0x5C, B = sum of the running A values.
    EXPECT_EQ(a, 0x5C);
    // The running values add up to 288, or 0x120; the sum is kept in one byte, so 0x20 remains.
    EXPECT_EQ(b, static_cast<uint8_t>(0x06 + 0x2A + 0x2C + 0x2C + 0x3C + 0x5C));

    Bytes frame = {0xB5, 0x62, 0x06, 0x24, 0x02, 0x00, 0x10, 0x20, 0, 0};
    // The length is that of the whole frame. The sum covers bytes 2 to 7, without the sync bytes,
    // and goes into the last two.
    GPS_UbxPutChecksum(frame.data(), 10);
    EXPECT_EQ(frame[8], a);
    EXPECT_EQ(frame[9], b);
    // The second sync byte is wrong here, so the frame must be left untouched.
    Bytes foreign = {0xB5, 0x63, 0x06, 0x24, 0x02, 0x00, 0x10, 0x20, 0, 0};
    GPS_UbxPutChecksum(foreign.data(), 10);
    EXPECT_EQ(foreign[8], 0);
    EXPECT_EQ(foreign[9], 0);
}

TEST(GpsUbxFrames, AidingRecordsGoOutWholeOrAsTheEmptyForm) {
    GPS_Almanac alm{7, 1800, {1, 2, 3, 4, 5, 6, 7, 0xA5A5A5A5}};
    // Sized for the ephemeris and used for the almanac too, as well as for the empty form of both.
    uint8_t out[GPS_AID_EPH_BYTES];
    ASSERT_EQ(GPS_UbxEncodeAlmanac(&alm, out), GPS_AID_ALM_BYTES);
    GPS_Almanac back{};
    ASSERT_TRUE(GPS_UbxReadAlmanac(out, GPS_AID_ALM_BYTES, &back));
    EXPECT_EQ(back.sv, 7u);
    EXPECT_EQ(back.week, 1800u);
    EXPECT_EQ(back.words[7], 0xA5A5A5A5u);
    // Satellite number and week take the first 8 bytes, so word 7 starts at 8 + 7 * 4 = 36.
    EXPECT_EQ(out[36], 0xA5);  // little-endian words
    EXPECT_FALSE(GPS_UbxReadAlmanac(out, GPS_AID_ALM_BYTES - 1, &back));
    // A zero week marks the almanac as absent even though its words are still filled. Only the
    // satellite number is then sent, followed by zeros.
    alm.week = 0;
    ASSERT_EQ(GPS_UbxEncodeAlmanac(&alm, out), GPS_AID_EMPTY_BYTES);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{7, 0, 0, 0, 0, 0, 0, 0}));

    GPS_Ephemeris eph{};
    eph.sv = 32;
    eph.how = 0x12345678;
    eph.words[23] = 0xCAFEF00D;
    ASSERT_EQ(GPS_UbxEncodeEphemeris(&eph, out), GPS_AID_EPH_BYTES);
    GPS_Ephemeris eback{};
    ASSERT_TRUE(GPS_UbxReadEphemeris(out, GPS_AID_EPH_BYTES, &eback));
    EXPECT_EQ(eback.how, 0x12345678u);
    EXPECT_EQ(eback.words[23], 0xCAFEF00Du);
    // For an ephemeris the zero how word plays the part of the zero week, again with data left in
    // the other words.
    eph.how = 0;
    ASSERT_EQ(GPS_UbxEncodeEphemeris(&eph, out), GPS_AID_EMPTY_BYTES);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{32, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(GpsUbxFrames, AidIniFlagsFollowTheAccuraciesAndTheForm) {
    struct Row {
        const char* what;
        GPS_AidIni ini;
        // Comparing the rows gives the bits: 0x01 position known, 0x02 time known, 0x20 lla form,
        // 0x40 altitude unknown; 0x08 is in every row. An accuracy of 0xFFFFFFFF means not known.
        // Position and time in lla form is thus 0x01 + 0x02 + 0x08 + 0x20 = 0x2B.
        uint32_t flags;
    } const rows[] = {
        {"nothing known, lla", {0, 0, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, true}, 0x28},
        {"nothing known, xyz", {0, 0, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, false}, 0x08},
        {"position and time", {515007000, -1246000, 1500, 670, 2409, 86400000, 750, true}, 0x2B},
        {"altitude unknown", {1, 2, 0x7FFFFFFF, 100, 0, 0, 0xFFFFFFFF, true}, 0x69},
        {"altitude 0x7FFFFFFF in xyz form is a coordinate", {1, 2, 0x7FFFFFFF, 100, 0, 0, 0xFFFFFFFF, false}, 0x09},
    };
    for (const Row& r : rows) {
        uint8_t p[GPS_AID_INI_BYTES];
        GPS_UbxEncodeAidIni(&r.ini, p);
        const Bytes b(p, p + GPS_AID_INI_BYTES);
        EXPECT_EQ(gpsctltest::Le32(b, 44), r.flags) << r.what;
        EXPECT_EQ(gpsctltest::Le32(b, 0), static_cast<uint32_t>(r.ini.x)) << r.what;
        EXPECT_EQ(gpsctltest::Le32(b, 12), r.ini.position_accuracy) << r.what;
        // The week is a 16-bit little-endian field: 2409 is 0x0969, so byte 18 holds 0x69 and byte
        // 19 holds 0x09.
        EXPECT_EQ(b[18] | b[19] << 8, r.ini.week) << r.what;
        EXPECT_EQ(gpsctltest::Le32(b, 20), r.ini.time_of_week_ms) << r.what;
        EXPECT_EQ(gpsctltest::Le32(b, 28), r.ini.time_accuracy_ms) << r.what;
    }
}

TEST(GpsUbxFrames, ConstellationBlocksEnableTheChosenSystemOnly) {
    for (uint32_t selection : {0u, 1u, 2u}) {
        uint8_t p[GPS_CFG_GNSS_BYTES];
        GPS_UbxEncodeCfgGnss(selection, p);
        const Bytes b(p, p + GPS_CFG_GNSS_BYTES);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0, 22, 22, 4}));
        // Only selection 2 turns GLONASS on; 0 gives the same blocks as 1, with GPS enabled.
        const bool glonass = selection == 2;
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), (Bytes{0, 4, 255, 0}));
        EXPECT_EQ(gpsctltest::Le32(b, 8), glonass ? 0u : 1u) << selection;
        EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), (Bytes{1, 1, 3, 0}));
        // The enable word of the second block stays zero for all three selections.
        EXPECT_EQ(gpsctltest::Le32(b, 16), 0u);
        EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 24), (Bytes{5, 0, 3, 0}));
        EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 32), (Bytes{6, 8, 255, 0}));
        EXPECT_EQ(gpsctltest::Le32(b, 32), glonass ? 1u : 0u) << selection;
    }
}

// GPS time from a calendar record: seconds since 1980-01-06 plus the leap
// seconds of the table (16 from mid-2012 on, no later step).
TEST(GpsAidingTime, CalendarToGpsWeekAndTimeOfWeek) {
    // struct tm counts years from 1900 and months from 0, so the plain calendar numbers in the
    // rows are converted here.
    auto at = [](int y, int mo, int d, int h) {
        struct tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_isdst = -1;
        return t;
    };
    struct Row {
        const char* what;
        struct tm t;
        // A number given here replaces the table, and 0 is a real value, not a request for the
        // table. 1 June 2015 was a Monday, so noon is 86400 + 43200 = 129600 seconds into the
        // week, and the table's 16 make it 129616.
        uint16_t leap;
        bool ok;
        uint16_t week;
        uint32_t seconds;
    } const rows[] = {
        {"the epoch", at(1980, 1, 6, 0), GPS_LEAP_AUTOMATIC, true, 0, 0},
        {"before the epoch", at(1980, 1, 5, 23), GPS_LEAP_AUTOMATIC, false, 0, 0},
        {"2015: 16 leap seconds", at(2015, 6, 1, 12), GPS_LEAP_AUTOMATIC, true, 1847, 129616},
        {"2015, leap seconds given", at(2015, 6, 1, 12), 0, true, 1847, 129600},
        {"10 March 2026 (no step after 2012)", at(2026, 3, 10, 0), GPS_LEAP_AUTOMATIC, true, 2409, 172816},
    };
    for (const Row& r : rows) {
        uint16_t week = 0xFFFF;
        uint32_t seconds = 0xFFFFFFFF;
        EXPECT_EQ(GPS_CalendarToGpsTime(&r.t, r.leap, &week, &seconds), r.ok) << r.what;
        // After a refusal the two outputs are not looked at; a caller should use them only when
        // the result is true.
        if (!r.ok) continue;
        EXPECT_EQ(week, r.week) << r.what;
        EXPECT_EQ(seconds, r.seconds) << r.what;
    }
    // The argument counts calendar seconds since the epoch without leap seconds: 46828800 is
    // exactly 542 days, the start of 1 July 1981. Each step applies from that very second, not
    // from the one after.
    EXPECT_EQ(GPS_LeapSecondsAt(46828799), 0u);
    EXPECT_EQ(GPS_LeapSecondsAt(46828800), 1u);
    EXPECT_EQ(GPS_LeapSecondsAt(1025135999), 15u);
    EXPECT_EQ(GPS_LeapSecondsAt(1025136000), 16u);
}

// ---- on the board

struct Board {
    FakePort port;
    // The port is not entered in the port manager; the test hands its header straight to the
    // sending functions.
    Board() {
        gpsctltest::InitFake(&port, 2);
        gpsctltest::InitQueues();
        PORTMGR_ResetForTest();
        GPS_UbxResetForTest();
        GPS_AidingResetForTest();
    }
    // Runs while the fake port still exists, so no module state from this run is carried into the
    // next one.
    ~Board() {
        GPS_UbxResetForTest();
        GPS_AidingResetForTest();
        PORTMGR_ResetForTest();
    }
};

TEST(GpsUbxControl, ShortWriteIsReportedOnce) {
    const auto r = drvtest::OnBoard([] {
        Board b;
        // Room for ten bytes takes the whole poll, which has no payload and is 8 bytes long: two
        // sync, class, id, two length and two checksum bytes.
        b.port.tx_space = 10;
        GPS_UbxPollMonHw(&b.port.header);
        EXPECT_EQ(b.port.written.size(), 8u);
        EXPECT_EQ(drvtest::ReportsOf(GPS_ERR_UBX_SHORT_WRITE, 8), 0u);
        // This frame carries 8 payload bytes, 16 in all, and cannot fit into ten; the short write
        // must give exactly one report.
        GPS_UbxSendBackup(&b.port.header, 0);
        EXPECT_EQ(drvtest::ReportsOf(GPS_ERR_UBX_SHORT_WRITE, 10), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace gps_ubx_test
