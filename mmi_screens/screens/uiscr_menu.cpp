// Menus (see the header): the code-built menu record and its builder, the
// menu tables of the user-interface database and the node index over them,
// the data-driven menu window, the menu window's cursor and keys, and the
// option-selection screens.
#include "mmi_screens/screens/uiscr_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "location/geo_clock.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_list_window.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_override.h"

namespace {

// Two tables of this database drive the menus. Table 0x04 maps a function and a mode to the row of
// the menu to open. Table 0x05 holds the menu tree: a row gives its function, its first child, its
// child count and the link to its next sibling. UISCR_LoadMenuItems walks those links, and
// kFunctionNode turns a row's function into the node that GUI_OpenNode gets.
constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kEntryMode = DB_MakeId(kUiDb, 0x04, 0x00);
constexpr DB_ParamId kEntryFunction = DB_MakeId(kUiDb, 0x04, 0x01);
constexpr DB_ParamId kEntryRow = DB_MakeId(kUiDb, 0x04, 0x02);
constexpr DB_ParamId kEntryTable = DB_MakeId(kUiDb, 0x04, DB_FIELD_TABLE);
constexpr DB_ParamId kRowFunction = DB_MakeId(kUiDb, 0x05, 0x00);
constexpr DB_ParamId kRowNext = DB_MakeId(kUiDb, 0x05, 0x02);
constexpr DB_ParamId kRowFirst = DB_MakeId(kUiDb, 0x05, 0x04);
constexpr DB_ParamId kRowCount = DB_MakeId(kUiDb, 0x05, 0x06);
constexpr DB_ParamId kRowAttribute = DB_MakeId(kUiDb, 0x05, 0x07);
constexpr DB_ParamId kRowTable = DB_MakeId(kUiDb, 0x05, DB_FIELD_TABLE);

constexpr uint32_t kFatalNoUiDatabase = 0;
constexpr uint32_t kErrNinthItem = 2710;
constexpr uint32_t kErrNinthTextItem = 2731;
constexpr uint32_t kErrUnservedRow = 665;
constexpr uint32_t kErrFunctionRange = 673;
constexpr uint32_t kErrZeroEntryRow = 903;
constexpr uint32_t kErrNotAMenu = 3043;
constexpr uint32_t kErrNoItemBuffer = 3046;
constexpr uint32_t kErrOptionItemMissing = 1948;
constexpr uint32_t kErrOptionMove = 1943;
constexpr uint32_t kErrOptionApply = 1256;
constexpr uint32_t kErrOptionValue = 1353;
constexpr uint32_t kErrOptionCurrent = 1479;

// Must stay above the largest node id in kFunctionNode, now 429, because UISCR_BuildMenuIndex
// writes node_function at each table value without a check.
constexpr uint32_t kNodeCount = 430;
// A data menu row with this function counts as offered even when none of its children is, so its
// submenu can open empty.
constexpr uint32_t kFunctionAlwaysShown = 178;
constexpr uint32_t kFunctionClock = 161;
constexpr uint32_t kConventionalDigitNode = 92;
constexpr uint32_t kLabelLeft = 1;
constexpr uint32_t kLabelRight = 22;
// Marks windows made by UISCR_CreateMenuWindow. FindOpenWindow relies on it to pick them out, and
// the destroy event reports a window that has neither this variant nor is_option.
constexpr uint32_t kMenuVariant = 2;
constexpr uint32_t kKindChoice = 3;
constexpr uint32_t kRoleBackground = 24;
constexpr uint32_t kRoleText = 25;
constexpr uint32_t kTitleAlignment = 3;
constexpr uint32_t kTitleColourRole = 1;
constexpr uint16_t kEventCloseRefused = 0x8025;
constexpr uint16_t kEventKeyRepeat = 0x8004;
constexpr uint16_t kEventClose = 0x8055;
constexpr uint16_t kEventAutoSelect = 0x8058;
constexpr uint16_t kEventPopup = 0x8023;  // a pop-up request: shown over this menu
constexpr uint32_t kNodeNoticeMenu = 211;
constexpr uint32_t kNodeRefused = 127;
constexpr uint32_t kNodeDigitCodes = 137;
constexpr uint32_t kAllLevels = 0xFFFFFFFFu;

// Menu function index -> node id (408: no node serves the index).
constexpr uint16_t kFunctionNode[UISCR_MENU_FUNCTIONS] = {
    0,   412, 68,  36,  41,  42,  408, 408, 71,  72,  7,   70,  2,   43,  413, 69,  20,  37,  46,  47,
    48,  49,  408, 77,  60,  61,  58,  59,  33,  38,  4,   21,  22,  414, 25,  416, 122, 104, 417, 92,
    98,  102, 419, 93,  99,  103, 415, 91,  90,  94,  418, 96,  100, 101, 34,  408, 134, 35,  136, 65,
    26,  39,  73,  66,  64,  40,  28,  55,  56,  53,  54,  45,  44,  3,   420, 412, 95,  19,  209, 210,
    180, 157, 176, 178, 168, 164, 166, 170, 172, 181, 197, 183, 184, 185, 187, 190, 192, 193, 228, 199,
    50,  51,  231, 244, 245, 247, 246, 422, 154, 412, 412, 412, 412, 412, 412, 412, 412, 412, 412, 412,
    412, 412, 236, 52,  408, 194, 412, 196, 408, 412, 215, 220, 217, 218, 214, 412, 222, 223, 67,  84,
    212, 224, 219, 226, 227, 412, 87,  412, 412, 412, 412, 412, 412, 412, 29,  412, 412, 412, 412, 412,
    23,  412, 285, 286, 287, 289, 298, 412, 412, 412, 412, 296, 412, 412, 412, 412, 412, 412, 412, 378,
    379, 408, 408, 408, 85,  86,  408, 412, 74,  106, 108, 110, 111, 424, 299, 300, 301, 302, 303, 304,
    112, 412, 305, 114, 306, 120, 117, 421, 118, 116, 115, 412, 307, 308, 309, 310, 295, 311, 412, 312,
    313, 412, 412, 412, 412, 412, 412, 412, 412, 412, 399, 408, 408, 408, 319, 412, 412, 412, 425, 320,
    321, 323, 324, 248, 249, 250, 251, 406, 408, 408, 408, 404, 405, 322, 375, 427, 336, 337, 325, 326,
    327, 412, 412, 412, 412, 412, 412, 412, 412, 412, 426, 328, 329, 331, 332, 333, 334, 335, 429, 347,
    348, 412, 412, 412, 412, 412, 428, 338, 339, 340, 341, 342, 343, 344, 345, 346, 330, 253, 412, 412,
    412, 412, 350, 412, 412, 412, 408, 412, 408, 408, 386, 290, 412, 412, 408, 407, 243, 412, 412, 163,
    162, 161, 356, 357, 358, 409, 412,
};

// The menu index: built once per GUI life.
struct MenuIndex {
    bool built;
    // Function index by node id, 0 for a node without one. Where several functions share a node,
    // such as 1 and 75 for node 412, the highest index stays.
    uint32_t node_function[kNodeCount];
    // Row by function index. A 0 can mean row 0 or a function with no row, so the value alone does
    // not tell them apart.
    uint16_t function_row[UISCR_MENU_FUNCTIONS];
};
MenuIndex g_index{};

// The engine's switches and values that the option screens show and set
// where no other module keeps them: the switches of settings 1, 2, 23, 37,
// 39, 43 and 54 and the values (item ids) of settings 4, 51 and 52. A
// choice sticks: the screen opens on it again.
constexpr uint32_t kSettingKinds = 57;
// Both arrays are indexed by the setting number itself, so settings 0 to 56 fit. Any new setting
// number above that needs a larger kSettingKinds.
struct EngineOptions {
    uint8_t on[kSettingKinds];
    uint32_t value[kSettingKinds];
};
EngineOptions g_options{};

// Data nodes are menus built from the row table and need a row number to open. Other nodes have
// screens of their own and are offered or refused through UIMMI_IsMenuItemOffered.
bool IsDataNode(uint32_t node) { return node >= UISCR_NODE_DATA_FIRST && node <= UISCR_NODE_DATA_LAST; }

void NeedUiDatabase(DB_ParamId id) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
}

