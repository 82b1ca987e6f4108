// Per-zone channel memory in settings item 103: the remembered selections,
// their survival over a restart, the clearing when the zone count changes,
// a selection made before the initialisation, the conditions that keep the
// memory off, and the channel-keyed send's answers.
#include "callproc/context/cp_zone_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_services/rds_channel.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_services.h"
#include "pers/pers_host.h"
#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/nv_support.h"

namespace cp_zone_memory_test {

namespace {

using codeplug::FieldSpec;

// Channels 0..5 in zones 1, 2, 2, 3, 0 (none) and 101; list entries 0..2:
// entry 0 a list (mode 1) in zone 3, entry 1 a plain channel entry of
// type 0 in zone 1, entry 2 of type 1 (not remembered) in zone 2.
codeplug::ImageBuilder Config(uint32_t zones, uint32_t memory_on) {
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x08, zones, dbtest::Fields({{0x00, FieldSpec{16, 1}}}));
    b.AddTable(0x26, 1, dbtest::Fields({{0x24, FieldSpec{1, 1}}})).Set(0x24, 0, 0, memory_on);
    auto& channels = b.AddTable(0x07, 6, dbtest::Fields({{0x00, FieldSpec{16, 1}}}));
    const uint32_t zone[6] = {1, 2, 2, 3, 0, 101};
    for (uint32_t c = 0; c < 6; ++c) channels.Set(0x00, c, 0, zone[c]);
    auto& lists = b.AddTable(0x10, 3, dbtest::Fields({{0x02, FieldSpec{16, 1}}, {0x06, FieldSpec{32, 1}},
                                                      {0x21, FieldSpec{16, 1}}}));
    lists.Set(0x02, 0, 0, 1).Set(0x06, 0, 0, 1).Set(0x21, 0, 0, 3);
    lists.Set(0x02, 1, 0, 0).Set(0x06, 1, 0, 0).Set(0x21, 1, 0, 1);
    lists.Set(0x02, 2, 0, 0).Set(0x06, 2, 0, 1).Set(0x21, 2, 0, 2);
    return b;
}

class ZoneMemory : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        CP_ZoneMemoryResetForTest();
    }

public:
    void LoadConfig(uint32_t zones, uint32_t memory_on = 1) { ASSERT_TRUE(Load(Config(zones, memory_on))); }
};

struct Got {
    uint8_t found;
    uint16_t value;
    uint8_t is_entry;
};
Got Get(uint32_t zone) {
    Got g{0, 0xFFFF, 0xFF};
    g.found = CP_ZoneMemoryGet(zone, &g.value, &g.is_entry);
    return g;
}
uint16_t StoredSignature() {
    uint8_t image[CP_ZONE_ITEM_BYTES];
    return NV_ReadItem(CP_ZONE_ITEM, image, sizeof image) ? be::Get16(image) : 0;
}

// Remembered over a restart while the zone count stays; a changed count
// clears every entry at the next start.
TEST_F(ZoneMemory, SelectionsSurviveARestartUntilTheZoneCountChanges) {
    LoadConfig(3);
    static ZoneMemory* self;
    self = this;
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        CP_ZoneMemoryInit(0, 1);
        EXPECT_EQ(StoredSignature(), 3);
        CP_ZoneMemoryChannelSelected(1);  // zone 2
        CP_ZoneMemoryEntrySelected(0);    // a list in zone 3
        CP_ZoneMemoryEntrySelected(1);    // a type-0 entry in zone 1
        CP_ZoneMemoryEntrySelected(2);    // type 1: not remembered
        nvtest::WaitWrites();
        const uint32_t writes = NV_GetWritesStarted();
        CP_ZoneMemoryChannelSelected(1);  // unchanged: not written again
        nvtest::WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), writes);

        nvtest::Reload();
        CP_ZoneMemoryResetForTest();
        CP_ZoneMemoryInit(0, 1);
        const Got z1 = Get(0), z2 = Get(1), z3 = Get(2);
        EXPECT_EQ((z1.found << 16) | (z1.is_entry << 8) | z1.value, 0x010101u);
        EXPECT_EQ((z2.found << 16) | (z2.is_entry << 8) | z2.value, 0x010001u);
        EXPECT_EQ((z3.found << 16) | (z3.is_entry << 8) | z3.value, 0x010100u);
        EXPECT_EQ(Get(3).found, 0);

        self->LoadConfig(4);
        CP_ZoneMemoryResetForTest();
        CP_ZoneMemoryInit(0, 1);
        EXPECT_EQ(StoredSignature(), 4);
        for (uint32_t z = 0; z < 4; ++z) EXPECT_EQ(Get(z).found, 0) << "zone " << z;
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

