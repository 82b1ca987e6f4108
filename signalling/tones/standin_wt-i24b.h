// The SIBT signalling's transmit steps as the transmit activities call them
// (a stand-in until that module is built; each call is recorded through
// CP_TxStubCall).
#pragma once

#include <cstdint>

#include "signalling/tones/toneseq.h"  // the tone-sequence transmit steps

typedef void SIG_SibtEndCallback(uint32_t kind, uint32_t now);

extern "C" {
void SIG_SibtPrepareTx(SIG_SibtEndCallback* end, uint8_t have_entry, uint16_t entry);
bool SIG_SibtStartTx(void);
void SIG_SibtEndTx(void);
}
