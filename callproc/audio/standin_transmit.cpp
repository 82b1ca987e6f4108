// Stand-in until audio route A's steps and the audio-output arbitration are
// built: records each call.
#include "callproc/audio/standin_transmit.h"

#include "callproc/transmit/tx_stub_log.h"

extern "C" {
void CP_AudioOutputTestStep(void) { CP_TxStubCall("CP_AudioOutputTestStep", 0); }
void CP_AudioOutputTxStep(void) { CP_TxStubCall("CP_AudioOutputTxStep", 0); }
void CP_SetAudioRouteOption(uint32_t value) { CP_TxStubCall("CP_SetAudioRouteOption", value); }
void CP_ClearAudioRequest(uint32_t n) { CP_TxStubCall("CP_ClearAudioRequest", n); }
}
