// Shared set-up of the accessory tests: a settings boot with the trunked
// configuration (optionally with an overlay) as database 1, the accessory
// modules as at power-on, and a line table whose lines have pins (the
// board's own has no outputs and only fixed inputs).
#pragma once

#include <cyg/kernel/kapi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "drivers/io_lines.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/accessory/acc_selector.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunking/trk_support.h"

namespace acctest {

using perstest::Bytes;

// Lines 0..4: fixed inputs on pins 40..44; lines 5..9 and 14, 20:
// bidirectional on pins 45..49, 50, 52; the rest unwired.
inline constexpr IO_LineDescriptor kWired[IO_LINE_COUNT] = {
    {40, 64, 0}, {41, 64, 0}, {42, 64, 0}, {43, 64, 0}, {44, 64, 0}, {45, 45, 2}, {46, 46, 2},
    {47, 47, 2}, {48, 48, 2}, {49, 49, 2}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
    {50, 50, 2}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {52, 52, 2},
};

inline uint32_t InputPin(uint32_t line) { return kWired[line].input_pin; }

// Sets the level a fixed-input line's pin reads.
inline void SetLine(uint32_t line, bool level) { drvtest::Board().gpio.SetInput(InputPin(line), level); }

// The level a bidirectional line drives.
inline bool Driven(uint32_t line) { return drvtest::Board().gpio.latch(kWired[line].output_pin); }

inline void Ms(uint32_t ms) { cyg_thread_delay(ms / OS_TICK_MS); }

// Everything queued for the "PERS task" (call-messages run).
inline std::vector<Bytes> Sent() { return perstest::Take(OS_TASK_PERS); }
inline std::vector<Bytes> Sent(uint16_t number) { return perstest::Numbered(Sent(), number); }

inline std::vector<uint16_t> Numbers(const std::vector<Bytes>& all) {
    std::vector<uint16_t> v;
    for (const Bytes& m : all) v.push_back(perstest::Number(m));
    return v;
}

// Database 1 from the trunked configuration and the overlay; the body runs
// on a settings boot with the accessory modules reset and `table` in use
// (null: the board's own).
class AccFixture : public trktest::TrunkedDbFixture {
protected:
    void Run(std::string_view overlay, const IO_LineDescriptor* table, std::function<void()> body) {
        if (!overlay.empty()) Reload(trktest::TrunkedConfig(overlay));
        static std::function<void()> b;
        static const IO_LineDescriptor* t;
        b = std::move(body);
        t = table;
        perstest::WithStore([] {
            IO_LinesResetForTest();
            IO_SetLineTable(t);
            PERS_AccResetForTest();
            PERS_OutResetForTest();
            PERS_AccSelectorResetForTest();
            b();
            IO_SetLineTable(nullptr);
        });
    }
};

}  // namespace acctest
