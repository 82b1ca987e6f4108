// Over-the-air programming block maps and the transfer record.
//
// A file travels as numbered blocks of a fixed size. A block map keeps one
// bit per block (block i is bit i mod 32 of word i / 32, bit 0 the least
// significant; a set bit: the block is present) and the count of missing
// blocks; its holes go to the other side as a hole list (otap_range.h).
// The transfer record ties a SUFI to its block geometry, its map and its
// two address words; a file being received keeps it in its map file
// "ru/t/%08X.map" (big-endian, written whole from offset 0):
//   0 SUFI (4), 4 blocks (4), 8 block size (2), 10 transfer address (4),
//   14 peer id (4), 18 blocks again (4), 22 missing (4), 26 the words (4 each).
// Serialising appends nodes to a byte chain that the caller copies into one
// block. "FS_CLIENT task"; plain functions without locking.
#pragma once

#include <cstdint>

#include "otap/otap_range.h"
#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_MAX_BLOCKS = 0xFFFFF;
inline constexpr uint32_t OTAP_TRANSFER_HEAD_BYTES = 18;

// Error reports.
inline constexpr uint32_t OTAP_ERR_MAP_TOO_MANY_BLOCKS = 233;
inline constexpr uint32_t OTAP_ERR_MAP_SET_INDEX = 286;
inline constexpr uint32_t OTAP_ERR_MAP_SET_NONE_MISSING = 290;
inline constexpr uint32_t OTAP_ERR_MAP_CLEAR_INDEX = 304;
inline constexpr uint32_t OTAP_ERR_MAP_TEST_INDEX = 321;
inline constexpr uint32_t OTAP_ERR_MAP_CLEAR_RANGES_INDEX = 348;
inline constexpr uint32_t OTAP_ERR_MAP_HOLES_NO_MAP = 375;
inline constexpr uint32_t OTAP_ERR_MAP_HOLES_NO_WORDS = 376;

struct OTAP_BlockMap {
    uint32_t* words;  // ceil(blocks / 32); null for 0 blocks
    uint32_t blocks;
    uint32_t missing;
};

struct OTAP_TransferRecord {
    uint32_t sufi;
    uint16_t blockSize;
    OTAP_BlockMap* map;
    uint32_t peerId;           // the address-table id of the server
    uint32_t transferAddress;  // the T of the Done and Abort controls
};

// A chain of heap byte blocks.
struct OTAP_ByteNode {
    uint8_t* data;
    uint32_t length;
    OTAP_ByteNode* next;
};
struct OTAP_ByteChain {
    OTAP_ByteNode* head;
    uint32_t length;  // all nodes
};

extern "C" {
// ---- byte chains
void OTAP_ChainAppend(OTAP_ByteChain* chain, const uint8_t* data, uint32_t length);
// One heap block with the chain's bytes (null for an empty chain).
uint8_t* OTAP_ChainFlatten(const OTAP_ByteChain* chain);
void OTAP_ChainFree(OTAP_ByteChain* chain);

// ---- block maps
OTAP_BlockMap* OTAP_BlockMapNew(uint32_t blocks);
OTAP_BlockMap* OTAP_BlockMapCopy(const OTAP_BlockMap* map);
void OTAP_BlockMapFree(OTAP_BlockMap* map);
void OTAP_BlockMapSet(OTAP_BlockMap* map, uint32_t i);
void OTAP_BlockMapClear(OTAP_BlockMap* map, uint32_t i);
bool OTAP_BlockMapTest(const OTAP_BlockMap* map, uint32_t i);
void OTAP_BlockMapSetAll(OTAP_BlockMap* map);
void OTAP_BlockMapClearRanges(OTAP_BlockMap* map, const OTAP_BlockRange* list);
// The lowest missing block; false (and 0) when none is missing.
bool OTAP_BlockMapFirstMissing(const OTAP_BlockMap* map, uint32_t* i);
// The holes in ascending order, at most limit + 1 ranges; the last may run
// to the end of the map.
OTAP_BlockRange* OTAP_BlockMapHoles(const OTAP_BlockMap* map, uint32_t limit);
// Appends {blocks, missing, words}; false when the map has no words.
bool OTAP_BlockMapWrite(const OTAP_BlockMap* map, OTAP_ByteChain* chain);
// Reads {blocks, missing, words} from the file's position; none when the
// count is above the limit or the file ends first. The missing count is
// taken from the bits.
OTAP_BlockMap* OTAP_BlockMapRead(FS_FileHandle* file);

// ---- transfer records
OTAP_TransferRecord* OTAP_TransferNew(uint32_t sufi, uint32_t transferAddress, uint32_t peerId, uint16_t blockSize,
                                      uint32_t blocks);
void OTAP_TransferFree(OTAP_TransferRecord* record);
uint32_t OTAP_TransferSufi(const OTAP_TransferRecord* record);
uint16_t OTAP_TransferBlockSize(const OTAP_TransferRecord* record);
OTAP_BlockMap* OTAP_TransferMap(const OTAP_TransferRecord* record);
uint32_t OTAP_TransferBlocks(const OTAP_TransferRecord* record);
uint32_t OTAP_TransferMissing(const OTAP_TransferRecord* record);
bool OTAP_TransferFirstMissing(const OTAP_TransferRecord* record, uint32_t* i);
uint32_t OTAP_TransferPeerId(const OTAP_TransferRecord* record);
void OTAP_TransferSetPeerId(OTAP_TransferRecord* record, uint32_t id);
uint32_t OTAP_TransferAddress(const OTAP_TransferRecord* record);
void OTAP_TransferSetAddress(OTAP_TransferRecord* record, uint32_t address);
void OTAP_TransferSetPresent(OTAP_TransferRecord* record, uint32_t i);
void OTAP_TransferSetAllPresent(OTAP_TransferRecord* record);
void OTAP_TransferClearRanges(OTAP_TransferRecord* record, const OTAP_BlockRange* list);
// Appends the 18-byte head and the map.
bool OTAP_TransferWrite(const OTAP_TransferRecord* record, OTAP_ByteChain* chain);
// Reads a map file from the file's position. A damaged file gives none: the
// repeated count must equal the head's, be at most OTAP_MAX_BLOCKS and all
// its words must be in the file; the missing count is recounted.
OTAP_TransferRecord* OTAP_TransferRead(FS_FileHandle* file);
}
