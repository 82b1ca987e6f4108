// The host register bus: routes each register access to the device model
// mapped at its address. The LEON2 on-chip block sits at 0x80000000.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/leon2.h"
#include "hal/hal_io.h"
#include "kernel_internal.h"
#include "plat/board.h"

namespace plat {
namespace {

struct Mapping {
    uint32_t base;
    uint32_t size;
    Device* device;
};

std::vector<Mapping>& Map() {
    static std::vector<Mapping> m;
    return m;
}

constexpr uint32_t kOnChipBase = 0x80000000;
constexpr uint32_t kOnChipSize = 0x100;

Device* Find(uint32_t address) {
    if (address - kOnChipBase < kOnChipSize) return &kernel::OnChip();
    for (const Mapping& m : Map()) {
        if (address - m.base < m.size) return m.device;
    }
    std::fprintf(stderr, "bus: access to unmapped address %#010x\n", address);
    std::fflush(stderr);
    std::abort();
}

uint32_t Read(uint32_t address, unsigned size) {
    Device* d = Find(address);
    kernel::RegisterAccess(d->ReadAdvancesTime(address) ? 1 : 0);
    return d->Read(address, size);
}

void Write(uint32_t address, uint32_t value, unsigned size) {
    Device* d = Find(address);
    d->Write(address, value, size);
    kernel::RegisterAccess(0);
}

}  // namespace

void MapDevice(uint32_t base, uint32_t size, Device* device) {
    for (const Mapping& m : Map()) {
        if (base < m.base + m.size && m.base < base + size) {
            std::fprintf(stderr, "bus: mapping at %#010x overlaps another device\n", base);
            std::abort();
        }
    }
    Map().push_back(Mapping{base, size, device});
}

void UnmapDevice(Device* device) {
    auto& m = Map();
    for (auto it = m.begin(); it != m.end();) {
        it = (it->device == device) ? m.erase(it) : it + 1;
    }
}

void RaiseIrq(unsigned vector) { kernel::OnChip().Raise(vector); }
void ClearIrq(unsigned vector) { kernel::OnChip().Clear(vector); }
Leon2State Leon2Snapshot() { return kernel::OnChip().Snapshot(); }

}  // namespace plat

extern "C" {
uint32_t HAL_Read32(uint32_t address) { return plat::Read(address, 4); }
void HAL_Write32(uint32_t address, uint32_t value) { plat::Write(address, value, 4); }
uint16_t HAL_Read16(uint32_t address) { return static_cast<uint16_t>(plat::Read(address, 2)); }
void HAL_Write16(uint32_t address, uint16_t value) { plat::Write(address, value, 2); }
uint8_t HAL_Read8(uint32_t address) { return static_cast<uint8_t>(plat::Read(address, 1)); }
void HAL_Write8(uint32_t address, uint8_t value) { plat::Write(address, value, 1); }
}
