// File API: layouts at their size thresholds, names of 32 bytes, rename onto
// an existing name, writes posted at the handle's position, running out of
// pages, erase on mount, and random operations compared with a reference
// model after every step and after restarts.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/fs_api_support.h"
#include "system/os_heap.h"

namespace fs_api_test {

namespace {

using namespace fstest;

std::vector<uint8_t> Bytes(uint32_t length, uint32_t seed) {
    std::vector<uint8_t> v(length);
    for (uint32_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(seed * 17 + i * 3 + (i >> 9));
    return v;
}

class FsApi : public ::testing::Test {
protected:
    void SetUp() override { dev = FreshDevice(); }
    plat::NorFlash* dev = nullptr;
};

TEST_F(FsApi, BlankVolumeIsFormattedWithTheVolumeRecord) {
    const plat::RunEnd end = BootMounted([] {
        FS_VolumeInfo info{};
        ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
        EXPECT_EQ(info.total_pages, 3177u);
        EXPECT_EQ(info.free_pages, 3176u);
        EXPECT_EQ(info.files, 0u);
        std::vector<uint8_t> page = ReadPage(6, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data())), "VIRE_V4_VOL");
        EXPECT_EQ(FS_GetU32(&page[16]), 3177u);
        EXPECT_EQ(FS_GetU16(&page[32]), 0u);
        // Pages 1..3176 went into the pool; 13 of them became its index
        // pages (page 238 took over the single index, then one per 256).
        EXPECT_EQ(FS_GetU32(&page[34]), (3176u - 13) * 512);
        EXPECT_EQ(FS_GetU16(&page[38]), 238u);
        const std::vector<uint8_t> index0 = ReadPage(6, 238);
        EXPECT_EQ(FS_GetU16(&index0[0]), 1u);
        EXPECT_EQ(FS_GetU16(&index0[2 * 237]), 239u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsApi, SizeThresholdsKeepContentAcrossLayouts) {
    const plat::RunEnd end = BootMounted([] {
        for (uint32_t size : {0u, 1u, 474u, 475u, 1024u, 121344u, 121345u}) {
            const std::string name = "t/" + std::to_string(size);
            ASSERT_EQ(Create(name), 0u) << size;
            const std::vector<uint8_t> data = Bytes(size, size);
            if (size != 0) {
                ASSERT_EQ(Write(name, 0, data), 0u) << size;
            }
            std::vector<uint8_t> back;
            ASSERT_TRUE(ReadAll(name, &back));
            EXPECT_EQ(back, data) << size;
        }
        // The entry page of a 475-byte file holds one data page number.
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, "t/475"), 0u);
        std::vector<uint8_t> entry = ReadPage(6, h->entry_page);
        EXPECT_EQ(FS_GetU32(&entry[34]), 475u);
        FS_Close(&h);
        // Deleting the big files gives every page back.
        ASSERT_EQ(Delete("t/121345"), 0u);
        ASSERT_EQ(Delete("t/121344"), 0u);
        FS_VolumeInfo info{};
        FS_GetVolumeInfo(&info);
        EXPECT_EQ(info.files, 5u);
        EXPECT_EQ(info.free_pages, 3176u - 5 - 1 - 2);  // entries, 475 and 1024 bytes
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// The free count of the volume summary follows the pool's layout: a file
// reserved to leave the pool at a given number of pages gives that count,
// also at 238, where the pool's single index has just moved into its first
// index page (237 data pages and that index page).
TEST_F(FsApi, TheFreeCountFollowsThePoolThroughItsLayouts) {
    const plat::RunEnd end = BootMounted([] {
        for (uint32_t free : {258u, 239u, 238u, 237u, 236u}) {
            // Pages a file of d data pages holds: its entry, the data pages
            // and, past 237 of them, one index page per 256.
            uint32_t d = 0;
            while (1 + d + (d > 237 ? (d + 255) / 256 : 0) < 3176 - free) ++d;
            ASSERT_EQ(1 + d + (d + 255) / 256, 3176 - free);
            ASSERT_EQ(Create("f", d * 512), 0u) << free;
            FS_VolumeInfo info{};
            ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
            EXPECT_EQ(info.free_pages, free);
            EXPECT_EQ(info.files, 1u);
            ASSERT_EQ(Delete("f"), 0u);
            ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
            EXPECT_EQ(info.free_pages, 3176u);
        }
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsApi, NamesRenameAndPositions) {
    const plat::RunEnd end = BootMounted([] {
        const std::string long_name(32, 'n');
        ASSERT_EQ(Create(long_name, 1000), 0u);
        std::vector<uint8_t> back;
        ASSERT_TRUE(ReadAll(long_name, &back));
        EXPECT_EQ(back, std::vector<uint8_t>(1000, 0xFF));
        ASSERT_EQ(Create("a"), 0u);
        ASSERT_EQ(Write("a", 0, Bytes(10, 1)), 0u);
        // Rename onto an existing name replaces that file.
        EXPECT_EQ(Rename("a", long_name), 0u);
        ASSERT_TRUE(ReadAll(long_name, &back));
        EXPECT_EQ(back, Bytes(10, 1));
        EXPECT_FALSE(FS_Exists("a"));
        // A missing current name changes nothing.
        EXPECT_EQ(Rename("missing", long_name), 4u);
        EXPECT_TRUE(FS_Exists(long_name.c_str()));
        EXPECT_EQ(Delete("missing"), 4u);
        // Two writes at the handle's position land one after the other.
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, long_name.c_str()), 0u);
        FS_Seek(h, 10);
        static FS_Request w1, w2;
        static uint8_t d1[3] = {1, 2, 3}, d2[2] = {4, 5};
        static volatile int done = 0;
        done = 0;
        for (auto [r, d, n] : {std::tuple{&w1, d1, 3u}, std::tuple{&w2, d2, 2u}}) {
            std::memset(r, 0, sizeof *r);
            r->operand1 = OS_PtrToU32(h);
            r->operand2 = FS_POSITION_CURRENT;
            r->length = n;
            r->data = d;
            r->completion = OS_FnToU32<FS_RequestCompletion>([](uint32_t, FS_Request*, uint32_t) { done = done + 1; });
            ASSERT_EQ(FS_PostWrite(r), 0u);
        }
        EXPECT_EQ(FS_Tell(h), 15u);
        while (done < 2) cyg_thread_delay(1);
        FS_Close(&h);
        ASSERT_TRUE(ReadAll(long_name, &back));
        std::vector<uint8_t> want = Bytes(10, 1);
        want.insert(want.end(), {1, 2, 3, 4, 5});
        EXPECT_EQ(back, want);
        EXPECT_EQ(List("n"), (std::vector<std::pair<std::string, uint32_t>>{{long_name, 15}}));
        EXPECT_TRUE(List("x").empty());
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsApi, OutOfPagesCompletesWithFiveAndKeepsTheFile) {
    const plat::RunEnd end = BootMounted([] {
        ASSERT_EQ(Create("big"), 0u);
        ASSERT_EQ(Write("big", 0, Bytes(100, 2)), 0u);
        // More pages than class 6 has.
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, "big"), 0u);
        EXPECT_EQ(WriteTo(h, 3200u * 512, nullptr, 1), 5u);
        FS_Close(&h);
        std::vector<uint8_t> back;
        ASSERT_TRUE(ReadAll("big", &back));
        EXPECT_EQ(back, Bytes(100, 2));
        FS_VolumeInfo info{};
        FS_GetVolumeInfo(&info);
        EXPECT_EQ(info.free_pages, 3175u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsApi, EraseOnMountKeepsFilesUntilTheNextStart) {
    ASSERT_EQ(BootMounted([] {
                  ASSERT_EQ(Create("keep", 10), 0u);
                  Prepare(OS_FnToU32(&RequestDone));
                  ASSERT_EQ(FS_PostEraseOnMount(&g_api.request), 0u);
                  WaitDone();
                  EXPECT_EQ(g_api.code, 0u);
                  EXPECT_TRUE(FS_Exists("keep"));
              }),
              plat::RunEnd::kStopped);
    dev->PowerOn();
    ASSERT_EQ(BootMounted([] { EXPECT_FALSE(FS_Exists("keep")); }), plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
}

// A damaged free-page pool (bytes changed on the flash, no power cut leaves
// it) once stopped the radio: the next file opened for writing took a page
// number beyond the directory's class, or handed out a page a file still
// held. The mount checks the pool against the files, reports the damage
// and rebuilds the pool; files stay intact and new ones can be written.
TEST_F(FsApi, DamagedFreePoolIsReportedAndRebuiltFromTheFiles) {
    static uint32_t keep_entry, last_index, last_slot, free_before;
    ASSERT_EQ(BootMounted([] {
                  ASSERT_EQ(Create("keep"), 0u);
                  ASSERT_EQ(Write("keep", 0, Bytes(2000, 9)), 0u);
                  FS_FileHandle* h = nullptr;
                  ASSERT_EQ(FS_Open(&h, "keep"), 0u);
                  keep_entry = h->entry_page;
                  FS_Close(&h);
                  // The pool's last data page, the next one taken, lies in
                  // its last index page.
                  const std::vector<uint8_t> page0 = ReadPage(6, 0);
                  const uint32_t n = FS_GetU32(&page0[34]) / 512;
                  last_index = FS_GetU16(&page0[38 + 2 * ((n - 1) / 256)]);
                  last_slot = (n - 1) % 256;
                  FS_VolumeInfo info{};
                  ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
                  free_before = info.free_pages;
              }),
              plat::RunEnd::kStopped);
    const std::vector<uint8_t> image = Snapshot(dev);
    const auto poke16 = [this](uint32_t address, uint16_t value) {
        const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        dev->PokeBytes(address, b, 2);
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        uint32_t first_wrong;
    };
    const Case cases[] = {
        {"the last index page's header zeroed: its slots read 0xFFFF",
         [&] { poke16(DirectoryPageAddress(dev, last_index), 0); }, 0xFFFF},
        {"a slot naming a page beyond the class",
         [&] { poke16(DirectoryPageAddress(dev, last_index) + 4 + 2 * last_slot, 3177); }, 3177},
        {"a slot naming the entry page of a file",
         [&] { poke16(DirectoryPageAddress(dev, last_index) + 4 + 2 * last_slot, static_cast<uint16_t>(keep_entry)); },
         keep_entry},
        {"a slot naming page 0", [&] { poke16(DirectoryPageAddress(dev, last_index) + 4 + 2 * last_slot, 0); }, 0},
        {"a pool size beyond the class", [&] { poke16(DirectoryPageAddress(dev, 0) + 4 + 34, 0x0100); }, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->PowerOn();
        Restore(dev, image);
        c.damage();
        for (int boot = 0; boot < 2; ++boot) {
            SYSERR_ResetForTest();
            static bool reported;
            static uint32_t aux2;
            ASSERT_EQ(BootMounted([] {
                          Sync();
                          reported = Reported(FS_ERR_POOL_PAGE_BEYOND_CLASS, nullptr, &aux2);
                          FS_VolumeInfo info{};
                          ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
                          EXPECT_EQ(info.free_pages, free_before);
                          ASSERT_EQ(Create("new"), 0u);
                          ASSERT_EQ(Write("new", 0, Bytes(3000, 4)), 0u);
                          std::vector<uint8_t> back;
                          ASSERT_TRUE(ReadAll("keep", &back));
                          EXPECT_EQ(back, Bytes(2000, 9));
                          ASSERT_TRUE(ReadAll("new", &back));
                          EXPECT_EQ(back, Bytes(3000, 4));
                          ASSERT_EQ(Delete("new"), 0u);
                      }),
                      plat::RunEnd::kStopped);
            ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
            // Reported once; the rebuilt pool passes the next start's check.
            EXPECT_EQ(reported, boot == 0) << "boot " << boot;
            if (boot == 0) {
                EXPECT_EQ(aux2, c.first_wrong);
            }
            dev->PowerOn();
        }
    }
}

// A file whose data slot (single-index layout) or index page (indexed
// layout) names a page beyond the directory's class: reading it once
// stopped the radio. The read is refused with FS_RESULT_DAMAGED and
// reported; the pages before the damage still read.
TEST_F(FsApi, ReadThroughADamagedIndexIsRefused) {
    static uint32_t entries[2];
    const uint32_t sizes[2] = {2000, 121345};  // 4 data pages in the entry; 238 behind one index page
    static const uint32_t* sizes_p;
    sizes_p = sizes;
    ASSERT_EQ(BootMounted([] {
                  for (uint32_t i = 0; i < 2; ++i) {
                      const std::string name = "f" + std::to_string(i);
                      ASSERT_EQ(Create(name), 0u);
                      ASSERT_EQ(Write(name, 0, Bytes(sizes_p[i], i)), 0u);
                      FS_FileHandle* h = nullptr;
                      ASSERT_EQ(FS_Open(&h, name.c_str()), 0u);
                      entries[i] = h->entry_page;
                      FS_Close(&h);
                  }
              }),
              plat::RunEnd::kStopped);
    // Slot 1 of the small file, the index slot of the large one.
    const uint32_t slots[2] = {FS_DIR_ENTRY_DATA + 2, FS_DIR_ENTRY_DATA};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t b[2] = {0x0C, 0x69};  // 3177, the class's first page beyond
        dev->PokeBytes(DirectoryPageAddress(dev, entries[i]) + 4 + slots[i], b, 2);
    }
    SYSERR_ResetForTest();
    static uint32_t whole[2], first[2], aux1[2], aux2[2];
    static bool reported[2];
    ASSERT_EQ(BootMounted([] {
                  for (uint32_t i = 0; i < 2; ++i) {
                      SYSERR_ResetForTest();
                      const std::string name = "f" + std::to_string(i);
                      FS_FileHandle* h = nullptr;
                      ASSERT_EQ(FS_Open(&h, name.c_str()), 0u);
                      whole[i] = FS_Read(h, 0, sizes_p[i], g_api.data);
                      reported[i] = Reported(FS_ERR_DATA_PAGE_BEYOND_CLASS, &aux1[i], &aux2[i]);
                      first[i] = FS_Read(h, 0, 512, g_api.data);
                      FS_Close(&h);
                  }
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(whole[i], FS_RESULT_DAMAGED) << i;
        EXPECT_TRUE(reported[i]) << i;
        EXPECT_EQ(aux1[i], entries[i]) << i;
        EXPECT_EQ(aux2[i], i == 0 ? 3177u : 0xFFFFu) << i;
    }
    EXPECT_EQ(first[0], FS_RESULT_OK) << "the page before the damaged slot";
}

// Random operations against a model, compared after every step and after
// each restart.
TEST_F(FsApi, RandomOperationsMatchAModelAcrossRestarts) {
    std::map<std::string, std::vector<uint8_t>> model;
    std::mt19937 rng(7);
    const std::vector<std::string> names = {"a", "b", "SMLOG/1/x", "err/1", std::string(32, 'z'), "ru/t/1"};
    auto check = [&] {
        for (const auto& n : names) {
            std::vector<uint8_t> back;
            const bool exists = ReadAll(n, &back);
            auto it = model.find(n);
            ASSERT_EQ(exists, it != model.end()) << n;
            if (exists) {
                ASSERT_EQ(back, it->second) << n;
            }
        }
    };
    uint32_t step = 0;
    for (int boot = 0; boot < 3; ++boot) {
        if (boot > 0) dev->PowerOn();
        SYSERR_ResetForTest();
        const plat::RunEnd end = BootMounted([&] {
            // The mount's check of the free-page pool finds what the
            // requests left sound.
            Sync();
            EXPECT_FALSE(Reported(FS_ERR_POOL_PAGE_BEYOND_CLASS)) << "boot " << boot;
            check();
            for (int i = 0; i < 40; ++i, ++step) {
                const std::string& n = names[rng() % names.size()];
                const uint32_t kind = rng() % 10;
                if (kind < 2) {
                    const uint32_t reserve = rng() % 3 == 0 ? rng() % 1200 : 0;
                    ASSERT_EQ(Create(n, reserve), 0u);
                    model[n] = std::vector<uint8_t>(reserve, 0xFF);
                } else if (kind < 7) {
                    const uint32_t pos = rng() % 1500;
                    const uint32_t len = 1 + rng() % 700;
                    const std::vector<uint8_t> data = Bytes(len, step);
                    const uint32_t code = Write(n, pos, data);
                    auto it = model.find(n);
                    if (it == model.end()) {
                        ASSERT_EQ(code, 4u);
                    } else {
                        ASSERT_EQ(code, 0u);
                        if (it->second.size() < pos + len) it->second.resize(pos + len, 0xFF);
                        std::copy(data.begin(), data.end(), it->second.begin() + pos);
                    }
                } else if (kind < 8) {
                    const uint32_t code = Delete(n);
                    ASSERT_EQ(code, model.erase(n) != 0 ? 0u : 4u);
                } else {
                    const std::string& to = names[rng() % names.size()];
                    const uint32_t code = Rename(n, to);
                    if (model.count(n) == 0 || n == to) {
                        ASSERT_EQ(code, 4u);
                    } else {
                        ASSERT_EQ(code, 0u);
                        model[to] = model[n];
                        model.erase(n);
                    }
                }
                check();
            }
        });
        ASSERT_EQ(end, plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " step " << step;
    }
}

// The ready-made completions: a heap request freed (then the user
// function), and a write whose handle and data are released before the
// caller's semaphore is posted.
TEST_F(FsApi, ReadyMadeCompletionsReleaseWhatTheyOwn) {
    const plat::RunEnd end = BootMounted([] {
        ASSERT_EQ(Create("c", 4), 0u);
        static volatile bool called = false;
        called = false;
        auto* del = static_cast<FS_Request*>(OS_Malloc(sizeof(FS_Request)));
        std::memset(del, 0, sizeof *del);
        static char name[] = "missing";
        del->operand1 = OS_PtrToU32(name);
        del->completion = OS_FnToU32<FS_RequestCompletion>(&FS_CompleteFreeRequest);
        del->user = OS_FnToU32<void()>([] { called = true; });
        ASSERT_EQ(FS_PostDelete(del), 0u);
        while (!called) cyg_thread_delay(1);

        static cyg_sem_t sem;
        cyg_semaphore_init(&sem, 0);
        static FS_Request write;
        std::memset(&write, 0, sizeof write);
        FS_FileHandle* h = nullptr;
        ASSERT_EQ(FS_Open(&h, "c"), 0u);
        auto* data = static_cast<uint8_t*>(OS_Malloc(3));
        data[0] = 1, data[1] = 2, data[2] = 3;
        write.operand1 = OS_PtrToU32(h);
        write.operand2 = 1;
        write.length = 3;
        write.data = data;
        write.user = OS_PtrToU32(&sem);
        write.completion = OS_FnToU32<FS_RequestCompletion>(&FS_CompleteWriteAndSignal);
        ASSERT_EQ(FS_PostWrite(&write), 0u);
        cyg_semaphore_wait(&sem);
        EXPECT_EQ(write.data.get(), nullptr);
        std::vector<uint8_t> back;
        ASSERT_TRUE(ReadAll("c", &back));
        EXPECT_EQ(back, (std::vector<uint8_t>{0xFF, 1, 2, 3}));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace

}  // namespace fs_api_test
