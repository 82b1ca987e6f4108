// Stand-in until the screen manager and GUI start-up: the GUI debug print
// the window library's diagnostic lines go to (discarded), and the error
// report made after each of its failure lines.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// Does nothing with its arguments (the lines are kept only for tests).
void GUI_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Error report 1041.
void GUI_LogFailure(void);

// ---- test aids: the formats of the lines printed since the reset
uint32_t GUI_DebugPrintCount(void);
// 1 when some printed format equals text.
int GUI_DebugPrinted(const char* text);
void GUI_DebugPrintResetForTest(void);
}
