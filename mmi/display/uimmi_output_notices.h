// Output notices and repeated alerts of the MMI engine.
// Output notices: when one of the radio's switchable function outputs
// (indexes 0..5, the radio view's output messages of kinds 13..16, 48, 49)
// changes, a pop-up names the output and its new state; an output without
// a name is "Fn1 Output" with the digit raised by its index.
// Repeated alerts: an incoming call alert of type 2 or 8 (message 0x1C42,
// u32 type at byte 12) may be kept, re-delivered to the screens after
// 2100 ms (or 250 ms) and repeated every 10000 ms while repeats are left.
// The repeat setting starts unset (-1) and only UIMMI_TakeAlertRepeat
// writes it (unset becomes 1), so with nothing else setting it no alert is
// kept and re-delivery and repeating stay idle.
// "UIMMI_ENGINE task"; the timers only post call-messages there.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_OUTPUT_LINE_CHARS = 25;
inline constexpr uint32_t UIMMI_ALERT_COPY_BYTES = 296;
inline constexpr uint32_t UIMMI_REPEAT_MS = 10000;
inline constexpr uint32_t UIMMI_REDELIVERY_MS = 2100;
inline constexpr uint32_t UIMMI_REDELIVERY_SHORT_MS = 250;

extern "C" {
// ---- output notices
void UIMMI_ShowOutputNotice(uint32_t index, uint32_t on, uint32_t active, uint32_t short_form, const char* name);
void UIMMI_ShowOutputStateNotice(uint32_t index, uint32_t state, const char* name);
void UIMMI_ShowOwnOutputNotice(uint32_t active);
// "Fn1 Output" with the digit raised by the index (at most 25 characters).
void UIMMI_OutputDefaultName(uint32_t index, char* buffer, uint32_t size);

// ---- repeated alerts
void UIMMI_StoreAlertForRepeat(const OS_Message* msg);
uint32_t UIMMI_TakeAlertRepeat(uint32_t type);
uint8_t UIMMI_IsAlertRepeatOff(void);
void UIMMI_StartRepeatTimer(void);
void UIMMI_StopRepeatTimer(void);
void UIMMI_EndAlertRepeat(void);
void UIMMI_ScheduleRedelivery(uint32_t now);
uint32_t UIMMI_GetAlertDuration(uint32_t type);
// The timers' steps (run in the "UIMMI_ENGINE task").
void UIMMI_RedeliverAlert(void);
void UIMMI_RepeatAlertTick(void);
// The repeat setting (-1 unset), the repeats left, the kept alert's type
// (0 when none is pending) and its bytes.
int32_t UIMMI_GetAlertRepeatSetting(void);
uint16_t UIMMI_GetAlertRepeatsLeft(void);
uint32_t UIMMI_GetStoredAlertType(void);
const uint8_t* UIMMI_GetStoredAlert(void);

// Tests: the state back to its start (timers deleted). The setting can
// only come from outside the system; tests give it with the setter.
void UIMMI_OutputNoticesResetForTest(void);
void UIMMI_SetAlertRepeatSettingForTest(int32_t setting);
}
