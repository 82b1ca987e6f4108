// The DMR codings the simulated stations build and check on their own:
// CRC-CCITT with the content masks, CRC-9 of confirmed data blocks, the
// message CRC-32, Reed-Solomon (12,9) of link-control words, CRC-8 of the
// short LC, the embedded-LC checksum and the idle pattern. They follow the
// DMR air interface's definitions and are written for the host stations
// only; the radio's own coding is a separate implementation, so the two
// check each other on the air.
//
// Burst contents on the air (the bytes of one burst's payload, by data
// type): 0 PI header, 1 voice LC header, 2 terminator with LC, 3 CSBK,
// 4/5 MBC header/continuation, 6 data header, 7/8/10 data blocks of rate
// 1/2, 3/4, 1, 9 idle, 13 short LC; voice bursts (type 16) carry the
// embedded LC in bytes 0-9 and their superframe position in byte 27.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::dmr {

// Burst data types as the air carries them.
enum : uint8_t {
    kPiHeader = 0,
    kVoiceLcHeader = 1,
    kTerminator = 2,
    kCsbk = 3,
    kMbcHeader = 4,
    kMbcBlock = 5,
    kDataHeader = 6,
    kRateHalf = 7,
    kRateThreeQuarter = 8,
    kIdle = 9,
    kRateOne = 10,
    kShortLc = 13,
    kVoice = 16,
};

inline constexpr uint16_t kMaskPi = 0x6969;
inline constexpr uint16_t kMaskCsbk = 0xA5A5;
inline constexpr uint16_t kMaskMbc = 0xAAAA;
inline constexpr uint16_t kMaskData = 0xCCCC;
inline constexpr uint16_t kMaskUsbd = 0x3333;
inline constexpr uint32_t kRsMaskHeader = 0x969696;
inline constexpr uint32_t kRsMaskTerminator = 0x999999;
inline constexpr uint8_t kOpcodeBsActivation = 0x38;  // BS outbound activation CSBK
inline constexpr uint8_t kOpcodePreamble = 0x3D;      // preamble CSBK

using Block12 = std::array<uint8_t, 12>;

// CRC-CCITT (x^16 + x^12 + x^5 + 1, most significant bit first, register
// starting at 0) over n bytes, inverted.
uint16_t Crc16(const uint8_t* p, size_t n);
// The same register carried on (no inversion) from `reg`.
uint16_t Crc16Update(uint16_t reg, const uint8_t* p, size_t n);
// CRC-9 of a confirmed block (x^9 + x^6 + x^4 + x^3 + 1) over the payload
// bytes then the 7-bit serial number, inverted and XORed with the rate's
// mask (rate 1/2 0x0F0, 3/4 0x1FF, 1 0x10F).
uint16_t Crc9(const uint8_t* payload, size_t n, uint8_t serial, uint16_t rate_mask);
// CRC-32 (0x04C11DB7, most significant bit first, register from `reg`, no
// final XOR) over the bytes taken in swapped pairs.
uint32_t Crc32Update(uint32_t reg, const uint8_t* p, size_t n);
// CRC-8 (x^8 + x^2 + x + 1, register starting at 0, no final XOR).
uint8_t Crc8(const uint8_t* p, size_t n);
// Reed-Solomon (12,9) over GF(256) (x^8 + x^4 + x^3 + x^2 + 1), generator
// (x + a)(x + a^2)(x + a^3): the three parity bytes of 9 data bytes.
std::array<uint8_t, 3> RsParity(const uint8_t* data9);
// Corrects up to one byte of a 12-byte word whose parity was masked with
// `mask`; false when more than one byte is in error. On success `word`
// holds the corrected data and the masked parity.
bool RsCheck(Block12* word, uint32_t mask);

// 10 bytes + CRC-CCITT XOR mask.
Block12 WithCrc(const uint8_t* ten, uint16_t mask);
bool CrcOk(const uint8_t* twelve, uint16_t mask);
// 9 LC bytes + RS parity XOR mask.
Block12 LcWord(const uint8_t* nine, uint32_t mask);
// 9 LC bytes and the checksum byte ((sum of the 9 bytes) mod 31).
std::array<uint8_t, 10> EmbeddedLc(const uint8_t* nine);
bool EmbeddedLcOk(const uint8_t* ten);
// The idle burst's 12 bytes.
const Block12& IdlePattern();
// A short LC: 28 data bits (right-aligned) and their CRC-8, 36 bits
// left-aligned in 5 bytes.
std::array<uint8_t, 5> ShortLc(uint32_t data28);
// The 28 data bits of a short LC with a good CRC-8.
std::optional<uint32_t> ShortLcData(const uint8_t* five);

// ---- PDUs the stations build and read
struct Csbk {
    uint8_t opcode = 0;  // byte 0 bits 5-0
    bool last_block = true;
    uint8_t fid = 0;
    std::array<uint8_t, 8> data{};  // bytes 2-9
};
Block12 BuildCsbk(const Csbk& c);

struct DataHeader {
    bool group = false;
    bool response_requested = false;
    uint8_t format = 2;  // DPF: 1 response, 2 unconfirmed, 3 confirmed, 13, 14 short data
    uint8_t sap = 4;
    uint8_t pad_octets = 0;
    uint32_t destination = 0;
    uint32_t source = 0;
    bool full_message = true;
    uint8_t blocks = 0;  // blocks to follow
    bool resync = false;  // S
    uint8_t sequence = 0;  // N(S)
    // A response (DPF 1): class and type (5 bits) and status (3 bits).
    uint8_t response_class_type = 0;
    uint8_t response_status = 0;
};
Block12 BuildDataHeader(const DataHeader& h);
std::optional<DataHeader> ParseDataHeader(const uint8_t* twelve);

// Payload bytes of a data block: unconfirmed / confirmed, by data type.
size_t BlockPayload(uint8_t data_type, bool confirmed);
uint16_t RateMask(uint8_t data_type);
size_t BlockBytes(uint8_t data_type);  // 12, 18 or 24

// The blocks of a data message of `data_type` (header not included): the
// payload, pad octets and the CRC-32 in the last block's last 4 bytes;
// confirmed blocks with serial numbers from 0 and their CRC-9. `pad` gets
// the pad octet count.
std::vector<std::vector<uint8_t>> BuildDataBlocks(const std::vector<uint8_t>& payload, uint8_t data_type,
                                                  bool confirmed, uint8_t* pad);
// Reassembles a message's blocks (confirmed: bytes 2.. of each block in
// serial order) and checks the CRC-32; the payload without pad and CRC.
std::optional<std::vector<uint8_t>> JoinDataBlocks(const std::vector<std::vector<uint8_t>>& blocks,
                                                   uint8_t data_type, bool confirmed, uint8_t pad);
// A confirmed block's serial number when its CRC-9 holds.
std::optional<uint8_t> ConfirmedSerial(const uint8_t* block, uint8_t data_type);

// A readable line for a decoded burst (its type's PDU and fields).
std::string DescribeBurst(uint8_t data_type, const uint8_t* payload28);

}  // namespace sim::dmr
