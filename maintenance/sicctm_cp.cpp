// The test console's "CP task" entries (see the header). 0x102C is recorded
// in the stand-ins' call log: nothing gives it an effect.
#include "maintenance/sicctm_cp.h"

#include "callproc/core/cp_channel_activation.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_rfcal.h"
#include "maintenance/cctm_txrx.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {
// The "CP task" entries below write these two values and the getters read them with no lock; they
// are plain variables, not atomic.
uint8_t g_test_flag = 0;
uint32_t g_dsp73 = 0;
}  // namespace

extern "C" {
void SICCTM_CpCommand1022(const OS_Message* msg) { CCTM_OnMeasurementDone(msg); }
void SICCTM_CpCommand1023(const OS_Message* msg) { CCTM_OnCoarseSample(msg); }
void SICCTM_CpCommand1024(const OS_Message* msg) { CCTM_OnFineSample(msg); }
void SICCTM_CpCommand1025(const OS_Message* msg) { CCTM_OnCoarseStep(msg); }
void SICCTM_CpCommand1026(const OS_Message* msg) { CCTM_OnFineWindow(msg); }
void SICCTM_CpCommand1027(const OS_Message* msg) { CCTM_OnFineStep(msg); }
void SICCTM_CpCommand102C(const OS_Message* msg) { STANDIN_Call("SICCTM_CpCommand102C", msg); }

void SICCTM_OnMessage1834(void) {
    if (CCTM_IsTestModeAudio() == 0) SYSERR_Report(SICCTM_ERR_TEST_CHECK, SYSERR_HERE(), 0, 0);
    // Set whether or not the check above reported an error. In this code only the test reset
    // clears it again, so it says that the entry has run, not that a test is still going on.
    g_test_flag = 1;
    CP_RequestChannel(0, 0);
}

void SICCTM_OnDsp73(const void* payload) {
    // Counted before the record is written, so the count stands for messages that arrived,
    // whatever becomes of the write.
    ++g_dsp73;
    CCTM_WriteDataLogRecord(payload);
}

uint8_t SICCTM_CpTestFlag(void) { return g_test_flag; }
uint32_t SICCTM_Dsp73Count(void) { return g_dsp73; }
void SICCTM_CpResetForTest(void) {
    g_test_flag = 0;
    g_dsp73 = 0;
}
}
