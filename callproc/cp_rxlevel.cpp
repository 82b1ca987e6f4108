#include "callproc/cp_rxlevel.h"

namespace {
bool g_blocked = false;
}

extern "C" bool CP_RxLevelUpdateBlocked(void) { return g_blocked; }
extern "C" void CP_SetRxLevelUpdateBlockedForTest(bool blocked) { g_blocked = blocked; }
