// Stand-in until the directory, the PERS-side user-interface services and the trunked list
// actions exist (see the header).
#include "mmi_screens/lists/standin_list_kinds.h"

#include "system/util_standin_log.h"

extern "C" {

// Backs list kinds with a plain, freshly created provider: shared UILIST_Provider functions do the
// navigation, no item is reported active, and the filter accepts whatever it is given. The open,
// attach, action and request functions record their call through STANDIN_Call.
const UILIST_ProviderOps UILIST_LeastProviderOps = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    UILIST_ProviderGetItem,
    [](ListProvider*) { return false; },
    nullptr,
    UILIST_DestroyProvider,
};

// The ops table is replaced after creation, so later calls through p->ops, destroy included, go by
// this table. The caller owns the result and ends it with that destroy.
ListProvider* UILIST_OpenLeastProvider(uint32_t kind, uint16_t value, uint32_t, uint8_t) {
    STANDIN_Call("UILIST_OpenLeastProvider", nullptr, kind, value);
    ListProvider* p = UILIST_CreateProvider();
    p->ops = &UILIST_LeastProviderOps;
    return p;
}

void UILIST_AttachLeastFilter(uint32_t kind, uint32_t n) { STANDIN_Call("UILIST_AttachLeastFilter", nullptr, kind, n); }
bool UILIST_LeastFilterPasses(void*) { return true; }

uint32_t UILIST_RunLeastAction(uint32_t kind, uint32_t operation, const OS_Message* msg) {
    STANDIN_Call("UILIST_RunLeastAction", msg, kind, operation);
    return 1;
}

void UILIST_HandleCallProcRequest(const OS_Message* msg) { STANDIN_Call("UILIST_HandleCallProcRequest", msg); }
void UILIST_HandleKeypadRequest(const OS_Message* msg) { STANDIN_Call("UILIST_HandleKeypadRequest", msg); }


}  // extern "C"
