// The configured scan list against small configuration images: layouts by
// priority modes, the selected-member slot inside and outside the list,
// removal and the walks, roles, nested member records, rings longer than the
// store, and lists that cannot be scanned.
#include "callproc/scan/cp_scan_cfg.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_machine.h"
#include "storage/db_test_support.h"
#include "system/syserr.h"

namespace cp_scan_cfg_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;

constexpr uint16_t kSelected = 20;
const FieldSpec U1{1, 1}, U8{8, 1}, U16{16, 1};

struct List {
    uint16_t pri1Mode, pri2Mode;
    uint8_t selectedIncluded;
    uint16_t pri1Member, pri2Member, firstRecord;
};
struct Record {
    uint16_t member, next;
    uint8_t kind;  // 1: the record names a scan list
};

// Lists of table 0x10 and member records of table 0x12 (record 0 unused).
ImageBuilder Image(const std::vector<List>& lists, const std::vector<Record>& records) {
    ImageBuilder b(1);
    b.AddIdentity();
    auto& t10 = b.AddTable(0x10, static_cast<uint32_t>(lists.size()),
                           dbtest::Fields({{0x07, U16}, {0x08, U16}, {0x0C, U1}, {0x16, U16}, {0x17, U16},
                                           {0x19, U16}}));
    for (uint32_t e = 0; e < lists.size(); ++e) {
        const List& l = lists[e];
        t10.Set(0x07, e, 0, l.pri1Mode).Set(0x08, e, 0, l.pri2Mode).Set(0x0C, e, 0, l.selectedIncluded);
        t10.Set(0x16, e, 0, l.pri1Member).Set(0x17, e, 0, l.pri2Member).Set(0x19, e, 0, l.firstRecord);
    }
    auto& t12 = b.AddTable(0x12, static_cast<uint32_t>(records.size()),
                           dbtest::Fields({{0x01, U16}, {0x02, U16}, {0x05, U8}}));
    for (uint32_t r = 0; r < records.size(); ++r) {
        t12.Set(0x01, r, 0, records[r].member).Set(0x02, r, 0, records[r].next).Set(0x05, r, 0, records[r].kind);
    }
    return b;
}

// Records 1 -> 2 -> 3 -> 1 (members 11, 12, 13) and 4 -> 5 -> end (14, 15).
const std::vector<Record> kRecords = {{0, 0, 0}, {11, 2, 0}, {12, 3, 0}, {13, 1, 0}, {14, 5, 0}, {15, 0, 0}};

class ScanCfg : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        SYSERR_ResetForTest();
        CP_ScanCfgResetForTest();
        CP_ScanSetListForTest(0);
    }
    void Use(const std::vector<List>& lists, const std::vector<Record>& records = kRecords) {
        ASSERT_TRUE(Load(Image(lists, records)));
    }
    static std::vector<uint16_t> Members(uint16_t through) {
        std::vector<uint16_t> v;
        for (uint16_t i = 0; i <= through; ++i) v.push_back(CP_ScanCfgEntryAt(&i).member);
        return v;
    }
    static bool Reported(uint32_t code) {
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
            if (SYSERR_RecentAt(i)->code == code) return true;
        }
        return false;
    }
};

