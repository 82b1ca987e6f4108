// Tier III uplink request builders: the field computations that turn a
// request of the DMR services layer into the uplink messages the radio sends
// on the control channel, the random-access request (C_RAND) builders, the
// unified-data (UDT) header builders for the data that follows a request or
// answers the network, and the two radio-information records (capability and
// link quality).
//
// Builders never send: they fill a field struct for the senders
// (t3_uplink_send.h). Invalid inputs are reported and the builder goes on
// with the neutral value, so the caller always gets a well-formed struct.
// Every builder zeroes its output first.
//
// Everything runs in the "CP task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "location/gps/gps_driver.h"

extern "C" {

// ---- addresses

// Gateway and special addresses.
inline constexpr uint32_t T3_GW_PSTN = 0xFFFEC0;
inline constexpr uint32_t T3_GW_PABX = 0xFFFEC1;
inline constexpr uint32_t T3_GW_IP = 0xFFFEC3;
inline constexpr uint32_t T3_GW_POLL_SF = 0xFFFEC4;        // poll replies carry SF 1
inline constexpr uint32_t T3_GW_DEFAULT = 0xFFFEC7;        // default target
inline constexpr uint32_t T3_GW_ALL_CALL_OLD = 0xFFFEC8;   // all-call below protocol level 2
inline constexpr uint32_t T3_GW_DIVERSION = 0xFFFEC9;
inline constexpr uint32_t T3_GW_DIVERSION_NEW = 0xFFFECA;  // also the leave request's target
inline constexpr uint32_t T3_GW_TALKGROUP = 0xFFFECE;
inline constexpr uint32_t T3_GW_PSTN_ALT = 0xFFFED0;
inline constexpr uint32_t T3_GW_PABX_ALT = 0xFFFED1;
inline constexpr uint32_t T3_GW_KIND14 = 0xFFFED7;
inline constexpr uint32_t T3_GW_INFO_REPLY = 0xFFFEF0;     // radio-information replies
inline constexpr uint32_t T3_GW_QUALITY_REPLY = 0xFFFEF1;  // the quality record
inline constexpr uint32_t T3_ALL_CALL = 0xFFFFFF;          // all-call from protocol level 2

// Address kinds of a request (its first word).
inline constexpr uint32_t T3_REQ_NONE = 0;
inline constexpr uint32_t T3_REQ_UNIT = 1;   // unit or talkgroup address
inline constexpr uint32_t T3_REQ_NONE2 = 2;
inline constexpr uint32_t T3_REQ_PSTN = 3;   // number for the PSTN gateway
inline constexpr uint32_t T3_REQ_NONE4 = 4;
inline constexpr uint32_t T3_REQ_PABX = 5;   // number for the PABX gateway
inline constexpr uint32_t T3_REQ_IP = 6;     // IP address
inline constexpr uint32_t T3_REQ_NONE7 = 7;

// Request flags word.
inline constexpr uint32_t T3_RF_PRIORITY = 0x0003;
inline constexpr uint32_t T3_RF_APPENDED = 0x0020;   // appended addressing follows
inline constexpr uint32_t T3_RF_TALKGROUP = 0x0040;
inline constexpr uint32_t T3_RF_ALL_CALL = 0x0080;
inline constexpr uint32_t T3_RF_BROADCAST = 0x0100;  // valid only with T3_RF_TALKGROUP
inline constexpr uint32_t T3_RF_DATA = 0x0200;
inline constexpr uint32_t T3_RF_EMERGENCY = 0x2000;
inline constexpr uint32_t T3_RF_INVALID = 0xFFFF1C1Cu;
inline constexpr uint32_t T3_RF_REQUESTED = 0x4000;  // call option word only

// Data kinds of short-data requests.
enum : uint32_t {
    T3_DK_RAW = 0,
    T3_DK_DIGITS = 1,
    T3_DK_TEXT7 = 3,
    T3_DK_TEXT8 = 4,
    T3_DK_TEXT16 = 5,
    T3_DK_RAW6 = 6,
    T3_DK_LOCATION = 7,
    T3_DK_POSITION1 = 11,   // format 9 sub-kind 1
    T3_DK_POSITION2 = 16,   // format 9 sub-kind 2
    T3_DK_BOARD = 20,
    T3_DK_FIRMWARE = 21,
    T3_DK_SERIAL = 22,
    T3_DK_ALIAS = 23,
    T3_DK_CAPABILITY = 24,
    T3_DK_QUALITY = 25,
    T3_DK_FORMAT11 = 29,
};

inline constexpr uint32_t T3_NUMBER_DIGITS_MAX = 31;
inline constexpr uint32_t T3_REQUEST_DATA_BYTES = 188;
inline constexpr uint32_t T3_ADDRESS_LIST_MAX = 7;
// The radio-information texts: what four appended blocks hold besides the
// sub-kind and length bytes and the CRC.
inline constexpr uint32_t T3_INFO_TEXT_MAX = 44;

// The address of a request, laid out by the request's kind.
union T3_RequestAddress {
    struct {
        uint32_t format;
        uint32_t address;
    } unit;  // kind 1 (and peer descriptions)
    struct {
        uint8_t count;
        uint8_t digits[T3_NUMBER_DIGITS_MAX];  // one digit (0..9) a byte
    } number;  // kinds 3 and 5
    struct {
        uint32_t ipKind;    // 1 = 16-byte address, else 4 bytes
        uint8_t bytes[16];
    } ip;  // kind 6
    struct {
        uint32_t subKind;   // poll and maker-service sub-kind
        uint32_t address;   // the request address word
        uint8_t selector;   // preset status: selected; registration service: the request byte
        uint8_t asked;      // kind-14 request: the gateway and two supplementary blocks
    } service;  // poll, preset status, maker service, kind 14, registration service
};
static_assert(sizeof(T3_RequestAddress) == 32);

// A peer: an address kind and its address (the first 36 bytes of a
// request).
struct T3_PeerAddress {
    uint32_t kind;
    T3_RequestAddress address;
};
static_assert(sizeof(T3_PeerAddress) == 36);

// The 12-byte description of a peer for the application: {kind, format,
// address}.
struct T3_PeerDescription {
    uint32_t kind;
    uint32_t format;
    uint32_t address;
};
static_assert(sizeof(T3_PeerDescription) == 12);

// A diversion request: the request's first word (0 = divert to the peer),
// the diverted-to peer and the flag byte (bit 1, 2, 3, 4: see
// T3_BuildDiversionRequest). A diversion cancel is a single flag byte.
struct T3_DiversionRequest {
    uint32_t mode;
    T3_PeerAddress to;
    uint8_t flags;
};
static_assert(sizeof(T3_DiversionRequest) == 44);

// The request record of the DMR services layer as the builders read it. The
// job queue copies only the first bytes of a record (the request kind's
// copied length, below), so every member a kind reads lies inside them:
// - voice and packet-data calls: kind, address, target, flags;
// - status: the same and status;
// - short data: the same and dataKind, data, dataCount (digits for data
//   kind 1, bytes otherwise), lastByteBits (raw data);
// - short-data report: kind, target, flags, reportWords;
// - location data: kind, target, flags, dataKind, position;
// - poll: address.service.subKind and .address;
// - preset status: address.service.address and .selector;
// - maker service: address.service.subKind, .address, .asked; the maker
//   data (a T3_MakerData) in data, or the kind-14 request's addressList;
// - registration service: address.service.selector;
// - diversion: diversion; diversion cancel: cancelFlags.
struct T3_CallRequest {
    union {
        struct {
            uint32_t kind;              // 0: address kind, 0..7
            T3_RequestAddress address;  // 4
        };
        T3_DiversionRequest diversion;  // diversion
        uint8_t cancelFlags;            // diversion cancel
    };
    uint32_t target;        // 44: 24-bit target address (kind 1)
    uint16_t flags;         // 48: request flags word
    uint8_t status;         // 50
    uint8_t lastByteBits;   // 51: valid bits of the last data byte
    uint32_t dataKind;      // 52
    uint16_t dataCount;     // 56: data bytes (digits for data kind 1)
    uint8_t reserved[2];    // 58
    union {                 // 60
        uint8_t data[T3_REQUEST_DATA_BYTES];
        uint32_t reportWords[3];                    // short-data report
        uint8_t position[GPS_POSITION_PART_BYTES];  // location data request: a snapshot's position part
        uint32_t addressList[T3_ADDRESS_LIST_MAX];  // kind-14 request (count in dataCount)
    };
};
static_assert(sizeof(T3_CallRequest) == 248);

// Copied lengths of the request kinds.
inline constexpr uint32_t T3_REQLEN_CALL = 60;
inline constexpr uint32_t T3_REQLEN_SHORT_DATA = 248;
inline constexpr uint32_t T3_REQLEN_REPORT = 116;
inline constexpr uint32_t T3_REQLEN_LOCATION = 232;
inline constexpr uint32_t T3_REQLEN_POLL = 16;
inline constexpr uint32_t T3_REQLEN_STATUS = 84;
inline constexpr uint32_t T3_REQLEN_PRESET = 20;
inline constexpr uint32_t T3_REQLEN_MAKER = 244;
inline constexpr uint32_t T3_REQLEN_DIVERSION = 76;
inline constexpr uint32_t T3_REQLEN_DIVERSION_CANCEL = 1;
inline constexpr uint32_t T3_REQLEN_REGISTRATION_SERVICE = 24;

// Every member a request kind reads lies inside its copied length.
#define T3_REQ_END(member) (offsetof(T3_CallRequest, member) + sizeof(T3_CallRequest::member))
// Voice and packet-data calls: the peer (a 21-digit number too), target, flags.
static_assert(offsetof(T3_CallRequest, address) + 1 + 21 <= T3_REQLEN_CALL);
static_assert(T3_REQ_END(address) <= T3_REQLEN_CALL);
static_assert(T3_REQ_END(target) <= T3_REQLEN_CALL);
static_assert(T3_REQ_END(flags) <= T3_REQLEN_CALL);
// Short data: the data kind, count, last-byte bits and all data bytes.
static_assert(T3_REQ_END(data) <= T3_REQLEN_SHORT_DATA);
static_assert(T3_REQ_END(dataCount) <= T3_REQLEN_SHORT_DATA);
// Short-data report: peer, target, flags and the three report words.
static_assert(T3_REQ_END(reportWords) <= T3_REQLEN_REPORT);
// Location data: peer, target, flags, data kind and the position block.
static_assert(T3_REQ_END(position) <= T3_REQLEN_LOCATION);
static_assert(T3_REQ_END(dataKind) <= T3_REQLEN_LOCATION);
// Poll and preset status: sub-kind, address word and selector.
static_assert(offsetof(T3_CallRequest, address) + offsetof(T3_RequestAddress, service.address) + 4 <=
              T3_REQLEN_POLL);
static_assert(offsetof(T3_CallRequest, address) + offsetof(T3_RequestAddress, service.subKind) + 4 <=
              T3_REQLEN_POLL);
static_assert(offsetof(T3_CallRequest, address) + offsetof(T3_RequestAddress, service.selector) + 1 <=
              T3_REQLEN_PRESET);
// Status: peer, target, flags and the status value.
static_assert(T3_REQ_END(status) <= T3_REQLEN_STATUS);
// Maker service and the kind-14 request: address word, asked byte, list.
static_assert(T3_REQ_END(addressList) <= T3_REQLEN_MAKER);
static_assert(offsetof(T3_CallRequest, address) + offsetof(T3_RequestAddress, service.asked) + 1 <=
              T3_REQLEN_MAKER);
// Diversion: first word, diverted-to peer and flag byte; the cancel's byte.
static_assert(T3_REQ_END(diversion) <= T3_REQLEN_DIVERSION);
static_assert(T3_REQ_END(cancelFlags) <= T3_REQLEN_DIVERSION_CANCEL);
// Registration service: the request byte.
static_assert(offsetof(T3_CallRequest, address) + offsetof(T3_RequestAddress, service.selector) + 1 <=
              T3_REQLEN_REGISTRATION_SERVICE);
#undef T3_REQ_END

// Poll-reply data: the poll kind and the encoded position bytes.
struct T3_PollData {
    uint32_t kind;       // 1 format 5, 2 format 9/1, 3 format 9/2, 5 format 11
    uint8_t bytes[28];
};

// Maker data: the blocks kind (see T3_UdtBlocksNeeded), its byte count and
// the bytes (the 184-byte parameter record's layout).
struct T3_MakerData {
    uint32_t kind;
    uint32_t count;
    uint8_t bytes[176];
};
static_assert(sizeof(T3_MakerData) == 184);

// Error reports of invalid builder inputs.
inline constexpr uint32_t T3_ERR_UL_VOICE_FLAGS = 97;         // invalid flags word (voice options)
inline constexpr uint32_t T3_ERR_UL_VOICE_BROADCAST = 115;    // 0x0100 without talkgroup
inline constexpr uint32_t T3_ERR_UL_WORD_FLAGS = 55;          // invalid flags word (link-control options)
inline constexpr uint32_t T3_ERR_UL_WORD_BROADCAST = 73;
inline constexpr uint32_t T3_ERR_UL_DATA_FLAGS = 139;         // invalid flags word (data options)
inline constexpr uint32_t T3_ERR_UL_APPENDED_KIND = 166;      // no appended addressing for the kind
inline constexpr uint32_t T3_ERR_UL_LIST_SIZE = 182;          // more than 7 addresses
inline constexpr uint32_t T3_ERR_UL_TARGET_KIND = 370;
inline constexpr uint32_t T3_ERR_UL_SERVICE_KIND = 427;
inline constexpr uint32_t T3_ERR_UL_DATA_KIND = 431;
inline constexpr uint32_t T3_ERR_UL_POLL_KIND = 550;          // poll reply
inline constexpr uint32_t T3_ERR_UL_LONG_KIND = 631;
inline constexpr uint32_t T3_ERR_UL_LOCATION_FORMAT = 634;
inline constexpr uint32_t T3_ERR_UL_POLL_SUBKIND = 675;       // poll request
// Fatal stop: a firmware version numbering the capability record cannot show.
inline constexpr uint32_t T3_FATAL_UL_VERSION_KIND = 0x0C50;

// ---- field computations

// Service options of a voice request (0 and error 97 for an invalid word).
uint8_t T3_ServiceOptionsVoice(uint32_t flags);
// Link-control service options of an own transmission.
uint8_t T3_ServiceOptionsFromWord(uint32_t flags);
// Service options of a data request (0 and error 139 for an invalid word).
uint8_t T3_ServiceOptionsData(uint32_t flags);
// The request flags word a received message stands for.
uint16_t T3_OptionWordFromAhoy(const T3_AhoyFields* fields);
uint16_t T3_OptionWordFromHeader(uint8_t headerFlags);
uint16_t T3_OptionWordFromFlags(uint8_t flags);
uint16_t T3_CallOptionWord(const T3_CallRecord* record);
// 1 when the request's address needs the long (proxy) form.
uint8_t T3_LongAddressFlag(const T3_CallRequest* request);
// The C_RAND target of a request kind without a unit address of its own.
uint32_t T3_TargetForKind(uint32_t kind, uint32_t flags);
// The bit of a service kind in the service mask.
uint16_t T3_ServiceKindBit(uint32_t serviceKind);
// A channel the radio may go to: 4095 (absolute) or one in the channel table.
bool T3_IsKnownChannel(uint16_t channel);
// False for the PSTN, PABX and IP gateways.
bool T3_IsPlainAddress(T3_AddressPair pair);
void T3_DescribePeer(T3_AddressPair pair, T3_PeerDescription* out);
// The peer a received UDT names; true when it is usable.
bool T3_PeerFromUdt(const T3_UdtFields* fields, T3_PeerAddress* out);
// Writes the decimal digits of value (0..9 a byte) backwards before end;
// returns how many.
uint32_t T3_DecimalDigits(uint16_t value, uint8_t* end);
// Packs digits two a byte, high nibble first, into (count + 1) / 2 zeroed
// bytes of out.
void T3_PackDigits(uint8_t* out, const uint8_t* digits, uint32_t count);
// Copies text replacing the characters that must not be shown by 127.
void T3_SanitizeText8(uint8_t* out, const uint8_t* bytes, uint32_t n);
void T3_SanitizeText16(uint8_t* out, const uint16_t* chars, uint32_t n);
// A level in tenths of dBm on the 0..63 scale of the quality record.
uint8_t T3_DbmLevel(int32_t tenthsDbm);

// ---- C_RAND builders

void T3_BuildVoiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildDataRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildDiversionRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildDiversionCancel(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildShortDataRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildShortDataReportRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildPollRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildStatusRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildPresetStatusRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildMakerServiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildKind14Request(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildRegistrationServiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out);
void T3_BuildAnswerRequest(T3_AddressPair caller, uint32_t withData, T3_RandomAccessFields* out);
void T3_BuildKind15Request(T3_AddressPair target, T3_RandomAccessFields* out);

// ---- UDT builders (result: the appended blocks minus one)

uint32_t T3_BuildAppendedAddress(const T3_CallRequest* request, uint32_t flags, T3_UdtFields* out);
uint32_t T3_BuildShortDataUdt(const T3_CallRequest* request, T3_UdtFields* out);
uint32_t T3_BuildShortDataReportUdt(const T3_CallRequest* request, T3_UdtFields* out);
uint32_t T3_BuildPollReplyUdt(const T3_PollData* data, T3_UdtFields* out, uint8_t ig, uint32_t destination,
                              uint8_t isLong);
uint32_t T3_BuildMakerDataUdt(const T3_MakerData* data, T3_AddressPair destination, T3_UdtFields* out);
uint32_t T3_BuildLocationUdt(const T3_CallRequest* request, T3_UdtFields* out);
uint32_t T3_BuildAddressListUdt(const uint32_t* addresses, uint32_t count, uint32_t destination,
                                T3_UdtFields* out);

// ---- radio-information records

void T3_BuildCapabilityRecord(T3_UdtF9Kind8* out);
// Reads and clears the call-event counter.
void T3_BuildQualityRecord(T3_UdtF9Kind9* out);
}
