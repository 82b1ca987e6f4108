// UDP datagram headers of DMR packet data: the full IPv4 + UDP header and
// the compressed header, built and parsed. Every test checks that it leaves
// no live heap block behind (builders hand their block to the chain, parsers
// free their temporary copy).
#include "dmr/packet_data/dmr_pd_headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmr/services/dmr_svc_config.h"
#include "system/os_heap.h"
#include "system/util_pbuf.h"

namespace dmr_pd_headers_test {

namespace {

using Bytes = std::vector<uint8_t>;

// SetUp records the heap's live block count and TearDown compares it for equality, so a block
// freed once too often fails a test just as a leaked one does. Each test therefore has to free its
// chains in its own body, before TearDown runs.
class DmrPdHeaders : public ::testing::Test {
protected:
    void SetUp() override { live_ = Live(); }
    void TearDown() override { EXPECT_EQ(Live(), live_) << "heap blocks leaked"; }
    static uint32_t Live() {
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        return s.live_count;
    }
    uint32_t live_ = 0;
};

// Flattens the chain into one vector, so expectations compare plain bytes and do not depend on how
// a builder spread header and payload over nodes.
Bytes ReadAll(UTIL_Pbuf* chain) {
    Bytes b(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, b.data(), static_cast<uint32_t>(b.size()), 0);
    return b;
}

// A chain over a copy of the bytes, split into two nodes to make the
// parsers gather across nodes.
UTIL_Pbuf* ChainOf(const Bytes& b) {
    // The half rounds down, so a 5-byte header with no payload becomes nodes of 2 and 3 bytes.
    // Short datagrams are thus cut inside the header, not at its end.
    const size_t half = b.size() / 2;
    UTIL_Pbuf* head = UTIL_PbufAllocCopy(b.data(), static_cast<uint16_t>(half));
    // The second node now belongs to head. Callers free only head, and the fixture's count would
    // show the second node if it stayed behind.
    UTIL_PbufConcat(head, UTIL_PbufAllocCopy(b.data() + half, static_cast<uint16_t>(b.size() - half)));
    return head;
}

// Steps of 7 give 0x30, 0x37, 0x3E and so on. Because 7 is odd, the bytes repeat only after 256
// positions, so a payload that is shifted by a few bytes or starts at the wrong offset does not
// compare equal.
Bytes Payload(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(0x30 + i * 7);
    return p;
}

// Return value and record travel together because refused datagrams are checked too: the helpers
// zero the record first, so a field that is still 0 was either not written or written as 0.
struct Parsed {
    int result;
    DMR_RxDatagram rx;
};

// The two addresses are passed in beside the datagram, since the compressed header carries only
// address identifiers. The chain is freed before the record is returned, so the tests read the
// payload without the chain and rely on the record not pointing into it.
Parsed ParseCompressed(const Bytes& b, const DMR_PdPortMap* ports = nullptr,
                       uint32_t destination = 0x123456, uint32_t source = 0x00ABCD) {
    Parsed p{};
    UTIL_Pbuf* chain = ChainOf(b);
    p.result = DMR_ParseCompressedUdpDatagramPorts(ports, &p.rx, destination, source, chain);
    UTIL_PbufFreeChain(chain);
    return p;
}

// The default octets are the first octets of the group network (0x0E) and the individual network
// (0x0C), against which the destination IP address is matched.
Parsed ParseFull(const Bytes& b, uint8_t group_octet = 0x0E, uint8_t individual_octet = 0x0C) {
    Parsed p{};
    UTIL_Pbuf* chain = ChainOf(b);
    p.result = DMR_ParseUdpIpDatagram(&p.rx, chain, group_octet, individual_octet);
    UTIL_PbufFreeChain(chain);
    return p;
}

Bytes PayloadOf(const DMR_RxDatagram& rx) { return Bytes(rx.payload, rx.payload + rx.payload_length); }

// ---- compressed header

TEST_F(DmrPdHeaders, CompressedBuildPlacesIdentifiersOrExtendedPorts) {
    const Bytes data = Payload(3);
    struct Case {
        uint8_t group;
        uint8_t port_id;
        uint16_t port;
        Bytes header;
    };
    // Header bytes are the identification (high byte first), a byte where a group call sets 0x02,
    // then the source and destination port identifiers. With a nonzero identifier the port
    // argument is ignored: 9999 appears nowhere in the expected bytes. With identifier 0 the port
    // follows twice, as source and as destination, making the header 9 bytes long.
    const Case cases[] = {
        {0, 1, 9999, {0xBE, 0xEF, 0x00, 0x01, 0x01}},
        {1, 2, 9999, {0xBE, 0xEF, 0x02, 0x02, 0x02}},
        {1, 127, 9999, {0xBE, 0xEF, 0x02, 0x7F, 0x7F}},
        {0, 0, 0x1398, {0xBE, 0xEF, 0x00, 0x00, 0x00, 0x13, 0x98, 0x13, 0x98}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.port_id});
        UTIL_Pbuf* chain = DMR_BuildCompressedUdpDatagram(0xBEEF, c.group, data.data(), 3, 100,
                                                          c.port, c.port_id);
        ASSERT_NE(chain, nullptr);
        Bytes expected = c.header;
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(ReadAll(chain), expected);
        UTIL_PbufFreeChain(chain);
    }
}

TEST_F(DmrPdHeaders, CompressedBuildRefusesReservedIdentifiersAndOversize) {
    const Bytes data = Payload(10);
    struct Case {
        uint16_t length;
        uint16_t max_total;
        uint8_t port_id;
        bool built;
    };
    // Identifiers 3, 50 and 94 sample the reserved range and 95 is the first value accepted after
    // it. 0x81 would be the valid identifier 1 without its top bit, so that bit alone causes the
    // refusal.
    const Case cases[] = {
        {10, 15, 1, true},   // 5-byte header: exactly the maximum
        {10, 14, 1, false},
        {10, 19, 0, true},   // 9-byte header: exactly the maximum
        {10, 18, 0, false},
        {0, 100, 1, false},  // empty payload
        {10, 100, 3, false},
        {10, 100, 50, false},
        {10, 100, 94, false},
        {10, 100, 95, true},
        {10, 100, 0x81, false},  // spare bit set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int{c.port_id} << " max " << c.max_total);
        UTIL_Pbuf* chain = DMR_BuildCompressedUdpDatagram(1, 0, data.data(), c.length,
                                                          c.max_total, 4000, c.port_id);
        EXPECT_EQ(chain != nullptr, c.built);
        // Refused cases arrive here with a null chain, so this loop depends on the free function
        // accepting null.
        UTIL_PbufFreeChain(chain);
    }
}

TEST_F(DmrPdHeaders, CompressedParseTakesHeaderSizeAndPortFromTheIdentifiers) {
    // The order is port, then identifier, for each pair: 100 stands for 4001 and 101 for 4002, as
    // the cases below expect.
    const DMR_PdPortMap ports{4001, 100, 4002, 101};
    struct Case {
        const char* what;
        Bytes header;
        bool with_ports;
        int result;
        uint16_t port;
    };
    // Bytes 3 and 4 are SPID and DPID. Each one that is 0 adds a two-byte port after the header,
    // source first, and the payload starts after those. The resolved port always follows the DPID:
    // with only SPID 0, the 0x1111 is skipped over and DPID 1 yields the text port. An unresolved
    // port gives result 0 and leaves port at 0.
    const Case cases[] = {
        {"both 0: the last extended port", {0, 1, 0, 0, 0, 0x11, 0x11, 0x22, 0x22}, false, 1, 0x2222},
        {"only DPID 0", {0, 1, 0, 1, 0, 0x22, 0x22}, false, 1, 0x2222},
        {"only SPID 0", {0, 1, 0, 0, 1, 0x11, 0x11}, false, 1, DMR_PORT_TEXT},
        {"DPID 2", {0, 1, 0, 1, 2}, false, 1, DMR_PORT_LOCATION},
        {"DPID spare bit ignored", {0, 1, 0, 0x81, 0x82}, false, 1, DMR_PORT_LOCATION},
        {"DPID 3 reserved", {0, 1, 0, 1, 3}, true, 0, 0},
        {"DPID 94 reserved", {0, 1, 0, 1, 94}, true, 0, 0},
        {"DPID port1Id", {0, 1, 0, 1, 100}, true, 1, 4001},
        {"DPID port2Id", {0, 1, 0, 1, 101}, true, 1, 4002},
        {"DPID unmatched", {0, 1, 0, 1, 102}, true, 0, 0},
        {"DPID 100 without a map", {0, 1, 0, 1, 100}, false, 0, 0},
    };
    const Bytes data = Payload(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = c.header;
        b.insert(b.end(), data.begin(), data.end());
        const Parsed p = ParseCompressed(b, c.with_ports ? &ports : nullptr);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.rx.port, c.port);
        // The record is filled even when the port is not resolved.
        EXPECT_EQ(PayloadOf(p.rx), data);
        EXPECT_EQ(p.rx.destination, 0x123456u);
    }
}

