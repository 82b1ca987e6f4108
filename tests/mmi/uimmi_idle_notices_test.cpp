// The radio status mirror (0x1CD9) with its name pop-ups and recheck timer,
// the conventional idle notices (0x1C20, 0x1C22, 0x1D5B, 0x1CD3), option
// kind 20, position texts and events, and the recent-action marker.
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/display/uimmi_idle_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "system/util_text.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"

namespace uimmi_idle_notices_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a zero-filled message whose size is also its length field. The length must cover at least
// the OS_Message header, because the header is written into the same bytes. The zeros matter:
// fields a builder leaves out read as absent flags, empty texts and value 0.
Bytes Message(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    return m;
}
// The result points into the vector and does not own it. Passing a temporary, as in Msg(Notice(1,
// "")), works because the temporary lives until the whole call expression ends; keeping the
// pointer for a later statement would not.
const OS_Message* Msg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }
// Copies the characters without a terminator and relies on the zero fill from Message() to end the
// text. The caller must pick a text that fits its field, with room left for a zero byte.
void PutText(Bytes& m, uint32_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) m[at + i] = static_cast<uint8_t>(text[i]);
}

// What the engine task was sent: pop-ups as "P<node>:<text>[:data..]",
// other events as "E<number>"; call-messages run.
std::vector<std::string> g_ind;
// Takes everything waiting for the engine task, so a call whose result is ignored serves to
// discard what earlier steps queued. Tests do this before the step they want to check.
std::vector<std::string> Sent() {
    std::vector<std::string> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
        GUI_PopupRequestFields f{};
        // A 0x8023 message counts as a pop-up only if it also decodes; one that does not is listed
        // as the plain event E32803, so it still shows up in a comparison.
        if (m->number == 0x8023 && GUI_DecodePopupRequest(m, &f) != 0) {
            std::string s = "P" + std::to_string(f.node) + ":" + std::to_string(f.text_id);
            for (const auto& t : f.texts) {
                // Empty text slots leave no trace in the string. A pop-up with an empty first text
                // and "B2" as its second therefore reads "P149:553:B2", and the string does not
                // tell which slot was filled.
                if (t[0] != '\0') s += std::string(":") + t;
            }
            out.push_back(s);
        } else {
            out.push_back("E" + std::to_string(m->number));
        }
    });
    return out;
}

// Keeps just the on value and the indication number, as in "1,195"; the first and last arguments
// are dropped and so are not checked by these tests.
void KeepIndication(const char*, uint8_t on, uint32_t id, uint32_t) {
    g_ind.push_back(std::to_string(on) + "," + std::to_string(id));
}

// Virtual time passes without the engine task's queue being taken.
void Wait(unsigned ms) {
    // One delay unit stands for 10 ms, so a time that is not a multiple of 10 is rounded up: 2020
    // ms gives 202 units.
    for (unsigned t = 0; t < ms; t += 10) cyg_thread_delay(1);
}

// The status record as at power-on (its timers lived on an earlier board).
void ClearRecord(void) { *UIMMI_GetStatusRecord() = UIMMI_StatusRecord{}; }

// Unlike Wait(), this runs the calls queued for the engine task after every 10 ms step, so work a
// timer hands to that task is done at its own time and not all at once later.
void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
    }
}

// Set anew by each OnEngine() run, before the body starts. It belongs to the display built in that
// run, so it should be used inside the body and nowhere else.
Pw_Window* g_main = nullptr;

