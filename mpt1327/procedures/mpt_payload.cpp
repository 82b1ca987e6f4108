// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_payload.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_OnPressel(void) {
    STANDIN_Call("MPT_OnPressel", nullptr);
}

void MPT_LeaveTrafficChannel(uint32_t reason) {
    STANDIN_Call("MPT_LeaveTrafficChannel", nullptr, static_cast<uint32_t>(reason));
}

void MPT_SendDisconnect(void) {
    STANDIN_Call("MPT_SendDisconnect", nullptr);
}

void MPT_RequestTransmitter(void) {
    STANDIN_Call("MPT_RequestTransmitter", nullptr);
}

void MPT_DoRequestTransmitter(void* unused) {
    (void)unused;
    STANDIN_Call("MPT_DoRequestTransmitter", nullptr, 0);
}

void MPT_NotifyCallParties(uint32_t again) {
    STANDIN_Call("MPT_NotifyCallParties", nullptr, static_cast<uint32_t>(again));
}

uint32_t MPT_QueueMaint(uint32_t oper) {
    STANDIN_Call("MPT_QueueMaint", nullptr, static_cast<uint32_t>(oper));
    return {};
}

void MPT_SendPresselMaint(void) {
    STANDIN_Call("MPT_SendPresselMaint", nullptr);
}

void MPT_SendPeriodicMaint(void) {
    STANDIN_Call("MPT_SendPeriodicMaint", nullptr);
}

void MPT_LoadPeriodicMaint(void) {
    STANDIN_Call("MPT_LoadPeriodicMaint", nullptr);
}

}
