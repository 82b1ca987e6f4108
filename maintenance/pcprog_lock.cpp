// Stand-in until the serial programming protocol is built: the lock is
// kept and its settings counted.
#include "maintenance/pcprog_lock.h"

namespace {
bool g_locked = false;
uint32_t g_calls = 0;
}  // namespace

extern "C" {
void PCPROG_SetWriteLock(bool locked) {
    g_locked = locked;
    ++g_calls;
}
bool PCPROG_WriteLocked(void) { return g_locked; }
uint32_t PCPROG_WriteLockCalls(void) { return g_calls; }
void PCPROG_LockResetForTest(void) {
    g_locked = false;
    g_calls = 0;
}
}
