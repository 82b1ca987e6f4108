// Stand-in: the location service's pre-filter.
#include "location/standin_loc_host.h"

namespace {
// Holds one replaceable message filter; without one, LOC_PreFilter answers 0 and nothing is
// consumed.
LOC_PreFilterFn* g_filter = nullptr;
}

extern "C" {
uint32_t LOC_PreFilter(OS_Message* msg) { return g_filter != nullptr ? g_filter(msg) : 0; }
void LOC_SetPreFilterForTest(LOC_PreFilterFn* fn) { g_filter = fn; }
}