// Runs the body on the simulated board with a fresh user interface state. The replacements change
// single lines of the default configuration, which is why a test that needs another option value
// calls this again instead of switching it midway.
void OnEngine(std::function<void()> body, const uidbtest::Replacements& config = {}) {
    static std::function<void()> b;
    // The function given to OnBoard captures nothing, so the body reaches it through this static.
    // For the same reason OnEngine() must not be called from inside a body: the inner call would
    // overwrite the one still running.
    b = std::move(body);
    uidbtest::DefaultUi ui(config);
    const drvtest::Result r = drvtest::OnBoard([] {
        // Both queues are set up before the other parts are reset, since the tests read what
        // arrives in them: Sent() takes the engine task's queue, and the option test takes that of
        // the PERS task.
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        const OS_TaskRecord* pers = OS_GetTaskRecord(OS_TASK_PERS);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), pers->pool.get(), pers->pool_units, 0, 0, 0);
        ClearRecord();
        UIMMI_IdleNoticesResetForTest();
        UISCR_TextAreaResetForTest();
        UISCR_ClearPartyText();  // a notification screen of an earlier test stores its text there
        UISCR_IdleOpsResetForTest();  // no party text left by an earlier run
        GUI_ScreenManagerResetForTest();
        UIMMI_FillMenuTree(1);
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        GUI_WidgetBase head{};
        GUI_InitWidgetTemplate(&head, 0, 1);
        GUI_InitWidgetFromNode(&head, 1);
        g_main = GUI_CreateChildLikeParent(&display.root, &head, sizeof head);
        g_ind.clear();
        // Installed after the set-up and directly before the body, so that indications raised
        // while the screens are built do not reach g_ind. It is taken out again before the
        // clean-up for the same reason.
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        // Forgets the timer pointers the body left in the record, as those timers belong to this
        // board run. This does not delete the timers; a body that goes on after clearing the
        // record has to delete them itself.
        ClearRecord();
        UISCR_TextAreaResetForTest();
        UIMMI_EngineResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The tests fill this by position, so the order of the fields is part of every case table: long
// name, short name, gate, text A, text B, indicator, recheck. A field inserted in the middle would
// shift the values silently or break the build.
struct Status {
    std::string long_name;  // empty: not sent
    std::string short_name;
    uint8_t gate = 1;
    std::string a, b;
    uint8_t indicator = 0;
    uint8_t recheck = 1;
};

// The present flag of a name is set only when the name is not empty, so "" means a message without
// that name, not one with a blank name. Texts A and B have no such flag here and are simply left
// as zeros. The kind is fixed at 2 and the notify byte at 1.
Bytes StatusMessage(const Status& s) {
    Bytes m = Message(0x1CD9, UIMMI_STATUS_MESSAGE_BYTES);
    be::Put32(&m[UIMMI_STATUS_AT_KIND], 2);
    if (!s.long_name.empty()) {
        m[UIMMI_STATUS_AT_LONG_PRESENT] = 1;
        PutText(m, UIMMI_STATUS_AT_LONG_NAME, s.long_name);
    }
    if (!s.short_name.empty()) {
        m[UIMMI_STATUS_AT_SHORT_PRESENT] = 1;
        PutText(m, UIMMI_STATUS_AT_SHORT_NAME, s.short_name);
    }
    // The mirror test reads this value back through UIMMI_GetStatusAddressA(), so changing it here
    // means changing the expectation there.
    be::Put16(&m[UIMMI_STATUS_AT_ADDRESS_C], 0x1234);
    PutText(m, UIMMI_STATUS_AT_TEXT_A, s.a);
    PutText(m, UIMMI_STATUS_AT_TEXT_B, s.b);
    m[UIMMI_STATUS_AT_INDICATOR] = s.indicator;
    m[UIMMI_STATUS_AT_NOTIFY] = 1;
    m[UIMMI_STATUS_AT_SHORT_GATE] = s.gate;
    m[UIMMI_STATUS_AT_RECHECK] = s.recheck;
    return m;
}

// What is tested is the difference between two messages: each case stores the base status in an
// empty record, discards what that raised, and then stores the changed status. In the table, a
// case without a pop-up expects the recheck after 1000 ms and a case with one after 2000 ms.
TEST(StatusMirror, NamePopupsTextsAndRecheck) {
    OnEngine([] {
        struct Case {
            const char* what;
            Status next;
            std::vector<std::string> popups;
            uint32_t recheck_ms;
        };
        const Status base{"LONG", "SN", 1, "A", "B", 0, 1};
        // For "both names", LONG becomes L2 and SN becomes S2, which gives a single pop-up 546
        // with the short name first: "P149:546:S2:L2". With gate 0 a new short name gives no
        // pop-up. A name change wins over changed texts.
        const Case cases[] = {
            {"nothing new", base, {}, 1000},
            {"only a new short name, gate 0", {"LONG", "S2", 0, "A", "B", 0, 1}, {}, 1000},
            {"only a new short name", {"LONG", "S2", 1, "A", "B", 0, 1}, {"P149:71:S2"}, 2000},
            {"only a new long name", {"L2", "SN", 1, "A", "B", 0, 1}, {"P149:545:L2"}, 2000},
            {"a new long name, no short name", {"L2", "", 1, "A", "B", 0, 1}, {"P149:411:L2"}, 2000},
            {"both names", {"L2", "S2", 1, "A", "B", 0, 1}, {"P149:546:S2:L2"}, 2000},
            {"texts and a name: the name only", {"L2", "SN", 1, "A2", "B", 0, 1}, {"P149:545:L2"}, 2000},
            {"texts only", {"LONG", "SN", 1, "A2", "B2", 0, 1}, {"P149:553:A2:B2"}, 2000},
            {"text B alone", {"LONG", "SN", 1, "", "B2", 0, 1}, {"P149:553:B2"}, 2000},
        };
        for (const Case& c : cases) {
            // The timer must go before the record is cleared, because clearing would lose the
            // pointer to it. A timer left running from an earlier case could add its notice to the
            // final check. On the first pass there is none yet.
            if (UIMMI_GetStatusRecord()->recheckTimer != nullptr) OS_TimerDelete(&UIMMI_GetStatusRecord()->recheckTimer);
            ClearRecord();
            UIMMI_StoreRadioStatus(Msg(StatusMessage(base)), g_main);
            // Against an empty record the base status is itself new, so whatever it queued is
            // thrown away here.
            Sent();
            UIMMI_StoreRadioStatus(Msg(StatusMessage(c.next)), g_main);
            EXPECT_EQ(Sent(), c.popups) << c.what;
            const OS_Timer* t = UIMMI_GetStatusRecord()->recheckTimer;
            // A failed ASSERT leaves only the body, so the clean-up in OnEngine() still runs. It
            // also keeps the next line from asking a null timer for its time.
            ASSERT_NE(t, nullptr) << c.what;
            // The tolerance of 10 ms is one step of the virtual clock.
            EXPECT_NEAR(OS_TimerRemainingMs(t), c.recheck_ms, 10) << c.what;
        }
        EXPECT_STREQ(UIMMI_GetShortStatusName(), "SN");
        EXPECT_EQ(UIMMI_GetStatusAddressA(), 0x1234);

        // the recheck notice comes from the engine task when the timer runs out
        g_ind.clear();
        // The timer still running is the one from the last case, due after 2000 ms, and 2020 ms
        // goes two steps past it. Wait() leaves the engine task's queue alone, so the result is
        // there for Sent() to take.
        Wait(2020);
        EXPECT_EQ(Sent(), (std::vector<std::string>{"P" + std::to_string(GUI_POPUP_NOTICE) + ":574"}));
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,195"}));
    });
}

// The first message fills the record, the second is identical and must cause nothing, and the
// third differs only in the indicator. With names and texts unchanged, the single event left to
// expect is the refresh.
TEST(StatusMirror, IndicatorChangesRefreshTheStatusBar) {
    OnEngine([] {
        Status s{"LONG", "SN", 1, "A", "B", 0, 0};
        UIMMI_StoreRadioStatus(Msg(StatusMessage(s)), g_main);
        Sent();
        g_ind.clear();
        UIMMI_StoreRadioStatus(Msg(StatusMessage(s)), g_main);
        EXPECT_EQ(Sent(), std::vector<std::string>{}) << "indicator unchanged: no refresh";
        EXPECT_TRUE(g_ind.empty());
        s.indicator = 1;
        UIMMI_StoreRadioStatus(Msg(StatusMessage(s)), g_main);
        EXPECT_EQ(Sent(), (std::vector<std::string>{"E32824"})) << "0x8038";
        EXPECT_EQ(g_ind.front(), "1,133");
        EXPECT_EQ(UIMMI_GetStatusIndicator(), 1);
    });
}

TEST(StatusMirror, NameNoticeOnlyForTheMainDisplay) {
    OnEngine([] {
        // The count is compared with its value beforehand, so a report made during set-up would
        // not upset the check.
        const unsigned before = drvtest::ReportsOf(244, 0);
        EXPECT_EQ(UIMMI_ShowStatusNameNotice(nullptr, 1, 1), 0u);
        EXPECT_EQ(drvtest::ReportsOf(244, 0), before + 1);
        EXPECT_EQ(Sent(), std::vector<std::string>{});
    });
}

TEST(StatusMirror, KindTextsAndNameSlots) {
    OnEngine([] {
        auto text = [](uint32_t id) {
            char b[37];
            return std::string(UIMMI_GetText(id, b, sizeof b));
        };
        UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
        UTIL_StrCopyBounded(r->longName, "LONG", sizeof r->longName);
        UTIL_StrCopyBounded(r->shortName, "SN", sizeof r->shortName);
        struct Case {
            uint32_t kind;
            std::string detail;
        };
        // The prompt line shows text 411 for all these kinds and only the detail line varies. Kind
        // 7 shows the stored long name instead of a fixed text. Kind 10 falls back to the same
        // text as kind 1, and the check after the loop expects one report carrying that kind.
        for (const Case& c : {Case{1, text(413)}, Case{4, text(412)}, Case{5, text(414)}, Case{7, "LONG"},
                              Case{10, text(413)}}) {
            r->statusKind = c.kind;
            UIMMI_ShowStatusKindText();
            EXPECT_EQ(std::string(UISCR_GetPromptArea()->lines[0].text), text(411)) << c.kind;
            EXPECT_EQ(std::string(UISCR_GetDetailArea()->lines[0].text), c.detail) << c.kind;
        }
        EXPECT_EQ(drvtest::ReportsOf(374, 10), 1u);

        r->statusKind = 2;
        r->shortNamePresent = 1;
        UIMMI_ShowShortLongNames();
        EXPECT_STREQ(UISCR_GetPromptArea()->lines[0].text, "SN");
        EXPECT_STREQ(UISCR_GetDetailArea()->lines[0].text, "LONG");
        UIMMI_ShowLongShortNames();
        EXPECT_STREQ(UISCR_GetPromptArea()->lines[0].text, "LONG");
        EXPECT_STREQ(UISCR_GetDetailArea()->lines[0].text, "SN");
        r->overrideValueA = 3;
        UTIL_StrCopyBounded(r->overrideNameA, "OVR", sizeof r->overrideNameA);
        UIMMI_ShowShortNamePrompt();
        EXPECT_STREQ(UISCR_GetPromptArea()->lines[0].text, "OVR") << "the override name while its value is set";
        // The override set above is still in place, yet the prompt is expected to show the kind
        // text once the short name is marked absent.
        r->shortNamePresent = 0;
        UIMMI_ShowLongNamePrompt();
        EXPECT_EQ(std::string(UISCR_GetPromptArea()->lines[0].text), text(411)) << "no short name: the kind text";
    });
}

// Kind 1 brings a notice and kind 2 ends it. The show byte makes a difference only in the run with
// option 0x26413 set; the default run shows a notice although the byte is 0.
Bytes Notice(uint32_t kind, const std::string& text, uint8_t show = 0) {
    Bytes m = Message(0x1C20, UIMMI_NOTICE_MESSAGE_BYTES);
    be::Put32(&m[UIMMI_NOTICE_AT_KIND], kind);
    if (!text.empty()) {
        m[UIMMI_NOTICE_AT_HAS_TEXT] = 1;
        PutText(m, UIMMI_NOTICE_AT_TEXT, text);
    }
    m[UIMMI_NOTICE_AT_SHOW] = show;
    return m;
}

Bytes Activity(uint16_t seconds, uint8_t byte14, uint8_t busy) {
    Bytes m = Message(0x1C22, UIMMI_ACTIVITY_MESSAGE_BYTES);
    be::Put16(&m[UIMMI_ACTIVITY_AT_SECONDS], seconds);
    m[UIMMI_ACTIVITY_AT_BYTE14] = byte14;
    m[UIMMI_ACTIVITY_AT_BUSY] = busy;
    return m;
}

TEST(IdleNotices, ReceivedNoticeAndItsEnd) {
    OnEngine([] {
        // This buffer is larger than the 36 characters expected on the detail line, so the text is
        // read at greater length and then cut to 36 for the comparison.
        char t87[45];
        UIMMI_GetText(87, t87, sizeof t87);
        UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "")), nullptr, nullptr);
        UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
        EXPECT_EQ(r->noticeShown, 1);
        EXPECT_EQ(r->repeatCount, 8);
        EXPECT_EQ(std::string(UISCR_GetDetailArea()->lines[0].text), std::string(t87).substr(0, 36))
            << "a notice without text shows text 87";
        UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "HELLO")), nullptr, nullptr);
        EXPECT_STREQ(UISCR_GetDetailArea()->lines[0].text, "HELLO");

        // channel activity with byte 14 and 0 s counts the notice down only
        UIMMI_OnChannelActivity(Msg(Activity(0, 1, 1)), nullptr, nullptr);
        // The count stood at 8 after the first notice, and one activity message brings it to 7.
        // That message also had its busy byte set, yet the busy flag below stays 0.
        EXPECT_EQ(r->repeatCount, 7);
        EXPECT_EQ(r->timeFlag, 0);
        EXPECT_EQ(r->busyFlag, 0);

        // without option 0x26414 the end takes the notice away at once
        UIMMI_OnIdleNoticeMessage(Msg(Notice(2, "")), nullptr, nullptr);
        EXPECT_EQ(r->noticeShown, 0);
        EXPECT_EQ(r->refreshFlag, 1);
        EXPECT_EQ(r->repeatCount, 0);
    });
    OnEngine(
        [] {
            UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
            UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "HELLO")), nullptr, nullptr);
            UIMMI_OnIdleNoticeMessage(Msg(Notice(2, "")), nullptr, nullptr);
            EXPECT_EQ(r->noticeShown, 1) << "with option 0x26414 the notice stays";
            EXPECT_EQ(r->noticeHold, 1);
            // While held, the notice is counted by the tick timer and no longer by channel
            // activity. Two of the three ticks fall within the first 2100 ms, and the third falls
            // within the 1000 ms loop after it.
            EXPECT_EQ(r->repeatCount, 3);
            UIMMI_OnChannelActivity(Msg(Activity(0, 1, 0)), nullptr, nullptr);
            EXPECT_EQ(r->repeatCount, 3) << "held: activity does not count it";
            Advance(2100);
            EXPECT_EQ(r->noticeShown, 1) << "two ticks";
            // Advance() is not used for this last stretch because the event numbers are wanted:
            // taking the messages at each step runs the timer's work and also records what it
            // sends.
            std::vector<uint16_t> events;
            for (unsigned t = 0; t < 1000; t += 10) {
                cyg_thread_delay(1);
                drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* m) { events.push_back(m->number); });
            }
            EXPECT_EQ(r->noticeShown, 0) << "gone on the third tick";
            EXPECT_EQ(r->noticeHold, 0);
            EXPECT_EQ(r->tickTimer, nullptr);
            // The idle screen is drawn again without the notice (its dispatch
            // event), not left showing the ended notice's text.
            EXPECT_EQ(events, std::vector<uint16_t>{0x8026});
            EXPECT_EQ(r->refreshFlag, 1);
        },
        {{"0x026414 = 0", "0x026414 = 1"}});
    OnEngine(
        [] {
            UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "HELLO", 0)), nullptr, nullptr);
            EXPECT_EQ(UIMMI_GetStatusRecord()->noticeShown, 0) << "0x26413: shown only when the message asks";
            UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "HELLO", 1)), nullptr, nullptr);
            EXPECT_EQ(UIMMI_GetStatusRecord()->noticeShown, 1);
        },
        {{"0x026413 = 0", "0x026413 = 1"}});
}

