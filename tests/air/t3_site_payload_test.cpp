// The simulated Tier III site's payload channels: its payload-channel CSBKs
// and link controls read by the radio's decoders (and the radio's own read
// by the site), its carriers on a manual clock (idle bursts, a call's
// voice with its embedded LCs, P_CLEAR, grants sent on the channel, the
// radio's uplink decoded), and the air-file lines that drive them.
#include "sim/air/t3_site.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "sim/air/air_world.h"
#include "sim/air/dmr_coding.h"
#include "system/os_heap.h"

namespace t3_site_payload_test {

namespace {

using namespace sim::t3;

// The radio's registry reading a payload-channel CSBK (freed by the caller).
T3_DecodedPdu* RadioDecodesCsbk(const Block& block) {
    // WithCrc extends the block to the 12 bytes sent on air, with the CRC under the CSBK mask. The
    // registry is handed a zeroed 60-byte buffer, of which only those 12 bytes are filled.
    const sim::dmr::Block12 w = sim::dmr::WithCrc(block.data(), sim::dmr::kMaskCsbk);
    uint8_t buffer[60] = {};
    std::memcpy(buffer, w.data(), 12);
    T3_DecodedPdu* pdu = nullptr;
    // A refused block gives null, so each caller asserts the pointer before it reads messageId or
    // fields.
    if (!T3_DecodePdu(buffer, T3_ROLE_PAYLOAD, T3_CLASS_BLOCK, &pdu)) return nullptr;
    return pdu;
}

// The radio's LC table reading an LC (freed by the caller).
T3_DecodedPdu* RadioDecodesLc(const Lc& lc) {
    T3_DecodedPdu* pdu = nullptr;
    if (!T3_DecodePduSet7(lc.data(), &pdu)) return nullptr;
    return pdu;
}

// Each PDU is encoded by the site and decoded by the radio's registry in the payload role. P_CLEAR
// is also read back by the site's own decoder, so an error made alike in both site functions would
// still show against the radio.
TEST(T3SitePayloadCodec, ClearAndProtectReadByTheRadioOnThePayloadChannel) {
    // The second case uses a 12-bit lpcn with three different digits and a target and source that
    // fill more bytes than 9 does, so a swapped nibble or a cut field changes the result.
    for (const PClear& c : {PClear{1, true, 9, 0x3EA}, PClear{0xABC, false, 0x3E9, 0xFFFECA}}) {
        T3_DecodedPdu* pdu = RadioDecodesCsbk(EncodePClear(c));
        ASSERT_NE(pdu, nullptr);
        ASSERT_EQ(pdu->messageId, T3_MSG_P_CLEAR);
        const auto* f = static_cast<const T3_PClearFields*>(pdu->fields);
        EXPECT_EQ(f->lpcn, c.lpcn);
        EXPECT_EQ(f->ig, c.group ? 1u : 0u);
        EXPECT_EQ(f->target, c.target);
        EXPECT_EQ(f->source, c.source);
        T3_FreeDecodedPdu(pdu);
        // The temporary block lives until the end of this full expression, so the pointer is valid
        // for the whole decode and only the decoded value is kept.
        const auto back = DecodePClear(EncodePClear(c).data());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->lpcn, c.lpcn);
        EXPECT_EQ(back->target, c.target);
    }
    for (uint8_t kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(kind);
        // Odd kinds are group calls to 9 and even ones individual calls to 0x3E9. Kind 3 thus
        // gives group with target 9, kind 4 individual with target 0x3E9, and the flag and the
        // address are checked together.
        const PProtect p{kind, kind % 2 == 1, kind % 2 == 1 ? 9u : 0x3E9u, 0x3EA};
        T3_DecodedPdu* pdu = RadioDecodesCsbk(EncodePProtect(p));
        ASSERT_NE(pdu, nullptr);
        ASSERT_EQ(pdu->messageId, T3_MSG_P_PROTECT);
        const auto* f = static_cast<const T3_PProtectFields*>(pdu->fields);
        EXPECT_EQ(f->protectKind, kind);
        EXPECT_EQ(f->ig, p.group ? 1u : 0u);
        EXPECT_EQ(f->target, p.target);
        EXPECT_EQ(f->source, 0x3EAu);
        T3_FreeDecodedPdu(pdu);
    }
    // A grant the site sends on the payload channel is one the radio takes
    // there (a repeated or moved call).
    Grant g;
    g.opcode = kOpTvGrant;
    g.lpcn = 3;
    g.lcn = 1;
    g.target = 9;
    g.source = 0x3EA;
    const Bursts grant = EncodeGrant(g);
    uint8_t buffer[60] = {};
    // The grant's burst is copied as it stands, all 12 bytes, without the WithCrc step that
    // RadioDecodesCsbk needs for a bare block.
    std::memcpy(buffer, grant[0].bytes.data(), 12);
    T3_DecodedPdu* pdu = nullptr;
    ASSERT_TRUE(T3_DecodePdu(buffer, T3_ROLE_PAYLOAD, T3_CLASS_BLOCK, &pdu));
    EXPECT_EQ(pdu->messageId, T3_MSG_TV_GRANT);
    // The channel word joins both channel fields: lcn 1 is the top bit, 0x8000, and lpcn 3 sits in
    // the low bits, which together give 0x8003.
    EXPECT_EQ(static_cast<const T3_CallRecord*>(pdu->fields)->channelWord, 0x8003);
    T3_FreeDecodedPdu(pdu);
}

// Here the radio encodes and the site decodes. T3_EncodePdu hands over a heap block that the test
// must release with OS_Free, and the same pointer variable is reused for each PDU.
TEST(T3SitePayloadCodec, RadiosAcknowledgementAndLeaveRequestReadBySite) {
    T3_AckuFields acku{};
    acku.reasonCode = 0x44;
    acku.target = 0x3EA;
    acku.source = 0x3E9;
    acku.responseInfo = 0x0F;
    uint8_t* block = nullptr;
    ASSERT_EQ(T3_EncodePdu(T3_MSG_P_ACKU, &acku, &block), 1u);
    const auto a = DecodePAcku(block);
    EXPECT_FALSE(DecodeAcku(block));  // not the control channel's
    // The word "accept" does not depend on the info byte: the uplink test below sends the same
    // reason 0x44 with info 0x00 and expects the same ending.
    EXPECT_EQ(Describe(block), "P_ACKU reason 0x44 info 0x0F target 0x0003EA source 0x0003E9 accept");
    // The block is released before the first fatal assertion on the decoded value, because
    // ASSERT_TRUE returns from the test and would skip a later free.
    OS_Free(block);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->reason, 0x44u);
    EXPECT_EQ(a->target, 0x3EAu);

