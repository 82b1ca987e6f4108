// Supervision timers A and B: configuration, the two state machines, their
// expiries, the alert action, the combined state and per-mille progress, the
// user's enable and switch, the sensor's arming of A and the channel check.
#include "trunked_app/trkapp_supervision.h"

#include <algorithm>
#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "location/trkapp_sup_notify.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_plans.h"

namespace {

// Table 0x01D7 of database 1.
constexpr DB_ParamId kMode = 0x01D700;
constexpr DB_ParamId kAlertAction = 0x01D701;
constexpr DB_ParamId kKind = 0x01D702;
constexpr DB_ParamId kFlag = 0x01D703;
constexpr DB_ParamId kBRunning = 0x01D704;
constexpr DB_ParamId kBPreAlert = 0x01D705;
constexpr DB_ParamId kARunning = 0x01D707;
constexpr DB_ParamId kAPreAlert = 0x01D708;
constexpr DB_ParamId kEntrySelector = 0x01D70A;
constexpr DB_ParamId kRepeatTime = 0x01D70B;
constexpr DB_ParamId kRepeatReload = 0x01D70C;
constexpr DB_ParamId kThresholds = 0x01D70D;
constexpr DB_ParamId kSwitchDefault = 0x01D70E;
constexpr DB_ParamId kTable = 0x01D7FF;
// Channel (network record) flag: supervision allowed on the channel.
constexpr DB_ParamId kChannelAllowed = 0x011509;

constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kModeOff = 0, kModeAlways = 1, kModeSwitchable = 2;
constexpr uint8_t kSwitchKindExternal = 4;  // switch byte 8 that marks a pending change
// Disarming A under this kind keeps B from running out, by way of the repeat timer.
constexpr uint32_t kRepeatKind = 4;          // kind whose disarm starts the repeat timer
constexpr uint32_t kAlertEventAction = 3;    // alert action that is allowed on every channel
constexpr uint8_t kAlertNode = 3;            // node of 0x1C88
constexpr uint32_t kMsg1435Word = 12;
// Radio events broadcast when the user switches the feature on / off.
constexpr uint32_t kRadioEventOn = 10, kRadioEventOff = 11;

// Threshold pairs by selector 0x01D70D (high byte first on the wire).
constexpr uint16_t kThresholdPairs[] = {0x3C2D, 0x3C37, 0x2D28, 0x1E19};

// Built-in durations (ms) by state, held until the first configuration.
constexpr uint32_t kBuiltInA[TRKAPP_SUP_STATES] = {0, 30000, 10000, TRKAPP_SUP_ALERT_MS, 2000, 0, 0};
// Indexed by state. Idle and the two states above repeat have no time of their own, because no
// timer runs in them.
constexpr uint32_t kBuiltInB[TRKAPP_SUP_STATES] = {0, 3600000, 10000, TRKAPP_SUP_ALERT_MS, 2000, 0, 0};

// A machine's countdown (state, durations and its one-shot timer, which
// exists from states 1..4 until 0, 5 or 6) lives in the shared supervision
// state: B is the first countdown, A the second.
struct Machine {
    // Points into the shared state in the same global, so it must be set again whenever that
    // global is cleared.
    TRKAPP_SupervisionCountdown* c;
    uint8_t enabled;
    // Set on reaching the alert when the configuration asks for it. No timer is started while it
    // is set, so the machine waits for TRKAPP_SupervisionResume.
    uint8_t suspended;
};

struct State {
    TRKAPP_SupervisionState sv;  // countdowns, switched-on and hold flags, results
    Machine a, b;
    uint8_t suspend_on_alert;
    uint8_t entry_selection;
    uint8_t configured;
    uint32_t mode;
    uint32_t kind;
    uint32_t alert_action;
    uint8_t flag;
    uint8_t switch_default;
    // While set, an alert's action is put off and not carried out.
    uint8_t alert_hold;
    // An action was put off. Until it is released, state changes and expiries are ignored for both
    // machines.
    uint8_t held_alert;
    // The sensor's last word. Machine A is started only while this is set; B does not need it.
    uint8_t armed;
    // Repeats still allowed before a repeat request turns into running; filled from repeat_reload
    // when a machine leaves running.
    uint32_t repeat_count;
    uint32_t repeat_reload;
    // Last reported combined state, the higher of the two machine states.
    uint8_t combined;
    uint16_t per_mille;
    uint16_t channel;
    uint8_t switch_state;
    uint8_t switch_pending;
    OS_Timer* progress_timer;  // periodic 500 ms
    OS_Timer* repeat_timer;    // periodic 2000 ms, kind 4
    uint32_t mode_events;      // mode events taken (tests read it)
};

State g{};

// Clearing the global also clears the countdown pointers, so they are set again before the
// built-in durations are copied through them.
void ResetState() {
    g = State{};
    g.a.c = &g.sv.second;
    g.b.c = &g.sv.first;
    std::copy(std::begin(kBuiltInA), std::end(kBuiltInA), g.a.c->duration);
    std::copy(std::begin(kBuiltInB), std::end(kBuiltInB), g.b.c->duration);
    g.channel = kNoChannel;
}

// Runs during static initialisation, so the countdown pointers are valid before the first call,
// even if no configuration is ever loaded.
struct Init {
    Init() { ResetState(); }
} g_init;

// Stops the system when database 1 is not loaded, so reads that follow it can rely on the tables.
void Need1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// ---- messages (all to the "PERS task", bodies big-endian)

struct Out {
    // Large enough for the longest messages built here, 32 bytes; a caller's length must not
    // exceed it.
    uint8_t bytes[32];
    uint32_t length;
};

// A message of the 0x1C00 family shape: header, then the local node as
// destination and source.
Out Addressed(uint16_t number, uint32_t length) {
    // The buffer starts at zero, so gaps between fields go out as zero. Callers fill the body from
    // byte 12.
    Out o{};
    o.length = length;
    const OS_Message head{static_cast<uint16_t>(length), number, OS_MSG_KIND_QUEUED};
    std::memcpy(o.bytes, &head, sizeof head);
    o.bytes[8] = OS_GetLocalNodeId();
    o.bytes[9] = OS_GetLocalSubAddress();
    o.bytes[10] = OS_GetLocalNodeId();
    o.bytes[11] = OS_GetLocalSubAddress();
    return o;
}

void Post(const Out& o) { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(o.bytes)); }

