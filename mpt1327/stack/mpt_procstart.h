// Start and stop of the MPT1327 procedures, the call state that selects
// which procedure handles each message, and the small services the
// procedure modules share: the common per-message handler, procedure timers
// A and B, the control-channel codeword countdown, the tune outcome and
// carrier marks and the re-arming of the receiver. Runs in the "MPT task";
// MPT_RequestStop may be called from any task.
#pragma once

#include <cstdint>

struct OS_Message;
struct MPT_StartBlock;

// Call states (traced by name; 4 TxInterrupt and 5 Stopped are only names).
inline constexpr uint32_t MPT_CALL_INACTIVE = 0;
inline constexpr uint32_t MPT_CALL_OUTGOING = 1;
inline constexpr uint32_t MPT_CALL_INCOMING = 2;
inline constexpr uint32_t MPT_CALL_PAYLOAD = 3;

// Tune outcome marks.
inline constexpr uint8_t MPT_TUNE_NONE = 0;
inline constexpr uint8_t MPT_TUNE_FAILED_MARK = 1;   // after MPT_MSG_TUNE_FAILED
inline constexpr uint8_t MPT_TUNE_CHANNEL_MARK = 2;  // after MPT_MSG_CHANNEL_STATE

// Receive modes given to MPT_SetReceiveMode.
inline constexpr uint8_t MPT_RX_OFF = 1;
inline constexpr uint8_t MPT_RX_CONTROL = 14;
inline constexpr uint8_t MPT_RX_TRAFFIC = 22;
inline constexpr uint8_t MPT_RX_TRAFFIC_DATA = 54;

extern "C" {
void MPT_StartProcedures(const MPT_StartBlock* block);
void MPT_RequestStop(uint32_t kind);
void MPT_StopStage1(uint32_t kind);
void MPT_StopStage2(void);
void MPT_PostStopStage2(uint8_t argument);  // completion given to the trunking core's stop

uint32_t MPT_GetCallState(void);
void MPT_SetCallState(uint32_t state);
void MPT_EndCall(uint16_t reason);
void MPT_ResetProcedures(void);
void MPT_HandleCommonMessage(OS_Message* msg);

// Restarts reception: receive mode 14 on the control channel, 54 on a
// traffic channel in data mode, else 22; receive-mode byte := 1.
void MPT_RearmReceiver(void);

// The countdown of received control-channel slots (status-flags B bit 1).
void MPT_StartCodewordCountdown(uint8_t n);
void MPT_StopCodewordCountdown(void);
// The dispatcher's per-slot step: one down (not below 0), bit 1 cleared at 0.
void MPT_CodewordCountdownStep(void);
uint32_t MPT_IsCodewordCountEven(void);
uint32_t MPT_IsCodewordCountOdd(void);

uint32_t MPT_HasCarrier(void);
void MPT_SetModemCarrier(uint8_t on);  // MPT_MSG_CARRIER
uint32_t MPT_LastTuneFailed(void);
uint8_t MPT_GetTuneOutcome(void);
void MPT_SetTuneOutcome(uint8_t mark);

uint8_t MPT_GetTransactionFlags(void);
void MPT_SetTransactionFlags(uint8_t flags);

void MPT_ClearShortDataReception(void);
void MPT_DeleteProcTimers(void);
// Restores the start state (12 bytes) and the options record's defaults.
void MPT_ResetStartState(void);
}
