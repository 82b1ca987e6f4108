// Stand-in until the list-selection screens (kind 4) land: the constructor and the list opening by node record their calls and open nothing.
#include "mmi_screens/screens/standin_list_screen.h"

#include "system/util_standin_log.h"

extern "C" {

// Logs only node and value and creates no window. Callers get null, also through
// UISCR_CreateSelectionScreen, and must cope with having no screen.
Pw_Window* UISCR_CreateListScreen(Pw_Window*, uint32_t node, uint32_t value, uint32_t) {
    STANDIN_Call("UISCR_CreateListScreen", nullptr, node, value);
    return nullptr;
}

// The window is not looked at, so the null from UISCR_CreateListScreen may be passed straight on.
void UISCR_OpenListScreenByNode(Pw_Window*) { STANDIN_Call("UISCR_OpenListScreenByNode", nullptr); }

// Forwards, so the log shows the call under the name UISCR_CreateListScreen.
Pw_Window* UISCR_CreateSelectionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return UISCR_CreateListScreen(parent, node, a, b);
}

void UISCR_InitSelectionScreen(Pw_Window* screen) { UISCR_OpenListScreenByNode(screen); }

}  // extern "C"

// ---- the list-screen calls the node screens make: weak recording forms
// that keep what the screen asked for in its record (the title is not
// shown, no list is asked for).
#include "gui/gui_open.h"
#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_list_screen.h"

namespace {
// The class test must come before the cast, because the record is read as a UISCR_ListScreen. Null
// means another class of window, and each caller tests for it before writing.
UISCR_ListScreen* RecordOf(Pw_Window* window) {
    if (!GUI_IsWidgetClass(window, UISCR_LIST_SCREEN_KIND)) return nullptr;
    return reinterpret_cast<UISCR_ListScreen*>(GUI_GetWindowRecord(window));
}
}  // namespace

extern "C" {

// Weak, so an ordinary definition of the same name replaces it at link time. The call is logged
// before the record is looked up and so shows up even for a window of another class.
__attribute__((weak)) void UISCR_StartListScreen(Pw_Window* window, uint32_t, uint32_t title_arg, uint32_t list_kind,
                                                 UISCR_ListItemCallback* callback) {
    STANDIN_Call("UISCR_StartListScreen", nullptr, list_kind, title_arg);
    UISCR_ListScreen* s = RecordOf(window);
    if (s == nullptr) return;
    s->callback = callback;
    s->list.kind = list_kind;
}
// Two values share one log word: value 2 with value2 5 is logged as 0x205. A value2 above 255
// would run into the bits of value.
__attribute__((weak)) int UISCR_CheckScreenEntry(Pw_Window*, uint32_t value, uint32_t value2, uint32_t rule) {
    STANDIN_Call("UISCR_CheckScreenEntry", nullptr, value << 8 | value2, rule);
    return 1;
}
__attribute__((weak)) void UISCR_SetListPreHandler(Pw_Window* window, UISCR_ListPreHandler* pre_handler) {
    if (UISCR_ListScreen* s = RecordOf(window); s != nullptr) s->pre_handler = pre_handler;
}
// Starts no timer: the period is kept in the record, while start goes to the log alone.
__attribute__((weak)) void UISCR_SetListTimer(Pw_Window* window, uint32_t period, uint32_t start) {
    STANDIN_Call("UISCR_SetListTimer", nullptr, period, start);
    if (UISCR_ListScreen* s = RecordOf(window); s != nullptr) s->timer_period = period;
}
__attribute__((weak)) void UISCR_SetReleaseBeforeNext(Pw_Window* window) {
    if (UISCR_ListScreen* s = RecordOf(window); s != nullptr) s->release_before_next = 1;
}
__attribute__((weak)) void UISCR_RequestList(UISCR_ListRequestBlock*, uint32_t kind, uint32_t value, uint16_t) {
    STANDIN_Call("UISCR_RequestList", nullptr, kind, value);
}
__attribute__((weak)) void UISCR_ReleaseList(UISCR_ListRequestBlock*) { STANDIN_Call("UISCR_ReleaseList", nullptr); }
__attribute__((weak)) void UISCR_PostListRelease(int32_t offset, UISCR_ListRequestBlock*) {
    STANDIN_Call("UISCR_PostListRelease", nullptr, static_cast<uint32_t>(offset));
}
// The offset and tag are packed as above: offset 3 with tag 4 is logged as 0x304.
__attribute__((weak)) void UISCR_PostListRequest(uint32_t code, uint32_t offset, uint32_t tag, uint32_t) {
    STANDIN_Call("UISCR_PostListRequest", nullptr, code, offset << 8 | tag);
}
__attribute__((weak)) void UISCR_ScrollList(uint32_t page_size, uint32_t mode, uint32_t count, uint32_t, uint32_t,
                                            UISCR_ListRequestBlock*) {
    STANDIN_Call("UISCR_ScrollList", nullptr, page_size << 8 | mode, count);
}
__attribute__((weak)) int UISCR_IsTypeAheadKind(uint32_t) { return 0; }

}  // extern "C"
