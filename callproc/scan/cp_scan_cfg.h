// The configured scan list: one scan list of the radio configuration laid
// out as a flat array of references, in this order: the priority-1 entry,
// the priority-2 entry (each when its mode gives one), the members in ring
// order, then the selected-member slot (part of the list only when the list
// includes the selected member). One list at a time, "CP task" only.
#pragma once

#include <cstdint>

inline constexpr uint16_t CP_SCAN_NONE = 0xFFFF;
inline constexpr uint32_t CP_SCANCFG_LIMIT = 100;                   // entries of a list
inline constexpr uint32_t CP_SCANCFG_STORE = CP_SCANCFG_LIMIT + 1;  // + the selected-member slot

// Error report numbers.
inline constexpr uint32_t CP_ERR_SCANCFG_COUNT = 1610;      // empty list, or more entries than the limit
inline constexpr uint32_t CP_ERR_SCANCFG_STORE_FULL = 1611;  // member records beyond the store

// One entry: member (0xFFFF none), kind (0 conventional channel, 1 voting
// group), list.
struct CP_ScanChannelRef {
    uint16_t member;
    uint32_t kind;
    uint16_t list;
};

struct CP_ScanCfgHeader {
    uint16_t pri1Index;         // 0, or 0xFFFF without a priority-1 entry
    uint16_t pri2Index;         // or 0xFFFF
    uint16_t firstMemberIndex;  // or 0xFFFF without members
    uint16_t selectedIndex;     // the selected-member slot
    uint16_t priorityCount;     // non-zero priority modes
    uint16_t memberCount;       // member count from the configuration
    uint16_t count;             // entries of the list
    uint32_t pri1Mode;
    uint32_t pri2Mode;
    uint8_t selectedIncluded;
};

extern "C" {
// Builds list `list` with `selected` as the selected member; returns the
// number of entries (0 when the list cannot be scanned: nothing in it, or
// more than the limit).
uint16_t CP_ScanCfgBuild(uint16_t list, uint16_t selected);
void CP_ScanCfgClear(void);

void CP_ScanCfgRefCopy(CP_ScanChannelRef* destination, const CP_ScanChannelRef* source);
bool CP_ScanCfgRefEqual(const CP_ScanChannelRef* a, const CP_ScanChannelRef* b);
void CP_ScanCfgRefSetNone(CP_ScanChannelRef* ref);

// Walks; `index` is the caller's variable, moved by the call.
CP_ScanChannelRef CP_ScanCfgFirstEntry(void);
CP_ScanChannelRef CP_ScanCfgEntryAt(uint16_t* index);
CP_ScanChannelRef CP_ScanCfgFirstPresent(uint16_t* index);
CP_ScanChannelRef CP_ScanCfgNextEntry(uint16_t* index);
uint16_t CP_ScanCfgNextMember(uint16_t* index);
CP_ScanChannelRef CP_ScanCfgFind(uint16_t member);
uint16_t CP_ScanCfgFirstPriority(uint16_t* index);
uint16_t CP_ScanCfgNextPriority(uint16_t* index);

uint16_t CP_ScanCfgPriorityCount(void);
bool CP_ScanCfgSelectedIncluded(void);
uint16_t CP_ScanCfgSelectedMember(void);
void CP_ScanCfgSetSelected(uint16_t member);
uint16_t CP_ScanCfgRemove(uint16_t member);
uint16_t CP_ScanCfgDistinctCount(void);
// Bits: 1 priority-1 member, 2 priority-2 member, 4 included selected
// member; 8 alone when none; 0 without a list.
uint16_t CP_ScanCfgRoles(uint16_t member);
bool CP_ScanCfgContains(uint16_t member);

// ---- tests
const CP_ScanCfgHeader* CP_ScanCfgGetHeader(void);
void CP_ScanCfgResetForTest(void);
}
