// The serial programming protocol's write lock (a stand-in until the test
// and maintenance interfaces land): it only keeps the last value.
#pragma once

extern "C" {
void PCPROG_SetWriteLock(bool locked);
bool PCPROG_WriteLocked(void);
}
