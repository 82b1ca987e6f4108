// Over-the-air programming block maps and the transfer record (see the header).
#include "otap/otap_blockmap.h"

#include <bit>
#include <cstring>

#include "otap/otap_file.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Tracks which blocks of a transfer are present, as a bitmap with a running count of the missing
// ones, and saves and restores it. Blocks are packed 32 to a word, rounded up, so 33 blocks take 2
// words. A transfer record owns one map, and its methods mostly forward to it. Writing appends
// big-endian bytes to a chain of heap nodes; reading takes the same layout from a file, checks the
// sizes before allocating and recounts the missing blocks from the bits. Setting and clearing
// change the count only when a bit really changes, so the two stay in step.
uint32_t WordsOf(uint32_t blocks) { return (blocks + 31) / 32; }

// Bits beyond the block count in the last word.
uint32_t TailMask(uint32_t blocks) { return blocks % 32 == 0 ? 0xFFFFFFFFu : (1u << (blocks % 32)) - 1; }

// The last word is masked because OTAP_BlockMapSetAll also sets the bits past the end. With 40
// blocks, n is 2 and the mask for word 1 is 0xFF, so at most 32 + 8 bits count as present and the
// subtraction cannot go below 0.
uint32_t CountMissing(const OTAP_BlockMap* m) {
    const uint32_t n = WordsOf(m->blocks);
    uint32_t present = 0;
    for (uint32_t w = 0; w < n; ++w) {
        const uint32_t mask = w + 1 == n ? TailMask(m->blocks) : 0xFFFFFFFFu;
        present += static_cast<uint32_t>(std::popcount(m->words[w] & mask));
    }
    return m->blocks - present;
}

// Block 37 is bit 5 of word 1. There is no range check, so callers must ensure i < blocks.
bool IsSet(const OTAP_BlockMap* m, uint32_t i) { return (m->words[i / 32] >> (i % 32) & 1u) != 0; }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- chains

void OTAP_ChainAppend(OTAP_ByteChain* chain, const uint8_t* data, uint32_t length) {
    auto* node = static_cast<OTAP_ByteNode*>(OS_Malloc(sizeof(OTAP_ByteNode)));
    // An empty piece still gets a one-byte allocation, so each node has a data block of its own
    // for OTAP_ChainFree to release.
    node->data = static_cast<uint8_t*>(OS_Malloc(length == 0 ? 1 : length));
    if (length != 0) std::memcpy(node->data, data, length);
    node->length = length;
    node->next = nullptr;
    OTAP_ByteNode** tail = &chain->head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
    // The total must equal the sum of the node lengths, since OTAP_ChainFlatten sizes its buffer
    // by it.
    chain->length += length;
}

// Returns a new buffer that the caller must free, or null for a chain without bytes.
uint8_t* OTAP_ChainFlatten(const OTAP_ByteChain* chain) {
    if (chain->length == 0) return nullptr;
    auto* out = static_cast<uint8_t*>(OS_Malloc(chain->length));
    uint32_t at = 0;
    for (const OTAP_ByteNode* n = chain->head; n != nullptr; n = n->next) {
        std::memcpy(out + at, n->data, n->length);
        at += n->length;
    }
    return out;
}

// Frees the nodes but not the chain structure, which is left empty and can be used again.
void OTAP_ChainFree(OTAP_ByteChain* chain) {
    OTAP_ByteNode* n = chain->head;
    while (n != nullptr) {
        // Read before the node is freed.
        OTAP_ByteNode* next = n->next;
        OS_Free(n->data);
        OS_Free(n);
        n = next;
    }
    chain->head = nullptr;
    chain->length = 0;
}

// ---------------------------------------------------------------- maps

OTAP_BlockMap* OTAP_BlockMapNew(uint32_t blocks) {
    if (blocks > OTAP_MAX_BLOCKS) {
        SYSERR_Report(OTAP_ERR_MAP_TOO_MANY_BLOCKS, SYSERR_HERE(), blocks, 0);
        return nullptr;
    }
    auto* m = static_cast<OTAP_BlockMap*>(OS_Malloc(sizeof(OTAP_BlockMap)));
    const uint32_t n = WordsOf(blocks);
    // Zeroed words mean every block is missing, which matches the count below. A map of 0 blocks
    // has no words and counts as complete from the start.
    m->words = n == 0 ? nullptr : static_cast<uint32_t*>(OS_Calloc(n, sizeof(uint32_t)));
    m->blocks = blocks;
    m->missing = blocks;
    return m;
}

