// The IP stack's network interfaces as the radio's links see them: at most
// two interfaces, each with an address, netmask, gateway and MTU, a queue
// of outgoing datagrams waiting for the link (limit and lifetime), and a
// link-output function that is handed one datagram at a time; the next one
// follows only after the link posts that it is ready.
//
// This form carries datagrams as UTIL_Pbuf chains and keeps no routing of
// its own: the ICMP errors it answers with, received datagrams, ARP updates,
// NAT and the default interface are recorded for the tests, which also
// stand in for the local senders by injecting outgoing datagrams.
// Everything runs in the "CP task" (the IP stack's task); IPIF_PostReady
// posts from any task.
#pragma once

#include <cstdint>

#include "net/ipnat.h"
#include "system/util_pbuf.h"

// An IP-stack datagram: a chain whose payload starts at the IPv4 header.
typedef UTIL_Pbuf IPIF_Datagram;
// The link's output: one outgoing datagram; the interface frees it after
// the call (the link copies what it keeps).
typedef void IPIF_LinkOutput(IPIF_Datagram* datagram);

inline constexpr uint16_t IPIF_INTERFACES = 2;
inline constexpr uint32_t IPIF_AGEING_TICK_MS = 1000;

// ICMP errors built for a datagram's sender.
enum : uint32_t {
    IPIF_ICMP_NET_UNREACHABLE = 0,
    IPIF_ICMP_HOST_UNREACHABLE = 1,
    IPIF_ICMP_SOURCE_QUENCH = 2,
    IPIF_ICMP_TIME_EXCEEDED = 3,
};

// Error reports of this module.
inline constexpr uint32_t IPIF_ERR_HOLDER_SHORT = 65;   // datagram -> holder copied short
inline constexpr uint32_t IPIF_ERR_DATAGRAM_SHORT = 32; // holder -> datagram copied short
inline constexpr uint32_t IPIF_ERR_NAT_AGAIN = 653;     // NAT enabled twice

// One recorded ICMP answer.
struct IPIF_IcmpRecord {
    uint16_t index;       // interface
    uint32_t kind;        // IPIF_ICMP_*
    uint32_t to;          // the offending datagram's IPv4 source
    uint32_t about;       // its IPv4 destination
    uint16_t length;      // its total length
};

// One recorded ARP update.
struct IPIF_ArpRecord {
    uint16_t index;
    uint32_t ip;          // IPv4 source of the datagram
    uint8_t hw[6];
};

// A static port forward of a radio interface's NAT.
struct IPLINK_PortForward {
    uint32_t protocol;       // 0 UDP, 1 TCP, 2 both
    uint16_t external_port;
    uint16_t internal_port;
    uint32_t internal_ip;    // IPv4, most significant byte first
};

struct netif;

extern "C" {
// The stack's interface record of index 0 or 1 (null when not in use).
struct netif* IPLINK_GetNetif(uint16_t index);
// Adds static port forwards to the interface's NAT (reported on failure).
void IPLINK_AddPortForward(uint16_t index, const IPLINK_PortForward* rule);

// Adds an interface (index 0 or 1); fatal when both are in use.
uint16_t IPIF_Add(IPIF_LinkOutput* output);
void IPIF_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s);
void IPIF_SetAddress(uint16_t index, uint32_t address);
void IPIF_SetNetmask(uint16_t index, uint32_t netmask);
void IPIF_SetGateway(uint16_t index, uint32_t gateway);
void IPIF_SetMtu(uint16_t index, uint16_t mtu);
// Fatal unless address, netmask, gateway and MTU were set.
void IPIF_SetUp(uint16_t index);
void IPIF_SetDown(uint16_t index);
void IPIF_Remove(uint16_t index);
bool IPIF_IsUp(uint16_t index);
void IPIF_SetDefault(uint16_t index);
void IPIF_EnableNat(uint16_t index);
// The interface's NAT configuration (static port forwards).
ipnat_config* IPIF_GetNatConfig(uint16_t index);

UTIL_PbufHolder* IPIF_DatagramToHolder(const IPIF_Datagram* datagram);
IPIF_Datagram* IPIF_HolderToDatagram(const UTIL_PbufHolder* holder);
IPIF_Datagram* IPIF_HolderToDatagramFree(UTIL_PbufHolder* holder);

// A received datagram into the IP stack (taken over); fatal when refused
// (no such interface, or the interface is down).
void IPIF_Input(uint16_t index, IPIF_Datagram* datagram);
void IPIF_LearnHwAddress(uint16_t index, const IPIF_Datagram* datagram, const uint8_t* hw6);
// ICMP error to the datagram's sender (not for broadcast or multicast
// destinations); frees the datagram.
void IPIF_RejectDatagram(uint16_t index, IPIF_Datagram* datagram, uint32_t kind);
// Posted to the "CP task": the link takes the next datagram.
void IPIF_PostReady(const uint16_t* index);

// ---- tests (the local senders and what the stack did)
// A local sender's datagram (copied) routed out of the interface: handed
// to the link output when the link is ready and nothing waits, else queued.
// Runs in the "CP task".
void IPIF_OutputForTest(uint16_t index, const uint8_t* data, uint16_t length);
uint16_t IPIF_QueuedForTest(uint16_t index);
bool IPIF_LinkReadyForTest(uint16_t index);
bool IPIF_InUseForTest(uint16_t index);
bool IPIF_NatEnabledForTest(uint16_t index);
// The default interface, 0xFFFF when none.
uint16_t IPIF_GetDefaultForTest(void);
uint32_t IPIF_GetAddressForTest(uint16_t index);
uint16_t IPIF_GetMtuForTest(uint16_t index);
// ICMP answers, received datagrams and ARP updates since the reset (the
// last 16 of each are kept; index among the kept, oldest first).
uint32_t IPIF_IcmpCountForTest(void);
const IPIF_IcmpRecord* IPIF_IcmpAtForTest(uint32_t i);
uint32_t IPIF_InputCountForTest(void);
// Copies received datagram i (at most max bytes); returns its length.
uint16_t IPIF_InputAtForTest(uint32_t i, uint8_t* out, uint16_t max);
uint32_t IPIF_ArpCountForTest(void);
const IPIF_ArpRecord* IPIF_ArpAtForTest(uint32_t i);
// Makes IPIF_Input refuse (a full IP stack) until the reset.
void IPIF_RefuseInputForTest(bool refuse);
// Forgets every interface and record without freeing anything: for the
// start of a test boot, whose heap and timers are new.
void IPIF_ResetForTest(void);
}
