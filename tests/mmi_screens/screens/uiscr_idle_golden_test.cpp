// The conventional idle screen as the panel shows it, on the default
// configuration: the idle pictures of display variants 0, 1 and 3, the
// status information prompt (0x1C26), an incoming call's prompt with its
// party, the elapsed time, a received notice (0x1C20) and the last-call
// summary. Each picture is the real main display painted through the
// display driver after the display modes and the idle screen acted.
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

namespace uiscr_idle_golden_test {

namespace {

using displaytest::Bytes;

// The default configuration with the idle display variant replaced.
uidbtest::Replacements Variant(uint32_t variant) {
    char line[32];
    std::snprintf(line, sizeof line, "0x026402 = %u", variant);
    return {{"0x026402 = 0", line}};
}

// A message image from the remote unit, its body zero.
Bytes Message(uint16_t number, uint16_t length) { return displaytest::Incoming(number, length); }

const OS_Message* Msg(const Bytes& m) { return displaytest::AsMsg(m); }

// A message handed to the idle screen as the engine hands it on.
void Signal(Pw_Window* idle, Bytes& m) {
    Pw_Event e{Pw_EV_SIGNAL, idle, reinterpret_cast<uintptr_t>(m.data()), 0};
    idle->event(&e);
}

// The current call: kind, flag word and a party with a large name.
void SetCall(uint32_t kind, uint16_t flagWord, const char* party) {
    API_CallRecord r{};
    callrec::Clear(r);
    be::Put32(r.raw + 4, kind);
    be::Put16(r.raw + 28, flagWord);
    // The other party's name: the called party block (296) when the flag
    // word's bit 5 names it, else the calling party block (60).
    const uint32_t at = (flagWord & 0x20u) != 0 ? 296 : 60;
    r.raw[at] = static_cast<uint8_t>(std::strlen(party));
    std::memcpy(r.raw + at + 1, party, std::strlen(party));
    UIMMI_StoreCallView(&r);
}

// Runs what the idle screen and its timers queued for the engine task as
// the engine would: call-messages run, events go to the idle screen as
// signals.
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
            if (n == 0x800D || n == 0x8026 || n == 0x8057 || n == 0x801F) {
                Signal(idle, m);
                any = true;
            }
        }
        if (!any) return;
    }
}

struct Shot {
    const char* name;
    uint32_t variant;
    uint32_t code;  // the display-mode code stored for the picture
    // What happens after the idle picture is up (may be empty).
    std::function<void(UISCR_MainRecord*, Pw_Window*)> act;
};

const Shot* g_shot = nullptr;

// Starts the GUI of a conventional radio (its main display is the top
// screen) with one radio record shown, brings up the idle picture, runs the
// case's action and compares the painted panel with the case's golden.
void Picture() {
    GUI_ScreenManagerResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_SetEngineStateForTest(6);
    UISCR_IdleOpsResetForTest();
    UISCR_ConvIdleResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();
    UIMMI_DisplayModesResetForTest();
    UIMMI_RecordsResetForTest();
    UIMMI_ViewResetForTest();
    UIMMI_CallViewResetForTest();
    UIMMI_IdleViewLinksSetForTest(7, 1, 0);
    STANDIN_Reset();
    UIMMI_SetSystemType(0);  // the attachment's kind of a conventional radio
    UIMMI_AddRadioRecord(2, 0, 1);
    UIMMI_SelectRecord(0);
    // The channel report of the default radio's first channel: its name is
    // the record's third identity text.
    Bytes channel = Message(0x1C18, 180);
    channel[10] = OS_NodeIdForPlatform(2);
    std::memcpy(&channel[25], "ANALOG 1", 8);
    UIMMI_UpdateRadioRecord(Msg(channel));
    UIMMI_SetUnitName(0, "Unit 7");  // the record's name (variant 1 shows it)

    displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
    ASSERT_EQ(GUI_Init(6), 1);
    Pw_Window* idle = UISCR_GetMainDisplayWindow();
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(GUI_GetTopScreen(), idle);
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    // The first signal installs the idle operations and the display modes
    // and starts the alert timer; its end (0x800D, which its expiry posts
    // to the engine) dispatches the idle picture.
    Bytes first = Message(0x1C89, 12);
    Signal(idle, first);
    Pump(idle);
    EXPECT_TRUE(UISCR_IsAlertTimerRunning());
    Bytes alert_end = Message(0x800D, 12);
    Signal(idle, alert_end);
    Pump(idle);
    EXPECT_FALSE(UISCR_IsAlertTimerRunning());
    if (g_shot->act) g_shot->act(screen, idle);
    Pump(idle);
    EXPECT_EQ(UIMMI_GetDisplayModeCode(), g_shot->code);
    EXPECT_FALSE(drvtest::Reported(117)) << "a text the picture shows is missing";
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
    EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), g_shot->name));
    GUI_Shutdown(0);
    UIMMI_MenuTreeResetForTest();
    UISCR_IdleOpsResetForTest();
}

