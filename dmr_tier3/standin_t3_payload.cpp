// Stand-in until the Tier III payload-channel machine and its handling are
// built (see the header): each call records itself in the stand-ins' call log.
#include "dmr_tier3/standin_t3_payload.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"
#include "system/util_standin_log.h"

namespace {
uint32_t g_fsmState = T3_PST_IDLE;
T3_CallRecord g_current{};

}  // namespace

extern "C" {

uint32_t T3_GetCallFsmState(void) { return g_fsmState; }
const T3_CallRecord* T3_GetCurrentCallRecord(void) { return &g_current; }
void T3_OnReceiveEndIndication(void) { STANDIN_Call("T3_OnReceiveEndIndication", nullptr); }
void T3_CallAbandon(void) { STANDIN_Call("T3_CallAbandon", nullptr); }
void T3_CallFsmStart(void) { STANDIN_Call("T3_CallFsmStart", nullptr); }
void T3_CallFsmRequestStop(void (*completion)(uint32_t)) {
    STANDIN_Call("T3_CallFsmRequestStop", nullptr);
    if (completion != nullptr) completion(0);
}
uint32_t T3_CallTxRequest(const uint32_t* kind) {
    STANDIN_Call("T3_CallTxRequest", nullptr, kind != nullptr ? *kind : 0);
    return 0;
}

void T3_RestartSecondHang(void) { STANDIN_Call("T3_RestartSecondHang", nullptr); }
void T3_SetQualityMode(uint8_t on, uint32_t value) { STANDIN_Call("T3_SetQualityMode", nullptr, on, value); }
void T3_ClearQualityMode(void) { STANDIN_Call("T3_ClearQualityMode", nullptr); }

void T3_StandinSetTxInterruptRunning(bool running) { T3_SetTxInterruptRunningForTest(running); }
void T3_StandinSetCallFsmState(uint32_t state) { g_fsmState = state; }
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record) {
    if (record != nullptr) {
        std::memcpy(&g_current, record, sizeof g_current);
    } else {
        g_current = T3_CallRecord{};
    }
}
}
