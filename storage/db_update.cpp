// Configuration databases: update sessions over the file system's classes.
//
// A step is a list of up to three pieces, each a run of equal-width values
// written into the image's bit stream (16-bit units, most significant byte
// first, bits from the least significant one) at a byte base and bit
// position. The step runs in the "DATABASE task": for the page of the
// cursor it takes the page buffer (releasing the one it held), merges the
// bits of that page, writes back only the bytes touched (the file system
// copies them only when they differ) and moves on until every piece is
// written; then the session's completion runs.
#include "storage/db_update.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "storage/db_fsclass.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

[[noreturn]] void Stop(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

constexpr uint32_t kPage = DB_PAGE_BYTES;
// A table never starts within the last 8 bytes of a page.
constexpr uint32_t kHeaderBytes = 8;

enum class Step : uint8_t { kNone, kWrite, kFormat, kCommit, kFinish };

// A run of `count` values of `width` bits at bit `pos` of the stream that
// starts at byte `base`. Values come from `value + i * step`, or from the
// caller's array (`store` 1, 2 or 4 bytes per element).
struct Piece {
    uint32_t base;
    uint64_t pos;
    uint32_t count;
    uint32_t width;
    uint32_t value;
    uint32_t step;
    uint32_t store;  // 0: value + i * step
    const uint8_t* data;
};

// A waiting thread and the result handed to it.
struct Waiter {
    bool done;
    bool waiting;
    uint32_t result;
    cyg_handle_t thread;
};

}  // namespace

struct DB_UpdateSession {
    uint32_t db;
    FS_ClassVersion* version;  // null: no session
    uint32_t capacity;         // page limit x 512
    DB_UpdateCompletion* completion;
    uint32_t completion_arg;
    bool busy;
    Waiter wait;
    uint32_t highest;          // N
    FS_PageBuffer* held;
    Step step;
    uint32_t finish_code;      // the code of a step that completes without writing
    bool structural;           // the step changes tables: the lookup cache restarts
    bool written;              // a write step has run
    bool laying_out;           // DB_FormatImage ran
    uint32_t next_free;        // next free byte offset of the layout
    FS_CommitFunction* durable_fn;
    uint32_t durable_arg;
    uint32_t current_table;    // DB_SessionSelectTable
    // the write cursor
    Piece pieces[3];
    uint32_t piece_count;
    uint32_t piece;
    uint32_t index;
    uint32_t bits;             // bits of the current element already written
    uint8_t scratch[kPage];
};

namespace {

DB_UpdateSession g_sessions[DB_COUNT];

void WaiterSignal(Waiter& w, uint32_t code, uint32_t caller) {
    OS_SchedLock lock;
    if (w.done) Stop(0, code, caller);  // a second completion before the wait took the first
    w.result = code;
    w.done = true;
    if (w.waiting) {
        w.waiting = false;
        cyg_thread_resume(w.thread);
    }
}

uint32_t WaiterWait(Waiter& w, uint32_t caller) {
    {
        OS_SchedLock lock;
        if (w.waiting) Stop(0, 0, caller);  // waiting twice at once
        if (!w.done) {
            w.waiting = true;
            w.thread = cyg_thread_self();
            cyg_thread_suspend(w.thread);
        }
    }
    OS_SchedLock lock;
    if (!w.done) Stop(0, 1, caller);
    w.done = false;
    return w.result;
}

// The waiter's completion: argument is the database number.
void SessionWaiterDone(uint32_t db, uint32_t code) { WaiterSignal(g_sessions[db].wait, code, SYSERR_HERE()); }

// The commit's waiter lives on the committing caller's stack: the session
// may be opened again before that caller runs.
void CommitWaiterDone(uint32_t waiter, uint32_t code) {
    WaiterSignal(*OS_U32ToPtr<Waiter>(waiter), code, SYSERR_HERE());
}

void RequireCaller(uint32_t caller) {
    if (OS_GetCurrentTaskId() == OS_TASK_DATABASE) Stop(0, OS_TASK_DATABASE, caller);
}

// Waits until no step of the session runs and no step's end lies unwaited
// for: a step that ends through the waiter is waited for; one that ends
// through a caller's completion is polled a tick at a time.
void Settle(DB_UpdateSession& s, uint32_t caller) {
    RequireCaller(caller);
    for (;;) {
        bool take = false;
        {
            OS_SchedLock lock;
            if (!s.busy && !s.wait.done && !s.wait.waiting) return;
            take = !s.wait.waiting && (s.wait.done || s.completion == &SessionWaiterDone);
        }
        if (take) {
            (void)WaiterWait(s.wait, caller);
        } else {
            cyg_thread_delay(1);
        }
    }
}

DB_UpdateSession& Require(DB_UpdateSession* s, uint32_t caller) {
    if (s == nullptr || s < g_sessions || s >= g_sessions + DB_COUNT || s->version == nullptr) {
        Stop(0, 0, caller);
    }
    return *s;
}

DB_Version* Handle(DB_UpdateSession& s) { return DB_VersionOfClass(s.version); }

// ---- running steps in the "DATABASE task"

void Continue(DB_UpdateSession& s);

void StepCall(void* payload) {
    uint32_t db = 0;
    std::memcpy(&db, payload, sizeof db);
    Continue(g_sessions[db]);
}

void Post(DB_UpdateSession& s) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_DATABASE, &StepCall, sizeof(uint32_t)));
    *p = s.db;
    OS_SendCallMsg(OS_TASK_DATABASE);
}

