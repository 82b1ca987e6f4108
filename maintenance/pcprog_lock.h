// The serial programming protocol's write lock: while it is set, commands
// that write are refused and reads are limited.
// Any task; a plain flag, not locked.
#pragma once

#include <cstdint>

extern "C" {
void PCPROG_SetWriteLock(bool locked);
// Stand-in state (tests): the lock and how often it was set.
bool PCPROG_WriteLocked(void);
uint32_t PCPROG_WriteLockCalls(void);
void PCPROG_LockResetForTest(void);
}
