// The channel personality, the data mode machine and its automatic timer
// (see the header).
#include "data_services/rds_data_mode.h"

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_list_reports.h"
#include "data_services/rds_services.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_source_slots.h"
#include "pers/pers_features.h"
#include "pers/pers_requests.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_services.h"
#include "pers/pers_slots.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Turns the channel's personality into a six-state data mode, a level that goes with the state,
// and a timer that ends the mode. Channel entries fill p; the small request functions feed events
// to RDS_DataModeEvent, which looks up kTable, acts on the timer, recomputes the level and sends
// notices. The configuration is first evaluated on the first event, channel step or refresh, not
// at RDS_DataModeInit. p, m and t carry no lock, so the timer expiry and the hold listener post
// calls instead of touching them.
constexpr uint32_t kHeld = 1, kNotHeld = 2;
constexpr uint8_t X = 0xFF;  // no change

// `started` marks that the first channel entry has run its set-ups; `valid` can drop and return
// many times while `started` stays 1.
struct Personality {
    uint8_t started = 0;
    uint8_t valid = 0;
    uint16_t personality = 0;
};

// flag_a and flag_b record two independent requesters of the mode; releasing one stops the mode
// only when the other is clear too.
struct Machine {
    uint32_t state = 0;
    uint32_t level = 0;
    uint32_t last_event = 0;
    uint8_t initialised = 0;
    uint8_t flag_a = 0;
    uint8_t flag_b = 0;
};

// remaining_ms is what a pause saved for a later resume; a cancel sets it back to 0 when it
// deletes the timer.
struct Timer {
    uint32_t mode = 0;
    uint16_t seconds = 0;
    uint32_t hold = kNotHeld;
    uint32_t remaining_ms = 0;
    OS_Timer* timer = nullptr;
};

Personality p{};
Machine m{};
Timer t{};

// Next state and timer action per state and event ('t' restart, 'c'
// cancel, 0 none).
struct Step {
    uint8_t next;
    char timer;
};
// Rows are states 0 to 5, columns events 0 to 7. States pair up as 0/1, 2/4 and 3/5:
// RDS_DM_ALLOWED moves to the second of a pair, RDS_DM_NOT_ALLOWED back to the first. Example:
// state 0 with RDS_DM_START gives {2, 't'}, and RDS_DM_ALLOWED then gives 4 without touching the
// timer.
constexpr Step kTable[6][8] = {
    {{2, 't'}, {2, 't'}, {0, 0}, {3, 0}, {3, 0}, {0, 0}, {1, 0}, {0, 0}},
    {{4, 't'}, {4, 't'}, {X, 0}, {5, 0}, {5, 0}, {X, 0}, {X, 0}, {0, 0}},
    {{0, 'c'}, {X, 't'}, {0, 'c'}, {3, 'c'}, {3, 'c'}, {X, 0}, {4, 0}, {X, 0}},
    {{2, 't'}, {2, 't'}, {X, 0}, {0, 'c'}, {X, 'c'}, {0, 'c'}, {5, 0}, {X, 0}},
    {{1, 'c'}, {X, 't'}, {1, 'c'}, {5, 'c'}, {5, 'c'}, {X, 0}, {X, 0}, {2, 0}},
    {{4, 't'}, {4, 't'}, {1, 'c'}, {1, 'c'}, {X, 'c'}, {1, 'c'}, {X, 0}, {3, 0}},
};

bool TimerValid() { return t.timer != nullptr && OS_TimerIsValid(t.timer); }

// The personality the flags are read for: the current one, else the one of
// call processing's channel.
uint16_t FlagPersonality() {
    if (p.valid != 0) return p.personality;
    const uint16_t channel = CP_GetCurrentChannel();
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_FATAL_PERSONALITY_CONFIG, channel, SYSERR_HERE());
    return DB_ParamExists(nullptr, RDS_PARAM_CHANNEL_PERSONALITY, channel)
               ? static_cast<uint16_t>(DB_ReadParam(nullptr, RDS_PARAM_CHANNEL_PERSONALITY, channel, 0, 0, 0, 0))
               : 0;
}

// A parameter absent from the configuration reads as 0, so a missing flag counts as off and a
// missing time as no timer. An unloaded configuration is fatal.
uint32_t Field(uint32_t id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_FATAL_PERSONALITY_CONFIG, id, SYSERR_HERE());
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}
bool Flag(uint32_t id) { return Field(id, FlagPersonality()) != 0; }
bool Global(uint32_t id) { return Field(id, 0) != 0; }

