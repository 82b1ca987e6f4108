// OTAP bearers, address table, transmit queue, receive flow control and the
// UDP bearer's configuration and socket steps.
#include "otap/otap_bearer.h"

#include <gtest/gtest.h>

#include "tests/otap/otap_support.h"

namespace otap_bearer_test {

namespace {

using namespace otaptest;

// The tests share the fixture and add no members of their own. Their bodies run through OnBoard
// below, which prepares the modules first.
class OtapBearer : public OtapFixture {};

// Runs a test body after FreshModules within the same board run, so one test's tables, queue and
// socket state do not reach the next. The body is copied into the inner lambda. An ASSERT in a
// body returns only from that body's lambda, so cleanup written after it is skipped.
template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        FreshModules();
        body();
    });
    // A fatal stop on the board is returned as a result, so it has to be turned into a test
    // failure here.
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Add, Start and Remove return the best entry after the change. The lower metric wins, and the
// higher rate decides between equal metrics.
TEST_F(OtapBearer, RankingByMetricThenRate) {
    OnBoard([] {
        OTAP_BearerTableCreate();
        const OTAP_BearerEntry dialup{kRadio, kDialup};
        const OTAP_BearerEntry packet{0x0A000001, {1, 200, 4800, 3, 2}};
        // The entry is stored although no best is named yet; Start then finds it.
        EXPECT_EQ(OTAP_BearerTableAdd(&dialup), nullptr) << "not started: no best";
        EXPECT_EQ(OTAP_BearerTableStart()->bearerId, kRadio);
        EXPECT_EQ(OTAP_BearerTableAdd(&packet)->bearerId, 0x0A000001u) << "metric 3 beats 15";
        const OTAP_BearerEntry faster{0x0A000002, {0, 1500, 460800, 3, 0}};
        // Both have metric 3, so 460800 against 4800 decides.
        EXPECT_EQ(OTAP_BearerTableAdd(&faster)->bearerId, 0x0A000002u) << "equal metrics: the faster";
        // The same id again replaces its entry.
        const OTAP_BearerEntry slower{0x0A000002, {0, 1500, 2400, 3, 0}};
        // The replacement drops the rate from 460800 to 2400. The metrics are still equal, so the
        // entry with 4800 leads again.
        EXPECT_EQ(OTAP_BearerTableAdd(&slower)->bearerId, 0x0A000001u);
        // Four adds but three ids: a second entry for 0x0A000002 would make this 4.
        EXPECT_EQ(OTAP_BearerTableCount(), 3u);
        EXPECT_EQ(OTAP_BearerTableRemove(0x99)->bearerId, 0x0A000001u) << "unknown id: nothing changes";
        EXPECT_EQ(OTAP_BearerTableRemove(0x0A000001)->bearerId, 0x0A000002u);
        EXPECT_EQ(OTAP_BearerTableRemove(0x0A000002)->bearerId, kRadio);
        // Removing the last entry leaves no best, which is reported as null.
        EXPECT_EQ(OTAP_BearerTableRemove(kRadio), nullptr);
        OTAP_BearerTableDestroy();
    });
}

// An id holds a first and an optional second key. Find goes from a first key back to its id and
// answers 0 when nothing matches, although 0 is also an id that can be set.
TEST_F(OtapBearer, AddressTable) {
    OnBoard([] {
        const OTAP_AddressKey a{1, 10}, b{2, 20}, c{3, 30};
        EXPECT_TRUE(OTAP_AddressTableSet(0, &a, &b));
        EXPECT_TRUE(OTAP_AddressTableSet(7, &c, nullptr));
        EXPECT_EQ(OTAP_AddressTableFind(&c), 7u);
        EXPECT_EQ(OTAP_AddressTableFind(&b), 0u) << "second keys are not looked up";
        const OTAP_AddressKey none{9, 9};
        EXPECT_EQ(OTAP_AddressTableFind(&none), 0u);
        // Id 0 already exists, so this overwrites both of its keys and uses no further place. The
        // capacity check below depends on that.
        EXPECT_TRUE(OTAP_AddressTableSet(0, &c, &a));  // replaced in place
        EXPECT_EQ(OTAP_AddressTableFirst(0)->address, 3u);
        EXPECT_EQ(OTAP_AddressTableSecond(0)->address, 1u);
        // Id 7 was set with a null second key, and it reads back as null rather than as a zero
        // key.
        EXPECT_EQ(OTAP_AddressTableSecond(7), nullptr);
        // Ids 0 and 7 hold two places, so these eight new ids bring the table to exactly ten.
        for (uint32_t id = 100; id < 108; ++id) EXPECT_TRUE(OTAP_AddressTableSet(id, &a, &a));
        EXPECT_FALSE(OTAP_AddressTableSet(200, &a, &a)) << "ten entries at most";
        OTAP_AddressTableClear();
        EXPECT_EQ(OTAP_AddressTableFirst(0), nullptr);
    });
}

