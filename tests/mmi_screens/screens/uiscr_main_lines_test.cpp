// The main display's rebuild outside conventional operation: the eight
// notices (table, flags, the lowest slot shown), the first case of step 7
// that applies over the radio view's states, the start-up phase, the active
// alert's layout without counter and flag texts, and the channel events of
// 0x1C5C with their errors.
#include "mmi_screens/screens/uiscr_main_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/gui_popup.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"

namespace uiscr_main_lines_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A UI text of the default configuration.
std::string T(uint32_t id) {
    // The returned std::string copies the characters, so the result outlives the local buffer.
    char t[64];
    return UIMMI_GetText(id, t, sizeof t);
}

// Runs a test body on a board whose screen and engine state was reset first, so no test sees the
// notices, records or alerts of another. With expect_fatal set, the test passes only if the board
// stops fatally.
void OnScreens(std::function<void()> body, bool expect_fatal = false) {
    // The lambda given to OnBoard captures nothing and can therefore reach the body only through a
    // variable of static storage.
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        // The UI engine's queue is set up from its own task record before the resets and the body
        // run, so that messages posted to that task have a queue to go to.
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        SYSERR_ResetForTest();
        UIMMI_RecordsResetForTest();  // an earlier board's records are gone with its heap
        UISCR_TextAreaResetForTest();
        UISCR_MainLinesResetForTest();
        UIMMI_MainLinesResetForTest();
        UIMMI_CallViewResetForTest();
        UIMMI_ViewQueriesResetForTest();
        UIMMI_StatusRecordResetForTest();
        UIMMI_AlertsResetForTest();
        UIMMI_AttachResetForTest();
        // System type 2 and phase 2 are the starting point of each body; a test of another type or
        // phase sets it itself, as the start-up test does with phase 0.
        UIMMI_SetSystemType(2);  // trunked
        UIMMI_SetPhase(2);       // past the start-up phase
        UISCR_SetMainDisplayVariant(0);
        UISCR_InitNotices();
        b();
        UIMMI_MainLinesResetForTest();
        UISCR_MainLinesResetForTest();
        UISCR_TextAreaResetForTest();
        UIMMI_EngineResetForTest();
    });
    // The comparison works both ways: an unexpected fatal stop fails an ordinary test, and a
    // missing one fails a test that asks for it.
    EXPECT_EQ(r.fatal, expect_fatal) << r.code;
}

// Reads the text held in the area's line record, so a test can check a line without painting the
// panel.
std::string Detail(uint32_t line) { return UISCR_GetDetailArea()->lines[line].text; }
std::string Prompt(uint32_t line) { return UISCR_GetPromptArea()->lines[line].text; }

// The rebuild gets a null window, so the tests judge it by the layout number and the area texts it
// leaves behind.
void Rebuild() { UISCR_RefreshMainDisplayLines(nullptr, 0); }

