// The equipment at the far end of the external link that carries DMR
// layer 2 (the radio's implementation B): it takes the radio's records
// (configure 1, end 2, voice start 4, voice stop 5, block 8), keeps the
// session the radio configured, logs each record with its air time, and
// answers by script with the records the radio receives (status 3, voice
// received 6, voice ended 7, data 9).
//
// Script: rules "on record kind K (kind 8: of link type T; every one, or
// only the n-th) answer with ...", and answers at given air times. An
// answer is a status (event code, level), a voice record (9 LC bytes,
// level) or a data message (link type, rate code, bytes), sent `delay_us`
// after its trigger; a data message goes as records of the rate's block
// bytes (12 at rate 1/2, 18 at 3/4, 24 at 1) kRecordGapUs apart, each but
// the last with more-follows set, chosen records with the error flag. An
// answer carries the channel word of the record that triggered it (the
// session's for voice records and timed answers) unless it names one.
//
// The peer sits on the far side of the radio's external-link port: it
// reads the characters the radio writes there (hex lines of the link's
// messages, decoded into the record images) and writes its answers to the
// port as hex lines, through the write function it is given (a port model,
// a pty). Records are big-endian byte images, read and written here at
// their offsets with the peer's own code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/dmr_link_wire.h"

namespace sim {

struct DmrLinkPeerAnswer {
    enum Kind : uint8_t { kStatus = 3, kVoiceReceived = 6, kVoiceEnded = 7, kData = 9 };
    Kind kind = kStatus;
    uint64_t delay_us = 0;
    uint8_t event_code = 0;                  // status
    int16_t level_db = 70;                   // every kind (dB below 0 dBm)
    std::array<uint8_t, 9> lc{};             // voice records
    uint8_t link_type = 6;                   // data
    uint8_t rate_code = 2;                   // data: 0 rate 1/2, 1 rate 3/4, 2 rate 1
    std::vector<uint8_t> data;               // data
    std::set<unsigned> error_records;        // data: record indexes sent with the error flag
    std::optional<uint16_t> channel_word;    // default: the trigger's (see above)
};

struct DmrLinkPeerRule {
    uint32_t on_kind = 1;                    // 1, 2, 4, 5 or 8
    std::optional<uint8_t> link_type;        // kind 8: only blocks of this link type
    unsigned nth = 0;                        // 0: every matching record; n: only the n-th
    std::vector<DmrLinkPeerAnswer> answers;
};

class DmrLinkPeer {
public:
    using LogFn = std::function<void(const std::string&)>;
    // Characters for the radio's port (one whole hex line, CR included).
    using WriteFn = std::function<void(const std::string& line)>;
    static constexpr uint64_t kRecordGapUs = 60000;

    // One record the radio sent, as decoded.
    struct Heard {
        uint64_t time_us = 0;
        uint32_t kind = 0;
        std::vector<uint8_t> bytes;
        uint32_t stamp = 0;           // the record's time stamp (ms)
        uint16_t word = 0;            // channel word (kinds 1, 2, 8) or user word (4, 5)
        uint8_t link_type = 0;        // 8
        std::vector<uint8_t> data;    // 8: the data bytes
    };
    // One record the peer sent.
    struct Sent {
        uint64_t time_us = 0;
        uint8_t kind = 0;
        std::vector<uint8_t> body;
    };

    DmrLinkPeer(air::Clock& clock, unsigned id, LogFn log = {}, WriteFn write = {});
    ~DmrLinkPeer();
    DmrLinkPeer(const DmrLinkPeer&) = delete;
    DmrLinkPeer& operator=(const DmrLinkPeer&) = delete;

    void On(DmrLinkPeerRule rule);
    // An answer at an air time, whatever the radio does.
    void At(uint64_t time_us, DmrLinkPeerAnswer answer);

    // Characters the radio wrote on its port: each whole line of a message
    // the radio sends is taken as its record; other lines are logged and
    // dropped.
    void OnBytes(const uint8_t* bytes, size_t count);
    // A record from the radio as decoded (tests may call it directly).
    void OnRecord(uint32_t kind, const uint8_t* bytes, uint32_t length);

    unsigned station() const { return id_; }
    // The session's channel word as the radio configured it; 0 after an end.
    uint16_t channel_word() const { return channel_word_; }
    const std::vector<Heard>& heard() const { return heard_; }
    const std::vector<Sent>& sent() const { return sent_; }
    // The data bytes of every block record of the link type, in order.
    std::vector<uint8_t> BlockData(uint8_t link_type) const;

    // The body images the peer sends (also for tests of the radio side).
    static std::vector<uint8_t> StatusBody(uint16_t word, uint8_t code, int16_t level_db);
    static std::vector<uint8_t> VoiceBody(uint16_t word, int16_t level_db, const std::array<uint8_t, 9>& lc);
    static std::vector<uint8_t> DataBody(uint16_t word, uint8_t link_type, uint8_t rate_code, bool more, bool error,
                                         int16_t level_db, const uint8_t* data, uint8_t length);
    // Data bytes per record at a rate code.
    static unsigned BlockBytes(uint8_t rate_code);

private:
    void Schedule(uint64_t time_us, const DmrLinkPeerAnswer& answer, uint16_t word);
    void Send(uint8_t kind, std::vector<uint8_t> body);
    void Say(const std::string& text);

    air::Clock& clock_;
    unsigned id_;
    LogFn log_;
    WriteFn write_;
    DmrLinkLineReader reader_;
    uint16_t channel_word_ = 0;
    std::vector<DmrLinkPeerRule> rules_;
    std::vector<unsigned> matched_;  // per rule: records matched so far
    std::vector<Heard> heard_;
    std::vector<Sent> sent_;
    std::shared_ptr<bool> token_;  // scheduled answers of a destroyed peer do nothing
};

}  // namespace sim
