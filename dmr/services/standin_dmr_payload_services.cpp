// Stand-in until the DMR service layer's calls of the Tier III payload
// channel are built (see the header).
#include "dmr/services/standin_dmr_payload_services.h"

#include "system/util_standin_log.h"

namespace {
// Answer given to the next key requests; it stays until a test changes it.
bool g_keyAccepted = true;
DMR_PrivacyKeyCompletion* g_keyCompletion = nullptr;
DMR_CompletionHook* g_hook = nullptr;
}  // namespace

extern "C" {
bool DMR_RequestPrivacyKey(uint16_t*, uint32_t*, DMR_PrivacyKeyCompletion* completion) {
    STANDIN_Call("DMR_RequestPrivacyKey", nullptr, g_keyAccepted ? 1 : 0);
    // Kept even when the request is refused, and not called here: a test fetches it and calls it
    // to play the outcome. Each request replaces the one before.
    g_keyCompletion = completion;
    return g_keyAccepted;
}
void DMR_ResetPrivacy(void) { STANDIN_Call("DMR_ResetPrivacy", nullptr); }
void DMR_InstallCompletionHook(DMR_CompletionHook* hook) {
    // Only stored for a test to fetch; null removes it.
    g_hook = hook;
    STANDIN_Call("DMR_InstallCompletionHook", nullptr);
}
void DMR_NotifyServiceChannel(uint16_t channelWord) {
    STANDIN_Call("DMR_NotifyServiceChannel", nullptr, channelWord);
}
void DMR_ResetServiceState(uint32_t which) { STANDIN_Call("DMR_ResetServiceState", nullptr, which); }
// Fixed answer that, unlike the calls above, leaves no entry in the call log.
bool DMR_ServiceAsksRxEvent(void) { return false; }

void DMR_StandinSetPrivacyKeyAccepted(bool accepted) { g_keyAccepted = accepted; }
DMR_PrivacyKeyCompletion* DMR_StandinPrivacyKeyCompletion(void) { return g_keyCompletion; }
DMR_CompletionHook* DMR_StandinCompletionHook(void) { return g_hook; }
}
