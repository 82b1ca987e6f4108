// UDP datagram headers of DMR packet data: the full IPv4 + UDP header
// (28 bytes) and the compressed UDP/IPv4 header of the DMR packet-data
// protocol (ETSI TS 102 361-3; 5, 7 or 9 bytes).
//
// The builders put header and payload in one heap block owned by a new
// chain; the parsers copy a received chain into a temporary heap block,
// fill a DMR_RxDatagram and leave the chain to the caller. No state: any
// task (in practice the "CP task"). All multi-byte fields are big-endian.
#pragma once

#include <cstdint>

struct UTIL_Pbuf;

inline constexpr uint16_t DMR_PORT_TEXT = 5016;      // port identifier 1
inline constexpr uint16_t DMR_PORT_LOCATION = 5017;  // port identifier 2

inline constexpr uint16_t DMR_UDP_IP_HEADER_BYTES = 28;
inline constexpr uint16_t DMR_RX_DATAGRAM_PAYLOAD_MAX = 1500;

// A received datagram as the parsers fill it (the caller zeroes it first).
struct DMR_RxDatagram {
    uint32_t destination;  // 24-bit DMR address, 0 when not for this radio's networks
    uint32_t source;       // 24-bit DMR address or 0
    uint8_t group;         // 1: group destination
    uint16_t port;         // destination UDP port
    uint8_t payload[DMR_RX_DATAGRAM_PAYLOAD_MAX];
    uint16_t payload_length;  // at most 1500
};

// The two configured (port identifier, port) pairs that resolve compressed
// port identifiers 95..127; an identifier matching neither is refused. The
// second pair is tried first.
struct DMR_PdPortMap {
    uint16_t port1;
    uint8_t port1_id;
    uint16_t port2;
    uint8_t port2_id;
};

struct DMR_ChannelConfig;

extern "C" {
// Full IPv4 + UDP datagram: version 4, header 20 bytes, flags byte 0x80,
// time to live 15, protocol 17, the header checksum filled in, the port as
// both UDP source and destination port, UDP checksum 0. Null for an empty
// or missing payload or when payload + 28 bytes exceeds max_total.
UTIL_Pbuf* DMR_BuildUdpIpDatagram(uint16_t identification, uint32_t destination_ip,
                                  const uint8_t* payload, uint16_t length, uint16_t max_total,
                                  uint16_t port, uint32_t source_ip);

// Compressed datagram. A non-zero port identifier (1, 2 or 95..127) stands
// for both ports (5-byte header); identifier 0 carries the port twice as
// extended ports (9-byte header). Null for an empty or missing payload, a
// reserved identifier (3..94 or bit 7 set) or a size above max_total.
UTIL_Pbuf* DMR_BuildCompressedUdpDatagram(uint16_t identification, uint8_t group,
                                          const uint8_t* payload, uint16_t length,
                                          uint16_t max_total, uint16_t port, uint8_t port_id);

// Parses a full-header datagram: 1 parsed, 0 refused (28 bytes or less, a
// header length beyond the datagram, a chain that does not copy out). The
// destination's first octet decides the group flag: group_octet -> 1,
// individual_octet -> 0, else the destination becomes 0.
int DMR_ParseUdpIpDatagram(DMR_RxDatagram* out, const UTIL_Pbuf* chain, uint8_t group_octet,
                           uint8_t individual_octet);

// Parses a compressed datagram received from source for destination, with
// the port pairs (or null: identifiers 95..127 are refused). 1 accepted;
// 0 refused: 5 bytes or less, a header beyond the datagram (the record is
// then untouched), a reserved or unmatched destination port identifier (the
// record is filled with port 0).
int DMR_ParseCompressedUdpDatagramPorts(const DMR_PdPortMap* ports, DMR_RxDatagram* out,
                                        uint32_t destination, uint32_t source,
                                        const UTIL_Pbuf* chain);
// The same with the port pairs of the channel's configuration section
// (null: no pairs).
int DMR_ParseCompressedUdpDatagram(const DMR_ChannelConfig* config, DMR_RxDatagram* out, uint32_t destination,
                                   uint32_t source, const UTIL_Pbuf* chain);
}
