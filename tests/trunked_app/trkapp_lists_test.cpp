// The trunked list: the edit requests and their answers, the marking rules,
// the free-slot count, the 0x2C10 hand-over and the settings images.
#include "trunked_app/trkapp_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mmi_screens/lists/uilist_pers_services.h"
#include "pers/pers_info.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_gas.h"
#include "trunking/core/trk_options.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "mpt1327/stack/trk_address.h"
#include "trunked_app/trkapp_netcache.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_random_access.h"

namespace trkapp_lists_test {

namespace {

using perstest::Bytes;

// No configuration loaded: the selection is "none".
class TrkappLists : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        DB_ResetAccessors();
    }
};

TRKAPP_ListItem Item(uint8_t mark, uint8_t flags, uint16_t id_a, uint16_t id_b, uint32_t value = 0) {
    TRKAPP_ListItem it{};
    it.value = value;
    it.mark = mark;
    it.flags = flags;
    it.id_a = id_a;
    it.id_b = id_b;
    it.extra[4] = 1;
    return it;
}

// Entry 0 names a configuration entry, entry 1 its companion, the rest are
// selectable entries of kind 1 (entry 3 of kind 2, entry 4 not selectable).
std::vector<TRKAPP_ListItem> List(uint32_t n) {
    std::vector<TRKAPP_ListItem> v;
    v.push_back(Item(1, 0x80, 7, 1));
    v.push_back(Item(0, 0x80, 0, 2));
    for (uint32_t i = 2; i < n; ++i) {
        const uint8_t flags = i == 3 ? 0x82 : (i == 4 ? 0x01 : 0x81);
        v.push_back(Item(0, flags, 0, static_cast<uint16_t>(10 + i), 0x10000 + i));
    }
    return v;
}

// The messages the list posted to the "PERS task": the answers, and every
// 0x2C10 handed to the list model's receiver (which frees its entries).
struct Posted {
    std::vector<Bytes> answers;
    uint32_t changed = 0;
};
Posted Drain() {
    Posted p;
    for (const Bytes& m : perstest::Take(OS_TASK_PERS)) {
        if (perstest::Number(m) == TRKAPP_MSG_LIST_ANSWER) p.answers.push_back(m);
        if (perstest::Number(m) == TRKAPP_MSG_LIST_CHANGED) {
            UILIST_TakeTrunkedList(perstest::Msg(m));
            ++p.changed;
        }
    }
    perstest::Take(OS_TASK_CP);
    return p;
}

uint32_t AnswerResult(const Bytes& m) {
    TRKAPP_ListAnswerMsg a;
    std::memcpy(&a, m.data(), sizeof a);
    return a.result;
}

void Fresh(uint32_t stored, uint32_t limit = 15) {
    TRK_ForgetOptionsForTest();  // the followed list of an earlier boot
    TRKAPP_ListsResetForTest();
    UILIST_TrunkedListResetForTest();
    const auto v = List(stored);
    TRKAPP_SetStoredListForTest(v.data(), static_cast<uint32_t>(v.size()), 0);
    TRKAPP_SetListLimitForTest(limit);
}

TEST_F(TrkappLists, EditRequestsAnswerAndReport) {
    struct Case {
        const char* what;
        uint32_t stored, operation;
        uint8_t index;
        uint16_t id_b;
        uint32_t result, report;  // report 0: none
        uint32_t stored_after;
    };
    const Case cases[] = {
        {"add to a full list", 32, 15, 0, 99, 5, 0, 32},
        {"insert into a full list", 32, 1, 5, 99, 9, 2148, 32},
        {"delete a kind nobody has", 6, 3, 9, 0, 3, 0, 6},
        {"delete the entries of kind 2", 6, 3, 2, 0, 0, 0, 5},
        {"delete index 0", 6, 2, 0, 0, 6, 2090, 6},
        {"delete beyond the stored entries", 6, 2, 6, 0, 6, 2096, 6},
        {"delete an entry not selectable", 6, 2, 4, 0, 2, 2102, 6},
        {"delete a selectable entry", 6, 2, 2, 0, 0, 0, 5},
        {"add a new pair", 6, 15, 0, 99, 0, 0, 7},
        {"add a listed pair", 6, 15, 0, 12, 0, 0, 6},
        {"remove a listed pair", 6, 16, 0, 12, 0, 0, 5},
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            Fresh(c.stored);
            SYSERR_ResetForTest();
            TRKAPP_ListRequest r{};
            r.operation = c.operation;
            r.index = c.index;
            r.id_b = c.id_b;
            TRKAPP_HandleListRequest(&r);
            const Posted p = Drain();
            ASSERT_EQ(p.answers.size(), 1u) << c.what;
            EXPECT_EQ(AnswerResult(p.answers[0]), c.result) << c.what;
            EXPECT_EQ(c.report != 0, perstest::Reported(c.report)) << c.what;
            EXPECT_EQ(TRKAPP_GetStoredCount(), c.stored_after) << c.what;
            EXPECT_LE(TRKAPP_GetStoredCount(), TRKAPP_LIST_STORED_MAX) << c.what;
        }
    });
}

