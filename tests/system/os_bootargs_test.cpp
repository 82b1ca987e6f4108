// The boot loader's argument block: parsing at start and the reason strings
// written on the way back to the loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal/hal_io.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "system/os_bootargs.h"
#include "system/os_callafter.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/drivers/board_start.h"

namespace os_bootargs_test {

namespace {

using boardstart::WriteBootArgs;

uint8_t* Ram() { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase)); }

std::vector<std::string> ReadBlock() {
    uint32_t n;
    std::memcpy(&n, Ram(), 4);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t p;
        std::memcpy(&p, Ram() + bootargs::kArrayOffset + 4 * i, 4);
        out.emplace_back(reinterpret_cast<const char*>(static_cast<uintptr_t>(p)));
    }
    return out;
}

struct Parsed {
    bool b_form;
    uint8_t not_h, m, not_n, option, code, flag, mark_f, mark_s;
    bool operator==(const Parsed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    return os << "{b=" << p.b_form << " notH=" << int(p.not_h) << " m=" << int(p.m)
              << " notN=" << int(p.not_n) << " opt=" << int(p.option) << " code=" << int(p.code)
              << " flag=" << int(p.flag) << " F=" << int(p.mark_f) << " S=" << int(p.mark_s) << "}";
}

Parsed ParseNow() {
    const bool b = OS_ParseBootArgs();
    return Parsed{b, OS_GetBootArgNotH(), OS_GetBootArgM(), OS_GetBootArgNotN(),
                  OS_GetBootArgOption(), OS_GetBootArgCode(), OS_GetBootArgFlag(),
                  OS_GetBootArgMarks()[0], OS_GetBootArgMarks()[1]};
}

constexpr Parsed kDefaults{false, 0, 0, 1, 0, 'A', 0, 0, 0};

class BootArgs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::MapRamAnonymous());
        OS_BootArgsResetForTest();  // no values of an earlier test's parse
    }
    void TearDown() override { plat::UnmapRamFile(); }
};

// Each case runs in a child process: the parsed values are start-up state.
struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    Parsed expected;
};

