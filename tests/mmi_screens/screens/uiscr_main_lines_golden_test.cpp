// The main display of a trunked radio as the panel shows it, on the default
// configuration: the idle lines of a finished call (layout 7), a two-line
// notice (0x1C20 kind 3, layout 1) and a flashing notice in its text phase
// (text 45 above the notice) and its blank phase. Each picture is the real
// main display painted through the display driver after the lines were
// rebuilt.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_screen_manager.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_update.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uiscr_main_lines_golden_test {

namespace {

using displaytest::Bytes;

Bytes Message(uint16_t number, uint16_t length) { return displaytest::Incoming(number, length); }
const OS_Message* Msg(const Bytes& m) { return displaytest::AsMsg(m); }

void PutText(Bytes& m, uint32_t at, const char* text) {
    m[at] = 1;
    std::memcpy(&m[at + 1], text, std::strlen(text));
}

Bytes Notice(uint32_t kind, const char* first, const char* second) {
    Bytes m = Message(0x1C20, 392);
    PutText(m, 20, first);
    if (second != nullptr) PutText(m, 292, second);
    be::Put32(&m[384], kind);
    return m;
}

struct Shot {
    const char* name;
    std::function<void(UISCR_MainRecord*, Pw_Window*)> act;
};
const Shot* g_shot = nullptr;

// Starts the GUI of a trunked radio with one radio record shown (its
// channel "TG 101"), runs the case's action and compares the painted panel
// with the case's golden.
void Picture() {
    GUI_ScreenManagerResetForTest();
    UIMMI_SetEngineStateForTest(6);
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();
    UISCR_MainLinesResetForTest();
    UIMMI_MainLinesResetForTest();
    UIMMI_RecordsResetForTest();
    UIMMI_ViewResetForTest();
    UIMMI_CallViewResetForTest();
    UIMMI_SetSystemType(2);
    UIMMI_SetPhase(2);
    UIMMI_AddRadioRecord(2, 0, 1);
    UIMMI_SelectRecord(0);
    Bytes channel = Message(0x1C18, 180);
    channel[10] = OS_NodeIdForPlatform(2);
    std::memcpy(&channel[25], "TG 101", 6);
    UIMMI_UpdateRadioRecord(Msg(channel));

    displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
    ASSERT_EQ(GUI_Init(6), 1);
    Pw_Window* main = UISCR_GetMainDisplayWindow();
    ASSERT_NE(main, nullptr);
    g_shot->act(UISCR_GetMainRecord(), main);
    EXPECT_FALSE(drvtest::Reported(117)) << "a text the picture shows is missing";
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
    EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), g_shot->name));
    UIMMI_MainLinesResetForTest();
    UISCR_MainLinesResetForTest();
    GUI_Shutdown(0);
    UIMMI_MenuTreeResetForTest();
}

TEST(MainLinesGolden, Pictures) {
    const Shot shots[] = {
        // View state 3 after a call with a known party and a notice text:
        // the party above the notice, layout 7.
        {"trunked_idle_lines",
         [](UISCR_MainRecord* s, Pw_Window* w) {
             API_CallRecord r{};
             callrec::Clear(r);
             be::Put32(r.raw + 12, 1u << 6);
             r.raw[60] = 1;
             std::memcpy(r.raw + 61, "Anna Berg", 9);
             r.raw[428] = 1;
             std::memcpy(r.raw + 429, "MEET AT GATE 3", 14);
             UIMMI_StoreCallView(&r);
             UIMMI_SetViewState(3);
             UIMMI_BuildIdleLines(s, w);
             EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_IDLE_LINES);
         }},
        // 0x1C20 kind 3: the two notice lines, layout 1.
        {"trunked_notice_lines",
         [](UISCR_MainRecord* s, Pw_Window* w) {
             const Bytes m = Notice(3, "Depot", "Return to base");
             UIMMI_ShowMainNotice(s, w, Msg(m));
             EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_NOTICE);
         }},
        // 0x1C20 kind 1: text 45 above the notice, then the blank phase.
        {"trunked_flashing_text",
         [](UISCR_MainRecord* s, Pw_Window* w) {
             const Bytes m = Notice(1, "MEET AT GATE 3", nullptr);
             UIMMI_ShowMainNotice(s, w, Msg(m));
         }},
        {"trunked_flashing_blank",
         [](UISCR_MainRecord* s, Pw_Window* w) {
             const Bytes m = Notice(1, "MEET AT GATE 3", nullptr);
             UIMMI_ShowMainNotice(s, w, Msg(m));
             UIMMI_UpdateFlashingNotice(s, w);
             EXPECT_STREQ(UIMMI_GetNoticeLine(0), " ");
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

}  // namespace uiscr_main_lines_golden_test
