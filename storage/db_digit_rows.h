// Digit rows of database-1 table 0x4C: the numeric value of a row's digit
// field. Any task.
#pragma once

#include <cstdint>

extern "C" {
// The number that the digit codes of field 0x14C03 of the row spell (codes
// 0..9, most significant first); 100 when the row has no digits, a code
// above 9, or database 1 is not loaded.
uint32_t DB_GetDigitRowNumber(uint16_t row);
}
