// Helpers for the file-system tests in virtual time on an in-memory NOR
// flash: a storage boot (the "DATABASE task" serving call-messages and
// nothing else, the volume started from a test thread), a boot of the whole
// system (whose start-up starts the volume, loads the stores and mounts the
// file system), and class versions written by a small job in the "DATABASE
// task".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/board/nor_flash.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_class.h"
#include "storage/fs_format.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "storage/rram.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr_log.h"
#include "tools/codeplug/storage_pass.h"

namespace fstest {

// Quick erases: the tests are about the file system's policy, not the
// device's busy times.
inline constexpr plat::NorTiming kTiming{.program_word = 2, .program_otp = 40,
                                         .erase_small = 2 * 1024, .erase_large = 2 * 1024,
                                         .suspend_latency = 25};
inline constexpr uint32_t kRegionBase = 0x060000;
inline constexpr uint32_t kRegionBytes = 48 * FS_BLOCK_BYTES;

inline uint32_t BlockBase(uint32_t block) { return kRegionBase + block * FS_BLOCK_BYTES; }
inline uint32_t PageBase(uint32_t block, uint32_t page) { return BlockBase(block) + FS_PageOffset(page); }

// One page change of a commit: gen 0 frees the page.
struct PageWrite {
    uint16_t page;
    uint16_t gen;
};
struct Commit {
    uint8_t cls;
    bool abort;
    std::vector<PageWrite> pages;
};

// The content of a page written with a generation.
inline void Fill(uint8_t* out, uint32_t cls, uint32_t page, uint32_t gen) {
    for (uint32_t i = 0; i < FS_PAGE_DATA_BYTES; ++i) {
        out[i] = static_cast<uint8_t>((cls * 31 + page * 7 + gen * 13 + i + (i >> 8) * 5) & 0xFF);
    }
}

// ---- state shared with the "DATABASE task" (firmware memory: static)
struct Shared {
    uint8_t cls;
    bool abort;
    uint32_t count;
    PageWrite pages[3200];
    uint32_t index;
    FS_ClassJob job;
    FS_ClassVersion* version;
    volatile uint32_t result;
    volatile bool busy;
    volatile uint32_t done;  // commits whose completion has run
    volatile bool started;
    uint8_t data[FS_PAGE_DATA_BYTES];
};
inline Shared g_shared;

inline void CommitDone(uint32_t /*arg*/) {
    g_shared.done = g_shared.done + 1;
    g_shared.busy = false;
}

inline void NextPage();

inline void BufferReady(uint32_t code, FS_PageBuffer* buffer, uint32_t /*arg*/) {
    if (code != 0) {
        g_shared.result = code;
        FS_AbortVersion(&g_shared.version);
        g_shared.busy = false;
        return;
    }
    const PageWrite& w = g_shared.pages[g_shared.index];
    Fill(g_shared.data, g_shared.cls, w.page, w.gen);
    FS_WritePageBytes(buffer, 0, FS_PAGE_DATA_BYTES, g_shared.data);
    FS_ReleasePageBuffer(&buffer);
    ++g_shared.index;
    NextPage();
}

inline void NextPage() {
    while (g_shared.index < g_shared.count) {
        const PageWrite& w = g_shared.pages[g_shared.index];
        if (w.gen != 0) {
            FS_GetWritablePage(g_shared.version, w.page, 0, &BufferReady);
            return;
        }
        FS_FreeClassPage(g_shared.version, w.page);
        ++g_shared.index;
    }
    if (g_shared.abort) {
        FS_AbortVersion(&g_shared.version);
        g_shared.busy = false;
        return;
    }
    FS_CommitVersion(g_shared.version, &CommitDone, 0);
}

inline void JobRun(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* version) {
    if (code != 0) {
        g_shared.result = code;
        g_shared.busy = false;
        return;
    }
    g_shared.version = version;
    g_shared.index = 0;
    NextPage();
}

inline void WaitWhile(const volatile bool& flag) {
    while (flag) cyg_thread_delay(1);
}

// From a test thread: queues one commit (RunCommit waits for it).
inline void StartCommit(const Commit& c) {
    g_shared.cls = c.cls;
    g_shared.abort = c.abort;
    g_shared.count = static_cast<uint32_t>(c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) g_shared.pages[i] = c.pages[i];
    g_shared.result = 0;
    g_shared.busy = true;
    g_shared.job.cls = c.cls;
    g_shared.job.function = &JobRun;
    FS_QueueClassJob(&g_shared.job);
}

// From a test thread: runs one commit and waits for its completion.
// Returns the result code (0, or 3 when the flash is full).
inline uint32_t RunCommit(const Commit& c) {
    StartCommit(c);
    WaitWhile(g_shared.busy);
    return g_shared.result;
}

inline void Started(uint32_t /*code*/) { g_shared.started = true; }
inline void StartCall(void*) { FS_StartVolume(&Started); }

// From a test thread: starts the volume in the "DATABASE task".
inline void StartVolume() {
    g_shared.started = false;
    OS_PostCall(OS_TASK_DATABASE, &StartCall);
    while (!g_shared.started) cyg_thread_delay(1);
}

// Waits until the reclaimer and the garbage erase have nothing left to do.
inline void WaitQuiet() {
    while (!FS_VolumeIdle()) cyg_thread_delay(1);
    cyg_thread_delay(2);
}

inline std::vector<uint8_t> ReadPage(uint32_t cls, uint32_t page) {
    std::vector<uint8_t> out(FS_PAGE_DATA_BYTES);
    FS_ClassVersion* v = FS_AcquireClass(cls);
    FS_ReadClassPage(v, page, 0, FS_PAGE_DATA_BYTES, out.data());
    FS_ReleaseVersion(&v);
    return out;
}

inline std::vector<uint8_t> Expected(uint32_t cls, uint32_t page, uint32_t gen) {
    std::vector<uint8_t> out(FS_PAGE_DATA_BYTES, 0xFF);
    if (gen != 0) Fill(out.data(), cls, page, gen);
    return out;
}

inline std::function<void()> g_body;
inline void BodyEntry(cyg_addrword_t) {
    g_body();
    plat::RequestStop();
}

// The "DATABASE task" of a storage boot: its queue and control record as the
// task layer sets them up, served by a loop that runs call-messages, without
// the task's init (the storage start) so that the test drives the volume,
// the databases and the settings store itself; and the watchdog's kick.
inline void StartDatabaseStandIn() {
    codeplug::StartDatabaseService([](uint32_t number) { ADD_FAILURE() << "message " << number << " to the DATABASE task"; });
}

// One storage boot with body on a test thread below the "DATABASE task".
inline plat::RunEnd Boot(std::function<void()> body, uint64_t ms = 600000) {
    g_body = std::move(body);
    spine::ClearCrash();
    return spine::Boot(
        [] {
            spine::BareStart();
            OS_TimeBaseInit();  // the kernel tick
            FLASH_Init();
            RRAM_Init(0);
            StartDatabaseStandIn();
            spine::SpawnThread(&BodyEntry, 30);
        },
        ms);
}

// True once the start-up of the whole system is through: the volume
// started, the file system mounted (a blank volume formatted), the settings
// loaded and the start-up settings transaction closed at the release of the
// tasks.
inline bool StartUpDone() {
    const uint32_t state = FS_GetVolumeState();
    return state != FS_VOLUME_STOPPED && state != FS_VOLUME_STARTING && FS_IsMounted() && !FS_IsFormatting() &&
           NV_IsLoaded() && NV_GetNesting() == 0;
}

inline void SystemBodyEntry(cyg_addrword_t) {
    while (!StartUpDone()) cyg_thread_delay(1);
    g_body();
    plat::RequestStop();
}

// One boot of the whole system with body on a test thread below the tasks,
// run once the start-up is through.
inline plat::RunEnd SystemBoot(std::function<void()> body, uint64_t ms = 600000) {
    g_body = std::move(body);
    spine::ClearCrash();
    return spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread(&SystemBodyEntry, 30);
        },
        ms);
}

