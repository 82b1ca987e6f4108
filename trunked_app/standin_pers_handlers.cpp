// Stand-in: the trunked-mode application's 0x1D60 handler, recorded.
#include "trunked_app/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void TRKAPP_HandleSupervisionEvent(OS_Message* msg) { STANDIN_Call("TRKAPP_HandleSupervisionEvent", msg); }
}
