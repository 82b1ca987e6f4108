// Alert and feature states of the MMI: the escalating alert (delay, then an
// 8-second repeat), the timed state shown by one of two exclusive
// indications, the table of three alert notices, the radio feature
// negotiated with the "PERS task" with its numbered state, and the requests
// of the "PERS task" that act on the user interface (virtual keys,
// confirmations). Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;

inline constexpr uint16_t UIMMI_EV_ALERT_TIMER = 0x800A;
inline constexpr uint16_t UIMMI_EV_ALERT = 0x800B;
inline constexpr uint16_t UIMMI_EV_FEATURE_STATE = 0x8026;

extern "C" {
// ---- escalating alert
void UIMMI_SetAlertState(uint32_t s);
void UIMMI_AlertTimerStep(void);
void UIMMI_StartAlertPhase(uint32_t phase);
void UIMMI_StopAlertPhase(void);
uint32_t UIMMI_GetAlertPhase(void);
uint8_t UIMMI_GetAlertState(void);
void UIMMI_PostAlertEvent(uint8_t x);

// ---- timed state
void UIMMI_SetTimedState(uint32_t mode);
uint8_t UIMMI_IsTimedStateActive(void);
void UIMMI_EnableTimedState(void);

// ---- alert notices
void UIMMI_HandleAlertCode(uint32_t code, uint32_t deferred);
uint32_t UIMMI_GetAlertNoticeText(void);
uint32_t UIMMI_GetMarkedAlert(uint32_t* indication);
void UIMMI_ClearAlertMarks(void);
uint32_t UIMMI_AlertPopupResult(Pw_Window* widget, uint32_t event, uint8_t* out);

// ---- feature
void UIMMI_OnFeatureValue(const OS_Message* msg);         // 0x1C5F
void UIMMI_OnFeatureResult(const OS_Message* msg);        // 0x1C60
void UIMMI_OnFeatureState(const OS_Message* msg);         // 0x1C62
void UIMMI_OnFeatureAvailability(const OS_Message* msg);  // 0x1C63
// The message switch's entry for the four above and for 0x1C9E, 0x1D51 and
// 0x1D53 below (chosen by number).
void UIMMI_FeatureStateMessage(const OS_Message* msg);
void UIMMI_RequestFeatureValue(uint32_t value);           // 0x1C5D
void UIMMI_ToggleFeature(void);                           // 0x1C5E
void UIMMI_FeatureOnIfOff(void);
void UIMMI_FeatureOnAndClearPending(void);
void UIMMI_FeatureOffIfOn(void);
void UIMMI_FeatureOffPending(void);
uint8_t UIMMI_IsFeatureOn(void);
uint8_t UIMMI_IsFeaturePending(void);
uint32_t UIMMI_GetFeatureState(void);
uint16_t UIMMI_GetFeatureValue(void);
uint8_t UIMMI_IsFeatureWordTwo(void);
uint8_t UIMMI_IsModeConditionActive(void);

// ---- requests that act on the user interface
void UIMMI_OnRemoteUiAction(const OS_Message* msg);   // 0x1C9E
void UIMMI_OnConfirmRequest(const OS_Message* msg);   // 0x1D51
void UIMMI_OnConfirmOutcome(const OS_Message* msg);   // 0x1D53
void UIMMI_SendConfirmation(void);                    // 0x1D52
void UIMMI_ClearHeldRequest(void);

void UIMMI_AlertsResetForTest(void);
}
