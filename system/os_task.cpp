// The task table, the task records and the identity of the running code.
#include "system/os_task.h"

#include <array>
#include <cstdio>

#include <hal/hal_io.h>
#include <plat/hooks.h>

#include "Bluetooth/bt_main.h"
#include "callproc/core/cp_task.h"
#include "drivers/hal_tasks.h"
#include "mmi/uimmi_task.h"
#include "mpt1327/mpt_task.h"
#include "pers/pers_task.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_stackmon.h"
#include "system/os_threadusage.h"
#include "system/os_wdog.h"
#include "system/syserr.h"
#include "trunked_app/map27/map27_task.h"

// Bounds of the program image (the GNU linker's symbols).
extern "C" {
// Holds the constant rows, the RAM records and the storage behind each task, creates the threads
// from them and tells which task is running. Each row's address is handed to its thread as the
// entry argument, and the same address later maps the thread back to its id. OS_InitTaskSystem has
// to run before any task is created, since creation accepts only records marked OS_TASK_UNSET. A
// plain task reports its init through one shared semaphore, then waits on its own go semaphore
// before its body runs.
extern const char etext[];
extern char __data_start[];
}

namespace {

// ---- static stacks and message pools

template <uint32_t Bytes>
struct alignas(8) Area {
    uint8_t bytes[Bytes];
};

Area<5632> g_stack0;
Area<6656> g_stack1;
Area<12800> g_stack2;
Area<12800> g_stack3;
Area<16896> g_stack4;
Area<6656> g_stack5;
Area<12800> g_stack6;
Area<12800> g_stack7;
Area<8704> g_stack8;
Area<8704> g_stack9;
Area<8704> g_stack10;
Area<12800> g_stack11;
Area<6656> g_stack12;
Area<12800> g_stack13;
Area<12800> g_stack14;
Area<8704> g_stack15;
Area<12800> g_stack16;
Area<5632> g_stack17;

// Each pool's unit count is repeated in its kTaskTable row and the two must match: 131 units here
// are 1048 bytes. Rows 0, 5 and 15 are plain tasks and have no pool.
Area<131 * 8> g_pool1;
Area<401 * 8> g_pool2;
Area<401 * 8> g_pool3;
Area<401 * 8> g_pool4;
Area<401 * 8> g_pool6;
Area<401 * 8> g_pool7;
Area<3638 * 8> g_pool8;
Area<3638 * 8> g_pool9;
Area<401 * 8> g_pool10;
Area<401 * 8> g_pool11;
Area<401 * 8> g_pool12;
Area<3638 * 8> g_pool13;
Area<401 * 8> g_pool14;
Area<401 * 8> g_pool16;
Area<131 * 8> g_pool17;

OS_TaskControl g_control[OS_TASK_COUNT];

// How each row is created: its handler (message task) or body (plain task).
struct RowCode {
    // Exactly one of the two is set in each row; OS_CreateTableTasks picks the kind of task from
    // body.
    OS_MessageHandler* handler;
    OS_TaskBody* body;
};

// The handler of the "SISCM_LOW_LATENCY task" and friends are defined by
// their subsystems; rows 1, 2, 3 and 17 serve call-messages only.
const std::array<RowCode, OS_TASK_COUNT> kRowCode = {{
    {nullptr, &OS_WatchdogMain},
    {&OS_UnexpectedMessage, nullptr},
    {&OS_UnexpectedMessage, nullptr},
    {&OS_UnexpectedMessage, nullptr},
    {&HAL_IoHiHandleMessage, nullptr},
    {nullptr, &HAL_IoLoHpTaskMain},
    {&MPT_TaskHandleMessage, nullptr},
    {&CP_TaskHandleMessage, nullptr},
    {&UILOW_HandleMessage, nullptr},
    {&UIMMI_EngineHandleMessage, nullptr},
    {&HAL_HalHandleMessage, nullptr},
    {&MAP27_TaskHandleMessage, nullptr},
    {&SISCM_IgnoreMessage, nullptr},
    {&PERS_RouteMessage, nullptr},
    {&BT_MainTaskHandleMessage, nullptr},
    {nullptr, &HAL_PeriodicIndicatorTaskBody},
    {&MPT_PaiHandleMessage, nullptr},
    {&OS_UnexpectedMessage, nullptr},
}};

// S is deduced from the stack array, so the recorded size cannot drift from the storage. The id
// only selects the control record; it must equal the row's position, because RowChecked looks rows
// up by position.
template <uint32_t S>
OS_TaskRecord Row(uint32_t id, const char* name, Area<S>& stack, uint32_t priority, uint16_t a,
                  uint16_t b, uint16_t c, uint8_t* pool, uint16_t units, OS_TaskInitFunction* init) {
    static_assert(S <= 0xFFFF);
    OS_TaskRecord r{};
    r.name = name;
    r.stack_base = stack.bytes;
    r.stack_size = static_cast<uint16_t>(S);
    r.priority = priority;
    r.time_a = a;
    r.time_b = b;
    r.time_c = c;
    r.pool = pool;
    r.pool_units = units;
    r.init = init;
    r.stop_handler = nullptr;
    r.control = &g_control[id];
    return r;
}

// The task table. Row n is task id n.
const std::array<OS_TaskRecord, OS_TASK_COUNT> kTaskTable = {
    Row(0, "WDOG task", g_stack0, 2, 0, 0, 0, nullptr, 0, &OS_WatchdogInit),
    Row(1, "DATABASE task", g_stack1, 29, 30000, 30000, 15000, g_pool1.bytes, 131, &OS_DatabaseTaskInit),
    Row(2, "FILESYSTEM task", g_stack2, 27, 15000, 10000, 5000, g_pool2.bytes, 401, &OS_FilesystemTaskInit),
    Row(3, "FS_CLIENT task", g_stack3, 28, 10000, 10000, 500, g_pool3.bytes, 401, &OS_FsClientTaskInit),
    Row(4, "IO_HI task", g_stack4, 3, 500, 300, 250, g_pool4.bytes, 401, &HAL_IoHiTaskMain),
    Row(5, "IO_LO_HP task", g_stack5, 25, 0, 0, 0, nullptr, 0, &HAL_IoLoHpTaskInit),
    Row(6, "MPT task", g_stack6, 10, 2000, 300, 2000, g_pool6.bytes, 401, &MPT_TaskInit),
    Row(7, "CP task", g_stack7, 12, 500, 300, 250, g_pool7.bytes, 401, &CP_TaskInit),
    Row(8, "UILOW task", g_stack8, 21, 1500, 300, 750, g_pool8.bytes, 3638, &UILOW_Init),
    Row(9, "UIMMI_ENGINE task", g_stack9, 23, 1000, 300, 1000, g_pool9.bytes, 3638, &UIMMI_EngineInit),
    Row(10, "HAL task", g_stack10, 20, 1500, 300, 750, g_pool10.bytes, 401, &HAL_HalTaskMain),
    Row(11, "MAP27 task", g_stack11, 13, 500, 300, 250, g_pool11.bytes, 401, &MAP27_TaskInit),
    Row(12, "SISCM_LOW_LATENCY task", g_stack12, 14, 500, 300, 250, g_pool12.bytes, 401, nullptr),
    Row(13, "PERS task", g_stack13, 16, 6000, 5000, 5000, g_pool13.bytes, 3638, &PERS_TaskEntry),
    Row(14, "BLUETOOTH_MAIN task", g_stack14, 15, 10000, 2000, 10000, g_pool14.bytes, 401, &BT_MainTaskInit),
    Row(15, "PERIODIC_INDICATOR task", g_stack15, 24, 0, 0, 0, nullptr, 0, &HAL_PeriodicIndicatorTaskMain),
    Row(16, "MPT_PAI task", g_stack16, 8, 500, 300, 250, g_pool16.bytes, 401, &MPT_PaiTaskInit),
    Row(17, "BUSY_BEE task", g_stack17, 26, 1000, 300, 400, g_pool17.bytes, 131, nullptr),
};

// Shared by all tasks and counting from 0, so a post made before the wait is kept, but a waiter
// cannot tell which task posted.
cyg_sem_t g_init_done;
uint32_t g_context_marker = OS_CONTEXT_NONE;
OS_DumpRange g_task_dump[OS_TASK_COUNT];

[[noreturn]] void FatalZero(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

// Bounds check behind the accessors that take an id. The caller value comes in as a parameter so
// that a fatal stop reports the one taken in the public function, not one taken here.
const OS_TaskRecord& RowChecked(uint32_t task_id, uint32_t caller) {
    if (task_id >= OS_TASK_COUNT) {
        FatalZero(caller);
    }
    return kTaskTable[task_id];
}

// The row address becomes the thread's entry argument, on which OS_GetCurrentTaskId depends. The
// kernel creates threads suspended, so nothing runs until OS_ResumeTask.
void CreateThread(const OS_TaskRecord& row, cyg_thread_entry_t* entry) {
    OS_TaskControl* ctl = row.control.get();
    cyg_thread_create(row.priority, entry, reinterpret_cast<cyg_addrword_t>(&row), row.name.get(),
                      row.stack_base.get(), row.stack_size, &ctl->handle, &ctl->thread);
}

}  // namespace

OS_TaskControl* OS_TaskControlChecked(uint32_t task_id) {
    return RowChecked(task_id, SYSERR_CALLER()).control.get();
}

extern "C" {

// ------------------------------------------------------------------ table

const OS_TaskRecord* OS_GetTaskRecord(uint32_t task_id) {
    return &RowChecked(task_id, SYSERR_CALLER());
}

OS_TaskControl* OS_GetTaskControl(uint32_t task_id) {
    return RowChecked(task_id, SYSERR_CALLER()).control.get();
}

OS_Queue* OS_GetTaskQueue(uint32_t task_id) {
    return &RowChecked(task_id, SYSERR_CALLER()).control->queue;
}

bool OS_TaskHasQueue(uint32_t task_id) {
    return static_cast<bool>(RowChecked(task_id, SYSERR_CALLER()).pool);
}

uint32_t OS_GetTaskMessageHandler(uint32_t task_id) {
    return RowChecked(task_id, SYSERR_CALLER()).control->handler.raw();
}

const char* OS_GetTaskName(uint32_t task_id) {
    return RowChecked(task_id, SYSERR_CALLER()).name.get();
}

uint32_t OS_TaskRowIndex(const void* record) {
    const auto a = reinterpret_cast<uintptr_t>(record);
    const auto base = reinterpret_cast<uintptr_t>(kTaskTable.data());
    // Accepts only the exact start of a row: the address of kTaskTable[3] gives 3, while one byte
    // further leaves a remainder and gives OS_TASK_NONE. The lower bound is tested first so that
    // the subtraction cannot wrap.
    if (a < base || a >= base + sizeof(kTaskTable) || (a - base) % sizeof(OS_TaskRecord) != 0) {
        return OS_TASK_NONE;
    }
    return static_cast<uint32_t>((a - base) / sizeof(OS_TaskRecord));
}

// ------------------------------------------------------------------ set-up

void OS_InitTaskSystem(void) {
    g_context_marker = OS_CONTEXT_NONE;
    OS_WatchdogResetState();
    OS_StackMonitorResetState();
    OS_ThreadUsageResetState();
    OS_MsgResetState();
    OS_TraceIdSet(1);
    OS_MsgHistoryReset();
    cyg_semaphore_init(&g_init_done, 0);
    for (OS_TaskControl& ctl : g_control) {
        // Creation stops fatally on any other value, and zeroed RAM would read as task id 0, so
        // this must be written before the first create call.
        ctl.task_id = OS_TASK_UNSET;
        ctl.marker = OS_TASK_CONTROL_MARKER;
        ctl.current_message = 0;
        cyg_semaphore_init(&ctl.go, 0);
    }
}

void OS_CreateMsgTask(uint32_t task_id, OS_MessageHandler* handler) {
    const uint32_t caller = SYSERR_CALLER();
    const OS_TaskRecord& row = RowChecked(task_id, caller);
    OS_TaskControl* ctl = row.control.get();
    if (ctl->task_id != OS_TASK_UNSET || !row.pool) {
        FatalZero(caller);
    }
    // OS_GetCurrentTaskId in the new thread checks this id against its row, so it is set before
    // the thread is created.
    ctl->task_id = task_id;
    ctl->handler = handler;
    // The row's times are turned into raw-time counts at 1024 per millisecond: 500 becomes 512000.
    // Even the largest 16-bit value, 65535, gives 67107840 and fits in 32 bits.
    OS_QueueInit(&ctl->queue, row.pool.get(), row.pool_units, row.time_a * 1024u, row.time_b * 1024u,
                 row.time_c * 1024u);
    CreateThread(row, &OS_TaskMain);
}

void OS_CreatePlainTask(uint32_t task_id, OS_TaskBody* body) {
    const uint32_t caller = SYSERR_CALLER();
    const OS_TaskRecord& row = RowChecked(task_id, caller);
    OS_TaskControl* ctl = row.control.get();
    if (ctl->task_id != OS_TASK_UNSET) {
        FatalZero(caller);
    }
    ctl->task_id = task_id;
    ctl->handler = nullptr;
    // The whole queue is cleared before the body goes into magic; the reverse order would wipe it.
    ctl->queue = OS_Queue{};
    ctl->queue.magic = OS_FnToU32(body);  // a plain task keeps its body in the queue's first word
    CreateThread(row, &OS_PlainTaskEntry);
}

void OS_CreateTableTasks(void) {
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        if (kRowCode[id].body != nullptr) {
            OS_CreatePlainTask(id, kRowCode[id].body);
        } else {
            OS_CreateMsgTask(id, kRowCode[id].handler);
        }
    }
}

void OS_ResumeTask(uint32_t task_id) {
    cyg_thread_resume(RowChecked(task_id, SYSERR_CALLER()).control->handle);
}

void OS_WaitTaskInitDone(void) { cyg_semaphore_wait(&g_init_done); }

void OS_PostTaskInitDone(void) { cyg_semaphore_post(&g_init_done); }

void OS_ReleaseTask(uint32_t task_id) {
    // The semaphore counts, so a release that comes before the task reaches OS_WaitTaskGo is not
    // lost.
    cyg_semaphore_post(&RowChecked(task_id, SYSERR_CALLER()).control->go);
}

void OS_WaitTaskGo(uint32_t task_id) {
    cyg_semaphore_wait(&RowChecked(task_id, SYSERR_CALLER()).control->go);
}

// Thread entry of a plain task: log, optional init, report, wait for release, then run the body.
// An argument that is not a row gives OS_TASK_NONE, which RowChecked turns into a fatal stop.
void OS_PlainTaskEntry(cyg_addrword_t task_record) {
    const uint32_t id = OS_TaskRowIndex(reinterpret_cast<const void*>(task_record));
    const OS_TaskRecord& row = RowChecked(id, SYSERR_CALLER());
    char line[48];
    std::snprintf(line, sizeof line, "%s init", row.name.get());
    PLAT_BootLog(line);
    if (row.init) {
        row.init.get()();
    }
    OS_PostTaskInitDone();
    OS_WaitTaskGo(id);
    auto* body = reinterpret_cast<OS_TaskBody*>(static_cast<uintptr_t>(row.control->queue.magic));
    body();
    // Reached only if the body returns; it posts the shared semaphore a second time.
    OS_PostTaskInitDone();
}

// ------------------------------------------------------------------ identity

void OS_SetContextMarker(uint32_t marker) { g_context_marker = marker; }
uint32_t OS_GetContextMarker(void) { return g_context_marker; }

uint32_t OS_GetCurrentTaskId(void) {
    cyg_scheduler_lock();
    // The lock just taken counts as 1, so a value above 1 means the caller already held it. Only
    // then is the marker used: ordinary task code reads 1 and is identified by its thread, while a
    // timer callback run under OS_SchedLock reads at least 2 and gets OS_CONTEXT_TIMER.
    if (cyg_scheduler_read_lock() > 1 && g_context_marker != OS_CONTEXT_NONE) {
        const uint32_t marker = g_context_marker;
        cyg_scheduler_unlock();
        return marker;
    }
    cyg_scheduler_unlock();
    const cyg_handle_t self = cyg_thread_self();
    if (self == 0) {
        return OS_TASK_NONE;
    }
    // Threads not created from the table carry some other argument and come out as OS_TASK_NONE.
    const uint32_t row = OS_TaskRowIndex(reinterpret_cast<const void*>(cyg_thread_get_data(self)));
    if (row >= OS_TASK_COUNT) {
        return OS_TASK_NONE;
    }
    // A running thread whose record is unset or holds another id means the table and the records
    // disagree, which is fatal.
    if (g_control[row].task_id != row) {
        FatalZero(SYSERR_CALLER());
    }
    return row;
}

void OS_AssertTask(uint32_t task_id) {
    const uint32_t actual = OS_GetCurrentTaskId();
    if (actual != task_id) {
        SYSERR_Fatal(actual, task_id, SYSERR_CALLER());
    }
}

void OS_KillOtherTasks(void) {
    const cyg_handle_t self = cyg_thread_self();
    for (OS_TaskControl& ctl : g_control) {
        // Skips records never created (task id 255) and the calling thread, which has to go on
        // running.
        if (ctl.task_id < OS_TASK_COUNT && ctl.handle != 0 && ctl.handle != self) {
            cyg_thread_kill(ctl.handle);
        }
    }
}

void OS_KickWatchdog(void) { HAL_Write32(OS_WATCHDOG_REGISTER, OS_WATCHDOG_RELOAD); }

void OS_UnexpectedMessage(OS_Message* msg) { SYSERR_Fatal(msg->number, 0, SYSERR_CALLER()); }

// ------------------------------------------------------------------ memory map

bool OS_IsConstAddress(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    // Half-open range from the end of the code to the start of initialised data: an address equal
    // to etext is inside, one equal to __data_start is outside.
    return a >= reinterpret_cast<uintptr_t>(etext) && a < reinterpret_cast<uintptr_t>(__data_start);
}

// The current-message word of a message task for the crash record's dump.
const OS_DumpRange* OS_TaskDumpRange(uint32_t task_id) {
    // The remainder keeps the index in range without a fatal stop: id 18 lands on row 0. Each row
    // has its own static range, so the returned pointer stays valid and ranges of different tasks
    // do not overwrite each other.
    OS_DumpRange& r = g_task_dump[task_id % OS_TASK_COUNT];
    r.base = OS_PtrToU32(&g_control[task_id % OS_TASK_COUNT].current_message);
    r.words = 1;
    return &r;
}

}  // extern "C"
