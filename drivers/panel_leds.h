// The front-panel LED calls the MMI uses, on this board's indicator rows:
// LEDs 7 and 8 are the two colours of the dual-colour LED (indicator B), and
// the indicator-refresh flag gates the MMI's 100 ms LED refresh. The
// indicator-pattern selection and the output hold and release marks have no
// outputs on this board: they are kept for whoever asks.
#pragma once

#include <cstdint>

extern "C" {
// The fitted LEDs (at most capacity), whether 7 and 8 form one dual-colour
// LED, and the pattern to select at start.
uint32_t IO_LedGetFitted(uint8_t* dual, uint32_t capacity, uint32_t* list, uint32_t* pattern);
// Times in 50 ms ticks as (ms + 49) / 50; duration 0 = until changed.
void IO_LedSet(uint32_t led, uint32_t on, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms);
void IO_LedOn(uint32_t led);
void IO_LedOff(uint32_t led);
uint8_t IO_LedIsOn(uint32_t led);
void IO_LedSelectPattern(uint32_t pattern);
void IO_LedRefreshOff(void);
void IO_LedRefreshOn(void);
uint8_t IO_LedRefreshFlag(void);
// Hold clears the refresh flag and sets the hold mark; release sets the
// release mark and the flag.
void IO_LedOutputHold(void);
void IO_LedOutputRelease(void);

// What was asked last (no outputs on this board).
struct IO_LedMarks {
    uint32_t pattern;  // last selected, 0xFFFFFFFF none
    uint32_t holds;
    uint32_t releases;
};
const IO_LedMarks* IO_LedGetMarks(void);
void IO_LedResetForTest(void);
}
