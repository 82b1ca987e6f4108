// Widget record access, lookups along the active window chain, row layout,
// the group-0x1C requests that screens send, the radio choice table and the
// keypad sequences of the widget layer.
#include "gui/gui_widgets.h"

#include "gui/gui_popup.h"

#include <cstring>

#include "drivers/hal_board.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/standin_entry_view.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Error numbers.
constexpr uint32_t kErrNodeIdZero = 487;
constexpr uint32_t kErrNodeIdHigh = 488;
constexpr uint32_t kErrNullWindow = 489;
constexpr uint32_t kErrNoRecord = 490;
constexpr uint32_t kErrLayoutCountZero = 2013;
// A widget window without its record: a broken invariant.
constexpr uint32_t kFatalNoRecord = 490;

// GUI_SetWidgetNodeId reports ids above this limit but still stores them.
constexpr uint32_t kHighestCodeBuiltNode = 411;
// Reaching this node ends the upward searches in GUI_IsNodeOnActiveChain and
// GUI_FindBelowAncestorWithId, so windows above it are not considered.
constexpr uint32_t kIdleNode = 1;
constexpr uint32_t kMaxFittingRows = 6;

constexpr uint16_t kReqDial = 0x1C3C;
constexpr uint16_t kReq1C49 = 0x1C49;
constexpr uint16_t kReq1C3E = 0x1C3E;
constexpr uint16_t kReq1C4D = 0x1C4D;
// A marker rather than a kind to send: GUI_PostDialRequest replaces it with the value of
// UIMMI_OvrGetC3FByte13 while it builds the message.
constexpr uint32_t kKindFromOverride = 11;

// The radio choice table in a radio view record's extension record (a byte
// image, words big-endian): the 84-byte block that mirrors the chosen
// record, the current index (the dial kind the dial requests carry) and the
// current value, then 11 entries {slot, value}.
constexpr uint32_t kChoiceBlockBytes = 84;
constexpr uint32_t kChoiceEntries = 11;
// One past the last valid slot (0 to 10), so the same number can stand for "no slot" in an entry
// and "no choice" in the current index.
constexpr uint32_t kChoiceEmpty = 11;
constexpr uint32_t kChoiceIndexAt = kChoiceBlockBytes;
constexpr uint32_t kChoiceValueAt = kChoiceIndexAt + 4;
constexpr uint32_t kChoiceEntriesAt = kChoiceValueAt + 4;
// The table ends at 84 + 4 + 4 + 11 * 8 = 180 bytes; the extension record must hold at least that,
// because the writers below do not test offsets at run time.
static_assert(kChoiceEntriesAt + kChoiceEntries * 8 <= UIMMI_EXTENSION_BYTES);

// The last character given to GUI_DetectStarHash, kept between calls; 0 after a completed
// sequence, so that its characters cannot take part in the next one.
char g_previous_char = 0;

// Accepts a null window and then yields null, so lookups can pass on the result of
// GUI_GetActiveWidget without testing it first.
GUI_WidgetBase* RecordOf(Pw_Window* window) {
    return window != nullptr ? static_cast<GUI_WidgetBase*>(window->user_data) : nullptr;
}

// The setters' record: a widget window always has one.
GUI_WidgetBase* RequireRecord(Pw_Window* window, uint32_t caller) {
    GUI_WidgetBase* r = RecordOf(window);
    // The setters use the returned pointer without a test, so a missing record has to stop here.
    // The caller value makes the error point at the setter and not at this helper.
    if (r == nullptr) SYSERR_Fatal(kFatalNoRecord, reinterpret_cast<uintptr_t>(window) & 0xFFFFFFFFu, caller);
    return r;
}

// A label of spaces counts as empty: "" and "   " give false, " A" gives true. The text must not
// be null.
bool HasVisibleText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ' ') return true;
    }
    return false;
}

void LoadLabel(GUI_WidgetLabel* label, uint32_t label_id) {
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    // Terminates the fetched text inside its own buffer before it is measured below.
    l.text[sizeof(l.text) - 1] = '\0';
    // Clearing first matters when a short label replaces a longer one: nothing of the old text
    // remains behind the new characters.
    std::memset(label->text, 0, sizeof(label->text));
    // At most 8 characters; the rest of the field stays zero.
    std::memcpy(label->text, l.text, strnlen(l.text, 8));
}

