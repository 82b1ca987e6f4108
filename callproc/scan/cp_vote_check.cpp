// The vote scan's channel-check machine.
#include "callproc/scan/cp_vote_check.h"

#include "callproc/core/fsm_table.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "callproc/scan/cp_vote_trace.h"
#include "radio_hw/rx_status.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// In tenths of dBm, so -200.0 dBm; it stands for a level that was not read or could not be read.
constexpr int16_t kNoLevel = -2000;
constexpr int16_t kLevelTestOff = -200;  // dBm: the sampler's level test off
constexpr int16_t kHighestThreshold = -500;  // tenths: -49 dBm and above is reported

// States.
enum : uint32_t {
    kInitial = 0,
    kIdle = 1,
    kStopSampler = 2,
    kHandOver = 3,
    kTakePending = 4,
    kSweep = 5,
    kNextMember = 6,
    kListening = 7,
    kSweeping = 8,
    kDwell = 9,
    kCheck = 10,
    kListenTuned = 11,
    kWaitRf = 12,
    kReadLevel = 13,
    kCompare = 14,
    kNextMeasure = 15,
    kMeasuring = 16,
    kRanking = 17,
    kStopForPause = 18,
    kHandBack = 19,
    kRetry = 20,
    kRetryCheck = 21,
    kEnding = 22,
};

// The record; zeroed when allocated.
struct VoteCheck {
    FsmRecord machine;  // machine.state is the state
    uint16_t dwell_ms;
    uint8_t level_trigger;
    int16_t threshold;  // tenths of dBm
    // Index of the member being tuned or checked; level, checked, above and trace_type belong to
    // it and must change with it.
    uint16_t member;
    // Written only by TuneMember, which gives it rule 2, so rule 0 means that this record has not
    // tuned a member yet.
    CP_VoteChannelRequest request;
    uint8_t checked;
    int16_t level;
    uint8_t above;
    uint32_t trace_type;
};

VoteCheck* g = nullptr;
OS_Timer* g_dwell = nullptr;
OS_Timer* g_short = nullptr;

