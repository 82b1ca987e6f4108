// A raw scripted DMR station: it sends given bursts in its timeslot on the
// air's TDMA grid and logs the bursts it hears.
//
// Air-file form:
//   dmr-peer freq=HZ [id=N] [cc=0..15] [slot=1|2] [level=DBM]
//   at SECONDS send [type=N] [sync=data|voice|none] HEX
//   burst NUMBER send [type=N] [sync=data|voice|none] HEX
// `at` sends in the first slot of the peer's timeslot (slot 1 = even burst
// numbers, slot 2 = odd) that starts at or after the air time; `burst`
// sends in the first slot with that burst number (0..65535) that starts at
// or after the station is made. The payload is up to 28 bytes in hex (the
// rest zeros); type defaults to 3, sync to data. Every burst goes with the
// peer's colour code on its frequency.
// Each burst is announced kPrepareUs before its slot (at least
// kAnnounceLeadUs: a booted radio's clock runs its entries up to a kernel
// tick late). Bursts whose slot starts less than kAnnounceLeadUs after the
// station is made are passed over; one that can no longer be announced in
// time is not sent, and that is logged.
// It hears on its frequency the bursts of other stations in its timeslot
// with its colour code (others are not its channel: nothing is logged),
// each logged with its burst number, type, sync kind, sender, level and
// payload; a garbled burst is logged as such, without its contents.
//
// Beside its raw bursts the peer is a scripted radio with its own address
// (address=N), and it may transmit on another frequency than it hears
// (tx=HZ: a repeater's uplink while it hears the downlink): it decodes every burst it hears on its channel with its own
// codings (sim/air/dmr_coding.h) and logs each decoded PDU with its air
// time; it sends whole PDUs in the next free slots of its timeslot:
//   at SECONDS csbk [count=N] [bad-crc] HEX        a CSBK of 10 bytes (the
//       CRC added; bad-crc spoils it), N times in consecutive slots
//   at SECONDS voice to=N [group] [superframes=N] [options=N]
//       [key-type=N key-id=N iv=N]                 two LC headers, voice
//       superframes with the embedded LC, a terminator; options is the
//       LC's service options byte (e.g. 0x80 emergency, 0 by default);
//       with key-type (0..7), key-id (0..255) and iv (32 bits) the call is
//       a privacy call: its LC carries FID 0x10 and the privacy bit 0x40 in
//       the service options, and a PI header (group flag, key type, FID
//       0x10, key id, IV, destination) follows the LC headers
//   at SECONDS data to=N [group] [confirmed] [rate=1/2|3/4|1] [sap=N]
//       [lose=B,B..] (HEX | bytes=N)               a data message; lose: blocks
//       left out of the first pass (a confirmed message then resends what
//       the SACK names)
//   at SECONDS short to=N [group] [confirmed] [sap=N] [dd=N | sp=N dp=N]
//       (HEX | bytes=N | status=N)                 short data at rate 1/2:
//       raw short data (its source and destination ports, 0 by default),
//       defined short data of DD format N, or status short data (the
//       10-bit status value alone, no blocks); sap defaults to 10
//   on csbk OPCODE answer HEX                      answers each CSBK of the
//       opcode (good CRC) with this CSBK
//   on uu-request answer CODE                      answers each unit-to-unit
//       voice request (UU_V_Req, opcode 0x04) addressed to it with an
//       answer response (UU_Ans_Rsp, opcode 0x05) to the requester carrying
//       the answer code (0x20 proceed, 0x21 deny)
// What the radio sends in a voice call is decoded and kept (voice()): each
// LC header, PI header, the embedded LC of each superframe (taken from its
// last voice burst, F) and the terminator with their fields; CSBKs are logged
// by opcode, a unit-to-unit request or answer with its fields.
// A confirmed data message addressed to it is answered by the response
// policy (respond=ack|nack:N|sack:B,B..|silent on the station line: an
// ACK, a NACK of class-and-type N, a SACK naming the given blocks as
// missing in the first answer, or no answer); a message with a lost
// block is answered with a SACK after its last block or 300 ms after the
// last block heard. Short data addressed to it (or to a group) is taken the
// same way, its blocks confirmed when the header asks for selective
// retransmission; a status short data header is a message without
// payload, answered by the policy when it asks for a response. Its own confirmed messages wait 1 s for a response,
// resend the blocks a SACK names (header F 0) and give up after three
// time-outs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/mpt_control_channel.h"

