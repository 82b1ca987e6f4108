// CoAP resources and interactions: answers to requests as a client sees
// them on the wire (read with the host's own codec), postponed answers and
// their retransmission, duplicates, held answers, the limits, and the
// protocol violations answered with RST or dropped.
#include <gtest/gtest.h>

#include <string>

#include "system/os_heap.h"
#include "tests/net/coap_support.h"

namespace coap_server_test {

namespace {

using namespace coaptest;

// Counts handler runs, including those answered "not ready". This is how the tests tell a repeat
// served from a held answer from one that ran the request again.
unsigned g_calls = 0;
unsigned g_not_ready_calls = 0;  // calls answered "not ready" before the answer
int32_t g_result = COAP_HANDLER_READY;

// Sets format and payload but no code; the 2.05 that the tests expect is the default for
// COAP_HANDLER_READY.
int32_t Text(COAP_Message*, COAP_Message* response) {
    ++g_calls;
    COAP_SetContentFormat(response, 42);
    COAP_SetPayloadText(response, "now");
    return COAP_HANDLER_READY;
}

// The layer calls the handler again until it is ready, so n postponed calls end in n + 1 calls
// altogether. A very large count stands for a resource that does not finish within the test.
int32_t Slow(COAP_Message*, COAP_Message* response) {
    ++g_calls;
    if (g_not_ready_calls > 0) {
        --g_not_ready_calls;
        return COAP_HANDLER_NOT_READY;
    }
    COAP_SetPayloadText(response, "late");
    return COAP_HANDLER_READY;
}

// Leaves the response untouched, so the code on the wire depends on g_result alone.
int32_t Scripted(COAP_Message*, COAP_Message*) {
    ++g_calls;
    return g_result;
}

void Reset() {
    g_calls = 0;
    g_not_ready_calls = 0;
    g_result = COAP_HANDLER_READY;
}

struct AnswerCase {
    const char* name;
    Message request;
    uint8_t type;
    uint8_t code;
    // Handler runs expected for this request. Zero shows that the layer refused it before the
    // handler was reached.
    unsigned calls;
};

// Each request has its own id; a reused one would be served the held answer of an earlier case and
// would not reach the handler.
TEST(CoapServer, AnswersToRequests) {
    Message host = Get("time/v0", 0x100, {0x01, 0x00});
    host.options.push_back({cw::kUriHost, {'r', 'a', 'd', 'i', 'o'}});
    // The port is big-endian: 0x16 * 256 + 0x33 = 5632 + 51 = 5683.
    host.options.push_back({cw::kUriPort, {0x16, 0x33}});
    Message if_match = Get("time/v0", 0x101);
    // Option 1 is If-Match. Odd option numbers are critical in CoAP, so a server that does not
    // support one must refuse the request, here with 4.02, rather than ignore it.
    if_match.options.push_back({1, {0x01}});
    Message elective = Get("time/v0", 0x102);
    // Location-Path has an even number and is therefore elective: it has no meaning in a request
    // and is ignored, so the GET succeeds.
    elective.options.push_back({cw::kLocationPath, {'x'}});
    Message unknown_critical_non = Get("time/v0", 0x103, {0x55}, cw::kNon);
    // Number 9 is odd and so critical as well. In a NON request the result is silence, not the
    // 4.02 that the CON case gets.
    unknown_critical_non.options.push_back({9, {}});
    const AnswerCase cases[] = {
        {"GET", Get("time/v0", 0x10), cw::kAck, cw::Code(2, 5), 1},
        {"NON GET", Get("time/v0", 0x11, {0x55}, cw::kNon), cw::kNon, cw::Code(2, 5), 1},
        {"unknown path", Get("nosuch/v0", 0x12, {7, 8}), cw::kAck, cw::Code(4, 4), 0},
        {"unknown path NON", Get("nosuch/v0", 0x13, {7}, cw::kNon), cw::kNon, cw::Code(4, 4), 0},
        {"no handler", Get("dead/v0", 0x14), cw::kAck, cw::Code(4, 4), 0},
        {"POST to GET only", Get("time/v0", 0x15, {1}, cw::kCon, cw::kPost), cw::kAck, cw::Code(4, 5), 0},
        // Methods the radio does not know: 4.05 whatever the path.
        {"FETCH", Get("time/v0", 0x16, {2}, cw::kCon, 5), cw::kAck, cw::Code(4, 5), 0},
        {"iPATCH NON", Get("time/v0", 0x17, {3}, cw::kNon, 7), cw::kNon, cw::Code(4, 5), 0},
        {"code 0.31, unknown path", Get("nosuch/v0", 0x18, {4}, cw::kCon, 31), cw::kAck, cw::Code(4, 5), 0},
        {"Uri-Host and Uri-Port", host, cw::kAck, cw::Code(2, 5), 1},
        {"If-Match", if_match, cw::kAck, cw::Code(4, 2), 0},
        {"elective option", elective, cw::kAck, cw::Code(2, 5), 1},
    };
    OnLayer([&] {
        COAP_CreateResource("time/v0", "Time", &kGetOnly, Text, nullptr, 0);
        // Registered but without a handler, which a client must see as 4.04, the same as a path
        // that does not exist.
        COAP_CreateResource("dead/v0", "", &kGetOnly, nullptr, nullptr, 0);
        for (const AnswerCase& c : cases) {
            Reset();
            Receive(c.request);
            Drive();
            const auto out = Take();
            ASSERT_EQ(out.size(), 1u) << c.name;
            EXPECT_EQ(out[0].type, c.type) << c.name;
            EXPECT_EQ(cw::CodeText(out[0].code), cw::CodeText(c.code)) << c.name;
            EXPECT_EQ(out[0].token, c.request.token) << c.name;
            if (c.type == cw::kAck) {
                // A piggy-backed answer repeats the request's id. An answer to a NON is a message
                // of its own with a new id, and the client matches it by token.
                EXPECT_EQ(out[0].id, c.request.id) << c.name;
            } else {
                EXPECT_NE(out[0].id, c.request.id) << c.name;
            }
            if (c.code == cw::Code(2, 5)) {
                EXPECT_EQ(out[0].PayloadText(), "now") << c.name;
                EXPECT_EQ(out[0].Uint(cw::kContentFormat), 42u) << c.name;
            } else {
                EXPECT_TRUE(out[0].payload.empty()) << c.name;
            }
            EXPECT_EQ(g_calls, c.calls) << c.name;
        }
        // A NON request with an unknown critical option is dropped.
        Receive(unknown_critical_non);
        Drive();
        EXPECT_TRUE(Take().empty());
    });
}

TEST(CoapServer, HandlerResultsSetDefaultCodes) {
    struct Case {
        int32_t result;
        uint8_t code;
    };
    // READY and FAILED each fill in a default code. The result 7 is neither, so the code stays 0
    // and the ACK goes out with 0.00.
    const Case cases[] = {{COAP_HANDLER_READY, cw::Code(2, 5)}, {COAP_HANDLER_FAILED, cw::Code(5, 0)}, {7, 0}};
    OnLayer([&] {
        COAP_CreateResource("x", nullptr, &kAllMethods, Scripted, nullptr, 0);
        uint16_t id = 1;
        for (const Case& c : cases) {
            Reset();
            g_result = c.result;
            Receive(Get("x", id++, {1}, cw::kCon, cw::kPut));
            Drive();
            const auto out = Take();
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].code, c.code) << c.result;
        }
    });
}