TEST_F(DmrPdHeaders, CompressedParseAddressIdentifiers) {
    struct Case {
        uint8_t byte2;
        uint32_t source;
        uint32_t destination;
        uint8_t group;
    };
    // In byte 2 the high nibble identifies the source and the low nibble the destination, where 0
    // is individual and 2 is group. An identifier outside the known ones does not refuse the
    // datagram: the result stays 1 and only the address concerned becomes 0, so a caller has to
    // look at the addresses as well.
    const Case cases[] = {
        {0x00, 0x00ABCD, 0x123456, 0},
        {0x02, 0x00ABCD, 0x123456, 1},
        {0x10, 0, 0x123456, 0},  // any source identifier: no source
        {0x05, 0x00ABCD, 0, 0},  // unknown destination identifier
        {0x31, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.byte2});
        // The single 0xAA is needed: a 5-byte header with nothing after it is refused, so 6 bytes
        // is the shortest datagram that parses here.
        const Parsed p = ParseCompressed({0, 1, c.byte2, 1, 1, 0xAA});
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.rx.source, c.source);
        EXPECT_EQ(p.rx.destination, c.destination);
        EXPECT_EQ(p.rx.group, c.group);
    }
}

TEST_F(DmrPdHeaders, CompressedRoundTripKeepsGroupPortAndPayload) {
    const Bytes data = Payload(200);
    // Identifier 0 sends the port through the 9-byte extended header and identifier 1 through the
    // 5-byte one. Both routes must come back as the same text port.
    for (uint8_t port_id : {uint8_t{0}, uint8_t{1}}) {
        UTIL_Pbuf* chain =
            DMR_BuildCompressedUdpDatagram(7, 1, data.data(), 200, 1500, DMR_PORT_TEXT, port_id);
        ASSERT_NE(chain, nullptr);
        DMR_RxDatagram rx{};
        EXPECT_EQ(DMR_ParseCompressedUdpDatagramPorts(nullptr, &rx, 0x800001, 0x000042, chain), 1);
        UTIL_PbufFreeChain(chain);
        EXPECT_EQ(rx.port, DMR_PORT_TEXT);
        EXPECT_EQ(rx.group, 1);
        EXPECT_EQ(rx.source, 0x42u);
        EXPECT_EQ(PayloadOf(rx), data);
    }
}

