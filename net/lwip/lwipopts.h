// lwIP build options of the radio: the raw callback interface only, driven
// from the "CP task" with no thread of its own (NO_SYS), static heap and
// pools inside the firmware image, IPv4 with forwarding, PPP over serial
// with LCP and IPCP only.
#ifndef RADIO_LWIPOPTS_H
#define RADIO_LWIPOPTS_H

#define NO_SYS 1
#define LWIP_TIMERS 1
#define LWIP_TIMERS_CUSTOM 1
#define SYS_LIGHTWEIGHT_PROT 1
// Buffers are taken and released in the "PERS task" as well: the heap is
// guarded by the same scheduler lock as the pools.
#define LWIP_ALLOW_MEM_FREE_FROM_OTHER_CONTEXT 1

#define MEM_LIBC_MALLOC 0
#define MEMP_MEM_MALLOC 0
#define MEM_ALIGNMENT 8
#define MEM_SIZE (24 * 1024)

#define MEMP_NUM_RAW_PCB 4
#define MEMP_NUM_UDP_PCB 8
#define MEMP_NUM_TCP_PCB 5
#define MEMP_NUM_TCP_PCB_LISTEN 8
#define MEMP_NUM_TCP_SEG 16
#define MEMP_NUM_ARP_QUEUE 30
#define MEMP_NUM_PBUF 16
#define PBUF_POOL_SIZE 16
#define PBUF_POOL_BUFSIZE 608
#define MEMP_NUM_REASSDATA 0
#define MEMP_NUM_FRAG_PBUF 0
#define MEMP_NUM_NETBUF 0
#define MEMP_NUM_NETCONN 0
#define MEMP_NUM_SYS_TIMEOUT 8

#define LWIP_ARP 1
#define ARP_TABLE_SIZE 10
#define ARP_QUEUEING 1
#define ETHARP_SUPPORT_STATIC_ENTRIES 0

#define LWIP_IPV4 1
#define LWIP_IPV6 0
#define IP_FORWARD 1
#define IP_REASSEMBLY 0
#define IP_FRAG 0
#define IP_OPTIONS_ALLOWED 1
#define IP_DEFAULT_TTL 64

#define LWIP_ICMP 1
#define LWIP_RAW 1
#define LWIP_UDP 1
#define LWIP_UDPLITE 0
#define LWIP_TCP 1
#define TCP_MSS 536
#define TCP_WND 2144
#define TCP_SND_BUF (4 * TCP_MSS)
#define TCP_SND_QUEUELEN 16
#define TCP_QUEUE_OOSEQ 0
#define LWIP_DHCP 0
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define LWIP_DNS 0
#define LWIP_NETCONN 0
#define LWIP_SOCKET 0
#define LWIP_NETIF_API 0
#define LWIP_NETIF_LINK_CALLBACK 1
#define LWIP_NETIF_STATUS_CALLBACK 0
#define LWIP_HAVE_LOOPIF 0
#define LWIP_NETIF_LOOPBACK 0
#define LWIP_STATS 0
#define LWIP_ALTCP 0

#define PPP_SUPPORT 1
#define PPPOS_SUPPORT 1
#define PPPOE_SUPPORT 0
#define PPPOL2TP_SUPPORT 0
#define PAP_SUPPORT 0
#define CHAP_SUPPORT 0
#define MSCHAP_SUPPORT 0
#define EAP_SUPPORT 0
#define CCP_SUPPORT 0
#define MPPE_SUPPORT 0
#define VJ_SUPPORT 0
#define PPP_IPV6_SUPPORT 0
#define LWIP_USE_EXTERNAL_MBEDTLS 0
#define PPP_INPROC_IRQ_SAFE 0
#define PPP_NUM_TIMEOUTS_PER_PCB 6
#define NUM_PPP 1

// Stack hooks: input filtering (NAT and the echo switch), the forwarding
// switch and source routing.
#define LWIP_HOOK_FILENAME "lwip_hooks.h"
#define LWIP_HOOK_IP4_INPUT(pbuf, input_netif) radio_ip4_input_hook((pbuf), (input_netif))
#define LWIP_HOOK_IP4_CANFORWARD(src, dest) radio_ip4_canforward_hook((src), (dest))
#define LWIP_HOOK_IP4_ROUTE_SRC(src, dest) radio_ip4_route_src_hook((src), (dest))

// Random numbers from the system's generator.
#define LWIP_RAND() ((u32_t)radio_lwip_rand())

#define LWIP_DEBUG 0
#define LWIP_NOASSERT_ON_ERROR 0

#endif
