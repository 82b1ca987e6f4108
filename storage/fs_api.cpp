// Flash file system: file API, request worker and directory operations.
#include "storage/fs_api.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "storage/fs_volume.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kDir = FS_CLASS_DIRECTORY;
constexpr uint32_t kDirPages = FS_MAX_CLASS_PAGES;  // 3177

struct Api {
    bool mounted;
    bool formatting;
    FS_Request* head;
    FS_Request* tail;
    bool running;
    FS_ClassVersion* dir;        // the running request's open version
    FS_ClassJob job;             // the worker's class job
    FS_ClassJob format_job;
    cyg_sem_t buffer_ready;
    bool sem_ready;
    uint32_t buffer_code;
    FS_PageBuffer* buffer;
    uint16_t pages[kDirPages];   // page lists gathered before pages are returned
    uint32_t held[(kDirPages + 31) / 32];  // pages found in use by the pool check
};
Api g;

[[noreturn]] void Fatal(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

// ---- page access on a version

uint16_t ReadU16(FS_ClassVersion* v, uint32_t page, uint32_t offset) {
    uint8_t b[2];
    FS_ReadClassPage(v, page, offset, 2, b);
    return FS_GetU16(b);
}
uint32_t ReadU32(FS_ClassVersion* v, uint32_t page, uint32_t offset) {
    uint8_t b[4];
    FS_ReadClassPage(v, page, offset, 4, b);
    return FS_GetU32(b);
}

// The failure of a directory step inside the running request.
struct Failed {
    uint32_t code = 0;
};

bool WriteBytes(uint32_t page, uint32_t offset, uint32_t length, const void* data) {
    FS_PageBuffer* b = FS_GetWritablePageWait(g.dir, page);
    if (b == nullptr) return false;
    FS_WritePageBytes(b, offset, length, data);
    FS_ReleasePageBuffer(&b);
    return true;
}
bool WriteU16(uint32_t page, uint32_t offset, uint16_t value) {
    uint8_t b[2];
    FS_PutU16(b, value);
    return WriteBytes(page, offset, 2, b);
}
bool WriteU32(uint32_t page, uint32_t offset, uint32_t value) {
    uint8_t b[4];
    FS_PutU32(b, value);
    return WriteBytes(page, offset, 4, b);
}
bool FillFF(uint32_t page, uint32_t offset, uint32_t length) {
    uint8_t ff[FS_PAGE_DATA_BYTES];
    std::memset(ff, 0xFF, length);
    return WriteBytes(page, offset, length, ff);
}
bool CopyPage(uint32_t from, uint32_t from_offset, uint32_t to, uint32_t to_offset, uint32_t length) {
    uint8_t tmp[FS_PAGE_DATA_BYTES];
    FS_ReadClassPage(g.dir, from, from_offset, length, tmp);
    return WriteBytes(to, to_offset, length, tmp);
}

// ---- layouts

uint32_t DataPagesOf(uint32_t size) {
    return size <= FS_INLINE_MAX ? 0 : (size + FS_PAGE_DATA_BYTES - 1) / FS_PAGE_DATA_BYTES;
}
uint32_t Capacity(uint32_t pages) { return pages == 0 ? FS_INLINE_MAX : pages * FS_PAGE_DATA_BYTES; }

// No page of any class.
constexpr uint16_t kNoPage = 0xFFFF;

// Page number of data page k of the file whose entry is page e with n data
// pages; kNoPage when a damaged index slot names a page beyond the class.
uint16_t DataPage(FS_ClassVersion* v, uint32_t e, uint32_t n, uint32_t k) {
    if (n <= FS_SINGLE_SLOTS) return ReadU16(v, e, FS_DIR_ENTRY_DATA + 2 * k);
    const uint16_t index = ReadU16(v, e, FS_DIR_ENTRY_DATA + 2 * (k / FS_INDEX_SLOTS));
    if (index >= FS_ClassPageLimit(FS_ClassOfVersion(v))) return kNoPage;
    return ReadU16(v, index, 2 * (k % FS_INDEX_SLOTS));
}

// ---- the free-page pool (the pseudo-file of page 0)

uint32_t PoolSize() { return ReadU32(g.dir, 0, FS_DIR_ENTRY_SIZE); }

// Appends page p as the pool's next data page (or as its next index page,
// marked by bit 0 of the size).
bool PoolAppend(uint16_t p) {
    const uint32_t s = PoolSize();
    const uint32_t n = s / FS_PAGE_DATA_BYTES;
    if ((s & 1) != 0) {
        const uint16_t index = ReadU16(g.dir, 0, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS));
        return WriteU16(index, 2 * (n % FS_INDEX_SLOTS), p) &&
               WriteU32(0, FS_DIR_ENTRY_SIZE, (n + 1) * FS_PAGE_DATA_BYTES);
    }
    if (n < FS_SINGLE_SLOTS) {
        return WriteU16(0, FS_DIR_ENTRY_DATA + 2 * n, p) &&
               WriteU32(0, FS_DIR_ENTRY_SIZE, (n + 1) * FS_PAGE_DATA_BYTES);
    }
    if (n == FS_SINGLE_SLOTS) {
        // The single index moves into p, which becomes index page 0.
        return CopyPage(0, FS_DIR_ENTRY_DATA, p, 0, FS_INLINE_MAX) && WriteU16(0, FS_DIR_ENTRY_DATA, p) &&
               WriteU32(0, FS_DIR_ENTRY_SIZE, n * FS_PAGE_DATA_BYTES | 1);
    }
    if (n % FS_INDEX_SLOTS == 0) {
        return WriteU16(0, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS), p) &&
               WriteU32(0, FS_DIR_ENTRY_SIZE, n * FS_PAGE_DATA_BYTES | 1);
    }
    const uint16_t index = ReadU16(g.dir, 0, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS));
    return WriteU16(index, 2 * (n % FS_INDEX_SLOTS), p) &&
           WriteU32(0, FS_DIR_ENTRY_SIZE, (n + 1) * FS_PAGE_DATA_BYTES);
}