TEST(CoapServer, ProtocolViolations) {
    struct Case {
        const char* name;
        Bytes datagram;
        std::optional<uint8_t> answer_type;  // RST expected, or nothing
    };
    // The first byte holds version 1, the type and the token length: 0x40 is CON, 0x50 NON, 0x60
    // ACK and 0x70 RST, and 0x41 is a CON with one token byte. Then come the code (0x45 is 2.05)
    // and the id, 0x1234 wherever it is complete.
    const Case cases[] = {
        {"empty CON (ping)", {0x40, 0x00, 0x12, 0x34}, cw::kRst},
        {"ACK with 0.01", {0x60, 0x01, 0x12, 0x34}, std::nullopt},
        {"ACK with 0.05", {0x60, 0x05, 0x12, 0x34}, std::nullopt},
        {"RST with a code", {0x70, 0x45, 0x12, 0x34}, std::nullopt},
        {"NON response nobody waits for", {0x51, 0x45, 0x12, 0x34, 0x09}, cw::kRst},
        {"CON response nobody waits for", {0x41, 0x45, 0x12, 0x34, 0x09}, cw::kRst},
        {"CON response with unknown critical option", {0x41, 0x45, 0x12, 0x34, 0x09, 0x90}, cw::kRst},
        {"stray ACK", {0x60, 0x00, 0x12, 0x34}, std::nullopt},
        {"undecodable", {0x40, 0x01, 0x12}, std::nullopt},
        {"empty CON with a token", {0x41, 0x00, 0x12, 0x34, 0x09}, cw::kRst},
        {"empty NON with a payload", {0x50, 0x00, 0x12, 0x34, 0xFF, 0x01}, std::nullopt},
        {"empty ACK with an option", {0x60, 0x00, 0x12, 0x34, 0xB1, 0x61}, std::nullopt},
        {"CON request with token length 9", {0x49, 0x01, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9}, cw::kRst},
        {"CON request with delta nibble 15", {0x40, 0x01, 0x12, 0x34, 0xF0}, cw::kRst},
        {"NON request with delta nibble 15", {0x50, 0x01, 0x12, 0x34, 0xF0}, std::nullopt},
    };
    OnLayer([&] {
        for (const Case& c : cases) {
            Receive(c.datagram);
            Drive();
            const auto out = Take();
            if (!c.answer_type) {
                EXPECT_TRUE(out.empty()) << c.name;
                continue;
            }
            // A rejection is always an empty RST: code 0, the id of the rejected message and no
            // token, even when the datagram carried one.
            ASSERT_EQ(out.size(), 1u) << c.name;
            EXPECT_EQ(out[0].type, *c.answer_type) << c.name;
            EXPECT_EQ(out[0].code, 0) << c.name;
            EXPECT_EQ(out[0].id, 0x1234) << c.name;
            EXPECT_TRUE(out[0].token.empty()) << c.name;
        }
        // None of these datagrams may leave an open interaction behind, whether it was answered or
        // dropped.
        EXPECT_EQ(Interactions(), 0u);
    });
}

