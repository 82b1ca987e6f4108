// Database backup files: the used pages of a database's class object saved
// into a file, and a class object written back from such a file.
//
// A backup file is a sequence of 516-byte records, each a big-endian u32
// page number followed by that page's 512 bytes, in ascending page order,
// used pages only, no header. The backup runs in the "FS_CLIENT task" (its
// writes are done by the "FILESYSTEM task"); the restore runs as a class job
// in the "DATABASE task", its page writes inside one class transaction that
// is committed only after the last record and aborted on any failure. One
// job of each kind at a time; completions get 1 for success, 0 for failure.
// A sync of the databases' classes waits until their commits are on flash.
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_BACKUP_PAGE_BYTES = 512;
inline constexpr uint32_t OTAP_BACKUP_RECORD_BYTES = 4 + OTAP_BACKUP_PAGE_BYTES;
inline constexpr uint32_t OTAP_BACKUP_BATCH_RECORDS = 4;
// The databases' classes are 0 to 3.
inline constexpr uint32_t OTAP_BACKUP_LAST_CLASS = 3;
// A file write completion that does not belong to the running backup.
inline constexpr uint32_t OTAP_ERR_BACKUP_FOREIGN_WRITE = 63;

typedef void OTAP_BackupCompletion(uint32_t result);

extern "C" {
// Saves the used pages of class cls (0..3) into file (seeked to 0, records
// appended). False when the class object is not available; otherwise the
// completion follows in the "FS_CLIENT task" (at once, with 1, when no page
// is in use). Starting while a backup runs is a fatal stop.
bool OTAP_BackupClassToFile(uint32_t cls, FS_FileHandle* file, OTAP_BackupCompletion* completion);

// Writes the records of file back into class cls (0..3), first clearing
// every page when wipeFirst is set. Always true; the completion follows in
// the "DATABASE task" (at once, with 0, for a class beyond 3). A file without a whole record, a truncated record, a
// page number of 0xFFFFFFFF or beyond the class, or a failed read ends with
// 0 and leaves the class as it was (apart from a wipe already committed).
// Starting while a restore runs is a fatal stop. The caller keeps the file
// open until the completion.
bool OTAP_RestoreClassFromFile(uint32_t cls, FS_FileHandle* file, OTAP_BackupCompletion* completion,
                               bool wipeFirst);

// Calls completion (in the "DATABASE task") once every version of the
// databases' classes (0..3) committed so far is on flash: an unchanged
// version of each class is committed in turn, and a class's versions reach
// the flash in the order of their commits. 0 when a class job is refused
// (the volume not ready). One at a time (a second is a fatal stop).
void OTAP_SyncDatabaseClasses(OTAP_BackupCompletion* completion);

void OTAP_DbBackupResetForTest(void);
}