// Takes the pool's last data page (an emptied index page is handed out
// next); 0 when the pool is empty, and on a refused buffer.
uint16_t PoolTake(Failed& f) {
    const uint32_t s = PoolSize();
    const uint32_t n = s / FS_PAGE_DATA_BYTES;
    if ((s & 1) != 0) {
        uint16_t p = 0;
        if (n == FS_SINGLE_SLOTS) {
            p = ReadU16(g.dir, 0, FS_DIR_ENTRY_DATA);
            if (p >= kDirPages) return f.code = FS_RESULT_NO_SPACE, 0;  // damage: no index to move back
            if (!CopyPage(p, 0, 0, FS_DIR_ENTRY_DATA, FS_INLINE_MAX)) return f.code = FS_RESULT_NO_SPACE, 0;
        } else {
            p = ReadU16(g.dir, 0, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS));
        }
        if (!WriteU32(0, FS_DIR_ENTRY_SIZE, n * FS_PAGE_DATA_BYTES)) return f.code = FS_RESULT_NO_SPACE, 0;
        return p;
    }
    if (n == 0) return f.code = FS_RESULT_NO_SPACE, 0;
    const uint32_t k = n - 1;
    const uint16_t p = DataPage(g.dir, 0, n, k);
    uint32_t next = k * FS_PAGE_DATA_BYTES;
    if (n > FS_SINGLE_SLOTS && (k % FS_INDEX_SLOTS == 0 || k == FS_SINGLE_SLOTS)) next |= 1;
    if (!WriteU32(0, FS_DIR_ENTRY_SIZE, next)) return f.code = FS_RESULT_NO_SPACE, 0;
    return p;
}

// A page handed out of the pool reads as 0xFF: an index page of the pool
// (or a page written earlier in this version) loses what it held. Entries
// naming a page beyond the class (damage the mount's check rebuilds away)
// are dropped with a report and the next page is taken.
uint16_t PoolTakeFresh(Failed& f) {
    uint16_t p = PoolTake(f);
    uint32_t dropped = 0;
    const uint16_t first_dropped = p;
    while (p >= kDirPages) {
        ++dropped;
        p = PoolTake(f);
    }
    if (dropped != 0) SYSERR_Report(FS_ERR_POOL_PAGE_BEYOND_CLASS, SYSERR_HERE(), dropped, first_dropped);
    if (p == 0) return 0;
    FS_FreeClassPage(g.dir, p);
    if (!FillFF(p, 0, FS_PAGE_DATA_BYTES)) return f.code = FS_RESULT_NO_SPACE, 0;
    return p;
}

bool ReturnPage(uint16_t p) {
    FS_FreeClassPage(g.dir, p);
    return PoolAppend(p);
}

// ---- files

uint32_t EntrySize(uint32_t e) { return ReadU32(g.dir, e, FS_DIR_ENTRY_SIZE); }

// Appends one data page to the file of entry e with n data pages.
bool AppendDataPage(uint32_t e, uint32_t n, uint32_t size, Failed& f) {
    if (n == 0) {
        const uint16_t p = PoolTakeFresh(f);
        if (p == 0) return false;
        const uint32_t keep = size < FS_INLINE_MAX ? size : FS_INLINE_MAX;
        if (keep != 0 && !CopyPage(e, FS_DIR_ENTRY_DATA, p, 0, keep)) return false;
        return WriteU16(e, FS_DIR_ENTRY_DATA, p);
    }
    if (n < FS_SINGLE_SLOTS) {
        const uint16_t p = PoolTakeFresh(f);
        return p != 0 && WriteU16(e, FS_DIR_ENTRY_DATA + 2 * n, p);
    }
    uint16_t index = 0;
    uint32_t slot = n % FS_INDEX_SLOTS;
    if (n == FS_SINGLE_SLOTS || n % FS_INDEX_SLOTS == 0) {
        index = PoolTakeFresh(f);
        if (index == 0) return false;
        if (n == FS_SINGLE_SLOTS) {
            if (!CopyPage(e, FS_DIR_ENTRY_DATA, index, 0, FS_INLINE_MAX) ||
                !WriteU16(e, FS_DIR_ENTRY_DATA, index)) {
                return false;
            }
        } else if (!WriteU16(e, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS), index)) {
            return false;
        }
    } else {
        index = ReadU16(g.dir, e, FS_DIR_ENTRY_DATA + 2 * (n / FS_INDEX_SLOTS));
    }
    const uint16_t p = PoolTakeFresh(f);
    return p != 0 && WriteU16(index, 2 * slot, p);
}