// Not ready: an empty ACK at once; the answer later as a CON with a new id,
// retransmitted twice to a client that never acknowledges it.
TEST(CoapServer, PostponedAnswerIsSeparateAndRetransmitted) {
    OnLayer([] {
        Reset();
        // Three postponed calls and one that answers give the four calls checked at the end.
        g_not_ready_calls = 3;
        COAP_CreateResource("slow", nullptr, &kGetOnly, Slow, nullptr, 0);
        Receive(Get("slow", 0x200, {0xAA, 0x00}));
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, cw::kAck);
        EXPECT_EQ(out[0].code, 0);
        EXPECT_EQ(out[0].id, 0x200);
        Advance(10000);
        out = Take();
        // The CON and its two retransmissions, all within the 10 seconds. They share one id, which
        // is not the request's, since the empty ACK already closed that exchange.
        ASSERT_EQ(out.size(), 3u);
        for (const Message& m : out) {
            EXPECT_EQ(m.type, cw::kCon);
            EXPECT_EQ(m.code, cw::Code(2, 5));
            EXPECT_NE(m.id, 0x200);
            EXPECT_EQ(m.id, out[0].id);
            EXPECT_EQ(m.token, (Bytes{0xAA, 0x00}));
            EXPECT_EQ(m.PayloadText(), "late");
        }
        // The retransmissions send the stored answer again; the handler does not run for them.
        EXPECT_EQ(g_calls, 4u);
        Advance(10000);
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Interactions(), 0u);
    });
}

TEST(CoapServer, AcknowledgedSeparateAnswerIsNotRepeated) {
    OnLayer([] {
        Reset();
        g_not_ready_calls = 1;
        COAP_CreateResource("slow", nullptr, &kGetOnly, Slow, nullptr, 0);
        Receive(Get("slow", 0x210));
        Drive();
        Advance(1500);
        auto out = Take();
        // The empty ACK and then the CON answer. The second attempt thus came within 1.5 seconds,
        // and no retransmission has been sent yet.
        ASSERT_EQ(out.size(), 2u);
        Message ack;
        ack.type = cw::kAck;
        // The client acknowledges the id of the separate answer, out[1]. The id of its own
        // request, 0x210, would not match the CON that is waiting.
        ack.id = out[1].id;
        Receive(ack);
        Advance(10000);
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Interactions(), 0u);
    });
}

