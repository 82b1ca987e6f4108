// Fixed values of the Tier III authentication, shared by the radio and the
// simulated site: the built-in text from which the default key is derived
// (with the radio's serial number) when no key is provisioned, and the
// known-answer test run at every Tier III start.
#pragma once

#include <cstdint>

// 40 characters; the first 12 enter the default key.
inline constexpr char T3_AUTH_DEFAULT_KEY_TEXT[] = "MSDEFKEYT3A1 subscriber authentication!!";
inline constexpr uint32_t T3_AUTH_DEFAULT_KEY_CHARS = 12;
static_assert(sizeof(T3_AUTH_DEFAULT_KEY_TEXT) == 41);

inline constexpr uint8_t T3_AUTH_TEST_KEY[16] = {0x5A, 0x3C, 0x96, 0xE1, 0xF0, 0x0D, 0x1B, 0x2A,
                                                 0x4D, 0x7E, 0x8F, 0x90, 0x12, 0xAB, 0xCD, 0xEF};
inline constexpr uint32_t T3_AUTH_TEST_CHALLENGE = 0xC0FFEE;
inline constexpr uint32_t T3_AUTH_TEST_RESPONSE = 0x430E22;
