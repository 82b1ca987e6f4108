// Kernel C API: semaphores, mutexes (priority inheritance) and flags.
//
// The waiters of an object are kept in a wait queue of the kernel; the
// object's first reserved word holds the queue's number (1-based, 0: none
// yet). The queue records its object, so a word left over from another run
// or another process (retained RAM) names no queue.
#include <algorithm>
#include <vector>

#include "kernel_core.h"

namespace plat::kernel {

// The strict comparison puts a new thread behind waiters of equal priority, so they are served in
// order of arrival. With waiters at priorities 3, 5 and 9, a new thread at 5 goes in just before
// the 9. A lower number is more urgent, so the front is the next thread to wake.
void WaitQueue::Add(Thread* t) {
    auto it = std::find_if(waiters.begin(), waiters.end(),
                           [t](const Thread* w) { return w->pri > t->pri; });
    waiters.insert(it, t);
}

// With create false a missing queue gives null and leaves the word alone, which callers read as
// nobody waiting. With create true a word that names no matching queue is overwritten with a new
// number: if the table holds two queues, the new one is stored as 3 and found at index 2.
WaitQueue* QueueOf(const void* object, uint32_t& word, bool create) {
    Kernel& k = K();
    // The order of the tests matters: zero and out-of-range words must be ruled out before word -
    // 1 is used as an index.
    if (word != 0 && word <= k.queues.size() && k.queues[word - 1].object == object) {
        return &k.queues[word - 1];
    }
    if (!create) return nullptr;
    k.queues.emplace_back();
    k.queues.back().object = object;
    word = static_cast<uint32_t>(k.queues.size());
    return &k.queues.back();
}

namespace {

bool HasWaiters(const void* object, uint32_t& word) {
    const WaitQueue* q = QueueOf(object, word, false);
    return q != nullptr && !q->empty();
}

bool FlagSatisfied(cyg_flag_value_t value, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    // For value 5 and pattern 6 the OR mode is satisfied, because bit 4 is shared, while the
    // default mode is not, because bit 2 is missing. An empty pattern satisfies the default mode
    // at once and can never satisfy OR.
    return (mode & CYG_FLAG_WAITMODE_OR) ? (value & pattern) != 0 : (value & pattern) == pattern;
}

cyg_bool_t SemWait(const char* call, cyg_sem_t* sem, uint64_t deadline) {
    SafePoint();
    if (sem->count > 0) {
        --sem->count;
        SafePoint();
        return true;
    }
    RequireMayBlock(call);
    // The deadline is an absolute tick, and one equal to the current tick has already passed: at
    // tick 100, a deadline of 100 fails at once and 101 blocks. kNoTimeout is kept out of the
    // comparison.
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        SafePoint();
        return false;
    }
    // A post that finds a waiter wakes it without raising the count, so a thread woken with
    // kPosted already has its unit and must not decrement again. Any other wake reason returns
    // false.
    const Wake w = BlockSelf(QueueOf(sem, sem->reserved[0], true), deadline);
    SafePoint();
    return w == Wake::kPosted;
}

cyg_flag_value_t FlagWait(const char* call, cyg_flag_t* flag, cyg_flag_value_t pattern,
                          cyg_flag_mode_t mode, uint64_t deadline) {
    SafePoint();
    if (FlagSatisfied(flag->value, pattern, mode)) {
        // The value is saved before the clear so the caller sees the bits that satisfied it. With
        // value 7, pattern 3 and CLR, the call returns 7 and leaves 4 in the flag. The clear
        // removes the whole pattern, in OR mode too.
        const cyg_flag_value_t v = flag->value;
        if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
        SafePoint();
        return v;
    }
    RequireMayBlock(call);
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        SafePoint();
        return 0;
    }
    Thread* self = K().cur;
    // The condition is stored in the thread before it blocks because cyg_flag_setbits tests it
    // from there. That call also does the clearing and fills flag_result, so the woken thread does
    // not look at the flag's value again, which may have changed by then.
    self->flag_pattern = pattern;
    self->flag_mode = mode;
    self->flag_result = 0;
    const Wake w = BlockSelf(QueueOf(flag, flag->reserved[0], true), deadline);
    SafePoint();
    return w == Wake::kPosted ? self->flag_result : 0;
}

}  // namespace
}  // namespace plat::kernel

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- semaphores