TEST(CoapServer, NotReadyFor30SecondsAnswers503) {
    for (uint8_t type : {cw::kCon, cw::kNon}) {
        OnLayer([&] {
            Reset();
            // Large enough that the handler does not become ready within the 31 seconds, so the
            // layer has to give up by itself.
            g_not_ready_calls = 1000;
            COAP_CreateResource("slow", nullptr, &kGetOnly, Slow, nullptr, 0);
            Receive(Get("slow", 0x300, {0x55}, type));
            Drive();
            Advance(29000, 500);
            auto out = Take();
            // Only the empty ACK of the CON request so far.
            ASSERT_EQ(out.size(), type == cw::kCon ? 1u : 0u);
            Advance(2000, 500);
            out = Take();
            // At least one, because the 5.03 to a CON request is itself a CON that nobody
            // acknowledges here, and it may already have been repeated.
            ASSERT_GE(out.size(), 1u);
            EXPECT_EQ(out[0].code, cw::Code(5, 3));
            // The late answer has the type of the request: CON for CON, NON for NON.
            EXPECT_EQ(out[0].type, type);
            EXPECT_TRUE(out[0].payload.empty());
        });
    }
}

TEST(CoapServer, RepeatWhilePostponedGetsTheEmptyAckAgain) {
    OnLayer([] {
        Reset();
        g_not_ready_calls = 2;
        COAP_CreateResource("slow", nullptr, &kGetOnly, Slow, nullptr, 0);
        const Message rq = Get("slow", 0x400);
        Receive(rq);
        Drive();
        Receive(rq);
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 2u);
        for (const Message& m : out) {
            EXPECT_EQ(m.type, cw::kAck);
            EXPECT_EQ(m.code, 0);
            EXPECT_EQ(m.id, 0x400);
        }
        // The repeat has the same sender and id and is recognised as such: it is acknowledged
        // again but opens no second interaction.
        EXPECT_EQ(Interactions(), 1u);
        Advance(3000);
        out = Take();
        ASSERT_GE(out.size(), 1u);
        EXPECT_EQ(out[0].PayloadText(), "late");
        EXPECT_EQ(g_calls, 3u);  // two "not ready", one answer: one interaction
    });
}

// A piggy-backed answer is held: a client that missed it and retransmits
// gets it again, and the request does not run twice.
TEST(CoapServer, RepeatsAfterAPiggyBackedAnswerGetTheHeldAnswer) {
    // Both waits, 1.2 s and 40 s, lie within the 45 seconds for which an answer is held.
    for (uint32_t wait : {1200u, 40000u}) {
        OnLayer([&] {
            Reset();
            COAP_CreateResource("time/v0", nullptr, &kAllMethods, Text, nullptr, 0);
            // PUT is used because running it twice could matter, unlike a GET.
            const Message rq = Get("time/v0", 0x500, {0x01, 0x00}, cw::kCon, cw::kPut);
            Receive(rq);
            Drive();
            auto first = Take();
            ASSERT_EQ(first.size(), 1u);
            Advance(wait, 200);
            Receive(rq);
            Drive();
            auto again = Take();
            ASSERT_EQ(again.size(), 1u) << wait;
            // Comparing the encoded bytes covers id, token, options and payload together: the
            // repeat gets the same message, not a newly built one.
            EXPECT_EQ(cw::Encode(again[0]), cw::Encode(first[0])) << wait;
            EXPECT_EQ(g_calls, 1u) << wait;
            // After 45 s the same id is a new request.
            Advance(46000, 500);
            Receive(rq);
            Drive();
            EXPECT_EQ(Take().size(), 1u);
            EXPECT_EQ(g_calls, 2u);
        });
    }
}

