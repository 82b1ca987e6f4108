// The background hunt and the vote-now pre-hunt (see the header). All state
// belongs to the "CP task": the posted forms and the deferral continuations
// arrive there as call-messages, and the burst timer's expiry only ends its
// running state (the decision asks whether it still runs).
#include "trunking/hunting/trk_background.h"

#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"

namespace {

// Hunt procedures and trace events of this module.
constexpr uint32_t kBackgroundProcedure = 8;
constexpr uint32_t kVoteNowProcedure = 9;
constexpr uint32_t kEventBackgroundPreHunt = 6;
constexpr uint32_t kEventVoteAveragedLevel = 7;
constexpr uint32_t kEventVotePreHunt = 18;
constexpr uint32_t kEventBackgroundSample = 20;
constexpr uint32_t kEventVoteThreshold = 23;
constexpr uint32_t kEventVoteMargin = 24;
constexpr uint32_t kEventVotePriorities = 25;

// A report without the protocol's signal counts at this level.
constexpr int16_t kNoSignalLevel = -1400;
// Weak codes handed to the candidate walk.
constexpr uint32_t kWeakNone = 0;
constexpr uint32_t kWeakSkipKinds = 2;
// Classes of the measurement list.
constexpr uint8_t kClassExcluded = 13;
// Channel plans.
constexpr uint8_t kPlanMpt = 1;
constexpr uint8_t kPlanDmr = 2;
constexpr uint8_t kPlanMixed = 3;
// The burst of a plan whose computed length is this short runs 10 ms.
constexpr uint32_t kShortBurstMs = 10;

// Vote-now margins over the serving level and thresholds under the move
// ceiling, for indexes 1..7 (tenths of dB).
constexpr int32_t kVoteMargins[7] = {-30, 0, 30, 60, 90, 120, 150};
constexpr int32_t kVoteThresholds[7] = {-210, -180, -150, -120, -90, -60, -30};

// ---- shared helpers

// The serving channel: the current channel pair, whose attribute is the
// protocol id of the control channel.
struct Serving {
    TRK_ChannelWord channel;
    uint8_t protocol;
};
Serving GetServing() {
    const TRK_ChannelPair p = TRK_GetCurrentChannelPair();
    return Serving{p.channel, p.flag};
}

bool IsServingEntry(const TRK_Measurement& m, const Serving& s) {
    return m.channel == s.channel && m.protocol == s.protocol;
}

// Index of the serving channel's measurement, or -1.
int32_t FindServingEntry(uint8_t count, const Serving& s) {
    for (uint8_t i = 0; i < count; ++i) {
        if (IsServingEntry(TRK_GetMeasurement(i), s)) return i;
    }
    return -1;
}

// Levels are traced as whole dB without the sign.
uint32_t TraceDb(int32_t level) {
    const int32_t v = level < 0 ? -level : level;
    return static_cast<uint32_t>(v / 10);
}

// The rank the protocol gives the serving system.
uint8_t ServingRank(const Serving& s) { return TRK_OpClassifyChannel(s.protocol, TRK_GetSystemCode()).rank; }

// Records the serving channel (forced, whatever its level).
void RecordServing(const Serving& s, int16_t level, uint8_t cls) {
    TRK_RecordMeasurement(s.channel, level, cls, TRK_GetSystemCode(), TRK_GetCandidateFlag(s.channel),
                          s.protocol, kWeakNone, 1);
}

int16_t ReportLevel(const TRK_ChannelReport* r) { return r->signal != 0 ? r->level : kNoSignalLevel; }

bool SameNumber(TRK_ChannelWord a, TRK_ChannelWord b) {
    return (a & TRK_CHANNEL_NUMBER_MASK) == (b & TRK_CHANNEL_NUMBER_MASK);
}

// ---- background hunt record

// What a suspension saves: the cycle's position in the candidate walk.
struct Cycle {
    TRK_ChannelPair start;    // the cycle's first pair
    TRK_ChannelPair current;  // the pair being sampled
    uint8_t first_sample;     // 1: the next pick takes a new pair
    uint8_t passes;           // returns to the start pair so far
};

struct Background {
    uint32_t state;
    uint8_t cycle_complete;   // 1 at power-up: nothing worth saving
    Cycle cycle;
    TRK_ChannelPair chosen;   // channel word, class, protocol id
    Cycle saved;
    uint8_t saved_valid;
    uint8_t deferred;         // a pre-hunt waits for the protocol's continuation
    uint8_t serving_skips;    // the serving channel passed over since the last entry
};

constexpr Background kBackgroundPowerUp = {
    TRK_BG_IDLE, 1, Cycle{{0, 0, 0}, {0, 0, 0}, 1, 0}, {0, 0, 0}, Cycle{{0, 0, 0}, {0, 0, 0}, 1, 0}, 0, 0, 0,
};

Background g_bg = kBackgroundPowerUp;
OS_Timer* g_burst;  // created on first use

void BurstExpired() {}  // the decision asks whether the timer still runs

void StartBurst() {
    if (g_burst == nullptr) g_burst = OS_TimerCreateCall(BurstExpired);
    OS_TimerStart(g_burst, TRK_BackgroundBurstMs());
}

void DeleteBurst() {
    if (g_burst != nullptr) OS_TimerDelete(&g_burst);
}

bool BurstRunning() { return g_burst != nullptr && OS_TimerIsRunning(g_burst); }

void StepResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure) {
    TRK_HuntStepResult(result, channel, protocol, procedure);
}

