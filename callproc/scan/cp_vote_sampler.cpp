/*
 * Takes the receiver through a caller's set of channels, measures signal level, detector result or
 * both on each, and reports those that qualify. A start copies the channels and asks the
 * controller for a change; the controller calls back through kClient to get a channel record,
 * attach the listeners and start sampling, and then a listening window opens. A report or the end
 * of the window leads to a verdict, which ends the cycle, holds it for the caller's decision or
 * moves on to the next channel. Stop and restart requests made while tuning wait until the change
 * completes.
 */
#include "callproc/scan/cp_vote_sampler.h"

#include <cstddef>
#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/transmit/tx_user.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/rx_status.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// In tenths of dBm, so -200.0 dBm. It marks both a result without a reading and a threshold set
// that has no level criterion.
constexpr int16_t kNoLevel = -2000;
constexpr uint32_t kMonitorKind = 6;

void Nothing() {}
[[noreturn]] void Never() { SYSERR_Fatal(0, 0, SYSERR_HERE()); }

// A channel record handed to the controller. It starts as every radio
// user's operating record does (the controller's descriptor, the self
// pointer, the step table), because the transmit side reads the current
// record's step table whoever provided it; the in-use byte follows.
struct Record {
    IOTXRX_ModeDescriptor descriptor;
    void* self;
    const CP_TxUserOps* step_table;
    uint8_t inUse;
};
// A field added before step_table would move it away from where a reader of CP_TxOperatingRecord
// looks; this stops the build instead.
static_assert(offsetof(Record, step_table) == offsetof(CP_TxOperatingRecord, step_table));

// The step table of a sampler record: slots 0 to 2 do nothing, the others
// must never run (the sampler never transmits).
constexpr CP_TxUserOps kRecordSteps = {{Nothing, Nothing, Nothing, Never, Never, Never, Never}};

// ---- radio hardware control, as the sampler uses it

uint32_t HwBegin(const IOTXRX_ModeClient* client) {
    // The sampler's change is the controller's change request.
    return IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, client);
}
void HwConfigureLevelReports() {
    // {0, 0, 0, 5, 256, 0}: the two detector option bytes read as one
    // big-endian word of 256.
    const IOTXRX_LevelReportSettings s{0, 0, 0, 5, 1, 0, 0, 0};
    IOTXRX_ConfigureLevelReports(&s);
}

// Filled by position, so the entries must keep the member order of CP_SamplerHardware. The sampler
// reaches the receiver through g_hw, which lets tests put another table in place.
const CP_SamplerHardware kRadioHardware = {
    HwBegin,
    IOTXRX_IsChangePending,
    IOTXRX_QueryRegisteredHook,
    HwConfigureLevelReports,
    IOTXRX_AddLevelMonitor,
    IOTXRX_StartLevelSampling,
    IOTXRX_StopLevelSampling,
    IOTXRX_ReadSignalLevel,
    IOTXRX_SetDetectorConfig,
    IOTXRX_DetectorStart,
    IOTXRX_DetectorStop,
    IOTXRX_ReadDetectorResult,
    IOTXRX_AddSampleListener,
    IOTXRX_RemoveSampleListener,
    CP_GetRfLevelOffset,
};

// ---- module state ("CP task" only)

struct State {
    uint32_t state;
    // The sampler's own heap copy, freed in Teardown. A non-null pointer makes the next start
    // refuse.
    CP_SamplerChannel* channels;
    uint16_t count;
    // The caller's array, one entry for each channel. It is never freed here, but is written until
    // Teardown drops the pointer, so it must stay valid that long.
    CP_SamplerResult* results;
    // cur is the channel being tuned or measured, preferred the one that goes first while it is
    // unjudged. passesLeft counts down to 1 for the last pass; 0 repeats without limit.
    uint16_t cur, preferred, passesLeft;
    CP_SamplerThresholds th;  // levelDbm in tenths of dBm
    CP_SamplerOnSelected* onSelected;
    CP_SamplerOnFinished* onFinished;
    CP_SamplerOnMeasured* onMeasured;
    CP_SamplerOnDone* onDone;
    // Requests that wait for a running change. Each request clears the other's flag, so the later
    // one wins.
    uint8_t finishPending, restartPending;
    OS_Timer* timer;
    // Two records, so that one can be filled for the next channel while the controller still holds
    // the other.
    Record* records[2];
    uint8_t monitorOn, samplingOn, listenerOn, detectorOn;
    // The settings last given to the detector, kept so that RegisterListener can leave an
    // unchanged detector alone.
    uint32_t detMode, detValue, detBandwidth;
};

