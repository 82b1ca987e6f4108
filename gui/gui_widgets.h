// Widget records and the small operations of the widget layer: record access,
// lookups along the active window chain, row layout, the group-0x1C requests
// that screens send to the "PERS task", the radio choice table and keypad
// sequences.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "PicoWindows-1.3/src/pw_window.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"

struct Pw_Colour;

// One soft-key label: its colour and up to 8 characters (NUL-terminated).
struct GUI_WidgetLabel {
    const Pw_Colour* colour;
    char text[12];
};

// The head of every widget record (the user data of a widget window);
// class-specific data follow it.
struct GUI_WidgetBase {
    uint32_t node_id;       // menu node (25-bit field)
    uint32_t widget_class;  // 5 text entry, 7 pop-up, 10 soft-key bar, ...
    uint32_t variant;
    Pw_EventFn* handler;  // event -> non-zero when consumed
    Pw_PaintFn* paint;    // the widget's own drawing
    const Pw_Colour* background;
    const Pw_Colour* text_colour;
    uint8_t status_line_flag;
    uint8_t status_bar_flag;
    uint8_t bottom_bar_flag;
    uint8_t needs_redraw;
    char title[22];  // up to 21 characters
    GUI_WidgetLabel label1;
    GUI_WidgetLabel label2;
    uint32_t value;
    void* attachment;  // heap block owned by the record
    uint32_t number;
    uint8_t margin;
    uint32_t alignment;  // 0 = default, read as 1
    uint8_t mode_result[2];
    uint8_t trunked;
    uint8_t key23_as_key14;
    uint8_t capture_on;
    uint8_t capture_selected;
    uint8_t capture_ended;
    uint16_t captured_value;
    int16_t key_value;  // -1 after the template
    uint16_t menu_row;  // menu-database row
    uint16_t right_softkey_node;
    uint8_t arrow_flag;       // from the node; set while a soft-key arrow shows
    uint32_t digit_node;      // node a keypad digit opens after the screen closes
    UIMMI_NodeBody node_entry;  // copy of the node's body
};

// Called for each window of the active chain; non-zero stops the walk.
typedef int GUI_ChainFn(void* data, Pw_Window* window, int is_active);

