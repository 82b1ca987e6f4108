// Key input by engine state: the key report and its codes, the power-off
// key sequence and the power key timer, the key-24 holder table, state 5's
// code-entry keys, state 6's key gate with the two-stage keys, its routing
// of keys to the screens, and the remote key path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_callview.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "tests/mmi/indreq_support.h"
#include "gui/gui_popup.h"
#include "tests/mmi/input_support.h"

namespace uimmi_input_test {

namespace {

using namespace inputtest;

struct Report {
    uint32_t kind, code;
    bool operator==(const Report&) const = default;
};
std::vector<Report> Reports() {
    std::vector<Report> out;
    for (const Bytes& m : SentOf(UIMMI_MSG_KEY_REPORT)) {
        EXPECT_EQ(m.size(), UIMMI_KEY_REPORT_SIZE);
        EXPECT_EQ(m[8], m[10]) << "from the local node to itself";
        out.push_back(Report{be::Get32(&m[UIMMI_KEY_REPORT_KIND_AT]), be::Get32(&m[UIMMI_KEY_REPORT_CODE_AT])});
    }
    return out;
}

// Keys handed to the screens as "key/kind" in order, then forgotten.
std::string Screened() {
    std::string s;
    for (const UIMMI_InputSignal& r : Screens()) {
        if (!s.empty()) s += ' ';
        s += std::to_string(r.key) + "/" + std::to_string(r.action);
    }
    Screens().clear();
    return s;
}

void Clear() {
    perstest::Take(OS_TASK_PERS);
    Screens().clear();
}

TEST(UiKeyInput, KeyReportCodes) {
    const struct {
        uint32_t key, kind;
        bool reported;
        uint32_t sentKind, code;
    } cases[] = {
        {13, 0, true, 0, 30}, {14, 1, true, 1, 31}, {1, 2, true, 2, 11},  {12, 0, true, 0, 22}, {15, 3, true, 3, 3},
        {22, 0, true, 0, 10}, {23, 0, true, 0, 0},  {24, 1, true, 1, 1},  {28, 0, true, 0, 32}, {29, 1, true, 1, 33},
        {25, 4, true, 3, 2},  {25, 3, false, 0, 0}, {25, 0, false, 0, 0}, {26, 0, false, 0, 0}, {27, 1, false, 0, 0},
        {0, 0, false, 0, 0},  {30, 0, false, 0, 0},
    };
    OnInput(0, 6, {}, {}, [&cases] {
        Clear();
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << " kind " << c.kind);
            UIMMI_ReportKeyAction(c.key, c.kind);
            const std::vector<Report> r = Reports();
            if (c.reported) {
                EXPECT_EQ(r, std::vector<Report>{(Report{c.sentKind, c.code})});
            } else {
                EXPECT_TRUE(r.empty());
            }
        }
    });
}

