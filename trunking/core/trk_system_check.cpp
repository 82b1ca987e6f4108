// The system identity check (see the header). All state belongs to the
// "CP task"; other tasks reach it only through the posted forms, and the
// timer's expiry only posts.
#include "trunking/core/trk_system_check.h"

#include <cstring>

#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"

namespace {

// Runs one timed identity check over the codes heard on a control channel. Setup stores the
// request in g, Start arms the timer, and from then on codes are taken. A code is first tied to
// the control channel, then goes to the confirming or the monitoring path by mode. A confirming
// check ends with one callback and falls back to set up; a monitoring check can report an accepted
// code and go on, with matching codes restarting its timer. Nothing here takes a lock, so g and
// g_timer depend on staying within one task.
struct SystemCheck {
    uint32_t state;
    uint32_t mode;
    uint16_t expected_code;
    uint8_t has_expected;
    uint16_t control_channel;
    uint8_t repeat_flag;
    uint8_t protocol;
    uint16_t counter;   // acceptable (or, monitoring, differing) codes counted
    uint8_t modifier;   // 1 after a code that differed from the expected one
    TRK_SystemCheckCallback* callback;
};

SystemCheck g;
OS_Timer* g_timer;  // created on first use, kept across clears

void StopTimer() {
    if (g_timer != nullptr) OS_TimerStop(g_timer);
}

void PostedTimeout(void*) {
    // An expiry overtaken by a stop or a restart is stale.
    if (g_timer == nullptr || OS_TimerIsRunning(g_timer)) return;
    // A stop leaves the timer idle, so an expiry it overtook passes the test above and is dropped
    // by the state test inside this call.
    TRK_OnSystemCheckTimeout();
}
// Timer context: only posts.
void TimerExpired() { OS_PostCall(OS_TASK_CP, PostedTimeout); }

void StartTimer() {
    if (g_timer == nullptr) g_timer = OS_TimerCreateCall(TimerExpired);
    OS_TimerStart(g_timer, TRK_SystemCheckDurationMs());
}

// Stop as the results use it: timer stopped, counter and modifier cleared,
// running becomes set up.
void Stop() {
    StopTimer();
    g.counter = 0;
    g.modifier = 0;
    if (g.state == TRK_SYSCHK_RUNNING) g.state = TRK_SYSCHK_SET_UP;
}

void Call(TRK_SystemCheckCallback* callback, const TRK_ChannelClass& record) {
    if (callback != nullptr) callback(&record);
}

// Stops and calls back with a result whose record is otherwise zero.
void Finish(uint32_t result) {
    // Callback and record are held locally and Stop runs before the call, so a callback may set up
    // and start a new check without this function stopping it afterwards.
    TRK_SystemCheckCallback* callback = g.callback;
    Stop();
    TRK_ChannelClass record{};
    record.system_class = result;
    Call(callback, record);
}

// The classification of an acceptable code, or false.
bool Acceptable(uint16_t code, TRK_ChannelClass* out) {
    // Codes without a slot in the protocol are refused before classification, and out is then left
    // unwritten.
    if (TRK_OpChannelHasSlot(code, g.protocol) == 0) return false;
    *out = TRK_OpClassifyChannel(g.protocol, code);
    return out->system_class == TRK_CLASS_ACCEPTABLE;
}

// Makes the code the reference for later comparisons. It survives Stop and Start, so a restarted
// check still compares against it.
void Accept(uint16_t code) {
    g.expected_code = code;
    g.has_expected = 1;
}

void CheckConfirm(uint16_t code) {
    // A comparison result of 0 means the codes differ. Without an expected code the first
    // acceptable one is adopted below, and later codes are held against that.
    if (g.has_expected != 0 && TRK_OpCompareChannels(code, g.expected_code, g.protocol) == 0) {
        g.modifier = 1;
        Finish(TRK_SYSCHK_MISMATCH);
        return;
    }
    TRK_ChannelClass c;
    if (!Acceptable(code, &c)) return;
    Accept(code);
    ++g.counter;
    // Only the confirming mode asks for repeats. With a repeat count of 3, the first two
    // acceptable codes return at the next test and the third calls back; the short mode needs one.
    const uint32_t required = g.mode == TRK_SYSCHK_MODE_CONFIRM ? TRK_GetNetRepeatCount(g.repeat_flag != 0 ? 1 : 0) : 1;
    if (g.counter < required) return;
    TRK_SystemCheckCallback* callback = g.callback;
    Stop();
    c.system_class = TRK_SYSCHK_ACCEPTED;
    Call(callback, c);
}

void CheckMonitor(uint16_t code) {
    // A zero counter means no code has settled the check yet. A first code that differs also moves
    // the counter to 1, so later codes go straight to the comparison below and are not classified.
    if (g.counter == 0) {
        if (g.has_expected != 0 && TRK_OpCompareChannels(code, g.expected_code, g.protocol) == 0) {
            g.modifier = 1;
            ++g.counter;
            return;
        }
        TRK_ChannelClass c;
        if (!Acceptable(code, &c)) return;
        Accept(code);
        g.counter = 1;
        c.system_class = TRK_SYSCHK_ACCEPTED;
        Call(g.callback, c);  // the check goes on
        return;
    }
    switch (TRK_OpCompareChannels(code, g.expected_code, g.protocol)) {
        case 0:
            g.modifier = 1;
            ++g.counter;
            break;
        // A full match pushes the deadline out by a whole duration and forgets earlier
        // differences. Other codes leave the timer alone, so a check that hears no match runs into
        // its time-out.
        case 2:
            g.modifier = 0;
            StartTimer();
            g.counter = 1;
            break;
        default:
            break;
    }
}

void RunPostedCheck(void* payload) {
    TRK_SystemCheckRequest r;
    // The request is copied out of the payload, so its fields are read from a properly aligned
    // object.
    std::memcpy(&r, payload, sizeof r);
    TRK_SetupSystemCheck(r.mode, r.expected_code, r.control_channel, r.repeat_flag, r.protocol,
                         OS_U32ToPtr<TRK_SystemCheckCallback>(r.callback));
    // If setup refused the request, the state is cleared and this call arms nothing.
    TRK_StartSystemCheck();
}
void RunPostedClear(void*) { TRK_ClearSystemCheck(); }
void RunPostedCode(void* payload) {
    uint16_t code;
    std::memcpy(&code, payload, sizeof code);
    TRK_CheckSystemCode(code);
}

}  // namespace

