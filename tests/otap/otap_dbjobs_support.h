// The database jobs of a release on a booted radio (otapengine::Boot), for
// tests and benchmarks: databases loaded from images, the four backups made
// and restored, a release of database patches replayed over the update link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "net/portmgr.h"
#include "otap/otap_activation.h"
#include "otap/otap_dbupdate.h"
#include "plat/kernel.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/otap/otap_engine_support.h"
#include "tests/storage/class_image_support.h"
#include "tools/otap/otap_dbpatch.h"
#include "tools/otap/otap_pack.h"

namespace otapdbjobs {

using otapengine::Bytes;
using otapengine::Client;
using otapengine::Wait;

inline constexpr uint32_t kRelease = 0x00002000;

// Database `db` from the image, loaded in place of the boot's.
inline void PutDatabase(const std::vector<uint8_t>& bytes, uint32_t db = 1) {
    static std::vector<uint8_t> image;
    image = bytes;
    classimage::PutImage(db, image);
    static volatile bool loaded;
    loaded = false;
    OS_PostCall(OS_TASK_DATABASE, [](void*) {
        DB_LoadAll(0);
        loaded = true;
    });
    while (!loaded) Wait(10);
    Wait(100);
}

// The backups of the four databases ("FS_CLIENT task"); true when they
// all completed.
inline bool MakeBackups() {
    static volatile int result;
    result = -1;
    bool started = false;
    Client([&started] { started = OTAP_StartDbBackup([](bool done) { result = done ? 1 : 0; }); });
    if (!started) return false;
    while (result < 0) Wait(1);
    return result == 1;
}

// The four databases restored from their backups (the "DATABASE task"'s
// class job); true when the restore completed.
inline bool RestoreBackups() {
    static volatile int result;
    result = -1;
    bool started = false;
    Client([&started] { started = OTAP_StartDbRestore([](bool done) { result = done ? 1 : 0; }); });
    if (!started) return false;
    while (result < 0) Wait(1);
    return result == 1;
}

// The release's manifest listing one database patch file per recording
// (payload = format byte 0 then the recording), for `platforms`.
inline void PutRelease(const std::vector<Bytes>& recordings, std::vector<uint8_t> platforms = {}) {
    std::vector<otappack::Entry> entries;
    uint32_t sufi = 0x31;
    for (const Bytes& r : recordings) {
        Bytes payload = {0};
        payload.insert(payload.end(), r.begin(), r.end());
        otapengine::PutFileBytes(otapengine::Path("ru/t/%08X.dat", sufi),
                                 otappack::File(sufi, OTAP_DBPATCH_FORMAT, payload));
        entries.push_back({sufi, platforms});
        ++sufi;
    }
    otapengine::PutFileBytes(otapengine::Path("ru/t/%08X.dat", kRelease),
                             otappack::File(kRelease, 2, otappack::ManifestBody({{}, {}, entries})));
}

inline volatile uint32_t g_result;
inline volatile bool g_done;
inline volatile uint64_t g_doneAt;  // the kernel clock at the completion

// Starts the update of the release's manifest and waits (virtual time) for
// its end: the immediate answer; g_done, g_result and g_doneAt hold the
// completion.
inline uint32_t Update() {
    // The programming protocol serves one session: the boot's own on
    // serial line 0 is closed first, so that the engine serves the link.
    if (PORTMGR_GetPortFunction(0) == PCPROG_FUNCTION) {
        PORTMGR_PostUnbindPort(0);
        Wait(100);
    }
    Client([] {
        PCPROG_ResetForTest();  // a session of an earlier boot of this process
        PCPROG_SessionResetForTest();
    });
    g_done = false;
    g_result = 0xFFFF;
    uint32_t started = 0;
    Client([&started] {
        OTAP_DbUpdateResetForTest();
        started = OTAP_DbUpdateFromFile(otapengine::Path("ru/t/%08X.dat", kRelease).c_str(), [](uint32_t result) {
            g_result = result;
            g_doneAt = plat::Now();
            g_done = true;
        });
    });
    for (int i = 0; i < 600 && started == 0 && !g_done; ++i) Wait(100);
    Wait(500);  // the ports' release
    return started;
}

}  // namespace otapdbjobs
