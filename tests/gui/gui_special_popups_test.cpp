// Special pop-ups: the application prompt (shown, refused, ignored, answered
// and withdrawn), the value adjuster's range and answers, the call-state
// notice of type 19, the glyph texts and letter test of the list screens,
// and the acknowledgement flag.
#include <gtest/gtest.h>

#include "gui/gui_open.h"
#include "mmi/display/uimmi_messages.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "storage/nv_store.h"
#include "system/util_text.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/gui/popup_nodes_support.h"

namespace gui_special_popups_test {

namespace {

using popnodetest::Board;
using popnodetest::Popup;
using popnodetest::SignalImage;
using popnodetest::g_indications;

// A prompt 0x1D57 from node 7 / sub-address 1 with the id, type and flags.
std::vector<uint8_t> Prompt(uint32_t id, uint32_t type, uint8_t show_anyway) {
    // Each text is copied without a terminator into a fixed field, with its length in the byte
    // after the field: "Go on?" fills 36 to 41 and its 6 stands at 81. A changed text needs its
    // length byte changed too.
    auto m = SignalImage(GUI_MSG_PROMPT, 120);
    m[10] = 7;
    m[11] = 1;
    be::Put32(m.data() + 12, id);
    be::Put32(m.data() + 16, type);
    std::memcpy(m.data() + 36, "Go on?", 6);
    m[81] = 6;
    std::memcpy(m.data() + 82, "Yes", 3);
    m[97] = 3;
    std::memcpy(m.data() + 98, "No", 2);
    m[113] = 2;
    m[114] = show_anyway;
    return m;
}

// The answers 0x1D58 sent: (prompt id, answer).
std::vector<std::pair<uint32_t, uint32_t>> Answers(Board& b) {
    // Draining takes the messages off the board, so a second call sees only answers sent since the
    // first. Messages with other numbers are dropped, so a test that needs them has to drain the
    // board itself.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : b.Drain()) {
        if (s.number == GUI_MSG_PROMPT_ANSWER) out.emplace_back(s.Word(12), s.Word(16));
    }
    return out;
}

TEST(ApplicationPrompt, OnlyTheIdleScreenShowsOrAnswersAPrompt) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        const auto prompt = Prompt(11, 0, 0);
        // A menu has the focus: the menu neither shows nor answers it; the
        // idle screen, reached next, answers 0 once.
        Pw_Window menu{};
        // The window points to this record through user_data, so both have to live as long as the
        // window is linked under the top window.
        GUI_WidgetBase menu_record{};
        menu_record.node_id = 2;
        menu_record.widget_class = 3;
        Pw_WindowInit(&b.top, 0, 0, 128, 60, &menu);
        menu.user_data = &menu_record;
        Pw_WindowMap(&b.top);
        Pw_WindowMap(&menu);
        GUI_TakeFocus(&menu);
        // These updates are consumed here so that the later check for an empty engine run sees
        // only what the prompt itself caused.
        b.RunEngine();  // the display updates of the mapping
        GUI_OnPromptSignal(&menu, prompt.data());
        EXPECT_TRUE(Answers(b).empty());
        GUI_OnPromptSignal(&b.top, prompt.data());
        EXPECT_EQ(Answers(b), (std::vector<std::pair<uint32_t, uint32_t>>{{11, 0}}));
        EXPECT_TRUE(b.RunEngine().empty()) << "nothing opened";
        // A prompt shorter than its fields is reported and neither shown nor
        // answered.
        auto short_prompt = prompt;
        // Buffer and header length are cut together, so the message is consistent but too short.
        // At 60 bytes the prompt text at 36 is still there, while its length at 81, both labels
        // and the flag at 114 are gone.
        short_prompt.resize(60);
        reinterpret_cast<OS_Message*>(short_prompt.data())->length = 60;
        // Clearing the error list first ties the single report counted below to the short prompt.
        SYSERR_ResetForTest();
        GUI_OnPromptSignal(&b.top, short_prompt.data());
        EXPECT_TRUE(Answers(b).empty());
        EXPECT_EQ(SYSERR_RecentCount(), 1u);
        // With the show-anyway flag it is shown: answered 1 and opened.
        GUI_OnPromptSignal(&b.top, Prompt(12, 0, 1).data());
        EXPECT_EQ(Answers(b), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 1}}));
        // The menu is a local variable linked under the board's top window, and it goes out of
        // scope before the board. It has to be unlinked first, or the top window would keep a
        // pointer to a dead child.
        Pw_WindowDestroy(&menu);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ApplicationPrompt, KeysAnswerByLabelAndDestructionWithoutAnAnswerWithdraws) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        // Both blocks build their pop-up from this one message by address, so it is declared
        // outside them and outlives both.
        const auto prompt = Prompt(21, 5, 0);
        {
            // First run: key 14 answers with 4 for prompt 21. The destruction that follows must
            // then stay silent, since the sender expects one answer per prompt.
            Popup p(&b.top, 398, reinterpret_cast<uintptr_t>(prompt.data()));
            EXPECT_EQ(p.Init(), 1);
            EXPECT_EQ(p.record.kind, 14u);
            EXPECT_EQ(p.record.time_mode, 1u);
            EXPECT_STREQ(p.record.base.label1.text, "Yes");
            EXPECT_STREQ(p.record.base.label2.text, "No");
            EXPECT_EQ(p.Key(14), 1);
            EXPECT_EQ(Answers(b), (std::vector<std::pair<uint32_t, uint32_t>>{{21, 4}}));
            GUI_PopupNodeDestroyed(&p.window, &p.record);
            EXPECT_TRUE(Answers(b).empty()) << "answered already";
            OS_Free(p.record.base.attachment);
        }
        {
            Popup p(&b.top, 398, reinterpret_cast<uintptr_t>(prompt.data()));
            p.Init();
            // The label is blanked after Init because Init fills it from the message. With no
            // label, key 13 has nothing to answer and only raises indication 6.
            std::memset(p.record.base.label1.text, 0, sizeof p.record.base.label1.text);
            // Clearing here leaves out anything raised while the pop-up was set up, so the
            // comparison sees key 13 alone.
            g_indications.clear();
            EXPECT_EQ(p.Key(13), 1);
            EXPECT_EQ(g_indications, std::vector<uint32_t>{6});
            EXPECT_TRUE(Answers(b).empty());
            GUI_PopupNodeDestroyed(&p.window, &p.record);
            // No key has answered, so destroying the pop-up reports the withdrawal as 2. This
            // differs from the 4 of key 14 and lets the sender tell the two apart.
            EXPECT_EQ(Answers(b), (std::vector<std::pair<uint32_t, uint32_t>>{{21, 2}}));
            OS_Free(p.record.base.attachment);
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ValueAdjuster, StepsWithinTheRangeAndAnswersTheInitialOrTheAdjustedValue) {
    // A failed ASSERT inside the lambda returns from the lambda only, so the check of r.fatal
    // after it still runs.
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 45);
        // The setup sends the range request 0x1CD1 and installs the callback. The keys are tried
        // only after the reply 0x1CD2 has gone through the handler, because that reply brings the
        // current value, the limit and the step.
        GUI_SetupValueAdjuster(&p.window);
        auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, 0x1CD1);
        ASSERT_NE(p.record.callback, nullptr);
        // Range: current 8, 0..10, step 3.
        auto range = SignalImage(0x1CD2, 28);
        // The reply holds the current value at 18, the upper end at 22 and the step at 24, as
        // big-endian 16-bit numbers. The lower end 0 is not written here.
        range[16] = 1;
        be::Put16(range.data() + 18, 8);
        be::Put16(range.data() + 22, 10);
        be::Put16(range.data() + 24, 3);
        // An event of type 9 carries the address of the message as a number, so the message buffer
        // must stay alive during the handler call.
        Pw_Event e{9, &p.window, reinterpret_cast<uintptr_t>(range.data()), 0};
        EXPECT_EQ(p.record.base.handler(&e), 1);
        uint8_t byte = 0;
        // Key 15 goes from 8 to 11, which is cut to 10 and still counts as a step, so the callback
        // returns 1. The repeat finds the value at 10 already, changes nothing and returns 2.
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY15, &byte), 1u) << "clipped to 10";
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_REPEAT15, &byte), 2u) << "at the maximum";
        // The marks follow the value: at 10 there is nothing above, but lower values can still be
        // reached.
        EXPECT_EQ(p.record.more_above, 0);
        EXPECT_EQ(p.record.more_below, 1);
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY14, &byte), 1u);
        // A callback sets this byte to 1 to ask for the pop-up to be closed.
        EXPECT_EQ(byte, 1);
        // Key 13 is tried on the same record after the value has moved to 10 and still sends 8.
        // The initial value therefore has to be kept apart from the adjusted one.
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY13, &byte), 1u);
        sent = b.Drain();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].Word(12), 1u);
        EXPECT_EQ(be::Get16(sent[0].bytes.data() + 16), 10) << "key 14: the adjusted value";
        EXPECT_EQ(be::Get16(sent[1].bytes.data() + 16), 8) << "key 13: the initial value";
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CallNotice, TypeNineteenOnlyAcknowledges) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        GUI_ShowCallNotice(19, 0, 0, "Bob");
        EXPECT_EQ(g_indications, std::vector<uint32_t>{5});
        EXPECT_TRUE(b.RunEngine().empty()) << "no pop-up requested";
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ListScreenServices, GlyphTextsAndLetterTest) {
    struct Glyphs {
        uint32_t flags;
        const char* text;
    };
    // Flags 9 is 8 plus 1 and gives the texts of both, that of flag 1 first. The literal for flags
    // 6 is split after \x13 because a hex escape takes every hex digit that follows, so the 0
    // would become part of it.
    for (const Glyphs& c : {Glyphs{0, ""}, Glyphs{1, "\x13/"}, Glyphs{6, "\x13" "0t"}, Glyphs{8, "\x12+"},
                            Glyphs{9, "\x13/\x12+"}}) {
        char out[8];
        GUI_FlagGlyphText(c.flags, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.flags;
    }
    struct Letters {
        const char* text;
        int expected;
    };
    // The empty text passes because it holds nothing to refuse. The line break and the byte 0xBF
    // fail although neither is a letter, so the test accepts a limited set of characters rather
    // than just looking for letters.
    for (const Letters& c : {Letters{"0123 #*", 1}, Letters{"12a", 0}, Letters{"", 1}, Letters{"1\n2", 0},
                             Letters{"\xBF", 0}}) {
        EXPECT_EQ(GUI_IsTextWithoutLetters(c.text), c.expected) << c.text;
    }
}

}  // namespace

