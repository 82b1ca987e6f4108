/*
 * Compares a grant's target with two addresses that a test arms beforehand, and records the other
 * calls.
 */
#include "dmr_tier3/standin_t3_location.h"

#include "dmr_tier3/pdu/t3_formats.h"
#include "system/util_standin_log.h"

namespace {
bool g_armed = false;
uint32_t g_pending = 0;
uint32_t g_waiting = 0;
}  // namespace

extern "C" {

bool T3_IsPendingAnswerTarget(const T3_CallRecord* grant) {
    // Without the armed test, a grant with target 0 would match the initial g_pending of 0. Armed
    // with pending 100, target 100 gives true and 101 false.
    return g_armed && grant != nullptr && grant->target == g_pending;
}

bool T3_IsWaitingRequester(const T3_CallRecord* grant) {
    return g_armed && grant != nullptr && grant->target == g_waiting;
}

void T3_HoldLocationGrant(const T3_CallRecord* grant) {
    STANDIN_Call("T3_HoldLocationGrant", nullptr, grant != nullptr ? grant->target : 0,
                 grant != nullptr ? grant->source : 0);
}

void T3_StartLocationAnswers(void) { STANDIN_Call("T3_StartLocationAnswers", nullptr); }
void T3_StopLocationAnswers(void) { STANDIN_Call("T3_StopLocationAnswers", nullptr); }
void T3_PostLocationRequest(const void* udtFields92) {
    STANDIN_Call("T3_PostLocationRequest", nullptr, udtFields92 != nullptr ? 1 : 0);
}

void T3_StandinArmLocationAnswers(uint8_t armed, uint32_t pendingAddress, uint32_t waitingAddress) {
    // Any non-zero value arms. Both addresses are replaced even when disarming, so each call sets
    // the whole state.
    g_armed = armed != 0;
    g_pending = pendingAddress;
    g_waiting = waitingAddress;
}
}
