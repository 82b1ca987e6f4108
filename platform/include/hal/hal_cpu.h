// Processor-level services: the interrupt level, the processor status word,
// register-window flushes, software traps and the final jump of a restart.
#pragma once

#include <cstdint>

extern "C" {
// Raise the processor interrupt level to 15 (all interrupts masked) and return
// the previous state for HAL_RestoreInterrupts. Nests freely.
uint32_t HAL_DisableInterrupts(void);
void HAL_RestoreInterrupts(uint32_t old_state);
// Lower the interrupt level to 0 (all interrupts allowed).
void HAL_EnableInterrupts(void);
int HAL_InterruptsEnabled(void);

// The processor status register as the firmware would read it: supervisor
// mode, traps enabled, and the interrupt level in bits 8-11.
uint32_t HAL_ReadPsr(void);

// True when p lies in the memory of the stacks the threads run on.
int HAL_IsStackAddress(const volatile void* p);

// Write the register windows to the stack (nothing to do on the host).
void HAL_FlushWindows(void);

// Software trap 'number' (trap type 0x80 + number): runs the exception handler
// installed for vector 16, or ends the run when there is none. Trap 1 is the
// debugger hook and returns at once.
void HAL_SoftwareTrap(uint32_t number);

// The processor state at a trap raised by a faulting instruction (a host
// fault of a kernel thread): valid while the exception handler runs.
struct HAL_TrapContext {
    uint32_t pc;        // address of the trapped instruction
    uint32_t sp;        // stack pointer at the trap
    const void* frame;  // frame pointer at the trap, for a stack walk
    uint32_t regs[14];  // general registers, low words (rax rbx rcx rdx rsi rdi r8..r15)
};
// The trapped context while a fault's exception handler runs, else null.
const HAL_TrapContext* HAL_GetTrapContext(void);

// Jump to a fixed entry: the reset entry (0x40400000) restarts the firmware
// without the boot loader; the boot loader entry (0x00011100) passes control
// to it. Ends this run of the firmware.
[[noreturn]] void HAL_JumpTo(uint32_t address);
}
