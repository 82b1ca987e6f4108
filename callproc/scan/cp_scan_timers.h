// The conventional scan's three timers: the resume timer (how long a quiet
// landed or return channel is kept before scanning resumes), the priority
// sample timer (how often the priority members are checked; mode 0 while
// stepping, 1 and 2 while staying on a channel) and the look-back timer (a
// short wait after a tune before the channel is checked). Their expiries run
// outside the tasks and only post to the "CP task" (0x1017, 0x1018, 0x1019).
#pragma once

#include <cstdint>

inline constexpr uint16_t CP_SCAN_MSG_RESUME_DUE = 0x1017;
inline constexpr uint16_t CP_SCAN_MSG_SAMPLE_DUE = 0x1018;
inline constexpr uint16_t CP_SCAN_MSG_LOOK_BACK = 0x1019;

// Timer states.
inline constexpr uint32_t CP_SCAN_TIMER_STOPPED = 0;
inline constexpr uint32_t CP_SCAN_TIMER_RUNNING = 1;
inline constexpr uint32_t CP_SCAN_TIMER_PAUSED = 2;

extern "C" {
void CP_ScanCreateTimers(void);

void CP_ScanStartResumeTimer(void);
void CP_ScanStopResumeTimer(void);
void CP_ScanPauseResumeTimer(void);
void CP_ScanRestartResumeTimer(void);
void CP_ScanBlockResume(void);    // 0x1820
void CP_ScanUnblockResume(void);  // 0x1821

void CP_ScanStartSampleTimer(uint32_t mode);
void CP_ScanStopSampleTimer(void);
void CP_ScanPauseSampleTimer(void);
void CP_ScanResumeSampleTimer(void);

void CP_ScanStartLookBack(uint32_t ms);
void CP_ScanStopLookBack(void);

// Expiries (timer context) and the resume expiry's handler ("CP task").
void CP_ScanOnResumeTimer(void);
void CP_ScanOnSampleTimer(void);
void CP_ScanOnLookBackTimer(void);
void CP_ScanOnResumeExpiry(void);

uint8_t CP_ScanResumeExpired(void);
void CP_ScanClearResumeExpired(void);
uint8_t CP_ScanSampleExpired(void);
void CP_ScanClearSampleExpired(void);
uint32_t CP_ScanSampleTimerState(void);
uint32_t CP_ScanSampleTimerMode(void);

// ---- tests
uint32_t CP_ScanResumeTimerState(void);
uint32_t CP_ScanResumeRemainingMs(void);  // the kept remaining time
uint32_t CP_ScanSampleRemainingMs(void);
// Remaining time of the running timer (0 when it does not run): 0 resume,
// 1 sample, 2 look-back.
uint32_t CP_ScanTimerRunningMs(uint32_t which);
// Puts the resume timer in `state` with `leftMs` kept (stopped timer).
void CP_ScanSetResumeTimerForTest(uint32_t state, uint32_t leftMs);
void CP_ScanTimersResetForTest(void);
}
