// Stand-in until the SIBT signalling is built: records each call; the SIBT
// transmit always starts.
#include "signalling/tones/standin_wt-i24b.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
void SIG_SibtPrepareTx(SIG_SibtEndCallback*, uint8_t have_entry, uint16_t entry) {
    CP_TxStubCall("SIG_SibtPrepareTx", have_entry != 0 ? entry : 0xFFFFu);
}
bool SIG_SibtStartTx(void) {
    CP_TxStubCall("SIG_SibtStartTx", 0);
    return true;
}
void SIG_SibtEndTx(void) { CP_TxStubCall("SIG_SibtEndTx", 0); }
}
