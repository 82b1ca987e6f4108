// The programming session commands: the database update session behind
// "b", "e", "a", "i", "w", "ws", "cs" and "cre", and the voice-annunciation
// slot commands ("varm", "varh", "vaw", "vac", "var", "van", "vav", "vaf").
//
// A handler runs in the protocol's task ("FS_CLIENT task") with the record
// cursor of the session and answers a code; 16 defers the answer, which the
// session releases later (PCPROG_SetResult, PCPROG_Complete) when the file
// system, the database update session, the settings store or the slot store
// has reported back. Every completion is posted to the "FS_CLIENT task".
//
// "w" and "ws" carry a bit stream read least significant bit first: for each
// entry and field of the range the length prefix (when the field has one),
// then each element at the field's width, the packing of the "r" read. The
// table selectors 1 and 2 of "w" carry schema records instead: table
// definitions {table 8, entry bits 16, entries 16, field groups 8, fields 8}
// and field-group definitions {table 8, group 8, width 8, prefix bytes 8,
// maximum count 16, fields in the group 8}. The first table definition of a
// session lays the session's image out from scratch (the image keeps its
// highest table number); "cre" then copies the tables it still lacks from
// the current database.
#pragma once

#include <cstdint>

struct PCPROG_RecordCursor;
struct PCPROG_Session;

// Answer codes of the session commands.
inline constexpr uint32_t PCPROG_ERR_SURPLUS = 6;          // surplus stream data, copy source too long
inline constexpr uint32_t PCPROG_ERR_SOURCE_SHORT = 15;    // copy source shorter than a fixed field
inline constexpr uint32_t PCPROG_ERR_CHECK_FAILED = 21;    // the image fails its structure check
inline constexpr uint32_t PCPROG_ERR_CHECK_FAILED_LAST = 33;  // the image fails its validity tests
inline constexpr uint32_t PCPROG_ERR_VA_OVERRUN = 29;
inline constexpr uint32_t PCPROG_ERR_VA_SLOT = 26;
inline constexpr uint32_t PCPROG_ERR_VA_FAILED = 30;
inline constexpr uint32_t PCPROG_ERR_VA_CHECK = 24;
inline constexpr uint32_t PCPROG_ERR_VA_READ_REFUSED = 28;
inline constexpr uint32_t PCPROG_ERR_VA_PROGRAM_REFUSED = 27;

// Reports.
inline constexpr uint32_t PCPROG_REPORT_BLOCK_REPLACED = 41;
inline constexpr uint32_t PCPROG_REPORT_ADVANCE_FINISHED = 151;
inline constexpr uint32_t PCPROG_REPORT_COMMIT_COUNT = 140;
inline constexpr uint32_t PCPROG_REPORT_COMMIT_PENDING = 178;

extern "C" {
// ---- database update session (handlers; "FS_CLIENT task")
uint32_t PCPROG_BeginUpdate(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_EndUpdate(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_AbortUpdate(PCPROG_RecordCursor* cursor);
// "i": the table byte goes to the update session (a and b are the bytes,
// value the u16 of the payload).
uint32_t PCPROG_SessionCommand(PCPROG_RecordCursor* cursor, uint8_t a, uint8_t b, uint16_t value);
uint32_t PCPROG_WriteBlock(PCPROG_RecordCursor* cursor, uint32_t table, const uint8_t* data, uint32_t count,
                           bool first);
uint32_t PCPROG_WriteBlockContinue(PCPROG_RecordCursor* cursor, const uint8_t* data, uint32_t count, bool first);
// One run of the copy engine of "cs" and "cre".
uint32_t PCPROG_RecordWriter(PCPROG_RecordCursor* cursor);

// ---- the decoder's range over the session's database
// Selector 1 or 2: the schema records; above 2: all entries and fields of
// that table (0 or 4).
uint32_t PCPROG_SelectRange(uint32_t selector, PCPROG_RecordCursor* cursor);
// Back to the range's first entry and field with that field's descriptor (0 or 13).
uint32_t PCPROG_StartRange(PCPROG_RecordCursor* cursor);
// The next element, field or entry (0 or 13).
uint32_t PCPROG_AdvanceRange(PCPROG_RecordCursor* cursor);
// "cs" (source table, entry, field) into the range "x" narrowed, and "cre"
// with the bitmap of tables not to copy.
uint32_t PCPROG_StartRangeCopy(PCPROG_RecordCursor* cursor, uint32_t table, uint32_t entry, uint32_t field);
uint32_t PCPROG_StartTableCopy(PCPROG_RecordCursor* cursor, const uint8_t* bitmap, uint32_t length);

// ---- voice-annunciation slots
uint32_t PCPROG_VaPlayAll(void);
uint32_t PCPROG_VaPlay(uint16_t slot);
uint32_t PCPROG_VaRead(uint16_t slot);
uint32_t PCPROG_VaReadAlt(uint16_t slot);
uint32_t PCPROG_VaOperation3(uint16_t slot);
uint32_t PCPROG_VaStart(uint32_t flag);
uint16_t PCPROG_VaCount(void);
uint32_t PCPROG_VaWriteBlock(uint16_t slot, const uint8_t* data, uint32_t count, bool first);
uint32_t PCPROG_VaFinish(uint16_t slot);
// Fills one streamed block of slot data: 0 with *count (0 = the slot is
// read), or 16 when the data is not there yet (the stream goes on when it
// arrives).
uint32_t PCPROG_VaStreamBlock(uint8_t* buffer, uint32_t limit, uint32_t prefix, uint32_t counter, uint32_t* count);

// ---- tests
bool PCPROG_SessionBusy(void);
void PCPROG_SessionResetForTest(void);
}