TEST(CoapServer, LimitsOfOpenRequests) {
    OnLayer([] {
        Reset();
        // No request may finish here, as each finished one would free a place and upset the
        // counts. Nothing drives the layer either: the refusals are sent on receipt.
        g_not_ready_calls = 100000;
        COAP_CreateResource("slow", nullptr, &kGetOnly, Slow, nullptr, 0);
        // 30 open from one endpoint: the 31st gets 5.00, another endpoint is served.
        for (uint16_t id = 1; id <= 31; ++id) Receive(Get("slow", id, {1}), Peer(2));
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, cw::kAck);
        EXPECT_EQ(out[0].code, cw::Code(5, 0));
        EXPECT_EQ(out[0].id, 31);
        EXPECT_EQ(out[0].token, Bytes{1});
        // Three peers with 23 requests each add 69, which stays below the limit of 30 per
        // endpoint. Their ids overlap, so a request is identified by sender and id together.
        for (uint8_t peer = 3; peer <= 5; ++peer)
            for (uint16_t id = 1; id <= 23; ++id) Receive(Get("slow", id, {1}), Peer(peer));
        // 30 + 69 open: one more fits, the 101st does not; a NON is dropped.
        EXPECT_TRUE(Take().empty());
        Receive(Get("slow", 1, {1}), Peer(6));
        Receive(Get("slow", 2, {1}), Peer(6));
        Receive(Get("slow", 3, {1}, cw::kNon), Peer(6));
        out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].code, cw::Code(5, 0));
        // From Peer(6), request 1 takes the hundredth place, request 2 is refused with 5.00 and
        // the NON request 3 gets no reply.
        EXPECT_EQ(out[0].id, 2);
        EXPECT_EQ(Interactions(), 100u);
    });
}

TEST(CoapServer, HeldAnswersGiveWayToNewRequests) {
    OnLayer([] {
        Reset();
        COAP_CreateResource("time/v0", nullptr, &kGetOnly, Text, nullptr, 0);
        for (uint16_t id = 1; id <= 30; ++id) {
            Receive(Get("time/v0", id, {1}));
            Drive();
            // Spaces the requests in time, so that it is clear which held answer is the oldest.
            OS_SleepMs(10);
        }
        EXPECT_EQ(Take().size(), 30u);
        EXPECT_EQ(Interactions(), 0u);
        // Held answers are counted apart from the open interactions, which are down to zero. These
        // 30 must therefore not block the next request.
        EXPECT_EQ(COAP_HeldAnswers(), 30u);
        Receive(Get("time/v0", 31, {1}));
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].code, cw::Code(2, 5));
        EXPECT_EQ(g_calls, 31u);
        // The oldest gave way: its repeat runs again, the newest is still held.
        Receive(Get("time/v0", 31, {1}));
        Drive();
        // Still 31: the repeat of request 31 was served from its held answer.
        EXPECT_EQ(g_calls, 31u);
        Take();
        Receive(Get("time/v0", 1, {1}));
        Drive();
        // Request 1 lost its held answer to request 31, so its repeat counts as new and the
        // handler runs a 32nd time.
        EXPECT_EQ(g_calls, 32u);
    });
}

TEST(CoapServer, FailedSendsEndTheInteraction) {
    OnLayer([] {
        Reset();
        COAP_CreateResource("time/v0", nullptr, &kGetOnly, Text, nullptr, 0);
        Accepting() = false;
        Receive(Get("time/v0", 1));
        Drive();
        // A refused send ends the interaction at once; it is not kept for another attempt.
        EXPECT_EQ(Interactions(), 0u);
        // No socket has the handle 99. The new Wire entry only lends its address as a destination
        // and is cleared on the next line, so that it is not taken for a sent message.
        EXPECT_EQ(COAP_SendReset(1, 99, &Wire().emplace_back().to), COAP_SEND_NO_ROUTE);
        Wire().clear();
        COAP_Endpoint e = Peer();
        EXPECT_EQ(COAP_SendMessage(nullptr, kHandle, &e), COAP_ERR_NO_MESSAGE);
        // The handle is valid this time and the transport refuses, which gives a different result
        // from the missing socket above.
        EXPECT_EQ(COAP_SendEmptyAck(1, kHandle, &e), COAP_SEND_REFUSED);
    });
}

