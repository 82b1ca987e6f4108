// The signal filter between the group-0x1C copies and the UI message
// switch, the engine phase that follows the radio units' link state, the
// entry and exit steps of engine states 0, 3 and 9, the pending-state
// request, the call-type indication and small engine helpers.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_CALLTYPE_NONE = 203;
inline constexpr uint32_t UIMMI_LINK_CHECK_MS = 500;
inline constexpr uint32_t UIMMI_STATE3_MS = 200;
inline constexpr uint32_t UIMMI_SPARE_MS = 1000;

extern "C" {
// Signal filter: non-zero when the message was dispatched with that result.
uint8_t UIMMI_FilterSignal(OS_Message* msg);

// Engine phase.
uint8_t UIMMI_IsPhaseValue013(void);
uint8_t UIMMI_IsPhase1(void);
void UIMMI_SetPhaseIf01(uint32_t value);
void UIMMI_SetPhase(uint32_t value);
void UIMMI_SetPhaseByMode(uint8_t flag);
uint32_t UIMMI_GetPhase(void);
void UIMMI_EnterPhase2(void);
void UIMMI_HandleLinkState(const OS_Message* msg);
void UIMMI_LinkTimerCheck(void);
void UIMMI_LeavePhase(void);
void UIMMI_NoticeForFlagBit2(uint8_t flag);
uint8_t UIMMI_GetKeypadLocal(void);

// Engine state functions.
void UIMMI_State0Exit(void);
void UIMMI_State3Enter(void);
void UIMMI_State3Exit(void);
void UIMMI_State9Enter(void);
void UIMMI_State9Exit(void);
void UIMMI_State9Input(const OS_Message* signal);
void UIMMI_State9Handler(OS_Message* msg);

// Pending-state request.
void UIMMI_RequestRadioStatus(void);
void UIMMI_EnterPendingState(void);
void UIMMI_SetPendingState(uint32_t state);

// Call-type indication.
void UIMMI_ShowCallType(const OS_Message* msg);
void UIMMI_EndCallType(void);
void UIMMI_ResetCallType(void);
void UIMMI_EndCallTypeOn82(void);
void UIMMI_CallTypeExpiry(void);
void UIMMI_SetCallTypeFlag(uint8_t flag);
uint8_t UIMMI_GetCallTypeFlag(void);

// Handlers called by the UI message switch.
void UIMMI_NotifyRecordTextNow(const OS_Message* msg);
void UIMMI_ShowIndication117(void);
void UIMMI_HandleRadioReady(const OS_Message* msg);
void UIMMI_ForwardKeypadEvent(const OS_Message* msg);
void UIMMI_IgnoreSignal(const OS_Message* msg);

// Small operations.
void UIMMI_StartSpareTimer(void);
void UIMMI_RunSpareTimer(void);
void UIMMI_StopSpareTimer(void);
void UIMMI_SetBusyFlag(void);
void UIMMI_ClearBusyFlag(void);
uint8_t UIMMI_GetBusyFlag(void);
uint8_t UIMMI_BusyCountdown(void);
uint8_t UIMMI_GetEngineByte(void);
void UIMMI_SetEngineByte(uint8_t value);
void UIMMI_ShowTransmitState(uint8_t flag);
void UIMMI_SetLevelIfSame(uint32_t a, uint32_t b);
void UIMMI_SetLevel1IfSame(uint32_t a, uint32_t b);
void UIMMI_SetLevel3(uint32_t node);
uint8_t UIMMI_SetLevel2IfSame(uint32_t a, uint32_t b);
void UIMMI_WriteSetting89(uint8_t value);
void UIMMI_ReadSetting89(uint8_t* out);

// Forwarders.
void UIMMI_ForwardRequest1C1A(void);
void UIMMI_ForwardRequest1C2C(void);
void UIMMI_PostCallTypeEnd(void);
void UIMMI_IndicationOn103If(uint8_t flag);
void UIMMI_NotifyText143Now(void);
void UIMMI_IndicationOn76Now(void);
void UIMMI_IndicationOn77Now(void);
void UIMMI_Notify102Now(void);
void UIMMI_IndicationOn133Now(void);
void UIMMI_DialTextAndOn133(const OS_Message* msg);
uint32_t UIMMI_Identity(uint32_t value);

// Tests only.
void UIMMI_FilterResetForTest(void);
}
