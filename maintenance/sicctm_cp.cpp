// Least form of the test console's "CP task" entries until the console is
// built: the commands record their call in the stand-ins' call log;
// the 0x1834 entry checks test mode, sets its flag and hands its channel
// request (channel 0, flag 0) on by name to the channel activation.
#include "maintenance/sicctm_cp.h"

#include "maintenance/cctm_async.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {
uint8_t g_test_flag = 0;
uint32_t g_dsp73 = 0;
}  // namespace

extern "C" {
void SICCTM_CpCommand1022(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1022", msg); }
void SICCTM_CpCommand1023(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1023", msg); }
void SICCTM_CpCommand1024(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1024", msg); }
void SICCTM_CpCommand1025(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1025", msg); }
void SICCTM_CpCommand1026(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1026", msg); }
void SICCTM_CpCommand1027(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand1027", msg); }
void SICCTM_CpCommand102C(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand102C", msg); }

void SICCTM_OnMessage1834(void) {
    if (CCTM_IsTestModeAudio() == 0) SYSERR_Report(SICCTM_ERR_TEST_CHECK, SYSERR_HERE(), 0, 0);
    g_test_flag = 1;
    STANDIN_Call("CP_RequestChannel", nullptr, 0, 0);
}

void SICCTM_OnDsp73(const void* /*payload*/) { ++g_dsp73; }

uint8_t SICCTM_CpTestFlag(void) { return g_test_flag; }
uint32_t SICCTM_Dsp73Count(void) { return g_dsp73; }
void SICCTM_CpResetForTest(void) {
    g_test_flag = 0;
    g_dsp73 = 0;
}
}
