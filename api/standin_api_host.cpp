// Stand-in: the application API's starts and listener offer.
#include "api/standin_api_host.h"

#include "system/util_standin_log.h"

namespace {
API_ListenerFn* g_listener = nullptr;
}

extern "C" {
void API_VoiceServiceInit(void) { STANDIN_Call("API_VoiceServiceInit", nullptr); }
void API_Start(void) { STANDIN_Call("API_Start", nullptr); }
void API_OfferMessage(OS_Message* msg) {
    if (g_listener != nullptr) g_listener(msg);
}
void API_SetListenerForTest(API_ListenerFn* fn) { g_listener = fn; }
}
