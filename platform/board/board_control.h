// Model of the board control register at 0x80000198: output bits that the
// drivers set and clear (read back as written), and three read-only inputs:
// bit 15, the boot bank set by the boot loader's choice of firmware copy,
// and bits 4 and 11, board inputs (clear unless a test sets them).
//
// The model maps itself on the bus the first time BoardControl() is called
// (and at program start in every program that links it). Its state belongs
// to the board, not to a boot: it survives from one boot to the next.
#pragma once

#include <cstdint>

#include "plat/board.h"

namespace plat {

class BoardControlRegister final : public Device {
public:
    static constexpr uint32_t kAddress = 0x80000198;
    static constexpr uint32_t kBootBankBit = 0x8000;
    static constexpr uint32_t kInput4Bit = 0x0010;
    static constexpr uint32_t kInput11Bit = 0x0800;
    static constexpr uint32_t kInputBits = kBootBankBit | kInput4Bit | kInput11Bit;

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;

    // Test hooks: the boot bank input (set = the firmware copy at 0xAC0000
    // was started), and the output bits as last written.
    void SetBootBank(bool set) { bank_ = set; }
    void SetInput4(bool set) { inputs_ = set ? (inputs_ | kInput4Bit) : (inputs_ & ~kInput4Bit); }
    void SetInput11(bool set) { inputs_ = set ? (inputs_ | kInput11Bit) : (inputs_ & ~kInput11Bit); }
    bool boot_bank() const { return bank_; }
    uint32_t outputs() const { return outputs_; }
    void Reset() {
        outputs_ = 0;
        bank_ = false;
        inputs_ = 0;
    }

private:
    uint32_t outputs_ = 0;
    uint32_t inputs_ = 0;  // bits 4 and 11
    bool bank_ = false;
};

// The board's one control register model, mapped on first use.
BoardControlRegister& BoardControl();

}  // namespace plat
