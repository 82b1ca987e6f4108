// Stand-in until the DMR service layer's calls of the Tier III payload
// channel are built: the privacy key request (accepted; the completion is called by the test),
// the privacy reset, the payload channel's completion hook and channel
// notice, the service state reset and the receive-event query (false). Each
// call records itself in the stand-ins' call log
// (system/util_standin_log.h).
#pragma once

#include <cstdint>

// The completion of a privacy key request: (failed flag, value).
typedef void DMR_PrivacyKeyCompletion(uint8_t failed, uint32_t value);
// The service layer's completion hook on the payload channel: (kind, final
// flag).
typedef void DMR_CompletionHook(uint32_t kind, uint8_t final);

extern "C" {
// Asks for the privacy key of a transmission; false when refused at once.
bool DMR_RequestPrivacyKey(uint16_t* keyParameter, uint32_t* keyReference, DMR_PrivacyKeyCompletion* completion);
void DMR_ResetPrivacy(void);
void DMR_InstallCompletionHook(DMR_CompletionHook* hook);
// The payload channel the service layer works on (channel word).
void DMR_NotifyServiceChannel(uint16_t channelWord);
// Resets DMR service state word `which` (0 or 1).
void DMR_ResetServiceState(uint32_t which);
// Whether the service wants the receive-active event while privacy is on.
bool DMR_ServiceAsksRxEvent(void);

// ---- tests
// The key request's answer (true: accepted) and its kept completion.
void DMR_StandinSetPrivacyKeyAccepted(bool accepted);
DMR_PrivacyKeyCompletion* DMR_StandinPrivacyKeyCompletion(void);
DMR_CompletionHook* DMR_StandinCompletionHook(void);
}
