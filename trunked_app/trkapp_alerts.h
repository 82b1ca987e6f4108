// Trunked alerts and indication modes ("PERS task").
// Three prioritised alert slots that other nodes request with 0x1C71 and
// that drive the audio target, the alert indication and the protocol
// provider; two timed alert channels playing on/off patterns on indications
// 25 and 29; the call-back sequence that re-places a stored call request;
// the indication bits and the indication mode. Timers only post steps back
// into the "PERS task" (0x1428 for the alert channels, call-messages for the
// others).
#pragma once

#include <cstdint>

struct OS_Message;
struct TRKAPP_CallRequest;

inline constexpr uint32_t TRKAPP_ALERT_SLOTS = 3;
// Slot index meaning "none" or "any slot" where an operation takes a slot.
inline constexpr uint32_t TRKAPP_ALERT_ANY = 3;
inline constexpr uint32_t TRKAPP_ALERT_CHANNELS = 2;
// The call-back sequence's retries after the first attempt, at most.
inline constexpr uint32_t TRKAPP_CALLBACK_MAX_RETRIES = 150;

extern "C" {
// ---- alert slots
// Request 0x1C71 (u8 +8 node, u8 +9 sub-address, u32 +12 kind, u8 +16 flag,
// u32 +20 slot, u8 +25 flag).
void TRKAPP_HandleAlertRequest(const OS_Message* msg);
void TRKAPP_RaiseAlert(uint32_t slot, uint8_t node, uint8_t subAddress);
void TRKAPP_ClearAlert(uint32_t slot);
void TRKAPP_AcknowledgeAlert(uint32_t slot);
void TRKAPP_ReleaseAlert(uint32_t slot);
void TRKAPP_SetAlertRequest(uint32_t slot, uint8_t on, uint8_t node, uint8_t subAddress, uint8_t flag);
// Any slot active.
bool TRKAPP_IsAlertActive(void);
// Chooses the best slot among the active ones; returns how many were counted.
uint32_t TRKAPP_SelectBestAlert(void);
// The alert timing (3 bytes a, b, c): on = a x 80 + 30 ms (+200 with c),
// off = b x 80 + 30 ms. Runs in the caller's task: only stores two words.
void TRKAPP_PostAlertTiming(const uint8_t* record);
// The event handler's forms of the slot operations.
void TRKAPP_RaiseAlertSlot(uint32_t slot, uint32_t node);
void TRKAPP_ClearAlertSlot(uint32_t slot);
bool TRKAPP_IsAlertSlotActive(uint32_t slot);
bool TRKAPP_IsAnyAlertSlotActive(void);
void TRKAPP_ClearAllAlertSlots(void);
// Raises "any slot" (3) for the requester (node, sub-address).
void TRKAPP_RaiseAlertSlotsAny(uint32_t node, uint32_t subAddress);
// Posts the re-evaluation of the slots (a raise of "any slot") into the
// "PERS task".
void TRKAPP_PostAlertReevaluation(void);
void TRKAPP_ClearAlertSuppress(void);
// Mode request 2: the current alert target withdrawn (0x183B and 0x1CCB
// with slot 3).
void TRKAPP_WithdrawAlertTarget(void);
// The binding started: the provider is told (slot 18 with 1) by a posted
// step.
void TRKAPP_PostAlertProviderStart(void);
// The MPT1327 layer's trunking event: 0x1D5D with 0 for the best slot.
void TRKAPP_OnAlertTrunkingEvent(void);
// The data terminal's 0xB2 bit 0.
void TRKAPP_OnTerminalAlertBit(uint8_t bit0);
void TRKAPP_InitAlertSlots(void);
// Stored requester marks and current slot, for the neighbours.
uint32_t TRKAPP_GetCurrentAlertSlot(void);

// ---- alert channels
void TRKAPP_InitAlertChannels(void);
void TRKAPP_ClearAlertChannelsInitialised(void);
// which: 1 channel 0, 2 channel 1, other values both.
void TRKAPP_StartAlertChannels(uint8_t shortMode, uint32_t which);
void TRKAPP_StopAlertChannels(void);
void TRKAPP_SetAlertChannelsEnabled(uint8_t on);
void TRKAPP_ToggleAlertChannelsEnable(void);
void TRKAPP_SetAlertChannelsHeld(uint8_t on);
void TRKAPP_SetAlertChannelsHold(uint8_t flag);  // = Held (message 0x282D)
bool TRKAPP_IsAlertChannelActive(void);
// Steps of the channels' timers (0x1428 values 2..5).
void TRKAPP_AlertChannelPeriodStep(uint32_t channel);
void TRKAPP_AlertChannelPatternStep(uint32_t channel);

// ---- call-back sequence
// Parses the stored call-back dial string (at options install).
void TRKAPP_InitCallBack(void);
// Message 0x1438.
void TRKAPP_StartCallBack(void);
void TRKAPP_StartCallBackSequence(void);
// The request manager's result for the call-back request (0 done, 3 retry
// after 10 s, 1, 2, 4 retry after 2 s).
void TRKAPP_CallBackResult(uint32_t result);

// ---- indication bits and mode
void TRKAPP_InitIndicationMode(void);
void TRKAPP_SetIndicationBits(uint32_t source, uint32_t mask);
void TRKAPP_ClearIndicationBits(uint32_t source, uint32_t mask);

// Mask 2 set (on != 0) or cleared for a source; its state 1 or 0.
void TRKAPP_SetIndicationBit2(uint32_t on, uint32_t source);
uint32_t TRKAPP_GetIndicationBit2(void);
// The event handler's form: mask set (on) or cleared, source 0.
void TRKAPP_SetIndicationMask(uint32_t mask, uint8_t on);
bool TRKAPP_IsAnyIndicationBitSet(void);
uint32_t TRKAPP_GetIndicationBits(void);
// True when the mode was switched.
bool TRKAPP_IndicationModeOn(uint8_t quiet);
bool TRKAPP_IndicationModeOff(uint8_t quiet);
uint8_t TRKAPP_GetIndicationMode(void);
uint8_t TRKAPP_IsIndicationModeOn(void);
// Switches on or off (not quiet); true when it succeeded. Switching on also
// clears both indication bits when one was set.
bool TRKAPP_SetIndicationModeOn(uint8_t on);
// Messages 0x2823 / 0x2824 (on 1 / 0) and 0x2813 (u8 +12, +13).
void TRKAPP_RequestIndicationMode(uint8_t on);
void TRKAPP_SwitchIndicationMode(uint8_t a, uint8_t b);
// Message 0x2811: the three mode bits, passed to provider slot 16.
void TRKAPP_SetIndicationModeBits(uint8_t a, uint8_t b, uint8_t c);
uint8_t TRKAPP_GetIndicationModeBits(void);

// ---- tests
struct TRKAPP_AlertSlotView {
    uint8_t active, requested, critical, acknowledged, onPhase, offPhase, answered;
    uint8_t node, subAddress;
    uint16_t priority;
    uint32_t audio;
};
void TRKAPP_GetAlertSlotForTest(uint32_t slot, TRKAPP_AlertSlotView* out);
uint32_t TRKAPP_GetAlertTimesForTest(uint32_t* offMs);  // returns the on time
uint32_t TRKAPP_GetAlertChannelFlagsForTest(void);
uint8_t TRKAPP_GetAlertIndicatorForTest(uint32_t channel);
uint32_t TRKAPP_GetCallBackAttemptsForTest(uint8_t* running);
// Milliseconds until the call-back's next retry (0: none waiting).
uint32_t TRKAPP_GetCallBackRetryMsForTest(void);
// The channel settings and the call-back dial string have no configuration
// field: tests (and later the list layer) set them.
void TRKAPP_SetAlertChannelConfigForTest(uint32_t channel, uint32_t delayS, uint32_t periodS, uint32_t kind);
// Makes the call-back sequence available with the given request (the
// dialling plan decides which dial strings parse to a kind-3 request).
void TRKAPP_SetCallBackRequestForTest(const TRKAPP_CallRequest* request);
void TRKAPP_AlertsResetForTest(void);
}
