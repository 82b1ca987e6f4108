// The uplink senders: the random access with its busy answer, an immediate
// refusal and a later result; the acknowledgement senders' messages as they
// reach layer 2 (fields, channel, block address, repeats), their shared
// busy answer, and the leave request's repeat counts.
#include "dmr_tier3/procedures/t3_uplink_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace t3_uplink_send_test {

namespace {

using namespace cctest;

constexpr uint16_t kTc = 0x8000 | 9;  // the payload channel: channel 9, timeslot 2
constexpr uint8_t kLeaveOthers = 3;
constexpr uint8_t kLeaveOwn = 5;

// ---- layer 2's send slot, recorded; the tests complete each transmission.

struct Sent {
    uint16_t peer;
    uint32_t type;
    std::vector<uint8_t> bytes;
    DMR_L2BurstTime time;
    DMR_L2Completion* completion;
    uint16_t handle;
};
std::vector<Sent> g_sent;

uint16_t RecordSend(uint16_t peer, uint32_t type, uint8_t, uint32_t, UTIL_Pbuf* payload, uint8_t,
                    const DMR_L2BurstTime* time, uint32_t, uint32_t, const DMR_L2DataContext*,
                    DMR_L2Completion* completion) {
    Sent s{peer, type, {}, *time, completion, static_cast<uint16_t>(g_sent.size() + 1)};
    s.bytes.resize(UTIL_PbufLength(payload));
    UTIL_PbufCopyOut(payload, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 0);
    UTIL_PbufFreeChain(payload);
    g_sent.push_back(s);
    return s.handle;
}

void RunCp() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

// Layer 2 sends the last transmission.
void Complete() {
    const Sent s = g_sent.back();
    s.completion(s.peer, s.type, s.handle, 0);
    RunCp();
}

// The random access's transmissions: their service kinds.
std::vector<uint32_t> g_rand;
void RecordRand(uint16_t, uint32_t, uint8_t, const uint8_t* blocks, uint8_t, const uint32_t*, uint32_t,
                T3_PduSendDoneFn*) {
    g_rand.push_back(t3test::Bits(blocks, 29, 4));
}

// A control-channel slot with the site's C_ALOHA: a waiting access sends.
void SlotWithAloha() {
    WaitMs(60);
    T3_AlohaFields f{};
    f.nRandWait = 1;
    f.systemCode = kSystemCode;
    T3_DecodedPdu pdu{T3_MSG_C_ALOHA, &f, T3_ADDR_MASK_ALL, 0};
    T3_RaOnAloha(&pdu, kCc);
    T3_RaOnSlot();
}

// Completions: who got what, in order.
std::vector<std::string> g_results;
void A(uint32_t r) { g_results.push_back("A" + std::to_string(r)); }
void B(uint32_t r) { g_results.push_back("B" + std::to_string(r)); }
void C(uint32_t r) { g_results.push_back("C" + std::to_string(r)); }

std::string Counts() {
    std::string s;
    for (uint32_t row : {0u, 1u}) {
        s += "0x01A602[" + std::to_string(row) + "] = " + std::to_string(kLeaveOthers) + "\n";
        s += "0x01A603[" + std::to_string(row) + "] = " + std::to_string(kLeaveOwn) + "\n";
    }
    return s;
}

// The radio on the control channel with the job queue open, layer 2
// recording, the random-access instance taken and registration not needed.
drvtest::Result OnSite(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    return Boot(
        [] {
            T3_UplinkSendForgetForTest();
            T3_JobQueueOpen();
            DMR_L2OpsResetForTest();
            const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordSend;
            T3_RaSetSendForTest(RecordRand);
            T3_SetRegistrationPermitted(0);
            TRK_SetTrafficChannel(kTc);
            g_sent.clear();
            g_rand.clear();
            g_results.clear();
            T3_RandomAccessOpen();
            b();
            T3_CallFsmForgetForTest();
            T3_RandomAccessClose();
            T3_RaSetSendForTest(nullptr);
            T3_PduIoForgetForTest();
            T3_JobQueueForgetForTest();
            DMR_L2OpsResetForTest();
        },
        3, false, Counts());
}

T3_RandomAccessFields Request() {
    T3_RandomAccessFields f{};
    f.serviceKind = 9;
    f.target = 0x000777;
    f.source = TRK_GetOwnAddress().value;
    return f;
}

// ---------------------------------------------------------------- random access

// A second access while one is outstanding hears 12 through its own
// completion, only once the current message is done; the first keeps
// running and hears the network's answer.
TEST(T3UplinkSend, SecondRandomAccessIsAnsweredBusyAfterTheCurrentMessage) {
    const auto r = OnSite([] {
        const T3_RandomAccessFields f = Request();
        T3_RandomAccess(&f, A);
        EXPECT_TRUE(T3_IsRandomAccessPending());
        T3_RandomAccess(&f, B);
        EXPECT_TRUE(g_results.empty());
        RunCp();
        EXPECT_EQ(g_results, (std::vector<std::string>{"B12"}));
        for (int i = 0; i < 40 && g_rand.empty(); ++i) SlotWithAloha();
        EXPECT_EQ(g_rand, std::vector<uint32_t>{9});  // only the first access went out
        T3_RandomAccessAbort();  // the network has answered
        EXPECT_EQ(g_results, (std::vector<std::string>{"B12", "A1"}));
        EXPECT_FALSE(T3_IsRandomAccessPending());
        // The slot is free again.
        T3_RandomAccess(&f, C);
        EXPECT_TRUE(T3_IsRandomAccessPending());
        RunCp();
        EXPECT_EQ(g_results.size(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A start the random access refuses at once is handed over at once and
// leaves the slot free; a cancelled access never answers; missing fields
// or completion are reported and start nothing.
TEST(T3UplinkSend, RandomAccessRefusalCancelAndMissingArguments) {
    const auto r = OnSite([] {
        const T3_RandomAccessFields f = Request();
        TRK_SetHuntRestartExpired(1);  // no time left for an access: refused
        T3_RandomAccess(&f, A);
        EXPECT_EQ(g_results, (std::vector<std::string>{"A" + std::to_string(T3_RA_NO_HUNT_TIME)}));
        EXPECT_FALSE(T3_IsRandomAccessPending());
        TRK_SetHuntRestartExpired(0);

        T3_RandomAccess(&f, B);
        ASSERT_TRUE(T3_IsRandomAccessPending());
        T3_RandomAccessCancel();
        EXPECT_FALSE(T3_IsRandomAccessPending());
        T3_RandomAccessAbort();  // nothing outstanding: nobody hears anything
        RunCp();
        EXPECT_EQ(g_results.size(), 1u);

        t3test::Reports reports;
        T3_RandomAccess(nullptr, C);
        T3_RandomAccess(&f, nullptr);
        RunCp();
        EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{T3_ERR_SEND_NO_FIELDS, T3_ERR_SEND_NO_COMPLETION}));
        EXPECT_FALSE(T3_IsRandomAccessPending());
        EXPECT_EQ(g_results.size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The access's own result arrives later through the stored completion:
// with no ALOHA permission the tries run out.
TEST(T3UplinkSend, RandomAccessResultComesThroughTheCompletionOnce) {
    const auto r = OnSite([] {
        const T3_RandomAccessFields f = Request();
        T3_RandomAccess(&f, A);
        WaitMs(TRK_GetHuntRestartMs() + 1000);
        WaitMs(1000);
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_NE(g_results[0], "A1");
        EXPECT_NE(g_results[0], "A" + std::to_string(T3_SEND_PENDING));
        EXPECT_FALSE(T3_IsRandomAccessPending());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- acknowledgements

struct AckCase {
    const char* name;
    std::function<void(T3_SendResultFn*)> send;
    uint16_t peer;
    uint32_t type;        // layer-2 service type
    uint8_t opcode;       // first byte's low six bits (CSBK messages), or 0
    uint32_t target;      // bits 33-56 (CSBK messages)
    uint8_t info;         // bits 17-23 (acknowledgements)
    uint8_t reason;       // bits 24-31 (acknowledgements)
    bool blockAddress;    // sent with the reply pair's next burst
    uint32_t transmissions;
};

constexpr uint8_t kInfo = (kSystemCode >> 2) & 0x3F;
const T3_AddressPair kPeerPair{{1, 0x000777}};
const uint32_t kReplyPair[2] = {0x00100020, 1};

T3_UdtAppendedBlock g_appended{};

// The payload-channel machine carries a call this radio made.
void OwnCall() {
    T3_CallRecord call{};
    call.source = TRK_GetOwnAddress().value;
    call.target = 0x000777;
    T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &call);
}

std::vector<AckCase> AckCases() {
    return {
        {"C_ACKU, system-code info", [](T3_SendResultFn* c) { T3_SendAckUnit(68, kPeerPair, c); }, kCc, 1, 0x21,
         0x000777, kInfo, 68, true, 1},
        {"C_ACKU, given info", [](T3_SendResultFn* c) { T3_SendAckWithInfo(71, kPeerPair, c, 0x2A); }, kCc, 1, 0x21,
         0x000777, 0x2A, 71, true, 1},
        {"C_ACKU on a peer", [](T3_SendResultFn* c) { T3_SendAckOnPeer(20, kPeerPair, c, kTc); }, kTc, 1, 0x21,
         0x000777, kInfo, 20, true, 1},
        {"P_ACKU", [](T3_SendResultFn* c) { T3_SendPayloadAck(68, 0x000555, c); }, kTc, 1, 0x23, 0x000555, kInfo, 68,
         false, 1},
        {"leave request kind 2", [](T3_SendResultFn* c) { T3_SendLeaveRequest(2, c); }, kTc, 1, 0x2A, 0xFFFECA, 0, 0,
         false, T3_LEAVE_COUNT_KIND},
        {"leave request kind 0", [](T3_SendResultFn* c) { T3_SendLeaveRequest(0, c); }, kTc, 1, 0x2A, 0xFFFECA, 0, 0,
         false, kLeaveOthers},
        {"leave request kind 0, own call", [](T3_SendResultFn* c) { OwnCall(); T3_SendLeaveRequest(0, c); }, kTc, 1,
         0x2A, 0xFFFECA, 0, 0, false, kLeaveOwn},
        {"appended block", [](T3_SendResultFn* c) { T3_SendAppendedData(&g_appended, kTc, c); }, kTc, 18, 0, 0, 0, 0,
         true, 1},
    };
}

// Each sender's message as layer 2 gets it, repeated as its count says;
// the completion hears 1 once the last transmission is done.
TEST(T3UplinkSend, AcknowledgementSendersReachLayer2) {
    for (const AckCase& c : AckCases()) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            T3_SetLastReceivedPair(kReplyPair);
            c.send(A);
            RunCp();
            EXPECT_TRUE(T3_IsAckPending());
            for (uint32_t i = 0; i < c.transmissions; ++i) {
                ASSERT_EQ(g_sent.size(), i + 1);
                EXPECT_TRUE(g_results.empty());
                Complete();
            }
            EXPECT_EQ(g_sent.size(), c.transmissions);
            EXPECT_EQ(g_results, (std::vector<std::string>{"A1"}));
            EXPECT_FALSE(T3_IsAckPending());
            ASSERT_FALSE(g_sent.empty());
            const Sent& s = g_sent[0];
            EXPECT_EQ(s.peer, c.peer);
            EXPECT_EQ(s.type, c.type);
            T3_AddressPair expected{};
            if (c.blockAddress) expected = T3_GetReplyAddressPair(1);
            uint32_t time[2];
            std::memcpy(time, &s.time, sizeof time);
            EXPECT_EQ(time[0], expected.word[0]);
            EXPECT_EQ(time[1], expected.word[1]);
            if (c.opcode == 0) return;
            ASSERT_GE(s.bytes.size(), 12u);
            const uint8_t* b = s.bytes.data();
            EXPECT_EQ(b[0] & 0x3F, c.opcode);
            EXPECT_EQ(t3test::Bits(b, 33, 24), c.target);
            EXPECT_EQ(t3test::Bits(b, 57, 24), TRK_GetOwnAddress().value);
            if (c.opcode != 0x2A) {
                EXPECT_EQ(t3test::Bits(b, 17, 7), c.info);
                EXPECT_EQ(t3test::Bits(b, 24, 8), c.reason);
            }
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// While one acknowledgement is outstanding every acknowledgement sender
// answers 13 through the new caller's own completion, after the current
// message; nothing more reaches layer 2; once the first is done the next
// goes out.
TEST(T3UplinkSend, SecondAcknowledgementIsAnsweredBusyAfterTheCurrentMessage) {
    const auto r = OnSite([] {
        T3_SendAckUnit(68, kPeerPair, A);
        RunCp();
        ASSERT_EQ(g_sent.size(), 1u);
        for (const AckCase& c : AckCases()) {
            SCOPED_TRACE(c.name);
            g_results.clear();
            c.send(B);
            EXPECT_TRUE(g_results.empty());
            RunCp();
            EXPECT_EQ(g_results, (std::vector<std::string>{"B13"}));
            EXPECT_EQ(g_sent.size(), 1u);
        }
        T3_UdtFields udt{};
        g_results.clear();
        T3_SendUdtHeader(&udt, C);
        RunCp();
        EXPECT_EQ(g_results, (std::vector<std::string>{"C13"}));

        g_results.clear();
        Complete();
        EXPECT_EQ(g_results, (std::vector<std::string>{"A1"}));
        T3_SendPayloadAck(0, 0x000555, B);
        RunCp();
        EXPECT_EQ(g_sent.size(), 2u);
        EXPECT_TRUE(T3_IsAckPending());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A missing completion or field struct is reported and sends nothing.
TEST(T3UplinkSend, AcknowledgementWithoutCompletionIsReported) {
    const auto r = OnSite([] {
        t3test::Reports reports;
        T3_SendAckUnit(68, kPeerPair, nullptr);
        T3_SendAppendedData(nullptr, kTc, A);
        RunCp();
        EXPECT_TRUE(g_sent.empty());
        EXPECT_FALSE(T3_IsAckPending());
        EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{T3_ERR_SEND_NO_COMPLETION, T3_ERR_SEND_NO_FIELDS}));
        EXPECT_TRUE(g_results.empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_uplink_send_test
