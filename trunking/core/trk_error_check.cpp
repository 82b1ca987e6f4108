// The windowed error check (see the header). All state belongs to the
// "CP task"; other tasks reach it only through the posted forms, and the
// time-out timer's expiry only posts.
#include "trunking/core/trk_error_check.h"

#include <cstring>

#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

struct ErrorCheck {
    uint32_t state;
    TRK_ErrorCheckParams params;
    TRK_ErrorCheckCallback* callback;
    // From the network configuration at set-up.
    uint8_t window_length;
    uint8_t threshold;
    uint8_t window_count;
    // Counters.
    uint8_t samples;      // in the current window
    uint8_t errors;       // in the current window
    uint8_t windows;      // completed
    uint8_t bad_windows;  // over the threshold
    uint16_t channel;     // the control channel's low 12 bits when the counters were cleared
    OS_Timer* timer;
    // Moves on at every set-up, start, stop and reset, so that the step after
    // a callback can tell that the callback already changed the check.
    uint32_t epoch;
};

ErrorCheck g;

void DeleteTimer() {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

void ClearCounters() {
    g.samples = 0;
    g.errors = 0;
    g.windows = 0;
    g.bad_windows = 0;
    g.channel = TRK_GetControlChannel12();
    DeleteTimer();
}

// Timer context: only posts.
void PostedTimeout(void*) {
    // An expiry overtaken by a result, a restart or a stop is stale: the timer
    // is gone or running again.
    if (g.timer == nullptr || OS_TimerIsRunning(g.timer)) return;
    TRK_OnErrorCheckTimeout();
}
void TimerExpired() { OS_PostCall(OS_TASK_CP, PostedTimeout); }

// Calls the callback; true when the callback left the check as it was (it
// may stop, reset or set the check up again from inside).
bool Report(uint32_t result) {
    const uint32_t epoch = g.epoch;
    if (g.callback != nullptr) g.callback(result);
    return g.epoch == epoch;
}

template <typename Record>
void Post(OS_CallFunction* fn, const Record& record) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof record);
    std::memcpy(payload, &record, sizeof record);
    OS_SendCallMsg(OS_TASK_CP);
}

void RunPostedSetup(void* payload) {
    TRK_ErrorCheckRequest r;
    std::memcpy(&r, payload, sizeof r);
    TRK_SetupErrorCheck(&r.params, r.flag, OS_U32ToPtr<TRK_ErrorCheckCallback>(r.callback));
}
void RunPostedStart(void*) { TRK_StartErrorCheck(); }
void RunPostedReset(void*) { TRK_ResetErrorCheck(); }
void RunPostedSample(void* payload) {
    uint32_t sample;
    std::memcpy(&sample, payload, sizeof sample);
    TRK_ErrorCheckSample(sample);
}

}  // namespace

void TRK_SetupErrorCheck(const TRK_ErrorCheckParams* params, uint8_t flag, TRK_ErrorCheckCallback* callback) {
    if (callback == nullptr) {
        SYSERR_Report(TRK_ERR_ERRCHK_NO_CALLBACK, SYSERR_CALLER(), 0, 0);
        TRK_ResetErrorCheck();
        return;
    }
    TRK_NetTriple triple;
    if (params->kind == TRK_ERRCHK_KIND_SAMPLING) {
        triple = TRK_GetNetTriple92419(flag);
    } else if (params->kind == TRK_ERRCHK_KIND_SERVICE) {
        triple = TRK_GetNetTriple92421(flag);
    } else {
        SYSERR_Report(TRK_ERR_ERRCHK_BAD_KIND, SYSERR_CALLER(), params->kind, 0);
        TRK_ResetErrorCheck();
        return;
    }
    ++g.epoch;
    g.window_length = triple.first;
    g.threshold = triple.second;
    g.window_count = triple.third;
    g.callback = callback;
    g.params = *params;
    ClearCounters();
    if (g.state == TRK_ERRCHK_IDLE) g.state = TRK_ERRCHK_PREPARED;
}

