// The stored entry record: packing, removal with the move of the entries
// behind, the eight ids, the settings item it lives in, a stored record
// that does not fit its data area, and the report list stepping.
#include "callproc/audio/cp_stored_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_services/rds_channel.h"
#include "data_services/rds_store.h"
#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"

namespace cp_stored_entry_test {

namespace {

std::vector<uint8_t> Bytes(uint16_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }
// Returns the id given to the entry, 1 to 8, or 0 when it was refused.
uint8_t Add(const std::vector<uint8_t>& data) {
    return CP_AddRecordEntry(static_cast<uint16_t>(data.size()), data.data());
}
// The directory starts at byte 386 of the record with four bytes per id: a big-endian offset, then
// the length. Id 3 is therefore read at 386 + 8 = 394. Ids start at 1, so 0 must not be passed.
uint16_t OffsetOf(uint8_t id) { return be::Get16(CP_GetEntryRecordImage() + 386 + 4 * (id - 1)); }

TEST(StoredEntry, AFreshRecordTakes383BytesAndEightEntries) {
    EXPECT_EQ(CP_LoadEntryRecord(0, 0), 1);
    EXPECT_EQ(CP_GetRecordFreeSpace(), 383);
    EXPECT_EQ(CP_CountRecordEntries(), 0);
    EXPECT_EQ(Add(Bytes(383, 1)), 1);
    EXPECT_EQ(CP_GetRecordFreeSpace(), 0);
    EXPECT_EQ(Add(Bytes(1, 2)), 0) << "one byte more does not fit";

    // A load with first argument 0 starts from an empty record, which discards the full one built
    // above.
    CP_LoadEntryRecord(0, 0);
    for (uint8_t id = 1; id <= 8; ++id) EXPECT_EQ(Add(Bytes(2, id)), id);
    // 367 bytes are still free here, so the refusal comes from the eight ids being taken and not
    // from the space.
    EXPECT_EQ(Add(Bytes(2, 9)), 0) << "a ninth entry with space left";
    EXPECT_EQ(CP_CountRecordEntries(), 8);
    EXPECT_EQ(CP_GetRecordFreeSpace(), 383 - 16);
}

TEST(StoredEntry, RemovingAnEntryMovesTheOnesBehindItDown) {
    CP_LoadEntryRecord(0, 0);
    ASSERT_EQ(Add(Bytes(10, 0xA)), 1);
    ASSERT_EQ(Add(Bytes(20, 0xB)), 2);
    ASSERT_EQ(Add(Bytes(5, 0xC)), 3);
    // Data offsets start at 1, not 0: entry 1 lies at 1, entry 2 at 1 + 10 = 11 and entry 3 at 11
    // + 20 = 31.
    EXPECT_EQ(OffsetOf(3), 31);
    CP_RemoveRecordEntry(2);
    // Entry 3 moves down by the 20 bytes removed, from 31 to 11, and keeps its id. The fill mark
    // falls to 1 + 10 + 5 = 16. A data pointer fetched before a removal may thus point at other
    // bytes afterwards.
    EXPECT_EQ(OffsetOf(3), 11);
    EXPECT_EQ(CP_GetRecordFreeSpace(), 384 - 16);
    EXPECT_EQ(CP_IsRecordEntryUsed(2), 0);
    EXPECT_EQ(std::vector<uint8_t>(CP_GetRecordEntryData(1), CP_GetRecordEntryData(1) + 10), Bytes(10, 0xA));
    EXPECT_EQ(std::vector<uint8_t>(CP_GetRecordEntryData(3), CP_GetRecordEntryData(3) + 5), Bytes(5, 0xC));
    EXPECT_EQ(CP_GetRecordEntryLength(3), 5);
    EXPECT_EQ(Add(Bytes(3, 0xD)), 2) << "the free id is taken again";
    // The id is reused but the data goes to the end at 16, behind entry 3. The order of ids
    // therefore need not match the order of the data, and code that moves entries has to compare
    // offsets.
    EXPECT_EQ(OffsetOf(2), 16);

    CP_RemoveRecordEntry(5);  // not in use: reported, nothing changes
    EXPECT_TRUE(drvtest::Reported(CP_ENTRY_ERR_NOT_USED));
    EXPECT_EQ(CP_CountRecordEntries(), 3);
}

// The record persists in item 100 or 102 by variant. A stored record whose
// fill mark or directory does not fit the data area is not used: it would
// let remove, read and add reach beyond the record.
TEST(StoredEntry, TheRecordPersistsByVariantAndABrokenOneIsCleared) {
    struct Bad {
        const char* name;
        uint16_t used;
        uint16_t offset, length;    // entry 1
        uint16_t offset2, length2;  // entry 2
    };
    // The fill mark must lie from 1 to 384, and each used entry must end at or before it without
    // touching another. In the third row entry 1 ends at 15 + 10 = 25, beyond 20; in the last it
    // covers 1 to 20 while entry 2 begins at 10.
    static const Bad bad[] = {
        {"used 400", 400, 1, 10, 0, 0},
        {"used 0", 0, 0, 0, 0, 0},
        {"entry beyond used", 20, 15, 10, 0, 0},
        {"entry at offset 500", 384, 500, 2, 0, 0},
        {"entries overlap", 40, 1, 20, 10, 20},
    };
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        EXPECT_EQ(CP_LoadEntryRecord(1, 0), 0) << "nothing stored: cleared";
        EXPECT_EQ(CP_GetRecordFreeSpace(), 383);
        Add(Bytes(7, 0x77));
        CP_SaveEntryRecord();  // item 100
        CP_LoadEntryRecord(0, 1);
        Add(Bytes(3, 0x33));
        Add(Bytes(4, 0x44));
        CP_SaveEntryRecord();  // item 102
        // The writes are finished and the store reloaded before reading back, so the checks below
        // see what was really stored and not what was left in memory.
        nvtest::WaitWrites();
        nvtest::Reload();
        EXPECT_EQ(CP_LoadEntryRecord(1, 0), 1);
        EXPECT_EQ(CP_CountRecordEntries(), 1);
        EXPECT_EQ(CP_GetRecordEntryData(1)[6], 0x77);
        EXPECT_EQ(CP_LoadEntryRecord(1, 1), 1);
        EXPECT_EQ(CP_CountRecordEntries(), 2);
        EXPECT_EQ(CP_GetRecordEntryLength(2), 4);

        for (const Bad& b : bad) {
            uint8_t image[CP_ENTRY_RECORD_BYTES] = {};
            be::Put16(image + 386, b.offset);
            be::Put16(image + 388, b.length);
            be::Put16(image + 390, b.offset2);
            be::Put16(image + 392, b.length2);
            // The fill mark follows the eight directory entries: 386 + 8 * 4 = 418. Everything not
            // written here stays zero, so the remaining ids count as unused.
            be::Put16(image + 418, b.used);
            NV_Begin();
            NV_WriteItem(CP_ENTRY_ITEM_A, image, sizeof image);
            NV_Commit(nullptr);
            // A rejected record gives the same result as nothing stored: return value 0, no
            // entries and the full 383 bytes free.
            EXPECT_EQ(CP_LoadEntryRecord(1, 0), 0) << b.name;
            EXPECT_EQ(CP_CountRecordEntries(), 0) << b.name;
            EXPECT_EQ(CP_GetRecordFreeSpace(), 383) << b.name;
        }
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

TEST(StoredEntry, ReportListStepsWrapOrStopAtTheEnds) {
    struct Case {
        const char* name;
        uint8_t count, index, wrap, backward;
        uint8_t index_after;
        uint32_t result;
    };
    // The step wraps or stops by the `wrap` field. With three reports, forward from 2 gives 0 when
    // wrapping and stays at 2 with "at end" otherwise. An empty list is reported as empty and its
    // index stays 0.
    const Case cases[] = {
        {"forward", 3, 0, 1, 0, 1, CP_REPORT_LIST_MOVED},
        {"forward past the last, wrap", 3, 2, 1, 0, 0, CP_REPORT_LIST_MOVED},
        {"backward from 0, wrap", 3, 0, 1, 1, 2, CP_REPORT_LIST_MOVED},
        {"empty, wrap", 0, 0, 1, 0, 0, CP_REPORT_LIST_EMPTY},
        {"forward, no wrap", 3, 1, 0, 0, 2, CP_REPORT_LIST_MOVED},
        {"at the last, no wrap", 3, 2, 0, 0, 2, CP_REPORT_LIST_AT_END},
        {"backward at 0, no wrap", 3, 0, 0, 1, 0, CP_REPORT_LIST_AT_END},
        {"backward, no wrap", 3, 2, 0, 1, 1, CP_REPORT_LIST_MOVED},
    };
    // The store posts its list to the "PERS task": a board with its queue.
    const auto run = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            // The store holds `count` call reports with its cursor at `index`.
            RDS_StoreResetForTest();
            RDS_StoreConfig config{};
            config.reset = 1;
            config.mode = 1;
            RDS_StoreStart(&config);
            for (uint32_t i = 0; i < c.count; ++i) {
                RDS_ReportRecord r{};
                r.add = 1;
                r.addrValue = 100 + i;
                RDS_BuildReportRecord(&r);
            }
            while (RDS_StoreCurrent() > c.index) RDS_StorePrev();
            // Confirms the set-up. A failed ASSERT leaves the lambda, so the remaining rows are
            // then skipped.
            ASSERT_EQ(RDS_StoreCount(), c.count) << c.name;
            RDS_ResetChannelLeastForms();
            const CP_ReportListKey key{0, c.wrap, c.backward};
            CP_StepReportList(&key);
            EXPECT_EQ(RDS_StoreCurrent(), c.index_after) << c.name;
            EXPECT_EQ(RDS_GetChannelLog()->last_list_result, c.result) << c.name;
            // A move refreshes the shown entry: two list calls, else one.
            EXPECT_EQ(RDS_GetChannelLog()->list_calls, c.result == CP_REPORT_LIST_MOVED ? 2u : 1u) << c.name;
            // Empties the queue after each row so that the store's posts do not pile up over the
            // eight rows.
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        }
        RDS_StoreResetForTest();
    });
    EXPECT_FALSE(run.fatal) << run.code;
    RDS_ResetChannelLeastForms();
    // List mode 3 is not handled: it is reported and no list call is made, whereas mode 0 above
    // steps the list.
    const CP_ReportListKey other{3, 0, 0};
    CP_ReportListAction(&other);
    EXPECT_TRUE(drvtest::Reported(CP_ENTRY_ERR_LIST_MODE));
    EXPECT_EQ(RDS_GetChannelLog()->list_calls, 0u);
}

}  // namespace

}  // namespace cp_stored_entry_test
