// Digital I/O lines: 21 numbered lines over the board's pin groups, claimed
// as inputs (polarity, debounce, change callback) or outputs (polarity), and
// the raw pin operations.
#include "drivers/io_lines.h"
#include "drivers/io_pins.h"

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Maps numbered lines to pins, and pins to bits in four 16-bit register groups whose latch, enable
// and direction bits are shadowed in RAM. A line must be assigned as input or output before it can
// notify or be driven; g_table gives its pins and capability, g_lines its current use. An input
// change goes from IO_LineChangeHandler either straight to the line's callback or through a
// debounce timer that ends in DebounceExpired. An output level goes from IO_SetDigitalOutput
// through Drive into the latch shadow, and for lines in g_persist_mask also into the stored
// record.
constexpr uint32_t kRegisterBase = 0x80000100;
constexpr uint32_t kUnassigned = 0, kInput = 1, kOutput = 2;
constexpr uint32_t kRecordBytes = IO_LINE_COUNT * 4;

// The accessory's two special lines (IO_NO_LINE: none).
uint32_t g_special[2] = {IO_NO_LINE, IO_NO_LINE};

// One group of 16 pins: pin / 16 picks the group and pin % 16 the bit, so pin 37 is bit 5 of group
// 2. The shadows are changed first and then written out whole, so no register is read back to
// change one bit.
struct PinGroup {
    uint16_t data_reg;
    uint16_t latch;
    uint16_t input_reg;
    uint16_t change_reg;
    uint16_t enable_reg;
    // A set bit lets a change of that pin through in IO_LineChangeHandler; it is cleared while the
    // pin is being debounced.
    uint16_t enable;
    uint16_t direction_reg;
    uint16_t direction;
};

constexpr PinGroup kInitialGroups[4] = {
    {0x21, 0x0040, 0x21, 0x23, 0x20, 0, 0x22, 0},
    {0x15, 0x0001, 0x15, 0x17, 0x14, 0, 0x16, 0},
    {0x1D, 0x0000, 0x1D, 0x1F, 0x1C, 0, 0x1E, 0},
    {0x19, 0x007F, 0x19, 0x1B, 0x18, 0, 0x1A, 0},
};

// The board's line table: only lines 0 (pin 2) and 4 (pin 5) are wired, both
// as fixed inputs.
constexpr IO_LineDescriptor kBoardLines[IO_LINE_COUNT] = {
    {2, 64, 0},  {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {5, 64, 0},  {64, 64, 0}, {64, 64, 0},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 3}, {64, 64, 3}, {64, 64, 3}, {64, 64, 3},
    {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2},
};

struct LineState {
    // 1 means the pin level is the logical level. Reads invert for any other value, while Drive
    // inverts only for 0 and does nothing for the rest.
    uint32_t polarity;
    uint32_t assignment;
    IO_LineCallback* callback;
    uint8_t debounce_ms;
    // 0 reports at every debounce expiry, 1 reports at the first edge and corrects at expiry if
    // needed, and other values report at expiry only if the level changed. It has no effect
    // without a debounce time.
    uint32_t report_mode;
    OS_Timer* timer;
};

PinGroup g_groups[4] = {kInitialGroups[0], kInitialGroups[1], kInitialGroups[2], kInitialGroups[3]};
const IO_LineDescriptor* g_table = kBoardLines;
LineState g_lines[IO_LINE_COUNT] = {{2, 0, nullptr, 0, 0, nullptr}};
uint32_t g_last_reported[IO_LINE_COUNT];
uint32_t g_persist_mask;
// Per line: 0 nothing recorded, 1 level 0, 2 level 1. The offset of one keeps a recorded 0 apart
// from an empty entry.
uint32_t g_record[IO_LINE_COUNT];

// Registers are 32-bit words addressed by index: 0x21 gives 0x80000100 + 0x84 = 0x80000184.
uint32_t Reg(uint16_t index) { return kRegisterBase + 4u * index; }

void WriteShadow(uint16_t reg_index, uint16_t value) { HAL_Write32(Reg(reg_index), value); }

