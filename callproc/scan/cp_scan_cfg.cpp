/*
 * Builds the list of channels to scan from database 1 and answers lookups on it from memory.
 * CP_ScanCfgBuild lays the entries out in one array: priority entries first, then members in ring
 * order, then one slot for the selected member. The header records where each part starts and how
 * many entries count as the list. The walking functions keep no position of their own: the caller
 * passes an index that they move. Lookups work on the last build until CP_ScanCfgClear detaches
 * the list, and removal only blanks entries, so positions stay fixed between builds.
 */
#include "callproc/scan/cp_scan_cfg.h"

#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_machine.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

// Carries list 0, while CP_ScanCfgRefSetNone writes CP_SCAN_NONE there, so test `member` to
// recognise an absent entry rather than comparing whole references.
constexpr CP_ScanChannelRef kNone{CP_SCAN_NONE, 0, 0};

CP_ScanChannelRef g_store[CP_SCANCFG_STORE];
CP_ScanChannelRef* g_list = g_store;  // null after a clear
CP_ScanCfgHeader g_head;

uint32_t Read(uint32_t id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }
uint16_t Read16(uint32_t id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }

// Index just past the priority entries: the first member entry, or the
// selected-member slot when the list has no members.
uint16_t PriorityEnd() {
    // With one priority entry and two members the slots are 0, 1 to 2 and 3 for the selected
    // member, so the end is 1. Without members the selected slot itself is 1, which gives the same
    // end.
    return g_head.firstMemberIndex != CP_SCAN_NONE ? g_head.firstMemberIndex : g_head.selectedIndex;
}

// The next entry after *index below `end` with a member; the index moves
// onto it. -1 when there is none.
int NextPresent(uint16_t index, uint16_t end) {
    // The sum is 32 bits wide: an index of 65535 becomes 65536 and ends the loop instead of
    // wrapping to 0.
    for (uint32_t i = static_cast<uint32_t>(index) + 1; i < end; ++i) {
        if (g_list[i].member != CP_SCAN_NONE) return static_cast<int>(i);
    }
    return -1;
}

// Returns the first match, so a member that is both a priority and an ordinary entry is found at
// its priority slot. The selected slot is searched only when the list includes it, as `count`
// leaves it out otherwise.
int FindIndex(uint16_t member) {
    if (g_list == nullptr) return -1;
    for (uint32_t i = 0; i < g_head.count; ++i) {
        if (g_list[i].member == member) return static_cast<int>(i);
    }
    return -1;
}

