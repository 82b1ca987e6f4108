// The indication notice 0x1C5C and the system notice 0x1C65: what each kind
// and value calls, the reports of unknown values and kinds, and the
// one-time notices of the system notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gui_popup.h"
#include "mmi/standin_unspecified_steps.h"
#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_notices.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_view.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/mmi/statusbar_observer.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace uimmi_notices_test {

namespace {

using namespace switchtest;

// The calls into the neighbours, as "name(a,b)" in order.
std::vector<std::string> g_calls;
// Two values are written whatever the call takes, so the expected strings carry two as well. The
// message itself is not looked at.
void Keep(const char* name, const OS_Message*) {
    g_calls.push_back(std::string(name) + "(" + std::to_string(STANDIN_Value(0)) + "," +
                      std::to_string(STANDIN_Value(1)) + ")");
}

// The indication requests, as "name(on,id,quiet)"; an exclusive request is
// kept without the plain request it makes in turn.
void KeepIndication(const char* entry, uint8_t on, uint32_t id, uint32_t quiet) {
    const std::string args = "(" + std::to_string(on) + "," + std::to_string(id) + "," + std::to_string(quiet) + ")";
    // Dropped only when the entry just before is the exclusive request with the same three values:
    // after "UIMMI_SetExclusiveIndication(1,122,0)" a plain (1,122,0) is left out, while a plain
    // request for another id is kept.
    if (std::string(entry) == "UIMMI_SetIndication" && !g_calls.empty() &&
        g_calls.back() == "UIMMI_SetExclusiveIndication" + args) {
        return;
    }
    g_calls.push_back(entry + args);
}

using Calls = std::vector<std::string>;

// The feature operations the notices call make further calls of their own;
// a case names the calls that show which operation ran, in order.
bool Contains(const Calls& log, const Calls& want) {
    // Looks for the wanted calls as a subsequence: other calls may lie between them, but the order
    // must hold. For the log A X B, wanting A B moves i to 1 and then 2, a match; wanting B A
    // stops at 1 and fails. An empty list matches any log, so "no call" has to be tested by
    // equality.
    size_t i = 0;
    for (const std::string& e : log) {
        if (i < want.size() && e == want[i]) ++i;
    }
    return i == want.size();
}

std::string Show(const Calls& c) {
    std::string s;
    for (const std::string& e : c) s += e + " ";
    return s;
}

// The default configuration's user-interface database with the notice-once
// option (0x2262C) set.
class Notices : public dbtest::DbFixture {
protected:
    // The base fixture goes first because Load works on what it sets up. The option is added on a
    // line of its own behind the default text, hence the leading line break. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        codeplug::Config c;
        std::vector<std::string> errors;
        const std::string text = std::string(codeplug::EmbeddedDefaultConfig()) + "\n0x02262C = 1\n";
        ASSERT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), c, errors));
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(c, 2, [](uint32_t, uint32_t) { return false; })));
    }
};

// Gives each body a fresh state. The lambda captures nothing and finds the body in the static b.
// If an ASSERT fails, only b returns, so the observers are still taken out afterwards.
void OnNotices(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        // Makes the one-time notices due again; without it, one shown by an earlier test would
        // stay silent in the next.
        UIMMI_ResetNoticeFlags(UIMMI_GetCurOnceFlags());
        UIMMI_LinkResetForTest();
        UIMMI_DisplayServiceResetForTest();
        GUI_PopupRequestResetForTest();
        SYSERR_ResetForTest();
        // The log is emptied and the hooks are set only after the record and the resets, so calls
        // made by the preparation don't show up among those of the notice.
        g_calls.clear();
        STANDIN_SetHook(Keep);
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        STANDIN_SetHook(nullptr);
    });
}

// Kind and value are 32-bit fields, flag and show single bytes. The flag is passed on as a value
// by some kinds, while show decides whether the user is told.
Bytes IndicationNotice(uint32_t kind, uint32_t value, uint8_t flag, uint8_t show) {
    Bytes m = Msg(UIMMI_MSG_INDICATION_NOTICE, UIMMI_INDICATION_NOTICE_BYTES, kNode8);
    Put32(m, UIMMI_NOTICE_KIND_AT, kind);
    Put32(m, UIMMI_NOTICE_VALUE_AT, value);
    m[UIMMI_NOTICE_FLAG_AT] = flag;
    m[UIMMI_NOTICE_SHOW_AT] = show;
    return m;
}

