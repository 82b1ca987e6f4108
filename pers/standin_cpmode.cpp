// Stand-in: the armed/engaged call-processing mode's entry points, recorded.
#include "pers/standin_cpmode.h"

#include "system/util_standin_log.h"

extern "C" {
// Logs each call under the function's own name and does nothing else: no state is kept here and no
// message is answered. The handlers pass their message to the log; reset and init have none and
// pass null.
void PERS_CpModeReset(void) { STANDIN_Call("PERS_CpModeReset", nullptr); }
void PERS_CpModeInit(void) { STANDIN_Call("PERS_CpModeInit", nullptr); }
void PERS_CpModeSequenceEvent(OS_Message* msg) { STANDIN_Call("PERS_CpModeSequenceEvent", msg); }
void PERS_CpModeOnEvent142F(OS_Message* msg) { STANDIN_Call("PERS_CpModeOnEvent142F", msg); }
void PERS_CpModeStoreLevels(OS_Message* msg) { STANDIN_Call("PERS_CpModeStoreLevels", msg); }
void PERS_CpModeSequenceResult(OS_Message* msg) { STANDIN_Call("PERS_CpModeSequenceResult", msg); }
void PERS_CpModeRequest(OS_Message* msg) { STANDIN_Call("PERS_CpModeRequest", msg); }
}
