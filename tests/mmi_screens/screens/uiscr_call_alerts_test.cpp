// Call alerts on the main display: the 0x1C94 mirror and its display
// states, the alert lines with position and channel lines, stepping
// through the queue, menu 123 and the date-time information pop-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_popup.h"
#include "location/geo_clock.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_alert_view_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/ui_default_db.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "gui/gui_screen_manager.h"

namespace uiscr_call_alerts_test {

namespace {

constexpr uint32_t kConventionalKind = 0;  // attachment kinds: 0 -> type 1
constexpr uint32_t kTrunkedKind = 1;       // 1 -> type 0

std::vector<uint32_t> g_ind;  // indications switched on, in order
void Observe(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    // The exclusive setter ends in the plain one: count that one only.
    if (on != 0 && std::string(entry) == "UIMMI_SetIndication") g_ind.push_back(id);
}

// What the engine task received: event numbers and decoded pop-ups.
struct Engine {
    std::vector<uint16_t> events;
    std::vector<GUI_PopupRequestFields> popups;
};

Engine DrainEngine() {
    Engine e;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&e](OS_Message* m) {
        e.events.push_back(m->number);
        GUI_PopupRequestFields f{};
        if (m->number == 0x8023 && GUI_DecodePopupRequest(m, &f) != 0) e.popups.push_back(f);
    });
    return e;
}

std::vector<std::vector<uint8_t>> SentToPers() {
    std::vector<std::vector<uint8_t>> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(b, b + m->length);
    });
    return out;
}

