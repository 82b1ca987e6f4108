// Entry screen widget (class 6): the full screen on which the user keys
// digits or characters (dial strings, numbers, codes, masked numbers). It
// holds the text buffer and its display copy, the keypad characters and the
// generic key rules; what a key does on a particular screen is decided by the
// screen's entry callback or, for the built-in screens 211, 213 and 105, by
// fixed rules. Live digits leave as request 0x1C43, whole texts as 0x1C3C.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"

struct Pw_Event;
struct Pw_GC;
struct Pw_Window;

inline constexpr uint32_t UISCR_ENTRY_CLASS = 6;
inline constexpr uint32_t UISCR_ENTRY_TEXT_CHARS = 138;
inline constexpr uint32_t UISCR_ENTRY_TEMPLATE_CHARS = 63;
// Longest text a submit sends.
inline constexpr uint32_t UISCR_ENTRY_SUBMIT_CHARS = 34;
// Built-in screen ids.
inline constexpr uint32_t UISCR_ENTRY_SCREEN_DIGITS = 211;
inline constexpr uint32_t UISCR_ENTRY_SCREEN_SINGLE = 213;
inline constexpr uint32_t UISCR_ENTRY_SCREEN_LIVE = 105;

// Entry callback reasons.
enum UISCR_EntryReason : uint32_t {
    UISCR_ENTRY_SOFT1 = 0,
    UISCR_ENTRY_SOFT2 = 1,
    UISCR_ENTRY_SEND = 2,
    UISCR_ENTRY_SEND_RELEASED = 3,
    UISCR_ENTRY_KEY = 4,
    UISCR_ENTRY_KEY_RELEASED = 5,
    UISCR_ENTRY_UP = 6,
    UISCR_ENTRY_DOWN = 7,
    UISCR_ENTRY_DESTROYED = 8,
    UISCR_ENTRY_PAINT = 9,
    UISCR_ENTRY_GRANTED = 10,
};

// (window, reason, result byte) -> 0 not taken, 1 taken (indication 5),
// 2 refused (indication 6), other values taken without feedback. The result
// byte: 0 nothing, 255 schedule a redraw, else close that many menu levels.
typedef uint32_t UISCR_EntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);

// Record of the child window that draws the display text.
struct UISCR_EntryTextWindow {
    GUI_WidgetBase head;
    uint32_t font_normal;
    uint32_t font_highlight;
    char text[UISCR_ENTRY_TEXT_CHARS + 1];
};

// The entry screen's widget record (window user data).
struct UISCR_EntryScreen {
    GUI_WidgetBase head;
    uint32_t font_normal;     // style 19
    uint32_t font_highlight;  // style 20
    // The head's capture fields are the mode-grant flags (capture_on:
    // waiting for a mode grant, capture_selected: grant seen) and its
    // captured value the 16-bit record value.
    uint32_t entry_mode;  // 0 plain, 1 collect then send, 2 send each digit at once
    uint32_t send_mode;
    uint8_t digit_sent;
    uint8_t template_value;
    uint8_t masked;
    char templ[UISCR_ENTRY_TEMPLATE_CHARS + 1];
    uint8_t template_option;
    uint8_t markers[2];
    uint8_t auto_send;
    uint8_t display_key;  // opened from the main display by a keypad key
    uint8_t max_length;
    uint8_t min_length;
    uint8_t length;
    uint8_t prefix_length;
    char text[UISCR_ENTRY_TEXT_CHARS + 1];
    char display[UISCR_ENTRY_TEXT_CHARS + 1];
    uint8_t softkey_state[2];
    uint32_t pending_key;
    uint8_t keep_one;
    uint8_t tall_header;
    UISCR_EntryCallback* callback;
    Pw_Window* text_window;
};

extern "C" {
// ---- construction
Pw_Window* UISCR_CreateEntryWidget(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
void UISCR_StartEntryWidget(Pw_Window* window, UISCR_EntryCallback* callback);
void UISCR_LayoutEntryScreen(Pw_Window* window);
// The record of an entry screen window (none for other windows).
UISCR_EntryScreen* UISCR_GetEntryRecord(Pw_Window* window);

// ---- text and keys
uint8_t UISCR_RequestEntryModeChange(Pw_Window* window, UISCR_EntryScreen* record, uint32_t mode, uint32_t beep);
uint32_t UISCR_EntryAddChar(UISCR_EntryScreen* record, char c);
uint32_t UISCR_EntryDeleteLast(Pw_Window* window, uint32_t label_id);
void UISCR_EntrySetConfirmLabel(UISCR_EntryScreen* record, uint32_t label_id);
char UISCR_KeypadChar(uint32_t key_code);
char UISCR_EntryKeyChar(uint32_t key_word, uint32_t press_type, uint32_t entry_mode);
uint32_t UISCR_EntryAppendLive(UISCR_EntryScreen* record, uint32_t key_code);
void UISCR_EntrySendDigit(UISCR_EntryScreen* record, char c);
void UISCR_EntryEndDigits(Pw_Window* window, uint32_t force);
uint32_t UISCR_EntrySubmit(UISCR_EntryScreen* record);
uint32_t UISCR_CallEntryCallback(Pw_Window* window, uint32_t reason, uint32_t* out);
// Screen classes compared with the radio view's entry mode: 1 for 92, 105,
// 131..135, 182; 2 for 97, 136, 213; 3 for 211; 0 otherwise.
uint32_t UISCR_EntryClassOf(uint32_t node);

// ---- event handling and paint
int UISCR_EntryHandleEvent(Pw_Event* event);
void UISCR_PaintEntryScreen(Pw_GC* gc);

// ---- module state
void UISCR_SetCurrentEntryScreen(Pw_Window* window);
Pw_Window* UISCR_GetCurrentEntryScreen(void);
void UISCR_SetDigitReleased(uint8_t on);
uint8_t UISCR_GetDigitReleased(void);
void UISCR_SetEntryAux(uint32_t value);
uint32_t UISCR_GetEntryAux(void);

// ---- built-in screens 211, 213, 105 (the menu tree's entry-screen class)
Pw_Window* UISCR_CreateEntryScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
// Keypad rule of screens 211 and 213 -> 1 when the character was stored.
uint32_t UISCR_EntryAddKey(Pw_Window* window, uint32_t key_code);

// Module state back to its start (tests).
void UISCR_EntryResetForTest(void);
}
