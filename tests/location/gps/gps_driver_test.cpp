// The GPS driver: NMEA framing and decoding, the combined snapshot, the
// 0x1C65 indications and their timers, UBX frame reading, the NMEA copy,
// the clock set from the fix and the position hand-outs.
#include <cstring>
#include <ctime>

#include "drivers/rtc.h"
#include "tests/location/gps/gps_support.h"

namespace gps_driver_test {

namespace {

using namespace gpstest;

// Drives the GPS driver with NMEA sentences and UBX frames and checks what it makes of them. A
// test starts the driver inside Run, feeds bytes, lets time pass with Wait, and then reads the
// snapshot or the indications collected by Pump and Wait. Frames, sentence copies and position
// records come through callbacks that store them in globals, which a test clears before use. A
// test may call Run several times, and each call begins with a driver that is not running.
class GpsDriver : public GpsFixture {};

// Started with the configured periods; the first sentences decoded.
void StartAndFeed(const std::vector<std::string>& bodies) {
    // The start must come first: a driver that is not running gives no data.
    GPS_StartFromConfig();
    // The bodies come without '$', checksum and line end; Nmea adds them.
    for (const std::string& b : bodies) Feed(Nmea(b));
}

TEST_F(GpsDriver, DecodesRmcAndGgaIntoTheSnapshot) {
    Run([] {
        StartAndFeed({"GNRMC,123519.00,A,5130.1234,N,00007.5000,W,012.4,084.5,100326,003.1,W", kGgaFix});
        GPS_Position p;
        ASSERT_TRUE(GPS_GetPosition(&p));
        EXPECT_EQ(p.fix_state, GPS_FIX_VALID);
        EXPECT_EQ(p.field_error, 0);
        EXPECT_EQ(p.rmc_valid, 1) << "GN RMC decoded like GP RMC";
        EXPECT_EQ(p.gga_valid, 1);
        EXPECT_EQ((std::vector<int>{p.utc_hour, p.utc_minute, p.utc_second}), (std::vector<int>{12, 35, 19}));
        EXPECT_EQ((std::vector<int>{p.day, p.month, p.year}), (std::vector<int>{10, 3, 26}));
        // The digits are split, not converted: 5130.1234 gives 51 degrees, 30 minutes and 1234
        // ten-thousandths of a minute.
        EXPECT_EQ((std::vector<int>{p.lat_degrees, p.lat_minutes, p.lat_minute_fraction}),
                  (std::vector<int>{51, 30, 1234}));
        EXPECT_EQ(p.lat_hemisphere, GPS_HEMISPHERE_NORTH);
        EXPECT_EQ((std::vector<int>{p.lon_degrees, p.lon_minutes, p.lon_minute_fraction}),
                  (std::vector<int>{0, 7, 5000}));
        EXPECT_EQ(p.lon_hemisphere, GPS_HEMISPHERE_WEST);
        EXPECT_EQ((std::vector<int>{p.speed_knots, p.speed_tenths, p.course_degrees, p.course_tenths}),
                  (std::vector<int>{12, 4, 84, 5}));
        EXPECT_EQ((std::vector<int>{p.variation_degrees, p.variation_tenths}), (std::vector<int>{3, 1}));
        EXPECT_EQ(p.variation_direction, GPS_HEMISPHERE_WEST);
        EXPECT_EQ((std::vector<int>{p.altitude_m, p.altitude_tenths, p.hdop, p.hdop_tenths}),
                  (std::vector<int>{545, 4, 0, 9}));
        EXPECT_EQ(p.satellites, 8);
        EXPECT_EQ(p.satellites_now, 8);
        // The kept text runs from '$' to the checksum; the last two characters, CR and LF, are cut
        // off.
        EXPECT_STREQ(p.gga_text, Nmea(kGgaFix).substr(0, Nmea(kGgaFix).size() - 2).c_str());
        EXPECT_EQ(std::strncmp(p.rmc_text, "$GNRMC,", 7), 0) << "talker mode unset: the text as received";
    });
}

// Field checks: the record keeps the other fields, the bad one is cleared
// and marked; negative and overlong numbers are out of range.
TEST_F(GpsDriver, MalformedFieldsAreClearedAndMarked) {
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const GPS_Position&)> check;
    };
    // Most bad fields read as zero afterwards, but a too low altitude is held at the 16-bit
    // minimum, -32768. The long date must not wrap round into a number that looks like a real day.
    const Case cases[] = {
        {"RMC with an empty date",
         "GPRMC,123519.00,A,5130.1234,N,00007.5000,W,012.4,084.5,,003.1,W",
         [](const GPS_Position& p) {
             EXPECT_EQ(p.day + p.month + p.year, 0);
             EXPECT_EQ(p.lat_degrees, 51) << "position kept";
             // A bad date marks the record but does not take the fix away.
             EXPECT_EQ(p.fix_state, GPS_FIX_VALID);
         }},
        {"latitude 90 degrees",
         "GPRMC,123519.00,A,9000.0000,S,00007.5000,W,0.0,0.0,100326,,",
         [](const GPS_Position& p) {
             EXPECT_EQ(p.lat_degrees + p.lat_minutes + p.lat_minute_fraction, 0);
             // The sentence said S, so north here shows that the hemisphere was cleared along with
             // the digits.
             EXPECT_EQ(p.lat_hemisphere, GPS_HEMISPHERE_NORTH);
         }},
        {"altitude -40000.0",
         "GPGGA,123519.00,5130.1234,N,00007.5000,W,1,08,0.9,-40000.0,M,46.9,M,,",
         [](const GPS_Position& p) { EXPECT_EQ(p.altitude_m, -32768); }},
        {"negative time",
         "GPRMC,-10000.00,A,5130.1234,N,00007.5000,W,0.0,0.0,100326,,",
         [](const GPS_Position& p) { EXPECT_EQ(p.utc_hour + p.utc_minute + p.utc_second, 0); }},
        {"negative latitude",
         "GPRMC,123519.00,A,-5130.1234,N,00007.5000,W,0.0,0.0,100326,,",
         [](const GPS_Position& p) {
             EXPECT_EQ(p.lat_degrees + p.lat_minutes + p.lat_minute_fraction, 0);
             // The error stays within the latitude; the longitude of the same sentence is still
             // decoded.
             EXPECT_EQ(p.lon_minutes, 7);
         }},
        {"a digit run beyond 32 bits saturates",
         "GPRMC,123519.00,A,5130.1234,N,00007.5000,W,0.0,0.0,99999999999999999999999,,",
         [](const GPS_Position& p) { EXPECT_EQ(p.day + p.month + p.year, 0); }},
        {"course 360", "GPRMC,123519.00,A,5130.1234,N,00007.5000,W,1.0,360.0,100326,,",
         [](const GPS_Position& p) { EXPECT_EQ(p.course_degrees, 0); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own run, so a field or error mark from one case cannot show up in the
        // next.
        Run([&] {
            StartAndFeed({c.body});
            const GPS_Position p = Snapshot();
            EXPECT_EQ(p.field_error, 1) << c.what;
            SCOPED_TRACE(c.what);
            c.check(p);
        });
    }
}

// Framing: what is dropped, what is counted, and the search for a second '$'.
TEST_F(GpsDriver, LinesDroppedCountedOrFoundAgain) {
    Run([] {
        GPS_StartFromConfig();
        std::string bad = Nmea(kGgaFix);
        // Counted from the end: LF, CR, then the last checksum digit.
        bad[bad.size() - 3] ^= 1;  // checksum digit
        Feed(bad);
        EXPECT_EQ(GPS_GetChecksumErrorCount(), 1u);
        EXPECT_EQ(Snapshot().fix_state, GPS_FIX_NO_DATA) << "snapshot unchanged";
        // The error count in the snapshot goes up even though the fix part is left alone.
        EXPECT_EQ(Snapshot().checksum_errors, 1u);

        Feed("$" + std::string(127, 'A'));  // 128 bytes without CR or LF
        Feed("$GPRMC,no checksum\r\n");
        // An unknown sentence type. Its checksum does not match either, but neither this nor the
        // two lines before it is counted: the total is just 2 after the next failure.
        Feed("$GPXYZ,1,2,3,4,5,6*00\r\n");
        EXPECT_EQ(Snapshot().fix_state, GPS_FIX_NO_DATA);

        // The first '$' fails its checksum; the sentence from the second is taken.
        const std::string rmc = Nmea(kRmcFix);
        // The checksum at the end belongs to the inner sentence, so the text from the first '$'
        // cannot match it. That adds one error, and the search goes on inside the same bytes.
        Feed("$GPGGA,1,2," + rmc);
        EXPECT_EQ(Snapshot().rmc_valid, 1);
        EXPECT_EQ(GPS_GetChecksumErrorCount(), 2u);

        // Bytes between frames are skipped; a sentence split over feeds is joined.
        Feed("xx" + rmc.substr(0, 20));
        Feed(rmc.substr(20));
        // Neither the stray bytes nor the wait for the second half counts as an error.
        EXPECT_EQ(GPS_GetChecksumErrorCount(), 2u);
    });
}

TEST_F(GpsDriver, SnapshotStalenessAndReplacement) {
    Run([] {
        StartAndFeed({kRmcFix, kGgaFix});
        ASSERT_TRUE(GPS_HasFreshFix());
        Wait(2010);
        GPS_Position p;
        EXPECT_FALSE(GPS_GetPosition(&p)) << "older than 2000 ms";
        // The record is filled in even when the call returns false, so a caller can tell an old
        // fix from none.
        EXPECT_EQ(p.fix_state, GPS_FIX_STALE);
    });
    Run([] {
        StartAndFeed({kRmcFix});
        Wait(500);
        // Quality 0 means no fix. It comes 500 ms after the RMC, well inside the 2000 ms, so the
        // stale state is due to this sentence and not to age.
        Feed(Nmea("GPGGA,123520.00,5130.1234,N,00007.5000,W,0,05,0.9,545.4,M,46.9,M,,"));
        const GPS_Position p = Snapshot();
        EXPECT_EQ(p.fix_state, GPS_FIX_STALE) << "a no-fix sentence after the fix";
        EXPECT_EQ(p.satellites_now, 5) << "satellites now follow the latest GGA";
        // This run has had no GGA with a fix, so the count that goes with the fix is still 0.
        EXPECT_EQ(p.satellites, 0);
    });
    Run([] {
        StartAndFeed({kRmcFix, kGgaFix});
        // Empty coordinates: a "no data" record does not replace the fix.
        Feed(Nmea("GPRMC,123520.00,A,,,,,0.0,0.0,100326,,"));
        const GPS_Position p = Snapshot();
        EXPECT_EQ(p.fix_state, GPS_FIX_VALID);
        EXPECT_EQ(p.lat_degrees, 51);
    });
    Run([] {
        GPS_Position p;
        // No start in this run: the call fails and gives an empty record, with nothing left from
        // the runs before.
        EXPECT_FALSE(GPS_GetPosition(&p)) << "not running";
        EXPECT_EQ(p.fix_state, GPS_FIX_NO_DATA);
    });
}

TEST_F(GpsDriver, IndicationsFollowDataAndFix) {
    Run([] {
        GPS_StartFromConfig();  // silence 5 s, fix-lost 60 s (held at 180 s until a fix)
        Feed(Nmea("GPRMC,123519.00,V,,,,,,,100326,,"));
        // The first sentence brings two indications: data is arriving, and it holds no fix.
        EXPECT_EQ(Pump(), (std::vector<Indication>{{GPS_IND_DATA, 0}, {GPS_IND_NO_FIX, 0}}));
        Feed(Nmea("GPRMC,123520.00,V,,,,,,,100326,,"));
        EXPECT_TRUE(Pump().empty()) << "no fix: reported once";
        // Without a fix since start, fix-lost waits 180 s, not the configured 60.
        for (int s = 0; s < 170; ++s) {
            // A sentence each second keeps the 5 s silence timer from running out, so just the
            // fix-lost timer is under test.
            Feed(Nmea("GPRMC,123520.00,V,,,,,,,100326,,"));
            ASSERT_TRUE(Codes(Wait(1000)).empty()) << s;
        }
        std::vector<uint32_t> seen;
        // The 170 s so far plus these 15 pass the 180 s mark, and fix-lost must come exactly once
        // in that stretch.
        for (int s = 0; s < 15; ++s) {
            Feed(Nmea("GPRMC,123520.00,V,,,,,,,100326,,"));
            for (uint32_t c : Codes(Wait(1000))) seen.push_back(c);
        }
        EXPECT_EQ(seen, std::vector<uint32_t>{GPS_IND_FIX_LOST});
        Feed(Nmea(kRmcFix));
        EXPECT_EQ(Pump(), (std::vector<Indication>{{GPS_IND_FIX, 1}}));
        // Silence: 7 after the period, 8 with the next sentence.
        EXPECT_EQ(Codes(Wait(5100)), (std::vector<uint32_t>{GPS_IND_NO_FIX, GPS_IND_SILENT}));
        EXPECT_EQ(Snapshot().silent, 1);
        Feed(Nmea(kRmcFix));
        // The first sentence after the silence reports both data and fix again, as both had been
        // withdrawn.
        EXPECT_EQ(Codes(Pump()), (std::vector<uint32_t>{GPS_IND_DATA, GPS_IND_FIX}));
    });
}

class GpsNotConfigured : public GpsFixture {
protected:
    // Set in the constructor, so the value is in place before the test body starts the driver.
    GpsNotConfigured() { configured_ = 0; }
};

TEST_F(GpsNotConfigured, NoSentenceGivesFifteen) {
    Run([] {
        GPS_StartFromConfig();
        EXPECT_FALSE(GPS_IsAvailable());
        // No sentence is fed: the wait alone brings this single indication.
        EXPECT_EQ(Codes(Wait(2100)), std::vector<uint32_t>{GPS_IND_NOT_CONFIGURED});
        // Makes the receiver count as available although it has not sent anything.
        GPS_ForceAvailable();
        EXPECT_TRUE(GPS_IsAvailable());
    });
}

std::vector<std::vector<uint8_t>> g_frames;
// Puts the class and id in front of the payload, so a stored frame is two bytes longer than its
// payload.
void Frame(uint8_t cls, uint8_t id, uint16_t length, const uint8_t* payload) {
    std::vector<uint8_t> f{cls, id};
    f.insert(f.end(), payload, payload + length);
    g_frames.push_back(f);
}

TEST_F(GpsDriver, UbxFramesReadAndChecked) {
    Run([] {
        g_frames.clear();
        GPS_StartFromConfig();
        GPS_SetUbxFrameHandler(Frame);
        FeedBytes(Ubx(0x05, 0x01, {}));  // length 0, good checksum
        std::vector<uint8_t> bad = Ubx(0x05, 0x01, {0x06, 0x3E});
        // Flips a bit in the last checksum byte, so the frame is well formed but must be dropped.
        bad.back() ^= 1;
        FeedBytes(bad);
        FeedBytes(Ubx(0x0B, 0x30, std::vector<uint8_t>(301, 0), 301));  // too long: dropped at the header
        FeedBytes({0xB5, 0x00});                                          // wrong second sync byte
        std::vector<uint8_t> hw(60, 0);
        hw[20] = 3;  // antenna status
        const std::vector<uint8_t> mon = Ubx(0x0A, 0x09, hw);
        // A frame split over two reads, NMEA on either side.
        Feed(Nmea(kRmcFix));
        // The cut falls after the 6 header bytes and 3 payload bytes, so the reader must keep its
        // place within the payload between reads.
        FeedBytes(std::vector<uint8_t>(mon.begin(), mon.begin() + 9));
        FeedBytes(std::vector<uint8_t>(mon.begin() + 9, mon.end()));
        Feed(Nmea(kGgaFix));
        // Just the empty frame and the MON-HW frame get through; the three bad inputs between them
        // do not stop the reader.
        ASSERT_EQ(g_frames.size(), 2u);
        EXPECT_EQ(g_frames[0], (std::vector<uint8_t>{0x05, 0x01}));
        EXPECT_EQ(g_frames[1].size(), 62u);
        EXPECT_EQ(drvtest::ReportsOf(GPS_ERR_ANTENNA, 3), 1u);
        EXPECT_EQ(Snapshot().gga_valid, 1) << "NMEA after the frame";
        // Byte 20 is 3 here too, but with 40 bytes instead of 60 the frame does not reach the
        // handler.
        FeedBytes(Ubx(0x0A, 0x09, std::vector<uint8_t>(40, 3)));
        EXPECT_EQ(g_frames.size(), 2u) << "MON-HW of another length is not handled";
    });
}

std::vector<GPS_NmeaCopy> g_copies;
// Stores the copy by value, so the test can look at it after the callback has returned.
void Copy(const GPS_NmeaCopy* c) { g_copies.push_back(*c); }

TEST_F(GpsDriver, NmeaCopyRewritesTheTalker) {
    Run([] {
        g_copies.clear();
        GPS_StartFromConfig();
        GPS_NmeaCopyRequest r{};
        r.tag = 7;
        // Exactly five letters without a terminating zero: the talker GP and the type RMC.
        std::memcpy(r.letters, "GPRMC", 5);
        r.requester = Copy;
        GPS_RequestNmeaCopy(&r);
        GPS_NmeaCopyRequest second = r;
        second.tag = 9;
        GPS_RequestNmeaCopy(&second);  // ignored while one is pending
        Feed(Nmea(kGgaFix));
        EXPECT_TRUE(g_copies.empty()) << "another formatter";
        const std::string gn = "GNRMC,123519.00,A,5130.1234,N,00007.5000,W,0.0,0.0,100326,,";
        Feed(Nmea(gn));
        ASSERT_EQ(g_copies.size(), 1u);
        // The expected text has its checksum computed over the GP form, so the driver must renew
        // the checksum after changing GN to GP.
        std::string gp = Nmea("GPRMC" + gn.substr(5));
        gp.resize(gp.size() - 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_copies[0].bytes)), gp);
        // Tag 7 shows that the first request was served and the second one, with tag 9, was
        // dropped.
        EXPECT_EQ(g_copies[0].tag, 7);
        Feed(Nmea(gn));
        EXPECT_EQ(g_copies.size(), 1u) << "one shot";
        // A GP sentence is not given to a GL request.
        std::memcpy(r.letters, "GLRMC", 5);
        GPS_RequestNmeaCopy(&r);
        Feed(Nmea(kRmcFix));
        EXPECT_EQ(g_copies.size(), 1u);
        // The GL request has not been answered and would otherwise stay pending.
        GPS_CancelNmeaCopy();
    });
}

