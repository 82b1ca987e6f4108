// Stand-in until the option requests are built.
// Each records its call and gives the neutral answer.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/screens/uiscr_menu.h"

extern "C" {
// The option requests to the "PERS task": the current value of an option
// (request code) and a choice (code, 1 or 3, extra value).
void UIMMI_RequestOptionValue(uint32_t code);
void UIMMI_RequestPersOption(uint32_t code, uint32_t value, uint32_t extra);
}
