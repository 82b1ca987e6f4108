// The Tier III job queue (see t3_jobs.h).
#include "dmr_tier3/procedures/t3_jobs.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kSlotMask = T3_TIMESLOTS_BOTH;
constexpr uint32_t kNoValue = 255;

// Shared state of the queue. The scheduler lock guards the jobs, the busy mask and the owners.
// Entries 0 to count - 1 are in use and the rest hold an empty job, so no argument pointer lies
// outside the used range.
struct Queue {
    T3_Job jobs[T3_JOB_QUEUE_SIZE];
    uint8_t count;
    uint32_t state;
    uint16_t busy;
    uint32_t owner[2];  // job type that marked timeslot 1 / 2 (0 = none)
    OS_Timer* guard[2];
    OS_Timer* supervision;
    // Sequence numbers queued at the previous supervision run, 0 for an unused entry; that is why
    // the sequence counter skips 0.
    uint16_t snapshot[T3_JOB_QUEUE_SIZE];
    uint16_t sequence = 1;
    T3_TimeslotRecord records[2] = {{0, 0, kNoValue}, {0, 0, kNoValue}};
};
Queue g;

constexpr uint32_t kImmediate[] = {5, 6, 7, 19, 20, 21, 22, 23, 32, 33, 38, 42};
// Types 5, 6, 7, 32, 33 and 42 stand in both lists: they release their timeslots at submission and
// also run ahead of ordinary jobs.
constexpr uint32_t kTakeOver[] = {3, 5, 6, 7, 32, 33, 39, 40, 41, 42};

template <size_t N>
constexpr bool In(const uint32_t (&list)[N], uint32_t v) {
    for (uint32_t x : list) {
        if (x == v) return true;
    }
    return false;
}

constexpr bool IsTakeOverType(uint32_t t) { return In(kTakeOver, t); }
// Types 3 and 39 act on both timeslots whatever their flags say.
constexpr bool ActsOnBoth(uint32_t t) { return t == 3 || t == 39; }
constexpr bool IsValidType(uint32_t t) { return t != 0 && t != 4 && t <= T3_JOB_TYPE_LAST; }

// Index 0 for timeslot 1, 1 for timeslot 2.
constexpr uint16_t kSlotBit[2] = {T3_TIMESLOT_1, T3_TIMESLOT_2};

uint16_t DefaultFlags(uint32_t logicalChannel) {
    if (logicalChannel < 1 || logicalChannel > 3) return 0;
    for (const T3_TimeslotRecord& r : g.records) {
        if (r.logicalChannel == logicalChannel) return r.flags;
    }
    return 0;
}

// Removes entry i (scheduler locked by the caller); the argument block, if
// still set, is the caller's to free.
void RemoveAt(uint32_t i) {
    // Shifting down keeps the order of the remaining jobs. The vacated last entry is emptied so
    // that a later reset cannot free its argument a second time.
    for (uint32_t k = i; k + 1 < g.count; ++k) g.jobs[k] = g.jobs[k + 1];
    --g.count;
    g.jobs[g.count] = T3_Job{};
}

void StopGuard(uint32_t slot) {
    if (g.guard[slot] != nullptr) OS_TimerStop(g.guard[slot]);
}

// A null pointer and a length of 0 both count as no argument. Two jobs without one are equal, and
// a job with one never equals a job without.
bool SameArgument(const T3_Job& queued, const void* arg, uint16_t length) {
    const bool queuedHas = queued.argument && queued.argumentLength != 0;
    const bool newHas = arg != nullptr && length != 0;
    if (!queuedHas || !newHas) return queuedHas == newHas;
    return queued.argumentLength == length && std::memcmp(queued.argument.get(), arg, length) == 0;
}

