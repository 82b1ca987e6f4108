// Scan list editing on a configuration database in flash: each edit is run
// as the "CP task" runs it (update sessions waiting for the "DATABASE
// task"), and the rings are read back from the image it committed: members
// in ring order, the back links, the free pool records and the list fields.
#include "callproc/scan/cp_scan_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "storage/db_accessors.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/fs_support.h"
#include "system/syserr_log.h"
#include "tests/drivers/driver_support.h"
#include "tools/codeplug/db_image_builder.h"
#include "tests/storage/class_image_support.h"

namespace cp_scan_edit_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRecords = 12;  // table 0x12: record 0 and two pools

// One list: its ring (members in ring order from the first record) laid on
// the records of its pool in the given order, the rest of the pool free.
struct ListSpec {
    std::vector<uint16_t> members;
    std::vector<uint16_t> records;  // record of each member (ring order); default base, base+1, ...
    uint16_t base = 1;
    uint16_t size = 4;
    uint16_t selected_takes_part = 0;
    uint16_t prio1_mode = 0, prio1 = 0, prio2_mode = 0, prio2 = 0, designated_mode = 1, designated = 0;
    uint16_t prio2_toggle = 1;
    std::vector<uint16_t> locked;  // members whose record may not be toggled out
    std::vector<uint16_t> taken;   // pool records outside the ring that are not free
};

Bytes Image(const ListSpec& l) {
    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    std::vector<FieldSpec> list_fields(0x2D, FieldSpec{16, 1});
    list_fields[0x0C] = FieldSpec{1, 1};
    list_fields[0x29] = FieldSpec{1, 1};
    auto& lists = b.AddTable(0x10, 2, list_fields);
    auto& recs = b.AddTable(0x12, kRecords, {{16, 1}, {16, 1}, {16, 1}, {16, 1}, {1, 1}});
    std::vector<uint16_t> r = l.records;
    for (uint16_t i = static_cast<uint16_t>(r.size()); i < l.members.size(); ++i) r.push_back(l.base + i);
    const size_t n = l.members.size();
    for (size_t i = 0; i < n; ++i) {
        recs.Set(1, r[i], 0, l.members[i]);
        recs.Set(2, r[i], 0, r[(i + 1) % n]);
        recs.Set(3, r[i], 0, r[(i + n - 1) % n]);
        const bool locked = std::find(l.locked.begin(), l.locked.end(), l.members[i]) != l.locked.end();
        recs.Set(4, r[i], 0, locked ? 0 : 1);
    }
    for (uint16_t t : l.taken) recs.Set(2, t, 0, t).Set(3, t, 0, t).Set(1, t, 0, 99);
    // List 1 owns records 9..11, a ring of one on record 9: never touched.
    recs.Set(1, 9, 0, 77).Set(2, 9, 0, 9).Set(3, 9, 0, 9).Set(4, 9, 0, 1);
    lists.Set(0x19, 1, 0, 9).Set(0x25, 1, 0, 9).Set(0x2C, 1, 0, 3);
    lists.Set(0x07, 0, 0, l.prio1_mode).Set(0x16, 0, 0, l.prio1);
    lists.Set(0x08, 0, 0, l.prio2_mode).Set(0x17, 0, 0, l.prio2);
    lists.Set(0x0A, 0, 0, l.designated_mode).Set(0x18, 0, 0, l.designated);
    lists.Set(0x0C, 0, 0, l.selected_takes_part).Set(0x29, 0, 0, l.prio2_toggle);
    lists.Set(0x19, 0, 0, n != 0 ? r[0] : 0).Set(0x25, 0, 0, l.base).Set(0x2C, 0, 0, l.size);
    return b.Build();
}

// ---- putting the image into class 1
void PutImage(const Bytes& image) { classimage::PutImage(1, image); }

// ---- what an edit left

struct After {
    uint32_t result = 0xFFFF;
    std::vector<uint16_t> ring;  // members from the first record; "bad" links make it empty with a note
    std::string links;           // "" when every back link agrees
    uint16_t first = 0;
    uint32_t free_records = 0;   // records of list 0's pool with next, previous and member 0
    uint16_t prio1_mode = 0, prio1 = 0, prio2_mode = 0, prio2 = 0, designated = 0;
    bool other_list_intact = false;
    bool same_version = false;   // no session was committed
    bool reported_123 = false, reported_518 = false;
};

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 16, 0, 0); }

