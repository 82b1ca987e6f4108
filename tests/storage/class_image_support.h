// Tests: writes an image as the whole content of a flash file-system class
// (a configuration database's class) and waits until it is on flash. The
// job's state lives in firmware memory (static), as the class jobs need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/fs_support.h"

namespace classimage {

struct PutState {
    FS_ClassJob job;
    const uint8_t* bytes;
    uint32_t length;
    uint32_t page;
    FS_ClassVersion* version;
    volatile bool busy;
    volatile bool durable;
};
inline PutState g_put;

inline void PutDurable(uint32_t) { g_put.durable = true; }
inline void PutNext();
inline void PutBuffer(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    if (code != 0) SYSERR_Fatal(code, 0, 0);
    uint8_t page[FS_PAGE_DATA_BYTES];
    std::memset(page, 0xFF, sizeof page);
    const uint32_t at = g_put.page * FS_PAGE_DATA_BYTES;
    const uint32_t n = std::min<uint32_t>(FS_PAGE_DATA_BYTES, g_put.length - at);
    std::memcpy(page, g_put.bytes + at, n);
    FS_WritePageBytes(buffer, 0, FS_PAGE_DATA_BYTES, page);
    FS_ReleasePageBuffer(&buffer);
    ++g_put.page;
    PutNext();
}
inline void PutNext() {
    if (g_put.page * FS_PAGE_DATA_BYTES < g_put.length) {
        FS_GetWritablePage(g_put.version, g_put.page, 0, &PutBuffer);
        return;
    }
    FS_CommitVersion(g_put.version, &PutDurable, 0);
    g_put.busy = false;
}
inline void PutJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    if (code != 0) SYSERR_Fatal(code, 0, 0);
    g_put.version = version;
    FS_FreeAllClassPages(version);
    g_put.page = 0;
    PutNext();
}

// From a test thread: the bytes become the whole content of class cls.
inline void PutImage(uint32_t cls, const std::vector<uint8_t>& image) {
    g_put.bytes = image.data();
    g_put.length = static_cast<uint32_t>(image.size());
    g_put.busy = true;
    g_put.durable = false;
    g_put.job.cls = cls;
    g_put.job.function = &PutJob;
    FS_QueueClassJob(&g_put.job);
    while (g_put.busy || !g_put.durable) cyg_thread_delay(1);
}

}  // namespace classimage
