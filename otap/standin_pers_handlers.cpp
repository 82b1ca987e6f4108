// Stand-in: over-the-air programming's "PERS task" handlers, recorded.
#include "otap/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void OTAP_HandleRegistration(OS_Message* msg) { STANDIN_Call("OTAP_HandleRegistration", msg); }
void OTAP_ReloadConfig(void) { STANDIN_Call("OTAP_ReloadConfig", nullptr); }
}
