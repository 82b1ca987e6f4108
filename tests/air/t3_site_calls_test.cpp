// The simulated Tier III site's call set-up: its grant, UDT and appended
// data block codecs read by the radio's PDU registry (and the radio's uplink
// UDT and appended block read by the site), its replies to requests and
// answers on a manual clock, and the air-file lines of calls.
#include "sim/air/t3_site.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "sim/air/air_world.h"
#include "sim/air/dmr_coding.h"
#include "system/os_heap.h"

namespace t3_site_calls_test {

namespace {

using namespace sim::t3;

// The registry's record of the bursts of one PDU as layer 2 hands them on
// (every burst's 12 bytes one after the other), freed by the caller.
T3_DecodedPdu* RadioDecodes(const Bursts& bursts, uint32_t pdu_class) {
    // Sixty bytes are five bursts of 12, the longest PDU used here: a UDT header with four
    // appended blocks. Callers must not pass more, since the copy below is bounded only by the
    // number of bursts. The rest stays zero, because the registry is given no length and works
    // from the header and the PDU class.
    std::vector<uint8_t> buffer(60, 0);
    for (size_t i = 0; i < bursts.size(); ++i) std::memcpy(buffer.data() + 12 * i, bursts[i].bytes.data(), 12);
    T3_DecodedPdu* pdu = nullptr;
    // A PDU the registry refuses comes back as nullptr, so each caller asserts on the result
    // before reading its fields.
    if (!T3_DecodePdu(buffer.data(), T3_ROLE_CONTROL, pdu_class, &pdu)) return nullptr;
    return pdu;
}

// Each grant is encoded by the site, decoded by the radio's registry and compared member by
// member, then decoded by the site itself and compared as text. A layout mistake made alike in the
// site's encoder and decoder would pass the second check but not the first.
TEST(T3SiteCallCodec, GrantsInBothFormsReadByTheRadiosRegistry) {
    struct Case {
        const char* name;
        Grant grant;
        uint32_t id;
        // The low 12 bits are the channel number and the top two bits the timeslot: 01 for lcn 0,
        // 10 for lcn 1. So channel 2 in slot 0 gives 0x4002 and channel 3 in slot 1 gives 0x8003.
        // A PD grant with bit30 set has both bits, 0xC005 for channel 5; on the PV and TV grants
        // bit30 leaves the word alone.
        uint16_t channel_word;
        // Group is expected for the TV, BTV and TD opcodes. Broadcast is expected for BTV whatever
        // its target, and for TV only when the target is 0xFFFFFF: the TV grant to 9 must give 0.
        // Data is expected for PD and TD.
        uint8_t group, broadcast, data;
    };
    auto grant = [](uint8_t opcode, uint16_t lpcn, uint8_t lcn, bool bit30, uint32_t target, bool two) {
        Grant g;
        g.opcode = opcode;
        g.lpcn = lpcn;
        g.lcn = lcn;
        g.bit30 = bit30;
        // Tying the flag to one opcode lets the table check both values of emergency without
        // another column.
        g.emergency = opcode == kOpTvGrant;
        g.target = target;
        g.source = 0x0003E9;
        g.two_block = two;
        // The frequencies are filled in for one-block grants too, but are compared only for
        // two-block ones, the form that carries them to the radio.
        g.first_hz = 403025000;
        g.second_hz = 393025000;
        return g;
    };
    const std::vector<Case> cases = {
        {"PV one block", grant(kOpPvGrant, 2, 0, false, 0x3EA, false), T3_MSG_PV_GRANT, 0x4002, 0, 0, 0},
        {"TV all-call", grant(kOpTvGrant, 3, 1, true, 0xFFFFFF, false), T3_MSG_TV_GRANT, 0x8003, 1, 1, 0},
        {"BTV", grant(kOpBtvGrant, 4, 0, false, 9, false), T3_MSG_BTV_GRANT, 0x4004, 1, 1, 0},
        {"PD high rate", grant(kOpPdGrant, 5, 0, true, 0x3EA, false), T3_MSG_PD_GRANT, 0xC005, 0, 0, 1},
        {"TD", grant(kOpTdGrant, 6, 1, false, 9, false), T3_MSG_TD_GRANT, 0x8006, 1, 0, 1},
        {"PV two blocks", grant(kOpPvGrant, 2, 1, true, 0x3EA, true), T3_MSG_PV_GRANT_ABS, 0x8002, 0, 0, 0},
        {"TV two blocks", grant(kOpTvGrant, 7, 0, false, 9, true), T3_MSG_TV_GRANT_ABS, 0x4007, 1, 0, 0},
        {"PD two blocks high rate", grant(kOpPdGrant, 5, 0, true, 0x3EA, true), T3_MSG_PD_GRANT_ABS, 0xC005, 0, 0,
         1},
        {"TD two blocks", grant(kOpTdGrant, 0x123, 0, false, 9, true), T3_MSG_TD_GRANT_ABS, 0x4123, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bursts bursts = EncodeGrant(c.grant);
        ASSERT_EQ(bursts.size(), c.grant.two_block ? 2u : 1u);
        EXPECT_EQ(bursts[0].data_type, c.grant.two_block ? sim::dmr::kMbcHeader : sim::dmr::kCsbk);
        // The class tells the registry how to read the buffer, so it has to follow the number of
        // bursts: a two-block grant is expected to come back under its own ABS message id.
        T3_DecodedPdu* pdu = RadioDecodes(bursts, c.grant.two_block ? T3_CLASS_TWO_BLOCKS : T3_CLASS_BLOCK);
        ASSERT_NE(pdu, nullptr);
        EXPECT_EQ(pdu->messageId, c.id);
        const auto* r = static_cast<const T3_CallRecord*>(pdu->fields);
        EXPECT_EQ(r->channelWord, c.channel_word);
        EXPECT_EQ(r->target, c.grant.target);
        EXPECT_EQ(r->source, 0x3E9u);
        EXPECT_EQ(r->emergency, c.grant.emergency ? 1u : 0u);
        EXPECT_EQ(r->group, c.group);
        EXPECT_EQ(r->broadcast, c.broadcast);
        EXPECT_EQ(r->data, c.data);
        // The channel number is looked for in a different member for each form. The builder above
        // sets only lpcn, so the encoder has to supply the absolute channel of a two-block grant
        // from it.
        if (c.grant.two_block) {
            EXPECT_EQ(r->absLpcn, c.grant.lpcn);
            EXPECT_EQ(r->firstFrequencyHz, 403025000u);
            EXPECT_EQ(r->secondFrequencyHz, 393025000u);
        } else {
            EXPECT_EQ(r->lpcn, c.grant.lpcn);
        }
        // The call record is reached through this PDU, so every check on it has to come before the
        // free.
        T3_FreeDecodedPdu(pdu);
        // The site reads its own grant back the same (two blocks as they
        // arrive, both CRCs in place).
        uint8_t both[24];
        for (size_t i = 0; i < bursts.size(); ++i) std::memcpy(both + 12 * i, bursts[i].bytes.data(), 12);
        // A one-block grant is passed as 10 bytes, without its CRC. Only the first 12 bytes of the
        // array are filled in that case, so a length of 24 would read indeterminate bytes.
        const auto back = DecodeGrant(both, c.grant.two_block ? 24 : 10);
        ASSERT_TRUE(back);
        Grant sent = c.grant;
        // Decoding fills abs_lpcn from the air while the grant built above left it unset, so the
        // expected copy takes it from lpcn before the two descriptions are compared.
        if (sent.two_block) sent.abs_lpcn = sent.lpcn;
        EXPECT_EQ(DescribeGrant(*back), DescribeGrant(sent));
    }
}

// Each case builds a UDT with one of the site's builders, sends it through the encoder and the
// registry, and checks the header members common to all formats before its own check looks at the
// payload. The block count is that of the appended blocks, without the header.
TEST(T3SiteCallCodec, UdtFormatsReadByTheRadiosRegistry) {
    struct Case {
        const char* name;
        std::function<bool(Udt*)> build;
        unsigned blocks;
        std::function<void(const T3_UdtFields&)> check;
    };
    auto bytes = [](const T3_UdtFields& f, size_t n) {
        return std::vector<uint8_t>(f.payload.bytes, f.payload.bytes + n);
    };
    // Members are given in order, one value for each. Alternating 0 and 1 makes a shift by one
    // member visible at the second one, and the distinct last value shows that the reader is still
    // aligned after all twenty.
    std::vector<uint32_t> k2(20);
    for (size_t i = 0; i < k2.size(); ++i) k2[i] = i % 2;
    k2[19] = 0xBEEF;
    // These vectors are captured by reference in the case table, so they have to live as long as
    // the table does.
    std::vector<uint32_t> k11 = {1, 0, 1, 100, 33, 2000, 200, 50, 1500, 90, 999, 1};
    std::vector<uint32_t> location = {0, 1, 1, 1, 20, 51, 30, 1234, 7, 59, 4321, 12, 34, 5};
    const std::vector<Case> cases = {
        {"binary, half a byte at the end", [](Udt* u) { return UdtBinary(u, {0x11, 0x22, 0x3F}, 4); }, 1,
         [&](const T3_UdtFields& f) {
             // The length counts the partly used byte. With 4 bits used in the last byte, 0x3F
             // must arrive as 0x30: the unused low half is cleared, not passed on.
             EXPECT_EQ(f.length, 3u);
             EXPECT_EQ(f.lastByteBits, 4u);
             EXPECT_EQ(bytes(f, 3), (std::vector<uint8_t>{0x11, 0x22, 0x30}));
         }},
        {"binary, 9 whole bytes", [](Udt* u) { return UdtBinary(u, std::vector<uint8_t>(9, 0xA5)); }, 1,
         [&](const T3_UdtFields& f) {
             // An appended area ends in a two-byte CRC, so one block holds 10 bytes of content and
             // each further block adds 12. Nine bytes therefore fit one block, while the 20 bytes
             // of the next case need the 22 bytes of two.
             EXPECT_EQ(f.length, 9u);
             EXPECT_EQ(f.lastByteBits, 8u);
         }},
        {"binary, 20 bytes in two blocks", [](Udt* u) { return UdtBinary(u, std::vector<uint8_t>(20, 0x42)); }, 2,
         [&](const T3_UdtFields& f) { EXPECT_EQ(f.length, 20u); }},
        {"addresses", [](Udt* u) { return UdtAddresses(u, 5, {0x3E9, 0x10, 0x20, 0x30}); }, 2,
         [&](const T3_UdtFields& f) {
             // Four 24-bit addresses take 12 bytes, more than the 10 that one block can hold,
             // hence two blocks. Checking the first and the last address shows that the list runs
             // across the block boundary.
             EXPECT_EQ(f.payload.list.headerValue, 5u);
             EXPECT_EQ(f.payload.list.addresses[0], 0x3E9u);
             EXPECT_EQ(f.payload.list.addresses[3], 0x30u);
         }},
        {"BCD, odd digits", [](Udt* u) { return UdtBcd(u, "12345"); }, 1,
         [&](const T3_UdtFields& f) {
             // Two digits go into a byte. Five digits leave half a byte over, which is filled with
             // 0xF, so "12345" becomes 12 34 5F with 4 bits used in the last byte.
             EXPECT_EQ(f.length, 3u);
             EXPECT_EQ(f.lastByteBits, 4u);
             EXPECT_EQ(bytes(f, 3), (std::vector<uint8_t>{0x12, 0x34, 0x5F}));
         }},
        {"7-bit text", [](Udt* u) { return UdtText7(u, "HELLO"); }, 1,
         [&](const T3_UdtFields& f) {
             // The registry unpacks the 7-bit characters to one byte each, so the length counts
             // characters. In the next case twelve characters make 84 bits, past the 80 that one
             // block holds, hence its second block.
             EXPECT_EQ(f.length, 5u);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload.bytes), 5), "HELLO");
         }},
        {"7-bit text, 12 characters", [](Udt* u) { return UdtText7(u, "ABCDEFGHIJKL"); }, 2,
         [&](const T3_UdtFields& f) { EXPECT_EQ(f.length, 12u); }},
        {"8-bit text", [](Udt* u) { return UdtText8(u, "Hi there"); }, 1,
         [&](const T3_UdtFields& f) {
             EXPECT_EQ(f.length, 8u);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload.bytes), 8), "Hi there");
         }},
        {"8-bit text of 46 bytes", [](Udt* u) { return UdtText8(u, std::string(46, 'x')); }, 4,
         [&](const T3_UdtFields& f) {
             // This is the largest content there is: four blocks are 48 bytes, less two for the
             // CRC. It fills the area exactly, so no padding is reported.
             EXPECT_EQ(f.length, 46u);
             EXPECT_EQ(f.padNibbles, 0u);
         }},
        {"IPv4", [](Udt* u) { return UdtIp(u, {10, 0, 0, 1}); }, 1,
         [&](const T3_UdtFields& f) { EXPECT_EQ(bytes(f, 4), (std::vector<uint8_t>{10, 0, 0, 1})); }},
        {"IPv6", [](Udt* u) { return UdtIp(u, std::vector<uint8_t>(16, 0xFE)); }, 2,
         [&](const T3_UdtFields& f) { EXPECT_EQ(f.length, 16u); }},
        {"UTF-16", [](Udt* u) { return UdtUtf16(u, u"Ab"); }, 1,
         [&](const T3_UdtFields& f) {
             // The length is in bytes, two for each character, while the payload is read as 16-bit
             // characters in the host's own order.
             EXPECT_EQ(f.length, 4u);
             EXPECT_EQ(f.payload.chars[0], u'A');
             EXPECT_EQ(f.payload.chars[1], u'b');
         }},
        {"format 8", [](Udt* u) { return UdtBytes(u, 8, {1, 2, 3, 4, 5}); }, 1,
         [&](const T3_UdtFields& f) {
             EXPECT_EQ(f.length, 5u);
             EXPECT_EQ(bytes(f, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
         }},
        {"format 11", [](Udt* u) { return UdtBytes(u, 11, {9, 8, 7, 6}); }, 1,
         [&](const T3_UdtFields& f) { EXPECT_EQ(bytes(f, 4), (std::vector<uint8_t>{9, 8, 7, 6})); }},
        {"format 10", [](Udt* u) { return UdtFormat10(u, true, 0x3E9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }, 2,
         [&](const T3_UdtFields& f) {
             EXPECT_EQ(f.payload.f10.flag, 1u);
             EXPECT_EQ(f.payload.f10.address, 0x3E9u);
             EXPECT_EQ(f.length, 14u);  // the flag and address bytes, the data
             EXPECT_EQ(std::vector<uint8_t>(f.payload.f10.data, f.payload.f10.data + 10),
                       (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
         }},
        {"location", [&](Udt* u) { return UdtMembers(u, 5, 0, location); }, 1,
         [&](const T3_UdtFields& f) {
             // The values come from the location vector in order: 51 is its sixth, 1234 its
             // eighth, 4321 its eleventh and 5 its last. Any member packed with a wrong width
             // would move those behind it.
             EXPECT_EQ(f.payload.location.ns, 1u);
             EXPECT_EQ(f.payload.location.latDeg, 51u);
             EXPECT_EQ(f.payload.location.latMinFrac, 1234u);
             EXPECT_EQ(f.payload.location.lonMinFrac, 4321u);
             EXPECT_EQ(f.payload.location.shortTail, 5u);
         }},
        {"format 9 sub-kind 3", [](Udt* u) { return UdtMembers(u, 9, 3, {5, 0x3E9, 7}); }, 1,
         [&](const T3_UdtFields& f) {
             EXPECT_EQ(f.payload.f9.subKind, 3u);
             EXPECT_EQ(f.payload.f9.k3.a, 5u);
             EXPECT_EQ(f.payload.f9.k3.b, 0x3E9u);
             EXPECT_EQ(f.payload.f9.k3.c, 7u);
         }},
        {"format 9 sub-kind 2", [&](Udt* u) { return UdtMembers(u, 9, 2, k2); }, 2,
         [&](const T3_UdtFields& f) {
             // The second and the last member are enough to show that all twenty were read at
             // their places.
             EXPECT_EQ(f.payload.f9.subKind, 2u);
             EXPECT_EQ(f.payload.f9.k2.b, 1u);
             EXPECT_EQ(f.payload.f9.k2.t, 0xBEEFu);
         }},
        {"format 9 sub-kind 11 (location request)", [&](Udt* u) { return UdtMembers(u, 9, 11, k11); }, 1,
         [&](const T3_UdtFields& f) {
             EXPECT_EQ(f.payload.f9.subKind, 11u);
             EXPECT_EQ(f.payload.f9.k11.d, 100u);
             EXPECT_EQ(f.payload.f9.k11.f, 2000u);
             EXPECT_EQ(f.payload.f9.k11.k, 999u);
             EXPECT_EQ(f.payload.f9.k11.l, 1u);
         }},
        {"format 9 text", [](Udt* u) { return UdtFormat9Text(u, 5, "Depot"); }, 1,
         [&](const T3_UdtFields& f) {
             // The string comparison also needs the registry to put a terminating zero after the
             // text, besides reporting its length.
             EXPECT_EQ(f.payload.f9.subKind, 5u);
             EXPECT_EQ(f.payload.f9.text.length, 5u);
             EXPECT_STREQ(reinterpret_cast<const char*>(f.payload.f9.text.text), "Depot");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Udt u;
        u.destination = 0x3E9;
        u.source = 0x3EA;
        u.sf = true;
        // A builder sets the format and content and returns false when the content does not fit.
        // The addresses and flag set just above have to survive it, as they are checked after
        // decoding.
        ASSERT_TRUE(c.build(&u));
        EXPECT_EQ(u.blocks(), c.blocks);
        const Bursts bursts = EncodeUdt(u);
        // The header is a burst of its own in front of the appended blocks, so even the shortest
        // UDT takes two bursts.
        ASSERT_EQ(bursts.size(), c.blocks + 1);
        T3_DecodedPdu* pdu = RadioDecodes(bursts, T3_CLASS_UDT);
        ASSERT_NE(pdu, nullptr);
        EXPECT_EQ(pdu->messageId, T3_MSG_UDT_HEADER_OUT);
        const auto* f = static_cast<const T3_UdtFields*>(pdu->fields);
        EXPECT_EQ(f->format, u.format);
        EXPECT_EQ(f->destination, 0x3E9u);
        EXPECT_EQ(f->source, 0x3EAu);
        EXPECT_EQ(f->sf, 1u);
        // The header carries the number of appended blocks less one: one block is sent as 0, four
        // as 3.
        EXPECT_EQ(f->appendedBlocks, c.blocks - 1);
        c.check(*f);
        T3_FreeDecodedPdu(pdu);
    }
    // What does not fit is refused rather than cut.
    Udt u;
    EXPECT_FALSE(UdtBinary(&u, std::vector<uint8_t>(46, 1)));  // more than four blocks' bits
    // One byte more than the 46-byte text accepted above, so together they pin down the limit.
    EXPECT_FALSE(UdtText8(&u, std::string(47, 'x')));
    EXPECT_FALSE(UdtIp(&u, {1, 2, 3}));
    EXPECT_FALSE(UdtMembers(&u, 9, 3, {8, 0, 0}));  // 8 needs more than 3 bits
    EXPECT_FALSE(UdtMembers(&u, 9, 10, {}));        // no such sub-kind
}

// The opposite direction: the radio's encoder produces the bytes and the site's decoder reads
// them. The encoder leaves the CRCs to layer 2, so the test adds them before the site, which
// checks them, may see the PDU.
TEST(T3SiteCallCodec, RadiosUplinkUdtAndAppendedBlockReadBySite) {
    // The radio's C_UDTHU as layer 2 seals it: the header's CRC, the last
    // block's CRC over the appended area.
    T3_UdtFields fields{};
    fields.format = T3_UDT_TEXT8;
    fields.destination = 0x3EA;
    fields.source = 0x3E9;
    fields.length = 4;
    fields.lastByteBits = 8;
    std::memcpy(fields.payload.bytes, "PING", 4);
    uint8_t* buffer = nullptr;
    // The encoder allocates the buffer, which the caller releases with OS_Free, and returns the
    // number of 12-byte blocks with the header included: four characters fit one appended block,
    // so 2.
    const uint8_t blocks = T3_EncodePdu(T3_MSG_UDT_HEADER_IN, &fields, &buffer);
    ASSERT_EQ(blocks, 2u);
    std::vector<uint8_t> air(buffer, buffer + 12 * blocks);
    OS_Free(buffer);
    const sim::dmr::Block12 header = sim::dmr::WithCrc(air.data(), sim::dmr::kMaskData);
    std::copy(header.begin(), header.end(), air.begin());
    // The appended area is the 10 content bytes at 12 to 21. Its CRC goes into bytes 22 and 23,
    // high byte first and without a mask, whereas the header's own CRC is masked. With more blocks
    // it would cover all of them and still sit in the last two bytes.
    const uint16_t crc = sim::dmr::Crc16(air.data() + 12, 10);
    air[22] = static_cast<uint8_t>(crc >> 8);
    air[23] = static_cast<uint8_t>(crc);
    const auto udt = DecodeUdt(air.data(), air.size());
    ASSERT_TRUE(udt);
    EXPECT_EQ(udt->opcode, kUdtUp);
    EXPECT_EQ(udt->format, 4u);
    EXPECT_EQ(udt->destination, 0x3EAu);
    EXPECT_EQ(udt->source, 0x3E9u);
    EXPECT_EQ(std::string(udt->data.begin(), udt->data.begin() + 4), "PING");
    EXPECT_EQ(DescribeUdt(*udt).rfind("C_UDTHU opcode 0x1B format 4 destination 0x0003EA source 0x0003E9", 0), 0u);
    // One wrong bit in the trailing CRC must make the site drop the whole UDT, although its header
    // is still correct.
    air[23] ^= 1;
    EXPECT_FALSE(DecodeUdt(air.data(), air.size()));

    // The radio's appended data block (kind 0), and the site's (kind 1)
    // read by the radio.
    T3_UdtAppendedBlock up{};
    // Different values in every member make two swapped members show up. The largest, 0x1ABCDEF,
    // needs 25 bits, so it would lose its top bit if it were packed like a 24-bit address.
    up.value = 2;
    up.a = 0x1ABCDEF;
    up.b = 0x123456;
    up.c = 5;
    up.d = 100;
    up.e = 9;
    up.f = 3;
    up.g = 0xC3;
    ASSERT_EQ(T3_EncodePdu(T3_MSG_APPENDED_DATA, &up, &buffer), 1u);
    // The decoder returns its own record, so the radio's buffer can be released before the members
    // are checked.
    const auto a = DecodeAppendedUp(buffer);
    OS_Free(buffer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, 2u);
    EXPECT_EQ(a->a, 0x1ABCDEFu);
    EXPECT_EQ(a->b, 0x123456u);
    EXPECT_EQ(a->c, 5u);
    EXPECT_EQ(a->d, 100u);
    EXPECT_EQ(a->e, 9u);
    EXPECT_EQ(a->f, 3u);
    EXPECT_EQ(a->g, 0xC3u);

    Appended down;
    down.kind = 2;
    down.value = 1;
    // The six raw bytes go out with the block only under this flag, and the radio's record is
    // expected to show the flag as well as the bytes.
    down.raw_follows = true;
    down.raw = {1, 2, 3, 4, 5, 6};
    down.address = 0x3E9;
    const Burst b = EncodeAppended(down);
    EXPECT_EQ(b.data_type, kUsbd);
    // This type of burst has a CRC mask of its own. Checking it here matters because the registry
    // call below takes no word on whether the CRC held.
    EXPECT_TRUE(sim::dmr::CrcOk(b.bytes.data(), kMaskUsbd));
    T3_DecodedPdu* pdu = RadioDecodes({b}, T3_CLASS_APPENDED);
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->messageId, T3_MSG_APPENDED_DATA);
    const auto* f = static_cast<const T3_UdtAppendedBlock*>(pdu->fields);
    EXPECT_EQ(f->kind, 2u);
    EXPECT_EQ(f->value, 1u);
    EXPECT_EQ(f->rawFollows, 1u);
    EXPECT_EQ(std::vector<uint8_t>(f->raw, f->raw + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f->address, 0x3E9u);
    T3_FreeDecodedPdu(pdu);
}

// Pages are checked from site to radio over both feature set ids and several service kinds;
// acknowledgement reasons go from radio to site, where their class is named.
TEST(T3SiteCallCodec, PagesOfBothFeatureSetsAndAckReasonClasses) {
    for (const uint8_t fid : {uint8_t{0}, uint8_t{0x58}}) {
        for (const uint8_t kind : {0, 2, 4, 6, 7, 14}) {
            SCOPED_TRACE(std::to_string(fid) + "/" + std::to_string(kind));
            Ahoy a;
            a.fid = fid;
            a.service_kind = kind;
            // The value has bits set at both ends and in the middle of the field, so a shifted or
            // shortened options field would not read back the same.
            a.service_options = 0x45;
            // Only kind 2 sets the group flag, so both of its values are seen under each feature
            // set id.
            a.group = kind == 2;
            a.ambient_listening = true;
            a.appended_blocks = 2;
            a.target = 0x3E9;
            a.source = 0x3EA;
            T3_DecodedPdu* pdu = RadioDecodes({Burst{sim::dmr::kCsbk, sim::dmr::WithCrc(EncodeAhoy(a).data(),
                                                                                        sim::dmr::kMaskCsbk)}},
                                              T3_CLASS_BLOCK);
            ASSERT_NE(pdu, nullptr);
            ASSERT_EQ(pdu->messageId, T3_MSG_C_AHOY);
            const auto* f = static_cast<const T3_AhoyFields*>(pdu->fields);
            EXPECT_EQ(f->head.fid, fid);
            EXPECT_EQ(f->serviceKind, kind);
            EXPECT_EQ(f->serviceOptions, 0x45u);
            EXPECT_EQ(f->ig, a.group ? 1u : 0u);
            EXPECT_EQ(f->ambientListening, 1u);
            EXPECT_EQ(f->appendedBlocks, 2u);
            EXPECT_EQ(f->target, 0x3E9u);
            EXPECT_EQ(f->source, 0x3EAu);
            T3_FreeDecodedPdu(pdu);
        }
    }
    // The class is the top two bits of the reason: 00 refuse, 01 accept, 10 queue, 11 wait. The
    // table probes the edges, for instance 0x3F is 00 and a refusal while 0x40 is 01 and an
    // acceptance.
    const std::vector<std::pair<uint8_t, std::string>> classes = {
        {0x00, "refuse"}, {0x3F, "refuse"}, {0x40, "accept"}, {0x48, "accept"},
        {0x80, "queue"},  {0xBF, "queue"},  {0xC0, "wait"},   {0xFF, "wait"}};
    for (const auto& [reason, name] : classes) {
        T3_AckuFields acku{};
        acku.reasonCode = reason;
        acku.target = 0x3EA;
        acku.source = 0x3E9;
        uint8_t* block = nullptr;
        ASSERT_EQ(T3_EncodePdu(T3_MSG_C_ACKU, &acku, &block), 1u);
        const std::string text = Describe(block);
        OS_Free(block);
        // The class name is the last word of the description, so only the tail of the text is
        // compared.
        EXPECT_EQ(text.substr(text.size() - name.size()), name) << text;
    }
}

// A scripted radio on the manual clock: it sends what a test gives it in
// the timeslot the site does not use and keeps what the site sends it.
class Radio {
public:
    // The callback given to the medium holds this object's address, so a Radio must not be copied
    // or moved while the medium can still deliver to it.
    Radio(sim::air::Medium& m, uint32_t freq) : medium_(m), freq_(freq) {
        medium_.Join(kStation, [this](const sim::air::Reception& r) { Hear(r); });
        medium_.Tune(kStation, freq_);
    }
    void Send(const Bursts& bursts) {
        // The lead of 2000 us keeps the chosen slot start ahead of the present time. The time is
        // worked out afresh for each call, so two sends without advancing the clock between them
        // would land in the same slots.
        uint64_t at = sim::air::DmrNextSlotStart(medium_.clock().Now() + 2000, 1);
        for (const Burst& b : bursts) {
            sim::air::DmrBurst burst;
            burst.data_type = b.data_type;
            burst.sync = sim::air::DmrSync::kData;
            burst.colour_code = 1;
            burst.burst_number = sim::air::DmrBurstNumberAt(at);
            std::copy(b.bytes.begin(), b.bytes.end(), burst.payload.begin());
            medium_.AnnounceBurst(kStation, freq_, at, burst);
            // One whole frame further is the same timeslot again, so a header and its blocks
            // follow each other without touching the site's slot.
            at += sim::air::kDmrFrameUs;
        }
    }
    // The block encoders leave out the CRC, which is added here with the CSBK mask; Send itself
    // passes bursts on as they are.
    void SendCsbk(const Block& b) {
        Send({Burst{sim::dmr::kCsbk, sim::dmr::WithCrc(b.data(), sim::dmr::kMaskCsbk)}});
    }
    // What the site sent besides its ALOHAs and broadcasts, with its air time.
    std::vector<std::pair<uint64_t, std::string>> heard;

private:
    static constexpr uint32_t kStation = 77;
    // Puts two-block grants together from their header and block, and keeps single-block messages
    // at once. Bursts of any other data type are ignored.
    void Hear(const sim::air::Reception& r) {
        if (r.kind != sim::air::ReceptionKind::kBurst) return;
        const uint8_t* p = r.burst.payload.data();
        if (r.burst.data_type == sim::dmr::kMbcHeader) {
            // A new header replaces an unfinished one, so a lost second block cannot be joined to
            // a later grant.
            mbc_.assign(p, p + 12);
        } else if (r.burst.data_type == sim::dmr::kMbcBlock && !mbc_.empty()) {
            // A block counts only after a header. The pair makes the 24 bytes DecodeGrant needs
            // for both CRCs; a grant that fails to decode is dropped, and one that is kept gets
            // the time of its second burst.
            mbc_.insert(mbc_.end(), p, p + 12);
            if (const auto g = DecodeGrant(mbc_.data(), 24)) heard.emplace_back(r.time_us, DescribeGrant(*g));
            mbc_.clear();
        } else if (r.burst.data_type == sim::dmr::kCsbk && (p[0] & 0x3F) != kOpAloha && (p[0] & 0x3F) != kOpBcast) {
            heard.emplace_back(r.time_us, Describe(p));
        }
    }
    sim::air::Medium& medium_;
    uint32_t freq_;
    // Holds the header of a two-block message until its block arrives; empty means that none is
    // waiting.
    std::vector<uint8_t> mbc_;
};

// Time moves only when the test advances the manual clock, so delays are checked without real
// waiting. One site and one scripted radio go through all the steps, and the site's grants and log
// are examined at the end.
TEST(T3SiteCalls, RepliesToRequestsAndAnswersAtTheirDelays) {
    sim::air::ManualClock clock(1000000);
    sim::air::Medium medium(clock);
    sim::T3SiteConfig cfg;
    cfg.id = 5;
    cfg.freq_hz = 450012500;
    cfg.system_code = 0x428C;
    // The payload carrier is channel 2 with its two frequencies and a hold of 1000 ms. The
    // two-block grant below sets no frequencies, so the ones it is expected to show come from this
    // entry.
    cfg.payloads.push_back({2, 450025000, 440025000, 1000});
    // Individual voice: wait, then the grant 600 ms later. Talkgroup voice:
    // a two-block grant at once. Cancel: accepted. A paged radio's accept
    // gets the grant of the caller's call.
    sim::T3SiteReply wait;
    wait.kind = 0;
    wait.ackd_reason = 0xC1;
    // Also for kind 0: the two replies are not alternatives. One request triggers both, each after
    // its own delay.
    sim::T3SiteReply pv;
    pv.kind = 0;
    pv.send = sim::T3SiteReply::Send::kGrant;
    pv.grant.opcode = kOpPvGrant;
    pv.grant.lpcn = 2;
    pv.delay_ms = 600;
    sim::T3SiteReply tv;
    tv.kind = 1;
    tv.send = sim::T3SiteReply::Send::kGrant;
    tv.grant.opcode = kOpTvGrant;
    tv.grant.lpcn = 2;
    tv.grant.lcn = 1;
    tv.grant.two_block = true;
    sim::T3SiteReply cancel;
    cancel.kind = 15;
    cancel.ackd_reason = 0x44;
    sim::T3SiteReply answered;
    answered.on = sim::T3SiteReply::On::kAcku;
    // The class is the top two bits of the reason: 0x44 is class 1 and gets the grant, 0x21 is
    // class 0 and matches no rule.
    answered.reason_class = 1;
    answered.send = sim::T3SiteReply::Send::kGrant;
    answered.grant.opcode = kOpPvGrant;
    answered.grant.lpcn = 3;
    sim::T3SiteReply more;  // short data: the site asks for the appended blocks
    more.kind = 4;
    more.send = sim::T3SiteReply::Send::kAhoy;
    cfg.replies = {wait, pv, tv, cancel, answered, more};
    std::vector<std::string> log;
    sim::T3Site site(medium, cfg, [&](const std::string& s) { log.push_back(s); });
    Radio radio(medium, cfg.freq_hz);
    clock.Advance(300000);

    struct Step {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> heard;  // in order
        uint64_t first_after_ms;         // the first one not before this
    };
    // Sends a request as unit 0x3E9. For kind 4 it carries options 3 and two appended blocks,
    // which the site is expected to repeat in its C_AHOY; the other kinds send zeros.
    auto rand = [&](uint8_t kind, uint32_t target) {
        Rand r;
        r.service_kind = kind;
        r.service_options = kind == 4 ? 3 : 0;
        r.appended_blocks = kind == 4 ? 2 : 0;
        r.target = target;
        r.source = 0x3E9;
        radio.SendCsbk(EncodeRand(r));
    };
    const std::vector<Step> steps = {
        {"individual voice", [&] { rand(0, 0x3EA); },
         {"C_ACKD reason 0xC1 info 0x00 target 0x0003E9 source 0x0003EA",
          "PV_GRANT lpcn 2 ts 1 target 0x0003EA source 0x0003E9"},
         0},
        {"talkgroup voice", [&] { rand(1, 9); },
         {"TV_GRANT lpcn 2 ts 2 target 0x000009 source 0x0003E9 abs 2 kind 0 tx 450025000 rx 440025000"}, 0},
        {"no reply configured", [&] { rand(2, 0x3EA); }, {}, 0},
        {"short data", [&] { rand(4, 0x3EA); },
         {"C_AHOY kind 4 options 3 target 0x0003E9 source 0x0003EA blocks 2"}, 0},
        {"cancel", [&] { rand(15, 0x3EA); }, {"C_ACKD reason 0x44"}, 0},
        {"accepted page", [&] {
             // The acknowledgement goes from the paged radio to the caller. The grant that answers
             // it turns the addresses round: target 0x3E9, the radio, and source 0x3EA, the
             // caller.
             Ack a;
             a.reason = 0x44;
             a.target = 0x3EA;
             a.source = 0x3E9;
             radio.SendCsbk(EncodeAcku(a));
         },
         {"PV_GRANT lpcn 3 ts 1 target 0x0003E9 source 0x0003EA"}, 0},
        {"refused page: no reply", [&] {
             Ack a;
             a.reason = 0x21;
             a.target = 0x3EA;
             a.source = 0x3E9;
             radio.SendCsbk(EncodeAcku(a));
         },
         {}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        radio.heard.clear();
        const uint64_t sent = clock.Now();
        s.send();
        // Two seconds cover the longest reply delay, 600 ms, and the carrier's hold of 1000 ms, so
        // nothing from one step is heard in the next.
        clock.Advance(2000000);
        // This has to be an assertion that stops the test, as the loop and the timing check below
        // index the heard messages.
        ASSERT_EQ(radio.heard.size(), s.heard.size());
        // Only the start of each message is compared, which is why an expected text may stop
        // early, as the one for the cancel does.
        for (size_t i = 0; i < s.heard.size(); ++i)
            EXPECT_EQ(radio.heard[i].second.rfind(s.heard[i], 0), 0u) << radio.heard[i].second;
        if (std::string(s.name) == "individual voice") {
            // The grant waits for its delay after the acknowledgement.
            EXPECT_GE(radio.heard[1].first - sent, 600000u);
            // The acknowledgement must come soon after the request, which shows that the grant's
            // delay holds back the grant alone.
            EXPECT_LT(radio.heard[0].first - sent, 200000u);
        }
    }
    // The three grants are those for the individual call, the talkgroup call and the accepted
    // page, in that order, so index 1 is the two-block one.
    ASSERT_EQ(site.grants().size(), 3u);
    EXPECT_TRUE(site.grants()[1].two_block);
    auto has = [&](const std::string& what) {
        for (const std::string& l : log) {
            if (l.find(what) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("uplink C_RAND kind 0 "));
    EXPECT_TRUE(has("answering C_RAND kind 0 with PV_GRANT lpcn 2"));
    EXPECT_TRUE(has("uplink C_ACKU reason 0x21 info 0x00 target 0x0003EA source 0x0003E9 refuse"));
    EXPECT_TRUE(has("payload carrier 2 on for 1000 ms"));
}

// A transmit interrupt's status request (C_RAND kind 7, the status in its
// options and appended-block count) answered by status, from the call
// gateway rather than the called party.
TEST(T3SiteCalls, StatusRequestsAnsweredByStatusFromTheGateway) {
    sim::air::ManualClock clock(1000000);
    sim::air::Medium medium(clock);
    sim::AirFile file;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile("t3site freq=450012500 system=0x428C\n"
                                  "  on rand 7 status=123 ackd=0x20 from=0xFFFECA\n"
                                  "  on rand 7 status=125 ackd=0x21 from=0xFFFECA delay=100\n",
                                  &file, &error))
        << error;
    sim::T3Site site(medium, file.t3site.at(0), nullptr);
    Radio radio(medium, 450012500);
    clock.Advance(300000);
    struct Case {
        uint8_t status;
        bool group;
        const char* heard;  // "" = no answer
    };
    const std::vector<Case> cases = {
        {123, false, "C_ACKD reason 0x20 info 0x00 target 0x0003E9 source 0xFFFECA"},
        {125, true, "C_ACKD reason 0x21 info 0x00 target 0x0003E9 source 0xFFFECA"},
        {100, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        radio.heard.clear();
        Rand r;
        r.service_kind = 7;
        // The status is split: the upper five bits go into the options and the lower two into the
        // block count. For 123 that is 30 and 3, for 125 it is 31 and 1. The group flag 0x20 lies
        // above those five bits and must not disturb the match, which the case with 125 shows.
        r.service_options = static_cast<uint8_t>((c.status >> 2) | (c.group ? 0x20 : 0));
        r.appended_blocks = c.status & 3;
        r.target = 0x3EA;
        r.source = 0x3E9;
        radio.SendCsbk(EncodeRand(r));
        clock.Advance(1000000);
        // Status 100 has no rule, and the request must then stay unanswered rather than fall to a
        // rule for another status.
        if (*c.heard == 0) {
            EXPECT_TRUE(radio.heard.empty());
            continue;
        }
        ASSERT_EQ(radio.heard.size(), 1u);
        EXPECT_EQ(radio.heard[0].second, c.heard);
    }
    // A status can be matched only on a request, so the setting makes an acknowledgement line fail
    // to parse.
    EXPECT_FALSE(sim::ParseAirFile("t3site freq=450012500 system=0x428C\n  on acku accept ackd=0x44 status=1\n",
                                   &file, &error));
}

// Four transmissions go out, a whole UDT, a spoilt one, a cut one and a lone appended block, and
// only the first and the last may appear among the site's uplinks.
TEST(T3SiteCalls, UplinkUdtAndAppendedBlockAreLoggedAndOnlyWhole) {
    sim::air::ManualClock clock(1000000);
    sim::air::Medium medium(clock);
    sim::T3SiteConfig cfg;
    cfg.freq_hz = 450012500;
    cfg.system_code = 0x428C;
    std::vector<std::string> log;
    sim::T3Site site(medium, cfg, [&](const std::string& s) { log.push_back(s); });
    Radio radio(medium, cfg.freq_hz);
    clock.Advance(300000);
    Udt u;
    u.opcode = kUdtUp;
    u.destination = 0xFFFECA;
    u.source = 0x3E9;
    // The text has 25 characters. Two blocks hold 22 bytes beside the CRC, so a third is needed.
    ASSERT_TRUE(UdtText8(&u, "status report of 20 bytes"));  // three blocks
    Bursts bursts = EncodeUdt(u);
    radio.Send(bursts);
    clock.Advance(1000000);
    // A header whose last block is spoilt is not taken; one whose blocks
    // stop short neither.
    bursts.back().bytes[3] ^= 0x10;
    radio.Send(bursts);
    clock.Advance(1000000);
    // Leaves off the last burst, the one spoilt above, so what remains is correct but incomplete.
    radio.Send(Bursts(bursts.begin(), bursts.end() - 1));
    clock.Advance(1000000);
    Appended a;
    a.kind = 0;
    radio.Send({EncodeAppended(a)});
    clock.Advance(1000000);
    std::vector<sim::T3Site::Uplink> ups = site.uplinks();
    ASSERT_EQ(ups.size(), 2u);
    ASSERT_TRUE(ups[0].udt);
    EXPECT_EQ(ups[0].opcode, kUdtUp);
    EXPECT_EQ(ups[0].udt->blocks(), 3u);
    EXPECT_EQ(ups[0].text.rfind("C_UDTHU opcode 0x1B format 4 destination 0xFFFECA source 0x0003E9 blocks 3", 0), 0u)
        << ups[0].text;
    EXPECT_EQ(ups[1].data_type, kUsbd);
    EXPECT_EQ(ups[1].text.rfind("appended data block kind 0 value 0", 0), 0u) << ups[1].text;
    // Adds up the log lines that match. Only the spoilt UDT reports a bad CRC; the cut one never
    // gets as far as that check.
    size_t bad = 0;
    for (const std::string& l : log) bad += l.find("uplink UDT with a bad CRC") != std::string::npos;
    EXPECT_EQ(bad, 1u);
}

// The first case takes every kind of call line together and checks the parsed values; each further
// case has one line that must be refused with its own message.
TEST(T3SiteCallsAirFile, CallLinesAreTakenOrRefusedWithTheLine) {
    struct Case {
        const char* lines;  // after the station line
        const char* error;  // "" = taken
    };
    const std::vector<Case> cases = {
        {"  on rand 4 ahoy delay=50\n  on rand 0 ackd=0xC1 delay=100\n"
         "  on rand 0 grant=PV lpcn=2 ts=2 blocks=2 delay=600\n"
         "  on acku accept grant=PV lpcn=3\n  on acku 0x21 ackd=0x22 info=5\n"
         "  on payload 2 freq=403025000 uplink=393025000 hold=4\n"
         "  at 2 page 0x3E9 from=0x3EA kind=0 options=4\n  at 3 page 9 from=0x3EA kind=2 group fid=0x58\n"
         "  at 4 grant TV 9 from=0x3EA lpcn=2 emergency\n"
         "  at 5 udt 0x3E9 from=0x3EA format=4 text=hello\n  at 5 udt 0x3E9 from=1 format=9 sub=3 values=1,2,3\n"
         "  at 5 udt 0x3E9 from=1 format=2 digits=0123\n  at 5 udt 0x3E9 from=1 format=0 hex=A1B2 bits=5 ack\n"
         "  at 5 udt 9 from=1 format=1 addresses=1,2,3 group\n  at 5 udt 1 from=1 format=10 hex=0003E90102 flag=1\n"
         "  at 6 appended 0x3E9 kind=1 value=2 raw=010203040506\n",
         ""},
        {"  on rand 14 ackd=0x62\n", "kind 0..15 but 14"},
        {"  on rand 0 delay=5\n", "a reply needs ackd=REASON, grant=PV|TV|BTV|PD|TD or ahoy"},
        {"  on rand 0 grant=XV lpcn=1\n", "a grant is PV, TV, BTV, PD or TD"},
        {"  on rand 1 grant=TV\n", "a grant needs lpcn=N"},
        {"  on acku maybe ackd=1\n", "expected 'on acku"},
        {"  on payload 2\n", "expected 'on payload"},
        {"  at 2 page 0x3E9 kind=0\n", "a page needs from=ADDRESS"},
        {"  at 2 page 0x3E9 from=1 fid=0x10\n", "bad page setting 'fid=0x10'"},
        {"  at 2 grant PV 0x3E9 from=1\n", "a grant needs from=ADDRESS and lpcn=N"},
        {"  at 2 udt 0x3E9 from=1 format=4\n", "a UDT needs from=ADDRESS, format=0..11 and its content"},
        {"  at 2 udt 0x3E9 from=1 format=4 text="
         "0123456789012345678901234567890123456789012345678\n",
         "does not fit format 4"},
        {"  at 2 appended 0x3E9 raw=0102\n", "bad appended setting 'raw=0102'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        sim::AirFile file;
        std::string error;
        const bool ok =
            sim::ParseAirFile(std::string("t3site freq=403012500 system=0x428F\n") + c.lines, &file, &error);
        if (*c.error != 0) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find("line 2: "), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        const sim::T3SiteConfig& t = file.t3site.at(0);
        ASSERT_EQ(t.replies.size(), 5u);
        EXPECT_EQ(t.replies[0].send, sim::T3SiteReply::Send::kAhoy);
        EXPECT_EQ(t.replies[0].kind, 4u);
        // Timeslots count from 1 in the air file and from 0 in the grant, so ts=2 becomes lcn 1.
        EXPECT_EQ(t.replies[2].grant.lcn, 1u);
        EXPECT_TRUE(t.replies[2].grant.two_block);
        EXPECT_EQ(t.replies[2].delay_ms, 600u);
        // The word "accept" selects a whole class of reasons, while a number such as 0x21 is
        // stored as the one reason to match.
        EXPECT_EQ(t.replies[3].reason_class, 1);
        EXPECT_EQ(t.replies[4].reason, uint8_t{0x21});
        ASSERT_EQ(t.payloads.size(), 1u);
        // The hold is written in seconds in the file and kept in milliseconds.
        EXPECT_EQ(t.payloads[0].hold_ms, 4000u);
        ASSERT_EQ(t.actions.size(), 10u);
        EXPECT_EQ(t.actions[1].page.fid, 0x58u);
        EXPECT_TRUE(t.actions[1].page.group);
        EXPECT_TRUE(t.actions[2].grant.emergency);
        // The sub-kind of format 9 takes the top five bits of the first byte, so shifting by 3
        // gives back the 3 from sub=3.
        EXPECT_EQ(t.actions[4].udt.data[0] >> 3, 3);
        // The second byte is 0xB2, 10110010 in binary. Its first five bits 10110 are kept, a 0
        // marks the end and ones fill the rest: 10110011, which is 0xB3.
        EXPECT_EQ(t.actions[6].udt.data[1], 0xB3u);  // 5 bits, the end marker, ones
        EXPECT_EQ(t.actions[9].appended.raw[5], 6u);
    }
}

}  // namespace

}  // namespace t3_site_calls_test
