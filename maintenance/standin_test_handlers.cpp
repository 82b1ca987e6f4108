// Stand-in: the test-mode command handlers, recorded.
#include "maintenance/standin_test_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
// Logs each of the four test-mode messages under its handler's name, together with the message; no
// test is run.
void SICCTM_OnTxTest0C37(OS_Message* msg) { STANDIN_Call("SICCTM_OnTxTest0C37", msg); }
void SICCTM_OnTest1CF1(OS_Message* msg) { STANDIN_Call("SICCTM_OnTest1CF1", msg); }
void SICCTM_OnTest1CF3(OS_Message* msg) { STANDIN_Call("SICCTM_OnTest1CF3", msg); }
void SICCTM_OnTest1D4D(OS_Message* msg) { STANDIN_Call("SICCTM_OnTest1D4D", msg); }
}
