// List-selection screens (see the header): the screen record and its list
// window, the list requests and their answers, the rows and display lines,
// type-ahead, the next-node rule, the list timer, the event handler with the
// item-callback protocol and the entry check, and the screens of list kind 31.
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/panel_caps.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "gui/gui_texteditor.h"
#include "location/geo_clock.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_tones.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_list_window.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrNoParent = 158;
constexpr uint32_t kErrNotListOpen = 231;
constexpr uint32_t kErrNotListStart = 251;
constexpr uint32_t kErrOrigin = 658;
constexpr uint32_t kErrOneEntry = 688;
constexpr uint32_t kErrPageMode = 1006;
constexpr uint32_t kErrModeGrant = 1328;
constexpr uint32_t kErrPendingResult = 1783;
constexpr uint32_t kErrPendingKind = 1790;
constexpr uint32_t kErrOpener = 239;
constexpr uint32_t kFatalOwner = 0;

// Sent in two places here: UISCR_PostListPrepare puts 1 in the field at offset 12, and the 0x1CEC
// branch of HandleSignal answers with 0 there.
constexpr uint16_t kMsgPrepare = 0x1CED;
// These sizes count from the start of the message, so the header is included. The select request,
// for example, ends with a four-byte field at offset 20, which makes 24; a field added behind the
// last one needs a larger size here.
constexpr uint32_t kPrepareBytes = 20;
constexpr uint32_t kCloseBytes = 16;
constexpr uint32_t kSelectBytes = 24;
constexpr uint32_t kOperationBytes = 20;

constexpr uint16_t kEvListTimer = 0x8007;
constexpr uint16_t kEvKeyRepeat = 0x8004;
constexpr uint16_t kEvInactivity = 0x8005;
constexpr uint16_t kEvOpenNode = 0x8020;
constexpr uint16_t kEvPopup = 0x8023;
constexpr uint16_t kEvCloseRefused = 0x8025;
constexpr uint16_t kEvRedraw = 0x8032;

constexpr uint32_t kLabelLeft = 1;
constexpr uint32_t kLabelRight = 22;
constexpr uint32_t kLabelTypeAhead = 4;
constexpr uint32_t kTextEmpty = 180;
constexpr uint32_t kTextRefused = 179;
constexpr uint32_t kTextBusy = 178;
constexpr uint32_t kRoleBackground = 24;
constexpr uint32_t kRoleText = 25;
constexpr uint32_t kTitleAlignment = 3;
constexpr uint32_t kTitleColourRole = 1;
constexpr uint32_t kIndEnd = 18;
constexpr uint32_t kIndRefusedMode = 195;
constexpr uint32_t kLineIndent = 3;
// Both the size of the line array in ShowRowsFrom and the bound BuildLines stops at, so the two
// must keep using this one constant.
constexpr uint32_t kMaxLines = 12;
constexpr uint32_t kNodeNeedsMode = 135;
constexpr uint32_t kNodeDigitCodes = 137;
// AppendValueText cuts longer numbers to this many digits from the left: 12345678 is shown as
// 1234567.
constexpr uint32_t kValueTextChars = 7;
constexpr DB_ParamId kWrapOption = DB_MakeId(2, 0x26, 0x00);

// State shared by all list screens rather than kept per window. pending_move waits for the next
// list that opens and is used up by it, row_limit affects lists of kind 48, and confirm_flag is
// raised by a timer callback and cleared by whoever reads it.
struct Module {
    uint32_t pending_move;
    uint32_t row_limit;
    uint8_t confirm_flag;
};
Module g{};

// Tells whether a window is a list screen by its event handler; user_data may be cast to
// UISCR_ListScreen only when that handler is installed. Most entry points start here, so a null
// window, a window without a record or another kind of window gives a null pointer instead of a
// wrong cast.
UISCR_ListScreen* Record(Pw_Window* w) {
    if (w == nullptr || w->user_data == nullptr || w->event != UISCR_ListScreenHandleEvent) return nullptr;
    return static_cast<UISCR_ListScreen*>(w->user_data);
}

uint32_t NodeOf(const UISCR_ListScreen* s) { return GUI_MaskNodeId(s->head.node_id); }

void CopyBounded(char* to, uint32_t size, const char* from) { (void)UTIL_StrCopyBounded(to, from, size); }

void SetLabel(GUI_WidgetLabel* label, uint32_t label_id) {
    std::memset(label->text, 0, sizeof label->text);
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    CopyBounded(label->text, sizeof label->text, l.text);
}

// A label counts as blank when nothing but spaces comes before its terminator, or when spaces fill
// the whole array. HandleKey uses this to refuse keys 13 and 14 while their label shows no text: "
// " is blank, " A" is not.
bool IsBlank(const GUI_WidgetLabel& label) {
    for (const char c : label.text) {
        if (c == '\0') return true;
        if (c != ' ') return false;
    }
    return true;
}

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }

void Send(OS_Message* m) { OS_ForwardMessage(OS_TASK_PERS, m->number, m); }

// ---- closing: the windows are freed once the event that closed them has
// been delivered (a record must outlive the handler that runs on it).

void FreeLater(void* payload) {
    // The payload holds the bytes of the window pointer itself, as CloseScreen copied them in, so
    // it is read back with memcpy and not cast to a window.
    Pw_Window* w = nullptr;
    std::memcpy(&w, payload, sizeof w);
    GUI_DestroyWidgetWindow(w);
}

// Walks the tree depth first and adds a window after its children. For a window W with children A
// and B, where A has a child A1, the order is A1, A, B, W, so children are freed before their
// parents. n is the running count passed through the recursion, and max bounds the array.
uint32_t Collect(Pw_Window* w, Pw_Window** out, uint32_t n, uint32_t max) {
    for (Pw_Window* c = w->first_child; c != nullptr && n < max; c = c->next) n = Collect(c, out, n, max);
    if (n < max) out[n++] = w;
    return n;
}

// Windows that one of these three modules frees must be left out of the delayed freeing in
// CloseScreen, or they would be freed twice.
bool FreesItself(Pw_Window* w) {
    return GUI_WindowFreesItself(w) != 0 || GUI_PopupWindowFreesItself(w) != 0 || UISCR_MainDisplayFreesItself(w) != 0;
}

// Closes a screen and everything opened above it.
void CloseScreen(Pw_Window* w) {
    // A window without a parent is left alone, so the root of the tree cannot be closed this way.
    if (w == nullptr || w->parent == nullptr) return;
    Pw_Window* windows[32];
    // The tree is collected and filtered before GUI_CloseWindow, while the windows are still
    // linked and can still be asked who frees them. The filter works in place, which is fine
    // because keep never runs ahead of i.
    const uint32_t n = Collect(w, windows, 0, 32);
    uint32_t keep = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!FreesItself(windows[i])) windows[keep++] = windows[i];
    }
    GUI_CloseWindow(w);
    for (uint32_t i = 0; i < keep; ++i) {
        // Each remaining window is freed by a call message queued to the UI engine task. The
        // handler that asked for the close can therefore go on using its window and record until
        // it returns, as several callers here do.
        void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, FreeLater, sizeof windows[i]);
        std::memcpy(p, &windows[i], sizeof windows[i]);
        OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
    }
}

// Closes count menu levels from the window up (stopping below node 1).
void CloseLevels(Pw_Window* w, uint32_t count) {
    // A count of 1 closes just this window. A count of 3 climbs two parents and closes from there,
    // which takes the windows in between along. The climb ends early at a window without a parent
    // or record, or at node 1, so a large count cannot close the bottom screen.
    if (count == 0 || w == nullptr || w->parent == nullptr) return;
    Pw_Window* at = w;
    for (uint32_t i = 1; i < count; ++i) {
        Pw_Window* up = at->parent;
        const GUI_WidgetBase* r = up != nullptr ? GUI_GetWindowRecord(up) : nullptr;
        if (up == nullptr || up->parent == nullptr || r == nullptr || GUI_MaskNodeId(r->node_id) == 1) break;
        at = up;
    }
    CloseScreen(at);
}

void Redraw(Pw_Window* w) {
    UISCR_ListScreen* s = Record(w);
    if (s != nullptr && s->list_window != nullptr) Pw_WindowRepaint(s->list_window);
    Pw_WindowRepaint(w);
}

// Gives 0 when the screen has no list window, so callers that subtract 1 or need at least one row
// have to guard against it.
uint32_t VisibleRows(const UISCR_ListScreen* s) {
    return s->list_window != nullptr ? UISCR_GetVisibleRows(s->list_window) : 0;
}

char KeyChar(uint32_t key) { return UIMMI_KeyPositionToChar(key); }

// Puts a defined 0 in the out byte and returns 0 when no callback is installed, so callers can
// test both without asking first. With a callback it goes through UISCR_CallItemCallback, and so
// the tones and the closing of levels apply here too.
uint32_t Callback(Pw_Window* w, UISCR_ListScreen* s, uint32_t reason, uint8_t* out) {
    *out = 0;
    if (s->callback == nullptr) return 0;
    return UISCR_CallItemCallback(w, reason, out);
}

// ---- the value text of the rows of nodes 31 and 65..73

void AppendValueText(UILIST_PageItem* item) {
    char value[kValueTextChars + 1];
    std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(item->value));
    size_t at = std::strlen(item->text);
    const size_t room = sizeof item->text - 1;
    // The separator byte goes in only when it fits, and digits that do not fit are dropped. "Ann"
    // with value 42 becomes "Ann", the byte 0x13, then "42". room leaves out the last array
    // element, so the terminator written at the end stays inside the array even for a full text.
    if (at < room) item->text[at++] = '\x13';
    for (const char* v = value; *v != '\0' && at < room; ++v) item->text[at++] = *v;
    item->text[at] = '\0';
}

bool AppendsValue(uint32_t node) { return node == 31 || (node >= 65 && node <= 73); }

// ---- display lines

uint32_t BuildLines(const UISCR_ListScreen* s, UISCR_DisplayLine* lines, uint32_t* first_highlight) {
    // With one or two visible rows a row shows just its first line; with more, each newline in the
    // row's text starts a further line. With three visible rows, "Ann\nHome" and "Bob" become the
    // lines "Ann", "   Home" and "Bob".
    const bool indent = VisibleRows(s) > 2;
    uint32_t n = 0;
    *first_highlight = UINT32_MAX;
    for (uint32_t row = s->first_row; row <= s->last_row && row < UISCR_LIST_ROWS && n < kMaxLines; ++row) {
        const char* text = s->rows[row].text;
        const uint8_t hl = row == s->highlighted ? 1 : 0;
        bool first = true;
        while (n < kMaxLines) {
            const char* end = std::strchr(text, '\n');
            const size_t len = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
            UISCR_DisplayLine& line = lines[n];
            std::memset(&line, 0, sizeof line);
            if (first) {
                std::memcpy(line.text, text, std::min<size_t>(len, UISCR_LIST_LINE_CHARS));
            } else {
                std::memset(line.text, ' ', kLineIndent);
                // A continuation line loses as many characters as its indent takes, so indent and
                // text together keep to the same line width as a first line.
                std::memcpy(line.text + kLineIndent, text,
                            std::min<size_t>(len, UISCR_LIST_LINE_CHARS - kLineIndent));
            }
            line.highlight = hl;
            // Remembers the first line of the highlighted row. It stays UINT32_MAX when that row
            // is not among the lines, which ShowRowsFrom reads as no need to scroll.
            if (hl != 0 && *first_highlight == UINT32_MAX) *first_highlight = n;
            ++n;
            first = false;
            if (end == nullptr || !indent) break;
            text = end + 1;
        }
    }
    return n;
}