namespace {

GUI_UnitDetails Unit(uint8_t flags, std::initializer_list<uint8_t> options, uint32_t kind = 0,
                     const char* text = "") {
    // Options are given by position and the rest stay zero: {0, 0, 1} sets only the third, called
    // option 3 in the cases below. The list must fit into the options array.
    GUI_UnitDetails u{};
    u.unit_id = 3;
    u.flags = flags;
    uint32_t i = 0;
    for (uint8_t o : options) u.options[i++] = o;
    u.kind = kind;
    UTIL_StrCopyBounded(u.text, text, sizeof u.text);
    return u;
}

// A scan-list edit chosen on a member list: request 0x1CAC carries the list
// entry, the member and the edit operation of the list kind; a screen of
// another list entry or of another kind sends nothing and is reported (214).
TEST(ListScreenServices, ScanListEditsByTheListKind) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        UISCR_ListScreen screen{};
        // The third argument of the request has to equal this value, otherwise the screen belongs
        // to another list entry.
        screen.record_value = 7;
        const uint8_t own = OS_GetLocalNodeId();
        // The operation is not simply the kind minus 20: kinds 20 and 21 give 0 and 1, but 22
        // gives 3, and no kind here gives 2.
        for (const auto& [kind, operation] : {std::pair<uint32_t, uint32_t>{20, 0}, {21, 1}, {22, 3}, {23, 4},
                                              {24, 5}}) {
            screen.list.kind = kind;
            GUI_AnswerListRequest(nullptr, &screen, 7, 12);
            const auto sent = b.Drain();
            ASSERT_EQ(sent.size(), 1u) << kind;
            EXPECT_EQ(sent[0].number, 0x1CAC);
            ASSERT_EQ(sent[0].bytes.size(), 20u);
            EXPECT_EQ(sent[0].bytes[8], own) << "the answer 0x1CAD comes back here";
            EXPECT_EQ(be::Get16(sent[0].bytes.data() + 12), 7);
            EXPECT_EQ(be::Get16(sent[0].bytes.data() + 14), 12);
            EXPECT_EQ(be::Get32(sent[0].bytes.data() + 16), operation) << kind;
        }
        SYSERR_ResetForTest();
        // The kind is still 24 from the last pass of the loop, a valid one, so only the entry 8
        // against the screen's 7 is wrong. The next call turns this round: entry 7 fits and only
        // kind 25 is wrong.
        GUI_AnswerListRequest(nullptr, &screen, 8, 12);
        screen.list.kind = 25;
        GUI_AnswerListRequest(nullptr, &screen, 7, 12);
        EXPECT_TRUE(b.Drain().empty());
        // The count is asserted before the entries are read, so that a missing report ends the
        // test instead of leading to a read of an entry that is not there.
        ASSERT_EQ(SYSERR_RecentCount(), 2u);
        EXPECT_EQ(SYSERR_RecentAt(0)->code, 214u);
        EXPECT_EQ(SYSERR_RecentAt(1)->code, 214u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(UnitDetails, MenuItemsOfferedByOptionsFlagsAndTheEngineGate) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            const char* what;
            GUI_UnitDetails unit;
            uint32_t gate;
            uint32_t node;
            uint32_t offered;
        };
        // Each rule is shown from both sides. For 299, flag bit 5 hides the item with the gate at
        // 0 and no longer with the gate at 1. For 301, the first option is read as bits: 2 leaves
        // bit 0 clear and the item is offered, 1 sets it and the item is hidden.
        const Case cases[] = {
            {"299 option 3, quiet flags", Unit(0, {0, 0, 1}), 0, 299, 1},
            {"299 option 3, bit 0", Unit(0x01, {0, 0, 1}), 0, 299, 0},
            {"299 option 3, bit 5 without gate", Unit(0x20, {0, 0, 1}), 0, 299, 0},
            {"299 option 3, bit 5 with gate", Unit(0x20, {0, 0, 1}), 1, 299, 1},
            {"299 option 5 and bit 7", Unit(0x81, {0, 0, 0, 0, 1}), 0, 299, 1},
            {"300 option 4 and bit 0", Unit(0x01, {0, 0, 0, 1}), 0, 300, 1},
            {"300 option 4, bit 6", Unit(0x41, {0, 0, 0, 1}), 0, 300, 0},
            {"301 option 2, option 1 bit 0 clear", Unit(0x50, {2, 1}), 0, 301, 1},
            {"301 option 1 bit 0 set", Unit(0, {1, 1}), 0, 301, 0},
            {"302 option 2", Unit(0, {0, 1}), 0, 302, 1},
            {"302 option 2, bit 3", Unit(0x08, {0, 1}), 0, 302, 0},
            {"303 option 2, bit 1", Unit(0x02, {0, 1}), 0, 303, 0},
            {"306 option 5", Unit(0, {0, 0, 0, 0, 1}), 0, 306, 1},
            {"306 option 5, bit 7", Unit(0x80, {0, 0, 0, 0, 1}), 0, 306, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The gate outlives a single case, so it is set for each one, also when it is 0.
            // Otherwise the case with the gate open would affect those after it.
            UIMMI_SetUnitDetailsGate(static_cast<uint8_t>(c.gate));
            GUI_SetUnitDetails(&c.unit);
            EXPECT_EQ(GUI_UnitDetailsItemOffered(c.node), c.offered);
        }
        SYSERR_ResetForTest();
        // Node 304 has no rule among these items. The answer is then 0 and error 786 is reported,
        // so a menu item without a rule stays hidden but leaves a trace.
        EXPECT_EQ(GUI_UnitDetailsItemOffered(304), 0u);
        ASSERT_EQ(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(0)->code, 786u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(UnitDetails, RowsFollowTheFlagsAndSkipEmptyLines) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            GUI_UnitDetails unit;
            std::vector<std::string> rows;  // after the title row
        };
        // A line break parts the text into two rows. Flags 0x21 show both "Bob" and "Depot", while
        // flags 0x02 drop the second. In "\nx" the first line is empty and only "x" appears.
        const Case cases[] = {
            {Unit(0x21, {}, 0, "Bob\nDepot"), {"Busy", "Present", "Bob", "Depot"}},
            {Unit(0x02, {}, 0, "Bob\nDepot"), {"Available", "Absent", "Bob"}},
            {Unit(0x10, {}, 3, ""), {"Not reachable", "No name", "No details"}},
            {Unit(0x80, {}, 2, "\nx"), {"Status unknown", "Priority unit", "Unit", "x"}},
        };
        for (const Case& c : cases) {
            GUI_SetUnitDetails(&c.unit);
            GUI_RowTextFn* const* rows = nullptr;
            // The call returns the number of entries and points rows at a table of functions, each
            // of which writes the text of one row.
            const uint32_t n = GUI_UnitDetailsRows(&rows);
            std::vector<std::string> texts;
            for (uint32_t i = 0; i < n; ++i) {
                // The count includes unused places, which are null and must be passed over before
                // the call. A function may also write an empty text, which likewise means that no
                // row is shown.
                if (rows[i] == nullptr) continue;
                char text[36];
                rows[i](text, sizeof text);
                if (text[0] != '\0') texts.push_back(text);
            }
            // The flags are a byte, which a stream would print as a character, hence the
            // conversion to int.
            EXPECT_EQ(texts, c.rows) << int(c.unit.flags);
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

TEST(SendList, EntryRequestsByDialEntryType) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        // The status text has to be set before the entries are posted, since the request for entry
        // type 4 carries it.
        UIMMI_SetStatusText("On my way");
        // Entry type 3 gives request 0x1D25 with both halves of the address at 16 and 18, and type
        // 4 gives 0x1D24 with the status text. The order of the calls fixes the order in sent.
        GUI_PostSendListEntry(3, 0x1234, 0x0056, 7);
        GUI_PostSendListEntry(4, 1, 2, 7);
        const auto sent = b.Drain();
        ASSERT_EQ(sent.size(), 2u);
        const auto& entry = sent[0];
        EXPECT_EQ(entry.number, 0x1D25);
        ASSERT_EQ(entry.bytes.size(), 32u);
        EXPECT_EQ(entry.bytes[8], OS_GetLocalNodeId());
        EXPECT_EQ(entry.bytes[9], 0);
        EXPECT_EQ(be::Get16(entry.bytes.data() + 16), 0x1234);
        EXPECT_EQ(be::Get16(entry.bytes.data() + 18), 0x0056);
        EXPECT_EQ(be::Get16(entry.bytes.data() + 20), 32);
        EXPECT_EQ(entry.bytes[28], 7);
        const auto& status = sent[1];
        EXPECT_EQ(status.number, 0x1D24);
        ASSERT_EQ(status.bytes.size(), 160u);
        // The text is sent with its length in front: 9 at 28, then the nine characters of "On my
        // way" from 30 on.
        EXPECT_EQ(be::Get16(status.bytes.data() + 28), 9);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.bytes.data() + 30), 9), "On my way");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SendList, WithStatusFlagsTheStatusSendScreensOpenInstead) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        // The status record is shared by the whole program. The flag that diverts the send list is
        // therefore set here and put back to 0 at the end, or later tests would take this path
        // too.
        UIMMI_GetStatusRecord()->flagsByte = 1;
        Pw_Window opener{};
        GUI_WidgetBase head{};
        head.node_id = 416;
        opener.user_data = &head;
        // Messages from the setup are thrown away, so the list requests collected below come from
        // opening the send list.
        b.Drain();
        // The call returns null although a screen opens, so the new screen is found through the
        // opener's first child.
        EXPECT_EQ(GUI_OpenSendList(&opener, 93, 0, 4), nullptr);
        // status list B (node 108) opens over the opener, with the code and the
        // list form as its flags, and asks for its list (kind 46)
        Pw_Window* list = opener.first_child;
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(UISCR_IsListScreen(list), 1);
        const auto* screen = UISCR_GetOwningScreen(list);
        EXPECT_EQ(GUI_MaskNodeId(screen->head.node_id), 108u);
        // The code 33 is 0x21 and the list form is 0x100, so they share no bits and add up to
        // 0x121 without disturbing each other.
        EXPECT_EQ(screen->head.value, 33u + 0x100u);
        std::vector<uint32_t> kinds;
        for (const auto& sent : b.Drain()) {
            if (sent.number == UILIST_MSG_OPEN) kinds.push_back(sent.Word(12));
        }
        EXPECT_EQ(kinds, std::vector<uint32_t>{46});
        EXPECT_EQ(g_indications, std::vector<uint32_t>{5});
        STANDIN_OptsResetAnswers();
        UIMMI_GetStatusRecord()->flagsByte = 0;
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

