// Stand-in until the idle screen and the screen constructors are built: the
// class-1 constructor builds the idle screen (node 1, node 271) with the
// channel name on row 1 and its zone on row 2; the other screen calls are
// recorded and answer 0. (The menu screens' names come with the menu header.)
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/screens/uiscr_menu.h"

struct Pw_Window;

extern "C" {
// Screen constructors by class (parent, node, a, b) -> window or none.
// The main display (kind 1): the idle screen under the main display's name.
Pw_Window* UISCR_CreateMainDisplay(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_CreateEntryScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// Tests: the idle screen's state back to the start (the calls go to the
// stand-in call log).
void UISCR_StandinResetForTest(void);
}

extern "C" {
// The idle screen's two rows as last painted (channel name, zone; empty
// before the first channel update), and how often it asked for a repaint.
const char* UISCR_IdleRowText(uint32_t row);
uint32_t UISCR_IdleRepaintCount(void);
}
