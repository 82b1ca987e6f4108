// Tier III protocol operations and channel control (see t3_ops.h).
#include "dmr_tier3/procedures/t3_ops.h"

#include <cstring>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_auth.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_gateway.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_sha1.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "radio_hw/rh_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_hunt.h"
#include "trunking/app_interface/trk_notify.h"

namespace {

constexpr uint16_t kChannelNumber = 0x0FFF;
constexpr uint16_t kNoColourCode = 0xFFFF;
constexpr uint16_t kQualityNone1 = 0xF0FF;
constexpr uint16_t kQualityNone2 = 0xB0FF;
// Stands for "no level"; a status carrying it does not replace the last measured level.
constexpr int16_t kNoLevel = -1400;
constexpr int16_t kTimingLast = -1130;  // 64406 read unsigned
constexpr uint32_t kFatalSelfTest = 0;

// Stop-chain states.
constexpr uint32_t kStopStarted = 1;
constexpr uint32_t kStopCallControlDone = 2;
constexpr uint32_t kStopCoreDone = 3;
constexpr uint32_t kStopDone = 4;

// Result codes of a sampling.
constexpr uint32_t kResultNoSync = 6;
constexpr uint32_t kResultQualityNone = 4;

// One sampling at a time. busy lasts from the start of the job to the posted report; announced
// means that the result is fixed and only the release of the channel is awaited.
struct Sampling {
    bool busy;
    bool announced;
    T3_SampleRecord record;
    uint32_t resultCode;
    uint32_t resultKind;
    uint16_t systemCode;
    uint8_t syncSeen;
    uint8_t systemSeen;
    int16_t level;
    OS_Timer* timer;
};

// Used in the "CP task". The reset of the channel state covers the fields down to lastLevel except
// the kept sampling, hunt, attachment and stop fields, which live across channel changes.
struct State {
    uint32_t linkState;
    uint32_t channelKind;
    uint32_t slotUse[2];
    uint32_t lastHandle;
    // Set by an acquisition: the next unknown handle is then adopted as the current one instead of
    // being reported as stale.
    bool handleExpected;
    uint16_t colourCode;
    TRK_ChannelCheckCallback* callback;
    void* session;  // the link layer's acquisition, non-null while a channel is held
    bool released;
    int16_t lastLevel;
    Sampling sampling;
    uint32_t huntPeriodMs;
    uint32_t huntSaved;
    OS_Timer* huntTimer;
    bool attached;
    OS_Timer* statusTimer;
    uint32_t stopState;
    // Each stop layer keeps its own completion: stopDone for the protocol stop, stopChainDone for
    // the whole chain, and glueStopDone for the entry whose completion takes no result.
    T3_StopDoneFn* stopDone;
    T3_StopResultFn* stopChainDone;
    uint32_t stopMode;
    T3_StopDoneFn* glueStopDone;
};
State g{};

void ResetState() {
    g.linkState = 0;
    g.channelKind = 0;
    g.slotUse[0] = g.slotUse[1] = T3_SLOT_UNUSED;
    g.lastHandle = 0;
    g.handleExpected = false;
    g.colourCode = kNoColourCode;
    g.callback = nullptr;
    g.session = nullptr;
    g.released = false;
    g.lastLevel = kNoLevel;
}

// Runs at static initialisation, because zeros would pass for a real colour code and a real level.
struct Init {
    Init() { ResetState(); }
} g_init;

uint16_t Channel12(uint16_t word) { return static_cast<uint16_t>(word & kChannelNumber); }

// The queue copies the argument during the call, so callers pass the address of a local variable.
// While the queue is closed the job is dropped without notice to the caller.
void Submit(uint32_t type, uint16_t timeslots, T3_JobFn* fn, const void* arg, uint16_t length) {
    T3_Job job{};
    job.type = type;
    job.logicalChannel = 1;
    job.timeslotFlags = timeslots;
    job.callback = fn;
    job.argument = const_cast<void*>(arg);
    job.argumentLength = length;
    T3_SubmitJob(&job);
}

// ---- the 500 ms channel-status timer

void StatusTick(void*) { TRK_ReportChannelStatus(1); }
void StatusTimerExpired(void) { OS_PostCall(OS_TASK_CP, StatusTick); }

void StopStatusTimer() {
    if (g.statusTimer != nullptr) OS_TimerDelete(&g.statusTimer);
}

void StartStatusTimer() {
    if (g.statusTimer == nullptr) g.statusTimer = OS_TimerCreateCall(StatusTimerExpired);
    OS_TimerStartPeriodic(g.statusTimer, T3_CHANNEL_STATUS_PERIOD_MS);
}

// The channel state as at start and stop.
void ResetChannelState() {
    TRK_SetControlChannel(0, 1, 0, 0);
    ResetState();
    StopStatusTimer();
    T3_ResetSecondSlot();
}

// ---- link status

struct StatusJobArg {
    uint32_t code;
    uint32_t value;
    uint32_t releaseEnd;  // the status 1 that ends a release
};

void RunStatusJob(void* p) {
    StatusJobArg a;
    std::memcpy(&a, p, sizeof a);
    // The callback is fetched before a release end clears it, so the last status still reaches its
    // receiver. When it is called, the control channel is already cleared.
    TRK_ChannelCheckCallback* cb = g.callback;
    if (a.releaseEnd != 0) {
        g.callback = nullptr;
        TRK_SetControlChannel(0, 1, 0, 0);
    }
    if (cb != nullptr) {
        const TRK_ChannelCheckRecord record{a.code, a.value};
        cb(&record);
    }
}

// Takes a single bit; a combination matches no case and is reported. Bits 16, 32 and 2048 share
// code 5, and code 0 leaves the link state as it is.
uint32_t CodeOfBit(uint32_t bit) {
    switch (bit) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 16: return 5;
    case 32: return 5;
    case 64: return 6;
    case 128: return 7;
    case 256: return 8;
    case 512: return 10;
    case 1024: return 0;
    case 2048: return 5;
    case 4096: return 0;
    case 8192: return 0;
    case 0x4000: return 0;
    case 0x8000: return 9;
    case 0x10000: return 10;
    default: SYSERR_Report(T3_ERR_LINK_BIT, SYSERR_HERE(), bit, 0); return 0;
    }
}