OTAP_BlockMap* OTAP_BlockMapCopy(const OTAP_BlockMap* map) {
    if (map == nullptr) return nullptr;
    OTAP_BlockMap* m = OTAP_BlockMapNew(map->blocks);
    // The whole words are copied, including bits past the end, so the copy matches the source
    // exactly.
    if (m->words != nullptr) std::memcpy(m->words, map->words, WordsOf(map->blocks) * sizeof(uint32_t));
    m->missing = map->missing;
    return m;
}

void OTAP_BlockMapFree(OTAP_BlockMap* map) {
    if (map == nullptr) return;
    OS_Free(map->words);
    OS_Free(map);
}

void OTAP_BlockMapSet(OTAP_BlockMap* map, uint32_t i) {
    if (i >= map->blocks) {
        SYSERR_Report(OTAP_ERR_MAP_SET_INDEX, SYSERR_HERE(), i, map->blocks);
        return;
    }
    // A block received twice must not lower the missing count twice.
    if (IsSet(map, i)) return;
    map->words[i / 32] |= 1u << (i % 32);
    // The count stays at 0 instead of wrapping to 0xFFFFFFFF if it ever disagrees with the bits.
    if (map->missing == 0) {
        SYSERR_Report(OTAP_ERR_MAP_SET_NONE_MISSING, SYSERR_HERE(), i, 0);
    } else {
        --map->missing;
    }
}

void OTAP_BlockMapClear(OTAP_BlockMap* map, uint32_t i) {
    if (i >= map->blocks) {
        SYSERR_Report(OTAP_ERR_MAP_CLEAR_INDEX, SYSERR_HERE(), i, map->blocks);
        return;
    }
    // As in OTAP_BlockMapSet, a block already missing must not be counted again.
    if (!IsSet(map, i)) return;
    map->words[i / 32] &= ~(1u << (i % 32));
    ++map->missing;
}

bool OTAP_BlockMapTest(const OTAP_BlockMap* map, uint32_t i) {
    if (i >= map->blocks) {
        SYSERR_Report(OTAP_ERR_MAP_TEST_INDEX, SYSERR_HERE(), i, map->blocks);
        return false;
    }
    return IsSet(map, i);
}

void OTAP_BlockMapSetAll(OTAP_BlockMap* map) {
    const uint32_t n = WordsOf(map->blocks);
    // Also sets the unused bits of the last word. They do no harm: single-block access is limited
    // by the block count, and CountMissing masks them.
    for (uint32_t w = 0; w < n; ++w) map->words[w] = 0xFFFFFFFFu;
    map->missing = 0;
}

void OTAP_BlockMapClearRanges(OTAP_BlockMap* map, const OTAP_BlockRange* list) {
    for (const OTAP_BlockRange* r = list; r != nullptr; r = r->next) {
        for (uint32_t i = r->first;; ++i) {
            // A range running past the end loses its valid blocks first and is then reported once.
            // With 10 blocks, the range 8 to 12 clears 8 and 9, reports 10, and the walk goes on
            // with the next range.
            if (i >= map->blocks) {
                SYSERR_Report(OTAP_ERR_MAP_CLEAR_RANGES_INDEX, SYSERR_HERE(), i, map->blocks);
                break;
            }
            OTAP_BlockMapClear(map, i);
            // last is inclusive. Testing it after the clear means that a range always clears its
            // first block, even if last is smaller than first.
            if (i >= r->last) break;
        }
    }
}

bool OTAP_BlockMapFirstMissing(const OTAP_BlockMap* map, uint32_t* i) {
    *i = 0;
    // The output is already 0 here, so callers must look at the result to tell "block 0 is
    // missing" from "nothing is missing".
    if (map->missing == 0) return false;
    for (uint32_t b = 0; b < map->blocks; ++b) {
        // Skips a full word in one step: at b = 32 the index goes to 63, and the loop's own
        // increment brings it to 64.
        if (b % 32 == 0 && map->words[b / 32] == 0xFFFFFFFFu) {
            b += 31;
            continue;
        }
        if (!IsSet(map, b)) {
            *i = b;
            return true;
        }
    }
    // Reached only if the count says blocks are missing but no clear bit is found.
    return false;
}

