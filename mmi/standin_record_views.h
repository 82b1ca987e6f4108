// Stand-in until the screens keep their focus node and reopen a screen by node (the screens' record-change services).
//
// What the record switch calls in the screens; the reopening is recorded in
// the stand-in call log (name and node), the focus node is 1.
#pragma once

#include <cstdint>

extern "C" {
uint32_t UISCR_GetFocusNode(void);
void UISCR_ReopenScreen(uint32_t node);
}
