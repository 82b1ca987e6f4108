// The console bridge end to end on the Bluetooth air: a serial-port device
// connected with the bridge's data handler types a console command and gets
// the console's answer back over the link; a wired console bound meanwhile
// does not take the console from the bridge, and after the link is lost the
// console is on the wired port again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Bluetooth/bt_serial_peers.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "net/portmgr.h"
#include "drivers/pipe_port.h"
#include "system/os_identity.h"
#include "tests/Bluetooth/bt_link_support.h"
#include "tests/drivers/board_start.h"

namespace bt_console_bridge_test {

namespace {

using btlink::H;
using sim::BtPeerKind;

constexpr uint64_t kConsoleDevice = 0x0011223344AA;

// Every task the bridge's path crosses, as their loops would run them: the
// Bluetooth manager, the port manager and the "PERS task" (its calls and the
// console's replies).
void RunTasks() {
    drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN);
    drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number == SICCTM_MSG_REPLY) CONSOLE_HandleReplyMessage(m);
    });
}

template <typename Cond>
bool RunUntil(Cond cond, uint32_t ms = 20000) {
    for (uint32_t t = 0; t < ms && !cond(); t += 10) {
        OS_SleepMs(10);
        RunTasks();
    }
    return cond();
}

std::string Received(const sim::BtAir::Peer& dev) { return std::string(dev.received.begin(), dev.received.end()); }

// The device manager's part on a link loss: the bridge closes.
void OnLinkLost(uint64_t address) {
    H().disconnected.push_back(address);
    BT_CloseConsoleBridge(address);
}

TEST(BtConsoleBridge, AnswersOverTheLinkAndTheWiredConsoleComesBack) {
    sim::BtAir air;
    auto& dev = air.AddPeer(btlink::Peer(BtPeerKind::kSerial, "CON", kConsoleDevice));
    H() = btlink::Heard{};
    const auto r = bttest::OnBt([&] {
        btlink::StartWithAir(air);
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
        OS_SetFactorySerial(4711001u);
        BT_SerialPeersResetForTest();
        CONSOLE_ResetForTest();
        PORT_PipeResetForTest();
        PORTMGR_ResetForTest();
        PORTMGR_InitPorts();
        // The wired console of test mode.
        PORTMGR_BindService(0, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        ASSERT_EQ(CONSOLE_GetPortIndex(), 0u);

        ASSERT_TRUE(btlink::ScanAndPair(kConsoleDevice, "1234"));
        H().results.clear();
        BT_ReqConnect(kConsoleDevice, 2, BT_OpenConsoleBridge(kConsoleDevice), &OnLinkLost, &btlink::OnResult);
        ASSERT_TRUE(RunUntil([] { return !H().results.empty(); }));
        ASSERT_EQ(H().results[0], std::make_pair(kConsoleDevice, true));
        BT_ConsoleBridgeLinkUp(kConsoleDevice);  // as the device manager does on the connection
        ASSERT_TRUE(RunUntil([&] { return Received(dev) == "\r-"; })) << "[" << Received(dev) << "] " << CONSOLE_GetPortIndex();
        EXPECT_EQ(CONSOLE_GetPortIndex(), BT_CONSOLE_PORT);
        EXPECT_TRUE(PORTMGR_IsPortFunction(CONSOLE_FUNCTION, BT_CONSOLE_PORT));

        // The wired console bound again while the bridge holds the console.
        PORTMGR_UnbindService(0);
        PORTMGR_BindService(0, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        EXPECT_EQ(CONSOLE_GetPortIndex(), BT_CONSOLE_PORT) << "the bridge keeps the console";

        dev.received.clear();
        air.SendText(dev, "93\r");
        ASSERT_TRUE(RunUntil([&] { return Received(dev).find("\r-") != std::string::npos; })) << Received(dev);
        EXPECT_EQ(Received(dev), " 4711001\r-");

        air.SetInRange(dev, false);
        ASSERT_TRUE(RunUntil([] { return !H().disconnected.empty(); }, 30000));
        EXPECT_EQ(BT_ConsolePeer(), 0u);
        ASSERT_TRUE(RunUntil([] { return CONSOLE_GetPortIndex() == 0; })) << CONSOLE_GetPortIndex();
        EXPECT_FALSE(PORTMGR_IsPortFunction(CONSOLE_FUNCTION, BT_CONSOLE_PORT)) << "port 10 unbound";
        EXPECT_TRUE(PORTMGR_IsPortFunction(CONSOLE_FUNCTION, 0));
        bttest::Ctrl().SetAir(nullptr);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace bt_console_bridge_test
