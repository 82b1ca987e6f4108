// CoAP observation and client requests: registrations and their limits,
// notifications (updates, intervals, errors, removed resources, the
// confirmable one of every twenty) and the layer's own requests against a
// server played with the host's codec (retries, empty ACKs, separate
// responses, observations, time-outs).
#include <gtest/gtest.h>

#include <string>

#include "tests/net/coap_support.h"

namespace coap_observe_test {

namespace {

using namespace coaptest;

// These globals script the Notify callback, which is a plain function with no context of its own.
// They outlive a test, so each test with observers calls ResetNotify first; otherwise an error
// code or a refusal set by one test would leak into the next.
uint8_t g_notify_type = cw::kCon;
uint32_t g_notify_code = COAP_CODE_205_CONTENT;
int32_t g_notify_result = 0;
unsigned g_notifies = 0;

// Sets no response code: a handler that returns COAP_HANDLER_READY without one gets 2.05, which
// the limits test checks on the wire.
int32_t Value(COAP_Message*, COAP_Message* response) {
    COAP_SetPayloadText(response, "v");
    return COAP_HANDLER_READY;
}

// The message is filled in before the result is returned, so a refusal (g_notify_result = 1) hands
// the layer a complete message that it still must not send.
int32_t Notify(COAP_Observer*, COAP_Message* m) {
    ++g_notifies;
    m->type = g_notify_type;
    m->code = g_notify_code;
    COAP_SetPayloadText(m, "n");
    return g_notify_result;
}

void ResetNotify() {
    g_notify_type = cw::kCon;
    g_notify_code = COAP_CODE_205_CONTENT;
    g_notify_result = 0;
    g_notifies = 0;
}

// With the default value 0 the request registers an observer; with 1 it cancels the registration
// that has the same token. The id must be new for each request, or the layer takes it for a
// repeat.
Message Observe(const std::string& path, uint16_t id, const Bytes& token, uint32_t value = 0) {
    Message m = Get(path, id, token);
    m.options.push_back({cw::kObserve, cw::UintValue(value)});
    return m;
}

// Walks the resource's own list, so it needs a resource that still exists. After
// COAP_RemoveResource the tests count interactions instead.
unsigned Observers(const COAP_Resource* r) {
    unsigned n = 0;
    for (const COAP_Observer* o = r->observers; o; o = o->next) ++n;
    return n;
}

// Answers the CON messages among those taken and skips the rest, so it can be called on any batch.
// An ACK is matched by id and sender: from must be the peer the notification went to, or the
// exchange stays open.
void Acknowledge(const std::vector<Message>& out, const COAP_Endpoint& from = Peer()) {
    for (const Message& m : out) {
        if (m.type != cw::kCon) continue;
        Message ack;
        ack.type = cw::kAck;
        ack.id = m.id;
        Receive(ack, from);
    }
}

TEST(CoapObserve, RegistrationAndNotifications) {
    OnLayer([] {
        ResetNotify();
        COAP_Resource* r = COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 0);
        // The token ends in a zero byte, so the comparison further down fails if the layer loses
        // the length and sends back one byte instead of two.
        const Bytes token = {0x0A, 0x00};
        Receive(Observe("obs", 1, token));
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        // An empty Observe value is CoAP's encoding of zero. The answer to the registration thus
        // carries sequence number 0, and the notifications below go on with 1 and 2.
        EXPECT_EQ(out[0].Values(cw::kObserve), std::vector<Bytes>{Bytes{}});
        // Same token again: still one observer.
        Receive(Observe("obs", 2, token));
        Drive();
        Take();
        // The second request has a new id but the same endpoint and token, so it refreshes the
        // entry in the list rather than adding one.
        EXPECT_EQ(Observers(r), 1u);

        EXPECT_EQ(COAP_NotifyObservers(r), COAP_OK);
        Drive();
        out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, cw::kCon);
        EXPECT_EQ(out[0].code, cw::Code(2, 5));
        EXPECT_EQ(out[0].token, token);
        EXPECT_EQ(out[0].Uint(cw::kObserve), 1u);
        EXPECT_EQ(out[0].PayloadText(), "n");
        // A change while the notification is under way: one more after the ACK.
        COAP_NotifyObservers(r);
        Drive();
        // Nothing goes out while the first CON waits for its ACK. The change is only remembered,
        // and the ACK below releases it.
        EXPECT_TRUE(Take().empty());
        Acknowledge(out);
        Advance(100);
        auto next = Take();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].Uint(cw::kObserve), 2u);
        // The follow-up is a new message with its own id, not a retransmission of the first one.
        EXPECT_NE(next[0].id, out[0].id);
        Acknowledge(next);
        Advance(100);
        // The change made during the first exchange was used up by the second notification, so
        // acknowledging that one releases nothing more.
        EXPECT_TRUE(Take().empty());

