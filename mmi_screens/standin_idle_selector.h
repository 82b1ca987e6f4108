// Stand-in until the main screen's selector object, its display lines and
// the selection-screen lists exist: the main screen's
// record as the idle selection reads it, and the screen calls the idle
// selection makes (recorded; the selector's start,
// close and reset keep the record's fields as the real selector would).
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

inline constexpr uint8_t UISCR_SELECTOR_NONE = 255;
inline constexpr uint32_t UISCR_CODE_NONE = 255;

// The main screen's selector object and the fields of its record the idle
// selection uses.
struct UISCR_Selector {
    uint8_t id;  // 255 = none
};
struct UISCR_MainRecord {
    UISCR_Selector selector;
    uint32_t boundCode;      // 255 = none
    uint32_t selectionMode;  // 0 not started, 1 waiting, 2 stepping
    uint32_t displayArgument;
    uint32_t value;          // the value the selector starts with
};

// The list callback of a selection screen: row index, row flags, text to append to.
typedef void UISCR_ListRowFn(uint32_t row, uint32_t flags, char* text, uint32_t size);

extern "C" {
// ---- the selector (records each call by name, values: the first two arguments)
void UISCR_SelectorStart(UISCR_MainRecord* record, uint32_t code, uint32_t weight, uint32_t value);
void UISCR_SelectorStep(UISCR_MainRecord* record, uint32_t direction, uint32_t count);
void UISCR_SelectorMove(UISCR_MainRecord* record, int32_t count, uint32_t weight);
void UISCR_SelectorMoveTo(UISCR_MainRecord* record, uint8_t id, uint8_t a, uint8_t b);
// 1 while the selector has more to apply (the stand-in: never).
int UISCR_SelectorAdvance(UISCR_MainRecord* record);
void UISCR_SelectorClose(UISCR_MainRecord* record);
void UISCR_SelectorReset(UISCR_MainRecord* record);
void UISCR_SelectorClear(UISCR_MainRecord* record);

// ---- the main screen
void UISCR_StopScreenTimer(UISCR_MainRecord* record);
// Tells the main screen of a step input or a stored selection.
void UISCR_NotifyMainScreen(UISCR_MainRecord* record, uint32_t what);

// ---- selection screens
void UISCR_AttachList(Pw_Window* screen, uint32_t kind, uint32_t list_kind, uint32_t label, UISCR_ListRowFn* fn);
}
