// Tier III data messages and the offer listeners: what a request hands to
// layer 2 by mode and options, the one result post of every path (layer-2
// statuses, nothing to send, a refused send, another owner seizing the
// channel), the packet-data bearer's send request through the request table,
// received data by type and address, and the two listeners taking the radio
// resource from the arbiter before they answer an offer. Layer 2's send and
// control slots are recorders the tests complete.
#include "dmr_tier3/pdu/t3_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "tests/dmr_tier3/t3_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_data_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

constexpr uint16_t kCc = 0x4000 | 0x021;
constexpr uint32_t kTo = 0x00ABCD;

struct Sent {
    uint16_t channel;
    uint32_t type;
    uint8_t kind;
    uint32_t destination;
    std::vector<uint8_t> bytes;
    uint8_t burstOption;
    uint32_t count;
    uint32_t priority;
    DMR_L2DataContext context;
    DMR_L2Completion* completion;
    uint16_t handle;
};
std::vector<Sent> g_sent;
bool g_refuse = false;
std::vector<std::pair<uint16_t, uint32_t>> g_controls;
std::vector<uint32_t> g_consumer;

uint16_t RecordSend(uint16_t channel, uint32_t type, uint8_t kind, uint32_t destination, UTIL_Pbuf* payload,
                    uint8_t burstOption, const DMR_L2BurstTime*, uint32_t count, uint32_t priority,
                    const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    if (g_refuse) return 0;
    Sent s{channel, type, kind, destination, {}, burstOption, count, priority, *context, completion,
           static_cast<uint16_t>(0x40 + g_sent.size())};
    s.bytes.resize(UTIL_PbufLength(payload));
    UTIL_PbufCopyOut(payload, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 0);
    UTIL_PbufFreeChain(payload);
    g_sent.push_back(s);
    return s.handle;
}
uint32_t RecordControl(uint16_t handle, uint32_t reason) {
    g_controls.emplace_back(handle, reason);
    return DMR_L2_STATUS_DONE;
}
void Consumer(uint32_t word) { g_consumer.push_back(word); }

unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code;
    return n;
}

void Settle() {
    while (RunCalls(OS_TASK_PERS) + RunCalls(OS_TASK_CP) != 0) {
    }
}

// The results posted to the application since the boot.
std::vector<uint32_t> Results() {
    std::vector<uint32_t> out;
    const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_ALERT_KIND, nullptr);
    uint8_t last[TRKAPP_POST_MAX_SIZE];
    if (n != 0) {
        TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_ALERT_KIND, last);
        out.assign(n - 1, 0xEEEE);  // earlier ones are not kept
        out.push_back(be::Get32(last));
    }
    return out;
}

// Layer 2 completes the last send with the status.
void Complete(uint32_t status) {
    const Sent s = g_sent.back();
    s.completion(s.channel, s.type, s.handle, status);
    Settle();
}

// A boot with the job queue open, call control idle with the recording PDU
// consumer, layer 2's send and control slots recording, the radio on the
// control channel kCc.
class T3Data : public trktest::TrunkedDbFixture {
protected:
    drvtest::Result Boot(const std::function<void()>& body) {
    return OnBoard([&body] {
        SYSERR_ResetForTest();
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_JobQueueForgetForTest();
        T3_JobQueueOpen();
        T3_CallControlForgetForTest();
        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        T3_SetPduConsumer(Consumer);
        T3_DataForgetForTest();
        DMR_L2ClearOwnerListener();
        DMR_TxSvcResetForTest();
        CP_ArbiterResetForTest();
        TRKAPP_PostsResetForTest();
        DMR_L2OpsResetForTest();
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordSend;
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->control = RecordControl;
        g_sent.clear();
        g_controls.clear();
        g_consumer.clear();
        g_refuse = false;
        TRK_SetControlChannel(kCc, 0, 0, 0);
        t3test::InstallIdentities();
        body();
        T3_DataForgetForTest();
        T3_CallControlForgetForTest();
        T3_JobQueueForgetForTest();
    });
    }
};

T3_DataRequest Request(uint32_t mode, const uint8_t* data, uint16_t length) {
    T3_DataRequest r{};
    r.destination = kTo;
    r.mode = mode;
    r.data = data;
    r.length = length;
    return r;
}

// ---------------------------------------------------------------- sending

