// Three small services of the network voice service, all in the "PERS
// task": the group list the voice peer offers for the current network bearer
// (checked and handed to the trunked-mode application), the check that the
// peer has subscribed the radio to every group the application wants, and
// the talk timers that limit a talk turn and an unused call.
#pragma once

#include <cstdint>

#include "api/api_peer_payloads.h"

// The peer's group list (904 bytes): 16 entries of 56 bytes from offset 4
// (u32 group id at entry offset 4, name at 8), u8 count at 900, u8 refuse
// flag at 901, u8 selected index at 902.
inline constexpr uint32_t NVS_GROUP_LIST_BYTES = 904;
inline constexpr uint32_t NVS_GROUP_ENTRIES = 16;
inline constexpr uint32_t NVS_GROUP_NAME_CHARS = 21;  // longer names refuse the list
// The entry handed to the application (28 bytes): u32 group id, name (22
// characters with the terminator), u8 selected.
inline constexpr uint32_t NVS_GROUP_ENTRY_BYTES = 28;
// The application's group list: 20-byte entries, u32 group id at 4, u32
// member status at 12 (1 = the selected group).
inline constexpr uint32_t NVS_APP_GROUP_BYTES = 20;
inline constexpr uint32_t NVS_SUBSCRIPTION_CHECK_MS = 5000;
inline constexpr uint32_t NVS_TALK_TICK_MS = 1000;
inline constexpr uint32_t NVS_REPORT_MODE_START = 5;

extern "C" {
// ---- group list
// A peer group list for a bearer (the 904-byte heap record, taken over).
void NVS_OnGroupList(uint8_t* list, uint32_t bearer);
void NVS_GroupListFollow(void);
void NVS_GroupListStop(void);

// ---- member list and subscription check
// The application's list: count entries of 20 bytes (copied).
void NVS_SetGroupList(const uint8_t* entries, uint32_t count);
// The API's hook for the trunked application's sorted followed list (its
// 20-byte records: u32 format, u32 value, u32 entry class, u32 exclusive
// flag, u8 individual, u8 in-list): the list becomes the member list above
// (value = group id, exclusive flag = member status).
void API_SetFollowedList(const uint8_t* records, uint32_t count);
// The member status of a group of the application's list; false when the
// group is not in it.
bool NVS_GroupMemberStatus(uint32_t group_id, uint32_t* status);
void NVS_SubscriptionStart(void);
// The peer's subscription list (entries valid during the call).
void NVS_OnSubscriptionList(uint32_t count, const API_PeerIdentity* entries);
void NVS_CheckSubscriptions(bool free_on_mismatch);

// ---- talk timers
void NVS_TalkTimersStart(void);
void NVS_TalkTimersStop(void);
void NVS_SetTalkAllowed(uint32_t bearer, uint8_t flag);
// Called by the call machine at every state entry.
void NVS_OnTalkPhase(uint32_t state, uint32_t bearer);

// ---- tests
uint32_t NVS_TalkCountdownA(void);
uint32_t NVS_TalkCountdownB(void);
void NVS_ListsResetForTest(void);
}
