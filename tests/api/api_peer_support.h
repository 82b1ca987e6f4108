// A peer for the client tests of the network bearers: another radio at
// 192.0.2.7 on the test network, registered as the network bearer in slot 1
// with its services below "p/v0". It sees the radio's requests to its CoAP
// port, answers them (piggy-backed, with code, payload and Location-Path)
// and sends notifications to the radio's observations. The radio's "PERS
// task" work runs as that task (client requests are only made there), and
// virtual time goes on in steps.
#pragma once

#include <gtest/gtest.h>

#include <pb_encode.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/api_bearers.h"
#include "api/api_frame.h"
#include "system/os_timer.h"
#include "tests/api/api_msg_support.h"
#include "tests/mpt1327/mpt_task_threads.h"

namespace peertest {

using Bytes = std::vector<uint8_t>;
namespace cw = sim::coapwire;
using msgtest::kPeer;
using msgtest::kRadio;

constexpr uint16_t kPeerPort = 5683;
constexpr uint32_t kBearer = 1;
constexpr uint8_t k201 = cw::Code(2, 1), k202 = cw::Code(2, 2), k204 = cw::Code(2, 4), k205 = cw::Code(2, 5),
                  k400 = cw::Code(4, 0), k403 = cw::Code(4, 3), k404 = cw::Code(4, 4), k503 = cw::Code(5, 3);

inline API_PeerEndpoint Endpoint(const std::string& path) {
    API_PeerEndpoint e{};
    e.address = kPeer;
    e.port = kPeerPort;
    std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
    return e;
}

// Slot 1 a network bearer "radio_2" with services at "p/v0/sN" (N the
// service number), all ten unless absent names some (1-based).
inline void AddBearer(std::vector<uint32_t> absent = {}, const char* name = "radio_2") {
    API_PeerEndpoint s[API_PEER_SERVICES] = {};
    for (uint32_t n = 1; n <= API_PEER_SERVICES; ++n) {
        bool skip = false;
        for (uint32_t a : absent) skip = skip || a == n;
        if (!skip) s[n - 1] = Endpoint("p/v0/s" + std::to_string(n));
    }
    API_SetBearerForTest(kBearer, API_BEARER_KIND_NETWORK, name, s);
}

// The peer's piggy-backed answer to a request; location is split into
// Location-Path options.
inline cw::Message AnswerTo(const cw::Message& request, uint8_t code, const Bytes& payload = {},
                            const std::string& location = "") {
    cw::Message a;
    a.type = cw::kAck;
    a.code = code;
    a.id = request.id;
    a.token = request.token;
    size_t from = 0;
    while (!location.empty()) {
        const size_t slash = location.find('/', from);
        const std::string part = location.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        a.options.push_back({cw::kLocationPath, Bytes(part.begin(), part.end())});
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    if (request.Has(cw::kObserve) && code == k205) a.options.push_back({cw::kObserve, cw::UintValue(2)});
    if (!payload.empty()) a.options.push_back({cw::kContentFormat, cw::UintValue(42)});
    a.payload = payload;
    return a;
}

// A later notification to an observation (non-confirmable) with message id.
inline cw::Message NotificationTo(const cw::Message& request, uint16_t id, uint32_t sequence, const Bytes& payload,
                                  uint8_t code = k205, const std::string& location = "") {
    cw::Message n;
    n.type = cw::kNon;
    n.code = code;
    n.id = id;
    n.token = request.token;
    n.options.push_back({cw::kObserve, cw::UintValue(sequence)});
    if (!location.empty()) n.options.push_back({cw::kLocationPath, Bytes(location.begin(), location.end())});
    if (!payload.empty()) n.options.push_back({cw::kContentFormat, cw::UintValue(42)});
    n.payload = payload;
    return n;
}

// A thread with the "PERS task"'s identity that runs the work handed to it
// (one for the whole boot: threads are not made afresh for every step).
struct PersThread {
    static inline cyg_sem_t work, done;
    static inline std::function<void()> job;
    static inline bool quit = false;
    static void Entry(cyg_addrword_t) {
        for (;;) {
            cyg_semaphore_wait(&work);
            if (quit) break;
            job();
            cyg_semaphore_post(&done);
        }
        cyg_semaphore_post(&done);
    }
    static void Start() {
        quit = false;
        cyg_semaphore_init(&work, 0);
        cyg_semaphore_init(&done, 0);
        mpttest::StartTaskThread(Entry, OS_TASK_PERS, 1, 10);
    }
    static void Run(std::function<void()> f) {
        job = std::move(f);
        cyg_semaphore_post(&work);
        cyg_semaphore_wait(&done);
    }
    static void Stop() {
        quit = true;
        cyg_semaphore_post(&work);
        cyg_semaphore_wait(&done);
    }
};

struct Peer {
    msgtest::Net& net;
    msgtest::Api* api = nullptr;
    std::vector<cw::Message> requests;  // the radio's requests not taken yet
    std::vector<cw::Message> to_client;  // what the radio sent a client port (answers, notifications)
    uint16_t next_id = 0x7000;

    // The radio's queued work until quiet: the "CP task" calls, the "PERS
    // task" calls as that task; requests to the peer are kept.
    void Pump() {
        for (int round = 0; round < 1000; ++round) {
            unsigned ran = drvtest::RunCalls(OS_TASK_CP);
            PersThread::Run(
                [&] { ran += drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) { API_OfferMessage(m); }); });
            Collect();
            if (ran == 0) return;
        }
    }
    void Collect() {
        for (const auto& p : net.wire.sent) {
            if (p.at(9) != nettest::kProtoUdp || nettest::DestinationOf(p) != kPeer) continue;
            const size_t at = nettest::HeaderLength(p) + 8;
            cw::Message m;
            if (!cw::Decode(Bytes(p.begin() + static_cast<long>(at), p.end()), &m)) continue;
            if (nettest::DestinationPortOf(p) != kPeerPort) {
                to_client.push_back(m);
                continue;
            }
            if (m.type == cw::kAck || m.type == cw::kRst) continue;
            requests.push_back(m);
        }
        net.wire.sent.clear();
    }
    // The requests since the last call (retransmissions included).
    std::vector<cw::Message> Take() {
        std::vector<cw::Message> out;
        out.swap(requests);
        return out;
    }
    // The one request expected now.
    cw::Message One() {
        auto all = Take();
        EXPECT_EQ(all.size(), 1u) << (all.size() > 1 ? all[1].Path() : "");
        return all.empty() ? cw::Message{} : all.back();
    }
    void Inject(const cw::Message& m) {
        net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
        Pump();
    }
    // A piggy-backed answer; location is split into Location-Path options.
    void Answer(const cw::Message& request, uint8_t code, const Bytes& payload = {}, const std::string& location = "") {
        Inject(AnswerTo(request, code, payload, location));
    }
    // A later notification to an observation (non-confirmable).
    void Notify(const cw::Message& request, uint32_t sequence, const Bytes& payload, uint8_t code = k205,
                const std::string& location = "") {
        Inject(NotificationTo(request, next_id++, sequence, payload, code, location));
    }
    // Virtual time on in steps of step_ms, the radio's work run after each.
    void Wait(uint32_t ms, uint32_t step_ms = 250) {
        for (uint32_t done = 0; done < ms; done += step_ms) {
            OS_SleepMs(step_ms);
            PersThread::Run(API_RunServiceStep);
            Pump();
        }
    }
};

