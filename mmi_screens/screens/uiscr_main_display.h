// The main display: the screen under all menus and lists (menu nodes 1 and
// 271), its record, constructor and paint, the info area child window, the
// soft-key arrows and the start-up nodes 75 and 377. On a conventional radio
// its handler hands every event to the conventional idle screen.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_selector.h"

struct Pw_Window;
struct Pw_GC;
struct Pw_Event;
struct UISCR_MainRecord;
struct UISCR_TextAreaPicture;

inline constexpr uint32_t UISCR_MAIN_WAITING_MODE = 271;
inline constexpr uint32_t UISCR_INFO_LINE_CHARS = 36;

// The info area's record (a child widget of the main display).
struct UISCR_InfoArea {
    GUI_WidgetBase base;
    uint8_t large_text;
    uint8_t arrow;
    uint8_t line_count;  // 1 or 2
    uint8_t third_marker;
    uint32_t font_style;
    char lines[2][UISCR_INFO_LINE_CHARS + 1];
    uint8_t attributes[2][4];
    char third[38];
    uint8_t gauge;  // a vertical level gauge at the right edge
};

// The level bar's record (a child widget): its value text, value and
// limits, the UI texts of its left and right labels, a further value and
// the mode (1 a bar filled to the value, 2 a bar with a 10 % marker).
struct UISCR_LevelBar {
    GUI_WidgetBase base;
    char text[21];
    int32_t value;
    int32_t low;
    int32_t high;
    uint16_t left_text;
    uint16_t right_text;
    uint32_t extra;
    uint32_t mode;
};

// The main display's record: the widget head, then its own fields. The
// display modes and the idle screen's operations address the screen by its
// main record (the idle selection's fields).
struct UISCR_MainDisplay {
    GUI_WidgetBase base;
    // The one child the screen keeps as its own when the screen manager
    // closes the top screen's other children (GUI_ScreenRecord's window).
    Pw_Window* info_area;
    UISCR_MainRecord main;
    uint32_t mode_id;  // 271 = the waiting picture
    uint32_t font_styles[2];
    uint8_t left_arrow;
    uint8_t right_arrow;
    uint8_t any_arrow;  // the OR of the two
    int16_t status_line_height;
    int16_t bar_height;
    uint8_t alternate;  // the alternate-key byte the display modes set

    // The nodes the keys open live in the screen's copy of the idle node's
    // body, where the menu tree's fill, the idle menu entry and the idle
    // soft key store them: word 0 the right soft key's node (key 14), word 1
    // the left soft key's (key 13), word 2 the step keys' node and word 3 the
    // keypad's dial node; word 4, the trunked idle style, is the step keys'
    // scroll code.
    uint32_t& right_node() { return base.node_entry.words[0]; }
    uint32_t& left_node() { return base.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD]; }
    uint32_t& scroll_node() { return base.node_entry.words[UIMMI_IDLE_STEP_NODE_WORD]; }
    uint32_t& dial_node() { return base.node_entry.words[UIMMI_IDLE_DIGIT_NODE_WORD]; }
    uint32_t& scroll_code() { return base.node_entry.words[UIMMI_IDLE_TRUNKED_STYLE_WORD]; }
};
static_assert(offsetof(UISCR_MainDisplay, info_area) == offsetof(GUI_ScreenRecord, own_window),
              "the kept child sits where the screen manager looks for it");

