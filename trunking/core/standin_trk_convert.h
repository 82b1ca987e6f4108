// Stand-in until the trunking core's number conversion is built.
// The conversion of a dialled number in numbering mode 8: it records each
// call (STANDIN_Call "TRK_ConvertNumber") and converts nothing unless a
// test gives it a converted form. Any task.
#pragma once

#include <cstdint>

extern "C" {
// 1 and the converted number in out (at most size - 1 characters,
// terminated) on success; 0 and out untouched otherwise.
uint32_t TRK_ConvertNumber(const char* text, char* out, uint32_t size);

// ---- tests: the converted form (null: no conversion); the last text asked
void TRK_SetConvertedNumberForTest(const char* converted);
const char* TRK_LastConvertedTextForTest(void);
}
