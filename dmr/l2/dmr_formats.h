// DMR layer-2 burst formats and their checks.
//
// Layer 2 exchanges decoded burst payloads with the lower MAC (the DSP does
// the air-interface coding); this module builds and checks the bytes of
// those payloads as ETSI TS 102 361-1 and -3 define them: the 12-byte
// control and data headers with their CRC-CCITT masks, the link-control
// words with Reed-Solomon (12,9), confirmed data blocks with CRC-9, the
// message CRC-32, the running block CRC of MBC and UDT messages, the
// embedded LC checksum, the short LC CRC-8 and the reverse channel CRC-7.
// Bytes are numbered from 0, bit 7 is a byte's most significant bit and
// multi-byte fields are big-endian.
// Any task or context: functions on the caller's bytes; the only shared
// state is the CRC-8 table (see UTIL_Crc8).
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_types.h"

// CRC-CCITT masks of the 12-byte headers (bytes 10-11).
inline constexpr uint16_t DMR_MASK_PI_HEADER = 0x6969;
inline constexpr uint16_t DMR_MASK_CSBK = 0xA5A5;
inline constexpr uint16_t DMR_MASK_MBC_HEADER = 0xAAAA;
inline constexpr uint16_t DMR_MASK_DATA_HEADER = 0xCCCC;  // also response and UDT headers
inline constexpr uint16_t DMR_MASK_USBD = 0x3333;

// Reed-Solomon parity masks of the link-control words (bytes 9-11).
inline constexpr uint32_t DMR_RS_MASK_VOICE_LC = 0x969696;
inline constexpr uint32_t DMR_RS_MASK_TERMINATOR = 0x999999;

// Data packet formats (DPF, byte 0 bits 3-0 of a data header).
enum : uint8_t {
    DMR_DPF_UDT = 0,
    DMR_DPF_RESPONSE = 1,
    DMR_DPF_UNCONFIRMED = 2,
    DMR_DPF_CONFIRMED = 3,
    DMR_DPF_DEFINED_SHORT = 13,
    DMR_DPF_RAW_SHORT = 14,
};

// Service access points.
enum : uint8_t {
    DMR_SAP_UDP_IP_COMPRESSION = 3,
    DMR_SAP_IP = 4,
    DMR_SAP_SHORT_DATA = 10,
};

// Event bit of a burst that failed its check (reported for the channel word).
inline constexpr uint32_t DMR_L2_EVENT_BAD_BURST = 256;
// Error report code: a data terminator's send sequence number above 7.
inline constexpr uint32_t DMR_ERR_TERMINATOR_SEQUENCE = 154;

// Data header fields. `dpf` picks the layout: unconfirmed, confirmed,
// defined short data or raw short data; raw short data with `statusForm`
// set is the status / precoded form (appended blocks 0, status in bytes 8-9).
struct DMR_DataHeaderFields {
    uint8_t dpf;
    bool group;              // G/I: group destination
    bool responseRequested;  // A
    uint8_t sap;
    uint32_t destination;  // 24 bits
    uint32_t source;       // 24 bits
    uint8_t padOctets;     // POC, 5 bits (unconfirmed, confirmed); also the bit padding
    uint8_t trailingPadBits;  // short data: with padOctets gives the bit padding
    uint8_t appendedBlocks;   // AB, 6 bits (short data)
    uint8_t blocksToFollow;   // 7 bits (unconfirmed, confirmed)
    bool fullMessage;         // F
    uint8_t sendSequence;     // N(S), 3 bits (confirmed)
    uint8_t ddFormat;         // 6 bits (defined short data)
    bool sarq;                // selective retry requested (short data)
    uint8_t sp;               // source port, 3 bits (raw short data, status)
    uint8_t dp;               // destination port, 3 bits (raw short data, status)
    bool statusForm;          // raw short data as status / precoded
    uint16_t status;          // 10 bits (status form)
};

// Response header fields (DPF 1).
struct DMR_ResponseHeaderFields {
    uint8_t sap;
    uint32_t destination;
    uint32_t source;
    uint8_t blocksToFollow;  // 7 bits
    uint8_t classType;       // class and type, 5 bits
    uint8_t status;          // 3 bits
};

