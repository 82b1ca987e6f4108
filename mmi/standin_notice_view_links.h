// Stand-in until the radio view's positions, activity countdown and status alert actions are built
// What the radio status mirror, the idle notices and the position events
// call in the radio view: each call is
// recorded in the stand-in call log and gives the neutral answer (no
// position names or extra position, the countdown run out, the call
// allowed, no request sent). "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/standin_display_mode_view.h"  // the idle screen's call test

struct OS_Message;

extern "C" {
// Status alert actions of a radio status message (0x1CD9) with its flags set.
void UIMMI_OnStatusFlagsAlert(const OS_Message* msg);
// The name of position 0..3 of a record (empty here).
const char* UIMMI_GetRecordPositionName(uint8_t record, uint32_t position);
const char* UIMMI_GetRecordPositionLabel(uint8_t record, uint32_t position);
uint32_t UIMMI_GetRecordPositionKind(uint8_t record, uint32_t position);
uint32_t UIMMI_GetRecordCurrentPosition(uint8_t record);
uint8_t UIMMI_HasRecordExtraPosition(uint8_t record);
// 1 when the activity countdown is 0, else counts it down and returns 0.
uint32_t UIMMI_TakeActivityCountdown(void);
uint32_t UIMMI_GetActivityFlag(void);
// Indication 56 and a notice pop-up of the text.
void UIMMI_ShowProgressNotice(uint32_t text_id);
}
