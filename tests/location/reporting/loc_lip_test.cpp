// The Location Information Protocol end: the short location report's bits,
// the velocity, direction and interval codes, the answers to requests from
// the air (and the requests too short for their fields), and the requests
// sent to other units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "location/reporting/loc_engine.h"
#include "tests/location/reporting/loc_fixture.h"

namespace loc_lip_test {

namespace {

using loctest::SentLog;

// Bits [first, first + n) of a message, most significant first.
uint32_t Bits(const std::vector<uint8_t>& m, uint32_t first, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = first; i < first + n; ++i) v = v << 1 | ((m[i >> 3] >> (7 - (i & 7))) & 1u);
    return v;
}

GPS_Position Position(uint16_t lat_deg, uint32_t lat_hemi, uint16_t lon_deg, uint32_t lon_hemi, bool fix) {
    GPS_Position p{};
    p.fix_state = fix ? GPS_FIX_VALID : GPS_FIX_NONE;
    p.lat_degrees = lat_deg;
    p.lat_hemisphere = lat_hemi;
    p.lon_degrees = lon_deg;
    p.lon_hemisphere = lon_hemi;
    return p;
}

std::vector<uint8_t> Report(const GPS_Position& p, bool valid, uint32_t reason) {
    std::vector<uint8_t> out(LOC_SHORT_REPORT_BYTES);
    LOC_EncodeShortReport(&p, valid, reason, out.data());
    return out;
}

TEST(LocLip, ShortLocationReportFields) {
    const GPS_Position origin = Position(0, GPS_HEMISPHERE_NORTH, 0, GPS_HEMISPHERE_EAST, true);
    EXPECT_EQ(Report(origin, true, 32), (std::vector<uint8_t>{0x30, 0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00}));

    // Longitude in 25 bits at bit 4, latitude in 24 bits at bit 29.
    const auto west = Report(Position(0, GPS_HEMISPHERE_NORTH, 180, GPS_HEMISPHERE_WEST, true), true, 0);
    EXPECT_EQ(Bits(west, 4, 25), 0x1000000u) << "-2^24";
    GPS_Position south = Position(45, GPS_HEMISPHERE_SOUTH, 90, GPS_HEMISPHERE_EAST, true);
    south.lat_minutes = 30;  // 45.5 degrees south
    const auto s = Report(south, true, 0);
    EXPECT_EQ(Bits(s, 29, 24), static_cast<uint32_t>(-static_cast<int32_t>(45.5 / 180 * (1 << 24))) & 0xFFFFFF);
    EXPECT_EQ(Bits(s, 4, 25), 1u << 23) << "90 degrees east is a quarter circle";

    // No fix: position error 7; speed, course and reason in their places.
    GPS_Position moving = origin;
    moving.speed_knots = 10;
    moving.course_degrees = 90;
    const auto m = Report(moving, false, 129);
    EXPECT_EQ(Bits(m, 53, 3), 7u);
    EXPECT_EQ(Bits(m, 56, 7), LOC_EncodeVelocity(10, 0));
    EXPECT_EQ(Bits(m, 63, 4), 4u);
    EXPECT_EQ(Bits(m, 67, 1), 0u);
    EXPECT_EQ(Bits(m, 68, 8), 129u);
    EXPECT_EQ(Bits(m, 76, 4), 0u);
}

TEST(LocLip, VelocityDirectionAndIntervalCodes) {
    // Thresholds in tenths of a knot: the listed ends bind, the rest rises.
    const uint32_t low[11] = {0, 5, 11, 16, 22, 27, 32, 38, 43, 49, 54};
    for (uint32_t n = 1; n < 11; ++n) {
        EXPECT_EQ(LOC_EncodeVelocity(static_cast<int32_t>(low[n] / 10), low[n] % 10), n) << n;
        EXPECT_EQ(LOC_EncodeVelocity(static_cast<int32_t>((low[n] + 1) / 10), (low[n] + 1) % 10), n + 1) << n;
    }
    const uint32_t high[5] = {4842, 5026, 5217, 5417, 5622};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(LOC_EncodeVelocity(static_cast<int32_t>(high[i] / 10), high[i] % 10), 121 + i) << high[i];
    }
    EXPECT_EQ(LOC_EncodeVelocity(484, 1), 121u) << "4841 is above code 120's threshold";
    uint32_t last = 0;
    for (int32_t knots = 0; knots <= 600; ++knots) {
        const uint32_t code = LOC_EncodeVelocity(knots, 0);
        EXPECT_GE(code, last) << knots;
        last = code;
    }
    EXPECT_EQ(LOC_EncodeVelocity(562, 2), 125u);
    EXPECT_EQ(LOC_EncodeVelocity(563, 0), 126u);
    EXPECT_EQ(LOC_EncodeVelocity(600, 0), 126u);
    EXPECT_EQ(LOC_EncodeVelocity(0, 12), 0u) << "tenths of 10 or more are not added";

