// DMR layer-2 session and channel access (see dmr_l2_session.h).
//
// The session machine is a 15 x 11 table of cells (what to do, the state to
// go to). Its actions talk to the MAC adapter: the radio set-up (tune), the
// DSP channel start with the timing block, the channel stop, and the
// timeslot (de)activations. Answers of the adapter, the receiver's level
// monitor and the level timer come back as posted session events, so the
// machine never runs inside itself.
#include "dmr/l2/dmr_l2_session.h"

#include <cstring>

#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/mac/dmr_mac.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

DMR_L2InputTap* g_tap = nullptr;

constexpr uint32_t kEvents = 11;
constexpr uint32_t kStates = 15;
// The level monitor's kind and its "always report" flag.
constexpr uint32_t kLevelMonitorKind = 6;
constexpr uint8_t kLevelMonitorAlways = 1;
// The counter value of the level report made by the evaluation.
constexpr uint16_t kNoCounter = 0xFFFF;
// The voice link-control handler's burst type for a reception change.
constexpr uint32_t kReceptionChange = 255;

struct Session {
    DMR_L2SessionParams params;
    DMR_L2SessionState s;
    DMR_L2CloseDone* close_done;
    DMR_L2ChannelActivity* activity;
    OS_Timer* level_timer;
    bool monitoring;  // the level monitor is registered
    // Tier III: the once-a-second level report of an open session and the
    // last burst level heard since the previous one (-1400: none).
    OS_Timer* tick_timer;
    int16_t tick_level;
};
Session g{};

// The parameters and state of a session machine just opened.
void SetInitial(const int16_t timing[8]) {
    const uint32_t sequence = g.s.sequence;  // kept: tells late set-up results apart
    g = Session{};
    g.s.sequence = sequence;
    g.s.level = DMR_L2_NO_LEVEL;
    g.params.burst_counter = 0xFFFF;
    g.params.reception_state = 1;
    g.params.last_bits = DMR_L2_EV_STOPPED;
    std::memcpy(g.params.timing, timing, sizeof g.params.timing);
}

struct Init {
    Init() { SetInitial(DMR_L2_DEFAULT_TIMING); }
} g_init;

uint16_t WordForSlots(uint16_t bits) {
    return static_cast<uint16_t>((bits & DMR_L2_SLOTS) | (g.params.channel_word & DMR_L2_CHANNEL_NUMBER));
}

// The event callback with a level and counter of the caller's choice (level
// reports); the event bits are not remembered.
void ReportLevel(uint16_t channel_word, int16_t level, uint16_t value1, uint16_t value2, uint16_t counter) {
    if (!g.params.callback) return;
    g.params.callback.get()(channel_word, g.s.sequence, DMR_L2_EV_LEVEL, level, value1, value2, 0, counter);
}

// ---- receiver level: monitor, timer, evaluation

struct LevelReport {
    int16_t level;
    uint32_t frequency;
};

void Evaluate() {
    if (g.s.radio_ready == 0 || g.s.level_known == 0) return;
    if (g.s.level == DMR_L2_NO_LEVEL) {
        SYSERR_Report(646, SYSERR_HERE(), g.s.state, 0);
        DMR_L2PostSessionEvent(DMR_L2_SE_TUNE_FAILED);
    } else {
        g.s.level_above = g.s.level >= IOTXRX_GetBusyThreshold() ? 1 : 0;
        DMR_L2PostSessionEvent(DMR_L2_SE_TUNED);
    }
    ReportLevel(g.params.channel_word, g.s.level, 0xF0FF, 0xB0FF, kNoCounter);
}

void StopLevelTimer() {
    if (g.level_timer != nullptr) OS_TimerDelete(&g.level_timer);
}

void LevelInCp(void* payload);

// Called by the receiver (outside the "CP task"): the report goes on to the
// task.
void LevelMonitor(int16_t level, uint32_t frequency, uint32_t, uint32_t) {
    const LevelReport report{level, frequency};
    void* p = OS_AllocCallMsg(OS_TASK_CP, LevelInCp, sizeof report);
    std::memcpy(p, &report, sizeof report);
    OS_SendCallMsg(OS_TASK_CP);
}