        // Deregistration.
        Receive(Observe("obs", 3, token, 1));
        Drive();
        out = Take();
        ASSERT_EQ(out.size(), 1u);
        // A deregistering GET is still answered as an ordinary GET; the missing Observe option
        // tells the client that it is no longer registered.
        EXPECT_FALSE(out[0].Has(cw::kObserve));
        EXPECT_EQ(Observers(r), 0u);
    });
}

TEST(CoapObserve, LimitsPerEndpointAndResource) {
    OnLayer([] {
        ResetNotify();
        COAP_Resource* a = COAP_CreateResource("a", nullptr, &kGetOnly, Value, Notify, 0);
        COAP_Resource* b = COAP_CreateResource("b", nullptr, &kGetOnly, Value, Notify, 0);
        uint16_t id = 1;
        // Tokens 1 to 31 come from one endpoint, each with a fresh id. The first 30 fill that
        // endpoint's share of the resource, and the 31st goes over it.
        for (uint8_t t = 1; t <= 31; ++t) {
            Receive(Observe("a", id++, {t}));
            Advance(1100, 1100);
        }
        auto out = Take();
        ASSERT_EQ(out.size(), 31u);
        for (size_t i = 0; i < 30; ++i) EXPECT_TRUE(out[i].Has(cw::kObserve)) << i;
        // Going over the limit is no error: the GET is answered with 2.05 and its value, just
        // without Observe, and the list stays at 30.
        EXPECT_FALSE(out[30].Has(cw::kObserve));
        EXPECT_EQ(out[30].code, cw::Code(2, 5));
        EXPECT_EQ(Observers(a), 30u);
        // Another resource is counted apart; so is another endpoint.
        Receive(Observe("b", id++, {1}));
        Receive(Observe("a", id++, {1}), Peer(9));
        Drive();
        out = Take();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(out[0].Has(cw::kObserve));
        EXPECT_TRUE(out[1].Has(cw::kObserve));
        EXPECT_EQ(Observers(b), 1u);
        // That is 30 from the first endpoint and one from Peer(9). The limit of 30 holds per
        // endpoint and resource, not for the resource's whole list.
        EXPECT_EQ(Observers(a), 31u);
        // Re-registering the 30th does not lose it.
        Receive(Observe("a", id++, {30}));
        Drive();
        out = Take();
        ASSERT_EQ(out.size(), 1u);
        // The endpoint is at its limit here, so the known token has to be recognised before the
        // limit is applied; otherwise the refresh would be turned down like the 31st token.
        EXPECT_TRUE(out[0].Has(cw::kObserve));
        EXPECT_EQ(Observers(a), 31u);
    });
}

