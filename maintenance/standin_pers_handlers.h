// Stand-in: the data-call request 0x2802 of the "PERS task" dispatcher
// (recorded) until the radio data services' data-call records handle it.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// 0x2802.
void SICCTM_HandlePersMessage(OS_Message* msg);
}
