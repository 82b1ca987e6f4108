// The watch list (see the header).
#include "trunked_app/trkapp_watch.h"

#include <algorithm>
#include <cstring>

#include "location/zones/loc_zones.h"
#include "maintenance/sci_commands.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_options_watch.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

constexpr DB_ParamId kConfigured = 0x012616;
constexpr DB_ParamId kPeriodSeconds = 0x012617;

constexpr uint32_t kErrNotInitialised = 139;

// Mode classes handed to the periodic feature.
constexpr uint32_t kClassNone = 0;
constexpr uint32_t kClassLocation = 1;
constexpr uint32_t kClassWatch = 2;

struct State {
    TRKAPP_WatchRecord record;
    uint8_t status;
    uint8_t source;
    bool enabled;
    bool configured;
    bool timer_allowed;
    uint32_t period_ms;
    OS_Timer* timer;
    bool running;
    bool initialised;
    bool reported;
    uint32_t mode_class;
};
State g{};

uint32_t Db1(DB_ParamId id) {
    if (!DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

// ---- settings image (item 34)

void Encode(const TRKAPP_WatchRecord& r, uint8_t* p) {
    std::memset(p, 0, TRKAPP_WATCH_RECORD_BYTES);
    be::Put32(p, r.mode);
    p[4] = r.count;
    p[5] = r.spare;
    for (uint32_t i = 0; i < TRKAPP_WATCH_VALUES; ++i) be::Put16(p + 6 + 2 * i, r.values[i]);
}

void Decode(const uint8_t* p, TRKAPP_WatchRecord* r) {
    r->mode = be::Get32(p);
    r->count = std::min<uint8_t>(p[4], TRKAPP_WATCH_VALUES);
    r->spare = p[5];
    for (uint32_t i = 0; i < TRKAPP_WATCH_VALUES; ++i) r->values[i] = be::Get16(p + 6 + 2 * i);
}

void Persist() {
    uint8_t image[TRKAPP_WATCH_RECORD_BYTES];
    Encode(g.record, image);
    if (!NV_Begin()) return;
    NV_WriteItem(TRKAPP_SETTING_WATCH, image, sizeof image);
    NV_Commit(nullptr);
}

// ---- reports

void PutValues(uint8_t* p) {
    for (uint32_t i = 0; i < TRKAPP_WATCH_VALUES; ++i) be::Put16(p + 2 * i, g.record.values[i]);
}

// 0x2C14 {u32 mode, u8 source, u8 count, 20 u16 values} to the list models.
void SendList() {
    struct {
        OS_Message head;
        uint8_t body[TRKAPP_WATCH_LIST_LENGTH - sizeof(OS_Message)];
    } m{};
    static_assert(sizeof m == TRKAPP_WATCH_LIST_LENGTH);
    m.head = OS_Message{sizeof m, TRKAPP_MSG_WATCH_LIST, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, g.record.mode);
    m.body[4] = g.source;
    m.body[5] = g.record.count;
    PutValues(m.body + 6);
    OS_PostMessage(OS_TASK_PERS, &m.head);
    g.reported = true;
}

// ---- inactivity timer

void ExpiryStep(void*) {
    g.running = false;
    g.status = TRKAPP_WATCH_EXPIRED;
    g.record.mode = TRKAPP_WATCH_MODE_EXPIRED;
    TRKAPP_WatchListReport(TRKAPP_WATCH_REPORT_CHANGE);
    g.record.mode = 0;
    g.record.count = 0;
    g.record.values[0] = 0xFFFF;
    SendList();
}

// Timer context: the step runs in the "PERS task".
void OnTimer() { OS_PostCall(OS_TASK_PERS, &ExpiryStep); }

// Only an allowed timer (configured and enabled) ever runs: a period on its
// own does not start it.
void StartTimer() {
    if (g.period_ms == 0 || !g.timer_allowed) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&OnTimer);
    if (g.timer == nullptr) return;
    OS_TimerStart(g.timer, g.period_ms);
    g.running = true;
}

void TimerControl() {
    if (!LOC_AreListsActive()) return;
    if (g.timer_allowed) {
        StartTimer();
    } else if (g.running) {
        if (g.timer != nullptr) OS_TimerStop(g.timer);
        g.running = false;
    }
}

uint32_t ClassOf(uint32_t mode, uint32_t current) {
    if ((mode >= 1 && mode <= 5) || mode == TRKAPP_WATCH_MODE_EXPIRED) return kClassWatch;
    if (mode == 6 || mode == 7) return kClassLocation;
    return current;
}

// ---- sources

void LocationStep(void* payload) {
    LOC_ConsumerRecord r{};
    std::memcpy(&r, payload, sizeof r);
    static constexpr uint32_t kModes[] = {7, 6, 2, 3, 5, 0};
    if (r.class_code >= std::size(kModes)) return;
    g.source = r.any_code5;
    const bool with_values = r.class_code >= 2 && r.class_code <= 4;
    TRKAPP_WatchListSetMode(kModes[r.class_code], with_values ? r.count : 0, with_values ? r.values : nullptr);
    if (!g.reported) SendList();
}

// Serial command interface and trunked options: kind 0 -> 1, 1 -> 4,
// other -> 0, with the value's high half as the one value.
void KindValueStep(void* payload) {
    const auto* r = static_cast<const TRKAPP_WatchKindValue*>(payload);
    const uint32_t mode = r->kind == 0 ? 1 : r->kind == 1 ? 4 : 0;
    const uint16_t value = static_cast<uint16_t>(r->value >> 16);
    TRKAPP_WatchListSetMode(mode, 1, &value);
}

void PostKindValue(uint32_t kind, uint32_t value) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &KindValueStep, sizeof(TRKAPP_WatchKindValue));
    const TRKAPP_WatchKindValue r{kind, value};
    std::memcpy(payload, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_PERS);
}

