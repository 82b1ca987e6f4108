// A simulated DMR Tier III site on the simulated air.
#include "sim/air/t3_site.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "sim/air/dmr_coding.h"
#include "sim/air/dmr_peer.h"

#include "dmr_tier3/procedures/t3_auth_constants.h"

namespace sim {
namespace t3 {
namespace {

// The 64 information bits (bytes 2-9) as one word, first bit most
// significant; fields are placed by their first bit (0..63) and width.
class Bits {
public:
    Bits() = default;
    explicit Bits(const uint8_t* ten) {
        for (int i = 2; i < 10; ++i) v_ = v_ << 8 | ten[i];
    }
    void Put(unsigned first, unsigned width, uint64_t value) {
        const unsigned shift = 64 - first - width;
        const uint64_t mask = (width == 64 ? ~0ull : ((1ull << width) - 1)) << shift;
        v_ = (v_ & ~mask) | ((value << shift) & mask);
    }
    uint64_t Get(unsigned first, unsigned width) const {
        return (v_ >> (64 - first - width)) & ((1ull << width) - 1);
    }
    Block Make(uint8_t opcode) const {
        Block b{};
        b[0] = static_cast<uint8_t>(0x80 | (opcode & 0x3F));  // last block, not protected
        b[1] = 0;                                           // standard feature set
        for (int i = 0; i < 8; ++i) b[2 + i] = static_cast<uint8_t>(v_ >> (56 - 8 * i));
        return b;
    }

private:
    uint64_t v_ = 0;
};

bool Is(const uint8_t* ten, uint8_t opcode) { return (ten[0] & 0x3F) == opcode && ten[1] == 0; }

std::string Hex24(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%06X", v & 0xFFFFFF);
    return s;
}
std::string Hex(unsigned v, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", digits, v);
    return s;
}

uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

}  // namespace

Block EncodeAloha(const Aloha& a) {
    Bits b;
    b.Put(0, 2, a.reserved);
    b.Put(2, 1, a.ts_sync);
    b.Put(3, 3, a.version);
    b.Put(6, 1, a.offset);
    b.Put(7, 1, a.active_connection);
    b.Put(8, 5, a.mask);
    b.Put(13, 2, a.service_function);
    b.Put(15, 4, a.nrand_wait);
    b.Put(19, 1, a.reg);
    b.Put(20, 4, a.backoff);
    b.Put(24, 16, a.system_code);
    b.Put(40, 24, a.ms_address);
    return b.Make(kOpAloha);
}

std::optional<Aloha> DecodeAloha(const uint8_t* ten) {
    if (!Is(ten, kOpAloha)) return std::nullopt;
    const Bits b(ten);
    Aloha a;
    a.reserved = static_cast<uint8_t>(b.Get(0, 2));
    a.ts_sync = b.Get(2, 1);
    a.version = static_cast<uint8_t>(b.Get(3, 3));
    a.offset = b.Get(6, 1);
    a.active_connection = b.Get(7, 1);
    a.mask = static_cast<uint8_t>(b.Get(8, 5));
    a.service_function = static_cast<uint8_t>(b.Get(13, 2));
    a.nrand_wait = static_cast<uint8_t>(b.Get(15, 4));
    a.reg = b.Get(19, 1);
    a.backoff = static_cast<uint8_t>(b.Get(20, 4));
    a.system_code = static_cast<uint16_t>(b.Get(24, 16));
    a.ms_address = static_cast<uint32_t>(b.Get(40, 24));
    return a;
}

Block EncodeBcast(const Bcast& c) {
    Bits b;
    b.Put(0, 5, c.type);
    b.Put(5, 14, c.parms1);
    b.Put(19, 1, c.reg);
    b.Put(20, 4, c.backoff);
    b.Put(24, 16, c.system_code);
    b.Put(40, 24, c.parms2);
    return b.Make(kOpBcast);
}

std::optional<Bcast> DecodeBcast(const uint8_t* ten) {
    if (!Is(ten, kOpBcast)) return std::nullopt;
    const Bits b(ten);
    Bcast c;
    c.type = static_cast<uint8_t>(b.Get(0, 5));
    c.parms1 = static_cast<uint16_t>(b.Get(5, 14));
    c.reg = b.Get(19, 1);
    c.backoff = static_cast<uint8_t>(b.Get(20, 4));
    c.system_code = static_cast<uint16_t>(b.Get(24, 16));
    c.parms2 = static_cast<uint32_t>(b.Get(40, 24));
    return c;
}

Block EncodeAhoy(const Ahoy& a) {
    Bits b;
    b.Put(0, 7, a.service_options);
    b.Put(7, 1, a.service_kind_flag);
    b.Put(8, 1, a.ambient_listening);
    b.Put(9, 1, a.group);
    b.Put(10, 2, a.appended_blocks);
    b.Put(12, 4, a.service_kind);
    b.Put(16, 24, a.target);
    b.Put(40, 24, a.source);
    return b.Make(kOpAhoy);
}

std::optional<Ahoy> DecodeAhoy(const uint8_t* ten) {
    if (!Is(ten, kOpAhoy)) return std::nullopt;
    const Bits b(ten);
    Ahoy a;
    a.service_options = static_cast<uint8_t>(b.Get(0, 7));
    a.service_kind_flag = b.Get(7, 1);
    a.ambient_listening = b.Get(8, 1);
    a.group = b.Get(9, 1);
    a.appended_blocks = static_cast<uint8_t>(b.Get(10, 2));
    a.service_kind = static_cast<uint8_t>(b.Get(12, 4));
    a.target = static_cast<uint32_t>(b.Get(16, 24));
    a.source = static_cast<uint32_t>(b.Get(40, 24));
    return a;
}

namespace {
Block EncodeAck(const Ack& a, uint8_t opcode) {
    Bits b;
    b.Put(0, 7, a.response_info);
    b.Put(7, 8, a.reason);
    b.Put(16, 24, a.target);
    b.Put(40, 24, a.source);
    return b.Make(opcode);
}
std::optional<Ack> DecodeAck(const uint8_t* ten, uint8_t opcode) {
    if (!Is(ten, opcode)) return std::nullopt;
    const Bits b(ten);
    Ack a;
    a.response_info = static_cast<uint8_t>(b.Get(0, 7));
    a.reason = static_cast<uint8_t>(b.Get(7, 8));
    a.target = static_cast<uint32_t>(b.Get(16, 24));
    a.source = static_cast<uint32_t>(b.Get(40, 24));
    return a;
}
}  // namespace

Block EncodeAckd(const Ack& a) { return EncodeAck(a, kOpAckd); }
Block EncodeAcku(const Ack& a) { return EncodeAck(a, kOpAcku); }
std::optional<Ack> DecodeAckd(const uint8_t* ten) { return DecodeAck(ten, kOpAckd); }
std::optional<Ack> DecodeAcku(const uint8_t* ten) { return DecodeAck(ten, kOpAcku); }

Block EncodeRand(const Rand& r) {
    Bits b;
    b.Put(0, 7, r.service_options);
    b.Put(7, 1, r.proxy);
    b.Put(8, 2, r.appended_supplementary);
    b.Put(10, 2, r.appended_blocks);
    b.Put(12, 4, r.service_kind);
    b.Put(16, 24, r.target);
    b.Put(40, 24, r.source);
    return b.Make(kOpRand);
}

std::optional<Rand> DecodeRand(const uint8_t* ten) {
    if (!Is(ten, kOpRand)) return std::nullopt;
    const Bits b(ten);
    Rand r;
    r.service_options = static_cast<uint8_t>(b.Get(0, 7));
    r.proxy = b.Get(7, 1);
    r.appended_supplementary = static_cast<uint8_t>(b.Get(8, 2));
    r.appended_blocks = static_cast<uint8_t>(b.Get(10, 2));
    r.service_kind = static_cast<uint8_t>(b.Get(12, 4));
    r.target = static_cast<uint32_t>(b.Get(16, 24));
    r.source = static_cast<uint32_t>(b.Get(40, 24));
    return r;
}

std::string Describe(const uint8_t* p) {
    if (const auto r = DecodeRand(p)) {
        return "C_RAND kind " + std::to_string(r->service_kind) + " options " + std::to_string(r->service_options) +
               " supplementary " + std::to_string(r->appended_supplementary) + " target " + Hex24(r->target) +
               " source " + Hex24(r->source);
    }
    if (const auto a = DecodeAcku(p)) {
        return "C_ACKU reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source);
    }
    if (const auto a = DecodeAckd(p)) {
        return "C_ACKD reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source);
    }
    if (const auto a = DecodeAhoy(p)) {
        return "C_AHOY kind " + std::to_string(a->service_kind) + " options " + std::to_string(a->service_options) +
               " target " + Hex24(a->target) + " source " + Hex24(a->source);
    }
    if (const auto a = DecodeAloha(p)) {
        return "C_ALOHA system " + Hex(a->system_code, 4) + " version " + std::to_string(a->version) + " reg " +
               std::to_string(a->reg) + " address " + Hex24(a->ms_address);
    }
    if (const auto b = DecodeBcast(p)) {
        return "C_BCAST type " + std::to_string(b->type) + " parms1 " + Hex(b->parms1, 4) + " parms2 " +
               Hex24(b->parms2) + " system " + Hex(b->system_code, 4);
    }
    std::string s = "CSBK opcode " + Hex(p[0] & 0x3Fu, 2) + " fid " + Hex(p[1], 2) + " data ";
    for (int i = 2; i < 10; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", p[i]);
        s += h;
    }
    return s;
}

std::array<uint8_t, 20> Sha1(const uint8_t* p, size_t n) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m(p, p + n);
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    const uint64_t bits = static_cast<uint64_t>(n) * 8;
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = static_cast<uint32_t>(m[off + 4 * t]) << 24 | static_cast<uint32_t>(m[off + 4 * t + 1]) << 16 |
                   static_cast<uint32_t>(m[off + 4 * t + 2]) << 8 | m[off + 4 * t + 3];
        }
        for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t tmp = Rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = tmp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    }
    return out;
}