// Read-modify-write of a group's enable or direction shadow between
// cyg_interrupt_disable and cyg_interrupt_enable.
void UpdateEnable(uint32_t pin, bool on) {
    // Pin 64 marks an unwired line, and the check also keeps pin / 16 within the four groups.
    if (pin > 63) return;
    PinGroup& g = g_groups[pin / 16];
    const uint16_t bit = static_cast<uint16_t>(1u << (pin % 16));
    cyg_interrupt_disable();
    g.enable = on ? (g.enable | bit) : (g.enable & ~bit);
    WriteShadow(g.enable_reg, g.enable);
    cyg_interrupt_enable();
}

void UpdateDirection(uint32_t pin, bool output) {
    if (pin > 63) return;
    PinGroup& g = g_groups[pin / 16];
    const uint16_t bit = static_cast<uint16_t>(1u << (pin % 16));
    cyg_interrupt_disable();
    g.direction = output ? (g.direction | bit) : (g.direction & ~bit);
    WriteShadow(g.direction_reg, g.direction);
    cyg_interrupt_enable();
}

void Drive(const IO_LineDescriptor& d, uint32_t polarity, uint32_t level) {
    // Levels other than 0 and 1 leave the pin as it is.
    if (level > 1) return;
    if (polarity == 1) {
        level ? IO_SetPinHigh(d.output_pin) : IO_SetPinLow(d.output_pin);
    } else if (polarity == 0) {
        // Active-low line: level 1 drives the pin low.
        level ? IO_SetPinLow(d.output_pin) : IO_SetPinHigh(d.output_pin);
    }
}

