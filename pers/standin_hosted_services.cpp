// Stand-in: the PERS-hosted services the dispatchers call, recorded.
#include "pers/standin_hosted_services.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_HandleRequestProgress(OS_Message* msg) { STANDIN_Call("PERS_HandleRequestProgress", msg); }
void PERS_HandleLocationQueryEvent(OS_Message* msg) { STANDIN_Call("PERS_HandleLocationQueryEvent", msg); }
void PERS_HandleCpFlag1431(OS_Message* msg) { STANDIN_Call("PERS_HandleCpFlag1431", msg); }
void PERS_RelayText1432(OS_Message* msg) { STANDIN_Call("PERS_RelayText1432", msg); }
void PERS_HandlePositionRequest(OS_Message* msg) { STANDIN_Call("PERS_HandlePositionRequest", msg); }
void PERS_HandleDisplayRequest(OS_Message* msg) { STANDIN_Call("PERS_HandleDisplayRequest", msg); }
void PERS_HandleLaunchRequest(uint8_t kind3) { STANDIN_Call("PERS_HandleLaunchRequest", nullptr, kind3); }
void PERS_HostedServicesResetForTest(void) {}
}