// Back to the start of a cycle: no current pair, the walk and the
// measurements from scratch.
void CycleReset() {
    g_bg.cycle.current = TRK_ChannelPair{0, 0, 0};
    g_bg.cycle.first_sample = 1;
    g_bg.cycle.passes = 0;
    TRK_FreeMeasurementList();
    TRK_CandidateGeneratorReset();
}

// The saved copy is dropped and the cycle counts as complete.
void DropSaved() {
    g_bg.saved = kBackgroundPowerUp.saved;
    g_bg.saved_valid = 0;
    TRK_DropSavedMeasurementList();
    TRK_CandidateGeneratorDropSaved();
    g_bg.cycle_complete = 1;
}

void Decide(uint32_t weak);

// Takes the next pair when the last one was sampled; true when that pair
// completes the cycle. A pair kept from an earlier pick was judged then.
bool Pick(uint32_t weak) {
    Cycle& c = g_bg.cycle;
    if (c.first_sample == 0) return false;
    c.current = TRK_CandidateGeneratorNext(weak);
    c.first_sample = 0;
    if ((c.current.channel & TRK_CHANNEL_NUMBER_MASK) == 0) return true;
    if (c.current.channel == c.start.channel && c.current.protocol == c.start.protocol) {
        ++c.passes;
        if (c.passes >= TRK_GetNetField92445()) {
            c.passes = 0;
            return true;
        }
    }
    return false;
}

void Sample() {
    Cycle& c = g_bg.cycle;
    const Serving s = GetServing();
    c.first_sample = 1;
    const bool serving = SameNumber(c.current.channel, s.channel) && c.current.protocol == s.protocol;
    if (serving && g_bg.serving_skips == 0) {
        // The serving channel is measured already: skip its other kinds.
        g_bg.serving_skips = 1;
        Decide(kWeakSkipKinds);
        return;
    }
    if (serving || (c.current.channel & TRK_CHANNEL_NUMBER_MASK) == 0) {
        // Nothing to sample: the walk came round to the serving channel
        // again without a sample (it is the only candidate left), or the
        // candidate list is empty. End the burst here.
        g_bg.state = TRK_BG_RESUMED;
        StepResult(TRK_HUNT_STAY, 0, 0, kBackgroundProcedure);
        return;
    }
    g_bg.state = TRK_BG_SAMPLE_OUTSTANDING;
    const TRK_ChannelPair pair = c.current;
    TRK_OpSampleChannelSync(pair.protocol, &pair);
}