// Writes at most max characters plus a NUL, so dst needs max + 1 bytes. A null text becomes an
// empty string; bytes after the NUL are not touched.
void PutText(uint8_t* dst, const char* text, uint32_t max) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (n < max && text[n] != '\0') ++n;
        std::memcpy(dst, text, n);
    }
    dst[n] = 0;
}

// Sender and receiver are both the local node and sub-address, as the request goes to a task of
// this same node. The request builders fill in their fields from byte 12 on.
uint8_t* NewRequest(uint16_t length, uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, sub, own, sub});
}

// The last step of each request: the builders write all fields before this call and do not touch
// the message afterwards.
void Send(uint16_t number, uint8_t* msg) {
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(msg));
}

}  // namespace

extern "C" {

// ---- record access

GUI_WidgetBase* GUI_GetWindowRecord(Pw_Window* window) { return RecordOf(window); }

// Gives 0 for a null window or a missing record too, which a caller cannot tell from a real margin
// of 0.
uint8_t GUI_WidgetMarginField(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r != nullptr ? r->margin : 0;
}

uint32_t GUI_WidgetAlignmentField(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r != nullptr ? r->alignment : 0;
}

void GUI_SetWidgetHandler(Pw_Window* window, Pw_EventFn* handler) {
    RequireRecord(window, SYSERR_HERE())->handler = handler;
}

// Unlike the setters that use RequireRecord, this one reports a null window or a missing record
// and returns, leaving the system running.
void GUI_SetWidgetNodeId(Pw_Window* window, uint32_t node_id) {
    if (window == nullptr) {
        SYSERR_Report(kErrNullWindow, SYSERR_HERE(), node_id, 0);
        return;
    }
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr) {
        SYSERR_Report(kErrNoRecord, SYSERR_HERE(), node_id, 0);
        return;
    }
    // An id out of range is only reported: 0 or 412, for example, produces a report and is stored
    // all the same by the assignment below.
    if (node_id == 0) SYSERR_Report(kErrNodeIdZero, SYSERR_HERE(), node_id, 0);
    if (node_id > kHighestCodeBuiltNode) SYSERR_Report(kErrNodeIdHigh, SYSERR_HERE(), node_id, 0);
    r->node_id = node_id;
}

void GUI_SetWidgetTitleFromId(Pw_Window* window, uint32_t label_id) {
    LoadLabel(&RequireRecord(window, SYSERR_HERE())->label1, label_id);
}

void GUI_SetWidgetSubtitleFromId(Pw_Window* window, uint32_t label_id) {
    LoadLabel(&RequireRecord(window, SYSERR_HERE())->label2, label_id);
}

// Tests label1, which GUI_SetWidgetTitleFromId fills. The record's title field, written by the
// GUI_SetWidgetTextFrom functions, plays no part here.
int GUI_WidgetHasTitle(Pw_Window* window) {
    return HasVisibleText(RequireRecord(window, SYSERR_HERE())->label1.text) ? 1 : 0;
}

int GUI_WidgetHasSubtitle(Pw_Window* window) {
    return HasVisibleText(RequireRecord(window, SYSERR_HERE())->label2.text) ? 1 : 0;
}

void GUI_SetWidgetTextFromText(Pw_Window* window, uint32_t text_id) {
    GUI_WidgetBase* r = RequireRecord(window, SYSERR_HERE());
    UIMMI_GetText(text_id, r->title, sizeof(r->title));
}

void GUI_SetWidgetTextFromShortLabel(Pw_Window* window, uint32_t label_id) {
    GUI_WidgetBase* r = RequireRecord(window, SYSERR_HERE());
    UIMMI_GetShortLabel(label_id, r->title, sizeof(r->title));
}

void GUI_SetWidgetTextFromNodeTitle(Pw_Window* window, uint32_t node_id) {
    GUI_WidgetBase* r = RecordOf(window);
    // A window without a record is passed over silently here, whereas the two text setters above
    // treat it as fatal.
    if (r == nullptr) return;
    GUI_GetMenuNodeTitle(node_id, r->title, sizeof(r->title));
}

