// The host register bus and the board's device models behind it.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

// A device model answering register accesses in an address range.
class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t Read(uint32_t address, unsigned size) = 0;
    virtual void Write(uint32_t address, uint32_t value, unsigned size) = 0;
    // Status and timer registers: a read advances virtual time by a step so
    // that a polling loop ends.
    virtual bool ReadAdvancesTime(uint32_t /*address*/) const { return false; }
    // For such a register: the virtual time before which its reads answer
    // the same however often they are made (a transfer in flight), so that
    // a poll may pass that time in one step when nothing else falls due
    // on the way. 0: no such time, each read is one step.
    virtual uint64_t ReadSteadyUntil(uint32_t /*address*/) const { return 0; }
    // With such a time: the step between the reads of the loop that polls
    // the register, when the device has seen the loop read it at a fixed
    // step. The poll then passes only the reads of that loop that would have
    // answered the same: it stops at the loop's first read at or after the
    // steady time, or at its last read before anything else falls due, so
    // each read the loop does make comes at the time it would have come one
    // step at a time. 0: the poll goes to the steady time itself.
    virtual uint64_t ReadPollStep(uint32_t /*address*/) const { return 0; }
    // A run of 32-bit writes of the given bytes to one register whose writes
    // raise nothing (a transmit FIFO): the same as one Write per byte, in
    // order; a device may take the run at once.
    virtual void WriteRun(uint32_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) Write(address, bytes[i], 4);
    }
};

// Route [base, base + size) to a device. Later mappings must not overlap.
void MapDevice(uint32_t base, uint32_t size, Device* device);
void UnmapDevice(Device* device);

// Raise or clear an interrupt request line of the LEON2 interrupt controller
// (vectors 1..15). Device models call these.
void RaiseIrq(unsigned vector);
void ClearIrq(unsigned vector);

// The LEON2 on-chip block (timers, watchdog, interrupt controller, memory and
// cache configuration) of the running boot.
struct Leon2State {
    uint32_t irq_mask;
    uint32_t irq_pending;
    uint32_t timer1_reload, timer1_control;
    uint32_t timer2_reload, timer2_control;
    uint32_t prescaler_reload;
    bool watchdog_running;
    uint64_t watchdog_expiry;
};
Leon2State Leon2Snapshot();

// The board of one boot: the RAM, the NOR flash and the other device models.
// With a data folder the RAM and the flash are its files (ram.bin, nor.bin:
// they survive the boot); without one they live in process memory (tests),
// and a flash device a test mapped itself is kept.
// Returns false (with the reason on stderr) when a file cannot be used; a
// mapping that cannot be made at its fixed address is a fatal error.
bool SetUpBoard(const char* data_dir);

// The RAM that survives reset: a file mapped at the board's RAM address
// (0x40000000, 8 MiB). Power-on state of a new file is all zero.
bool MapRamFile(const char* path, bool clear);
void UnmapRamFile();
// Test helper: anonymous RAM at the same address (zeroed). Always true: a
// failed mapping is a fatal error.
bool MapRamAnonymous();

}  // namespace plat
