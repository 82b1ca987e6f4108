// Stand-in until the channel activation lands: clearing its cache of channel
// operating records only counts the clears (tests read the count).
#include "callproc/core/standin_wt-i27a.h"

namespace {
uint32_t g_clears = 0;
}

extern "C" {
void CP_ClearRecordCache(void) { ++g_clears; }
uint32_t CP_StandinRecordCacheClears(void) { return g_clears; }
}
