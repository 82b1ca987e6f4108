// The Bluetooth host stack's platform port: kernel primitives for its
// threads, the byte transport to the controller and the controller's serial
// port, plus the pool table and constants the stack reads.
#include "Bluetooth/bt_port.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "Bluetooth/bt_power.h"
#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/syserr.h"

// The C library's assertion failure (declared here: release builds leave
// it out of <assert.h>).
extern "C" [[noreturn]] void __assert_fail(const char* expression, const char* file, unsigned int line,
                                           const char* function) noexcept;

namespace {

constexpr const char* kAssertFile = "Bluetooth/Clarinox21/private/BspOs.eCos";
constexpr const char* kUartThreadName = "UartReceiveThread";

[[noreturn]] void AssertFailed(const char* expression, const char* function, int line) {
    __assert_fail(expression, kAssertFile, static_cast<unsigned>(line), function);
}

// The thread record: the stack, the kernel's thread object and its handle.
struct ThreadRecord {
    // Owned by the record: allocated in BT_OsCreateThread and given back in
    // clxBspThreadInterfaceDestroy, before the record itself.
    void* stack;
    uint32_t stack_size;
    cyg_handle_t handle;
    // The kernel keeps using this object in place, so the record must not move or be freed while
    // the thread exists.
    cyg_thread thread;
};
// BT_OsCreateThread allocates the fixed 256 bytes, not sizeof, so a larger record would write past
// its block.
static_assert(sizeof(ThreadRecord) <= BT_THREAD_RECORD_BYTES);

// In eCos a lower number is more urgent, so the receive thread at 4 preempts the other stack
// threads at 28. The values are read only when a thread is created.
cyg_priority_t g_uart_priority = 4;
cyg_priority_t g_other_priority = 28;

// Controller port table: slot 0 the controller link; slot 1 never filled.
PORT_Port* g_slots[2] = {nullptr, nullptr};

// Filled by position, so the order must follow the members of ClxOsPort. Entries with the same
// signature, such as lock and unlock, could be swapped without a compile error.
const ClxOsPort kOsPort = {
    &BT_OsMutexCreate,
    &BT_OsMutexDestroy,
    &BT_OsMutexLock,
    &BT_OsMutexUnlock,
    &BT_OsSemaphoreCreate,
    &BT_OsSemaphoreDestroy,
    &clxAcquireSemaphore,
    &BT_OsSemaphoreRelease,
    &BT_OsSemaphoreTimedAcquire,
    &BT_OsCreateThread,
    &clxBspThreadInterfaceDestroy,
    &BT_OsSleep,
    &BT_OsTimeMs,
    &BT_OsYield,
};

const ClxTransportHooks kTransport = {&BT_UartWrite, &BT_UartRead, &BT_UartClose};

constexpr ClxPoolRow kPoolRows[BT_POOL_ROWS] = {
    {4, 150},   {8, 220},  {12, 30}, {28, 300},  {44, 120},   {112, 110}, {172, 30},   {340, 40},  {372, 16},
    {512, 16},  {800, 3},  {1144, 15}, {2060, 3}, {2640, 3}, {7040, 6},  {8192, 9}, {10200, 1},
};

constexpr uint32_t PoolBytes() {
    uint32_t total = 0;
    for (const ClxPoolRow& r : kPoolRows) total += r.block_size * r.block_count;
    return total;
}
// Ties the table to the published total: 4 x 150 = 600, plus 8 x 220 = 1760, and so on up to
// 221452. A changed row needs BT_POOL_TOTAL_BYTES changed with it, or the build stops.
static_assert(PoolBytes() == BT_POOL_TOTAL_BYTES);

}  // namespace