// ---- requests

OS_Message* Request(uint16_t number, uint32_t size) {
    OS_Message* m = UIMMI_AllocPersRequest(size);
    m->number = number;
    return m;
}

// Common body of UISCR_PostListRelease and UISCR_PostListRequest. Without a tag there is no list
// to name, and nothing is sent. The offset travels as 16 bits in two's complement, so -1 is sent
// as 0xFFFF.
void SelectRequest(uint8_t tag, int32_t offset, uint32_t code, uint32_t argument) {
    if (tag == UISCR_LIST_NO_TAG) return;
    OS_Message* m = Request(UILIST_MSG_SELECT, kSelectBytes);
    auto* p = reinterpret_cast<uint8_t*>(m);
    p[12] = tag;
    be::Put16(p + 14, static_cast<uint16_t>(offset));
    be::Put32(p + 16, code);
    be::Put32(p + 20, argument);
    Send(m);
}

// Called when the timer callback returns 3. The second flag lets UISCR_OpenNextNode go on without
// first sending a select request, and it stays set until the timer is restarted.
void TimerFlagsSet(UISCR_ListScreen* s) {
    s->timer_flags[0] = 1;
    s->timer_flags[1] = 1;
    g.confirm_flag = 1;
}

// The key table of the screen's event handler.
int HandleKey(Pw_Window* w, UISCR_ListScreen* s, uint32_t key);
int HandleSignal(Pw_Window* w, UISCR_ListScreen* s, const OS_Message* m);

// Resumes an open that UISCR_OpenNextNode put off, with the key it was asked for. The forced
// argument of 1 skips the step that put it off, which would otherwise repeat without end.
void RunPendingOpen(Pw_Window* w, UISCR_ListScreen* s) {
    if (s->open_pending != 0) UISCR_OpenNextNode(w, s, s->pending_key, 1);
}

// One step with a page of one item: the rows already on the screen are kept and just the item
// reached is fetched. The request tag 1 comes back in the answer and makes UISCR_HandleListPage
// sound a tone.
void Scroll(UISCR_ListScreen* s, uint32_t direction) {
    UISCR_ScrollList(1, direction, 1, 0, 1, &s->list);
}

// Stores the items on the rows from `start` on (rows outside the screen's
// rows are left out), formats them and shows the rows.
int ShowRowsFrom(Pw_Window* w, UISCR_ListScreen* s, int32_t start, uint32_t count, const UILIST_PageItem* items,
                 uint32_t stale) {
    // The paint hold set when the list was requested ends here, with the first page to show. Until
    // then UISCR_PaintListScreen draws nothing.
    UISCR_HoldListWindowPaint(s->list_window, 0);
    if (stale != 0) std::memset(s->rows, 0, sizeof s->rows);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t row = start + static_cast<int32_t>(i);
        // Items can fall outside the rows at either end; start is even negative when a page that
        // ends at the highlight holds more items than there are rows above it.
        if (row < s->first_row || row > s->last_row || row >= static_cast<int32_t>(UISCR_LIST_ROWS)) continue;
        UILIST_PageItem& r = s->rows[row];
        r = items[i];
        r.text[sizeof r.text - 1] = '\0';
        // The item is stored in its row before the callback runs, because the callback finds it
        // through formatting_row and edits it in place. The automatic value text is used only when
        // no callback is installed.
        if (s->callback != nullptr) {
            s->formatting_row = static_cast<uint8_t>(row);
            uint8_t out = 0;
            (void)Callback(w, s, UISCR_REASON_FORMAT_ROW, &out);
        } else if (AppendsValue(NodeOf(s))) {
            AppendValueText(&r);
        }
        // Taken after the formatting, which may have made the text longer or shorter than the one
        // received.
        r.length = static_cast<uint8_t>(std::strlen(r.text));
    }
    // For kind 48 the rows from the limit on are blanked. With a limit of 2 and four visible rows,
    // rows 0 and 1 stay; with the start value 0 every row is blanked.
    if (s->list.kind == 48 && g.row_limit < VisibleRows(s)) {
        for (uint32_t row = g.row_limit; row < UISCR_LIST_ROWS; ++row) s->rows[row] = UILIST_PageItem{};
    }
    uint8_t out = 0;
    // A result of 4 ends the display here. The return value 0 makes UISCR_HandleListPage leave out
    // the tone, the timer restart and a postponed refresh as well.
    if (s->callback != nullptr && Callback(w, s, UISCR_REASON_ROWS_STORED, &out) == 4) return 0;
    UISCR_DisplayLine lines[kMaxLines];
    uint32_t first_highlight = 0;
    const uint32_t n = BuildLines(s, lines, &first_highlight);
    const uint32_t visible = VisibleRows(s);
    uint32_t first = 0;
    if (first_highlight != UINT32_MAX && visible != 0 && first_highlight >= visible) {
        first = first_highlight - visible + 1;
    }
    if (s->list_window != nullptr) {
        // The cursor stands after the typed text; with nothing typed it would
        // sit on the highlighted entry's first letter and show that letter
        // uninverted after every step (each page restarts the blink shown).
        const uint32_t cursor = s->list.typeahead != 0 && s->list.typeahead_length != 0 ? 1 : 0;
        UISCR_FillListWindow(s->list_window, lines, n, first, cursor, s->list.typeahead_length);
    }
    Redraw(w);
    return 1;
}

// ---- the rows of a wrapping list keep the list's order
//
// A page starts at the list's current item; on a wrapping list it goes on
// past the last item to the first. Put on the rows as it comes, the page of
// a list that fits the screen would show the list turned round, starting at
// whichever item is current, and stepping across the end of the list would
// move the rows instead of the highlight. The rows keep the list's order
// instead, with the highlight on the current item: a page that wraps is
// turned back when it holds the whole list; otherwise the rows are asked for
// again as the page that ends at the current item (cut where the list
// starts) and the page from it on (cut where the list ends). The list
// context's current item stays the highlighted one, so select and the item
// operations act on the row the user sees.

bool IsFirst(const UILIST_PageItem& item) { return (item.flags & UILIST_ITEM_FIRST) != 0; }
bool IsLast(const UILIST_PageItem& item) { return (item.flags & UILIST_ITEM_LAST) != 0; }

// Both ends count, so rows 0 to 4 make 5. A last row before the first gives 1, which keeps page
// sizes from becoming 0 or wrapping round.
uint32_t RowCount(const UISCR_ListScreen* s) {
    return s->last_row >= s->first_row ? static_cast<uint32_t>(s->last_row - s->first_row) + 1 : 1;
}

// Items a page of the rows asks for.
uint32_t WindowPageSize(const UISCR_ListScreen* s) { return std::min<uint32_t>(RowCount(s), UISCR_LIST_PAGE_MAX); }

// The index of the list's first item inside a page that starts at the
// current item (0 when the page does not wrap).
uint32_t WrapIndex(const UILIST_PageItem* items, uint32_t count) {
    // Starts at 1, because a first item at index 0 means the page begins where the list begins.
    // For the list A B C with C current, the page is C A B and the result is 1.
    for (uint32_t i = 1; i < count; ++i) {
        if (IsFirst(items[i])) return i;
    }
    return 0;
}

// Asks for a page of the rows: from the current item, without moving it,
// with the type-ahead text the list has (an empty one would clear it).
void AskWindowPage(UISCR_ListScreen* s, uint8_t step, uint32_t page_mode, uint32_t size, uint8_t request_tag) {
    UISCR_ListRequestBlock* list = &s->list;
    // The state is set without a check because UISCR_HandleListPage, the one caller, has just
    // taken the previous answer. window_step records which half of the layout was asked for and is
    // how the answer is recognised. A postponed refresh is left marked, so that it still runs once
    // the rows are complete.
    list->state = UISCR_LIST_PAGE_REQUESTED;
    list->window_step = step;
    const bool typed = list->typeahead != 0;
    Send(UILIST_BuildPageRequest(list->tag, UILIST_ORIGIN_CURRENT, 0, page_mode, static_cast<uint16_t>(size), 0,
                                 request_tag, typed ? list->typeahead_text : "", typed ? list->prefix_mode : 1));
}

}  // namespace

extern "C" {

// ================================================================ creation

Pw_Window* UISCR_CreateListScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t b) {
    // Falls back to the active widget as parent. When there is none either, this is reported and
    // the window is created without a parent.
    if (parent == nullptr) parent = GUI_GetActiveWidget();
    if (parent == nullptr) SYSERR_Report(kErrNoParent, SYSERR_HERE(), node, 0);
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, value, 0);
    head.background = UIMMI_GetRoleColour(kRoleBackground);
    head.text_colour = UIMMI_GetRoleColour(kRoleText);
    SetLabel(&head.label1, kLabelLeft);
    SetLabel(&head.label2, kLabelRight);
    GUI_InitWidgetFromNode(&head, node);
    // Class and status line flag are set after GUI_InitWidgetFromNode, so that whatever it fills
    // in from the node cannot replace them.
    head.widget_class = UISCR_LIST_SCREEN_KIND;
    head.status_line_flag = 1;
    Pw_Window* w = nullptr;
    if (parent != nullptr) {
        w = GUI_CreateChildLikeParent(parent, &head, sizeof(UISCR_ListScreen));
    } else {
        w = GUI_CreateWidgetWindow(nullptr, 0, 0, 0, 0, &head, sizeof(UISCR_ListScreen));
    }
    auto* s = static_cast<UISCR_ListScreen*>(w->user_data);
    GUI_SetWidgetPaint(w, UISCR_PaintListScreen, UISCR_ListScreenHandleEvent);
    // Kept as 16 bits. The value 0xFFFF is special: UISCR_PostListOpen replaces it with the
    // current view value when the list is requested.
    s->record_value = static_cast<uint16_t>(b);
    s->next_node = head.digit_node;
    s->list_window = UISCR_CreateListWindow(w, s->head.status_line_flag);
    const uint32_t rows = VisibleRows(s);
    s->first_row = 0;
    // With no visible rows the screen still gets one row, since 0 minus 1 would become 255 in this
    // byte.
    s->last_row = static_cast<uint8_t>(rows == 0 ? 0 : rows - 1);
    s->highlighted = 0;
    s->empty_text = kTextEmpty;
    s->empty_beep = 1;
    UIMMI_GetLabelText(kLabelTypeAhead, &s->typeahead_label);
    std::memset(s->rows, 0, sizeof s->rows);
    UISCR_ResetListBlock(&s->list);
    // The wrap option is read once per screen, and only if the data block it lives in is loaded.
    // UISCR_ResetListBlock carries it over, so later requests of the same screen keep it.
    s->list.wrap = DB_IsLoaded(2) && DB_ReadParam(nullptr, kWrapOption, 0, 0, 8, 0, 0) != 0 ? 1 : 0;
    w->focusable = 1;
    return w;
}