Bytes SystemNotice(uint32_t kind, uint32_t value) {
    Bytes m = Msg(UIMMI_MSG_SYSTEM_NOTICE, UIMMI_SYSTEM_NOTICE_BYTES, kNode8);
    Put32(m, UIMMI_NOTICE_KIND_AT, kind);
    Put32(m, UIMMI_NOTICE_VALUE_AT, value);
    return m;
}

// Each row runs in its own OnNotices, so no row depends on the one before. A row may expect calls
// and a report together: kind 19 with value 2 asks for the status bar refresh before the value is
// examined, and so logs that call and still reports 252.
TEST_F(Notices, IndicationNoticeKindsAndValues) {
    // Named so that it lives until the test ends; an unnamed temporary would be gone before the
    // first case runs.
    const statusbartest::LogRequests status_bar_requests;
    struct Case {
        const char* name;
        uint32_t kind, value;
        uint8_t flag, show;
        Calls calls;      // empty: no call at all
        uint32_t popup;   // the last pop-up text, 0: not checked
        uint32_t report;  // 0 none
    } const cases[] = {
        {"0 on, shown: not quiet", 0, 0, 0, 1, {"UIMMI_SetIndication(1,124,0)"}, 0, 0},
        {"0 on, not shown: quiet", 0, 0, 0, 0, {"UIMMI_SetIndication(1,124,1)"}, 0, 0},
        {"0 off", 0, 1, 0, 0, {"UIMMI_SetIndication(0,124,0)"}, 0, 0},
        {"0 other", 0, 2, 0, 0, {}, 0, 75},
        {"1 off", 1, 1, 0, 0, {"UIMMI_SetIndication(0,49,0)"}, 0, 0},
        {"1 other", 1, 9, 0, 0, {}, 0, 97},
        {"2 on with flag", 2, 0, 5, 0, {"UIMMI_SetIndication(1,51,0)"}, 0, 0},
        {"2 off with flag", 2, 1, 5, 0, {"UIMMI_SetIndication(0,51,0)"}, 0, 0},
        {"2 value 6", 2, 6, 1, 0, {"UIMMI_SetIndication(1,53,0)"}, 252, 0},
        {"2 value 7", 2, 7, 1, 0, {"UIMMI_SetIndication(1,53,0)"}, 336, 0},
        {"2 other", 2, 8, 0, 0, {}, 0, 129},
        {"4 on", 4, 0, 0, 0, {"UIMMI_SetIndication(1,119,0)"}, 0, 0},
        {"4 off", 4, 1, 0, 0, {"UIMMI_SetIndication(0,119,0)"}, 0, 0},
        {"4 value 4: refusal tone", 4, 4, 0, 0, {"UIMMI_SetIndication(1,6,0)"}, 0, 0},
        {"4 other", 4, 5, 0, 0, {}, 0, 154},
        {"5 on, shown", 5, 0, 3, 1,
         {"UIMMI_SetExclusiveIndication(1,122,0)", "UIMMI_SetTypedIndicationOn(26,8)"},
         0, 0},
        {"5 other, not shown", 5, 4, 0, 0,
         {"UIMMI_SetTypedIndicationOff(26,8)"}, 0, 0},
        {"11 on", 11, 0, 0, 0, {"UIMMI_SetTypedIndicationOn(2,8)"}, 0, 0},
        {"11 off", 11, 1, 0, 0, {"UIMMI_SetIndication(0,43,0)", "UIMMI_SetTypedIndicationOff(2,8)"}, 0, 0},
        {"11 other", 11, 2, 0, 0, {}, 0, 202},
        {"16", 16, 0, 0, 0, {"GUI_RequestStatusBarRefresh(7,0)"}, 0, 0},
        {"19 on, shown", 19, 0, 0, 1,
         {"GUI_RequestStatusBarRefresh(4,0)", "UIMMI_SetSlotIndicationOn(39,0)",
          "UIMMI_SetExclusiveIndication(1,133,0)"},
         549, 0},
        {"19 off, shown", 19, 1, 0, 1,
         {"GUI_RequestStatusBarRefresh(4,0)", "UIMMI_SetSlotIndicationOff(39,0)",
          "UIMMI_SetExclusiveIndication(1,132,0)"},
         550, 0},
        {"19 value 2: refresh already asked", 19, 2, 0, 1, {"GUI_RequestStatusBarRefresh(4,0)"}, 0, 252},
        {"21 on, shown", 21, 0, 0, 1, {"UIMMI_SetTypedIndicationOn(47,8)", "UIMMI_SetIndication(1,133,0)"}, 827, 0},
        {"21 off, shown", 21, 1, 0, 1, {"UIMMI_SetTypedIndicationOff(47,8)", "UIMMI_SetIndication(1,132,0)"}, 828, 0},
        {"21 other", 21, 3, 0, 1, {}, 0, 338},
        {"22 on", 22, 0, 0, 0, {"UIMMI_SetIndication(1,194,0)"}, 0, 0},
        {"22 off", 22, 1, 0, 0, {"UIMMI_SetIndication(0,194,0)"}, 0, 0},
        {"22 other", 22, 2, 0, 0, {}, 0, 280},
        {"7: nothing", 7, 0, 0, 1, {}, 0, 0},
        {"25: nothing", 25, 0, 0, 1, {}, 0, 0},
        {"3: unknown", 3, 0, 0, 1, {}, 0, 311},
        {"26: unknown", 26, 0, 0, 1, {}, 0, 311},
    };
    for (const Case& c : cases) {
        OnNotices([&c] {
            Bytes m = IndicationNotice(c.kind, c.value, c.flag, c.show);
            UIMMI_HandleIndicationNotice(AsMsg(m));
            // An empty list demands an empty log and no pop-up at all. Contains can't express
            // that, since it accepts any log when nothing is wanted.
            if (c.calls.empty()) {
                EXPECT_EQ(g_calls, Calls{}) << c.name;
                EXPECT_EQ(GUI_PopupTextCountForTest(), 0u) << c.name;
            } else {
                EXPECT_TRUE(Contains(g_calls, c.calls)) << c.name << ": " << Show(g_calls);
            }
            // A 0 leaves the pop-up unchecked, which is not the same as expecting none.
            if (c.popup != 0) {
                EXPECT_EQ(GUI_LastPopupTextForTest(), c.popup) << c.name;
            }
            EXPECT_EQ(perstest::Reported(c.report), c.report != 0) << c.name;
            // Kind 5 sets the display-mode flag from the notice's flag byte
            // while on; off clears it.
            if (c.kind == 5) {
                // The byte itself is kept, not just on or off: the row with flag 3 must read back
                // 3.
                EXPECT_EQ(UIMMI_IsDisplayModeFlag1Set(), c.value == 0 ? c.flag : 0) << c.name;
            }
            // 21 on without the show flag: the typed indication only.
            if (c.kind == 21 && c.value == 0) {
                // The log still holds the calls of the first, shown notice. It is emptied so that
                // the exact comparison below sees the second notice alone.
                g_calls.clear();
                m[UIMMI_NOTICE_SHOW_AT] = 0;
                // The last text would still be 827 from the first notice, so only the count can
                // show that the second one raised no pop-up.
                const uint32_t popups = GUI_PopupTextCountForTest();
                UIMMI_HandleIndicationNotice(AsMsg(m));
                EXPECT_EQ(g_calls, (Calls{"UIMMI_SetTypedIndicationOn(47,8)"}));
                EXPECT_EQ(GUI_PopupTextCountForTest(), popups);
            }
        });
    }
}

