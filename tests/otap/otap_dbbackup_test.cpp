// Database backup files on a mounted file system: class 3 (8 pages) saved
// into a file and written back, and the restores that must leave the class
// as it was.
#include "otap/otap_dbbackup.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include "system/be_bytes.h"
#include "tests/otap/otap_engine_support.h"

namespace otap_dbbackup_test {

namespace {

using namespace otapengine;

constexpr uint32_t kClass = 3;
constexpr uint32_t kPages = 8;
const char* const kFile = "ru/u/db3";

volatile uint32_t g_result = 0xFF;
volatile bool g_done = false;
void Done(uint32_t result) {
    g_result = result;
    g_done = true;
}

uint32_t WaitResult() {
    while (!g_done) cyg_thread_delay(1);
    return g_result;
}

// The class's pages, 0xFF bytes where a page has no data.
std::vector<Bytes> ClassPages() {
    std::vector<Bytes> out;
    for (uint32_t p = 0; p < kPages; ++p) out.push_back(fstest::ReadPage(kClass, p));
    return out;
}

// Sets the class's pages: gen 0 leaves a page without data.
void SetClass(const std::vector<uint16_t>& gens) {
    fstest::Commit c{static_cast<uint8_t>(kClass), false, {}};
    for (uint32_t p = 0; p < kPages; ++p) c.pages.push_back({static_cast<uint16_t>(p), gens[p]});
    ASSERT_EQ(fstest::RunCommit(c), 0u);
}

uint32_t RunBackup() {
    g_done = false;
    fstest::Delete(kFile);
    EXPECT_EQ(fstest::Create(kFile), 0u);
    static FS_FileHandle* h;
    h = nullptr;
    if (FS_Open(&h, kFile) != 0) return 0xFE;
    static bool started;
    started = false;
    Client([] { started = OTAP_BackupClassToFile(kClass, h, &Done); });
    const uint32_t r = started ? WaitResult() : 0xFD;
    FS_Close(&h);
    return r;
}

uint32_t RunRestore(bool wipe) {
    g_done = false;
    static FS_FileHandle* h;
    h = nullptr;
    if (FS_Open(&h, kFile) != 0) return 0xFE;
    Client([wipe] { OTAP_RestoreClassFromFile(kClass, h, &Done, wipe); });
    const uint32_t r = WaitResult();
    FS_Close(&h);
    return r;
}

Bytes Record(uint32_t page, uint16_t gen) {
    Bytes r(4);
    be::Put32(r.data(), page);
    const Bytes data = fstest::Expected(kClass, page, gen);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

}  // namespace

TEST(OtapDbBackup, BackupHoldsTheUsedPagesAndRestoresThem) {
    Boot([] {
        Client([] { OTAP_DbBackupResetForTest(); });
        // Six pages in use: two batches of records, the second one short.
        SetClass({2, 0, 3, 4, 5, 6, 0, 7});
        const std::vector<Bytes> saved = ClassPages();
        EXPECT_EQ(RunBackup(), 1u);
        Bytes expected;
        const uint16_t gens[kPages] = {2, 0, 3, 4, 5, 6, 0, 7};
        for (uint32_t p = 0; p < kPages; ++p) {
            if (gens[p] == 0) continue;
            const Bytes r = Record(p, gens[p]);
            expected.insert(expected.end(), r.begin(), r.end());
        }
        EXPECT_EQ(FileBytes(kFile), expected);

        // Changed afterwards: page 2 freed, page 4 rewritten, page 6 new.
        SetClass({2, 0, 0, 4, 9, 6, 5, 7});
        EXPECT_EQ(RunRestore(false), 1u);
        std::vector<Bytes> now = ClassPages();
        for (uint32_t p : {0u, 2u, 3u, 4u, 5u, 7u}) EXPECT_EQ(now[p], saved[p]) << p;
        EXPECT_EQ(now[6], fstest::Expected(kClass, 6, 5));  // not in the file, kept

        EXPECT_EQ(RunRestore(true), 1u);  // wiped first: exactly the saved pages
        EXPECT_EQ(ClassPages(), saved);
    });
}

// The sync of the databases' classes ends only once a commit made before it
// is on flash: the commit's own completion (called when its version is
// durable) has run by then. The update sequencer relies on it before it
// starts the trial of replayed databases.
TEST(OtapDbBackup, SyncEndsAfterEarlierCommitsAreOnFlash) {
    Boot([] {
        Client([] { OTAP_DbBackupResetForTest(); });
        SetClass({1, 1, 1, 1, 1, 1, 1, 1});
        const uint32_t durable = fstest::g_shared.done;
        fstest::Commit c{static_cast<uint8_t>(kClass), false, {}};
        for (uint32_t p = 0; p < kPages; ++p) c.pages.push_back({static_cast<uint16_t>(p), 4});
        fstest::StartCommit(c);
        g_done = false;
        Client([] { OTAP_SyncDatabaseClasses(&Done); });
        EXPECT_EQ(WaitResult(), 1u);
        EXPECT_EQ(fstest::g_shared.done, durable + 1) << "the commit is on flash";
        fstest::WaitWhile(fstest::g_shared.busy);
        for (uint32_t p = 0; p < kPages; ++p) EXPECT_EQ(fstest::ReadPage(kClass, p), fstest::Expected(kClass, p, 4));
        // Nothing pending: it ends as well, and may run again.
        g_done = false;
        Client([] { OTAP_SyncDatabaseClasses(&Done); });
        EXPECT_EQ(WaitResult(), 1u);
    });
}

TEST(OtapDbBackup, EmptyClassGivesAnEmptyFileThatDoesNotRestore) {
    Boot([] {
        Client([] { OTAP_DbBackupResetForTest(); });
        SetClass({0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(RunBackup(), 1u);
        EXPECT_TRUE(FileBytes(kFile).empty());
        SetClass({1, 0, 0, 0, 0, 0, 0, 2});
        const std::vector<Bytes> before = ClassPages();
        EXPECT_EQ(RunRestore(true), 0u);  // refused before the wipe
        EXPECT_EQ(ClassPages(), before);
    });
}

TEST(OtapDbBackup, BadFilesEndWithZeroAndLeaveTheClass) {
    struct Case {
        const char* what;
        Bytes file;
        uint32_t result;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"two whole records", join({Record(1, 8), Record(5, 8)}), 1},
        {"one byte beyond two records", join({Record(1, 8), Record(5, 8), Bytes{0}}), 0},
        {"page number at the page count", join({Record(1, 8), Record(kPages, 8)}), 0},
        {"page number 0xFFFFFFFF", join({Record(1, 8), Record(0xFFFFFFFF, 8)}), 0},
        {"a truncated first record", Bytes(515, 0), 0},
    };
    Boot([&cases] {
        Client([] { OTAP_DbBackupResetForTest(); });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SetClass({1, 1, 1, 1, 1, 1, 1, 1});
            const std::vector<Bytes> before = ClassPages();
            PutFileBytes(kFile, c.file);
            EXPECT_EQ(RunRestore(false), c.result);
            std::vector<Bytes> expected = before;
            if (c.result == 1) {
                expected[1] = fstest::Expected(kClass, 1, 8);
                expected[5] = fstest::Expected(kClass, 5, 8);
            }
            EXPECT_EQ(ClassPages(), expected);
        }
    });
}

}  // namespace otap_dbbackup_test