void LoadTimerConfig() {
    const uint16_t personality = FlagPersonality();
    t.mode = Field(RDS_PARAM_DATA_TIMER_MODE, personality);
    t.seconds = static_cast<uint16_t>(Field(RDS_PARAM_DATA_TIMER_SECONDS, personality));
}

// The level depends on the configuration as well as the state, so it can change while the state
// stays. State 4 is raised to 2 by either flag, states 1 and 2 by their own flag alone.
uint32_t LevelOf(uint32_t state) {
    switch (state) {
        case 1: return Flag(RDS_PARAM_RAISED_LEVEL_B) ? 2 : 1;
        case 2: return Flag(RDS_PARAM_RAISED_LEVEL_E) ? 2 : 1;
        case 4: return Flag(RDS_PARAM_RAISED_LEVEL_B) || Flag(RDS_PARAM_RAISED_LEVEL_E) ? 2 : 1;
        case 3:
        case 5: return 3;
        default: return 0;
    }
}

void Notice(uint32_t kind, bool on, uint32_t value) { PERS_PostSystemNotice(kind, on ? 1 : 0, value, 1); }

void PostLevel() {
    struct {
        OS_Message header;
        uint8_t body[8];
    } msg{};
    static_assert(sizeof msg == RDS_MSG_DATA_MODE_LEVEL_BYTES);
    msg.header = OS_Message{sizeof msg, RDS_MSG_DATA_MODE_LEVEL, OS_MSG_KIND_QUEUED};
    // The level sits at byte 12 of the message; bytes 8 to 11 stay 0.
    be::Put32(msg.body + 4, m.level);
    OS_PostMessage(OS_TASK_PERS, &msg.header);
}

void GiveLevel() {
    SIG_SetDataModeLevel(m.level);
    PostLevel();
}

void PostReset() { OS_PostEvent(OS_TASK_PERS, RDS_EVT_DATA_MODE_RESET, 0); }

void StartUpEvaluation() {
    m.initialised = 1;
    RDS_DataModeTimerCancel();
    // With data allowed, mode byte 0 and the start flag give state 4, but mode byte 2 gives state
    // 1 even with the start flag set. Mode byte 1 skips both, leaving state 2 with the start flag
    // or state 0 without it.
    const uint8_t mode_byte = RDS_GetSlotsModeByte();
    const bool allowed = Flag(RDS_PARAM_DATA_MODE_ALLOWED);
    const bool raised_b = Flag(RDS_PARAM_RAISED_LEVEL_B);
    const bool at_start = Global(RDS_PARAM_DATA_MODE_AT_START);
    const bool raised_e = Flag(RDS_PARAM_RAISED_LEVEL_E);
    // Must come before the restarts below, which do nothing while t.seconds is 0.
    LoadTimerConfig();
    if (allowed && at_start && mode_byte == 0) {
        m.state = 4;
        m.level = raised_b || raised_e ? 2 : 1;
        Notice(RDS_NOTICE_DATA_MODE, false, 1);
        RDS_DataModeTimerRestart();
    } else if (mode_byte != 1 && allowed) {
        m.state = 1;
        m.level = raised_b ? 2 : 1;
    } else if (at_start) {
        m.state = 2;
        m.level = raised_e ? 2 : 1;
        Notice(RDS_NOTICE_DATA_MODE, false, 1);
        RDS_DataModeTimerRestart();
    }
    // Given even when the level is 0, so the receivers get a starting value.
    GiveLevel();
    if (m.level == 0) PostReset();
    PERS_SendMsg1C9C(43, 1);
    PERS_NotifyDataMode();
}

void EvaluateOnce() {
    if (m.initialised == 0) StartUpEvaluation();
}

// `state` is the state after the event. The data mode notice goes out with `on` true when the mode
// ends and false when it begins. Moves inside a pair, such as 2 to 4 on RDS_DM_ALLOWED, match no
// branch and stay silent.
void Notices(uint32_t state, uint32_t event, uint32_t v) {
    if (state == 0 || (state == 1 && event != RDS_DM_ALLOWED)) {
        if (event == RDS_DM_CLEAR || event == RDS_DM_STOP) Notice(RDS_NOTICE_DATA_MODE, true, v);
        if (event == RDS_DM_EVENT3 || event == RDS_DM_EVENT5) Notice(RDS_NOTICE_DATA_SESSION, true, 0);
    } else if (state == 2 || state == 4) {
        if (event == RDS_DM_CLEAR || event == RDS_DM_START) Notice(RDS_NOTICE_DATA_MODE, false, v);
    } else if (state == 3) {
        if (event != RDS_DM_NOT_ALLOWED) {
            Notice(RDS_NOTICE_DATA_MODE, true, v);
            Notice(RDS_NOTICE_DATA_SESSION, false, 0);
        }
    } else if (state == 5) {
        if (event != RDS_DM_ALLOWED) Notice(RDS_NOTICE_DATA_SESSION, false, 0);
    }
}

