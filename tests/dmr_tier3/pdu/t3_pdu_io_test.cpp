// Tier III PDU transmission and intake: the uplink request's outcomes
// (busy, repeats on the control channel, retries, nothing to send, layer-2
// refusal), the layer-2 service type of each message, the completion job
// that releases the transmission's timeslot, the received block sets by
// data type, short LCs, grants carried in an LC, the held reply and the
// grant mailbox. Layer 2's send slot is a recorder the tests complete.
#include "dmr_tier3/pdu/t3_pdu_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/dmr_tier3/t3_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_state.h"

namespace t3_pdu_io_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

constexpr uint16_t kCc = 0x4000 | 0x021;       // control channel, timeslot 1
constexpr uint16_t kPeer = 0x4000 | 0x033;     // another channel
constexpr uint16_t kSecond = 0x8000 | 0x021;   // the control channel's timeslot 2

struct Sent {
    uint16_t peer;
    uint32_t type;
    uint8_t kind;
    uint32_t destination;
    std::vector<uint8_t> bytes;
    uint8_t repeatFlag;
    DMR_L2BurstTime time;
    uint32_t option;
    DMR_L2Completion* completion;
    uint16_t handle;
};
std::vector<Sent> g_sent;
bool g_refuse = false;
std::vector<uint32_t> g_status;

uint16_t RecordSend(uint16_t peer, uint32_t type, uint8_t kind, uint32_t destination, UTIL_Pbuf* payload,
                    uint8_t repeatFlag, const DMR_L2BurstTime* time, uint32_t option, uint32_t,
                    const DMR_L2DataContext*, DMR_L2Completion* completion) {
    if (g_refuse) return 0;
    Sent s{peer, type, kind, destination, {}, repeatFlag, *time, option, completion,
           static_cast<uint16_t>(g_sent.size() + 1)};
    s.bytes.resize(UTIL_PbufLength(payload));
    UTIL_PbufCopyOut(payload, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 0);
    UTIL_PbufFreeChain(payload);
    g_sent.push_back(s);
    return s.handle;
}

std::vector<std::pair<uint16_t, uint32_t>> g_controls;
uint32_t RecordControl(uint16_t handle, uint32_t reason) {
    g_controls.emplace_back(handle, reason);
    return DMR_L2_STATUS_DONE;
}

void Done(uint32_t* status) { g_status.push_back(*status); }

unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code;
    return n;
}

void RunCp() {
    while (RunCalls(OS_TASK_CP) != 0) {
    }
}

// Layer 2 completes the last transmission with the status.
void Complete(uint32_t status) {
    const Sent s = g_sent.back();
    s.completion(s.peer, s.type, s.handle, status);
    RunCp();
}

// A boot with the job queue open, layer 2's send slot recording, the radio
// on the control channel kCc (timeslot 1 used as control channel).
drvtest::Result Boot(const std::function<void()>& body) {
    return OnBoard([&body] {
        T3_JobQueueForgetForTest();
        T3_JobQueueOpen();
        T3_PduIoForgetForTest();
        SYSERR_ResetForTest();
        STANDIN_Reset();
        DMR_L2OpsResetForTest();
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordSend;
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->control = RecordControl;
        g_controls.clear();
        g_sent.clear();
        g_status.clear();
        g_refuse = false;
        TRK_SetControlChannel(kCc, 0, 0, 0);
        T3_SetSlotUse(T3_TIMESLOTS_BOTH, 1);
        t3test::InstallIdentities();
        body();
        T3_PduIoForgetForTest();
        T3_JobQueueForgetForTest();
    });
}

T3_AckuFields Acku() {
    T3_AckuFields f{};
    f.reasonCode = 0x44;
    f.target = 0xFFFEC3;
    f.source = t3test::kOwn;
    return f;
}

// ---------------------------------------------------------------- sending

struct SendCase {
    const char* name;
    uint32_t id;
    uint8_t repeat;
    uint8_t noRetry;
    bool refuse;
    std::vector<uint32_t> l2;        // layer-2 statuses, one per transmission
    std::vector<uint16_t> peers;     // where each transmission went
    uint32_t status;                 // the request's completion
};

