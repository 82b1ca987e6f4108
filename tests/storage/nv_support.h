// Helpers for the settings-store tests: one storage boot on the NOR flash
// model (the "DATABASE task" serving call-messages, the volume started and
// the settings loaded by the test), the settings file read and written as
// raw bytes of class 4, and an independent encoder of the file format for
// building stored files.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/board/nor_flash.h"
#include "storage/flash.h"
#include "storage/fs_class.h"
#include "storage/fs_support.h"
#include "storage/fs_volume.h"
#include "storage/nv_items.h"
#include "storage/nv_store.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"

namespace nvtest {

// Quick erases: the tests are about the settings store, not the device.
inline constexpr plat::NorTiming kTiming{.program_word = 20, .program_otp = 40,
                                         .erase_small = 2 * 1024, .erase_large = 2 * 1024,
                                         .suspend_latency = 25};
inline constexpr uint32_t kFsBase = 0x060000;
inline constexpr uint32_t kFsBytes = 48 * 65536;

inline plat::NorFlash* FreshDevice() {
    spine::MapRam();
    plat::NorFlash* dev = plat::MapNorFlashMemory();
    dev->SetTiming(kTiming);
    return dev;
}

inline std::vector<uint8_t> Snapshot(plat::NorFlash* dev) {
    std::vector<uint8_t> v(kFsBytes);
    for (uint32_t i = 0; i < kFsBytes; ++i) v[i] = dev->PeekByte(kFsBase + i);
    return v;
}
inline void Restore(plat::NorFlash* dev, const std::vector<uint8_t>& v) {
    dev->PokeBytes(kFsBase, v.data(), static_cast<uint32_t>(v.size()));
}

// ---- shared with the "DATABASE task" (firmware memory: static)
struct Shared {
    volatile bool started;
    volatile bool busy;
    FS_ClassJob job;
    FS_ClassVersion* version;
    const uint8_t* data;
    uint32_t pages;
    uint32_t page;
};
inline Shared g_shared;

inline void Started(uint32_t) { g_shared.started = true; }
inline void StartCall(void*) { FS_StartVolume(&Started); }

inline void WaitWhile(const volatile bool& flag) {
    while (flag) cyg_thread_delay(1);
}

// From a test thread: the volume started and the settings loaded, unless the
// start-up has done either already.
inline void StartStore() {
    if (FS_GetVolumeState() == FS_VOLUME_STOPPED) {
        g_shared.started = false;
        OS_PostCall(OS_TASK_DATABASE, &StartCall);
        while (!g_shared.started) cyg_thread_delay(1);
    }
    if (!NV_IsLoaded()) NV_Load();
}

// Loads again from what class 4 holds now (the store's RAM as at a start).
inline void Reload() {
    while (NV_IsWriteInProgress()) cyg_thread_delay(1);
    NV_ResetForTest();
    NV_Load();
}

inline void WaitWrites() {
    while (NV_IsWriteInProgress()) cyg_thread_delay(1);
}

// ---- raw class-4 content
inline void RawDone(uint32_t) { g_shared.busy = false; }
inline void RawPage(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    ASSERT_EQ(code, 0u);
    FS_WritePageBytes(buffer, 0, 512, g_shared.data + 512 * g_shared.page);
    FS_ReleasePageBuffer(&buffer);
    if (++g_shared.page < g_shared.pages) {
        FS_GetWritablePage(g_shared.version, g_shared.page, 0, &RawPage);
        return;
    }
    for (uint32_t p = g_shared.pages; p < FS_ClassPageLimit(NV_FILE_CLASS); ++p) {
        FS_FreeClassPage(g_shared.version, p);
    }
    FS_CommitVersion(g_shared.version, &RawDone, 0);
}
inline void RawJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    if (code != 0) {
        ADD_FAILURE() << "raw job code " << code;
        g_shared.busy = false;
        return;
    }
    g_shared.version = version;
    g_shared.page = 0;
    if (g_shared.pages == 0) {
        FS_FreeAllClassPages(version);
        FS_CommitVersion(version, &RawDone, 0);
        return;
    }
    FS_GetWritablePage(version, 0, 0, &RawPage);
}

