// The board control register model.
#include "board/board_control.h"

namespace plat {

uint32_t BoardControlRegister::Read(uint32_t address, unsigned size) {
    const uint32_t word = (outputs_ & ~kInputBits) | inputs_ | (bank_ ? kBootBankBit : 0);
    if (size == 4) return word;
    // Narrow reads: the big-endian lanes of the word.
    const unsigned shift = 8 * (4 - size - (address & 3));
    const uint32_t mask = size == 2 ? 0xFFFF : 0xFF;
    return (word >> shift) & mask;
}

void BoardControlRegister::Write(uint32_t address, uint32_t value, unsigned size) {
    if (size == 4) {
        outputs_ = value & ~kInputBits;
        return;
    }
    const unsigned shift = 8 * (4 - size - (address & 3));
    const uint32_t mask = (size == 2 ? 0xFFFFu : 0xFFu) << shift;
    outputs_ = ((outputs_ & ~mask) | ((value << shift) & mask)) & ~kInputBits;
}

BoardControlRegister& BoardControl() {
    static BoardControlRegister* model = [] {
        static BoardControlRegister m;
        MapDevice(BoardControlRegister::kAddress, 4, &m);
        return &m;
    }();
    return *model;
}

namespace {
// Programs that link the model have it on the bus from the start.
[[maybe_unused]] const bool g_mapped_at_start = (BoardControl(), true);
}  // namespace

}  // namespace plat
