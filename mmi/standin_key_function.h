// Stand-in until the MMI engine's key functions are built.
// A requested key function is recorded and kept; its done callback runs when
// a test completes it.
#pragma once

#include <cstdint>

typedef void UIMMI_KeyFunctionDone(uint32_t user);

extern "C" {
void UIMMI_RequestKeyFunction(uint32_t code, UIMMI_KeyFunctionDone* done, uint32_t user);
// Runs the kept done callback once; false when none is kept.
bool UIMMI_CompleteKeyFunctionForTest(void);
}
