// Stand-in until the entry screens and the node list screens are built: what the call alerts call of them (the entry action request 0x1C49 and the node-126 list).
// Each call is recorded in the stand-in call log; nothing is sent or opened.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
void GUI_PostEntryAction(uint16_t record_value, const char* text, uint32_t b, uint32_t type, uint32_t d, uint32_t e,
                         uint32_t f);
void UISCR_OpenNode126List(Pw_Window* parent, uint32_t value);
}