void GUI_SetWidgetNumber(Pw_Window* window, uint32_t value) {
    RequireRecord(window, SYSERR_HERE())->number = value;
}

// Stores the state at the moment of the call; the flag does not follow later changes unless this
// is called again.
void GUI_SetWidgetTrunkedFlag(Pw_Window* window) {
    RequireRecord(window, SYSERR_HERE())->trunked = UIMMI_IsNotConventional() ? 1 : 0;
}

void* GUI_GetWidgetAttachment(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r != nullptr ? r->attachment : nullptr;
}

void GUI_SetWidgetAttachment(Pw_Window* window, void* pointer) {
    GUI_WidgetBase* r = RequireRecord(window, SYSERR_HERE());
    // Setting the pointer already held must do nothing: going on would free the block and then
    // keep the pointer to it.
    if (r->attachment == pointer) return;
    // The record owns its attachment, so the old one is freed on replacement. A new pointer must
    // therefore come from the OS heap; passing null frees the old block and leaves none.
    if (r->attachment != nullptr) OS_Free(r->attachment);
    r->attachment = pointer;
}

// ---- the active chain

uint32_t GUI_GetActiveWidgetId(void) {
    // The result is 0 when there is no active widget or it has no record.
    const GUI_WidgetBase* r = RecordOf(GUI_GetActiveWidget());
    return r != nullptr ? r->node_id : 0;
}

// Climbs from the active widget through its parents, so the nearest window wins if an id occurs
// twice. Windows without a record are skipped, and windows off this chain are not found.
Pw_Window* GUI_FindWidgetById(uint32_t node_id) {
    for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
        const GUI_WidgetBase* r = RecordOf(w);
        if (r != nullptr && r->node_id == node_id) return w;
    }
    return nullptr;
}

// Visits the active widget first, then each parent, until the visitor returns non-zero. The
// visitor's third argument is 1 for the active widget and 0 for the others. It may free its own
// window but must leave the parent alive, since the walk goes on there.
void GUI_ForEachOnActiveChain(void* data, GUI_ChainFn* function) {
    if (function == nullptr) return;
    // The visitor may dismiss the window it is given (a pop-up closing
    // itself frees it): its parent is taken before the call.
    Pw_Window* active = GUI_GetActiveWidget();
    for (Pw_Window* w = active; w != nullptr;) {
        Pw_Window* parent = w->parent;
        if (function(data, w, w == active ? 1 : 0) != 0) return;
        w = parent;
    }
}

int GUI_IsNodeOnActiveChain(uint32_t node_id1, uint32_t node_id2) {
    for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
        const GUI_WidgetBase* r = RecordOf(w);
        if (r == nullptr) continue;
        // Tested before the comparison with the wanted ids, so asking for the idle node itself
        // gives 0 as well.
        if (r->node_id == kIdleNode) return 0;
        // Data menu nodes are told apart by the menu row they show and not by their node id, so
        // the wanted ids are first turned into menu entries.
        if (UISCR_IsDataMenuNode(r->node_id) != 0) {
            if (r->menu_row == UISCR_FindMenuEntry(node_id1) || r->menu_row == UISCR_FindMenuEntry(node_id2))
                return 1;
        } else if (r->node_id == node_id1 || r->node_id == node_id2) {
            return 1;
        }
    }
    return 0;
}

// Finds the child through which window hangs below the wanted ancestor. With A over B over C,
// starting at C and asking for A gives B. A null result means the idle node came first; if the
// chain ends without either, the starting window itself is returned.
Pw_Window* GUI_FindBelowAncestorWithId(Pw_Window* window, uint32_t node_id1, uint32_t node_id2) {
    if (window == nullptr) return nullptr;
    Pw_Window* w = window;
    while (w->parent != nullptr) {
        const GUI_WidgetBase* pr = RecordOf(w->parent);
        if (pr != nullptr) {
            // The wanted ids are compared before the idle test, so the idle node can itself be the
            // ancestor asked for.
            if (pr->node_id == node_id1 || pr->node_id == node_id2) return w;
            if (pr->node_id == kIdleNode) return nullptr;
        }
        w = w->parent;
    }
    return window;
}