// Builds a 0x1C5C message with the event word at byte 12 and the value word at byte 16, both
// big-endian. ChannelEvent(4, 0) thus holds 0, 0, 0, 4 in bytes 12 to 15 and zeros in 16 to 19.
// The header fields are written through the struct in host order.
Bytes ChannelEvent(uint32_t event, uint32_t value) {
    Bytes m(20, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 20;
    h->number = 0x1C5C;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    be::Put32(&m[12], event);
    be::Put32(&m[16], value);
    return m;
}
// The pointer borrows the vector's storage: it is good only while the vector lives and is not
// resized.
const OS_Message* AsMsg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// Searches the whole list of recent errors, not just the newest entry. An error raised earlier in
// the same body is found too, so each check needs a code that no earlier step of that body
// reports.
bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Takes all slots at once, so that a comparison also catches a change in a slot the step should
// have left alone.
std::vector<uint8_t> Flags() {
    std::vector<uint8_t> f;
    for (uint32_t i = 0; i < UISCR_NOTICE_SLOTS; ++i) f.push_back(UISCR_IsNoticeSet(i));
    return f;
}

// The party line from the current call record: the second party block with
// bit 5 of the call flag word, else the first; in each block the first text
// whose present byte is set; without one UI text 137. The incoming call's
// party comes under title 210.
TEST(MainDisplayParty, PartyLineFromTheCallRecord) {
    OnScreens([] {
        struct Case {
            const char* what;
            uint16_t flag_word;
            // The text starts one byte after its present byte. The two texts of a block lie 52
            // bytes apart (60 and 112, 244 and 296), and the second block lies 184 bytes after the
            // first (60 and 244).
            std::vector<std::pair<uint32_t, const char*>> texts;  // present byte offset, text
            std::string want;
        };
        // The last row has a text only at 60, in the first block, while bit 5 chooses the second:
        // the choice does not fall back to the other block, and text 137 appears.
        const std::vector<Case> cases = {
            {"first block, first text", 0, {{60, "Anna"}, {112, "Bert"}}, "Anna"},
            {"first block, second text", 0, {{112, "Bert"}}, "Bert"},
            {"second block by bit 5", 0x20, {{60, "Anna"}, {244, "Carl"}, {296, "Dora"}}, "Carl"},
            {"second block, its second text", 0x20, {{60, "Anna"}, {296, "Dora"}}, "Dora"},
            {"no text", 0x20, {{60, "Anna"}}, T(137)},
        };
        for (const Case& c : cases) {
            // A new zeroed record for each case keeps the present bytes of the previous case out,
            // and its zeros also end the texts, which are copied without a terminator.
            API_CallRecord record{};
            be::Put16(&record.raw[28], c.flag_word);
            for (const auto& [at, text] : c.texts) {
                record.raw[at] = 1;
                std::memcpy(&record.raw[at + 1], text, std::strlen(text));
            }
            // The party functions take no record; they work from the one stored here, so storing
            // has to come first.
            UIMMI_StoreCallView(&record);
            UISCR_ShowCallRecordParty();
            EXPECT_EQ(std::string(UISCR_GetCallPartyLine(0)), c.want) << c.what;
            EXPECT_EQ(std::string(UISCR_GetCallPartyText()), c.want) << c.what;
            EXPECT_EQ(std::string(UISCR_GetCallPartyLine(1)), "") << c.what;
        }
        // The record stored by the last case has no text in its chosen block, so the incoming
        // party is text 137 as well. Clearing the title first shows that 210 is set by the call
        // below.
        UISCR_SetCallPartyTitle(0);
        UISCR_ShowIncomingParty();
        EXPECT_EQ(UISCR_GetCallPartyTitle(), 210u);
        EXPECT_EQ(std::string(UISCR_GetCallPartyLine(0)), T(137));
    });
}

TEST(MainDisplayNotices, TableAndFlags) {
    OnScreens([] {
        // Indexed by slot. Slot 1 has an empty text, so it can be set and yet show nothing.
        const std::vector<std::string> texts = {T(100), "", T(88), T(428), T(170), T(92), T(93), T(150)};
        for (uint32_t i = 0; i < UISCR_NOTICE_SLOTS; ++i) EXPECT_EQ(UISCR_GetNoticeText(i), texts[i]) << i;
        EXPECT_EQ(Flags(), std::vector<uint8_t>(8, 0));

        // Argument order -> slots 0, 7, 4, 2, 5, 6: each flag alone sets its slot.
        const uint32_t slots[6] = {0, 7, 4, 2, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            uint8_t f[6] = {};
            f[i] = 1;
            // The call sets one slot and must also clear the one from the previous pass: with i =
            // 1, slot 7 goes up and slot 0 has to come down.
            UISCR_SetNoticeFlags(f[0], f[1], f[2], f[3], f[4], f[5], 0, 0);
            std::vector<uint8_t> want(8, 0);
            want[slots[i]] = 1;
            EXPECT_EQ(Flags(), want) << "argument " << i;
        }
        // The first, third and sixth arguments are set, which by the order above gives slots 0, 4
        // and 6.
        UISCR_SetNoticeFlags(1, 0, 1, 0, 0, 1, 0xFFFFFFFF, 1);
        EXPECT_EQ(Flags(), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 1, 0}));
        EXPECT_EQ(UISCR_GetIdentityByte(), 1);

        // All six clear: slots 1 and 3 stay, and keep the any-notice byte.
        const Bytes e8 = ChannelEvent(8, 0);
        // Event 8 sets slot 1 and event 17 sets slot 3, the two slots that none of the six flag
        // arguments reaches.
        UISCR_OnChannelEvent(AsMsg(e8));
        const Bytes e17 = ChannelEvent(17, 0);
        UISCR_OnChannelEvent(AsMsg(e17));
        UISCR_SetNoticeFlags(0, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(Flags(), (std::vector<uint8_t>{0, 1, 0, 1, 0, 0, 0, 0}));
        EXPECT_EQ(UISCR_IsAnyNoticeSet(), 1);
        // The any-notice byte has to follow single clears too: it reads 0 once both remaining
        // slots are gone.
        UISCR_ClearNotice(1);
        UISCR_ClearNotice(3);
        EXPECT_EQ(UISCR_IsAnyNoticeSet(), 0);

        // Slots 5 and 6 stay during the start-up phase.
        UISCR_SetNoticeFlags(0, 0, 0, 0, 1, 1, 0, 0);
        // Phase 1 still counts as start-up, so the clear leaves both slots alone; the same call in
        // phase 2 removes them.
        UIMMI_SetPhase(1);
        UISCR_ClearNotices5And6();
        EXPECT_EQ(UISCR_IsNoticeSet(5), 1);
        UIMMI_SetPhase(2);
        UISCR_ClearNotices5And6();
        EXPECT_EQ(UISCR_IsAnyNoticeSet(), 0);
    });
}