State g{};
const CP_SamplerHardware* g_hw = &kRadioHardware;

constexpr CP_SamplerThresholds kResetThresholds{0, 0, kNoLevel, 0};
constexpr CP_SamplerResult kFreshResult{0, kNoLevel, 0, 0};

void Step();
void Restart();
void Finish(uint32_t reason);

// ---- callbacks of radio hardware control and the timer: they only post
// to the "CP task".

void LevelInCp(void* payload) { CP_SamplerOnLevel(*static_cast<const int16_t*>(payload)); }
void LevelMonitor(int16_t level, uint32_t, uint32_t, uint32_t) {
    auto* p = static_cast<int16_t*>(OS_AllocCallMsg(OS_TASK_CP, LevelInCp, sizeof(int16_t)));
    *p = level;
    OS_SendCallMsg(OS_TASK_CP);
}

void DetectorInCp(void* payload) { CP_SamplerOnDetector(*static_cast<const uint8_t*>(payload)); }
void DetectorListener(const uint8_t* detected) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, DetectorInCp, 1));
    *p = *detected;
    OS_SendCallMsg(OS_TASK_CP);
}

void StepTimerInCp(void*) { CP_SamplerOnStepTimer(); }
void StepTimerExpired() { OS_PostCall(OS_TASK_CP, StepTimerInCp); }

// Carries the callback itself, so the function set when the channel was selected is the one
// called, even if it is replaced before the message arrives.
struct Selection {
    CP_SamplerOnSelected* fn;
    uint16_t index;
    int16_t level;
};
void SelectionInCp(void* payload) {
    const Selection s = *static_cast<const Selection*>(payload);
    if (s.fn != nullptr) s.fn(s.index, s.level);
}

struct Delivery {
    uint32_t reason;
    uint16_t index;
    int16_t level;
};
void DeliveryInCp(void* payload) {
    const Delivery d = *static_cast<const Delivery*>(payload);
    // Reason 0 is a stop, 1 means the passes are used up, 2 means a level above the threshold.
    // Reason 2 calls onSelected and then onFinished, 1 only onFinished, and 0 goes straight to
    // onDone.
    if (d.reason > 2) SYSERR_Fatal(d.reason, 0, SYSERR_HERE());
    if (d.reason == 2 && g.onSelected != nullptr) g.onSelected(d.index, d.level);
    if (d.reason != 0 && g.onFinished != nullptr) g.onFinished();
    if (d.reason == 0 || g.finishPending != 0) {
        g.finishPending = 0;
        if (g.onDone != nullptr) g.onDone();
    }
}

// ---- channels

uint16_t ValidIndex(uint32_t i) {
    if (g.channels == nullptr || g.count == 0 || i >= g.count) SYSERR_Fatal(0, i, SYSERR_HERE());
    // A disabled channel is replaced by the first enabled one: with enabled flags 0, 1, 1 index 0
    // becomes 1. If none is enabled the index is returned as it came.
    if (g.channels[i].enabled != 0) return static_cast<uint16_t>(i);
    for (uint16_t k = 0; k < g.count; ++k) {
        if (g.channels[k].enabled != 0) return k;
    }
    return static_cast<uint16_t>(i);
}

bool Judged(uint16_t i) { return g.results[i].measured != 0; }

// The preferred channel goes first while it is unjudged. After that the search starts behind a and
// wraps round to a itself: with four channels and a = 2 it tries 3, 0, 1, 2. With all judged it
// gives the first enabled channel in that order, where the next pass begins.
uint16_t NextIndex(uint16_t a) {
    if (!Judged(g.preferred)) return g.preferred;
    int first_enabled = -1;
    for (uint32_t n = 1; n <= g.count; ++n) {
        const uint16_t k = static_cast<uint16_t>((a + n) % g.count);
        if (g.channels[k].enabled == 0) continue;
        if (!Judged(k)) return k;
        if (first_enabled < 0) first_enabled = k;
    }
    return first_enabled >= 0 ? static_cast<uint16_t>(first_enabled) : a;
}