uint16_t Number(const std::vector<uint8_t>& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

// The fields of a 0x1C94 image these tests set.
struct Alert {
    uint32_t count = 1;      // the store's entry count (byte 29)
    uint32_t mode_code = 2;  // the store's mode code (word 12; 2 for storage mode 0)
    uint32_t state = 0;
    uint8_t queue_flag = 1;
    uint32_t view_mode = 0;
    uint8_t position = 0;
    uint32_t kind = 1;
    uint8_t indicate = 0;
    uint8_t present = 1;
    uint8_t silent = 0;
    GEO_Time time{10, 5, 0};
    GEO_Date date{15, 3, 26, 0};  // year since 2000
    uint8_t time_valid = 1;
    uint32_t channel_a = 0;
    uint32_t channel_b = 0;
    uint32_t status_flag = 0;  // the party block's status flag (u32 at 104)
};

std::vector<uint8_t> Image(const Alert& a) {
    std::vector<uint8_t> b(UISCR_ALERT_MSG_BYTES, 0);
    auto* m = reinterpret_cast<OS_Message*>(b.data());
    m->length = UISCR_ALERT_MSG_BYTES;
    m->number = UISCR_MSG_ALERT_RECORD;
    be::Put32(&b[12], a.mode_code);
    be::Put32(&b[16], a.state);
    b[20] = a.queue_flag;
    be::Put32(&b[24], a.view_mode);
    b[28] = a.position;
    b[29] = static_cast<uint8_t>(a.count);
    be::Put32(&b[32], a.kind);
    be::Put32(&b[104], a.status_flag);
    b[148] = 4;
    std::memcpy(&b[149], "Anna", 4);
    be::Put32(&b[196], 42);
    b[418] = a.indicate;
    b[420] = a.present;
    b[421] = a.silent;
    b[422] = a.time.hour;
    b[423] = a.time.minute;
    b[424] = a.time.second;
    b[428] = a.date.day;
    b[429] = a.date.month;
    be::Put16(&b[430], a.date.year);
    be::Put32(&b[432], a.date.weekday);
    b[436] = a.time_valid;
    std::memcpy(&b[442], "North", 5);
    std::memcpy(&b[457], "Ch 3", 4);
    be::Put32(&b[472], a.channel_a);
    be::Put32(&b[476], a.channel_b);
    std::memcpy(&b[481], "Site 9", 6);
    return b;
}

void Update(const Alert& a) {
    const std::vector<uint8_t> b = Image(a);
    UISCR_UpdateCallAlert(reinterpret_cast<const OS_Message*>(b.data()));
}

// A main display of a radio of the given attachment kind, with one radio
// view record on channel (group 7, index 2).
void Start(uint32_t kind) {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
    UISCR_CallAlertsResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();  // its rotation timer lived in an earlier board's heap
    GUI_ScreenManagerResetForTest();  // no redraw left pending by an earlier board
    STANDIN_Reset();
    STANDIN_AlertViewReset();
    UIMMI_SetSystemType(kind);
    UIMMI_RecordsResetForTest();
    UIMMI_AddRadioRecord(1, 0, 1);
    UIMMI_SelectRecord(0);
    UIMMI_GetRadioRecord(0)->data->chanWordA = 7;
    UIMMI_GetRadioRecord(0)->data->chanWordB = 2;
    UIMMI_FillMenuTree(1);
    Pw_Init();
    static Pw_Display display{};
    static Pw_Device device{};
    Pw_DisplayInit(128, 64, &device, &display);
    UISCR_CreateMainDisplay(&display.root, 1, 0, 0);
    DrainEngine();
    SentToPers();
    g_ind.clear();
    UIMMI_SetIndicationObserverForTest(Observe);
}

void Stop() {
    UIMMI_SetIndicationObserverForTest(nullptr);
    UISCR_CallAlertsResetForTest();
    UIMMI_MenuTreeResetForTest();
}

void Wait(uint32_t ms) { cyg_thread_delay(OS_MsToTicks(ms)); }

void OnRadio(uint32_t kind, const std::function<void()>& body, const uidbtest::Replacements& replace = {}) {
    uidbtest::DefaultUi ui(replace);
    static const std::function<void()>* run;
    static uint32_t k;
    run = &body;
    k = kind;
    const drvtest::Result r = drvtest::OnBoard([] {
        Start(k);
        (*run)();
        Stop();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ======== the mirror

TEST(CallAlerts, DisplayStateByStateAndCount) {
    OnRadio(kConventionalKind, [] {
        struct Case {
            uint32_t count, state, display;
        };
        // The alerts are counted by the store's entry count, whatever its
        // mode code: one stored alert is one alert (it read "1/2" before).
        const Case cases[] = {{1, 0, 1}, {3, 0, 2}, {2, 1, 3}, {0, 0, 0}, {3, 2, 0}, {1, 3, 1}};
        for (const Case& c : cases) {
            Alert a;
            a.count = c.count;
            a.state = c.state;
            Update(a);
            EXPECT_EQ(UISCR_GetAlertCount(), c.count) << c.count << "/" << c.state;
            EXPECT_EQ(UISCR_GetAlertDisplayState(), c.display) << c.count << "/" << c.state;
            EXPECT_EQ(UISCR_IsCallAlertShown(), c.display != 0) << c.count << "/" << c.state;
            // The record part is kept only with a count and a state other than 2.
            EXPECT_EQ(UISCR_GetAlertKind(), c.count != 0 && c.state != 2 ? 1u : 0u) << c.count << "/" << c.state;
        }
    });
}

// State 2 with the indicate byte and several alerts: display state 0, a
// redraw and notice 183.
TEST(CallAlerts, State2WithSeveralAlertsGivesNotice183) {
    OnRadio(kConventionalKind, [] {
        Alert a;
        a.count = 3;
        a.state = 2;
        a.indicate = 1;
        Update(a);
        EXPECT_EQ(UISCR_GetAlertDisplayState(), 0u);
        const Engine e = DrainEngine();
        ASSERT_EQ(e.popups.size(), 1u);
        EXPECT_EQ(e.popups[0].text_id, 183u);
        // Without the indicate byte, or with a single alert: no notice.
        for (const auto& [count, indicate] : {std::pair{3u, 0}, std::pair{1u, 1}}) {
            a.count = count;
            a.indicate = static_cast<uint8_t>(indicate);
            Update(a);
            EXPECT_TRUE(DrainEngine().popups.empty()) << count << "/" << indicate;
        }
    });
}

// A new alert with the indicate byte switches the kind indication 170 on;
// state 3 re-indicates with 171; the alert-present byte with the silent
// byte indicates nothing.
TEST(CallAlerts, NewAlertAndReIndication) {
    OnRadio(kConventionalKind, [] {
        Alert a;
        a.indicate = 1;
        Update(a);
        EXPECT_EQ(g_ind, std::vector<uint32_t>{170});
        // The engine's new-alert step and call view; without the keep byte
        // the display-hold mode 0.
        EXPECT_EQ(STANDIN_Count("UIMMI_AlertStep"), 1u);
        EXPECT_EQ(STANDIN_Count("UIMMI_ShowAlertCallView"), 1u);
        EXPECT_EQ(STANDIN_Count("UIMMI_SetDisplayHoldMode"), 1u);
        g_ind.clear();
        a.state = 3;
        Update(a);
        EXPECT_EQ(g_ind, std::vector<uint32_t>{171});
        g_ind.clear();
        a.state = 0;
        a.silent = 1;
        Update(a);
        EXPECT_TRUE(g_ind.empty());
        // The alert key: set with the queue flag and a kind of 1..4.
        EXPECT_EQ(UISCR_IsAlertKeyEnabled(), 1u);
        a.queue_flag = 0;
        Update(a);
        EXPECT_EQ(UISCR_IsAlertKeyEnabled(), 0u);
    });
}

// ======== the alert lines

TEST(CallAlerts, PositionEndsAtCharacter14) {
    OnRadio(kConventionalKind, [] {
        struct Case {
            uint32_t position, count, kind;
            const char* line;
        };
        const Case cases[] = {
            {10, 12, 0, "Group    10/12"},  // text 236
            {3, 9, 0, "Group      3/9"},
            {1, 2, 2, "Call         1/2"},  // text 235: "Call " then the digits end at 14
        };
        for (const Case& c : cases) {
            UISCR_AlertLines lines{};
            UISCR_FormatAlertLine(&lines, 1, c.position, c.count, c.kind);
            const std::string line = lines.line[0];
            ASSERT_GE(line.size(), 14u) << c.line;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%u/%u", c.position, c.count);
            EXPECT_EQ(line.substr(14 - std::strlen(digits), std::strlen(digits)), digits) << line;
            EXPECT_EQ(line.size(), 14u) << line;
            EXPECT_EQ(lines.count, 1u) << "no channel lines on a conventional radio";
        }
        // Without position the kind's own text.
        UISCR_AlertLines lines{};
        UISCR_FormatAlertLine(&lines, 0, 1, 1, 3);
        EXPECT_STREQ(lines.line[0], "Call via radio");  // text 238
    });
}

// Outside conventional mode the alert's channel lines: a second line when
// the alert is on another channel, a third when the channel index differs.
TEST(CallAlerts, ChannelLinesOnATrunkedRadio) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint32_t a, b, view_mode;
            std::vector<std::string> lines;  // after the first
        };
        const Case cases[] = {
            {7, 3, 0, {}},                                  // the current channel (index 2 + 1)
            {8, 3, 0, {"North"}},                           // another group
            {8, 3, 1, {"North\x12 Ch 3"}},                  // the alert view adds the second text
            {7, 5, 0, {"North", "Site 9"}},                 // another index: the third text too
        };
        for (const Case& c : cases) {
            Alert a;
            a.channel_a = c.a;
            a.channel_b = c.b;
            a.view_mode = c.view_mode;
            Update(a);
            UISCR_AlertLines lines{};
            UISCR_FormatAlertLine(&lines, 0, 1, 1, 1);
            std::vector<std::string> rest;
            for (uint32_t i = 1; i < lines.count; ++i) rest.emplace_back(lines.line[i]);
            EXPECT_EQ(rest, c.lines) << c.a << "/" << c.b << "/" << c.view_mode;
        }
    });
}

