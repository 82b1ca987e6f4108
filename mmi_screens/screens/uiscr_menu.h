// Menus: code-built menus (UISCR_Menu, up to 8 items, opened as a choice menu
// of the menu tree), the data-driven menus of the user-interface database
// (menu tables 0x04 and 0x05: entry points, rows, submenus), the index from
// menu-tree nodes to database rows, the menu window with its cursor and keys,
// and the option-selection screens of the radio's settings.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"

struct Pw_Event;
struct Pw_GC;
struct Pw_Window;

inline constexpr uint32_t UISCR_MENU_MAX_ITEMS = 8;
inline constexpr uint32_t UISCR_MENU_DISPLAY_ITEMS = 20;
inline constexpr uint32_t UISCR_MENU_FUNCTIONS = 327;
inline constexpr uint32_t UISCR_MENU_LABEL_CHARS = 20;
inline constexpr uint32_t UISCR_MENU_ITEM_CHARS = 35;
// Node served by no function, the generic submenu node, the data-driven nodes.
inline constexpr uint32_t UISCR_NODE_UNSERVED = 408;
inline constexpr uint32_t UISCR_NODE_SUBMENU = 412;
inline constexpr uint32_t UISCR_NODE_DATA_FIRST = 412;
inline constexpr uint32_t UISCR_NODE_DATA_LAST = 429;

// A code-built menu's on-select (the choice body's): 0 not handled (the
// option screen then closes), 1 handled (redraw), other values handled and
// the menu stays open.
typedef UIMMI_MenuSelectFn UISCR_MenuFn;

// A code-built menu, built on the caller's stack and copied when it opens.
struct UISCR_Menu {
    uint32_t id;  // node id 0..429 the menu opens under
    UIMMI_ChoiceBody body;
};

// One item a menu window shows: for data-driven menus the entry's node and
// row, for choice menus the item id; the text as drawn.
struct UISCR_MenuDisplayItem {
    uint32_t id;
    uint16_t row;
    uint32_t text_id;
    char text[UISCR_MENU_ITEM_CHARS + 1];
};

// The menu window's widget record (data-driven menus and option screens).
struct UISCR_MenuWindow {
    GUI_WidgetBase head;
    uint16_t row;           // row whose submenu is shown (data-driven)
    uint32_t function;      // the row's menu function index
    uint16_t entry_count;   // entries shown
    uint16_t* entry_rows;   // heap array, one row per entry shown
    uint8_t first_shown;
    uint8_t last_shown;
    uint8_t selected;
    uint8_t entries;        // items held
    uint8_t wrap;           // scroll option (0x22600 bit)
    uint8_t dial_entry;     // a dial entry was started for the node
    uint8_t is_option;      // an option-selection (choice) screen
    uint32_t setting;       // option screens: the setting kind (subject)
    uint32_t current_value; // option screens: the current item id
    UIMMI_ChoiceBody body;  // option screens: the node's choice body
    UISCR_MenuDisplayItem items[UISCR_MENU_DISPLAY_ITEMS];
    Pw_Window* list_window;
};

extern "C" {
// ---- code-built menus
void UISCR_MenuInit(UISCR_Menu* menu, uint32_t menu_id, uint32_t title, UISCR_MenuFn* on_select);
void UISCR_MenuSetOpenHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook);
void UISCR_MenuSetDestroyHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook);
void UISCR_MenuSetPaintHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook);
void UISCR_MenuSetFocusHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook);
void UISCR_MenuSetStyleFlag(UISCR_Menu* menu);
// A ninth item is refused (2710; 2731 for a text item), the menu unchanged.
void UISCR_MenuAddItem(UISCR_Menu* menu, uint32_t item_id, uint32_t text_id);
void UISCR_MenuAddChoice(UISCR_Menu* menu, uint32_t item_id);
void UISCR_MenuAddItemText(UISCR_Menu* menu, uint32_t item_id, const char* text);
void UISCR_MenuSetDefaultItem(UISCR_Menu* menu, uint32_t item_id);
// Copies the body into the menu's node (a choice menu) and opens it at once.
void UISCR_MenuOpen(UISCR_Menu* menu, uint32_t flags);

// ---- data-driven menus
void UISCR_BuildMenuIndex(void);
uint16_t UISCR_GetRowFunction(uint16_t row);
uint32_t UISCR_GetRowNode(uint16_t row);
uint32_t UISCR_MapFunctionToNode(uint32_t function);
int UISCR_IsDataMenuNode(uint32_t node);
uint16_t UISCR_GetMenuDbRow(uint32_t node);
uint16_t UISCR_FindMenuEntry(uint32_t node);
int16_t UISCR_CountOfferedItems(uint16_t row, uint32_t parent_node);
void UISCR_LoadMenuItems(uint16_t row, UISCR_MenuWindow* record);
Pw_Window* UISCR_CreateMenuWindow(Pw_Window* parent, uint32_t value, uint32_t variant, uint16_t row);
void UISCR_LayoutMenuItems(UISCR_MenuWindow* record, uint32_t visible_lines);
// Reloads an open data-driven menu window (after a child screen closed) and
// lays it out again over its list window's rows.
void UISCR_RefreshMenu(Pw_Window* menu);
uint16_t UISCR_GetOpenMenuAttribute(void);

// ---- menu window navigation
int UISCR_MenuCursorDown(UISCR_MenuWindow* record, uint32_t wrap);
int UISCR_MenuCursorUp(UISCR_MenuWindow* record, uint32_t wrap);
void UISCR_MenuStepBack(UISCR_MenuWindow* record);
void UISCR_MenuStepForward(UISCR_MenuWindow* record);
void UISCR_MenuKeyDown(Pw_Window* window);
void UISCR_MenuKeyUp(Pw_Window* window);
void UISCR_MenuOpenSelected(Pw_Window* window);
// A keypad digit (key codes 1..12) on a menu window of a trunked radio: the
// menu closes and its digit node opens under its parent with the key (a
// digit node of 137 is not opened for keys 11 and 12; none for node 0).
void UISCR_MenuDigitKey(Pw_Window* window, uint32_t key_word);
void UISCR_PaintMenuWindow(Pw_GC* gc);
int UISCR_MenuWindowHandleEvent(Pw_Event* event);

// ---- option-selection screens (kind 3 nodes and code-built menus)
Pw_Window* UISCR_CreateOptionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void UISCR_SelectOptionItem(Pw_Window* screen, uint32_t item_id);
void UISCR_ApplyOption(Pw_Window* window);
int UISCR_OptionScreenHandleEvent(Pw_Event* event);
void UISCR_SendOptionValue(uint32_t setting);
void UISCR_SendOptionItem(uint32_t setting, uint32_t item);
// The kind-3 constructor under the name its other callers use (UISCR_CreateOptionScreen).
Pw_Window* UISCR_CreateMenuScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// Tests: forget the menu index (a new GUI life); set an engine switch that
// an option screen shows (setting kind, 0 or 1).
void UISCR_MenuResetForTest(void);
void UISCR_MenuSetSwitchForTest(uint32_t setting, uint8_t on);
}
