// The alert pattern sequencer.
//
// Serialisation: the operations run in the "UIMMI_ENGINE task", the timer's
// event in the "PERS task". A pattern's configuration is read before any
// lock is taken; every feed of an event (with the entry actions it runs and
// the events they feed in turn) runs under the scheduler lock, so the two
// tasks never interleave inside a step. A timer expiry carries the timer's
// generation: one that was posted before the timer was stopped or restarted
// is dropped instead of stepping a sequencer that has moved on.
#include "mmi/uimmi_patterns.h"

#include <cstring>

#include "mmi/uimmi_indications.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Plays one alert pattern at a time by posting on and off trigger records, driven by a table of
// states and events. The public operations fill the pending slot or change the hold flag and then
// feed one event; the entry action of the new state may feed the next, so one call can run through
// several states. State 0 is the hub: it clears the current pattern, then enters the hold or
// starts what is pending. All of this shares the record g, and fed events have no effect until an
// operation has set its running flag.
constexpr uint32_t kStates = 8;
constexpr uint32_t kEvents = 9;
constexpr uint8_t kIgnore = 9;
constexpr uint8_t kUnexpected = 10;
constexpr uint8_t kFatalA = 11;
constexpr uint8_t kFatalB = 12;

constexpr uint32_t kErrUnexpected = 196;
constexpr uint32_t kErrRepeatKind = 250;
constexpr uint32_t kErrStepKind = 271;
constexpr uint32_t kErrSingleKind = 297;
constexpr uint32_t kErrTimedKind = 327;
constexpr uint32_t kErrRepeatAndOther = 573;
constexpr uint32_t kErrSecondsAndFlag = 581;
constexpr uint32_t kErrNoFields = 590;
constexpr uint32_t kFatalNoDatabase = 0;
constexpr uint32_t kRadioDatabase = 1;
constexpr uint32_t kTriggerSubKind = 10;
constexpr uint8_t kMaxAmount = 0xFF;

// table[state][event]: 0..7 next state, 9 ignore, 10 unexpected.
constexpr uint8_t kNext[kStates][kEvents] = {
    {1, 2, 3, 9, 9, 5, 6, 9, 10},
    {5, 5, 5, 0, 9, 5, 5, 9, 4},
    {5, 5, 5, 9, 5, 5, 5, 9, 10},
    {10, 10, 10, 2, 9, 0, 10, 10, 10},
    {5, 5, 5, 0, 9, 5, 5, 10, 4},
    {10, 10, 10, 0, 9, 5, 10, 10, 10},
    {9, 9, 9, 10, 9, 9, 9, 7, 10},
    {9, 9, 9, 10, 0, 9, 6, 9, 10},
};

// State 0 is idle, 1 and 4 play repeats, 2 plays a single or timed pattern, 3 arms the timer, 5
// switches the trigger off, 6 is the hold and 7 the wait after it. Code outside the scheduler lock
// must not change these fields.
struct Sequencer {
    uint32_t state;
    uint32_t previous;
    uint32_t last_event;
    uint8_t running;
    uint8_t held;
    uint32_t last_started;
    OS_Timer* timer;
    uint32_t timer_generation;
    UIMMI_AlertPattern current;
    UIMMI_AlertPattern pending;
};
Sequencer g;

void Feed(uint32_t event);

void TimerEventInPers(void* payload) {
    uint32_t generation;
    std::memcpy(&generation, payload, sizeof generation);
    OS_SchedLock lock;
    // For example, an expiry posted with generation 5 finds 6 here once StopTimer has run, and is
    // dropped.
    if (generation != g.timer_generation) return;  // stopped or restarted since
    Feed(UIMMI_PEV_TIMER);
}

// Timer context: only post to the "PERS task".
void TimerFired(void) {
    // The payload must be filled before the send, because the handler in the other task reads the
    // generation from it.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, TimerEventInPers, sizeof(uint32_t));
    const uint32_t generation = g.timer_generation;
    std::memcpy(p, &generation, sizeof generation);
    OS_SendCallMsg(OS_TASK_PERS);
}

// The timer is created by the first operation, not at start-up. Setting running opens Feed, which
// drops every event while the flag is 0.
void EnsureStarted() {
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(TimerFired);
    g.running = 1;
}