TEST(T3PduIo, UplinkRequestOutcomes) {
    const std::vector<SendCase> cases = {
        {"sent once", T3_MSG_C_ACKU, 1, 1, false, {0}, {kPeer}, T3_UPLINK_SENT},
        {"status 5 counts as sent", T3_MSG_C_ACKU, 1, 1, false, {5}, {kPeer}, T3_UPLINK_SENT},
        {"repeat 2: again on the control channel", T3_MSG_C_ACKU, 2, 0, false, {0, 0}, {kPeer, kCc},
         T3_UPLINK_SENT},
        {"noRetry: the first failure", T3_MSG_C_ACKU, 1, 1, false, {2}, {kPeer}, T3_UPLINK_FAILED},
        {"retries: the third failure", T3_MSG_C_ACKU, 1, 0, false, {2, 2, 2}, {kPeer, kPeer, kPeer},
         T3_UPLINK_FAILED},
        {"retry then sent", T3_MSG_C_ACKU, 1, 0, false, {4, 0}, {kPeer, kPeer}, T3_UPLINK_SENT},
        {"unknown id", 38, 1, 0, false, {}, {}, T3_UPLINK_NOTHING},
        {"received-only id", T3_MSG_C_ALOHA, 1, 0, false, {}, {}, T3_UPLINK_NOTHING},
        {"layer 2 refuses", T3_MSG_C_ACKU, 1, 1, true, {}, {}, T3_UPLINK_FAILED},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Boot([&c] {
            g_refuse = c.refuse;
            T3_AckuFields f = Acku();
            T3_SendUplinkPdu(kPeer, c.id, &f, c.repeat, c.noRetry, nullptr, 2, Done);
            RunCp();
            for (size_t i = 0; i < c.l2.size(); ++i) {
                ASSERT_EQ(g_sent.size(), i + 1);
                Complete(c.l2[i]);
            }
            ASSERT_EQ(g_sent.size(), c.peers.size());
            for (size_t i = 0; i < c.peers.size(); ++i) {
                EXPECT_EQ(g_sent[i].peer, c.peers[i]);
                EXPECT_EQ(g_sent[i].repeatFlag, c.noRetry != 0 ? 0 : 1);
                EXPECT_EQ(g_sent[i].option, 2u);
            }
            EXPECT_EQ(g_status, std::vector<uint32_t>{c.status});
            EXPECT_FALSE(T3_UplinkBusyForTest());
            // Every transmission's completion released the timeslot it held.
            EXPECT_EQ(T3_BusyTimeslots(), 0);
            EXPECT_EQ(Reports(T3_ERR_JOB_TAKEOVER_NO_SLOTS), 0u);
        });
        EXPECT_FALSE(r.fatal);
    }
}