// Channel activity (0x1C22): the elapsed-time picture while the activity
// countdown has run out, the activity flag is set or the call record is of
// the plain form, unless bit 0 or bit 11 of the call flag word is set; the
// busy picture for a busy channel unless bit 0 is set; nothing for byte 14
// with 0 s. A received notice keeps no repeat count while the record's
// condition L holds.
TEST(IdleNotices, ChannelActivityTimeAndBusy) {
    OnEngine([] {
        struct Case {
            const char* name;
            uint32_t activity_flag, countdown;
            uint32_t form;  // the call record's word 32
            uint16_t flags;
            uint16_t seconds;
            uint8_t byte14, busy;
            uint8_t time_flag, busy_flag;
        };
        // In the second case the activity flag is 0, the countdown is 2 and the form is 1, so no
        // condition for the time picture holds and the time flag stays 0. The channel is busy and
        // bit 0 is clear, so the busy flag becomes 1.
        const Case cases[] = {
            {"countdown run out, busy", 0, 0, 1, 0, 5, 0, 1, 1, 1},
            {"countdown running: only busy", 0, 2, 1, 0, 5, 0, 1, 0, 1},
            {"countdown running, not busy: nothing", 0, 2, 1, 0, 5, 0, 0, 0, 0},
            {"activity flag", 1, 2, 1, 0, 5, 0, 0, 1, 0},
            {"plain-form call record", 0, 2, 0, 0, 5, 0, 0, 1, 0},
            {"bit 11: no time, busy", 0, 0, 1, 0x0800, 5, 0, 1, 0, 1},
            {"bit 0: neither", 0, 0, 1, 0x0001, 5, 0, 1, 0, 0},
            {"byte 14 with 0 s: nothing", 0, 0, 1, 0, 0, 1, 1, 0, 0},
        };
        // The call flags and form are read from the selected record, so one record is added and
        // selected before calls are stored in it as number 0.
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(2, 0, 1);
        UIMMI_SelectRecord(0);
        for (const Case& c : cases) {
            // Takes away the time and busy flags of the case before; otherwise a case that expects
            // 0 could see an old 1.
            UIMMI_ClearIdleNotice();
            UIMMI_SetActivity(c.activity_flag, c.countdown);
            API_CallRecord call{};
            // The flag word lies at byte 28 and the form at byte 32 of the raw call record, both
            // big-endian. The rest of the record stays zero.
            be::Put16(call.raw + 28, c.flags);
            be::Put32(call.raw + 32, c.form);
            UIMMI_StoreRecordCall(0, &call, 0);
            UIMMI_OnChannelActivity(Msg(Activity(c.seconds, c.byte14, c.busy)), nullptr, nullptr);
            const UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
            EXPECT_EQ(r->timeFlag, c.time_flag) << c.name;
            if (c.time_flag != 0) EXPECT_EQ(r->timeValue, c.seconds) << c.name;
            EXPECT_EQ(r->busyFlag, c.busy_flag) << c.name;
        }
        UIMMI_SetActivity(0, 0);
        UIMMI_ClearIdleNotice();
        // The condition is forced on instead of being built up from records. It must be reset at
        // the end, as the forced value would otherwise stay for later tests. The same notice
        // without it gives a repeat count of 8.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_L, 1);
        UIMMI_OnIdleNoticeMessage(Msg(Notice(1, "HELLO")), nullptr, nullptr);
        EXPECT_EQ(UIMMI_GetStatusRecord()->noticeShown, 1);
        EXPECT_EQ(UIMMI_GetStatusRecord()->repeatCount, 0) << "condition L: no repeat count";
        UIMMI_ViewQueriesResetForTest();
        UIMMI_RecordsResetForTest();
    });
}