// Each mode goes to layer 2 as its data type with the request's data, kind
// byte and parameter fields on the current control channel; a bad mode is
// reported and fails without a send.
TEST_F(T3Data, ModesOptionsAndParametersReachLayer2) {
    struct Case {
        uint32_t mode;
        uint8_t flag;
        uint8_t options;
        uint32_t type;  // 0: nothing sent
        uint8_t kind;
    };
    const Case cases[] = {
        {0, 0, 0, 15, 0x08},     // rate 1/2 by default
        {1, 1, 1, 7, 0x05},      // group, rate 3/4
        {2, 1, 2, 9, 0x01},      // group, rate 1
        {3, 0, 0x0E, 6, 0x12},   // rate 1, confirmed, compressed
        {3, 0, 0x04 | 1, 6, 0x06},
        {4, 0, 0, 0, 0},
    };
    const auto r = Boot([&cases] {
        const uint8_t data[] = {1, 2, 3, 4, 5};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mode);
            g_sent.clear();
            g_consumer.clear();
            SYSERR_ResetForTest();
            T3_DataRequest q = Request(c.mode, data, sizeof data);
            q.flag = c.flag;
            q.options = c.options;
            q.sourcePort = 3;
            q.destinationPort = 4;
            q.format = 0x21;
            q.status = 0x3FF;
            q.padBits = 8;
            T3_DataStart(&q);
            if (c.type == 0) {
                EXPECT_TRUE(g_sent.empty());
                EXPECT_EQ(Reports(T3_ERR_DATA_MODE), 1u);
                EXPECT_EQ(g_consumer, std::vector<uint32_t>{T3_DATA_FAILED});
                continue;
            }
            ASSERT_EQ(g_sent.size(), 1u);
            const Sent& s = g_sent[0];
            EXPECT_EQ(s.channel, kCc);
            EXPECT_EQ(s.type, c.type);
            EXPECT_EQ(s.kind, c.kind);
            EXPECT_EQ(s.destination, kTo);
            EXPECT_EQ(s.bytes, std::vector<uint8_t>(data, data + sizeof data));
            EXPECT_EQ(s.burstOption, 1);
            EXPECT_EQ(s.count, 2u);
            EXPECT_EQ(s.priority, 1u);
            EXPECT_EQ(s.context.sp, 3);
            EXPECT_EQ(s.context.dp, 4);
            EXPECT_EQ(s.context.dd_format, 0x21u);
            EXPECT_EQ(s.context.status, 0x3FF);
            EXPECT_EQ(s.context.trailing_pad_bits, 8);
            Complete(DMR_L2_STATUS_DONE);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Layer 2's completion maps to one result, posted to the application and to
// call control's PDU consumer; a completion for another handle is ignored.
TEST_F(T3Data, Layer2StatusGivesOneResult) {
    struct Case {
        uint32_t status;
        uint32_t result;
    };
    const Case cases[] = {{0, 0}, {4, 1}, {5, 5}, {9, 5}, {11, 6}, {2, 4}, {8, 4}};
    const auto r = Boot([&cases] {
        const uint8_t data[] = {0x55};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            TRKAPP_PostsResetForTest();
            g_consumer.clear();
            const T3_DataRequest q = Request(1, data, 1);
            T3_DataStart(&q);
            ASSERT_TRUE(T3_DataStartedForTest());
            const Sent s = g_sent.back();
            s.completion(s.channel, s.type, static_cast<uint16_t>(s.handle + 100), 0);
            Settle();
            EXPECT_TRUE(T3_DataStartedForTest()) << "another handle's completion";
            Complete(c.status);
            EXPECT_FALSE(T3_DataStartedForTest());
            EXPECT_EQ(Results(), std::vector<uint32_t>{c.result});
            EXPECT_EQ(g_consumer, std::vector<uint32_t>{c.result});
            Complete(c.status);
            EXPECT_EQ(g_consumer.size(), 1u) << "a second completion is stale";
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Nothing to send (no request, no data outside mode 2) is reported and
// answered with 2; a status message (mode 2) goes without data; a send layer
// 2 refuses fails with 4.
TEST_F(T3Data, NothingToSendOrRefused) {
    const auto r = Boot([] {
        T3_DataStart(nullptr);
        EXPECT_EQ(Reports(T3_ERR_DATA_NOTHING), 1u);
        const T3_DataRequest empty = Request(1, nullptr, 0);
        T3_DataStart(&empty);
        const uint8_t data[] = {1};
        const T3_DataRequest zero = Request(0, data, 0);
        T3_DataStart(&zero);
        EXPECT_EQ(Reports(T3_ERR_DATA_NOTHING), 3u);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(g_consumer, (std::vector<uint32_t>{2, 2, 2}));

        const T3_DataRequest status = Request(2, nullptr, 0);
        T3_DataStart(&status);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].type, 9u);
        EXPECT_TRUE(g_sent[0].bytes.empty());
        Complete(0);

        g_refuse = true;
        const T3_DataRequest refused = Request(1, data, 1);
        T3_DataStart(&refused);
        EXPECT_FALSE(T3_DataStartedForTest());
        EXPECT_EQ(g_consumer.back(), T3_DATA_FAILED);
        EXPECT_EQ(g_consumer.size(), 5u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Channel-owner events while enabled: another radio seizing the channel
// aborts the transfer in layer 2 with one result 4 (layer 2's late
// completion is stale) and makes the next request fail at once until the
// channel is free; releases, no owner and the own address change nothing;
// disabled, the events are not heard.
TEST_F(T3Data, AnotherOwnerSeizingTheChannelAbortsTheTransfer) {
    const auto r = Boot([] {
        const uint32_t own = TRK_GetOwnAddress().value;
        const uint8_t data[] = {9, 8};
        T3_DataEnable();
        const T3_DataRequest q = Request(1, data, 2);
        T3_DataStart(&q);
        ASSERT_EQ(g_sent.size(), 1u);
        DMR_L2NotifyOwner(DMR_L2_OWNER_RELEASED, 1, 0x5555, 0);
        DMR_L2NotifyOwner(DMR_L2_OWNER_SEIZED, DMR_L2_OWNER_NONE, 0x5555, 0);
        DMR_L2NotifyOwner(DMR_L2_OWNER_SEIZED, 1, own, 0);
        EXPECT_TRUE(T3_DataStartedForTest());
        EXPECT_TRUE(g_consumer.empty());

        DMR_L2NotifyOwner(DMR_L2_OWNER_SEIZED, 1, 0x5555, 0);
        EXPECT_FALSE(T3_DataStartedForTest());
        EXPECT_EQ(g_controls, (std::vector<std::pair<uint16_t, uint32_t>>{{g_sent[0].handle, 3}}));
        EXPECT_EQ(g_consumer, std::vector<uint32_t>{T3_DATA_FAILED});
        Complete(DMR_L2_STATUS_CANCELLED);
        EXPECT_EQ(g_consumer.size(), 1u) << "one result post";
        EXPECT_EQ(Results().size(), 1u);

        T3_DataStart(&q);
        EXPECT_EQ(g_sent.size(), 1u) << "the channel is someone else's";
        EXPECT_EQ(g_consumer.back(), T3_DATA_FAILED);
        T3_DataChannelFree();
        T3_DataStart(&q);
        EXPECT_EQ(g_sent.size(), 2u);

        T3_DataDisable();
        DMR_L2NotifyOwner(DMR_L2_OWNER_SEIZED, 1, 0x5555, 0);
        EXPECT_TRUE(T3_DataStartedForTest()) << "not listening";
        Complete(0);
        EXPECT_EQ(g_consumer, (std::vector<uint32_t>{4, 4, 0}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// One transfer at a time: a request that comes while another is in layer 2
// aborts that one there, which gets its own result 4, and goes out itself.
TEST_F(T3Data, ASecondRequestEndsTheFirstWithItsOwnResult) {
    const auto r = Boot([] {
        const uint8_t data[] = {1, 2};
        const T3_DataRequest first = Request(1, data, 2);
        T3_DataStart(&first);
        const T3_DataRequest second = Request(0, data, 1);
        T3_DataStart(&second);
        ASSERT_EQ(g_sent.size(), 2u);
        EXPECT_EQ(g_controls, (std::vector<std::pair<uint16_t, uint32_t>>{{g_sent[0].handle, 3}}));
        EXPECT_EQ(g_consumer, std::vector<uint32_t>{T3_DATA_FAILED});
        g_sent[0].completion(g_sent[0].channel, g_sent[0].type, g_sent[0].handle, DMR_L2_STATUS_CANCELLED);
        Settle();
        EXPECT_EQ(g_consumer.size(), 1u) << "the first's late completion is stale";
        Complete(0);
        EXPECT_EQ(g_consumer, (std::vector<uint32_t>{4, 0}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A request that came with its data buffer (the trunked application's heap
// copy of a terminal's block) frees it on every path that ends it: layer 2's
// completion, a refused send, nothing to send, a second request, and a
// request that reaches the transfer through the application's request
// table. A caller's own data (T3_DataStart) is never freed.
TEST_F(T3Data, AHandedOverDataBufferIsFreedWhenItsRequestEnds) {
    const auto r = Boot([] {
        const auto live = [] {
            OS_HeapStats s{};
            OS_HeapGetStats(&s);
            return s.live_count;
        };
        const auto buffer = [](uint16_t n) {
            auto* p = static_cast<uint8_t*>(OS_Malloc(n != 0 ? n : 1));
            std::memset(p, 0x5A, n != 0 ? n : 1);
            return p;
        };
        const uint32_t before = live();

        T3_DataRequest q = Request(1, buffer(3), 3);
        T3_DataStartOwned(&q);
        EXPECT_EQ(live(), before + 1) << "held while layer 2 sends";
        EXPECT_EQ(g_sent.back().bytes, std::vector<uint8_t>(3, 0x5A));
        Complete(0);
        EXPECT_EQ(live(), before) << "delivered";

        g_refuse = true;
        q = Request(1, buffer(2), 2);
        T3_DataStartOwned(&q);
        EXPECT_EQ(live(), before) << "refused by layer 2";
        g_refuse = false;

        q = Request(0, buffer(0), 0);
        T3_DataStartOwned(&q);
        EXPECT_EQ(live(), before) << "nothing to send";

        q = Request(1, buffer(2), 2);
        T3_DataStartOwned(&q);
        const uint8_t mine[] = {7};
        const T3_DataRequest second = Request(1, mine, 1);
        T3_DataStart(&second);
        EXPECT_EQ(live(), before) << "ended by a second request";
        Complete(0);
        EXPECT_EQ(mine[0], 7);

        uint8_t block[32] = {};
        be::Put32(block + 4, kTo);
        be::Put32(block + 8, 1);
        be::Put16(block + 24, 4);
        be::Put32(block + 28, OS_PtrToU32(buffer(4)));
        T3_AppRequestOps.op[T3_REQ_DATA_MESSAGE](block);
        Settle();
        ASSERT_TRUE(T3_DataStartedForTest());
        Complete(0);
        EXPECT_EQ(live(), before) << "through the application's request table";
        EXPECT_EQ(g_consumer, (std::vector<uint32_t>{0, 4, 2, 4, 0, 0}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// With the conventional PDU service running the channel is asked for first
// (a wake-up preamble to the destination); an owner seizing the channel
// meanwhile cancels that request and fails the transfer once.
TEST_F(T3Data, ThePduServiceIsAskedForTheChannel) {
    const auto r = Boot([] {
        DMR_TxSvcInit(1, 0, t3test::kOwn, 500, 3, 0);
        T3_DataEnable();
        const uint8_t data[] = {1};
        T3_DataRequest q = Request(1, data, 1);
        q.flag = 1;
        T3_DataStart(&q);
        EXPECT_TRUE(g_sent.empty() || g_sent.back().type == DMR_L2_SVC_WAKEUP) << "no data before the channel";
        DMR_TxSvcState svc{};
        DMR_TxSvcGetStateForTest(&svc);
        EXPECT_EQ(svc.running, 1);
        EXPECT_EQ(svc.kind, 0) << "a preamble";
        DMR_L2NotifyOwner(DMR_L2_OWNER_SEIZED, 1, 0x5555, 0);
        DMR_TxSvcGetStateForTest(&svc);
        EXPECT_EQ(svc.running, 0) << "the request is cancelled";
        EXPECT_EQ(g_consumer, std::vector<uint32_t>{T3_DATA_FAILED});
        DMR_TxSvcStop();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The packet-data bearer's 36-byte send request goes through the request
// table's data-message job: the transfer sees its destination, mode, send
// options, data and length intact, and its result reaches the consumer.
TEST_F(T3Data, BearerSendRequestThroughTheRequestTable) {
    const auto r = Boot([] {
        uint8_t datagram[40];
        for (uint8_t i = 0; i < sizeof datagram; ++i) datagram[i] = static_cast<uint8_t>(0xA0 + i);
        DMR_PdSendRequest req{};
        req.kind = 1;
        req.destination = DMR_PD_IP_GATEWAY;
        req.three = 3;
        req.sendOptions = 1 | 4;  // rate 3/4, confirmed
        req.eight = 8;
        req.data = datagram;
        req.length = sizeof datagram;
        T3_PdSendJob(&req);
        req = DMR_PdSendRequest{};  // the job has its own copy
        Settle();
        ASSERT_EQ(g_sent.size(), 1u);
        const Sent& s = g_sent[0];
        EXPECT_EQ(s.destination, DMR_PD_IP_GATEWAY);
        EXPECT_EQ(s.type, DMR_L2_SVC_IP);
        EXPECT_EQ(s.kind, DMR_L2_FLAG_RATE_3_4 | DMR_L2_FLAG_CONFIRMED);
        EXPECT_EQ(s.bytes, std::vector<uint8_t>(datagram, datagram + sizeof datagram));
        EXPECT_EQ(s.context.trailing_pad_bits, 8);
        Complete(0);
        EXPECT_EQ(g_consumer, std::vector<uint32_t>{0});
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- receiving

// Data for the radio is delivered by type with the source, flags and
// parameter fields and a heap copy of the data; group data needs the group
// bit; types 4..6 and data for others are dropped; an unknown type is
// reported. The chain is freed in every case.
TEST_F(T3Data, ReceivedDataByTypeAndAddress) {
    struct Case {
        uint32_t type;
        uint32_t destination;
        uint8_t flags;
        int kind;          // data kind posted, -1 none
        uint8_t delivery;  // delivery flags
        unsigned reports;  // of 104
    };
    const Case cases[] = {
        {7, t3test::kOwn, 0x00, 1, 2, 0},
        {8, t3test::kGroup, 0x01 | 0x04, 0, 1, 0},
        {8, t3test::kListed, 0x08 | 0x02 | 0x10 | 0x01, 0, 0x0C, 0},
        {8, t3test::kGroup, 0x00, -1, 0, 0},  // group data without the group bit
        {9, t3test::kOwn, 0x00, 2, 2, 0},
        {15, t3test::kOwn, 0x00, 0, 2, 0},
        {6, t3test::kOwn, 0x00, -1, 0, 0},
        {5, t3test::kOwn, 0x00, -1, 0, 0},
        {7, 0x00BEEF, 0x00, -1, 0, 0},
        {12, t3test::kOwn, 0x00, -1, 0, 1},
    };
    const auto r = Boot([&cases] {
        const uint8_t bytes[] = {0x11, 0x22, 0x33};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " to " << c.destination);
            TRKAPP_PostsResetForTest();
            SYSERR_ResetForTest();
            DMR_L2DataContext context{};
            context.sp = 7;
            context.dp = 9;
            context.dd_format = 0x12;
            context.status = 0x155;
            context.trailing_pad_bits = 8;
            uint8_t answer = 0xFF;
            T3_DataOnReceive(c.type, c.flags, 0x004321, c.destination, UTIL_PbufAllocCopy(bytes, sizeof bytes), kCc,
                             nullptr, &context, &answer);
            EXPECT_EQ(Reports(T3_ERR_DATA_RX_TYPE), c.reports);
            uint8_t d[TRKAPP_POST_MAX_SIZE] = {};
            const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_BLOCK, d);
            if (c.kind < 0) {
                EXPECT_EQ(n, 0u);
                continue;
            }
            ASSERT_EQ(n, 1u);
            EXPECT_EQ(be::Get32(d + T3_DATA_BLOCK_FORMAT_AT), TRK_GetOwnAddress().format);
            EXPECT_EQ(be::Get32(d + T3_DATA_BLOCK_SOURCE_AT), 0x004321u);
            EXPECT_EQ(d[T3_DATA_BLOCK_GROUP_AT], c.flags & 1);
            EXPECT_EQ(d[T3_DATA_BLOCK_DELIVERY_AT], c.delivery);
            EXPECT_EQ(d[T3_DATA_BLOCK_KIND_AT], c.kind);
            EXPECT_EQ(d[T3_DATA_BLOCK_SOURCE_PORT_AT], 7);
            EXPECT_EQ(d[T3_DATA_BLOCK_DESTINATION_PORT_AT], 9);
            EXPECT_EQ(be::Get16(d + T3_DATA_BLOCK_DD_FORMAT_AT), 0x12);
            EXPECT_EQ(be::Get16(d + T3_DATA_BLOCK_STATUS_AT), 0x155);
            EXPECT_EQ(be::Get16(d + T3_DATA_BLOCK_PAD_BITS_AT), 8);
            ASSERT_EQ(be::Get16(d + T3_DATA_BLOCK_LENGTH_AT), sizeof bytes);
            auto* copy = OS_U32ToPtr<uint8_t>(be::Get32(d + T3_DATA_BLOCK_DATA_AT));
            EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
            // The buffer went with the post: the application's handler frees it.
            RunCalls(OS_TASK_PERS);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- offer listeners

CP_ArbiterClient g_rival{};
void RivalIgnored(uint32_t*) {}
void RivalPreempted(uint32_t*) { CP_ArbiterRelease(&g_rival); }

uint32_t Answers(uint32_t* lastAccept) {
    uint32_t number = 0;
    return T3_OfferAnswersForTest(&number, lastAccept);
}

// Each offer sub-kind asks the arbiter at its own priority (a voice page 29,
// ambient listening 16); data offers are left to the bearer.
TEST_F(T3Data, OfferSubKindsAskTheArbiterAtTheirPriority) {
    struct Case {
        uint8_t sub;
        uint32_t priority;  // 0: no request
    };
    const Case cases[] = {{0, 29}, {2, 16}, {1, 0}};
    const auto r = Boot([&cases] {
        T3_OfferListenerInit();
        EXPECT_EQ(T3_DataListenersForTest(), 2u);
        for (const Case& c : cases) {
            SCOPED_TRACE(int{c.sub});
            T3_OfferService(T3_OFFER_VOICE_CALL, c.sub, T3_AddressPair{{1, 0x0003EA}});
            RunCalls(OS_TASK_PERS);
            EXPECT_EQ(CP_ArbiterGetOwnerPriority(), c.priority);
            Settle();
            T3_DeliverStateForTest(1);  // the call ends: the resource goes back
            Settle();
            EXPECT_EQ(CP_ArbiterState(), 0u);
        }
        T3_OfferListenerExit();
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
        Settle();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The voice listener's life: granted, it accepts the page; a new page during
// the call ends the call and is accepted when the call's outcome comes; a
// client of higher priority pre-empts it (the call is cancelled, the
// outcome hands the resource over); told to wait, it refuses the page as
// busy.
TEST_F(T3Data, VoiceListenerGrantPageDuringCallPreemptionAndWait) {
    const auto r = Boot([] {
        T3_OfferListenerInit();
        CP_ArbiterRegister(&g_rival, RivalIgnored, RivalPreempted, RivalIgnored, 0);
        uint32_t accept = 0;

        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, 0x0003EA}});
        Settle();
        EXPECT_EQ(T3_DataOfferStateForTest(2), uint32_t{T3_OFFER2_GRANTED});
        EXPECT_EQ(Answers(&accept), 1u);
        EXPECT_EQ(accept, 1u);

        // A second page during the call: the call is cancelled first.
        const uint32_t jobs = T3_JobCount();
        T3_OfferService(T3_OFFER_VOICE_CALL, 2, T3_AddressPair{{1, 0x0003EB}});
        EXPECT_EQ(T3_DataOfferStateForTest(2), uint32_t{T3_OFFER2_PREEMPTED_GRANTED});
        EXPECT_EQ(T3_JobCount(), jobs + 1) << "the cancel job";
        T3_JobQueueForgetForTest();
        T3_JobQueueOpen();
        T3_DeliverStateForTest(1);
        Settle();
        EXPECT_EQ(T3_DataOfferStateForTest(2), uint32_t{T3_OFFER2_GRANTED});
        EXPECT_EQ(Answers(&accept), 2u) << "the new page accepted";
        EXPECT_EQ(accept, 1u);

        // A client of higher priority takes the resource.
        // The cancel ends the attempt: its outcome releases the resource.
        const uint32_t events = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, nullptr);
        CP_ArbiterRequest(&g_rival, 40);
        Settle();
        EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, nullptr), events + 1) << "the call cancelled";
        EXPECT_EQ(T3_DataOfferStateForTest(2), uint32_t{T3_OFFER2_IDLE});
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 40u) << "the rival holds it";

        // While the rival holds it a page is refused as busy.
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, 0x0003EC}});
        Settle();
        EXPECT_EQ(T3_DataOfferStateForTest(2), uint32_t{T3_OFFER2_IDLE});
        EXPECT_EQ(Answers(&accept), 3u);
        EXPECT_EQ(accept, 0u) << "refused";

        CP_ArbiterRelease(&g_rival);
        CP_ArbiterUnregister(&g_rival, nullptr);
        T3_OfferListenerExit();
        Settle();
        EXPECT_EQ(CP_ArbiterState(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_data_test