void cyg_semaphore_init(cyg_sem_t* sem, cyg_count32 val) {
    *sem = cyg_sem_t{};
    sem->count = val;
    sem->magic = kSemMagic;
}

void cyg_semaphore_destroy(cyg_sem_t* sem) {
    // The test has to come before the word is reset, since the word is the only link from the
    // semaphore to its queue.
    if (HasWaiters(sem, sem->reserved[0])) Die("semaphore destroyed with waiters");
    sem->reserved[0] = 0;
    sem->magic = 0;
}

cyg_bool_t cyg_semaphore_wait(cyg_sem_t* sem) { return SemWait("cyg_semaphore_wait", sem, kNoTimeout); }

cyg_bool_t cyg_semaphore_timed_wait(cyg_sem_t* sem, cyg_tick_count_t abstime) {
    return SemWait("cyg_semaphore_timed_wait", sem, abstime);
}

cyg_bool_t cyg_semaphore_trywait(cyg_sem_t* sem) {
    SafePoint();
    const bool ok = sem->count > 0;
    if (ok) --sem->count;
    SafePoint();
    return ok;
}

void cyg_semaphore_post(cyg_sem_t* sem) {
    SafePoint();
    WaitQueue* q = QueueOf(sem, sem->reserved[0], false);
    if (q != nullptr && !q->empty()) {
        // The unit goes straight to the front waiter and the count is left as it is, so a thread
        // calling in later cannot take it first.
        WakeThread(q->waiters.front(), Wake::kPosted);
    } else {
        ++sem->count;
    }
    SafePoint();
}

void cyg_semaphore_peek(cyg_sem_t* sem, cyg_count32* val) { *val = sem->count; }

// ---- mutexes

void cyg_mutex_init(cyg_mutex_t* mutex) { *mutex = cyg_mutex_t{}; }

void cyg_mutex_destroy(cyg_mutex_t* mutex) {
    if (HasWaiters(mutex, mutex->reserved[0])) Die("mutex destroyed with waiters");
    mutex->reserved[0] = 0;
}

cyg_bool_t cyg_mutex_lock(cyg_mutex_t* mutex) {
    SafePoint();
    Kernel& k = K();
    if (!k.f.running) {
        // Before the kernel runs there is one context: a plain flag.
        mutex->locked = 1;
        return true;
    }
    Thread* self = k.cur;
    if (!mutex->locked) {
        mutex->locked = 1;
        mutex->owner = self->handle;
        // The list of held mutexes must match the owner field: every path that sets an owner also
        // adds the mutex to that thread's list, and unlock takes it off.
        self->owned.push_back(mutex);
        SafePoint();
        return true;
    }
    RequireMayBlock("cyg_mutex_lock");
    // Waiting here would never end, because the only thread able to unlock the mutex would be the
    // one asleep.
    if (mutex->owner == self->handle) Die("thread \"%s\" locks a mutex it already holds", self->name.c_str());
    // An owner that was deleted never unlocks: the lock waits as for any
    // held mutex (and a run with nothing else to do ends as a deadlock).
    self->wait_mutex = mutex;
    // On kPosted the unlocking thread has already made this one the owner and added the mutex to
    // its list, so nothing is left to take. After any other wake the caller does not hold the
    // mutex and gets false.
    const Wake w = BlockSelf(QueueOf(mutex, mutex->reserved[0], true), kNoTimeout);
    SafePoint();
    return w == Wake::kPosted;
}