// Kind 5 without the show flag: only the typed indication changes, no
// exclusive indication 122 is switched.
TEST_F(Notices, IndicationNoticeKind5NotShown) {
    for (const uint32_t value : {0u, 1u}) {
        OnNotices([value] {
            // The flag byte is 3 in both runs, so a nonzero flag must not pass for the show flag,
            // which is 0.
            Bytes m = IndicationNotice(5, value, 3, 0);
            UIMMI_HandleIndicationNotice(AsMsg(m));
            // Compared by equality, not with Contains, because the point is that no further call
            // such as the exclusive 122 is made.
            EXPECT_EQ(g_calls, (Calls{value == 0 ? "UIMMI_SetTypedIndicationOn(26,8)" : "UIMMI_SetTypedIndicationOff(26,8)"}))
                << Show(g_calls);
        });
    }
}

// Kind 1 on also tells the engine.
TEST_F(Notices, IndicationNoticeKind1TellsTheEngine) {
    OnNotices([] {
        Bytes m = IndicationNotice(1, 0, 0, 0);
        UIMMI_HandleIndicationNotice(AsMsg(m));
        EXPECT_TRUE(Contains(g_calls, {"UIMMI_SetIndication(1,49,0)"})) << Show(g_calls);
        std::vector<uint16_t> events;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* e) {
            // the notice's pop-up request (0x8023) is checked by the pop-up tests
            if (e->number != OS_MSG_CALL && e->number != 0x8023) events.push_back(e->number);
        });
        // After the filter, 0x800C must be left exactly once; a second event or a different one
        // fails the comparison.
        EXPECT_EQ(events, (std::vector<uint16_t>{0x800C}));
    });
}

