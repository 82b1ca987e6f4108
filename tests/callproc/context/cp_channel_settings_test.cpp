// The channel modules' settings items on a real settings store: the
// selected channel, item 46, the pending list change and the start-up
// channel choice over the stored settings, the start mode and the
// configured start policy.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_startup_channel.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_context.h"
#include "pers/pers_host.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/drivers/board_start.h"
#include "tests/storage/nv_support.h"

namespace cp_channel_settings_test {

namespace {

class ChannelSettings : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        ASSERT_TRUE(Load(1, chtest::ConfigEdit().Build()));
    }
    void TearDown() override {
        NV_ResetForTest();
        DbFixture::TearDown();
    }
};

// Runs the "PERS task" and answers the "CP task"'s requests until both are
// quiet: a channel request 0x1800 is answered ready (0x0C10), a scan request
// 0x1822/0x1823 started (0x0C17). Gives what the radio was asked, as
// "ch<0x010701 value> " and "scan<channel> ".
std::string RunRadio() {
    std::string asked;
    for (int turn = 0; turn < 20; ++turn) {
        std::vector<std::pair<uint16_t, uint16_t>> sent;
        chtest::RunPers();
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            sent.emplace_back(m->number, be::Get16(reinterpret_cast<const uint8_t*>(m) + 8));
        });
        if (sent.empty()) break;
        for (const auto& [number, value] : sent) {
            if (number == CP_MSG_CHANNEL_REQUEST) {
                asked += "ch" + std::to_string(value) + " ";
                OS_PostEvent(OS_TASK_PERS, CP_MSG_CHANNEL_READY, 0);
            } else if (number == CP_MSG_SCAN_REQUEST_ON || number == CP_MSG_SCAN_REQUEST_OFF) {
                asked += "scan" + std::to_string(value) + " ";
                uint8_t b[8] = {};
                be::Put16(b, value);
                be::Put16(b + 2, value);
                chtest::PostToPers(CP_MSG_SCAN_STARTED, {b, b + 8});
            }
        }
    }
    return asked;
}

void WriteU16(uint32_t item, uint16_t value) {
    uint8_t b[2];
    be::Put16(b, value);
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(item, b, sizeof b);
    NV_Commit(nullptr);
}
uint16_t ReadU16(uint32_t item) {
    uint8_t b[2] = {};
    return NV_ReadItem(item, b, sizeof b) ? be::Get16(b) : 0xEEEE;  // 0xEEEE: not set
}

// A storage boot on a fresh flash: the settings store loaded empty, every
// item at its default; the body's fatal stop is reported.
void OnSettings(std::function<void()> body) {
    NV_ResetForTest();
    nvtest::FreshDevice();
    static std::function<void()> run;
    run = std::move(body);
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        // The queues of the two tasks the channel modules post to (the test
        // runs them) and of the MMI engine, which gets the "PERS task"'s copies
        // of family 0x1C.
        for (uint32_t id : {OS_TASK_PERS, OS_TASK_CP, OS_TASK_UIMMI_ENGINE}) boardstart::InitTaskQueue(id);
        CP_ChannelRequestsResetForTest();  // no timer of an earlier boot
        run();
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
}

TEST_F(ChannelSettings, SelectedChannelIsWrittenOnlyWhenItChanges) {
    OnSettings([] {
        CP_CurrentChannelResetForTest();
        uint16_t c = 0;
        EXPECT_FALSE(CP_ReadSelectedChannel(&c));  // a fresh radio has none
        CP_StoreSelectedChannel(3);
        ASSERT_TRUE(CP_ReadSelectedChannel(&c));
        EXPECT_EQ(c, 3);
        // Take the item back to its default behind the module's back: a
        // second store of the same channel must not write it again.
        ASSERT_TRUE(NV_Begin());
        NV_ResetItem(CP_ITEM_SELECTED_CHANNEL);
        NV_Commit(nullptr);
        CP_StoreSelectedChannel(3);
        EXPECT_FALSE(CP_ReadSelectedChannel(&c));
        EXPECT_EQ(CP_GetStoredValue42(), 3);  // the cached copy answers
        CP_StoreSelectedChannel(4);
        ASSERT_TRUE(CP_ReadSelectedChannel(&c));
        EXPECT_EQ(c, 4);
    });
}

TEST_F(ChannelSettings, Item46RowsMapToTheirSlots) {
    OnSettings([] {
        CP_CurrentChannelResetForTest();
        EXPECT_EQ(CP_GetTableValue46(0), 0xFFFF);  // the first use fills the item with 0xFFFF
        for (uint32_t row = 0; row < CP_TABLE46_ROWS; ++row) CP_SetTableValue46(row, static_cast<uint16_t>(row));
        uint8_t image[32] = {};
        ASSERT_TRUE(NV_ReadItem(CP_ITEM_TABLE_46, image, sizeof image));
        EXPECT_EQ(be::Get16(image + 2 * 15), 6);  // row 6: the last slot
        EXPECT_EQ(be::Get16(image + 2 * 6), 7);   // row 7: slot 6
        EXPECT_EQ(be::Get16(image + 2 * 14), 15);
        for (uint32_t row = 0; row < CP_TABLE46_ROWS; ++row) EXPECT_EQ(CP_GetTableValue46(row), row);
        EXPECT_EQ(CP_GetTableValue46(16), 0xFFFF);
    });
}