// ======== stepping

TEST(CallAlerts, SteppingSendsTheStepRequestWithinTheQueue) {
    OnRadio(kConventionalKind, [] {
        Alert a;
        a.count = 3;
        a.position = 2;  // displayed position 3 of 3
        a.queue_flag = 5;
        Update(a);
        SentToPers();
        g_ind.clear();
        // At the last alert: indication 6, no request.
        UISCR_StepCallAlertNext();
        EXPECT_EQ(g_ind, std::vector<uint32_t>{6});
        EXPECT_TRUE(SentToPers().empty());
        // Back: 0x1C8B {alert list byte, 0 = previous, 1}, indication 5.
        g_ind.clear();
        UISCR_StepCallAlertPrevious();
        EXPECT_EQ(g_ind, std::vector<uint32_t>{5});
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UISCR_MSG_ALERT_STEP);
        EXPECT_EQ(sent[0].size(), 24u);
        EXPECT_EQ(sent[0][12], 5);
        EXPECT_EQ(be::Get32(&sent[0][16]), 0u);
        EXPECT_EQ(sent[0][20], 1);
        // The first step period is 500 ms: nothing at 400, 0x802E at 600.
        Wait(400);
        EXPECT_TRUE(DrainEngine().events.empty());
        Wait(200);
        EXPECT_EQ(DrainEngine().events, std::vector<uint16_t>{UISCR_EVT_ALERT_STEP});
        // While the queue has not answered (no state 4) the tick looks again
        // after 10 ms and sends nothing.
        UISCR_CallAlertTick();
        EXPECT_TRUE(SentToPers().empty());
        Wait(20);
        EXPECT_EQ(DrainEngine().events, std::vector<uint16_t>{UISCR_EVT_ALERT_STEP});
        // The queue answers with the new position (state 4): the next tick
        // steps again, now at the repeat period of 350 ms.
        a.state = 4;
        a.position = 1;
        Update(a);
        UISCR_CallAlertTick();
        EXPECT_EQ(SentToPers().size(), 1u);
        Wait(360);
        EXPECT_EQ(DrainEngine().events, std::vector<uint16_t>{UISCR_EVT_ALERT_STEP});
        // Released: stopped, no further tick.
        UISCR_StopCallAlertStep();
        Wait(1000);
        EXPECT_TRUE(DrainEngine().events.empty());
    });
}

