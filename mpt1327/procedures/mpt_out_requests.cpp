// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_out_requests.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t MPT_ComposeRequest(uint32_t kind, const OS_Message* msg) {
    STANDIN_Call("MPT_ComposeRequest", msg, static_cast<uint32_t>(kind));
    return {};
}

void MPT_OutgoingOnTimer(uint32_t event) {
    STANDIN_Call("MPT_OutgoingOnTimer", nullptr, static_cast<uint32_t>(event));
}

void MPT_CancelOutgoingRequest(OS_Message* msg) {
    STANDIN_Call("MPT_CancelOutgoingRequest", msg);
}

void MPT_StartCallAnswerWait(void) {
    STANDIN_Call("MPT_StartCallAnswerWait", nullptr);
}

void MPT_RequestAccepted(void) {
    STANDIN_Call("MPT_RequestAccepted", nullptr);
}

}
