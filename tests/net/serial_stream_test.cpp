// The serial stream service over a port the test drives: whole-frame writes
// into the 3014-byte stream, the pump's 1200-byte passes, 600-byte reads that
// start only when asked, and the stream dropped at unbind.
#include "net/serial_stream.h"

#include <gtest/gtest.h>

#include "net/portmgr.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace serial_stream_test {

namespace {

using fakeport::Bytes;
using fakeport::FakePort;

constexpr uint32_t kPort = 1;

struct Upper {
    Bytes received;
    unsigned receives = 0;
    unsigned opens = 0;
    unsigned closes = 0;
};
Upper g_upper;

const PORTMGR_SerialUpperOps kUpperOps{
    [](PORT_Port*, const uint8_t* d, uint32_t n) {
        g_upper.received.insert(g_upper.received.end(), d, d + n);
        ++g_upper.receives;
    },
    [](uint32_t) { ++g_upper.opens; },
    [](uint32_t) { ++g_upper.closes; },
};

// Binds the stream service to kPort over the fake port.
void BindStream(FakePort* f) {
    PORTMGR_ResetForTest();
    PORTMGR_SerialResetForTest();
    g_upper = Upper{};
    fakeport::InitFake(f, kPort);
    PORTMGR_TestSetPort(kPort, PORTMGR_NO_FUNCTION, &f->header);
    PORTMGR_SetSerialUpperOps(&kUpperOps);
    PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
}

void Done() {
    PORTMGR_SerialResetForTest();
    PORTMGR_ResetForTest();
}

Bytes Count(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

TEST(SerialStream, OpenSetsTheBaudCodeAndTellsTheUpperLayer) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        EXPECT_EQ(f.settings.baud_code, 5u);
        EXPECT_EQ(g_upper.opens, 1u);
        EXPECT_EQ(f.rx_callback, nullptr) << "reading starts only when asked";
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, AFrameGoesWholeOrNotAtAll) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        const Bytes big = Count(3000);
        ASSERT_EQ(DIALUP_WritePppFrame(&f.header, big.data(), 3000), 3000u);
        const Bytes small = Count(20);
        EXPECT_EQ(DIALUP_WritePppFrame(&f.header, small.data(), 20), 0u) << "3020 > 3014";
        EXPECT_EQ(PORTMGR_SerialTestQueued(kPort), 3000u) << "nothing of the refused frame is queued";
        EXPECT_EQ(DIALUP_WritePppFrame(&f.header, small.data(), 14), 14u);
        EXPECT_EQ(PORTMGR_SerialTestQueued(kPort), 3014u);
        EXPECT_NE(f.tx_callback, nullptr) << "a write arms the transmit-space notification";
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, WriteToAPortOutsideTheServiceIsRefused) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        FakePort other;
        fakeport::InitFake(&other, 2);
        const Bytes b = Count(10);
        EXPECT_EQ(DIALUP_WritePppFrame(&other.header, b.data(), 10), 0u) << "no port holds it";
        PORTMGR_TestSetPort(2, 6, &other.header);
        EXPECT_EQ(DIALUP_WritePppFrame(&other.header, b.data(), 10), 0u) << "bound to another function";
        PORTMGR_UnbindPort(kPort);
        EXPECT_EQ(DIALUP_WritePppFrame(&f.header, b.data(), 10), 0u) << "unbound";
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, UnbindDropsQueuedBytesAndClosesTheUpperLayerOnce) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        const Bytes b = Count(100);
        ASSERT_EQ(DIALUP_WritePppFrame(&f.header, b.data(), 100), 100u);
        PORTMGR_UnbindPort(kPort);
        EXPECT_EQ(g_upper.closes, 1u);
        EXPECT_EQ(PORTMGR_SerialTestQueued(kPort), 0u);
        // A transmit-space notification still in flight finds the port gone.
        fakeport::FireTx(&f);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(f.written.empty()) << "dropped bytes are never sent";
        PORTMGR_UnbindPort(kPort);
        EXPECT_EQ(g_upper.closes, 1u);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, BytesWaitUntilReadingStartsAndAreReadIn600ByteChunks) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        const Bytes in = Count(1000);
        f.rx.assign(in.begin(), in.end());
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_upper.receives, 0u);
        EXPECT_EQ(f.rx.size(), 1000u) << "the bytes wait in the port";
        EXPECT_EQ(PORTMGR_SerialStartReading(kPort), &f.header);
        EXPECT_EQ(PORTMGR_SerialStartReading(2), nullptr) << "a port outside the service";
        fakeport::FireRx(&f);
        drvtest::RunCalls(OS_TASK_CP);
        ASSERT_EQ(g_upper.receives, 1u);
        EXPECT_EQ(g_upper.received.size(), 600u);
        ASSERT_NE(f.rx_callback, nullptr) << "re-armed after the pass";
        fakeport::FireRx(&f);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_upper.receives, 2u);
        EXPECT_EQ(g_upper.received, in);
        PORTMGR_SerialStopReading(&f.header);
        EXPECT_EQ(f.rx_callback, nullptr);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, APumpPassMovesAtMost1200Bytes) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        const Bytes a = Count(1500), b = Count(1400);
        ASSERT_EQ(DIALUP_WritePppFrame(&f.header, a.data(), 1500), 1500u);
        ASSERT_EQ(DIALUP_WritePppFrame(&f.header, b.data(), 1400), 1400u);
        const size_t expected[] = {1200, 2400, 2900};
        for (size_t sent : expected) {
            ASSERT_NE(f.tx_callback, nullptr) << sent;
            fakeport::FireTx(&f);
            drvtest::RunCalls(OS_TASK_CP);
            drvtest::RunCalls(OS_TASK_CP);  // a re-arm deferred through the idle check
            EXPECT_EQ(f.written.size(), sent);
        }
        EXPECT_EQ(f.tx_callback, nullptr) << "not re-armed once the stream is empty";
        Bytes all = a;
        all.insert(all.end(), b.begin(), b.end());
        EXPECT_EQ(f.written, all);
        // Less transmit space than queued: only what fits moves.
        ASSERT_EQ(DIALUP_WritePppFrame(&f.header, a.data(), 100), 100u);
        f.tx_space = 30;
        fakeport::FireTx(&f);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(PORTMGR_SerialTestQueued(kPort), 70u);
        drvtest::RunCalls(OS_TASK_CP);
        ASSERT_NE(f.tx_callback, nullptr) << "bytes remain: re-armed";
        // A notification that finds no transmit space moves nothing and ends
        // the pass without re-arming.
        f.tx_space = 0;
        const size_t before = f.written.size();
        fakeport::FireTx(&f);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(f.written.size(), before);
        EXPECT_EQ(PORTMGR_SerialTestQueued(kPort), 70u);
        EXPECT_EQ(f.tx_callback, nullptr) << "no space: the pass stops, nothing is re-armed";
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SerialStream, ModeAboveTwoIsReportedAndZeroWritten) {
    const auto r = drvtest::OnBoard([] {
        FakePort f;
        BindStream(&f);
        PORTMGR_SerialSetMode(2, kPort);
        EXPECT_EQ(f.settings.flow_mode, 2u);
        PORTMGR_SerialSetMode(3, kPort);
        EXPECT_EQ(f.settings.flow_mode, 0u);
        EXPECT_EQ(drvtest::ReportsOf(PORTMGR_ERR_SERIAL_MODE, 3), 1u);
        PORTMGR_SerialSetBaudCode(7, kPort);
        EXPECT_EQ(f.settings.baud_code, 7u);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace serial_stream_test