TEST_F(GpsDriver, ClockSetFromTheFixAtMostOnceAMinute) {
    Run([] {
        GPS_StartFromConfig();
        GPS_SetClockFromGps(true);
        Feed(Nmea(kRmcFix));
        struct tm t{};
        ASSERT_NE(IO_GetTime(&t), -1);
        // tm_year counts from 1900 and tm_mon from 0: this is 10 March 2026, 12:35.
        EXPECT_EQ((std::vector<int>{t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min}),
                  (std::vector<int>{126, 2, 10, 12, 35}));
        Feed(Nmea("GPRMC,180000.00,A,5130.1234,N,00007.5000,W,0.0,0.0,110326,,"));
        IO_GetTime(&t);
        EXPECT_EQ(t.tm_mday, 10) << "within the minute: not set again";
        // These 51 s are less than a full minute, yet enough for the next setting, so the limit is
        // not sixty seconds counted from the last one.
        Wait(51000);
        Feed(Nmea("GPRMC,180000.00,A,5130.1234,N,00007.5000,W,0.0,0.0,110326,,"));
        IO_GetTime(&t);
        EXPECT_EQ((std::vector<int>{t.tm_mday, t.tm_hour}), (std::vector<int>{11, 18}));
    });
}

std::vector<uint16_t> g_firsts;
void Record(const GPS_PositionRecord* r) {
    g_firsts.push_back(r->first);
    EXPECT_EQ(r->position.lat_degrees, 51);
}

