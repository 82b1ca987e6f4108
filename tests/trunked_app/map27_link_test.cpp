// The MAP27 link in the "MAP27 task": handshake, acknowledged transfer with
// retransmission, the receive window, the activity supervision, the send
// queue's limits, transparent mode and a detached port. A scripted
// terminal stands on a port object of the test; virtual time passes and the
// task's queued messages are run.
#include "trunked_app/map27/map27_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <functional>
#include <memory>
#include <vector>

#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "trunked_app/map27/map27_frames.h"
#include "trunked_app/trkapp_config.h"

namespace map27_link_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The terminal's end of the serial line.
struct Terminal {
    PORT_Port header;
    std::deque<uint8_t> rx;  // bytes waiting for the radio
    Bytes tx;                // bytes the radio wrote
    uint32_t space = 4096;
    PORT_Settings settings = PORT_DEFAULT_SETTINGS;
    unsigned flushes = 0;
};
Terminal* g_term;

Terminal* Of(PORT_Port* p) { return reinterpret_cast<Terminal*>(p); }
void GetSettings(PORT_Port* p, PORT_Settings* out) { *out = Of(p)->settings; }
void SetSettings(PORT_Port* p, const PORT_Settings* s) { Of(p)->settings = *s; }
uint32_t TxSpace(PORT_Port* p) { return Of(p)->space; }
void FlushRx(PORT_Port* p) {
    Of(p)->rx.clear();
    ++Of(p)->flushes;
}
uint32_t Read(PORT_Port* p, uint8_t* out, uint16_t n) {
    uint32_t i = 0;
    for (; i < n && !Of(p)->rx.empty(); ++i) {
        out[i] = Of(p)->rx.front();
        Of(p)->rx.pop_front();
    }
    return i;
}
uint32_t Write(PORT_Port* p, const uint8_t* data, uint16_t n) {
    Of(p)->tx.insert(Of(p)->tx.end(), data, data + n);
    return n;
}
uint32_t RxCount(PORT_Port* p) { return static_cast<uint32_t>(Of(p)->rx.size()); }
void NoCancel(PORT_Port*) {}
void NotifyRx(PORT_Port*, uint16_t, uint16_t, PORT_Callback*) {}
PORT_Callback* g_tx_notify;  // the transmit-space notification armed last
void NotifyTx(PORT_Port*, uint16_t, PORT_Callback* cb) { g_tx_notify = cb; }
const PORT_Ops kOps = {&GetSettings, &SetSettings, &RxCount,  &TxSpace, &FlushRx,
                       &Read,        &Write,       &NoCancel, &NotifyRx, &NotifyTx};

struct Frame {
    uint8_t type, f1, f2, f3;
    Bytes data;
    uint64_t ms;  // when the radio had written it
};

// What the radio sent and posted, taken as the run goes.
struct Seen {
    std::vector<Frame> frames;
    struct Posted {
        uint32_t task;
        uint16_t number;
        Bytes body;   // after the header
        Bytes block;  // 0x6000 / 0x7000: the block (released here)
    };
    std::vector<Posted> posted;
    std::unique_ptr<MAP27_Receiver> rx;
};
Seen* g_seen;

void TakeOutput() {
    for (uint8_t b : g_term->tx) {
        if (MAP27_RxByte(g_seen->rx.get(), b)) {
            const MAP27_Receiver& r = *g_seen->rx;
            g_seen->frames.push_back(Frame{r.type, r.field1, r.field2, r.field3,
                                           r.type == MAP27_TYPE_LT ? Bytes(r.data, r.data + r.length) : Bytes{},
                                           OS_GetTimeMs()});
        }
    }
    g_term->tx.clear();
    for (uint32_t task : {uint32_t{OS_TASK_PERS}, uint32_t{OS_TASK_MPT_PAI}}) {
        drvtest::TakeMessages(task, [task](OS_Message* m) {
            Seen::Posted p{task, m->number, Bytes(reinterpret_cast<uint8_t*>(m) + sizeof(OS_Message),
                                                  reinterpret_cast<uint8_t*>(m) + m->length), {}};
            if ((m->number == MAP27_MSG_RECEIVED || m->number == MAP27_MSG_CODEWORD_RECEIVED) &&
                m->length >= sizeof(MAP27_BlockMessage)) {
                auto* b = reinterpret_cast<MAP27_BlockMessage*>(m);
                p.block.assign(b->block.get(), b->block.get() + b->length);
                OS_Free(b->block.get());
            }
            g_seen->posted.push_back(std::move(p));
        });
    }
}

