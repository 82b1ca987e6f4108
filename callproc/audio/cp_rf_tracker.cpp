// The RF state tracker and the RF level offsets.
//
// Inputs arrive in the "CP task" (the RF-control callbacks and the
// application input post there). The hysteresis state is 0 unknown, 1 busy,
// 2 free pending (the release timer runs), 3 free. While an override is set
// the tracker still follows its inputs but publishes the override value
// instead; an override "until the next report" is cleared by the next real
// report.
#include "callproc/audio/cp_rf_tracker.h"

#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_radio_mode.h"
#include "pers/pers_host.h"
#include "radio_hw/rx_status.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "signalling/tones/sig_sibt.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kHysUnknown = 0, kHysBusy = 1, kHysFreePending = 2, kHysFree = 3;
// Last busy or free event sent to the "PERS task"; Publish compares against it so that a repeated
// state normally sends no second event.
constexpr uint32_t kEventBusy = 1, kEventFree = 3;  // 0: none sent yet
// Report clears kOverrideUntilReport and publishes the real state; under kOverridePermanent it
// only stores that state in last.
constexpr uint32_t kOverrideNone = 0, kOverridePermanent = 1, kOverrideUntilReport = 2;
constexpr uint32_t kNoListenerOrder = 2;

struct Tracker {
    // started is set at once by CP_StartRfStateTracker, active only when the posted FirstStep
    // runs; inputs are recorded between the two but not reported. last keeps the latest real state
    // even while an override hides it.
    uint32_t started, active, last, override_value, override_mode;
    uint8_t busy_latch;
    uint32_t hysteresis, last_event;
    // free_event_pending lets one free event through although last_event is already kEventFree.
    // For example a start and stop straight after CP_InitRfTracker, with no report between, sends
    // a free event for CP_RF_STATE_NONE; the first real free report then sends another and clears
    // the flag.
    uint8_t free_event_pending, first_report_done;
    uint32_t inputs, hold_ms;
    CP_RfTrackerConfig config;
};

struct Listener {
    CP_RfStateListener* fn;
    // Publish calls orders 0, 1 and 2 in turn, so a listener with a higher number is never called.
    uint32_t order;
};

Tracker g;
// Outside Tracker, so that CP_InitRfTracker can reset the record without losing the timer, which
// is created once and then reused.
OS_Timer* g_release_timer = nullptr;
Listener g_listeners[CP_RF_LISTENERS];
CP_RfFirstReportHook* g_first_hooks[2];
int16_t g_offsets[3] = {CP_RF_OFFSET_UNREAD, CP_RF_OFFSET_UNREAD, CP_RF_OFFSET_UNREAD};
bool g_offsets_loaded = false;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

uint32_t Read1(DB_ParamId id, uint32_t entry, bool sign = false) {
    // Does not return when the database is not loaded, so a caller that has to work without
    // configuration checks DB_IsLoaded first, as CP_InitRfTracker does.
    if (!DB_IsLoaded(DB_IdDatabase(id))) Fatal(0, id);
    return DB_ReadParam(nullptr, id, entry, 0, 0, sign ? 1 : 0, 0);
}

// ---- posting into the "CP task"

struct InputPayload {
    uint32_t source;
    uint32_t on;
};

void InputCall(void* payload) {
    const auto* p = static_cast<const InputPayload*>(payload);
    CP_RfTrackerInput(p->source, static_cast<uint8_t>(p->on));
}

void PostInput(uint32_t source, uint8_t on) {
    auto* p = static_cast<InputPayload*>(OS_AllocCallMsg(OS_TASK_CP, InputCall, sizeof(InputPayload)));
    *p = InputPayload{source, on};
    OS_SendCallMsg(OS_TASK_CP);
}

// Both receiver callbacks feed source 0. A start registers just one of them, chosen by the kind,
// so the two do not compete for the same input bit.
void OnLevelEvent(int16_t /*level*/, uint32_t /*source*/, uint32_t above) { PostInput(0, above != 0 ? 1 : 0); }
void OnDetectorSample(const uint8_t* detected) { PostInput(0, *detected != 0 ? 1 : 0); }

// ---- publishing

