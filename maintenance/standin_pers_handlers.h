// Stand-in: the test and maintenance interfaces' handlers of the "PERS task"
// dispatcher's numbers (recorded).
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// 0x0C24, 0x2802.
void SICCTM_HandlePersMessage(OS_Message* msg);
// 0x0C06 after call processing's handler.
void SICCTM_OnDataCallEnded(OS_Message* msg);
// 0x0C49: (body word 1, body word 2).
void SICCTM_OnLinkStatus(uint32_t word1, uint32_t word2);
}
