// Least form: each handler of message 0x1857 records the message it was
// handed in the stand-ins' call log; the trunking core gives it no effect.
#include "trunking/trk_messages.h"

#include "system/util_standin_log.h"

extern "C" {
void TRK_OnMessage1857A(const OS_Message* msg) { STANDIN_Call("TRK_OnMessage1857A", msg); }
void TRK_OnMessage1857B(const OS_Message* msg) { STANDIN_Call("TRK_OnMessage1857B", msg); }
}
