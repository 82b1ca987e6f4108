// The screen manager: GUI start-up and shutdown for the screen type the
// engine asks for, the root and top screens, the display-update cycle
// (message 0x8013), deferred widget painting, and key actions and UI
// signals turned into window events.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "PicoWindows-1.3/src/pw_window.h"

// A key action as the engine hands it over (engine message 0x8401, decoded
// from its big-endian image).
struct OS_Message;

struct UIMMI_InputSignal {
    uint32_t key;     // 0..29
    uint32_t action;  // 0 press, 1 release, 2 short, 3 long, 4 hold
    uint8_t source;   // source node
    uint8_t extra;
    uint8_t spare[2];
    uint32_t trailing;  // passed on for key 23
};
static_assert(sizeof(UIMMI_InputSignal) == 16);

inline constexpr uint32_t GUI_KEY_NONE = 30;
inline constexpr uint32_t GUI_NODE_NONE = 12;
inline constexpr uint32_t GUI_START_GRACE_MS = 1500;

extern "C" {
// ---- start-up and shutdown
uint8_t GUI_Init(uint32_t screen_type);  // 1 success, 0 failure
void GUI_Shutdown(uint32_t argument);
uint8_t GUI_IsUp(void);
void GUI_OpenRestartScreen(uint32_t argument);
void GUI_PrepareRootScreen(Pw_Display* display);
int GUI_OpenStartScreens(Pw_Display* display, uint32_t node_id);

// ---- device operation and display update
void GUI_RequestDisplayUpdate(Pw_Display* display, const Pw_Rect* rect);
void GUI_ServiceDisplayUpdate(uint32_t full);
void GUI_EnableDisplayOutput(void);
void GUI_DisableDisplayOutput(void);
void GUI_ScheduleRedraw(uint32_t argument);
void GUI_RunScheduledRedraw(void);
void GUI_RefreshTopScreen(uint32_t argument);
void GUI_InstallWidgetPaint(Pw_Window* window, Pw_PaintFn* paint);
void GUI_SetWidgetPaint(Pw_Window* window, Pw_PaintFn* paint, Pw_EventFn* event);
void GUI_WidgetRedraw(Pw_Window* window);
void GUI_RedrawWindowTree(Pw_Window* window, uint32_t force);
// 1 when the widget frees its own record and window on destruction (the
// text-entry widget and its text box, pop-ups, the main display, the entry
// screen and their inner windows): the destroyer must not free it again.
int GUI_WidgetFreesItself(Pw_Window* window);
// Destroys a widget window and everything opened inside it (a menu and its
// list window, a screen and the screens over it), freeing each window and
// record once, children first.
void GUI_DestroyWindowTree(Pw_Window* window);

// ---- keys and signals
void GUI_HandleKeyEvent(const UIMMI_InputSignal* action);
uint32_t GUI_GetLastKeyCode(void);
uint32_t GUI_GetLastKeySource(void);
// message: a message image (u16 length, u16 number, ...), handed to the
// windows as the signal event's argument.
void GUI_DeliverSignal(const void* message);
void GUI_DeliverSignalNumber(uint16_t number);
void GUI_NotifyScreenChange(void);
void GUI_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GUI_LogFailure(void);  // error report 1041
// ---- test aids: the formats of the debug lines printed since the reset
uint32_t GUI_DebugPrintCount(void);
int GUI_DebugPrinted(const char* text);  // 1 when some printed format equals text
void GUI_DebugPrintResetForTest(void);
void GUI_NotifyAllWindows(void);

// ---- focus
void GUI_MapFocusable(Pw_Window* window, Pw_Window* second);
void GUI_TakeFocus(Pw_Window* window);
void GUI_MapAndFocus(Pw_Window* window);
uint32_t GUI_GetFocusWidgetClass(void);
Pw_Window* GUI_GetActiveWidget(void);
int GUI_HasFocus(Pw_Window* window);
uint8_t GUI_IsInStartGrace(void);

// ---- display-description hook: the handler that the engine installs for
// the display description (0x1CB2); kept here for the screen manager.
typedef void GUI_DisplayHook(const OS_Message* message);
void GUI_SetDisplayDescriptionHook(GUI_DisplayHook* hook);
GUI_DisplayHook* GUI_GetDisplayDescriptionHook(void);

// ---- reading the module state (other modules and tests)
Pw_Display* GUI_GetDisplay(void);
Pw_Window* GUI_GetRootScreen(void);
Pw_Window* GUI_GetTopScreen(void);
void GUI_SetTopScreen(Pw_Window* window);
uint32_t GUI_PendingUpdateCountForTest(void);
void GUI_ScreenManagerResetForTest(void);
}
