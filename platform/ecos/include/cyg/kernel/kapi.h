// Kernel C API of the host kernel stand-in.
//
// The firmware was written against the eCos kernel's C API. This header is our
// own description of the subset the firmware uses; the host implementation in
// platform/ecos runs every kernel thread as a context of its own (stack in
// low memory) on the host thread that runs the kernel, one at a time, by
// priority, in virtual time.
//
// Kernel objects (thread, semaphore, mutex, flag, counter, alarm, interrupt)
// are caller-provided storage. Their handles are 32-bit addresses, so kernel
// objects must live in firmware memory (below 4 GiB: static data, the checked
// heap, task stacks). Zero-filled mutexes are valid unlocked mutexes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint8_t cyg_uint8;
typedef int8_t cyg_int8;
typedef uint16_t cyg_uint16;
typedef int16_t cyg_int16;
typedef uint32_t cyg_uint32;
typedef int32_t cyg_int32;
typedef uint64_t cyg_uint64;
typedef int64_t cyg_int64;
typedef int cyg_bool_t;
typedef uint32_t cyg_ucount32;
typedef int32_t cyg_count32;
typedef uint32_t cyg_handle_t;    // address of the kernel object (below 4 GiB)
typedef uintptr_t cyg_addrword_t; // entry and callback argument word
typedef int32_t cyg_priority_t;   // 0 most urgent .. 31 least urgent (idle)
typedef uint64_t cyg_tick_count_t;
typedef int32_t cyg_code_t;
typedef uint32_t cyg_vector_t;
typedef uint32_t cyg_flag_value_t;
typedef uint8_t cyg_flag_mode_t;
typedef uint32_t cyg_resolution_t;

#define CYGNUM_KERNEL_SCHED_PRIORITIES 32
#define CYG_THREAD_MIN_PRIORITY 31
#define CYG_THREAD_MAX_PRIORITY 0

// Interrupt service routine results.
#define CYG_ISR_HANDLED 1u
#define CYG_ISR_CALL_DSR 2u

// Flag wait modes.
#define CYG_FLAG_WAITMODE_AND ((cyg_flag_mode_t)0)
#define CYG_FLAG_WAITMODE_OR ((cyg_flag_mode_t)2)
#define CYG_FLAG_WAITMODE_CLR ((cyg_flag_mode_t)1)

// Thread states reported by cyg_thread_get_info.
#define CYG_THREAD_STATE_RUNNING 0
#define CYG_THREAD_STATE_SLEEPING 1
#define CYG_THREAD_STATE_COUNTSLEEP 2
#define CYG_THREAD_STATE_SUSPENDED 4
#define CYG_THREAD_STATE_CREATING 8
#define CYG_THREAD_STATE_EXITED 16

typedef void cyg_thread_entry_t(cyg_addrword_t data);
typedef cyg_uint32 cyg_ISR_t(cyg_vector_t vector, cyg_addrword_t data);
typedef void cyg_DSR_t(cyg_vector_t vector, cyg_ucount32 count, cyg_addrword_t data);
typedef void cyg_alarm_t(cyg_handle_t alarm, cyg_addrword_t data);
typedef void cyg_exception_handler_t(cyg_addrword_t data, cyg_code_t exception_number,
                                     cyg_addrword_t info);

// Thread object. The kernel keeps its bookkeeping on the host side; the
// object holds the link to it and what firmware may read directly.
struct cyg_thread {
    uint32_t magic;        // live-object marker of the kernel
    uint32_t slot;         // host-side record index
    cyg_addrword_t entry_data;
    uint32_t stack_base;   // stack area given at creation (firmware memory)
    uint32_t stack_size;
    uint16_t id;           // unique thread id (1, 2, ...; never reused)
    uint16_t exited;       // non-zero once the thread has exited or was killed
    const char* name;
    uint32_t reserved[8];
};

struct cyg_sem_t {
    int32_t count;
    uint32_t magic;
    uint32_t reserved[2];
};

struct cyg_mutex_t {
    uint32_t locked;       // non-zero while owned
    cyg_handle_t owner;    // handle of the owning thread, 0 when free
    uint32_t reserved[2];
};

struct cyg_flag_t {
    cyg_flag_value_t value;
    uint32_t magic;
    uint32_t reserved[2];
};

struct cyg_counter {
    cyg_tick_count_t value;
    uint32_t magic;
    uint32_t slot;
};

