// The tone-sequence encoder's transmit steps as
// the transmit activities call them (a stand-in until that module is
// built; each call is recorded through CP_TxStubCall).
#pragma once

#include <cstdint>

extern "C" {
void TONESEQ_TxPreStart(void);
void TONESEQ_TxStart(void);
void TONESEQ_TxEnd(void);
uint8_t TONESEQ_RouteFlag(void);
uint8_t TONESEQ_KeepsRoute(void);
void TONESEQ_NotifyRouteA(void);
void TONESEQ_SetRouteFlagsForTest(uint8_t route, uint8_t keeps);
}
