// The receive hold and link acknowledgement: when a message frame arrives
// on the FFSK link and the receive hold is on, the radio holds the channel
// for the configured time and then answers with the link's own two-byte
// buffer, at once (direct mode, with a hold indication 0x2C58 / 0x2C59) or
// after claiming the channel through a queued data transaction.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t RDS_HOLD_OFF = 0;
inline constexpr uint32_t RDS_HOLD_IDLE = 1;
inline constexpr uint32_t RDS_HOLD_RECEIVED = 2;
inline constexpr uint32_t RDS_HOLD_RUNNING = 3;
inline constexpr uint32_t RDS_HOLD_QUEUED = 4;
inline constexpr uint32_t RDS_HOLD_ANSWERED = 5;

inline constexpr uint16_t RDS_EVT_HOLD_ON = 0x2C58;
inline constexpr uint16_t RDS_EVT_HOLD_OFF = 0x2C59;
inline constexpr uint16_t RDS_MSG_HOLD_EXPIRED = 0x1412;
inline constexpr uint16_t RDS_MSG_HOLD_DIRECT = 0x2845;
inline constexpr uint16_t RDS_MSG_HOLD_TRANSACTION = 0x2846;
inline constexpr uint32_t RDS_PARAM_HOLD_FLAG = 0x014514;

struct RDS_HoldView {
    uint32_t state;
    uint8_t transaction_mode;
    uint8_t indication_shown;
    uint8_t has_timer;
    uint16_t frame_channel;
    uint16_t answer_word;
    uint32_t releases;  // replies to the answer that released the hold transaction
    uint32_t resumes;   // times the link's receive was resumed
    uint32_t hold_ms;   // the last hold started (ms)
};

extern "C" {
void RDS_EnableRadioSide(uint8_t on);
void RDS_HoldEnable(void);
void RDS_HoldDisable(void);
void RDS_NoteReceivedFrame(void);
void RDS_StartHold(uint32_t ms);
void RDS_HoldExpired(void);  // 0x1412
void RDS_SetAnswerWord(uint16_t word);
void RDS_SetHoldModeDirect(void);       // 0x2845
void RDS_SetHoldModeTransaction(void);  // 0x2846
// The hold transaction's start (sends the answer in state 4) and failure.
void RDS_HoldTransactionStart(void);
void RDS_HoldTransactionFailed(void);
// A reply to the answer (failed, sent or final failure).
void RDS_HoldAnswerReply(void);
// "s" and two hexadecimal digits -> true and the value; else out 0, false.
bool SDM_ParseStatusTextTo(const char* text, uint32_t* out);
const RDS_HoldView* RDS_GetHoldView(void);
// The start state (timer forgotten): run at the start of the "PERS task"
// and by tests.
void RDS_ResetHold(void);
}