bool AnyUnjudged() {
    for (uint16_t k = 0; k < g.count; ++k) {
        if (g.channels[k].enabled != 0 && !Judged(k)) return true;
    }
    return false;
}

// Only the marks go. Level and verdict stay readable for the caller until Step resets the entry of
// the channel it tunes.
void ClearMeasured() {
    for (uint16_t k = 0; k < g.count; ++k) g.results[k].measured = 0;
}

// ---- receive attachment

void RegisterMonitor() {
    if (g.monitorOn != 0) return;
    g_hw->configureLevelReports();
    g_hw->addLevelMonitor(LevelMonitor, 0, kMonitorKind, 0);
    g.monitorOn = 1;
}

void SetDetector(const CP_SamplerChannel& c) {
    g_hw->setDetectorConfig(c.detectorMode, c.bandwidth, c.detectorValue);
    g.detMode = c.detectorMode;
    g.detValue = c.detectorValue;
    g.detBandwidth = c.bandwidth;
}

void RegisterListener(const CP_SamplerChannel& c) {
    if (g.listenerOn == 0) {
        g_hw->addSampleListener(DetectorListener);
        g.listenerOn = 1;
        SetDetector(c);
    } else if (c.detectorMode != g.detMode || c.detectorValue != g.detValue || c.bandwidth != g.detBandwidth) {
        SetDetector(c);
    }
}

// Stops the running measurements but leaves the monitor and the listener registered with their
// flags set, so the next Tuned does not add them a second time.
void StopSampling() {
    if (g.samplingOn != 0) {
        g_hw->stopLevelSampling();
        g.samplingOn = 0;
    }
    if (g.detectorOn != 0) {
        g_hw->detectorStop();
        g.detectorOn = 0;
    }
}

// ---- judging

bool LevelQualifies(int16_t level) {
    // Without a level criterion nothing qualifies by level, not even with useChannelThreshold set.
    // Otherwise the level must lie above the threshold: at -1100 a reading of -1100 fails and
    // -1099 passes.
    if (g.th.levelDbm == kNoLevel) return false;
    const int16_t threshold =
        g.th.useChannelThreshold != 0 ? g_hw->levelOffset(g.channels[g.cur].detectorValue) : g.th.levelDbm;
    return threshold < level;
}

bool Ready(const CP_SamplerResult& r) {
    // Waits only for the values in use. A detect of 0 means no answer yet; 1 is detected and 2 is
    // not detected.
    return !((g.th.useLevel != 0 && r.level == kNoLevel) || (g.th.useDetector != 0 && r.detect == 0));
}

bool Qualified(const CP_SamplerResult& r) { return LevelQualifies(r.level) || r.detect == 1; }

// Records the verdict of the current channel and tells the caller.
void Note(bool q) {
    CP_SamplerResult& r = g.results[g.cur];
    // The mark makes NextIndex pass over this channel for the rest of the pass. The verdict is 1
    // for qualified, 2 for not.
    r.measured = 1;
    r.verdict = q ? 1 : 2;
    if (g.onMeasured != nullptr) g.onMeasured(g.cur);
}