// ======== menu 123

std::vector<uint32_t> MenuItems() {
    std::vector<uint32_t> items;
    const UIMMI_ChoiceBody* body = UIMMI_GetNodeChoiceBody(UISCR_ALERT_MENU_NODE);
    if (body == nullptr) return items;
    for (uint32_t i = 0; i < body->item_count; ++i) items.push_back(body->items[i].item_id);
    return items;
}

TEST(CallAlerts, MenuItemsByKindCountAndFlag) {
    OnRadio(kConventionalKind, [] {
        STANDIN_AlertViewSet("UIMMI_AllowsAlertDetails", 1);
        struct Case {
            uint32_t kind, count, flag;
            std::vector<uint32_t> items;
        };
        // A conventional radio: call back possible for kinds 1..4, the alert
        // action always.
        const Case cases[] = {
            {1, 2, 0, {8, 11, 10, 9, 12, 13}},
            {1, 1, 0, {8, 11, 10, 9, 12}},      // item 13 only with more than one alert
            {1, 2, 1, {11, 10, 9, 12}},         // from the alert key: neither 8 nor 13
            {0, 2, 0, {10, 9, 12, 13}},         // kind 0: no details, no call back
        };
        for (const Case& c : cases) {
            Alert a;
            a.kind = c.kind;
            a.count = c.count;
            Update(a);
            UISCR_OpenCallAlertMenu(c.flag);
            EXPECT_EQ(MenuItems(), c.items) << c.kind << "/" << c.count << "/" << c.flag;
            DrainEngine();
        }
    });
}

TEST(CallAlerts, MenuActionsDeleteAndRefuse) {
    OnRadio(kConventionalKind, [] {
        Update(Alert{});
        struct Case {
            uint32_t item;
            uint32_t word;  // u32 at 12 of the 0x1C8C sent
        };
        for (const Case& c : {Case{12, 1}, Case{13, 0}}) {
            g_ind.clear();
            EXPECT_EQ(UISCR_CallAlertMenuAction(nullptr, c.item), 1u);
            const auto sent = SentToPers();
            ASSERT_EQ(sent.size(), 1u) << c.item;
            EXPECT_EQ(Number(sent[0]), UISCR_MSG_ALERT_DELETE);
            EXPECT_EQ(sent[0].size(), 20u);
            EXPECT_EQ(be::Get32(&sent[0][12]), c.word);
            EXPECT_EQ(sent[0][16], 0);
            EXPECT_EQ(sent[0][17], 1);
            EXPECT_EQ(g_ind, std::vector<uint32_t>{5});
        }
        // Another item: report 2340 and indication 6; details of kind 0: 2310.
        g_ind.clear();
        EXPECT_EQ(UISCR_CallAlertMenuAction(nullptr, 14), 2u);
        EXPECT_EQ(drvtest::ReportsOf(2340, 14), 1u);
        Alert zero;
        zero.kind = 0;
        Update(zero);
        EXPECT_EQ(UISCR_CallAlertMenuAction(nullptr, 8), 2u);
        EXPECT_EQ(drvtest::ReportsOf(2310, 0), 1u);
        EXPECT_EQ(g_ind, (std::vector<uint32_t>{6, 6}));
    });
}

