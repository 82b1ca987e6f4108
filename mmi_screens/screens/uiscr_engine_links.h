// What the screens keep for the MMI engine: the soft-key hold, the status-line
// values and the caller line that the dual view hands over, the screen that
// claimed the knobs with its knob input, and the knob functions' display
// actions.
// It also keeps the focus node and reopens a screen after a record switch,
// hands the call display step to the engine, keeps the one-byte setting of
// message 0x1CF6 and runs a deferred call after the current message.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

inline constexpr uint32_t UISCR_STATUS_LINE_VALUES = 8;
inline constexpr uint32_t UISCR_CALLER_TEXT_CHARS = 30;

struct UISCR_CallerLine {
    uint8_t valid;
    uint8_t tag;
    char text1[UISCR_CALLER_TEXT_CHARS + 1];
    char text2[UISCR_CALLER_TEXT_CHARS + 1];
};

extern "C" {
// ---- soft-key hold
void UISCR_SetSoftKeyHold(uint32_t word);
uint32_t UISCR_ClearSoftKeyHold(uint32_t value);  // -> value
uint8_t UISCR_IsSoftKeyHeld(void);
uint32_t UISCR_GetSoftKeyHoldWord(void);

// ---- status line and caller line
// Notice flags 1 and 4, the 0x1CD2 byte, entry flag A, talker kinds 1 and 2,
// call byte C, party byte B.
void UISCR_UpdateStatusLine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                            uint32_t h);
void UISCR_GetStatusLineValues(uint32_t out[UISCR_STATUS_LINE_VALUES]);
uint8_t UISCR_IsStatusLineDirty(void);
void UISCR_SetCallerLine(uint8_t valid, uint8_t tag, const char* text, const char* alt);
void UISCR_GetCallerLine(UISCR_CallerLine* out);

// ---- knobs
// A screen claims the knob turns (the engine's redirect flag follows) and
// releases them again; only the claiming window releases.
void UISCR_ClaimKnobs(Pw_Window* window);
void UISCR_ReleaseKnobs(Pw_Window* window);
void* UISCR_GetKnobScreen(void);
// Code 5 knob 0, code 6 knob 1: sent to the window as an event (code,
// position) after the screen inactivity timer was restarted.
void UISCR_KnobInput(void* screen, uint32_t code, uint32_t position);
// The display action of knob function class 2 or 3 with the priority value
// (4 or 2): kept for the status row, which is asked to redraw.
void UISCR_KnobDisplayAction(uint32_t function_class, uint32_t value);
uint32_t UISCR_GetKnobDisplayValue(uint32_t function_class);

// ---- Bluetooth pairing: the fifteen-digit entry (node 316) for the local
// node.
void UISCR_OpenBtScreen316(void);

// ---- the screens' refresh after a radio-record change: the main display's
// lines are rebuilt when it is the top screen.
void UISCR_RefreshAfterRecordChange(void);
// The node id of the widget that has the focus (0 when none is up).
uint32_t UISCR_GetFocusNode(void);
// When the node is open as one of the screens' own screens (a menu, list or
// entry screen; not a data-driven menu) that is not the idle screen, it is
// closed and opened again under the same parent, so it shows the record now
// on display; otherwise nothing.
void UISCR_ReopenScreen(uint32_t node);

// ---- call display step: value 1 or 2 goes to the engine's call-screen step,
// which acts only while the current record's call display is up (activity
// state 1); returns the value.
uint32_t UISCR_CallDisplayStep(uint32_t value);

// ---- the one-byte setting of message 0x1CF6 (byte 13)
void UISCR_SetOneByteSetting(uint8_t value);
uint8_t UISCR_GetOneByteSetting(void);

// ---- deferred call: the function runs in the "UIMMI_ENGINE task" after the
// message being handled now (a call-message to the task).
void UISCR_DeferCall(void (*fn)(void));

void UISCR_EngineLinksResetForTest(void);
}