void FirstReportHooks() {
    if (g.first_report_done != 0) return;
    // Set before the hooks run, so that a report caused by a hook does not call them again. They
    // are called from a copy and may remove themselves. The second gets what the first returned,
    // or 0 with no first hook.
    g.first_report_done = 1;
    CP_RfFirstReportHook* const hooks[2] = {g_first_hooks[0], g_first_hooks[1]};
    const uint32_t value = hooks[0] != nullptr ? hooks[0](0) : 0;
    if (hooks[1] != nullptr) hooks[1](value);
}

void Publish(uint32_t value) {
    switch (value) {
        case CP_RF_STATE_BUSY:
            if (g.config.pulse_output_flag != 0) CP_TriggerAudioOutput(4);
            FirstReportHooks();
            if (g.last_event != kEventBusy) {
                OS_PostEvent(OS_TASK_PERS, CP_EVT_RF_BUSY, 0);
                g.last_event = kEventBusy;
                // The tone-sequence decoder's window: 0 (armed without a
                // timer) until that decoder exists.
                CP_ArmSignallingMuteWindow(0);
            }
            PERS_PostEvent(0, 0, 0, 0);
            break;
        case CP_RF_STATE_FREE:
            FirstReportHooks();
            if (g.last_event == kEventFree) {
                if (g.free_event_pending != 0) {
                    OS_PostEvent(OS_TASK_PERS, CP_EVT_RF_FREE, 0);
                    g.free_event_pending = 0;
                }
            } else {
                OS_PostEvent(OS_TASK_PERS, CP_EVT_RF_FREE, 0);
                g.free_event_pending = 0;
                CP_CancelSignallingMuteWindow();
                g.last_event = kEventFree;
            }
            PERS_PostEvent(1, 0, 0, 0);
            break;
        case CP_RF_STATE_NONE:
            if (g.last_event != kEventFree) {
                OS_PostEvent(OS_TASK_PERS, CP_EVT_RF_FREE, 0);
                g.last_event = kEventFree;
            }
            PERS_PostEvent(2, 0, 0, 0);
            break;
        default: Fatal(value, 0);
    }
    // A listener may remove itself or another: call from a copy.
    Listener copy[CP_RF_LISTENERS];
    for (uint32_t i = 0; i < CP_RF_LISTENERS; ++i) copy[i] = g_listeners[i];
    // Within one order the slot order decides. A listener removed during this round is still
    // called if its turn comes later, because the copy keeps it.
    for (uint32_t order = 0; order <= 2; ++order) {
        for (const Listener& l : copy) {
            if (l.fn != nullptr && l.order == order) l.fn(value);
        }
    }
    CP_EvaluateAudioRequests();
}

void Report(uint32_t value) {
    if (g.active == 0) return;
    g.last = value;
    if (g.override_mode == kOverrideUntilReport) g.override_mode = kOverrideNone;
    if (g.override_mode == kOverrideNone) Publish(value);
}

void ReReport() {
    if (g.active != 0) Publish(g.override_value);
}

void FirstStep(void* /*payload*/) {
    if (g.started == 0) return;  // stopped before the step ran
    g.active = 1;
    if (g.override_mode != kOverrideNone) Publish(g.override_value);
}

void ReleaseStep(void* /*payload*/) {
    // Drops a step that comes too late: busy may have returned, or the tracker stopped, after the
    // timer had expired and posted this step. Stopping the timer cannot take back a posted step.
    if (g.active == 0 || g.hysteresis != kHysFreePending) return;
    TONESEQ_PostStateEvent();
    g.hysteresis = kHysFree;
    Report(CP_RF_STATE_FREE);
}

void ReleaseTimerExpired(void) { OS_PostCall(OS_TASK_CP, ReleaseStep); }

void StartRelease() {
    uint32_t ms = g.hold_ms;
    if (g.config.kind == CP_RF_KIND_LEVEL_MIN_HOLD) {
        // This kind goes through the timer even with a hold time of 0, which is raised to the
        // minimum. For the other kinds 0 posts the step without a timer.
        if (ms < CP_RF_KIND3_MIN_HOLD_MS) ms = CP_RF_KIND3_MIN_HOLD_MS;
    } else if (ms == 0) {
        OS_PostCall(OS_TASK_CP, ReleaseStep);
        return;
    }
    if (g_release_timer == nullptr) g_release_timer = OS_TimerCreateCall(ReleaseTimerExpired);
    OS_TimerStart(g_release_timer, ms);
}

