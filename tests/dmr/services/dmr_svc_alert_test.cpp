// The alert module on a running direct-mode session: the requests it puts
// on the air and how each exchange ends (answered, refused, retried, timed
// out, cancelled, left), which answers end an exchange and which leave it
// waiting, the answering side by the channel's configuration, the call-alert
// filter, and the call report 0x0C37 byte by byte.
#include "dmr/services/dmr_svc_alert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/be_bytes.h"
#include "tests/dmr/services/alert_test_support.h"

namespace dmr_svc_alert_test {

namespace {

using namespace alerttest;

class DmrSvcAlert : public AlertFixture {};

constexpr uint32_t kPeer = 55;     // a radio that asks this one
constexpr uint32_t kTarget = 400;  // the radio this one asks

uint32_t Target() {
    DMR_AlertState s;
    DMR_AlertGetStateForTest(&s);
    return s.target;
}

// Lets time pass until the condition holds (a failure after `ms`).
void Until(const std::function<bool()>& done, unsigned ms = 3000) {
    for (unsigned t = 0; t <= ms; t += 10) {
        if (done()) return;
        Elapse(10);
    }
    ADD_FAILURE() << "not reached in " << ms << " ms";
}

// The session with its activation done (Tier III knows the radio's
// addresses, so received CSBKs are checked against them).
void Activate(Channel& ch, bool indication = true) {
    Begin(ch, indication);
    DMR_SvcChannelActivate();
    Elapse(0);
    W().sent.clear();
}

// ---- received CSBKs, built as the other radio would
void FunctionFrom(uint32_t source, uint16_t code, uint32_t target = kOwn) {
    T3_FunctionFields f{};
    f.code = code;
    f.target = target;
    f.source = source;
    DeliverPdu(T3_MSG_FUNCTION, f, source);
}
void NackFrom(uint32_t source, uint8_t service) {
    T3_NackResponse f{};
    f.additionalInfo = 1;
    f.sourceType = 1;
    f.serviceType = service;
    f.reasonCode = 0x21;
    f.firstAddress = source;
    f.secondAddress = kOwn;
    DeliverPdu(T3_MSG_NACK_RSP, f, source);
}
void CallAlertFrom(uint32_t source) {
    T3_CallAlertFields f{};
    f.target = kOwn;
    f.source = source;
    DeliverPdu(T3_MSG_CALL_ALERT, f, source);
}
void CheckFrom(uint32_t source, uint8_t value) {
    T3_CheckFields f{};
    f.code = value;
    f.firstAddress = source;
    f.secondAddress = kOwn;
    DeliverPdu(T3_MSG_CHECK, f, source);
}

// ---- outgoing exchanges

// Each request type's CSBK, and the types that send nothing.
TEST_F(DmrSvcAlert, EachRequestTypeSendsItsCsbk) {
    struct Case {
        uint32_t type;
        uint32_t value;
        bool sent;
        Csbk csbk;
    };
    // Function requests carry the asker first (the addresses travel swapped
    // for the request sub-kinds); a check value 0 goes as 1.
    const Case cases[] = {
        {DMR_ALERT_FUNCTION0, 0, true, {0x24, 0x10, 0, kOwn, kTarget}},
        {DMR_ALERT_FUNCTION127, 0, true, {0x24, 0x10, 127, kOwn, kTarget}},
        {DMR_ALERT_FUNCTION126, 0, true, {0x24, 0x10, 126, kOwn, kTarget}},
        {DMR_ALERT_CHECK, 2, true, {0x1D, 0x10, 2, kOwn, kTarget}},
        {DMR_ALERT_CHECK, 0, true, {0x1D, 0x10, 1, kOwn, kTarget}},
        {DMR_ALERT_CALL_ALERT, 0, true, {0x1F, 0x10, 0, kTarget, kOwn}},
        {7, 0, false, {}},
        {DMR_ALERT_CANCEL1, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            EXPECT_EQ(DMR_AlertStart(kTarget, c.type, c.value), c.sent ? 1u : 0u);
            Elapse(400);
            if (!c.sent) {
                EXPECT_TRUE(W().sent.empty());
                EXPECT_EQ(Target(), 0u);
                return;
            }
            ASSERT_EQ(W().sent.size(), 1u);
            EXPECT_EQ(W().sent[0], c.csbk);
            EXPECT_EQ(Target(), kTarget);
            EXPECT_TRUE(W().results.empty());
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// A check whose first try times out, or whose first send fails in layer 2,
// goes again as the same check; after the second try goes unanswered the
// exchange ends with "no answer" and nothing more is sent.
TEST_F(DmrSvcAlert, FailedOrTimedOutCheckIsResentAsTheSameCheck) {
    for (const bool layer2_fails : {false, true}) {
        SCOPED_TRACE(layer2_fails ? "layer 2 fails the first send" : "the first try times out");
        const Result r = OnAir([layer2_fails] {
            Channel ch;
            Activate(ch);
            ASSERT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CHECK, 3), 1u);
            // Layer 2's failure reaches the module while the check waits
            // for its completion.
            if (layer2_fails) DMR_AlertSendDone(kWordTs1, DMR_L2_SVC_CSBK, 0, DMR_L2_STATUS_FAILED);
            Until([] { return W().sent.size() == 2; });
            EXPECT_EQ(W().sent[1], W().sent[0]);
            EXPECT_EQ(W().sent[1], (Csbk{0x1D, 0x10, 3, kOwn, kTarget}));
            EXPECT_TRUE(W().results.empty());
            Until([] { return !W().results.empty(); });
            ASSERT_EQ(W().results.size(), 1u);
            EXPECT_EQ(W().results[0].result, DMR_ALERT_NO_ANSWER);
            EXPECT_EQ(W().results[0].address, kTarget);
            EXPECT_EQ(W().results[0].zero, 0u);
            EXPECT_EQ(Target(), 0u);
            Elapse(1500);
            EXPECT_EQ(W().sent.size(), 2u);
            EXPECT_EQ(W().results.size(), 1u);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// Answers from another radio, of another kind, or with a function sub-kind
// that does not match the request leave the exchange waiting; the matching
// answer ends it (answered, or refused for a NACK) and nothing is resent.
TEST_F(DmrSvcAlert, OnlyTheMatchingAnswerEndsTheExchange) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<std::function<void()>> wrong;
        std::function<void()> right;
        uint32_t result;
    };
    const std::vector<Case> cases = {
        {"function 126",
         DMR_ALERT_FUNCTION126,
         {[] { FunctionFrom(kTarget + 1, 254); }, [] { FunctionFrom(kTarget, 255); },
          [] { FunctionFrom(kTarget, 128); }, [] { AckFrom(kTarget, 0x24); }},
         [] { FunctionFrom(kTarget, 254); },
         DMR_ALERT_ANSWERED},
        {"function 0",
         DMR_ALERT_FUNCTION0,
         {[] { FunctionFrom(kTarget, 254); }, [] { FunctionFrom(kTarget + 1, 128); }},
         [] { FunctionFrom(kTarget, 128); },
         DMR_ALERT_ANSWERED},
        {"check",
         DMR_ALERT_CHECK,
         {[] { FunctionFrom(kTarget, 128); }, [] { AckFrom(kTarget, 0x1F); }, [] { AckFrom(kTarget + 1, 0x1D); }},
         [] { AckFrom(kTarget, 0x1D); },
         DMR_ALERT_ANSWERED},
        {"call alert",
         DMR_ALERT_CALL_ALERT,
         {[] { AckFrom(kTarget, 0x1D); }, [] { AckFrom(kTarget + 1, 0x1F); }},
         [] { AckFrom(kTarget, 0x1F); },
         DMR_ALERT_ANSWERED},
        {"call alert refused", DMR_ALERT_CALL_ALERT, {}, [] { NackFrom(kTarget, 0x1F); }, DMR_ALERT_REFUSED},
        {"function refused", DMR_ALERT_FUNCTION127, {}, [] { NackFrom(kTarget, 0x24); }, DMR_ALERT_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            ASSERT_EQ(DMR_AlertStart(kTarget, c.type, 1), 1u);
            Until([] { return !W().sent.empty(); });
            Elapse(100);
            for (size_t i = 0; i < c.wrong.size(); ++i) {
                c.wrong[i]();
                RunCp();
                EXPECT_EQ(Target(), kTarget) << "wrong answer " << i;
                EXPECT_TRUE(W().results.empty()) << "wrong answer " << i;
            }
            c.right();
            RunCp();
            ASSERT_EQ(W().results.size(), 1u);
            EXPECT_EQ(W().results[0].result, c.result);
            EXPECT_EQ(W().results[0].address, kTarget);
            EXPECT_EQ(Target(), 0u);
            const size_t sent = W().sent.size();
            Elapse(1500);
            EXPECT_EQ(W().sent.size(), sent) << "resent after the answer";
            EXPECT_EQ(W().results.size(), 1u);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// While an exchange runs a second start is refused (result 1 for the new
// target); types 14 and 18 cancel it (3), the session leaving the channel
// ends it (4); afterwards a new exchange starts.
TEST_F(DmrSvcAlert, RunningExchangeRefusesAStartAndEndsOnCancelOrLeave) {
    struct Case {
        const char* name;
        std::function<void()> end;
        uint32_t result;
    };
    const Case cases[] = {
        {"type 14", [] { EXPECT_EQ(DMR_AlertStart(0, DMR_ALERT_CANCEL1, 0), 0u); }, DMR_ALERT_CANCELLED},
        {"type 18", [] { EXPECT_EQ(DMR_AlertStart(0, DMR_ALERT_CANCEL2, 0), 0u); }, DMR_ALERT_CANCELLED},
        {"left the channel",
         [] { DMR_AlertSendDone(kWordTs1, DMR_L2_SVC_CSBK, 0, DMR_L2_STATUS_NO_ACCESS); },
         DMR_ALERT_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            ASSERT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CALL_ALERT, 0), 1u);
            EXPECT_EQ(DMR_AlertStart(kTarget + 7, DMR_ALERT_CHECK, 1), 0u);
            ASSERT_EQ(W().results.size(), 1u);
            EXPECT_EQ(W().results[0].result, DMR_ALERT_REFUSED);
            EXPECT_EQ(W().results[0].address, kTarget + 7);
            EXPECT_EQ(Target(), kTarget);
            c.end();
            ASSERT_EQ(W().results.size(), 2u);
            EXPECT_EQ(W().results[1].result, c.result);
            EXPECT_EQ(W().results[1].address, kTarget);
            EXPECT_EQ(Target(), 0u);
            // The cancelled exchange's timer does not reach the next one.
            Elapse(1000);
            EXPECT_EQ(W().sent.size(), 1u);
            EXPECT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CHECK, 1), 1u);
            Until([] { return W().sent.size() == 2; });
            EXPECT_EQ(W().sent[1].opcode, 0x1Du);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// A send in answer mode while the exchange's request waits for its
// completion takes the sender's place, and the sender never calls the
// request's completion (the request still goes on the air from layer 2).
// The exchange goes on all the same, whether the send was one of this
// module's answers or another module's: without an answer the request is
// tried again and the exchange ends as unanswered, instead of hanging and
// refusing every later request.
TEST_F(DmrSvcAlert, ExchangeOutlivesACompletionTheSenderDrops) {
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"this module's NACK", [] { EXPECT_EQ(DMR_SvcSendNack(kPeer, kOwn, 0x2D), 1u); }},
        {"another module's send",
         [] {
             T3_CallAlertFields f{};
             f.target = kPeer;
             f.source = kOwn;
             uint8_t* block = nullptr;
             ASSERT_EQ(T3_EncodePdu(T3_MSG_CALL_ALERT, &f, &block), 1u);
             const DMR_L2DataContext context{};
             EXPECT_EQ(DMR_SvcSubmit(DMR_L2_SVC_CSBK, 8, kPeer, UTIL_PbufAlloc(block, 12, UTIL_PBUF_OWNED),
                                     DMR_SEND_ANSWER, 1, &context, [](uint16_t, uint32_t, uint16_t, uint32_t) {}),
                       1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            ASSERT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CALL_ALERT, 0), 1u);
            c.send();
            Until([] { return !W().results.empty(); }, 6000);
            ASSERT_EQ(W().results.size(), 1u);
            EXPECT_EQ(W().results[0].result, DMR_ALERT_NO_ANSWER);
            EXPECT_EQ(W().results[0].address, kTarget);
            unsigned alerts = 0;
            for (const Csbk& s : W().sent) alerts += s.opcode == 0x1F && s.first == kTarget ? 1 : 0;
            EXPECT_EQ(alerts, 2u);
            EXPECT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CHECK, 1), 1u);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// The session's stop ends a running exchange as cancelled.
TEST_F(DmrSvcAlert, SessionStopCancelsTheExchange) {
    const Result r = OnAir([] {
        Channel ch;
        Activate(ch);
        ASSERT_EQ(DMR_AlertStart(kTarget, DMR_ALERT_CHECK, 1), 1u);
        Until([] { return !W().sent.empty(); });
        Elapse(100);
        StopSession();
        ASSERT_FALSE(W().results.empty());
        EXPECT_EQ(W().results[0].result, DMR_ALERT_CANCELLED);
        EXPECT_EQ(Target(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- the answering side

// What a received call alert, check or function request is answered with,
// by the channel's answer settings and whether an indication hook exists.
TEST_F(DmrSvcAlert, AnsweringSideFollowsTheConfiguration) {
    struct Case {
        const char* name;
        std::function<void(DMR_ChannelConfig&)> config;
        bool hook;
        std::function<void()> receive;
        bool answered;  // a CSBK goes back
        Csbk answer;
        uint32_t kind;  // indication kind, 0 none
        uint16_t value;
    };
    auto none = [](DMR_ChannelConfig&) {};
    const uint32_t nack = 0x8000 | 0x4000 | 0x21;  // additional info 1, source type 1, reason 0x21
    const std::vector<Case> cases = {
        {"call alert", none, true, [] { CallAlertFrom(kPeer); }, true,
         {0x20, 0x10, 0x8000 | 0x1F << 8, kPeer, kOwn}, 5, 0},
        {"call alert, no answer", [](DMR_ChannelConfig& s) { s.alertAnswer = 0; }, true,
         [] { CallAlertFrom(kPeer); }, true, {0x26, 0x00, nack | 0x1F << 8, kOwn, kPeer}, 0, 0},
        {"check", none, true, [] { CheckFrom(kPeer, 3); }, true, {0x20, 0x10, 0x8000 | 0x1D << 8, kPeer, kOwn}, 4, 3},
        {"check, no answer", [](DMR_ChannelConfig& s) { s.checkAnswer = 0; }, true, [] { CheckFrom(kPeer, 3); },
         true, {0x26, 0x00, nack | 0x1D << 8, kOwn, kPeer}, 0, 0},
        {"check, no hook", none, false, [] { CheckFrom(kPeer, 3); }, true,
         {0x26, 0x00, nack | 0x1D << 8, kOwn, kPeer}, 0, 0},
        {"function 0", [](DMR_ChannelConfig& s) { s.monitorAnswer0 = 1; }, true, [] { FunctionFrom(kPeer, 0); }, true,
         {0x24, 0x10, 128, kPeer, kOwn}, 0, 0},
        {"function 0, no answer", none, true, [] { FunctionFrom(kPeer, 0); }, true,
         {0x26, 0x00, nack | 0x24 << 8, kOwn, kPeer}, 0, 0},
        {"function 126", [](DMR_ChannelConfig& s) { s.monitorAnswer126 = 1; }, true,
         [] { FunctionFrom(kPeer, 126); }, true, {0x24, 0x10, 254, kPeer, kOwn}, 10, 0},
        {"function 127", [](DMR_ChannelConfig& s) { s.monitorAnswer127 = 1; }, true,
         [] { FunctionFrom(kPeer, 127); }, true, {0x24, 0x10, 255, kPeer, kOwn}, 9, 0},
        {"function 127, no hook", [](DMR_ChannelConfig& s) { s.monitorAnswer127 = 1; }, false,
         [] { FunctionFrom(kPeer, 127); }, true, {0x26, 0x00, nack | 0x24 << 8, kOwn, kPeer}, 0, 0},
        {"function 5", [](DMR_ChannelConfig& s) { s.monitorAnswer0 = s.monitorAnswer126 = s.monitorAnswer127 = 1; },
         true, [] { FunctionFrom(kPeer, 5); }, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            c.config(ch.cfg());
            Activate(ch, c.hook);
            c.receive();
            Elapse(500);
            if (c.answered) {
                ASSERT_EQ(W().sent.size(), 1u);
                EXPECT_EQ(W().sent[0], c.answer);
            } else {
                EXPECT_TRUE(W().sent.empty());
            }
            if (c.kind == 0) {
                EXPECT_TRUE(W().indications.empty());
                return;
            }
            ASSERT_EQ(W().indications.size(), 1u);
            const DMR_SvcIndication& i = W().indications[0];
            EXPECT_EQ(i.channel, CP_GetActiveChannel());
            EXPECT_EQ(i.first, kPeer);
            EXPECT_EQ(i.second, kOwn);
            EXPECT_EQ(i.flag, 0u);
            EXPECT_EQ(i.kind, c.kind);
            EXPECT_EQ(i.value, c.value);
            EXPECT_TRUE(W().results.empty());
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// A second check while the first one's acknowledgement is still with the
// sender is refused; once it went, the next check is answered again.
TEST_F(DmrSvcAlert, CheckWhileAnAcknowledgementIsPendingIsRefused) {
    const Result r = OnAir([] {
        Channel ch;
        Activate(ch);
        CheckFrom(kPeer, 1);
        CheckFrom(kPeer + 1, 2);
        Elapse(600);
        ASSERT_EQ(W().indications.size(), 1u);
        EXPECT_EQ(W().indications[0].first, kPeer);
        CheckFrom(kPeer + 1, 2);
        Elapse(600);
        ASSERT_EQ(W().indications.size(), 2u);
        EXPECT_EQ(W().indications[1].first, kPeer + 1);
        EXPECT_EQ(W().indications[1].value, 2u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// With the alert filter's mode 2 a received call alert gets no
// acknowledgement, no NACK, no indication and no report; with another mode
// it is acknowledged, indicated and reported as 0x0C37 (checked byte by
// byte: header, channel, personality entry, 4, class 1, the two addresses
// as digits with their counts and as numbers, event 4).
TEST_F(DmrSvcAlert, FilterModeTwoIgnoresCallAlertsOtherwiseTheyAreReported) {
    const Result r = OnAir([] {
        Channel ch;
        ch.record->network = 0x0123;
        Activate(ch);
        DMR_SvcAlertFilter filter{7, 2};
        DMR_SvcPostAlertFilter(&filter);
        RunCp();
        CallAlertFrom(kPeer);
        Elapse(500);
        EXPECT_TRUE(W().sent.empty());
        EXPECT_TRUE(W().indications.empty());
        EXPECT_TRUE(Pers(DMR_MSG_SIGNAL_INDICATION).empty());

        filter.mode = 1;
        DMR_SvcPostAlertFilter(&filter);
        RunCp();
        CallAlertFrom(kPeer);
        Elapse(500);
        ASSERT_EQ(W().sent.size(), 1u);
        EXPECT_EQ(W().sent[0].opcode, 0x20u);
        EXPECT_EQ(W().indications.size(), 1u);
        const auto reports = Pers(DMR_MSG_SIGNAL_INDICATION);
        ASSERT_EQ(reports.size(), 1u);
        const std::vector<uint8_t>& m = reports[0];
        ASSERT_EQ(m.size(), 72u);
        const auto* h = reinterpret_cast<const OS_Message*>(m.data());
        EXPECT_EQ(h->length, 72u);
        EXPECT_EQ(h->number, 0x0C37u);
        std::vector<uint8_t> want(72, 0);
        be::Put32(&want[8], CP_GetActiveChannel());
        be::Put16(&want[12], 0x0123);
        be::Put32(&want[16], 4);
        be::Put32(&want[20], 1);
        std::memcpy(&want[30], "55", 2);
        std::memcpy(&want[43], "100", 3);
        want[57] = 2;
        want[58] = 3;
        be::Put32(&want[60], kPeer);
        be::Put32(&want[64], kOwn);
        be::Put32(&want[68], 4);
        for (size_t i = 8; i < 72; ++i) {
            if (i == 28 || i == 29) continue;  // not written
            EXPECT_EQ(m[i], want[i]) << "byte " << i;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_svc_alert_test
