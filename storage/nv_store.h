// Settings store: reads, transactions, the settings file and its load.
//
// Modules read settings items at any time and change them only inside a
// transaction (NV_Begin ... NV_Commit). The whole set is written to object
// class 4 of the flash file system when the outermost transaction ends with
// a change; at most one write is in progress, and commits made during a
// write make it repeat once it is durable. The store is loaded in the
// "DATABASE task" at start-up, and one transaction stays open from the load
// until start-up has ended.
//
// Settings file (512-byte pages, numbers big-endian):
//   0    u16 checksum: 16-bit sum of every byte from offset 2 to the end of
//        the end marker, page padding excluded
//   2    u16 format version 43
//   4    31 bytes firmware text (name "_" version), zero-filled
//   35   one record per set item in index order: u32 id, u16 size, value
//   ...  end marker: u32 0xFFFFFFFF, u16 0
// A 6-byte record header (and the end marker) never straddles a page: when
// fewer than 6 bytes remain, the rest of the page is padding (0xFF) and the
// header starts on the next page. Values may straddle pages. Pages after the
// one holding the end marker are released.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

inline constexpr uint32_t NV_FILE_CLASS = 4;
inline constexpr uint16_t NV_FILE_VERSION = 43;
inline constexpr uint32_t NV_FIRMWARE_TEXT_BYTES = 31;
inline constexpr uint32_t NV_FILE_HEADER_BYTES = 35;
inline constexpr uint32_t NV_RECORD_HEADER_BYTES = 6;
inline constexpr uint32_t NV_END_ID = 0xFFFFFFFF;
inline constexpr uint32_t NV_PAGE_BYTES = 512;
// Byte sum of the version word (0x00, 0x2B) and the end marker.
inline constexpr uint16_t NV_CHECKSUM_BASE = 1063;
// Bytes of the firmware text kept from the stored file on load.
inline constexpr uint32_t NV_FIRMWARE_NAME_BYTES = 9;

struct NV_ChangeRecord;
typedef void NV_ChangeFunction(NV_ChangeRecord* record, uint32_t argument);

// Caller-owned; its function is called once the settings file holding the
// change is durable on flash. Must stay valid until then.
struct NV_ChangeRecord {
    OS_Ptr32<NV_ChangeRecord> next;
    uint32_t argument;
    OS_Fn32<NV_ChangeFunction> function;
};
static_assert(sizeof(NV_ChangeRecord) == 12);

extern "C" {
// Opens (or nests) a transaction; false, opening nothing, before the load.
bool NV_Begin(void);
// Ends one level; the outermost end with a change starts the write. A
// commit without a begin, or a record already listed, is a fatal stop.
void NV_Commit(NV_ChangeRecord* record);
// Copies the item (length = its size, else a fatal stop): the working value
// and true when it is set, else the default and false.
bool NV_ReadItem(uint32_t index, void* buffer, uint32_t length);
// Inside a transaction (else a fatal stop), length = size.
void NV_WriteItem(uint32_t index, const void* data, uint32_t length);
void NV_ResetItem(uint32_t index);
// Resets every item whose flags lack bit 2 / have bit 1.
void NV_ResetVolatileItems(void);
void NV_ResetFlaggedItems(void);
// The start-up load (once, in the "DATABASE task" init, then NV_Begin).
void NV_Load(void);
// Starts the file system's volume and serves the "DATABASE task"'s own
// call-messages until it has started; returns its result. Only from the
// "DATABASE task" init (before the task loop takes messages).
uint32_t NV_StartVolumeSync(void);

// ---- inspection
bool NV_IsLoaded(void);
uint32_t NV_GetNesting(void);
bool NV_IsWriteInProgress(void);
// Whether the load found the stored firmware text different.
bool NV_FirmwareChanged(void);
// Writes made durable / started (failed ones included) since the start.
uint32_t NV_GetWritesDone(void);
uint32_t NV_GetWritesStarted(void);
// The module's RAM as every start finds it (zeroed), with the items' flags
// bytes and owners' buffers back at their start values.
void NV_ResetForTest(void);
}
