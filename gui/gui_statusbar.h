// The status bar (the screen of menu node 140): a row of up to 18
// annunciator icons in fixed slots at the top of the display, each a glyph of
// the status symbol font (text style 10) or a short text. Icons are switched
// on and off through one function per icon; each icon works its glyph out
// from the radio view records when the bar is painted. Once the MMI's clock
// is set, the bar also shows its displayed time. The slot positions are
// laid out once per display size and radio system type.
// Runs in the "UIMMI_ENGINE task"; its timers (blink, refresh pulse, call
// activity) only post to it.
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_GC;
struct OS_Message;

inline constexpr uint32_t GUI_STATUS_SLOT_COUNT = 19;    // slot ids 0..18 (0 = none)
inline constexpr uint32_t GUI_STATUS_ENTRY_COUNT = 15;   // icon entries of a bar
inline constexpr uint32_t GUI_STATUS_BAR_NODE = 140;
inline constexpr uint32_t GUI_STATUS_BLINK_MS = 1000;
inline constexpr uint32_t GUI_STATUS_PULSE_MS = 100;
inline constexpr uint32_t GUI_CALL_ICON_STEP_MS = 500;
inline constexpr uint16_t GUI_MSG_STATUS_BLINK = 0x8037;    // event: repaint the status bar
inline constexpr uint16_t GUI_MSG_STATUS_REFRESH = 0x8038;  // {u32 0, u32 slot}
inline constexpr uint16_t GUI_STATUS_REFRESH_BYTES = 12;
inline constexpr uint32_t GUI_STATUS_ICON_STYLE = 10;
inline constexpr uint32_t GUI_STATUS_CLOCK_STYLE = 15;      // text style of the clock's time
inline constexpr uint32_t GUI_STATUS_SETTING_NUMERIC = 97;  // settings item, 1 byte

// Entry modes: 1 added automatically, 2 requested, 3 both.
inline constexpr uint32_t GUI_ICON_MODE_AUTO = 1;
inline constexpr uint32_t GUI_ICON_MODE_REQUESTED = 2;
inline constexpr uint32_t GUI_ICON_MODE_BOTH = 3;

// One icon kind's operations (constant tables).
struct GUI_StatusIconOps {
    void (*draw)(void* state, Pw_GC* gc, uint32_t test_value);
    void (*update)(void* state);   // re-evaluates the state (most keep none)
    void (*release)(void* state);  // frees the state
};

struct GUI_StatusIconEntry {
    uint32_t slot;  // 0 = free entry
    void* state;    // heap, owned by the entry
    const GUI_StatusIconOps* ops;
    uint32_t mode;
};

