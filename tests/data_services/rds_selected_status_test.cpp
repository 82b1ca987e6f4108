// The selected status: the default entry of a channel's status list, a
// selection kept while the list id stays, stored in settings item 111,
// entries that cannot be selected, the start from the stored item with the
// MMI lookups, and the watch listener.
#include "data_services/rds_selected_status.h"

#include <gtest/gtest.h>

#include <vector>

#include "mmi_screens/lists/uilist_status_lists.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/nv_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace rds_selected_status_test {

namespace {

using codeplug::FieldSpec;

// Channels 0..3 -> personalities 0..3: list ids 5, 5, 7, 0; list entries
// 0, 0, 1, 0. List 0's default: 0xCF field 1 = 2, then 0x49 field 4 twice
// (2 -> 4 -> 1); list 1's: 3 -> 5 -> 6. Status entries 0..7 number 100 + i,
// list id 5 (0..3) or 7 (4..7); entry 3 cannot be selected.
class SelectedStatus : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        // Field 0x18 of a channel row names its personality. Row i is given i below, so the
        // channel numbers in the tests can be read as personality numbers.
        auto& channels = b.AddTable(0x05, 4, dbtest::Fields({{0x18, FieldSpec{16, 1}}}));
        auto& pers = b.AddTable(0x15, 4, dbtest::Fields({{0x4C, FieldSpec{16, 1}}, {0x4D, FieldSpec{16, 1}}}));
        auto& lists = b.AddTable(0xCF, 2, dbtest::Fields({{1, FieldSpec{16, 1}}}));
        auto& chain = b.AddTable(0x49, 8, dbtest::Fields({{4, FieldSpec{16, 1}}}));
        auto& status = b.AddTable(
            0xD0, 8, dbtest::Fields({{0, FieldSpec{16, 1}}, {1, FieldSpec{16, 1}}, {3, FieldSpec{16, 1}}}));
        // Both arrays are indexed by personality: the list id goes to field 0x4C and the row of
        // table 0xCF to field 0x4D. Personalities 0 and 1 agree in both, which lets a channel
        // change keep the list id.
        const uint32_t list_id[] = {5, 5, 7, 0}, list[] = {0, 0, 1, 0};
        for (uint32_t i = 0; i < 4; ++i) {
            channels.Set(0x18, i, 0, i);
            pers.Set(0x4C, i, 0, list_id[i]);
            pers.Set(0x4D, i, 0, list[i]);
        }
        lists.Set(1, 0, 0, 2);
        lists.Set(1, 1, 0, 3);
        chain.Set(4, 2, 0, 4);
        chain.Set(4, 4, 0, 1);
        chain.Set(4, 3, 0, 5);
        chain.Set(4, 5, 0, 6);
        for (uint32_t i = 0; i < 8; ++i) {
            status.Set(0, i, 0, 100 + i);
            status.Set(1, i, 0, i < 4 ? 5 : 7);
        }
        status.Set(3, 3, 0, 1);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an image
        // that did not load.
        ASSERT_TRUE(Load(b));
    }
};

// The boot lambda captures nothing and reaches the body through the static pointer. That pointer
// refers to this call's parameter, so it is good only until OnStore returns.
template <class F>
void OnStore(F body) {
    static F* b;
    b = &body;
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        boardstart::InitTaskQueue(OS_TASK_PERS);
        nvtest::StartStore();
        RDS_SelectedStatusResetForTest();
        (*b)();
        // Selections made by the body write to the store, so the writes are waited for before the
        // state is reset and the run ends.
        nvtest::WaitWrites();
        RDS_SelectedStatusResetForTest();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << spine::Crash().code << " " << spine::Crash().info;
}

// The buffer starts zeroed and the read's result is not checked. Comparing with ItemOf also
// compares sizes, so the item must be exactly 6 bytes long.
std::vector<uint8_t> Item() {
    std::vector<uint8_t> v(RDS_SELECTED_STATUS_BYTES);
    NV_ReadItem(RDS_SELECTED_STATUS_ITEM, v.data(), static_cast<uint32_t>(v.size()));
    return v;
}
// Builds the stored form, three big-endian 16-bit values: ItemOf(102, 2, 5) gives 00 66 00 02 00
// 05.
std::vector<uint8_t> ItemOf(uint16_t number, uint16_t entry, uint16_t list_id) {
    std::vector<uint8_t> v(6);
    be::Put16(v.data(), number);
    be::Put16(v.data() + 2, entry);
    be::Put16(v.data() + 4, list_id);
    return v;
}

