// Position display and position requests: the display switch and its
// first-report flag, the refresh, the display message's fields, one-shot
// requests and their busy refusal, the display request 0x1C73, the two
// relays, and a radio without location service.
#include "pers/pers_position_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/pers/pers_position_support.h"

namespace pers_position_display_test {

namespace {

using namespace postest;

class PositionDisplay : public PositionFixture {};

Bytes Message(uint16_t number, uint16_t length, std::initializer_list<std::pair<uint32_t, uint32_t>> words = {}) {
    Bytes m(length);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{length, number, OS_MSG_KIND_QUEUED};
    for (const auto& [offset, value] : words) be::Put32(&m[offset], value);
    return m;
}
OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

// The byte 12 (first report after switching on) of every 0x1C75 seen.
std::vector<int> FirstFlags(const std::vector<Bytes>& seen) {
    std::vector<int> out;
    for (const Bytes& m : Numbered(seen, PERS_MSG_DISPLAY_POSITION)) out.push_back(m[12]);
    return out;
}

TEST_F(PositionDisplay, FirstReportFlagFollowsTheSwitch) {
    Run([] {
        PERS_PositionDisplaySet(1);
        EXPECT_EQ(FirstFlags(Pump()), std::vector<int>{1});
        PERS_PositionDisplaySet(1);  // on again: the flag is kept
        EXPECT_EQ(FirstFlags(Pump()), std::vector<int>{0});
        PERS_PositionDisplaySet(0);
        const std::vector<Bytes> off = Pump();
        EXPECT_TRUE(FirstFlags(off).empty());
        ASSERT_EQ(Numbered(off, PERS_MSG_POSITION_REQUEST).size(), 1u);
        EXPECT_EQ(Numbered(off, PERS_MSG_POSITION_REQUEST)[0][8], 0) << "the location side is told: off";
        EXPECT_FALSE(PERS_IsFirstReportSentForTest());
        PERS_PositionDisplaySet(1);
        EXPECT_EQ(FirstFlags(Pump()), std::vector<int>{1});

        // A display result while off only clears the flag.
        PERS_PositionDisplaySet(0);
        Pump();
        LOC_PositionRecord r{};
        r.first = PERS_POSITION_DISPLAY;
        PERS_HandlePositionResult(&r);
        EXPECT_TRUE(FirstFlags(Pump()).empty());
        EXPECT_FALSE(PERS_IsFirstReportSentForTest());
    });
}

// Every second the display asks again; switched off, it stops.
TEST_F(PositionDisplay, RefreshEverySecondUntilOff) {
    Run([] {
        PERS_PositionDisplaySet(1);
        Pump();
        const std::vector<Bytes> seen = Wait(3050);
        EXPECT_EQ(FirstFlags(seen), (std::vector<int>{0, 0, 0}));
        for (const Bytes& m : Numbered(seen, PERS_MSG_POSITION_REQUEST)) {
            EXPECT_EQ(m[8], 1);
            EXPECT_EQ(be::Get32(&m[12]), 0u);
        }
        PERS_PositionDisplaySet(0);
        EXPECT_TRUE(FirstFlags(Wait(2500)).empty());
    });
}

TEST_F(PositionDisplay, DisplayMessageFields) {
    Run([] {
        GPS_Position p = SamplePosition();
        p.silent = 0x11;  // a recognisable record byte 12
        GPS_SetPositionForTest(&p);
        PERS_PositionDisplaySet(1);
        const std::vector<Bytes> d = Numbered(Pump(), PERS_MSG_DISPLAY_POSITION);
        ASSERT_EQ(d.size(), 1u);
        const Bytes& m = d[0];
        ASSERT_EQ(m.size(), 92u);
        EXPECT_EQ((Bytes{m[8], m[9], m[10], m[11]}), (Bytes{8, 2, 8, 2}));
        EXPECT_EQ(m[13], 0x11) << "record byte 12";
        // The summary: 64 bytes of the record from byte 272 (the snapshot's fix state on).
        EXPECT_EQ(0, std::memcmp(&m[16], reinterpret_cast<const uint8_t*>(&p) + 264, 64));
        EXPECT_EQ(be::Get32(&m[80]), 1u) << "record word 8 is 5";
        EXPECT_EQ(m[84], 0x22);
        EXPECT_EQ(m[85], 0x33);
        EXPECT_EQ(be::Get32(&m[88]), 0xA1B2C3D4u) << "record word at 344";
    });
}

// One-shot requests (0x2820 through the dispatcher): kinds 1 and 4 only;
// one at a time; the result is the formatted position.
TEST_F(PositionDisplay, OneShotRequests) {
    Run([] {
        const GPS_Position p = SamplePosition();
        GPS_SetPositionForTest(&p);
        auto request = [](uint8_t byte, uint32_t kind) {
            Bytes m = Message(0x2820, 16, {{12, kind}});
            m[8] = byte;
            PERS_DispatchGroup1C(Mut(m));
        };
        request(7, 2);
        EXPECT_TRUE(Pump().empty()) << "kind 2 is not a one-shot request";

        request(7, 1);
        request(7, 4);  // before the first result: refused
        std::vector<Bytes> seen = Pump();
        EXPECT_EQ(Numbered(seen, PERS_EVT_POSITION_BUSY).size(), 1u);
        std::vector<Bytes> asked = Numbered(seen, PERS_MSG_POSITION_REQUEST);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0][8], 7);
        EXPECT_EQ(be::Get32(&asked[0][12]), 1u);
        std::vector<Bytes> result = Numbered(seen, PERS_MSG_FORMATTED_POSITION);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].size(), 32u);
        EXPECT_EQ(be::Get16(&result[0][8]), 17u);
        EXPECT_FALSE(PERS_IsPositionRequestBusyForTest());

