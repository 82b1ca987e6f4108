// Screen opening by menu node and the plumbing every widget window shares:
// creating a window together with its widget record, closing windows and
// whole levels of them, the screen inactivity timer, the auto-repeat of held
// keys, the packing of key events into event values, and the value capture
// with which a screen takes over the choice of a pending mode change.
// Runs in the "UIMMI_ENGINE task"; timer expiries only post to it.
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_GC;

// Key event value: bits 0-24 key code, bits 25-27 sub-value, bits 28-31 type.
inline constexpr uint32_t GUI_KEY_CODE_MASK = 0x1FFFFFFu;

// Screen classes (the first field of a menu-tree node).
inline constexpr uint32_t GUI_CLASS_MAX = 12;

// First and last node of the data-driven menus.
inline constexpr uint32_t GUI_DATA_MENU_FIRST = 412;
inline constexpr uint32_t GUI_DATA_MENU_LAST = 429;

extern "C" {
// ---- opening
Pw_Window* GUI_OpenNode(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, uint16_t entry);
Pw_Window* GUI_OpenScreenDefault(Pw_Window* parent, uint32_t node, uint32_t a);
Pw_Window* GUI_OpenScreenWithArg(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// ---- widget windows
// Window and zeroed record of record_size bytes (heap); the template (a
// widget head) is copied into the record when given.
Pw_Window* GUI_CreateWidgetWindow(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                  const void* head_template, uint32_t record_size);
Pw_Window* GUI_CreateChildLikeParent(Pw_Window* parent, const void* head_template, uint32_t record_size);
void GUI_DestroyWidgetWindow(Pw_Window* window);
int GUI_CloseWindow(Pw_Window* window);
int GUI_CloseLevels(Pw_Window* window, uint32_t count);
// The data-driven menu that is the parent of the open window of the node
// reads its items again and lays them out; nothing for another parent.
void GUI_RefreshParentMenu(uint32_t node);
void GUI_ClearWindow(Pw_GC* gc);
int16_t GUI_HalfDifference(int16_t a, int16_t b);
int16_t GUI_RowBelowBottom(Pw_Window* window, int16_t h);
int16_t GUI_RowAtBottom(Pw_Window* window, int16_t h);
int GUI_IsWidgetClass(Pw_Window* window, uint32_t widget_class);

// ---- screen inactivity timer (expiry posts event 0x8005 to task 9)
void GUI_InitScreenTimer(void);
void GUI_RestartScreenTimer(uint32_t mode);
void GUI_StopScreenTimer(void);
void GUI_DeleteScreenTimer(void);
uint32_t GUI_GetScreenTimeout(void);

// ---- key auto-repeat (the repeat step posts event 0x8004 with 1 to task 9)
void GUI_StartKeyRepeat(uint32_t ignored, uint32_t key_code);
void GUI_StopKeyRepeat(Pw_Window* window);
void GUI_InitKeyRepeat(void);
void GUI_DeleteKeyRepeat(void);
void GUI_SetRepeatFast(void);
void GUI_SetRepeatSlow(void);
void GUI_RestartRepeat500(void);

// ---- key event values
uint32_t GUI_PackKeyValue(uint32_t key_code, uint32_t type, uint32_t sub_value);
uint32_t GUI_MaskNodeId(uint32_t value);
uint32_t GUI_KeyValueType(uint32_t value);
uint32_t GUI_KeyValueSub(uint32_t value);

// ---- list options of database 2 (a fatal stop when it is not loaded)
int GUI_IsWrapAroundSet(void);
uint8_t GUI_GetUnitsOption(void);

// ---- value capture
void GUI_BeginKeyCapture(Pw_Window* window);
int GUI_OnWidgetKey(Pw_Window* window, uint32_t selection_event);
int GUI_IsWaitingForKey(Pw_Window* window);
uint16_t GUI_GetCapturedKey(Pw_Window* window);
void GUI_SetCapturedKey(Pw_Window* window, uint16_t value);
int GUI_EndKeyCapture(Pw_Window* window);
int GUI_FindCaptureUpwards(Pw_Window* window);
void GUI_MarkCaptureEnded(void);
void GUI_ArmKeyCapture(Pw_Window* window);

// Tests only: timers and cached options back to their start.
void GUI_OpenResetForTest(void);
}