void OnSci(const SCI_KindValue* record) { TRKAPP_WatchOnSciRecord(record); }
void OnOptions(const TRKAPP_WatchKindValue* record) { TRKAPP_WatchOnOptionsRecord(record); }
void OnLocation(const LOC_ConsumerRecord* record) { TRKAPP_WatchOnLocationRecord(record); }

}  // namespace

extern "C" {

void TRKAPP_WatchListInit(uint8_t enabled) {
    g.source = 0;
    g.reported = false;
    g.enabled = enabled != 0;
    g.status = TRKAPP_WATCH_NONE;
    g.record = TRKAPP_WatchRecord{};
    uint8_t image[TRKAPP_WATCH_RECORD_BYTES];
    if (NV_ReadItem(TRKAPP_SETTING_WATCH, image, sizeof image)) Decode(image, &g.record);
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, kConfigured, SYSERR_HERE());
    g.period_ms = (Db1(kPeriodSeconds) & 0xFFFF) * 1000;
    g.configured = Db1(kConfigured) == 1;
    g.timer_allowed = g.configured && g.enabled;
    TRKAPP_WatchListReport(TRKAPP_WATCH_REPORT_INIT);
    g.initialised = true;
}

void TRKAPP_WatchListStart(void) {
    if (!g.initialised) {
        SYSERR_Report(kErrNotInitialised, SYSERR_HERE(), 0, 0);
        return;
    }
    if (g.configured) {
        SCI_SetWatchCallback(&OnSci);
        TRKAPP_SetOptionsWatchCallback(&OnOptions);
        SendList();
        g.mode_class = kClassWatch;
    } else {
        LOC_SetListRecordCallback(&OnLocation);
        g.mode_class = kClassNone;
    }
    TRKAPP_WatchListReport(TRKAPP_WATCH_REPORT_START);
    StartTimer();
}

void TRKAPP_WatchListSetMode(uint32_t mode, uint32_t count, const uint16_t* values) {
    // The sources never give more than 20 values; more are cut to 20.
    const auto n = static_cast<uint8_t>(std::min(count, TRKAPP_WATCH_VALUES));
    TRKAPP_WatchRecord& r = g.record;
    if (mode == r.mode && r.mode != 0 && g.status == TRKAPP_WATCH_WATCHING && n == r.count &&
        (n == 0 || values == nullptr || std::equal(values, values + n, r.values))) {
        TimerControl();
        return;
    }
    if (mode == 0 && g.status < TRKAPP_WATCH_OFF) {
        StartTimer();
        g.status = TRKAPP_WATCH_OFF;
        return;
    }
    if (g.status == TRKAPP_WATCH_EXPIRED) TRKAPP_KickFeatureTimer();
    g.status = TRKAPP_WATCH_WATCHING;
    TimerControl();
    r.mode = mode;
    std::fill(std::begin(r.values), std::end(r.values), uint16_t{0});
    if (values != nullptr) {
        r.count = n;
        std::copy(values, values + n, r.values);
    } else {
        r.count = 0;
    }
    g.mode_class = ClassOf(mode, g.mode_class);
    TRKAPP_SetFeatureMode(g.mode_class);
    Persist();
    TRKAPP_WatchListReport(TRKAPP_WATCH_REPORT_CHANGE);
    SendList();
}

// 0x1436 {u32 kind, u32 mode, u8 feature state, u8 count, 20 u16 values}.
void TRKAPP_WatchListReport(uint32_t kind) {
    if (!g.enabled || g.record.mode == 0) return;
    struct {
        OS_Message head;
        uint8_t body[TRKAPP_WATCH_REPORT_LENGTH - sizeof(OS_Message)];
    } m{};
    static_assert(sizeof m == TRKAPP_WATCH_REPORT_LENGTH);
    m.head = OS_Message{sizeof m, TRKAPP_MSG_WATCH_REPORT, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, kind);
    be::Put32(m.body + 4, g.record.mode);
    m.body[8] = static_cast<uint8_t>(TRKAPP_GetFeatureState());
    m.body[9] = g.record.count;
    PutValues(m.body + 10);
    OS_PostMessage(OS_TASK_PERS, &m.head);
}

void TRKAPP_WatchOnLocationRecord(const LOC_ConsumerRecord* record) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &LocationStep, sizeof(LOC_ConsumerRecord));
    std::memcpy(payload, record, sizeof(LOC_ConsumerRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_WatchOnSciRecord(const SCI_KindValue* record) { PostKindValue(record->kind, record->value); }

void TRKAPP_WatchOnOptionsRecord(const TRKAPP_WatchKindValue* record) { PostKindValue(record->kind, record->value); }

bool TRKAPP_WatchListNotExpired(void) { return g.status != TRKAPP_WATCH_EXPIRED; }

void TRKAPP_PersistFeatureState(uint8_t state) {
    if (!NV_Begin()) return;
    NV_WriteItem(2, &state, 1);
    NV_Commit(nullptr);
}

const TRKAPP_WatchRecord* TRKAPP_GetWatchRecordForTest(void) { return &g.record; }
uint8_t TRKAPP_GetWatchStatusForTest(void) { return g.status; }
uint32_t TRKAPP_GetWatchClassForTest(void) { return g.mode_class; }
void TRKAPP_WatchResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = State{};
}
}
