// Kernel C API: semaphores, mutexes (priority inheritance) and flags.
#include <algorithm>
#include <vector>

#include "kernel_core.h"

namespace plat::kernel {

void WaitQueue::Add(Thread* t) {
    auto it = std::find_if(waiters.begin(), waiters.end(),
                           [t](const Thread* w) { return w->pri > t->pri; });
    waiters.insert(it, t);
}

}  // namespace plat::kernel

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- semaphores

void cyg_semaphore_init(cyg_sem_t* sem, cyg_count32 val) {
    *sem = cyg_sem_t{};
    sem->count = val;
    sem->magic = kSemMagic;
    K().waitqs.erase(sem);
}

void cyg_semaphore_destroy(cyg_sem_t* sem) {
    auto it = K().waitqs.find(sem);
    if (it != K().waitqs.end() && !it->second.empty()) Die("semaphore destroyed with waiters");
    K().waitqs.erase(sem);
    sem->magic = 0;
}

static cyg_bool_t SemWait(cyg_sem_t* sem, uint64_t deadline) {
    Enter();
    if (sem->count > 0) {
        --sem->count;
        Leave();
        return true;
    }
    RequireRunning("cyg_semaphore_wait");
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        Leave();
        return false;
    }
    const Wake w = BlockSelf(&K().waitqs[sem], deadline);
    Leave();
    return w == Wake::kPosted;
}

cyg_bool_t cyg_semaphore_wait(cyg_sem_t* sem) { return SemWait(sem, kNoTimeout); }

cyg_bool_t cyg_semaphore_timed_wait(cyg_sem_t* sem, cyg_tick_count_t abstime) {
    return SemWait(sem, abstime);
}

cyg_bool_t cyg_semaphore_trywait(cyg_sem_t* sem) {
    Enter();
    const bool ok = sem->count > 0;
    if (ok) --sem->count;
    Leave();
    return ok;
}

void cyg_semaphore_post(cyg_sem_t* sem) {
    Enter();
    auto it = K().waitqs.find(sem);
    if (it != K().waitqs.end() && !it->second.empty()) {
        WakeThread(it->second.waiters.front(), Wake::kPosted);
    } else {
        ++sem->count;
    }
    Leave();
}

void cyg_semaphore_peek(cyg_sem_t* sem, cyg_count32* val) { *val = sem->count; }

// ---- mutexes

void cyg_mutex_init(cyg_mutex_t* mutex) {
    *mutex = cyg_mutex_t{};
    K().waitqs.erase(mutex);
}

void cyg_mutex_destroy(cyg_mutex_t* mutex) {
    auto it = K().waitqs.find(mutex);
    if (it != K().waitqs.end() && !it->second.empty()) Die("mutex destroyed with waiters");
    K().waitqs.erase(mutex);
}

cyg_bool_t cyg_mutex_lock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (!k.running) {
        // Before the kernel runs there is one context: a plain flag.
        mutex->locked = 1;
        return true;
    }
    Thread* self = k.cur;
    if (!mutex->locked) {
        mutex->locked = 1;
        mutex->owner = self->handle;
        self->owned.push_back(mutex);
        Leave();
        return true;
    }
    if (mutex->owner == self->handle) Die("thread \"%s\" locks a mutex it already holds", self->name.c_str());
    if (k.in_isr) Die("mutex lock in an interrupt routine");
    self->wait_mutex = mutex;
    const Wake w = BlockSelf(&k.waitqs[mutex], kNoTimeout);
    Leave();
    return w == Wake::kPosted;
}

cyg_bool_t cyg_mutex_trylock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (mutex->locked) {
        Leave();
        return false;
    }
    mutex->locked = 1;
    if (k.running) {
        Thread* self = k.cur;
        mutex->owner = self->handle;
        self->owned.push_back(mutex);
    }
    Leave();
    return true;
}

void cyg_mutex_unlock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (!k.running) {
        mutex->locked = 0;
        mutex->owner = 0;
        return;
    }
    Thread* self = k.cur;
    if (!mutex->locked || mutex->owner != self->handle) {
        Die("thread \"%s\" unlocks a mutex it does not hold", self->name.c_str());
    }
    self->owned.erase(std::remove(self->owned.begin(), self->owned.end(), mutex), self->owned.end());
    auto it = k.waitqs.find(mutex);
    if (it != k.waitqs.end() && !it->second.empty()) {
        // Hand the mutex straight to the most urgent waiter.
        Thread* w = it->second.waiters.front();
        mutex->owner = w->handle;
        w->owned.push_back(mutex);
        WakeThread(w, Wake::kPosted);
        UpdatePriority(w);
    } else {
        mutex->locked = 0;
        mutex->owner = 0;
    }
    UpdatePriority(self);
    Leave();
}

cyg_handle_t cyg_mutex_owner(const cyg_mutex_t* mutex) { return mutex->owner; }

// ---- flags

void cyg_flag_init(cyg_flag_t* flag) {
    *flag = cyg_flag_t{};
    flag->magic = kFlagMagic;
    K().waitqs.erase(flag);
}

void cyg_flag_destroy(cyg_flag_t* flag) {
    K().waitqs.erase(flag);
    flag->magic = 0;
}

static bool FlagSatisfied(cyg_flag_value_t value, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    return (mode & CYG_FLAG_WAITMODE_OR) ? (value & pattern) != 0 : (value & pattern) == pattern;
}

void cyg_flag_setbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    Enter();
    flag->value |= value;
    auto it = K().waitqs.find(flag);
    if (it != K().waitqs.end()) {
        std::vector<Thread*> waiters = it->second.waiters;
        for (Thread* t : waiters) {
            if (!FlagSatisfied(flag->value, t->flag_pattern, t->flag_mode)) continue;
            t->flag_result = flag->value;
            if (t->flag_mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~t->flag_pattern;
            WakeThread(t, Wake::kPosted);
        }
    }
    Leave();
}

void cyg_flag_maskbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    Enter();
    flag->value &= value;
    Leave();
}

static cyg_flag_value_t FlagWait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode,
                                 uint64_t deadline) {
    Enter();
    if (FlagSatisfied(flag->value, pattern, mode)) {
        const cyg_flag_value_t v = flag->value;
        if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
        Leave();
        return v;
    }
    RequireRunning("cyg_flag_wait");
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        Leave();
        return 0;
    }
    Thread* self = K().cur;
    self->flag_pattern = pattern;
    self->flag_mode = mode;
    self->flag_result = 0;
    const Wake w = BlockSelf(&K().waitqs[flag], deadline);
    Leave();
    return w == Wake::kPosted ? self->flag_result : 0;
}

cyg_flag_value_t cyg_flag_wait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    return FlagWait(flag, pattern, mode, kNoTimeout);
}

cyg_flag_value_t cyg_flag_timed_wait(cyg_flag_t* flag, cyg_flag_value_t pattern,
                                     cyg_flag_mode_t mode, cyg_tick_count_t abstime) {
    return FlagWait(flag, pattern, mode, abstime);
}

cyg_flag_value_t cyg_flag_poll(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    if (!FlagSatisfied(flag->value, pattern, mode)) return 0;
    const cyg_flag_value_t v = flag->value;
    if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
    return v;
}

cyg_flag_value_t cyg_flag_peek(cyg_flag_t* flag) { return flag->value; }

}  // extern "C"
