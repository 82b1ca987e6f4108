// The analog transfer glue over the transfer records: the fixed start
// values, abort of all transfers (kind 1 only marked), the 0x1C4D and
// 0x142A handlers, a pending incoming transfer, and the replies to the
// kind-1 channel request.
#include "data_services/rds_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace rds_transfer_test {

namespace {

// Results are stored by value, so a test can check them after the transfer's record has been
// freed. The vector is global because Heard is passed as a plain function pointer and has no
// context argument.
std::vector<SIG_TransferResult> g_heard;
void Heard(const SIG_TransferResult* r) { g_heard.push_back(*r); }

// Counts of the calls to the two operations in kOps. The reply test uses them to see that an
// accepted request runs the first one and a completed one the second.
unsigned g_first, g_second;
const SIG_TransferOps kOps{[] { ++g_first; }, [] { ++g_second; }};

// The lambda given to OnBoard captures nothing, so the body reaches it through the static pointer
// b, which is set again on each call. Every run starts from reset records, an empty result list
// and zero counters.
template <class F>
void OnTransfers(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        STANDIN_Reset();
        RDS_TransferResetForTest();
        RDS_TransferInit(0);
        g_heard.clear();
        g_first = g_second = 0;
        (*b)();
        // A failed ASSERT in the body returns from the body only, so this cleanup still runs. It
        // takes the receivers away, runs the calls still posted to the PERS task and sets up the
        // records again, so that nothing is left for the next test.
        SIG_TransferSetPersReceivers(nullptr, nullptr);
        drvtest::RunCalls(OS_TASK_PERS);
        RDS_TransferInit(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Builds a zeroed message with its header filled in; the tests then write the fields big-endian at
// their byte offsets. The size must be at least that of OS_Message, or the copy runs past the
// buffer, and must fit 16 bits because the header's length is cast to that.
std::vector<uint8_t> Message(uint16_t number, uint32_t size) {
    std::vector<uint8_t> m(size, 0);
    const OS_Message h{static_cast<uint16_t>(size), number, 0};
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

TEST(RdsTransfer, StartsWithTheirFixedValuesAndAbortAll) {
    OnTransfers([] {
        EXPECT_FALSE(RDS_TransferAbortAll()) << "none active";
        // The order of the three starts fixes the record numbers used below: 0 for the text, 1 for
        // kind 1 and 2 for the addressed transfer.
        RDS_TransferStartText(Heard, 11, 12, 3, 0x1234, 2, "hi");
        RDS_TransferStartKind1(Heard, &kOps, 21, 22, 4, 5);
        RDS_TransferStartAddressed(Heard, 31, 32, 5, 6, 300, 40, 1, 0x1FF);
        const SIG_TransferRecord* text = SIG_TransferRecordForTest(0);
        EXPECT_EQ(text->port, RDS_TRANSFER_PORT);
        EXPECT_EQ(text->size, RDS_TRANSFER_SIZE);
        EXPECT_EQ(text->kind, 0u);
        EXPECT_EQ(text->flag, 1u);
        EXPECT_EQ(SIG_TransferRecordForTest(1)->kind, 1u);
        EXPECT_EQ(SIG_TransferRecordForTest(1)->mode, 1u);
        EXPECT_EQ(SIG_TransferRecordForTest(2)->port, 300u);
        EXPECT_EQ(SIG_TransferRecordForTest(2)->flag, 0xFFu) << "low byte of the flag";

        EXPECT_TRUE(RDS_TransferAbortAll());
        ASSERT_EQ(g_heard.size(), 2u) << "kinds 0 and 2 finished";
        EXPECT_EQ(g_heard[0].result, RDS_TRANSFER_ABORTED);
        EXPECT_EQ(g_heard[0].reason, RDS_TRANSFER_REASON_ABORT);
        EXPECT_EQ(g_heard[0].word1, 11u);
        // The text transfer was started with 0x1234 and the result reports 0x34, its low byte.
        EXPECT_EQ(g_heard[0].id, 0x34u);
        const SIG_TransferRecord* k1 = SIG_TransferRecordForTest(1);
        EXPECT_TRUE(SIG_TransferIsActive(k1)) << "kind 1 only marked";
        EXPECT_EQ(k1->result, RDS_TRANSFER_ABORTED);
        EXPECT_EQ(k1->reason, RDS_TRANSFER_REASON_ABORT);
    });
}

TEST(RdsTransfer, RequestAndAbortMessages) {
    OnTransfers([] {
        for (uint32_t mode : {3u, 0u}) {
            auto m = Message(0x1C4D, 24);
            be::Put32(&m[16], mode);
            RDS_OnTransferRequest(reinterpret_cast<OS_Message*>(m.data()));
        }
        EXPECT_EQ(SIG_TransferFirstActive(), nullptr) << "modes other than 1 and 2 start nothing";
        auto m = Message(0x1C4D, 24);
        // The request's fields lie at byte 12 (channel), 16 (mode) and 20 (port), so 9, 2 and 4242
        // must turn up in those fields of the record.
        be::Put16(&m[12], 9);
        be::Put32(&m[16], 2);
        be::Put32(&m[20], 4242);
        RDS_OnTransferRequest(reinterpret_cast<OS_Message*>(m.data()));
        SIG_TransferRecord* r = SIG_TransferRecordForTest(0);
        ASSERT_TRUE(r->active);
        EXPECT_EQ(r->kind, 2u);
        EXPECT_EQ(r->mode, 2u);
        EXPECT_EQ(r->channel, 9u);
        EXPECT_EQ(r->port, 4242u);
        EXPECT_EQ(r->word1, OS_GetLocalNodeId());
        EXPECT_EQ(r->callback, &SIG_TransferResultToPersA);

        // The abort message names its transfer by the record's address, as a 32-bit word at byte
        // 8.
        auto abort = Message(0x142A, 12);
        be::Put32(&abort[8], OS_PtrToU32(r));
        // The record's callback is SIG_TransferResultToPersA, so Heard gets the result only as the
        // receiver set here, and only once the PERS task's calls have run.
        SIG_TransferSetPersReceivers(Heard, nullptr);
        RDS_OnTransferAbort(reinterpret_cast<OS_Message*>(abort.data()));
        EXPECT_FALSE(r->active);
        RDS_OnTransferAbort(reinterpret_cast<OS_Message*>(abort.data()));  // no longer active: nothing
        // The result reaches the "PERS task" as one posted call.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0].result, 2u);
        EXPECT_EQ(g_heard[0].reason, 7u);
        EXPECT_EQ(g_heard[0].word1, OS_GetLocalNodeId());
    });
}

TEST(RdsTransfer, PendingIncomingTransfer) {
    OnTransfers([] {
        RDS_OnTransferPending(1);
        EXPECT_EQ(SIG_TransferFirstActive(), nullptr) << "none pending";
        SIG_TransferSetPendingForTest(true, 77, 6);
        RDS_OnTransferPending(1);
        const SIG_TransferRecord* r = SIG_TransferRecordForTest(0);
        EXPECT_EQ(r->kind, 2u);
        EXPECT_EQ(r->port, 77u);
        EXPECT_EQ(r->channel, 6u);
        EXPECT_EQ(r->flag, 1u) << "flag = mode";
        // Setting up again empties the list, so the kind-1 transfer below takes record 0.
        RDS_TransferInit(0);
        // A kind-1 transfer first on the list is ended instead.
        RDS_TransferStartKind1(Heard, &kOps, 1, 2, 3, 4);
        SIG_TransferSetPendingForTest(true, 77, 6);
        RDS_OnTransferPending(1);
        EXPECT_FALSE(SIG_TransferRecordForTest(0)->active);
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0].result, RDS_TRANSFER_ABORTED);
    });
}

TEST(RdsTransfer, RepliesToTheChannelRequest) {
    OnTransfers([] {
        RDS_TransferStartKind1(Heard, &kOps, 1, 2, 3, 4);
        SIG_TransferRecord* r = SIG_TransferRecordForTest(0);
        // The channel replies carry the record's address as their user word, and that is how they
        // find the transfer.
        const uint32_t user = OS_PtrToU32(r);
        RDS_TransferOnAccepted(0, user);
        EXPECT_TRUE(SIG_TransferChannelHeldForTest());
        EXPECT_TRUE(SIG_TransferAnyPort()) << "port 221 entered";
        EXPECT_EQ(g_first, 1u);
        r->result = 0;
        RDS_TransferOnComplete(0, user);
        EXPECT_FALSE(SIG_TransferChannelHeldForTest());
        EXPECT_EQ(g_second, 1u);
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0].result, 0u);
        // Refused: the transfer ends (port removed, reported, freed).
        r->result = 4;
        // 4 and 9 are written straight into the record to show that a refusal reports the result
        // and reason the record holds, not fixed ones.
        r->reason = 9;
        RDS_TransferOnRefused(0, user, 0);
        EXPECT_FALSE(SIG_TransferChannelHeldForTest());
        EXPECT_FALSE(SIG_TransferAnyPort());
        EXPECT_FALSE(r->active);
        ASSERT_EQ(g_heard.size(), 2u);
        EXPECT_EQ(g_heard[1].result, 4u);
        EXPECT_EQ(g_heard[1].reason, 9u);
    });
}

}  // namespace

}  // namespace rds_transfer_test