inline plat::NorFlash* FreshDevice() {
    spine::MapRam();
    plat::NorFlash* dev = plat::MapNorFlashMemory();
    dev->SetTiming(kTiming);
    return dev;
}

inline std::vector<uint8_t> Snapshot(plat::NorFlash* dev) {
    std::vector<uint8_t> v(kRegionBytes);
    for (uint32_t i = 0; i < kRegionBytes; ++i) v[i] = dev->PeekByte(kRegionBase + i);
    return v;
}
inline void Restore(plat::NorFlash* dev, const std::vector<uint8_t>& v) {
    dev->PokeBytes(kRegionBase, v.data(), static_cast<uint32_t>(v.size()));
}

// One cut of a sweep: the device powered on over `image`, the volume
// started, then `workload` with the power cut after k flash operations
// (torn bits from `tear_seed`). On return the cut is disarmed and the flash
// holds what the cut left.
inline void RunCutWorkload(plat::NorFlash* dev, const std::vector<uint8_t>& image, uint32_t k,
                           uint64_t tear_seed, void (*workload)()) {
    dev->PowerOn();
    Restore(dev, image);
    dev->SetSeed(tear_seed);
    Boot([dev, k, workload] {
        StartVolume();
        WaitQuiet();
        dev->ResetCounters();
        dev->ArmPowerCutAfterOps(k);
        workload();
    });
    dev->DisarmPowerCut();
}

