// Idle-screen selection and status menus.
//
// On the main (idle) screen the up/down keys and the knobs step through the
// entries of the current radio record; the "PERS task" confirms each step
// with group-0x1C answers. This module keeps the pending and sent step
// counts, the 500 ms selection timer and the main screen's handling of the
// answers; the main screen passes its record (the selector object, the
// bound input code and the selection mode). It also opens the two status
// menus (nodes 311 and 295) and the option menu (node 410) that an option
// message 0x1D10 opens. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_selector.h"

struct OS_Message;
struct Pw_Event;
struct Pw_Window;

inline constexpr uint16_t GUI_EV_SELECTION_TIMER = 0x8001;
inline constexpr uint16_t GUI_MSG_STEP_INPUT = 0x805B;
inline constexpr uint32_t GUI_SELECTION_TIMER_MS = 500;
inline constexpr uint32_t GUI_OPTION_MESSAGE_BYTES = 36;
inline constexpr uint32_t GUI_ERR_OPTION_ITEM = 408;

extern "C" {
// ---- selection
void GUI_IdleStep(UISCR_MainRecord* record, uint32_t code, int16_t steps, uint32_t weight);
int GUI_IdleApplySteps(UISCR_MainRecord* record);
void GUI_IdleEndSelection(uint32_t argument, UISCR_MainRecord* record);
void GUI_IdleCancelSelection(UISCR_MainRecord* record);
void GUI_IdleResetSelection(UISCR_MainRecord* record);
void GUI_IdleClearCounts(UISCR_MainRecord* record);
int GUI_IdleSelectionTimerRunning(void);
void GUI_RestartSelectionTimer(void);
void GUI_DeleteSelectionTimer(void);
void GUI_IdleOnTimeout(uint32_t argument, UISCR_MainRecord* record);
int GUI_IdleCancelAndRefresh(UISCR_MainRecord* record, uint32_t argument);
int GUI_IdleOnSelectKey(uint32_t argument, UISCR_MainRecord* record);
int GUI_IdleOnSelectEnd(UISCR_MainRecord* record);
int GUI_IdleScreenHandleMessage(uint32_t argument, UISCR_MainRecord* record, const OS_Message* msg);

// ---- status menus
void GUI_OpenStatusMenu(uint32_t source_node);
void GUI_OpenStatusMenuLocal(void);
void GUI_OpenStatusMenu295(Pw_Window* parent, uint32_t argument, uint32_t source);
// The item callback of the found-device list (node 311): key 13 closes it,
// keys 14 and 23 select the highlighted device (pairing and connection).
uint32_t GUI_StatusMenu311Item(Pw_Window* window, uint32_t reason, uint8_t* out);
// The menu-node openers of the two status menus (nodes 295 and 311), so a
// programmed menu entry opens them.
void GUI_InstallStatusMenuOpeners(void);
// The status menus' event handler for UI signals (0x1C55, 0x1D10); 1 when consumed.
int GUI_StatusMenuSignal(const OS_Message* msg);
// The option menu's selection (an item character) and its closing hook.
int GUI_OptionMenuSelect(Pw_Window* menu, uint32_t item);
void GUI_OptionMenuClosed(void);
// The list rows of menu 295: appends character 18 and the flags' mark.
void GUI_StatusMenu295Row(uint32_t row, uint32_t flags, char* text, uint32_t size);
int GUI_DetailWindowEvent(Pw_Event* event);
void GUI_PostEngineTickStart(void);

// ---- state for tests
int16_t GUI_IdlePendingSteps(void);
int16_t GUI_IdleSentSteps(void);
int GUI_IdleAwaitingAnswer(void);
const UISCR_Menu* GUI_GetOptionMenu(void);
void GUI_IdleSelectResetForTest(void);
}