cyg_bool_t cyg_mutex_trylock(cyg_mutex_t* mutex) {
    SafePoint();
    Kernel& k = K();
    // A thread that already holds the mutex gets false here too, whereas cyg_mutex_lock ends the
    // run in that case.
    if (mutex->locked) {
        SafePoint();
        return false;
    }
    mutex->locked = 1;
    if (k.f.running) {
        Thread* self = k.cur;
        mutex->owner = self->handle;
        self->owned.push_back(mutex);
    }
    SafePoint();
    return true;
}

void cyg_mutex_unlock(cyg_mutex_t* mutex) {
    SafePoint();
    Kernel& k = K();
    if (!k.f.running) {
        mutex->locked = 0;
        mutex->owner = 0;
        return;
    }
    Thread* self = k.cur;
    if (!mutex->locked || mutex->owner != self->handle) {
        Die("thread \"%s\" unlocks a mutex it does not hold", self->name.c_str());
    }
    self->owned.erase(std::remove(self->owned.begin(), self->owned.end(), mutex), self->owned.end());
    WaitQueue* q = QueueOf(mutex, mutex->reserved[0], false);
    if (q != nullptr && !q->empty()) {
        // Hand the mutex straight to the most urgent waiter.
        Thread* w = q->waiters.front();
        // The locked field stays 1 through the handover, so no other thread finds the mutex free
        // between the two owners.
        mutex->owner = w->handle;
        w->owned.push_back(mutex);
        WakeThread(w, Wake::kPosted);
        UpdatePriority(w);
    } else {
        mutex->locked = 0;
        mutex->owner = 0;
    }
    // The priority is worked out again only after the mutex has left this thread's list and has
    // its new owner or is free, so the result reflects what the thread still holds.
    UpdatePriority(self);
    SafePoint();
}

cyg_handle_t cyg_mutex_owner(const cyg_mutex_t* mutex) { return mutex->owner; }

// ---- flags

void cyg_flag_init(cyg_flag_t* flag) {
    *flag = cyg_flag_t{};
    flag->magic = kFlagMagic;
}

void cyg_flag_destroy(cyg_flag_t* flag) {
    flag->reserved[0] = 0;
    flag->magic = 0;
}

void cyg_flag_setbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    SafePoint();
    flag->value |= value;
    if (WaitQueue* q = QueueOf(flag, flag->reserved[0], false); q != nullptr) {
        // The loop walks a copy because waking a thread can change the queue it is taken from.
        const std::vector<Thread*> waiters = q->waiters;
        for (Thread* t : waiters) {
            if (!FlagSatisfied(flag->value, t->flag_pattern, t->flag_mode)) continue;
            // Waiters are tested in queue order against the value as earlier ones left it. If bits
            // 1 and 2 are set and the first waiter takes bit 1 with CLR, a second waiter for bit 1
            // stays asleep and the flag ends at 2. The result is stored before the clear so that
            // it includes the consumed bits.
            t->flag_result = flag->value;
            if (t->flag_mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~t->flag_pattern;
            WakeThread(t, Wake::kPosted);
        }
    }
    SafePoint();
}

void cyg_flag_maskbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    SafePoint();
    // The argument names the bits to keep: value 7 with mask 5 leaves 5. Removing bits cannot
    // satisfy a waiter in either mode, so the queue need not be checked.
    flag->value &= value;
    SafePoint();
}

cyg_flag_value_t cyg_flag_wait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    return FlagWait("cyg_flag_wait", flag, pattern, mode, kNoTimeout);
}

cyg_flag_value_t cyg_flag_timed_wait(cyg_flag_t* flag, cyg_flag_value_t pattern,
                                     cyg_flag_mode_t mode, cyg_tick_count_t abstime) {
    return FlagWait("cyg_flag_timed_wait", flag, pattern, mode, abstime);
}

cyg_flag_value_t cyg_flag_poll(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    // Zero means the condition is not met. Unlike the waiting calls, this one neither blocks nor
    // passes a SafePoint.
    if (!FlagSatisfied(flag->value, pattern, mode)) return 0;
    const cyg_flag_value_t v = flag->value;
    if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
    return v;
}

cyg_flag_value_t cyg_flag_peek(cyg_flag_t* flag) { return flag->value; }

}  // extern "C"