// Applies the duplicate rules of types 12 and 3 (scheduler locked by the
// caller); true when the new job is to be dropped.
bool DropsAsDuplicate(const T3_Job& job, const void* arg) {
    if (job.type != T3_JOB_SINGLE_REQUEST && job.type != T3_JOB_STATUS_UPDATE) return false;
    // The search runs from the newest entry and stops at the first of the same type. A status
    // update is thus compared with the latest queued one only: after A and B, a new A is kept,
    // while a second B is dropped.
    for (uint32_t i = g.count; i-- > 0;) {
        T3_Job& q = g.jobs[i];
        if (q.type != job.type) continue;
        if (job.type == T3_JOB_SINGLE_REQUEST) {
            // The queued request is withdrawn and the new one not queued.
            void* block = q.argument.get();
            // The block is fetched beforehand because the removal overwrites the entry that q
            // refers to.
            RemoveAt(i);
            if (block != nullptr) OS_Free(block);
            return true;
        }
        return (q.timeslotFlags & kSlotMask) == (job.timeslotFlags & kSlotMask) &&
               SameArgument(q, arg, job.argumentLength);
    }
    return false;
}

// Timer expiries run in the alarm context: each posts its work to the
// "CP task".
void GuardStop1(void*) { SYSERR_Fatal(T3_TIMESLOT_1, g.owner[0], SYSERR_HERE()); }
void GuardStop2(void*) { SYSERR_Fatal(T3_TIMESLOT_2, g.owner[1], SYSERR_HERE()); }
void Guard1Expired() { OS_PostCall(OS_TASK_CP, GuardStop1); }
void Guard2Expired() { OS_PostCall(OS_TASK_CP, GuardStop2); }

// A job whose sequence number is already in the snapshot was queued at the previous run too, so it
// has waited a whole period. One such job is reported per run, the first in queue order.
void Supervise(void*) {
    for (uint32_t i = 0; i < g.count; ++i) {
        bool seen = false;
        for (uint16_t s : g.snapshot) {
            if (s != 0 && s == g.jobs[i].sequence) {
                seen = true;
                break;
            }
        }
        if (seen) {
            SYSERR_Report(T3_ERR_JOB_WAITING, SYSERR_HERE(), g.jobs[i].type, 0);
            break;
        }
    }
    for (uint32_t i = 0; i < T3_JOB_QUEUE_SIZE; ++i) g.snapshot[i] = i < g.count ? g.jobs[i].sequence : 0;
}
void SupervisionExpired() { OS_PostCall(OS_TASK_CP, Supervise); }

}  // namespace