TEST_F(ChannelSettings, Item46UnreadableAfterItsLoadAnswersNone) {
    OnSettings([] {
        CP_CurrentChannelResetForTest();
        NV_ResetForTest();  // no settings store: nothing can be read or written
        SYSERR_ResetForTest();
        EXPECT_EQ(CP_GetTableValue46(3), 0xFFFF);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_TABLE46_READ));
    });
}

// The start-up choice: which channel is selected now (and stored in item
// 42) and which list is started, from the stored settings, the start mode
// and the configured start policy.
TEST_F(ChannelSettings, StartUpChoice) {
    struct Case {
        const char* name;
        uint32_t start_mode;
        int item42;           // -1: not set
        int item44;           // -1: not set
        int pending_list;     // -1: no pending list change (items 41/43)
        uint32_t policy;      // 0x019100
        uint32_t remember;    // 0x019103
        const char* asked;    // what the radio is asked to do
        uint16_t stored42;    // 0xEEEE: not set
    };
    static const Case cases[] = {
        {"fresh radio, mode 0: the fixed channel", 0, -1, -1, -1, 1, 1, "ch0 ", 0},
        {"stored channel, mode 0", 0, 3, -1, -1, 1, 1, "ch3 ", 3},
        {"policy last used without remember", 0, 5, -1, -1, 3, 0, "ch5 ", 5},
        {"policy fixed channel without remember", 0, 5, -1, -1, 1, 0, "ch0 ", 0},
        {"policy fixed list", 0, 2, -1, -1, 2, 0,
         "ch2 scan0 ", 2},
        {"fresh radio, mode 1: the default list", 1, -1, -1, -1, 1, 1, "ch0 ", 0},
        {"mode 1: item 44", 1, -1, 6, -1, 1, 1, "ch6 ", 6},
        {"mode 2: the list of item 44", 2, 1, 0, -1, 1, 1,
         "ch1 scan0 ", 1},
        {"mode 3: nothing", 3, 1, -1, -1, 1, 1, "", 1},
        // A pending list change from the last run is restored, nothing else chosen.
        {"restored list change", 0, -1, -1, 0, 1, 1, "scan0 ", 0xEEEE},
        {"restored list change with a selected channel", 1, 4, 6, 0, 1, 1,
         "ch4 scan0 ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(1, chtest::ConfigEdit().Set(0x019100, 0, {c.policy}).Set(0x019103, 0, {c.remember}).Build()));
        static const Case* cur;
        cur = &c;
        OnSettings([] {
            const Case& k = *cur;
            CP_CurrentChannelResetForTest();
            CP_ListChangeReset();
            CP_ResetActivities();
            PERS_SetStartModeForTest(k.start_mode);
            if (k.item42 >= 0) WriteU16(CP_ITEM_SELECTED_CHANNEL, static_cast<uint16_t>(k.item42));
            if (k.item44 >= 0) WriteU16(CP_ITEM_CHANNEL_MODE, static_cast<uint16_t>(k.item44));
            if (k.pending_list >= 0) CP_WritePendingListChange(1, static_cast<uint16_t>(k.pending_list));
            CP_ResetContexts();
            CP_ResetChannelOperations();
            CP_ChooseStartChannel(1);
            EXPECT_EQ(RunRadio(), k.asked);
            EXPECT_EQ(ReadU16(CP_ITEM_SELECTED_CHANNEL), k.stored42);
            CP_ResetContexts();
            CP_ResetActivities();
            PERS_SetStartModeForTest(0);
        });
    }
}

// The pending list change survives a restart in items 41 and 43 and is
// started again; its end clears item 41.
TEST_F(ChannelSettings, PendingListChangeIsRestoredAfterARestart) {
    OnSettings([] {
        CP_CurrentChannelResetForTest();
        uint16_t list = 0;
        EXPECT_FALSE(CP_RestoreChannelAtStart());  // a fresh radio has nothing to restore
        CP_WritePendingListChange(1, 0);
        ASSERT_TRUE(CP_ReadPendingListChange(&list));
        EXPECT_EQ(list, 0);
        CP_ResetContexts();
        CP_ResetActivities();
        CP_ListChangeReset();
        EXPECT_TRUE(CP_RestoreChannelAtStart());
        EXPECT_EQ(RunRadio(), "scan0 ");  // the list's scan runs again
        EXPECT_EQ(CP_GetPendingChannelWord(), 1);
        CP_ResetContexts();
        CP_ResetActivities();
        CP_WritePendingListChange(0, 0);
        EXPECT_FALSE(CP_ReadPendingListChange(&list));
    });
}

}  // namespace

}  // namespace cp_channel_settings_test
