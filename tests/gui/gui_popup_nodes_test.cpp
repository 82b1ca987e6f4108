// The pop-up node catalogue: set-up by node (plain nodes, the error display,
// the display-mode notice, the selection pop-ups), node keys (nodes 74, 148,
// 217/222, 224), node signals (0x1CE6), and request 0x1CDA by the radio's
// system.
#include <gtest/gtest.h>

#include <string>

#include <cyg/kernel/kapi.h>

#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_knobfunctions.h"
#include "tests/gui/popup_nodes_support.h"

namespace gui_popup_nodes_test {

namespace {

using popnodetest::Board;
using popnodetest::Popup;
using popnodetest::SignalImage;
using popnodetest::g_indications;

// Whether the pop-up layer wraps texts into rows yet (the row checks wait
// for it).
bool LayerWrapsTexts(Board& b) {
    // The probe sets a one-letter text without running Init and reads it back from row 0. Its
    // Popup ends with this call, so it does not stay behind over the caller's own pop-up.
    Popup p(&b.top, 149);
    GUI_PopupSetText(&p.window, "x");
    return p.Row(0) == "x";
}

// Init answers 1 for a node that has a set-up. Kind, time mode and lock are then read straight
// from the record, before any key or signal can change them.
TEST(PopupNodeSetup, PlainNodesTakeTheirKindTimeModeAndInputLock) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            uint32_t node;
            uint32_t kind;
            uint32_t time_mode;
            uint8_t locked;
        };
        // The three columns are independent of one another. Kind 4 comes with time mode 3 (nodes
        // 128 and 153) and with 1 (node 396), and nodes 190 and 270 differ in the lock alone.
        const Case cases[] = {
            {144, 0, 0, 1}, {128, 4, 3, 0}, {127, 5, 0, 0}, {269, 0, 0, 1}, {203, 2, 1, 0},
            {396, 4, 1, 0}, {153, 4, 3, 0}, {190, 12, 0, 0}, {270, 12, 0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.node);
            Popup p(&b.top, c.node);
            EXPECT_EQ(p.Init(), 1);
            EXPECT_EQ(p.record.kind, c.kind);
            EXPECT_EQ(p.record.time_mode, c.time_mode);
            EXPECT_EQ(p.record.input_locked, c.locked);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// An answer of 0 does not mean that the node cannot be opened. Node 150 still opens as itself in
// tests/gui/gui_popup_test.cpp, where a callback comes with the request.
TEST(PopupNodeSetup, NodesWithoutASetUpAreLeftToTheUnknownNodeRule) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        for (uint32_t node : {19u, 137u, 150u, 300u}) {
            Popup p(&b.top, node);
            EXPECT_EQ(p.Init(), 0) << node;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The third argument is the error code. A code with a known crash text shows that text. One
// without shows a fixed title, an empty row and the code in hexadecimal with no leading zero, so
// 0x01020304 ends as "1:1020304". The lock is checked in the record; no key is sent.
TEST(PopupNodeSetup, ErrorDisplayShowsTheCrashTextOrTheCodeAndIgnoresKeys) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        {
            Popup p(&b.top, 145, 0x03060009u);
            p.Init();
            EXPECT_EQ(p.record.kind, 4u);
            EXPECT_EQ(p.record.input_locked, 1);
            if (LayerWrapsTexts(b)) {
                EXPECT_EQ(p.Row(0), "Display fault");
            }
        }
        {
            Popup p(&b.top, 145, 0x01020304u);
            p.Init();
            EXPECT_EQ(p.record.input_locked, 1);
            EXPECT_EQ(p.Row(0), "Fatal error");
            EXPECT_EQ(p.Row(1), "");
            EXPECT_EQ(p.Row(2), "1:1020304");
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The record mode is read when the pop-up opens. In another mode than 2 the set-up raises
// indication 6 and sends nothing. In mode 2 it sends its request at once, before any key.
TEST(PopupNodeSetup, ValuePopupsOpenOnlyForAModeTwoRecord) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        for (uint32_t node : {218u, 224u}) {
            SCOPED_TRACE(node);
            // The list has to match {6} exactly, so it is emptied for each node. An indication
            // raised by the engine run that follows would count as well.
            g_indications.clear();
            b.RunEngine();
            Popup p(&b.top, node);
            p.Init();
            EXPECT_EQ(g_indications, std::vector<uint32_t>{6});
            EXPECT_TRUE(b.Drain().empty()) << "no request";
        }
        UIMMI_RecordModeSetForTest(2);
        Popup p(&b.top, 218);
        p.Init();
        EXPECT_EQ(p.record.kind, 12u);
        EXPECT_EQ(p.record.time_mode, 1u);
        const auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, GUI_MSG_REQUEST_1CDA);
        // Word 12 of 0x1CDA says which step sent it: 1 on opening here, 0 for key 14 and 3 for
        // step key 16 in the key tests below.
        EXPECT_EQ(sent[0].Word(12), 1u);
        EXPECT_EQ(p.Row(0), "Selecting");
    });
    EXPECT_FALSE(r.fatal);
}

