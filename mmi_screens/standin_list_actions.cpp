// Stand-in until the list and detail screens with their menus are built
// (see the header).
#include "mmi_screens/standin_list_actions.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
UISCR_ListActionsLog g{};
}

extern "C" {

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


void UISCR_RunCurrentDetailCall(void) { STANDIN_Call("UISCR_RunCurrentDetailCall", nullptr); }

uint32_t UISCR_RunDetailCall(const void* /*record*/) {
    STANDIN_Call("UISCR_RunDetailCall", nullptr);
    return g.detail_call_answer;
}

void UISCR_OpenDetailEntry(const void* /*record*/) { STANDIN_Call("UISCR_OpenDetailEntry", nullptr); }

UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void) { return &g; }

void UISCR_ListActionsStandinReset(void) {
    g = UISCR_ListActionsLog{};
    g.detail_call_answer = 1;
}

}  // extern "C"
