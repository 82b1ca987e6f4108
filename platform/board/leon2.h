// Model of the LEON2 on-chip peripherals: timers 1 and 2 with their
// prescaler, the hardware watchdog, the interrupt controller, the memory and
// cache configuration registers.
//
// Time is the board's virtual time in counts of the 1.024 MHz time base (one
// prescaler underflow per count). A timer loaded with L at time t0 reads
// L - (t - t0) and underflows at t0 + L + 1; with the reload bit set it then
// reloads and continues, otherwise it stops.
#pragma once

#include <cstdint>

#include "hal/hal_io.h"
#include "plat/board.h"

namespace plat {

class Leon2 final : public Device {
public:
    static constexpr uint64_t kNever = UINT64_MAX;

    void Reset();
    uint32_t Read(uint32_t address, unsigned size) override;
    // The same for the registers read most (the time base's counter, the
    // interrupt controller), in line for the bus; 'now' is virtual time.
    uint32_t ReadMost(uint32_t address, unsigned size, uint64_t now) {
        switch (address) {
            case leon2::kTimer1Counter: return timer1_.Counter(now);
            case leon2::kIrqPending: return pending_;
            case leon2::kIrqMask: return mask_;
            default: return Read(address, size);
        }
    }
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    // The counters, the watchdog and the pending register.
    bool ReadAdvancesTime(uint32_t address) const override {
        return address == leon2::kTimer1Counter || address == leon2::kTimer2Counter ||
               address == leon2::kPrescalerCounter || address == leon2::kWatchdog || address == leon2::kIrqPending;
    }

    // Earliest time at which a timer underflows or the watchdog expires.
    // (Inline, as the next two: the kernel asks at every register access.)
    uint64_t NextEvent() const {
        uint64_t t = timer1_.underflow;
        if (timer2_.underflow < t) t = timer2_.underflow;
        if (watchdog_expiry_ < t) t = watchdog_expiry_;
        return t;
    }
    // Process every underflow/expiry due at 'now'. Returns true when the
    // watchdog expired (the board resets).
    bool Fire(uint64_t now);

    void Raise(unsigned vector) { pending_ |= 1u << vector; }
    void Clear(unsigned vector) { pending_ &= ~(1u << vector); }
    // Highest pending and enabled vector, 0 when none.
    unsigned HighestPending() const {
        const uint32_t active = pending_ & mask_ & 0xFFFEu;
        return active == 0 ? 0 : 31u - static_cast<unsigned>(__builtin_clz(active));
    }
    uint32_t mask() const { return mask_; }
    void set_mask(uint32_t m) { mask_ = m; }
    Leon2State Snapshot() const;

private:
    struct Timer {
        uint32_t reload = 0;
        uint32_t control = 0;
        uint32_t frozen = 0;         // counter value while stopped
        uint64_t underflow = kNever; // next underflow while running
        uint32_t width_mask = 0xFFFFFF;
        unsigned vector = 0;
        uint32_t Counter(uint64_t now) const {
            if (underflow == kNever) return frozen;
            return static_cast<uint32_t>(underflow - 1 - now) & width_mask;
        }
        void WriteControl(uint32_t value, uint64_t now);
        void WriteCounter(uint32_t value, uint64_t now);
        void FireIfDue(uint64_t now, uint32_t& pending);
    };

    Timer timer1_{.vector = 8};
    Timer timer2_{.vector = 9};
    uint32_t prescaler_reload_ = 0;
    uint64_t watchdog_expiry_ = kNever;
    uint32_t mask_ = 0;
    uint32_t pending_ = 0;
    uint32_t regs_[64] = {};  // plain read-back registers of the block
};

}  // namespace plat
