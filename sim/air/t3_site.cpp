// A simulated DMR Tier III site on the simulated air.
#include "sim/air/t3_site.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    // Starts from an all-zero word, so a bit that no Put touches goes out as 0.
    Bits() = default;
    // Eight shifts bring byte 2 to the top of the word and byte 9 to the bottom. The caller must
    // have ten readable bytes; bytes 0 and 1 are left to Is and the decoders.
    explicit Bits(const uint8_t* ten) {
        for (int i = 2; i < 10; ++i) v_ = v_ << 8 | ten[i];
    }
    // Overwrites one field and leaves the others alone. Bits of the value above the width are
    // masked off, so an oversized value cannot spill into its neighbour. A field at 24 of width 16
    // gets shift 64 - 24 - 16 = 24. first + width must not pass 64.
    void Put(unsigned first, unsigned width, uint64_t value) {
        const unsigned shift = 64 - first - width;
        // A shift by 64 is undefined in C++, hence the separate case for a field that fills the
        // word.
        const uint64_t mask = (width == 64 ? ~0ull : ((1ull << width) - 1)) << shift;
        v_ = (v_ & ~mask) | ((value << shift) & mask);
    }
    // The mirror of Put, for widths below 64 only, since the mask is built with a plain shift by
    // the width.
    uint64_t Get(unsigned first, unsigned width) const {
        return (v_ >> (64 - first - width)) & ((1ull << width) - 1);
    }
    // Puts the header bytes in front of the word, top byte first. The result has no CRC yet: Queue
    // or Sealed adds it when the block becomes a burst.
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

// The two top bits of byte 0 are flags and are ignored; byte 1 must be 0. A PDU that may carry
// another value there, such as the AHOY, cannot use this test.
bool Is(const uint8_t* ten, uint8_t opcode) { return (ten[0] & 0x3F) == opcode && ten[1] == 0; }

// The mask keeps the text at eight characters, well inside the buffer, whatever the upper byte of
// v holds.
std::string Hex24(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%06X", v & 0xFFFFFF);
    return s;
}
// The digits are a minimum: Hex(5, 2) gives 0x05, while a larger value simply takes more places.
std::string Hex(unsigned v, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*X", digits, v);
    return s;
}

// n must lie in 1..31, because n = 0 would shift by 32, which is undefined. The callers in Sha1
// use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

}  // namespace

// The fields cover the 64 bits without a gap: 2+1+3+1+1+5+2+4+1+4 make 24, then 16 and 24.
// DecodeAloha repeats the same positions, so the two must be changed together.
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

// Looks at the opcode and byte 1 only. The CRC is outside the ten bytes, so it has to be checked
// before this is called, as T3Site::OnReception does.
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

// The parameters are in two pieces, 14 bits ahead of the system code and 24 bits behind it. What
// they mean depends on the type; NextBlock fills them in pairs.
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

// Make writes 0 to byte 1, so the feature set must be put in after it and not before.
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
    Block k = b.Make(kOpAhoy);
    k[1] = a.fid;
    return k;
}

// Does not go through Is, because a second feature set, 0x58, is accepted next to 0; the value
// found is kept in fid so that encoding the result gives the same byte 1.
std::optional<Ahoy> DecodeAhoy(const uint8_t* ten) {
    if ((ten[0] & 0x3F) != kOpAhoy || (ten[1] != 0 && ten[1] != 0x58)) return std::nullopt;
    const Bits b(ten);
    Ahoy a;
    a.fid = ten[1];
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
// The downlink and the uplink acknowledgement have one layout and differ in the opcode alone. The
// info and the reason end at bit 14 and the target starts at bit 16, so bit 15 stays 0.
Block EncodeAck(const Ack& a, uint8_t opcode) {
    Bits b;
    b.Put(0, 7, a.response_info);
    b.Put(7, 8, a.reason);
    b.Put(16, 24, a.target);
    b.Put(40, 24, a.source);
    return b.Make(opcode);
}
// Bit 15 is not looked at, so a block that has it set decodes the same as one that has not.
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

// The supplementary count and the block count are two separate two-bit fields. Values above 3 in
// either are cut by Put, not refused.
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

// Asks one decoder after the other and takes the first that accepts the block, so each decoder has
// to refuse foreign opcodes. The text returned is never empty, which matters to Frame: it logs a
// sent burst only when there is text.
std::string Describe(const uint8_t* p) {
    if (const auto r = DecodeRand(p)) {
        return "C_RAND kind " + std::to_string(r->service_kind) + " options " + std::to_string(r->service_options) +
               " supplementary " + std::to_string(r->appended_supplementary) + " target " + Hex24(r->target) +
               " source " + Hex24(r->source);
    }
    if (const auto a = DecodeAcku(p)) {
        return "C_ACKU reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source) + " " + ReasonClass(a->reason);
    }
    if (const auto a = DecodeAckd(p)) {
        return "C_ACKD reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source);
    }
    if (const auto a = DecodeAhoy(p)) {
        return "C_AHOY kind " + std::to_string(a->service_kind) + " options " + std::to_string(a->service_options) +
               " target " + Hex24(a->target) + " source " + Hex24(a->source) + (a->group ? " group" : "") +
               (a->service_kind_flag ? " flag" : "") + (a->ambient_listening ? " ambient" : "") +
               (a->appended_blocks != 0 ? " blocks " + std::to_string(a->appended_blocks) : "") +
               (a->fid != 0 ? " fid " + Hex(a->fid, 2) : "");
    }
    if (const auto a = DecodePAcku(p)) {
        return "P_ACKU reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source) + " " + ReasonClass(a->reason);
    }
    if (const auto a = DecodePAckd(p)) {
        return "P_ACKD reason " + Hex(a->reason, 2) + " info " + Hex(a->response_info, 2) + " target " +
               Hex24(a->target) + " source " + Hex24(a->source);
    }
    if (const auto m = DecodePMaint(p)) {
        return "P_MAINT kind " + std::to_string(m->kind) + " target " + Hex24(m->target) + " source " +
               Hex24(m->source) + (m->fid != 0 ? " fid " + Hex(m->fid, 2) : "");
    }
    if (const auto c = DecodePClear(p)) {
        return "P_CLEAR lpcn " + std::to_string(c->lpcn) + " target " + Hex24(c->target) + " source " +
               Hex24(c->source) + (c->group ? " group" : "");
    }
    if (const auto x = DecodePProtect(p)) {
        return "P_PROTECT kind " + std::to_string(x->kind) + " target " + Hex24(x->target) + " source " +
               Hex24(x->source) + (x->group ? " group" : "");
    }
    // A length of 10 keeps DecodeGrant to the first block, so the absolute channel of a two-block
    // grant is not part of this text.
    if (const auto g = DecodeGrant(p, 10)) return DescribeGrant(*g);
    if (const auto a = DecodeAloha(p)) {
        return "C_ALOHA system " + Hex(a->system_code, 4) + " version " + std::to_string(a->version) + " reg " +
               std::to_string(a->reg) + " address " + Hex24(a->ms_address);
    }
    if (const auto b = DecodeBcast(p)) {
        return "C_BCAST type " + std::to_string(b->type) + " parms1 " + Hex(b->parms1, 4) + " parms2 " +
               Hex24(b->parms2) + " system " + Hex(b->system_code, 4);
    }
    // Whatever no decoder knows is still shown, with its opcode, feature set and eight data bytes
    // in hex.
    std::string s = "CSBK opcode " + Hex(p[0] & 0x3Fu, 2) + " fid " + Hex(p[1], 2) + " data ";
    for (int i = 2; i < 10; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", p[i]);
        s += h;
    }
    return s;
}

namespace {

// Fields of a multi-block buffer by first bit (1 = the top bit of byte 0)
// and width, as the standard numbers them.
void PutAt(uint8_t* p, unsigned first, unsigned width, uint64_t value) {
    // Works bit by bit, so a field may start anywhere and cross bytes. With first 17 and width 12
    // the bits are 16 to 27 counted from 0: the whole of byte 2 and the upper half of byte 3. The
    // buffer's length is not known here; the caller must provide for it.
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first - 1 + i;
        const bool one = (value >> (width - 1 - i)) & 1u;
        const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
        // Zeros are written as well as ones, so a field can also be placed in an area that was
        // filled with 0xFF before.
        p[bit / 8] = static_cast<uint8_t>(one ? p[bit / 8] | m : p[bit / 8] & ~m);
    }
}
// The inverse of PutAt, with the first bit read ending up as the most significant. Up to 64 bits
// fit; as there, the caller answers for the length of the buffer.
uint64_t GetAt(const uint8_t* p, unsigned first, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first - 1 + i;
        v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

// Makes a complete burst from ten bytes. The mask belongs to the data type, and the receiving side
// checks with the same pair, for instance kCsbk with kMaskCsbk; a mismatch here gives a burst that
// fails its CRC check there.
Burst Sealed(uint8_t type, const uint8_t* ten, uint16_t mask) {
    Burst b;
    b.data_type = type;
    const dmr::Block12 w = dmr::WithCrc(ten, mask);
    std::copy(w.begin(), w.end(), b.bytes.begin());
    return b;
}

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char h[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02X", p[i]);
        s += h;
    }
    return s;
}

// A range test, so it holds only while the grant opcodes form one run from kOpPvGrant to
// kOpTdGrant with no other PDU among them.
bool IsGrant(uint8_t opcode) { return opcode >= kOpPvGrant && opcode <= kOpTdGrant; }

const char* GrantName(uint8_t opcode) {
    switch (opcode) {
        case kOpPvGrant: return "PV_GRANT";
        case kOpTvGrant: return "TV_GRANT";
        case kOpBtvGrant: return "BTV_GRANT";
        case kOpPdGrant: return "PD_GRANT";
        case kOpTdGrant: return "TD_GRANT";
        default: return "GRANT?";
    }
}

// Frequencies of the absolute channel: MHz (10 bits) and 125 Hz units (13).
void PutFrequency(uint8_t* p, unsigned first, uint32_t hz) {
    // 451012500 Hz becomes 451 and 12500 / 125 = 100. A frequency off the 125 Hz grid is rounded
    // down, and the MHz part must stay below 1024 to fit its ten bits.
    PutAt(p, first, 10, hz / 1000000);
    PutAt(p, first + 10, 13, (hz % 1000000) / 125);
}
// 451 and 100 give 451 * 1000000 + 100 * 125 = 451012500 again. The sum is done in 64 bits and
// narrowed at the end.
uint32_t GetFrequency(const uint8_t* p, unsigned first) {
    return static_cast<uint32_t>(GetAt(p, first, 10) * 1000000 + GetAt(p, first + 10, 13) * 125);
}

// The appended area of a UDT: `blocks` blocks (12 x blocks - 2 bytes),
// all ones unless written.
std::vector<uint8_t> Area(unsigned blocks) { return std::vector<uint8_t>(12 * blocks - 2, 0xFF); }

// Gives the smallest block count whose limit holds n. Anything over the third limit counts as 4,
// so each caller has to refuse input too long for four blocks before it asks.
unsigned ByLimits(size_t n, size_t one, size_t two, size_t three) {
    return n <= one ? 1 : n <= two ? 2 : n <= three ? 3 : 4;
}

// The members of format 5 and the format-9 sub-kinds: {first bit, width}
// over the whole buffer (the appended area starts at bit 97).
struct Field {
    // Counted from 1 at the top bit of the header's first byte, the way PutAt takes it: 97 is the
    // top bit of byte 12, the first appended byte.
    uint16_t first;
    uint8_t width;
};
// The order of a table is the order in which a script lists its values. An empty table means that
// the combination has no members, which UdtMembers treats as a refusal. The tables are static, so
// the reference stays valid.
const std::vector<Field>& MembersOf(uint8_t format, uint8_t sub) {
    // 14 members; the last one ends at bit 176, which is exactly the end of a one-block area of
    // ten bytes (96 + 80).
    static const std::vector<Field> location1 = {{97, 1},   {98, 1},   {99, 1},   {100, 1},  {101, 7},
                                                 {108, 7},  {115, 6},  {121, 14}, {135, 8},  {143, 6},
                                                 {149, 14}, {163, 5},  {168, 6},  {174, 3}};
    // 16 members, two more than the first table. They go on past bit 176, which is why this form
    // takes two blocks.
    static const std::vector<Field> location2 = {{97, 1},   {98, 1},  {99, 1},   {100, 1},  {101, 7}, {108, 7},
                                                 {115, 6},  {121, 14}, {135, 8}, {143, 6},  {149, 14}, {163, 5},
                                                 {168, 6},  {174, 6},  {193, 7}, {200, 9}};
    // The format-9 tables begin after bit 101, because bits 97-101 hold the sub-kind itself.
    static const std::vector<Field> k1 = {{102, 1},  {103, 1}, {104, 1},  {105, 1}, {106, 7},
                                          {113, 7},  {120, 6}, {126, 11}, {137, 8}, {145, 6},
                                          {151, 11}, {162, 6}, {168, 1},  {169, 4}, {173, 4}};
    // The last member ends at bit 224, beyond the 176 of one block; UdtMembers therefore gives
    // this sub-kind two blocks.
    static const std::vector<Field> k2 = {{102, 1},  {103, 1}, {104, 1},  {105, 1},  {106, 7},  {113, 7},
                                          {120, 6},  {126, 11}, {137, 8}, {145, 6},  {151, 11}, {162, 6},
                                          {168, 1},  {169, 8},  {177, 6}, {183, 10}, {193, 10}, {203, 2},
                                          {205, 1},  {209, 16}};
    static const std::vector<Field> k3 = {{102, 3}, {105, 24}, {129, 8}};
    static const std::vector<Field> k8 = {{102, 3}, {105, 8}, {113, 8}, {121, 8}, {129, 3}, {132, 1},
                                          {133, 1}, {134, 3}, {137, 4}, {141, 3}, {144, 1}};
    // Bit 102 belongs to no member and stays 0, as UdtMembers starts from a zeroed buffer.
    static const std::vector<Field> k9 = {{103, 10}, {113, 6}, {119, 10}, {129, 12},
                                          {141, 1},  {142, 6}, {148, 13}, {161, 16}};
    static const std::vector<Field> k11 = {{102, 1},  {103, 1},  {104, 1}, {105, 7},  {112, 6},  {118, 11},
                                           {129, 8},  {137, 6},  {143, 11}, {154, 7}, {161, 10}, {171, 1}};
    static const std::vector<Field> none;
    // For format 5 the sub is not a value from the air: UdtMembers derives it from the number of
    // values given.
    if (format == 5) return sub == 2 ? location2 : location1;
    if (format != 9) return none;
    switch (sub) {
        case 1: return k1;
        case 2: return k2;
        case 3: return k3;
        case 8: return k8;
        case 9: return k9;
        case 11: return k11;
        default: return none;
    }
}

}  // namespace