// "Details" asks the engine task for the text's screen (0x8024): node 125
// for a short text, a status or a call request (kinds 1, 3, 4; the text
// block at 148), node 124 for a long text (kind 2; the text at 236); the
// screen's text is the sender (the party's name, else its number) over the
// message.
TEST(CallAlerts, DetailsOpenTheTextsScreenWithItsSender) {
    OnRadio(kConventionalKind, [] {
        const struct {
            uint32_t kind;
            const char* name;  // the party block's name ("" none)
            uint32_t node;
            const char* text;
        } cases[] = {
            {1, "Base", 125, "Base\nAnna"},      {2, "Base", 124, "Base\nLong text"},
            {3, "Base", 125, "Base\nAnna"},      {4, "Base", 125, "Base\nAnna"},
            {2, "", 124, "2001\nLong text"},
        };
        for (const auto& c : cases) {
            Alert a;
            a.kind = c.kind;
            std::vector<uint8_t> b = Image(a);
            b[56] = static_cast<uint8_t>(std::strlen(c.name));
            std::memcpy(&b[57], c.name, std::strlen(c.name));
            b[56 + 52] = 4;
            std::memcpy(&b[56 + 53], "2001", 4);
            std::memcpy(&b[236], "Long text", 9);
            UISCR_UpdateCallAlert(reinterpret_cast<const OS_Message*>(b.data()));
            DrainEngine();
            EXPECT_EQ(UISCR_CallAlertMenuAction(nullptr, 8), 1u) << c.kind;
            std::vector<UIMMI_OpenScreenMsg> opens;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&opens](OS_Message* m) {
                if (m->number != UIMMI_MSG_OPEN_SCREEN) return;
                UIMMI_OpenScreenMsg o{};
                std::memcpy(&o, m, sizeof o);
                opens.push_back(o);
            });
            ASSERT_EQ(opens.size(), 1u) << c.kind;
            EXPECT_EQ(opens[0].node, c.node) << c.kind;
            ASSERT_NE(opens[0].callback.get(), nullptr);
            char text[UIMMI_NOTIFY_TEXT_MAX + 1] = {};
            const uint32_t n = opens[0].callback.get()(text, sizeof text);
            EXPECT_STREQ(text, c.text) << c.kind;
            EXPECT_EQ(n, std::strlen(c.text));
        }
    });
}

// The menu's on-select as the menu window calls it: items the action
// handles with result 1 close the menu (0 to the window), the date-time
// pop-up and a refused item leave it open (2), so the user comes back to it.
TEST(CallAlerts, MenuClosesAfterHandledItemsOnly) {
    OnRadio(kConventionalKind, [] {
        struct Case {
            uint32_t kind, item;
            int result;
        };
        const Case cases[] = {
            {1, 12, 0},  // delete
            {1, 13, 0},  // delete all
            {1, 8, 0},   // details: the party view
            {1, 9, 2},   // the date-time pop-up over the menu
            {0, 8, 2},   // details of a call report: refused
            {1, 14, 2},  // not an item of this menu: refused
        };
        for (const Case& c : cases) {
            Alert a;
            a.kind = c.kind;
            a.count = 2;
            Update(a);
            UISCR_OpenCallAlertMenu(0);
            const UIMMI_ChoiceBody* body = UIMMI_GetNodeChoiceBody(UISCR_ALERT_MENU_NODE);
            ASSERT_NE(body, nullptr);
            ASSERT_NE(body->on_select, nullptr);
            EXPECT_EQ(body->on_select(nullptr, c.item), c.result) << "kind " << c.kind << " item " << c.item;
            DrainEngine();
            (void)SentToPers();
        }
    });
}

