// Pop-ups: the radio's transient notices, questions and small dialogs. Any
// task asks for one with the request functions below; the request travels as
// message 0x8023 (116 bytes, big-endian image) to the "UIMMI_ENGINE task",
// where the screen with the focus turns it into a pop-up window (widget
// class 7): framed over the current screen, an icon, up to six wrapped rows,
// optional soft-key labels in the bottom bar and an optional display time.
// The request functions run in any task and only build and post the
// message; everything else runs in the "UIMMI_ENGINE task" (the timers'
// expiries only post events 0x8000 and 0x801E to it).
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"

struct Pw_Window;
struct Pw_GC;
struct Pw_Colour;
struct OS_Message;

// ---- message 0x8023
inline constexpr uint16_t GUI_POPUP_REQUEST_NUMBER = 0x8023;
inline constexpr uint16_t GUI_POPUP_REQUEST_BYTES = 116;
inline constexpr uint32_t GUI_POPUP_TEXT_BYTES = 26;  // each of the three texts, NUL included
inline constexpr uint32_t GUI_POPUP_ROW_BYTES = 36;
inline constexpr uint32_t GUI_POPUP_ROWS = 6;
inline constexpr uint32_t GUI_POPUP_FORMAT_BYTES = 151;
inline constexpr uint32_t GUI_POPUP_DEFAULT_MS = 2100;

// Message numbers the pop-up layer posts to or takes from task 9.
inline constexpr uint16_t GUI_POPUP_TIMEOUT_SIGNAL = 0x8000;
inline constexpr uint16_t GUI_POPUP_ANIMATION_SIGNAL = 0x801E;
inline constexpr uint16_t GUI_POPUP_CLOSE_SIGNAL = 0x8022;
inline constexpr uint16_t GUI_POPUP_REPAINT_SIGNAL = 0x8026;

// Nodes of the general notice and question, and the fall-back pop-up.
inline constexpr uint32_t GUI_POPUP_NOTICE = 149;
inline constexpr uint32_t GUI_POPUP_QUESTION = 150;
inline constexpr uint32_t GUI_POPUP_UNKNOWN = 127;

// Result callback: (pop-up window, event 0..13, in/out byte) -> result.
// Results: 1 accepted (indication 5), 2 refused (indication 6), 6 no answer,
// 7/8 (event 9 only) keep and restart the timer (7 also repaints), any other
// answered without indication. The byte written back: 0 keep open, 1..254
// close that many window levels, 255 return to the idle screen.
typedef uint32_t GUI_PopupCallback(Pw_Window* popup, uint32_t event, uint8_t* byte);
// Close hook: (pop-up window) -> the window to close instead, or null to keep
// the pop-up open.
typedef Pw_Window* GUI_PopupCloseHook(Pw_Window* popup);

// Callback events.
enum : uint32_t {
    GUI_POPUP_EV_KEY13 = 0,
    GUI_POPUP_EV_KEY14 = 1,
    GUI_POPUP_EV_KEY23 = 2,
    GUI_POPUP_EV_INACTIVITY = 3,
    GUI_POPUP_EV_KEY15 = 4,
    GUI_POPUP_EV_KEY16 = 5,
    GUI_POPUP_EV_REPEAT15 = 6,
    GUI_POPUP_EV_REPEAT16 = 7,
    GUI_POPUP_EV_DESTROYED = 8,
    GUI_POPUP_EV_TIMEOUT = 9,
    GUI_POPUP_EV_PAINT = 10,
    GUI_POPUP_EV_REQUEST = 11,
    GUI_POPUP_EV_FOCUS = 12,
    GUI_POPUP_EV_INIT = 13,
};

// The fields of a 0x8023 request (decoded form; the message is the
// big-endian image of GUI_EncodePopupRequest).
struct GUI_PopupRequestFields {
    uint32_t node;
    uint8_t text_from_id;
    uint8_t format;
    uint32_t text_id;
    char texts[3][GUI_POPUP_TEXT_BYTES];
    uint32_t time_ms;
    uint8_t keep;
    GUI_PopupCloseHook* close_hook;
    GUI_PopupCallback* callback;
};

// Widget record of a pop-up window (class 7).
struct GUI_PopupRecord {
    GUI_WidgetBase base;
    uint32_t time_mode;  // 0 untimed, 1 timed, 2/3 node dialogs, 4 timed like 1
    uint8_t input_locked;
    uint8_t node_state[11];
    uint32_t time_value;  // requested display time, 0 = default
    uint8_t keep;
    GUI_PopupCloseHook* close_hook;
    uint8_t close_pending;
    GUI_PopupCallback* callback;
    uint32_t kind;  // icon kind 0..17
    uint32_t text_id;
    char title[GUI_POPUP_TEXT_BYTES];
    char rows[GUI_POPUP_ROWS][GUI_POPUP_ROW_BYTES];
    Pw_Window* text_box;
    uint8_t more_above;
    uint8_t more_below;
    uint32_t text_style;
    uint8_t alt_text_box;
    uint8_t rows_preset;
    uint8_t table_skips[2];
    uint8_t list_position;
    const Pw_Colour* icon_colour;
    const GUI_PopupRequestFields* current_request;  // offered to the callback (event 11)
    // kept by the layer
    uintptr_t argument;        // creation argument (the request's flag bytes, or the node's)
    uint8_t key_character;     // last key character at creation
    uint8_t bottom_bar_used;   // the layout took the bottom bar
    uint8_t indication154;     // switch indication 154 off on destruction
};