void StartMonitoring() {
    IOTXRX_AddLevelMonitor(LevelMonitor, g.params.values[0], kLevelMonitorKind, kLevelMonitorAlways);
    g.monitoring = true;
}

void StopMonitoring() {
    if (!g.monitoring) return;
    IOTXRX_RemoveLevelMonitor(LevelMonitor);
    g.monitoring = false;
}

void LevelInCp(void* payload) {
    LevelReport report;
    std::memcpy(&report, payload, sizeof report);
    // A report that was on its way when monitoring stopped is stale.
    if (!g.monitoring || report.frequency != g.params.values[0]) return;
    StopMonitoring();
    StopLevelTimer();
    g.s.level = report.level;
    g.s.level_known = 1;
    Evaluate();
}

// An expiry that a level report or the end of the session overtook on its
// way to the task finds the timer deleted (or restarted) and is dropped.
void LevelTimerInCp(void*) {
    if (g.level_timer == nullptr || !OS_TimerIsValid(g.level_timer) || OS_TimerIsRunning(g.level_timer)) return;
    StopLevelTimer();
    SYSERR_Report(623, SYSERR_HERE(), g.s.state, 0);
    g.s.level_known = 1;
    g.s.level = DMR_L2_NO_LEVEL;
    Evaluate();
}

void LevelTimerExpired(void) { OS_PostCall(OS_TASK_CP, LevelTimerInCp); }

// ---- the once-a-second level report (Tier III sessions)
//
// The Tier III channel control waits for a link status after every
// acquisition and follows the channel's level while it holds it: an open
// session reports the level every second, the last burst level heard since
// the previous report, or -1400 on an empty carrier.

constexpr uint32_t kTickMs = 1000;

void StopTickTimer() {
    if (g.tick_timer != nullptr) OS_TimerDelete(&g.tick_timer);
}

void TickInCp(void*) {
    if (g.tick_timer == nullptr || g.s.state == DMR_L2_SS_IDLE) return;
    const int16_t level = g.tick_level;
    g.tick_level = DMR_L2_NO_LEVEL;
    ReportLevel(g.params.channel_word, level, 0xF0FF, 0xB0FF, g.params.burst_counter);
}

void TickExpired(void) { OS_PostCall(OS_TASK_CP, TickInCp); }

void StartTickTimer() {
    if (DMR_L2GetOpenMode() != DMR_L2_MODE_TIER3) return;
    g.tick_level = DMR_L2_NO_LEVEL;
    if (g.tick_timer == nullptr) g.tick_timer = OS_TimerCreateCall(TickExpired);
    OS_TimerStartPeriodic(g.tick_timer, kTickMs);
}

void StartLevelTimer() {
    if (g.level_timer == nullptr) g.level_timer = OS_TimerCreateCall(LevelTimerExpired);
    OS_TimerStart(g.level_timer, DMR_L2_LEVEL_TIMEOUT_MS);
}

// ---- answers of the MAC adapter

void ChannelStarted(uint32_t result) {
    if (result != 0) {
        SYSERR_Report(146, SYSERR_HERE(), result, 0);
        DMR_L2PostSessionEvent(DMR_L2_SE_DSP_FAILED);
        return;
    }
    DMR_L2PostSessionEvent(DMR_L2_SE_DSP_OK);
}

void ChannelStopped(uint32_t) { DMR_L2PostSessionEvent(DMR_L2_SE_DSP_STOPPED); }

// ---- the machine's actions

void Tune() {
    g.s.state = DMR_L2_SS_TUNING;
    ++g.s.sequence;
    // The set-up's result comes back through DMR_L2OnRadioSetup.
    DMR_MacTune(g.s.sequence, g.params.bytes[0], g.params.values, g.params.radio_value, nullptr);
}