uint16_t ReadRowField(DB_ParamId id, uint16_t row) {
    NeedUiDatabase(id);
    return static_cast<uint16_t>(DB_ReadParam(nullptr, id, row, 0, 16, 0, 0));
}

// The cast checks nothing. Code that walks over windows it did not create has to look at the
// head's node and variant before it relies on the menu fields.
UISCR_MenuWindow* RecordOf(Pw_Window* w) {
    return w == nullptr ? nullptr : static_cast<UISCR_MenuWindow*>(w->user_data);
}

// The size counts the terminator: with size 4, "Menu" becomes "Men". A size of 0 leaves the target
// untouched. The source must be a terminated string and must not overlap the target.
void CopyBounded(char* to, uint32_t size, const char* from) {
    if (size == 0) return;
    const size_t n = std::min<size_t>(std::strlen(from), size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Label id 0 gives an empty label, which is how a menu without entries loses its right soft key.
void SetLabel(GUI_WidgetLabel* label, uint32_t label_id) {
    std::memset(label->text, 0, sizeof label->text);
    if (label_id == 0) return;
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    CopyBounded(label->text, sizeof label->text, l.text);
}

// The payload holds the window pointer itself as raw bytes, so it is copied out rather than read
// through a cast.
void FreeLater(void* payload) {
    Pw_Window* w = nullptr;
    std::memcpy(&w, payload, sizeof w);
    GUI_DestroyWidgetWindow(w);
}

// Closes a menu window; the windows and records are freed once the event
// that closed it has been delivered.
void CloseWindow(Pw_Window* w) {
    // The list window is taken from the record before the close, so the loop below works on local
    // copies alone. Callers that need the parent must likewise read it before they call this
    // function.
    UISCR_MenuWindow* r = RecordOf(w);
    Pw_Window* list = r != nullptr ? r->list_window : nullptr;
    GUI_CloseWindow(w);
    // The list window is queued before the menu window that holds it, so the child's release is
    // posted ahead of its parent's.
    Pw_Window* const windows[2] = {list, w};
    for (Pw_Window* each : windows) {
        if (each == nullptr) continue;
        // The send call names just the task, so each message must be filled and sent before the
        // next one is allocated.
        void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, FreeLater, sizeof each);
        std::memcpy(p, &each, sizeof each);
        OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
    }
}

void Redraw(Pw_Window* w) {
    UISCR_MenuWindow* r = RecordOf(w);
    if (r != nullptr && r->list_window != nullptr) Pw_WindowRepaint(r->list_window);
    Pw_WindowRepaint(w);
}

// Without a list window the answer is 0, which FitWindow takes as nothing to show.
uint32_t VisibleRows(const UISCR_MenuWindow* r) {
    return r->list_window != nullptr ? UISCR_GetVisibleRows(r->list_window) : 0;
}

// The visible window after the item count or the rows changed.
void FitWindow(UISCR_MenuWindow* r, uint32_t rows) {
    // Moves the shown range as little as possible to hold the selection. With 10 entries, 4 rows,
    // first_shown 0 and selected 7, the selection lies past the end, so first_shown becomes 7 - 4
    // + 1 = 4 and last_shown 7.
    const uint32_t count = r->entries;
    if (count == 0 || rows == 0) {
        r->first_shown = 0;
        r->last_shown = 0;
        return;
    }
    const uint32_t shown = std::min(rows, count);
    if (r->selected < r->first_shown) r->first_shown = r->selected;
    if (r->selected >= r->first_shown + shown) r->first_shown = static_cast<uint8_t>(r->selected - shown + 1);
    if (r->first_shown + shown > count) r->first_shown = static_cast<uint8_t>(count - shown);
    r->last_shown = static_cast<uint8_t>(r->first_shown + shown - 1);
}

// Turns the kept rows into display items with their own copies of the label text. Rows beyond the
// display array get no item, so entries, which the cursor and the paint use, can be smaller than
// entry_count.
void FillDisplayItems(UISCR_MenuWindow* r) {
    const uint32_t n = std::min<uint32_t>(r->entry_count, UISCR_MENU_DISPLAY_ITEMS);
    for (uint32_t i = 0; i < n; ++i) {
        UISCR_MenuDisplayItem& item = r->items[i];
        const uint16_t row = r->entry_rows[i];
        item.id = UISCR_GetRowNode(row);
        item.row = row;
        item.text_id = 0;
        char label[UISCR_MENU_LABEL_CHARS + 1] = "";
        UIMMI_GetMenuEntryLabel(row, label, sizeof label);
        CopyBounded(item.text, sizeof item.text, label);
    }
    r->entries = static_cast<uint8_t>(n);
}

// Searches from the given window outwards through its parents, so the innermost match wins. The
// head is compared before is_option because a parent may be a different kind of screen.
Pw_Window* FindOpenWindow(Pw_Window* from, uint32_t node) {
    for (Pw_Window* w = from; w != nullptr; w = w->parent) {
        const UISCR_MenuWindow* r = RecordOf(w);
        if (r != nullptr && GUI_MaskNodeId(r->head.node_id) == node && r->head.variant == kMenuVariant &&
            r->is_option == 0)
            return w;
    }
    return nullptr;
}

// ---- option screens

// Colour scheme choices (setting 56): item -> display type, 0 for none.
uint32_t SchemeDisplayType(uint32_t item) {
    // The last two pairs cross: item 82 is type 5 and item 83 is type 4, so item - 78 would swap
    // them. SchemeItem is the reverse mapping and must change together with this one.
    switch (item) {
        case 79: return 1;
        case 80: return 2;
        case 81: return 3;
        case 82: return 5;
        case 83: return 4;
        default: return 0;
    }
}

uint32_t SchemeItem(uint32_t display_type) {
    switch (display_type) {
        case 2: return 80;
        case 3: return 81;
        case 4: return 83;
        case 5: return 82;
        // Type 1 and any unknown type show as item 79, so the choice opens on an item that the
        // menu can hold.
        default: return 79;
    }
}

// A new display type repaints the whole panel with the scheme's colours;
// types 3 and 4 (the inverse schemes) have every window drawn again from
// scratch, as the panel's start would.
void ShowDisplayType(uint32_t type) {
    if (type == 3 || type == 4) {
        if (Pw_Display* d = GUI_GetDisplay(); d != nullptr) GUI_RedrawWindowTree(&d->root, 1);
    }
    GUI_ScheduleRedraw(0);
}

// The preview of the highlighted choice while the cursor moves: the
// backlight (setting 5: item 4 off, 5 and 6 lit, the mode kept) and the
// colour scheme (setting 56).
void PreviewChoice(const UISCR_MenuWindow* r) {
    if (r->is_option == 0 || r->entries == 0) return;
    const uint32_t item = r->items[r->selected].id;
    if (r->setting == 5) {
        // Item 4 switches the light off and items 5 and 6 switch it on. The stored mode stays as
        // it is until ApplySetting runs, and the focus-out event puts the light back to that mode.
        if (item >= 4 && item <= 6) UIMMI_SetIlluminationOn(item != 4 ? 1 : 0);
        return;
    }
    if (r->setting != 56) return;
    const uint32_t type = SchemeDisplayType(item);
    if (type == 0) return;
    // Set as temporary so that UISCR_OptionScreenHandleEvent can take it back with
    // HAL_RestoreDisplayType when the choice loses focus or is destroyed.
    HAL_SetDisplayTypeTemporary(type);
    ShowDisplayType(type);
}

// Gives the item to highlight when the option screen opens. It is asked when the choice body has
// no default item, and 0 means that the cursor stays on the first item.
uint32_t OptionCurrentItem(const UISCR_MenuWindow* r) {
    switch (r->setting) {
        case 13: return GEO_GetTimeFormat() == GEO_HOURS_12 ? 20 : 21;
        case 56: return SchemeItem(UIMMI_GetDisplayType());
        case 7: case 8: case 10: case 12: case 16: case 17: case 20: case 22: case 26: case 27: case 29:
        case 32: case 34: case 53:
            // the "PERS task" holds the value; its answer highlights it later
            UISCR_SendOptionValue(r->setting);
            return 0;
        case 5: {
            // Backlight modes 1, 2, 3 are the illumination's off, automatic
            // and on; items 4, 5, 6 show them.
            const uint32_t mode = UIMMI_GetIlluminationMode() + 1;
            if (mode == 2) return 5;
            if (mode == 3) return 6;
            // An illumination mode outside 0 to 2 is reported and then shown as item 4, the same
            // as off.
            if (mode != 1) SYSERR_Report(kErrOptionCurrent, SYSERR_HERE(), r->setting, mode);
            return 4;
        }
        case 55: return HAL_GetDisplayFlip() != 0 ? 2 : 1;
        case 33: return 1;
        case 1: case 2: case 23: case 37: case 39: case 41: return g_options.on[r->setting] != 0 ? 2 : 1;
        case 3: return g_options.on[3] != 0 ? 6 : 4;
        // Without the feature the screen opens on item 1 (no feature of the
        // radio is the one this setting asks for).
        case 6: return 1;
        case 30: return g_options.on[30] != 0 ? 1 : 2;
        case 43: return g_options.on[43] != 0 ? 15 : 14;
        case 44: return r->head.value == 1 ? 28 : 27;
        case 45: return g_options.on[45] != 0 ? 19 : 18;
        case 50: return GEO_GetTimeDisplayOption() == 1 ? 25 : 26;
        case 54: return g_options.on[54] != 0 ? 19 : 18;
        // The stored value is 0 until ApplySetting saves a choice, so the first opening highlights
        // no particular item and the cursor stays at the top.
        case 4: case 51: case 52: return g_options.value[r->setting];
        default: return 0;
    }
}

// The text comes from the first source that is present: the text id, then the given string, then
// the lookup by item id. An item added with UISCR_MenuAddChoice has neither of the first two and
// takes the last way.
void SetOptionText(UISCR_MenuDisplayItem* out, const UIMMI_ChoiceItem& in) {
    out->id = in.item_id;
    out->row = 0;
    out->text_id = in.text_id;
    out->text[0] = '\0';
    if (in.text_id != 0) {
        UIMMI_GetText(in.text_id, out->text, sizeof out->text);
    } else if (in.text != nullptr) {
        CopyBounded(out->text, sizeof out->text, in.text);
    } else {
        UISCR_GetChoiceText(in.item_id, out->text, sizeof out->text);
    }
}

// The setting's own action; returns true when the screen is to close.
bool ApplySetting(Pw_Window* w, UISCR_MenuWindow* r, uint32_t item) {
    // Each branch returns true, refusals included, so UISCR_ApplyOption closes the screen in all
    // of them. A new setting that should keep its screen open has to return false.
    switch (r->setting) {
        case 13:
            GEO_SetTimeFormat(item == 21 ? GEO_HOURS_24 : GEO_HOURS_12);
            return true;
        case 20: UIMMI_ApplyOptionKind20(r->setting, item); return true;
        case 55:
            HAL_SetDisplayFlip(item == 2 ? 1 : 0);
            UIMMI_IndicationOn5();
            return true;
        case 32: UIMMI_RequestPers1CD1(3, item == 2 ? 1 : 0); return true;
        case 5:
            // The range is checked before the subtraction below, since item - 4 is unsigned and
            // would wrap to a huge mode for a smaller item.
            if (item < 4 || item > 6) {
                UIMMI_IndicationOn6();
                return true;
            }
            // Item 6 stores mode 2. OptionCurrentItem adds 1 to that, gets 3 and highlights item 6
            // again, so the two conversions must stay in step.
            UIMMI_SetIlluminationMode(item - 4);  // backlight mode item - 3
            UIMMI_IndicationOn5();
            return true;
        case 56: {
            const uint32_t type = SchemeDisplayType(item);
            if (type == 0) {
                UIMMI_IndicationOn6();
                return true;
            }
            // The lasting call, unlike the temporary one in PreviewChoice. It has to come before
            // ShowDisplayType so that the redraw runs with the new type.
            HAL_SetDisplayType(type);
            UIMMI_IndicationOn5();
            ShowDisplayType(type);
            return true;
        }
        case 7: case 10: case 12: case 16: case 17: case 22: case 34: case 41: case 45: case 47:
        case 8: case 26: case 53:
            UISCR_SendOptionItem(r->setting, item);
            return true;
        case 1: case 2: case 23: case 37: case 39:
            g_options.on[r->setting] = item == 2 ? 1 : 0;
            return true;
        case 4: case 51: case 52:
            g_options.value[r->setting] = item;
            UIMMI_IndicationOn5();
            return true;
        case 30: UIMMI_IndicationOnId(132 + (item == 2 ? 1 : 0)); return true;
        case 33:
            if (item == 2) GUI_ScheduleRedraw(0);
            return true;
        case 43:
            UIMMI_IndicationOn5();
            g_options.on[43] = item == 15 ? 1 : 0;
            return true;
        case 54:
            // Any item other than 18 switches this on, and OptionCurrentItem shows the on state as
            // item 19. The flag is stored before the redraw is scheduled.
            g_options.on[54] = item == 18 ? 0 : 1;
            UIMMI_IndicationOn5();
            GUI_ScheduleRedraw(0);
            return true;
        default:
            (void)w;
            // A setting without an action is reported together with the chosen item and ends with
            // the same indication as a refused value.
            SYSERR_Report(kErrOptionApply, SYSERR_HERE(), r->setting, item);
            UIMMI_IndicationOn6();
            return true;
    }
}

}  // namespace