// Record of the pop-up's text box (child window over the text area).
struct GUI_PopupTextBoxRecord {
    GUI_WidgetBase base;
    uint32_t kind;
    uint32_t text_style;
    const Pw_Colour* icon_colour;
    char title[GUI_POPUP_ROW_BYTES];
    uint32_t row_count;
    char rows[GUI_POPUP_ROWS][GUI_POPUP_ROW_BYTES];
    uint8_t progress_bar;
    uint8_t frame_flag;
    uint8_t frame_style;
    Pw_Window* owner;
};

// Node-specific behaviour of pop-ups, supplied by the pop-up node module.
// Every entry may be null; a null table (or entry) gives the generic
// behaviour.
struct GUI_PopupNodeHooks {
    // Set-up by node id after creation; 0 when the node has none (it then
    // becomes node 127 with text 209 and kind 5).
    int (*init)(Pw_Window* popup, GUI_PopupRecord* record);
    // Keys 13, 14, 23, 15, 16 of a pop-up without callback, before the
    // generic handling: non-zero when handled.
    int (*key)(Pw_Window* popup, GUI_PopupRecord* record, uint32_t key_code);
    // UI signals other than the generic ones (and before them): non-zero when
    // consumed.
    int (*signal)(Pw_Window* popup, GUI_PopupRecord* record, const OS_Message* message);
    // Destruction clean-up of a pop-up without callback.
    void (*destroyed)(Pw_Window* popup, GUI_PopupRecord* record);
    // After painting, without a callback (scroll marks, lists).
    void (*painted)(Pw_Window* popup, GUI_PopupRecord* record);
    // A text-box painter for the node, or null for the standard one.
    Pw_PaintFn* (*text_box_painter)(uint32_t node);
};

