// The Bluetooth device manager: the known-device table and its names, PIN
// answers, the operations' order and limits, the status reports as the MMI
// reads them, the key functions and the power-down. The test stands in for
// the "BLUETOOTH_MAIN task": it drops the requests posted there and runs the
// manager's completions as that task's callbacks would post them.
#include "Bluetooth/bt_devmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_requests.h"
#include "Bluetooth/bt_serial_peers.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "mmi/uimmi_bluetooth.h"
#include "pers/pers_dispatch.h"
#include "storage/nv_items.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/Bluetooth/bt_devmgr_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/mmi_screens/lists/dir_db_support.h"

namespace bt_devmgr_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The messages the manager sent to the "PERS task" since the last look.
std::vector<Bytes> g_sent;
void Pump() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        g_sent.emplace_back(p, p + m->length);
    });
}
std::vector<Bytes> Sent(uint16_t number) {
    Pump();
    std::vector<Bytes> out;
    for (const Bytes& b : g_sent) {
        if (reinterpret_cast<const OS_Message*>(b.data())->number == number) out.push_back(b);
    }
    return out;
}
void Forget() {
    Pump();
    g_sent.clear();
}

// Requests to the Bluetooth manager since the last look (dropped unrun).
unsigned BtRequests() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        OS_MsgDone(q, msg->number == OS_MSG_CALL ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number);
        ++n;
    }
    return n;
}

// The port manager's calls since the last look (dropped unrun).
unsigned DropPortCalls() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        OS_MsgDone(q, msg->number == OS_MSG_CALL ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number);
        ++n;
    }
    return n;
}

// A 0x1D23 request from the MMI.
void Request(uint32_t code, uint8_t index = 0, const char* text = "") {
    Bytes m(36, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 36;
    h->number = BT_MSG_DEVICE_REQUEST;
    h->kind = OS_MSG_KIND_QUEUED;
    be::Put32(m.data() + 12, code);
    m[16] = index;
    std::memcpy(m.data() + 18, text, std::strlen(text));
    BT_DevMgrDeviceEvent(h);
}

BT_FoundRecord Record(const char* name, uint64_t address) {
    BT_FoundRecord r{};
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.address = address;
    return r;
}

void Paired(const std::vector<BT_FoundRecord>& list) {
    BT_DevMgrPairedListForTest(list.data(), static_cast<uint32_t>(list.size()));
}

// The stack comes up (start result 0) with the paired list given.
void StackUp(const std::vector<BT_FoundRecord>& paired = {}) {
    BT_DevMgrCompleteForTest(BT_DM_START, 0, 0, 0);
    Paired(paired);
}

// A key text from the key accessory (the key map's data path).
void Text(uint64_t address) {
    const char text[] = "K1";
    BT_HandleKeyText(address, reinterpret_cast<const uint8_t*>(text), 2);
}

// Initialised, the paired-list handler cleared (Bluetooth off).
void Init() {
    Request(1);
    BtRequests();
}

// Idle with the stack running (state 8): a discovery started and stopped.
void ToIdle(const std::vector<BT_FoundRecord>& paired = {}) {
    ASSERT_TRUE(BT_StartInquiry());
    StackUp(paired);
    BT_StopInquiry();
    ASSERT_EQ(BT_DevMgrState(), 8u);
    BtRequests();
}

// The last status report: {mask, status, reason, link, extra, name}.
struct Status {
    uint32_t mask, status, reason, link, extra;
    std::string name;
};
Status LastStatus() {
    const auto s = Sent(BT_MSG_STATUS);
    if (s.empty()) return {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, ""};
    const Bytes& b = s.back();
    return {be::Get32(&b[12]), be::Get32(&b[16]), be::Get32(&b[20]), be::Get32(&b[24]), be::Get32(&b[28]),
            std::string(reinterpret_cast<const char*>(&b[32]), b[47])};
}

constexpr uint64_t kA = 0x0000AA0000000001;
constexpr uint64_t kB = 0x0000AA0000000002;

class DevMgr : public dbtest::DbFixture {
protected:
    // Database 1 of the default configuration with the lines given.
    void Use(const std::string& lines) {
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(dirtest::WithLines(codeplug::EmbeddedDefaultConfig(), lines), 1)));
    }
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        // A boot with the settings store running (items 242, 262, 266).
        perstest::WithStore([] {
            boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);
            SIG_ShutdownResetForTest();
            BT_DevMgrPowerOnForTest();
            BT_SerialPeersResetForTest();
            g_sent.clear();
            b();
            BT_DevMgrResetForTest();
            BtRequests();
            Forget();
        });
    }
};