// Title mode 1 takes the title of the screen's own node, mode 2 the short label with the id
// title_arg, and other modes leave the title as it is. With UISCR_LIST_NO_KIND the screen is shown
// without asking for a list, which then has to be requested later, for example by the callback.
void UISCR_StartListScreen(Pw_Window* window, uint32_t title_mode, uint32_t title_arg, uint32_t list_kind,
                           UISCR_ListItemCallback* callback) {
    UISCR_ListScreen* s = Record(window);
    if (s == nullptr) {
        SYSERR_Report(kErrNotListStart, SYSERR_HERE(), title_mode, list_kind);
        return;
    }
    if (title_mode == 1) {
        char title[22] = "";
        GUI_GetMenuNodeTitle(NodeOf(s), title, sizeof title);
        CopyBounded(s->head.title, sizeof s->head.title, title);
    } else if (title_mode == 2) {
        char title[22] = "";
        UIMMI_GetShortLabel(title_arg, title, sizeof title);
        CopyBounded(s->head.title, sizeof s->head.title, title);
    }
    s->callback = callback;
    if (list_kind != UISCR_LIST_NO_KIND) {
        s->list.kind = list_kind;
        s->list.value = s->head.value;
        s->list.typeahead = static_cast<uint8_t>(UISCR_IsTypeAheadKind(list_kind));
        // The hold is set before the request goes out, so no empty screen is drawn between now and
        // the first page.
        UISCR_HoldListWindowPaint(s->list_window, 1);
        UISCR_PostListOpen(&s->list, list_kind, s->head.value, s->record_value);
    }
    GUI_MapFocusable(window, s->list_window);
    GUI_TakeFocus(window);
}