bool Extend(uint32_t e, uint32_t size, Failed& f) {
    uint32_t current = EntrySize(e);
    uint32_t n = DataPagesOf(current);
    if (n == 0 && current < size) {
        // Bytes an inline file gains read as 0xFF.
        const uint32_t end = size < FS_INLINE_MAX ? size : FS_INLINE_MAX;
        if (!FillFF(e, FS_DIR_ENTRY_DATA + current, end - current)) return f.code = FS_RESULT_NO_SPACE, false;
    }
    while (Capacity(n) < size) {
        if (!AppendDataPage(e, n, current, f)) {
            if (f.code == 0) f.code = FS_RESULT_NO_SPACE;
            return false;
        }
        ++n;
        current = n * FS_PAGE_DATA_BYTES;
        if (!WriteU32(e, FS_DIR_ENTRY_SIZE, current)) return f.code = FS_RESULT_NO_SPACE, false;
    }
    if (!WriteU32(e, FS_DIR_ENTRY_SIZE, size)) return f.code = FS_RESULT_NO_SPACE, false;
    return true;
}

// Every content page of the file (data and index pages) back to the pool.
bool ReturnContent(uint32_t e) {
    const uint32_t n = DataPagesOf(EntrySize(e));
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k) g.pages[count++] = DataPage(g.dir, e, n, k);
    if (n > FS_SINGLE_SLOTS) {
        for (uint32_t i = 0; i * FS_INDEX_SLOTS < n; ++i) {
            g.pages[count++] = ReadU16(g.dir, e, FS_DIR_ENTRY_DATA + 2 * i);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReturnPage(g.pages[i])) return false;
    }
    return true;
}

bool WriteEntryHeader(uint32_t e, const char* name, uint16_t link, uint32_t size) {
    uint8_t b[FS_NAME_BYTES] = {};
    const size_t len = strnlen(name, FS_NAME_BYTES);
    std::memcpy(b, name, len);
    uint32_t count = len + 1 < FS_NAME_BYTES ? static_cast<uint32_t>(len + 1) : FS_NAME_BYTES;
    if (e == 0 && count > 16) count = 16;
    if (!WriteBytes(e, FS_DIR_ENTRY_NAME, count, b)) return false;
    if (e == 0 && !WriteU32(0, FS_VOLUME_RECORD_LIMIT, FS_CLASS_LIMITS[kDir])) return false;
    return WriteU16(e, FS_DIR_ENTRY_LINK, link) && WriteU32(e, FS_DIR_ENTRY_SIZE, size);
}

bool NameIs(FS_ClassVersion* v, uint32_t e, const char* name) {
    char stored[FS_NAME_BYTES + 1];
    FS_ReadClassPage(v, e, FS_DIR_ENTRY_NAME, FS_NAME_BYTES, stored);
    stored[FS_NAME_BYTES] = 0;
    return std::strcmp(stored, name) == 0;
}

struct Found {
    uint16_t previous;
    uint16_t entry;
    uint16_t next;
};

Found Lookup(FS_ClassVersion* v, const char* name) {
    Found r{0, 0, 0};
    uint16_t page = ReadU16(v, 0, FS_DIR_ENTRY_LINK);
    uint32_t guard = 0;
    while (page != 0 && page < kDirPages && guard++ < kDirPages) {
        const uint16_t next = ReadU16(v, page, FS_DIR_ENTRY_LINK);
        if (NameIs(v, page, name)) {
            r.entry = page;
            r.next = next;
            return r;
        }
        r.previous = page;
        page = next;
    }
    return r;
}

// ---- operations (in the "FILESYSTEM task", on g.dir)

const char* NameAt(uint32_t address) { return OS_U32ToPtr<const char>(address); }

uint32_t DoDelete(const char* name) {
    const Found f = Lookup(g.dir, name);
    if (f.entry == 0) return FS_RESULT_NOT_FOUND;
    if (!WriteU16(f.previous, FS_DIR_ENTRY_LINK, f.next) || !ReturnContent(f.entry) || !ReturnPage(f.entry)) {
        return FS_RESULT_NO_SPACE;
    }
    return FS_RESULT_OK;
}

