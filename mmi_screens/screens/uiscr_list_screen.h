// List-selection screens (widget kind 4): a screen that shows one page of a
// list served by the list navigation of the "PERS task", pages through it
// with requests 0x1C50..0x1C57, types ahead to search and selects entries;
// its event handler with the item-callback protocol through which each
// concrete screen customises it, the entry check that screens run before
// they ask for their list, the screen's own list timer, and the screens of
// nodes 164..181 and 360 that open a list of kind 31.
// Runs in the "UIMMI_ENGINE task"; timer expiries only post to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/gui_widgets.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/uitext_lookup.h"

struct OS_Message;
struct OS_Timer;
struct Pw_Event;
struct Pw_GC;
struct Pw_Window;

inline constexpr uint32_t UISCR_LIST_ROWS = 6;
inline constexpr uint32_t UISCR_LIST_PAGE_MAX = 5;        // items a page request asks for
// Requests that lay the rows of a wrapping list out again (window_step).
inline constexpr uint8_t UISCR_WINDOW_NONE = 0;
inline constexpr uint8_t UISCR_WINDOW_UP_TO_CURRENT = 1;  // the page that ends at the current item
inline constexpr uint8_t UISCR_WINDOW_AFTER_CURRENT = 2;  // the page from the current item on
inline constexpr uint32_t UISCR_TYPEAHEAD_MAX = 15;       // characters typed ahead
inline constexpr uint8_t UISCR_LIST_NO_TAG = 255;
inline constexpr uint32_t UISCR_LIST_NO_KIND = 255;
inline constexpr uint32_t UISCR_LIST_SCREEN_KIND = 4;

// States of a list request block.
inline constexpr uint32_t UISCR_LIST_IDLE = 0;
inline constexpr uint32_t UISCR_LIST_OPEN_REQUESTED = 1;
inline constexpr uint32_t UISCR_LIST_OPEN = 2;
inline constexpr uint32_t UISCR_LIST_PAGE_REQUESTED = 3;

// Reasons handed to a screen's item callback.
inline constexpr uint32_t UISCR_REASON_KEY13 = 0;
inline constexpr uint32_t UISCR_REASON_KEY14 = 1;
inline constexpr uint32_t UISCR_REASON_KEY23 = 2;
inline constexpr uint32_t UISCR_REASON_INACTIVITY = 3;
inline constexpr uint32_t UISCR_REASON_TIMER = 4;
inline constexpr uint32_t UISCR_REASON_UP = 5;
inline constexpr uint32_t UISCR_REASON_DOWN = 6;
inline constexpr uint32_t UISCR_REASON_MODE_GRANTED = 7;
inline constexpr uint32_t UISCR_REASON_ROWS_STORED = 8;
inline constexpr uint32_t UISCR_REASON_FORMAT_ROW = 9;
inline constexpr uint32_t UISCR_REASON_DESTROYED = 10;
inline constexpr uint32_t UISCR_REASON_BEFORE_NEXT = 11;
inline constexpr uint32_t UISCR_REASON_LIST_OPENED = 12;
inline constexpr uint32_t UISCR_REASON_FOCUS_IN = 13;
inline constexpr uint32_t UISCR_REASON_PAINT = 14;

// Item-callback results: 0 not handled, 1 handled (indication 5), 2 handled
// (indication 6), 3 handled silently, 4 refused. *out is the number of menu
// levels to close (255: back to the main display).
typedef uint32_t UISCR_ListItemCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
// A pre-handler hook: sees every event first; non-zero consumes it.
typedef int UISCR_ListPreHandler(Pw_Event* event);  // installed with GUI_SetWidgetHandler
// The row function of the older selection-screen form (UISCR_AttachList):
// row index, row flags, text to extend.
typedef void UISCR_ListRowFn(uint32_t row, uint32_t flags, char* text, uint32_t size);

// The screen's link to its list context in the "PERS task".
struct UISCR_ListRequestBlock {
    uint8_t tag;            // list context; 255 = none
    uint8_t provider_node;  // source of the open answer
    uint8_t provider_sub;
    uint32_t kind;   // 0..57; 255 = none
    uint32_t state;  // UISCR_LIST_*
    uint32_t value;  // the node's list value, sent with the open request
    uint8_t wrap;    // the list wraps around (parameter 0x22600)
    uint8_t typeahead;         // type-ahead search allowed
    uint8_t typeahead_length;  // 0..15
    char typeahead_text[UISCR_TYPEAHEAD_MAX + 1];
    uint8_t prefix_mode;     // 0 key digits, else letters
    uint8_t refresh_needed;  // a refresh waits for the outstanding page
    // The rows of a wrapping list are being laid out again in the list's
    // order (UISCR_WINDOW_*): the page request outstanding for them.
    uint8_t window_step;
};