// The channel's configuration section supplies the port pairs of the
// identifiers 95..127; without a section they are refused.
TEST_F(DmrPdHeaders, CompressedParseTakesThePortPairsOfTheChannelSection) {
    const Bytes data = Payload(20);
    UTIL_Pbuf* chain = DMR_BuildCompressedUdpDatagram(7, 0, data.data(), 20, 1500, 4001, 100);
    ASSERT_NE(chain, nullptr);
    DMR_ChannelConfig config{};
    config.port1 = 4000;
    config.port1Id = 99;
    config.port2 = 4001;
    // The identifier matches the second pair while the first holds 99 and 4000, so a lookup that
    // stopped at the first pair would give the wrong port.
    config.port2Id = 100;
    DMR_RxDatagram rx{};
    EXPECT_EQ(DMR_ParseCompressedUdpDatagram(&config, &rx, 0x000001, 0x000042, chain), 1);
    EXPECT_EQ(rx.port, 4001);
    EXPECT_EQ(PayloadOf(rx), data);
    DMR_RxDatagram none{};
    // The same chain is parsed a second time, which works only because parsing neither consumes
    // nor frees it. Ownership stays with the caller until the free below.
    EXPECT_EQ(DMR_ParseCompressedUdpDatagram(nullptr, &none, 0x000001, 0x000042, chain), 0);
    UTIL_PbufFreeChain(chain);
}

// ---- full IPv4 + UDP header

