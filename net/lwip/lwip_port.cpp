// The IP stack's port to this system: time, random numbers, critical
// sections, assertions, and its timeout list.
//
// The stack runs without a thread of its own; its periodic work is posted
// by the socket layer's timers and the PPP machine's timeouts are the
// dial-up service's, run in the "CP task". Buffers are taken and released from other tasks too, so the
// stack's critical sections hold the kernel's scheduler lock.
#include "lwip/opt.h"
#include "lwip/sys.h"
#include "lwip/timeouts.h"

#include <cyg/kernel/kapi.h>

#include "net/dialup.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_random.h"

#include <cstring>

namespace {

// The report code of an assertion or error check inside the stack.
constexpr uint32_t kStackAssertReport = 307;

// A short fingerprint of the asserting file's name for the report.
uint32_t NameCode(const char* file) {
    uint32_t h = 2166136261u;
    for (const char* c = file; c && *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
    return h;
}

}  // namespace

extern "C" {

u32_t sys_now(void) { return static_cast<u32_t>(OS_GetTimeMs()); }

u32_t sys_jiffies(void) { return static_cast<u32_t>(OS_GetTimeMs()); }

sys_prot_t sys_arch_protect(void) {
    cyg_scheduler_lock();
    return 0;
}

void sys_arch_unprotect(sys_prot_t) { cyg_scheduler_unlock(); }

uint32_t radio_lwip_rand(void) {
    return (static_cast<uint32_t>(UTIL_Random16()) << 16) ^ static_cast<uint32_t>(UTIL_Random16());
}

void radio_lwip_assert(const char*, const char* file, int line) {
    SYSERR_Report(kStackAssertReport, 0, NameCode(file), static_cast<uint32_t>(line));
}

// The stack's timeouts (the PPP machine's) are the dial-up service's: each
// runs in the "CP task" when its own timer expires, so there is no list to
// check here.
void sys_timeouts_init(void) {}

void sys_timeout(u32_t msecs, sys_timeout_handler handler, void* arg) { DIALUP_PppTimeout(msecs, handler, arg); }

void sys_untimeout(sys_timeout_handler handler, void* arg) { DIALUP_PppUntimeout(handler, arg); }

void sys_check_timeouts(void) {}

}  // extern "C"