    EXPECT_EQ(LOC_EncodeDirection(348, 7), 15u);
    EXPECT_EQ(LOC_EncodeDirection(348, 8), 0u);
    EXPECT_EQ(LOC_EncodeDirection(11, 2), 0u);
    EXPECT_EQ(LOC_EncodeDirection(11, 3), 1u);

    const struct {
        uint32_t seconds, code, back;
    } intervals[] = {{9, 0, 10},      {300, 29, 300},   {301, 29, 300},   {1200, 59, 1200},
                     {1201, 59, 1200}, {5280, 127, 5280}, {5281, 127, 5280}, {60, 5, 60}};
    for (const auto& c : intervals) {
        EXPECT_EQ(LOC_EncodeInterval(c.seconds), c.code) << c.seconds;
        EXPECT_EQ(LOC_DecodeInterval(c.code), c.back) << c.seconds;
    }

    const struct {
        uint32_t reasons, code;
    } reasons[] = {{0x0011, 2}, {0x0012, 129}, {0x0002, 0}, {0x0028, 21}, {0x0040, 130}, {0x0020, 20}, {0x0800, 20}};
    for (const auto& c : reasons) EXPECT_EQ(LOC_ReasonCode(c.reasons), c.code) << c.reasons;
}

class LocRequests : public loctest::ReportingFixture {
protected:
    void SetUp() override {
        ReportingFixture::SetUp();
        // Profile 5: a periodic interval of 300 s.
        LoadConfig({{5, {{0x06, 300}}}});
    }
};

// Hands a message of exactly these bytes to the protocol end.
void Receive(const std::vector<uint8_t>& m, uint32_t source = 0x1234) {
    // A heap copy of the exact length: a read past it is caught.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[m.empty() ? 1 : m.size()]);
    std::copy(m.begin(), m.end(), exact.get());
    LOC_HandleRequest(exact.get(), static_cast<uint32_t>(m.size()), source);
    loctest::Pump();
}

TEST_F(LocRequests, ImmediateReportAndFixedAnswers) {
    Run([] {
        Receive({0x45, 0x80});
        EXPECT_TRUE(SentLog().empty()) << "no sender";
        LOC_RegisterSender(0, &loctest::RecordingSender);
        EXPECT_FALSE(LOC_IsReportingEnabled());
        loctest::FeedFix();
        Receive({0x45, 0x00});  // report type 2
        EXPECT_TRUE(SentLog().empty());
        Receive({0x45, 0x80}, 0x00ABCDEF);
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x30, 0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00}));
        EXPECT_EQ(SentLog()[0].destination, 0x00ABCDEFu);
        EXPECT_EQ(SentLog()[0].answerFlag, 1);

        // Answers of their own; responses and unknown extensions: nothing.
        SentLog().clear();
        const struct {
            std::vector<uint8_t> request, answer;
        } cases[] = {
            {{0x58}, {0x5A, 0x35, 0x80}},
            {{0x5C}, {0x5E, 0x34}},
            {{0x60}, {0x62, 0x34, 0x01, 0x80}},
            {{0x64}, {0x66, 0x00, 0xFF, 0x80}},  // not enabled, no interval: 127
            {{0x70}, {0x72, 0x18}},
            {{0x5A}, {}},  // a response
            {{0x6C}, {}},  // extension 11
            {{0x80}, {}},  // PDU type 2
        };
        for (const auto& c : cases) {
            SentLog().clear();
            Receive(c.request);
            if (c.answer.empty()) {
                EXPECT_TRUE(SentLog().empty()) << int(c.request[0]);
            } else {
                ASSERT_EQ(SentLog().size(), 1u) << int(c.request[0]);
                EXPECT_EQ(SentLog()[0].bytes, c.answer) << int(c.request[0]);
            }
        }
    });
}

