// Factory identity block reader.
#include "storage/nv_factory.h"

#include <cstring>

#include "storage/flash.h"
#include "system/os_identity.h"

namespace {

// Looks for the identity block at one of two flash offsets and hands each value it finds to the OS
// identity setters. Every position depends on the step before: the board code's length places the
// record, and the record's first word decides which fields exist. Values are passed on as soon as
// they are read, so an early return leaves the earlier ones set.
constexpr uint32_t kMagic0 = 0x2A2F6942;  // "*/iB"
constexpr uint32_t kMagic1 = 0x6262456C;  // "bbEl"
constexpr uint16_t kMagic2 = 0x2F2A;      // "/*"
constexpr uint8_t kBoardCodeLetter = 'Q';
constexpr uint32_t kHeadBytes = 12;
constexpr uint32_t kBoardCodeAt = 10;
constexpr uint32_t kBoardCodeBytes = 32;

// Record fields: byte offset from R and the usable bytes n must exceed.
constexpr uint32_t kSerialAt = 12;
constexpr int32_t kSerialAfter = 13;
constexpr uint32_t kBluetoothAt = 32;
constexpr int32_t kBluetoothAfter = 35;
constexpr uint32_t kIdentityAt = 38;
constexpr int32_t kIdentityAfter = 43;
constexpr uint32_t kIdentityChars = 8;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t{Be16(p)} << 16) | Be16(p + 2); }

bool Read(uint32_t offset, uint32_t length, void* dst) {
    return FLASH_ReadRegion(NV_FACTORY_REGION, 0, offset, length, dst);
}

// 1 block present, 0 none, -1 the read was refused.
int BlockAt(uint32_t offset) {
    uint8_t h[kHeadBytes];
    if (!Read(offset, sizeof h, h)) return -1;
    return Be32(h) == kMagic0 && Be32(h + 4) == kMagic1 && Be16(h + 8) == kMagic2 &&
                   h[kBoardCodeAt] == kBoardCodeLetter
               ? 1
               : 0;
}

}  // namespace

extern "C" void NV_ReadFactoryBlock(void) {
    uint32_t at = NV_FACTORY_BLOCK_OFFSET;
    int found = BlockAt(at);
    // Only a mismatch (0) leads to the second offset; a refused read (-1) ends at the check below.
    if (found == 0) {
        at = NV_FACTORY_BLOCK_OFFSET_ALT;
        found = BlockAt(at);
    }
    if (found != 1) return;

    char code[kBoardCodeBytes];
    if (!Read(at + kBoardCodeAt, sizeof code, code)) return;
    const void* end = std::memchr(code, 0, sizeof code);
    if (end == nullptr) return;
    OS_SetBoardCode(code);
    const uint32_t length = static_cast<uint32_t>(static_cast<const char*>(end) - code);

    // For a block at 256 with a 4-character code, 256 + 18 + 4 = 278, rounded down to 276.
    const uint32_t r = (at + 18 + length) & ~3u;
    uint8_t word[2];
    if (!Read(r, sizeof word, word)) return;
    // A length word of 23 gives n = 44, enough for the identity text. Zero gives -2, and since n
    // is signed every field is then skipped.
    const int32_t n = 2 * static_cast<int32_t>(Be16(word)) - 2;

    if (n > kSerialAfter) {
        uint8_t s[4];
        if (!Read(r + kSerialAt, sizeof s, s)) return;
        OS_SetFactorySerial(uint32_t{Be16(s)} | (uint32_t{Be16(s + 2)} << 16));
    }
    if (n > kBluetoothAfter) {
        uint8_t a[OS_BLUETOOTH_ADDRESS_BYTES];
        if (!Read(r + kBluetoothAt, sizeof a, a)) return;
        OS_SetBluetoothAddress(a);
    }
    if (n > kIdentityAfter) {
        char text[kIdentityChars + 1] = {};
        if (!Read(r + kIdentityAt, kIdentityChars, text)) return;
        OS_SetIdentityText(text);
    }
}