extern "C" {

// ---- code-built menus

void UISCR_MenuInit(UISCR_Menu* menu, uint32_t menu_id, uint32_t title, UISCR_MenuFn* on_select) {
    *menu = UISCR_Menu{};
    // The whole record has just been cleared, so hooks, items and a default item must be set after
    // this call.
    menu->id = menu_id;
    menu->body.title = title;
    menu->body.on_select = on_select;
    menu->body.left_label = kLabelLeft;
    menu->body.right_label = kLabelRight;
}

// The hooks must be in place before the screen is created, because UISCR_CreateOptionScreen copies
// the body into the window's record. This one runs from there, once the items are filled. The
// others run on the destroy, paint and focus-in events.
void UISCR_MenuSetOpenHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook) { menu->body.on_open = hook; }
void UISCR_MenuSetDestroyHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook) { menu->body.on_destroy = hook; }
void UISCR_MenuSetPaintHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook) { menu->body.before_paint = hook; }
void UISCR_MenuSetFocusHook(UISCR_Menu* menu, UIMMI_MenuHookFn* hook) { menu->body.on_focus = hook; }
void UISCR_MenuSetStyleFlag(UISCR_Menu* menu) { menu->body.style_flag = 1; }

// A menu that is already full drops the item and reports it with its id. The first item added also
// becomes the default, so the screen opens on it unless UISCR_MenuSetDefaultItem names another.
void UISCR_MenuAddItem(UISCR_Menu* menu, uint32_t item_id, uint32_t text_id) {
    UIMMI_ChoiceBody& b = menu->body;
    if (b.item_count >= UISCR_MENU_MAX_ITEMS) {
        SYSERR_Report(kErrNinthItem, SYSERR_HERE(), menu->id, item_id);
        return;
    }
    if (b.item_count == 0) b.default_item = item_id;
    b.items[b.item_count++] = UIMMI_ChoiceItem{item_id, text_id, nullptr};
}