// Exact, upper-case names only. The script reader and ReplySettings take the 0 as a sign that
// there is no such grant and turn it into an error.
uint8_t GrantOpcode(const std::string& name) {
    if (name == "PV") return kOpPvGrant;
    if (name == "TV") return kOpTvGrant;
    if (name == "BTV") return kOpBtvGrant;
    if (name == "PD") return kOpPdGrant;
    if (name == "TD") return kOpTdGrant;
    return 0;
}

// One block gives a single CSBK burst. Two blocks give a header burst and a final block that
// carries the absolute channel with its two frequencies. DecodeGrant reads the same positions
// back.
Bursts EncodeGrant(const Grant& g) {
    // Room for both blocks as one message of 192 bits, so that fields can be numbered straight
    // through; the second block begins at p + 12.
    uint8_t p[24] = {};
    // The top bit marks the last block, so it is set only when no second block follows.
    p[0] = static_cast<uint8_t>((g.two_block ? 0x00 : 0x80) | (g.opcode & 0x3F));
    // Two blocks: the logical channel 0xFFF says the absolute one follows.
    PutAt(p, 17, 12, g.two_block ? 0xFFF : g.lpcn);
    PutAt(p, 29, 1, g.lcn);
    PutAt(p, 30, 1, g.bit30);
    PutAt(p, 31, 1, g.emergency);
    PutAt(p, 32, 1, g.offset);
    PutAt(p, 33, 24, g.target);
    PutAt(p, 57, 24, g.source);
    if (!g.two_block) return {Sealed(dmr::kCsbk, p, dmr::kMaskCsbk)};
    // The header is sealed from the first ten bytes at this point; the fields written below all
    // lie from bit 97 on and do not touch it.
    Bursts out = {Sealed(dmr::kMbcHeader, p, dmr::kMaskMbc)};
    // The second block: bits 97-192 of the message; its first bit marks
    // the last block.
    PutAt(p, 97, 1, 1);
    PutAt(p, 109, 4, g.code4);
    PutAt(p, 113, 2, g.channel_kind);
    // An abs_lpcn of 0 means it was not given. The grant's own channel is then sent, since the
    // first block could only say 0xFFF.
    PutAt(p, 119, 12, g.abs_lpcn != 0 ? g.abs_lpcn : g.lpcn);
    // 23 bits each: bits 131-153 and 154-176. The second ends with the tenth byte of the block,
    // right before the CRC.
    PutFrequency(p, 131, g.first_hz);
    PutFrequency(p, 154, g.second_hz);
    Burst last;
    last.data_type = dmr::kMbcBlock;
    std::copy(p + 12, p + 22, last.bytes.begin());
    // Computed over this block's ten bytes alone and stored high byte first. It takes no mask,
    // unlike the header's, which goes through Sealed.
    const uint16_t crc = dmr::Crc16(p + 12, 10);
    last.bytes[10] = static_cast<uint8_t>(crc >> 8);
    last.bytes[11] = static_cast<uint8_t>(crc);
    out.push_back(last);
    return out;
}

// Reads a grant from its first ten bytes, or from a joined message of both blocks. It checks
// opcode and byte 1 but no CRC, so the caller must have done that.
std::optional<Grant> DecodeGrant(const uint8_t* p, size_t n) {
    if (n < 10 || !IsGrant(p[0] & 0x3F) || p[1] != 0) return std::nullopt;
    Grant g;
    g.opcode = p[0] & 0x3F;
    g.lpcn = static_cast<uint16_t>(GetAt(p, 17, 12));
    g.lcn = static_cast<uint8_t>(GetAt(p, 29, 1));
    g.bit30 = GetAt(p, 30, 1);
    g.emergency = GetAt(p, 31, 1);
    g.offset = GetAt(p, 32, 1);
    g.target = static_cast<uint32_t>(GetAt(p, 33, 24));
    g.source = static_cast<uint32_t>(GetAt(p, 57, 24));
    // The length decides whether there is a second block, not the last-block flag in byte 0.
    if (n >= 24) {
        g.two_block = true;
        g.code4 = static_cast<uint8_t>(GetAt(p, 109, 4));
        g.channel_kind = static_cast<uint8_t>(GetAt(p, 113, 2));
        g.abs_lpcn = static_cast<uint16_t>(GetAt(p, 119, 12));
        // Puts the real channel in place of the marker. A two-block grant of channel 5 goes out as
        // 0xFFF and 5 and comes back with 5 in both fields.
        if (g.lpcn == 0xFFF) g.lpcn = g.abs_lpcn;
        g.first_hz = GetFrequency(p, 131);
        g.second_hz = GetFrequency(p, 154);
    }
    return g;
}

std::string DescribeGrant(const Grant& g) {
    // The timeslot is held as 0 or 1 and shown as 1 or 2, the way scripts write it.
    std::string s = std::string(GrantName(g.opcode)) + " lpcn " + std::to_string(g.lpcn) + " ts " +
                    std::to_string(g.lcn + 1) + " target " + Hex24(g.target) + " source " + Hex24(g.source);
    if (g.emergency) s += " emergency";
    if (g.bit30) s += " bit30";
    if (g.offset) s += " offset";
    if (g.two_block) {
        s += " abs " + std::to_string(g.abs_lpcn) + " kind " + std::to_string(g.channel_kind) + " tx " +
             std::to_string(g.first_hz) + " rx " + std::to_string(g.second_hz);
    }
    return s;
}

// Builds the header burst and one to four half-rate blocks behind it. The header has its own CRC;
// the appended data share one that sits at the end of the last block.
Bursts EncodeUdt(const Udt& u) {
    uint8_t h[10] = {};
    PutAt(h, 1, 1, u.group);
    PutAt(h, 2, 1, u.ack);
    PutAt(h, 3, 1, u.emergency);
    PutAt(h, 4, 1, u.option);
    PutAt(h, 5, 4, 0);  // DPF: unified data transport
    PutAt(h, 9, 4, u.sap);
    PutAt(h, 13, 4, u.format);
    PutAt(h, 17, 24, u.destination);
    PutAt(h, 41, 24, u.source);
    PutAt(h, 65, 5, u.pad_nibbles);
    // Kept within 1 to 4, so that the count less one fits the two-bit field below.
    const unsigned blocks = std::max(1u, std::min(4u, u.blocks()));
    PutAt(h, 71, 2, blocks - 1);
    PutAt(h, 73, 1, u.sf);
    PutAt(h, 74, 1, u.pf);
    PutAt(h, 75, 6, u.opcode);
    Bursts out = {Sealed(dmr::kDataHeader, h, dmr::kMaskData)};
    std::vector<uint8_t> area = u.data;
    // Four blocks of 12 bytes less the two of the CRC make 46; one block holds 10. Short data are
    // filled up with ones and longer data are cut to the area.
    area.resize(12 * blocks - 2, 0xFF);
    for (unsigned i = 0; i < blocks; ++i) {
        Burst b;
        b.data_type = dmr::kRateHalf;
        const bool last = i + 1 == blocks;
        // Each block takes 12 bytes of the area but the last, which takes 10 and leaves room for
        // the CRC. With two blocks that is 12 + 10 = 22, the size of the area.
        std::copy(area.begin() + 12 * i, area.begin() + 12 * i + (last ? 10 : 12), b.bytes.begin());
        if (last) {
            // Covers the area of all the blocks together, so it is worked out only once, and
            // includes the padding.
            const uint16_t crc = dmr::Crc16(area.data(), area.size());
            b.bytes[10] = static_cast<uint8_t>(crc >> 8);
            b.bytes[11] = static_cast<uint8_t>(crc);
        }
        out.push_back(b);
    }
    return out;
}

// Takes the header and its blocks as one run of 12-byte pieces and refuses a wrong length, a bad
// header CRC, another packet format or a bad data CRC. The smallest input is one header and one
// block, 24 bytes.
std::optional<Udt> DecodeUdt(const uint8_t* p, size_t n) {
    if (n < 24 || n % 12 != 0 || !dmr::CrcOk(p, dmr::kMaskData) || GetAt(p, 5, 4) != 0) return std::nullopt;
    Udt u;
    u.group = GetAt(p, 1, 1);
    u.ack = GetAt(p, 2, 1);
    u.emergency = GetAt(p, 3, 1);
    u.option = GetAt(p, 4, 1);
    u.sap = static_cast<uint8_t>(GetAt(p, 9, 4));
    u.format = static_cast<uint8_t>(GetAt(p, 13, 4));
    u.destination = static_cast<uint32_t>(GetAt(p, 17, 24));
    u.source = static_cast<uint32_t>(GetAt(p, 41, 24));
    u.pad_nibbles = static_cast<uint8_t>(GetAt(p, 65, 5));
    const unsigned blocks = static_cast<unsigned>(GetAt(p, 71, 2)) + 1;
    u.sf = GetAt(p, 73, 1);
    u.pf = GetAt(p, 74, 1);
    u.opcode = static_cast<uint8_t>(GetAt(p, 75, 6));
    // The header's own count has to agree with the length: a count field of 1 means two blocks, so
    // n must be 36.
    if (n != 12 * (blocks + 1)) return std::nullopt;
    // Everything after the header but the two CRC bytes; padding stays in, and pad_nibbles tells
    // how much of it there is.
    u.data.assign(p + 12, p + 12 + 12 * blocks - 2);
    const uint16_t crc = dmr::Crc16(u.data.data(), u.data.size());
    // Compared byte by byte against the end of the buffer, high byte first as EncodeUdt wrote it.
    if (p[n - 2] != static_cast<uint8_t>(crc >> 8) || p[n - 1] != static_cast<uint8_t>(crc)) return std::nullopt;
    return u;
}

