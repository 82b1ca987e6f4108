// The MMI engine's tone digit characters as the tone sequences use them (a
// stand-in until the MMI engine's services are built).
#pragma once

#include <cstdint>

extern "C" {
// 0..9 "0".."9", 10..15 "A".."F", 16 "-", 17 "G", 18 "V", 19 "Q", 20 "X";
// any other code 0.
char TONE_CharFromDigit(uint32_t code);
}
