// The OTAP datagram format as the server sees it: unicast commands and
// responses (6-byte header, type 1..14, fixed-length body, optional CRC
// trailer) and the broadcast format (data blocks; hole-list, Done and Abort
// controls), with the one-line dumps of the event log. Written apart from
// the radio's OTAP code so that each checks the other; every multi-byte
// field is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::otapwire {

using Bytes = std::vector<uint8_t>;

// CRC-16 of the check trailer: generator 0x1021, most significant bit first,
// register starting at 0, result inverted (CRC-16/GSM: 0xCE3C for
// "123456789", 0xFFFF for nothing).
uint16_t Crc16(const uint8_t* bytes, size_t length);

enum Type : uint8_t {
    kInvalid = 0,
    kRegisterCommand = 1,
    kRegisterResponse = 2,
    kActivateCommand = 3,
    kGetFileCommand = 4,
    kPutFileCommand = 5,
    kGetDataCommand = 6,
    kSetGroupMembershipCommand = 7,
    kQueryDevicesCommand = 8,
    kQueryDevicesResponse = 9,
    kRollbackCommand = 10,
    kQueryStatusCommand = 11,
    kQueryStatusResponse = 12,
    kActivateResponse = 13,
    kRollbackResponse = 14,
};
constexpr uint8_t kCheckNone = 0, kCheckCrc16 = 1;

// "OTAP_REGISTER_COMMAND" ...; "OTAP_INVALID_DATAGRAM" for 0 and codes
// above 14.
const char* TypeName(uint8_t type);
// The type whose name is "OTAP_<name>" or "<name>" (e.g. "QUERY_STATUS_COMMAND");
// kInvalid when none.
uint8_t TypeFromName(const std::string& name);
// Body bytes of the type (0 for codes outside 1..14).
size_t BodyLength(uint8_t type);

// The window field: the exponent n of a response window of 2^n - 1 seconds.
// Exponent of a window: the number of significant bits of the seconds, at
// most 15.
uint8_t WindowExponent(uint32_t seconds);
uint32_t WindowSeconds(uint8_t exponent);

struct Unicast {
    uint8_t type = kInvalid;
    uint8_t check = kCheckNone;  // 0 none, 1 CRC-16 trailer
    uint8_t window = 0;          // exponent 0..15
    bool response = false;       // R: a response is requested
    uint8_t ns = 0;              // 6 bits
    uint32_t target = 0;         // 24 bits
    Bytes body;                  // at least BodyLength(type) bytes once decoded
};

// The datagram's bytes: header, the body (padded with zeros to the type's
// length), the trailer for check kind 1.
Bytes Encode(const Unicast& d);
// Parses a unicast datagram: bit 7 set and at least 6 bytes; bits 6..5
// clear; the trailer verifies (check kind 1 needs 8 bytes at least: header
// and trailer; kinds 2 and 3 never verify); type 1..14; a body at least the
// type's length. False for anything else.
bool Decode(const Bytes& datagram, Unicast* d);

// Bodies.
Bytes RegisterCommandBody(uint32_t entity);
uint32_t RegisterCommandEntity(const Unicast& d);  // the 24-bit id
Bytes RegisterResponseBody(bool registered);
struct PutFile {
    uint32_t sufi = 0;
    bool manifest = false;
    uint16_t block_size = 0;  // 11 bits
    uint32_t blocks = 0;      // 20 bits
};
Bytes PutFileBody(const PutFile& p);
PutFile ReadPutFile(const Unicast& d);
// ACTIVATE and ROLLBACK commands, ACTIVATE and ROLLBACK responses: SUFI and
// one byte (the type, or the result).
Bytes SufiByteBody(uint32_t sufi, uint8_t value);
uint32_t BodySufi(const Unicast& d);
struct Status {
    uint32_t active_sufi = 0;
    uint32_t response_sufi = 0;
    uint8_t code = 0;
};
Status ReadStatus(const Unicast& d);  // QUERY_STATUS_RESPONSE

// ---- broadcast format
constexpr uint8_t kControlHoleList = 1, kControlDone = 2, kControlAbort = 3;
struct Range {
    uint32_t first = 0, last = 0;  // 20-bit block numbers
    bool operator==(const Range&) const = default;
};
struct Broadcast {
    bool control = false;
    uint8_t control_type = 0;  // control: 1 hole list, 2 done, 3 abort
    uint32_t block = 0;        // data: 20-bit block number
    uint32_t sufi = 0;
    Bytes payload;             // data block's bytes
    std::vector<Range> holes;  // hole list: complete entries in order
    uint32_t transfer = 0;     // done, abort: 24-bit transfer address
    uint8_t reason = 0;        // abort
};
Bytes EncodeDataBlock(uint32_t block, uint32_t sufi, const Bytes& payload);
Bytes EncodeHoleList(uint32_t sufi, const std::vector<Range>& ranges);
Bytes EncodeDone(uint32_t sufi, uint32_t transfer);
Bytes EncodeAbort(uint32_t sufi, uint8_t reason, uint32_t transfer);
// One hole-list entry: first and last block, 5 bytes.
Bytes HoleEntry(const Range& r);
// More than 4 bytes, bit 7 and bits 6..5 clear; a data block has 7 bytes
// at least, a control its type's length (5, 8, 9); other control types are
// refused. Trailing bytes of a hole list that make no whole entry are
// ignored.
bool DecodeBroadcast(const Bytes& datagram, Broadcast* b);

// ---- OTAP files
// CRC-32 of IEEE 802.3 (reflected, register 0xFFFFFFFF, result inverted).
uint32_t Crc32(const uint8_t* bytes, size_t length);
// An OTAP file without extensions: the 18-byte header (format id 0, SUFI,
// format, data length, data CRC-32, extension length 0, header CRC-16 over
// the 18 bytes with its own field 0) and the data.
Bytes OtapFile(uint32_t sufi, uint8_t format, const Bytes& data);

// ---- dumps: one line each, at most size - 1 characters (size as the text
// buffer the radio's event log gives it).
std::string DumpUnicast(const Unicast& d, size_t size = 128);
std::string DumpBroadcast(const Broadcast& b, size_t size = 128);
// Either family, by bit 7 of byte 0; "undecodable datagram (N bytes)" when
// it does not parse.
std::string Dump(const Bytes& datagram, size_t size = 128);
// An event-log line: "<prefix> <dump>" with prefix "Tx: " or "Rx: ", the
// dump cut so that the line fits 128 characters and at most 125 are kept.
std::string LogLine(const std::string& prefix, const Bytes& datagram);

}  // namespace sim::otapwire