TEST_F(GpsDriver, PositionHandOutsCarryTheirFirstWord) {
    Run([] {
        g_firsts.clear();
        StartAndFeed({kRmcFix, kGgaFix});
        // The second hand-out below carries no callback of its own and reaches Record through this
        // listener.
        GPS_SetSilenceListener(Record);
        Pump();
        uint8_t m[16] = {};
        auto* msg = reinterpret_cast<OS_Message*>(m);
        msg->length = 16;
        // For the slot message, the first word is at offset 8 and the callback at offset 12.
        be::Put16(m + 8, 3);
        be::Put32(m + 12, OS_FnToU32(Record));
        LOC_HandlePositionForSlot(msg);
        // The same buffer now holds 4 where the callback was. The request takes its first word
        // from here, not from the 3 still at offset 8.
        be::Put32(m + 12, 4);
        LOC_HandlePositionRequest(msg);
        EXPECT_EQ(g_firsts, (std::vector<uint16_t>{3, 4}));
        const GPS_Position p = Snapshot();
        GPS_SignedPosition s;
        GPS_PositionToSigned(&p, &s);
        // Degrees times ten million: 51 + 30.1234 / 60 = 51.5020566 and a further digit that is
        // cut off. West is negative, so 7.5 minutes, or 0.125 degrees, give -1250000.
        EXPECT_EQ(s.latitude, 515020566);
        EXPECT_EQ(s.longitude, -1250000);
        EXPECT_EQ(s.altitude, 54540);
        // HDOP 0.9 as 90 hundredths times 6.7 makes 603. The altitude above is in hundredths as
        // well: 545.4 m gives 54540.
        EXPECT_EQ(s.accuracy, 603);
    });
}

TEST(GpsSigned, HdopZeroAndInvalidRecords) {
    GPS_Position p{};
    p.fix_state = GPS_FIX_VALID;
    p.gga_valid = 1;
    p.altitude_m = -3;
    p.altitude_tenths = 5;
    GPS_SignedPosition s;
    GPS_PositionToSigned(&p, &s);
    // An HDOP of 0.0 counts as 100 hundredths; the 0.9 in the test before was used as it is.
    EXPECT_EQ(s.accuracy, 670) << "HDOP 0.0: the floor of 100 times 6.7";
    // The record keeps tenths without a sign: -3 and 5 mean -3.5 m, so -350 and not -250.
    EXPECT_EQ(s.altitude, -350) << "tenths take the sign of the metres";
    p.field_error = 1;
    GPS_PositionToSigned(&p, &s);
    // The field error alone makes the record invalid, although fix_state still says valid. Zero
    // coordinates could be a real place, so the accuracy of -1 and the largest altitude mark the
    // result as unusable.
    EXPECT_EQ((std::vector<int32_t>{s.latitude, s.longitude, s.altitude, s.accuracy}),
              (std::vector<int32_t>{0, 0, 0x7FFFFFFF, -1}));
}

}  // namespace

}  // namespace gps_driver_test
