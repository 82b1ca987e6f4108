// The scripted control channel played into a boot through the MAP27
// codeword interface: the trunked configuration (external link, field
// 0x018C00, set), the "MPT_PAI task" and the "MAP27 task" as threads
// running their queues, the test body as the "MPT task" reading its own.
// The link's far end talks MAP27 with the "MAP27 task" over UART port
// index 1 (9600 bit/s) and polls the peer on the boot's air clock; the
// MPT1327 procedures' start switches the interface on. Time is the
// kernel's virtual time.
#include "sim/air/map27_peer_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "drivers/board_irq.h"
#include "drivers/driver_support.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "sim/air/air_world.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_types.h"

namespace map27_peer_link_test {

namespace {

constexpr uint64_t kOffset = 2000000;  // air time at the boot's time 0
constexpr uint16_t kChannel = 1;
constexpr uint16_t kControlSync = 0xC4D7;
constexpr uint32_t kUplinkHz = 165012500;
// The serial line's delay for a block from the radio: the "MAP27 task"
// builds its LT at its next 40 ms tick, then the frame of a one-codeword
// block (a 20-byte block, some 30 bytes framed) takes 31 ms at 9600 bit/s.
constexpr uint64_t kLineDelayUs = 40000 + 40 * 1042;

// The control channel of the example file, its stream from air time 2.2 s,
// a broadcast at 3 s and an acknowledgement of every registration request.
constexpr const char* kStation = R"(map27-peer id=2 freq=170012500 uplink=165012500 sys=0x1234 chan=1 start=2.2 turn=10
  on RQR send ACK
  at 3 send BCAST sysdef=3
)";

sim::MptControlChannelConfig Config() {
    sim::AirFile file;
    std::string error;
    EXPECT_TRUE(sim::ParseAirFile(kStation, &file, &error)) << error;
    EXPECT_EQ(file.map27_peer.size(), 1u);
    return file.map27_peer.empty() ? sim::MptControlChannelConfig{} : file.map27_peer.front();
}

// A registration request from prefix 3, ident 43 (the peer's test's).
constexpr uint64_t kRqr = 0x800004540000 | (3ull << 40) | (43ull << 27) | (8185ull << 5);

// ---- what the "MPT task" heard

struct Rx {
    uint64_t ms;
    uint8_t flags;
    uint64_t info;  // 48 bits, 0 for a sync event
};

std::vector<Rx> TakeRx() {
    std::vector<Rx> out;
    drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
        if (m->number != MPT_MSG_RX_CODEWORD) return;
        MPT_RxCodeword cw{};
        MPT_DecodeRxCodeword(reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message), &cw);
        uint64_t info = 0;
        for (uint8_t b : cw.info) info = info << 8 | b;
        out.push_back({OS_GetTimeMs(), cw.flags, (cw.flags & MPT_CW_CODEWORD) != 0 ? info : 0});
    });
    return out;
}

// Codewords heard that passed their check, in order.
std::vector<uint64_t> Good(const std::vector<Rx>& rx) {
    std::vector<uint64_t> out;
    for (const Rx& r : rx) {
        if ((r.flags & MPT_CW_CODEWORD) != 0 && (r.flags & MPT_CW_FAILED) == 0) out.push_back(r.info);
    }
    return out;
}

bool Has(const std::vector<uint64_t>& v, uint64_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// ---- the link's log

std::vector<std::string> g_log;

// The lines with this text, and the 48 bits logged at their end.
std::vector<std::string> Lines(const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : g_log) {
        if (l.find(what) != std::string::npos) out.push_back(l);
    }
    return out;
}
uint64_t FieldOf(const std::string& line) {
    uint64_t field = 0;
    for (int i = 0; i < 6; ++i) field = field << 8 | std::stoul(line.substr(line.size() - 17 + 3 * i, 2), nullptr, 16);
    return field;
}
// Air time in us of a line "map27-peer 2: air S.UUUUUU ...".
uint64_t AirOf(const std::string& line) {
    unsigned long long s = 0, us = 0;
    if (std::sscanf(line.c_str(), "map27-peer %*u: air %llu.%llu", &s, &us) != 2) return 0;
    return s * 1000000 + us;
}

// ---- the tasks

void RunQueue(uint32_t task, void (*handle)(OS_Message*)) {
    OS_Queue* q = OS_GetTaskQueue(task);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else {
            handle(m);
        }
        OS_FreeMessage(q, m);
    }
}