    // The kinds are the two ends and a middle value of the range 0 to 7.
    for (const uint8_t kind : {0, 3, 7}) {
        T3_MaintFields m{};
        m.maintKind = kind;
        m.target = kCallGateway;
        m.source = 0x3E9;
        ASSERT_EQ(T3_EncodePdu(T3_MSG_P_MAINT, &m, &block), 1u);
        const auto back = DecodePMaint(block);
        // The text is taken while the block still exists; the comparison comes after the free.
        const std::string text = Describe(block);
        OS_Free(block);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(back->target, 0xFFFECAu);
        EXPECT_EQ(back->source, 0x3E9u);
        EXPECT_EQ(text, "P_MAINT kind " + std::to_string(kind) + " target 0xFFFECA source 0x0003E9");
    }
}

TEST(T3SitePayloadCodec, LinkControlsBothWays) {
    // The voice LC in its feature sets, read by the radio's LC table.
    struct VoiceCase {
        VoiceLc lc;
        uint32_t id;
    };
    // The message id follows from the group flag and the feature set together. Feature sets 0x00
    // and 0x58 share the plain group id, while 0x10 has ids of its own for group and unit calls.
    const std::vector<VoiceCase> voices = {
        {{true, 0x00, 0x00, 9, 0x3EA}, T3_LC_GROUP_VOICE},
        {{false, 0x00, 0x80, 0x3E9, 0x3EA}, T3_LC_UNIT_VOICE},
        {{true, 0x58, 0x20, 9, 0x3EA}, T3_LC_GROUP_VOICE},
        {{true, 0x10, 0x40, 9, 0x3EA}, T3_LC_GROUP_VOICE_FID10},
        {{false, 0x10, 0x40, 0x3E9, 0x3EA}, T3_LC_UNIT_VOICE_FID10},
    };
    for (const VoiceCase& c : voices) {
        SCOPED_TRACE(c.id);
        T3_DecodedPdu* pdu = RadioDecodesLc(EncodeVoiceLc(c.lc));
        ASSERT_NE(pdu, nullptr);
        EXPECT_EQ(pdu->messageId, c.id);
        const auto* f = static_cast<const T3_LcVoiceFields*>(pdu->fields);
        EXPECT_EQ(f->fid, c.lc.fid);
        EXPECT_EQ(f->serviceOptions, c.lc.options);
        EXPECT_EQ(f->destination, c.lc.target);
        EXPECT_EQ(f->source, c.lc.source);
        T3_FreeDecodedPdu(pdu);
    }
    // The radio's transmission header read by the site.
    const T3_LcVoiceFields own{0, 3, 0, 0x20, 0x3EA, 0x3E9};
    uint8_t* lc = nullptr;
    // The encoder allocates the LC and stores it through the pointer. The null check has to come
    // before the site's decoder, which reads from it.
    T3_EncodeShortPdu46(&own, &lc);
    ASSERT_NE(lc, nullptr);
    const auto v = DecodeVoiceLc(lc);
    EXPECT_EQ(DescribeLc(lc), "unit voice LC fid 0x00 options 0x20 target 0x0003EA source 0x0003E9");
    OS_Free(lc);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->group);

    // GPS information: the site's steps as the radio reads them, negative
    // values (south, west) in two's complement; the radio's LC back.
    struct GpsCase {
        double latitude, longitude;
        uint8_t error;
    };
    // The three positions cover each sign: north and west, south and east, then a point close to
    // the limits of both ranges with the position error at 7.
    for (const GpsCase& c : {GpsCase{51.5, -0.125, 1}, GpsCase{-33.9, 151.2, 0}, GpsCase{89.99, -179.99, 7}}) {
        SCOPED_TRACE(c.latitude);
        GpsInfo g;
        g.error = c.error;
        g.latitude = LatitudeSteps(c.latitude);
        g.longitude = LongitudeSteps(c.longitude);
        // The allowed difference is 180 degrees spread over 24 bits, about 0.0000107 degrees. For
        // longitude, 360 degrees over 25 bits comes to the same figure.
        EXPECT_NEAR(LatitudeDegrees(g.latitude), c.latitude, 180.0 / (1 << 24));
        EXPECT_NEAR(LongitudeDegrees(g.longitude), c.longitude, 360.0 / (1 << 25));
        T3_DecodedPdu* pdu = RadioDecodesLc(EncodeGpsLc(g));
        ASSERT_NE(pdu, nullptr);
        ASSERT_EQ(pdu->messageId, T3_LC_GPS_INFO);
        const auto* f = static_cast<const T3_LcGpsInfo*>(pdu->fields);
        EXPECT_EQ(f->positionError, c.error);
        // The site keeps signed steps and the radio unsigned fields, so the signed value is cut to
        // the field's width before comparing. A latitude of -1 step becomes 0xFFFFFF, a longitude
        // of -1 step 0x1FFFFFF.
        EXPECT_EQ(f->latitude, static_cast<uint32_t>(g.latitude) & 0xFFFFFF);
        EXPECT_EQ(f->longitude, static_cast<uint32_t>(g.longitude) & 0x1FFFFFF);
        T3_LcBlock radio{};
        // The radio encodes from f, which belongs to the decoded PDU, so the PDU is freed only at
        // the end of the loop.
        ASSERT_TRUE(T3_EncodeGpsInfoLc(f, &radio));
        const auto back = DecodeGpsLc(radio.lc);
        ASSERT_TRUE(back);
        // These compare signed values, so the site's decoder must have extended the sign from the
        // 24-bit and 25-bit fields.
        EXPECT_EQ(back->latitude, g.latitude);
        EXPECT_EQ(back->longitude, g.longitude);
        EXPECT_EQ(back->error, c.error);
        T3_FreeDecodedPdu(pdu);
    }

    // The talker alias: the site's LCs assembled by the radio, the radio's
    // LCs by the site, in every format and at the LC-count edges.
    struct AliasCase {
        uint8_t format;
        std::string text;
        size_t lcs;  // 0: does not fit
    };
    // The lengths sit on the edges of what one to four LCs hold. Format 0 takes 7 characters in
    // the header and 8 in each block, 7 + 3 * 8 = 31. Format 1 takes 6 and 7, so 6 + 3 * 7 = 27
    // fit and 28 do not. Format 3 uses two bytes a character, so 13 fit in the same 27 bytes and
    // 14 do not.
    const std::vector<AliasCase> aliases = {
        {0, "Depot 7", 1},
        {0, "Depot 12", 2},
        {0, std::string(31, 'a'), 5 - 1},
        {1, "Unit 1", 1},
        {1, "Unit 12", 2},
        {1, std::string(27, 'x'), 4},
        {1, std::string(28, 'x'), 0},
        {2, "Cafe", 1},
        {3, "Abc", 1},
        {3, "Abcdefghijklm", 4},
        {3, "Abcdefghijklmn", 0},
    };
    for (const AliasCase& c : aliases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + c.text);
        const std::vector<Lc> lcs = EncodeTalkerAlias(c.format, c.text);
        ASSERT_EQ(lcs.size(), c.lcs);
        T3_LcBlock radio[4] = {};
        const uint32_t built = T3_BuildTalkerAlias(c.format, reinterpret_cast<const uint8_t*>(c.text.data()),
                                                   static_cast<uint32_t>(c.text.size()), radio, 4);
        // Both builders report a text that does not fit as zero LCs, so one expected count serves
        // for the site and the radio.
        ASSERT_EQ(built, c.lcs);
        if (c.lcs == 0) continue;
        // The radio's assembler takes no context argument and keeps its state between calls. It is
        // emptied here so that LCs of the previous case cannot count towards this one.
        T3_TalkerAliasReset();
        bool complete = false;
        std::vector<Lc> from_radio;
        for (size_t i = 0; i < lcs.size(); ++i) {
            // The site's and the radio's LCs must agree in all nine bytes, not just decode to the
            // same text.
            EXPECT_EQ(std::memcmp(lcs[i].data(), radio[i].lc, 9), 0) << "LC " << i;
            Lc r;
            std::memcpy(r.data(), radio[i].lc, 9);
            from_radio.push_back(r);
            T3_DecodedPdu* pdu = RadioDecodesLc(lcs[i]);
            ASSERT_NE(pdu, nullptr);
            ASSERT_EQ(pdu->messageId, i == 0 ? T3_LC_ALIAS_HEADER : T3_LC_ALIAS_BLOCK);
            // Each LC overwrites the flag, so after the loop it holds the answer to the last one,
            // which is the LC that should complete the alias.
            complete = i == 0 ? T3_TalkerAliasOnHeader(static_cast<const T3_LcTalkerAliasHeader*>(pdu->fields))
                              : T3_TalkerAliasOnBlock(static_cast<const T3_LcTalkerAliasBlock*>(pdu->fields));
            T3_FreeDecodedPdu(pdu);
        }
        EXPECT_TRUE(complete);
        if (c.format != 3) {  // UTF-16 comes out converted
            char text[64] = {};
            T3_TalkerAliasGet(text, sizeof text);
            EXPECT_EQ(std::string(text), c.text);
        }
        EXPECT_EQ(DecodeTalkerAlias(from_radio), c.text);
        if (lcs.size() > 1) {
            EXPECT_FALSE(DecodeTalkerAlias(std::vector<Lc>(lcs.begin(), lcs.end() - 1)));  // a block short
            // A block in front of its header is refused, so the site's decoder depends on the
            // order of the vector and does not sort it.
            std::vector<Lc> swapped = lcs;
            std::swap(swapped[0], swapped[1]);
            EXPECT_FALSE(DecodeTalkerAlias(swapped));
        }
    }
    // Leaves the shared assembler empty for whatever test runs next.
    T3_TalkerAliasReset();

    // The maker's short alias: FID 0x58, FLCO 8, seven characters.
    T3_DecodedPdu* pdu = RadioDecodesLc(EncodeMakerAlias("Depot 7 and more"));
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->messageId, T3_LC_58_RAW);
    // The length is given explicitly, so the check does not need a terminating zero after the
    // seven bytes. The longer input is cut, not refused.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const T3_LcRawFields*>(pdu->fields)->payload), 7),
              "Depot 7");
    T3_FreeDecodedPdu(pdu);
}