// Starts a step from the calling task.
void Start(DB_UpdateSession& s, Step step, uint32_t caller) {
    {
        OS_SchedLock lock;
        if (s.busy) Stop(0, s.db, caller);
        s.busy = true;
        s.step = step;
        s.piece = 0;
        s.index = 0;
        s.bits = 0;
    }
    Post(s);
}

// A step that completes at once with code.
void StartFinish(DB_UpdateSession& s, uint32_t code, uint32_t caller) {
    s.finish_code = code;
    s.piece_count = 0;
    Start(s, Step::kFinish, caller);
}

void Finish(DB_UpdateSession& s, uint32_t code) {
    if (s.structural && s.version != nullptr) DB_SetSessionVersion(s.db, Handle(s), s.highest);
    DB_UpdateCompletion* fn = nullptr;
    uint32_t arg = 0;
    {
        OS_SchedLock lock;
        s.structural = false;
        s.busy = false;
        s.step = Step::kNone;
        fn = s.completion;
        arg = s.completion_arg;
        if (s.version == nullptr) {
            // The session ended with a commit: the next one starts with the
            // waiter's completion.
            s.completion = &SessionWaiterDone;
            s.completion_arg = s.db;
        }
    }
    fn(arg, code);
}

void BufferArrived(uint32_t code, FS_PageBuffer* buffer, uint32_t db) {
    DB_UpdateSession& s = g_sessions[db];
    if (code != 0 || buffer == nullptr) Stop(code, db, SYSERR_HERE());  // no free flash page
    s.held = buffer;
    if (s.step == Step::kCommit && FS_PageNumberOfBuffer(buffer) != 0) {
        Stop(0, FS_PageNumberOfBuffer(buffer), SYSERR_HERE());
    }
    Continue(s);
}

// Takes the buffer of page `page`; false when it was asked for (the step
// continues when it arrives).
bool Hold(DB_UpdateSession& s, uint32_t page) {
    if (s.held != nullptr && FS_PageNumberOfBuffer(s.held) == page) return true;
    FS_ReleasePageBuffer(&s.held);
    FS_GetWritablePage(s.version, page, s.db, &BufferArrived);
    return false;
}

uint32_t ElementValue(const Piece& p, uint32_t i) {
    switch (p.store) {
        case 1: return p.data[i];
        case 2: {
            uint16_t v = 0;
            std::memcpy(&v, p.data + 2 * i, 2);
            return v;
        }
        case 4: {
            uint32_t v = 0;
            std::memcpy(&v, p.data + 4 * i, 4);
            return v;
        }
        default: return p.value + i * p.step;
    }
}

// Byte offset of the unit holding the cursor's next bit.
uint64_t CursorOffset(const DB_UpdateSession& s) {
    const Piece& p = s.pieces[s.piece];
    const uint64_t bit = p.pos + uint64_t{p.width} * s.index + s.bits;
    return p.base + 2 * (bit / 16);
}