TEST(MainDisplayNotices, SlotAboveSevenIsABoundsViolation) {
    // Valid slots are 0 to 7, so 8 is the first number past the table and must stop the board.
    OnScreens([] { UISCR_ClearNotice(8); }, true);
}

TEST(MainDisplayLines, LowestNoticeSlotTakesTheDetailLine) {
    OnScreens([] {
        UISCR_SetTextAreaState(1);
        UISCR_SetNoticeFlags(0, 1, 1, 1, 0, 0, 0, 0);  // slots 7, 4, 2
        Rebuild();
        EXPECT_EQ(Detail(0), T(88));

        // Slot 1 shows nothing but counts: the status text does not follow.
        UISCR_SetStatusNames(1, 3, "Status", "");
        const Bytes e8 = ChannelEvent(8, 3);
        // Slots 2, 4 and 7 are still set, but slot 1 is lower and wins, so its empty text blanks
        // the line. No Rebuild is needed, because the event handler refreshes the lines itself.
        UISCR_OnChannelEvent(AsMsg(e8));
        EXPECT_EQ(Detail(0), "");
        EXPECT_EQ(UISCR_GetDetailArea()->second_flag, 0);
        UISCR_ClearNotice(1);
        // Slot 1 was cleared by number just before because this call does not touch it; here slots
        // 2, 4 and 7 go down.
        UISCR_SetNoticeFlags(0, 0, 0, 0, 0, 0, 0, 0);
        Rebuild();
        EXPECT_EQ(UISCR_GetDetailArea()->second_flag, 1) << "without a notice the status text goes in";
    });
}

TEST(MainDisplayLines, FirstCaseOfTheRadioViewThatApplies) {
    OnScreens([] {
        struct Case {
            const char* name;
            std::function<void()> set;
            uint32_t layout;
        };
        // Rows that set two conditions pin the order: the emergency byte wins over view state 2,
        // and the shown notice lines win over text-area state 3, which alone would give the
        // standard layout.
        const Case cases[] = {
            {"nothing applies", [] {}, UISCR_LAYOUT_NONE},
            {"text-area state 4", [] { UISCR_SetTextAreaState(4); }, UISCR_LAYOUT_STANDARD},
            {"text-area state 2", [] { UISCR_SetTextAreaState(2); }, UISCR_LAYOUT_NOTICE_LINES},
            {"view state 1", [] { UIMMI_SetViewState(1); }, UISCR_LAYOUT_NOTICE_LINES},
            {"view state 5", [] { UIMMI_SetViewState(5); }, UISCR_LAYOUT_IDLE_LINES},
            {"view state 3", [] { UIMMI_SetViewState(3); }, UISCR_LAYOUT_IDLE_LINES},
            {"emergency byte", [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_CA, 1); }, UISCR_LAYOUT_EMERGENCY},
            {"emergency before view state 2", [] {
                 UIMMI_ViewQuerySetForTest(UIMMI_VQ_CA, 1);
                 UIMMI_SetViewState(2);
             }, UISCR_LAYOUT_EMERGENCY},
            {"view state 2, call record idle", [] { UIMMI_SetViewState(2); }, UISCR_LAYOUT_TEXT115},
            {"notice lines shown", [] { UIMMI_SetNoticeLinesShown(1); }, UISCR_LAYOUT_NOTICE},
            {"state 3 after the notice lines", [] {
                 UIMMI_SetNoticeLinesShown(1);
                 UISCR_SetTextAreaState(3);
             }, UISCR_LAYOUT_NOTICE},
            {"text-area state 3", [] { UISCR_SetTextAreaState(3); }, UISCR_LAYOUT_STANDARD},
            {"view state 4", [] { UIMMI_SetViewState(4); }, UISCR_LAYOUT_VIEW4},
            {"mode-12 flag", [] { UIMMI_SetMode12Flag(1); }, UISCR_LAYOUT_TEXT269},
            {"active alert", [] { UIMMI_HandleAlertCode(10, 1); },
             UISCR_LAYOUT_ACTIVE_ALERT},
        };
        for (const Case& c : cases) {
            // Each condition is put back before the next row, since one left set could decide the
            // layout instead. An emergency byte kept at 1, for example, would hide the text 115
            // layout of view state 2.
            UISCR_ResetTextAreaState();
            UIMMI_SetViewState(0);
            UIMMI_ViewQueriesResetForTest();
            UIMMI_SetNoticeLinesShown(0);
            UIMMI_SetMode12Flag(0);
            UIMMI_AlertsResetForTest();
            c.set();
            Rebuild();
            EXPECT_EQ(UISCR_GetMainDisplayLayout(), c.layout) << c.name;
        }
        // The alert raised by the last row is still active here, yet the emergency byte decides
        // the prompt: text 174 appears, not the alert's 839.
        UIMMI_SetViewState(0);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_CA, 1);
        Rebuild();
        EXPECT_EQ(Prompt(0), T(174));
    });
}