void StartTimer(uint32_t ms) {
    if (g.timer != nullptr) OS_TimerStart(g.timer, ms);
}
void StopTimer() {
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

void Measure() {
    g.state = CP_SAMPLER_MEASURING;
    // Ends the tune limit, which would otherwise expire during the window.
    StopTimer();
    // A restart or stop asked for during tuning is carried out here. The state is already
    // measuring, so neither call is put off again.
    if (g.restartPending != 0) {
        Restart();
    } else if (g.finishPending != 0) {
        Finish(0);
    } else {
        StartTimer(CP_SAMPLER_WINDOW_MS);
    }
}

void Continue() {
    // From measuring it moves to another channel; from held it opens a new window on the channel
    // already tuned.
    if (g.state == CP_SAMPLER_MEASURING) {
        g.cur = NextIndex(g.cur);
        Step();
    } else if (g.state == CP_SAMPLER_HELD) {
        Measure();
    }
}

void Judge(bool q) {
    Note(q);
    const CP_SamplerResult& r = g.results[g.cur];
    // The level alone decides the end of the cycle, even when q is false. A channel that qualifies
    // by the detector only is held, and the caller must go on with CP_ScanConfigureVoting or stop.
    if (LevelQualifies(r.level)) {
        Finish(2);
    } else if (q && g.onSelected != nullptr) {
        g.state = CP_SAMPLER_HELD;
        StopTimer();
        auto* p = static_cast<Selection*>(OS_AllocCallMsg(OS_TASK_CP, SelectionInCp, sizeof(Selection)));
        *p = Selection{g.onSelected, g.cur, r.level};
        OS_SendCallMsg(OS_TASK_CP);
    } else {
        Continue();
    }
}

void Check() {
    const CP_SamplerResult& r = g.results[g.cur];
    // Runs on each report. While a value in use is still missing nothing happens, and the window
    // timer decides if it never comes.
    if (Ready(r)) Judge(Qualified(r));
}

// ---- cycle

void Teardown(uint32_t reason) {
    // Read first, because the results pointer is dropped below and the callbacks run later, from
    // the posted message.
    const int16_t level = g.results != nullptr && g.cur < g.count ? g.results[g.cur].level : kNoLevel;
    g.state = CP_SAMPLER_IDLE;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    if (g.channels != nullptr) OS_Free(g.channels);
    g.channels = nullptr;
    g.results = nullptr;
    auto* p = static_cast<Delivery*>(OS_AllocCallMsg(OS_TASK_CP, DeliveryInCp, sizeof(Delivery)));
    *p = Delivery{reason, g.cur, level};
    OS_SendCallMsg(OS_TASK_CP);
}

void Finish(uint32_t reason) {
    if (reason == 0) g.finishPending = 1;
    g.restartPending = 0;
    // A stop during tuning leaves only its flag for Measure to find. Reason 1 must pass, since
    // Step raises it in the tuning state without having requested a change, so no completion would
    // follow.
    if (g.state != CP_SAMPLER_TUNING || reason == 1) Teardown(reason);
}

void DeferredStep(uint32_t) {
    // A stop or a new start may have changed the state since the step was put off.
    if (g.state == CP_SAMPLER_DEFERRED) Step();
}

IOTXRX_ModeDescriptor* ProvideRecord();
void Tuned(IOTXRX_ModeDescriptor* d);
void Complete(IOTXRX_ModeDescriptor* d);
int32_t Leave(IOTXRX_ModeDescriptor* d, IOTXRX_ClientDone* done);
void ReleaseRecord(IOTXRX_ModeDescriptor* d);
const IOTXRX_ModeClient kClient = {nullptr, ProvideRecord, Tuned, Complete, Leave, ReleaseRecord};

void Step() {
    g.state = CP_SAMPLER_TUNING;
    StopTimer();
    g.restartPending = 0;
    if (AnyUnjudged()) {
        // Removes the values of an earlier pass, so that Ready cannot be met by an old reading.
        g.results[g.cur] = kFreshResult;
        // The limit runs from before the request, so that a change the
        // controller completes at once still ends with the listening window.
        StartTimer(CP_SAMPLER_TUNE_LIMIT_MS);
        const uint32_t answer = g_hw->beginChange(&kClient);
        if (answer != 0) SYSERR_Fatal(answer, g.cur, SYSERR_HERE());
        return;
    }
    // All enabled channels are judged, so a pass is over. With 3 passes the count goes 3, 2, 1 and
    // the third pass ends the cycle; 0 meets neither test and goes on.
    if (g.passesLeft == 1) {
        Finish(1);
        return;
    }
    if (g.passesLeft > 1) --g.passesLeft;
    ClearMeasured();
    if (g.state == CP_SAMPLER_TUNING) {
        // Set before the call, because DeferredStep does nothing in any other state.
        g.state = CP_SAMPLER_DEFERRED;
        OS_RunOrDefer(DeferredStep, 0);
    }
}

void Restart() {
    g.restartPending = 1;
    g.finishPending = 0;
    // While tuning only the flag is set and Measure calls this again. In other states the cycle
    // starts at once from the preferred channel.
    if (g.state != CP_SAMPLER_TUNING) {
        g.cur = g.preferred;
        Step();
    }
}

void Resume() {
    if (g.state == CP_SAMPLER_IDLE) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Moves on from held or deferred only; while tuning or measuring the cycle is already under
    // way and the call has no effect.
    if (g.state == CP_SAMPLER_HELD || g.state == CP_SAMPLER_DEFERRED) {
        g.cur = NextIndex(g.preferred);
        Step();
    }
}

void TakeThresholds(const CP_SamplerThresholds& t) {
    g.th = t;
    // From dBm to tenths: -110 becomes -1100. A caller's -200 becomes -2000, which equals kNoLevel
    // and turns the level criterion off. Values beyond 3276 either way do not fit the 16 bits.
    g.th.levelDbm = static_cast<int16_t>(t.levelDbm * 10);
}

// The result of the current channel as it is now, from the receiver.
void SampleNow() {
    CP_SamplerResult& r = g.results[g.cur];
    r.level = kNoLevel;
    if (g.th.useLevel != 0 && g.monitorOn != 0 && g.samplingOn != 0) {
        int16_t level = kNoLevel;
        // A failed read leaves kNoLevel, which Ready takes as still missing if the level is in
        // use.
        if (g_hw->readSignalLevel(&level) == 0) r.level = level;
    }
    r.detect = 0;
    if (g.th.useDetector != 0 && g.listenerOn != 0 && g.detectorOn != 0) {
        uint8_t detected = 0;
        if (g_hw->readDetectorResult(&detected) == 0) r.detect = detected != 0 ? 1 : 2;
    }
}

// ---- the controller's change client

IOTXRX_ModeDescriptor* ProvideRecord() {
    for (Record*& rec : g.records) {
        if (rec == nullptr) {
            rec = static_cast<Record*>(OS_Malloc(sizeof(Record)));
            if (rec == nullptr) SYSERR_Fatal(0, sizeof(Record), SYSERR_HERE());
            // Fresh heap memory has no defined content, and the test below reads this byte.
            rec->inUse = 0;
        }
        if (rec->inUse != 0) continue;
        const CP_SamplerChannel& c = g.channels[g.cur];
        rec->inUse = 1;
        // Cleared on each use, so nothing of the previous channel remains in fields not set below.
        rec->descriptor = IOTXRX_ModeDescriptor{};
        rec->descriptor.kind = c.rxMode;
        rec->descriptor.bandwidth = c.bandwidth;
        rec->descriptor.rx_frequency = c.frequency;
        rec->descriptor.spur_flag = c.rxOption1;
        rec->descriptor.second_flag = c.rxOption2;
        rec->descriptor.tx_present = 1;
        rec->self = rec;
        rec->step_table = &kRecordSteps;
        return &rec->descriptor;
    }
    // Reached when the controller holds both records, leaving none to describe the channel.
    SYSERR_Fatal(0, 2, SYSERR_HERE());
}

void Tuned(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) SYSERR_Report(CP_ERR_SAMPLER_TUNED_NULL, SYSERR_HERE(), 0, 0);
    if (g.channels == nullptr) return;
    const CP_SamplerChannel& c = g.channels[g.cur];
    RegisterMonitor();
    // The detector is set up here, before Complete starts it, so that it runs with this channel's
    // settings.
    if (g.th.useDetector != 0) RegisterListener(c);
}