// A committed edit hands entry 0's record to the configuration accessors,
// whose cached record lookup resolves through it.
TEST_F(TrkappLists, CommitHandsEntryZerosRecordToTheConfiguration) {
    perstest::WithStore([&] {
        Fresh(6);
        ASSERT_NE(TRKAPP_GetStoredItem(0)->id_a, 0u);
        DB_SetCachedRecordIndex(0);
        TRKAPP_ListRequest r{};
        r.operation = 15;
        r.id_b = 99;
        TRKAPP_HandleListRequest(&r);
        Drain();
        EXPECT_EQ(DB_GetCachedRecordIndex(), TRKAPP_GetStoredItem(0)->id_a);
    });
}

TEST_F(TrkappLists, ListFlagMakesEntryOneCurrent) {
    perstest::WithStore([] {
        Fresh(6);
        auto v = List(6);
        v[1].value = 0x20001;
        TRKAPP_SetStoredListForTest(v.data(), 6, 0);
        TRKAPP_ListRequest r{};
        r.operation = 4;
        TRKAPP_HandleListRequest(&r);
        Drain();
        EXPECT_EQ(TRKAPP_GetListFlag(), 1u);
        EXPECT_EQ(TRKAPP_GetCurrentAddress(), 0x20001u);
        EXPECT_NE(TRKAPP_GetStoredItem(1)->mark & TRKAPP_MARK_CURRENT, 0);
    });
}

TEST_F(TrkappLists, ClearingFollowClearsItsCompanionButEntryZeroKeepsIt) {
    perstest::WithStore([] {
        Fresh(4);
        TRKAPP_WorkList h;
        ASSERT_TRUE(TRKAPP_BuildWorkingList(&h, false));
        h.entries[0].mark = TRKAPP_MARK_FOLLOWED | TRKAPP_MARK_EXCLUSIVE;
        h.entries[2].mark = TRKAPP_MARK_FOLLOWED | TRKAPP_MARK_EXCLUSIVE | TRKAPP_MARK_DIALLED;
        TRKAPP_ClearMarkBits(&h, 2, TRKAPP_MARK_FOLLOWED);
        TRKAPP_ClearMarkBits(&h, 0, TRKAPP_MARK_FOLLOWED);
        EXPECT_EQ(h.entries[2].mark, TRKAPP_MARK_DIALLED);
        EXPECT_EQ(h.entries[0].mark, TRKAPP_MARK_FOLLOWED);
        EXPECT_EQ(h.changed, 1u);
        TRKAPP_DropWorkingList(&h);
        EXPECT_FALSE(h.entries);
    });
}

