// Over-the-air programming UDP bearer (see the header).
#include "otap/otap_udp.h"

#include <cstdio>

#include "otap/otap_bearer.h"
#include "otap/otap_log.h"
#include "otap/otap_register.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

// Limits and timing of the bearer, filled by OTAP_UdpBearerConfigure from its arguments and the
// profile. OTAP_UdpBearerClose leaves them as they are, so the getters still return the last
// values after a close.
struct Config {
    uint8_t profileValue;
    uint16_t maxDatagram;
    uint8_t shared;
    // Zero means that no rate is known, and OTAP_UdpTransmitTimeMs then returns 0 instead of
    // dividing by it.
    uint32_t bytesPerSecond;
    uint32_t timeAMs;
    uint32_t timeBMs;
    uint8_t registration;
};

struct Udp {
    uint8_t state;
    Config config;
    uint32_t entityId;
    uint8_t client;
    uint8_t socket;
    // Goes out with each open request and comes back as the result's user value, which tells the
    // current open from an earlier one.
    uint8_t openCounter;
    // True from a successful configure until the close; the open and bind handlers treat a missing
    // local address as fatal.
    bool hasLocal;
    OTAP_AddressKey local;
};

constexpr Udp kFresh{OTAP_UDP_CLOSED, Config{}, 0xFFFFFFFF, IPSOCK_NONE, IPSOCK_NONE, 0, false, {}};
Udp g = kFresh;

// Handlers are found by position, so the null entries must stay to keep receive at 10 and error at
// 11.
const IPSOCK_Client kClient = {{
    &OTAP_SocketOpenCallback,     // 0 open
    &OTAP_SocketBindCallback,     // 1 bind
    nullptr, nullptr,
    &OTAP_SocketSendCallback,     // 4 send
    nullptr, nullptr, nullptr, nullptr, nullptr,
    &OTAP_SocketReceiveCallback,  // 10 receive
    &OTAP_SocketErrorCallback,    // 11 error
    nullptr, nullptr,
}};

uint32_t ReadU(uint32_t id, uint16_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// A 4-byte IPv4 address parameter; false when it does not hold 4 bytes.
bool ReadAddress(uint32_t id, uint16_t entry, uint32_t* out) {
    // Zeroed first, so after a short read the missing bytes count as 0. The result is stored even
    // when the function returns false.
    uint8_t b[4] = {};
    const uint32_t n = DB_ReadBytes(nullptr, id, entry, sizeof b, 0, b, 0);
    *out = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return n == 4;
}

}  // namespace

