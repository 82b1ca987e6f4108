// The DSP message set: payload rules, tap slots, the DSP's error report and
// the request families.
#include <gtest/gtest.h>

#include "dsp_support.h"

namespace dsp_messages_test {

using namespace dsptest;

namespace {

// Big-endian words followed by `extra` words of 1.
std::vector<uint8_t> WithWords(std::initializer_list<uint16_t> head, unsigned extra) {
    std::vector<uint8_t> b = Be(head);
    for (unsigned i = 0; i < extra; ++i) {
        b.push_back(0);
        b.push_back(1);
    }
    return b;
}

TEST(DspRules, Validators) {
    struct Case {
        uint32_t id;
        std::vector<uint8_t> payload;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {60, {1, 2, 3}, false},                          // rule A: odd length
        {60, {}, true},                                  // rule A: empty
        {60, std::vector<uint8_t>(120, 0), true},        // rule A: 120 bytes
        {74, Be({5, 0, 0, 0}), false},                   // rule B: odd count
        {74, Be({4, 1, 2}), true},                       // rule B: 4 bytes of words
        {74, Be({6, 1, 2}), false},                      // rule B: count past the payload
        {75, {0, 5, 'a', 'b', 'c', 'd', 'e'}, true},     // rule C: odd count, 7 bytes
        {75, {0, 6, 'a', 'b', 'c', 'd', 'e'}, false},    // rule C: count past the payload
        {78, Be({9, 21}), false},                        // rule D: count above 20
        {78, WithWords({9, 21}, 21), false},             // rule D: count 21 with its words
        {78, WithWords({9, 20}, 20), true},              // rule D: count 20 with its words
        {78, Be({9, 2, 1, 2}), true},                    // rule D
        {78, Be({9, 2, 1}), false},                      // rule D: words missing
        {82, Be({0}), true},                             // rule B: empty count
    };
    for (const Case& c : cases) {
        uint8_t work[DSP_WORK_BYTES] = {};
        EXPECT_EQ(DSP_ValidatorTable[c.id](work, c.payload.data(), static_cast<uint32_t>(c.payload.size())), c.accepted)
            << "id " << c.id << ", " << c.payload.size() << " bytes";
    }
}

TEST(DspRules, RoutesOfIncomingIds) {
    // Accepted without action, and routed ids.
    for (uint32_t id : {0u, 22u, 50u, 78u, 79u, 92u}) EXPECT_EQ(DSP_HandlerTable[id], nullptr) << id;
    for (uint32_t id : {1u, 5u, 13u, 55u, 74u, 76u, 82u, 86u, 93u}) EXPECT_NE(DSP_HandlerTable[id], nullptr) << id;
}

TEST(DspTaps, SlotBSendsItsFirstGainAndClearingStopsIt) {
    const Result r = OnDsp([] {
        EXPECT_EQ(DSP_SelectAudioTap(2, 7), 1u);
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].id, 27);
        EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{2, 7, 4863}));
        DSP_ClearTapSlotB();
        DSP_SetTapSlotC(14, 1);
        ASSERT_EQ(Dsp().requests().size(), 3u);
        EXPECT_EQ(Dsp().requests()[1].id, 30);
        EXPECT_EQ(Dsp().requests()[2].id, 26);  // slot C only: B is cleared
        EXPECT_EQ(Words(Dsp().requests()[2]), (std::vector<uint16_t>{14, 1, 6450}));
    });
    EXPECT_FALSE(r.fatal);
}

