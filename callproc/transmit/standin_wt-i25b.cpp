// Stand-in until the transmit chain is built: a radio user is registered
// (or refused with the set answer) and the step calls are counted.
#include "callproc/transmit/standin_wt-i25b.h"

namespace {
CP_TxStandInState g{};
}

CP_TxStandInState& CP_TxStandIn() { return g; }
void CP_TxStandInReset() { g = CP_TxStandInState{}; }

extern "C" {

uint32_t CP_RegisterTxOps(const CP_RadioUserOps* user) {
    if (g.registered != nullptr) return 1;
    if (g.answer == 0) {
        g.registered = user;
        g.registered_slot = 0;
    }
    return g.answer;
}

uint32_t CP_RegisterTxOpsSlot1(const CP_RadioUserOps* user) {
    if (g.registered != nullptr) return 1;
    if (g.answer == 0) {
        g.registered = user;
        g.registered_slot = 1;
    }
    return g.answer;
}

void CP_TxStepDone(void) { ++g.step_done; }
void CP_TxPauseGuard(void) { ++g.pauses; }
void CP_TxResumeGuard(void) { ++g.resumes; }

void CP_PostTxKeyResult(uint32_t code) {
    ++g.key_results;
    g.last_key_result = code;
}

void CP_SetTxSessionStartHook(CP_TxSessionHook* hook) { g.session_start_hook = hook; }

}  // extern "C"