// EmbeddedTurn lists the LCs that the superframes carry one after another, and EncodeVoice wraps
// that list in headers and a terminator. The test computes each burst's index from this layout and
// compares its LC with the list.
TEST(T3SitePayloadCodec, VoiceBurstsTurnTheEmbeddedLcs) {
    Voice v;
    v.lc = {true, 0, 0, 9, 0x3EA};
    v.alias_format = 1;
    v.alias_text = "Unit 12";  // header and one block
    v.gps = GpsInfo{1, LatitudeSteps(51.5), LongitudeSteps(-0.1)};
    const std::vector<Lc> turn = EmbeddedTurn(v);
    ASSERT_EQ(turn.size(), 4u);  // voice, alias header, alias block, GPS
    const std::vector<sim::air::DmrBurst> bursts = EncodeVoice(v);
    // Two headers, the turn twice (8 superframes of 6), the terminator.
    ASSERT_EQ(bursts.size(), 2u + 8 * 6 + 1);
    for (size_t i = 0; i < 2; ++i) {
        sim::dmr::Block12 w{};
        std::copy(bursts[i].payload.begin(), bursts[i].payload.begin() + 12, w.begin());
        EXPECT_EQ(bursts[i].data_type, sim::dmr::kVoiceLcHeader);
        // The check takes a pointer to a block it may change, so it works on a copy. The header
        // has a mask of its own; the terminator is checked with another one in PayloadRadio.
        ASSERT_TRUE(sim::dmr::RsCheck(&w, sim::dmr::kRsMaskHeader));
        EXPECT_EQ(std::memcmp(w.data(), turn[0].data(), 9), 0);
    }
    for (size_t f = 0; f < 8; ++f) {
        for (size_t pos = 0; pos < 6; ++pos) {
            const sim::air::DmrBurst& b = bursts[2 + 6 * f + pos];
            EXPECT_EQ(b.data_type, sim::dmr::kVoice);
            EXPECT_EQ(b.sync, pos == 0 ? sim::air::DmrSync::kVoice : sim::air::DmrSync::kNone);
            // Byte 27 holds the burst's position in the superframe, 0 to 5. PayloadRadio relies on
            // it to read each embedded LC once.
            EXPECT_EQ(b.payload[27], pos);
            EXPECT_TRUE(sim::dmr::EmbeddedLcOk(b.payload.data()));
            // All six bursts of a superframe start with the same complete LC. The list is used
            // cyclically: superframe 5 carries entry 5 % 4 = 1, the alias header.
            EXPECT_EQ(std::memcmp(b.payload.data(), turn[f % 4].data(), 9), 0) << "superframe " << f;
        }
    }
    EXPECT_EQ(bursts.back().data_type, sim::dmr::kTerminator);
    v.superframes = 1;
    v.headers = 0;
    // Without headers and with one superframe, six voice bursts and the terminator remain; the
    // terminator is not optional here.
    EXPECT_EQ(EncodeVoice(v).size(), 6u + 1);
}

