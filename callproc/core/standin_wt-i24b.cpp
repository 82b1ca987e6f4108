// Stand-in until the tone-pattern path, the pattern records and the CP data
// buffers are built: records each call.
#include "callproc/core/standin_wt-i24b.h"

#include "callproc/transmit/tx_stub_log.h"

namespace {
bool g_refused = false;
}

extern "C" {
void CP_TonePathAudioOn(void) { CP_TxStubCall("CP_TonePathAudioOn", 0); }
bool CP_MarkTonePathBusy(uint32_t mode) {
    CP_TxStubCall("CP_MarkTonePathBusy", mode);
    return !g_refused;
}
void CP_HoldPatternA(void) { CP_TxStubCall("CP_HoldPatternA", 0); }
void CP_HoldPatternB(void) { CP_TxStubCall("CP_HoldPatternB", 0); }
void CP_OnPatternDoneA(void) { CP_TxStubCall("CP_OnPatternDoneA", 0); }
void CP_OnPatternDoneB(void) { CP_TxStubCall("CP_OnPatternDoneB", 0); }
void CP_OnTonePatternDone(void) { CP_TxStubCall("CP_OnTonePatternDone", 0); }
void CP_DataBuffersStop(void) { CP_TxStubCall("CP_DataBuffersStop", 0); }
void CP_SetTonePathRefusedForTest(bool refused) { g_refused = refused; }
}