// Several devices, reconnect on, no PIN asked unless a line says.
const char* kSeveral = "0x01F301 = 1\n0x01F303 = 1\n";

TEST_F(DevMgr, InitialisesOnceAndReportsStateOne) {
    Use(kSeveral);
    Run([] {
        Request(1);
        EXPECT_EQ(BT_DevMgrState(), 1u);
        const Status s = LastStatus();
        EXPECT_EQ(s.status, 12u);
        EXPECT_EQ(s.mask, 0xC0u) << "no known device, several allowed";
        EXPECT_EQ(s.extra, 0u);
        EXPECT_EQ(BtRequests(), 1u) << "the paired-list handler cleared";
        Forget();
        Request(1);
        EXPECT_TRUE(Sent(BT_MSG_STATUS).empty()) << "a second initialisation is ignored";
        EXPECT_EQ(BtRequests(), 0u);
    });
}

// Discovery: the stack starts first; a second discovery while discovering
// is accepted without a new inquiry; reports carry status 3 while
// discovering and 11 once the inquiry ended in state 8.
TEST_F(DevMgr, DiscoveryStartsTheStackAndIsNotRestarted) {
    Use(kSeveral);
    Run([] {
        Init();
        ASSERT_TRUE(BT_StartInquiry());
        EXPECT_EQ(BT_DevMgrState(), 2u);
        EXPECT_EQ(BtRequests(), 2u) << "paired-list listener and start";
        StackUp();
        EXPECT_EQ(BT_DevMgrState(), 3u);
        EXPECT_EQ(BtRequests(), 1u) << "the scan";
        EXPECT_EQ(LastStatus().status, 3u);
        EXPECT_TRUE(BT_StartInquiry());
        EXPECT_EQ(BtRequests(), 0u) << "no second inquiry";
        BT_DevMgrInjectFoundForTest("Car kit", kA);
        BT_DevMgrInjectFoundForTest("Car kit", kA);  // reported twice: kept once
        EXPECT_EQ(BT_DevMgrFoundCount(), 1u);
        const auto progress = Sent(BT_MSG_DISCOVERY);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back()[8], 1u);
        EXPECT_EQ(progress.back()[9], 1u) << "still discovering";
        BT_DevMgrCompleteForTest(BT_DM_SCAN_DONE, 0, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(LastStatus().status, 11u);
        EXPECT_EQ(BT_DevMgrOperation(), 2u) << "discovery stays pending until stopped";
    });
}

// A search closed while the stack still starts (the device search left
// within its first two seconds): the stop ends the discovery at once, and
// once the stack is up the manager is idle (state 8, no supervision), not
// left "starting" until the 45 s supervision stopped the radio. The next
// search scans at once.
TEST_F(DevMgr, DiscoveryStoppedWhileTheStackStartsLeavesTheManagerIdle) {
    Use(kSeveral);
    Run([] {
        Init();
        ASSERT_TRUE(BT_StartInquiry());
        ASSERT_EQ(BT_DevMgrState(), 2u);
        BT_StopInquiry();
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        BtRequests();
        StackUp();
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(BtRequests(), 0u) << "no scan for the closed search";
        ASSERT_TRUE(BT_StartInquiry());
        EXPECT_EQ(BT_DevMgrState(), 3u);
        EXPECT_EQ(BtRequests(), 1u) << "the scan";
    });
}

