// Least form of the application API's followed-list hook: nothing gives it
// an effect, so it only keeps the last followed list handed to it.
#pragma once

#include <cstdint>

extern "C" {
// records: count 20-byte big-endian records {u32 format, u32 value, u32
// class, u32 exclusive, u8 individual, u8 in-list, 2 bytes}; copied.
void API_SetFollowedList(const uint8_t* records, uint32_t count);
// The calls since the reset, and the last list (up to max records).
uint32_t API_FollowedListCallsForTest(uint8_t* out, uint32_t max, uint32_t* count);
void API_FollowedListResetForTest(void);
}