// Lets virtual time pass in 10 ms steps, running the task's messages.
void Pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
        TakeOutput();
    }
}

void Send(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const Bytes& data = {}) {
    Bytes wire(MAP27_FrameBytesMax(static_cast<uint32_t>(data.size())));
    wire.resize(MAP27_EncodeFrame(type, f1, f2, f3, data.data(), static_cast<uint32_t>(data.size()), wire.data()));
    g_term->rx.insert(g_term->rx.end(), wire.begin(), wire.end());
}

void PostMode(uint32_t mode) {
    MAP27_ModeMessage m{{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, 0}, mode};
    MAP27_TaskHandleMessage(&m.header);
}

void PostBlock(uint16_t number, const Bytes& bytes) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(bytes.empty() ? 1 : static_cast<uint32_t>(bytes.size())));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    MAP27_BlockMessage m{{sizeof(MAP27_BlockMessage), number, 0}, block, static_cast<uint32_t>(bytes.size())};
    MAP27_TaskHandleMessage(&m.header);
}

MAP27_LinkView View() {
    MAP27_LinkView v;
    MAP27_GetLinkView(&v);
    return v;
}

std::vector<Frame> Frames() {
    std::vector<Frame> f;
    f.swap(g_seen->frames);
    return f;
}

std::vector<Seen::Posted> Posted() {
    std::vector<Seen::Posted> p;
    p.swap(g_seen->posted);
    return p;
}

bool IsFrame(const Frame& f, uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3) {
    return f.type == type && f.f1 == f1 && f.f2 == f2 && f.f3 == f3;
}

// A boot with the terminal attached as the MAP27 port.
void OnLink(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    const drvtest::Result r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        boardstart::InitTaskQueue(OS_TASK_MPT_PAI);
        MAP27_ResetForTest();
        PORTMGR_ResetForTest();
        STANDIN_Reset();
        Terminal term;
        PORT_InitHeader(&term.header, 4, &kOps);
        Seen seen;
        seen.rx = std::make_unique<MAP27_Receiver>();
        MAP27_RxReset(seen.rx.get());
        g_term = &term;
        g_seen = &seen;
        EXPECT_EQ(MAP27_AttachPort(&term.header), 0u);
        b();
        MAP27_ResetForTest();
        g_term = nullptr;
        g_seen = nullptr;
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

// Mode 0 (or 2) and the handshake: radio LR, terminal LR, radio LR,
// terminal LR.
void Connect(uint32_t mode = 0) {
    PostMode(mode);
    Pass(50);
    Send(MAP27_TYPE_LR, 127, 1, 1);
    Pass(50);
    Send(MAP27_TYPE_LR, 127, 1, 1);
    Pass(50);
    ASSERT_EQ(View().state, 2u);
    Frames();
    Posted();
}

// A terminal LT the radio takes: sent and passed until its LA.
void TerminalLt(uint8_t ns, const Bytes& data) {
    Send(MAP27_TYPE_LT, ns, 1, 0, data);
    Pass(50);
}

TEST(Map27Link, HandshakeReachesConnected) {
    // The second terminal frame may be an LR or an LA: either connects.
    for (uint8_t second : {MAP27_TYPE_LR, MAP27_TYPE_LA}) {
        SCOPED_TRACE(second);
        OnLink([second] {
            PostMode(0);
            Pass(50);
            auto f = Frames();
            ASSERT_EQ(f.size(), 1u);
            EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
            EXPECT_EQ(View().lt_timer_ms, 5395u);  // 9600 bit/s without a configuration
            Send(MAP27_TYPE_LR, 127, 1, 1);
            Pass(50);
            f = Frames();
            ASSERT_EQ(f.size(), 1u);
            EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
            EXPECT_EQ(View().state, 1u);
            EXPECT_EQ(g_term->flushes, 1u);  // input after an LR is discarded
            if (second == MAP27_TYPE_LR) {
                Send(MAP27_TYPE_LR, 127, 1, 1);
            } else {
                Send(MAP27_TYPE_LA, 1, 1, 0);
            }
            Pass(50);
            f = Frames();
            ASSERT_EQ(f.size(), 1u);
            EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LA, 1, 1, 0));
            EXPECT_EQ(View().state, 2u);
            const auto p = Posted();
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].number, MAP27_MSG_LINK_STATE);
            EXPECT_EQ(p[0].body[0], 1u);
            EXPECT_EQ(p[0].body[2] | p[0].body[3] << 8, 2048);  // native u16
            // Connected: the LR retry stays quiet.
            Pass(3000);
            for (const Frame& fr : Frames()) EXPECT_NE(fr.type, MAP27_TYPE_LR);
        });
    }
}