extern "C" {

// Loads the profile, fills the address table and posts the socket open. The rest happens in the
// callbacks: OTAP_UdpSocketOpened binds and OTAP_UdpBearerConnect finishes, so true means under
// way, not connected.
bool OTAP_UdpBearerConfigure(uint32_t entityId, uint32_t bearerId, uint16_t profile, uint8_t shared, uint16_t mtu,
                             uint32_t rate) {
    // A bearer already opening or open keeps its settings and the new arguments are ignored; to
    // change them, close it first.
    if (g.state != OTAP_UDP_CLOSED) return true;
    if (mtu < OTAP_MinBearerMtu()) return false;
    g.entityId = entityId;
    if (profile == 0xFFFF) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "Couldn't configure UDP bearer from DB");
        return false;
    }
    g.config.shared = shared;
    // Bits to bytes per second: 64000 gives 8000. A rate below 8 becomes 0, which switches the
    // transmit time estimate off.
    g.config.bytesPerSecond = rate / 8;
    // An MTU of 1500 leaves 1472 bytes of payload. The comparison keeps a small MTU from wrapping
    // to a huge size.
    g.config.maxDatagram = mtu > OTAP_UDP_OVERHEAD ? static_cast<uint16_t>(mtu - OTAP_UDP_OVERHEAD) : 0;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 0, SYSERR_HERE());
    g.config.profileValue = static_cast<uint8_t>(ReadU(OTAP_PARAM_PROFILE_VALUE, profile));
    // The profile value is taken as 16 bits and scaled by 1000; the largest, 65535, gives
    // 65535000, which fits 32 bits.
    g.config.timeAMs = (ReadU(OTAP_PARAM_TIME_A, profile) & 0xFFFF) * 1000;
    g.config.timeBMs = (ReadU(OTAP_PARAM_TIME_B, profile) & 0xFFFF) * 1000;
    g.config.registration = static_cast<uint8_t>(ReadU(OTAP_PARAM_REGISTRATION, profile) & 1);
    uint32_t server = 0;
    // An unreadable address is reported but does not stop the configuration; the same holds for
    // the second one below.
    if (!ReadAddress(OTAP_PARAM_SERVER_ADDRESS, profile, &server)) {
        SYSERR_Report(OTAP_ERR_SERVER_ADDRESS, SYSERR_HERE(), profile, 0);
    }
    const auto port = static_cast<uint16_t>(ReadU(OTAP_PARAM_SERVER_PORT, profile));
    uint32_t second = 0;
    if (!ReadAddress(OTAP_PARAM_SECOND_ADDRESS, profile, &second)) {
        SYSERR_Report(OTAP_ERR_SECOND_ADDRESS, SYSERR_HERE(), profile, 0);
    }
    const auto secondPort = static_cast<uint16_t>(ReadU(OTAP_PARAM_SECOND_PORT, profile));
    const OTAP_AddressKey serverFirst{server, port};
    const OTAP_AddressKey serverSecond{second, secondPort};
    // Entry 0 holds the two remote ends, while the entry under entityId holds the local ones,
    // which use the same port numbers.
    OTAP_AddressTableSet(0, &serverFirst, &serverSecond);
    const OTAP_AddressKey localFirst{bearerId, port};
    const OTAP_AddressKey localSecond{0, secondPort};
    OTAP_AddressTableSet(entityId, &localFirst, &localSecond);
    if (g.hasLocal) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // The address to bind is what the table hands back for the entity, not the bearer id put in
    // above. On failure hasLocal stays false and the state closed, so configuring can be tried
    // again.
    const OTAP_AddressKey* local = OTAP_AddressTableFirst(entityId);
    if (local == nullptr) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "Couldn't resolve IP address for bearer");
        return false;
    }
    g.local = *local;
    g.hasLocal = true;
    // Registered once and kept across closes; only the test reset forgets it.
    if (g.client == IPSOCK_NONE) g.client = IPSOCK_RegisterClient(&kClient);
    ++g.openCounter;
    const IPSOCK_OpenRequest open{g.client, g.openCounter, IPSOCK_KIND_UDP};
    IPSOCK_PostOpenSocket(&open);
    g.state = OTAP_UDP_OPENING;
    return true;
}

// Goes on only if an open is awaited and the counter matches. If the bearer is closed during open
// 5 and configured again as open 6, the late result of 5 has its socket closed here and 6 is still
// awaited.
void OTAP_UdpSocketOpened(const IPSOCK_OpenResult* r) {
    if (r->failed != 0) SYSERR_Fatal(r->failed, r->socket, SYSERR_HERE());
    if (g.state == OTAP_UDP_OPENING && r->user == g.openCounter) {
        g.socket = r->socket;
        g.state = OTAP_UDP_OPENED;
        if (!g.hasLocal) SYSERR_Fatal(0, 0, SYSERR_HERE());
        const IPSOCK_BindRequest bind{g.socket, g.local.address, g.local.port};
        IPSOCK_PostBind(&bind);
        g.state = OTAP_UDP_BINDING;
        return;
    }
    // A result of an earlier open: that socket is not ours any more.
    IPSOCK_PostCloseSocket(r->socket);
    if (r->socket == g.socket) g.socket = IPSOCK_NONE;
}

// Handles the bind result. Each failed check reports and returns with the state unchanged, so
// after a failed bind the bearer stays in OTAP_UDP_BINDING, holding its socket, until
// OTAP_UdpBearerClose.
void OTAP_UdpBearerConnect(const IPSOCK_BindResult* r) {
    if (g.state != OTAP_UDP_BINDING) {
        SYSERR_Report(OTAP_ERR_BIND_STATE, SYSERR_HERE(), g.state, 0);
        return;
    }
    if (r->result != 0) {
        SYSERR_Report(OTAP_ERR_BIND_FAILED, SYSERR_HERE(), r->result, 0);
        return;
    }
    if (!g.hasLocal) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (r->local_port != g.local.port) {
        SYSERR_Report(OTAP_ERR_BIND_PORT, SYSERR_HERE(), r->local_port, g.local.port);
        return;
    }
    g.state = OTAP_UDP_CONNECTED;
    g.socket = r->socket;
    // The queue is set up before the registration starts, so that it is ready for whatever the
    // registration sends.
    OTAP_TxQueueInit();
    OTAP_LogPrint(OTAP_LOG_NORMAL, "UDP bearer %s connected", OTAP_UdpAddressText(&g.local));
    OTAP_StartRegistration(g.entityId, OTAP_REGISTRATION_INITIAL_MS, OTAP_REGISTRATION_PERIOD_MS,
                           OTAP_REGISTRATION_RETRIES, g.config.registration);
}

