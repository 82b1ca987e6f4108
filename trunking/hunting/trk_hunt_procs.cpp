// The adjacent-site, preferred and comprehensive hunts.
//
// The adjacent-site hunt measures every channel the serving site announced
// (in each of its kinds) and the serving channel last, then confirms the
// best ranked one. The preferred hunt does the same over the candidate
// list. The comprehensive hunt walks the whole channel table asking each
// channel for the wanted system, and hands every 50th step to a preferred
// pass (procedure 6) so that the candidates are tried again regularly.
//
// Each procedure's state word is written before anything that may call back
// into hunt control: TRK_HuntStepResult can end the procedure (pending
// request, hunt-end) and so run the procedure's reset inside the call, and
// the reset must not see a sample as outstanding that no longer is.
#include "trunking/hunting/trk_hunt_procs.h"

#include "system/os_heap.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_site_list.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"

namespace {

// Hunt trace events raised here.
constexpr uint32_t kEventAdjacent = 3;
constexpr uint32_t kEventPreferred = 4;
constexpr uint32_t kEventComprehensive = 5;
constexpr uint32_t kEventSelection = 22;

// The class given to an acceptable but lesser system.
constexpr uint8_t kClassLesser = 11;

// Levels are traced as whole dB without their sign.
uint32_t TraceLevel(int16_t level) {
    const int32_t l = level;
    return static_cast<uint32_t>((l < 0 ? -l : l) / 10);
}

void Trace(uint32_t event, uint32_t a, uint32_t b) { TRK_TraceHuntEvent(event, a, b); }

bool SamePair(const TRK_ChannelPair& a, const TRK_ChannelPair& b) {
    return a.channel == b.channel && a.protocol == b.protocol;
}

// Confirming a chosen measurement: true when its level is at or above the
// good level (taken without a system sample).
bool IsGoodLevel(int16_t level) { return level >= TRK_GetNetField92455(); }

// ---------------------------------------------------------------- adjacent

struct AdjacentEntry {
    uint16_t channel;
    uint8_t value;
    uint8_t spare;
};

struct AdjacentRecord {
    uint32_t state;
    TRK_ChannelPair target;  // channel word, candidate flag, protocol id
    uint8_t target_value;    // broadcast value of the target's entry
    TRK_KindCycle kinds;
    uint8_t index;           // channel index into the array
    uint8_t count;           // entries of the array
    AdjacentEntry* entries;  // heap, count entries; null when none
    uint8_t confirm;         // confirm index into the measurement list
};
AdjacentRecord g_adj{};

void AdjacentReset() {
    if (g_adj.state == TRK_PROC_SAMPLING || g_adj.state == TRK_PROC_CONFIRMING) {
        SYSERR_Report(TRK_ERR_ADJ_RESET_SAMPLING, SYSERR_HERE(), g_adj.state, 0);
    }
    g_adj.target = TRK_ChannelPair{0, 0, 0};
    g_adj.target_value = 0;
    TRK_DeleteStepTimer();
    g_adj.state = TRK_PROC_IDLE;
    g_adj.confirm = 0;
    OS_Free(g_adj.entries);
    g_adj.entries = nullptr;
    g_adj.count = 0;
    g_adj.index = 0;
    TRK_FreeMeasurementList();
}

// The procedure ends without a site: reset, and when it had been running the
// failure goes to hunt control (continued with the preferred hunt).
void AdjacentEnd() {
    const bool active = g_adj.state != TRK_PROC_IDLE;
    AdjacentReset();
    if (active) TRK_HuntStepResult(TRK_HUNT_FAILED, 0, 0, TRK_PROC_ADJACENT);
}

void AdjacentTarget() {
    const AdjacentEntry& e = g_adj.entries[g_adj.index];
    g_adj.target = TRK_MakeKindPair(e.channel, g_adj.kinds.current);
    g_adj.target_value = e.value;
    Trace(kEventAdjacent, g_adj.target.channel, 0);
}

void AdjacentStep() {
    if (TRK_IsStepTimerRunning()) return;  // the timer's expiry steps again
    TRK_StartStepTimer();
    g_adj.state = TRK_PROC_SAMPLING;
    TRK_OpSampleChannelSync(g_adj.target.protocol, &g_adj.target);
}

void AdjacentFound(const TRK_ChannelPair pair) {
    g_adj.target = TRK_ChannelPair{0, 0, 0};
    TRK_DeleteStepTimer();
    g_adj.state = TRK_PROC_FOUND;
    TRK_HuntStepResult(TRK_HUNT_FOUND, pair.channel, pair.protocol, TRK_PROC_ADJACENT);
}

void AdjacentDecide() {
    g_adj.state = TRK_PROC_DECIDING;
    const TRK_Measurement m = TRK_GetMeasurement(g_adj.confirm);
    if (TRK_GetMeasurementCount() == 0 || m.channel == 0) {
        AdjacentEnd();
        return;
    }
    g_adj.state = TRK_PROC_CONFIRMING;
    g_adj.target = TRK_ChannelPair{m.channel, m.candidate_flag, m.protocol};
    Trace(kEventSelection, m.channel, TraceLevel(m.level));
    if (IsGoodLevel(m.level)) {
        AdjacentFound(g_adj.target);
        return;
    }
    TRK_OpSampleChannelSystem(g_adj.target.protocol, &g_adj.target);
}

// ---------------------------------------------------------------- preferred

struct PreferredRecord {
    uint32_t state;
    uint32_t procedure;  // 5 or 6
    uint8_t confirm;
    uint8_t fail_paced;  // the failure waits for the step timer's expiry
    TRK_ChannelPair first;
    TRK_ChannelPair current;
};
PreferredRecord g_pref{};
uint32_t g_pref_starts = 0;  // for tests: how often the preferred hunt started

void PreferredReset() {
    if (g_pref.state == TRK_PROC_SAMPLING || g_pref.state == TRK_PROC_CONFIRMING) {
        SYSERR_Report(TRK_ERR_PREF_RESET_SAMPLING, SYSERR_HERE(), g_pref.state, 0);
    }
    g_pref.first = TRK_ChannelPair{0, 0, 0};
    g_pref.current = TRK_ChannelPair{0, 0, 0};
    TRK_DeleteStepTimer();
    g_pref.state = TRK_PROC_IDLE;
    g_pref.confirm = 0;
    g_pref.fail_paced = 0;
    TRK_CandidateGeneratorReset();
    TRK_FreeMeasurementList();
}

void PreferredFail() {
    const uint32_t procedure = g_pref.procedure;
    PreferredReset();
    TRK_HuntStepResult(TRK_HUNT_FAILED, 0, 0, procedure);
}

// Nothing usable on the candidate list. With the repeat-preferred switch set
// hunt control starts the preferred hunt again at once; when the list holds
// at most one channel that would be the same fruitless walk again (with an
// empty list without a single sample between, an endless recursion), so the
// failure waits for one step period.
void PreferredNothingUsable() {
    if (TRK_IsNetField93185Clear() != 0 && TRK_GetCandidateCount() <= 1) {
        g_pref.fail_paced = 1;
        TRK_StartStepTimer();
        return;
    }
    PreferredFail();
}

void PreferredStep() {
    if (TRK_IsStepTimerRunning()) return;  // the timer's expiry steps again
    TRK_StartStepTimer();
    g_pref.state = TRK_PROC_SAMPLING;
    TRK_OpSampleChannelSync(g_pref.current.protocol, &g_pref.current);
}

void PreferredFound(const TRK_ChannelPair pair) {
    g_pref.first = TRK_ChannelPair{0, 0, 0};
    g_pref.current = TRK_ChannelPair{0, 0, 0};
    TRK_DeleteStepTimer();
    g_pref.state = TRK_PROC_FOUND;
    // Found by the preferred hunt, also in a pass of the comprehensive one.
    TRK_HuntStepResult(TRK_HUNT_FOUND, pair.channel, pair.protocol, TRK_PROC_PREFERRED);
}

void PreferredDecide() {
    g_pref.state = TRK_PROC_DECIDING;
    const TRK_Measurement m = TRK_GetMeasurement(g_pref.confirm);
    if (TRK_GetMeasurementCount() == 0 || m.channel == 0) {
        PreferredNothingUsable();
        return;
    }
    g_pref.state = TRK_PROC_CONFIRMING;
    g_pref.current = TRK_ChannelPair{m.channel, m.candidate_flag, m.protocol};
    Trace(kEventSelection, m.channel, TraceLevel(m.level));
    if (IsGoodLevel(m.level)) {
        PreferredFound(g_pref.current);
        return;
    }
    TRK_OpSampleChannelSystem(g_pref.current.protocol, &g_pref.current);
}

// ---------------------------------------------------------------- comprehensive

struct ComprehensiveRecord {
    uint32_t state;
    uint16_t slice;        // steps counted in the current slice
    uint32_t kept_weak;    // weak code waiting for the step timer
    TRK_ChannelPair current;
};
ComprehensiveRecord g_comp{};

void ComprehensiveReset() {
    if (g_comp.state == TRK_PROC_SAMPLING) {
        SYSERR_Report(TRK_ERR_COMP_RESET_SAMPLING, SYSERR_HERE(), g_comp.state, 0);
    }
    TRK_DeleteStepTimer();
    g_comp.state = TRK_PROC_IDLE;
    g_comp.current = TRK_ChannelPair{0, 0, 0};
    g_comp.slice = 0;
    g_comp.kept_weak = 0;
    TRK_TableGeneratorReset();
}

void ComprehensiveStep(uint32_t weak) {
    if (TRK_IsStepTimerRunning()) {
        g_comp.kept_weak = weak;
        return;
    }
    TRK_StartStepTimer();
    ++g_comp.slice;
    if (g_comp.slice >= TRK_COMP_SLICE_STEPS) {
        // One preferred pass per slice; its failure continues here.
        g_comp.slice = 0;
        TRK_DeleteStepTimer();
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED_SLICE);
        return;
    }
    g_comp.current = TRK_TableGeneratorNext(weak);
    Trace(kEventComprehensive, g_comp.current.channel, 0);
    g_comp.state = TRK_PROC_SAMPLING;
    TRK_OpSampleChannelSystem(g_comp.current.protocol, &g_comp.current);
}

}  // namespace

