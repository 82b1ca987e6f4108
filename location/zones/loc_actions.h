// Location zone actions: the immediate actions of the zones entered and
// left (levels to the registered consumer, the notice 0x1C5B, the mode
// message 0x1C5E, the zone flags 0x143C), and the request queue that
// carries out selection changes, code-16 lists (0x143A), call requests
// (0x1D2C) and the entered/left bookkeeping one after another. A call
// request waits for the outcome of the call it starts; the outcome is read
// from the radio application's own messages by the radio-event filter,
// which sees every message of the "PERS task" before its router.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "location/zones/loc_zones.h"

struct OS_Message;

// Internal action codes the actions and the queue know.
inline constexpr uint32_t LOC_KIND_ZONE_LEFT = 17;
inline constexpr uint32_t LOC_KIND_ZONE_ENTERED = 18;
// Queue records beyond this count lose the newest.
inline constexpr uint32_t LOC_QUEUE_MAX = 29;
// Code-16 lists: entries gathered and pairs sent.
inline constexpr uint32_t LOC_CODE16_MAX = 20;
inline constexpr uint32_t LOC_CODE16_PAIRS = 10;

// Message numbers and sizes.
inline constexpr uint16_t LOC_MSG_CALL_REQUEST = 0x1D2C;  // 40 bytes
inline constexpr uint16_t LOC_MSG_CODE16_LIST = 0x143A;   // 100 bytes
inline constexpr uint16_t LOC_MSG_ZONE_FLAGS = 0x143C;    // 16 bytes
inline constexpr uint16_t LOC_MSG_NOTICE = 0x1C5B;        // 24 bytes
inline constexpr uint16_t LOC_MSG_MODE = 0x1C5E;          // 16 bytes
inline constexpr uint32_t LOC_CALL_REQUEST_BYTES = 40;
inline constexpr uint32_t LOC_CODE16_BYTES = 100;
inline constexpr uint32_t LOC_ZONE_FLAGS_BYTES = 16;
inline constexpr uint32_t LOC_NOTICE_BYTES = 24;
inline constexpr uint32_t LOC_MODE_BYTES = 16;
// The call request's replies come back to this sub-address.
inline constexpr uint8_t LOC_REPLY_SUB_ADDRESS = 7;

// What the level consumer receives: an output function 0..65 and on (1) or
// off (0).
struct LOC_LevelRequest {
    uint32_t level;
    uint8_t flag;
};
typedef void LOC_LevelConsumer(const LOC_LevelRequest* request);

// The completion a code-16 list carries (0x143A byte 96, a 32-bit code
// address): its receiver calls it when it is done with the list.
typedef void LOC_Code16Completion(void);

extern "C" {
// ---- immediate actions and queued requests (the controller calls these)
// The immediate actions of the list, in list order.
void LOC_RunActions(const LOC_Action* actions, uint32_t count, const LOC_CoordinateRecord* longitude,
                    const LOC_CoordinateRecord* latitude);
// Queues every action of code 13, 14 or 15 with the call-request lifetime,
// then processes the queue.
void LOC_QueueCallRequests(const LOC_Action* actions, uint32_t count, const LOC_CoordinateRecord* longitude,
                           const LOC_CoordinateRecord* latitude);
// Queues each entry (at most 20) with lifetime 0 and remembers them as the
// list queued last, then processes the queue.
void LOC_QueueCode16List(const LOC_Action* entries, uint32_t count, const LOC_CoordinateRecord* longitude,
                         const LOC_CoordinateRecord* latitude);
// kind: internal action code 1..5, 13..16, 17 (zone left) or 18 (zone
// entered); valueWord: u16 value in the high half, u16 owning zone in the
// low half (for 17 and 18 the zone in both).
void LOC_Enqueue(uint32_t kind, uint32_t valueWord, uint32_t lifetimeMs, const LOC_CoordinateRecord* longitude,
                 const LOC_CoordinateRecord* latitude);
void LOC_ProcessQueue(void);
void LOC_DropHead(void);
void LOC_CreateQueue(void);
void LOC_DestroyQueue(void);
// Value word of an action: value high, owning zone low.
uint32_t LOC_ValueWord(uint16_t value, uint16_t zone);

// ---- radio-event filter and call-request state
// True when the message is consumed (the router then stops).
bool LOC_FilterPersMessage(const OS_Message* msg);
void LOC_SetFilterEnabled(uint8_t disable);
void LOC_StopFilter(void);

// ---- zone flags 0x143C
void LOC_SetPositionFlag(uint8_t valid);
void LOC_SetFlagB(void);
void LOC_ClearFlagB(void);
void LOC_SendZoneFlags(void);
void LOC_ClearZoneFlags(void);
// Enables or disables the message (the loaded actions hold code 19 or 20).
void LOC_EnableZoneFlags(uint8_t enabled);

// ---- default actions (the zone load installs them; event 0x143B)
void LOC_SetDefaults(const LOC_Action* defaults, uint32_t count);
void LOC_ClearDefaults(void);
// The default actions kept (null when none) and their count.
const LOC_Action* LOC_GetDefaults(uint32_t* count);
// The code-16 list queued last (at most 20) and its count.
const LOC_Action* LOC_GetLastCode16List(uint32_t* count);

// ---- level consumer (the "PERS task" host installs it)
void LOC_SetLevelConsumer(LOC_LevelConsumer* consumer);

// ---- tests
uint32_t LOC_QueueLengthForTest(void);
uint32_t LOC_CallStateForTest(void);
void LOC_ActionsResetForTest(void);
}
