// The MPT1327 tasks: the "MPT task" (procedures) and the "MPT_PAI task"
// (codeword interface: 0x7000 codeword, 0x7400 receive-state reset).
#pragma once

struct OS_Message;

extern "C" {
void MPT_TaskInit(void);
void MPT_TaskHandleMessage(OS_Message* msg);
void MPT_PaiTaskInit(void);
void MPT_PaiHandleMessage(OS_Message* msg);
}
