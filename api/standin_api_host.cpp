// Stand-in: the network voice service's start, recorded.
#include "api/standin_api_host.h"

#include "system/util_standin_log.h"

extern "C" {
void API_VoiceServiceInit(void) { STANDIN_Call("API_VoiceServiceInit", nullptr); }
}
