// Stand-in until the trunking core is built: each handler records the
// message it was handed in the "CP task"'s receiver trace.
#include "trunking/trk_messages.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
void TRK_OnCallMessage102F(const OS_Message* msg) { CP_Receive("TRK_OnCallMessage102F", msg); }
void TRK_OnMessage1030(const OS_Message* msg) { CP_Receive("TRK_OnMessage1030", msg); }
void TRK_OnMessage1857A(const OS_Message* msg) { CP_Receive("TRK_OnMessage1857A", msg); }
void TRK_OnMessage1857B(const OS_Message* msg) { CP_Receive("TRK_OnMessage1857B", msg); }
}