void Inspect(const ListSpec& l, After& a) {
    a.first = static_cast<uint16_t>(Read(0x011019, 0));
    uint32_t r = a.first;
    for (uint32_t steps = 0; r != 0 && steps < kRecords; ++steps) {
        a.ring.push_back(static_cast<uint16_t>(Read(0x011201, r)));
        const uint32_t next = Read(0x011202, r);
        if (Read(0x011203, next) != r) a.links += "record " + std::to_string(next) + " does not link back; ";
        r = next;
        if (r == a.first) break;
    }
    if (r != a.first) a.links += "the ring does not close; ";
    for (uint32_t p = l.base; p < l.base + l.size; ++p) {
        if (Read(0x011201, p) == 0 && Read(0x011202, p) == 0 && Read(0x011203, p) == 0) ++a.free_records;
    }
    a.prio1_mode = static_cast<uint16_t>(Read(0x011007, 0));
    a.prio1 = static_cast<uint16_t>(Read(0x011016, 0));
    a.prio2_mode = static_cast<uint16_t>(Read(0x011008, 0));
    a.prio2 = static_cast<uint16_t>(Read(0x011017, 0));
    a.designated = static_cast<uint16_t>(Read(0x011018, 0));
    a.other_list_intact = Read(0x011019, 1) == 9 && Read(0x011201, 9) == 77 && Read(0x011202, 9) == 9;
}

After g_after;
void Done(const uint32_t* result) { g_after.result = *result; }

// Boots with the list's image loaded, runs the edit as the "CP task" would
// and inspects what is loaded afterwards.
After Edit(const ListSpec& l, uint32_t op, uint16_t member) {
    static const ListSpec* spec;
    static Bytes image;
    static CP_ScanEditRequest request;
    spec = &l;
    image = Image(l);
    request = CP_ScanEditRequest{0, member, op, &Done};
    g_after = After{};
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        DB_UpdateClearRam();
        fstest::StartVolume();
        PutImage(image);
        DB_FsClassInstall();
        DB_LoadAll(0);
        if (!DB_IsLoaded(1)) return;
        DB_Version* before = DB_OpenInstance(1, 0);
        CP_ScanEditExecute(&request);
        DB_Version* after = DB_OpenInstance(1, 0);
        g_after.same_version = before == after;
        DB_ReleaseRef(&before);
        DB_ReleaseRef(&after);
        Inspect(*spec, g_after);
        g_after.reported_123 = drvtest::Reported(CP_SCAN_EDIT_ERR_BAD_OP);
        g_after.reported_518 = drvtest::Reported(CP_SCAN_EDIT_ERR_EMPTY_RING);
        fstest::WaitQuiet();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
    EXPECT_TRUE(g_after.other_list_intact);
    return g_after;
}

using Members = std::vector<uint16_t>;

TEST(ScanEdit, AddGoesToTheEndOfTheRingOrIsRefusedWhenThePoolHasNoRoom) {
    struct Case {
        const char* name;
        ListSpec list;
        uint32_t result;
        Members ring;
        bool committed;
    };
    ListSpec full;
    full.members = {10, 11, 12, 13};
    ListSpec no_free;  // two members, the other two pool records taken by something else
    no_free.members = {10, 11};
    no_free.taken = {3, 4};
    ListSpec open;
    open.members = {10, 11};
    open.records = {3, 1};  // the ring starts on record 3: record 2 is the first free one
    const Case cases[] = {
        {"two members", open, CP_SCAN_EDIT_ADDED, {10, 11, 20}, true},
        {"full ring", full, CP_SCAN_EDIT_FULL, {10, 11, 12, 13}, false},
        {"no free record", no_free, CP_SCAN_EDIT_FULL, {10, 11}, true},
    };
    for (const Case& c : cases) {
        const After a = Edit(c.list, CP_SCAN_EDIT_ADD, 20);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.ring, c.ring) << c.name;
        EXPECT_EQ(a.links, "") << c.name;
        EXPECT_EQ(a.same_version, !c.committed) << c.name;
    }
}