uint32_t DoOpenWrite(FS_Request* r, FS_FileHandle** handle) {
    const char* name = NameAt(r->operand1);
    Found f = Lookup(g.dir, name);
    Failed fail;
    if (f.entry != 0) {
        if (!ReturnContent(f.entry) || !WriteU32(f.entry, FS_DIR_ENTRY_SIZE, 0)) return FS_RESULT_NO_SPACE;
    } else {
        const uint16_t e = PoolTakeFresh(fail);
        if (e == 0) return FS_RESULT_NO_SPACE;
        if (!WriteEntryHeader(e, name, 0, 0) || !WriteU16(f.previous, FS_DIR_ENTRY_LINK, e)) {
            return FS_RESULT_NO_SPACE;
        }
        f.entry = e;
    }
    if (r->operand2 != 0 && !Extend(f.entry, r->operand2, fail)) return FS_RESULT_NO_SPACE;
    auto* h = static_cast<FS_FileHandle*>(OS_Malloc(sizeof(FS_FileHandle)));
    h->position = 0;
    h->size = EntrySize(f.entry);
    h->entry_page = f.entry;
    *handle = h;
    return FS_RESULT_OK;
}

uint32_t DoWrite(FS_Request* r) {
    auto* h = OS_U32ToPtr<FS_FileHandle>(r->operand1);
    const uint32_t e = h->entry_page;
    const uint32_t pos = r->operand2;
    const uint32_t len = r->length;
    Failed fail;
    uint32_t size = EntrySize(e);
    if (uint64_t{pos} + len > UINT32_MAX) return FS_RESULT_NO_SPACE;  // no file reaches past 4 GiB
    if (pos + len > size) {
        if (!Extend(e, pos + len, fail)) return FS_RESULT_NO_SPACE;
        size = pos + len;
    }
    h->size = size;
    const uint8_t* data = r->data.get();
    const uint32_t n = DataPagesOf(size);
    uint8_t ff[FS_PAGE_DATA_BYTES];
    std::memset(ff, 0xFF, sizeof ff);
    for (uint32_t done = 0; done < len;) {
        const uint32_t p = pos + done;
        uint32_t page = e, offset = FS_DIR_ENTRY_DATA + p, step = len - done;
        if (n != 0) {
            page = DataPage(g.dir, e, n, p / FS_PAGE_DATA_BYTES);
            offset = p % FS_PAGE_DATA_BYTES;
            if (step > FS_PAGE_DATA_BYTES - offset) step = FS_PAGE_DATA_BYTES - offset;
        }
        if (!WriteBytes(page, offset, step, data != nullptr ? data + done : ff)) return FS_RESULT_NO_SPACE;
        done += step;
    }
    return FS_RESULT_OK;
}

uint32_t DoRename(FS_Request* r) {
    const char* from = NameAt(r->operand1);
    const char* to = NameAt(r->operand2);
    const uint32_t removed = DoDelete(to);
    if (removed == FS_RESULT_NO_SPACE) return removed;
    const Found f = Lookup(g.dir, from);
    if (f.entry == 0) return FS_RESULT_NOT_FOUND;
    if (!WriteEntryHeader(f.entry, to, f.next, EntrySize(f.entry))) return FS_RESULT_NO_SPACE;
    return FS_RESULT_OK;
}

// ---- the pool's check at a mount

bool Held(uint32_t p) { return ((g.held[p / 32] >> (p % 32)) & 1) != 0; }
void Hold(uint32_t p) { g.held[p / 32] |= 1u << (p % 32); }

// Index pages of a file with n data pages (0: inline or single index).
uint32_t FileIndexPages(uint32_t n) { return n > FS_SINGLE_SLOTS ? (n + FS_INDEX_SLOTS - 1) / FS_INDEX_SLOTS : 0; }

// Calls fn(page) for each of the n data pages of entry e in order, then for
// each of its `indexes` index pages (0: the single-index layout, n at most
// 237); the slots are read a page at a time. A data page whose index page
// lies beyond the class is given as kNoPage.
template <typename Fn>
void ForEachContentPage(FS_ClassVersion* v, uint32_t e, uint32_t n, uint32_t indexes, Fn&& fn) {
    uint8_t slots[FS_PAGE_DATA_BYTES];
    if (indexes == 0) {
        FS_ReadClassPage(v, e, FS_DIR_ENTRY_DATA, 2 * n, slots);
        for (uint32_t k = 0; k < n; ++k) fn(FS_GetU16(slots + 2 * k));
        return;
    }
    uint8_t top[2 * FS_SINGLE_SLOTS];
    FS_ReadClassPage(v, e, FS_DIR_ENTRY_DATA, 2 * indexes, top);
    for (uint32_t i = 0; i < indexes; ++i) {
        const uint16_t index = FS_GetU16(top + 2 * i);
        const uint32_t first = i * FS_INDEX_SLOTS;
        const uint32_t count = n <= first ? 0 : n - first < FS_INDEX_SLOTS ? n - first : FS_INDEX_SLOTS;
        const bool reachable = index < kDirPages;
        if (reachable) FS_ReadClassPage(v, index, 0, 2 * count, slots);
        for (uint32_t k = 0; k < count; ++k) fn(reachable ? FS_GetU16(slots + 2 * k) : kNoPage);
    }
    for (uint32_t i = 0; i < indexes; ++i) fn(FS_GetU16(top + 2 * i));
}

