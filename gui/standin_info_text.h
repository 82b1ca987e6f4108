// Stand-in until the information lines' text is built
// GUI_GetInfoText copies the current information-line text (empty unless a
// test sets one); each call is recorded in the stand-in call log.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
void GUI_GetInfoText(char* buffer, uint32_t size);
// Tests: the text copied (null empties it).
void GUI_InfoTextSetForTest(const char* text);
}