// A transmission layer 2 never completes is aborted there before the job
// queue's timeslot guard would stop the radio; the request fails as after
// any failure, and the late completion is ignored.
TEST(T3PduIo, StuckTransmissionIsAbortedBeforeTheTimeslotGuard) {
    const auto r = Boot([] {
        T3_AckuFields f = Acku();
        T3_SendUplinkPdu(kCc, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, Done);
        RunCp();
        ASSERT_EQ(g_sent.size(), 1u);
        cyg_thread_delay((T3_SEND_GUARD_MS - 100) / OS_TICK_MS);
        RunCp();
        EXPECT_TRUE(g_status.empty());
        cyg_thread_delay(200 / OS_TICK_MS);
        RunCp();
        EXPECT_EQ(g_status, std::vector<uint32_t>{T3_UPLINK_FAILED});
        EXPECT_EQ(g_controls, (std::vector<std::pair<uint16_t, uint32_t>>{{g_sent[0].handle, T3_SEND_ABORT_REASON}}));
        EXPECT_EQ(T3_BusyTimeslots(), 0);
        Complete(DMR_L2_STATUS_ABORTED);  // layer 2's own answer to the abort, late
        EXPECT_EQ(g_status.size(), 1u);
        cyg_thread_delay(T3_JOB_GUARD_MS / OS_TICK_MS);  // no timeslot guard left running
        RunCp();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A second request while one is in progress completes with 6 at once and
// leaves the first alone; a missing completion is reported and sends
// nothing.
TEST(T3PduIo, SecondRequestIsBusyAndMissingCompletionIsReported) {
    const auto r = Boot([] {
        T3_AckuFields f = Acku();
        T3_SendUplinkPdu(kPeer, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, Done);
        T3_SendUplinkPdu(kPeer, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, Done);
        EXPECT_EQ(g_status, std::vector<uint32_t>{T3_UPLINK_BUSY});
        EXPECT_TRUE(g_sent.empty());  // the first is not sent yet
        RunCp();
        ASSERT_EQ(g_sent.size(), 1u);
        Complete(0);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_UPLINK_BUSY, T3_UPLINK_SENT}));

        T3_SendUplinkPdu(kPeer, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, nullptr);
        RunCp();
        EXPECT_EQ(Reports(T3_ERR_IO_NO_COMPLETION), 1u);
        EXPECT_EQ(g_sent.size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The layer-2 service type, kind and destination by message, and the block
// bytes that go with them.
TEST(T3PduIo, ServiceTypeByMessage) {
    const auto r = Boot([] {
        struct Row {
            const char* name;
            uint32_t id;
            std::function<const void*()> fields;
            uint32_t type;
            uint8_t kind;
            uint32_t destination;
            size_t bytes;
        };
        static T3_AckuFields acku = Acku();
        static T3_UdtFields udtGroup{};
        udtGroup.ig = 1;
        udtGroup.format = T3_UDT_BINARY;
        udtGroup.destination = 0x123456;
        udtGroup.source = t3test::kOwn;
        udtGroup.length = 4;
        udtGroup.lastByteBits = 8;
        static T3_UdtFields udtUnit = udtGroup;
        udtUnit.ig = 0;
        udtUnit.destination = 0x00ABCD;
        static T3_UdtAppendedBlock appended{};
        static T3_PreambleCsbk preamble{};
        preamble.target = 0x1234;
        static T3_LcVoiceFields lc{};
        lc.destination = 0x000100;
        lc.source = t3test::kOwn;
        const std::vector<Row> rows = {
            {"CSBK", T3_MSG_C_ACKU, [] { return &acku; }, DMR_L2_SVC_CSBK, 8, 0, 12},
            {"UDT to a group", T3_MSG_UDT_HEADER_IN, [] { return &udtGroup; }, DMR_L2_SVC_UDT, 9, 0x123456, 24},
            {"UDT to a unit", T3_MSG_UDT_HEADER_IN, [] { return &udtUnit; }, DMR_L2_SVC_UDT, 8, 0x00ABCD, 24},
            {"appended block", T3_MSG_APPENDED_DATA, [] { return &appended; }, DMR_L2_SVC_USBD, 8, 0, 12},
            {"preamble", T3_MSG_PREAMBLE, [] { return &preamble; }, DMR_L2_SVC_WAKEUP, 8, 0, 12},
            {"link control", T3_MSG_SHORT_LC, [] { return &lc; }, DMR_L2_SVC_WAKEUP, 8, 0, 12},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            g_sent.clear();
            g_status.clear();
            const uint32_t pair[2] = {0x00010007, 1};
            T3_SendUplinkPdu(kPeer, row.id, row.fields(), 1, 1, pair, 2, Done);
            RunCp();
            ASSERT_EQ(g_sent.size(), 1u);
            EXPECT_EQ(g_sent[0].type, row.type);
            EXPECT_EQ(g_sent[0].kind, row.kind);
            EXPECT_EQ(g_sent[0].destination, row.destination);
            EXPECT_EQ(g_sent[0].bytes.size(), row.bytes);
            EXPECT_EQ(g_sent[0].time.frame, 7);
            EXPECT_EQ(g_sent[0].time.slot, 1u);
            Complete(0);
            EXPECT_EQ(g_status, std::vector<uint32_t>{T3_UPLINK_SENT});
        }
        // The link control's block: the encoder's 9 bytes, then zeros.
        uint8_t* nine = nullptr;
        T3_EncodeShortPdu46(&lc, &nine);
        ASSERT_NE(nine, nullptr);
        EXPECT_EQ(0, std::memcmp(g_sent[0].bytes.data(), nine, T3_LC_BYTES));
        EXPECT_EQ(g_sent[0].bytes[9] | g_sent[0].bytes[10] | g_sent[0].bytes[11], 0);
        OS_Free(nine);
    });
    EXPECT_FALSE(r.fatal);
}

// The trunked application hears of a transmission that layer 2 sent, not
// of one on the second timeslot of the control channel nor of a failed
// one; the pre-send observer hears of each before layer 2 does.
TEST(T3PduIo, TxDoneNoticeAndObserver) {
    const auto r = Boot([] {
        static std::vector<uint32_t> seen;
        seen.clear();
        T3_SetPreSendObserver([](uint16_t peer, uint32_t id) {
            seen.push_back(peer);
            seen.push_back(id);
            EXPECT_EQ(g_sent.size(), seen.size() / 2 - 1);
        });
        T3_SetSlotUse(T3_TIMESLOT_2, 8);
        const uint32_t before = TRKAPP_PostsOfKindForTest(TRKAPP_POST_TX_DONE, nullptr);
        T3_AckuFields f = Acku();
        const struct {
            uint16_t peer;
            uint32_t status;
            uint32_t notices;
        } rows[] = {{kCc, 0, 1}, {kSecond, 0, 0}, {kCc, 2, 0}};
        for (const auto& row : rows) {
            const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_TX_DONE, nullptr);
            T3_SendUplinkPdu(row.peer, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, Done);
            RunCp();
            Complete(row.status);
            EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_TX_DONE, nullptr) - n, row.notices);
        }
        EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_TX_DONE, nullptr) - before, 1u);
        EXPECT_EQ(seen, (std::vector<uint32_t>{kCc, T3_MSG_C_ACKU, kSecond, T3_MSG_C_ACKU, kCc, T3_MSG_C_ACKU}));
        T3_ClearPreSendObserver();
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- receiving

// What reached call control's dispatch entries: {entry, value}.
std::vector<std::pair<uint32_t, uint32_t>> g_dispatched;
void Dispatched(uint32_t entry, uint32_t value) { g_dispatched.emplace_back(entry, value); }
unsigned DispatchedTo(uint32_t entry) {
    unsigned n = 0;
    for (const auto& d : g_dispatched) n += d.first == entry ? 1u : 0u;
    return n;
}
// Watches call control's dispatch entries while it lives.
struct DispatchWatch {
    DispatchWatch() {
        g_dispatched.clear();
        T3_SetDispatchWatchForTest(Dispatched);
    }
    ~DispatchWatch() { T3_SetDispatchWatchForTest(nullptr); }
};

void Deliver(uint32_t type, uint16_t peer, const std::vector<uint8_t>& bytes, DMR_L2BurstTime time = {}) {
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
    uint8_t answer = 0xEE;
    T3_L2ReceiveHandler(type, 0, 0, 0, chain, peer, &time, nullptr, &answer);
    EXPECT_EQ(answer, 0);
    RunCp();
}

// Received block sets by data type: a registry PDU is decoded and handed to
// call control and its pair kept for replies; a power command reaches the
// payload handler from protocol level 3; unexpected types are reported.
TEST(T3PduIo, ReceivedSetsByDataType) {
    const auto r = Boot([] {
        const DispatchWatch watch;
        // C_ALOHA (LB 1, opcode 0x19, FID 0) on the control channel's other
        // timeslot used as a control channel (role 1).
        std::vector<uint8_t> aloha(12, 0);
        aloha[0] = 0x80 | 0x19;
        Deliver(DMR_L2_SVC_CSBK, kSecond, aloha, DMR_L2BurstTime{0x1234, 0, 1});
        ASSERT_EQ(DispatchedTo(0), 1u);
        EXPECT_EQ(g_dispatched[0].second, static_cast<uint32_t>(T3_MSG_C_ALOHA));
        const T3_AddressPair reply = T3_GetReplyAddressPair(2);
        EXPECT_EQ(reply.word[0], 0x1236u);
        EXPECT_EQ(reply.word[1], 1u);
        // The first half wraps on its own.
        Deliver(DMR_L2_SVC_CSBK, kSecond, aloha, DMR_L2BurstTime{0xFFFF, 0x0001, 0});
        EXPECT_EQ(T3_GetReplyAddressPair(1).word[0], 0x00010000u);

        T3_SetProtocolLevelDefault(2);
        Deliver(DMR_L2_SVC_REVERSE, kCc, {0x30});
        EXPECT_EQ(DispatchedTo(2), 0u);
        T3_SetProtocolLevelDefault(3);
        Deliver(DMR_L2_SVC_REVERSE, kCc, {0x30});
        ASSERT_EQ(DispatchedTo(2), 1u);
        EXPECT_EQ(g_dispatched.back().second, 3u);

        for (uint32_t type : {14u, 17u, 19u}) Deliver(type, kCc, std::vector<uint8_t>(12, 0));
        EXPECT_EQ(Reports(T3_ERR_IO_DATA_TYPE), 3u);
        Deliver(DMR_L2_SVC_IDLE, kCc, std::vector<uint8_t>(12, 0));
        EXPECT_EQ(Reports(T3_ERR_IO_DATA_TYPE), 3u);
        T3_SetProtocolLevelDefault(0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(T3PduIo, ShortLcDecoding) {
    struct Row {
        const char* name;
        uint8_t bytes[4];
        bool ok;
        T3_ShortLc expected;
    };
    const uint8_t own = T3_AddressHash8(t3test::kOwn);
    const Row rows[] = {
        {"null message", {0x00, 0xAB, 0xCD, 0xEF}, true, {0, 0xABCDEF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"activity", {0x01, 0x5A, own, 0x00}, true, {1, 0, 5, 10, own, 0, T3_HASH_A_OWN, 0, 0, 0}},
        // bits 9-22 = 0x048D (system code 0x1234), registration 1, slot
        // counter 0x1FF.
        {"system parameters", {0x02, 0x12, 0x37, 0xFF}, true, {2, 0, 0, 0, 0, 0, 0, 1, 0x1234, 0x1FF}},
        {"other SLCO", {0x09, 0, 0, 0}, false, {}},
    };
    const auto r = Boot([&rows] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            T3_ShortLc out{};
            ASSERT_EQ(T3_DecodeShortLc(row.bytes, &out), row.ok);
            if (!row.ok) continue;
            EXPECT_EQ(out.slco, row.expected.slco);
            EXPECT_EQ(out.value, row.expected.value);
            EXPECT_EQ(out.activity1, row.expected.activity1);
            EXPECT_EQ(out.activity2, row.expected.activity2);
            EXPECT_EQ(out.hash1, row.expected.hash1);
            EXPECT_EQ(out.hashCheck & T3_HASH_A_OWN, row.expected.hashCheck);
            EXPECT_EQ(out.registration, row.expected.registration);
            EXPECT_EQ(out.systemCode, row.expected.systemCode);
            EXPECT_EQ(out.slotCounter, row.expected.slotCounter);
        }
        T3_ShortLc out{};
        EXPECT_FALSE(T3_DecodeShortLc(nullptr, &out));
        EXPECT_EQ(Reports(T3_ERR_IO_NULL_SHORT_LC), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// A grant carried in an LC becomes a grant record for call control when it
// concerns the radio (here: its emergency bit); others are dropped; other
// LCs go to the payload handler's embedded-LC slot.
TEST(T3PduIo, LinkControlGrants) {
    const auto r = Boot([] {
        const DispatchWatch watch;
        // FID 0x58 LCs: FLCO, lpcn 0x055 (17-28), bits 29-32 (lcn, hiRate or
        // late entry, offset, emergency), target (33-56).
        auto lcBlock = [](uint8_t flco, uint8_t bits29to32, uint32_t target) {
            std::vector<uint8_t> b(9, 0);
            b[0] = flco;
            b[1] = 0x58;
            b[2] = 0x05;                    // lpcn 17-28 = 0x055
            b[3] = static_cast<uint8_t>(0x50 | bits29to32);
            b[4] = static_cast<uint8_t>(target >> 16);
            b[5] = static_cast<uint8_t>(target >> 8);
            b[6] = static_cast<uint8_t>(target);
            return b;
        };
        T3_OnReceivedLc(kCc, lcBlock(0x34, 0x8 | 0x4 | 0x1, 0x00ABCD).data());  // emergency
        T3_OnReceivedLc(kCc, lcBlock(0x31, 0x8, 0x00ABCD).data());              // not for the radio
        ASSERT_EQ(DispatchedTo(0), 1u);
        EXPECT_EQ(g_dispatched[0].second, static_cast<uint32_t>(T3_MSG_TD_GRANT));
        std::vector<uint8_t> voice(9, 0);  // a group voice LC (FLCO 0, FID 0)
        T3_OnReceivedLc(kCc, voice.data());
        ASSERT_EQ(DispatchedTo(1), 1u);
        EXPECT_EQ(g_dispatched.back().second, static_cast<uint32_t>(T3_LC_GROUP_VOICE)) << "served by its LC id";
        T3_OnReceivedLc(kCc, nullptr);
        EXPECT_EQ(Reports(T3_ERR_IO_NULL_LC), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- held reply, mailbox

TEST(T3PduIo, HeldReply) {
    const auto r = Boot([] {
        T3_SetLastReceivedPair(std::vector<uint32_t>{100, 0}.data());
        T3_AckuFields f = Acku();
        const uint32_t next[2] = {101, 0};
        const uint32_t later[2] = {102, 0};
        EXPECT_FALSE(T3_HoldReply(T3_MSG_C_ACKU, &f, kCc, next));
        EXPECT_FALSE(T3_HoldReply(T3_MSG_C_ACKD, &f, kCc, later));
        EXPECT_EQ(Reports(T3_ERR_IO_REPLY_REFUSED), 2u);

        // Burst available: sent (repeat 1, noRetry 1, option 2), then dropped.
        ASSERT_TRUE(T3_HoldReply(T3_MSG_C_ACKU, &f, kCc, later));
        T3_OnHeldReplyEvent(7);  // other events are ignored
        EXPECT_TRUE(T3_IsReplyHeld());
        T3_OnHeldReplyEvent(0);
        RunCp();
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].repeatFlag, 0);
        EXPECT_EQ(g_sent[0].option, 2u);
        EXPECT_EQ(g_sent[0].time.frame, 102);
        Complete(0);
        EXPECT_FALSE(T3_IsReplyHeld());

        // Burst gone: dropped, nothing sent.
        ASSERT_TRUE(T3_HoldReply(T3_MSG_C_ACKU, &f, kCc, later));
        T3_OnHeldReplyEvent(1);
        EXPECT_FALSE(T3_IsReplyHeld());

        // Another transmission goes first: dropped.
        ASSERT_TRUE(T3_HoldReply(T3_MSG_C_ACKU, &f, kCc, later));
        T3_SendUplinkPdu(kCc, T3_MSG_C_ACKU, &f, 1, 1, nullptr, 2, Done);
        RunCp();
        EXPECT_FALSE(T3_IsReplyHeld());
        Complete(0);
        T3_OnHeldReplyEvent(0);
        RunCp();
        EXPECT_EQ(g_sent.size(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(T3PduIo, GrantMailbox) {
    const auto r = Boot([] {
        T3_CallRecord in{};
        in.lpcn = 0x21;
        in.requested = 1;
        T3_CallRecord out{};
        EXPECT_FALSE(T3_MailboxTake(&out));
        T3_MailboxPut(&in);
        EXPECT_FALSE(T3_MailboxTake(&out));  // stored, not requested
        T3_MailboxRequest();
        ASSERT_TRUE(T3_MailboxTake(&out));
        EXPECT_EQ(out.lpcn, 0x21);
        EXPECT_EQ(out.requested, 1);
        T3_MailboxRequest();
        EXPECT_FALSE(T3_MailboxTake(&out));  // taken once
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace t3_pdu_io_test
