// Database images held in memory, served as versions of the database classes.
//
// Until the flash file system provides the database classes, and in tests
// and host tools, images are handed in as byte arrays: each call of
// DB_MemSetImage makes a new latest version of that database's class (with
// the next change sequence); earlier versions stay readable while references
// on them are held. Bytes beyond the array read as 0xFF (pages without data)
// up to the class's page limit.
// Tests, benchmarks and host tools: the caller's thread; not locked.
#pragma once

#include <cstdint>

#include "storage/db_image.h"

// Page limits of the database classes (pages of 512 bytes).
inline constexpr uint32_t DB_MEM_PAGE_LIMIT[DB_COUNT] = {8, 1000, 220, 8};
// Versions that can be alive at once (latest and held ones).
inline constexpr uint32_t DB_MEM_VERSIONS = 16;

extern "C" {
// The class access over the memory images (install with DB_SetClassAccess).
const DB_ClassAccess* DB_MemClassAccess(void);
// Forgets every image and version; the change sequences start again at 1.
void DB_MemReset(void);
// Makes bytes (not copied: they must stay valid while a version uses them)
// the latest version of database db's class; null removes the class's
// content (it cannot be acquired). Length beyond the class is a fatal stop.
void DB_MemSetImage(uint32_t db, const uint8_t* bytes, uint32_t length);
// Versions alive (latest ones included), for leak checks.
uint32_t DB_MemLiveVersions(void);
}
