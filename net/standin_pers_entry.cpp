// Stand-in: the socket layer's start and the dial-up logins, recorded.
#include "net/standin_pers_entry.h"

#include "system/util_standin_log.h"

extern "C" {
void IPSOCK_Init(uint32_t start_timers, uint32_t forwarding) {
    STANDIN_Call("IPSOCK_Init", nullptr, start_timers, forwarding);
}
void IPSOCK_InitSettings(void) { STANDIN_Call("IPSOCK_InitSettings", nullptr); }
void DIALUP_InitLogins(uint32_t a, uint32_t b) { STANDIN_Call("DIALUP_InitLogins", nullptr, a, b); }
}