void TRK_SetupSystemCheck(uint32_t mode, uint16_t expected_code, uint16_t control_channel, uint8_t repeat_flag,
                          uint8_t protocol, TRK_SystemCheckCallback* callback) {
    if (mode < TRK_SYSCHK_MODE_CONFIRM || mode > TRK_SYSCHK_MODE_SHORT || callback == nullptr) {
        SYSERR_Report(TRK_ERR_SYSCHK_SETUP, SYSERR_CALLER(), mode, 0);
        TRK_ClearSystemCheck();
        return;
    }
    g.mode = mode;
    g.expected_code = expected_code;
    // Code 0 stands for no expectation, so the first acceptable code becomes the reference.
    g.has_expected = expected_code != 0 ? 1 : 0;
    g.control_channel = control_channel;
    g.repeat_flag = repeat_flag;
    g.protocol = protocol;
    g.callback = callback;
    StopTimer();
    g.counter = 0;
    g.modifier = 0;
    g.state = TRK_SYSCHK_SET_UP;
}

void TRK_StartSystemCheck(void) {
    StopTimer();
    g.counter = 0;
    g.modifier = 0;
    // The timer is already stopped here, so a cleared check stays idle.
    if (g.state != TRK_SYSCHK_SET_UP && g.state != TRK_SYSCHK_RUNNING) return;
    StartTimer();
    g.state = TRK_SYSCHK_RUNNING;
}

void TRK_StopSystemCheck(void) { Stop(); }

