// Stand-in until the signalling switchboard and the FFSK message layer land:
// the monitor request is only counted.
#include "signalling/ffsk/standin_wt-i26.h"

namespace {
uint32_t g_count = 0;
}

extern "C" {
void SIG_PostMonitorForceOn(void) { ++g_count; }
uint32_t SIG_MonitorForceOnCount(void) { return g_count; }
}
