// Dial-up networking end to end in virtual time: the stream service over a
// port the test drives, the radio's PPP unit, and the computer played by
// sim::PppPeer (written apart from the radio's PPP). The configuration is
// the dial-up variant of the default radio.
#include "net/dialup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/portmgr.h"
#include "net/serial_stream.h"
#include "signalling/stun/sig_stun.h"
#include "sim/ppp_peer.h"
#include "system/os_defer.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/net_packets.h"
#include "tests/net/net_stack.h"
#include "tests/otap/otap_bearer_events.h"
#include "tests/support/fake_port.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/variant.h"

namespace dialup_ppp_test {

namespace {

using fakeport::Bytes;
using fakeport::FakePort;

constexpr uint32_t kPort = 1;
constexpr uint32_t kRadio = nettest::Ip(192, 0, 2, 1);
constexpr uint32_t kComputer = nettest::Ip(192, 0, 2, 2);

struct LinkMessage {
    uint32_t up, one, peer;
    bool operator==(const LinkMessage&) const = default;
};

// What the radio told the rest of the system.
struct Heard {
    std::vector<uint32_t> events;
    std::vector<LinkMessage> links;
};
Heard g_heard;

struct Rig {
    FakePort port;
    sim::PppPeer peer;
    bool mute = false;  // the computer's bytes never reach the radio
    std::vector<std::string> log;
    explicit Rig(sim::PppPeer::Options o = {}) : peer(o) {}
};
Rig* g_rig = nullptr;

int64_t NowUs() { return static_cast<int64_t>(OS_GetTimeMs()) * 1000; }

// The "BUSY_BEE task" without a thread: each deferred function runs at once
// (the test runs the tasks one after the other, so the system is idle).
unsigned RunDeferred() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(q, call->function);
        OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        ++n;
    }
    return n;
}

void RunTasks() {
    for (int i = 0; i < 50; ++i) {
        unsigned n = drvtest::RunCalls(OS_TASK_CP) + RunDeferred() + drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        n += otaptest::TakeBearerEvents();
        n += drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
            if (m->number != DIALUP_MSG_LINK) return;
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            ASSERT_EQ(m->length, DIALUP_MSG_LINK_BYTES);
            const std::vector<uint8_t> v(b, b + DIALUP_MSG_LINK_BYTES);
            g_heard.links.push_back({nettest::Get32(v, 12), nettest::Get32(v, 16), nettest::Get32(v, 20)});
        });
        if (n == 0) return;
    }
}

// Virtual time in 10 ms steps: the computer's bytes into the port, the
// radio's tasks, the radio's bytes to the computer.
void Step(uint32_t ms) {
    Rig& r = *g_rig;
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        const Bytes due = r.peer.Poll(NowUs());
        if (!r.mute) r.port.rx.insert(r.port.rx.end(), due.begin(), due.end());
        if (!r.port.rx.empty()) fakeport::FireRx(&r.port);
        RunTasks();
        // A port fires its transmit-space notification only when it has room.
        for (int i = 0; i < 20 && r.port.tx_callback != nullptr && r.port.tx_space != 0; ++i) {
            fakeport::FireTx(&r.port);
            RunTasks();
        }
        if (!r.port.written.empty()) {
            const Bytes out = std::move(r.port.written);
            r.port.written.clear();
            r.peer.OnBytes(NowUs(), out.data(), out.size());
        }
    }
}

class DialupPpp : public dbtest::DbFixture {
protected:
    // The dial-up variant with the extra overlay lines.
    void LoadDialup(const std::string& extra = "") {
        const std::string overlay = "base default.cfg\n0x01EC00 = 1\n0x01EC01 = 7\n0x01EC02 = 1\n"
                                    "0x01EC03 = 192 0 2 1\n0x01EC04 = 192 0 2 2\n0x01EC08 = 1\n" +
                                    extra;
        std::string text;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::GenerateVariant(codeplug::EmbeddedDefaultConfig(), overlay, "default.cfg",
                                              "test.overlay", text, errors))
            << (errors.empty() ? "" : errors[0]);
        codeplug::Config config;
        ASSERT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(config, 1)));
    }
};