void TRK_StopSystemCheckUnlessShort(void) {
    if (g.mode != TRK_SYSCHK_MODE_SHORT) Stop();
}

void TRK_ClearSystemCheck(void) {
    StopTimer();
    // g_timer lies outside the structure, so the timer object survives and is reused by the next
    // check.
    g = SystemCheck{};
}

uint32_t TRK_SystemCheckDurationMs(void) {
    switch (g.mode) {
        case TRK_SYSCHK_MODE_CONFIRM:
            return TRK_OpResponseTimeMs(g.repeat_flag != 0 ? 1 : 0, g.protocol) + 10;
        case TRK_SYSCHK_MODE_MONITOR: {
            const uint32_t r = TRK_OpResponseTimeMs(g.repeat_flag != 0 ? 1 : 0, g.protocol) + 10;
            // The network's time-out is in seconds. With r = 2010 and 5 seconds, t is 5000 and the
            // check waits 5000 ms.
            const uint32_t t = TRK_GetSystemCheckTimeoutSecs() * 1000;
            return r > t ? r : t;
        }
        case TRK_SYSCHK_MODE_SHORT: {
            const uint32_t b = TRK_OpBaseResponseTimeMs(g.protocol);
            // The halving is an integer division: b = 101 gives (101 + 50) * 2 + 10 = 312 ms.
            return (b + b / 2) * 2 + 10;
        }
        default:
            return 0;
    }
}

void TRK_CheckSystemCode(uint16_t code) {
    if (g.state != TRK_SYSCHK_RUNNING) return;
    if (g.callback == nullptr) {
        SYSERR_Report(TRK_ERR_SYSCHK_NO_CALLBACK, SYSERR_CALLER(), code, 0);
        TRK_ClearSystemCheck();
        return;
    }
    // A code heard after the control channel changed says nothing about the channel being checked,
    // so it ends the check without being compared.
    if (TRK_GetControlChannel() != g.control_channel) {
        Finish(TRK_SYSCHK_MOVED);
        return;
    }
    switch (g.mode) {
        case TRK_SYSCHK_MODE_CONFIRM:
        case TRK_SYSCHK_MODE_SHORT:
            CheckConfirm(code);
            break;
        case TRK_SYSCHK_MODE_MONITOR:
            CheckMonitor(code);
            break;
        default:
            SYSERR_Report(TRK_ERR_SYSCHK_BAD_MODE, SYSERR_CALLER(), g.mode, 0);
            TRK_ClearSystemCheck();
            break;
    }
}

void TRK_OnSystemCheckTimeout(void) {
    if (g.state != TRK_SYSCHK_RUNNING) return;
    // The mode is read before Finish because the callback may set up another check with a
    // different one.
    const uint32_t mode = g.mode;
    // The modifier is still set only if a monitoring check heard a differing code with no match
    // after it.
    Finish(g.modifier != 0 ? TRK_SYSCHK_MISMATCH : TRK_SYSCHK_TIMEOUT);
    if (mode == TRK_SYSCHK_MODE_MONITOR) SIG_BroadcastRadioEvent(TRK_SYSCHK_TIMEOUT_EVENT);
}

void TRK_PostSystemCheck(const TRK_SystemCheckRequest* request) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, RunPostedCheck, sizeof *request);
    // The request is copied before sending, so the caller may reuse its own as soon as this
    // returns.
    std::memcpy(payload, request, sizeof *request);
    OS_SendCallMsg(OS_TASK_CP);
}

void TRK_PostClearSystemCheck(void) { OS_PostCall(OS_TASK_CP, RunPostedClear); }

void TRK_PostSystemCode(const uint16_t* code) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, RunPostedCode, sizeof *code);
    std::memcpy(payload, code, sizeof *code);
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t TRK_GetSystemCheckState(void) { return g.state; }

void TRK_SystemCheckResetForTest(void) {
    g = SystemCheck{};
    g_timer = nullptr;
}

void TRK_SendSystemCheck(void) { TRK_StartSystemCheck(); }