// Text id 0 with no string makes SetOptionText look the text up by item id.
void UISCR_MenuAddChoice(UISCR_Menu* menu, uint32_t item_id) { UISCR_MenuAddItem(menu, item_id, 0); }

// The pointer is stored, not the text, so the string must stay valid until the screen has been
// created. SetOptionText copies it into the item at that point.
void UISCR_MenuAddItemText(UISCR_Menu* menu, uint32_t item_id, const char* text) {
    UIMMI_ChoiceBody& b = menu->body;
    if (b.item_count >= UISCR_MENU_MAX_ITEMS) {
        SYSERR_Report(kErrNinthTextItem, SYSERR_HERE(), menu->id, item_id);
        return;
    }
    if (b.item_count == 0) b.default_item = item_id;
    b.items[b.item_count++] = UIMMI_ChoiceItem{item_id, 0, text};
}

// Call this after the first item is added, since that addition overwrites the default. A default
// of 0 lets the setting's current value choose the highlighted item instead.
void UISCR_MenuSetDefaultItem(UISCR_Menu* menu, uint32_t item_id) { menu->body.default_item = item_id; }

void UISCR_MenuOpen(UISCR_Menu* menu, uint32_t flags) { UIMMI_OpenMenuNode(menu->id, 0, &menu->body, flags); }

// ---- the menu index and the menu tables

void UISCR_BuildMenuIndex(void) {
    // The lookups call this before each use, so the tables are read once and later calls return
    // here.
    if (g_index.built) return;
    std::memset(g_index.node_function, 0, sizeof g_index.node_function);
    std::memset(g_index.function_row, 0, sizeof g_index.function_row);
    // The loop goes upwards, so for a node shared by several functions the last one overwrites the
    // earlier ones. Function 0 maps to node 0, which fits the use of 0 as no function.
    for (uint32_t f = 0; f < UISCR_MENU_FUNCTIONS; ++f) g_index.node_function[kFunctionNode[f]] = f;
    NeedUiDatabase(kRowTable);
    const uint16_t rows = DB_GetEntryCount(nullptr, kRowTable);
    for (uint16_t r = 0; r < rows; ++r) {
        const uint16_t f = ReadRowField(kRowFunction, r);
        // The function comes from the database, and a larger one would write past function_row.
        // The trap stops that before the store.
        if (f >= UISCR_MENU_FUNCTIONS) SYSERR_BoundsTrap();
        // If two rows carry the same function, the later row is the one the index keeps.
        g_index.function_row[f] = r;
    }
    g_index.built = true;
}

uint16_t UISCR_GetRowFunction(uint16_t row) { return ReadRowField(kRowFunction, row); }

// An index out of range quietly gives 0, whereas UISCR_GetRowNode reports it as an error.
uint32_t UISCR_MapFunctionToNode(uint32_t function) {
    return function < UISCR_MENU_FUNCTIONS ? kFunctionNode[function] : 0;
}

// Gives 0 after a report when the row's function is out of range. A row whose function has no
// serving node is reported too, but its node is still returned and the caller goes on with it.
uint32_t UISCR_GetRowNode(uint16_t row) {
    const uint16_t f = UISCR_GetRowFunction(row);
    if (f >= UISCR_MENU_FUNCTIONS) {
        SYSERR_Report(kErrFunctionRange, SYSERR_HERE(), row, f);
        return 0;
    }
    const uint32_t node = kFunctionNode[f];
    if (node == 0 || node == UISCR_NODE_UNSERVED) SYSERR_Report(kErrUnservedRow, SYSERR_HERE(), row, f);
    return node;
}

int UISCR_IsDataMenuNode(uint32_t node) { return IsDataNode(node) ? 1 : 0; }

// Finds the row through the index alone, without regard to the radio's mode. UISCR_FindMenuEntry
// is the lookup that takes the mode into account.
uint16_t UISCR_GetMenuDbRow(uint32_t node) {
    UISCR_BuildMenuIndex();
    if (node >= kNodeCount) SYSERR_BoundsTrap();
    const uint32_t f = g_index.node_function[node];
    return f == 0 ? 0 : g_index.function_row[f];
}

// Finds the row where a node's menu starts in the present mode. A result of 0 stands for no
// function, an empty table or no matching entry.
uint16_t UISCR_FindMenuEntry(uint32_t node) {
    UISCR_BuildMenuIndex();
    if (node >= kNodeCount) SYSERR_BoundsTrap();
    const uint32_t f = g_index.node_function[node];
    if (f == 0) return 0;
    uint32_t mode;
    // These nodes have their entries under mode 0 whatever the radio does. The other nodes use
    // mode 1 on a trunked radio and mode 2 on a conventional one.
    if (node == 336 || node == 337 || (node >= 425 && node <= 429)) {
        mode = 0;
    } else {
        mode = UIMMI_IsNotConventional() ? 1 : 2;
    }
    NeedUiDatabase(kEntryTable);
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, kEntryTable);
    if (end == 0) return 0;
    // The first search narrows the range to one function and the second narrows that range to one
    // mode. The order matters: the entry table has to be sorted by function and, within a
    // function, by mode.
    if (!DB_FindKeyRange(nullptr, kEntryFunction, f, &first, &end)) return 0;
    if (!DB_FindKeyRange(nullptr, kEntryMode, mode, &first, &end)) return 0;
    return static_cast<uint16_t>(DB_ReadParam(nullptr, kEntryRow, first, 0, 16, 0, 0));
}

// Callers test for nonzero, not for a positive number: an offered leaf gives -1, a refused one 0
// and a submenu the number of its offered children. A submenu with three children, one of them a
// submenu with nothing offered, gives 2. The rows must form a tree, since a row that led back to
// itself would recurse without end.
int16_t UISCR_CountOfferedItems(uint16_t row, uint32_t parent_node) {
    const uint32_t node = UISCR_GetRowNode(row);
    if (!IsDataNode(node)) return UIMMI_IsMenuItemOffered(node, parent_node, 1) ? -1 : 0;
    int16_t offered = 0;
    uint16_t entry = ReadRowField(kRowFirst, row);
    const uint16_t count = ReadRowField(kRowCount, row);
    for (uint16_t i = 0; i < count; ++i) {
        if (UISCR_CountOfferedItems(entry, node) != 0) ++offered;
        // Siblings are chained by row number. The child count ends the walk, not an end mark in
        // the link, so count and chain have to agree.
        entry = ReadRowField(kRowNext, entry);
    }
    // Tested after the count so that it overrides a result of 0 and the submenu stays in its
    // parent's list.
    if (UISCR_GetRowFunction(row) == kFunctionAlwaysShown) return -1;
    return offered;
}