        request(0, 4);  // the result cleared the busy flag
        result = Numbered(Pump(), PERS_MSG_FORMATTED_POSITION);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(be::Get16(&result[0][8]), 21u);
        LOC_PositionRecord rec{};
        rec.first = PERS_POSITION_FULL;
        rec.position = p;
        uint8_t want[21];
        uint32_t n = 0;
        GPSLINK_FormatPosition21(&rec, want, &n, CP_GetCurrentChannel());
        EXPECT_EQ(0, std::memcmp(&result[0][10], want, 21));
    });
}

// 0x1C73 through the common dispatcher: a non-zero word at 12 is reported;
// otherwise the word at 16 switches the display. 0x1431 and 0x1432 relay.
TEST_F(PositionDisplay, RequestsThroughTheDispatcher) {
    Run([] {
        Bytes bad = Message(0x1C73, 20, {{12, 1}, {16, 1}});
        PERS_DispatchGroup1C(Mut(bad));
        EXPECT_TRUE(Reported(PERS_ERR_DISPLAY_REQUEST));
        EXPECT_FALSE(PERS_IsPositionDisplayOnForTest());
        Bytes on = Message(0x1C73, 20, {{12, 0}, {16, 1}});
        PERS_DispatchGroup1C(Mut(on));
        EXPECT_TRUE(PERS_IsPositionDisplayOnForTest());
        Pump();

        struct Flag {
            uint32_t word;
            uint32_t sent;
        };
        for (const Flag f : {Flag{1, 1}, Flag{2, 0}, Flag{0, 0}}) {
            Bytes m = Message(0x1431, 12, {{8, f.word}});
            PERS_DispatchGroup1C(Mut(m));
            std::vector<Bytes> cp;
            drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* x) {
                const auto* b = reinterpret_cast<const uint8_t*>(x);
                cp.emplace_back(b, b + x->length);
            });
            ASSERT_EQ(cp.size(), 1u);
            EXPECT_EQ(Number(cp[0]), PERS_MSG_CP_FLAG_1833);
            EXPECT_EQ(be::Get32(&cp[0][8]), f.sent) << f.word;
        }

        struct Text {
            std::string in;
            std::string out;
        };
        const std::string forty(40, 'x');
        for (const Text& t : {Text{"hello", "hello"}, Text{forty, forty.substr(0, 39)}}) {
            Bytes m = Message(0x1432, 48);
            std::memcpy(&m[8], t.in.data(), t.in.size());
            PERS_DispatchGroup1C(Mut(m));
            std::vector<Bytes> out = Numbered(Pump(), PERS_MSG_RELAYED_TEXT);
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(out[0].size(), 48u);
            EXPECT_STREQ(reinterpret_cast<const char*>(&out[0][8]), t.out.c_str());
        }
    });
}

// Toggle: when on, 0x1C74 (0, 0) goes first, then the display goes off.
TEST_F(PositionDisplay, ToggleAnnouncesTheEndWhenOn) {
    Run([] {
        PERS_PositionDisplayToggle();
        std::vector<Bytes> seen = Pump();
        EXPECT_TRUE(PERS_IsPositionDisplayOnForTest());
        EXPECT_TRUE(Numbered(seen, PERS_MSG_DISPLAY_STATE).empty());
        PERS_PositionDisplayToggle();
        seen = Pump();
        EXPECT_FALSE(PERS_IsPositionDisplayOnForTest());
        const std::vector<Bytes> state = Numbered(seen, PERS_MSG_DISPLAY_STATE);
        ASSERT_EQ(state.size(), 1u);
        EXPECT_EQ(state[0].size(), 20u);
        EXPECT_EQ((Bytes{state[0][8], state[0][9], state[0][10], state[0][11]}), (Bytes{8, 2, 8, 2}));
        EXPECT_EQ(be::Get32(&state[0][12]), 0u);
        EXPECT_EQ(state[0][16], 0);
    });
}

// Without a location service the display only answers 0x1C74 (0, 0).
class NoLocation : public PositionFixture {
protected:
    void Settings(trktest::TrunkedConfig& c) override { c.Set(0x014516, 0, {0}); }
};

TEST_F(NoLocation, DisplayAnswersOffAndStaysOff) {
    Run([] {
        PERS_PositionDisplaySet(1);
        PERS_PositionDisplayToggle();
        const std::vector<Bytes> seen = Wait(1500);
        EXPECT_EQ(Numbered(seen, PERS_MSG_DISPLAY_STATE).size(), 2u);
        EXPECT_TRUE(Numbered(seen, PERS_MSG_POSITION_REQUEST).empty());
        EXPECT_FALSE(PERS_IsPositionDisplayOnForTest());
    });
}

}  // namespace

}  // namespace pers_position_display_test
