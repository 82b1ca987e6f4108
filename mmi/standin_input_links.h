// Stand-in until the list navigation's user-activity notice, the menu layer's display-mode state, the screen layer's deferred callback and node-427 and function-47 services, the list view opener, the parent-menu refresh, and the knob functions' and selector knobs' own definitions land
// What key input by state, the access-code lock, the option bits and the
// UI function codes call in those neighbours. Every definition is weak and
// records its call in the stand-in call log (name and up to two values);
// the ones that answer give a neutral value that tests may set with
// STANDIN_InputSetAnswer.
#pragma once

#include <cstdint>

#include "mmi/display/uimmi_idle_notices.h"  // the user request

#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"

struct Pw_Window;

extern "C" {
// ---- answers of the stand-ins (tests)
void STANDIN_InputSetAnswer(const char* name, uint32_t value);
void STANDIN_InputResetAnswers(void);

// ---- list navigation of the "PERS task"
void PERS_NotifyUserActivity(void);

// ---- menu layer
uint8_t UIMMI_IsDisplayModeFlag1Set(void);
uint8_t UIMMI_IsDisplayModeStateA(void);
uint8_t UIMMI_IsDisplayModeStateB(void);
void UIMMI_DisplayModeAction48(void);

// ---- screen layer (the last three as the UI message switch's stand-ins
// declare them)
bool UIMMI_IsDisplayFitted(void);
void UISCR_CloseScreen243(void);
void GUI_PopupText(uint32_t text);
void UISCR_DeferCall(void (*fn)(void));
uint32_t UISCR_GetNode427Parameter(void);
void UISCR_RunFunction47(uint32_t focused);
void GUI_OpenViewOrNotice(uint32_t argument);
void GUI_RefreshParentMenu(uint32_t node);
}