// Works from every state. While an open is still pending there is no socket to close yet;
// OTAP_UdpSocketOpened closes it when the result arrives, because the state is no longer
// OTAP_UDP_OPENING.
void OTAP_UdpBearerClose(void) {
    if (g.state == OTAP_UDP_CLOSED) return;
    if (!g.hasLocal) SYSERR_Report(OTAP_ERR_CLOSE_NO_LOCAL, SYSERR_HERE(), g.state, 0);
    if (g.socket != IPSOCK_NONE) {
        IPSOCK_PostCloseSocket(g.socket);
        g.socket = IPSOCK_NONE;
    }
    OTAP_StopRegistration();
    OTAP_TxQueueFlush();
    g.hasLocal = false;
    g.local = OTAP_AddressKey{};
    g.entityId = 0xFFFFFFFF;
    OTAP_AddressTableClear();
    OTAP_LogPrint(OTAP_LOG_NORMAL, "UDP bearer closed");
    g.state = OTAP_UDP_CLOSED;
}

// True means the datagram was handed to the socket layer, not that it was sent. The length must
// fit 16 bits because the buffer calls take a uint16_t.
bool OTAP_UdpSend(const OTAP_AddressKey* key, const uint8_t* data, uint32_t length) {
    if (g.state != OTAP_UDP_CONNECTED || key == nullptr || length > 0xFFFF) return false;
    IPSOCK_Chain* chain = IPSOCK_AllocBuffer(static_cast<uint16_t>(length));
    if (chain == nullptr) return false;
    const uint16_t copied = IPSOCK_WriteBuffer(chain, data, static_cast<uint16_t>(length));
    if (copied != length) {
        // The buffer is still owned here, so it is freed; once the send is posted, this function
        // no longer touches it.
        IPSOCK_FreeBuffer(chain);
        return false;
    }
    const IPSOCK_SendRequest send{g.socket, chain, key->address, key->port};
    IPSOCK_PostSendTo(&send);
    return true;
}

uint8_t OTAP_UdpState(void) { return g.state; }
bool OTAP_UdpIsConnected(void) { return g.state == OTAP_UDP_CONNECTED; }
uint8_t OTAP_UdpSocket(void) { return g.socket; }
uint16_t OTAP_UdpMaxDatagramSize(void) { return g.config.maxDatagram; }

uint16_t OTAP_UdpTransmitTimeMs(uint32_t bytes) {
    if (g.config.bytesPerSecond == 0) return 0;
    // The headers count as well: 1000 bytes at 8000 bytes/s give 1028 * 1000 / 8000 = 128 ms,
    // rounded down. The 64-bit product cannot overflow.
    return static_cast<uint16_t>((uint64_t{bytes} + OTAP_UDP_OVERHEAD) * 1000 / g.config.bytesPerSecond);
}

uint16_t OTAP_UdpMaxTransmitTimeMs(void) { return OTAP_UdpTransmitTimeMs(g.config.maxDatagram); }
uint8_t OTAP_UdpProfileValue(void) { return g.config.profileValue; }
uint8_t OTAP_UdpSharedChannel(void) { return g.config.shared; }
uint32_t OTAP_UdpTimeAMs(void) { return g.config.timeAMs; }
uint32_t OTAP_UdpTimeBMs(void) { return g.config.timeBMs; }

const char* OTAP_UdpAddressText(const OTAP_AddressKey* key) {
    static char text[22];
    if (key == nullptr) return "NULL POINTER";
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", key->address >> 24, (key->address >> 16) & 0xFF,
                  (key->address >> 8) & 0xFF, key->address & 0xFF, key->port);
    return text;
}

void OTAP_UdpSetLimitsForTest(uint16_t maxDatagram, uint32_t rate) {
    g.config.maxDatagram = maxDatagram;
    g.config.bytesPerSecond = rate / 8;
}

void OTAP_UdpSetTimesForTest(uint32_t timeAMs, uint32_t timeBMs) {
    g.config.timeAMs = timeAMs;
    g.config.timeBMs = timeBMs;
}

void OTAP_UdpSetProfileForTest(uint8_t shared, uint8_t profileValue) {
    g.config.shared = shared;
    g.config.profileValue = profileValue;
}

// Only the variables are reset: no socket is closed and no registration stopped.
void OTAP_UdpResetForTest(void) { g = kFresh; }
}
