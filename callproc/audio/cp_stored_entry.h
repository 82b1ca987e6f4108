// The stored entry record: up to eight variable-length entries packed into
// one 420-byte record kept in settings item 100 or 102, and the handlers
// that step the report service's list cursor for the list screens.
//
// Record image (big-endian u16 fields):
//   0..383   data area; byte 0 is never used, entries packed from 1 up
//   384..385 unused
//   386..417 directory, entry id 1..8 at 386 + 4 x (id - 1): u16 offset
//            (0 = free), u16 length
//   418..419 used: offset of the first free data byte (1 when empty)
//
// Runs in the caller's task; the record is not locked, so its users share
// one task.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ENTRY_RECORD_BYTES = 420;
inline constexpr uint32_t CP_ENTRY_DATA_BYTES = 384;
inline constexpr uint32_t CP_ENTRY_IDS = 8;
inline constexpr uint32_t CP_ENTRY_ITEM_A = 100;  // variant 0
inline constexpr uint32_t CP_ENTRY_ITEM_B = 102;  // any other variant

inline constexpr uint32_t CP_ENTRY_ERR_NOT_USED = 248;
inline constexpr uint32_t CP_ENTRY_ERR_USED_RANGE = 301;
inline constexpr uint32_t CP_ENTRY_ERR_LIST_MODE = 114;

// Results handed to the report service's list-result operation.
inline constexpr uint32_t CP_REPORT_LIST_EMPTY = 2;
inline constexpr uint32_t CP_REPORT_LIST_MOVED = 4;
inline constexpr uint32_t CP_REPORT_LIST_AT_END = 5;

// A key record of the list screens.
struct CP_ReportListKey {
    uint32_t mode;      // CP_SelectReportListEntry, CP_ReportListAction
    uint8_t wrap;       // CP_StepReportList: wrap around at the ends
    uint8_t backward;   // CP_StepReportList: 0 forward, else backward
};

extern "C" {
// Loads the record from its item (read set) or clears it. Read set: the
// read's result when it succeeded, 0 when it failed (record cleared);
// no read: 1. A stored record whose fill mark or directory does not fit
// the data area counts as a failed read.
uint8_t CP_LoadEntryRecord(uint8_t read, uint8_t variant);
// Takes a stored record image (CP_ENTRY_RECORD_BYTES): 1 when its fill mark
// and directory fit the data area, else the record is cleared and 0.
uint8_t CP_LoadEntryRecordImage(const uint8_t* image);
void CP_SaveEntryRecord(void);
// Id 1..8 of the new entry, 0 when it does not fit or all ids are taken.
uint8_t CP_AddRecordEntry(uint16_t length, const uint8_t* data);
void CP_RemoveRecordEntry(uint8_t id);
// The entry's data (an unused id is a fatal stop).
uint8_t* CP_GetRecordEntryData(uint8_t id);
uint16_t CP_GetRecordEntryLength(uint8_t id);
uint8_t CP_IsRecordEntryUsed(uint8_t id);
uint8_t CP_CountRecordEntries(void);
uint16_t CP_GetRecordFreeSpace(void);
// The record image as stored (tests).
const uint8_t* CP_GetEntryRecordImage(void);

// List stepping over the report service's list (cursor and count kept by
// that service).
void CP_StepReportList(const CP_ReportListKey* key);
void CP_SelectReportListEntry(const CP_ReportListKey* key);
void CP_ReportListAction(const CP_ReportListKey* key);
}
