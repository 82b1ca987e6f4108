// Receivers of the "CP task" whose modules are not built yet. The routers
// and the start hand them over by name; each hand-over is recorded so the
// order and the routing can be followed (a stand-in until those modules
// exist).
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Called with the receiver's name and the message (null when the receiver
// takes none); null hook: the hand-over is only counted.
typedef void CP_ReceiverHook(const char* name, const OS_Message* msg);
void CP_SetReceiverHook(CP_ReceiverHook* hook);
void CP_Receive(const char* name, const OS_Message* msg);
uint32_t CP_ReceiverCount(void);
}
