// The list screens of the menu nodes (see the header).
#include "mmi_screens/screens/uiscr_node_lists.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t entered_number = 0;
    uint32_t list_timer_period = 0;
};
State g;
}  // namespace

extern "C" {

void UISCR_InstallNodeOpeners(void) {}
Pw_Window* UISCR_OpenNodeList(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }
Pw_Window* UISCR_OpenStatusSelect(Pw_Window*, uint32_t value, uint32_t) {
    STANDIN_Call("UISCR_OpenStatusSelect", nullptr, value);
    return nullptr;
}
Pw_Window* UISCR_OpenStatusListA(Pw_Window*, uint32_t flags, uint32_t) {
    STANDIN_Call("UISCR_OpenStatusListA", nullptr, flags);
    return nullptr;
}
Pw_Window* UISCR_OpenStatusListB(Pw_Window*, uint32_t flags, uint32_t) {
    STANDIN_Call("UISCR_OpenStatusListB", nullptr, flags);
    return nullptr;
}
Pw_Window* UISCR_OpenNode8List(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t) { return nullptr; }
Pw_Window* UISCR_OpenNode8Plain(void) { return nullptr; }
Pw_Window* UISCR_OpenNode9List(void) { return nullptr; }
Pw_Window* UISCR_OpenNode126List(uint32_t) { return nullptr; }
void UISCR_LoadListTimerPeriod(void) {}
uint32_t UISCR_GetListTimerPeriod(void) { return g.list_timer_period; }
int UISCR_StatusMenuAction(Pw_Window*, uint32_t) { return 2; }
void UISCR_NodeListsResetForTest(void) { g = State{}; }

}  // extern "C"