TEST(CallNotice, TextKindAndIndicationByType) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            uint32_t type;
            uint32_t value;
            const char* name;
            uint32_t text_id;
            const char* text;
            uint32_t kind;
            uint32_t indication;
        };
        // Name and value choose the text as well as the type. Type 14 with value 1 says "Bob
        // ended", but without a name falls back to text 957 with the number. Type 11 changes from
        // 608 to 957 once its value is not 0, and its kind and indication change too. The long
        // name is cut to 15 characters.
        const Case cases[] = {
            {2, 0, "Bob", 581, "Bob is calling", 4, 195},
            {2, 0, "", 581, "Unknown is calling", 4, 195},
            {11, 0, "Bob", 608, "Call not possible", 4, 195},
            {14, 1, "Bob", 502, "Bob ended", 2, 0},
            {14, 1, "", 957, "Call failed: 1", 2, 0},
            {11, 7, "Bob", 957, "Call failed: 7", 2, 0},
            {17, 3, "Bob", 939, "Queue position 3", 2, 132},
            {17, 1, "Bob", 503, "Bob busy", 2, 132},
            {21, 5, "Bob", 964, "Bob: 5", 1, 0},
            {16, 0, "A very long name indeed", 618, "A very long nam: emergency", 5, 56},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            char text[110];
            // No case expects 99, so an output that is never written fails the test. A start value
            // of 0 would hide this, as several cases expect indication 0.
            uint32_t kind = 99, indication = 99;
            EXPECT_EQ(GUI_CallNoticeText(c.type, c.value, c.name, text, sizeof text, &kind, &indication), c.text_id);
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(indication, c.indication);
        }
        // Type 19 has no notice.
        char text[110];
        uint32_t kind, indication;
        EXPECT_EQ(GUI_CallNoticeText(19, 0, "Bob", text, sizeof text, &kind, &indication), 0u);
        EXPECT_STREQ(text, "");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// A measurement answer 0x1C7D from a node with its type and text.
