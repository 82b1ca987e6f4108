// Table-driven state machines.
//
// A module describes its machine in a small definition struct (state and
// event counts, the next-state table, the action table and its options) and
// uses FsmTable<Def>: each definition gets its own record, its own
// `lastEvent` word and its own copy of the dispatch.
//
// Codes in the next-state table, with S states: 0..S-1 go to that state and
// run its action (a null action changes nothing), S+1 ignores the event, S+2
// is an invalid transition, S+3 and S+4 run the unexpected-event routine;
// S and anything above S+4 are ignored as well. The new state is in place
// before its action runs; an event raised inside an action is dispatched at
// once (nested), with no queue.
//
// Definition members:
//   static constexpr uint32_t kStates, kEvents;
//   static constexpr uint32_t kNext[kStates][kEvents];
//   static constexpr FsmAction* kActions[kStates];
//   static constexpr FsmOptions kOptions;
// A definition may use the record-per-object form: then the callers own the
// records, pass one with each event and start each one with its own initial
// state; all records share the definition's `lastEvent`.
// A machine runs in the task of the module that owns it; nothing is locked.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/syserr.h"

typedef void FsmAction(void);

// The machine record; all zero until the machine is started.
struct FsmRecord {
    uint32_t state;
    uint32_t prevState;
    uint32_t running;  // 0 until started, then the marker given at start (cleared by Stop)
};

enum class FsmInvalidMode : uint8_t { kReport, kFatal, kSilent };
enum class FsmUnexpectedMode : uint8_t { kFatal, kReport };

inline constexpr uint32_t FSM_NO_EXEMPT_EVENT = 0xFFFFFFFF;

struct FsmOptions {
    uint32_t initialState = 0;
    bool startRunsAction = true;  // the start runs the initial state's action
    FsmInvalidMode invalid = FsmInvalidMode::kReport;
    uint32_t invalidNumber = 0;  // error report number of an invalid transition
    FsmUnexpectedMode unexpected = FsmUnexpectedMode::kFatal;
    uint32_t unexpectedNumber = 0;  // error report number when unexpected is kReport
    uint32_t historySize = 0;       // ring of the last dispatches (ignored ones are not kept)
    bool eventsAboveIgnored = false;  // an event above the last one is ignored, not fatal
    uint32_t exemptEvent = FSM_NO_EXEMPT_EVENT;  // an invalid transition on it is ignored
};

// One entry of the dispatch history ring.
struct FsmHistoryEntry {
    uint32_t event;
    uint32_t running;
    uint32_t code;
};

template <typename Def>
class FsmTable {
public:
    static constexpr uint32_t S = Def::kStates;
    static constexpr uint32_t E = Def::kEvents;
    static constexpr FsmOptions kOpt = Def::kOptions;
    static constexpr uint32_t kIgnore = S + 1;
    static constexpr uint32_t kInvalid = S + 2;
    static constexpr uint32_t kUnexpected = S + 3;
    static constexpr uint32_t kNoEvent = E + 1;  // `lastEvent` outside a dispatch
    static_assert(S > 0 && E > 0);
    static_assert(kOpt.initialState < S);

    // ---- the module-static machine

    // Starts the machine once: later calls do nothing.
    static void Start() {
        if (machine_ != nullptr) return;
        Start(&record_, kOpt.initialState, kOpt.startRunsAction, OS_PtrToU32(&record_));
        machine_ = &record_;
    }
    static void Dispatch(uint32_t event) { Dispatch(&record_, event); }
    // Clears the running marker: later events are dropped, and the next
    // Start makes the record again (initial state, previous state alike).
    // May be called from an action; the dispatch in progress finishes.
    static void Stop() {
        record_.running = 0;
        machine_ = nullptr;
    }
    static FsmRecord* Machine() { return machine_; }
    static const FsmRecord& Record() { return record_; }

    // ---- records passed with the event

    // Enters `initial` (running its action when asked, not through the
    // dispatch) and marks the record running with `marker` (non-zero; the
    // record's own address when 0).
    static void Start(FsmRecord* r, uint32_t initial, bool runAction, uint32_t marker = 0) {
        if (initial >= S) SYSERR_Fatal(initial, S, SYSERR_HERE());
        r->state = initial;
        r->prevState = initial;
        r->running = marker != 0 ? marker : OS_PtrToU32(r);
        if (runAction && Def::kActions[initial] != nullptr) {
            FsmRecord* outer = current_;
            current_ = r;
            Def::kActions[initial]();
            current_ = outer;
        }
    }