// Free slots against the protocol's limit: Q (plain entries), P
// (selectable with a group), D (selectable without one, the dialled slot,
// entry 1) and S (fixed entries, counted only for "fits").
TEST_F(TrkappLists, FreeSlots) {
    struct Case {
        uint32_t limit, plain, selectable_group, selectable_none;
        uint8_t dialling;
        uint32_t free;
        bool fits;
    };
    const Case cases[] = {
        {15, 10, 3, 1, 1, 0, false},  // Q + P + D = 10 + 3 + (1 + 1 + 1) = 16
        {15, 10, 2, 0, 1, 1, true},   // 10 + 2 + (0 + 1 + 1) = 14
        {0, 0, 0, 0, 0, 0, false},    // no options record yet: no room
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            TRKAPP_ListsResetForTest();
            std::vector<TRKAPP_ListItem> v;
            v.push_back(Item(1, 0x01, 0, 1));  // entry 0 without id A: plain
            for (uint32_t i = 1; i < c.plain; ++i) v.push_back(Item(1, 0x01, 0, 1));
            for (uint32_t i = 0; i < c.selectable_group; ++i) v.push_back(Item(1, 0x81, 0, 1, 0x10000 + i + 1));
            for (uint32_t i = 0; i < c.selectable_none; ++i) v.push_back(Item(1, 0x81, 0, 1, 0));
            TRKAPP_SetStoredListForTest(v.data(), static_cast<uint32_t>(v.size()), c.dialling);
            TRKAPP_SetListLimitForTest(c.limit);
            TRKAPP_SetDiallingMode(0);  // second-entry enable: entry 1 takes one slot
            Drain();
            TRKAPP_WorkList h;
            ASSERT_TRUE(TRKAPP_BuildWorkingList(&h, false));
            bool fits = true;
            const uint32_t free = TRKAPP_CountFreeSlots(&h, &fits);
            EXPECT_EQ(free, c.free) << c.limit << "/" << c.plain;
            EXPECT_EQ(fits, c.fits) << c.limit << "/" << c.plain;
            TRKAPP_DropWorkingList(&h);
        }
    });
}

TEST(TrkappListImages, ListItemImageIsBigEndian) {
    TRKAPP_ListItem it{};
    it.format = 0x01020304;
    it.value = 0x0A0B0C0D;
    it.mark = 0x09;
    it.flags = 0x91;
    it.id_a = 0x1234;
    it.id_b = 0xABCD;
    const uint8_t extra[5] = {5, 1, 1, 0, 1};
    std::memcpy(it.extra, extra, 5);
    uint8_t out[20];
    TRKAPP_EncodeListItem(&it, out);
    const uint8_t golden[20] = {1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0x09, 0x91,
                                0x12, 0x34, 0xAB, 0xCD, 5, 1, 1, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(out, golden, 20));
    TRKAPP_ListItem back{};
    TRKAPP_DecodeListItem(golden, &back);
    EXPECT_EQ(0, std::memcmp(&back, &it, sizeof it));
}

TEST_F(TrkappLists, SaveWithoutSelectionReportsAndWritesNothing) {
    perstest::WithStore([] {
        Fresh(4);
        ASSERT_EQ(DB_GetSelection(), DB_SELECTION_NONE);
        SYSERR_ResetForTest();
        TRKAPP_SaveLists();
        EXPECT_TRUE(perstest::Reported(2600));
        uint8_t buf[TRKAPP_LIST_STORED_BYTES];
        for (uint32_t item = 73; item <= 76; ++item) EXPECT_FALSE(NV_ReadItem(item, buf, sizeof buf)) << item;
    });
}

// Every 0x2C10 carries a copy of the entries that its receiver frees: the
// heap is back where it was once the messages are taken.
TEST_F(TrkappLists, ChangedListCopyIsFreedByItsReceiver) {
    perstest::WithStore([] {
        Fresh(6);
        Drain();
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        TRKAPP_ListRequest r{};
        r.operation = 15;
        r.id_b = 99;
        TRKAPP_HandleListRequest(&r);
        uint8_t count = 0, stored = 0, entry_byte = 0;
        const Posted p = Drain();
        EXPECT_EQ(p.changed, 1u);
        EXPECT_EQ(UILIST_TrunkedListsForTest(&count, &stored, &entry_byte), 1u);
        EXPECT_EQ(stored, 7u);
        EXPECT_EQ(count, 7u);
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        // The trunking core keeps the followed list it was given.
        EXPECT_LE(after.live_count, before.live_count + 2);
    });
}

