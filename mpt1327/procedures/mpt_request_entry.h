// The request entry points of the "MPT task": the trunked application and
// other modules ask for calls, data, status messages, pressel changes and
// call ends through them, from any task. Each copies its argument into a
// message for the "MPT task" (a heap message handed over with
// OS_ForwardMessage, or a plain event) and returns at once, so the caller
// may reuse its record; two refuse a request without a message and tell the
// application instead.
//
// The caller's records and the message bodies are big-endian images read by
// offset (the offsets of the messages count from the start of the message,
// header included).
#pragma once

#include <cstdint>

#include "trunking/core/trk_paced.h"

struct MPT_StartBlock;

// ---- message numbers to the "MPT task"
inline constexpr uint16_t MPT_MSG_PRESSEL = TRK_MSG_SIGNAL_ITEM;        // 0x102F, 20 bytes
inline constexpr uint16_t MPT_MSG_PRESSEL_EVENT = TRK_MSG_SIGNAL_END;   // 0x1030, event
inline constexpr uint16_t MPT_MSG_CALL_REQUEST = 0x1031;               // 72 bytes
inline constexpr uint16_t MPT_MSG_DATA_REQUEST = 0x1032;               // 256 bytes
inline constexpr uint16_t MPT_MSG_STATUS_REQUEST = 0x1033;             // 92 bytes
inline constexpr uint16_t MPT_MSG_OPTION_BITS_A = 0x1034;              // 12 bytes
inline constexpr uint16_t MPT_MSG_END_REQUEST = 0x1035;                // 12 bytes
inline constexpr uint16_t MPT_MSG_PRESSEL_CHANGE = 0x1036;             // 12 bytes
inline constexpr uint16_t MPT_MSG_DIVERSION = 0x1037;                  // 84 bytes
inline constexpr uint16_t MPT_MSG_DIVERSION_BYTE = 0x1038;             // 12 bytes
inline constexpr uint16_t MPT_MSG_CALL_END = 0x1039;                   // event
inline constexpr uint16_t MPT_MSG_SEND_DATA = 0x103A;                  // 40 bytes
// 0x103C (16 bytes) is MPT_MSG_SITE_LOCK of the dispatcher.
inline constexpr uint16_t MPT_MSG_SYSTEM_STATUS = 0x103D;              // 28 bytes
inline constexpr uint16_t MPT_MSG_CALL_MODE = 0x1042;                  // 12 bytes
inline constexpr uint16_t MPT_MSG_OPTION_BYTE_B = 0x1043;              // 12 bytes
inline constexpr uint16_t MPT_MSG_CALL_PARAM = 0x1044;                 // 12 bytes

// ---- message lengths (header included)
inline constexpr uint16_t MPT_PRESSEL_MSG_BYTES = 20;
inline constexpr uint16_t MPT_CALL_REQUEST_MSG_BYTES = 72;
inline constexpr uint16_t MPT_DATA_REQUEST_MSG_BYTES = 256;
inline constexpr uint16_t MPT_STATUS_REQUEST_MSG_BYTES = 92;
inline constexpr uint16_t MPT_SMALL_REQUEST_MSG_BYTES = 12;  // 0x1034-0x1036, 0x1038, 0x1042-0x1044
inline constexpr uint16_t MPT_DIVERSION_MSG_BYTES = 84;
inline constexpr uint16_t MPT_SEND_DATA_MSG_BYTES = 40;
inline constexpr uint16_t MPT_EIGHT_BYTES_MSG_BYTES = 16;
inline constexpr uint16_t MPT_SYSTEM_STATUS_MSG_BYTES = 28;

