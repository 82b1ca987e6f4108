// The task layer: the constant table of the 18 tasks, their RAM records, the
// start-up handshake and the identity of the running task.
//
// Row n of the table is task id n, used by every send. Message tasks run
// OS_TaskMain over their ring; plain tasks (rows 0, 5, 15) run a body function.
// Set-up and handshake: the init thread (os_start.cpp) and the tasks' init
// functions; the running task's identity and the queries: any task.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "system/os_msg.h"
#include "system/os_ptr32.h"

// ---- ids

inline constexpr uint32_t OS_TASK_COUNT = 18;
inline constexpr uint32_t OS_TASK_NONE = 18;  // the sender is not one of the tasks
inline constexpr uint32_t OS_TASK_UNSET = 255;
inline constexpr uint32_t OS_CONTEXT_NONE = 255;

enum OS_TaskId : uint32_t {
    OS_TASK_WDOG = 0,
    OS_TASK_DATABASE = 1,
    OS_TASK_FILESYSTEM = 2,
    OS_TASK_FS_CLIENT = 3,
    OS_TASK_IO_HI = 4,
    OS_TASK_IO_LO_HP = 5,
    OS_TASK_MPT = 6,
    OS_TASK_CP = 7,
    OS_TASK_UILOW = 8,
    OS_TASK_UIMMI_ENGINE = 9,
    OS_TASK_HAL = 10,
    OS_TASK_MAP27 = 11,
    OS_TASK_SISCM_LOW_LATENCY = 12,
    OS_TASK_PERS = 13,
    OS_TASK_BLUETOOTH_MAIN = 14,
    OS_TASK_PERIODIC_INDICATOR = 15,
    OS_TASK_MPT_PAI = 16,
    OS_TASK_BUSY_BEE = 17,
};

// Context ids: code outside the tasks marks itself with one of these while it
// holds the scheduler lock, so that its sends carry it.
inline constexpr uint32_t OS_CONTEXT_STARTUP = 21;
inline constexpr uint32_t OS_CONTEXT_TIMER = 22;
inline constexpr uint32_t OS_CONTEXT_CALL_AFTER = 23;

inline constexpr uint32_t OS_TASK_CONTROL_MARKER = 0xFEE1BAD5;
inline constexpr uint32_t OS_WATCHDOG_RELOAD = 0x190000;
inline constexpr uint32_t OS_WATCHDOG_REGISTER = 0x8000004C;
inline constexpr cyg_priority_t OS_INIT_THREAD_PRIORITY = 30;

// ---- 32-bit code pointers

// A u32 field holding a function address (code lies below 4 GiB).
template <typename F>
class OS_Fn32 {
public:
    OS_Fn32() = default;
    constexpr OS_Fn32(std::nullptr_t) : address_(0) {}
    OS_Fn32(F* fn) : address_(fn ? OS_FnToU32(fn) : 0) {}  // NOLINT: implicit by design
    F* get() const { return reinterpret_cast<F*>(static_cast<uintptr_t>(address_)); }
    uint32_t raw() const { return address_; }
    explicit operator bool() const { return address_ != 0; }

private:
    uint32_t address_;
};
static_assert(sizeof(OS_Fn32<void()>) == 4);

typedef void OS_TaskInitFunction(void);
typedef void OS_TaskBody(void);
typedef void OS_MessageHandler(OS_Message* msg);

// ---- records

// The RAM record of one task.
struct OS_TaskControl {
    cyg_thread thread;         // kernel thread object
    uint32_t marker;           // OS_TASK_CONTROL_MARKER (an aid to reading memory images)
    cyg_handle_t handle;       // kernel thread handle
    uint32_t task_id;          // OS_TASK_UNSET until created
    cyg_sem_t go;              // released by OS_ReleaseTask
    OS_Queue queue;            // plain tasks: the first word holds the body
    OS_Fn32<OS_MessageHandler> handler;
    uint32_t current_message;  // number, function of a call-message, 0 when idle
};

// One constant row of the task table.
struct OS_TaskRecord {
    OS_Ptr32<const char> name;
    OS_Ptr32<uint8_t> stack_base;
    uint16_t stack_size;
    uint32_t priority;
    uint16_t time_a;
    uint16_t time_b;
    uint16_t time_c;
    OS_Ptr32<uint8_t> pool;     // null for a plain task
    uint16_t pool_units;        // ring capacity in 8-byte units
    OS_Fn32<OS_TaskInitFunction> init;
    OS_Fn32<OS_MessageHandler> stop_handler;
    OS_Ptr32<OS_TaskControl> control;
};

// ---- scheduler lock guard

class OS_SchedLock {
public:
    OS_SchedLock() { cyg_scheduler_lock(); }
    ~OS_SchedLock() { cyg_scheduler_unlock(); }
    OS_SchedLock(const OS_SchedLock&) = delete;
    OS_SchedLock& operator=(const OS_SchedLock&) = delete;
};

extern "C" {
// ---- start-up (os_start.cpp)
void OS_StartTasks(cyg_addrword_t unused);
void OS_EndInitThread(void);
void OS_DatabaseTaskInit(void);
void OS_FilesystemTaskInit(void);
void OS_FsClientTaskInit(void);

// ---- task table and records
void OS_InitTaskSystem(void);
void OS_CreateMsgTask(uint32_t task_id, OS_MessageHandler* handler);
void OS_CreatePlainTask(uint32_t task_id, OS_TaskBody* body);
// Creates the 18 threads in row order, suspended (plain tasks with their
// body, message tasks with their handler).
void OS_CreateTableTasks(void);
void OS_ResumeTask(uint32_t task_id);
void OS_WaitTaskInitDone(void);
void OS_PostTaskInitDone(void);
void OS_ReleaseTask(uint32_t task_id);
void OS_WaitTaskGo(uint32_t task_id);
void OS_PlainTaskEntry(cyg_addrword_t task_record);
const OS_TaskRecord* OS_GetTaskRecord(uint32_t task_id);
OS_TaskControl* OS_GetTaskControl(uint32_t task_id);
OS_Queue* OS_GetTaskQueue(uint32_t task_id);
bool OS_TaskHasQueue(uint32_t task_id);
uint32_t OS_GetTaskMessageHandler(uint32_t task_id);
const char* OS_GetTaskName(uint32_t task_id);
// The row a record pointer belongs to, or OS_TASK_NONE.
uint32_t OS_TaskRowIndex(const void* record);

// ---- identity of the running code
uint32_t OS_GetCurrentTaskId(void);
void OS_AssertTask(uint32_t task_id);
void OS_SetContextMarker(uint32_t marker);
uint32_t OS_GetContextMarker(void);

void OS_KillOtherTasks(void);
void OS_KickWatchdog(void);

// Handler of the call-only tasks: any message is a fatal stop naming it.
void OS_UnexpectedMessage(OS_Message* msg);

// ---- memory map of the firmware
// Firmware RAM: initialised and zero-initialised data (which holds the heap
// arena, the task stacks and the message pools) and the board RAM at
// 0x40000000. Code: the program text.
bool OS_IsConstAddress(const volatile void* p);

// The current-message word of a task, as a dump range of the crash record.
struct OS_DumpRange;
const OS_DumpRange* OS_TaskDumpRange(uint32_t task_id);
}

// Task-id-checked access for the message layer (fatal stop, code 0, for an
// id above 17).
OS_TaskControl* OS_TaskControlChecked(uint32_t task_id);
