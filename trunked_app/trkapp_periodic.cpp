// The periodic feature (see the header).
#include "trunked_app/trkapp_periodic.h"

#include <cstring>

#include "maintenance/sci_commands.h"
#include "pers/pers_features.h"
#include "pers/pers_startup.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunked_app/trkapp_watch.h"

namespace {

constexpr DB_ParamId kEnabled = 0x012613;
constexpr DB_ParamId kPeriodSeconds = 0x012615;

// Body offset of 0x1C71 (after the head and the address block).
constexpr uint32_t kFeatureEventBody = sizeof(OS_Message) + 4;
constexpr uint16_t kNoValue = 0xFFFF;

// Last key: none yet, released, pressed.
constexpr uint8_t kKeyReleased = 1;
constexpr uint8_t kKeyPressed = 2;

// Shared by the timer, key, message and watch-list paths. The timer callback itself touches none
// of it and posts ExpiryStep to the "PERS task" instead.
struct State {
    uint8_t s;            // 1 on, 0 off (counting down)
    bool enabled;
    uint32_t period_ms;   // 0: no countdown
    OS_Timer* timer;
    uint32_t mode;        // 2 at initialisation, then the watch list's class
    // 1 keeps the countdown from being started or restarted; set by mode 2, cleared by an accepted
    // state request.
    uint8_t held;
    uint8_t start_flag;
    // Recorded even while the feature is disabled or not yet started, because the start step and
    // the expiry step both consult it.
    uint8_t last_key;
    bool initialised;
    bool started;
};
State g{};

// Whether the radio runs conventional (the start-up's decision; tests may
// answer instead).
bool (*g_conventional)(void) = &PERS_IsConventionalMode;

// An absent parameter reads as 0, which means feature disabled or no countdown.
uint32_t Db1(DB_ParamId id) {
    if (!DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

void PostFrame() {
    if (!g_conventional()) return;
    const SCI_EventFrame frame{TRKAPP_SCI_FEATURE_LETTER, g.s, 0xFFFFFFFFu};
    SCI_PostEventFrame(&frame);
}

// Does not compare with the old state, so a repeated call stores and announces again. The notice
// carries the inverse: state 1 sends 0, state 0 sends 1.
void SetState(uint8_t state, uint8_t b) {
    g.s = state;
    TRKAPP_PersistFeatureState(g.s);
    PERS_PostSystemNotice(TRKAPP_NOTICE_PERIODIC_FEATURE, static_cast<uint32_t>(state ^ 1), 0, b);
    PostFrame();
    TRKAPP_WatchListReport(TRKAPP_WATCH_REPORT_CHANGE);
}

// ---- countdown

void ExpiryStep(void*) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    // The state is tested again because it may have changed while this step was queued. After a
    // key release the feature stays off although the period has run out.
    if (g.s == 0 && g.last_key != kKeyReleased && TRKAPP_WatchListNotExpired()) SetState(1, 1);
}

// Timer context: the step runs in the "PERS task".
void OnTimer() { OS_PostCall(OS_TASK_PERS, &ExpiryStep); }

// Does nothing unless the state is off, not held and a period is configured. The timer is created
// on first need, since the expiry step deletes it.
void StartCountdown() {
    if (g.period_ms == 0 || g.s != 0 || g.held != 0) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&OnTimer);
    if (g.timer == nullptr) return;
    OS_TimerStart(g.timer, g.period_ms);
}

// ---- key step

void KeyStep(void* payload) {
    TRKAPP_KeyEvent e{};
    std::memcpy(&e, payload, sizeof e);
    const bool press = e.key != 0;
    g.last_key = press ? kKeyPressed : kKeyReleased;
    if (!g.started || !g.enabled) return;
    // A press acts only on an off state and a release only on an on state, so repeated key events
    // cause no second notice.
    if (press ? g.s != 0 : g.s != 1) return;
    SetState(press ? 1 : 0, 1);
    if (press || e.value == kNoValue) return;
    struct {
        OS_Message head;
        uint8_t body[4];
    } m{};
    // Reached only by a release that turned the state off and carries a value; 0x1234 goes out as
    // bytes 12 34 00 00.
    m.head = OS_Message{sizeof m, TRKAPP_MSG_FEATURE_KEY_VALUE, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, e.value);
    static_assert(sizeof m == 12);
    OS_PostMessage(OS_TASK_PERS, &m.head);
}

}  // namespace

extern "C" {

void TRKAPP_PeriodicFeatureInit(void) {
    STANDIN_Call("TRKAPP_PeriodicFeatureInit", nullptr);
    g.started = false;
    g.initialised = false;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, kEnabled, SYSERR_HERE());
    g.enabled = (Db1(kEnabled) & 1) != 0;
    g.period_ms = 0;
    if (g.enabled) {
        g.mode = 2;
        // Only the low 16 bits count, so the product fits 32 bits: 30 gives 30000 ms, the largest,
        // 65535, gives 65535000 ms.
        g.period_ms = (Db1(kPeriodSeconds) & 0xFFFF) * 1000;
        uint8_t stored = 0;
        // Without a stored item the feature begins switched on.
        g.s = NV_ReadItem(TRKAPP_SETTING_FEATURE_STATE, &stored, 1) ? stored : 1;
    }
    TRKAPP_WatchListInit(g.enabled ? 1 : 0);
    g.initialised = true;
}