// A terminal that starts over (an LR on the connected link) takes the link
// down; in mode 0 the radio answers at once and waits for the terminal's
// next LR, in mode 2 it goes back to idle and asks again itself.
TEST(Map27Link, LrWhileConnectedRestartsByMode) {
    for (uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(mode);
        OnLink([mode] {
            Connect(mode);
            Send(MAP27_TYPE_LR, 127, 1, 1);
            Pass(50);
            const auto f = Frames();
            ASSERT_EQ(f.size(), 1u);
            EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
            EXPECT_EQ(View().state, mode == 0 ? 1u : 0u);
            const auto p = Posted();
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].number, MAP27_MSG_LINK_STATE);
            EXPECT_EQ(p[0].body[0], 0u);
        });
    }
}

TEST(Map27Link, LrRetriedEverySecondUntilAnswered) {
    OnLink([] {
        PostMode(0);
        Pass(3200);
        const auto f = Frames();
        ASSERT_EQ(f.size(), 4u);
        for (size_t i = 1; i < f.size(); ++i) {
            // The timer runs from the frame's building; the frame leaves at
            // the next 40 ms poll.
            EXPECT_GE(f[i].ms - f[i - 1].ms, 950u);
            EXPECT_LE(f[i].ms - f[i - 1].ms, 1050u);
        }
    });
}

TEST(Map27Link, SmallerPeerFieldsLowerTheLink) {
    OnLink([] {
        PostMode(0);
        Pass(50);
        Send(MAP27_TYPE_LR, 15, 1, 1);
        Pass(50);
        Send(MAP27_TYPE_LR, 15, 1, 1);
        Pass(50);
        EXPECT_EQ(View().state, 2u);
        EXPECT_EQ(View().n1, 15u);
        EXPECT_EQ(View().max_length, 256u);
        const auto p = Posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].body[2] | p[0].body[3] << 8, 256);
    });
}

TEST(Map27Link, ThreeLasWhileIdleAskForEverything) {
    OnLink([] {
        PostMode(0);
        Pass(50);
        Frames();
        for (int i = 0; i < 3; ++i) {
            Send(MAP27_TYPE_LA, 1, 1, 0);
            Pass(50);
        }
        const auto f = Frames();
        ASSERT_EQ(f.size(), 3u);
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
        EXPECT_TRUE(IsFrame(f[1], MAP27_TYPE_LR, 127, 1, 1));
        EXPECT_TRUE(IsFrame(f[2], MAP27_TYPE_LR, 0xFF, 0xFF, 0xFF));
        EXPECT_EQ(View().n1, 127u);
        EXPECT_EQ(View().k, 1u);
        EXPECT_EQ(View().version, 1u);
        EXPECT_EQ(View().state, 0u);
    });
}