// Names: same-named known devices are numbered in table order; a found
// device of that name not yet known gets the next number.
TEST_F(DevMgr, SameNamesAreNumbered) {
    Use(kSeveral);
    Run([] {
        btdm::Load({{"N", kA}, {"N", kB}, {"Other", 0x0000AA0000000003}});
        char text[41];
        uint32_t n = 0;
        const char* want[] = {"N (1)", "N (2)", "Other"};
        for (uint32_t i = 0; i < 3; ++i) {
            BT_GetKnownDeviceName(i, sizeof text, text, &n);
            EXPECT_STREQ(text, want[i]);
        }
        BT_DevMgrDisplayName(0x0000AA0000000009, sizeof text, text);
        EXPECT_STREQ(text, "Device");
        BT_DevMgrMain(6, 0x0000AA0000000009, "N");  // a pending device named N
        BT_DevMgrDisplayName(0x0000AA0000000009, sizeof text, text);
        EXPECT_STREQ(text, "N (3)");
        BT_DevMgrDisplayName(kA, 5, text);
        EXPECT_STREQ(text, " (1)") << "the name is cut so that the suffix fits";
    });
}

// PIN answers: a name row, the "*" row, refusal when asking is not
// allowed, and the user's PIN (state 13, code 18 -> event 20).
TEST_F(DevMgr, PinRequestsAreAnsweredFromTheTableOrTheUser) {
    struct Case {
        const char* what;
        std::string lines;
        uint32_t pin_state;  // after the request
        uint32_t state;
    };
    const Case cases[] = {
        {"only a * row", "0x01F700[0] = \"*\"\n0x01F701[0] = \"0000\"\n", 2, 4},
        {"a row for the name", "0x01F700[0] = \"Car\"\n0x01F701[0] = \"1111\"\n", 1, 4},
        {"no row, never ask", "0x01F700[0] = \"Nobody\"\n0x01F304 = 1\n", 3, 4},
        {"no row, ask the user", "0x01F700[0] = \"Nobody\"\n", 3, 13},
    };
    for (const Case& c : cases) {
        Use(std::string(kSeveral) + c.lines);
        Run([&c] {
            Request(1);
            ASSERT_TRUE(BT_StartInquiry());
            StackUp();
            BT_DevMgrInjectFoundForTest("Car", kA);
            BT_ConnectFoundDevice(0);
            EXPECT_EQ(BT_DevMgrState(), 4u) << c.what;
            BtRequests();
            BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
            EXPECT_EQ(BT_DevMgrPinState(), c.pin_state) << c.what;
            EXPECT_EQ(BT_DevMgrState(), c.state) << c.what;
            EXPECT_EQ(BtRequests(), c.state == 13 ? 0u : 1u) << c.what << ": the PIN reply";
            if (c.state == 13) {
                EXPECT_EQ(LastStatus().status, 6u);
                Request(18, 0, "4321");
                EXPECT_EQ(BT_DevMgrPinState(), 4u);
                EXPECT_EQ(BT_DevMgrState(), 4u) << "pairing goes on with the user's PIN";
                EXPECT_EQ(BtRequests(), 1u);
            }
        });
    }
}

// A table PIN the peer refuses: the user is asked (state 18, pairing
// again); a refused user PIN ends the pairing with the failure report.
TEST_F(DevMgr, RefusedPinsAskTheUserThenFail) {
    Use(std::string(kSeveral) + "0x01F700[0] = \"*\"\n0x01F701[0] = \"0000\"\n");
    Run([] {
        Request(1);
        ASSERT_TRUE(BT_StartInquiry());
        StackUp();
        BT_DevMgrInjectFoundForTest("Car", kA);
        BT_ConnectFoundDevice(0);
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 0, 0);  // authentication failed
        EXPECT_EQ(BT_DevMgrState(), 4u) << "paired again (state 18 -> 4)";
        EXPECT_EQ(BT_DevMgrPinState(), 3u);
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 13u) << "the user is asked";
        Request(18, 0, "9999");
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrPinState(), 5u);
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 13u) << "asked again";
        Request(18, 0, "8888");
        Forget();
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(BT_GetKnownDeviceCount(), 0u);
    });
}

