// Flash file system console commands.
//
// "cat" sends a file in chunks from the "FILESYSTEM task", one chunk per
// 50 ms. Before each chunk it looks the name up again: a file deleted,
// replaced or shortened while it prints ends the listing with an error line
// instead of reading past the file's end or from a reused page.
#include "storage/fs_console.h"

#include <cstdio>
#include <cstring>

#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr char kUsage[] =
    "File related commands: ls <prefix>, cat <filename> <mode - b for binary>, rm <filename>";

struct Console {
    FS_ConsoleReplySink* sink;
    // cat
    FS_FileHandle* cat;
    bool binary;
    char cat_name[FS_NAME_BYTES + 1];
    OS_Timer* timer;
    // ls: the heap copy of the prefix (one listing at a time), the running
    // listing and the entry held for its next part
    char* prefix;
    bool listing;
    FS_DirIterator list;
    FS_DirListEntry entry;
    bool have_entry;
    OS_Timer* list_timer;
    FS_Request rm;
    char rm_name[FS_NAME_BYTES + 1];
    FS_Request erase;
    char reply[FS_CONSOLE_REPLY_MAX + 1];
    char posted[FS_CONSOLE_REPLY_MAX + 1];
};
Console g;

void PostReply(const char* text, bool last) {
    if (g.sink != nullptr) g.sink(text, last);
}

// ---- ls
//
// The listing goes out in parts of at most a reply's length, one part per
// list period, from the "FILESYSTEM task"; the iterator and an entry that
// did not fit the last part are kept between parts.

void ListPart(void*);

void ListExpired() { OS_PostCall(OS_TASK_FILESYSTEM, &ListPart); }

void EndList() {
    FS_ListEnd(&g.list);
    OS_Free(g.prefix);
    g.prefix = nullptr;
    g.listing = false;
    g.have_entry = false;
    if (g.list_timer != nullptr) OS_TimerDelete(&g.list_timer);
}

void RunList(void*) {
    if (FS_ListBegin(&g.list, g.prefix) != 0) {
        EndList();
        PostReply("Listing failed", true);
        return;
    }
    g.have_entry = false;
    ListPart(nullptr);
}

void ListPart(void*) {
    if (!g.listing) return;
    size_t used = 0;
    g.posted[0] = 0;
    bool more = false;
    for (;;) {
        if (!g.have_entry) {
            if (!FS_ListNext(&g.list, &g.entry)) break;
            g.have_entry = true;
        }
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%8u %s\r\n", static_cast<unsigned>(g.entry.size), g.entry.name);
        if (n < 0) break;
        if (used + static_cast<size_t>(n) > FS_CONSOLE_REPLY_MAX) {
            more = true;  // the entry opens the next part
            break;
        }
        std::memcpy(g.posted + used, line, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
        g.have_entry = false;
    }
    if (!more) {
        EndList();
        PostReply(g.posted, true);
        return;
    }
    PostReply(g.posted, false);
    if (g.list_timer == nullptr) g.list_timer = OS_TimerCreate(&ListExpired);
    OS_TimerStart(g.list_timer, FS_CONSOLE_LIST_PERIOD_MS);
}

// ---- cat

void EndCat() {
    FS_Close(&g.cat);
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

void CatChunk(void*);

void CatExpired() { OS_PostCall(OS_TASK_FILESYSTEM, &CatChunk); }

// One chunk of the running "cat" (in the "FILESYSTEM task").
void CatChunk(void*) {
    if (g.cat == nullptr) return;
    // The name must still lead to the same entry, and the chunk must lie
    // within its current size.
    FS_FileHandle* now = nullptr;
    const bool same = FS_Open(&now, g.cat_name) == 0 && now->entry_page == g.cat->entry_page;
    const uint32_t size = now != nullptr ? now->size : 0;
    FS_Close(&now);
    if (!same || g.cat->position > size) {
        EndCat();
        PostReply("Error: file changed while printing", true);
        return;
    }
    if (g.cat->position == size) {
        EndCat();
        PostReply(nullptr, true);
        return;
    }
    const uint32_t chunk_max = g.binary ? FS_CONSOLE_CAT_BINARY_CHUNK : FS_CONSOLE_CAT_TEXT_CHUNK;
    const uint32_t remaining = size - g.cat->position;
    const uint32_t chunk = remaining < chunk_max ? remaining : chunk_max;
    uint8_t bytes[FS_CONSOLE_CAT_TEXT_CHUNK];
    const uint32_t read = FS_Read(g.cat, FS_POSITION_CURRENT, chunk, bytes);
    if (read == FS_RESULT_DAMAGED) {
        EndCat();
        PostReply("Error: file damaged", true);
        return;
    }
    if (read != 0) SYSERR_Fatal(0, chunk, SYSERR_HERE());
    if (g.binary) {
        for (uint32_t i = 0; i < chunk; ++i) std::snprintf(g.posted + 2 * i, 3, "%02X", bytes[i]);
        g.posted[2 * chunk] = 0;
    } else {
        std::memcpy(g.posted, bytes, chunk);
        g.posted[chunk] = 0;
    }
    const bool last = chunk == remaining;
    PostReply(g.posted, last);
    if (last) {
        EndCat();
        return;
    }
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&CatExpired);
    OS_TimerStart(g.timer, FS_CONSOLE_CAT_PERIOD_MS);
}

void RmDone(uint32_t code, FS_Request*, uint32_t) { PostReply(code == 0 ? "File deleted" : "Delete failed", true); }
void EraseDone(uint32_t code, FS_Request*, uint32_t) {
    PostReply(code == 0 ? "will erase on reboot" : "erase failed", true);
}

bool Empty(const char* s) { return s == nullptr || s[0] == 0; }

}  // namespace