std::string DescribeUdt(const Udt& u) {
    // Two opcodes count as uplink; any other is described as downlink.
    const bool up = u.opcode == kUdtUp || u.opcode == kUdtUpAlt;
    std::string s = std::string(up ? "C_UDTHU" : "C_UDTHD") + " opcode " + Hex(u.opcode, 2) + " format " +
                    std::to_string(u.format);
    // The sub-kind is the top five bits of the first appended byte: 0x48 >> 3 is 9.
    if (u.format == 9 && !u.data.empty()) s += " sub " + std::to_string(u.data[0] >> 3);
    s += " destination " + Hex24(u.destination) + " source " + Hex24(u.source) + " blocks " +
         std::to_string(u.blocks()) + " pad " + std::to_string(u.pad_nibbles);
    if (u.group) s += " group";
    if (u.ack) s += " ack";
    if (u.sf) s += " sf";
    if (u.option) s += " option";
    return s + " data " + HexBytes(u.data.data(), u.data.size());
}

// Format 0 has no length field: a 0 bit followed by ones up to the end of the area marks where the
// data stop. last_bits says how many top bits of the last byte are data. When the input is
// refused, *u is left as it was.
bool UdtBinary(Udt* u, const std::vector<uint8_t>& bytes, unsigned last_bits) {
    if (bytes.empty() || last_bits < 1 || last_bits > 8) return false;
    // Three bytes with last_bits 5 make 8 * 2 + 5 = 21 bits.
    const size_t bits = 8 * (bytes.size() - 1) + last_bits;
    // Each limit is one bit less than the area holds, because the end mark needs at least one: 80
    // bits carry 79, 176 carry 175, 272 carry 271 and 368 carry 367.
    const unsigned blocks = bits < 80 ? 1 : bits <= 175 ? 2 : bits <= 271 ? 3 : 4;
    const size_t room = 12 * blocks - 2;
    if (bits > 367 || bytes.size() > room || (bytes.size() == room && last_bits > 7)) return false;
    u->format = 0;
    u->pad_nibbles = 0;
    u->data = Area(blocks);
    std::copy(bytes.begin(), bytes.end(), u->data.begin());
    uint8_t& last = u->data[bytes.size() - 1];
    if (last_bits < 8) {
        // The unused bits are ones but the first, which ends the data.
        const uint8_t unused = static_cast<uint8_t>((1u << (8 - last_bits)) - 1);
        // With last_bits 5 the unused mask is 111 and its half is 011: five data bits stay, then
        // the 0 that ends them, then two ones.
        last = static_cast<uint8_t>((last & ~unused) | (unused >> 1));
    } else {
        // The last data byte is full, so the end mark opens the next one: 0x7F is a 0 and seven
        // ones.
        u->data[bytes.size()] = 0x7F;
    }
    return true;
}

// One byte with the header's six bits comes first, then the addresses at three bytes each. Places
// without an address are sent as 0, and pad_nibbles does not count them.
bool UdtAddresses(Udt* u, uint8_t header, const std::vector<uint32_t>& addresses) {
    if (addresses.empty() || addresses.size() > 15 || header > 63) return false;
    // k blocks have 12k - 2 bytes, enough for the first byte and 4k - 1 addresses. So 3 addresses
    // give 7 / 4 = 1 block, 4 give 2 and the limit of 15 gives 4.
    const unsigned blocks = static_cast<unsigned>((addresses.size() + 4) / 4);
    u->format = 1;
    u->pad_nibbles = 0;
    u->data.assign(12 * blocks - 2, 0);
    // The 12 bytes in front stand for the UDT header and are dropped again below; they only let
    // the positions count from the start of the message.
    std::vector<uint8_t> whole(12 + u->data.size(), 0);
    PutAt(whole.data(), 99, 6, header);
    for (unsigned i = 0; i < 4 * blocks - 1; ++i)
        PutAt(whole.data(), 105 + 24 * i, 24, i < addresses.size() ? addresses[i] : 0);
    std::copy(whole.begin() + 12, whole.end(), u->data.begin());
    return true;
}

// Each digit is checked before *u is changed, so a refused string leaves the UDT as it was.
bool UdtBcd(Udt* u, const std::string& digits) {
    if (digits.empty() || digits.size() > 92) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    // Two digits a byte: areas of 10, 22, 34 and 46 bytes hold 20, 44, 68 and 92 digits.
    const unsigned blocks = ByLimits(digits.size(), 20, 44, 68);
    u->format = 2;
    u->data = Area(blocks);
    for (size_t i = 0; i < digits.size(); ++i) {
        uint8_t& b = u->data[i / 2];
        const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
        // The first digit of a pair takes the upper half of the byte. After an odd number of
        // digits the lower half keeps the 0xF it was filled with.
        b = i % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | d << 4) : static_cast<uint8_t>((b & 0xF0) | d);
    }
    // The free half-bytes: 5 digits in one block leave 20 - 5 = 15.
    u->pad_nibbles = static_cast<uint8_t>(2 * u->data.size() - digits.size());
    return true;
}

// Packs seven bits a character without gaps. 11, 25, 38 and 52 characters are the most that fit
// one to four blocks, as 77, 175, 266 and 364 bits.
bool UdtText7(Udt* u, const std::string& text) {
    if (text.empty() || text.size() > 52) return false;
    const unsigned blocks = ByLimits(text.size(), 11, 25, 38);
    u->format = 3;
    std::vector<uint8_t> area(12 * blocks - 2, 0);
    // The mask drops the top bit of a character, so a byte above 0x7F is sent as a different
    // character and not refused.
    for (size_t i = 0; i < text.size(); ++i) PutAt(area.data(), static_cast<unsigned>(1 + 7 * i), 7, text[i] & 0x7F);
    // Rounded up to whole half-bytes: 3 characters are 21 bits, which is 6 of them and leaves 20 -
    // 6 = 14 as padding.
    const size_t used = (7 * text.size() + 3) / 4;
    // Only whole unused half-bytes are set to ones. The spare bits of the last one in use stay 0
    // from the initial fill.
    for (size_t nib = used; nib < 2 * area.size(); ++nib)
        PutAt(area.data(), static_cast<unsigned>(1 + 4 * nib), 4, 0xF);
    u->data = area;
    u->pad_nibbles = static_cast<uint8_t>(24 * blocks - 4 - used);
    return true;
}

namespace {
// Shared by formats 4 and 7. The limits count bytes, so UTF-16 text gets half as many units as the
// 8-bit text gets characters.
bool TextBytes(Udt* u, uint8_t format, const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > 46) return false;
    const unsigned blocks = ByLimits(bytes.size(), 10, 22, 34);
    u->format = format;
    u->data = Area(blocks);
    std::copy(bytes.begin(), bytes.end(), u->data.begin());
    // Two half-bytes for each free byte: 7 bytes in one block leave 24 - 4 - 14 = 6.
    u->pad_nibbles = static_cast<uint8_t>(24 * blocks - 4 - 2 * bytes.size());
    return true;
}
}  // namespace

bool UdtText8(Udt* u, const std::string& text) {
    return TextBytes(u, 4, std::vector<uint8_t>(text.begin(), text.end()));
}

// High byte first. A character outside the basic plane is two units and passes as such; 23 units
// fill the 46 bytes that TextBytes accepts.
bool UdtUtf16(Udt* u, const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return TextBytes(u, 7, bytes);
}

// The length alone tells the address family: 4 bytes go into one block, 16 need the 22 bytes of
// two. The bytes behind the address are zeros here, not ones.
bool UdtIp(Udt* u, const std::vector<uint8_t>& address) {
    if (address.size() != 4 && address.size() != 16) return false;
    const unsigned blocks = address.size() == 16 ? 2 : 1;
    u->format = 6;
    u->pad_nibbles = 0;
    u->data.assign(12 * blocks - 2, 0);
    std::copy(address.begin(), address.end(), u->data.begin());
    return true;
}

bool UdtBytes(Udt* u, uint8_t format, const std::vector<uint8_t>& bytes) {
    if ((format != 8 && format != 11) || bytes.empty() || bytes.size() > 46) return false;
    const unsigned blocks = ByLimits(bytes.size(), 10, 22, 34);
    u->format = format;
    u->data = Area(blocks);
    std::copy(bytes.begin(), bytes.end(), u->data.begin());
    // Only format 8 reports its padding: 7 bytes in one block give 2 * (12 - 7 - 2) = 6. Format 11
    // sends 0 there.
    u->pad_nibbles = format == 8 ? static_cast<uint8_t>(2 * (12 * blocks - bytes.size() - 2)) : 0;
    return true;
}

// A flag byte and a three-byte address come before the data, so each limit is four bytes below the
// size of the area: 6, 18, 30 and 42. Empty data are accepted.
bool UdtFormat10(Udt* u, bool flag, uint32_t address, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > 42) return false;
    const unsigned blocks = ByLimits(bytes.size(), 6, 18, 30);
    u->format = 10;
    u->data = Area(blocks);
    std::vector<uint8_t> whole(12, 0);
    whole.insert(whole.end(), u->data.begin(), u->data.end());
    PutAt(whole.data(), 97, 8, flag ? 1 : 0);
    PutAt(whole.data(), 105, 24, address);
    std::copy(whole.begin() + 12, whole.end(), u->data.begin());
    // Behind the flag byte and the address, which together take the first four bytes.
    std::copy(bytes.begin(), bytes.end(), u->data.begin() + 4);
    // Three bytes in one block leave 24 - 12 - 6 = 6 half-bytes; six bytes leave none.
    u->pad_nibbles = static_cast<uint8_t>(24 * blocks - 12 - 2 * bytes.size());
    return true;
}

// Places a list of numbers in the fields that MembersOf lists for the format. All values are
// checked before *u is written, so a refusal leaves it untouched.
bool UdtMembers(Udt* u, uint8_t format, uint8_t sub, const std::vector<uint32_t>& values) {
    uint8_t table_sub = sub;
    unsigned blocks = 1;
    if (format == 5) {
        if (values.size() != 14 && values.size() != 16) return false;
        // For format 5 the sub passed in is not used: 14 values mean the one-block table and 16
        // the two-block table.
        table_sub = values.size() == 16 ? 2 : 1;
        blocks = table_sub;
    } else if (format == 9) {
        blocks = sub == 2 ? 2 : 1;
    } else {
        return false;
    }
    const std::vector<Field>& fields = MembersOf(format, table_sub);
    // An unknown format-9 sub-kind has an empty table and is refused here, even when no values are
    // given.
    if (fields.empty() || values.size() != fields.size()) return false;
    std::vector<uint8_t> whole(12 + 12 * blocks - 2, 0);
    if (format == 9) PutAt(whole.data(), 97, 5, sub);
    for (size_t i = 0; i < fields.size(); ++i) {
        // A value too large for its field is refused and not cut: a width of 5 takes at most 31.
        // The test on the width avoids shifting a 32-bit value by 32 or more, which is undefined.
        if (fields[i].width < 32 && values[i] >> fields[i].width != 0) return false;
        PutAt(whole.data(), fields[i].first, fields[i].width, values[i]);
    }
    u->format = format;
    u->pad_nibbles = 0;
    u->data.assign(whole.begin() + 12, whole.end());
    return true;
}

