// Bluetooth serial peers: which device row's keys a device gets, what a
// received key text does, and the console bridge's binding and output.
#include "Bluetooth/bt_serial_peers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "drivers/pipe_port.h"
#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi_screens/lists/dir_db_support.h"

namespace bt_serial_peers_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Taken(uint16_t number) {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        if (m->number == number) out.emplace_back(p, p + m->length);
    });
    return out;
}

void Text(uint64_t address, const std::string& text) {
    BT_HandleKeyText(address, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// Key rows: device row r gets text "K<r>" with action r + 1 (keys 9, 10, 3).
const char* kKeyRows =
    "0x01FB00[0] = 1\n0x01FB03[0] = \"K0\"\n0x01FB04[0] = 1\n"
    "0x01FB00[1] = 2\n0x01FB03[1] = \"K1\"\n0x01FB04[1] = 2\n0x01FB02[1] = 0\n"
    "0x01FB00[2] = 3\n0x01FB03[2] = \"K2\"\n0x01FB04[2] = 3\n0x01FB02[2] = 1\n"
    "0x01FB00[3] = 4\n";  // the default configuration's fourth row: a device row not used here

class SerialPeers : public dbtest::DbFixture {
protected:
    void Use(const std::string& lines) {
        ASSERT_TRUE(
            Load(1, codeplug::ConfigDatabaseImage(dirtest::WithLines(codeplug::EmbeddedDefaultConfig(), lines), 1)));
    }
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const drvtest::Result r = drvtest::OnBoard([] {
            SYSERR_ResetForTest();
            BT_SerialPeersResetForTest();
            BT_DevMgrPowerOnForTest();
            b();
            BT_DevMgrResetForTest();
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

// The device row: a prefix row wins over an earlier default; otherwise the
// later default; without either, device row 0.
TEST_F(SerialPeers, DeviceRowChoice) {
    struct Case {
        const char* what;
        std::string rows;
        uint64_t address;
        const char* text;  // the text that acts
        uint32_t key;
        uint8_t press;
    };
    const std::string defaults_and_prefix =
        "table 0x01FA entries 3\n0x01FA03[0] = 0\n0x01FA03[1] = 1\n0x01FA02[1] = \"AABBCC\"\n0x01FA03[2] = 0\n";
    const Case cases[] = {
        {"prefix row over an earlier default", defaults_and_prefix, 0xAABBCC000001, "K1", 10, 1},
        {"later default row", defaults_and_prefix, 0x112233000001, "K2", 3, 0},
        {"no default, no match: row 0", "0x01FA03[0] = 1\n0x01FA02[0] = \"FFFFFF\"\n", 0x112233000001, "K0", 9, 1},
    };
    for (const Case& c : cases) {
        Use(c.rows + kKeyRows);
        Run([&c] {
            BT_LoadAccessoryKeys(c.address);
            Text(c.address, "K9");  // no such row: nothing
            EXPECT_TRUE(Taken(BT_MSG_KEY).empty()) << c.what;
            EXPECT_FALSE(BT_KeyReceived()) << c.what;
            for (const char* other : {"K0", "K1", "K2"}) {
                if (std::strcmp(other, c.text) == 0) continue;
                Text(c.address, other);
                EXPECT_TRUE(Taken(BT_MSG_KEY).empty()) << c.what << ": " << other << " rows " << BT_KeyMapRows();
            }
            Text(c.address, c.text);
            const auto keys = Taken(BT_MSG_KEY);
            ASSERT_EQ(keys.size(), 1u) << c.what;
            EXPECT_EQ(be::Get32(&keys[0][12]), c.key) << c.what;
            EXPECT_EQ(keys[0][16], c.press) << c.what;
            EXPECT_EQ(keys[0][8], 3u);
            EXPECT_TRUE(BT_KeyReceived());
            Text(c.address + 1, c.text);  // another device's data is dropped
            EXPECT_TRUE(Taken(BT_MSG_KEY).empty());
        });
    }
}

// A text above 20 characters is reported and its first 20 compared; push
// to talk sends 0x1D5D with the state from the press flag.
TEST_F(SerialPeers, LongTextsAndPushToTalk) {
    Use("0x01FA03[0] = 0\n"
        "0x01FB00[0] = 1\n0x01FB03[0] = \"ABCDEFGHIJKLMNOPQRST\"\n0x01FB04[0] = 0\n"
        "0x01FB00[1] = 1\n0x01FB03[1] = \"up\"\n0x01FB04[1] = 0\n0x01FB02[1] = 1\n"
        "0x01FB00[2..3] = 2\n");  // the default configuration's other rows: device row 1
    Run([] {
        BT_LoadAccessoryKeys(0x010203040506);
        EXPECT_EQ(BT_KeyMapRows(), 2u);
        Text(0x010203040506, "ABCDEFGHIJKLMNOPQRSTUVWXY");
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, BT_ERR_KEY_TEXT_LONG);
        auto ptt = Taken(BT_MSG_PTT);
        ASSERT_EQ(ptt.size(), 1u);
        EXPECT_EQ(be::Get32(&ptt[0][12]), 0u) << "pressed";
        EXPECT_EQ(be::Get32(&ptt[0][16]), 2u);
        Text(0x010203040506, "up");
        ptt = Taken(BT_MSG_PTT);
        ASSERT_EQ(ptt.size(), 1u);
        EXPECT_EQ(be::Get32(&ptt[0][12]), 1u) << "released";
        BT_CloseKeyMap(0x010203040506);
        Text(0x010203040506, "up");
        EXPECT_TRUE(Taken(BT_MSG_PTT).empty()) << "the key map is closed";
    });
}

// Call-messages queued for a task, dropped unrun.
unsigned DropCalls(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const bool call = msg->number == OS_MSG_CALL;
        OS_MsgDone(q, call ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number);
        n += call ? 1 : 0;
    }
    return n;
}

// The bridge binds the console to port 10 once the peer's link is up and
// unbinds it when it closes; only the console peer's link and close count,
// and another device's data is dropped. A link that never came up leaves
// nothing to unbind.
TEST_F(SerialPeers, ConsoleBridgeBindsAndReleasesPortTen) {
    Use("");
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);  // the port manager's calls
        EXPECT_EQ(BT_ConsolePeer(), 0u);
        BT_DataCallback* handler = BT_OpenConsoleBridge(0x0000AA0000000001);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(BT_ConsolePeer(), 0x0000AA0000000001u);
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 0u) << "no link yet";
        BT_ConsoleBridgeLinkUp(0x0000AA0000000002);
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 0u) << "another device's link";
        BT_ConsoleBridgeLinkUp(0x0000AA0000000001);
        BT_ConsoleBridgeLinkUp(0x0000AA0000000001);
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 1u) << "the console bound to port 10, once";
        BT_OpenConsoleBridge(0x0000AA0000000002);  // a second console device
        BT_ConsoleBridgeLinkUp(0x0000AA0000000002);
        EXPECT_EQ(BT_ConsolePeer(), 0x0000AA0000000001u) << "the first link keeps the console";
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 0u);
        auto* other = static_cast<uint8_t*>(OS_Malloc(2));
        std::memcpy(other, "93", 2);
        handler(0x0000AA0000000002, other, 2);  // not the console peer: dropped, freed
        BT_CloseConsoleBridge(0x0000AA0000000002);
        EXPECT_EQ(BT_ConsolePeer(), 0x0000AA0000000001u) << "not the console peer";
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 0u);
        BT_CloseConsoleBridge(0x0000AA0000000001);
        EXPECT_EQ(BT_ConsolePeer(), 0u);
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 1u) << "port 10 unbound";

        BT_OpenConsoleBridge(0x0000AA0000000003);
        BT_CloseConsoleBridge(0x0000AA0000000003);  // the connection failed
        EXPECT_EQ(BT_ConsolePeer(), 0u);
        EXPECT_EQ(DropCalls(OS_TASK_SISCM_LOW_LATENCY), 0u) << "nothing was bound";
    });
}

