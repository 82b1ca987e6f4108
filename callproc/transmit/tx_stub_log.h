// A recorder for the calls that the transmit side makes into modules that
// are not built yet: their stand-ins report each call here by name, and a
// test may install a hook to follow them.
#pragma once

#include <cstdint>

typedef void CP_TxStubHook(const char* name, uint32_t arg);

extern "C" {
void CP_TxStubCall(const char* name, uint32_t arg);
void CP_TxSetStubHook(CP_TxStubHook* hook);
uint32_t CP_TxStubCount(void);
}