// Data terminator (TD_LC) fields.
struct DMR_DataTerminatorFields {
    uint32_t destination;
    uint32_t source;
    bool group;
    bool responseRequested;
    bool fullMessage;
    bool resync;            // S
    uint8_t sendSequence;   // N(S), 3 bits
};

// Rates of data blocks: payload bytes of an unconfirmed block 12, 18, 24;
// a confirmed block carries 2 bytes less (serial number and CRC-9).
enum : uint32_t {
    DMR_RATE_HALF = 0,
    DMR_RATE_THREE_QUARTER = 1,
    DMR_RATE_ONE = 2,
};

// The idle burst's 12 bytes.
extern const uint8_t DMR_IDLE_PATTERN[12];

// Start value of the running MBC / UDT block CRC.
inline constexpr uint16_t DMR_BLOCK_CRC_START = 0xFFFF;

extern "C" {
// ---- Reed-Solomon (12,9) over GF(256), polynomial 0x11D.
// Writes the parity of bytes 0-8, XOR the 24-bit mask, into bytes 9-11.
void DMR_RsEncode1209(uint8_t word[12], uint32_t mask);
// Removes the mask from bytes 9-11 (in place) and corrects one byte in
// error in place. 1: the word is valid (as received or corrected); 0: more
// than one byte is in error (the word is left with the mask removed).
uint32_t DMR_RsDecode1209(uint8_t word[12], uint32_t mask);

// ---- 12-byte headers with CRC-CCITT XOR mask.
// CRC-CCITT of bytes 0-9 (register from 0, result inverted).
uint16_t DMR_HeaderCrc(const uint8_t header[12]);
// Writes the CRC XOR mask into bytes 10-11.
void DMR_HeaderSeal(uint8_t header[12], uint16_t mask);
// True when CRC(bytes 0-9) XOR bytes 10-11 equals the mask.
bool DMR_HeaderValid(const uint8_t header[12], uint16_t mask);

// Builds a data header (bytes 0-11, CRC with mask 0xCCCC).
void DMR_BuildDataHeader(uint8_t header[12], const DMR_DataHeaderFields* fields);
// Builds a response header (bytes 0-11, CRC with mask 0xCCCC).
void DMR_BuildResponseHeader(uint8_t header[12], const DMR_ResponseHeaderFields* fields);
// Parses a response header; false (fields untouched) when the CRC fails or
// the header is no response header.
bool DMR_ParseResponseHeader(const uint8_t header[12], DMR_ResponseHeaderFields* fields);
// Seals a UDT header whose bytes 0-9 the caller filled (mask 0xCCCC).
void DMR_SealUdtHeader(uint8_t header[12]);
// The number of blocks appended to a UDT header (byte 8 bits 1-0, plus one).
uint32_t DMR_UdtAppendedBlocks(const uint8_t header[12]);

// ---- Data blocks.
// Payload bytes of a block of the rate: unconfirmed 12/18/24, confirmed
// 10/16/22; 0 for an unknown rate.
uint32_t DMR_BlockPayloadBytes(uint32_t rate, bool confirmed);
// The CRC-9 of a confirmed block (payload and serial number from the block,
// rate mask applied).
uint16_t DMR_ConfirmedBlockCrc9(const uint8_t* block, uint32_t rate);
// Writes the serial number and the CRC-9 into bytes 0-1 of a confirmed
// block whose payload (bytes 2..) the caller filled.
void DMR_ConfirmedBlockSeal(uint8_t* block, uint32_t rate, uint8_t serial);
// True when the block's stored CRC-9 matches; *serial gets the serial number.
bool DMR_ConfirmedBlockValid(const uint8_t* block, uint32_t rate, uint8_t* serial);

// Offset of the message CRC-32 in the last block of a message: bytes 8-11 of
// rate 1/2, 14-17 of rate 3/4, 20-23 of rate 1; 0 for an unknown rate.
uint32_t DMR_MessageCrcOffset(uint32_t rate);
// The message CRC-32 over payload bytes, pairs swapped, chained from block to
// block: pass 0 for the first block, then the previous result. Results are in
// the byte-reversed form that the last block's 4 CRC bytes hold.
uint32_t DMR_MessageCrc32Update(const uint8_t* data, uint32_t count, uint32_t running);
// Writes the final value into the 4 CRC bytes (big-endian).
void DMR_MessageCrc32Put(uint8_t crcBytes[4], uint32_t running);
// True when the 4 CRC bytes hold the final value.
bool DMR_MessageCrc32Matches(const uint8_t crcBytes[4], uint32_t running);

// The running CRC of the blocks after an MBC or UDT header: chain from
// DMR_BLOCK_CRC_START over all 12 bytes of every block but the last.
uint16_t DMR_BlockCrcUpdate(const uint8_t* data, uint32_t count, uint16_t running);
// Writes the running CRC over bytes 0-9 of the last block into its bytes 10-11.
void DMR_BlockCrcSealLast(uint8_t lastBlock[12], uint16_t running);
// True when the running CRC over bytes 0-9 of the last block equals its bytes 10-11.
bool DMR_BlockCrcLastValid(const uint8_t lastBlock[12], uint16_t running);
// True when an MBC block is the last of its message (byte 0 bit 7).
bool DMR_MbcBlockIsLast(const uint8_t block[12]);

// ---- Link-control words.
// Builds a data terminator (9 LC bytes and the terminator's RS parity). A
// send sequence number above 7 raises an error report; its low 3 bits are used.
void DMR_BuildDataTerminator(uint8_t word[12], const DMR_DataTerminatorFields* fields);
// True when a (decoded) terminator is to be taken as data: byte 0 AND 0x3F
// is 0x30 and no voice or data reception is in progress.
bool DMR_IsDataTerminator(const uint8_t word[12], bool receptionRunning);
// Reads the fields of a data terminator.
void DMR_ParseDataTerminator(const uint8_t word[12], DMR_DataTerminatorFields* fields);

// The 5-bit embedded LC checksum: sum of the 9 LC bytes mod 31.
uint8_t DMR_EmbeddedLcChecksum(const uint8_t lc[9]);
// Writes the checksum into byte 9 of a 10-byte embedded LC.
void DMR_EmbeddedLcSeal(uint8_t lc[10]);
// True when byte 9's low 5 bits hold the checksum of bytes 0-8.
bool DMR_EmbeddedLcValid(const uint8_t lc[10]);

// Builds a short LC as sent: 28 data bits then the CRC-8, left-aligned in
// 5 bytes (the last 4 bits zero).
void DMR_ShortLcBuild(uint32_t data28, uint8_t out[5]);
// Shifts a received short LC right by 4 bits into `out` (bytes 0-3 the 28
// data bits right-aligned, byte 4 the CRC) and checks the CRC-8.
bool DMR_ShortLcReceive(const uint8_t in[5], uint8_t out[5]);

// The CRC-7 of 4 reverse-channel bits (register from 0, generator 0x27).
uint8_t DMR_ReverseChannelCrc7(uint8_t rcBits);
// Builds the 2 reverse-channel bytes: 4 RC bits then the check (CRC-7 XOR 0x7A).
void DMR_ReverseChannelBuild(uint8_t rcBits, uint8_t out[2]);
// True when the 7-bit check equals CRC-7 of the RC bits XOR 0x7A.
bool DMR_ReverseChannelValid(const uint8_t rc[2]);

// ---- Whole bursts.
// Seals a burst for sending by its type: the CRC mask of PI, CSBK, MBC
// header, data header and USBD; the RS parity of voice LC headers and
// terminators; the checksum of an embedded LC; the idle pattern of an idle
// burst. Other types are left as given.
void DMR_L2SealBurst(DMR_L2Burst* burst);
// Checks a received burst by its type (correcting a LC word in place, and
// shifting a short LC into its delivered form). True when valid; types
// without a check are valid.
bool DMR_L2CheckBurst(DMR_L2Burst* burst);
}