void StartDsp() {
    g.s.state = DMR_L2_SS_STARTING;
    DMR_L2ReportEvent(g.params.channel_word, g.s.level_above != 0 ? DMR_L2_EV_LEVEL_BUSY : DMR_L2_EV_LEVEL_FREE, 0);
    DMR_MacSetTimingBlock(g.params.timing);
    DMR_MacStartChannel(ChannelStarted);
}

void StopChannel(uint32_t state) {
    g.s.state = state;
    DMR_MacStopChannel(ChannelStopped);
}

void Stopped(uint32_t event) {
    g.s.state = DMR_L2_SS_IDLE;
    StopTickTimer();
    const bool failed = event == DMR_L2_SE_TUNE_FAILED || event == DMR_L2_SE_DSP_FAILED;
    DMR_L2ReportEvent(g.params.channel_word, failed ? DMR_L2_EV_START_FAILED : DMR_L2_EV_STOPPED, 0);
    // A close waits for the session to end; it ends here even when it
    // could not be started, so the close completes then too.
    if (g.close_done != nullptr) {
        DMR_L2CloseDone* done = g.close_done;
        g.close_done = nullptr;
        done(0);
    }
}

// A DSP timeslot activation: (not mode 2, channel code, link type, mode 3,
// flag).
void Activate(uint16_t bits, uint16_t flag) {
    const uint16_t values[5] = {static_cast<uint16_t>(g.params.channel_mode != 2 ? 1 : 0), g.params.channel_code,
                                g.params.link_type,
                                static_cast<uint16_t>(g.params.channel_mode == DMR_L2_MODE_DIRECT ? 1 : 0), flag};
    DMR_MacActivateSlots(WordForSlots(bits), values);
}

void UpdateTimeslots() {
    g.s.state = DMR_L2_SS_ACTIVATING;
    const uint16_t missing = DMR_L2MissingTimeslots();
    const uint16_t pending = g.s.pending_bits;
    if (pending != 0) {
        g.s.pending_bits = 0;
        if (g.s.pending_add != 0) {
            Activate(pending, 0);
            g.params.channel_word = static_cast<uint16_t>(g.params.channel_word | pending);
        } else {
            DMR_MacDeactivateSlots(WordForSlots(pending));
            g.params.channel_word = static_cast<uint16_t>(g.params.channel_word & ~pending);
        }
        g.s.state = DMR_L2_SS_ACTIVE;
        return;
    }
    const uint16_t slots = static_cast<uint16_t>(g.params.channel_word & DMR_L2_SLOTS);
    if (slots != 0) {
        Activate(slots, 0);
        if (missing != 0) Activate(missing, 1);
        return;  // active with the DSP's first channel-state report
    }
    DMR_L2ReportEvent(g.params.channel_word, DMR_L2_EV_NO_TIMESLOT, 0);
}

// ---- the machine

enum Action : uint8_t {
    kKeep,       // a dash: no change
    kBad,        // error report 450, no change
    kGo,         // state := to
    kGoCancel,   // state := to, cancel every request (reason 1)
    kTune,
    kStartDsp,
    kRestart,
    kStopDsp,
    kStopped,    // state 0, report 0x200 (events 3, 5) or 0x1
    kSlots,
    kError758,   // requests waiting in a wrong state
    kError789,   // queue empty in a wrong state
};

struct Cell {
    Action action;
    uint8_t to;
};

constexpr Cell K{kKeep, 0}, X{kBad, 0}, T{kTune, 0}, D{kStartDsp, 0}, R{kRestart, 0}, S{kStopDsp, 0},
    Z{kStopped, 0}, L{kSlots, 0}, E8{kError758, 0}, E9{kError789, 0};
constexpr Cell Go(uint8_t to) { return Cell{kGo, to}; }
constexpr Cell Cancel(uint8_t to) { return Cell{kGoCancel, to}; }

