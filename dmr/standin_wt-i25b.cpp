// Stand-in until the conventional DMR services are built.
#include "dmr/standin_wt-i25b.h"

namespace {
uint32_t g_answer = 0;
}

extern "C" uint32_t DMR_GetTxKeyAnswer(void) { return g_answer; }
void DMR_StandInSetTxKeyAnswer(uint32_t answer) { g_answer = answer; }
