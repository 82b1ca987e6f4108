// DSP link diagnostics: the return-journey test (message 97 out, its echo
// as incoming message 76) and the record of the DSP's load peaks (settings
// item 26). Both run in the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t DSP_LOAD_PEAK_ITEM = 26;
inline constexpr uint32_t DSP_LINK_TEST_PAUSE_US = 1000;
inline constexpr uint32_t DSP_LINK_TEST_REPLY_MS = 10;
inline constexpr uint16_t DSP_ECHO_OFFSET = 255;

// Return-journey statistics, in this order.
struct DSP_LinkTestStats {
    uint32_t echoes;
    uint32_t wrong;
    uint32_t lost;
    uint32_t average_us;
    uint32_t longest_us;
    uint32_t shortest_us;  // 0xFFFFFFFF until the first echo
};

extern "C" {
uint32_t DSP_LinkTestStart(void);
uint32_t DSP_LinkTestStop(void);
uint32_t DSP_LinkTestGetStats(DSP_LinkTestStats* out);
// The "CP task" handler of the echo (18 bytes: nine u16).
void DSP_LinkTestOnEcho(void* bytes);
// The base value of the test in flight (tests).
uint16_t DSP_LinkTestBase(void);

void DSP_LoadPeakEnable(void);
void DSP_LoadPeakPoll(void);
void DSP_LoadPeakGet(uint8_t out[8]);
void DSP_LoadPeakReset(void);
void DSP_QueryLoads(uint16_t* out1, uint16_t* out2, uint16_t* out3, uint16_t* out4);
void DSP_DiagResetForTest(void);
// Tests: the microsecond clock the return-journey test reads (null = the time base).
void DSP_DiagSetClockForTest(uint64_t (*clock)(void));
}