uint32_t OnesComplementSum(const Bytes& b, size_t from, size_t bytes) {
    uint32_t sum = 0;
    // Adds 16-bit words, high byte first. The byte count must be even, or b[i + 1] reads past the
    // range. Carries are then folded back in a loop, because one fold can produce another carry:
    // 0x1FFFF becomes 0x10000, and only then 1.
    for (size_t i = from; i < from + bytes; i += 2) sum += uint32_t{b[i]} << 8 | b[i + 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

TEST_F(DmrPdHeaders, FullBuildFillsTheHeaderAndAVerifyingChecksum) {
    const Bytes data = Payload(5);
    // Addresses of all ones make the sum carry more than once.
    for (uint32_t source : {0x0C000123u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(source);
        UTIL_Pbuf* chain =
            DMR_BuildUdpIpDatagram(0x1234, 0xFFFFFFFF, data.data(), 5, 33, 5016, source);
        ASSERT_NE(chain, nullptr);
        const Bytes b = ReadAll(chain);
        UTIL_PbufFreeChain(chain);
        ASSERT_EQ(b.size(), 33u);
        // Stops before bytes 10 and 11, the checksum, which changes with the source address and is
        // verified by the sum instead. The total length of 33 is 20 bytes of IPv4 header, 8 of UDP
        // header and 5 of payload, exactly the maximum passed in.
        const Bytes header(b.begin(), b.begin() + 10);
        EXPECT_EQ(header, (Bytes{0x45, 0, 0, 33, 0x12, 0x34, 0x80, 0, 15, 17}));
        // Summing the header with its stored checksum included gives 0xFFFF when the checksum is
        // the complement of the other words.
        EXPECT_EQ(OnesComplementSum(b, 0, 20), 0xFFFFu) << "header checksum does not verify";
        EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16),
                  (Bytes{uint8_t(source >> 24), uint8_t(source >> 16), uint8_t(source >> 8), uint8_t(source)}));
        EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        // Port 5016 is 0x1398 and fills both port fields. The UDP length of 13 counts its own 8
        // header bytes plus the payload, and a zero UDP checksum means, over IPv4, that none was
        // computed.
        EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 28), (Bytes{0x13, 0x98, 0x13, 0x98, 0, 13, 0, 0}));
        EXPECT_EQ(Bytes(b.begin() + 28, b.end()), data);
    }
    // A known header: 45 00 00 21 12 34 80 00 0F 11 [cs] 0C 00 01 23 FF FF FF FF.
    UTIL_Pbuf* chain = DMR_BuildUdpIpDatagram(0x1234, 0xFFFFFFFF, data.data(), 5, 33, 5016, 0x0C000123);
    const Bytes b = ReadAll(chain);
    UTIL_PbufFreeChain(chain);
    // 0x4500+0x0021+0x1234+0x8000+0x0F11+0x0C00+0x0123+0xFFFF+0xFFFF = 0x2F387,
    // folded 0xF389, complemented 0x0C76.
    EXPECT_EQ(b[10], 0x0C);
    EXPECT_EQ(b[11], 0x76);
}

TEST_F(DmrPdHeaders, FullBuildRefusesEmptyAndOversize) {
    const Bytes data = Payload(10);
    EXPECT_EQ(DMR_BuildUdpIpDatagram(1, 2, data.data(), 0, 100, 5016, 3), nullptr);
    // The two headers take 28 bytes, so 10 bytes of payload need 38: a maximum of 37 is refused
    // and 38 is just enough.
    EXPECT_EQ(DMR_BuildUdpIpDatagram(1, 2, data.data(), 10, 37, 5016, 3), nullptr);
    UTIL_Pbuf* chain = DMR_BuildUdpIpDatagram(1, 2, data.data(), 10, 38, 5016, 3);
    EXPECT_NE(chain, nullptr);
    UTIL_PbufFreeChain(chain);
}

TEST_F(DmrPdHeaders, FullParseDecidesTheDestinationByItsFirstOctet) {
    const Bytes data = Payload(6);
    struct Case {
        uint32_t destination_ip;
        uint32_t destination;
        uint8_t group;
    };
    // The first octet selects the network and the low 24 bits become the address, so 0x0E000010 is
    // group 0x000010. An address in neither network still parses with result 1, and only
    // destination 0 tells the caller that it is not addressed here.
    const Case cases[] = {
        {0x0E000010, 0x000010, 1},  // group network
        {0x0C123456, 0x123456, 0},  // individual network
        {0x0A123456, 0, 0},         // neither: not for this radio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination_ip);
        UTIL_Pbuf* chain =
            DMR_BuildUdpIpDatagram(9, c.destination_ip, data.data(), 6, 1500, 5017, 0x0C00ABCD);
        DMR_RxDatagram rx{};
        EXPECT_EQ(DMR_ParseUdpIpDatagram(&rx, chain, 0x0E, 0x0C), 1);
        UTIL_PbufFreeChain(chain);
        EXPECT_EQ(rx.destination, c.destination);
        EXPECT_EQ(rx.group, c.group);
        // The source loses its first octet in the same way, 0x0C00ABCD becoming 0x00ABCD, whatever
        // the destination turned out to be.
        EXPECT_EQ(rx.source, 0x00ABCDu);
        EXPECT_EQ(rx.port, 5017);
        EXPECT_EQ(PayloadOf(rx), data);
    }
}

