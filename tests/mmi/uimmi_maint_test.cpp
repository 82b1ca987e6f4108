// Maintenance commands and the crash-dump transfer: pieces of 150 bytes
// every 150 ms until a short final one, the notice without a file, the
// replies of unknown and unimplemented commands, and the pause while the
// file is deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyg/kernel/kapi.h"
#include "mmi/uimmi_maint.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_maint_test {

namespace {

using namespace switchtest;

// Stands in for the dump file; an empty string means there is none. OnMaint doesn't reset it, so
// each test sets or clears it before its first command.
std::string g_file;
bool g_format = false;
void (*g_delete_done)(void) = nullptr;

// The size counts the terminator, so at most size - 1 characters are copied, and the count
// returned leaves the NUL out. With a 300-byte file and a size of 151, offsets 0, 150 and 300
// return 150, 150 and 0.
uint32_t ReadDump(char* buffer, uint32_t offset, uint32_t size) {
    if (g_file.empty()) {
        // The notice exists only at offset 0. A read further on gives an empty string, which lets
        // a transfer that has already begun end without any text.
        const char* notice = offset == 0 ? "\"No error dump found\"" : "";
        const uint32_t n = static_cast<uint32_t>(std::strlen(notice));
        std::memcpy(buffer, notice, n + 1);
        return n;
    }
    // Both values are unsigned, so an offset past the end must be caught here; the subtraction
    // would wrap to a huge count.
    const uint32_t left = offset < g_file.size() ? static_cast<uint32_t>(g_file.size()) - offset : 0;
    const uint32_t n = left < size - 1 ? left : size - 1;
    std::memcpy(buffer, g_file.data() + offset, n);
    buffer[n] = '\0';
    return n;
}
// Only keeps the callback. The deletion stays open until the test calls g_delete_done itself,
// which is how the pause is held for as long as needed.
void DeleteDump(void (*done)(void)) { g_delete_done = done; }
void FormatStore(void) { g_format = true; }
constexpr UIMMI_DumpFileOps kOps{ReadDump, DeleteDump, FormatStore};

struct Piece {
    uint8_t final;
    uint32_t count;
    std::string data;
    uint64_t at;
};

// The lambda given to OnView captures nothing and reaches the body through the static b. A failed
// ASSERT returns from the body alone, so the reset and the removal of kOps still follow.
void OnMaint(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        UIMMI_MaintResetForTest();
        UIMMI_SetDumpFileOpsForTest(&kOps);
        g_format = false;
        g_delete_done = nullptr;
        b();
        UIMMI_MaintResetForTest();
        UIMMI_SetDumpFileOpsForTest(nullptr);
    });
}

// The 5 given to Msg and the 3 in byte 11 are the values Collect expects back in bytes 8 and 9 of
// each reply.
void Command(uint32_t command) {
    Bytes m = Msg(0x1CF0, 16, 5);
    m[11] = 3;
    Put32(m, 12, command);
    UIMMI_HandleMaintenanceCommand(AsMsg(m));
}

// Runs the engine's calls and collects the 0x1D4D sent, until a final one
// or the time limit (virtual time, 10 ms ticks).
std::vector<Piece> Collect(uint32_t limit_ms) {
    std::vector<Piece> out;
    for (uint32_t t = 0; t <= limit_ms; t += 10) {
        // The engine's calls run before the replies are fetched, so a piece sent in this tick is
        // collected and time-stamped in the same pass.
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        for (const Bytes& m : perstest::Numbered(SentToPers(), UIMMI_MSG_MAINTENANCE_REPLY)) {
            EXPECT_EQ(m.size(), UIMMI_MAINTENANCE_REPLY_SIZE);
            EXPECT_EQ(m[8], 5u);
            EXPECT_EQ(m[9], 3u);
            const uint16_t n = be::Get16(&m[14]);
            out.push_back(Piece{m[12], n, std::string(reinterpret_cast<const char*>(&m[16]), n), OS_GetTimeMs()});
            EXPECT_EQ(m[16 + n], 0u) << "terminated";
        }
        if (!out.empty() && out.back().final != 0) break;
        cyg_thread_delay(1);
    }
    return out;
}

TEST(Maintenance, DumpOf300BytesGoesInThreePieces150MsApart) {
    // Two full pieces use up the file exactly, so neither can be the short one that ends the
    // transfer; a third with count 0 has to follow.
    g_file = std::string(150, 'a') + std::string(150, 'b');
    OnMaint([] {
        Command(0);
        const auto pieces = Collect(1000);
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0].count, 150u);
        EXPECT_EQ(pieces[0].data, std::string(150, 'a'));
        EXPECT_EQ(pieces[1].count, 150u);
        EXPECT_EQ(pieces[1].data, std::string(150, 'b'));
        EXPECT_EQ(pieces[2].count, 0u);
        EXPECT_EQ(pieces[0].final + pieces[1].final, 0);
        EXPECT_EQ(pieces[2].final, 1u);
        EXPECT_GE(pieces[1].at - pieces[0].at, 150u);
        EXPECT_GE(pieces[2].at - pieces[1].at, 150u);
        EXPECT_EQ(UIMMI_IsDumpTransferActive(), 0u);
    });
}

TEST(Maintenance, RepliesWithoutATransfer) {
    struct Case {
        uint32_t command;
        const char* text;
    } const cases[] = {
        {0, "\"No error dump found\""},
        {9, "Invalid parameter."},
        {3, "Unimplemented"},
    };
    g_file.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        OnMaint([&c] {
            Command(c.command);
            const auto pieces = Collect(300);
            ASSERT_EQ(pieces.size(), 1u);
            EXPECT_EQ(pieces[0].final, 1u);
            EXPECT_EQ(pieces[0].data, c.text);
        });
    }
}

// Command 1 pauses the transfer until the file is deleted; it then ends
// with an empty final piece. A second start while it runs changes nothing.
TEST(Maintenance, DeleteDuringATransferPausesThenEndsEmpty) {
    g_file = std::string(400, 'x');
    OnMaint([] {
        Command(0);
        // One run of the engine's calls, not Collect, which would carry on to the final piece and
        // leave no transfer to interrupt.
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        ASSERT_EQ(perstest::Numbered(SentToPers(), UIMMI_MSG_MAINTENANCE_REPLY).size(), 1u);
        Command(0);
        Command(1);
        EXPECT_TRUE(g_format);
        ASSERT_NE(g_delete_done, nullptr);
        // 600 ms is four times the 150 ms spacing, so a transfer that was not paused would have
        // shown a piece.
        EXPECT_TRUE(Collect(600).empty()) << "paused";
        EXPECT_EQ(UIMMI_IsDumpTransferActive(), 1u);
        // The file must be gone before the callback resumes the transfer. The next read then gets
        // an empty string, as the first piece has moved the offset past 0, where the notice would
        // be returned.
        g_file.clear();
        g_delete_done();
        const auto pieces = Collect(300);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].count, 0u);
        EXPECT_EQ(pieces[0].final, 1u);
    });
}

}  // namespace

}  // namespace uimmi_maint_test