// Moves the radio to the chosen channel.
void Move() {
    const TRK_ChannelPair chosen = g_bg.chosen;
    StepResult(TRK_HUNT_FOUND, chosen.channel, chosen.protocol, kBackgroundProcedure);
    SIG_BroadcastRadioEvent(TRK_BG_MOVE_EVENT);
    DeleteBurst();
    CycleReset();
    g_bg.state = TRK_BG_IDLE;
}

void Choose(const TRK_Measurement& m) {
    g_bg.chosen = TRK_ChannelPair{m.channel, m.cls, m.protocol};
    DropSaved();
    if (m.level >= TRK_GetNetField92455()) {
        Move();
        return;
    }
    g_bg.state = TRK_BG_CONFIRMING;
    const TRK_ChannelPair pair{m.channel, m.candidate_flag, m.protocol};
    TRK_OpSampleChannelSystem(m.protocol, &pair);
}

// No better site this cycle: the walk goes on with the next one.
void Finish() {
    Decide(kWeakNone);
    DropSaved();
}

void ChooseAmongMeasurements() {
    const uint8_t n = TRK_GetMeasurementCount();
    const Serving s = GetServing();
    if (n == 0) {
        Finish();
        return;
    }
    if (n == 1) {
        const TRK_Measurement only = TRK_GetMeasurement(0);
        if (IsServingEntry(only, s)) {
            Finish();
        } else {
            Choose(only);
        }
        return;
    }
    const int32_t si = FindServingEntry(n, s);
    if (si < 0) {
        Choose(TRK_GetMeasurement(0));
        return;
    }
    const TRK_Measurement ref = TRK_GetMeasurement(static_cast<uint8_t>(si));
    for (uint8_t i = 0; i < n; ++i) {
        if (i == si) continue;
        const TRK_Measurement e = TRK_GetMeasurement(i);
        if (e.cls > ref.cls) break;
        if (TRK_IsBetterChannel(ref.cls, ref.level, e.cls, e.level)) {
            Choose(e);
            return;
        }
    }
    Finish();
}

void Decide(uint32_t weak) {
    if (!Pick(weak)) {
        g_bg.cycle_complete = 0;
        if (BurstRunning()) {
            g_bg.state = TRK_BG_SAMPLING;
            Sample();
        } else {
            g_bg.state = TRK_BG_RESUMED;
            StepResult(TRK_HUNT_STAY, 0, 0, kBackgroundProcedure);
        }
        return;
    }
    g_bg.state = TRK_BG_DECIDING;
    ChooseAmongMeasurements();
}

void NewCycle() {
    TRK_SetHuntProcedure(kBackgroundProcedure);
    TRK_SetHuntStatus(TRK_HUNT_MEASURING_IN_SERVICE);
    g_bg.state = TRK_BG_SAMPLING;
    // A start pair left from an earlier cycle must not count as a return to
    // the start at the first pick.
    g_bg.cycle.start = TRK_ChannelPair{0, 0, 0};
    g_bg.cycle.passes = 0;
    if (Pick(kWeakNone)) {
        // Nothing to walk: report it, start afresh next time and stay.
        SYSERR_Report(TRK_ERR_BG_CYCLE_COMPLETE_AT_START, SYSERR_CALLER(), g_bg.cycle.current.channel, 0);
        CycleReset();
        g_bg.state = TRK_BG_FRESH;
        StepResult(TRK_HUNT_STAY, 0, 0, kBackgroundProcedure);
        return;
    }
    StartBurst();
    g_bg.cycle.start = g_bg.cycle.current;
    Sample();
}

void Continuation() {
    TRK_SetHuntProcedure(kBackgroundProcedure);
    TRK_SetHuntStatus(TRK_HUNT_MEASURING_IN_SERVICE);
    StartBurst();
    Decide(kWeakNone);
}

