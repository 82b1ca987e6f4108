// Flash file system "ZudEV V4": the on-flash format of its NOR region.
//
// The region is an array of 64 KiB erase blocks. A block is a 4-byte block
// header followed by 127 pages of 516 bytes (a 4-byte page header and 512
// data bytes). Both headers are 32-bit words stored with their 16-bit halves
// swapped: flash bytes 0-1 hold bits 15..0 (most significant byte first),
// bytes 2-3 hold bits 31..16. Every function here takes and gives words with
// the halves already put back.
//
// A page location is block << 8 | page; FS_NO_LOCATION means none.
// Any task (word conversions, header reads, synchronous header writes); the
// volume, class and file layers use them from their tasks.
#pragma once

#include <array>
#include <cstdint>

// ---- geometry
inline constexpr uint32_t FS_REGION = 7;
inline constexpr uint32_t FS_MAX_BLOCKS = 64;  // locations hold the block in 6 bits
inline constexpr uint32_t FS_BLOCK_BYTES = 65536;
inline constexpr uint32_t FS_PAGES_PER_BLOCK = 127;
inline constexpr uint32_t FS_PAGE_BYTES = 516;
inline constexpr uint32_t FS_PAGE_DATA_BYTES = 512;
inline constexpr uint32_t FS_HEADER_BYTES = 4;
inline constexpr uint16_t FS_NO_LOCATION = 0x3FFF;
static_assert(FS_HEADER_BYTES + FS_PAGES_PER_BLOCK * FS_PAGE_BYTES == FS_BLOCK_BYTES);

inline constexpr uint32_t FS_PageOffset(uint32_t page) { return FS_HEADER_BYTES + FS_PAGE_BYTES * page; }
inline constexpr uint16_t FS_Location(uint32_t block, uint32_t page) {
    return static_cast<uint16_t>(((block & 0x3F) << 8) | (page & 0xFF));
}
inline constexpr uint32_t FS_LocationBlock(uint16_t loc) { return (loc >> 8) & 0x3F; }
inline constexpr uint32_t FS_LocationPage(uint16_t loc) { return loc & 0xFF; }

// ---- FS_BlockHeader: the word at block offset 0
// bits 0-7 state byte, 8-11 ones, 12-15 tag 4, 16-31 heat (erase counter).
inline constexpr uint8_t FS_BLOCK_FREE = 0xFC;       // state 1: erased and formatted
inline constexpr uint8_t FS_BLOCK_MOVE_DEST = 0xF8;  // move destination being filled
inline constexpr uint8_t FS_BLOCK_MOVED_INTO = 0xF0; // state 2: whole-block move copied
inline constexpr uint8_t FS_BLOCK_IN_USE = 0xE0;     // state 3
inline constexpr uint8_t FS_BLOCK_RETIRED = 0x00;
inline constexpr uint32_t FS_BLOCK_HEADER_FRESH = 0x4FFC;  // bits 0-15 after an erase
inline constexpr uint32_t FS_BLOCK_HEAT_WINDOW = 20;

// 0 unless bits 0-15 lie in 0x4000..0x4FFF; then 1 for 0xFC, 2 for 0xF0,
// 3 for 0xE0 in the state byte, else 0.
inline constexpr uint32_t FS_BlockStateOf(uint32_t word) {
    if ((word & 0xF000) != 0x4000) return 0;
    switch (word & 0xFF) {
        case FS_BLOCK_FREE: return 1;
        case FS_BLOCK_MOVED_INTO: return 2;
        case FS_BLOCK_IN_USE: return 3;
        default: return 0;
    }
}
inline constexpr uint16_t FS_BlockHeatOf(uint32_t word) { return static_cast<uint16_t>(word >> 16); }

// ---- FS_PageHeader: the first word of every page
// bits 0-4 state pattern, 5-11 ones, 12-15 class, 16-29 page number, 30-31 ones.
inline constexpr uint32_t FS_PAGE_STATE_MASK = 0x1F;
inline constexpr uint32_t FS_PAGE_ERASED = 0x1F;
inline constexpr uint32_t FS_PAGE_PATTERN_1 = 0x1C;  // written by an open version
inline constexpr uint32_t FS_PAGE_PATTERN_2 = 0x18;  // committing
inline constexpr uint32_t FS_PAGE_PATTERN_3 = 0x10;  // committed
inline constexpr uint32_t FS_PAGE_PATTERN_0 = 0x00;  // obsolete
inline constexpr uint32_t FS_PAGE_NUMBER_NONE = 0x3FFF;
// Marker bits of a 516-byte page program: header bit 0 first, bit 1 last.
inline constexpr uint32_t FS_PAGE_FIRST_MARKER = 8;
inline constexpr uint32_t FS_PAGE_SECOND_MARKER = 9;
// Bit 4 is set in the patterns of states 1 to 3 and clear in state 0. A
// change to state 0 clears it before the other state bits, so that a
// program cut short by a power loss never leaves the pattern of a live
// state that was not there (from 0x1C a torn program could otherwise leave
// 0x18 or 0x10, and an uncommitted page would come back as committed). The
// header program of that change uses these marker bits: bit 4 first, bit 3
// last.
inline constexpr uint32_t FS_PAGE_LIVE_BIT = 0x10;
inline constexpr uint32_t FS_OBSOLETE_FIRST_MARKER = 12;
inline constexpr uint32_t FS_OBSOLETE_SECOND_MARKER = 11;