void EncodeRecord(uint8_t* out) {
    for (uint32_t i = 0; i < IO_LINE_COUNT; ++i) {
        // Most significant byte first, so the stored form does not depend on the CPU's byte order:
        // a value of 2 becomes 00 00 00 02. DecodeRecord must stay the exact reverse.
        for (uint32_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(g_record[i] >> (24 - 8 * k));
    }
}

void DecodeRecord(const uint8_t* in) {
    for (uint32_t i = 0; i < IO_LINE_COUNT; ++i) {
        g_record[i] = (uint32_t{in[4 * i]} << 24) | (uint32_t{in[4 * i + 1]} << 16) |
                      (uint32_t{in[4 * i + 2]} << 8) | in[4 * i + 3];
    }
}

// Brackets the callback with a context marker, which goes back to OS_CONTEXT_NONE afterwards
// instead of to an earlier value.
void CallMarked(uint32_t context, IO_LineCallback* callback, uint32_t line, uint32_t level) {
    OS_SetContextMarker(context);
    OS_TraceIdAdvance();
    callback(line, level);
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

void DebounceExpired(OS_Timer* timer) {
    for (uint32_t line = 0; line < IO_LINE_COUNT; ++line) {
        LineState& s = g_lines[line];
        // The timer callback receives only the timer, so the line is found by comparing handles.
        if (s.timer != timer) continue;
        if (s.callback == nullptr) return;  // the pin's interrupt stays disabled
        // Enabled before the level is read, so that a change after the read raises a new interrupt
        // instead of being lost.
        UpdateEnable(g_table[line].input_pin, true);
        const uint32_t level = IO_ReadDigitalLine(line);
        if (s.report_mode == 0) {
            CallMarked(IO_CONTEXT_DEBOUNCE, s.callback, line, level);
        } else if (level != g_last_reported[line]) {
            g_last_reported[line] = level;
            CallMarked(IO_CONTEXT_DEBOUNCE_REPORT, s.callback, line, level);
        }
        return;
    }
}

}  // namespace

extern "C" {

// ---- raw pins

void IO_SetPinLow(uint32_t pin) {
    if (pin > 63) return;
    PinGroup& g = g_groups[pin / 16];
    // Shadow change and register write must not be split, or another context could write out a
    // stale latch for the other 15 pins. Restoring the old state allows calls with interrupts
    // already masked.
    const uint32_t old = HAL_DisableInterrupts();
    g.latch = static_cast<uint16_t>(g.latch & ~(1u << (pin % 16)));
    WriteShadow(g.data_reg, g.latch);
    HAL_RestoreInterrupts(old);
}

void IO_SetPinHigh(uint32_t pin) {
    if (pin > 63) return;
    PinGroup& g = g_groups[pin / 16];
    const uint32_t old = HAL_DisableInterrupts();
    g.latch = static_cast<uint16_t>(g.latch | (1u << (pin % 16)));
    WriteShadow(g.data_reg, g.latch);
    HAL_RestoreInterrupts(old);
}

uint32_t IO_ReadPin(uint32_t pin) {
    if (pin > 63) return 0;
    return (HAL_Read32(Reg(g_groups[pin / 16].input_reg)) >> (pin % 16)) & 1u;
}

uint32_t IO_ReadPinLatch(uint32_t pin) {
    if (pin > 63) return 0;
    // Answers from the shadow because data_reg and input_reg have the same index here, and reading
    // that register is how pin inputs are sampled.
    return (g_groups[pin / 16].latch >> (pin % 16)) & 1u;
}

// ---- lines

uint32_t IO_AssignInputLine(IO_LineId line, uint32_t polarity, uint8_t debounce_ms, uint32_t report_mode) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    const IO_LineDescriptor& d = g_table[line];
    LineState& s = g_lines[line];
    if (d.input_pin > 63) return IO_LINE_NO_INPUT_PIN;
    // An assigned input must be released before it is assigned again, even with identical
    // settings.
    if (s.assignment != kUnassigned) return IO_LINE_ALREADY_ASSIGNED;
    if (d.capability == IO_CAP_FIXED_OUTPUT) return IO_LINE_FIXED_OUTPUT;
    s.polarity = polarity;
    s.debounce_ms = debounce_ms;
    s.report_mode = report_mode;
    if (debounce_ms != 0) s.timer = OS_TimerCreateWithSelf(&DebounceExpired);
    // Assignment alone notifies nobody; IO_InformOnInputChange supplies the callback and enables
    // the pin's interrupt.
    s.callback = nullptr;
    s.assignment = kInput;
    if (d.capability == IO_CAP_SEPARATE_PINS) {
        if (d.output_pin > 63) return IO_LINE_NO_OUTPUT_PIN;
        IO_SetPinHigh(d.output_pin);
    } else if (d.capability == IO_CAP_BIDIRECTIONAL) {
        UpdateDirection(d.input_pin, false);
    }
    return IO_LINE_OK;
}

uint32_t IO_AssignOutputLine(IO_LineId line, uint32_t polarity) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    const IO_LineDescriptor& d = g_table[line];
    LineState& s = g_lines[line];
    if (d.output_pin > 63) return IO_LINE_NO_OUTPUT_PIN;
    // Repeating an output assignment with the same polarity is accepted; changing the polarity
    // needs a release first.
    if (s.assignment != kUnassigned && !(s.assignment == kOutput && s.polarity == polarity)) {
        return IO_LINE_ALREADY_ASSIGNED;
    }
    if (d.capability == IO_CAP_FIXED_INPUT) return IO_LINE_FIXED_INPUT;
    s.polarity = polarity;
    s.assignment = kOutput;
    // The pin starts driving whatever the latch shadow last put in the data register, as no level
    // is set here.
    if (d.capability == IO_CAP_BIDIRECTIONAL) UpdateDirection(d.output_pin, true);
    return IO_LINE_OK;
}

uint32_t IO_ReleaseLine(IO_LineId line) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    const IO_LineDescriptor& d = g_table[line];
    LineState& s = g_lines[line];
    if (d.input_pin > 63) return IO_LINE_NO_INPUT_PIN;
    // Clears the callback and the pin's interrupt first, so the change handler passes over this
    // line before its timer is deleted.
    IO_CancelInputNotify(line);
    s.assignment = kUnassigned;
    // A non-zero debounce time is the sign that a timer was created, so it must be cleared only
    // after this test.
    if (s.debounce_ms != 0) OS_TimerDelete(&s.timer);
    s.debounce_ms = 0;
    s.report_mode = 0;
    s.timer = nullptr;
    if (d.capability == IO_CAP_SEPARATE_PINS) {
        if (d.output_pin > 63) return IO_LINE_NO_OUTPUT_PIN;
        IO_SetPinHigh(d.output_pin);
    } else if (d.capability == IO_CAP_BIDIRECTIONAL) {
        UpdateDirection(d.input_pin, false);
    }
    return IO_LINE_OK;
}

