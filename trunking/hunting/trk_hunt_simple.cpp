// The in-call, resume, single-channel, site-lock and move hunts.
#include "trunking/hunting/trk_hunt_simple.h"

#include "mpt1327/stack/mpt_common.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"

namespace {

// Hunt trace events of these procedures.
constexpr uint32_t kEventSingleChannel = 0;
constexpr uint32_t kEventResume = 1;
constexpr uint32_t kEventInCall = 2;
constexpr uint32_t kEventMove = 8;

constexpr uint32_t kHuntStatusHunting = 1;
constexpr TRK_ChannelWord kBothVariants = TRK_CHANNEL_VARIANT_A | TRK_CHANNEL_VARIANT_B;
// MPT1327 numbers its channels below 1024.
constexpr uint16_t kMptHighestChannel = 1023;
constexpr uint32_t kMptKindRetries = 3;

// Levels in hunt traces: whole dB without the sign.
uint32_t TraceDb(int16_t level) { return static_cast<uint32_t>(level < 0 ? -level : level) / 10u; }

// ---- single-channel hunt: the channel asked for and the word being tried
// (0 while no sample is outstanding).
struct SingleChannel {
    TRK_ChannelPair requested;
    TRK_ChannelWord tried;
};
SingleChannel g_single{};

bool BothVariants(const TRK_ChannelPair& p) {
    return p.protocol == TRK_PROTOCOL_DMR_TIER3 && (p.channel & kBothVariants) == kBothVariants;
}

void TrySingle(TRK_ChannelWord word) {
    g_single.tried = word;
    const TRK_ChannelPair pair{word, TRK_GetCandidateFlag(word), g_single.requested.protocol};
    TRK_OpSampleChannelSystem(g_single.requested.protocol, &pair);
}

// The in-call and resume hunts: the current channel, when the channel table
// knows it.
void HuntOnCurrent(uint32_t procedure, uint32_t event) {
    const TRK_ChannelPair current = TRK_GetCurrentChannelPair();
    const uint8_t protocol = current.flag;  // the pair's attribute is its protocol id
    TRK_TraceHuntEvent(event, current.channel, protocol);
    TRK_SetHuntStatus(kHuntStatusHunting);
    TRK_SetHuntProcedure(procedure);
    if (TRK_FindChannel12(current.channel)) {
        TRK_HuntStepResult(TRK_HUNT_FOUND, current.channel, protocol, procedure);
    } else {
        TRK_HuntStepResult(TRK_HUNT_FAILED, current.channel, protocol, procedure);
    }
}

// ---- move hunt

enum MoveState : uint32_t { kMoveIdle = 0, kMoveLevel = 1, kMoveSync = 2, kMoveEnding = 3 };

struct Move {
    uint32_t state;
    uint8_t kinds_tried;
    TRK_KindCycle cycle;
    uint16_t channel;  // 12-bit number
    TRK_ChannelWord target;
    uint8_t flag;
    uint8_t protocol;
};
Move g_move{};

// The next kind of the channel (the first time the cycle's start); an
// MPT1327 kind is no use beyond channel 1023, so the kind steps on, at most
// three times.
void MoveNextKind() {
    const bool first = g_move.kinds_tried == 0;
    ++g_move.kinds_tried;
    for (uint32_t beyond = 0;;) {
        if (first && beyond == 0) {
            TRK_KindStart(&g_move.cycle);
        } else {
            g_move.cycle.current = TRK_KindNext(&g_move.cycle, 0);
        }
        if (g_move.cycle.current != 1 || g_move.channel <= kMptHighestChannel) break;
        if (++beyond >= kMptKindRetries) {
            SYSERR_Report(TRK_ERR_MOVE_KINDS_BEYOND_1023, SYSERR_HERE(), g_move.channel, 0);
            break;
        }
    }
    g_move.target = TRK_MakeKindPair(g_move.channel, g_move.cycle.current).channel;
}

TRK_ChannelPair MoveTarget() { return TRK_ChannelPair{g_move.target, g_move.flag, g_move.protocol}; }

void MoveSampleLevel() {
    g_move.state = kMoveLevel;
    const TRK_ChannelPair pair = MoveTarget();
    TRK_OpSampleChannelLevel(g_move.protocol, &pair);
}

void MoveEnd(uint32_t result) {
    const TRK_ChannelPair target = MoveTarget();
    g_move = Move{};
    TRK_HuntStepResult(result, target.channel, target.protocol, TRK_HUNT_MOVE);
}

}  // namespace

void TRK_InCallHunt(void) { HuntOnCurrent(TRK_HUNT_IN_CALL, kEventInCall); }

