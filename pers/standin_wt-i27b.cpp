// Stand-in until the PERS task's event service is built: records the events
// and answers what a test sets.
#include "callproc/scan/standin_wt-i27b.h"

extern "C" {
void PERS_PostEvent(uint32_t type) {
    CP_ScanStandInsNote(type == 17 ? "PERS_PostEvent(17)" : type == 18 ? "PERS_PostEvent(18)" : "PERS_PostEvent", type);
}
uint8_t PERS_IsServiceFlagClear(void) { return CP_ScanStandInsGet().service_clear; }
uint8_t PERS_IsStateIdle(void) { return CP_ScanStandInsGet().state_idle; }
void PERS_StartAudioPathAMode2(void) { CP_ScanStandInsNote("PERS_StartAudioPathAMode2"); }
void PERS_AddReceiveHoldListener(void (*listener)(uint32_t)) {
    CP_ScanStandInsGet().receive_hold_listener = listener;
}
}
