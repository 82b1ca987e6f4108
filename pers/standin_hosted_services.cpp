// Stand-in: the PERS-hosted services the dispatchers call, recorded; only the
// request-accepted flag is kept.
#include "pers/standin_hosted_services.h"

#include "system/util_standin_log.h"

namespace {
bool g_accepted = false;
}  // namespace

extern "C" {
void PERS_HandleRequestAccepted(OS_Message* msg) {
    g_accepted = true;
    STANDIN_Call("PERS_HandleRequestAccepted", msg);
}
bool PERS_IsRequestAccepted(void) { return g_accepted; }
void PERS_IgnoreMessage(OS_Message* msg) { STANDIN_Call("PERS_IgnoreMessage", msg); }
void PERS_HandleFunctionListRequest(OS_Message* msg) { STANDIN_Call("PERS_HandleFunctionListRequest", msg); }
void PERS_HandleLaunchRequest(uint8_t kind3) { STANDIN_Call("PERS_HandleLaunchRequest", nullptr, kind3); }
void PERS_HandleKeyAction(OS_Message* msg) { STANDIN_Call("PERS_HandleKeyAction", msg); }
void PERS_HostedServicesResetForTest(void) { g_accepted = false; }
}
