// Receiver status: the eight receiver status signals and their timing
// statistics, the signal-level thresholds the DSP watches (with hysteresis),
// the fan-out of the DSP's level reports to level monitors and level-event
// listeners, the squelch settings and the fan-out of squelch reports, and the
// spur-raster check of a receive frequency.
//
// Levels are signed tenths of dBm; thresholds are configured in whole dB and
// multiplied by 10 before they reach the DSP. Level reports arrive in the
// "IO_HI task"; configuration, registration and squelch run in the caller's
// task (call processing). The threshold list is built aside and published
// under the scheduler lock; the monitor and listener tables change under it
// and are notified from a copy.
#pragma once

#include <cstdint>

#include "system/util_timing.h"

// The receiver status signals.
enum RXSTAT_Signal : uint32_t {
    RXSTAT_RX_ON = 0,
    RXSTAT_RSSI = 1,
    RXSTAT_SQUELCH = 2,
    RXSTAT_SUB_SIG = 3,
    RXSTAT_DIG_SYNC_INVALID = 4,
    RXSTAT_DIG_SYNC_VALID = 5,
    RXSTAT_DIG_PREAMBLE = 6,
    RXSTAT_UNMUTE = 7,
};
inline constexpr uint32_t RXSTAT_SIGNALS = 8;

// The statistics as other subsystems use them, in slot order.
struct RXSTAT_StatsOps {
    void (*create)(void);
    void (*destroy)(void);
    uint8_t (*signal_count)(void);
    void (*enable)(void);
    void (*restart)(void);
    void (*disable)(void);
    void (*mark)(uint32_t signal);
    UTIL_TimingPoint* (*read)(uint32_t signal);
    UTIL_TimingPoint* (*read_all)(void);
    const char* const* (*names)(void);
};

// What call processing wants programmed (IOTXRX_ConfigureLevels).
struct IOTXRX_LevelConfig {
    uint8_t squelch_wanted;
    uint32_t index;  // configuration index 0..2
    uint8_t selected_wanted;
    uint8_t second_wanted;
    uint8_t floor_wanted;
    uint8_t from_configuration;
    int16_t level_db;  // explicit level
};

// Threshold kinds, and the level state kept per kind.
enum : uint32_t {
    IOTXRX_THRESHOLD_SELECTED = 0,
    IOTXRX_THRESHOLD_SQUELCH = 1,
    IOTXRX_THRESHOLD_SECOND = 2,
    IOTXRX_THRESHOLD_FLOOR = 3,
    IOTXRX_THRESHOLD_ALARM = 4,
};
inline constexpr uint32_t IOTXRX_THRESHOLDS = 5;
inline constexpr uint8_t IOTXRX_LEVEL_NOT_REPORTED = 0, IOTXRX_LEVEL_BELOW = 1, IOTXRX_LEVEL_ABOVE = 2;

// (level, source identifier, kind, state of that kind)
typedef void IOTXRX_LevelMonitor(int16_t level, uint32_t source, uint32_t kind, uint32_t state);
// (level, source identifier, 1 when now above, else 0)
typedef void IOTXRX_LevelListener(int16_t level, uint32_t source, uint32_t above);
// A pointer to one byte: 1 squelch open, 0 closed.
typedef void IOTXRX_SampleListener(const uint8_t* open);
// A pointer to a two-word record {result, value}.
typedef void IOTXRX_MeasurementCallback(const uint32_t* result);

extern "C" {
// ---- statistics
extern const RXSTAT_StatsOps RXSTAT_Stats;
void RXSTAT_CreateStats(void);
void RXSTAT_DestroyStats(void);
uint8_t RXSTAT_SignalCount(void);
void RXSTAT_EnableStats(void);
void RXSTAT_RestartStats(void);
void RXSTAT_DisableStats(void);
void RXSTAT_MarkSignal(uint32_t signal);
UTIL_TimingPoint* RXSTAT_ReadSignalStats(uint32_t signal);
UTIL_TimingPoint* RXSTAT_ReadAllStats(void);
const char* const* RXSTAT_SignalNames(void);

// ---- levels
void IOTXRX_InitLevels(void);
void IOTXRX_ConfigureLevels(const IOTXRX_LevelConfig* config);
void IOTXRX_SelectLevelIndex(uint32_t index);
void IOTXRX_ClearLevelIndex(void);
void IOTXRX_OverrideSquelchLevel(int16_t level_db, int16_t hysteresis_db);
int16_t IOTXRX_ConfiguredSquelchLevel(void);
void IOTXRX_EnableLevelReports(void);
void IOTXRX_DisableLevelReports(void);
void IOTXRX_AddLevelMonitor(IOTXRX_LevelMonitor* callback, uint32_t source_filter, uint32_t kind, uint8_t always);
void IOTXRX_RemoveLevelMonitor(IOTXRX_LevelMonitor* callback);
void IOTXRX_AddEventListener(uint32_t kind, IOTXRX_LevelListener* callback);
void IOTXRX_RemoveEventListener(uint32_t kind, IOTXRX_LevelListener* callback);
uint16_t IOTXRX_ReadSignalLevel(int16_t* level);
int16_t RXSTAT_GetLastRssi(void);

// The front end's reports ("IO_HI task"): a full report (every state), a
// change report (the pairs of the changed mask), and the level-index update.
void IOTXRX_FullLevelReport(int16_t level, uint32_t source, uint32_t bits);
void IOTXRX_ChangeLevelReport(int16_t level, uint32_t source, uint32_t changed, uint32_t bits);
void IOTXRX_LevelIndexUpdate(int16_t level, uint32_t source);

// ---- squelch
void IOTXRX_SetSquelch(uint32_t kind, uint32_t bandwidth, uint32_t level);
void IOTXRX_GetSquelch(uint32_t* kind, uint32_t* bandwidth, uint32_t* level);
void IOTXRX_OverrideSquelchPair(uint32_t level, uint32_t bandwidth);
void IOTXRX_InitSquelch(void);
void IOTXRX_StartSquelchMonitor(void);
void IOTXRX_StopSquelchMonitor(void);
// Any task: has the "IO_HI task" restart the DSP's level measurement (the
// squelch report is cleared and DSP message 70 sent), so that the next
// level reports describe the channel the receiver is on now.
void IOTXRX_PostLevelRestart(void);
void IOTXRX_AddSampleListener(IOTXRX_SampleListener* callback);
void IOTXRX_RemoveSampleListener(IOTXRX_SampleListener* callback);
// Calls every squelch listener with the state (from the squelch report).
void IOTXRX_NotifySampleListeners(uint8_t open);

// ---- other
bool IOTXRX_ChannelOnRaster(uint32_t frequency);
uint8_t IOTXRX_UpdateSpurFlag(void);
void IOTXRX_CallFromIoHi(IOTXRX_MeasurementCallback* callback);
void IOTXRX_CancelMeasurement(void* unused);

// ---- tests: the published list and the states
struct IOTXRX_ThresholdList {
    uint32_t count;
    int16_t low[IOTXRX_THRESHOLDS], high[IOTXRX_THRESHOLDS];  // dB
    uint8_t kind[IOTXRX_THRESHOLDS];
};
void IOTXRX_GetThresholdListForTest(IOTXRX_ThresholdList* out);
uint8_t IOTXRX_LevelStateForTest(uint32_t kind);
uint32_t IOTXRX_SelectedIndexForTest(void);  // 5 = none
void IOTXRX_LastIndexUpdateForTest(int16_t* level, uint32_t* source, uint32_t* count);
void RXSTAT_ResetForTest(void);
}