// The generation goes up even when no timer exists. Stopping alone would not be enough, since an
// expiry may already be waiting in the other task's queue.
void StopTimer() {
    ++g.timer_generation;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

void StartTimer(uint32_t ms) {
    ++g.timer_generation;
    if (g.timer != nullptr) OS_TimerStart(g.timer, ms);
}

// The pending pattern becomes the current one (a pending slot already taken
// leaves the current pattern as it is: the timed start hands over to the
// single state).
void TakePending() {
    if (g.pending.kind == UIMMI_PATTERN_KIND_NONE) return;
    g.current = g.pending;
    // Emptying the slot keeps state 0 from starting the same pattern again when this one ends.
    g.pending = UIMMI_AlertPattern{};
}

void TriggerOn() {
    g.last_started = g.current.pattern;
    UIMMI_PatternTrigger(1, g.current.pattern, 0);
}

// Trigger on for one more repeat when any is left; true when repeats remain.
bool RepeatOnce() {
    // left counts the repeats still to be triggered, while done counts those reported finished.
    // The two differ because one repeat is triggered ahead of the one that is playing.
    if (g.current.left != 0) {
        TriggerOn();
        --g.current.left;
    }
    return g.current.left != 0;
}

uint32_t StartEvent(uint32_t kind) {
    switch (kind) {
        case UIMMI_PATTERN_KIND_ONCE: return UIMMI_PEV_START_SINGLE;
        case UIMMI_PATTERN_KIND_REPEAT: return UIMMI_PEV_START_REPEAT;
        default: return UIMMI_PEV_START_TIMED;
    }
}

// Runs the entry action of a state that Feed has already stored in g.state. A nested Feed is the
// last thing an action does, because the state may have moved on several times when it returns.
void Enter(uint32_t state) {
    switch (state) {
        case 0:
            StopTimer();
            // The current pattern must be cleared before the feeds below, since they can enter a
            // start state that fills it from the pending slot.
            g.current = UIMMI_AlertPattern{};
            // The hold is tested first, so a pattern that became pending during the hold stays in
            // its slot until the hold has ended.
            if (g.held != 0) {
                Feed(UIMMI_PEV_HOLD);
            } else if (g.pending.kind != UIMMI_PATTERN_KIND_NONE) {
                Feed(StartEvent(g.pending.kind));
            }
            break;
        case 1:
            TakePending();
            if (g.current.kind == UIMMI_PATTERN_KIND_REPEAT) {
                // With an amount of 3, state 1 triggers the first repeat and feeds on to state 4,
                // which triggers the second at once. The first finished repeat then triggers the
                // third, the second triggers nothing more, and the third leads back to state 0.
                // With an amount of 1 the sequencer stays in state 1 until that repeat is done.
                if (RepeatOnce()) Feed(UIMMI_PEV_REPEAT_LEFT);
            } else {
                SYSERR_Report(kErrRepeatKind, SYSERR_HERE(), g.current.kind, g.current.pattern);
                Feed(UIMMI_PEV_STEP_DONE);
            }
            break;
        case 2:
            TakePending();
            if (g.current.kind == UIMMI_PATTERN_KIND_ONCE || g.current.kind == UIMMI_PATTERN_KIND_SECONDS) {
                // A once pattern stays in this state until a stop, a hold or a new start arrives.
                // A seconds pattern comes here from state 3 with its timer running, and the expiry
                // moves it to state 5.
                TriggerOn();
            } else {
                SYSERR_Report(kErrSingleKind, SYSERR_HERE(), g.current.kind, g.current.pattern);
                Feed(UIMMI_PEV_STOP);
            }
            break;
        case 3:
            TakePending();
            if (g.current.kind == UIMMI_PATTERN_KIND_SECONDS) {
                // The start time lets UIMMI_PatternHold work out how many seconds are left.
                g.current.start_ms = OS_GetTimeMs();
                StartTimer(static_cast<uint32_t>(g.current.amount) * 1000);
                Feed(UIMMI_PEV_STEP_DONE);
            } else {
                SYSERR_Report(kErrTimedKind, SYSERR_HERE(), g.current.kind, g.current.pattern);
                Feed(UIMMI_PEV_STOP);
            }
            break;
        case 4:
            if (g.current.kind == UIMMI_PATTERN_KIND_REPEAT) {
                (void)RepeatOnce();
            } else {
                SYSERR_Report(kErrStepKind, SYSERR_HERE(), g.current.kind, g.current.pattern);
                Feed(UIMMI_PEV_STOP);
            }
            break;
        case 5:
            // Uses last_started and not the current pattern, because a stop fed in state 0 also
            // comes here, when the current slot is empty.
            UIMMI_PatternTrigger(0, g.last_started, 0);
            Feed(UIMMI_PEV_STEP_DONE);
            break;
        case 6:
            StopTimer();
            break;
        default:  // 7
            StartTimer(UIMMI_PATTERN_CONTINUE_MS);
            break;
    }
}

// Nested feeds take the lock again while it is held. A start during a single pattern can run 2, 5,
// 0, 1, 4 in one call: off record, clean-up, then the first triggers of the new pattern.
void Feed(uint32_t event) {
    OS_SchedLock lock;
    if (g.running == 0) return;
    // Both values index the table below, and UIMMI_PatternFeedEvent passes its argument on
    // unchecked, so this test must come first.
    if (event >= kEvents || g.state >= kStates) {
        SYSERR_Report(kErrUnexpected, SYSERR_HERE(), g.state, event);
        return;
    }
    g.last_event = event;
    const uint8_t next = kNext[g.state][event];
    if (next == kIgnore) return;
    if (next < kStates) {
        g.previous = g.state;
        // Must be stored before Enter, whose nested feeds look up their events in the new state's
        // row.
        g.state = next;
        Enter(next);
    } else if (next == kUnexpected) {
        SYSERR_Report(kErrUnexpected, SYSERR_HERE(), g.state, event);
    } else if (next == kFatalA || next == kFatalB) {
        SYSERR_Fatal(next, (g.state << 8) | event, SYSERR_HERE());
    }
}

uint8_t Amount(uint32_t v) { return static_cast<uint8_t>(v > kMaxAmount ? kMaxAmount : v); }

}  // namespace

