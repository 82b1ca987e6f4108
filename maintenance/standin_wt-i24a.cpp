// The programming write lock: a stand-in until the test and maintenance
// interfaces land.
#include "maintenance/standin_wt-i24a.h"

namespace {
bool g_locked;
}

extern "C" {
void PCPROG_SetWriteLock(bool locked) { g_locked = locked; }
bool PCPROG_WriteLocked(void) { return g_locked; }
}