// ---------------------------------------------------------------- common rules

int16_t TRK_HuntSampleLevel(const TRK_ChannelReport* report) {
    return report->signal != 0 ? report->level : TRK_LEVEL_NO_SIGNAL;
}

uint8_t TRK_HuntLesserClass(uint16_t reported) {
    const TRK_ChannelClass c = TRK_OpClassifyChannel(TRK_GetActiveProtocol(), reported);
    return c.lesser != 0 ? kClassLesser : 0;
}

uint8_t TRK_HuntSampleClass(const TRK_ChannelReport* report) {
    return report->cls != 0 ? report->cls : TRK_HuntLesserClass(report->reported);
}

// ---------------------------------------------------------------- adjacent

void TRK_AdjacentHuntReset(void) { AdjacentReset(); }

void TRK_AdjacentHuntStart(void) {
    AdjacentReset();
    TRK_SetHuntProcedure(TRK_PROC_ADJACENT);
    TRK_SetHuntStatus(1);
    g_adj.state = TRK_PROC_STARTING;

    const uint8_t n = TRK_GetBroadcastCandidates(nullptr, nullptr, 0);
    if (n == 0) {
        Trace(kEventAdjacent, 0, 0);
        AdjacentEnd();
        return;
    }
    // The reset above freed the array: one still here is a broken invariant.
    if (g_adj.entries != nullptr) SYSERR_Fatal(0, TRK_PROC_ADJACENT, SYSERR_HERE());
    g_adj.count = static_cast<uint8_t>(n + 1);
    g_adj.entries = static_cast<AdjacentEntry*>(OS_Calloc(g_adj.count, sizeof(AdjacentEntry)));
    uint16_t channels[TRK_MAX_CANDIDATES];
    uint8_t values[TRK_MAX_CANDIDATES];
    const uint8_t filled = n <= TRK_MAX_CANDIDATES ? TRK_GetBroadcastCandidates(channels, values, n) : 0;
    if (filled != n) {
        SYSERR_Report(TRK_ERR_ADJ_FILL, SYSERR_HERE(), filled, n);
        SYSERR_Fatal(0, TRK_ERR_ADJ_FILL, SYSERR_HERE());
    }
    for (uint8_t i = 0; i < n; ++i) g_adj.entries[i] = AdjacentEntry{channels[i], values[i], 0};
    // The serving channel last, with the value its site keeps (the site list
    // is keyed by the protocol the broadcasts were stored under: the active one).
    const uint16_t serving = TRK_GetCurrentChannel12();
    const uint8_t protocol = TRK_GetActiveProtocol();
    g_adj.entries[n] = AdjacentEntry{serving, TRK_GetSiteValue(TRK_GetSystemCode(), serving, protocol), 0};
    g_adj.index = 0;

    TRK_KindStart(&g_adj.kinds);
    if (g_adj.kinds.start == 0) {
        SYSERR_Report(TRK_ERR_ADJ_START_KIND, SYSERR_HERE(), 0, 0);
        SYSERR_Fatal(0, TRK_ERR_ADJ_START_KIND, SYSERR_HERE());
    }
    AdjacentTarget();
    g_adj.state = TRK_PROC_READY;
    AdjacentStep();
}

