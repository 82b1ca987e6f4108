// The display-mode service of the MMI engine (see the header).
#include "mmi/uimmi_display_service.h"

#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_view.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kTickMs = 10000;
constexpr uint32_t kUnitMs = 10000;

struct State {
    uint8_t active;   // the layer's active byte (a notice switched it on)
    uint8_t flag1;    // display-mode flag 1: the notice's flag byte
    uint8_t flag2;    // display-mode flag 2
    uint8_t state_a;  // the screen-layer notice flag (the status bar's "!" mark)
    uint8_t state_b;
    uint16_t value_a;
    uint16_t value_b;
    uint32_t step_word;
    uint32_t last_kind;  // the last message kind handed to the service and its value
    uint32_t last_value;
    char text[UIMMI_DMS_TEXT_CHARS + 1];
    uint32_t configured;  // 0 = unset
    uint32_t current;
    uint8_t pending;
    uint8_t unit_gate;
    OS_Timer* timer;
};
State g{};

void TickCall(void*) { UIMMI_DisplayModeTick(); }
void OnTimer() { OS_PostCall(OS_TASK_UIMMI_ENGINE, TickCall); }

// The layer's follow-up of action 48: the screens show the layer's state again.
void FollowUp(void*) { GUI_ScheduleRedraw(0); }

}  // namespace

extern "C" {

void UIMMI_DisplayModeService(uint32_t kind, uint32_t value) {
    switch (kind) {
    case UIMMI_DMS_NOTICE_FLAG: {
        const uint8_t on = static_cast<uint8_t>((value >> 8) & 1);
        g.active = on;
        g.flag1 = on != 0 ? static_cast<uint8_t>(value & 0xFF) : 0;
        break;
    }
    case UIMMI_DMS_SCREEN_NOTICE:
        g.state_a = value != 0 ? 1 : 0;
        GUI_RequestStatusBarRefresh(7);
        break;
    default:
        g.last_kind = kind;
        g.last_value = value;
        break;
    }
}

void UIMMI_DisplayModeText(const char* text) {
    UTIL_StrCopyBounded(g.text, text != nullptr ? text : "", sizeof g.text);
    g.last_kind = 0x1C47;
    g.last_value = 1;
}

void UIMMI_GetDisplayModeText(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.text, size); }

uint8_t UIMMI_IsDisplayModeFlag1Set(void) { return g.active != 0 ? g.flag1 : 0; }
void UIMMI_ClearDisplayModeFlag1(void) { g.flag1 = 0; }
void UIMMI_ClearDisplayModeFlag2(void) { g.flag2 = 0; }
uint8_t UIMMI_IsDisplayModeFlag2Set(void) { return g.flag2; }
uint8_t UIMMI_IsDisplayModeStateA(void) { return g.state_a; }
uint8_t UIMMI_IsDisplayModeStateB(void) { return g.state_b; }
uint16_t UIMMI_GetDisplayModeValueA(void) { return g.value_a; }
uint16_t UIMMI_GetDisplayModeValueB(void) { return g.value_b; }

void UIMMI_DisplayModeAction48(void) {
    // When the 0x1C15 request went out, the follow-up waits until the engine
    // has finished the current message; otherwise it runs at once.
    if (UIMMI_RequestPers1C15OnIfActive() != 0) {
        OS_PostCall(OS_TASK_UIMMI_ENGINE, FollowUp);
    } else {
        FollowUp(nullptr);
    }
}

void UIMMI_SetDisplayStepWord(uint32_t value) { g.step_word = value; }
uint32_t UIMMI_GetDisplayStepWord(void) { return g.step_word; }

uint32_t UIMMI_GetDisplayModeTime(uint32_t argument) {
    if (argument == 2 || argument == 8 || argument == 20 || argument == 21) return g.current * kUnitMs;
    return kUnitMs;
}

uint32_t UIMMI_LoadDisplayModeCount(uint32_t kind) {
    if (kind == 2 || kind == 8) g.current = g.configured != 0 ? g.configured : 1;
    return g.current != 1 ? 1 : 0;
}

void UIMMI_SetDisplayModeCount(uint32_t count) { g.configured = count; }
uint32_t UIMMI_GetDisplayModeCurrentCount(void) { return g.current; }

void UIMMI_StartDisplayModeTimer(void) {
    if (g.timer == nullptr) g.timer = OS_TimerCreate(OnTimer);
    if (g.timer == nullptr) return;
    g.pending = 1;
    OS_TimerStart(g.timer, kTickMs);
}

uint32_t UIMMI_IsDisplayModeCountZero(void) { return g.configured == 0 ? 1 : 0; }

void UIMMI_StopDisplayMode(void) {
    g.pending = 0;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

void UIMMI_NotifyNode201Closed(void) { UIMMI_StopDisplayMode(); }

uint8_t UIMMI_IsDisplayModePending(void) { return g.pending; }

void UIMMI_DisplayModeTick(void) {
    if (g.pending == 0) return;
    if (g.current > 0) --g.current;
    if (g.current == 0) {
        g.pending = 0;
        return;
    }
    OS_TimerStart(g.timer, kTickMs);
}

uint32_t UIMMI_CallViewScreenStep(uint32_t value) {
    if (UIMMI_IsCurActivity1() && UIMMI_GetViewState() <= 18) GUI_ScheduleRedraw(0);
    return value;
}

uint32_t UIMMI_UnitDetailsGate(void) { return g.unit_gate; }
void UIMMI_SetUnitDetailsGate(uint8_t on) { g.unit_gate = on != 0 ? 1 : 0; }

// Each test runs on a fresh kernel: the old timer is gone with it.
void UIMMI_DisplayServiceResetForTest(void) { g = State{}; }

}  // extern "C"