// The group list service hears of every list change: an edit (hook B), a
// list mode change with refresh (hook C), a received extra entry (hook A).
// Each runs the fixed list application; with its condition set it also
// schedules an exchange.
TEST_F(TrkappLists, ListChangesReachTheGroupListService) {
    struct Case {
        const char* what;
        TRKAPP_GasConfig config;
        void (*change)();
        bool scheduled;
    };
    auto edit = [] {
        TRKAPP_ListRequest r{};
        r.operation = 15;
        r.id_b = 99;
        TRKAPP_HandleListRequest(&r);
    };
    auto mode = [] { TRKAPP_SetListMode(1, 0, 1); };
    auto extra = [] {
        uint8_t packed[8] = {0, 0, 0, 1, 0, 1, 0x23, 0x45};
        TRKAPP_SetExtraEntry(packed);
    };
    const Case cases[] = {
        {"edit, hook B off", {0, 1, 0, 1, 0, 0, 0}, edit, false},
        {"edit, hook B on", {0, 0, 1, 0, 0, 0, 0}, edit, true},
        {"mode, hook C off", {0, 1, 1, 0, 0, 0, 0}, mode, false},
        {"mode, hook C on", {0, 0, 0, 1, 0, 0, 0}, mode, true},
        {"extra entry, hook A off", {0, 0, 1, 1, 0, 0, 0}, extra, false},
        {"extra entry, hook A on", {0, 1, 0, 0, 0, 0, 0}, extra, true},
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            Fresh(6);
            TRKAPP_GasForgetForTest();
            TRKAPP_GasSetConfigForTest(&c.config);
            TRKAPP_GasSetProtocolForTest(1);  // no configuration loaded here
            c.change();
            Drain();
            EXPECT_EQ(TRKAPP_GasOutputsForTest()->fixedApplied, 1u) << c.what;
            TRKAPP_GasTestState st{};
            TRKAPP_GasStateForTest(&st);
            EXPECT_EQ(st.timerRunning, c.scheduled) << c.what;
            TRKAPP_StopGas();
        }
        TRKAPP_GasForgetForTest();
    });
}

}  // namespace

namespace {

// With the trunked configuration loaded (selection 0): a saved list comes
// back after a restart, from settings item 73.
class TrkappListsStored : public dbtest::DbFixture {
protected:
    void LoadTrunked(const char* overlay = "") {
        const codeplug::Config c = trktest::TrunkedConfig(overlay).config();
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

TEST_F(TrkappListsStored, SavedListComesBackAfterRestart) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        LoadTrunked();
        ASSERT_LT(DB_GetSelection(), 4u);
        Fresh(6);
        std::vector<TRKAPP_ListItem> before(TRKAPP_GetStoredItem(0), TRKAPP_GetStoredItem(0) + 6);
        SYSERR_ResetForTest();
        TRKAPP_SaveLists();
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        uint8_t image[TRKAPP_LIST_STORED_BYTES];
        ASSERT_TRUE(NV_ReadItem(73 + DB_GetSelection(), image, sizeof image));
        uint8_t golden[20];
        TRKAPP_EncodeListItem(&before[2], golden);
        EXPECT_EQ(0, std::memcmp(image + 2 * 20, golden, 20)) << "item 2 at bytes 40..59";

        TRKAPP_ListsResetForTest();  // the restart
        DB_SetCachedRecordIndex(0x77);
        TRKAPP_RestoreLists();
        const Posted p = Drain();
        EXPECT_EQ(p.changed, 1u) << "the restore posts the list once";
        ASSERT_EQ(TRKAPP_GetStoredCount(), 6u);
        // A cold start of a selection whose list setting (0x017813) is 1:
        // entry 0 comes from the selection's first 0x0179 row (number B 1,
        // selectable group of sub-type 1, followed).
        const TRKAPP_ListItem* e0 = TRKAPP_GetStoredItem(0);
        EXPECT_EQ(e0->id_a, 0u);
        EXPECT_EQ(e0->id_b, 1u);
        EXPECT_EQ(e0->flags, 0x41u);
        EXPECT_EQ(e0->mark, 1u);
        EXPECT_EQ(DB_GetCachedRecordIndex(), e0->id_a) << "handed to the configuration accessors";
        for (uint32_t i = 1; i < 6; ++i) {
            TRKAPP_ListItem expect = before[i];
            expect.mark &= static_cast<uint8_t>(~TRKAPP_MARK_CURRENT);
            EXPECT_EQ(0, std::memcmp(TRKAPP_GetStoredItem(i), &expect, sizeof expect)) << i;
        }
    });
}

