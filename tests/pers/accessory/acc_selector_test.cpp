// The accessory selector (position lines, debounce, hold, actions) and the
// data-link input (settle delay, modes, the data-terminal override).
#include "pers/accessory/acc_selector.h"

#include <gtest/gtest.h>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_requests.h"
#include "pers/pers_auxinputs.h"
#include "tests/pers/accessory/acc_support.h"

namespace acc_selector_test {

namespace {

using acctest::AccFixture;
using acctest::Bytes;
using acctest::kWired;
using acctest::Ms;
using acctest::Numbers;
using acctest::Sent;
using acctest::SetLine;

// Pins 18..22 (lines 0..4) are the position lines; position 1 selects
// channel 7, 2 reports value 9, 3 has an unknown kind, 5 selects channel 11;
// positions report themselves (0x1C0B).
constexpr const char* kSelector = R"(
0x013900[0] = 18
0x013900[1] = 19
0x013900[2] = 20
0x013900[3] = 21
0x013900[4] = 22
0x014600[1] = 1
0x014601[1] = 7
0x014600[2] = 2
0x014601[2] = 9
0x014600[3] = 5
0x014600[5] = 1
0x014601[5] = 11
0x013A00 = 1
)";

void Position(uint32_t p) {
    for (uint32_t i = 0; i < PERS_SEL_LINES; ++i) SetLine(i, ((p >> i) & 1) != 0);
}

// The channels of the 0x2800 requests among the messages.
std::vector<uint32_t> Channels(const std::vector<Bytes>& all) {
    std::vector<uint32_t> out;
    for (const Bytes& m : perstest::Numbered(all, RDS_MSG_CHANNEL_REQUEST)) {
        EXPECT_EQ(m[8], 6);
        EXPECT_EQ(m[9], 1);
        out.push_back(be::Get32(m.data() + 12));
    }
    return out;
}

// The states (1 on, 2 off) of the 0x1C0B reports among the messages.
std::vector<uint32_t> Reports(const std::vector<Bytes>& all) {
    std::vector<uint32_t> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_SELECTOR_REPORT)) {
        EXPECT_EQ(m.size(), 24u);
        EXPECT_EQ(m[8], 6);
        EXPECT_EQ(m[9], 1);
        EXPECT_EQ(be::Get32(m.data() + 12), 7u);
        out.push_back(be::Get32(m.data() + 20));
    }
    return out;
}

class Selector : public AccFixture {};

TEST_F(Selector, LinesGiveThePositionBitByBit) {
    Run(kSelector, kWired, [] {
        PERS_AccSelectorInit();
        const struct {
            uint32_t lines;  // bit i: line i active
            uint32_t position;
        } cases[] = {{0, 0}, {0b101, 5}, {0b10000, 16}, {0b11111, 31}};
        for (const auto& c : cases) {
            Position(c.lines);
            EXPECT_EQ(PERS_AccSelectorPosition(), c.position) << c.lines;
        }
        EXPECT_FALSE(perstest::Reported(PERS_ERR_SEL_LINE));
    });
}

// On the board's own lines no position line can be an input: an unassigned
// line would read 1, so each counts as none (reported) and the position
// stays 0.
TEST_F(Selector, LinesThatCannotBeInputsCountAsNone) {
    // Lines 1..3 of the board have no input pin.
    Run("0x013900[0] = 19\n0x013900[1] = 20\n0x013900[2] = 21\n0x014600[7] = 1\n0x014601[7] = 3\n", nullptr, [] {
        PERS_AccSelectorInit();
        EXPECT_EQ(PERS_AccSelectorPosition(), 0u);
        EXPECT_TRUE(perstest::Reported(PERS_ERR_SEL_LINE));
        EXPECT_FALSE(PERS_AccChannelSelectApply());
        EXPECT_TRUE(Sent().empty());
    });
}

