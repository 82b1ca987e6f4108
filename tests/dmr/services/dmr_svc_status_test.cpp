// The status module on a running direct-mode session: the persisted message
// counter (settings item 18) and its wrap, the group status it sends, how a
// status ends (acknowledged and reported after 100 ms, unanswered after two
// tries, the session leaving the channel, a second request refused), and a
// received status indicated, acknowledged and reported by address class.
#include "dmr/services/dmr_svc_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/dmr/services/alert_test_support.h"

namespace dmr_svc_status_test {

namespace {

using namespace alerttest;

// The settings these tests load (the stun state among them) are unloaded
// again for the tests after them.
class DmrSvcStatus : public AlertFixture {
protected:
    void TearDown() override {
        NV_ResetForTest();
        AlertFixture::TearDown();
    }
};

constexpr uint32_t kPeer = 55;
constexpr uint8_t kTag = 0x21;

// The settings loaded from nothing (every item at its default); the file
// writes a commit starts stay queued for the "DATABASE task", which does not
// run here (the working values are what the module reads).
void FreshSettings() {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_DATABASE);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_DATABASE), row->pool.get(), row->pool_units, 0, 0, 0);
    NV_ResetForTest();
    NV_Load();
}
void PutCounter(uint8_t value) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(DMR_NV_ITEM_STATUS_COUNTER, &value, 1);
    NV_Commit(nullptr);
}
uint8_t StoredCounter() {
    uint8_t value = 0xEE;
    NV_ReadItem(DMR_NV_ITEM_STATUS_COUNTER, &value, 1);
    return value;
}

DMR_StatusState State() {
    DMR_StatusState s;
    DMR_StatusGetStateForTest(&s);
    return s;
}

void Until(const std::function<bool()>& done, unsigned ms = 3000) {
    for (unsigned t = 0; t <= ms; t += 10) {
        if (done()) return;
        Elapse(10);
    }
    ADD_FAILURE() << "not reached in " << ms << " ms";
}

void Activate(Channel& ch) {
    Begin(ch);
    DMR_SvcChannelActivate();
    Elapse(0);
    W().sent.clear();
    FreshSettings();
    CP_TxAccessResetForTest();
}

// Call processing's status request, answered through a transmit slot whose
// answers go to the "PERS task" (0x0C0A).
DMR_SvcRequest StatusRequest(uint8_t tag = kTag) {
    DMR_SvcRequest r{};
    r.type = DMR_REQ_STATUS;
    r.tag = tag;
    r.slot = CP_TxAllocSlot(tag, &CP_TxPersOps);
    r.flags = DMR_REQ_FLAG_ANSWER;
    return r;
}
// The answers' masks (0x0C0A, mask at byte 12).
std::vector<uint32_t> Answers() {
    std::vector<uint32_t> out;
    for (const auto& m : Pers(CP_TX_MSG_RESULT)) out.push_back(be::Get32(&m[12]));
    return out;
}

// A positive answer to this radio's status.
void AckFrom(uint32_t source) { alerttest::AckFrom(source, DMR_OPCODE_STATUS); }

// ---- the counter

