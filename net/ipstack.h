// Additions to the IP stack: its switches (echo answering, forwarding, the
// PPP link's keep-alive interval) and the builder of ICMP error packets
// that the radio interfaces feed back into the stack.
// The stack runs in the "CP task"; the switches may be set from any task.
// Free of the stack's own headers, so any module may include it.
#pragma once

#include <cstdint>

struct pbuf;
struct ip4_addr;

extern "C" {
// Answering of ICMP echo requests to the radio's own addresses (initially
// on). While off, such requests are counted and dropped without reply.
void icmp_set_echo_enabled(uint8_t on);
// Forwarding of packets for other hosts (initially off).
void ip_set_forwarding(uint8_t on);
uint8_t ip_get_forwarding(void);
// Seconds between LCP echo requests on the PPP link; 0 = none.
void lcp_set_echo_interval(uint32_t seconds);
uint32_t lcp_get_echo_interval(void);
// Echo requests dropped while echo answering was off.
uint32_t icmp_get_echo_dropped(void);

// A complete IPv4 packet carrying an ICMP error (type, code) about the
// offending packet, from `source` (0 when null) to the offending packet's
// source, quoting its first 28 bytes. Null, after error report 307, when no
// buffer can be had. The caller owns the result.
struct pbuf* icmp_build_dest_unreach(struct pbuf* offending, const struct ip4_addr* source, uint8_t type,
                                     uint8_t code);
}
