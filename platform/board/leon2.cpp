/*
 * Keeps the registers of the on-chip peripherals without ticking anything: a running timer is held
 * as the absolute time of its next underflow, and a counter read works back from that time.
 * Register writes move or clear those times, and Fire turns the ones that have come due into
 * pending interrupt bits. Read and Write take the time from the kernel, while Fire is handed it.
 * Addresses without behaviour of their own fall through to a plain register array.
 */
#include "board/leon2.h"

#include "hal/hal_io.h"
#include "kernel_core.h"

namespace plat {

namespace {
constexpr uint32_t kBlockBase = 0x80000000;
// Stripped when the cache control register is read, though the stored word keeps them, so software
// never sees a flush still under way.
constexpr uint32_t kCacheFlushBits = (1u << 21) | (1u << 22) | 0xC000u;
}  // namespace

void Leon2::Reset() { *this = Leon2{}; }

void Leon2::Timer::WriteControl(uint32_t value, uint64_t now) {
    // Taken before control and underflow change, because a running counter exists only as a
    // distance to the old underflow.
    const uint32_t current = Counter(now);
    control = value & 7u;
    if ((control & leon2::kTimerEnable) == 0) {
        frozen = current;
        underflow = kNever;
        return;
    }
    // Without the load bit the count goes on from where it stood. With it, a reload of 99 written
    // at time 1000 gives underflow 1100, so the counter reads 99 at once and 0 at 1099.
    const uint32_t start = (control & leon2::kTimerLoad) ? (reload & width_mask) : current;
    control &= ~leon2::kTimerLoad;  // the load bit acts once and reads back clear
    underflow = now + start + 1;
}

void Leon2::Timer::WriteCounter(uint32_t value, uint64_t now) {
    value &= width_mask;
    if (underflow == kNever) {
        frozen = value;
    } else {
        underflow = now + value + 1;
    }
}

void Leon2::Timer::FireIfDue(uint64_t now, uint32_t& pending) {
    // One call may cover several periods, which merge into a single pending bit. With a reload of
    // 9, underflow 100 and now 125, the underflow steps through 110 and 120 to 130.
    while (underflow != kNever && underflow <= now) {
        pending |= 1u << vector;
        if (control & leon2::kTimerReload) {
            // Counted from the old underflow and not from now, so late processing causes no drift.
            underflow += static_cast<uint64_t>(reload & width_mask) + 1;
        } else {
            control &= ~leon2::kTimerEnable;
            frozen = width_mask;  // the counter wraps to all ones and stops
            underflow = kNever;
        }
    }
}

bool Leon2::Fire(uint64_t now) {
    timer1_.FireIfDue(now, pending_);
    timer2_.FireIfDue(now, pending_);
    // Checked after the timers, so their pending bits are set even when the call reports an
    // expiry. Clearing the time makes each expiry be reported once.
    if (watchdog_expiry_ <= now) {
        watchdog_expiry_ = kNever;
        return true;
    }
    return false;
}

uint32_t Leon2::Read(uint32_t address, unsigned /*size*/) {
    const uint64_t now = kernel::K().now;
    switch (address) {
        case leon2::kTimer1Counter: return timer1_.Counter(now);
        case leon2::kTimer1Reload: return timer1_.reload;
        case leon2::kTimer1Control: return timer1_.control;
        case leon2::kTimer2Counter: return timer2_.Counter(now);
        case leon2::kTimer2Reload: return timer2_.reload;
        case leon2::kTimer2Control: return timer2_.control;
        case leon2::kPrescalerCounter: return 0;
        case leon2::kPrescalerReload: return prescaler_reload_;
        case leon2::kWatchdog:
            return watchdog_expiry_ == kNever
                       ? 0
                       : static_cast<uint32_t>(watchdog_expiry_ - now) & 0xFFFFFF;
        case leon2::kIrqMask: return mask_;
        case leon2::kIrqPending: return pending_;
        case leon2::kIrqForce: return 0;
        case leon2::kIrqClear: return 0;
        case leon2::kCacheCtrl: return regs_[(address - kBlockBase) / 4] & ~kCacheFlushBits;
        default:
            if (address >= kBlockBase && address < kBlockBase + sizeof(regs_)) {
                return regs_[(address - kBlockBase) / 4];
            }
            return 0;
    }
}

void Leon2::Write(uint32_t address, uint32_t value, unsigned /*size*/) {
    const uint64_t now = kernel::K().now;
    switch (address) {
        case leon2::kTimer1Counter: timer1_.WriteCounter(value, now); return;
        case leon2::kTimer1Reload: timer1_.reload = value & 0xFFFFFF; return;
        case leon2::kTimer1Control: timer1_.WriteControl(value, now); return;
        case leon2::kTimer2Counter: timer2_.WriteCounter(value, now); return;
        case leon2::kTimer2Reload: timer2_.reload = value & 0xFFFFFF; return;
        case leon2::kTimer2Control: timer2_.WriteControl(value, now); return;
        case leon2::kPrescalerCounter: return;
        case leon2::kPrescalerReload: prescaler_reload_ = value & 0x3FF; return;
        case leon2::kWatchdog:
            // The watchdog counts the loaded value down and resets the board
            // when it reaches zero.
            watchdog_expiry_ = now + (value & 0xFFFFFF);
            return;
        case leon2::kIrqMask: mask_ = value; return;
        // Bit 0 is kept out, since HighestPending uses 0 to mean that no vector is active.
        case leon2::kIrqPending: pending_ = value & 0xFFFEu; return;
        case leon2::kIrqForce: pending_ |= value & 0xFFFEu; return;
        case leon2::kIrqClear: pending_ &= ~value; return;
        default:
            if (address >= kBlockBase && address < kBlockBase + sizeof(regs_)) {
                regs_[(address - kBlockBase) / 4] = value;
            }
            return;
    }
}

Leon2State Leon2::Snapshot() const {
    return Leon2State{mask_,           pending_,
                      timer1_.reload,  timer1_.control,
                      timer2_.reload,  timer2_.control,
                      prescaler_reload_, watchdog_expiry_ != kNever,
                      watchdog_expiry_};
}

}  // namespace plat
