// Models of the board's general-purpose pins (four groups of 16 at
// 0x80000150-0x8000018C), its interrupt block (mask 0x80000190, pending
// 0x80000194, vector 12), the option board's status halves
// (0x800001DC/0x800001E0) and a few plain registers.
#pragma once

#include <cstdint>

#include "plat/board.h"

namespace plat {

class BoardInterruptBlock final : public Device {
public:
    static constexpr uint32_t kMask = 0x80000190;
    static constexpr uint32_t kPending = 0x80000194;
    static constexpr unsigned kVector = 12;
    static constexpr uint32_t kLineChange = 0x20;
    static constexpr uint32_t kOptionBoard = 0x100;

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    // A source asserts its bit (latched until the pending register is read);
    // a level source keeps asserting while its condition holds.
    void Assert(uint32_t bits);
    void SetLevel(uint32_t bits, bool on);
    uint32_t mask() const { return mask_; }
    uint32_t pending() const { return pending_ | levels_; }
    void Reset() { mask_ = pending_ = levels_ = 0; }

private:
    void Update(bool later);
    uint32_t mask_ = 0;
    uint32_t pending_ = 0;
    uint32_t levels_ = 0;
};

class GpioModel final : public Device {
public:
    static constexpr uint32_t kBase = 0x80000150;  // register index 0x14
    static constexpr uint32_t kSize = 0x40;        // up to index 0x23

    explicit GpioModel(BoardInterruptBlock& irq) : irq_(irq) {}
    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;

    // Test hooks: drive an input pin from outside (the pin then reads this
    // level whatever was written), or let it read its latch again.
    void SetInput(unsigned pin, bool level);
    void ReleaseInput(unsigned pin);
    // The level last written to a pin's data register bit.
    bool latch(unsigned pin) const { return ((latch_[pin / 16] >> (pin % 16)) & 1) != 0; }
    uint16_t direction(unsigned group) const { return dir_[group]; }
    uint16_t enabled(unsigned group) const { return enable_[group]; }
    void ClearChanges() {
        for (uint16_t& c : change_) c = 0;
        UpdateIrq();
    }
    void Reset();

private:
    struct Where {
        unsigned group;
        unsigned kind;  // 0 enable, 1 data, 2 direction, 3 change status
    };
    static Where Decode(uint32_t address);
    void UpdateIrq();
    BoardInterruptBlock& irq_;
    uint16_t latch_[4] = {};
    uint16_t enable_[4] = {};
    uint16_t dir_[4] = {};
    uint16_t change_[4] = {};
    uint16_t driven_[4] = {};
    uint16_t input_[4] = {};
};

// The option board's 32-bit status word in two 16-bit halves: 0xFFFF until
// the board posts a word, which is held until 0x800001E0 is written 0.
class OptionBoardModel final : public Device {
public:
    static constexpr uint32_t kLow = 0x800001DC;
    static constexpr uint32_t kHigh = 0x800001E0;

    explicit OptionBoardModel(BoardInterruptBlock& irq) : irq_(irq) {}
    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    void Post(uint32_t word);
    bool holding() const { return holding_; }
    unsigned acks() const { return acks_; }
    // The word posted after the wake-up exchange (-1: none).
    void set_wake_word(int64_t w) { wake_word_ = w; }
    int64_t wake_word() const { return wake_word_; }
    void Reset() { holding_ = false; word_ = 0; acks_ = 0; }

private:
    BoardInterruptBlock& irq_;
    bool holding_ = false;
    uint32_t word_ = 0;
    unsigned acks_ = 0;
    int64_t wake_word_ = -1;
};

// A plain read-write register (or a read-only one with a fixed value).
class PlainRegister final : public Device {
public:
    explicit PlainRegister(uint32_t value = 0, bool read_only = false) : value_(value), ro_(read_only) {}
    uint32_t Read(uint32_t, unsigned) override { return value_; }
    void Write(uint32_t, uint32_t value, unsigned) override {
        if (!ro_) value_ = value;
        ++writes_;
    }
    uint32_t value() const { return value_; }
    void set_value(uint32_t v) { value_ = v; }
    unsigned writes() const { return writes_; }

private:
    uint32_t value_;
    bool ro_;
    unsigned writes_ = 0;
};

// The indirect register port: address 0x800001B0, data 0x800001B4; writing
// the address stores the data register's value in that register.
class IndirectPort final : public Device {
public:
    static constexpr uint32_t kAddress = 0x800001B0;
    uint32_t Read(uint32_t address, unsigned) override { return address == kAddress ? addr_ : data_; }
    void Write(uint32_t address, uint32_t value, unsigned) override {
        if (address == kAddress) {
            addr_ = value;
            if (value < 64) regs_[value] = data_;
            ++writes_;
        } else {
            data_ = value;
        }
    }
    uint32_t reg(unsigned n) const { return regs_[n & 63]; }
    unsigned writes() const { return writes_; }
    void set_data(uint32_t v) { data_ = v; }

private:
    uint32_t addr_ = 0, data_ = 0;
    uint32_t regs_[64] = {};
    unsigned writes_ = 0;
};

}  // namespace plat
