// Stand-in until the idle screen and the screen constructors are built: the
// class-1 constructor builds the idle screen (node 1, node 271) with the
// channel name on row 1 and its zone on row 2; the other screen calls are
// recorded and answer 0.
#include "mmi_screens/standin_idle_screen.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "storage/db_accessors.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

constexpr uint32_t kNameStyle = 2;
constexpr uint32_t kRowChars = 32;

constexpr uint16_t kMsgChannelUpdate = 0x1C84;
constexpr uint16_t kMsgPopupRequest = 0x8023;
constexpr uint16_t kMsgStartQueryA = 0x8028;
constexpr uint16_t kMsgStartQueryB = 0x8029;
constexpr uint16_t kMsgStartQueryC = 0x802A;
constexpr uint16_t kMsgStartAnswer = 0x8027;
constexpr uint16_t kRepaintOn[] = {0x1C18, 0x1C84, 0x1C46, 0x1C47, 0x8026};

struct IdleRecord {
    GUI_WidgetBase head;
};

bool g_channel_known = false;
char g_rows[2][kRowChars + 1] = {};
uint32_t g_repaints = 0;

// Rows from the shown record's channel: its name and its zone.
void ReadRows(void) {
    g_rows[0][0] = g_rows[1][0] = '\0';
    if (!g_channel_known) return;
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return;
    const uint32_t channel = r->data->viewValue;
    uint32_t length = 0;
    uint32_t number = 0;
    DB_ReadEntryText014900(channel, g_rows[0], sizeof g_rows[0], &length);
    DB_ReadLinkedText010700(channel, g_rows[1], sizeof g_rows[1], &length, &number);
}

void Paint(Pw_GC* gc) {
    ReadRows();
    GUI_ClearWindow(gc);  // in the context's default colour, the background
    gc->colour = &Pw_Palette[Pw_BLACK];
    GUI_SetGcFontForStyle(gc, kNameStyle);
    const int16_t line = UIMMI_GetStyleLineHeight(gc->window, kNameStyle);
    // the rows start below the status bar, which lies over the screen's top
    const int16_t top = GUI_StatusBarHeight();
    GUI_DrawText(gc, 2, top + line, g_rows[0]);
    GUI_DrawText(gc, 2, top + 2 * line, g_rows[1]);
}

void AskRepaint(Pw_Window* window) {
    ++g_repaints;
    Pw_WindowRepaint(window);
}

int HandleEvent(Pw_Event* event) {
    // Back on the idle screen (a pop-up over it closed): its status bar and
    // soft-key bar again.
    if (event->kind == Pw_EV_FOCUS_IN) {
        GUI_ShowStatusBar();
        GUI_RaiseNotificationWindow();
        return 0;
    }
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    if (m == nullptr) return 0;
    // Application prompts: shown or answered here (other screens pass them on).
    if (m->number == GUI_MSG_PROMPT || m->number == GUI_MSG_PROMPT_WITHDRAW) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(m);
        if (m->number == GUI_MSG_PROMPT) {
            GUI_OnPromptSignal(event->window, bytes);
        } else {
            GUI_OnPromptWithdraw(event->window, bytes);
        }
        return 1;
    }
    switch (m->number) {
        case kMsgStartQueryA:
        case kMsgStartQueryB:
        case kMsgStartQueryC:
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kMsgStartAnswer, 0);
            return 1;
        case kMsgPopupRequest:
            GUI_HandlePopupRequest(m, event->window);
            return 1;
        default:
            break;
    }
    if (GUI_StatusBarSignal(m) != 0) return 1;
    if (m->number == kMsgChannelUpdate) g_channel_known = true;
    for (uint16_t n : kRepaintOn) {
        if (n == m->number) {
            AskRepaint(event->window);
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

Pw_Window* UISCR_CreateMainDisplay(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 1);
    GUI_InitWidgetFromNode(&head, node);
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(IdleRecord));
    GUI_SetWidgetPaint(w, Paint, HandleEvent);
    // the idle screen takes the focus when it is shown, so the signals
    // (start queries, channel reports) reach it
    if (w != nullptr) w->focusable = 1;
    GUI_RaiseStatusBar();
    return w;
}

Pw_Window* UISCR_CreateEntryScreen(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("UISCR_CreateEntryScreen", nullptr);
    return nullptr;
}

const char* UISCR_IdleRowText(uint32_t row) { return row < 2 ? g_rows[row] : ""; }
uint32_t UISCR_IdleRepaintCount(void) { return g_repaints; }

void UISCR_StandinResetForTest(void) {
    g_channel_known = false;
    g_rows[0][0] = g_rows[1][0] = '\0';
    g_repaints = 0;
}

}  // extern "C"
