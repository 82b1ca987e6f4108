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
//
// On the simulated air (an `ffsk-peer` station of an air file) the peer
// listens on its frequency for the radio's FFSK emissions, hunts each for
// the link's sync word, collects the codeword blocks of a message frame
// (sync, header: 46 for a full block that another follows, else the byte
// count; the data words, the first of a later block being word 0 with bit 0
// set; the check word) and answers a frame for its address with a one-word
// block. Air-file form:
//   ffsk-peer freq=HZ [id=N] [send=HZ] [level=DBM] [sync=WORD]
//             [address=8CHARS] [hold=MS] [answer=WORD] [silent=0|1]
//             [prefix=WORD]
//   at SECONDS silent on|off         # from then on (not) answering
//   at SECONDS message ADDRESS TEXT  # a text frame (kind 0x44) of its own
//             [echo=0|1]
// freq is where it listens (the radio's transmit frequency), send where it
// sends (default freq). With prefix, each frame of its own is preceded, in
// the same emission, by its identity prefix: the second sync word WORD, the
// count 8, its address as four words and their check word (a radio that
// takes the second sync word learns the sender from it). Every frame heard, every answer and every frame
// sent is logged. With echo=1 it is a radio modem's far end instead: it
// takes the bytes of every block it hears whatever they carry (a check word
// or none, as the radio's transparent data comes), and when the emission
// ends it sends them all back, after the hold time, as blocks of at most 46
// bytes (each with its check word) in one emission.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/air_text.h"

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

// The codeword blocks of a frame's words as the FFSK link sends them: the
// byte count of each block (46 for every block but the last) and its data
// words (a later block starts with word 0 with bit 0 set). frame_bytes is
// the frame's length in bytes (the last block's count follows from it).
struct FfskCodewordBlock {
    uint16_t count = 0;
    std::vector<uint16_t> words;
};
std::vector<FfskCodewordBlock> FfskCodewordBlocks(const std::vector<uint16_t>& frame, unsigned frame_bytes);

// ---- the peer on the simulated air

struct FfskPeerScriptStep {
    uint64_t at_us = 0;
    enum class Kind { kSilent, kMessage } kind = Kind::kSilent;
    bool silent = false;
    FfskMessageFrame frame;  // kMessage
    std::string text;        // the script line
};

struct FfskPeerStationConfig {
    unsigned id = 1;
    uint32_t freq_hz = 0;       // where it listens
    uint32_t send_hz = 0;       // where it sends (0: freq_hz)
    int level_dbm = -60;
    uint16_t sync = 0x3B28;
    // Non-zero: the second sync word, with which its identity prefix (its
    // address, 8 characters) goes in front of each message frame it sends.
    uint16_t prefix = 0;
    bool echo = false;  // send back the bytes of every emission heard
    FfskMessagePeerConfig peer;
    std::vector<FfskPeerScriptStep> script;
};

// Parses an `ffsk-peer` station: its station line and the script lines
// under it. On a fault: false, and error names the line.
bool ParseFfskPeerStation(const std::vector<AirFileLine>& lines, FfskPeerStationConfig* out, std::string* error);

class FfskPeerStation {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kPrepareUs = 50000;  // a send is announced this long ahead

    FfskPeerStation(air::Medium& medium, FfskPeerStationConfig config, LogFn log);
    ~FfskPeerStation();
    FfskPeerStation(const FfskPeerStation&) = delete;
    FfskPeerStation& operator=(const FfskPeerStation&) = delete;

    uint32_t station() const { return config_.id; }
    const FfskMessagePeer& peer() const { return peer_; }
    uint64_t answers_sent() const { return answers_sent_; }
    uint64_t echoes_sent() const { return echoes_sent_; }
    uint64_t frames_sent() const { return frames_sent_; }

private:
    void OnReception(const air::Reception& r);
    void TakeBit(unsigned bit, uint64_t end_us);
    void BlockDone(uint64_t end_us);
    void Echo(uint64_t end_us);
    void Hunt();
    // Sends the words (preamble, then blocks) as one emission starting at
    // at_us; false when it is too late to announce it.
    bool Send(uint64_t at_us, const std::vector<uint16_t>& words, const std::string& what);
    std::string Prefix(uint64_t air_us) const;

    air::Medium& medium_;
    FfskPeerStationConfig config_;
    FfskMessagePeer peer_;
    LogFn log_;
    // The receiver: hunting (state 0), the count word (1), the block's
    // words (2).
    int state_ = 0;
    uint64_t emission_ = 0;
    uint32_t shift_ = 0;
    unsigned shift_bits_ = 0;
    uint16_t word_ = 0;
    unsigned word_bits_ = 0;
    uint16_t count_ = 0;
    unsigned remaining_ = 0;
    std::vector<uint16_t> block_;
    std::vector<uint16_t> frame_;  // the frame assembled so far
    std::vector<uint8_t> echo_bytes_;  // heard in the current emission (echo)
    uint64_t answers_sent_ = 0;
    uint64_t frames_sent_ = 0;
    uint64_t echoes_sent_ = 0;
    std::shared_ptr<bool> token_;
};

}  // namespace sim