TEST(IdleNotices, CallProgressTexts) {
    OnEngine([] {
        auto text = [](uint32_t id) {
            char b[37];
            return std::string(UIMMI_GetText(id, b, sizeof b));
        };
        UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
        UIMMI_OnCallProgress(nullptr, nullptr, nullptr, 2);
        EXPECT_EQ(std::string(UISCR_GetDetailArea()->lines[0].text), text(891));
        UIMMI_OnCallProgress(nullptr, nullptr, nullptr, 4);
        EXPECT_EQ(std::string(UISCR_GetDetailArea()->lines[0].text), text(893));
        // Discards what the two progress calls queued, so that the checks below see only the
        // timer's event. It is expected between 1990 and 2010 ms, and once, although progress was
        // reported twice.
        Sent();
        Wait(1990);
        EXPECT_EQ(Sent(), std::vector<std::string>{});
        Wait(20);
        EXPECT_EQ(Sent(), (std::vector<std::string>{"E32799"})) << "0x801F after 2000 ms";
        // The event is only taken from the queue here, not handled, so the test ends the notice
        // itself and checks that the flag and the timer are both gone.
        UIMMI_EndCallProgressNotice(nullptr, nullptr);
        EXPECT_EQ(r->progressFlag, 0);
        EXPECT_EQ(r->progressTimer, nullptr);

        // Text 893 may still be on the detail line. Clearing it first lets the later check for an
        // empty line show that progress 5 writes nothing there.
        UISCR_ClearDetailArea();
        Sent();
        g_ind.clear();
        UIMMI_OnCallProgress(nullptr, nullptr, nullptr, 5);
        EXPECT_EQ(Sent(), (std::vector<std::string>{"P" + std::to_string(GUI_POPUP_NOTICE) + ":894"}));
        EXPECT_EQ(r->progressFlag, 0);
        EXPECT_STREQ(UISCR_GetDetailArea()->lines[0].text, "") << "no detail text";
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,56"}));
    });
}

