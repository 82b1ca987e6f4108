// Stand-in until the main display's lines and notices are built
// The main display's status text as the text areas read it: whether there
// is one, its text and whether it is marked to be the rotation's resume
// text. There is none here; each call is recorded in the stand-in call log.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// -> true with the text (bounded by size) and its mark when the main
// display has a status text.
bool UISCR_GetMainStatusText(Pw_Window* screen, char* buffer, uint32_t size, uint8_t* marked);
}
