// Another radio's message layer on the analog FFSK link: it reads the
// message frames a radio sends (0x73 and the kind, the frame length, the
// time units, 8 address characters, the payload) from the words of a
// received block, answers a frame for its own address after the hold time
// with its two-byte link buffer (the acknowledgement word), or stays
// silent when its script says so, and builds message frames of its own.
//
// The frame words are those the message-send service puts in its 0x180A
// request (the link sends each word high byte first):
//   word 0  0x73, kind            word 1  frame length (payload + 13), 0
//   word 2  time units, address 1 words 3..5 address 2..7
//   word 6  address 8, payload 1  words 7.. payload 2, 3 ... (odd: low 0)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint8_t kFfskMessageMark = 0x73;
inline constexpr unsigned kFfskMessageOverhead = 13;

struct FfskMessageFrame {
    uint8_t kind = 0x44;
    uint8_t time_units = 0;
    std::string address;           // 8 characters
    std::vector<uint8_t> payload;  // at most 128 bytes
};

// The frame's words; an address shorter than 8 characters is padded with
// spaces.
std::vector<uint16_t> EncodeFfskMessage(const FfskMessageFrame& frame);
// false when the words are no message frame (mark, word 1 low byte, a
// length the words do not hold, a frame length under 13).
bool DecodeFfskMessage(const std::vector<uint16_t>& words, FfskMessageFrame* out);

struct FfskMessagePeerConfig {
    std::string address = "00000042";  // the peer's own message address
    uint32_t hold_ms = 1100;           // from the end of a frame to the answer
    uint16_t answer_word = 0;          // the first word of its link buffer
    bool silent = false;               // the script: never answer
};

// What the peer does with a frame it heard.
struct FfskMessageAnswer {
    uint64_t at_us = 0;              // air time of the answer
    std::vector<uint16_t> words;     // the two-byte link buffer (one word)
};

class FfskMessagePeer {
public:
    explicit FfskMessagePeer(FfskMessagePeerConfig config) : config_(std::move(config)) {}

    // A block heard ending at end_us: its answer when the frame is for this
    // peer ("*" in the frame's address matches any character) and the peer
    // is not silent.
    std::optional<FfskMessageAnswer> OnBlock(const std::vector<uint16_t>& words, uint64_t end_us);
    void SetSilent(bool silent) { config_.silent = silent; }

    const std::vector<FfskMessageFrame>& received() const { return received_; }
    const FfskMessagePeerConfig& config() const { return config_; }

private:
    FfskMessagePeerConfig config_;
    std::vector<FfskMessageFrame> received_;
};

}  // namespace sim