// Skips finished pieces; false when every piece is written.
bool CursorLeft(DB_UpdateSession& s) {
    while (s.piece < s.piece_count && s.index >= s.pieces[s.piece].count) {
        ++s.piece;
        s.index = 0;
        s.bits = 0;
    }
    return s.piece < s.piece_count;
}

// Merges every bit of the cursor that lies in page `page` (held).
void MergePage(DB_UpdateSession& s, uint32_t page) {
    FS_ReadClassPage(s.version, page, 0, kPage, s.scratch);
    uint32_t lo = kPage;
    uint32_t hi = 0;
    while (CursorLeft(s)) {
        const Piece& p = s.pieces[s.piece];
        const uint32_t value = ElementValue(p, s.index);
        while (s.bits < p.width) {
            const uint64_t bit = p.pos + uint64_t{p.width} * s.index + s.bits;
            const uint64_t offset = p.base + 2 * (bit / 16);
            if (offset / kPage != page) goto done;
            const uint32_t at = static_cast<uint32_t>(offset % kPage);
            const uint32_t shift = static_cast<uint32_t>(bit % 16);
            const uint32_t n = (16 - shift) < (p.width - s.bits) ? 16 - shift : p.width - s.bits;
            const uint32_t mask = ((1u << n) - 1) << shift;
            const uint32_t part = ((value >> s.bits) & ((1u << n) - 1)) << shift;
            uint32_t unit = static_cast<uint32_t>(s.scratch[at] << 8 | s.scratch[at + 1]);
            unit = (unit & ~mask) | part;
            s.scratch[at] = static_cast<uint8_t>(unit >> 8);
            s.scratch[at + 1] = static_cast<uint8_t>(unit);
            if (at < lo) lo = at;
            if (at + 2 > hi) hi = at + 2;
            s.bits += n;
        }
        s.bits = 0;
        ++s.index;
    }
done:
    if (hi > lo) FS_WritePageBytes(s.held, lo, hi - lo, s.scratch + lo);
}

void ContinueWrite(DB_UpdateSession& s) {
    while (CursorLeft(s)) {
        const uint64_t offset = CursorOffset(s);
        if (offset + 2 > s.capacity) Stop(0, static_cast<uint32_t>(offset), SYSERR_HERE());
        const auto page = static_cast<uint32_t>(offset / kPage);
        if (!Hold(s, page)) return;
        MergePage(s, page);
    }
    Finish(s, 0);
}