TEST_F(LocRequests, BasicParametersAndEnable) {
    Run([] {
        LOC_RegisterSender(5, &loctest::RecordingSender);
        loctest::Pump();
        EXPECT_TRUE(LOC_IsReportingEnabled());
        EXPECT_EQ(loctest::Engine().profile.periodicInterval, 300u);
        EXPECT_TRUE(loctest::Engine().sessionCurrent);

        // Interval code 5 (60 s), report type 3, no acknowledge: result 24, silent.
        Receive({0x54, 0x05 << 1 | 1, 0x80});
        EXPECT_TRUE(SentLog().empty());
        EXPECT_EQ(loctest::Engine().profile.periodicInterval, 60u);
        EXPECT_TRUE(loctest::Engine().sessionCurrent);
        // The same with the acknowledge bit: 4 bytes.
        Receive({0x55, 0x05 << 1 | 1, 0x80});
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x56, 24 << 1 | 1, 0x05 << 1 | 1, 0x80}));
        // Report type 1: result 25, answered even without acknowledge.
        SentLog().clear();
        Receive({0x54, 0x05 << 1 | 0, 0x80});
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes[1], 25 << 1 | 1);
        EXPECT_EQ(loctest::Engine().profile.reportType, 3u) << "the engine keeps its own copy";
        // Basic parameters report: enabled, interval code 5.
        SentLog().clear();
        Receive({0x64});
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x66, 0x01, 0x05 << 1 | 1, 0x80}));

        // Disable without acknowledge: silent; enable with it: 0x6B 0x00.
        SentLog().clear();
        Receive({0x68, 0x00});
        EXPECT_TRUE(SentLog().empty());
        EXPECT_FALSE(LOC_IsReportingEnabled());
        EXPECT_FALSE(loctest::Engine().sessionCurrent);
        // Not enabled: basic parameters are refused (result 4).
        Receive({0x55, 0x05 << 1 | 1, 0x80});
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes[1], 4 << 1);
        SentLog().clear();
        Receive({0x69, 0x80});
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x6B, 0x00}));
        EXPECT_TRUE(LOC_IsReportingEnabled());
        EXPECT_TRUE(loctest::Engine().sessionCurrent);
    });
}

TEST_F(LocRequests, MessagesShorterThanTheirFieldsAreIgnored) {
    Run([] {
        LOC_RegisterSender(5, &loctest::RecordingSender);
        std::vector<uint8_t> got;
        static std::vector<uint8_t>* seen = &got;
        LOC_SetReportReceiver([](const uint8_t* r, uint32_t n, uint32_t) { seen->assign(r, r + n); });
        const std::vector<std::vector<uint8_t>> full = {
            {0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // a report of another unit
            {0x45, 0x80},                       // immediate report
            {0x55, 0x0B, 0x80},                 // basic parameters
            {0x69, 0x80},                       // enable
            {0x58},                             // add trigger
        };
        for (const auto& m : full) {
            SentLog().clear();
            got.clear();
            Receive(std::vector<uint8_t>(m.begin(), m.end() - 1));
            EXPECT_TRUE(SentLog().empty()) << int(m[0]);
            EXPECT_TRUE(got.empty()) << int(m[0]);
            Receive(m);
            EXPECT_EQ(SentLog().size() + (got.empty() ? 0 : 1), 1u) << int(m[0]) << ": the full message is taken";
            if (m == full[0]) {
                EXPECT_EQ(got, full[0]);
            }
        }
        LOC_SetReportReceiver(nullptr);
    });
}

TEST_F(LocRequests, RequestsToOtherUnits) {
    Run([] {
        LOC_RequestImmediateReport(7);
        LOC_RequestBasicParameters(7, 0, 60);
        LOC_RequestReportingEnable(7, 1, 1);
        EXPECT_EQ(loctest::Posted(),
                  (std::vector<std::string>{"LOC_PostEvent:2", "LOC_PostEvent:2", "LOC_PostEvent:2"}));
        LOC_RegisterSender(0, &loctest::RecordingSender);
        LOC_RequestImmediateReport(7);
        LOC_RequestBasicParameters(8, 0, 60);
        LOC_RequestReportingEnable(9, 1, 1);
        LOC_RequestReportingEnable(9, 0, 0);
        ASSERT_EQ(SentLog().size(), 4u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x45, 0x80}));
        EXPECT_EQ(SentLog()[1].bytes, (std::vector<uint8_t>{0x55, 0x05 << 1 | 1, 0x80}));
        EXPECT_EQ(SentLog()[1].destination, 8u);
        EXPECT_EQ(SentLog()[2].bytes, (std::vector<uint8_t>{0x68, 0x80}));
        EXPECT_EQ(SentLog()[2].requestFlag, 1);
        EXPECT_EQ(SentLog()[3].bytes, (std::vector<uint8_t>{0x69, 0x00}));
        EXPECT_EQ(SentLog()[3].answerFlag, 0);
    });
}

}  // namespace

}  // namespace loc_lip_test