void BackgroundGo() {
    g_bg.serving_skips = 0;
    if (g_bg.state == TRK_BG_FRESH) {
        NewCycle();
    } else if (g_bg.state == TRK_BG_RESUMED) {
        Continuation();
    }
}

// The protocol allowed the paused pre-hunt to go on.
void BackgroundContinue() {
    if (g_bg.deferred == 0) return;
    g_bg.deferred = 0;
    BackgroundGo();
}

// The suspension proper: the cycle is saved unless it was complete, the
// burst ends and the record goes idle; from sampling on, the step ends
// with "stay" (last, so that whatever it sets off finds the hunt idle).
void SuspendNow(bool with_result) {
    const uint32_t was = g_bg.state;
    if (g_bg.cycle_complete == 0) {
        g_bg.saved = g_bg.cycle;
        TRK_CandidateGeneratorSave();
        TRK_SaveMeasurementList();
        g_bg.saved_valid = 1;
    }
    DeleteBurst();
    CycleReset();
    g_bg.state = TRK_BG_IDLE;
    g_bg.deferred = 0;
    if (with_result && was >= TRK_BG_SAMPLING) StepResult(TRK_HUNT_STAY, 0, 0, kBackgroundProcedure);
}

void PostedSuspend(void*) { TRK_SuspendBackgroundHunt(); }
void PostedResume(void*) { TRK_ResumeBackgroundHunt(); }

// ---- vote-now record

struct HistoryEntry {
    uint16_t channel;
    uint32_t kind;
};

struct VoteNow {
    uint32_t state;
    uint8_t threshold_index;
    uint8_t margin_index;
    uint8_t priority_current;
    uint8_t priority_advised;
    TRK_ChannelPair target;
    TRK_ChannelWord first_target;
    TRK_ChannelClass cls;  // the target's, its code the advised system code
    uint8_t deferred;
    HistoryEntry history[TRK_VN_HISTORY_ENTRIES];
    uint8_t history_write;
    uint8_t history_count;
};

VoteNow g_vn;

bool PriorityMode() {
    return (g_vn.priority_current != 0 || g_vn.priority_advised != 0) && TRK_IsNetField93198Set() != 0;
}

// Target, classification, measurements and the candidate walk.
void ClearVoteRecord() {
    g_vn.target = TRK_ChannelPair{0, 0, 0};
    g_vn.first_target = 0;
    g_vn.cls = TRK_ChannelClass{};
    g_vn.deferred = 0;
    TRK_FreeMeasurementList();
    TRK_CandidateGeneratorReset();
}

// Records a channel number with a fresh kind cycle; the pair of its kind.
TRK_ChannelPair HistoryRecord(uint16_t number) {
    TRK_KindCycle cycle{};
    TRK_KindStart(&cycle);
    uint32_t kind = cycle.current;
    for (uint32_t results = 1; kind == 1 && number > 1023; ++results) {
        if (results >= 3) {
            SYSERR_Report(TRK_ERR_VN_KINDS_BEYOND_1023, SYSERR_CALLER(), number, kind);
            break;
        }
        kind = TRK_KindNext(&cycle, kWeakNone);
        cycle.current = kind;
    }
    g_vn.history[g_vn.history_write] = HistoryEntry{number, kind};
    g_vn.history_write = static_cast<uint8_t>((g_vn.history_write + 1) % TRK_VN_HISTORY_ENTRIES);
    if (g_vn.history_count < TRK_VN_HISTORY_ENTRIES) ++g_vn.history_count;
    TRK_ChannelPair pair = TRK_MakeKindPair(number, kind);
    pair.flag = TRK_GetCandidateFlag(pair.channel);
    return pair;
}

