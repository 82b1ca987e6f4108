// Received data indications and call records: the call record 0x1C13 of a
// received data call, the party pair 0x1C1D/0x1C1C, the kind-42
// transaction that carries a received text or status into the order of
// channel contexts (talker information 0x1C20), the name lookups that fill
// the party blocks, and the radio events the data services share.
// "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_dialcall.h"     // the dial call's active flag
#include "data_services/rds_status_txn.h"  // RDS_IsPendingUnit

struct RDS_DataCallIndication;

inline constexpr uint32_t RDS_PARTY_RECORD_BYTES = 16;
inline constexpr uint32_t RDS_RECEIVED_PAYLOAD_BYTES = 40;
inline constexpr uint32_t RDS_KIND42_CONTEXT = 42;
inline constexpr uint32_t RDS_ERR_NO_TOKEN = 198;
inline constexpr uint32_t RDS_ERR_OWN_UNIT_TYPE = 345;
inline constexpr uint32_t RDS_ERR_CODE_PARAM = 557;
inline constexpr uint32_t RDS_ERR_ENTRY_TEXT = 678;

// A name descriptor: the key table, dial text and name index ids.
struct RDS_NameDescriptor {
    uint32_t key;
    uint32_t dial;
    uint32_t name_index;
};
inline constexpr RDS_NameDescriptor RDS_NAMES_RECEIVED_CALLS{0x019000, 0x019001, 0x019002};
inline constexpr RDS_NameDescriptor RDS_NAMES_RECEIVED_TEXTS{0x018F00, 0x018F01, 0x018F02};

extern "C" {
void RDS_RecordIncomingDataCall(const RDS_DataCallIndication* ind);
void RDS_PostDataCallRecord(const uint8_t* record);  // RDS_PARTY_RECORD_BYTES
void RDS_SendDataCallParty(const uint8_t* record);
void RDS_PostReceivedIndication(const uint8_t* payload);  // RDS_RECEIVED_PAYLOAD_BYTES
void RDS_StartReceivedIndication(const uint8_t* payload);
void RDS_LookupNameByDigits(const RDS_NameDescriptor* descriptor, uint16_t profile, const uint8_t* dial,
                            uint32_t length, char* name, uint8_t* name_length);
// An 88-byte party block: the number text, the id and the id's name as the
// contacts of the channel's personality give it.
void RDS_FillPartyBlock(uint32_t number_length, const char* number, uint32_t id, uint16_t channel, uint8_t* block);
void RDS_FormatEntryText(uint16_t entry, uint32_t value, uint32_t flag, uint32_t size, char* out);
uint32_t RDS_GetCodeParamId(uint32_t code);
void RDS_AbortService2ForType6(uint8_t how);
bool RDS_IsSpecialUnit(uint32_t id);

void RDS_PostRadioEvent6(void);
void RDS_PostRadioEvent1_6(void);
void RDS_PostRadioEvent6_33(void);
void RDS_PostRadioEvent5(void);
void RDS_PostRadioEvent5Later(void);
void RDS_PostRadioEvent5_0(void);
// Radio event {5, 0} for a started accessory alert.
void RDS_AnnounceAlertEvent(void);
}
