// MPT1327's dialling operations (see the header). A pause sounds nothing
// but is timed like a digit.
#include "mpt1327/mpt_signal.h"

#include "callproc/core/cp_tone_path.h"
#include "callproc/cp_radio_services.h"
#include "system/os_task.h"

namespace {

MPT_DialRecord g_record;
bool g_active;

void StartDigit(uint32_t code) {
    ++g_record.digits;
    if (code != IOTXRX_SIGNAL_CODE_PAUSE) {
        if (CP_StartDspPattern(code, 0) == 0) {
            ++g_record.refused;
            return;
        }
        g_record.tone_running = 1;
    }
    IOTXRX_StartSignalTimer2(code);
}

void Stop(void) {
    ++g_record.stops;
    if (g_record.tone_running) CP_StopDspPattern();
    g_record.tone_running = 0;
    IOTXRX_StartSignalTimers34();
}

void Finished(void) { ++g_record.finished; }

}  // namespace

extern "C" {
const IOTXRX_SignalOps MPT_DialOps = {StartDigit, Stop, Finished};

void MPT_ArmDialling(uint16_t initial_ms, uint16_t short_ms, uint16_t long_ms, uint16_t gap_ms,
                     uint16_t end_ms) {
    const IOTXRX_SignalTiming timing = {g_active ? OS_TASK_MPT : OS_TASK_CP, initial_ms, short_ms, long_ms,
                                        gap_ms, end_ms};
    IOTXRX_ArmSignalTimers(&timing, &MPT_DialOps, g_active ? 0 : 1);
}

void MPT_SetProtocolActive(bool active) { g_active = active; }
bool MPT_ProtocolActive(void) { return g_active; }
const MPT_DialRecord* MPT_GetDialRecord(void) { return &g_record; }

void MPT_DialResetForTest(void) {
    g_record = MPT_DialRecord{};
    g_active = false;
}
}