// Leaves flag_a and flag_b as they are; RDS_StopServiceFsm is the variant that clears them.
void Stop(bool force, bool raised) { RDS_DataModeEvent(RDS_DM_STOP, force, raised); }

void TimeoutCall(void*) { RDS_DataModeTimeout(); }
void TimerExpired() { OS_PostCall(OS_TASK_PERS, TimeoutCall); }

void HoldCall(void* payload) { RDS_DataModeOnHold(be::Get32(static_cast<const uint8_t*>(payload))); }

// Runs in the "CP task": only posts call processing's word on.
void HoldListener(const uint32_t* decision) {
    auto* payload = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, HoldCall, 4));
    // Written big-endian because HoldCall reads it back with be::Get32; the 4 bytes allocated
    // above must match.
    be::Put32(payload, *decision);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Either a set channel flag or a used slot keeps the automatic timer from running down.
bool ChannelBusy() { return CP_GetChannelFlag() != 0 || PERS_HasUsedSlot(); }

void PostPersonalityChange(uint32_t word) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } msg{};
    static_assert(sizeof msg == RDS_MSG_PERSONALITY_CHANGE_BYTES);
    msg.header = OS_Message{sizeof msg, RDS_MSG_PERSONALITY_CHANGE, OS_MSG_KIND_QUEUED};
    be::Put32(msg.body, word);
    OS_PostMessage(OS_TASK_PERS, &msg.header);
}

}  // namespace