// A scripted radio on the payload channel (manual clock): it hears the
// carrier's downlink and sends on its uplink.
class PayloadRadio {
public:
    PayloadRadio(sim::air::Medium& m, uint32_t down, uint32_t up) : medium_(m), up_(up) {
        // The callback captures this, so the object must stay at one address while the medium can
        // call it. The fixture holds it by unique_ptr for that reason to hold.
        medium_.Join(kStation, [this](const sim::air::Reception& r) { Hear(r); });
        medium_.Tune(kStation, down);
    }
    // The timeslot counts from 0, while the site's log lines and the air file count from 1. The
    // text is empty for bursts that Hear does not decode, such as idle bursts.
    struct Heard {
        uint64_t time_us;
        unsigned ts;
        uint8_t type;
        std::string text;
    };
    std::vector<Heard> heard;
    std::vector<Heard> Of(unsigned ts, uint8_t type) const {
        std::vector<Heard> out;
        for (const Heard& h : heard) {
            if (h.ts == ts && h.type == type) out.push_back(h);
        }
        return out;
    }
    // Announces all bursts at once, one per frame in the same timeslot, starting at the first slot
    // at least 2 ms ahead. Nothing is heard until the clock is advanced past them: three bursts go
    // out at t, t + 60 ms and t + 120 ms, so the caller must advance that far.
    void Send(unsigned ts, const std::vector<sim::air::DmrBurst>& bursts) {
        uint64_t at = sim::air::DmrNextSlotStart(medium_.clock().Now() + 2000, ts);
        for (sim::air::DmrBurst b : bursts) {
            b.colour_code = 1;
            // The number is derived from the send time, so that the slot a receiver works out from
            // it matches the slot the burst is really in.
            b.burst_number = sim::air::DmrBurstNumberAt(at);
            medium_.AnnounceBurst(kStation, up_, at, b);
            at += sim::air::kDmrFrameUs;
        }
    }
    void SendCsbk(unsigned ts, const Block& block) {
        sim::air::DmrBurst b;
        b.data_type = sim::dmr::kCsbk;
        b.sync = sim::air::DmrSync::kData;
        const sim::dmr::Block12 w = sim::dmr::WithCrc(block.data(), sim::dmr::kMaskCsbk);
        std::copy(w.begin(), w.end(), b.payload.begin());
        Send(ts, {b});
    }

private:
    static constexpr uint32_t kStation = 78;
    void Hear(const sim::air::Reception& r) {
        // Garbled bursts and other kinds of reception leave no entry, so the counts in the tests
        // are of bursts received whole.
        if (r.kind != sim::air::ReceptionKind::kBurst || r.garbled) return;
        const uint8_t* p = r.burst.payload.data();
        std::string text;
        if (r.burst.data_type == sim::dmr::kCsbk) {
            text = Describe(p);
        } else if (r.burst.data_type == sim::dmr::kVoice && p[27] == 5) {
            // Every burst of the superframe has the LC, so it is described only at position 5. The
            // five before it are still recorded, with empty text, and one superframe yields one
            // text.
            text = DescribeLc(p);
        } else if (r.burst.data_type == sim::dmr::kVoiceLcHeader || r.burst.data_type == sim::dmr::kTerminator) {
            // The parity is checked under the mask that belongs to the burst's type. If it fails,
            // the text stays empty and the burst is recorded without one.
            sim::dmr::Block12 w{};
            std::copy(p, p + 12, w.begin());
            if (sim::dmr::RsCheck(&w, r.burst.data_type == sim::dmr::kVoiceLcHeader ? sim::dmr::kRsMaskHeader
                                                                                     : sim::dmr::kRsMaskTerminator))
                text = DescribeLc(w.data());
        }
        heard.push_back({r.time_us, sim::air::DmrSlotOf(r.burst.burst_number), r.burst.data_type, text});
    }
    sim::air::Medium& medium_;
    uint32_t up_;
};