void PaiTask(cyg_addrword_t) { RunQueue(OS_TASK_MPT_PAI, &MPT_PaiHandleMessage); }

// The "MAP27 task" at its priority (the driver helpers have two threads).
void StartMap27Task() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(13, [](cyg_addrword_t) { RunQueue(OS_TASK_MAP27, &MAP27_TaskHandleMessage); }, 0,
                      "MAP27 task", stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

MPT_StartBlock Restart() {
    MPT_StartBlock b{};
    b.startKind = 1;
    b.personality = static_cast<uint8_t>(trktest::kMptNetwork);
    b.fullStart = 0;  // only clears marks (and starts the interface)
    return b;
}

class Map27PeerLinkTest : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Set(0x018C00, 0, {1}); }
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        Forget();
    }
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }
    static void Forget() {
        MPT_PaiForgetForTest();
        MPT_ForgetPersonalityForTest();
        MPT_ResetStartState();
        MPT_CommonState = MPT_Common{};
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        MAP27_ResetForTest();
    }
    // body runs as the "MPT task" in a boot with the MPT1327 network loaded,
    // console tracing on (108-byte limit) and the link to the peer built on
    // the boot's air clock; the procedures are not started yet.
    static void Run(std::function<void(sim::Map27PeerLink&)> body) {
        static std::function<void(sim::Map27PeerLink&)> run;
        run = std::move(body);
        g_log.clear();
        const drvtest::Result r = drvtest::OnBoard([] {
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27, OS_TASK_MPT_PAI}) boardstart::InitTaskQueue(id);
            Forget();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            MPT_LoadPersonality(trktest::kMptNetwork);
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            TRK_SetAcqStateForTest(Stopped_St);
            TRK_PostConsoleTrace(0, 108);
            drvtest::RunCalls(OS_TASK_CP);
            MPT_ResetTxQueue();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            MPT_PaiTaskInit();
            drvtest::StartThread(&PaiTask, 1, 8);
            // The link's serial port, started in framed mode as the
            // trunked start does.
            HAL_InitBoardInterrupts();
            UART_InitAll();
            PORT_Port* port = nullptr;
            ASSERT_EQ(PORT_OpenUart(sim::Map27PeerLink::kPortIndex, &port, 4), 0u);
            EXPECT_EQ(MAP27_AttachPort(port), 0u);
            StartMap27Task();
            static MAP27_ModeMessage mode{{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, 0}, 0};
            OS_PostMessage(OS_TASK_MAP27, &mode.header);
            {
                sim::air::PlatformClock clock(kOffset);
                sim::Map27PeerLink link(clock, Config(), [](const std::string& s) { g_log.push_back(s); });
                run(link);
            }
            MAP27_DetachPort(port);
            EXPECT_EQ(SYSERR_RecentCount(), 0u) << SYSERR_RecentAt(0)->code;
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// Starts the procedures (the interface's reset), then tunes to the control
// channel and searches for its sync word as the "MPT task" would.
void StartAndListen() {
    const MPT_StartBlock b = Restart();
    MPT_StartProcedures(&b);
    OS_SleepMs(20);  // the reset, then the link's next poll
    MPT_PaiTune(kChannel);
    MPT_PaiStartSyncSearch(1, kControlSync, 0);
}

// Until the far end has sent every queued block and had it acknowledged
// (at most 2 s), then 10 ms for the "MPT_PAI task" to take the last one.
void WaitDelivered(sim::Map27PeerLink& link) {
    for (int i = 0; i < 200 && !link.far_end().idle(); ++i) OS_SleepMs(10);
    EXPECT_TRUE(link.far_end().idle());
    OS_SleepMs(10);
}

// The peer's stream reaches the "MPT task" as received codewords: the sync
// event on the CCSC (its check bits are the sync word), then ALOHAs and
// CCSCs, all passing the radio's check; the scripted broadcast takes an
// ALOHA's place at its air time. Before the interface is started the peer
// sends nothing (the interface would drop it).
TEST_F(Map27PeerLinkTest, StreamAndScriptReachTheMptTaskOnceTheInterfaceStarts) {
    Run([](sim::Map27PeerLink& link) {
        OS_SleepMs(400);  // past the stream's start (air 2.2 s)
        // The MAP27 link comes up while the interface waits (both ends'
        // first LRs cross, so it may take two goes); the peer says nothing.
        EXPECT_TRUE(link.connected());
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.back(), "map27-peer 2: link up");
        EXPECT_EQ(Lines("link").size(), g_log.size()) << "only the link's lines";
        EXPECT_EQ(link.blocks_posted(), 0u);
        EXPECT_TRUE(TakeRx().empty());

        StartAndListen();
        EXPECT_EQ(MPT_PaiIsActive(), 1u);
        EXPECT_EQ(link.blocks_posted(), 2u) << "the stream and its status";
        WaitDelivered(link);
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 1u);
        EXPECT_EQ(MPT_PaiHasCarrier(), 1u);
        EXPECT_EQ(MPT_PaiLevelForTest(), -700);
        EXPECT_EQ(Lines("codeword interface active").size(), 1u);
        TakeRx();

        OS_SleepMs(1000);  // to air 3.4 s: the broadcast went at 3 s
        const std::vector<Rx> rx = TakeRx();
        ASSERT_GE(rx.size(), 18u);
        EXPECT_EQ(rx[0].flags & (MPT_CW_CODEWORD | MPT_CW_CONTROL_SYNC), MPT_CW_CONTROL_SYNC) << "sync first";
        const std::vector<uint64_t> good = Good(rx);
        EXPECT_EQ(good.size(), rx.size() - 1) << "every codeword passes the radio's check";
        const uint64_t ccsc = sim::MptCcscField(0x1234, kControlSync);
        const uint64_t aloha = sim::MptFreeSlotAloha(Config());
        ASSERT_EQ(Lines(" send BCAST-REG ").size(), 1u);
        const std::string bcast_line = Lines(" send BCAST-REG ")[0];
        EXPECT_GE(AirOf(bcast_line), 3000000u);
        EXPECT_LT(AirOf(bcast_line), 3000000u + sim::Map27PeerLink::kPollUs);
        const uint64_t bcast = FieldOf(bcast_line);
        size_t ccscs = 0, alohas = 0, bcasts = 0;
        for (size_t i = 0; i < good.size(); ++i) {
            ccscs += good[i] == ccsc;
            alohas += good[i] == aloha;
            bcasts += good[i] == bcast;
            // Item 0 before every address codeword.
            if (i > 0) {
                EXPECT_EQ(good[i] == ccsc, good[i - 1] != ccsc) << i;
            }
        }
        EXPECT_EQ(ccscs + alohas + bcasts, good.size());
        EXPECT_EQ(bcasts, 1u);
        EXPECT_GE(alohas, 8u);
        EXPECT_TRUE(Lines(" send ALH ").empty()) << "the periodic stream is not logged";
    });
}

