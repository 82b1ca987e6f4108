// Shared set-up of the voice service tests: the indications the "PERS task"
// offers (call records, events, talker information, transmit and radio
// states), a CoAP client on the network with observations and virtual
// time, and the decoding of the voice payloads.
#pragma once

#include <gtest/gtest.h>

#include <pb_decode.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_sessions.h"
#include "api/api_talk.h"
#include "api/proto/voice.pb.h"
#include "sim/coap_endpoint.h"
#include "system/os_timer.h"
#include "tests/api/api_msg_support.h"

namespace voicetest {

using namespace msgtest;

// Builds radio indications byte by byte, feeds them to the API and decodes what comes back over
// CoAP. Offer hands a message to the API, and Pump then runs the queued work until none is left.
// Two readers share net.wire.sent: Exchange takes the answers for kPeerPort, Client those for
// kClientPort, and each puts the other's datagrams back. Client also carries the virtual time that
// notifications and repeated service steps need.
constexpr uint8_t k201c = cw::Code(2, 1), k202 = cw::Code(2, 2), k204 = cw::Code(2, 4);
// The observing client's port.
constexpr uint16_t kClientPort = 40002;

// Used for the calling, called and local party of a call and for a talker. The phone is written
// just for calling and called.
struct PartySpec {
    std::string name;
    uint32_t id = 0;
    std::string number;
    std::string phone;
};

struct CallSpec {
    uint8_t key = 1;
    uint32_t type = 0;
    uint32_t cls = 1;
    uint32_t address_type = 0;
    uint16_t flags = 0;
    uint32_t direction = 1;
    PartySpec calling, called, local;
    uint8_t local_transmit = 0;
};

// The "PERS task" drive of Net::Pump, each message then freed as the task
// frees it (a call's heap payload included: long runs of 632-byte call
// records would otherwise exhaust the test heap).
inline void Pump(Net& net) {
    // Handling a message can queue more work for either task, so the rounds repeat until one runs
    // nothing. The bound of 1000 ends a test whose messages keep producing new ones.
    for (int n = 0; n < 1000; ++n) {
        unsigned ran = drvtest::RunCalls(OS_TASK_CP);
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            // The message lies directly behind its block header.
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            if (msg->number == OS_MSG_CALL) {
                auto* call = reinterpret_cast<OS_CallMessage*>(msg);
                // The function's address is stored as a number in the message and has to be turned
                // back into a pointer.
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            } else {
                const auto* p = reinterpret_cast<const uint8_t*>(msg);
                // Copied before the API sees the message, as the block is freed at the end of this
                // pass.
                net.posted.emplace_back(p, p + msg->length);
                API_OfferMessage(msg);
            }
            OS_FreeMessage(q, msg);
            ++ran;
        }
        if (ran == 0) return;
    }
}
// An indication as the "PERS task" offers it to the API.
inline void Offer(Net& net, Bytes m) {
    // m is the function's own copy and lives until the pump is done. It does not pass through the
    // queue, so it is neither added to net.posted nor freed as a block.
    API_OfferMessage(reinterpret_cast<OS_Message*>(m.data()));
    Pump(net);
}

inline void PutParty(uint8_t* p, const PartySpec& s, uint32_t number_max = apirec::kNumberMax) {
    // The length byte takes the whole size while the copy stops at the field's maximum; the same
    // holds for the number and the phone.
    p[apirec::kNameLength] = static_cast<uint8_t>(s.name.size());
    std::memcpy(p + apirec::kName, s.name.data(), std::min<size_t>(s.name.size(), apirec::kNameMax));
    be::Put32(p + apirec::kId, s.id);
    p[apirec::kNumberLength] = static_cast<uint8_t>(s.number.size());
    std::memcpy(p + apirec::kNumber, s.number.data(), std::min<size_t>(s.number.size(), number_max));
    // A number_max above kNumberMax selects the party form with a longer number, for which no
    // phone is written.
    if (number_max <= apirec::kNumberMax) {
        p[apirec::kPhoneLength] = static_cast<uint8_t>(s.phone.size());
        std::memcpy(p + apirec::kPhone, s.phone.data(), std::min<size_t>(s.phone.size(), apirec::kNumberMax));
    }
}

// Call record 0x1C13: the 616-byte record after the address block.
inline Bytes CallRecord(const CallSpec& c) {
    Bytes m = Indication(API_MSG_SESSION_RECORD, API_SESSION_RECORD_BYTES);
    // The apirec offsets of a call record count from here, behind the 12 bytes of the address
    // block.
    uint8_t* r = m.data() + 12;
    be::Put32(r + apirec::kType, c.type);
    be::Put32(r + apirec::kClass, c.cls);
    be::Put32(r + apirec::kAddressType, c.address_type);
    be::Put16(r + apirec::kFlags, c.flags);
    be::Put32(r + apirec::kDirection, c.direction);
    r[apirec::kKey] = c.key;
    PutParty(r + apirec::kCalling, c.calling);
    PutParty(r + apirec::kCalled, c.called);
    // The local party takes the talker's number length, unlike calling and called.
    PutParty(r + apirec::kLocal, c.local, apirec::kTalkerNumberMax);
    r[apirec::kLocalTransmit] = c.local_transmit;
    return m;
}