// The stack as it runs: after a failed authentication it also refreshes
// the paired list (without the device). That refresh arrives after the
// retry with the user's PIN went out; it belongs to the failed attempt and
// leaves the retry pending, whose PIN request then asks the user. A PIN
// request while no operation is pending (a late one) is refused and
// changes nothing.
TEST_F(DevMgr, RetryAfterARefusedTablePinOutlivesTheFailedAttemptsPairedList) {
    Use(std::string(kSeveral) + "0x01F700[0] = \"*\"\n0x01F701[0] = \"0000\"\n");
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);  // the console's binding
        Request(1);
        ASSERT_TRUE(BT_StartInquiry());
        StackUp();
        BT_DevMgrInjectFoundForTest("Console", kA);
        BT_ConnectFoundDevice(0);
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrPinState(), 2u) << "the \"*\" row answered";
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 0, 0);  // authentication failed
        EXPECT_EQ(BT_DevMgrState(), 4u) << "paired again";
        Paired({});  // the failed attempt's paired list
        EXPECT_EQ(BT_DevMgrState(), 4u) << "the retry is still out";
        EXPECT_EQ(BT_DevMgrOperation(), 3u);
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 13u) << "the user is asked";
        Request(18, 0, "1234");
        EXPECT_EQ(BT_DevMgrState(), 4u);
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 1, 0);
        Paired({Record("Console", kA)});
        EXPECT_EQ(BT_DevMgrState(), 20u) << "querying services";
        BT_DevMgrCompleteForTest(BT_DM_DISCOVER, kA, BT_PROFILE_SERIAL, 0);
        EXPECT_EQ(BT_DevMgrState(), 6u);
        BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 1, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_GetKnownDeviceCount(), 1u);

        // A late PIN request with no operation pending.
        ASSERT_EQ(BT_DevMgrOperation(), 0u);
        BtRequests();
        BT_DevMgrCompleteForTest(BT_DM_PIN, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(BtRequests(), 1u) << "the refusing PIN reply";
    });
}

// A pairing that completes: services found, the device inserted at the
// head, its headset profile connected; the report is the MMI's.
TEST_F(DevMgr, PairedDeviceIsKnownConnectedAndReported) {
    Use(kSeveral);
    Run([] {
        Request(1);
        btdm::Load({{"Old", kB}});
        ASSERT_TRUE(BT_StartInquiry());
        StackUp({Record("Old", kB)});
        BT_DevMgrInjectFoundForTest("Headset", kA);
        BT_ConnectFoundDevice(0);
        BT_DevMgrCompleteForTest(BT_DM_PAIR, kA, 1, 0);
        StackUp({Record("Old", kB), Record("Headset", kA)});  // the paired-list refresh
        EXPECT_EQ(BT_DevMgrState(), 20u) << "querying services";
        BT_DevMgrCompleteForTest(BT_DM_DISCOVER, kA, BT_PROFILE_HEADSET, 0);
        EXPECT_EQ(BT_DevMgrState(), 6u);
        BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 1, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        BT_DeviceEntry e{};
        ASSERT_TRUE(BT_DevMgrKnownEntry(0, &e));
        EXPECT_EQ(e.address, kA);
        EXPECT_EQ(e.link, 1u);
        EXPECT_TRUE(BT_IsAnyDeviceLinkActive());
        EXPECT_EQ(BT_PostIdleRequest(), 0u) << "an audio device is linked";
        // The last report, as the MMI decodes it.
        const auto s = Sent(BT_MSG_STATUS);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back().size(), BT_STATUS_BYTES);
        // At the offsets the MMI's status handler reads: mask 12, status 16,
        // reason 20, link indicator 24, extra 28, name 32 (length 47),
        // power mode 48, manual-connect flag 52.
        const Bytes& b = s.back();
        EXPECT_EQ(be::Get32(&b[12]), 0xE8u) << "a known device connected, several";
        EXPECT_EQ(be::Get32(&b[16]), 11u) << "idle";
        EXPECT_EQ(be::Get32(&b[20]), 4u) << "profile connected";
        EXPECT_EQ(be::Get32(&b[24]), 2u) << "idle with a device connected";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[32]), b[47]), "Headset");
        EXPECT_EQ(b[8], OS_GetLocalNodeId());
    });
}

