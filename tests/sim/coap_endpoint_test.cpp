// The host's CoAP peer: its codec against golden datagrams, and the peer
// against the radio's CoAP layer in virtual time (the datagrams carried
// between them unchanged): GETs with awkward tokens and options, a lost
// answer recovered by the peer's retransmission, the radio as client of the
// peer's scripted server, and an observation.
#include "sim/coap_endpoint.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/coap_support.h"

namespace coap_endpoint_test {

namespace {

using namespace coaptest;

// The confirmable GET for time/v0 with message ID 0x2a32 and token 0x01. It serves both as the
// encoder's expected output and as the decoder's input.
const Bytes kGetTime = {0x41, 0x01, 0x2a, 0x32, 0x01, 0xb4, 0x74, 0x69, 0x6d, 0x65, 0x02, 0x76, 0x30};

// Each message is encoded, decoded and encoded again. Comparing the second encoding with the
// bytes, not the two messages, allows the decoded options to come back in another order than the
// test listed them.
TEST(CoapWire, GoldenDatagrams) {
    struct Case {
        const char* name;
        Message m;
        Bytes wire;
    };
    Message ack;
    ack.type = cw::kAck;
    ack.id = 0x1234;
    Message answer;
    answer.type = cw::kAck;
    answer.code = cw::Code(2, 5);
    answer.id = 0x2a32;
    answer.token = {0x01, 0x00};
    // Content-Format (12) is listed before Observe (6) on purpose. The wire holds differences
    // between option numbers, which cannot be negative, so the encoder has to sort: 0x60 is delta
    // 6 with no value, then 0x61 is delta 6 again with one byte, 42.
    answer.options = {{cw::kContentFormat, {42}}, {cw::kObserve, {}}};
    answer.payload = {0x08, 0x01};
    Message long_option = cw::Request(cw::kNon, cw::kPost, 1, {}, "");
    long_option.options.push_back({300, Bytes(13, 'x')});
    // Both nibbles of 0xED are extended. Delta 300 takes nibble 14 and two bytes holding 300 - 269
    // = 31; length 13 takes nibble 13 and one byte holding 13 - 13 = 0.
    Bytes long_wire = {0x50, 0x02, 0x00, 0x01, 0xED, 0x00, 300 - 269, 0x00};
    long_wire.insert(long_wire.end(), 13, 'x');
    const Case cases[] = {
        {"GET time/v0", cw::Request(cw::kCon, cw::kGet, 0x2a32, {0x01}, "time/v0"), kGetTime},
        {"empty ACK", ack, {0x60, 0x00, 0x12, 0x34}},
        {"answer with options out of order", answer,
         {0x62, 0x45, 0x2a, 0x32, 0x01, 0x00, 0x60, 0x61, 42, 0xFF, 0x08, 0x01}},
        {"extended delta and length", long_option, long_wire},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cw::Encode(c.m), c.wire) << c.name;
        Message back;
        ASSERT_TRUE(cw::Decode(c.wire, &back)) << c.name;
        EXPECT_EQ(cw::Encode(back), c.wire) << c.name;
    }
    // The round trip alone would miss a field that is misread and written back the same way, so
    // the decoded path and token are checked directly too.
    Message get;
    ASSERT_TRUE(cw::Decode(kGetTime, &get));
    EXPECT_EQ(get.Path(), "time/v0");
    EXPECT_EQ(get.token, Bytes{0x01});
    const Bytes refused[] = {
        {0x40, 0x01, 0x00},                    // short
        {0x41, 0x00, 0x00, 0x01, 0x05},        // empty message with a token
        {0x40, 0x00, 0x00, 0x01, 0xFF, 0x01},  // empty message with a payload
        {0x40, 0x01, 0x00, 0x01, 0xF0},        // delta nibble 15
        {0x40, 0x01, 0x00, 0x01, 0xFF},        // marker without payload
        {0x49, 0x01, 0x00, 0x01},              // token length 9
    };
    // Decode has to report these as failures, since a datagram accepted with a broken header or
    // option would be taken for a real message.
    for (const Bytes& r : refused) {
        Message m;
        EXPECT_FALSE(cw::Decode(r, &m));
    }
}

// The peer and the radio's layer joined: the layer's datagrams reach the
// peer and the peer's reach the layer, as from Peer().
struct Link {
    // What the peer sends goes straight into Receive, during the peer's own call; the opposite
    // direction waits in Wire() until Pump carries it over.
    sim::CoapEndpoint peer{[](const Bytes& d) { Receive(d); }};
    // Runs the layer and delivers what it sent until it has nothing more to send. The limit of ten
    // rounds keeps two sides that go on answering each other from hanging the test.
    void Pump() {
        for (int round = 0; round < 10; ++round) {
            Drive();
            if (Wire().empty()) return;
            std::vector<Sent> sent;
            // The batch is taken out first because OnDatagram may send an answer at once; anything
            // the layer then adds to Wire() waits for the next round and does not disturb this
            // loop.
            sent.swap(Wire());
            for (const Sent& s : sent) peer.OnDatagram(static_cast<int64_t>(OS_GetTimeMs()), s.data);
        }
    }
    // Time moves in steps of 100 ms, so the peer's timers are polled close to when they fall due.
    // A time that is not a multiple of 100 is rounded up: 250 runs three steps.
    void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100) {
            OS_SleepMs(100);
            peer.Poll(static_cast<int64_t>(OS_GetTimeMs()));
            Pump();
        }
    }
};