void TRKAPP_SetStartFlag(uint32_t flag) {
    STANDIN_Call("TRKAPP_SetStartFlag", nullptr, flag);
    g.start_flag = static_cast<uint8_t>(flag);
}

void TRKAPP_ReloadFeatureConfig(void) {
    STANDIN_Call("TRKAPP_ReloadFeatureConfig", nullptr);
    if (!g.initialised) return;
    if (g.enabled) {
        // An on state with the start flag set is kept as it is. Otherwise a last key release
        // forces off; with the flag clear, an off state turns on if a period exists (s 0, period
        // 30000 gives 1) and stays off if the period is 0.
        if (g.s == 0 || g.start_flag == 0) {
            if (g.last_key == kKeyReleased) {
                g.s = 0;
            } else if (g.start_flag == 0) {
                g.s = (g.s != 0 || g.period_ms != 0) ? 1 : 0;
            }
            TRKAPP_PersistFeatureState(g.s);
        }
        if (g.s == 0) StartCountdown();
        PERS_PostSystemNotice(TRKAPP_NOTICE_PERIODIC_FEATURE, g.s == 0 ? 1 : 0, 0, 0);
        PostFrame();
    }
    TRKAPP_WatchListStart();
    // Set last, and also when the feature is disabled; until then key steps only record the key.
    g.started = true;
}

uint32_t TRKAPP_SetPeriodicFeatureState(uint32_t state) {
    STANDIN_Call("TRKAPP_SetPeriodicFeatureState", nullptr, state);
    // While held, only request 1 gets through, and it ends the hold.
    if (!g.enabled || (g.held != 0 && state != 1)) return state ^ 1;
    g.held = 0;
    SetState(1, state != 1 ? 1 : 0);
    return state;
}

void TRKAPP_SetPeriodicFeatureMode(uint32_t mode) {
    STANDIN_Call("TRKAPP_SetPeriodicFeatureMode", nullptr, mode);
    if (!g.enabled) return;
    // Mode 0 turns an on state off only while the stored class is 2; modes 1 and 2 do so
    // regardless. When already off, only mode 2 proceeds, to set the hold.
    const bool off = (g.s == 1 && (mode != 0 || g.mode == 2)) || (g.s == 0 && mode == 2);
    if (!off) return;
    SetState(0, 0);
    if (mode != 2) {
        StartCountdown();
    } else {
        g.held = 1;
        if (g.timer != nullptr && OS_TimerIsRunning(g.timer)) OS_TimerStop(g.timer);
    }
}

void TRKAPP_HandleFeatureEvent(OS_Message* msg) {
    STANDIN_Call("TRKAPP_HandleFeatureEvent", msg);
    // The first body word lies at offset 12, so at least 16 bytes are needed.
    if (msg == nullptr || msg->length < kFeatureEventBody + 4) return;
    const uint32_t first = be::Get32(reinterpret_cast<const uint8_t*>(msg) + kFeatureEventBody);
    if (first != 0 || !g.enabled || g.s != 0 || g.held != 0) return;
    // Only a countdown already running is extended; this event never starts one.
    if (g.timer == nullptr || !OS_TimerIsRunning(g.timer)) return;
    OS_TimerStart(g.timer, g.period_ms);
}

void TRKAPP_HandlePeriodicFeatureRequest(const OS_Message* msg) {
    constexpr uint32_t kHoldAt = 20;
    if (msg == nullptr || msg->length <= kHoldAt) return;
    const uint8_t hold = reinterpret_cast<const uint8_t*>(msg)[kHoldAt];
    // A zero byte without a hold in force changes nothing.
    if (g.held != 0 && hold == 0) {
        TRKAPP_SetPeriodicFeatureState(1);
    } else if (hold != 0 && g.enabled) {
        TRKAPP_SetPeriodicFeatureMode(2);
    }
}

void TRKAPP_PostKeyEvent(const TRKAPP_KeyEvent* event) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &KeyStep, sizeof(TRKAPP_KeyEvent));
    std::memcpy(payload, event, sizeof(TRKAPP_KeyEvent));
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t TRKAPP_GetFeatureState(void) { return g.s; }
bool TRKAPP_IsFeatureHeld(void) { return g.held != 0; }
bool TRKAPP_IsFeatureEnabled(void) { return g.enabled; }
void TRKAPP_SetFeatureMode(uint32_t mode_class) { g.mode = mode_class; }

void TRKAPP_KickFeatureTimer(void) {
    // An existing timer, running or stopped, is left alone; without one the expiry step is queued
    // at once instead of after a period.
    if (g.period_ms != 0 && g.timer == nullptr) OS_PostCall(OS_TASK_PERS, &ExpiryStep);
}

void TRKAPP_SetPeriodicFeatureForTest(bool held, bool enabled) {
    g.held = held ? 1 : 0;
    g.enabled = enabled;
}

void TRKAPP_PeriodicSetConventionalForTest(bool (*query)(void)) {
    g_conventional = query != nullptr ? query : &PERS_IsConventionalMode;
}

void TRKAPP_PeriodicResetForTest(void) {
    // Must precede the clearing of the state, which would lose the timer handle.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = State{};
    g_conventional = &PERS_IsConventionalMode;
}
}