// 0x1C0F: event kind, sub-code, then the key after the event record and
// its word.
inline Bytes SessionStatus(uint32_t kind, uint32_t sub, uint8_t key) {
    Bytes m = Indication(API_MSG_SESSION_STATUS, API_SESSION_STATUS_BYTES);
    be::Put32(m.data() + 12, kind);
    be::Put32(m.data() + 16, sub);
    m[28] = key;
    return m;
}
inline Bytes CallEnded(uint8_t key) {
    Bytes m = Indication(API_MSG_CALL_ENDED, API_CALL_ENDED_BYTES);
    m[12] = key;
    return m;
}
inline Bytes CurrentChannel(uint16_t channel) {
    Bytes m = Indication(API_MSG_CURRENT_CHANNEL, API_CURRENT_CHANNEL_BYTES);
    be::Put16(m.data() + 12, channel);
    return m;
}
inline Bytes TransmitState(uint32_t state) {
    Bytes m = Indication(API_MSG_TRANSMIT_STATE, API_TRANSMIT_STATE_BYTES);
    // The state is at byte 16, not at byte 12 where the neighbouring indications have their value.
    be::Put32(m.data() + 16, state);
    return m;
}
inline Bytes RadioState(uint32_t value) {
    Bytes m = Indication(API_MSG_RADIO_STATE, API_RADIO_STATE_BYTES);
    be::Put32(m.data() + 12, value);
    return m;
}
inline Bytes Word12(uint16_t number, uint32_t size, uint32_t value) {
    Bytes m = Indication(number, size);
    be::Put32(m.data() + 12, value);
    return m;
}
// Talker information 0x1C20 with its party block and emergency flag.
inline Bytes TalkerInfo(const PartySpec& party, uint8_t emergency = 0) {
    Bytes m = Indication(API_MSG_TALKER_INFO, API_TALKER_INFO_BYTES);
    // The talker offsets count from the start of the message, so no 12 is added as for the call
    // record.
    PutParty(m.data() + apirec::kTalkerParty, party, apirec::kTalkerNumberMax);
    m[apirec::kTalkerEmergency] = emergency;
    return m;
}
// The audio-output hook as call processing calls it.
inline void AudioOutput(Net& net, uint32_t path, uint16_t state, uint16_t mask = 0) {
    // The hook gets pointers to this function's own copies, so whatever it writes there is dropped
    // on return.
    API_AudioOutputHook(path, &state, &mask);
    Pump(net);
}

// ---- payloads

struct SessionView {
    uint32_t status = 0;
    bool outgoing = false;
    PartyView caller, callee;
    uint32_t priority = 0;
    bool has_emergency = false, emergency = false;
    bool local_talking = false;
};
// Turns a session payload into plain values. The expectations do not stop the test, so after a
// failed decode the caller still gets a view, possibly half filled.
inline SessionView DecodeSession(const Bytes& payload) {
    SessionView v;
    VoiceSession m = VoiceSession_init_zero;
    // nanopb calls the bound functions while it decodes, so both parties must be bound first.
    BindParty(&m.caller, &v.caller);
    BindParty(&m.callee, &v.callee);
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, VoiceSession_fields, &m));
    v.status = m.status;
    v.outgoing = m.outgoing;
    // The kind is a plain field of the message and not delivered by the callbacks, so it is copied
    // after decoding.
    v.caller.kind = m.caller.kind;
    v.callee.kind = m.callee.kind;
    v.priority = m.priority;
    // Kept apart from the value so that a test can tell an absent flag from one sent as false.
    v.has_emergency = m.has_emergency;
    v.emergency = m.emergency;
    v.local_talking = m.local_talking;
    // The talking flag is sent twice; both copies must be present or absent together and agree.
    EXPECT_EQ(m.has_local_talking_echo, m.has_local_talking);
    EXPECT_EQ(m.local_talking_echo, m.local_talking);
    EXPECT_FALSE(m.has_broadcast);
    EXPECT_FALSE(m.has_revision);
    return v;
}

struct TalkerView {
    // Tells a talker without a party from one whose party is empty.
    bool has_party = false;
    PartyView party;
    bool has_emergency = false, emergency = false, remote = false, local = false;
};
inline TalkerView DecodeTalker(const Bytes& payload) {
    TalkerView v;
    VoiceTalker m = VoiceTalker_init_zero;
    BindParty(&m.party, &v.party);
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, VoiceTalker_fields, &m));
    v.has_party = m.has_party;
    v.party.kind = m.party.kind;
    v.has_emergency = m.has_emergency;
    v.emergency = m.emergency;
    v.remote = m.remote;
    v.local = m.local;
    return v;
}