TEST_F(SelectedStatus, DefaultsSelectionsAndListChanges) {
    OnStore([] {
        RDS_SelectedStatusView v{};
        EXPECT_EQ(RDS_GetStatusEntryForChannel(3), RDS_NO_STATUS_ENTRY) << "list id 0";
        RDS_SelectedStatusForTest(&v);
        EXPECT_EQ(v.number, 0u);
        // Channel 0 uses list 0: start 2, then 2 -> 4 and 4 -> 1, so entry 1 with number 101.
        EXPECT_EQ(RDS_GetStatusEntryForChannel(0), 1u) << "the list's default";
        RDS_SelectedStatusForTest(&v);
        EXPECT_EQ(v.number, 101u);
        EXPECT_EQ(v.list_id, 5u);

        // The lookup also selects: besides returning 102 it makes entry 2 the selection and writes
        // the item.
        EXPECT_EQ(RDS_LookupStatusNumber(2), 102u);
        EXPECT_EQ(Item(), ItemOf(102, 2, 5));
        EXPECT_EQ(RDS_GetStatusEntryForChannel(1), 2u) << "same list id: the selection stays";
        EXPECT_EQ(RDS_GetStatusListForChannel(2), 1u);
        // Channel 2 has list id 7, so the selection made under id 5 is dropped and list 1 gives 3
        // -> 5 -> 6.
        EXPECT_EQ(RDS_GetStatusEntryForChannel(2), 6u) << "another list: its default";
        EXPECT_EQ(RDS_GetStatusEntryForChannel(0), 1u) << "coming back does not restore";
        EXPECT_EQ(Item(), ItemOf(102, 2, 5)) << "a default is not stored";

        // An entry that cannot be selected: its number, nothing changes.
        EXPECT_EQ(RDS_LookupStatusNumber(3), 103u);
        RDS_SelectedStatusForTest(&v);
        // Still entry 1, the default taken on the return to channel 0, not entry 2 from the item.
        EXPECT_EQ(v.entry, 1u);
        EXPECT_EQ(Item(), ItemOf(102, 2, 5));
    });
}

// The listener is a plain function and cannot capture, so what it hears is kept in a global that
// the test clears before watching.
std::vector<uint16_t> g_heard;
void Listener(uint16_t number) { g_heard.push_back(number); }

TEST_F(SelectedStatus, StartFromTheItemLookupsAndWatch) {
    OnStore([] {
        NV_Begin();
        // The item must be in the store before the init reads it. Its list id 7 is that of channel
        // 2; without it the lookup would give the default, entry 6.
        nvtest::Write(RDS_SELECTED_STATUS_ITEM, ItemOf(104, 4, 7));
        NV_Commit(nullptr);
        RDS_InitSelectedStatus();
        RDS_InitSelectedStatus();  // once
        ASSERT_NE(UILIST_GetStatusEntryLookup(), nullptr);
        EXPECT_EQ(UILIST_GetStatusEntryLookup()(2), 4u) << "the stored choice on a channel of its list";
        EXPECT_EQ(UILIST_GetStatusListLookup()(2), 1u);

        g_heard.clear();
        RDS_WatchSelectedStatus(2, Listener);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(g_heard, (std::vector<uint16_t>{104}));
        // No queued calls are run between this selection and the check, so the listener is called
        // from within the lookup itself.
        RDS_LookupStatusNumber(5);
        EXPECT_EQ(g_heard, (std::vector<uint16_t>{104, 105}));
        RDS_WatchSelectedStatus(0xFFFF, nullptr);
        // The queued calls are run first, so the end of the watch has taken effect before entry 6
        // is selected.
        drvtest::RunCalls(OS_TASK_PERS);
        RDS_LookupStatusNumber(6);
        EXPECT_EQ(g_heard.size(), 2u) << "stopped watching";
    });
}

}  // namespace

}  // namespace rds_selected_status_test
