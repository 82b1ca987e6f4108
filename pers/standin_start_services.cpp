// Stand-in until the accessory selector's link state and the signal-strength report exist (no link; recorded).
#include "pers/standin_start_services.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t PERS_AccLinkState(void) { return 0; }
void PERS_SignalReportInit(void) { STANDIN_Call("PERS_SignalReportInit", nullptr); }
}
