// Stand-in until the trunked alerts and indication modes, the call views and call records, and the data-terminal application protocol are built.
// The event handler feeds these three companions. Each function records its
// call (STANDIN_Call with its name and up to two values); the queries answer
// what a test set by name (0 otherwise). The data-terminal protocol's start
// keeps the one duty the application's start had: the MAP27 link's mode
// message 0x3001 when the link is configured. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- alerts and indication modes
void TRKAPP_RaiseAlertSlot(uint32_t slot, uint32_t value);
void TRKAPP_ClearAlertSlot(uint32_t slot);
bool TRKAPP_IsAlertSlotActive(uint32_t slot);
bool TRKAPP_IsAnyAlertSlotActive(void);
void TRKAPP_ClearAllAlertSlots(void);
// Raises the alert slots for any slot with (a, b).
void TRKAPP_RaiseAlertSlotsAny(uint32_t a, uint32_t b);
// Posts the re-evaluation of the alert slots into the "PERS task".
void TRKAPP_PostAlertReevaluation(void);
void TRKAPP_ClearAlertSuppress(void);
void TRKAPP_WithdrawAlertTarget(void);
// Steps of the alert channels' timers (channel 0 or 1; period or pattern).
void TRKAPP_AlertChannelPeriodStep(uint32_t channel);
void TRKAPP_AlertChannelPatternStep(uint32_t channel);
bool TRKAPP_IsAlertChannelActive(void);
void TRKAPP_StopAlertChannels(void);
void TRKAPP_SetAlertChannelsHold(uint8_t flag);
void TRKAPP_ToggleAlertChannelsEnable(void);
void TRKAPP_ClearAlertChannelsInitialised(void);
void TRKAPP_InitAlertChannels(void);
void TRKAPP_InitAlertSlots(void);
void TRKAPP_StartCallBackSequence(void);
// Request 0x1C71 (the whole message).
void TRKAPP_HandleAlertRequest(const OS_Message* msg);
void TRKAPP_InitIndicationMode(void);
void TRKAPP_SetIndicationModeBits(uint8_t a, uint8_t b, uint8_t c);
void TRKAPP_SwitchIndicationMode(uint8_t a, uint8_t b);
void TRKAPP_RequestIndicationMode(uint8_t on);
uint8_t TRKAPP_IsIndicationModeOn(void);
// True when the switch succeeded.
bool TRKAPP_SetIndicationModeOn(uint8_t on);
uint8_t TRKAPP_GetIndicationMode(void);
uint8_t TRKAPP_GetIndicationModeBits(void);
bool TRKAPP_IsAnyIndicationBitSet(void);
void TRKAPP_SetIndicationMask(uint32_t mask, uint8_t on);

// ---- call views and call records
void TRKAPP_ShowIncomingCall(const uint8_t* record);  // 68 bytes
void TRKAPP_ShowCallInfo(const uint8_t* record);      // 200 bytes
void TRKAPP_ShowPeerEvent(const uint8_t* record);     // 16 bytes
void TRKAPP_ShowTextMessage(const uint8_t* record);   // 52 bytes
void TRKAPP_SendPauseView(uint8_t flag);              // 0x2C23
void TRKAPP_ShowCallOffer(void);
void TRKAPP_ResendIncomingCall(uint32_t kind);
void TRKAPP_ShowCallConnected(void);
void TRKAPP_ShowCallInProgress(uint32_t kind);
void TRKAPP_ShowCallEnd(uint32_t code);
void TRKAPP_SendNetworkView(uint8_t selectionChanged);  // 0x2C2B
void TRKAPP_SendSiteView(uint32_t kind);                // 0x2C25
// The current call view's attribute bits, attribute class and view kind.
uint32_t TRKAPP_GetCallViewAttributes(void);
uint32_t TRKAPP_GetCallViewAttributeClass(void);
uint32_t TRKAPP_GetCallViewKind(void);

// ---- tests
// The answer of a query of these stand-ins (by its name); 0 unless set.
void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value);
void TRKAPP_StandinAnswersResetForTest(void);
uint32_t TRKAPP_StandinAnswer(const char* name);
}