void ContinueCommit(DB_UpdateSession& s) {
    if (!Hold(s, 0)) return;
    const uint8_t head[6] = {0, DB_IMAGE_FORMAT, static_cast<uint8_t>(s.highest >> 8),
                             static_cast<uint8_t>(s.highest), 0, 0};
    FS_WritePageBytes(s.held, 2, sizeof head, head);
    const uint16_t sum = DB_ComputeChecksum(Handle(s));
    const uint8_t checksum[2] = {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
    FS_WritePageBytes(s.held, 0, sizeof checksum, checksum);
    FS_ReleasePageBuffer(&s.held);
    FS_ClassVersion* v = s.version;
    {
        // A reference for the loaded instance (the open version's own one
        // becomes the class's).
        OS_SchedLock lock;
        FS_AcquireVersionRef(v);
    }
    DB_SetSessionVersion(s.db, nullptr, 0);
    FS_CommitVersion(v, s.durable_fn, s.durable_arg);
    s.version = nullptr;
    uint32_t n = 0;
    DB_Version* h = DB_VersionOfClass(v);
    if (DB_CheckHeader(h, &n) && DB_PassesValidityTests(h, s.db)) {
        DB_InstallVersion(s.db, h);
    } else {
        // The previous image stays loaded; the new one is tested again at
        // the next start.
        FS_ReleaseVersion(&v);
    }
    Finish(s, 0);
}

void Continue(DB_UpdateSession& s) {
    switch (s.step) {
        case Step::kWrite:
            ContinueWrite(s);
            return;
        case Step::kFormat:
            FS_ReleasePageBuffer(&s.held);
            FS_FreeAllClassPages(s.version);
            Finish(s, 0);
            return;
        case Step::kCommit:
            ContinueCommit(s);
            return;
        case Step::kFinish:
            Finish(s, s.finish_code);
            return;
        case Step::kNone:
            break;
    }
    Stop(0, s.db, SYSERR_HERE());
}

// ---- the calling task's side

// Releases the held buffer and aborts the open version.
void Discard(DB_UpdateSession& s) {
    FS_ReleasePageBuffer(&s.held);
    DB_SetSessionVersion(s.db, nullptr, 0);
    FS_AbortVersion(&s.version);
}

struct BeginWait {
    FS_ClassJob job;
    cyg_sem_t sem;
    uint32_t code;
    FS_ClassVersion* version;
    uint32_t calls;
};

void BeginJob(FS_ClassJob* job, uint32_t code, FS_ClassVersion* version) {
    auto* w = OS_U32ToPtr<BeginWait>(job->user);
    if (w->calls++ != 0) Stop(0, job->cls, SYSERR_HERE());
    w->code = code;
    w->version = version;
    cyg_semaphore_post(&w->sem);
}

// The session's write preconditions and the parameter's place.
struct Target {
    DB_ParamLocation loc;
    uint32_t count;  // current element count of the entry
};

Target Locate(DB_UpdateSession& s, DB_ParamId id, uint32_t entry, uint32_t caller) {
    if (s.busy) Stop(0, s.db, caller);
    if (DB_IdDatabase(id) != s.db || DB_IdField(id) == DB_FIELD_TABLE) Stop(0, id, caller);
    Target t{};
    const uint32_t code = DB_LocateParam(Handle(s), id, &t.loc);
    if (code != 0) Stop(code, id, caller);
    if (DB_FieldBitOffset(t.loc.descriptor) == DB_FIELD_OFFSET_ABSENT) Stop(DB_ERR_FIELD_ABSENT, id, caller);
    if (entry >= t.loc.header.entry_count) Stop(0, id, caller);
    t.count = DB_FieldPrefixBytes(t.loc.descriptor) != 0 ? DB_GetParamLength(Handle(s), id, entry)
                                                         : DB_FieldMaxCount(t.loc.descriptor);
    return t;
}

// Bit position of the field (its prefix included) in entry e.
uint64_t FieldPos(const DB_ParamLocation& l, uint32_t e) {
    return uint64_t{DB_FieldBitOffset(l.descriptor)} + 8ull * l.header.table_bytes + uint64_t{l.header.entry_bits} * e;
}
uint64_t ElementPos(const DB_ParamLocation& l, uint32_t e, uint32_t i) {
    return FieldPos(l, e) + 8ull * DB_FieldPrefixBytes(l.descriptor) + uint64_t{DB_FieldWidth(l.descriptor)} * i;
}

Piece ValuePiece(uint32_t base, uint64_t pos, uint32_t width, uint32_t count, uint32_t value, uint32_t step) {
    return Piece{base, pos, count, width, value, step, 0, nullptr};
}

void StartWrite(DB_UpdateSession& s, uint32_t caller) {
    s.written = true;
    Start(s, Step::kWrite, caller);
}

// Where a table of this layout takes its descriptors and where it ends.
struct Placement {
    uint32_t descriptor_offset;  // from the header
    uint64_t end;
};
Placement Place(uint32_t header, const DB_TableLayout& l) {
    const uint64_t entry_area = (uint64_t{l.entry_bits} * l.entry_count + 31) / 32 * 4;
    const uint64_t data_bytes = l.table_bytes + entry_area;
    const auto descriptors = static_cast<uint32_t>(kHeaderBytes + ((data_bytes + 1) & ~uint64_t{1}));
    return Placement{descriptors, uint64_t{header} + descriptors + 4ull * l.field_count};
}

// An offset moved to the next page start when it lies in a page's last 8 bytes.
uint64_t TableStart(uint64_t offset) {
    offset = (offset + 1) & ~uint64_t{1};
    if (offset % kPage >= kPage - kHeaderBytes) offset = (offset / kPage + 1) * kPage;
    return offset;
}

}  // namespace

