// The unit-to-unit call set-up on a running direct-mode session, its CSBKs
// recorded where they reach layer 2: the request and its repetitions, the
// outcomes handed to the done function, and the answers to other radios'
// requests (crossed requests settled by priority).
#include "dmr/voice/dmr_call_setup.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmr_tier3/pdu/t3_address.h"
#include "tests/dmr/services/send_recorder.h"
#include "tests/dmr/services/svc_support.h"

namespace call_setup_test {

namespace {

using namespace svctest;

constexpr uint32_t kPeer = 55;

struct Outcome {
    uint32_t result, destination, priority;
    bool operator==(const Outcome&) const = default;
};
std::vector<Outcome>& Outcomes() {
    static std::vector<Outcome> v;
    return v;
}
void Done(uint32_t result, uint32_t destination, uint32_t priority) {
    Outcomes().push_back({result, destination, priority});
}

struct Incoming {
    uint32_t event, requester, priority;
    bool operator==(const Incoming&) const = default;
};
std::vector<Incoming>& Handled() {
    static std::vector<Incoming> v;
    return v;
}
void Handler(uint32_t event, uint32_t requester, uint32_t priority) {
    Handled().push_back({event, requester, priority});
}

void Session(Channel& ch) {
    Fresh();
    StartSession(ch);
    T3_IdentityRecord id{};
    id.ownId = kOwn;
    id.primaryGroup = kGroup;
    T3_SetOwnIdentities(&id, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    sendrec::Install(0x31);
    Outcomes().clear();
    Handled().clear();
    SYSERR_ResetForTest();
}

// A sent CSBK: opcode, service options, answer code (answers), target,
// source; with the send's flags and destination.
struct Csbk {
    uint8_t opcode, options, answer, flags;
    uint32_t target, source, destination;
    bool operator==(const Csbk&) const = default;
};
std::vector<Csbk> Sent() {
    std::vector<Csbk> v;
    for (const sendrec::Sent& s : sendrec::SentLog()) {
        EXPECT_EQ(s.bytes.size(), 12u);
        if (s.bytes.size() < 12) continue;
        const uint8_t* b = s.bytes.data();
        const uint8_t opcode = b[0] & 0x3F;
        v.push_back({opcode, b[2], opcode == 0x05 ? b[3] : uint8_t{0}, s.flags, T3_GetBits(b, 12, 33, 24),
                     T3_GetBits(b, 12, 57, 24), s.destination});
    }
    return v;
}

// The channel quiet again after the other radio's CSBK (an idle burst).
void Quiet() { DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0); }

void ReceiveRequest(uint32_t from, uint8_t options) {
    T3_UuVoiceRequest f{};
    f.serviceOptions = options;
    f.target = kOwn;
    f.source = from;
    DeliverPdu(T3_MSG_UU_V_REQ, f);
    RunCp();
}

// The request: UU_V_Req to the destination from this radio, service options
// 0, flags 10; unanswered it is sent again after each answer wait, and the
// second unanswered one ends the set-up with "no answer" (2). A completion
// other than done or status 8 counts as an attempt too.
TEST(CallSetup, UnansweredRequestsAreRepeatedUpToTheAttempts) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch);
        ASSERT_EQ(DMR_CallSetupStart(kPeer, 0, Done), 1u);
        EXPECT_EQ(DMR_CallSetupStart(kPeer, 0, Done), 0u);  // one at a time
        const Csbk request{0x04, 0, 0, 10, kPeer, kOwn, kPeer};
        EXPECT_EQ(Sent(), (std::vector<Csbk>{request}));
        sendrec::FinishSend(DMR_L2_STATUS_DONE);
        WaitMs(610);
        EXPECT_EQ(Sent().size(), 2u);
        sendrec::FinishSend(DMR_L2_STATUS_DONE);
        WaitMs(610);
        EXPECT_EQ(Sent().size(), 2u);
        EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{DMR_SETUP_NO_ANSWER, kPeer, 0}}));
        EXPECT_EQ(DMR_CallSetupPending(), 0u);

        // A failed send is retried at once, the second failure ends it.
        sendrec::SentLog().clear();
        Outcomes().clear();
        ASSERT_EQ(DMR_CallSetupStart(kPeer, 0, Done), 1u);
        sendrec::FinishSend(DMR_L2_STATUS_FAILED);
        EXPECT_EQ(Sent().size(), 2u);
        sendrec::FinishSend(DMR_L2_STATUS_FAILED);
        EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{DMR_SETUP_NO_ANSWER, kPeer, 0}}));

        // Status 8: finished with 4.
        Outcomes().clear();
        ASSERT_EQ(DMR_CallSetupStart(kPeer, 0, Done), 1u);
        sendrec::FinishSend(DMR_L2_STATUS_NO_ACCESS);
        EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{DMR_SETUP_STATUS_8, kPeer, 0}}));
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The answer decides at once, the timer stopped: proceed 0, any other
// answer code 1, a NACK 1; an answer with nothing pending does nothing.
TEST(CallSetup, AnswersAndNacksEndTheRequest) {
    const Result r = OnDsp([] {
        const struct {
            bool nack;
            uint8_t code;
            uint32_t result;
        } cases[] = {{false, DMR_CALLSETUP_PROCEED, DMR_SETUP_PROCEED},
                     {false, DMR_CALLSETUP_DENY, DMR_SETUP_REFUSED},
                     {false, 0x22, DMR_SETUP_REFUSED},
                     {true, 0, DMR_SETUP_REFUSED}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.nack << " " << int(c.code));
            Channel ch;
            Session(ch);
            ASSERT_EQ(DMR_CallSetupStart(kPeer, 0, Done), 1u);
            sendrec::FinishSend(DMR_L2_STATUS_DONE);
            for (int twice = 0; twice < 2; ++twice) {
                if (c.nack) {
                    T3_NackResponse n{};
                    n.serviceType = 0x04;
                    n.firstAddress = kPeer;
                    n.secondAddress = kOwn;
                    DeliverPdu(T3_MSG_NACK_RSP, n);
                } else {
                    T3_UuAnswerResponse a{};
                    a.answerResponse = c.code;
                    a.target = kOwn;
                    a.source = kPeer;
                    DeliverPdu(T3_MSG_UU_ANS_RSP, a);
                }
            }
            EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{c.result, kPeer, 0}}));
            WaitMs(1300);  // no repetition: the timer was stopped
            EXPECT_EQ(Sent().size(), 1u);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Requests from other radios: without a handler denied; with one and
