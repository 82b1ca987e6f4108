// The "PERS task" message dispatchers: the handler of conventional
// operation (application state 1), which knows the numbers the conventional
// services of call processing and the radio data services exchange with the
// application, and the common dispatcher that every state except trunked
// operation and power-down ends in. Both are switches on the message number;
// numbers that no row names are dropped without a report.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t PERS_CHANNEL_LIST_MAX = 100;
inline constexpr uint32_t PERS_ERR_FEATURE_OP = 907;      // 0x1C5B: unknown operation
inline constexpr uint32_t PERS_ERR_STATUS_SOURCE = 871;   // 0x1CE7: unknown operation
inline constexpr uint32_t PERS_ERR_OUTPUT_VALUE = 1961;   // 0x2844: value other than 0 or 1
// 0x2811: more rows of table 0x1D0 match than the channel list holds; the
// list keeps the first PERS_CHANNEL_LIST_MAX.
inline constexpr uint32_t PERS_ERR_CHANNEL_LIST_FULL = 1962;

extern "C" {
// Row 1 of the state table; every number it does not name goes on to
// PERS_DispatchGroup1C.
void PERS_DispatchMessage(OS_Message* msg);
// The common dispatcher of states 0, 3 and 4 (and row 1's default).
void PERS_DispatchGroup1C(OS_Message* msg);
// Completion of the context operation that 0x2800 starts: kind 2 and the
// other kinds go to two call-processing completions.
void PERS_OnContextOperationDone(uint32_t kind, uint32_t a, uint32_t b, uint32_t c);
// Channel-event slot callbacks of 0x2811.
uint32_t PERS_ReadDbFlag1091B(void);
uint32_t PERS_IsInChannelList(uint32_t value);
// A power-down of kind 1 unless one is running; flag set: the next restart
// is marked as requested by the application.
void PERS_RequestPowerDown(uint32_t flag);
// 0x182E {word1, word2} to the "CP task".
void PERS_PostCpRequest182E(uint32_t word1, uint32_t word2);
// The conventional start clears the suspend flag that 0x2848 sets.
void PERS_ClearSuspendFlag(void);

// ---- tests
uint8_t PERS_GetSuspendFlag(void);
uint32_t PERS_GetChannelListCount(void);
void PERS_DispatchResetForTest(void);
}