extern "C" {
// Screen constructor of kind 1 (parent, node, value, kind) -> window.
Pw_Window* UISCR_CreateMainDisplay(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t kind);
void UISCR_PaintMainDisplay(Pw_GC* gc);
// The handler: on a conventional radio every event goes to the
// conventional idle screen; otherwise the trunked main display's keys,
// focus, command, destroy and UI signals.
int UISCR_MainDisplayHandleEvent(Pw_Event* event);
// Level bar child (parent, x, y, width, height, out) -> window, and its
// contents; a value outside low..high is reported (180) when painted.
Pw_Window* UISCR_CreateLevelBar(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                Pw_Window** out);
void UISCR_SetLevelBar(Pw_Window* bar, const char* text, int32_t value, int32_t low, int32_t high,
                       uint16_t left_text, uint16_t right_text, uint32_t extra, uint32_t mode);
void UISCR_PaintLevelBar(Pw_GC* gc);
// The info area's vertical gauge (when its gauge flag is set) filled by the
// engine's level in per mille; the flag is set with UISCR_SetInfoGauge.
void UISCR_PaintInfoGauge(Pw_GC* gc, Pw_Window* area, int16_t top);
void UISCR_SetInfoGauge(Pw_Window* area, uint32_t on);
// The waiting picture: mode id 271, the waiting text (UI text 674 with
// with_text, else empty) centred in the info area, the header windows
// hidden.
void UISCR_SetMainDisplayWaiting(Pw_Window* window, uint32_t with_text);
void UISCR_PaintMainDisplayWaiting(Pw_GC* gc);
const char* UISCR_GetMainDisplayWaitingText(void);
// The trunked main display's keys: the left soft key (by its node, else by
// the layout code), the keypad keys (the dial node) and the step keys 15
// and 16 (the alert queue, else the scroll code).
void UISCR_MainDisplaySoftKey(Pw_Window* window);
void UISCR_MainDisplayDigitKey(Pw_Window* window, uint32_t key_word);
void UISCR_MainDisplayScrollKey(UISCR_MainRecord* screen, Pw_Window* window, int32_t step, uint32_t key);
// The horizontal gauge of a pop-up (the 0x1C5F level in per mille), and
// its older name.
void UISCR_PaintPopupGauge(Pw_GC* gc, int32_t width, int32_t height, int32_t top);
void UISCR_DrawProgressBar(Pw_GC* gc, int32_t width, int32_t height, int32_t top);
// The current radio record's activity state is in 1..3 / outside it.
uint8_t UISCR_IsCallRecordBusy(void);
uint8_t UISCR_IsCallRecordIdle(void);

// ---- the trunked main display's texts
// Display variant 0, 1 or 2 (2: the idle text area reports its second
// layout; 1 is set by the lines' variant step).
uint32_t UISCR_GetMainDisplayVariant(void);
void UISCR_SetMainDisplayVariant(uint32_t variant);
void UISCR_UpdateMainDisplayVariant(void);
// Call-party title (UI text id, 0 = none), lines A (0) and B (1), party text.
void UISCR_SetCallPartyTitle(uint32_t text_id);
uint32_t UISCR_GetCallPartyTitle(void);
const char* UISCR_GetCallPartyLine(uint32_t line);
const char* UISCR_GetCallPartyText(void);
// The party line from the current call record (line A and the party text;
// line B empty): the second party block's texts with bit 5 of the call flag
// word, else the first block's, else UI text 137. The incoming call's party
// does the same under title 210.
void UISCR_ShowCallRecordParty(void);
void UISCR_ShowIncomingParty(void);
// Status text: copied with the size capped at 44 (43 characters); a null
// buffer is reported (3602).
const char* UISCR_GetTrunkedStatusText(void);
void UISCR_CopyStatusText(char* buffer, uint32_t size);
uint8_t UISCR_HasStatusText(void);
uint8_t UISCR_IsSecondPartyShown(void);
uint8_t UISCR_IsPriorityTitleSet(void);
// 1 for the main display and its info area: their destroy events free
// their records and windows.
int UISCR_MainDisplayFreesItself(Pw_Window* window);
// The main display's record (null for another window).
UISCR_MainDisplay* UISCR_GetMainDisplay(Pw_Window* window);
// The main display window and its main record (null before it is created).
Pw_Window* UISCR_GetMainDisplayWindow(void);
UISCR_MainRecord* UISCR_GetMainRecord(void);
void UISCR_SetSoftKeyArrows(UISCR_MainRecord* screen, uint32_t left, uint32_t right);
// Info area child (parent, x, y, width, height, out) -> window.
Pw_Window* UISCR_CreateInfoArea(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                Pw_Window** out);
// Lines (second may be null: one line), their attributes (may be null) and
// the large-text flag.
void UISCR_SetInfoArea(Pw_Window* area, const char* line1, const char* line2, const uint8_t* attributes1,
                       const uint8_t* attributes2, uint32_t large_text);
const UISCR_InfoArea* UISCR_GetInfoArea(Pw_Window* area);
// The info area's line as last painted (row 0 or 1; empty without one).
const char* UISCR_MainDisplayLine(uint32_t row);
// The text-area picture the idle screen's operation 3 built; the paint
// draws it (null before the first).
void UISCR_MainDisplaySetPicture(const UISCR_TextAreaPicture* picture);
const UISCR_TextAreaPicture* UISCR_MainDisplayPicture(void);
// Repaints the screen and its info area.
void UISCR_RepaintMainDisplay(void);
void UISCR_ReloadMainDisplayFonts(Pw_Window* window);
void UISCR_ClearAlternateByte(void);
// Nodes 75 and 377 opened with value 0.
void UISCR_OpenNode75(void);
void UISCR_OpenNode377(void);
// UI database options 0x25301 and 0x25308 (fatal stop without database 2).
bool UISCR_IsDbFlag25301(void);
bool UISCR_IsDbFlag25308(void);

// What the status bar asks of the main display: the status-bar test value
// (0 in normal operation; 2 shows every icon's variant) and whether the "n"
// mark of status slot 7 applies (not until the main display sets it).
uint32_t UISCR_GetStatusBarTestValue(void);
void UISCR_SetStatusBarTestValue(uint32_t value);
uint8_t UISCR_IsSlot7MarkShown(void);
void UISCR_SetSlot7Mark(uint8_t shown);

// Tests: the module's state back to the start.
void UISCR_MainDisplayResetForTest(void);
}