void StopRelease() {
    if (g_release_timer != nullptr) OS_TimerStop(g_release_timer);
}

void LoadOffsets() {
    // Set before reading, so there is one attempt; offsets that could not be read stay
    // CP_RF_OFFSET_UNREAD, and CP_GetRfLevelOffset reports them on each call.
    g_offsets_loaded = true;
    if (Read1(0x011107, 0) == 0) {
        uint16_t v = 0;
        if (DB_IsLoaded(0) && DB_ReadArray(nullptr, 0x002A15, 0, 1, 1, &v, 0) == 1) {
            // The single value is stored without sign and is negated here: 7 gives -70 for all
            // three settings. The separate values below carry their own sign, so -3 gives -30.
            const auto single = static_cast<int16_t>(-static_cast<int32_t>(v) * 10);
            g_offsets[0] = g_offsets[1] = g_offsets[2] = single;
        }
    } else {
        static constexpr DB_ParamId kIds[3] = {0x011106, 0x011105, 0x011104};
        for (uint32_t i = 0; i < 3; ++i) {
            g_offsets[i] = static_cast<int16_t>(static_cast<int32_t>(Read1(kIds[i], 0, true)) * 10);
        }
    }
}

}  // namespace

extern "C" {

// ---- set-up

void CP_InitRfTracker(void) {
    StopRelease();
    g = Tracker{};
    g.free_event_pending = 1;
    // The CP task also starts on a radio without configuration (one that
    // must stay reachable for programming): no hold time then, not a stop.
    g.hold_ms = DB_IsLoaded(1) ? Read1(0x011402, 0) : 0;
    g_first_hooks[0] = g_first_hooks[1] = nullptr;
    for (Listener& l : g_listeners) l = Listener{nullptr, kNoListenerOrder};
}

void CP_LoadRfTrackerConfig(uint16_t channel, uint16_t network, CP_RfTrackerConfig* rec, uint8_t keep) {
    const uint32_t code = Read1(0x011504, network);
    switch (code) {
        case 0: rec->kind = CP_RF_KIND_DETECTOR_A; break;
        case 1: rec->kind = CP_RF_KIND_LEVEL; break;
        case 2: rec->kind = CP_RF_KIND_LEVEL_MIN_HOLD; break;
        default:
            SYSERR_Report(CP_ERR_RF_KIND_CODE, SYSERR_HERE(), code, network);
            rec->kind = CP_RF_KIND_DETECTOR_A;
            break;
    }
    rec->level_setting = Read1(0x010513, channel);
    rec->level_report_flag = 1;
    // With keep set, the options already in rec outrank the configuration just read: kind2_request
    // forces detector B whatever the code, and an alternate level blanks the normal setting.
    // Without it their flags are cleared, those of the overrides included.
    if (keep != 0) {
        if (rec->kind2_request != 0) rec->kind = CP_RF_KIND_DETECTOR_B;
        if (rec->alternate_level_flag != 0) rec->level_setting = CP_RF_LEVEL_NONE;
    } else {
        rec->fixed_override = rec->permanent_override = 0;
        rec->detector_option1 = rec->detector_option2 = 0;
        rec->kind2_request = rec->alternate_level_flag = 0;
    }
    rec->pulse_output_flag = 1;
}

void CP_StartRfTrackerWith(const CP_RfTrackerConfig* rec, uint32_t bandwidth) {
    const CP_RfTrackerConfig config = *rec;  // rec may be the stored record
    // From here on the tracker is stopped, and this function does not start it again:
    // CP_StartRfStateTracker has to follow before inputs count. A tracker that was running
    // publishes CP_RF_STATE_NONE first.
    CP_StopRfStateTracker(1);
    g.config = config;
    g.busy_latch = 0;
    g.first_report_done = 0;
    // The permanent override wins over the fixed one. Since the tracker is stopped, neither is
    // published here; FirstStep does it after the next start.
    if (config.permanent_override != 0) {
        g.override_mode = kOverridePermanent;
        g.override_value = config.permanent_override_value == 1 ? CP_RF_STATE_BUSY : CP_RF_STATE_FREE;
        ReReport();
    } else if (config.fixed_override != 0) {
        CP_SetRfOverride(config.fixed_override_value);
    } else {
        g.override_mode = kOverrideNone;
    }
    const bool level_kind = config.kind == CP_RF_KIND_LEVEL || config.kind == CP_RF_KIND_LEVEL_MIN_HOLD;
    const uint32_t setting = config.level_setting == CP_RF_LEVEL_NONE ? 0 : config.level_setting;
    // The controller's level record carries no field for the block's
    // constant word (5).
    const IOTXRX_LevelConfig levels{
        static_cast<uint8_t>(level_kind ? 1 : 0),
        setting,
        config.level_report_flag,
        config.detector_option1,
        config.detector_option2,
        static_cast<uint8_t>(CP_IsSingleRfLevelOffset() ? 1 : 0),
        static_cast<int16_t>(CP_GetRfLevelOffset(setting) / 10),
    };
    IOTXRX_ConfigureLevels(&levels);
    // The first argument below picks detector and level: 0 and 1 are detector A with the normal
    // and the alternate level, 2 and 3 the same for detector B. Level kinds set no squelch here.
    const bool alternate = config.alternate_level_flag != 0;
    const uint32_t value = alternate ? config.alternate_level : config.level_setting;
    if (config.kind == CP_RF_KIND_DETECTOR_A) {
        IOTXRX_SetSquelch(alternate ? 1 : 0, bandwidth, value);
    } else if (config.kind == CP_RF_KIND_DETECTOR_B) {
        IOTXRX_SetSquelch(alternate ? 3 : 2, bandwidth, value);
    }
}

void CP_RestartRfTracker(uint32_t bandwidth) { CP_StartRfTrackerWith(&g.config, bandwidth); }

void CP_StartRfStateTracker(void) {
    g.started = 1;
    g.active = 0;
    g.hysteresis = kHysUnknown;
    g.inputs = 0;
    // Posted before the listeners are added, so that it is queued ahead of their first inputs and
    // the tracker is active when those arrive.
    OS_PostCall(OS_TASK_CP, FirstStep);
    switch (g.config.kind) {
        case CP_RF_KIND_LEVEL:
        case CP_RF_KIND_LEVEL_MIN_HOLD: IOTXRX_AddEventListener(IOTXRX_THRESHOLD_SQUELCH, OnLevelEvent); break;
        case CP_RF_KIND_DETECTOR_A:
        case CP_RF_KIND_DETECTOR_B:
            IOTXRX_AddSampleListener(OnDetectorSample);
            IOTXRX_StartSquelchMonitor();
            break;
        default: SYSERR_Report(CP_ERR_RF_KIND, SYSERR_HERE(), g.config.kind, 0); break;
    }
    IOTXRX_EnableLevelReports();
}

void CP_StopRfStateTracker(uint32_t flag) {
    if (g.started == 0) return;
    g.started = g.active = g.last = g.inputs = 0;
    g.hysteresis = kHysUnknown;
    StopRelease();
    // Both callbacks are removed whatever the kind, because CP_SetRfTrackerKind may have changed
    // it since the start.
    IOTXRX_RemoveEventListener(IOTXRX_THRESHOLD_SQUELCH, OnLevelEvent);
    if (flag != 0) IOTXRX_DisableLevelReports();
    IOTXRX_RemoveSampleListener(OnDetectorSample);
    IOTXRX_StopSquelchMonitor();
    // Published directly: Report would drop it, active being 0 by now. Listeners that ask
    // CP_GetRfState during this call get CP_RF_STATE_NONE too, even with an override set.
    Publish(CP_RF_STATE_NONE);
    TONESEQ_PostStateEvent();
}

// ---- inputs

void CP_PostRfStateInput(uint8_t on) { PostInput(1, on); }

void CP_RfTrackerInput(uint32_t source, uint8_t on) {
    // The bit is recorded even while the tracker is inactive. Mode 1 listens to the receiver's bit
    // 0 alone, mode 3 to either bit: with both set, a receiver off leaves 2, which is still busy
    // in mode 3 but not in mode 1.
    const uint32_t bit = source == 0 ? 1u : 2u;
    g.inputs = on != 0 ? (g.inputs | bit) : (g.inputs & ~bit);
    bool busy;
    switch (CP_GetRadioModeRecord()->mode) {
        case 1: busy = (g.inputs & 1u) != 0; break;
        case 3: busy = g.inputs != 0; break;
        default: return;
    }
    if (g.active == 0) return;
    if (busy) {
        switch (g.hysteresis) {
            case kHysUnknown:
            case kHysFree:
                g.hysteresis = kHysBusy;
                Report(CP_RF_STATE_BUSY);
                break;
            case kHysFreePending:
                // Free was not reported yet, so busy returning within the hold time sends no
                // report at all.
                StopRelease();
                g.hysteresis = kHysBusy;
                break;
            default: break;
        }
        return;
    }
    switch (g.hysteresis) {
        // A first input that is not busy is reported without a hold time, as there is no busy
        // state to hold.
        case kHysUnknown:
            TONESEQ_PostStateEvent();
            g.hysteresis = kHysFree;
            Report(CP_RF_STATE_FREE);
            break;
        case kHysBusy:
            // A further off input while the hold runs finds this state and does not restart the
            // timer.
            g.hysteresis = kHysFreePending;
            StartRelease();
            break;
        default: break;
    }
}

void CP_SetRfOverride(uint32_t value) {
    // Also replaces a permanent override, after which the next real report ends it.
    g.override_mode = kOverrideUntilReport;
    g.override_value = value == 1 ? CP_RF_STATE_BUSY : CP_RF_STATE_FREE;
    ReReport();
}

// ---- readers

uint32_t CP_GetRfState(void) {
    if (g.active == 0) return CP_RF_STATE_NONE;
    return g.override_mode != kOverrideNone ? g.override_value : g.last;
}

bool CP_IsRfStateOne(void) { return CP_GetRfState() == CP_RF_STATE_BUSY; }
bool CP_IsRfTrackerActive(void) { return g.active == 1; }

uint32_t CP_GetRfApplicationState(void) {
    if (g.active == 0) return CP_RF_STATE_NONE;
    if (g.override_mode != kOverrideNone) return g.override_value;
    // Looks at the application's bit alone, without hold time or radio mode.
    return (g.inputs & 2u) != 0 ? CP_RF_STATE_BUSY : CP_RF_STATE_FREE;
}

uint32_t CP_GetRfTrackerKind(void) { return g.config.kind; }
uint32_t CP_GetRfLevelSetting(void) { return g.config.level_setting; }
// Changes the stored record only. CP_RestartRfTracker passes the kind to the receiver, and the
// next CP_StartRfStateTracker chooses the listeners by it.
void CP_SetRfTrackerKind(uint32_t kind) { g.config.kind = kind; }
void CP_SetRfLevelSetting(uint32_t setting) { g.config.level_setting = setting; }
uint32_t CP_GetRfTrackerMode(void) { return CP_GetRfLevelSetting(); }
void CP_SetRfTrackerMode(uint32_t mode) { CP_SetRfLevelSetting(mode); }
void CP_ReconfigureRfTracker(uint32_t bandwidth) { CP_RestartRfTracker(bandwidth); }

void CP_SetRfAlternateLevel(uint32_t value) {
    // Takes effect at the next CP_RestartRfTracker.
    g.config.alternate_level_flag = 1;
    g.config.alternate_level = value;
}
void CP_SetTrackerSettingValue(int32_t value) { CP_SetRfAlternateLevel(static_cast<uint32_t>(value)); }

uint8_t CP_GetRfBusyLatch(void) { return g.busy_latch; }

void CP_UpdateRfBusyLatch(void) {
    // CP_RF_STATE_NONE changes nothing, so the latch outlives a stop; CP_StartRfTrackerWith clears
    // it.
    const uint32_t state = CP_GetRfState();
    if (state == CP_RF_STATE_BUSY) g.busy_latch = 1;
    if (state == CP_RF_STATE_FREE) g.busy_latch = 0;
}

// ---- listeners and hooks

void CP_AddRfStateListener(CP_RfStateListener* fn, uint32_t order) {
    for (const Listener& l : g_listeners) {
        // Adding a known listener again keeps its old order. A new one that finds the table full
        // is fatal.
        if (l.fn == fn) return;
    }
    for (Listener& l : g_listeners) {
        if (l.fn == nullptr) {
            l = Listener{fn, order};
            return;
        }
    }
    Fatal(0, CP_RF_LISTENERS);
}

void CP_RemoveRfStateListener(CP_RfStateListener* fn) {
    for (Listener& l : g_listeners) {
        if (l.fn == fn) l = Listener{nullptr, kNoListenerOrder};
    }
}

void CP_AddRfFirstReportHook(CP_RfFirstReportHook* fn) {
    // Re-arms the hooks even when fn is already there, so the next busy or free report calls both
    // again.
    g.first_report_done = 0;
    if (g_first_hooks[0] == fn || g_first_hooks[1] == fn) return;
    for (CP_RfFirstReportHook*& slot : g_first_hooks) {
        if (slot == nullptr) {
            slot = fn;
            return;
        }
    }
    Fatal(0, 2);
}

void CP_RemoveRfFirstReportHook(CP_RfFirstReportHook* fn) {
    for (CP_RfFirstReportHook*& slot : g_first_hooks) {
        if (slot == fn) slot = nullptr;
    }
}

// ---- level offsets

int16_t CP_GetRfLevelOffset(uint32_t setting) {
    if (!g_offsets_loaded) LoadOffsets();
    if (g_offsets[0] == CP_RF_OFFSET_UNREAD || g_offsets[1] == CP_RF_OFFSET_UNREAD ||
        g_offsets[2] == CP_RF_OFFSET_UNREAD) {
        SYSERR_Report(CP_ERR_RF_OFFSET_UNREAD, SYSERR_HERE(), setting, 0);
    }
    if (setting > 2) {
        SYSERR_Report(CP_ERR_RF_OFFSET_SETTING, SYSERR_HERE(), setting, 0);
        // An out-of-range setting falls back to the offset of setting 0.
        return g_offsets[0];
    }
    return g_offsets[setting];
}

int16_t CP_GetChannelRfLevelOffset(uint16_t channel) {
    if (channel == 0xFFFF) SYSERR_Report(CP_ERR_RF_OFFSET_NO_CHANNEL, SYSERR_HERE(), channel, 0);
    const uint32_t entry = Read1(0x010701, channel);
    return CP_GetRfLevelOffset(Read1(0x010513, entry));
}

bool CP_IsSingleRfLevelOffset(void) { return Read1(0x011107, 0) == 0; }

// ---- tests

void CP_GetRfTrackerStateForTest(CP_RfTrackerState* out) {
    *out = CP_RfTrackerState{g.started,     g.active,         g.last,
                             g.override_value, g.override_mode, g.busy_latch,
                             g.hysteresis,  g.last_event,     g.free_event_pending,
                             g.first_report_done, g.inputs,   g.hold_ms,
                             g.config};
}

uint32_t CP_RfStateListenerOrderForTest(CP_RfStateListener* fn) {
    for (const Listener& l : g_listeners) {
        if (l.fn == fn) return l.order;
    }
    return 0xFFFFFFFFu;
}

void CP_RfTrackerResetForTest(void) {
    g = Tracker{};
    // The timer is forgotten, not deleted. Unlike CP_InitRfTracker, this leaves free_event_pending
    // and the hold time at 0.
    g_release_timer = nullptr;
    g_first_hooks[0] = g_first_hooks[1] = nullptr;
    for (Listener& l : g_listeners) l = Listener{nullptr, kNoListenerOrder};
    g_offsets[0] = g_offsets[1] = g_offsets[2] = CP_RF_OFFSET_UNREAD;
    g_offsets_loaded = false;
}

}  // extern "C"
