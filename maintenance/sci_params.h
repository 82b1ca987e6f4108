// The serial command interface's parameter command 'f' (SCI_CmdParameter,
// declared with the command set): the eleven parameter rows, indexed by the
// payload's first character as one hexadecimal digit. Each row handler gets
// (context, number of value characters, value characters). "PERS task".
#pragma once

#include <cstdint>

#include "maintenance/sci_link.h"

typedef uint32_t SCI_ParamHandler(SCI_Context* context, uint32_t count, const char* value);

inline constexpr uint32_t SCI_PARAM_ROWS = 11;

extern "C" {
uint32_t SCI_ParamActions(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamFfskOptions(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamCallState(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamIndicationTest(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamModeRequest(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamSwitch2838(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamHoldReports(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamFfskLink(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamOption10(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamSwitch2837(SCI_Context* context, uint32_t count, const char* value);
uint32_t SCI_ParamUnavailable(SCI_Context* context, uint32_t count, const char* value);

// The FFSK link's option: message 0x181B (flag 1) or 0x181D (flag 0) to the
// "CP task".
void SIG_FfskSetLinkOption(uint8_t flag);

bool SCI_IsIndicationTestRunning(void);
void SCI_ParamsResetForTest(void);
}
