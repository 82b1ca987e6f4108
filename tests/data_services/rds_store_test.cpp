// The received message store: capacity and priority, long texts in the
// pool, removals, navigation at the ends, status code 14, and the block and
// pool read back after a restart.
#include "data_services/rds_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_text_pool.h"
#include "pers/pers_task.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tools/codeplug/db_image_builder.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/nv_support.h"

namespace rds_store_test {

namespace {

void Start(uint32_t mode, uint8_t reset = 1) {
    RDS_StoreConfig c{};
    c.reset = reset;
    c.mode = mode;
    RDS_StoreStart(&c);
}

// A call report (selector 0) from source `source`, priority by `flags` bit 0.
RDS_ReportRecord Call(uint32_t source, uint32_t flags = 0) {
    RDS_ReportRecord r{};
    r.add = 1;
    r.addrValue = source;
    r.partyWord = source;
    r.reportWord = flags;
    r.selector = 0;
    return r;
}

RDS_ReportRecord ShortText(uint32_t source, uint32_t word) {
    RDS_ReportRecord r = Call(source);
    r.selector = 1;
    r.textWord = word;
    std::strcpy(r.shortText, "status");
    return r;
}

RDS_ReportRecord LongText(uint32_t source, const std::string& text) {
    RDS_ReportRecord r = Call(source);
    r.selector = 2;
    std::memcpy(r.longText, text.data(), text.size());
    r.longLength = static_cast<uint16_t>(text.size());
    return r;
}

void Add(const RDS_ReportRecord& r) { RDS_BuildReportRecord(&r); }

// The change reasons of the 0x1C94 messages posted since the last call.
std::vector<uint32_t> Reasons() {
    std::vector<uint32_t> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number == RDS_MSG_STORE_LIST) out.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + 16));
    });
    return out;
}

uint32_t KindAt(uint32_t i) {
    RDS_StoreEntryView e{};
    return RDS_StoreGetEntry(i, &e) ? e.kind : 0;
}
uint32_t SourceAt(uint32_t i) {
    RDS_StoreEntryView e{};
    return RDS_StoreGetEntry(i, &e) ? be::Get32(e.party + 48) : 0;
}

template <class F>
void OnStore(F body) {
    static F* b;
    b = &body;
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        boardstart::InitTaskQueue(OS_TASK_PERS);  // the store posts its list there
        nvtest::StartStore();
        RDS_StoreResetForTest();
        PERS_SetAppStateForTest(1);
        (*b)();
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << spine::Crash().code << " " << spine::Crash().info;
}

TEST(RdsStore, CapacityPriorityAndLongTexts) {
    struct Case {
        const char* name;
        uint32_t flags21;          // the 21st item's report word
        uint32_t count_after;      // entries after it
        uint32_t first_source;     // source of entry 0 after it
        bool source1_kept;         // the oldest unflagged short item stays
    };
    const Case cases[] = {
        {"21st without priority: dropped", 0, 21, 1, true},
        {"21st with priority: the oldest unflagged short item goes", 1, 21, 21, false},
    };
    for (const Case& c : cases) {
        OnStore([&] {
            Start(1);
            Add(LongText(100, "a long text that is not counted"));  // kind 3 first, not deletable by the rule
            for (uint32_t s = 1; s <= 20; ++s) Add(Call(s));
            ASSERT_EQ(RDS_StoreShortCount(), 20u) << c.name;
            ASSERT_EQ(RDS_StoreCount(), 21u) << c.name;
            Add(Call(21, c.flags21));
            EXPECT_EQ(RDS_StoreShortCount(), 20u) << c.name;
            EXPECT_EQ(RDS_StoreCount(), c.count_after) << c.name;
            EXPECT_EQ(SourceAt(0), c.first_source == 1 ? 100u : c.first_source) << c.name;
            bool has1 = false;
            for (uint32_t i = 0; i < RDS_StoreCount(); ++i) has1 |= SourceAt(i) == 1 && KindAt(i) == 1;
            EXPECT_EQ(has1, c.source1_kept) << c.name;
            // With 20 short items a long text waits too; after a deletion it fits.
            Add(LongText(101, "another"));
            EXPECT_EQ(RDS_TextPoolSlotsUsed(), 1u) << c.name;
            RDS_StoreDelete(RDS_StoreCount() - 1, 0);
            Add(LongText(101, "another"));
            EXPECT_EQ(RDS_StoreShortCount(), 19u) << c.name;
            EXPECT_EQ(RDS_TextPoolSlotsUsed(), 2u) << c.name;
        });
    }
}

