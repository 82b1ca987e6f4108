// Stand-in until the armed/engaged call-processing mode exists: its entry
// points as the "PERS task" host calls them, each recorded in the
// stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void PERS_CpModeReset(void);
void PERS_CpModeInit(void);
void PERS_CpModeSequenceEvent(OS_Message* msg);
void PERS_CpModeOnEvent142F(OS_Message* msg);
void PERS_CpModeStoreLevels(OS_Message* msg);
void PERS_CpModeSequenceResult(OS_Message* msg);
void PERS_CpModeRequest(OS_Message* msg);
}
