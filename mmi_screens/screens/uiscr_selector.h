// The main screen's record and its selector object, as the idle selection
// steps and confirms them: start, relative steps, moves, a move to a
// selector id, advancing past a confirmed move, close, reset and clear; and
// what the main screen is told of a step input or a stored selection.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint8_t UISCR_SELECTOR_NONE = 255;
inline constexpr uint32_t UISCR_CODE_NONE = 255;

// The selector object: its id and the moves it still has to see confirmed.
struct UISCR_Selector {
    uint8_t id;         // 255 = none
    uint8_t bytes[2];   // the two bytes of the last move to an id
    uint16_t queued;    // moves and steps not yet confirmed (advanced past)
    int32_t moved;      // the sum of the moves and signed steps since the start
    uint32_t weight;    // the weight of the start or the last move
};

// The fields of the main screen's record the idle selection uses.
struct UISCR_MainRecord {
    UISCR_Selector selector;
    uint32_t boundCode;      // 255 = none
    uint32_t selectionMode;  // 0 not started, 1 waiting, 2 stepping
    uint32_t displayArgument;
    uint32_t value;          // the value the selector starts with
};

extern "C" {
// Start: binds the code, waits for the first confirmation (mode 1), keeps
// the weight; no moves yet.
void UISCR_SelectorStart(UISCR_MainRecord* record, uint32_t code, uint32_t weight, uint32_t value);
// A relative step (direction 1 back, 2 forward) of count entries.
void UISCR_SelectorStep(UISCR_MainRecord* record, uint32_t direction, uint32_t count);
// A move by a signed count with a weight.
void UISCR_SelectorMove(UISCR_MainRecord* record, int32_t count, uint32_t weight);
// A move to a selector id with its two bytes.
void UISCR_SelectorMoveTo(UISCR_MainRecord* record, uint8_t id, uint8_t a, uint8_t b);
// Past one confirmed move: 1 while moves remain to be confirmed, else 0.
int UISCR_SelectorAdvance(UISCR_MainRecord* record);
// Close and reset end the selection: no selector, no bound code, mode 0 (the
// display argument and the value stay); clear forgets the moves only.
void UISCR_SelectorClose(UISCR_MainRecord* record);
void UISCR_SelectorReset(UISCR_MainRecord* record);
void UISCR_SelectorClear(UISCR_MainRecord* record);

// The screen inactivity timer stops (GUI_StopScreenTimer).
void UISCR_StopScreenTimer(UISCR_MainRecord* record);
// A step input or a stored selection: the main display's lines are rebuilt
// with the record's display argument.
void UISCR_NotifyMainScreen(UISCR_MainRecord* record, uint32_t what);
}
