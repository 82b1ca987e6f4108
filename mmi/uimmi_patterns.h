// The alert pattern sequencer: plays a configured alert pattern (radio
// database table 0x10B) once, a number of times or for a number of seconds
// as a function trigger, lets a newer pattern replace the running one, and
// holds all patterns for a while and continues them later. A table-driven
// state machine of 8 states and 9 events. The operations run in the
// "UIMMI_ENGINE task"; the timer's expiry feeds its event in the "PERS task".
// Each feed runs under the scheduler lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_PATTERN_KIND_NONE = 0;
inline constexpr uint32_t UIMMI_PATTERN_KIND_ONCE = 1;
inline constexpr uint32_t UIMMI_PATTERN_KIND_REPEAT = 2;
inline constexpr uint32_t UIMMI_PATTERN_KIND_SECONDS = 3;

// Events.
inline constexpr uint32_t UIMMI_PEV_START_REPEAT = 0;
inline constexpr uint32_t UIMMI_PEV_START_SINGLE = 1;
inline constexpr uint32_t UIMMI_PEV_START_TIMED = 2;
inline constexpr uint32_t UIMMI_PEV_STEP_DONE = 3;
inline constexpr uint32_t UIMMI_PEV_TIMER = 4;
inline constexpr uint32_t UIMMI_PEV_STOP = 5;
inline constexpr uint32_t UIMMI_PEV_HOLD = 6;
inline constexpr uint32_t UIMMI_PEV_CONTINUE = 7;
inline constexpr uint32_t UIMMI_PEV_REPEAT_LEFT = 8;

inline constexpr uint32_t UIMMI_PATTERN_TABLE = 0x10B;
inline constexpr uint32_t UIMMI_PATTERN_FIELD_ONCE = 0x10B01;
inline constexpr uint32_t UIMMI_PATTERN_FIELD_REPEATS = 0x10B02;
inline constexpr uint32_t UIMMI_PATTERN_FIELD_SECONDS = 0x10B03;
inline constexpr uint32_t UIMMI_PATTERN_CONTINUE_MS = 2000;

struct UIMMI_AlertPattern {
    uint32_t pattern;
    uint32_t kind;  // 0 none, 1 once, 2 repeat count, 3 seconds
    uint8_t amount;  // count or seconds
    uint8_t done;
    uint8_t left;
    uint8_t reserved[5];
    uint64_t start_ms;  // kind 3
};
static_assert(sizeof(UIMMI_AlertPattern) == 24);

extern "C" {
void UIMMI_PatternStart(uint32_t pattern);
void UIMMI_PatternStop(void);
void UIMMI_PatternRepeatDone(uint32_t pattern);
void UIMMI_PatternHold(void);
void UIMMI_PatternContinue(void);
void UIMMI_PatternFeedEvent(uint32_t event);
void UIMMI_PatternTrigger(uint8_t on, uint32_t pattern, uint32_t qualifier);

// Test view.
uint32_t UIMMI_PatternState(void);
uint8_t UIMMI_PatternIsHeld(void);
const UIMMI_AlertPattern* UIMMI_PatternCurrent(void);
const UIMMI_AlertPattern* UIMMI_PatternPending(void);
void UIMMI_PatternResetForTest(void);
}