TEST(MainDisplayLines, StartUpPhaseShowsOnlyTheVariantPicture) {
    OnScreens([] {
        UIMMI_SetPhase(0);
        UISCR_SetVariant1AndRefresh(nullptr);
        UISCR_SetNoticeFlags(1, 0, 0, 0, 0, 0, 0, 0);
        // Past the start-up phase this flag alone gives the notice layout, so the layout staying
        // at none shows that step 7 was left out.
        UIMMI_SetNoticeLinesShown(1);
        Rebuild();
        EXPECT_EQ(Prompt(0), T(46));
        EXPECT_EQ(Detail(0), T(100)) << "the notices of step 5 still apply";
        EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_NONE) << "no layout of step 7";
    });
}

TEST(MainDisplayLines, ActiveAlertSkipsCounterAndFlagTexts) {
    OnScreens([] {
        // Counter state 2 is the one waiting for its text. A rebuild that places the text moves it
        // on to 3, so the state tells whether the counter step ran.
        UISCR_SetCounterState(2);
        UIMMI_HandleAlertCode(10, 1);  // an alert notice raised while shown: text 839
        Rebuild();
        EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_ACTIVE_ALERT);
        EXPECT_EQ(Prompt(0), T(839));
        EXPECT_EQ(UISCR_GetCounterState(), 2u) << "no counter text in layout 15";
        // With the alert gone, the same rebuild now reaches the counter step and the state goes
        // from 2 to 3.
        UIMMI_AlertsResetForTest();
        Rebuild();
        EXPECT_EQ(UISCR_GetCounterState(), 3u) << "the counter text and its 1500 ms timer";
    });
}

TEST(MainDisplayLines, ChannelEvents) {
    OnScreens([] {
        // No main display window: error 2304, the event handled all the same.
        const Bytes set0 = ChannelEvent(1, 0);
        // The handler reports the missing window and still carries out the event: value 0 of event
        // 1 sets slot 0.
        UISCR_OnChannelEvent(AsMsg(set0));
        EXPECT_TRUE(Reported(2304));
        EXPECT_EQ(UISCR_IsNoticeSet(0), 1);

        struct Case {
            uint32_t event;
            uint32_t value;
            uint32_t error;
        };
        // Each value lies outside what its event accepts. Event 1, for example, sets slot 0 with
        // value 0 and clears it with value 1, so 2 is refused with error 2348.
        for (const Case& c : {Case{1, 2, 2348}, Case{4, 5, 2320}, Case{17, 9, 2364}}) {
            // Slot 0 is still set from the first event, so the comparison shows that a refused
            // value neither sets nor clears a slot.
            const std::vector<uint8_t> before = Flags();
            const Bytes m = ChannelEvent(c.event, c.value);
            UISCR_OnChannelEvent(AsMsg(m));
            EXPECT_TRUE(Reported(c.error)) << c.event;
            EXPECT_EQ(Flags(), before) << c.event;
        }
        const Bytes set7 = ChannelEvent(4, 0);
        UISCR_OnChannelEvent(AsMsg(set7));
        EXPECT_EQ(UISCR_IsNoticeSet(7), 1);
        const Bytes clear0 = ChannelEvent(1, 1);
        UISCR_OnChannelEvent(AsMsg(clear0));
        EXPECT_EQ(UISCR_IsNoticeSet(0), 0);

        // Events 1 and 4 are trunked only.
        UIMMI_SetSystemType(0);
        // Slot 0 was cleared just before, so it would be set again if the event were still obeyed
        // under system type 0.
        UISCR_OnChannelEvent(AsMsg(set0));
        EXPECT_EQ(UISCR_IsNoticeSet(0), 0);
    });
}

