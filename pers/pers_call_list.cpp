// The call list: a ring of entries, newest first.
#include "pers/pers_call_list.h"

#include <cstring>

namespace {

// Entries live in a fixed ring: adding moves newest forward one place and, once the ring is full,
// overwrites the oldest. Readers count back from newest, so index 0 changes meaning with each add.
struct List {
    PERS_CallListEntry entries[PERS_CALL_LIST_ENTRIES];
    uint32_t newest;  // index of the newest entry in the ring
    uint32_t count;
    uint32_t sequence;
};

List g;

void CopyParty(uint8_t* to, const uint8_t* from) {
    if (from != nullptr) {
        std::memcpy(to, from, PERS_CALL_LIST_PARTY_BYTES);
    } else {
        std::memset(to, 0, PERS_CALL_LIST_PARTY_BYTES);
    }
}

}  // namespace

extern "C" {

void PERS_AddCallListEntry(const uint8_t* first, const uint8_t* second, const uint8_t* third, uint32_t type,
                           uint32_t flags) {
    // An empty list starts at place 0; after place 15 the next is 0.
    g.newest = g.count == 0 ? 0 : (g.newest + 1) % PERS_CALL_LIST_ENTRIES;
    if (g.count < PERS_CALL_LIST_ENTRIES) ++g.count;
    PERS_CallListEntry& e = g.entries[g.newest];
    CopyParty(e.party[0], first);
    CopyParty(e.party[1], second);
    CopyParty(e.party[2], third);
    e.type = type;
    e.flags = flags;
    e.sequence = ++g.sequence;
}

uint32_t PERS_CallListCount(void) { return g.count; }

bool PERS_GetCallListEntry(uint32_t index, PERS_CallListEntry* out) {
    // Past this check the index counts back around the ring: with newest at 2, index 3 gives (2 +
    // 16 - 3) % 16 = 15.
    if (index >= g.count || out == nullptr) return false;
    *out = g.entries[(g.newest + PERS_CALL_LIST_ENTRIES - index) % PERS_CALL_LIST_ENTRIES];
    return true;
}

void PERS_ClearCallList(void) { g = List{}; }

}  // extern "C"