// Filters a link event by handle and by channel, follows the link state and hands the result to
// the acquisition's callback through a status job.
void StatusUpdate(uint16_t channelWord, uint32_t handle, uint32_t bit, int16_t level, uint16_t q1, uint16_t q2,
                  uint32_t value) {
    const uint32_t code = CodeOfBit(bit);
    if (T3_GetSlotUse(channelWord) != T3_SLOT_SECOND_CC) {
        if (bit == 8192) TRK_NotifyModeRequest(0);
        if (bit == 0x4000) TRK_NotifyModeRequest(1);
    }
    // After an acquisition the first new handle becomes the current one. If 7 was current and 8
    // arrives, 8 is adopted, and a late event with 7 is then reported and dropped.
    if (handle != g.lastHandle) {
        if (!g.handleExpected) {
            SYSERR_Report(T3_ERR_STALE_HANDLE, SYSERR_HERE(), handle, g.lastHandle);
            return;
        }
        g.handleExpected = false;
        g.lastHandle = handle;
    }
    // Timeslot bits are left out of the comparison, so an event for either timeslot of the current
    // channel passes.
    if (Channel12(channelWord) != TRK_GetControlChannel12()) return;
    uint32_t releaseEnd = 0;
    if (g.linkState == T3_LINK_RELEASING) {
        // While releasing, everything but status 1 is dropped, so the callback gets no late event
        // of the old channel.
        if (code != 1) return;
        g.linkState = 1;
        releaseEnd = 1;
    } else if (code >= 1 && code <= 6) {
        // Codes 1 to 6 are link states themselves. Codes 7 and 8 only set notes, and 0, 9 and 10
        // go to the callback without changing the state.
        g.linkState = code;
    } else if (code == 7) {
        TRK_NoteLinkCode(2);
        TRK_NoteLinkFlag(1);
    } else if (code == 8) {
        TRK_NoteLinkCode(1);
        TRK_NoteLinkFlag(0);
    }
    // Bit 1024 carries the measurements; on a payload channel it also restarts the second hang
    // time.
    if (bit == 1024) {
        TRK_RecordLevelSample(level, g.linkState);
        TRK_RecordRecentQuality(q1);
        TRK_RecordAveragedQuality(q2);
        if (T3_GetSlotUse(channelWord) == T3_SLOT_PAYLOAD) T3_RestartSecondHang(1);
    }
    const StatusJobArg a{code, value, releaseEnd};
    // Submitted as a status update, so a report equal to the newest one still queued is dropped,
    // argument included.
    Submit(T3_JOB_STATUS_UPDATE, TRK_GetControlChannel(), RunStatusJob, &a, sizeof a);
}

// The detach at the end of a release reports status 1 for the control channel.
void ReleaseDetached(uint32_t) {
    // The last handle is passed so that the stale-handle check accepts this event. As released is
    // already set, T3_LinkStatus now takes it as the end of the release instead of detaching
    // again.
    T3_LinkStatus(TRK_GetControlChannel(), g.lastHandle, 1, kNoLevel, kQualityNone1, kQualityNone2, 0,
                  kNoColourCode);
}