// A list without a ring gets a ring of one: the new record links to itself
// and becomes the first record (linking it to record 0 would lose it).
TEST(ScanEdit, AddToAListWithoutRingMakesARingOfOne) {
    ListSpec empty;
    const After a = Edit(empty, CP_SCAN_EDIT_ADD, 20);
    EXPECT_EQ(a.result, CP_SCAN_EDIT_ADDED);
    EXPECT_TRUE(a.reported_518);
    EXPECT_EQ(a.first, 1);
    EXPECT_EQ(a.ring, Members{20});
    EXPECT_EQ(a.links, "");
    EXPECT_EQ(a.free_records, 3u);
    // A toggle finds no member in a list without a ring: it adds.
    const After t = Edit(empty, CP_SCAN_EDIT_TOGGLE, 20);
    EXPECT_EQ(t.result, CP_SCAN_EDIT_ADDED);
    EXPECT_EQ(t.ring, Members{20});
}

TEST(ScanEdit, RemoveTakesEveryOccurrenceAndKeepsTheLastRecord) {
    struct Case {
        const char* name;
        Members members;
        uint16_t takes_part;
        uint16_t member;
        uint32_t result;
        Members ring;
        uint32_t free_records;
    };
    const Case cases[] = {
        {"one of three", {10, 11, 12}, 0, 11, CP_SCAN_EDIT_REMOVED, {10, 12}, 2},
        {"the first record", {10, 11, 12}, 0, 10, CP_SCAN_EDIT_REMOVED, {11, 12}, 2},
        {"the last record", {10, 11, 12}, 0, 12, CP_SCAN_EDIT_REMOVED, {10, 11}, 2},
        {"twice", {10, 11, 10, 12}, 0, 10, CP_SCAN_EDIT_REMOVED, {11, 12}, 2},
        {"twice, first and last", {10, 11, 12, 10}, 0, 10, CP_SCAN_EDIT_REMOVED, {11, 12}, 2},
        {"twice, adjacent", {11, 10, 10, 12}, 0, 10, CP_SCAN_EDIT_REMOVED, {11, 12}, 2},
        {"every record", {10, 10, 10}, 0, 10, CP_SCAN_EDIT_LAST_KEPT, {10}, 3},
        {"not a member", {10, 11, 12}, 0, 13, CP_SCAN_EDIT_NOT_MEMBER, {10, 11, 12}, 1},
        {"two, selected not scanned", {10, 11}, 0, 10, CP_SCAN_EDIT_TOO_SHORT, {10, 11}, 2},
        {"two, selected scanned", {10, 11}, 1, 10, CP_SCAN_EDIT_REMOVED, {11}, 3},
    };
    for (const Case& c : cases) {
        ListSpec l;
        l.members = c.members;
        l.selected_takes_part = c.takes_part;
        const After a = Edit(l, CP_SCAN_EDIT_REMOVE, c.member);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.ring, c.ring) << c.name;
        EXPECT_EQ(a.links, "") << c.name;
        EXPECT_EQ(a.free_records, c.free_records) << c.name;
    }
}

TEST(ScanEdit, RemovingThePriority2MemberSwitchesItsModeOff) {
    ListSpec l;
    l.members = {10, 11, 12};
    l.prio2_mode = 3;
    l.prio2 = 11;
    const After a = Edit(l, CP_SCAN_EDIT_REMOVE, 11);
    EXPECT_EQ(a.result, CP_SCAN_EDIT_REMOVED);
    EXPECT_EQ(a.prio2_mode, 0);
}