TEST(IdleScreenGolden, Pictures) {
    const Shot shots[] = {
        // Variant 0: the channel's name; 1: the record's name; 3: no prompt.
        {"idle_variant0", 0, 7, nullptr},
        {"idle_variant1", 1, 6, nullptr},
        {"idle_variant3", 3, 11, nullptr},
        // 0x1C26 with bit 0 of its word: prompt 264 and the text after the
        // "*41*" prefix.
        {"idle_status_info", 0, 10,
         [](UISCR_MainRecord*, Pw_Window* w) {
             Bytes m = Message(0x1C26, 12 + UIMMI_STATUS_INFO_BYTES);
             be::Put32(&m[12], 1);
             std::memcpy(&m[12 + 18], "*41*AB", 6);
             Signal(w, m);
         }},
        // An incoming call (0x1C0F kind 3) of a party with its name: the
        // status prompt (63) over the party's name.
        {"idle_incoming_call", 0, 7,
         [](UISCR_MainRecord*, Pw_Window* w) {
             SetCall(1, 0, "Anna Berg");
             Bytes m = Message(0x1C0F, 24);
             be::Put32(&m[12], 3);
             Signal(w, m);
         }},
        // The elapsed time of a call in large text: 6059 s shows "00:59".
        {"idle_elapsed_time", 0, 7,
         [](UISCR_MainRecord* s, Pw_Window* w) {
             UIMMI_ShowElapsedTime(s, 6059);
             UISCR_IdleOp3(s, w);
         }},
        // 0x1C20: a received notice with its text under the channel.
        {"idle_received_notice", 0, 7,
         [](UISCR_MainRecord*, Pw_Window* w) {
             Bytes m = Message(0x1C20, UIMMI_NOTICE_MESSAGE_BYTES);
             be::Put32(&m[UIMMI_NOTICE_AT_KIND], 1);
             m[UIMMI_NOTICE_AT_HAS_TEXT] = 1;
             std::memcpy(&m[UIMMI_NOTICE_AT_TEXT], "MEET AT GATE 3", 14);
             Signal(w, m);
         }},
        // A finished call's record (0x1C13, the party's alias) and the next
        // dispatch: the last-call summary, prompt 214 over the alias.
        {"idle_last_call_summary", 0, 2,
         [](UISCR_MainRecord*, Pw_Window* w) {
             Bytes m = Message(0x1C13, 12 + callrec::kSize);
             uint8_t* rec = &m[12];
             be::Put32(rec + 4, 1);
             rec[callrec::kAliasFlag] = 1;
             std::memcpy(rec + callrec::kAliasText, "Anna Berg", 9);
             rec[312] = 1;
             Signal(w, m);
             Bytes dispatch = Message(0x1C89, 12);
             Signal(w, dispatch);
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        uidbtest::DefaultUi ui(Variant(shot.variant));
        g_shot = &shot;
        const drvtest::Result r = displaytest::OnDisplay(Picture);
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

}  // namespace

}  // namespace uiscr_idle_golden_test