TEST_F(DmrPdHeaders, ParsedPayloadIsCutTo1500Bytes) {
    const Bytes data = Payload(1600);
    UTIL_Pbuf* full = DMR_BuildUdpIpDatagram(1, 0x0C000001, data.data(), 1600, 2000, 5016, 0x0C000002);
    // Identifier 0 gives a 9-byte header, so this datagram is 1609 bytes and the full one 1628.
    // Both fit the maximum of 2000: the builders follow the limit they are given, while the
    // 1500-byte cut happens in the parsers, which still return 1.
    UTIL_Pbuf* compressed = DMR_BuildCompressedUdpDatagram(1, 0, data.data(), 1600, 2000, 0, 0);
    DMR_RxDatagram a{};
    DMR_RxDatagram b{};
    EXPECT_EQ(DMR_ParseUdpIpDatagram(&a, full, 0x0E, 0x0C), 1);
    EXPECT_EQ(DMR_ParseCompressedUdpDatagramPorts(nullptr, &b, 1, 2, compressed), 1);
    UTIL_PbufFreeChain(full);
    UTIL_PbufFreeChain(compressed);
    const Bytes first(data.begin(), data.begin() + 1500);
    EXPECT_EQ(PayloadOf(a), first);
    EXPECT_EQ(PayloadOf(b), first);
}

// ---- datagrams too short for what their header claims

TEST_F(DmrPdHeaders, DatagramsShorterThanTheirHeaderAreRefused) {
    struct Case {
        const char* what;
        bool compressed;
        Bytes bytes;
        int result;
        uint16_t payload;
    };
    Bytes nibble15(40, 0);
    // The low nibble counts 4-byte words: 15 * 4 = 60 bytes of IPv4 header, plus 8 of UDP.
    nibble15[0] = 0x4F;  // 68-byte header claimed
    Bytes nibble15exact(68, 0);
    nibble15exact[0] = 0x4F;
    Bytes nibble15plus(69, 0);
    nibble15plus[0] = 0x4F;
    // A long header may end exactly at the last byte and give an empty payload, as with 68 of 68
    // bytes or 9 of 9. The shortest forms, 28 bytes full and 5 bytes compressed, are refused when
    // nothing follows them. Between these, the port fields must be complete: DPID 0 alone needs 7
    // bytes, so 6 are refused.
    const Case cases[] = {
        {"full, 28 bytes", false, Bytes(28, 0x45), 0, 0},
        {"full, header length 68 in 40 bytes", false, nibble15, 0, 0},
        {"full, header length 68 in 68 bytes", false, nibble15exact, 1, 0},
        {"full, header length 68 in 69 bytes", false, nibble15plus, 1, 1},
        {"compressed, 5 bytes", true, {0, 1, 0, 1, 1}, 0, 0},
        {"compressed, both 0 in 7 bytes", true, {0, 1, 0, 0, 0, 0x11, 0x11}, 0, 0},
        {"compressed, both 0 in 8 bytes", true, {0, 1, 0, 0, 0, 0x11, 0x11, 0x22}, 0, 0},
        {"compressed, DPID 0 in 6 bytes", true, {0, 1, 0, 1, 0, 0x22}, 0, 0},
        {"compressed, both 0 in 9 bytes", true, {0, 1, 0, 0, 0, 0x11, 0x11, 0x22, 0x22}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = c.compressed ? ParseCompressed(c.bytes) : ParseFull(c.bytes);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.rx.payload_length, c.payload);
        if (c.result == 0) {
            // ParseCompressed passes 0x123456 as destination, so a 0 here shows that the parser
            // refused before it stored the address.
            EXPECT_EQ(p.rx.destination, 0u) << "a refused datagram leaves the record as it was";
        }
    }
}

TEST_F(DmrPdHeaders, NullChainIsRefused) {
    DMR_RxDatagram rx{};
    // A missing chain is reported like a datagram that is too short, by result 0, so callers need
    // no separate case for it.
    EXPECT_EQ(DMR_ParseUdpIpDatagram(&rx, nullptr, 0x0E, 0x0C), 0);
    EXPECT_EQ(DMR_ParseCompressedUdpDatagramPorts(nullptr, &rx, 1, 2, nullptr), 0);
}

}  // namespace

}  // namespace dmr_pd_headers_test