void TRK_AdjacentHuntReport(const TRK_ChannelReport* report) {
    // The sample is answered: a pending request taken now ends a procedure
    // that no longer waits for anything.
    const uint32_t state = g_adj.state;
    if (state == TRK_PROC_SAMPLING || state == TRK_PROC_CONFIRMING) g_adj.state = TRK_PROC_READY;
    if (TRK_HuntTakePending()) return;
    if (state == TRK_PROC_SAMPLING) {
        const int16_t level = TRK_HuntSampleLevel(report);
        uint8_t cls = TRK_IsNetField93198Set() != 0 ? g_adj.target_value : report->cls;
        if (cls == 0) cls = TRK_HuntLesserClass(report->reported);
        const uint32_t weak = TRK_WeakCode(level, g_adj.target.protocol);
        TRK_RecordMeasurement(g_adj.target.channel, level, cls, report->reported, g_adj.target.flag,
                              g_adj.target.protocol, weak, 0);
        if (TRK_KindCycleComplete(&g_adj.kinds, weak)) {
            ++g_adj.index;
            g_adj.kinds.current = g_adj.kinds.start;
        } else {
            g_adj.kinds.current = TRK_KindNext(&g_adj.kinds, weak);
        }
        if (g_adj.index < g_adj.count) {
            AdjacentTarget();
            AdjacentStep();
            return;
        }
        g_adj.confirm = 0;
        TRK_DeleteStepTimer();
        AdjacentDecide();
        return;
    }
    if (state == TRK_PROC_CONFIRMING) {
        if (report->verdict == 1) {
            AdjacentFound(g_adj.target);
            return;
        }
        ++g_adj.confirm;
        AdjacentDecide();
        return;
    }
    SYSERR_Report(TRK_ERR_ADJ_REPORT_STATE, SYSERR_HERE(), state, 0);
}

