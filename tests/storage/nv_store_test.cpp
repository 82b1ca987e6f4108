// Settings store: the item table and defaults, the settings file byte for
// byte and its page rule, nested transactions writing once, commits during a
// write, a failed write retried, the load's answers to damaged, foreign and
// changed-firmware files, the reset requests, and fatal stops of misuse.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "storage/nv_support.h"

namespace nv_store_test {

namespace {

using namespace nvtest;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }
std::vector<uint8_t> Padded(std::vector<uint8_t> v, size_t n) {
    v.resize(n, 0xFF);
    return v;
}

// ---------------------------------------------------------------- items

TEST(NvItems, RowsDefaultsAndIdLookup) {
    struct Case {
        uint32_t index, id, size, flags;
        std::vector<std::pair<uint32_t, uint8_t>> nonzero;  // every non-zero default byte
    };
    const Case cases[] = {
        {0, 222, 2028, 3, {}},
        {1, 226, 13600, 2, {}},
        {10, 57, 8, 2, {{7, 0x01}}},
        {11, 58, 2, 2, {{1, 0x0C}}},
        {15, 239, 68, 4, {}},
        {19, 66, 4, 0, {{3, 0x03}}},
        {24, 69, 16, 0, {{12, 0xFF}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}}},
        {32, 81, 12, 3, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {11, 0x04}}},
        {33, 82, 8, 3, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {7, 0x01}}},
        {39, 92, 1, 2, {{0, 0x64}}},
        {59, 216, 56, 2, {{11, 0x01}}},
        {99, 217, 6396, 2, {}},
        {107, 163, 616, 3, {{11, 0x07}, {27, 0x05}, {47, 0x01}, {604, 0xFF}, {605, 0xFF}}},
        {109, 164, 196, 3, {{15, 0x01}, {191, 0x01}}},
        {112, 168, 1, 2, {{0, 0x50}}},
    };
    NV_ResetForTest();  // the items as at power-on: an earlier test's load is forgotten
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(c.index);
        EXPECT_EQ(d->id, c.id);
        EXPECT_EQ(d->size, c.size);
        EXPECT_EQ(*d->flags.get(), c.flags);
        std::vector<uint8_t> expected(c.size, 0);
        for (auto [at, v] : c.nonzero) expected[at] = v;
        EXPECT_EQ(ItemBytes(c.index), expected);  // before the load: the default
        EXPECT_FALSE(ItemSet(c.index));
    }
    // Item 13: FF FF at the start of each 10-byte row.
    const std::vector<uint8_t> rows = ItemBytes(13);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(rows[i], i % 10 < 2 ? 0xFF : 0x00) << i;

    uint32_t total = 0;
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        EXPECT_EQ(NV_FindItemIndex(NV_GetItemDescriptor(i)->id), i);
        total += NV_GetItemDescriptor(i)->size;
    }
    EXPECT_EQ(total, 42140u);
    for (uint32_t id : {0u, 1u, 48u, 62u, 267u, 0xFFFFFFFFu}) EXPECT_EQ(NV_FindItemIndex(id), NV_ITEM_COUNT) << id;

    // An owner's buffer is the default as the owner fills it.
    EXPECT_EQ(NV_GetOwnerDefault(10), nullptr);
    uint8_t* owner = NV_GetOwnerDefault(29);
    ASSERT_NE(owner, nullptr);
    owner[3] = 0x42;
    EXPECT_EQ(ItemBytes(29)[3], 0x42);
}

TEST(NvItemsDeathTest, MisuseIsAFatalStop) {
    uint8_t buf[16];
    EXPECT_DEATH(NV_ReadItem(10, buf, 7), "");
    EXPECT_DEATH(NV_ReadItem(113, buf, 1), "");
    EXPECT_DEATH(NV_WriteItem(10, buf, 8), "");  // no transaction
    EXPECT_DEATH(NV_ResetItem(10), "");
    EXPECT_DEATH(NV_ResetFlaggedItems(), "");
    EXPECT_DEATH(NV_Commit(nullptr), "");  // no begin
}

// ---------------------------------------------------------------- store

class NvStore : public ::testing::Test {
protected:
    void SetUp() override { dev = FreshDevice(); }
    void Run(std::function<void()> body) {
        ASSERT_EQ(Boot(std::move(body)), plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << spine::Crash().code << " " << spine::Crash().info;
    }
    plat::NorFlash* dev = nullptr;
};

// Change records and the order in which they were called back, with the
// number of durable writes at the time (firmware memory).
NV_ChangeRecord g_rec[4];
uint32_t g_calls[8][2];
uint32_t g_call_count = 0;
void Called(NV_ChangeRecord* r, uint32_t argument) {
    EXPECT_EQ(r, &g_rec[argument]);
    g_calls[g_call_count][0] = argument;
    g_calls[g_call_count][1] = NV_GetWritesDone();
    ++g_call_count;
}
void ResetRecords() {
    g_call_count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        g_rec[i] = NV_ChangeRecord{};
        g_rec[i].argument = i;
        g_rec[i].function = &Called;
    }
}