// Room in the table: a seventh device removes the last known device that
// is neither connected nor paired; in single-device mode the one device is
// replaced.
TEST_F(DevMgr, FullTableMakesRoom) {
    struct Case {
        const char* lines;
        std::vector<btdm::Device> known;
        uint64_t gone;
    };
    const Case cases[] = {
        {kSeveral,
         {{"1", 0x11, 1}, {"2", 0x12}, {"3", 0x13}, {"4", 0x14}, {"5", 0x15}, {"6", 0x16}},
         0x15},  // 6 is paired in the stack, 5 is not
        {"0x01F301 = 0\n", {{"1", 0x11}}, 0x11},
    };
    for (const Case& c : cases) {
        Use(c.lines);
        Run([&c] {
            Request(1);
            btdm::Load(c.known);
            ASSERT_TRUE(BT_StartInquiry());
            StackUp({Record("6", 0x16)});
            BT_DevMgrInjectFoundForTest("New", kA);
            BT_ConnectFoundDevice(0);
            bool still = false;
            for (uint32_t i = 0; i < BT_GetKnownDeviceCount(); ++i) {
                BT_DeviceEntry e{};
                BT_DevMgrKnownEntry(i, &e);
                still = still || e.address == c.gone;
            }
            EXPECT_FALSE(still) << c.lines;
        });
    }
}

// Resume: the second record first, each at most twice per run.
TEST_F(DevMgr, ResumeTriesTheListFromTheEndAtMostTwice) {
    Use(kSeveral);
    Run([] {
        Request(1);
        btdm::Load({{"A", kA, 1}, {"B", kB, 1}});
        StackUp();  // the stack is on
        BtRequests();
        ASSERT_TRUE(BT_LaunchFunction40(0));  // disconnect all: both on the resume list
        BT_DevMgrCompleteForTest(BT_DM_DISCONNECT, kA, 1, 0);
        BT_DevMgrCompleteForTest(BT_DM_DISCONNECT, kB, 1, 0);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(BT_DevMgrListCount(1), 2u);
        Request(5);
        std::vector<uint64_t> tried;
        while (BT_DevMgrOperation() == 7 && BT_DevMgrState() == 6 && tried.size() < 10) {
            tried.push_back(BT_DevMgrPeer());
            BT_DevMgrCompleteForTest(BT_DM_CONNECT, BT_DevMgrPeer(), 0, 0);  // refused
        }
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(tried, (std::vector<uint64_t>{kB, kB, kA, kA})) << "the second first, each twice";
    });
}

// Key functions: the action with no device known discovers; the release
// in state 0 does nothing.
TEST_F(DevMgr, KeyFunctions) {
    Use(kSeveral);
    Run([] {
        EXPECT_FALSE(BT_LaunchFunction40(0));
        EXPECT_EQ(BT_DevMgrState(), 0u);
        Request(1);
        EXPECT_TRUE(BT_LaunchFunction39());
        EXPECT_EQ(BT_DevMgrOperation(), 2u);
    });
}

