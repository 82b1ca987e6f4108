// Two timer-driven services of the "PERS task": the signal-strength report
// ("RSSI" as status value 0x1C83, every 500 ms and 50 ms after any change of
// its inputs) and the wake pacing of the "UILOW task" (0x1C04 at most once
// per 750 ms, requests in between coalesced into one with the last value).
#pragma once

#include <cstdint>

inline constexpr int16_t PERS_SIGNAL_LEVEL_NONE = -1300;  // tenths of dBm
inline constexpr uint32_t PERS_SIGNAL_FAST_MS = 50;
inline constexpr uint32_t PERS_SIGNAL_SLOW_MS = 500;
inline constexpr uint32_t PERS_WAKE_PACING_MS = 750;
inline constexpr uint16_t PERS_MSG_UILOW_WAKE = 0x1C04;
inline constexpr uint16_t PERS_EVENT_WAKE_REPEAT = 0x2005;
inline constexpr uint8_t PERS_SIGNAL_FLAG_REQUESTED = 0x01;
inline constexpr uint8_t PERS_SIGNAL_FLAG_GATE_OPEN = 0x02;

// The DMR link layer's level record.
struct PERS_LinkLevel {
    int16_t level;  // tenths of dBm
    uint8_t valid;
    uint8_t pad;
};
static_assert(sizeof(PERS_LinkLevel) == 4);

extern "C" {
void PERS_SignalReportInit(void);
// The DMR link layer's level callback (any task): stored in the "PERS task".
void PERS_SignalLevelFromLink(const PERS_LinkLevel* record);
// The gate listener (in the "CP task"): bit 1 of the flags in the "PERS task".
void PERS_SignalGateListener(const uint32_t* state);
// 0x2C4F (1) and 0x2C6B (0).
void PERS_SignalSetRequested(uint8_t on);

void PERS_TimedPostInit(uint16_t expiry_event, uint16_t extra_event, uint32_t extra_task);
void PERS_TimedPost(uint32_t value);
void PERS_TimedPostNow(void);
void PERS_TimedPostRepeat(void);

// ---- tests
int16_t PERS_SignalLevelForTest(uint8_t* valid);
uint8_t PERS_SignalFlagsForTest(void);
void PERS_SignalReportResetForTest(void);
}