TEST(CoapObserve, ErrorNotificationEndsTheObservation) {
    OnLayer([] {
        ResetNotify();
        COAP_Resource* r = COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 0);
        Receive(Observe("obs", 1, {5}));
        Drive();
        Take();
        // The notifier picks the code, and an error code makes this notification the last one for
        // the observer.
        g_notify_code = COAP_CODE_404_NOT_FOUND;
        COAP_NotifyObservers(r);
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].code, cw::Code(4, 4));
        EXPECT_FALSE(out[0].Has(cw::kObserve));
        // The observer is off the list as soon as the error is sent, before its ACK. The
        // interaction outlives it until the ACK arrives, hence the separate check below.
        EXPECT_EQ(Observers(r), 0u);
        Acknowledge(out);
        Advance(100);
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
        // A notifier that refuses sends nothing.
        g_notify_code = COAP_CODE_205_CONTENT;
        Receive(Observe("obs", 2, {6}));
        Drive();
        Take();
        g_notify_result = 1;
        COAP_NotifyObservers(r);
        Drive();
        EXPECT_TRUE(Take().empty());
        // A refusal skips only this notification. The observer stays registered, unlike after an
        // error code.
        EXPECT_EQ(Observers(r), 1u);
    });
}

TEST(CoapObserve, RemovedResourceGivesIdleObserversAFinal404) {
    OnLayer([] {
        ResetNotify();
        COAP_Resource* r = COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 0);
        // Two peers with different tokens, so that the messages after the removal can be told
        // apart by token.
        Receive(Observe("obs", 1, {1}), Peer(2));
        Receive(Observe("obs", 2, {2}), Peer(3));
        Drive();
        Take();
        // Peer 3 has a notification under way when the resource goes.
        COAP_NotifyObservers(r);
        Drive();
        auto busy = Take();
        ASSERT_EQ(busy.size(), 2u);
        // Only Peer(2) acknowledges. It is idle when the resource goes, while Peer(3) still has an
        // unacknowledged CON.
        Acknowledge({busy[0]}, Peer(2));
        Advance(100);
        EXPECT_EQ(COAP_RemoveResource(&r), COAP_OK);
        Drive();
        auto out = Take();
        // Just the idle observer gets the 4.04, an empty message without Observe. It must not
        // depend on the notifier, which would have written the payload "n".
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].code, cw::Code(4, 4));
        EXPECT_EQ(out[0].token, Bytes{1});
        EXPECT_TRUE(out[0].payload.empty());
        EXPECT_FALSE(out[0].Has(cw::kObserve));
        Acknowledge(out, Peer(2));
        // The one under way completes with its retransmissions, nothing more.
        Advance(20000, 200);
        out = Take();
        // The first transmission was already taken into busy, so these are the two
        // retransmissions. They keep the id, token and 2.05 of the original even though the
        // resource is gone.
        ASSERT_EQ(out.size(), 2u);
        for (const Message& m : out) {
            EXPECT_EQ(m.id, busy[1].id);
            EXPECT_EQ(m.token, Bytes{2});
            EXPECT_EQ(m.code, cw::Code(2, 5));
        }
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
    });
}

TEST(CoapObserve, EveryTwentiethNonNotificationIsConfirmable) {
    OnLayer([] {
        ResetNotify();
        // The notifier asks for NON each time, so any CON seen below is the layer's own choice.
        g_notify_type = cw::kNon;
        COAP_Resource* r = COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 0);
        Receive(Observe("obs", 1, {1}));
        Drive();
        Take();
        // Forty rounds cover two periods, with CON expected at n = 20 and n = 40. This shows that
        // the count starts over after a confirmable one.
        for (int n = 1; n <= 40; ++n) {
            COAP_NotifyObservers(r);
            Drive();
            auto out = Take();
            ASSERT_EQ(out.size(), 1u) << n;
            EXPECT_EQ(out[0].type, n % 20 == 0 ? cw::kCon : cw::kNon) << n;
            EXPECT_EQ(out[0].Uint(cw::kObserve), static_cast<uint32_t>(n));
            // Has an effect only in rounds 20 and 40. Without the ACK the CON would stay under way
            // and hold back the notification of the next round.
            Acknowledge(out);
            Advance(1100, 1100);
        }
    });
}