namespace sim {

struct DmrPeerSend {
    std::optional<uint64_t> at_us;         // `at`: air time
    std::optional<uint16_t> burst_number;  // `burst`: the burst number
    air::DmrBurst burst;                   // its number is set when it is placed
    std::string text;                      // the script line
};

// A PDU-level script entry of the protocol layer.
struct DmrPeerAction {
    enum class Kind { kCsbk, kVoice, kData, kShort } kind = Kind::kCsbk;
    uint64_t at_us = 0;
    std::array<uint8_t, 10> csbk{};  // kCsbk
    unsigned count = 1;
    bool bad_crc = false;
    uint32_t to = 0;  // kVoice, kData
    bool group = false;
    unsigned superframes = 3;
    bool confirmed = false;
    uint8_t rate_type = 7;  // data type of the blocks: 7, 8 or 10
    uint8_t sap = 4;
    std::vector<uint8_t> payload;
    std::vector<unsigned> lose;  // blocks left out of the first pass
    // kShort: DPF 13 (defined, DD format `dd`) or 14 (raw with ports sp and
    // dp; with a status value: status short data, no blocks).
    uint8_t dpf = 14;
    uint8_t dd = 0;
    uint8_t sp = 0;
    uint8_t dp = 0;
    std::optional<uint16_t> status;
    // kVoice: the LC's service options and the privacy (PI) header.
    uint8_t options = 0;
    struct Privacy {
        uint8_t key_type = 0;
        uint8_t key_id = 0;
        uint32_t iv = 0;
    };
    std::optional<Privacy> privacy;
    std::string text;
};

struct DmrPeerAnswer {
    uint8_t opcode = 0;
    std::array<uint8_t, 10> csbk{};
};

struct DmrPeerPolicy {
    enum class Kind { kAck, kNack, kSack, kSilent } kind = Kind::kAck;
    uint8_t nack = 9;              // class-and-type of the NACK
    std::vector<unsigned> blocks;  // named missing in the first SACK
};

struct DmrPeerConfig {
    unsigned id = 1;
    uint32_t address = 0;  // own radio address (24 bits); 0: none
    uint32_t freq_hz = 0;
    uint32_t tx_hz = 0;  // transmit frequency (tx=HZ; 0: freq), e.g. a repeater's uplink
    uint8_t colour_code = 1;
    unsigned timeslot = 1;  // 1 or 2
    int level_dbm = -70;
    std::vector<DmrPeerSend> sends;
    std::vector<DmrPeerAction> actions;
    std::vector<DmrPeerAnswer> answers;
    std::optional<uint8_t> uu_answer;  // `on uu-request answer CODE`
    DmrPeerPolicy respond;
};

// Parses a `dmr-peer` station: its station line and the script lines under
// it. On a fault: false, and error names the line ("line N: what: text").
bool ParseDmrPeer(const std::vector<AirFileLine>& lines, DmrPeerConfig* out, std::string* error);

class DmrPeer {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kPrepareUs = 50000;

    struct Heard {
        uint64_t time_us = 0;  // the slot's start
        uint32_t sender = 0;
        bool garbled = false;
        double level_dbm = 0;
        air::DmrBurst burst;
    };

    DmrPeer(air::Medium& medium, DmrPeerConfig config, LogFn log);
    ~DmrPeer();
    DmrPeer(const DmrPeer&) = delete;
    DmrPeer& operator=(const DmrPeer&) = delete;

    uint32_t station() const { return config_.id; }
    const DmrPeerConfig& config() const { return config_; }
    uint64_t bursts_sent() const { return bursts_sent_; }
    const std::vector<Heard>& heard() const { return heard_; }