void TRK_AdjacentHuntTimer(void) {
    if (TRK_HuntTakePending()) return;
    if (g_adj.state == TRK_PROC_READY) AdjacentStep();
}

void TRK_AdjacentHuntContinue(void) {
    g_adj.state = TRK_PROC_DECIDING;
    TRK_SetHuntStatus(1);
    ++g_adj.confirm;
    AdjacentDecide();
}

// ---------------------------------------------------------------- preferred

void TRK_PreferredHuntReset(void) { PreferredReset(); }

void TRK_PreferredHuntStart(uint32_t procedure) {
    PreferredReset();
    ++g_pref_starts;
    g_pref.procedure = procedure;
    TRK_SetHuntProcedure(procedure);
    TRK_SetHuntStatus(1);
    g_pref.state = TRK_PROC_STARTING;
    const TRK_ChannelPair pair = TRK_CandidateGeneratorNext(0);
    if ((pair.channel & TRK_CHANNEL_NUMBER_MASK) == 0) {
        Trace(kEventPreferred, 0, 0);
        TRK_CandidateGeneratorReset();
        PreferredNothingUsable();
        return;
    }
    Trace(kEventPreferred, pair.channel, 0);
    g_pref.state = TRK_PROC_READY;
    g_pref.first = pair;
    g_pref.current = pair;
    PreferredStep();
}