// A kept call text (a record with its kind word at 32 and 184 bytes from
// 72) takes the second-call layout: prompt 318 over the kept call's name;
// a second-call record (kind 6) shows prompt 882. Selection results: 0
// sets variant 1, 2 shows the alert kind's pop-up.
TEST(MainDisplayLines, KeptCallsAndSelectionResults) {
    OnScreens([] {
        // The offsets 32 and 72 count from the start of the message, header included. The zeroed
        // buffer leaves the kind word at 0 for the first record and ends the name.
        Bytes call(12 + 620, 0);
        auto* h = reinterpret_cast<OS_Message*>(call.data());
        h->length = static_cast<uint16_t>(call.size());
        h->number = 0x1C7E;
        std::memcpy(&call[72], "Anna Berg", 9);
        UISCR_OnCallTextRecord(nullptr, AsMsg(call));
        EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_SECOND_CALL);
        EXPECT_EQ(Prompt(0), T(318));
        EXPECT_EQ(Detail(0), "Anna Berg");
        be::Put32(&call[32], 6);
        // Both names have nine letters, so the new one covers the old exactly and the zero behind
        // it still ends the text.
        std::memcpy(&call[72], "Carl Dahl", 9);
        UISCR_OnCallTextRecord(nullptr, AsMsg(call));
        EXPECT_EQ(Prompt(0), T(882));
        EXPECT_EQ(Detail(0), "Carl Dahl");
        // Two records were delivered, so two ends are needed before a rebuild may leave the
        // second-call layout.
        UISCR_EndSecondCall(0);
        UISCR_EndSecondCall(0);
        Rebuild();
        EXPECT_NE(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_SECOND_CALL) << "both ended";

        Bytes result = ChannelEvent(0, 0);
        reinterpret_cast<OS_Message*>(result.data())->number = 0x1C59;
        // Makes room for the word at byte 20. Growing the vector may move its storage, so the
        // header pointer is taken again below.
        result.resize(24);
        reinterpret_cast<OS_Message*>(result.data())->length = 24;
        UISCR_OnSelectionResult(nullptr, AsMsg(result));
        EXPECT_EQ(UISCR_GetMainDisplayVariant(), 1u);
        // Result 2 shows the alert kind's pop-up and takes the variant back
        // from the second layout: 0 without it, 2 with it.
        be::Put32(&result[12], 2);
        be::Put32(&result[20], 2);
        // The pop-up count starts again from 0, so the 1 expected below belongs to this result
        // alone.
        GUI_PopupRequestResetForTest();
        UISCR_OnSelectionResult(nullptr, AsMsg(result));
        EXPECT_EQ(GUI_PopupTextCountForTest(), 1u);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 739u);
        EXPECT_EQ(UISCR_GetMainDisplayVariant(), 0u);
        UISCR_SetVariant1AndRefresh(nullptr);
        // With the second layout on, result 2 takes the variant back to 2 instead of 0. Variant 1
        // is set before it so that the change is visible.
        UISCR_SetSecondLayout(nullptr, 1);
        be::Put32(&result[20], 3);
        GUI_PopupRequestResetForTest();
        UISCR_OnSelectionResult(nullptr, AsMsg(result));
        EXPECT_EQ(GUI_PopupTextCountForTest(), 0u) << "kind 3 shows no pop-up";
        EXPECT_EQ(UISCR_GetMainDisplayVariant(), 2u);
        UISCR_SetSecondLayout(nullptr, 0);
    });
}

}  // namespace

}  // namespace uiscr_main_lines_test