TEST(CoapObserve, UnchangedResourceNotifiesEvery15Seconds) {
    OnLayer([] {
        ResetNotify();
        // The last argument is the interval in seconds. No test code calls COAP_NotifyObservers
        // here, so each message comes from the timer alone.
        COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 15);
        Receive(Observe("obs", 1, {1}));
        Drive();
        Take();
        std::vector<uint64_t> times;
        for (int ms = 0; ms < 62000; ms += 100) {
            Advance(100, 100);
            auto out = Take();
            // The time is read after the 100 ms step, so it can lag the real sending by up to one
            // step. The 300 ms allowed below covers that.
            if (!out.empty()) times.push_back(OS_GetTimeMs());
            // The notifications are CON here; left unacknowledged they would be retransmitted, and
            // the repeats would be counted as notifications.
            Acknowledge(out);
        }
        // In 62 seconds a 15 second interval falls due four times, near 15, 30, 45 and 60 s. The
        // fifth would be due at about 75 s.
        ASSERT_EQ(times.size(), 4u);
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], 15000u);
            EXPECT_LE(times[i] - times[i - 1], 15300u);
        }
    });
}

TEST(CoapObserve, UnacknowledgedOrResetNotificationEndsTheObservation) {
    // Both ways of losing a client must end alike, with no observer and no interaction left. They
    // differ in how many messages the client still sees.
    for (bool reset : {false, true}) {
        OnLayer([&] {
            ResetNotify();
            COAP_Resource* r = COAP_CreateResource("obs", nullptr, &kGetOnly, Value, Notify, 0);
            Receive(Observe("obs", 1, {1}));
            Drive();
            Take();
            COAP_NotifyObservers(r);
            Drive();
            auto out = Take();
            ASSERT_EQ(out.size(), 1u);
            if (reset) {
                Message rst;
                rst.type = cw::kRst;
                // A reset names the message it rejects by id alone; it carries no token from the
                // notification.
                rst.id = out[0].id;
                Receive(rst);
            }
            Advance(20000, 200);
            // The first transmission is already taken. Without any reply two retransmissions
            // follow, three sendings in all; after the RST there are none.
            EXPECT_EQ(Take().size(), reset ? 0u : 2u);
            EXPECT_EQ(Observers(r), 0u);
            EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
        });
    }
}

// ---- client requests

struct Delivery {
    // False when the callback got a null response, meaning that the request ended without an
    // answer. Code and payload are then 0 and empty.
    bool response;
    uint32_t code;
    std::string payload;
};
// Collect has no context argument, so it records here. Each client test clears the list before its
// first request.
std::vector<Delivery> g_deliveries;

void Collect(COAP_Message* response, COAP_Endpoint* remote) {
    // The server's endpoint has to be passed along even when there is no response, so this is
    // checked before the null test.
    EXPECT_EQ(remote->port, 5683);
    if (!response) {
        g_deliveries.push_back({false, 0, {}});
        return;
    }
    // The payload is copied by its length into a string, so the record needs neither a terminating
    // zero nor the message itself after the callback returns.
    g_deliveries.push_back({true, response->code,
                            std::string(reinterpret_cast<char*>(response->payload), response->payload_length)});
}

// Builds a GET to Peer(7), opens an interaction for it and queues it. Nothing has to be on the
// wire yet on return: tests call Drive or Advance before they take the message. A token of 0 means
// that the layer picks one.
COAP_Interaction* StartRequest(const char* path, uint32_t type = COAP_TYPE_CON, bool observe = false,
                               uint64_t token = 0) {
    COAP_Message* rq = COAP_NewMessage(type, COAP_METHOD_GET, COAP_NextMessageId(), nullptr, 0, 0,
                                       token ? token : COAP_NextToken());
    COAP_AddUriPath(&rq->options, path);
    if (observe) COAP_AddObserveOption(rq, 0);
    const COAP_Endpoint server = Peer(7, 5683);
    COAP_Interaction* i = COAP_StartClientRequest(rq, kHandle, &server, Collect);
    EXPECT_NE(i, nullptr);
    COAP_QueueClientRequest(i);
    return i;
}

// Takes only the token from the request, as that ties an answer to it. The id is the caller's: the
// request's own for a piggy-backed ACK, a server id for a separate response.
Message Answer(const Message& request, uint8_t type, uint8_t code, const std::string& payload, uint16_t id) {
    Message m;
    m.type = type;
    m.code = code;
    m.id = id;
    m.token = request.token;
    m.payload.assign(payload.begin(), payload.end());
    return m;
}