// Console output goes to the peer in chunks of 128, one send in flight: the
// next chunk leaves only on the send's completion. Output while no peer is
// connected is discarded, not kept for a later peer.
TEST_F(SerialPeers, ConsoleOutputOneChunkInFlight) {
    Use("");
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
        boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);
        PORT_PipeResetForTest();
        PORTMGR_ResetForTest();
        PORTMGR_InitPorts();
        PORT_Port* pipe = PORTMGR_GetPortObject(BT_CONSOLE_PORT);
        ASSERT_NE(pipe, nullptr);
        const std::string text(300, 'x');
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        EXPECT_EQ(PORT_Write(pipe, bytes, 10), 0u) << "no peer: nothing taken";

        BT_OpenConsoleBridge(0x0000AA0000000001);
        DropCalls(OS_TASK_SISCM_LOW_LATENCY);  // the binding of port 10 is not what is looked at
        ASSERT_EQ(PORT_Write(pipe, bytes, 300), 300u);
        // Chunks of 128, 128 and 44: each drain hands one on only while none
        // is in flight; the send's completion (here: no link, result false)
        // lets the next go.
        for (const uint16_t chunk : {128, 128, 44}) {
            const uint16_t space = PORT_GetTxSpace(pipe);
            drvtest::RunCalls(OS_TASK_PERS);
            EXPECT_EQ(PORT_GetTxSpace(pipe), space + chunk) << "one chunk of " << chunk;
            drvtest::RunCalls(OS_TASK_PERS);
            EXPECT_EQ(PORT_GetTxSpace(pipe), space + chunk) << "no second chunk in flight";
            EXPECT_EQ(drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN), 1u) << "one send request";
        }
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(PORT_GetTxSpace(pipe), PIPE_RING);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN), 0u);

        BT_CloseConsoleBridge(0x0000AA0000000001);
        DropCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(PORT_Write(pipe, bytes, 10), 0u) << "the peer gone: nothing taken";
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN), 0u);
        PORTMGR_ResetForTest();
        PORT_PipeResetForTest();
    });
}

}  // namespace

}  // namespace bt_serial_peers_test
