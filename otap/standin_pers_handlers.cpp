// Least form: over-the-air programming's configuration reload step, recorded
// (see the header).
#include "otap/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void OTAP_ReloadConfig(void) { STANDIN_Call("OTAP_ReloadConfig", nullptr); }
}