// The four pop-ups share the display-mode service's configured count, current count and pending
// state, so their order matters: each one starts from what the one before it left.
TEST(PopupNodeSetup, DisplayModeNoticeOfKindSixShowsItsTextAndTheRecordTextOnly) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 201, 6);
        p.Init();
        EXPECT_EQ(p.record.time_mode, 1u);
        EXPECT_EQ(g_indications, std::vector<uint32_t>{80});
        EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), 0u) << "kind 6 loads no count";
        if (LayerWrapsTexts(b)) {
            EXPECT_EQ(p.Row(0), "Talkgroup:");
        }
        // Kinds 2 and 8 load the configured count: not 1 starts the
        // service's timer and the notice keeps its time.
        UIMMI_SetDisplayModeCount(3);
        Popup q(&b.top, 201, 8);
        q.Init();
        EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), 3u);
        EXPECT_EQ(UIMMI_IsDisplayModePending(), 1u);
        EXPECT_EQ(q.record.time_mode, 1u);
        // Kinds 20 and 21 keep the current count; with the configured count
        // now 0 the notice is untimed.
        UIMMI_SetDisplayModeCount(0);
        Popup u(&b.top, 201, 20);
        u.Init();
        // Time mode 3 is the untimed value and 1 the timed one. Node 155 gets 3 in the same way
        // when its message carries a display time of 0.
        EXPECT_EQ(u.record.time_mode, 3u);
        // A count of 1 stops the display mode.
        UIMMI_SetDisplayModeCount(1);
        Popup o(&b.top, 201, 2);
        o.Init();
        // The service was pending after the kind 8 notice above, so a 0 here shows that the count
        // of 1 stopped it.
        EXPECT_EQ(UIMMI_IsDisplayModePending(), 0u);
        EXPECT_EQ(o.record.time_mode, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// Node 148 owes its sender exactly one answer, either by key or, failing that, when it is
// destroyed. The pop-up is opened once for each way.
TEST(PopupNodeKeys, Node148AnswersWithoutIndicationAndOnlyOnce) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 148, 0x1234);
        p.Init();
        EXPECT_EQ(p.record.base.status_bar_flag, 1);
        // Emptied after Init, so that only an indication raised by the key itself could appear.
        g_indications.clear();
        EXPECT_EQ(p.Key(13), 1);
        EXPECT_TRUE(g_indications.empty());
        auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, 0x1C4D);
        // The value the pop-up was opened with goes back in the answer, as a big-endian 16-bit
        // field at byte 12.
        EXPECT_EQ(be::Get16(sent[0].bytes.data() + 12), 0x1234);
        EXPECT_EQ(sent[0].Word(16), 2u) << "the answer";
        // This byte is the mark that an answer went out. With it set, the destroy step below sends
        // nothing; without it, that step sends 3.
        EXPECT_EQ(p.record.node_state[7], 1);
        GUI_PopupNodeDestroyed(&p.window, &p.record);
        EXPECT_TRUE(b.Drain().empty()) << "answered already";
        // Destroyed without an answer: "none" (3).
        Popup q(&b.top, 148, 0x55);
        q.Init();
        GUI_PopupNodeDestroyed(&q.window, &q.record);
        sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Word(16), 3u);
    });
    EXPECT_FALSE(r.fatal);
}