// A codeword the radio sends through the interface reaches the peer's log
// through the "MAP27 task" (its block within the transmission's time), and
// the script's answer comes back to the "MPT task" as a codeword.
TEST_F(Map27PeerLinkTest, RadioCodewordIsHeardByThePeerAndAnswered) {
    Run([](sim::Map27PeerLink& link) {
        OS_SleepMs(200);
        StartAndListen();
        OS_SleepMs(200);
        TakeRx();
        std::array<uint8_t, 8> item{};
        for (int i = 0; i < 6; ++i) item[i] = static_cast<uint8_t>(kRqr >> (40 - 8 * i));
        be::Put16(item.data() + 6, SIG_CodewordCheckBits(item.data()));
        MPT_QueueCodeword(item.data());
        const uint64_t start = kOffset + OS_GetTimeMs() * 1000;
        MPT_PaiTransmit(MPT_PAI_TX_CONTROL);
        const uint64_t end = kOffset + OS_GetTimeMs() * 1000;
        OS_SleepMs(100);  // the block on the serial line
        EXPECT_EQ(link.blocks_heard(), 1u);
        const std::vector<std::string> heard = Lines(" hear RQR ");
        ASSERT_EQ(heard.size(), 1u) << (g_log.empty() ? "" : g_log.back());
        EXPECT_EQ(FieldOf(heard[0]), kRqr);
        EXPECT_NE(heard[0].find("slot -1 freq " + std::to_string(kUplinkHz)), std::string::npos) << heard[0];
        EXPECT_GE(AirOf(heard[0]), start);
        EXPECT_LE(AirOf(heard[0]), end + kLineDelayUs) << "the block's LT went at the next tick";
        EXPECT_TRUE(Lines("hear-bad").empty());

        OS_SleepMs(400);
        const std::vector<std::string> answer = Lines(" answer ACK ");
        ASSERT_EQ(answer.size(), 1u);
        // The block's air time (34 ms for one codeword), then the turn-around.
        EXPECT_GE(AirOf(answer[0]), AirOf(heard[0]) + 34000 + 10000);
        EXPECT_GE(AirOf(answer[0]), end) << "not while the radio transmits";
        const uint64_t ack = FieldOf(answer[0]);
        // The registration answer: the radio's prefix, from the
        // registration ident to the radio's ident.
        EXPECT_EQ(ack >> 40 & 0x7F, kRqr >> 40 & 0x7F);
        EXPECT_EQ(ack >> 27 & 0x1FFF, sim::kMptRegistrationIdent);
        EXPECT_EQ(ack >> 5 & 0x1FFF, kRqr >> 27 & 0x1FFF);
        EXPECT_TRUE(Has(Good(TakeRx()), ack)) << "played after the radio's transmission";
    });
}

