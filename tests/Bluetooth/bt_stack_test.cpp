// The host stack's core on the controller model: the start (configure hook
// through vendor commands, 0x850F with the stack handle), the command
// transport while it runs, the link half's dispatch, the pools and the
// device records persisted through the store hook.
#include <cstring>
#include <vector>

#include "bt_support.h"
#include "Bluetooth/bt_requests.h"
#include "platform/bt/bt_stack_internal.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_timer.h"

namespace bt_stack_test {

namespace {

using bttest::Ctrl;
using bttest::OnBt;
using bttest::OpenAndPower;
using bttest::RunCalls;

const uint8_t kAddress[6] = {0x00, 0x1B, 0xA0, 0x12, 0x34, 0x56};  // as the identity data holds it

// Brings the controller up (power states 2 and 3): identified and
// initialised, its "controller ready" event queued.
void BringUp() {
    OS_SetBluetoothAddress(kAddress);
    NV_ResetForTest();
    NV_Load();
    OpenAndPower();
    BT_PwrSetState(2);
    BT_IdentifyAndInitController();
}

// Brings the controller up and starts the stack (state 4), then lets the
// start run and takes task 14's calls.
void StartStack() {
    BringUp();
    ASSERT_EQ(BT_PowerState(), 3u);
    bttest::LoadName("Radio", 1);
    OS_SetFactorySerial(17);
    RunCalls(OS_TASK_BLUETOOTH_MAIN);  // event 4: Start (state 4)
    ASSERT_EQ(BT_PowerState(), 4u);
    EXPECT_STREQ(BT_DeviceName(), "Radio-17");
    OS_SleepMs(1000);
    RunCalls(OS_TASK_BLUETOOTH_MAIN);  // stack ready, then event 5
}

TEST(BtStack, StartsAndConfiguresTheController) {
    for (const uint16_t manufacturer : {uint16_t{15}, uint16_t{13}}) {
        const auto r = OnBt(
            [] {
                StartStack();
                EXPECT_EQ(BT_StackState(), BT_STACK_RUNNING);
                EXPECT_NE(BT_GapHandle(), nullptr);
                EXPECT_EQ(BT_GapHandle(), clxCoreStackHandle());
                EXPECT_EQ(BT_PowerState(), 5u);
                EXPECT_TRUE(Ctrl().script_loaded());
                EXPECT_TRUE(Ctrl().address_set());
                const uint8_t le[6] = {0x56, 0x34, 0x12, 0xA0, 0x1B, 0x00};
                EXPECT_EQ(std::memcmp(Ctrl().address(), le, 6), 0);
                EXPECT_TRUE(Ctrl().problems().empty()) << Ctrl().problems().front();
                EXPECT_TRUE(clxStackStarted());
            },
            manufacturer);
        EXPECT_FALSE(r.fatal) << manufacturer << " code " << r.code << " info " << r.info;
    }
}

// A start request from state 7 (the stack stopped, the controller known)
// restarts the controller and starts the stack; once it runs, the request
// is answered 0 and the paired-device list is asked for, which the paired
// listener then hears (an empty list: nothing paired yet).
std::vector<uint32_t> g_answers;
void StartAnswer(uint32_t result) { g_answers.push_back(result); }
uint32_t g_paired_heard = 0;
void PairedHeard(uint32_t, BT_FoundRecord* list) {
    ++g_paired_heard;
    if (list != nullptr) OS_Free(list);
}

TEST(BtStack, StartRequestIsAnsweredAndAsksForThePairedList) {
    g_answers.clear();
    g_paired_heard = 0;
    const auto r = OnBt([] {
        BringUp();
        bttest::TakePowerEvents();
        bttest::LoadName("Radio", 0);
        BT_ReqSetPairedListener(&PairedHeard);
        BT_PwrSetState(7);
        BT_RequestStart(1, &StartAnswer);
        for (int i = 0; i < 20 && BT_PowerState() != 5u; ++i) {
            RunCalls(OS_TASK_BLUETOOTH_MAIN);
            OS_SleepMs(100);
        }
        OS_SleepMs(1000);
        RunCalls(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_EQ(BT_PowerState(), 5u);
        EXPECT_EQ(g_answers, std::vector<uint32_t>{0});
        EXPECT_EQ(g_paired_heard, 1u) << "the paired-device list asked for after the start";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(BtStack, AllZeroAddressStopsTheStart) {
    const auto r = OnBt([] {
        StartStack();
        const uint8_t zero[6] = {};
        OS_SetBluetoothAddress(zero);
        BT_SetControllerAddress();
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
}

// The link half as a test sees it: HCI events it receives.
struct Heard {
    uint8_t code;
    std::vector<uint8_t> params;
    uint64_t at;
};
std::vector<Heard> g_heard;
uint32_t HearEvent(uint8_t code, const uint8_t* params, uint8_t length) {
    g_heard.push_back(Heard{code, std::vector<uint8_t>(params, params + length), plat::Now()});
    return 1;
}
struct Done {
    uint16_t opcode;
    uint8_t status;
};
std::vector<Done> g_done;
void CommandDone(void*, uint16_t opcode, uint8_t status, const uint8_t*, uint8_t) {
    g_done.push_back(Done{opcode, status});
}
const ClxLinkHandlers kHearing = {nullptr, &HearEvent, nullptr, nullptr};

TEST(BtStack, NobodyAnswersAConnection) {
    g_heard.clear();
    g_done.clear();
    const auto r = OnBt([] {
        clxCoreSetLinkHandlers(&kHearing);
        StartStack();
        const uint64_t t0 = plat::Now();
        const uint8_t connect[13] = {1, 2, 3, 4, 5, 6, 0x18, 0xCC, 1, 0, 0, 0, 1};
        const uint8_t inquiry[5] = {0x33, 0x8B, 0x9E, 3, 0};
        EXPECT_TRUE(clxCoreSendCommand(0x0405, connect, sizeof connect, &CommandDone, nullptr));
        EXPECT_TRUE(clxCoreSendCommand(0x0401, inquiry, sizeof inquiry, &CommandDone, nullptr));
        OS_SleepMs(6000);
        ASSERT_EQ(g_done.size(), 2u);  // both accepted, one after the other
        EXPECT_EQ(g_done[0].opcode, 0x0405);
        EXPECT_EQ(g_done[1].opcode, 0x0401);
        EXPECT_EQ(g_done[0].status, 0);
        ASSERT_EQ(g_heard.size(), 2u);
        EXPECT_EQ(g_heard[0].code, 0x01);  // inquiry complete after 3 x 1.28 s
        EXPECT_GE(g_heard[0].at - t0, 3840 * plat::kCountsPerMs);
        EXPECT_EQ(g_heard[1].code, 0x03);  // connection complete: page time-out after 5.12 s
        EXPECT_EQ(g_heard[1].params[0], 0x04);
        EXPECT_GE(g_heard[1].at - t0, 5120 * plat::kCountsPerMs);
        EXPECT_EQ(std::vector<uint8_t>(g_heard[1].params.begin() + 3, g_heard[1].params.begin() + 9),
                  std::vector<uint8_t>(connect, connect + 6));
        clxCoreSetLinkHandlers(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// An air that answers an inquiry with a burst of full ACL packets, more
// than the pools hold at once.
class BurstAir final : public plat::BtControllerAir {
public:
    void OnCommand(plat::BtControllerHost& host, uint16_t opcode, const uint8_t*, size_t) override {
        host.CommandStatus(opcode, 0);
        std::vector<uint8_t> data(1000);
        for (unsigned i = 0; i < kPackets; ++i) {
            data[0] = static_cast<uint8_t>(i);
            host.SendAcl(0x2001, data.data(), data.size());
        }
    }
    static constexpr unsigned kPackets = 60;
};
std::vector<uint8_t> g_acl_first_bytes;
void HearAcl(uint16_t handle, const uint8_t* data, uint16_t length) {
    if (handle == 0x2001 && length == 1000) g_acl_first_bytes.push_back(data[0]);
}
const ClxLinkHandlers kAclHearing = {nullptr, nullptr, &HearAcl, nullptr};

TEST(BtStack, BurstOfAclPacketsOutrunningThePoolsArrivesWhole) {
    static BurstAir air;
    g_acl_first_bytes.clear();
    const auto r = OnBt([] {
        Ctrl().SetAir(&air);
        clxCoreSetLinkHandlers(&kAclHearing);
        StartStack();
        const uint8_t inquiry[5] = {0x33, 0x8B, 0x9E, 1, 0};
        EXPECT_TRUE(clxCoreSendCommand(0x0401, inquiry, sizeof inquiry, nullptr, nullptr));
        OS_SleepMs(30000);
        std::vector<uint8_t> expected;
        for (unsigned i = 0; i < BurstAir::kPackets; ++i) expected.push_back(static_cast<uint8_t>(i));
        EXPECT_EQ(g_acl_first_bytes, expected);
        clxCoreSetLinkHandlers(nullptr);
        Ctrl().SetAir(nullptr);
    });
    EXPECT_FALSE(r.fatal) << "code " << r.code << " info " << r.info;
}

TEST(BtStack, VendorCommandTimesOutOnASilentController) {
    const auto r = OnBt([] {
        StartStack();
        Ctrl().SetFault(plat::BtFault::kSilence, 0xFC14);
        uint8_t result = 0xEE;
        const uint64_t t0 = plat::Now();
        const uint8_t one = 1;
        EXPECT_EQ(clxHciVendorCommand(63, 0x014, &one, 1, &result, 3000), 3u);
        EXPECT_GE(plat::Now() - t0, 2990 * plat::kCountsPerMs);  // 300 ticks
        EXPECT_EQ(result, 0xEE);
        // The next command still gets its own answer.
        EXPECT_EQ(clxHciVendorCommand(3, 0x003, nullptr, 0, &result, 3000), 0u);
        EXPECT_EQ(result, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtStack, PoolsServeTheSmallestRowThatFits) {
    const auto r = OnBt([] {
        StartStack();
        struct Case {
            uint32_t size;
            uint32_t row;
        };
        for (const Case c : {Case{1, 0}, Case{4, 0}, Case{5, 1}, Case{2061, 13}, Case{10200, 16}}) {
            const uint32_t before = clxPoolFreeBlocks(c.row);
            void* p = _clxAlloc_(9, 0, c.size);
            EXPECT_TRUE(BT_PrivateHeapContains(p));
            EXPECT_EQ(clxPoolFreeBlocks(c.row), before - 1) << c.size;
            OS_FreeAnyHeap(p);  // the system's front end gives it back to the pools
            EXPECT_EQ(clxPoolFreeBlocks(c.row), before) << c.size;
        }
        EXPECT_LE(BT_HeapUsed(), BT_PRIVATE_HEAP_BYTES);
        EXPECT_GE(BT_HeapUsed(), BT_POOL_TOTAL_BYTES);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtStack, PairedDevicesPersistThroughTheStoreHook) {
    const auto r = OnBt([] {
        StartStack();
        const uint8_t a[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
        const uint8_t b[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        const ClxStoredDevice* da = clxDeviceTouch(a, "HS-1", 4);
        const ClxStoredDevice* db = clxDeviceTouch(b, "Found only", 2);
        ASSERT_NE(da, nullptr);
        ASSERT_NE(db, nullptr);
        EXPECT_NE(da->device_id, db->device_id);
        uint8_t key[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
        EXPECT_TRUE(clxDeviceSetKey(da->device_id, key));
        // What was stored is what the load hook hands back at the next start.
        std::vector<uint8_t> stored(CLX_PERSIST_MAX_BYTES);
        const uint32_t length = BT_LoadPersistentData(stored.data());
        ASSERT_GT(length, 0u);
        ASSERT_TRUE(clxDeviceDecode(stored.data(), length));
        ClxDeviceRecord list[4];
        ASSERT_EQ(clxDevicePaired(list, 4), 1u);
        EXPECT_STREQ(list[0].name, "HS-1");
        EXPECT_EQ(std::memcmp(list[0].address, a, 6), 0);
        EXPECT_EQ(list[0].kind, 4u);
        EXPECT_EQ(clxDeviceByAddress(b), nullptr);  // never paired: not kept
        const ClxStoredDevice* back = clxDeviceByAddress(a);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::memcmp(back->link_key, key, 16), 0);
        // Unpairing stores the empty list.
        EXPECT_TRUE(clxDeviceClearKey(back->device_id));
        EXPECT_EQ(BT_LoadPersistentData(stored.data()), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtStackDevices, MalformedPersistedDataIsRejected) {
    uint8_t good[64];
    clxDeviceReset();
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t key[16] = {};
    const ClxStoredDevice* d = clxDeviceTouch(a, "AB", 1);
    // Keys without a store hook installed: stored nowhere, kept in RAM.
    clxDeviceSetKey(d->device_id, key);
    const uint32_t n = clxDeviceEncode(good, sizeof good);
    ASSERT_EQ(n, 2u + 29u + 2u);
    EXPECT_TRUE(clxDeviceDecode(good, n));
    struct Case {
        const char* what;
        uint32_t at;
        uint8_t value;
        uint32_t length;
    };
    const Case cases[] = {
        {"version", 0, 2, n},     {"count above the data", 1, 2, n}, {"name too long", 30, 33, n},
        {"device id 0", 9, 0, n}, {"trailing byte", 0, 1, n + 1},    {"cut short", 0, 1, n - 1},
    };
    for (const Case& c : cases) {
        uint8_t bad[64];
        std::memcpy(bad, good, sizeof bad);
        bad[c.at] = c.value;
        if (c.at == 9) bad[8] = 0;
        EXPECT_FALSE(clxDeviceDecode(bad, c.length)) << c.what;
        ClxDeviceRecord list[2];
        EXPECT_EQ(clxDevicePaired(list, 2), 0u) << c.what;
    }
}

}  // namespace

}  // namespace bt_stack_test
