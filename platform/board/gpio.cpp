// Pin groups, the board interrupt block and the option board's status.
#include "board/gpio.h"

#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat {

// ---- interrupt block

void BoardInterruptBlock::Update(bool later) {
    if (((pending_ | levels_) & mask_) == 0) return;
    if (!later) {
        RaiseIrq(kVector);
        return;
    }
    // After the service routine's read: raise again once it has acknowledged.
    ScheduleEvent(kernel::Now(), [this] {
        if (((pending_ | levels_) & mask_) != 0) RaiseIrq(kVector);
    });
}

void BoardInterruptBlock::Assert(uint32_t bits) {
    pending_ |= bits;
    Update(false);
}

void BoardInterruptBlock::SetLevel(uint32_t bits, bool on) {
    levels_ = on ? (levels_ | bits) : (levels_ & ~bits);
    Update(false);
}

uint32_t BoardInterruptBlock::Read(uint32_t address, unsigned) {
    if (address == kMask) return mask_;
    const uint32_t v = pending_ | levels_;
    pending_ = 0;
    Update(true);
    return v;
}

void BoardInterruptBlock::Write(uint32_t address, uint32_t value, unsigned) {
    if (address != kMask) return;
    mask_ = value & 0xFFFF;
    Update(false);
}

// ---- pin groups

GpioModel::Where GpioModel::Decode(uint32_t address) {
    const unsigned index = (address - 0x80000100u) / 4;
    const unsigned base = index & ~3u;
    const unsigned group = base == 0x20 ? 0 : base == 0x14 ? 1 : base == 0x1C ? 2 : 3;
    return Where{group, index - base};
}

void GpioModel::UpdateIrq() {
    bool any = false;
    for (unsigned g = 0; g < 4; ++g) any = any || (change_[g] & enable_[g]) != 0;
    irq_.SetLevel(BoardInterruptBlock::kLineChange, any);
}

uint32_t GpioModel::Read(uint32_t address, unsigned) {
    const Where w = Decode(address);
    switch (w.kind) {
    case 0: return enable_[w.group];
    case 1: return static_cast<uint16_t>((latch_[w.group] & ~driven_[w.group]) | (input_[w.group] & driven_[w.group]));
    case 2: return dir_[w.group];
    default: {
        const uint16_t v = change_[w.group];
        change_[w.group] = 0;
        UpdateIrq();
        return v;
    }
    }
}

void GpioModel::Write(uint32_t address, uint32_t value, unsigned) {
    const Where w = Decode(address);
    const uint16_t v = static_cast<uint16_t>(value);
    switch (w.kind) {
    case 0: enable_[w.group] = v; UpdateIrq(); break;
    case 1: latch_[w.group] = v; break;
    case 2: dir_[w.group] = v; break;
    default: break;
    }
}

void GpioModel::SetInput(unsigned pin, bool level) {
    const unsigned g = pin / 16;
    const uint16_t bit = static_cast<uint16_t>(1u << (pin % 16));
    const bool before = ((driven_[g] & bit) ? (input_[g] & bit) : (latch_[g] & bit)) != 0;
    driven_[g] |= bit;
    input_[g] = level ? (input_[g] | bit) : (input_[g] & ~bit);
    if (before != level) {
        change_[g] |= bit;
        UpdateIrq();
    }
}

void GpioModel::ReleaseInput(unsigned pin) { driven_[pin / 16] &= static_cast<uint16_t>(~(1u << (pin % 16))); }

void GpioModel::Reset() {
    for (unsigned g = 0; g < 4; ++g) latch_[g] = enable_[g] = dir_[g] = change_[g] = driven_[g] = input_[g] = 0;
}

// ---- option board

uint32_t OptionBoardModel::Read(uint32_t address, unsigned) {
    if (!holding_) return 0xFFFF;
    return address == kHigh ? (word_ >> 16) : (word_ & 0xFFFF);
}

void OptionBoardModel::Write(uint32_t address, uint32_t value, unsigned) {
    if (address == kHigh && value == 0) {
        if (holding_) ++acks_;
        holding_ = false;
        irq_.SetLevel(BoardInterruptBlock::kOptionBoard, false);
    }
}

void OptionBoardModel::Post(uint32_t word) {
    word_ = word;
    holding_ = true;
    irq_.SetLevel(BoardInterruptBlock::kOptionBoard, true);
}

}  // namespace plat
