// Stand-in until the list and detail screens with their menus are built
// (see the header).
#include "mmi_screens/standin_list_actions.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
UISCR_ListActionsLog g{};
}

extern "C" {

Pw_Window* UISCR_GetOwningScreen(Pw_Window* /*window*/) {
    STANDIN_Call("UISCR_GetOwningScreen", nullptr);
    return g.owning_screen;
}

uint8_t UISCR_GetEntryIndexByte(Pw_Window* /*screen*/) { return g.entry_index; }

void UISCR_RequestCall(uint32_t call_kind, const char* name, const char* number_text, uint32_t party_kind,
                       uint8_t entry_index, uint16_t id_a, uint16_t id_b, uint16_t flags) {
    STANDIN_Call("UISCR_RequestCall", nullptr, call_kind, party_kind);
    g.call_kind = call_kind;
    UTIL_StrCopyBounded(g.call_name, name != nullptr ? name : "", sizeof g.call_name);
    UTIL_StrCopyBounded(g.call_number, number_text != nullptr ? number_text : "", sizeof g.call_number);
    g.call_party_kind = party_kind;
    g.call_entry_index = entry_index;
    g.call_id_a = id_a;
    g.call_id_b = id_b;
    g.call_flags = flags;
}

void UISCR_PostListRequest(uint32_t request, uint32_t b, uint32_t index, uint32_t d) {
    STANDIN_Call("UISCR_PostListRequest", nullptr, request, index);
    g.list_request[0] = request;
    g.list_request[1] = b;
    g.list_request[2] = index;
    g.list_request[3] = d;
}

void UISCR_RunCurrentDetailCall(void) { STANDIN_Call("UISCR_RunCurrentDetailCall", nullptr); }

uint32_t UISCR_RunDetailCall(const void* /*record*/) {
    STANDIN_Call("UISCR_RunDetailCall", nullptr);
    return g.detail_call_answer;
}

void UISCR_OpenDetailEntry(const void* /*record*/) { STANDIN_Call("UISCR_OpenDetailEntry", nullptr); }

Pw_Window* UISCR_MenuInit(uint32_t node, uint32_t title_text, UISCR_MenuCallback* callback) {
    STANDIN_Call("UISCR_MenuInit", nullptr, node, title_text);
    g.menu_node = node;
    g.menu_title = title_text;
    g.menu_callback = callback;
    g.menu_item_count = 0;
    return nullptr;
}

void UISCR_MenuAddItem(Pw_Window* /*menu*/, uint32_t item, uint32_t text_id) {
    if (g.menu_item_count < UISCR_STANDIN_MENU_ITEMS) {
        g.menu_items[g.menu_item_count][0] = item;
        g.menu_items[g.menu_item_count][1] = text_id;
        ++g.menu_item_count;
    }
}

void UISCR_MenuOpen(Pw_Window* /*menu*/, uint32_t flags) {
    STANDIN_Call("UISCR_MenuOpen", nullptr, flags);
    g.menu_open_flags = flags;
}

UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void) { return &g; }

void UISCR_ListActionsStandinReset(void) {
    g = UISCR_ListActionsLog{};
    g.detail_call_answer = 1;
}

}  // extern "C"