TEST(IdleNotices, SettingResultsAndOptionKinds) {
    OnEngine([] {
        struct Case {
            uint32_t result, kind, value;
            std::vector<std::string> popups;
        };
        const std::string n = "P" + std::to_string(GUI_POPUP_NOTICE) + ":";
        // The columns are result, kind and value. For kind 1 the value picks the text: result 2
        // gives text 1 for value 1 and text 2 for value 0. The last two rows give no pop-up at
        // all.
        const Case cases[] = {
            {0, 4, 0, {n + "616"}}, {2, 1, 1, {n + "1"}},   {2, 1, 0, {n + "2"}}, {0, 1, 1, {n + "164"}},
            {0, 1, 0, {n + "168"}}, {5, 3, 0, {n + "853"}}, {5, 2, 0, {}},        {7, 1, 1, {}},
        };
        for (const Case& c : cases) {
            Bytes m = Message(0x1CD3, 24);
            be::Put32(&m[UIMMI_SETTING_AT_RESULT], c.result);
            be::Put32(&m[UIMMI_SETTING_AT_KIND], c.kind);
            be::Put32(&m[UIMMI_SETTING_AT_VALUE], c.value);
            UIMMI_OnSettingResult(Msg(m));
            EXPECT_EQ(Sent(), c.popups) << c.result << "/" << c.kind;
        }
        // The option requests that reached the "PERS task" (feature requests
        // 0x1C5B as {kind, operation, value}).
        const auto options = [] {
            // Reads kind and operation as big-endian words at bytes 12 and 16 and the value as the
            // single byte 20. Messages with other numbers are taken from the queue too but not
            // listed.
            std::vector<std::vector<uint32_t>> out;
            drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                if (m->number == 0x1C5B) out.push_back({be::Get32(b + 12), be::Get32(b + 16), b[20]});
            });
            return out;
        };
        // Empties the queue first, so that a request left by the setting results is not counted as
        // the answer to the option call.
        options();
        UIMMI_ApplyOptionKind20(20, 2);
        EXPECT_EQ(options(), (std::vector<std::vector<uint32_t>>{{5, 0, 0}}));
        g_ind.clear();
        UIMMI_ApplyOptionKind20(21, 1);
        EXPECT_TRUE(options().empty());
        EXPECT_EQ(drvtest::ReportsOf(207, 21), 1u);
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,6"}));
    });
}

