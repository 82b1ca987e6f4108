// Stand-in until the PERS task's event service is built: records the events
// and answers what a test sets.
#include "callproc/scan/standin_vote.h"

extern "C" {
void PERS_StartAudioPathAMode2(void) { CP_ScanStandInsNote("PERS_StartAudioPathAMode2"); }
void PERS_AddReceiveHoldListener(void (*listener)(uint32_t)) {
    CP_ScanStandInsGet().receive_hold_listener = listener;
}
}