struct cyg_alarm {
    uint32_t magic;
    cyg_handle_t counter;
    cyg_alarm_t* fn;
    cyg_addrword_t data;
    cyg_tick_count_t trigger;
    cyg_tick_count_t interval;
    uint32_t enabled;
    uint32_t seq;          // insertion order among equal triggers
};

struct cyg_interrupt {
    uint32_t magic;
    cyg_vector_t vector;
    cyg_priority_t priority;
    cyg_ISR_t* isr;
    cyg_DSR_t* dsr;
    cyg_addrword_t data;
    cyg_ucount32 dsr_count;    // DSR posts not yet served
    cyg_ucount32 dsr_calls;    // DSR calls so far
    uint32_t attached;
    cyg_interrupt* next_on_vector;  // chain of objects sharing the vector
    cyg_interrupt* next_dsr;        // pending-DSR list link
};

struct cyg_thread_info {
    cyg_handle_t handle;
    cyg_uint16 id;
    cyg_uint32 state;
    const char* name;
    cyg_priority_t set_pri;
    cyg_priority_t cur_pri;
    cyg_addrword_t stack_base;  // stack the thread really runs on
    cyg_uint32 stack_size;
    cyg_uint32 stack_used;
};

// ---- scheduler
void cyg_scheduler_start(void);
void cyg_scheduler_lock(void);
void cyg_scheduler_unlock(void);
void cyg_scheduler_safe_lock(void);
cyg_ucount32 cyg_scheduler_read_lock(void);

// ---- threads
void cyg_thread_create(cyg_addrword_t sched_info, cyg_thread_entry_t* entry,
                       cyg_addrword_t entry_data, const char* name, void* stack_base,
                       cyg_ucount32 stack_size, cyg_handle_t* handle, cyg_thread* thread);
void cyg_thread_exit(void);
cyg_bool_t cyg_thread_delete(cyg_handle_t thread);
void cyg_thread_suspend(cyg_handle_t thread);
void cyg_thread_resume(cyg_handle_t thread);
void cyg_thread_kill(cyg_handle_t thread);
void cyg_thread_release(cyg_handle_t thread);
void cyg_thread_yield(void);
cyg_handle_t cyg_thread_self(void);
cyg_handle_t cyg_thread_idle_thread(void);
void cyg_thread_set_priority(cyg_handle_t thread, cyg_priority_t priority);
cyg_priority_t cyg_thread_get_priority(cyg_handle_t thread);
cyg_priority_t cyg_thread_get_current_priority(cyg_handle_t thread);
void cyg_thread_delay(cyg_tick_count_t delay);
cyg_addrword_t cyg_thread_get_data(cyg_handle_t thread);
cyg_bool_t cyg_thread_has_exited(cyg_handle_t thread);
cyg_uint16 cyg_thread_get_id(cyg_handle_t thread);
cyg_bool_t cyg_thread_get_next(cyg_handle_t* thread, cyg_uint16* id);
cyg_bool_t cyg_thread_get_info(cyg_handle_t thread, cyg_uint16 id, cyg_thread_info* info);
// The stack the thread runs on, without measuring its use (get_info does).
cyg_addrword_t cyg_thread_get_stack_base(cyg_handle_t thread);
cyg_uint32 cyg_thread_get_stack_size(cyg_handle_t thread);
cyg_handle_t cyg_thread_find(cyg_uint16 id);

// ---- semaphores
void cyg_semaphore_init(cyg_sem_t* sem, cyg_count32 val);
void cyg_semaphore_destroy(cyg_sem_t* sem);
cyg_bool_t cyg_semaphore_wait(cyg_sem_t* sem);
cyg_bool_t cyg_semaphore_timed_wait(cyg_sem_t* sem, cyg_tick_count_t abstime);
cyg_bool_t cyg_semaphore_trywait(cyg_sem_t* sem);
void cyg_semaphore_post(cyg_sem_t* sem);
void cyg_semaphore_peek(cyg_sem_t* sem, cyg_count32* val);

// ---- mutexes (priority inheritance)
void cyg_mutex_init(cyg_mutex_t* mutex);
void cyg_mutex_destroy(cyg_mutex_t* mutex);
cyg_bool_t cyg_mutex_lock(cyg_mutex_t* mutex);
cyg_bool_t cyg_mutex_trylock(cyg_mutex_t* mutex);
void cyg_mutex_unlock(cyg_mutex_t* mutex);
cyg_handle_t cyg_mutex_owner(const cyg_mutex_t* mutex);

