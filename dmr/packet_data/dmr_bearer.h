// The DMR packet-data bearer: carries IPv4 datagrams between the radio's
// IP stack and the Tier III packet-data channel service. Towards the IP
// side it is one network interface (address, MTU, queue limits from the
// current network's configuration) whose link output it supplies; towards
// the air it is the channel service's only client. A small data-path
// machine sets up a channel on the first datagram, sends datagrams one at
// a time, gives the channel up when pre-empted or idle, and answers what
// it cannot carry with ICMP host unreachable.
//
// It is link type 0 of the link registry (DMR_BearerOps). All bearer state
// belongs to the "CP task"; the operations post their work there, except
// the bookkeeping of open, done with the scheduler locked.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "net/ipif.h"

enum DMR_BearerState : uint32_t {
    DMR_BEARER_CLOSED = 0,
    DMR_BEARER_CLOSING = 1,
    DMR_BEARER_RELEASING = 2,
    DMR_BEARER_CONNECTING = 3,
    DMR_BEARER_IDLE = 4,
    DMR_BEARER_SUSPENDED = 5,
    DMR_BEARER_CONNECTED = 6,
};

// First three bytes of the hardware address given to the ARP table for a
// received datagram; the DMR source address (24 bits, most significant
// byte first) follows.
inline constexpr uint8_t DMR_BEARER_HW_ADDRESS[3] = {0x12, 0x34, 0x56};
inline constexpr uint32_t DMR_BEARER_YIELD_MS = 10000;
inline constexpr uint16_t DMR_BEARER_NO_PROFILE = 0xFFFF;

// Configuration of the current network (table 0xA7 of database 1).
inline constexpr uint32_t DMR_BEARER_PARAM_ENABLE = 0x01A70A;
inline constexpr uint32_t DMR_BEARER_PARAM_ADDRESS = 0x01A70B;
inline constexpr uint32_t DMR_BEARER_PARAM_NAT = 0x01A70D;
inline constexpr uint32_t DMR_BEARER_PARAM_OTAP_SET = 0x01A708;
inline constexpr uint32_t DMR_BEARER_PARAM_OTAP_PROFILE = 0x01A709;
inline constexpr uint32_t DMR_BEARER_PARAM_MTU = 0x01A70E;
inline constexpr uint32_t DMR_BEARER_PARAM_LIFETIME = 0x01A70F;
inline constexpr uint32_t DMR_BEARER_PARAM_QUEUE = 0x01A710;
inline constexpr uint32_t DMR_BEARER_PARAM_OPTION_A = 0x01A711;
inline constexpr uint32_t DMR_BEARER_PARAM_OPTION_B = 0x01A712;
inline constexpr uint32_t DMR_BEARER_PARAM_IDLE = 0x01A713;

struct DMR_BearerConfig {
    uint8_t enable;
    uint32_t address;       // IPv4, most significant byte first in the configuration
    uint16_t nat;           // NAT configuration number, 0 = none
    uint16_t otapProfile;   // DMR_BEARER_NO_PROFILE = none
    uint16_t mtu;
    uint16_t lifetime;      // seconds
    uint16_t queueLimit;
    uint8_t optionA;
    uint8_t optionB;
    uint16_t idleTime;      // seconds
};

extern "C" {
extern const LINK_Ops DMR_BearerOps;
// The bearer's client record of the channel service; each entry posts a
// copy of its argument to the "CP task".
extern const DMR_PdClientOps DMR_BearerClientOps;

// ---- the link operations (any task)
uint8_t DMR_BearerOpen(uint8_t slot, const LINK_ClientCallbacks* callbacks, uint32_t argument);
void DMR_BearerClose(void);
void DMR_BearerUp(void);
void DMR_BearerDown(void);
void DMR_BearerSetDefault(void);

// ---- entries of the IP interface, the channel service and layer 2
// The interface's link output ("CP task").
void DMR_BearerLinkOutput(IPIF_Datagram* datagram);
// Layer 2's handler of service type 6 (received IP packet data; the chain
// is taken over).
void DMR_BearerOnReceive(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);
// A send's completion (0 sent): delivered to the "CP task".
void DMR_BearerSendDone(uint32_t result);
// In the "CP task": the network offers a packet-data context.
void DMR_BearerOnOffer(uint32_t contextId);
// Posts to the "CP task" that the bearer is no longer a service client.
void DMR_BearerPostForgetClient(void);

// ---- tests
uint32_t DMR_BearerGetState(void);
uint8_t DMR_BearerClientSlot(void);
// Datagrams held for the channel (0 when the store is absent).
uint32_t DMR_BearerHeldCount(void);
bool DMR_BearerHasCurrent(void);
const DMR_BearerConfig* DMR_BearerGetConfig(void);
uint16_t DMR_BearerInterface(void);
// Forgets all state without freeing (for the start of a test boot).
void DMR_BearerResetForTest(void);
}
