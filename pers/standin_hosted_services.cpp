// Stand-in: the second handler of 0x1CCB, recorded.
#include "pers/standin_hosted_services.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_HandleLaunchRequest(uint8_t kind3) { STANDIN_Call("PERS_HandleLaunchRequest", nullptr, kind3); }
void PERS_HostedServicesResetForTest(void) {}
}