TEST_F(NvStore, SmallFileByteForByteAndBackAfterARestart) {
    Run([] {
        StartStore();
        EXPECT_TRUE(NV_IsLoaded());
        EXPECT_EQ(NV_GetNesting(), 0u);
        // A blank class: every item has its default, and no write follows.
        EXPECT_FALSE(ItemSet(2));
        EXPECT_EQ(NV_GetWritesStarted(), 0u);
        ASSERT_TRUE(NV_Begin());
        Write(2, {0x5A});
        Write(11, {0x12, 0x34});
        NV_Commit(nullptr);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesDone(), 1u);

        std::vector<uint8_t> expected = {0x08, 0x8F, 0x00, 0x2B};
        const std::vector<uint8_t> text = FirmwareText("QX4700_1.2.3.45");
        expected.insert(expected.end(), text.begin(), text.end());
        const std::vector<uint8_t> records = {0x00, 0x00, 0x00, 0x2F, 0x00, 0x01, 0x5A,
                                              0x00, 0x00, 0x00, 0x3A, 0x00, 0x02, 0x12, 0x34,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
        expected.insert(expected.end(), records.begin(), records.end());
        expected.resize(1024, 0xFF);  // padding, then page 1 without data
        EXPECT_EQ(ReadRaw(2), expected);
        EXPECT_EQ(expected, Padded(EncodeFile("QX4700_1.2.3.45", {{47, {0x5A}}, {58, {0x12, 0x34}}}), 1024));
    });
    dev->PowerOn();
    Run([] {
        StartStore();
        EXPECT_EQ(ItemBytes(2), Bytes({0x5A}));
        EXPECT_EQ(ItemBytes(11), Bytes({0x12, 0x34}));
        EXPECT_TRUE(ItemSet(11));
        EXPECT_FALSE(ItemSet(10));
        EXPECT_EQ(ItemBytes(10), Bytes({0, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_FALSE(NV_FirmwareChanged());
    });
}

TEST_F(NvStore, LargeItemCrossesPagesAndHeadersNeverStraddle) {
    Run([] {
        StartStore();
        ASSERT_TRUE(NV_Begin());
        Write(1, Pattern(1, 1));
        Write(16, Pattern(16, 1));
        Write(17, {0x77});
        NV_Commit(nullptr);
        WaitWrites();
        // Item 1 from byte 35: header then 13600 bytes of value across 27
        // page boundaries; item 16 ends at byte 511 of page 28, so item 17's
        // header starts page 29 after one byte of padding.
        const std::vector<uint8_t> f = ReadRaw(30);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 35, f.begin() + 41), Bytes({0, 0, 0, 226, 0x35, 0x20}));
        const std::vector<uint8_t> v1 = Pattern(1, 1);
        EXPECT_TRUE(std::equal(v1.begin(), v1.end(), f.begin() + 41));
        EXPECT_EQ(f[28 * 512 + 511], 0xFF);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 29 * 512, f.begin() + 29 * 512 + 13),
                  Bytes({0, 0, 0, 64, 0, 1, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
        EXPECT_EQ(f, Padded(EncodeFile("QX4700_1.2.3.45", {{226, v1}, {63, Pattern(16, 1)}, {64, {0x77}}}),
                            30 * 512));

        Reload();
        EXPECT_EQ(ItemBytes(1), Pattern(1, 1));
        EXPECT_EQ(ItemBytes(16), Pattern(16, 1));
        EXPECT_EQ(ItemBytes(17), Bytes({0x77}));

        // A shorter file releases the pages after its end.
        ASSERT_TRUE(NV_Begin());
        NV_ResetItem(1);
        NV_Commit(nullptr);
        WaitWrites();
        EXPECT_EQ(ReadRaw(30)[10 * 512], 0xFF);
        Reload();
        EXPECT_FALSE(ItemSet(1));
        EXPECT_EQ(ItemBytes(16), Pattern(16, 1));
    });
}

TEST_F(NvStore, OnlyTheOutermostCommitWritesAndOnlyAfterAChange) {
    Run([] {
        StartStore();
        ResetRecords();
        struct Step {
            const char* what;
            std::function<void()> act;
            uint32_t started;
        };
        const Step steps[] = {
            {"begin/commit without a change", [] { NV_Begin(); NV_Commit(nullptr); }, 0},
            {"inner commit leaves the count at 1",
             [] {
                 NV_Begin();
                 NV_Begin();
                 Write(2, {1});
                 NV_Begin();
                 Write(5, {2, 3});
                 NV_Commit(nullptr);
                 NV_Commit(&g_rec[0]);
                 EXPECT_EQ(NV_GetNesting(), 1u);
                 EXPECT_TRUE(ItemSet(5));  // readers see it at once
             },
             0},
            {"outer commit writes once for all", [] { NV_Commit(nullptr); }, 1},
            {"the same value again still writes", [] { NV_Begin(); Write(2, {1}); NV_Commit(nullptr); }, 2},
            {"a change record alone writes", [] { NV_Begin(); NV_Commit(&g_rec[1]); }, 3},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            EXPECT_EQ(NV_GetWritesStarted(), s.started);
            WaitWrites();
            EXPECT_EQ(NV_GetWritesDone(), s.started);
        }
        ASSERT_EQ(g_call_count, 2u);
        EXPECT_EQ(g_calls[0][0], 0u);
        EXPECT_EQ(g_calls[0][1], 1u);
        EXPECT_EQ(g_calls[1][0], 1u);
        EXPECT_EQ(g_calls[1][1], 3u);
        Reload();
        EXPECT_EQ(ItemBytes(2), Bytes({1}));
        EXPECT_EQ(ItemBytes(5), Bytes({2, 3}));
    });
}

TEST_F(NvStore, ACommitDuringAWriteRepeatsItAfterwardsWithItsRecordCalledThen) {
    Run([] {
        StartStore();
        ResetRecords();
        NV_Begin();
        Write(1, Pattern(1, 1));  // many pages: the write takes a while
        NV_Commit(&g_rec[0]);
        ASSERT_TRUE(NV_IsWriteInProgress());
        NV_Begin();
        Write(2, {9});
        NV_Commit(&g_rec[1]);
        NV_Begin();
        Write(3, Pattern(3, 2));
        NV_Commit(&g_rec[2]);
        EXPECT_EQ(NV_GetWritesStarted(), 1u);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), 2u);
        EXPECT_EQ(NV_GetWritesDone(), 2u);
        ASSERT_EQ(g_call_count, 3u);
        const uint32_t expected[3][2] = {{0, 1}, {1, 2}, {2, 2}};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(g_calls[i][0], expected[i][0]) << i;
            EXPECT_EQ(g_calls[i][1], expected[i][1]) << i;
        }
        Reload();
        EXPECT_EQ(ItemBytes(1), Pattern(1, 1));
        EXPECT_EQ(ItemBytes(2), Bytes({9}));
        EXPECT_EQ(ItemBytes(3), Pattern(3, 2));
    });
}