void TRK_ResumeHunt(void) { HuntOnCurrent(TRK_HUNT_RESUME, kEventResume); }

void TRK_SingleChannelHunt(TRK_ChannelPair requested) {
    TRK_TraceHuntEvent(kEventSingleChannel, requested.channel, requested.protocol);
    TRK_SetHuntStatus(kHuntStatusHunting);
    TRK_SetHuntProcedure(TRK_HUNT_SINGLE_CHANNEL);
    g_single = SingleChannel{requested, 0};
    if (!TRK_FindChannel12(requested.channel)) {
        TRK_HuntStepResult(TRK_HUNT_FAILED, requested.channel, requested.protocol, TRK_HUNT_SINGLE_CHANNEL);
        return;
    }
    // A DMR channel that may be either timeslot variant: the first one first.
    TrySingle(BothVariants(requested) ? static_cast<TRK_ChannelWord>(requested.channel & ~TRK_CHANNEL_VARIANT_B)
                                      : requested.channel);
}

void TRK_SingleChannelHuntReport(const TRK_ChannelReport* report) {
    if (TRK_HuntTakePending()) return;
    if (g_single.tried == 0) return;  // no sample of this hunt outstanding
    const TRK_ChannelPair requested = g_single.requested;
    const TRK_ChannelWord tried = g_single.tried;
    if (report->verdict == 1) {
        g_single.tried = 0;
        TRK_HuntStepResult(TRK_HUNT_FOUND, tried, requested.protocol, TRK_HUNT_SINGLE_CHANNEL);
        return;
    }
    if (BothVariants(requested) && (tried & TRK_CHANNEL_VARIANT_A) != 0) {
        TrySingle(static_cast<TRK_ChannelWord>(requested.channel & ~TRK_CHANNEL_VARIANT_A));
        return;
    }
    g_single.tried = 0;
    TRK_HuntStepResult(TRK_HUNT_FAILED, requested.channel, requested.protocol, TRK_HUNT_SINGLE_CHANNEL);
}

void TRK_SiteLockHunt(TRK_ChannelPair requested) {
    TRK_SetHuntProcedure(TRK_HUNT_SITE_LOCK);
    TRK_SetSiteLocked(1, requested.channel);
    TRK_SetHuntProcedure(0);
    TRK_SetHuntStatus(0);
    if (requested.channel == 0) {
        TRK_QueueHuntStep(TRK_HUNT_REHUNT, 0, 0);
        return;
    }
    MPT_CcFilterFlag = static_cast<uint8_t>(MPT_CcFilterFlag & ~1u);
    TRK_HuntStepResult(TRK_HUNT_FOUND, requested.channel, requested.protocol, TRK_HUNT_SITE_LOCK);
}

void TRK_MoveHunt(TRK_ChannelWord channel) {
    g_move = Move{};
    TRK_SetHuntProcedure(TRK_HUNT_MOVE);
    TRK_SetHuntStatus(kHuntStatusHunting);
    TRK_TraceHuntEvent(kEventMove, channel, TraceDb(TRK_RefreshChannelLevel()));
    g_move.channel = static_cast<uint16_t>(channel & TRK_CHANNEL_NUMBER_MASK);
    g_move.flag = TRK_GetCandidateFlag(g_move.channel);
    g_move.protocol = TRK_GetActiveProtocol();
    MoveNextKind();
    MoveSampleLevel();
}

void TRK_MoveHuntReport(const TRK_ChannelReport* report) {
    if (TRK_HuntTakePending()) return;
    switch (g_move.state) {
        case kMoveLevel:
            if (g_move.kinds_tried > 2) {
                MoveEnd(TRK_HUNT_FOUND);
                return;
            }
            g_move.state = kMoveSync;
            {
                const TRK_ChannelPair pair = MoveTarget();
                TRK_OpSampleChannelSync(g_move.protocol, &pair);
            }
            return;
        case kMoveSync:
            if (report->signal != 0) {
                MoveEnd(TRK_HUNT_FOUND);
                return;
            }
            MoveNextKind();
            MoveSampleLevel();
            return;
        case kMoveEnding:
            MoveEnd(TRK_HUNT_STAY);
            return;
        default:
            SYSERR_Report(TRK_ERR_MOVE_REPORT_IDLE, SYSERR_HERE(), report->verdict, 0);
            return;
    }
}

uint32_t TRK_GetMoveHuntState(void) { return g_move.state; }

void TRK_HuntSimpleResetForTest(void) {
    g_single = SingleChannel{};
    g_move = Move{};
}