// The power-off key sequence: key 27 arms a 500 ms timer; in state 6 with
// a confirmation key (0x2260F = 1: key 18) its expiry only waits for that
// key, which then powers down; key 26 cancels. Without a confirmation key,
// or in another state, the expiry powers down.
TEST(UiKeyInput, PowerOffKeySequence) {
    struct Step {
        uint32_t key;  // 0: wait 600 ms
    };
    const struct {
        const char* name;
        uint32_t state;
        uint32_t confirmation;  // 0x2260F
        std::vector<uint32_t> keys;
        bool down;
    } cases[] = {
        {"27, 500 ms, 18", 6, 1, {27, 0, 18}, true},
        {"27, 26, 500 ms, 18", 6, 1, {27, 26, 0, 18}, false},
        {"27, 500 ms, 19", 6, 1, {27, 0, 19}, false},
        {"18 before the time", 6, 1, {27, 18}, false},
        {"27, 500 ms (2: key 19), 19", 6, 2, {27, 0, 19}, true},
        {"no confirmation key: 27, 500 ms", 6, 0, {27, 0}, true},
        {"state 4: 27, 500 ms", 4, 1, {27, 0}, true},
        {"state 5: 27, 500 ms", 5, 1, {27, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnInput(0, c.state, {{UIMMI_DB_POWEROFF_KEY, {32, c.confirmation}}}, {}, [&c] {
            UIMMI_ArmPowerOffKey();
            std::vector<uint32_t> states;
            static std::vector<uint32_t>* seen;
            seen = &states;
            UIMMI_SetStateObserverForTest([](uint32_t s) { seen->push_back(s); });
            for (uint32_t key : c.keys) {
                if (key == 0) {
                    Advance(600);
                } else {
                    Press(key, 0);
                }
            }
            Advance(600);
            UIMMI_SetStateObserverForTest(nullptr);
            const bool down = !states.empty() && states.front() == UIMMI_ENGINE_POWERING_DOWN;
            EXPECT_EQ(down, c.down);
            EXPECT_EQ(UIMMI_GetPowerOffKeyState() == UIMMI_POWEROFF_STARTED, c.down);
        });
    }
}

// Key 24 holders: one entry per node, two nodes at most; a third node is
// reported (286) and sends nothing; 0x1C71 (4, 0, held, node) only when the
// table changed; node 12 is reported (257) and handled like any node.
TEST(UiKeyInput, Key24HolderTable) {
    OnInput(0, 3, {}, {}, [] {
        UIMMI_RequestsResetForTest();
        Clear();
        SYSERR_ResetForTest();
        struct Sent {
            uint32_t held, node;
            bool operator==(const Sent&) const = default;
        };
        auto sent = [] {
            std::vector<Sent> out;
            for (const Bytes& m : SentOf(UIMMI_REQ_ACTIVITY)) {
                EXPECT_EQ(be::Get32(&m[12]), 4u);
                out.push_back(Sent{m[16], m[24]});
            }
            return out;
        };
        Press(24, 0, 8);
        EXPECT_EQ(sent(), std::vector<Sent>{(Sent{1, 8})});
        EXPECT_EQ(UIMMI_IsKey24Held(8), 1u);
        Press(24, 0, 9);
        EXPECT_EQ(sent(), std::vector<Sent>{(Sent{1, 9})});
        Press(24, 0, 10);
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(drvtest::Reported(286));
        EXPECT_EQ(UIMMI_IsKey24Held(10), 0u);
        Press(24, 2, 8);
        EXPECT_EQ(sent(), std::vector<Sent>{(Sent{0, 8})});
        EXPECT_EQ(UIMMI_IsKey24Held(8), 0u);
        EXPECT_EQ(UIMMI_UpdateKey24Holder(1, 8), 0u) << "released again: no change";

        UIMMI_InputResetForTest();
        EXPECT_FALSE(drvtest::Reported(257));
        EXPECT_EQ(UIMMI_UpdateKey24Holder(0, 12), 1u);
        EXPECT_TRUE(drvtest::Reported(257));
        EXPECT_EQ(UIMMI_IsKey24Held(12), 1u);

        // With the engine phase 0, 1 or 3 key 24 does nothing.
        UIMMI_InputResetForTest();
        UIMMI_SetPhase(1);
        Press(24, 0, 8);
        EXPECT_TRUE(sent().empty());
    });
}

// State 5 (code entry): keys 1..22 to the screens (indication 111 with the
// engine phase 0, 1 or 3), the select key's release to the screens and its
// other kinds indication 10, a press of key 0, 28 or 29 the invalid-entry
// notice (text 57).
TEST(UiKeyInput, CodeEntryKeys) {
    const struct {
        uint32_t key, kind, phase;
        const char* screens;
        const char* indications;
        uint32_t text;
    } cases[] = {
        {5, 0, 2, "5/0", "", 0},     {22, 2, 2, "22/2", "", 0}, {5, 0, 1, "", "+111", 0}, {23, 1, 2, "23/1", "", 0},
        {23, 0, 2, "", "+10", 0},    {0, 0, 2, "", "+10", 57},  {28, 0, 2, "", "+10", 57}, {29, 1, 2, "", "", 0},
        {26, 0, 2, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " kind " << c.kind << " phase " << c.phase);
        OnInput(0, 5, {}, {}, [&c] {
            UIMMI_SetPhase(c.phase);
            const indreqtest::Recording rec;
            Press(c.key, c.kind);
            EXPECT_EQ(Screened(), c.screens);
            EXPECT_EQ(rec.Indications(), c.indications);
            EXPECT_EQ(rec.LastText(), c.text);
        });
    }
}

// State 6's key gate: at level 0 nothing is blocked and every key passed is
// reported; at level 2 a press is refused (notice 286 with a display, else
// indication 6)
// and other kinds dropped, unreported.
TEST(UiKeyInput, OperationalKeyGate) {
    OnInput(0, 6, {}, {}, [] {
        Clear();
        const indreqtest::Recording rec;
        Press(5, 0);
        Press(5, 1);
        EXPECT_EQ(Screened(), "5/0 5/1");
        EXPECT_EQ(Reports(), (std::vector<Report>{{0, 15}, {1, 15}}));
        UIMMI_SetOptionBits(1);
        const uint32_t notices = GUI_PopupTextCountForTest();
        Press(5, 0);
        Press(5, 1);
        Press(17, 2);
        EXPECT_EQ(Screened(), "");
        EXPECT_TRUE(Reports().empty());
        // This board has a display: the refusal is the notice, not the tone.
        EXPECT_EQ(GUI_PopupTextCountForTest() - notices, 1u);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 286u);
        EXPECT_EQ(rec.Indications(), "");

        // A key the engine marked as seen only is ignored.
        UIMMI_ClearOptionBits(1);
        Bytes m = Key(5, 0, 8, 1);
        UIMMI_OperationalInput(reinterpret_cast<OS_Message*>(m.data()));
        EXPECT_EQ(Screened(), "");
        EXPECT_TRUE(Reports().empty());
    });
}

// Key 13 as a two-stage key (level 1, blocked, long-press option): its press
// is dropped without a refusal (it may become the long press, which is
// allowed), the long press passes and arms the second stage, the release is
// then taken silently; a release without the long press is refused, once.
TEST(UiKeyInput, TwoStageSoftKey) {
    const std::map<uint32_t, uidbtest::Param> options = {
        {0x2E108, {1, 1}}, {0x2E109, {1, 0}}, {0x2E10A, {1, 0}}, {0x2E10B, {1, 0}}, {0x25304, {32, 18}}, {0x22616, {1, 0}}};
    OnInput(0, 6, options, {}, [] {
        UIMMI_SetOptionBits(UIMMI_OPTION_USER_BIT);
        Clear();
        const indreqtest::Recording rec;
        // With a display fitted a refused key shows notice 286.
        const uint32_t notices = GUI_PopupTextCountForTest();
        Press(13, 0);
        EXPECT_EQ(GUI_PopupTextCountForTest() - notices, 0u) << "the press is dropped, not refused";
        EXPECT_EQ(Screened(), "");
        Press(13, 3);
        EXPECT_EQ(Screened(), "13/3");
        EXPECT_EQ(Reports(), std::vector<Report>{(Report{3, 30})});
        Press(13, 1);
        EXPECT_EQ(Screened(), "");
        EXPECT_EQ(GUI_PopupTextCountForTest() - notices, 0u) << "the second stage is taken silently";
        Press(13, 0);
        Press(13, 2);
        Press(13, 1);
        EXPECT_EQ(Screened(), "");
        EXPECT_EQ(GUI_PopupTextCountForTest() - notices, 1u) << "a tap without the long press: refused once";
        EXPECT_EQ(GUI_LastPopupTextForTest(), 286u);
        EXPECT_EQ(rec.Indications(), "");
        EXPECT_TRUE(Reports().empty());
        Press(5, 0);
        EXPECT_EQ(Screened(), "5/0") << "keypad not blocked";
    });
}

// Routing in state 6 by key: navigation presses with the engine phase 0, 1
// or 3 give indication 111; keys 28/29 hold and release with the repeat
// stopped; the select key follows the radio's rule; the power and key-24
// keys do not reach the screens.
TEST(UiKeyInput, OperationalRouting) {
    const struct {
        uint32_t kind;  // attachment kind
        uint32_t phase;
        uint32_t key, action;
        const char* screens;
        const char* indications;
    } cases[] = {
        {0, 2, 15, 0, "15/0", ""},   {0, 1, 15, 0, "", "+111"},  {0, 1, 15, 1, "15/1", ""},
        {0, 2, 28, 0, "28/0", "+5"}, {0, 2, 29, 1, "29/1", ""},  {0, 2, 28, 2, "", ""},
        {0, 2, 23, 0, "23/0", ""},   {0, 2, 23, 2, "", ""},      {1, 0, 23, 0, "", "+111"},
        {1, 2, 23, 1, "23/1", ""},   {0, 2, 24, 0, "", ""},      {0, 2, 25, 0, "", ""},
        {0, 2, 0, 0, "", "+6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "radio " << c.kind << " phase " << c.phase << " key " << c.key << "/"
                                        << c.action);
        OnInput(c.kind, 6, {}, {}, [&c] {
            UIMMI_SetDisplayVariant(1);
            UIMMI_SetPhase(c.phase);
            const indreqtest::Recording rec;
            Press(c.key, c.action);
            EXPECT_EQ(Screened(), c.screens);
            EXPECT_EQ(rec.Indications(), c.indications);
            if (c.key == 28 && c.action == 0) {
                EXPECT_EQ(UIMMI_IsKey2829Held(), 1u);
                Press(28, 1);
                EXPECT_EQ(UIMMI_IsKey2829Held(), 0u);
            }
        });
    }
}

// A programmable key reaches the screens (and its key function) while the
// functions are enabled; with the engine phase 0, 1 or 3, or with the
// functions disabled during a code entry, a press gives indication 111.
TEST(UiKeyInput, ProgrammableKeyGoesToTheScreens) {
    const struct {
        uint32_t phase;
        uint8_t enabled;
    } cases[] = {{2, 1}, {3, 1}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " enabled " << int(c.enabled));
        OnInput(0, 6, {{UIMMI_DB_POWEROFF_KEY, {32, 0}}}, {}, [&c] {
            UIMMI_SetPhase(c.phase);
            UIMMI_SetProgKeyFunctionsEnabled(c.enabled);
            const indreqtest::Recording rec;
            Press(17, 0);
            Press(17, 2);
            const bool goes = c.phase == 2 && c.enabled != 0;
            EXPECT_EQ(Screened(), goes ? "17/0 17/2" : "");
            EXPECT_EQ(rec.Indications(), goes ? "" : "+111");
            UIMMI_SetProgKeyFunctionsEnabled(1);
        });
    }
}