TEST(Positions, TextSymbols) {
    struct Case {
        uint32_t valid, kind, state, size;
        std::string out;
        uint32_t length;
    };
    // The symbol follows the name and the byte 0x13, and depends on kind and state: kind 3 gives
    // 0xA8 for state 1 and 0xA9 for state 0. With size 6 there is room for "Home", 0x13 and the
    // terminator only, yet the returned length is still the full 6. Kind 9 adds nothing, and an
    // invalid position gives an empty text.
    const Case cases[] = {
        {1, 3, 1, 32, "Home\x13\xA8", 6}, {1, 3, 0, 32, "Home\x13\xA9", 6}, {1, 1, 1, 32, "Home\x13\xA2", 6},
        {1, 5, 0, 32, "Home\x13\xAB", 6}, {1, 3, 1, 6, "Home\x13", 6},      {1, 9, 1, 32, "Home", 4},
        {0, 3, 1, 32, "", 0},
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_EQ(UIMMI_FormatPositionText(c.valid, "Home", c.kind, c.state, out, c.size), c.length) << c.kind;
        EXPECT_EQ(std::string(out), c.out) << c.kind << " size " << c.size;
    }
}

TEST(Positions, RecentActionLapsesAfter2000Ms) {
    OnEngine([] {
        EXPECT_EQ(UIMMI_IsRecentAction(), 0u);
        UIMMI_MarkRecentAction();
        // The lapse is tested with a focused widget of class 1; if the set-up gives another class,
        // the test stops here instead of failing on the times below.
        ASSERT_EQ(GUI_GetFocusWidgetClass(), 1u);
        Advance(1990);
        EXPECT_EQ(UIMMI_IsRecentAction(), 1u) << "1990 ms";
        Advance(10);
        EXPECT_EQ(UIMMI_IsRecentAction(), 0u) << "2000 ms";
        EXPECT_EQ(UIMMI_IsRecentAction(), 0u) << "cleared";
    });
}