void PostValue(uint16_t number, uint32_t value) {
    Out o = Addressed(number, 16);
    be::Put32(o.bytes + 12, value);
    Post(o);
}


void PostProgress(uint16_t per_mille, uint32_t seconds) {
    // The value is followed by two zero bytes, so the seconds lie on a four-byte boundary at 16.
    Out o = Addressed(TRKAPP_MSG_SUP_PROGRESS, 20);
    be::Put16(o.bytes + 12, per_mille);
    be::Put32(o.bytes + 16, seconds);
    Post(o);
}

void PostConfig() {
    Out o = Addressed(TRKAPP_MSG_SUP_CONFIG, 32);
    be::Put32(o.bytes + 12, g.mode);
    be::Put32(o.bytes + 16, g.kind);
    be::Put32(o.bytes + 20, g.alert_action);
    // B's running time in ms stands for the configured time, whichever machines are enabled; with
    // the feature off it is sent as 0.
    be::Put32(o.bytes + 24, g.mode == kModeOff ? 0 : g.b.c->duration[TRKAPP_SUP_RUNNING]);
    o.bytes[28] = g.flag;
    Post(o);
}

void PostSensorConfig(uint32_t direction, uint16_t thresholds) {
    Out o = Addressed(TRKAPP_MSG_SUP_SENSOR, 20);
    be::Put32(o.bytes + 12, direction);
    be::Put16(o.bytes + 16, thresholds);
    Post(o);
}

// ---- timers (expiries run in the timer context and only post)


void ProgressTick(void*);
void ProgressExpired(void) { OS_PostCall(OS_TASK_PERS, ProgressTick); }

void StartProgressTimer() {
    // Made once and then kept; stopping does not delete it.
    if (g.progress_timer == nullptr) g.progress_timer = OS_TimerCreateCall(ProgressExpired);
    OS_TimerStartPeriodic(g.progress_timer, TRKAPP_SUP_PROGRESS_MS);
}

void StopProgressTimer() {
    if (g.progress_timer != nullptr) OS_TimerStop(g.progress_timer);
}

void DeleteTimer(OS_Timer** timer) {
    if (*timer != nullptr) OS_TimerDelete(timer);
}

bool Running(const OS_Timer* timer) { return timer != nullptr && OS_TimerIsRunning(timer); }

// ---- progress

uint16_t PerMille(uint32_t remaining, uint32_t total) {
    // Counts in whole seconds. 15000 ms left of 30000 gives 15 * 999 / 30 = 499, and a full
    // countdown gives 999. A total under one second gives 1000, a value no running countdown
    // reaches. The largest 32-bit time is 4294967 s, and 999 times that still fits in 32 bits.
    const uint32_t total_s = total / 1000;
    if (total_s == 0) return 1000;
    return static_cast<uint16_t>((remaining / 1000) * 999 / total_s);
}

void UpdateProgress() {
    TRKAPP_UpdateSupervisionRemaining();
    const uint16_t pm = PerMille(g.sv.remaining, g.sv.duration);
    // An unchanged value sends nothing: on a one-hour countdown many 500 ms ticks end here.
    if (pm == g.per_mille) return;
    g.per_mille = pm;
    // The value is remembered even when idle, but only sent while some machine is out of idle.
    if (g.combined != 0) PostProgress(pm, g.sv.remaining / 1000);
}

void ProgressTick(void*) { UpdateProgress(); }

// Reports the higher of the two states when it changes: A running (1) with B in pre-alert (2)
// reports 2, and B falling back to running then reports 1.
void ReportCombined() {
    const uint8_t c = std::max(g.a.c->state, g.b.c->state);
    if (c == g.combined) return;
    PostValue(TRKAPP_MSG_SUP_STATE, c);
    if (g.held_alert) return;
    g.combined = c;
    UpdateProgress();
    // Begins a fresh period with the new state, also when the timer had been stopped. A timer not
    // yet made is not made here; StartProgressTimer does that.
    if (g.progress_timer != nullptr) OS_TimerStartPeriodic(g.progress_timer, TRKAPP_SUP_PROGRESS_MS);
}

// ---- alert action

