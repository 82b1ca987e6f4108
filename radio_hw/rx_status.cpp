// Receiver status signals, signal-level thresholds and squelch.
#include "radio_hw/rx_status.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_words.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// ---- statistics
UTIL_TimingSet* g_stats;
// The order must match the signal numbers given to RXSTAT_MarkSignal, because a name is found only
// by its position.
constexpr const char* kSignalNames[RXSTAT_SIGNALS] = {
    "RX_ON", "RSSI", "SQUELCH", "SUB_SIG", "DIG_SYNC_INVALID", "DIG_SYNC_VALID", "DIG_PREAMBLE", "UNMUTE",
};

// ---- threshold configuration (dB)
constexpr uint32_t kNoIndex = 5;
// The level is the upper edge of a threshold and the hysteresis is the distance down to its lower
// edge, both in whole dB.
struct LevelPair {
    int16_t level;
    int16_t hysteresis;
};
// The configured entries are chosen by the index of a level configuration, the selectable ones by
// IOTXRX_SelectLevelIndex. The remaining pairs have one fixed use each.
struct Thresholds {
    LevelPair configured[3];
    LevelPair selectable[4];
    LevelPair second;
    LevelPair alarm;
    bool alarm_enabled;
};
constexpr Thresholds kDefaultThresholds = {
    {{-110, 4}, {-110, 4}, {-110, 4}},
    {{-115, 4}, {-115, 4}, {-115, 4}, {-115, 4}},
    {-120, 4},
    {-30, 20},
    false,
};
constexpr LevelPair kFloor = {-120, 4};
// Used when the selected threshold is wanted but no index has been chosen.
constexpr LevelPair kNoSelection = {-115, 4};

Thresholds g_thresholds = kDefaultThresholds;
// Values 0 to 3 pick a selectable pair. The no-index value lies outside that range, so the "below
// 4" tests treat it as no choice.
uint32_t g_selected = kNoIndex;
uint32_t g_config_index;
bool g_override_set;
LevelPair g_override;

// The published list: written whole under the scheduler lock, read by the
// "IO_HI task" from a copy taken under it.
IOTXRX_ThresholdList g_list;
// Indexed by threshold kind, not by position in the published list.
uint8_t g_state[IOTXRX_THRESHOLDS];

// ---- monitors and listeners
constexpr uint32_t kMonitors = 5, kListeners = 8, kSampleListeners = 4;
// A null callback marks a free slot, here and in the two listener tables.
struct Monitor {
    uint8_t always;
    uint32_t filter;
    uint32_t kind;
    IOTXRX_LevelMonitor* callback;
};
struct Listener {
    uint32_t kind;
    IOTXRX_LevelListener* callback;
};
Monitor g_monitors[kMonitors];
Listener g_listeners[kListeners];
IOTXRX_SampleListener* g_sample_listeners[kSampleListeners];

// ---- squelch
constexpr uint16_t kNoSquelchRow = 0;
// Rows are bands and columns are bandwidths 0 to 2. A zero in the first column marks a band
// without values, and IOTXRX_SetSquelch stops on it.
constexpr uint16_t kSquelchTable[15][3] = {
    {0, 0, 0},          {2750, 4750, 7000}, {2500, 4750, 6750}, {0, 0, 0},          {3250, 5250, 7750},
    {0, 0, 0},          {3250, 5250, 7750}, {3250, 5250, 7750}, {3250, 5250, 7750}, {0, 0, 0},
    {3250, 5250, 7750}, {0, 0, 0},          {3250, 5250, 7750}, {1750, 2000, 6250}, {1750, 2000, 6250},
};
uint32_t g_squelch_kind, g_squelch_bandwidth, g_squelch_level;
// Set while g_pair waits to be used; the next squelch request of kind 0 or 1 uses the pair and
// clears this.
bool g_pair_set;
RFCAL_Selection g_pair;

// ---- spur raster: two steps by band
constexpr uint32_t kRasterSteps[15][2] = {
    {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000},
    {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000},
    {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000}, {128000, 128000},
};

IOTXRX_MeasurementCallback* g_measurement;
int16_t g_index_level;
uint32_t g_index_source, g_index_updates;

