// Stand-in until this module is built: each entry records its call in the
// stand-ins' call log (queries answer 0).
#include "mpt1327/link/mpt_modem_tx.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_TxOnRequest(const OS_Message* msg) {
    STANDIN_Call("MPT_TxOnRequest", msg);
}

void MPT_TxOnSlotDue(const OS_Message* msg) {
    STANDIN_Call("MPT_TxOnSlotDue", msg);
}

void MPT_TxOnTxState(const OS_Message* msg) {
    STANDIN_Call("MPT_TxOnTxState", msg);
}

void MPT_TxOnModemEvent(const OS_Message* msg) {
    STANDIN_Call("MPT_TxOnModemEvent", msg);
}

void MPT_TxOnWordsDone(const OS_Message* msg) {
    STANDIN_Call("MPT_TxOnWordsDone", msg);
}

void MPT_TxClaimChannel(void) {
    STANDIN_Call("MPT_TxClaimChannel", nullptr);
}

void MPT_TxAbort(void) {
    STANDIN_Call("MPT_TxAbort", nullptr);
}

void MPT_TxReleaseChannel(void) {
    STANDIN_Call("MPT_TxReleaseChannel", nullptr);
}

void MPT_TxSettleOnReport(void) {
    STANDIN_Call("MPT_TxSettleOnReport", nullptr);
}

uint32_t MPT_TxGetState(void) {
    STANDIN_Call("MPT_TxGetState", nullptr);
    return 0;
}

void MPT_TxReset(void) {
    STANDIN_Call("MPT_TxReset", nullptr);
}
}
