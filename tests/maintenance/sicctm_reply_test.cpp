// Heap-built console replies reach the "PERS task" as message 0x2400 with
// their body intact, and the heap block is released on the way.
#include "maintenance/sicctm_reply.h"

#include "tests/drivers/driver_support.h"
#include "system/os_heap.h"

namespace sicctm_reply_test {

namespace {

TEST(ConsoleReply, AllocatedReplyArrivesAtThePersTask) {
    const auto r = drvtest::OnBoard([] {
        SICCTM_Reply* reply = SICCTM_AllocReply(27);
        EXPECT_EQ(reply->header.length, 640);
        EXPECT_EQ(reply->header.kind, OS_MSG_KIND_HEAP_BUILT);
        EXPECT_EQ(reply->body.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(reply->body.command, 27u);
        sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
        sidata_AddInt32s(&reply->body.results, -5);
        SICCTM_PostReply(reply);

        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        const auto* got = reinterpret_cast<const SICCTM_Reply*>(b + 1);
        EXPECT_EQ(got->header.number, SICCTM_MSG_REPLY);
        EXPECT_EQ(got->header.length, 640);
        EXPECT_EQ(got->body.command, 27u);
        EXPECT_EQ(sidata_GetInt32sCount(&got->body.results), 1u);
        EXPECT_EQ(sidata_GetInt32s(&got->body.results, 0), -5);
        OS_MsgDone(q, got->header.number);
        EXPECT_EQ(OS_QueueTake(q), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sicctm_reply_test
