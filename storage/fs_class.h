// Flash file system: object classes, atomic versions, page buffers and the
// class job queues.
//
// Each of the eight classes is a logical array of 512-byte pages. A writer
// opens a version of a class through a queued job, changes pages in RAM page
// buffers and commits or aborts the version as a whole; readers keep the
// version they acquired while newer ones are written. Jobs, buffer callbacks
// and commit completions run in the "DATABASE task"; list and count changes
// happen with the scheduler locked.
#pragma once

#include <cstdint>

#include "storage/fs_format.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

// ---- map entries (u16 per page of a class in every version)
inline constexpr uint16_t FS_ENTRY_KIND_MASK = 0xC000;
inline constexpr uint16_t FS_ENTRY_FLASH = 0x0000;     // low 14 bits: location
inline constexpr uint16_t FS_ENTRY_BUFFER = 0x4000;    // low 14 bits: buffer index
inline constexpr uint16_t FS_ENTRY_NO_DATA = 0x8000;   // reads as 0xFF bytes
inline constexpr uint16_t FS_ENTRY_INHERIT = 0xC000;   // bit 13: 1 older, 0 newer
inline constexpr uint16_t FS_ENTRY_OLDER = 0x2000;

inline constexpr uint32_t FS_VERSION_COUNT = 16;
inline constexpr uint32_t FS_BUFFER_COUNT = 16;
inline constexpr uint16_t FS_BUFFER_MAX_HOLDERS = 100;

// Result codes of jobs and buffer requests.
inline constexpr uint32_t FS_CODE_OK = 0;
inline constexpr uint32_t FS_CODE_NO_FLASH = 3;
inline constexpr uint32_t FS_CODE_NOT_READY = 4;

struct FS_ClassVersion;
struct FS_PageBuffer;
struct FS_ClassJob;

typedef void FS_ClassJobFunction(FS_ClassJob* job, uint32_t code, FS_ClassVersion* version);
typedef void FS_BufferCallback(uint32_t code, FS_PageBuffer* buffer, uint32_t argument);
typedef void FS_CommitFunction(uint32_t argument);

// A queued job (caller-owned, valid until its function runs).
struct FS_ClassJob {
    OS_Ptr32<FS_ClassJob> next;
    uint32_t user;
    uint32_t cls;
    OS_Fn32<FS_ClassJobFunction> function;
};
static_assert(sizeof(FS_ClassJob) == 16);

struct FS_ClassVersion {
    uint16_t map[FS_MAX_CLASS_PAGES];
    uint16_t cls;
    uint32_t refs;
    uint32_t sequence;
    bool in_use;
    bool writable;
    bool aborted;
    bool durable_done;          // its commit is on flash
    bool changed;               // its sequence has been stamped
    uint16_t held;              // buffers held by callers
    OS_Ptr32<FS_PageBuffer> writeback_head;
    OS_Ptr32<FS_PageBuffer> writeback_tail;
    OS_Ptr32<FS_ClassVersion> older;
    OS_Ptr32<FS_ClassVersion> newer;
    OS_Fn32<FS_CommitFunction> commit_fn;
    uint32_t commit_arg;
    // the pending buffer request
    bool request_pending;
    uint16_t request_page;
    uint32_t request_arg;
    OS_Fn32<FS_BufferCallback> request_cb;
    OS_Ptr32<FS_ClassVersion> request_next;
};

struct FS_PageBuffer {
    OS_Ptr32<FS_PageBuffer> next;     // free, idle-dirty or write-back list
    OS_Ptr32<FS_ClassVersion> owner;
    uint16_t saved;                   // the map entry the buffer replaced
    uint16_t page;
    uint16_t holders;
    uint8_t dirty;
    uint8_t list;                     // which list 'next' belongs to
    uint8_t image[FS_PAGE_BYTES];     // header then 512 data bytes
};

