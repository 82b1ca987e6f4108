// Stand-in until the PERS-hosted event module is built: records each call.
#include "pers/standin_transmit.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
void PERS_SendEvent(uint32_t event) { CP_TxStubCall("PERS_SendEvent", event); }
void PERS_RegisterRxActivity(PERS_RxActivityListener*) { CP_TxStubCall("PERS_RegisterRxActivity", 0); }
}