// ---- the caller's records (big-endian images of these sizes)
inline constexpr uint32_t MPT_CALL_REQUEST_BYTES = 60;
inline constexpr uint32_t MPT_CALL_ALTERNATE_COPIED = 52;   // bytes of the request the alternate form copies
inline constexpr uint32_t MPT_CALL_ALTERNATE_VALUE_AT = 52;  // its 16-bit value in the request
inline constexpr uint32_t MPT_DATA_REQUEST_BYTES = 248;
inline constexpr uint32_t MPT_DATA_KIND_AT = 56;             // u32 data kind in the data request
inline constexpr uint32_t MPT_DATA_HEADER_BYTES = 52;
inline constexpr uint32_t MPT_DATA_PAYLOAD_BYTES = 184;
inline constexpr uint32_t MPT_STATUS_REQUEST_BYTES = 84;
inline constexpr uint32_t MPT_STATUS_BYTE_AT = 54;           // the status number in the status request
inline constexpr uint8_t MPT_HIGHEST_STATUS = 31;
inline constexpr uint32_t MPT_DIVERSION_REQUEST_BYTES = 76;
inline constexpr uint32_t MPT_DATA_DESCRIPTOR_BYTES = 32;
inline constexpr uint32_t MPT_SYSTEM_STATUS_REQUEST_BYTES = 20;

// ---- offsets in the call request message 0x1031
inline constexpr uint32_t MPT_CALL_MSG_FLAGS_AT = 60;      // u16 call flags (bit 13: emergency)
inline constexpr uint32_t MPT_CALL_MSG_OPTION_AT = 62;     // call option byte
inline constexpr uint32_t MPT_CALL_MSG_ALTERNATE_AT = 68;  // 0 = MPT_ReqCall, 1 = MPT_ReqCallAlternate

// The refusals' address event values to the application.
inline constexpr uint32_t MPT_REFUSED_DATA_EVENT = 4;
inline constexpr uint32_t MPT_REFUSED_REQUEST_EVENT = 1;
inline constexpr uint32_t MPT_REFUSED_SERVICE_EVENT = 8;

typedef void MPT_RecordRequest(const uint8_t* record);
typedef void MPT_WordRequest(uint32_t word);
// A word request reached through the application's table, which hands every
// slot a pointer to its argument.
typedef void MPT_WordAtRequest(const uint32_t* word);
typedef void MPT_ByteRequest(uint8_t value);
typedef void MPT_PlainRequest(void);
typedef void MPT_PartsRequest(const uint8_t* header, const uint8_t* payload);

// The first interface table: the request operations of the trunked options
// record, in slot order. The application reads all 29 slots of the table it
// is given; the slots this layer does not serve stay null, which its
// wrappers answer as "no operation".
inline constexpr uint32_t MPT_REQUEST_OP_SLOTS = 29;
struct MPT_RequestOpTable {
    MPT_RecordRequest* call;           // MPT_ReqCall
    MPT_RecordRequest* callAlternate;  // MPT_ReqCallAlternate
    MPT_WordAtRequest* end;            // MPT_ReqEndAt
    MPT_PlainRequest* cancel;          // MPT_ReqCancel
    MPT_RecordRequest* sendData;       // MPT_ReqSendData
    MPT_RecordRequest* data;           // MPT_ReqData
    const void* unserved[MPT_REQUEST_OP_SLOTS - 6];  // slots 6..28: null
};
static_assert(sizeof(MPT_RequestOpTable) == MPT_REQUEST_OP_SLOTS * sizeof(void*));

// The request operations as the trunked application calls its bound
// protocol's slots: each takes the slot's argument as a pointer and answers
// a word (0), so no operation is called through a pointer of another type.
// Slots 0-5 are the first table's operations, slot 6 is empty, slots 7-21
// the second table's (slot 10 the report request, slot 16 option byte B, 17
// the call parameter, 18 the pressel change, 20 the paced sender's pressel,
// 21 its end); 22-28 empty.
typedef uint32_t MPT_AppRequestOp(const void* arg);
struct MPT_AppRequestOpTable {
    MPT_AppRequestOp* op[MPT_REQUEST_OP_SLOTS];
};

// The second interface table, in slot order.
struct MPT_FurtherRequestOpTable {
    MPT_PlainRequest* refuse;          // MPT_RefuseRequest
    MPT_RecordRequest* status;         // MPT_ReqStatus
    MPT_RecordRequest* systemStatus;   // MPT_ReqSystemStatus
    MPT_PartsRequest* dataParts;       // MPT_ReqDataParts
    MPT_RecordRequest* diversion;      // MPT_ReqDiversion
    MPT_ByteRequest* diversionByte;    // MPT_ReqDiversionByte
    MPT_RecordRequest* eightBytes;     // MPT_ReqEightBytes
    MPT_RecordRequest* twoBytes;       // MPT_ReqTwoBytes
    MPT_ByteRequest* callMode;         // MPT_ReqCallMode
    MPT_WordRequest* callParam;        // MPT_ReqCallParam
    MPT_ByteRequest* optionByteB;      // MPT_ReqOptionByteB
    MPT_WordRequest* presselChange;    // MPT_ReqPresselChange
    MPT_PlainRequest* callEnd;         // MPT_ReqCallEnd
    MPT_ByteRequest* pressel;          // MPT_ReqPressel
    MPT_PlainRequest* presselEvent;    // MPT_ReqPresselEvent
};

