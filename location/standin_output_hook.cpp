// Stand-in until the location module's output requests exist: it keeps the
// hook it is given and calls it when a test asks.
#include "location/standin_output_hook.h"

#include "system/util_standin_log.h"

namespace {
LOC_OutputRequestHook* g_hook = nullptr;
}

extern "C" {
void LOC_SetOutputRequestHook(LOC_OutputRequestHook* hook) {
    g_hook = hook;
    STANDIN_Call("LOC_SetOutputRequestHook", nullptr);
}

LOC_OutputRequestHook* LOC_GetOutputRequestHookForTest(void) { return g_hook; }
}