// nothing of this radio's own pending, proceeded (the answer from the
// request's target to the requester, flags 8) and handed to the handler
// with the priority its service options announce.
TEST(CallSetup, IncomingRequestsAreAnswered) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch);
        DMR_CallSetupSetHandler(nullptr);
        ReceiveRequest(kPeer, 0);
        EXPECT_EQ(Sent(), (std::vector<Csbk>{{0x05, 0, DMR_CALLSETUP_DENY, 8, kPeer, kOwn, kPeer}}));
        EXPECT_TRUE(Handled().empty());

        DMR_CallSetupSetHandler(Handler);
        const struct {
            uint8_t options;
            uint32_t priority;
        } cases[] = {{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x03, 3}, {0x80, 4}, {0x81, 4}};
        for (const auto& c : cases) {
            sendrec::SentLog().clear();
            Handled().clear();
            ReceiveRequest(kPeer, c.options);
            EXPECT_EQ(Sent(), (std::vector<Csbk>{{0x05, 0, DMR_CALLSETUP_PROCEED, 8, kPeer, kOwn, kPeer}}))
                << int(c.options);
            EXPECT_EQ(Handled(), (std::vector<Incoming>{{DMR_SETUP_EV_INCOMING, kPeer, c.priority}}))
                << int(c.options);
        }
        EXPECT_TRUE(Outcomes().empty());
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Two radios requesting each other: an incoming request whose priority is
// above this radio's own request's is proceeded and the own request
// abandoned (1); one that is not is denied, and the own request still
// waits for its answer (and is repeated when none comes).
TEST(CallSetup, CrossedRequestsAreSettledByPriority) {
    const Result r = OnDsp([] {
        const struct {
            uint32_t own_priority;
            uint8_t incoming_options;
            bool proceeds;
        } cases[] = {{0, 0x01, true}, {0, 0x00, false}, {2, 0x03, true}, {3, 0x03, false}, {3, 0x80, true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.own_priority << " " << int(c.incoming_options));
            Channel ch;
            Session(ch);
            DMR_CallSetupSetHandler(Handler);
            ASSERT_EQ(DMR_CallSetupStart(kPeer, c.own_priority, Done), 1u);
            sendrec::FinishSend(DMR_L2_STATUS_DONE);
            sendrec::SentLog().clear();
            ReceiveRequest(kPeer, c.incoming_options);
            ASSERT_EQ(Sent().size(), 1u);
            const Csbk answer = Sent()[0];
            EXPECT_EQ(answer.opcode, 0x05);
            EXPECT_EQ(answer.answer, c.proceeds ? DMR_CALLSETUP_PROCEED : DMR_CALLSETUP_DENY);
            // The answer carries this radio's own priority position.
            EXPECT_EQ(answer.options, c.own_priority);
            if (c.proceeds) {
                EXPECT_EQ(Handled().size(), 1u);
                EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{DMR_SETUP_REFUSED, kPeer, c.own_priority}}));
            } else {
                EXPECT_TRUE(Handled().empty());
                EXPECT_TRUE(Outcomes().empty());
                EXPECT_EQ(DMR_CallSetupPending(), 1u);
                Quiet();
                WaitMs(610);
                ASSERT_EQ(Sent().size(), 2u);
                EXPECT_EQ(Sent()[1].opcode, 0x04);
            }
            DMR_CallSetupSetHandler(nullptr);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A received set-up CSBK without its fields is reported (145).
TEST(CallSetup, CsbkWithoutFieldsIsReported) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch);
        T3_DecodedPdu empty{T3_MSG_UU_V_REQ, nullptr, 0, 0};
        DMR_CallSetupOnCsbk(&empty, 1);
        DMR_CallSetupOnCsbk(nullptr, 1);
        EXPECT_EQ(Reports(DMR_ERR_SETUP_NO_FIELDS), 2u);
        EXPECT_TRUE(Sent().empty());
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace call_setup_test
