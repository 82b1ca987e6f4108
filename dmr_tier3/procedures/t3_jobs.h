// The Tier III job queue: every piece of deferred Tier III work (requests of
// the rest of the radio, received PDUs, layer-2 completions, channel
// acquisition, release and sampling, tick reports, the stop) is a typed job
// in one ordered queue of the "CP task".
//
// A job names the timeslots of the current channel it needs (bits 14-15 of
// its flags). A transmission that occupies a timeslot marks it busy for its
// owner (T3_MarkTimeslotsBusy); a job that needs a busy timeslot waits while
// later jobs that do not collide run. Immediate types go ahead of every
// ordinary job and run whatever is busy. A job of a take-over type releases
// the timeslots its own type holds when it is submitted.
//
// Timers: a guard per timeslot (4000 ms after the last marking: a timeslot
// never released is a fatal stop naming it and its owner) and a periodic
// supervision (4500 ms: a job queued across two runs is reported).
//
// Submissions come from any context; the queue, the busy mask and the owners
// are guarded by the scheduler lock. Jobs run only in the "CP task", from
// the runner, never with the lock held.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

// Called with the job's copy of its argument (null when it has none).
typedef void T3_JobFn(void* argument);

// A job, copied by value into the queue (24 bytes, as the record is laid
// out on the radio).
struct T3_Job {
    uint32_t type;          // 1..3, 5..45
    uint32_t logicalChannel;  // 1 in every submission; only for default flags
    uint16_t timeslotFlags;   // 0x4000 timeslot 1, 0x8000 timeslot 2 (bits 0-11 ignored)
    uint16_t spare;
    OS_Fn32<T3_JobFn> callback;  // may be null
    OS_Ptr32<void> argument;     // caller's data, copied at submission
    uint16_t argumentLength;     // bytes
    uint16_t sequence;           // assigned by the queue
};
static_assert(sizeof(T3_Job) == 24);

inline constexpr uint32_t T3_JOB_QUEUE_SIZE = 20;
inline constexpr uint16_t T3_TIMESLOT_1 = 0x4000;
inline constexpr uint16_t T3_TIMESLOT_2 = 0x8000;
inline constexpr uint16_t T3_TIMESLOTS_BOTH = 0xC000;
inline constexpr uint32_t T3_JOB_GUARD_MS = 4000;
inline constexpr uint32_t T3_JOB_SUPERVISION_MS = 4500;

// Queue states.
inline constexpr uint32_t T3_JOBS_NOT_OPENED = 0;
inline constexpr uint32_t T3_JOBS_OPEN = 1;
inline constexpr uint32_t T3_JOBS_CLOSED = 2;

// Job types with a fixed meaning here.
inline constexpr uint32_t T3_JOB_STATUS_UPDATE = 3;   // both timeslots, duplicates dropped
inline constexpr uint32_t T3_JOB_SINGLE_REQUEST = 12;  // at most one queued
inline constexpr uint32_t T3_JOB_TYPE_LAST = 45;

// Error reports.
inline constexpr uint32_t T3_ERR_JOB_BAD_TYPE = 276;
inline constexpr uint32_t T3_ERR_JOB_MARK_BUSY = 316;
inline constexpr uint32_t T3_ERR_JOB_TAKEOVER_NO_SLOTS = 514;
inline constexpr uint32_t T3_ERR_JOB_REMOVE_INDEX = 809;
inline constexpr uint32_t T3_ERR_JOB_BUSY_MASK = 940;
inline constexpr uint32_t T3_ERR_JOB_WAITING = 1047;

// Timeslot records (cleared at Tier III start and stop).
struct T3_TimeslotRecord {
    uint32_t logicalChannel;  // 1..3, 0 = none
    uint16_t flags;
    uint32_t value;           // 255 = none
};

extern "C" {

// Queues a copy of the job (and of its argument); the caller's record and
// argument may be reused at once. Dropped silently while the queue is
// closed; a bad type is reported (276) and dropped. The runner is posted
// to the "CP task" in every case but the closed queue.
void T3_SubmitJob(const T3_Job* job);
// Resets and opens the queue unless it is open; starts the supervision.
void T3_JobQueueOpen(void);
// The Tier III periodic 4500 ms timer of the start beside MPT1327: the
// queue's supervision, started by opening the queue.
void T3_StartPeriodicTimer(void);
// Closes and resets the queue: later submissions are dropped until it is
// opened again.
void T3_JobQueueClose(void);
// Frees every queued argument, clears the queue, the busy mask and the
// owners, stops the guards and deletes the supervision timer.
void T3_JobQueueReset(void);
// Marks the timeslots of flags (none = both) busy for owner and (re)starts
// their guards; an already busy one is reported (316) and marked anyway.
void T3_MarkTimeslotsBusy(uint16_t flags, uint32_t owner);
// Whether a job needing these timeslots collides with the busy mask.
bool T3_JobConflicts(uint16_t flags);
bool T3_IsImmediateJobType(uint32_t type);
// Clears the timeslot record of each flagged timeslot to {0, 0, 255}.
void T3_ClearTimeslotRecords(uint16_t flags);
// "CP task": runs every job that may run now, in queue order.
void T3_RunJobs(void* unused);
// Removes entry i and frees its argument (809 for a bad index).
void T3_RemoveJob(uint32_t index);

// ---- inspection (tests and diagnostics)
uint32_t T3_JobQueueState(void);
uint32_t T3_JobCount(void);
// Entry i (null above the count).
const T3_Job* T3_JobAt(uint32_t index);
uint16_t T3_BusyTimeslots(void);
// Owner of timeslot 1 (which 0) or 2 (which 1).
uint32_t T3_TimeslotOwner(uint32_t which);
T3_TimeslotRecord T3_GetTimeslotRecord(uint32_t which);
// Sets the sequence counter (the next job gets value + 1, 0 skipped).
void T3_SetJobSequenceForTest(uint16_t value);
// Forgets everything (timers included, not freed) as at power-on: for a
// test's fresh boot.
void T3_JobQueueForgetForTest(void);
}