bool UdtFormat9Text(Udt* u, uint8_t sub, const std::string& text) {
    if (sub < 4 || sub > 7 || text.size() > 44) return false;
    const unsigned blocks = static_cast<unsigned>((text.size() + 2) / 12 + 1);
    u->format = 9;
    u->pad_nibbles = 0;
    u->data.assign(12 * blocks - 2, 0);
    // The sub-kind takes the top five bits, where DescribeUdt reads it back: 4 becomes 0x20.
    u->data[0] = static_cast<uint8_t>(sub << 3);
    u->data[1] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), u->data.begin() + 2);
    return true;
}

Burst EncodeAppended(const Appended& a) {
    uint8_t p[10] = {};
    // The raw bytes fill bytes 1 to 6. The fields below lie in byte 0 and, for the address, in
    // bytes 7 to 9, so none of them overwrites the others.
    std::copy(a.raw.begin(), a.raw.end(), p + 1);  // bits 9-56
    PutAt(p, 1, 4, a.kind);
    PutAt(p, 5, 2, a.value);
    PutAt(p, 7, 1, a.raw_follows);
    PutAt(p, 57, 24, a.address);
    return Sealed(kUsbd, p, kMaskUsbd);
}

// Refuses nothing: whatever the ten bytes hold, a value comes back. T3Site::OnReception relies on
// that when it uses the result without a test.
std::optional<Appended> DecodeAppended(const uint8_t* ten) {
    Appended a;
    a.kind = static_cast<uint8_t>(GetAt(ten, 1, 4));
    a.value = static_cast<uint8_t>(GetAt(ten, 5, 2));
    a.raw_follows = GetAt(ten, 7, 1);
    std::copy(ten + 1, ten + 7, a.raw.begin());
    a.address = static_cast<uint32_t>(GetAt(ten, 57, 24));
    return a;
}

// Accepts kind 0 only; for other kinds the caller falls back on DecodeAppended. From bit 7 on the
// fields follow each other without a gap, the last one ending at bit 80, the end of the ten bytes.
std::optional<AppendedUp> DecodeAppendedUp(const uint8_t* ten) {
    AppendedUp a;
    a.kind = static_cast<uint8_t>(GetAt(ten, 1, 4));
    if (a.kind != 0) return std::nullopt;
    a.value = static_cast<uint8_t>(GetAt(ten, 5, 2));
    a.a = static_cast<uint32_t>(GetAt(ten, 7, 25));
    a.b = static_cast<uint32_t>(GetAt(ten, 32, 24));
    a.c = static_cast<uint8_t>(GetAt(ten, 56, 3));
    a.d = static_cast<uint8_t>(GetAt(ten, 59, 7));
    a.e = static_cast<uint8_t>(GetAt(ten, 66, 4));
    a.f = static_cast<uint8_t>(GetAt(ten, 70, 3));
    a.g = static_cast<uint8_t>(GetAt(ten, 73, 8));
    return a;
}

const char* ReasonClass(uint8_t reason) {
    static const char* const names[4] = {"refuse", "accept", "queue", "wait"};
    // The top two bits pick the name, so the index cannot leave the table: 0x60 >> 6 is 1, accept.
    // The class words of an 'on acku' line are listed in this same order and have to stay so.
    return names[reason >> 6];
}

// Plain SHA-1 over a copy of the input with its padding. DefaultKey passes 16 bytes: with the
// 0x80, 39 zeros and 8 length bytes that is one block of 64.
std::array<uint8_t, 20> Sha1(const uint8_t* p, size_t n) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m(p, p + n);
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // Taken from n and not from m.size(), which has grown by the padding already.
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
        // The result of each block is added to the state, which is the starting point for the next
        // block.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i) {
        // High byte first, whatever the byte order of the host.
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    }
    return out;
}

// RC4 keyed with the three challenge bytes followed by the 16 key bytes; the response is three
// bytes of its key stream. It has 24 bits and so fits the address field in which the radio sends
// it back, which OnAcku compares.
uint32_t AuthResponse(uint32_t challenge, const Key& key) {
    // Only the low 24 bits of the challenge count. The key is copied in behind them, so 3 + 16
    // fill the array.
    uint8_t k[19] = {static_cast<uint8_t>(challenge >> 16), static_cast<uint8_t>(challenge >> 8),
                     static_cast<uint8_t>(challenge)};
    std::copy(key.begin(), key.end(), k + 3);
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The narrowing to eight bits is the modulo 256 that the algorithm wants; the index i % 19
        // repeats the key over the 256 steps.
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
    // The first 256 bytes of the stream are thrown away. The number is part of the result: with
    // another one the responses no longer match.
    for (int n = 0; n < 256; ++n) next();
    // Separate declarators run from left to right. Three calls inside one expression would have no
    // fixed order, and the bytes could come out swapped.
    const uint32_t k0 = next(), k1 = next(), k2 = next();
    return k0 << 16 | k1 << 8 | k2;
}

// The key is the first 16 of the 20 bytes of a SHA-1 over the serial, high byte first, and up to
// 12 characters of text. Shorter text leaves zeros behind it and longer text is cut.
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

