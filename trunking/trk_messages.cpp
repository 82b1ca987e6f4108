// Stand-in until the trunking core is built: each handler records the
// message it was handed in the stand-ins' call log.
#include "trunking/trk_messages.h"

#include "system/util_standin_log.h"

extern "C" {
void TRK_OnCallMessage102F(const OS_Message* msg) { STANDIN_Call("TRK_OnCallMessage102F", msg); }
void TRK_OnMessage1030(const OS_Message* msg) { STANDIN_Call("TRK_OnMessage1030", msg); }
void TRK_OnMessage1857A(const OS_Message* msg) { STANDIN_Call("TRK_OnMessage1857A", msg); }
void TRK_OnMessage1857B(const OS_Message* msg) { STANDIN_Call("TRK_OnMessage1857B", msg); }
}