TEST_F(NvStore, AWriteWithoutAVolumeFailsAndIsRetriedAtTheNextCommit) {
    Run([] {
        // Loaded before the volume has started: defaults, and the write job
        // is refused.
        NV_Load();
        ResetRecords();
        NV_Begin();
        Write(2, {4});
        NV_Commit(&g_rec[0]);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), 1u);
        EXPECT_EQ(NV_GetWritesDone(), 0u);
        EXPECT_EQ(g_call_count, 0u);
        EXPECT_EQ(ItemBytes(2), Bytes({4}));

        g_shared.started = false;
        OS_PostCall(OS_TASK_DATABASE, &StartCall);
        while (!g_shared.started) cyg_thread_delay(1);
        NV_Begin();
        NV_Commit(&g_rec[1]);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesDone(), 1u);
        ASSERT_EQ(g_call_count, 2u);
        EXPECT_EQ(g_calls[0][0], 0u);  // the failed write's record first
        EXPECT_EQ(g_calls[1][0], 1u);
        Reload();
        EXPECT_EQ(ItemBytes(2), Bytes({4}));
    });
}

// A version of the directory class that takes writable pages until the
// flash has none left, and holds them (firmware memory: static).
struct Hog {
    FS_ClassJob job;
    FS_ClassVersion* version;
    uint32_t page;
    volatile bool refused;
    uint8_t data[FS_PAGE_DATA_BYTES];
};
Hog g_hog;