void TRK_StartErrorCheck(void) {
    ++g.epoch;
    ClearCounters();
    if (g.state != TRK_ERRCHK_PREPARED && g.state != TRK_ERRCHK_RUNNING) {
        SYSERR_Report(TRK_ERR_ERRCHK_NOT_PREPARED, SYSERR_CALLER(), g.state, 0);
        return;
    }
    TRK_StartErrorCheckTimer();
    g.state = TRK_ERRCHK_RUNNING;
}

void TRK_StartErrorCheckTimer(void) {
    if (g.params.timeout_ms == 0) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(TimerExpired);
    OS_TimerStart(g.timer, g.params.timeout_ms);
}

void TRK_ErrorCheckSample(uint32_t sample) {
    if (g.state != TRK_ERRCHK_RUNNING) return;
    if (TRK_GetControlChannel12() != g.channel) TRK_StartErrorCheck();

    ++g.samples;
    if (sample == 1) ++g.errors;
    if (g.samples < g.window_length) return;

    // A window is complete.
    g.samples = 0;
    ++g.windows;
    if (g.errors > g.threshold) ++g.bad_windows;
    g.errors = 0;

    uint32_t result = 0;
    bool reported = false;
    if (g.params.kind == TRK_ERRCHK_KIND_SAMPLING) {
        TRK_StartErrorCheckTimer();
        if (g.bad_windows != 0) {
            result = TRK_ERRCHK_BAD;
            reported = g.params.mode != TRK_ERRCHK_MODE_REPEAT;
        } else if (g.windows >= g.window_count) {
            result = TRK_ERRCHK_GOOD;
            reported = true;
        }
    } else if (g.bad_windows != 0) {
        if (g.windows >= g.window_count) {
            result = TRK_ERRCHK_BAD;
            reported = true;
        }
    } else {
        result = TRK_ERRCHK_GOOD;
        reported = g.params.mode != TRK_ERRCHK_MODE_REPEAT;
    }
    if (result == 0) return;

    DeleteTimer();
    if (reported && !Report(result)) return;
    TRK_ErrorCheckFinished();
}

void TRK_ErrorCheckFinished(void) {
    if (g.params.mode == TRK_ERRCHK_MODE_REPEAT) {
        TRK_StartErrorCheck();
        return;
    }
    ++g.epoch;
    ClearCounters();
    if (g.state == TRK_ERRCHK_RUNNING) g.state = TRK_ERRCHK_PREPARED;
}

void TRK_OnErrorCheckTimeout(void) {
    if (g.state != TRK_ERRCHK_RUNNING) return;
    const bool unchanged = Report(TRK_ERRCHK_TIMEOUT);
    SIG_BroadcastRadioEvent(TRK_ERRCHK_TIMEOUT_EVENT);
    if (unchanged) TRK_ErrorCheckFinished();
}

void TRK_StopErrorCheck(void) {
    if (g.params.mode == TRK_ERRCHK_MODE_SAMPLING) return;
    ++g.epoch;
    ClearCounters();
    if (g.state == TRK_ERRCHK_RUNNING) g.state = TRK_ERRCHK_PREPARED;
}

void TRK_ResetErrorCheck(void) {
    DeleteTimer();
    const uint32_t epoch = g.epoch + 1;
    g = ErrorCheck{};
    g.epoch = epoch;
}

void TRK_PostErrorCheck(const TRK_ErrorCheckParams* params, uint8_t flag, TRK_ErrorCheckCallback* callback) {
    TRK_ErrorCheckRequest r{};
    r.params = *params;
    r.flag = flag;
    r.callback = callback != nullptr ? OS_FnToU32(callback) : 0;
    Post(RunPostedSetup, r);
}

void TRK_PostErrorCheckStart(void) { OS_PostCall(OS_TASK_CP, RunPostedStart); }

void TRK_PostErrorCheckReset(void) { OS_PostCall(OS_TASK_CP, RunPostedReset); }

void TRK_PostErrorCheckSample(uint32_t sample) { Post(RunPostedSample, sample); }

uint32_t TRK_GetErrorCheckState(void) { return g.state; }

void TRK_ErrorCheckResetForTest(void) { g = ErrorCheck{}; }