// All steps share one OnNotices because they build on each other: the pending flags, the
// display-mode state and the screen messages have to last from one notice to the next.
TEST_F(Notices, SystemNoticeOneTimeNoticesAndAlertCodes) {
    OnNotices([] {
        auto notice = [](uint32_t kind, uint32_t value) {
            Bytes m = SystemNotice(kind, value);
            UIMMI_HandleSystemNotice(AsMsg(m));
            // Hands back the calls of this notice and leaves the log empty, so each result stands
            // for one notice only.
            return std::exchange(g_calls, {});
        };
        // Starts the count of screen messages at zero; the sizes checked further down are totals
        // from here on.
        Screened().clear();
        EXPECT_EQ(UIMMI_NoticePending1(), 1);
        Calls c = notice(4, 0);
        EXPECT_TRUE(Contains(c, {"UIMMI_SetIndication(1,182,0)"})) << Show(c);
        EXPECT_EQ(UIMMI_IsDisplayModeStateA(), 1u) << "the screen-layer notice flag: the status bar's mark";
        EXPECT_EQ(GUI_LastPopupTextForTest(), 268u);
        EXPECT_EQ(Screened(), (std::vector<uint16_t>{UIMMI_MSG_SYSTEM_NOTICE}));
        EXPECT_EQ(UIMMI_NoticePending1(), 0);
        // The pending flag is now 0, so the repeat makes no call, and the size below shows that no
        // second screen message went out either.
        EXPECT_EQ(notice(4, 0), Calls{}) << "notice 1 shown once";
        EXPECT_EQ(Screened().size(), 1u);

        // Kinds 0..2: the three-state mode 54, 55, 56, each once.
        const struct {
            uint32_t kind;
            const char* on;
            uint8_t (*pending)(void);
        } once[] = {{0, "UIMMI_SetIndication(1,54,0)", UIMMI_NoticePending2},
                    {1, "UIMMI_SetIndication(1,55,0)", UIMMI_NoticePending3},
                    {2, "UIMMI_SetIndication(1,56,0)", UIMMI_NoticePending4}};
        // Each kind has a pending flag of its own. The first notice uses it up and the second must
        // find it at 0 and do nothing.
        for (const auto& o : once) {
            c = notice(o.kind, 0);
            EXPECT_TRUE(Contains(c, {o.on})) << o.kind << ": " << Show(c);
            EXPECT_EQ(o.pending(), 0) << o.kind;
            EXPECT_EQ(notice(o.kind, 0), Calls{}) << o.kind;
        }
        // Kind 3 switches the three-state mode off again. Only the requests for 54 and 56 are
        // named, in that order; whatever lies between them is accepted.
        c = notice(3, 0);
        EXPECT_TRUE(Contains(c, {"UIMMI_SetIndication(0,54,0)", "UIMMI_SetIndication(0,56,0)"})) << Show(c);
        // Takes back what kind 4 set: the display-mode state falls from 1 to 0 without any logged
        // call.
        EXPECT_EQ(notice(5, 0), Calls{});
        EXPECT_EQ(UIMMI_IsDisplayModeStateA(), 0u);
        // The total was 1 after kind 4, so kinds 0 to 3 and kind 5 together added exactly one
        // screen message.
        EXPECT_EQ(Screened().size(), 2u);
        EXPECT_EQ(notice(6, 0), (Calls{"UIMMI_SetIndication(1,135,0)"}));
        EXPECT_EQ(GUI_LastPopupTextForTest(), 287u);
        EXPECT_EQ(UIMMI_NoticePending5(), 1);
        // Ends what kind 6 began: the flag that kind 6 raised to 1 must be 0 afterwards. The
        // returned calls are not compared.
        notice(7, 5);
        EXPECT_EQ(UIMMI_NoticePending5(), 0);
        // Their calls are not compared, but going through the lambda still empties the log. The
        // pop-ups are counted only after this loop, so any raised here don't disturb the check
        // below.
        for (uint32_t kind : {8u, 10u, 11u, 13u, 14u}) notice(kind, 1);
        const uint32_t popups = GUI_PopupTextCountForTest();
        // These kinds must make no logged call and raise no pop-up, even at the largest 32-bit
        // number.
        for (uint32_t kind : {9u, 12u, 15u, 0xFFFFFFFFu}) {
            EXPECT_EQ(notice(kind, 1), Calls{}) << kind;
        }
        EXPECT_EQ(GUI_PopupTextCountForTest(), popups);
        EXPECT_EQ(Screened().size(), 2u);
        // OnNotices clears the error log, so this covers every notice of the test. Unlike an
        // unknown kind of the indication notice, which reports 311, none of the kinds sent here
        // may leave a report.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

}  // namespace

}  // namespace uimmi_notices_test