// ---- flags
void cyg_flag_init(cyg_flag_t* flag);
void cyg_flag_destroy(cyg_flag_t* flag);
void cyg_flag_setbits(cyg_flag_t* flag, cyg_flag_value_t value);
void cyg_flag_maskbits(cyg_flag_t* flag, cyg_flag_value_t value);
cyg_flag_value_t cyg_flag_wait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode);
cyg_flag_value_t cyg_flag_timed_wait(cyg_flag_t* flag, cyg_flag_value_t pattern,
                                     cyg_flag_mode_t mode, cyg_tick_count_t abstime);
cyg_flag_value_t cyg_flag_poll(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode);
cyg_flag_value_t cyg_flag_peek(cyg_flag_t* flag);

// ---- clock, counters and alarms (one tick = 10 ms of the real-time clock)
cyg_handle_t cyg_real_time_clock(void);
void cyg_clock_to_counter(cyg_handle_t clock, cyg_handle_t* counter);
cyg_tick_count_t cyg_current_time(void);
void cyg_counter_create(cyg_handle_t* handle, cyg_counter* counter);
void cyg_counter_delete(cyg_handle_t counter);
cyg_tick_count_t cyg_counter_current_value(cyg_handle_t counter);
void cyg_counter_tick(cyg_handle_t counter);
void cyg_alarm_create(cyg_handle_t counter, cyg_alarm_t* alarmfn, cyg_addrword_t data,
                      cyg_handle_t* handle, cyg_alarm* alarm);
void cyg_alarm_delete(cyg_handle_t alarm);
void cyg_alarm_initialize(cyg_handle_t alarm, cyg_tick_count_t trigger,
                          cyg_tick_count_t interval);
void cyg_alarm_get_times(cyg_handle_t alarm, cyg_tick_count_t* trigger,
                         cyg_tick_count_t* interval);
void cyg_alarm_enable(cyg_handle_t alarm);
void cyg_alarm_disable(cyg_handle_t alarm);

// ---- interrupts (vectors 1..15 of the LEON2 interrupt controller)
void cyg_interrupt_create(cyg_vector_t vector, cyg_priority_t priority, cyg_addrword_t data,
                          cyg_ISR_t* isr, cyg_DSR_t* dsr, cyg_handle_t* handle,
                          cyg_interrupt* intr);
void cyg_interrupt_delete(cyg_handle_t interrupt);
void cyg_interrupt_attach(cyg_handle_t interrupt);
void cyg_interrupt_detach(cyg_handle_t interrupt);
void cyg_interrupt_mask(cyg_vector_t vector);
void cyg_interrupt_unmask(cyg_vector_t vector);
void cyg_interrupt_mask_intunsafe(cyg_vector_t vector);
void cyg_interrupt_unmask_intunsafe(cyg_vector_t vector);
void cyg_interrupt_acknowledge(cyg_vector_t vector);
// Trigger of a vector: level (1) or edge (0), active high (up 1) or low.
// The LEON2 controller latches every request, so this only checks the vector.
void cyg_interrupt_configure(cyg_vector_t vector, cyg_bool_t level, cyg_bool_t up);
void cyg_interrupt_post_dsr(cyg_handle_t interrupt);
void cyg_interrupt_disable(void);
void cyg_interrupt_enable(void);

// Our additions for the time base: read and replace the routine the kernel
// calls first for a vector. The replaced routine may be chained by calling it.
struct cyg_vector_isr {
    cyg_ISR_t* isr;
    cyg_addrword_t data;
};
cyg_vector_isr cyg_interrupt_get_vector_isr(cyg_vector_t vector);
void cyg_interrupt_set_vector_isr(cyg_vector_t vector, cyg_vector_isr routine);

// ---- exceptions (trap vectors 16..26)
#define CYGNUM_HAL_EXCEPTION_MIN 16
#define CYGNUM_HAL_EXCEPTION_MAX 26
void cyg_exception_set_handler(cyg_code_t exception_number, cyg_exception_handler_t* new_handler,
                               cyg_addrword_t new_data, cyg_exception_handler_t** old_handler,
                               cyg_addrword_t* old_data);

// The application's start hook, run before the scheduler starts.
void cyg_user_start(void);

}  // extern "C"
