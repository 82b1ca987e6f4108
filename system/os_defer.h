// Deferral of work to a moment when the rest of the system is idle.
//
// OS_DeferToBusyBee lets the caller run a function itself when at most one
// message is queued in the whole system (the one it may itself be
// handling); otherwise the request goes to the "BUSY_BEE task", which waits
// until no other task has messages queued, or one clock tick, and posts the
// function back to the caller's task as a call-message. Either way the
// function runs in the caller's task.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

typedef void OS_DeferFunction(uint32_t arg);

// Call-message payloads.
struct OS_BusyBeePayload {
    uint32_t task_id;  // the requesting task
    uint32_t fn;       // OS_DeferFunction, as a 32-bit code address
    uint32_t arg;
};
static_assert(sizeof(OS_BusyBeePayload) == 12);

struct OS_DeferredPayload {
    uint32_t fn;
    uint32_t arg;
};
static_assert(sizeof(OS_DeferredPayload) == 8);

extern "C" {
// True: the caller should run fn (arg) itself now. False: fn (arg) will run
// later in the caller's task.
bool OS_DeferToBusyBee(OS_DeferFunction* fn, uint32_t arg);
// fn (arg) now when OS_DeferToBusyBee says so, else later as above.
void OS_RunOrDefer(OS_DeferFunction* fn, uint32_t arg);
// Call-message bodies: in the "BUSY_BEE task", and back in the requester.
void OS_BusyBeeRequest(void* payload);
void OS_RunDeferred(void* payload);
// The calling task waits until no other task has messages queued, or until
// the kernel tick deadline. A second waiter at a time is a fatal stop.
void OS_WaitSystemIdle(uint64_t deadline);
// Start-up: no waiter, semaphore at 0 (part of the timer service's start).
void OS_IdleWaitInit(void);
}
