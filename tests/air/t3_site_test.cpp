// The simulated Tier III site: its own control-block codecs against golden
// blocks and the radio's PDU registry, its authentication arithmetic
// against published vectors, its air-file form, and registration on a
// manual clock with a scripted radio on the air.
#include "sim/air/t3_site.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/procedures/t3_auth.h"
#include "dmr_tier3/procedures/t3_auth_constants.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "sim/air/air_world.h"
#include "sim/air/dmr_coding.h"
#include "system/os_heap.h"

namespace t3_site_test {

namespace {

using sim::t3::Block;

// Two uppercase digits a byte with no separators, the form the golden strings are written in, so a
// mismatch prints as readable hex. The three-byte buffer holds two digits and the terminating NUL.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char h[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02X", p[i]);
        s += h;
    }
    return s;
}

// Golden blocks worked out by hand from the ETSI TS 102 361-4 layouts
// (byte 0 LB 1, PF 0, opcode; byte 1 FID 0; then the 64 information bits).
struct Golden {
    const char* name;
    Block site;            // the site's encoder
    const char* hex;       // the block
    uint32_t registry_id;  // the radio's message id
};

// Downlink blocks go from the site's encoder through the hex check into the radio's registry
// decoder; uplink blocks go the other way, from the registry's encoder into the site's decoder.
// The hex string in the middle pins the bit layout, so two codecs sharing the same mistake would
// still fail.
TEST(T3SiteCodec, GoldenBlocksMatchTheSiteAndTheRadiosRegistry) {
    using namespace sim::t3;
    // Fields not set here must encode as zero for the golden string to hold. Version 2 gives byte
    // 2 = 08; mask 3 and the top bit of nrand_wait give 19; the other three bits of nrand_wait,
    // reg and backoff 5 give F5.
    Aloha aloha;
    aloha.version = 2;
    aloha.mask = 3;
    aloha.nrand_wait = 15;
    aloha.reg = true;
    aloha.backoff = 5;
    aloha.system_code = 0x428C;
    aloha.ms_address = 0x123456;
    Bcast timers;
    timers.type = 1;
    // Fourteen bits that straddle three bytes: (30 << 5) | 7 = 967. After the five-bit type they
    // spread over 08, 78 and the top three bits of F1, whose rest is reg and backoff 1.
    timers.parms1 = (30u << 5) | 7u;  // emergency code 30, packet code 7
    timers.reg = true;
    timers.backoff = 1;
    timers.system_code = 0x428C;
    // Two 12-bit values packed as FFE and 03C, the last three bytes of the block. The registry
    // hands them back apart, as timer3 and timer4.
    timers.parms2 = (4094u << 12) | 60u;
    Ahoy ahoy;
    ahoy.service_kind = 14;
    ahoy.target = 0x000457;
    ahoy.source = 0x00BEEF;
    Ack ackd;
    // The reason sits one bit above the bottom of byte 3, so 0x62 appears in the block as C4.
    ackd.reason = 0x62;
    ackd.target = 0x000457;
    ackd.source = 0xFFFEC3;

    const std::vector<Golden> downlink = {
        {"C_ALOHA", EncodeAloha(aloha), "99000819F5428C123456", T3_MSG_C_ALOHA},
        {"C_BCAST timers", EncodeBcast(timers), "A8000878F1428CFFE03C", T3_MSG_C_BCAST},
        {"C_AHOY", EncodeAhoy(ahoy), "9C00000E00045700BEEF", T3_MSG_C_AHOY},
        {"C_ACKD", EncodeAckd(ackd), "A00000C4000457FFFEC3", T3_MSG_C_ACKD},
    };
    for (const Golden& g : downlink) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(Hex(g.site.data(), 10), g.hex);
        // The radio's registry reads the same block into the same fields.
        sim::dmr::Block12 b = sim::dmr::WithCrc(g.site.data(), sim::dmr::kMaskCsbk);
        T3_DecodedPdu* pdu = nullptr;
        // The registry is given the block with its CRC added, 12 bytes in all, while the hex check
        // above covers only the 10 bytes before the CRC.
        ASSERT_TRUE(T3_DecodePdu(b.data(), T3_ROLE_CONTROL, T3_CLASS_BLOCK, &pdu));
        ASSERT_NE(pdu, nullptr);
        EXPECT_EQ(pdu->messageId, g.registry_id);
        // The decoded fields come as an untyped pointer, so the message id decides which struct
        // the cast may use. The last branch takes whatever is left, which is C_ACKD in this table;
        // a new kind of block needs a branch of its own ahead of it.
        if (g.registry_id == T3_MSG_C_ALOHA) {
            const auto* f = static_cast<const T3_AlohaFields*>(pdu->fields);
            EXPECT_EQ(f->version, 2u);
            EXPECT_EQ(f->mask, 3u);
            EXPECT_EQ(f->nRandWait, 15u);
            EXPECT_EQ(f->reg, 1u);
            EXPECT_EQ(f->backoff, 5u);
            EXPECT_EQ(f->systemCode, 0x428Cu);
            EXPECT_EQ(f->msAddress, 0x123456u);
        } else if (g.registry_id == T3_MSG_C_BCAST) {
            const auto* f = static_cast<const T3_BcastFields*>(pdu->fields);
            EXPECT_EQ(f->announcementType, 1u);
            EXPECT_EQ(f->params.timers.timer1, 30u);
            EXPECT_EQ(f->params.timers.timer2, 7u);
            EXPECT_EQ(f->params.timers.timer3, 4094u);
            EXPECT_EQ(f->params.timers.timer4, 60u);
            EXPECT_EQ(f->systemCode, 0x428Cu);
        } else if (g.registry_id == T3_MSG_C_AHOY) {
            const auto* f = static_cast<const T3_AhoyFields*>(pdu->fields);
            EXPECT_EQ(f->serviceKind, 14u);
            EXPECT_EQ(f->target, 0x000457u);
            EXPECT_EQ(f->source, 0x00BEEFu);
        } else {
            const auto* f = static_cast<const T3_AckdFields*>(pdu->fields);
            EXPECT_EQ(f->reasonCode, 0x62u);
            EXPECT_EQ(f->target, 0x000457u);
            EXPECT_EQ(f->source, 0xFFFEC3u);
        }
        // The decoder allocates a PDU for each block, and the caller gives it back once the fields
        // have been read.
        T3_FreeDecodedPdu(pdu);
    }

    // Uplink: what the radio's registry sends, the site reads.
    T3_RandomAccessFields rand{};
    rand.serviceOptions = 1;
    rand.serviceKind = 14;
    // A 16-bit system code in a 24-bit address field, hence the leading 00 in 00428C.
    rand.target = 0x428C;
    rand.source = 0x000457;
    T3_AckuFields acku{};
    acku.reasonCode = 0x48;
    acku.target = 0xA1B2C3;
    acku.source = 0x000457;
    // Seven bits followed by the eight-bit reason: 0x23 shifted up one gives 46, and reason 0x48
    // shifted up one gives 90.
    acku.responseInfo = 0x23;
    struct Up {
        const char* name;
        uint32_t id;
        // Points at the structs above, and must be of the type that belongs to the id, since the
        // encoder cannot check a void pointer.
        void* fields;
        const char* hex;
    };
    const std::vector<Up> uplink = {
        {"C_RAND", T3_MSG_C_RAND, &rand, "9F00020E00428C000457"},
        {"C_ACKU", T3_MSG_C_ACKU, &acku, "A1004690A1B2C3000457"},
    };
    for (const Up& u : uplink) {
        SCOPED_TRACE(u.name);
        uint8_t* block = nullptr;
        // The encoder allocates the block and returns it through the last argument; the loop frees
        // it with OS_Free after the last use.
        ASSERT_EQ(T3_EncodePdu(u.id, u.fields, &block), 1u);
        EXPECT_EQ(Hex(block, 10), u.hex);
        if (u.id == T3_MSG_C_RAND) {
            const auto r = DecodeRand(block);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->service_options, 1u);
            EXPECT_EQ(r->service_kind, 14u);
            EXPECT_EQ(r->target, 0x428Cu);
            EXPECT_EQ(r->source, 0x457u);
            // Encoding the decoded fields again must give the same bytes, so the decoder has lost
            // nothing that the golden block carries.
            EXPECT_EQ(Hex(EncodeRand(*r).data(), 10), u.hex);
        } else {
            const auto a = DecodeAcku(block);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->reason, 0x48u);
            EXPECT_EQ(a->response_info, 0x23u);
            EXPECT_EQ(a->target, 0xA1B2C3u);
            EXPECT_EQ(a->source, 0x457u);
            EXPECT_EQ(Hex(EncodeAcku(*a).data(), 10), u.hex);
        }
        OS_Free(block);
    }
}