// Takes an even number of digits, at least two. On failure *out may hold the bytes read so far, so
// callers must look at the result first.
bool HexBytes(const std::string& s, std::vector<uint8_t>* out) {
    if (s.size() % 2 != 0 || s.empty()) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        // sscanf alone would take one digit and stop, reading 1g as 1, or skip a leading space.
        // That is why both characters are tested as well.
        if (std::sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1 || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

using t3::Hex;
using t3::Hex24;

// key=value of a script token.
bool KeyValue(const std::string& token, std::string* key, std::string* value) {
    // Cuts at the first '=', so the value may contain more of them and may be empty; the key may
    // not. When there is none, both outputs are left as they were, which callers with empty
    // strings rely on.
    const size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = token.substr(0, eq);
    *value = token.substr(eq + 1);
    return true;
}

bool NumberList(const std::string& s, std::vector<uint32_t>* out) {
    out->clear();
    size_t start = 0;
    // start may equal the size, so a comma at the end leads to one more, empty item that goes
    // through ParseUnsigned like the others.
    while (start <= s.size()) {
        const size_t comma = s.find(',', start);
        const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t v = 0;
        if (!ParseUnsigned(item, &v) || v > 0xFFFFFFFF) return false;
        out->push_back(static_cast<uint32_t>(v));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !out->empty();
}

// The grant settings shared by replies and script grants: lpcn=N [ts=1|2]
// [blocks=1|2] [emergency] [bit30] [offset]. "" when taken.
std::string GrantSetting(const std::string& token, t3::Grant* g, bool* have_lpcn) {
    std::string key, value;
    uint64_t v = 0;
    // The bare words come first, as KeyValue would refuse them for having no '='.
    if (token == "emergency") g->emergency = true;
    else if (token == "bit30") g->bit30 = true;
    else if (token == "offset") g->offset = true;
    else if (!KeyValue(token, &key, &value) || !ParseUnsigned(value, &v)) return "bad grant setting '" + token + "'";
    else if (key == "lpcn" && v <= 0xFFF) {
        // Channel 0 is a valid number, so the caller learns through have_lpcn, and not from the
        // value, that a channel was given.
        g->lpcn = static_cast<uint16_t>(v);
        *have_lpcn = true;
    } else if (key == "ts" && (v == 1 || v == 2)) g->lcn = static_cast<uint8_t>(v - 1);
    else if (key == "blocks" && (v == 1 || v == 2)) g->two_block = v == 2;
    else return "bad grant setting '" + token + "'";
    return "";
}

// REPLY of an 'on rand' or 'on acku' line from token `i` on.
std::string ReplySettings(const std::vector<std::string>& t, size_t i, T3SiteReply* r) {
    // A reply is exactly one of ackd, grant and ahoy. have_what closes those branches after the
    // first, so a second one falls through to GrantSetting and is refused there.
    bool have_what = false, have_lpcn = false;
    for (; i < t.size(); ++i) {
        std::string key, value;
        uint64_t v = 0;
        // KeyValue runs in this first test on each round, and the branches below use the key and
        // value it filled in. For a bare word both stay empty and only 'ahoy' or a grant word can
        // match.
        if (KeyValue(t[i], &key, &value) && key == "ackd" && ParseUnsigned(value, &v) && v <= 0xFF && !have_what) {
            r->send = T3SiteReply::Send::kAckd;
            r->ackd_reason = static_cast<uint8_t>(v);
            have_what = true;
        } else if (key == "grant" && !have_what) {
            r->send = T3SiteReply::Send::kGrant;
            r->grant.opcode = t3::GrantOpcode(value);
            if (r->grant.opcode == 0) return "a grant is PV, TV, BTV, PD or TD";
            have_what = true;
        } else if (t[i] == "ahoy" && !have_what) {
            r->send = T3SiteReply::Send::kAhoy;
            have_what = true;
        } else if (key == "info" && ParseUnsigned(value, &v) && v <= 0x7F) {
            // 127 is the most that the seven-bit field of the acknowledgement holds.
            r->ackd_info = static_cast<uint8_t>(v);
        } else if (key == "from" && ParseUnsigned(value, &v) && v <= 0xFFFFFF) {
            r->ackd_from = static_cast<uint32_t>(v);
        } else if (key == "status" && r->on == T3SiteReply::On::kRand && ParseUnsigned(value, &v) && v <= 127) {
            // Only a request carries a status, so the setting is refused for a reply to a C_ACKU.
            // OnRand puts a seven-bit value together to compare with it.
            r->status = static_cast<uint8_t>(v);
        } else if (key == "delay" && ParseUnsigned(value, &v) && v <= 3600000) {
            // At most one hour.
            r->delay_ms = v;
        } else if (const std::string e = GrantSetting(t[i], &r->grant, &have_lpcn); !e.empty()) {
            return "bad reply setting '" + t[i] + "'";
        }
    }
    if (!have_what) return "a reply needs ackd=REASON, grant=PV|TV|BTV|PD|TD or ahoy";
    // Checked after the loop, because lpcn=N may come before or after the grant word.
    if (r->send == T3SiteReply::Send::kGrant && !have_lpcn) return "a grant needs lpcn=N";
    return "";
}

// The content of a script UDT: hex=, text=, digits=, values=, addresses=
// by its format (and sub-kind).
std::string UdtContent(t3::Udt* u, uint8_t format, int sub, uint8_t flag, unsigned bits, const std::string& key,
                       const std::string& value) {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> numbers;
    // Stays false when the key does not go with the format, such as digits for anything but format
    // 2, and when the builder refuses the content; both end in the message at the bottom.
    bool ok = false;
    if (key == "hex") {
        if (!HexBytes(value, &bytes)) return "bad hex";
        // Only format 0 has a use for the number of bits in the last byte.
        if (format == 0) ok = t3::UdtBinary(u, bytes, bits);
        else if (format == 6) ok = t3::UdtIp(u, bytes);
        else if (format == 8 || format == 11) ok = t3::UdtBytes(u, format, bytes);
        else if (format == 4) ok = t3::UdtText8(u, std::string(bytes.begin(), bytes.end()));
        else if (format == 10) {
            if (bytes.size() < 3) return "format 10 takes the address (3 bytes) then the data";
            // The bytes 00 12 34 give the address 0x001234; what follows them is the data and may
            // be empty.
            const uint32_t address = static_cast<uint32_t>(bytes[0]) << 16 | bytes[1] << 8 | bytes[2];
            ok = t3::UdtFormat10(u, flag != 0, address, std::vector<uint8_t>(bytes.begin() + 3, bytes.end()));
        }
    } else if (key == "text") {
        if (format == 3) ok = t3::UdtText7(u, value);
        else if (format == 4) ok = t3::UdtText8(u, value);
        else if (format == 7) ok = t3::UdtUtf16(u, std::u16string(value.begin(), value.end()));
        else if (format == 9) ok = t3::UdtFormat9Text(u, static_cast<uint8_t>(sub), value);
    } else if (key == "digits") {
        if (format == 2) ok = t3::UdtBcd(u, value);
    } else if (key == "addresses") {
        if (format == 1 && NumberList(value, &numbers)) ok = t3::UdtAddresses(u, flag, numbers);
    } else if (key == "values") {
        // A sub that was not given comes in as -1 and is passed on as 0. Format 5 ignores it,
        // while format 9 has no table for 0 and refuses.
        if ((format == 5 || format == 9) && NumberList(value, &numbers))
            ok = t3::UdtMembers(u, format, static_cast<uint8_t>(sub < 0 ? 0 : sub), numbers);
    } else {
        return "bad udt setting '" + key + "'";
    }
    return ok ? "" : "the " + key + " does not fit format " + std::to_string(format);
}

// A script line sent on a payload carrier (after "at SECONDS"):
//   idle LPCN [count=N] [gap=FRAMES] [ts=1|2]
//   voice LPCN ADDRESS from=ADDRESS [group] [fid=N] [options=N] [headers=N]
//       [superframes=N] [alias=TEXT] [alias-format=0..3] [maker-alias=TEXT]
//       [gps=LAT,LON] [gps-error=0..7] [ts=1|2]
//   clear LPCN ADDRESS from=ADDRESS [group] [channel=N] [ts=1|2]
//   protect LPCN ADDRESS from=ADDRESS kind=0..7 [group] [ts=1|2]
std::string PayloadAction(const std::vector<std::string>& t, T3SiteAction* a,
                          const std::function<bool(uint64_t)>& known_carrier) {
    // The caller has made sure of four words, so t[2] and t[3] exist.
    const std::string& what = t[2];
    uint64_t v = 0;
    if (!ParseUnsigned(t[3], &v) || !known_carrier(v))
        return "'" + what + "' needs a payload carrier named before (on payload LPCN ...)";
    // Set for each action that comes through here. Act uses *a.on for these kinds without a test,
    // so a new payload action has to set it too.
    a->on = static_cast<uint16_t>(v);
    size_t i = 4;
    uint32_t target = 0;
    if (what != "idle") {
        if (t.size() < 5 || !ParseUnsigned(t[4], &v) || v > 0xFFFFFF) return "'" + what + "' needs LPCN ADDRESS";
        target = static_cast<uint32_t>(v);
        i = 5;
    }
    bool have_source = false, have_kind = false, group = false, have_gps = false, have_gps_error = false;
    uint32_t source = 0;
    for (; i < t.size(); ++i) {
        std::string key, value;
        const std::string bad = "bad " + what + " setting '" + t[i] + "'";
        if (t[i] == "group" && what != "idle") {
            group = true;
            continue;
        }
        if (!KeyValue(t[i], &key, &value)) return bad;
        if (key == "alias" && what == "voice") {
            if (value.empty()) return bad;
            a->voice.alias_text = value;
            // The format is 1 unless alias-format names another; as that setting writes its value
            // directly, the two may come in either order.
            if (!a->voice.alias_format) a->voice.alias_format = 1;
            continue;
        }
        if (key == "maker-alias" && what == "voice") {
            if (value.empty() || value.size() > 7) return bad;
            a->voice.maker_alias = value;
            continue;
        }
        if (key == "gps" && what == "voice") {
            const size_t comma = value.find(',');
            if (comma == std::string::npos) return bad;
            const std::string lat = value.substr(0, comma), lon = value.substr(comma + 1);
            char* end = nullptr;
            const double la = std::strtod(lat.c_str(), &end);
            // The range is written as a negated test so that a NaN, which strtod accepts, is
            // refused too: each comparison with it is false. A nonzero *end means that text was
            // left over after the number.
            if (lat.empty() || *end != 0 || !(la >= -90 && la <= 90)) return bad;
            const double lo = std::strtod(lon.c_str(), &end);
            if (lon.empty() || *end != 0 || !(lo >= -180 && lo <= 180)) return bad;
            // gps-error may have come first and made the object already; it must not be replaced,
            // or the error value would be lost.
            if (!a->voice.gps) a->voice.gps.emplace();
            have_gps = true;
            a->voice.gps->latitude = t3::LatitudeSteps(la);
            a->voice.gps->longitude = t3::LongitudeSteps(lo);
            continue;
        }
        // The settings that are not numbers have been dealt with above; all that remain are
        // numeric.
        if (!ParseUnsigned(value, &v)) return bad;
        if (key == "ts" && (v == 1 || v == 2)) a->ts = static_cast<unsigned>(v - 1);
        else if (key == "from" && what != "idle" && v <= 0xFFFFFF) {
            source = static_cast<uint32_t>(v);
            have_source = true;
        } else if (what == "idle" && key == "count" && v >= 1 && v <= 1000) a->count = static_cast<unsigned>(v);
        else if (what == "idle" && key == "gap" && v <= 100) a->gap = static_cast<unsigned>(v);
        else if (what == "voice" && key == "fid" && (v == 0 || v == 0x10 || v == 0x58)) a->voice.lc.fid = static_cast<uint8_t>(v);
        else if (what == "voice" && key == "options" && v <= 0xFF) a->voice.lc.options = static_cast<uint8_t>(v);
        else if (what == "voice" && key == "headers" && v <= 10) a->voice.headers = static_cast<unsigned>(v);
        else if (what == "voice" && key == "superframes" && v >= 1 && v <= 1000)
            a->voice.superframes = static_cast<unsigned>(v);
        else if (what == "voice" && key == "alias-format" && v <= 3) a->voice.alias_format = static_cast<uint8_t>(v);
        else if (what == "voice" && key == "gps-error" && v <= 7) {
            if (!a->voice.gps) a->voice.gps.emplace();
            have_gps_error = true;
            a->voice.gps->error = static_cast<uint8_t>(v);
        } else if (what == "clear" && key == "channel" && v <= 0xFFF) a->clear.lpcn = static_cast<uint16_t>(v);
        else if (what == "protect" && key == "kind" && v <= 7) {
            a->protect.kind = static_cast<uint8_t>(v);
            have_kind = true;
        } else return bad;
    }
    // Idle bursts have no parties, so this returns before the source is asked for.
    if (what == "idle") {
        a->kind = T3SiteAction::Kind::kIdle;
        return "";
    }
    if (!have_source) return "'" + what + "' needs from=ADDRESS";
    if (what == "voice") {
        a->kind = T3SiteAction::Kind::kVoice;
        a->voice.lc.group = group;
        a->voice.lc.target = target;
        a->voice.lc.source = source;
        // Encodes once as a trial, so that an alias too long for its format is reported with the
        // script and not when the voice is sent.
        if (!a->voice.alias_text.empty() && t3::EncodeTalkerAlias(*a->voice.alias_format, a->voice.alias_text).empty())
            return "the alias does not fit four LCs in format " + std::to_string(*a->voice.alias_format);
        // An error value alone would have created a position that nobody gave.
        if (have_gps_error && !have_gps) return "gps-error=N goes with gps=LAT,LON";
    } else if (what == "clear") {
        a->kind = T3SiteAction::Kind::kClear;
        a->clear.group = group;
        a->clear.target = target;
        a->clear.source = source;
    } else {
        if (!have_kind) return "'protect' needs kind=0..7";
        a->kind = T3SiteAction::Kind::kProtect;
        a->protect.group = group;
        a->protect.target = target;
        a->protect.source = source;
    }
    return "";
}

}  // namespace

// Works on a local configuration and hands it over only at the end, so *out is untouched when a
// line is refused. The three lambdas share it by reference: take reads settings, finish looks for
// missing ones and script reads the 'on' and 'at' lines.
bool ParseT3Site(const std::vector<AirFileLine>& lines, T3SiteConfig* out, std::string* error) {
    T3SiteConfig c;
    bool have_system = false;
    auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        // challenge and level come before the number test, since one is a word and the other may
        // be negative.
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
        // Also false when the value is no number at all, because num is part of it.
        auto in = [&](uint64_t lo, uint64_t hi) { return num && v >= lo && v <= hi; };
        // A known key with a value out of range falls through to the list of names at the end and
        // becomes kBadValue; a name not listed there is kUnknownKey. A new setting therefore has
        // to be added in both places.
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
        // A frequency of 0 cannot be set, so it shows that none was given. A system code of 0 is
        // valid and needs its own flag.
        if (c.freq_hz == 0) return "freq=HZ is missing";
        if (!have_system) return "system=CODE is missing";
        return "";
    };
    // A payload carrier named before the line that sends on it.
    const auto known_carrier = [&c](uint64_t lpcn) {
        // Looks at the carriers read so far, which is what makes the order of the lines matter.
        return std::any_of(c.payloads.begin(), c.payloads.end(),
                           [lpcn](const T3SitePayload& p) { return p.lpcn == lpcn; });
    };
    auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        uint64_t v = 0;
        // An 'on' with no second word is taken here as well and gets the message below; the later
        // branches can then read t[1].
        if (t[0] == "on" && (t.size() < 2 || t[1] == "radio")) {
            if (t.size() < 3 || !ParseUnsigned(t[2], &v) || v == 0 || v > 0xFFFFFF)
                return "expected 'on radio ADDRESS (key=HEX32 | serial=N) [refuse]'";
            T3SiteRadio r;
            r.address = static_cast<uint32_t>(v);
            // One of key and serial is enough. If a line has both, KeyOf prefers the key.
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
        if (t[0] == "on" && t.size() >= 2 && t[1] == "rand") {
            T3SiteReply r;
            r.on = T3SiteReply::On::kRand;
            // Registration is left out because OnRand answers it itself and does not look at the
            // replies.
            if (t.size() < 4 || !ParseUnsigned(t[2], &v) || v > 15 || v == t3::kServiceRegistration)
                return "expected 'on rand KIND REPLY' (kind 0..15 but 14)";
            r.kind = static_cast<uint8_t>(v);
            if (const std::string e = ReplySettings(t, 3, &r); !e.empty()) return e;
            c.replies.push_back(r);
            return "";
        }
        if (t[0] == "on" && t.size() >= 2 && t[1] == "acku") {
            T3SiteReply r;
            r.on = T3SiteReply::On::kAcku;
            // The position in this list is the class number, the top two bits of a reason, and has
            // to match ReasonClass.
            static const std::vector<std::string> classes = {"refuse", "accept", "queue", "wait"};
            if (t.size() < 4) return "expected 'on acku (accept|refuse|queue|wait|REASON) REPLY'";
            const auto cls = std::find(classes.begin(), classes.end(), t[2]);
            // A word selects a whole class of reasons, a number one exact reason; OnAcku treats
            // the two differently.
            if (cls != classes.end()) r.reason_class = static_cast<int>(cls - classes.begin());
            else if (ParseUnsigned(t[2], &v) && v <= 0xFF) r.reason = static_cast<uint8_t>(v);
            else return "expected 'on acku (accept|refuse|queue|wait|REASON) REPLY'";
            if (const std::string e = ReplySettings(t, 3, &r); !e.empty()) return e;
            c.replies.push_back(r);
            return "";
        }
        if (t[0] == "on" && t.size() >= 2 && t[1] == "payload") {
            T3SitePayload p;
            if (t.size() < 4 || !ParseUnsigned(t[2], &v) || v > 0xFFF)
                return "expected 'on payload LPCN freq=HZ [uplink=HZ] [hold=SECONDS] [idle=N]'";
            p.lpcn = static_cast<uint16_t>(v);
            for (size_t i = 3; i < t.size(); ++i) {
                std::string key, value;
                // In microseconds: 2.5 seconds read as 2500000, which the hold time divides by
                // 1000 to get 2500 ms.
                int64_t at = 0;
                if (!KeyValue(t[i], &key, &value)) return "bad payload setting '" + t[i] + "'";
                if (key == "freq" && ParseUnsigned(value, &v) && v > 0 && v <= 0xFFFFFFFF)
                    p.freq_hz = static_cast<uint32_t>(v);
                else if (key == "uplink" && ParseUnsigned(value, &v) && v > 0 && v <= 0xFFFFFFFF)
                    p.uplink_hz = static_cast<uint32_t>(v);
                else if (key == "hold" && ParseSeconds(value, &at) && at > 0)
                    p.hold_ms = static_cast<uint64_t>(at) / 1000;
                else if (key == "idle" && ParseUnsigned(value, &v) && v <= 100)
                    p.idle = static_cast<unsigned>(v);
                else return "bad payload setting '" + t[i] + "'";
            }
            if (p.freq_hz == 0) return "a payload carrier needs freq=HZ";
            // PayloadOf stops at the first carrier with a matching number, so a second one of the
            // same number would be out of its reach.
            for (const T3SitePayload& known : c.payloads) {
                if (known.lpcn == p.lpcn) return "payload carrier " + std::to_string(p.lpcn) + " is named twice";
            }
            c.payloads.push_back(p);
            return "";
        }
        if (t[0] == "on") return "expected 'on radio ...', 'on rand ...', 'on acku ...' or 'on payload ...'";
        int64_t at = 0;
        // Any first word but 'on' is read as a timed line. Four words are the least any action
        // has, so the branches below may use t[2] and t[3].
        if (t.size() < 4 || !ParseSeconds(t[1], &at)) return "expected 'at SECONDS csbk|refuse|ahoy ...'";
        T3SiteAction a;
        a.at_us = static_cast<uint64_t>(at);
        a.text = line.text;
        if (t[2] == "csbk" && t.size() == 4) {
            std::vector<uint8_t> bytes;
            // Without the CRC, which Queue adds.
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
            // The challenge travels in the 24-bit source field of the AHOY, hence the limit.
            if (!ParseUnsigned(t[4].substr(10), &v) || v > 0xFFFFFF) return "bad challenge";
            a.challenge = static_cast<uint32_t>(v);
        } else if (t[2] == "page" && ParseUnsigned(t[3], &v) && v <= 0xFFFFFF) {
            a.kind = T3SiteAction::Kind::kPage;
            a.page.target = static_cast<uint32_t>(v);
            bool have_source = false;
            for (size_t i = 4; i < t.size(); ++i) {
                std::string key, value;
                if (t[i] == "group") a.page.group = true;
                else if (t[i] == "flag") a.page.service_kind_flag = true;
                else if (t[i] == "ambient") a.page.ambient_listening = true;
                else if (!KeyValue(t[i], &key, &value) || !ParseUnsigned(value, &v))
                    return "bad page setting '" + t[i] + "'";
                else if (key == "from" && v <= 0xFFFFFF) {
                    a.page.source = static_cast<uint32_t>(v);
                    have_source = true;
                } else if (key == "kind" && v <= 15) a.page.service_kind = static_cast<uint8_t>(v);
                else if (key == "options" && v <= 127) a.page.service_options = static_cast<uint8_t>(v);
                else if (key == "blocks" && v <= 3) a.page.appended_blocks = static_cast<uint8_t>(v);
                else if (key == "fid" && (v == 0 || v == 0x58)) a.page.fid = static_cast<uint8_t>(v);
                else if (key == "on" && known_carrier(v)) a.on = static_cast<uint16_t>(v);
                else return "bad page setting '" + t[i] + "'";
            }
            if (!have_source) return "a page needs from=ADDRESS";
        } else if (t[2] == "grant" && t.size() >= 5 && t3::GrantOpcode(t[3]) != 0 && ParseUnsigned(t[4], &v) &&
                   v <= 0xFFFFFF) {
            a.kind = T3SiteAction::Kind::kGrant;
            a.grant.opcode = t3::GrantOpcode(t[3]);
            a.grant.target = static_cast<uint32_t>(v);
            bool have_source = false, have_lpcn = false;
            for (size_t i = 5; i < t.size(); ++i) {
                std::string key, value;
                // Takes from= and on= itself and leaves the rest to GrantSetting. KeyValue has run
                // by the time the next branch looks at key.
                if (KeyValue(t[i], &key, &value) && key == "from") {
                    if (!ParseUnsigned(value, &v) || v > 0xFFFFFF) return "bad grant setting '" + t[i] + "'";
                    a.grant.source = static_cast<uint32_t>(v);
                    have_source = true;
                } else if (key == "on") {
                    // Only a carrier from an earlier 'on payload' line is accepted, since
                    // QueueGrant drops a grant for one it cannot find.
                    if (!ParseUnsigned(value, &v) || !known_carrier(v)) return "bad grant setting '" + t[i] + "'";
                    a.on = static_cast<uint16_t>(v);
                } else if (const std::string e = GrantSetting(t[i], &a.grant, &have_lpcn); !e.empty()) {
                    return e;
                }
            }
            if (!have_source || !have_lpcn) return "a grant needs from=ADDRESS and lpcn=N";
        } else if (t[2] == "udt" && ParseUnsigned(t[3], &v) && v <= 0xFFFFFF) {
            a.kind = T3SiteAction::Kind::kUdt;
            a.udt.destination = static_cast<uint32_t>(v);
            // -1 stands for not given, as 0 is a format of its own.
            int format = -1, sub = -1;
            uint8_t flag = 0;
            // Eight bits mean that the last byte of a hex content is used in full.
            unsigned bits = 8;
            bool have_source = false;
            std::string content_key, content;
            for (size_t i = 4; i < t.size(); ++i) {
                std::string key, value;
                if (t[i] == "group") a.udt.group = true;
                else if (t[i] == "ack") a.udt.ack = true;
                else if (t[i] == "sf") a.udt.sf = true;
                else if (t[i] == "alt") a.udt.opcode = t3::kUdtDownAlt;
                else if (!KeyValue(t[i], &key, &value)) return "bad udt setting '" + t[i] + "'";
                else if (key == "hex" || key == "text" || key == "digits" || key == "values" || key == "addresses") {
                    // The content is only noted here. It can be encoded once the loop is done,
                    // because format, sub, flag and bits may stand behind it on the line.
                    if (!content_key.empty()) return "a UDT has one content";
                    content_key = key;
                    content = value;
                } else if (!ParseUnsigned(value, &v)) return "bad udt setting '" + t[i] + "'";
                else if (key == "from" && v <= 0xFFFFFF) {
                    a.udt.source = static_cast<uint32_t>(v);
                    have_source = true;
                } else if (key == "format" && v <= 11) format = static_cast<int>(v);
                else if (key == "sub" && v <= 31) sub = static_cast<int>(v);
                else if (key == "flag" && v <= 63) flag = static_cast<uint8_t>(v);
                else if (key == "bits" && v >= 1 && v <= 8) bits = static_cast<unsigned>(v);
                else return "bad udt setting '" + t[i] + "'";
            }
            if (!have_source || format < 0 || content_key.empty())
                return "a UDT needs from=ADDRESS, format=0..11 and its content";
            if (const std::string e = UdtContent(&a.udt, static_cast<uint8_t>(format), sub, flag, bits, content_key,
                                                 content);
                !e.empty())
                return e;
        } else if (t[2] == "appended" && ParseUnsigned(t[3], &v) && v <= 0xFFFFFF) {
            a.kind = T3SiteAction::Kind::kAppended;
            a.appended.address = static_cast<uint32_t>(v);
            for (size_t i = 4; i < t.size(); ++i) {
                std::string key, value;
                std::vector<uint8_t> bytes;
                if (!KeyValue(t[i], &key, &value)) return "bad appended setting '" + t[i] + "'";
                // Exactly six bytes, the room between the first byte and the address in
                // EncodeAppended.
                if (key == "raw" && HexBytes(value, &bytes) && bytes.size() == 6) {
                    a.appended.raw_follows = true;
                    std::copy(bytes.begin(), bytes.end(), a.appended.raw.begin());
                } else if (key == "kind" && ParseUnsigned(value, &v) && v <= 15)
                    a.appended.kind = static_cast<uint8_t>(v);
                else if (key == "value" && ParseUnsigned(value, &v) && v <= 3)
                    a.appended.value = static_cast<uint8_t>(v);
                else return "bad appended setting '" + t[i] + "'";
            }
        } else if (t[2] == "idle" || t[2] == "voice" || t[2] == "clear" || t[2] == "protect") {
            if (const std::string e = PayloadAction(t, &a, known_carrier); !e.empty()) return e;
        } else {
            return "expected 'at SECONDS csbk HEX', 'refuse ADDRESS', 'ahoy ADDRESS challenge=N', 'page ADDRESS "
                   "...', 'grant KIND ADDRESS ...', 'udt ADDRESS ...', 'appended ADDRESS ...', 'idle LPCN ...', "
                   "'voice LPCN ADDRESS ...', 'clear LPCN ADDRESS ...' or 'protect LPCN ADDRESS ...'";
        }
        c.actions.push_back(a);
        return "";
    };
    if (!airtext::ParseStationLines(lines, "t3site", "a", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

// random_ is seeded from config_.seed, so config_ has to be declared before it in the class:
// members are initialised in the order of declaration. The constructor also starts the endless
// chain of Frame calls.
T3Site::T3Site(air::Medium& medium, T3SiteConfig config, LogFn log)
    : medium_(medium),
      config_(std::move(config)),
      log_(std::move(log)),
      random_(config_.seed),
      token_(std::make_shared<bool>(true)) {
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    // With an uplink frequency the site listens there; without one it listens on the frequency it
    // sends on.
    medium_.Tune(station(), config_.uplink_hz != 0 ? config_.uplink_hz : config_.freq_hz);
    const uint64_t now = medium_.clock().Now();
    // A duplex base station's downlink is continuous: between the bursts of
    // the control channel's timeslot a receiver still measures its carrier.
    // A site on one frequency keeps it free for the radios' bursts.
    if (config_.uplink_hz != 0 && config_.uplink_hz != config_.freq_hz)
        carrier_ = medium_.Announce(air::Emission{station(), config_.freq_hz, now + air::kAnnounceLeadUs,
                                                  air::EmissionKind::kCarrier,
                                                  static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm});
    for (const T3SitePayload& p : config_.payloads) StartCarrier(p);
    for (const T3SiteAction& a : config_.actions) {
        if (a.at_us < now) continue;  // an earlier boot's air time
        // The action is copied into the closure and so does not depend on config_ staying as it
        // is.
        Later(a.at_us, [this, a] { Act(a); });
    }
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    // Frame has to run kLeadUs ahead of its slot. Adding that lead before looking for the slot
    // keeps the first wake-up from lying in the past.
    const uint64_t first = air::DmrNextSlotStart(now + kLeadUs + air::kAnnounceLeadUs, slot);
    Later(first - kLeadUs, [this, first] { Frame(first); });
}

T3Site::~T3Site() {
    *token_ = false;
    // carrier_ is 0 for a site on one frequency, which announced no carrier.
    if (carrier_ != 0) medium_.Close(carrier_, medium_.clock().Now());
    // Each payload carrier is a station of its own on the medium and has to be closed, detached
    // and tuned away separately.
    for (const auto& c : carriers_) {
        if (c->emission != 0) medium_.Close(c->emission, medium_.clock().Now());
        medium_.Join(c->station, nullptr);
        medium_.Tune(c->station, 0);
    }
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

// The clock may still hold callbacks when the site is gone. Each one has only a weak pointer to
// the token and does nothing once the destructor has cleared or released it. Whatever captures
// this for a later time should go through here.
void T3Site::Later(uint64_t time, std::function<void()> fn) {
    std::weak_ptr<bool> token = token_;
    medium_.clock().At(time, station(), [token, fn = std::move(fn)] {
        if (const auto alive = token.lock(); alive && *alive) fn();
    });
}

void T3Site::Log(uint64_t air_us, const std::string& what) {
    if (!log_) return;
    // Shown relative to the configured offset; a time before it is shown as 0, as the subtraction
    // is unsigned.
    const uint64_t t = air_us >= config_.time_offset_us ? air_us - config_.time_offset_us : 0;
    log_("t3site " + std::to_string(station()) + ": time " + AirSeconds(t) + " " + what);
}

// Adds the CRC and puts the block at the end of the queue. Frame takes one entry each time it
// runs, so what is queued goes out in order, one burst a frame.
void T3Site::Queue(const t3::Block& block) {
    t3::Burst b;
    b.data_type = dmr::kCsbk;
    const dmr::Block12 w = dmr::WithCrc(block.data(), dmr::kMaskCsbk);
    std::copy(w.begin(), w.end(), b.bytes.begin());
    queue_.push_back(Out{b, t3::Describe(block.data())});
}

void T3Site::QueueBursts(const t3::Bursts& bursts, const std::string& text) {
    // Only the first burst gets the text, so a message of several bursts makes one line in the
    // log.
    for (size_t i = 0; i < bursts.size(); ++i) queue_.push_back(Out{bursts[i], i == 0 ? text : ""});
}

// Without a carrier number the page goes out on the control channel. With one that is not known it
// is dropped, not sent elsewhere.
void T3Site::QueueAhoy(const t3::Ahoy& page, std::optional<uint16_t> on) {
    const t3::Block b = t3::EncodeAhoy(page);
    Carrier* c = on ? CarrierOf(*on) : nullptr;
    if (on && c == nullptr) return;
    if (c == nullptr) {
        Queue(b);
        return;
    }
    t3::Burst burst;
    burst.data_type = dmr::kCsbk;
    const dmr::Block12 w = dmr::WithCrc(b.data(), dmr::kMaskCsbk);
    std::copy(w.begin(), w.end(), burst.bytes.begin());
    QueuePayloadBursts(*c, std::nullopt, {burst}, t3::Describe(b.data()));
}

void T3Site::QueueGrant(const t3::Grant& grant, std::optional<uint16_t> on) {
    Carrier* via = on ? CarrierOf(*on) : nullptr;
    if (on && via == nullptr) return;
    t3::Grant g = grant;
    // Only a grant that came without frequencies is filled in. If the channel is not a known
    // carrier either, it is sent with zeros.
    if (g.two_block && g.first_hz == 0) {
        // The absolute channel of a known carrier.
        if (const T3SitePayload* c = PayloadOf(g.lpcn)) {
            g.abs_lpcn = g.lpcn;
            g.first_hz = c->freq_hz;
            // A carrier without an uplink of its own works on one frequency, so that is given for
            // both directions.
            g.second_hz = c->uplink_hz != 0 ? c->uplink_hz : c->freq_hz;
        }
    }
    // Records the copy with the channel filled in, the same one that is encoded and passed to
    // KeyCarrier.
    grants_.push_back(g);
    if (via != nullptr) QueuePayloadBursts(*via, std::nullopt, t3::EncodeGrant(g), t3::DescribeGrant(g));
    else QueueBursts(t3::EncodeGrant(g), t3::DescribeGrant(g));
    KeyCarrier(g);
}

void T3Site::QueueUdt(const t3::Udt& udt) { QueueBursts(t3::EncodeUdt(udt), t3::DescribeUdt(udt)); }

void T3Site::QueueAppended(const t3::Appended& block) {
    std::string text = "appended data block kind " + std::to_string(block.kind) + " value " +
                       std::to_string(block.value) + " address " + Hex24(block.address);
    QueueBursts({t3::EncodeAppended(block)}, text);
}

// Goes behind the configured replies. As OnRand and OnAcku do not stop at the first match, it adds
// an answer and does not replace one.
void T3Site::AddReply(const T3SiteReply& reply) { config_.replies.push_back(reply); }

void T3Site::AddPayload(const T3SitePayload& payload) {
    config_.payloads.push_back(payload);
    StartCarrier(payload);
}

// The pointer goes into config_.payloads and holds only until AddPayload puts in another entry,
// which may move them all.
const T3SitePayload* T3Site::PayloadOf(uint16_t lpcn) const {
    for (const T3SitePayload& c : config_.payloads) {
        if (c.lpcn == lpcn) return &c;
    }
    return nullptr;
}

// Hooks cannot be removed again, so what a hook refers to has to live as long as the site
// receives.
void T3Site::OnUplink(std::function<void(const Uplink&)> hook) { hooks_.push_back(std::move(hook)); }

// Waits for an uplink with this opcode that also passes the predicate, if there is one. It ends as
// met, in Received, or as failed, by the timer set here. The index returned stays valid, as
// entries are not taken out.
size_t T3Site::Expect(uint8_t opcode, std::function<bool(const Uplink&)> predicate, uint64_t within_ms,
                      std::string name) {
    Expectation e;
    e.opcode = opcode;
    e.predicate = std::move(predicate);
    e.deadline_us = medium_.clock().Now() + within_ms * 1000;
    e.name = name.empty() ? "opcode " + std::to_string(opcode) : std::move(name);
    expectations_.push_back(std::move(e));
    const size_t index = expectations_.size() - 1;
    // The timer holds the index and not a reference, because a later Expect can move the vector's
    // elements.
    Later(expectations_[index].deadline_us, [this, index] {
        Expectation& x = expectations_[index];
        // Settled already: an expectation that was met in time is not failed afterwards.
        if (x.met_us || x.failed) return;
        x.failed = true;
        Log(medium_.clock().Now(), "expectation failed: " + x.name);
    });
    return index;
}

// Replaces the whole record of a known address. A caller who wants to change one part has to start
// from a copy, as Act does for a refusal.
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
    // The medium keeps one level for each direction, so both are set; the loop does the same for
    // the payload carriers that exist at this moment.
    medium_.SetPathLevel(station(), other, dbm);
    medium_.SetPathLevel(other, station(), dbm);
    for (const auto& c : carriers_) {
        medium_.SetPathLevel(c->station, other, dbm);
        medium_.SetPathLevel(other, c->station, dbm);
    }
}

// An address that has not been heard of counts as not registered, and asking does not create an
// entry for it.
bool T3Site::registered(uint32_t address) const {
    const auto it = radios_.find(address);
    return it != radios_.end() && it->second.registered;
}

void T3Site::Act(const T3SiteAction& a) {
    switch (a.kind) {
        case T3SiteAction::Kind::kCsbk:
            Queue(a.csbk);
            break;
        // Marks the radio for its next registration. Key and serial are kept from the known
        // record, and a registration already made stays as it is.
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
            // Remembered so that OnAcku can check the response, just as for a challenge of the
            // site's own. No answer timer is started for this one.
            radios_[a.address].challenge = a.challenge;
            Queue(t3::EncodeAhoy(h));
            break;
        }
        case T3SiteAction::Kind::kPage:
            QueueAhoy(a.page, a.on);
            break;
        case T3SiteAction::Kind::kGrant:
            QueueGrant(a.grant, a.on);
            break;
        case T3SiteAction::Kind::kIdle:
            // PayloadAction has set a.on for this kind and the three below, which makes the
            // dereference valid.
            QueueIdle(*a.on, a.count, a.ts, a.gap);
            break;
        case T3SiteAction::Kind::kVoice:
            QueueVoice(*a.on, a.voice, a.ts);
            break;
        case T3SiteAction::Kind::kClear:
            QueueClear(*a.on, a.clear, a.ts);
            break;
        case T3SiteAction::Kind::kProtect:
            QueueProtect(*a.on, a.protect, a.ts);
            break;
        case T3SiteAction::Kind::kUdt:
            QueueUdt(a.udt);
            break;
        case T3SiteAction::Kind::kAppended:
            QueueAppended(a.appended);
            break;
    }
}

t3::Block T3Site::NextBlock() {
    // Frame calls this only when its queue is empty, so frames with queued bursts are not counted.
    ++frames_;
    // With bcast_frames 4, the 4th, 8th and 12th call give a broadcast and the others an ALOHA. A
    // value of 0 turns broadcasts off and also keeps the modulo from dividing by 0.
    if (config_.bcast_frames != 0 && frames_ % config_.bcast_frames == 0) {
        // Call timers, each adjacent site, the mass registration, in turn.
        const size_t kinds = 1 + config_.adjacent.size() + (config_.mass_registration ? 1 : 0);
        // kinds is at least 1. With two adjacent sites and a mass registration it is 4: turn 0 is
        // the timers, 1 and 2 the sites, 3 the registration.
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
            // Turn 0 is taken by the timers, so the sites begin at turn 1.
            b.parms1 = config_.adjacent[turn - 1].first;
            b.parms2 = config_.adjacent[turn - 1].second;
        } else {
            b.type = 4;
            // Reached only when mass_registration is set: without it the highest turn equals the
            // number of adjacent sites and ends in the branch above.
            b.parms1 = config_.mass_registration->first;
            b.parms2 = config_.mass_registration->second;
        }
        return t3::EncodeBcast(b);
    }
    // Only the configured fields are filled; the others, the address among them, keep the defaults
    // of the struct.
    t3::Aloha a;
    a.version = config_.version;
    a.nrand_wait = config_.nrand_wait;
    a.reg = config_.reg;
    a.backoff = config_.backoff;
    a.system_code = config_.system_code;
    return t3::EncodeAloha(a);
}

// Sends one burst for the slot at slot_us and books the next call, so the control channel is never
// left silent: an empty queue gives an ALOHA or a broadcast.
void T3Site::Frame(uint64_t slot_us) {
    Out out;
    if (!queue_.empty()) {
        out = queue_.front();
        queue_.pop_front();
    } else {
        // The periodic ALOHAs and broadcasts are not logged; answers and
        // script PDUs are.
        const t3::Block block = NextBlock();
        const dmr::Block12 w = dmr::WithCrc(block.data(), dmr::kMaskCsbk);
        std::copy(w.begin(), w.end(), out.burst.bytes.begin());
        out.burst.data_type = dmr::kCsbk;
    }
    air::DmrBurst burst;
    burst.data_type = out.burst.data_type;
    burst.sync = air::DmrSync::kData;
    burst.colour_code = config_.colour_code;
    // Derived from the time of the slot and not counted, so it agrees with any other station that
    // uses the same function.
    burst.burst_number = air::DmrBurstNumberAt(slot_us);
    std::copy(out.burst.bytes.begin(), out.burst.bytes.end(), burst.payload.begin());
    // The configured level is in dBm, but the medium wants it relative to the default path level,
    // hence the subtraction.
    if (medium_.AnnounceBurst(station(), config_.freq_hz, slot_us, burst,
                              static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm) != 0) {
        ++blocks_sent_;
        // Empty for the periodic blocks and for the later bursts of a message, which are therefore
        // counted but not logged.
        if (!out.text.empty()) Log(slot_us, "sent " + out.text);
    }
    // Worked out from this slot and not from the clock, so the frames do not drift however late a
    // callback runs.
    const uint64_t next = slot_us + air::kDmrFrameUs;
    Later(next - kLeadUs, [this, next] { Frame(next); });
}

void T3Site::OnReception(const air::Reception& r) {
    // The site has no use for carriers, FFSK bits or the starts and ends of emissions; a garbled
    // burst is treated as not heard.
    if (r.kind != air::ReceptionKind::kBurst || r.garbled) return;
    const air::DmrBurst& b = r.burst;
    // Bursts with another colour code are passed over before their CRC is looked at.
    if (b.colour_code != config_.colour_code) return;
    if (b.data_type == dmr::kDataHeader || b.data_type == dmr::kRateHalf) {
        OnUdtBurst(r);
        return;
    }
    Uplink u;
    u.time_us = r.time_us;
    u.sender = r.sender;
    u.data_type = b.data_type;
    // The ten information bytes; the two CRC bytes behind them are checked in the payload itself.
    std::copy(b.payload.begin(), b.payload.begin() + 10, u.block.begin());
    if (b.data_type == dmr::kCsbk) {
        // From here on the decoders may trust the bytes, since they look at the opcode and not at
        // the CRC.
        if (!dmr::CrcOk(b.payload.data(), dmr::kMaskCsbk)) return;
        u.opcode = u.block[0] & 0x3F;
        u.text = t3::Describe(u.block.data());
    } else if (b.data_type == t3::kUsbd) {
        if (!dmr::CrcOk(b.payload.data(), t3::kMaskUsbd)) return;
        // The uplink layout is tried first and takes kind 0 only; the other kinds are described by
        // the general layout.
        if (const auto a = t3::DecodeAppendedUp(u.block.data())) {
            char s[96];
            std::snprintf(s, sizeof s, "appended data block kind 0 value %u a 0x%07X b 0x%06X c %u d %u e %u f %u g %u",
                          a->value, a->a, a->b, a->c, a->d, a->e, a->f, a->g);
            u.text = s;
        } else {
            const auto d = t3::DecodeAppended(u.block.data());
            u.text = "appended data block kind " + std::to_string(d->kind) + " value " + std::to_string(d->value) +
                     " address " + Hex24(d->address);
        }
    } else {
        // Any other data type ends here without being recorded.
        return;
    }
    Received(std::move(u));
}

// A UDT header and its blocks: collected until the header's count of
// blocks has arrived; a header restarts the collection.
void T3Site::OnUdtBurst(const air::Reception& r) {
    const air::DmrBurst& b = r.burst;
    // The data type tells a header from a block; only a header that passes its check starts a
    // collection.
    if (b.data_type == dmr::kDataHeader) {
        udt_rx_.clear();
        // The low half of byte 0 is the packet format, bits 5-8 in the numbering of EncodeUdt, and
        // 0 there means a UDT. The buffer was emptied first, so blocks after a refused header are
        // ignored.
        if (!dmr::CrcOk(b.payload.data(), dmr::kMaskData) || (b.payload[0] & 0x0F) != 0) return;
        udt_rx_.assign(b.payload.begin(), b.payload.begin() + 12);
        // The two low bits of byte 8 are bits 71-72 of the header, the count less one.
        udt_rx_blocks_ = (b.payload[8] & 3u) + 1;
        return;
    }
    // A block without a header before it has nothing to belong to.
    if (udt_rx_.empty()) return;
    udt_rx_.insert(udt_rx_.end(), b.payload.begin(), b.payload.begin() + 12);
    // Two blocks need 12 * 3 = 36 bytes. Until then the data wait for the next burst.
    if (udt_rx_.size() < 12 * (udt_rx_blocks_ + 1)) return;
    const std::vector<uint8_t> all = std::move(udt_rx_);
    // After a move the vector's content is unspecified; clearing it makes it surely empty, which
    // is the sign for no collection.
    udt_rx_.clear();
    const auto udt = t3::DecodeUdt(all.data(), all.size());
    // The header was checked and the length fits its count, so what is left to fail here is the
    // CRC of the data.
    if (!udt) {
        Log(r.time_us, "uplink UDT with a bad CRC");
        return;
    }
    Uplink u;
    u.time_us = r.time_us;
    u.sender = r.sender;
    // Filed under the header's type, which makes Received stop before the answers meant for CSBKs.
    u.data_type = dmr::kDataHeader;
    std::copy(all.begin(), all.begin() + 10, u.block.begin());
    u.opcode = udt->opcode;
    u.udt = udt;
    u.text = t3::DescribeUdt(*udt);
    Received(std::move(u));
}

// The order is: keep it, log it, settle expectations, run the hooks, and only then let the site
// answer. A hook thus sees the state from before the site reacts.
void T3Site::Received(Uplink u) {
    uplinks_.push_back(u);
    Log(u.time_us, (u.payload ? "payload " + std::to_string(*u.payload) + " ts " + std::to_string(u.timeslot + 1) + " "
                              : std::string()) +
                       "uplink " + u.text);
    for (Expectation& e : expectations_) {
        // One uplink can meet several expectations at once, since the loop goes on after a match.
        // An expectation that is settled is not looked at again.
        if (e.met_us || e.failed || e.opcode != u.opcode || (e.predicate && !e.predicate(u))) continue;
        e.met_us = u.time_us;
        Log(u.time_us, "expectation met: " + e.name);
    }
    // A hook must not call OnUplink itself, as a growing vector would invalidate this loop.
    for (const auto& hook : hooks_) hook(u);
    // UDTs, appended blocks and everything heard on a payload channel are recorded but get no
    // answer from here.
    if (u.data_type != dmr::kCsbk || u.payload) return;
    // The two decoders want different opcodes, so at most one of the handlers runs.
    if (const auto rand = t3::DecodeRand(u.block.data())) OnRand(u, *rand);
    if (const auto ack = t3::DecodeAcku(u.block.data())) OnAcku(u, *ack);
}

// A reply after its delay: a C_ACKD to the radio from the other party, a
// grant of the call between them (target: the called party or group), or a
// C_AHOY to the radio from the other party asking for what its request
// holds (the radio takes an AHOY from its own identity as news of its
// request only, not as a question).
void T3Site::Reply(const T3SiteReply& reply, uint32_t radio, uint32_t other, const std::string& why,
                   const t3::Rand* request) {
    // The question is put together now and not in the timer, because the request pointer is good
    // only during this call; the closure gets copies.
    t3::Ahoy ask;
    ask.target = radio;
    ask.source = other;
    if (request != nullptr) {
        ask.service_kind = request->service_kind;
        ask.service_options = request->service_options;
        ask.appended_blocks = request->appended_blocks;
        ask.fid = 0;
    }
    // A call answer (service kind 9) comes from the called radio: the grant
    // is of the call from the other party to it.
    const bool answer = request != nullptr && request->service_kind == t3::kServiceCallAnswer;
    // The delay is in milliseconds and the clock in microseconds. A delay of 0 also goes through
    // the clock.
    Later(medium_.clock().Now() + reply.delay_ms * 1000, [this, reply, radio, other, why, ask, answer] {
        if (reply.send == T3SiteReply::Send::kAhoy) {
            Log(medium_.clock().Now(), "answering " + why + " with C_AHOY kind " + std::to_string(ask.service_kind));
            QueueAhoy(ask);
            return;
        }
        if (reply.send == T3SiteReply::Send::kAckd) {
            t3::Ack a;
            a.reason = reply.ackd_reason;
            a.response_info = reply.ackd_info;
            a.target = radio;
            // The party named by from=, or else the other party of the call.
            a.source = reply.ackd_from.value_or(other);
            Log(medium_.clock().Now(), "answering " + why + " with C_ACKD reason " + Hex(a.reason, 2));
            Queue(t3::EncodeAckd(a));
            return;
        }
        // The reply holds the template from the script; the parties are filled into a copy, so the
        // same reply can serve many calls.
        t3::Grant g = reply.grant;
        if (reply.on == T3SiteReply::On::kRand && !answer) {
            g.target = other;  // the called party or group
            g.source = radio;
        } else {
            g.target = radio;  // the paged radio answered its caller
            g.source = other;
        }
        Log(medium_.clock().Now(), "answering " + why + " with " + t3::DescribeGrant(g));
        QueueGrant(g);
    });
}

// Points into config_.radios, so it must not be kept across a SetRadio, which may move the
// entries.
const T3SiteRadio* T3Site::RadioOf(uint32_t address) const {
    for (const T3SiteRadio& r : config_.radios) {
        if (r.address == address) return &r;
    }
    return nullptr;
}

// A key given for the radio wins; otherwise it is derived from the serial. No value means the
// radio is not configured, and OnAcku then fails its response.
std::optional<t3::Key> T3Site::KeyOf(uint32_t address) const {
    const T3SiteRadio* r = RadioOf(address);
    if (r == nullptr) return std::nullopt;
    if (r->key) return r->key;
    return t3::DefaultKey(r->serial, t3::DefaultKeyText());
}

// Closes a registration exchange: the acknowledgement is queued, the open challenge forgotten and
// the generation raised, so that a timer still running finds itself out of date. Whether the radio
// is registered is left to the caller.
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
    if (r.service_kind != t3::kServiceRegistration) {
        // Does not stop at the first match: each reply that fits is sent, after its own delay.
        for (const T3SiteReply& reply : config_.replies) {
            if (reply.on != T3SiteReply::On::kRand || reply.kind != r.service_kind) continue;
            // A status request's status: the options' low five bits, then
            // the appended-block count.
            const uint8_t status = static_cast<uint8_t>((r.service_options & 0x1F) << 2 | r.appended_blocks);
            // Options 5 with 2 appended blocks make 5 * 4 + 2 = 22. A reply without a status fits
            // any.
            if (reply.status && *reply.status != status) continue;
            Reply(reply, r.source, r.target, "C_RAND kind " + std::to_string(r.service_kind), &r);
        }
        return;
    }
    const uint32_t radio = r.source;
    RadioState& s = radios_[radio];
    // Options of 0 ask to leave. The answer carries the same reason as a successful registration,
    // and neither refusal nor challenge is looked at.
    if (r.service_options == 0) {  // deregistration
        s.registered = false;
        Answer(radio, t3::kReasonRegistered);
        return;
    }
    // Tested before the challenge setting, so a refused radio is turned away also when challenges
    // are off.
    const T3SiteRadio* known = RadioOf(radio);
    if (known != nullptr && known->refuse) {
        Answer(radio, t3::kReasonRefused);
        return;
    }
    // Without challenges each radio that is not marked as refused gets in, configured or not.
    if (!config_.challenge) {
        s.registered = true;
        Answer(radio, t3::kReasonRegistered);
        return;
    }
    // Challenges below the gateway range.
    const uint32_t challenge = static_cast<uint32_t>(random_() % 0xFFFCE0);
    // A repeated request overwrites the challenge, so only the response to the latest one can
    // match.
    s.challenge = challenge;
    // Ties the timer below to this challenge. If a second request raises the number from 1 to 2,
    // the first timer still holds 1 and does nothing.
    const uint64_t generation = ++s.generation;
    t3::Ahoy h;
    h.service_kind = t3::kServiceRegistration;
    h.target = radio;
    // The challenge takes the place of the source address; the response comes back in the target
    // field of the C_ACKU.
    h.source = challenge;
    Queue(t3::EncodeAhoy(h));
    Later(medium_.clock().Now() + kAnswerMs * 1000, [this, radio, generation] {
        RadioState& x = radios_[radio];
        // The radio has answered, or a newer request has taken over.
        if (x.generation != generation || !x.challenge) return;
        Log(medium_.clock().Now(), "no answer to the challenge from " + std::to_string(radio));
        Answer(radio, t3::kReasonRefused);
    });
}

void T3Site::OnAcku(const Uplink& u, const t3::Ack& a) {
    for (const T3SiteReply& reply : config_.replies) {
        if (reply.on != T3SiteReply::On::kAcku) continue;
        // A challenge's response is the registration's, not a call's answer.
        if (reply.reason ? *reply.reason != a.reason
                         : a.reason == t3::kReasonAuthResponse ||
                               (reply.reason_class >= 0 && reply.reason_class != a.reason >> 6))
            continue;
        // In a C_ACKU the radio is the source and the party it answers the target. No request goes
        // with it, so an AHOY sent as the reply keeps the default service fields.
        Reply(reply, a.source, a.target, "C_ACKU reason " + Hex(a.reason, 2));
    }
    if (a.reason != t3::kReasonAuthResponse) return;
    const uint32_t radio = a.source;
    auto it = radios_.find(radio);
    // A response without an open challenge is ignored, and a repeated one is too, because Answer
    // cleared the challenge.
    if (it == radios_.end() || !it->second.challenge) return;
    // Copied out, as Answer resets the stored one.
    const uint32_t challenge = *it->second.challenge;
    const auto key = KeyOf(radio);
    const uint32_t expected = key ? t3::AuthResponse(challenge, *key) : 0;
    const bool good = key && expected == a.target;
    Log(u.time_us, std::string("response ") + (good ? "checked" : "wrong") + " from " + std::to_string(radio));
    // A wrong response also takes away a registration that was there before.
    it->second.registered = good;
    Answer(radio, good ? t3::kReasonRegistered : t3::kReasonRefused);
}

}  // namespace sim