// Configuring sets limits, timers and addresses at once, but the socket is only being opened when
// the call returns.
TEST_F(OtapBearer, DialupRecordConfiguresProfileZero) {
    LoadOtap();
    OnBoard([] {
        ASSERT_TRUE(OTAP_UdpBearerConfigure(kEntity, kRadio, 0, 0, 1500, 115200));
        // 1500 less 28 bytes of IP and UDP headers (20 + 8).
        EXPECT_EQ(OTAP_UdpMaxDatagramSize(), 1472u);
        // Air time counts the headers too: 1472 + 28 = 1500 bytes at 115200 / 8 = 14400 bytes a
        // second, which integer division makes 104 ms.
        EXPECT_EQ(OTAP_UdpTransmitTimeMs(1472), 1500u * 1000 / 14400);
        EXPECT_EQ(OTAP_UdpTimeAMs(), 60000u);
        EXPECT_EQ(OTAP_UdpTimeBMs(), 10000u);
        EXPECT_EQ(OTAP_UdpProfileValue(), 1u);
        const OTAP_AddressKey* server = OTAP_AddressTableFirst(0);
        ASSERT_NE(server, nullptr);
        // Id 0 holds the server's two addresses, which differ only in the port; the entity's own
        // address is stored under kEntity.
        EXPECT_STREQ(OTAP_UdpAddressText(server), "192.0.2.2:4000");
        EXPECT_STREQ(OTAP_UdpAddressText(OTAP_AddressTableSecond(0)), "192.0.2.2:4001");
        EXPECT_STREQ(OTAP_UdpAddressText(OTAP_AddressTableFirst(kEntity)), "192.0.2.1:4000");
        EXPECT_STREQ(OTAP_UdpAddressText(nullptr), "NULL POINTER");
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_OPENING);
        OTAP_UdpBearerClose();
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_CLOSED);
        // Closing also empties the address entries, so a key pointer fetched before the close must
        // not be used after it.
        EXPECT_EQ(OTAP_AddressTableFirst(0), nullptr);
        // MTU 15 refused, 16 accepted (no room for a datagram below 28).
        EXPECT_FALSE(OTAP_UdpBearerConfigure(kEntity, kRadio, 0, 0, 15, 9600));
        EXPECT_TRUE(OTAP_UdpBearerConfigure(kEntity, kRadio, 0, 0, 16, 9600));
        // 16 - 28 would wrap around in unsigned arithmetic; the size has to stop at 0 instead.
        EXPECT_EQ(OTAP_UdpMaxDatagramSize(), 0u);
        // (72 + 28) x 1000 / 1200 = 83.3, rounded down.
        EXPECT_EQ(OTAP_UdpTransmitTimeMs(72), 83u);
        OTAP_UdpBearerClose();
        EXPECT_FALSE(OTAP_UdpBearerConfigure(kEntity, kRadio, 0xFFFF, 0, 1500, 9600)) << "no profile";
    });
}

// Feeds the socket results in by hand, in the order open, bind, connect, and checks that a result
// which does not fit leaves the state where it was.
TEST_F(OtapBearer, SocketStepsStaleOpenAndForeignPort) {
    LoadOtap();
    OnBoard([] {
        ASSERT_TRUE(OTAP_UdpBearerConfigure(kEntity, kRadio, 0, 0, 1500, 115200));
        // A stale open result (another counter) closes that socket only.
        const IPSOCK_OpenResult stale{5, 0x77, 0};
        OTAP_UdpSocketOpened(&stale);
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_OPENING);
        // The matching one binds; a bind on another port does not connect.
        const IPSOCK_OpenResult mine{4, 1, 0};
        // Counter 1 belongs to the open started by the configure above; socket 4 is the one the
        // bind results below must name.
        OTAP_UdpSocketOpened(&mine);
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_BINDING);
        const IPSOCK_BindResult other{4, 4001, 0};
        // The result carries no error, yet port 4001 is not the configured 4000, so it is reported
        // and the state stays at binding.
        OTAP_UdpBearerConnect(&other);
        EXPECT_TRUE(drvtest::Reported(OTAP_ERR_BIND_PORT));
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_BINDING);
        const IPSOCK_BindResult failed{4, 4000, IPSOCK_ERR_IN_USE};
        // The right port with an error is reported under a different code. The good result that
        // follows is still accepted.
        OTAP_UdpBearerConnect(&failed);
        EXPECT_TRUE(drvtest::Reported(OTAP_ERR_BIND_FAILED));
        const IPSOCK_BindResult bound{4, 4000, 0};
        OTAP_UdpBearerConnect(&bound);
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_CONNECTED);
        // A connected socket is not yet a registered entity: no answer has arrived from the
        // server.
        EXPECT_FALSE(OTAP_IsRegistered()) << "registration started";
        OTAP_UdpBearerClose();
    });
}