int GUI_IsClass4FocusIdle(void) {
    // The class test has to come first: only a class 4 widget has a record that may be read as
    // GUI_Class4Record.
    if (GUI_GetFocusWidgetClass() != 4) return 0;
    const auto* r = static_cast<const GUI_Class4Record*>(GUI_GetActiveWidget()->user_data);
    return r != nullptr && r->busy == 0 ? 1 : 0;
}

void GUI_CloseTopScreenChildren(uint32_t /*argument*/) {
    Pw_Window* top = GUI_GetTopScreen();
    if (top == nullptr) return;
    const auto* r = static_cast<const GUI_ScreenRecord*>(top->user_data);
    // The screen's own window survives. Without a record there is nothing to spare, and all
    // children are destroyed.
    Pw_Window* keep = r != nullptr ? r->own_window : nullptr;
    Pw_Window* child = top->first_child;
    while (child != nullptr) {
        // The sibling is read before the destruction, because the child's link is gone with it.
        Pw_Window* next = child->next;
        // The whole tree of each screen goes: a menu's list window and the
        // screens opened over it are freed with it (a widget that frees its
        // own record when destroyed is not freed a second time).
        if (child != keep) GUI_DestroyWindowTree(child);
        child = next;
    }
}

void GUI_ReopenStatusBar(void) {
    GUI_DestroyStatusBar();
    GUI_OpenScreenDefault(GUI_GetRootScreen(), 140, 0);
}

// Each output pointer may be null if that value is not wanted. Without a root screen the values
// are all 0.
void GUI_GetScreenArea(int16_t* x, int16_t* y, int16_t* width, int16_t* height) {
    const Pw_Window* root = GUI_GetRootScreen();
    const int16_t vx = root != nullptr ? root->x : 0;
    const int16_t vy = root != nullptr ? root->y : 0;
    const int16_t vw = root != nullptr ? root->width : 0;
    const int16_t vh = root != nullptr ? root->height : 0;
    if (x != nullptr) *x = vx;
    if (y != nullptr) *y = vy;
    if (width != nullptr) *width = vw;
    if (height != nullptr) *height = vh;
}

int GUI_AlwaysTrue(void) { return 1; }

GUI_KeypadFn* GUI_GetKeypadHandler(void) { return UIMMI_GetKeypadInput; }

// ---- layout

uint32_t GUI_CountFittingRows(Pw_Window* window, uint32_t style, uint16_t top, uint16_t row_height) {
    // Boards that do not show group names always get a single row, whatever the window's height.
    if (BOARD_ShowsGroupNames() == 0) return 1;
    const uint16_t h = static_cast<uint16_t>(window->height);
    const uint16_t l = static_cast<uint16_t>(UIMMI_GetStyleLineHeight(window, style));
    const uint16_t m = static_cast<uint16_t>(UIMMI_GetWidgetTopMargin(window));
    const uint32_t a = UIMMI_GetWidgetAlignment(window);
    const uint16_t s = static_cast<uint16_t>(UIMMI_GetThemeItemSpacing(window));
    // Example with alignment 1: height 100, top 10, margin 8, row height 4, line height 12 and
    // spacing 2 leave 90 - 4 = 86 available. The used height runs 20, 38, 56, 74, 92, so 4 rows
    // fit.
    uint16_t available = static_cast<uint16_t>(h - top);
    uint16_t used = 0;
    // The alignment decides where the top margin counts: 3 takes it from the available height, 2
    // adds it to the used height, 4 ignores it, and other values split it between both sides.
    if (a == 3) {
        available = static_cast<uint16_t>(available - m);
    } else if (a == 4) {
    } else if (a == 2) {
        used = m;
    } else {
        available = static_cast<uint16_t>(available - m / 2);
        used = static_cast<uint16_t>(m / 2);
    }
    used = static_cast<uint16_t>(used + row_height + l);
    uint32_t rows = 0;
    while (available >= used && rows < kMaxFittingRows) {
        ++rows;
        // Spacing is added from the second row on, since it lies between rows and the first has
        // none before it.
        used = static_cast<uint16_t>(used + row_height + l + s);
    }
    return rows;
}

