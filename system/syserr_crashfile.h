// The crash document's file "err/1": written at the start after a fatal
// stop (the crash record rendered as JSON), read in chunks by the user
// interface and the test console, and deleted on their request.
// Written in the "FS_CLIENT task" init; reads and deletion from any task.
#pragma once

#include <cstdint>

extern "C" {
// Writes the document into "err/1" through the "FILESYSTEM task" and waits
// until it is on the volume (the crash module's file writer).
bool SYSERR_WriteCrashFile(const char* text, uint32_t length);
// True when "err/1" exists and holds something. An empty "err/1" (a power cut
// between its creation and its write) counts as no file everywhere here.
bool SYSERR_CrashFileExists(void);
// Up to size - 1 bytes of "err/1" from offset, NUL-terminated; the count.
// Without the file (or with an empty one): the quoted text "No error dump
// found" at offset 0, and 0 at any other offset.
uint32_t SYSERR_ReadCrashDump(char* buffer, uint32_t offset, uint32_t size);
// Deletes "err/1"; completion (may be null) runs once the delete is done.
void SYSERR_DeleteCrashFile(void (*completion)(void));
// At the start, once the file system serves: posts the delete of an empty
// "err/1", if there is one.
void SYSERR_DeleteEmptyCrashFile(void);
}