void Complete(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) SYSERR_Report(CP_ERR_SAMPLER_COMPLETE_NULL, SYSERR_HERE(), 0, 0);
    g_hw->startLevelSampling();
    g.samplingOn = 1;
    if (g.th.useDetector != 0) {
        g_hw->detectorStart();
        g.detectorOn = 1;
    }
    // A completion is valid only for a change that Step has requested.
    if (g.state != CP_SAMPLER_TUNING) SYSERR_Fatal(0, g.state, SYSERR_HERE());
    Measure();
}

int32_t Leave(IOTXRX_ModeDescriptor* d, IOTXRX_ClientDone*) {
    if (d == nullptr) SYSERR_Report(CP_ERR_SAMPLER_LEAVE_NULL, SYSERR_HERE(), 0, 0);
    StopSampling();
    return 1;
}

void ReleaseRecord(IOTXRX_ModeDescriptor* d) {
    if (d == nullptr) SYSERR_Report(CP_ERR_SAMPLER_RELEASE_NULL, SYSERR_HERE(), 0, 0);
    Record* found = nullptr;
    for (Record* rec : g.records) {
        if (rec != nullptr && &rec->descriptor == d) found = rec;
    }
    // The descriptor must be one this sampler provided; anything else, null included, is fatal.
    if (found == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
    found->inUse = 0;
    // During a cycle the records are kept for the next channels. Once idle they are freed,
    // including the one just returned, so d must not be used after this call.
    if (g.state != CP_SAMPLER_IDLE) return;
    for (Record*& rec : g.records) {
        if (rec == nullptr) {
            SYSERR_Report(CP_ERR_SAMPLER_RECORD_MISSING, SYSERR_HERE(), 0, 0);
        } else if (rec->inUse == 0) {
            // A record the controller still holds stays until it comes back.
            OS_Free(rec);
            rec = nullptr;
        }
    }
}

}  // namespace

