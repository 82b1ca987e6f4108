// The host stack's core: start, threads, pools, the HCI command and event
// transport over H4, and the dispatch of what the core does not handle to
// the link half (bt_stack_links.h).
//
// Threads (both made through the radio's OS port):
// - "UartReceiveThread" reads H4 packets from the transport. It completes
//   the command in flight itself (a blocked clxHciVendorCommand wakes at
//   once, even while the worker waits in the controller-configure hook) and
//   queues everything else for the worker.
// - "ClxWorker" runs the start sequence, then jobs in arrival order: event
//   callbacks, command completions, HCI events and ACL packets for the link
//   half, timers.
// Every job and command record is a block of the stack's pools, carved from
// the radio's private heap at the start.
#include <cstring>

#include "bt_stack_internal.h"

namespace {

// ---- installed by the radio
const ClxOsPort* g_os = nullptr;
const ClxHeapHooks* g_heap = nullptr;
const ClxTransportHooks* g_transport = nullptr;
const ClxStackConfig* g_config = nullptr;
ClxConfigureHook g_configure = nullptr;
ClxStoreHook g_store = nullptr;
ClxLoadHook g_load = nullptr;

// ---- the running stack
ClxEventCallback g_gap_callback = nullptr;
ClxExceptionCallback g_exception = nullptr;
const ClxLinkHandlers* g_links_override = nullptr;
struct StackObject {
    uint32_t magic;
};
StackObject g_stack_object = {0x434C5842};  // the stack handle points here
bool g_running = false;
bool g_started = false;  // 0x850F delivered
ClxMutex g_lock = nullptr;      // pools, queues, timers
ClxMutex g_tx_lock = nullptr;   // transport writes
ClxSemaphore g_work = nullptr;  // one count per queued job
ClxOSThread g_rx_thread = nullptr;
ClxOSThread g_worker_thread = nullptr;
uint32_t g_release_count = 0;

// ---- pools
constexpr uint32_t kMaxRows = 24;
constexpr uint32_t kMaxBlocks = 4096;
constexpr uint16_t kNone = 0xFFFF;
struct PoolRow {
    uint8_t* base;
    uint32_t size;    // usable bytes
    uint32_t stride;  // size rounded up to 8
    uint32_t count;
    uint32_t first;   // index of its first block in g_next / g_busy
    uint16_t free_head;
};
PoolRow g_rows[kMaxRows];
uint32_t g_row_count = 0;
uint16_t g_next[kMaxBlocks];
uint8_t g_busy[kMaxBlocks];

void Lock() {
    if (g_lock != nullptr) g_os->mutex_lock(g_lock);
}
void Unlock() {
    if (g_lock != nullptr) g_os->mutex_unlock(g_lock);
}

[[noreturn]] void Exception(uint32_t value1, uint32_t value2) {
    if (g_exception != nullptr) g_exception(value1, value2);
    __builtin_trap();
}

bool CarvePools() {
    g_row_count = 0;
    const ClxPoolTable* table = g_config != nullptr ? g_config->pools : nullptr;
    if (table == nullptr || table->row_count == 0 || table->row_count > kMaxRows) return false;
    uint32_t index = 0;
    for (uint32_t r = 0; r < table->row_count; ++r) {
        const ClxPoolRow& row = table->rows[r];
        if (row.block_size == 0 || index + row.block_count > kMaxBlocks) return false;
        if (r > 0 && row.block_size < table->rows[r - 1].block_size) return false;
        PoolRow& p = g_rows[r];
        p.size = row.block_size;
        p.stride = (row.block_size + 7u) & ~7u;
        p.count = row.block_count;
        p.first = index;
        p.base = static_cast<uint8_t*>(g_heap->allocate(p.stride * p.count));
        if (p.base == nullptr) return false;
        p.free_head = p.count > 0 ? static_cast<uint16_t>(index) : kNone;
        for (uint32_t b = 0; b < p.count; ++b) {
            g_next[index + b] = b + 1 < p.count ? static_cast<uint16_t>(index + b + 1) : kNone;
            g_busy[index + b] = 0;
        }
        index += p.count;
        g_row_count = r + 1;
    }
    return true;
}

// ---- jobs for the worker
enum class JobKind : uint8_t { kEvent, kCall, kCommandDone, kHciEvent, kAcl };
struct Job {
    Job* next;
    JobKind kind;
    ClxEventCallback callback;
    ClxHandle profile;
    uint32_t event;
    uint32_t status;
    ClxWorkerJob fn;
    ClxCommandDone done;
    void* context;
    uint16_t opcode;
    uint16_t word;  // ACL handle and flags, HCI event code
    uint32_t length;
    bool has_data;
    alignas(8) uint8_t data[];
};
Job* g_jobs_head = nullptr;
Job* g_jobs_tail = nullptr;

// A free block of the smallest row that has one, or null.
void* TryAlloc(uint32_t size);
Job* FillJob(Job* job, JobKind kind, const void* data, uint32_t length);

Job* NewJob(JobKind kind, const void* data, uint32_t length) {
    auto* job = static_cast<Job*>(_clxAlloc_(CLX_MODULE_CORE, 1, static_cast<uint32_t>(sizeof(Job)) + length));
    return FillJob(job, kind, data, length);
}

// The receive thread's jobs: when the pools are spent (a burst from the
// controller faster than the worker hands it on), it waits for the worker
// to free blocks instead of stopping; the controller's bytes wait in the
// port meanwhile.
Job* NewReceivedJob(JobKind kind, const void* data, uint32_t length) {
    for (;;) {
        void* block = TryAlloc(static_cast<uint32_t>(sizeof(Job)) + length);
        if (block != nullptr) return FillJob(static_cast<Job*>(block), kind, data, length);
        g_os->sleep(10);
    }
}

Job* FillJob(Job* job, JobKind kind, const void* data, uint32_t length) {
    std::memset(job, 0, sizeof(Job));
    job->kind = kind;
    job->length = length;
    job->has_data = data != nullptr;
    if (data != nullptr && length > 0) std::memcpy(job->data, data, length);
    return job;
}

void Queue(Job* job) {
    Lock();
    if (g_jobs_tail != nullptr) {
        g_jobs_tail->next = job;
    } else {
        g_jobs_head = job;
    }
    g_jobs_tail = job;
    Unlock();
    g_os->semaphore_release(g_work);
}

Job* TakeJob() {
    Lock();
    Job* job = g_jobs_head;
    if (job != nullptr) {
        g_jobs_head = job->next;
        if (g_jobs_head == nullptr) g_jobs_tail = nullptr;
    }
    Unlock();
    return job;
}

// ---- timers
constexpr uint32_t kTimers = 16;
struct Timer {
    uint32_t id;  // 0 = free
    uint32_t due_ms;
    ClxWorkerJob fn;
    void* arg;
    uint32_t length;
};
Timer g_timers[kTimers];
uint32_t g_next_timer_id = 1;

// ---- commands
struct Command {
    Command* next;
    uint16_t opcode;
    uint8_t length;
    ClxCommandDone done;
    void* context;
    ClxSemaphore waiter;  // a blocked clxHciVendorCommand, else null
    bool abandoned;       // its waiter gave up
    bool finished;
    uint8_t status;
    uint8_t ret_length;
    uint8_t ret[255];
    uint8_t params[255];
};
Command* g_commands = nullptr;   // queue; the head is in flight once sent
bool g_command_in_flight = false;

void WriteRaw(const uint8_t* data, uint32_t length) {
    g_os->mutex_lock(g_tx_lock);
    g_transport->write(data, length);
    g_os->mutex_unlock(g_tx_lock);
}

// Sends the queue's head when nothing is in flight. Called with g_lock held
// released; takes it itself.
void PumpCommands() {
    uint8_t packet[4 + 255];
    uint32_t length = 0;
    Lock();
    if (!g_command_in_flight && g_commands != nullptr) {
        Command* c = g_commands;
        packet[0] = 0x01;
        packet[1] = static_cast<uint8_t>(c->opcode & 0xFF);
        packet[2] = static_cast<uint8_t>(c->opcode >> 8);
        packet[3] = c->length;
        std::memcpy(&packet[4], c->params, c->length);
        length = 4u + c->length;
        g_command_in_flight = true;
    }
    Unlock();
    if (length > 0) WriteRaw(packet, length);
}

// The controller answered the command in flight (Command Complete or
// Command Status). Runs in the receive thread.
void OnCommandAnswer(uint16_t opcode, uint8_t status, const uint8_t* ret, uint8_t ret_length) {
    Lock();
    Command* c = g_commands;
    if (c == nullptr || !g_command_in_flight || c->opcode != opcode) {
        Unlock();
        return;  // an answer nobody waits for (a command of the raw link, a no-op)
    }
    g_commands = c->next;
    g_command_in_flight = false;
    c->finished = true;
    c->status = status;
    c->ret_length = ret_length;
    std::memcpy(c->ret, ret, ret_length);
    const bool abandoned = c->abandoned;
    ClxSemaphore waiter = c->waiter;
    // The waiter is woken under the lock: once it has the lock again it may
    // destroy its semaphore.
    if (waiter != nullptr && !abandoned) g_os->semaphore_release(waiter);
    Unlock();
    if (abandoned) {
        clxFree(c);
    } else if (waiter == nullptr) {
        Job* job = NewReceivedJob(JobKind::kCommandDone, nullptr, 0);
        job->context = c;
        Queue(job);
    }
    PumpCommands();
}

const ClxLinkHandlers* Links() {
    return g_links_override != nullptr ? g_links_override : clxLinkHandlers();
}

// ---- the receive thread
// Reads of at most this many bytes at a time: a serial port's blocking
// read cannot wait for more than its receive ring holds.
constexpr uint32_t kReadChunk = 256;

bool ReadExact(uint8_t* buffer, uint32_t length) {
    uint32_t got = 0;
    while (got < length) {
        const uint32_t want = length - got < kReadChunk ? length - got : kReadChunk;
        const uint32_t n = g_transport->read(buffer + got, want);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

void OnEventPacket(uint8_t code, const uint8_t* p, uint8_t length) {
    if (code == 0x0E && length >= 4) {  // Command Complete: packets, opcode, status, return parameters
        OnCommandAnswer(static_cast<uint16_t>(p[1] | (p[2] << 8)), p[3], p + 4, static_cast<uint8_t>(length - 4));
        return;
    }
    if (code == 0x0E && length >= 3) {  // Command Complete without a status
        OnCommandAnswer(static_cast<uint16_t>(p[1] | (p[2] << 8)), 0, p, 0);
        return;
    }
    if (code == 0x0F && length >= 4) {  // Command Status: status, packets, opcode
        OnCommandAnswer(static_cast<uint16_t>(p[2] | (p[3] << 8)), p[0], p, 0);
        return;
    }
    Job* job = NewReceivedJob(JobKind::kHciEvent, p, length);
    job->word = code;
    Queue(job);
}

void ReceiveLoop() {
    alignas(8) static uint8_t buffer[4 + 1024];
    while (g_running) {
        uint8_t type = 0;
        if (g_transport->read(&type, 1) != 1) {
            if (!g_running) break;
            g_os->sleep(10);  // the port is closed: nothing to read now
            continue;
        }
        if (type == 0x04) {
            uint8_t head[2];
            if (!ReadExact(head, 2) || !ReadExact(buffer, head[1])) continue;
            OnEventPacket(head[0], buffer, head[1]);
        } else if (type == 0x02) {
            uint8_t head[4];
            if (!ReadExact(head, 4)) continue;
            const uint16_t handle = static_cast<uint16_t>(head[0] | (head[1] << 8));
            const uint16_t length = static_cast<uint16_t>(head[2] | (head[3] << 8));
            if (length > 1024) {  // larger than any packet we accept: read past it
                uint32_t left = length;
                while (left > 0) {
                    const uint32_t n = left < 1024 ? left : 1024;
                    if (!ReadExact(buffer, n)) break;
                    left -= n;
                }
                continue;
            }
            if (!ReadExact(buffer, length)) continue;
            Job* job = NewReceivedJob(JobKind::kAcl, buffer, length);
            job->word = handle;
            Queue(job);
        } else if (type == 0x03) {  // synchronous data: not carried over the host
            uint8_t head[3];
            if (!ReadExact(head, 3) || !ReadExact(buffer, head[2])) continue;
        }
        // Any other byte: out of step; the next packet indicator resyncs.
    }
}

// ---- the worker thread
void RunJob(Job* job) {
    switch (job->kind) {
        case JobKind::kEvent:
            if (job->callback != nullptr) {
                job->callback(&g_stack_object, job->profile, job->event, job->has_data ? job->data : nullptr,
                              job->status);
            }
            break;
        case JobKind::kCall:
            if (job->fn != nullptr) job->fn(job->data, job->length);
            break;
        case JobKind::kCommandDone: {
            auto* c = static_cast<Command*>(job->context);
            if (c->done != nullptr) c->done(c->context, c->opcode, c->status, c->ret, c->ret_length);
            clxFree(c);
            break;
        }
        case JobKind::kHciEvent: {
            const ClxLinkHandlers* links = Links();
            if (links != nullptr && links->hci_event != nullptr) {
                links->hci_event(static_cast<uint8_t>(job->word), job->data, static_cast<uint8_t>(job->length));
            }
            break;
        }
        case JobKind::kAcl: {
            const ClxLinkHandlers* links = Links();
            if (links != nullptr && links->acl != nullptr) {
                links->acl(job->word, job->data, static_cast<uint16_t>(job->length));
            }
            break;
        }
    }
    clxFree(job);
}

// Runs the timers that are due; answers the ms until the next one (or
// UINT32_MAX when none is set).
uint32_t RunTimers() {
    for (;;) {
        const uint32_t now = g_os->time_ms();
        Timer due = {};
        uint32_t wait = UINT32_MAX;
        Lock();
        for (Timer& t : g_timers) {
            if (t.id == 0) continue;
            const int32_t left = static_cast<int32_t>(t.due_ms - now);
            if (left <= 0 && due.id == 0) {
                due = t;
                t = Timer{};
            } else if (left > 0 && static_cast<uint32_t>(left) < wait) {
                wait = static_cast<uint32_t>(left);
            }
        }
        Unlock();
        if (due.id == 0) return wait;
        if (due.fn != nullptr) due.fn(due.arg, due.length);
        if (due.arg != nullptr) clxFree(due.arg);
    }
}

void StartSequence() {
    uint32_t status = 0;
    if (g_configure != nullptr && g_configure() == 0) status = 1;
    clxDeviceReset();
    if (status == 0 && g_load != nullptr) {
        auto* buffer = static_cast<uint8_t*>(_clxAlloc_(CLX_MODULE_CORE, 2, CLX_PERSIST_MAX_BYTES));
        if (buffer != nullptr) {
            const uint32_t length = g_load(buffer);
            if (length > 0 && length <= CLX_PERSIST_MAX_BYTES) clxDeviceDecode(buffer, length);
            clxFree(buffer);
        }
    }
    const ClxLinkHandlers* links = Links();
    if (status == 0 && links != nullptr && links->started != nullptr) links->started(&g_stack_object);
    g_started = status == 0;
    if (g_gap_callback != nullptr) g_gap_callback(&g_stack_object, nullptr, CLX_EV_GAP_STACK_STARTED, nullptr, status);
}

void WorkerLoop() {
    StartSequence();
    while (g_running) {
        // The semaphore counts jobs and timer changes; each wake drains the
        // whole queue, so a count may find nothing left to do.
        const uint32_t wait = RunTimers();
        if (wait == UINT32_MAX) {
            g_os->semaphore_acquire(g_work);
        } else {
            g_os->semaphore_timed_acquire(g_work, static_cast<int32_t>(wait < 10 ? 10 : wait + 9));
        }
        while (Job* job = TakeJob()) RunJob(job);
    }
}

// Thread descriptors handed to the OS port as entry data.
struct ThreadStart {
    void (*body)();
};
const ThreadStart kReceiveStart = {&ReceiveLoop};
const ThreadStart kWorkerStart = {&WorkerLoop};

void* TryAlloc(uint32_t size) {
    Lock();
    for (uint32_t r = 0; r < g_row_count; ++r) {
        PoolRow& p = g_rows[r];
        if (p.size < size || p.free_head == kNone) continue;
        const uint16_t index = p.free_head;
        p.free_head = g_next[index];
        g_busy[index] = 1;
        Unlock();
        return p.base + static_cast<size_t>(index - p.first) * p.stride;
    }
    Unlock();
    return nullptr;
}

}  // namespace

extern "C" {

// ---- installation
void clxInstallHeapHooks(const ClxHeapHooks* hooks) { g_heap = hooks; }
void clxInstallTransportHooks(const ClxTransportHooks* hooks) { g_transport = hooks; }
void clxInstallOsPort(const ClxOsPort* port) { g_os = port; }
void clxInstallConfig(const ClxStackConfig* config) { g_config = config; }
void clxInstallStartHooks(ClxConfigureHook configure, ClxStoreHook store, ClxLoadHook load) {
    g_configure = configure;
    g_store = store;
    g_load = load;
}

void clxMemoryInitPrivateHeap(void) {
    if (g_heap != nullptr && g_heap->init != nullptr) g_heap->init();
}
void clxMemoryDestroyPrivateHeap(void) {
    if (g_heap != nullptr && g_heap->destroy != nullptr) g_heap->destroy();
}
void* clxMemoryAllocateFromPrivateHeap(uint32_t size) {
    return g_heap != nullptr && g_heap->allocate != nullptr ? g_heap->allocate(size) : nullptr;
}
void clxMemoryFreeFromPrivateHeap(void* p) {
    if (g_heap != nullptr && g_heap->free != nullptr) g_heap->free(p);
}

void clxThreadEntry(uintptr_t entry_data) {
    const auto* start = reinterpret_cast<const ThreadStart*>(entry_data);
    if (start != nullptr && start->body != nullptr) start->body();
}

uint32_t clxInitClarinoxBlue(const void* /*parameters*/, bool /*flag1*/, ClxEventCallback event_callback,
                             ClxExceptionCallback exception_callback, ClxHandle* handle_out, bool /*flag2*/) {
    g_exception = exception_callback;
    if (g_running || g_os == nullptr || g_heap == nullptr || g_transport == nullptr || g_config == nullptr) {
        return 0;  // refused: the outcome will not follow
    }
    g_gap_callback = event_callback;
    clxMemoryInitPrivateHeap();
    if (!CarvePools()) Exception(CLX_EXC_POOLS, 0);
    g_lock = nullptr;  // the first objects are made before any other thread runs
    g_lock = g_os->mutex_create();
    g_tx_lock = g_os->mutex_create();
    g_work = g_os->semaphore_create(0, 0);
    g_jobs_head = g_jobs_tail = nullptr;
    g_commands = nullptr;
    g_command_in_flight = false;
    for (Timer& t : g_timers) t = Timer{};
    g_running = true;
    g_started = false;
    if (handle_out != nullptr) *handle_out = &g_stack_object;
    g_rx_thread = g_os->thread_create(const_cast<ThreadStart*>(&kReceiveStart), "UartReceiveThread", 0);
    g_worker_thread = g_os->thread_create(const_cast<ThreadStart*>(&kWorkerStart), "ClxWorker", 0);
    return 1;
}

uint32_t clxHciVendorCommand(uint8_t ogf, uint16_t ocf, const uint8_t* params, uint8_t length, uint8_t* result_out,
                             uint32_t timeout_ms) {
    if (!g_running || ogf > 63 || ocf > 0x3FF || (length > 0 && params == nullptr)) return 2;
    auto* c = static_cast<Command*>(_clxAlloc_(CLX_MODULE_CORE, 3, sizeof(Command)));
    if (c == nullptr) return 2;
    std::memset(c, 0, sizeof(Command));
    c->opcode = static_cast<uint16_t>(ogf << 10 | ocf);
    c->length = length;
    if (length > 0) std::memcpy(c->params, params, length);
    c->waiter = g_os->semaphore_create(0, 0);
    Lock();
    Command** tail = &g_commands;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = c;
    Unlock();
    PumpCommands();
    g_os->semaphore_timed_acquire(c->waiter, static_cast<int32_t>(timeout_ms));
    Lock();
    const bool finished = c->finished;
    bool pump = false;
    if (!finished) {
        if (g_command_in_flight && g_commands == c) {
            // The controller never answered: the command is given up and
            // the queue moves on (a late answer no longer matches).
            g_commands = c->next;
            g_command_in_flight = false;
            pump = true;
        } else {
            for (Command** p = &g_commands; *p != nullptr; p = &(*p)->next) {
                if (*p == c) {
                    *p = c->next;
                    break;
                }
            }
        }
    }
    Unlock();
    if (pump) PumpCommands();
    g_os->semaphore_destroy(c->waiter);
    uint32_t answer = 3;  // no answer in time
    if (finished) {
        if (result_out != nullptr) *result_out = c->status;
        answer = c->status == 0 ? 0 : 1;
    }
    clxFree(c);
    return answer;
}

void* _clxAlloc_(uint32_t /*module_id*/, uint32_t /*tag*/, uint32_t size) {
    void* block = TryAlloc(size);
    if (block == nullptr) Exception(CLX_EXC_OUT_OF_MEMORY, size);
    return block;
}

void clxFree(void* pointer) {
    if (pointer == nullptr) return;
    auto* p = static_cast<uint8_t*>(pointer);
    Lock();
    g_release_count++;
    for (uint32_t r = 0; r < g_row_count; ++r) {
        PoolRow& row = g_rows[r];
        if (p < row.base || p >= row.base + static_cast<size_t>(row.stride) * row.count) continue;
        const size_t offset = static_cast<size_t>(p - row.base);
        const auto index = static_cast<uint16_t>(row.first + offset / row.stride);
        if (offset % row.stride != 0 || g_busy[index] == 0) break;  // not a block in use: left alone
        g_busy[index] = 0;
        g_next[index] = row.free_head;
        row.free_head = index;
        break;
    }
    Unlock();
}

uint32_t clxPoolReleaseCount(void) { return g_release_count; }

uint32_t clxPoolFreeBlocks(uint32_t row) {
    if (row >= g_row_count) return 0;
    Lock();
    uint32_t n = 0;
    for (uint16_t i = g_rows[row].free_head; i != kNone; i = g_next[i]) ++n;
    Unlock();
    return n;
}

bool clxStackRunning(void) { return g_running; }
bool clxStackStarted(void) { return g_started; }

void clxStackShutdown(void) {
    const ClxLinkHandlers* links = Links();
    if (g_running && links != nullptr && links->shutdown != nullptr) links->shutdown();
    g_running = false;
    g_started = false;
    g_gap_callback = nullptr;
    g_lock = g_tx_lock = nullptr;
    g_work = nullptr;
    g_rx_thread = g_worker_thread = nullptr;
    g_jobs_head = g_jobs_tail = nullptr;
    g_commands = nullptr;
    g_command_in_flight = false;
    g_row_count = 0;
    for (Timer& t : g_timers) t = Timer{};
    g_configure = nullptr;
    g_store = nullptr;
    g_load = nullptr;
    clxDeviceReset();
}

// ---- services for the link half
void clxCoreSetLinkHandlers(const ClxLinkHandlers* handlers) { g_links_override = handlers; }
ClxHandle clxCoreStackHandle(void) { return g_running ? &g_stack_object : nullptr; }
ClxEventCallback clxCoreGapCallback(void) { return g_gap_callback; }

bool clxCoreSendCommand(uint16_t opcode, const uint8_t* params, uint8_t length, ClxCommandDone done,
                        void* context) {
    if (!g_running || (length > 0 && params == nullptr)) return false;
    auto* c = static_cast<Command*>(_clxAlloc_(CLX_MODULE_CORE, 3, sizeof(Command)));
    std::memset(c, 0, sizeof(Command));
    c->opcode = opcode;
    c->length = length;
    if (length > 0) std::memcpy(c->params, params, length);
    c->done = done;
    c->context = context;
    Lock();
    Command** tail = &g_commands;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = c;
    Unlock();
    PumpCommands();
    return true;
}

bool clxCoreSendAcl(uint16_t handle_flags, const uint8_t* data, uint16_t length) {
    if (!g_running || length > 1024 || (length > 0 && data == nullptr)) return false;
    uint8_t head[5] = {0x02, static_cast<uint8_t>(handle_flags & 0xFF), static_cast<uint8_t>(handle_flags >> 8),
                       static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    g_os->mutex_lock(g_tx_lock);
    g_transport->write(head, sizeof head);
    if (length > 0) g_transport->write(data, length);
    g_os->mutex_unlock(g_tx_lock);
    return true;
}

bool clxCoreRunInWorker(ClxWorkerJob fn, const void* arg, uint32_t length) {
    if (!g_running || length > CLX_JOB_MAX_BYTES) return false;
    Job* job = NewJob(JobKind::kCall, arg, length);
    job->fn = fn;
    Queue(job);
    return true;
}

bool clxCorePostEvent(ClxEventCallback callback, ClxHandle profile, uint32_t event, const void* data,
                      uint32_t length, uint32_t status) {
    if (!g_running || length > CLX_JOB_MAX_BYTES) return false;
    Job* job = NewJob(JobKind::kEvent, data, length);
    job->callback = callback;
    job->profile = profile;
    job->event = event;
    job->status = status;
    Queue(job);
    return true;
}

uint32_t clxCoreStartTimer(uint32_t ms, ClxWorkerJob fn, const void* arg, uint32_t length) {
    if (!g_running || length > CLX_JOB_MAX_BYTES) return 0;
    void* copy = nullptr;
    if (arg != nullptr && length > 0) {
        copy = _clxAlloc_(CLX_MODULE_CORE, 4, length);
        std::memcpy(copy, arg, length);
    }
    Lock();
    for (Timer& t : g_timers) {
        if (t.id != 0) continue;
        t.id = g_next_timer_id++;
        if (g_next_timer_id == 0) g_next_timer_id = 1;
        t.due_ms = g_os->time_ms() + ms;
        t.fn = fn;
        t.arg = copy;
        t.length = length;
        const uint32_t id = t.id;
        Unlock();
        g_os->semaphore_release(g_work);  // the worker looks at its deadline again
        return id;
    }
    Unlock();
    if (copy != nullptr) clxFree(copy);
    return 0;
}

void clxCoreCancelTimer(uint32_t id) {
    if (id == 0) return;
    void* arg = nullptr;
    Lock();
    for (Timer& t : g_timers) {
        if (t.id == id) {
            arg = t.arg;
            t = Timer{};
        }
    }
    Unlock();
    if (arg != nullptr) clxFree(arg);
}

// ---- the store hook, for the device records
bool clxCoreStore(const uint8_t* data, uint32_t length) {
    return g_store != nullptr && g_store(nullptr, data, length) != 0;
}

}  // extern "C"

// No link half: unhandled events are dropped.
extern "C" __attribute__((weak)) const ClxLinkHandlers* clxLinkHandlers(void) { return nullptr; }