VoteCheck& Need() {
    if (g == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    return *g;
}

void Queue(uint32_t value) { CP_ScanQueueEventPair(CP_VOTE_CLASS_CHECK, value); }
void Follow(uint32_t value) { CP_ScanSetPendingEvent(CP_VOTE_CLASS_CHECK, value); }

bool Valid(const OS_Timer* t) { return t != nullptr && OS_TimerIsValid(t); }
void StopShort() {
    if (Valid(g_short)) OS_TimerStop(g_short);
}
void StartShort(uint32_t ms) {
    if (Valid(g_short)) OS_TimerStart(g_short, ms);
}

// Levels come in tenths of dBm, the unit of the threshold and of the reference window; a nonzero
// answer of the read counts as a failure.
bool ReadLevel(int16_t* level) { return IOTXRX_ReadSignalLevel(level) == 0; }

// ---- the member: its channel request, check and reference window

CP_VoteChannelRequest MakeRequest(uint16_t i) {
    CP_VoteChannelRequest r{};
    r.zero = 0;
    r.coded = CP_VoteIsCoded(i) ? 1 : 0;
    r.detectorValue = CP_VoteDetectorValue(i);
    r.rx.slot2_reports = 0;
    r.rx.key_check = 0;
    // The rule is fixed here, while CP_VoteChannelMakeRequest picks 1 or 2 by the mode option and
    // opens on busy only for entries of kind 6.
    r.rx.rule = 2;
    r.rx.path_a_check = 0;
    r.rx.open_on_busy = 1;
    r.rx.close_on_free = 1;
    r.rx.unused1 = 1;
    r.rx.unused2 = 0;
    return r;
}

// Tunes the record's member with a fresh request; a failed tune is event 10.
void TuneMember(VoteCheck& r) {
    r.request = MakeRequest(r.member);
    if (CP_VoteTuneEntry(r.member, &r.request) == 0) Queue(10);
}

// The member check: reads the level and answers whether no other member is
// better.
bool CheckMember(VoteCheck& r) {
    // The member counts as checked even when its level cannot be read; it is then judged with
    // kNoLevel.
    r.checked = 1;
    const uint32_t word = CP_VoteModeWord();
    r.trace_type = word == 1 ? 2 : word == 2 ? 3 : 1;
    if (!ReadLevel(&r.level)) {
        r.level = kNoLevel;
        SYSERR_Report(CP_ERR_VOTE_LEVEL, SYSERR_HERE(), r.member, 0);
    }
    // The comparison is strict and needs the level trigger: with a threshold of -900 a level of
    // -899 is above and -900 is not.
    r.above = r.level_trigger != 0 && r.level > r.threshold ? 1 : 0;
    return !CP_VoteBetterThan(r.member, r.level);
}

bool InWindow(uint16_t i) {
    int16_t reference = 0;
    // Without a reference level, or with an RF state other than 1, no member is in the window.
    if (!CP_VoteHasReference(i, &reference) || CP_VoteModeRfState() != 1) return false;
    int16_t level = 0;
    if (!ReadLevel(&level)) return false;
    // The width is in dB and the levels are in tenths. A reference of -1000 has width 4, so w is
    // 40 and levels from -1040 to -960 match, both ends included.
    const int32_t w = 10 * int32_t{CP_VoteWindowWidth(reference)};
    return reference - w <= level && level <= reference + w;
}

// ---- sampler settings

CP_SamplerParams SweepParams() { return CP_SamplerParams{0, {0, 1, kLevelTestOff, 0}, 0}; }
constexpr CP_SamplerConfigure kSweepConfigure{1, 1, 1, 1, 1, 0};
constexpr CP_SamplerConfigure kCheckConfigure{1, 1, 1, 1, 1, 4};
constexpr CP_SamplerConfigure kResumeNext{0, 0, 0, 0, 0, 2};

CP_SamplerParams CheckParams(const VoteCheck& r) {
    // The sampler takes whole dBm while the record keeps tenths, so a threshold of -900 is passed
    // as -90.
    const int16_t dbm = r.level_trigger != 0 ? static_cast<int16_t>(r.threshold / 10) : kLevelTestOff;
    return CP_SamplerParams{1, {1, 1, dbm, 0}, CP_VoteChannelCurrent()};
}

// ---- entry actions

void EnterNone() {}

// A running sampler reports its end through CP_VoteCheckOnSamplerDone as event 8, which leaves
// states 2 and 18. When none runs, nothing is queued here and the state waits for another event of
// its row, such as the 10 of a failed tune.
void EnterStopSampler() {
    if (CP_SamplerIsActive()) CP_SamplerStop(CP_VoteCheckOnSamplerDone);
}

// Event 29 lets the vote-channel machine tune; it leaves its searching and handed-over states for
// tuning, and its pausing state for stopped.
void EnterHandOver() {
    StopShort();
    CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, 29);
}

void EnterTakePending() { Need().member = CP_VoteGetPending(); }

void EnterSweep() {
    StopShort();
    // From here on a user's channel change no longer counts, so the next hold uses resumeMs again
    // and not resumeUserMs.
    CP_VoteHoldClearUserChanged();
    CP_VoteClearVisited();
    CP_VoteModeRfListeners(true);
    CP_VoteSyncSampling();
    const CP_SamplerParams params = SweepParams();
    // A sampler that is already held is only given new settings and callbacks; otherwise it is
    // started with the member arrays. The two calls answer in opposite ways: 0 is the failure of
    // the first and the success of the second.
    if (CP_SamplerIsHeld()) {
        if (CP_ScanConfigureVoting(&kSweepConfigure, &params, CP_VoteCheckOnSelected, nullptr,
                                   CP_VoteCheckOnMeasured) == 0) {
            SYSERR_Fatal(0, kSweep, SYSERR_HERE());
        }
    } else {
        const uint32_t answer = CP_SamplerStart(&params, CP_ScanGetListCount(), CP_VoteSamplerArray(),
                                                CP_VoteResultArray(), CP_VoteCheckOnSelected, nullptr,
                                                CP_VoteCheckOnMeasured);
        if (answer != 0) SYSERR_Fatal(answer, kSweep, SYSERR_HERE());
    }
    // Event 7 moves the machine on to kSweeping. CP_VoteCheckOnSelected ignores selections until
    // that state is reached.
    Queue(7);
    CP_VoteNotifyListChanged();
}