extern "C" {

// ---- the current channel personality

uint8_t RDS_GetFlagAndValue(uint16_t* value) {
    *value = p.valid != 0 ? p.personality : 0;
    return p.valid;
}

// Keeps the old personality number, so the next channel entry can still tell whether it changed.
// Until then the flags are read through call processing's channel.
void RDS_InvalidatePersonality(void) { p.valid = 0; }

void RDS_OnChannelEntry(uint16_t entry, uint32_t word) {
    const uint16_t previous = p.personality;
    const bool had = p.started != 0;
    p.valid = 0;
    // Two look-ups: the selection entry names a channel, and the channel names its personality.
    const uint32_t channel = Field(RDS_PARAM_SELECTION_CHANNEL, entry);
    p.personality = static_cast<uint16_t>(Field(RDS_PARAM_CHANNEL_PERSONALITY, channel));
    // Has to be set before the set-ups below, since the flag reads go through FlagPersonality().
    p.valid = 1;
    if (!had) {
        p.started = 1;
        RDS_DataModeOnChannel(p.personality);
        RDS_SlotsLoadChannel(p.personality);
        RDS_LoadDataServiceChannel(p.personality);
    } else if (p.personality != previous) {
        PostPersonalityChange(word);
    }
}

// Takes the personality from p when the message is handled, not when it was posted, so after two
// quick changes both messages load the latest one. Word 1 means the same group.
void RDS_OnPersonalityChange(const OS_Message* msg) {
    const uint32_t word = be::Get32(reinterpret_cast<const uint8_t*>(msg) + 8);
    RDS_DataModeOnChannelChange(word == 1, p.personality);
    RDS_SlotsLoadChannel(p.personality);
    RDS_LoadDataServiceChannel(p.personality);
}

void RDS_PersonalityReset(void) { p = Personality{}; }

// ---- the data mode machine

void RDS_DataModeEvent(uint32_t event, bool force, bool raised) {
    EvaluateOnce();
    m.last_event = event;
    LoadTimerConfig();
    // Guards the table index; last_event has already been recorded by then.
    if (event > RDS_DM_NOT_ALLOWED) return;
    const Step step = kTable[m.state][event];
    const uint32_t old_state = m.state;
    const uint32_t old_level = m.level;
    if (step.next != X) m.state = step.next;
    if (step.timer == 't') RDS_DataModeTimerRestart();
    if (step.timer == 'c') RDS_DataModeTimerCancel();
    // Recomputed even without a state change, so a new personality's raised flags take effect
    // here.
    m.level = LevelOf(m.state);
    const uint32_t v = raised ? 2 : 0;
    // `force` repeats the notices for an unchanged state. RDS_DataModeEvent4 uses it, so event 4
    // in state 3 reports again although the table says no change.
    if (m.state != old_state || force) {
        if (m.level == 0) PostReset();
        Notices(m.state, event, v);
    } else if (event == RDS_DM_STOP && raised) {
        Notice(RDS_NOTICE_DATA_MODE, true, 3);
    }
    if (m.level != old_level) GiveLevel();
}

void RDS_DataModeClear(void) { RDS_DataModeEvent(RDS_DM_CLEAR, false, false); }
void RDS_DataModeStart(void) { RDS_DataModeEvent(RDS_DM_START, false, false); }
void RDS_DataModeRequestA(void) {
    m.flag_a = 1;
    RDS_DataModeEvent(RDS_DM_START, false, false);
}
void RDS_StartServiceFsm(void) {
    m.flag_b = 1;
    RDS_DataModeEvent(RDS_DM_START, false, false);
}
void RDS_StopServiceFsm(uint32_t force, uint32_t raised) {
    Stop(force != 0, raised != 0);
    m.flag_a = 0;
    m.flag_b = 0;
}
void RDS_DataModeReleaseA(void) {
    m.flag_a = 0;
    if (m.flag_b == 0) RDS_StopServiceFsm(0, 0);
}
void RDS_DataModeReleaseB(uint32_t word) {
    m.flag_b = 0;
    if (m.flag_a == 0) {
        // Event 5 ends states 3 and 5, the stop then ends 2 and 4. From state 3 with a nonzero
        // word, event 5 leads to 0, the stop changes nothing, and the notice with value 3 goes
        // out.
        RDS_DataModeEvent(RDS_DM_EVENT5, false, false);
        RDS_StopServiceFsm(0, word);
    }
}
void RDS_DataModeEvent3(void) { RDS_DataModeEvent(RDS_DM_EVENT3, false, false); }
void RDS_DataModeEvent4(void) { RDS_DataModeEvent(RDS_DM_EVENT4, true, false); }
void RDS_PostServiceEvent5(uint32_t force) { RDS_DataModeEvent(RDS_DM_EVENT5, force != 0, false); }
void RDS_DataModeEvent5AndRestart(void) {
    RDS_DataModeEvent(RDS_DM_EVENT5, false, false);
    // Skipped while held: a restart would pause at once and replace the saved remaining time with
    // the full period.
    if (t.hold == kNotHeld) RDS_DataModeTimerRestart();
}
void RDS_DataModeSelect(void) {
    RDS_DataModeEvent(Flag(RDS_PARAM_DATA_MODE_ALLOWED) ? RDS_DM_ALLOWED : RDS_DM_NOT_ALLOWED, false, false);
}
void RDS_DataModeEvent7(void) { RDS_DataModeEvent(RDS_DM_NOT_ALLOWED, false, false); }

// `personality` has to be the current one, because the events sent below reload the timer settings
// and flags through FlagPersonality().
void RDS_DataModeOnChannel(uint16_t personality) {
    EvaluateOnce();
    t.mode = Field(RDS_PARAM_DATA_TIMER_MODE, personality);
    t.seconds = static_cast<uint16_t>(Field(RDS_PARAM_DATA_TIMER_SECONDS, personality));
    if (m.state == 2 || m.state == 4) {
        // The restart returns early for 0 seconds and would leave the previous channel's timer
        // running, hence the explicit cancel.
        if (t.seconds == 0) {
            RDS_DataModeTimerCancel();
        } else {
            RDS_DataModeTimerRestart();
        }
    }
    if (Field(RDS_PARAM_DATA_MODE_ALLOWED, personality) == 0 || RDS_GetSlotsModeByte() != 0) {
        RDS_DataModeEvent7();
    } else {
        RDS_DataModeSelect();
    }
}

void RDS_DataModeOnChannelChange(bool same_group, uint16_t personality) {
    if (Global(RDS_PARAM_DATA_STOP_ON_CHANGE) && !same_group) {
        // Both events are needed: the stop ends states 2 and 4 but leaves 3 alone, which event 5
        // then takes to 0.
        Stop(false, false);
        RDS_DataModeEvent(RDS_DM_EVENT5, false, false);
    }
    RDS_DataModeOnChannel(personality);
}

// Applies changed raised flags to the present state; it sends no notices and no reset event.
void RDS_DataModeRefresh(void) {
    EvaluateOnce();
    const uint32_t old = m.level;
    m.level = LevelOf(m.state);
    if (m.level != old) GiveLevel();
}

void RDS_DataModeReset5And2(void) {
    // Taken before both events, so a level change they have already given is given once more at
    // the end.
    const uint32_t old = m.level;
    RDS_DataModeEvent(RDS_DM_EVENT5, false, false);
    RDS_DataModeEvent(RDS_DM_STOP, false, false);
    m.level = LevelOf(m.state);
    if (m.level != old) GiveLevel();
}

// Reads 0 until the start-up evaluation has run; the getters do not trigger it.
uint32_t RDS_GetDataModeLevel(void) { return m.level; }
bool RDS_IsDataModeOn(void) { return m.level != 0; }
bool RDS_IsDataModeState3or5(void) { return m.state == 3 || m.state == 5; }
bool RDS_DataModeStartIfIdle(void) {
    // States 3 and 5 do not count as started: from there the start goes ahead and leads to 2 or 4.
    if (m.state == 2 || m.state == 4) return false;
    RDS_StartServiceFsm();
    return true;
}
bool RDS_IsDataModeHeld(void) { return t.hold == kHeld; }
uint8_t RDS_GetRequestFlagB(void) { return m.flag_b; }
uint32_t RDS_GetDataModeState(void) { return m.state; }

void RDS_DataModeInit(void) {
    // Clearing `initialised` makes the next event evaluate the configuration again; a timer still
    // in t is cancelled at that point.
    m = Machine{};
    t.hold = kNotHeld;
    PERS_PostToCpTask(HoldListener);
}

// ---- the automatic mode timer

void RDS_DataModeTimerRestart(void) {
    if (t.seconds == 0) return;
    if (!TimerValid()) t.timer = OS_TimerCreateCall(TimerExpired);
    OS_TimerStart(t.timer, uint32_t{t.seconds} * 1000);
    // The timer is started first because the pause saves time only from a running one; this way a
    // held or busy channel keeps nearly the full period for later.
    if (t.hold == kHeld || ChannelBusy()) RDS_DataModeTimerPause();
}

void RDS_DataModeTimerPause(void) {
    // A second pause finds the timer stopped and leaves the first saved time intact.
    if (TimerValid() && OS_TimerIsRunning(t.timer)) {
        t.remaining_ms = OS_TimerRemainingMs(t.timer);
        OS_TimerStop(t.timer);
    }
}

void RDS_DataModeTimerCancel(void) {
    if (TimerValid()) {
        OS_TimerDelete(&t.timer);
        t.remaining_ms = 0;
    }
    t.timer = nullptr;
}

void RDS_DataModeTimerResume(void) {
    if (TimerValid() && !OS_TimerIsRunning(t.timer) && t.remaining_ms != 0) OS_TimerStart(t.timer, t.remaining_ms);
}

void RDS_DataModeTimerPauseExt(void) { RDS_DataModeTimerPause(); }

void RDS_DataModeTimerResumeExt(void) {
    if (t.hold == kHeld) return;
    // With a 60 s period and 20 s left, mode 1 starts again at 60 s and other modes go on with 20
    // s.
    if (t.mode == 1) {
        RDS_DataModeTimerRestart();
    } else {
        RDS_DataModeTimerResume();
    }
}

void RDS_DataModeOnHold(uint32_t word) {
    if (word == 1) {
        t.hold = kHeld;
        RDS_DataModeTimerPause();
        return;
    }
    // Cleared before the restart below, which would otherwise pause the timer again.
    t.hold = kNotHeld;
    // The timer stays paused while the channel is busy; RDS_DataModeTimerResumeExt can continue it
    // later.
    if (ChannelBusy()) return;
    if (t.mode == 0) {
        RDS_DataModeTimerResume();
    } else if (t.mode == 1) {
        RDS_DataModeTimerRestart();
    }
}

void RDS_DataModeTimeout(void) {
    // The stop comes first, so RDS_OnDataModeTimeout runs after the machine has handled it.
    Stop(false, false);
    RDS_OnDataModeTimeout();
}

// ---- tests

void RDS_GetDataModeView(RDS_DataModeView* out) {
    *out = RDS_DataModeView{m.state,  m.level,   m.last_event,     m.initialised,
                            m.flag_a, m.flag_b,  t.hold,           t.mode,
                            t.seconds, t.remaining_ms, static_cast<uint8_t>(TimerValid() && OS_TimerIsRunning(t.timer))};
}

void RDS_SetCurrentEntryForTest(uint16_t entry) {
    // Marks the first entry as done, so a later real channel entry posts a change instead of
    // running the set-ups directly.
    p.started = 1;
    p.valid = entry != 0xFFFF ? 1 : 0;
    p.personality = entry != 0xFFFF ? entry : 0;
}

void RDS_DataModeResetForTest(void) {
    p = Personality{};
    m = Machine{};
    // Forgets the timer handle without deleting the timer.
    t = Timer{};
}

}  // extern "C"