// A change back to the old position within 200 ms restarts the delay; the
// position then standing is applied once.
TEST_F(Selector, DebounceAppliesThePositionStandingOnce) {
    Run(kSelector, kWired, [] {
        PERS_AccSelectorInit();
        Sent();
        Position(1);
        PERS_AccSelectorChanged(25);
        Ms(100);
        Position(0);
        PERS_AccSelectorChanged(25);
        Ms(150);
        EXPECT_TRUE(Sent().empty()) << "the delay restarted with the change back";
        Ms(100);
        const auto all = Sent();
        EXPECT_EQ(Reports(all), std::vector<uint32_t>{2});  // position 0: no action, reported off
        EXPECT_TRUE(Channels(all).empty());
        Ms(1000);
        EXPECT_TRUE(Sent().empty());

        Position(1);
        PERS_AccSelectorChanged(26);
        Ms(250);
        const auto selected = Sent();
        EXPECT_EQ(Numbers(selected), (std::vector<uint16_t>{PERS_MSG_SELECTOR_REPORT, RDS_MSG_CHANNEL_REQUEST}));
        EXPECT_EQ(Reports(selected), std::vector<uint32_t>{1});
        EXPECT_EQ(Channels(selected), std::vector<uint32_t>{7});
        // The same position again changes nothing.
        PERS_AccSelectorChanged(27);
        Ms(250);
        EXPECT_TRUE(Sent().empty());
    });
}

TEST_F(Selector, HeldSelectionIsMadeOnceAtRelease) {
    Run(kSelector, kWired, [] {
        PERS_AccSelectorInit();
        PERS_AccSetSelectorHold(1);
        Position(5);
        PERS_AccSelectorApplyNow();
        EXPECT_TRUE(Channels(Sent()).empty());
        EXPECT_TRUE(PERS_AccSelectorPendingForTest());
        PERS_AccSetSelectorHold(0);
        EXPECT_EQ(Channels(Sent()), std::vector<uint32_t>{11});
        PERS_AccSetSelectorHold(1);
        PERS_AccSetSelectorHold(0);
        EXPECT_TRUE(Sent().empty());
    });
}

TEST_F(Selector, ActionsByKind) {
    Run(kSelector, kWired, [] {
        PERS_AccSelectorInit();
        Sent();
        // Kind 2: reported off, then 0x2810 {current channel, value}
        // without address block.
        Position(2);
        PERS_AccSelectorApplyNow();
        const auto report = Sent();
        ASSERT_EQ(Numbers(report), (std::vector<uint16_t>{PERS_MSG_SELECTOR_REPORT, PERS_MSG_SELECTOR_POSITION}));
        EXPECT_EQ(Reports(report), std::vector<uint32_t>{2});
        const Bytes& m = report[1];
        EXPECT_EQ(m.size(), 12u);
        EXPECT_EQ(be::Get16(m.data() + 8), CP_GetCurrentChannel());
        EXPECT_EQ(m[10], 9);
        // An unknown kind is reported and does nothing else.
        Position(3);
        PERS_AccSelectorApplyNow();
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(perstest::Reported(PERS_ERR_SEL_KIND));
        // Not a selector function.
        SYSERR_ResetForTest();
        Position(1);
        PERS_AccSelectorChanged(24);
        EXPECT_TRUE(perstest::Reported(PERS_ERR_SEL_FUNCTION));
        EXPECT_EQ(PERS_AccSelectorCurrentForTest(), 3u);
    });
}

// Without the report flag the selection is the channel request alone.
TEST_F(Selector, NoReportsWithoutTheFlag) {
    std::string overlay = kSelector;
    overlay.replace(overlay.find("0x013A00 = 1"), 12, "0x013A00 = 0");
    Run(overlay, kWired, [] {
        PERS_AccSelectorInit();
        Position(1);
        PERS_AccSelectorApplyNow();
        Position(0);
        PERS_AccSelectorApplyNow();
        EXPECT_EQ(Numbers(Sent()), std::vector<uint16_t>{RDS_MSG_CHANNEL_REQUEST});
    });
}

// The start-up selection takes the position the selector stands in (no
// change has been reported before it).
TEST_F(Selector, StartUpSelectionFollowsTheLines) {
    const struct {
        uint32_t position;
        bool selected;
        std::vector<uint32_t> channels;
    } cases[] = {{0, false, {}}, {2, false, {}}, {1, true, {7}}, {5, true, {11}}};
    for (const auto& c : cases) {
        Run(kSelector, kWired, [&] {
            PERS_AccSelectorInit();
            Position(c.position);
            EXPECT_EQ(PERS_AccChannelSelectApply(), c.selected) << c.position;
            EXPECT_EQ(Channels(Sent()), c.channels) << c.position;
        });
    }
}

