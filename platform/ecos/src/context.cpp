// Kernel threads as user-space contexts on one host thread.
//
// RunKernel's host thread runs every kernel thread: each has its own stack in
// the low arena, and a switch saves the callee-saved registers on the old
// stack and loads them from the new one. Nothing else runs kernel code, so a
// switch costs a few dozen instructions and no host scheduler is involved.
//
// Under AddressSanitizer every switch is announced to the sanitizer
// (start/finish of a fiber switch) so that it knows which stack is live.
#include <cstdint>

#include "kernel_core.h"

#if defined(__SANITIZE_ADDRESS__)
#define KERNEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_ASAN 1
#endif
#endif
#if defined(KERNEL_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#error "the kernel's context switch is written for x86-64"
#endif

extern "C" {
// Saves the callee-saved registers and the SSE/x87 control words on the
// current stack, stores the stack pointer in *save_sp, and resumes the
// context whose stack pointer is load_sp.
void plat_kernel_switch(void** save_sp, void* load_sp);
// First code of a new context: calls r13(r12) and never returns.
void plat_kernel_context_entry();
}

asm(R"(
    .text
    .p2align 4
    .globl plat_kernel_switch
    .type plat_kernel_switch, @function
plat_kernel_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size plat_kernel_switch, .-plat_kernel_switch

    .p2align 4
    .globl plat_kernel_context_entry
    .type plat_kernel_context_entry, @function
plat_kernel_context_entry:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size plat_kernel_context_entry, .-plat_kernel_context_entry
)");

namespace plat::kernel {
namespace {

// Stack bounds of a context, for the sanitizer: a kernel thread's, or (null)
// the host thread's own stack, where RunKernel waits for the end of the run.
struct Bounds {
    const void* bottom;
    size_t size;
};

[[maybe_unused]] Bounds BoundsOf(const Thread* t) {
    if (t == nullptr) return {K().host_stack_bottom, K().host_stack_size};
    return {t->stack, t->stack_size};
}

// Switch from the running context (k.on_stack) to 'to' (null: RunKernel's),
// whose saved stack pointer is to_sp. 'for_good': the running context is
// never resumed.
void SwitchStacks(void** save_sp, Thread* to, void* to_sp, bool for_good) {
    Kernel& k = K();
#if defined(KERNEL_ASAN)
    void* fake_stack = nullptr;
    const Bounds b = BoundsOf(to);
    __sanitizer_start_switch_fiber(for_good ? nullptr : &fake_stack, b.bottom, b.size);
#else
    (void)for_good;
#endif
    k.on_stack = to;
    plat_kernel_switch(save_sp, to_sp);
#if defined(KERNEL_ASAN)
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
}

extern "C" void ContextMain(Thread* self) {
    Kernel& k = K();
#if defined(KERNEL_ASAN)
    const void* from_bottom = nullptr;
    size_t from_size = 0;
    __sanitizer_finish_switch_fiber(nullptr, &from_bottom, &from_size);
    if (self == k.idle) {  // the first switch of a run comes from RunKernel
        k.host_stack_bottom = from_bottom;
        k.host_stack_size = from_size;
    }
#endif
    try {
        ThreadBody(self);
    } catch (const ThreadEnd&) {
    }
    // Unwound (UnwindContext): back to the context that asked for it.
    self->finished = true;
    void* unused = nullptr;
    SwitchStacks(&unused, k.unwind_requester, *k.unwind_return_sp, true);
    __builtin_unreachable();
}

}  // namespace

void StartContext(Thread* t) {
    t->stack_size = K().cfg.host_stack_bytes;
    t->stack = static_cast<uint8_t*>(AllocLowStack(t->stack_size));
    // The first switch to it pops these and returns into the entry code.
    auto* p = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(t->stack) + t->stack_size) &
                                          ~uintptr_t{15});
    *--p = 0;  // a null return address ends stack walks
    *--p = 0;
    *--p = reinterpret_cast<uint64_t>(&plat_kernel_context_entry);
    *--p = 0;                                          // rbp
    *--p = 0;                                          // rbx
    *--p = reinterpret_cast<uint64_t>(t);              // r12: argument
    *--p = reinterpret_cast<uint64_t>(&ContextMain);   // r13: function
    *--p = 0;                                          // r14
    *--p = 0;                                          // r15
    *--p = 0x1F80u | (uint64_t{0x037F} << 32);         // default MXCSR, x87 control word
    t->sp = p;
    t->started = true;
}

void Resume(Thread* self, Thread* next) {
    SwitchStacks(&self->sp, next, next->sp, false);
    if (self->doomed) throw ThreadEnd{};
}

void EnterFromHost(Thread* first) { SwitchStacks(&K().host_sp, first, first->sp, false); }

void ReturnToHost(Thread* self) {
    SwitchStacks(&self->sp, nullptr, K().host_sp, false);
    throw ThreadEnd{};  // resumed only to be unwound
}

void UnwindContext(Thread* t) {
    Kernel& k = K();
    if (!t->started || t->finished || t == k.on_stack) return;
    t->doomed = true;
    Thread* const cur = k.cur;
    Thread* const requester = k.unwind_requester;
    void** const return_sp = k.unwind_return_sp;
    const bool was_unwinding = k.f.unwinding;
    k.cur = t;
    k.f.unwinding = true;
    k.unwind_requester = k.on_stack;
    void* back = nullptr;
    k.unwind_return_sp = &back;
    SwitchStacks(&back, t, t->sp, false);
    k.f.unwinding = was_unwinding;
    k.unwind_requester = requester;
    k.unwind_return_sp = return_sp;
    k.cur = cur;
}

void ReleaseStack(Thread* t) {
    if (t->stack == nullptr) return;
#if defined(KERNEL_ASAN)
    __asan_unpoison_memory_region(t->stack, t->stack_size);
#endif
    FreeLowStack(t->stack, t->stack_size);
    t->stack = nullptr;
}

}  // namespace plat::kernel