// Rows: states 0..14; columns: events 0 start, 1 stop, 2 tuned, 3 tune
// failed, 4 DSP ok, 5 DSP failed, 6 DSP stopped, 7 channel state,
// 8 requests waiting, 9 queue empty, 10 timeslot change.
constexpr Cell kMachine[kStates][kEvents] = {
    /* 0 idle */ {T, Z, X, X, X, X, X, K, E8, E9, K},
    /* 1 tuning */ {Go(2), Go(3), D, Z, X, X, X, K, E8, E9, K},
    /* 2 tuning, restart */ {K, Go(3), T, T, X, X, X, K, E8, E9, K},
    /* 3 tuning, stop */ {Go(2), K, Z, Z, X, X, X, K, E8, E9, K},
    /* 4 starting */ {Go(5), Go(6), X, X, L, Z, X, K, E8, E9, K},
    /* 5 starting, restart */ {K, Go(6), X, X, R, T, X, K, E8, E9, K},
    /* 6 starting, stop */ {Go(5), K, X, X, S, Z, X, K, E8, E9, K},
    /* 7 activating */ {R, S, X, X, X, X, X, Go(8), E8, E9, L},
    /* 8 active */ {R, S, X, X, X, X, X, K, Go(11), K, L},
    /* 9 restarting */ {K, S, X, X, X, X, T, K, E8, E9, K},
    /* 10 stopping */ {R, K, X, X, X, X, Z, K, E8, E9, K},
    /* 11 active, queued */ {Cancel(13), Cancel(14), X, X, X, X, X, K, K, Go(8), Go(12)},
    /* 12 slots wait */ {Cancel(13), Cancel(14), X, X, X, X, X, K, E8, L, K},
    /* 13 restart after queue */ {K, Cancel(14), X, X, X, X, X, K, E8, R, K},
    /* 14 stop after queue */ {Cancel(13), K, X, X, X, X, X, K, E8, S, K},
};

void Machine(uint32_t event) {
    const uint32_t state = g.s.state;
    if (event >= kEvents || state >= kStates) {
        SYSERR_Report(246, SYSERR_HERE(), state, event);
        return;
    }
    const Cell cell = kMachine[state][event];
    switch (cell.action) {
    case kKeep: break;
    case kBad: SYSERR_Report(450, SYSERR_HERE(), state, event); break;
    case kGo: g.s.state = cell.to; break;
    case kGoCancel:
        g.s.state = cell.to;
        DMR_L2Cancel(0, 1);
        break;
    case kTune: Tune(); break;
    case kStartDsp: StartDsp(); break;
    case kRestart: StopChannel(DMR_L2_SS_RESTARTING); break;
    case kStopDsp: StopChannel(DMR_L2_SS_STOPPING); break;
    case kStopped: Stopped(event); break;
    case kSlots: UpdateTimeslots(); break;
    case kError758: SYSERR_Report(758, SYSERR_HERE(), state, event); break;
    case kError789: SYSERR_Report(789, SYSERR_HERE(), state, event); break;
    }
}

void SessionEventInCp(void* payload) {
    uint32_t event;
    std::memcpy(&event, payload, sizeof event);
    Machine(event);
}

void CloseDoneInCp(void* payload) {
    DMR_L2CloseDone* done;
    std::memcpy(&done, payload, sizeof done);
    done(0);
}

void SetVoiceReception(uint16_t channel_word, bool on) {
    const uint8_t was = g.s.voice_reception;
    g.s.voice_reception = on ? 1 : 0;
    if (was == g.s.voice_reception) return;
    if (on) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_VOICE_RX_START, 2);
    } else {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_VOICE_RX_END, 0);
    }
    DMR_L2CallVoiceLcHandler(on ? 0 : 1, nullptr, channel_word, kReceptionChange);
}

void ChannelActivity() {
    if (g.activity != nullptr) g.activity();
}

}  // namespace

