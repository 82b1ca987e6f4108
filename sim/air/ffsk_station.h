// A scripted station that sends FFSK data blocks on an analog channel, in
// the frame the radio's analog signalling link receives:
//   preamble words 0xAAAA, the sync word (default 0x3B28), the byte count,
//   the data bytes two a word (first byte high; an odd last byte is padded
//   with 0x55), then the check word over the count and data words: the
//   15-bit remainder of the bits times x^15 by the generator 0xE815, its
//   last bit inverted, shifted left by one, and an even-parity bit over the
//   data and check bits (the same check as an MPT1327 codeword's).
// Air-file form:
//   ffsk freq=HZ [id=N] [level=DBM] [sync=WORD] [preamble=WORDS]
//   at SECONDS send HEX          # air time in seconds; 1..46 bytes in hex
//   at SECONDS packet TYPE VALUE # an analog data packet (hex words)
// A data packet is the data modem's frame: five preamble words, the sync
// word 0x99A7 and seven words carrying the type word and the value (its
// bytes' bits reversed) under a CRC-16/GSM check word, coded by a
// systematic rate-1/2 convolutional code (parity u(j) ^ u(j-2) ^ u(j-5) ^
// u(j-6)), interleaved over the seven words (coded bit n in word n mod 7,
// bit 15 - n div 7) and differentially coded (sent bit NOT(b(n) ^ b(n-1)),
// b(-1) = 1). A stun command is type D400, a revive D430, with the stun
// address as the value.
// Each block is one emission, announced kPrepareUs before its first bit
// (at least kAnnounceLeadUs: a clock that runs its entries late, as a
// booted radio's does by up to a kernel tick, still announces in time) and
// closed after its last. Blocks due less than kAnnounceLeadUs after the
// station is made (air time already past, e.g. an earlier boot's) are
// passed over; a block that can no longer be announced at least
// kAnnounceLeadUs ahead when its turn comes is not sent, and that is
// logged. Every block sent is logged with its air time,
// frequency and words.
// The station also listens on its frequency: a data packet another station
// (the radio) sends there is logged as "heard packet TYPE VALUE" with the
// air time of the emission's start, once its check word holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/mpt_control_channel.h"

namespace sim {

inline constexpr uint16_t kFfskBlockSync = 0x3B28;
inline constexpr unsigned kFfskMaxBlockBytes = 46;

struct FfskSend {
    uint64_t at_us = 0;          // air time of the block's first bit
    std::vector<uint8_t> bytes;  // 1..46 (a block)
    std::string text;            // the script line
    bool packet = false;         // a data packet of type and value instead
    uint16_t type = 0;
    uint16_t value = 0;
};

struct FfskStationConfig {
    unsigned id = 1;
    uint32_t freq_hz = 0;
    int level_dbm = -70;
    uint16_t sync = kFfskBlockSync;
    unsigned preamble = 2;  // 0xAAAA words in front of the sync word
    std::vector<FfskSend> sends;
};

// The check word of a block's count and data words.
uint16_t FfskBlockCheck(const std::vector<uint16_t>& words);
// The words of one block as they go on the air.
std::vector<uint16_t> FfskBlockWords(const std::vector<uint8_t>& bytes, uint16_t sync = kFfskBlockSync,
                                     unsigned preamble = 2);

// The 13 words of an analog data packet as they go on the air.
std::vector<uint16_t> DataPacketWords(uint16_t type, uint16_t value);

// A data packet found in received bits (first bit first, one a byte):
// the sync word 0x99A7, then the seven coded words, decoded from their
// systematic half and accepted when the check word holds.
bool FindDataPacket(const std::vector<uint8_t>& bits, uint16_t* type, uint16_t* value);

// Parses an `ffsk` station: its station line and the script lines under
// it. On a fault: false, and error names the line ("line N: what: text").
bool ParseFfskStation(const std::vector<AirFileLine>& lines, FfskStationConfig* out, std::string* error);

class FfskStation {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kPrepareUs = 50000;

    FfskStation(air::Medium& medium, FfskStationConfig config, LogFn log);
    ~FfskStation();
    FfskStation(const FfskStation&) = delete;
    FfskStation& operator=(const FfskStation&) = delete;

    uint32_t station() const { return config_.id; }
    const FfskStationConfig& config() const { return config_; }
    uint64_t blocks_sent() const { return blocks_sent_; }

private:
    void Send(const FfskSend& send);
    void OnReception(const air::Reception& r);

    air::Medium& medium_;
    FfskStationConfig config_;
    LogFn log_;
    uint64_t blocks_sent_ = 0;
    uint64_t heard_emission_ = 0;  // the emission being listened to, 0 none
    uint64_t heard_start_us_ = 0;
    std::vector<uint8_t> heard_bits_;
    std::shared_ptr<bool> token_;  // scheduled sends of a destroyed station do nothing
};

}  // namespace sim
