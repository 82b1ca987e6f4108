// The indication notice 0x1C5C and the system notice 0x1C65: what each kind
// and value calls, the reports of unknown values and kinds, and the
// one-time notices of the system notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi/standin_engine_display.h"
#include "mmi/standin_engine_links.h"
#include "mmi/standin_led_links.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_notices.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace {

using namespace switchtest;

// The calls into the neighbours, as "name(a,b)" in order.
std::vector<std::string> g_calls;
void Keep(const char* name, const OS_Message*) {
    g_calls.push_back(std::string(name) + "(" + std::to_string(STANDIN_Value(0)) + "," +
                      std::to_string(STANDIN_Value(1)) + ")");
}

// The indication requests, as the same "name(on,id)"; an exclusive request
// is kept without the plain request it makes in turn.
void KeepIndication(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    const std::string call = std::string(entry) + "(" + std::to_string(on) + "," + std::to_string(id) + ")";
    const std::string inner = "UIMMI_SetExclusiveIndication(" + std::to_string(on) + "," + std::to_string(id) + ")";
    if (std::string(entry) == "UIMMI_SetIndication" && !g_calls.empty() && g_calls.back() == inner) return;
    g_calls.push_back(call);
}

using Calls = std::vector<std::string>;

void OnNotices(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        STANDIN_LedLinksReset();
        UIMMI_LinkResetForTest();
        SYSERR_ResetForTest();
        g_calls.clear();
        STANDIN_SetHook(Keep);
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        STANDIN_SetHook(nullptr);
    });
}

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

TEST(IndicationNotice, KindsAndValues) {
    struct Case {
        const char* name;
        uint32_t kind, value;
        uint8_t flag, show;
        Calls calls;
        uint32_t popup;   // 0 none
        uint32_t report;  // 0 none
    } const cases[] = {
        {"0 on, shown: not quiet", 0, 0, 0, 1, {"UIMMI_Feature124On(1,0)"}, 0, 0},
        {"0 on, not shown: quiet", 0, 0, 0, 0, {"UIMMI_Feature124On(1,1)"}, 0, 0},
        {"0 off", 0, 1, 0, 0, {"UIMMI_Feature124Off(1,8)"}, 0, 0},
        {"0 other", 0, 2, 0, 0, {}, 0, 75},
        {"1 other", 1, 9, 0, 0, {}, 0, 97},
        {"2 on with flag", 2, 0, 5, 0, {"UIMMI_Feature51On(1,0)"}, 0, 0},
        {"2 off with flag", 2, 1, 5, 0, {"UIMMI_Feature51Off(1,8)"}, 0, 0},
        {"2 value 6", 2, 6, 1, 0, {"UIMMI_Notify53Text252(1,0)"}, 0, 0},
        {"2 value 7", 2, 7, 0, 0, {"UIMMI_Notify53Text336(0,0)"}, 0, 0},
        {"2 other", 2, 8, 0, 0, {}, 0, 129},
        {"4 off", 4, 1, 0, 0, {"UIMMI_Feature119Off(1,8)"}, 0, 0},
        {"4 other", 4, 5, 0, 0, {}, 0, 154},
        {"5 on, shown", 5, 0, 3, 1,
         {"UIMMI_DisplayModeService(256,65795)", "UIMMI_Exclusive122On(1,8)", "UIMMI_SetTypedIndicationOn(26,8)"}, 0,
         0},
        {"5 other, not shown", 5, 4, 0, 0,
         {"UIMMI_DisplayModeService(256,0)", "UIMMI_SetTypedIndicationOff(26,8)"}, 0, 0},
        {"8", 8, 3, 0, 0, {"UIMMI_Feature176Update(0,0)"}, 0, 0},
        {"11 off", 11, 1, 0, 0, {"UIMMI_Feature43Off(1,8)"}, 0, 0},
        {"11 other", 11, 2, 0, 0, {}, 0, 202},
        {"16", 16, 0, 0, 0, {"UIMMI_Feature25Update(0,0)", "GUI_RequestStatusBarRefresh(7,0)"}, 0, 0},
        {"19 on, shown", 19, 0, 0, 1,
         {"GUI_RequestStatusBarRefresh(4,0)", "UIMMI_SetSlotIndicationOn(39,0)", "UIMMI_SetExclusiveIndication(1,133)"},
         549, 0},
        {"19 off, shown", 19, 1, 0, 1,
         {"GUI_RequestStatusBarRefresh(4,0)", "UIMMI_SetSlotIndicationOff(39,0)",
          "UIMMI_SetExclusiveIndication(1,132)"},
         550, 0},
        {"19 value 2: refresh already asked", 19, 2, 0, 1, {"GUI_RequestStatusBarRefresh(4,0)"}, 0, 252},
        {"21 on, not shown: typed only", 21, 0, 0, 0, {"UIMMI_SetTypedIndicationOn(47,8)"}, 0, 0},
        {"21 off, shown", 21, 1, 0, 1, {"UIMMI_SetTypedIndicationOff(47,8)", "UIMMI_SetIndication(1,132)"}, 828, 0},
        {"21 other", 21, 3, 0, 1, {}, 0, 338},
        {"22 on", 22, 0, 0, 0, {"UIMMI_SetFlag194(1,0)"}, 0, 0},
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
            EXPECT_EQ(g_calls, c.calls) << c.name;
            EXPECT_EQ(UIMMI_LinkCount("GUI_PopupText"), c.popup != 0 ? 1u : 0u) << c.name;
            if (c.popup != 0) {
                EXPECT_EQ(UIMMI_LinkLastArg("GUI_PopupText"), c.popup) << c.name;
            }
            EXPECT_EQ(SYSERR_RecentCount(), c.report != 0 ? 1u : 0u) << c.name;
            if (c.report != 0) {
                EXPECT_TRUE(perstest::Reported(c.report)) << c.name;
            }
        });
    }
}