extern "C" {
// ---- request functions (any task)
void GUI_ShowPopupCore(uint32_t node, uint8_t text_from_id, uint8_t format, uint32_t text_id, const char* text1,
                       const char* text2, const char* text3, uint32_t time_ms, uint8_t keep,
                       GUI_PopupCloseHook* close_hook, GUI_PopupCallback* callback);
void GUI_ShowPopup(uint32_t node, uint8_t text_from_id, uint8_t format, uint32_t text_id, const char* text1,
                   const char* text2, const char* text3, uint32_t time_ms, uint8_t keep,
                   GUI_PopupCloseHook* close_hook);
void GUI_PopupText(uint32_t text_id);
void GUI_PopupTextBeep(uint32_t text_id);
void GUI_PopupTimed(uint32_t text_id, uint32_t time_ms);
void GUI_PopupTextWithHook(uint32_t text_id, GUI_PopupCloseHook* close_hook);
void GUI_ShowPopupWithData(uint32_t node, uint8_t text_from_id, uint32_t text_id, const char* text1,
                           const char* text2, const char* text3);
void GUI_PopupWithCallback(uint32_t text_id, GUI_PopupCallback* callback);
void GUI_PopupQuestionWithTexts(uint32_t text_id, const char* text1, const char* text2,
                                GUI_PopupCallback* callback);
// Request 0x1C49 to the "PERS task" (code 18 with the flag, else 14).
void GUI_RequestPers1C49(uint32_t flag);
// Posts the close request 0x8022 (node, flag byte) to the "UIMMI_ENGINE task".
void GUI_RequestPopupClose(uint32_t node, uint32_t flag);

// ---- the 0x8023 codec
void GUI_EncodePopupRequest(const GUI_PopupRequestFields* fields, uint8_t* out /* 116 bytes */);
// 0 when the message is not a whole 0x8023 request (fields zeroed).
int GUI_DecodePopupRequest(const OS_Message* message, GUI_PopupRequestFields* fields);

// ---- pop-up windows (task 9)
Pw_Window* GUI_CreatePopupWindow(Pw_Window* parent, uint32_t node, uintptr_t argument, uint32_t key_character);
// The screen-class constructor (class 7) and its mapped and focused form.
Pw_Window* GUI_CreatePopup(Pw_Window* parent, uint32_t node, uint32_t argument, uint32_t key_character);
Pw_Window* GUI_CreateAndShowPopup(Pw_Window* parent, uint32_t node, uint32_t argument, uint32_t key_character);
// A screen that receives signal 0x8023 hands it here; returns the new pop-up
// or null.
Pw_Window* GUI_HandlePopupRequest(const OS_Message* request, Pw_Window* current);
Pw_Window* GUI_OpenPopupFromRequest(const GUI_PopupRequestFields* request, Pw_Window* current, uint32_t replace);
void GUI_InitPopupFromRequest(Pw_Window* popup, const GUI_PopupRequestFields* request);
void GUI_SetPopupCallback(Pw_Window* popup, GUI_PopupCallback* callback);
void GUI_SetPopupKind(Pw_Window* popup, uint32_t kind);
void GUI_SetPopupKind12(Pw_Window* popup, uint32_t time_mode);
void GUI_SetPopupTimed(Pw_Window* popup, uint32_t kind, uint32_t time_ms);
void GUI_SetPopupDuration(Pw_Window* popup, uint32_t time_ms);
void GUI_StartPopupTimer(Pw_Window* popup);
void GUI_StartPopupTimerIfIdle(Pw_Window* popup);
void GUI_StopPopupTimer(void);
int GUI_IsPopupTimerRunning(void);
void GUI_PopupSetText(Pw_Window* popup, const char* text);
// The rows of text the pop-up's text area shows (1..GUI_POPUP_ROWS).
uint32_t GUI_PopupVisibleRows(Pw_Window* popup);
// `text` wrapped as GUI_PopupSetText wraps it, into at most `max_lines`
// lines of the caller; returns the lines written.
uint32_t GUI_PopupWrapLines(Pw_Window* popup, const char* text, char (*lines)[GUI_POPUP_ROW_BYTES],
                            uint32_t max_lines);
void GUI_PopupSetTextById(Pw_Window* popup, uint32_t text_id, uint32_t kind);
void GUI_PopupSetTextAppended(Pw_Window* popup, const char* text, const char* extra, uint32_t kind);
void GUI_PopupSetTextFormatted(Pw_Window* popup, uint32_t text_id, const char* text1, const char* text2,
                               const char* text3);
void GUI_PopupSetTextByIdAppended(Pw_Window* popup, uint32_t text_id, const char* text, const char* second,
                                  uint32_t kind);
void GUI_PopupClearRows(Pw_Window* popup);
// The pop-up record of a window (null, reported, for a window without one).
GUI_PopupRecord* GUI_GetWidgetRecord(Pw_Window* popup);
int GUI_IsNoticeAllowed(uint32_t text_id);
uint32_t GUI_PopupDisplayTime(const GUI_PopupRecord* record);
int GUI_PopupNotify(Pw_Window* popup, uint32_t event, uint32_t* out_result, uint8_t byte);
void GUI_DismissPopup(Pw_Window* popup);
int GUI_LayoutPopup(Pw_Window* popup);
uint32_t GUI_PopupKindForText(uint32_t text_id);
// Icon of a kind: the glyph (0 for none) and its style.
char GUI_PopupIconGlyph(uint32_t kind, uint32_t phase, uint32_t* style);
// The text box's icon: the kind's glyph in its style and the icon colour
// (else, and always on the monochrome panel, the GC's colour), at x 2 and
// vertically centred; returns the glyph
// (0 for a kind without one) and its style.
char GUI_DrawPopupIcon(Pw_GC* gc, const GUI_PopupTextBoxRecord* box_record, uint32_t* icon_style);
const Pw_Colour* GUI_PopupIconColour(uint32_t kind);
int16_t GUI_PopupTextWidth(const GUI_PopupRecord* record);
int16_t GUI_PopupIconColumn(uint32_t kind);
void GUI_PaintPopupTextBox(Pw_GC* gc);
// Draws a text box row that holds the character 0x12 split there: the first
// part at x, the rest right-aligned to the box (in style 1 when it begins
// with 0x13, else in the row style's pair). False, drawing nothing, for a
// row without 0x12. The row is changed in place.
bool GUI_DrawPopupSplitRow(Pw_GC* gc, Pw_Window* box, uint32_t style, int32_t x, int32_t baseline, char* row);
// Pop-up rows 0..2 (out of range: reported, row 0) and their size.
char* GUI_PopupRow(GUI_PopupRecord* record, uint32_t row);
uint32_t GUI_PopupRowSize(uint32_t row);

// ---- the pop-up layer's flags read by the suppression step
void GUI_SetNoticesEnabled(uint8_t on);
void GUI_SetNoticeOverride(uint8_t on);
void GUI_SetScreenQuiet(uint8_t on);

// 1 for a pop-up window or a pop-up's text box: their destruction frees
// their record and window, so the caller must not free them again.
int GUI_PopupWindowFreesItself(Pw_Window* window);

// Deletes the pop-up layer's timers and forgets a held notice (GUI shut-down).
void GUI_PopupShutdown(void);

// ---- node-specific behaviour
void GUI_SetPopupNodeHooks(const GUI_PopupNodeHooks* hooks);

void GUI_PopupResetForTest(void);
// Tests: the number of requests posted (those that passed the engine-state
// gate) and the fields of the last one.
uint32_t GUI_PopupRequestCountForTest(void);
void GUI_PopupRequestResetForTest(void);
const GUI_PopupRequestFields* GUI_LastPopupRequestForTest(void);
// Tests: the plain notices (GUI_PopupText) among them, and the last one's text.
uint32_t GUI_PopupTextCountForTest(void);
uint32_t GUI_LastPopupTextForTest(void);
}
