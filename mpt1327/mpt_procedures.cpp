// Stand-in until the MPT1327 procedures are built: each entry records its
// call in the stand-ins' call log (with the value it takes, where it takes
// one); MPT_CheckStart answers what a test set (1, no start check, by
// default).
#include "mpt1327/mpt_procedures.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_check_start = 1;
}

extern "C" {
void MPT_OnHwEvent0801(const OS_Message* msg) { STANDIN_Call("MPT_OnHwEvent0801", msg); }
void MPT_OnHwEvent0802(const OS_Message* msg) { STANDIN_Call("MPT_OnHwEvent0802", msg); }
void MPT_OnMessage1049(uint8_t value) { STANDIN_Call("MPT_OnMessage1049", nullptr, value); }
void MPT_OnMessage104D(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage104D", msg); }
void MPT_OnMessage104E(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage104E", msg); }
void MPT_OnMessage104F(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage104F", msg); }
void MPT_OnMessage1050(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage1050", msg); }
void MPT_OnMessage1051(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage1051", msg); }
void MPT_OnMessage1058(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage1058", msg); }
void MPT_OnMessage185A(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage185A", msg); }
void MPT_OnMessage185B(const OS_Message* msg) { STANDIN_Call("MPT_OnMessage185B", msg); }
void MPT_ChanResetCpTransmit(void) { STANDIN_Call("MPT_ChanResetCpTransmit", nullptr); }
uint32_t MPT_CheckStart(void) {
    STANDIN_Call("MPT_CheckStart", nullptr, g_check_start);
    return g_check_start;
}
void MPT_StartStep(void) { STANDIN_Call("MPT_StartStep", nullptr); }
void MPT_IdleStep(void) { STANDIN_Call("MPT_IdleStep", nullptr); }
void MPT_SetCheckStartForTest(uint32_t answer) { g_check_start = answer; }
}
