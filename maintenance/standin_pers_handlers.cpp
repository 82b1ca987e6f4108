// Stand-in: the test and maintenance interfaces' "PERS task" handlers, recorded.
#include "maintenance/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void SICCTM_HandlePersMessage(OS_Message* msg) { STANDIN_Call("SICCTM_HandlePersMessage", msg); }
void SICCTM_OnDataCallEnded(OS_Message* msg) { STANDIN_Call("SICCTM_OnDataCallEnded", msg); }
void SICCTM_OnLinkStatus(uint32_t word1, uint32_t word2) { STANDIN_Call("SICCTM_OnLinkStatus", nullptr, word1, word2); }
}