// Chooses the list kind from the screen's node and requests it. A node outside the table keeps
// UISCR_LIST_NO_KIND: the window is still mapped and takes the focus, but no request is sent from
// the common part below.
void UISCR_OpenListScreenByNode(Pw_Window* window) {
    UISCR_ListScreen* s = Record(window);
    if (s == nullptr) {
        SYSERR_Report(kErrNotListOpen, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint32_t node = NodeOf(s);
    uint32_t kind = UISCR_LIST_NO_KIND;
    uint32_t value = s->head.value;
    switch (node) {
        case 64: kind = 18; break;
        case 65: kind = 19; break;
        // A next node of 0 makes UISCR_OpenNextNode return without opening anything, so digit keys
        // cannot leave this list.
        case 66: kind = 25; s->next_node = 0; break;
        case 67: kind = 26; break;
        case 68: kind = 20; break;
        case 69: kind = 21; s->next_node = 0; break;
        case 70: kind = 24; break;
        case 71: kind = 22; break;
        case 72: kind = 23; break;
        case 73: kind = 27; value = UIMMI_OvrGetViewValue(); break;
        case 79: kind = 17; break;
        // No list is requested yet. The list, of kind 17, is asked for when message 0x1CEC arrives
        // with 1 in its field at offset 12.
        case 80: UISCR_PostListPrepare(); break;
        case 94:
            // The list may be requested only after a dial entry has begun. dial_started records
            // that this screen began it, so that the destroy event ends it again.
            if (UIMMI_BeginDialEntry(29)) {
                s->dial_started = 1;
                kind = 14;
                value = UISCR_ListOp14(0);
            } else {
                // Closing goes through an event, so this function can finish mapping and focusing
                // the window first; HandleSignal then sounds the tone and closes the screen.
                OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvCloseRefused, 0);
            }
            break;
        case 95: kind = 29; break;
        case 255: kind = 55; break;
        case 290: kind = 56; break;
        default: break;
    }
    if (kind != UISCR_LIST_NO_KIND) {
        s->list.kind = kind;
        s->list.value = value;
        s->list.typeahead = static_cast<uint8_t>(UISCR_IsTypeAheadKind(kind));
        UISCR_HoldListWindowPaint(s->list_window, 1);
        UISCR_PostListOpen(&s->list, kind, value, s->record_value);
    }
    GUI_MapFocusable(window, s->list_window);
    GUI_TakeFocus(window);
}

void UISCR_ResetListBlock(UISCR_ListRequestBlock* list) {
    // wrap belongs to the screen and not to one list, so it is the single field that survives. All
    // other state, including tag, type-ahead text and a pending window step, starts anew.
    const uint8_t wrap = list->wrap;
    *list = UISCR_ListRequestBlock{};
    list->tag = UISCR_LIST_NO_TAG;
    list->kind = UISCR_LIST_NO_KIND;
    list->state = UISCR_LIST_IDLE;
    list->wrap = wrap;
}

void UISCR_RequestList(UISCR_ListRequestBlock* list, uint32_t kind, uint32_t value, uint16_t record_value) {
    UISCR_ResetListBlock(list);
    list->kind = kind;
    list->value = value;
    list->typeahead = static_cast<uint8_t>(UISCR_IsTypeAheadKind(kind));
    UISCR_PostListOpen(list, kind, value, record_value);
}

// The paint is held only while the screen has shown no items. A screen that already has rows keeps
// them visible until the new page replaces them.
void UISCR_RequestScreenList(UISCR_ListScreen* screen, uint32_t kind, uint32_t value, uint16_t record_value) {
    if (screen == nullptr) return;
    if (screen->has_items == 0) UISCR_HoldListWindowPaint(screen->list_window, 1);
    UISCR_RequestList(&screen->list, kind, value, record_value);
}

// For callers that cannot go on without a list screen: a window of another kind ends in a fatal
// error and not in a null pointer.
UISCR_ListScreen* UISCR_GetOwningScreen(Pw_Window* window) {
    UISCR_ListScreen* s = Record(window);
    if (s == nullptr || s->head.widget_class != UISCR_LIST_SCREEN_KIND) SYSERR_Fatal(kFatalOwner, 0, SYSERR_HERE());
    return s;
}

// Despite the name, the value returned is the list's tag, which requests use to name the list. It
// is UISCR_LIST_NO_TAG until the open request has been answered.
uint8_t UISCR_GetEntryIndexByte(Pw_Window* screen) { return UISCR_GetOwningScreen(screen)->list.tag; }

int UISCR_IsListScreen(Pw_Window* window) { return Record(window) != nullptr ? 1 : 0; }

// Works for list, menu and option windows, told apart by their event handlers. For a list screen
// the result is the row number on the screen, not the position in the list. Any other window gives
// 0, which cannot be told from a selection of row 0.
uint32_t UISCR_GetSelectedIndex(Pw_Window* window) {
    if (UISCR_ListScreen* s = Record(window); s != nullptr) return s->highlighted;
    const GUI_WidgetBase* r = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
    if (r != nullptr && window->event == UISCR_MenuWindowHandleEvent) {
        return static_cast<const UISCR_MenuWindow*>(window->user_data)->selected;
    }
    if (r != nullptr && window->event == UISCR_OptionScreenHandleEvent) {
        return static_cast<const UISCR_MenuWindow*>(window->user_data)->selected;
    }
    return 0;
}

void UISCR_SetListItemCallback(Pw_Window* window, UISCR_ListItemCallback* callback) {
    if (UISCR_ListScreen* s = Record(window); s != nullptr) s->callback = callback;
}

void UISCR_SetListPreHandler(Pw_Window* window, UISCR_ListPreHandler* pre_handler) {
    GUI_SetWidgetHandler(window, pre_handler);
}

// ================================================================ requests

void UISCR_PostListOpen(UISCR_ListRequestBlock* list, uint32_t kind, uint32_t argument, uint16_t record_value) {
    OS_Message* m = Request(UILIST_MSG_OPEN, UILIST_OPEN_BYTES);
    auto* p = reinterpret_cast<uint8_t*>(m);
    be::Put32(p + 12, kind);
    p[16] = list->wrap;
    be::Put32(p + 20, argument);
    // The view value is looked up at the moment of the request, not when the screen was created.
    be::Put16(p + 24, record_value == 0xFFFF ? UIMMI_OvrGetViewValue() : record_value);
    // UISCR_HandleListOpened takes an answer only in this state, so the state has to be set for
    // each open request.
    list->state = UISCR_LIST_OPEN_REQUESTED;
    Send(m);
}

// Does nothing unless the list is open and no page is outstanding, so keys pressed while an answer
// is awaited are dropped and not queued. Mode 1 steps back and mode 2 forward; any other mode asks
// for the page at the current item without a move. Mode 1 with count 1 sends -1.
void UISCR_ScrollList(uint32_t page_size, uint32_t mode, uint32_t count, uint32_t page_mode, uint32_t request_tag,
                      UISCR_ListRequestBlock* list) {
    if (list->state != UISCR_LIST_OPEN) return;
    // The page asked for now brings current rows, so a refresh noted earlier is no longer needed.
    list->refresh_needed = 0;
    list->state = UISCR_LIST_PAGE_REQUESTED;
    int16_t steps = 0;
    if (mode == 1) steps = static_cast<int16_t>(-static_cast<int32_t>(count));
    if (mode == 2) steps = static_cast<int16_t>(count);
    const bool typed = list->typeahead != 0;
    OS_Message* m = UILIST_BuildPageRequest(list->tag, UILIST_ORIGIN_CURRENT, steps, page_mode,
                                            static_cast<uint16_t>(std::min<uint32_t>(page_size, UISCR_LIST_PAGE_MAX)),
                                            0, static_cast<uint8_t>(request_tag), typed ? list->typeahead_text : "",
                                            typed ? list->prefix_mode : 1);
    Send(m);
}

// While a page is outstanding the wish is only noted; UISCR_HandleListPage runs it after the
// answer. Several changes during one wait therefore lead to a single refresh. A list that is not
// open is left alone.
void UISCR_RefreshListPage(UISCR_ListScreen* s, uint32_t request_tag) {
    UISCR_ListRequestBlock* list = &s->list;
    if (list->state == UISCR_LIST_PAGE_REQUESTED) {
        list->refresh_needed = 1;
        return;
    }
    if (list->state != UISCR_LIST_OPEN) return;
    const bool typed = list->typeahead != 0;
    OS_Message* m = UILIST_BuildPageRequest(
        list->tag, UILIST_ORIGIN_CURRENT, 0, 0,
        static_cast<uint16_t>(std::min<uint32_t>(VisibleRows(s), UISCR_LIST_PAGE_MAX)), 1,
        static_cast<uint8_t>(request_tag), typed ? list->typeahead_text : "", typed ? list->prefix_mode : 1);
    list->refresh_needed = 0;
    list->state = UISCR_LIST_PAGE_REQUESTED;
    Send(m);
}

// This is what closes the list at its provider. The request is addressed with the node and
// sub-address that came in the open answer. The block is reset even without a tag, and since the
// reset clears the tag, a second call sends nothing more.
void UISCR_ReleaseList(UISCR_ListRequestBlock* list) {
    if (list->tag != UISCR_LIST_NO_TAG) {
        OS_Message* m = Request(UILIST_MSG_CLOSE, kCloseBytes);
        auto* p = reinterpret_cast<uint8_t*>(m);
        p[8] = list->provider_node;
        p[9] = list->provider_sub;
        p[10] = OS_GetLocalNodeId();
        p[11] = 0;
        p[12] = list->tag;
        Send(m);
    }
    UISCR_ResetListBlock(list);
}

// Despite the name, this sends UILIST_MSG_SELECT with code and argument 0 and leaves the list
// open. Offset 0 means the list's current item, which is the highlighted row.
void UISCR_PostListRelease(int32_t offset, UISCR_ListRequestBlock* list) { SelectRequest(list->tag, offset, 0, 0); }

void UISCR_PostListRequest(uint32_t code, uint32_t offset, uint32_t tag, uint32_t argument) {
    SelectRequest(static_cast<uint8_t>(tag), static_cast<int32_t>(offset), code, argument);
}

// Despite the name, this sends UILIST_MSG_OPERATION and not the select message. The value tells
// the operation wanted; UISCR_ListScreenConfirm sends 0 for most kinds and the record value for
// kind 17.
void UISCR_PostListSelect(int32_t offset, UISCR_ListRequestBlock* list, uint32_t value) {
    if (list->tag == UISCR_LIST_NO_TAG) return;
    OS_Message* m = Request(UILIST_MSG_OPERATION, kOperationBytes);
    auto* p = reinterpret_cast<uint8_t*>(m);
    p[12] = list->tag;
    be::Put16(p + 14, static_cast<uint16_t>(offset));
    be::Put32(p + 16, value);
    Send(m);
}

void UISCR_PostListPrepare(void) {
    OS_Message* m = Request(kMsgPrepare, kPrepareBytes);
    auto* p = reinterpret_cast<uint8_t*>(m);
    p[11] = OS_GetLocalSubAddress();
    be::Put32(p + 12, 1);
    Send(m);
}

// ================================================================ answers

int UISCR_HandleListOpened(Pw_Window* w, UISCR_ListScreen* s, const OS_Message* msg) {
    // Returning 0 says that the message is not for this screen. That covers a message too short to
    // read, one that comes when no open request is outstanding, and one for another list kind,
    // such as a late answer to an earlier request.
    if (msg->length < UILIST_OPENED_BYTES) return 0;
    const uint8_t* m = Bytes(msg);
    if (m[9] != 0 || s->list.state != UISCR_LIST_OPEN_REQUESTED || be::Get32(m + 16) != s->list.kind) return 0;
    // A zero result byte or a missing tag means the list was refused, and the screen closes with a
    // text and a tone.
    if (m[12] == 0 || m[13] == UISCR_LIST_NO_TAG) {
        CloseScreen(w);
        GUI_PopupText(kTextRefused);
        UIMMI_IndicationOn6();
        return 1;
    }
    s->list.tag = m[13];
    // Kept for UISCR_ReleaseList, which needs this address to close the list.
    s->list.provider_node = m[10];
    s->list.provider_sub = m[11];
    s->open_info[0] = be::Get32(m + 20);
    s->open_info[1] = be::Get32(m + 24);
    s->list.state = UISCR_LIST_OPEN;
    // Asks for the first page at the current item, without a move. The request tag 0 keeps the
    // answer silent.
    UISCR_ScrollList(VisibleRows(s), 0, 0, 0, 0, &s->list);
    if (g.pending_move != 0) {
        const uint32_t move = g.pending_move;
        g.pending_move = 0;
        // The page request just sent has set the state to page requested, and UISCR_ScrollList
        // would ignore the move. The state is put back, so two page requests are outstanding here.
        // A pending move of 2 becomes one step forward.
        s->list.state = UISCR_LIST_OPEN;
        UISCR_ScrollList(1, move, 1, 0, 0, &s->list);
    }
    uint8_t out = 0;
    if (Callback(w, s, UISCR_REASON_LIST_OPENED, &out) == 4) CloseScreen(w);
    return 1;
}

int UISCR_HandleListPage(Pw_Window* w, UISCR_ListScreen* s, const OS_Message* msg) {
    if (msg->length < 32) return 0;
    const uint8_t* m = Bytes(msg);
    if (m[12] != s->list.tag || s->list.tag == UISCR_LIST_NO_TAG) return 0;
    // Set back before anything else, because the branches below may send the next request at once.
    if (s->list.state == UISCR_LIST_PAGE_REQUESTED) s->list.state = UISCR_LIST_OPEN;
    const uint8_t request_tag = m[13];
    const uint32_t origin = be::Get32(m + 16);
    // steps is the move that was asked for and moved the one that took place. They differ at the
    // end of a list that does not wrap, which is how the end is noticed further down.
    const auto steps = static_cast<int16_t>(be::Get16(m + 20));
    const auto moved = static_cast<int16_t>(be::Get16(m + 22));
    const uint32_t page_mode = be::Get32(m + 24);
    const uint8_t stale = m[28];
    // The count in the message is not relied on alone: it is limited to the size of the local
    // array and then to the whole items the message has room for. A count of 5 in a message
    // holding two items gives 2.
    uint32_t count = std::min<uint32_t>(be::Get16(m + 30), UILIST_PAGE_ITEMS);
    count = std::min<uint32_t>(count, (msg->length - 32u) / UILIST_PAGE_ITEM_BYTES);
    UILIST_PageItem items[UILIST_PAGE_ITEMS] = {};
    for (uint32_t i = 0; i < count; ++i) UILIST_GetPageItem(m + 32 + i * UILIST_PAGE_ITEM_BYTES, &items[i]);

    // An answer to a request for the rows of a wrapping list (the other
    // answers, such as that of a one-time move sent with the first page,
    // leave the request outstanding).
    uint8_t window = UISCR_WINDOW_NONE;
    // The answer must look like the page that was asked for: no move, not stale, and page mode 1
    // for the part up to the current item or 0 for the part after it. The step is cleared here
    // because the code below may set the next one.
    if (s->list.window_step != UISCR_WINDOW_NONE && origin == 0 && steps == 0 && stale == 0 &&
        page_mode == (s->list.window_step == UISCR_WINDOW_UP_TO_CURRENT ? 1u : 0u)) {
        window = s->list.window_step;
        s->list.window_step = UISCR_WINDOW_NONE;
    }

    if (count == 0) {
        // The list was empty from the start, so there is nothing to show. Four nodes have their
        // own text, which takes precedence over the screen's empty_text.
        if (s->has_items == 0) {
            GUI_StopKeyRepeat(w);
            uint32_t text = s->empty_text;
            switch (NodeOf(s)) {
                case 68: text = 430; break;
                case 69: text = 431; break;
                case 67: text = 180; break;
                case 183: text = 77; break;
                default: break;
            }
            if (s->empty_beep != 0) UIMMI_IndicationOn6();
            GUI_PopupText(text);
            CloseScreen(w);
            return 1;
        }
        // Nothing matches the typed text any more, so its last character is taken back and the
        // page is asked for again: "ANX" becomes "AN". The refresh has tag 0, so the refusal tone
        // is the only sound.
        if (s->list.typeahead_length != 0) {
            UIMMI_IndicationOn6();
            s->list.typeahead_text[--s->list.typeahead_length] = '\0';
            UISCR_RefreshListPage(s, 0);
            return 1;
        }
        if (stale != 0) {
            GUI_StopKeyRepeat(w);
            CloseScreen(w);
            return 1;
        }
    }
    const bool fresh = s->has_items == 0 || stale != 0;
    // A wrapping list that fits a page keeps only its own rows; a longer one
    // keeps every visible row (the row past a page of five fills by moves).
    if (fresh && s->list.wrap != 0 && count != 0) {
        const uint32_t visible = std::max<uint32_t>(VisibleRows(s), 1);
        // A page smaller than the one asked for means that the list has no more items. With four
        // visible rows, three items give last_row = first_row + 2, so stepping on from the third
        // item reaches the end of the list and not an empty fourth row; four items use all the
        // rows.
        const bool short_list = count < std::min<uint32_t>(visible, UISCR_LIST_PAGE_MAX);
        s->last_row = static_cast<uint8_t>(s->first_row + (short_list ? count : visible) - 1);
    }
    // Answers to window requests leave the mark alone, because they continue a layout that an
    // earlier page began.
    if (window == UISCR_WINDOW_NONE) s->first_page = s->has_items == 0 ? 1 : 0;
    if (s->first_page != 0 && count != 0 && s->has_items == 0) {
        s->has_items = 1;
        s->several_items = count > 1 ? 1 : 0;
    }
    // A stale page replaces all rows and starts at the current item, so the highlight has to go to
    // the first row with it.
    if (stale != 0) s->highlighted = s->first_row;
    int32_t start_row = -1;  // the row of the page's first item when the rows are laid out here
    if (origin != 0) {
        SYSERR_Report(kErrOrigin, SYSERR_HERE(), origin, s->list.tag);
        count = 0;
    } else {
        s->position = static_cast<int16_t>(s->position + moved);
        // A single item that is both first and last belongs on the first row. Another position is
        // reported, but the page is still processed.
        if (count == 1 && (items[0].flags & 3) == 3 && s->highlighted != s->first_row) {
            SYSERR_Report(kErrOneEntry, SYSERR_HERE(), s->highlighted, s->first_row);
        }
        const bool wraps = s->list.wrap != 0 && count != 0 && page_mode == 0;
        if (window == UISCR_WINDOW_UP_TO_CURRENT && count != 0) {
            // The items up to the current one, from where the list starts.
            uint32_t from = 0;
            // Searched from the end, because the page ends at the current item and whatever stands
            // before the list's first item comes from the end of the list. With items A to F, five
            // rows and B current, the page is D E F A B: A is found at index 3, so A and B are
            // kept and the highlight goes to row 1.
            for (uint32_t i = count; i-- > 0;) {
                if (IsFirst(items[i])) {
                    from = i;
                    break;
                }
            }
            // No more items are kept than there are rows, and from is worked out again so that the
            // ones nearest the current item remain.
            const uint32_t kept = std::min(count - from, RowCount(s));
            from = count - kept;
            std::memset(s->rows, 0, sizeof s->rows);
            s->highlighted = static_cast<uint8_t>(s->first_row + kept - 1);
            for (uint32_t i = 0; i < kept; ++i) items[i] = items[from + i];
            count = kept;
            start_row = s->first_row;
            // The rows below the highlight are still empty and the list goes on. What is known is
            // shown now, and the rest is asked for in a second request.
            if (kept < RowCount(s) && !IsLast(items[kept - 1])) {
                // the rows below the current item: the page from it on
                (void)ShowRowsFrom(w, s, start_row, count, items, 0);
                // The second page starts with the current item, which already has a row, hence the
                // + 1. With two of five rows filled it asks for 4 items, which go on rows 1 to 4
                // from the highlighted row on.
                AskWindowPage(s, UISCR_WINDOW_AFTER_CURRENT,
                              0, std::min<uint32_t>(RowCount(s) - kept + 1, UISCR_LIST_PAGE_MAX), request_tag);
                return 1;
            }
        } else if (window == UISCR_WINDOW_AFTER_CURRENT && count != 0) {
            // The items from the current one to where the list ends.
            for (uint32_t i = 0; i < count; ++i) {
                if (i != 0 && IsFirst(items[i])) {
                    count = i;
                    break;
                }
                if (IsLast(items[i])) {
                    count = i + 1;
                    break;
                }
            }
        } else if (wraps && fresh && window == UISCR_WINDOW_NONE && s->list.window_step == UISCR_WINDOW_NONE) {
            const uint32_t at = WrapIndex(items, count);
            if (at != 0) {
                // A page shorter than the one asked for holds the whole list and can be put in
                // order without a new request. With A B C and B current, the page is B C A and at
                // is 2: the loop gives A B C, and the highlight goes to row 3 - 2 = 1, which holds
                // B.
                if (count < std::min<uint32_t>(VisibleRows(s), UISCR_LIST_PAGE_MAX)) {
                    // The whole list: turned back to its order.
                    UILIST_PageItem ordered[UILIST_PAGE_ITEMS] = {};
                    for (uint32_t i = 0; i < count; ++i) ordered[i] = items[(at + i) % count];
                    std::memcpy(items, ordered, sizeof ordered);
                    s->highlighted = static_cast<uint8_t>(s->first_row + count - at);
                    start_row = s->first_row;
                } else {
                    // The list is longer, so its rows are asked for in two parts, beginning with
                    // the one up to the current item. The timer is restarted here because the
                    // early return skips the restart at the end.
                    if (stale != 0) UISCR_RestartListTimer(s);
                    AskWindowPage(s, UISCR_WINDOW_UP_TO_CURRENT, 1, WindowPageSize(s), request_tag);
                    return 1;
                }
            }
        } else if (wraps && !fresh && (moved == 1 || moved == -1) && s->list.window_step == UISCR_WINDOW_NONE &&
                   (moved > 0 ? IsFirst(items[0]) : IsLast(items[0]))) {
            // A step across the end of the list: the highlight goes to the
            // other end of the rows when they hold it, else the rows are laid
            // out again around the item reached.
            const uint8_t other_end = moved > 0 ? s->first_row : s->last_row;
            // The rows can be kept when the far end of the screen really holds the first or last
            // item, as for a list that fits the screen. For a longer list that row holds some
            // other item.
            const bool held = moved > 0 ? IsFirst(s->rows[other_end]) : IsLast(s->rows[other_end]);
            // Set before the request is sent, since the page from the current item on is placed
            // starting at the highlighted row.
            s->highlighted = other_end;
            if (!held) {
                std::memset(s->rows, 0, sizeof s->rows);
                if (moved > 0) {
                    // The request tag is passed on, so the tone for the key sounds when the new
                    // rows are shown and not for this incomplete answer.
                    AskWindowPage(s, UISCR_WINDOW_AFTER_CURRENT, 0, WindowPageSize(s), request_tag);
                } else {
                    AskWindowPage(s, UISCR_WINDOW_UP_TO_CURRENT, 1, WindowPageSize(s), request_tag);
                }
                return 1;
            }
            start_row = other_end;
        }
        if (start_row < 0) {
            // Follows the steps that were really made. The highlight moves down until it reaches
            // the last row; after that the rows move up and the last one is blanked for the new
            // item. With rows 0 to 3 and the highlight on 3, one step drops the old row 0 and the
            // item received goes on row 3.
            for (int32_t i = 0; i < moved; ++i) {
                if (s->highlighted < s->last_row) {
                    ++s->highlighted;
                } else {
                    for (uint32_t r = s->first_row; r < s->last_row; ++r) s->rows[r] = s->rows[r + 1];
                    s->rows[s->last_row] = UILIST_PageItem{};
                }
            }
            // The same in the other direction: at the top row the rows move down and the first one
            // is blanked.
            for (int32_t i = 0; i > moved; --i) {
                if (s->highlighted > s->first_row) {
                    --s->highlighted;
                } else {
                    for (uint32_t r = s->last_row; r > s->first_row; --r) s->rows[r] = s->rows[r - 1];
                    s->rows[s->first_row] = UILIST_PageItem{};
                }
            }
        }
    }
    UISCR_RestartCursorBlink();
    // An answer with another origin shows the rows it kept.
    int shown = 0;
    if (origin != 0) {
        shown = UISCR_ShowListPage(w, s, 0, 0, items, 0);
    } else if (start_row >= 0) {
        shown = ShowRowsFrom(w, s, start_row, count, items, stale);
    } else {
        shown = UISCR_ShowListPage(w, s, page_mode, count, items, stale);
    }
    // The callback stopped the display in ShowRowsFrom, or the page mode was not valid.
    if (shown == 0) return 1;
    if (request_tag != 0) {
        // A step was asked for and none was made, so this is the end of the list: it gets its own
        // tone, and the key repeat stops so that a held key does not keep asking. A nonzero
        // request tag marks pages asked for by a key; others stay silent.
        if (steps != 0 && moved == 0) {
            UIMMI_IndicationOnId(kIndEnd);
            GUI_StopKeyRepeat(w);
        } else {
            UIMMI_IndicationOn5();
        }
    }
    if (stale != 0) UISCR_RestartListTimer(s);
    // Runs the refresh that UISCR_RefreshListPage noted while this page was outstanding. It comes
    // last, when the state allows a new request.
    if (s->list.refresh_needed != 0) UISCR_RefreshListPage(s, 0);
    return 1;
}

// A change in the list just asks for the page again, with tag 0 so that no tone sounds. The length
// check comes first because the tag is the byte at offset 12.
int UISCR_HandleListChanged(Pw_Window*, UISCR_ListScreen* s, const OS_Message* msg) {
    if (msg->length < 13 || Bytes(msg)[12] != s->list.tag || s->list.tag == UISCR_LIST_NO_TAG) return 0;
    UISCR_RefreshListPage(s, 0);
    return 1;
}

// ================================================================ rows

int UISCR_ShowListPage(Pw_Window* w, UISCR_ListScreen* s, uint32_t page_mode, uint32_t count,
                       const UILIST_PageItem* items, uint32_t stale) {
    if (page_mode > 1) {
        SYSERR_Report(kErrPageMode, SYSERR_HERE(), page_mode, s->list.tag);
        return 0;
    }
    // In mode 1 the page ends at the highlighted row, in mode 0 it starts there. With the
    // highlight on row 1 and five items in mode 1, start is -3: the first three items fall off the
    // screen and the last two go on rows 0 and 1.
    const int32_t start = page_mode == 1 ? static_cast<int32_t>(s->highlighted) - static_cast<int32_t>(count) + 1
                                         : static_cast<int32_t>(s->highlighted);
    return ShowRowsFrom(w, s, start, count, items, stale);
}

void UISCR_PaintListScreen(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    UISCR_ListScreen* s = Record(w);
    if (s == nullptr) return;
    // Until the first page is shown the screen below stays on the panel.
    if (UISCR_IsListWindowPaintHeld(s->list_window) != 0) return;
    uint8_t out = 0;
    (void)Callback(w, s, UISCR_REASON_PAINT, &out);
    if (s->head.status_line_flag != 0) {
        GUI_SetStatusLineText(kTitleAlignment, s->status_value, 0, s->head.title,
                              UIMMI_GetRoleColour(kTitleColourRole));
    }
    gc->colour = s->head.background;
    GUI_ClearWindow(gc);
    uint32_t up = 1;
    uint32_t down = 1;
    if (s->list.wrap == 0) {
        // The direction marks follow the highlighted row: up is off on the list's first item and
        // down on its last. A highlight outside the row array counts as both, so neither is
        // offered. A wrapping list skips this and offers both.
        const uint8_t flags = s->highlighted < UISCR_LIST_ROWS ? s->rows[s->highlighted].flags : 3;
        up = (flags & UILIST_ITEM_FIRST) != 0 ? 0 : 1;
        down = (flags & UILIST_ITEM_LAST) != 0 ? 0 : 1;
    }
    // A copy is changed, not the record. HandleKey tests the label in the record, so key 13 keeps
    // working while another text is displayed; with typed text it removes a character and does not
    // close the screen.
    GUI_WidgetLabel left = s->head.label1;
    if (s->list.typeahead_length != 0) {
        std::memset(left.text, 0, sizeof left.text);
        CopyBounded(left.text, sizeof left.text, s->typeahead_label.text);
    }
    GUI_WidgetLabel right = s->head.label2;
    // An empty list shows no second label.
    if (s->has_items == 0) std::memset(right.text, 0, sizeof right.text);
    // The notification content is set by the active widget alone, so repainting a covered list
    // screen does not replace the labels of the screen above it.
    if (GUI_GetActiveWidget() == w) GUI_SetNotificationContent(&left, &right, up, down, nullptr);
}

// ================================================================ callbacks, keys, next node

uint32_t UISCR_CallItemCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    // Carries out what the callback asks for. Result 1 or 2 sounds a tone, and other results are
    // left to the caller. The out byte 255 calls GUI_ScheduleRedraw, and another nonzero value
    // closes that many levels. byte starts at 0, so a callback that does not write it closes
    // nothing.
    UISCR_ListScreen* s = Record(window);
    uint8_t byte = 0;
    if (s == nullptr || s->callback == nullptr) {
        if (out != nullptr) *out = 0;
        return 0;
    }
    const uint32_t result = s->callback(window, reason, &byte);
    if (result == 1) UIMMI_IndicationOn5();
    if (result == 2) UIMMI_IndicationOn6();
    if (reason == UISCR_REASON_MODE_GRANTED && result == 4) UIMMI_IndicationOnId(kIndRefusedMode);
    if (byte == 255) {
        GUI_ScheduleRedraw(0);
    } else if (byte != 0) {
        CloseLevels(window, byte);
    }
    if (out != nullptr) *out = byte;
    return result;
}