TEST_F(ScanCfg, LayoutByPriorityModes) {
    struct Case {
        const char* name;
        List list;
        std::vector<uint16_t> members;  // entries 0 .. the selected slot
        uint16_t count, pri1, pri2, first, priorities;
    };
    constexpr uint16_t N = CP_SCAN_NONE;
    const Case cases[] = {
        {"members and the selected member", {0, 0, 1, 701, 702, 1}, {11, 12, 13, 20}, 4, N, N, 0, 0},
        {"priority 1 selected, priority 2 configured", {2, 1, 0, 701, 702, 1}, {20, 702, 11, 12, 13, 20}, 5, 0, 1, 2, 2},
        {"priority 1 mode 3, unknown priority 2 mode", {3, 7, 0, 701, 702, 1}, {701, 11, 12, 13, 20}, 4, 0, N, 1, 2},
        {"ring ending at 0", {0, 1, 1, 701, 702, 4}, {702, 14, 15, 20}, 4, N, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use({c.list});
        EXPECT_EQ(CP_ScanCfgBuild(0, kSelected), c.count);
        EXPECT_EQ(CP_GetRecordCacheCount(), 0u);
        const CP_ScanCfgHeader* h = CP_ScanCfgGetHeader();
        const uint16_t slot = static_cast<uint16_t>(c.members.size() - 1);
        EXPECT_EQ(Members(slot), c.members);
        for (uint16_t i = 0; i <= slot; ++i) {
            const CP_ScanChannelRef e = CP_ScanCfgEntryAt(&i);
            EXPECT_EQ(e.kind, 0u);
            EXPECT_EQ(e.list, 0);
        }
        EXPECT_EQ(h->count, c.count);
        EXPECT_EQ(h->pri1Index, c.pri1);
        EXPECT_EQ(h->pri2Index, c.pri2);
        EXPECT_EQ(h->firstMemberIndex, c.first);
        EXPECT_EQ(h->selectedIndex, slot);
        EXPECT_EQ(CP_ScanCfgPriorityCount(), c.priorities);
        EXPECT_EQ(CP_ScanCfgSelectedMember(), kSelected);
    }
}

// The slot is written but belongs to the list only when the list includes
// the selected member.
TEST_F(ScanCfg, SelectedSlotOutsideTheList) {
    Use({{0, 0, 0, 0, 0, 1}});
    EXPECT_EQ(CP_ScanCfgBuild(0, kSelected), 3);
    EXPECT_EQ(CP_ScanCfgSelectedMember(), kSelected);
    EXPECT_FALSE(CP_ScanCfgSelectedIncluded());
    EXPECT_FALSE(CP_ScanCfgContains(kSelected));
    EXPECT_EQ(CP_ScanCfgFind(kSelected).member, CP_SCAN_NONE);
    EXPECT_EQ(CP_ScanCfgRoles(kSelected), 8);
    EXPECT_EQ(CP_ScanCfgDistinctCount(), 3);
    EXPECT_EQ(CP_ScanCfgRemove(kSelected), 0);  // the slot is never removed
    EXPECT_EQ(CP_ScanCfgSelectedMember(), kSelected);
}

TEST_F(ScanCfg, RemovalAndTheWalks) {
    // Priority 1 is member 12, which is also a ring member: [12, 11, 12, 13, 20].
    Use({{1, 0, 1, 12, 0, 1}});
    ASSERT_EQ(CP_ScanCfgBuild(0, kSelected), 5);
    EXPECT_EQ(CP_ScanCfgDistinctCount(), 4);
    EXPECT_EQ(CP_ScanCfgRemove(12), 2);
    EXPECT_EQ(CP_ScanCfgDistinctCount(), 3);
    EXPECT_FALSE(CP_ScanCfgContains(12));

    uint16_t i = 99;
    EXPECT_EQ(CP_ScanCfgFirstPresent(&i).member, 11);  // entry 0 removed
    EXPECT_EQ(i, 1);
    std::vector<uint16_t> walked;
    for (uint16_t m = CP_ScanCfgNextMember(&i); m != CP_SCAN_NONE; m = CP_ScanCfgNextMember(&i)) walked.push_back(m);
    EXPECT_EQ(walked, (std::vector<uint16_t>{13, 20}));
    EXPECT_EQ(i, 4);  // left on the last present entry
    const CP_ScanChannelRef none = CP_ScanCfgNextEntry(&i);
    EXPECT_EQ(none.member, CP_SCAN_NONE);
    EXPECT_EQ(i, 4);

    // The priority section is empty now: the walk ends past it.
    EXPECT_EQ(CP_ScanCfgFirstPriority(&i), CP_SCAN_NONE);
    EXPECT_EQ(i, 1);
}

TEST_F(ScanCfg, RolesAndTheSelectedUpdate) {
    // Priority 1 follows the selected member, priority 2 is member 13.
    Use({{2, 1, 1, 0, 13, 1}});
    ASSERT_EQ(CP_ScanCfgBuild(0, kSelected), 6);
    EXPECT_EQ(CP_ScanCfgRoles(kSelected), 5);
    EXPECT_EQ(CP_ScanCfgRoles(13), 2);
    EXPECT_EQ(CP_ScanCfgRoles(11), 8);
    uint16_t i = 0;
    EXPECT_EQ(CP_ScanCfgFirstPriority(&i), kSelected);
    EXPECT_EQ(CP_ScanCfgNextPriority(&i), 13);
    EXPECT_EQ(CP_ScanCfgNextPriority(&i), CP_SCAN_NONE);
    EXPECT_EQ(i, 2);

    CP_ScanSetListForTest(3);
    CP_ScanCfgSetSelected(30);
    i = 0;
    const CP_ScanChannelRef p1 = CP_ScanCfgEntryAt(&i);
    EXPECT_EQ(p1.member, 30);
    EXPECT_EQ(p1.list, 3);
    EXPECT_EQ(CP_ScanCfgSelectedMember(), 30);
    EXPECT_EQ(CP_ScanCfgRoles(30), 5);
    EXPECT_EQ(CP_ScanCfgRoles(kSelected), 8);

    CP_ScanChannelRef a{}, b{};
    CP_ScanCfgRefSetNone(&a);
    EXPECT_EQ(a.list, CP_SCAN_NONE);
    CP_ScanCfgRefCopy(&b, &p1);
    EXPECT_TRUE(CP_ScanCfgRefEqual(&b, &p1));
    b.list = 0;
    EXPECT_FALSE(CP_ScanCfgRefEqual(&b, &p1));
}

TEST_F(ScanCfg, NoListAfterAClear) {
    Use({{1, 0, 1, 12, 0, 1}});
    ASSERT_GT(CP_ScanCfgBuild(0, kSelected), 0);
    CP_ScanCfgClear();
    uint16_t i = 0;
    for (const CP_ScanChannelRef& e : {CP_ScanCfgFirstEntry(), CP_ScanCfgEntryAt(&i), CP_ScanCfgFirstPresent(&i),
                                       CP_ScanCfgNextEntry(&i), CP_ScanCfgFind(11)}) {
        EXPECT_EQ(e.member, CP_SCAN_NONE);
        EXPECT_EQ(e.list, 0);
    }
    EXPECT_EQ(CP_ScanCfgFirstPriority(&i), CP_SCAN_NONE);
    EXPECT_EQ(CP_ScanCfgSelectedMember(), CP_SCAN_NONE);
    EXPECT_EQ(CP_ScanCfgRemove(11), 0);
    EXPECT_EQ(CP_ScanCfgDistinctCount(), 0);
    EXPECT_EQ(CP_ScanCfgRoles(11), 0);
    EXPECT_FALSE(CP_ScanCfgContains(11));
    CP_ScanCfgSetSelected(5);  // nothing to update
    EXPECT_EQ(CP_ScanCfgSelectedMember(), CP_SCAN_NONE);
}

// A list without members: the priority walk ends at the selected slot, so
// the selected member is not taken for a priority member.
TEST_F(ScanCfg, PriorityWalkStopsBeforeTheSelectedSlot) {
    Use({{1, 0, 1, 701, 0, 0}});
    ASSERT_EQ(CP_ScanCfgBuild(0, kSelected), 2);
    uint16_t i = 0;
    EXPECT_EQ(CP_ScanCfgFirstPriority(&i), 701);
    EXPECT_EQ(CP_ScanCfgNextPriority(&i), CP_SCAN_NONE);
    EXPECT_EQ(i, 1);

    Use({{0, 0, 1, 0, 0, 0}});
    ASSERT_EQ(CP_ScanCfgBuild(0, kSelected), 1);
    EXPECT_EQ(CP_ScanCfgFirstPriority(&i), CP_SCAN_NONE);
}

// A record naming a list counts as that list's members in the ring count
// but is one entry here: the count follows the entries written, so no
// unwritten (member 0) entry lies inside the list.
TEST_F(ScanCfg, NestedRecordCountsTheEntriesWritten) {
    std::vector<Record> r = kRecords;
    r[2] = Record{1, 3, 1};  // names list 1, whose ring 4 -> 5 has two members
    Use({{0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 4}}, r);
    EXPECT_EQ(CP_ScanCfgBuild(0, kSelected), 4);
    EXPECT_EQ(CP_ScanCfgGetHeader()->memberCount, 4);
    EXPECT_EQ(Members(3), (std::vector<uint16_t>{11, 1, 13, kSelected}));
    EXPECT_FALSE(CP_ScanCfgContains(0));
    uint16_t i = 0;
    EXPECT_EQ(CP_ScanCfgFirstPresent(&i).member, 11);
    unsigned present = 1;
    while (CP_ScanCfgNextMember(&i) != CP_SCAN_NONE) ++present;
    EXPECT_EQ(present, 4u);
}

// A closed ring of more records than the store, its nested records naming
// empty lists (count 0): the member section ends when the store is full,
// and that is reported.
TEST_F(ScanCfg, RingLongerThanTheStoreEndsAtTheStore) {
    constexpr uint16_t kRing = 130;
    std::vector<Record> r(kRing + 1, Record{0, 0, 0});
    for (uint16_t k = 1; k <= kRing; ++k) r[k] = Record{k == 1 ? uint16_t{11} : uint16_t{1}, uint16_t(k % kRing + 1), 1};
    r[1].kind = 0;
    struct Case {
        const char* name;
        List list;
        uint16_t count;
    };
    const Case cases[] = {
        {"selected member excluded", {1, 0, 0, 701, 0, 1}, 100},
        {"selected member included: one entry too many", {1, 0, 1, 701, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SYSERR_ResetForTest();
        Use({c.list, {0, 0, 0, 0, 0, 0}}, r);
        uint16_t count = 0xFFFF;
        const dbtest::Stop s = dbtest::RunForStop([&] { count = CP_ScanCfgBuild(0, kSelected); });
        EXPECT_FALSE(s.stopped);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(Reported(CP_ERR_SCANCFG_STORE_FULL));
        EXPECT_EQ(CP_ScanCfgGetHeader()->selectedIndex, 100);
        EXPECT_EQ(CP_ScanCfgSelectedMember(), kSelected);
        uint16_t last = 99;
        EXPECT_EQ(CP_ScanCfgEntryAt(&last).member, 1);
    }
}

// Configuration content that cannot be scanned refuses the start instead of
// stopping the radio.
TEST_F(ScanCfg, EmptyListIsRefusedNotFatal) {
    Use({{0, 0, 0, 0, 0, 0}});
    uint16_t count = 0xFFFF;
    const dbtest::Stop s = dbtest::RunForStop([&] { count = CP_ScanCfgBuild(0, kSelected); });
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Reported(CP_ERR_SCANCFG_COUNT));
    EXPECT_FALSE(CP_ScanCfgContains(kSelected));
    uint16_t i = 0;
    EXPECT_EQ(CP_ScanCfgFirstPresent(&i).member, CP_SCAN_NONE);
}

TEST_F(ScanCfg, UnloadedDatabaseIsFatalAndIndexesStayInTheStore) {
    const dbtest::Stop s = dbtest::RunForStop([] { CP_ScanCfgBuild(0, kSelected); });
    EXPECT_TRUE(s.stopped);
    Use({{0, 0, 1, 0, 0, 1}});
    ASSERT_EQ(CP_ScanCfgBuild(0, kSelected), 4);
    uint16_t i = 0xFFFE;
    EXPECT_EQ(CP_ScanCfgEntryAt(&i).member, CP_SCAN_NONE);
}

}  // namespace

}  // namespace cp_scan_cfg_test
