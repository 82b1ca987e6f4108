// The list requests of the user interface's list models: the entry the
// channel list moves to next. While a list change is pending (the list's
// scan activity runs) a request moves the list at once; otherwise the
// entry waits as the pending entry until the list is active again. Also
// keeps the two flags of sub-command 3 of 0x1C7E, the first of which holds
// the current entry while a list edit reply (0x1CAD) arrives, and answers
// the selection requests of sub-commands 0 and 2 of 0x1C7E. "PERS task".
//
// 0x1C7E body (after the 12-byte request head, big-endian): u32 sub-command,
// u16 a, u16 b; the head's destination node and sub-address (bytes 8, 9)
// name the requester.
//
// 0x1CAD body (after the 12-byte request head, big-endian): u16 entry,
// u16 unused, u32 state, u32 word.
#pragma once

#include <cstdint>

struct OS_Message;

// A pending entry that arrived as a selection (not as a reset) carries
// this bit.
inline constexpr uint16_t CP_LIST_PENDING_SELECT = 0x8000;
// The selection kind of the 0x1CAA answer to a selection that failed.
inline constexpr uint32_t CP_LIST_SELECT_FAILED_KIND = 14;
// Edit states up to this one release the pending entry.
inline constexpr uint32_t CP_LIST_EDIT_LAST_STATE = 5;

extern "C" {
// Moves to the entry before `entry` while the list is active (so that the
// next step lands on it); else `entry` waits as the pending entry.
void CP_ListResetIndex(uint16_t entry);
// Moves to `entry` while the list is active and the entry is a channel or
// list of table 0x0110 (list mode 0x011002 at most 1, list type 0x011006
// at most 3); else entry | 0x8000 waits as the pending entry.
void CP_ListSelectEntry(uint16_t entry, uint32_t value);
// 0x1CAD: with a state up to 5: while held, a refresh is marked pending;
// else the current entry is cleared and a pending entry equal to the
// reply's entry is released (0xFFFF).
void CP_ClearPendingEntry(const OS_Message* msg);
// Sub-command 3 of 0x1C7E: the hold flag and the second flag.
void CP_ListRequestFlags(uint32_t hold, uint32_t second);
// Sub-command 0 of 0x1C7E: selects entry a in the active list `list_id`
// for the requester (as CP_ListSelectEntry). A selection that cannot be
// made (no active list, or entry a is not a channel or list of table
// 0x0110) is answered with 0x1CAA of selection kind 14 to the requester.
void CP_ListRequestSelect(const OS_Message* msg, uint16_t list_id);
// Sub-command 2 of 0x1C7E: stores a and selects entry b for the requester,
// or, when b is 0, the current channel's list position (nothing when no
// list entry is current).
void CP_ListRequestSet(const OS_Message* msg);

uint16_t CP_GetListPendingEntry(void);
uint16_t CP_GetListRequestEntry(void);  // the entry last moved to (0xFFFF none)
uint8_t CP_GetListHoldFlag(void);
uint8_t CP_GetListSecondFlag(void);
uint8_t CP_IsListRefreshPending(void);
uint16_t CP_GetListRequestValue(void);  // the a of the last sub-command 2
void CP_ListRequestsResetForTest(void);
}