TEST(Positions, EventsWithoutNamesOrPositions) {
    OnEngine([] {
        Bytes m = Message(0x1D5F, UIMMI_POSITION_MESSAGE_BYTES);
        be::Put32(&m[UIMMI_POSITION_AT_KIND], 1);
        g_ind.clear();
        UIMMI_OnPositionEvent(Msg(m));
        EXPECT_TRUE(g_ind.empty()) << "no name: nothing";
        // The same message is reused with another kind, so its name fields stay empty. Kinds 8 and
        // 4 are each expected to make report 314 with the kind as its second value.
        be::Put32(&m[UIMMI_POSITION_AT_KIND], 8);
        UIMMI_OnPositionEvent(Msg(m));
        EXPECT_EQ(drvtest::ReportsOf(314, 8), 1u);
        be::Put32(&m[UIMMI_POSITION_AT_KIND], 4);
        be::Put32(&m[UIMMI_POSITION_AT_REASON], 1);
        UIMMI_OnPositionEvent(Msg(m));
        EXPECT_EQ(drvtest::ReportsOf(314, 4), 1u);

        g_ind.clear();
        EXPECT_EQ(UIMMI_OpenPositionMenu(nullptr, 403, 0, 0), nullptr);
        EXPECT_EQ(g_ind, (std::vector<std::string>{"1,6"}));
        EXPECT_EQ(Sent(), (std::vector<std::string>{"P" + std::to_string(GUI_POPUP_NOTICE) + ":905"}));

        // a record notice: pop-up text 910 with the text and the position's name
        char t919[37];
        UIMMI_GetText(919, t919, sizeof t919);
        g_ind.clear();
        UIMMI_ShowRecordNotice(919);
        // Only text 919 follows the number because no position has been stored: its name is empty,
        // and Sent() leaves empty texts out.
        EXPECT_EQ(Sent(), (std::vector<std::string>{"P149:910:" + std::string(t919)}));
        EXPECT_EQ(g_ind.front(), "1,195");
    });
}

}  // namespace

}  // namespace uimmi_idle_notices_test