// The counter advances by one and wraps from 15 to 0; the status sent next
// carries it in bits 21-24, to the default group from the own address.
TEST_F(DmrSvcStatus, CounterAdvancesWrapsAndTravelsInTheStatus) {
    struct Case {
        uint8_t stored;
        uint8_t next;
    };
    const Case cases[] = {{0, 1}, {9, 10}, {14, 15}, {15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << int{c.stored});
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            PutCounter(c.stored);
            DMR_StatusAdvanceCounter();
            EXPECT_EQ(StoredCounter(), c.next);
            EXPECT_EQ(DMR_StatusReadCounter(), c.next);
            const DMR_SvcRequest request = StatusRequest();
            DMR_StatusStart(&request);
            Until([] { return !W().sent.empty(); });
            EXPECT_EQ(W().sent[0], (Csbk{0x27, 0x10, uint32_t{c.next} << 8, kGroup, kOwn}));
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// ---- sending

// Acknowledged: no answer to call processing, the status stays busy until
// the report 0x0C37 (event 1, class 1, from the acknowledger to its target)
// 100 ms later; a second acknowledgement changes nothing.
TEST_F(DmrSvcStatus, AcknowledgedStatusIsReportedAfter100Ms) {
    const Result r = OnAir([] {
        Channel ch;
        Activate(ch);
        const DMR_SvcRequest request = StatusRequest();
        DMR_StatusStart(&request);
        EXPECT_EQ(State().busy, 1u);
        Until([] { return !W().sent.empty(); });
        Elapse(100);
        AckFrom(kPeer);
        RunCp();
        EXPECT_EQ(State().busy, 1u);
        EXPECT_EQ(State().report_pending, 1u);
        AckFrom(kPeer + 1);
        Elapse(50);
        EXPECT_TRUE(Pers(DMR_MSG_SIGNAL_INDICATION).empty());
        Elapse(100);
        const auto reports = Pers(DMR_MSG_SIGNAL_INDICATION);
        ASSERT_EQ(reports.size(), 1u);
        const std::vector<uint8_t>& m = reports[0];
        EXPECT_EQ(be::Get32(&m[16]), 4u);
        EXPECT_EQ(be::Get32(&m[20]), 1u);
        EXPECT_EQ(be::Get32(&m[60]), kPeer);
        EXPECT_EQ(be::Get32(&m[64]), kOwn);
        EXPECT_EQ(be::Get32(&m[68]), DMR_EVENT_STATUS_ACK);
        EXPECT_EQ(State().busy, 0u);
        EXPECT_TRUE(Answers().empty());
        Elapse(1500);
        EXPECT_EQ(W().sent.size(), 1u) << "resent after the acknowledgement";
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// How an unacknowledged status ends: two tries and then nothing more (no
// answer), the session leaving the channel (0x20000), and a second request
// while one runs (256 for the second, the first goes on).
TEST_F(DmrSvcStatus, UnansweredStatusEndsByItsCause) {
    struct Case {
        const char* name;
        std::function<void()> act;
        size_t sent;
        std::vector<uint32_t> answers;
        uint8_t busy;
    };
    const std::vector<Case> cases = {
        {"two tries", [] { Until([] { return State().busy == 0; }, 4000); }, 2, {}, 0},
        {"left the channel",
         [] {
             DMR_StatusSendDone(kWordTs1, DMR_L2_SVC_CSBK, 0, DMR_L2_STATUS_NO_ACCESS);
             Elapse(1500);
         },
         1, {DMR_ANS_NO_ANSWER}, 0},
        {"second request",
         [] {
             const DMR_SvcRequest second = StatusRequest(kTag + 1);
             DMR_StatusStart(&second);
             Until([] { return !W().sent.empty(); });
         },
         1, {DMR_ANS_FAILED}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            Activate(ch);
            const DMR_SvcRequest request = StatusRequest();
            DMR_StatusStart(&request);
            c.act();
            EXPECT_EQ(W().sent.size(), c.sent);
            for (const Csbk& s : W().sent) EXPECT_EQ(s.opcode, 0x27u);
            EXPECT_EQ(Answers(), c.answers);
            EXPECT_EQ(State().busy, c.busy);
            Elapse(2000);
            EXPECT_EQ(W().sent.size(), c.busy != 0 ? 2u : c.sent) << "only a running status is retried";
            EXPECT_TRUE(Pers(DMR_MSG_SIGNAL_INDICATION).empty());
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// An acknowledgement sent for another radio's check while the status waits
// for its completion takes the sender's place (the status still goes on
// the air, its completion never comes): the status is tried again and ends,
// rather than staying busy and refusing every later status.
TEST_F(DmrSvcStatus, StatusOutlivesACompletionTheSenderDrops) {
    const Result r = OnAir([] {
        Channel ch;
        Activate(ch);
        const DMR_SvcRequest request = StatusRequest();
        DMR_StatusStart(&request);
        T3_CheckFields f{};
        f.code = 1;
        f.firstAddress = kPeer;
        f.secondAddress = kOwn;
        DeliverPdu(T3_MSG_CHECK, f, kPeer);
        Until([] { return State().busy == 0; }, 6000);
        unsigned statuses = 0;
        for (const Csbk& c : W().sent) statuses += c.opcode == 0x27 ? 1 : 0;
        EXPECT_EQ(statuses, 2u);
        const DMR_SvcRequest next = StatusRequest(kTag + 1);
        DMR_StatusStart(&next);
        EXPECT_EQ(State().busy, 1u);
        EXPECT_TRUE(Answers().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- receiving

// A received status is indicated (group flag 1, kind 6), acknowledged when
// `statusAck` is set, and reported as 0x0C37 event 5 with class 3 for the
// all-units address and 2 otherwise; one from the own address, or one
// received while the radio is stunned, is ignored.
TEST_F(DmrSvcStatus, ReceivedStatusIsIndicatedAcknowledgedAndReported) {
    struct Case {
        const char* name;
        uint32_t source;
        uint32_t to;
        uint8_t ack;
        uint32_t report_class;  // 0: nothing at all
        bool stunned = false;
    };
    const Case cases[] = {
        {"to the group", kPeer, kGroup, 1, 2},
        {"to all units", kPeer, 0xFFFFFF, 0, 3},
        {"to all units, acknowledged", kPeer, 0xFFFFFF, 1, 3},
        {"from the own address", kOwn, kGroup, 1, 0},
        {"stunned", kPeer, kGroup, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = OnAir([&c] {
            Channel ch;
            ch.cfg().statusAck = c.ack;
            Activate(ch);
            if (c.stunned) {
                // The stun state (settings item 10): stunned, big-endian.
                const uint8_t stun[8] = {0, 0, 0, 1, 0, 0, 0, 0};
                ASSERT_TRUE(NV_Begin());
                NV_WriteItem(SIG_STUN_ITEM, stun, sizeof stun);
                NV_Commit(nullptr);
                ASSERT_TRUE(SIG_IsStunned());
            }
            T3_GroupStatusFields f{};
            f.code = 6;
            f.target = c.to;
            f.source = c.source;
            const T3_DecodedPdu pdu{T3_MSG_GROUP_STATUS, &f, 2, 0};
            DMR_StatusOnReceived(&pdu);
            Elapse(500);
            if (c.report_class == 0) {
                EXPECT_TRUE(W().sent.empty());
                EXPECT_TRUE(W().indications.empty());
                EXPECT_TRUE(Pers(DMR_MSG_SIGNAL_INDICATION).empty());
                return;
            }
            ASSERT_EQ(W().indications.size(), 1u);
            const DMR_SvcIndication& i = W().indications[0];
            EXPECT_EQ(i.first, c.source);
            EXPECT_EQ(i.second, c.to);
            EXPECT_EQ(i.flag, 1u);
            EXPECT_EQ(i.kind, 6u);
            if (c.ack != 0) {
                ASSERT_EQ(W().sent.size(), 1u);
                EXPECT_EQ(W().sent[0], (Csbk{0x20, 0x10, 0x8000 | 0x27 << 8, c.source, kOwn}));
            } else {
                EXPECT_TRUE(W().sent.empty());
            }
            const auto reports = Pers(DMR_MSG_SIGNAL_INDICATION);
            ASSERT_EQ(reports.size(), 1u);
            const std::vector<uint8_t>& m = reports[0];
            EXPECT_EQ(be::Get32(&m[20]), c.report_class);
            EXPECT_EQ(be::Get32(&m[60]), c.source);
            EXPECT_EQ(be::Get32(&m[64]), c.to);
            EXPECT_EQ(be::Get32(&m[68]), DMR_EVENT_STATUS);
            EXPECT_EQ(m[58], c.to == 0xFFFFFF ? 8u : 3u);  // 16777215 / 200
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

}  // namespace

}  // namespace dmr_svc_status_test
