// Stand-in: the location module's "PERS task" handlers, recorded.
#include "location/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void LOC_HandlePersMessage(OS_Message* msg) { STANDIN_Call("LOC_HandlePersMessage", msg); }
void LOC_ReloadLists(uint32_t not_conventional, uint32_t selection, uint32_t feature_state) {
    STANDIN_Call("LOC_ReloadLists", nullptr, (not_conventional << 16) | selection, feature_state);
}
}