extern "C" {

void* DMR_L2SessionConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1,
                             uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code,
                             uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback) {
    DMR_L2SessionParams& p = g.params;
    p.values[0] = value1;
    p.values[1] = value2;
    p.values[2] = value3;
    p.values[3] = value4;
    p.bytes[0] = byte1;
    p.bytes[1] = byte2;
    p.channel_word = channel_word;
    p.channel_mode = channel_mode;
    p.channel_code = channel_code;
    if (link_type > 2) {
        SYSERR_Report(881, SYSERR_HERE(), link_type, 0);
        link_type = 2;
    }
    p.link_type = static_cast<uint16_t>(link_type);
    p.radio_value = radio_value;
    p.callback = callback;
    g.s.pending_bits = 0;
    g.activity = nullptr;
    g.s.level_known = 0;
    g.s.radio_ready = 0;
    g.s.level = DMR_L2_NO_LEVEL;
    DMR_L2PostSessionEvent(DMR_L2_SE_START);
    StartMonitoring();
    StartTickTimer();
    return &g.params;
}

void DMR_L2SessionEnd(void* session) {
    (void)session;  // one session at a time
    // A tune whose radio set-up has answered waits only for the level; with
    // the level monitor and its timer gone here nothing else would end it.
    const bool waiting_for_level = g.s.radio_ready != 0 && g.s.level_known == 0;
    g.s.level_known = 0;
    g.s.radio_ready = 0;
    StopLevelTimer();
    StopMonitoring();
    g.s.pending_bits = 0;
    DMR_L2PostSessionEvent(DMR_L2_SE_STOP);
    if (waiting_for_level) DMR_L2PostSessionEvent(DMR_L2_SE_TUNED);
}

void DMR_L2SessionAddTimeslot(uint16_t bits) {
    g.s.pending_bits = static_cast<uint16_t>(bits & DMR_L2_SLOTS);
    g.s.pending_add = 1;
    DMR_L2PostSessionEvent(DMR_L2_SE_TIMESLOTS);
}

void DMR_L2SessionRemoveTimeslot(uint16_t bits) {
    g.s.pending_bits = static_cast<uint16_t>(bits & DMR_L2_SLOTS);
    g.s.pending_add = 0;
    DMR_L2PostSessionEvent(DMR_L2_SE_TIMESLOTS);
}

void DMR_L2SessionClose(DMR_L2CloseDone* done) {
    StopLevelTimer();
    if (g.s.state == DMR_L2_SS_IDLE) {
        g.close_done = nullptr;
        if (done == nullptr) return;
        void* p = OS_AllocCallMsg(OS_TASK_CP, CloseDoneInCp, sizeof done);
        std::memcpy(p, &done, sizeof done);
        OS_SendCallMsg(OS_TASK_CP);
        return;
    }
    g.close_done = done;
    g.params.callback = nullptr;
    DMR_L2SessionEnd(&g.params);
}

void DMR_L2SessionReset(const int16_t timing[8]) {
    StopLevelTimer();
    StopTickTimer();
    StopMonitoring();
    SetInitial(timing != nullptr ? timing : DMR_L2_DEFAULT_TIMING);
}

void DMR_L2OnRadioSetup(uint32_t sequence_id, uint32_t failed) {
    DMR_L2TapInput("DMR_L2OnRadioSetup", static_cast<uint16_t>(sequence_id), failed, nullptr, nullptr);
    // The result of a set-up that a newer tune replaced is of no use.
    if (sequence_id != g.s.sequence) return;
    g.s.radio_ready = 1;
    if (failed != 0) {
        if (g.params.values[0] != 0 && g.params.values[1] != 0) {
            SYSERR_Report(560, SYSERR_HERE(), g.params.values[0], g.params.values[1]);
        }
        DMR_L2PostSessionEvent(DMR_L2_SE_TUNE_FAILED);
        return;
    }
    // Ending during the tune: the session stops without measuring a level
    // (the level monitor is already gone).
    if (g.s.state == DMR_L2_SS_TUNING_STOP) {
        DMR_L2PostSessionEvent(DMR_L2_SE_TUNED);
        return;
    }
    if (g.s.level_known == 0) StartLevelTimer();
    Evaluate();
}