TEST_F(BootArgs, ParsesBothFormsAndKeepsDefaultsOtherwise) {
    const ParseCase cases[] = {
        {"no block", {}, kDefaults},
        {"B form, four arguments: nothing parsed", {"LoadB", "SNx", "f", "P"}, {true, 0, 0, 1, 0, 'A', 0, 0, 0}},
        {"B form, H", {"LoadB", "HNx", "f", "-", "-C"}, {true, 0, 0, 1, 0, 'C', 'f', 0, 0}},
        {"B form, unknown letter is H", {"LoadB", "xNo", "", "-", "-D"}, {true, 0, 0, 1, 0, 'D', 0, 0, 0}},
        {"B form, S parses neither option nor N", {"LoadB", "SNo", "g", "-", "-A"}, {true, 1, 0, 1, 0, 'A', 'g', 0, 0}},
        {"B form, m with everything", {"LoadB", "mNo", "h", "-", "xK", "6", "7", "xSyF"}, {true, 1, 1, 0, 'o', 'K', 'h', 1, 1}},
        {"B form, n with '-' option and P", {"LoadB", "nN-", "i", "Pq", "-A"}, {true, 1, 1, 0, 0, 'A', 'i', 0, 0}},
        {"B form, short code string", {"LoadB", "q", "", "", ""}, {true, 1, 0, 1, 0, 0, 0, 0, 0}},
        {"other form", {"boot", "nNabc"}, {false, 1, 0, 0, 'a', 'b', 'c', 0, 0}},
        {"other form, m", {"boot", "mX"}, {false, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"other form, one argument", {"boot"}, kDefaults},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EXIT(
            {
                WriteBootArgs(c.args);
                const Parsed p = ParseNow();
                if (p == c.expected) std::exit(0);
                std::cerr << c.what << ": got " << p << " want " << c.expected;
                std::exit(1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// The start flag: set by a flag character the block gives; absent or the
// loader's empty-field '-' leave it 0.
TEST_F(BootArgs, StartFlagFollowsTheFlagCharacter) {
    struct Case {
        std::vector<std::string> args;
        uint8_t flag;
    } const cases[] = {
        {{}, 0},
        {{"LoadB", "HNx", "$", "-", "-C"}, 1},
        {{"LoadB", "HNx", "-", "-", "-C"}, 0},
        {{"LoadB", "HNx", "", "-", "-C"}, 0},
        {{"boot", "nNab!"}, 1},
        {{"boot", "nNab"}, 0},
    };
    for (const Case& c : cases) {
        OS_BootArgsResetForTest();
        WriteBootArgs(c.args);
        OS_ParseBootArgs();
        EXPECT_EQ(OS_GetBootStartFlag(), c.flag) << (c.args.size() > 2 ? c.args[2] : c.args.size() > 1 ? c.args[1] : "");
    }
}

TEST_F(BootArgs, LongMarkArgumentIsReportedPerCharacterPastTheLimit) {
    WriteBootArgs({"LoadB", "nA", "", "", "", "", "", std::string(300, 'x') + "S"});
    SYSERR_ResetForTest();
    const Parsed p = ParseNow();
    EXPECT_TRUE(p.b_form);
    EXPECT_EQ(p.mark_s, 1);
    // Raised before any log exists: buffered, in order, each with code 182.
    ASSERT_EQ(SYSERR_EarlyReportCount() + SYSERR_EarlyReportsDropped(), 45u);
    EXPECT_EQ(SYSERR_EarlyReportAt(0)->code, 182u);
    EXPECT_EQ(SYSERR_EarlyReportAt(0)->aux1, 256u);
    EXPECT_EQ(SYSERR_EarlyReportAt(1)->aux1, 257u);
}

TEST_F(BootArgs, DamagedPointersAreTakenAsMissingArguments) {
    WriteBootArgs({"LoadB", "nNo", "f", "-", "-C"});
    const uint32_t wild = 0x12345678;
    std::memcpy(Ram() + bootargs::kArrayOffset + 4, &wild, 4);  // the code string
    const Parsed p = ParseNow();
    EXPECT_TRUE(p.b_form);
    EXPECT_EQ(p.not_h, 0);  // no code string: 'H'
    EXPECT_EQ(p.code, 'C');
}

// Blocks whose pointer array lies at the top of the 32-bit address space: an
// address plus the array's length wraps past 0 and must not pass the bound
// (the start read 0xFFFFFFFC and crashed at every start). The arguments are
// missing, as with no array at all. Each runs in a child process: a wild
// read ends the child, not the test program.
struct WildBlock {
    const char* what;
    std::vector<uint8_t> head;  // the block's first bytes, as they lie in RAM
};

TEST_F(BootArgs, PointerArrayNearTheTopOfTheAddressSpaceIsTakenAsMissing) {
    const WildBlock cases[] = {
        {"one argument, array at 0xFFFFFFFC", {0x01, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0xFF}},
        {"two arguments, array at 0xFFFFFFF8", {0x02, 0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF}},
        {"ten arguments, array at 0xFFFFFFD8", {0x0A, 0x00, 0x00, 0x00, 0xD8, 0xFF, 0xFF, 0xFF}},
        {"array in the last word of RAM", {0x02, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0x7F, 0x40}},
    };
    for (const WildBlock& c : cases) {
        EXPECT_EXIT(
            {
                // What the same count with no pointer array at all gives.
                std::memset(Ram(), 0, 0x200);
                std::memcpy(Ram(), c.head.data(), 4);
                const Parsed missing = ParseNow();
                std::memcpy(Ram(), c.head.data(), c.head.size());
                const Parsed p = ParseNow();
                if (p == missing) std::exit(0);
                std::cerr << c.what << ": got " << p << " want " << missing;
                std::exit(1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

TEST_F(BootArgs, PersistentRamValidityByte) {
    std::memset(Ram(), 0, 0x400);
    EXPECT_EQ(OS_IsPersistRamValid(), 0);
    OS_SetPersistRamValid();
    EXPECT_EQ(OS_IsPersistRamValid(), 1);
    EXPECT_EQ(Ram()[0x204], 1);
}

// The reason strings written on the way to the boot loader, in the order the
// settings of one run allow ('E' becomes 'N' only once).
TEST_F(BootArgs, RebootWritesReasonStrings) {
    struct Step {
        std::function<void()> setup;
        std::vector<std::string> expected;
    };
    const std::vector<Step> steps = {
        {[] { OS_RebootToLoader('n', 2); }, {"VeroF", "nE~", "A", "C-#"}},
        {[] { OS_RebootToLoader('n', 7); }, {"VeroF", "nE-", "A", "C-"}},
        {[] { OS_RebootToLoader('S', 0); }, {"VeroF", "SE-", "A", "L"}},
        {[] { OS_SetRebootArg(3); OS_Reboot(); }, {"VeroF", "nE-", "A", "C-%"}},
        {[] { OS_SetRebootArg(0); OS_SetResetCodeB('Q'); OS_Reboot(); }, {"VeroF", "nE-", "Q", "L"}},
        {[] { OS_SetResetCodeNormal(); OS_SetResetCodeB('A'); OS_RebootToLoader('n', 2); }, {"VeroF", "nN~", "A", "C-#"}},
        {[] { OS_SetRebootReasonM(); OS_Reboot(); }, {"VeroF", "mN-", "U", "F"}},
        {[] { OS_RebootToLoader('q', 1); }, {"VeroF", "qN-", "A", "C-!"}},
    };
    OS_RebootResetForTest();  // the letters as at power-on: 'E' and 'A'
    for (const Step& s : steps) {
        WriteBootArgs({"old", "block", "with", "more", "strings", "than", "the", "new", "one"});
        Ram()[0x204] = 1;
        plat::BootConfig c;
        c.user_start = [&s] {
            OS_HeapInit();
            OS_TimerServiceInit();
            OS_CallAfterInit();
            s.setup();
        };
        ASSERT_EQ(plat::RunKernel(c), plat::RunEnd::kBootLoader);
        EXPECT_EQ(ReadBlock(), s.expected);
        uint32_t w;
        std::memcpy(&w, Ram() + 4, 4);
        EXPECT_EQ(w, 0x4000000Cu);
        std::memcpy(&w, Ram() + 8, 4);
        EXPECT_EQ(w, 0x40000038u);
        EXPECT_EQ(Ram()[0x204], 1) << "the validity byte is not the loader's";
        // The jump left the timers stopped, interrupts masked at the
        // controller and the watchdog at its reload value.
        const plat::Leon2State st = plat::Leon2Snapshot();
        EXPECT_EQ(st.timer1_control & 1, 0u);
        EXPECT_EQ(st.irq_mask, 0u);
        EXPECT_EQ(st.watchdog_expiry - plat::Now(), 0x190000u);
    }
}

}  // namespace

namespace {

// The maintenance command's clear: the first word of the block becomes 0,
// so the next parse finds no arguments; the rest of the block stays.
TEST_F(BootArgs, ClearingTheFirstWordLeavesNoArguments) {
    WriteBootArgs({"LoadB", "HNx", "f", "-", "-C"});
    ASSERT_EQ(ReadBlock().size(), 5u);
    uint32_t array = 0;
    std::memcpy(&array, Ram() + bootargs::kArrayPtrOffset, 4);
    OS_ClearBootArgWord();
    EXPECT_TRUE(ReadBlock().empty());
    uint32_t after = 0;
    std::memcpy(&after, Ram() + bootargs::kArrayPtrOffset, 4);
    EXPECT_EQ(after, array);
    EXPECT_EQ(ParseNow(), kDefaults);
}

}  // namespace

}  // namespace os_bootargs_test
