// The scripted equipment behind the external link's DMR layer 2 (see the
// header).
#include "sim/dmr_link_peer.h"

#include <cstdio>
#include <utility>

#include "sim/dmr_link_wire.h"
#include "sim/air/dmr_peer.h"

namespace sim {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24
// would not fit an int.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

std::string Hex16(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// Two upper-case digits a byte, with no separator: 0A FF becomes "0AFF".
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

// The link's message types.
enum : uint8_t {
    // The values for status, the two voice records and data equal those of
    // DmrLinkPeerAnswer::Kind; Schedule relies on this when it passes a voice answer's kind
    // straight on.
    kConfigure = 1, kEnd = 2, kStatus = 3, kVoiceStart = 4, kVoiceStop = 5,
    kVoiceReceived = 6, kVoiceEnded = 7, kBlock = 8, kData = 9,
};

// Record layouts of the radio's records (byte offsets).
constexpr size_t kWordAt = 4;
// These offsets must match the 48-byte record that DmrLinkWireDecode builds for type 8. The data
// area runs from 21 to 44, so its 24 bytes end just before the length at 45.
constexpr size_t kBlockLinkType = 6;
constexpr size_t kBlockRate = 9;
constexpr size_t kBlockConfirmed = 10;
constexpr size_t kBlockGroup = 11;
constexpr size_t kBlockDestination = 16;
constexpr size_t kBlockData = 21;
constexpr size_t kBlockLength = 45;
constexpr size_t kBlockRecord = 48;
constexpr uint8_t kMaxData = 24;

}  // namespace

DmrLinkPeer::DmrLinkPeer(air::Clock& clock, unsigned id, LogFn log, WriteFn write)
    : clock_(clock), id_(id), log_(std::move(log)), write_(std::move(write)),
      token_(std::make_shared<bool>(true)) {}

// Callbacks already handed to the clock hold this object's address but only a weak reference to
// the token. They test it first, so they do nothing once the peer is gone.
DmrLinkPeer::~DmrLinkPeer() { *token_ = false; }

// The reader keeps an unfinished line between calls, so the bytes may arrive in pieces of any
// size; one call can yield no record or several.
void DmrLinkPeer::OnBytes(const uint8_t* bytes, size_t count) {
    for (const std::vector<uint8_t>& message : reader_.Feed(bytes, count)) {
        uint8_t type = 0;
        std::vector<uint8_t> record;
        if (!DmrLinkWireDecode(message, &type, &record)) {
            Say("line dropped: " + HexBytes(message));
            continue;
        }
        OnRecord(type, record.data(), static_cast<uint32_t>(record.size()));
    }
}

// matched_ runs parallel to rules_, so both grow together. A rule counts from the moment it is
// added; earlier records are not looked at again.
void DmrLinkPeer::On(DmrLinkPeerRule rule) {
    rules_.push_back(std::move(rule));
    matched_.push_back(0);
}

// time_us alone sets the moment: the answer's delay_us is not used here. The session's channel
// word is read when the callback fires, so a configure heard in the meantime still counts.
void DmrLinkPeer::At(uint64_t time_us, DmrLinkPeerAnswer answer) {
    std::weak_ptr<bool> token = token_;
    clock_.At(time_us, id_, [this, token, answer = std::move(answer)] {
        if (const auto alive = token.lock(); !alive || !*alive) return;
        Schedule(clock_.Now(), answer, channel_word_);
    });
}

// Logs the record, stores it, then runs the rules over it. A record too short for its kind is
// still stored and can still trigger rules; only the decoding of its fields is skipped.
void DmrLinkPeer::OnRecord(uint32_t kind, const uint8_t* bytes, uint32_t length) {
    Heard h;
    h.time_us = clock_.Now();
    h.kind = kind;
    h.bytes.assign(bytes, bytes + length);
    if (length >= 4) h.stamp = Get32(bytes);
    if (length >= 6) h.word = Get16(bytes + kWordAt);
    std::string text = "hear ";
    switch (kind) {
    case kConfigure:
        // Bytes 6 and 7 are read below. A shorter configure leaves the session's word as it was.
        if (length < 8) break;
        channel_word_ = h.word;
        text += "configure word=" + Hex16(h.word) + " mode=" + std::to_string(bytes[6]) +
                " code=" + std::to_string(bytes[7]);
        break;
    case kEnd:
        text += "end word=" + Hex16(h.word);
        // The session's word is cleared before the rules run, but an answer to an end takes the
        // word from the record itself and so still carries it.
        channel_word_ = 0;
        break;
    case kVoiceStart:
        if (length < 28) break;
        text += "voice start user=" + Hex16(h.word) + " lc=" +
                HexBytes(std::vector<uint8_t>(bytes + 10, bytes + 19));
        break;
    case kVoiceStop: text += "voice stop user=" + Hex16(h.word); break;
    case kBlock: {
        if (length < kBlockRecord) break;
        h.link_type = bytes[kBlockLinkType];
        // The length byte is capped at the data area's 24 bytes so that the copy stays inside the
        // record; the log line below prints it uncapped.
        const uint8_t n = bytes[kBlockLength] <= kMaxData ? bytes[kBlockLength] : kMaxData;
        h.data.assign(bytes + kBlockData, bytes + kBlockData + n);
        char dest[12];
        std::snprintf(dest, sizeof dest, "0x%06X", Get32(bytes + kBlockDestination));
        text += "block word=" + Hex16(h.word) + " link=" + std::to_string(h.link_type) +
                " rate=" + std::to_string(bytes[kBlockRate]) + " confirmed=" +
                std::to_string(bytes[kBlockConfirmed]) + " group=" + std::to_string(bytes[kBlockGroup]) +
                " to=" + dest + " length=" + std::to_string(bytes[kBlockLength]);
        break;
    }
    default: text += "record kind " + std::to_string(kind); break;
    }
    Say(text);
    // h is moved away here, so the rules below read the stored record instead.
    heard_.push_back(std::move(h));
    const Heard& heard = heard_.back();

    for (size_t i = 0; i < rules_.size(); ++i) {
        const DmrLinkPeerRule& rule = rules_[i];
        if (rule.on_kind != kind) continue;
        if (kind == kBlock && rule.link_type && *rule.link_type != heard.link_type) continue;
        // Only records that pass both filters count. With nth = 2 and link type 6, blocks of types
        // 6, 3, 6 fire the rule on the third block, its second match.
        matched_[i] += 1;
        if (rule.nth != 0 && matched_[i] != rule.nth) continue;
        // Voice records have a user word in place of a channel word.
        const bool has_word = kind == kConfigure || kind == kEnd || kind == kBlock;
        const uint16_t word = has_word ? heard.word : channel_word_;
        for (const DmrLinkPeerAnswer& a : rule.answers) Schedule(clock_.Now() + a.delay_us, a, word);
    }
}

// Builds the record bodies now and sends them later, so the channel word is settled at this point:
// the answer's own if it has one, otherwise the trigger's.
void DmrLinkPeer::Schedule(uint64_t time_us, const DmrLinkPeerAnswer& answer, uint16_t trigger_word) {
    const uint16_t word = answer.channel_word.value_or(trigger_word);
    std::weak_ptr<bool> token = token_;
    auto later = [this, token](uint64_t at, uint8_t kind, std::vector<uint8_t> body) {
        // The lambda is mutable because it gives its body away to Send.
        clock_.At(at, id_, [this, token, kind, body = std::move(body)]() mutable {
            if (const auto alive = token.lock(); alive && *alive) Send(kind, std::move(body));
        });
    };
    switch (answer.kind) {
    case DmrLinkPeerAnswer::kStatus:
        later(time_us, kStatus, StatusBody(word, answer.event_code, answer.level_db));
        return;
    case DmrLinkPeerAnswer::kVoiceReceived:
    case DmrLinkPeerAnswer::kVoiceEnded:
        later(time_us, answer.kind, VoiceBody(word, answer.level_db, answer.lc));
        return;
    case DmrLinkPeerAnswer::kData: {
        const unsigned size = BlockBytes(answer.rate_code);
        const size_t total = answer.data.size();
        // Rounds up: 50 bytes at 12 a record give (50 + 11) / 12 = 5 records, four full and one of
        // 2 bytes. An empty answer still sends one record, of length 0.
        const size_t records = total == 0 ? 1 : (total + size - 1) / size;
        for (size_t i = 0; i < records; ++i) {
            const size_t offset = i * size;
            const size_t n = total - offset < size ? total - offset : size;
            // Record i goes i gaps after the first: five records leave at 0, 60, 120, 180 and 240
            // ms. Only the last has more-follows clear, and error_records counts from 0 within
            // this message.
            later(time_us + i * kRecordGapUs, kData,
                  DataBody(word, answer.link_type, answer.rate_code, i + 1 < records,
                           answer.error_records.count(static_cast<unsigned>(i)) != 0, answer.level_db,
                           answer.data.data() + offset, static_cast<uint8_t>(n)));
        }
        return;
    }
    }
}

// body must come from the builder for its kind: the fixed offsets read here, up to body[32] for
// data, rely on those sizes.
void DmrLinkPeer::Send(uint8_t kind, std::vector<uint8_t> body) {
    std::string text = "send ";
    const uint16_t word = Get16(body.data());
    switch (kind) {
    case kStatus: text += "status word=" + Hex16(word) + " code=" + std::to_string(body[2]); break;
    case kVoiceReceived: text += "voice received word=" + Hex16(word); break;
    case kVoiceEnded: text += "voice ended word=" + Hex16(word); break;
    default:
        text += "data word=" + Hex16(word) + " link=" + std::to_string(body[2]) + " more=" +
                std::to_string(body[4]) + " error=" + std::to_string(body[5]) + " length=" + std::to_string(body[32]);
        break;
    }
    Say(text);
    // The line is written before the body is moved into sent_. Without a write function the record
    // is still logged and kept.
    if (write_) write_(DmrLinkWireLine(DmrLinkWireEncode(kind, body)));
    sent_.push_back({clock_.Now(), kind, std::move(body)});
}

void DmrLinkPeer::Say(const std::string& text) {
    if (log_) log_("dmr-link-peer " + std::to_string(id_) + ": air " + AirSeconds(clock_.Now()) + " " + text);
}

// Joins the blocks in the order heard, without removing repeats. A block record that was too short
// has no data and adds nothing.
std::vector<uint8_t> DmrLinkPeer::BlockData(uint8_t link_type) const {
    std::vector<uint8_t> out;
    for (const Heard& h : heard_) {
        if (h.kind == kBlock && h.link_type == link_type) out.insert(out.end(), h.data.begin(), h.data.end());
    }
    return out;
}

// Six bytes: word, code, a byte left zero, level. A negative level is stored in two's complement:
// -5 becomes FF FB.
std::vector<uint8_t> DmrLinkPeer::StatusBody(uint16_t word, uint8_t code, int16_t level_db) {
    std::vector<uint8_t> b(6, 0);
    Put16(b.data(), word);
    b[2] = code;
    Put16(b.data() + 4, static_cast<uint16_t>(level_db));
    return b;
}

// Thirteen bytes: word at 0, level at 2, the nine LC bytes from 4 to 12.
std::vector<uint8_t> DmrLinkPeer::VoiceBody(uint16_t word, int16_t level_db, const std::array<uint8_t, 9>& lc) {
    std::vector<uint8_t> b(13, 0);
    Put16(b.data(), word);
    Put16(b.data() + 2, static_cast<uint16_t>(level_db));
    for (size_t i = 0; i < lc.size(); ++i) b[4 + i] = lc[i];
    return b;
}

// The body is 33 bytes whatever the data length: data from 8, padded with zeros, and the length at
// 32. The encoder uses that last byte to send only the real data.
std::vector<uint8_t> DmrLinkPeer::DataBody(uint16_t word, uint8_t link_type, uint8_t rate_code, bool more,
                                           bool error, int16_t level_db, const uint8_t* data, uint8_t length) {
    std::vector<uint8_t> b(33, 0);
    Put16(b.data(), word);
    b[2] = link_type;
    b[3] = rate_code;
    b[4] = more ? 1 : 0;
    b[5] = error ? 1 : 0;
    Put16(b.data() + 6, static_cast<uint16_t>(level_db));
    const uint8_t n = length <= kMaxData ? length : kMaxData;
    for (uint8_t i = 0; i < n; ++i) b[8 + i] = data[i];
    b[32] = length;
    return b;
}

// Any code other than 0 and 1 gives 24. The result is never 0, so Schedule can divide by it, and
// never exceeds kMaxData, so a record's data always fits its body.
unsigned DmrLinkPeer::BlockBytes(uint8_t rate_code) {
    switch (rate_code) {
    case 0: return 12;
    case 1: return 18;
    default: return 24;
    }
}

}  // namespace sim