void TRK_PreferredHuntReport(const TRK_ChannelReport* report) {
    const uint32_t state = g_pref.state;
    if (state == TRK_PROC_SAMPLING || state == TRK_PROC_CONFIRMING) g_pref.state = TRK_PROC_READY;
    if (TRK_HuntTakePending()) return;
    if (state == TRK_PROC_SAMPLING) {
        const int16_t level = TRK_HuntSampleLevel(report);
        const uint32_t weak = TRK_WeakCode(level, g_pref.current.protocol);
        TRK_RecordMeasurement(g_pref.current.channel, level, TRK_HuntSampleClass(report), report->reported,
                              g_pref.current.flag, g_pref.current.protocol, weak, 0);
        const TRK_ChannelPair next = TRK_CandidateGeneratorNext(weak);
        if ((next.channel & TRK_CHANNEL_NUMBER_MASK) == 0 || SamePair(next, g_pref.first)) {
            TRK_CandidateGeneratorReset();
            g_pref.confirm = 0;
            TRK_DeleteStepTimer();
            PreferredDecide();
            return;
        }
        g_pref.current = next;
        Trace(kEventPreferred, next.channel, 0);
        PreferredStep();
        return;
    }
    if (state == TRK_PROC_CONFIRMING) {
        if (report->verdict == 1) {
            PreferredFound(g_pref.current);
            return;
        }
        ++g_pref.confirm;
        PreferredDecide();
        return;
    }
    SYSERR_Report(TRK_ERR_PREF_REPORT_STATE, SYSERR_HERE(), state, 0);
}

void TRK_PreferredHuntTimer(void) {
    if (TRK_HuntTakePending()) return;
    if (g_pref.fail_paced != 0) {
        PreferredFail();
        return;
    }
    if (g_pref.state == TRK_PROC_READY) PreferredStep();
}

void TRK_PreferredHuntContinue(void) {
    g_pref.state = TRK_PROC_DECIDING;
    TRK_SetHuntStatus(1);
    ++g_pref.confirm;
    PreferredDecide();
}

// ---------------------------------------------------------------- comprehensive

void TRK_ComprehensiveHuntReset(void) { ComprehensiveReset(); }

void TRK_ComprehensiveHuntStart(void) {
    ComprehensiveReset();
    TRK_SetHuntStatus(1);
    TRK_SetHuntProcedure(TRK_PROC_COMPREHENSIVE);
    g_comp.state = TRK_PROC_READY;
    ComprehensiveStep(0);
    Trace(kEventComprehensive, g_comp.current.channel, 0);
}

void TRK_ComprehensiveHuntReport(const TRK_ChannelReport* report) {
    const uint32_t state = g_comp.state;
    if (state == TRK_PROC_SAMPLING) g_comp.state = TRK_PROC_READY;
    if (TRK_HuntTakePending()) return;
    if (state != TRK_PROC_SAMPLING) return;  // nothing outstanding: a stale report
    const uint32_t weak = TRK_WeakCode(TRK_HuntSampleLevel(report), g_comp.current.protocol);
    if (report->verdict == 1) {
        const TRK_ChannelPair found = g_comp.current;
        TRK_DeleteStepTimer();
        g_comp.state = TRK_COMP_FOUND;
        TRK_HuntStepResult(TRK_HUNT_FOUND, found.channel, found.protocol, TRK_PROC_COMPREHENSIVE);
        return;
    }
    ComprehensiveStep(weak);
}

void TRK_ComprehensiveHuntTimer(void) {
    if (TRK_HuntTakePending()) return;
    if (g_comp.state != TRK_PROC_READY) return;
    const uint32_t weak = g_comp.kept_weak;
    g_comp.kept_weak = 0;
    ComprehensiveStep(weak);
}

void TRK_ComprehensiveHuntContinue(void) {
    TRK_SetHuntStatus(1);
    TRK_SetHuntProcedure(TRK_PROC_COMPREHENSIVE);
    g_comp.state = TRK_PROC_READY;
    Trace(kEventComprehensive, g_comp.current.channel, 0);
    ComprehensiveStep(0);
}

// ---------------------------------------------------------------- tests

uint32_t TRK_GetAdjacentHuntState(void) { return g_adj.state; }
uint8_t TRK_GetAdjacentChannelCount(void) { return g_adj.entries != nullptr ? g_adj.count : 0; }
uint32_t TRK_GetPreferredHuntState(void) { return g_pref.state; }
bool TRK_IsPreferredFailurePaced(void) { return g_pref.fail_paced != 0; }
uint32_t TRK_GetPreferredStartCount(void) { return g_pref_starts; }
uint32_t TRK_GetComprehensiveHuntState(void) { return g_comp.state; }
uint16_t TRK_GetComprehensiveSliceCount(void) { return g_comp.slice; }

void TRK_HuntProcsResetForTest(void) {
    g_adj = AdjacentRecord{};
    g_pref = PreferredRecord{};
    g_comp = ComprehensiveRecord{};
    g_pref_starts = 0;
}