extern "C" {

void CP_SamplerInit(void) {
    // Overwrites the pointers without freeing anything, so this belongs before the first start.
    g = State{};
    g.th = kResetThresholds;
}

uint32_t CP_SamplerStart(const CP_SamplerParams* params, uint16_t count, const CP_SamplerChannel* channels,
                         CP_SamplerResult* results, CP_SamplerOnSelected* onSelected,
                         CP_SamplerOnFinished* onFinished, CP_SamplerOnMeasured* onMeasured) {
    // The reasons are collected as bits so that the caller sees all that apply. Nothing has been
    // changed when a refusal is returned.
    uint32_t refused = 0;
    if (g.state != CP_SAMPLER_IDLE) refused |= CP_SAMPLER_REFUSE_ACTIVE;
    if (count == 0) refused |= CP_SAMPLER_REFUSE_EMPTY;
    if (g.channels != nullptr) refused |= CP_SAMPLER_REFUSE_CHANNELS;
    if (g.results != nullptr) refused |= CP_SAMPLER_REFUSE_RESULTS;
    if (g_hw->isChangePending() != 0) refused |= CP_SAMPLER_REFUSE_PENDING;
    if (g_hw->registeredHook() != 0) refused |= CP_SAMPLER_REFUSE_HOOK;
    if (refused != 0) return refused;

    g.passesLeft = params->passes;
    // Cleared so that the first tuned channel of this cycle sets up its monitor and listener anew.
    g.monitorOn = g.samplingOn = g.listenerOn = g.detectorOn = 0;
    g.th = kResetThresholds;
    TakeThresholds(params->thresholds);
    auto* copy = static_cast<CP_SamplerChannel*>(OS_Malloc(sizeof(CP_SamplerChannel) * count));
    if (copy == nullptr) SYSERR_Fatal(0, count, SYSERR_HERE());
    // The caller may drop its channel array after the call; the results array must outlive the
    // cycle.
    std::memcpy(copy, channels, sizeof(CP_SamplerChannel) * count);
    g.channels = copy;
    g.count = count;
    g.results = results;
    for (uint16_t k = 0; k < count; ++k) results[k] = kFreshResult;
    g.onSelected = onSelected;
    g.onFinished = onFinished;
    g.onMeasured = onMeasured;
    g.onDone = nullptr;
    if (g.timer == nullptr || !OS_TimerIsValid(g.timer)) g.timer = OS_TimerCreate(StepTimerExpired);
    // Needs the channel copy and the count in place. An index not below count is fatal; a disabled
    // channel gives way to the first enabled one.
    g.preferred = ValidIndex(params->preferred);
    Restart();
    return 0;
}

// The caller's answer to a held channel: it may replace thresholds and callbacks, then picks where
// sampling goes on. 0 means nothing was changed because the sampler was not held or the controller
// was busy; 1 means the request was taken.
uint8_t CP_ScanConfigureVoting(const CP_SamplerConfigure* request, const CP_SamplerParams* params,
                               CP_SamplerOnSelected* onSelected, CP_SamplerOnFinished* onFinished,
                               CP_SamplerOnMeasured* onMeasured) {
    if (g.state != CP_SAMPLER_HELD || g_hw->registeredHook() != 0 || g_hw->isChangePending() != 0 ||
        g.channels == nullptr || g.results == nullptr) {
        return 0;
    }
    if (request->setParams != 0) {
        g.passesLeft = params->passes;
        TakeThresholds(params->thresholds);
        const CP_SamplerChannel& c = g.channels[g.cur];
        // The receiver stays on its channel, so no Tuned or Complete will follow. The monitor,
        // sampling and detector are therefore brought in line with the new thresholds here.
        RegisterMonitor();
        if (g.samplingOn == 0) {
            g_hw->startLevelSampling();
            g.samplingOn = 1;
        }
        if (g.th.useDetector != 0) {
            RegisterListener(c);
            if (g.detectorOn == 0) {
                g_hw->detectorStart();
                g.detectorOn = 1;
            }
        } else {
            if (g.detectorOn != 0) {
                g_hw->detectorStop();
                g.detectorOn = 0;
            }
            if (g.listenerOn != 0) {
                g_hw->removeSampleListener(DetectorListener);
                g.listenerOn = 0;
            }
        }
    }
    if (request->setOnSelected != 0) g.onSelected = onSelected;
    if (request->setOnFinished != 0) g.onFinished = onFinished;
    if (request->setOnMeasured != 0) g.onMeasured = onMeasured;
    // Done before sampling goes on: with the marks gone, NextIndex returns the preferred channel
    // itself. With mode 1 the current channel is then measured again, otherwise the next unjudged
    // one follows.
    if (request->clearMeasured != 0) ClearMeasured();

    // "The next channel" wraps round to the first: the last channel of the
    // set has no index after it.
    const uint32_t after = (static_cast<uint32_t>(g.cur) + 1) % g.count;
    switch (request->startMode) {
        case 0: g.preferred = ValidIndex(0); break;
        case 1: g.preferred = ValidIndex(g.cur); break;
        case 2: g.preferred = ValidIndex(after); break;
        case 3: g.preferred = ValidIndex(after); break;
        case 4: g.preferred = ValidIndex(request->setParams != 0 ? params->preferred : 0); break;
        default: SYSERR_Fatal(0, request->startMode, SYSERR_HERE());
    }
    // Modes 0 to 2 leave the held channel at once. Modes 3 and 4 first judge it again under the
    // settings now in force, without retuning.
    if (request->startMode <= 2) {
        Resume();
        return 1;
    }
    SampleNow();
    const CP_SamplerResult& r = g.results[g.cur];
    if (!Ready(r)) {
        // Still held, so Continue opens a new window on this channel for the missing value to
        // arrive.
        Continue();
        return 1;
    }
    Note(Qualified(r));
    // Unlike in Judge, a match by the detector alone is not selected again: its verdict goes to
    // onMeasured and sampling moves on.
    if (LevelQualifies(r.level)) {
        Finish(2);
    } else {
        Resume();
    }
    return 1;
}

void CP_SamplerStop(CP_SamplerOnDone* onDone) {
    // Called later from DeliveryInCp, not within this call, and also when no cycle is running.
    // During tuning it waits for the change to complete.
    g.onDone = onDone;
    Finish(0);
}

bool CP_SamplerIsActive(void) { return g.state != CP_SAMPLER_IDLE; }
bool CP_SamplerIsHeld(void) { return g.state == CP_SAMPLER_HELD; }
bool CP_SamplerIsMeasuring(void) { return g.state == CP_SAMPLER_MEASURING; }

void CP_SamplerOnLevel(int16_t level) {
    // Reports are posted, so one may arrive after the channel was judged or left; it is dropped
    // here.
    if (g.state != CP_SAMPLER_MEASURING) return;
    g.results[g.cur].level = level;
    Check();
}

void CP_SamplerOnDetector(uint8_t detected) {
    if (g.state != CP_SAMPLER_MEASURING) return;
    g.results[g.cur].detect = detected != 0 ? 1 : 2;
    Check();
}

void CP_SamplerOnStepTimer(void) {
    // In this state the timer is the tune limit, so its expiry means the change never completed.
    if (g.state == CP_SAMPLER_TUNING) SYSERR_Fatal(CP_ERR_SAMPLER_TUNE_TIMEOUT, g.state, SYSERR_HERE());
    if (g.state != CP_SAMPLER_MEASURING) return;
    // The window ended without a verdict: judged not qualified, which still
    // ends the cycle on a level above the threshold (a detector that never
    // answered) and otherwise goes on with the next channel.
    Judge(false);
}

// Null puts the real hardware table back.
void CP_SamplerSetHardwareForTest(const CP_SamplerHardware* hw) { g_hw = hw != nullptr ? hw : &kRadioHardware; }
void CP_SamplerForceStateForTest(uint32_t state) { g.state = state; }
uint32_t CP_SamplerStateForTest(void) { return g.state; }
uint16_t CP_SamplerCurrentForTest(void) { return g.cur; }
uint16_t CP_SamplerPassesLeftForTest(void) { return g.passesLeft; }
int16_t CP_SamplerLevelThresholdForTest(void) { return g.th.levelDbm; }

}  // extern "C"