// The order of the members matters: the medium refers to the clock, and the site and the radio use
// the medium and the log. Being declared last, those two are destroyed first.
struct PayloadFixture {
    sim::air::ManualClock clock{1000000};
    sim::air::Medium medium{clock};
    std::vector<std::string> log;
    std::unique_ptr<sim::T3Site> site;
    std::unique_ptr<PayloadRadio> radio;
    explicit PayloadFixture(unsigned idle = 10, uint64_t hold_ms = 2000) {
        sim::T3SiteConfig cfg;
        cfg.id = 5;
        cfg.freq_hz = 450012500;
        cfg.system_code = 0x428C;
        // Both carriers get the same idle count and hold time, so a test's settings apply
        // whichever one a grant names.
        sim::T3SitePayload p{2, 450025000, 440025000, hold_ms};
        p.idle = idle;
        sim::T3SitePayload q{3, 450037500, 440037500, hold_ms};
        q.idle = idle;
        cfg.payloads = {p, q};
        site = std::make_unique<sim::T3Site>(medium, cfg, [this](const std::string& s) { log.push_back(s); });
        // The radio is tuned to carrier 2 alone. What carrier 3 sends does not reach its list, so
        // tests ask the site about that one with payload_keyed.
        radio = std::make_unique<PayloadRadio>(medium, 450025000, 440025000);
        clock.Advance(100000);
    }
    // Searches for a part of a line in the whole log since the fixture was made, so a line from an
    // earlier phase of a test also satisfies it.
    bool Logged(const std::string& what) const {
        for (const std::string& l : log) {
            if (l.find(what) != std::string::npos) return true;
        }
        return false;
    }
    // Target and source are fixed, so two grants made here for one channel and timeslot stand for
    // the same call. A test that wants another call changes the target.
    Grant TalkgroupGrant(uint16_t lpcn = 2, uint8_t lcn = 0) const {
        Grant g;
        g.opcode = kOpTvGrant;
        g.lpcn = lpcn;
        g.lcn = lcn;
        g.target = 9;
        g.source = 0x3EA;
        return g;
    }
};

