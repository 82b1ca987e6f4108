// The channel list copy and its providers: the built-in list, installing
// lists (array ownership, the bytes kept), the index rules of the zone and
// channel accessors, the entry status and item arrays, the display texts,
// the zone and channel cursors and the item reports; the codeplug's scan
// zone store and record view on the ranges-ready configuration.
#include "trunked_app/trkapp_chanlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunked_app/trkapp_ranges_support.h"
#include "mmi_screens/lists/uilist_context.h"
#include "trunked_app/trkapp_chanlist_providers.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"

namespace trkapp_chanlist_test {

namespace {

using perstest::Bytes;

TRKAPP_ListEntry MakeEntry(uint32_t value, const char* name, uint8_t entry_flags, uint8_t group_flags,
                           uint16_t zone = 0, uint16_t channel = 0) {
    TRKAPP_ListEntry e{};
    e.addrFormat = 1;
    e.addrValue = value;
    std::memset(e.name, ' ', sizeof e.name);
    std::memcpy(e.name, name, std::strlen(name));
    e.entryFlags = entry_flags;
    e.groupFlags = group_flags;
    e.zone = zone;
    e.channel = channel;
    return e;
}

struct ListBytes {
    uint8_t stored = 0;   // fixed-entry limit
    uint8_t current = 0;
    uint8_t options[5] = {};
    uint8_t list_flag = 0;
    uint8_t no_save = 0;
    uint8_t entry_byte = 0;
    const TRKAPP_FixedBlock* fixed = nullptr;
};

// A 0x2C10 message carrying a heap copy of the entries (null array when
// entries is empty and no_array is set).
TRKAPP_ListChangedMsg ListMessage(const std::vector<TRKAPP_ListEntry>& entries, const ListBytes& b = {}) {
    TRKAPP_ListChangedMsg m{};
    m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_CHANGED, OS_MSG_KIND_QUEUED};
    auto* array = static_cast<TRKAPP_WorkEntry*>(OS_Malloc(static_cast<uint32_t>(entries.size() * 36 + 1)));
    std::memcpy(static_cast<void*>(array), entries.data(), entries.size() * 36);
    m.header.entries = array;
    m.header.count = static_cast<uint8_t>(entries.size());
    m.fixed = b.fixed;
    m.stored_full = b.options[0];
    m.cfg_01780B = b.options[1];
    m.cfg_017808 = b.options[2];
    m.cfg_01780E = b.options[3];
    m.cfg_017810 = b.options[4];
    m.stored_count = b.stored;
    m.current_index = b.current;
    m.list_flag = b.list_flag;
    m.no_save = b.no_save;
    m.entry_byte = b.entry_byte;
    return m;
}

void Install(const TRKAPP_ListChangedMsg& m) { TRKAPP_InstallListCopy(&m.header_msg); }

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

std::vector<Bytes> Drain() {
    std::vector<Bytes> all;
    for (;;) {
        const auto taken = perstest::Take(OS_TASK_PERS);
        if (taken.empty()) return all;
        all.insert(all.end(), taken.begin(), taken.end());
    }
}

class ChanList : public trkapptest::TrunkedDbFixture {
protected:
    // Loads the trunked configuration (ranges ready with the overlay) and
    // runs the body on the board with a fresh list copy.
    void Check(bool ranges_ready, const std::function<void()>& body) {
        LoadTrunked(ranges_ready ? trkapptest::RangesReadyOverlay() : std::string());
        static std::function<void()> b;
        b = body;
        const drvtest::Result r = drvtest::OnBoard([] {
            DB_ResetAccessors();
            DB_ResetCodeplug();
            DB_LoadCodeplugRanges(trkapptest::kRangesSelector);
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_ChanListResetForTest();
            UILIST_InitContexts();
            SYSERR_ResetForTest();
            TRKAPP_InitListCopy();
            Drain();
            b();
            TRKAPP_FreeListCopy();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// ---------------------------------------------------------------- codeplug additions

TEST_F(ChanList, CodeplugViewAndScanStoreOnTheRangesReadyConfiguration) {
    Check(true, [] {
        ASSERT_TRUE(DB_RangesReady());
        EXPECT_EQ(DB_RangeAFirst(), 2);
        EXPECT_EQ(DB_RangeALast(), 3);
        EXPECT_EQ(DB_RangeBLast(), 4);
        EXPECT_TRUE(DB_IsZoneModeOn());

        // The record's address words: the mode class, then value0 << 16 | value1.
        struct ViewCase {
            uint16_t zone, channel;
            bool found;
            uint32_t kind, value;
        };
        const ViewCase views[] = {
            {2, 1, true, 1, 0x00010064}, {2, 2, true, 5, 0x00010065}, {3, 4, true, 5, 0x00010067},
            {3, 1, false, 0, 0},         {2, 3, false, 0, 0},
        };
        for (const ViewCase& c : views) {
            DB_Record72View v;
            EXPECT_EQ(DB_GetRecord72View(c.zone, c.channel, &v), c.found) << c.zone << "/" << c.channel;
            EXPECT_EQ(v.kind, c.kind) << c.zone << "/" << c.channel;
            EXPECT_EQ(v.addrValue, c.value) << c.zone << "/" << c.channel;
            if (c.found) {
                EXPECT_EQ(v.addrFormat, 1u);
            }
        }
        EXPECT_TRUE(DB_ZoneHoldsChannel(3, 3, 1));
        EXPECT_FALSE(DB_ZoneHoldsChannel(3, 2, 0));
        uint16_t z = 0;
        uint16_t ch = 0;
        ASSERT_TRUE(DB_LookupAddressChannel(1, 102, 1, 2, 1, &z, &ch));
        EXPECT_EQ(z, 3);
        EXPECT_EQ(ch, 3);

        // The scan store answers the first stored zone holding the channel;
        // it keeps at most 20 entries and never matches a stored number.
        uint16_t numbers[25];
        uint16_t zones[25];
        for (uint16_t k = 0; k < 25; ++k) {
            numbers[k] = static_cast<uint16_t>(k + 1);
            zones[k] = k % 2 == 0 ? 3 : 2;
        }
        DB_StoreScanEntries(1, 25, numbers, zones);
        EXPECT_EQ(DB_GetScanEntries(nullptr, nullptr, 100), 20u);
        struct ScanCase {
            uint16_t channel;
            bool found;
            uint16_t zone;
        };
        const ScanCase scans[] = {{3, true, 3}, {1, true, 2}, {4, true, 3}, {0, false, 0}, {9, false, 0}};
        for (const ScanCase& c : scans) {
            uint16_t zone = 0;
            EXPECT_EQ(DB_FindScanZoneOfChannel(c.channel, 0, &zone), c.found) << c.channel;
            EXPECT_EQ(zone, c.zone) << c.channel;
        }
        const uint16_t only_two[] = {2};
        DB_StoreScanEntries(0, 1, numbers, only_two);
        uint16_t zone = 0;
        EXPECT_FALSE(DB_FindScanZoneOfChannel(3, 0, &zone));
        EXPECT_FALSE(drvtest::Reported(DB_ERR_RANGES_NOT_READY));
    });
}

// ---------------------------------------------------------------- list copy

TEST_F(ChanList, InstallTakesTheArrayFreesTheOldOneOnceAndKeepsTheListBytes) {
    Check(false, [] {
        const uint32_t base = LiveBlocks();  // the built-in list's array
        TRKAPP_FixedBlock fixed{};
        fixed.entries[3].value = 0x00020005;
        std::memcpy(fixed.entries[3].name, "Alias", 5);
        fixed.entries[4].value = 0x00020006;  // no name: not an alias
        ListBytes b;
        b.fixed = &fixed;
        b.stored = 3;
        b.current = 2;
        b.options[0] = 1, b.options[1] = 2, b.options[2] = 3, b.options[3] = 4, b.options[4] = 5;
        b.list_flag = 1;
        b.no_save = 1;
        b.entry_byte = 9;
        const auto first = ListMessage({MakeEntry(0x10001, "1", 0, 0), MakeEntry(0x10002, "2", 0, 0)}, b);
        Install(first);
        EXPECT_EQ(LiveBlocks(), base);  // built-in array freed, new one held
        EXPECT_EQ(TRKAPP_GetListCopyCount(), 2);
        EXPECT_EQ(TRKAPP_GetListCopyFixedLimit(), 3);
        EXPECT_EQ(TRKAPP_GetListCopyCurrent(), 2);
        EXPECT_EQ(TRKAPP_GetListCopyReselect(), 1);
        EXPECT_EQ(TRKAPP_GetListCopyHold(), 1);
        EXPECT_EQ(TRKAPP_GetListCopyTag(), 9);
        EXPECT_EQ(TRKAPP_GetListCopyMode(), TRKAPP_GetListMode());
        const uint8_t options[5] = {TRKAPP_GetListOptionA(), TRKAPP_GetListOptionB(), TRKAPP_GetListOptionC(),
                                    TRKAPP_GetListOptionD(), TRKAPP_GetListOptionE()};
        EXPECT_EQ(std::memcmp(options, b.options, 5), 0);
        // Aliases: the first named record with both halves of the address.
        char name[8];
        uint32_t len = 0;
        EXPECT_TRUE(TRKAPP_FindAlias(0x00020005, name, sizeof name, &len));
        EXPECT_STREQ(name, "Alias");
        EXPECT_EQ(len, 5u);
        EXPECT_FALSE(TRKAPP_FindAlias(0x00020006, name, sizeof name, &len));
        EXPECT_FALSE(TRKAPP_FindAlias(0x00050002, name, sizeof name, &len));

        // The same array again is not freed; a second array frees the first.
        Install(first);
        EXPECT_EQ(LiveBlocks(), base);
        Install(ListMessage({MakeEntry(0x10003, "3", 0, 0)}));
        EXPECT_EQ(LiveBlocks(), base);
        EXPECT_EQ(TRKAPP_GetEntryAddress(0).low, 3);
        TRKAPP_FreeListCopy();
        EXPECT_EQ(LiveBlocks(), base - 1);
        EXPECT_FALSE(TRKAPP_HasListCopy());

    });
}

TEST_F(ChanList, AddressHalvesAreTheValuesUpperAndLowerBits) {
    Check(false, [] {
        // The built-in list: entry 0 is {1, 1, 0x7017}; beyond the count {1, 0, 0}.
        const TRKAPP_ListAddress a = TRKAPP_GetEntryAddress(0);
        EXPECT_EQ(a.format, 1u);
        EXPECT_EQ(a.high, 1);
        EXPECT_EQ(a.low, 0x7017);
        EXPECT_EQ(TRKAPP_GetEntryAddress(2).low, 0x8813);
        const TRKAPP_ListAddress none = TRKAPP_GetEntryAddress(4);
        EXPECT_EQ(none.format, 1u);
        EXPECT_EQ(none.high, 0);
        EXPECT_EQ(none.low, 0);
        TRKAPP_ListEntry e;
        ASSERT_TRUE(TRKAPP_GetListCopyEntry(3, &e));
        EXPECT_EQ(e.addrValue, 0x00017217u);
        EXPECT_EQ(e.groupFlags, 0x80);
        EXPECT_EQ(std::string(e.name, 16), "902             ");
    });
}

TEST_F(ChanList, EntryZoneAndChannelFollowTheIndexRules) {
    Check(true, [] {
        ListBytes b;
        b.stored = 3;    // entries 0..2 carry their own zone and channel
        b.current = 2;
        const uint16_t scan_zones[] = {3};
        DB_StoreScanEntries(0, 1, scan_zones, scan_zones);
        Install(ListMessage({MakeEntry(1, "a", 0, 0, 2, 1), MakeEntry(2, "b", 0, 0, 0, 2),
                             MakeEntry(3, "c", 0, 0, 1, 3), MakeEntry(4, "d", 0, 0, 0, 4)},
                            b));
        struct Case {
            uint32_t index, use_default;
            uint16_t zone, channel;
        };
        const Case cases[] = {
            {0, 0, 2, 1},   // entry 0
            {0, 1, 3, 3},   // the current entry (2): zone 1 -> its channel's scan zone
            {32, 0, 2, 1},  // 32 reads as 0
            {40, 1, 3, 3},  // ... and with useDefault as the current entry
            {1, 0, 0, 2},   // own zone 0
            {1, 1, 2, 2},   // zone 0 with useDefault: entry 0's zone
            {2, 0, 1, 3},   // zone 1 as stored
            {3, 0, 0, 0},   // at the fixed-entry limit: nothing of its own
            {3, 1, 2, 0},   // ... but entry 0's zone with useDefault
            {7, 1, 2, 0},   // beyond the list
        };
        for (const Case& c : cases) {
            EXPECT_EQ(TRKAPP_GetEntryZone(c.index, c.use_default), c.zone) << c.index << "/" << c.use_default;
            EXPECT_EQ(TRKAPP_GetEntryChannel(c.index, c.use_default), c.channel) << c.index << "/" << c.use_default;
        }
        uint16_t zone = 0;
        uint16_t channel = 0;
        EXPECT_TRUE(TRKAPP_GetCurrentPosition(0, &zone, &channel));
        EXPECT_EQ(zone, 2);
        EXPECT_EQ(channel, 1);
        EXPECT_TRUE(TRKAPP_GetCurrentNumbers(&zone, &channel));  // current entry: zone 3, channel 3
        EXPECT_EQ(zone, 2);
        EXPECT_EQ(channel, 3);

        // Overrides count for index 0 only when the pair is confirmed.
        TRKAPP_SetChannelOverride(2);
        EXPECT_EQ(TRKAPP_GetSelectedChannel(0, 2), 2);
        EXPECT_EQ(TRKAPP_GetSelectedChannel(0, 3), 3);  // (3, 2) is no pair
        EXPECT_EQ(TRKAPP_GetSelectedChannel(1, 2), 2);  // entry 1's own channel
        TRKAPP_SetZoneOverride(3);
        EXPECT_EQ(TRKAPP_GetSelectedZone(0, 4), 3);
        EXPECT_EQ(TRKAPP_GetSelectedZone(0, 1), 3);  // not confirmed: the current entry's zone
    });
}

TEST_F(ChanList, NoListGivesNeutralAnswers) {
    Check(false, [] {
        TRKAPP_FreeListCopy();
        uint8_t status = 0xEE;
        TRKAPP_GetEntryStatus(0, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(TRKAPP_GetEntryZone(0, 1), 0);
        EXPECT_EQ(TRKAPP_GetEntryChannel(0, 1), 0);
        char text[8] = "x";
        TRKAPP_FormatEntryText(text, sizeof text, 0);
        EXPECT_STREQ(text, "");
        uint16_t zone = 9;
        uint16_t channel = 9;
        EXPECT_FALSE(TRKAPP_GetCurrentPosition(1, &zone, &channel));
        EXPECT_FALSE(TRKAPP_FindEntryForCodeplug(0x10064, 1, 0, &zone, &channel));
    });
}

// ---------------------------------------------------------------- status and items

TEST_F(ChanList, EntryStatusFromFlags) {
    Check(false, [] {
        Install(ListMessage({
            MakeEntry(1, "", 0x00, 0x80),  // 4
            MakeEntry(2, "", 0x00, 0x40),  // 4
            MakeEntry(3, "", 0x00, 0x10),  // 16
            MakeEntry(4, "", 0x00, 0x05),  // 2 (scan group 5)
            MakeEntry(5, "", 0x00, 0x00),  // 8
            MakeEntry(6, "", 0x02, 0x00),  // 8 | 0x81
            MakeEntry(7, "", 0x04, 0x00),  // 8 | 0x40 (ranges not ready)
            MakeEntry(8, "", 0x01, 0x20),  // 8 | 1
        }));
        const uint8_t expected[] = {4, 4, 16, 2, 8, 0x89, 0x48, 9};
        for (uint32_t i = 0; i < sizeof expected; ++i) {
            uint8_t status = 0;
            TRKAPP_GetEntryStatus(i, &status);
            EXPECT_EQ(status, expected[i]) << i;
        }
    });
}

struct ItemView {
    uint8_t kind, status, entry;
};

std::vector<ItemView> Items(uint32_t mode, uint32_t* count) {
    TRKAPP_DisplayItem* items = nullptr;
    TRKAPP_BuildDisplayItems(mode, count, &items);
    std::vector<ItemView> out;
    uint32_t k = 1;
    for (; items[k].kind != 0xAA; ++k) out.push_back({items[k].kind, items[k].status, items[k].entry});
    EXPECT_EQ(items[0].kind, 0);
    EXPECT_EQ(items[k].entry, 0xAA);
    OS_Free(items);
    return out;
}

TEST_F(ChanList, GroupedListOfTheBuiltInEntries) {
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ranges ready" : "ranges not ready");
        Check(ready, [ready] {
            uint32_t count = 0;
            const auto items = Items(2, &count);
            EXPECT_EQ(count, 4u);
            ASSERT_EQ(items.size(), 4u);
            if (ready) {
                // Entry 0 (status 64) stays an entry: no group item.
                const uint8_t entries[] = {0, 1, 2, 3};
                for (uint32_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(items[k].entry, entries[k]);
                    EXPECT_EQ(items[k].kind, TRKAPP_ITEM_GROUPED);
                }
                EXPECT_EQ(items[0].status, 64);
            } else {
                // Entry 0 is a member of scan group 1: entries 1..3, then group 1.
                EXPECT_EQ(items[0].entry, 1);
                EXPECT_EQ(items[2].entry, 3);
                EXPECT_EQ(items[3].entry, 1);  // the group number
                EXPECT_EQ(items[3].status, 2);
            }
        });
    }
}

TEST_F(ChanList, GroupedListWithEveryScanGroupAndACountThatDoesNotFit) {
    Check(false, [] {
        // Two plain entries and eight scan groups; group 8's only member is
        // marked (status 3).
        std::vector<TRKAPP_ListEntry> entries = {MakeEntry(1, "p", 0, 0x00), MakeEntry(2, "q", 0, 0x00)};
        for (uint8_t g = 1; g <= 8; ++g) entries.push_back(MakeEntry(10u + g, "m", g == 8 ? 1 : 0, g));
        Install(ListMessage(entries));
        uint32_t count = 0;
        auto items = Items(1, &count);
        EXPECT_EQ(count, 10u);
        ASSERT_EQ(items.size(), 10u);
        for (uint8_t g = 1; g <= 8; ++g) {
            EXPECT_EQ(items[1u + g].entry, g);
            EXPECT_EQ(items[1u + g].status, g == 8 ? 3 : 2);
        }
        // The flat list: one item per entry.
        items = Items(0, &count);
        EXPECT_EQ(count, entries.size());
        EXPECT_EQ(items.back().kind, TRKAPP_ITEM_FLAT);
        // Members whose status lacks bit 1 (bit 4: status 16) are items of
        // their own but count only through their group: three of them in
        // group 1 make more items than the one counted; none is stored
        // beyond the array and the count is 0.
        Install(ListMessage({MakeEntry(1, "a", 0, 0x11), MakeEntry(2, "b", 0, 0x11), MakeEntry(3, "c", 0, 0x11)}));
        items = Items(1, &count);
        EXPECT_EQ(count, 0u);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].entry, 0);
    });
}

// ---------------------------------------------------------------- texts

TEST_F(ChanList, ScanGroupWithoutNameReadsScanAndItsDigit) {
    Check(false, [] {
        char text[16];
        EXPECT_FALSE(TRKAPP_GetEntryDisplayText(text, sizeof text, 3, 2));
        EXPECT_STREQ(text, "Scan3");
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_SCAN_GROUP_NAME));
    });
}

TEST_F(ChanList, ChannelTextWithZoneModeAndAliases) {
    Check(true, [] {
        TRKAPP_FixedBlock fixed{};
        fixed.entries[0].value = 0x00010009;
        std::memcpy(fixed.entries[0].name, "Boss", 4);
        ListBytes b;
        b.fixed = &fixed;
        b.stored = 3;
        Install(ListMessage({MakeEntry(0x10064, "x", 0, 0, 2, 1), MakeEntry(0x10009, "y", 0, 0x10, 0, 0),
                             MakeEntry(0x10066, "z", 0, 0, 0, 9)},
                            b));
        char text[31];
        EXPECT_TRUE(TRKAPP_GetEntryDisplayText(text, sizeof text, 0, 64));
        EXPECT_STREQ(text, "Zone A\nChan 1");
        // Half the size for each name.
        char small[10];
        EXPECT_TRUE(TRKAPP_GetEntryDisplayText(small, sizeof small, 0, 64));
        EXPECT_STREQ(small, "Zone\nChan");
        // Status bit 4 and a matching alias record.
        EXPECT_FALSE(TRKAPP_GetEntryDisplayText(text, sizeof text, 1, 0x10));
        EXPECT_STREQ(text, "Boss");
    });
}

TEST_F(ChanList, FlatListOfTheBuiltInEntriesBeforeTheFirstList) {
    Check(false, [] {
        ListProvider* p = TRKAPP_OpenFlatList(0);
        std::vector<std::string> texts;
        do {
            char text[36];
            uint8_t len = 0, type = 0, first = 0, last = 0;
            uint32_t flags = 0;
            ASSERT_TRUE(p->ops->get_item(p, text, sizeof text, &len, &type, &first, &last, &flags));
            EXPECT_EQ(type, TRKAPP_ITEM_FLAT);
            EXPECT_EQ(len, std::strlen(text));
            texts.push_back(text);
        } while (p->ops->go_next(p));
        TRKAPP_DestroyListProvider(p);
        EXPECT_EQ(texts, (std::vector<std::string>{"900", "901", "G 1/34835", "902"}));
    });
}

// ---------------------------------------------------------------- providers

TEST_F(ChanList, FlatListPositionsAndRefresh) {
    Check(false, [] {
        ListProvider* p = TRKAPP_OpenFlatList(2);
        EXPECT_EQ(p->ops->get_position(p), 3u);  // the item of entry 2
        EXPECT_FALSE(p->ops->is_empty(p));
        p->ops->go_last(p);
        EXPECT_FALSE(p->ops->go_next(p));
        p->ops->go_first(p);
        EXPECT_FALSE(p->ops->go_prev(p));
        p->ops->set_position(p, 4);
        // A refresh keeps the position inside the new list, else the last item.
        auto five = ListMessage({MakeEntry(1, "a", 0, 0), MakeEntry(2, "b", 0, 0), MakeEntry(3, "c", 0, 0),
                                 MakeEntry(4, "d", 0, 0), MakeEntry(5, "e", 0, 0)});
        Install(five);
        ListProvider* self = p;
        EXPECT_EQ(p->ops->on_message(&five.header_msg, &self), 1u);
        EXPECT_EQ(p->ops->get_position(p), 4u);
        auto two = ListMessage({MakeEntry(1, "a", 0, 0), MakeEntry(2, "b", 0, 0)});
        Install(two);
        p->ops->on_message(&two.header_msg, &self);
        EXPECT_EQ(p->ops->get_position(p), 2u);
        p->ops->set_position(p, 9);  // outside: ignored
        EXPECT_EQ(p->ops->get_position(p), 2u);
        TRKAPP_DestroyListProvider(p);

        // The grouped list tells the "PERS task" it is open and closed.
        ListProvider* g = TRKAPP_OpenGroupedList();
        TRKAPP_CloseGroupedList(g);
        std::vector<uint8_t> args;
        for (const Bytes& m : perstest::Numbered(Drain(), TRKAPP_EVT_GROUPED_LIST)) args.push_back(m[8]);
        EXPECT_EQ(args, (std::vector<uint8_t>{1, 0}));
    });
}

TEST_F(ChanList, FlatListSetPositionBeyond16BitsIsFatal) {
    LoadTrunked(std::string());
    const drvtest::Result r = drvtest::OnBoard([] {
        TRKAPP_ChanListResetForTest();
        TRKAPP_InitListCopy();
        ListProvider* p = TRKAPP_OpenFlatList(0);
        p->ops->set_position(p, 0x10000);
    });
    EXPECT_TRUE(r.fatal);
}

TEST_F(ChanList, ZoneAndChannelCursors) {
    Check(true, [] {
        ListBytes b;
        b.stored = 2;
        Install(ListMessage({MakeEntry(1, "a", 0, 0, 3, 4), MakeEntry(2, "b", 0, 0, 2, 1)}, b));
        // Zone list from the entry's zone; items are the zone names.
        ListProvider* z = TRKAPP_OpenZoneList(TRKAPP_RANGE_FILTER | 1);
        EXPECT_EQ(z->ops->get_position(z), 3u);
        char text[16];
        uint8_t len = 0, type = 0, first = 0, last = 0;
        uint32_t flags = 0;
        EXPECT_TRUE(z->ops->get_item(z, text, sizeof text, &len, &type, &first, &last, &flags));
        EXPECT_STREQ(text, "Zone B");
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 1);
        EXPECT_TRUE(z->ops->go_prev(z));
        EXPECT_FALSE(z->ops->go_prev(z));
        TRKAPP_DestroyListProvider(z);

        // Channel list with a given zone (bit 9, start value 3).
        ListProvider* c = TRKAPP_OpenChannelList(3u << 16 | TRKAPP_RANGE_GIVEN_ZONE | 40);
        EXPECT_EQ(c->ops->get_position(c), 4u);  // the entry's channel
        EXPECT_TRUE(c->ops->get_item(c, text, sizeof text, &len, &type, &first, &last, &flags));
        EXPECT_STREQ(text, "Chan 4");
        EXPECT_EQ(flags, 0x49u);  // entry 0's channel in the cursor's zone (0x40), plain entry (9)
        uint32_t value = 0;
        EXPECT_EQ(c->ops->get_item_aux(c, &value), 3u << 16 | 4);
        uint8_t f = 0;
        EXPECT_EQ(TRKAPP_FindChannelFlags(2, 4, &f), 2);
        EXPECT_EQ(f, 0);  // entry 0 has its own zone 3, not 2
        TRKAPP_DestroyListProvider(c);

        // Both given bits: error 286 and neither is used.
        SYSERR_ResetForTest();
        c = TRKAPP_OpenChannelList(TRKAPP_RANGE_GIVEN_ZONE | TRKAPP_RANGE_GIVEN_CHANNEL | 1);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_CHANNEL_LIST_FLAGS));
        TRKAPP_DestroyListProvider(c);
    });
}