void AlertAction() {
    // Only notes that an action is due. TRKAPP_SupervisionReleaseAlert clears the hold and calls
    // this again.
    if (g.alert_hold) {
        g.held_alert = 1;
        return;
    }
    switch (g.alert_action) {
        case 0:
        case 1: {
            Out o = Addressed(TRKAPP_MSG_SUP_ALERT_1C88, 16);
            // Replaces the local destination filled in by Addressed; the source stays the local
            // node.
            o.bytes[8] = kAlertNode;
            o.bytes[9] = 0;
            // The two actions share one message and differ only in this word, 0 or 4.
            be::Put32(o.bytes + 12, g.alert_action == 0 ? 0 : 4);
            Post(o);
            break;
        }
        case 2: {
            // Family 0x1400: no address block; {node, 0, u32 12, u16 channel}.
            Out o{};
            const OS_Message head{32, TRKAPP_MSG_SUP_ALERT_1435, OS_MSG_KIND_QUEUED};
            std::memcpy(o.bytes, &head, sizeof head);
            o.bytes[8] = OS_GetLocalNodeId();
            be::Put32(o.bytes + 12, kMsg1435Word);
            // Holds 0xFFFF as long as no channel has been announced.
            be::Put16(o.bytes + 16, g.channel);
            o.length = 32;
            Post(o);
            break;
        }
        // The event's value is the low byte of the repeats still left.
        case 3: OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_SUP_ALERT, static_cast<uint8_t>(g.repeat_count)); break;
        default: break;
    }
}

// ---- state change

void SetA(uint32_t state);
void SetB(uint32_t state);

bool Allowed() {
    // With entry selection the channel plays no part: alert action 3 is enough, and otherwise a
    // last emergency call must exist.
    if (g.entry_selection) return g.alert_action == kAlertEventAction || TRKAPP_HasLastEmergencyCall();
    Need1();
    // No current channel, or no record for it, counts as not allowed.
    if (g.channel == kNoChannel || !DB_ParamExists(nullptr, kChannelAllowed, g.channel)) return false;
    return (Read(kChannelAllowed, g.channel) & 1u) != 0;
}

// Channel check: false when the change is to be ignored.
bool ChannelCheck(const Machine& x, uint32_t& state) {
    const bool allowed = Allowed();
    // Only running and pre-alert are blocked by the channel. Alert and repeat pass, so an alert
    // already reached is carried through on any channel.
    if (!allowed && (state == TRKAPP_SUP_RUNNING || state == TRKAPP_SUP_PREALERT)) {
        state = TRKAPP_SUP_NOT_ALLOWED;
    } else if (allowed && state == TRKAPP_SUP_NOT_ALLOWED) {
        // On an allowed channel a request for "not allowed" serves as a recheck: a machine waiting
        // in that state starts running, and any other machine ignores it and keeps its countdown.
        if (x.c->state != TRKAPP_SUP_NOT_ALLOWED) return false;
        state = TRKAPP_SUP_RUNNING;
    }
    return true;
}

// The other machine in the alert takes this one to idle; this one reaching
// the alert takes the other to idle.
void OtherCheck(const Machine& other, void (*set_other)(uint32_t), uint32_t& state) {
    // The machine already in the alert wins, even when this one asks for the alert too.
    if (other.c->state == TRKAPP_SUP_ALERT) {
        state = TRKAPP_SUP_IDLE;
    } else if (state == TRKAPP_SUP_ALERT) {
        // This calls back into SetMachine for the other machine. It goes no deeper, because this
        // machine's stored state is not yet the alert and idle moves nobody.
        set_other(TRKAPP_SUP_IDLE);
    }
}

// The one path for ordinary state changes. The requested state may be rewritten on the way by the
// repeat budget, the other machine and the channel, so the state finally stored can differ from
// the one asked for.
void SetMachine(Machine& x, bool is_b, uint32_t state) {
    if (state >= TRKAPP_SUP_STATES) SYSERR_Fatal(0, state, SYSERR_HERE());
    // Freezes both machines while an alert action is held back, so the alert is still in place
    // when it is released.
    if (g.held_alert) return;
    // Set before the timer step below, so the alert starts no timer of its own and lasts until it
    // is resumed.
    if (state == TRKAPP_SUP_ALERT && g.suspend_on_alert) x.suspended = 1;
    if (state == TRKAPP_SUP_REPEAT) {
        // With two repeats left, two requests pass as repeats and the third becomes running.
        if (g.repeat_count > 0) {
            --g.repeat_count;
        } else {
            state = TRKAPP_SUP_RUNNING;
        }
    }
    // While the feature is off or the machine is not enabled, nothing is stored. Callers therefore
    // set machines to idle before they clear switched_on, and set it before they start them.
    if (!g.sv.switched_on || !x.enabled) return;
    Machine& other = is_b ? g.a : g.b;
    void (*set_other)(uint32_t) = is_b ? SetA : SetB;
    // The order differs on purpose of outcome: for B, an alert of A makes the request idle before
    // the channel is asked; for A, the channel check may drop the request before B is looked at.
    if (is_b) {
        OtherCheck(other, set_other, state);
        if (!ChannelCheck(x, state)) return;
    } else {
        if (!ChannelCheck(x, state)) return;
        OtherCheck(other, set_other, state);
    }
    // A request for the state the machine is already in also starts the countdown anew; that is
    // how activity by the user restarts the supervision.
    if (state >= TRKAPP_SUP_RUNNING && state <= TRKAPP_SUP_REPEAT) {
        // A suspended machine still changes its state, but its timer is left untouched.
        if (!x.suspended) {
            const uint32_t ms = x.c->duration[state];
            // A zero time for B is only reported; the timer is started all the same.
            if (is_b && ms == 0) SYSERR_Report(TRKAPP_ERR_SUP_B_NO_DURATION, SYSERR_HERE(), state, 0);
            if (x.c->timer == nullptr) {
                // Each machine has its own expiry function, since the timer call carries no
                // argument to tell them apart.
                x.c->timer = is_b ? OS_TimerCreateCall(TRKAPP_PostSupervisionExpiry) : OS_TimerCreateCall(TRKAPP_SupervisionAExpired);
            }
            OS_TimerStart(x.c->timer, ms);
        }
    } else {
        DeleteTimer(&x.c->timer);
    }
    if (state == x.c->state) {
        // The state is the same but the countdown may have started again, so the progress is
        // worked out anew without a state report.
        UpdateProgress();
        return;
    }
    // Leaving running refills the repeats, so each new alert begins with the full number.
    if (x.c->state == TRKAPP_SUP_RUNNING) g.repeat_count = g.repeat_reload;
    x.c->state = static_cast<uint8_t>(state);
    ReportCombined();
}

