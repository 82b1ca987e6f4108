// Message 0x1000 in its least form: the step is done at once. The channel
// activation's full gate (deferring the step while a change runs) replaces
// this; a stand-in until it is built.
#include "callproc/transmit/tx_gate.h"

#include "callproc/transmit/tx_machine.h"

extern "C" {
void CP_HandleTxGate(const OS_Message*) { CP_TxStepDone(); }
}