// Checks the arithmetic from the bottom up: the hash alone, then the response for fixed keys, then
// the key derived from a serial, where the site and the radio must agree.
TEST(T3SiteAuth, Sha1VectorsAndTheResponseArithmetic) {
    using namespace sim::t3;
    const std::string abc = "abc";
    // At 56 bytes this leaves no room for the padding and length in one 64-byte SHA-1 block, so it
    // exercises the second block that "abc" never reaches.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(Sha1(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()).data(), 20),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Hex(Sha1(reinterpret_cast<const uint8_t*>(two.data()), two.size()).data(), 20),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    Key key;
    for (uint8_t i = 0; i < 16; ++i) key[i] = i;
    // Only the low 24 bits of a challenge enter the key.
    EXPECT_EQ(AuthResponse(0x123456, key), AuthResponse(0xAB123456, key));
    EXPECT_EQ(AuthResponse(0x123456, key), 0x0E6E43u);
    // The radio's known-answer values hold for the site's arithmetic too.
    Key test;
    std::copy(std::begin(T3_AUTH_TEST_KEY), std::end(T3_AUTH_TEST_KEY), test.begin());
    EXPECT_EQ(AuthResponse(T3_AUTH_TEST_CHALLENGE, test), T3_AUTH_TEST_RESPONSE);
    EXPECT_EQ(DefaultKeyText().size(), 40u);
    // The site derives the key of the radio of tools/codeplug/tier3.cfg
    // (serial 12345678) as the radio does.
    uint8_t radio_key[16];
    T3_DeriveDefaultAuthKey(12345678, radio_key);
    const Key site_key = DefaultKey(12345678, DefaultKeyText());
    EXPECT_EQ(Hex(site_key.data(), 16), Hex(radio_key, 16));
    // Equal keys are not enough for registration: both sides must also turn the same challenge
    // into the same response.
    EXPECT_EQ(AuthResponse(0x0A0B0C, site_key), T3_AuthResponse(0x0A0B0C, radio_key));
    // The same serial gives the same default key; another serial another.
    EXPECT_EQ(DefaultKey(1234, "ABCDEFGHIJKLMNOP"), DefaultKey(1234, "ABCDEFGHIJKLzzzz"));
    EXPECT_NE(DefaultKey(1234, "ABCDEFGHIJKL"), DefaultKey(1235, "ABCDEFGHIJKL"));
}