// Called with forced 0 for a key and with 1 by RunPendingOpen. On a screen with
// release_before_next set, the key call sends a select request and waits; the open is finished by
// the forced call when message 0x1C80 or 0x1CAA reports back. The callback is asked with
// UISCR_REASON_BEFORE_NEXT on both calls.
void UISCR_OpenNextNode(Pw_Window* window, UISCR_ListScreen* s, uint32_t key, uint32_t forced) {
    if (forced == 0 && s->open_pending != 0) {
        UIMMI_IndicationOn6();
        return;
    }
    // Stored before the callback is asked, because callbacks read the key from the record.
    s->pending_key = key;
    uint8_t out = 0;
    (void)Callback(window, s, UISCR_REASON_BEFORE_NEXT, &out);
    if (out != 0) return;
    const uint32_t next = s->next_node;
    if (next == 0 || (next == kNodeDigitCodes && (key == 11 || key == 12))) return;
    if (forced == 0) {
        (void)UISCR_StopListTimer(s);
        // The second timer flag, set when the timer callback has returned 3, lets the open go
        // ahead without this wait.
        if (s->release_before_next != 0 && s->timer_flags[1] == 0) {
            UISCR_PostListRelease(0, &s->list);
            s->open_pending = 1;
            return;
        }
    }
    s->open_pending = 0;
    if (next == kNodeNeedsMode && UIMMI_IsModeRequestPending()) {
        UIMMI_IndicationOn6();
        return;
    }
    // The new screen is opened on the parent and so takes the place of this one. The parent is
    // read before the close.
    Pw_Window* parent = window->parent;
    CloseScreen(window);
    GUI_OpenScreenWithArg(parent, next, key, static_cast<uint8_t>(KeyChar(key)));
}