TEST_F(ChanList, SelectableTestsByListKindAndRecordKind) {
    Check(true, [] {
        // Zone 2 holds channel 1 (kind 1) and 2 (kind 5); channel 4 has
        // flag code bit 4 (0x10).
        struct Case {
            const char* name;
            uint32_t flags;
            uint16_t position;
            bool channel_list;
            bool selectable;
        };
        const Case cases[] = {
            {"no filter, no options", 1, 1, true, true},
            {"kind 32 F: kind 1, B set, C clear", 2u << 16 | TRKAPP_RANGE_GIVEN_ZONE | TRKAPP_RANGE_FILTER | 32, 1,
             true, false},
            {"kind 32 F: kind 5", 2u << 16 | TRKAPP_RANGE_GIVEN_ZONE | TRKAPP_RANGE_FILTER | 32, 2, true, true},
            {"kind 32 F: no record", 2u << 16 | TRKAPP_RANGE_GIVEN_ZONE | TRKAPP_RANGE_FILTER | 32, 3, true, false},
            {"kind 35 F: C set, kind 1", 2u << 16 | TRKAPP_RANGE_GIVEN_ZONE | TRKAPP_RANGE_FILTER | 35, 1, true,
             true},
            {"kind 35: mask 13 excludes flag bit 4? no, 0x10 & 13 = 0", 3u << 16 | TRKAPP_RANGE_GIVEN_ZONE | 35, 4,
             true, true},
            {"zone list, kind 33 F, channel 1 given: zone 2 kind 1 needs C",
             1u << 16 | TRKAPP_RANGE_GIVEN_CHANNEL | TRKAPP_RANGE_FILTER | 33, 2, false, false},
            {"zone list, kind 37 F, channel 2 given: kind 5",
             2u << 16 | TRKAPP_RANGE_GIVEN_CHANNEL | TRKAPP_RANGE_FILTER | 37, 2, false, true},
            {"zone list, kind 37 F, channel 2 given: zone 3 has no record",
             2u << 16 | TRKAPP_RANGE_GIVEN_CHANNEL | TRKAPP_RANGE_FILTER | 37, 3, false, false},
        };
        for (const Case& c : cases) {
            ListProvider* p = c.channel_list ? TRKAPP_OpenChannelList(c.flags) : TRKAPP_OpenZoneList(c.flags);
            p->ops->set_position(p, c.position);
            const bool got = c.channel_list ? TRKAPP_IsChannelItemSelectable(p) : TRKAPP_IsZoneItemSelectable(p);
            EXPECT_EQ(got, c.selectable) << c.name;
            TRKAPP_DestroyListProvider(p);
        }
    });
}