extern "C" {
// ---- the window
// Screen class 9: creates the bar when none exists, else returns it.
Pw_Window* GUI_CreateStatusBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void GUI_DestroyStatusBar(void);
Pw_Window* GUI_GetStatusBarWindow(void);
void GUI_RaiseStatusBar(void);
void GUI_HideStatusBar(void);
void GUI_MapStatusBar(void);
void GUI_EnableStatusBar(void);
void GUI_DisableStatusBar(void);
uint8_t GUI_IsStatusBarEnabled(void);
int16_t GUI_StatusBarHeight(void);
int16_t GUI_StatusBarWidth(void);
// The bar's theme metrics: the icons' baseline below the top, the left and
// right margin, and the padding below the icons (defaults without a bar).
int16_t GUI_StatusBarBaselineMetric(void);
int16_t GUI_StatusBarMarginMetric(void);
int16_t GUI_StatusBarPaddingMetric(void);
void GUI_RepaintStatusBar(void);
// Display update: paints the bar when it is mapped and marked for redraw.
void GUI_RefreshStatusBar(void);
void GUI_RelayoutStatusBar(void);
void GUI_LayoutStatusBar(void);
void GUI_ApplyConventionalIconSet(void);
void GUI_StopStatusBarTimer(void);
// A slot's position {x, baseline y}; 0 for a slot id above 18.
int GUI_GetStatusSlotGeometry(uint32_t slot, int16_t* x, int16_t* y);
uint32_t GUI_GetStatusSlotWidth(uint32_t slot);
uint32_t GUI_GetStatusStretchSlot(void);
uint8_t GUI_GetStatusBlinkPhase(void);
// Screens hand the status-bar signals here: 0x8038 runs the slot's update
// and marks the bar for redraw, 0x8037 marks it for redraw. 1 when taken.
// The clock's 0x8050 and 0x8051 mark it for redraw and are left to others (0).
int GUI_StatusBarSignal(const OS_Message* msg);

// ---- icons
void GUI_StatusIconAdd(uint32_t slot, void* state, const GUI_StatusIconOps* ops, uint32_t mode);
void GUI_StatusIconRemove(uint32_t slot);
void GUI_StatusIconUpdate(uint32_t slot);
int GUI_StatusIconExists(uint32_t slot);
void* GUI_StatusIconState(uint32_t slot);
int GUI_StatusIconModeIs2(uint32_t slot);
uint32_t GUI_StatusIconMode(uint32_t slot);  // 0 without an entry
void GUI_RequestStatusBarRefresh(uint32_t value);
void GUI_PulseCallIconRefresh(void);
void GUI_RequestStatusBarBlink(void);
// Runs every icon's update and marks the bar for redraw (a new current
// radio view record).
void UIMMI_RestartStatusBarRefresh(void);

// ---- per-icon switches (visible 0: added automatically, 1: requested)
void GUI_ShowBatteryIcon(void);
void GUI_ShowSignalIcon(uint32_t visible);
void GUI_SetStatusIcon2(void);
void GUI_SetStatusIcon3(uint32_t visible);
void GUI_SetStatusIcon4(uint32_t visible);
void GUI_SetStatusIcon4V(void);
void GUI_SetStatusIcon5(uint32_t visible);
void GUI_SetStatusIcon6(uint32_t visible);
void GUI_SetStatusIcon7(uint32_t visible);
void GUI_SetStatusIcon8(uint32_t flag);
void GUI_SetStatusIcon9(uint32_t visible);
void GUI_SetStatusIcon10(uint32_t visible);
void GUI_SetStatusIcon11(uint32_t visible);
void GUI_SetStatusIcon12(uint32_t visible);
void GUI_SetStatusIcon14(void);
void GUI_SetStatusIcon15(uint32_t visible);
void GUI_SetStatusIcon16(uint32_t visible);
void GUI_SetStatusIcon17(uint32_t visible);
void GUI_SetStatusIcon17FromOptions(void);
void GUI_SetStatusIcon18(void);
void GUI_ClearStatusIcon3(void);
void GUI_ClearStatusIcon4(void);
void GUI_ClearStatusIcon4V(void);
void GUI_ClearStatusIcon6(void);
void GUI_ClearStatusIcon10(void);
void GUI_ClearStatusIcon12(void);
void GUI_ClearStatusIcon15(void);
void GUI_ClearStatusIcon16(void);

// ---- signal display options
void GUI_LoadSignalNumericMode(void);
void GUI_SetSignalNumericMode(uint8_t value);
uint8_t GUI_GetSignalNumericMode(void);
void GUI_SetSignalSuppressed(uint8_t flag);
uint8_t GUI_IsSignalSuppressed(void);

// ---- helpers of the icons
// Bar count 0..8 of a signal reading: digital by quality, analog by level (dBm).
uint32_t GUI_SignalBars(int16_t level, uint16_t quality, uint8_t digital);
// The low 8 bits as a letter code: "A".."Z" below 26, else two base-26 letters
// of value - 26 ("AA" for 26). out holds 3 bytes.
void GUI_FormatLetterCode(uint32_t value, char* out);

// GUI start-up: forgets a status bar of an earlier run (its window went
// with that run's display).
void GUI_StatusBarForget(void);

// ---- tests
// Sees the status-bar requests other modules make (refresh with its value,
// re-layout, the slot-5 switch with its argument); nullptr switches it off.
typedef void GUI_StatusBarObserver(const char* call, uint32_t value);
void GUI_SetStatusBarObserverForTest(GUI_StatusBarObserver* observer);
// The entry table of the bar (nullptr without one).
const GUI_StatusIconEntry* GUI_StatusBarEntriesForTest(void);
void GUI_StatusBarResetForTest(void);
}