// The oldest entry of the channel number takes its next kind.
void HistoryAdvance(uint16_t number) {
    const uint32_t count = g_vn.history_count;
    const uint32_t oldest = count < TRK_VN_HISTORY_ENTRIES ? 0 : g_vn.history_write;
    for (uint32_t i = 0; i < count; ++i) {
        HistoryEntry& e = g_vn.history[(oldest + i) % TRK_VN_HISTORY_ENTRIES];
        if (e.channel != number) continue;
        const TRK_KindCycle cycle{e.kind, e.kind};
        e.kind = TRK_KindNext(&cycle, kWeakNone);
        return;
    }
}

void VoteStay() { StepResult(TRK_HUNT_STAY, 0, 0, kVoteNowProcedure); }

void VoteSampleSync() {
    g_vn.state = TRK_VN_CONFIRMING;
    const TRK_ChannelPair pair = g_vn.target;
    TRK_OpSampleChannelSync(pair.protocol, &pair);
}

void VoteRecordTarget(int16_t level) {
    const uint8_t cls = PriorityMode() ? g_vn.priority_advised : g_vn.cls.rank;
    TRK_RecordMeasurement(g_vn.target.channel, level, cls, g_vn.cls.code, g_vn.target.flag, g_vn.target.protocol,
                          kWeakNone, 0);
}

void VoteDecide() {
    g_vn.state = TRK_VN_DECIDING;
    const uint8_t n = TRK_GetMeasurementCount();
    const Serving s = GetServing();
    const int32_t si = n > 1 ? FindServingEntry(n, s) : -1;
    if (si < 0) {
        g_vn.state = TRK_VN_ARMED;
        VoteStay();
        return;
    }
    const TRK_Measurement ref = TRK_GetMeasurement(static_cast<uint8_t>(si));
    const bool priorities = TRK_IsNetField93187Two() != 0;
    const bool priority_mode = PriorityMode();
    const uint8_t min_samples = TRK_GetNetField93190();
    for (uint8_t i = 0; i < n; ++i) {
        if (i == si) continue;
        const TRK_Measurement e = TRK_GetMeasurement(i);
        if (priorities || ref.cls == kClassExcluded || e.cls == kClassExcluded || priority_mode) {
            TRK_TraceHuntEvent(kEventVotePriorities, ref.cls, e.cls);
            if (ref.cls < e.cls) break;
        }
        if (e.samples < min_samples) continue;
        TRK_TraceHuntEvent(kEventVoteAveragedLevel, e.channel, TraceDb(e.level));
        if (e.channel != g_vn.target.channel) continue;
        if (priorities || priority_mode) {
            if (!TRK_IsBetterChannel(ref.cls, ref.level, e.cls, e.level)) continue;
        } else {
            const uint8_t mi = g_vn.margin_index;
            const int32_t margin =
                ref.level + (mi >= 1 && mi <= 7 ? kVoteMargins[mi - 1] : static_cast<int32_t>(TRK_GetNetField93188()));
            TRK_TraceHuntEvent(kEventVoteMargin, mi, TraceDb(margin));
            if (e.level < margin) continue;
            const uint8_t ti = g_vn.threshold_index;
            const int32_t threshold = TRK_GetNetField92452() + (ti >= 1 && ti <= 7 ? kVoteThresholds[ti - 1] : 0);
            TRK_TraceHuntEvent(kEventVoteThreshold, ti, TraceDb(threshold));
            if (ref.level > threshold) continue;
        }
        g_vn.target = TRK_ChannelPair{e.channel, e.candidate_flag, e.protocol};
        VoteSampleSync();
        return;
    }
    g_vn.state = TRK_VN_ARMED;
    VoteStay();
}

