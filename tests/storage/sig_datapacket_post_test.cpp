// The analog data packet request: posted as call-messages to the "CP task",
// each with its own copy, handled in posting order.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/driver_support.h"
#include "signalling/packets/sig_packets.h"
#include "storage/sig_datapacket_post.h"

namespace sig_datapacket_post_test {

namespace {

TEST(SigDataPacketPost, TwoRequestsArriveInOrderWithTheirOwnCopies) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_DataPacketResetForTest();
        SIG_DataPacketRequest req{0, 0x1111, 0};
        SIG_PostDataPacketSend(&req);
        req = SIG_DataPacketRequest{2, 0x2222, 0x0180};  // the caller reuses its record
        SIG_PostDataPacketSend(&req);
        req = SIG_DataPacketRequest{};
        EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 0);  // nothing runs in the caller's task

        OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
        const uint16_t values[] = {0x1111, 0x2222};
        const uint16_t headers[] = {0xD000, 0x8001};
        for (int i = 0; i < 2; ++i) {
            OS_MessageBlock* b = OS_QueueTake(q);
            ASSERT_NE(b, nullptr);
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            ASSERT_EQ(call->header.number, OS_MSG_CALL);
            EXPECT_EQ(call->payload_size, 8u);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_MsgDone(q, call->function);
            EXPECT_EQ(SIG_DataPacketGetView()->nextValue, values[i]);
            EXPECT_EQ(SIG_DataPacketGetView()->nextType, headers[i]);
        }
        EXPECT_EQ(OS_QueueTake(q), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_datapacket_post_test
