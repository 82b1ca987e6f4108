// Network voice job queue (see the header).
#include "api/nvs_queue.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrQueueFull = 128;
constexpr uint32_t kErrOwnedTwice = 262;
constexpr uint32_t kErrNoQueue = 0x3C4;
constexpr uint16_t kInitialCapacity = 2;
constexpr uint16_t kGrowth = 2;

// The data is a heap copy owned by the queue, or null for a job without data.
struct Job {
    uint32_t id;
    NVS_JobFunction* fn;
    void* data;
    uint16_t size;
};

// Jobs run from index 0. While owner is not 0 nothing runs: the queue waits for a job with the
// owner's id, which Insert puts first and which ends the ownership.
struct State {
    Job* jobs;
    uint16_t capacity;
    uint16_t count;
    uint8_t initialised;
    uint32_t owner;
    NVS_OwnerTimeoutFunction* timeout;
    OS_Timer* timer;
    uint32_t timer_generation;  // bumped at every (re)start and deletion
};
State g{};

// At most one job of each of these ids is queued. A newer one replaces it and is placed as a new
// arrival, not at the old position.
bool IsReplaceable(uint32_t id) { return id == 2 || id == 5 || id == 23 || id == 25 || id == 26; }
bool IsUrgent(uint32_t id) { return id == 3 || id == 6 || id == 7 || id == 9 || (id >= 18 && id <= 22); }

void CreateQueue() {
    g.jobs = static_cast<Job*>(OS_Calloc(kInitialCapacity, sizeof(Job)));
    g.capacity = kInitialCapacity;
    g.count = 0;
    g.initialised = 1;
}

