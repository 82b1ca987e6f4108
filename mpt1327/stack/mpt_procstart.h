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
struct TRKAPP_OptionsRecord;
struct OS_Timer;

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

// Error report: a call state outside 0..3 met by the common message handling.
inline constexpr uint32_t MPT_ERR_CALL_STATE = 1123;

// The stop functions of the procedure modules, run in order by the second
// stop stage.
typedef void MPT_StopFunction(void);
inline constexpr uint32_t MPT_STOP_TABLE_ROWS = 8;

extern "C" {
extern MPT_StopFunction* const MPT_StopTable[MPT_STOP_TABLE_ROWS];

// The start of the procedures (in MPT_Start). Marks are cleared on every
// start; only a full start (fullStart 1) creates the procedure timers,
// starts the modules, asks the trunking core for a hunt (or, with the
// acquisition machine running, for a registration) and posts the options
// record to the application.
void MPT_StartProcedures(const MPT_StartBlock* block);
// Any task: posts the first stop stage with the kind to the "MPT task".
// Kind 2 leaves the procedures with the trunking core running; any other
// kind stops the core, whose completion runs the second stage.
void MPT_RequestStop(uint32_t kind);
void MPT_StopStage1(uint32_t kind);
void MPT_StopStage2(void);
// The completion given to the trunking core's stop (a TRK_StopDone): posts
// the second stage to the "MPT task".
void MPT_PostStopStage2(void);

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
uint8_t MPT_GetCodewordCountdown(void);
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

// Tests: the options record as the next start completes it; the 500 ms
// tick (null when none).
const TRKAPP_OptionsRecord* MPT_GetOptionsRecordForTest(void);
OS_Timer* MPT_GetTickTimerForTest(void);
}
