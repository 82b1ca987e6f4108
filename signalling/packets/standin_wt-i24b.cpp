// Stand-in until the analog data-packet sender is built: records each call.
#include "signalling/packets/standin_wt-i24b.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
void SIG_DataPacketTxStart(void) { CP_TxStubCall("SIG_DataPacketTxStart", 0); }
void SIG_DataPacketTxEnd(void) { CP_TxStubCall("SIG_DataPacketTxEnd", 0); }
uint8_t SIG_DataPacketWantsRouteA(void) { return 0; }
}
