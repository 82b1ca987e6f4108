// A scripted station sending FFSK data blocks.
#include "sim/air/ffsk_station.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "sim/air/air_text.h"

namespace sim {
using namespace airtext;
namespace {

// Sends scripted FFSK transmissions as 16-bit words and logs the data packets it hears. The
// constructor puts each send on the clock; Send then turns it into words, either a plain block
// with a check word or a coded packet, and appends them to one emission. On the receiving side
// OnReception gathers the bits of one emission and, at its end, has FindDataPacket search them.
// FindDataPacket undoes DataPacketWords step by step, so the sync word, bit order, interleaving,
// differential start value and CRC must be changed in both together.
constexpr uint32_t kGenerator = 0xE815;  // x^15 + x^14 + x^13 + x^11 + x^4 + x^2 + 1





// Takes an even number of hex digits, with or without 0x. Digits are checked before std::stoul
// sees them, so it cannot throw, and out is left alone on failure. A bare "0x" keeps its x and is
// refused.
bool Hex(const std::string& text, std::vector<uint8_t>* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() % 2 != 0 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out->clear();
    for (size_t i = 0; i < t.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoul(t.substr(i, 2), nullptr, 16)));
    return true;
}

// The buffer holds a space, four digits and the terminator. Words 0xAAAA and 0x000F give "AAAA
// 000F".
std::string WordsText(const std::vector<uint16_t>& words) {
    std::string s;
    char b[8];
    for (uint16_t w : words) {
        std::snprintf(b, sizeof b, "%s%04X", s.empty() ? "" : " ", w);
        s += b;
    }
    return s;
}

// Runs over the four bytes high byte first, from a register of 0, and inverts the result, so four
// zero bytes give 0xFFFF. The second word must already be bit-reversed, as both callers pass it.
uint16_t PacketCrc(uint16_t type, uint16_t reversed) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                              static_cast<uint8_t>(reversed >> 8), static_cast<uint8_t>(reversed)};
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ b << 8);
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

// Mirrors the bits inside each byte without swapping the bytes: 0x0180 becomes 0x8001. Applying it
// twice gives the input back, so sender and receiver share it.
uint16_t ReverseByteBits(uint16_t v) {
    uint16_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        r = static_cast<uint16_t>(r | ((v >> i) & 1u) << (7 - i) | ((v >> (8 + i)) & 1u) << (15 - i));
    }
    return r;
}

}  // namespace

// Returns the 15 check bits with a parity bit below them that makes the ones of data and check
// word even in total. A single word 0x0000 leaves remainder 0, check 1 and parity 1, so 0x0003;
// 0x0001 leaves 0x6815, check 0x6814 and parity 0, so 0xD028.
uint16_t FfskBlockCheck(const std::vector<uint16_t>& words) {
    uint32_t reg = 0;  // remainder of the bits so far times x^15
    unsigned parity = 0;
    for (uint16_t w : words) {
        for (int n = 15; n >= 0; --n) {
            const uint32_t b = (w >> n) & 1u;
            parity ^= b;
            // Adding the incoming bit at the top of the register multiplies by x^15 as it goes, so
            // no zero bits need to be run through after the data.
            const uint32_t feedback = b ^ ((reg >> 14) & 1u);
            reg = (reg << 1) & 0x7FFF;
            if (feedback) reg ^= kGenerator & 0x7FFF;
        }
    }
    const uint32_t check = reg ^ 1u;  // the last check bit is sent inverted
    parity ^= static_cast<unsigned>(__builtin_popcount(check) & 1);
    return static_cast<uint16_t>(check << 1 | parity);
}