void SetA(uint32_t state) { SetMachine(g.a, false, state); }
void SetB(uint32_t state) { SetMachine(g.b, true, state); }

bool In(uint8_t state, std::initializer_list<uint8_t> set) {
    return std::find(set.begin(), set.end(), state) != set.end();
}

void Restart() {
    // A disarmed A is left as it is; B is restarted in any case.
    if (g.armed) SetA(TRKAPP_SUP_RUNNING);
    SetB(TRKAPP_SUP_RUNNING);
}

void SaveEnabled() {
    // If the store cannot be opened, the setting holds in memory only and nothing is reported.
    if (!NV_Begin()) return;
    NV_WriteItem(TRKAPP_SUP_ITEM_ENABLED, &g.sv.switched_on, 1);
    NV_Commit(nullptr);
}

void SaveAndReport(uint32_t value) {
    SaveEnabled();
    TRKAPP_SendSupervisionIndication(value);
    StartProgressTimer();
}

// Handles an expiry that was posted earlier. It goes by the state at this moment, not the one the
// timer was started in. With the built-in times A spends 30 s in running and 10 s in pre-alert
// before the alert.
void Expiry(Machine& x, bool is_b) {
    if (g.combined == TRKAPP_SUP_STOPPED || g.held_alert) return;
    if (g.sv.suspended) {
        // Under the external hold the alert is stored directly, past SetMachine: no action, no
        // report and no timer. TRKAPP_SupervisionResume looks for this state later.
        x.c->state = TRKAPP_SUP_ALERT;
        return;
    }
    switch (x.c->state) {
        case TRKAPP_SUP_RUNNING: SetMachine(x, is_b, TRKAPP_SUP_PREALERT); break;
        case TRKAPP_SUP_PREALERT:
            SetMachine(x, is_b, TRKAPP_SUP_ALERT);
            // Must follow the state change: a held action sets held_alert, after which SetMachine
            // would refuse to enter the alert.
            AlertAction();
            break;
        case TRKAPP_SUP_ALERT:
            // A held or suspended alert does not end by time; it waits for its release or resume.
            if (g.alert_hold || x.suspended) break;
            SetA(g.armed ? TRKAPP_SUP_RUNNING : TRKAPP_SUP_IDLE);
            if (is_b) SetB(TRKAPP_SUP_RUNNING);
            break;
        // The repeat interval is over, so the alert and its action come again.
        case TRKAPP_SUP_REPEAT:
            SetMachine(x, is_b, TRKAPP_SUP_ALERT);
            AlertAction();
            break;
        default: break;
    }
}

// A missing message, or one shorter than 16 bytes, reads as 0, which callers treat like a received
// 0.
uint32_t WordAt12(const OS_Message* msg) {
    if (msg == nullptr || msg->length < 16) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12);
}

uint8_t ByteAt(const OS_Message* msg, uint32_t at) {
    if (msg == nullptr || msg->length < at + 1) return 0;
    return reinterpret_cast<const uint8_t*>(msg)[at];
}

}  // namespace

