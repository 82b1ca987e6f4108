// Over-the-air programming datagrams: the byte buffer, unicast commands and
// responses (6-byte header, type 1..14, fixed-length body, optional CRC-16
// trailer) and broadcast-format datagrams (data blocks and the hole-list,
// done and abort controls), their constructors, parsers, accessors and
// one-line dumps. All multi-byte fields are big-endian.
// "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "otap/otap_range.h"

// Unicast types.
enum : uint8_t {
    OTAP_INVALID_DATAGRAM = 0,
    OTAP_REGISTER_COMMAND = 1,
    OTAP_REGISTER_RESPONSE = 2,
    OTAP_ACTIVATE_COMMAND = 3,
    OTAP_GET_FILE_COMMAND = 4,
    OTAP_PUT_FILE_COMMAND = 5,
    OTAP_GET_DATA_COMMAND = 6,
    OTAP_SET_GROUP_MEMBERSHIP_COMMAND = 7,
    OTAP_QUERY_DEVICES_COMMAND = 8,
    OTAP_QUERY_DEVICES_RESPONSE = 9,
    OTAP_ROLLBACK_COMMAND = 10,
    OTAP_QUERY_STATUS_COMMAND = 11,
    OTAP_QUERY_STATUS_RESPONSE = 12,
    // A response's number cannot be worked out from its command's: register goes from 1 to 2, but
    // activate goes from 3 to 13 and rollback from 10 to 14. Pairs have to be matched by name.
    OTAP_ACTIVATE_RESPONSE = 13,
    OTAP_ROLLBACK_RESPONSE = 14,
};

inline constexpr uint8_t OTAP_CHECK_NONE = 0;
// A CRC-16 adds two bytes after the body, so a datagram with a 4-byte body is 6 + 4 = 10 bytes
// long without the trailer and 12 with it.
inline constexpr uint8_t OTAP_CHECK_CRC16 = 1;
// The body offsets given further down count from the end of this header, so body byte 4 is
// datagram byte 10.
inline constexpr uint16_t OTAP_HEADER_BYTES = 6;

// Broadcast controls.
enum : uint8_t {
    // These numbers overlap the unicast types: 1 is a hole list here and a register command there.
    // The family has to be known before a type value means anything.
    OTAP_CONTROL_HOLE_LIST = 1,
    OTAP_CONTROL_DONE = 2,
    OTAP_CONTROL_ABORT = 3,
};

// Abort reasons.
enum : uint8_t {
    // Zero is a real reason, so a cleared reason byte reads as a timeout and cannot stand for "no
    // abort".
    OTAP_ABORT_TIMEOUT = 0,
    OTAP_ABORT_FILE_ERROR = 1,
    OTAP_ABORT_NO_RESOURCES = 2,
    OTAP_ABORT_ALREADY_PRESENT = 3,
    OTAP_ABORT_BAD_FILE = 4,
    OTAP_ABORT_NOT_ACCEPTED = 5,
    // This value stands apart from the run 0..5, so a table indexed by reason needs 256 entries or
    // a separate case for it.
    OTAP_ABORT_NO_SUCH_FILE = 255,
};

// Error reports.
inline constexpr uint32_t OTAP_ERR_RESIZE_TOO_BIG = 125;
inline constexpr uint32_t OTAP_ERR_EMPTY_DATAGRAM = 202;
inline constexpr uint32_t OTAP_ERR_MUST_FIT_TOO_BIG = 206;
inline constexpr uint32_t OTAP_ERR_BAD_CHECK_KIND = 398;
inline constexpr uint32_t OTAP_ERR_BLOCK_SIZE = 552;
// Not fixed by the protocol: a datagram longer than the bearer's maximum
// reached the receive entry; an accessor of one family applied to the other.
inline constexpr uint32_t OTAP_ERR_RECEIVED_TOO_BIG = 207;
inline constexpr uint32_t OTAP_ERR_WRONG_FAMILY = 208;

// Both sizes are 16 bits wide, while the functions that create or resize a buffer take a 32-bit
// count. A count has to be compared with its limit before it is narrowed: 65536 stored in either
// field becomes 0.
struct OTAP_Buffer {
    uint8_t* data;
    uint16_t length;
    uint16_t capacity;
};

// Has the same one-pointer layout as the broadcast wrapper, but as a separate type, so the
// compiler refuses to pass one family's datagram to the other's accessors. A cast gives that
// protection up.
struct OTAP_UnicastDatagram {
    OTAP_Buffer* buffer;
};

struct OTAP_BroadcastDatagram {
    OTAP_Buffer* buffer;
};