// Marks page 0 and every page the files of the chain hold (entry, data and
// index pages); returns how many pages that is. The walk ends at a link
// beyond the class or back to a page already marked; slots naming pages
// beyond the class are not marked.
uint32_t HoldFilePages(FS_ClassVersion* v) {
    std::memset(g.held, 0, sizeof g.held);
    Hold(0);
    uint32_t count = 1;
    const auto hold = [&count](uint16_t p) {
        if (p != 0 && p < kDirPages && !Held(p)) {
            Hold(p);
            ++count;
        }
    };
    for (uint16_t e = ReadU16(v, 0, FS_DIR_ENTRY_LINK); e != 0 && e < kDirPages && !Held(e);
         e = ReadU16(v, e, FS_DIR_ENTRY_LINK)) {
        hold(e);
        uint32_t n = DataPagesOf(ReadU32(v, e, FS_DIR_ENTRY_SIZE));
        if (n > kDirPages - 1) n = kDirPages - 1;  // a size no file can have: what the class holds
        ForEachContentPage(v, e, n, FileIndexPages(n), hold);
    }
    return count;
}

// The pool as the format lays it out, from the files: every page no file
// holds, in ascending order.
bool RebuildPool() {
    HoldFilePages(g.dir);
    for (uint32_t p = 1; p < kDirPages; ++p) {
        if (!Held(p)) FS_FreeClassPage(g.dir, p);
    }
    if (!WriteU32(0, FS_DIR_ENTRY_SIZE, 0)) return false;
    for (uint32_t p = 1; p < kDirPages; ++p) {
        if (!Held(p) && !PoolAppend(static_cast<uint16_t>(p))) return false;
    }
    return true;
}

// Releases the pool's data pages in the class map. Before that the pool is
// checked against the files: together with page 0 they must hold every
// page of the class exactly once. A pool that does not is damage (no power
// cut leaves it: every request changes the directory as one version); it is
// reported and rebuilt, so that no later request takes a page the class
// does not have or one a file still holds.
uint32_t DoReleasePool() {
    uint32_t held = HoldFilePages(g.dir);
    const uint32_t s = PoolSize();
    const uint32_t n = s / FS_PAGE_DATA_BYTES;
    const bool flagged = (s & 1) != 0;  // an index page was added last
    uint32_t wrong = 0;
    uint32_t first_wrong = kNoPage;
    uint32_t count = 0;
    if ((s & (FS_PAGE_DATA_BYTES - 2)) != 0 || n >= kDirPages ||
        (flagged && n != FS_SINGLE_SLOTS && (n == 0 || n % FS_INDEX_SLOTS != 0))) {
        wrong = 1;  // a size no pool can have
        first_wrong = kNoPage;
    } else {
        const uint32_t indexes = flagged ? n / FS_INDEX_SLOTS + 1 : FileIndexPages(n);
        uint32_t seen = 0;
        ForEachContentPage(g.dir, 0, n, indexes, [&](uint16_t p) {
            const bool data = seen++ < n;
            if (p == 0 || p >= kDirPages || Held(p)) {
                if (wrong++ == 0) first_wrong = p;
                return;
            }
            Hold(p);
            ++held;
            if (data) g.pages[count++] = p;
        });
        if (wrong == 0 && held != kDirPages) wrong = kDirPages - held;  // pages in neither
    }
    if (wrong == 0) {
        for (uint32_t i = 0; i < count; ++i) FS_FreeClassPage(g.dir, g.pages[i]);
        return FS_RESULT_OK;
    }
    SYSERR_Report(FS_ERR_POOL_PAGE_BEYOND_CLASS, SYSERR_HERE(), wrong, first_wrong);
    return RebuildPool() ? FS_RESULT_OK : FS_RESULT_NO_SPACE;
}

// ---- the worker

void StartWorker();

void CallCompletion(FS_Request* r, uint32_t code, FS_FileHandle* handle) {
    if (r->completion == 0) return;
    if (r->operation == FS_OP_OPEN_WRITE) {
        reinterpret_cast<FS_OpenCompletion*>(static_cast<uintptr_t>(r->completion))(code, handle, r, r->user);
    } else {
        reinterpret_cast<FS_RequestCompletion*>(static_cast<uintptr_t>(r->completion))(code, r, r->user);
    }
}

// Completion data of the running request.
uint32_t g_code = 0;
FS_FileHandle* g_handle = nullptr;

void FinishRequest(void*) {
    FS_Request* r = nullptr;
    bool more = false;
    {
        OS_SchedLock lock;
        r = g.head;
        g.head = r->next.get();
        if (g.head == nullptr) g.tail = nullptr;
        r->next = nullptr;
        g.running = false;
        g.dir = nullptr;
        more = g.head != nullptr;
    }
    const uint32_t code = g_code;
    FS_FileHandle* handle = g_handle;
    g_handle = nullptr;
    if (more) StartWorker();
    CallCompletion(r, code, handle);
}

// The commit is durable: the request completes in the "FILESYSTEM task".
void Durable(uint32_t) { OS_PostCall(OS_TASK_FILESYSTEM, &FinishRequest); }

struct WorkerCall {
    uint32_t code;
    uint32_t version;
};