// The status number reply 0x1D25: the first 8 bytes of the alert address and
// the number at 28.
TEST(CallAlerts, StatusNumberReply) {
    OnRadio(kConventionalKind, [] {
        Alert a;
        std::vector<uint8_t> b = Image(a);
        for (uint32_t i = 0; i < 16; ++i) b[40 + i] = static_cast<uint8_t>(0xA0 + i);
        UISCR_UpdateCallAlert(reinterpret_cast<const OS_Message*>(b.data()));
        SentToPers();
        UISCR_SendStatusNumber(9);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UISCR_MSG_STATUS_NUMBER);
        EXPECT_EQ(sent[0].size(), 32u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0xA0A1A2A3u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 0xA4A5A6A7u);
        EXPECT_EQ(be::Get16(&sent[0][20]), 0u);
        EXPECT_EQ(sent[0][28], 9);
    });
}

// ======== date-time information

// The received clock at 15 March 2026 10:05:00 (a Sunday), the alert `age`
// minutes earlier (negative: later).
void ClockAt(int32_t age, Alert& a) {
    GEO_Time t{10, 5, 0};
    GEO_Date d{15, 3, 26, 0};
    GEO_SetClock(&t, &d);
    int32_t minutes = 10 * 60 + 5 - age;
    a.date = GEO_Date{15, 3, 26, 0};
    if (minutes < 0) {
        minutes += 24 * 60;
        a.date = GEO_Date{14, 3, 26, 6};
    }
    a.time = GEO_Time{static_cast<uint8_t>(minutes / 60), static_cast<uint8_t>(minutes % 60), 0};
}

TEST(CallAlerts, DateTimeInformationByAge) {
    OnRadio(kConventionalKind, [] {
        struct Case {
            int32_t age;
            const char* second;  // the second line; null: the absolute form
        };
        const Case cases[] = {
            {1, "1 minute ago"},   {59, "59 minutes ago"}, {60, "60 minutes ago"}, {61, "1 hour ago"},
            {119, "1 hour ago"},   {120, "2 hours ago"},   {299, "4 hours ago"},   {300, nullptr},
            {-5, nullptr},  // in the future
        };
        for (const Case& c : cases) {
            Alert a;
            ClockAt(c.age, a);
            Update(a);
            UISCR_ShowDateTimeInfo();
            const UISCR_DateTimeInfo* info = UISCR_GetDateTimeInfo();
            EXPECT_STREQ(info->line[0], "Received:") << c.age;
            if (c.second != nullptr) {
                EXPECT_STREQ(info->line[1], c.second) << c.age;
                EXPECT_STREQ(info->line[2], "") << c.age;
            } else {
                char time[16];
                std::snprintf(time, sizeof time, "%02u:%02u:00", a.time.hour, a.time.minute);
                EXPECT_STREQ(info->line[2], time) << c.age;
                EXPECT_NE(std::string(info->line[1]).find("/03/26"), std::string::npos) << info->line[1];
            }
            const Engine e = DrainEngine();
            ASSERT_EQ(e.popups.size(), 1u) << c.age;
            EXPECT_EQ(e.popups[0].node, 129u);
            EXPECT_STREQ(e.popups[0].texts[1], info->line[1]);
        }
        // Without a valid stamp: text 480 with the pop-up's text 682 and flag 1.
        Alert a;
        a.time_valid = 0;
        Update(a);
        UISCR_ShowDateTimeInfo();
        EXPECT_STREQ(UISCR_GetDateTimeInfo()->line[0], "Time not set");
        EXPECT_EQ(UISCR_GetDateTimeInfo()->text_id, 682u);
        EXPECT_EQ(UISCR_GetDateTimeInfo()->flag, 1u);
    });
}

// The absolute form in the 12-hour clock, month first, with long texts: the
// three lines stay within 31 characters.
TEST(CallAlerts, DateTimeLinesStayWithin31Characters) {
    OnRadio(
        kConventionalKind,
        [] {
            GEO_SetTimeFormat(1);
            Alert a;
            ClockAt(400, a);
            Update(a);
            UISCR_ShowDateTimeInfo();
            const UISCR_DateTimeInfo* info = UISCR_GetDateTimeInfo();
            for (const char* line : info->line) EXPECT_LE(std::strlen(line), 31u) << line;
            EXPECT_EQ(std::string(info->line[0]).rfind("Received at this moment", 0), 0u) << info->line[0];
            // 10:05 - 400 minutes = 03:25 AM.
            EXPECT_EQ(std::string(info->line[2]).rfind("3:25:00 ", 0), 0u) << info->line[2];
            EXPECT_EQ(std::string(info->line[1]).find("03/15/26"), std::string(info->line[1]).size() - 8)
                << info->line[1];
        },
        {{"0x025A00[682] = \"Received:\"", "0x025A00[682] = \"Received at this moment in time, long\""},
         {"0x022622 = 0 ", "0x022622 = 1 "}});
}

}  // namespace

