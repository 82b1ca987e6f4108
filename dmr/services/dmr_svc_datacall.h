// The conventional DMR data services' side of the application's data calls:
// the data-call watch (the id of the call the application started, kept
// while the services are not busy with a transfer of their own) and the
// eight-slot hook record through which the services announce data calls,
// parties and clean-ups to the application. Both are posted to the
// "CP task" as call-messages and kept there.
#pragma once

#include <cstdint>

inline constexpr uint32_t DMR_DATACALL_WATCH_BYTES = 20;
// The watch record: u16 unit at 0, u32 id at 4, u8 flag at 8.
inline constexpr uint32_t DMR_DATACALL_WATCH_AT_ID = 4;
inline constexpr uint32_t DMR_DATACALL_WATCH_AT_FLAG = 8;
inline constexpr uint32_t DMR_DATACALL_HOOKS = 8;
inline constexpr uint32_t DMR_DATACALL_HOOK_RECORD_BYTES = 32;  // eight 32-bit code addresses

// Slots of the hook record.
inline constexpr uint32_t DMR_HOOK_ANNOUNCE_CALL = 0;   // 12-byte payload
inline constexpr uint32_t DMR_HOOK_ANNOUNCE_PARTY = 1;  // 12-byte payload
inline constexpr uint32_t DMR_HOOK_CLEANUP = 2;         // 2-byte payload
inline constexpr uint32_t DMR_HOOK_MSG_1C2A = 5;        // no payload

typedef void DMR_DataCallHook(const void* payload);

// The watch record as posted: unit, id, flag (the first 9 bytes of the
// application's 20-byte data-call request).
struct DMR_DataCallWatch {
    uint16_t unit;
    uint32_t id;
    uint8_t flag;
};

extern "C" {
// (20-byte request {u16 unit, u32 id at 4, u8 flag at 8, ...}): copied into
// a call-message for the "CP task"; there a non-zero id is recorded unless
// the data service is busy, and the call tracker plans a talkback to it
// (its individual hang time running); an id of 0 ends the watch and the plan
// and stops that hang time.
void DMR_PostDataCallWatch(const uint8_t* request20);
// The watch as the "CP task" keeps it (id 0: none).
void DMR_GetDataCallWatch(DMR_DataCallWatch* out);

// (eight hooks, null slots allowed): the record is copied into a 32-byte
// call-message for the "CP task", which keeps it.
void DMR_RegisterDataCallHooks(DMR_DataCallHook* const* hooks);
// The hook of a slot (null when none is registered or slot >= 8).
DMR_DataCallHook* DMR_GetDataCallHook(uint32_t slot);
// Calls the slot's hook with the payload when one is registered ("CP task").
void DMR_CallDataCallHook(uint32_t slot, const void* payload);

void DMR_DataCallResetForTest(void);
}