void RunRequests(void* payload) {
    const auto* w = static_cast<const WorkerCall*>(payload);
    if (w->code != 0 || w->version == 0) Fatal(w->code, SYSERR_HERE());
    g.dir = OS_U32ToPtr<FS_ClassVersion>(w->version);
    FS_Request* r = g.head;
    uint32_t code = FS_RESULT_OK;
    FS_FileHandle* handle = nullptr;
    switch (r->operation) {
        case FS_OP_OPEN_WRITE: code = DoOpenWrite(r, &handle); break;
        case FS_OP_WRITE: code = DoWrite(r); break;
        case FS_OP_DELETE: code = DoDelete(NameAt(r->operand1)); break;
        case FS_OP_RENAME: code = DoRename(r); break;
        case FS_OP_RELEASE_POOL: code = DoReleasePool(); break;
        case FS_OP_SYNC: break;
        case FS_OP_ERASE_ON_MOUNT:
            code = WriteU32(0, FS_VOLUME_RECORD_LIMIT, 0) ? 0 : FS_RESULT_NO_SPACE;
            break;
        default: Fatal(r->operation, SYSERR_HERE());
    }
    g_code = code;
    g_handle = handle;
    if (code == FS_RESULT_OK) {
        FS_CommitVersion(g.dir, &Durable, 0);
        return;
    }
    FS_AbortVersion(&g.dir);
    FinishRequest(nullptr);
}

void WorkerJob(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* version) {
    auto* w = static_cast<WorkerCall*>(OS_AllocCallMsg(OS_TASK_FILESYSTEM, &RunRequests, sizeof(WorkerCall)));
    w->code = code;
    w->version = version != nullptr ? OS_PtrToU32(version) : 0;
    OS_SendCallMsg(OS_TASK_FILESYSTEM);
}

void StartWorker() {
    OS_SchedLock lock;
    if (g.head == nullptr || !g.mounted || g.formatting || g.running) Fatal(0, SYSERR_CALLER());
    g.running = true;
    g.job.cls = kDir;
    g.job.function = &WorkerJob;
    FS_QueueClassJob(&g.job);
}

// ---- format

void RunFormat(void* payload) {
    const auto* w = static_cast<const WorkerCall*>(payload);
    if (w->code != 0 || w->version == 0) Fatal(w->code, SYSERR_HERE());
    g.dir = OS_U32ToPtr<FS_ClassVersion>(w->version);
    FS_FreeAllClassPages(g.dir);
    bool ok = WriteEntryHeader(0, FS_VOLUME_NAME, 0, 0);
    for (uint16_t p = 1; ok && p < FS_CLASS_LIMITS[kDir]; ++p) ok = PoolAppend(p);
    if (!ok) Fatal(0, SYSERR_HERE());
    FS_CommitVersion(g.dir, [](uint32_t) {
        OS_PostCall(OS_TASK_FILESYSTEM, [](void*) {
            bool start = false;
            {
                OS_SchedLock lock;
                g.dir = nullptr;
                g.formatting = false;
                start = g.head != nullptr;
            }
            if (start) StartWorker();
        });
    }, 0);
}

void FormatJob(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* version) {
    auto* w = static_cast<WorkerCall*>(OS_AllocCallMsg(OS_TASK_FILESYSTEM, &RunFormat, sizeof(WorkerCall)));
    w->code = code;
    w->version = version != nullptr ? OS_PtrToU32(version) : 0;
    OS_SendCallMsg(OS_TASK_FILESYSTEM);
}

// ---- posting

void SubmitCall(void* payload) {
    uint32_t address = 0, operation = 0;
    std::memcpy(&address, payload, 4);
    std::memcpy(&operation, static_cast<uint8_t*>(payload) + 4, 4);
    FS_Request* r = OS_U32ToPtr<FS_Request>(address);
    r->operation = operation;
    FS_SubmitRequest(r);
}

uint32_t Post(FS_Request* r, uint32_t operation) {
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_FILESYSTEM, &SubmitCall, 8));
    p[0] = OS_PtrToU32(r);
    p[1] = operation;
    OS_SendCallMsg(OS_TASK_FILESYSTEM);
    return FS_RESULT_OK;
}