TEST(CoapClient, NeverAcknowledgedIsSentThreeTimes) {
    OnLayer([] {
        g_deliveries.clear();
        StartRequest("time/v0");
        Advance(20000, 100);
        auto out = Take();
        // One transmission and two retransmissions, all with the same id, so that a server can
        // recognise the repeats.
        ASSERT_EQ(out.size(), 3u);
        for (const Message& m : out) {
            EXPECT_EQ(m.id, out[0].id);
            EXPECT_EQ(m.Path(), "time/v0");
            EXPECT_EQ(m.token, Bytes{251});
        }
        // The failure is reported once, after the last repeat, not once for each transmission.
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_FALSE(g_deliveries[0].response);
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
    });
}

TEST(CoapClient, EmptyAckWithoutSeparateResponseTimesOut) {
    OnLayer([] {
        g_deliveries.clear();
        COAP_Interaction* i = StartRequest("time/v0");
        // Ten seconds, checked from both sides: nothing is reported after 9.5 s, and the failure
        // has arrived by 10.5 s.
        COAP_SetResponseTimeout(i, 10);
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        Message ack;
        ack.type = cw::kAck;
        ack.id = out[0].id;
        Receive(ack, Peer(7, 5683));
        Advance(9500, 100);
        EXPECT_TRUE(g_deliveries.empty());
        // The empty ACK stops the retransmissions although no answer has come. From there only the
        // response timeout can end the request.
        EXPECT_TRUE(Take().empty());
        Advance(1000, 100);
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_FALSE(g_deliveries[0].response);
    });
}

TEST(CoapClient, PiggyBackedSeparateAndResetAnswers) {
    OnLayer([] {
        g_deliveries.clear();
        const COAP_Endpoint server = Peer(7, 5683);
        // Piggy-backed.
        StartRequest("a");
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        // The ACK repeats the request's id, so it confirms the request and answers it in one
        // message.
        Receive(Answer(out[0], cw::kAck, cw::Code(2, 5), "one", out[0].id), server);
        Drive();
        // Separate CON response: acknowledged with an empty ACK.
        StartRequest("b");
        Drive();
        out = Take();
        Message ack;
        ack.type = cw::kAck;
        ack.id = out[0].id;
        Receive(ack, server);
        Receive(Answer(out[0], cw::kCon, cw::Code(4, 4), "", 0x7777), server);
        Drive();
        auto acks = Take();
        // One message only: the ACK for the server's CON, under the server's id 0x7777. A second
        // one would mean that the request was still being retransmitted.
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].type, cw::kAck);
        EXPECT_EQ(acks[0].id, 0x7777);
        // From a stranger, the same token is no answer: RST.
        StartRequest("c");
        Drive();
        out = Take();
        Receive(Answer(out[0], cw::kNon, cw::Code(2, 5), "x", 0x10), Peer(8, 5683));
        // Taken without a Drive in between: the RST goes out while the datagram is being received.
        auto rst = Take();
        ASSERT_EQ(rst.size(), 1u);
        EXPECT_EQ(rst[0].type, cw::kRst);
        // A 2.00 or an empty NON is not an answer: the request keeps waiting.
        Receive(Answer(out[0], cw::kNon, cw::Code(2, 0), "", 0x11), server);
        Drive();
        // The deliveries so far are the answers to "a" and "b". Neither the stranger's message nor
        // the 2.00 may reach the callback or end request "c".
        EXPECT_EQ(g_deliveries.size(), 2u);
        Message rst_in;
        rst_in.type = cw::kRst;
        // This RST carries the id of request "c" and ends it, which the callback sees as a null
        // response. That only works if "c" was still waiting.
        rst_in.id = out[0].id;
        Receive(rst_in, server);
        Drive();
        Advance(100);
        ASSERT_EQ(g_deliveries.size(), 3u);
        EXPECT_TRUE(g_deliveries[0].response);
        EXPECT_EQ(g_deliveries[0].code, COAP_CODE_205_CONTENT);
        EXPECT_EQ(g_deliveries[0].payload, "one");
        // An error code from the server is still a response; only a missing answer is delivered as
        // null.
        EXPECT_EQ(g_deliveries[1].code, COAP_CODE_404_NOT_FOUND);
        EXPECT_FALSE(g_deliveries[2].response);
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
    });
}