TEST(Map27Link, UnacknowledgedLtRepeatedTenTimesThenReset) {
    OnLink([] {
        Connect();
        Send(MAP27_TYPE_LA, 1, 1, 0);  // credit 1
        Pass(50);
        PostBlock(MAP27_MSG_DATA, {0x41, 0x42});
        // The terminal stays silent but for an LT of its own every 10 s,
        // which keeps the activity supervision content.
        uint8_t ns = 1;
        std::vector<uint64_t> lt_times;
        bool reset = false;
        uint64_t reset_ms = 0;
        for (int second = 0; second < 70 && !reset; ++second) {
            if (second % 10 == 9) TerminalLt(ns++, {0x30});
            Pass(second % 10 == 9 ? 960 : 1000);
            for (const Frame& f : Frames()) {
                if (f.type == MAP27_TYPE_LT) {
                    EXPECT_EQ(f.f1, 1u);
                    EXPECT_EQ(f.data, (Bytes{0x41, 0x42}));
                    lt_times.push_back(f.ms);
                }
                if (f.type == MAP27_TYPE_LR && !reset) {
                    reset = true;
                    reset_ms = f.ms;
                }
            }
        }
        ASSERT_EQ(lt_times.size(), 10u);
        for (size_t i = 1; i < lt_times.size(); ++i) {
            EXPECT_GE(lt_times[i] - lt_times[i - 1], 5395u);
            // The timer's expiry is acted on at the next 40 ms poll, seen
            // here in 10 ms steps.
            EXPECT_LE(lt_times[i] - lt_times[i - 1], 5395u + 40u + 20u);
        }
        ASSERT_TRUE(reset);
        EXPECT_GE(reset_ms - lt_times.back(), 5395u);
        EXPECT_EQ(View().state, 0u);
        // The terminal's LTs were delivered all the same.
        unsigned delivered = 0;
        for (const auto& p : Posted()) delivered += p.number == MAP27_MSG_RECEIVED ? 1 : 0;
        EXPECT_GE(delivered, 5u);
    });
}

TEST(Map27Link, ReceiveWindowRepeatsAndResets) {
    OnLink([] {
        Connect();
        TerminalLt(1, {0x01, 0xAA});
        auto f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LA, 2, 1, 0));
        auto p = Posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].number, MAP27_MSG_RECEIVED);
        EXPECT_EQ(p[0].block, (Bytes{0x01, 0xAA}));
        // The same N(S) again (its LA lost): acknowledged again, not
        // delivered again.
        TerminalLt(1, {0x01, 0xAA});
        f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LA, 2, 1, 0));
        EXPECT_TRUE(Posted().empty());
        // Beyond V(R): the link resets.
        TerminalLt(5, {0x01});
        f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
        EXPECT_EQ(View().state, 0u);
        p = Posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].number, MAP27_MSG_LINK_STATE);
        EXPECT_EQ(p[0].body[0], 0u);
    });
}

TEST(Map27Link, ReceiveWindowWrapsAt256) {
    OnLink([] {
        Connect();
        // V(R) from 1 round to 0: 255 LTs.
        for (unsigned i = 1; i <= 255; ++i) TerminalLt(static_cast<uint8_t>(i), {0x01});
        EXPECT_EQ(View().vr, 0u);
        Frames();
        EXPECT_EQ(Posted().size(), 255u);
        // V(R) 0, k 1: 255 is the repeat, 0 the next; 1 is outside.
        TerminalLt(255, {0x01});
        auto f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LA, 0, 1, 0));
        EXPECT_TRUE(Posted().empty());
        TerminalLt(0, {0x01});
        EXPECT_EQ(Posted().size(), 1u);
        EXPECT_EQ(View().vr, 1u);
        TerminalLt(3, {0x01});
        EXPECT_EQ(View().state, 0u);
    });
}

TEST(Map27Link, CodewordBlocksGoToTheCodewordTask) {
    OnLink([] {
        Connect();
        TerminalLt(1, {0x02, 0x11});
        TerminalLt(2, {0x03});
        TerminalLt(3, {0x04});
        const auto p = Posted();
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0].task, uint32_t{OS_TASK_MPT_PAI});
        EXPECT_EQ(p[0].number, MAP27_MSG_CODEWORD_RECEIVED);
        EXPECT_EQ(p[0].block, (Bytes{0x02, 0x11}));
        EXPECT_EQ(p[1].number, MAP27_MSG_CODEWORD_RECEIVED);
        EXPECT_EQ(p[2].task, uint32_t{OS_TASK_PERS});
        EXPECT_EQ(p[2].number, MAP27_MSG_RECEIVED);
    });
}

