// Stand-in until the MPT1327 procedures are built: the MPT1327 stack's entry
// points that the "CP task" calls: the hardware events 0x0801/0x0802, the
// procedure handlers of its router and the steps of the start sequence
// (message 0x1000 in MPT1327 operation). The module reset before the start
// into MPT1327 operation is MPT_ResetModules (mpt1327/stack/mpt_dispatch.h).
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t MPT_EVENT_START_CHECK = 0x104C;  // to the "MPT task"

extern "C" {
void MPT_OnHwEvent0801(const OS_Message* msg);
void MPT_OnHwEvent0802(const OS_Message* msg);
void MPT_OnMessage1049(uint8_t value);  // body byte 0
void MPT_OnMessage104D(const OS_Message* msg);
void MPT_OnMessage104E(const OS_Message* msg);
void MPT_OnMessage104F(const OS_Message* msg);
void MPT_OnMessage1050(const OS_Message* msg);
void MPT_OnMessage1051(const OS_Message* msg);
void MPT_OnMessage1058(const OS_Message* msg);
void MPT_OnMessage185A(const OS_Message* msg);
void MPT_OnMessage185B(const OS_Message* msg);
// The start sequence's steps.
void MPT_ChanResetCpTransmit(void);
// 0 when the "MPT task" is to run its start check (event 0x104C).
uint32_t MPT_CheckStart(void);
void MPT_StartStep(void);
void MPT_IdleStep(void);
// Tests: what MPT_CheckStart answers (1 by default).
void MPT_SetCheckStartForTest(uint32_t answer);
}
