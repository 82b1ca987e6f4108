// Stand-in for the application API (subsystem 18): the trunked-mode
// application's links to it (see the header).
#include "api/standin_api_trkapp_links.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    API_SessionCallback* session;
    TRKAPP_SessionListener* listener;
    uint8_t unit_current;
    uint8_t slot_free;
    uint32_t hooks_installed;
    uint32_t hooks_removed;
};
State g{};
}  // namespace

extern "C" {
void API_SetSessionCallback(API_SessionCallback* callback) {
    g.session = callback;
    STANDIN_Call("API_SetSessionCallback", nullptr, callback != nullptr ? 1 : 0);
}
void API_AddSessionListener(TRKAPP_SessionListener* listener) {
    STANDIN_Call("API_AddSessionListener", nullptr);
    g.listener = listener;
}
void API_RemoveSessionListener(TRKAPP_SessionListener* listener) {
    STANDIN_Call("API_RemoveSessionListener", nullptr);
    if (g.listener == listener) g.listener = nullptr;
}
void API_SetTrunkedListName(const char*) { STANDIN_Call("API_SetTrunkedListName", nullptr); }
void API_SetTrunkedLocationResultHook(bool installed) {
    STANDIN_Call("API_SetTrunkedLocationResultHook", nullptr, installed ? 1 : 0);
    if (installed) {
        ++g.hooks_installed;
    } else {
        ++g.hooks_removed;
    }
}
uint8_t API_IsVoiceSessionUnitCurrent(void) { return g.unit_current; }
uint8_t API_IsVoiceSessionSlotFree(void) { return g.slot_free; }

API_SessionCallback* API_GetSessionCallbackForTest(void) { return g.session; }
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void) { return g.listener; }
void API_SetVoiceSessionForTest(uint8_t unit_current, uint8_t slot_free) {
    g.unit_current = unit_current;
    g.slot_free = slot_free;
}
void API_TrunkedLocationHookCallsForTest(uint32_t* installed, uint32_t* removed) {
    *installed = g.hooks_installed;
    *removed = g.hooks_removed;
}
void API_TrkappLinksResetForTest(void) { g = State{}; }
}