// Returns the character that was added or removed, or 0 when the key does not belong to
// type-ahead. HandleKey relies on that: after a 0, a key from 1 to 12 goes on to the next node or
// the refusal tone.
uint32_t UISCR_TypeAheadKey(UISCR_ListScreen* s, uint32_t key) {
    UISCR_ListRequestBlock* list = &s->list;
    if (list->typeahead == 0 || key == 11 || key == 12) return 0;
    char c = 0;
    if (list->typeahead_length == 0) {
        if (key == 13) return 0;
        c = KeyChar(key);
        if (c == '\0') return 0;
        list->typeahead_text[0] = c;
        list->typeahead_text[1] = '\0';
        list->typeahead_length = 1;
        list->prefix_mode = 0;
        // The first character starts a new search, so the highlight returns to the top, where the
        // page found is to begin.
        s->highlighted = s->first_row;
    } else if (key == 13) {
        // The removed character is read before it is overwritten, as a nonzero result is needed to
        // show that the key was used. With "AB" typed, key 13 leaves "A" and returns B.
        c = list->typeahead_text[list->typeahead_length - 1];
        list->typeahead_text[--list->typeahead_length] = '\0';
    } else {
        c = KeyChar(key);
        if (c == '\0') return 0;
        // A full text refuses the key with a tone but still reports it as used, so the key does
        // not open the next node. The array needs one element more than UISCR_TYPEAHEAD_MAX for
        // the terminator.
        if (list->typeahead_length >= UISCR_TYPEAHEAD_MAX) {
            UIMMI_IndicationOn6();
            return static_cast<uint8_t>(c);
        }
        list->typeahead_text[list->typeahead_length++] = c;
        list->typeahead_text[list->typeahead_length] = '\0';
    }
    UISCR_RestartCursorBlink();
    UISCR_RefreshListPage(s, 1);
    return static_cast<uint8_t>(c);
}

// Depends on the list kind and on the key slot being active at the time of the call. Callers store
// the answer in the list block when they request a list, so a later change of the slot affects the
// next request and not the list that is open.
int UISCR_IsTypeAheadKind(uint32_t kind) {
    switch (kind) {
        case 14: case 30: case 31: case 32: case 39: case 45: case 46: case 49: case 50: case 52:
            return UIMMI_IsKeySlot10Active() != 0 ? 1 : 0;
        default: return 0;
    }
}

void UISCR_SetReleaseBeforeNext(Pw_Window* window) {
    if (UISCR_ListScreen* s = Record(window); s != nullptr) s->release_before_next = 1;
}

void UISCR_ClearPendingOpen(UISCR_ListScreen* s) { s->open_pending = 0; }

void UISCR_SetListRowLimit(uint32_t count) { g.row_limit = count; }

void UISCR_SetPendingListMove(uint32_t value) { g.pending_move = value; }

// Sets the move that the next opened list makes once, except that node 94 clears it. Node 94 with
// value 2 leaves 0, another node with value 2 leaves one step forward. The node is returned
// unchanged.
uint32_t UISCR_DisplayModeSetListMove(uint32_t node, uint32_t value) {
    g.pending_move = node == 94 ? 0 : value;
    return node;
}

uint8_t UISCR_ListOp14(uint32_t) { return 0; }

uint32_t UISCR_ListDirectionHook(uint32_t direction) { return direction; }

// ================================================================ list timer

namespace {
// Expiry only posts an event, so the item callback runs in the UI engine's event handling and not
// inside the timer call.
void TimerExpired() { OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvListTimer, 0); }
}  // namespace

// A period of 0 removes the timer. Otherwise the timer is created on first use and later stopped
// and used again. With start 0 it is only prepared and begins to run at the next
// UISCR_RestartListTimer, for instance on a key release.
void UISCR_SetListTimer(Pw_Window* window, uint32_t period, uint32_t start) {
    UISCR_ListScreen* s = Record(window);
    if (s == nullptr) return;
    s->timer_period = period;
    s->timer_flags[0] = 0;
    if (period == 0) {
        if (s->timer != nullptr) OS_TimerDelete(&s->timer);
        return;
    }
    if (s->timer == nullptr) {
        s->timer = OS_TimerCreateCall(TimerExpired);
    } else {
        (void)OS_TimerStop(s->timer);
    }
    if (start != 0) UISCR_RestartListTimer(s);
}

int UISCR_StopListTimer(UISCR_ListScreen* s) {
    return s->timer != nullptr && OS_TimerStop(s->timer) ? 1 : 0;
}

// Clears the second flag even when the screen has no timer, so any restart also takes back the
// leave to open the next node without waiting.
void UISCR_RestartListTimer(UISCR_ListScreen* s) {
    s->timer_flags[1] = 0;
    if (s->timer_period != 0 && s->timer != nullptr) OS_TimerStart(s->timer, s->timer_period);
}

// ================================================================ event handling

int UISCR_ListScreenHandleEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    UISCR_ListScreen* s = Record(w);
    if (s == nullptr) return 0;
    // A handler set for the widget sees each event first, and a nonzero result keeps the event
    // from the code below.
    if (s->head.handler != nullptr && s->head.handler(event) != 0) return 1;
    uint8_t out = 0;
    switch (event->kind) {
        case Pw_EV_KEY: {
            const uint32_t key = GUI_MaskNodeId(static_cast<uint32_t>(event->arg1));
            // The masked key is written back, so the event itself no longer carries the extra
            // bits.
            event->arg1 = key;
            GUI_StopScreenTimer();
            (void)HandleKey(w, s, key);
            return 1;
        }
        case Pw_EV_KEY_RELEASE: {
            const uint32_t key = GUI_MaskNodeId(static_cast<uint32_t>(event->arg1));
            GUI_RestartScreenTimer(0);
            // The mask 0x187FE has bits 1 to 10, 15 and 16 set, so releasing one of these keys
            // restarts the list timer; 11 to 14, for example, do not. The test for less than 32
            // comes first because a larger shift would be undefined.
            if (key < 32 && ((1u << key) & 0x187FEu) != 0) UISCR_RestartListTimer(s);
            return 1;
        }
        case Pw_EV_COMMAND:
            if (event->arg1 == 1) CloseScreen(w);
            return 1;
        case Pw_EV_FOCUS_IN:
            if (s->head.status_line_flag != 0) {
                GUI_ShowStatusLine();
                if (Pw_Window* line = GUI_GetStatusLineWindow(); line != nullptr) Pw_WindowRaise(line);
            } else {
                GUI_HideHeaderWindows();
            }
            GUI_RaiseNotificationWindow();
            // Gaining the focus starts the timer only on panels with both capabilities. On others
            // it starts with a key release or a stale page.
            if (IO_PanelTestCapability(15) != 0 && IO_PanelTestCapability(16) != 0) UISCR_RestartListTimer(s);
            (void)Callback(w, s, UISCR_REASON_FOCUS_IN, &out);
            Redraw(w);
            return 1;
        case Pw_EV_FOCUS_OUT: (void)UISCR_StopListTimer(s); return 1;
        case Pw_EV_MAPPED:
            if (s->list_window != nullptr && s->list_window->mapped == 0) Pw_WindowMap(s->list_window);
            return 0;
        case Pw_EV_DESTROYED:
            // The timer goes first, so it cannot expire for a screen that is being taken down. The
            // callback is told after the list has been released, and the dial entry is ended only
            // if this screen began it.
            if (s->timer != nullptr) OS_TimerDelete(&s->timer);
            UISCR_ReleaseList(&s->list);
            (void)Callback(w, s, UISCR_REASON_DESTROYED, &out);
            if (s->dial_started != 0 && (NodeOf(s) == 94 || UIMMI_GetNodeDialEntryType(NodeOf(s), nullptr))) {
                UIMMI_EndDialEntry();
            }
            UIMMI_EndModeRequestFor(w);
            return 0;
        case Pw_EV_SIGNAL: {
            const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
            return m != nullptr ? HandleSignal(w, s, m) : 0;
        }
        case Pw_EV_TREE:
            // The record keeps its own copies of the colours, so they have to be fetched again
            // here.
            s->head.background = UIMMI_GetRoleColour(kRoleBackground);
            s->head.text_colour = UIMMI_GetRoleColour(kRoleText);
            return 0;
        default: return 0;
    }
}

// Carries out the confirm key for the kind of list shown. The requests use offset 0, the list's
// current item, which the highlight follows. The kinds differ in the request, the tone and whether
// the screen closes: 26 closes at once, 20 to 24 give no tone here, 25 is refused, and a kind not
// listed closes with the refusal tone.
void UISCR_ListScreenConfirm(Pw_Window* w, UISCR_ListScreen* s) {
    // Kind 55 reads the highlighted row directly, so an index outside the array must not get any
    // further.
    if (s->highlighted >= UISCR_LIST_ROWS) SYSERR_Fatal(kFatalOwner, s->highlighted, SYSERR_HERE());
    const uint32_t kind = s->list.kind;
    switch (kind) {
        case 17: UISCR_PostListSelect(0, &s->list, s->record_value); UIMMI_IndicationOn5(); return;
        case 18: case 27: UISCR_PostListSelect(0, &s->list, 0); UIMMI_IndicationOn5(); return;
        case 19: case 28: UISCR_PostListSelect(0, &s->list, 0); UIMMI_IndicationOn5(); return;
        case 20: case 21: case 22: case 23: case 24: UISCR_PostListSelect(0, &s->list, 0); return;
        case 25: UIMMI_IndicationOn6(); return;
        case 26: UISCR_PostListRelease(0, &s->list); CloseScreen(w); UIMMI_IndicationOn5(); return;
        case 48: return;
        case 55:
            GUI_OpenScreenWithArg(w, 256, s->rows[s->highlighted].value, 0);
            UIMMI_IndicationOn5();
            return;
        case 56: UISCR_PostListRelease(0, &s->list); UIMMI_IndicationOn5(); return;
        default: CloseScreen(w); UIMMI_IndicationOn6(); return;
    }
}

// Returns 1 when the screen may go on and 0 after it has sounded the refusal and shown the busy
// text. A 1 can also mean that a mode change has only been requested; the caller has to ask
// UIMMI_IsModeRequestPending, as StartParty does.
int UISCR_CheckScreenEntry(Pw_Window* window, uint32_t value, uint32_t value2, uint32_t rule) {
    if (value != 0 && UIMMI_IsViewState4()) return 1;
    if (!UIMMI_IsViewIdle() && !UIMMI_IsViewState4()) {
        UIMMI_IndicationOn6();
        GUI_PopupTextBeep(kTextBusy);
        return 0;
    }
    if (UIMMI_RequestModeChange(window, 1, value, value2, nullptr, 0)) return 1;
    bool ancestor = false;
    for (Pw_Window* up = window != nullptr ? window->parent : nullptr; up != nullptr; up = up->parent) {
        if (GUI_GetWindowRecord(up) != nullptr && GUI_IsWaitingForKey(up) != 0) {
            ancestor = true;
            break;
        }
    }
    bool ok = false;
    // Reached when no mode change could be requested; the rule then decides. Rule 1 needs a screen
    // below that is waiting for a key, and rule 2 starts a key capture on this window. Rule 3
    // accepts such a screen below and starts a capture only when there is none. Any other rule is
    // refused.
    if (rule == 2 || (rule == 3 && !ancestor)) {
        GUI_BeginKeyCapture(window);
        ok = true;
    } else if (rule == 3 || (rule == 1 && ancestor)) {
        ok = true;
    }
    if (!ok) {
        UIMMI_IndicationOn6();
        GUI_PopupTextBeep(kTextBusy);
        return 0;
    }
    return 1;
}

