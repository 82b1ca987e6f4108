// Stand-in until this module is built: each entry records its call in the
// stand-ins' call log (queries answer 0).
#include "mpt1327/link/mpt_chanops.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_PostTuneRequest(uint16_t channel, uint8_t attribute) {
    STANDIN_Call("MPT_PostTuneRequest", nullptr, channel, attribute);
}

void MPT_ChanOnCpEvent1000(const OS_Message* msg) {
    STANDIN_Call("MPT_ChanOnCpEvent1000", msg);
}

void MPT_ChanStopListening(void) {
    STANDIN_Call("MPT_ChanStopListening", nullptr);
}

uint32_t MPT_IsLent(void) {
    STANDIN_Call("MPT_IsLent", nullptr);
    return 0;
}

void MPT_LendChannel(const OS_Message* msg) {
    STANDIN_Call("MPT_LendChannel", msg);
}

void MPT_OnLendRequest(const OS_Message* msg) {
    STANDIN_Call("MPT_OnLendRequest", msg);
}

void MPT_OnLendReturn(const OS_Message* msg) {
    STANDIN_Call("MPT_OnLendReturn", msg);
}

void MPT_OnLendResult(uint8_t value) {
    STANDIN_Call("MPT_OnLendResult", nullptr, value);
}

void MPT_LendStop(void) {
    STANDIN_Call("MPT_LendStop", nullptr);
}

void MPT_ChanReset(void) {
    STANDIN_Call("MPT_ChanReset", nullptr);
}

void MPT_LendReset(void) {
    STANDIN_Call("MPT_LendReset", nullptr);
}
}
