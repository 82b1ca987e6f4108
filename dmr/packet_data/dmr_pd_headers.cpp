// UDP datagram headers of DMR packet data: builders and parsers.
#include "dmr/packet_data/dmr_pd_headers.h"

#include <cstring>

#include "dmr/services/dmr_svc_config.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/util_pbuf.h"

namespace {

// Turns payloads into packet-data datagrams with a full or a compressed UDP/IPv4 header, and turns
// received chains back into a DMR_RxDatagram. A builder checks the sizes, fills a zeroed heap
// block front to back and hands it to a new buffer chain. A parser flattens the chain with
// CopyChain, works out the header length from the bytes, fills the record, lets TakePayload copy
// what follows the header and frees the flat copy. The header length must be checked against the
// datagram before TakePayload runs.
constexpr uint8_t kIpVersionAndLength = 0x45;
constexpr uint8_t kIpFlags = 0x80;
constexpr uint8_t kIpTimeToLive = 15;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint16_t kUdpHeaderBytes = 8;
constexpr uint16_t kCompressedBaseBytes = 5;
constexpr uint16_t kExtendedPortBytes = 2;
constexpr uint8_t kDaidGroup = 2;
constexpr uint8_t kFirstReservedId = 3;
constexpr uint8_t kLastReservedId = 94;
constexpr uint32_t kAddressMask = 0xFFFFFF;

bool ReservedPortId(uint8_t id) { return id >= kFirstReservedId && id <= kLastReservedId; }

// One's-complement sum of the header's 16-bit words, carries folded back in,
// complemented: the standard IPv4 header checksum.
uint16_t HeaderChecksum(const uint8_t* header, uint32_t bytes) {
    // Starts from the checksum field as it stands, so the caller must leave that field zero. A
    // 20-byte header adds ten words, at most 655350, which is far from overflowing 32 bits.
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        sum += be::Get16(header + i);
    }
    // Folding can produce a new carry: 0x1FFFF becomes 0x10000 and needs a second pass to reach 1.
    while (sum > 0xFFFFu) {
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// The whole chain in a new heap block, or null when it is empty or does not
// copy out completely. The caller frees the block.
uint8_t* CopyChain(const UTIL_Pbuf* chain, uint16_t* length) {
    *length = UTIL_PbufLength(chain);
    if (*length == 0) {
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(OS_Malloc(*length));
    // A short copy counts as failure, so the parsers never see a partly filled block.
    if (UTIL_PbufCopyOut(chain, bytes, *length, 0) != *length) {
        OS_Free(bytes);
        return nullptr;
    }
    return bytes;
}

// Needs header <= length, otherwise the 16-bit difference wraps to a large count. A longer payload
// is cut, not refused: 1600 bytes with a 28-byte header leave 1572, of which 1500 are kept.
void TakePayload(DMR_RxDatagram* out, const uint8_t* bytes, uint16_t length, uint16_t header) {
    uint16_t n = static_cast<uint16_t>(length - header);
    if (n > DMR_RX_DATAGRAM_PAYLOAD_MAX) {
        n = DMR_RX_DATAGRAM_PAYLOAD_MAX;
    }
    if (n != 0) {
        std::memcpy(out->payload, bytes + header, n);
    }
    out->payload_length = n;
}

}  // namespace

extern "C" UTIL_Pbuf* DMR_BuildUdpIpDatagram(uint16_t identification, uint32_t destination_ip,
                                             const uint8_t* payload, uint16_t length,
                                             uint16_t max_total, uint16_t port,
                                             uint32_t source_ip) {
    // The sum is made in 32 bits so that a length near 65535 cannot wrap below max_total. Once the
    // test passes, the total fits the 16-bit length fields.
    const uint32_t total = uint32_t{length} + DMR_UDP_IP_HEADER_BYTES;
    if (length == 0 || payload == nullptr || total > max_total) {
        return nullptr;
    }
    // The zeroed block supplies the fields not written below, among them the UDP checksum, where
    // zero means "not computed" in IPv4.
    auto* d = static_cast<uint8_t*>(OS_Calloc(total, 1));
    d[0] = kIpVersionAndLength;
    be::Put16(d + 2, static_cast<uint16_t>(total));
    be::Put16(d + 4, identification);
    d[6] = kIpFlags;
    d[8] = kIpTimeToLive;
    d[9] = kIpProtocolUdp;
    be::Put32(d + 12, source_ip);
    be::Put32(d + 16, destination_ip);
    // This must follow the writes to the other IP header fields and find bytes 10 and 11 still
    // zero, because the sum covers all 20 bytes.
    be::Put16(d + 10, HeaderChecksum(d, 20));
    be::Put16(d + 20, port);
    be::Put16(d + 22, port);
    be::Put16(d + 24, static_cast<uint16_t>(length + kUdpHeaderBytes));
    std::memcpy(d + DMR_UDP_IP_HEADER_BYTES, payload, length);
    return UTIL_PbufAlloc(d, static_cast<uint16_t>(total), UTIL_PBUF_OWNED);
}

extern "C" UTIL_Pbuf* DMR_BuildCompressedUdpDatagram(uint16_t identification, uint8_t group,
                                                     const uint8_t* payload, uint16_t length,
                                                     uint16_t max_total, uint16_t port,
                                                     uint8_t port_id) {
    if (length == 0 || payload == nullptr) {
        return nullptr;
    }
    uint32_t size = uint32_t{length} + kCompressedBaseBytes;
    if (port_id != 0) {
        // The identifier is checked before anything is allocated, so a refusal has nothing to
        // free.
        if (ReservedPortId(port_id) || (port_id & 0x80) != 0) {
            return nullptr;
        }
    } else {
        // Two extended ports make the header 9 bytes: a 100-byte payload gives 109 bytes here and
        // 105 with an identifier.
        size += 2 * kExtendedPortBytes;
    }
    if (size > max_total) {
        return nullptr;
    }
    auto* d = static_cast<uint8_t*>(OS_Calloc(size, 1));
    be::Put16(d, identification);
    // The low half of this byte is the destination address identifier and the high half, the
    // source's, stays 0. The parser reads 2 as group and 0 as individual.
    d[2] = group != 0 ? kDaidGroup : 0;
    if (port_id != 0) {
        d[3] = port_id;
        d[4] = port_id;
    } else {
        // Bytes 3 and 4 stay zero, which tells the parser that both ports follow the base header.
        be::Put16(d + 5, port);
        be::Put16(d + 7, port);
    }
    // The payload begins right after the header, at offset 5 or 9, since size minus length is the
    // header size.
    std::memcpy(d + (size - length), payload, length);
    return UTIL_PbufAlloc(d, static_cast<uint16_t>(size), UTIL_PBUF_OWNED);
}

extern "C" int DMR_ParseUdpIpDatagram(DMR_RxDatagram* out, const UTIL_Pbuf* chain,
                                      uint8_t group_octet, uint8_t individual_octet) {
    if (out == nullptr || chain == nullptr || UTIL_PbufLength(chain) <= DMR_UDP_IP_HEADER_BYTES) {
        return 0;
    }
    uint16_t length = 0;
    uint8_t* d = CopyChain(chain, &length);
    if (d == nullptr) {
        return 0;
    }
    // The header length field can claim up to 68 bytes: a header longer than
    // the datagram leaves no payload to take.
    const uint16_t header = static_cast<uint16_t>((d[0] & 0x0F) * 4 + kUdpHeaderBytes);
    // Equality passes and yields an empty payload. The usual low nibble of 5 gives 5 * 4 + 8 = 28
    // bytes.
    if (header > length) {
        OS_Free(d);
        return 0;
    }
    // The top octet selects the network and is dropped from the address: 0x0C0003E9 becomes
    // 0x0003E9, or 1001.
    out->source = be::Get32(d + 12) & kAddressMask;
    out->destination = be::Get32(d + 16) & kAddressMask;
    // The group octet is tested first, so it wins if both arguments are equal.
    if (d[16] == group_octet) {
        out->group = 1;
    } else if (d[16] == individual_octet) {
        out->group = 0;
    } else {
        // The datagram still counts as parsed. The group flag keeps the value the caller put
        // there.
        out->destination = 0;
    }
    out->port = be::Get16(d + 22);
    TakePayload(out, d, length, header);
    OS_Free(d);
    return 1;
}

extern "C" int DMR_ParseCompressedUdpDatagramPorts(const DMR_PdPortMap* ports,
                                                   DMR_RxDatagram* out, uint32_t destination,
                                                   uint32_t source, const UTIL_Pbuf* chain) {
    if (out == nullptr || chain == nullptr || UTIL_PbufLength(chain) <= kCompressedBaseBytes) {
        return 0;
    }
    uint16_t length = 0;
    uint8_t* d = CopyChain(chain, &length);
    if (d == nullptr) {
        return 0;
    }
    const uint8_t said = d[2] >> 4;
    const uint8_t daid = d[2] & 0x0F;
    const uint8_t spid = d[3] & 0x7F;
    const uint8_t dpid = d[4] & 0x7F;
    uint16_t header = kCompressedBaseBytes;
    // Each zero identifier announces two more header bytes, so the header is 5, 7 or 9 bytes long.
    if (spid == 0) {
        header += kExtendedPortBytes;
    }
    if (dpid == 0) {
        header += kExtendedPortBytes;
    }
    // Extended ports announced but not there: nothing to take them from.
    if (header > length) {
        OS_Free(d);
        return 0;
    }
    // The source given by the caller holds only for source identifier 0; another one leaves the
    // source unknown, as 0.
    out->source = said == 0 ? source : 0;
    if (daid == 0 || daid == kDaidGroup) {
        out->destination = destination;
        out->group = daid == kDaidGroup ? 1 : 0;
    } else {
        out->destination = 0;
        out->group = 0;
    }
    bool resolved = true;
    uint16_t port = 0;
    if (dpid == 1) {
        port = DMR_PORT_TEXT;
    } else if (dpid == 2) {
        port = DMR_PORT_LOCATION;
    } else if (dpid == 0) {
        // The destination port is the last extended port, so it is taken from the end of the
        // header: offset 7 when both ports are present, offset 5 when the source port has an
        // identifier.
        port = be::Get16(d + header - kExtendedPortBytes);
    } else if (ReservedPortId(dpid)) {
        // This test comes before the configured pairs, so a pair configured with an identifier
        // from 3 to 94 can never match.
        resolved = false;
    } else if (ports != nullptr && dpid == ports->port2_id) {
        port = ports->port2;
    } else if (ports != nullptr && dpid == ports->port1_id) {
        port = ports->port1;
    } else {
        resolved = false;
    }
    out->port = port;
    // The payload is taken even when the port was not resolved, so callers must go by the return
    // value and not by the record's contents.
    TakePayload(out, d, length, header);
    OS_Free(d);
    return resolved ? 1 : 0;
}

extern "C" int DMR_ParseCompressedUdpDatagram(const DMR_ChannelConfig* config, DMR_RxDatagram* out,
                                              uint32_t destination, uint32_t source, const UTIL_Pbuf* chain) {
    if (config == nullptr) return DMR_ParseCompressedUdpDatagramPorts(nullptr, out, destination, source, chain);
    // The initialisers are positional and must keep the field order of DMR_PdPortMap: port, then
    // identifier, for each pair.
    const DMR_PdPortMap ports{config->port1, config->port1Id, config->port2, config->port2Id};
    return DMR_ParseCompressedUdpDatagramPorts(&ports, out, destination, source, chain);
}
