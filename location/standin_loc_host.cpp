// Stand-in: the location service's start and pre-filter.
#include "location/standin_loc_host.h"

#include "system/util_standin_log.h"

namespace {
LOC_PreFilterFn* g_filter = nullptr;
}

extern "C" {
void LOC_InitReporting(void) { STANDIN_Call("LOC_InitReporting", nullptr); }
void LOC_InitPositionClient(void) { STANDIN_Call("LOC_InitPositionClient", nullptr); }
uint32_t LOC_PreFilter(OS_Message* msg) { return g_filter != nullptr ? g_filter(msg) : 0; }
void LOC_SetPreFilterForTest(LOC_PreFilterFn* fn) { g_filter = fn; }
}