extern "C" {

bool T3_IsImmediateJobType(uint32_t type) { return In(kImmediate, type); }

// Without timeslot bits a job collides with whatever is busy, so it waits for both timeslots. With
// 0x4000 busy, a need of 0x8000 passes, while 0x4000, 0xC000 and 0 collide.
bool T3_JobConflicts(uint16_t flags) {
    const uint16_t need = flags & kSlotMask;
    switch (g.busy) {
        case 0:
            return false;
        case T3_TIMESLOT_1:
            return need != T3_TIMESLOT_2;
        case T3_TIMESLOT_2:
            return need != T3_TIMESLOT_1;
        case T3_TIMESLOTS_BOTH:
            return true;
        default:
            SYSERR_Report(T3_ERR_JOB_BUSY_MASK, SYSERR_HERE(), g.busy, 0);
            return true;
    }
}

void T3_ClearTimeslotRecords(uint16_t flags) {
    for (uint32_t s = 0; s < 2; ++s) {
        if ((flags & kSlotBit[s]) != 0) g.records[s] = T3_TimeslotRecord{0, 0, kNoValue};
    }
}

// Leaves the queue state to the caller. The guard timers are only stopped, and the next marking of
// their timeslot uses them again.
void T3_JobQueueReset(void) {
    StopGuard(0);
    StopGuard(1);
    if (g.supervision != nullptr) OS_TimerDelete(&g.supervision);
    OS_SchedLock lock;
    for (T3_Job& j : g.jobs) {
        if (j.argument) OS_Free(j.argument.get());
        j = T3_Job{};
    }
    g.count = 0;
    g.busy = 0;
    g.owner[0] = 0;
    g.owner[1] = 0;
}

// Opening an open queue keeps its jobs and marks and only restarts the supervision period.
void T3_JobQueueOpen(void) {
    if (g.state != T3_JOBS_OPEN) {
        T3_JobQueueReset();
        g.state = T3_JOBS_OPEN;
    }
    if (g.supervision == nullptr) g.supervision = OS_TimerCreateCall(SupervisionExpired);
    OS_TimerStartPeriodic(g.supervision, T3_JOB_SUPERVISION_MS);
}

void T3_StartPeriodicTimer(void) { T3_JobQueueOpen(); }

void T3_JobQueueClose(void) {
    // The state changes first, so a submission arriving during the reset is refused instead of
    // being queued.
    g.state = T3_JOBS_CLOSED;
    T3_JobQueueReset();
}

void T3_MarkTimeslotsBusy(uint16_t flags, uint32_t owner) {
    if (g.state == T3_JOBS_CLOSED) return;
    // The opening has to come before the marking, since its reset clears the busy mask and the
    // owners.
    if (g.state != T3_JOBS_OPEN) T3_JobQueueOpen();
    uint16_t slots = flags & kSlotMask;
    if (slots == 0) slots = T3_TIMESLOTS_BOTH;
    if ((slots & g.busy) != 0) SYSERR_Report(T3_ERR_JOB_MARK_BUSY, SYSERR_HERE(), slots, owner);
    OS_SchedLock lock;
    for (uint32_t s = 0; s < 2; ++s) {
        if ((slots & kSlotBit[s]) == 0) continue;
        // The last marking wins: a timeslot that was already busy changes its owner, and its guard
        // time starts again.
        g.owner[s] = owner;
        if (g.guard[s] == nullptr) g.guard[s] = OS_TimerCreateCall(s == 0 ? Guard1Expired : Guard2Expired);
        OS_TimerStart(g.guard[s], T3_JOB_GUARD_MS);
    }
    g.busy |= slots;
}

// Works on a copy of the record: checks the type, fills in missing timeslots, releases those that
// a take-over type holds, applies the duplicate rules, inserts the job and posts the runner.
void T3_SubmitJob(const T3_Job* submitted) {
    if (g.state == T3_JOBS_CLOSED) return;
    if (g.state != T3_JOBS_OPEN) T3_JobQueueOpen();

    T3_Job job = *submitted;
    const void* arg = job.argument.get();
    unsigned locks = 0;
    if (!IsValidType(job.type)) {
        SYSERR_Report(T3_ERR_JOB_BAD_TYPE, SYSERR_HERE(), job.type, 0);
    } else {
        if ((job.timeslotFlags & kSlotMask) == 0) job.timeslotFlags |= DefaultFlags(job.logicalChannel) & kSlotMask;

        // A completion releases the timeslots that its own type marked.
        if (g.busy != 0 && IsTakeOverType(job.type)) {
            uint16_t set = ActsOnBoth(job.type) ? T3_TIMESLOTS_BOTH : (job.timeslotFlags & kSlotMask);
            if (set == 0) {
                SYSERR_Report(T3_ERR_JOB_TAKEOVER_NO_SLOTS, SYSERR_HERE(), job.type, 0);
                set = T3_TIMESLOTS_BOTH;
            } else {
                for (uint32_t s = 0; s < 2; ++s) {
                    // Timeslots held by another type stay busy. If type 5 names both while type 5
                    // owns timeslot 1 and type 40 owns timeslot 2, only timeslot 1 is released.
                    if (g.owner[s] != 0 && g.owner[s] != job.type) set &= static_cast<uint16_t>(~kSlotBit[s]);
                }
            }
            if (T3_JobConflicts(set)) {
                // This lock is kept until the job is in the queue, so no other task can see the
                // timeslots free before the completion that freed them is queued.
                cyg_scheduler_lock();
                ++locks;
                for (uint32_t s = 0; s < 2; ++s) {
                    if ((set & kSlotBit[s]) == 0) continue;
                    g.busy &= static_cast<uint16_t>(~kSlotBit[s]);
                    StopGuard(s);
                    g.owner[s] = 0;
                }
            }
        }

        bool dropped;
        {
            OS_SchedLock lock;
            dropped = DropsAsDuplicate(job, arg);
        }
        if (!dropped) {
            // Checked after the duplicate rules, so a job they drop needs no free entry. A full
            // queue is a fatal stop that carries both owners.
            if (g.count >= T3_JOB_QUEUE_SIZE) SYSERR_Fatal(g.owner[0], g.owner[1], SYSERR_HERE());
            void* block = nullptr;
            uint16_t length = 0;
            if (arg != nullptr && job.argumentLength != 0) {
                // The queue owns this block from here on. It is freed after the job has run, or
                // when the job is removed, withdrawn or cleared by a reset.
                block = OS_Malloc(job.argumentLength);
                std::memcpy(block, arg, job.argumentLength);
                length = job.argumentLength;
            }
            OS_SchedLock lock;
            if (++g.sequence == 0) g.sequence = 1;
            uint32_t at = g.count;
            if (T3_IsImmediateJobType(job.type)) {
                at = 0;
                while (at < g.count && T3_IsImmediateJobType(g.jobs[at].type)) ++at;
                // A new immediate job goes behind the immediate ones already waiting, which keeps
                // their order. With types 5, 19, 8, 11 queued, a new type 42 lands at index 2,
                // before type 8.
                for (uint32_t k = g.count; k > at; --k) g.jobs[k] = g.jobs[k - 1];
            }
            job.argument = block;
            job.argumentLength = length;
            job.sequence = g.sequence;
            g.jobs[at] = job;
            ++g.count;
        }
    }
    while (locks-- > 0) cyg_scheduler_unlock();
    // Posted for a dropped job as well, because a take-over may have freed timeslots for which
    // other jobs wait.
    OS_PostCall(OS_TASK_CP, T3_RunJobs);
}

void T3_RunJobs(void*) {
    for (;;) {
        T3_JobFn* fn = nullptr;
        void* block = nullptr;
        {
            OS_SchedLock lock;
            // The search starts at the front for each job, since the callback just run may have
            // marked timeslots or queued work. With timeslot 1 busy, a job for timeslot 2
            // overtakes an earlier ordinary one for timeslot 1.
            uint32_t i = 0;
            while (i < g.count && !T3_IsImmediateJobType(g.jobs[i].type) && T3_JobConflicts(g.jobs[i].timeslotFlags)) ++i;
            if (i == g.count) return;
            fn = g.jobs[i].callback.get();
            block = g.jobs[i].argument.get();
            // The entry leaves the queue before its callback runs, so a callback that resets the
            // queue cannot free the same block. The runner frees it afterwards, and a callback
            // must copy what it wants to keep.
            RemoveAt(i);
        }
        if (fn != nullptr) fn(block);
        if (block != nullptr) OS_Free(block);
    }
}

void T3_RemoveJob(uint32_t index) {
    void* block = nullptr;
    {
        OS_SchedLock lock;
        if (index >= g.count) {
            SYSERR_Report(T3_ERR_JOB_REMOVE_INDEX, SYSERR_HERE(), index, g.count);
            return;
        }
        block = g.jobs[index].argument.get();
        RemoveAt(index);
    }
    if (block != nullptr) OS_Free(block);
}

uint32_t T3_JobQueueState(void) { return g.state; }
uint32_t T3_JobCount(void) { return g.count; }
// Points into the queue itself, so the entry may change with the next insertion or removal.
const T3_Job* T3_JobAt(uint32_t index) { return index < g.count ? &g.jobs[index] : nullptr; }
uint16_t T3_BusyTimeslots(void) { return g.busy; }
uint32_t T3_TimeslotOwner(uint32_t which) { return which < 2 ? g.owner[which] : 0; }
T3_TimeslotRecord T3_GetTimeslotRecord(uint32_t which) {
    return which < 2 ? g.records[which] : T3_TimeslotRecord{0, 0, kNoValue};
}
void T3_SetJobSequenceForTest(uint16_t value) { g.sequence = value; }
void T3_JobQueueForgetForTest(void) { g = Queue{}; }
}