void DMR_L2OnChannelState(uint16_t bits, uint16_t kind, uint16_t reception_state, uint16_t burst_counter) {
    DMR_L2TapInput("DMR_L2OnChannelState", bits, kind, nullptr, nullptr);
    g.params.reception_state = reception_state;
    g.params.burst_counter = burst_counter;
    DMR_L2PostSessionEvent(DMR_L2_SE_CHANNEL_STATE);
    const uint16_t word = WordForSlots(bits);
    switch (kind) {
    case 0:
        DMR_L2ReportEvent(word, DMR_L2_EV_VOICE_SYNC, 2);
        ChannelActivity();
        break;
    case 1:
        DMR_L2ReportEvent(word, DMR_L2_EV_DATA_SYNC, 1);
        ChannelActivity();
        break;
    case 2:
    case 3:
    case 4: DMR_L2ReportEvent(word, DMR_L2_EV_IDLE, 0); break;
    default: break;
    }
    SetVoiceReception(word, kind == 0);
}

void DMR_L2OnBurstLevel(uint16_t bits, int16_t level, uint16_t value1, uint16_t value2) {
    DMR_L2TapInput("DMR_L2OnBurstLevel", bits, static_cast<uint32_t>(static_cast<int32_t>(level)), nullptr, nullptr);
    if (g.params.last_bits == DMR_L2_EV_STOPPED) return;
    g.tick_level = level;
    ReportLevel(WordForSlots(bits), level, value1, value2, g.params.burst_counter);
}

void DMR_L2OnBurst(uint16_t bits, const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost) {
    DMR_L2TapInput("DMR_L2OnBurst", bits, lost, time, burst);
    const uint32_t type = burst != nullptr ? burst->type : DMR_L2_BURST_NONE;
    // Short LC belongs to the channel, not to a timeslot.
    if (type == DMR_L2_BURST_CS) {
        DMR_L2OnShortLcBurst(time, burst, lost);
        return;
    }
    const bool ours = (bits & g.params.channel_word & DMR_L2_SLOTS) != 0;
    // The reverse channel is heard on the timeslot the radio does not use.
    if (type == DMR_L2_BURST_RC ? ours : !ours) return;
    const uint16_t word = g.params.channel_mode == 1 ? g.params.channel_word : WordForSlots(bits);
    DMR_L2Burst copy{};
    DMR_L2Burst* given = nullptr;
    if (burst != nullptr) {
        copy = *burst;
        given = &copy;
    }
    if (type != DMR_L2_BURST_ES) {
        if (lost != 0 || burst == nullptr) {
            DMR_L2ReportEvent(word, DMR_L2_EV_BAD_BURST, 0);
            given = nullptr;
        } else {
            DMR_L2ReportEvent(word, DMR_L2_EV_GOOD_BURST, 0);
        }
    }
    DMR_L2ReceiveBurst(word, time, given);
}

void DMR_L2OnBurstAt(uint16_t bits, uint16_t frame, uint32_t slot, const DMR_L2Burst* burst, uint16_t lost) {
    const DMR_L2BurstTime time{frame, 0, slot};
    DMR_L2OnBurst(bits, &time, burst, lost);
}

void DMR_L2OnBurstNumbered(uint16_t bits, uint16_t burst_number, const DMR_L2Burst* burst, uint16_t lost) {
    DMR_L2BurstTime time;
    DMR_MacBurstTime(burst_number, &time);
    DMR_L2OnBurst(bits, &time, burst, lost);
}

void DMR_L2OnShortLcBurst(const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t lost) {
    if (lost != 0 || burst == nullptr) return;
    DMR_L2Burst copy = *burst;
    DMR_L2ShortLcReceive(&copy, g.params.channel_word, time);
}

