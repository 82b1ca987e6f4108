// File console commands: "cat" in chunks 50 ms apart (text and binary), a
// file deleted while "cat" prints it, "ls" in parts of the reply size, "rm", the
// volume summary and the usage text.
#include <string>
#include <vector>

#include "storage/fs_api_support.h"
#include "storage/fs_console.h"

namespace fs_console_test {

namespace {

using namespace fstest;

// One entry for each call of the reply sink. has_text keeps a null text apart from an empty
// string, since both are stored as "" in text.
struct Reply {
    std::string text;
    bool has_text;
    bool last;
    uint64_t ms;
};
std::vector<Reply> g_replies;

void Sink(const char* text, bool last) {
    g_replies.push_back({text != nullptr ? text : "", text != nullptr, last, plat::Now() / plat::kCountsPerMs});
}

// Looks only at the newest reply and returns at once if that one is already final, so a test
// clears g_replies before the next command it waits for. The one-tick delay lets other threads run
// between looks.
void WaitLast() {
    while (g_replies.empty() || !g_replies.back().last) cyg_thread_delay(1);
}

// The alphabet does not divide the chunk size, so chunks differ: byte 80 is 'c' (80 % 26 = 2) and
// byte 160 is 'e' (160 % 26 = 4). A repeated or swapped chunk would fail the comparison.
std::vector<uint8_t> Letters(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>('a' + i % 26);
    return v;
}

class FsConsole : public ::testing::Test {
protected:
    void SetUp() override {
        FreshDevice();
        // The list is shared by all tests of the file, so replies of the test before must go.
        g_replies.clear();
        FS_ConsoleSetReplySink(&Sink);
    }
};

TEST_F(FsConsole, CatSendsChunksFiftyMillisecondsApart) {
    const plat::RunEnd end = BootMounted([] {
        ASSERT_EQ(Create("t"), 0u);
        ASSERT_EQ(Write("t", 0, Letters(200)), 0u);
        // Both start at values the command must change, so the checks below prove that it wrote
        // them.
        bool now = true;
        uint32_t status = 9;
        EXPECT_EQ(FS_ConsoleFileCommand("cat", "t", nullptr, &now, &status), nullptr);
        EXPECT_FALSE(now);
        EXPECT_EQ(status, 0u);
        WaitLast();
        // 200 bytes make chunks of 80, 80 and 40.
        ASSERT_EQ(g_replies.size(), 3u);
        const std::string all(reinterpret_cast<const char*>(Letters(200).data()), 200);
        EXPECT_EQ(g_replies[0].text, all.substr(0, 80));
        EXPECT_EQ(g_replies[1].text, all.substr(80, 80));
        EXPECT_EQ(g_replies[2].text, all.substr(160));
        EXPECT_FALSE(g_replies[0].last);
        EXPECT_TRUE(g_replies[2].last);
        EXPECT_GE(g_replies[1].ms - g_replies[0].ms, 50u);
        EXPECT_LE(g_replies[1].ms - g_replies[0].ms, 70u);
        // Binary mode: 40 bytes become one reply of 80 digits.
        g_replies.clear();
        ASSERT_EQ(Create("bin"), 0u);
        // The two digits of 0xA5 differ and one is a letter, so swapped digits or lower case would
        // fail the comparison.
        ASSERT_EQ(Write("bin", 0, std::vector<uint8_t>(40, 0xA5)), 0u);
        FS_ConsoleFileCommand("cat", "bin", "b", &now, &status);
        WaitLast();
        ASSERT_EQ(g_replies.size(), 1u);
        std::string hex;
        for (int i = 0; i < 40; ++i) hex += "A5";
        EXPECT_EQ(g_replies[0].text, hex);
        EXPECT_TRUE(g_replies[0].last);
        // An empty file gives one reply without text.
        g_replies.clear();
        ASSERT_EQ(Create("empty"), 0u);
        FS_ConsoleFileCommand("cat", "empty", nullptr, &now, &status);
        WaitLast();
        ASSERT_EQ(g_replies.size(), 1u);
        // The sink got a null pointer here, not an empty string.
        EXPECT_FALSE(g_replies[0].has_text);
        // This error comes back as the return value, so there is no reply to wait for.
        EXPECT_STREQ(FS_ConsoleFileCommand("cat", "missing", nullptr, &now, &status), "Error: file not found");
        // A null return has two meanings that only status tells apart: 0 with replies to follow,
        // as for "t" above, or 3 for a command that was not accepted, here for want of a file
        // name.
        EXPECT_EQ(FS_ConsoleFileCommand("cat", nullptr, nullptr, &now, &status), nullptr);
        EXPECT_EQ(status, 3u);
    });
    // A failed ASSERT inside the lambda leaves only the lambda, so the end of the run and the
    // crash count are still checked.
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsConsole, CatOfAFileDeletedWhilePrintingEndsWithAnErrorLine) {
    const plat::RunEnd end = BootMounted([] {
        ASSERT_EQ(Create("t"), 0u);
        // 1000 bytes would take 13 replies (12 of 80 bytes and one of 40). After the first, about
        // 600 ms of printing remain, in which the delete and the create must fall.
        ASSERT_EQ(Write("t", 0, Letters(1000)), 0u);
        bool now = true;
        uint32_t status = 9;
        FS_ConsoleFileCommand("cat", "t", nullptr, &now, &status);
        while (g_replies.empty()) cyg_thread_delay(1);
        ASSERT_EQ(Delete("t"), 0u);
        // The entry page goes to a new file meanwhile.
        ASSERT_EQ(Create("u"), 0u);
        WaitLast();
        EXPECT_EQ(g_replies.back().text, "Error: file changed while printing");
        // Fewer than the 13 replies of a whole print, so the command stopped early.
        EXPECT_LT(g_replies.size(), 13u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsConsole, ListRemoveAndVolumeSummary) {
    const plat::RunEnd end = BootMounted([] {
        bool now = false;
        uint32_t status = 9;
        EXPECT_STREQ(FS_ConsoleFileCommand(nullptr, nullptr, nullptr, &now, &status),
                     "File related commands: ls <prefix>, cat <filename> <mode - b for binary>, rm <filename>");
        EXPECT_TRUE(now);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(Create("SMLOG/1/file-" + std::to_string(i), 10), 0u);
        // Outside the listed prefix, so it must not show in the listing; it is removed further
        // down.
        ASSERT_EQ(Create("other"), 0u);
        FS_ConsoleFileCommand("ls", "SMLOG/", nullptr, &now, &status);
        EXPECT_FALSE(now);
        WaitLast();
        // 20 lines of 25 or 26 characters: two parts of whole lines, the
        // second a list period after the first and the only final one.
        ASSERT_EQ(g_replies.size(), 2u);
        std::string all;
        for (const Reply& r : g_replies) {
            // The listing has 10 * 25 + 10 * 26 = 510 characters. At most 13 whole lines fit in
            // 340 (250 + 78 = 328), which leaves at least 7 for the second part.
            EXPECT_LE(r.text.size(), 340u);
            EXPECT_EQ(r.text.substr(r.text.size() - 2), "\r\n");
            all += r.text;
        }
        EXPECT_FALSE(g_replies[0].last);
        EXPECT_TRUE(g_replies[1].last);
        EXPECT_GE(g_replies[1].ms - g_replies[0].ms, 250u);
        // The lines are expected in the order of creation, so file-2 comes before file-10.
        std::string lines;
        for (int i = 0; i < 20; ++i) lines += "      10 SMLOG/1/file-" + std::to_string(i) + "\r\n";
        EXPECT_EQ(all, lines);
        // A prefix no name has: one final reply without lines.
        g_replies.clear();
        FS_ConsoleFileCommand("ls", "none/", nullptr, &now, &status);
        WaitLast();
        ASSERT_EQ(g_replies.size(), 1u);
        // The sink stores a null text as "" too, so this holds for either form.
        EXPECT_EQ(g_replies[0].text, "");
        g_replies.clear();
        FS_ConsoleFileCommand("rm", "missing", nullptr, &now, &status);
        WaitLast();
        EXPECT_EQ(g_replies.back().text, "Delete failed");
        FS_ConsoleFileCommand("rm", "other", nullptr, &now, &status);
        while (g_replies.size() < 2) cyg_thread_delay(1);
        EXPECT_EQ(g_replies.back().text, "File deleted");
        const char* summary = FS_ConsoleVolumeCommand("", &now, &status);
        ASSERT_NE(summary, nullptr);
        // The free count is read from the volume, not fixed, and must not change between the
        // summary and this call. The 20 files are the 21 created less "other".
        FS_VolumeInfo info{};
        FS_GetVolumeInfo(&info);
        char want[128];
        std::snprintf(want, sizeof want, "[ZudEV V4] %5u/%5u blks free (blk= 512 bytes)   20 files",
                      info.free_pages, 3177u);
        EXPECT_STREQ(summary, want);
        EXPECT_EQ(FS_ConsoleFileCommand("mv", "a", "b", &now, &status), nullptr);
        EXPECT_EQ(status, 3u);
        EXPECT_EQ(FS_ConsoleVolumeCommand("other", &now, &status), nullptr);
        EXPECT_EQ(status, 3u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// A directory entry's link reading 0xFFFF (bytes changed on the flash)
// once stopped the radio in the volume summary's walk of the chain. The
// walk reports the link and counts the files up to it; listing ends there
// too, and the files before it stay readable.
TEST_F(FsConsole, VolumeSummaryEndsAtALinkBeyondTheClass) {
    // Static, so that the lambdas can use them without captures; they carry the page and the count
    // of the first boot to the patch and to the second boot.
    static uint32_t second, files;
    ASSERT_EQ(BootMounted([] {
                  for (const char* name : {"one", "two", "three"}) ASSERT_EQ(Create(name, 10), 0u);
                  FS_FileHandle* h = nullptr;
                  ASSERT_EQ(FS_Open(&h, "two"), 0u);
                  second = h->entry_page;
                  FS_Close(&h);
                  FS_VolumeInfo info{};
                  ASSERT_EQ(FS_GetVolumeInfo(&info), 0u);
                  files = info.files;  // "three" ends the chain
              }),
              plat::RunEnd::kStopped);
    plat::NorFlash* dev = plat::MappedNorFlash();
    const uint8_t link[2] = {0xFF, 0xFF};
    // Both bytes are 0xFF, so the link reads 0xFFFF in either byte order. The entry of "two" is
    // changed between the boots, while no file system runs.
    dev->PokeBytes(DirectoryPageAddress(dev, second) + FS_HEADER_BYTES + FS_DIR_ENTRY_LINK, link, 2);
    dev->PowerOn();
    SYSERR_ResetForTest();
    ASSERT_EQ(BootMounted([] {
                  Sync();
                  bool now = false;
                  uint32_t status = 9;
                  const char* summary = FS_ConsoleVolumeCommand("", &now, &status);
                  ASSERT_NE(summary, nullptr);
                  // The leading space keeps a longer number from matching: " 2 files" is not found
                  // in "12 files".
                  EXPECT_NE(std::string(summary).find(" " + std::to_string(files - 1) + " files"), std::string::npos)
                      << summary;
                  uint32_t holder = 0, at = 0;
                  EXPECT_TRUE(Reported(FS_ERR_ENTRY_LINK_BEYOND_CLASS, &holder, &at));
                  // The report names the page that holds the bad link and, below, the value read
                  // from it.
                  EXPECT_EQ(holder, second);
                  EXPECT_EQ(at, 0xFFFFu);
                  const auto listed = List();
                  ASSERT_EQ(listed.size(), files - 1);
                  // "two" itself is still listed, since only its link onward is bad; "three" is
                  // the one file lost.
                  EXPECT_EQ(listed.back(), (std::pair<std::string, uint32_t>{"two", 10}));
                  EXPECT_TRUE(FS_Exists("one"));
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace

}  // namespace fs_console_test
