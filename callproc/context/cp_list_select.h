// List selection requests (0x1436 choose the active channel list, 0x1437
// report it), retried once a second while the radio is occupied, and the
// reply and notice builders the channel modules send back to a requester.
// "PERS task".
//
// Bodies (after the 8-byte message head, big-endian):
//   0x1436  u8 request flag, 3 bytes, u32 key kind, u16 key
//   0x1437  u16 list
//   0x1D1A  u8 node, u8 sub-address, u16 key, u16 sub-key
//   0x0C31  u32 a, u32 b, u16 c, u8 d, u8 e
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_MSG_LIST_SELECT = 0x1436;
inline constexpr uint16_t CP_MSG_LIST_ACTIVE_REPORT = 0x1437;
inline constexpr uint16_t CP_MSG_ENTRY_KEY = 0x1D1A;
inline constexpr uint16_t CP_MSG_ENTRY_KEY_REPLY = 0x1D1B;
inline constexpr uint16_t CP_MSG_CALL_STATE = 0x0C31;
inline constexpr uint16_t CP_MSG_CALL_STATE_RELAY = 0x2C00;
inline constexpr uint16_t CP_MSG_CHANNEL_NOTICE = 0x2C03;
inline constexpr uint16_t CP_MSG_ACTIVE_LIST = 0x2900;
inline constexpr uint16_t CP_MSG_OPERATION_RESULT = 0x1CAA;
inline constexpr uint16_t CP_MSG_LIST_NAMES = 0x1CAE;

inline constexpr uint32_t CP_LIST_SELECT_IDLE = 0;
inline constexpr uint32_t CP_LIST_SELECT_BY_ID = 1;
inline constexpr uint32_t CP_LIST_SELECT_BY_INDEX = 2;
inline constexpr uint32_t CP_LIST_SELECT_REPORT = 3;
inline constexpr uint32_t CP_LIST_SELECT_FINISH = 4;
inline constexpr uint32_t CP_LIST_SELECT_ERR_STATE = 291;
inline constexpr uint32_t CP_LIST_SELECT_RETRY_MS = 1000;

extern "C" {
// ---- list selection machine
void CP_HandleListSelect(const OS_Message* msg);
void CP_HandleListReport(const OS_Message* msg);
void CP_RunListSelect(void);
void CP_ListSelectRetry(void);
void CP_StopListSelect(void);
uint32_t CP_GetListSelectState(void);
void CP_ListSelectResetForTest(void);

// ---- relays
void CP_RelayCallState(const OS_Message* msg);
void CP_SendChannelNotice(uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t channel);

// ---- answers through the host's 0x1C80 and notices
void CP_SendDisplayText(uint32_t node, uint32_t sub_address, uint32_t code, uint32_t handle);
void CP_SendReplyKind2(uint32_t handle, uint32_t node, uint32_t sub_address);
void CP_SendReplyKind4Flag(uint32_t node, uint32_t sub_address, uint32_t handle);
void CP_SendReplyKind4(uint32_t node, uint32_t sub_address, uint32_t handle);
void CP_SendDisplayText3(uint32_t node, uint32_t sub_address, uint32_t handle);

// ---- reply requests forwarded to the "PERS task"
// A zeroed heap reply of `length` bytes with the common head (length,
// number, kind 126, destination, this radio as source); CP_ForwardReply
// hands it to the "PERS task" under its number.
uint8_t* CP_NewReply(uint16_t number, uint16_t length, uint8_t node, uint8_t sub_address);
void CP_ForwardReply(uint8_t* reply);
void CP_SendOperationResult(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t kind, uint32_t status,
                            uint32_t code, uint8_t flag);
void CP_SendListEditReply(uint8_t node, uint8_t sub_address, uint16_t entry, uint32_t result, uint32_t word);
void CP_SendListNames(uint8_t node, uint8_t sub_address, uint32_t kind, uint16_t channel);
void CP_SendListEntryKey(uint8_t node, uint8_t sub_address, uint16_t entry);

// ---- entry keys and names
void CP_HandleEntryKey(const OS_Message* msg);
// Names of a table-0x0110 entry ("*" marks a short name when `mark` is set).
void CP_SendEntryNames(uint16_t entry, uint8_t mark);
void CP_SendEntryNamesPlain(uint16_t entry);
// The names of the entry that a relayed call state (0x2C00: u32 at 12) or
// channel notice (0x2C03: u16 channel at 16) names; nothing for 0xFFFF.
void CP_ReplyChannelNames(const OS_Message* msg);
void CP_ReplyChannelNamesShort(const OS_Message* msg);
}
