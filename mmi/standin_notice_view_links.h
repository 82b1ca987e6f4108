// Stand-in until the radio view's positions, activity countdown, status alert actions and address requests are built, and the idle screen's call test
// What the radio status mirror, the idle notices and the position events
// call in the radio view (and the idle screen's call test): each call is
// recorded in the stand-in call log and gives the neutral answer (no
// position names or extra position, the countdown run out, the call
// allowed, no request sent). "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Status alert actions of a radio status message (0x1CD9) with its flags set.
void UIMMI_OnStatusFlagsAlert(const OS_Message* msg);
// Request 0x1C45 with the 16-byte address block image (u32, u32, u16, u16, u16).
void UIMMI_SendCallAddressRequest(const uint8_t* address16, uint32_t kind);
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
// Whether a call may be made (the idle screen's test).
uint32_t UISCR_IsCallAllowed(uint32_t a, uint32_t b);
}
