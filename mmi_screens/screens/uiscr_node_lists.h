// The list screens that menu-tree nodes open: each node's open function
// creates a list-selection screen (kind 4), installs its pre-handler for UI
// signals, runs the entry check where the screen needs a mode change from
// the "PERS task", and starts the screen with a title, a list kind and an
// item callback that decides what select, back and the other reasons do.
// Also the status-selection and status lists, the dial-string list screens
// and the number last taken from a 0x1C47 text.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/menu_tree/uimmi_menu_tree.h"

struct Pw_Window;
struct UILIST_PageItem;

// UI database parameters these screens read.
inline constexpr uint32_t UISCR_PARAM_LIST_TIMER = 0x02260B;      // list timer of nodes 2 and 3 (ms)
inline constexpr uint32_t UISCR_PARAM_ROW_VALUE = 0x025308;       // channel rows show their value
inline constexpr uint32_t UISCR_PARAM_STATUS_REFRESH = 0x02640D;  // status list refresh (s)
inline constexpr uint32_t UISCR_PARAM_STATUS_MARKERS = 0x02640F;  // set: the 0x12 marker set
inline constexpr uint32_t UISCR_PARAM_STATUS_VIEW = 0x026411;     // status view option of node 108

// Status-list flags (the flags word of UISCR_OpenStatusListA/B).
inline constexpr uint32_t UISCR_STATUS_LIST_FORM = 0x100;
inline constexpr uint32_t UISCR_STATUS_ACTION = 0x1000;

// The period of the status selection's list timer for value 1 (ms).
inline constexpr uint32_t UISCR_STATUS_SELECT_PERIOD_MS = 3000;

extern "C" {
// ---- the node table (nodes 318, 336, 319, 325, 337) and the node openers
void UISCR_InstallNodeOpeners(void);
// The open slots of the other list nodes (2, 3, 4, 7, 90, 96, 99, 106, 108,
// 114, 126, 163, 176, 177, 180, 329, 356, 399).
void UISCR_InstallListNodeOpeners(void);
// Every menu node's open function of these screens has the open-slot
// signature; the menu tree binds the ones it opens by kind.
Pw_Window* UISCR_OpenNodeList(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t value2);
// The set-up of a node's list screen over the screen the kind-4 constructor
// made (pre-handler, subtitle, entry check, start with title, kind and
// callback); the screen.
Pw_Window* UISCR_SetUpNodeList(Pw_Window* screen, uint32_t node, uint32_t value, uint32_t value2);

// ---- openers other screens call
// Node 99 (status selection), node 106 (status list A), node 108 (status
// list B); requester is the window that asked (may be none).
Pw_Window* UISCR_OpenStatusSelect(Pw_Window* parent, uint32_t value, uint32_t requester);
Pw_Window* UISCR_OpenStatusListA(Pw_Window* parent, uint32_t flags, uint32_t requester);
Pw_Window* UISCR_OpenStatusListB(Pw_Window* parent, uint32_t flags, uint32_t requester);
// Node 8 from the engine: the call result's list (screen value, the
// widget's record value, the request record's value, value2 and value3, and
// the hold flag: the screen becomes the holder of the pending mode request)
// and the plain list.
Pw_Window* UISCR_OpenNode8List(uint32_t value, uint16_t record_value, uint32_t request_value,
                               uint32_t request_value2, uint8_t hold, uint8_t request_value3);
Pw_Window* UISCR_OpenNode8Plain(void);
// Node 9 (value = the last key character) and node 126 (the given value).
Pw_Window* UISCR_OpenNode9List(void);
Pw_Window* UISCR_OpenNode126List(uint32_t value);

// ---- status rows: the markers of the row value's flags after the text
// (node 99, 106 or 108; flags of the screen).
void UISCR_FormatStatusRow(UILIST_PageItem* row, uint32_t node, uint32_t flags);

// ---- module values
// The number (8 bits) last taken from a 0x1C47 text by a selection screen.
uint32_t UISCR_GetEnteredNumber(void);
// Reads the list-timer period of nodes 2 and 3 (0x02260B) at GUI start; the
// period is kept when the database is not loaded.
void UISCR_LoadListTimerPeriod(void);
uint32_t UISCR_GetListTimerPeriod(void);

// ---- menu 113 (items 29, 30, 31) -> result 2
int UISCR_StatusMenuAction(Pw_Window* window, uint32_t item_id);

// ---- names other parts use for the same calls
void UISCR_LoadScreenOption(void);  // = UISCR_LoadListTimerPeriod
void UISCR_OpenStatusSendForm(Pw_Window* window, uint32_t code, uint32_t b);  // = UISCR_OpenStatusListA
void UISCR_OpenStatusSendList(Pw_Window* window, uint32_t code, uint32_t b);  // = UISCR_OpenStatusListB

void UISCR_NodeListsResetForTest(void);
}