extern "C" {
// ---- record access (the setters marked "fatal" stop the system for a
// window without widget record)
GUI_WidgetBase* GUI_GetWindowRecord(Pw_Window* window);
void GUI_SetWidgetHandler(Pw_Window* window, Pw_EventFn* handler);  // fatal
// Ids 1..411; 0 reported (487), above 411 reported (488), both stored;
// null window (489) or no record (490): reported, nothing stored.
void GUI_SetWidgetNodeId(Pw_Window* window, uint32_t node_id);
void GUI_SetWidgetTitleFromId(Pw_Window* window, uint32_t label_id);     // fatal
void GUI_SetWidgetSubtitleFromId(Pw_Window* window, uint32_t label_id);  // fatal
int GUI_WidgetHasTitle(Pw_Window* window);                               // fatal
int GUI_WidgetHasSubtitle(Pw_Window* window);                            // fatal
void GUI_SetWidgetTextFromText(Pw_Window* window, uint32_t text_id);         // fatal
void GUI_SetWidgetTextFromShortLabel(Pw_Window* window, uint32_t label_id);  // fatal
void GUI_SetWidgetTextFromNodeTitle(Pw_Window* window, uint32_t node_id);
void GUI_SetWidgetNumber(Pw_Window* window, uint32_t value);  // fatal
void GUI_SetWidgetTrunkedFlag(Pw_Window* window);             // fatal
void* GUI_GetWidgetAttachment(Pw_Window* window);
void GUI_SetWidgetAttachment(Pw_Window* window, void* pointer);  // fatal

// ---- the active chain (active widget up through its parents)
uint32_t GUI_GetActiveWidgetId(void);
Pw_Window* GUI_FindWidgetById(uint32_t node_id);
void GUI_ForEachOnActiveChain(void* data, GUI_ChainFn* function);
int GUI_IsNodeOnActiveChain(uint32_t node_id1, uint32_t node_id2);
Pw_Window* GUI_FindBelowAncestorWithId(Pw_Window* window, uint32_t node_id1, uint32_t node_id2);
int GUI_IsClass4FocusIdle(void);
void GUI_CloseTopScreenChildren(uint32_t argument);
void GUI_ReopenStatusBar(void);
void GUI_GetScreenArea(int16_t* x, int16_t* y, int16_t* width, int16_t* height);
int GUI_AlwaysTrue(void);
typedef int GUI_KeypadFn(void* data, uint32_t key);
GUI_KeypadFn* GUI_GetKeypadHandler(void);

// ---- layout
uint32_t GUI_CountFittingRows(Pw_Window* window, uint32_t style, uint16_t top, uint16_t row_height);
int GUI_LayoutRowPositions(Pw_GC* gc, uint32_t count, uint32_t with_descent, int16_t start,
                           int16_t item_height, int16_t* positions);

// ---- requests to the "PERS task"
void GUI_PostDialRequest(uint16_t handle, uint8_t b, const char* text, uint8_t text_length, uint8_t d,
                         uint16_t e, uint16_t f, uint16_t g, uint8_t h, uint32_t kind);
void GUI_PostDialRequestShort(uint16_t handle, uint8_t b, const char* text, uint8_t text_length, uint8_t d,
                              uint8_t h, uint32_t kind);
void GUI_PostDialString(uint16_t handle, const char* text, uint8_t d, uint16_t e, uint16_t f, uint16_t g);
// A call with the dial text: call kind 11 at byte 16, replaced by the
// current dial kind (UIMMI_OvrGetC3FByte13) as GUI_PostDialString does; argument a
// at byte 20, the text's length at 21, b, c, d at 24, 26, 28.
void GUI_RequestDialCall(uint16_t id, const char* text, uint8_t a, uint16_t b, uint16_t c, uint16_t d);
void GUI_PostRequest1C49(uint16_t at28, const char* text, uint32_t at24, uint32_t at16, uint32_t at12,
                         uint32_t at20, uint16_t at30);
void GUI_PostRequest1C49Short(uint16_t at28, uint32_t at24, uint32_t at16, uint32_t at12);
void GUI_PostRequest1C49NoText(uint16_t at28, uint32_t at24, uint32_t at16, uint32_t at12, uint32_t at20,
                               uint16_t at30);
void GUI_PostRequest1C3E(uint16_t at12, uint32_t at16, uint8_t at20);
// The entry screens' names of the requests above: 0x1C3C with an entry's
// text (e goes to byte 22, value to byte 30), 0x1C49 with an entry action,
// 0x1C3E asking for an entry mode (view value, class, 0).
void GUI_SendEntryText(uint16_t record_value, uint8_t b, const char* text, uint8_t length, uint8_t e, uint8_t value,
                       uint32_t type);
void GUI_PostEntryAction(uint16_t record_value, const char* text, uint32_t b, uint32_t type, uint32_t d, uint32_t e,
                         uint16_t f);
void GUI_RequestEntryMode(uint16_t view_value, uint32_t entry_class, uint32_t zero);
void GUI_PostRequest1C4D(uint16_t at12, uint32_t at20, uint32_t at16);

// ---- radio choice table
int GUI_LoadRadioChoiceTable(const uint8_t* message);
void GUI_SelectRadioChoice(uint32_t argument, uint32_t index, const uint8_t* block);

// ---- keypad sequences
int GUI_DetectStarHash(uint32_t* out_code, char character, uint32_t flag);
int GUI_IsHashKeyCode(uint32_t code, uint32_t ignored, uint32_t flag);
int GUI_ApplyChoice1C15(uint32_t type, uint32_t choice);

void GUI_WidgetsResetForTest(void);
// The record's margin and alignment fields (0 without a record), read by the
// theme's row layout.
uint8_t GUI_WidgetMarginField(Pw_Window* window);
uint32_t GUI_WidgetAlignmentField(Pw_Window* window);
}

// Class-specific parts the widget layer reads (they follow the head).
// A screen that keeps one child of its own (the top screen's kept window).
struct GUI_ScreenRecord {
    GUI_WidgetBase base;
    Pw_Window* own_window;
};
// Class 4: the busy word, and the flag that makes key 13 a timed key.
struct GUI_Class4Record {
    GUI_WidgetBase base;
    uint32_t busy;
    uint8_t timed_key13;
};
// Class 6: 1 when the screen takes its keys as timed actions.
struct GUI_Class6Record {
    GUI_WidgetBase base;
    uint32_t timed_keys;
};

// Request sizes.
inline constexpr uint16_t GUI_DIAL_REQUEST_BYTES = 172;
inline constexpr uint16_t GUI_REQUEST_1C49_BYTES = 44;
inline constexpr uint16_t GUI_REQUEST_1C3E_BYTES = 24;
inline constexpr uint16_t GUI_REQUEST_1C4D_BYTES = 24;
inline constexpr uint32_t GUI_DIAL_TEXT_MAX = 137;
inline constexpr uint32_t GUI_1C49_TEXT_MAX = 8;