uint32_t IO_InformOnInputChange(IO_LineId line, IO_LineCallback* callback) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    const IO_LineDescriptor& d = g_table[line];
    if (d.input_pin > 63) return IO_LINE_NO_INPUT_PIN;
    if (g_lines[line].assignment != kInput) return IO_LINE_NOT_INPUT;
    if (callback == nullptr) return IO_LINE_NULL_CALLBACK;
    // Stored before the interrupt is enabled, so the first change already finds its callback.
    g_lines[line].callback = callback;
    UpdateEnable(d.input_pin, true);
    return IO_LINE_OK;
}

uint32_t IO_CancelInputNotify(IO_LineId line) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    const IO_LineDescriptor& d = g_table[line];
    if (d.input_pin > 63) return IO_LINE_NO_INPUT_PIN;
    // A debounce timer still running finds the null callback at expiry and leaves the pin's
    // interrupt disabled.
    g_lines[line].callback = nullptr;
    UpdateEnable(d.input_pin, false);
    return IO_LINE_OK;
}

uint32_t IO_SetDigitalOutput(IO_LineId line, uint32_t level) {
    if (line >= IO_LINE_COUNT) return IO_LINE_UNKNOWN;
    LineState& s = g_lines[line];
    if (s.assignment != kOutput) return IO_LINE_NOT_OUTPUT;
    Drive(g_table[line], s.polarity, level);
    if ((g_persist_mask >> line) & 1u) {
        // An invalid level keeps the earlier entry, just as Drive keeps the pin.
        if (level <= 1) g_record[line] = level + 1;
        if (NV_Begin()) {
            uint8_t bytes[kRecordBytes];
            EncodeRecord(bytes);
            // The record is stored as one item of 21 * 4 = 84 bytes, so a change to one line
            // rewrites the entries of all of them.
            NV_WriteItem(IO_SETTINGS_ITEM_OUTPUTS, bytes, kRecordBytes);
            NV_Commit(nullptr);
        }
    }
    return IO_LINE_OK;
}

uint32_t IO_ReadDigitalLine(IO_LineId line) {
    if (line >= IO_LINE_COUNT) return 0;
    const uint32_t pin = IO_ReadPin(g_table[line].input_pin);
    // An unwired pin reads as 0, so with polarity 0 such a line reports 1.
    return g_lines[line].polarity == 1 ? pin : (pin ^ 1u);
}

uint32_t IO_GetOutputState(IO_LineId line) {
    if (line >= IO_LINE_COUNT) return 0;
    const LineState& s = g_lines[line];
    if (s.assignment != kOutput) return 0;
    const uint32_t pin = IO_ReadPinLatch(g_table[line].output_pin);
    // Undoes the inversion in Drive: level 1 at polarity 0 leaves the latch bit 0, and 0 ^ 1 gives
    // 1 again.
    return s.polarity == 1 ? pin : (pin ^ 1u);
}

