// Call alerts on the conventional main display as the panel shows them, on
// the default configuration: an alert with its queue position, and the
// date-time information pop-up in both forms (the age, and the alert's own
// date and time), and the call-alert menu. Each picture is the real main display painted through the
// display driver after the idle screen, the display modes and the call
// alerts acted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi/standin_alert_view_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_update.h"
#include "location/geo_clock.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uiscr_call_alerts_golden_test {

namespace {

using displaytest::Bytes;

// A message image from the remote unit, its body zero.
Bytes Message(uint16_t number, uint16_t length) { return displaytest::Incoming(number, length); }

const OS_Message* Msg(const Bytes& m) { return displaytest::AsMsg(m); }

// A message handed to the idle screen as the engine hands it on.
void Signal(Pw_Window* idle, Bytes& m) {
    Pw_Event e{Pw_EV_SIGNAL, idle, reinterpret_cast<uintptr_t>(m.data()), 0};
    idle->event(&e);
}

// Runs what the idle screen and its timers queued for the engine task as
// the engine would: call-messages run, events (and pop-up requests) go to
// the idle screen as signals.
void Pump(Pw_Window* idle) {
    for (int round = 0; round < 8; ++round) {
        std::vector<Bytes> events;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            const uint16_t number = msg->number;
            if (number == OS_MSG_CALL) {
                auto* call = reinterpret_cast<OS_CallMessage*>(msg);
                auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
                fn(call->payload.get());
                OS_MsgDone(q, call->function);
            } else {
                const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
                events.emplace_back(bytes, bytes + (msg->length < 8 ? 8 : msg->length));
                OS_MsgDone(q, number);
            }
        }
        bool any = false;
        for (Bytes& m : events) {
            const uint16_t n = reinterpret_cast<OS_Message*>(m.data())->number;
            if (n == 0x800D || n == 0x8026 || n == 0x8057 || n == 0x801F || n == 0x8023) {
                Signal(idle, m);
                any = true;
            }
        }
        if (!any) return;
    }
}


// A 0x1C94 image: `count` alerts, the one at `position` (0-based) shown, of
// kind 1 from "Anna", received at 10:05:00 on Sunday 15 March 2026.
Bytes AlertImage(uint32_t count, uint8_t position, uint8_t time_valid) {
    Bytes m = Message(UISCR_MSG_ALERT_RECORD, UISCR_ALERT_MSG_BYTES);
    be::Put32(&m[12], count);
    m[20] = 1;
    m[28] = position;
    m[29] = static_cast<uint8_t>(count);
    be::Put32(&m[32], 1);
    m[148] = 4;
    std::memcpy(&m[149], "Anna", 4);
    m[420] = 1;
    m[422] = 10;
    m[423] = 5;
    m[428] = 15;
    m[429] = 3;
    be::Put16(&m[430], 26);
    m[436] = time_valid;
    return m;
}

// The received clock `minutes` after the alert's time stamp.
void ClockAfter(uint32_t minutes) {
    const uint32_t at = 10 * 60 + 5 + minutes;
    GEO_Time t{static_cast<uint8_t>(at / 60 % 24), static_cast<uint8_t>(at % 60), 0};
    GEO_Date d{static_cast<uint8_t>(15 + at / (24 * 60)), 3, 26, (at / (24 * 60)) % 7};
    GEO_SetClock(&t, &d);
}

struct Shot {
    const char* name;
    std::function<void(Pw_Window*)> act;
};

const Shot* g_shot = nullptr;

// A conventional radio's GUI with one radio record shown, the idle picture
// up, then the case's action; the painted panel is compared with the
// case's golden.
void Picture() {
    GUI_ScreenManagerResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_SetEngineStateForTest(6);
    UISCR_IdleOpsResetForTest();
    UISCR_ConvIdleResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();
    UISCR_CallAlertsResetForTest();
    UIMMI_DisplayModesResetForTest();
    UIMMI_RecordsResetForTest();
    UIMMI_ViewResetForTest();
    UIMMI_CallViewResetForTest();
    UIMMI_IdleViewLinksSetForTest(7, 1, 0);
    STANDIN_Reset();
    UIMMI_SetSystemType(0);  // the attachment's kind of a conventional radio
    UIMMI_AddRadioRecord(2, 0, 1);
    UIMMI_SelectRecord(0);
    Bytes channel = Message(0x1C18, 180);
    channel[10] = OS_NodeIdForPlatform(2);
    std::memcpy(&channel[25], "ANALOG 1", 8);
    UIMMI_UpdateRadioRecord(Msg(channel));

    displaytest::OpenQueue(OS_TASK_BUSY_BEE);
    ASSERT_EQ(GUI_Init(6), 1);
    Pw_Window* idle = UISCR_GetMainDisplayWindow();
    ASSERT_NE(idle, nullptr);
    Bytes first = Message(0x1C89, 12);
    Signal(idle, first);
    Pump(idle);
    Bytes alert_end = Message(0x800D, 12);
    Signal(idle, alert_end);
    Pump(idle);
    g_shot->act(idle);
    Pump(idle);
    EXPECT_FALSE(drvtest::Reported(117)) << "a text the picture shows is missing";
    EXPECT_FALSE(drvtest::Reported(274)) << "a title the picture shows is missing";
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
    EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), g_shot->name));
    GUI_Shutdown(0);
    UIMMI_MenuTreeResetForTest();
    UISCR_IdleOpsResetForTest();
    UISCR_CallAlertsResetForTest();
    UIMMI_DisplayModesResetForTest();  // the alert's display mode and its timer go with this board
}

TEST(CallAlertGolden, Pictures) {
    const Shot shots[] = {
        // The tenth of twelve queued alerts: the kind's text with "10/12"
        // ending at the 14th character, the arrows both ways.
        {"call_alert_position",
         [](Pw_Window* w) {
             Bytes m = AlertImage(12, 9, 1);
             Signal(w, m);
         }},
        // The date-time information 125 minutes after the alert: its age in
        // whole hours.
        {"call_alert_age",
         [](Pw_Window* w) {
             Bytes m = AlertImage(1, 0, 1);
             Signal(w, m);
             ClockAfter(125);
             UISCR_ShowDateTimeInfo();
         }},
        // The call-alert menu of that alert (one of two, details allowed):
        // its title and items in the configuration's words, the cursor
        // moved down once from the first item to the second.
        {"call_alert_menu",
         [](Pw_Window* w) {
             Bytes m = AlertImage(2, 0, 1);
             Signal(w, m);
             STANDIN_AlertViewSet("UIMMI_AllowsAlertDetails", 1);
             UISCR_OpenCallAlertMenu(0);
             STANDIN_AlertViewReset();
             Pump(w);
             Pw_Window* menu = GUI_GetActiveWidget();
             ASSERT_NE(menu, w) << "the menu opened";
             Pw_Event down{Pw_EV_KEY, menu, GUI_PackKeyValue(16, 0, 0), 0};
             menu->event(&down);
         }},
        // The same alert a day later: the alert's weekday, date and time.
        {"call_alert_date_time",
         [](Pw_Window* w) {
             Bytes m = AlertImage(1, 0, 1);
             Signal(w, m);
             ClockAfter(24 * 60 + 30);
             UISCR_ShowDateTimeInfo();
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        uidbtest::DefaultUi ui;
        g_shot = &shot;
        const drvtest::Result r = displaytest::OnDisplay(Picture);
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

}  // namespace

}  // namespace uiscr_call_alerts_golden_test
