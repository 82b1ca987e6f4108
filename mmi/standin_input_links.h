// Stand-in for what the access-code lock and the UI function codes still call without a module that answers
// What key input by state, the access-code lock, the option bits and the
// UI function codes call in those neighbours. Every definition is weak and
// records its call in the stand-in call log (name and up to two values);
// the ones that answer give a neutral value that tests may set with
// STANDIN_InputSetAnswer.
#pragma once

#include "gui/gui_engine_services.h"

#include <cstdint>

#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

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

// ---- menu layer

// ---- screen layer (the last three as the UI message switch's stand-ins
// declare them)
void GUI_PopupText(uint32_t text);
void UISCR_DeferCall(void (*fn)(void));
uint32_t UISCR_GetNode427Parameter(void);
void UISCR_RunFunction47(uint32_t focused);
void GUI_RefreshParentMenu(uint32_t node);
}