TEST(Map27Link, BlocksRefusedWhenTooLongOrQueueFull) {
    OnLink([] {
        PostMode(0);  // not connected: blocks wait in the queue
        PostBlock(MAP27_MSG_DATA, Bytes(2049, 0x55));
        for (unsigned i = 0; i < MAP27_QUEUE_ENTRIES; ++i) PostBlock(MAP27_MSG_DATA, {static_cast<uint8_t>(i)});
        EXPECT_EQ(View().queued, MAP27_QUEUE_ENTRIES);
        PostBlock(MAP27_MSG_CODEWORDS, {0x99});
        Pass(10);
        const auto p = Posted();
        ASSERT_EQ(p.size(), 2u);
        for (const auto& m : p) {
            EXPECT_EQ(m.number, MAP27_MSG_SEND_FAILED);
            EXPECT_EQ(m.body, (Bytes{0, 0, 0, 0}));  // reason 0
        }
        EXPECT_EQ(View().queued, MAP27_QUEUE_ENTRIES);
        // A 2048-byte block is taken once there is room; the queue goes out
        // in order once connected.
        Send(MAP27_TYPE_LR, 127, 1, 1);
        Pass(50);
        Send(MAP27_TYPE_LA, 1, 1, 0);  // credit 1
        Pass(80);
        Frames();
        for (unsigned i = 0; i < 3; ++i) {
            Frames();
            Send(MAP27_TYPE_LA, static_cast<uint8_t>(View().vs), 1, 0);
            Pass(80);
        }
        EXPECT_EQ(View().queued, MAP27_QUEUE_ENTRIES - 4);
    });
}

TEST(Map27Link, ThreeActivityExpiriesReset) {
    OnLink([] {
        Connect();
        Pass(44000);
        auto f = Frames();
        unsigned las = 0;
        for (const Frame& fr : f) las += fr.type == MAP27_TYPE_LA ? 1 : 0;
        EXPECT_EQ(las, 2u);  // the first two expiries send an LA
        EXPECT_EQ(View().state, 2u);
        Pass(1200);
        f = Frames();
        ASSERT_FALSE(f.empty());
        EXPECT_TRUE(IsFrame(f[0], MAP27_TYPE_LR, 127, 1, 1));
        EXPECT_EQ(View().state, 0u);
    });
}

TEST(Map27Link, LostLtIsRepeatedBeforeAnyNewOne) {
    OnLink([] {
        Connect();
        Send(MAP27_TYPE_LA, 1, 1, 0);  // credit 1
        Pass(50);
        PostBlock(MAP27_MSG_DATA, {0xA1});
        PostBlock(MAP27_MSG_DATA, {0xA2});
        Pass(50);
        auto f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].data, Bytes{0xA1});
        // The LT was lost: the terminal acknowledges the old N(R) with
        // credit. The LT goes again; the second block waits for its LA.
        Send(MAP27_TYPE_LA, 1, 1, 0);
        Pass(200);
        f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].type, MAP27_TYPE_LT);
        EXPECT_EQ(f[0].f1, 1u);
        EXPECT_EQ(f[0].data, Bytes{0xA1});
        Send(MAP27_TYPE_LA, 2, 1, 0);
        Pass(80);
        f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].f1, 2u);
        EXPECT_EQ(f[0].data, Bytes{0xA2});
    });
}

