// The call list of the "PERS task": the calls, alerts and statuses the
// radio took without a receiver of their own, newest first. An entry keeps
// three 88-byte party blocks (the caller, the channel entry and the called
// party, as the adder fills them), a type and flags. The list holds
// PERS_CALL_LIST_ENTRIES entries; a new entry on a full list drops the
// oldest. It lives in RAM: a restart starts with an empty list.
// Runs in the "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_CALL_LIST_ENTRIES = 16;
inline constexpr uint32_t PERS_CALL_LIST_PARTY_BYTES = 88;
inline constexpr uint32_t PERS_CALL_LIST_PARTIES = 3;

// Types the data services add.
inline constexpr uint32_t PERS_CALL_LIST_TYPE_ALERT = 4;   // a received call alert
inline constexpr uint32_t PERS_CALL_LIST_TYPE_STATUS = 8;  // a received status nobody took
// Flags.
inline constexpr uint32_t PERS_CALL_LIST_FLAG_MARKED = 0x01;  // a call alert of record type 6
inline constexpr uint32_t PERS_CALL_LIST_FLAG_GROUP = 0x20;   // sent to a group

struct PERS_CallListEntry {
    uint8_t party[PERS_CALL_LIST_PARTIES][PERS_CALL_LIST_PARTY_BYTES];
    uint32_t type;
    uint32_t flags;
    uint32_t sequence;  // counts every entry added since start, from 1
};

extern "C" {
// Adds an entry; a null party block is kept as zeros.
void PERS_AddCallListEntry(const uint8_t* first, const uint8_t* second, const uint8_t* third, uint32_t type,
                           uint32_t flags);
uint32_t PERS_CallListCount(void);
// Entry `index` (0 the newest); false past the end.
bool PERS_GetCallListEntry(uint32_t index, PERS_CallListEntry* out);
void PERS_ClearCallList(void);
}
