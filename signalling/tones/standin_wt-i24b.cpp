// Stand-in until the tone-sequence encoder is built: records each call.
#include "signalling/tones/standin_wt-i24b.h"

#include "callproc/transmit/tx_stub_log.h"

namespace {
uint8_t g_route = 0, g_keeps = 0;
}

extern "C" {
void TONESEQ_TxPreStart(void) { CP_TxStubCall("TONESEQ_TxPreStart", 0); }
void TONESEQ_TxStart(void) { CP_TxStubCall("TONESEQ_TxStart", 0); }
void TONESEQ_TxEnd(void) { CP_TxStubCall("TONESEQ_TxEnd", 0); }
uint8_t TONESEQ_RouteFlag(void) { return g_route; }
uint8_t TONESEQ_KeepsRoute(void) { return g_keeps; }
void TONESEQ_NotifyRouteA(void) { CP_TxStubCall("TONESEQ_NotifyRouteA", 0); }
void TONESEQ_SetRouteFlagsForTest(uint8_t route, uint8_t keeps) {
    g_route = route;
    g_keeps = keeps;
}
}