void HogPage(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    if (code != 0) {
        g_hog.refused = true;  // the version stays open with what it took
        return;
    }
    FS_WritePageBytes(buffer, 0, FS_PAGE_DATA_BYTES, g_hog.data);
    FS_ReleasePageBuffer(&buffer);
    FS_GetWritablePage(g_hog.version, ++g_hog.page, 0, &HogPage);
}
void HogJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    ASSERT_EQ(code, 0u);
    g_hog.version = version;
    g_hog.page = 0;
    FS_GetWritablePage(version, 0, 0, &HogPage);
}
void HogRelease(void*) { FS_AbortVersion(&g_hog.version); }
void HogAgain(void*) { FS_GetWritablePage(g_hog.version, g_hog.page, 0, &HogPage); }

// A write that finds no free flash page drops its version and is tried
// again at the next outermost commit, once there is room; nothing stops.
TEST_F(NvStore, AWriteThatFindsNoFlashIsRetriedAtTheNextCommit) {
    dev->SetTiming(fstest::kTiming);  // some 1,500 page writes: quick ones
    // Every class full of committed pages except the settings class.
    fstest::LayFullClasses(dev, NV_FILE_CLASS);
    Run([] {
        StartStore();
        ResetRecords();
        std::memset(g_hog.data, 0x42, sizeof g_hog.data);
        g_hog.refused = false;
        g_hog.job.cls = 6;
        g_hog.job.function = &HogJob;
        FS_QueueClassJob(&g_hog.job);
        // A refusal comes as soon as the buffers being written back would
        // use up the free pages; the pages left after the write-backs are
        // taken by asking again until a request no longer gets any.
        for (uint32_t before = UINT32_MAX;;) {
            while (!g_hog.refused) cyg_thread_delay(1);
            cyg_thread_delay(10);
            const uint32_t free_pages = FS_FreePageCount();
            if (free_pages == before) break;
            before = free_pages;
            g_hog.refused = false;
            OS_PostCall(OS_TASK_DATABASE, &HogAgain);
        }

        NV_Begin();
        Write(2, {7});
        NV_Commit(&g_rec[0]);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), 1u);
        EXPECT_EQ(NV_GetWritesDone(), 0u);
        EXPECT_EQ(g_call_count, 0u);
        EXPECT_EQ(ItemBytes(2), Bytes({7}));

        OS_PostCall(OS_TASK_DATABASE, &HogRelease);
        while (g_hog.version != nullptr) cyg_thread_delay(1);
        NV_Begin();
        NV_Commit(&g_rec[1]);
        WaitWrites();
        EXPECT_EQ(NV_GetWritesDone(), 1u);
        ASSERT_EQ(g_call_count, 2u);
        EXPECT_EQ(g_calls[0][0], 0u);  // the failed write's record first
        Reload();
        EXPECT_EQ(ItemBytes(2), Bytes({7}));
    });
}

TEST_F(NvStore, ResetRequestsFollowTheFlagsBytes) {
    Run([] {
        StartStore();
        // Items 2 (flags 2), 3 (flags 0), 15 (flags 4), 6 (flags 3).
        const uint32_t items[] = {2, 3, 15, 6};
        auto set_all = [&] {
            NV_Begin();
            for (uint32_t i : items) Write(i, Pattern(i, 5));
            NV_Commit(nullptr);
        };
        struct Case {
            const char* what;
            void (*reset)();
            std::array<bool, 4> kept;
        };
        const Case cases[] = {
            {"flagged (bit 1)", &NV_ResetFlaggedItems, {false, true, true, false}},
            {"volatile (all but bit 2)", &NV_ResetVolatileItems, {false, false, true, false}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            set_all();
            NV_Begin();
            c.reset();
            NV_Commit(nullptr);
            WaitWrites();
            Reload();
            for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ItemSet(items[k]), c.kept[k]) << items[k];
        }
        // An owner clears bit 2 at run time: the item is no longer kept.
        *NV_GetItemDescriptor(15)->flags.get() = 0;
        set_all();
        NV_Begin();
        NV_ResetVolatileItems();
        NV_Commit(nullptr);
        EXPECT_FALSE(ItemSet(15));
        WaitWrites();
    });
}

// ---------------------------------------------------------------- load