// ---- data-link input

// The 0x1C88 modes among the messages.
std::vector<uint32_t> Modes(const std::vector<Bytes>& all) {
    std::vector<uint32_t> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_LINK_MODE)) {
        EXPECT_EQ(m.size(), 16u);
        EXPECT_EQ(m[8], 6);
        EXPECT_EQ(m[9], 1);
        out.push_back(be::Get32(m.data() + 12));
    }
    return out;
}

class DataLink : public AccFixture {};

TEST_F(DataLink, ModeSettlesAfter500Ms) {
    const struct {
        uint16_t p1, p2;
        uint32_t mode;
        bool reported;
    } cases[] = {{1, 0, 4, false}, {0, 1, 0, false}, {0, 0, 3, false}, {2, 0, 2, false}, {7, 0, 0, true}};
    for (const auto& c : cases) {
        Run("", kWired, [&] {
            PERS_AccLinkInit();
            EXPECT_FALSE(PERS_AccLinkPresent());
            EXPECT_EQ(PERS_AccLinkState(), PERS_LINK_MODE_ABSENT);
            PERS_AccLinkInput(4, 1, c.p1, c.p2);
            Ms(400);
            EXPECT_TRUE(Modes(Sent()).empty());
            EXPECT_FALSE(PERS_AccLinkPresent());
            Ms(200);
            EXPECT_EQ(Modes(Sent()), std::vector<uint32_t>{c.mode}) << c.p1 << "/" << c.p2;
            EXPECT_TRUE(PERS_AccLinkPresent());
            EXPECT_EQ(PERS_AccLinkState(), c.mode);
            EXPECT_EQ(perstest::Reported(PERS_ERR_LINK_PARAMETER), c.reported);
        });
    }
}

TEST_F(DataLink, InactiveWithinTheDelayReportsNothing) {
    Run("", kWired, [] {
        PERS_AccLinkInit();
        PERS_AccLinkInput(4, 1, 1, 0);
        Ms(300);
        PERS_AccLinkInput(4, 0, 1, 0);
        Ms(1000);
        EXPECT_TRUE(Modes(Sent()).empty());
        EXPECT_FALSE(PERS_AccLinkPresent());
    });
}

// Input function 4 on pin 18 (line 0): its line at start gives presence and
// the mode by parameter 1, and the board monitor's first auxiliary input.
TEST_F(DataLink, ConfiguredLineAtStart) {
    const struct {
        bool line;
        uint16_t p1;
        bool present;
        uint32_t mode;
    } cases[] = {{false, 1, false, 2}, {true, 1, true, 4}, {true, 0, true, 0}, {true, 3, true, 2}};
    for (const auto& c : cases) {
        Run("", kWired, [&] {
            IO_AssignInputLine(0, 1, 0, 0);
            PERS_AccSetInputForTest(18, 1, 4, c.p1, 0, 0);
            SetLine(0, c.line);
            PERS_AccLinkInit();
            EXPECT_EQ(PERS_AccLinkPresent(), c.present);
            EXPECT_EQ(PERS_AccLinkState(), c.mode);
            EXPECT_TRUE(PERS_AuxInput1Configured());
            EXPECT_EQ(PERS_AuxInput1Active(), c.line);
            EXPECT_TRUE(Sent().empty());
        });
    }
}

// Through the accessory start: input function 4 from the pin table
// (parameters 0: mode 0 when its line is active at start).
TEST_F(DataLink, FromThePinTable) {
    const struct {
        bool line;
        bool present;
        uint32_t mode;
    } cases[] = {{false, false, 2}, {true, true, 0}};
    for (const auto& c : cases) {
        Run("0x013700 = 18\n0x013702 = 1\n0x013703 = 1\n0x013705 = 4\n", kWired, [&] {
            SetLine(0, c.line);
            PERS_AccInit();
            EXPECT_TRUE(PERS_AccLinkConfigured());
            EXPECT_EQ(PERS_AccLinkLineActive(), c.line);
            EXPECT_EQ(PERS_AccLinkPresent(), c.present);
            EXPECT_EQ(PERS_AccLinkState(), c.mode);
        });
    }
}

