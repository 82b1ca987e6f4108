// File-API helpers for tests: requests posted from a test thread and waited
// for, with names and data in firmware memory.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "storage/fs_api.h"
#include "storage/fs_support.h"
#include "system/syserr.h"

namespace fstest {

struct ApiShared {
    FS_Request request;
    char name[64];
    char name2[64];
    uint8_t data[140000];
    volatile bool done;
    volatile uint32_t code;
    FS_FileHandle* handle;
    volatile bool mounted;
};
inline ApiShared g_api;

inline void OpenDone(uint32_t code, FS_FileHandle* handle, FS_Request*, uint32_t) {
    g_api.code = code;
    g_api.handle = handle;
    g_api.done = true;
}
inline void RequestDone(uint32_t code, FS_Request*, uint32_t) {
    g_api.code = code;
    g_api.done = true;
}

inline void WaitDone() {
    while (!g_api.done) cyg_thread_delay(1);
}

inline void Prepare(uint32_t completion) {
    std::memset(&g_api.request, 0, sizeof g_api.request);
    g_api.request.completion = completion;
    g_api.done = false;
    g_api.code = 0xFF;
}

inline uint32_t Create(const std::string& name, uint32_t reserve = 0) {
    Prepare(OS_FnToU32(&OpenDone));
    std::strncpy(g_api.name, name.c_str(), sizeof g_api.name - 1);
    g_api.request.operand1 = OS_PtrToU32(g_api.name);
    g_api.request.operand2 = reserve;
    if (FS_PostCreate(&g_api.request) != 0) return 1;
    WaitDone();
    FS_Close(&g_api.handle);
    return g_api.code;
}

// Writes through a handle of an open file; data null writes 0xFF bytes.
inline uint32_t WriteTo(FS_FileHandle* h, uint32_t position, const std::vector<uint8_t>* data,
                        uint32_t length) {
    Prepare(OS_FnToU32(&RequestDone));
    if (data != nullptr) std::memcpy(g_api.data, data->data(), data->size());
    g_api.request.operand1 = OS_PtrToU32(h);
    g_api.request.operand2 = position;
    g_api.request.length = length;
    g_api.request.data = data != nullptr ? g_api.data : nullptr;
    if (FS_PostWrite(&g_api.request) != 0) return 1;
    WaitDone();
    return g_api.code;
}

inline uint32_t Write(const std::string& name, uint32_t position, const std::vector<uint8_t>& data) {
    FS_FileHandle* h = nullptr;
    std::strncpy(g_api.name, name.c_str(), sizeof g_api.name - 1);
    const uint32_t open = FS_Open(&h, g_api.name);
    if (open != 0) return open;
    const uint32_t code = WriteTo(h, position, &data, static_cast<uint32_t>(data.size()));
    FS_Close(&h);
    return code;
}

inline uint32_t Delete(const std::string& name) {
    Prepare(OS_FnToU32(&RequestDone));
    std::strncpy(g_api.name, name.c_str(), sizeof g_api.name - 1);
    g_api.request.operand1 = OS_PtrToU32(g_api.name);
    if (FS_PostDelete(&g_api.request) != 0) return 1;
    WaitDone();
    return g_api.code;
}

inline uint32_t Rename(const std::string& from, const std::string& to) {
    Prepare(OS_FnToU32(&RequestDone));
    std::strncpy(g_api.name, from.c_str(), sizeof g_api.name - 1);
    std::strncpy(g_api.name2, to.c_str(), sizeof g_api.name2 - 1);
    g_api.request.operand1 = OS_PtrToU32(g_api.name);
    g_api.request.operand2 = OS_PtrToU32(g_api.name2);
    if (FS_PostRename(&g_api.request) != 0) return 1;
    WaitDone();
    return g_api.code;
}

// The whole content of a file, or false when it does not exist.
inline bool ReadAll(const std::string& name, std::vector<uint8_t>* out) {
    FS_FileHandle* h = nullptr;
    std::strncpy(g_api.name, name.c_str(), sizeof g_api.name - 1);
    if (FS_Open(&h, g_api.name) != 0) return false;
    out->assign(FS_Size(h), 0);
    if (!out->empty()) {
        FS_Read(h, 0, static_cast<uint32_t>(out->size()), g_api.data);
        std::memcpy(out->data(), g_api.data, out->size());
    }
    FS_Close(&h);
    return true;
}

inline std::vector<std::pair<std::string, uint32_t>> List(const char* prefix = nullptr) {
    static FS_DirIterator it;
    static FS_DirListEntry e;
    std::vector<std::pair<std::string, uint32_t>> out;
    if (FS_ListBegin(&it, prefix) != 0) return out;
    while (FS_ListNext(&it, &e)) out.emplace_back(e.name, e.size);
    FS_ListEnd(&it);
    return out;
}

// True when a report with this code is among the recent ones.
inline bool Reported(uint32_t code, uint32_t* aux1 = nullptr, uint32_t* aux2 = nullptr) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        if (r->code != code) continue;
        if (aux1 != nullptr) *aux1 = r->aux1;
        if (aux2 != nullptr) *aux2 = r->aux2;
        return true;
    }
    return false;
}

// Waits until every request posted so far (the mount's pool release
// included) is through.
inline void Sync() {
    Prepare(OS_FnToU32(&RequestDone));
    ASSERT_EQ(FS_PostSync(&g_api.request), 0u);
    WaitDone();
}

// Where the committed copy of a page of class 6 lies in the array.
inline uint32_t DirectoryPageAddress(plat::NorFlash* dev, uint32_t page) {
    for (uint32_t b = 0; b < 48; ++b) {
        for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
            const uint32_t w = HeaderAt(dev, PageBase(b, j));
            if ((w & FS_PAGE_STATE_MASK) == 0x10 && FS_ClassOfPage(w) == FS_CLASS_DIRECTORY &&
                FS_PageNumberOf(w) == page) {
                return PageBase(b, j);
            }
        }
    }
    ADD_FAILURE() << "no committed copy of directory page " << page;
    return PageBase(0, 0);
}

// One boot of the whole system: its start-up starts the volume and mounts
// the file system (formatting a blank volume); body runs after it.
inline plat::RunEnd BootMounted(std::function<void()> body) { return SystemBoot(std::move(body)); }

}  // namespace fstest