extern "C" {
// ---- class level (any task)
FS_ClassVersion* FS_AcquireClass(uint32_t cls);
void FS_ReleaseVersion(FS_ClassVersion** version);
void FS_ReadClassPage(FS_ClassVersion* version, uint32_t page, uint32_t offset, uint32_t length,
                      void* buffer);
uint32_t FS_ClassPageLimit(uint32_t cls);
uint32_t FS_ClassOfVersion(const FS_ClassVersion* version);
uint32_t FS_VersionSequence(const FS_ClassVersion* version);
void FS_AcquireVersionRef(FS_ClassVersion* version);
void FS_QueueClassJob(FS_ClassJob* job);

// ---- inside a job
void FS_GetWritablePage(FS_ClassVersion* version, uint32_t page, uint32_t argument,
                        FS_BufferCallback* callback);
void FS_WritePageBytes(FS_PageBuffer* buffer, uint32_t offset, uint32_t length, const void* data);
uint8_t* FS_PageBufferData(FS_PageBuffer* buffer);
uint32_t FS_PageNumberOfBuffer(const FS_PageBuffer* buffer);
void FS_ReleasePageBuffer(FS_PageBuffer** buffer);
void FS_FreeClassPage(FS_ClassVersion* version, uint32_t page);
void FS_FreeAllClassPages(FS_ClassVersion* version);
void FS_CommitVersion(FS_ClassVersion* version, FS_CommitFunction* function, uint32_t argument);
void FS_CommitVersionThenQueue(FS_ClassVersion* version, FS_CommitFunction* function,
                               uint32_t argument, FS_ClassJob* job);
void FS_AbortVersion(FS_ClassVersion** version);
void FS_RunClassQueue(uint32_t cls);

// ---- used by the volume layer
// Creates the version pool, the buffers and the class states; every class
// gets a latest (and durable) version whose pages have no data.
void FS_ClassesCreate(void);
FS_ClassVersion* FS_ClassLatest(uint32_t cls);
FS_ClassVersion* FS_ClassDurable(uint32_t cls);
// The oldest version of the class that is not yet durable (what its writer
// serves), or null.
FS_ClassVersion* FS_ClassWriterVersion(uint32_t cls);
uint32_t FS_BusyClassCount(void);
// Starts every class writer that waits (after the reclaimer made room).
void FS_RunClassWriters(void);
// Points the map entry that names 'from' (a page of class cls with that
// page number and state, found by the reclaimer) at 'to'.
void FS_ClassMovePage(uint32_t cls, uint32_t page_number, uint32_t state, uint16_t from,
                      uint16_t to);
// The durable versions' sequences have reached every class's flush target.
bool FS_ClassesFlushed(void);
void FS_ClassesSetFlushTargets(void);
uint32_t FS_FreeVersionCount(void);
uint32_t FS_FreeBufferCount(void);

// ---- the class-object names of the database backup files (any task unless
// said): thin forms of the services above.
uint32_t FS_GetClassPageCount(const FS_ClassVersion* version);  // the class's page limit
// Whether the page holds data in the version (a page without data reads as
// 0xFF bytes and is not in use).
bool FS_IsPageUsed(FS_ClassVersion* version, uint32_t page);
void FS_ReadPage(FS_ClassVersion* version, uint32_t page, uint32_t offset, uint32_t length,
                 void* buffer);                           // FS_ReadClassPage
void FS_ReleaseHandle(FS_ClassVersion** version);         // FS_ReleaseVersion
// Inside a job ("DATABASE task"):
void FS_ClearAllPages(FS_ClassVersion* version);          // FS_FreeAllClassPages
void FS_OpenPageWrite(FS_ClassVersion* version, uint32_t page, uint32_t context,
                      FS_BufferCallback* completion);     // FS_GetWritablePage
void FS_CommitPage(FS_PageBuffer** buffer);               // FS_ReleasePageBuffer
void FS_CommitHandle(FS_ClassVersion* version, FS_CommitFunction* completion,
                     uint32_t context);                   // FS_CommitVersion
// Commits the version and queues job at the head of its class's queue, so
// that it is called back next with a new version (FS_CommitVersionThenQueue).
void FS_RequeueHandle(FS_ClassVersion* version, FS_CommitFunction* completion, uint32_t context,
                      FS_ClassJob* job);
void FS_AbortHandle(FS_ClassVersion** version);           // FS_AbortVersion
}