TEST_F(ChanList, ItemDetailsMessage) {
    Check(true, [] {
        ListBytes b;
        b.stored = 2;
        b.options[0] = 0xA0, b.options[1] = 0xB0, b.options[2] = 0x01, b.options[3] = 0x01, b.options[4] = 0xE0;
        Install(ListMessage({MakeEntry(0x10065, "a", 0, 0, 2, 2), MakeEntry(2, "b", 0, 0x80, 0, 0)}, b));
        ListProvider* p = TRKAPP_OpenFlatList(0);
        TRKAPP_PostItemDetails(p, 7, 5, 1);
        TRKAPP_PostItemSelected(p, 1, 2, 0x0304);
        TRKAPP_DestroyListProvider(p);
        const auto all = Drain();
        const auto details = perstest::Numbered(all, TRKAPP_MSG_ITEM_DETAILS);
        ASSERT_EQ(details.size(), 1u);
        const Bytes& m = details[0];
        ASSERT_EQ(m.size(), TRKAPP_ITEM_DETAILS_BYTES);
        EXPECT_EQ(m[8], 5);
        EXPECT_EQ(m[9], 1);
        EXPECT_EQ(m[12], 7);
        EXPECT_EQ(m[13], 0);     // entry 0
        EXPECT_EQ(m[14], 64);    // its status
        EXPECT_EQ(m[15], 0xA0);
        EXPECT_EQ(m[17], 1);     // zone kind 1 with a kind-5 record: usable
        EXPECT_EQ(m[19], 1);
        EXPECT_EQ(m[20], 0xE0);
        EXPECT_EQ(be::Get32(m.data() + TRKAPP_ITEM_DETAILS_ZONE_KIND), 1u);  // zone mode on: a channel text
        const std::string text(reinterpret_cast<const char*>(m.data() + TRKAPP_ITEM_DETAILS_TEXT),
                               m[TRKAPP_ITEM_DETAILS_LENGTH]);
        EXPECT_EQ(text, "Zone A\nChan 2");
        EXPECT_EQ(m[TRKAPP_ITEM_DETAILS_SELECTABLE], 1);

        const auto selected = perstest::Numbered(all, TRKAPP_MSG_ITEM_SELECTED);
        ASSERT_EQ(selected.size(), 1u);
        const Bytes& s = selected[0];
        EXPECT_EQ(be::Get16(s.data() + 14), 0x0304);
        EXPECT_EQ(be::Get32(s.data() + 16), 1u);
        EXPECT_EQ(be::Get16(s.data() + 20), 1);
        EXPECT_EQ(be::Get16(s.data() + 22), 0x65);
        EXPECT_EQ(be::Get16(s.data() + 24), 2);
        EXPECT_EQ(be::Get16(s.data() + 26), 2);
    });
}