int GUI_LayoutRowPositions(Pw_GC* gc, uint32_t count, uint32_t with_descent, int16_t start, int16_t item_height,
                           int16_t* positions) {
    if (BOARD_ShowsGroupNames() == 0) return 0;
    if (count == 0) {
        SYSERR_Report(kErrLayoutCountZero, SYSERR_HERE(), 0, 0);
        return 0;
    }
    // On each path that returns 0 the positions array stays unwritten, so the caller must check
    // the result before using it. On success it must have room for count entries.
    if (gc == nullptr || gc->window == nullptr || gc->font == nullptr || positions == nullptr) return 0;
    Pw_Window* window = gc->window;
    const int32_t a = gc->font->ascent;
    const int32_t d = gc->font->descent;
    const int32_t h = window->height;
    const int32_t m = UIMMI_GetWidgetTopMargin(window);
    const int32_t s = UIMMI_GetThemeItemSpacing(window);
    const uint32_t alignment = UIMMI_GetWidgetAlignment(window);
    const int32_t text = with_descent != 0 ? a + d : a;
    const int32_t r = item_height + text;
    const int32_t n = static_cast<int32_t>(count);
    // Centres the block of rows in the space below start; adding the ascent moves from the top of
    // the text to its baseline. With height 100, start 10, margin 8, spacing 2, item height 4,
    // ascent 8, descent 2 counted and 3 rows, the free space is 90 - 54 = 36, so y = 10 + 18 + 8 =
    // 36.
    int32_t y = start + ((h - start) - (m + s * (n - 1) + r * n)) / 2 + a;
    // The centring reserved the whole margin; alignment 2 now puts all of it above the rows and
    // alignment 1 half. In the example above the first row moves from 36 to 44 or 40, and the
    // following rows are 16 apart.
    if (alignment == 2) y += m;
    if (alignment == 1) y += m / 2;
    for (uint32_t i = 0; i < count; ++i) {
        positions[i] = static_cast<int16_t>(y);
        y += item_height + s + text;
    }
    return 1;
}

// ---- requests

void GUI_PostDialRequest(uint16_t handle, uint8_t b, const char* text, uint8_t text_length, uint8_t d, uint16_t e,
                         uint16_t f, uint16_t g, uint8_t h, uint32_t kind) {
    uint8_t* m = NewRequest(GUI_DIAL_REQUEST_BYTES, kReqDial);
    be::Put16(m + 12, handle);
    // The marker kind is resolved here, at the time of sending, so the request carries the value
    // current at that moment.
    be::Put32(m + 16, kind == kKindFromOverride ? UIMMI_OvrGetC3FByte13() : kind);
    m[20] = b;
    // The length is sent as the caller gave it and is not measured from the text, which PutText
    // cuts at GUI_DIAL_TEXT_MAX. Callers have to keep the two in step.
    m[21] = text_length;
    m[22] = d;
    be::Put16(m + 24, e);
    be::Put16(m + 26, f);
    be::Put16(m + 28, g);
    m[30] = h;
    PutText(m + 31, text, GUI_DIAL_TEXT_MAX);
    Send(kReqDial, m);
}

void GUI_PostDialRequestShort(uint16_t handle, uint8_t b, const char* text, uint8_t text_length, uint8_t d, uint8_t h,
                              uint32_t kind) {
    GUI_PostDialRequest(handle, b, text, text_length, d, 0, 0, 0, h, kind);
}

void GUI_PostDialString(uint16_t handle, const char* text, uint8_t d, uint16_t e, uint16_t f, uint16_t g) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    // Limited before the conversion to one byte, so a long string cannot wrap to a small length
    // and the length agrees with what PutText copies.
    const uint8_t length = static_cast<uint8_t>(n < GUI_DIAL_TEXT_MAX ? n : GUI_DIAL_TEXT_MAX);
    GUI_PostDialRequest(handle, 0, text, length, d, e, f, g, 0, kKindFromOverride);
}

void GUI_RequestDialCall(uint16_t id, const char* text, uint8_t a, uint16_t b, uint16_t c, uint16_t d) {
    // The MMI's dial string, as GUI_PostDialString sends it but with the
    // argument in byte 20: kind 11, the current dial kind of the entry.
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    const uint8_t length = static_cast<uint8_t>(n < GUI_DIAL_TEXT_MAX ? n : GUI_DIAL_TEXT_MAX);
    GUI_PostDialRequest(id, a, text, length, 0, b, c, d, 0, kKindFromOverride);
}