TEST(RdsStore, RemovalsAndStatusCode14) {
    OnStore([] {
        Start(1);
        Add(Call(7));
        Add(ShortText(7, 3));
        RDS_ReportRecord call6 = Call(7);
        call6.selector = 5;
        Add(call6);
        Add(Call(8));
        ASSERT_EQ(RDS_StoreCount(), 4u);
        // Add byte 0: the matching call is removed and nothing is added.
        RDS_ReportRecord remove = Call(8);
        remove.add = 0;
        Add(remove);
        EXPECT_EQ(RDS_StoreCount(), 3u);
        // Display only: nothing stored, the list published.
        Reasons();
        RDS_ReportRecord show = Call(9);
        show.displayOnly = 1;
        Add(show);
        EXPECT_EQ(RDS_StoreCount(), 3u);
        EXPECT_EQ(Reasons(), std::vector<uint32_t>{RDS_STORE_REASON_LIST});
        // Status code 14 from source 7: its kinds 1 and 6 go, the text stays;
        // other codes do nothing.
        RDS_NoteStatusReport(0, 7, 13);
        EXPECT_EQ(RDS_StoreCount(), 3u);
        RDS_NoteStatusReport(0, 7, 14);
        ASSERT_EQ(RDS_StoreCount(), 1u);
        EXPECT_EQ(KindAt(0), 2u);
    });
}

TEST(RdsStore, NavigationAtTheEnds) {
    struct Case {
        const char* name;
        void (*move)();
        uint32_t from, to, reason;
    };
    const Case cases[] = {
        {"next without wrap at the last", RDS_StoreNext, 2, 2, RDS_STORE_REASON_AT_END},
        {"previous without wrap at the first", RDS_StorePrev, 0, 0, RDS_STORE_REASON_AT_END},
        {"next with wrap at the last", RDS_StoreNextWrap, 2, 0, RDS_STORE_REASON_MOVED},
        {"previous with wrap at the first", RDS_StorePrevWrap, 0, 2, RDS_STORE_REASON_MOVED},
        {"next", RDS_StoreNext, 0, 1, RDS_STORE_REASON_MOVED},
    };
    OnStore([&] {
        Start(1);
        for (uint32_t s = 1; s <= 3; ++s) Add(Call(s));
        for (const Case& c : cases) {
            while (RDS_StoreCurrent() > c.from) RDS_StorePrev();
            while (RDS_StoreCurrent() < c.from) RDS_StoreNext();
            Reasons();
            c.move();
            EXPECT_EQ(RDS_StoreCurrent(), c.to) << c.name;
            EXPECT_EQ(Reasons(), std::vector<uint32_t>{c.reason}) << c.name;
        }
    });
}

TEST(RdsStore, RestartReadsBlockAndPoolBack) {
    OnStore([] {
        Start(1);
        Add(Call(5));
        Add(LongText(6, "kept across the restart"));
        Add(ShortText(7, 9));
        nvtest::WaitWrites();
        nvtest::Reload();
        RDS_StoreResetForTest();
        Start(2, 0);  // no reset: the stored list (and its mode) wins
        ASSERT_EQ(RDS_StoreCount(), 3u);
        EXPECT_EQ(RDS_GetStoreMode(), 1u);
        EXPECT_EQ(RDS_StoreCurrent(), 2u);
        RDS_StoreEntryView e{};
        ASSERT_TRUE(RDS_StoreGetEntry(1, &e));
        EXPECT_EQ(e.kind, 3u);
        char text[64];
        RDS_TextPoolRead(e.poolSlot, text, sizeof text);
        EXPECT_STREQ(text, "kept across the restart");
        EXPECT_EQ(KindAt(2), 2u);

        // A damaged block is refused and reported: the store starts empty.
        std::vector<uint8_t> image(RDS_STORE_BLOCK_BYTES);
        RDS_StoreEncode(image.data());
        image[6385] = 29;  // more entries than the list holds
        NV_Begin();
        nvtest::Write(RDS_STORE_ITEM, image);
        NV_Commit(nullptr);
        SYSERR_ResetForTest();
        RDS_StoreResetForTest();
        Start(1, 0);
        EXPECT_EQ(RDS_StoreCount(), 0u);
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_STORE_IMAGE));
    });
}


TEST(RdsStore, ModeThreeKeepsOneItemUnlessAPriorityItemHoldsIt) {
    OnStore([] {
        Start(3);
        Add(Call(1));
        Add(Call(2));
        ASSERT_EQ(RDS_StoreCount(), 1u);
        EXPECT_EQ(SourceAt(0), 2u);
        Add(Call(3, 1));  // a priority item replaces it
        Add(Call(4));     // a plain one does not replace the priority item
        ASSERT_EQ(RDS_StoreCount(), 1u);
        EXPECT_EQ(SourceAt(0), 3u);
        // Mode 4 stores nothing.
        RDS_StoreResetForTest();
        Start(4);
        Add(Call(5));
        EXPECT_EQ(RDS_StoreCount(), 0u);
    });
}

