// The received-data indication 0x0C37 and the data-call indication 0x2C04.
//
// 0x0C37 (72 bytes: the 8-byte message header and a 64-byte big-endian
// body) is how the radio protocol layers (analog packets, the FFSK
// switchboard, the tone-sequence decoder, the DMR services) report a data
// call or status received from the air to the "PERS task". Every writer
// fills an RDS_ReceivedDataInd and posts it with RDS_PostReceivedData; the
// router decodes it with RDS_DecodeReceivedData. Body offsets (message
// offset = body offset + 8):
//   0 u32 call word, 4 u16 channel entry, 8 u32 system kind, 12 u32 address
//   type, 16 u32 address sub-type, 20 u8 status byte A, 21 u8 status byte B,
//   22 13 bytes source digits, 35 13 bytes second digits, 48 u8 status
//   coding, 49 u8 source digit count, 50 u8 second digit count, 52 u32
//   source number, 56 u32 extra word, 60 u32 event type.
//
// 0x2C04 (80 bytes) stays inside the "PERS task" (built and read natively);
// RDS_DataCallIndication is its layout with the offsets checked below.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t RDS_MSG_RECEIVED_DATA = 0x0C37;
inline constexpr uint32_t RDS_RECEIVED_DATA_BYTES = 72;       // with the header
inline constexpr uint32_t RDS_RECEIVED_DATA_BODY_BYTES = 64;  // after it
inline constexpr uint32_t RDS_DIGIT_FIELD_BYTES = 13;

// The decoded body of 0x0C37.
struct RDS_ReceivedDataInd {
    uint32_t call_word;
    uint16_t channel;
    uint32_t system_kind;
    uint32_t address_type;
    uint32_t address_subtype;
    uint8_t status_a;
    uint8_t status_b;
    uint8_t source_digits[RDS_DIGIT_FIELD_BYTES];
    uint8_t second_digits[RDS_DIGIT_FIELD_BYTES];
    uint8_t status_coding;
    uint8_t source_count;
    uint8_t second_count;
    uint32_t source_number;
    uint32_t extra;
    uint32_t event_type;
};

inline constexpr uint16_t RDS_MSG_DATA_CALL_INDICATION = 0x2C04;
inline constexpr uint32_t RDS_DATA_CALL_INDICATION_BYTES = 80;
inline constexpr uint32_t RDS_STORAGE_HEAP_BUILT = 126;

// 0x2C04, the data call told to the user interface (native words).
struct RDS_DataCallIndication {
    uint16_t length;  // 80
    uint16_t number;  // 0x2C04
    uint32_t storage;  // 126
    uint8_t reserved8[4];
    uint32_t indication_code;
    uint32_t system_code;
    uint32_t request_word;
    uint16_t channel;
    uint8_t pad26[2];
    uint32_t call_class_code;
    uint8_t acknowledge;
    uint8_t value;          // request byte 28
    uint8_t bytes34[4];     // request bytes 36..39 (34: a digit count)
    uint8_t block38[RDS_DIGIT_FIELD_BYTES];
    uint8_t digit_count;    // 51
    uint8_t digits52[RDS_DIGIT_FIELD_BYTES];
    uint8_t pad65;
    uint16_t addressing;
    uint32_t source;        // 68: request word at 56
    uint32_t word72;        // request word at 76
    uint8_t flag76;         // request flag byte 80
    uint8_t pad77[3];
};
static_assert(sizeof(RDS_DataCallIndication) == RDS_DATA_CALL_INDICATION_BYTES);
static_assert(offsetof(RDS_DataCallIndication, indication_code) == 12);
static_assert(offsetof(RDS_DataCallIndication, system_code) == 16);
static_assert(offsetof(RDS_DataCallIndication, request_word) == 20);
static_assert(offsetof(RDS_DataCallIndication, channel) == 24);
static_assert(offsetof(RDS_DataCallIndication, call_class_code) == 28);
static_assert(offsetof(RDS_DataCallIndication, acknowledge) == 32);
static_assert(offsetof(RDS_DataCallIndication, value) == 33);
static_assert(offsetof(RDS_DataCallIndication, bytes34) == 34);
static_assert(offsetof(RDS_DataCallIndication, block38) == 38);
static_assert(offsetof(RDS_DataCallIndication, digit_count) == 51);
static_assert(offsetof(RDS_DataCallIndication, digits52) == 52);
static_assert(offsetof(RDS_DataCallIndication, addressing) == 66);
static_assert(offsetof(RDS_DataCallIndication, source) == 68);
static_assert(offsetof(RDS_DataCallIndication, word72) == 72);
static_assert(offsetof(RDS_DataCallIndication, flag76) == 76);

extern "C" {
// body: RDS_RECEIVED_DATA_BODY_BYTES.
void RDS_EncodeReceivedData(const RDS_ReceivedDataInd* ind, uint8_t* body);
void RDS_DecodeReceivedData(const uint8_t* body, RDS_ReceivedDataInd* ind);
// Builds 0x0C37 on the heap and forwards it to the "PERS task".
void RDS_PostReceivedData(const RDS_ReceivedDataInd* ind);
}
