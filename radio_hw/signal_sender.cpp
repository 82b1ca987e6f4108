// The paced signalling sender (see the header).
//
// A timer exists from its start until its expiry has been handled in the
// owner task (or it is deleted): the expiry itself only posts the timer's
// event, and the handling of that event deletes the timer. An event whose
// timer has been deleted or started again since is stale and dropped, so a
// stopped sender or a restarted timer never sees an old expiry.
#include "radio_hw/signal_sender.h"

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/cp_radio_services.h"
#include "signalling/sig_services.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kEvents[4] = {IOTXRX_EVENT_SIGNAL_INITIAL, IOTXRX_EVENT_SIGNAL_DIGIT,
                                 IOTXRX_EVENT_SIGNAL_GAP, IOTXRX_EVENT_SIGNAL_END};
constexpr uint32_t kLongCodes = 13;  // codes above use the long digit time

IOTXRX_SignalState g_s = {.owner_task = OS_TASK_CP};

bool Exists(uint32_t i) { return g_s.timers[i] != nullptr; }

void Delete(uint32_t i) {
    if (g_s.timers[i] != nullptr) OS_TimerDelete(&g_s.timers[i]);
}

void Start(uint32_t i, uint32_t ms) {
    if (!Exists(i)) g_s.timers[i] = OS_TimerCreateEventForTask(kEvents[i], g_s.owner_task);
    OS_TimerStart(g_s.timers[i], ms);
}

void Append(uint32_t kind, uint32_t code) {
    g_s.ring[g_s.write_index] = IOTXRX_SignalItem{kind, code};
    g_s.write_index = static_cast<uint8_t>((g_s.write_index + 1) % IOTXRX_SIGNAL_RING);
}

// The sender stops the sounding digit.
void StopNow() {
    g_s.state = IOTXRX_SIGNAL_STOPPED;
    g_s.ops->stop();
}

// The hold takes effect: the existing timers keep their remaining times and
// stop; then the holder is told.
void HoldTakesEffect() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (!Exists(i)) continue;
        g_s.saved_ms[i] = OS_TimerRemainingMs(g_s.timers[i]);
        OS_TimerStop(g_s.timers[i]);
    }
    g_s.hold_callback();
}

uint32_t CodeOf(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'D') return static_cast<uint32_t>(c - 'A' + 10);
    if (c == '#') return 14;
    if (c == '*') return 15;
    if (c == '-') return IOTXRX_SIGNAL_CODE_PAUSE;
    SYSERR_Fatal(0, static_cast<uint8_t>(c), SYSERR_CALLER());
}

// Runs the pump again once the transmitter is on.
void PumpWhenTransmitting(uint8_t) { IOTXRX_SignalPump(); }

}  // namespace

extern "C" {

void IOTXRX_ArmSignalTimers(const IOTXRX_SignalTiming* timing, const IOTXRX_SignalOps* ops, uint32_t no_tx_wait) {
    g_s.state = IOTXRX_SIGNAL_IDLE;
    if (timing->owner_task != g_s.owner_task) {
        // Timers post to the task they were created for.
        for (uint32_t i = 0; i < 4; ++i) Delete(i);
    }
    g_s.owner_task = timing->owner_task;
    g_s.initial_ms = timing->initial_ms;
    g_s.short_ms = timing->short_ms;
    g_s.long_ms = timing->long_ms;
    g_s.gap_ms = timing->gap_ms;
    g_s.end_ms = timing->end_ms;
    if (g_s.gap_ms >= g_s.end_ms) {
        SYSERR_Report(IOTXRX_ERR_SIGNAL_GAP_NOT_BELOW_END, SYSERR_CALLER(), g_s.gap_ms, g_s.end_ms);
        g_s.end_ms = g_s.gap_ms + 10;
    }
    g_s.no_tx_wait = no_tx_wait != 0 ? 1 : 0;
    g_s.held = 0;
    g_s.read_index = g_s.write_index = 0;
    g_s.ops = ops;
    Start(IOTXRX_SIGNAL_T1, g_s.initial_ms);
}

void IOTXRX_QueueSignalItem(char character) {
    Append(0, CodeOf(character));
    IOTXRX_SignalPump();
}

void IOTXRX_QueueSignalEnd(void) {
    Append(1, 0);
    IOTXRX_SignalPump();
}

void IOTXRX_StartSignalTimer2(uint32_t code) {
    g_s.state = IOTXRX_SIGNAL_TIMING;
    Delete(IOTXRX_SIGNAL_T4);
    Start(IOTXRX_SIGNAL_T2, code > kLongCodes ? g_s.long_ms : g_s.short_ms);
}

void IOTXRX_StartSignalTimers34(void) {
    g_s.state = IOTXRX_SIGNAL_IDLE;
    Start(IOTXRX_SIGNAL_T3, g_s.gap_ms);
    Start(IOTXRX_SIGNAL_T4, g_s.end_ms);
}

void IOTXRX_StopSignalTimers(void) {
    if (g_s.ops != nullptr && (g_s.state == IOTXRX_SIGNAL_STARTED || g_s.state == IOTXRX_SIGNAL_TIMING)) {
        StopNow();
        // The user's stop has started the gap and end timers (state 0);
        // they go below and the sender stays stopped.
        g_s.state = IOTXRX_SIGNAL_STOPPED;
    }
    for (uint32_t i = 0; i < 4; ++i) Delete(i);
}

void IOTXRX_HoldSignal(void (*callback)(void)) {
    g_s.held = 1;
    g_s.hold_callback = callback;
    switch (g_s.state) {
        case IOTXRX_SIGNAL_IDLE:
        case IOTXRX_SIGNAL_STOPPED:
            HoldTakesEffect();
            break;
        case IOTXRX_SIGNAL_TIMING:
            if (!Exists(IOTXRX_SIGNAL_T2)) {
                StopNow();
                HoldTakesEffect();
            }
            break;  // otherwise at the digit's end
        case IOTXRX_SIGNAL_STARTED:
            break;  // at the digit's end
        default:
            SYSERR_Report(IOTXRX_ERR_SIGNAL_HOLD_STATE, SYSERR_CALLER(), g_s.state, 0);
            break;
    }
}

void IOTXRX_ResumeSignal(void) {
    g_s.held = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (Exists(i)) OS_TimerStart(g_s.timers[i], g_s.saved_ms[i]);
    }
    IOTXRX_SignalPump();
}