// Lists the missing blocks as inclusive ranges in ascending order, in a list the caller takes
// over. With 8 blocks of which 0, 1 and 5 are present, it gives 2 to 4 and 6 to 7. Null can mean a
// complete map as well as a reported error.
OTAP_BlockRange* OTAP_BlockMapHoles(const OTAP_BlockMap* map, uint32_t limit) {
    if (map == nullptr) {
        SYSERR_Report(OTAP_ERR_MAP_HOLES_NO_MAP, SYSERR_HERE(), 0, 0);
        return nullptr;
    }
    if (map->words == nullptr) {
        SYSERR_Report(OTAP_ERR_MAP_HOLES_NO_WORDS, SYSERR_HERE(), 0, 0);
        return nullptr;
    }
    OTAP_BlockRange* head = nullptr;
    OTAP_BlockRange** tail = &head;
    OTAP_BlockRange* open = nullptr;
    uint32_t closed = 0;
    uint32_t ranges = 0;
    for (uint32_t i = 0; i < map->blocks; ++i) {
        const bool present = IsSet(map, i);
        if (!present && open == nullptr) {
            if (ranges >= map->missing) break;  // no more holes than missing blocks
            // Starts out ending at the last block, so a hole that reaches the end of the map is
            // already right if no present block closes it.
            open = OTAP_RangeNew(i, map->blocks - 1);
            *tail = open;
            tail = &open->next;
            ++ranges;
        } else if (present && open != nullptr) {
            open->last = i - 1;
            open = nullptr;
            // Stops once more than limit holes have been closed, so the list holds up to limit + 1
            // ranges: with limit 2 the walk ends when the third hole closes.
            if (++closed > limit) break;
        }
    }
    return head;
}

// Appends the block count, the missing count and then the words, 4 bytes each; 40 blocks give 8 +
// 4 * 2 = 16 bytes. A map of 0 blocks has no words, so it is refused and the chain stays
// unchanged.
bool OTAP_BlockMapWrite(const OTAP_BlockMap* map, OTAP_ByteChain* chain) {
    if (map == nullptr || map->words == nullptr) return false;
    const uint32_t n = WordsOf(map->blocks);
    const uint32_t bytes = 8 + 4 * n;
    auto* b = static_cast<uint8_t*>(OS_Malloc(bytes));
    be::Put32(b, map->blocks);
    be::Put32(b + 4, map->missing);
    for (uint32_t w = 0; w < n; ++w) be::Put32(b + 8 + 4 * w, map->words[w]);
    OTAP_ChainAppend(chain, b, bytes);
    // The chain made its own copy of the bytes.
    OS_Free(b);
    return true;
}

OTAP_BlockMap* OTAP_BlockMapRead(FS_FileHandle* file) {
    uint8_t head[8];
    if (!OTAP_ReadExact(file, head, sizeof head)) return nullptr;
    const uint32_t blocks = be::Get32(head);
    // Checked before any arithmetic on the count, so the word count and 4 * n stay small whatever
    // the file holds. It also means OTAP_BlockMapNew cannot return null below.
    if (blocks > OTAP_MAX_BLOCKS) return nullptr;
    const uint32_t n = WordsOf(blocks);
    // All the words must be in the file before anything is allocated.
    if (FS_Tell(file) > FS_Size(file) || FS_Size(file) - FS_Tell(file) < 4 * n) return nullptr;
    OTAP_BlockMap* m = OTAP_BlockMapNew(blocks);
    if (n != 0) {
        auto* b = static_cast<uint8_t*>(OS_Malloc(4 * n));
        const bool read = OTAP_ReadExact(file, b, 4 * n);
        for (uint32_t w = 0; read && w < n; ++w) m->words[w] = be::Get32(b + 4 * w);
        OS_Free(b);
        // After a short read the half-built map is released, so the caller gets either a whole map
        // or null.
        if (!read) {
            OTAP_BlockMapFree(m);
            return nullptr;
        }
    }
    // The stored missing count is not trusted: a damaged file must not claim
    // the file complete with blocks missing.
    m->missing = CountMissing(m);
    return m;
}

// ---------------------------------------------------------------- records

OTAP_TransferRecord* OTAP_TransferNew(uint32_t sufi, uint32_t transferAddress, uint32_t peerId, uint16_t blockSize,
                                      uint32_t blocks) {
    // The map comes first: if the block count is too large, there is no record to undo yet.
    OTAP_BlockMap* map = OTAP_BlockMapNew(blocks);
    if (map == nullptr) return nullptr;
    // The initializer follows the structure's field order, with the peer id before the transfer
    // address, which is not the order of the parameters.
    auto* r = static_cast<OTAP_TransferRecord*>(OS_Malloc(sizeof(OTAP_TransferRecord)));
    *r = OTAP_TransferRecord{sufi, blockSize, map, peerId, transferAddress};
    return r;
}

