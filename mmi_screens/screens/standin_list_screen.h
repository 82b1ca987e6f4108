// Stand-in until the list-selection screens (kind 4) land: the constructor and the list opening by node record their calls and open nothing.
// The names the GUI toolkit's older callers use (UISCR_CreateSelectionScreen,
// UISCR_InitSelectionScreen) are the same calls.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// (parent or none, node id, value, b) -> the list-selection screen.
Pw_Window* UISCR_CreateListScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t b);
// Opens the list that the screen's node names, right after its creation.
void UISCR_OpenListScreenByNode(Pw_Window* screen);

Pw_Window* UISCR_CreateSelectionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);  // = UISCR_CreateListScreen
void UISCR_InitSelectionScreen(Pw_Window* screen);  // = UISCR_OpenListScreenByNode
}