void EnterNextMember() {
    VoteCheck& r = Need();
    // The audio hold taken here is given back by EnterHandBack.
    CP_VoteAudioHold(1);
    StopShort();
    // The record's member is both the start of the step and its result, so each pass goes on from
    // the member tuned last.
    CP_VoteNextInRotation(&r.member);
    TuneMember(r);
}

void EnterListening() {
    StartShort(CP_VOTE_SHORT_LISTEN_MS);
    CP_ScanTraceRate();
}

void EnterSweeping() { CP_ScanResetListLimit(); }

void EnterDwell() {
    const VoteCheck& r = Need();
    CP_ScanTraceVoteTime(1);
    StopShort();
    // With no dwell time, event 21 is queued directly, so the machine still goes through its
    // normal transition to kCheck.
    if (r.dwell_ms == 0) {
        Queue(21);
    } else if (Valid(g_dwell)) {
        OS_TimerStart(g_dwell, r.dwell_ms);
    }
}

void EnterCheck() {
    VoteCheck& r = Need();
    CP_ScanTraceVoteTime(1);
    StopShort();
    // Old results must go before the new pass, or the ranking would mix them with fresh ones.
    CP_VoteClearMeasured();
    const CP_SamplerParams params = CheckParams(r);
    CP_VoteModeRfListeners(true);
    CP_VoteSyncSampling();
    if (CP_SamplerIsHeld()) {
        if (CP_ScanConfigureVoting(&kCheckConfigure, &params, nullptr, CP_VoteCheckOnFinished,
                                   CP_VoteCheckOnMeasured) == 0) {
            SYSERR_Fatal(0, kCheck, SYSERR_HERE());
        }
        Queue(7);
        return;
    }
    int16_t level = 0;
    // The tuned member is judged here by its own level. When the level cannot be read, the member
    // stays in the sampler's pass and is measured there with the others.
    if (ReadLevel(&level)) {
        CheckMember(r);
        CP_ScanMarkEntry(r.member, r.checked, r.level);
        CP_ScanTraceStatus(r.member, r.level, r.trace_type);
        // Event 19 goes straight to kRanking. The trace and the mark above come first because the
        // ranking follows without another visit to this member.
        if (r.above != 0) {
            // Strong enough: no sampler pass.
            Follow(19);
            return;
        }
        // Its result is already marked, so the sampler need not measure it again.
        CP_VoteDisableSampling(r.member);
    }
    const uint32_t answer = CP_SamplerStart(&params, CP_ScanGetListCount(), CP_VoteSamplerArray(),
                                            CP_VoteResultArray(), nullptr, CP_VoteCheckOnFinished,
                                            CP_VoteCheckOnMeasured);
    if (answer != 0) SYSERR_Fatal(answer, kCheck, SYSERR_HERE());
    // Event 7 leads to kMeasuring, where event 19 from CP_VoteCheckOnFinished starts the ranking.
    Queue(7);
}

void EnterListenTuned() { StartShort(CP_VOTE_SHORT_LISTEN_MS); }

void EnterReadLevel() {
    VoteCheck& r = Need();
    if (!ReadLevel(&r.level)) r.level = kNoLevel;
    // With no tune by this record there is no verdict to wait for, so the machine goes on to
    // kCompare at once.
    if (r.request.rx.rule == 0) Follow(11);
}

// Both answers lead to kNextMeasure. What decides the next step there is the above flag that
// CheckMember has just set.
void EnterCompare() { Follow(CheckMember(Need()) ? 11 : 16); }