extern "C" {

extern const MPT_AppRequestOpTable MPT_AppRequestOps;
extern const MPT_RequestOpTable MPT_RequestOps;
extern const MPT_FurtherRequestOpTable MPT_FurtherRequestOps;

// Posts MPT_MSG_START (0x103E, 28 bytes: the header and the 20-byte start
// block image) to the "MPT task".
void MPT_ReqStart(const MPT_StartBlock* block);

// 0x102F: byte 8 the caller's byte (the item), word 12 the press callback
// MPT_PresselPressed, word 16 the release callback MPT_PresselReleased.
void MPT_ReqPressel(uint8_t item);
// 0x1030 as an event (argument 0).
void MPT_ReqPresselEvent(void);
// 0x1031: bytes 8..67 the 60-byte call request, byte 68 = 0.
void MPT_ReqCall(const uint8_t* request);
// 0x1031: bytes 8..59 the first 52 bytes of the request, the u16 at 60 the
// request's u16 at 52, bytes 62..67 = 0, byte 68 = 1.
void MPT_ReqCallAlternate(const uint8_t* request);
// 0x1032: bytes 8..255 the 248-byte data request. Data kinds 5, 7 and above
// 8 (u32 at 56 of the request) are refused: address event {own address, 4}
// to the application and no message.
void MPT_ReqData(const uint8_t* request);
// 0x1032: bytes 8..59 the 52-byte header, 64..247 the 184-byte payload, the
// rest 0. The payload goes where the whole data request has its data record
// (its data kind at MPT_DATA_KIND_AT), which is where the call start reads
// it: one message number, one layout (bytes 60..63 stay 0).
void MPT_ReqDataParts(const uint8_t* header, const uint8_t* payload);
// 0x1033: bytes 8..91 the 84-byte status request; nothing at all when its
// status byte (54 of the request) is above 31.
void MPT_ReqStatus(const uint8_t* request);
// 0x1034: bytes 8 and 9 the caller's two bytes.
void MPT_ReqTwoBytes(const uint8_t* bytes);
// 0x1035: byte 8 = 1 when the word is 0, else 0.
void MPT_ReqEnd(uint32_t word);
// MPT_ReqEnd with the word the pointer gives (none: word 0).
void MPT_ReqEndAt(const uint32_t* word);
// 0x1035: byte 8 = 0.
void MPT_ReqCancel(void);
// 0x1036: word 8 the caller's word (0 = pressed).
void MPT_ReqPresselChange(uint32_t word);
// 0x1037: bytes 8..83 the 76-byte diversion request.
void MPT_ReqDiversion(const uint8_t* request);
// 0x1038: byte 8 the caller's byte.
void MPT_ReqDiversionByte(uint8_t value);
// 0x1039 as an event (argument 0).
void MPT_ReqCallEnd(void);
// 0x103A: bytes 8..39 the 32-byte data descriptor.
void MPT_ReqSendData(const uint8_t* descriptor);
// 0x103C: bytes 8..15 the caller's 8 bytes.
void MPT_ReqEightBytes(const uint8_t* bytes);
// 0x103D: bytes 8..27 the 20-byte status-to-system request.
void MPT_ReqSystemStatus(const uint8_t* request);
// 0x1042, 0x1043: byte 8; 0x1044: word 8.
void MPT_ReqCallMode(uint8_t mode);
void MPT_ReqOptionByteB(uint8_t value);
void MPT_ReqCallParam(uint32_t param);
// Refuses a request the MPT layer cannot serve: service event 8 and address
// event {own address, 1} to the application.
void MPT_RefuseRequest(void);

// Module reset: the entry points keep no state between calls (each message
// is built afresh), so there is nothing to clear.
void MPT_ResetRequestEntry(void);
}
