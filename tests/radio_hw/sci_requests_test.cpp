// The serial command interface's data requests (0x1435) and the work its
// close operation and timers move into the "PERS task".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_services.h"
#include "data_services/rds_status_txn.h"
#include "drivers/driver_support.h"
#include "radio_hw/sci_requests.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"

namespace sci_requests_test {

namespace {

// A 0x1435 request as its receiver, the radio data services, reads it.
struct Sent {
    RDS_StatusRequest request;
    uint16_t at28;  // u16 0 after the extra value
};

// The 0x1435 requests queued for the "PERS task".
std::vector<Sent> Requests() {
    std::vector<Sent> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        EXPECT_EQ(msg->number, SCI_MSG_DATA_REQUEST);
        EXPECT_EQ(msg->length, SCI_DATA_REQUEST_BYTES);
        const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
        Sent m{};
        RDS_DecodeStatusRequest(bytes, &m.request);
        m.at28 = static_cast<uint16_t>(bytes[28] << 8 | bytes[29]);
        out.push_back(m);
        OS_MsgDone(q, msg->number);
    }
    return out;
}

uint16_t g_channel = 0;
uint16_t Channel() { return g_channel; }
void SetProviders(CP_ChannelQuery* query, CP_ChannelGetter* getter) {
    CP_InstallChannelProvider(query);
    CP_InstallChannelGetter(getter);
}

struct TypedCase {
    const char* payload;
    uint32_t result;
    uint32_t kind;
    uint32_t number;
    uint16_t extra;
};

// Selector, number, trailing digits; refusals send nothing.
const TypedCase kTyped[] = {
    {"512343", 0, 4, 1234, 3},
    {"8123407", 0, 8, 1234, 7},
    {"11234", 0, 5, 1234, 0},
    {"2987", 0, 3, 987, 0},
    {"31", 0, 9, 1, 0},
    {"400001234", 0, 10, 1234, 0},
    {"6123", 3, 0, 0, 0},    // no such selector
    {"1", 3, 0, 0, 0},       // no number
    {"53", 3, 0, 0, 0},      // '5' needs a number and a digit
    {"807", 3, 0, 0, 0},     // '8' needs a number and two digits
    {"512a43", 3, 0, 0, 0},  // not a digit in the number
    {"81234x7", 3, 0, 0, 0}, // not a digit in the extra value
};

TEST(SciRequests, TypedRequestsAndRefusals) {
    const drvtest::Result r = drvtest::OnBoard([] {
        RDS_ResetStandIns();
        g_channel = 17;
        SetProviders(nullptr, Channel);
        for (const TypedCase& c : kTyped) {
            SCOPED_TRACE(c.payload);
            EXPECT_EQ(SCI_SendMsg1435Typed(static_cast<uint32_t>(std::strlen(c.payload)), c.payload), c.result);
            const std::vector<Sent> sent = Requests();
            if (c.result != 0) {
                EXPECT_TRUE(sent.empty());
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            const RDS_StatusRequest& m = sent[0].request;
            EXPECT_EQ(m.node, OS_GetLocalNodeId());
            EXPECT_EQ(m.sub_address, 1);
            EXPECT_EQ(m.kind, c.kind);
            EXPECT_EQ(m.destination, c.number);
            EXPECT_EQ(m.status, c.extra);  // the extra value stands at 26
            EXPECT_EQ(m.group, 0);
            EXPECT_EQ(sent[0].at28, 0);
            EXPECT_EQ(m.channel, 17);  // no configuration: the current channel
        }
        SetProviders(nullptr, nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SciRequests, NumberRequestCarriesTheCurrentChannel) {
    const drvtest::Result r = drvtest::OnBoard([] {
        g_channel = 0x0123;
        SetProviders(nullptr, Channel);
        EXPECT_EQ(SCI_SendMsg1435Number(4, "1234"), 0u);
        std::vector<Sent> sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].request.kind, 0u);
        EXPECT_EQ(sent[0].request.destination, 1234u);
        EXPECT_EQ(sent[0].request.group, 1);
        EXPECT_EQ(sent[0].request.status, 1);
        EXPECT_EQ(sent[0].at28, 0);
        EXPECT_EQ(sent[0].request.channel, 0x0123);
        // Malformed numbers send nothing.
        EXPECT_EQ(SCI_SendMsg1435Number(4, "12a4"), 3u);
        EXPECT_EQ(SCI_SendMsg1435Number(0, ""), 3u);
        EXPECT_TRUE(Requests().empty());
        SetProviders(nullptr, nullptr);
        EXPECT_EQ(SCI_SendMsg1435Number(1, "9"), 0u);
        sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].request.channel, CP_CHANNEL_NONE);
    });
    EXPECT_FALSE(r.fatal);
}

// The close operation and both timer expiries only post: each hands one
// call-message to the "PERS task", where the interface's step runs (the
// receive timer's step is recorded; the link's own steps are tested with it).
TEST(SciPort, CloseAndTimersOnlyPostToThePersTask) {
    const drvtest::Result r = drvtest::OnBoard([] {
        const uint32_t before = STANDIN_Count("SCI_OnReceiveTimer");
        SCI_ReceiveTimerExpiry();
        EXPECT_EQ(STANDIN_Count("SCI_OnReceiveTimer"), before) << "posted, not yet run";
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
        EXPECT_EQ(STANDIN_Count("SCI_OnReceiveTimer"), before + 1);
        SCI_DelayTimerExpiry();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
        SCI_PortCloseOp(nullptr);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sci_requests_test