extern "C" {

uint32_t DB_BeginUpdate(uint32_t db, DB_UpdateSession** session, uint32_t check) {
    if (session == nullptr || db >= DB_COUNT) Stop(0, db, SYSERR_CALLER());
    *session = nullptr;
    RequireCaller(SYSERR_CALLER());
    if (!DB_IsEnabled() || !DB_FsClassInstalled()) return 1;

    BeginWait w{};
    cyg_semaphore_init(&w.sem, 0);
    w.job.cls = db;
    w.job.user = OS_PtrToU32(&w);
    w.job.function = &BeginJob;
    FS_QueueClassJob(&w.job);
    cyg_semaphore_wait(&w.sem);
    cyg_semaphore_destroy(&w.sem);
    if (w.code != 0 || w.version == nullptr) return 1;  // the volume is not ready

    DB_UpdateSession& s = g_sessions[db];
    if (s.version != nullptr) Stop(0, db, SYSERR_CALLER());
    s = DB_UpdateSession{};
    s.db = db;
    s.version = w.version;
    s.capacity = FS_ClassPageLimit(db) * kPage;
    s.completion = &SessionWaiterDone;
    s.completion_arg = db;
    s.current_table = 0xFF;

    uint32_t loaded = 0;
    if (DB_LoadedSequence(db, &loaded) && loaded == FS_VersionSequence(s.version)) {
        uint8_t n = 0;
        FS_ReadClassPage(s.version, 0, 5, 1, &n);
        s.highest = n;
    } else {
        uint32_t n = 0;
        const bool header_ok = DB_CheckHeader(Handle(s), &n);
        s.highest = n;
        DB_SetSessionVersion(db, Handle(s), n);
        // An image with a broken header cannot pass the tests: its table
        // directory is not to be trusted.
        if (check != 0 && (!header_ok || !DB_PassesValidityTests(Handle(s), db))) {
            Discard(s);
            return 1;
        }
    }
    DB_SetSessionVersion(db, Handle(s), s.highest);
    *session = &s;
    return 0;
}

uint32_t DB_WaitUpdate(DB_UpdateSession* session) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    RequireCaller(caller);
    {
        OS_SchedLock lock;
        // Nothing running and nothing done: the wait would never end.
        if (!s.busy && !s.wait.done && !s.wait.waiting) Stop(0, s.db, caller);
    }
    return WaiterWait(s.wait, caller);
}

uint32_t DB_CommitUpdate(DB_UpdateSession** session, FS_CommitFunction* function, uint32_t argument) {
    const uint32_t caller = SYSERR_CALLER();
    if (session == nullptr) Stop(0, 0, caller);
    DB_UpdateSession& s = Require(*session, caller);
    *session = nullptr;
    RequireCaller(caller);
    Waiter local{};
    bool wait = false;
    {
        OS_SchedLock lock;
        if (s.wait.waiting || s.wait.done || s.busy) Stop(0, s.db, caller);
        s.durable_fn = function;
        s.durable_arg = argument;
        wait = s.completion == &SessionWaiterDone;
        if (wait) {
            s.completion = &CommitWaiterDone;
            s.completion_arg = OS_PtrToU32(&local);
        }
    }
    Start(s, Step::kCommit, caller);
    // A caller that set its own completion continues asynchronously.
    return wait ? WaiterWait(local, caller) : 0;
}

void DB_AbortUpdate(DB_UpdateSession** session) {
    if (session == nullptr || *session == nullptr) return;
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(*session, caller);
    *session = nullptr;
    {
        OS_SchedLock lock;
        if (s.busy || s.wait.done || s.wait.waiting) Stop(0, s.db, caller);
    }
    Discard(s);
}

void DB_SetUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion* function, uint32_t argument) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    OS_SchedLock lock;
    if (s.busy || s.wait.done || s.wait.waiting || function == nullptr) Stop(0, s.db, caller);
    s.completion = function;
    s.completion_arg = argument;
}

void DB_ResetUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion** function, uint32_t* argument) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    OS_SchedLock lock;
    if (s.busy || s.wait.done || s.wait.waiting) Stop(0, s.db, caller);
    if (function != nullptr) *function = s.completion;
    if (argument != nullptr) *argument = s.completion_arg;
    s.completion = &SessionWaiterDone;
    s.completion_arg = s.db;
}

