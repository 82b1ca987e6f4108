// Digital I/O lines over the board's 64 general-purpose pins, and the raw
// pin operations the other drivers use for the board's fixed control pins.
// Any task (pin and shadow changes mask interrupts); the line-change handler
// and its callbacks run in the board interrupt's deferred routine.
#pragma once

#include <cstdint>

typedef uint32_t IO_LineId;
typedef void IO_LineCallback(uint32_t line, uint32_t level);

inline constexpr uint32_t IO_LINE_COUNT = 21;
inline constexpr uint32_t IO_NO_LINE = 21;
inline constexpr uint32_t IO_NO_PIN = 64;

enum IO_LineCapability : uint32_t {
    IO_CAP_FIXED_INPUT = 0,
    IO_CAP_FIXED_OUTPUT = 1,
    IO_CAP_BIDIRECTIONAL = 2,
    IO_CAP_SEPARATE_PINS = 3,
};

enum IO_LineResult : uint32_t {
    IO_LINE_OK = 0,
    IO_LINE_NOT_INPUT = 1,
    IO_LINE_NOT_OUTPUT = 2,
    IO_LINE_ALREADY_ASSIGNED = 3,
    IO_LINE_FIXED_INPUT = 4,
    IO_LINE_FIXED_OUTPUT = 5,
    IO_LINE_UNKNOWN = 6,
    IO_LINE_NO_INPUT_PIN = 7,
    IO_LINE_NO_OUTPUT_PIN = 8,
    IO_LINE_NULL_CALLBACK = 9,
};

struct IO_LineDescriptor {
    uint16_t input_pin;
    uint16_t output_pin;
    uint32_t capability;
};

// Context ids of the line callbacks.
inline constexpr uint32_t IO_CONTEXT_LINE_CHANGE = 24;
inline constexpr uint32_t IO_CONTEXT_DEBOUNCE = 25;
inline constexpr uint32_t IO_CONTEXT_DEBOUNCE_REPORT = 26;

inline constexpr uint32_t IO_SETTINGS_ITEM_OUTPUTS = 27;

extern "C" {
// ---- raw pins (a pin above 63 is ignored)
void IO_SetPinLow(uint32_t pin);
void IO_SetPinHigh(uint32_t pin);
uint32_t IO_ReadPin(uint32_t pin);
uint32_t IO_ReadPinLatch(uint32_t pin);

// ---- lines
uint32_t IO_AssignInputLine(IO_LineId line, uint32_t polarity, uint8_t debounce_ms, uint32_t report_mode);
uint32_t IO_AssignOutputLine(IO_LineId line, uint32_t polarity);
uint32_t IO_ReleaseLine(IO_LineId line);
uint32_t IO_InformOnInputChange(IO_LineId line, IO_LineCallback* callback);
uint32_t IO_CancelInputNotify(IO_LineId line);
uint32_t IO_SetDigitalOutput(IO_LineId line, uint32_t level);
uint32_t IO_ReadDigitalLine(IO_LineId line);
uint32_t IO_GetOutputState(IO_LineId line);
void IO_RestoreOutputs(uint32_t mask);
void IO_ResetLines(void);
void IO_LineChangeHandler(void);
uint32_t IO_LineIndexFromPin(uint32_t external);
uint32_t IO_PinFromLineIndex(uint32_t line);
bool IO_IsExternalLineMapped(uint32_t external);

// The line table in use: the board's own by default; tests install one with
// wired pins (null restores the default).
void IO_SetLineTable(const IO_LineDescriptor* table);
// Test aid: the line module's RAM as at start.
void IO_LinesResetForTest(void);
}