// The layer-2 session's event callback.
void SessionEvent(uint16_t channelWord, uint32_t sequence, uint32_t bits, int16_t level, uint16_t value1,
                  uint16_t value2, uint32_t argument, uint16_t counter) {
    T3_LinkStatus(channelWord, sequence, bits, level, value1, value2, argument, counter);
}

// ---- acquisition

void Acquire(const T3_AcquireRequest& r) {
    // With both frequencies given, the request's own parameter and mode 0 are used. If either is
    // 0, the channel word decides the mode and what is passed as the colour code.
    uint16_t colourCode = r.parameter;
    uint32_t mode = 0;
    if (r.frequencyA == 0 || r.frequencyB == 0) {
        const uint8_t flags = T3_ChannelFlags(r.channelWord);
        const uint16_t first = T3_ChannelWord(r.channelWord);
        // A payload channel with flags reuses the colour code remembered from the link; other
        // channels pass the value derived from the channel word in its place.
        colourCode = (r.type == T3_SLOT_PAYLOAD && flags != 0) ? g.colourCode : first;
        if (flags == 0) {
            mode = 1;
        } else if (r.type == T3_SLOT_SAMPLING) {
            mode = 2;
        } else if (r.type == T3_SLOT_PAYLOAD) {
            mode = 0;
        } else {
            SYSERR_Report(T3_ERR_ACQUIRE_TYPE, SYSERR_HERE(), r.type, r.channelWord);
            mode = 1;
        }
    }
    // Done before any state changes, so a failed attachment leaves the callback, the link state
    // and the current channel as they were.
    if (!T3_OpenLinkAttachment(r.type)) {
        SYSERR_Report(T3_ERR_ATTACH_OR_SAMPLING, SYSERR_HERE(), r.type, 0);
        return;
    }
    // The callback, the link state, the channel and the expected handle have to be in place before
    // the session is configured, because its events are checked against them.
    g.callback = r.callback;
    g.linkState = T3_LINK_ACQUIRING;
    g.released = false;
    T3_SetSlotUse(r.channelWord, r.type);
    if (r.frequencyA != 0 && r.frequencyB != 0) {
        TRK_SetControlChannel(r.channelWord, 0, r.frequencyA, r.frequencyB);
    } else {
        TRK_SetControlChannel(r.channelWord, 1, 0, 0);
    }
    TRK_SetChannelAttr(2);
    g.channelKind = r.kind;
    g.handleExpected = true;
    TRK_NoteCallChannel();
    T3_RaResetAloha();
    // Ordinary jobs now wait until the timeslots are released; immediate jobs still run.
    T3_MarkTimeslotsBusy(T3_TIMESLOTS_BOTH, T3_OWNER_CHANNEL);
    if (r.callback != nullptr) {
        const TRK_ChannelCheckRecord started{T3_LINK_ACQUIRING, 0};
        r.callback(&started);
    }
    // A new sampling forgets the old colour code, so only one reported for the sampled channel can
    // be remembered.
    if (T3_GetControlChannelSlotUse() == T3_SLOT_SAMPLING) g.colourCode = kNoColourCode;
    // Kinds other than 1 and 2 reach the session as 0.
    const uint32_t linkKind = (r.kind == 1 || r.kind == 2) ? r.kind : 0;
    g.session = DMR_TrunkSessionConfigure(r.channelWord, r.frequencyA, r.frequencyB, mode, colourCode, linkKind,
                                          SessionEvent);
}

void RunAcquire(void* p) {
    T3_AcquireRequest r;
    std::memcpy(&r, p, sizeof r);
    Acquire(r);
}

// Without a held session there is nothing to release and no status follows; T3_OpReleaseChannel
// tells its caller this by returning 0.
void RunRelease(void*) {
    if (g.session == nullptr) return;
    if (g.callback == nullptr) SYSERR_Report(T3_ERR_RELEASE_NO_CALLBACK, SYSERR_HERE(), 0, 0);
    // Set before the session ends, so that T3_LinkStatus recognises the resulting status 1 as the
    // release.
    g.linkState = T3_LINK_RELEASING;
    T3_MarkTimeslotsBusy(T3_TIMESLOTS_BOTH, T3_OWNER_CHANNEL);
    T3_ResetSecondSlot();
    void* session = g.session;
    // Cleared before the session is ended, so the channel no longer counts as held and a second
    // release job does nothing.
    g.session = nullptr;
    DMR_TrunkEndSession(session);
}

// ---- sampling

void SampleStatus(const TRK_ChannelCheckRecord* record);