extern "C" {

// Hands out the live state, not a copy, so the holder sees each change.
TRKAPP_SupervisionState* TRKAPP_GetSupervisionState(void) { return &g.sv; }

void TRKAPP_LoadSupervisionTimerConfig(uint8_t suspend_on_alert, uint8_t entry_selection) {
    g.suspend_on_alert = suspend_on_alert != 0 ? 1 : 0;
    g.entry_selection = entry_selection != 0 ? 1 : 0;
    Need1();

    uint32_t entry = 0;
    const uint16_t entries = DB_GetEntryCount(nullptr, kTable);
    const uint32_t wanted = g.entry_selection;
    for (uint32_t e = 0; e < entries; ++e) {
        // Takes the first entry whose selector byte is 1 with entry selection or 0 without; if
        // none matches, entry 0 is used.
        if ((Read(kEntrySelector, e) & 0xFF) == wanted) {
            entry = e;
            break;
        }
    }

    g.mode = Read(kMode, entry);
    g.switch_default = static_cast<uint8_t>(Read(kSwitchDefault, entry));
    g.kind = Read(kKind, entry);
    g.alert_action = Read(kAlertAction, entry);
    g.flag = static_cast<uint8_t>(Read(kFlag, entry) & 1u);
    g.repeat_reload = Read(kRepeatReload, entry);
    struct Duration {
        DB_ParamId id;
        uint32_t* a;
        uint32_t* b;
        uint32_t error;
    };
    const Duration durations[] = {
        {kBRunning, nullptr, &g.b.c->duration[TRKAPP_SUP_RUNNING], TRKAPP_ERR_SUP_B_RUN_ZERO},
        {kBPreAlert, nullptr, &g.b.c->duration[TRKAPP_SUP_PREALERT], TRKAPP_ERR_SUP_B_PRE_ZERO},
        {kARunning, &g.a.c->duration[TRKAPP_SUP_RUNNING], nullptr, TRKAPP_ERR_SUP_A_RUN_ZERO},
        {kAPreAlert, &g.a.c->duration[TRKAPP_SUP_PREALERT], nullptr, TRKAPP_ERR_SUP_A_PRE_ZERO},
        {kRepeatTime, &g.a.c->duration[TRKAPP_SUP_REPEAT], &g.b.c->duration[TRKAPP_SUP_REPEAT], 0},
    };
    // The table holds seconds and the machines use ms: 30 becomes 30000. A zero is reported,
    // except for the repeat time, and stored nevertheless. The repeat time goes to both machines.
    for (const Duration& d : durations) {
        const uint32_t s = Read(d.id, entry);
        if (s == 0 && d.error != 0) SYSERR_Report(d.error, SYSERR_HERE(), entry, 0);
        if (d.a != nullptr) *d.a = s * 1000;
        if (d.b != nullptr) *d.b = s * 1000;
    }

    if (g.mode != kModeOff) {
        uint32_t direction = 0;
        // Kinds 0 and 1 use A alone, kind 2 uses B alone, kinds 3 and 4 use both. The direction
        // sent to the sensor is 1 for kinds 0 and 3. An unknown kind is reported and leaves the
        // enabled marks as they were.
        switch (g.kind) {
            case 0: g.a.enabled = 1, g.b.enabled = 0, direction = 1; break;
            case 1: g.a.enabled = 1, g.b.enabled = 0, direction = 0; break;
            case 2: g.a.enabled = 0, g.b.enabled = 1, direction = 0; break;
            case 3: g.a.enabled = 1, g.b.enabled = 1, direction = 1; break;
            case 4: g.a.enabled = 1, g.b.enabled = 1, direction = 0; break;
            default: SYSERR_Report(TRKAPP_ERR_SUP_KIND, SYSERR_HERE(), g.kind, 0); break;
        }
        // Only A depends on the sensor, so B alone sends no sensor settings.
        if (g.a.enabled) {
            const uint32_t selector = Read(kThresholds, entry);
            uint16_t pair = kThresholdPairs[0];
            // Selector 2 takes the third pair, 0x2D28; a selector of 4 or more is reported and the
            // first pair is used.
            if (selector < std::size(kThresholdPairs)) {
                pair = kThresholdPairs[selector];
            } else {
                SYSERR_Report(TRKAPP_ERR_SUP_THRESHOLDS, SYSERR_HERE(), selector, 0);
            }
            PostSensorConfig(direction, pair);
        }
    } else {
        g.a.enabled = 0;
        g.b.enabled = 0;
    }
    // Made before the machines start, since a state report restarts only a timer that already
    // exists.
    if (g.mode == kModeAlways) StartProgressTimer();

    // Must precede the start command below, which is ignored until this is set.
    g.configured = 1;
    if (g.mode == kModeSwitchable && g.switch_default == 2) {
        // Preset to 0, so a read that stores nothing leaves the feature off.
        uint8_t item = 0;
        NV_ReadItem(TRKAPP_SUP_ITEM_ENABLED, &item, 1);
        g.sv.switched_on = item != 0 ? 1 : 0;
    } else {
        // Any other combination ignores the stored setting: on for a switch default of 1, off for
        // the rest.
        g.sv.switched_on = g.switch_default == 1 ? 1 : 0;
    }

    PostConfig();
    if (g.sv.switched_on) TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_START);
    if (g.mode == kModeAlways) {
        // This mode runs whatever the switch default says. The mark must be set before the
        // machines are started, or SetMachine would ignore the requests.
        g.sv.switched_on = 1;
        SetB(TRKAPP_SUP_RUNNING);
        if (g.armed) SetA(TRKAPP_SUP_RUNNING);
    }
    // Installed last, so a channel change finds the configuration in place.
    CP_SetChannelListener(TRKAPP_SupervisionChannelChanged);
}

void TRKAPP_SupervisionSetA(uint32_t state) { SetA(state); }
void TRKAPP_SupervisionSetB(uint32_t state) { SetB(state); }

void TRKAPP_SupervisionAExpired(void) {
    // Runs in the timer context. The progress ticks stop only when B has a timer that is no longer
    // running; while B still counts down they go on. The expiry itself is left to the "PERS task".
    if (g.b.c->timer != nullptr && !OS_TimerIsRunning(g.b.c->timer)) StopProgressTimer();
    OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_SUP_A_EXPIRED, 0);
}

