// Stand-in until the activation record exists (subsystem 20): nothing pending; the start-up code notice is recorded.
#include "otap/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
bool OTAP_IsActivationPending(void) { return false; }
void OTAP_NotifyStartupCode(uint32_t code) { STANDIN_Call("OTAP_NotifyStartupCode", nullptr, code); }
}
