// Stand-in until the DTMF calls are built.
#include "signalling/standin_requests.h"

namespace {
bool g_any_party = false;
}
extern "C" {
bool DCALL_AnyParty(void) { return g_any_party; }
void DCALL_StandInSetAnyParty(bool any) { g_any_party = any; }
}