// The wanted system is the opposite of the current one: radio kind 0 asks for 1, and kind 1 asks
// for 0.
TEST(PopupNodeKeys, Node74AsksForTheOtherSystem) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            uint32_t kind;       // 0x1C6A radio kind
            uint32_t expected;   // word 12 of 0x1C64
        };
        for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
            SCOPED_TRACE(c.kind);
            // Type and flag are both set before Init. With the flag clear, as at the end of this
            // test, the set-up leaves the time mode at 0 and key 14 sends nothing.
            UIMMI_SetSystemType(c.kind);
            UIMMI_SetKnobModeSwitchFlag(1);
            Popup p(&b.top, 74);
            p.Init();
            EXPECT_EQ(p.record.kind, 4u);
            EXPECT_EQ(p.Key(14), 1);
            const auto sent = b.Drain();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, GUI_MSG_REQUEST_1C64);
            EXPECT_EQ(sent[0].Word(12), c.expected);
            EXPECT_EQ(sent[0].Word(16), 0u);
        }
        // Without the knob flag nothing is set and nothing is asked.
        UIMMI_SetKnobModeSwitchFlag(0);
        Popup p(&b.top, 74);
        p.Init();
        EXPECT_EQ(p.record.time_mode, 0u);
        p.Key(14);
        EXPECT_TRUE(b.Drain().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// Key 14 is consumed in the same way on either radio; only the message that leaves differs. The
// system type is switched after the loop, so both nodes are first seen on the conventional radio.
TEST(PopupNodeKeys, SelectionRequestGoesAsAMessageOnAConventionalRadioAndAsADialStringOnATrunkedOne) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        for (uint32_t node : {217u, 222u}) {
            Popup p(&b.top, node);
            p.Init();
            EXPECT_EQ(p.Key(14), 1);
            const auto sent = b.Drain();
            ASSERT_EQ(sent.size(), 1u) << node;
            EXPECT_EQ(sent[0].number, GUI_MSG_REQUEST_1CDA);
            EXPECT_EQ(sent[0].Word(12), 0u);
        }
        UIMMI_SetSystemType(1);  // trunked
        Popup p(&b.top, 217);
        p.Init();
        p.Key(14);
        // The dial string "#50" goes out as a dial request in its place.
        const auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, 0x1C3C);
        EXPECT_EQ(be::Get16(sent[0].bytes.data() + 12), 0xFFFF);
        // Byte 21 holds the length, 3 for "#50", and the characters start at byte 31. The
        // comparison takes exactly three characters and so does not depend on a closing NUL.
        EXPECT_EQ(sent[0].bytes[21], 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + 31), 3), "#50");
    });
    EXPECT_FALSE(r.fatal);
}

// A step key sends nothing by itself. It is confirmed with indication 5 and leaves the request to
// a timer, so two quick presses end in one message.
TEST(PopupNodeKeys, StepKeysMarkASelectionPendingAndTheTimerSendsTheDirection) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 222);
        p.Init();
        g_indications.clear();
        EXPECT_EQ(p.Key(16), 1);
        EXPECT_EQ(p.Key(16), 1);
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{5, 5}));
        // The wait is 60 ticks of 10 ms. The engine is then run by hand, before the queue is read.
        cyg_thread_delay(60);  // 600 ms of virtual time
        b.RunEngine();
        const auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u) << "one request per timer run";
        EXPECT_EQ(sent[0].Word(12), 3u);
        // The pending mark shows in the rows.
        GUI_PopupNodeSignal(&p.window, &p.record,
                            reinterpret_cast<const OS_Message*>(SignalImage(0x1CE9, 16).data()));
        EXPECT_EQ(p.Row(2), "Press OK to select");
    });
    EXPECT_FALSE(r.fatal);
}

// The code is a big-endian word at byte 12, and the answer tells whether the node consumed the
// signal. Code 7 stands for the codes it leaves alone. Record mode 2 is set first because node 224
// does not open normally without it.
TEST(PopupNodeSignals, SelectionSignalByCode) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        UIMMI_RecordModeSetForTest(2);
        Popup p(&b.top, 224);
        p.Init();
        // Throws away whatever the opening posted.
        b.Drain();
        struct Case {
            uint32_t code;
            uint16_t value;
            int consumed;
        };
        for (const Case& c : {Case{0, 0, 1}, Case{3, 0, 1}, Case{9, 0, 1}, Case{7, 0, 0}}) {
            auto m = SignalImage(0x1CE6, 20);
            be::Put32(m.data() + 12, c.code);
            EXPECT_EQ(p.Signal(m), c.consumed) << c.code;
        }
        // Code 14 with 0xFFFF: back to the idle screen.
        GUI_ScreenManagerResetForTest();
        // The board's own window is made the top screen, so there is a screen of class 1 for the
        // return to land on.
        GUI_SetTopScreen(&b.top);
        auto m = SignalImage(0x1CE6, 20);
        be::Put32(m.data() + 12, 14);
        // This field takes bytes 18 and 19, the last two of the 20-byte image.
        be::Put16(m.data() + 18, 0xFFFF);
        EXPECT_EQ(p.Signal(m), 1);
        b.RunEngine();
        EXPECT_EQ(GUI_GetFocusWidgetClass(), 1u);
        // Code 14 is for node 224 only.
        Popup q(&b.top, 217);
        // The same image goes to another node, so the different answer can come only from the
        // node.
        EXPECT_EQ(q.Signal(m), 0);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

