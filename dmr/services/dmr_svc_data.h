// Data transactions of the conventional DMR services: call processing's
// data messages (0x180A while the radio is on a conventional DMR channel)
// go out as status short data, short data or an IP datagram through the
// request sender, one transaction at a time, with the outcome posted to the
// "PERS task" (0x0C08..0x0C0B). The same module receives these services
// (service slots 6, 8, 9, 17) for the hooks of the radio data services, and
// tells the channel activity about the data activity layer 2 reports.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

struct OS_Message;

// Kinds of a data transaction record.
inline constexpr uint32_t DMR_DATA_STATUS = 2;
inline constexpr uint32_t DMR_DATA_PACKET_PORT2 = 3;
inline constexpr uint32_t DMR_DATA_PACKET_PORT1 = 4;
// Flag bits of a record.
inline constexpr uint32_t DMR_DATA_FLAG_SHORT = 1u << 29;
inline constexpr uint32_t DMR_DATA_FLAG_ANSWER = 1u << 30;

// The request from call processing (to the "CP task").
inline constexpr uint16_t DMR_MSG_DATA_REQUEST = 0x180A;
// Messages to the "PERS task".
inline constexpr uint16_t DMR_MSG_DATA_STARTED = 0x0C0B;
inline constexpr uint16_t DMR_MSG_DATA_REFUSED = 0x0C0A;
inline constexpr uint16_t DMR_MSG_DATA_DONE = 0x0C09;
inline constexpr uint16_t DMR_MSG_DATA_FAILED = 0x0C08;

// Error reports.
inline constexpr uint32_t DMR_ERR_PACKET_EMPTY = 239;
inline constexpr uint32_t DMR_ERR_PACKET_NO_COMPLETION = 187;
inline constexpr uint32_t DMR_ERR_SDS_SHORT = 409;

inline constexpr uint32_t DMR_SDS_BLOCK_MAX = 512;
inline constexpr uint32_t DMR_PACKET_MAX = 1500;
inline constexpr uint32_t DMR_PACKET_MAX_HALF_RATE = 1266;

// The data transaction record inside message 0x180A (from byte 16; the
// answer tag is byte 12), as decoded from the message's big-endian image:
// kind u32 at 16, flags u32 at 20, block pointer u32 at 24, length u16 at
// 28, destination u32 at 32, group at 36, confirm at 37, data pointer u32
// at 40, preamble at 44; 56 bytes in all.
struct DMR_SvcDataRecord {
    uint32_t kind;
    uint32_t flags;         // bits 17-24: short-data length L
    const uint16_t* block;  // short-data block: L bytes as 16-bit words, byte 2k the high half of word k
    uint16_t length;        // packet payload length
    uint32_t destination;   // 24 bits; 0: the default group
    uint8_t group;
    uint8_t confirm;
    const uint8_t* data;    // status: points to the caller's u16 value; packet: the payload
    uint8_t preamble;       // non-zero: preamble mode 2
};
inline constexpr uint32_t DMR_DATA_RECORD_OFFSET = 16;
inline constexpr uint32_t DMR_DATA_TAG_OFFSET = 12;
inline constexpr uint32_t DMR_DATA_MESSAGE_BYTES = 56;

typedef void DMR_SvcDataCompletion(uint32_t status);

// What the receiver hooks get.
struct DMR_PacketRx {
    uint32_t source;
    uint32_t destination;
    uint8_t group;
    uint32_t kind;   // 1 port 1, 2 port 2
    uint16_t count;  // payload bytes (at most 1500)
};
typedef void DMR_PacketHook(const DMR_PacketRx* rx, const uint8_t* payload);
typedef void DMR_SdsHook(uint32_t source, uint32_t destination, uint8_t group, const uint16_t* words);
// The copy is the hook's (heap).
typedef void DMR_RawDataHook(uint32_t source, uint32_t destination, uint16_t length, uint8_t* copy);

extern "C" {
// Message 0x180A.
void DMR_SvcDataRequest(const OS_Message* msg);
// Decodes the record of a 0x180A message; gives the tag. A message too short
// for the record gives a zero record (nothing starts).
uint8_t DMR_SvcDecodeDataRecord(const OS_Message* msg, DMR_SvcDataRecord* out);
// Writes a whole 0x180A message (DMR_DATA_MESSAGE_BYTES) for the record: the
// image call processing sends.
void DMR_SvcEncodeDataRecord(uint8_t tag, const DMR_SvcDataRecord* record, uint8_t* message);
void DMR_SvcDataStart(void);
void DMR_SvcDataStop(void);
uint8_t DMR_SvcDataBusy(void);
void DMR_SvcDataDone(uint32_t status);
// The Tier III registration's location report: set when it was done,
// cleared when the radio deregisters (kept until told otherwise).
void DMR_SetLocationReportDone(uint8_t flag);
uint8_t DMR_IsLocationReportDone(void);
void DMR_StatusDataRxOn(void);
void DMR_StatusDataRxOff(void);
// Hook setters (posted by the radio data services; these run in the "CP task").
void DMR_PacketSetHook(DMR_PacketHook* hook);
void DMR_SvcSetRawDataHook(DMR_RawDataHook* hook);
void DMR_SdsSetHook(DMR_SdsHook* hook);
// Senders: each calls its completion exactly once.
void DMR_StatusDataSend(uint16_t status, uint32_t destination, uint8_t group, DMR_SvcDataCompletion* completion);
void DMR_SdsSend(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion);
void DMR_PacketRequest(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion);
// Receivers (service slots 6, 17 and 8, 9).
void DMR_PacketReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                        UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                        const DMR_L2DataContext* context, uint8_t* answer);
void DMR_SvcShortDataReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                              UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                              const DMR_L2DataContext* context, uint8_t* answer);
void DMR_SvcStatusDataReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                               UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                               const DMR_L2DataContext* context, uint8_t* answer);
void DMR_SvcDataActivityHook(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination,
                             uint32_t flag, uint16_t channel_word);
// Rebuilds a received short-data payload (n >= 2 bytes) as the hook's words;
// gives the word count.
uint32_t DMR_SdsRebuildWords(const uint8_t* payload, uint32_t n, uint16_t* words);

// ---- tests
struct DMR_SvcDataState {
    uint8_t busy;
    uint8_t tag;
    uint16_t datagram_counter;
    uint8_t confirmed_status;
};
void DMR_SvcDataGetStateForTest(DMR_SvcDataState* out);
void DMR_SvcDataResetForTest(void);
// Marks a data exchange as holding the radio (or not).
void DMR_SvcDataSetBusyForTest(uint8_t busy);
// The installed packet hook (null: none).
DMR_PacketHook* DMR_PacketGetHookForTest(void);
}