// A UDP address: IPv4 address and port.
struct OTAP_AddressKey {
    // With 4-byte alignment, two padding bytes follow the port, so keys should be compared field
    // by field and not with memcmp.
    uint32_t address;
    uint16_t port;
};

// Told whether the datagram was handed to the socket layer.
typedef void OTAP_SendCompletion(bool handed);

extern "C" {
// ---- buffers
OTAP_Buffer* OTAP_BufferNew(uint32_t n);
OTAP_Buffer* OTAP_BufferCopy(const OTAP_Buffer* buffer);
OTAP_Buffer* OTAP_BufferFromBytes(const uint8_t* bytes, uint32_t n);
void OTAP_BufferFree(OTAP_Buffer* buffer);
uint16_t OTAP_BufferLength(const OTAP_Buffer* buffer);
// The const on the argument covers the structure and not the bytes: the pointer returned is
// writable, even for a buffer the caller holds as const.
uint8_t* OTAP_BufferData(const OTAP_Buffer* buffer);
void OTAP_BufferResize(OTAP_Buffer* buffer, uint32_t n);
bool OTAP_BufferIsUnicast(const OTAP_Buffer* buffer);
uint16_t OTAP_MaxDatagramSize(void);
// The completion speaks of the hand-over to the socket layer, not of arrival. UDP confirms no
// delivery, so a command that must get through needs a response or a repeat.
bool OTAP_SendBuffer(const OTAP_AddressKey* key, const OTAP_Buffer* buffer, OTAP_SendCompletion* completion);
void OTAP_ReceiveBytes(const OTAP_AddressKey* source, const uint8_t* bytes, uint32_t n);
// One-line dump of any buffer: unicast or broadcast by byte 0.
uint32_t OTAP_DumpBuffer(const OTAP_Buffer* buffer, char* text, uint32_t size);

// ---- unicast
OTAP_UnicastDatagram* OTAP_NewDatagram(uint8_t type);
OTAP_UnicastDatagram* OTAP_ParseDatagram(const OTAP_Buffer* buffer);
void OTAP_FreeDatagram(OTAP_UnicastDatagram* datagram);
OTAP_Buffer* OTAP_DatagramBuffer(const OTAP_UnicastDatagram* datagram);
// The number has 8 bits, so values repeat after at most 256 draws. Compare for equality; a plain
// "greater than" goes wrong once the sequence has wrapped.
uint8_t OTAP_NextNs(void);
uint8_t OTAP_GetType(const OTAP_UnicastDatagram* d);
void OTAP_SetType(OTAP_UnicastDatagram* d, uint8_t type);
bool OTAP_GetR(const OTAP_UnicastDatagram* d);
void OTAP_SetR(OTAP_UnicastDatagram* d, bool r);
uint8_t OTAP_GetWindowExponent(const OTAP_UnicastDatagram* d);
void OTAP_SetWindowExponent(OTAP_UnicastDatagram* d, uint8_t n);
uint32_t OTAP_GetWindow(const OTAP_UnicastDatagram* d);
void OTAP_SetWindow(OTAP_UnicastDatagram* d, uint32_t seconds);
uint8_t OTAP_GetNs(const OTAP_UnicastDatagram* d);
void OTAP_SetNs(OTAP_UnicastDatagram* d, uint8_t ns);
uint32_t OTAP_GetT(const OTAP_UnicastDatagram* d);
void OTAP_SetT(OTAP_UnicastDatagram* d, uint32_t t);
uint8_t OTAP_GetCheckKind(const OTAP_UnicastDatagram* d);
void OTAP_SetCheckKind(OTAP_UnicastDatagram* d, uint8_t kind);
uint16_t OTAP_CheckLength(uint8_t kind);
uint16_t OTAP_GetBodyLength(const OTAP_UnicastDatagram* d);
// Bodies have a fixed length for each type, so the expected size is known from the type alone,
// before any body byte is looked at.
uint16_t OTAP_TypeBodyLength(uint8_t type);
const char* OTAP_TypeName(uint8_t type);
// A CRC matches only the bytes it was computed over, so this belongs after the last setter.
// Changing a covered field later leaves a stale trailer until the check is written again.
void OTAP_WriteCheck(OTAP_UnicastDatagram* d);
bool OTAP_VerifyCheck(const OTAP_UnicastDatagram* d);
uint16_t OTAP_MinBearerMtu(void);
uint32_t OTAP_DumpDatagram(const OTAP_UnicastDatagram* d, char* text, uint32_t size);
// Body fields.
uint32_t OTAP_GetRegisterId(const OTAP_UnicastDatagram* d);
void OTAP_SetRegisterId(OTAP_UnicastDatagram* d, uint32_t id);
bool OTAP_GetRegistered(const OTAP_UnicastDatagram* d);
void OTAP_SetRegistered(OTAP_UnicastDatagram* d, bool registered);
// SUFI at body 0..3 (ACTIVATE, GET_FILE, PUT_FILE, ROLLBACK, the responses).
uint32_t OTAP_GetSufi(const OTAP_UnicastDatagram* d);
void OTAP_SetSufi(OTAP_UnicastDatagram* d, uint32_t sufi);
// Body byte 4: activation or rollback type; response result.
uint8_t OTAP_GetOperationType(const OTAP_UnicastDatagram* d);
void OTAP_SetOperationType(OTAP_UnicastDatagram* d, uint8_t value);
bool OTAP_GetManifestFlag(const OTAP_UnicastDatagram* d);
void OTAP_SetManifestFlag(OTAP_UnicastDatagram* d, bool manifest);
uint16_t OTAP_GetBlockSize(const OTAP_UnicastDatagram* d);
// Takes 32 bits while the getter returns 16, so a size above 65535 could not be read back.
void OTAP_SetBlockSize(OTAP_UnicastDatagram* d, uint32_t size);
uint32_t OTAP_GetBlockCount(const OTAP_UnicastDatagram* d);
void OTAP_SetBlockCount(OTAP_UnicastDatagram* d, uint32_t count);
// QUERY_STATUS_RESPONSE: active SUFI, response SUFI, response code.
void OTAP_SetStatusFields(OTAP_UnicastDatagram* d, uint32_t active, uint32_t response, uint8_t code);

// ---- broadcast
OTAP_BroadcastDatagram* OTAP_ParseBroadcast(const OTAP_Buffer* buffer);
void OTAP_FreeBroadcast(OTAP_BroadcastDatagram* datagram);
OTAP_Buffer* OTAP_BroadcastBuffer(const OTAP_BroadcastDatagram* datagram);
bool OTAP_IsControl(const OTAP_BroadcastDatagram* d);
OTAP_BroadcastDatagram* OTAP_NewControl(void);
void OTAP_SetControlType(OTAP_BroadcastDatagram* d, uint8_t type);
uint8_t OTAP_GetControlType(const OTAP_BroadcastDatagram* d);
uint32_t OTAP_GetControlSufi(const OTAP_BroadcastDatagram* d);
void OTAP_SetControlSufi(OTAP_BroadcastDatagram* d, uint32_t sufi);
uint32_t OTAP_GetTransferAddress(const OTAP_BroadcastDatagram* d);
void OTAP_SetTransferAddress(OTAP_BroadcastDatagram* d, uint32_t address);
// Meaningful for an abort control only. As 0 is a valid reason, the result cannot tell an abort
// from another control; test the control type first.
uint8_t OTAP_GetAbortReason(const OTAP_BroadcastDatagram* d);
void OTAP_SetAbortReason(OTAP_BroadcastDatagram* d, uint8_t reason);
OTAP_BroadcastDatagram* OTAP_NewDataBlock(void);
uint32_t OTAP_GetBlockNumber(const OTAP_BroadcastDatagram* d);
void OTAP_SetBlockNumber(OTAP_BroadcastDatagram* d, uint32_t block);
uint32_t OTAP_GetDataSufi(const OTAP_BroadcastDatagram* d);
void OTAP_SetDataSufi(OTAP_BroadcastDatagram* d, uint32_t sufi);
uint8_t* OTAP_GetPayload(const OTAP_BroadcastDatagram* d);
uint16_t OTAP_GetPayloadLength(const OTAP_BroadcastDatagram* d);
void OTAP_SetPayloadLength(OTAP_BroadcastDatagram* d, uint32_t length);
OTAP_BlockRange* OTAP_ReadHoleList(const OTAP_BroadcastDatagram* d);
uint32_t OTAP_WriteHoleList(OTAP_BroadcastDatagram* d, const OTAP_BlockRange* list);
uint16_t OTAP_HoleListCapacity(void);
bool OTAP_SendDone(const OTAP_AddressKey* key, uint32_t sufi, uint32_t transferAddress,
                   OTAP_SendCompletion* completion);
// The reason comes before the transfer address. Both are integers, so swapped arguments still
// compile, and the address is cut down to its low 8 bits.
bool OTAP_SendAbort(const OTAP_AddressKey* key, uint32_t sufi, uint8_t reason, uint32_t transferAddress,
                    OTAP_SendCompletion* completion);
uint32_t OTAP_DumpControl(const OTAP_BroadcastDatagram* d, char* text, uint32_t size);
uint32_t OTAP_DumpDataBlock(const OTAP_BroadcastDatagram* d, char* text, uint32_t size);

// ---- tests: the sequence counter (0x100 = unset)
void OTAP_SetNsCounterForTest(uint32_t value);
}
