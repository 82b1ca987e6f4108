/*
 * Turns a manifest file into a linked list of the files it names that fit a platform and a format.
 * OTAP_BuildPatchList reads the manifest's descriptor, filters its items, opens each remaining
 * file just long enough to read its header, and appends an entry with the path and the data
 * position. Callers get a complete list or null, walk it through the cursor or by index with
 * OTAP_PatchListNext, and release it with OTAP_FreePatchList.
 */
#include "otap/otap_patchlist.h"

#include <cstdio>
#include <cstring>

#include "otap/otap_descriptor.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Lies above 3, so a file whose header does not parse fails the format check below and with it the
// whole list.
constexpr uint32_t kUnknownFormat = 0xFFFF;

bool Applies(const OTAP_DescriptorItem* item, uint32_t platform) {
    if (platform == OTAP_PATCHLIST_ANY_PLATFORM || item->length == 0) return true;
    for (uint32_t k = 0; k < item->length; ++k) {
        if (item->data[k] == platform) return true;
    }
    return false;
}

// The descriptor is read from where the header parser leaves the handle, so the header must be
// parsed first. Null covers a failed open, a bad header and a format other than 2.
OTAP_Descriptor* ReadManifest(const char* path) {
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) return nullptr;
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    OTAP_Descriptor* d = nullptr;
    if (header != nullptr && OTAP_FileHeaderFormat(header) == 2) d = OTAP_ReadDescriptor(h);
    if (header != nullptr) OTAP_FreeFileHeader(header);
    FS_Close(&h);
    return d;
}

}  // namespace

extern "C" {

OTAP_PatchList* OTAP_BuildPatchList(const char* manifestPath, uint32_t formatFilter, uint32_t platformId) {
    OTAP_LogPrint(0, "PatchList: Reading %s for sufis", manifestPath);
    OTAP_Descriptor* d = ReadManifest(manifestPath);
    if (d == nullptr) return nullptr;
    auto* list = static_cast<OTAP_PatchList*>(OS_Calloc(1, sizeof(OTAP_PatchList)));
    // Points at the link to fill next, which keeps manifest order without walking the list for
    // each append.
    OTAP_PatchListEntry** tail = &list->head;
    bool failed = false;
    for (const OTAP_DescriptorItem* item = d->items; item != nullptr && !failed; item = item->next) {
        OTAP_LogPrint(0, "PatchList: checking SUFI %08X for network ID %u", item->type,
                      static_cast<unsigned>(platformId));
        if (!Applies(item, platformId)) continue;
        char path[64];
        uint8_t completed = 0;
        // Type 0x1A2B gives "ru/t/00001A2B.dat", 17 characters.
        std::snprintf(path, sizeof path, "ru/t/%08X.dat", item->type);
        if (!FS_Exists(path)) {
            std::snprintf(path, sizeof path, "ru/c/%08X.dat", item->type);
            completed = 1;
        }
        OTAP_LogPrint(0, "PatchList: Adding %s to patch list", path);
        FS_FileHandle* h = nullptr;
        if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) {
            OTAP_LogPrint(0, "PatchList: Couldn't add %s to patch list", path);
            failed = true;
            break;
        }
        uint32_t format = kUnknownFormat;
        uint32_t offset = 0;
        uint32_t length = 0;
        if (OTAP_FileHeader* header = OTAP_ParseFileHeader(h); header != nullptr) {
            format = OTAP_FileHeaderFormat(header);
            // Must follow the parse directly: the data begins where the parser stopped.
            offset = FS_Tell(h);
            length = OTAP_FileHeaderDataLength(header);
            OTAP_FreeFileHeader(header);
        }
        FS_Close(&h);
        // Tested before the format filter, so an unusable file fails the list even when the filter
        // would have skipped it.
        if (format == 2 || format > 3) {
            OTAP_LogPrint(0, "PatchList: Couldn't add %s to patch list", path);
            failed = true;
            break;
        }
        if (formatFilter != OTAP_PATCHLIST_ANY_FORMAT && format != formatFilter) continue;
        auto* e = static_cast<OTAP_PatchListEntry*>(OS_Calloc(1, sizeof(OTAP_PatchListEntry)));
        const size_t n = std::strlen(path);
        if (n > OTAP_PATCHLIST_PATH_CHARS) SYSERR_Report(OTAP_ERR_PATCHLIST_PATH, SYSERR_HERE(), uint32_t(n), 0);
        // Cut to the entry's field (reported above when longer).
        const size_t kept = n < sizeof e->path - 1 ? n : sizeof e->path - 1;
        std::memcpy(e->path, path, kept);
        e->path[kept] = '\0';
        e->dataOffset = offset;
        e->dataLength = length;
        e->completed = completed;
        *tail = e;
        tail = &e->next;
        ++list->count;
    }
    OTAP_FreeDescriptor(d);
    // A partly built list is not handed out. A manifest without matching items is no failure: it
    // gives a list with count 0.
    if (failed) {
        OTAP_FreePatchList(list);
        return nullptr;
    }
    list->cursor = list->head;
    return list;
}

uint32_t OTAP_PatchListCount(const OTAP_PatchList* list) { return list == nullptr ? 0 : list->count; }

OTAP_PatchListEntry* OTAP_PatchListNext(OTAP_PatchList* list, int32_t index) {
    if (list == nullptr) return nullptr;
    // The cursor is not rewound at the end, so a list can be walked this way once; access by index
    // leaves the cursor alone.
    if (index < 0) {
        OTAP_PatchListEntry* e = list->cursor;
        if (e != nullptr) list->cursor = e->next;
        return e;
    }
    if (static_cast<uint32_t>(index) >= list->count) return nullptr;
    OTAP_PatchListEntry* e = list->head;
    for (int32_t i = 0; i < index && e != nullptr; ++i) e = e->next;
    return e;
}

void OTAP_FreePatchList(OTAP_PatchList* list) {
    if (list == nullptr) return;
    for (OTAP_PatchListEntry* e = list->head; e != nullptr;) {
        OTAP_PatchListEntry* next = e->next;
        OS_Free(e);
        e = next;
    }
    OS_Free(list);
}

}  // extern "C"