// The radio as the "PERS task" start leaves it, with the stream service
// bound to the port.
void StartRadio(Rig& rig) {
    g_rig = &rig;
    g_heard = Heard{};
    // Reads re-armed while the system is busy wait in the "BUSY_BEE task".
    boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
    boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
    nettest::StartStack();
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    SIG_AddRadioEventListener([](uint32_t code) { g_heard.events.push_back(code); });
    boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
    otaptest::BearerEvents().clear();
    PORTMGR_ResetForTest();
    PORTMGR_SerialResetForTest();
    DIALUP_ResetForTest();
    DIALUP_Init(nullptr);
    ASSERT_TRUE(DIALUP_IsInitialised());
    fakeport::InitFake(&rig.port, kPort);
    PORTMGR_TestSetPort(kPort, PORTMGR_NO_FUNCTION, &rig.port.header);
    PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
    rig.peer.OnLog([](const std::string& l) { g_rig->log.push_back(std::to_string(OS_GetTimeMs()) + " " + l); });
    RunTasks();
}

void Finish(Rig& rig) {
    if (::testing::Test::HasFailure()) {
        for (const std::string& l : rig.log) std::fprintf(stderr, "%s\n", l.c_str());
    }
    PORTMGR_SerialResetForTest();
    PORTMGR_ResetForTest();
    g_rig = nullptr;
}

std::vector<uint32_t> Events() { return g_heard.events; }

bool PingAnswered(Rig& rig, uint16_t seq) {
    if (!rig.peer.SendIp(nettest::Echo(kComputer, kRadio, 7, seq))) return false;
    Step(300);
    for (const auto& p : rig.peer.TakeIp()) {
        if (p.size() >= 28 && p[9] == nettest::kProtoIcmp && p[20] == 0 && nettest::Get16(p, 26) == seq) return true;
    }
    return false;
}

TEST_F(DialupPpp, ComputerDialsAndPingsTheRadio) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);
        Step(3000);
        ASSERT_TRUE(rig.peer.ip_up());
        EXPECT_EQ(rig.peer.local_address(), kComputer);
        EXPECT_EQ(rig.peer.remote_address(), kRadio);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_UP);
        EXPECT_EQ(Events(), (std::vector<uint32_t>{24, 25, 30}));
        EXPECT_EQ(g_heard.links, (std::vector<LinkMessage>{{1, 1, kComputer}}));
        EXPECT_EQ(otaptest::BearerEvents().size(), 0u) << "no bearer profile configured";
        EXPECT_TRUE(PingAnswered(rig, 1));
        EXPECT_EQ(rig.peer.bad_frames(), 0u);
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// An echo request whose IP packet is `size` bytes (data bytes 0x41, so
// nothing in it needs escaping on the line).
Bytes BigEcho(uint16_t seq, size_t size) {
    Bytes t(size - 20, 0x41);
    t[0] = 8;
    t[1] = 0;
    t[2] = t[3] = 0;
    nettest::Put16(t, 4, 7);
    nettest::Put16(t, 6, seq);
    return nettest::Ipv4({kComputer, kRadio, nettest::kProtoIcmp, 64}, t);
}

// The echo replies among the packets the computer received.
std::vector<Bytes> Replies(Rig& rig) {
    std::vector<Bytes> out;
    for (auto& p : rig.peer.TakeIp()) {
        if (p.size() >= 28 && p[9] == nettest::kProtoIcmp && p[20] == 0) out.push_back(p);
    }
    return out;
}

void DialUp(Rig& rig) {
    Step(3000);
    ASSERT_TRUE(rig.peer.ip_up());
    ASSERT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_UP);
}