// Reading clears the flag, so one expiry handled with result 3 is reported to one caller.
uint8_t UISCR_TakeListConfirmFlag(void) {
    const uint8_t f = g.confirm_flag;
    g.confirm_flag = 0;
    return f;
}

void UISCR_ListScreenResetForTest(void) { g = Module{}; }

}  // extern "C"

namespace {

// Confirm for conventional operation, where fewer kinds are accepted: 14 and 29 select the current
// item, 55 and 56 go on to UISCR_ListScreenConfirm, and all others close the screen with the
// refusal tone.
void ConventionalConfirm(Pw_Window* w, UISCR_ListScreen* s) {
    switch (s->list.kind) {
        case 14: case 29: UISCR_PostListRelease(0, &s->list); UIMMI_IndicationOn5(); return;
        case 55: UISCR_ListScreenConfirm(w, s); return;
        case 56: UIMMI_IndicationOn5(); UISCR_ListScreenConfirm(w, s); return;
        default: CloseScreen(w); UIMMI_IndicationOn6(); return;
    }
}

int HandleKey(Pw_Window* w, UISCR_ListScreen* s, uint32_t key) {
    uint8_t out = 0;
    const bool conventional = !UIMMI_IsNotConventional();
    if (key >= 1 && key <= 12) {
        // Type-ahead has the first claim on these keys. What it does not use is refused in
        // conventional operation and otherwise opens the next node.
        if (UISCR_TypeAheadKey(s, key) != 0) return 1;
        if (conventional) {
            UIMMI_IndicationOn6();
        } else {
            UISCR_OpenNextNode(w, s, key, 0);
        }
        return 1;
    }
    switch (key) {
        case 13:
            (void)UISCR_StopListTimer(s);
            // A key whose label is blank is refused. The timer stopped just above has to be
            // started again, since this key's release does not restart it.
            if (IsBlank(s->head.label1)) {
                UIMMI_IndicationOn6();
                UISCR_RestartListTimer(s);
                return 1;
            }
            // Typed text is removed one character at a time, and the key closes the screen only
            // when none is left.
            if (s->list.typeahead != 0 && s->list.typeahead_length != 0) {
                (void)UISCR_TypeAheadKey(s, 13);
                return 1;
            }
            // An installed callback takes over the key completely. It closes the screen by putting
            // a level count in the out byte, as RowFnCallback does with 1.
            if (s->callback != nullptr) {
                (void)UISCR_CallItemCallback(w, UISCR_REASON_KEY13, &out);
                return 1;
            }
            UIMMI_IndicationOn5();
            if (s->list.kind == 56 && GEO_IsClockSet() == 0) {
                GUI_ScheduleRedraw(0);
            } else {
                CloseScreen(w);
            }
            return 1;
        case 14:
            (void)UISCR_StopListTimer(s);
            if (IsBlank(s->head.label2)) {
                UIMMI_IndicationOn6();
                UISCR_RestartListTimer(s);
                return 1;
            }
            if (s->callback != nullptr) {
                (void)UISCR_CallItemCallback(w, UISCR_REASON_KEY14, &out);
                UIMMI_IndicationOn5();
                return 1;
            }
            if (conventional) {
                ConventionalConfirm(w, s);
            } else {
                UISCR_ListScreenConfirm(w, s);
            }
            return 1;
        case 15:
        case 16: {
            uint32_t direction = key == 15 ? 1 : 2;
            if (conventional) direction = UISCR_ListDirectionHook(direction);
            (void)UISCR_StopListTimer(s);
            if (s->has_items != 0) {
                (void)UISCR_CallItemCallback(w, key == 15 ? UISCR_REASON_UP : UISCR_REASON_DOWN, &out);
                Scroll(s, direction);
            } else {
                UIMMI_IndicationOn6();
            }
            return 1;
        }
        case 23:
            (void)UISCR_StopListTimer(s);
            if (s->callback != nullptr) {
                (void)UISCR_CallItemCallback(w, UISCR_REASON_KEY23, &out);
                return 1;
            }
            if (conventional) {
                ConventionalConfirm(w, s);
            } else if (s->list.kind == 51) {
                GUI_ScheduleRedraw(0);
            }
            return 1;
        default: return 1;
    }
}

int HandleSignal(Pw_Window* w, UISCR_ListScreen* s, const OS_Message* msg) {
    const uint8_t* m = Bytes(msg);
    // Reads a big-endian field, or gives 0 when the message is too short to hold it. A short
    // message is then handled like one with 0 in that field, and nothing is read past its end.
    const auto u32 = [&](uint32_t at) { return msg->length >= at + 4 ? be::Get32(m + at) : 0u; };
    uint8_t out = 0;
    switch (msg->number) {
        case 0x1C0B:
            if (u32(12) == 6) GUI_ScheduleRedraw(0);
            return 1;
        case 0x1C11:
            if (GUI_OnWidgetKey(w, 0) != 0) {
                // A screen whose callback does not take the grant cannot ask
                // for its list.
                const uint32_t result = UISCR_CallItemCallback(w, UISCR_REASON_MODE_GRANTED, &out);
                if (result == 0) SYSERR_Report(kErrModeGrant, SYSERR_HERE(), result, out);
            }
            return 1;
        case 0x1C14:
            if (s->select_pending != 0) {
                // Cleared before acting, so a second message of this number does nothing more.
                s->select_pending = 0;
                if (s->callback != nullptr) {
                    (void)UISCR_CallItemCallback(w, UISCR_REASON_KEY14, &out);
                } else {
                    UISCR_PostListSelect(0, &s->list, 2);
                }
            }
            return 1;
        case 0x1C47:
            if (u32(12) == 2 && msg->length >= 22) {
                // The text starts at offset 22 and its length is in the byte before it. The length
                // is cut to what the message holds: a message of 30 bytes that names 20 gives 8.
                const uint8_t length = std::min<uint8_t>(m[21], static_cast<uint8_t>(msg->length - 22));
                if (UIMMI_ComposeDialString(reinterpret_cast<const char*>(m + 22), length) && s->open_pending == 0) {
                    UIMMI_FinishDialEntry();
                    GUI_ScheduleRedraw(0);
                } else {
                    UIMMI_IndicationOn6();
                }
            }
            return 1;
        case UILIST_MSG_OPENED: return UISCR_HandleListOpened(w, s, msg);
        case UILIST_MSG_PAGE: return UISCR_HandleListPage(w, s, msg);
        case UILIST_MSG_CHANGED: return UISCR_HandleListChanged(w, s, msg);
        case 0x1C80: {
            const uint32_t f = u32(20);
            // Ends the wait begun in UISCR_OpenNextNode: 3 opens the next node, 1 and 4 give the
            // open up, and other values leave it waiting.
            if (f == 1 || f == 4) UISCR_ClearPendingOpen(s);
            if (f == 3) RunPendingOpen(w, s);
            return 1;
        }
        case 0x1CAA: {
            const uint32_t f16 = u32(16);
            // A second way to end the same wait: with 1 at offset 16, the field at offset 20 opens
            // the node for 0 and gives up for 1 or 2. Other values there are reported, and so is a
            // value at offset 16 that is neither 0 nor 1.
            if (f16 == 1) {
                const uint32_t f20 = u32(20);
                if (f20 == 0) {
                    RunPendingOpen(w, s);
                } else if (f20 == 1 || f20 == 2) {
                    UISCR_ClearPendingOpen(s);
                } else {
                    SYSERR_Report(kErrPendingResult, SYSERR_HERE(), f20, 0);
                }
            } else if (f16 != 0) {
                SYSERR_Report(kErrPendingKind, SYSERR_HERE(), f16, 0);
            }
            return 1;
        }
        case 0x1CEC: {
            const uint32_t f = u32(12);
            const uint16_t v18 = msg->length >= 20 ? be::Get16(m + 18) : 0;
            if (f == 1) {
                s->head.value = v18;
                UISCR_RequestScreenList(s, 17, 0, s->record_value);
            } else if (f == 2) {
                // Answers with the same message UISCR_PostListPrepare sends, but with 0 at offset
                // 12 and the two 16-bit fields of the message received copied back.
                OS_Message* r = Request(kMsgPrepare, kPrepareBytes);
                auto* p = reinterpret_cast<uint8_t*>(r);
                be::Put32(p + 12, 0);
                be::Put16(p + 16, msg->length >= 18 ? be::Get16(m + 16) : 0);
                be::Put16(p + 18, v18);
                Send(r);
                UISCR_ReleaseList(&s->list);
                GUI_ScheduleRedraw(0);
            } else if (f == 3) {
                Pw_Window* parent = w->parent;
                // Released before the screen closes. The destroy event releases the list again,
                // but by then the tag is gone and no second close request is sent.
                UISCR_ReleaseList(&s->list);
                CloseScreen(w);
                GUI_OpenScreenWithArg(parent, 79, v18, static_cast<uint8_t>(KeyChar(GUI_GetLastKeyCode())));
            }
            return 1;
        }
        case 0x1D0E:
            if (u32(12) == 1) {
                GUI_PopupText(498);
                CloseScreen(w);
            }
            return 1;
        case UILIST_MSG_OPENED_EMPTY:
            if (s->list.kind != 50) {
                GUI_PopupText(209);
                CloseScreen(w);
            }
            return 1;
        case 0x1D47:
            if (GEO_IsClockSet() == 0) {
                GUI_OpenScreenWithArg(w, 286, 0, 0);
            } else {
                GUI_PopupText(822);
                CloseScreen(w);
            }
            return 1;
        case kEvKeyRepeat: {
            const uint32_t key = GUI_GetLastKeyCode();
            if (key == 15 || key == 16) {
                // A repeated step goes straight to the list without telling the callback. Because
                // UISCR_ScrollList ignores it while a page is outstanding, a held key cannot pile
                // up requests.
                if (s->has_items != 0) Scroll(s, key == 15 ? 1 : 2);
            } else if (key == 13) {
                UIMMI_IndicationOn5();
                CloseScreen(w);
            }
            return 1;
        }
        case kEvInactivity:
            UIMMI_ResetDialEntries();
            (void)UISCR_CallItemCallback(w, UISCR_REASON_INACTIVITY, &out);
            GUI_ScheduleRedraw(0);
            return 1;
        case kEvListTimer:
            if (s->callback != nullptr) {
                // A result of 3 sets the flags and leaves the timer stopped; any other result
                // starts the next period. Without a callback the expiry does nothing.
                if (UISCR_CallItemCallback(w, UISCR_REASON_TIMER, &out) == 3) {
                    TimerFlagsSet(s);
                } else {
                    UISCR_RestartListTimer(s);
                }
            }
            return 1;
        case kEvOpenNode: {
            const uint32_t node = u32(8);
            switch (node) {
                // For these nodes the message is left unhandled and the list stays open.
                case 127: case 285: case 318: case 349: case 425: case 428: return 0;
                default: break;
            }
            UISCR_ReleaseList(&s->list);
            GUI_ScheduleRedraw(0);
            // The message is posted again as a copy of its own, so it is delivered once more after
            // this event, when the list has been released. The copy is needed because the message
            // at hand belongs to the event being handled.
            auto* again = static_cast<OS_Message*>(OS_Malloc(msg->length));
            std::memcpy(again, msg, msg->length);
            OS_ForwardMessage(OS_TASK_UIMMI_ENGINE, again->number, again);
            return 1;
        }
        case kEvPopup: (void)GUI_HandlePopupRequest(msg, w); return 1;
        case 0x1CAF:
            if (msg->length >= 22 && m[21] == 0) GUI_OpenScreenWithArg(w, 414, u32(12), 0);
            return 1;
        case 0x1CB0:
            if (u32(12) == 1) GUI_ScheduleRedraw(0);
            return 1;
        case kEvCloseRefused:
            UIMMI_IndicationOn6();
            CloseScreen(w);
            return 1;
        case kEvRedraw: GUI_ScheduleRedraw(0); return 1;
        default: return 0;
    }
}

}  // namespace

