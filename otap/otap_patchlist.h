// Patch lists: the files of a manifest that apply to this radio, in manifest
// order, with their data position, for the overlay switch (component files)
// and the database update (database patch files). Each listed file is taken
// from "ru/t/" or else from "ru/c/" (marked completed). "FS_CLIENT task".
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_PATCHLIST_ANY_FORMAT = 0x100;
inline constexpr uint32_t OTAP_PATCHLIST_ANY_PLATFORM = 0xFF;
inline constexpr uint32_t OTAP_PATCHLIST_PATH_CHARS = 32;

// Error report: a path longer than 32 characters (cut).
inline constexpr uint32_t OTAP_ERR_PATCHLIST_PATH = 59;

struct OTAP_PatchListEntry {
    char path[OTAP_PATCHLIST_PATH_CHARS + 1];
    uint32_t dataOffset;  // after the header and extensions; 0 when unparsed
    uint32_t dataLength;  // 0 when unparsed
    uint8_t completed;    // 1: taken from "ru/c/"
    OTAP_PatchListEntry* next;
};

struct OTAP_PatchList {
    uint32_t count;
    OTAP_PatchListEntry* cursor;
    OTAP_PatchListEntry* head;
};

extern "C" {
// The files of the manifest at manifestPath whose format equals the filter
// (0x100: any) and whose entry lists the platform (or none; 0xFF takes every
// entry). None when the manifest is unusable, a listed file is missing or
// cannot be opened, or a listed file is a manifest or of unknown format.
OTAP_PatchList* OTAP_BuildPatchList(const char* manifestPath, uint32_t formatFilter, uint32_t platformId);
uint32_t OTAP_PatchListCount(const OTAP_PatchList* list);
// index < 0: the entry at the cursor, which moves on; else the entry at
// index. None past the end.
OTAP_PatchListEntry* OTAP_PatchListNext(OTAP_PatchList* list, int32_t index);
void OTAP_FreePatchList(OTAP_PatchList* list);
}
