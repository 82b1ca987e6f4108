// Flash file system: object classes, versions, page buffers, class writers
// and class job queues.
//
// Version maps: every version has one u16 entry per page of its class. An
// entry names a flash location, a page buffer, no data, or inherits the
// entry of the next older (bit 13 set) or next newer version. A class writer
// serves the oldest version of its class that is not yet durable: it writes
// its dirty buffers back to fresh flash pages (state 1), then commits in
// three passes of header changes: own pages to state 2 (the commit point is
// the last of them), superseded older pages to state 0 (each marking its
// block pending while a reader may still hold the older version), own pages
// to state 3.
#include "storage/fs_class.h"

#include <cstring>

#include "storage/flash.h"
#include "storage/fs_volume.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// The list field of a buffer holds one of these values and tells which list its next link belongs
// to. kListInflight has no list behind it: the buffer sits in ClassState::buffer while its
// write-back runs, and it may be held again meanwhile.
constexpr uint8_t kListNone = 0;
constexpr uint8_t kListFree = 1;
constexpr uint8_t kListIdle = 2;
constexpr uint8_t kListWriteback = 3;
constexpr uint8_t kListInflight = 4;

// Tells WriterDone what the flash job in flight was for. The step must be set before the job is
// queued; a completion that finds kNone is a fatal stop.
enum class WriterStep : uint8_t { kNone, kObsoleteOld, kProgramPage, kFiller, kPass1, kPass2, kPass3, kAbort };

// A first-in first-out list of class jobs linked through their next fields.
struct JobList {
    // Both ends are null when the list is empty. Jobs are linked in place, so a job can be in one
    // list at a time and must stay in memory while it is listed.
    FS_ClassJob* head;
    FS_ClassJob* tail;

    void PushBack(FS_ClassJob* job) {
        job->next = nullptr;
        if (tail != nullptr) {
            tail->next = job;
        } else {
            head = job;
        }
        tail = job;
    }
    // Puts a job ahead of all queued ones: used for the job that continues after a commit and for
    // jobs coming back from the waiting list, which keep their turn this way.
    void PushFront(FS_ClassJob* job) {
        job->next = head;
        head = job;
        if (tail == nullptr) tail = job;
    }
    // The list must not be empty, because head is followed without a test. Taking the last job
    // also clears tail; otherwise the next PushBack would link behind a job that has already left.
    FS_ClassJob* PopFront() {
        FS_ClassJob* job = head;
        head = job->next.get();
        if (head == nullptr) tail = nullptr;
        job->next = nullptr;
        return job;
    }
};

// The version pointers mark places on the class's chain from old to new. With version 1 durable,
// version 2 committed and version 3 in the hands of a job, durable is 1, latest is 2, and open and
// newest are both 3.
struct ClassState {
    uint16_t limit;
    // Set while the writer allocates a page or has a flash job running. RunWriter returns at once
    // then, which keeps the single job, header and image below from being reused too early.
    bool busy;
    // The job at the front of the queue has moved to g.waiting for lack of a version object. The
    // jobs behind it must not overtake it, so the queue stands still until FreeVersion clears
    // this.
    bool blocked;
    FS_ClassVersion* open;
    FS_ClassVersion* latest;
    FS_ClassVersion* durable;
    FS_ClassVersion* newest;
    // The sequence number the durable version must reach before FS_ClassesFlushed counts this
    // class as flushed.
    uint32_t flush_target;
    JobList jobs;
    // writer
    WriterStep step;
    bool committing;            // the passes of the served version have begun
    // The page the current pass has reached. It stays on that page while the page's flash job
    // runs, and WriterDone moves it on.
    uint32_t cursor;
    // Pass 0 writes fillers and passes 1 to 3 change headers. An aborted version starts at 1 and
    // so gets no fillers.
    uint32_t pass;
    FS_PageBuffer* buffer;      // write-back in flight
    uint16_t location;          // its new location
    uint16_t changed;           // location whose header is being changed
    FLASH_ProgramJob job;
    uint8_t header[4];
    // The flash job programs from this copy, so a holder may change the buffer during the write
    // without altering the data being programmed.
    uint8_t image[FS_PAGE_BYTES];
};

struct Classes {
    FS_ClassVersion versions[FS_VERSION_COUNT];
    FS_PageBuffer buffers[FS_BUFFER_COUNT];
    // Indexed like buffers: the buffer was changed while its write-back was in flight, so the copy
    // going to flash is already out of date and the buffer must stay dirty.
    bool redirty[FS_BUFFER_COUNT];
    ClassState classes[FS_CLASS_COUNT];
    FS_PageBuffer* free_head;
    FS_PageBuffer* idle_head;
    FS_ClassVersion* request_head;   // FIFO of versions with a buffer request
    FS_ClassVersion* request_tail;
    JobList waiting;                 // jobs waiting for a version object
    uint32_t busy_count;
    // Guards RunBufferManager against running inside itself, which can happen through RunWriter
    // and Park. The inner call just sets manager_again and the outer one makes another round.
    bool manager_running;
    bool manager_again;
    bool created;
};
Classes g;