TEST_F(ChanList, ContextItemMessage) {
    Check(true, [] {
        ListBytes b;
        b.stored = 3;
        Install(ListMessage({MakeEntry(1, "a", 0, 0, 2, 1), MakeEntry(2, "b", 0, 0, 0, 0),
                             MakeEntry(3, "c", 0, 0x40, 3, 3)},
                            b));
        // The zone list's context: kind 5, the cursor's zone and the current
        // entry's channel (no override).
        ListProvider* z = TRKAPP_OpenZoneList(3u << 16 | TRKAPP_RANGE_GIVEN_ZONE | 1);
        // Contexts 0..3 of kind 7 without a provider, 4 the zone list's (owner node 0).
        uint8_t index = 0;
        for (uint32_t i = 0; i < 5; ++i) UILIST_AllocContext(0, i == 4 ? TRKAPP_CONTEXT_TAG_ZONES : 7, 0, 0, &index);
        UILIST_BindProvider(4, 0, 0, 0, z, z->ops);
        TRKAPP_PostContextItem(4, 0x33, 0, 9, 22);
        UILIST_CloseContext(4, 0, 0);
        // Another context without a provider: entry 0, kind from the reason.
        struct ReasonCase {
            uint32_t reason;
            uint8_t kind;
        };
        const ReasonCase reasons[] = {{21, 21}, {24, 24}, {25, 6}, {0, 6}};
        for (const ReasonCase& c : reasons) TRKAPP_PostContextItem(1, 0, 0, 9, c.reason);
        const auto all = perstest::Numbered(Drain(), TRKAPP_MSG_CONTEXT_ITEM);
        ASSERT_EQ(all.size(), 5u);
        const Bytes& m = all[0];
        ASSERT_EQ(m.size(), TRKAPP_CONTEXT_ITEM_BYTES);
        EXPECT_EQ(m[8], 9);
        EXPECT_EQ(m[12], 4);
        EXPECT_EQ(m[13], TRKAPP_CONTEXT_TAG_ZONES);
        EXPECT_EQ(m[14], 5);
        EXPECT_EQ(be::Get16(m.data() + 16), 3);
        EXPECT_EQ(be::Get16(m.data() + 18), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 20), m[50]), "Zone B");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 35), m[51]), "Chan 1");
        EXPECT_EQ(m[52], 0x33);
        EXPECT_EQ(m[53], 0);  // (3, 1) is no pair
        for (size_t k = 0; k < 4; ++k) {
            const Bytes& r = all[1 + k];
            EXPECT_EQ(r[14], reasons[k].kind) << reasons[k].reason;
            EXPECT_EQ(be::Get16(r.data() + 16), 2);
            EXPECT_EQ(be::Get16(r.data() + 18), 1);
            EXPECT_EQ(r[53], 1);  // (2, 1) kind 1
        }
        // Entry 2 holds (3, 3) with groupFlags above 63: "in another entry".
        TRKAPP_SetZoneOverride(0);
        EXPECT_TRUE(TRKAPP_IsChannelInOtherEntry(3, 3, 0));
        EXPECT_FALSE(TRKAPP_IsChannelInOtherEntry(3, 3, 2));
    });
}

}  // namespace

}  // namespace trkapp_chanlist_test
