// Accessors of the test console's flavour-7 parameter lists (a text with two
// 16-bit values): the console transport fills them from command lines, and a
// command handler reads the text. Each accessor reports a list of another
// flavour (593, 604, 622) and then works on it as on a flavour-7 list.
// Any task; nothing is kept: a list belongs to its caller.
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t sidata_ERR_SET_SECOND_FLAVOUR = 593;
inline constexpr uint32_t sidata_ERR_SET_TEXT_FLAVOUR = 604;
inline constexpr uint32_t sidata_ERR_GET_TEXT_FLAVOUR = 622;

extern "C" {
// Stores value as the second 16-bit value (list byte 6).
void sidata_SetTwoInt16sSecond(sidata_ParamList* list, int16_t value);
// Stores the text (length characters, without its terminator; at most 120
// are kept) at list byte 8, zero-filled to length + 1 bytes; list byte 128
// is always 0 afterwards.
void sidata_SetTwoInt16sString(sidata_ParamList* list, const char* text, uint32_t length);
// The text at list byte 8.
const char* sidata_GetTwoInt16sString(const sidata_ParamList* list);
}
