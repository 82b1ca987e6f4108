// Stand-in until the application API's protocol query is built.
// The protocol value of the selection as the application API sees it
// (10 is the value callers test): 0 unless a test sets another. Any task.
#pragma once

#include <cstdint>

extern "C" {
uint32_t API_GetProtocolKind(void);

// ---- tests
void API_SetProtocolKindForTest(uint32_t kind);
}