// Replaces the record's list of offered rows. The record owns the buffer, so entry_rows must be
// null or come from an earlier load when this is called. The destroy event frees the last one.
void UISCR_LoadMenuItems(uint16_t row, UISCR_MenuWindow* record) {
    if (record->entry_rows != nullptr) OS_Free(record->entry_rows);
    record->entry_rows = nullptr;
    record->entry_count = 0;
    const uint16_t count = ReadRowField(kRowCount, row);
    if (count == 0) return;
    // Sized for all children, while entry_count tells how many places hold offered rows.
    auto* rows = static_cast<uint16_t*>(OS_Calloc(count, sizeof(uint16_t)));
    const uint32_t node = UISCR_GetRowNode(row);
    uint16_t taken = 0;
    uint16_t entry = ReadRowField(kRowFirst, row);
    for (uint16_t i = 0; i < count; ++i) {
        if (UISCR_CountOfferedItems(entry, node) != 0) {
            if (entry == 0) SYSERR_Report(kErrZeroEntryRow, SYSERR_HERE(), row, i);
            rows[taken++] = entry;
        }
        entry = ReadRowField(kRowNext, entry);
    }
    if (taken == 0) {
        // With nothing offered, the buffer goes and the record keeps a null pointer with a count
        // of 0. The destroy event reports a data menu that has a count but no buffer.
        OS_Free(rows);
        return;
    }
    record->entry_rows = rows;
    record->entry_count = taken;
}

// Builds a data menu for one row. The checks that can refuse come before the items are loaded, so
// an early return leaves no buffer behind.
Pw_Window* UISCR_CreateMenuWindow(Pw_Window* parent, uint32_t value, uint32_t variant, uint16_t row) {
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, value, variant);
    const uint32_t node = UISCR_GetRowNode(row);
    if (!IsDataNode(node)) return nullptr;
    // Nodes 416 to 419 keep their own id. All other data menus share the submenu id and differ by
    // their row, which is why UISCR_LayoutMenuItems compares rows as well.
    head.node_id = (node >= 416 && node <= 419) ? node : UISCR_NODE_SUBMENU;
    head.variant = kMenuVariant;
    head.background = UIMMI_GetRoleColour(kRoleBackground);
    head.text_colour = UIMMI_GetRoleColour(kRoleText);
    head.status_line_flag = 1;
    head.menu_row = row;
    char title[UISCR_MENU_LABEL_CHARS + 1] = "";
    UIMMI_GetMenuEntryLabel(row, title, sizeof title);
    CopyBounded(head.title, sizeof head.title, title);

    UISCR_MenuWindow scratch{};
    // The items are loaded before the window exists because the right label depends on whether
    // there are any.
    UISCR_LoadMenuItems(row, &scratch);
    SetLabel(&head.label1, kLabelLeft);
    SetLabel(&head.label2, scratch.entry_count > 0 ? kLabelRight : 0);

    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(UISCR_MenuWindow));
    UISCR_MenuWindow* r = RecordOf(w);
    r->row = row;
    r->function = UISCR_GetRowFunction(row);
    // The buffer passes from scratch to the window's record here. Scratch must not be freed
    // afterwards, since the destroy event frees the buffer through the record.
    r->entry_rows = scratch.entry_rows;
    r->entry_count = scratch.entry_count;
    // The list window comes before FitWindow because VisibleRows asks it for the number of lines.
    // FillDisplayItems has to run in between, as it sets the entry count that FitWindow reads.
    r->list_window = UISCR_CreateListWindow(w, 1);
    r->first_shown = 0;
    r->selected = 0;
    FillDisplayItems(r);
    r->wrap = static_cast<uint8_t>(GUI_IsWrapAroundSet());
    r->dial_entry = 0;
    FitWindow(r, VisibleRows(r));
    // Conventional radios use node 92 as the digit node; a trunked radio the
    // tree's trunked digit node (kept in the head's number field).
    uint32_t digit = kConventionalDigitNode;
    if (UIMMI_IsNotConventional()) digit = UIMMI_GetTrunkedDigitNode();
    r->head.number = digit;
    if (uint32_t type = 0; UIMMI_GetNodeDialEntryType(GUI_MaskNodeId(r->head.node_id), &type)) {
        if (UIMMI_BeginDialEntry(type)) {
            r->dial_entry = 1;
        } else {
            // The refusal is posted instead of closing here, so the caller still gets a window.
            // The menu's handler then gives the refusal indication and closes it.
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventCloseRefused, 0);
        }
    }
    GUI_SetWidgetPaint(w, UISCR_PaintMenuWindow, UISCR_MenuWindowHandleEvent);
    w->focusable = 1;
    (void)UISCR_MenuAutoSelect(r);
    if (r->function == kFunctionClock && GEO_IsClockSet() == 0) GEO_ClearClockSet();
    return w;
}

// Refills the items and keeps the highlight on the same item, on the same screen line where that
// is possible. If the item is gone, the highlight returns to the top.
void UISCR_LayoutMenuItems(UISCR_MenuWindow* record, uint32_t visible_lines) {
    UISCR_MenuWindow* r = record;
    uint32_t node = 0;
    uint16_t row = 0;
    const bool had = r->selected < r->entries;
    if (had) {
        // Read before FillDisplayItems overwrites the items, which still hold the old list here.
        node = r->items[r->selected].id;
        if (node == UISCR_NODE_SUBMENU) row = r->items[r->selected].row;
    }
    const uint32_t old_line = r->selected >= r->first_shown ? static_cast<uint32_t>(r->selected - r->first_shown) : 0;
    FillDisplayItems(r);
    uint32_t s = 0;
    if (had) {
        for (uint32_t i = 0; i < r->entries; ++i) {
            if (r->items[i].id == node && (node != UISCR_NODE_SUBMENU || r->items[i].row == row)) {
                s = i;
                break;
            }
        }
    }
    r->selected = static_cast<uint8_t>(s);
    const uint32_t c = r->entries;
    const uint32_t v = visible_lines;
    if (c <= v) {
        r->first_shown = 0;
        r->last_shown = static_cast<uint8_t>(c == 0 ? 0 : c - 1);
        return;
    }
    uint32_t first = 0;
    if (s > old_line) first = (s - old_line + v - 1 < c) ? s - old_line : c - v;
    r->first_shown = static_cast<uint8_t>(first);
    r->last_shown = static_cast<uint8_t>(first + v - 1);
}

// Option screens are left alone because their items come from the choice body, not from the row
// table. The rows must be loaded before the layout, which builds the new items from them.
void UISCR_RefreshMenu(Pw_Window* menu) {
    UISCR_MenuWindow* r = RecordOf(menu);
    if (r == nullptr || r->is_option != 0) return;
    UISCR_LoadMenuItems(r->row, r);
    UISCR_LayoutMenuItems(r, VisibleRows(r));
    SetLabel(&r->head.label2, r->entry_count > 0 ? kLabelRight : 0);
    Redraw(menu);
}

// Finds the innermost open submenu from the active window outwards. Menus of nodes 416 to 419 keep
// their own ids and are passed over. A result of 0 can also mean that no submenu is open.
uint16_t UISCR_GetOpenMenuAttribute(void) {
    Pw_Window* w = FindOpenWindow(GUI_GetActiveWidget(), UISCR_NODE_SUBMENU);
    if (w == nullptr) return 0;
    return ReadRowField(kRowAttribute, RecordOf(w)->row);
}

// ---- menu window navigation

