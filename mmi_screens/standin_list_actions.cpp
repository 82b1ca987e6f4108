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


void UISCR_RunCurrentDetailCall(void) { STANDIN_Call("UISCR_RunCurrentDetailCall", nullptr); }

uint32_t UISCR_RunDetailCall(const void* /*record*/) {
    STANDIN_Call("UISCR_RunDetailCall", nullptr);
    return g.detail_call_answer;
}


UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void) { return &g; }

void UISCR_ListActionsStandinReset(void) {
    g = UISCR_ListActionsLog{};
    g.detail_call_answer = 1;
}

}  // extern "C"
