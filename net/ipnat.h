// The IP NAT between the computer on the dial-up link (the inside) and a
// radio interface (the outside): inside hosts reach the radio's network
// through the outside interface's address, and outside peers reach inside
// services through static port forwards. One configuration per outside
// interface, each with 2 ICMP echo, 32 TCP and 32 UDP entries; dynamic
// outside ports are 49152 + the entry's index. Entries never age: a full
// table overwrites its last dynamic entry, two busy echo entries the first.
// Only the "CP task" (the IP stack's task) uses it.
//
// Also: the older static port-forwarding list the radio's IP setup fills.
#pragma once

#include <cstdint>

inline constexpr uint32_t IPNAT_STATIC_ENTRIES = 32;

struct ipnat_static_entry {
    uint32_t kind;
    uint16_t first;   // outside port
    uint16_t second;  // inside port
    uint32_t flags;
};

struct ipnat_config {
    uint32_t count;
    uint32_t dropped;  // entries that did not fit
    ipnat_static_entry entries[IPNAT_STATIC_ENTRIES];
};

extern "C" {
void ipnat_config_add_entry(ipnat_config* config, const ipnat_static_entry* entry);
}

inline constexpr uint32_t IPNAT_ECHO_ENTRIES = 2;
inline constexpr uint32_t IPNAT_PORT_ENTRIES = 32;  // per protocol
inline constexpr uint16_t IPNAT_FIRST_DYNAMIC_PORT = 49152;
inline constexpr uint8_t IPNAT_PROTOCOL_TCP = 1;    // any other value: UDP

// Ports are in host order; addresses are the stack's (network order).
struct pbuf;
struct netif;
struct ip4_addr;

extern "C" {
// 0; ERR_VAL (-6) for a null interface; ERR_USE (-8) when it already has one.
int8_t ipnat_add(struct netif* outside, uint8_t strict_ports);
// Forgets the interface's configuration with all its entries.
void ipnat_remove(struct netif* outside);
// protocol 1 TCP, any other value UDP; a null address stands for 0.
// 0; ERR_VAL (-6) without a configuration; ERR_USE (-8) for an outside port
// in use in that table; ERR_MEM (-1) when the table is full.
int8_t ipnat_add_static_entry(struct netif* outside, uint16_t outside_port, uint8_t protocol,
                              uint16_t inside_port, const struct ip4_addr* inside_address);
// A packet (payload at its IPv4 header) that arrived on inp for a local
// address: non-zero when it was rewritten for an inside host.
int ipnat_input_trans(struct pbuf* p, struct netif* inp);
// A packet about to leave through outp: non-zero when it was rewritten to
// come from outp's address.
int ipnat_output_trans(struct pbuf* p, struct netif* outp);
}