int UISCR_MenuCursorDown(UISCR_MenuWindow* r, uint32_t wrap) {
    if (r->entries == 0) return 0;
    // The number of lines comes from the shown range itself, so the range keeps its size through
    // scrolling and wrapping.
    const uint32_t rows = std::max<uint32_t>(1, static_cast<uint32_t>(r->last_shown - r->first_shown) + 1);
    if (r->selected + 1u >= r->entries) {
        if (wrap == 0) return 0;
        r->selected = 0;
        r->first_shown = 0;
        // With a range of 4 lines the wrap to the top shows entries 0 to 3. Both cursor functions
        // return 1 when the highlight moved and 0 when it stopped at an end or the menu is empty.
        r->last_shown = static_cast<uint8_t>(rows - 1);
        return 1;
    }
    ++r->selected;
    if (r->selected > r->last_shown) {
        ++r->first_shown;
        ++r->last_shown;
    }
    return 1;
}

int UISCR_MenuCursorUp(UISCR_MenuWindow* r, uint32_t wrap) {
    if (r->entries == 0) return 0;
    const uint32_t rows = std::max<uint32_t>(1, static_cast<uint32_t>(r->last_shown - r->first_shown) + 1);
    if (r->selected == 0) {
        if (wrap == 0) return 0;
        // Wrapping up from the top with 10 entries and 4 lines selects entry 9 and shows 6 to 9.
        r->selected = static_cast<uint8_t>(r->entries - 1);
        r->last_shown = r->selected;
        r->first_shown = static_cast<uint8_t>(r->entries - rows);
        return 1;
    }
    --r->selected;
    if (r->selected < r->first_shown) {
        --r->first_shown;
        --r->last_shown;
    }
    return 1;
}

// Moves the highlight alone and wraps whatever the wrap setting is. The shown range stays as it
// was, unlike with UISCR_MenuCursorUp. UISCR_MenuStepForward does the same in the other direction.
void UISCR_MenuStepBack(UISCR_MenuWindow* r) {
    if (r->entries == 0) return;
    r->selected = static_cast<uint8_t>(r->selected == 0 ? r->entries - 1 : r->selected - 1);
}

void UISCR_MenuStepForward(UISCR_MenuWindow* r) {
    if (r->entries == 0) return;
    r->selected = static_cast<uint8_t>(r->selected + 1u >= r->entries ? 0 : r->selected + 1);
}

static void MenuMove(Pw_Window* window, bool down) {
    UISCR_MenuWindow* r = RecordOf(window);
    if (r == nullptr) return;
    const int moved = down ? UISCR_MenuCursorDown(r, r->wrap) : UISCR_MenuCursorUp(r, r->wrap);
    if (moved == 0) {
        UIMMI_IndicationOnId(18);
        // Without wrap, a key held at the end of the list would otherwise bring the same
        // indication with each repeat.
        GUI_StopKeyRepeat(window);
        return;
    }
    Redraw(window);
    UIMMI_IndicationOn5();
    // Comes after the move because it reads the newly selected item. On data menus it does
    // nothing.
    PreviewChoice(r);
}

void UISCR_MenuKeyDown(Pw_Window* window) { MenuMove(window, true); }
void UISCR_MenuKeyUp(Pw_Window* window) { MenuMove(window, false); }

// An option screen applies its choice, while a data menu opens the node of its highlighted item.
// An empty menu gives the refusal indication and stays open.
void UISCR_MenuOpenSelected(Pw_Window* window) {
    UISCR_MenuWindow* r = RecordOf(window);
    if (r == nullptr || r->entries == 0) {
        UIMMI_IndicationOn6();
        return;
    }
    if (r->is_option != 0) {
        UISCR_ApplyOption(window);
        return;
    }
    // This refers into the window's record and is read again after GUI_OpenNode, so the record has
    // to outlive that call.
    const UISCR_MenuDisplayItem& item = r->items[r->selected];
    switch (item.id) {
        case 11: case 13: case 14: case 134:
            // opened as they are: no indication, no refusal screen
            (void)GUI_OpenNode(window, item.id, r->head.value, item.text_id, 0);
            return;
        case 77: case 78:
            (void)GUI_OpenNode(window, item.id, r->head.value, 0, 0);
            return;
        case 305:
            // back to the main display, then the engine's step
            (void)GUI_CloseLevels(window, kAllLevels);
            UIMMI_EngineStep();
            return;
        default: break;
    }
    const uint16_t row = IsDataNode(item.id) ? item.row : 0;
    Pw_Window* opened = GUI_OpenNode(window, item.id, r->head.value, item.text_id, row);
    // The refusal screen is for nodes that are not data menus. A data menu that does not open
    // leaves the present menu as it is.
    if (opened == nullptr && !IsDataNode(item.id)) {
        GUI_OpenNode(window, kNodeRefused, 0, 0, 0);
        return;
    }
    if (!IsDataNode(item.id)) UIMMI_IndicationOn5();
}

// Closes the menu and opens its digit node with the pressed key. Without a digit node the menu
// stays open and the key has no effect.
void UISCR_MenuDigitKey(Pw_Window* window, uint32_t key_word) {
    UISCR_MenuWindow* r = RecordOf(window);
    if (r == nullptr) return;
    // Data-driven menus keep their digit node in the head's number field.
    const uint32_t node = r->is_option != 0 ? r->head.digit_node : r->head.number;
    const uint32_t key = GUI_MaskNodeId(key_word);
    if (key < 1 || key > 12) return;
    // Node 137 takes the ten digits but not the star and hash keys.
    if (node == 0 || (node == kNodeDigitCodes && (key == 11 || key == 12))) return;
    static const char kKeys[] = "0123456789*#";
    // The parent is read first because CloseWindow closes the window and queues its release. The
    // digit screen then takes the menu's place under that parent.
    Pw_Window* parent = window->parent;
    CloseWindow(window);
    (void)GUI_OpenScreenWithArg(parent, node, key, static_cast<uint8_t>(kKeys[key - 1]));
}

void UISCR_PaintMenuWindow(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    UISCR_MenuWindow* r = RecordOf(w);
    if (r == nullptr) return;
    // Runs before the title and the items are read, so what the hook changes in the record shows
    // in this same paint.
    if (r->is_option != 0 && r->body.before_paint != nullptr) r->body.before_paint(w);
    if (r->head.status_line_flag != 0) {
        GUI_SetStatusLineText(kTitleAlignment, 0, 0, r->head.title, UIMMI_GetRoleColour(kTitleColourRole));
    }
    gc->colour = r->head.background;
    GUI_ClearWindow(gc);
    UISCR_DisplayLine lines[UISCR_MENU_DISPLAY_ITEMS] = {};
    for (uint32_t i = 0; i < r->entries; ++i) {
        CopyBounded(lines[i].text, sizeof lines[i].text, r->items[i].text);
        lines[i].highlight = i == r->selected ? 1 : 0;
    }
    if (r->list_window != nullptr) UISCR_FillListWindow(r->list_window, lines, r->entries, r->first_shown, 0, 0);
    uint32_t up = 0;
    uint32_t down = 0;
    if (r->entries > 1) {
        if (r->wrap != 0) {
            up = down = 1;
        } else {
            // Without wrap an arrow shows only where the cursor can still move: on the first of
            // three entries just the down arrow, on the middle one both. With wrap both show as
            // soon as there is more than one entry.
            up = r->selected != 0 ? 1 : 0;
            down = r->selected + 1u < r->entries ? 1 : 0;
        }
    }
    // A menu that is painted while another screen is active must not put its own labels and arrows
    // on the soft keys.
    if (GUI_GetActiveWidget() == w) GUI_SetNotificationContent(&r->head.label1, &r->head.label2, up, down, nullptr);
}

// Items that the send key opens on a trunked radio as key 14 would.
static bool OpensOnSendKey(uint32_t item) {
    return item == 320 || item == 321 || item == 322 || item == 338 || item == 339 || item == 341;
}

