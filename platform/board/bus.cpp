// The host register bus: routes each register access to the device model
// mapped at its address. The LEON2 on-chip block sits at 0x80000000.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "board/quiet_register.h"
#include "board/leon2.h"
#include "hal/hal_fifo.h"
#include "hal/hal_io.h"
#include "kernel_core.h"
#include "plat/board.h"

namespace plat {
namespace {

struct Mapping {
    uint32_t base;
    uint32_t size;
    Device* device;
};

// Devices are found by the address's 4 KiB page in a two-level table (1024
// directories of 1024 pages), so an access costs the same however many
// devices are mapped. A page wholly inside one mapping names its device; a
// page that smaller mappings share (registers of a few bytes) lists those.
constexpr unsigned kPageBits = 12;
constexpr unsigned kPagesPerDirectoryBits = 10;
constexpr uint64_t kPageSize = uint64_t{1} << kPageBits;

struct Page {
    Device* whole = nullptr;
    std::vector<Mapping> parts;
    // While every part is whole words: the device of each word (null:
    // unmapped), so the shared page of the on-chip registers costs one load.
    std::unique_ptr<std::array<Device*, kPageSize / 4>> words;
};
using Directory = std::array<Page, size_t{1} << kPagesPerDirectoryBits>;

constexpr uint32_t kOnChipBase = 0x80000000;
constexpr uint32_t kOnChipSize = 0x100;

struct Quiet {
    uint32_t address;
    Device* device;
};

struct Bus {
    std::vector<Mapping> mappings;  // in the order mapped
    std::vector<Quiet> quiet;  // registers whose writes raise nothing
    // Registers of other devices inside the on-chip window (the DSP link),
    // one entry per word; null = the LEON2 block.
    std::array<Device*, kOnChipSize / 4> on_chip{};
    std::array<std::unique_ptr<Directory>, size_t{1} << (32 - kPageBits - kPagesPerDirectoryBits)> table;
};

Bus* g_bus = nullptr;  // set at the first use: every register access asks

Bus& TheBus() {
    if (g_bus != nullptr) [[likely]] return *g_bus;
    static Bus bus;
    g_bus = &bus;
    return bus;
}

const Page* PageOf(uint32_t address) {
    const Directory* d = TheBus().table[address >> (kPageBits + kPagesPerDirectoryBits)].get();
    if (d == nullptr) return nullptr;
    return &(*d)[(address >> kPageBits) & ((1u << kPagesPerDirectoryBits) - 1)];
}

// Enters one mapping into the pages it touches.
void Enter(const Mapping& m) {
    auto& table = TheBus().table;
    const uint64_t end = uint64_t{m.base} + m.size;
    for (uint64_t page = m.base >> kPageBits; page << kPageBits < end; ++page) {
        auto& d = table[page >> kPagesPerDirectoryBits];
        if (!d) d = std::make_unique<Directory>();
        Page& p = (*d)[page & ((1u << kPagesPerDirectoryBits) - 1)];
        const uint64_t start = page << kPageBits;
        if (m.base <= start && end >= start + kPageSize) {
            p.whole = m.device;
            continue;
        }
        p.parts.push_back(m);
        const bool whole_words = std::all_of(p.parts.begin(), p.parts.end(),
                                             [](const Mapping& x) { return x.base % 4 == 0 && x.size % 4 == 0; });
        if (!whole_words) {
            p.words.reset();
            continue;
        }
        if (!p.words) p.words = std::make_unique<std::array<Device*, kPageSize / 4>>();
        p.words->fill(nullptr);
        for (const Mapping& x : p.parts) {
            const uint64_t from = std::max<uint64_t>(x.base, start);
            const uint64_t to = std::min<uint64_t>(uint64_t{x.base} + x.size, start + kPageSize);
            for (uint64_t a = from; a < to; a += 4) (*p.words)[(a - start) / 4] = x.device;
        }
    }
}

// Mapping changes are rare (board set-up, a test's own device): the table
// is built again from the list.
void Rebuild() {
    Bus& bus = TheBus();
    for (auto& d : bus.table) d.reset();
    for (const Mapping& m : bus.mappings) Enter(m);
}

[[noreturn]] [[gnu::noinline]] void Unmapped(uint32_t address) {
    std::fprintf(stderr, "bus: access to unmapped address %#010x\n", address);
    std::fflush(stderr);
    std::abort();
}

[[gnu::always_inline]] inline Device* Find(uint32_t address) {
    if (address - kOnChipBase < kOnChipSize) {
        Device* d = TheBus().on_chip[(address - kOnChipBase) / 4];
        return d != nullptr ? d : &kernel::K().leon2;
    }
    if (const Page* p = PageOf(address)) {
        if (p->whole != nullptr) return p->whole;
        if (p->words) {
            if (Device* d = (*p->words)[(address & (kPageSize - 1)) / 4]) return d;
        }
        for (const Mapping& m : p->parts) {
            if (address - m.base < m.size) return m.device;
        }
    }
    Unmapped(address);
}

uint32_t Read(uint32_t address, unsigned size) {
    // The on-chip block's own registers (timers, interrupt controller), read
    // most: direct calls to its final class.
    if (address - kOnChipBase < kOnChipSize && TheBus().on_chip[(address - kOnChipBase) / 4] == nullptr) {
        Leon2& chip = kernel::K().leon2;
        kernel::RegisterAccessInline(chip.ReadAdvancesTime(address) ? 1 : 0);
        return chip.ReadMost(address, size, kernel::K().now);
    }
    Device* d = Find(address);
    if (!d->ReadAdvancesTime(address)) {
        kernel::RegisterAccessInline(0);
    } else if (const uint64_t until = d->ReadSteadyUntil(address); until != 0) {
        if (const uint64_t step = d->ReadPollStep(address); step != 0) {
            kernel::RegisterPollEvery(until, step);
        } else {
            kernel::RegisterPoll(until);
        }
    } else {
        kernel::RegisterAccessInline(1);
    }
    return d->Read(address, size);
}

void Write(uint32_t address, uint32_t value, unsigned size) {
    Device* d = Find(address);
    d->Write(address, value, size);
    kernel::RegisterAccessInline(0);
}

bool IsQuiet(uint32_t address, const Device* device) {
    for (const Quiet& q : TheBus().quiet) {
        if (q.address == address && q.device == device) return true;
    }
    return false;
}

// A run of writes to one register. Writes move no virtual time, so when the
// register's writes raise nothing, after the first write's safe point (where
// a switch lets other threads run first, as between single writes) nothing
// falls due before the last: the safe points between them would find
// nothing to do, and the run has one at its end.
void WriteBytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    Device* d = Find(address);
    d->Write(address, bytes != nullptr ? bytes[0] : 0u, 4);
    kernel::RegisterAccessInline(0);
    if (count == 1) return;
    if (IsQuiet(address, d)) {
        // The rest in one run (the device takes it at once when it can).
        if (bytes != nullptr) {
            d->WriteRun(address, bytes + 1, count - 1);
        } else {
            static constexpr uint8_t kZeros[64] = {};
            for (uint32_t i = 1; i < count; i += sizeof kZeros) {
                d->WriteRun(address, kZeros, std::min<uint32_t>(count - i, sizeof kZeros));
            }
        }
        kernel::RegisterAccessInline(0);
        return;
    }
    for (uint32_t i = 1; i < count; ++i) {
        d->Write(address, bytes != nullptr ? bytes[i] : 0u, 4);
        kernel::RegisterAccessInline(0);
    }
}

}  // namespace

