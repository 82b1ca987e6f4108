// Host glue of the kernel stand-in: fatal diagnostics, host fault signals as
// processor traps, the low-memory stacks threads run on, and the processor
// functions of hal_cpu.h that are not about interrupts.
#include <signal.h>
#include <ucontext.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "kernel_core.h"

namespace plat::kernel {

void Die(const char* fmt, ...) {
    std::fprintf(stderr, "kernel: ");
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_old_actions[4];
HAL_TrapContext g_trap_context;
int g_fault_depth = 0;

uint32_t Low32(uint64_t v) { return static_cast<uint32_t>(v); }

// The trap a host fault stands for: exception vector and processor trap type.
std::pair<int, uint32_t> TrapOf(int sig, const siginfo_t* si, uintptr_t pc) {
    switch (sig) {
        case SIGILL: return {18, 0x02};
        case SIGFPE:
            if (si->si_code == FPE_INTDIV || si->si_code == FPE_INTOVF) return {26, 0x2A};
            return {24, 0x08};
        case SIGBUS:
            if (si->si_code == BUS_ADRALN) return {23, 0x07};
            return {25, 0x09};
        default:
            if (reinterpret_cast<uintptr_t>(si->si_addr) == pc) return {17, 0x01};
            return {25, 0x09};
    }
}

}  // namespace

void FaultHandler(int sig, siginfo_t* si, void* context) {
    Kernel& k = K();
    uintptr_t pc = 0;
#if defined(__x86_64__)
    const greg_t* gr = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    pc = static_cast<uintptr_t>(gr[REG_RIP]);
    static constexpr int kRegs[14] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_R8,
                                      REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    g_trap_context.pc = Low32(pc);
    g_trap_context.sp = Low32(static_cast<uint64_t>(gr[REG_RSP]));
    g_trap_context.frame = reinterpret_cast<const void*>(static_cast<uintptr_t>(gr[REG_RBP]));
    for (int i = 0; i < 14; ++i) g_trap_context.regs[i] = Low32(static_cast<uint64_t>(gr[kRegs[i]]));
#else
    (void)context;
#endif
    const auto [vector, trap_type] = TrapOf(sig, si, pc);
    const auto& slot = k.exceptions[vector - CYGNUM_HAL_EXCEPTION_MIN];
    if (k.f.running && slot.first != nullptr && ++g_fault_depth <= 3) {
        k.in_fault = true;
        slot.first(slot.second, vector, static_cast<cyg_addrword_t>(trap_type));
        --g_fault_depth;
        k.in_fault = false;
    }
    signal(sig, SIG_DFL);  // no handler, or it returned: the host's own report
    raise(sig);
}

void InstallFaultHandlers() {
    g_fault_depth = 0;
    struct sigaction sa {};
    sa.sa_sigaction = FaultHandler;
    // The handler runs on the faulting thread's own stack: a trap handler may
    // end the run from there (the thread then ends where it stands).
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &sa, &g_old_actions[i]);
}

void RemoveFaultHandlers() {
    for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &g_old_actions[i], nullptr);
}

// ---------------------------------------------------------------- low window

// The window as a section of zero pages without file contents, read-only (so
// that leak checkers do not scan it as data). The link places it at
// kStackBase (CMakeLists.txt); the mappings below replace parts of it.
asm(".pushsection .radio_low_window,\"a\",@nobits\n"
    ".globl radio_low_window_start\n"
    "radio_low_window_start:\n"
    ".skip 0x20800000\n"
    ".globl radio_low_window_end\n"
    "radio_low_window_end:\n"
    ".popsection\n");

void* MapLowWindow(uintptr_t address, size_t size, const char* what, int fd) {
    const auto start = reinterpret_cast<uintptr_t>(radio_low_window_start);
    const auto end = reinterpret_cast<uintptr_t>(radio_low_window_end);
    if (start != kStackBase || address < start || address + size > end) {
        Die("%s at %#lx: the program does not reserve that memory (its low window section "
            "lies at %#lx; link with --section-start=.radio_low_window=0x20000000)",
            what, static_cast<unsigned long>(address), static_cast<unsigned long>(start));
    }
    void* want = reinterpret_cast<void*>(address);
    void* p = fd < 0 ? mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                     : mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (p != want) Die("cannot map %s at %#lx: %s", what, static_cast<unsigned long>(address), std::strerror(errno));
    return p;
}

// ---------------------------------------------------------------- low stacks

namespace {
std::mutex g_stack_mu;
uintptr_t g_stack_next = kStackBase;
constexpr uint32_t kGuard = 4096;
std::multimap<uint32_t, void*> g_free_stacks;
}  // namespace