// From a test thread: class 4 holds exactly these bytes (0xFF beyond them;
// empty: no pages).
inline void WriteRaw(std::vector<uint8_t> bytes) {
    const uint32_t pages = static_cast<uint32_t>((bytes.size() + 511) / 512);
    bytes.resize(512 * pages, 0xFF);
    g_shared.data = bytes.data();
    g_shared.pages = pages;
    g_shared.busy = true;
    g_shared.job.cls = NV_FILE_CLASS;
    g_shared.job.function = &RawJob;
    FS_QueueClassJob(&g_shared.job);
    WaitWhile(g_shared.busy);
}

inline std::vector<uint8_t> ReadRaw(uint32_t pages) {
    std::vector<uint8_t> out(512 * pages);
    FS_ClassVersion* v = FS_AcquireClass(NV_FILE_CLASS);
    for (uint32_t p = 0; p < pages; ++p) FS_ReadClassPage(v, p, 0, 512, out.data() + 512 * p);
    FS_ReleaseVersion(&v);
    return out;
}

// ---- an independent encoder of the settings file
struct Record {
    uint32_t id;
    std::vector<uint8_t> value;
};

inline std::vector<uint8_t> FirmwareText(const std::string& text) {
    std::vector<uint8_t> t(31, 0);
    std::memcpy(t.data(), text.data(), text.size() < 31 ? text.size() : 31);
    return t;
}

// The file's bytes with its checksum; padding 0xFF.
inline std::vector<uint8_t> EncodeFile(const std::string& text, const std::vector<Record>& records,
                                       uint16_t version = 43) {
    std::vector<uint8_t> f = {0, 0, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    const std::vector<uint8_t> t = FirmwareText(text);
    f.insert(f.end(), t.begin(), t.end());
    uint32_t sum = f[2] + f[3];
    for (uint8_t b : t) sum += b;
    auto header = [&](uint32_t id, uint16_t size) {
        if (512 - f.size() % 512 < 6) f.resize(f.size() + 512 - f.size() % 512, 0xFF);
        const uint8_t h[6] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                              static_cast<uint8_t>(id >> 8),  static_cast<uint8_t>(id),
                              static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        for (uint8_t b : h) {
            f.push_back(b);
            sum += b;
        }
    };
    for (const Record& r : records) {
        header(r.id, static_cast<uint16_t>(r.value.size()));
        for (uint8_t b : r.value) {
            f.push_back(b);
            sum += b;
        }
    }
    header(0xFFFFFFFF, 0);
    f[0] = static_cast<uint8_t>(sum >> 8);
    f[1] = static_cast<uint8_t>(sum);
    return f;
}

inline std::vector<uint8_t> ItemBytes(uint32_t index) {
    std::vector<uint8_t> v(NV_GetItemDescriptor(index)->size);
    NV_ReadItem(index, v.data(), static_cast<uint32_t>(v.size()));
    return v;
}
inline bool ItemSet(uint32_t index) {
    std::vector<uint8_t> v(NV_GetItemDescriptor(index)->size);
    return NV_ReadItem(index, v.data(), static_cast<uint32_t>(v.size()));
}
// A value of the item's size derived from a seed.
inline std::vector<uint8_t> Pattern(uint32_t index, uint32_t seed) {
    std::vector<uint8_t> v(NV_GetItemDescriptor(index)->size);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed * 37 + index * 11 + i * 7 + (i >> 9));
    return v;
}
inline void Write(uint32_t index, const std::vector<uint8_t>& v) {
    NV_WriteItem(index, v.data(), static_cast<uint32_t>(v.size()));
}

// ---- boots
inline std::function<void()> g_body;
inline std::string g_fw_name = "QX4700";
inline std::string g_fw_version = "1.2.3.45";
inline void BodyEntry(cyg_addrword_t) {
    g_body();
    plat::RequestStop();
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
            OS_SetFirmwareVersion(g_fw_name.c_str(), g_fw_version.c_str());
            fstest::StartDatabaseStandIn();
            spine::SpawnThread(&BodyEntry, 30);
        },
        ms);
}

}  // namespace nvtest