bool IOTXRX_SignalSending(void) {
    return g_s.state == IOTXRX_SIGNAL_STARTED || g_s.state == IOTXRX_SIGNAL_TIMING;
}

void IOTXRX_ResetSignal(void) {
    g_s.read_index = g_s.write_index = 0;
    g_s.state = IOTXRX_SIGNAL_IDLE;
    g_s.initial_ms = g_s.short_ms = g_s.long_ms = g_s.gap_ms = g_s.end_ms = 0;
    g_s.no_tx_wait = 0;
    g_s.held = 0;
    for (uint32_t& ms : g_s.saved_ms) ms = 0;
    g_s.owner_task = OS_TASK_CP;
}

void IOTXRX_SignalPump(void) {
    if (g_s.ops == nullptr) return;  // never armed: a stray event
    if (g_s.no_tx_wait == 0 && CP_GetTxState() == 0) {
        // Runs again once the transmission has started.
        if (CP_CallWhenTransmitting(PumpWhenTransmitting) == 0) {
            SYSERR_Report(IOTXRX_ERR_SIGNAL_TX_START_REFUSED, SYSERR_CALLER(), 0, 0);
        }
        return;
    }
    if (SIG_AudioRouteWanted() != 0 && CP_IsAudioRouteAOn() == 0) {
        CP_SelectAudioRouteA();
        CP_MarkAudioRouteA();
    }
    if (g_s.held != 0 || g_s.read_index == g_s.write_index) return;
    if (Exists(IOTXRX_SIGNAL_T1) || Exists(IOTXRX_SIGNAL_T2) || Exists(IOTXRX_SIGNAL_T3)) return;
    const IOTXRX_SignalItem item = g_s.ring[g_s.read_index];
    g_s.read_index = static_cast<uint8_t>((g_s.read_index + 1) % IOTXRX_SIGNAL_RING);
    if (item.kind == 0) {
        g_s.state = IOTXRX_SIGNAL_STARTED;
        g_s.ops->start_digit(item.code);
    } else if (item.kind == 1) {
        StopNow();
    } else {
        SYSERR_Fatal(0, item.kind, SYSERR_CALLER());
    }
}

void IOTXRX_SignalDigitDone(void) {
    if (g_s.ops == nullptr) return;
    if (g_s.held == 0) {
        IOTXRX_SignalPump();  // a digit queued behind follows without a gap
        return;
    }
    if (g_s.state == IOTXRX_SIGNAL_TIMING) StopNow();
    HoldTakesEffect();
}

void IOTXRX_SignalEndDone(void) {
    if (g_s.ops != nullptr) g_s.ops->finished();
}

bool IOTXRX_SignalOnEvent(uint16_t number) {
    if (number < IOTXRX_EVENT_SIGNAL_INITIAL || number > IOTXRX_EVENT_SIGNAL_END) return false;
    const uint32_t i = number - IOTXRX_EVENT_SIGNAL_INITIAL;
    if (g_s.timers[i] == nullptr || g_s.timers[i]->state != OS_TIMER_EXPIRED) return true;  // stale
    Delete(i);
    switch (number) {
        case IOTXRX_EVENT_SIGNAL_INITIAL:
        case IOTXRX_EVENT_SIGNAL_GAP:
            IOTXRX_SignalPump();
            return true;
        case IOTXRX_EVENT_SIGNAL_DIGIT:
            IOTXRX_SignalDigitDone();
            return true;
        case IOTXRX_EVENT_SIGNAL_END:
            IOTXRX_SignalEndDone();
            return true;
        default:
            return false;
    }
}

const IOTXRX_SignalState* IOTXRX_GetSignalState(void) { return &g_s; }

void IOTXRX_SignalResetForTest(void) {
    for (uint32_t i = 0; i < 4; ++i) g_s.timers[i] = nullptr;  // the test's boot is gone
    g_s = IOTXRX_SignalState{.owner_task = OS_TASK_CP};
}
}