TEST(T3SitePayloadCarrier, GrantKeysTheCarrierWithIdleBurstsUntilTheCallsTraffic) {
    PayloadFixture f(10, 2000);
    EXPECT_FALSE(f.site->payload_keyed(2));
    f.site->QueueGrant(f.TalkgroupGrant(2, 0));
    // The carrier counts as keyed as soon as the grant is queued, before the clock moves.
    EXPECT_TRUE(f.site->payload_keyed(2));
    // Ten idle bursts 300 ms apart span 2.7 s, and the hold time adds 2 s, so 6 s is enough for
    // the carrier to go off again.
    f.clock.Advance(6000000);
    // The call's timeslot: idle bursts one every five frames, never eight in
    // 2 s; the other timeslot idle in every frame (the downlink goes on).
    const auto call = f.radio->Of(0, sim::dmr::kIdle);
    ASSERT_EQ(call.size(), 10u);
    for (size_t i = 1; i < call.size(); ++i) EXPECT_EQ(call[i].time_us - call[i - 1].time_us, 300000u);
    // Burst i and burst i + 7 are the ends of a run of eight. Seven gaps of 300 ms make 2.1 s,
    // which is more than the 2 s limit.
    for (size_t i = 0; i + 7 < call.size(); ++i) EXPECT_GT(call[i + 7].time_us - call[i].time_us, 2000000u);
    const auto other = f.radio->Of(1, sim::dmr::kIdle);
    ASSERT_GT(other.size(), 40u);
    for (size_t i = 1; i < other.size(); ++i) EXPECT_EQ(other[i].time_us - other[i - 1].time_us, 60000u);
    // Keyed for the hold time after the last burst, then off.
    EXPECT_FALSE(f.site->payload_keyed(2));
    EXPECT_TRUE(f.Logged("payload carrier 2 on for 2000 ms"));
    EXPECT_TRUE(f.Logged("payload carrier 2 off"));
    // The other timeslot shows how long the carrier stayed on: its last idle burst must come close
    // to the end of the 2000 ms hold, with 100 ms allowed.
    EXPECT_GT(other.back().time_us, call.back().time_us + 1900000);

    // A new call, then its voice at once: the idle bursts stop when it is
    // queued; the voice and its LCs, then P_CLEAR, in the call's timeslot.
    f.radio->heard.clear();
    f.site->QueueGrant(f.TalkgroupGrant(2, 0));
    // In 700 ms the bursts at about 0, 300 and 600 ms can go out, which is where the limit of
    // three further down comes from.
    f.clock.Advance(700000);
    Voice v;
    v.lc = {true, 0, 0, 9, 0x3EA};
    v.alias_format = 0;
    v.alias_text = "Depot 7";
    v.gps = GpsInfo{2, LatitudeSteps(51.5), LongitudeSteps(-0.125)};
    const uint64_t queued = f.clock.Now();
    f.site->QueueVoice(2, v);
    PClear clear;
    clear.group = true;
    clear.target = 9;
    clear.source = 0x3EA;
    // The clear is queued right behind the voice without waiting. The expected order below shows
    // that it goes out after the terminator.
    f.site->QueueClear(2, clear);
    f.clock.Advance(6000000);
    EXPECT_LE(f.radio->Of(0, sim::dmr::kIdle).size(), 3u);
    // The voice ends the silence after an idle burst: it starts in the
    // timeslot's next frame.
    const auto headers = f.radio->Of(0, sim::dmr::kVoiceLcHeader);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_LT(headers[0].time_us - queued, sim::air::kDmrFrameUs + sim::T3Site::kLeadUs + 2000);
    std::vector<std::string> call_texts;
    for (const auto& h : f.radio->heard) {
        if (h.ts == 0 && h.type != sim::dmr::kIdle && !h.text.empty()) call_texts.push_back(h.text);
    }
    const std::string voice = "group voice LC fid 0x00 options 0x00 target 0x000009 source 0x0003EA";
    const std::string alias = "talker alias header format 0 length 7 data ";
    const std::string gps = "GPS LC error 2 latitude 51.50000 longitude -0.12500";
    // Two headers give the first two voice texts. Six superframes then carry voice, alias and GPS
    // twice over, the terminator repeats the voice LC, and P_CLEAR ends the call: ten texts.
    const std::vector<std::string> expected = {voice, voice, voice, alias, gps, voice, alias, gps, voice,
                                               "P_CLEAR lpcn 0 target 0x000009 source 0x0003EA group"};
    ASSERT_EQ(call_texts.size(), expected.size());
    // Only the beginning is compared, because the alias text goes on with data that the expected
    // string leaves out.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(call_texts[i].rfind(expected[i], 0), 0u) << call_texts[i];
    EXPECT_TRUE(f.Logged("payload 2 ts 1 sent voice group voice LC"));
    EXPECT_TRUE(f.Logged("alias format 0 'Depot 7' with GPS"));
    EXPECT_TRUE(f.Logged("payload 2 ts 1 sent P_CLEAR lpcn 0 target 0x000009"));
}

// Whether a grant brings idle bursts depends on the call and the channel it names, not on the
// carrier it is sent on. The optional second argument of QueueGrant chooses that carrier.
TEST(T3SitePayloadCarrier, RepeatedGrantOnTheChannelAddsNothingMovedGrantKeysTheOther) {
    PayloadFixture f(3, 3000);
    f.site->QueueGrant(f.TalkgroupGrant(2, 1));
    f.clock.Advance(2000000);
    // The three bursts are over within 2 s, but the 3 s hold is still running, so the repeated
    // grant finds the carrier keyed.
    ASSERT_EQ(f.radio->Of(1, sim::dmr::kIdle).size(), 3u);
    // The same call granted again, on the payload channel itself: the
    // grant goes out in the call's timeslot, no new idle bursts.
    f.radio->heard.clear();
    f.site->QueueGrant(f.TalkgroupGrant(2, 1), uint16_t{2});
    f.clock.Advance(1000000);
    ASSERT_EQ(f.radio->Of(1, sim::dmr::kCsbk).size(), 1u);
    EXPECT_EQ(f.radio->Of(1, sim::dmr::kCsbk)[0].text, "TV_GRANT lpcn 2 ts 2 target 0x000009 source 0x0003EA");
    EXPECT_EQ(f.radio->Of(1, sim::dmr::kIdle).size(), 0u);
    EXPECT_TRUE(f.Logged("payload 2 ts 2 sent TV_GRANT lpcn 2 ts 2"));
    // The call moved to carrier 3: granted on carrier 2, carrier 3 keyed
    // with its idle bursts; another call on carrier 2 gets its own.
    EXPECT_FALSE(f.site->payload_keyed(3));
    f.site->QueueGrant(f.TalkgroupGrant(3, 0), uint16_t{2});
    f.clock.Advance(200000);
    EXPECT_TRUE(f.site->payload_keyed(3));
    Grant other = f.TalkgroupGrant(2, 1);
    // Only the target differs from the first call, and that is enough to make it a new call with
    // three idle bursts of its own on the same timeslot.
    other.target = 10;
    f.radio->heard.clear();
    f.site->QueueGrant(other);
    f.clock.Advance(2000000);
    EXPECT_EQ(f.radio->Of(1, sim::dmr::kIdle).size(), 3u);
    // Each queued grant is counted, the repeated and the moved one included.
    EXPECT_EQ(f.site->grants().size(), 4u);
}

