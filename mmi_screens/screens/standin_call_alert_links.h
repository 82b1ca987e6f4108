// Stand-in until the entry screens, the list-selection screens and the menu hooks are built: what the call alerts and the trunked main display call of them (the entry action request 0x1C49, the direct-dial entry from a key, the one-time list move and the view value of the menu hooks).
// Each call is recorded in the stand-in call log; nothing is sent or opened.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
void GUI_PostEntryAction(uint16_t record_value, const char* text, uint32_t b, uint32_t type, uint32_t d, uint32_t e,
                         uint32_t f);
// The direct-dial entry opened from a keypad key.
void UISCR_OpenDialModeCFromKey(uint32_t key);
void UISCR_SetPendingListMove(uint32_t move);
// UISCR_ComposeViewValue (declared with the menu hooks) is answered 0 here.
}