inline uint32_t DecodeTalkState(const Bytes& payload) {
    TalkState m = TalkState_init_zero;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, TalkState_fields, &m));
    return m.state;
}

// ---- plain exchanges of the peer (port kPeerPort); datagrams to other
// ports (the observing client's) stay on the wire for their reader.

inline std::vector<cw::Message> TakeFor(Net& net, uint16_t port) {
    std::vector<cw::Message> out;
    std::vector<Bytes> rest;
    for (const auto& p : net.wire.sent) {
        // Byte 9 of the IPv4 header is the protocol; at() throws on a packet too short to have it.
        if (p.at(9) != nettest::kProtoUdp || nettest::DestinationPortOf(p) != port) {
            rest.push_back(p);
            continue;
        }
        // The CoAP message starts behind the IP header, whose length can vary, and the 8 bytes of
        // the UDP header.
        const size_t at = nettest::HeaderLength(p) + 8;
        cw::Message m;
        EXPECT_TRUE(cw::Decode(Bytes(p.begin() + static_cast<long>(at), p.end()), &m));
        out.push_back(m);
    }
    // The other datagrams go back in their old order for the client to read.
    net.wire.sent.swap(rest);
    return out;
}

inline cw::Message Exchange(Net& net, uint8_t code, const std::string& path, const Bytes& body = {}) {
    // The same counter gives the message id and, cut to its low byte, the token, so consecutive
    // requests differ in both.
    cw::Message m = cw::Request(cw::kCon, code, net.next_id, {static_cast<uint8_t>(net.next_id)}, path);
    ++net.next_id;
    m.payload = body;
    net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
    Pump(net);
    auto answers = TakeFor(net, kPeerPort);
    // More or fewer than one answer fails the test but does not end it; with none, the caller gets
    // an empty message.
    EXPECT_EQ(answers.size(), 1u) << path;
    return answers.empty() ? cw::Message{} : answers[0];
}
inline cw::Message Get(Net& net, const std::string& path) { return Exchange(net, cw::kGet, path); }
inline cw::Message Post(Net& net, const std::string& path, const Bytes& body) {
    return Exchange(net, cw::kPost, path, body);
}

// ---- a client with observations, in virtual time

struct Client {
    // Held by reference, so the Net must outlive the client. The endpoint's send function keeps
    // this object's address, so a client must not be copied or moved.
    Net& net;
    int64_t now = 0;
    sim::CoapEndpoint endpoint;

    explicit Client(Net& n)
        : net(n), endpoint([this](const Bytes& d) {
              net.wire.Inject(nettest::Udp(kPeer, kClientPort, kRadio, API_PORT, d));
          }) {}

    std::vector<Bytes> Datagrams() {
        std::vector<Bytes> out, rest;
        for (const auto& p : net.wire.sent) {
            if (p.at(9) != nettest::kProtoUdp || nettest::DestinationPortOf(p) != kClientPort) {
                rest.push_back(p);
                continue;
            }
            const size_t at = nettest::HeaderLength(p) + 8;
            out.emplace_back(p.begin() + static_cast<long>(at), p.end());
        }
        net.wire.sent.swap(rest);
        return out;
    }
    void Deliver() {
        // What the endpoint sends in reply goes back into the radio and can cause further
        // datagrams. It ends at the first round without any, at the latest after five.
        for (int n = 0; n < 5; ++n) {
            Pump(net);
            const std::vector<Bytes> d = Datagrams();
            if (d.empty()) return;
            for (const Bytes& b : d) endpoint.OnDatagram(now, b);
        }
    }
    // Registers with an empty Observe option and returns the index of the exchange, under which
    // Responses gives the first answer and later notifications.
    size_t Observe(const std::string& path) {
        sim::CoapEndpoint::RequestOptions o;
        o.extra.push_back({cw::kObserve, {}});
        const size_t x = endpoint.Request(now, cw::kGet, path, {}, o);
        Deliver();
        return x;
    }
    size_t Send(uint8_t code, const std::string& path, const Bytes& body = {}) {
        const size_t x = endpoint.Request(now, code, path, body);
        Deliver();
        return x;
    }
    const std::vector<cw::Message>& Responses(size_t x) const { return endpoint.exchange(x).responses; }
    // Virtual time in steps of 100 ms; the API's service step runs each
    // second as its timer would.
    void Advance(uint32_t ms) {
        // A time that is no multiple of 100 is rounded up: 250 runs three steps and moves the
        // clock by 300.
        for (uint32_t t = 0; t < ms; t += 100) {
            OS_SleepMs(100);
            now += 100;
            // Seconds count from the start of this call: Advance(1000) runs the service step once,
            // in its tenth step, while two calls of Advance(500) do not run it.
            if ((t + 100) % 1000 == 0) API_RunServiceStep();
            // Comes after the service step, so a notification it causes reaches the client at the
            // same virtual time.
            Deliver();
        }
    }
};

}  // namespace voicetest