uint32_t AuthResponse(uint32_t challenge, const Key& key) {
    uint8_t k[19] = {static_cast<uint8_t>(challenge >> 16), static_cast<uint8_t>(challenge >> 8),
                     static_cast<uint8_t>(challenge)};
    std::copy(key.begin(), key.end(), k + 3);
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + k[i % 19]);
        std::swap(s[i], s[j]);
    }
    uint8_t i = 0;
    j = 0;
    auto next = [&] {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        return s[static_cast<uint8_t>(s[i] + s[j])];
    };
    for (int n = 0; n < 256; ++n) next();
    const uint32_t k0 = next(), k1 = next(), k2 = next();
    return k0 << 16 | k1 << 8 | k2;
}

Key DefaultKey(uint32_t serial, const std::string& text) {
    uint8_t m[16] = {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
                     static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
    for (size_t i = 0; i < 12 && i < text.size(); ++i) m[4 + i] = static_cast<uint8_t>(text[i]);
    const auto d = Sha1(m, sizeof m);
    Key key{};
    std::copy(d.begin(), d.begin() + 16, key.begin());
    return key;
}

const std::string& DefaultKeyText() {
    static const std::string text = T3_AUTH_DEFAULT_KEY_TEXT;
    return text;
}

}  // namespace t3