void TRKAPP_SupervisionAExpiry(void) { Expiry(g.a, false); }
void TRKAPP_SupervisionBExpiry(void) { Expiry(g.b, true); }

void TRKAPP_SupervisionRepeatTick(void) {
    // Asking for running again restarts B's countdown. With a tick every 2000 ms, B does not reach
    // its pre-alert while A stays disarmed, as long as B's running time is longer than that.
    if (g.b.c->state == TRKAPP_SUP_RUNNING && !g.armed) SetB(TRKAPP_SUP_RUNNING);
}

void TRKAPP_SupervisionControl(uint32_t command) {
    if (!g.configured) return;
    switch (command) {
        // Does not switch the feature on: with switched_on clear the machines stay as they are,
        // though the setting is still saved and the start reported.
        case TRKAPP_SUP_CMD_START:
            SetB(TRKAPP_SUP_RUNNING);
            if (g.armed) SetA(TRKAPP_SUP_RUNNING);
            SaveAndReport(TRKAPP_SUP_STARTED);
            break;
        case TRKAPP_SUP_CMD_DISABLE:
            if (!g.sv.switched_on) break;
            // An alert under way cannot be switched off by the user: the command is answered with
            // a refusal and nothing changes.
            if (In(g.a.c->state, {TRKAPP_SUP_ALERT, TRKAPP_SUP_REPEAT}) ||
                In(g.b.c->state, {TRKAPP_SUP_ALERT, TRKAPP_SUP_REPEAT})) {
                TRKAPP_SendSupervisionIndication(TRKAPP_SUP_DISABLE_REFUSED);
                break;
            }
            // A stopped machine keeps that state; only the others go to idle.
            if (g.b.c->state != TRKAPP_SUP_STOPPED) SetB(TRKAPP_SUP_IDLE);
            if (g.a.c->state != TRKAPP_SUP_STOPPED) SetA(TRKAPP_SUP_IDLE);
            DeleteTimer(&g.repeat_timer);
            // Cleared after the machines went to idle, because SetMachine ignores requests once it
            // is 0.
            g.sv.switched_on = 0;
            SaveEnabled();
            TRKAPP_SendSupervisionIndication(TRKAPP_SUP_DISABLED);
            // Has to come after the state changes, whose report may have started the progress
            // timer again.
            StopProgressTimer();
            UpdateProgress();
            break;
        case TRKAPP_SUP_CMD_ENABLE:
            if (g.sv.switched_on) break;
            // Set before the machines are started, the reverse of the order used for disabling.
            g.sv.switched_on = 1;
            if (g.b.c->state != TRKAPP_SUP_STOPPED) SetB(TRKAPP_SUP_RUNNING);
            if (g.armed && g.a.c->state != TRKAPP_SUP_STOPPED) SetA(TRKAPP_SUP_RUNNING);
            SaveAndReport(TRKAPP_SUP_ENABLED);
            break;
        case TRKAPP_SUP_CMD_STOP:
            SetB(TRKAPP_SUP_STOPPED);
            SetA(TRKAPP_SUP_STOPPED);
            g.sv.duration = 0;
            g.sv.remaining = 0;
            // Sent directly, so the display gets the end value even if the stored per-mille value
            // is already 1000.
            if (g.combined != 0) PostProgress(1000, 0);
            UpdateProgress();
            break;
        case TRKAPP_SUP_CMD_RESUME:
            if (g.sv.switched_on) {
                // Takes B out of the stopped state before a pending switch-off is applied, since
                // disabling leaves a stopped machine untouched.
                SetB(TRKAPP_SUP_RUNNING);
                if (g.switch_pending) {
                    // A switch change that arrived during the stop is used up here, once.
                    g.switch_pending = 0;
                    if (g.switch_state == 0) TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_DISABLE);
                }
                SetA(g.armed ? TRKAPP_SUP_RUNNING : TRKAPP_SUP_IDLE);
            } else {
                SetB(TRKAPP_SUP_IDLE);
                if (g.switch_pending) {
                    g.switch_pending = 0;
                    SetB(TRKAPP_SUP_IDLE);
                    if (g.switch_state != 0) TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_ENABLE);
                }
                SetA(TRKAPP_SUP_IDLE);
            }
            break;
        default: break;
    }
}

// Restarts machines that stand in alert or stopped. Without force only a machine marked as
// suspended is touched. A non-zero repeat sends it to the repeat state, so the alert comes again;
// zero starts a new running countdown.
void TRKAPP_SupervisionResume(uint32_t repeat, uint32_t force) {
    if (g.mode == kModeOff) return;
    const bool r = repeat != 0;
    auto stopped = [](const Machine& m) { return m.c->state == TRKAPP_SUP_ALERT || m.c->state == TRKAPP_SUP_STOPPED; };
    if (g.a.suspended || force != 0) {
        // Cleared before the state change, since a suspended machine gets no timer. It is cleared
        // even when the external hold then prevents the restart.
        g.a.suspended = 0;
        if (!g.sv.suspended && stopped(g.a) && g.a.enabled) {
            SetA(g.armed ? (r ? TRKAPP_SUP_REPEAT : TRKAPP_SUP_RUNNING) : TRKAPP_SUP_IDLE);
        }
    }
    if (g.b.suspended || force != 0) {
        g.b.suspended = 0;
        if (!g.sv.suspended && stopped(g.b) && g.b.enabled) {
            // When B repeats its alert, A is kept idle so that B alone counts.
            SetA(r ? TRKAPP_SUP_IDLE : g.armed ? TRKAPP_SUP_RUNNING : TRKAPP_SUP_IDLE);
            SetB(r ? TRKAPP_SUP_REPEAT : TRKAPP_SUP_RUNNING);
        }
    }
}

