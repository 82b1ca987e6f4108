// Editing the editable directory (list type '4', at most 100 entries in
// database-1 tables 0xBE, 0xBF, 0xC0 and 0xC3): new entries from a typed
// name and address, changes, deletion of one or all entries and copies of a
// programmed entry. Every change runs in the "PERS task" inside one update
// session of database 1 and ends with a result to the requester, the change
// notice 0x2C4A to the open lists and the notice 0x282C to the trunked-mode
// application. Each commit carries its own completion and user value, so a
// change that starts before the previous commit is durable does not take
// over that commit's answer.
#pragma once

#include <cstdint>

struct OS_Message;
struct DB_UpdateSession;

// Message numbers and sizes.
inline constexpr uint16_t UILIST_MSG_DIR_EDIT = 0x1D32;
inline constexpr uint16_t UILIST_MSG_DIR_EDIT_RESULT = 0x1D33;  // 24 bytes
inline constexpr uint16_t UILIST_MSG_DIR_CHANGED = 0x2C4A;      // 12 bytes
inline constexpr uint16_t UILIST_MSG_DIR_TRUNKED_NOTICE = 0x282C;  // 20 bytes
inline constexpr uint32_t UILIST_DIR_EDIT_BYTES = 114;
inline constexpr uint32_t UILIST_DIR_EDIT_RESULT_BYTES = 24;

// Results of 0x1D33.
inline constexpr uint32_t UILIST_EDIT_DONE = 0;          // or the name is free
inline constexpr uint32_t UILIST_EDIT_NAME_USED = 1;
inline constexpr uint32_t UILIST_EDIT_NO_ROOM = 2;       // or the address is not usable
inline constexpr uint32_t UILIST_EDIT_FAILED = 3;
inline constexpr uint32_t UILIST_EDIT_EXISTS = 4;

// Reports.
inline constexpr uint32_t UILIST_ERR_EDIT_EMPTY_TEXT = 231;
inline constexpr uint32_t UILIST_ERR_EDIT_CODE_LENGTH = 261;
inline constexpr uint32_t UILIST_ERR_EDIT_CHANNEL_KIND = 287;
inline constexpr uint32_t UILIST_ERR_EDIT_ADDRESS_TYPE = 417;
inline constexpr uint32_t UILIST_ERR_EDIT_ROW_KIND = 522;
inline constexpr uint32_t UILIST_ERR_EDIT_TYPED_TYPE = 773;
inline constexpr uint32_t UILIST_ERR_EDIT_LIST_TYPE = 321;

// A commit's completion: ok 1 when the change is durable, 0 when it failed.
typedef void UILIST_DirCompletionFn(uint32_t ok, uint16_t user);

extern "C" {

// ---- requests
void UILIST_DirEditRequest(const OS_Message* msg);    // 0x1D32
// Select operations 2 (delete), 3 (new), 4 (edit), 6 (delete all) on the
// editable list and 1 and 5 (copy) on the programmed one (0x1C56).
void UILIST_DirItemOperation(const OS_Message* msg);
// Deletes the entry of the row (an empty name) and commits (select
// operation 2 on the current entry).
void UILIST_DirDeleteRow(uint16_t row);

// Another usable entry (not own_row) with the name in the category; *row
// its row, 0xFFFF when none counts. False when a category is unreadable.
bool UILIST_DirFindName(const char* name, uint8_t category, uint16_t own_row, uint16_t* row);

// ---- writes inside an update session (each staged and waited for; false
// when the step failed)
bool UILIST_DirPrepareRow(DB_UpdateSession* update, uint16_t row);
bool UILIST_DirWriteName(const char* text, uint16_t row, DB_UpdateSession* update);
bool UILIST_DirWriteCategory(DB_UpdateSession* update, uint16_t row, uint8_t category);
bool UILIST_DirWriteClass(DB_UpdateSession* update, uint16_t row, uint8_t cls);
bool UILIST_DirWriteKind(DB_UpdateSession* update, uint16_t row, uint8_t kind);
// first, second, third call values; mode 0..2; flags A, B, C and group.
struct UILIST_TrunkedAddress {
    uint16_t first;
    uint16_t second;
    uint16_t third;
    uint8_t mode;
    uint8_t flag_a;
    uint8_t flag_b;
    uint8_t flag_c;
    uint8_t group;
};
bool UILIST_DirWriteTrunkedAddress(DB_UpdateSession* update, uint16_t row, const UILIST_TrunkedAddress* address);
bool UILIST_DirWriteColumnText(DB_UpdateSession* update, uint16_t row, const char* text);
bool UILIST_DirWriteNumber(DB_UpdateSession* update, uint16_t row, uint32_t number, uint32_t network);
bool UILIST_DirWriteTextAddress(DB_UpdateSession* update, uint16_t row, const char* text, uint32_t network);
// code null: no code (8 spaces).
bool UILIST_DirWriteCode(DB_UpdateSession* update, uint16_t row, const char* code);
bool UILIST_DirWriteChannelRef(DB_UpdateSession* update, uint16_t row, uint8_t kind, uint8_t list_id,
                               uint16_t number);
bool UILIST_DirWriteRowRef(uint8_t kind, uint16_t referenced_row, uint16_t row, DB_UpdateSession* update);
// Copy tables: {source id, destination id, kind}; kinds 0, 1, 2 an 8-, 16-
// or 32-bit value, 3 a text of the same entry, 4 a text through a name link
// into table 0x49 (a link of 0 skips the row).
struct UILIST_CopyRow {
    uint32_t source;
    uint32_t destination;
    uint32_t kind;
};
bool UILIST_DirCopyFields(const UILIST_CopyRow* table, uint32_t rows, uint16_t source, uint16_t row,
                          DB_UpdateSession* update);
// Copies the programmed entry (row) into the editable directory: operation 1
// makes a new entry, 5 overwrites the entry of the same name and category;
// channel is the editable list's. Reported through 0x1C58.
void UILIST_DirCopyToPersonal(uint16_t source, uint32_t operation, uint16_t channel);
// Not ok: aborts and calls completion(0, user). Else commits; once the
// database task reports the commit durable, completion(1, user) runs in the
// "PERS task" (a commit that fails calls completion(0, user) at once).
void UILIST_DirCommit(DB_UpdateSession** update, bool ok, UILIST_DirCompletionFn* completion, uint16_t user);
}
