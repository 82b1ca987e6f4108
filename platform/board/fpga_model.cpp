// The RF FPGA model.
#include "board/fpga_model.h"

#include "plat/kernel.h"

namespace plat {

namespace {
constexpr uint32_t kStateMask = 0x7;
constexpr uint32_t kTxActiveBit = 1u << 5;  // register 2: keyed or ready

bool Bit(uint32_t word, unsigned bit) { return ((word >> bit) & 1) != 0; }
}  // namespace

void FpgaModel::Reset() {
    if (rx_pending_) CancelEvent(rx_event_);
    if (tx_pending_) CancelEvent(tx_event_);
    for (uint32_t& w : banks_) w = 0;
    for (uint32_t& w : control_) w = 0;
    rx_state_ = tx_state_ = rx_target_ = tx_target_ = 1;
    flags_[0] = flags_[1] = kLockedBits;
    rx_pending_ = tx_pending_ = false;
    changes_ = 0;
    bank_writes_.clear();
    dac_words_.clear();
}

uint32_t FpgaModel::control(uint32_t n) const {
    n &= 15;
    if (n == 2) return (flags_[0] & ~(kStateMask | kTxActiveBit)) | tx_state_ |
                       ((tx_state_ == 2 || tx_state_ == 3) ? kTxActiveBit : 0);
    if (n == 5) return (flags_[1] & ~kStateMask) | rx_state_;
    if (n == 7) return control_[7] | 0x80000000u;
    return control_[n];
}

uint32_t FpgaModel::Read(uint32_t address, unsigned size) {
    uint32_t word;
    if (address < kControlBase) {
        word = banks_[((address - kBankBase) / 4) & 255];
    } else {
        const uint32_t n = ((address - kControlBase) / 4) & 15;
        word = control(n);
        if (n == 3 || n == 6) control_[n] = 0;  // event words clear on read
    }
    if (size == 4) return word;
    const unsigned shift = 8 * (4 - size - (address & 3));
    return (word >> shift) & (size == 2 ? 0xFFFFu : 0xFFu);
}

void FpgaModel::Write(uint32_t address, uint32_t value, unsigned size) {
    const bool bank_window = address < kControlBase;
    const uint32_t index = bank_window ? ((address - kBankBase) / 4) & 255 : ((address - kControlBase) / 4) & 15;
    uint32_t& slot = bank_window ? banks_[index] : control_[index];
    uint32_t word = value;
    if (size != 4) {
        const unsigned shift = 8 * (4 - size - (address & 3));
        const uint32_t mask = (size == 2 ? 0xFFFFu : 0xFFu) << shift;
        word = (slot & ~mask) | ((value << shift) & mask);
    }
    if (bank_window) {
        slot = word;
        bank_writes_.push_back(BankWrite{index, word});
        Changed();
        return;
    }
    switch (index) {
        case 2:
        case 5:
        case 3:
        case 6:
            return;  // status and event words are the model's
        case 7:
            dac_words_.push_back(word);
            control_[7] = word & 0x7FFFFFFFu;
            return;
        default:
            slot = word;
            ControlWritten(index);
            Changed();
    }
}

bool FpgaModel::ReadAdvancesTime(uint32_t address) const {
    if (address < kControlBase) return false;
    const uint32_t n = ((address - kControlBase) / 4) & 15;
    return n == 2 || n == 5 || n == 7;
}

uint32_t FpgaModel::TimerTicks(uint32_t reg, bool high) const {
    const uint32_t w = banks_[reg & 15];
    return high ? w >> 16 : w & 0xFFFF;
}

void FpgaModel::ControlWritten(uint32_t n) {
    if (n == 4) {
        const uint32_t target = Bit(control_[4], 3) ? 2 : 1;
        // Bit 8 is a start strobe: written 1 while the receiver is on (or
        // going on) it runs the on-sequence again; it reads back 0.
        const bool restart = Bit(control_[4], 8) && target == 2 && rx_target_ == 2;
        control_[4] &= ~(1u << 8);
        if (target != rx_target_ || restart) Schedule(false, target, TimerTicks(target == 2 ? 4 : 5, false));
    } else if (n == 1) {
        // Bit 8 is a start strobe here too: written 1 while the transmitter
        // is on (bit 3 set) it runs the sequence to its target again.
        const bool restart = Bit(control_[1], 8) && Bit(control_[1], 3);
        control_[1] &= ~(1u << 8);
        const uint32_t c = control_[1];
        uint32_t target;
        uint32_t ticks;
        if (!Bit(c, 3)) {
            target = 1;
            ticks = TimerTicks(10, true) + TimerTicks(11, true);
        } else if (Bit(c, 0) && Bit(c, 2)) {
            target = 2;
            ticks = TimerTicks(7, true);
        } else if (tx_target_ == 2 || tx_target_ == 4) {
            target = 4;
            ticks = TimerTicks(9, true);
        } else {
            target = 3;
            ticks = TimerTicks(4, true) + TimerTicks(6, true);
        }
        if (target != tx_target_ || restart) Schedule(true, target, ticks);
    }
}

void FpgaModel::Schedule(bool tx, uint32_t target, uint32_t delay_ticks) {
    bool& pending = tx ? tx_pending_ : rx_pending_;
    uint64_t& id = tx ? tx_event_ : rx_event_;
    if (pending) CancelEvent(id);
    (tx ? tx_target_ : rx_target_) = target;
    const uint64_t us = (uint64_t{delay_ticks} * 1000 + 6144) / 12288;
    pending = true;
    id = ScheduleEvent(Now() + UsToCounts(us), [this, tx, target] {
        (tx ? tx_pending_ : rx_pending_) = false;
        Apply(tx, target);
    });
}

void FpgaModel::Apply(bool tx, uint32_t target) {
    (tx ? tx_state_ : rx_state_) = target;
    ++changes_;
    ForceEvent(tx ? 3 : 6, 1u << target);
    Changed();
}

void FpgaModel::Changed() {
    if (observer_) observer_();
}

void FpgaModel::ClearFlags(uint32_t n, uint32_t bits) { flags_[n == 5 ? 1 : 0] &= ~bits; }
void FpgaModel::SetFlags(uint32_t n, uint32_t bits) { flags_[n == 5 ? 1 : 0] |= bits; }

void FpgaModel::ForceTxState(uint32_t state) {
    if (tx_pending_) CancelEvent(tx_event_);
    tx_pending_ = false;
    tx_state_ = tx_target_ = state & kStateMask;
    Changed();
}

void FpgaModel::ForceRxState(uint32_t state) {
    if (rx_pending_) CancelEvent(rx_event_);
    rx_pending_ = false;
    rx_state_ = rx_target_ = state & kStateMask;
    Changed();
}

void FpgaModel::ForceEvent(uint32_t n, uint32_t bits) {
    control_[n == 6 ? 6 : 3] |= bits;
    if ((control_[0] & 3) == 3) RaiseIrq(kVector);
}

FpgaModel& Fpga() {
    static FpgaModel* model = [] {
        static FpgaModel m;
        MapDevice(FpgaModel::kBankBase, FpgaModel::kBankSize, &m);
        MapDevice(FpgaModel::kControlBase, 4 * FpgaModel::kControlCount, &m);
        return &m;
    }();
    return *model;
}

namespace {
// Programs that link the model have it on the bus from the start.
[[maybe_unused]] const bool g_mapped_at_start = (Fpga(), true);
}  // namespace

}  // namespace plat