// The record of a list-selection screen (the screen window's user data).
struct UISCR_ListScreen {
    GUI_WidgetBase head;
    // The class-4 part the widget layer reads (GUI_Class4Record).
    uint32_t busy;
    uint8_t timed_key13;
    uint16_t record_value;  // 16-bit value handed to list requests
    uint32_t next_node;     // node opened by a keypad key (0 = none)
    uint8_t first_row;
    uint8_t last_row;
    uint8_t highlighted;
    int16_t position;      // sum of the moves of all page answers
    uint8_t has_items;
    uint8_t several_items;
    uint8_t first_page;
    uint8_t dial_started;  // node 94 began a dial entry
    uint8_t open_pending;
    uint32_t pending_key;
    uint8_t release_before_next;
    uint8_t timer_flags[2];
    uint8_t select_pending;  // signal 0x1C14 confirms the current row
    uint32_t open_info[2];   // count and ordinal of the open answer
    uint32_t empty_text;     // notice of an empty list (180)
    uint8_t empty_beep;
    uint8_t status_value;
    UIMMI_Label typeahead_label;
    UISCR_ListItemCallback* callback;
    UISCR_ListRowFn* row_fn;
    uint32_t timer_period;  // ms, 0 = none
    OS_Timer* timer;
    UISCR_ListRequestBlock list;
    UILIST_PageItem rows[UISCR_LIST_ROWS];
    uint8_t formatting_row;
    Pw_Window* list_window;
};
static_assert(offsetof(UISCR_ListScreen, busy) == offsetof(GUI_Class4Record, busy));
static_assert(offsetof(UISCR_ListScreen, timed_key13) == offsetof(GUI_Class4Record, timed_key13));

extern "C" {
// ---- creation and start
// (parent or none, node id, value, b) -> the screen window; none = error 158
// and the screen is created without a parent.
Pw_Window* UISCR_CreateListScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t b);
// title mode 1 the node's title, 2 short label title_arg, 0 unchanged; unless
// list_kind is 255 the list is asked for; maps the screen and focuses it.
void UISCR_StartListScreen(Pw_Window* window, uint32_t title_mode, uint32_t title_arg, uint32_t list_kind,
                           UISCR_ListItemCallback* callback);
// Opens the list of the screen's node right after its creation (kind-4 nodes).
void UISCR_OpenListScreenByNode(Pw_Window* window);
void UISCR_RequestList(UISCR_ListRequestBlock* list, uint32_t kind, uint32_t value, uint16_t record_value);
// UISCR_RequestList for a screen's own list; a screen that has shown no page
// yet keeps the screen below on the panel until the first page arrives.
void UISCR_RequestScreenList(UISCR_ListScreen* screen, uint32_t kind, uint32_t value, uint16_t record_value);
void UISCR_ResetListBlock(UISCR_ListRequestBlock* list);
// The window's list-screen record; anything else is a fatal stop.
UISCR_ListScreen* UISCR_GetOwningScreen(Pw_Window* window);
// The screen's entry index byte: the index of the list context its list is
// open in (255 while none is); the list requests 0x1C56/0x1C57 that act on
// its entry carry it at byte 12.
uint8_t UISCR_GetEntryIndexByte(Pw_Window* screen);
// 1 when the window is a list-selection screen.
int UISCR_IsListScreen(Pw_Window* window);
// The highlighted entry: a list screen's highlighted row, a menu's selected item.
uint32_t UISCR_GetSelectedIndex(Pw_Window* window);
void UISCR_SetListItemCallback(Pw_Window* window, UISCR_ListItemCallback* callback);
void UISCR_SetListPreHandler(Pw_Window* window, UISCR_ListPreHandler* pre_handler);

// ---- answers of the list navigation (1 when taken)
int UISCR_HandleListOpened(Pw_Window* window, UISCR_ListScreen* screen, const OS_Message* msg);
int UISCR_HandleListPage(Pw_Window* window, UISCR_ListScreen* screen, const OS_Message* msg);
int UISCR_HandleListChanged(Pw_Window* window, UISCR_ListScreen* screen, const OS_Message* msg);