TEST(CoapServer, ResourcesAndSockets) {
    OnLayer([] {
        COAP_Resource* a = COAP_CreateResource("a/v0", "First", &kGetOnly, Text, nullptr, 0);
        COAP_Resource* b = COAP_CreateResource("a/v0?x=1", "", &kGetOnly, Text, nullptr, 0);
        COAP_Resource* c = COAP_CreateResource("b/v0", "Third", &kGetOnly, Text, nullptr, 0);
        EXPECT_STREQ(a->description, "First");
        // An empty description is stored as null, not as an empty string.
        EXPECT_EQ(b->description, nullptr);
        // The query "?x=1" does not count in the comparison, so b's path matches a, which comes
        // first in the list. The first argument is where the search starts, and null means the
        // head.
        EXPECT_EQ(COAP_FindResource(nullptr, b->path), a);
        EXPECT_EQ(COAP_FindResource(a->next, a->path), b);
        EXPECT_EQ(COAP_FindResource(nullptr, c->path), c);
        EXPECT_EQ(COAP_RemoveResource(&a), COAP_OK);
        // Removal takes the address of the pointer and clears it. A second call then finds null
        // and still returns COAP_OK.
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(COAP_RemoveResource(&a), COAP_OK);
        EXPECT_EQ(COAP_ResourceList(), b);

        // A limit of zero requests is refused as a bad argument.
        EXPECT_EQ(COAP_SetLimits(0, 5), COAP_ERR_ARGUMENT);
        EXPECT_NE(COAP_FindSocket(kHandle), nullptr);
        EXPECT_EQ(COAP_FindSocket(COAP_NO_HANDLE), nullptr);
        // Starts at 1 because one socket, the one with kHandle, is already in use.
        for (unsigned n = 1; n < COAP_SOCKETS; ++n) {
            COAP_Socket* s = COAP_NewSocket();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->handle, COAP_NO_HANDLE);
            EXPECT_EQ(s->receive, COAP_HandleIncomingPacket);
            // Marks the entry as taken; without this the next call could hand out the same socket
            // again.
            s->alive = 1;
        }
        // The sockets are a fixed number, so once all are alive the result is null.
        EXPECT_EQ(COAP_NewSocket(), nullptr);
    });
}

}  // namespace

// A later boot in the same process starts with a heap of its own: the reset
// of the layer forgets the earlier boot's resources, requests and held
// answers instead of handing them to the new heap.
TEST(CoapServer, ResetInALaterBootOnlyForgets) {
    // The layer is set up by hand: reset, limits, then one live socket with handle, local address
    // and transmit function, without which no answer could be sent.
    const auto first = drvtest::OnBoard([] {
        COAP_ResetForTest();
        COAP_SetLimits(30, 100);
        COAP_Socket* s = COAP_NewSocket();
        s->alive = 1;
        s->handle = kHandle;
        s->local = Local();
        s->transmit = Transmit;
        COAP_CreateResource("time/v0", "Time", &kGetOnly, Text, nullptr, 0);
        Receive(Get("time/v0", 1));  // answered and held
        Receive(Get("time/v0", 2));  // still open
        // A single step, so that the boot ends with one answer held and one request still open,
        // the two kinds of state that the reset has to forget.
        COAP_ProcessStep();
    });
    ASSERT_FALSE(first.fatal) << first.code << " " << first.info;
    Wire().clear();
    // Between the boots (as the next boot's power-on does): nothing of the
    // ended boot's heap is released.
    OS_HeapStats before{};
    OS_HeapGetStats(&before);
    COAP_ResetForTest();
    OS_HeapStats after{};
    OS_HeapGetStats(&after);
    // Equal counts before and after show that the reset released nothing: it drops its pointers
    // without freeing what they refer to.
    EXPECT_EQ(after.live_count, before.live_count);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
    EXPECT_EQ(COAP_ResourceList(), nullptr);
    EXPECT_EQ(COAP_InteractionList(), nullptr);
    OnLayer([] {
        EXPECT_EQ(Interactions(), 0u);
        COAP_CreateResource("time/v0", "Time", &kGetOnly, Text, nullptr, 0);
        // The same sender and id as in the first boot. Had the held answer survived, this would
        // count as a repeat instead of a new request.
        Receive(Get("time/v0", 1));
        Drive();
        const auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        // 0x45 is 2.05: class 2 in the upper three bits and detail 5 in the lower five.
        EXPECT_EQ(out[0].code, 0x45);
    });
}

}  // namespace coap_server_test
