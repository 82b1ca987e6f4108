// Data step requests and stun commands of the "PERS task":
// - the data service request (types 0..3; a hold time after each sent one);
// - the slot data request (payload kind 10);
// - received texts and statuses of the received data router turned into
//   kind-42 transactions;
// - the received stun and revive commands (the stun address of the
//   channel's profile, parameter 0x019203); a revive answers after 1000 ms
//   and asks for the restart of the radio after 2000 ms.
#pragma once

#include <cstdint>

inline constexpr uint16_t RDS_MSG_STUN_182E = 0x182E;
inline constexpr uint16_t RDS_MSG_STUN_182F = 0x182F;
inline constexpr uint32_t RDS_STUN_MSG_BYTES = 16;
inline constexpr uint32_t RDS_REVIVE_ANSWER_MS = 1000;
inline constexpr uint32_t RDS_STUN_WORD = 3;
inline constexpr uint32_t RDS_REVIVE_WORD = 4;

struct RDS_DataStepView {
    uint8_t type0_enable;
    uint8_t type1_enable;
    uint32_t hold_ms;
    uint8_t hold;
    uint8_t slot_enable;
    uint8_t post_back;
    uint16_t stun_address;
    uint8_t revive_pending;
    uint32_t value_182e;
    uint32_t value_182f;
};

extern "C" {
void RDS_InitDataAnswer(void);
void RDS_StopDataAnswerHold(void);
// (the channel's record, its personality entry)
void RDS_LoadDataAnswerConfig(uint16_t entry);
void RDS_LoadSlotRequestConfig(uint16_t entry);
uint8_t RDS_IsDataAnswerBlocked(uint8_t flag);
uint8_t RDS_StartDataServiceRequest(uint8_t type, uint8_t flag, uint8_t* slot_id, uint16_t channel);
uint8_t RDS_StartSlotDataRequest(uint8_t type, uint8_t* slot_id);
void RDS_OnChannelFreeNotice(uint32_t word);
// The 84-byte incoming record of the received data router.
void RDS_OnReceivedText(const uint8_t* record84);
void RDS_OnReceivedStatusCommand(const uint8_t* record84);
// Builds the 40-byte kind-42 payload of a received text or status; false
// for a record that is dropped.
bool RDS_BuildReceivedTextPayload(const uint8_t* record84, uint8_t* payload40);
// ---- tests
void RDS_GetDataStepView(RDS_DataStepView* out);
void RDS_ResetDataSteps(void);
}
