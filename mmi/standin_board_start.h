// Stand-in until the board drivers (subsystem 3) answer whether the board shows group numbers only
// When non-zero the start screen completes at once and the control-head
// level is suppressed; this hardware answers 0.
#pragma once

#include <cstdint>

extern "C" {
uint8_t BOARD_ShowsGroupNumbersOnly(void);
}
