// Trunked list and call-view message handling: the two handlers through
// which the list navigation feeds the trunked list and UI models in model
// state 2. One takes family 0x2C00 (the list module's records and the call
// views), one the group-0x1C requests the MMI addresses to the trunked
// lists; each answers 1 when it handled the message, 0 when other models
// should still see it. Also here: call texts and call infos, the network
// information record and its requests to the MMI, the list-group change,
// the persisted list and scan state blocks and the completion of
// data-service transactions. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t TRKAPP_MSG_LIST_GROUP = 0x2C24;
inline constexpr uint16_t TRKAPP_MSG_NETWORK_INFO = 0x2C25;
inline constexpr uint16_t TRKAPP_MSG_CALL_TEXT = 0x2C22;
inline constexpr uint16_t TRKAPP_MSG_CALL_INFO = 0x2C29;
inline constexpr uint16_t TRKAPP_EVT_LIST_STATE = 0x282A;
// Size of the block 0x1C20 carries (length byte, text, number form).
inline constexpr uint32_t TRKAPP_CALL_TEXT_BLOCK = 88;

extern "C" {
// Family 0x2C00: 1 handled, 0 not (0x2C25 is handled and still answers 0).
uint32_t TRKAPP_HandleListModelMessage(OS_Message* msg);
// Group 0x1C (0x1C1A, 0x1C27, 0x1C2C, 0x1CD6, 0x1D24, 0x1D25): 1 handled.
uint32_t TRKAPP_HandleListUiRequest(OS_Message* msg);

void TRKAPP_HandleCallText(const OS_Message* msg);   // 0x2C22
void TRKAPP_HandleCallInfo(const OS_Message* msg);   // 0x2C29
void TRKAPP_CompleteCallTransaction(const OS_Message* msg);   // 0x2C21
void TRKAPP_CompletePauseTransaction(const OS_Message* msg);  // 0x2C23
void TRKAPP_PublishStateBlocks(void);
void TRKAPP_ResetStateBlocks(uint8_t flag);
void TRKAPP_ResetPreferredGroup(uint8_t flag);
void TRKAPP_HandleNetworkInfo(const OS_Message* msg);  // 0x2C25
}