// Sampling of the target, once the protocol allows it.
void VoteSample() {
    if (TRK_GetChannelTableKind() == kPlanMixed) {
        const uint8_t n = TRK_GetMeasurementCount();
        int32_t found = -1;
        for (uint8_t i = 0; i < n; ++i) {
            if (SameNumber(TRK_GetMeasurement(i).channel, g_vn.target.channel)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            // Which protocol runs there is learnt from its sync.
            g_vn.state = TRK_VN_SYNC_OUTSTANDING;
            const TRK_ChannelPair pair = g_vn.target;
            TRK_OpSampleChannelSync(pair.protocol, &pair);
            return;
        }
        const uint16_t reported = TRK_GetMeasurement(static_cast<uint8_t>(found)).reported;
        g_vn.cls = TRK_OpClassifyChannel(g_vn.target.protocol, reported);
        g_vn.cls.code = reported;
    }
    g_vn.state = TRK_VN_LEVEL_OUTSTANDING;
    const TRK_ChannelPair pair = g_vn.target;
    TRK_OpSampleChannelLevel(pair.protocol, &pair);
}

void VoteContinue() {
    if (g_vn.deferred == 0) return;
    g_vn.deferred = 0;
    VoteSample();
}

}  // namespace

// ---- background hunt

bool TRK_IsBackgroundHuntAllowed(void) {
    if (TRK_IsBackgroundHuntEnabled() == 0) return false;
    if (TRK_IsInService() == 0 && TRK_GetRegistrationMark() == 0) return false;
    return TRK_GetCandidateCount() > 1 && TRK_IsSiteLocked() == 0 && !TRK_IsInCall();
}

uint32_t TRK_BackgroundBurstMs(void) {
    const int32_t n = TRK_GetNetField92444();
    switch (TRK_GetChannelTableKind()) {
        case kPlanMpt: {
            const int32_t t = (n - 1) * 107;
            return t <= 119 ? kShortBurstMs : static_cast<uint32_t>(t - 110);
        }
        case kPlanDmr:
        case kPlanMixed: {
            const int32_t t = (n - 1) * 60;
            return t <= 109 ? kShortBurstMs : static_cast<uint32_t>(t - 100);
        }
        default:
            SYSERR_Report(TRK_ERR_BG_UNKNOWN_PLAN, SYSERR_CALLER(), 0, 0);
            return 0;
    }
}

void TRK_BackgroundPreHunt(void) {
    const Serving s = GetServing();
    const int16_t level = TRK_RefreshChannelLevel();
    TRK_TraceHuntEvent(kEventBackgroundPreHunt, s.channel, TraceDb(level));
    if (g_bg.state != TRK_BG_FRESH && g_bg.state != TRK_BG_RESUMED) return;
    RecordServing(s, level, ServingRank(s));
    if (TRK_AcqDeferralHook(BackgroundContinue) != 0) {
        g_bg.deferred = 1;
        return;
    }
    BackgroundGo();
}

void TRK_BackgroundReport(const TRK_ChannelReport* report) {
    if (TRK_HuntTakePending()) {
        // The procedure has ended: a requested suspension still saves the
        // cycle, anything else goes idle.
        if (g_bg.state == TRK_BG_SUSPEND_REQUESTED) {
            SuspendNow(false);
        } else if (g_bg.state >= TRK_BG_SAMPLING) {
            DeleteBurst();
            CycleReset();
            g_bg.state = TRK_BG_IDLE;
        }
        return;
    }
    switch (g_bg.state) {
        case TRK_BG_SAMPLE_OUTSTANDING: {
            const TRK_ChannelPair c = g_bg.cycle.current;
            const int16_t level = ReportLevel(report);
            TRK_TraceHuntEvent(kEventBackgroundSample, c.channel, TraceDb(level));
            const uint32_t weak = TRK_WeakCode(level, c.protocol);
            g_bg.state = TRK_BG_SAMPLING;
            g_bg.serving_skips = 0;
            TRK_RecordMeasurement(c.channel, level, report->cls, report->reported, c.flag, c.protocol, weak, 0);
            Decide(weak);
            break;
        }
        case TRK_BG_CONFIRMING:
            g_bg.state = TRK_BG_SAMPLING;
            g_bg.serving_skips = 0;
            if (report->verdict == 1) {
                Move();
            } else {
                g_bg.chosen = TRK_ChannelPair{0, 0, 0};
                Decide(kWeakNone);
            }
            break;
        case TRK_BG_SUSPEND_REQUESTED:
            SuspendNow(true);
            break;
        default:
            break;
    }
}