// Builds 13 words: a fixed six-word lead-in ending in the sync word, then seven words holding 112
// coded bits. The 48 bits of type, reversed value and CRC are coded at rate 1/2, interleaved and
// differentially coded, in that order.
std::vector<uint16_t> DataPacketWords(uint16_t type, uint16_t value) {
    const uint16_t reversed = ReverseByteBits(value);  // each byte's bits in reverse order
    const uint16_t crc = PacketCrc(type, reversed);  // CRC-16/GSM over the four bytes
    const uint16_t fields[3] = {type, reversed, crc};
    // Bits 48 to 55 stay zero. The parity taps reach six bits back, so this tail carries the last
    // data bits out of the code's memory.
    uint8_t u[56] = {};
    for (unsigned j = 0; j < 48; ++j) u[j] = static_cast<uint8_t>(fields[j / 16] >> (15 - j % 16) & 1u);
    uint16_t coded[7] = {};
    for (unsigned n = 0; n < 112; ++n) {
        unsigned c;
        if (n < 56) {
            c = u[n];
        } else {
            const unsigned j = n - 56;
            // Bits before the start count as zero, so the first parity bits use fewer taps.
            c = u[j] ^ (j >= 2 ? u[j - 2] : 0u) ^ (j >= 5 ? u[j - 5] : 0u) ^ (j >= 6 ? u[j - 6] : 0u);
        }
        // Spreads neighbouring coded bits over the seven words, so damage to one word hits every
        // seventh coded bit and not a run. Bit 8, for instance, goes to word 1, bit 14.
        coded[n % 7] = static_cast<uint16_t>(coded[n % 7] | c << (15 - n / 7));
    }
    std::vector<uint16_t> out = {0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240, 0x99A7};
    // The reference before the first coded bit is 1, and it runs on from word to word. A bit equal
    // to the one before it is sent as 1, a change as 0; the lead-in is not coded this way.
    unsigned prev = 1;
    for (uint16_t w : coded) {
        uint16_t sent = 0;
        for (int bit = 15; bit >= 0; --bit) {
            const unsigned b = w >> bit & 1u;
            sent = static_cast<uint16_t>(sent | ((b ^ prev) ^ 1u) << bit);
            prev = b;
        }
        out.push_back(sent);
    }
    return out;
}

// Tries the sync word at every bit offset, since the heard bits need not be word-aligned. A match
// whose CRC fails does not end the search, and the outputs are written on success alone. With
// fewer than 128 bits the loop never runs.
bool FindDataPacket(const std::vector<uint8_t>& bits, uint16_t* type, uint16_t* value) {
    constexpr unsigned kCoded = 112;
    for (size_t start = 0; start + 16 + kCoded <= bits.size(); ++start) {
        uint16_t sync = 0;
        for (unsigned i = 0; i < 16; ++i) sync = static_cast<uint16_t>(sync << 1 | (bits[start + i] & 1u));
        if (sync != 0x99A7) continue;
        // Undo the differential coding (b(n) = NOT s(n) ^ b(n-1), b(-1) = 1)
        // and the interleaving (coded bit n is word n mod 7, bit 15 - n div 7).
        uint8_t coded[kCoded] = {};
        unsigned prev = 1;
        for (unsigned k = 0; k < kCoded; ++k) {
            const unsigned b = ((bits[start + 16 + k] & 1u) ^ 1u) ^ prev;
            prev = b;
            const unsigned word = k / 16, bit = 15 - k % 16;
            // The inverse of the sender's interleaving: received bit 17 is word 1, bit 14, and
            // returns to coded bit 1 + 7 * 1 = 8.
            coded[word + 7 * (15 - bit)] = static_cast<uint8_t>(b);
        }
        uint16_t fields[3] = {};
        // The first 48 coded bits are the data bits themselves, so they are read directly and the
        // CRC decides whether they are accepted.
        for (unsigned j = 0; j < 48; ++j) fields[j / 16] = static_cast<uint16_t>(fields[j / 16] << 1 | coded[j]);
        if (PacketCrc(fields[0], fields[1]) != fields[2]) continue;
        *type = fields[0];
        *value = ReverseByteBits(fields[1]);
        return true;
    }
    return false;
}

