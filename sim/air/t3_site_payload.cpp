// The simulated Tier III site's payload channels: the payload-channel
// CSBKs and the link controls that travel with voice (the site's own
// codecs, from the DMR standard), and the carriers that carry a granted
// call: both timeslots while keyed, the call's timeslot with what is queued
// for it, the other with idle bursts, and the radio's uplink decoded.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/air/dmr_coding.h"
#include "sim/air/t3_site.h"

namespace sim {
namespace t3 {
namespace {

// Fields by first bit (1 = the top bit of byte 0) and width.
void PutAt(uint8_t* p, unsigned first, unsigned width, uint64_t value) {
    // The top bit of the field goes first, and bits of the value above the width are dropped. With
    // first 17 and width 12 the field fills byte 2 and the upper four bits of byte 3. Nothing
    // checks the buffer's length, so the caller keeps first + width - 1 within its bits.
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first - 1 + i;
        const bool one = (value >> (width - 1 - i)) & 1u;
        const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
        // Zeros are written as well as ones, so a field can be put over old contents without
        // disturbing its neighbours.
        p[bit / 8] = static_cast<uint8_t>(one ? p[bit / 8] | m : p[bit / 8] & ~m);
    }
}
// The inverse of PutAt. The result is unsigned; a two's complement field goes through Signed
// afterwards.
uint64_t GetAt(const uint8_t* p, unsigned first, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first - 1 + i;
        v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

std::string Hex24(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%06X", v & 0xFFFFFF);
    return s;
}
std::string Hex2(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

// A CSBK of the payload channel: LB set, PF clear, the opcode, FID 0 (P_MAINT
// carries its own).
Block Head(uint8_t opcode, uint8_t fid = 0) {
    // Starting from zeros matters: the encoders write just the fields they have, and bits they
    // skip go out as 0.
    Block b{};
    b[0] = static_cast<uint8_t>(0x80 | (opcode & 0x3F));
    b[1] = fid;
    return b;
}
// The two top bits (LB and PF) are masked off, so they do not affect the match. Either FID is
// accepted for every opcode; DecodePMaint is the decoder that hands the FID on.
bool IsCsbk(const uint8_t* ten, uint8_t opcode) {
    return (ten[0] & 0x3F) == opcode && (ten[1] == 0 || ten[1] == kFidMaker);
}

// Both acknowledgements share this layout: 7 bits of response info at bit 17, the reason at 24,
// one direction bit at 32, then the two 24-bit addresses.
Block EncodeAckOn(const Ack& a, uint8_t opcode) {
    Block b = Head(opcode);
    PutAt(b.data(), 17, 7, a.response_info);
    PutAt(b.data(), 24, 8, a.reason);
    PutAt(b.data(), 32, 1, opcode == kOpPAcku ? 1 : 0);  // the acknowledgement's direction
    PutAt(b.data(), 33, 24, a.target);
    PutAt(b.data(), 57, 24, a.source);
    return b;
}
std::optional<Ack> DecodeAckOn(const uint8_t* ten, uint8_t opcode) {
    // The direction bit at 32 is not read back, as the opcode asked for already tells the
    // direction.
    if (!IsCsbk(ten, opcode)) return std::nullopt;
    Ack a;
    a.response_info = static_cast<uint8_t>(GetAt(ten, 17, 7));
    a.reason = static_cast<uint8_t>(GetAt(ten, 24, 8));
    a.target = static_cast<uint32_t>(GetAt(ten, 33, 24));
    a.source = static_cast<uint32_t>(GetAt(ten, 57, 24));
    return a;
}

// Two's complement of `width` bits.
int32_t Signed(uint64_t v, unsigned width) {
    // Flipping the sign bit and subtracting its weight extends the sign. For width 24, 0xFFFFFF
    // becomes 0x7FFFFF - 0x800000 = -1, while 5 becomes 0x800005 - 0x800000 = 5. The value must
    // have no bits above the width, which GetAt ensures when given the same width.
    const uint64_t sign = 1ull << (width - 1);
    return static_cast<int32_t>(static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign));
}

// Characters of the talker alias formats as a bit stream: 7-bit characters
// from the stream's first bit, 8- and 16-bit ones from its second (the
// header's first data bit stays 0); UTF-16 takes each byte as a character.
std::vector<bool> AliasBits(uint8_t format, const std::string& text) {
    std::vector<bool> bits;
    auto put = [&bits](unsigned v, unsigned width) {
        for (unsigned i = 0; i < width; ++i) bits.push_back((v >> (width - 1 - i)) & 1u);
    };
    if (format != 0) bits.push_back(false);
    for (const char ch : text) {
        const unsigned c = static_cast<unsigned char>(ch);
        if (format == 0) put(c & 0x7F, 7);
        else if (format == 3) put(c, 16);
        else put(c, 8);
    }
    return bits;
}

// An LC has 72 bits. The header's alias data runs from bit 24 to 72, which is 49 bits or exactly
// seven 7-bit characters; a block's runs from bit 17 to 72, which is 56.
constexpr unsigned kHeaderDataBits = 49;
constexpr unsigned kBlockDataBits = 56;

}  // namespace

Block EncodePAckd(const Ack& a) { return EncodeAckOn(a, kOpPAckd); }
Block EncodePAcku(const Ack& a) { return EncodeAckOn(a, kOpPAcku); }
std::optional<Ack> DecodePAckd(const uint8_t* ten) { return DecodeAckOn(ten, kOpPAckd); }
std::optional<Ack> DecodePAcku(const uint8_t* ten) { return DecodeAckOn(ten, kOpPAcku); }

Block EncodePClear(const PClear& c) {
    Block b = Head(kOpPClear);
    PutAt(b.data(), 17, 12, c.lpcn);
    PutAt(b.data(), 32, 1, c.group);
    PutAt(b.data(), 33, 24, c.target);
    PutAt(b.data(), 57, 24, c.source);
    return b;
}
std::optional<PClear> DecodePClear(const uint8_t* ten) {
    if (!IsCsbk(ten, kOpPClear)) return std::nullopt;
    PClear c;
    c.lpcn = static_cast<uint16_t>(GetAt(ten, 17, 12));
    c.group = GetAt(ten, 32, 1);
    c.target = static_cast<uint32_t>(GetAt(ten, 33, 24));
    c.source = static_cast<uint32_t>(GetAt(ten, 57, 24));
    return c;
}

// The kind takes the three bits before the group flag, 29 to 31; bits 17 to 28, where P_CLEAR has
// its channel number, stay 0.
Block EncodePProtect(const PProtect& p) {
    Block b = Head(kOpPProtect);
    PutAt(b.data(), 29, 3, p.kind);
    PutAt(b.data(), 32, 1, p.group);
    PutAt(b.data(), 33, 24, p.target);
    PutAt(b.data(), 57, 24, p.source);
    return b;
}
std::optional<PProtect> DecodePProtect(const uint8_t* ten) {
    if (!IsCsbk(ten, kOpPProtect)) return std::nullopt;
    PProtect p;
    p.kind = static_cast<uint8_t>(GetAt(ten, 29, 3));
    p.group = GetAt(ten, 32, 1);
    p.target = static_cast<uint32_t>(GetAt(ten, 33, 24));
    p.source = static_cast<uint32_t>(GetAt(ten, 57, 24));
    return p;
}

Block EncodePMaint(const PMaint& m) {
    // The FID comes from the caller, but DecodePMaint takes back just 0 and kFidMaker.
    Block b = Head(kOpPMaint, m.fid);
    PutAt(b.data(), 21, 3, m.kind);
    PutAt(b.data(), 33, 24, m.target);
    PutAt(b.data(), 57, 24, m.source);
    return b;
}
std::optional<PMaint> DecodePMaint(const uint8_t* ten) {
    if (!IsCsbk(ten, kOpPMaint)) return std::nullopt;
    PMaint m;
    m.fid = ten[1];
    m.kind = static_cast<uint8_t>(GetAt(ten, 21, 3));
    m.target = static_cast<uint32_t>(GetAt(ten, 33, 24));
    m.source = static_cast<uint32_t>(GetAt(ten, 57, 24));
    return m;
}

int32_t LatitudeSteps(double degrees) {
    // The 180 degrees of latitude are spread over 2^24 steps, so 45 degrees gives 4194304. Exactly
    // +90 would give 8388608, one more than a signed 24-bit field holds, hence the second clamp to
    // 8388607; -90 fits as it is.
    const double v = std::round(std::clamp(degrees, -90.0, 90.0) * 16777216.0 / 180.0);
    return static_cast<int32_t>(std::clamp(v, -8388608.0, 8388607.0));
}
int32_t LongitudeSteps(double degrees) {
    // Twice the range in one more bit gives longitude the same step size as latitude, about
    // 0.0000107 degrees. The upper clamp again catches the one value, +180, that would overflow
    // the 25-bit field.
    const double v = std::round(std::clamp(degrees, -180.0, 180.0) * 33554432.0 / 360.0);
    return static_cast<int32_t>(std::clamp(v, -16777216.0, 16777215.0));
}
double LatitudeDegrees(int32_t steps) { return steps * 180.0 / 16777216.0; }
double LongitudeDegrees(int32_t steps) { return steps * 360.0 / 33554432.0; }

Lc EncodeVoiceLc(const VoiceLc& v) {
    Lc lc{};
    lc[0] = v.group ? kFlcoGroup : kFlcoUnit;
    lc[1] = v.fid;
    lc[2] = v.options;
    // Target and source fill bytes 3 to 5 and 6 to 8, so the nine bytes are used up with no spare
    // bits.
    PutAt(lc.data(), 25, 24, v.target);
    PutAt(lc.data(), 49, 24, v.source);
    return lc;
}
std::optional<VoiceLc> DecodeVoiceLc(const uint8_t* nine) {
    const uint8_t flco = nine[0] & 0x3F;
    // A group or unit FLCO under another FID has a meaning of its own, so it is refused here and
    // DescribeLc prints it as raw data.
    if ((flco != kFlcoGroup && flco != kFlcoUnit) || (nine[1] != 0 && nine[1] != 0x10 && nine[1] != kFidMaker))
        return std::nullopt;
    VoiceLc v;
    v.group = flco == kFlcoGroup;
    v.fid = nine[1];
    v.options = nine[2];
    v.target = static_cast<uint32_t>(GetAt(nine, 25, 24));
    v.source = static_cast<uint32_t>(GetAt(nine, 49, 24));
    return v;
}

Lc EncodeGpsLc(const GpsInfo& g) {
    Lc lc{};
    lc[0] = kFlcoGps;
    PutAt(lc.data(), 21, 3, g.error);
    // The cast and mask keep the low 25 bits of the two's complement value: -1 goes out as
    // 0x1FFFFFF, and Signed turns it back into -1 in DecodeGpsLc.
    PutAt(lc.data(), 24, 25, static_cast<uint32_t>(g.longitude) & 0x1FFFFFF);
    PutAt(lc.data(), 49, 24, static_cast<uint32_t>(g.latitude) & 0xFFFFFF);
    return lc;
}
std::optional<GpsInfo> DecodeGpsLc(const uint8_t* nine) {
    // The FID has to be tested too, because EncodeMakerAlias uses the same FLCO under the maker's
    // FID.
    if ((nine[0] & 0x3F) != kFlcoGps || nine[1] != 0) return std::nullopt;
    GpsInfo g;
    g.error = static_cast<uint8_t>(GetAt(nine, 21, 3));
    g.longitude = Signed(GetAt(nine, 24, 25), 25);
    g.latitude = Signed(GetAt(nine, 49, 24), 24);
    return g;
}

std::vector<Lc> EncodeTalkerAlias(uint8_t format, const std::string& text) {
    // The format has two bits and the length five, so 3 and 31 are the largest values the header
    // can hold. An alias that cannot be sent gives an empty list, not a shortened text.
    if (format > 3 || text.empty() || text.size() > 31) return {};
    std::vector<bool> bits = AliasBits(format, text);
    // The bits beyond the header are rounded up to whole blocks. Ten 7-bit characters are 70 bits,
    // 21 more than the header takes, so one block follows. The first test keeps the unsigned
    // subtraction from wrapping for short texts.
    const size_t blocks = bits.size() <= kHeaderDataBits
                              ? 0
                              : (bits.size() - kHeaderDataBits + kBlockDataBits - 1) / kBlockDataBits;
    // Header and three blocks hold 49 + 3 * 56 = 217 bits: 31 characters of 7 bits, 27 of 8 or 13
    // of 16. A 28-character text in an 8-bit format needs 225 bits, thus a fourth block, and is
    // refused.
    if (blocks > 3) return {};
    // Padding with zeros to full blocks lets the loops below index the bits without a length test.
    bits.resize(kHeaderDataBits + blocks * kBlockDataBits, false);
    std::vector<Lc> out;
    Lc h{};
    h[0] = kFlcoAliasHeader;
    PutAt(h.data(), 17, 2, format);
    PutAt(h.data(), 19, 5, text.size());
    for (unsigned i = 0; i < kHeaderDataBits; ++i) PutAt(h.data(), 24 + i, 1, bits[i]);
    out.push_back(h);
    for (size_t b = 0; b < blocks; ++b) {
        Lc k{};
        k[0] = static_cast<uint8_t>(kFlcoAliasBlock1 + b);
        for (unsigned i = 0; i < kBlockDataBits; ++i)
            PutAt(k.data(), 17 + i, 1, bits[kHeaderDataBits + b * kBlockDataBits + i]);
        out.push_back(k);
    }
    return out;
}

std::optional<std::string> DecodeTalkerAlias(const std::vector<Lc>& lcs) {
    if (lcs.empty() || (lcs[0][0] & 0x3F) != kFlcoAliasHeader || lcs[0][1] != 0) return std::nullopt;
    const uint8_t format = static_cast<uint8_t>(GetAt(lcs[0].data(), 17, 2));
    const size_t length = static_cast<size_t>(GetAt(lcs[0].data(), 19, 5));
    std::vector<bool> bits;
    for (unsigned i = 0; i < kHeaderDataBits; ++i) bits.push_back(GetAt(lcs[0].data(), 24 + i, 1));
    for (size_t b = 1; b < lcs.size(); ++b) {
        // The blocks must follow the header in order with none left out, since their bits are
        // simply joined; a gap would shift the text.
        if ((lcs[b][0] & 0x3F) != kFlcoAliasBlock1 + b - 1 || lcs[b][1] != 0) return std::nullopt;
        for (unsigned i = 0; i < kBlockDataBits; ++i) bits.push_back(GetAt(lcs[b].data(), 17 + i, 1));
    }
    const unsigned width = format == 0 ? 7 : format == 3 ? 16 : 8;
    const size_t first = format == 0 ? 0 : 1;
    // The length in the header must be covered by the blocks given. Surplus blocks do no harm, and
    // a length of 0 gives an empty text rather than a failure.
    if (first + width * length > bits.size()) return std::nullopt;
    std::string text;
    for (size_t c = 0; c < length; ++c) {
        unsigned v = 0;
        for (unsigned i = 0; i < width; ++i) v = v << 1 | bits[first + c * width + i];
        // For 16-bit characters just the low byte is kept, which matches AliasBits, where each
        // byte of the text became one character.
        text.push_back(static_cast<char>(v & 0xFF));
    }
    return text;
}

Lc EncodeMakerAlias(const std::string& text) {
    Lc lc{};
    lc[0] = kFlcoGps;  // FLCO 8 under the maker's FID
    lc[1] = kFidMaker;
    // Seven bytes are all that remain after FLCO and FID, so a longer text is cut; a shorter one
    // leaves zeros behind it, and no length is sent.
    for (size_t i = 0; i < 7 && i < text.size(); ++i) lc[2 + i] = static_cast<uint8_t>(text[i]);
    return lc;
}

std::string DescribeLc(const uint8_t* p) {
    const uint8_t flco = p[0] & 0x3F;
    // The decoders test FLCO and FID themselves, so what they refuse falls through to the raw
    // forms below. A maker alias ends in the last of these: it has the GPS FLCO, but DecodeGpsLc
    // rejects its FID.
    if (const auto v = DecodeVoiceLc(p)) {
        return std::string(v->group ? "group" : "unit") + " voice LC fid " + Hex2(v->fid) + " options " +
               Hex2(v->options) + " target " + Hex24(v->target) + " source " + Hex24(v->source);
    }
    if (const auto g = DecodeGpsLc(p)) {
        char s[96];
        std::snprintf(s, sizeof s, "GPS LC error %u latitude %.5f longitude %.5f", g->error,
                      LatitudeDegrees(g->latitude), LongitudeDegrees(g->longitude));
        return s;
    }
    std::string s;
    if (flco == kFlcoAliasHeader && p[1] == 0) {
        s = "talker alias header format " + std::to_string(GetAt(p, 17, 2)) + " length " +
            std::to_string(GetAt(p, 19, 5)) + " data ";
    } else if (flco >= kFlcoAliasBlock1 && flco <= kFlcoAliasBlock1 + 2 && p[1] == 0) {
        s = "talker alias block " + std::to_string(flco - kFlcoAliasBlock1 + 1) + " data ";
    } else {
        s = "LC flco " + Hex2(flco) + " fid " + Hex2(p[1]) + " data ";
    }
    char h[3];
    for (int i = 2; i < 9; ++i) {
        std::snprintf(h, sizeof h, "%02X", p[i]);
        s += h;
    }
    return s;
}

std::vector<Lc> EmbeddedTurn(const Voice& v) {
    // The voice LC is put in without a condition, so the turn has at least one entry and
    // EncodeVoice can divide by its size. An alias that EncodeTalkerAlias refuses adds nothing.
    std::vector<Lc> turn = {EncodeVoiceLc(v.lc)};
    if (v.alias_format && !v.alias_text.empty()) {
        for (const Lc& lc : EncodeTalkerAlias(*v.alias_format, v.alias_text)) turn.push_back(lc);
    }
    if (!v.maker_alias.empty()) turn.push_back(EncodeMakerAlias(v.maker_alias));
    if (v.gps) turn.push_back(EncodeGpsLc(*v.gps));
    return turn;
}

std::vector<air::DmrBurst> EncodeVoice(const Voice& v) {
    std::vector<air::DmrBurst> out;
    const Lc lc = EncodeVoiceLc(v.lc);
    auto twelve = [&out](uint8_t type, air::DmrSync sync, const dmr::Block12& w) {
        // Colour code and burst number are left open here; PayloadFrame fills them in once the
        // burst's slot is known.
        air::DmrBurst b;
        b.data_type = type;
        b.sync = sync;
        std::copy(w.begin(), w.end(), b.payload.begin());
        out.push_back(b);
    };
    for (unsigned i = 0; i < v.headers; ++i)
        twelve(dmr::kVoiceLcHeader, air::DmrSync::kData, dmr::LcWord(lc.data(), dmr::kRsMaskHeader));
    const std::vector<Lc> turn = EmbeddedTurn(v);
    // Without a given count, a lone voice LC gets three superframes and a longer turn is sent
    // twice over. An alias header with one block plus GPS makes a turn of four, so eight
    // superframes or 48 voice bursts. A given count smaller than the turn leaves its later LCs
    // unsent.
    const size_t superframes =
        v.superframes != 0 ? v.superframes : std::max<size_t>(3, turn.size() == 1 ? 3 : 2 * turn.size());
    for (size_t f = 0; f < superframes; ++f) {
        // One LC stays for a whole superframe, as its six bursts are needed to carry it; the next
        // superframe takes the next LC of the turn and starts over after the last.
        const auto embedded = dmr::EmbeddedLc(turn[f % turn.size()].data());
        for (uint8_t pos = 0; pos < 6; ++pos) {
            air::DmrBurst b;
            b.data_type = dmr::kVoice;
            b.sync = pos == 0 ? air::DmrSync::kVoice : air::DmrSync::kNone;
            std::copy(embedded.begin(), embedded.end(), b.payload.begin());
            // Byte 27 tells the burst's place in the superframe, 0 to 5. OnPayloadReception uses
            // the same byte to find the last one.
            b.payload[27] = pos;
            out.push_back(b);
        }
    }
    twelve(dmr::kTerminator, air::DmrSync::kData, dmr::LcWord(lc.data(), dmr::kRsMaskTerminator));
    return out;
}

}  // namespace t3

// ---- the payload carriers

namespace {

air::DmrBurst IdleBurst() {
    air::DmrBurst b;
    b.data_type = dmr::kIdle;
    b.sync = air::DmrSync::kData;
    std::copy(dmr::IdlePattern().begin(), dmr::IdlePattern().end(), b.payload.begin());
    return b;
}

// Timeslots count from 0 in the code and from 1 in the log.
std::string TsText(unsigned ts) { return " ts " + std::to_string(ts + 1); }

}  // namespace

T3Site::Carrier* T3Site::CarrierOf(uint16_t lpcn) {
    // StartCarrier refuses a second carrier with the same channel number, so the first match is
    // the sole one.
    for (auto& c : carriers_) {
        if (c->config.lpcn == lpcn) return c.get();
    }
    return nullptr;
}
const T3Site::Carrier* T3Site::CarrierOf(uint16_t lpcn) const {
    for (const auto& c : carriers_) {
        if (c->config.lpcn == lpcn) return c.get();
    }
    return nullptr;
}

bool T3Site::payload_keyed(uint16_t lpcn) const {
    const Carrier* c = CarrierOf(lpcn);
    return c != nullptr && c->keyed;
}

uint32_t T3Site::payload_station(uint16_t lpcn) const {
    const Carrier* c = CarrierOf(lpcn);
    // 0 can stand for "no such carrier" because StartCarrier sets the top bit in each station
    // number.
    return c != nullptr ? c->station : 0;
}

// A granted call keys its payload carrier for the carrier's hold time, so a
// radio sent there measures the site's signal and hears the call's
// timeslot; a new call there starts with the carrier's idle bursts.
void T3Site::KeyCarrier(const t3::Grant& g) {
    Carrier* c = CarrierOf(g.lpcn);
    if (c == nullptr || c->config.freq_hz == 0) return;
    // The low bit of the logical channel number selects the timeslot.
    const unsigned ts = g.lcn & 1u;
    const std::pair<uint32_t, uint32_t> parties{g.target, g.source};
    // This must be worked out before the fields below are overwritten. A repeated grant for the
    // same parties on the same timeslot is not fresh: it extends the hold time but queues no
    // second run of idle bursts.
    const bool fresh = !c->keyed || c->parties != parties || !c->call[ts];
    c->call_ts = ts;
    // From here on PayloadFrame puts no idle bursts of its own into this timeslot; the flag stays
    // until the carrier goes off.
    c->call[ts] = true;
    c->parties = parties;
    Log(medium_.clock().Now() + air::kAnnounceLeadUs,
        "payload carrier " + std::to_string(g.lpcn) + " on for " + std::to_string(c->config.hold_ms) + " ms");
    KeyPayload(*c);
    if (fresh && c->config.idle != 0) {
        // Until the call's traffic starts (a radio counts them to confirm
        // the channel: eight within 2 s would say the call is not there).
        QueuePayload(*c, ts, std::vector<air::DmrBurst>(c->config.idle, IdleBurst()), "", T3SitePayload::kIdleGapFrames,
                     true);
    }
}

// A carrier sends and hears as a station of its own (its uplink is another
// frequency than the control channel's): the site's id in the upper bits,
// the channel number in the low twelve.
void T3Site::StartCarrier(const T3SitePayload& payload) {
    if (CarrierOf(payload.lpcn) != nullptr) return;
    auto c = std::make_unique<Carrier>();
    c->config = payload;
    // Bit 31 is set, 19 bits of the site's id follow and the channel number is at the bottom: site
    // 5 with channel 3 gives 0x80005003. The channel number must stay below 4096 or it would run
    // into the id.
    c->station = 0x80000000u | (config_.id & 0x7FFFFu) << 12 | payload.lpcn;
    // The callback keeps this pointer. The carrier itself stays in place when the list grows,
    // because the list holds owning pointers, not the objects.
    Carrier* raw = c.get();
    carriers_.push_back(std::move(c));
    medium_.Join(raw->station, [this, raw](const air::Reception& r) { OnPayloadReception(*raw, r); });
    // With no uplink frequency configured, the carrier listens on the frequency it sends on.
    medium_.Tune(raw->station, payload.uplink_hz != 0 ? payload.uplink_hz : payload.freq_hz);
}

// Keyed from the next slot on (or on longer): both timeslots carry bursts
// until the hold time after the last one queued has passed.
void T3Site::KeyPayload(Carrier& c) {
    const uint64_t now = medium_.clock().Now();
    // The end can be moved later but not earlier, so a short extension cannot cut off a longer
    // one.
    c.until_us = std::max(c.until_us, now + c.config.hold_ms * 1000);
    // A keyed carrier already has a PayloadFrame chain running, which reads the new end time by
    // itself. Starting another would send two bursts in each slot.
    if (c.keyed) return;
    c.keyed = true;
    const uint64_t start = now + air::kAnnounceLeadUs;
    c.emission = medium_.Announce(air::Emission{c.station, c.config.freq_hz, start, air::EmissionKind::kCarrier,
                                                static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm});
    // Each keying has its own number, and a frame left over from an earlier keying stops when it
    // sees a different one.
    const uint64_t generation = ++c.generation;
    // The first slot is chosen far enough ahead for its frame to run kLeadUs before it and still
    // come after the carrier's announcement.
    const uint64_t first = air::DmrNextSlotStart(now + kLeadUs + air::kAnnounceLeadUs);
    Carrier* p = &c;
    Later(first - kLeadUs, [this, p, first, generation] { PayloadFrame(p, first, generation); });
}

void T3Site::PayloadFrame(Carrier* c, uint64_t slot_us, uint64_t generation) {
    if (c->generation != generation || !c->keyed) return;
    const unsigned ts = air::DmrSlotOf(air::DmrBurstNumberAt(slot_us));
    std::optional<PayloadOut> out;
    // The gap after a burst is counted in turns of its own timeslot. With a gap of 2, two turns
    // pass with nothing sent before the next queued burst, even in a timeslot that would otherwise
    // idle.
    if (c->silent[ts] != 0) {
        --c->silent[ts];
    } else if (!c->queue[ts].empty()) {
        out = c->queue[ts].front();
        c->queue[ts].pop_front();
        c->silent[ts] = out->gap;
        c->after_filler[ts] = out->filler;
        // Queued bursts push the end back, the idle bursts chosen below do not; otherwise the
        // carrier would keep itself on for good.
        c->until_us = std::max(c->until_us, slot_us + c->config.hold_ms * 1000);
    } else if (!c->call[ts]) {
        // Reached when the timeslot has no call. A call's timeslot with an empty queue sends
        // nothing in this slot.
        out = PayloadOut{IdleBurst(), ""};
    }
    if (out) {
        air::DmrBurst b = out->burst;
        b.colour_code = config_.colour_code;
        b.burst_number = air::DmrBurstNumberAt(slot_us);
        if (medium_.AnnounceBurst(c->station, c->config.freq_hz, slot_us, b,
                                  static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm) != 0 &&
            !out->text.empty()) {
            Log(slot_us, "payload " + std::to_string(c->config.lpcn) + TsText(ts) + " sent " + out->text);
        }
    }
    const uint64_t next = slot_us + air::kDmrSlotUs;
    // Both queues must be empty as well, so a long voice sequence or a wide gap is sent to its end
    // even if the hold time runs out in between.
    if (next >= c->until_us && c->queue[0].empty() && c->queue[1].empty()) {
        c->keyed = false;
        // The call state is cleared so that the next grant counts as fresh and starts without a
        // leftover gap.
        c->call = {};
        c->silent = {};
        c->after_filler = {};
        c->parties.reset();
        if (c->emission != 0) medium_.Close(c->emission, next);
        c->emission = 0;
        Log(next, "payload carrier " + std::to_string(c->config.lpcn) + " off");
        return;
    }
    // The next call is for the other timeslot, one slot later, so this single chain serves both.
    Later(next - kLeadUs, [this, c, next, generation] { PayloadFrame(c, next, generation); });
}

void T3Site::QueuePayload(Carrier& c, std::optional<unsigned> ts, const std::vector<air::DmrBurst>& bursts,
                          const std::string& text, unsigned gap, bool filler) {
    // Without a timeslot from the caller, the one of the latest grant is used.
    const unsigned slot = ts.value_or(c.call_ts) & 1u;
    std::deque<PayloadOut>& q = c.queue[slot];
    // Real traffic replaces filler: idle bursts still waiting are removed, and so is the silence
    // that follows one already sent, or the traffic would wait out that gap. The gap after a real
    // burst is kept.
    if (!filler) {
        q.erase(std::remove_if(q.begin(), q.end(), [](const PayloadOut& o) { return o.filler; }), q.end());
        if (c.after_filler[slot]) c.silent[slot] = 0;
        c.after_filler[slot] = false;
    }
    // The text goes with the first burst alone, so a sequence gives one log line when it starts.
    for (size_t i = 0; i < bursts.size(); ++i) q.push_back(PayloadOut{bursts[i], i == 0 ? text : "", gap, filler});
    KeyPayload(c);
}

void T3Site::QueuePayloadBursts(Carrier& c, std::optional<unsigned> ts, const t3::Bursts& bursts,
                                const std::string& text) {
    std::vector<air::DmrBurst> out;
    for (const t3::Burst& b : bursts) {
        air::DmrBurst d;
        d.data_type = b.data_type;
        d.sync = air::DmrSync::kData;
        std::copy(b.bytes.begin(), b.bytes.end(), d.payload.begin());
        out.push_back(d);
    }
    QueuePayload(c, ts, out, text);
}

namespace {
t3::Bursts Csbk(const t3::Block& block) {
    t3::Burst b;
    b.data_type = dmr::kCsbk;
    // The ten bytes get their CRC under the CSBK mask, the same one OnPayloadReception checks on
    // the uplink.
    const dmr::Block12 w = dmr::WithCrc(block.data(), dmr::kMaskCsbk);
    std::copy(w.begin(), w.end(), b.bytes.begin());
    return {b};
}
}  // namespace

void T3Site::QueueIdle(uint16_t lpcn, unsigned count, std::optional<unsigned> ts, unsigned gap) {
    Carrier* c = CarrierOf(lpcn);
    // A count of 0 returns before QueuePayload, which would key the carrier even with nothing to
    // send.
    if (c == nullptr || count == 0) return;
    // These bursts are not marked as filler, so they push out the filler of KeyCarrier and are
    // themselves kept when traffic is queued behind them.
    QueuePayload(*c, ts, std::vector<air::DmrBurst>(count, IdleBurst()), std::to_string(count) + " idle bursts", gap);
}

void T3Site::QueueVoice(uint16_t lpcn, const t3::Voice& voice, std::optional<unsigned> ts) {
    Carrier* c = CarrierOf(lpcn);
    if (c == nullptr) return;
    // The log text is made from the encoded LC, so it shows the fields as they go on the air, cut
    // to their widths.
    std::string text = "voice " + t3::DescribeLc(t3::EncodeVoiceLc(voice.lc).data());
    if (voice.alias_format && !voice.alias_text.empty())
        text += " alias format " + std::to_string(*voice.alias_format) + " '" + voice.alias_text + "'";
    if (!voice.maker_alias.empty()) text += " maker alias '" + voice.maker_alias + "'";
    if (voice.gps) text += " with GPS";
    QueuePayload(*c, ts, t3::EncodeVoice(voice), text);
}

void T3Site::QueueClear(uint16_t lpcn, const t3::PClear& clear, std::optional<unsigned> ts) {
    Carrier* c = CarrierOf(lpcn);
    if (c == nullptr) return;
    const t3::Block b = t3::EncodePClear(clear);
    QueuePayloadBursts(*c, ts, Csbk(b), t3::Describe(b.data()));
}

void T3Site::QueueProtect(uint16_t lpcn, const t3::PProtect& protect, std::optional<unsigned> ts) {
    Carrier* c = CarrierOf(lpcn);
    if (c == nullptr) return;
    const t3::Block b = t3::EncodePProtect(protect);
    QueuePayloadBursts(*c, ts, Csbk(b), t3::Describe(b.data()));
}

// The radio's uplink on a payload carrier: CSBKs (P_ACKU, P_MAINT, ...), its
// voice LC headers and terminator, and the embedded LC of each superframe
// (read from its last burst, where the LC is whole).
void T3Site::OnPayloadReception(Carrier& c, const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBurst || r.garbled) return;
    const air::DmrBurst& b = r.burst;
    // Another colour code belongs to another system's traffic on the frequency, so it must not
    // extend the hold time here.
    if (b.colour_code != config_.colour_code) return;
    Uplink u;
    u.time_us = r.time_us;
    u.sender = r.sender;
    u.data_type = b.data_type;
    u.payload = c.config.lpcn;
    u.timeslot = air::DmrSlotOf(b.burst_number);
    const uint8_t* p = b.payload.data();
    if (b.data_type == dmr::kCsbk) {
        // Each kind of burst is checked before it counts. One that fails returns at once, is not
        // reported and does not keep the carrier on.
        if (!dmr::CrcOk(p, dmr::kMaskCsbk)) return;
        std::copy(p, p + 10, u.block.begin());
        u.opcode = u.block[0] & 0x3F;
        u.text = t3::Describe(u.block.data());
    } else if (b.data_type == dmr::kVoiceLcHeader || b.data_type == dmr::kTerminator) {
        dmr::Block12 w{};
        std::copy(p, p + 12, w.begin());
        const bool header = b.data_type == dmr::kVoiceLcHeader;
        // Header and terminator carry different masks over their check bytes, so the mask must
        // follow the burst type. The LC is then taken from the checked copy, not from the burst.
        if (!dmr::RsCheck(&w, header ? dmr::kRsMaskHeader : dmr::kRsMaskTerminator)) return;
        std::copy(w.begin(), w.begin() + 9, u.lc.begin());
        u.opcode = u.lc[0] & 0x3F;
        u.text = std::string(header ? "LC header " : "terminator ") + t3::DescribeLc(u.lc.data());
    } else if (b.data_type == dmr::kVoice) {
        if (p[27] != 5 || !dmr::EmbeddedLcOk(p)) return;
        std::copy(p, p + 9, u.lc.begin());
        u.opcode = u.lc[0] & 0x3F;
        u.text = "embedded " + t3::DescribeLc(u.lc.data());
    } else {
        return;
    }
    // The radio's traffic keeps the channel.
    if (c.keyed) c.until_us = std::max(c.until_us, medium_.clock().Now() + c.config.hold_ms * 1000);
    Received(std::move(u));
}

}  // namespace sim