TEST_F(OtapBearer, TransmitQueueRefusesTheNinthAndPacesByAirTime) {
    LoadOtap();
    OnBoard([] {
        // 4800 bits a second is 600 bytes a second, the divisor in the delay worked out below.
        OTAP_UdpSetLimitsForTest(172, 4800);
        OTAP_TxQueueInit();
        const OTAP_AddressKey key{kServer, 4000};
        OTAP_Buffer* big = OTAP_BufferNew(172);
        // The same buffer fills all eight places. Queuing does not take it from the test, which
        // frees it itself after the flush.
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(OTAP_SendBuffer(&key, big, nullptr)) << i;
        EXPECT_FALSE(OTAP_SendBuffer(&key, big, nullptr)) << "ninth";
        EXPECT_EQ(OTAP_TxQueueCount(), 8u);
        // The send result of the head: (172 + 28) x 1000 / 600 = 333 ms.
        OTAP_TxSendComplete();
        // A completed send removes the head and starts the pacing timer; the next datagram has to
        // wait for it.
        EXPECT_EQ(OTAP_TxQueueCount(), 7u);
        EXPECT_TRUE(OTAP_TxTimerRunning());
        EXPECT_EQ(OTAP_UdpTransmitTimeMs(172), 333u);
        // The timer runs on the 10 ms clock: at least the delay, within two ticks.
        EXPECT_GE(OTAP_TxTimerRemainingMs(), 333u);
        // 333 ms plus two ticks of 10 ms.
        EXPECT_LE(OTAP_TxTimerRemainingMs(), 353u);
        OTAP_TxQueueFlush();
        OTAP_BufferFree(big);

        OTAP_UdpSetLimitsForTest(172, 460800);
        OTAP_TxQueueInit();
        OTAP_Buffer* two = OTAP_BufferNew(2);
        EXPECT_TRUE(OTAP_SendBuffer(&key, two, nullptr));
        OTAP_TxSendComplete();
        // (2 + 28) x 1000 / 57600 is below one millisecond and rounds to 0, so the lower bound on
        // the delay has to take over.
        EXPECT_EQ(OTAP_UdpTransmitTimeMs(2), 0u);
        EXPECT_GE(OTAP_TxTimerRemainingMs(), 25u) << "25 ms at least";
        EXPECT_LE(OTAP_TxTimerRemainingMs(), 45u);
        OTAP_TxQueueFlush();
        OTAP_BufferFree(two);

        // Two datagrams handed over while the queue is idle: one transmission
        // is posted; the second waits for the pacing after the first (the
        // closed socket refuses the first, which counts as sent).
        drvtest::RunCalls(OS_TASK_FS_CLIENT);  // the transmissions posted above, on an empty queue
        // The leftover calls have run by now, so the RunCalls below handles only what the next two
        // sends post.
        OTAP_TxQueueInit();
        OTAP_Buffer* one = OTAP_BufferNew(2);
        EXPECT_TRUE(OTAP_SendBuffer(&key, one, nullptr));
        EXPECT_TRUE(OTAP_SendBuffer(&key, one, nullptr));
        drvtest::RunCalls(OS_TASK_FS_CLIENT);
        EXPECT_EQ(OTAP_TxQueueCount(), 1u) << "the second waits for the pacing";
        EXPECT_TRUE(OTAP_TxTimerRunning());
        OTAP_TxQueueFlush();
        OTAP_BufferFree(one);
    });
}

// Pausing and resuming use different thresholds, so the flag does not flip with each record around
// a single limit.
TEST_F(OtapBearer, ReceiveFlowControl) {
    OnBoard([] {
        // Eleven records posted before any is processed: the eleventh clears
        // the data-accept flag; it is set again when five remain.
        for (int i = 1; i <= 11; ++i) {
            const IPSOCK_Receive r{3, nullptr, kServer, 4000};
            // The callback only counts the record and posts a call; nothing is processed until the
            // queue is emptied below.
            OTAP_SocketReceiveCallback(&r);
            EXPECT_EQ(OTAP_IsDataPaused(), i == 11) << i;
        }
        // Takes one message at a time instead of running the task, so the count and the flag can
        // be checked between two records.
        for (int left = 10; left >= 5; --left) {
            OS_Queue* q = OS_GetTaskQueue(OS_TASK_FS_CLIENT);
            OS_MessageBlock* b = OS_QueueTake(q);
            ASSERT_NE(b, nullptr);
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            // The message keeps its function as a 32-bit number, so it is widened to pointer size
            // before the cast and then called with the payload.
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
            EXPECT_EQ(OTAP_RxPendingCount(), uint32_t(left));
            // Still paused with 10 to 6 records pending, accepting again at 5.
            EXPECT_EQ(OTAP_IsDataPaused(), left != 5) << left;
        }
        EXPECT_TRUE(drvtest::Reported(OTAP_ERR_RECEIVE_UNCONNECTED)) << "no bearer connected: dropped";
        // Processes the five records still queued.
        RunTasks();
    });
}

}  // namespace

}  // namespace otap_bearer_test