void BufferCallback(uint32_t code, FS_PageBuffer* buffer, uint32_t /*argument*/) {
    g.buffer_code = code;
    g.buffer = buffer;
    cyg_semaphore_post(&g.buffer_ready);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- reading

uint32_t FS_Open(FS_FileHandle** handle, const char* name) {
    *handle = nullptr;
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    if (g.formatting) return FS_RESULT_NOT_FOUND;
    FS_ClassVersion* v = FS_AcquireClass(kDir);
    if (v == nullptr) return FS_RESULT_NOT_MOUNTED;
    const Found f = Lookup(v, name);
    uint32_t result = FS_RESULT_NOT_FOUND;
    if (f.entry != 0) {
        auto* h = static_cast<FS_FileHandle*>(OS_Malloc(sizeof(FS_FileHandle)));
        h->position = 0;
        h->size = ReadU32(v, f.entry, FS_DIR_ENTRY_SIZE);
        h->entry_page = f.entry;
        *handle = h;
        result = FS_RESULT_OK;
    }
    FS_ReleaseVersion(&v);
    return result;
}

bool FS_Exists(const char* name) {
    FS_FileHandle* h = nullptr;
    const bool found = FS_Open(&h, name) == FS_RESULT_OK;
    FS_Close(&h);
    return found;
}

uint32_t FS_Read(FS_FileHandle* handle, uint32_t offset, uint32_t length, void* buffer) {
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    FS_ClassVersion* v = FS_AcquireClass(kDir);
    if (v == nullptr) return FS_RESULT_NOT_MOUNTED;
    const uint32_t e = handle->entry_page;
    const uint32_t size = ReadU32(v, e, FS_DIR_ENTRY_SIZE);
    handle->size = size;
    if (offset == FS_POSITION_CURRENT) {
        offset = handle->position;
        handle->position += length;
    }
    if (uint64_t{offset} + length > size) Fatal(offset, SYSERR_CALLER());
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t n = DataPagesOf(size);
    for (uint32_t done = 0; done < length;) {
        const uint32_t p = offset + done;
        if (n == 0) {
            FS_ReadClassPage(v, e, FS_DIR_ENTRY_DATA + p, length - done, out + done);
            break;
        }
        const uint32_t in_page = p % FS_PAGE_DATA_BYTES;
        uint32_t step = FS_PAGE_DATA_BYTES - in_page;
        if (step > length - done) step = length - done;
        const uint16_t page = DataPage(v, e, n, p / FS_PAGE_DATA_BYTES);
        if (page >= FS_ClassPageLimit(FS_ClassOfVersion(v))) {
            // A damaged index (or slot) names a page the directory does not
            // have: the read is refused, the bytes before it stay read.
            SYSERR_Report(FS_ERR_DATA_PAGE_BEYOND_CLASS, SYSERR_HERE(), e, page);
            FS_ReleaseVersion(&v);
            return FS_RESULT_DAMAGED;
        }
        FS_ReadClassPage(v, page, in_page, step, out + done);
        done += step;
    }
    FS_ReleaseVersion(&v);
    return FS_RESULT_OK;
}

uint32_t FS_Size(FS_FileHandle* handle) {
    FS_ClassVersion* v = FS_AcquireClass(kDir);
    if (v != nullptr) {
        handle->size = ReadU32(v, handle->entry_page, FS_DIR_ENTRY_SIZE);
        FS_ReleaseVersion(&v);
    }
    return handle->size;
}

uint32_t FS_Tell(const FS_FileHandle* handle) { return handle != nullptr ? handle->position : 0; }
void FS_Seek(FS_FileHandle* handle, uint32_t position) { handle->position = position; }

void FS_Close(FS_FileHandle** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    OS_Free(*handle);
    *handle = nullptr;
}

uint32_t FS_ListBegin(FS_DirIterator* iterator, const char* prefix) {
    std::memset(iterator, 0, sizeof *iterator);
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    if (prefix != nullptr) std::strncpy(iterator->prefix, prefix, FS_NAME_BYTES);
    if (!g.formatting) iterator->version = FS_AcquireClass(kDir);
    return FS_RESULT_OK;
}

bool FS_ListNext(FS_DirIterator* iterator, FS_DirListEntry* entry) {
    FS_ClassVersion* v = iterator->version.get();
    if (v == nullptr) return false;
    uint16_t page = ReadU16(v, iterator->page, FS_DIR_ENTRY_LINK);
    const size_t plen = std::strlen(iterator->prefix);
    while (page != 0 && page < kDirPages) {
        char name[FS_NAME_BYTES + 1];
        FS_ReadClassPage(v, page, FS_DIR_ENTRY_NAME, FS_NAME_BYTES, name);
        name[FS_NAME_BYTES] = 0;
        iterator->page = page;
        if (std::strncmp(name, iterator->prefix, plen) == 0) {
            std::memcpy(entry->name, name, sizeof name);
            entry->size = ReadU32(v, page, FS_DIR_ENTRY_SIZE);
            return true;
        }
        page = ReadU16(v, page, FS_DIR_ENTRY_LINK);
    }
    iterator->page = 0;
    FS_ListEnd(iterator);
    return false;
}

void FS_ListEnd(FS_DirIterator* iterator) {
    FS_ClassVersion* v = iterator->version.get();
    iterator->version = nullptr;
    FS_ReleaseVersion(&v);
}

uint32_t FS_GetVolumeInfo(FS_VolumeInfo* info) {
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    info->total_pages = FS_CLASS_LIMITS[kDir];
    if (g.formatting) {
        info->free_pages = info->total_pages - 1;
        info->files = 0;
        return FS_RESULT_OK;
    }
    FS_ClassVersion* v = FS_AcquireClass(kDir);
    if (v == nullptr) return FS_RESULT_NOT_MOUNTED;
    const uint32_t s = ReadU32(v, 0, FS_DIR_ENTRY_SIZE);
    const uint32_t n = s / FS_PAGE_DATA_BYTES;
    // Data pages, the index pages and the page flagged by bit 0. A pool of
    // 237 data pages whose flagged page has just taken over the single index
    // (size 121345) has that one index page only: it counts as single.
    info->free_pages =
        s <= FS_SINGLE_MAX + 1 ? n + (s & 1) : (n - 1) / FS_INDEX_SLOTS + n + 1 + (s & 1);
    // The chain ends at a link of 0; a link beyond the class is damage that
    // ends the count there (reported, the summary still answered).
    uint32_t files = 0;
    uint16_t holder = 0;
    for (uint16_t page = ReadU16(v, 0, FS_DIR_ENTRY_LINK); page != 0 && files < kDirPages;
         page = ReadU16(v, page, FS_DIR_ENTRY_LINK)) {
        if (page >= kDirPages) {
            SYSERR_Report(FS_ERR_ENTRY_LINK_BEYOND_CLASS, SYSERR_HERE(), holder, page);
            break;
        }
        ++files;
        holder = page;
    }
    info->files = files;
    FS_ReleaseVersion(&v);
    return FS_RESULT_OK;
}

// ---------------------------------------------------------------- posting

uint32_t FS_PostCreate(FS_Request* request) { return Post(request, FS_OP_OPEN_WRITE); }

uint32_t FS_PostWrite(FS_Request* request) {
    if (!g.mounted) return FS_RESULT_NOT_MOUNTED;
    if (request->operand2 == FS_POSITION_CURRENT) {
        auto* h = OS_U32ToPtr<FS_FileHandle>(request->operand1);
        OS_SchedLock lock;
        request->operand2 = h->position;
        h->position += request->length;
    }
    return Post(request, FS_OP_WRITE);
}

uint32_t FS_PostDelete(FS_Request* request) { return Post(request, FS_OP_DELETE); }
uint32_t FS_PostRename(FS_Request* request) { return Post(request, FS_OP_RENAME); }
uint32_t FS_PostSync(FS_Request* request) { return Post(request, FS_OP_SYNC); }
uint32_t FS_PostEraseOnMount(FS_Request* request) { return Post(request, FS_OP_ERASE_ON_MOUNT); }

void FS_SubmitRequest(FS_Request* request) {
    bool start = false;
    {
        OS_SchedLock lock;
        request->next = nullptr;
        const bool was_empty = g.head == nullptr;
        if (g.tail != nullptr) {
            g.tail->next = request;
        } else {
            g.head = request;
        }
        g.tail = request;
        start = was_empty && !g.formatting;
    }
    if (start) StartWorker();
}

void FS_CompleteFreeRequest(uint32_t /*code*/, FS_Request* request, uint32_t user) {
    OS_Free(request);
    if (user != 0) reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(user))();
}

