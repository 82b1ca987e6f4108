// Hooks the IP stack calls from its IPv4 input, forwarding and routing
// paths. Implemented by the stack additions (net/ipstack.cpp) and the NAT.
#ifndef RADIO_LWIP_HOOKS_H
#define RADIO_LWIP_HOOKS_H

#include "lwip/arch.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pbuf;
struct netif;
struct ip4_addr;

// Non-zero: the hook consumed (and freed) the packet.
int radio_ip4_input_hook(struct pbuf* p, struct netif* inp);
// 0: refuse forwarding; -1: let the stack decide.
int radio_ip4_canforward_hook(struct pbuf* p, u32_t dest);
// The interface to send from for a source address, or null to route by
// the destination.
struct netif* radio_ip4_route_src_hook(const struct ip4_addr* src, const struct ip4_addr* dest);
// The NAT's rewrite of a forwarded packet just before it leaves through
// its outside interface (non-zero when rewritten).
int ipnat_output_trans(struct pbuf* p, struct netif* outp);

#ifdef __cplusplus
}
#endif

#endif
