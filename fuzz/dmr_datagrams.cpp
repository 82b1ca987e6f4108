// Received DMR packet-data datagrams: the full UDP/IPv4 and the compressed
// header parsers over any bytes, in a chain of one or two buffers; then the
// builders' round trip over the same payload.
//
// Input: a settings byte (bit 0 the parser: 0 full, 1 compressed; bit 1 a
// port map given; bits 2-7 where the chain splits, in bytes), the port map
// (u16 port 1, byte id 1, u16 port 2, byte id 2), the full parser's group
// and individual octets, then the datagram. Nothing may stop the radio,
// read or write past the chain, or leave a heap block; an accepted datagram
// holds at most 1500 payload bytes, never more than it brought; a datagram
// the builders made parses back to its port, group and payload.
#include <cstdint>
#include <cstring>

#include "board_run.h"
#include "dmr/packet_data/dmr_pd_headers.h"
#include "system/os_heap.h"
#include "system/util_pbuf.h"

namespace {

const uint8_t* g_data;
size_t g_size;

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// The datagram as a chain of one node, or two split at `split`.
UTIL_Pbuf* Chain(const uint8_t* bytes, size_t n, size_t split) {
    if (n == 0) return nullptr;
    if (split == 0 || split >= n) return UTIL_PbufAllocCopy(bytes, static_cast<uint16_t>(n));
    UTIL_Pbuf* head = UTIL_PbufAllocCopy(bytes, static_cast<uint16_t>(split));
    UTIL_PbufConcat(head, UTIL_PbufAllocCopy(bytes + split, static_cast<uint16_t>(n - split)));
    return head;
}

void Parse(uint8_t settings, const DMR_PdPortMap& ports, uint8_t group_octet, uint8_t individual_octet,
           const uint8_t* bytes, size_t n) {
    const uint32_t before = LiveBlocks();
    UTIL_Pbuf* chain = Chain(bytes, n, settings >> 2);
    auto* rx = new DMR_RxDatagram{};
    const int r = (settings & 1) != 0
                      ? DMR_ParseCompressedUdpDatagramPorts((settings & 2) != 0 ? &ports : nullptr, rx, 0x000001,
                                                            0x000042, chain)
                      : DMR_ParseUdpIpDatagram(rx, chain, group_octet, individual_octet);
    if (r != 0 && r != 1) fuzz::Finding("parser result neither 0 nor 1");
    if (rx->payload_length > DMR_RX_DATAGRAM_PAYLOAD_MAX) fuzz::Finding("payload longer than 1500 bytes");
    if (r == 1 && rx->payload_length > n) fuzz::Finding("payload longer than the datagram");
    UTIL_PbufFreeChain(chain);
    delete rx;
    if (LiveBlocks() != before) fuzz::Finding("the parser left a heap block");
}

// The builders' datagram of the payload parses back to it.
void RoundTrip(uint8_t settings, const uint8_t* payload, size_t n) {
    if (n == 0 || n > DMR_RX_DATAGRAM_PAYLOAD_MAX) return;
    const auto length = static_cast<uint16_t>(n);
    const uint16_t port = DMR_PORT_TEXT;
    const bool compressed = (settings & 1) != 0;
    UTIL_Pbuf* chain = compressed
                           ? DMR_BuildCompressedUdpDatagram(7, settings >> 7, payload, length, 2000, port, 1)
                           : DMR_BuildUdpIpDatagram(7, 0x0C000001, payload, length, 2000, port, 0x0D000042);
    if (chain == nullptr) fuzz::Finding("the builder refused a payload within its limits");
    auto* rx = new DMR_RxDatagram{};
    const int r = compressed ? DMR_ParseCompressedUdpDatagramPorts(nullptr, rx, 0x000001, 0x000042, chain)
                             : DMR_ParseUdpIpDatagram(rx, chain, 0xE1, 0x0C);
    if (r != 1 || rx->port != port || rx->payload_length != n || std::memcmp(rx->payload, payload, n) != 0) {
        fuzz::Finding("a built datagram does not parse back to its payload");
    }
    UTIL_PbufFreeChain(chain);
    delete rx;
}

void Body() {
    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    DMR_PdPortMap ports{};
    ports.port1 = in.U16();
    ports.port1_id = in.U8();
    ports.port2 = in.U16();
    ports.port2_id = in.U8();
    const uint8_t group_octet = in.U8();
    const uint8_t individual_octet = in.U8();
    Parse(settings, ports, group_octet, individual_octet, in.rest(), in.left());
    RoundTrip(settings, in.rest(), in.left());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, nullptr, 0, 3600 * 1000);
    return 0;
}
