// Stand-in until the CP data buffers are built: records each call.
#include "callproc/core/standin_transmit.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
void CP_DataBuffersStop(void) { CP_TxStubCall("CP_DataBuffersStop", 0); }
}