// A selection without a stored list builds it from its table 0x0179 rows;
// each row names its talkgroup (plan format, high part 0x017900, low part
// 0x017901), and the followed one reaches the protocol's address list, where
// the Tier III address check finds it.
TEST_F(TrkappListsStored, ConfiguredRowsNameTheirTalkgroups) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        // Selection 0 (24-bit addresses): row 0 talkgroup 9, row 1 the
        // 24-bit id 2 x 32768 + 5; rows 2 and 3 (selection 1) name none.
        LoadTrunked("0x017900[0] = 0\n0x017901[0] = 9\n0x017900[1] = 2\n0x017901[1] = 5\n");
        ASSERT_EQ(DB_GetSelection(), 0u);
        TRK_ForgetOptionsForTest();
        TRKAPP_ListsResetForTest();
        UILIST_TrunkedListResetForTest();
        TRKAPP_RestoreLists();
        Drain();
        ASSERT_EQ(TRKAPP_GetStoredCount(), 2u);
        EXPECT_EQ(TRKAPP_GetStoredItem(0)->format, 2u);
        EXPECT_EQ(TRKAPP_GetStoredItem(0)->value, 9u);
        EXPECT_EQ(TRKAPP_GetStoredItem(0)->id_b, 1u) << "the row's ids stay";
        EXPECT_EQ(TRKAPP_GetStoredItem(1)->value, 2u * 32768u + 5u);
        // List mode 0: only the current entry (0) is followed.
        uint8_t count = 0;
        const TRK_AddressEntry* list = TRK_GetAddressList(&count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list[0].address.value, 9u);
        uint32_t matched = 0;
        EXPECT_EQ(T3_TrunkAddressCheck(9, 24, T3_KIND_GROUP, &matched, 0), T3_ADDR_GROUP);
        EXPECT_EQ(matched, 9u);
        EXPECT_EQ(T3_TrunkAddressCheck(10, 24, T3_KIND_GROUP, &matched, 0), 0u) << "an unlisted group";
    });
}

// Rows without a low part name no address: their entries stay, but nothing
// reaches the protocol (the shipped trunked configuration's rows).
TEST_F(TrkappListsStored, RowsWithoutLowPartNameNoAddress) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        LoadTrunked("0x017900[0] = 3\n");
        TRK_ForgetOptionsForTest();
        TRKAPP_ListsResetForTest();
        UILIST_TrunkedListResetForTest();
        TRKAPP_RestoreLists();
        Drain();
        ASSERT_EQ(TRKAPP_GetStoredCount(), 2u);
        EXPECT_EQ(TRKAPP_GetStoredItem(0)->value, 0u);
        uint8_t count = 0;
        TRK_GetAddressList(&count);
        EXPECT_EQ(count, 0u);
    });
}

}  // namespace

namespace {

// A dialled text naming an entry's address marks it as dialled; a text that
// is no address clears the mark again.
TEST_F(TrkappListsStored, DialledTextMarksTheEntryHoldingItsAddress) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        LoadTrunked("0x017300[0] = 6\n0x017301[0] = 40\n0x017302[0] = 1\n0x017305[0] = 101\n"
                    "0x018204[0] = 1\n0x018205[0] = 1\n0x018206[0] = 1\n");
        Fresh(6);
        auto v = List(6);
        const TRK_PackedAddress a = TRK_PackAddress(TRK_AddressParts{TRKAPP_GetAddressFormat(), 40, 1});
        v[2].format = a.format;
        v[2].value = a.value;
        TRKAPP_SetStoredListForTest(v.data(), 6, 1);
        TRKAPP_HandleDialledText("*9*1*33620900#");
        Drain();
        EXPECT_NE(TRKAPP_GetStoredItem(2)->mark & TRKAPP_MARK_DIALLED, 0);
        EXPECT_EQ(TRKAPP_GetStoredItem(3)->mark & TRKAPP_MARK_DIALLED, 0);
        TRKAPP_HandleDialledText("3a");
        Drain();
        EXPECT_EQ(TRKAPP_GetStoredItem(2)->mark & TRKAPP_MARK_DIALLED, 0);
    });
}

}  // namespace

