// Dial capabilities of an analog channel: which kinds of call the
// application can dial there and how. From the channel entry's
// configuration up to three 96-byte records are built (the channel's own
// signalling system, then the DTMF-call system, then the third system),
// each naming a dial method, its limits and the dial operation that turns a
// dial text into request 0x283E for the "PERS task". Runs in its caller's
// task (the "CP task" on a channel change, the "PERS task" for its
// requests).
#pragma once

#include <cstdint>

struct OS_Message;

// A dial operation. The records are the "PERS task"'s registered-handler
// table for a dial request 0x1C3C (key = type, id = method, the operation as
// the handler, the rest of the record as the entry's record), so an
// operation takes a handler's arguments: the request's u16 (the request id),
// the dial text, its request code (the caller's argument), its three u16
// and two u8 fields, of which the last u8 is the call option, and the
// requester's node and sub-address. It answers SIG_DIAL_POSTED, or
// SIG_DIAL_REFUSED when nothing was posted; the answer is the result that
// 0x1C3D carries.
typedef uint32_t SIG_DialOp(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d,
                            uint16_t e, uint8_t option, uint8_t node, uint8_t sub_address);

inline constexpr uint32_t SIG_DIAL_POSTED = 11;
inline constexpr uint32_t SIG_DIAL_REFUSED = 12;
inline constexpr uint32_t SIG_DIAL_NUMBER_MAX = 0xFFFCDF;
inline constexpr uint32_t SIG_DIAL_TEXT_MAX = 63;

// One capability record (96 bytes; up to SIG_DIAL_RECORDS in a 288-byte
// array, cleared before filling).
struct SIG_DialCapability {
    uint32_t type;        // 1 own system, 2 DTMF calls, 3 the third system
    uint32_t method;      // the dial method
    uint32_t dial;        // SIG_DialOp as a 32-bit code address (0: none)
    uint8_t maxDigits;    // 0 = no limit
    uint32_t option;
    uint32_t stages;      // 1 or 3
    uint8_t allCallChar;
    uint8_t emergencyChar;
    uint8_t digitKind;
    uint8_t extra;
    uint8_t systemKind;
    uint8_t nameLength;
    char text[63];
};
static_assert(sizeof(SIG_DialCapability) == 96);
inline constexpr uint32_t SIG_DIAL_RECORDS = 3;
inline constexpr uint32_t SIG_DIAL_RECORDS_BYTES = SIG_DIAL_RECORDS * sizeof(SIG_DialCapability);

// The dial request of the capability reply (0x1C3C): u16 channel index at
// 12, u32 dial kind at 16 (matched against a record's method), then the
// fields PERS_HandleRequest1C3D reads.
inline constexpr uint32_t SIG_CAPS_AT_INDEX = 12;

// Request 0x283E (88 bytes, heap, to the "PERS task"), big-endian.
inline constexpr uint16_t SIG_MSG_DIAL = 0x283E;
inline constexpr uint32_t SIG_DIAL_MSG_BYTES = 88;
inline constexpr uint32_t SIG_DIAL_AT_NODE = 8;
inline constexpr uint32_t SIG_DIAL_AT_TONE_NODE = 10;
inline constexpr uint32_t SIG_DIAL_AT_ID = 12;
inline constexpr uint32_t SIG_DIAL_AT_LENGTH = 14;
inline constexpr uint32_t SIG_DIAL_AT_TEXT = 15;
inline constexpr uint32_t SIG_DIAL_AT_METHOD = 80;
inline constexpr uint32_t SIG_DIAL_AT_OPTION = 84;
inline constexpr uint32_t SIG_DIAL_AT_ARGUMENT = 85;

// Capability requests of the "PERS task".
inline constexpr uint16_t SIG_MSG_CAPS_REPLY = 0x1C3C;
inline constexpr uint16_t SIG_MSG_CAPS_UPDATE = 0x1C3E;

// Configuration read.
inline constexpr uint32_t SIG_PARAM_SYSTEM_KIND = 0x011526;
inline constexpr uint32_t SIG_PARAM_SYSTEM = 0x011522;
inline constexpr uint32_t SIG_PARAM_CALL_PARAMETER = 0x011572;
inline constexpr uint32_t SIG_PARAM_THIRD_SYSTEM = 0x011574;
inline constexpr uint32_t SIG_PARAM_CALL_FLAG_A = 0x011578;
inline constexpr uint32_t SIG_PARAM_CALL_FLAG_B = 0x011579;
inline constexpr uint32_t SIG_PARAM_DTMF_FLAG_A = 0x014303;
inline constexpr uint32_t SIG_PARAM_DTMF_FLAG_B = 0x014306;
inline constexpr uint32_t SIG_PARAM_SEQUENCE_TEXT = 0x011D14;
inline constexpr uint32_t SIG_PARAM_EMERGENCY_CHAR = 0x011F01;
inline constexpr uint32_t SIG_PARAM_ALL_CALL_CHAR = 0x011F02;
inline constexpr uint32_t SIG_PARAM_TONE_OPTION = 0x014006;

// A configured array named by its parameter and entry.
struct SIG_ArrayRef {
    uint32_t parameter;
    uint16_t entry;
};

extern "C" {
uint32_t SIG_FillCapabilities(uint16_t entry, SIG_DialCapability records[SIG_DIAL_RECORDS]);
uint32_t SIG_FillCapabilitiesForIndex(uint16_t index, SIG_DialCapability records[SIG_DIAL_RECORDS]);
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag);
void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg);
void SIG_HandleCapsUpdate(const OS_Message* msg);  // 0x1C3E ("PERS task")
void SIG_HandleCapsReply(const OS_Message* msg);   // 0x1C3C ("PERS task")
bool SIG_GetFlag11574(uint16_t entry);

// ---- dial operations
uint32_t SIG_DialNumber(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                        uint8_t option, uint8_t node, uint8_t sub_address);
uint32_t SIG_DialType2(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                       uint8_t option, uint8_t node, uint8_t sub_address);
uint32_t SIG_DialType3(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                       uint8_t option, uint8_t node, uint8_t sub_address);
uint32_t SIG_DialTone(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                      uint8_t option, uint8_t node, uint8_t sub_address);
uint32_t SIG_DialSequence(uint16_t id, const char* text, uint8_t argument, uint8_t b, uint16_t c, uint16_t d,
                          uint16_t e, uint8_t option, uint8_t node, uint8_t sub_address);

// The class of a digit code in a string; *first is cleared after the first.
uint32_t SIG_ClassifyDigit(uint32_t code, uint8_t* first);
bool SIG_GetArrayLength(const SIG_ArrayRef* array, uint32_t* length);
}
