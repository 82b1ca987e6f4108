// A CoAP client on the test network for the resource tests: requests and
// observations through sim::CoapEndpoint (which acknowledges separate
// answers and notifications), and virtual time advanced in small steps so
// that the API's timers and the CoAP layer's postponed answers run as they
// would in the "PERS task".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/coap_endpoint.h"
#include "system/os_timer.h"
#include "tests/api/api_msg_support.h"

namespace apiclient {

using msgtest::Bytes;
using msgtest::Net;
namespace cw = sim::coapwire;

constexpr uint8_t k201 = cw::Code(2, 1), k202 = cw::Code(2, 2), k204 = cw::Code(2, 4), k205 = cw::Code(2, 5),
                  k400 = cw::Code(4, 0), k412 = cw::Code(4, 12), k503 = cw::Code(5, 3);

struct Client {
    Net& net;
    int64_t now = 0;
    sim::CoapEndpoint ep;

    explicit Client(Net& n)
        : net(n), ep([&n](const Bytes& d) {
              n.wire.Inject(nettest::Udp(msgtest::kPeer, msgtest::kPeerPort, msgtest::kRadio, API_PORT, d));
          }) {}

    // Runs the radio's queued work and hands every datagram it sent to the
    // client, until both are quiet.
    void Deliver() {
        for (int round = 0; round < 20; ++round) {
            net.Pump();
            bool any = false;
            for (const auto& p : net.wire.sent) {
                if (p.at(9) != nettest::kProtoUdp) continue;
                const size_t at = nettest::HeaderLength(p) + 8;
                ep.OnDatagram(now, Bytes(p.begin() + static_cast<long>(at), p.end()));
                any = true;
            }
            net.wire.sent.clear();
            if (!any) return;
        }
    }
    size_t Send(uint8_t code, const std::string& path, const Bytes& body = {}, bool observe = false) {
        sim::CoapEndpoint::RequestOptions options;
        if (observe) options.extra.push_back({cw::kObserve, {}});
        const size_t x = ep.Request(now, code, path, body, options);
        Deliver();
        return x;
    }
    // A request with its options given as they stand (Uri-Path and
    // Uri-Query values that the path syntax cannot carry).
    size_t SendOptions(uint8_t code, const std::vector<cw::Option>& options, const Bytes& body = {}) {
        sim::CoapEndpoint::RequestOptions o;
        o.extra = options;
        const size_t x = ep.Request(now, code, "", body, o);
        Deliver();
        return x;
    }
    const std::vector<cw::Message>& Responses(size_t x) const { return ep.exchange(x).responses; }
    // The code of the last response of an exchange; 0 while none came.
    uint8_t Code(size_t x) const { return Responses(x).empty() ? 0 : Responses(x).back().code; }
    // One request answered at once: its response.
    cw::Message Call(uint8_t code, const std::string& path, const Bytes& body = {}) {
        const size_t x = Send(code, path, body);
        EXPECT_EQ(Responses(x).size(), 1u) << path;
        return Responses(x).empty() ? cw::Message{} : Responses(x).back();
    }
    // Virtual time on in steps of 250 ms, the radio's work run after each.
    void Wait(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 250) {
            OS_SleepMs(250);
            now += 250;
            Deliver();
        }
    }
};

inline std::string LocationOf(const cw::Message& m) {
    std::string out;
    for (const Bytes& v : m.Values(cw::kLocationPath)) out += (out.empty() ? "" : "/") + std::string(v.begin(), v.end());
    return out;
}

inline bool WriteText(pb_ostream_t* s, const pb_field_t* f, void* const* arg) {
    const auto* text = static_cast<const std::string*>(*arg);
    return pb_encode_tag_for_field(s, f) &&
           pb_encode_string(s, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

}  // namespace apiclient