// The map goes with the record, so a pointer obtained from OTAP_TransferMap must not be used after
// this.
void OTAP_TransferFree(OTAP_TransferRecord* record) {
    if (record == nullptr) return;
    OTAP_BlockMapFree(record->map);
    OS_Free(record);
}

uint32_t OTAP_TransferSufi(const OTAP_TransferRecord* record) { return record->sufi; }
uint16_t OTAP_TransferBlockSize(const OTAP_TransferRecord* record) { return record->blockSize; }
// Hands out the record's own map, not a copy; changes made through it change the record.
OTAP_BlockMap* OTAP_TransferMap(const OTAP_TransferRecord* record) { return record->map; }
uint32_t OTAP_TransferBlocks(const OTAP_TransferRecord* record) { return record->map->blocks; }
uint32_t OTAP_TransferMissing(const OTAP_TransferRecord* record) { return record->map->missing; }
bool OTAP_TransferFirstMissing(const OTAP_TransferRecord* record, uint32_t* i) {
    return OTAP_BlockMapFirstMissing(record->map, i);
}
uint32_t OTAP_TransferPeerId(const OTAP_TransferRecord* record) { return record->peerId; }
void OTAP_TransferSetPeerId(OTAP_TransferRecord* record, uint32_t id) { record->peerId = id; }
uint32_t OTAP_TransferAddress(const OTAP_TransferRecord* record) { return record->transferAddress; }
void OTAP_TransferSetAddress(OTAP_TransferRecord* record, uint32_t address) { record->transferAddress = address; }
void OTAP_TransferSetPresent(OTAP_TransferRecord* record, uint32_t i) { OTAP_BlockMapSet(record->map, i); }
void OTAP_TransferSetAllPresent(OTAP_TransferRecord* record) { OTAP_BlockMapSetAll(record->map); }
void OTAP_TransferClearRanges(OTAP_TransferRecord* record, const OTAP_BlockRange* list) {
    OTAP_BlockMapClearRanges(record->map, list);
}

bool OTAP_TransferWrite(const OTAP_TransferRecord* record, OTAP_ByteChain* chain) {
    // Everything OTAP_BlockMapWrite could refuse is tested first, so a head is never appended
    // without its map.
    if (record == nullptr || record->map == nullptr || record->map->words == nullptr) return false;
    uint8_t head[OTAP_TRANSFER_HEAD_BYTES];
    // Fixed offsets, 18 bytes in all: sufi at 0, block count at 4, block size at 8 (2 bytes),
    // transfer address at 10, peer id at 14. OTAP_TransferRead depends on the same layout.
    be::Put32(head, record->sufi);
    be::Put32(head + 4, record->map->blocks);
    be::Put16(head + 8, record->blockSize);
    be::Put32(head + 10, record->transferAddress);
    be::Put32(head + 14, record->peerId);
    OTAP_ChainAppend(chain, head, sizeof head);
    return OTAP_BlockMapWrite(record->map, chain);
}

OTAP_TransferRecord* OTAP_TransferRead(FS_FileHandle* file) {
    // Four bytes more than the head, to see the map's block count before reading the map.
    uint8_t head[OTAP_TRANSFER_HEAD_BYTES + 4];
    if (!OTAP_ReadExact(file, head, sizeof head)) return nullptr;
    const uint32_t blocks = be::Get32(head + 4);
    // The map's own count (offset 18) must repeat the head's.
    if (be::Get32(head + 18) != blocks || blocks > OTAP_MAX_BLOCKS) return nullptr;
    // Steps back over those four bytes, because OTAP_BlockMapRead expects to start at the map's
    // own count.
    FS_Seek(file, FS_Tell(file) - 4);
    OTAP_BlockMap* map = OTAP_BlockMapRead(file);
    if (map == nullptr) return nullptr;
    // The record takes over the map. The peer id (offset 14) and the address (offset 10) are
    // swapped here relative to the file, to match the field order.
    auto* r = static_cast<OTAP_TransferRecord*>(OS_Malloc(sizeof(OTAP_TransferRecord)));
    *r = OTAP_TransferRecord{be::Get32(head), be::Get16(head + 8), map, be::Get32(head + 14), be::Get32(head + 10)};
    return r;
}

}  // extern "C"