std::vector<uint8_t> Answer(uint8_t node, uint32_t type, const char* text) {
    // The text has no terminator and its length stands at 17. It starts at 18 and has to fit into
    // the rest of the 88 bytes, which is 70.
    auto m = SignalImage(0x1C7D, 88);
    m[10] = node;
    be::Put32(m.data() + 12, type);
    m[17] = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(m.data() + 18, text, std::strlen(text));
    return m;
}

// A key name longer than the text area scrolls by a row with keys 15 and
// 16 (events 4 and 5), refused at both ends, with the scroll marks current.
TEST(KeyInformation, ALongNameScrollsByRowsAndStopsAtItsEnds) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 47);
        GUI_SetupInfoPopup(&p.window);
        ASSERT_NE(p.record.base.handler, nullptr);
        auto m = SignalImage(0x1C7A, 160);
        // The name has 80 characters, enough to need more rows than are shown. Its different words
        // make it possible to tell which part is visible.
        const char* name = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
        m[17] = static_cast<uint8_t>(std::strlen(name));
        std::memcpy(m.data() + 18, name, std::strlen(name));
        Pw_Event e{9, &p.window, reinterpret_cast<uintptr_t>(m.data()), 0};
        ASSERT_EQ(p.record.base.handler(&e), 1);
        // The row is copied because scrolling rewrites the record's rows, and the start must be
        // recognised again at the end.
        const std::string first = p.record.rows[0];
        ASSERT_EQ(first.rfind("one", 0), 0u) << first;
        EXPECT_EQ(p.record.more_above, 0);
        ASSERT_EQ(p.record.more_below, 1) << "the name takes more rows than are shown";

        uint8_t byte = 0;
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY15, &byte), 2u) << "refused at the top";
        // After one step down, the second row has to become the first, which proves a scroll by
        // one row and not by a page.
        const std::string second = p.record.rows[1];
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY16, &byte), 1u);
        EXPECT_EQ(std::string(p.record.rows[0]), second);
        EXPECT_EQ(p.record.more_above, 1);
        // Counting starts at 1 for the step already taken. The limit of 20 ends the loop if the
        // mark below never clears.
        int steps = 1;
        while (p.record.more_below != 0 && steps < 20) {
            EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY16, &byte), 1u);
            ++steps;
        }
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY16, &byte), 2u) << "refused at the end";
        std::string shown;
        // Rows are joined with a space so that the last word of one row does not run into the
        // first of the next.
        for (const auto& row : p.record.rows) shown += std::string(row) + " ";
        EXPECT_NE(shown.find("fourteen"), std::string::npos) << shown;
        // As many steps up as were accepted down must lead back to the first row. The refused
        // press at the end is not counted, since it moved nothing.
        for (int i = 0; i < steps; ++i) {
            EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY15, &byte), 1u);
        }
        EXPECT_EQ(std::string(p.record.rows[0]), first);
        EXPECT_EQ(p.record.more_above, 0);
        EXPECT_EQ(byte, 0) << "scrolling never closes";
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Measurement, AsksByNodeAndTakesOnlyItsOwnAnswer) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 59);
        // The same setup function serves nodes 47 and 59, and the node decides what is asked for
        // and which message the handler takes.
        GUI_SetupInfoPopup(&p.window);
        // Node 59 asks the local unit for type 0.
        const auto asked = b.Drain();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].number, 0x1C7C);
        EXPECT_EQ(asked[0].bytes[8], OS_GetLocalNodeId());
        EXPECT_EQ(be::Get32(asked[0].bytes.data() + 12), 0u);
        EXPECT_EQ(p.record.kind, 14u);
        EXPECT_EQ(p.record.time_mode, 1u);
        ASSERT_NE(p.record.base.handler, nullptr);
        ASSERT_NE(p.record.callback, nullptr);
        struct Case {
            uint8_t node;
            uint32_t type;
            int consumed;
        };
        const uint8_t own = OS_GetLocalNodeId();
        // The first two answers each differ from the right one in a single point, the type 3 or
        // the next node id, so each check is tested alone. The cast is needed because own + 1 is
        // an int, which braces do not narrow to a byte.
        for (const Case& c : {Case{own, 3, 0}, Case{static_cast<uint8_t>(own + 1), 0, 0}, Case{own, 0, 1}}) {
            const auto m = Answer(c.node, c.type, "12.5 V");
            Pw_Event e{9, &p.window, reinterpret_cast<uintptr_t>(m.data()), 0};
            EXPECT_EQ(p.record.base.handler(&e), c.consumed) << int(c.node) << " " << c.type;
        }
        uint8_t byte = 0;
        // Key 14 is refused with 2, while key 13 is accepted and sets the byte that asks for
        // closing.
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY14, &byte), 2u);
        EXPECT_EQ(p.record.callback(&p.window, GUI_POPUP_EV_KEY13, &byte), 1u);
        EXPECT_EQ(byte, 1);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

