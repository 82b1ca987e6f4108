// The analog transfer records: four at most (a fifth start hears result 8),
// a start with the same port and words takes its record up again, finish
// reports and frees, the receive reset, and the result forwarders' posted
// calls to the "PERS task".
#include "signalling/sig_transfer.h"

#include <gtest/gtest.h>

#include <vector>

#include "drivers/driver_support.h"
#include "signalling/sig_services.h"
#include "system/os_task.h"

namespace sig_transfer_test {

namespace {

std::vector<SIG_TransferResult> g_a, g_b;
void HeardA(const SIG_TransferResult* r) { g_a.push_back(*r); }
void HeardB(const SIG_TransferResult* r) { g_b.push_back(*r); }

template <class F>
void OnTransfers(F body) {
    static F* b;
    b = &body;
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        SIG_TransferInit();
        g_a.clear();
        g_b.clear();
        (*b)();
        SIG_TransferSetPersReceivers(nullptr, nullptr);
        drvtest::RunCalls(OS_TASK_PERS);
        SIG_TransferInit();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void Start(uint32_t port, uint32_t word1, uint16_t channel) {
    SIG_TransferStart(HeardA, nullptr, word1, 2, channel, 0x0105, port, 16, 1, 2, nullptr, 1);
}

TEST(SigTransfer, FourRecordsTakenUpAgainFinishedAndFreed) {
    OnTransfers([] {
        for (uint32_t i = 0; i < SIG_TRANSFER_RECORDS; ++i) Start(100 + i, 1, 3);
        Start(101, 1, 9);  // same port and words: record 1 again, with the new channel
        EXPECT_TRUE(g_a.empty());
        EXPECT_EQ(SIG_TransferRecordForTest(1)->channel, 9u);
        Start(200, 1, 3);  // all four in use
        ASSERT_EQ(g_a.size(), 1u);
        EXPECT_EQ(g_a[0].result, SIG_TRANSFER_RESULT_FULL);
        EXPECT_EQ(g_a[0].id, 0x05u);

        SIG_TransferRecord* r = SIG_TransferRecordForTest(2);
        r->result = 3;
        r->reason = 4;
        SIG_TransferFinish(r);
        ASSERT_EQ(g_a.size(), 2u);
        EXPECT_EQ(g_a[1].result, 3u);
        EXPECT_EQ(g_a[1].reason, 4u);
        EXPECT_FALSE(SIG_TransferIsActive(r));
        SIG_TransferFree(SIG_TransferRecordForTest(0));  // no report
        EXPECT_EQ(g_a.size(), 2u);
        EXPECT_EQ(SIG_TransferFirstActive(), SIG_TransferRecordForTest(1));
        EXPECT_EQ(SIG_TransferNextActive(SIG_TransferFirstActive()), SIG_TransferRecordForTest(3));
        // A pointer that is no record is not active and is left alone.
        SIG_TransferRecord stray{};
        stray.active = true;
        EXPECT_FALSE(SIG_TransferIsActive(&stray));
        SIG_TransferFinish(&stray);
        EXPECT_EQ(g_a.size(), 2u);
    });
}

TEST(SigTransfer, ReceiveResetClearsThePendingTransferAndThePortTable) {
    OnTransfers([] {
        uint32_t word = 0;
        uint16_t channel = 0;
        EXPECT_FALSE(SIG_TransferTakePending(&word, &channel));
        SIG_TransferSetPending(77, 6);
        ASSERT_TRUE(SIG_TransferTakePending(&word, &channel));
        EXPECT_EQ(word, 77u);
        EXPECT_EQ(channel, 6u);
        EXPECT_FALSE(SIG_TransferTakePending(&word, &channel)) << "taken once";
        SIG_TransferSetPending(78, 7);
        ASSERT_TRUE(SIG_TransferAddPort(221, 7));
        SIG_TransferResetReceive();
        EXPECT_FALSE(SIG_TransferTakePending(&word, &channel));
        EXPECT_FALSE(SIG_TransferAnyPort());
    });
}

TEST(SigTransfer, ResultsReachTheirPersReceiverAsPostedCalls) {
    OnTransfers([] {
        SIG_TransferSetPersReceivers(HeardA, HeardB);
        const SIG_TransferResult r{5, 6, 0x01020304, 0xA0B0C0D0, 0x12, 0x34, {0, 0}};
        SIG_TransferResultToPersB(&r);
        EXPECT_TRUE(g_b.empty()) << "runs in the PERS task";
        SIG_TransferResultToPersA(&r);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 2u);
        ASSERT_EQ(g_a.size(), 1u);
        ASSERT_EQ(g_b.size(), 1u);
        for (const SIG_TransferResult& h : {g_a[0], g_b[0]}) {
            EXPECT_EQ(h.result, 5u);
            EXPECT_EQ(h.reason, 6u);
            EXPECT_EQ(h.word1, 0x01020304u);
            EXPECT_EQ(h.word2, 0xA0B0C0D0u);
            EXPECT_EQ(h.id, 0x12u);
            EXPECT_EQ(h.flag, 0x34u);
        }
    });
}

}  // namespace

}  // namespace sig_transfer_test