TEST_F(DialupPpp, SilentComputerIsLostThenThePortListensAndDialsAgain) {
    LoadDialup("0x01EC0B = 3\n");
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        DialUp(rig);
        EXPECT_EQ(Events(), (std::vector<uint32_t>{24, 26, 25, 30}));
        g_heard = Heard{};
        rig.mute = true;  // echo requests go unanswered
        Step(30000);
        ASSERT_FALSE(g_heard.events.empty());
        EXPECT_EQ(g_heard.events.front(), 27u);
        EXPECT_EQ(g_heard.events.back(), 24u) << "restarted when the unit ended";
        ASSERT_FALSE(g_heard.links.empty());
        EXPECT_EQ(g_heard.links.front(), (LinkMessage{0, 1, 0}));
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);

        // A new run of the computer: "AT" is answered again and PPP comes up.
        rig.mute = false;
        rig.peer.Restart(NowUs());
        g_heard = Heard{};
        DialUp(rig);
        EXPECT_EQ(Events(), (std::vector<uint32_t>{25, 30}));
        EXPECT_EQ(g_heard.links, (std::vector<LinkMessage>{{1, 1, kComputer}}));
        EXPECT_TRUE(PingAnswered(rig, 2));
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, ComputerHangsUpTheLossIsReportedAtOnceAndThePortListensAgain) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        DialUp(rig);
        g_heard = Heard{};
        rig.peer.Close(NowUs());
        Step(100);
        EXPECT_EQ(Events(), std::vector<uint32_t>{27});
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_DOWN);
        Step(6000);
        EXPECT_TRUE(rig.peer.ended());
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);
        EXPECT_EQ(g_heard.events.back(), 24u);
        rig.peer.Restart(NowUs());
        DialUp(rig);
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, RadioHangsUpAndTheUnitEndsInsideItsInput) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        DialUp(rig);
        DIALUP_CloseAll();
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_HUNG_UP);
        EXPECT_FALSE(DIALUP_IsInitialised());
        // The computer acknowledges the Terminate-Request; the unit ends
        // while the radio reads that frame and is freed afterwards.
        Step(4000);
        EXPECT_TRUE(rig.peer.ended());
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_DOWN);
        bool listed = false;
        for (netif* n = netif_list; n != nullptr; n = n->next) listed |= n == DIALUP_PppNetif();
        EXPECT_FALSE(listed) << "the PPP unit was freed";
        EXPECT_EQ(DIALUP_StartPpp(kPort), 1u) << "starts return at once";
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, UnbindWhileUpClosesTheUnitAndARebindListensAgain) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        DialUp(rig);
        PORTMGR_UnbindPort(kPort);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_IDLE);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->port, DIALUP_NO_PORT);
        RunTasks();  // the close runs in the "CP task", then the free
        bool listed = false;
        for (netif* n = netif_list; n != nullptr; n = n->next) listed |= n == DIALUP_PppNetif();
        EXPECT_FALSE(listed);
        PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
        RunTasks();
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);
        rig.peer.Restart(NowUs());
        DialUp(rig);
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, ASecondDialUpPortGetsNoUnitAndStaysStarting) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        FakePort second;
        fakeport::InitFake(&second, 2);
        PORTMGR_TestSetPort(2, PORTMGR_NO_FUNCTION, &second.header);
        PORTMGR_BindService(2, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
        RunTasks();
        EXPECT_TRUE(drvtest::Reported(DIALUP_ERR_NO_UNIT));
        EXPECT_EQ(DIALUP_GetRecord(2)->state, DIALUP_STARTING);
        EXPECT_EQ(DIALUP_GetRecord(2)->pppUnit, -1);
        DialUp(rig);  // the first port is not disturbed
        PORTMGR_UnbindPort(2);
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, AProgrammingBearerIsAnnouncedUpAndDown) {
    LoadDialup("0x01EC09 = 1\n0x01EC0A = 0\n");
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        EXPECT_EQ(DIALUP_GetBearerProfile(), 0);
        DialUp(rig);
        ASSERT_EQ(otaptest::BearerEvents().size(), 1u);
        const otaptest::BearerEvent* up = &otaptest::BearerEvents()[0];
        EXPECT_EQ(up->up, 1);
        EXPECT_EQ(up->bearerId, kRadio);
        EXPECT_EQ(up->record.kind, 0);
        EXPECT_EQ(up->record.sizeLimit, 1500);
        EXPECT_EQ(up->record.rate, 115200u);
        EXPECT_EQ(up->record.metric, 15u);
        EXPECT_EQ(up->record.profile, 0);
        // A metric change for another peer leaves the bearer alone; for the
        // computer it is announced down and up again with the new metric.
        DIALUP_UpdateBearerMetric(kRadio, 9);
        RunTasks();
        EXPECT_EQ(otaptest::BearerEvents().size(), 1u);
        DIALUP_UpdateBearerMetric(kComputer, 7);
        RunTasks();
        ASSERT_EQ(otaptest::BearerEvents().size(), 3u);
        EXPECT_EQ(otaptest::BearerEvents()[1].up, 0);
        EXPECT_EQ(otaptest::BearerEvents()[1].bearerId, kRadio);
        const otaptest::BearerEvent* again = &otaptest::BearerEvents()[2];
        EXPECT_EQ(again->up, 1);
        EXPECT_EQ(again->bearerId, kRadio);
        EXPECT_EQ(again->record.metric, 7u);
        EXPECT_EQ(again->record.rate, 115200u);
        EXPECT_EQ(again->record.profile, 0);
        rig.peer.Close(NowUs());
        Step(100);
        ASSERT_GE(otaptest::BearerEvents().size(), 4u);
        EXPECT_EQ(otaptest::BearerEvents()[3].up, 0);
        EXPECT_EQ(otaptest::BearerEvents()[3].bearerId, kRadio);
        // The unit ends afterwards (and the port listens again): the hang-up
        // announces the bearer down once.
        Step(6000);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);
        EXPECT_EQ(otaptest::BearerEvents().size(), 4u);
        // Once the link is down a metric change announces nothing.
        DIALUP_UpdateBearerMetric(kComputer, 5);
        RunTasks();
        EXPECT_EQ(otaptest::BearerEvents().size(), 4u);
        EXPECT_EQ(g_heard.links.back(), (LinkMessage{0, 1, 0}));
        // The radio's own hang-up: one bearer-down as well.
        rig.peer.Restart(NowUs());
        DialUp(rig);
        ASSERT_EQ(otaptest::BearerEvents().size(), 5u);
        DIALUP_CloseAll();
        Step(4000);
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_DOWN);
        ASSERT_EQ(otaptest::BearerEvents().size(), 6u);
        EXPECT_EQ(otaptest::BearerEvents()[5].up, 0);
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Without a programming bearer (switched off, or no profile; the base has
// 0x01EC09 = 0, 0x01EC0A = 0xFFFF) nothing is announced,
// while the link messages to the "PERS task" go out as ever.
TEST_F(DialupPpp, NoProgrammingBearerAnnouncesNothingButTheLinkIsPosted) {
    const struct {
        const char* name;
        const char* overlay;
    } cases[] = {
        {"bearer off, profile 0", "0x01EC0A = 0\n"},
        {"bearer on, no profile", "0x01EC09 = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadDialup(c.overlay);
        const auto r = drvtest::OnBoard([] {
            Rig rig;
            StartRadio(rig);
            EXPECT_EQ(DIALUP_GetBearerProfile(), DIALUP_NO_PROFILE);
            DialUp(rig);
            DIALUP_UpdateBearerMetric(kComputer, 7);
            rig.peer.Close(NowUs());
            Step(100);
            EXPECT_EQ(otaptest::BearerEvents().size(), 0u);
            EXPECT_EQ(g_heard.links, (std::vector<LinkMessage>{{1, 1, kComputer}, {0, 1, 0}}));
            Finish(rig);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
}

// Frames whose check is sound but that end inside the header (the last two
// header bytes taken for the check) hold nothing to pass on: dropped, while
// listening and while up, and the link goes on.
TEST_F(DialupPpp, AFrameOfHeaderAndCheckAloneIsDropped) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        const auto header_only = [](std::vector<uint8_t> header) {
            const uint16_t fcs = sim::pppwire::Fcs(header);
            header.push_back(static_cast<uint8_t>(fcs));
            header.push_back(static_cast<uint8_t>(fcs >> 8));
            Bytes line{sim::pppwire::kFlag};
            for (uint8_t b : header) {
                if (b < 0x20 || b == sim::pppwire::kFlag || b == sim::pppwire::kEscape) {
                    line.push_back(sim::pppwire::kEscape);
                    line.push_back(b ^ 0x20);
                } else {
                    line.push_back(b);
                }
            }
            line.push_back(sim::pppwire::kFlag);
            return line;
        };
        const std::vector<std::vector<uint8_t>> headers = {{0xFF, 0x03}, {0xFF, 0x03, 0xC0}, {0xFF}, {0x21}};
        const auto inject = [&] {
            for (const auto& h : headers) {
                const Bytes line = header_only(h);
                rig.port.rx.insert(rig.port.rx.end(), line.begin(), line.end());
            }
            Step(100);
        };
        rig.mute = true;  // the computer has not dialled yet
        inject();
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_LISTENING);
        rig.mute = false;
        DialUp(rig);
        inject();
        EXPECT_EQ(DIALUP_GetRecord(kPort)->state, DIALUP_UP);
        EXPECT_TRUE(PingAnswered(rig, 5));
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(DialupPpp, FullSizePacketsCrossWholeAndAFullStreamDropsWholeFrames) {
    LoadDialup();
    const auto r = drvtest::OnBoard([] {
        Rig rig;
        StartRadio(rig);
        DialUp(rig);
        ASSERT_TRUE(rig.peer.SendIp(BigEcho(1, 1500)));
        Step(300);
        auto replies = Replies(rig);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].size(), 1500u);

        // The line stalls: two 1400-byte replies fit the 3014-byte stream,
        // the third is refused whole.
        rig.port.tx_space = 0;
        for (uint16_t seq = 2; seq <= 4; ++seq) ASSERT_TRUE(rig.peer.SendIp(BigEcho(seq, 1400)));
        Step(300);
        rig.port.tx_space = 5000;
        Step(300);
        replies = Replies(rig);
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(nettest::Get16(replies[0], 26), 2);
        EXPECT_EQ(nettest::Get16(replies[1], 26), 3);
        EXPECT_EQ(rig.peer.bad_frames(), 0u) << "no part of a frame on the line";
        EXPECT_TRUE(PingAnswered(rig, 5)) << "the next frame arrives";
        Finish(rig);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace dialup_ppp_test