void EnterNextMeasure() {
    VoteCheck& r = Need();
    StopShort();
    // The result has to be marked before r.member moves to the next entry.
    CP_ScanMarkEntry(r.member, r.checked, r.level);
    uint16_t next = 0;
    // A member above the threshold ends the round early; the remaining ones are not measured and
    // the ranking starts.
    if (r.above != 0 || !CP_VoteNextToMeasure(&next)) {
        Follow(19);
        return;
    }
    r.member = next;
    // Clears the previous member's values, so that a failed tune or a missing reading cannot pass
    // them off as the new member's.
    r.level = kNoLevel;
    r.checked = 0;
    r.above = 0;
    r.trace_type = CP_TRACE_TYPE_NONE;
    TuneMember(r);
}

void EnterRanking() {
    CP_ScanTraceVoteTime(0);
    CP_ScanTraceChannelTime(0);
    // Disarms the hold-time rule for one hold time, so the member chosen now is not tested for
    // moving on right away.
    CP_VoteHoldStartHoldTimer();
    CP_VoteRank();
    uint16_t best = 0;
    if (CP_VoteFindBest(&best)) {
        // The selection must be stored before event 19, which leads to EnterHandOver; the
        // vote-channel machine then tunes what was selected.
        CP_VoteChannelSelect(best);
        Follow(19);
    } else {
        // With no best member the sweep starts again through event 20. While the hold is suspended
        // the channel is handed over all the same, without a new selection.
        Follow(CP_VoteHoldIsSuspended() != 0 ? 19 : 20);
    }
}

void EnterHandBack() {
    CP_VoteAudioHold(0);
    CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 2);
}

// Serves states 20 and 21. After the wait, event 9 goes back to the next member from 20 and to the
// check from 21; event 23 ends both in kEnding.
void EnterRetry() { StartShort(CP_VOTE_SHORT_RETRY_MS); }

void EnterEnding() { CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 1); }

// ---- the machine: entry actions in a table, next states by event

constexpr uint32_t kEvents = 24;  // values 5..23 are used
// Lies outside the state numbers 0 to 22, so it cannot be mistaken for a transition.
constexpr uint32_t X = CP_VOTE_CHECK_STATES + 1;  // ignored