// A boot with the API started and the bearer of slot 1 registered.
inline void OnPeer(const std::function<void(Peer&)>& body, std::vector<uint32_t> absent = {}) {
    static std::function<void(Peer&)> b;
    static std::vector<uint32_t> a;
    b = body;
    a = std::move(absent);
    msgtest::OnApi([](msgtest::Net& net, msgtest::Api& api) {
        PersThread::Start();
        API_BearersResetForTest();
        AddBearer(a);
        Peer peer{net, &api};
        peer.Pump();
        peer.Take();
        b(peer);
        API_BearersResetForTest();
        PersThread::Stop();
    });
}

// ---- payloads

template <typename M>
Bytes Encode(const M& message, const pb_msgdesc_t* fields) {
    Bytes out(1024);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, fields, &message));
    out.resize(s.bytes_written);
    return out;
}

inline bool WriteStrings(pb_ostream_t* s, const pb_field_t* f, void* const* arg) {
    for (const std::string& text : *static_cast<const std::vector<std::string>*>(*arg)) {
        if (!pb_encode_tag_for_field(s, f) ||
            !pb_encode_string(s, reinterpret_cast<const pb_byte_t*>(text.data()), text.size())) {
            return false;
        }
    }
    return true;
}
inline void SetStrings(pb_callback_t* field, const std::vector<std::string>* texts) {
    field->funcs.encode = WriteStrings;
    field->arg = const_cast<std::vector<std::string>*>(texts);
}

// The addresses of a SubscriptionList payload (repeated PeerEntry {1
// address}), in order.
inline std::vector<std::string> SubscriptionAddresses(const Bytes& payload) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at + 2 <= payload.size() && payload[at] == 0x0A) {
        const size_t len = payload[at + 1];
        const Bytes entry(payload.begin() + static_cast<long>(at + 2), payload.begin() + static_cast<long>(at + 2 + len));
        if (entry.size() >= 2 && entry[0] == 0x0A) out.emplace_back(entry.begin() + 2, entry.begin() + 2 + entry[1]);
        at += 2 + len;
    }
    return out;
}

// Protobuf wire helpers for golden bytes.
inline Bytes Varint(uint32_t tag, uint64_t v) {
    Bytes out{static_cast<uint8_t>(tag << 3)};
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        out.push_back(static_cast<uint8_t>(b | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
    return out;
}
inline Bytes Len(uint32_t tag, const Bytes& body) {
    Bytes out{static_cast<uint8_t>(tag << 3 | 2), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
inline Bytes Str(uint32_t tag, const std::string& s) { return Len(tag, Bytes(s.begin(), s.end())); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace peertest