// ---- requests
// 0x1C50; record_value 0xFFFF = the current radio view record's value.
void UISCR_PostListOpen(UISCR_ListRequestBlock* list, uint32_t kind, uint32_t argument, uint16_t record_value);
// 0x1C52 with the type-ahead text of the block (state 2 only).
void UISCR_ScrollList(uint32_t page_size, uint32_t mode, uint32_t count, uint32_t page_mode, uint32_t request_tag,
                      UISCR_ListRequestBlock* list);
void UISCR_RefreshListPage(UISCR_ListScreen* screen, uint32_t request_tag);
void UISCR_ReleaseList(UISCR_ListRequestBlock* list);  // 0x1C54
void UISCR_PostListRelease(int32_t offset, UISCR_ListRequestBlock* list);
// 0x1C56 {tag at 12, offset at 14, code at 16, argument at 20}; nothing for tag 255.
void UISCR_PostListRequest(uint32_t code, uint32_t offset, uint32_t tag, uint32_t argument);
// 0x1C57 {tag at 12, offset at 14, value at 16}.
void UISCR_PostListSelect(int32_t offset, UISCR_ListRequestBlock* list, uint32_t value);
void UISCR_PostListPrepare(void);  // 0x1CED with 1

// ---- rows and paint
// 1 when the rows were shown (0: page mode above 1, or the item callback
// kept them from showing).
int UISCR_ShowListPage(Pw_Window* window, UISCR_ListScreen* screen, uint32_t page_mode, uint32_t count,
                       const UILIST_PageItem* items, uint32_t stale);
void UISCR_PaintListScreen(Pw_GC* gc);

// ---- keys, callbacks, next node
uint32_t UISCR_CallItemCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
void UISCR_OpenNextNode(Pw_Window* window, UISCR_ListScreen* screen, uint32_t key, uint32_t forced);
uint32_t UISCR_TypeAheadKey(UISCR_ListScreen* screen, uint32_t key);
int UISCR_IsTypeAheadKind(uint32_t kind);
void UISCR_SetReleaseBeforeNext(Pw_Window* window);
void UISCR_ClearPendingOpen(UISCR_ListScreen* screen);
void UISCR_SetListRowLimit(uint32_t count);
void UISCR_SetPendingListMove(uint32_t value);
// Slots 13..15 of the idle screen operations.
uint32_t UISCR_DisplayModeSetListMove(uint32_t node, uint32_t value);
uint8_t UISCR_ListOp14(uint32_t zero);
uint32_t UISCR_ListDirectionHook(uint32_t direction);

// ---- list timer (expiry posts 0x8007)
void UISCR_SetListTimer(Pw_Window* window, uint32_t period, uint32_t start);
int UISCR_StopListTimer(UISCR_ListScreen* screen);
void UISCR_RestartListTimer(UISCR_ListScreen* screen);

// ---- event handling
int UISCR_ListScreenHandleEvent(Pw_Event* event);
void UISCR_ListScreenConfirm(Pw_Window* window, UISCR_ListScreen* screen);
int UISCR_CheckScreenEntry(Pw_Window* window, uint32_t value, uint32_t value2, uint32_t rule);
uint8_t UISCR_TakeListConfirmFlag(void);

// ---- screens of list kind 31
Pw_Window* UISCR_OpenNode181(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenNode164(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenNode174(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenNode360(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// Stores the openers above in the open slots of nodes 164, 166, 168, 170,
// 172, 174, 181 and 360 (run by the menu tree's set-up).
void UISCR_InstallListScreenOpeners(void);

// ---- older names of these calls
Pw_Window* UISCR_CreateSelectionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void UISCR_InitSelectionScreen(Pw_Window* window);
void UISCR_AttachList(Pw_Window* window, uint32_t title_mode, uint32_t title_arg, uint32_t list_kind,
                      UISCR_ListRowFn* row_fn);

// ---- what the pop-ups ask of the list screens
// The selected (highlighted) entry's first and second values of a list
// screen (first << 16 | second, each 16 bits); 0 without a list screen or
// an entry.
uint32_t UISCR_GetSelectedEntryValues(Pw_Window* screen);
// Node 129's follow-up tests: the list screens offer no follow-up (each 0),
// so node 129 shows no right soft-key label.
uint32_t UISCR_CanFollowUp(void);
uint32_t UISCR_IsFollowUpOffered(void);
uint32_t UISCR_GetAltFollowUp(void);
// Signal 0x801B of a pop-up: the unlock code entry (node 139).
void UISCR_OpenEntryScreen139(Pw_Window* window);

// ---- tests
void UISCR_ListScreenResetForTest(void);
}
