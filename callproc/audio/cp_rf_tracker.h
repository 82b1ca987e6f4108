// The RF state tracker of the "CP task": whether the receiver hears activity
// on the current channel (1 busy, 2 free, 0 while not tracking). It combines
// the RF-control input (source 0: the level monitor or the detector, by the
// tracker's kind) with an application input (source 1) as the radio mode
// says, waits a hold time before declaring the channel free, and reports
// each change to the "PERS task" (0x0C33 busy, 0x0C34 free), to up to seven
// listeners in three order groups, to two first-report hooks and to the
// audio modules. Also here: the RF level offsets of the three level
// settings.
#pragma once

#include <cstdint>

// The tracker's configuration for one run (fields in order), filled by the
// channel activation and copied when the tracker starts.
struct CP_RfTrackerConfig {
    uint32_t kind;           // CP_RF_KIND_*
    uint32_t level_setting;  // 0..2, CP_RF_LEVEL_NONE = none
    uint8_t detector_option1;
    uint8_t detector_option2;
    uint8_t fixed_override;
    uint8_t permanent_override;
    uint32_t fixed_override_value;
    uint32_t permanent_override_value;
    uint8_t kind2_request;
    uint8_t alternate_level_flag;
    uint32_t alternate_level;
    uint8_t level_report_flag;
    uint8_t pulse_output_flag;
};

inline constexpr uint32_t CP_RF_KIND_DETECTOR_A = 0;
inline constexpr uint32_t CP_RF_KIND_LEVEL = 1;
inline constexpr uint32_t CP_RF_KIND_DETECTOR_B = 2;
inline constexpr uint32_t CP_RF_KIND_LEVEL_MIN_HOLD = 3;
inline constexpr uint32_t CP_RF_LEVEL_NONE = 3;

inline constexpr uint32_t CP_RF_STATE_NONE = 0;
inline constexpr uint32_t CP_RF_STATE_BUSY = 1;
inline constexpr uint32_t CP_RF_STATE_FREE = 2;

inline constexpr uint16_t CP_EVT_RF_BUSY = 0x0C33;
inline constexpr uint16_t CP_EVT_RF_FREE = 0x0C34;
inline constexpr uint32_t CP_RF_LISTENERS = 7;
inline constexpr uint32_t CP_RF_KIND3_MIN_HOLD_MS = 50;
inline constexpr int16_t CP_RF_OFFSET_UNREAD = -32000;

// Error report codes.
inline constexpr uint32_t CP_ERR_RF_OFFSET_UNREAD = 104;
inline constexpr uint32_t CP_ERR_RF_OFFSET_SETTING = 121;
inline constexpr uint32_t CP_ERR_RF_OFFSET_NO_CHANNEL = 156;
inline constexpr uint32_t CP_ERR_RF_KIND_CODE = 273;
inline constexpr uint32_t CP_ERR_RF_KIND = 622;

typedef void CP_RfStateListener(uint32_t state);
typedef uint32_t CP_RfFirstReportHook0(void);
typedef void CP_RfFirstReportHook1(uint32_t value);
// The first-report hooks: slot 0 is called without argument, slot 1 with
// slot 0's answer (0 when slot 0 is empty). Registered as one function type.
typedef uint32_t CP_RfFirstReportHook(uint32_t value);

extern "C" {
// ---- set-up ("CP task")
void CP_InitRfTracker(void);
void CP_LoadRfTrackerConfig(uint16_t channel, uint16_t network, CP_RfTrackerConfig* rec, uint8_t keep);
void CP_StartRfTrackerWith(const CP_RfTrackerConfig* rec, uint32_t bandwidth);
void CP_RestartRfTracker(uint32_t bandwidth);
void CP_StartRfStateTracker(void);
void CP_StopRfStateTracker(uint32_t flag);

// ---- inputs
// Source 1 (the application); posted to the "CP task".
void CP_PostRfStateInput(uint8_t on);
// Both sources, in the "CP task".
void CP_RfTrackerInput(uint32_t source, uint8_t on);
void CP_SetRfOverride(uint32_t value);

// ---- readers (any task)
uint32_t CP_GetRfState(void);
bool CP_IsRfStateOne(void);
bool CP_IsRfTrackerActive(void);
uint32_t CP_GetRfApplicationState(void);
uint32_t CP_GetRfTrackerKind(void);
uint32_t CP_GetRfLevelSetting(void);
void CP_SetRfTrackerKind(uint32_t kind);
void CP_SetRfLevelSetting(uint32_t setting);
// The level setting under the test console's name: the tracker's mode.
uint32_t CP_GetRfTrackerMode(void);
void CP_SetRfTrackerMode(uint32_t mode);
// Rebuilds the tracker's configuration for the bandwidth and hands it on
// (CP_RestartRfTracker).
void CP_ReconfigureRfTracker(uint32_t bandwidth);
void CP_SetRfAlternateLevel(uint32_t value);
// The test console's name for it: the front end's tracker setting (8..20)
// becomes the alternate level the next configuration hands on.
void CP_SetTrackerSettingValue(int32_t value);
uint8_t CP_GetRfBusyLatch(void);
void CP_UpdateRfBusyLatch(void);

// ---- listeners and first-report hooks
void CP_AddRfStateListener(CP_RfStateListener* fn, uint32_t order);
void CP_RemoveRfStateListener(CP_RfStateListener* fn);
void CP_AddRfFirstReportHook(CP_RfFirstReportHook* fn);
void CP_RemoveRfFirstReportHook(CP_RfFirstReportHook* fn);

// ---- level offsets (tenths of dB)
int16_t CP_GetRfLevelOffset(uint32_t setting);
int16_t CP_GetChannelRfLevelOffset(uint16_t channel);
bool CP_IsSingleRfLevelOffset(void);

// ---- tests
struct CP_RfTrackerState {
    uint32_t started, active, last, override_value, override_mode;
    uint8_t busy_latch;
    uint32_t hysteresis, last_event;
    uint8_t free_event_pending, first_report_done;
    uint32_t inputs, hold_ms;
    CP_RfTrackerConfig config;
};
void CP_GetRfTrackerStateForTest(CP_RfTrackerState* out);
void CP_RfTrackerResetForTest(void);
// The order group a listener was added with; 0xFFFFFFFF when absent.
uint32_t CP_RfStateListenerOrderForTest(CP_RfStateListener* fn);
}
