// Receivers of the "CP task" whose modules are not built yet. The routers
// and the start hand them over by name; each hand-over is recorded so the
// order and the routing can be followed (a stand-in until those modules
// exist). The least forms of the neighbouring modules that the task calls
// (trunking, MPT1327, DMR services, PERS-hosted services, test console)
// record their calls here too, with the values they were given.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Called with the receiver's name and the message (null when the receiver
// takes none); null hook: the hand-over is only counted.
typedef void CP_ReceiverHook(const char* name, const OS_Message* msg);
void CP_SetReceiverHook(CP_ReceiverHook* hook);
void CP_Receive(const char* name, const OS_Message* msg);
// A hand-over of decoded values (the message's body fields the receiver
// takes): the hook sees them through CP_ReceiverValue while it runs.
void CP_ReceiveValues(const char* name, const OS_Message* msg, uint32_t a, uint32_t b = 0);
// Value i (0 or 1) of the current or last hand-over (0 for CP_Receive).
uint32_t CP_ReceiverValue(uint32_t i);
uint32_t CP_ReceiverCount(void);
}
