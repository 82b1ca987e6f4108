// MPT1327 channel operations and channel lending, in the "CP task": the
// table of MPT channel operations that call processing calls to describe,
// measure and watch the channel the stack tunes to, and the lending of the
// shared signalling channel to another user while MPT1327 runs.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t MPT_MSG_LEND_RESULT = 0x1049;  // to the "CP task"
inline constexpr uint16_t MPT_EVT_LEND_STATUS = 0x0C39;  // event to the "PERS task"

extern "C" {
// The tune request of the "MPT task" (a call-message to the "CP task").
void MPT_PostTuneRequest(uint16_t channel, uint8_t attribute);
// Message 0x1000 in MPT1327 operation ("CP task").
void MPT_ChanOnCpEvent1000(const OS_Message* msg);
void MPT_ChanStopListening(void);
uint32_t MPT_IsLent(void);
void MPT_LendChannel(const OS_Message* msg);  // MPT_MSG_LEND_REQUEST in the "MPT task"
void MPT_OnLendRequest(const OS_Message* msg);  // 0x185A in the "CP task"
void MPT_OnLendReturn(const OS_Message* msg);   // 0x185B
void MPT_OnLendResult(uint8_t value);           // MPT_MSG_LEND_RESULT
void MPT_LendStop(void);
// Rows 18 and 19 of the stack's module reset table.
void MPT_ChanReset(void);
void MPT_LendReset(void);
}