// Scripted idle bursts: their count in consecutive frames of the timeslot,
// or with silent frames between (eight within 2 s tell a radio the call is
// not on the channel; seven let it confirm).
TEST(T3SitePayloadCarrier, ScriptedIdleBurstsByCountAndGap) {
    struct Case {
        unsigned count, gap, ts;
        uint64_t spacing_us;
    };
    // The spacing is gap + 1 frames of 60 ms: gap 4 gives 300 ms, gap 1 gives 120 ms and gap 0
    // gives 60 ms.
    for (const Case& c : {Case{8, 0, 0, 60000}, Case{7, 4, 1, 300000}, Case{3, 1, 0, 120000}}) {
        SCOPED_TRACE(c.count * 100 + c.gap);
        PayloadFixture f(0, 1000);
        f.site->QueueIdle(2, c.count, c.ts, c.gap);
        // The longest case spans 1.8 s and the hold adds 1 s, so after 4 s the carrier must be off
        // in all three.
        f.clock.Advance(4000000);
        const auto idle = f.radio->Of(c.ts, sim::dmr::kIdle);
        ASSERT_GE(idle.size(), c.count);
        // The other timeslot has no call: idle in every frame besides.
        std::vector<uint64_t> times;
        for (const auto& h : idle) times.push_back(h.time_us);
        // Further idle bursts may follow in the same timeslot, so only the gaps between the first
        // count bursts are compared: seven gaps for eight bursts.
        for (size_t i = 1; i < c.count; ++i) EXPECT_EQ(times[i] - times[i - 1], c.spacing_us);
        EXPECT_TRUE(f.Logged("payload 2 ts " + std::to_string(c.ts + 1) + " sent " + std::to_string(c.count) +
                             " idle bursts"));
        EXPECT_FALSE(f.site->payload_keyed(2));
    }
}

// The uplink is built with the site's own encoders and sent by the scripted radio. The site must
// then list each message once, in the order sent, with the carrier and timeslot it came on.
TEST(T3SitePayloadCarrier, RadiosUplinkDecodedAndLogged) {
    PayloadFixture f;
    f.site->QueueGrant(f.TalkgroupGrant(2, 0));
    f.clock.Advance(500000);
    // The radio talks: its LC header, a superframe with its GPS LC, the
    // terminator; then it acknowledges and leaves.
    Voice v;
    v.lc = {true, 0, 0, 9, 0x3E9};
    v.headers = 1;
    v.superframes = 1;
    std::vector<sim::air::DmrBurst> talk = EncodeVoice(v);
    const auto gps = sim::dmr::EmbeddedLc(EncodeGpsLc(GpsInfo{3, LatitudeSteps(-33.9), LongitudeSteps(151.2)}).data());
    // With one header and one superframe, entry 0 is the header, 1 to 6 are voice and 7 is the
    // terminator. Only the voice bursts get the GPS LC, so the header and the terminator still
    // carry the voice LC.
    for (size_t i = 1; i <= 6; ++i) std::copy(gps.begin(), gps.end(), talk[i].payload.begin());
    f.radio->Send(0, talk);
    // Eight bursts take about half a second, so the talk is over before the acknowledgement is
    // sent.
    f.clock.Advance(1000000);
    f.radio->SendCsbk(0, EncodePAcku(Ack{0, 0x44, 0x3EA, 0x3E9}));
    f.clock.Advance(200000);
    for (int i = 0; i < 2; ++i) {
        // The request is sent twice and expected twice in the list: a repeat is not merged with
        // the one before.
        f.radio->SendCsbk(0, EncodePMaint(PMaint{0, 0, kCallGateway, 0x3E9}));
        f.clock.Advance(200000);
    }
    // A burst of another colour code is not the site's.
    sim::air::DmrBurst stray = talk[0];
    stray.colour_code = 2;
    // The sender needs a place on the medium but has nothing to receive, hence the empty callback.
    f.medium.Join(99, [](const sim::air::Reception&) {});
    // Frequency and timeslot are those the site listens to, and the burst is a copy of a header it
    // did accept. Only the colour code can make the difference.
    f.medium.AnnounceBurst(99, 440025000, sim::air::DmrNextSlotStart(f.clock.Now() + 2000, 0), stray);
    f.clock.Advance(200000);

    std::vector<std::string> texts;
    for (const auto& u : f.site->uplinks()) {
        ASSERT_TRUE(u.payload);
        // The carrier is optional in the entry, so its presence is asserted before it is
        // dereferenced.
        EXPECT_EQ(*u.payload, 2u);
        EXPECT_EQ(u.timeslot, 0u);
        texts.push_back(u.text);
    }
    const std::vector<std::string> expected = {
        "LC header group voice LC fid 0x00 options 0x00 target 0x000009 source 0x0003E9",
        "embedded GPS LC error 3 latitude -33.90000 longitude 151.20000",
        "terminator group voice LC fid 0x00 options 0x00 target 0x000009 source 0x0003E9",
        "P_ACKU reason 0x44 info 0x00 target 0x0003EA source 0x0003E9 accept",
        "P_MAINT kind 0 target 0xFFFECA source 0x0003E9",
        "P_MAINT kind 0 target 0xFFFECA source 0x0003E9",
    };
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(texts[i], expected[i]);
    // The opcode field has two sources: for an LC it is the FLCO, for a CSBK the CSBK's opcode.
    // Entry 0 is the voice header and entry 3 the acknowledgement.
    EXPECT_EQ(f.site->uplinks()[0].opcode, kFlcoGroup);
    EXPECT_EQ(f.site->uplinks()[3].opcode, kOpPAcku);
    EXPECT_TRUE(f.Logged("payload 2 ts 1 uplink P_MAINT kind 0"));
    // Neither is taken for a control-channel request.
    EXPECT_TRUE(f.site->grants().size() == 1u);
}