void DB_WriteParam(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t element, uint32_t value) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    const Target t = Locate(s, id, entry, caller);
    if (element >= t.count) Stop(0, id, caller);
    s.pieces[0] = ValuePiece(t.loc.header_offset + kHeaderBytes, ElementPos(t.loc, entry, element),
                             DB_FieldWidth(t.loc.descriptor), 1, value, 0);
    s.piece_count = 1;
    StartWrite(s, caller);
}

void DB_WriteArray(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t count, uint32_t mode,
                   const void* data) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    static constexpr uint32_t kStore[4] = {1, 2, 0, 4};
    const uint32_t store = kStore[mode & 3];
    if (store == 0 || (data == nullptr && count != 0)) Stop(0, id, caller);
    const Target t = Locate(s, id, entry, caller);
    if (count > t.count) Stop(0, id, caller);
    Piece p = ValuePiece(t.loc.header_offset + kHeaderBytes, ElementPos(t.loc, entry, 0),
                         DB_FieldWidth(t.loc.descriptor), count, 0, 0);
    p.store = store;
    p.data = static_cast<const uint8_t*>(data);
    s.pieces[0] = p;
    s.piece_count = 1;
    StartWrite(s, caller);
}

void DB_WriteParamLength(DB_UpdateSession* session, DB_ParamId id, uint32_t entry, uint32_t count) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    const Target t = Locate(s, id, entry, caller);
    const uint32_t prefix = DB_FieldPrefixBytes(t.loc.descriptor);
    const uint32_t max = DB_FieldMaxCount(t.loc.descriptor);
    if (prefix == 0) {
        if (count != max) Stop(0, id, caller);
        StartFinish(s, 0, caller);
        return;
    }
    if (count > max) Stop(0, id, caller);
    s.pieces[0] = ValuePiece(t.loc.header_offset + kHeaderBytes, FieldPos(t.loc, entry), 8 * prefix, 1, count, 0);
    s.piece_count = 1;
    StartWrite(s, caller);
}

void DB_FormatImage(DB_UpdateSession* session, uint32_t highest_table) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    // Pages written earlier in the session would keep their bytes (only
    // inherited pages can be freed): a layout starts before any write.
    if (highest_table > 255 || s.written || s.busy) Stop(0, highest_table, caller);
    s.highest = highest_table;
    s.next_free = static_cast<uint32_t>(TableStart(4ull * (highest_table + 4)));
    s.laying_out = true;
    s.structural = true;
    s.piece_count = 0;
    Start(s, Step::kFormat, caller);
}

void DB_CreateTable(DB_UpdateSession* session, uint32_t table, const DB_TableLayout* layout) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    if (layout == nullptr || !s.laying_out || s.busy || table > s.highest || layout->entry_bits > 4095 ||
        layout->table_bytes > 63) {
        Stop(0, table, caller);
    }
    const uint32_t slot_at = 12 + 4 * table;
    uint8_t slot[4];
    FS_ReadClassPage(s.version, slot_at / kPage, slot_at % kPage, 4, slot);
    const uint32_t slot_value = static_cast<uint32_t>(slot[2] << 24 | slot[3] << 16 | slot[0] << 8 | slot[1]);
    const uint32_t header = s.next_free;
    const Placement p = Place(header, *layout);
    if (slot_value != DB_SLOT_ABSENT || p.end > s.capacity) {
        StartFinish(s, 1, caller);
        return;
    }
    s.next_free = static_cast<uint32_t>(TableStart(p.end));
    DB_TableHeader h{};
    h.field_count = layout->field_count;
    h.entry_count = layout->entry_count;
    h.table_bytes = layout->table_bytes;
    h.descriptor_units = p.descriptor_offset / 2;
    h.entry_bits = layout->entry_bits;
    const uint64_t encoded = DB_EncodeTableHeader(h);
    s.pieces[0] = ValuePiece(slot_at, 0, 32, 1, header / 2 - 1, 0);
    s.pieces[1] = ValuePiece(header, 0, 32, 1, static_cast<uint32_t>(encoded), 0);
    s.pieces[2] = ValuePiece(header, 32, 32, 1, static_cast<uint32_t>(encoded >> 32), 0);
    s.piece_count = 3;
    s.structural = true;
    StartWrite(s, caller);
}