namespace {

// Call back of a kind-4 alert on a trunked radio: the mode-change request
// 0x1C10 first; its answer runs the step: with the call-back conditions the
// node-126 list opens (its opener is the node lists'), else indication 6
// and notice 876.
TEST(CallAlerts, CallBackAsksForTheModeFirst) {
    OnRadio(kTrunkedKind, [] {
        Alert a;
        a.kind = 4;
        Update(a);
        SentToPers();
        UISCR_CallBackOrReply();
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), 0x1C10);
        EXPECT_TRUE(UIMMI_IsModeRequestPending());
        // A second request while one is pending is refused: indication 6
        // and the beeping notice 179.
        g_ind.clear();
        UISCR_CallBackOrReply();
        EXPECT_EQ(g_ind, std::vector<uint32_t>{6});
        const Engine e = DrainEngine();
        ASSERT_EQ(e.popups.size(), 1u);
        EXPECT_EQ(e.popups[0].text_id, 179u);
    });
}

// The status text reply 0x1D24 in record mode 1: the alert address, the
// status text's length at 28 and the text from 30; outside mode 1 the
// engine's text composition takes the alert's status word.
TEST(CallAlerts, StatusTextReply) {
    OnRadio(kConventionalKind, [] {
        std::vector<uint8_t> b = Image(Alert{});
        for (uint32_t i = 0; i < 16; ++i) b[40 + i] = static_cast<uint8_t>(0x10 + i);
        UISCR_UpdateCallAlert(reinterpret_cast<const OS_Message*>(b.data()));
        SentToPers();
        UIMMI_GetRadioRecord(0)->mode = 1;
        UISCR_SendStatusText();
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UISCR_MSG_STATUS_TEXT);
        EXPECT_EQ(sent[0].size(), 160u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0x10111213u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 0x14151617u);
        EXPECT_LE(be::Get16(&sent[0][28]), 129u);
        // Outside record mode 1: the engine's text composition.
        UIMMI_GetRadioRecord(0)->mode = 2;
        STANDIN_Reset();
        UISCR_SendStatusText();
        EXPECT_TRUE(SentToPers().empty());
        EXPECT_EQ(STANDIN_Count("UIMMI_ComposeAlertText"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 42u) << "the alert's status word";
    });
}

}  // namespace

namespace {

// Node 375 (its opener is installed with the main display): with the alert
// view on and an alert shown, the shown flag, the dispatch event 0x8057 and
// indication 5; otherwise indication 6. Stopping the alert display posts
// 0x8057 again.
TEST(CallAlerts, Node375ShowsTheAlert) {
    OnRadio(kConventionalKind, [] {
        struct Case {
            uint32_t view_mode, count;
            uint32_t indication;
            bool dispatch;
        };
        const Case cases[] = {{1, 2, 5, true}, {0, 2, 6, false}, {1, 0, 6, false}};
        for (const Case& c : cases) {
            Alert a;
            a.view_mode = c.view_mode;
            a.count = c.count;
            Update(a);
            DrainEngine();
            g_ind.clear();
            EXPECT_TRUE(UIMMI_CallNodeOpener(nullptr, 375, 0, 0, nullptr));
            EXPECT_EQ(g_ind, std::vector<uint32_t>{c.indication}) << c.view_mode << "/" << c.count;
            const Engine e = DrainEngine();
            bool dispatch = false;
            for (uint16_t n : e.events) dispatch = dispatch || n == 0x8057;
            EXPECT_EQ(dispatch, c.dispatch) << c.view_mode << "/" << c.count;
        }
    });
}

}  // namespace

}  // namespace uiscr_call_alerts_test
