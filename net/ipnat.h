// The IP NAT's static port-forwarding configuration as the radio's IP
// setup fills it. This form keeps the entries a configuration was given.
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

// The NAT over the IP stack: one configuration per outside interface.
// Ports are in host order; addresses are the stack's (network order).
struct pbuf;
struct netif;
struct ip4_addr;

extern "C" {
// 0; ERR_VAL (-6) for a null interface; ERR_USE (-8) when it already has one.
int8_t ipnat_add(struct netif* outside, uint8_t strict_ports);
void ipnat_remove(struct netif* outside);
// protocol 1 TCP, any other value UDP. 0; ERR_VAL without a configuration;
// ERR_USE for an outside port in use; ERR_MEM when the table is full.
int8_t ipnat_add_static_entry(struct netif* outside, uint16_t outside_port, uint8_t protocol,
                              uint16_t inside_port, const struct ip4_addr* inside_address);
// Non-zero when the packet was rewritten.
int ipnat_input_trans(struct pbuf* p, struct netif* inp);
int ipnat_output_trans(struct pbuf* p, struct netif* outp);
}