// Every tap point's gains: slot C sends the second, slot B the first.
TEST(DspTaps, GainsOfEveryPoint) {
    auto gains = [](uint32_t p) -> std::pair<uint16_t, uint16_t> {
        if (p >= 2 && p <= 5) return {4863, 2814};
        if ((p >= 6 && p <= 8) || (p >= 10 && p <= 13)) return {5961, 2289};
        if (p == 14 || p == 15) return {2191, 6450};
        if (p >= 19 && p <= 22) return {6864, 2000};
        if (p >= 23 && p <= 25) return {30228, 500};
        if (p >= 26 && p <= 29) return {3819, 4096};
        return {4096, 4096};
    };
    const Result r = OnDsp([&gains] {
        for (uint32_t p = 0; p <= 35; ++p) {
            Dsp().ClearLog();
            DSP_SetTapSlotC(p, 1);
            DSP_ClearTapSlotC();
            DSP_SelectAudioTap(p, 2);
            DSP_ClearTapSlotB();
            ASSERT_EQ(Dsp().requests().size(), 4u) << p;
            EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{uint16_t(p), 1, gains(p).second})) << p;
            EXPECT_EQ(Words(Dsp().requests()[2]), (std::vector<uint16_t>{uint16_t(p), 2, gains(p).first})) << p;
        }
        // The call-processing front-ends: point 0 does nothing.
        Dsp().ClearLog();
        EXPECT_EQ(DSP_SetTapSlotCMode(0, 6), 0u);
        EXPECT_EQ(DSP_SetTapSlotBMode(0, 2), 0u);
        EXPECT_TRUE(Dsp().requests().empty());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspTaps, PointAbove35IsReportedAndSendsNothingForItsSlot) {
    const Result r = OnDsp([] {
        DSP_SetTapSlotC(3, 1);
        Dsp().ClearLog();
        EXPECT_EQ(DSP_SelectAudioTap(40, 1), 1u);
        EXPECT_TRUE(Reported(185));
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].id, 26);
        Dsp().ClearLog();
        EXPECT_EQ(DSP_SetTapSlotA(36, 1, 5, 6), 1u);
        EXPECT_TRUE(Reported(200));
        EXPECT_EQ(DSP_SetTapSlotBMode(0, 3), 0u);
        EXPECT_EQ(DSP_SetTapSlotBMode(9, 6), 1u);  // C (9, 0), B (9, 3); A (36) sends nothing
        const auto& log = Dsp().requests();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(Words(log[log.size() - 1]), (std::vector<uint16_t>{9, 3, 4096}));
        EXPECT_EQ(Words(log[log.size() - 2]), (std::vector<uint16_t>{9, 0, 4096}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspErrorReport, SeverityOneIsReportedSeverityTwoStops) {
    const Result ok = OnDsp([] {
        Dsp().SendMessage(55, Be({1, 0, 0x0001, 0x0002, 0x0003, 0x0004}));
        Settle();
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        const SYSERR_EarlyReport* last = SYSERR_RecentAt(SYSERR_RecentCount() - 1);
        EXPECT_EQ(last->code, 880u);
        EXPECT_EQ(last->aux1, 0x00030004u);
        EXPECT_EQ(last->aux2, 0x00010002u);
    });
    EXPECT_FALSE(ok.fatal);
    const Result stop = OnDsp([] {
        Dsp().SendMessage(55, Be({2, 0, 0, 0x11, 0, 0x22}));
        Settle();
        RunCalls(OS_TASK_IO_HI);
        ADD_FAILURE() << "went on";
    });
    ASSERT_TRUE(stop.fatal);
    EXPECT_EQ(stop.code, 0x22u);
    EXPECT_EQ(stop.info, 0x11u);
}

// A short payload is accepted by its rule; the bytes the handler passes on
// beyond it are zeros, never those of an earlier message.
TEST(DspErrorReport, ShortPayloadPassesZerosBeyond) {
    const Result r = OnDsp([] {
        Dsp().SendMessage(93, std::vector<uint8_t>(68, 0xFF));
        Dsp().SendMessage(55, Be({1}));
        Settle();
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        const SYSERR_EarlyReport* last = SYSERR_RecentAt(SYSERR_RecentCount() - 1);
        EXPECT_EQ(last->code, 880u);
        EXPECT_EQ(last->aux1, 0u);
        EXPECT_EQ(last->aux2, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspRequests, FamiliesAndLayouts) {
    const Result r = OnDsp([] {
        DSP_SendMsg122Mode2();
        DSP_SendMsg32On();
        DSP_SendMsg82(true);
        DSP_SendMsg118(true);
        uint16_t peaks[4] = {};
        Dsp().SetReply(98, {.raw = Be({1, 10, 20, 30, 40})});
        DSP_SendMsg98(peaks);
        EXPECT_EQ(peaks[3], 40);
        const uint16_t regs[3] = {0x0101, 0x0202, 0x0303};
        DSP_SendMsg25(regs, 3);
        const auto& log = Dsp().requests();
        ASSERT_EQ(log.size(), 6u);
        EXPECT_EQ(log[0].id, 122);
        EXPECT_EQ(Words(log[0]), (std::vector<uint16_t>{2}));
        EXPECT_EQ(Words(log[1]), (std::vector<uint16_t>{1}));
        EXPECT_EQ(Words(log[2]), (std::vector<uint16_t>{2}));
        EXPECT_EQ(Words(log[3]), (std::vector<uint16_t>{1}));
        EXPECT_EQ(log[4].items.size(), 4u);
        EXPECT_EQ(Words(log[5]), (std::vector<uint16_t>{3, 0x0101, 0x0202, 0x0303}));
        RunCalls(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_EQ(BT_HeadsetAudioFlag(), 1);
        Dsp().ClearLog();
        DSP_PostMsg89Setting(1, -2, 3);
        DSP_PostMsg89Setting(0, 5, 6);
        RunCalls(OS_TASK_IO_HI);
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(Words(log[0]), (std::vector<uint16_t>{1}));
        EXPECT_EQ(Words(log[1]), (std::vector<uint16_t>{0xFFFE, 3}));
        EXPECT_EQ(Words(log[2]), (std::vector<uint16_t>{0}));
        EXPECT_EQ(Words(log[3]), (std::vector<uint16_t>{0, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dsp_messages_test
