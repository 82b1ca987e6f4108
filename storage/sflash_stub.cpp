// Stand-in for the serial flash driver until the driver and its device model
// exist: a 16 MiB device kept sparsely in RAM (a few 4 KiB pages hold what was
// programmed, every other byte reads erased, 0xFF), with the device's rules:
// programming only clears bits and erasing works on 64 KiB sectors. The
// contents start erased at every start. The definitions are weak: the
// driver's routines take their place wherever they are linked.
#include <array>
#include <cstdint>

#include "storage/sflash.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kDeviceBytes = 0x1000000;
constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kSectorBytes = 0x10000;
constexpr uint32_t kPages = 16;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

struct Page {
    uint32_t base;  // device address of the page, kNoPage when unused
    std::array<uint8_t, kPageBytes> data;
};

std::array<Page, kPages> g_pages = [] {
    std::array<Page, kPages> p{};
    for (Page& page : p) page.base = kNoPage;
    return p;
}();

Page* FindPage(uint32_t base) {
    for (Page& p : g_pages) {
        if (p.base == base) return &p;
    }
    return nullptr;
}

Page* TakePage(uint32_t base, uint32_t caller) {
    if (Page* p = FindPage(base)) return p;
    for (Page& p : g_pages) {
        if (p.base == kNoPage) {
            p.base = base;
            p.data.fill(0xFF);
            return &p;
        }
    }
    SYSERR_Fatal(base, kPages, caller);  // the stand-in holds only kPages pages
}

void CheckRange(uint32_t address, uint32_t count, uint32_t caller) {
    if (address >= kDeviceBytes || count >= kDeviceBytes - address) SYSERR_Fatal(address, count, caller);
}

}  // namespace

extern "C" __attribute__((weak)) void FLASH_SerialFlashRead(uint32_t address, void* dst, uint32_t count) {
    CheckRange(address, count, SYSERR_CALLER());
    auto* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        const Page* p = FindPage(a - a % kPageBytes);
        d[i] = p != nullptr ? p->data[a % kPageBytes] : 0xFF;
    }
}

extern "C" __attribute__((weak)) void FLASH_SerialFlashProgram(uint32_t address, const void* src, uint32_t count) {
    const uint32_t caller = SYSERR_CALLER();
    CheckRange(address, count, caller);
    const auto* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        Page* p = TakePage(a - a % kPageBytes, caller);
        p->data[a % kPageBytes] = static_cast<uint8_t>(p->data[a % kPageBytes] & s[i]);
    }
}

extern "C" __attribute__((weak)) void FLASH_SerialFlashErase(uint32_t address) {
    if (address >= kDeviceBytes) SYSERR_Fatal(address, 0, SYSERR_CALLER());
    const uint32_t sector = address - address % kSectorBytes;
    for (Page& p : g_pages) {
        if (p.base != kNoPage && p.base - sector < kSectorBytes) p.base = kNoPage;
    }
}