// Takes the key twice: the masked code decides, and the full key word is handed on to the digit
// and idle handlers. A result of 1 means that the key is used up.
static int MenuKey(Pw_Window* w, UISCR_MenuWindow* r, uint32_t key, uint32_t key_word) {
    if (key >= 1 && key <= 12) {
        // Digits: a trunked radio leaves the menu for its digit node; a
        // conventional one takes them as the idle screen does.
        if (UIMMI_IsNotConventional()) {
            UISCR_MenuDigitKey(w, key_word);
        } else {
            UISCR_ConvIdleKey(w, key_word);
        }
        return 1;
    }
    switch (key) {
        case 13:
            // A nonzero answer from the hook means that it has dealt with the key, and the screen
            // then stays open.
            if (r->is_option != 0 && r->body.command_hook != nullptr && r->body.command_hook(w) != 0) return 1;
            UIMMI_IndicationOn5();
            CloseWindow(w);
            return 1;
        case 14: UISCR_MenuOpenSelected(w); return 1;
        case 15: UISCR_MenuKeyUp(w); return 1;
        case 16: UISCR_MenuKeyDown(w); return 1;
        case 23:
            if (UIMMI_IsNotConventional()) {
                // An empty menu has no selected item, so the count is tested before the item is
                // read.
                if (r->entries != 0 && OpensOnSendKey(r->items[r->selected].id)) {
                    UISCR_MenuOpenSelected(w);
                } else {
                    GUI_ScheduleRedraw(0);
                }
            } else if (UIMMI_IsViewIdle()) {
                UISCR_ConvIdleKey(w, key_word);
            } else {
                GUI_ScheduleRedraw(0);
            }
            return 1;
        default:
            // other keys go on to the parent window
            return 0;
    }
}

// Returns 1 for events that end here and 0 for those that go on. UISCR_OptionScreenHandleEvent
// passes on whatever it does not finish itself, so the steps below serve both kinds of screen.
int UISCR_MenuWindowHandleEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    UISCR_MenuWindow* r = RecordOf(w);
    if (r == nullptr) return 0;
    switch (event->kind) {
        case Pw_EV_KEY:
            if (GUI_KeyValueType(static_cast<uint32_t>(event->arg1)) != 0) return 1;
            return MenuKey(w, r, GUI_MaskNodeId(static_cast<uint32_t>(event->arg1)), static_cast<uint32_t>(event->arg1));
        case Pw_EV_KEY_RELEASE:
            GUI_RestartScreenTimer(0);
            return 1;
        case Pw_EV_COMMAND:
            if (event->arg1 == 1) CloseWindow(w);
            return 1;
        case Pw_EV_FOCUS_IN:
            if (r->is_option != 0 && r->body.on_focus != nullptr) r->body.on_focus(w);
            if (r->head.status_line_flag != 0) {
                // the title shows in the status line, above this window
                GUI_ShowStatusLine();
                if (Pw_Window* line = GUI_GetStatusLineWindow(); line != nullptr) Pw_WindowRaise(line);
            } else {
                GUI_HideHeaderWindows();
            }
            GUI_RaiseNotificationWindow();
            // The menu of node 211 shows a notice that waited for it.
            if (GUI_MaskNodeId(r->head.node_id) == kNodeNoticeMenu) UIMMI_PostNoticeCheck();
            Redraw(w);
            return 1;
        case Pw_EV_MAPPED:
            // the list window shows with the screen
            if (r->list_window != nullptr && r->list_window->mapped == 0) Pw_WindowMap(r->list_window);
            return 0;
        case Pw_EV_DESTROYED:
            if (r->head.variant != kMenuVariant && r->is_option == 0) {
                SYSERR_Report(kErrNotAMenu, SYSERR_HERE(), r->head.node_id, 0);
            }
            if (r->entry_count != 0 && r->entry_rows == nullptr && r->is_option == 0) {
                SYSERR_Report(kErrNoItemBuffer, SYSERR_HERE(), r->head.node_id, r->entry_count);
            }
            // The hook runs before the buffer is released, so it still finds the record complete.
            if (r->is_option != 0 && r->body.on_destroy != nullptr) r->body.on_destroy(w);
            // A mode change this screen waited for is not waited for any more.
            UIMMI_EndModeRequestFor(w);
            if (r->entry_rows != nullptr) OS_Free(r->entry_rows);
            // Cleared so that a later load or a second destroy event does not free the same buffer
            // again.
            r->entry_rows = nullptr;
            r->entry_count = 0;
            return 0;
        case Pw_EV_SIGNAL: {
            const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
            if (m == nullptr) return 0;
            switch (m->number) {
                case kEventKeyRepeat: {
                    const uint32_t key = GUI_GetLastKeyCode();
                    // A held key repeats for the two cursor keys. Key 13 when held closes the
                    // window directly, without the command hook that a single press asks first.
                    if (key == 15 || key == 16) return MenuKey(w, r, key, key);
                    if (key == 13) CloseWindow(w);
                    return 1;
                }
                case kEventCloseRefused:
                    UIMMI_IndicationOn6();
                    CloseWindow(w);
                    return 1;
                case kEventClose: CloseWindow(w); return 1;
                case kEventAutoSelect: UISCR_MenuOpenSelected(w); return 1;
                case kEventPopup: (void)GUI_HandlePopupRequest(m, w); return 1;
                default: return 0;
            }
        }
        case Pw_EV_TREE:
            // The theme changed: the colours come from the new scheme (the
            // fonts of the text styles are taken at each paint).
            r->head.background = UIMMI_GetRoleColour(kRoleBackground);
            r->head.text_colour = UIMMI_GetRoleColour(kRoleText);
            return 0;
        default: return 0;
    }
}

// ---- option-selection screens

Pw_Window* UISCR_CreateOptionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    if (parent == nullptr) parent = GUI_GetActiveWidget();
    if (parent == nullptr) return nullptr;
    // A node of another kind has no choice body, and the screen then gets the default labels and
    // no title from here.
    const UIMMI_ChoiceBody* body =
        UIMMI_GetNodeKind(node) == UIMMI_KIND_CHOICE_MENU ? &UIMMI_GetNodeBody(node)->choice : nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 0);
    GUI_InitWidgetFromNode(&head, node);
    head.widget_class = kKindChoice;
    head.background = UIMMI_GetRoleColour(kRoleBackground);
    head.text_colour = UIMMI_GetRoleColour(kRoleText);
    SetLabel(&head.label1, body != nullptr && body->left_label != 0 ? body->left_label : kLabelLeft);
    SetLabel(&head.label2, body != nullptr && body->right_label != 0 ? body->right_label : kLabelRight);
    if (body != nullptr && body->title != 0) {
        char title[UISCR_MENU_LABEL_CHARS + 1] = "";
        UIMMI_GetShortLabel(body->title, title, sizeof title);
        CopyBounded(head.title, sizeof head.title, title);
    }
    // A titled choice shows its title in the status line.
    if (head.title[0] != '\0') head.status_line_flag = 1;
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(UISCR_MenuWindow));
    UISCR_MenuWindow* r = RecordOf(w);
    r->is_option = 1;
    if (body != nullptr) r->body = *body;
    // The subject is the setting number that ApplySetting, OptionCurrentItem and PreviewChoice
    // switch on.
    r->setting = r->body.subject;
    r->list_window = UISCR_CreateListWindow(w, r->head.status_line_flag);
    const uint32_t count = std::min<uint32_t>(r->body.item_count, UISCR_MENU_MAX_ITEMS);
    for (uint32_t i = 0; i < count; ++i) SetOptionText(&r->items[i], r->body.items[i]);
    r->entries = static_cast<uint8_t>(count);
    r->selected = 0;
    r->first_shown = 0;
    // The test for 0 keeps the subtraction from wrapping when there are no items or no lines.
    // Three items on 4 lines give last_shown 2.
    r->last_shown = static_cast<uint8_t>(std::min(count, VisibleRows(r)) == 0 ? 0 : std::min(count, VisibleRows(r)) - 1);
    r->wrap = static_cast<uint8_t>(GUI_IsWrapAroundSet());
    // Called before the default item is read, so the hook can still change it in the window's
    // record.
    if (r->body.on_open != nullptr) r->body.on_open(w);
    const uint32_t current = r->body.default_item != 0 ? r->body.default_item : OptionCurrentItem(r);
    if (current != 0) UISCR_SelectOptionItem(w, current);
    // These two choices stop at their ends.
    if (r->setting == 44 || r->setting == 54) r->wrap = 0;
    if (uint32_t type = 0; UIMMI_GetNodeDialEntryType(node, &type)) {
        if (UIMMI_BeginDialEntry(type)) {
            r->dial_entry = 1;
        } else {
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventCloseRefused, 0);
        }
    }
    GUI_SetWidgetPaint(w, UISCR_PaintMenuWindow, UISCR_OptionScreenHandleEvent);
    w->focusable = 1;
    return w;
}

