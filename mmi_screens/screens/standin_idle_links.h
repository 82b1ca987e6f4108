// Stand-in until the entry screen widget, the number and code entry screens, the status list screens and the main display's lines and notices are built: what the conventional idle screen calls of them.
// Each call is recorded in the stand-in call log; answers are neutral (no
// entry class, no call alert shown, no list move) and nothing opens.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;

extern "C" {
// ---- entry screen widget
uint32_t UISCR_EntryClassOf(uint32_t node);
void UISCR_SetEntryAux(uint32_t value);
Pw_Window* UISCR_CreateEntryScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// ---- number and code entry screens
void UISCR_OpenUnlockEntry(uint32_t value);
// The idle digit node's dial entry (node 92; opens nothing yet).
Pw_Window* UISCR_OpenDialEntry(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// ---- main display lines and notices
}