[[noreturn]] void Stop(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

// Locked regions of the tables.
struct SchedulerLock {
    SchedulerLock() { cyg_scheduler_lock(); }
    ~SchedulerLock() { cyg_scheduler_unlock(); }
};

// The database holds these levels as positive magnitudes, so a stored 115 becomes -115 dB. A read
// that does not deliver exactly one element gives the fallback.
int16_t Negated(DB_ParamId id, int16_t fallback) {
    uint16_t v = 0;
    return DB_ReadArray(nullptr, id, 0, 1, 1, &v, 0) == 1 ? static_cast<int16_t>(-static_cast<int32_t>(v)) : fallback;
}
int16_t Plain(DB_ParamId id, int16_t fallback) {
    uint16_t v = 0;
    return DB_ReadArray(nullptr, id, 0, 1, 1, &v, 0) == 1 ? static_cast<int16_t>(v) : fallback;
}

// Starts from the defaults and overwrites them with what the database supplies. The two
// three-element arrays are mandatory and a short read stops the system, while each selectable,
// second and alarm value falls back to its own default.
void ReadThresholds() {
    g_thresholds = kDefaultThresholds;
    // Without a loaded database the defaults stay in force, with the alarm threshold off.
    if (!DB_IsLoaded(0)) return;
    uint16_t levels[3] = {}, hysteresis[3] = {};
    if (DB_ReadArray(nullptr, 0x002A0B, 0, 3, 1, levels, 0) != 3) Stop(0x002A0B, 0);
    if (DB_ReadArray(nullptr, 0x002A0C, 0, 3, 1, hysteresis, 0) != 3) Stop(0x002A0C, 0);
    Thresholds& t = g_thresholds;
    for (uint32_t i = 0; i < 3; ++i) {
        t.configured[i] = {static_cast<int16_t>(-static_cast<int32_t>(levels[i])), static_cast<int16_t>(hysteresis[i])};
    }
    static constexpr DB_ParamId kSelectable[4][2] = {
        {0x002A13, 0x002A14}, {0x002A0D, 0x002A0E}, {0x002A0F, 0x002A10}, {0x002A11, 0x002A12}};
    for (uint32_t i = 0; i < 4; ++i) {
        t.selectable[i] = {Negated(kSelectable[i][0], t.selectable[i].level),
                           Plain(kSelectable[i][1], t.selectable[i].hysteresis)};
    }
    t.second = {Negated(0x002A15, t.second.level), Plain(0x002A16, t.second.hysteresis)};
    t.alarm = {Negated(0x002A17, t.alarm.level), Plain(0x002A18, t.alarm.hysteresis)};
    // Stays 0 if the read delivers nothing, so the alarm is enabled only by a stored value of
    // exactly 1.
    uint8_t enabled = 0;
    DB_ReadArray(nullptr, 0x002B15, 0, 1, 0, &enabled, 0);
    t.alarm_enabled = enabled == 1;
}

// Appends one threshold. Its position in the list becomes its bit number in the level reports, so
// the order of the Add calls matters only through the published list. An entry beyond the capacity
// is reported and dropped.
void Add(IOTXRX_ThresholdList& list, int16_t low, int16_t high, uint32_t kind) {
    if (list.count >= IOTXRX_THRESHOLDS) {
        SYSERR_Report(348, SYSERR_HERE(), kind, 0);
        return;
    }
    list.low[list.count] = low;
    list.high[list.count] = high;
    list.kind[list.count] = static_cast<uint8_t>(kind);
    ++list.count;
}
// For example, level -110 with hysteresis 4 gives a lower edge of -114.
int16_t Low(const LevelPair& p) { return static_cast<int16_t>(p.level - p.hysteresis); }

bool ReportingOn() { return IOTXRX_SamplingActive() != 0; }

// The level-measurement restart, run in the "IO_HI task".
void LevelRestartRun(void*) { RFCAL_SendLevelRestart(); }

}  // namespace

