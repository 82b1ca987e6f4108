// Stand-in until the DTMF senders are built: records each call.
#include "signalling/dial/standin_transmit.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
uint8_t DTMF_WantsRouteA(void) { return 0; }
void DTMF_StopChannel(void) { CP_TxStubCall("DTMF_StopChannel", 0); }
uint8_t DTMF_GetRequestFlag(void) { return 0; }
void DTMF_StopRequest(void) { CP_TxStubCall("DTMF_StopRequest", 0); }
}