TEST(Map27Link, FrameWithBadCheckChangesNothing) {
    OnLink([] {
        Connect();
        Send(MAP27_TYPE_LA, 1, 1, 0);  // credit 1
        Pass(50);
        PostBlock(MAP27_MSG_DATA, {0xB1});
        Pass(50);
        ASSERT_EQ(Frames().size(), 1u);
        const MAP27_LinkView before = View();
        // The acknowledgement and an LT of the terminal, each with its check
        // spoiled: dropped without a trace.
        for (uint8_t type : {MAP27_TYPE_LA, MAP27_TYPE_LT}) {
            Bytes wire(MAP27_FrameBytesMax(1));
            const Bytes data = {0x33};
            wire.resize(MAP27_EncodeFrame(type, 2, 1, 0, data.data(), 1, wire.data()));
            wire.back() ^= 0xFF;
            g_term->rx.insert(g_term->rx.end(), wire.begin(), wire.end());
            Pass(50);
        }
        EXPECT_TRUE(Frames().empty());
        EXPECT_TRUE(Posted().empty());
        const MAP27_LinkView after = View();
        EXPECT_EQ(after.state, before.state);
        EXPECT_EQ(after.va, before.va);
        EXPECT_EQ(after.vs, before.vs);
        EXPECT_EQ(after.vr, before.vr);
        EXPECT_EQ(after.pending_lt_length, before.pending_lt_length);
        // The good acknowledgement still does.
        Send(MAP27_TYPE_LA, 2, 1, 0);
        Pass(50);
        EXPECT_EQ(View().va, 2u);
        EXPECT_EQ(View().pending_lt_length, 0u);
    });
}

TEST(Map27Link, BlockDuringResetSentOnceConnected) {
    OnLink([] {
        Connect();
        TerminalLt(9, {0x01});  // outside the window: reset
        ASSERT_EQ(View().state, 0u);
        PostBlock(MAP27_MSG_CODEWORDS, {0x02, 0x77});
        Pass(200);
        Send(MAP27_TYPE_LR, 127, 1, 1);
        Pass(50);
        Send(MAP27_TYPE_LA, 1, 1, 0);
        Pass(120);
        unsigned lts = 0;
        for (const Frame& f : Frames()) {
            if (f.type != MAP27_TYPE_LT) continue;
            ++lts;
            EXPECT_EQ(f.data, (Bytes{0x02, 0x77}));
        }
        EXPECT_EQ(lts, 1u);
    });
}

TEST(Map27Link, DetachedPortLeavesFramesWaiting) {
    OnLink([] {
        Connect();
        Send(MAP27_TYPE_LA, 1, 1, 0);
        Pass(50);
        MAP27_DetachPort(nullptr);
        PostBlock(MAP27_MSG_DATA, {0x61});
        Pass(400);
        EXPECT_TRUE(Frames().empty());
        EXPECT_EQ(View().ring, 1u);
        MAP27_AttachPort(&g_term->header);
        Pass(50);
        const auto f = Frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].data, Bytes{0x61});
    });
}

TEST(Map27Link, TransparentModeHandsThePortOver) {
    OnLink([] {
        PORTMGR_TestSetPort(4, PORTMGR_NO_FUNCTION, &g_term->header);
        PostMode(1);
        Pass(10);
        auto p = Posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].number, MAP27_MSG_LINK_STATE);
        EXPECT_EQ(p[0].body[0], 1u);
        EXPECT_EQ(p[0].body[2] | p[0].body[3] << 8, 2048);
        PostMode(1);  // again: the port stays registered once (a second registration is fatal)
        Pass(10);
        Posted();
        drvtest::RunCalls(OS_TASK_PERS);
        PostBlock(MAP27_MSG_TRUNK_BLOCK, {'0', '5'});
        PostBlock(MAP27_MSG_DATA, {'A'});
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(HEXLINE_QueuedForTest(&g_term->header), 2u);
        EXPECT_EQ(MAP27_GetTraceLineCount(), 1u);
        g_term->tx.clear();
        ASSERT_NE(g_tx_notify, nullptr);
        g_tx_notify(4);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(std::string(g_term->tx.begin(), g_term->tx.end()), "0541\r") << "raw, then a hex line";
        g_term->tx.clear();
        Pass(200);
        EXPECT_TRUE(Frames().empty());  // no framing, no tick
        PORTMGR_ResetForTest();
    });
}

TEST(Map27Link, AttachSetsTheBaudCode) {
    OnLink([] { EXPECT_EQ(g_term->settings.baud_code, 3u); });
}

}  // namespace

}  // namespace map27_link_test
