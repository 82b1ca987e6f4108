// The host's MAP27 far end: its frames against frames computed
// independently, and a whole link with the radio's "MAP27 task" through the
// UART model (port index 1) at 115200 bit/s: handshake, blocks of 2048
// bytes both ways, lost and spoiled frames recovered by retransmission, an
// overlong LT dropped.
#include "sim/map27_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <memory>
#include <vector>

#include "drivers/board_irq.h"
#include "drivers/driver_support.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "tests/drivers/board_start.h"
#include "trunked_app/map27/map27_task.h"

namespace map27_peer_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kHw = 0;  // hardware channel of UART port index 1

TEST(Map27Peer, FramesMatchTheGoldenOnes) {
    using sim::map27wire::Frame;
    EXPECT_EQ(Frame(1, 127, 1, 1), (Bytes{0x16, 0x10, 0x02, 0x01, 0x7f, 0x01, 0x01, 0x10, 0x03, 0xf6, 0x02}));
    EXPECT_EQ(Frame(2, 1, 1, 0), (Bytes{0x16, 0x10, 0x02, 0x02, 0x01, 0x01, 0x00, 0x10, 0x03, 0x8f, 0xfb}));
    EXPECT_EQ(Frame(4, 1, 1, 0, {0x01, 0x10, 0x02}),
              (Bytes{0x16, 0x10, 0x02, 0x04, 0x01, 0x01, 0x00, 0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0xc3, 0xc2}));
    EXPECT_EQ(Frame(4, 0x10, 1, 0, {0x41}),
              (Bytes{0x16, 0x10, 0x02, 0x04, 0x10, 0x10, 0x01, 0x00, 0x41, 0x10, 0x03, 0x83, 0xba}));
}

// One link: the peer on UART channel 0, the radio's task run from the test
// thread, the blocks the radio delivered to the "PERS task" kept.
struct Rig {
    sim::Map27Peer peer;
    PORT_Port* port = nullptr;
    std::vector<Bytes> radio_got;
    std::vector<Bytes> peer_got;
};
Rig* g_rig;
std::string g_log;

void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        const int64_t now = static_cast<int64_t>(OS_GetTimeMs()) * 1000;
        const Bytes out = g_rig->peer.Poll(now);
        if (!out.empty()) drvtest::Board().uart.Inject(kHw, out.data(), out.size());
        drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
            if (m->number != MAP27_MSG_RECEIVED) return;
            auto* b = reinterpret_cast<MAP27_BlockMessage*>(m);
            g_rig->radio_got.emplace_back(b->block.get(), b->block.get() + b->length);
            OS_Free(b->block.get());
        });
    }
}

void PostData(const Bytes& bytes) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    MAP27_BlockMessage m{{sizeof(MAP27_BlockMessage), MAP27_MSG_DATA, 0}, block, static_cast<uint32_t>(bytes.size())};
    MAP27_TaskHandleMessage(&m.header);
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);  // 0x10s among them
    return b;
}

void WithLink(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    const drvtest::Result r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        boardstart::InitTaskQueue(OS_TASK_MPT_PAI);
        MAP27_ResetForTest();
        HAL_InitBoardInterrupts();
        UART_InitAll();
        Rig rig;
        g_rig = &rig;
        ASSERT_EQ(PORT_OpenUart(1, &rig.port, 4), 0u);
        EXPECT_EQ(MAP27_AttachPort(rig.port), 0u);
        PORT_Settings s{};
        PORT_GetSettings(rig.port, &s);
        s.baud_code = PORT_BAUD_115200;
        PORT_SetSettings(rig.port, &s);
        drvtest::Board().uart.SetSink(kHw, [](uint8_t byte) {
            g_rig->peer.OnBytes(static_cast<int64_t>(OS_GetTimeMs()) * 1000, &byte, 1);
        });
        rig.peer.OnLog([](const std::string& line) { g_log += std::to_string(OS_GetTimeMs()) + " " + line + "\n"; });
        rig.peer.OnBlock([](const Bytes& block) { g_rig->peer_got.push_back(block); });
        MAP27_ModeMessage m{{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, 0}, 0};
        MAP27_TaskHandleMessage(&m.header);
        Step(2500);
        ASSERT_TRUE(rig.peer.connected()) << rig.peer.frames_received() << " " << rig.peer.bad_frames() << " sent "
                                          << drvtest::Board().uart.sent(kHw).size();
        MAP27_LinkView v;
        MAP27_GetLinkView(&v);
        ASSERT_EQ(v.state, 2u);
        b();
        drvtest::Board().uart.SetSink(kHw, nullptr);
        MAP27_DetachPort(rig.port);
        MAP27_ResetForTest();
        g_rig = nullptr;
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", g_log.c_str());
    g_log.clear();
}

TEST(Map27Peer, LongestBlocksBothWaysThroughTheUart) {
    WithLink([] {
        const Bytes up = Pattern(2048, 1), down = Pattern(2048, 7);
        g_rig->peer.Send(down);
        PostData(up);
        Step(1500);
        ASSERT_EQ(g_rig->radio_got.size(), 1u);
        EXPECT_EQ(g_rig->radio_got[0], down);
        ASSERT_EQ(g_rig->peer_got.size(), 1u);
        EXPECT_EQ(g_rig->peer_got[0], up);
        EXPECT_EQ(g_rig->peer.bad_frames(), 0u);
        // One byte more is not taken: the radio never acknowledges it.
        g_rig->peer.Send(Pattern(2049, 3));
        Step(1500);
        EXPECT_EQ(g_rig->radio_got.size(), 1u);
    });
}

TEST(Map27Peer, LostAndSpoiledFramesAreRecovered) {
    WithLink([] {
        // The peer's LT lost once, another sent with a bad check once:
        // each is taken at its second sending (the peer repeats after 1 s),
        // once.
        g_rig->peer.LoseNext(1);
        g_rig->peer.Send({0x41, 0x10, 0x42});
        Step(500);
        EXPECT_TRUE(g_rig->radio_got.empty());
        Step(1000);
        g_rig->peer.SpoilNext(1);
        g_rig->peer.Send({0x43});
        Step(500);
        EXPECT_EQ(g_rig->radio_got.size(), 1u);
        Step(1000);
        ASSERT_EQ(g_rig->radio_got.size(), 2u);
        EXPECT_EQ(g_rig->radio_got[0], (Bytes{0x41, 0x10, 0x42}));
        EXPECT_EQ(g_rig->radio_got[1], (Bytes{0x43}));
        // The radio's LT whose acknowledgement is lost: the radio repeats
        // it, the peer acknowledges the repeat without taking it twice.
        g_rig->peer.LoseNext(1);
        PostData({0x55});
        Step(7000);
        ASSERT_EQ(g_rig->peer_got.size(), 1u);
        EXPECT_EQ(g_rig->peer_got[0], Bytes{0x55});
        MAP27_LinkView v;
        MAP27_GetLinkView(&v);
        EXPECT_EQ(v.va, v.vs);
        EXPECT_EQ(v.state, 2u);
    });
}

}  // namespace

}  // namespace map27_peer_test