void TRK_SuspendBackgroundHunt(void) {
    switch (g_bg.state) {
        case TRK_BG_SAMPLE_OUTSTANDING:
        case TRK_BG_CONFIRMING:
            g_bg.state = TRK_BG_SUSPEND_REQUESTED;
            break;
        case TRK_BG_FRESH:
        case TRK_BG_RESUMED:
        case TRK_BG_SAMPLING:
        case TRK_BG_DECIDING:
            SuspendNow(true);
            break;
        default:
            break;
    }
}

void TRK_ResumeBackgroundHunt(void) {
    if (TRK_IsBackgroundHuntEnabled() == 0) SYSERR_Report(TRK_ERR_BG_RESUME_SWITCH_OFF, SYSERR_CALLER(), 0, 0);
    if (g_bg.cycle_complete != 0 || g_bg.saved_valid == 0) {
        g_bg.cycle_complete = 1;
        CycleReset();
        g_bg.state = TRK_BG_FRESH;
        return;
    }
    g_bg.cycle = g_bg.saved;
    TRK_CandidateGeneratorRestore();
    TRK_RestoreMeasurementList();
    g_bg.saved_valid = 0;
    g_bg.state = TRK_BG_RESUMED;
}

void TRK_PostSuspendBackgroundHunt(void) { OS_PostCall(OS_TASK_CP, PostedSuspend); }
void TRK_PostResumeBackgroundHunt(void) { OS_PostCall(OS_TASK_CP, PostedResume); }

void TRK_ResetBackgroundHunt(void) { DropSaved(); }

uint32_t TRK_GetBackgroundState(void) { return g_bg.state; }
bool TRK_IsBackgroundBurstRunning(void) { return BurstRunning(); }
bool TRK_IsBackgroundSavedCopyValid(void) { return g_bg.saved_valid != 0; }
uint8_t TRK_IsBackgroundCycleComplete(void) { return g_bg.cycle_complete; }
void TRK_SetBackgroundStateForTest(uint32_t state) { g_bg.state = state; }

// ---- vote-now

void TRK_VoteNowPreHunt(TRK_ChannelWord channel, uint16_t system_code) {
    TRK_SetHuntProcedure(kVoteNowProcedure);
    TRK_SetHuntStatus(TRK_HUNT_MEASURING_IN_SERVICE);
    const Serving s = GetServing();
    const int16_t level = TRK_RefreshChannelLevel();
    TRK_TraceHuntEvent(kEventVotePreHunt, s.channel, TraceDb(level));
    g_vn.target = HistoryRecord(channel & TRK_CHANNEL_NUMBER_MASK);
    g_vn.first_target = g_vn.target.channel;
    g_vn.cls = TRK_OpClassifyChannel(TRK_GetActiveProtocol(), system_code);
    g_vn.cls.code = system_code;
    RecordServing(s, level, PriorityMode() ? g_vn.priority_current : ServingRank(s));
    if (TRK_AcqDeferralHook(VoteContinue) != 0) {
        g_vn.deferred = 1;
        return;
    }
    VoteSample();
}

