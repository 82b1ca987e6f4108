// Stand-in until call processing serves the trunked paced signalling (see
// the header).
#include "callproc/core/standin_trunked_signal.h"

#include "system/util_standin_log.h"

namespace {
uint16_t g_parameter = 0;
}

extern "C" {
bool CP_SetSignalParameter(const uint16_t* value) {
    g_parameter = *value;
    STANDIN_Call("CP_SetSignalParameter", nullptr, *value);
    return true;
}

uint16_t CP_GetSignalParameter(void) { return g_parameter; }

void CP_SignalAudioOn(void) { STANDIN_Call("CP_SignalAudioOn", nullptr); }
void CP_SignalAudioOff(void) { STANDIN_Call("CP_SignalAudioOff", nullptr); }

void CP_TrunkedSignalResetForTest(void) { g_parameter = 0; }
}