void DMR_L2PostSessionEvent(uint32_t event) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, SessionEventInCp, sizeof event);
    std::memcpy(payload, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_L2PostSessionEventAt(const uint32_t* event) { DMR_L2PostSessionEvent(*event); }

void DMR_L2ReportEvent(uint16_t channel_word, uint32_t bits, uint32_t argument) {
    g.params.last_bits = bits;
    if (g.params.callback) {
        g.params.callback.get()(channel_word, g.s.sequence, bits, DMR_L2_NO_LEVEL, 0xF0FF, 0xB0FF, argument,
                                g.params.burst_counter);
    }
    if (bits == DMR_L2_EV_STOPPED && g.close_done != nullptr) {
        DMR_L2CloseDone* done = g.close_done;
        g.close_done = nullptr;
        done(0);
    }
}

void DMR_L2SetVoiceReception(uint8_t on) { SetVoiceReception(g.params.channel_word, on != 0); }

void DMR_L2SetChannelActivity(DMR_L2ChannelActivity* function) {
    if (g.activity != nullptr) SYSERR_Report(686, SYSERR_HERE(), g.s.state, 0);
    g.activity = function;
}

void DMR_L2ClearChannelActivity(void) { g.activity = nullptr; }

uint32_t DMR_L2GetSessionState(void) { return g.s.state; }

uint32_t DMR_L2GetSequence(void) { return g.s.sequence; }

uint32_t DMR_L2GetRxFrequency(void) { return g.params.values[0]; }

uint32_t DMR_L2GetChannelValue(uint32_t index) { return index < 4 ? g.params.values[index] : 0; }

bool DMR_L2IsDirectMode(void) { return g.params.channel_mode == DMR_L2_MODE_DIRECT; }

bool DMR_L2IsNotMode2(void) { return g.params.channel_mode != 2; }

uint32_t DMR_L2GetChannelMode(void) { return g.params.channel_mode; }

uint16_t DMR_L2GetChannelCode(void) { return g.params.channel_code; }

uint16_t DMR_L2GetLinkType(void) { return g.params.link_type; }

uint16_t DMR_L2GetChannelWord(void) { return g.params.channel_word; }

uint16_t DMR_L2ChannelWordForSlots(uint16_t bits) { return WordForSlots(bits); }

uint16_t DMR_L2GetTimeslotBits(void) { return static_cast<uint16_t>(g.params.channel_word & DMR_L2_SLOTS); }

uint16_t DMR_L2MissingTimeslots(void) {
    if (g.params.channel_mode != 1 || g.params.channel_word >= DMR_L2_SLOTS) return 0;
    return static_cast<uint16_t>(~g.params.channel_word & DMR_L2_SLOTS);
}

bool DMR_L2IsDirectOrState2(void) {
    return g.params.channel_mode == DMR_L2_MODE_DIRECT || g.params.reception_state == 2;
}

uint16_t DMR_L2GetReceptionState(void) { return g.params.reception_state; }

bool DMR_L2SessionCanTransmit(void) {
    return g.s.state == DMR_L2_SS_ACTIVE || g.s.state == DMR_L2_SS_ACTIVE_QUEUED;
}

const DMR_L2SessionParams* DMR_L2GetSessionParams(void) { return &g.params; }

const DMR_L2SessionState* DMR_L2GetSessionStateForTest(void) { return &g.s; }

void DMR_L2SetSessionStateForTest(uint32_t state) { g.s.state = state; }

// The timer and the monitor of an earlier boot are gone with its heap and
// its receiver state: dropped, not deleted.
void DMR_L2SessionResetForTest(void) {
    g.level_timer = nullptr;
    g.tick_timer = nullptr;
    g.monitoring = false;
    g.s.sequence = 0;
    SetInitial(DMR_L2_DEFAULT_TIMING);
}

void DMR_L2SetInputTapForTest(DMR_L2InputTap* tap) { g_tap = tap; }

void DMR_L2TapInput(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                    const DMR_L2Burst* burst) {
    if (g_tap != nullptr) g_tap(entry, bits, value, time, burst);
}

}