// The MMI's Bluetooth check at its operational start arms the manager: the
// query 0x1D08 is answered with 0x1D09 (armed), on which the MMI sends
// 0x1D23 code 1; with power mode 1 and a known device the initialisation
// goes on to start Bluetooth and connect it (operation 5). Power mode 0
// leaves Bluetooth off. (The options are those of bluetooth.cfg, power mode
// 1, and of default.cfg, power mode 0.)
TEST_F(DevMgr, TheMmiQueryArmsTheManager) {
    for (const uint32_t mode : {1u, 0u}) {
        Use(std::string(kSeveral) + "0x01F300 = " + std::to_string(mode) + "\n");
        Run([mode] {
            NV_Begin();
            const Bytes t = btdm::TableImage({{"A", kA}});
            NV_WriteItem(NV_FindItemIndex(BT_ITEM_KNOWN_DEVICES), t.data(), static_cast<uint32_t>(t.size()));
            NV_Commit(nullptr);
            UIMMI_BluetoothResetForTest();
            // Each message goes where the "PERS task" sends it: 0x1D08 and
            // 0x1D23 to its dispatcher, 0x1D09 on to the MMI.
            std::vector<uint16_t> seen;
            for (int round = 0; round < 4; ++round) {
                if (round == 0) UIMMI_BtPostQuery();
                drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                    seen.push_back(m->number);
                    if (m->number == BT_MSG_ARMED) {
                        EXPECT_EQ(m->length, BT_ARMED_BYTES);
                        EXPECT_EQ(be::Get32(reinterpret_cast<const uint8_t*>(m) + 12), 1u) << "armed";
                        UIMMI_HandleBluetoothStatus(m);
                    } else if (m->number != BT_MSG_STATUS) {
                        PERS_DispatchGroup1C(m);
                    }
                });
            }
            const std::vector<uint16_t> head(seen.begin(), seen.begin() + std::min<size_t>(seen.size(), 3));
            EXPECT_EQ(head, (std::vector<uint16_t>{BT_MSG_QUERY, BT_MSG_ARMED, BT_MSG_DEVICE_REQUEST})) << mode;
            EXPECT_TRUE(UIMMI_BtIsArmed());
            if (mode == 1) {
                EXPECT_EQ(BT_DevMgrState(), 2u) << "Bluetooth starting to connect the known device";
                EXPECT_EQ(BT_DevMgrOperation(), 5u);
            } else {
                EXPECT_EQ(BT_DevMgrState(), 1u) << "Bluetooth stays off";
                EXPECT_EQ(BT_DevMgrOperation(), 0u);
            }
        });
    }
}

// A serial-port-only device gets the console bridge: a refused connection
// leaves no bridge; a connection binds the console to port 10 (a port
// manager call) and its link loss unbinds it.
TEST_F(DevMgr, ConsoleDeviceBridgeFollowsItsLink) {
    Use(kSeveral);
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
        Init();
        btdm::Load({{"CON", kA, 0, 1, BT_PROFILE_SERIAL}});
        ToIdle({Record("CON", kA)});
        Request(9, 0);  // connect known device 0
        ASSERT_EQ(BT_DevMgrState(), 6u);
        EXPECT_EQ(BT_ConsolePeer(), kA);
        BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 0, 0);  // refused
        EXPECT_EQ(BT_ConsolePeer(), 0u) << "no bridge left behind";
        EXPECT_EQ(DropPortCalls(), 0u) << "nothing bound";
        Request(9, 0);
        BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 1, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_ConsolePeer(), kA);
        EXPECT_EQ(DropPortCalls(), 1u) << "the console bound to port 10";
        BT_DevMgrCompleteForTest(BT_DM_LINK_LOST, kA, 0, 0);
        EXPECT_EQ(BT_ConsolePeer(), 0u);
        EXPECT_EQ(DropPortCalls(), 1u) << "port 10 unbound";
    });
}

// Reports: a power-on list that is not empty adds 0x04 to the mask of
// known devices none connected (several: 0x40 + 0x04 + 0xA2).
TEST_F(DevMgr, AvailabilityMaskWithThePowerOnList) {
    Use(kSeveral);
    Run([] {
        // A device left connected at the last power-down.
        NV_Begin();
        const Bytes t = btdm::TableImage({{"A", kA, 1}});
        NV_WriteItem(NV_FindItemIndex(BT_ITEM_KNOWN_DEVICES), t.data(), static_cast<uint32_t>(t.size()));
        NV_Commit(nullptr);
        Request(1);
        EXPECT_EQ(BT_DevMgrListCount(0), 1u);
        EXPECT_EQ(LastStatus().mask, 0x40u + 0x04u + 0xA2u);
    });
}