TEST(CoapClient, ObservationDeliversEveryNotificationUntilAnError) {
    OnLayer([] {
        g_deliveries.clear();
        const COAP_Endpoint server = Peer(7, 5683);
        COAP_Interaction* i = StartRequest("obs", COAP_TYPE_CON, true);
        EXPECT_TRUE(COAP_IsObserving(i));
        // The token is the key under which later notifications find this interaction, because each
        // of them arrives with an id of its own.
        EXPECT_EQ(COAP_FindClientInteraction(i->request->token), i);
        Drive();
        auto out = Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Values(cw::kObserve), std::vector<Bytes>{Bytes{}});
        Message first = Answer(out[0], cw::kAck, cw::Code(2, 5), "0", out[0].id);
        // The empty Observe value is 0 and confirms the registration, so the interaction stays
        // open after its first answer.
        first.options.push_back({cw::kObserve, {}});
        Receive(first, server);
        Drive();
        for (uint8_t n = 1; n <= 3; ++n) {
            Advance(2000, 100);
            // The ids run from 0x101 to 0x103, and only the second notification is CON. So the one
            // ACK expected below has the id 0x102.
            Message note = Answer(out[0], n == 2 ? cw::kCon : cw::kNon, cw::Code(2, 5), std::to_string(n), 0x100 + n);
            note.options.push_back({cw::kObserve, {n}});
            Receive(note, server);
            Drive();
        }
        auto acks = Take();
        ASSERT_EQ(acks.size(), 1u);  // the CON notification, and no retransmission of the request
        EXPECT_EQ(acks[0].id, 0x102);
        // A 5.00 without Observe is the final message: it is delivered like the others and then
        // closes the interaction.
        Receive(Answer(out[0], cw::kNon, cw::Code(5, 0), "", 0x200), server);
        Drive();
        // The first answer "0", the notifications "1" to "3" and the closing error make five.
        ASSERT_EQ(g_deliveries.size(), 5u);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(g_deliveries[k].payload, std::to_string(k));
        EXPECT_EQ(g_deliveries[4].code, COAP_CODE_500_INTERNAL_ERROR);
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
        // Cancelled observation: removed, no callback.
        COAP_Interaction* j = StartRequest("obs", COAP_TYPE_CON, true);
        // Removed before the first Drive. From here on j must not be used, and the 20 seconds that
        // follow must add no timeout delivery to the five.
        COAP_RemoveInteraction(j);
        Advance(20000, 500);
        EXPECT_EQ(g_deliveries.size(), 5u);
        EXPECT_EQ(COAP_StartClientRequest(nullptr, kHandle, &server, Collect), nullptr);
    });
}

TEST(CoapClient, NonRequestEndsSilentlyAndFailedSendReports) {
    OnLayer([] {
        g_deliveries.clear();
        COAP_Interaction* i = StartRequest("a", COAP_TYPE_NON);
        // The timeout is shorter than the 6 seconds advanced below, so the wait has run out when
        // the checks are made.
        COAP_SetResponseTimeout(i, 5);
        Advance(6000, 500);
        EXPECT_EQ(Take().size(), 1u);
        // A NON request that gets no answer ends without telling the callback, whereas an
        // unanswered CON reports a null response.
        EXPECT_TRUE(g_deliveries.empty());
        EXPECT_EQ(Interactions(COAP_ROLE_NOTIFY), 0u);
        // The transport now refuses what it is given. This failure is reported at once through the
        // callback, without waiting for any timeout.
        Accepting() = false;
        StartRequest("b");
        Drive();
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_FALSE(g_deliveries[0].response);
    });
}

}  // namespace

}  // namespace coap_observe_test