namespace {

class TrkappListsFixed : public dbtest::DbFixture {
protected:
    void LoadTrunked() {
        const codeplug::Config c = trktest::TrunkedConfig("").config();
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

TRKAPP_FixedAssignment Assignment(uint32_t value, uint8_t entry15, const char* name) {
    TRKAPP_FixedAssignment a{};
    a.value = value;
    a.entry15 = entry15;
    std::strncpy(a.name, name, sizeof a.name - 1);
    return a;
}

// A network assignment of entry 15 keeps the other entries the network gave
// (state 2), renames an address already held, and a zero value clears 15;
// a block set from the data terminal (state 3) is not carried over.
TEST_F(TrkappListsFixed, NetworkAssignsEntryFifteen) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        LoadTrunked();
        Fresh(4);
        TRKAPP_GasForgetForTest();
        TRKAPP_FixedEntry given[TRKAPP_LIST_FIXED_COUNT] = {};
        given[0].format = 1;
        given[0].value = 0x00010203;
        TRKAPP_FixedAddressesResetForTest();
        TRKAPP_ApplyFixedEntries(given, TRKAPP_LIST_FIXED_COUNT, 2, 0);
        uint32_t handed[16] = {};
        ASSERT_EQ(TRKAPP_FixedAddressesForTest(handed), 1u) << "the network's entries go to the protocol";
        EXPECT_EQ(handed[0], TRK_PackAddress(TRK_AddressParts{1, 0x0001, 0x0203}).value);
        EXPECT_EQ(handed[1], 0u);

        auto a = Assignment(0x00010305, 1, "Ops");
        TRKAPP_OnFixedEntryMessage(&a);
        const TRKAPP_FixedBlock* b = TRKAPP_GetFixedBlock();
        EXPECT_EQ(b->state, 2u);
        EXPECT_EQ(b->entries[0].value, 0x00010203u) << "kept";
        EXPECT_EQ(b->entries[15].value, 0x00010305u);
        EXPECT_STREQ(b->entries[15].name, "Ops");
        EXPECT_EQ(b->assigned, 15u);

        a = Assignment(0x00010203, 0, "Renamed");
        TRKAPP_OnFixedEntryMessage(&a);
        EXPECT_STREQ(b->entries[0].name, "Renamed");
        EXPECT_EQ(b->entries[15].value, 0x00010305u) << "an address already held is only renamed";

        a = Assignment(0, 0, "");
        TRKAPP_OnFixedEntryMessage(&a);
        EXPECT_EQ(b->entries[15].value, 0u);
        EXPECT_EQ(b->entries[0].value, 0x00010203u);

        const uint32_t handovers = TRKAPP_FixedAddressesForTest(nullptr);
        TRKAPP_ApplyFixedEntries(given, TRKAPP_LIST_FIXED_COUNT, 3, 0);
        EXPECT_EQ(TRKAPP_FixedAddressesForTest(nullptr), handovers) << "a terminal's block stays local";
        a = Assignment(0x00010305, 0, "Ops");
        TRKAPP_OnFixedEntryMessage(&a);
        EXPECT_EQ(b->entries[0].value, 0u) << "a terminal's block is not the network's";
        EXPECT_EQ(b->entries[15].value, 0x00010305u);
        EXPECT_EQ(b->assigned, 255u);
        Drain();
        TRKAPP_GasForgetForTest();
    });
}

