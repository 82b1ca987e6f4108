// Stand-in until the test console's test-mode commands exist: the handlers
// the "PERS task" runs in test mode for the transmitter test (0x0C37) and
// the three radio test messages 0x1CF1, 0x1CF3 and 0x1D4D, recorded in the
// stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void SICCTM_OnTxTest0C37(OS_Message* msg);
void SICCTM_OnTest1CF1(OS_Message* msg);
void SICCTM_OnTest1CF3(OS_Message* msg);
void SICCTM_OnTest1D4D(OS_Message* msg);
}