TEST(RdsStore, TrunkedResetAndConfigurationMessage) {
    OnStore([] {
        Start(1);
        Add(Call(1));
        RDS_Reset(0);  // only flag 1 resets
        EXPECT_EQ(RDS_StoreCount(), 1u);
        RDS_Reset(1);
        EXPECT_EQ(RDS_StoreCount(), 0u);
        EXPECT_EQ(RDS_GetStoreMode(), 1u);
        // 0x2C2B: reset byte 12, alternate 13, mode at 16, option at 20.
        uint8_t m[32] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{32, 0x2C2B, OS_MSG_KIND_QUEUED};
        m[12] = 1;
        be::Put32(m + 16, 3);
        RDS_HandleRecord(reinterpret_cast<const OS_Message*>(m));
        EXPECT_EQ(RDS_GetStoreMode(), 3u);
        EXPECT_TRUE(RDS_StoreIsStarted());
    });
}

TEST(RdsStore, VisibilityByKindAndFlags) {
    const struct {
        uint32_t mask, kind, flags;
        bool visible;
    } cases[] = {
        {0x0004, 2, 0, true},   {0x0000, 5, 0, false}, {0x0008, 3, 0, true},
        {0x0051, 1, 0, true},   {0x0011, 1, 0, false},  // bit 6 missing (flags bit 0 clear)
        {0x0091, 1, 1, true},   {0x0091, 1, 8, false},  // flags bit 3 needs bit 8
        {0x0821, 6, 2, true},   {0x1021, 6, 3, true},  {0x0821, 6, 3, false},
        {0x0000, 7, 0, true},
    };
    for (const auto& c : cases) {
        RDS_StoreSetVisibilityMask(c.mask);
        EXPECT_EQ(RDS_StoreIsVisible(c.kind, c.flags), c.visible) << c.mask << " " << c.kind << " " << c.flags;
    }
    RDS_StoreResetForTest();
}

// The list message names the current entry's configuration entry: its name
// (chain entry text), its number as text and value, and the name linked
// through its zone, each cut at 14 characters.
class RdsStoreNames : public dbtest::DbFixture {};

TEST_F(RdsStoreNames, ListMessageCarriesTheEntrysConfigurationTexts) {
    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    auto& pool = b.AddTable(0x49, 6, dbtest::Fields({{0x00, FieldSpec{8, 45, 1}}}));
    pool.SetBytes(0x00, 2, "Workshop channel");
    pool.SetBytes(0x00, 4, "North");
    b.AddTable(0x4F, 2, dbtest::Fields({{0x00, FieldSpec{16, 1}}})).Set(0x00, 1, 0, 1);
    auto& ch = b.AddTable(0x07, 2, dbtest::Fields({{0x00, FieldSpec{16, 1}},
                                                    {0x01, FieldSpec{16, 1}},
                                                    {0x03, FieldSpec{16, 1}},
                                                    {0x04, FieldSpec{32, 1}}}));
    ch.Set(0x00, 1, 0, 4).Set(0x03, 1, 0, 2).Set(0x04, 1, 0, 4711);
    b.AddTable(0x05, 1, dbtest::Fields({{0x18, FieldSpec{16, 1}}}));
    b.AddTable(0x15, 1, dbtest::Fields({{0x26, FieldSpec{8, 1}}})).Set(0x26, 0, 0, 1);
    b.AddTable(0x22, 1, dbtest::Fields({{0x15, FieldSpec{1, 1}}}));
    ASSERT_TRUE(Load(b));
    static std::vector<uint8_t> list;
    OnStore([] {
        Start(1);
        RDS_ReportRecord r = Call(5);
        r.configEntry = 1;
        r.byte224 = 9;
        Add(r);
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            if (m->number == RDS_MSG_STORE_LIST) {
                const auto* p = reinterpret_cast<const uint8_t*>(m);
                list.assign(p, p + RDS_STORE_LIST_BYTES);
            }
        });
    });
    ASSERT_EQ(list.size(), RDS_STORE_LIST_BYTES);
    EXPECT_EQ(be::Get32(&list[144]), 6u);  // the linked entry is of kind 1
    EXPECT_EQ(list[440], 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[442])), "Workshop chann");
    EXPECT_EQ(list[441], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[457])), "4711");
    EXPECT_EQ(be::Get32(&list[472]), 4711u);
    EXPECT_EQ(be::Get32(&list[476]), 9u);
    EXPECT_EQ(list[480], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[481])), "North");
    EXPECT_EQ(be::Get16(&list[496]), 1u);
}

}  // namespace

}  // namespace rds_store_test