// The availability mask by the table's mode and its devices' links (the
// report of a user setting): several devices 0xC0 without known devices,
// 0x40 + 0xA2 with known ones none connected, 0xE8 with one connected;
// single-device mode 0x50 with its device not connected, 0x58 connected.
TEST_F(DevMgr, AvailabilityMaskByModeAndLinks) {
    struct Case {
        const char* lines;
        std::vector<btdm::Device> known;
        uint32_t mask;
    };
    static const std::vector<Case> cases = {
        {kSeveral, {}, 0xC0},
        {kSeveral, {{"A", kA}}, 0x40 + 0xA2},
        {kSeveral, {{"A", kA, 1}}, 0xE8},
        {"0x01F301 = 0\n", {{"A", kA}}, 0x50},
        {"0x01F301 = 0\n", {{"A", kA, 1}}, 0x58},
    };
    static size_t i = 0;
    for (i = 0; i < cases.size(); ++i) {
        Use(cases[i].lines);
        Run([] {
            Init();
            btdm::Load(cases[i].known);
            Request(2, 0);  // a user setting: a report with the mask
            EXPECT_EQ(LastStatus().mask, cases[i].mask) << i;
        });
    }
}

// A disconnect the Bluetooth manager reports failed (event 13): the report
// says so (reason 7), the manager is idle again and the operation over.
TEST_F(DevMgr, FailedDisconnectIsReportedAndEndsTheOperation) {
    Use(kSeveral);
    Run([] {
        Init();
        btdm::Load({{"A", kA, 1}});
        ToIdle({Record("A", kA)});
        Request(10, 0);
        ASSERT_EQ(BT_DevMgrState(), 7u);
        Forget();
        BT_DevMgrCompleteForTest(BT_DM_DISCONNECT, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrState(), 8u);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        const Status s = LastStatus();
        EXPECT_EQ(s.reason, 7u);
        EXPECT_EQ(s.status, 11u);
        EXPECT_EQ(s.name, "A");
    });
}

// Link loss with reconnect on: attempts at least 5000 ms apart, given up
// 100000 ms after the first.
TEST_F(DevMgr, LinkLossReconnectsSpacedAndGivesUp) {
    Use(kSeveral);
    Run([] {
        Init();
        btdm::Load({{"A", kA, 1}});
        ToIdle({Record("A", kA)});
        BT_DevMgrCompleteForTest(BT_DM_LINK_LOST, kA, 0, 0);
        EXPECT_EQ(BT_DevMgrOperation(), 13u);
        std::vector<uint64_t> attempts;
        const uint64_t start = OS_GetTimeMs();
        while (BT_DevMgrOperation() == 13 && OS_GetTimeMs() - start < 130000) {
            cyg_thread_delay(100 / OS_TICK_MS);
            Pump();
            BtRequests();
            BT_DevMgrPollExpiredForTest();
            if (BT_DevMgrState() == 6) {
                attempts.push_back(OS_GetTimeMs());
                BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 0, 0);
            }
        }
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        ASSERT_GE(attempts.size(), 2u);
        for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 5000u);
        EXPECT_LE(attempts.back() - start, 100000u + 5000u);
        EXPECT_GE(OS_GetTimeMs() - start, 100000u);
        BtRequests();
    });
}

// Power-down while connected: items 266 and 262 stored, disconnect all,
// the continuation called once when it ends.
unsigned g_acks;
TEST_F(DevMgr, PowerDownStoresDisconnectsAndContinuesOnce) {
    Use(kSeveral);
    Run([] {
        Request(1);
        btdm::Load({{"A", kA, 1}});
        StackUp();
        BtRequests();
        g_acks = 0;
        BT_DevMgrRunPowerDownHookForTest([] { ++g_acks; });
        EXPECT_EQ(BT_DevMgrOperation(), 9u);
        uint8_t t[BT_KNOWN_TABLE_BYTES] = {};
        ASSERT_TRUE(NV_ReadItem(NV_FindItemIndex(BT_ITEM_KNOWN_DEVICES), t, sizeof t));
        EXPECT_EQ(t[0], 1u);
        EXPECT_EQ(t[8 + 1], 1u) << "stored as connected";
        EXPECT_EQ(g_acks, 0u);
        Forget();
        BT_DevMgrCompleteForTest(BT_DM_DISCONNECT, kA, 1, 0);
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(g_acks, 1u);
        EXPECT_TRUE(Sent(BT_MSG_STATUS).empty()) << "no reports while powering down";
    });
}