    // A PDU decoded from a burst heard on its channel.
    struct Decoded {
        uint64_t time_us = 0;
        uint8_t data_type = 0;
        std::string text;
    };
    const std::vector<Decoded>& decoded() const { return decoded_; }
    // A voice call's header, embedded LC or terminator heard on its channel
    // (good coding only), with the fields of its LC or PI header.
    struct VoiceHeard {
        enum class Kind { kLcHeader, kPiHeader, kEmbedded, kTerminator } kind = Kind::kLcHeader;
        uint64_t time_us = 0;
        bool group = false;   // FLCO 0 (LC) or the group flag (PI header)
        uint8_t fid = 0;      // LC FID; the PI header's FID
        uint8_t options = 0;  // LC service options
        uint32_t to = 0;      // destination
        uint32_t from = 0;    // source (LC only)
        uint8_t key_type = 0;  // PI header only
        uint8_t key_id = 0;
        uint32_t iv = 0;
    };
    const std::vector<VoiceHeard>& voice() const { return voice_; }
    // A data message received whole (after any retransmission).
    struct Message {
        uint64_t time_us = 0;
        uint32_t source = 0;
        uint32_t destination = 0;
        uint8_t sap = 0;
        bool confirmed = false;
        std::vector<uint8_t> payload;
        bool group = false;
        // The header's DPF: 2 and 3 packet data, 13 defined short data (DD
        // format dd; pad_bits unused bits in the last payload byte), 14 raw
        // short data (ports sp, dp) or, with a status, status short data.
        uint8_t dpf = 2;
        uint8_t dd = 0;
        uint8_t sp = 0;
        uint8_t dp = 0;
        uint8_t pad_bits = 0;
        std::optional<uint16_t> status;
    };
    const std::vector<Message>& messages() const { return messages_; }
    // The outcome of each of its own data messages: "ack", "nack N",
    // "no response" (confirmed) or "sent" (unconfirmed), in order.
    const std::vector<std::string>& outcomes() const { return outcomes_; }
    // Runs a script action now (tests; the air file's `at` lines do it at
    // their time).
    void Act(const DmrPeerAction& action);

private:
    struct TxItem {
        air::DmrBurst burst;
        unsigned repeat = 1;
        std::function<void()> after;  // run when the last repeat is placed
    };
    struct RxMessage {
        bool active = false;
        air::DmrBurst header;
        uint32_t source = 0, destination = 0;
        bool confirmed = false, response = false;
        uint8_t sap = 0, sequence = 0, pad = 0, data_type = 0;
        bool group = false;
        uint8_t dpf = 2, dd = 0, sp = 0, dp = 0, pad_bits = 0;
        unsigned blocks = 0, expected = 0, heard = 0, answers = 0;
        bool sacked = false;  // a SACK went out: blocks count again after the resend's header
        std::vector<std::vector<uint8_t>> got;  // by serial (confirmed) or order
        std::vector<bool> have;
        uint64_t generation = 0;
    };
    struct TxMessage {
        bool active = false;
        DmrPeerAction action;
        std::vector<std::vector<uint8_t>> blocks;
        uint8_t pad = 0, sequence = 0;
        unsigned timeouts = 0, passes = 0;
        uint64_t generation = 0;
    };
    struct RxResponse {
        bool active = false;
        uint8_t class_type = 0, status = 0;
        unsigned expected = 0;
        std::vector<std::vector<uint8_t>> blocks;
    };

    void Send(uint64_t slot_us, const DmrPeerSend& send);
    void OnReception(const air::Reception& r);
    void Decode(const air::Reception& r);
    void Queue(TxItem item);
    void Pump();
    void Place(uint64_t slot_us);
    air::DmrBurst Burst(uint8_t type, const uint8_t* bytes, size_t n, air::DmrSync sync = air::DmrSync::kData) const;
    void SendDataPass(bool with_header_full, const std::vector<unsigned>& which);
    void ArmResponseTimer();
    void OnResponse(uint8_t class_type, uint8_t status, const std::vector<uint8_t>& bitmap);
    void FinishRx();
    void OnShortHeader(const uint8_t* twelve);
    void ArmRxTimer();
    void Log(uint64_t t, const std::string& what);
    void Later(uint64_t time, std::function<void()> fn);

    void DecodeVoice(uint64_t time_us, uint8_t data_type, const uint8_t* p);
    void AnswerUuRequest(const uint8_t* csbk);

    std::vector<Decoded> decoded_;
    std::vector<VoiceHeard> voice_;
    std::vector<Message> messages_;
    std::vector<std::string> outcomes_;
    std::deque<TxItem> tx_;
    bool pump_armed_ = false;
    uint64_t next_free_us_ = 0;
    RxMessage rx_;
    TxMessage txm_;
    RxResponse rsp_;
    uint8_t tx_sequence_ = 0;
    std::optional<uint8_t> last_rx_sequence_;
    uint64_t generation_ = 0;

    air::Medium& medium_;
    DmrPeerConfig config_;
    LogFn log_;
    uint64_t bursts_sent_ = 0;
    std::vector<Heard> heard_;
    std::shared_ptr<bool> token_;  // scheduled sends of a destroyed station do nothing
};

// "data", "voice" or "none".
const char* DmrSyncName(air::DmrSync sync);
// The air time in seconds with six decimals.
std::string AirSeconds(uint64_t us);

}  // namespace sim