// Rows are states and columns are event values; kActions is indexed by the same state numbers, so
// all three must be changed together. A usual round is 1 to 5 by event 5, 8 by 7, 9 by 11, 10 by
// 21, 16 by 7, 17 by 19 and 3 by 19.
struct CheckDef {
    static constexpr uint32_t kStates = CP_VOTE_CHECK_STATES;
    static constexpr uint32_t kEvents = ::kEvents;
    // clang-format off
    static constexpr uint32_t kNext[kStates][kEvents] = {
        //          0  1  2  3  4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20  21  22  23
        /*  0 */ {X, X, X, X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
        /*  1 */ {X, X, X, X, X,  5,  3,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
        /*  2 */ {X, X, X, X, X,  X,  X,  X,  3,  3,  3,  X,  X,  X,  X,  X,  X,  3,  X,  X,  X,  X,  X,  X},
        /*  3 */ {X, X, X, X, X,  5,  3,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  4,  X},
        /*  4 */ {X, X, X, X, X, 10,  3,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X},
        /*  5 */ {X, X, X, X, X,  X,  2,  8,  X,  7, 20,  X,  X,  X,  X,  X,  X, 18,  X,  X,  X,  X,  X,  X},
        /*  6 */ {X, X, X, X, X,  X,  2,  X,  X,  7, 20,  X,  X,  X,  X,  X,  X, 18,  X,  X,  X,  X,  X,  X},
        /*  7 */ {X, X, X, X, X,  X,  3,  X,  X,  X,  X,  9,  6,  6,  X,  X,  X, 19,  X,  X,  X,  X,  X,  6},
        /*  8 */ {X, X, X, X, X,  X,  2,  X,  X,  X,  X,  9,  X,  X,  X,  X,  X, 18,  X,  X,  X,  X,  X,  X},
        /*  9 */ {X, X, X, X, X,  X,  2,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, 17,  X, 10,  X,  X},
        /* 10 */ {X, X, X, X, X,  X,  2, 16,  X, 11, 21, 14,  X,  X,  X,  X,  X, 18,  X, 17,  X,  X,  X,  X},
        /* 11 */ {X, X, X, X, X,  X,  3,  X,  X,  X,  X, 12, 15, 15, 13,  X,  X, 19,  X,  X,  X,  X,  X, 15},
        /* 12 */ {X, X, X, X, X,  X,  3,  X,  X,  X,  X,  X,  X,  X, 14,  X,  X, 19,  X,  X,  X,  X,  X, 15},
        /* 13 */ {X, X, X, X, X,  X,  3,  X,  X,  X,  X, 14, 15, 15,  X,  X, 15, 19,  X,  X,  X,  X,  X, 15},
        /* 14 */ {X, X, X, X, X,  X,  X,  X,  X,  X,  X, 15,  X,  X,  X,  X, 15,  X,  X,  X,  X,  X,  X,  X},
        /* 15 */ {X, X, X, X, X,  X,  2,  X,  X, 11, 21,  X,  X,  X,  X,  X,  X, 18,  X, 17,  5,  X,  X,  X},
        /* 16 */ {X, X, X, X, X,  X,  2,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, 18,  X, 17,  X,  X,  X,  X},
        /* 17 */ {X, X, X, X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  3,  5,  X,  X,  X},
        /* 18 */ {X, X, X, X, X, 19,  X,  X, 19, 19, 19,  X,  X,  X,  X,  X,  X,  X,  5,  X,  X,  X,  X, 19},
        /* 19 */ {X, X, X, X, X,  X,  3,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  5,  X,  X,  X,  X,  X},
        /* 20 */ {X, X, X, X, X,  X,  2,  X,  X,  6,  X,  X,  X,  X,  X,  X,  X, 18,  X,  X,  X,  X,  X, 22},
        /* 21 */ {X, X, X, X, X,  X,  2,  X,  X, 10,  X,  X,  X,  X,  X,  X,  X, 18,  X,  X,  X,  X,  X, 22},
        /* 22 */ {X, X, X, X, X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X, 19,  X,  X,  X,  X,  X,  X},
    };
    // clang-format on
    static constexpr FsmAction* kActions[kStates] = {
        EnterNone,       EnterNone,        EnterStopSampler, EnterHandOver,   EnterTakePending, EnterSweep,
        EnterNextMember, EnterListening,   EnterSweeping,    EnterDwell,      EnterCheck,       EnterListenTuned,
        EnterNone,       EnterReadLevel,   EnterCompare,     EnterNextMeasure, EnterSweeping,   EnterRanking,
        EnterStopSampler, EnterHandBack,   EnterRetry,       EnterRetry,      EnterEnding,
    };
    static constexpr FsmOptions kOptions{.startRunsAction = false,
                                         .invalid = FsmInvalidMode::kSilent,
                                         .eventsAboveIgnored = true};
};
using Machine = FsmTable<CheckDef>;

// The work some events do in some states before their transition.
void BeforeTransition(VoteCheck& r, uint32_t state, uint32_t value) {
    // Runs before the dispatch because the entry actions replace r.member and its level. Event 13
    // in kListening, for example, must trace the old member before EnterNextMember steps on.
    switch (value) {
        case 11:
            if (state == kListening) CP_ScanTracePeriodic(r.member, true, true);
            if (state == kCompare) CP_ScanTraceStatus(r.member, r.level, r.trace_type);
            break;
        case 12:
            if (state == kListening) CP_ScanTracePeriodic(r.member, true, false);
            if (state == kListenTuned) CP_ScanTraceStatusUnqualifiedNow(r.member);
            if (state == kReadLevel) CP_ScanTraceStatusUnqualified(r.member, r.level);
            break;
        case 13:
            if (state == kListening) CP_ScanTracePeriodic(r.member, false, false);
            if (state == kListenTuned) CP_ScanTraceStatusNoneNow(r.member);
            if (state == kReadLevel) CP_ScanTraceStatusNone(r.member, r.level);
            break;
        case 15:
            // Event 15 has no transition in any row. It acts only here, where a level inside the
            // reference window is turned into event 13, as if the member showed no activity.
            if ((state == kListening || state == kListenTuned || state == kReadLevel) && InWindow(r.member)) {
                Follow(13);
            }
            break;
        case 16:
            if (state == kReadLevel) CP_ScanTraceStatusNone(r.member, r.level);
            if (state == kCompare) CP_ScanTraceStatus(r.member, r.level, r.trace_type);
            break;
        default: break;
    }
}

void CreateTimer(OS_Timer** t, uint32_t number) {
    // A timer that is still valid is kept, so a repeated start does not create a second one.
    if (!Valid(*t)) *t = OS_TimerCreateWithArg(CP_VoteTimerPost, number);
}

void DeleteTimer(OS_Timer** t) {
    if (Valid(*t)) OS_TimerDelete(t);
    *t = nullptr;
}

}  // namespace

extern "C" {

void CP_VoteCheckStart(void) {
    // Only a new record is zeroed. One that still exists keeps its member and request, while the
    // machine and the three parameters below are set again.
    if (g == nullptr) g = static_cast<VoteCheck*>(OS_Calloc(1, sizeof(VoteCheck)));
    Machine::Start(&g->machine, kInitial, false);
    // The parameter counts in steps of 10 ms: 25 gives 250 ms.
    g->dwell_ms = static_cast<uint16_t>(CP_VoteGroupParamU16(0x011014) * 10u);
    g->level_trigger = CP_VoteGroupParamU16(0x011022) == 1 ? 1 : 0;
    // The parameter is in whole dBm: -90 is kept as -900.
    g->threshold = static_cast<int16_t>(CP_VoteGroupParamS16(0x011023) * 10);
    // A threshold this high is only reported; it is still used.
    if (g->threshold > kHighestThreshold) {
        SYSERR_Report(CP_ERR_VOTE_THRESHOLD, SYSERR_HERE(), static_cast<uint16_t>(g->threshold), 0);
    }
    CreateTimer(&g_dwell, CP_EVT_VOTE_DWELL_TIMER);
    CreateTimer(&g_short, CP_EVT_VOTE_SHORT_TIMER);
    // The machine now rests in kIdle until event 5 starts a sweep or event 6 a hand-over.
    CP_VoteCheckEnter(kIdle);
}

void CP_VoteCheckFree(void) {
    if (g == nullptr) return;
    DeleteTimer(&g_dwell);
    DeleteTimer(&g_short);
    OS_Free(g);
    // Sampler callbacks that arrive after this find no record and return.
    g = nullptr;
}

void CP_VoteCheckEnter(uint32_t state) {
    VoteCheck& r = Need();
    if (state >= CP_VOTE_CHECK_STATES) SYSERR_Fatal(state, CP_VOTE_CHECK_STATES, SYSERR_HERE());
    // A direct entry skips the table, so the previous state is recorded here. The new state is
    // stored before its action runs.
    r.machine.prevState = r.machine.state;
    r.machine.state = state;
    CheckDef::kActions[state]();
}

void CP_VoteCheckOnEvent(uint32_t value) {
    VoteCheck& r = Need();
    // The range test keeps other values away from the 24-column table. The record is required even
    // for these, since Need comes first.
    if (value < 5 || value > 23) return;
    const uint32_t state = r.machine.state;
    BeforeTransition(r, state, value);
    // Row 9 has no transition for 17 because the target depends on the sampler: kStopForPause
    // needs the event of a sampler that ends, which would not come if none were running.
    if (value == 17 && state == kDwell) {
        // A pause during the dwell: stop the sampler first when it runs.
        CP_VoteCheckEnter(CP_SamplerIsActive() ? kStopForPause : kHandBack);
        return;
    }
    Machine::Dispatch(&r.machine, value);
}

bool CP_VoteCheckAboveThreshold(void) {
    if (g == nullptr) return false;
    int16_t level = 0;
    return ReadLevel(&level) && level > g->threshold && g->level_trigger != 0;
}

// The reference is in tenths: -1249 still gives 4 dB, -1250 gives 5.
uint16_t CP_VoteWindowWidth(int16_t reference) { return reference < -1249 ? 5 : 4; }

// ---- sampler callbacks

void CP_VoteCheckOnSelected(uint16_t index, int16_t /*level*/) {
    // Selections that come late, after the machine has left the sweep, must not replace the member
    // being checked.
    if (g == nullptr || g->machine.state != kSweeping) return;
    if (InWindow(index)) {
        // Already the reference member's level: the sweep goes on.
        const CP_SamplerParams none{0, {0, 0, kLevelTestOff, 0}, 0};
        if (CP_ScanConfigureVoting(&kResumeNext, &none, nullptr, nullptr, nullptr) == 0) {
            SYSERR_Fatal(index, kSweeping, SYSERR_HERE());
        }
        return;
    }
    g->member = index;
    Queue(11);
    // The callback runs outside the handling of an event, so it pumps the queue itself to get
    // event 11 handled.
    CP_VotePumpEvents();
}

void CP_VoteCheckOnMeasured(uint16_t index) {
    if (g == nullptr) return;
    const uint32_t state = g->machine.state;
    // kCheck is accepted too, because EnterCheck sets the sampler going before event 7 has moved
    // the machine to kMeasuring.
    if (state != kSweeping && state != kCheck && state != kMeasuring) return;
    // The test for one comes first, so 2 means a result word that is set but not one, and 0 no
    // result.
    const uint32_t rf = CP_VoteResultWordIsOne(index) ? 1 : CP_VoteResultWordSet(index) ? 2 : 0;
    CP_VoteModeStoreReport(rf, 0, 0);
    const bool active = CP_ScanIsEntryActive(index);
    const bool one = CP_ScanIsEntryStateOne(index);
    // During the sweep a result is only traced; it is taken over for the ranking only in the check
    // states.
    if (state == kSweeping) {
        CP_ScanTraceRate();
        CP_ScanTracePeriodic(index, active, one);
        return;
    }
    CP_VoteTakeResult(index);
    int16_t level = kNoLevel;
    const bool has_level = CP_VoteResultLevel(index, &level);
    if (active && one) {
        if (has_level) {
            CP_ScanTraceStatus(index, level, 1);
        } else {
            CP_ScanTraceStatusNow(index, g->trace_type);
        }
    } else if (active) {
        if (has_level) {
            CP_ScanTraceStatusUnqualified(index, level);
        } else {
            CP_ScanTraceStatusUnqualifiedNow(index);
        }
    } else if (has_level) {
        CP_ScanTraceStatusNone(index, level);
    } else {
        CP_ScanTraceStatusNoneNow(index);
    }
}

void CP_VoteCheckOnFinished(void) {
    if (g == nullptr) return;
    // Event 19 leads from kCheck or kMeasuring to the ranking.
    Queue(19);
    CP_VotePumpEvents();
}

void CP_VoteCheckOnSamplerDone(void) {
    if (g == nullptr) return;
    Queue(8);
    CP_VotePumpEvents();
}

// ---- state

bool CP_VoteCheckExists(void) { return g != nullptr; }
uint32_t CP_VoteCheckState(void) { return g != nullptr ? g->machine.state : 0; }
uint16_t CP_VoteCheckMemberIndex(void) { return g != nullptr ? g->member : 0; }

void CP_VoteCheckForceStateForTest(uint32_t state) {
    if (g != nullptr && state < CP_VOTE_CHECK_STATES) g->machine.state = state;
}

}  // extern "C"