// The data terminal's 16 records: non-zero values with their names, the
// last flagged record the assigned one, state 3.
TEST_F(TrkappListsFixed, TerminalSetsTheFixedBlock) {
    perstest::WithStore([&] {
        DB_ResetAccessors();
        LoadTrunked();
        Fresh(4);
        TRKAPP_GasForgetForTest();
        uint8_t records[16 * TRKAPP_TERMINAL_FIXED_RECORD_BYTES] = {};
        auto put = [&](uint32_t i, uint32_t value, const char* name, uint8_t flag) {
            uint8_t* r = records + i * TRKAPP_TERMINAL_FIXED_RECORD_BYTES;
            be::Put32(r, value);
            std::memset(r + 4, 'x', 22);  // a name filling its whole field
            std::memcpy(r + 4, name, std::strlen(name));
            r[26] = flag;
        };
        put(1, 0x00010203, "A", 1);
        put(4, 0x00010304, "B", 1);
        put(6, 0, "C", 0);
        TRKAPP_SetFixedFromTerminal(records);
        const TRKAPP_FixedBlock* b = TRKAPP_GetFixedBlock();
        EXPECT_EQ(b->state, 3u);
        EXPECT_EQ(b->assigned, 4u) << "the last flagged record";
        EXPECT_NE(b->entries[1].value, 0u);
        EXPECT_NE(b->entries[4].value, 0u);
        EXPECT_EQ(b->entries[6].value, 0u);
        EXPECT_EQ(std::strlen(b->entries[1].name), 22u) << "terminated inside the entry";
        EXPECT_EQ(b->entries[1].name[0], 'A');
        Drain();
        TRKAPP_GasForgetForTest();
    });
}

// The switch bytes of the first entry holding a value, individual ones
// skipped; nothing for a value nobody holds.
TEST_F(TrkappLists, SwitchesOfTheFirstGroupEntryHoldingTheAddress) {
    perstest::WithStore([] {
        Fresh(2);
        auto v = List(5);
        v[2].value = 0x777;
        v[2].extra[1] = 1;  // individual
        v[2].extra[2] = 9;
        v[3].value = 0x777;
        v[3].extra[2] = 5;
        v[3].extra[3] = 6;
        v[4].value = 0x777;
        v[4].extra[2] = 7;
        TRKAPP_SetStoredListForTest(v.data(), 5, 0);
        uint8_t e = 0, d = 0;
        ASSERT_TRUE(TRKAPP_FindSwitchesByAddress(0x777, &e, &d));
        EXPECT_EQ(e, 5);
        EXPECT_EQ(d, 6);
        EXPECT_FALSE(TRKAPP_FindSwitchesByAddress(0x778, &e, &d));
    });
}

TEST(TrkappCallState, PhaseAndMask) {
    TRKAPP_ListsResetForTest();
    struct Case {
        uint32_t phase;
        bool two_or_four;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false}}) {
        if (c.phase == 0) continue;  // phase 0 also shows the idle display: below
        TRKAPP_SetCallPhase(c.phase);
        EXPECT_EQ(TRKAPP_GetCallPhase(), c.phase);
        EXPECT_EQ(TRKAPP_IsCallPhase2Or4(), c.two_or_four) << c.phase;
    }
    TRKAPP_SetCallState(0x101 | 4);
    EXPECT_TRUE(TRKAPP_TestCallState(2 | 4));
    EXPECT_FALSE(TRKAPP_TestCallState(2));
    EXPECT_EQ(TRKAPP_ClearCallState(1), 4u) << "the low byte without the bits";
    EXPECT_EQ(TRKAPP_GetCallStateMask(), 0x104u);
    TRKAPP_ResetCallState();
    EXPECT_EQ(TRKAPP_GetCallPhase(), 0u);
    EXPECT_EQ(TRKAPP_GetCallStateMask(), 0u);
}

}  // namespace