// Kind 1 on also tells the engine; kind 4 value 4 is the refusal tone.
TEST(IndicationNotice, EngineEventAndRefusalTone) {
    OnNotices([] {
        Bytes m = IndicationNotice(1, 0, 0, 0);
        UIMMI_HandleIndicationNotice(AsMsg(m));
        EXPECT_EQ(g_calls, (Calls{"UIMMI_Feature49On(1,0)"}));
        std::vector<uint16_t> events;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* e) { events.push_back(e->number); });
        EXPECT_EQ(events, (std::vector<uint16_t>{0x800C}));

        const uint32_t tones = UIMMI_IndicationOnCountForTest(6);
        m = IndicationNotice(4, 4, 0, 0);
        UIMMI_HandleIndicationNotice(AsMsg(m));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), tones + 1);
    });
}

TEST(SystemNotice, OneTimeNoticesAndAlertCodes) {
    OnNotices([] {
        auto notice = [](uint32_t kind, uint32_t value) {
            Bytes m = SystemNotice(kind, value);
            UIMMI_HandleSystemNotice(AsMsg(m));
            return std::exchange(g_calls, {});
        };
        Screened().clear();
        EXPECT_EQ(notice(4, 0), (Calls{"UIMMI_Notify182Text268(0,0)", "UIMMI_DisplayModeService(257,1)",
                                       "UIMMI_MarkNoticeShown1(0,0)"}));
        EXPECT_EQ(Screened(), (std::vector<uint16_t>{UIMMI_MSG_SYSTEM_NOTICE}));
        EXPECT_EQ(notice(4, 0), Calls{}) << "notice 1 shown once";
        EXPECT_EQ(Screened().size(), 1u);

        EXPECT_EQ(notice(0, 0), (Calls{"UIMMI_State54(0,0)", "UIMMI_MarkNoticeShown2(0,0)"}));
        EXPECT_EQ(notice(0, 0), Calls{});
        EXPECT_EQ(notice(2, 0), (Calls{"UIMMI_State56(0,0)", "UIMMI_MarkNoticeShown4(0,0)"}));
        EXPECT_EQ(notice(3, 0), (Calls{"UIMMI_StateNone(0,0)"}));
        EXPECT_EQ(notice(5, 0), (Calls{"UIMMI_DisplayModeService(257,0)"}));
        EXPECT_EQ(Screened().size(), 2u);
        EXPECT_EQ(notice(6, 0), (Calls{"UIMMI_SetIndication(1,135)"}));
        EXPECT_EQ(UIMMI_LinkLastArg("GUI_PopupText"), 287u);
        EXPECT_EQ(notice(7, 5), (Calls{"UIMMI_HandleAlertCode(7,1)", "UIMMI_MarkNoticeShown5(0,0)"}));
        EXPECT_EQ(notice(7, 5), Calls{});
        EXPECT_EQ(notice(8, 0), (Calls{"UIMMI_HandleAlertCode(8,0)"}));
        EXPECT_EQ(notice(14, 2), (Calls{"UIMMI_HandleAlertCode(14,1)"}));
        const uint32_t popups = UIMMI_LinkCount("GUI_PopupText");
        for (uint32_t kind : {9u, 12u, 15u, 0xFFFFFFFFu}) {
            EXPECT_EQ(notice(kind, 1), Calls{}) << kind;
        }
        EXPECT_EQ(UIMMI_LinkCount("GUI_PopupText"), popups);
        EXPECT_EQ(Screened().size(), 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

}  // namespace
