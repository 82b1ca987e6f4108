// Key-press timing: the actions each key gives and when, shared slots,
// sources, the key-23 holder, injected panel codes, programmable keys and
// the error reports; and a key of the control head end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "drivers/board_irq.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "net/portmgr.h"
#include "mmi/uimmi_progkeys.h"
#include "tests/mmi/keys_support.h"
#include "tests/mmi/ui_db_support.h"

namespace uimmi_keytiming_test {

namespace {

using keystest::Action;
using keystest::Bytes;
using keystest::Names;
using keystest::OnKeys;
using keystest::Peer;

constexpr uint8_t kNodeA = 5;
constexpr uint8_t kNodeB = 6;

struct Timed {
    uint32_t key;
    uint32_t action;
    uint64_t at_ms;
};

// The actions match in key, action and time (the 10 ms clock and serving
// add up to 20 ms).
void ExpectTimed(const std::vector<Action>& got, const std::vector<Timed>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what << ": " << Names(got);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << what << " #" << i << ": " << Names(got);
        EXPECT_EQ(got[i].action, want[i].action) << what << " #" << i << ": " << Names(got);
        EXPECT_GE(got[i].at_ms, want[i].at_ms) << what << " #" << i << ": " << Names(got);
        EXPECT_LE(got[i].at_ms, want[i].at_ms + 20) << what << " #" << i << ": " << Names(got);
    }
}

Bytes EngineMsg(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{length, number, OS_MSG_KIND_QUEUED};
    return m;
}

void PanelCode(uint32_t code, bool down) {
    Bytes m = EngineMsg(UIMMI_MSG_PANEL_KEY, 16);
    be::Put32(m.data() + 8, code);
    m[12] = down ? 1 : 0;
    UIMMI_KeyService(UIMMI_MSG_PANEL_KEY, keystest::AsMsg(m));
}

void RegisterProgKey(uint32_t index) {
    Bytes m = EngineMsg(UIMMI_MSG_PROG_KEY, 12);
    be::Put32(m.data() + 8, index);
    UIMMI_KeyService(UIMMI_MSG_PROG_KEY, keystest::AsMsg(m));
}

size_t Count(const std::vector<uint16_t>& v, uint16_t n) { return static_cast<size_t>(std::count(v.begin(), v.end(), n)); }

// A key of this panel pressed and held, then released: its event goes to
// the "PERS task" and back, and the timing gives its actions.
TEST(KeyTiming, ActionsOfTheFixedKeys) {
    constexpr uint32_t P = UIMMI_ACTION_PRESS, R = UIMMI_ACTION_RELEASE, S = UIMMI_ACTION_SHORT,
                       L = UIMMI_ACTION_LONG, H = UIMMI_ACTION_HOLD;
    struct Case {
        uint32_t key;
        uint32_t hold_ms;
        std::vector<Timed> actions;
    };
    const Case cases[] = {
        {5, 300, {{5, P, 0}, {5, S, 300}, {5, R, 300}}},
        {5, 1000, {{5, P, 0}, {5, L, 750}, {5, R, 1000}}},
        {12, 740, {{12, P, 0}, {12, S, 740}, {12, R, 740}}},
        {14, 1000, {{14, P, 0}, {14, L, 750}, {14, R, 1000}}},
        {14, 300, {{14, P, 0}, {14, R, 300}}},
        {25, 1000, {{25, P, 0}, {25, H, 750}, {25, R, 1000}}},
        {25, 300, {{25, P, 0}, {25, R, 300}}},
        {24, 1000, {{24, P, 0}, {24, R, 1000}}},
        {23, 1000, {{23, P, 0}, {23, R, 1000}}},
        {28, 1000, {{28, P, 0}, {28, R, 1000}}},
        // the power switch's keys never stay down
        {26, 1000, {{26, P, 0}, {26, R, 0}}},
        {27, 1000, {{27, P, 0}, {27, R, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Action> actions;
        const auto r = OnKeys([&] {
            Peer peer;
            UIMMI_PostKeyEvent(c.key, 1, 0);
            peer.Serve();
            peer.RunFor(c.hold_ms);
            UIMMI_PostKeyEvent(c.key, 0, 0);
            peer.Serve();
            peer.RunFor(1000);
            actions = peer.TakeActions();
        });
        EXPECT_FALSE(r.fatal) << c.key;
        ExpectTimed(actions, c.actions, "key " + std::to_string(c.key) + " for " + std::to_string(c.hold_ms));
    }
}

// Key 26's press and release follow at once; its later release from the
// panel gives no action, only the release event to the illumination. Key 27
// gives no illumination events before the screens have started.
TEST(KeyTiming, PowerSwitchKeys) {
    const auto r = OnKeys([] {
        Peer peer;
        UIMMI_KeyEventIn(26, 0, 0, OS_GetLocalNodeId());
        peer.Serve();
        EXPECT_EQ(peer.TakeActions().size(), 2u);
        std::vector<uint16_t> events = peer.TakeEvents();
        EXPECT_EQ(Count(events, 0x8042), 1u);
        EXPECT_EQ(Count(events, 0x8043), 1u);
        UIMMI_KeyEventIn(26, 1, 0, OS_GetLocalNodeId());
        peer.Serve();
        EXPECT_TRUE(peer.TakeActions().empty());
        events = peer.TakeEvents();
        EXPECT_EQ(Count(events, 0x8042), 0u);
        EXPECT_GE(Count(events, 0x8043), 1u);
        EXPECT_FALSE(UIMMI_IsKeyTiming(26));

        UIMMI_KeyEventIn(27, 0, 0, OS_GetLocalNodeId());
        peer.Serve();
        EXPECT_EQ(peer.TakeActions().size(), 2u);
        events = peer.TakeEvents();
        EXPECT_EQ(Count(events, 0x8042) + Count(events, 0x8043), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Keys 1..16, 28 and 29 share one slot: while key 3 is held, key 7 is
// ignored; a release from another source (or of another key) is ignored and
// the slot stays busy.
TEST(KeyTiming, SharedSlotAndSources) {
    const auto r = OnKeys([] {
        Peer peer;
        UIMMI_KeyEventIn(3, 0, 0, kNodeA);
        UIMMI_KeyEventIn(7, 0, 0, kNodeA);
        UIMMI_KeyEventIn(7, 1, 0, kNodeA);
        UIMMI_KeyEventIn(3, 1, 0, kNodeB);
        peer.Serve();
        EXPECT_TRUE(UIMMI_IsKeyTiming(3));
        EXPECT_TRUE(UIMMI_IsKeyTiming(7));  // the same slot
        EXPECT_FALSE(UIMMI_IsKeyTiming(25));
        std::vector<Action> a = peer.TakeActions();
        ASSERT_EQ(a.size(), 1u) << Names(a);
        EXPECT_EQ(a[0], (Action{3, UIMMI_ACTION_PRESS, 0, 0}));
        EXPECT_EQ(a[0].source, kNodeA);
        UIMMI_KeyEventIn(3, 1, 0, kNodeA);
        UIMMI_KeyEventIn(7, 0, 0, kNodeB);
        peer.Serve();
        a = peer.TakeActions();
        ASSERT_EQ(a.size(), 3u) << Names(a);
        EXPECT_EQ(a[1], (Action{3, UIMMI_ACTION_RELEASE, 0, 0}));
        EXPECT_EQ(a[2], (Action{7, UIMMI_ACTION_PRESS, 0, 0}));
        EXPECT_EQ(a[2].source, kNodeB);
    });
    EXPECT_FALSE(r.fatal);
}

// Key 23 is held by the source that pressed it: another source's press and
// release are dropped; the holder's release is delivered. An event with the
// extra byte set is delivered even when the holder does not change.
TEST(KeyTiming, Key23Holder) {
    const auto r = OnKeys([] {
        Peer peer;
        UIMMI_KeyEventIn(23, 0, 0, kNodeA);
        UIMMI_KeyEventIn(23, 0, 0, kNodeB);
        UIMMI_KeyEventIn(23, 1, 0, kNodeB);
        UIMMI_KeyEventIn(23, 1, 0, kNodeA);
        UIMMI_KeyEventIn(23, 1, 1, kNodeB);
        peer.Serve();
        const std::vector<Action> a = peer.TakeActions();
        ASSERT_EQ(a.size(), 3u) << Names(a);
        EXPECT_EQ(a[0], (Action{23, UIMMI_ACTION_PRESS, 0, 0}));
        EXPECT_EQ(a[0].source, kNodeA);
        EXPECT_EQ(a[1], (Action{23, UIMMI_ACTION_RELEASE, 0, 0}));
        EXPECT_EQ(a[1].source, kNodeA);
        EXPECT_EQ(a[2], (Action{23, UIMMI_ACTION_RELEASE, 0, 0}));
        EXPECT_EQ(a[2].source, kNodeB);
        EXPECT_FALSE(drvtest::Reported(469));
        UIMMI_KeyEventIn(23, 0, 0, 12);
        EXPECT_TRUE(drvtest::Reported(469));
    });
    EXPECT_FALSE(r.fatal);
}

// The key report hook sees each press of a key the engine receives as
// {kind 1, key number}, not its release, and nothing once removed.
std::vector<std::pair<uint32_t, uint16_t>> g_hooked;
void Hooked(const UIMMI_KeyReportRecord* r) { g_hooked.emplace_back(r->kind, r->value); }

TEST(KeyTiming, KeyReportHookSeesPresses) {
    const auto r = OnKeys([] {
        Peer peer;
        g_hooked.clear();
        UIMMI_SetKeyReportHook(Hooked);
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(keystest::KeyEvent(5, true, kNodeA)));
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(keystest::KeyEvent(5, false, kNodeA)));
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(keystest::KeyEvent(24, true, kNodeA)));
        UIMMI_SetKeyReportHook(nullptr);
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(keystest::KeyEvent(24, false, kNodeA)));
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(keystest::KeyEvent(6, true, kNodeA)));
        peer.Serve();
        const std::vector<std::pair<uint32_t, uint16_t>> want{{UIMMI_KEY_REPORT_KEY, 5}, {UIMMI_KEY_REPORT_KEY, 24}};
        EXPECT_EQ(g_hooked, want);
    });
    EXPECT_FALSE(r.fatal);
}

// A received key event whose group and bit name no key is reported and
// dropped: the keypad's slot stays free.
TEST(KeyTiming, KeyEventNamingNoKeyIsDropped) {
    const auto r = OnKeys([] {
        Peer peer;
        keystest::Bytes m = keystest::KeyEvent(5, true, kNodeA);
        be::Put16(m.data() + UIMMI_KEY_EVENT_BIT_AT, 0x1000);  // no key of group 1
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(m));
        peer.Serve();
        EXPECT_TRUE(peer.TakeActions().empty());
        EXPECT_TRUE(drvtest::Reported(1109));
        EXPECT_FALSE(UIMMI_IsKeyTiming(5));
        const keystest::Bytes five = keystest::KeyEvent(5, true, kNodeA);
        UIMMI_HandleKeyEventSignal(keystest::AsMsg(five));
        peer.Serve();
        EXPECT_EQ(peer.TakeActions().size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// Injected panel codes: 0 and 1 are keys 23 and 24 at once, the others go
// through the timing as their keys; unused codes do nothing.
TEST(KeyTiming, InjectedPanelCodes) {
    struct Case {
        uint32_t code;
        uint32_t key;  // 0: nothing
    };
    const Case cases[] = {{0, 23}, {1, 24}, {2, 25},  {3, 15},  {4, 16},  {5, 17}, {10, 22},
                          {11, 1}, {22, 12}, {30, 13}, {31, 14}, {23, 0}, {29, 0}, {32, 0}};
    for (const Case& c : cases) {
        std::vector<Action> actions;
        const auto r = OnKeys([&] {
            Peer peer;
            UIMMI_SetProgKeyFunctionsEnabled(0);  // programmable keys: press and release
            PanelCode(c.code, true);
            PanelCode(c.code, false);
            peer.Serve();
            actions = peer.TakeActions();
        });
        EXPECT_FALSE(r.fatal) << c.code;
        if (c.key == 0) {
            EXPECT_TRUE(actions.empty()) << c.code << ": " << Names(actions);
            continue;
        }
        ASSERT_GE(actions.size(), 2u) << c.code;
        EXPECT_EQ(actions.front(), (Action{c.key, UIMMI_ACTION_PRESS, 0, 0})) << c.code;
        EXPECT_EQ(actions.back(), (Action{c.key, UIMMI_ACTION_RELEASE, 0, 0})) << c.code;
        EXPECT_EQ(actions.front().source, OS_GetLocalNodeId());
    }
}

// Bad input is reported and the timing carries on.
TEST(KeyTiming, ErrorReports) {
    struct Case {
        uint32_t key, released;
        uint32_t report;
        size_t actions;
    };
    const Case cases[] = {{30, 0, 521, 0}, {5, 2, 522, 0}, {0, 0, 1109, 0}};
    for (const Case& c : cases) {
        std::vector<Action> actions;
        bool reported = false;
        const auto r = OnKeys([&] {
            Peer peer;
            UIMMI_KeyInput(c.key, c.released, OS_GetLocalNodeId());
            peer.Serve();
            actions = peer.TakeActions();
            reported = drvtest::Reported(c.report);
        });
        EXPECT_FALSE(r.fatal) << c.key;
        EXPECT_TRUE(reported) << c.key << "/" << c.released;
        EXPECT_EQ(actions.size(), c.actions) << Names(actions);
    }
}

// Programmable keys: with the functions disabled, press and release only;
// without a function entry, no action at all; a key registered by 0x804C
// takes press, short or long and release; a retrigger restarts a held key's
// press with its timer.
TEST(KeyTiming, ProgrammableKeys) {
    const auto r = OnKeys([] {
        Peer peer;
        const uint8_t own = OS_GetLocalNodeId();
        UIMMI_SetProgKeyFunctionsEnabled(0);
        EXPECT_EQ(UIMMI_GetProgKeyFunctionsEnabled(), 0u);
        UIMMI_KeyEventIn(17, 0, 0, own);
        peer.RunFor(1000);
        UIMMI_KeyEventIn(17, 1, 0, own);
        peer.Serve();
        ExpectTimed(peer.TakeActions(), {{17, 0, 0}, {17, 1, 1000}}, "disabled");

        UIMMI_SetProgKeyFunctionsEnabled(1);
        UIMMI_KeyEventIn(18, 0, 0, own);
        peer.RunFor(1000);
        UIMMI_KeyEventIn(18, 1, 0, own);
        peer.Serve();
        EXPECT_TRUE(peer.TakeActions().empty()) << "no entry";
        EXPECT_EQ(Count(peer.TakeEvents(), 0x8400), 0u);

        RegisterProgKey(1);
        RegisterProgKey(6);  // not a programmable key's row
        UIMMI_KeyEventIn(18, 0, 0, own);
        peer.RunFor(500);
        UIMMI_RetriggerProgKey(1);  // the press starts again
        peer.RunFor(1000);
        UIMMI_KeyEventIn(18, 1, 0, own);
        peer.Serve();
        ExpectTimed(peer.TakeActions(), {{18, 0, 2000}, {18, 0, 2500}, {18, 3, 3250}, {18, 1, 3500}}, "registered");

        UIMMI_KeyEventIn(18, 0, 0, own);
        peer.RunFor(200);
        UIMMI_KeyEventIn(18, 1, 0, own);
        peer.Serve();
        ExpectTimed(peer.TakeActions(), {{18, 0, 3500}, {18, 2, 3700}, {18, 1, 3700}}, "short");
    });
    EXPECT_FALSE(r.fatal);
    struct Index {
        uint32_t index, key;
        uint8_t found;
    };
    for (const Index& i : {Index{0, 17, 1}, Index{5, 22, 1}, Index{6, 17, 0}}) {
        uint32_t key = 0;
        EXPECT_EQ(UIMMI_ProgIndexToKey(i.index, &key), i.found) << i.index;
        EXPECT_EQ(key, i.key) << i.index;
    }
}

// A programmable key's actions follow its table-0x0F entry: a press type
// counts when its field is neither 0 nor 0xFFFF; field 0x20F06 times the
// press by field 0x20F07 (x 250 ms; 0 gives 20 ms).
TEST(KeyTiming, ProgrammableKeyTimesFromItsEntry) {
    constexpr uint32_t P = UIMMI_ACTION_PRESS, R = UIMMI_ACTION_RELEASE, S = UIMMI_ACTION_SHORT,
                       L = UIMMI_ACTION_LONG;
    struct Case {
        const char* name;
        uint32_t short_fn, long_fn, timed, units;
        uint32_t hold_ms;
        std::vector<Timed> actions;
    };
    const Case cases[] = {
        {"timed short", 1, 0, 1, 4, 1500, {{17, P, 0}, {17, S, 1000}, {17, R, 1500}}},
        {"timed long", 1, 1, 1, 4, 1500, {{17, P, 0}, {17, L, 1000}, {17, R, 1500}}},
        {"timed, released early", 1, 0, 1, 4, 300, {{17, P, 0}, {17, S, 300}, {17, R, 300}}},
        {"timed, no time", 1, 0, 1, 0, 500, {{17, P, 0}, {17, S, 20}, {17, R, 500}}},
        {"short only: at once", 1, 0, 0, 0, 500, {{17, P, 0}, {17, S, 0}, {17, R, 500}}},
        {"long only", 0, 1, 0, 0, 1000, {{17, P, 0}, {17, L, 750}, {17, R, 1000}}},
        {"0xFFFF is no function", 0xFFFF, 0xFFFF, 0, 0, 1000, {{17, P, 0}, {17, R, 1000}}},
    };
    const uint32_t mode = UIMMI_GetKeyMode();
    for (const Case& c : cases) {
        uidbtest::UiDatabase db({{0x20F02, {16, c.short_fn}},
                                 {0x20F03, {16, c.long_fn}},
                                 {0x20F04, {8, 0}},  // programmable key 0: key 17
                                 {0x20F05, {8, mode}},
                                 {0x20F06, {8, c.timed}},
                                 {0x20F07, {16, c.units}}});
        std::vector<Action> actions;
        const auto r = OnKeys([&] {
            Peer peer;
            UIMMI_KeyEventIn(17, 0, 0, OS_GetLocalNodeId());
            peer.Serve();
            peer.RunFor(c.hold_ms);
            UIMMI_KeyEventIn(17, 1, 0, OS_GetLocalNodeId());
            peer.Serve();
            peer.RunFor(1000);
            actions = peer.TakeActions();
        });
        EXPECT_FALSE(r.fatal) << c.name;
        ExpectTimed(actions, c.actions, c.name);
    }
}

// Without database 2 no programmable key has an entry: its press gives no
// action and reads no field.
TEST(KeyTiming, ProgrammableKeyWithoutDatabase) {
    uidbtest::UiDatabase none({});
    const auto r = OnKeys([] {
        Peer peer;
        UIMMI_KeyEventIn(17, 0, 0, OS_GetLocalNodeId());
        peer.Serve();
        EXPECT_TRUE(peer.TakeActions().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// A key line at the control head model reaches the engine as the key's
// press, short press and release (code 3 is key 4), after the head has been
// attached by the key illumination request and identified.
TEST(KeyTiming, ControlHeadKeyEndToEnd) {
    std::vector<Action> actions;
    std::string wire;
    testing::internal::CaptureStdout();
    const auto r = OnKeys([&] {
        HAL_InitBoardInterrupts();
        UART_InitAll();
        PORTMGR_ResetForTest();
        HEAD_ResetForTest();
        keystest::OpenQueue(OS_TASK_SISCM_LOW_LATENCY);
        drvtest::Board().head.Attach();
        Peer peer;
        UIMMI_PostKeyIllumRequest(0, 0);
        peer.Serve();
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        peer.RunFor(600);  // identified
        drvtest::Board().head.ClearReceived();
        EXPECT_TRUE(drvtest::Board().head.KeyLine("3"));
        peer.RunFor(400);
        actions = peer.TakeActions();
        wire = drvtest::Board().head.received();
        PORTMGR_ResetForTest();
        HEAD_ResetForTest();
    });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.fatal);
    ASSERT_EQ(actions.size(), 3u) << Names(actions) << log;
    EXPECT_EQ(actions[0], (Action{4, UIMMI_ACTION_PRESS, 0, 0}));
    EXPECT_EQ(actions[1], (Action{4, UIMMI_ACTION_SHORT, 0, 0}));
    EXPECT_EQ(actions[2], (Action{4, UIMMI_ACTION_RELEASE, 0, 0}));
    EXPECT_GE(actions[1].at_ms - actions[0].at_ms, 90u);
    EXPECT_LE(actions[1].at_ms - actions[0].at_ms, 130u);
    EXPECT_EQ(wire, std::string("\xF3\xB3"));
    for (const char* line : {"control head: identified", "key 4 press\n", "key 4 short press\n", "key 4 release\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// The same key through the "PERS task"'s own router instead of its copy alone.
TEST(KeyTiming, KeyThroughThePersRouter) {
    const auto r = OnKeys([] {
        Peer peer;
        peer.route = true;
        UIMMI_PostKeyEvent(5, 1, 0);
        peer.RunFor(300);
        UIMMI_PostKeyEvent(5, 0, 0);
        peer.Serve();
        ExpectTimed(peer.TakeActions(), {{5, 0, 0}, {5, 2, 300}, {5, 1, 300}}, "routed");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace uimmi_keytiming_test