void FS_CompleteWriteAndSignal(uint32_t /*code*/, FS_Request* request, uint32_t user) {
    auto* h = OS_U32ToPtr<FS_FileHandle>(request->operand1);
    FS_Close(&h);
    OS_Free(const_cast<uint8_t*>(request->data.get()));
    request->data = nullptr;
    cyg_semaphore_post(OS_U32ToPtr<cyg_sem_t>(user));
}

// ---------------------------------------------------------------- mount

void FS_MountVolume(void) {
    if (g.mounted) Fatal(0, SYSERR_CALLER());
    FS_ClassVersion* v = FS_AcquireClass(kDir);
    if (v == nullptr) Fatal(0, SYSERR_CALLER());
    if (!g.sem_ready) {
        cyg_semaphore_init(&g.buffer_ready, 0);
        g.sem_ready = true;
    }
    char name[16];
    FS_ReadClassPage(v, 0, FS_VOLUME_RECORD_NAME, sizeof name, name);
    name[15] = 0;
    const uint32_t limit = ReadU32(v, 0, FS_VOLUME_RECORD_LIMIT);
    const uint32_t pool = ReadU32(v, 0, FS_DIR_ENTRY_SIZE);
    FS_ReleaseVersion(&v);
    if (std::strcmp(name, FS_VOLUME_NAME) != 0 || limit != FS_CLASS_LIMITS[kDir]) {
        g.formatting = true;
        g.mounted = true;
        g.format_job.cls = kDir;
        g.format_job.function = &FormatJob;
        FS_QueueClassJob(&g.format_job);
        return;
    }
    g.mounted = true;
    if (pool > FS_PAGE_DATA_BYTES - 1) {
        if (g.head != nullptr) Fatal(0, SYSERR_CALLER());
        static FS_Request release;
        std::memset(&release, 0, sizeof release);
        release.operation = FS_OP_RELEASE_POOL;
        FS_SubmitRequest(&release);
    }
}

bool FS_IsMounted(void) { return g.mounted; }
bool FS_IsFormatting(void) { return g.formatting; }

FS_PageBuffer* FS_GetWritablePageWait(FS_ClassVersion* version, uint32_t page) {
    if (OS_GetCurrentTaskId() == OS_TASK_DATABASE) Fatal(page, SYSERR_CALLER());
    FS_GetWritablePage(version, page, 0, &BufferCallback);
    cyg_semaphore_wait(&g.buffer_ready);
    if (g.buffer_code != 0) return nullptr;
    return g.buffer;
}

void FS_ClearApiRam(void) { std::memset(&g, 0, sizeof g); }

}  // extern "C"
