// Flash file system: named files in the directory class, the file API and
// the request worker of the "FILESYSTEM task".
//
// Reading is synchronous from any task on an acquired directory version.
// Every change is an FS_Request posted to the "FILESYSTEM task"; requests run
// one at a time in posting order, each as one atomic version of the
// directory class, and complete there once the change is durable.
//
// Directory pages (class 6) hold big-endian values: page 0 is the volume
// record and the entry of the free-page pool; every file has an entry page
// (name, link of the chain, size, then inline content or an index).
#pragma once

#include <cstdint>

#include "storage/fs_class.h"
#include "system/os_ptr32.h"

inline constexpr uint32_t FS_NAME_BYTES = 32;
// Error report of the pool release at a mount: the free-page pool is
// damaged (an entry names a page beyond the directory's class, page 0, a
// page listed twice or a page a file holds, or pages are neither in the pool
// nor in a file); aux 1 how many entries are wrong, aux 2 the first wrong
// page number (0xFFFF when only pages were missing). The pool is rebuilt
// from the files: every page no file holds.
inline constexpr uint32_t FS_ERR_POOL_PAGE_BEYOND_CLASS = 1283;
// Error report of the volume summary: a link of the directory's entry chain
// names a page beyond the directory's class (damage); aux 1 the entry page
// holding the link (0 for the volume record), aux 2 the link. The files up
// to that entry are counted.
inline constexpr uint32_t FS_ERR_ENTRY_LINK_BEYOND_CLASS = 1289;
// Error report of a file read: the file's index page or data slot names a
// page beyond the directory's class, or its size needs more pages than the
// class holds (damage: an erased entry reads 0xFFFFFFFF); aux 1 the file's
// entry page, aux 2 the page named (0xFFFF for a slot behind an unreachable
// index page, and for such a size). The read answers FS_RESULT_DAMAGED, and
// so does a write through an entry with such a size.
inline constexpr uint32_t FS_ERR_DATA_PAGE_BEYOND_CLASS = 1293;
inline constexpr uint32_t FS_INLINE_MAX = 474;
inline constexpr uint32_t FS_SINGLE_SLOTS = 237;
inline constexpr uint32_t FS_SINGLE_MAX = FS_SINGLE_SLOTS * FS_PAGE_DATA_BYTES;  // 121344
inline constexpr uint32_t FS_INDEX_SLOTS = 256;
inline constexpr char FS_VOLUME_NAME[] = "VIRE_V4_VOL";

inline constexpr uint32_t FS_OP_OPEN_WRITE = 0;
inline constexpr uint32_t FS_OP_WRITE = 1;
inline constexpr uint32_t FS_OP_DELETE = 2;
inline constexpr uint32_t FS_OP_RENAME = 3;
inline constexpr uint32_t FS_OP_RELEASE_POOL = 4;
inline constexpr uint32_t FS_OP_SYNC = 5;
inline constexpr uint32_t FS_OP_ERASE_ON_MOUNT = 6;

inline constexpr uint32_t FS_RESULT_OK = 0;
inline constexpr uint32_t FS_RESULT_NOT_MOUNTED = 1;
inline constexpr uint32_t FS_RESULT_NOT_FOUND = 4;
inline constexpr uint32_t FS_RESULT_NO_SPACE = 5;
inline constexpr uint32_t FS_RESULT_DAMAGED = 6;  // a read through a damaged directory

inline constexpr uint32_t FS_POSITION_CURRENT = 0xFFFFFFFF;

struct FS_FileHandle {
    uint32_t position;
    uint32_t size;
    uint32_t entry_page;
};
static_assert(sizeof(FS_FileHandle) == 12);

struct FS_Request;
typedef void FS_OpenCompletion(uint32_t code, FS_FileHandle* handle, FS_Request* request,
                               uint32_t user);
typedef void FS_RequestCompletion(uint32_t code, FS_Request* request, uint32_t user);

struct FS_Request {
    uint32_t operation;
    OS_Ptr32<FS_Request> next;
    uint32_t user;
    uint32_t completion;  // FS_OpenCompletion for operation 0, else FS_RequestCompletion
    uint32_t operand1;    // name (0, 2, 3) or FS_FileHandle (1)
    uint32_t operand2;    // bytes to reserve (0), position (1) or new name (3)
    uint32_t length;
    OS_Ptr32<const uint8_t> data;
};
static_assert(sizeof(FS_Request) == 32);

struct FS_DirIterator {
    OS_Ptr32<FS_ClassVersion> version;
    uint16_t page;
    char prefix[FS_NAME_BYTES + 1];
};

struct FS_DirListEntry {
    uint32_t size;
    char name[FS_NAME_BYTES + 1];
};

struct FS_VolumeInfo {
    uint32_t files;
    uint32_t total_pages;
    uint32_t free_pages;
};

extern "C" {
// ---- reading (any task)
uint32_t FS_Open(FS_FileHandle** handle, const char* name);
bool FS_Exists(const char* name);
// FS_RESULT_OK, FS_RESULT_NOT_MOUNTED, or FS_RESULT_DAMAGED when the file's
// pages lead beyond the directory or its size is one no entry can have
// (reported); reading past the file's end is a fatal stop.
uint32_t FS_Read(FS_FileHandle* handle, uint32_t offset, uint32_t length, void* buffer);
uint32_t FS_Size(FS_FileHandle* handle);
uint32_t FS_Tell(const FS_FileHandle* handle);
void FS_Seek(FS_FileHandle* handle, uint32_t position);
void FS_Close(FS_FileHandle** handle);
uint32_t FS_ListBegin(FS_DirIterator* iterator, const char* prefix);
bool FS_ListNext(FS_DirIterator* iterator, FS_DirListEntry* entry);
void FS_ListEnd(FS_DirIterator* iterator);
uint32_t FS_GetVolumeInfo(FS_VolumeInfo* info);

// ---- posting (any task): 0 posted, 1 no volume mounted
uint32_t FS_PostCreate(FS_Request* request);
uint32_t FS_PostWrite(FS_Request* request);
uint32_t FS_PostDelete(FS_Request* request);
uint32_t FS_PostRename(FS_Request* request);
uint32_t FS_PostSync(FS_Request* request);
uint32_t FS_PostEraseOnMount(FS_Request* request);
void FS_SubmitRequest(FS_Request* request);

// ---- ready-made completions
void FS_CompleteFreeRequest(uint32_t code, FS_Request* request, uint32_t user);
void FS_CompleteWriteAndSignal(uint32_t code, FS_Request* request, uint32_t user);

// ---- start-up ("FILESYSTEM task" init, after the volume has started)
void FS_MountVolume(void);
bool FS_IsMounted(void);
bool FS_IsFormatting(void);

// Waits in the calling task (never the "DATABASE task") for a writable page
// of the version; null when the flash has no page left for it.
FS_PageBuffer* FS_GetWritablePageWait(FS_ClassVersion* version, uint32_t page);

// The module's RAM as every start finds it on the target (zeroed).
void FS_ClearApiRam(void);
}