// The procedures' stop empties the interface's tables; at the next start
// the link sends the stream again and the control channel is heard again.
TEST_F(Map27PeerLinkTest, StreamIsSentAgainAfterTheInterfaceRestarts) {
    Run([](sim::Map27PeerLink& link) {
        OS_SleepMs(200);
        StartAndListen();
        OS_SleepMs(300);
        EXPECT_FALSE(Good(TakeRx()).empty());

        MPT_PaiRequestStop();
        OS_SleepMs(100);
        EXPECT_EQ(MPT_PaiIsActive(), 0u);
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 0u);
        EXPECT_EQ(Lines("codeword interface stopped").size(), 1u);
        TakeRx();
        const uint64_t posted = link.blocks_posted();

        StartAndListen();
        EXPECT_EQ(link.blocks_posted(), posted + 2);
        WaitDelivered(link);
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 1u);
        OS_SleepMs(300);
        const std::vector<uint64_t> good = Good(TakeRx());
        EXPECT_TRUE(Has(good, sim::MptFreeSlotAloha(Config())));
        EXPECT_TRUE(Has(good, sim::MptCcscField(0x1234, kControlSync)));
        EXPECT_EQ(Lines("codeword interface active").size(), 2u);
    });
}

// The air file's form of the link: the settings and script of an mpt-cc
// line; one peer only.
TEST(Map27PeerAirFile, KindSharesTheControlChannelsFormWithOnePeerOnly) {
    sim::AirFile file;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile(std::string(kStation) + "mpt-cc id=3 freq=1 sys=1\n", &file, &error)) << error;
    ASSERT_EQ(file.map27_peer.size(), 1u);
    ASSERT_EQ(file.mpt_cc.size(), 1u);
    const sim::MptControlChannelConfig& c = file.map27_peer[0];
    EXPECT_EQ(c.id, 2u);
    EXPECT_EQ(c.uplink_hz, kUplinkHz);
    EXPECT_EQ(c.start_us, 2200000);
    EXPECT_EQ(c.turn_us, 10000);
    EXPECT_EQ(c.answers.size(), 1u);
    EXPECT_EQ(c.timed.size(), 1u);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"map27-peer freq=1 sys=1\nmap27-peer id=3 freq=1 sys=1\n",
         "line 2: a second map27-peer station (the link has one peer): map27-peer id=3 freq=1 sys=1"},
        {"map27-peer freq=1 sys=1\nmpt-cc freq=1 sys=1\n", "line 2: station id 1 is taken: mpt-cc freq=1 sys=1"},
        {"map27-peer freq=1 sys=1\n  at 1 send FOO\n", "line 2: unknown message 'FOO':   at 1 send FOO"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(sim::ParseAirFile(b.text, &file, &error));
        EXPECT_EQ(error, b.error);
    }

    // The example file (the tests run from the build folder).
    const std::string here = __FILE__;
    const std::string example = here.substr(0, here.rfind('/')) + "/../../sim/air/examples/map27-peer.air";
    ASSERT_TRUE(sim::ReadAirFile(example, &file, &error)) << error;
    EXPECT_EQ(file.map27_peer.size(), 1u);
    EXPECT_TRUE(file.mpt_cc.empty());
}

}  // namespace

}  // namespace map27_peer_link_test