// The priority entry of a mode: 1 or 3 the configured member, 2 the selected
// member; false for 0 and unknown modes.
bool PriorityEntry(uint32_t mode, uint32_t configuredId, uint16_t list, uint16_t selected, CP_ScanChannelRef* out) {
    if (mode == 1 || mode == 3) {
        *out = CP_ScanChannelRef{Read16(configuredId, list), 0, list};
        return true;
    }
    if (mode == 2) {
        *out = CP_ScanChannelRef{selected, 0, list};
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

uint16_t CP_ScanCfgBuild(uint16_t list, uint16_t selected) {
    CP_ClearRecordCache();
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, list, SYSERR_HERE());
    // Filled locally and copied to g_head only at the two exits, once all indexes and the count
    // are settled.
    CP_ScanCfgHeader h{};
    h.pri1Mode = Read16(0x011007, list);
    h.pri2Mode = Read16(0x011008, list);
    h.selectedIncluded = Read(0x01100C, list) != 0 ? 1 : 0;
    h.priorityCount = static_cast<uint16_t>((h.pri1Mode != 0) + (h.pri2Mode != 0));
    h.memberCount = static_cast<uint16_t>(DB_CountNestedChain011019(list));
    h.pri1Index = h.pri2Index = h.firstMemberIndex = CP_SCAN_NONE;

    for (CP_ScanChannelRef& e : g_store) e = CP_ScanChannelRef{};
    g_list = g_store;
    uint16_t n = 0;
    // `n` advances only when an entry was written, so with the first priority off the second one
    // takes slot 0.
    if (PriorityEntry(h.pri1Mode, 0x011016, list, selected, &g_list[n])) h.pri1Index = n++;
    if (PriorityEntry(h.pri2Mode, 0x011017, list, selected, &g_list[n])) h.pri2Index = n++;

    // One entry per member record in ring order. The ring count behind
    // memberCount counts a nested record as the members of the list it
    // names, so it does not bound this walk: the store does.
    if (h.memberCount != 0) {
        h.firstMemberIndex = n;
        const uint16_t first = Read16(0x011019, list);
        uint16_t r = first;
        do {
            // `n` can reach CP_SCANCFG_LIMIT here and the selected member is then written at that
            // index, so the store needs at least one slot more than the limit. A list cut off here
            // is still accepted without the selected member, but refused with it, as the count is
            // then one over the limit.
            if (n == CP_SCANCFG_LIMIT) {
                SYSERR_Report(CP_ERR_SCANCFG_STORE_FULL, SYSERR_HERE(), list, n);
                break;
            }
            g_list[n++] = CP_ScanChannelRef{Read16(0x011201, r), 0, list};
            // The walk ends when the ring returns to its first record, or at a link of 0.
            r = Read16(0x011202, r);
        } while (r != first && r != 0);
    }
    // The selected slot is filled even when the list does not include it. One priority and three
    // members give selectedIndex 4, with a count of 4 without the selected member and 5 with it.
    h.selectedIndex = n;
    g_list[n] = CP_ScanChannelRef{selected, 0, list};

    // The entries actually written belong to the list, and the selected
    // slot when the list includes it.
    const uint32_t count = n + h.selectedIncluded;
    if (count == 0 || count > CP_SCANCFG_LIMIT) {
        // Configuration content (an empty list, an oversized one): the start
        // of the scan is refused, the radio runs on.
        SYSERR_Report(CP_ERR_SCANCFG_COUNT, SYSERR_HERE(), count, CP_SCANCFG_LIMIT);
        // A count of 0 makes the walks and searches find nothing, while the other header fields
        // and the selected slot keep what was built.
        h.count = 0;
        g_head = h;
        return 0;
    }
    h.count = static_cast<uint16_t>(count);
    g_head = h;
    return h.count;
}

void CP_ScanCfgClear(void) {
    // The null pointer is what the lookups test; the stored entries stay in place until the next
    // build wipes them and attaches the store again.
    g_list = nullptr;
    g_head = CP_ScanCfgHeader{};
}

void CP_ScanCfgRefCopy(CP_ScanChannelRef* destination, const CP_ScanChannelRef* source) { *destination = *source; }

bool CP_ScanCfgRefEqual(const CP_ScanChannelRef* a, const CP_ScanChannelRef* b) {
    return a->member == b->member && a->kind == b->kind && a->list == b->list;
}

void CP_ScanCfgRefSetNone(CP_ScanChannelRef* ref) { *ref = CP_ScanChannelRef{CP_SCAN_NONE, 0, CP_SCAN_NONE}; }

// Returns slot 0 as it stands, even if it was blanked; CP_ScanCfgFirstPresent skips blanked
// entries.
CP_ScanChannelRef CP_ScanCfgFirstEntry(void) { return g_list != nullptr ? g_list[0] : kNone; }

CP_ScanChannelRef CP_ScanCfgEntryAt(uint16_t* index) {
    // Not checked against the list's count, but never read outside the store.
    if (g_list == nullptr || *index >= CP_SCANCFG_STORE) return kNone;
    return g_list[*index];
}

CP_ScanChannelRef CP_ScanCfgFirstPresent(uint16_t* index) {
    *index = 0;
    if (g_list == nullptr || g_head.count == 0) return kNone;
    if (g_list[0].member != CP_SCAN_NONE) return g_list[0];
    return CP_ScanCfgNextEntry(index);
}

// When nothing follows, `*index` stays where it was, so a repeated call gives none again.
CP_ScanChannelRef CP_ScanCfgNextEntry(uint16_t* index) {
    if (g_list == nullptr) return kNone;
    const int i = NextPresent(*index, g_head.count);
    if (i < 0) return kNone;
    *index = static_cast<uint16_t>(i);
    return g_list[i];
}

uint16_t CP_ScanCfgNextMember(uint16_t* index) { return CP_ScanCfgNextEntry(index).member; }

CP_ScanChannelRef CP_ScanCfgFind(uint16_t member) {
    const int i = FindIndex(member);
    return i < 0 ? kNone : g_list[i];
}

uint16_t CP_ScanCfgFirstPriority(uint16_t* index) {
    *index = 0;
    if (g_list == nullptr || PriorityEnd() == 0) return CP_SCAN_NONE;
    if (g_list[0].member != CP_SCAN_NONE) return g_list[0].member;
    return CP_ScanCfgNextPriority(index);
}

uint16_t CP_ScanCfgNextPriority(uint16_t* index) {
    if (g_list == nullptr) return CP_SCAN_NONE;
    const uint16_t end = PriorityEnd();
    const int i = NextPresent(*index, end);
    // Unlike CP_ScanCfgNextEntry, a finished walk moves the index to the end of the priority part,
    // which is the first member's slot or, without members, the selected slot.
    if (i < 0) {
        *index = end;
        return CP_SCAN_NONE;
    }
    *index = static_cast<uint16_t>(i);
    return g_list[i].member;
}

uint16_t CP_ScanCfgPriorityCount(void) { return g_head.priorityCount; }
bool CP_ScanCfgSelectedIncluded(void) { return g_head.selectedIncluded != 0; }

uint16_t CP_ScanCfgSelectedMember(void) {
    return g_list != nullptr ? g_list[g_head.selectedIndex].member : CP_SCAN_NONE;
}

void CP_ScanCfgSetSelected(uint16_t member) {
    if (g_list == nullptr) return;
    const CP_ScanChannelRef ref{member, 0, CP_ScanGetList()};
    g_list[g_head.selectedIndex] = ref;
    // In mode 2 the priority entry is a copy of the selected member made by the build, so it must
    // change together with the slot; otherwise CP_ScanCfgRoles would still give the old member the
    // priority role.
    if (g_head.pri1Mode == 2 && g_head.pri1Index != CP_SCAN_NONE) {
        g_list[g_head.pri1Index] = ref;
    } else if (g_head.pri2Mode == 2 && g_head.pri2Index != CP_SCAN_NONE) {
        g_list[g_head.pri2Index] = ref;
    }
}

// Blanks matching entries instead of closing the gap, so the header's indexes and callers'
// positions stay valid and `count` does not shrink. The selected slot is not touched. A member
// held as a priority and as an ordinary entry gives 2.
uint16_t CP_ScanCfgRemove(uint16_t member) {
    if (g_list == nullptr || member == CP_SCAN_NONE) return 0;
    uint16_t removed = 0;
    for (uint32_t i = 0; i < g_head.selectedIndex; ++i) {
        if (g_list[i].member == member) {
            g_list[i].member = CP_SCAN_NONE;
            ++removed;
        }
    }
    return removed;
}

uint16_t CP_ScanCfgDistinctCount(void) {
    if (g_list == nullptr) return 0;
    uint16_t distinct = 0;
    for (uint32_t i = 0; i < g_head.count; ++i) {
        const uint16_t m = g_list[i].member;
        if (m == CP_SCAN_NONE) continue;
        bool seen = false;
        // Counts an entry only if no earlier one has the same member: 5, 7, 5 gives 2.
        for (uint32_t j = 0; j < i && !seen; ++j) seen = g_list[j].member == m;
        if (!seen) ++distinct;
    }
    return distinct;
}

uint16_t CP_ScanCfgRoles(uint16_t member) {
    if (g_list == nullptr) return 0;
    uint16_t roles = 0;
    if (g_head.pri1Index != CP_SCAN_NONE && g_list[g_head.pri1Index].member == member) roles |= 1;
    if (g_head.pri2Index != CP_SCAN_NONE && g_list[g_head.pri2Index].member == member) roles |= 2;
    if (g_head.selectedIncluded != 0 && g_list[g_head.selectedIndex].member == member) roles |= 4;
    // Roles add up: first priority and selected together give 1 + 4 = 5. The 8 means no special
    // role and is also returned for a member that is not in the list; 0 comes back only after a
    // clear.
    return roles != 0 ? roles : 8;
}

bool CP_ScanCfgContains(uint16_t member) { return FindIndex(member) >= 0; }

// Points at the live header, so its contents change with the next build or clear.
const CP_ScanCfgHeader* CP_ScanCfgGetHeader(void) { return &g_head; }

void CP_ScanCfgResetForTest(void) {
    for (CP_ScanChannelRef& e : g_store) e = CP_ScanChannelRef{};
    // Leaves the store attached, as at start, where CP_ScanCfgClear leaves the pointer null.
    g_list = g_store;
    g_head = CP_ScanCfgHeader{};
}

}  // extern "C"
