// Least form: the GPS receiver's four identification texts as the radio
// status service reads them. The driver never asks the receiver for them,
// so they are empty unless a test sets them.
#pragma once

#include <cstdint>

inline constexpr uint32_t GPS_IDENT_TEXTS = 4;

extern "C" {
// Text 0..3, zero-terminated; never null.
const char* GPS_GetIdentText(uint32_t index);
// The text is kept as given (the test's storage must outlive its use).
void GPS_SetIdentTextForTest(uint32_t index, const char* text);
}
