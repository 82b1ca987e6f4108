// The timed service context: a DMR service record of type 4 asks the radio
// to hold a channel context of transaction kind 18 for multiplier x the
// channel's 0x01155D seconds. While it lasts the holds of call processing's
// client registry and of the DMR service adapters are set, block bit 8 of
// the request source slots is lifted and the application hears 0x1CCF {1};
// the end gives 0x1CCF {0} and, one second later, 0x1C0B {4, 2, 2}. Runs
// in the "PERS task" (timer expiries become call-messages there).
#pragma once

#include <cstdint>

inline constexpr uint16_t RDS_MSG_TIMED_CONTEXT = 0x1CCF;  // 20 bytes
inline constexpr uint32_t RDS_TIMED_CONTEXT_BYTES = 20;
inline constexpr uint32_t RDS_TIMED_CONTEXT_KIND = 18;
inline constexpr uint32_t RDS_TIMED_AFTER_END_MS = 1000;
inline constexpr uint32_t RDS_PARAM_CONTEXT_SECONDS = 0x01155D;

extern "C" {
void RDS_StartTimedContext(uint16_t channel, uint32_t value, uint8_t multiplier);
void RDS_TimedContextStart(void);
void RDS_TimedContextEnd(void);
// ---- tests
uint32_t RDS_GetTimedContextDuration(void);
bool RDS_IsTimedContextTimerRunning(void);
void RDS_ResetTimedContext(void);
}
