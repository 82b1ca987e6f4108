// Pipe and broadcast ports over 600-byte rings, with level triggers for
// their notifications.
#include "drivers/pipe_port.h"

#include <cyg/kernel/kapi.h>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ring.h"

namespace {

[[noreturn]] void Fatal(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

// ---------------------------------------------------------------- pipe

struct Pipe {
    // Must stay the first member: PipeOf casts the PORT_Port pointer handed out by PORT_OpenPipe
    // straight back to Pipe.
    PORT_Port header;
    UTIL_Ring* rx;
    UTIL_Ring* tx;
    PORT_LevelTrigger rx_trigger;
    PORT_LevelTrigger tx_trigger;
};

struct PipeState {
    Pipe* pipe;
    uint16_t chunk;  // 0 = no reader
    PORT_PipeReader* reader;
    // 1 while the reader holds a chunk; PORT_PipeDrain sets it, PORT_PipeReaderDone and
    // PORT_PipeSetReader clear it.
    uint8_t busy;
    bool created;  // the port object announced by the "PERS task" start
};
PipeState g_pipe;

bool HasReader() { return g_pipe.chunk != 0 && g_pipe.reader != nullptr; }

// Without a reader the space is 0, however empty the ring is, so writers see a full port. With
// one, 250 queued bytes in a 600-byte ring leave 350.
uint16_t PipeTxSpace(const Pipe* p) {
    return HasReader() ? static_cast<uint16_t>(PIPE_RING - UTIL_RingCount(p->tx)) : 0;
}

Pipe* PipeOf(PORT_Port* port, uint32_t caller) {
    if (port == nullptr) Fatal(0, 0, caller);
    return reinterpret_cast<Pipe*>(port);
}

void PipeGetSettings(PORT_Port*, PORT_Settings*) {}
void PipeSetSettings(PORT_Port*, const PORT_Settings*) {}

uint32_t PipeRxCount(PORT_Port* port) {
    Pipe* p = PipeOf(port, SYSERR_CALLER());
    OS_SchedLock lock;
    return UTIL_RingCount(p->rx);
}

uint32_t PipeTxSpaceSlot(PORT_Port* port) {
    Pipe* p = PipeOf(port, SYSERR_CALLER());
    OS_SchedLock lock;
    return PipeTxSpace(p);
}

void PipeFlush(PORT_Port* port) {
    Pipe* p = PipeOf(port, SYSERR_CALLER());
    {
        OS_SchedLock lock;
        UTIL_RingClear(p->rx);
    }
    // The trigger is updated after the lock scope has closed, since a new level can run the
    // caller's callback. Read, write and inject keep the same order.
    PORT_LevelTriggerSetLevel(&p->rx_trigger, 0);
}

uint32_t PipeRead(PORT_Port* port, uint8_t* buffer, uint16_t length) {
    Pipe* p = PipeOf(port, SYSERR_CALLER());
    uint32_t n;
    uint16_t left;
    {
        OS_SchedLock lock;
        n = UTIL_RingRead(p->rx, buffer, length);
        // The level is taken under the same lock as the read, so it matches the ring as this read
        // left it.
        left = UTIL_RingCount(p->rx);
    }
    PORT_LevelTriggerSetLevel(&p->rx_trigger, left);
    return n;
}

uint32_t PipeWrite(PORT_Port* port, const uint8_t* data, uint16_t length) {
    Pipe* p = PipeOf(port, SYSERR_CALLER());
    uint32_t n;
    uint16_t space;
    {
        OS_SchedLock lock;
        // Nothing is queued while no reader is set; the caller sees 0 bytes taken and no drain is
        // posted.
        if (!HasReader()) return 0;
        n = UTIL_RingWrite(p->tx, data, length);
        space = PipeTxSpace(p);
    }
    // The reader is not called from the writer: the drain runs in the PERS task and moves the
    // queued bytes from there.
    OS_PostCall(OS_TASK_PERS, &PORT_PipeDrain);
    PORT_LevelTriggerSetLevel(&p->tx_trigger, space);
    return n;
}

void PipeCancelRx(PORT_Port* port) { PORT_LevelTriggerCancel(&PipeOf(port, SYSERR_CALLER())->rx_trigger); }

void PipeNotifyRx(PORT_Port* port, uint16_t count, uint16_t timeout, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    Pipe* p = PipeOf(port, caller);
    if (count == 0) SYSERR_Report(PIPE_ERR_ZERO_COUNT, caller, 0, 0);  // the trigger then stops on it
    if (cb == nullptr) Fatal(0, 0, caller);
    // The old request is cancelled first so that the level update cannot fire its callback. The
    // level is then refreshed so that the new request is armed against what the ring holds now.
    PORT_LevelTriggerCancel(&p->rx_trigger);
    PORT_LevelTriggerSetLevel(&p->rx_trigger, static_cast<uint16_t>(PipeRxCount(port)));
    PORT_LevelTriggerArm(&p->rx_trigger, cb, timeout, count, p->header.id);
}

void PipeNotifyTx(PORT_Port* port, uint16_t count, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    Pipe* p = PipeOf(port, caller);
    // The third value tells the two directions apart in the report: 1 here, 0 in PipeNotifyRx.
    if (count == 0) SYSERR_Report(PIPE_ERR_ZERO_COUNT, caller, 1, 0);
    if (cb == nullptr) Fatal(0, 0, caller);
    PORT_LevelTriggerCancel(&p->tx_trigger);
    PORT_LevelTriggerSetLevel(&p->tx_trigger, static_cast<uint16_t>(PipeTxSpaceSlot(port)));
    PORT_LevelTriggerArm(&p->tx_trigger, cb, 0, count, p->header.id);
}

void PipeClose(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    Pipe* p = PipeOf(port, caller);
    if (p != g_pipe.pipe) Fatal(0, 0, caller);
    PORT_LevelTriggerDestroy(&p->rx_trigger);
    PORT_LevelTriggerDestroy(&p->tx_trigger);
    {
        OS_SchedLock lock;
        // Cleared under the lock before the rings are freed: PORT_PipeInject and PORT_PipeDrain
        // take the pointer under the same lock and return when it is null.
        g_pipe.pipe = nullptr;
    }
    UTIL_RingFree(p->rx);
    UTIL_RingFree(p->tx);
    OS_Free(p);
}

// The slots are positional, so their order must follow PORT_Ops. A null entry is an operation the
// pipe does not offer.
constexpr PORT_Ops kPipeOps = {
    &PipeGetSettings, &PipeSetSettings, &PipeRxCount, &PipeTxSpaceSlot, &PipeFlush, &PipeRead,
    &PipeWrite,       &PipeCancelRx,    &PipeNotifyRx, &PipeNotifyTx,   nullptr,    nullptr,
    &PipeClose,       nullptr,          nullptr,       nullptr,         nullptr,    nullptr,
};

// ---------------------------------------------------------------- broadcast

struct Member {
    // First member for the same reason as in Pipe: MemberOf casts the port pointer back to Member.
    PORT_Port header;
    UTIL_Ring* rx;
    PORT_LevelTrigger rx_trigger;
    PORT_LevelTrigger tx_trigger;
    uint8_t last_writer;  // index in the group list, BROADCAST_NO_WRITER = none
};

// The mutex guards the list, its count and the members' rings. The array belongs to the group; the
// members in it do not, and BcClose frees them.
struct Group {
    bool mutex_ready;
    cyg_mutex_t mutex;
    Member** list;
    uint8_t count;
};
Group g_group;

// Holds the group mutex for a scope. An eCos mutex is not recursive, so BcRxCount and BcTxSpace
// must not be called while one of these is alive; SpaceLocked is the variant for that case.
class GroupLock {
public:
    GroupLock() { cyg_mutex_lock(&g_group.mutex); }
    ~GroupLock() { cyg_mutex_unlock(&g_group.mutex); }
    GroupLock(const GroupLock&) = delete;
    GroupLock& operator=(const GroupLock&) = delete;
};

Member* MemberOf(PORT_Port* port, uint32_t caller) {
    if (port == nullptr) Fatal(0, 0, caller);
    return reinterpret_cast<Member*>(port);
}

bool Listed(const Member* m) {
    for (uint8_t i = 0; i < g_group.count; ++i) {
        if (g_group.list[i] == m) return true;
    }
    return false;
}

// 600 minus the fullest other member's receive count (group mutex held).
uint16_t SpaceLocked(const Member* m, uint32_t caller) {
    // The slowest reader sets the space: with 100 and 250 bytes waiting in two other members the
    // result is 600 - 250 = 350. The member's own ring does not count, and a member that is not
    // open is reported and skipped.
    const bool listed = Listed(m);
    uint16_t fullest = 0;
    for (uint8_t i = 0; i < g_group.count; ++i) {
        const Member* o = g_group.list[i];
        if (o == nullptr || (listed && o == m)) continue;
        if (o->header.magic != PORT_MAGIC_OPEN) {
            SYSERR_Report(BROADCAST_ERR_BAD_MEMBER, caller, o->header.magic, i);
            continue;
        }
        const uint16_t c = UTIL_RingCount(o->rx);
        if (c > fullest) fullest = c;
    }
    return static_cast<uint16_t>(BROADCAST_RING - fullest);
}

uint32_t BcRxCount(PORT_Port* port) {
    Member* m = MemberOf(port, SYSERR_CALLER());
    GroupLock lock;
    return UTIL_RingCount(m->rx);
}

uint32_t BcTxSpace(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    GroupLock lock;
    return SpaceLocked(m, caller);
}

// After a read: the member whose write last reached this ring learns its
// new transmit space. Its index is used only while it lies inside the
// current list (the list may have shrunk since the write).
void TellLastWriter(Member* m, uint32_t caller) {
    Member* writer = nullptr;
    uint16_t space = 0;
    {
        GroupLock lock;
        if (m->last_writer != BROADCAST_NO_WRITER && m->last_writer < g_group.count) {
            writer = g_group.list[m->last_writer];
            if (writer != nullptr && writer->header.magic == PORT_MAGIC_OPEN) {
                space = SpaceLocked(writer, caller);
            } else {
                writer = nullptr;
            }
        }
    }
    // Done after the mutex is released, because the writer's callback may write at once and would
    // need the mutex again.
    if (writer != nullptr) PORT_LevelTriggerSetLevel(&writer->tx_trigger, space);
}

void BcFlush(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    {
        GroupLock lock;
        UTIL_RingClear(m->rx);
    }
    PORT_LevelTriggerSetLevel(&m->rx_trigger, 0);
    TellLastWriter(m, caller);
}

uint32_t BcRead(PORT_Port* port, uint8_t* buffer, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    uint32_t n;
    uint16_t left;
    {
        GroupLock lock;
        n = UTIL_RingRead(m->rx, buffer, length);
        left = UTIL_RingCount(m->rx);
    }
    PORT_LevelTriggerSetLevel(&m->rx_trigger, left);
    TellLastWriter(m, caller);
    return n;
}

// Copies the data into the ring of each other open member and returns the smallest amount a ring
// took. If one takes 100 bytes and another 40, the result is 40, though the first ring holds all
// 100.
uint32_t BcWrite(PORT_Port* port, const uint8_t* data, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    struct Reached {
        Member* member;
        uint16_t level;
    };
    Reached* reached = nullptr;
    unsigned n_reached = 0;
    uint32_t result = BROADCAST_RING;
    {
        GroupLock lock;
        // Sized for the whole list, an upper bound because the writer itself is skipped. It is
        // allocated under the mutex so that count cannot change between sizing and filling.
        if (g_group.count != 0) reached = static_cast<Reached*>(OS_Malloc(g_group.count * sizeof(Reached)));
        uint8_t self = BROADCAST_NO_WRITER;
        for (uint8_t i = 0; i < g_group.count; ++i) {
            if (g_group.list[i] == m) self = i;
        }
        // An unlisted writer is reported but its data still goes out. The receivers then record
        // BROADCAST_NO_WRITER, so their reads notify nobody.
        if (self == BROADCAST_NO_WRITER) SYSERR_Report(BROADCAST_ERR_NOT_LISTED, caller, m->header.id, 0);
        for (uint8_t i = 0; i < g_group.count; ++i) {
            Member* o = g_group.list[i];
            if (o == nullptr || o->header.magic != PORT_MAGIC_OPEN) {
                SYSERR_Report(BROADCAST_ERR_BAD_MEMBER, caller, o != nullptr ? o->header.magic : 0, i);
                continue;
            }
            if (o == m) {
                o->last_writer = BROADCAST_NO_WRITER;
                continue;
            }
            o->last_writer = self;
            const uint32_t put = UTIL_RingWrite(o->rx, data, length);
            if (put < result) result = put;
            // The levels are noted under the mutex and applied after it, so callbacks run without
            // it held.
            reached[n_reached++] = Reached{o, UTIL_RingCount(o->rx)};
        }
    }
    // The readers' notifications fire here, in the writer's context.
    for (unsigned i = 0; i < n_reached; ++i) PORT_LevelTriggerSetLevel(&reached[i].member->rx_trigger, reached[i].level);
    if (reached != nullptr) OS_Free(reached);
    return result;
}

void BcCancelRx(PORT_Port* port) { PORT_LevelTriggerCancel(&MemberOf(port, SYSERR_CALLER())->rx_trigger); }

void BcNotifyRx(PORT_Port* port, uint16_t count, uint16_t timeout, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    if (count == 0) SYSERR_Report(BROADCAST_ERR_ZERO_COUNT, caller, 0, 0);
    if (cb == nullptr) Fatal(0, 0, caller);
    // Same order as in PipeNotifyRx: cancel, refresh the level, arm. BcRxCount takes the mutex
    // itself, so none is held here.
    PORT_LevelTriggerCancel(&m->rx_trigger);
    PORT_LevelTriggerSetLevel(&m->rx_trigger, static_cast<uint16_t>(BcRxCount(port)));
    PORT_LevelTriggerArm(&m->rx_trigger, cb, timeout, count, m->header.id);
}

void BcNotifyTx(PORT_Port* port, uint16_t count, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    Member* m = MemberOf(port, caller);
    if (count == 0) SYSERR_Report(BROADCAST_ERR_ZERO_COUNT, caller, 1, 0);
    if (cb == nullptr) Fatal(0, 0, caller);
    PORT_LevelTriggerCancel(&m->tx_trigger);
    PORT_LevelTriggerSetLevel(&m->tx_trigger, static_cast<uint16_t>(BcTxSpace(port)));
    PORT_LevelTriggerArm(&m->tx_trigger, cb, 0, count, m->header.id);
}

void BcClose(PORT_Port* port) {
    Member* m = MemberOf(port, SYSERR_CALLER());
    GroupLock lock;
    // A member still listed leaves the list here: the list never holds a
    // freed object (users normally regroup without it first).
    uint8_t kept = 0;
    // Closes the gap in place and keeps the order: a list of A, m, B becomes A, B with count 2.
    // kept never passes i, so no entry is overwritten before it is read.
    for (uint8_t i = 0; i < g_group.count; ++i) {
        if (g_group.list[i] != m) g_group.list[kept++] = g_group.list[i];
    }
    g_group.count = kept;
    PORT_LevelTriggerDestroy(&m->rx_trigger);
    PORT_LevelTriggerDestroy(&m->tx_trigger);
    UTIL_RingFree(m->rx);
    OS_Free(m);
}

// The settings slots are null here, and the last slot holds the group call, which the pipe table
// leaves null.
constexpr PORT_Ops kBroadcastOps = {
    nullptr,  nullptr,     &BcRxCount,  &BcTxSpace, &BcFlush, &BcRead,  &BcWrite, &BcCancelRx, &BcNotifyRx,
    &BcNotifyTx, nullptr,  nullptr,     &BcClose,   nullptr,  nullptr,  nullptr,  nullptr,     &PORT_BroadcastSetGroup,
};

}  // namespace

extern "C" {

// ---- pipe

void PORT_CreatePipePort(void) {
    const uint32_t caller = SYSERR_CALLER();
    // The port may be announced only once; a second call is fatal.
    if (g_pipe.created) Fatal(0, 0, caller);
    g_pipe.created = true;
}

uint32_t PORT_OpenPipe(uint32_t port_id, PORT_Port** out) {
    const uint32_t caller = SYSERR_CALLER();
    // One pipe can be open at a time; PipeClose makes room for the next.
    if (g_pipe.pipe != nullptr) Fatal(0, 0, caller);
    auto* p = static_cast<Pipe*>(OS_Malloc(sizeof(Pipe)));
    p->rx = UTIL_RingCreate(PIPE_RING);
    p->tx = UTIL_RingCreate(PIPE_RING);
    PORT_LevelTriggerInit(&p->rx_trigger, 0);
    PORT_LevelTriggerInit(&p->tx_trigger, PIPE_RING);
    PORT_LevelTriggerSetLevel(&p->rx_trigger, 0);
    // Starts at 0 if no reader is set yet; PORT_PipeSetReader raises it later.
    PORT_LevelTriggerSetLevel(&p->tx_trigger, PipeTxSpace(p));
    PORT_InitHeader(&p->header, port_id, &kPipeOps);
    {
        OS_SchedLock lock;
        // Published last, so that inject and drain never meet a pipe whose rings or triggers are
        // not set up.
        g_pipe.pipe = p;
    }
    *out = &p->header;
    return 0;
}

void PORT_PipeInject(const uint8_t* data, uint16_t length) {
    Pipe* p;
    uint16_t level;
    {
        OS_SchedLock lock;
        p = g_pipe.pipe;
        if (p == nullptr) return;
        UTIL_RingWrite(p->rx, data, length);  // what does not fit is dropped
        level = UTIL_RingCount(p->rx);
    }
    PORT_LevelTriggerSetLevel(&p->rx_trigger, level);
}

void PORT_PipeSetReader(uint16_t chunk_size, PORT_PipeReader* reader) {
    Pipe* p;
    uint16_t space = 0;
    {
        OS_SchedLock lock;
        g_pipe.chunk = chunk_size;
        g_pipe.reader = reader;
        g_pipe.busy = 0;
        p = g_pipe.pipe;
        if (p != nullptr) {
            // Chunk size 0 removes the reader, and bytes still queued for it are dropped. Setting
            // a reader on an empty ring instead lifts the space from 0 to the full 600 and can
            // wake a waiting writer.
            if (chunk_size == 0) UTIL_RingClear(p->tx);
            space = PipeTxSpace(p);
        }
    }
    if (p != nullptr) PORT_LevelTriggerSetLevel(&p->tx_trigger, space);
}

void PORT_PipeReaderDone(void) {
    bool post;
    {
        OS_SchedLock lock;
        g_pipe.busy = 0;
        post = g_pipe.pipe != nullptr;
    }
    // Posted rather than called, so the next chunk does not reach the reader from inside its own
    // completion call.
    if (post) OS_PostCall(OS_TASK_PERS, &PORT_PipeDrain);
}

void PORT_PipeDrain(void*) {
    Pipe* p = nullptr;
    uint16_t space = 0;
    {
        OS_SchedLock lock;
        p = g_pipe.pipe;
        // Each accepted write call posts a drain, so one may find nothing to do or a chunk still
        // out; it then leaves the bytes for PORT_PipeReaderDone to fetch. With chunk 200 and 500
        // bytes queued the reader gets 200, 200 and 100.
        if (p == nullptr || !HasReader() || g_pipe.busy || UTIL_RingIsEmpty(p->tx)) return;
        auto* buffer = static_cast<uint8_t*>(OS_Malloc(g_pipe.chunk));
        const auto n = static_cast<uint16_t>(UTIL_RingRead(p->tx, buffer, g_pipe.chunk));
        if (n == 0) Fatal(0, 0, SYSERR_HERE());
        // Set before the reader is called: a reader that finishes at once clears it from inside
        // the call, and setting it afterwards would block all later drains.
        g_pipe.busy = 1;
        // The buffer passes to the reader, as nothing here frees it. The call runs inside the lock
        // scope.
        g_pipe.reader(buffer, n);
        space = PipeTxSpace(p);
    }
    PORT_LevelTriggerSetLevel(&p->tx_trigger, space);
}

// ---- broadcast

uint32_t PORT_OpenBroadcast(uint32_t port_id, PORT_Port** out) {
    // The first open prepares the mutex that the member operations lock. A new member is in no
    // group until PORT_BroadcastSetGroup lists it.
    if (!g_group.mutex_ready) {
        cyg_mutex_init(&g_group.mutex);
        g_group.mutex_ready = true;
    }
    auto* m = static_cast<Member*>(OS_Malloc(sizeof(Member)));
    m->rx = UTIL_RingCreate(BROADCAST_RING);
    PORT_LevelTriggerInit(&m->rx_trigger, 0);
    PORT_LevelTriggerInit(&m->tx_trigger, BROADCAST_RING);
    PORT_LevelTriggerSetLevel(&m->rx_trigger, 0);
    m->last_writer = BROADCAST_NO_WRITER;
    PORT_InitHeader(&m->header, port_id, &kBroadcastOps);
    *out = &m->header;
    return 0;
}

void PORT_BroadcastSetGroup(PORT_Port*, PORT_Port** list, uint8_t count) {
    const uint32_t caller = SYSERR_CALLER();
    if (list == nullptr || list[0] == nullptr) Fatal(0, 0, caller);
    GroupLock lock;
    if (g_group.list != nullptr) OS_Free(g_group.list);
    // The pointers are copied, so the caller keeps its own array. The extra byte keeps the request
    // above zero when count is 0.
    g_group.list = static_cast<Member**>(OS_Malloc(count * sizeof(Member*) + 1));
    for (uint8_t i = 0; i < count; ++i) g_group.list[i] = reinterpret_cast<Member*>(list[i]);
    g_group.count = count;
}

void PORT_PipeResetForTest(void) {
    g_pipe = PipeState{};
    // mutex_ready falls back to false, so the next PORT_OpenBroadcast initialises the mutex again.
    g_group = Group{};
}

}  // extern "C"
