// Stand-in until the trunked supervision timers' event handler exists (see
// the header).
#include "trunked_app/standin_trkapp_supervision_event.h"

#include "system/util_standin_log.h"

extern "C" void TRKAPP_SupervisionEvent(uint32_t event) { STANDIN_Call("TRKAPP_SupervisionEvent", nullptr, event); }
