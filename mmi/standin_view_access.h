// Stand-in until the knob functions,
// indication requests, illumination, UI options and key illumination
// exist: what the MMI requests and the attachment
// values call of them. Calls are recorded for the tests.
#pragma once

#include <cstdint>

#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_ctrlhead.h"

extern "C" {
// ---- knobs, notices, illumination, indication lock
bool UIMMI_IsScreenEnabled(uint32_t screen);
void UIMMI_FreezeIllumination(void);
// ---- key illumination, display hook
struct OS_Message;
typedef void UIMMI_DisplayHook(const OS_Message* message);
void GUI_SetDisplayDescriptionHook(UIMMI_DisplayHook* hook);
UIMMI_DisplayHook* GUI_GetDisplayDescriptionHook(void);
bool UIMMI_ReadKeyLine23Active(void);

// ---- what the tests set and read
struct STANDIN_ViewAccess {
    uint8_t screen_enabled;
    uint8_t key_line_23_active;
};
STANDIN_ViewAccess* STANDIN_ViewAccessState(void);
// Number of calls of the named function since the last reset.
uint32_t STANDIN_ViewAccessCount(const char* function);
// The last value passed to the named function taking one.
uint32_t STANDIN_ViewAccessLast(const char* function);
void STANDIN_ViewAccessReset(void);
}
