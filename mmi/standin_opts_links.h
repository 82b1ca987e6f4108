// Stand-in for what the indication requests, UI options, alert states and state triggers still call without a module that answers
// What the indication requests, the UI options, the alert and feature states
// and the state triggers call in those neighbours. Every definition is weak
// (the module that lands replaces it at link time) and records its call in
// the stand-in call log (name and up to two values; STANDIN_Count /
// STANDIN_SetHook). Answers are neutral and may be set by tests.
#pragma once

#include <cstdint>

#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

#include "mmi/display/uimmi_idle_notices.h"  // the status flags

#include "gui/gui_statusbar.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_codelock.h"

extern "C" {
// ---- status bar
void GUI_StatusIconOperationA(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void GUI_StatusIconOperationB(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void GUI_RefreshStatusRow(void);

// ---- key functions, key timing, access-code lock
void UIMMI_SetKeyItemRefreshBit(uint32_t bit, uint8_t on);

// ---- dial entries, dual view, screens
uint8_t UIMMI_IsDualViewAvailable(void);
uint8_t UIMMI_IsDualViewTest(void);
void UISCR_SetIndicationLockMode(uint32_t mode);
uint32_t UISCR_GetTimedStateMode(void);
void UISCR_SetFeature25State(uint32_t on);
uint8_t UISCR_IsStatusTest(void);
uint8_t UIMMI_IsCallViewTest(void);
uint8_t UIMMI_IsViewTest(void);
uint8_t UIMMI_RecordAllows54(void);
uint8_t UIMMI_RecordTest37(const void* record);
uint8_t UIMMI_IsModeZeroFlagSet(void);
uint8_t UIMMI_GetCommonValue(void);

// Tests: the answer of one of the asking stand-ins above, by name.
void STANDIN_OptsSetAnswer(const char* name, uint32_t value);
void STANDIN_OptsResetAnswers(void);
}