namespace {

// Selecting index 0 when entry 0 names no configuration entry turns entries
// 0 and 1 into the selectable pair, storing at least two; index 0 without a
// request id A is reported and leaves the ids alone.
TEST_F(TrkappLists, SelectingEntryZeroMakesTheConfigurationPair) {
    struct Case {
        const char* what;
        uint32_t stored;
        uint32_t operation;
        uint16_t id_a;
        uint32_t stored_after;
        bool reported;
    };
    const Case cases[] = {
        {"one stored, operation 0", 1, 0, 7, 2, false},
        {"none stored, operation 14", 0, 14, 7, 2, false},
        {"three stored", 3, 0, 7, 3, false},
        {"no id A in the request", 3, 0, 0, 3, true},
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            Fresh(0);
            auto v = List(3);
            v[0] = Item(0, 0x01, 0, 0);
            v[1] = Item(0, 0x01, 0, 0);
            TRKAPP_SetStoredListForTest(v.data(), c.stored, 0);
            SYSERR_ResetForTest();
            TRKAPP_ListRequest r{};
            r.operation = c.operation;
            r.index = 0;
            r.id_a = c.id_a;
            r.id_b = 3;
            TRKAPP_HandleListRequest(&r);
            const Posted p = Drain();
            ASSERT_EQ(p.answers.size(), 1u) << c.what;
            EXPECT_EQ(perstest::Reported(1973), c.reported) << c.what;
            ASSERT_EQ(TRKAPP_GetStoredCount(), c.stored_after) << c.what;
            const TRKAPP_ListItem* e0 = TRKAPP_GetStoredItem(0);
            const TRKAPP_ListItem* e1 = TRKAPP_GetStoredItem(1);
            EXPECT_EQ(e0->flags, 0x80) << c.what;
            EXPECT_EQ(e1->flags, 0x80) << c.what;
            EXPECT_NE(e0->mark & TRKAPP_MARK_FOLLOWED, 0) << c.what;
            EXPECT_EQ(e0->id_a, c.reported ? 0u : 7u) << c.what;
            EXPECT_EQ(e0->id_b, c.reported ? 0u : 3u) << c.what;
        }
    });
}

}  // namespace

namespace {

TEST_F(TrkappLists, CallRequestAnswersCarryTheRecordWords) {
    perstest::WithStore([] {
        TRKAPP_PostCallRequestAnswer2C12(0x1234, 0x5678, 9);
        TRKAPP_PostCallRequestAnswer2C13(1, 2, 3);
        const auto msgs = perstest::Take(OS_TASK_PERS);
        ASSERT_EQ(msgs.size(), 2u);
        struct Want {
            uint16_t number, a, b;
            uint8_t value;
        };
        const Want want[] = {{0x2C12, 0x1234, 0x5678, 9}, {0x2C13, 1, 2, 3}};
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(msgs[i].size(), sizeof(TRKAPP_CallAnswerMsg));
            TRKAPP_CallAnswerMsg m;
            std::memcpy(&m, msgs[i].data(), sizeof m);
            EXPECT_EQ(m.header_msg.number, want[i].number);
            EXPECT_EQ(m.address.node, 4);
            EXPECT_EQ(m.word_a, want[i].a);
            EXPECT_EQ(m.word_b, want[i].b);
            EXPECT_EQ(m.value, want[i].value);
        }
    });
}

}  // namespace

namespace {

TEST_F(TrkappLists, EntryAddresses) {
    perstest::WithStore([] {
        Fresh(0);
        auto v = List(5);
        v[2].value = 0x10002;
        v[3].value = 0x10003;
        v[3].extra[1] = 1;  // individual
        v[4].value = 0x20000;  // no low half: no address
        TRKAPP_SetStoredListForTest(v.data(), 5, 0);
        TRKAPP_WorkList h;
        ASSERT_TRUE(TRKAPP_BuildWorkingList(&h, false));
        struct Case {
            uint32_t index;
            bool groups_only;
            uint32_t max, count, value;
        };
        const Case cases[] = {
            {2, true, 20, 1, 0x10002}, {3, false, 20, 1, 0x10003}, {3, true, 20, 0, 0},
            {4, false, 20, 0, 0},      {2, false, 0, 0, 0},         {40, false, 20, 0, 0},
        };
        for (const Case& c : cases) {
            TRKAPP_EntryAddress out[20] = {};
            EXPECT_EQ(TRKAPP_GetEntryAddresses(&h, c.index, c.groups_only, out, c.max), c.count) << c.index;
            if (c.count != 0) {
                EXPECT_EQ(out[0].value, c.value) << c.index;
            }
        }
        TRKAPP_DropWorkingList(&h);
    });
}

}  // namespace

}  // namespace trkapp_lists_test
