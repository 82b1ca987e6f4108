// The power state machine's requests and table, the device name and the
// persistence of the stack's data over settings item 3.
#include <cstring>
#include <string>

#include "bt_support.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/nv_store.h"
#include "system/os_identity.h"

namespace bt_power_test {

namespace {

using bttest::LoadName;
using bttest::OnBt;
using bttest::Reported;
using bttest::TakePowerEvents;

// Both callbacks write to this one list, and the offset tells who answered: 108 is CallbackA with
// result 8, 200 is CallbackB with result 0. It outlives each OnBt run, so tests clear it before
// they compare.
std::vector<uint32_t> g_results;
void CallbackA(uint32_t r) { g_results.push_back(100 + r); }
void CallbackB(uint32_t r) { g_results.push_back(200 + r); }

// The refusal is immediate: the callback gets result 8 inside BT_RequestStart, with no event
// queued and the state left as it was.
TEST(BtPower, KindZeroIsRefusedInEveryState) {
    const auto r = OnBt([] {
        for (uint32_t s = 0; s < BT_PWR_STATES; ++s) {
            g_results.clear();
            BT_PwrSetState(s);
            BT_RequestStart(0, &CallbackA);
            EXPECT_EQ(g_results, std::vector<uint32_t>{108}) << s;
            EXPECT_EQ(BT_PowerState(), s);
            EXPECT_TRUE(TakePowerEvents().empty());
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtPower, StartRequestsByState) {
    struct Case {
        uint32_t state;
        bool pending;  // a start request already waits
        // What CallbackB hears during the request itself. Empty means the request is left waiting,
        // and the check after BT_OnStackStarted relies on that reading.
        std::vector<uint32_t> results;
        std::vector<uint32_t> events;
    };
    const Case cases[] = {
        {0, false, {}, {BT_PWR_EV_START}},
        {7, false, {}, {BT_PWR_EV_START}},
        {5, false, {200}, {}},
        {3, false, {206}, {}},
        {2, true, {}, {}},  // replaces the pending one
    };
    for (const Case& c : cases) {
        g_results.clear();
        const auto r = OnBt([&] {
            // The first request queues a start event of its own. It is drained here so that the
            // later comparison sees only what the second request queues.
            if (c.pending) {
                BT_RequestStart(1, &CallbackA);  // from state 0
                TakePowerEvents();
            }
            BT_PwrSetState(c.state);
            BT_RequestStart(1, &CallbackB);
            EXPECT_EQ(g_results, c.results) << c.state;
            EXPECT_EQ(TakePowerEvents(), c.events) << c.state;
            EXPECT_EQ(BT_PowerState(), c.state);
            // The stack's start answers what is pending: only the latest.
            g_results.clear();
            BT_OnStackStarted(true);
            // A request already answered must not be answered again. In the state 2 case the list
            // is exactly {200}, so the replaced CallbackA hears nothing, neither at the
            // replacement nor at the start.
            const bool waits = c.results.empty();
            EXPECT_EQ(g_results, waits ? std::vector<uint32_t>{200} : std::vector<uint32_t>{}) << c.state;
        });
        EXPECT_FALSE(r.fatal) << c.state;
    }
}

TEST(BtPower, StartRequestPowersTheSupply) {
    const auto r = OnBt([] {
        // The bit has to be clear beforehand, or the check after the request would prove nothing.
        // No event is dispatched in between, so the request itself switches the supply on.
        EXPECT_EQ(PWR_GetMaskB() & PWR_B_BLUETOOTH, 0u);
        BT_RequestStart(1, &CallbackA);
        EXPECT_NE(PWR_GetMaskB() & PWR_B_BLUETOOTH, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtPower, UnexpectedEventIsReportedAfter250Ms) {
    const auto r = OnBt([] {
        for (const uint32_t event : {BT_PWR_EV_STACK_STARTED, BT_PWR_EV_PORT_CLOSED}) {
            BT_PwrSetState(0);
            const uint64_t t0 = plat::Now();
            uint32_t e = event;
            BT_MgrDispatchEvent(&e);
            // The wait happens inside the dispatch call, so the calling task is held for at least
            // 250 ms before it returns.
            EXPECT_GE(plat::Now() - t0, 250 * plat::kCountsPerMs);
            EXPECT_EQ(BT_PowerState(), 0u);
        }
        EXPECT_TRUE(Reported(BT_REPORT_BAD_EVENT));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtPower, TableCells) {
    struct Case {
        uint32_t state, event;
        uint32_t after;
        bool fatal;
    };
    const Case cases[] = {
        {1, BT_PWR_EV_PORT_CLOSED, 1, false},  // "-"
        {11, BT_PWR_EV_PORT_CLOSED, 0, false}, // Off
        {10, BT_PWR_EV_POWERED_UP, 10, false},
        {4, BT_PWR_EV_STACK_STARTED, 5, false},  // On
        {4, BT_PWR_EV_STOP, 6, true},            // Fail
        {5, BT_PWR_EV_STOP, 6, true},
    };
    for (const Case& c : cases) {
        // Each case has its own run, because a fatal stop is known only from the result, after the
        // body has ended.
        const auto r = OnBt([&] {
            BT_PwrSetState(c.state);
            uint32_t e = c.event;
            BT_MgrDispatchEvent(&e);
            EXPECT_EQ(BT_PowerState(), c.after);
        });
        EXPECT_EQ(r.fatal, c.fatal) << c.state << "/" << c.event;
    }
}

TEST(BtPower, DeviceName) {
    struct Case {
        std::string field;
        uint32_t flag;
        std::string name;
    };
    const std::string forty(40, 'N');
    // Flag 1 appends "-" and the serial number; an empty field falls back to a built-in name. With
    // 36 characters, "-4711" would make 41, so the last digit is lost and "-471" remains.
    const Case cases[] = {
        {"", 1, "Qeld-QXD-4711"},
        {"", 0, "Qeld-QXD"},
        {"QX4700", 1, "QX4700-4711"},
        {"QX4700", 0, "QX4700"},
        {forty, 1, forty},  // the suffix is cut off at 40 characters
        {std::string(36, 'M'), 1, std::string(36, 'M') + "-471"},
    };
    for (const Case& c : cases) {
        const auto r = OnBt([&] {
            OS_SetFactorySerial(4711);
            LoadName(c.field, c.flag);
            char name[BT_DEVICE_NAME_CHARS + 1];
            // The non-zero fill means the terminator must come from BT_ComposeDeviceName, also at
            // the full 40 characters, where it takes the last byte of the array.
            std::memset(name, 0x7F, sizeof name);
            BT_ComposeDeviceName(name);
            EXPECT_EQ(std::string(name), c.name) << c.field;
        });
        EXPECT_FALSE(r.fatal) << c.field;
    }
}

// Item layout: a big-endian length in bytes 0 to 3, then the data. A length of 1500 is stored as
// 00 00 05 DC. The whole data area is filled whatever the length says, so the cases differ only in
// their length field.
void WriteItem3(uint32_t length, uint8_t fill) {
    std::vector<uint8_t> item(BT_PERSIST_ITEM_BYTES, 0);
    item[0] = static_cast<uint8_t>(length >> 24);
    item[1] = static_cast<uint8_t>(length >> 16);
    item[2] = static_cast<uint8_t>(length >> 8);
    item[3] = static_cast<uint8_t>(length);
    std::memset(&item[4], fill, BT_PERSIST_ITEM_BYTES - 4);
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(BT_SETTINGS_ITEM, item.data(), BT_PERSIST_ITEM_BYTES);
    NV_Commit(nullptr);
}

TEST(BtPower, PersistentDataAtStart) {
    struct Case {
        uint32_t length;
        bool load;
        bool reported;
    };
    // Both edges of the accepted range: 0 means nothing stored and is not an error, 1 and 1500 are
    // loadable, and 1501 is reported.
    const Case cases[] = {{0, false, false}, {1, true, false}, {1500, true, false}, {1501, false, true}};
    for (const Case& c : cases) {
        const auto r = OnBt([&] {
            NV_ResetForTest();
            NV_Load();
            // The item must be in place before BT_InitPersistentData, whose outcome depends on the
            // stored length.
            WriteItem3(c.length, 0xA5);
            BT_InitPersistentData();
            EXPECT_EQ(BT_HasLoadFunction(), c.load) << c.length;
            EXPECT_EQ(Reported(BT_REPORT_STORED_TOO_LONG), c.reported);
            std::vector<uint8_t> buffer(CLX_PERSIST_MAX_BYTES, 0);
            const uint32_t loaded = BT_LoadPersistentData(buffer.data());
            EXPECT_EQ(loaded, c.load ? c.length : 0u);
            // The guard also keeps length 0 away from the index, where c.length - 1 would wrap
            // around.
            if (c.load) {
                EXPECT_EQ(buffer[c.length - 1], 0xA5);
            }
            if (c.reported) {  // the item was rewritten as zeros
                // Pre-filled with 0xFF so that the zeros can only come from the item. Its length
                // field is zero too, so a later start finds the case of length 0.
                std::vector<uint8_t> item(BT_PERSIST_ITEM_BYTES, 0xFF);
                NV_ReadItem(BT_SETTINGS_ITEM, item.data(), BT_PERSIST_ITEM_BYTES);
                EXPECT_EQ(item, std::vector<uint8_t>(BT_PERSIST_ITEM_BYTES, 0));
            }
        });
        EXPECT_FALSE(r.fatal) << c.length;
    }
}

TEST(BtPower, StoringPersistentData) {
    const auto r = OnBt([] {
        NV_ResetForTest();
        NV_Load();
        BT_InitPersistentData();
        EXPECT_FALSE(BT_HasLoadFunction());
        std::vector<uint8_t> data(1501, 0x3C);
        // A refused store leaves the load function absent, while the accepted one below installs
        // it without another BT_InitPersistentData.
        EXPECT_FALSE(BT_StorePersistentData(data.data(), 1501));
        EXPECT_TRUE(Reported(BT_REPORT_STORE_TOO_LONG));
        EXPECT_FALSE(BT_HasLoadFunction());
        EXPECT_TRUE(BT_StorePersistentData(data.data(), 1500));
        EXPECT_TRUE(BT_HasLoadFunction());
        std::vector<uint8_t> back(CLX_PERSIST_MAX_BYTES, 0);
        EXPECT_EQ(BT_LoadPersistentData(back.data()), 1500u);
        // Vector equality compares sizes as well, so this also requires CLX_PERSIST_MAX_BYTES to
        // be 1500.
        EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 1500));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace bt_power_test
