// Stand-in until the channel DTMF sender lands.
#include "signalling/dial/standin_signalling.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
// Records calls to the DTMF operations by name through CP_Receive; arguments are dropped, no DTMF
// work is done and no state is kept.
void DTMF_StoreParams(const void*) { CP_Receive("DTMF_StoreParams", nullptr); }
void DTMF_AllocRecord(void) { CP_Receive("DTMF_AllocRecord", nullptr); }
void DTMF_FreeRecord(void) { CP_Receive("DTMF_FreeRecord", nullptr); }
void DTMF_ResetAudioMarks(void) { CP_Receive("DTMF_ResetAudioMarks", nullptr); }
void DTMF_ChannelSend(const SIG_SendRecord*) { CP_Receive("DTMF_ChannelSend", nullptr); }
}