// Counts handler runs, which tells a request handled twice from one merely answered twice. Tests
// using it reset it first.
unsigned g_time_calls = 0;
int32_t TimeNow(COAP_Message*, COAP_Message* response) {
    ++g_time_calls;
    COAP_SetContentFormat(response, 42);
    COAP_SetPayloadText(response, "2030-01-02");
    return COAP_HANDLER_READY;
}

// All three requests are sent before the first Pump, so the answers must find their exchanges
// while several are open. The token ending in 0x00 must come back at full length, and Uri-Host and
// Uri-Port (0x1633 is 5683, CoAP's default port) must not make the layer refuse the request.
TEST(CoapEndpoint, GetsFromTheRadioWithAwkwardTokensAndOptions) {
    OnLayer([] {
        g_time_calls = 0;
        COAP_CreateResource("time/v0", nullptr, &kGetOnly, TimeNow, nullptr, 0);
        Link link;
        sim::CoapEndpoint::RequestOptions trailing_zero;
        trailing_zero.token = Bytes{0x01, 0x00};
        sim::CoapEndpoint::RequestOptions host_and_port;
        host_and_port.extra = {{cw::kUriHost, {'r', 'a', 'd', 'i', 'o'}}, {cw::kUriPort, {0x16, 0x33}}};
        const size_t a = link.peer.Request(0, cw::kGet, "time/v0", {}, trailing_zero);
        const size_t b = link.peer.Request(0, cw::kGet, "time/v0", {}, host_and_port);
        const size_t c = link.peer.Request(0, cw::kGet, "nosuch/v0");
        link.Pump();
        for (size_t e : {a, b}) {
            const auto& x = link.peer.exchange(e);
            ASSERT_EQ(x.responses.size(), 1u) << e;
            EXPECT_EQ(cw::CodeText(x.responses[0].code), "2.05");
            EXPECT_EQ(x.responses[0].token, x.request.token);
            EXPECT_EQ(x.responses[0].PayloadText(), "2030-01-02");
        }
        ASSERT_EQ(link.peer.exchange(c).responses.size(), 1u);
        EXPECT_EQ(cw::CodeText(link.peer.exchange(c).responses[0].code), "4.04");
        // Only the two requests for time/v0 reach the handler; the unknown path is answered
        // without it.
        EXPECT_EQ(g_time_calls, 2u);
        EXPECT_EQ(link.peer.undecodable(), 0u);
    });
}

TEST(CoapEndpoint, LostAnswerIsRecoveredByTheRetransmission) {
    OnLayer([] {
        g_time_calls = 0;
        COAP_CreateResource("time/v0", nullptr, &kAllMethods, TimeNow, nullptr, 0);
        Link link;
        const size_t e = link.peer.Request(0, cw::kPut, "time/v0", {1, 2, 3});
        // Drive is called without Pump so that the answer stays in Wire(), where the test can drop
        // it before the peer sees it.
        Drive();
        ASSERT_EQ(Wire().size(), 1u);
        Wire().clear();  // the piggy-backed answer is lost on the way
        // Under CoAP's default timing the first repeat comes after 2 to 3 s and the next not
        // before 6 s, so 5 s fits exactly one.
        link.Pass(5000);
        const auto& x = link.peer.exchange(e);
        EXPECT_EQ(x.sends, 2u);
        ASSERT_EQ(x.responses.size(), 1u);
        EXPECT_EQ(cw::CodeText(x.responses[0].code), "2.05");
        // The repeated PUT must be recognised as a duplicate and answered without running the
        // handler again.
        EXPECT_EQ(g_time_calls, 1u);
    });
}

