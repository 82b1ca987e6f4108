// The GPS receiver model: power from the latch, the epochs of its scenarios
// (fixed point, track, faults, replay), its UBX answers and sleep, and the
// text forms of the scenario sources.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/latch.h"
#include "hal/hal_io.h"
#include "platform/board/board_control.h"
#include "platform/board/board_devices.h"
#include "tests/drivers/driver_support.h"

namespace gps_receiver_model_test {

namespace {

using plat::Board;
using plat::GpsFault;
using plat::GpsReceiverModel;
using plat::GpsScenario;
using plat::UbxFrame;

constexpr int64_t kUtc = 1773144000;  // 2026-03-10 12:00:00 UTC

// One frame cut down to what the tests compare: the sync bytes, the length field and the checksum
// are dropped.
struct Ubx {
    uint8_t cls, id;
    std::string payload;
};

// The UBX frames in a byte stream (NMEA text never holds 0xB5).
std::vector<Ubx> Frames(const std::string& s) {
    std::vector<Ubx> out;
    // Eight bytes is the shortest possible frame: two sync bytes, class, id, a two-byte length and
    // two checksum bytes around an empty payload.
    for (size_t i = 0; i + 8 <= s.size(); ++i) {
        if (static_cast<uint8_t>(s[i]) != 0xB5 || static_cast<uint8_t>(s[i + 1]) != 0x62) continue;
        // The length is little-endian and counts the payload alone. Both bytes pass through
        // uint8_t first, because a plain char of 0x80 or more may be negative and would spoil the
        // sum.
        const size_t n = static_cast<uint8_t>(s[i + 4]) | static_cast<size_t>(static_cast<uint8_t>(s[i + 5])) << 8;
        // A frame cut off by the end of the stream is left out, so a count of frames covers whole
        // ones only. The checksum is not looked at here.
        if (i + 8 + n > s.size()) break;
        out.push_back({static_cast<uint8_t>(s[i + 2]), static_cast<uint8_t>(s[i + 3]), s.substr(i + 6, n)});
        // With the loop's own ++i this moves on by 8 + n, the whole frame, so payload bytes that
        // look like sync bytes do not start a frame of their own.
        i += 7 + n;
    }
    return out;
}

// The NMEA lines of a byte stream, each checked against its checksum.
std::vector<std::string> Lines(const std::string& s, bool* sums_good) {
    std::vector<std::string> out;
    *sums_good = true;
    size_t at = 0;
    while ((at = s.find('$', at)) != std::string::npos) {
        const size_t end = s.find("\r\n", at);
        const std::string line = s.substr(at, end - at);
        const size_t star = line.find('*');
        uint8_t x = 0;
        // The NMEA checksum is the XOR of the characters between '$' and '*', both left out, hence
        // the start at 1.
        for (size_t i = 1; i < star; ++i) x ^= static_cast<uint8_t>(line[i]);
        if (star == std::string::npos || std::strtoul(line.substr(star + 1).c_str(), nullptr, 16) != x) *sums_good = false;
        // Lines are returned without '*' and checksum, so expected texts can be written without
        // working one out.
        out.push_back(line.substr(0, star));
        at = end;
    }
    return out;
}

// The radio sends bytes on port 2's channel.
void Transmit(const std::string& bytes) {
    // The offset 4 * 1 picks channel 1, the one the receiver attaches to after Start sets input 11
    // low. The cast keeps a byte such as 0xB5 from being sign-extended into the upper bits of the
    // register word.
    for (char c : bytes) HAL_Write32(plat::UartModel::kData + 4 * 1, static_cast<uint8_t>(c));
}

// The delay counts ticks of 10 ms, so the remainder is dropped: Wait(50) is 5 ticks, and anything
// under 10 ms is no tick at all. It blocks the calling thread, so it belongs inside an OnBoard
// body.
void Wait(unsigned ms) { cyg_thread_delay(ms / 10); }

GpsReceiverModel& Gps() { return Board().gps; }

// Attaches the receiver but does not power it; a test calls LATCH_GpsPowerOn itself when its time
// line is to begin. Input 11 is set before Attach because it decides the channel, and Transmit
// writes to channel 1 only.
void Start(const GpsScenario& scenario) {
    plat::BoardControl().SetInput11(false);
    Gps().SetScenario(scenario);
    Gps().SetUtc(kUtc);
    Gps().Attach();
}

TEST(GpsReceiverModel, TalksOnlyWhilePoweredFromAboutASecondAfterPowerOn) {
    bool silent_off = false, deaf_off = false, quiet_first = false, sums = false;
    unsigned epochs = 0, after_off = 0;
    int channel = -1;
    std::vector<std::string> lines;
    const auto r = drvtest::OnBoard([&] {
        Start(GpsScenario{});
        channel = Gps().channel();
        Wait(3000);
        // A valid poll sent with the power off: it must be neither answered nor recorded, which
        // the two checks after the wait tell apart.
        Transmit(UbxFrame(0x0A, 0x09, ""));
        Wait(100);
        silent_off = Gps().sent().empty();
        deaf_off = Gps().frames().empty();
        LATCH_GpsPowerOn();
        Wait(900);
        quiet_first = Gps().sent().empty();
        // Now 1100 ms after power-on, so exactly one epoch of three sentences is out. The next
        // wait ends at 3100 ms, after the epochs at 1, 2 and 3 s.
        Wait(200);
        lines = Lines(Gps().sent(), &sums);
        Wait(2000);
        epochs = Gps().epochs_sent();
        LATCH_GpsPowerOff();
        // Holds the running count for the moment; after the wait it is replaced by the number of
        // epochs added since power-off.
        after_off = Gps().epochs_sent();
        Wait(3000);
        after_off = Gps().epochs_sent() - after_off;
        Gps().Detach();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(channel, 1);
    EXPECT_TRUE(silent_off);
    EXPECT_TRUE(deaf_off);
    EXPECT_TRUE(quiet_first);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(sums);
    EXPECT_EQ(lines[0].substr(0, 7), "$GNRMC,");  // GPS and GLONASS until told otherwise
    EXPECT_EQ(lines[1].substr(0, 7), "$GNGGA,");
    EXPECT_EQ(lines[2].substr(0, 7), "$GNGSA,");
    EXPECT_EQ(epochs, 3u);
    EXPECT_EQ(after_off, 0u);
    // The model's counters can still be read after the run has ended and the receiver is detached.
    EXPECT_EQ(Gps().power_ons(), 1u);
}

// Asks EpochText for the sentences directly, without a kernel run. The first argument picks the
// fault window, the second gives the clock fields and the third says whether the receiver has a
// fix.
TEST(GpsReceiverModel, EpochSentencesOfTheScenario) {
    Board().PowerOn();
    GpsScenario s;
    // Time, latitude, longitude and altitude. NMEA writes degrees and minutes: 51.5 becomes
    // 5130.00000,N and -0.12, which is 7.2 minutes, becomes 00007.20000,W.
    s.fixed = {0, 51.5, -0.12, 35.0};
    // The windows are in scenario seconds, and the cases at 15, 25 and 35 fall in the middle of
    // one each. The malformed epoch keeps good checksums but has hour 24 and latitude 95, so only
    // a range check can turn it down.
    s.faults = {{GpsFault::kNoFix, 10, 20}, {GpsFault::kBadChecksum, 20, 30}, {GpsFault::kMalformed, 30, 40}};
    Gps().SetScenario(s);
    const struct {
        double t;
        bool fix;
        bool sums;
        const char* rmc;
        const char* gga;
        const char* gsa;
    } cases[] = {
        {5, true, true, "$GNRMC,120005.00,A,5130.00000,N,00007.20000,W,0.000,0.00,100326,,,A",
         "$GNGGA,120005.00,5130.00000,N,00007.20000,W,1,08,1.10,35.0,M,47.0,M,,",
         "$GNGSA,A,3,02,05,07,09,13,15,18,21,,,,,1.76,1.10,1.43"},
        {5, false, true, "$GNRMC,120005.00,V,,,,,,,100326,,,N", "$GNGGA,120005.00,,,,,0,00,99.99,,,,,,",
         "$GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"},
        {15, true, true, "$GNRMC,120015.00,V,,,,,,,100326,,,N", "$GNGGA,120015.00,,,,,0,00,99.99,,,,,,",
         "$GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"},
        {25, true, false, "$GNRMC,120025.00,A,5130.00000,N,00007.20000,W,0.000,0.00,100326,,,A",
         "$GNGGA,120025.00,5130.00000,N,00007.20000,W,1,08,1.10,35.0,M,47.0,M,,",
         "$GNGSA,A,3,02,05,07,09,13,15,18,21,,,,,1.76,1.10,1.43"},
        {35, true, true, "$GNRMC,240035.00,A,5130.00000,N,00007.20000,W,0.000,0.00,100326,,,A",
         "$GNGGA,240035.00,9530.00000,N,00007.20000,W,1,08,1.10,35.0,M,47.0,M,,",
         "$GNGSA,A,3,02,05,07,09,13,15,18,21,,,,,1.76,1.10,1.43"},
    };
    for (const auto& c : cases) {
        bool sums = false;
        const auto lines = Lines(Gps().EpochText(c.t, kUtc + static_cast<int64_t>(c.t), c.fix), &sums);
        // The checks below index three lines, so a wrong count has to end the test here.
        ASSERT_EQ(lines.size(), 3u) << c.t;
        EXPECT_EQ(sums, c.sums) << c.t;
        EXPECT_EQ(lines[0], c.rmc) << c.t;
        EXPECT_EQ(lines[1], c.gga) << c.t;
        EXPECT_EQ(lines[2], c.gsa) << c.t;
    }
}

// Position follows the scenario time alone; the same clock value is passed in all three calls. At
// 50 s the point is halfway along the first leg: 0.005 degree is 0.3 minute east, and the altitude
// is 15, between 10 and 20.
TEST(GpsReceiverModel, TrackGivesPositionSpeedAndCourse) {
    Board().PowerOn();
    GpsScenario s;
    s.kind = GpsScenario::kTrack;
    // 0.01 degree of longitude east on the equator in 100 s (11.12 m/s =
    // 21.61 knots, course 90), then north-west, then standing at the end.
    s.track = {{0, 0, 0, 10}, {100, 0, 0.01, 20}, {200, 0.01, 0, 20}};
    Gps().SetScenario(s);
    bool sums = false;
    const auto east = Lines(Gps().EpochText(50, kUtc, true), &sums);
    EXPECT_EQ(east[0], "$GNRMC,120000.00,A,0000.00000,N,00000.30000,E,21.615,90.00,100326,,,A");
    EXPECT_NE(east[1].find(",15.0,M,"), std::string::npos);
    // The second leg covers 0.01 degree both north and west in 100 s, so the speed is 21.615 times
    // the square root of 2, or 30.568 knots, on course 315.
    const auto nw = Lines(Gps().EpochText(150, kUtc, true), &sums);
    EXPECT_NE(nw[0].find(",0000.30000,N,00000.30000,E,30.568,315.00,"), std::string::npos) << nw[0];
    // Long after the last point at 200 s the receiver stays there, 0.01 degree or 0.6 minute
    // north, with speed and course zero.
    const auto end = Lines(Gps().EpochText(500, kUtc, true), &sums);
    EXPECT_NE(end[0].find(",0000.60000,N,00000.00000,E,0.000,0.00,"), std::string::npos) << end[0];
}

TEST(GpsReceiverModel, FirstEpochsWithoutFixThenFixSilenceWindowSendsNothing) {
    std::vector<std::string> lines;
    unsigned silent_epochs = 0;
    bool sums = false;
    const auto r = drvtest::OnBoard([&] {
        GpsScenario s;
        s.faults = {{GpsFault::kSilence, 6, 9}};
        Start(s);
        LATCH_GpsPowerOn();
        Wait(5500);  // epochs at 1..5 s
        lines = Lines(Gps().sent(), &sums);
        const unsigned before = Gps().epochs_sent();
        Wait(3000);  // 6, 7, 8 s: silent
        silent_epochs = Gps().epochs_sent() - before;
        Gps().Detach();
    });
    EXPECT_FALSE(r.fatal);
    ASSERT_EQ(lines.size(), 15u);
    for (unsigned e = 0; e < 5; ++e) {
        // Each epoch has three sentences, RMC first, so 3 * e is its RMC line. The mode letter at
        // the end of that line has no comma after it, so the search finds only the status field: V
        // for the first three epochs, A for the next two.
        EXPECT_EQ(lines[3 * e].find(e < 3 ? ",V," : ",A,") != std::string::npos, true) << lines[3 * e];
    }
    EXPECT_EQ(silent_epochs, 0u);
}

TEST(GpsReceiverModel, UbxAnswers) {
    std::string out;
    unsigned bad = 0, recorded = 0, nav5_sets = 0;
    std::string talker_after;
    const auto r = drvtest::OnBoard([&] {
        Start(GpsScenario{});
        LATCH_GpsPowerOn();
        // The frames go out well before the first epoch at 1 s.
        Wait(100);
        Gps().set_antenna_status(3);
        // Applies to the next frame of class 0x06, id 0x01, which is in the batch below; it is
        // refused where the other settings are acknowledged.
        Gps().NakNext(0x06, 0x01);
        std::string nav5(36, '\0');
        nav5[0] = 0x10;  // position DOP and accuracy masks only
        nav5[2] = 7;     // dynamic model: not in the mask
        nav5[3] = 3;
        nav5[14] = 120;
        nav5[18] = 60;
        // The explicit length is needed because the first byte is zero. The last header byte is
        // the number of blocks, 4, and each block is 8 bytes with the system id first and the
        // enable flag at byte 4. Only id 0, GPS, is on, which turns the talker from GN into GP.
        std::string gnss = std::string("\x00\x16\x16\x04", 4);
        const char blocks[4][2] = {{0, 1}, {1, 0}, {5, 0}, {6, 0}};
        for (const auto& b : blocks) gnss += std::string{b[0], 0, 0, 0, b[1], 0, 0, 0};
        std::string bad_frame = UbxFrame(0x0A, 0x09, "");
        // One flipped bit in the last checksum byte: the frame must be counted as bad and be
        // neither recorded nor answered.
        bad_frame.back() = static_cast<char>(bad_frame.back() ^ 1);
        Transmit(std::string("\xFF$PUBX,00*33\r\n", 15) + bad_frame + UbxFrame(0x06, 0x24, nav5) +
                 UbxFrame(0x06, 0x24, "") + UbxFrame(0x06, 0x01, std::string("\xF0\x00\x00", 3)) +
                 UbxFrame(0x06, 0x3E, gnss) + UbxFrame(0x0A, 0x09, "") + UbxFrame(0x0B, 0x30, "\x03") +
                 UbxFrame(0x0B, 0x31, "\x01") + UbxFrame(0x0B, 0x31, "\x02") + UbxFrame(0x0B, 0x02, ""));
        Wait(1500);
        out = Gps().sent();
        bad = Gps().bad_frames();
        recorded = static_cast<unsigned>(Gps().frames().size());
        nav5_sets = Gps().CountFrames(0x06, 0x24);
        talker_after = Gps().talker();
        Gps().Detach();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(bad, 1u);
    // The good frames of the batch. CountFrames gives 2 for CFG-NAV5 because the empty poll counts
    // as well as the set.
    EXPECT_EQ(recorded, 9u);
    EXPECT_EQ(nav5_sets, 2u);
    EXPECT_EQ(talker_after, "GP");
    const auto f = Frames(out);
    // Nine frames give ten answers, since the CFG-NAV5 poll gets its data and then an ACK. The
    // NMEA epoch sent during the wait is skipped by Frames.
    ASSERT_EQ(f.size(), 10u);
    const auto is = [](const Ubx& u, uint8_t cls, uint8_t id, size_t n) { return u.cls == cls && u.id == id && u.payload.size() == n; };
    EXPECT_TRUE(is(f[0], 0x05, 0x01, 2));  // ACK of the CFG-NAV5 set
    EXPECT_EQ(f[0].payload, std::string("\x06\x24", 2));
    ASSERT_TRUE(is(f[1], 0x06, 0x24, 36));  // the poll: masked fields stored, the others kept
    EXPECT_EQ(static_cast<uint8_t>(f[1].payload[2]), 0u);
    EXPECT_EQ(static_cast<uint8_t>(f[1].payload[14]), 120u);
    EXPECT_EQ(static_cast<uint8_t>(f[1].payload[18]), 60u);
    // The set frame carried 0 here; 5 is the receiver's own value, kept because the mask did not
    // select this field.
    EXPECT_EQ(static_cast<uint8_t>(f[1].payload[12]), 5u);
    EXPECT_TRUE(is(f[2], 0x05, 0x01, 2));
    EXPECT_TRUE(is(f[3], 0x05, 0x00, 2));  // NAK on request
    EXPECT_EQ(f[3].payload, std::string("\x06\x01", 2));
    EXPECT_TRUE(is(f[4], 0x05, 0x01, 2));  // CFG-GNSS
    ASSERT_TRUE(is(f[5], 0x0A, 0x09, 60));
    // The value given to set_antenna_status before the poll.
    EXPECT_EQ(static_cast<uint8_t>(f[5].payload[20]), 3u);
    EXPECT_EQ(static_cast<uint8_t>(f[5].payload[16]) | static_cast<uint8_t>(f[5].payload[17]) << 8, 82);
    EXPECT_EQ(static_cast<uint8_t>(f[5].payload[45]), 6u);
    EXPECT_TRUE(is(f[6], 0x0B, 0x30, 40));
    EXPECT_EQ(f[6].payload[0], 3);
    EXPECT_TRUE(is(f[7], 0x0B, 0x31, 8));    // SV 1: no ephemeris
    EXPECT_EQ(f[7].payload, std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(is(f[8], 0x0B, 0x31, 104));  // SV 2 is in use
    EXPECT_TRUE(is(f[9], 0x0B, 0x02, 72));
}

TEST(GpsReceiverModel, BackupRequestSleepsUntilAByteArrives) {
    // Starts at 1, so the check for 0 passes only if the body really stored a count.
    unsigned asleep_epochs = 1, woken_epochs = 0;
    bool asleep = false, awake = false;
    std::string ini;
    const auto r = drvtest::OnBoard([&] {
        Start(GpsScenario{});
        LATCH_GpsPowerOn();
        Wait(1500);
        std::string ini_payload(48, '\0');
        ini_payload[44] = 0x28;
        // The payloads hold zero bytes, so the string is built with its length. The request has a
        // duration of zero, meaning no timed wake-up, and the backup flag set in its second word.
        Transmit(UbxFrame(0x0B, 0x01, ini_payload) + UbxFrame(0x02, 0x41, std::string("\0\0\0\0\x02\0\0\0", 8)));
        Wait(100);
        asleep = Gps().asleep();
        const unsigned before = Gps().epochs_sent();
        Wait(5000);
        asleep_epochs = Gps().epochs_sent() - before;
        // A single byte that belongs to no frame is enough to wake the receiver.
        Transmit("\xFF");
        Wait(50);
        awake = !Gps().asleep();
        Wait(2000);
        // Still counted from before the sleep; as no epoch was sent while asleep, the two are
        // those after waking.
        woken_epochs = Gps().epochs_sent() - before;
        ini = Gps().aid_ini();
        Gps().Detach();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_TRUE(asleep);
    EXPECT_EQ(asleep_epochs, 0u);
    EXPECT_TRUE(awake);
    EXPECT_EQ(woken_epochs, 2u);
    ASSERT_EQ(ini.size(), 48u);
    EXPECT_EQ(ini[44], 0x28);
}

TEST(GpsReceiverModel, ReplaySendsOneRecordedEpochASecondThenFallsSilent) {
    const std::string log =
        "garbage\n$GPRMC,1*00\r\n$GPGGA,1*00\r\n$GPRMC,2*00\r\nnoise $GPGSV,2*00\n$GPRMC,3*00\r\n";
    std::vector<std::string> epochs;
    std::string error;
    ASSERT_TRUE(plat::SplitNmeaEpochs(log, &epochs, &error));
    // An RMC sentence opens each epoch. Text before the first one stays with the first epoch, and
    // noise or other sentences stay with the epoch they follow, so the pieces joined together give
    // back the log.
    EXPECT_EQ(epochs, (std::vector<std::string>{"garbage\n$GPRMC,1*00\r\n$GPGGA,1*00\r\n",
                                                "$GPRMC,2*00\r\nnoise $GPGSV,2*00\n", "$GPRMC,3*00\r\n"}));
    EXPECT_FALSE(plat::SplitNmeaEpochs("no sentence\n", &epochs, &error));
    std::string sent;
    const auto r = drvtest::OnBoard([&] {
        GpsScenario s;
        s.kind = GpsScenario::kReplay;
        ASSERT_TRUE(plat::SplitNmeaEpochs(log, &s.epochs, &error));
        Start(s);
        LATCH_GpsPowerOn();
        // Long enough for the epochs at 1 and 2 s but not the third.
        Wait(2500);
        sent = Gps().sent();
        Wait(5000);
        Gps().Detach();
    });
    EXPECT_FALSE(r.fatal);
    // The recorded checksums are wrong on purpose, as "GPRMC,1" gives 56 and not 00: replay must
    // pass the bytes on unchanged.
    EXPECT_EQ(sent, "garbage\n$GPRMC,1*00\r\n$GPGGA,1*00\r\n$GPRMC,2*00\r\nnoise $GPGSV,2*00\n");
    // Seven and a half seconds after power-on the log has gone out once and was not started again.
    EXPECT_EQ(Gps().sent(), log);
}

TEST(GpsReceiverModel, ScenarioTexts) {
    plat::GpsTrackPoint p;
    std::string error;
    ASSERT_TRUE(plat::ParseGpsFixed("51.5,-0.12", &p, &error));
    EXPECT_DOUBLE_EQ(p.lat, 51.5);
    EXPECT_DOUBLE_EQ(p.lon, -0.12);
    EXPECT_DOUBLE_EQ(p.alt, 0);
    ASSERT_TRUE(plat::ParseGpsFixed("-33.9,151.2,58", &p, &error));
    EXPECT_DOUBLE_EQ(p.alt, 58);
    // Latitude 90 itself is refused, not just values above it. A trailing comma is an error too,
    // although the altitude may be left out.
    for (const char* bad : {"51.5", "51.5,", "x,1", "90,0", "0,180.5", "1,2,3,4", "1,2,"}) {
        EXPECT_FALSE(plat::ParseGpsFixed(bad, &p, &error)) << bad;
    }
    std::vector<plat::GpsTrackPoint> track;
    // Blank lines and everything from '#' on are skipped, and the altitude is optional on each
    // line.
    ASSERT_TRUE(plat::ParseGpsTrack("# start\n0 51.5 -0.12\n\n60 51.51 -0.12 40  # a minute north\n", &track, &error));
    ASSERT_EQ(track.size(), 2u);
    EXPECT_DOUBLE_EQ(track[1].t, 60);
    EXPECT_DOUBLE_EQ(track[1].alt, 40);
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "no track point"},
        {"0 51.5\n", "line 1: not T LAT LON [ALT]"},
        {"10 1 1\n5 1 1\n", "line 2: times must"},
        {"0 1 1\n1 91 1\n", "line 2: latitude"},
        {"-1 1 1\n", "line 1: times must"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(plat::ParseGpsTrack(c.text, &track, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this compares the
        // beginning of the message and leaves the rest of its wording free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

}  // namespace

}  // namespace gps_receiver_model_test
