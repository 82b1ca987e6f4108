// Stand-in until the OTAP module's activation query, start-up code notice and start exist (nothing pending; recorded).
#include "otap/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
bool OTAP_IsActivationPending(void) { return false; }
void OTAP_NotifyStartupCode(uint32_t code) { STANDIN_Call("OTAP_NotifyStartupCode", nullptr, code); }
void OTAP_StartWithFlag(uint32_t flag) { STANDIN_Call("OTAP_StartWithFlag", nullptr, flag); }
}