std::vector<std::string> g_answers;
// The payload is taken by its length, so an answer without one is logged as its code and a
// trailing space, as in "4.04 ". A null response is logged as "none".
void Answered(COAP_Message* response, COAP_Endpoint*) {
    g_answers.push_back(response ? cw::CodeText(static_cast<uint8_t>(response->code)) + " " +
                                       std::string(reinterpret_cast<char*>(response->payload), response->payload_length)
                                 : "none");
}

TEST(CoapEndpoint, RadioAsClientOfTheScriptedServer) {
    OnLayer([] {
        g_answers.clear();
        Link link;
        link.peer.Serve("status/v0", [](const Message& rq) {
            sim::CoapEndpoint::Reply r;
            r.payload.assign({'o', 'k'});
            // The query in status/v0?slow selects a separate answer: the request is acknowledged
            // first and the content follows in a message of its own.
            r.separate = rq.Has(cw::kUriQuery);
            return r;
        });
        for (const char* path : {"status/v0", "status/v0?slow", "other"}) {
            COAP_Message* rq = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, COAP_NextMessageId(), nullptr, 0,
                                               0, COAP_NextToken());
            COAP_AddUriPath(&rq->options, path);
            const COAP_Endpoint peer = Peer();
            COAP_QueueClientRequest(COAP_StartClientRequest(rq, kHandle, &peer, Answered));
        }
        link.Pass(1000);
        // The separate answer comes last.
        EXPECT_EQ(g_answers, (std::vector<std::string>{"2.05 ok", "4.04 ", "2.05 ok"}));
        EXPECT_EQ(link.peer.requests_served(), 3u);
        // No client interaction may be left open, including the one that ended in 4.04.
        EXPECT_EQ(Interactions(COAP_ROLE_CLIENT), 0u);
    });
}

// Gives another text than CounterNotify, so a payload shows whether a GET or a notification
// produced it.
int32_t Counter(COAP_Message*, COAP_Message* response) {
    COAP_SetPayloadText(response, "0");
    return COAP_HANDLER_READY;
}
int32_t CounterNotify(COAP_Observer*, COAP_Message* m) {
    COAP_SetPayloadText(m, "tick");
    return 0;
}

TEST(CoapEndpoint, ObservesARadioResource) {
    OnLayer([] {
        COAP_Resource* r = COAP_CreateResource("counter/v0", nullptr, &kGetOnly, Counter, CounterNotify, 15);
        Link link;
        sim::CoapEndpoint::RequestOptions observe;
        // An Observe option with an empty value reads as 0, which in a GET means register.
        observe.extra = {{cw::kObserve, {}}};
        const size_t e = link.peer.Request(0, cw::kGet, "counter/v0", {}, observe);
        link.Pump();
        COAP_NotifyObservers(r);
        COAP_NotifyObservers(r);
        // 16 s is just past the interval of 15 given when the resource was created, so one
        // periodic notification falls inside it.
        link.Pass(16000);
        const auto& x = link.peer.exchange(e);
        // The registration, two changes (the second after the first's ACK), one interval.
        ASSERT_EQ(x.responses.size(), 4u);
        EXPECT_TRUE(x.responses[0].Has(cw::kObserve));
        EXPECT_EQ(x.responses[1].Uint(cw::kObserve), 1u);
        EXPECT_EQ(x.responses[2].Uint(cw::kObserve), 2u);
        // The periodic notification repeats number 2, because the number advances with the
        // reported changes and not with each message sent.
        EXPECT_EQ(x.responses[3].Uint(cw::kObserve), 2u);
        EXPECT_EQ(x.responses[3].PayloadText(), "tick");
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
    });
}

}  // namespace

}  // namespace coap_endpoint_test