[[noreturn]] void Fatal(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

inline uint16_t Kind(uint16_t e) { return e & FS_ENTRY_KIND_MASK; }
// A buffer entry does not count as own. That is enough for commit pass 2, since pass 1 has already
// stopped on any page still in a buffer.
inline bool IsOwn(uint16_t e) { return Kind(e) == FS_ENTRY_FLASH || Kind(e) == FS_ENTRY_NO_DATA; }
inline bool InheritsOlder(uint16_t e) {
    return Kind(e) == FS_ENTRY_INHERIT && (e & FS_ENTRY_OLDER) != 0;
}
inline bool InheritsNewer(uint16_t e) {
    return Kind(e) == FS_ENTRY_INHERIT && (e & FS_ENTRY_OLDER) == 0;
}

// An aborted version only passes entries through: the neighbours that
// matter are the nearest ones not aborted.
FS_ClassVersion* OlderLive(const FS_ClassVersion* v) {
    FS_ClassVersion* o = v->older.get();
    while (o != nullptr && o->aborted) o = o->older.get();
    return o;
}
FS_ClassVersion* NewerLive(const FS_ClassVersion* v) {
    FS_ClassVersion* n = v->newer.get();
    while (n != nullptr && n->aborted) n = n->newer.get();
    return n;
}

uint32_t BufferIndex(const FS_PageBuffer* b) { return static_cast<uint32_t>(b - g.buffers); }

// ---- call-messages to the "DATABASE task"

struct Call {
    // Function and object addresses travel as 32-bit values, so each runner below casts the words
    // back to the types its poster put in.
    uint32_t fn;
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
static_assert(sizeof(Call) == 16);

void RunJobCall(void* payload) {
    const auto* p = static_cast<const Call*>(payload);
    reinterpret_cast<FS_ClassJobFunction*>(static_cast<uintptr_t>(p->fn))(
        reinterpret_cast<FS_ClassJob*>(static_cast<uintptr_t>(p->a)), p->b,
        reinterpret_cast<FS_ClassVersion*>(static_cast<uintptr_t>(p->c)));
}
void RunBufferCall(void* payload) {
    const auto* p = static_cast<const Call*>(payload);
    reinterpret_cast<FS_BufferCallback*>(static_cast<uintptr_t>(p->fn))(
        p->a, reinterpret_cast<FS_PageBuffer*>(static_cast<uintptr_t>(p->b)), p->c);
}
void RunCommitCall(void* payload) {
    const auto* p = static_cast<const Call*>(payload);
    reinterpret_cast<FS_CommitFunction*>(static_cast<uintptr_t>(p->fn))(p->a);
}
// Callbacks go out as messages to the "DATABASE task" even when the answer is known at once. They
// therefore never run inside the call that caused them, nor under the scheduler lock it holds.
void Post(OS_CallFunction* runner, uint32_t fn, uint32_t a, uint32_t b, uint32_t c) {
    auto* p = static_cast<Call*>(OS_AllocCallMsg(OS_TASK_DATABASE, runner, sizeof(Call)));
    *p = Call{fn, a, b, c};
    OS_SendCallMsg(OS_TASK_DATABASE);
}
void PostJob(FS_ClassJob* job, uint32_t code, FS_ClassVersion* v) {
    Post(&RunJobCall, job->function.raw(), OS_PtrToU32(job), code, v ? OS_PtrToU32(v) : 0);
}
void PostBuffer(FS_BufferCallback* cb, uint32_t code, FS_PageBuffer* b, uint32_t arg) {
    Post(&RunBufferCall, OS_FnToU32(cb), code, b ? OS_PtrToU32(b) : 0, arg);
}

// ---- lists

void PushFree(FS_PageBuffer* b) {
    // The caller must already have put the buffer's saved entry back into the version's map;
    // otherwise the map would still name a buffer that may soon hold another page.
    b->owner = nullptr;
    b->dirty = 0;
    b->holders = 0;
    b->list = kListFree;
    b->next = g.free_head;
    g.free_head = b;
}
FS_PageBuffer* PopFree() {
    FS_PageBuffer* b = g.free_head;
    if (b != nullptr) {
        g.free_head = b->next.get();
        b->next = nullptr;
        b->list = kListNone;
    }
    return b;
}
void PushIdle(FS_PageBuffer* b) {
    // The idle list is last in, first out, so the buffer manager takes the most recently parked
    // buffer first when it needs one written back.
    b->list = kListIdle;
    b->next = g.idle_head;
    g.idle_head = b;
}
bool RemoveIdle(FS_PageBuffer* b) {
    FS_PageBuffer* prev = nullptr;
    // The list is singly linked, so the walk has to remember the predecessor in order to unlink.
    // False means the buffer was not on the list.
    for (FS_PageBuffer* cur = g.idle_head; cur != nullptr; cur = cur->next.get()) {
        if (cur == b) {
            if (prev != nullptr) {
                prev->next = b->next.get();
            } else {
                g.idle_head = b->next.get();
            }
            b->next = nullptr;
            b->list = kListNone;
            return true;
        }
        prev = cur;
    }
    return false;
}
void PushWriteback(FS_PageBuffer* b) {
    // Write-back lists belong to the owning version, not to the class, so owner must be set. They
    // are first in, first out.
    FS_ClassVersion* v = b->owner.get();
    b->list = kListWriteback;
    b->next = nullptr;
    if (v->writeback_tail) {
        v->writeback_tail->next = b;
    } else {
        v->writeback_head = b;
    }
    v->writeback_tail = b;
}

// Takes the idle buffers of version v off the idle list and hands each, in
// list order, to take; the other idle buffers stay idle in their order.
template <typename Take>
void TakeIdleBuffersOf(FS_ClassVersion* v, Take take) {
    // The walk reverses the kept buffers and the second loop reverses them again. With idle A, B,
    // C and B owned by v, keep becomes C, A; pushing C and then A restores A, C.
    FS_PageBuffer* keep = nullptr;
    FS_PageBuffer* b = g.idle_head;
    g.idle_head = nullptr;
    while (b != nullptr) {
        // The successor is read before take runs, because take puts the buffer on another list and
        // overwrites its next field.
        FS_PageBuffer* next = b->next.get();
        b->next = nullptr;
        if (b->owner.get() == v) {
            take(b);
        } else {
            b->next = keep;
            keep = b;
        }
        b = next;
    }
    while (keep != nullptr) {
        FS_PageBuffer* next = keep->next.get();
        PushIdle(keep);
        keep = next;
    }
}

FS_PageBuffer* PopWriteback(FS_ClassVersion* v) {
    FS_PageBuffer* b = v->writeback_head.get();
    if (b != nullptr) {
        v->writeback_head = b->next.get();
        // With the list empty, tail must go too, as PushWriteback decides by tail whether to link
        // behind a buffer or start a new list.
        if (!v->writeback_head) v->writeback_tail = nullptr;
        b->next = nullptr;
        b->list = kListNone;
    }
    return b;
}
bool RemoveWriteback(FS_PageBuffer* b) {
    FS_ClassVersion* v = b->owner.get();
    FS_PageBuffer* prev = nullptr;
    for (FS_PageBuffer* cur = v->writeback_head.get(); cur != nullptr; cur = cur->next.get()) {
        if (cur == b) {
            if (prev) {
                prev->next = b->next.get();
            } else {
                v->writeback_head = b->next.get();
            }
            // Removing the last buffer moves tail back to its predecessor, or to null when it was
            // the only one.
            if (v->writeback_tail.get() == b) v->writeback_tail = prev;
            b->next = nullptr;
            b->list = kListNone;
            return true;
        }
        prev = cur;
    }
    return false;
}

void RunWriter(uint32_t cls);
void RunBufferManager();
void ReleaseRef(FS_ClassVersion* v);

// A buffer nobody holds any more goes where its state says.
void Park(FS_PageBuffer* b) {
    FS_ClassVersion* v = b->owner.get();
    // A clean or dropped buffer gives its page back to the saved entry. For a page that was only
    // looked at this is the old inherited entry; after a write-back it is the new flash location.
    if (b->dirty == 0 || v->aborted) {
        v->map[b->page] = b->saved;
        PushFree(b);
        RunBufferManager();
    } else if (v->writable && g.request_head == nullptr) {
        PushIdle(b);
    } else {
        PushWriteback(b);
        RunWriter(v->cls);
    }
}

FS_ClassVersion* AllocVersion() {
    for (auto& v : g.versions) {
        if (!v.in_use) {
            // Zeroing gives a reused object empty lists, no references and no flags left from its
            // last use. The result is null when all version objects are in use.
            std::memset(&v, 0, sizeof v);
            v.in_use = true;
            return &v;
        }
    }
    return nullptr;
}

// Takes a version without references off its chain. Entries that a neighbour still reads through
// this version must be handed over first, or Resolve would run past the missing content.
void FreeVersion(FS_ClassVersion* v) {
    ClassState& c = g.classes[v->cls];
    FS_ClassVersion* n = NewerLive(v);
    FS_ClassVersion* o = OlderLive(v);
    for (uint32_t p = 0; p < c.limit; ++p) {
        const uint16_t e = v->map[p];
        if (Kind(e) != FS_ENTRY_FLASH && Kind(e) != FS_ENTRY_BUFFER) continue;
        // The newer version comes first: if it still reads through this one, it becomes the owner
        // of the flash page or buffer.
        if (n != nullptr && InheritsOlder(n->map[p])) {
            n->map[p] = e;
            if (Kind(e) == FS_ENTRY_BUFFER) g.buffers[e & 0x3FFF].owner = n;
        } else if (o != nullptr && InheritsNewer(o->map[p]) && Kind(e) == FS_ENTRY_FLASH) {
            // An older version a reader still holds reads this page through
            // this one: it keeps the page, and its block stays marked.
            o->map[p] = e;
        } else if (Kind(e) == FS_ENTRY_FLASH) {
            // No remaining neighbour reads this page, so the pending mark that commit pass 2 set
            // on its block for the sake of older readers is taken back.
            FS_VolumeRemovePending(FS_LocationBlock(e & 0x3FFF));
        }
    }
    // The links use the direct neighbours, aborted ones included, since those are still on the
    // chain even though the lookups above skip them.
    FS_ClassVersion* prev = v->older.get();
    FS_ClassVersion* next = v->newer.get();
    if (prev != nullptr) prev->newer = next;
    if (next != nullptr) next->older = prev;
    if (c.newest == v) c.newest = prev;
    v->in_use = false;
    // Jobs waiting for a version object go back to the heads of their queues.
    while (g.waiting.head != nullptr) {
        FS_ClassJob* job = g.waiting.PopFront();
        // FS_RunClassQueue lets at most one job per class wait here, because blocked stops the
        // queue behind it. Returning the job to the front therefore restores the posting order.
        ClassState& jc = g.classes[job->cls];
        jc.jobs.PushFront(job);
        jc.blocked = false;
    }
    // All classes are tried, not just this one, since the freed object can serve a job of any
    // class. Jobs that again find no object go back to waiting.
    for (uint32_t k = 0; k < FS_CLASS_COUNT; ++k) FS_RunClassQueue(k);
}

void ReleaseRef(FS_ClassVersion* v) {
    if (v == nullptr) return;
    // A release without a matching reference stops the system here, before the count could wrap
    // below zero.
    if (v->refs == 0) Fatal(v->cls, SYSERR_CALLER());
    if (--v->refs == 0) {
        const ClassState& c = g.classes[v->cls];
        // The class's own pointers hold references of their own. Reaching zero while one still
        // names the version means a reference was dropped twice.
        if (v == c.open || v == c.latest || v == c.durable) Fatal(v->cls, SYSERR_CALLER());
        FreeVersion(v);
    }
}

// Resolves a page's entry through inherited entries.
uint16_t Resolve(const FS_ClassVersion* v, uint32_t page) {
    // An inherited entry is followed from neighbour to neighbour until one holds the page itself.
    // If version 3 inherits from older, version 2 does too and version 1 names a flash page, the
    // result is version 1's entry.
    uint16_t e = v->map[page];
    int dir = -1;
    while (Kind(e) == FS_ENTRY_INHERIT) {
        const int d = (e & FS_ENTRY_OLDER) != 0 ? 1 : 0;
        // The direction may not turn round on the way: two neighbours pointing at each other would
        // make this loop run for ever.
        if (dir >= 0 && d != dir) Fatal(page, SYSERR_CALLER());
        dir = d;
        v = d != 0 ? OlderLive(v) : NewerLive(v);
        if (v == nullptr) Fatal(page, SYSERR_CALLER());
        e = v->map[page];
    }
    return e;
}

void ReadResolved(uint16_t e, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out) {
    switch (Kind(e)) {
        case FS_ENTRY_BUFFER:
            // The image starts with the page header, so offset 0 of the data lies FS_HEADER_BYTES
            // further on, in the buffer as in flash.
            std::memcpy(out, g.buffers[e & 0x3FFF].image + FS_HEADER_BYTES + offset, length);
            break;
        case FS_ENTRY_NO_DATA:
            // A page without data reads like erased flash, so readers need no special case for it.
            std::memset(out, 0xFF, length);
            break;
        case FS_ENTRY_FLASH: {
            const uint16_t loc = e & 0x3FFF;
            FLASH_ReadRegionOrStop(FS_REGION, FS_LocationBlock(loc),
                                   FS_PageOffset(FS_LocationPage(loc)) + FS_HEADER_BYTES + offset,
                                   length, out);
            break;
        }
        default:
            Fatal(page, SYSERR_CALLER());
    }
}

// ---- class writer

void WriterDone(FLASH_ProgramJob* job);

// Rewrites just the header of a programmed page, with a new state and its other fields as read
// from flash. The class must be busy, because job and header are shared by all its steps and must
// stay untouched until WriterDone.
void QueueHeader(ClassState& c, uint16_t loc, uint32_t state) {
    const uint32_t block = FS_LocationBlock(loc);
    const uint32_t page = FS_LocationPage(loc);
    const uint32_t word = FS_WithPageState(FS_ReadPageHeader(block, page), state);
    FS_HeaderToBytes(word, c.header);
    // Kept because WriterDone must report the location to the volume when the change made the page
    // obsolete, and by then the map may no longer name it.
    c.changed = loc;
    c.job.region = FS_REGION;
    c.job.sector = block;
    c.job.offset = FS_PageOffset(page);
    c.job.length = FS_HEADER_BYTES;
    // A change to state 0 clears bit 4 first (see FS_PAGE_LIVE_BIT).
    c.job.first_marker = state == 0 ? FS_OBSOLETE_FIRST_MARKER : 0;
    c.job.second_marker = state == 0 ? FS_OBSOLETE_SECOND_MARKER : 0;
    c.job.data = c.header;
    c.job.done = &WriterDone;
    FLASH_QueueProgram(&c.job);
}

void SetBusy(ClassState& c) {
    c.busy = true;
    ++g.busy_count;
}
void ClearBusy(ClassState& c) {
    c.busy = false;
    --g.busy_count;
}

// The commit passes: the next header change of the version, or false when
// the pass (and the ones after it) have nothing more to do.
bool NextCommitStep(ClassState& c, FS_ClassVersion* v) {
    FS_ClassVersion* older = OlderLive(v);
    // One call queues at most one header change and returns; WriterDone advances the cursor and
    // RunWriter calls again. For a rewritten page that gives new copy to state 2, old copy to
    // state 0, new copy to state 3, each in its own pass over all pages.
    while (c.pass <= 3) {
        for (; c.cursor < c.limit; ++c.cursor) {
            const uint32_t p = c.cursor;
            const uint16_t e = v->map[p];
            if (c.pass == 1) {
                // The content of a committed version must be in flash by now; a page still in a
                // buffer here would be missing after the commit point.
                if (Kind(e) == FS_ENTRY_BUFFER) Fatal(p, SYSERR_HERE());
                if (Kind(e) == FS_ENTRY_FLASH) {
                    c.step = WriterStep::kPass1;
                    QueueHeader(c, e & 0x3FFF, 2);
                    return true;
                }
            } else if (c.pass == 2) {
                // A page this version freed counts as well as one it rewrote: in both cases the
                // older flash copy is superseded.
                if (IsOwn(e) && older != nullptr && Kind(older->map[p]) == FS_ENTRY_FLASH) {
                    const uint16_t loc = older->map[p] & 0x3FFF;
                    // The block is marked before the header change is queued, so it is already
                    // pending when the old page turns obsolete while a reader may still use it.
                    FS_VolumeAddPending(FS_LocationBlock(loc));
                    c.step = WriterStep::kPass2;
                    QueueHeader(c, loc, 0);
                    return true;
                }
            } else {
                if (InheritsOlder(e) && older != nullptr) {
                    OS_SchedLock lock;
                    // An unchanged page moves to the new version without a flash write, and the
                    // older version now inherits from newer. The lock keeps readers from seeing
                    // the moment between the two assignments, when the older entry has not been
                    // turned round yet.
                    v->map[p] = older->map[p];
                    older->map[p] = static_cast<uint16_t>(FS_ENTRY_INHERIT | (older->map[p] & 0x1FFF));
                } else if (Kind(e) == FS_ENTRY_FLASH) {
                    c.step = WriterStep::kPass3;
                    QueueHeader(c, e & 0x3FFF, 3);
                    return true;
                }
            }
        }
        ++c.pass;
        c.cursor = 0;
    }
    return false;
}

bool NextAbortStep(ClassState& c, FS_ClassVersion* v) {
    for (; c.cursor < c.limit; ++c.cursor) {
        const uint16_t e = v->map[c.cursor];
        if (Kind(e) == FS_ENTRY_FLASH) {
            // Pages an aborted version had already written are made obsolete one by one, and each
            // entry falls back to the older version. When the pass ends, no entry names a flash
            // page of its own.
            v->map[c.cursor] = static_cast<uint16_t>(FS_ENTRY_INHERIT | FS_ENTRY_OLDER | (e & 0x1FFF));
            c.step = WriterStep::kAbort;
            QueueHeader(c, e & 0x3FFF, 0);
            return true;
        }
    }
    return false;
}

void ProgramBuffer(ClassState& c, uint32_t cls) {
    FS_PageBuffer* b = c.buffer;
    // The page goes out in state 1, which is not yet committed. Commit passes 1 and 3 raise the
    // state later through header changes alone.
    const uint32_t word = FS_WithPageState(FS_MakePageHeader(cls, b->page), 1);
    FS_HeaderToBytes(word, b->image);
    // The copy is taken as the job is queued. Changes made to the buffer from here on are caught
    // by StampChange through redirty.
    std::memcpy(c.image, b->image, FS_PAGE_BYTES);
    c.step = WriterStep::kProgramPage;
    c.job.region = FS_REGION;
    c.job.sector = FS_LocationBlock(c.location);
    c.job.offset = FS_PageOffset(FS_LocationPage(c.location));
    c.job.length = FS_PAGE_BYTES;
    c.job.first_marker = FS_PAGE_FIRST_MARKER;
    c.job.second_marker = FS_PAGE_SECOND_MARKER;
    c.job.data = c.image;
    c.job.done = &WriterDone;
    FLASH_QueueProgram(&c.job);
}

// A page the version frees while the older version holds it on flash gets
// an all-0xFF copy of its own before the commit point: if power is lost
// after the commit point and before the older copy is made obsolete, the
// start then finds this copy as the newer one instead of bringing the freed
// content back. Reading a page without data gives 0xFF bytes too, and an
// older copy that is all 0xFF needs none.
//
// The directory class needs none: every page it frees goes to its free-page
// pool, whose pages the mount releases again. A copy is only made while the
// flash has room beyond the page buffers and one block, so that freeing
// pages on a full volume never waits for space it cannot get.
constexpr uint32_t kFillerReserve = FS_BUFFER_COUNT + FS_PAGES_PER_BLOCK;

bool NeedsFiller(const FS_ClassVersion* v, uint32_t page) {
    // The cheap tests come first, since the last one reads the older page from flash. Once free
    // pages are down to the reserve the filler is left out, so that the commit can go on.
    if (v->cls == FS_CLASS_DIRECTORY || FS_FreePageCount() <= kFillerReserve) return false;
    if (Kind(v->map[page]) != FS_ENTRY_NO_DATA) return false;
    const FS_ClassVersion* older = OlderLive(v);
    if (older == nullptr || Kind(older->map[page]) != FS_ENTRY_FLASH) return false;
    const uint16_t loc = older->map[page] & 0x3FFF;
    uint8_t bytes[64];
    // The 512 data bytes are compared in 8 reads of 64, which keeps the stack small, and the first
    // byte that is not 0xFF ends the search.
    for (uint32_t off = 0; off < FS_PAGE_DATA_BYTES; off += sizeof bytes) {
        FLASH_ReadRegionOrStop(FS_REGION, FS_LocationBlock(loc),
                               FS_PageOffset(FS_LocationPage(loc)) + FS_HEADER_BYTES + off,
                               sizeof bytes, bytes);
        for (uint8_t b : bytes) {
            if (b != 0xFF) return true;
        }
    }
    return false;
}

// The next filler of the version: true when a program was queued or the
// writer must wait for a free page; false when none is left.
bool NextFiller(ClassState& c, uint32_t cls, FS_ClassVersion* v, bool* waiting) {
    *waiting = false;
    for (; c.cursor < c.limit; ++c.cursor) {
        if (!NeedsFiller(v, c.cursor)) continue;
        uint16_t loc = 0;
        // The class is busy during the allocation, so RunWriter cannot start another step for it.
        // If no page is free the cursor stays put, and the next run takes up the same page.
        SetBusy(c);
        if (!FS_AllocatePage(&loc)) {
            ClearBusy(c);
            *waiting = true;
            return true;
        }
        c.location = loc;
        std::memset(c.image, 0xFF, sizeof c.image);
        // The filler carries the class and page number of the freed page and state 1, so the
        // commit passes handle it like any other page the version wrote.
        FS_HeaderToBytes(FS_WithPageState(FS_MakePageHeader(cls, c.cursor), 1), c.image);
        c.step = WriterStep::kFiller;
        c.job.region = FS_REGION;
        c.job.sector = FS_LocationBlock(loc);
        c.job.offset = FS_PageOffset(FS_LocationPage(loc));
        c.job.length = FS_PAGE_BYTES;
        c.job.first_marker = FS_PAGE_FIRST_MARKER;
        c.job.second_marker = FS_PAGE_SECOND_MARKER;
        c.job.data = c.image;
        c.job.done = &WriterDone;
        FLASH_QueueProgram(&c.job);
        return true;
    }
    return false;
}

void RunWriter(uint32_t cls) {
    ClassState& c = g.classes[cls];
    // Callers may start the writer whenever something could have changed; it gives up here if a
    // step is under way or the reclaimer is at work, and is run again when that ends.
    if (!g.created || c.busy || FS_ReclaimerBusy()) return;
    FS_ClassVersion* v = FS_ClassWriterVersion(cls);
    if (v == nullptr) return;
    if (v->aborted) {
        // Buffers of an aborted version are dropped, never written.
        while (FS_PageBuffer* b = PopWriteback(v)) Park(b);
    }
    // Write-back comes before the test for an open version, so dirty pages can go to flash, and
    // their buffers come free, long before the commit.
    if (v->writeback_head) {
        uint16_t loc = 0;
        SetBusy(c);
        if (!FS_AllocatePage(&loc)) {  // the reclaimer restarts the writers
            ClearBusy(c);
            return;
        }
        FS_PageBuffer* b = PopWriteback(v);
        b->list = kListInflight;
        g.redirty[BufferIndex(b)] = false;
        c.buffer = b;
        c.location = loc;
        const uint16_t saved = b->saved;
        // While the new copy is on its way, saved must not name the earlier one, which is about to
        // become obsolete. WriterDone puts the new location here.
        b->saved = static_cast<uint16_t>(FS_ENTRY_NO_DATA | (saved & 0x3FFF));
        // Just a copy this same version wrote earlier is obsoleted here. An inherited entry means
        // that the flash page belongs to an older version, which needs it until commit pass 2.
        if (Kind(saved) == FS_ENTRY_FLASH) {
            // Rewritten before the commit: the earlier copy becomes obsolete.
            c.step = WriterStep::kObsoleteOld;
            QueueHeader(c, saved & 0x3FFF, 0);
        } else {
            ProgramBuffer(c, cls);
        }
        return;
    }
    // An open version can still change, so its passes must wait for the commit or abort.
    if (v->writable) return;
    if (v->held != 0) return;
    // Set up once per version. RunWriter comes back here after each step, and resetting pass and
    // cursor every time would repeat the work from the first page.
    if (!c.committing) {
        c.committing = true;
        c.pass = v->aborted ? 1 : 0;
        c.cursor = 0;
    }
    if (c.pass == 0) {
        bool waiting = false;
        if (NextFiller(c, cls, v, &waiting)) return;
        c.pass = 1;
        c.cursor = 0;
    }
    SetBusy(c);
    const bool more = v->aborted ? NextAbortStep(c, v) : NextCommitStep(c, v);
    if (more) return;
    // The version is done.
    c.step = WriterStep::kNone;
    c.committing = false;
    ClearBusy(c);
    if (v->aborted) {
        v->durable_done = true;
        // Not on the class's chain of durable content: its entries were all
        // inherited, so freeing hands nothing on.
        ReleaseRef(v);
    } else {
        v->durable_done = true;
        FS_ClassVersion* previous = c.durable;
        // durable moves on before the previous version is released, as ReleaseRef stops the system
        // if the last reference goes while the class still points at the version.
        c.durable = v;
        // Posted only now that all passes are through, so the commit function learns of a change
        // that is already durable.
        if (v->commit_fn) Post(&RunCommitCall, v->commit_fn.raw(), v->commit_arg, 0, 0);
        ReleaseRef(previous);
    }
    FS_VolumeCheck();
    // Goes straight on to the next version in the chain, which may have been committed while this
    // one was being written.
    RunWriter(cls);
}

// Completion of every job the class writers queue. It finds the class by the address of its job,
// finishes the step in the version's map, and starts the next one through RunWriter.
void WriterDone(FLASH_ProgramJob* job) {
    uint32_t cls = 0;
    while (cls < FS_CLASS_COUNT && &g.classes[cls].job != job) ++cls;
    if (cls == FS_CLASS_COUNT) Fatal(0, SYSERR_HERE());
    ClassState& c = g.classes[cls];
    switch (c.step) {
        case WriterStep::kObsoleteOld:
            FS_VolumePageObsolete(c.changed);
            // The second half of a rewrite: the earlier copy is out of the way, and the class has
            // stayed busy, so the buffer chosen in RunWriter can be programmed.
            ProgramBuffer(c, cls);
            return;
        case WriterStep::kProgramPage: {
            OS_SchedLock lock;
            FS_PageBuffer* b = c.buffer;
            c.buffer = nullptr;
            b->saved = c.location;
            b->list = kListNone;
            const uint32_t i = BufferIndex(b);
            // A change made during the write leaves the buffer dirty, so Park sends it round again
            // instead of freeing it with newer content than flash has.
            b->dirty = g.redirty[i] ? 1 : 0;
            g.redirty[i] = false;
            c.step = WriterStep::kNone;
            ClearBusy(c);
            // A buffer that was taken up again during the write is left to its holder; the last
            // release parks it.
            if (b->holders == 0) Park(b);
            break;
        }
        case WriterStep::kFiller: {
            OS_SchedLock lock;
            // The freed page now names its filler in flash, so pass 1 raises the filler's state
            // and pass 2 obsoletes the older copy.
            FS_ClassWriterVersion(cls)->map[c.cursor] = c.location;
            ++c.cursor;
            c.step = WriterStep::kNone;
            ClearBusy(c);
            break;
        }
        case WriterStep::kPass1:
        case WriterStep::kPass3:
            ++c.cursor;
            ClearBusy(c);
            break;
        case WriterStep::kPass2:
        case WriterStep::kAbort:
            // Pass 2 and an abort both leave a dead page behind, which the volume has to account
            // for; the other passes change no page's use.
            FS_VolumePageObsolete(c.changed);
            ++c.cursor;
            ClearBusy(c);
            break;
        case WriterStep::kNone:
            Fatal(cls, SYSERR_HERE());
    }
    FS_VolumeCheck();
    RunWriter(cls);
    RunBufferManager();
}

// ---- buffer manager

void RunBufferManager() {
    // Serves buffer requests strictly in order. A request that cannot be met for lack of a buffer
    // stays at the head and holds back the ones behind it until a write-back frees one.
    OS_SchedLock lock;
    if (g.manager_running) {
        g.manager_again = true;
        return;
    }
    g.manager_running = true;
    do {
        g.manager_again = false;
        while (g.request_head != nullptr) {
            uint32_t free_buffers = 0;
            for (FS_PageBuffer* b = g.free_head; b != nullptr; b = b->next.get()) ++free_buffers;
            FS_ClassVersion* v = g.request_head;
            // Each buffer in use may need a fresh flash page, so one more is granted only if free
            // pages outnumber the buffers in use. With 3 in use, 3 free pages refuse the request
            // and 4 allow it.
            if (FS_BUFFER_COUNT - free_buffers >= FS_FreePageCount()) {
                g.request_head = v->request_next.get();
                if (g.request_head == nullptr) g.request_tail = nullptr;
                // Cleared before the answer is posted, so the callback may ask for its next page
                // on the same version.
                v->request_pending = false;
                PostBuffer(v->request_cb.get(), FS_CODE_NO_FLASH, nullptr, v->request_arg);
                continue;
            }
            if (g.free_head == nullptr) {
                // With no buffer free, one idle dirty buffer is written back to make room. The
                // write ends later, and WriterDone then runs the manager again.
                if (FS_PageBuffer* d = g.idle_head) {
                    g.idle_head = d->next.get();
                    d->next = nullptr;
                    PushWriteback(d);
                    RunWriter(d->owner->cls);
                }
                if (g.free_head == nullptr) break;
            }
            FS_PageBuffer* b = PopFree();
            g.request_head = v->request_next.get();
            if (g.request_head == nullptr) g.request_tail = nullptr;
            v->request_pending = false;
            const uint32_t page = v->request_page;
            // The content must be read while the map still holds the old entry, since from the
            // assignment below the entry names this buffer. saved keeps the old entry so that Park
            // can restore it.
            ReadResolved(Resolve(v, page), page, 0, FS_PAGE_DATA_BYTES, b->image + FS_HEADER_BYTES);
            b->saved = v->map[page];
            b->page = static_cast<uint16_t>(page);
            b->owner = v;
            b->holders = 1;
            b->dirty = 0;
            v->map[page] = static_cast<uint16_t>(FS_ENTRY_BUFFER | BufferIndex(b));
            ++v->held;
            PostBuffer(v->request_cb.get(), FS_CODE_OK, b, v->request_arg);
        }
    } while (g.manager_again);
    g.manager_running = false;
}

void CheckOpen(const FS_ClassVersion* v, uint32_t caller) {
    // Changes are allowed only to the version its class currently has open. This also catches a
    // version used after its commit or abort.
    if (v == nullptr || !v->in_use || !v->writable || g.classes[v->cls].open != v) Fatal(0, caller);
}

void StampChange(FS_PageBuffer* b) {
    FS_ClassVersion* v = b->owner.get();
    b->dirty = 1;
    // The image being programmed was copied before this change, so the buffer needs another write
    // after this one.
    if (b->list == kListInflight) g.redirty[BufferIndex(b)] = true;
    // The sequence rises once per version, however many pages change. A version committed without
    // any change keeps the number of the one before it.
    if (!v->changed) {
        v->changed = true;
        ++v->sequence;
    }
}

void CommitRequest(FS_ClassVersion* v, FS_CommitFunction* fn, uint32_t arg, uint32_t caller) {
    ClassState& c = g.classes[v->cls];
    // A new version starts with the single reference of its job. This adds a second, so that after
    // the commit one stands for latest and one for durable.
    ++v->refs;
    v->commit_fn = fn;
    v->commit_arg = arg;
    // The version must be open and its page buffers released; committing with a page still held is
    // a fatal stop.
    if (!v->writable || c.open != v || v->held != 0 || v->refs < 2) Fatal(v->cls, caller);
    v->writable = false;
    // Its idle dirty buffers go to write-back.
    TakeIdleBuffersOf(v, [](FS_PageBuffer* b) { PushWriteback(b); });
    // With no open version the class queue may start its next job, which inherits from this
    // version without waiting for it to become durable.
    c.open = nullptr;
    if (!v->aborted) {
        FS_ClassVersion* previous = c.latest;
        c.latest = v;
        // The old latest version still has its durable reference, so this release does not free
        // it.
        ReleaseRef(previous);
    } else {
        --v->refs;  // an aborted version never becomes the latest
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- set-up

void FS_ClassesCreate(void) {
    std::memset(&g, 0, sizeof g);
    // Filled from the last buffer to the first, so the free list starts with buffer 0.
    for (uint32_t i = FS_BUFFER_COUNT; i-- > 0;) PushFree(&g.buffers[i]);
    for (uint32_t k = 0; k < FS_CLASS_COUNT; ++k) {
        ClassState& c = g.classes[k];
        c.limit = FS_CLASS_LIMITS[k];
        FS_ClassVersion* v = AllocVersion();
        v->cls = static_cast<uint16_t>(k);
        // The classes start out empty: until the map is filled in, each page reads as 0xFF.
        for (uint32_t p = 0; p < c.limit; ++p) v->map[p] = FS_ENTRY_NO_DATA | FS_ENTRY_OLDER;
        v->sequence = 1;
        v->refs = 2;  // latest and durable
        v->durable_done = true;
        c.latest = c.durable = c.newest = v;
    }
    // Set last, because the writers and the class queues refuse to work until the classes are
    // complete.
    g.created = true;
}

FS_ClassVersion* FS_ClassLatest(uint32_t cls) { return g.classes[cls].latest; }
FS_ClassVersion* FS_ClassDurable(uint32_t cls) { return g.classes[cls].durable; }

// The direct successor of the durable version, or null if there is none. It may still be open or
// be an aborted one, so callers must test for that.
FS_ClassVersion* FS_ClassWriterVersion(uint32_t cls) {
    FS_ClassVersion* d = g.classes[cls].durable;
    return d != nullptr ? d->newer.get() : nullptr;
}

uint32_t FS_BusyClassCount(void) { return g.busy_count; }

void FS_RunClassWriters(void) {
    for (uint32_t k = 0; k < FS_CLASS_COUNT; ++k) RunWriter(k);
    RunBufferManager();
}

// Follows a page that has been copied from one flash location to another, by changing the one map
// entry that names it.
void FS_ClassMovePage(uint32_t cls, uint32_t page_number, uint32_t state, uint16_t from,
                      uint16_t to) {
    if (cls >= FS_CLASS_COUNT) Fatal(cls, SYSERR_CALLER());
    // A committed page belongs to the durable version; a page of a version
    // still being written (state 1) or between its commit passes (state 2)
    // to the version the class writer serves.
    FS_ClassVersion* v = nullptr;
    if (state == 3) {
        v = g.classes[cls].durable;
    } else if (state == 1 || state == 2) {
        v = FS_ClassWriterVersion(cls);
    }
    if (v == nullptr) Fatal(state, SYSERR_CALLER());
    OS_SchedLock lock;
    uint16_t* entry = &v->map[page_number];
    // While the page is in a buffer the map names the buffer, and its flash location is found in
    // saved. Changing the map instead would lose the buffer.
    if (Kind(*entry) == FS_ENTRY_BUFFER) entry = &g.buffers[*entry & 0x3FFF].saved;
    // The entry must still name the old location. The fatal report packs both into one word: from
    // 0x0012 with entry 0x0034 gives 0x00120034.
    if (*entry != from) Fatal((uint32_t{from} << 16) | *entry, SYSERR_CALLER());
    *entry = to;
}

bool FS_ClassesFlushed(void) {
    for (const ClassState& c : g.classes) {
        // The signed difference keeps the comparison right when the sequence wraps: durable 2
        // against target 0xFFFFFFFF gives 3, which is reached, while 4 against 5 gives -1, which
        // is not.
        if (static_cast<int32_t>(c.durable->sequence - c.flush_target) < 0) return false;
    }
    return true;
}

void FS_ClassesSetFlushTargets(void) {
    // The target is the latest committed version, so commits that follow do not prolong the flush,
    // and an open version is not waited for.
    for (ClassState& c : g.classes) c.flush_target = c.latest->sequence;
}

uint32_t FS_FreeVersionCount(void) {
    uint32_t n = 0;
    for (const auto& v : g.versions) n += v.in_use ? 0 : 1;
    return n;
}

uint32_t FS_FreeBufferCount(void) {
    uint32_t n = 0;
    for (FS_PageBuffer* b = g.free_head; b != nullptr; b = b->next.get()) ++n;
    return n;
}

// ---------------------------------------------------------------- class level

FS_ClassVersion* FS_AcquireClass(uint32_t cls) {
    const uint32_t s = FS_GetVolumeState();
    if (cls >= FS_CLASS_COUNT || (s != FS_VOLUME_READY && s != FS_VOLUME_FLUSHING)) return nullptr;
    OS_SchedLock lock;
    FS_ClassVersion* v = g.classes[cls].latest;
    ++v->refs;
    return v;
}

void FS_ReleaseVersion(FS_ClassVersion** version) {
    if (version == nullptr || *version == nullptr) return;
    OS_SchedLock lock;
    FS_ClassVersion* v = *version;
    *version = nullptr;
    ReleaseRef(v);
}

void FS_ReadClassPage(FS_ClassVersion* version, uint32_t page, uint32_t offset, uint32_t length,
                      void* buffer) {
    // length is tested first so that the subtraction cannot wrap. With 512 data bytes, offset 500
    // and length 20 stop, as 500 is more than 492.
    if (version == nullptr || length > FS_PAGE_DATA_BYTES || offset > FS_PAGE_DATA_BYTES - length ||
        page >= g.classes[version->cls].limit || version->aborted) {
        Fatal(page, SYSERR_CALLER());
    }
    if (length == 0) return;
    // The lock covers lookup and read together, since the class writer may otherwise move the
    // entry to another version in between.
    OS_SchedLock lock;
    ReadResolved(Resolve(version, page), page, offset, length, static_cast<uint8_t*>(buffer));
}

uint32_t FS_ClassPageLimit(uint32_t cls) { return cls < FS_CLASS_COUNT ? FS_CLASS_LIMITS[cls] : 0; }
uint32_t FS_ClassOfVersion(const FS_ClassVersion* version) { return version->cls; }

uint32_t FS_VersionSequence(const FS_ClassVersion* version) {
    if (version->aborted) Fatal(version->cls, SYSERR_CALLER());
    return version->sequence;
}

void FS_AcquireVersionRef(FS_ClassVersion* version) {
    // The caller must already hold the scheduler lock, as the count is changed here without taking
    // it.
    if (cyg_scheduler_read_lock() == 0) Fatal(0, SYSERR_CALLER());
    ++version->refs;
}

void FS_QueueClassJob(FS_ClassJob* job) {
    if (job->cls >= FS_CLASS_COUNT) Fatal(job->cls, SYSERR_CALLER());
    OS_SchedLock lock;
    // The job is linked, not copied. It must stay in memory until its function has been called,
    // because the call passes its address.
    g.classes[job->cls].jobs.PushBack(job);
    FS_RunClassQueue(job->cls);
}

// Opens a version for the next job if the class has none open. The job runs later in the "DATABASE
// task", and the next one starts once this version has been committed or aborted.
void FS_RunClassQueue(uint32_t cls) {
    OS_SchedLock lock;
    ClassState& c = g.classes[cls];
    while (c.jobs.head != nullptr) {
        if (c.blocked || c.open != nullptr) return;
        const uint32_t s = FS_GetVolumeState();
        if (!g.created || (s != FS_VOLUME_READY && s != FS_VOLUME_FLUSHING)) {
            // Without a usable volume the jobs are still answered, with a null version, so that no
            // poster waits for ever.
            PostJob(c.jobs.PopFront(), FS_CODE_NOT_READY, nullptr);
            continue;
        }
        FS_ClassVersion* v = AllocVersion();
        if (v == nullptr) {
            c.blocked = true;
            g.waiting.PushBack(c.jobs.PopFront());
            return;
        }
        FS_ClassVersion* latest = c.latest;
        v->cls = static_cast<uint16_t>(cls);
        for (uint32_t p = 0; p < c.limit; ++p) {
            // A new version copies no pages: every entry inherits from older, so opening one costs
            // neither flash nor buffers.
            v->map[p] = latest != nullptr
                            ? static_cast<uint16_t>(FS_ENTRY_INHERIT | FS_ENTRY_OLDER | (latest->map[p] & 0x1FFF))
                            : static_cast<uint16_t>(FS_ENTRY_NO_DATA | FS_ENTRY_OLDER);
        }
        v->sequence = latest != nullptr ? latest->sequence : 1;
        v->writable = true;
        v->refs = 1;
        // Linked behind newest, which can be an aborted version, while sequence comes from latest.
        // Lookups skip the aborted one, so both lead to the same content.
        v->older = c.newest;
        if (c.newest != nullptr) c.newest->newer = v;
        c.newest = v;
        c.open = v;
        PostJob(c.jobs.PopFront(), FS_CODE_OK, v);
    }
}

// ---------------------------------------------------------------- inside a job

void FS_GetWritablePage(FS_ClassVersion* version, uint32_t page, uint32_t argument,
                        FS_BufferCallback* callback) {
    OS_SchedLock lock;
    CheckOpen(version, SYSERR_CALLER());
    // A version has room for one outstanding request, so a job must wait for the callback before
    // asking for another page that is not in a buffer.
    if (page >= g.classes[version->cls].limit || version->request_pending) {
        Fatal(page, SYSERR_CALLER());
    }
    const uint16_t e = version->map[page];
    if (Kind(e) == FS_ENTRY_BUFFER) {
        FS_PageBuffer* b = &g.buffers[e & 0x3FFF];
        if (b->owner.get() != version || b->holders >= FS_BUFFER_MAX_HOLDERS) {
            Fatal(page, SYSERR_CALLER());
        }
        // The first new holder takes the buffer off its idle or write-back list, so it is not
        // written while being changed. One in flight is left alone, and WriterDone sees that it is
        // held.
        if (b->holders++ == 0) {
            if (b->list == kListIdle) RemoveIdle(b);
            if (b->list == kListWriteback) RemoveWriteback(b);
        }
        ++version->held;
        PostBuffer(callback, FS_CODE_OK, b, argument);
        return;
    }
    // The request is kept in the version object itself, so queueing one needs no memory.
    version->request_pending = true;
    version->request_page = static_cast<uint16_t>(page);
    version->request_arg = argument;
    version->request_cb = callback;
    version->request_next = nullptr;
    if (g.request_tail != nullptr) {
        g.request_tail->request_next = version;
    } else {
        g.request_head = version;
    }
    g.request_tail = version;
    RunBufferManager();
}

void FS_WritePageBytes(FS_PageBuffer* buffer, uint32_t offset, uint32_t length, const void* data) {
    if (buffer == nullptr || length > FS_PAGE_DATA_BYTES || offset > FS_PAGE_DATA_BYTES - length) {
        Fatal(offset, SYSERR_CALLER());
    }
    OS_SchedLock lock;
    if (buffer->holders == 0) Fatal(0, SYSERR_CALLER());
    CheckOpen(buffer->owner.get(), SYSERR_CALLER());
    uint8_t* dst = buffer->image + FS_HEADER_BYTES + offset;
    // Writing the same bytes leaves the buffer clean and the sequence unchanged, which saves a
    // flash write.
    if (std::memcmp(dst, data, length) == 0) return;
    std::memcpy(dst, data, length);
    StampChange(buffer);
}

uint8_t* FS_PageBufferData(FS_PageBuffer* buffer) {
    OS_SchedLock lock;
    // Writes through the returned pointer cannot be noticed, so the page counts as changed from
    // here on, even if the caller just reads.
    StampChange(buffer);
    return buffer->image + FS_HEADER_BYTES;
}

uint32_t FS_PageNumberOfBuffer(const FS_PageBuffer* buffer) { return buffer->page; }

void FS_ReleasePageBuffer(FS_PageBuffer** buffer) {
    if (buffer == nullptr || *buffer == nullptr) return;
    OS_SchedLock lock;
    FS_PageBuffer* b = *buffer;
    *buffer = nullptr;
    if (b->holders == 0) Fatal(BufferIndex(b), SYSERR_CALLER());
    // Other holders still use the buffer; it is parked when the last one lets go.
    if (--b->holders != 0) return;
    FS_ClassVersion* v = b->owner.get();
    --v->held;
    if (b->list == kListInflight) return;  // its write-back completion parks it
    Park(b);
}

void FS_FreeClassPage(FS_ClassVersion* version, uint32_t page) {
    OS_SchedLock lock;
    CheckOpen(version, SYSERR_CALLER());
    if (page >= g.classes[version->cls].limit) Fatal(page, SYSERR_CALLER());
    if (Kind(version->map[page]) == FS_ENTRY_INHERIT) {
        // Changes only the map, not flash. The older copy stays readable for older versions and is
        // made obsolete in commit pass 2.
        version->map[page] = FS_ENTRY_NO_DATA | FS_ENTRY_OLDER;
        if (!version->changed) {
            version->changed = true;
            ++version->sequence;
        }
    }
}

void FS_FreeAllClassPages(FS_ClassVersion* version) {
    CheckOpen(version, SYSERR_CALLER());
    for (uint32_t p = 0; p < g.classes[version->cls].limit; ++p) FS_FreeClassPage(version, p);
}

void FS_CommitVersion(FS_ClassVersion* version, FS_CommitFunction* function, uint32_t argument) {
    OS_SchedLock lock;
    if (version == nullptr) Fatal(0, SYSERR_CALLER());
    CommitRequest(version, function, argument, SYSERR_CALLER());
    const uint32_t cls = version->cls;
    RunWriter(cls);
    FS_RunClassQueue(cls);
    RunBufferManager();
}

void FS_CommitVersionThenQueue(FS_ClassVersion* version, FS_CommitFunction* function,
                               uint32_t argument, FS_ClassJob* job) {
    OS_SchedLock lock;
    if (version == nullptr) Fatal(0, SYSERR_CALLER());
    CommitRequest(version, function, argument, SYSERR_CALLER());
    const uint32_t cls = version->cls;
    ClassState& c = g.classes[cls];
    job->cls = cls;
    // The job goes in front before the queue runs, so it gets the very next version and no other
    // job can change the class in between.
    c.jobs.PushFront(job);
    RunWriter(cls);
    FS_RunClassQueue(cls);
    RunBufferManager();
}

void FS_AbortVersion(FS_ClassVersion** version) {
    if (version == nullptr || *version == nullptr) Fatal(0, SYSERR_CALLER());
    OS_SchedLock lock;
    FS_ClassVersion* v = *version;
    *version = nullptr;
    CheckOpen(v, SYSERR_CALLER());
    // Set before anything else is undone, since Park and CommitRequest both act on this flag.
    v->aborted = true;
    // Its idle dirty buffers are dropped.
    TakeIdleBuffersOf(v, [v](FS_PageBuffer* b) {
        // The saved entry goes back into the map before the buffer is freed, so a page written
        // earlier is found again by NextAbortStep and made obsolete.
        v->map[b->page] = b->saved;
        PushFree(b);
    });
    CommitRequest(v, nullptr, 0, SYSERR_CALLER());
    // Read before the writer runs, because an aborted version can be finished and freed inside
    // RunWriter and its object used again at once.
    const uint32_t cls = v->cls;
    RunWriter(cls);
    FS_RunClassQueue(cls);
    RunBufferManager();
}

}  // extern "C"

// ---------------------------------------------------------------- names of the backup files

extern "C" {

uint32_t FS_GetClassPageCount(const FS_ClassVersion* version) {
    return FS_ClassPageLimit(version->cls);
}

bool FS_IsPageUsed(FS_ClassVersion* version, uint32_t page) {
    if (version == nullptr || page >= g.classes[version->cls].limit || version->aborted) {
        Fatal(page, SYSERR_CALLER());
    }
    OS_SchedLock lock;
    // A page in a buffer counts as used even before anything has been written to it.
    return Kind(Resolve(version, page)) != FS_ENTRY_NO_DATA;
}

void FS_ReadPage(FS_ClassVersion* version, uint32_t page, uint32_t offset, uint32_t length,
                 void* buffer) {
    FS_ReadClassPage(version, page, offset, length, buffer);
}

void FS_ReleaseHandle(FS_ClassVersion** version) { FS_ReleaseVersion(version); }
void FS_ClearAllPages(FS_ClassVersion* version) { FS_FreeAllClassPages(version); }

void FS_OpenPageWrite(FS_ClassVersion* version, uint32_t page, uint32_t context,
                      FS_BufferCallback* completion) {
    FS_GetWritablePage(version, page, context, completion);
}

// Gives up the hold on the buffer and nothing more: the change becomes durable only through the
// commit of its version.
void FS_CommitPage(FS_PageBuffer** buffer) { FS_ReleasePageBuffer(buffer); }

void FS_CommitHandle(FS_ClassVersion* version, FS_CommitFunction* completion, uint32_t context) {
    FS_CommitVersion(version, completion, context);
}

void FS_RequeueHandle(FS_ClassVersion* version, FS_CommitFunction* completion, uint32_t context,
                      FS_ClassJob* job) {
    FS_CommitVersionThenQueue(version, completion, context, job);
}

void FS_AbortHandle(FS_ClassVersion** version) { FS_AbortVersion(version); }

}  // extern "C"