// A headset that also offers the serial port: 4000 ms after its first link
// the second channel opens with the key map; a key text received before
// then drops the serial port from the device instead.
TEST_F(DevMgr, HeadsetWithSerialPortGetsTheSecondChannel) {
    Use(kSeveral);
    for (const bool key_first : {false, true}) {
        Run([key_first] {
            Init();
            btdm::Load({{"HS", kA, 0, 1, BT_PROFILE_HEADSET | BT_PROFILE_SERIAL}});
            ToIdle({Record("HS", kA)});
            ASSERT_TRUE(BT_DevMgrMain(6, kA, "HS"));
            EXPECT_EQ(BT_DevMgrState(), 6u);
            BT_DevMgrCompleteForTest(BT_DM_CONNECT, kA, 1, 0);
            EXPECT_EQ(BT_DevMgrState(), 23u) << "waiting before the second channel";
            EXPECT_EQ(BT_KeyMapAddress(), kA) << "the key map loaded with the first link";
            BtRequests();
            if (key_first) Text(kA);
            BT_DevMgrSecondDelayExpiredForTest();
            BT_DeviceEntry e{};
            if (key_first) {
                EXPECT_EQ(BT_DevMgrState(), 8u);
                ASSERT_TRUE(BT_DevMgrKnownEntry(0, &e));
                EXPECT_EQ(e.profiles, BT_PROFILE_HEADSET) << "the serial port dropped";
            } else {
                EXPECT_EQ(BT_DevMgrState(), 22u);
                EXPECT_EQ(BtRequests(), 1u) << "the second serial channel requested";
                BT_DevMgrCompleteForTest(BT_DM_PROFILE, kA, 1, 2);
                EXPECT_EQ(BT_DevMgrState(), 8u);
                ASSERT_TRUE(BT_DevMgrKnownEntry(0, &e));
            }
            EXPECT_EQ(e.link, 1u);
            EXPECT_EQ(BT_DevMgrOperation(), 0u);
        });
    }
}

// Forget all: a device the stack still lists after its unpairing fails
// (event 10) and the operation goes on with the next device; the late
// completion of the first does not stop the radio.
TEST_F(DevMgr, ForgetAllGoesOnAfterAFailedUnpairing) {
    Use(kSeveral);
    Run([] {
        Init();
        btdm::Load({{"A", kA}, {"B", kB}});
        ToIdle({Record("A", kA), Record("B", kB)});
        Request(16);
        EXPECT_EQ(BT_DevMgrOperation(), 14u);
        EXPECT_EQ(BT_DevMgrState(), 15u);
        EXPECT_EQ(BT_DevMgrPeer(), kA);
        Paired({Record("A", kA), Record("B", kB)});  // A still paired: event 10
        EXPECT_EQ(BT_DevMgrOperation(), 14u) << "goes on";
        EXPECT_EQ(BT_DevMgrPeer(), kB);
        BT_DevMgrCompleteForTest(BT_DM_UNPAIR, kA, 1, 0);  // late, for A
        BT_DevMgrCompleteForTest(BT_DM_UNPAIR, kB, 1, 0);
        Paired({Record("A", kA)});
        EXPECT_EQ(BT_DevMgrOperation(), 0u);
        EXPECT_EQ(BT_GetKnownDeviceCount(), 0u);
        EXPECT_EQ(BT_DevMgrState(), 8u);
    });
}

}  // namespace

}  // namespace bt_devmgr_test
