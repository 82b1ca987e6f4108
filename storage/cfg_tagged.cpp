// The tagged configuration block and the key-record table.
#include "storage/cfg_tagged.h"

#include <cstring>

#include "storage/flash.h"
#include "system/be_bytes.h"
#include "system/os_identity.h"
#include "system/syserr.h"

namespace {

// Keeps a small table of key records in RAM and fills it from a tagged block in flash.
// CFG_ReadTaggedBlock walks the block from front to back, where the length of one text decides
// where the next part begins, and hands the key it finds to CFG_StoreKeyRecord. Storing and
// fetching both look a record up by id among the used slots. The reader does not empty the table,
// so CFG_ClearKeyRecords has to run first if older records must not remain.
CFG_KeyRecord g_slots[CFG_KEY_SLOTS];

uint32_t Aligned(uint32_t offset) { return offset & ~3u; }

void Read(uint32_t offset, uint32_t length, void* out) {
    FLASH_ReadRegionOrStop(CFG_TAGGED_REGION, 0, offset, length, out);
}

// The terminator's offset within a 20-byte window read at offset, searched
// from first; none is a fatal stop.
uint32_t Terminator(const uint8_t* window, uint32_t first, uint32_t offset) {
    // The result counts from the window's start, not from first, so callers add it to the offset
    // they read the window at.
    for (uint32_t k = first; k < CFG_TEXT_WINDOW; ++k) {
        if (window[k] == 0) return k;
    }
    SYSERR_Fatal(0, offset, SYSERR_HERE());
}

CFG_KeyRecord* Find(uint32_t id) {
    for (CFG_KeyRecord& s : g_slots) {
        if (s.used != 0 && s.id == id) return &s;
    }
    return nullptr;
}

}  // namespace

extern "C" {

void CFG_ClearKeyRecords(void) { std::memset(g_slots, 0, sizeof g_slots); }

void CFG_ReadTaggedBlock(void) {
    uint8_t tag[12];
    Read(0, sizeof tag, tag);
    for (uint32_t k = 0; k < 3; ++k) {
        if (be::Get32(tag + 4 * k) != CFG_TAG_WORDS[k]) return;
    }
    uint8_t window[CFG_TEXT_WINDOW];
    Read(12, sizeof window, window);
    if (window[0] != static_cast<uint8_t>(OS_GetBoardInfo()[0])) return;
    const uint32_t l = Terminator(window, 0, 12);

    // With a two-letter text l is 2: letters at 12 and 13, terminator at 14, and a = 18 rounded
    // down to 16.
    const uint32_t a = Aligned(l + 16);
    uint8_t word[4];
    Read(a, sizeof word, word);
    const uint32_t end_address = be::Get32(word);
    uint32_t end_sector = 0;
    uint32_t end_offset = 0;
    if (!FLASH_AddressToSector(CFG_TAGGED_REGION, &end_address, &end_sector, &end_offset)) {
        SYSERR_Fatal(0, end_address, SYSERR_HERE());
    }

    Read(a + 4, sizeof window, window);
    CFG_BoardEntryHook(window[0], window[1]);
    const uint32_t m = Terminator(window, 3, a + 4);

    const uint32_t b = Aligned(a + 8 + m);
    uint8_t count = 0;
    Read(b, 1, &count);
    uint32_t c = b + 4;
    for (uint32_t e = 0; e < count; ++e) {
        Read(c, sizeof window, window);
        const uint32_t n = Terminator(window, 3, c);
        // A text of four characters fills c + 3 to c + 6, so n is 7 and the next entry starts at c
        // + 11 rounded down, c + 8.
        c = Aligned(c + 4 + n);
    }

    // No room for a record before the end is a normal end: the block carries no key.
    if (c + 4 >= end_offset) return;
    uint8_t type = 0;
    Read(c, 1, &type);
    if (type == CFG_RECORD_END) return;
    if (type != CFG_RECORD_KEY16) SYSERR_Fatal(0, type, SYSERR_HERE());
    uint8_t key[16];
    Read(c + 4, sizeof key, key);
    Read(c + 20, sizeof word, word);
    const uint32_t id = be::Get32(word);
    uint8_t kind = 0;
    Read(c + 24, 1, &kind);
    if (kind != CFG_KIND_KEY16) SYSERR_Fatal(0, kind, SYSERR_HERE());
    if (!CFG_StoreKeyRecord(CFG_KIND_KEY16, id, key, sizeof key)) SYSERR_Fatal(0, id, SYSERR_HERE());
}

bool CFG_StoreKeyRecord(uint8_t kind, uint32_t id, const void* data, uint32_t length) {
    if (length > CFG_KEY_BYTES) SYSERR_Fatal(0, length, SYSERR_HERE());
    CFG_KeyRecord* slot = Find(id);
    // The search for a free slot is skipped when the id is already present, which keeps ids unique
    // in the table.
    for (uint32_t k = 0; slot == nullptr && k < CFG_KEY_SLOTS; ++k) {
        if (g_slots[k].used == 0) slot = &g_slots[k];
    }
    if (slot == nullptr) return false;
    slot->kind = kind;
    slot->id = id;
    std::memcpy(slot->data, data, length);
    // A shorter record leaves older bytes behind it in data; the length keeps them out of
    // CFG_GetKeyRecord.
    slot->length = static_cast<uint8_t>(length);
    slot->used = 1;
    return true;
}

// No buffer size is passed, so the caller must provide room for CFG_KEY_BYTES.
uint32_t CFG_GetKeyRecord(uint32_t id, void* buffer) {
    const CFG_KeyRecord* slot = Find(id);
    if (slot == nullptr) SYSERR_Fatal(0, id, SYSERR_HERE());
    std::memcpy(buffer, slot->data, slot->length);
    return slot->length;
}

bool CFG_HasKeyRecords(void) {
    for (const CFG_KeyRecord& s : g_slots) {
        if (s.used != 0 && (s.kind == 1 || s.kind == 2)) return true;
    }
    return false;
}

bool CFG_FindKey16(uint32_t* id) {
    for (const CFG_KeyRecord& s : g_slots) {
        if (s.used != 0 && s.kind == CFG_KIND_KEY16 && s.length == 16) {
            *id = s.id;
            return true;
        }
    }
    *id = 0;
    return false;
}

void CFG_BoardEntryHook(uint8_t, uint8_t) {}

const CFG_KeyRecord* CFG_GetKeySlots(void) { return g_slots; }

}  // extern "C"