extern "C" {

void FS_ConsoleSetReplySink(FS_ConsoleReplySink* sink) { g.sink = sink; }

const char* FS_ConsoleFileCommand(const char* word, const char* argument1, const char* argument2,
                                  bool* reply_now, uint32_t* status) {
    *status = 0;
    *reply_now = true;
    if (Empty(word)) return kUsage;
    if (std::strcmp(word, "ls") == 0) {
        if (g.listing) return "Listing failed";  // one listing at a time
        const char* p = Empty(argument1) ? "" : argument1;
        const size_t len = strnlen(p, FS_NAME_BYTES);
        g.prefix = static_cast<char*>(OS_Malloc(static_cast<uint32_t>(len + 1)));
        std::memcpy(g.prefix, p, len);
        g.prefix[len] = 0;
        g.listing = true;
        OS_PostCall(OS_TASK_FILESYSTEM, &RunList);
        *reply_now = false;
        return nullptr;
    }
    if (std::strcmp(word, "cat") == 0) {
        if (Empty(argument1)) {
            *status = 3;
            return nullptr;
        }
        if (g.cat != nullptr) EndCat();
        g.binary = !Empty(argument2) && argument2[0] == 'b';
        if (FS_Open(&g.cat, argument1) != 0) return "Error: file not found";
        std::snprintf(g.cat_name, sizeof g.cat_name, "%s", argument1);
        OS_PostCall(OS_TASK_FILESYSTEM, &CatChunk);
        *reply_now = false;
        return nullptr;
    }
    if (std::strcmp(word, "rm") == 0) {
        if (Empty(argument1)) {
            *status = 3;
            return nullptr;
        }
        std::snprintf(g.rm_name, sizeof g.rm_name, "%s", argument1);
        std::memset(&g.rm, 0, sizeof g.rm);
        g.rm.operand1 = OS_PtrToU32(g.rm_name);
        g.rm.completion = OS_FnToU32<FS_RequestCompletion>(&RmDone);
        if (FS_PostDelete(&g.rm) != 0) return "Delete failed";
        *reply_now = false;
        return nullptr;
    }
    *status = 3;
    return nullptr;
}

const char* FS_ConsoleVolumeCommand(const char* argument, bool* reply_now, uint32_t* status) {
    *status = 0;
    *reply_now = true;
    if (Empty(argument)) {
        FS_VolumeInfo info{};
        if (FS_GetVolumeInfo(&info) != 0) return nullptr;
        std::snprintf(g.reply, sizeof g.reply, "[ZudEV V4] %5u/%5u blks free (blk=%4u bytes) %4u files",
                      static_cast<unsigned>(info.free_pages), static_cast<unsigned>(info.total_pages),
                      512u, static_cast<unsigned>(info.files));
        return g.reply;
    }
    if (std::strcmp(argument, "eraseOnMount") == 0) {
        std::memset(&g.erase, 0, sizeof g.erase);
        g.erase.completion = OS_FnToU32<FS_RequestCompletion>(&EraseDone);
        *reply_now = false;
        if (FS_PostEraseOnMount(&g.erase) != 0) EraseDone(1, &g.erase, 0);
        return nullptr;
    }
    *status = 3;
    return nullptr;
}

}  // extern "C"