extern "C" {

const ClxPoolTable BT_PoolTable = {kPoolRows, BT_POOL_ROWS};
const uint32_t BT_StackConstants[18] = {0x01000000, 3000, 1024, 1024, 800,        800, 15, 0x00640000, 7000,
                                        10,         800,  800,  7,    0x00640064, 3,   10, 0x00300000, 4};

// ---- OS port

ClxMutex BT_OsMutexCreate(void) {
    auto* m = static_cast<cyg_mutex_t*>(_clxAlloc_(BT_OS_MODULE_ID, 0, sizeof(cyg_mutex_t)));
    cyg_mutex_init(m);
    return m;
}
void BT_OsMutexDestroy(ClxMutex mutex) {
    // The kernel object goes first, while its memory is still valid; only then does the block
    // return to the stack's allocator.
    cyg_mutex_destroy(static_cast<cyg_mutex_t*>(mutex));
    clxFree(mutex);
}
void BT_OsMutexLock(ClxMutex mutex) { cyg_mutex_lock(static_cast<cyg_mutex_t*>(mutex)); }
void BT_OsMutexUnlock(ClxMutex mutex) { cyg_mutex_unlock(static_cast<cyg_mutex_t*>(mutex)); }

ClxSemaphore BT_OsSemaphoreCreate(uint32_t initial, uint32_t /*ignored*/) {
    auto* s = static_cast<cyg_sem_t*>(_clxAlloc_(BT_OS_MODULE_ID, 0, sizeof(cyg_sem_t)));
    // Only the initial count reaches the kernel; the other creation arguments have no effect.
    cyg_semaphore_init(s, static_cast<cyg_count32>(initial));
    return s;
}
ClxSemaphore BT_OsSemaphoreCreateEx(uint32_t initial, uint32_t ignored1, uint32_t /*ignored2*/) {
    return BT_OsSemaphoreCreate(initial, ignored1);
}
void BT_OsSemaphoreDestroy(ClxSemaphore semaphore) {
    cyg_semaphore_destroy(static_cast<cyg_sem_t*>(semaphore));
    clxFree(semaphore);
}
void clxAcquireSemaphore(ClxSemaphore semaphore) {
    // The kernel returns false when the wait is broken off without a count, so this function
    // returns only after a successful acquire.
    const cyg_bool_t retValue = cyg_semaphore_wait(static_cast<cyg_sem_t*>(semaphore));
    if (!retValue) AssertFailed("retValue", "void clxAcquireSemaphore(ClxSemaphore)", __LINE__);
}
void BT_OsSemaphoreRelease(ClxSemaphore semaphore) { cyg_semaphore_post(static_cast<cyg_sem_t*>(semaphore)); }
int32_t BT_OsSemaphoreTimedAcquire(ClxSemaphore semaphore, int32_t ms) {
    // One tick counts as 10 ms and the division truncates: 25 ms gives 2 ticks, 5 ms gives 0. The
    // kernel call wants an absolute tick, hence the current time is added.
    const auto ticks = static_cast<int64_t>(ms / 10);
    const auto until = static_cast<cyg_tick_count_t>(static_cast<int64_t>(cyg_current_time()) + ticks);
    return cyg_semaphore_timed_wait(static_cast<cyg_sem_t*>(semaphore), until) ? 0 : -1;
}

ClxOSThread BT_OsCreateThread(void* entry_data, const char* name, uint32_t stack_size) {
    // The name must match exactly; a null name is allowed and gets the general priority.
    const bool uart = name != nullptr && std::strcmp(name, kUartThreadName) == 0;
    const cyg_priority_t priority = uart ? g_uart_priority : g_other_priority;
    if (stack_size == 0) stack_size = BT_DEFAULT_STACK_BYTES;
    auto* record = static_cast<ThreadRecord*>(_clxAlloc_(BT_OS_MODULE_ID, 0, BT_THREAD_RECORD_BYTES));
    std::memset(record, 0, sizeof *record);
    record->stack = _clxAlloc_(BT_OS_MODULE_ID, 0, stack_size);
    record->stack_size = stack_size;
    // eCos creates threads suspended, so nothing runs until the resume below, by which time the
    // record and its handle are filled in. The captureless lambda serves as the plain entry
    // function and passes entry_data on to clxThreadEntry.
    cyg_thread_create(static_cast<cyg_addrword_t>(priority), [](cyg_addrword_t data) { clxThreadEntry(data); },
                      reinterpret_cast<cyg_addrword_t>(entry_data), name, record->stack, stack_size,
                      &record->handle, &record->thread);
    cyg_thread_resume(record->handle);
    return record;
}

void clxBspThreadInterfaceDestroy(ClxOSThread thread) {
    auto* record = static_cast<ThreadRecord*>(thread);
    // The thread must be gone before its stack and record are freed. A false result means the
    // kernel could not delete it, and freeing memory still in use would corrupt the pools, so this
    // stops instead.
    const cyg_bool_t f = cyg_thread_delete(record->handle);
    if (!f) AssertFailed("f", "void clxBspThreadInterfaceDestroy(ClxOSThread)", __LINE__);
    if (record->stack == nullptr) {
        AssertFailed("thread_->stack_", "void clxBspThreadInterfaceDestroy(ClxOSThread)", __LINE__);
    }
    clxFree(record->stack);
    clxFree(record);
}

uint32_t BT_OsThreadHandle(ClxOSThread thread) { return static_cast<ThreadRecord*>(thread)->handle; }

uint32_t BT_OsThreadStackBytes(ClxOSThread thread) { return static_cast<ThreadRecord*>(thread)->stack_size; }

uint32_t BT_OsThreadExit(void) {
    cyg_thread_exit();
    // Not reached, since the kernel call above does not return; it only satisfies the signature.
    return 0;
}
void BT_OsYield(void) { cyg_thread_yield(); }
uint32_t BT_OsThreadSelf(void) { return cyg_thread_self(); }
void BT_OsSleep(uint32_t ms) { cyg_thread_delay(ms / 10u); }
// Advances in steps of 10 and wraps modulo 2^32 ms, after about 49.7 days, so compare times by
// unsigned subtraction.
uint32_t BT_OsTimeMs(void) { return static_cast<uint32_t>(cyg_current_time()) * 10u; }
void BT_OsConsoleWrite(const char* /*text*/) {}

// Affects threads created afterwards; running ones keep their priority.
void BT_OsSetThreadPriorities(uint32_t uart_receive, uint32_t others) {
    g_uart_priority = static_cast<cyg_priority_t>(uart_receive);
    g_other_priority = static_cast<cyg_priority_t>(others);
}
void BT_InstallOsPort(void) { clxInstallOsPort(&kOsPort); }

// ---- transport hooks

void BT_UartWrite(const uint8_t* data, uint32_t length) {
    while (length > 0) {
        // The port call takes a 16-bit length, so 70000 bytes go out as 65535 and then 4465.
        const auto chunk = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
        // A short write is fatal, and so is writing with no open port, because the empty slot
        // yields 0.
        if (BT_CtrlPortWrite(0, data, chunk) != chunk) SYSERR_Fatal(0, 0, SYSERR_CALLER());
        data += chunk;
        length -= chunk;
    }
}
uint32_t BT_UartRead(uint8_t* buffer, uint32_t length) {
    // One read only, clamped to 65535 rather than looped, so the caller has to go by the returned
    // count. It is 0 while no port is open.
    const auto n = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    return BT_CtrlPortRead(0, buffer, n, 500);
}
// The stack must never close the transport itself; the port is released through BT_CtrlPortClose.
void BT_UartClose(void) { SYSERR_Fatal(0, 0, SYSERR_CALLER()); }
void BT_InstallUartHooks(void) { clxInstallTransportHooks(&kTransport); }

// ---- controller port

const PORTMGR_ServiceRecord BT_CtrlPortService = {&BT_CtrlPortOpen, &BT_CtrlPortClose};

void BT_CtrlPortBind(void) {
    // Clears the present binding before the new one is requested. Slot 0 is filled only when
    // BT_CtrlPortOpen runs, which BT_PWR_EV_PORT_OPENED announces.
    PORTMGR_PostUnbindPort(BT_CTRL_PORT_INDEX);
    PORTMGR_PostBindService(BT_CTRL_PORT_INDEX, BT_CTRL_PORT_FUNCTION, &BT_CtrlPortService);
}
void BT_CtrlPortUnbind(void) { PORTMGR_PostUnbindPort(BT_CTRL_PORT_INDEX); }

uint32_t BT_CtrlPortOpen(PORT_Port* port) {
    // A second open without a close in between is fatal, as it would lose the first port.
    if (g_slots[0] != nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    g_slots[0] = port;
    const PORT_Settings settings = {BT_CTRL_PORT_BAUD_CODE, 0, 0, 0, 0};
    PORT_SetSettings(port, &settings);
    // Posted last, so whoever handles the event finds the slot filled and the settings applied.
    BT_PostPowerEvent(BT_PWR_EV_PORT_OPENED);
    return 0;
}

void BT_CtrlPortClose(PORT_Port* port) {
    if (g_slots[0] != port) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    // A thread blocked in a read or write holds its own copy of the pointer, so clearing the slot
    // alone would not release it.
    PORT_AbortBlocking(port);
    g_slots[0] = nullptr;
    BT_PostPowerEvent(BT_PWR_EV_PORT_CLOSED);
}

uint16_t BT_CtrlPortWrite(uint32_t slot, const uint8_t* data, uint16_t length) {
    // Stops at once on a bad index instead of reading beyond the two slots.
    if (slot > 1) __builtin_trap();
    PORT_Port* port = g_slots[slot];
    return port == nullptr ? 0 : PORT_WriteBlocking(port, data, length);
}

uint16_t BT_CtrlPortRead(uint32_t slot, uint8_t* buffer, uint16_t length, uint32_t /*timeout*/) {
    if (slot > 1) __builtin_trap();
    PORT_Port* port = g_slots[slot];
    return port == nullptr ? 0 : PORT_ReadBlocking(port, buffer, length);
}

PORT_Port* BT_CtrlPort(void) { return g_slots[0]; }

void BT_PortResetForTest(void) {
    // Just forgets the ports: no blocked call is aborted and no power event is posted.
    g_slots[0] = g_slots[1] = nullptr;
    g_uart_priority = 4;
    g_other_priority = 28;
}

}  // extern "C"