// Byte 12 of the message chooses between repeat and running; a message too short to hold it means
// running.
void TRKAPP_SupervisionConfigUpdate(const OS_Message* msg) { TRKAPP_SupervisionResume(ByteAt(msg, 12), 0); }

// Treated as an alert that did not get through: suspended machines go to repeat.
void TRKAPP_SupervisionChannelLost(const OS_Message* /*msg*/) { TRKAPP_SupervisionResume(1, 0); }

void TRKAPP_SupervisionHoldEvent(const OS_Message* msg) {
    switch (WordAt12(msg)) {
        case 0:
        // From here on expiries only store the alert, and resuming restarts nothing.
        case 1: g.sv.suspended = 1; break;
        case 2:
        case 16:
            // The hold must be lifted first, since TRKAPP_SupervisionResume restarts no machine
            // while it is set.
            g.sv.suspended = 0;
            TRKAPP_SupervisionResume(0, 0);
            break;
        // Forces the restart but leaves the hold as it is. During a hold it therefore only clears
        // the machines' suspended marks.
        case 4: TRKAPP_SupervisionResume(0, 1); break;
        default: break;
    }
}

void TRKAPP_SupervisionHoldAlert(void) { g.alert_hold = 1; }

void TRKAPP_SupervisionReleaseAlert(void) {
    // Both marks are cleared before the action runs: with the hold still set the action would only
    // be put off again.
    g.alert_hold = 0;
    if (!g.held_alert) return;
    g.held_alert = 0;
    AlertAction();
}

// The value 2 arms A and 1 disarms it; with the feature on and no hold, other values do nothing.
void TRKAPP_SupervisionArm(uint32_t value) {
    if (!g.sv.switched_on || g.sv.suspended) {
        // While the feature is off or held, only the sensor's word is kept; the next start or
        // resume reads it.
        g.armed = value == 2 ? 1 : 0;
        return;
    }
    if (value == 1) {
        // The repeat timer is started only on the step from armed to disarmed, so repeated reports
        // of 1 do not start it anew.
        if (g.armed) {
            g.armed = 0;
            if (g.kind == kRepeatKind) {
                if (g.repeat_timer == nullptr) g.repeat_timer = OS_TimerCreateCall(TRKAPP_PostSupervisionRestartTick);
                OS_TimerStartPeriodic(g.repeat_timer, TRKAPP_SUP_REPEAT_TICK_MS);
            }
        }
        if (In(g.a.c->state, {TRKAPP_SUP_RUNNING, TRKAPP_SUP_PREALERT, TRKAPP_SUP_REPEAT, TRKAPP_SUP_NOT_ALLOWED})) {
            // B starts before A goes idle, so the combined state does not drop to idle in between.
            SetB(TRKAPP_SUP_RUNNING);
            SetA(TRKAPP_SUP_IDLE);
        } else if (g.a.c->state == TRKAPP_SUP_IDLE) {
            SetB(TRKAPP_SUP_RUNNING);
        }
    } else if (value == 2) {
        g.armed = 1;
        // Only stopped, so the next disarming can use the same timer.
        if (Running(g.repeat_timer)) OS_TimerStop(g.repeat_timer);
        // An A that is already counting is not restarted by another arming report.
        if (g.a.c->state == TRKAPP_SUP_IDLE) SetA(TRKAPP_SUP_RUNNING);
    }
}

void TRKAPP_SupervisionModeEvent(const OS_Message* msg) { TRKAPP_SupervisionEvent(WordAt12(msg)); }

void TRKAPP_SupervisionEvent(uint32_t event) {
    ++g.mode_events;
    const uint8_t c = g.combined;
    // In alert or stopped no mode event has an effect; those states end by resume, release, expiry
    // or command.
    if (c == TRKAPP_SUP_ALERT || c == TRKAPP_SUP_STOPPED) return;
    uint32_t h = event;
    // Event 3 takes its meaning from the combined state: in running (1) it acts as 2, in pre-alert
    // (2) as 0, and in any other state it matches no case and does nothing.
    if (h == 3) {
        if (c == 1) h = 2;
        else if (c == 2) h = 0;
    }
    // In pre-alert or repeat these two events restart the countdowns whatever the single machines
    // are doing; otherwise they go through the cases below.
    if ((h == 2 || h == 6) && (c == 2 || c == 4)) {
        Restart();
        return;
    }
    switch (h) {
        case 0: Restart(); break;
        case 2:
            if (g.b.c->state == TRKAPP_SUP_RUNNING) Restart();
            break;
        case 4:
            // Alert, stopped and "not allowed" are missing from the list, so a machine in one of
            // them is not taken to idle.
            if (In(g.a.c->state, {0, 1, 2, 4})) SetA(TRKAPP_SUP_IDLE);
            if (In(g.b.c->state, {0, 1, 2, 4})) SetB(TRKAPP_SUP_IDLE);
            break;
        case 5:
            // Starts only idle machines, so a countdown already under way keeps its time.
            if (g.a.c->state == TRKAPP_SUP_IDLE && g.armed) SetA(TRKAPP_SUP_RUNNING);
            if (g.b.c->state == TRKAPP_SUP_IDLE) SetB(TRKAPP_SUP_RUNNING);
            break;
        case 6:
            // Unlike event 5 this also restarts machines that are counting, with the full time.
            if (In(g.a.c->state, {0, 1, 2}) && g.armed) SetA(TRKAPP_SUP_RUNNING);
            if (In(g.b.c->state, {0, 1, 2})) SetB(TRKAPP_SUP_RUNNING);
            break;
        default: break;
    }
}

