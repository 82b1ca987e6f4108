// The CoAP layer in tests: one boot in virtual time with the layer as at
// power-up, one socket whose transmit entry records every datagram, peers
// whose datagrams are built and read with the host's own CoAP codec
// (sim/coap_endpoint.h, written apart from the layer), and the owner's
// drive of the processing step.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "net/coap_server.h"
#include "sim/coap_endpoint.h"
#include "system/os_timer.h"
#include "system/util_random.h"
#include "tests/drivers/driver_support.h"

namespace coaptest {

using Bytes = std::vector<uint8_t>;
using sim::coapwire::Message;
namespace cw = sim::coapwire;

constexpr uint8_t kHandle = 4;

struct Sent {
    Bytes data;
    COAP_Endpoint to;
};

inline std::vector<Sent>& Wire() {
    static std::vector<Sent> wire;
    return wire;
}
inline bool& Accepting() {
    static bool accept = true;
    return accept;
}

inline bool Transmit(uint8_t handle, const COAP_Packet* p) {
    EXPECT_EQ(handle, kHandle);
    if (!Accepting()) return false;
    Wire().push_back({Bytes(p->data, p->data + p->length), p->destination});
    return true;
}

inline COAP_Endpoint Ipv4(uint8_t last, uint16_t port) {
    COAP_Endpoint e{};
    e.kind = COAP_ENDPOINT_IPV4;
    e.address[0] = 192;
    e.address[1] = 0;
    e.address[2] = 2;
    e.address[3] = last;
    e.port = port;
    return e;
}
inline COAP_Endpoint Local() { return Ipv4(1, 5683); }
inline COAP_Endpoint Peer(uint8_t last = 2, uint16_t port = 40000) { return Ipv4(last, port); }

// Runs body in a boot with the layer fresh, limits 30/100 and the socket.
inline void OnLayer(const std::function<void()>& body) {
    const auto r = drvtest::OnBoard([&] {
        COAP_ResetForTest();
        UTIL_SeedRandom(7);
        Wire().clear();
        Accepting() = true;
        COAP_SetLimits(30, 100);
        COAP_Socket* s = COAP_NewSocket();
        s->alive = 1;
        s->handle = kHandle;
        s->local = Local();
        s->transmit = Transmit;
        body();
        COAP_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

inline void Receive(const Bytes& datagram, const COAP_Endpoint& from = Peer()) {
    COAP_Packet p{};
    p.data = datagram.data();
    p.length = static_cast<uint16_t>(datagram.size());
    p.source = from;
    p.destination = Local();
    COAP_HandleIncomingPacket(kHandle, &p);
}
inline void Receive(const Message& m, const COAP_Endpoint& from = Peer()) { Receive(cw::Encode(m), from); }

inline unsigned Interactions() {
    unsigned n = 0;
    for (COAP_Interaction* i = COAP_InteractionList(); i; i = i->next) ++n;
    return n;
}

// The owner's drive: steps while work is pending, then one visit of every
// interaction (timers, retries, postponed answers).
inline void Drive() {
    for (int n = 0; n < 2000 && COAP_WorkPending(); ++n) COAP_ProcessStep();
    for (unsigned n = Interactions() + 1; n > 0; --n) COAP_ProcessStep();
    for (int n = 0; n < 2000 && COAP_WorkPending(); ++n) COAP_ProcessStep();
}

// Virtual time passes in slices, the layer driven after each.
inline void Advance(uint32_t ms, uint32_t slice = 50) {
    for (uint32_t t = 0; t < ms; t += slice) {
        OS_SleepMs(slice);
        Drive();
    }
}

// The datagrams sent since the last call, decoded by the host's codec.
inline std::vector<Message> Take() {
    std::vector<Message> out;
    for (const Sent& s : Wire()) {
        Message m;
        EXPECT_TRUE(cw::Decode(s.data, &m)) << "undecodable datagram";
        out.push_back(m);
    }
    Wire().clear();
    return out;
}

inline Message Get(const std::string& path, uint16_t id, const Bytes& token = {0x55},
                   uint8_t type = cw::kCon, uint8_t code = cw::kGet) {
    return cw::Request(type, code, id, token, path);
}

constexpr COAP_ResourceOptions kGetOnly{42, COAP_ALLOW_GET, 0};
constexpr COAP_ResourceOptions kAllMethods{42, COAP_ALLOW_GET | COAP_ALLOW_POST | COAP_ALLOW_PUT | COAP_ALLOW_DELETE, 0};

}  // namespace coaptest
