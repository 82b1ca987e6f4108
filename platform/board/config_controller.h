// Model of the board's configuration controller: a command register at
// 0x80000220, a status and result register at 0x80000224 (bit 31 set while
// a command runs, bits 0-28 the result of the last command) and a register
// at 0x80000228 written after a switch sequence.
//
// Each command keeps the controller busy for a while in virtual time; the
// status is judged from the clock read at each status access (so it can be
// polled before the kernel runs), and each status read advances virtual
// time by one count. The result of a command is the answer set for its top
// byte (0 for one without an answer). A present controller answers 0 to
// command 0x00000000 and 1 to 0x17000000; an absent one answers 1 to the
// first (a non-zero first result) and 0 to 0x24000000.
//
// Like the board control register it belongs to the board, not to a boot:
// its settings survive from one boot to the next in a process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "plat/board.h"

namespace plat {

class ConfigController final : public Device {
public:
    static constexpr uint32_t kCommand = 0x80000220;
    static constexpr uint32_t kStatus = 0x80000224;
    static constexpr uint32_t kDone = 0x80000228;
    static constexpr uint32_t kBusyBit = 0x80000000u;
    static constexpr uint32_t kResultMask = 0x1FFFFFFF;

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override { return address == kStatus; }

    // The answers of a present (default) or absent controller.
    void SetPresent(bool present);
    // The result of every command whose top byte is that of 'command'.
    void SetAnswer(uint32_t command, uint32_t result) { answers_[command >> 24] = result & kResultMask; }
    void SetBusyCounts(uint64_t counts) { busy_counts_ = counts; }
    void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

    // Every write, in order: the address and the value.
    struct Access {
        uint32_t address;
        uint32_t value;
        bool operator==(const Access&) const = default;
    };
    const std::vector<Access>& writes() const { return writes_; }
    void ClearWrites() { writes_.clear(); }
    // Commands written while the controller was still busy.
    uint32_t overruns() const { return overruns_; }

private:
    uint64_t ClockNow() const;

    std::map<uint32_t, uint32_t> answers_{{0x00, 0}, {0x17, 1}};
    uint64_t busy_counts_ = 40;
    uint64_t busy_until_ = 0;
    uint32_t result_ = 0;
    std::vector<Access> writes_;
    uint32_t overruns_ = 0;
    std::function<uint64_t()> clock_;
};

// The board's configuration controller, mapped on first use.
ConfigController& ConfigCtl();

}  // namespace plat

// Called by the image-area set-up: the controller is on the bus.
extern "C" void PLAT_ConfigControllerBoardSetUp(void);