TEST_F(NvStore, LoadAnswersToStoredFiles) {
    const std::string text = "QX4700_1.2.3.45";
    // Item 2 (id 47, flags 2), item 6 (id 242, flags 3: firmware-bound),
    // item 11 (id 58).
    const std::vector<Record> good = {{47, {0x11}}, {242, {0x22}}, {58, {0x33, 0x44}}};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::array<bool, 3> set;  // items 2, 6, 11
        bool changed;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", EncodeFile(text, good), {true, true, true}, false});
    cases.push_back({"no file", {}, {false, false, false}, false});
    cases.push_back({"version 42", EncodeFile(text, good, 42), {false, false, false}, false});
    {
        std::vector<uint8_t> f = EncodeFile(text, good);
        f[1] ^= 1;
        cases.push_back({"checksum off by one", f, {false, false, false}, false});
    }
    {
        std::vector<uint8_t> f = EncodeFile(text, good);
        f[35 + 6] = 0x12;  // inside item 2's record
        cases.push_back({"a byte changed in a record", f, {false, false, false}, false});
    }
    cases.push_back({"firmware differs in byte 9", EncodeFile("QX4700_1.3.3.45", good), {true, false, true}, true});
    cases.push_back({"firmware differs in bytes 15..30", EncodeFile(text + std::string(15, ' ') + "X", good),
                     {true, false, true}, true});
    cases.push_back({"firmware differs only in bytes 0..8", EncodeFile("AB4700_1.2.3.45", good),
                     {true, true, true}, false});
    cases.push_back({"an unknown id is skipped",
                     EncodeFile(text, {{47, {0x11}}, {48, {1, 2, 3, 4, 5}}, {242, {0x22}}, {58, {0x33, 0x44}}}),
                     {true, true, true}, false});
    cases.push_back({"a changed size keeps that item's default",
                     EncodeFile(text, {{47, {0x11}}, {242, {0x22, 0x23}}, {58, {0x33, 0x44}}}),
                     {true, false, true}, false});
    {
        std::vector<uint8_t> f = EncodeFile(text, good);
        f[f.size() - 1] = 1;  // end marker size 1
        f[1] = static_cast<uint8_t>(f[1] + 1);
        if (f[1] == 0) ++f[0];
        cases.push_back({"end marker with a size", f, {false, false, false}, false});
    }
    {
        // The value would end beyond page 127 (the class holds the pages up to it).
        std::vector<uint8_t> f = EncodeFile(text, {{47, {0x11}}, {48, std::vector<uint8_t>(65500, 0)}});
        f.resize(128 * 512);
        cases.push_back({"a value beyond the page limit", f, {false, false, false}, false});
    }
    {
        std::vector<uint8_t> f = EncodeFile(text, good);
        f.resize(f.size() - 6);  // no end marker: the rest reads 0xFF
        cases.push_back({"no end marker", f, {false, false, false}, false});
    }

    Run([&cases] {
        StartStore();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            WriteRaw(c.file);
            Reload();
            EXPECT_EQ(ItemSet(2), c.set[0]);
            EXPECT_EQ(ItemSet(6), c.set[1]);
            EXPECT_EQ(ItemSet(11), c.set[2]);
            EXPECT_EQ(ItemBytes(11), c.set[2] ? Bytes({0x33, 0x44}) : Bytes({0x00, 0x0C}));
            EXPECT_EQ(NV_FirmwareChanged(), c.changed);
            EXPECT_EQ(NV_GetWritesStarted(), 0u);  // a load writes nothing
            EXPECT_EQ(NV_GetNesting(), 0u);
        }
    });
    // No report was raised for any damaged file.
    EXPECT_EQ(spine::Crash().count, 0u);
}

TEST_F(NvStore, TheFileKeepsTheStoredFirmwareNameBytes) {
    Run([] {
        StartStore();
        WriteRaw(EncodeFile("AB4700_1.2.3.45", {{47, {0x11}}}));
        Reload();
        NV_Begin();
        Write(11, {1, 2});
        NV_Commit(nullptr);
        WaitWrites();
        // Bytes 0..8 of the stored text are kept; the rest is this firmware's.
        EXPECT_EQ(ReadRaw(1), Padded(EncodeFile("AB4700_1.2.3.45", {{47, {0x11}}, {58, {1, 2}}}), 512));
    });
}

TEST_F(NvStore, BeginBeforeTheLoadOpensNothing) {
    Run([] {
        EXPECT_FALSE(NV_Begin());
        EXPECT_EQ(NV_GetNesting(), 0u);
        EXPECT_EQ(ItemBytes(112), Bytes({0x50}));
        StartStore();
        EXPECT_TRUE(NV_Begin());
        NV_Commit(nullptr);
    });
}

TEST_F(NvStore, AChangeRecordQueuedTwiceIsAFatalStop) {
    ASSERT_EQ(Boot([] {
                  StartStore();
                  ResetRecords();
                  NV_Begin();
                  NV_Begin();
                  NV_Commit(&g_rec[0]);
                  NV_Commit(&g_rec[0]);
              }),
              plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);
}

}  // namespace

}  // namespace nv_store_test
