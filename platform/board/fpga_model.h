// Model of the RF FPGA: the bank window (0x80000800-0x80000BFF, 16 banks of
// 16 words) and the control and status registers (0x80000C00 + 4n, n 0..15).
//
// Bank words read back as written and every write is recorded in order, so
// tests can compare loaded profiles with golden words. Control registers read
// back what was written (field writes are the driver's read-modify-writes),
// except:
// - registers 3 (transmitter) and 6 (receiver) are event words, cleared by a
//   read;
// - register 7 (the serial DAC port) always reads bit 31 = 1 (ready); every
//   written word is recorded as a DAC word;
// - bits 0-2 of registers 2 (transmitter) and 5 (receiver) are the states,
//   1 (off) from reset; bits 4 (synthesiser locked) and 12 (lock detect
//   active) of both are set; register 2 bit 5 is set while the transmitter is
//   in state 2 (keyed) or 3 (ready). Other written status bits are ignored.
//
// State machines. Receiver, from register 4: bit 3 set -> 2 (on), clear ->
// 1 (off); bit 8 is a start strobe (reads 0) that runs the on-sequence again
// when written while bit 3 is set. Transmitter, from register 1: bit 3 clear -> 1 (off); bits 0, 2
// and 3 set -> 2 (keyed); bit 3 set with bit 0 or bit 2 clear -> 3 (ready),
// or 4 (fallen back) when it was keyed (and stays 4 until keyed or off
// again); bit 8 is a start strobe (reads 0) that runs the sequence to its
// target again when written while bit 3 is set. A change takes effect after the delay of the bank-0 hardware timer
// (12.288 MHz ticks) that belongs to it, in virtual time, then sets its event
// word and raises vector 14 when register 0 bits 0 (run) and 1 (interrupt
// enable) are set:
//   receiver on: low half of bank-0 register 4;  off: low half of register 5;
//   transmitter ready: high halves of registers 4 and 6;  keyed: high half of
//   register 7;  fallen back: high half of register 9;  off: high halves of
//   registers 10 and 11.
// Reads of registers 2, 5 and 7 advance virtual time like other status reads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plat/board.h"

namespace plat {

class FpgaModel final : public Device {
public:
    static constexpr uint32_t kBankBase = 0x80000800;
    static constexpr uint32_t kBankSize = 0x400;
    static constexpr uint32_t kControlBase = 0x80000C00;
    static constexpr uint32_t kControlCount = 16;
    static constexpr unsigned kVector = 14;
    static constexpr uint32_t kLockedBits = (1u << 4) | (1u << 12);

    struct BankWrite {
        uint32_t index;  // bank * 16 + register
        uint32_t value;
    };

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override;

    // Power-on: every register 0, both states 1, lock flags set, logs empty.
    void Reset();

    // ---- test hooks
    uint32_t bank(uint32_t bank, uint32_t reg) const { return banks_[(bank & 15) * 16 + (reg & 15)]; }
    const std::vector<BankWrite>& bank_writes() const { return bank_writes_; }
    void ClearBankWrites() { bank_writes_.clear(); }
    // A control register as it stands (no read side effects).
    uint32_t control(uint32_t n) const;
    const std::vector<uint32_t>& dac_words() const { return dac_words_; }
    void ClearDacWords() { dac_words_.clear(); }
    uint32_t tx_state() const { return tx_state_; }
    uint32_t rx_state() const { return rx_state_; }
    // Status flag bits of register 2 or 5 (bits other than 0-2).
    void ClearFlags(uint32_t n, uint32_t bits);
    void SetFlags(uint32_t n, uint32_t bits);
    // Sets a state at once (no event, nothing pending).
    void ForceTxState(uint32_t state);
    void ForceRxState(uint32_t state);
    // Sets bits of an event word (register 3 or 6) and raises the vector
    // under the same condition as a state change.
    void ForceEvent(uint32_t n, uint32_t bits);
    // State changes applied since reset.
    uint64_t changes() const { return changes_; }
    // Called after every register write and state change (the host's view
    // of the radio: tuning and keying). Kept across Reset.
    void SetObserver(std::function<void()> fn) { observer_ = std::move(fn); }

private:
    void ControlWritten(uint32_t n);
    void Schedule(bool tx, uint32_t target, uint32_t delay_ticks);
    void Apply(bool tx, uint32_t target);
    uint32_t TimerTicks(uint32_t reg, bool high) const;
    void Changed();
    std::function<void()> observer_;

    uint32_t banks_[256] = {};
    uint32_t control_[kControlCount] = {};
    uint32_t rx_state_ = 1;
    uint32_t tx_state_ = 1;
    uint32_t rx_target_ = 1;
    uint32_t tx_target_ = 1;
    uint32_t flags_[2] = {kLockedBits, kLockedBits};  // registers 2, 5
    uint64_t rx_event_ = 0;
    uint64_t tx_event_ = 0;
    bool rx_pending_ = false;
    bool tx_pending_ = false;
    uint64_t changes_ = 0;
    std::vector<BankWrite> bank_writes_;
    std::vector<uint32_t> dac_words_;
};

// The board's FPGA model, mapped on the bus on first use.
FpgaModel& Fpga();

}  // namespace plat