    static void Dispatch(FsmRecord* r, uint32_t event) {
        if (r->running == 0) return;  // not started: dropped
        lastEvent_ = event;
        uint32_t code = kIgnore;
        if (r->state >= S) SYSERR_Fatal(r->state, event, SYSERR_HERE());
        if (event < E) {
            code = Def::kNext[r->state][event];
        } else if (!kOpt.eventsAboveIgnored) {
            SYSERR_Fatal(r->state, event, SYSERR_HERE());
        }
        if (code < S) {
            Keep(r, event, code);
            if (FsmAction* action = Def::kActions[code]) {
                r->prevState = r->state;
                r->state = code;
                FsmRecord* outer = current_;
                current_ = r;
                action();
                current_ = outer;
            }
        } else if (code == kInvalid && event != kOpt.exemptEvent) {
            Keep(r, event, code);
            Invalid(r, event);
        } else if (code == kUnexpected || code == kUnexpected + 1) {
            Keep(r, event, code);
            Unexpected(r);
        }
        lastEvent_ = kNoEvent;
    }

    // The record whose dispatch (or start) is running its action; null
    // outside an action.
    static FsmRecord* Current() { return current_; }
    static uint32_t LastEvent() { return lastEvent_; }

    // The history ring (empty without the option): entry i of the kept
    // ones, oldest first, and how many are kept.
    static uint32_t HistoryCount() { return historyCount_; }
    static const FsmHistoryEntry& HistoryAt(uint32_t i) {
        const uint32_t n = kOpt.historySize;
        return history_[(historyNext_ + n - historyCount_ + i) % n];
    }

    // Puts the running machine into `state` without its action (tests).
    static void PlaceForTest(uint32_t state) {
        if (state >= S) SYSERR_Fatal(state, S, SYSERR_HERE());
        record_.prevState = record_.state;
        record_.state = state;
    }

    // Empties the history ring (tests).
    static void ClearHistoryForTest() { historyNext_ = historyCount_ = 0; }

    // Back to the state at system start (tests).
    static void ResetForTest() {
        record_ = FsmRecord{};
        machine_ = nullptr;
        current_ = nullptr;
        lastEvent_ = kNoEvent;
        historyNext_ = historyCount_ = 0;
    }

private:
    static constexpr uint32_t kRing = kOpt.historySize != 0 ? kOpt.historySize : 1;

    static uint32_t Quoted(const FsmRecord* r) { return r->running != 0 ? r->state : 0xFFFFFFFF; }

    static void Keep(const FsmRecord* r, uint32_t event, uint32_t code) {
        if constexpr (kOpt.historySize != 0) {
            history_[historyNext_] = FsmHistoryEntry{event, r->running, code};
            historyNext_ = (historyNext_ + 1) % kOpt.historySize;
            if (historyCount_ < kOpt.historySize) ++historyCount_;
        } else {
            (void)r, (void)event, (void)code;
        }
    }

    static void Invalid(const FsmRecord* r, uint32_t event) {
        if constexpr (kOpt.invalid == FsmInvalidMode::kReport) {
            SYSERR_Report(kOpt.invalidNumber, SYSERR_HERE(), Quoted(r), lastEvent_);
        } else if constexpr (kOpt.invalid == FsmInvalidMode::kFatal) {
            SYSERR_Fatal(Quoted(r), event, SYSERR_HERE());
        }
    }

    static void Unexpected(const FsmRecord* r) {
        if constexpr (kOpt.unexpected == FsmUnexpectedMode::kReport) {
            SYSERR_Report(kOpt.unexpectedNumber, SYSERR_HERE(), Quoted(r), lastEvent_);
        } else {
            SYSERR_Fatal(Quoted(r), lastEvent_, SYSERR_HERE());
        }
    }

    static inline FsmRecord record_{};
    static inline FsmRecord* machine_ = nullptr;
    static inline FsmRecord* current_ = nullptr;
    static inline uint32_t lastEvent_ = kNoEvent;
    static inline FsmHistoryEntry history_[kRing]{};
    static inline uint32_t historyNext_ = 0;
    static inline uint32_t historyCount_ = 0;
};
