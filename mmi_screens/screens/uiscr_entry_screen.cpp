// Entry screen widget (class 6).
#include "mmi_screens/screens/uiscr_entry_screen.h"

namespace {
// One record for the whole program, reached only through the extern "C" accessors below. The
// window is a borrowed pointer: nothing here frees it or checks that it still exists.
struct State {
    Pw_Window* current = nullptr;
    uint8_t digit_released = 0;
    uint32_t aux = 0;
};
State g;
}  // namespace

extern "C" {

uint32_t UISCR_EntryClassOf(uint32_t node) {
    switch (node) {
        case 92: case 105: case 131: case 132: case 133: case 134: case 135: case 182: return 1;
        case 97: case 136: case 213: return 2;
        case 211: return 3;
        default: return 0;
    }
}

// Yields null for every node and leaves g.current as it was.
Pw_Window* UISCR_CreateEntryScreen(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }

void UISCR_SetCurrentEntryScreen(Pw_Window* window) { g.current = window; }
Pw_Window* UISCR_GetCurrentEntryScreen(void) { return g.current; }
void UISCR_SetDigitReleased(uint8_t on) { g.digit_released = on; }
uint8_t UISCR_GetDigitReleased(void) { return g.digit_released; }
void UISCR_SetEntryAux(uint32_t value) { g.aux = value; }
uint32_t UISCR_GetEntryAux(void) { return g.aux; }
// Forgets the window without destroying it; digit flag and aux value return to 0.
void UISCR_EntryResetForTest(void) { g = State{}; }

}  // extern "C"