inline constexpr uint32_t FS_PageStateOf(uint32_t word) {
    switch (word & FS_PAGE_STATE_MASK) {
        case FS_PAGE_PATTERN_1: return 1;
        case FS_PAGE_PATTERN_2: return 2;
        case FS_PAGE_PATTERN_3: return 3;
        default: return 0;
    }
}
inline constexpr bool FS_PageIsErased(uint32_t word) { return (word & FS_PAGE_STATE_MASK) == FS_PAGE_ERASED; }
// True for the patterns of states 0..3 (0x00 included).
inline constexpr bool FS_PageHasState(uint32_t word) {
    const uint32_t s = word & FS_PAGE_STATE_MASK;
    return s == FS_PAGE_PATTERN_0 || s == FS_PAGE_PATTERN_1 || s == FS_PAGE_PATTERN_2 ||
           s == FS_PAGE_PATTERN_3;
}
inline constexpr uint32_t FS_ClassOfPage(uint32_t word) { return (word >> 12) & 0xF; }
inline constexpr uint32_t FS_PageNumberOf(uint32_t word) { return (word >> 16) & 0x3FFF; }
inline constexpr uint32_t FS_MakePageHeader(uint32_t cls, uint32_t page_number) {
    return 0xC0000FFFu | ((cls & 0xF) << 12) | ((page_number & 0x3FFF) << 16);
}
inline constexpr uint32_t FS_PagePatternOf(uint32_t state) {
    constexpr uint32_t kPatterns[4] = {FS_PAGE_PATTERN_0, FS_PAGE_PATTERN_1, FS_PAGE_PATTERN_2,
                                       FS_PAGE_PATTERN_3};
    return kPatterns[state & 3];
}

// ---- FS_ClassTable: the eight object classes and their page limits
// (0-3 the configuration databases, 4 the settings store, 6 the directory).
inline constexpr uint32_t FS_CLASS_COUNT = 8;
inline constexpr uint32_t FS_CLASS_DIRECTORY = 6;
inline constexpr std::array<uint16_t, FS_CLASS_COUNT> FS_CLASS_LIMITS = {8,   1000, 220, 8,
                                                                         128, 4,    3177, 1};
inline constexpr uint32_t FS_MAX_CLASS_PAGES = 3177;

// ---- FS_VolumeRecord: page 0 of the directory class (big-endian values)
// The name and its NUL, the directory's page limit (0 asks for an erase at
// the next mount), then the first entry's link and the free-page pool laid
// out as the entry of a file (FS_DirEntry from byte 32 on).
inline constexpr uint32_t FS_VOLUME_RECORD_NAME = 0;
inline constexpr uint32_t FS_VOLUME_RECORD_LIMIT = 16;  // u32

// ---- FS_DirEntry: the first page of every named file (big-endian values)
inline constexpr uint32_t FS_DIR_ENTRY_NAME = 0;   // 1..32 bytes, NUL after a shorter one
inline constexpr uint32_t FS_DIR_ENTRY_LINK = 32;  // u16 page of the next entry, 0 at the end
inline constexpr uint32_t FS_DIR_ENTRY_SIZE = 34;  // u32 size in bytes
inline constexpr uint32_t FS_DIR_ENTRY_DATA = 38;  // inline content or page index from here

// ---- byte order of the stored words
inline constexpr uint32_t FS_HeaderFromBytes(const uint8_t* b) {
    return (uint32_t{b[0]} << 8) | b[1] | (uint32_t{b[2]} << 24) | (uint32_t{b[3]} << 16);
}
inline constexpr void FS_HeaderToBytes(uint32_t word, uint8_t* b) {
    b[0] = static_cast<uint8_t>(word >> 8);
    b[1] = static_cast<uint8_t>(word);
    b[2] = static_cast<uint8_t>(word >> 24);
    b[3] = static_cast<uint8_t>(word >> 16);
}

extern "C" {
// FS_PageHeader word with page state s (0..3): the state bits become the pattern of
// s ANDed with the old bits; a pattern needing a cleared bit set again is a
// fatal stop.
uint32_t FS_WithPageState(uint32_t word, uint32_t state);
// FS_BlockHeader word with the state byte set to pattern (0xF8, 0xF0, 0xE0, 0x00),
// under the same rule.
uint32_t FS_WithBlockState(uint32_t word, uint8_t pattern);

// ---- flash access (region FS_REGION; a refused read is a fatal stop)
uint32_t FS_BlockCount(void);
uint32_t FS_ReadBlockHeader(uint32_t block);
uint32_t FS_ReadPageHeader(uint32_t block, uint32_t page);
// Synchronous header program (4 bytes, no markers); a failure is a fatal stop.
void FS_WriteHeaderSync(uint32_t block, uint32_t offset, uint32_t word);
// Synchronous change of a page header to word, a header without a live
// state (state 0, or all zero): bit 4 of the state is cleared first, in a
// program of its own.
void FS_ObsoletePageSync(uint32_t block, uint32_t page, uint32_t word);
// Retires a block: 8 zero bytes at block offset 0 (block and first page header).
void FS_RetireBlockSync(uint32_t block);

// ---- directory values (big-endian)
uint16_t FS_GetU16(const uint8_t* p);
uint32_t FS_GetU32(const uint8_t* p);
void FS_PutU16(uint8_t* p, uint16_t v);
void FS_PutU32(uint8_t* p, uint32_t v);
}