void DeleteTimer() {
    // Bumped even without a timer, so an expiry already posted to the task no longer matches: a
    // message carrying 5 is ignored once this is 6.
    ++g.timer_generation;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

void RemoveAt(uint16_t index) {
    OS_Free(g.jobs[index].data);
    std::memmove(&g.jobs[index], &g.jobs[index + 1], sizeof(Job) * (g.count - index - 1u));
    --g.count;
}

void InsertAt(uint16_t index, const Job& job) {
    if (g.count == g.capacity) {
        const uint16_t capacity = static_cast<uint16_t>(g.capacity + kGrowth);
        auto* grown = static_cast<Job*>(OS_Calloc(capacity, sizeof(Job)));
        std::memcpy(grown, g.jobs, sizeof(Job) * g.count);
        OS_Free(g.jobs);
        g.jobs = grown;
        g.capacity = capacity;
    }
    std::memmove(&g.jobs[index + 1], &g.jobs[index], sizeof(Job) * (g.count - index));
    g.jobs[index] = job;
    ++g.count;
}

bool Insert(const Job& job) {
    if (g.initialised == 0) CreateQueue();
    // Owner 0 means the queue is free, so a job with id 0 never counts as the owner's.
    const bool owners = job.id != 0 && job.id == g.owner;
    if (IsReplaceable(job.id)) {
        // Done before the limit check, so a replacement still fits into a full queue.
        for (uint16_t i = g.count; i-- > 0;) {
            if (g.jobs[i].id == job.id) {
                RemoveAt(i);
                break;
            }
        }
    }
    if (g.count >= (owners ? NVS_QUEUE_OWNER_LIMIT : NVS_QUEUE_LIMIT)) return false;
    uint16_t at = g.count;
    if (owners) {
        at = 0;
    } else if (IsUrgent(job.id)) {
        // Urgent jobs pass ordinary ones but keep their own order: with 3, 7 and 16 queued, a new
        // 9 goes to index 2.
        at = 0;
        while (at < g.count && IsUrgent(g.jobs[at].id)) ++at;
    }
    InsertAt(at, job);
    // Ownership ends when the job is queued, not when it has run. With owner 16 and jobs 5 and 8
    // waiting, submitting 16 gives 16, 5, 8 and lets NVS_RunJobs go on.
    if (owners) {
        g.owner = 0;
        g.timeout = nullptr;
        DeleteTimer();
    }
    return true;
}

void RunJobsCall(void*) { NVS_RunJobs(); }

// The supervision expiry, in the "PERS task": only the timer's latest start
// counts.
void OwnerExpired(void* payload) {
    uint32_t generation;
    std::memcpy(&generation, payload, sizeof generation);
    if (generation != g.timer_generation || g.timer == nullptr) return;
    OS_TimerDelete(&g.timer);
    ++g.timer_generation;
    NVS_OwnerTimeoutFunction* fn = g.timeout;
    // The ownership is not ended here; the queue stays blocked until something the function
    // starts, such as submitting the owner's job, clears it.
    if (fn != nullptr) fn(g.owner);
}

void OwnerTimerFired(uint32_t* generation) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &OwnerExpired, sizeof(uint32_t));
    std::memcpy(p, generation, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

bool NVS_SubmitJob(uint32_t job_id, NVS_JobFunction* fn, const void* data, uint16_t size) {
    Job job{job_id, fn, nullptr, 0};
    // The caller keeps its buffer. With null data or size 0 the job function gets a null pointer.
    if (data != nullptr && size != 0) {
        job.data = OS_Malloc(size);
        std::memcpy(job.data, data, size);
        job.size = size;
    }
    if (!Insert(job)) {
        OS_Free(job.data);
        SYSERR_Report(kErrQueueFull, SYSERR_CALLER(), job_id, g.count);
        return false;
    }
    // Each accepted job posts a run; one that finds the queue empty or owned returns at once.
    OS_PostCall(OS_TASK_PERS, &RunJobsCall);
    return true;
}

void NVS_OwnQueue(uint32_t job_id, uint32_t timeout_ms, NVS_OwnerTimeoutFunction* fn) {
    if (g.owner != 0) SYSERR_Report(kErrOwnedTwice, SYSERR_CALLER(), g.owner, job_id);
    g.owner = job_id;
    g.timeout = fn;
    if (fn != nullptr && timeout_ms != 0) {
        // Comes before the creation because it changes the generation the new timer has to carry.
        DeleteTimer();
        g.timer = OS_TimerCreateWithArg(&OwnerTimerFired, g.timer_generation);
        OS_TimerStart(g.timer, timeout_ms);
    }
}

// With id 0 this is true while nobody owns the queue.
bool NVS_IsQueueOwner(uint32_t job_id) { return g.owner == job_id; }
uint32_t NVS_GetQueueOwner(void) { return g.owner; }

void NVS_RunJobs(void) {
    // The owner is checked before each job, since the previous one may have taken the queue with
    // NVS_OwnQueue.
    while (g.count != 0 && g.owner == 0) {
        if (g.jobs == nullptr) SYSERR_Fatal(kErrNoQueue, 0, SYSERR_HERE());
        // Copied and taken out before it runs, because its function may submit jobs and so move
        // the array, or reset the queue, which would otherwise free the data too.
        const Job job = g.jobs[0];
        std::memmove(&g.jobs[0], &g.jobs[1], sizeof(Job) * (g.count - 1u));
        --g.count;
        // The second argument is 0 whatever the size, so a function has to know its data's layout.
        // The data is freed on return and must not be kept.
        if (job.fn != nullptr) job.fn(job.data, 0);
        OS_Free(job.data);
    }
}

// Waiting jobs are dropped without running. An empty queue is created again at once, so jobs can
// be submitted straight away.
void NVS_ResetQueue(void) {
    for (uint16_t i = 0; i < g.count; ++i) OS_Free(g.jobs[i].data);
    OS_Free(g.jobs);
    DeleteTimer();
    g.jobs = nullptr;
    g.owner = 0;
    g.timeout = nullptr;
    CreateQueue();
}

uint32_t NVS_QueuedJobCount(void) { return g.count; }
uint32_t NVS_QueuedJobId(uint32_t index) { return index < g.count ? g.jobs[index].id : 0; }

// The queue of an earlier boot is forgotten (its heap and timers are gone).
void NVS_QueueResetForTest(void) { g = State{}; }
}
