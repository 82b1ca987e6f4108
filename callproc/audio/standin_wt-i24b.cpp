// Stand-in until audio route A's steps, the audio-output arbitration and the
// RF state tracker are built: records each call.
#include "callproc/audio/standin_wt-i24b.h"

#include "callproc/transmit/tx_stub_log.h"

namespace {
// Records the transmit side's audio and tracker calls by name with one value, and keeps just a
// listener pointer and a running flag between calls. Start and stop set the flag and are recorded,
// whereas the test setter changes it without a record.
CP_RfStateListener* g_listener = nullptr;
bool g_running = false;
}  // namespace

extern "C" {
void CP_LeaveAudioRouteA(uint8_t keep) { CP_TxStubCall("CP_LeaveAudioRouteA", keep); }
void CP_AudioOutputTestStep(void) { CP_TxStubCall("CP_AudioOutputTestStep", 0); }
void CP_AudioOutputTxStep(void) { CP_TxStubCall("CP_AudioOutputTxStep", 0); }
void CP_SetAudioRouteOption(uint32_t value) { CP_TxStubCall("CP_SetAudioRouteOption", value); }
void CP_ClearAudioRequest(uint32_t n) { CP_TxStubCall("CP_ClearAudioRequest", n); }
void CP_AddRfStateListener(CP_RfStateListener* fn, uint32_t) {
    // One slot only: a later registration replaces the earlier one, and the order is dropped. The
    // listener is never called from here; a test fetches it and calls it itself.
    g_listener = fn;
    CP_TxStubCall("CP_AddRfStateListener", 0);
}
bool CP_RfTrackerRunning(void) { return g_running; }
void CP_RfTrackerStart(void) {
    g_running = true;
    CP_TxStubCall("CP_RfTrackerStart", 0);
}
void CP_RfTrackerStop(void) {
    g_running = false;
    CP_TxStubCall("CP_RfTrackerStop", 0);
}
void CP_RfTrackerTell(uint32_t value) { CP_TxStubCall("CP_RfTrackerTell", value); }
void CP_RfTrackerSetInput(const uint32_t*, uint32_t bandwidth) { CP_TxStubCall("CP_RfTrackerSetInput", bandwidth); }
CP_RfStateListener* CP_RfStateListenerForTest(void) { return g_listener; }
void CP_SetRfTrackerRunningForTest(bool running) { g_running = running; }
}