void IO_RestoreOutputs(uint32_t mask) {
    // Only stops further recording; pins and the stored item stay unchanged.
    if (mask == 0) {
        g_persist_mask = 0;
        return;
    }
    uint8_t bytes[kRecordBytes] = {};
    const bool read = NV_ReadItem(IO_SETTINGS_ITEM_OUTPUTS, bytes, kRecordBytes);
    DecodeRecord(bytes);
    for (uint32_t line = 0; line < IO_LINE_COUNT; ++line) {
        if (((mask >> line) & 1u) == 0) continue;
        // A failed read, an empty entry and a recorded 0 all give level 0; only the value 2 gives
        // 1.
        const uint32_t level = read && g_record[line] == 2 ? 1 : 0;
        // Lines in the mask must already be assigned as outputs, otherwise this ends in
        // SYSERR_Fatal.
        if (IO_SetDigitalOutput(line, level) != IO_LINE_OK) SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
    // Set after the loop, so that with no mask active before, restoring does not write each level
    // back to storage.
    g_persist_mask = mask;
}

void IO_ResetLines(void) {
    g_persist_mask = 0;
    // Keeps the change handler out while the registers are loaded from the shadows. Line
    // assignments and callbacks are not touched.
    HAL_MaskBoardInterrupt(HAL_BOARD_IRQ_LINE_CHANGE);
    for (const PinGroup& g : g_groups) {
        WriteShadow(g.data_reg, g.latch);
        WriteShadow(g.enable_reg, g.enable);
        WriteShadow(g.direction_reg, g.direction);
        (void)HAL_Read32(Reg(g.change_reg));
    }
    BOARD_SetBit1();
    (void)HAL_Read32(0x80000118);
    HAL_UnmaskBoardInterrupt(HAL_BOARD_IRQ_LINE_CHANGE);
}

void IO_LineChangeHandler(void) {
    uint16_t changed[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // All four groups are sampled before any callback runs, and pins with a cleared enable bit
        // are dropped.
        changed[i] = static_cast<uint16_t>(HAL_Read32(Reg(g_groups[i].change_reg)) & g_groups[i].enable);
    }
    OS_SetContextMarker(IO_CONTEXT_LINE_CHANGE);
    OS_TraceIdAdvance();
    for (uint32_t line = 0; line < IO_LINE_COUNT; ++line) {
        LineState& s = g_lines[line];
        const uint32_t pin = g_table[line].input_pin;
        if (s.assignment != kInput || s.callback == nullptr || pin > 63) continue;
        if (((changed[pin / 16] >> (pin % 16)) & 1u) == 0) continue;
        if (s.debounce_ms != 0) {
            if (s.timer == nullptr) continue;
            if (s.report_mode == 1) {
                // Assumes that the edge flipped the level and reports that without reading the
                // pin, which may still be bouncing; DebounceExpired compares against this value.
                g_last_reported[line] = g_last_reported[line] == 0 ? 1 : 0;
                s.callback(line, g_last_reported[line]);
            }
            // Further bounces stay silent until the timer expires and DebounceExpired enables the
            // pin again.
            UpdateEnable(pin, false);
            OS_TimerStart(s.timer, s.debounce_ms);
        } else {
            s.callback(line, IO_ReadDigitalLine(line));
        }
    }
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

uint32_t IO_LineIndexFromPin(uint32_t external) {
    // Unsigned subtraction lets one comparison cover both ends: 18 gives 0 and 35 gives 17, while
    // 17 wraps to a huge value and fails.
    const uint32_t line = external - 18;
    if (line < 18) return line;
    // These values quietly mean no line; anything else outside 18 to 35 is also reported.
    if ((external >= 36 && external <= 39) || external == 0) return IO_NO_LINE;
    SYSERR_Report(53, SYSERR_CALLER(), external, 0);
    return IO_NO_LINE;
}

uint32_t IO_PinFromLineIndex(uint32_t line) {
    if (line >= IO_LINE_COUNT) SYSERR_Report(73, SYSERR_CALLER(), line, 0);
    return line + 18;
}

bool IO_IsExternalLineMapped(uint32_t external) {
    const uint32_t line = external - 18;
    // Pins 18 to 39 are accepted without a report, though only those up to 35 are mapped.
    if (line > 21) SYSERR_Report(83, SYSERR_CALLER(), external, 0);
    return line < 18;
}

// Only the pointer is kept, so the table must outlive its use and hold IO_LINE_COUNT entries.
void IO_SetLineTable(const IO_LineDescriptor* table) { g_table = table != nullptr ? table : kBoardLines; }

void IO_SetSpecialLines(uint32_t line_a, uint32_t line_b) {
    g_special[0] = line_a;
    g_special[1] = line_b;
}

void IO_GetSpecialLines(uint32_t* line_a, uint32_t* line_b) {
    *line_a = g_special[0];
    *line_b = g_special[1];
}

void IO_LinesResetForTest(void) {
    g_special[0] = g_special[1] = IO_NO_LINE;
    // Resets the shadows only; the registers keep their contents until something writes them.
    for (uint32_t i = 0; i < 4; ++i) g_groups[i] = kInitialGroups[i];
    for (LineState& s : g_lines) s = LineState{};
    g_lines[0].polarity = 2;
    for (uint32_t& v : g_last_reported) v = 0;
    for (uint32_t& v : g_record) v = 0;
    g_persist_mask = 0;
    g_table = kBoardLines;
}

}  // extern "C"