void MapDevice(uint32_t base, uint32_t size, Device* device) {
    Bus& bus = TheBus();
    for (const Mapping& m : bus.mappings) {
        if (uint64_t{base} < uint64_t{m.base} + m.size && uint64_t{m.base} < uint64_t{base} + size) {
            std::fprintf(stderr, "bus: mapping at %#010x overlaps another device\n", base);
            std::abort();
        }
    }
    if (base - kOnChipBase < kOnChipSize) {
        for (uint32_t a = base; a < base + size && a - kOnChipBase < kOnChipSize; a += 4) {
            bus.on_chip[(a - kOnChipBase) / 4] = device;
        }
    }
    bus.mappings.push_back(Mapping{base, size, device});
    Enter(bus.mappings.back());
}

void MapQuietRegister(uint32_t address, Device* device) {
    std::erase_if(TheBus().quiet, [address](const Quiet& q) { return q.address == address; });
    TheBus().quiet.push_back(Quiet{address, device});
}

void UnmapDevice(Device* device) {
    std::erase_if(TheBus().quiet, [device](const Quiet& q) { return q.device == device; });
    auto& m = TheBus().mappings;
    std::erase_if(m, [device](const Mapping& x) { return x.device == device; });
    for (Device*& d : TheBus().on_chip) {
        if (d == device) d = nullptr;
    }
    Rebuild();
}

void RaiseIrq(unsigned vector) { kernel::OnChip().Raise(vector); }
void ClearIrq(unsigned vector) { kernel::OnChip().Clear(vector); }
Leon2State Leon2Snapshot() { return kernel::OnChip().Snapshot(); }

}  // namespace plat

extern "C" {
uint32_t HAL_Read32(uint32_t address) { return plat::Read(address, 4); }
void HAL_Write32(uint32_t address, uint32_t value) { plat::Write(address, value, 4); }
void HAL_Write32Bytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
    plat::WriteBytes(address, bytes, count);
}
uint16_t HAL_Read16(uint32_t address) { return static_cast<uint16_t>(plat::Read(address, 2)); }
void HAL_Write16(uint32_t address, uint16_t value) { plat::Write(address, value, 2); }
uint8_t HAL_Read8(uint32_t address) { return static_cast<uint8_t>(plat::Read(address, 1)); }
void HAL_Write8(uint32_t address, uint8_t value) { plat::Write(address, value, 1); }
}
