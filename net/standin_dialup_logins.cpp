// Stand-in until the dial-up networking (subsystem 17) exists: the start of its logins, recorded.
#include "net/standin_dialup_logins.h"

#include "system/util_standin_log.h"

extern "C" {
void DIALUP_InitLogins(uint32_t a, uint32_t b) { STANDIN_Call("DIALUP_InitLogins", nullptr, a, b); }
}
