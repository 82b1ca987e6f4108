// Over-the-air programming UDP bearer: one UDP socket on the chosen IP
// bearer, configured from the bearer's OTAP profile (table 0xF6 of
// database 1), opened and bound through the socket layer; once connected it
// starts the registration. It sends the transmit queue's datagrams and
// gives the bearer's limits and timing values.
// "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "net/ipsock.h"
#include "otap/otap_datagram.h"

enum : uint8_t {
    OTAP_UDP_CLOSED = 0,
    OTAP_UDP_OPENING = 1,
    OTAP_UDP_OPENED = 2,
    OTAP_UDP_BINDING = 3,
    OTAP_UDP_CONNECTED = 4,
};

// Profile parameters (database 1, table 0xF6, entry = the bearer's profile).
inline constexpr uint32_t OTAP_PARAM_SERVER_ADDRESS = 0x01F602;
inline constexpr uint32_t OTAP_PARAM_SERVER_PORT = 0x01F603;
inline constexpr uint32_t OTAP_PARAM_SECOND_ADDRESS = 0x01F604;
inline constexpr uint32_t OTAP_PARAM_SECOND_PORT = 0x01F605;
inline constexpr uint32_t OTAP_PARAM_TIME_B = 0x01F606;
inline constexpr uint32_t OTAP_PARAM_PROFILE_VALUE = 0x01F607;
inline constexpr uint32_t OTAP_PARAM_TIME_A = 0x01F608;
inline constexpr uint32_t OTAP_PARAM_REGISTRATION = 0x01F609;

inline constexpr uint32_t OTAP_UDP_OVERHEAD = 28;  // IPv4 and UDP headers
inline constexpr uint32_t OTAP_REGISTRATION_INITIAL_MS = 10000;
inline constexpr uint32_t OTAP_REGISTRATION_PERIOD_MS = 43200000;
inline constexpr uint32_t OTAP_REGISTRATION_RETRIES = 5;

// Error reports.
inline constexpr uint32_t OTAP_ERR_SERVER_ADDRESS = 364;
inline constexpr uint32_t OTAP_ERR_SECOND_ADDRESS = 376;
inline constexpr uint32_t OTAP_ERR_BIND_STATE = 551;
inline constexpr uint32_t OTAP_ERR_BIND_FAILED = 529;
inline constexpr uint32_t OTAP_ERR_BIND_PORT = 531;
inline constexpr uint32_t OTAP_ERR_CLOSE_NO_LOCAL = 275;

extern "C" {
bool OTAP_UdpBearerConfigure(uint32_t entityId, uint32_t bearerId, uint16_t profile, uint8_t shared, uint16_t mtu,
                             uint32_t rate);
void OTAP_UdpBearerConnect(const IPSOCK_BindResult* result);
void OTAP_UdpSocketOpened(const IPSOCK_OpenResult* result);
void OTAP_UdpBearerClose(void);
bool OTAP_UdpSend(const OTAP_AddressKey* key, const uint8_t* data, uint32_t length);
uint8_t OTAP_UdpState(void);
bool OTAP_UdpIsConnected(void);
uint8_t OTAP_UdpSocket(void);
uint16_t OTAP_UdpMaxDatagramSize(void);
uint16_t OTAP_UdpTransmitTimeMs(uint32_t bytes);
uint16_t OTAP_UdpMaxTransmitTimeMs(void);
uint8_t OTAP_UdpProfileValue(void);
uint8_t OTAP_UdpSharedChannel(void);
uint32_t OTAP_UdpTimeAMs(void);
uint32_t OTAP_UdpTimeBMs(void);
// "a.b.c.d:port" in a static buffer; "NULL POINTER" for none.
const char* OTAP_UdpAddressText(const OTAP_AddressKey* key);

// Tests: the bearer's limits without a socket (maximum datagram size and
// rate in bit/s), and a fresh start of the module.
void OTAP_UdpSetLimitsForTest(uint16_t maxDatagram, uint32_t rate);
void OTAP_UdpResetForTest(void);
// Tests: the transfer time-out (time A) and time B without a profile.
void OTAP_UdpSetTimesForTest(uint32_t timeAMs, uint32_t timeBMs);
// Tests: the shared-channel flag and the response-spread parameter P.
void OTAP_UdpSetProfileForTest(uint8_t shared, uint8_t profileValue);
}
