// Model of the board control register at 0x80000198: output bits that the
// drivers set and clear (read back as written), and bit 15, the boot bank
// input set by the boot loader's choice of firmware copy (read only).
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

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;

    // Test hooks: the boot bank input (set = the firmware copy at 0xAC0000
    // was started), and the output bits as last written.
    void SetBootBank(bool set) { bank_ = set; }
    bool boot_bank() const { return bank_; }
    uint32_t outputs() const { return outputs_; }
    void Reset() {
        outputs_ = 0;
        bank_ = false;
    }

private:
    uint32_t outputs_ = 0;
    bool bank_ = false;
};

// The board's one control register model, mapped on first use.
BoardControlRegister& BoardControl();

}  // namespace plat
