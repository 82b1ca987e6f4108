// Settings items: the constant table of the 113 persisted settings items,
// their RAM blocks, flags bytes and defaults.
//
// An item is addressed by its index 0..112; its id is its key in the
// settings file. Each item has a RAM block of 2 x size + 8 bytes:
//   0           u32 item id (big-endian), written at load
//   4           u16 size (big-endian), written at load
//   6           committed value (the copy being written to flash)
//   size + 6    committed set flag
//   size + 7    working value (what readers see)
//   2 x size + 7  working set flag (0 = the item has its default)
// The first size + 6 bytes of a set item are exactly its record in the
// settings file.
//
// The flags byte of an item lives in writable memory; owners may change it:
// bit 0 discards the stored value when the firmware changed, bit 1 marks the
// item for NV_ResetFlaggedItems, bit 2 keeps it through
// NV_ResetVolatileItems. Some defaults are a writable buffer of the item's
// owner (zeros until the owner fills it).
// The table is constant; blocks and flags belong to the settings store
// (nv_store.h), which keeps them consistent across tasks.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

inline constexpr uint32_t NV_ITEM_COUNT = 113;

inline constexpr uint8_t NV_FLAG_FIRMWARE_BOUND = 0x01;
inline constexpr uint8_t NV_FLAG_RESET_ON_REQUEST = 0x02;
inline constexpr uint8_t NV_FLAG_KEEP = 0x04;

// Offsets inside an item's RAM block.
inline constexpr uint32_t NV_BLOCK_HEADER_BYTES = 6;
inline constexpr uint32_t NV_BlockCommittedFlag(uint32_t size) { return size + 6; }
inline constexpr uint32_t NV_BlockWorking(uint32_t size) { return size + 7; }
inline constexpr uint32_t NV_BlockWorkingFlag(uint32_t size) { return 2 * size + 7; }
inline constexpr uint32_t NV_BlockBytes(uint32_t size) { return 2 * size + 8; }

// One constant row per item.
struct NV_ItemDescriptor {
    uint32_t id;
    OS_Ptr32<const uint8_t> default_value;  // size bytes; null means zeros
    OS_Ptr32<uint8_t> block;
    uint16_t size;
    uint16_t unused;
    OS_Ptr32<uint8_t> flags;
};
static_assert(sizeof(NV_ItemDescriptor) == 20);

extern "C" {
// The row of item index; an index above 112 is a fatal stop.
const NV_ItemDescriptor* NV_GetItemDescriptor(uint32_t index);
// The index of the item with this id, or NV_ITEM_COUNT when none has it
// (binary search over the ids in ascending order).
uint32_t NV_FindItemIndex(uint32_t id);
// The owner's writable default buffer of item index (size bytes), or null
// when the item's default is a constant.
uint8_t* NV_GetOwnerDefault(uint32_t index);
// Flags bytes back to their start values and owners' buffers to zeros, as
// every start finds them on the target (the host runs several starts).
void NV_ResetItemsForTest(void);
}