extern "C" {

// ================================================================ older names

Pw_Window* UISCR_CreateSelectionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return UISCR_CreateListScreen(parent, node, a, b);
}

void UISCR_InitSelectionScreen(Pw_Window* window) { UISCR_OpenListScreenByNode(window); }

namespace {
// The row function of a selection screen extends each stored row's text.
uint32_t RowFnCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Record(window);
    // With a callback installed, key 13 no longer closes the screen by itself, so it is done here:
    // one level, with the tone that result 1 gives.
    if (reason == UISCR_REASON_KEY13) {
        *out = 1;
        return 1;
    }
    if (reason != UISCR_REASON_FORMAT_ROW || s == nullptr || s->row_fn == nullptr) return 0;
    UILIST_PageItem& r = s->rows[s->formatting_row];
    // The row function changes the stored text in place and gets the array size as its limit.
    // ShowRowsFrom works out the length afterwards.
    s->row_fn(s->formatting_row, r.flags, r.text, sizeof r.text);
    return 3;
}
}  // namespace

void UISCR_AttachList(Pw_Window* window, uint32_t title_mode, uint32_t title_arg, uint32_t list_kind,
                      UISCR_ListRowFn* row_fn) {
    UISCR_ListScreen* s = Record(window);
    // Stored before the screen starts, so it is there when the first page is formatted. Without a
    // row function no callback is installed, and the keys keep their standard behaviour.
    if (s != nullptr) s->row_fn = row_fn;
    UISCR_StartListScreen(window, title_mode, title_arg, list_kind, row_fn != nullptr ? RowFnCallback : nullptr);
}

}  // extern "C"

// ================================================================ screens of list kind 31

namespace {

constexpr uint32_t kKindParty = 31;
constexpr uint32_t kTextViewActive = 383;
constexpr uint32_t kTextRefusedList = 140;
constexpr uint32_t kIndRefusedList = 102;
constexpr uint32_t kEntryActionType = 16;
constexpr uint16_t kReasonPartyList = 8;

uint32_t RecordValue(Pw_Window* w) {
    UISCR_ListScreen* s = Record(w);
    return s != nullptr ? s->record_value : 0;
}

// Key 11 or 12 does not open the next node of these screens.
uint32_t BeforeNext(Pw_Window* w) {
    UISCR_ListScreen* s = Record(w);
    return s != nullptr && (s->pending_key == 11 || s->pending_key == 12) ? 2 : 0;
}

void SelectCurrent(Pw_Window* w) {
    // The function called sends a select request for the current item; the list is not closed by
    // it.
    if (UISCR_ListScreen* s = Record(w); s != nullptr) UISCR_PostListRelease(0, &s->list);
}

uint32_t RequestAgain(Pw_Window* w) {
    UISCR_ListScreen* s = Record(w);
    if (s != nullptr) UISCR_RequestScreenList(s, kKindParty, s->head.value, s->record_value);
    // Result 3 sounds no tone in UISCR_CallItemCallback, and being nonzero it tells HandleSignal
    // that a mode grant was taken.
    return 3;
}

uint32_t RefusedList() {
    GUI_PopupTextBeep(kTextRefusedList);
    UIMMI_IndicationOnId(kIndRefusedList);
    return 4;
}

// Reasons are compared as plain numbers. Reason 0 closes one level with a tone. Reasons 1 and 2
// first post a request with the record value and then select the current item. Reason 7 sets a
// request reason before asking for the list, and reason 10 clears it again.
uint32_t CallbackA(Pw_Window* w, uint32_t reason, uint8_t* out) {
    switch (reason) {
        case 0: *out = 1; return 1;
        case 1:
            GUI_PostRequest1C49Short(static_cast<uint16_t>(RecordValue(w)), 0, kEntryActionType, 1);
            SelectCurrent(w);
            return 1;
        case 2:
            GUI_PostRequest1C49NoText(static_cast<uint16_t>(RecordValue(w)), 0, kEntryActionType, 1, 0, 1);
            SelectCurrent(w);
            return 3;
        case 7:
            UIMMI_SetRequestReason(kReasonPartyList);
            return RequestAgain(w);
        case 10: UIMMI_ClearRequestReason(kReasonPartyList, 0); return 3;
        case 11: return BeforeNext(w);
        default: return 0;
    }
}

uint32_t EntryCodeOf(uint32_t node) {
    switch (node) {
        case 164: return 3;
        case 166: return 4;
        case 168: return 5;
        case 170: return 9;
        case 172: return 10;
        case 178: return 7;
        case 181: return 16;
        default: return 0;
    }
}

// One callback for several nodes; EntryCodeOf turns the node into the code that is posted before
// the item is selected. At reason 7 the list is requested only if the node's menu item is offered,
// otherwise a text and a tone refuse it. Reason 2 uses the out byte 255, so GUI_ScheduleRedraw is
// called and no level is closed.
uint32_t CallbackB(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Record(w);
    const uint32_t node = s != nullptr ? NodeOf(s) : 0;
    switch (reason) {
        case 0: *out = 1; return 1;
        case 1:
            GUI_PostRequest1C49Short(static_cast<uint16_t>(RecordValue(w)), 0, EntryCodeOf(node), 1);
            SelectCurrent(w);
            return 1;
        case 2: *out = 255; return 3;
        case 7: return UIMMI_IsMenuItemOffered(node, 0, 0) ? RequestAgain(w) : RefusedList();
        case 11: return BeforeNext(w);
        default: return 0;
    }
}

// Like CallbackB, but reason 1 just selects the current item and posts no other request, and there
// is no reason 7, as its opener asks for the list at once.
uint32_t CallbackC(Pw_Window* w, uint32_t reason, uint8_t* out) {
    switch (reason) {
        case 0: *out = 1; return 1;
        case 1: SelectCurrent(w); return 1;
        case 2: *out = 255; return 3;
        case 11: return BeforeNext(w);
        default: return 0;
    }
}

// Reason 1 sends an operation request with value 0 for the current item, where the other callbacks
// of this group send a select request.
uint32_t CallbackD(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Record(w);
    switch (reason) {
        case 0: *out = 1; return 1;
        case 1:
            if (s != nullptr) UISCR_PostListSelect(0, &s->list, 0);
            return 1;
        case 2: *out = 255; return 3;
        default: return 0;
    }
}

// Starts a screen of list kind 31 once the entry check lets it (while it
// waits for the mode change, its list kind is 255).
Pw_Window* StartParty(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, uint32_t subtitle,
                      uint32_t title_mode, uint32_t title_arg, uint32_t check_value, uint32_t next,
                      UISCR_ListItemCallback* callback) {
    Pw_Window* w = UISCR_CreateListScreen(parent, node, a, b);
    UISCR_ListScreen* s = Record(w);
    GUI_SetWidgetSubtitleFromId(w, subtitle);
    // 0 keeps the next node that the screen got from its own node when it was created.
    if (next != 0) s->next_node = next;
    uint32_t kind = kKindParty;
    if (check_value != 0) {
        // Skipped for a check value of 0, and the list is then requested at once. A refused entry
        // closes the new window again and gives the caller a null pointer. If a mode change is
        // still pending, the screen starts without a list, and the callback asks for it later.
        if (UISCR_CheckScreenEntry(w, check_value, 1, 1) == 0) {
            CloseScreen(w);
            return nullptr;
        }
        if (UIMMI_IsModeRequestPending()) kind = UISCR_LIST_NO_KIND;
    }
    UISCR_StartListScreen(w, title_mode, title_arg, kind, callback);
    return w;
}

}  // namespace

extern "C" {

Pw_Window* UISCR_OpenNode181(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    // Checked before any window is created, so a refusal leaves the current screen as it was.
    if (UIMMI_IsViewActive()) {
        GUI_PopupText(kTextViewActive);
        UIMMI_IndicationOn6();
        return nullptr;
    }
    return StartParty(parent, node, a, b, 13, 1, 0, 6, 0, CallbackA);
}

Pw_Window* UISCR_OpenNode164(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    uint32_t view = 0;
    // One opener for several nodes. The view number is needed for the diversion below; a node not
    // in the table is reported and refused before a window exists.
    switch (node) {
        case 164: view = 11; break;
        case 166: view = 12; break;
        case 168: view = 10; break;
        case 170: view = 13; break;
        case 172: view = 14; break;
        case 178: view = 9; break;
        default:
            SYSERR_Report(kErrOpener, SYSERR_HERE(), node, 0);
            UIMMI_IndicationOn6();
            return nullptr;
    }
    // A nonzero result means another view has taken over, so no list screen is created.
    if (UISCR_DivertToAlternativeView(parent, view, node, 0) != 0) return nullptr;
    // The next node is the one numbered after the screen's own: 164 leads to 165 and 178 to 179.
    return StartParty(parent, node, a, b, 23, 1, 0, 8, node == 178 ? 179 : node + 1, CallbackB);
}

Pw_Window* UISCR_OpenNode174(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return StartParty(parent, node, a, b, 23, 2, 117, 0, 175, CallbackC);
}

Pw_Window* UISCR_OpenNode360(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return StartParty(parent, node, a, b, 24, 2, 151, 0, 0, CallbackD);
}

void UISCR_InstallListScreenOpeners(void) {
    // Static, so the table stays valid after this function returns.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {164, UISCR_OpenNode164}, {166, UISCR_OpenNode164}, {168, UISCR_OpenNode164}, {170, UISCR_OpenNode164},
        {172, UISCR_OpenNode164}, {174, UISCR_OpenNode174}, {181, UISCR_OpenNode181}, {360, UISCR_OpenNode360},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

uint32_t UISCR_GetSelectedEntryValues(Pw_Window* screen) {
    const UISCR_ListScreen* s = Record(screen);
    // 0 stands for no usable entry: not a list screen, another widget class, no items yet or a
    // highlight outside the rows. An entry whose two values are both 0 gives the same result.
    if (s == nullptr || s->head.widget_class != 4 || s->has_items == 0 || s->highlighted >= UISCR_LIST_ROWS) return 0;
    const UILIST_PageItem& row = s->rows[s->highlighted];
    // Packs the low 16 bits of both values into one word, value in the upper half and aux in the
    // lower. Value 5 with aux 3 gives 0x00050003; higher bits are lost.
    return (row.value & 0xFFFFu) << 16 | (row.aux & 0xFFFFu);
}

uint32_t UISCR_CanFollowUp(void) { return 0; }
uint32_t UISCR_IsFollowUpOffered(void) { return 0; }
uint32_t UISCR_GetAltFollowUp(void) { return 0; }

void UISCR_OpenEntryScreen139(Pw_Window*) { UISCR_OpenUnlockEntry(0); }

}  // extern "C"