void TRKAPP_SupervisionSwitch(const OS_Message* msg) {
    const uint8_t kind = ByteAt(msg, 8);
    const uint8_t on = ByteAt(msg, 12) != 0 ? 1 : 0;
    g.switch_state = on;
    const bool stopped_or_alert = g.combined == TRKAPP_SUP_ALERT || g.combined == TRKAPP_SUP_STOPPED;
    // A change that arrives during a hold, alert or stop is noted, and the resume command applies
    // it according to switch_state.
    if (kind == kSwitchKindExternal && (g.sv.suspended || stopped_or_alert)) g.switch_pending = 1;
    const bool report_ignored = kind != kSwitchKindExternal;
    if (g.mode == kModeOff) {
        if (report_ignored) TRKAPP_SendSupervisionIndication(TRKAPP_SUP_SWITCH_IGNORED);
        return;
    }
    // The switch acts only when it differs from the present setting. The same position again is
    // answered as ignored, except for kind 4, which gets no such answer.
    if (g.sv.switched_on && !on) {
        // A stopped supervision is not changed here; a change noted as pending above waits for the
        // resume command.
        if (g.combined == TRKAPP_SUP_STOPPED) return;
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_DISABLE);
        SIG_BroadcastRadioEvent(kRadioEventOff);
    } else if (!g.sv.switched_on && on) {
        if (g.combined == TRKAPP_SUP_STOPPED || g.sv.suspended) return;
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_ENABLE);
        SIG_BroadcastRadioEvent(kRadioEventOn);
    } else if (report_ignored) {
        TRKAPP_SendSupervisionIndication(TRKAPP_SUP_SWITCH_IGNORED);
    }
}

void TRKAPP_SupervisionChannelChanged(uint16_t channel) {
    // Stored first, because the checks below read the permission of this channel.
    g.channel = channel;
    const std::initializer_list<uint8_t> recheck = {TRKAPP_SUP_RUNNING, TRKAPP_SUP_PREALERT, TRKAPP_SUP_NOT_ALLOWED};
    // The request for "not allowed" works as a recheck. On a forbidden channel a counting machine
    // goes there; on an allowed one a counting machine goes on undisturbed and a waiting one
    // starts running. Idle machines are not touched.
    if (In(g.a.c->state, recheck)) SetA(TRKAPP_SUP_NOT_ALLOWED);
    if (In(g.b.c->state, recheck)) SetB(TRKAPP_SUP_NOT_ALLOWED);
}

bool TRKAPP_SupervisionAllowed(void) { return Allowed(); }

void TRKAPP_SupervisionViewForTest(TRKAPP_SupervisionView* out) {
    TRKAPP_SupervisionView v{};
    v.configured = g.configured;
    v.enabled = g.sv.switched_on;
    v.a_state = g.a.c->state;
    v.b_state = g.b.c->state;
    v.a_enabled = g.a.enabled;
    v.b_enabled = g.b.enabled;
    v.a_suspended = g.a.suspended;
    v.b_suspended = g.b.suspended;
    v.armed = g.armed;
    v.external_hold = g.sv.suspended;
    v.alert_hold = g.alert_hold;
    v.held_alert = g.held_alert;
    v.switch_state = g.switch_state;
    v.switch_pending = g.switch_pending;
    v.combined = g.combined;
    v.per_mille = g.per_mille;
    v.mode = g.mode;
    v.kind = g.kind;
    v.alert_action = g.alert_action;
    v.repeat_count = g.repeat_count;
    v.repeat_reload = g.repeat_reload;
    v.total_ms = g.sv.duration;
    v.remaining_ms = g.sv.remaining;
    v.channel = g.channel;
    std::copy(std::begin(g.a.c->duration), std::end(g.a.c->duration), v.a_duration);
    std::copy(std::begin(g.b.c->duration), std::end(g.b.c->duration), v.b_duration);
    // Tells whether the timer runs, not just whether it exists.
    v.a_timer_running = Running(g.a.c->timer) ? 1 : 0;
    v.b_timer_running = Running(g.b.c->timer) ? 1 : 0;
    v.progress_running = Running(g.progress_timer) ? 1 : 0;
    v.repeat_running = Running(g.repeat_timer) ? 1 : 0;
    v.mode_events = g.mode_events;
    *out = v;
}

void TRKAPP_SupervisionResetForTest(void) {
    // Timers belong to the board run that made them; a fresh run starts
    // with none.
    ResetState();
}
}
