// Stand-in until the PERS-hosted event module is built: records each call.
#include "pers/standin_transmit.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_SendEvent(uint32_t event) { STANDIN_Call("PERS_SendEvent", nullptr, event); }
void PERS_RegisterRxActivity(PERS_RxActivityListener*) { STANDIN_Call("PERS_RegisterRxActivity", nullptr, 0); }
}
