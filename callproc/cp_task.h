// The "CP task": call processing and the radio side of the system.
#pragma once

struct OS_Message;

extern "C" {
void CP_TaskInit(void);
void CP_TaskHandleMessage(OS_Message* msg);
// Test aid: without the RF start (set before the boot) the init starts only
// the DSP audio features, for whole-system tests on a flash without the
// factory identity and the RF tuning database.
void CP_SetRfStartForTest(bool enabled);
}
