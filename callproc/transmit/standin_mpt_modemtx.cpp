// Stand-in until call processing's signalling audio handle and its transmit
// control option word are built: a plain word and a count of held handles,
// each call recorded in the stand-ins' call log.
#include "callproc/transmit/standin_mpt_modemtx.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_handles;
}

extern "C" {
uint32_t CP_TxControlOptionWord;

void CP_TakeAudioHandle(void) {
    STANDIN_Call("CP_TakeAudioHandle", nullptr);
    ++g_handles;
}

void CP_ReleaseAudioHandle(void) {
    STANDIN_Call("CP_ReleaseAudioHandle", nullptr);
    if (g_handles != 0) --g_handles;
}

uint32_t CP_AudioHandlesHeld(void) { return g_handles; }
void CP_AudioHandleResetForTest(void) { g_handles = 0; }
}