// Lays out preamble, sync, byte count, data and check word. The check covers the count and the
// data but not the preamble or sync. Bytes 12 34 56 give 0003 1234 5655 and the check word.
std::vector<uint16_t> FfskBlockWords(const std::vector<uint8_t>& bytes, uint16_t sync, unsigned preamble) {
    std::vector<uint16_t> words(preamble, 0xAAAA);
    words.push_back(sync);
    std::vector<uint16_t> checked = {static_cast<uint16_t>(bytes.size())};
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // An odd last byte is filled up with 0x55; the count keeps the true length, so the filler
        // can be told from data.
        const uint8_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0x55;
        checked.push_back(static_cast<uint16_t>(bytes[i] << 8 | low));
    }
    checked.push_back(FfskBlockCheck(checked));
    words.insert(words.end(), checked.begin(), checked.end());
    return words;
}

bool ParseFfskStation(const std::vector<AirFileLine>& lines, FfskStationConfig* out, std::string* error) {
    FfskStationConfig c;
    bool have_freq = false;
    const auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        auto number = [&](uint64_t max) { return ParseUnsigned(value, &v) && v <= max; };
        if (key == "id" && number(UINT32_MAX) && v > 0) {
            c.id = static_cast<unsigned>(v);
        } else if (key == "freq" && number(UINT32_MAX) && v > 0) {
            c.freq_hz = static_cast<uint32_t>(v);
            have_freq = true;
        } else if (key == "level" && ParseSigned(value, &s) && s >= -200 && s <= 60) {
            c.level_dbm = static_cast<int>(s);
        } else if (key == "sync" && number(0xFFFF)) {
            c.sync = static_cast<uint16_t>(v);
        } else if (key == "preamble" && number(32)) {
            // Counts 16-bit words, not bits; 0 is allowed and sends the sync word first.
            c.preamble = static_cast<unsigned>(v);
        } else {
            const bool known = key == "id" || key == "freq" || key == "level" || key == "sync" || key == "preamble";
            return known ? Setting::kBadValue : Setting::kUnknownKey;
        }
        return Setting::kTaken;
    };
    const auto finish = [&]() -> std::string { return have_freq ? "" : "freq= is missing"; };
    const auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        const bool packet = t[0] == "at" && t.size() == 5 && t[2] == "packet";
        // The size is tested before t[2] is read, so a short line yields the error text and no
        // access past the end.
        if (!packet && (t[0] != "at" || t.size() != 4 || t[2] != "send")) {
            return "expected 'at SECONDS send HEX' or 'at SECONDS packet TYPE VALUE'";
        }
        FfskSend send;
        int64_t at_us = 0;
        if (!ParseSeconds(t[1], &at_us)) return "bad time '" + t[1] + "'";
        send.at_us = static_cast<uint64_t>(at_us);
        if (packet) {
            std::vector<uint8_t> type, value;
            if (t[3].size() != 4 || !Hex(t[3], &type)) return "bad type word '" + t[3] + "'";
            if (t[4].size() != 4 || !Hex(t[4], &value)) return "bad value word '" + t[4] + "'";
            send.packet = true;
            send.type = static_cast<uint16_t>(type[0] << 8 | type[1]);
            send.value = static_cast<uint16_t>(value[0] << 8 | value[1]);
            send.text = line.text;
            c.sends.push_back(std::move(send));
            return "";
        }
        if (!Hex(t[3], &send.bytes)) return "bad hex bytes '" + t[3] + "'";
        // The limit is applied to decoded bytes, not hex digits, and before the entry is stored.
        if (send.bytes.size() > kFfskMaxBlockBytes) {
            return "a block holds at most " + std::to_string(kFfskMaxBlockBytes) + " bytes";
        }
        send.text = line.text;
        c.sends.push_back(std::move(send));
        return "";
    };
    if (!ParseStationLines(lines, "ffsk", "an", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

FfskStation::FfskStation(air::Medium& medium, FfskStationConfig config, LogFn log)
    : medium_(medium), config_(std::move(config)), log_(std::move(log)), token_(std::make_shared<bool>(true)) {
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.freq_hz);
    std::weak_ptr<bool> token = token_;
    // Blocks due before the station could announce them belong to air time
    // already past (an earlier boot's): they are passed over.
    const uint64_t first = medium_.clock().Now() + air::kAnnounceLeadUs;
    for (const FfskSend& send : config_.sends) {
        if (send.at_us < first) continue;
        // The times are unsigned, so a send within the first kPrepareUs of air time is announced
        // at 0 and does not wrap to a huge time.
        const uint64_t announce = send.at_us >= kPrepareUs ? send.at_us - kPrepareUs : 0;
        // The closure refers to the entry inside config_.sends, so that vector must not change
        // after construction. The token is tested before this or the entry is touched.
        medium_.clock().At(announce, station(), [this, token, &send] {
            if (const auto alive = token.lock(); alive && *alive) Send(send);
        });
    }
}

// The token is cleared first, which turns the sends still waiting on the clock into no-ops.
FfskStation::~FfskStation() {
    *token_ = false;
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

void FfskStation::OnReception(const air::Reception& r) {
    if (r.emission_kind != air::EmissionKind::kFfsk) return;
    switch (r.kind) {
        case air::ReceptionKind::kStart:
            // One emission is followed at a time: a new start discards the bits of the one before,
            // whose later pieces no longer match.
            heard_emission_ = r.emission;
            heard_start_us_ = r.time_us;
            heard_bits_.clear();
            return;
        case air::ReceptionKind::kBits:
            // Garbled pieces are left out, not padded, so the bits after them close up.
            if (r.emission != heard_emission_ || r.garbled) return;
            // The highest of the count bits is taken first, the same order in which FindDataPacket
            // rebuilds its words.
            for (int i = r.count - 1; i >= 0; --i) heard_bits_.push_back(static_cast<uint8_t>(r.bits >> i & 1u));
            return;
        case air::ReceptionKind::kEnd: {
            if (r.emission != heard_emission_) return;
            // Zero stands for no emission; Send likewise reads an id of 0 as a failed
            // announcement.
            heard_emission_ = 0;
            uint16_t type = 0, value = 0;
            if (!FindDataPacket(heard_bits_, &type, &value) || !log_) return;
            char text[120];
            // The logged time is the start of the emission, although the line is written at its
            // end.
            std::snprintf(text, sizeof text, "ffsk %u: air %llu.%06llu freq %u heard packet %04X %04X", station(),
                          static_cast<unsigned long long>(heard_start_us_ / 1000000),
                          static_cast<unsigned long long>(heard_start_us_ % 1000000), config_.freq_hz, type, value);
            log_(text);
            return;
        }
        default: return;
    }
}

void FfskStation::Send(const FfskSend& send) {
    char air[40];
    std::snprintf(air, sizeof air, "%llu.%06llu", static_cast<unsigned long long>(send.at_us / 1000000),
                  static_cast<unsigned long long>(send.at_us % 1000000));
    const std::string prefix = "ffsk " + std::to_string(station()) + ": air " + air + " freq " +
                               std::to_string(config_.freq_hz) + " ";
    // A packet brings its own lead-in and sync word, so the configured sync and preamble apply to
    // plain blocks alone.
    const std::vector<uint16_t> words =
        send.packet ? DataPacketWords(send.type, send.value) : FfskBlockWords(send.bytes, config_.sync, config_.preamble);
    const uint64_t id = medium_.Announce(air::Emission{station(), config_.freq_hz, send.at_us, air::EmissionKind::kFfsk,
                                                       static_cast<double>(config_.level_dbm) -
                                                           air::kDefaultPathLevelDbm});
    // A refused announcement is logged with its script line; no bits are appended and blocks_sent_
    // does not move.
    if (id == 0) {
        if (log_) log_(prefix + "too late, not sent: " + send.text);
        return;
    }
    // The whole transmission is appended and closed at once, ahead of its air time, so no later
    // callback has to feed it.
    for (uint16_t w : words) medium_.AppendBits(id, w, 16);
    medium_.Close(id);
    ++blocks_sent_;
    if (log_) {
        log_(prefix + "send " + WordsText(words));
    }
}

}  // namespace sim