// The parameter names give the byte offset of each field in the message; their order in the call
// is a different one, so match arguments by name and not by position.
void GUI_PostRequest1C49(uint16_t at28, const char* text, uint32_t at24, uint32_t at16, uint32_t at12, uint32_t at20,
                         uint16_t at30) {
    uint8_t* m = NewRequest(GUI_REQUEST_1C49_BYTES, kReq1C49);
    be::Put32(m + 12, at12);
    be::Put32(m + 16, at16);
    be::Put32(m + 20, at20);
    be::Put32(m + 24, at24);
    be::Put16(m + 28, at28);
    be::Put16(m + 30, at30);
    PutText(m + 33, text, GUI_1C49_TEXT_MAX);
    // Measured on the copy in the message, so the length is right for a text that was cut and is 0
    // for a null text.
    m[32] = static_cast<uint8_t>(std::strlen(reinterpret_cast<const char*>(m + 33)));
    Send(kReq1C49, m);
}

void GUI_PostRequest1C49Short(uint16_t at28, uint32_t at24, uint32_t at16, uint32_t at12) {
    GUI_PostRequest1C49(at28, "", at24, at16, at12, 0, 0);
}

void GUI_PostRequest1C49NoText(uint16_t at28, uint32_t at24, uint32_t at16, uint32_t at12, uint32_t at20,
                               uint16_t at30) {
    GUI_PostRequest1C49(at28, "", at24, at16, at12, at20, at30);
}

void GUI_PostRequest1C3E(uint16_t at12, uint32_t at16, uint8_t at20) {
    uint8_t* m = NewRequest(GUI_REQUEST_1C3E_BYTES, kReq1C3E);
    be::Put16(m + 12, at12);
    be::Put32(m + 16, at16);
    m[20] = at20;
    Send(kReq1C3E, m);
}

void GUI_SendEntryText(uint16_t record_value, uint8_t b, const char* text, uint8_t length, uint8_t e, uint8_t value,
                       uint32_t type) {
    GUI_PostDialRequestShort(record_value, b, text, length, e, value, type);
}

// Maps onto the request by offset: record_value goes to byte 28, b to 24, type to 16, d to 12, e
// to 20 and f to 30.
void GUI_PostEntryAction(uint16_t record_value, const char* text, uint32_t b, uint32_t type, uint32_t d, uint32_t e,
                         uint16_t f) {
    GUI_PostRequest1C49(record_value, text, b, type, d, e, f);
}

void GUI_RequestEntryMode(uint16_t view_value, uint32_t entry_class, uint32_t zero) {
    GUI_PostRequest1C3E(view_value, entry_class, static_cast<uint8_t>(zero));
    // The view side is told right after the request is sent, without waiting for an answer.
    UIMMI_EntryModeRequested(entry_class);
}

// Note the order of the last two arguments: the second goes to byte 20 and the third to byte 16.
void GUI_PostRequest1C4D(uint16_t at12, uint32_t at20, uint32_t at16) {
    uint8_t* m = NewRequest(GUI_REQUEST_1C4D_BYTES, kReq1C4D);
    be::Put16(m + 12, at12);
    be::Put32(m + 16, at16);
    be::Put32(m + 20, at20);
    Send(kReq1C4D, m);
}

// ---- radio choice table

