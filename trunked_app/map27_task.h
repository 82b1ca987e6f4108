// The "MAP27 task": the MAP27 data-terminal link.
#pragma once

struct OS_Message;

extern "C" {
void MAP27_TaskInit(void);
void MAP27_TaskHandleMessage(OS_Message* msg);
}
