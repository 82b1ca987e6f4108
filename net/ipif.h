// The radio's IP interfaces: two records, each a network interface of the
// IP stack ("x0", "x1") with a transmit queue, flow control and a packet
// lifetime. The owner (the packet-data bearer) adds and configures an
// interface, feeds received packets into it, and is handed one outgoing
// packet at a time through its transmit callback; the next one follows
// after it posts that it is ready. Packets the interface gives up are
// answered with ICMP errors fed into the stack, which routes them to their
// sender (normally through the NAT and the dial-up link).
// Everything runs in the "CP task"; add, remove and ageing also hold the
// table's mutex. IPLINK_PostTransmitDone posts from any task.
//
// The older names of the owner's side (IPIF_*) remain as aliases.
#pragma once

#include <cstdint>

#include "system/util_pbuf.h"

struct pbuf;
struct netif;
struct ip4_addr;

// A packet: an IP stack buffer whose payload starts at the IPv4 header.
typedef struct pbuf IPIF_Datagram;
// The owner's transmit callback: one outgoing packet, which it must take
// or copy during the call (the interface releases it afterwards).
typedef void IPLINK_TransmitCallback(struct pbuf* packet);
typedef IPLINK_TransmitCallback IPIF_LinkOutput;

inline constexpr uint16_t IPLINK_INTERFACES = 2;
inline constexpr uint16_t IPIF_INTERFACES = IPLINK_INTERFACES;
inline constexpr uint32_t IPLINK_QUEUE_TICK_MS = 1000;
inline constexpr uint32_t IPIF_AGEING_TICK_MS = IPLINK_QUEUE_TICK_MS;

// ICMP errors for IPLINK_SendIcmpError.
enum : uint32_t {
    IPLINK_ICMP_NET_UNREACHABLE = 0,   // type 3 code 0
    IPLINK_ICMP_HOST_UNREACHABLE = 1,  // type 3 code 1
    IPLINK_ICMP_SOURCE_QUENCH = 2,     // type 4 code 0
    IPLINK_ICMP_TIME_EXCEEDED = 3,     // type 11 code 0
};
enum : uint32_t {
    IPIF_ICMP_NET_UNREACHABLE = IPLINK_ICMP_NET_UNREACHABLE,
    IPIF_ICMP_HOST_UNREACHABLE = IPLINK_ICMP_HOST_UNREACHABLE,
    IPIF_ICMP_SOURCE_QUENCH = IPLINK_ICMP_SOURCE_QUENCH,
    IPIF_ICMP_TIME_EXCEEDED = IPLINK_ICMP_TIME_EXCEEDED,
};

// Error reports of this module.
inline constexpr uint32_t IPLINK_ERR_NAT = 653;          // the NAT could not be set up
inline constexpr uint32_t IPLINK_ERR_FORWARD_UDP = 668;  // a UDP port forward was refused
inline constexpr uint32_t IPLINK_ERR_FORWARD_TCP = 676;  // a TCP port forward was refused
inline constexpr uint32_t IPIF_ERR_NAT_AGAIN = IPLINK_ERR_NAT;
inline constexpr uint32_t IPIF_ERR_HOLDER_SHORT = 65;    // packet -> holder copied short
inline constexpr uint32_t IPIF_ERR_DATAGRAM_SHORT = 32;  // holder -> packet copied short

// A static port forward of a radio interface's NAT.
struct IPLINK_PortForward {
    uint32_t protocol;       // 0 UDP, 1 TCP, 2 both
    uint16_t external_port;
    uint16_t internal_port;
    uint32_t internal_ip;    // IPv4, most significant byte first
};

// IPv4 values of this interface are numbers, the first byte of the
// address the most significant (192.0.2.1 = 0xC0000201).
extern "C" {
// At "PERS task" start-up: both records free and idle.
void IPLINK_Init(void);
// Takes the first free record and adds it to the stack (address 0,
// netmask 255.255.255.255, gateway 0, no queue); fatal when both are in use.
uint16_t IPLINK_AddRadioInterface(IPLINK_TransmitCallback* transmit);
// Answers every queued packet with net unreachable, the NAT forgets the
// interface, which leaves the stack; the record is free again.
void IPLINK_Remove(uint16_t index);
void IPLINK_SetAddress(uint16_t index, uint32_t address);
void IPLINK_SetNetmask(uint16_t index, uint32_t netmask);
void IPLINK_SetGateway(uint16_t index, uint32_t gateway);
void IPLINK_SetMtu(uint16_t index, uint16_t mtu);
void IPLINK_SetDefault(uint16_t index);
// Fatal unless address, netmask, gateway and MTU were set.
void IPLINK_SetUp(uint16_t index);
// Answers every queued packet with net unreachable; the NAT forgets the
// interface.
void IPLINK_SetDown(uint16_t index);
bool IPLINK_IsUp(uint16_t index);
// Queue limit and lifetime in seconds; the 1000 ms ageing runs while any
// interface has a queue.
void IPLINK_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s);
// A received packet into the stack (taken over); fatal when refused.
void IPLINK_Input(uint16_t index, struct pbuf* packet);
// The interfaces have no hardware address: nothing to learn.
void IPLINK_ArpInput(uint16_t index, const struct pbuf* packet, const uint8_t* hw);
// Posts to the "CP task" that the owner takes the next packet.
void IPLINK_PostTransmitDone(uint16_t index);
// NAT on the interface (report 653 when it cannot be set up).
void IPLINK_EnableNat(uint16_t index);
// Static port forwards to the interface's NAT (reports 668 UDP, 676 TCP).
void IPLINK_AddPortForward(uint16_t index, const IPLINK_PortForward* rule);
// An ICMP error (IPLINK_ICMP_*) about the packet to its sender, fed into
// the interface's input; none for broadcast or multicast destinations.
// The packet is released.
void IPLINK_SendIcmpError(uint16_t index, struct pbuf* packet, uint32_t kind);
// The interface's output function (the stack calls it).
int8_t IPLINK_Output(struct netif* nif, struct pbuf* packet, const struct ip4_addr* next_hop);
// The stack's record of index 0 or 1 (null when not in use).
struct netif* IPLINK_GetNetif(uint16_t index);

// ---- the same under the owner's older names
uint16_t IPIF_Add(IPIF_LinkOutput* output);
void IPIF_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s);
void IPIF_SetAddress(uint16_t index, uint32_t address);
void IPIF_SetNetmask(uint16_t index, uint32_t netmask);
void IPIF_SetGateway(uint16_t index, uint32_t gateway);
void IPIF_SetMtu(uint16_t index, uint16_t mtu);
void IPIF_SetUp(uint16_t index);
void IPIF_SetDown(uint16_t index);
void IPIF_Remove(uint16_t index);
bool IPIF_IsUp(uint16_t index);
void IPIF_SetDefault(uint16_t index);
void IPIF_EnableNat(uint16_t index);
void IPIF_Input(uint16_t index, IPIF_Datagram* datagram);
void IPIF_LearnHwAddress(uint16_t index, const IPIF_Datagram* datagram, const uint8_t* hw6);
void IPIF_RejectDatagram(uint16_t index, IPIF_Datagram* datagram, uint32_t kind);
void IPIF_PostReady(const uint16_t* index);
// Holder copies: the packet stays the caller's; the holder is copied from
// (and, by the freeing form, then freed).
UTIL_PbufHolder* IPIF_DatagramToHolder(const IPIF_Datagram* datagram);
IPIF_Datagram* IPIF_HolderToDatagram(const UTIL_PbufHolder* holder);
IPIF_Datagram* IPIF_HolderToDatagramFree(UTIL_PbufHolder* holder);
}