TEST_F(DataLink, UnconfiguredLinkIsNoAuxiliaryInput) {
    Run("", kWired, [] {
        PERS_AccLinkInit();
        EXPECT_FALSE(PERS_AccLinkConfigured());
        EXPECT_FALSE(PERS_AuxInput1Configured());
        EXPECT_FALSE(PERS_AuxInput1Active());
    });
}

// The hook switches are the digital inputs A (function 2, on pin 18 here)
// and B (function 1, pin 19) and the board monitor's auxiliary inputs 2 and
// 3: configured when a pin carries the function, active when its line also
// reads 1.
TEST_F(DataLink, HookSwitchesAreInputsAAndB) {
    const struct {
        bool a;       // function 2 configured
        bool a_line;  // its line
        bool b;       // function 1 configured
        bool b_line;
    } cases[] = {{false, true, false, true},
                 {true, true, false, false},
                 {true, false, true, true},
                 {false, false, true, false}};
    for (const auto& c : cases) {
        Run("", kWired, [&] {
            IO_AssignInputLine(0, 1, 0, 0);
            IO_AssignInputLine(1, 1, 0, 0);
            if (c.a) PERS_AccSetInputForTest(18, 1, 2, 0, 0, 0);
            if (c.b) PERS_AccSetInputForTest(19, 1, 1, 0, 0, 0);
            SetLine(0, c.a_line);
            SetLine(1, c.b_line);
            EXPECT_EQ(PERS_IsInputAConfigured(), c.a);
            EXPECT_EQ(PERS_IsInputAActive(), c.a && c.a_line);
            EXPECT_EQ(PERS_IsInputBConfigured(), c.b);
            EXPECT_EQ(PERS_IsInputBActive(), c.b && c.b_line);
            EXPECT_EQ(PERS_AuxInput2Configured(), c.a);
            EXPECT_EQ(PERS_AuxInput2Active(), c.a && c.a_line);
            EXPECT_EQ(PERS_AuxInput3Configured(), c.b);
            EXPECT_EQ(PERS_AuxInput3Active(), c.b && c.b_line);
            EXPECT_FALSE(PERS_AuxInput1Configured());
        });
    }
}

// Forced: present whatever the line says. Released: absent, and it stays
// absent (the override stays active) until the next start.
TEST_F(DataLink, ForceAndRelease) {
    Run("", kWired, [] {
        IO_AssignInputLine(0, 1, 0, 0);
        PERS_AccSetInputForTest(18, 1, 4, 1, 0, 0);
        SetLine(0, false);
        PERS_AccLinkInit();
        PERS_AccLinkForce();
        EXPECT_TRUE(PERS_AccLinkPresent());
        PERS_AccLinkRelease();
        EXPECT_FALSE(PERS_AccLinkPresent());
        EXPECT_EQ(PERS_AccLinkState(), PERS_LINK_MODE_ABSENT);
        SetLine(0, true);
        PERS_AccLinkInput(4, 1, 1, 0);
        Ms(600);
        EXPECT_EQ(Modes(Sent()), std::vector<uint32_t>{4});
        EXPECT_FALSE(PERS_AccLinkPresent());

        PERS_AccSelectorResetForTest();  // a restart
        PERS_AccLinkInit();
        EXPECT_TRUE(PERS_AccLinkPresent());
    });
}

// A release while the device's line is still active keeps the link.
TEST_F(DataLink, ReleaseWithTheLineActiveKeepsTheMode) {
    Run("", kWired, [] {
        IO_AssignInputLine(0, 1, 0, 0);
        PERS_AccSetInputForTest(18, 1, 4, 1, 0, 0);
        SetLine(0, true);
        PERS_AccLinkInit();
        PERS_AccLinkForce();
        PERS_AccLinkRelease();
        EXPECT_EQ(PERS_AccLinkState(), 4u);
        EXPECT_FALSE(PERS_AccLinkPresent());  // the override still answers
    });
}

}  // namespace

}  // namespace acc_selector_test
