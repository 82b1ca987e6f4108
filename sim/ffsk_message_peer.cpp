// Another radio's FFSK message layer (see the header).
#include "sim/ffsk_message_peer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/air/ffsk_station.h"

namespace sim {

// Plays another radio that exchanges FFSK messages over the simulated air. Frames are converted to
// and from 16-bit words, split into blocks for sending, and driven by a station that is set up
// from air-file lines. Received bits go from OnReception through TakeBit to BlockDone, which joins
// the blocks of a frame and hands it to the message peer; in echo mode the bytes are collected
// instead and sent back when the emission ends. Answers, echoes and scripted messages are queued
// on the medium's clock and leave through Send. The queued callbacks share a token that tells them
// whether the station still exists.
std::vector<uint16_t> EncodeFfskMessage(const FfskMessageFrame& f) {
    // The address field has a fixed 8 characters: a longer address is cut and a shorter one is
    // filled with spaces.
    std::string a = f.address.substr(0, 8);
    a.resize(8, ' ');
    // The cast to an unsigned byte keeps a character above 0x7F from sign-extending into the other
    // half of its word.
    auto c = [&](unsigned i) -> uint16_t { return static_cast<uint8_t>(a[i]); };
    auto b = [&](size_t i) -> uint16_t { return i < f.payload.size() ? f.payload[i] : 0; };
    const size_t length = f.payload.size() + kFfskMessageOverhead;
    std::vector<uint16_t> w = {
        static_cast<uint16_t>(kFfskMessageMark << 8 | f.kind),
        static_cast<uint16_t>((length & 0xFF) << 8),
        static_cast<uint16_t>(f.time_units << 8 | c(0)),
        static_cast<uint16_t>(c(1) << 8 | c(2)),
        static_cast<uint16_t>(c(3) << 8 | c(4)),
        static_cast<uint16_t>(c(5) << 8 | c(6)),
        static_cast<uint16_t>(c(7) << 8 | b(0)),
    };
    // Payload byte 0 already shares a word with the last address character, so pairs start at byte
    // 1. A payload of 4 bytes gives (1, 2) and (3, 0), where b() supplies the 0 past the end.
    for (size_t i = 1; i < f.payload.size(); i += 2) w.push_back(static_cast<uint16_t>(b(i) << 8 | b(i + 1)));
    return w;
}

bool DecodeFfskMessage(const std::vector<uint16_t>& w, FfskMessageFrame* out) {
    // Seven words hold the fixed fields and the first payload byte, so the reads of w[0] to w[6]
    // below need no further check.
    if (w.size() < 7 || w[0] >> 8 != kFfskMessageMark || (w[1] & 0xFF) != 0) return false;
    const unsigned length = w[1] >> 8;
    // Without this test the unsigned subtraction below would wrap to a huge payload size.
    if (length < kFfskMessageOverhead) return false;
    const unsigned payload = length - kFfskMessageOverhead;
    // Byte 0 of the payload is in word 6 and each further pair takes a word, so 4 payload bytes
    // need 7 + 2 = 9 words. Words beyond that are ignored.
    if (7 + payload / 2 > w.size()) return false;
    FfskMessageFrame f;
    f.kind = static_cast<uint8_t>(w[0]);
    f.time_units = static_cast<uint8_t>(w[2] >> 8);
    // Byte k of the stream: word k / 2, high byte first.
    auto byte = [&](unsigned k) { return static_cast<uint8_t>(k % 2 == 0 ? w[k / 2] >> 8 : w[k / 2]); };
    // Bytes 0 to 4 are mark, kind, length, zero and time units; the address takes 5 to 12 and the
    // payload starts at 13.
    for (unsigned i = 0; i < 8; ++i) f.address.push_back(static_cast<char>(byte(5 + i)));
    for (unsigned i = 0; i < payload; ++i) f.payload.push_back(byte(13 + i));
    *out = std::move(f);
    return true;
}

std::optional<FfskMessageAnswer> FfskMessagePeer::OnBlock(const std::vector<uint16_t>& words, uint64_t end_us) {
    FfskMessageFrame f;
    if (!DecodeFfskMessage(words, &f)) return std::nullopt;
    // Recorded before the address and silence tests, so BlockDone can also log messages that get
    // no answer.
    received_.push_back(f);
    for (unsigned i = 0; i < 8; ++i) {
        const char a = f.address[i];
        // An asterisk in the received address matches any character in its place. If the peer's
        // own address is shorter than 8, the places it lacks match only an asterisk.
        if (a != '*' && (i >= config_.address.size() || a != config_.address[i])) return std::nullopt;
    }
    if (config_.silent) return std::nullopt;
    // The hold time counts from the end of the block. It is widened to 64 bits before the
    // multiplication, so long holds don't overflow.
    return FfskMessageAnswer{end_us + uint64_t{config_.hold_ms} * 1000, {config_.answer_word}};
}

std::vector<FfskCodewordBlock> FfskCodewordBlocks(const std::vector<uint16_t>& frame, unsigned frame_bytes) {
    constexpr unsigned kFirstWords = 23;  // a full block: 46 bytes
    std::vector<FfskCodewordBlock> blocks;
    // Bytes round up to words, and the limit to the frame's size keeps a byte count that is too
    // large from reading past the frame. An empty frame gives no blocks.
    const size_t w = std::min<size_t>((frame_bytes + 1) / 2, frame.size());
    const bool odd = (frame_bytes & 1u) != 0;
    size_t next = 0;
    while (next < w) {
        FfskCodewordBlock b;
        // Each block after the first opens with the frame's first word with its lowest bit set,
        // which is how BlockDone recognizes a continuation. That leaves room for 22 new words: a
        // 60-byte frame of 30 words becomes a block of 23 and one of 1 + 7.
        if (!blocks.empty()) b.words.push_back(static_cast<uint16_t>(frame[0] | 1u));
        while (b.words.size() < kFirstWords && next < w) b.words.push_back(frame[next++]);
        const bool last = next >= w;
        b.count = 2 * kFirstWords;
        if (last) {
            // The last block's count covers its repeated first word too: 8 words give 16 bytes, or
            // 15 if the frame's byte count is odd.
            b.count = static_cast<uint16_t>(2 * b.words.size() - (odd ? 1 : 0));
            // With an odd count the low byte of the last word is filler; as the encoder leaves it
            // 0, it goes out as 0x55.
            if (odd) b.words.back() = static_cast<uint16_t>(b.words.back() | 0x55u);
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// ---- the air-file form

namespace {

using namespace airtext;

std::string AirText(uint64_t us) {
    char b[40];
    // The fraction is padded to six digits, so 1500000 us prints as 1.500000.
    std::snprintf(b, sizeof b, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return b;
}

std::string Hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
    return b;
}

std::string Printable(const std::vector<uint8_t>& bytes) {
    std::string s;
    // Bytes outside printable ASCII become dots, which keeps a log entry on one line.
    for (uint8_t c : bytes) s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    return s;
}

}  // namespace

bool ParseFfskPeerStation(const std::vector<AirFileLine>& lines, FfskPeerStationConfig* out, std::string* error) {
    // Settings are gathered in a local copy, so the caller's configuration is unchanged when
    // parsing fails.
    FfskPeerStationConfig c;
    bool have_freq = false;
    const auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        // Stores the parsed value in v as a side effect, which the branches below then use.
        auto number = [&](uint64_t max) { return ParseUnsigned(value, &v) && v <= max; };
        if (key == "id" && number(UINT32_MAX) && v > 0) {
            c.id = static_cast<unsigned>(v);
        } else if (key == "freq" && number(UINT32_MAX) && v > 0) {
            c.freq_hz = static_cast<uint32_t>(v);
            have_freq = true;
        } else if (key == "send" && number(UINT32_MAX) && v > 0) {
            c.send_hz = static_cast<uint32_t>(v);
        } else if (key == "level" && ParseSigned(value, &s) && s >= -200 && s <= 60) {
            c.level_dbm = static_cast<int>(s);
        } else if (key == "sync" && number(0xFFFF)) {
            c.sync = static_cast<uint16_t>(v);
        } else if (key == "prefix" && number(0xFFFF) && v != 0) {
            c.prefix = static_cast<uint16_t>(v);
        } else if (key == "address" && value.size() == 8) {
            c.peer.address = value;
        } else if (key == "hold" && number(600000)) {
            c.peer.hold_ms = static_cast<uint32_t>(v);
        } else if (key == "answer" && number(0xFFFF)) {
            c.peer.answer_word = static_cast<uint16_t>(v);
        } else if (key == "silent" && number(1)) {
            c.peer.silent = v != 0;
        } else if (key == "echo" && number(1)) {
            c.echo = v != 0;
        } else {
            // A known key with a bad value falls through the chain to here, and this list tells it
            // from an unknown key. A key added above must be added here too, or its bad values are
            // reported as unknown.
            static const char* const kKeys[] = {"id",   "freq",   "send",   "level", "sync",  "address",
                                                "hold", "answer", "silent", "echo",  "prefix"};
            const bool known = std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
            return known ? Setting::kBadValue : Setting::kUnknownKey;
        }
        return Setting::kTaken;
    };
    const auto finish = [&]() -> std::string { return have_freq ? "" : "freq= is missing"; };
    const auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        // Three tokens are needed before t[2] may be read; the branches below check for the
        // further ones they use.
        if (t[0] != "at" || t.size() < 3) return "expected 'at SECONDS silent on|off' or 'at SECONDS message ADDRESS TEXT'";
        FfskPeerScriptStep step;
        int64_t at_us = 0;
        if (!ParseSeconds(t[1], &at_us)) return "bad time '" + t[1] + "'";
        step.at_us = static_cast<uint64_t>(at_us);
        step.text = line.text;
        if (t[2] == "silent" && t.size() == 4 && (t[3] == "on" || t[3] == "off")) {
            step.kind = FfskPeerScriptStep::Kind::kSilent;
            step.silent = t[3] == "on";
        } else if (t[2] == "message" && t.size() >= 5) {
            if (t[3].size() != 8) return "the address has 8 characters";
            step.kind = FfskPeerScriptStep::Kind::kMessage;
            step.frame.address = t[3];
            // The text: the rest of the line after the address, as written.
            const std::string body = line.text.substr(0, line.text.find('#'));
            // The tokens have lost the spacing between words, so the text is taken from the raw
            // line. The search for the address starts after the word "message", so an equal string
            // earlier in the line can't be mistaken for it.
            size_t at = body.find(t[3], body.find("message") + 7) + t[3].size();
            at = body.find_first_not_of(" \t", at);
            std::string text = body.substr(at);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
            // The 13 bytes before the payload and 33 characters make 46 bytes, which is one full
            // block of 23 words.
            if (text.size() > 33) return "a text of at most 33 characters";
            step.frame.payload.assign(text.begin(), text.end());
        } else {
            return "expected 'at SECONDS silent on|off' or 'at SECONDS message ADDRESS TEXT'";
        }
        c.script.push_back(std::move(step));
        return "";
    };
    if (!ParseStationLines(lines, "ffsk-peer", "an", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

// ---- the station

FfskPeerStation::FfskPeerStation(air::Medium& medium, FfskPeerStationConfig config, LogFn log)
    : medium_(medium),
      config_(std::move(config)),
      peer_(config_.peer),
      log_(std::move(log)),
      token_(std::make_shared<bool>(true)) {
    // Without a send frequency the station answers on the one it listens to.
    if (config_.send_hz == 0) config_.send_hz = config_.freq_hz;
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.freq_hz);
    // The clock may run a callback after the station is destroyed. Each one holds a weak pointer
    // and tests it before touching any member.
    std::weak_ptr<bool> token = token_;
    // Steps due before the station could announce them belong to air time
    // already past (an earlier boot's): they are passed over.
    const uint64_t first = medium_.clock().Now() + air::kAnnounceLeadUs;
    for (const FfskPeerScriptStep& step : config_.script) {
        if (step.at_us < first) continue;
        if (step.kind == FfskPeerScriptStep::Kind::kSilent) {
            // The step is captured by reference, so the script in config_ must not change once the
            // station is built.
            medium_.clock().At(step.at_us, station(), [this, token, &step] {
                if (const auto alive = token.lock(); !alive || !*alive) return;
                peer_.SetSilent(step.silent);
                if (log_) log_(Prefix(step.at_us) + (step.silent ? "silent from now" : "answering from now"));
            });
            continue;
        }
        // Words are built kPrepareUs ahead of the sending time, so that Send can announce the
        // emission early enough. The test keeps the unsigned subtraction from wrapping for steps
        // near time 0.
        const uint64_t announce = step.at_us >= kPrepareUs ? step.at_us - kPrepareUs : 0;
        medium_.clock().At(announce, station(), [this, token, &step] {
            if (const auto alive = token.lock(); !alive || !*alive) return;
            const std::vector<uint16_t> frame = EncodeFfskMessage(step.frame);
            // Two words of alternating ones and zeros precede the first sync or prefix word.
            std::vector<uint16_t> words = {0xAAAA, 0xAAAA};
            if (config_.prefix != 0) {
                // The identity prefix: its address, two characters a word.
                std::string address = config_.peer.address;
                address.resize(8, ' ');
                // The prefix block has the form of a data block: a count of 8 bytes, four address
                // words, then a check word over count and address.
                std::vector<uint16_t> checked = {8};
                for (size_t i = 0; i < 8; i += 2) {
                    checked.push_back(static_cast<uint16_t>(static_cast<uint8_t>(address[i]) << 8 |
                                                            static_cast<uint8_t>(address[i + 1])));
                }
                words.push_back(config_.prefix);
                words.insert(words.end(), checked.begin(), checked.end());
                words.push_back(FfskBlockCheck(checked));
            }
            for (const FfskCodewordBlock& b : FfskCodewordBlocks(frame, static_cast<unsigned>(
                                                                             step.frame.payload.size() +
                                                                             kFfskMessageOverhead))) {
                // The check word covers the count and the data but not the sync word, matching
                // what BlockDone verifies on reception.
                std::vector<uint16_t> checked = {b.count};
                checked.insert(checked.end(), b.words.begin(), b.words.end());
                words.push_back(config_.sync);
                words.insert(words.end(), checked.begin(), checked.end());
                words.push_back(FfskBlockCheck(checked));
            }
            // A message that the medium refuses is logged by Send and not counted.
            if (Send(step.at_us, words,
                     "message to " + step.frame.address + " \"" + Printable(step.frame.payload) + "\"")) {
                ++frames_sent_;
            }
        });
    }
}

FfskPeerStation::~FfskPeerStation() {
    *token_ = false;
    // The registered handler captures this, so it is replaced by an empty one before the object
    // goes away.
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

std::string FfskPeerStation::Prefix(uint64_t air_us) const {
    return "ffsk-peer " + std::to_string(station()) + ": air " + AirText(air_us) + " ";
}

// Goes back to the search for a sync word. The frame gathered so far is kept on purpose, because
// TakeBit calls this between the blocks of one frame.
void FfskPeerStation::Hunt() {
    state_ = 0;
    shift_ = 0;
    shift_bits_ = 0;
}

void FfskPeerStation::OnReception(const air::Reception& r) {
    if (r.emission_kind != air::EmissionKind::kFfsk) return;
    if (r.kind == air::ReceptionKind::kStart || r.kind == air::ReceptionKind::kEnd) {
        // The echo must be queued before the bytes are cleared below, and an end counts only for
        // the emission being followed.
        if (r.kind == air::ReceptionKind::kEnd && r.emission == emission_) Echo(r.time_us);
        echo_bytes_.clear();
        // Blocks of one frame travel in one emission.
        Hunt();
        frame_.clear();
        // A new start takes over even if another emission was still being followed; bits of the
        // earlier one are then ignored.
        emission_ = r.emission;
        return;
    }
    if (r.kind != air::ReceptionKind::kBits || r.emission != emission_) return;
    // A garbled stretch breaks the word alignment, so both the current block and the frame are
    // given up and the search for a sync word starts again.
    if (r.garbled) {
        Hunt();
        frame_.clear();
        return;
    }
    for (unsigned i = 0; i < r.count; ++i) {
        // The first bit on the air is the highest of the r.count bits. Each is passed with the
        // time at which it ends, so the hold time can run from the last bit of a block.
        TakeBit((r.bits >> (r.count - 1 - i)) & 1u, r.time_us + air::BitsToUs(i + 1));
    }
}

void FfskPeerStation::TakeBit(unsigned bit, uint64_t end_us) {
    if (state_ == 0) {
        shift_ = (shift_ << 1 | bit) & 0xFFFFu;
        // The window slides by one bit, so a sync word is found at any alignment. Sixteen bits
        // must have arrived first, or the zeros left by Hunt could form part of a match.
        if (++shift_bits_ >= 16 && shift_ == config_.sync) {
            state_ = 1;
            word_bits_ = 0;
        }
        return;
    }
    // Older bits fall off the top of the 16-bit word, so it needs no clearing between words.
    word_ = static_cast<uint16_t>(word_ << 1 | bit);
    if (++word_bits_ < 16) return;
    word_bits_ = 0;
    if (state_ == 1) {
        // A block carries 1 to 46 bytes. Another value can't be a count, so the sync match is
        // treated as false.
        if (word_ == 0 || word_ > 46) {
            Hunt();
            return;
        }
        count_ = word_;
        // Data words, rounded up, plus the check word: a count of 17 gives 9 + 1 = 10 words still
        // to come.
        remaining_ = (count_ + 1u) / 2u + 1u;
        // The count stays at the front of the block because the check word covers it.
        block_ = {count_};
        state_ = 2;
        return;
    }
    block_.push_back(word_);
    // BlockDone reads the finished block before the search resumes; a following block has to bring
    // its own sync word.
    if (--remaining_ == 0) {
        BlockDone(end_us);
        Hunt();
    }
}

void FfskPeerStation::BlockDone(uint64_t end_us) {
    if (config_.echo) {
        // The block's bytes as its count says (first byte high); its last
        // word (a check word, or a zero word) is not data.
        std::vector<uint8_t> bytes;
        // The count was limited in TakeBit and the block is complete, so the index stays within
        // its data words.
        for (unsigned i = 0; i < block_[0]; ++i) {
            const uint16_t w = block_[1 + i / 2];
            bytes.push_back(static_cast<uint8_t>(i % 2 == 0 ? w >> 8 : w));
        }
        if (log_) log_(Prefix(end_us) + "heard " + std::to_string(bytes.size()) + " bytes \"" + Printable(bytes) + "\"");
        echo_bytes_.insert(echo_bytes_.end(), bytes.begin(), bytes.end());
        return;
    }
    const std::vector<uint16_t> checked(block_.begin(), block_.end() - 1);
    if (FfskBlockCheck(checked) != block_.back()) {
        if (log_) log_(Prefix(end_us) + "a block with a bad check word");
        // A block that fails its check spoils the whole message, so the blocks gathered before it
        // go too.
        frame_.clear();
        return;
    }
    const std::vector<uint16_t> data(checked.begin() + 1, checked.end());
    if (frame_.empty()) {
        if (data.empty() || data[0] >> 8 != kFfskMessageMark) return;  // no message frame
        frame_ = data;
    } else {
        // A continuation must repeat the first word with the lowest bit set. That word is then
        // left out of the joined frame, where it would otherwise sit in the middle of the payload.
        if (data[0] != (frame_[0] | 1u)) {
            frame_.clear();
            return;
        }
        frame_.insert(frame_.end(), data.begin() + 1, data.end());
    }
    // The length is in the second word, so nothing can be decided before it is there.
    if (frame_.size() < 2) return;
    const unsigned length = frame_[1] >> 8;
    // A length of 60 bytes needs 30 words: after a first block of 23 words, 46 is less than 60 and
    // the frame waits for more.
    if (frame_.size() * 2 < length) return;  // further blocks follow
    std::vector<uint16_t> frame;
    // Taking the words out leaves frame_ empty, so the next block is judged as the start of a new
    // message.
    frame.swap(frame_);
    const auto answer = peer_.OnBlock(frame, end_us);
    if (peer_.received().empty()) return;
    const FfskMessageFrame& f = peer_.received().back();
    if (log_) {
        char kind[8];
        std::snprintf(kind, sizeof kind, "0x%02X", f.kind);
        log_(Prefix(end_us) + "heard a message to " + f.address + " kind " + kind + " units " +
             std::to_string(f.time_units) + " \"" + Printable(f.payload) + "\"" +
             (answer ? "" : peer_.config().silent ? ", silent" : ", not for this peer"));
    }
    if (!answer) return;
    // The answer is a single block: count 2, the answer word and a check word over both. The
    // answer word is therefore words[4], which the log text below relies on.
    std::vector<uint16_t> words = {0xAAAA, 0xAAAA, config_.sync, 2};
    const std::vector<uint16_t> checked_answer = {2, answer->words.at(0)};
    words.push_back(answer->words.at(0));
    words.push_back(FfskBlockCheck(checked_answer));
    const uint64_t at = answer->at_us;
    std::weak_ptr<bool> token = token_;
    const uint64_t announce = at >= kPrepareUs ? at - kPrepareUs : 0;
    // The callback holds its own copies of the words and the time, since the locals are gone when
    // it runs.
    medium_.clock().At(announce, station(), [this, token, at, words] {
        if (const auto alive = token.lock(); !alive || !*alive) return;
        if (Send(at, words, "answer " + Hex4(words[4]))) ++answers_sent_;
    });
}

void FfskPeerStation::Echo(uint64_t end_us) {
    if (!config_.echo || echo_bytes_.empty()) return;
    std::vector<uint16_t> words = {0xAAAA, 0xAAAA};
    // The collected bytes are cut into blocks of the largest size, with the rest in the last one.
    // They travel in one emission after a single preamble, whatever block sizes were heard.
    for (size_t at = 0; at < echo_bytes_.size(); at += kFfskMaxBlockBytes) {
        const size_t n = std::min<size_t>(kFfskMaxBlockBytes, echo_bytes_.size() - at);
        const std::vector<uint8_t> chunk(echo_bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                                         echo_bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::vector<uint16_t> block = FfskBlockWords(chunk, config_.sync, 0);
        words.insert(words.end(), block.begin(), block.end());
    }
    const std::string what = "echo " + std::to_string(echo_bytes_.size()) + " bytes \"" + Printable(echo_bytes_) + "\"";
    // The echo waits for the same hold time as an answer, counted here from the end of the
    // emission.
    const uint64_t at = end_us + uint64_t{config_.peer.hold_ms} * 1000;
    std::weak_ptr<bool> token = token_;
    const uint64_t announce = at >= kPrepareUs ? at - kPrepareUs : 0;
    medium_.clock().At(announce, station(), [this, token, at, words, what] {
        if (const auto alive = token.lock(); !alive || !*alive) return;
        if (Send(at, words, what)) ++echoes_sent_;
    });
}

bool FfskPeerStation::Send(uint64_t at_us, const std::vector<uint16_t>& words, const std::string& what) {
    const uint64_t earliest = medium_.clock().Now() + air::kAnnounceLeadUs;
    // A sending time that is already too close is moved back to the earliest one that can still be
    // announced, so the logged start can be later than the requested one.
    const uint64_t start = std::max(at_us, earliest);
    // The emission carries its level relative to the default path level, so a configured level
    // equal to that default gives 0.
    const uint64_t id = medium_.Announce(air::Emission{station(), config_.send_hz, start, air::EmissionKind::kFfsk,
                                                       static_cast<double>(config_.level_dbm) -
                                                           air::kDefaultPathLevelDbm});
    // An id of 0 means the medium did not accept the emission. The callers then leave their
    // counters alone.
    if (id == 0) {
        if (log_) log_(Prefix(start) + "too late, not sent: " + what);
        return false;
    }
    // Words go out whole, 16 bits each, and the emission is closed after the last so that it has
    // an end.
    for (uint16_t w : words) medium_.AppendBits(id, w, 16);
    medium_.Close(id);
    if (log_) log_(Prefix(start) + "freq " + std::to_string(config_.send_hz) + " sends " + what);
    return true;
}

}  // namespace sim