// Highlights the item with this id and notes it as the current value, even when the item is
// missing. A missing item is reported and the highlight stays where it was. Nothing is repainted
// here.
void UISCR_SelectOptionItem(Pw_Window* screen, uint32_t item_id) {
    UISCR_MenuWindow* r = RecordOf(screen);
    if (r == nullptr) return;
    r->current_value = item_id;
    uint32_t at = r->entries;
    for (uint32_t i = 0; i < r->entries; ++i) {
        if (r->items[i].id == item_id) {
            at = i;
            break;
        }
    }
    if (at == r->entries) {
        SYSERR_Report(kErrOptionItemMissing, SYSERR_HERE(), r->setting, item_id);
        return;
    }
    while (r->selected != at) {
        if (UISCR_MenuCursorDown(r, 1) == 0) {
            SYSERR_Report(kErrOptionMove, SYSERR_HERE(), r->setting, item_id);
            return;
        }
    }
}

void UISCR_ApplyOption(Pw_Window* window) {
    UISCR_MenuWindow* r = RecordOf(window);
    if (r == nullptr || r->entries == 0) return;
    // Read before the hook or the setting's action runs, so a change they make to the record does
    // not alter which item is applied.
    const uint32_t item = r->items[r->selected].id;
    if (r->body.on_select != nullptr) {
        // The select hook decides: 0 closes, 1 redraws, other values keep it open.
        const int result = r->body.on_select(window, item);
        if (result == 0) {
            CloseWindow(window);
        } else if (result == 1) {
            GUI_ScheduleRedraw(0);
        }
        return;
    }
    if (ApplySetting(window, r, item)) CloseWindow(window);
}

// Handles the choosing keys and the end of a preview. Everything else, including the focus-out and
// destroy events after their steps here, goes on to UISCR_MenuWindowHandleEvent, which releases
// the screen's resources.
int UISCR_OptionScreenHandleEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    UISCR_MenuWindow* r = RecordOf(w);
    if (r == nullptr) return 0;
    if (event->kind == Pw_EV_KEY && GUI_KeyValueType(static_cast<uint32_t>(event->arg1)) == 0) {
        const uint32_t key = GUI_MaskNodeId(static_cast<uint32_t>(event->arg1));
        if (key == 14) {
            UISCR_ApplyOption(w);
            return 1;
        }
        if (key == 23) {
            // The send key chooses on a conventional radio with the view idle.
            if (w == GUI_GetActiveWidget() && !UIMMI_IsNotConventional() && UIMMI_IsViewIdle()) UISCR_ApplyOption(w);
            return 1;
        }
    }
    // Leaving the colour scheme choice takes back a preview not applied.
    if ((event->kind == Pw_EV_FOCUS_OUT || event->kind == Pw_EV_DESTROYED) && r->setting == 56) {
        HAL_RestoreDisplayType();
        // The screen is drawn again on focus-out but not on destroy, where restoring the type is
        // enough.
        if (event->kind == Pw_EV_FOCUS_OUT) ShowDisplayType(UIMMI_GetDisplayType());
    }
    // Leaving the backlight choice lights the display as its mode says.
    if (event->kind == Pw_EV_FOCUS_OUT && r->setting == 5) {
        const uint32_t mode = UIMMI_GetIlluminationMode();
        UIMMI_SetIlluminationOn(mode != UIMMI_ILLUM_OFF ? 1 : 0);
        if (mode == UIMMI_ILLUM_AUTO) UIMMI_RestartBacklightTimer(0);
    }
    return UISCR_MenuWindowHandleEvent(event);
}

// Asks for the present value of a setting that is kept elsewhere. The pairs are setting and
// request code, so setting 7 asks for code 11. Settings 29 and 32 are handled apart, and an
// unknown setting is reported with nothing sent.
void UISCR_SendOptionValue(uint32_t setting) {
    static constexpr uint32_t kCodes[][2] = {{7, 11}, {8, 10}, {10, 1},  {12, 9},  {16, 0},  {17, 16},
                                             {20, 5}, {22, 12}, {26, 13}, {27, 14}, {34, 4}, {53, 19}};
    for (const auto& c : kCodes) {
        if (c[0] == setting) {
            UIMMI_RequestOptionValue(c[1]);
            return;
        }
    }
    if (setting == 29) {
        UIMMI_RequestOptionValue(6);
    } else if (setting == 32) {
        UIMMI_RequestPers1CD1(2, 0);
    } else {
        SYSERR_Report(kErrOptionValue, SYSERR_HERE(), setting, 0);
    }
}

// Sends a chosen item as value 1 for item 1 and value 3 for any other. Setting 7 with item 2 thus
// goes out as code 11, value 3, extra 0.
void UISCR_SendOptionItem(uint32_t setting, uint32_t item) {
    static constexpr uint32_t kCodes[][2] = {{7, 11},  {8, 10},  {10, 1},  {12, 9},  {16, 0},
                                             {17, 16}, {22, 12}, {26, 13}, {27, 14}, {34, 4},
                                             {41, 2},  {45, 18}, {47, 8},  {53, 19}};
    uint32_t code = 27;
    bool known = false;
    for (const auto& c : kCodes) {
        if (c[0] == setting) {
            code = c[1];
            known = true;
        }
    }
    if (!known) SYSERR_Report(kErrOptionApply, SYSERR_HERE(), setting, item);
    // The on item of setting 45 is 19, so it is turned into item 1 first and goes out as value 1.
    // Item 18 goes out as value 3.
    if (setting == 45) item = item == 19 ? 1 : item;
    const uint32_t extra = setting == 45 ? 1 : setting == 47 ? 2 : 0;
    UIMMI_RequestPersOption(code, item == 1 ? 1 : 3, extra);
}

// The kind-3 constructor under the name its other callers use.
Pw_Window* UISCR_CreateMenuScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return UISCR_CreateOptionScreen(parent, node, a, b);
}

// Clearing the index also clears its built flag, so the next lookup reads the row table again from
// the database loaded by then.
void UISCR_MenuResetForTest(void) {
    g_index = MenuIndex{};
    g_options = EngineOptions{};
}

void UISCR_MenuSetSwitchForTest(uint32_t setting, uint8_t on) {
    // Any nonzero value is stored as 1, and a setting number above 56 is ignored.
    if (setting < kSettingKinds) g_options.on[setting] = on != 0 ? 1 : 0;
}

}  // extern "C"