void* AllocLowStack(uint32_t size) {
    std::lock_guard<std::mutex> g(g_stack_mu);
    auto it = g_free_stacks.find(size);
    if (it != g_free_stacks.end()) {
        void* p = it->second;
        g_free_stacks.erase(it);
        return p;
    }
    if (g_stack_next + kGuard + size > kStackLimit) Die("out of low memory for thread stacks");
    void* want = MapLowWindow(g_stack_next, kGuard + size, "a thread stack");
    g_stack_next += kGuard + size;
    mprotect(want, kGuard, PROT_NONE);  // overflow faults instead of corrupting
    return static_cast<uint8_t*>(want) + kGuard;
}

void FreeLowStack(void* base, uint32_t size) {
    if (base == nullptr) return;
    madvise(base, size, MADV_DONTNEED);  // zero-filled again for the next thread
    std::lock_guard<std::mutex> g(g_stack_mu);
    g_free_stacks.emplace(size, base);
}

namespace {

// The process's page map (-1: not readable here, every page is scanned).
int PageMap() {
    static const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return fd;
}

constexpr uintptr_t kPage = 4096;
constexpr uint64_t kPagePresent = uint64_t{1} << 63;
constexpr uint64_t kPageSwapped = uint64_t{1} << 62;

}  // namespace

// A stack is a private anonymous mapping: a page that is neither present
// nor swapped out has never been written since it was mapped or discarded
// and reads as zero, so the scan passes it without reading it (reading
// would map it, and a 512 KiB stack mostly untouched is the common case).
// Every other page is read as before: the result is the plain scan's.
__attribute__((no_sanitize_address)) uint32_t LowStackUsedBytes(const uint8_t* base, uint32_t size) {
    const int fd = reinterpret_cast<uintptr_t>(base) % 64 == 0 ? PageMap() : -1;
    uint64_t entries[64];
    uintptr_t first_entry = 0, entry_count = 0;  // pages entries[] describes
    uint32_t off = 0;
    while (off + 64 <= size) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(base) + off;
        if (fd >= 0 && at % kPage == 0 && off + kPage <= size) {
            const uintptr_t page = at / kPage;
            if (page - first_entry >= entry_count) {
                const ssize_t got = pread(fd, entries, sizeof entries, static_cast<off_t>(page * sizeof(uint64_t)));
                first_entry = page;
                entry_count = got > 0 ? static_cast<uintptr_t>(got) / sizeof(uint64_t) : 0;
            }
            if (page - first_entry < entry_count &&
                (entries[page - first_entry] & (kPagePresent | kPageSwapped)) == 0) {
                off += kPage;
                continue;
            }
        }
        uint64_t w[8];
        std::memcpy(w, base + off, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) break;
        off += 64;
    }
    while (off + 4 <= size) {
        uint32_t w;
        std::memcpy(&w, base + off, 4);
        if (w != 0) break;
        off += 4;
    }
    return size - off;
}

}  // namespace plat::kernel

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- exceptions

void cyg_exception_set_handler(cyg_code_t exception_number, cyg_exception_handler_t* new_handler,
                               cyg_addrword_t new_data, cyg_exception_handler_t** old_handler,
                               cyg_addrword_t* old_data) {
    if (exception_number < CYGNUM_HAL_EXCEPTION_MIN || exception_number > CYGNUM_HAL_EXCEPTION_MAX) {
        Die("exception vector %d out of range", static_cast<int>(exception_number));
    }
    auto& slot = K().exceptions[exception_number - CYGNUM_HAL_EXCEPTION_MIN];
    if (old_handler != nullptr) *old_handler = slot.first;
    if (old_data != nullptr) *old_data = slot.second;
    slot = {new_handler, new_data};
}

// ---- processor (hal_cpu.h)

uint32_t HAL_ReadPsr(void) {
    // Supervisor, previous supervisor, traps enabled; interrupt level 15 when masked.
    return 0xE0u | (K().irq != 0 ? 0xF00u : 0u);
}

void HAL_FlushWindows(void) {}

int HAL_IsStackAddress(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= plat::kernel::kStackBase && a < plat::kernel::kStackLimit;
}

const HAL_TrapContext* HAL_GetTrapContext(void) { return K().in_fault ? &g_trap_context : nullptr; }

void HAL_SoftwareTrap(uint32_t number) {
    if (number == 1) return;  // debugger hook
    auto& slot = K().exceptions[0];
    if (slot.first == nullptr) {
        std::fprintf(stderr, "kernel: software trap %u without a handler\n", number);
        std::abort();
    }
    slot.first(slot.second, CYGNUM_HAL_EXCEPTION_MIN, 0x80u + number);
}

void HAL_JumpTo(uint32_t address) {
    const plat::RunEnd why = address == leon2::kResetEntry ? plat::RunEnd::kResetEntry
                                                           : plat::RunEnd::kBootLoader;
    // From a fault handler too: the faulting thread ends where it stands.
    if (K().f.running && K().cur != nullptr) EndRun(why);
    std::fprintf(stderr, "jump to %#x outside a kernel run\n", address);
    std::fflush(stderr);
    _exit(why == plat::RunEnd::kResetEntry ? 10 : 11);
}

}  // extern "C"
