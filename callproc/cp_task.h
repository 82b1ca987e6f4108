// The "CP task": call processing and the radio side of the system.
#pragma once

struct OS_Message;

extern "C" {
void CP_TaskInit(void);
void CP_TaskHandleMessage(OS_Message* msg);
}
