// Stand-in until the location lists are built: a flag and the registered
// callback, recorded.
#include "location/standin_loc_lists.h"

#include "system/util_standin_log.h"

namespace {
bool g_active = false;
LOC_ListRecordCallback* g_callback = nullptr;
}  // namespace

extern "C" {
bool LOC_AreListsActive(void) { return g_active; }
void LOC_SetListRecordCallback(LOC_ListRecordCallback* callback) {
    g_callback = callback;
    STANDIN_Call("LOC_SetListRecordCallback", nullptr, callback != nullptr ? 1 : 0);
}
void LOC_SetListsActiveForTest(bool active) { g_active = active; }
LOC_ListRecordCallback* LOC_GetListRecordCallbackForTest(void) { return g_callback; }
void LOC_ListsResetForTest(void) {
    g_active = false;
    g_callback = nullptr;
}
}