// Turns the collected results into the channel report and frees the sampling for the next job.
void PostSampleReport() {
    Sampling& s = g.sampling;
    TRK_ChannelReport report{};
    report.reported = s.systemCode;
    report.signal = s.syncSeen;
    report.cls = static_cast<uint8_t>(s.resultKind);
    // 0 means that no system check result came, 1 an acceptable system, and 2 any other class.
    report.verdict = s.systemSeen != 0 ? (s.resultKind == TRK_CLASS_ACCEPTABLE ? 1u : 2u) : 0u;
    report.detail = s.resultCode;
    // With result 4 the level is reported as none, even if an earlier measurement was stored.
    report.level = s.resultCode == kResultQualityNone ? kNoLevel : s.level;
    s.busy = false;
    s.announced = false;
    TRK_PostChannelReport(&report);
}

void StopSampleTimer() {
    if (g.sampling.timer != nullptr) OS_TimerStop(g.sampling.timer);
}

// Ends a sampling: releases the channel; the report goes once it is
// released (or at once when nothing was held).
void FinishSampling() {
    Sampling& s = g.sampling;
    StopSampleTimer();
    TRK_ClearCallRecord();
    TRK_ClearHandOff();
    // The level is taken now, at the end of the measurement, and not when the release completes.
    s.level = g.lastLevel;
    // Set before the release, so that later statuses can no longer change the result; SampleStatus
    // then waits for code 1 only.
    s.announced = true;
    if (T3_OpReleaseChannel() == 0) PostSampleReport();
}

void SampleTimerRun(void*) {
    // An expiry may already have been posted when the sampling ended; it is then ignored.
    if (!g.sampling.busy || g.sampling.announced) return;
    g.sampling.resultCode = kResultNoSync;
    FinishSampling();
}
void SampleTimerExpired(void) { OS_PostCall(OS_TASK_CP, SampleTimerRun); }

// The strongest option decides: a wanted system check outweighs sync, and sync outweighs level,
// which needs nothing further.
bool SamplingWantsMet() {
    const Sampling& s = g.sampling;
    if (s.record.system != 0) return s.systemSeen != 0;
    if (s.record.sync != 0) return s.syncSeen != 0;
    return true;
}

void SystemCheckDone(const TRK_ChannelClass* result) {
    Sampling& s = g.sampling;
    // A check result that arrives after the sampling has ended or been announced is ignored.
    if (!s.busy || s.announced || result == nullptr) return;
    s.resultKind = result->system_class;
    s.systemCode = result->code;
    s.systemSeen = 1;
    if (SamplingWantsMet()) FinishSampling();
}

// Callback of the sampling's acquisition. It follows the link codes until a result is fixed, and
// afterwards posts the report when code 1 confirms the release.
void SampleStatus(const TRK_ChannelCheckRecord* record) {
    Sampling& s = g.sampling;
    if (!s.busy || record == nullptr) return;
    const uint32_t code = record->code;
    if (s.announced) {
        if (code == 1) PostSampleReport();
        return;
    }
    switch (code) {
    // These codes end the sampling without sync, and the code itself becomes the result.
    case 1:
    case 3:
    case 4:
    case 6:
    case 10:
        s.resultCode = code;
        FinishSampling();
        break;
    case 2:
        // From here sync has a limited time; if it does not come, the timer ends the sampling with
        // result 6.
        if (s.timer == nullptr) s.timer = OS_TimerCreateCall(SampleTimerExpired);
        OS_TimerStart(s.timer, T3_SAMPLE_SYNC_WAIT_MS);
        s.resultCode = code;
        break;
    case 5:
        StopSampleTimer();
        s.resultCode = code;
        // Code 5 with value 2 ends the sampling without counting as sync.
        if (record->value == 2) {
            FinishSampling();
            break;
        }
        s.syncSeen = 1;
        // Tested from the strongest option down, because a system sampling sets all three options
        // and a sync sampling also sets level.
        if (s.record.system != 0) {
            TRK_SetupSystemCheck(TRK_SYSCHK_MODE_CONFIRM, 0, TRK_GetControlChannel(), 0, TRK_PROTOCOL_DMR_TIER3,
                                 SystemCheckDone);
            TRK_StartSystemCheck();
        } else if (s.record.sync != 0) {
            TRK_SendSystemCheck();
            FinishSampling();
        } else if (s.record.level != 0) {
            FinishSampling();
        } else {
            SYSERR_Report(T3_ERR_SAMPLE_NO_OPTIONS, SYSERR_HERE(), 0, 0);
        }
        break;
    default: break;
    }
}