TEST(EventNotice, TextByTheRecordsWord20) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        struct Case {
            uint32_t word20;
            uint32_t text;
            bool argument;  // the party text follows
        };
        // Several codes share a text, such as 2 and 20 with 350. Codes 0 and 33 both get 357,
        // which takes no party text, and neither does 630 for code 19.
        const Case cases[] = {{2, 350, true}, {20, 350, true}, {3, 353, true},  {8, 352, true}, {21, 352, true},
                              {10, 355, true}, {19, 630, false}, {0, 357, false}, {33, 357, false}};
        // A null party text becomes an empty one, because a std::string must not be built from a
        // null pointer.
        const std::string party = UIMMI_GetCallPartyText() != nullptr ? UIMMI_GetCallPartyText() : "";
        for (const Case& c : cases) {
            std::vector<uint8_t> record(32, 0);
            be::Put32(record.data() + 16, 8);
            be::Put32(record.data() + 20, c.word20);
            char argument[36];
            EXPECT_EQ(GUI_EventNoticeText(record.data(), argument, sizeof argument), c.text) << c.word20;
            // The buffer is not cleared beforehand, so a text without an argument must still write
            // an empty string into it.
            EXPECT_EQ(std::string(argument), c.argument ? party : "") << c.word20;
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// The acknowledgement flag is settings item 52: confirming or clearing
// writes it only once armed.
TEST(AckFlag, WrittenOnlyWhileArmed) {
    perstest::WithStore([] {
        // The armed state lives outside the test, so it is reset first. Otherwise an earlier
        // arming would let the first confirmation write.
        GUI_SpecialPopupsResetForTest();
        // The start value is neither 0 nor 1, so a read that delivers nothing cannot pass for a
        // stored flag.
        uint8_t v = 0xAA;
        GUI_ConfirmAck();
        NV_ReadItem(52, &v, 1);
        EXPECT_EQ(v, 0) << "not armed: nothing written";
        GUI_ArmAck();
        GUI_ConfirmAck();
        NV_ReadItem(52, &v, 1);
        EXPECT_EQ(v, 1);
        EXPECT_EQ(GUI_GetAckFlag(), 1);
        // Clearing writes 0 without being armed again, so the confirmation before it must leave
        // the flag armed.
        GUI_ClearAckFlag();
        NV_ReadItem(52, &v, 1);
        EXPECT_EQ(v, 0);
    });
}

}  // namespace

namespace {

TEST(LevelBar, TimedWithTheBarBetweenTheMinimumAndTheTop) {
    const auto r = displaytest::OnDisplay([] {
        Board b;
        Popup p(&b.top, 81);
        EXPECT_EQ(p.Init(), 1);
        EXPECT_EQ(p.record.time_mode, 1u);
        EXPECT_EQ(p.record.kind, 12u);
        EXPECT_EQ(p.record.rows_preset, 1);
        // The empty bar is checked before key 28 is pressed, because that key changes the level
        // the bar is drawn from.
        EXPECT_EQ(p.Row(1), "----------") << "level 0";
        EXPECT_EQ(p.Row(2), "Low\x12High");
        // The level is kept by the control head, not in the pop-up's record. Only the direction is
        // tested, so the size of a step may change without breaking this.
        const uint8_t before = UIMMI_GetControlHeadLevel();
        EXPECT_EQ(p.Key(28), 1);
        EXPECT_GT(UIMMI_GetControlHeadLevel(), before) << "key 28 raises";
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace gui_special_popups_test