TEST(T3SitePayloadAirFile, PayloadLinesAreTakenOrRefusedWithTheLine) {
    struct Case {
        std::string lines;  // after the station line
        const char* error;  // "" = taken
    };
    // Most refused cases first name a valid carrier, so that the last line alone causes the error.
    // Several sit just past a limit: 28 characters where 27 fit, latitude 91, eight characters for
    // the maker's alias, and on=3 where only carrier 2 exists.
    const std::vector<Case> cases = {
        {"  on payload 2 freq=403025000 uplink=393025000 hold=20 idle=6\n"
         "  at 2 idle 2 count=8\n"
         "  at 3 voice 2 9 from=0x3EA group alias=Depot alias-format=0 maker-alias=Depot7 gps=51.5,-0.125 "
         "gps-error=1 superframes=4 options=0x20 ts=2\n"
         "  at 4 protect 2 0x3E9 from=0x3EA kind=3\n"
         "  at 5 clear 2 9 from=0x3EA group channel=1\n"
         "  at 6 grant TV 9 from=0x3EA lpcn=2 on=2\n"
         "  at 6 page 0x3E9 from=0x3EA kind=15 on=2\n"
         "  at 7 idle 2 count=3 gap=4 ts=1\n",
         ""},
        {"  at 2 idle 2\n", "'idle' needs a payload carrier named before"},
        {"  on payload 2 freq=1\n  at 2 voice 2 from=1\n", "'voice' needs LPCN ADDRESS"},
        {"  on payload 2 freq=1\n  at 2 voice 2 9\n", "'voice' needs from=ADDRESS"},
        {"  on payload 2 freq=1\n  at 2 voice 2 9 from=1 alias=" + std::string(28, 'x') + "\n",
         "the alias does not fit four LCs in format 1"},
        {"  on payload 2 freq=1\n  at 2 voice 2 9 from=1 gps=91,0\n", "bad voice setting 'gps=91,0'"},
        {"  on payload 2 freq=1\n  at 2 voice 2 9 from=1 gps-error=2\n", "gps-error=N goes with gps=LAT,LON"},
        {"  on payload 2 freq=1\n  at 2 voice 2 9 from=1 maker-alias=12345678\n", "bad voice setting"},
        {"  on payload 2 freq=1\n  at 2 protect 2 9 from=1\n", "'protect' needs kind=0..7"},
        {"  on payload 2 freq=1\n  at 2 clear 2 9 from=1 count=2\n", "bad clear setting 'count=2'"},
        {"  on payload 2 freq=1\n  at 2 grant TV 9 from=1 lpcn=2 on=3\n", "bad grant setting 'on=3'"},
        {"  on payload 2 freq=1\n  on payload 2 freq=2\n", "payload carrier 2 is named twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        sim::AirFile file;
        std::string error;
        const bool ok =
            sim::ParseAirFile(std::string("t3site freq=403012500 system=0x428F\n") + c.lines, &file, &error);
        if (*c.error != 0) {
            EXPECT_FALSE(ok);
            // The expected text only has to occur somewhere in the message, which leaves room for
            // what the parser puts around it.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        // From here on the checks describe the first case, the only one with an empty error.
        // Another accepted case added to the table would have to match these values too or need a
        // branch of its own.
        ASSERT_TRUE(ok) << error;
        const sim::T3SiteConfig& t = file.t3site.at(0);
        ASSERT_EQ(t.payloads.size(), 1u);
        EXPECT_EQ(t.payloads[0].idle, 6u);
        // Actions keep the order of their lines, so the index of each check below is the position
        // of its "at" line in the text.
        ASSERT_EQ(t.actions.size(), 7u);
        using K = sim::T3SiteAction::Kind;
        EXPECT_EQ(t.actions[0].kind, K::kIdle);
        EXPECT_EQ(t.actions[0].count, 8u);
        const sim::T3SiteAction& voice = t.actions[1];
        EXPECT_EQ(voice.kind, K::kVoice);
        // The file says ts=2 and the action stores 1; likewise ts=1 in the last line becomes 0.
        EXPECT_EQ(voice.ts, 1u);
        EXPECT_TRUE(voice.voice.lc.group);
        EXPECT_EQ(voice.voice.lc.target, 9u);
        EXPECT_EQ(voice.voice.lc.options, 0x20u);
        EXPECT_EQ(voice.voice.alias_format, uint8_t{0});
        EXPECT_EQ(voice.voice.alias_text, "Depot");
        EXPECT_EQ(voice.voice.maker_alias, "Depot7");
        ASSERT_TRUE(voice.voice.gps);
        EXPECT_EQ(voice.voice.gps->error, 1u);
        // The expected value goes through the same conversion as the parsed one, so the steps can
        // be compared exactly.
        EXPECT_EQ(voice.voice.gps->latitude, LatitudeSteps(51.5));
        EXPECT_EQ(voice.voice.superframes, 4u);
        EXPECT_EQ(t.actions[2].kind, K::kProtect);
        EXPECT_EQ(t.actions[2].protect.kind, 3u);
        EXPECT_EQ(t.actions[3].kind, K::kClear);
        // The first number on the clear line is the carrier it is sent on, 2. The lpcn inside the
        // PDU comes from channel=1.
        EXPECT_EQ(t.actions[3].clear.lpcn, 1u);
        EXPECT_TRUE(t.actions[3].clear.group);
        EXPECT_EQ(t.actions[4].on, uint16_t{2});
        EXPECT_EQ(t.actions[5].page.service_kind, 15u);
        EXPECT_EQ(t.actions[5].on, uint16_t{2});
        EXPECT_EQ(t.actions[6].gap, 4u);
        EXPECT_EQ(t.actions[6].ts, 0u);
    }
}

}  // namespace

}  // namespace t3_site_payload_test