TEST(ScanEdit, ToggleRemovesOrAddsUnlessTheMemberIsProtected) {
    struct Case {
        const char* name;
        ListSpec list;
        uint16_t member;
        uint32_t result;
        Members ring;
    };
    ListSpec base;
    base.members = {10, 11, 12};
    ListSpec prio1 = base;
    prio1.prio1_mode = 1;
    prio1.prio1 = 11;
    ListSpec prio1_selected = prio1;  // mode 2: the selected member, not a configured one
    prio1_selected.prio1_mode = 2;
    ListSpec prio2 = base;
    prio2.prio2_mode = 3;
    prio2.prio2 = 11;
    prio2.prio2_toggle = 0;
    ListSpec prio2_may = prio2;
    prio2_may.prio2_toggle = 1;
    ListSpec designated = base;
    designated.designated_mode = 0;
    designated.designated = 11;
    ListSpec locked = base;
    locked.locked = {11};
    const Case cases[] = {
        {"absent", base, 20, CP_SCAN_EDIT_ADDED, {10, 11, 12, 20}},
        {"present", base, 11, CP_SCAN_EDIT_REMOVED, {10, 12}},
        {"configured priority 1", prio1, 11, CP_SCAN_EDIT_IS_PRIORITY1, {10, 11, 12}},
        {"selected priority 1", prio1_selected, 11, CP_SCAN_EDIT_REMOVED, {10, 12}},
        {"priority 2, no toggle", prio2, 11, CP_SCAN_EDIT_NOT_TOGGLEABLE, {10, 11, 12}},
        {"priority 2, toggle allowed", prio2_may, 11, CP_SCAN_EDIT_REMOVED, {10, 12}},
        {"designated", designated, 11, CP_SCAN_EDIT_IS_DESIGNATED, {10, 11, 12}},
        {"record locked", locked, 11, CP_SCAN_EDIT_NOT_TOGGLEABLE, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        const After a = Edit(c.list, CP_SCAN_EDIT_TOGGLE, c.member);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.ring, c.ring) << c.name;
        EXPECT_EQ(a.same_version, c.result >= CP_SCAN_EDIT_IS_PRIORITY1) << c.name << ": written only when changed";
    }
}

TEST(ScanEdit, PriorityAndDesignatedMembersFollowTheDesignatedMode) {
    struct Case {
        const char* name;
        uint32_t op;
        uint16_t designated_mode;
        uint32_t result;
        uint16_t prio1_mode, prio1, prio2_mode, prio2, designated;
    };
    const Case cases[] = {
        {"priority 1, mode 4", CP_SCAN_EDIT_PRIORITY1, 4, CP_SCAN_EDIT_SET_PRIORITY1, 3, 12, 0, 0, 12},
        {"priority 1, mode 5", CP_SCAN_EDIT_PRIORITY1, 5, CP_SCAN_EDIT_SET_PRIORITY1, 3, 12, 0, 0, 10},
        {"priority 2, mode 5", CP_SCAN_EDIT_PRIORITY2, 5, CP_SCAN_EDIT_SET_PRIORITY2, 0, 0, 3, 12, 12},
        {"priority 2, mode 4", CP_SCAN_EDIT_PRIORITY2, 4, CP_SCAN_EDIT_SET_PRIORITY2, 0, 0, 3, 12, 10},
        {"designated", CP_SCAN_EDIT_DESIGNATED, 1, CP_SCAN_EDIT_SET_DESIGNATED, 0, 0, 0, 0, 12},
    };
    for (const Case& c : cases) {
        ListSpec l;
        l.members = {10, 11, 12};
        l.designated_mode = c.designated_mode;
        l.designated = 10;
        const After a = Edit(l, c.op, 12);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.prio1_mode, c.prio1_mode) << c.name;
        EXPECT_EQ(a.prio1, c.prio1) << c.name;
        EXPECT_EQ(a.prio2_mode, c.prio2_mode) << c.name;
        EXPECT_EQ(a.prio2, c.prio2) << c.name;
        EXPECT_EQ(a.designated, c.designated) << c.name;
        EXPECT_EQ(a.ring, (Members{10, 11, 12})) << c.name;
    }
}

TEST(ScanEdit, AnUnknownOperationIsReportedAndAnsweredWithoutWriting) {
    ListSpec l;
    l.members = {10, 11};
    const After a = Edit(l, 6, 10);
    EXPECT_EQ(a.result, CP_SCAN_EDIT_BAD_OP);
    EXPECT_TRUE(a.reported_123);
    EXPECT_TRUE(a.same_version);
}

}  // namespace

}  // namespace cp_scan_edit_test