extern "C" {

void UIMMI_PatternStart(uint32_t pattern) {
    if (!DB_IsLoaded(kRadioDatabase)) SYSERR_Fatal(kFatalNoDatabase, UIMMI_PATTERN_TABLE, SYSERR_HERE());
    // The configuration is read outside the lock.
    const uint32_t once = DB_ReadParam(nullptr, UIMMI_PATTERN_FIELD_ONCE, pattern, 0, 0, 0, 0);
    const uint32_t repeats = DB_ReadParam(nullptr, UIMMI_PATTERN_FIELD_REPEATS, pattern, 0, 0, 0, 0);
    const uint32_t seconds = DB_ReadParam(nullptr, UIMMI_PATTERN_FIELD_SECONDS, pattern, 0, 0, 0, 0);
    UIMMI_AlertPattern p{};
    p.pattern = pattern;
    // Repeats win over seconds and seconds over the once flag. A conflicting entry is reported but
    // still played: repeats 3 with seconds 5 plays three repeats. An entry with none of the fields
    // is reported and changes nothing.
    if (repeats != 0) {
        if (once != 0 || seconds != 0) SYSERR_Report(kErrRepeatAndOther, SYSERR_HERE(), pattern, repeats);
        p.kind = UIMMI_PATTERN_KIND_REPEAT;
        p.amount = Amount(repeats);
        p.left = p.amount;
    } else if (seconds != 0) {
        if (once != 0) SYSERR_Report(kErrSecondsAndFlag, SYSERR_HERE(), pattern, seconds);
        p.kind = UIMMI_PATTERN_KIND_SECONDS;
        p.amount = Amount(seconds);
    } else if (once != 0) {
        p.kind = UIMMI_PATTERN_KIND_ONCE;
    } else {
        SYSERR_Report(kErrNoFields, SYSERR_HERE(), pattern, 0);
        return;
    }
    OS_SchedLock lock;
    EnsureStarted();
    // Replaces a pattern that is still waiting, so of two starts during a hold only the later one
    // is played.
    g.pending = p;
    // The new pattern is already pending here, but the off record must name the one being
    // replaced.
    if (g.current.kind != UIMMI_PATTERN_KIND_NONE) g.last_started = g.current.pattern;
    Feed(StartEvent(p.kind));
}

void UIMMI_PatternStop(void) {
    OS_SchedLock lock;
    EnsureStarted();
    // The held state ignores the stop event, so the waiting pattern has to be removed here or it
    // would play after the hold.
    if (g.held != 0) g.pending = UIMMI_AlertPattern{};
    Feed(UIMMI_PEV_STOP);
}

void UIMMI_PatternRepeatDone(uint32_t pattern) {
    OS_SchedLock lock;
    EnsureStarted();
    // A late report for a pattern that has been replaced or stopped must not count against the
    // current one.
    if (g.current.kind != UIMMI_PATTERN_KIND_REPEAT || g.current.pattern != pattern) return;
    if (g.current.done != kMaxAmount) ++g.current.done;
    Feed(g.current.done < g.current.amount ? UIMMI_PEV_REPEAT_LEFT : UIMMI_PEV_STEP_DONE);
}

void UIMMI_PatternHold(void) {
    OS_SchedLock lock;
    EnsureStarted();
    g.held = 1;
    // The remainder is saved to the pending slot before the hold event is fed, because passing
    // through state 0 clears the current pattern that c refers to.
    const UIMMI_AlertPattern& c = g.current;
    switch (c.kind) {
        case UIMMI_PATTERN_KIND_REPEAT:
            if (c.done < c.amount) {
                UIMMI_AlertPattern p{};
                p.pattern = c.pattern;
                p.kind = c.kind;
                // Only repeats reported done are taken off: 5 repeats with 2 done leave 3, so one
                // that is cut short by the hold is played again.
                p.amount = static_cast<uint8_t>(c.amount - c.done);
                p.left = p.amount;
                g.pending = p;
            }
            break;
        case UIMMI_PATTERN_KIND_SECONDS: {
            const uint64_t total = static_cast<uint64_t>(c.amount) * 1000;
            const uint64_t elapsed = OS_GetTimeMs() - c.start_ms;
            if (elapsed < total) {
                UIMMI_AlertPattern p{};
                p.pattern = c.pattern;
                p.kind = c.kind;
                // Rounds up so that a part second is not lost: 10 seconds held after 3500 ms
                // leaves 6500 ms, which gives 6 + 1 = 7 seconds.
                p.amount = Amount(static_cast<uint32_t>((total - elapsed) / 1000 + 1));
                g.pending = p;
            }
            break;
        }
        case UIMMI_PATTERN_KIND_ONCE:
            g.pending = c;
            break;
        default:
            break;
    }
    Feed(UIMMI_PEV_HOLD);
}

void UIMMI_PatternContinue(void) {
    OS_SchedLock lock;
    EnsureStarted();
    // Cleared before the event, since state 0 would otherwise go back into the hold when the
    // continue wait ends.
    g.held = 0;
    Feed(UIMMI_PEV_CONTINUE);
}

void UIMMI_PatternFeedEvent(uint32_t event) { Feed(event); }

void UIMMI_PatternTrigger(uint8_t on, uint32_t pattern, uint32_t qualifier) {
    UIMMI_IndicationRecord r{};
    r.kind = UIMMI_IND_KIND_TRIGGER;
    r.sub_kind = kTriggerSubKind;
    UIMMI_TriggerSetCodes(&r, static_cast<uint16_t>(pattern), 0);
    r.on = on != 0 ? 1 : 0;
    r.quiet = qualifier;
    UIMMI_PostIndicationRecord(&r);
}

uint32_t UIMMI_PatternState(void) { return g.state; }
uint8_t UIMMI_PatternIsHeld(void) { return g.held; }
const UIMMI_AlertPattern* UIMMI_PatternCurrent(void) { return &g.current; }
const UIMMI_AlertPattern* UIMMI_PatternPending(void) { return &g.pending; }

void UIMMI_PatternResetForTest(void) { g = Sequencer{}; }
}