namespace {

using airtext::ParseSeconds;
using airtext::ParseUnsigned;
using airtext::Setting;
using airtext::Tokens;

bool HexBytes(const std::string& s, std::vector<uint8_t>* out) {
    if (s.size() % 2 != 0 || s.empty()) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1 || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace

bool ParseT3Site(const std::vector<AirFileLine>& lines, T3SiteConfig* out, std::string* error) {
    T3SiteConfig c;
    bool have_system = false;
    auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        if (key == "challenge") {
            if (value != "on" && value != "off") return Setting::kBadValue;
            c.challenge = value == "on";
            return Setting::kTaken;
        }
        if (key == "level") {
            if (!airtext::ParseSigned(value, &s) || s < -200 || s > 50) return Setting::kBadValue;
            c.level_dbm = static_cast<int>(s);
            return Setting::kTaken;
        }
        const bool num = ParseUnsigned(value, &v);
        auto in = [&](uint64_t lo, uint64_t hi) { return num && v >= lo && v <= hi; };
        if (key == "freq" && in(1, 0xFFFFFFFF)) c.freq_hz = static_cast<uint32_t>(v);
        else if (key == "uplink" && in(1, 0xFFFFFFFF)) c.uplink_hz = static_cast<uint32_t>(v);
        else if (key == "system" && in(0, 0xFFFF)) {
            c.system_code = static_cast<uint16_t>(v);
            have_system = true;
        } else if (key == "id" && in(1, 0xFFFFFFF)) c.id = static_cast<unsigned>(v);
        else if (key == "cc" && in(0, 15)) c.colour_code = static_cast<uint8_t>(v);
        else if (key == "slot" && in(1, 2)) c.timeslot = static_cast<unsigned>(v);
        else if (key == "version" && in(0, 7)) c.version = static_cast<uint8_t>(v);
        else if (key == "bcast" && in(0, 100000)) c.bcast_frames = static_cast<unsigned>(v);
        else if (key == "nrand" && in(0, 15)) c.nrand_wait = static_cast<uint8_t>(v);
        else if (key == "backoff" && in(0, 15)) c.backoff = static_cast<uint8_t>(v);
        else if (key == "reg" && in(0, 1)) c.reg = v == 1;
        else if (key == "seed" && num) c.seed = v;
        else if (key == "freq" || key == "uplink" || key == "system" || key == "id" || key == "cc" || key == "slot" ||
                 key == "version" || key == "bcast" || key == "nrand" || key == "backoff" || key == "reg" ||
                 key == "seed")
            return Setting::kBadValue;
        else
            return Setting::kUnknownKey;
        return Setting::kTaken;
    };
    auto finish = [&]() -> std::string {
        if (c.freq_hz == 0) return "freq=HZ is missing";
        if (!have_system) return "system=CODE is missing";
        return "";
    };
    auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        uint64_t v = 0;
        if (t[0] == "on") {
            if (t.size() < 3 || t[1] != "radio" || !ParseUnsigned(t[2], &v) || v == 0 || v > 0xFFFFFF)
                return "expected 'on radio ADDRESS (key=HEX32 | serial=N) [refuse]'";
            T3SiteRadio r;
            r.address = static_cast<uint32_t>(v);
            bool keyed = false;
            for (size_t i = 3; i < t.size(); ++i) {
                std::vector<uint8_t> bytes;
                if (t[i] == "refuse") {
                    r.refuse = true;
                } else if (t[i].rfind("key=", 0) == 0 && HexBytes(t[i].substr(4), &bytes) && bytes.size() == 16) {
                    r.key.emplace();
                    std::copy(bytes.begin(), bytes.end(), r.key->begin());
                    keyed = true;
                } else if (t[i].rfind("serial=", 0) == 0 && ParseUnsigned(t[i].substr(7), &v) && v <= 0xFFFFFFFF) {
                    r.serial = static_cast<uint32_t>(v);
                    keyed = true;
                } else {
                    return "bad radio setting '" + t[i] + "'";
                }
            }
            if (!keyed) return "a radio needs key=HEX32 or serial=N";
            c.radios.push_back(r);
            return "";
        }
        int64_t at = 0;
        if (t.size() < 4 || !ParseSeconds(t[1], &at)) return "expected 'at SECONDS csbk|refuse|ahoy ...'";
        T3SiteAction a;
        a.at_us = static_cast<uint64_t>(at);
        a.text = line.text;
        if (t[2] == "csbk" && t.size() == 4) {
            std::vector<uint8_t> bytes;
            if (!HexBytes(t[3], &bytes) || bytes.size() != 10) return "a CSBK is 10 bytes";
            a.kind = T3SiteAction::Kind::kCsbk;
            std::copy(bytes.begin(), bytes.end(), a.csbk.begin());
        } else if (t[2] == "refuse" && t.size() == 4 && ParseUnsigned(t[3], &v) && v <= 0xFFFFFF) {
            a.kind = T3SiteAction::Kind::kRefuse;
            a.address = static_cast<uint32_t>(v);
        } else if (t[2] == "ahoy" && t.size() == 5 && ParseUnsigned(t[3], &v) && v <= 0xFFFFFF &&
                   t[4].rfind("challenge=", 0) == 0) {
            a.kind = T3SiteAction::Kind::kAhoy;
            a.address = static_cast<uint32_t>(v);
            if (!ParseUnsigned(t[4].substr(10), &v) || v > 0xFFFFFF) return "bad challenge";
            a.challenge = static_cast<uint32_t>(v);
        } else {
            return "expected 'at SECONDS csbk HEX', 'at SECONDS refuse ADDRESS' or 'at SECONDS ahoy ADDRESS "
                   "challenge=N'";
        }
        c.actions.push_back(a);
        return "";
    };
    if (!airtext::ParseStationLines(lines, "t3site", "a", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

T3Site::T3Site(air::Medium& medium, T3SiteConfig config, LogFn log)
    : medium_(medium),
      config_(std::move(config)),
      log_(std::move(log)),
      random_(config_.seed),
      token_(std::make_shared<bool>(true)) {
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.uplink_hz != 0 ? config_.uplink_hz : config_.freq_hz);
    const uint64_t now = medium_.clock().Now();
    // A duplex base station's downlink is continuous: between the bursts of
    // the control channel's timeslot a receiver still measures its carrier.
    // A site on one frequency keeps it free for the radios' bursts.
    if (config_.uplink_hz != 0 && config_.uplink_hz != config_.freq_hz)
        carrier_ = medium_.Announce(air::Emission{station(), config_.freq_hz, now + air::kAnnounceLeadUs,
                                                  air::EmissionKind::kCarrier,
                                                  static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm});
    for (const T3SiteAction& a : config_.actions) {
        if (a.at_us < now) continue;  // an earlier boot's air time
        Later(a.at_us, [this, a] { Act(a); });
    }
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    const uint64_t first = air::DmrNextSlotStart(now + kLeadUs + air::kAnnounceLeadUs, slot);
    Later(first - kLeadUs, [this, first] { Frame(first); });
}

T3Site::~T3Site() {
    *token_ = false;
    if (carrier_ != 0) medium_.Close(carrier_, medium_.clock().Now());
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

void T3Site::Later(uint64_t time, std::function<void()> fn) {
    std::weak_ptr<bool> token = token_;
    medium_.clock().At(time, station(), [token, fn = std::move(fn)] {
        if (const auto alive = token.lock(); alive && *alive) fn();
    });
}

void T3Site::Log(uint64_t air_us, const std::string& what) {
    if (!log_) return;
    const uint64_t t = air_us >= config_.time_offset_us ? air_us - config_.time_offset_us : 0;
    log_("t3site " + std::to_string(station()) + ": time " + AirSeconds(t) + " " + what);
}

void T3Site::Queue(const t3::Block& block) { queue_.push_back(block); }

void T3Site::OnUplink(std::function<void(const Uplink&)> hook) { hooks_.push_back(std::move(hook)); }

size_t T3Site::Expect(uint8_t opcode, std::function<bool(const Uplink&)> predicate, uint64_t within_ms,
                      std::string name) {
    Expectation e;
    e.opcode = opcode;
    e.predicate = std::move(predicate);
    e.deadline_us = medium_.clock().Now() + within_ms * 1000;
    e.name = name.empty() ? "opcode " + std::to_string(opcode) : std::move(name);
    expectations_.push_back(std::move(e));
    const size_t index = expectations_.size() - 1;
    Later(expectations_[index].deadline_us, [this, index] {
        Expectation& x = expectations_[index];
        if (x.met_us || x.failed) return;
        x.failed = true;
        Log(medium_.clock().Now(), "expectation failed: " + x.name);
    });
    return index;
}

void T3Site::SetRadio(const T3SiteRadio& radio) {
    for (T3SiteRadio& r : config_.radios) {
        if (r.address == radio.address) {
            r = radio;
            return;
        }
    }
    config_.radios.push_back(radio);
}

void T3Site::SetLevel(uint32_t other, double dbm) {
    medium_.SetPathLevel(station(), other, dbm);
    medium_.SetPathLevel(other, station(), dbm);
}

bool T3Site::registered(uint32_t address) const {
    const auto it = radios_.find(address);
    return it != radios_.end() && it->second.registered;
}

void T3Site::Act(const T3SiteAction& a) {
    switch (a.kind) {
        case T3SiteAction::Kind::kCsbk:
            Queue(a.csbk);
            break;
        case T3SiteAction::Kind::kRefuse: {
            T3SiteRadio r;
            if (const T3SiteRadio* known = RadioOf(a.address)) r = *known;
            r.address = a.address;
            r.refuse = true;
            SetRadio(r);
            break;
        }
        case T3SiteAction::Kind::kAhoy: {
            t3::Ahoy h;
            h.service_kind = t3::kServiceRegistration;
            h.target = a.address;
            h.source = a.challenge;
            radios_[a.address].challenge = a.challenge;
            Queue(t3::EncodeAhoy(h));
            break;
        }
    }
}

t3::Block T3Site::NextBlock() {
    if (!queue_.empty()) {
        const t3::Block b = queue_.front();
        queue_.pop_front();
        return b;
    }
    ++frames_;
    if (config_.bcast_frames != 0 && frames_ % config_.bcast_frames == 0) {
        // Call timers, each adjacent site, the mass registration, in turn.
        const size_t kinds = 1 + config_.adjacent.size() + (config_.mass_registration ? 1 : 0);
        const size_t turn = bcast_turn_++ % kinds;
        t3::Bcast b;
        b.reg = config_.reg;
        b.backoff = config_.backoff;
        b.system_code = config_.system_code;
        if (turn == 0) {
            b.type = 1;
            b.parms1 = config_.timer_parms1;
            b.parms2 = config_.timer_parms2;
        } else if (turn <= config_.adjacent.size()) {
            b.type = 6;
            b.parms1 = config_.adjacent[turn - 1].first;
            b.parms2 = config_.adjacent[turn - 1].second;
        } else {
            b.type = 4;
            b.parms1 = config_.mass_registration->first;
            b.parms2 = config_.mass_registration->second;
        }
        return t3::EncodeBcast(b);
    }
    t3::Aloha a;
    a.version = config_.version;
    a.nrand_wait = config_.nrand_wait;
    a.reg = config_.reg;
    a.backoff = config_.backoff;
    a.system_code = config_.system_code;
    return t3::EncodeAloha(a);
}

void T3Site::Frame(uint64_t slot_us) {
    const bool answer = !queue_.empty();
    const t3::Block block = NextBlock();
    const dmr::Block12 b = dmr::WithCrc(block.data(), dmr::kMaskCsbk);
    air::DmrBurst burst;
    burst.data_type = dmr::kCsbk;
    burst.sync = air::DmrSync::kData;
    burst.colour_code = config_.colour_code;
    burst.burst_number = air::DmrBurstNumberAt(slot_us);
    std::copy(b.begin(), b.end(), burst.payload.begin());
    if (medium_.AnnounceBurst(station(), config_.freq_hz, slot_us, burst,
                              static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm) != 0) {
        ++blocks_sent_;
        // The periodic ALOHAs and broadcasts are not logged; answers and
        // script blocks are.
        if (answer) Log(slot_us, "sent " + t3::Describe(block.data()));
    }
    const uint64_t next = slot_us + air::kDmrFrameUs;
    Later(next - kLeadUs, [this, next] { Frame(next); });
}

void T3Site::OnReception(const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBurst || r.garbled) return;
    const air::DmrBurst& b = r.burst;
    if (b.data_type != dmr::kCsbk || b.colour_code != config_.colour_code) return;
    if (!dmr::CrcOk(b.payload.data(), dmr::kMaskCsbk)) return;
    Uplink u;
    u.time_us = r.time_us;
    u.sender = r.sender;
    std::copy(b.payload.begin(), b.payload.begin() + 10, u.block.begin());
    u.opcode = u.block[0] & 0x3F;
    u.text = t3::Describe(u.block.data());
    uplinks_.push_back(u);
    Log(r.time_us, "uplink " + u.text);
    for (Expectation& e : expectations_) {
        if (e.met_us || e.failed || e.opcode != u.opcode || (e.predicate && !e.predicate(u))) continue;
        e.met_us = r.time_us;
        Log(r.time_us, "expectation met: " + e.name);
    }
    for (const auto& hook : hooks_) hook(u);
    if (const auto rand = t3::DecodeRand(u.block.data())) OnRand(u, *rand);
    if (const auto ack = t3::DecodeAcku(u.block.data())) OnAcku(u, *ack);
}

const T3SiteRadio* T3Site::RadioOf(uint32_t address) const {
    for (const T3SiteRadio& r : config_.radios) {
        if (r.address == address) return &r;
    }
    return nullptr;
}

std::optional<t3::Key> T3Site::KeyOf(uint32_t address) const {
    const T3SiteRadio* r = RadioOf(address);
    if (r == nullptr) return std::nullopt;
    if (r->key) return r->key;
    return t3::DefaultKey(r->serial, t3::DefaultKeyText());
}

void T3Site::Answer(uint32_t radio, uint8_t reason) {
    t3::Ack a;
    a.reason = reason;
    a.target = radio;
    a.source = t3::kRegistrationGateway;
    Queue(t3::EncodeAckd(a));
    RadioState& s = radios_[radio];
    s.challenge.reset();
    ++s.generation;
}

void T3Site::OnRand(const Uplink&, const t3::Rand& r) {
    if (r.service_kind != t3::kServiceRegistration) return;
    const uint32_t radio = r.source;
    RadioState& s = radios_[radio];
    if (r.service_options == 0) {  // deregistration
        s.registered = false;
        Answer(radio, t3::kReasonRegistered);
        return;
    }
    const T3SiteRadio* known = RadioOf(radio);
    if (known != nullptr && known->refuse) {
        Answer(radio, t3::kReasonRefused);
        return;
    }
    if (!config_.challenge) {
        s.registered = true;
        Answer(radio, t3::kReasonRegistered);
        return;
    }
    // Challenges below the gateway range.
    const uint32_t challenge = static_cast<uint32_t>(random_() % 0xFFFCE0);
    s.challenge = challenge;
    const uint64_t generation = ++s.generation;
    t3::Ahoy h;
    h.service_kind = t3::kServiceRegistration;
    h.target = radio;
    h.source = challenge;
    Queue(t3::EncodeAhoy(h));
    Later(medium_.clock().Now() + kAnswerMs * 1000, [this, radio, generation] {
        RadioState& x = radios_[radio];
        if (x.generation != generation || !x.challenge) return;
        Log(medium_.clock().Now(), "no answer to the challenge from " + std::to_string(radio));
        Answer(radio, t3::kReasonRefused);
    });
}

void T3Site::OnAcku(const Uplink& u, const t3::Ack& a) {
    if (a.reason != t3::kReasonAuthResponse) return;
    const uint32_t radio = a.source;
    auto it = radios_.find(radio);
    if (it == radios_.end() || !it->second.challenge) return;
    const uint32_t challenge = *it->second.challenge;
    const auto key = KeyOf(radio);
    const uint32_t expected = key ? t3::AuthResponse(challenge, *key) : 0;
    const bool good = key && expected == a.target;
    Log(u.time_us, std::string("response ") + (good ? "checked" : "wrong") + " from " + std::to_string(radio));
    it->second.registered = good;
    Answer(radio, good ? t3::kReasonRegistered : t3::kReasonRefused);
}

}  // namespace sim