void RunSample(void* p) {
    Sampling& s = g.sampling;
    if (s.busy) {
        SYSERR_Report(T3_ERR_ATTACH_OR_SAMPLING, SYSERR_HERE(), 1, 0);
        return;
    }
    // The timer is carried over the clearing so that it is reused and not created anew for each
    // sampling.
    OS_Timer* timer = s.timer;
    s = Sampling{};
    s.timer = timer;
    std::memcpy(&s.record, p, sizeof s.record);
    s.busy = true;
    s.level = kNoLevel;
    // The frequencies stay 0, so the acquisition takes its mode from the channel word. It is
    // called directly, since this already runs in a job that needed both timeslots.
    T3_AcquireRequest r{};
    r.channelWord = s.record.pair.channel;
    r.type = T3_SLOT_SAMPLING;
    r.kind = 0;
    r.callback = SampleStatus;
    Acquire(r);
}

// ---- background hunt

void HuntTimerExpired(void);

void HuntTimerRun(void*) {
    // A suspend may have deleted the timer after this expiry was posted.
    if (g.huntTimer == nullptr) return;
    g.huntSaved = OS_TimerRemainingMs(g.huntTimer);
    OS_TimerDelete(&g.huntTimer);
    // Puts the full interval back after a resumed remainder. With 30 s set and 12 s left at the
    // suspend, the resumed timer fires after 12000 ms, and the following periods are 30000 ms
    // again.
    g.huntPeriodMs = static_cast<uint32_t>(TRK_GetBackgroundHuntIntervalSecs()) * 1000u;
    g.huntTimer = OS_TimerCreateCall(HuntTimerExpired);
    OS_TimerStartPeriodic(g.huntTimer, g.huntPeriodMs);
    // The timer keeps running while the hunt is not allowed; only the event is left out.
    if (TRK_IsBackgroundHuntAllowed()) TRK_PostAcqEvent(8, 0, 0);
}
void HuntTimerExpired(void) { OS_PostCall(OS_TASK_CP, HuntTimerRun); }

// ---- stop chain

void StopChainDetached() {
    g.stopState = kStopDone;
    // The site parameters are unloaded after the link has been detached, just before the result is
    // reported.
    T3_UnloadSiteParameters();
    if (g.stopChainDone != nullptr) g.stopChainDone(TRK_GetStopResult());
}

void StopChainCoreStopped(void) {
    g.stopState = kStopCoreDone;
    T3_Stop(StopChainDetached);
}

void StopChainCallControlStopped(uint32_t) {
    g.stopState = kStopCallControlDone;
    // Mode 2 ends the chain here: the trunking core, the link and the site parameters stay as they
    // are.
    if (g.stopMode == 2) {
        g.stopState = kStopDone;
        if (g.stopChainDone != nullptr) g.stopChainDone(TRK_GetStopResult());
        return;
    }
    TRK_StopTrunking(StopChainCoreStopped, g.stopMode == 1 ? 1 : 0);
}

struct StopArg {
    T3_StopResultFn* done;
    uint32_t mode;
};

// Starts the chain, in which each step begins in the completion of the one before: call control,
// trunking core, protocol with link detach, then the site parameters and the result.
void RunStop(void* p) {
    StopArg a;
    std::memcpy(&a, p, sizeof a);
    g.stopChainDone = a.done;
    g.stopMode = a.mode;
    g.stopState = kStopStarted;
    T3_StopCallControl(StopChainCallControlStopped);
}

void StopDetached(uint32_t) {
    // Taken out before the call, so that the completion may start a new stop with its own
    // callback.
    T3_StopDoneFn* done = g.stopDone;
    g.stopDone = nullptr;
    if (done != nullptr) done();
}

void GlueStopDone(uint32_t) {
    T3_StopDoneFn* done = g.glueStopDone;
    g.glueStopDone = nullptr;
    if (done != nullptr) done();
}

}  // namespace

