// Configuration databases: update sessions.
//
// A database image is changed only through an update session: the session
// opens a new version of the database's object class, stages writes into it
// one step at a time and then commits it (the image header is rewritten with
// a fresh checksum, the version is committed and, when it passes the
// validity tests, installed as the database's loaded version) or aborts it.
// One session per database can be open at a time.
//
// Each staged step runs in the "DATABASE task" as page-buffer callbacks
// while the calling task waits for it with DB_WaitUpdate (or continues
// asynchronously after DB_SetUpdateCompletion). The caller is never the
// "DATABASE task": its waits would block the task that runs the steps.
//
// Typical use:
//   DB_UpdateSession* s = nullptr;
//   if (DB_BeginUpdate(1, &s, 1) == 0) {
//       DB_WriteParam(s, 0x012203, entry, 0, value);
//       DB_WaitUpdate(s);
//       DB_CommitUpdate(&s, nullptr, 0);
//   }
#pragma once

#include <cstdint>

#include "storage/db_image.h"
#include "storage/fs_class.h"

struct DB_UpdateSession;

// A step's completion: called in the "DATABASE task" with the step's code
// (0 done; 1 for a table that exists or does not fit, or cannot be found).
typedef void DB_UpdateCompletion(uint32_t argument, uint32_t code);

// Layout of a new table.
struct DB_TableLayout {
    uint16_t entry_bits;   // at most 4095
    uint16_t entry_count;
    uint8_t table_bytes;   // G, at most 63
    uint8_t field_count;
};
static_assert(sizeof(DB_TableLayout) == 6);

// Layout shared by a group of fields.
struct DB_FieldLayout {
    uint8_t width;         // 1..32
    uint8_t prefix_bytes;  // 0..3
    uint16_t max_count;
};
static_assert(sizeof(DB_FieldLayout) == 4);

extern "C" {

// ---- opening and closing (calling task)

// 0 with *session set, or 1 with *session null: the databases are not
// enabled, the volume is not ready, or (check set) the class's content is
// not the loaded image and fails the image tests.
uint32_t DB_BeginUpdate(uint32_t db, DB_UpdateSession** session, uint32_t check);
// Blocks until the staged step's completion has run; its code.
uint32_t DB_WaitUpdate(DB_UpdateSession* session);
// Clears *session, rewrites the header and checksum, commits and installs
// the image and waits for that step; function(argument) is posted to the
// "DATABASE task" once the new version is durable on flash (null: nothing).
uint32_t DB_CommitUpdate(DB_UpdateSession** session, FS_CommitFunction* function, uint32_t argument);
// Clears *session and discards the open version; null does nothing.
void DB_AbortUpdate(DB_UpdateSession** session);
// Replaces the completion of the steps (no step running, pending or waited
// for); DB_ResetUpdateCompletion hands the current one back and restores
// the waiter's.
void DB_SetUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion* function, uint32_t argument);
void DB_ResetUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion** function,
                              uint32_t* argument);

// ---- staged writes (each starts one step)

// Element `element` of the field in entry `entry`.
void DB_WriteParam(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t element, uint32_t value);
// The first count elements from data; mode bits 0-1 the store size of each
// source element (0 one byte, 1 two, 3 four).
void DB_WriteArray(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t count, uint32_t mode,
                   const void* data);
// The current element count of a prefixed field; for a field without a
// prefix count must equal the maximum and the step completes at once.
void DB_WriteParamLength(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t count);

// ---- laying out an image from scratch

// Frees every page of the open version and starts a layout with highest
// table number N (the first table at 4 x (N + 4)).
void DB_FormatImage(DB_UpdateSession* session, uint32_t highest_table);
// Places a table at the next free offset; the step completes with 1 when the
// table exists or would not fit into the class.
void DB_CreateTable(DB_UpdateSession* session, uint32_t table, const DB_TableLayout* layout);
// Defines count consecutive fields from `first`, all with one layout, and
// sets table-level byte `group` to count; completes with 1 when the table
// cannot be found.
void DB_DefineFields(DB_UpdateSession* session, uint32_t table, uint32_t group, uint32_t first,
                     uint32_t count, const DB_FieldLayout* layout);

// ---- inspection

// The session's open version, as a handle for the database reads.
DB_Version* DB_SessionVersion(DB_UpdateSession* session);
// Image capacity of the session's class in bytes.
uint32_t DB_SessionCapacity(DB_UpdateSession* session);
// Non-zero when the session is open with no step running or unwaited for
// (it can be committed).
uint32_t DB_SessionIsUsable(DB_UpdateSession* session);
// Notes the table the session's writer works on (a step running is a fatal
// stop); DB_SessionTable gives it back (0xFF until set).
void DB_SessionSelectTable(DB_UpdateSession* session, uint32_t table);
uint32_t DB_SessionTable(DB_UpdateSession* session);

// ---- the session seen as an update object by callers that write into it

// The session's open version (DB_SessionVersion).
DB_Version* DB_UpdateObject(DB_UpdateSession* session);
// The database number of a version (0 for null).
uint32_t DB_ObjectDatabase(DB_Version* object);
// Waits until no step of the session runs (a step done for the waiter is
// taken), then hands the current completion back and restores the waiter's
// (DB_ResetUpdateCompletion): the caller's own writes can then be waited for.
void DB_SaveUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion** function, uint32_t* argument);
// The same wait, then puts a saved completion back (DB_SetUpdateCompletion).
void DB_RestoreUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion* function, uint32_t argument);

// The module's RAM as every start finds it on the target (no session open);
// the host runs several starts in one process.
void DB_UpdateClearRam(void);
}