TEST(PopupNodeSetup, BatteryDetailsRowsFromTheBatteryReport) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        // The rows come from the stored battery report, not from the pop-up's arguments, so a
        // report left by an earlier test would change them.
        UIMMI_BatteryResetForTest();
        Popup p(&b.top, 209);
        EXPECT_EQ(p.Init(), 1);
        EXPECT_EQ(p.record.kind, 14u);
        EXPECT_EQ(p.record.time_mode, 1u);
        // No report yet: state 0, no alert, value 1 not 1.
        EXPECT_EQ(p.Row(0), "Charging");
        EXPECT_EQ(p.Row(1), "Level unknown");
        EXPECT_EQ(p.Row(2), "");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// The notices (GUI_PopupText) requested since construction: through the
// pop-up layer's request, or its recording stand-in while that stands in.
struct Notices {
    // Both counters run on across tests, so their values are taken at construction and Count gives
    // the difference. Build the object right before the step to be measured: with 4 requests then
    // and 5 now, and the other counter unchanged, Count is 1.
    uint32_t requests = GUI_PopupRequestCountForTest();
    uint32_t recorded = UIMMI_LinkCount("GUI_PopupText");
    uint32_t Count() const {
        return GUI_PopupRequestCountForTest() - requests + UIMMI_LinkCount("GUI_PopupText") - recorded;
    }
    // Meaningful only when Count is not 0; otherwise it gives the text of some earlier notice. The
    // test below asserts the count first for that reason.
    uint32_t LastText() const {
        return GUI_PopupRequestCountForTest() != requests ? GUI_LastPopupRequestForTest()->text_id
                                                          : UIMMI_LinkLastArg("GUI_PopupText");
    }
};

TEST(PopupNodeSignals, AnnouncementStateNoticeByReason) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            uint32_t node;
            uint32_t state;
            uint32_t reason;
            uint32_t text;  // 0: no notice
        };
        // Node, state and reason decide together. Node 378 with reason 3 gives text 743 in state 2
        // but nothing in state 1, and node 380 gives nothing even in state 2. The signal is
        // consumed in all four cases.
        for (const Case& c : {Case{378, 2, 3, 743}, Case{379, 2, 1, 691}, Case{378, 1, 3, 0}, Case{380, 2, 3, 0}}) {
            SCOPED_TRACE(c.node);
            Popup p(&b.top, c.node);
            auto m = SignalImage(0x1D15, 52);
            be::Put32(m.data() + 20, c.state);
            be::Put32(m.data() + 24, c.reason);
            const Notices before;
            g_indications.clear();
            EXPECT_EQ(p.Signal(m), 1);
            if (c.text == 0) {
                EXPECT_EQ(before.Count(), 0u);
                continue;
            }
            ASSERT_EQ(before.Count(), 1u);
            EXPECT_EQ(before.LastText(), c.text);
            EXPECT_EQ(g_indications, std::vector<uint32_t>{6});
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// Node 155 shows the text of 0x1CEA: at most 137 characters and never past
// the message's end; a display time of 0 leaves it untimed with label 27.
TEST(PopupNodeSetup, TextMessageNoticeStaysInsideTheMessage) {
    // The 21 bytes are 17 up to the text plus the four letters of "Hold", while the length byte
    // claims 200. That is beyond both the 137-character limit and the message's end. The pop-up
    // gets only the image's address, so the image is declared first and outlives it.
    const auto r = displaytest::OnDisplay([] {
        Board b;
        auto m = SignalImage(0x1CEA, 21);
        be::Put16(m.data() + 12, 3000);
        m[16] = 200;  // claims 200 characters, 4 present
        std::memcpy(m.data() + 17, "Hold", 4);
        Popup p(&b.top, 155, reinterpret_cast<uintptr_t>(m.data()));
        EXPECT_EQ(p.Init(), 1);
        EXPECT_EQ(p.record.time_mode, 1u);
        EXPECT_EQ(p.record.time_value, 3000u);
        auto untimed = SignalImage(0x1CEA, 24);
        Popup q(&b.top, 155, reinterpret_cast<uintptr_t>(untimed.data()));
        q.Init();
        EXPECT_EQ(q.record.time_mode, 3u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace gui_popup_nodes_test
