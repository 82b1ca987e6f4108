// Call processing's client request sets and audio client 8's hook.
#include "callproc/cp_dsp.h"

#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"

namespace {

bool g_value8_pending;
uint32_t g_request_set_applied;
uint16_t g_value8;

}  // namespace

extern "C" {

void CP_ApplyClientRequestSet(void) { ++g_request_set_applied; }
uint32_t CP_ClientRequestSetApplied(void) { return g_request_set_applied; }

void CP_SetAudioClient8Value(uint16_t value) {
    g_value8 = value;
    g_value8_pending = true;
}

void CP_AudioClientHook8(void) {
    if (g_value8_pending && IO_AudioIsClientActive(8)) DSP_SendMsg19(g_value8);
}

void CP_DspResetForTest(void) {
    CP_DspGlueResetForTest();
    g_value8_pending = false;
    g_request_set_applied = 0;
}

}  // extern "C"