void DB_DefineFields(DB_UpdateSession* session, uint32_t table, uint32_t group, uint32_t first, uint32_t count,
                     const DB_FieldLayout* layout) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    if (layout == nullptr || s.busy || table > 255) Stop(0, table, caller);
    const uint32_t width = layout->width;
    const uint32_t prefix = layout->prefix_bytes;
    const uint32_t max = layout->max_count;
    // The descriptor holds up to 255 elements; a prefix must be able to
    // hold the maximum.
    if (width < 1 || width > 32 || prefix > 3 || max > 255 || (prefix != 0 && max >= (1u << (8 * prefix)))) {
        Stop(0, table, caller);
    }
    DB_ParamLocation loc{};
    if (DB_LocateParam(Handle(s), DB_MakeId(s.db, table, DB_FIELD_TABLE), &loc) != 0) {
        StartFinish(s, 1, caller);
        return;
    }
    if (first + count > loc.header.field_count || group >= loc.header.table_bytes) Stop(0, table, caller);
    uint32_t start = 0;
    if (first > 0) {
        DB_ParamLocation before{};
        if (DB_LocateParam(Handle(s), DB_MakeId(s.db, table, first - 1), &before) != 0) Stop(0, table, caller);
        const uint32_t d = before.descriptor;
        if (DB_FieldBitOffset(d) == DB_FIELD_OFFSET_ABSENT) Stop(0, first, caller);  // not defined yet
        start = DB_FieldBitOffset(d) + 8 * DB_FieldPrefixBytes(d) + DB_FieldWidth(d) * DB_FieldMaxCount(d);
    }
    const uint32_t size = 8 * prefix + width * max;
    if (uint64_t{start} + uint64_t{size} * count > loc.header.entry_bits) Stop(0, table, caller);
    const uint32_t data_base = loc.header_offset + kHeaderBytes;
    s.pieces[0] = ValuePiece(data_base, 8ull * group, 8, 1, count, 0);
    s.pieces[1] = ValuePiece(loc.header_offset + 2 * loc.header.descriptor_units + 4 * first, 0, 32, count,
                             DB_MakeFieldDescriptor(width, max, prefix, start), size << 16);
    s.piece_count = 2;
    s.structural = true;
    StartWrite(s, caller);
}

DB_Version* DB_SessionVersion(DB_UpdateSession* session) {
    return Handle(Require(session, SYSERR_CALLER()));
}

DB_Version* DB_UpdateObject(DB_UpdateSession* session) { return Handle(Require(session, SYSERR_CALLER())); }

uint32_t DB_ObjectDatabase(DB_Version* object) {
    if (object == nullptr) return 0;
    return FS_ClassOfVersion(DB_ClassOfDbVersion(object));
}

void DB_SaveUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion** function, uint32_t* argument) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    Settle(s, caller);
    DB_ResetUpdateCompletion(session, function, argument);
}

void DB_RestoreUpdateCompletion(DB_UpdateSession* session, DB_UpdateCompletion* function, uint32_t argument) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    Settle(s, caller);
    DB_SetUpdateCompletion(session, function, argument);
}

uint32_t DB_SessionCapacity(DB_UpdateSession* session) { return Require(session, SYSERR_CALLER()).capacity; }

uint32_t DB_SessionIsUsable(DB_UpdateSession* session) {
    if (session == nullptr || session < g_sessions || session >= g_sessions + DB_COUNT) return 0;
    OS_SchedLock lock;
    return session->version != nullptr && !session->busy && !session->wait.done && !session->wait.waiting ? 1 : 0;
}

void DB_SessionSelectTable(DB_UpdateSession* session, uint32_t table) {
    const uint32_t caller = SYSERR_CALLER();
    DB_UpdateSession& s = Require(session, caller);
    if (s.busy) Stop(0, table, caller);
    s.current_table = table & 0xFF;
}

uint32_t DB_SessionTable(DB_UpdateSession* session) { return Require(session, SYSERR_CALLER()).current_table; }

void DB_UpdateClearRam(void) {
    for (DB_UpdateSession& s : g_sessions) s = DB_UpdateSession{};
}

}  // extern "C"