void TRK_VoteNowReport(const TRK_ChannelReport* report) {
    if (TRK_HuntTakePending()) {
        // The procedure has ended: back to armed (cancelled: off).
        const uint32_t s = g_vn.state;
        if (s == TRK_VN_LEVEL_OUTSTANDING || s == TRK_VN_SYNC_OUTSTANDING || s == TRK_VN_CONFIRMING) {
            ClearVoteRecord();
            g_vn.state = TRK_VN_ARMED;
        } else if (s == TRK_VN_CANCELLED) {
            ClearVoteRecord();
            g_vn.state = TRK_VN_OFF;
        }
        return;
    }
    const int16_t level = ReportLevel(report);
    switch (g_vn.state) {
        case TRK_VN_LEVEL_OUTSTANDING:
            VoteRecordTarget(level);
            VoteDecide();
            break;
        case TRK_VN_SYNC_OUTSTANDING:
            if (report->signal != 0) {
                g_vn.cls.rank = report->cls;
                g_vn.cls.code = report->reported;
                g_vn.cls.acceptable = 1;
                VoteRecordTarget(level);
                VoteDecide();
            } else {
                HistoryAdvance(g_vn.target.channel & TRK_CHANNEL_NUMBER_MASK);
                g_vn.state = TRK_VN_ARMED;
                VoteStay();
            }
            break;
        case TRK_VN_CONFIRMING:
            if (report->signal != 0) {
                StepResult(TRK_HUNT_FOUND, g_vn.target.channel, g_vn.target.protocol, kVoteNowProcedure);
                SIG_BroadcastRadioEvent(TRK_VN_MOVE_EVENT);
                ClearVoteRecord();
                g_vn.state = TRK_VN_OFF;
            } else {
                const uint16_t number = g_vn.target.channel & TRK_CHANNEL_NUMBER_MASK;
                HistoryAdvance(number);
                const TRK_ChannelPair next = HistoryRecord(number);
                if (next.channel == g_vn.first_target) {
                    g_vn.state = TRK_VN_ARMED;
                    VoteStay();
                } else {
                    g_vn.target = next;
                    VoteSampleSync();
                }
            }
            break;
        case TRK_VN_CANCELLED:
            StepResult(TRK_HUNT_STAY, 0, 0, kVoteNowProcedure);
            ClearVoteRecord();
            g_vn.state = TRK_VN_OFF;
            break;
        default:
            break;
    }
}

void TRK_ArmVoteNow(void) {
    if (TRK_IsNetField93187Set() == 0) return;
    ClearVoteRecord();
    g_vn.state = TRK_VN_ARMED;
}

void TRK_DisarmVoteNow(void) {
    switch (g_vn.state) {
        case TRK_VN_LEVEL_OUTSTANDING:
        case TRK_VN_SYNC_OUTSTANDING:
        case TRK_VN_CONFIRMING:
            g_vn.state = TRK_VN_CANCELLED;
            break;
        case TRK_VN_DECIDING:
            VoteStay();
            [[fallthrough]];
        case TRK_VN_ARMED:
            ClearVoteRecord();
            g_vn.state = TRK_VN_OFF;
            break;
        default:
            break;
    }
}

void TRK_SetVoteThresholds(uint8_t threshold_index, uint8_t margin_index) {
    g_vn.threshold_index = threshold_index;
    g_vn.margin_index = margin_index;
    g_vn.priority_current = 0;
    g_vn.priority_advised = 0;
}

void TRK_SetVotePriorities(uint8_t current, uint8_t advised) {
    g_vn.priority_current = current;
    g_vn.priority_advised = advised;
    g_vn.threshold_index = 0;
    g_vn.margin_index = 0;
}

void TRK_ClearVoteNowHistory(void) {
    for (HistoryEntry& e : g_vn.history) e = HistoryEntry{0, 0};
    g_vn.history_write = 0;
    g_vn.history_count = 0;
}

uint32_t TRK_GetVoteNowState(void) { return g_vn.state; }
TRK_ChannelPair TRK_GetVoteNowTarget(void) { return g_vn.target; }
uint8_t TRK_GetVoteNowHistoryCount(void) { return g_vn.history_count; }
void TRK_SetVoteNowStateForTest(uint32_t state) { g_vn.state = state; }

void TRK_BackgroundResetForTest(void) {
    g_bg = kBackgroundPowerUp;
    g_burst = nullptr;
    g_vn = VoteNow{};
}

void TRK_StartBackgroundHunt(void) { TRK_ResumeBackgroundHunt(); }

void TRK_StopBackgroundHunt(uint32_t flag) {
    (void)flag;
    TRK_SuspendBackgroundHunt();
}
