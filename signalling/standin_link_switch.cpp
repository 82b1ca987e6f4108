// Stand-in: the signalling link's feature switch, recorded.
#include "signalling/standin_link_switch.h"

#include "system/util_standin_log.h"

extern "C" {
void SIG_LinkSwitchOn(void) { STANDIN_Call("SIG_LinkSwitchOn", nullptr); }
void SIG_LinkSwitchOff(void) { STANDIN_Call("SIG_LinkSwitchOff", nullptr); }
}