// The error is matched as a substring, so a case may name just the part of the message it cares
// about. The checks on an accepted file are written for the first case: id 5, two radios and three
// actions.
TEST(T3SiteAirFile, StationLineAndScriptAreTakenOrRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* error;  // "" = taken
    };
    const std::vector<Case> cases = {
        {"t3site freq=450012500 system=0x428C id=5 cc=1\n"
         "  on radio 0x457 serial=100001\n"
         "  on radio 0x458 key=000102030405060708090A0B0C0D0E0F refuse\n"
         "  at 2 csbk 99000819F5428C123456\n  at 3 refuse 0x457\n  at 4 ahoy 0x457 challenge=0x10\n",
         ""},
        {"t3site system=0x428C\n", "line 1: freq=HZ is missing"},
        {"t3site freq=450012500\n", "line 1: system=CODE is missing"},
        {"t3site freq=450012500 system=0x428C challenge=maybe\n", "bad value"},
        {"t3site freq=450012500 system=0x428C\n  on radio 0x457\n", "line 2: a radio needs key=HEX32 or serial=N"},
        {"t3site freq=450012500 system=0x428C\n  at 1 csbk 0102\n", "line 2: a CSBK is 10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::AirFile file;
        std::string error;
        const bool ok = sim::ParseAirFile(c.text, &file, &error);
        if (*c.error == 0) {
            ASSERT_TRUE(ok) << error;
            ASSERT_EQ(file.t3site.size(), 1u);
            const sim::T3SiteConfig& t = file.t3site[0];
            EXPECT_EQ(t.id, 5u);
            EXPECT_EQ(t.system_code, 0x428Cu);
            ASSERT_EQ(t.radios.size(), 2u);
            EXPECT_EQ(t.radios[0].serial, 100001u);
            EXPECT_TRUE(t.radios[1].refuse);
            EXPECT_EQ(t.actions.size(), 3u);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// A scripted radio on the manual clock: it answers the site's challenge
// with a given key, so the site's side of registration runs on the air.
class FakeRadio {
public:
    // The receive callback captures this, so the object must stay where it was built for as long
    // as the clock is advanced. The medium is held by reference and has to outlive it.
    FakeRadio(sim::air::Medium& m, uint32_t freq, uint32_t address, sim::t3::Key key)
        : medium_(m), freq_(freq), address_(address), key_(key) {
        medium_.Join(kStation, [this](const sim::air::Reception& r) { Hear(r); });
        medium_.Tune(kStation, freq_);
    }
    void Send(const Block& b) {
        const sim::dmr::Block12 w = sim::dmr::WithCrc(b.data(), sim::dmr::kMaskCsbk);
        sim::air::DmrBurst burst;
        burst.data_type = sim::dmr::kCsbk;
        burst.sync = sim::air::DmrSync::kData;
        burst.colour_code = 1;
        // The other timeslot than the site's downlink.
        const uint64_t at = sim::air::DmrNextSlotStart(medium_.clock().Now() + 2000, 1);
        burst.burst_number = sim::air::DmrBurstNumberAt(at);
        std::copy(w.begin(), w.end(), burst.payload.begin());
        medium_.AnnounceBurst(kStation, freq_, at, burst);
    }
    void Register() {
        sim::t3::Rand r;
        r.service_options = 1;
        r.service_kind = 14;
        r.target = 0x428C;
        r.source = address_;
        Send(sim::t3::EncodeRand(r));
    }
    // Descriptions of the C_AHOY and C_ACKD blocks addressed to this radio, in order of arrival.
    // Other blocks, such as the site's C_ALOHA, are left out, so the test can compare the exact
    // count.
    std::vector<std::string> heard;

private:
    // The same id joins, tunes, announces bursts and schedules the delayed answer.
    static constexpr uint32_t kStation = 77;
    void Hear(const sim::air::Reception& r) {
        if (r.kind != sim::air::ReceptionKind::kBurst || r.burst.data_type != sim::dmr::kCsbk) return;
        const uint8_t* p = r.burst.payload.data();
        if (const auto a = sim::t3::DecodeAhoy(p); a && a->target == address_) {
            heard.push_back(sim::t3::Describe(p));
            sim::t3::Ack ack;
            ack.reason = 0x48;
            // The challenge arrives in the source field of the C_AHOY, and the answer goes back in
            // the target field of the C_ACKU, so neither is an address here.
            ack.target = sim::t3::AuthResponse(a->source, key_);
            ack.source = address_;
            // Six low bits of the system code above its bottom two: 0x428C >> 2 = 0x10A3, and
            // masked with 0x3F that leaves 0x23, the value used in the codec test.
            ack.response_info = (0x428C >> 2) & 0x3F;
            // The answer goes out 100 ms later from a clock callback. The ack is captured by value
            // because this function has returned by then.
            medium_.clock().At(medium_.clock().Now() + 100000, kStation, [this, ack] { Send(sim::t3::EncodeAcku(ack)); });
        } else if (const auto d = sim::t3::DecodeAckd(p); d && d->target == address_) {
            heard.push_back(sim::t3::Describe(p));
        }
    }
    sim::air::Medium& medium_;
    uint32_t freq_;
    uint32_t address_;
    sim::t3::Key key_;
};

// The site holds the right key in each case; only the radio's key and the site's settings change.
// A scripted refusal comes without a challenge, and with challenges off even the wrong key
// registers, because no response is asked for.
TEST(T3SiteRegistration, ChallengeCheckedRefusalAndSameRunsAlike) {
    sim::t3::Key right{};
    for (uint8_t i = 0; i < 16; ++i) right[i] = static_cast<uint8_t>(0xA0 + i);
    sim::t3::Key wrong = right;
    // One flipped bit, AF to AE in the last byte, is enough to make the response fail.
    wrong[15] ^= 1;
    struct Case {
        const char* name;
        sim::t3::Key radio_key;
        bool refuse;
        bool challenge;
        std::vector<std::string> heard;  // kinds of block the radio gets
        bool registered;
    };
    const std::vector<Case> cases = {
        {"right key", right, false, true, {"C_AHOY", "C_ACKD reason 0x62"}, true},
        {"wrong key", wrong, false, true, {"C_AHOY", "C_ACKD reason 0x2B"}, false},
        {"refused by script", right, true, true, {"C_ACKD reason 0x2B"}, false},
        {"no challenge", wrong, false, false, {"C_ACKD reason 0x62"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logs[2];
        // Clock, medium, site and radio are built afresh for each run with the same seed, so
        // nothing carries over and the two logs can be compared line for line.
        for (int run = 0; run < 2; ++run) {
            sim::air::ManualClock clock(1000000);
            sim::air::Medium medium(clock);
            sim::T3SiteConfig cfg;
            cfg.id = 5;
            cfg.freq_hz = 450012500;
            cfg.system_code = 0x428C;
            cfg.challenge = c.challenge;
            cfg.seed = 7;
            cfg.radios.push_back({0x457, right, 0, c.refuse});
            sim::T3Site site(medium, cfg, [&](const std::string& s) { logs[run].push_back(s); });
            // Set before the radio sends, and the returned index finds the entry in expectations()
            // afterwards.
            const size_t expect = site.Expect(sim::t3::kOpRand, [](const sim::T3Site::Uplink& u) {
                return sim::t3::DecodeRand(u.block.data())->source == 0x457;
            }, 1000, "registration request");
            FakeRadio radio(medium, cfg.freq_hz, 0x457, c.radio_key);
            // The site runs alone for half a second before the request. The three seconds that
            // follow leave time for the challenge, the delayed answer and the final
            // acknowledgement.
            clock.Advance(500000);
            radio.Register();
            clock.Advance(3000000);
            // Stops the test on a wrong count, since the loop below indexes both lists together.
            ASSERT_EQ(radio.heard.size(), c.heard.size());
            for (size_t i = 0; i < c.heard.size(); ++i) {
                // A prefix match: the description may go on after the kind and reason.
                EXPECT_EQ(radio.heard[i].rfind(c.heard[i], 0), 0u) << radio.heard[i];
            }
            EXPECT_EQ(site.registered(0x457), c.registered);
            EXPECT_TRUE(site.expectations()[expect].met_us.has_value());
            // The clock has advanced 3.5 s, and at 60 ms a frame that makes about 58 blocks, which
            // leaves some margin over 50.
            EXPECT_GT(site.blocks_sent(), 50u);  // a CSBK every frame
        }
        EXPECT_EQ(logs[0], logs[1]);
    }
}

}  // namespace

}  // namespace t3_site_test