int GUI_LoadRadioChoiceTable(const uint8_t* message) {
    if (message == nullptr) return 0;
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    // The table goes to the record of the node named in the message, which need not be the current
    // record that GUI_SelectRadioChoice works on.
    if (!UIMMI_FindRecordByNode(message[10], &index)) return 0;
    UIMMI_RadioRecord* rec = UIMMI_GetRadioRecord(index);
    if (rec == nullptr || rec->data == nullptr || rec->data->extension == nullptr) return 0;
    uint8_t* ext = rec->data->extension;
    // All slots are emptied first, so a slot the new message does not mention reads as empty with
    // value 0 and keeps nothing from an earlier table.
    for (uint32_t i = 0; i < kChoiceEntries; ++i) {
        be::Put32(ext + kChoiceEntriesAt + i * 8, kChoiceEmpty);
        be::Put32(ext + kChoiceEntriesAt + i * 8 + 4, 0);
    }
    // Only the pairs the message really holds are read.
    const uint16_t length = be::Get16(message);
    // The pairs start at byte 16 and take 8 bytes each. A message of 40 bytes holds 3 pairs, so a
    // count of 5 in byte 12 is cut to 3; 16 bytes or fewer give none.
    const uint32_t room = length > 16 ? (length - 16u) / 8u : 0;
    uint32_t count = message[12];
    if (count > room) count = room;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = be::Get32(message + 16 + i * 8);
        const uint32_t value = be::Get32(message + 20 + i * 8);
        // Slots above 10 have no place in the table and are skipped. If a slot comes twice, the
        // later value stays.
        if (slot >= kChoiceEntries) continue;
        be::Put32(ext + kChoiceEntriesAt + slot * 8, slot);
        be::Put32(ext + kChoiceEntriesAt + slot * 8 + 4, value);
    }
    // A new table cancels the current choice until GUI_SelectRadioChoice sets one. The mirrored
    // block at the start of the extension is left as it was.
    be::Put32(ext + kChoiceIndexAt, kChoiceEmpty);
    be::Put32(ext + kChoiceValueAt, 0);
    return 1;
}

void GUI_SelectRadioChoice(uint32_t /*argument*/, uint32_t index, const uint8_t* block) {
    // Index 11 is the answer "no such choice": no current choice, value 0.
    if (index > kChoiceEmpty) return;
    UIMMI_RadioRecord* rec = UIMMI_GetCurrentRecord();
    if (rec == nullptr || rec->data == nullptr || rec->data->extension == nullptr) return;
    uint8_t* ext = rec->data->extension;
    be::Put32(ext + kChoiceIndexAt, index);
    // Index 11 has no entry behind it, so its value is set to 0 and not read from the table. A
    // slot that the last message left empty gives 0 too.
    be::Put32(ext + kChoiceValueAt, index < kChoiceEntries ? be::Get32(ext + kChoiceEntriesAt + index * 8 + 4) : 0);
    // The block must hold 84 bytes. With a null block the earlier copy remains while index and
    // value have already changed.
    if (block != nullptr) std::memcpy(ext, block, kChoiceBlockBytes);
}

// ---- keypad sequences

int GUI_DetectStarHash(uint32_t* out_code, char character, uint32_t flag) {
    // The pair is tested before the lone '#', so "*#" gives code 1 even when flag is set. Clearing
    // the stored character makes a further '#' count as a new one.
    if (g_previous_char == '*' && character == '#') {
        if (out_code != nullptr) *out_code = 1;
        g_previous_char = 0;
        return 1;
    }
    // With flag set, a '#' that does not follow '*' is a sequence of its own, with code 2.
    if (flag != 0 && character == '#') {
        if (out_code != nullptr) *out_code = 2;
        g_previous_char = 0;
        return 1;
    }
    g_previous_char = character;
    // A '*' returns 1 as well but leaves out_code unwritten, so a caller should preset it to tell
    // a begun sequence from a finished one. With flag 0, "*5#" returns 1, 0, 0, because the 5
    // replaces the stored '*'.
    return character == '*' ? 1 : 0;
}

int GUI_IsHashKeyCode(uint32_t code, uint32_t /*ignored*/, uint32_t flag) {
    // 35 is the character code of '#'. Only bit 0 of flag counts: if it is set, the answer is 0
    // for each code.
    return code == 35 && (flag & 1u) == 0 ? 1 : 0;
}

// Choice 1 sends the "on" request for types 1, 2 and 4; choice 2 sends the "off" request for type
// 1 only. The result is 0 in a single case, type 2 or 4 with choice 2, where nothing is sent.
int GUI_ApplyChoice1C15(uint32_t type, uint32_t choice) {
    if (type == 1) {
        if (choice == 1) UIMMI_RequestPers1C15On();
        if (choice == 2) UIMMI_RequestPers1C15Off();
        return 1;
    }
    if (type == 2 || type == 4) {
        if (choice == 1) {
            UIMMI_RequestPers1C15On();
            return 1;
        }
        return choice == 2 ? 0 : 1;
    }
    return 1;
}

// The stored character is the only state this module keeps between calls, so clearing it is a full
// reset.
void GUI_WidgetsResetForTest(void) { g_previous_char = 0; }

}  // extern "C"