// States 2 and 4: only the start screen's widget 377 takes key 14; other
// keys give the refusal tone for presses only.
TEST(UiKeyInput, AttachedAndStartScreenStates) {
    for (uint32_t widget : {377u, 1u}) {
        SCOPED_TRACE(widget);
        OnInput(0, 4, {}, {}, [widget] {
            ActiveWidgetValue() = widget;
            const indreqtest::Recording rec;
            Press(14, 0);
            Press(14, 1);
            Press(5, 1);
            EXPECT_EQ(Screened(), widget == 377 ? "14/0 14/1" : "");
            EXPECT_EQ(rec.Indications(), widget == 377 ? "" : "+6");
        });
    }
}

// The feature-state rule with two radio records: a release asks for
// feature value 2 and goes on, or with feature state 2 asks for value 0 and
// is taken; other kinds are taken in state 2; the select key asks for 4
// (press) and 5 (release) outside state 3.
TEST(UiKeyInput, FeatureStateRuleWithTwoRecords) {
    OnInput(0, 6, {}, {}, [] {
        switchtest::AddRecord(switchtest::kSlotNode9, false);
        UIMMI_AlertsResetForTest();
        Clear();
        auto values = [] {
            std::vector<uint32_t> out;
            for (const Bytes& m : SentOf(0x1C5D)) out.push_back(be::Get32(&m[12]));
            return out;
        };
        indreqtest::Recording rec;
        Press(5, 1);
        EXPECT_EQ(values(), std::vector<uint32_t>{2});
        EXPECT_EQ(Screened(), "5/1");
        Press(23, 0);
        Press(23, 1);
        EXPECT_EQ(values(), (std::vector<uint32_t>{4, 5}));
        EXPECT_EQ(Screened(), "23/0 23/1");

        Bytes state = switchtest::Msg(0x1C62, 16, switchtest::kNode8);
        switchtest::Put32(state, 12, 2);
        UIMMI_OnFeatureState(switchtest::AsMsg(state));
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        rec.Clear();
        Press(5, 1);
        EXPECT_EQ(values(), std::vector<uint32_t>{0});
        EXPECT_EQ(rec.Indications(), "+5");
        Press(5, 0);
        EXPECT_EQ(Screened(), "") << "taken";
        Press(23, 0);
        EXPECT_EQ(values(), std::vector<uint32_t>{4});
        EXPECT_EQ(Screened(), "23/0");
        UIMMI_AlertsResetForTest();
    });
}

