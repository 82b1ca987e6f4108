// Audio route A's leave step, the audio-output arbitration's steps and the
// RF state tracker as the transmit side calls them (a stand-in until those
// modules are built; each call is recorded through CP_TxStubCall).
#pragma once

#include <cstdint>

typedef void CP_RfStateListener(uint32_t state);

extern "C" {
void CP_LeaveAudioRouteA(uint8_t keep);
void CP_AudioOutputTestStep(void);  // reads the arbitration's test value and passes it on
void CP_AudioOutputTxStep(void);
void CP_SetAudioRouteOption(uint32_t value);  // the audio controller's route option
void CP_ClearAudioRequest(uint32_t n);  // the audio controller's request n
void CP_AddRfStateListener(CP_RfStateListener* fn, uint32_t order);
bool CP_RfTrackerRunning(void);
void CP_RfTrackerStart(void);
void CP_RfTrackerStop(void);
void CP_RfTrackerTell(uint32_t value);
void CP_RfTrackerSetInput(const uint32_t* block, uint32_t bandwidth);
// Tests: the listener registered last, and the tracker's running flag.
CP_RfStateListener* CP_RfStateListenerForTest(void);
void CP_SetRfTrackerRunningForTest(bool running);
}
