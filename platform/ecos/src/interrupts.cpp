// Interrupts: vector routines, the chains of interrupt objects, deferred
// service routines (DSRs) and the processor's interrupt level.
#include <algorithm>

#include "kernel_core.h"

namespace plat::kernel {

// ---------------------------------------------------------------- interrupts

void PostDsr(cyg_interrupt* intr) {
    // Only the step from 0 to 1 puts the object in dsr_list; later posts just raise the count.
    // Three posts before RunDsrs gets there therefore lead to one call of the DSR with count 3.
    if (intr->dsr == nullptr) return;
    if (intr->dsr_count++ == 0) K().dsr_list.push_back(intr);
}

// Walks the whole chain even after one routine has reported the interrupt as handled, so objects
// sharing a vector all get a look. A DSR is posted by its own object's result, while the caller
// gets the results ORed together.
cyg_uint32 DispatchVector(cyg_vector_t vector, cyg_addrword_t) {
    cyg_uint32 result = 0;
    for (cyg_interrupt* i = K().chain[vector]; i != nullptr; i = i->next_on_vector) {
        const cyg_uint32 r = i->isr != nullptr ? i->isr(vector, i->data) : 0;
        if (r & CYG_ISR_CALL_DSR) PostDsr(i);
        result |= r;
    }
    return result;
}

void DeliverInterrupts() {
    Kernel& k = K();
    // Pending requests are read afresh on each pass, so one raised by a routine is taken in the
    // same call. The in_isr test stops a nested call, and a routine that leaves irq above zero
    // ends the loop.
    while (k.irq == 0 && !k.f.in_isr) {
        const unsigned v = k.leon2.HighestPending();
        if (v == 0) return;
        k.leon2.Clear(v);  // the controller clears the request as it is taken
        k.f.in_isr = true;
        const cyg_vector_isr r = k.vector_isr[v];
        if (r.isr != nullptr) r.isr(v, r.data);
        k.f.in_isr = false;
    }
}

void RunDsrs() {
    Kernel& k = K();
    if (k.dsr_list.empty()) return;
    // Holding the lock keeps threads woken by a DSR from running midway. At the end it is set to
    // 0, not restored, so the caller may hold at most one level. With an empty list the lock is
    // left as it was.
    k.lock = 1;
    while (!k.dsr_list.empty()) {
        cyg_interrupt* i = k.dsr_list.front();
        k.dsr_list.pop_front();
        // Count is taken and cleared before the call, so a post made during the DSR queues the
        // object again instead of being lost.
        const cyg_ucount32 count = i->dsr_count;
        i->dsr_count = 0;
        ++i->dsr_calls;
        const char* outer = k.context;
        k.context = "a DSR";
        i->dsr(i->vector, count, i->data);
        k.context = outer;
        // Takes requests that came up during the DSR; what they post joins the list this loop is
        // still draining.
        DeliverInterrupts();
    }
    k.lock = 0;
}

}  // namespace plat::kernel

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- interrupts

void cyg_interrupt_create(cyg_vector_t vector, cyg_priority_t priority, cyg_addrword_t data,
                          cyg_ISR_t* isr, cyg_DSR_t* dsr, cyg_handle_t* handle,
                          cyg_interrupt* intr) {
    if (vector == 0 || vector > 15) Die("interrupt vector %u out of range", vector);
    *intr = cyg_interrupt{};
    intr->magic = kIntrMagic;
    intr->vector = vector;
    intr->priority = priority;
    intr->isr = isr;
    intr->dsr = dsr;
    intr->data = data;
    *handle = Addr32(intr, "interrupt");
}

static cyg_interrupt* I(cyg_handle_t h) {
    auto* i = reinterpret_cast<cyg_interrupt*>(static_cast<uintptr_t>(h));
    if (i == nullptr || i->magic != kIntrMagic) Die("bad interrupt handle %#x", h);
    return i;
}

void cyg_interrupt_delete(cyg_handle_t h) {
    cyg_interrupt_detach(h);
    I(h)->magic = 0;
}

void cyg_interrupt_attach(cyg_handle_t h) {
    cyg_interrupt* i = I(h);
    if (i->attached) return;
    // Appending at the tail makes the routines on a vector run in order of attachment.
    cyg_interrupt** p = &K().chain[i->vector];
    while (*p != nullptr) p = &(*p)->next_on_vector;
    *p = i;
    i->next_on_vector = nullptr;
    i->attached = 1;
}

void cyg_interrupt_detach(cyg_handle_t h) {
    cyg_interrupt* i = I(h);
    if (!i->attached) return;
    for (cyg_interrupt** p = &K().chain[i->vector]; *p != nullptr; p = &(*p)->next_on_vector) {
        if (*p == i) {
            *p = i->next_on_vector;
            break;
        }
    }
    // A DSR posted but not yet run is dropped too, otherwise RunDsrs would reach a detached
    // object.
    auto& dl = K().dsr_list;
    dl.erase(std::remove(dl.begin(), dl.end(), i), dl.end());
    i->dsr_count = 0;
    i->attached = 0;
}

void cyg_interrupt_mask(cyg_vector_t vector) {
    K().leon2.set_mask(K().leon2.mask() & ~(1u << vector));
}

void cyg_interrupt_unmask(cyg_vector_t vector) {
    K().leon2.set_mask(K().leon2.mask() | (1u << vector));
    SafePoint();
}

void cyg_interrupt_mask_intunsafe(cyg_vector_t vector) { cyg_interrupt_mask(vector); }

void cyg_interrupt_unmask_intunsafe(cyg_vector_t vector) { cyg_interrupt_unmask(vector); }

void cyg_interrupt_acknowledge(cyg_vector_t vector) { K().leon2.Clear(vector); }

void cyg_interrupt_configure(cyg_vector_t vector, cyg_bool_t, cyg_bool_t) {
    if (vector == 0 || vector > 15) Die("interrupt vector %u out of range", vector);
}

void cyg_interrupt_post_dsr(cyg_handle_t h) { PostDsr(I(h)); }

void cyg_interrupt_disable(void) { ++K().irq; }

void cyg_interrupt_enable(void) {
    Kernel& k = K();
    if (k.irq > 0 && --k.irq == 0) SafePoint();
}

cyg_vector_isr cyg_interrupt_get_vector_isr(cyg_vector_t vector) { return K().vector_isr[vector & 15]; }

void cyg_interrupt_set_vector_isr(cyg_vector_t vector, cyg_vector_isr routine) {
    K().vector_isr[vector & 15] = routine;
}

// ---- processor interrupt level (hal_cpu.h)

uint32_t HAL_DisableInterrupts(void) { return K().irq++; }

// The state is the depth before the matching disable: nested calls return 0 and 1, and only
// restoring the 0 reaches a safe point.
void HAL_RestoreInterrupts(uint32_t old_state) {
    Kernel& k = K();
    k.irq = old_state;
    if (old_state == 0) SafePoint();
}

void HAL_EnableInterrupts(void) {
    K().irq = 0;
    SafePoint();
}

int HAL_InterruptsEnabled(void) { return K().irq == 0; }

}  // extern "C"
