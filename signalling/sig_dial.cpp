// Analog signalling's dial-digit operations (see the header).
#include "signalling/sig_dial.h"

#include "callproc/core/cp_tone_path.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

void StartDigit(uint32_t code) {
    if (CP_StartDspPattern(code, 0) == 0) {
        SYSERR_Report(SIG_ERR_DIGIT_REFUSED, SYSERR_CALLER(), code, 0);
        return;
    }
    // Reached only once the pattern has started, so the timer never times a digit that is not
    // sounding.
    IOTXRX_StartSignalTimer2(code);
}

void Stop(void) {
    CP_StopDspPattern();
    IOTXRX_StartSignalTimers34();
}

// Posted as an event because the sequence runs in the "CP task" while its listener is another
// task.
void Finished(void) { OS_PostEvent(OS_TASK_PERS, SIG_EVENT_DIAL_FINISHED, 0); }

}  // namespace

extern "C" {
const IOTXRX_SignalOps SIG_DialOps = {StartDigit, Stop, Finished};

void SIG_ArmDialDigits(uint16_t initial_ms, uint16_t short_ms, uint16_t long_ms, uint16_t gap_ms,
                       uint16_t end_ms) {
    // The values are matched by position, so two swapped times would still compile.
    const IOTXRX_SignalTiming timing = {OS_TASK_CP, initial_ms, short_ms, long_ms, gap_ms, end_ms};
    IOTXRX_ArmSignalTimers(&timing, &SIG_DialOps, 0);
}
}