// The power key (25 with the long-hold kind) in state 6 powers a
// conventional radio down.
TEST(UiKeyInput, PowerKeyInTheOperationalState) {
    OnInput(0, 6, {}, {}, [] {
        static std::vector<uint32_t> states;
        states.clear();
        UIMMI_SetStateObserverForTest([](uint32_t st) { states.push_back(st); });
        Press(25, 3);
        EXPECT_TRUE(states.empty());
        Press(25, 4);
        UIMMI_SetStateObserverForTest(nullptr);
        EXPECT_EQ(states, std::vector<uint32_t>{UIMMI_ENGINE_POWERING_DOWN});
    });
}

// The select key on a trunked radio: a press during a call asks its end
// (0x1C15 {0, call id, 3}) and goes on to the screens; without a call it
// asks nothing. While screen 243 is open a press is refused and no kind of
// it reaches the screens.
TEST(UiKeyInput, SelectKeyEndsTheCallOrIsRefusedUnderScreen243) {
    OnInput(1, 6, {}, {}, [] {
        UIMMI_SetPhase(2);
        const indreqtest::Recording rec;
        Clear();
        Press(23, 0);
        EXPECT_EQ(Screened(), "23/0");
        EXPECT_TRUE(SentOf(0x1C15).empty()) << "no call to end";
        UIMMI_SetViewState(4);
        Clear();
        Press(23, 0);
        EXPECT_EQ(Screened(), "23/0");
        const auto end = SentOf(0x1C15);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(be::Get32(&end[0][12]), 0u);
        EXPECT_EQ(end[0][18], 3u);
        UIMMI_SetViewState(0);
        EXPECT_EQ(rec.Indications(), "");

        UISCR_SetScreen243Enabled(1);
        Clear();
        Press(23, 0);
        Press(23, 1);
        EXPECT_EQ(Screened(), "");
        EXPECT_EQ(rec.Indications(), "+6");
        UISCR_SetScreen243Enabled(0);
    });
}

// The remote key path (0x1D5D): gate, report, then the select key's rule.
TEST(UiKeyInput, RemoteSelectKey) {
    OnInput(0, 6, {}, {}, [] {
        Clear();
        UIMMI_HandleRemoteKey(23, 0, 0, 9);
        EXPECT_EQ(Reports(), std::vector<Report>{(Report{0, 0})});
        EXPECT_EQ(Screened(), "23/0");
        UIMMI_SetOptionBits(1);
        UIMMI_HandleRemoteKey(23, 0, 0, 9);
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(Screened(), "");
    });
}

}  // namespace

}  // namespace uimmi_input_test
