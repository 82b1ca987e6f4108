// The external link (serial port service of function code 5): DMR layer-2
// primitives of the second layer-2 implementation to and from a device on a
// serial port, each message one bit-packed record sent as a hex line.
//
// Wire format: bit 0 is the most significant bit of byte 0; byte 0 the
// message type, byte 1 the message length, then the body by type. The
// layer-2 side's records are big-endian images holding the fields in the
// narrowest whole bytes (24-bit fields in a 32-bit word), laid out below.
//
// Client state, encoding and decoding run in the "CP task"; the hex-line
// callbacks run in the "PERS task" and only post; open and close run in
// the "SISCM_LOW_LATENCY task".
#pragma once

#include <cstdint>

#include "drivers/port.h"
#include "net/hexline.h"
#include "net/portmgr.h"
#include "system/os_ptr32.h"

inline constexpr uint32_t XLINK_FUNCTION = 5;
inline constexpr uint32_t XLINK_PAYLOAD_MAX = 24;

// Records sent (layer 2 -> device), by type: byte offsets.
//   1 (8 bytes):  address u32 @0, value u16 @4, field A @6 (0..15), field B @7
//   2, 5 (6):     address u32 @0, value u16 @4
//   4 (28):       address u32 @0, value u16 @4, first block present @6,
//                 second block present @7, field (0..2) @8, 8-bit field @9,
//                 first block @10 (9 bytes), second block @19 (9 bytes)
//   8 (48):       address u32 @0, value u16 @4, 4-bit field @6, 4-bit field
//                 (0..2) @7, flag (bit 66) @8, 2-bit field (0..2, bits
//                 68-69) @9, flag (bit 67) @10, flag (bit 70) @11, flag
//                 (bit 71) @12, second address u32 @16, 8-bit field @20,
//                 payload @21 (24 bytes), payload length @45
// Records received (device -> layer 2):
//   3 (6):        value u16 @0, 8-bit field @2, value u16 @4
//   6, 7 (13):    value u16 @0, value u16 @2, block @4 (9 bytes)
//   9 (33):       value u16 @0, 4-bit field @2, 2-bit field @3, flag @4,
//                 flag @5, value u16 @6, payload @8 (24 bytes), count @32
uint32_t XLINK_RecordBytes(uint32_t type);  // 0 for a type without a record

// Error reports.
inline constexpr uint32_t XLINK_ERR_NULL_TYPE2 = 70;  // also type 5
inline constexpr uint32_t XLINK_ERR_NULL_TYPE1 = 72;
inline constexpr uint32_t XLINK_ERR_TYPE67 = 75;
inline constexpr uint32_t XLINK_ERR_NULL_TYPE4 = 76;
inline constexpr uint32_t XLINK_ERR_LENGTH67 = 76;
inline constexpr uint32_t XLINK_ERR_FIELD_A = 79;
inline constexpr uint32_t XLINK_ERR_NULL_TYPE8 = 80;
inline constexpr uint32_t XLINK_ERR_TYPE4_FIELD = 83;
inline constexpr uint32_t XLINK_ERR_TYPE4_FIRST = 84;
inline constexpr uint32_t XLINK_ERR_TYPE4_SECOND = 85;
inline constexpr uint32_t XLINK_ERR_TYPE8_FIELD = 87;
inline constexpr uint32_t XLINK_ERR_TYPE8_BIT66 = 88;
inline constexpr uint32_t XLINK_ERR_TYPE8_TWO_BITS = 89;
inline constexpr uint32_t XLINK_ERR_TYPE8_BIT67 = 90;
inline constexpr uint32_t XLINK_ERR_TYPE8_BIT71 = 91;
inline constexpr uint32_t XLINK_ERR_PAYLOAD = 92;
inline constexpr uint32_t XLINK_ERR_TYPE3 = 108;
inline constexpr uint32_t XLINK_ERR_LENGTH3 = 109;
inline constexpr uint32_t XLINK_ERR_TYPE9 = 121;
inline constexpr uint32_t XLINK_ERR_LENGTH9 = 122;
inline constexpr uint32_t XLINK_ERR_ENCODE = 180;
inline constexpr uint32_t XLINK_ERR_NO_CALLBACK = 219;

// Configuration (database 1).
inline constexpr uint32_t XLINK_PARAM_SELECTED = 0x018C00;
inline constexpr uint32_t XLINK_PARAM_OPTION = 0x018C11;
inline constexpr uint32_t XLINK_PARAM_BAUD = 0x018C12;

// What the client callback is handed: the received type and the decoded
// record (a heap block, the client's to free).
struct XLINK_Received {
    uint8_t type;
    uint8_t pad[3];
    OS_Ptr32<uint8_t> record;
};
static_assert(sizeof(XLINK_Received) == 8);
typedef void XLINK_ClientFn(const XLINK_Received* received);

// A send: the type and the heap record (freed by the link).
struct XLINK_SendRecord {
    uint32_t type;
    OS_Ptr32<uint8_t> record;
};
static_assert(sizeof(XLINK_SendRecord) == 8);

extern const PORTMGR_ServiceRecord XLINK_ServiceOps;  // {XLINK_Open, XLINK_Close}

extern "C" {
// ---- "SISCM_LOW_LATENCY task": the port service
uint32_t XLINK_Open(PORT_Port* port);
void XLINK_Close(PORT_Port* port);

// ---- any task: posted to the "CP task"
void XLINK_PostRegister(XLINK_ClientFn* callback);  // ignored while one is registered
void XLINK_PostUnregister(void);
void XLINK_PostSend(uint32_t type, uint8_t* record);

// ---- the hex-line callbacks ("PERS task"): they post to the "CP task"
void XLINK_OnLine(const HEXLINE_Line* line);
void XLINK_OnSendResult(const uint8_t* result);  // a dropped message (0) is a fatal stop there

// ---- configuration (database 1 must be loaded, else a fatal stop)
bool XLINK_IsSelected(void);
uint8_t XLINK_ReadOption18C11(void);

// ---- codec (any task)
// The wire message of a record (heap, *length bytes) or null when nothing
// is to be sent (null record, payload above 24: reported). Fields beyond
// their range are reported and cut to their width. Unknown types are a
// fatal stop.
uint8_t* XLINK_Encode(uint32_t type, const uint8_t* record, uint32_t* length);
// The record of a received message (heap) or null for a type without a
// decoder. A wrong type byte or length is reported; only the bytes the
// message holds are read (absent fields 0) and at most 24 payload bytes
// are taken.
uint8_t* XLINK_Decode(const uint8_t* message, uint32_t length, uint8_t* type);
// The record of a received message read as the given type (3, 6, 7 or 9;
// null for others) without the type and length checks: the fields the
// length holds, absent ones 0.
uint8_t* XLINK_DecodeBody(uint32_t type, const uint8_t* message, uint32_t length);

// ---- tests
bool XLINK_IsRegisteredForTest(void);
void XLINK_ResetForTest(void);
}
