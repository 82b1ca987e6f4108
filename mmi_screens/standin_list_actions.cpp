// Least form of the detail calls the list screen actions make (see the header).
#include "mmi_screens/standin_list_actions.h"

#include "system/util_standin_log.h"

namespace {
UISCR_ListActionsLog g{1};
}

extern "C" {

void UISCR_RunCurrentDetailCall(void) { STANDIN_Call("UISCR_RunCurrentDetailCall", nullptr); }

uint32_t UISCR_RunDetailCall(const void* /*record*/) {
    STANDIN_Call("UISCR_RunDetailCall", nullptr);
    return g.detail_call_answer;
}

UISCR_ListActionsLog* UISCR_ListActionsStandinLog(void) { return &g; }

void UISCR_ListActionsStandinReset(void) { g = UISCR_ListActionsLog{1}; }

}  // extern "C"