extern "C" {

// ---- statistics

void RXSTAT_CreateStats(void) { UTIL_TimingCreate(&g_stats, RXSTAT_SIGNALS); }
void RXSTAT_DestroyStats(void) { UTIL_TimingDestroy(&g_stats); }
uint8_t RXSTAT_SignalCount(void) { return UTIL_TimingPointCount(g_stats); }
void RXSTAT_EnableStats(void) {
    // Before the set is created, and after a reset, g_stats is null and the call does nothing.
    if (g_stats != nullptr) UTIL_TimingEnable(g_stats);
}
void RXSTAT_RestartStats(void) {
    if (g_stats != nullptr) UTIL_TimingRestart(g_stats);
}
void RXSTAT_DisableStats(void) {
    if (g_stats != nullptr) UTIL_TimingDisable(g_stats);
}
void RXSTAT_MarkSignal(uint32_t signal) {
    if (g_stats != nullptr) UTIL_TimingMarkPoint(g_stats, signal);
}
UTIL_TimingPoint* RXSTAT_ReadSignalStats(uint32_t signal) {
    return g_stats != nullptr ? UTIL_TimingRead(g_stats, signal) : nullptr;
}
UTIL_TimingPoint* RXSTAT_ReadAllStats(void) { return g_stats != nullptr ? UTIL_TimingReadAll(g_stats) : nullptr; }
const char* const* RXSTAT_SignalNames(void) { return kSignalNames; }

const RXSTAT_StatsOps RXSTAT_Stats = {
    RXSTAT_CreateStats,  RXSTAT_DestroyStats, RXSTAT_SignalCount,     RXSTAT_EnableStats,  RXSTAT_RestartStats,
    RXSTAT_DisableStats, RXSTAT_MarkSignal,   RXSTAT_ReadSignalStats, RXSTAT_ReadAllStats, RXSTAT_SignalNames,
};

// ---- levels

void IOTXRX_InitLevels(void) {
    // The order matters: the tables are emptied, which drops earlier registrations, and the
    // thresholds are read before the configuration below uses them.
    IOTXRX_ResetSampling();
    {
        SchedulerLock lock;
        std::memset(g_monitors, 0, sizeof g_monitors);
        std::memset(g_listeners, 0, sizeof g_listeners);
    }
    ReadThresholds();
    const IOTXRX_LevelConfig only_alarm{0, 0, 0, 0, 0, 1, 0};
    IOTXRX_ConfigureLevels(&only_alarm);
}

// Builds the threshold list from the wanted kinds, publishes it, and starts sampling with the same
// limits in the same order. The reports then decode their bits through that list.
void IOTXRX_ConfigureLevels(const IOTXRX_LevelConfig* config) {
    const Thresholds& t = g_thresholds;
    IOTXRX_ThresholdList list{};
    if (config->selected_wanted) {
        const LevelPair p = g_selected < 4 ? t.selectable[g_selected] : kNoSelection;
        Add(list, Low(p), p.level, IOTXRX_THRESHOLD_SELECTED);
    }
    // Checked even when no squelch threshold is wanted, because the index is kept for
    // IOTXRX_ConfiguredSquelchLevel.
    if (config->index > 2) Stop(config->index, 0);
    g_config_index = config->index;
    if (config->squelch_wanted) {
        const LevelPair& c = t.configured[config->index];
        if (g_override_set) {
            // The override serves one configuration only. It is used up here, and only when a
            // squelch threshold is wanted; otherwise it stays pending.
            g_override_set = false;
            Add(list, Low(g_override), g_override.level, IOTXRX_THRESHOLD_SQUELCH);
        } else {
            // Only the level may come from the caller; the hysteresis is the configured one in
            // both cases.
            const int16_t level = config->from_configuration ? c.level : config->level_db;
            Add(list, static_cast<int16_t>(level - c.hysteresis), level, IOTXRX_THRESHOLD_SQUELCH);
        }
    }
    if (config->second_wanted) {
        const int16_t level = config->from_configuration ? t.second.level : config->level_db;
        Add(list, static_cast<int16_t>(level - t.second.hysteresis), level, IOTXRX_THRESHOLD_SECOND);
    }
    if (config->floor_wanted) Add(list, Low(kFloor), kFloor.level, IOTXRX_THRESHOLD_FLOOR);
    if (t.alarm_enabled) Add(list, Low(t.alarm), t.alarm.level, IOTXRX_THRESHOLD_ALARM);

    // The limits go out as low and high pairs in tenths of a dB. A pair of -114 and -110 becomes
    // -1140 and -1100, carried as 16-bit two's complement, and unused pairs stay 0.
    uint16_t pairs[2 * IOTXRX_THRESHOLDS] = {};
    for (uint32_t i = 0; i < list.count; ++i) {
        pairs[2 * i] = static_cast<uint16_t>(list.low[i] * 10);
        pairs[2 * i + 1] = static_cast<uint16_t>(list.high[i] * 10);
    }
    uint8_t p[20], q[10] = {};
    rfw::PutWords(p, pairs, 2 * IOTXRX_THRESHOLDS);
    {
        // Published before sampling starts, so that a report caused by the new limits finds the
        // list that matches its bits.
        SchedulerLock lock;
        g_list = list;
    }
    IOTXRX_StartSampling(p, q, static_cast<uint16_t>(list.count));
}

// Keeps the lowest level among the indices offered since the last clear. With -115 selected, an
// index at -120 replaces it, while one at -115 or -110 does not. The choice takes effect at the
// next IOTXRX_ConfigureLevels.
void IOTXRX_SelectLevelIndex(uint32_t index) {
    if (index > 3) {
        SYSERR_Report(995, SYSERR_HERE(), index, 0);
        Stop(995, index);
    }
    if (g_selected >= 4 || g_thresholds.selectable[index].level < g_thresholds.selectable[g_selected].level) {
        g_selected = index;
    }
}

void IOTXRX_ClearLevelIndex(void) { g_selected = kNoIndex; }

// The pair is stored before the flag is set, so the flag never announces an unfilled override. A
// second call before the next configuration replaces the first.
void IOTXRX_OverrideSquelchLevel(int16_t level_db, int16_t hysteresis_db) {
    g_override = {level_db, hysteresis_db};
    g_override_set = true;
}

// Gives the level in tenths of a dB, so -110 reads as -1100. It is the stored level for the last
// configured index, even if an override or a caller's level was used instead.
int16_t IOTXRX_ConfiguredSquelchLevel(void) {
    return static_cast<int16_t>(g_thresholds.configured[g_config_index].level * 10);
}

void IOTXRX_EnableLevelReports(void) {
    IOTXRX_StopSampling();
    IOTXRX_SamplingOn();
}

void IOTXRX_DisableLevelReports(void) { IOTXRX_SamplingOff(); }

// A callback owns at most one slot: adding it again replaces its filter, kind and always flag. A
// full table stops the system.
void IOTXRX_AddLevelMonitor(IOTXRX_LevelMonitor* callback, uint32_t source_filter, uint32_t kind, uint8_t always) {
    if (kind == 6) kind = 1;
    cyg_scheduler_lock();
    Monitor* slot = nullptr;
    for (Monitor& m : g_monitors) {
        if (m.callback == callback) {
            slot = &m;
            break;
        }
    }
    // A free slot is taken only after the whole table was searched for the callback, since
    // removals leave gaps and an existing entry may lie behind one.
    for (Monitor& m : g_monitors) {
        if (slot == nullptr && m.callback == nullptr) slot = &m;
    }
    if (slot == nullptr) {
        // Unlocked first because Stop does not return.
        cyg_scheduler_unlock();
        Stop(0, kMonitors);
    }
    *slot = Monitor{always, source_filter, kind, callback};
    cyg_scheduler_unlock();
}

void IOTXRX_RemoveLevelMonitor(IOTXRX_LevelMonitor* callback) {
    SchedulerLock lock;
    for (Monitor& m : g_monitors) {
        if (m.callback == callback) m = Monitor{};
    }
}

// The callback and kind together identify an entry, so one callback may listen to several kinds
// and takes a slot for each. Repeating a pair changes nothing, and a full table stops the system.
void IOTXRX_AddEventListener(uint32_t kind, IOTXRX_LevelListener* callback) {
    cyg_scheduler_lock();
    for (const Listener& l : g_listeners) {
        if (l.callback == callback && l.kind == kind) {
            cyg_scheduler_unlock();
            return;
        }
    }
    for (Listener& l : g_listeners) {
        if (l.callback == nullptr) {
            l = Listener{kind, callback};
            cyg_scheduler_unlock();
            return;
        }
    }
    cyg_scheduler_unlock();
    Stop(0, kListeners);
}

void IOTXRX_RemoveEventListener(uint32_t kind, IOTXRX_LevelListener* callback) {
    SchedulerLock lock;
    for (Listener& l : g_listeners) {
        if (l.callback == callback && l.kind == kind) l.callback = nullptr;
    }
}

// The level is written whatever the status, so the caller must check the status before using it.
uint16_t IOTXRX_ReadSignalLevel(int16_t* level) {
    uint16_t v = 0;
    const uint16_t status = IOTXRX_QueryLevel35(&v);
    *level = static_cast<int16_t>(v);
    return status;
}

int16_t RXSTAT_GetLastRssi(void) { return IOTXRX_GetLevel(); }

// Handles a report that carries the state of every listed threshold. The list and the monitors are
// copied under the lock and the callbacks run outside it, so a callback may add or remove
// monitors. One removed meanwhile can still be called from the copy.
void IOTXRX_FullLevelReport(int16_t level, uint32_t source, uint32_t bits) {
    IOTXRX_ThresholdList list;
    Monitor monitors[kMonitors];
    {
        SchedulerLock lock;
        list = g_list;
        std::memcpy(monitors, g_monitors, sizeof monitors);
    }
    // Kinds missing from the current list must not keep a state from an earlier configuration.
    std::memset(g_state, IOTXRX_LEVEL_NOT_REPORTED, sizeof g_state);
    for (uint32_t i = 0; i < list.count; ++i) {
        g_state[list.kind[i]] = (bits >> i & 1u) != 0 ? IOTXRX_LEVEL_ABOVE : IOTXRX_LEVEL_BELOW;
    }
    const bool reporting = ReportingOn();
    for (const Monitor& m : monitors) {
        // A filter of 0 accepts every source. Monitors marked always are called even while
        // sampling is inactive.
        if (m.callback == nullptr || (m.filter != 0 && m.filter != source) || !(m.always || reporting)) continue;
        m.callback(level, source, m.kind, m.kind < IOTXRX_THRESHOLDS ? g_state[m.kind] : IOTXRX_LEVEL_NOT_REPORTED);
    }
}

// Handles only the thresholds whose changed bit is set and leaves the other states alone. With a
// list of selected then squelch, changed 2 and bits 2 mean that squelch alone moved, and is now
// above.
void IOTXRX_ChangeLevelReport(int16_t level, uint32_t source, uint32_t changed, uint32_t bits) {
    IOTXRX_ThresholdList list;
    Listener listeners[kListeners];
    {
        SchedulerLock lock;
        list = g_list;
        std::memcpy(listeners, g_listeners, sizeof listeners);
    }
    const bool reporting = ReportingOn();
    for (uint32_t i = 0; i < list.count; ++i) {
        if ((changed >> i & 1u) == 0) continue;
        const uint32_t kind = list.kind[i];
        const uint32_t above = bits >> i & 1u;
        g_state[kind] = above != 0 ? IOTXRX_LEVEL_ABOVE : IOTXRX_LEVEL_BELOW;
        // The state is already recorded by now, so it stays current even when no listener is told.
        if (!reporting) continue;
        // In RF mode 1 only squelch and second threshold changes reach the listeners.
        if (kind != IOTXRX_THRESHOLD_SQUELCH && kind != IOTXRX_THRESHOLD_SECOND && FPGA_GetRfMode() == 1) continue;
        for (const Listener& l : listeners) {
            if (l.callback != nullptr && l.kind == kind) l.callback(level, source, above);
        }
    }
}

void IOTXRX_LevelIndexUpdate(int16_t level, uint32_t source) {
    g_index_level = level;
    g_index_source = source;
    ++g_index_updates;
}

// ---- squelch

void IOTXRX_SetSquelch(uint32_t kind, uint32_t bandwidth, uint32_t level) {
    g_squelch_kind = kind;
    g_squelch_bandwidth = bandwidth;
    g_squelch_level = level;
    if (bandwidth > 2) Stop(bandwidth, kind);
    RFCAL_SquelchRecord record{static_cast<uint16_t>(bandwidth), 0, 0, 30867, 38};
    if (kind == 0 || kind == 1) {
        if (kind == 0) {
            if (RFCAL_SelectPosition(bandwidth, level) == 0) Stop(level, kind);
        } else {
            // For kind 1 the level is itself the value to select, limited to 8 to 20, the range
            // IOTXRX_OverrideSquelchPair also accepts.
            if (level < 8 || level > 20) Stop(level, kind);
            RFCAL_SelectValue(level, bandwidth);
        }
        RFCAL_Selection s{};
        RFCAL_GetSelection(&s);
        // A pending pair replaces the selection's values for this request only. The selection
        // above has still been made and checked.
        if (g_pair_set) {
            g_pair_set = false;
            s = g_pair;
        }
        record.base = static_cast<uint16_t>(s.base);
        record.total = static_cast<uint16_t>(s.total);
    } else if (kind == 2 || kind == 3) {
        // The row comes from the synthesiser's present band, so the band must be set before this
        // request.
        const uint32_t band = SYNTH_GetBand();
        if (band >= 15 || kSquelchTable[band][0] == kNoSquelchRow) Stop(band, kind);
        int32_t value = kSquelchTable[band][bandwidth];
        if (kind == 3) {
            if (level > 20) Stop(level, kind);
            // Level 10 leaves the table value unchanged and each step moves it by 500. In band 1
            // at bandwidth 0, level 12 gives 2750 - 1000 = 1750, and level 20 gives -2250, which
            // is sent as 0.
            value += 5000 - 500 * static_cast<int32_t>(level);
        }
        record = RFCAL_SquelchRecord{static_cast<uint16_t>(bandwidth), static_cast<uint16_t>(value < 0 ? 0 : value),
                                     32767, 26029, 10};
    } else {
        Stop(kind, 0);
    }
    RFCAL_SendLevelRequest(&record);
}

void IOTXRX_GetSquelch(uint32_t* kind, uint32_t* bandwidth, uint32_t* level) {
    *kind = g_squelch_kind;
    *bandwidth = g_squelch_bandwidth;
    *level = g_squelch_level;
}

// Looks the pair up at once, so a bad level or bandwidth stops here and not at the later squelch
// request that uses it.
void IOTXRX_OverrideSquelchPair(uint32_t level, uint32_t bandwidth) {
    RFCAL_Selection s{};
    if (level < 8 || level > 20 || RFCAL_ValuePair(level, bandwidth, &s) == 0) Stop(level, bandwidth);
    g_pair = s;
    g_pair_set = true;
}

// Also discards a pending pair override and all sample listeners, so listeners must be added after
// this call.
void IOTXRX_InitSquelch(void) {
    RFCAL_ClearSquelchReport();
    g_pair_set = false;
    SchedulerLock lock;
    std::memset(g_sample_listeners, 0, sizeof g_sample_listeners);
}

void IOTXRX_StartSquelchMonitor(void) {
    RFCAL_SendLevelRestart();
    RFCAL_ClearSquelchReportCodec79On();
}

void IOTXRX_StopSquelchMonitor(void) { RFCAL_ClearSquelchReportCodec79Off(); }

// Posted so that the restart is sent from the "IO_HI task" whichever task asks for it.
void IOTXRX_PostLevelRestart(void) { OS_PostCall(OS_TASK_IO_HI, LevelRestartRun); }

// Adding a callback twice keeps one entry. With all four slots taken the system stops.
void IOTXRX_AddSampleListener(IOTXRX_SampleListener* callback) {
    cyg_scheduler_lock();
    for (IOTXRX_SampleListener* l : g_sample_listeners) {
        if (l == callback) {
            cyg_scheduler_unlock();
            return;
        }
    }
    for (IOTXRX_SampleListener*& l : g_sample_listeners) {
        if (l == nullptr) {
            l = callback;
            cyg_scheduler_unlock();
            return;
        }
    }
    cyg_scheduler_unlock();
    Stop(0, kSampleListeners);
}

void IOTXRX_RemoveSampleListener(IOTXRX_SampleListener* callback) {
    SchedulerLock lock;
    for (IOTXRX_SampleListener*& l : g_sample_listeners) {
        if (l == callback) l = nullptr;
    }
}

// The listeners run from a copy, outside the lock. They receive a pointer to this call's own
// parameter, so one that needs the byte later must copy it.
void IOTXRX_NotifySampleListeners(uint8_t open) {
    IOTXRX_SampleListener* copy[kSampleListeners];
    {
        SchedulerLock lock;
        std::memcpy(copy, g_sample_listeners, sizeof copy);
    }
    for (IOTXRX_SampleListener* l : copy) {
        if (l != nullptr) l(&open);
    }
}

// ---- other

bool IOTXRX_ChannelOnRaster(uint32_t frequency) {
    if (frequency == 0) return false;
    const uint32_t band = SYNTH_GetBand();
    // An unknown band uses row 0, which keeps the index inside the table.
    const uint32_t* steps = kRasterSteps[band < 15 ? band : 0];
    auto near = [frequency](uint32_t step) {
        // Rounds to the nearest multiple. The sum is formed in 64 bits because adding half a step
        // could overflow 32 bits near the top of the range.
        const uint64_t n = (uint64_t{frequency} + step / 2) / step * step;
        const uint64_t d = n > frequency ? n - frequency : frequency - n;
        return d <= 7999;
    };
    if (near(steps[0])) return true;
    return steps[1] != steps[0] && near(steps[1]);
}

// Stores the flag in the current receive record first and writes the field from there, so both
// hold the same value. Without a current receive object it answers 0 and writes nothing.
uint8_t IOTXRX_UpdateSpurFlag(void) {
    IOTXRX_CurrentRx rx{};
    if (!IOTXRX_CurrentRxObject(&rx)) return 0;
    rx.record->spur = IOTXRX_ChannelOnRaster(rx.record->frequency) ? 1 : 0;
    const uint8_t result = static_cast<uint8_t>(FPGA_RxActiveWriteField(14, 1, 18, rx.record->spur, rx.image));
    FPGA_RxSetBit9();
    return result;
}

// There is one callback slot. A second call before the posted run replaces the first callback,
// which is then never called, and the second run finds the slot empty.
void IOTXRX_CallFromIoHi(IOTXRX_MeasurementCallback* callback) {
    g_measurement = callback;
    OS_PostCall(OS_TASK_IO_HI, IOTXRX_CancelMeasurement);
}

void IOTXRX_CancelMeasurement(void*) {
    IOTXRX_MeasurementCallback* callback = g_measurement;
    // Cleared before the call, so the callback may register a new one without losing it.
    g_measurement = nullptr;
    // The callback gets two zeros in a local array, valid only during the call.
    const uint32_t result[2] = {0, 0};
    if (callback != nullptr) callback(result);
}

// ---- tests

void IOTXRX_GetThresholdListForTest(IOTXRX_ThresholdList* out) {
    SchedulerLock lock;
    *out = g_list;
}
// An unknown kind answers 0 instead of reading past the table.
uint8_t IOTXRX_LevelStateForTest(uint32_t kind) { return kind < IOTXRX_THRESHOLDS ? g_state[kind] : 0; }
uint32_t IOTXRX_SelectedIndexForTest(void) { return g_selected; }
void IOTXRX_LastIndexUpdateForTest(int16_t* level, uint32_t* source, uint32_t* count) {
    *level = g_index_level;
    *source = g_index_source;
    *count = g_index_updates;
}

// The override values themselves are left as they are, since they are read only while their flags
// are set and both flags are cleared here.
void RXSTAT_ResetForTest(void) {
    g_stats = nullptr;  // it lived in an earlier boot's heap
    g_thresholds = kDefaultThresholds;
    g_selected = kNoIndex;
    g_config_index = 0;
    g_override_set = false;
    g_list = IOTXRX_ThresholdList{};
    std::memset(g_state, 0, sizeof g_state);
    std::memset(g_monitors, 0, sizeof g_monitors);
    std::memset(g_listeners, 0, sizeof g_listeners);
    std::memset(g_sample_listeners, 0, sizeof g_sample_listeners);
    g_squelch_kind = g_squelch_bandwidth = g_squelch_level = 0;
    g_pair_set = false;
    g_measurement = nullptr;
    g_index_level = 0;
    g_index_source = g_index_updates = 0;
}

}  // extern "C"