// The data services' selection by key reads the memory as its quick map:
// key n names zone n; a remembered channel is selected with 0x2800, a
// remembered list entry with 0x1CA9.
TEST_F(ZoneMemory, SelectionByKeyTakesTheZonesRememberedSelection) {
    LoadConfig(3);
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        boardstart::InitTaskQueue(OS_TASK_PERS);
        CP_ZoneMemoryInit(0, 1);
        CP_ZoneMemoryChannelSelected(1);  // zone 2
        CP_ZoneMemoryEntrySelected(0);    // a list in zone 3
        nvtest::WaitWrites();
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        struct Seen {
            uint16_t number;
            uint32_t entry;
        };
        static std::vector<Seen> seen;
        const auto take = [] {
            seen.clear();
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
                const auto* p = reinterpret_cast<const uint8_t*>(m);
                if (m->number == RDS_MSG_CHANNEL_REQUEST) seen.push_back({m->number, be::Get32(p + 12)});
                if (m->number == RDS_MSG_SELECTION_REQUEST) seen.push_back({m->number, be::Get16(p + 12)});
            });
        };
        EXPECT_TRUE(RDS_SelectEntryByKey(2, 0, true, 4, 2));
        take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].number, RDS_MSG_CHANNEL_REQUEST);
        EXPECT_EQ(seen[0].entry, 1u);
        EXPECT_TRUE(RDS_SelectEntryByKey(3, 0, true, 4, 2));
        take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].number, RDS_MSG_SELECTION_REQUEST);
        EXPECT_EQ(seen[0].entry, 0u);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

TEST_F(ZoneMemory, ASelectionBeforeTheInitialisationIsAppliedByIt) {
    LoadConfig(3);
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        CP_ZoneMemoryChannelSelected(3);  // zone 3, before the initialisation
        EXPECT_EQ(Get(2).found, 0);
        CP_ZoneMemoryInit(0, 1);
        const Got g = Get(2);
        EXPECT_EQ(g.found, 1);
        EXPECT_EQ(g.value, 3);
        EXPECT_EQ(g.is_entry, 0);
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

TEST_F(ZoneMemory, StaysOffWithOneZoneTheFieldOffOrUseNotGiven) {
    struct Case {
        const char* name;
        uint32_t zones, memory_on;
        uint8_t ignore, use;
    };
    static const Case cases[] = {
        {"one zone", 1, 1, 0, 1},
        {"field 0x012624 off", 3, 0, 0, 1},
        {"use not given", 3, 1, 0, 0},
        {"ignored", 3, 1, 1, 1},
    };
    static ZoneMemory* self;
    self = this;
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        for (const Case& c : cases) {
            self->LoadConfig(c.zones, c.memory_on);
            CP_ZoneMemoryResetForTest();
            CP_ZoneMemoryInit(c.ignore, c.use);
            CP_ZoneMemoryChannelSelected(0);
            EXPECT_EQ(Get(0).found, 0) << c.name;
            EXPECT_EQ(StoredSignature(), 0) << c.name << ": the item stays unwritten";
        }
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

TEST_F(ZoneMemory, ZonesOutsideTheTableAreReported) {
    LoadConfig(3);
    nvtest::FreshDevice();
    const plat::RunEnd end = fstest::Boot([] {
        nvtest::StartStore();
        CP_ZoneMemoryInit(0, 1);
        EXPECT_EQ(Get(100).found, 0);
        EXPECT_TRUE(drvtest::Reported(CP_ZONE_ERR_GET_RANGE));
        CP_ZoneMemoryChannelSelected(4);  // zone 0: no entry below it
        EXPECT_EQ(drvtest::ReportsOf(CP_ZONE_ERR_STORE_RANGE, 0xFFFF), 1u);
        CP_ZoneMemoryChannelSelected(5);  // zone 101, index 100: one beyond the last entry
        EXPECT_EQ(drvtest::ReportsOf(CP_ZONE_ERR_STORE_RANGE, CP_ZONES), 1u);
        for (uint32_t z = 0; z < CP_ZONES; ++z) EXPECT_EQ(Get(z).found, 0) << z;
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

// The answers of a send: 13 while a transaction runs, 14 when no configured
// item matches the value in the kept zone.
TEST_F(ZoneMemory, ChannelKeyedSendAnswersBusyOrNotFound) {
    codeplug::ImageBuilder b = Config(3, 1);
    auto& items = b.AddTable(0xDA, 2, dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{8, 1}},
                                                      {0x02, FieldSpec{16, 1}}, {0x03, FieldSpec{16, 1}}}));
    items.Set(0x00, 0, 0, 0).Set(0x01, 0, 0, 5).Set(0x02, 0, 0, 0x41).Set(0x03, 0, 0, 7);
    items.Set(0x00, 1, 0, 1).Set(0x01, 1, 0, 6).Set(0x02, 1, 0, 0x42).Set(0x03, 1, 0, 8);
    ASSERT_TRUE(Load(b));
    const auto r = drvtest::OnBoard([] {
        auto answers = [] {
            std::vector<uint32_t> kinds;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                if (msg->number != PERS_MSG_ANSWER) return;
                const auto* p = reinterpret_cast<const uint8_t*>(msg);
                kinds.push_back(p[16] * 1000 + be::Get32(p + 12));  // {u32 value, u8 kind, ...}
            });
            return kinds;
        };
        static const uint8_t kSession[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // the current channel
        RDS_StartTransaction(kSession);
        CP_SendChannelItemExplicit(4, 2, 7);
        EXPECT_EQ(answers(), std::vector<uint32_t>{13099});
        RDS_ResetTransaction();
        const CP_ChannelItemRecord other_zone{4, 2, 6, 7};  // the item of value 7 is keyed to zone 5
        CP_SendChannelItemForRecord(&other_zone);
        EXPECT_EQ(answers(), std::vector<uint32_t>{14099});
        const CP_ChannelItemRecord kind_1{4, 2, 6, 8};  // field 0x00 is 1: not a candidate
        CP_SendChannelItemForRecord(&kind_1);
        EXPECT_EQ(answers(), std::vector<uint32_t>{14099});
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_zone_memory_test
