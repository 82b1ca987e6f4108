// The tone-sequence encoder's and the SIBT signalling's transmit steps as
// the transmit activities call them (a stand-in until those modules are
// built; each call is recorded through CP_TxStubCall).
#pragma once

#include <cstdint>

typedef void SIG_SibtEndCallback(uint32_t kind, uint32_t now);

extern "C" {
void TONESEQ_TxPreStart(void);
void TONESEQ_TxStart(void);
void TONESEQ_TxEnd(void);
uint8_t TONESEQ_RouteFlag(void);
uint8_t TONESEQ_KeepsRoute(void);
void TONESEQ_NotifyRouteA(void);
void SIG_SibtPrepareTx(SIG_SibtEndCallback* end, uint8_t have_entry, uint16_t entry);
bool SIG_SibtStartTx(void);
void SIG_SibtEndTx(void);
void TONESEQ_SetRouteFlagsForTest(uint8_t route, uint8_t keeps);
}
