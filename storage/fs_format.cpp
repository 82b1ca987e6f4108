// File-system on-flash format: header codecs and header access.
#include "storage/fs_format.h"

#include "storage/flash.h"
#include "system/syserr.h"

extern "C" {

// Moves may skip states but can only clear bits: from 0x1C, state 3 (0x10) passes, while from
// 0x18, state 1 (0x1C) needs bit 2 set again and stops.
uint32_t FS_WithPageState(uint32_t word, uint32_t state) {
    const uint32_t old = word & FS_PAGE_STATE_MASK;
    const uint32_t pattern = FS_PagePatternOf(state);
    if ((pattern & ~old) != 0) SYSERR_Fatal(0, word, SYSERR_CALLER());
    return (word & ~FS_PAGE_STATE_MASK) | (pattern & old);
}

uint32_t FS_WithBlockState(uint32_t word, uint8_t pattern) {
    const uint32_t old = word & 0xFF;
    if ((pattern & ~old) != 0) SYSERR_Fatal(0, word, SYSERR_CALLER());
    return (word & ~0xFFu) | (pattern & old);
}

uint32_t FS_BlockCount(void) {
    const uint32_t n = FLASH_GetRegionSectorCount(FS_REGION);
    // The cap keeps block numbers within the six bits that FS_Location keeps; block 64 would wrap
    // to block 0.
    return n < FS_MAX_BLOCKS ? n : FS_MAX_BLOCKS;
}

uint32_t FS_ReadBlockHeader(uint32_t block) {
    uint8_t b[4];
    FLASH_ReadRegionOrStop(FS_REGION, block, 0, 4, b);
    return FS_HeaderFromBytes(b);
}

uint32_t FS_ReadPageHeader(uint32_t block, uint32_t page) {
    uint8_t b[4];
    FLASH_ReadRegionOrStop(FS_REGION, block, FS_PageOffset(page), 4, b);
    return FS_HeaderFromBytes(b);
}

void FS_WriteHeaderSync(uint32_t block, uint32_t offset, uint32_t word) {
    uint8_t b[4];
    FS_HeaderToBytes(word, b);
    if (!FLASH_WriteRegion(FS_REGION, block, offset, 4, b)) {
        // Offsets stay below 0x10000, so both values fit one word: block 5, page 1 (offset 520)
        // gives 0x50208.
        SYSERR_Fatal(0, (block << 16) | offset, SYSERR_CALLER());
    }
}

void FS_ObsoletePageSync(uint32_t block, uint32_t page, uint32_t word) {
    if ((word & FS_PAGE_LIVE_BIT) != 0) SYSERR_Fatal(0, word, SYSERR_CALLER());
    const uint32_t old = FS_ReadPageHeader(block, page);
    const uint32_t first = old & ~FS_PAGE_LIVE_BIT;
    // A header at 0x1C goes to 0x0C here, then to 0x00 below. The extra program is skipped when
    // bit 4 is already clear, or when clearing it alone gives word.
    if (first != old && first != word) FS_WriteHeaderSync(block, FS_PageOffset(page), first);
    FS_WriteHeaderSync(block, FS_PageOffset(page), word);
}

// Zeros only clear bits, so this needs no erase first; FS_BlockStateOf then returns 0.
void FS_RetireBlockSync(uint32_t block) {
    const uint8_t zero[8] = {};
    if (!FLASH_WriteRegion(FS_REGION, block, 0, sizeof zero, zero)) {
        SYSERR_Fatal(0, block, SYSERR_CALLER());
    }
}

// Reading bytewise needs no alignment, which FS_DIR_ENTRY_SIZE at offset 34 lacks for a u32.
uint16_t FS_GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t FS_GetU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void FS_PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void FS_PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // extern "C"