extern "C" {

// The entries are positional, so their order must follow the members of TRK_ProtocolOps.
const TRK_ProtocolOps T3_ProtocolOpsTable{
    TRK_ProtocolWord(TRK_PROTOCOL_DMR_TIER3),
    T3_OpSampleChannelLevel,
    T3_OpSampleChannelSync,
    T3_OpSampleChannelSystem,
    T3_OpClassifyChannel,
    T3_OpChannelHasSlot,
    T3_OpResponseTimeMs,
    T3_OpCompareChannels,
    T3_OpSpare8,
    T3_OpOnStopRequested,
    T3_OpSuspendBackgroundHunt,
    T3_OpAbortRegistration,
    T3_OpResumeBackgroundHunt,
    T3_OpEnableCcProcedures,
    T3_OpDisableCcProcedures,
    T3_OpAcquireChannel,
    T3_OpReleaseChannel,
    T3_OpStartRegistration,
    T3_OpSpare18,
    T3_OpEnterService,
};
const TRK_ProtocolOps* T3_ProtocolOps = &T3_ProtocolOpsTable;

void T3_OpSampleChannelLevel(const TRK_ChannelPair* pair) { T3_SampleChannel(pair, 1, 0, 0); }
void T3_OpSampleChannelSync(const TRK_ChannelPair* pair) { T3_SampleChannel(pair, 1, 1, 0); }
void T3_OpSampleChannelSystem(const TRK_ChannelPair* pair) { T3_SampleChannel(pair, 1, 1, 1); }

// Starts from "not acceptable" and returns that unless the network is known, the site is listed
// and not refused, and the partition fits.
TRK_ChannelClass T3_OpClassifyChannel(uint16_t code) {
    TRK_ChannelClass out{TRK_CLASS_NOT_ACCEPTABLE, 0, code, 0, 0};
    const T3_SystemCode split = T3_SplitSystemCode(code);
    if (!T3_IsKnownNetwork(code) || !T3_IsSiteListed(code) || T3_IsSiteRefused(code)) return out;
    // A partition of 0 passes; any other must share a bit with the network's priority. Partition 2
    // against priority 5 has no common bit and is rejected.
    if (split.partition != 0 && (split.partition & T3_NetworkPriority(code)) == 0) return out;
    out.system_class = TRK_CLASS_ACCEPTABLE;
    out.acceptable = 1;
    out.rank = static_cast<uint8_t>(T3_SiteValue(code));
    // Only for rank 0 does it matter whether the radio is registered on this very site.
    if (out.rank == 0) {
        const TRK_SystemPair pair = TRK_GetCurrentSystemPair();
        const uint32_t scaled = T3_ScaleSiteNumber(split.model, split.site, split.siteWidth);
        out.lesser = (T3_IsRegistered() && pair.second == scaled) ? 1 : 0;
    }
    return out;
}

uint32_t T3_OpChannelHasSlot(uint16_t code) { return (code & 0x3u) != 0 ? 1 : 0; }

uint32_t T3_OpResponseTimeMs(uint32_t kind, uint32_t n) {
    switch (kind) {
    case 0: return 60;
    // A response count of 5 gives 60 * 5 + 300 = 600 ms.
    case 1: return 60u * TRK_GetResponseCount(n) + 300u;
    default: SYSERR_Report(T3_ERR_RESPONSE_KIND, SYSERR_HERE(), kind, n); return 0;
    }
}

// The low two bits are the slot part. Returns 2 for equal codes with slots; if either has none, 1
// when the rest is equal; otherwise 0. So 0x101 gives 2 with 0x101, 1 with 0x100 and 0 with 0x102.
uint32_t T3_OpCompareChannels(uint32_t a, uint32_t b) {
    if ((a & 0x3u) != 0 && (b & 0x3u) != 0) return a == b ? 2 : 0;
    return (a & ~0x3u) == (b & ~0x3u) ? 1 : 0;
}

uint32_t T3_OpSpare8(void) { return 1; }

void T3_OpOnStopRequested(void) { T3_StopMassRegistration(); }

void T3_OpSuspendBackgroundHunt(void) {
    if (g.huntTimer != nullptr) {
        // The time left becomes the period of the next resume, so a suspend does not start the
        // interval over.
        g.huntPeriodMs = OS_TimerRemainingMs(g.huntTimer);
        OS_TimerDelete(&g.huntTimer);
    }
    TRK_StopBackgroundHunt(0);
}

void T3_OpResumeBackgroundHunt(void) {
    if (!TRK_IsBackgroundHuntEnabled()) return;
    if (g.huntTimer == nullptr) g.huntTimer = OS_TimerCreateCall(HuntTimerExpired);
    OS_TimerStartPeriodic(g.huntTimer, g.huntPeriodMs);
    TRK_StartBackgroundHunt();
}

void T3_OpAcquireChannel(TRK_ChannelWord channel, uint32_t frequencyA, uint32_t frequencyB, uint32_t parameter,
                         uint32_t type, uint32_t kind, TRK_ChannelCheckCallback* callback) {
    T3_AcquireRequest r{};
    r.channelWord = channel;
    r.frequencyA = frequencyA;
    r.frequencyB = frequencyB;
    // Only the low 8 bits of the parameter are kept.
    r.parameter = static_cast<uint8_t>(parameter);
    r.type = type;
    r.kind = kind;
    r.callback = callback;
    Submit(T3_JOB_ACQUIRE, T3_TIMESLOTS_BOTH, RunAcquire, &r, sizeof r);
}

uint32_t T3_OpReleaseChannel(void) {
    // Read before the job is submitted, because the job clears the session. A result of 1 tells
    // the caller that a release status will follow.
    const bool held = g.session != nullptr;
    Submit(T3_JOB_RELEASE, T3_TIMESLOTS_BOTH, RunRelease, nullptr, 0);
    return held ? 1 : 0;
}

uint32_t T3_OpSpare18(uint32_t flag) {
    if (flag == 0) return 1;
    SYSERR_Report(T3_ERR_SPARE18_FLAG, SYSERR_HERE(), flag, 0);
    return 0;
}

void T3_OpEnterService(void) {
    g.huntPeriodMs = static_cast<uint32_t>(TRK_GetBackgroundHuntIntervalSecs()) * 1000u;
}

void T3_RestartBackgroundHuntTimer(void) {
    if (g.huntTimer != nullptr && OS_TimerIsRunning(g.huntTimer)) OS_TimerStartPeriodic(g.huntTimer, g.huntPeriodMs);
}

// Any channel other than the current one counts as unused. When both timeslots are named, a use is
// returned only if they agree.
uint32_t T3_GetSlotUse(uint16_t channelWord) {
    if (Channel12(channelWord) != TRK_GetControlChannel12()) return T3_SLOT_UNUSED;
    switch (channelWord & T3_TIMESLOTS_BOTH) {
    case T3_TIMESLOT_1: return g.slotUse[0];
    case T3_TIMESLOT_2: return g.slotUse[1];
    case T3_TIMESLOTS_BOTH: return g.slotUse[0] == g.slotUse[1] ? g.slotUse[0] : T3_SLOT_UNUSED;
    default: return T3_SLOT_UNUSED;
    }
}

void T3_SetSlotUse(uint16_t flags, uint32_t value) {
    if ((flags & T3_TIMESLOT_1) != 0) g.slotUse[0] = value;
    if ((flags & T3_TIMESLOT_2) != 0) g.slotUse[1] = value;
}

uint32_t T3_GetControlChannelSlotUse(void) { return T3_GetSlotUse(TRK_GetControlChannel()); }

void T3_SampleChannel(const TRK_ChannelPair* pair, uint8_t level, uint8_t sync, uint8_t system) {
    T3_SampleRecord record{};
    record.one = 1;
    if (pair != nullptr) record.pair = *pair;
    record.level = level;
    record.sync = sync;
    record.system = system;
    Submit(T3_JOB_SAMPLE, T3_TIMESLOTS_BOTH, RunSample, &record, sizeof record);
}

// Entry for the link's events and for the end of the detach. It remembers the level and the colour
// code and turns the first status 1 of a release into a detach.
void T3_LinkStatus(uint16_t channelWord, uint32_t handle, uint32_t bit, int16_t level, uint16_t quality1,
                   uint16_t quality2, uint32_t value, uint16_t colourCode) {
    if (g.linkState == T3_LINK_ACQUIRING) (void)TRK_GetChannelLevelText();
    if (bit == 1024 && level != kNoLevel) g.lastLevel = level;
    // This first status 1 is not passed on. The detach starts here, and its completion sends a
    // second status 1, which then ends the release towards the callback.
    if (g.linkState == T3_LINK_RELEASING && bit == 1 && !g.released) {
        g.released = true;
        T3_SetSlotUse(T3_TIMESLOTS_BOTH, T3_SLOT_UNUSED);
        T3_CloseLinkAttachment(ReleaseDetached);
    } else {
        StatusUpdate(channelWord, handle, bit, level, quality1, quality2, value);
    }
    // Remembered only while sampling; a later payload acquisition on a channel with flags uses it.
    if (colourCode != kNoColourCode && T3_GetControlChannelSlotUse() == T3_SLOT_SAMPLING) g.colourCode = colourCode;
}

// The link is opened once; further calls only register the handler again and, for a payload
// channel, tell call control. A failed opening leaves the link unattached, so the next call tries
// again.
bool T3_OpenLinkAttachment(uint32_t type) {
    if (!g.attached) {
        const int16_t timing[8] = {100, 1100, 500, 300, 600, 200, IOTXRX_GetBusyThreshold(), kTimingLast};
        const TRK_PackedAddress own = TRK_GetOwnAddress();
        if (DMR_L2Open(own.value, DMR_L2_MODE_TIER3, timing) != 0) return false;
    }
    DMR_L2RegisterTier3Handler(T3_L2ReceiveHandler);
    if (type == T3_SLOT_PAYLOAD) T3_CallControlLinkAttached(1);
    g.attached = true;
    return true;
}

void T3_CloseLinkAttachment(T3_DetachDoneFn* completion) {
    // The handler is removed and the state changed before the closing, so the completion already
    // finds the link detached.
    DMR_L2ClearTier3Handler();
    T3_CallControlLinkAttached(0);
    g.attached = false;
    DMR_L2Close(completion, 0, 0, 0, 0, 0);
}

bool T3_IsLinkAttached(void) { return g.attached; }
uint32_t T3_GetLinkState(void) { return g.linkState; }
uint32_t T3_GetChannelKind(void) { return g.channelKind; }
bool T3_IsChannelHeld(void) { return g.session != nullptr; }

void T3_RequestCoreEvent(const T3_CoreEventRequest* request) {
    if (request == nullptr) return;
    // The job waits only for the timeslots named in the channel word.
    Submit(T3_JOB_CORE_EVENT, static_cast<uint16_t>(request->channelWord & T3_TIMESLOTS_BOTH),
           T3_RunCoreEventRequest, request, sizeof *request);
}

void T3_RunCoreEventRequest(void* p) {
    T3_CoreEventRequest r;
    std::memcpy(&r, p, sizeof r);
    switch (r.kind) {
    case 0: TRK_PostAcqEvent(10, r.channelWord, 0); break;
    case 1:
        T3_ClearRefusedSites();
        T3_ClearLocationReportDone();
        TRK_PostAcqEvent(11, 0, 0);
        break;
    default: SYSERR_Report(T3_ERR_CORE_EVENT_KIND, SYSERR_HERE(), r.kind, 0); break;
    }
}

void T3_Start(const uint8_t* startKind) {
    // A null pointer counts as kind 0; otherwise the first four bytes are read in big-endian
    // order.
    const uint32_t kind = startKind != nullptr ? be::Get32(startKind) : 0;
    g.stopDone = nullptr;
    T3_ClearTimeslotRecords(T3_TIMESLOTS_BOTH);
    // Opened before the hunt starts, because a closed queue drops the jobs that channel control
    // submits.
    T3_JobQueueOpen();
    T3_SetAddressCheckHook(T3_TrunkAddressCheck);
    TRK_ClearCallRecord();
    TRK_ClearHandOff();
    ResetChannelState();
    T3_RaResetAll();
    T3_PduIoReset();
    T3_GatewayReset();
    T3_RegistrationInit();
    // A start of kind 1 forgets the registered system even without the network flag.
    if (TRK_IsNetFlag58Set() || kind == 1) TRK_ClearRegisteredSystem();
    g.huntSaved = 0;
    TRK_StartHunt(kind == 1 ? 1 : 0);
    T3_OpEnterService();
    StartStatusTimer();
    TRK_ClearChannelList8();
    if (!T3_Sha1SelfTest() || !T3_AuthSelfTest()) SYSERR_Fatal(kFatalSelfTest, 0, SYSERR_HERE());
    TRK_NotifyProtocolRunning();
    T3_SetQualityMode(0, 0xFFFF);
}

void T3_RequestStop(T3_StopResultFn* done, uint32_t mode) {
    const StopArg a{done, mode};
    Submit(T3_JOB_STOP, 0, RunStop, &a, sizeof a);
}

void T3_Stop(T3_StopDoneFn* done) {
    g.stopDone = done;
    T3_ClearQualityMode();
    StopStatusTimer();
    ResetChannelState();
    T3_RegistrationStop();
    T3_RaResetAll();
    T3_PduIoReset();
    TRK_ClearHandOff();
    TRK_ClearCallRecord();
    // Jobs submitted after this are dropped. The detach below still completes, because it reports
    // through a callback and not through a job.
    T3_JobQueueClose();
    T3_ClearTimeslotRecords(T3_TIMESLOTS_BOTH);
    // Without an attachment there is no detach to wait for, so the completion is called before
    // this function returns.
    if (g.attached) {
        T3_CloseLinkAttachment(StopDetached);
    } else {
        StopDetached(0);
    }
}

void T3_StartMsProcedures(const void* startBlock20) { T3_Start(static_cast<const uint8_t*>(startBlock20)); }

void T3_SubmitStopJob(uint32_t kind, T3_StopDoneFn* completion) {
    // One completion is kept; a second request before the first has finished replaces it.
    g.glueStopDone = completion;
    T3_RequestStop(GlueStopDone, kind);
}

uint32_t T3_GetStopChainState(void) { return g.stopState; }
uint16_t T3_GetRememberedColourCode(void) { return g.colourCode; }
uint32_t T3_GetBackgroundHuntPeriodMs(void) { return g.huntPeriodMs; }

void T3_OpsResetForTest(void) {
    g = State{};
    // Needed after the clearing, because the idle values of the colour code and the level are not
    // 0.
    ResetState();
}
}