inline uint32_t HeaderAt(plat::NorFlash* dev, uint32_t address) {
    uint8_t b[4];
    for (uint32_t i = 0; i < 4; ++i) b[i] = dev->PeekByte(address + i);
    return FS_HeaderFromBytes(b);
}

// ---- images laid out directly in the array (no bus, no counters)

struct PageSpec {
    uint8_t cls;
    uint16_t number;
    uint8_t state_bits;  // bits 0-4 of the header (0x10 committed, 0x00 obsolete ...)
    uint16_t gen;
};

inline void PokeHeader(plat::NorFlash* dev, uint32_t address, uint32_t word) {
    uint8_t b[4];
    FS_HeaderToBytes(word, b);
    dev->PokeBytes(address, b, 4);
}

// Block header word, then pages from page 0 on (the rest stay erased).
inline void LayBlock(plat::NorFlash* dev, uint32_t block, uint32_t header,
                     const std::vector<PageSpec>& pages = {}) {
    PokeHeader(dev, BlockBase(block), header);
    uint8_t data[FS_PAGE_DATA_BYTES];
    for (uint32_t j = 0; j < pages.size(); ++j) {
        const PageSpec& p = pages[j];
        PokeHeader(dev, PageBase(block, j),
                   (FS_MakePageHeader(p.cls, p.number) & ~FS_PAGE_STATE_MASK) | p.state_bits);
        Fill(data, p.cls, p.number, p.gen);
        dev->PokeBytes(PageBase(block, j) + FS_HEADER_BYTES, data, sizeof data);
    }
}

inline uint32_t FreeHeader(uint16_t heat) { return (uint32_t{heat} << 16) | FS_BLOCK_HEADER_FRESH; }
inline uint32_t InUseHeader(uint16_t heat) { return (uint32_t{heat} << 16) | 0x4FE0; }

// Every class but `skip` full of committed pages (generation 1), packed
// into the first blocks; the other blocks fresh.
inline void LayFullClasses(plat::NorFlash* dev, uint32_t skip = FS_CLASS_COUNT) {
    std::vector<PageSpec> all;
    for (uint32_t cls = 0; cls < FS_CLASS_COUNT; ++cls) {
        if (cls == skip) continue;
        for (uint16_t p = 0; p < FS_CLASS_LIMITS[cls]; ++p) all.push_back({static_cast<uint8_t>(cls), p, 0x10, 1});
    }
    uint32_t block = 0;
    for (size_t i = 0; i < all.size(); i += FS_PAGES_PER_BLOCK, ++block) {
        const size_t n = std::min<size_t>(FS_PAGES_PER_BLOCK, all.size() - i);
        LayBlock(dev, block, InUseHeader(3), std::vector<PageSpec>(all.begin() + i, all.begin() + i + n));
    }
    for (; block < kRegionBytes / FS_BLOCK_BYTES; ++block) LayBlock(dev, block, FreeHeader(3));
}

}  // namespace fstest
