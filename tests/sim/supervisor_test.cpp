/*
 * Checks the supervisor that starts one boot after another, without running a real boot: a fake
 * launcher stands in for the child and returns scripted results. The first tests exercise the pure
 * helpers, which build and read back the argument block and choose the loader's letter. The
 * fixture then drives RunSupervisor over a list of scripted boots; the RAM file in the data folder
 * is the state passed from boot to boot. Run records the request and the RAM found at each launch,
 * then lets the scripted firmware change that RAM before the result goes back. Tests set config_
 * before calling Run and afterwards judge the exit code, the launches and the log text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/supervisor.h"

namespace sim {
namespace supervisor_test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Copies with memcpy because the offset need not be aligned for a uint32_t. There is no bounds
// check, so offset + 4 must not exceed the size of the vector. The value is read in the host's
// byte order.
uint32_t U32At(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// ---- the argument block image

TEST(ArgBlockTest, LoaderBlockLayout) {
    const ArgBlockBytes block = BuildArgBlock({"LoadB", "S", "-", "-", "-A"});
    const std::vector<uint8_t> b(block.begin(), block.end());
    EXPECT_EQ(U32At(b, 0x000), 5u);
    // The pointers stored in the block are addresses, not offsets: the block lies at 0x40000000,
    // so 0x4000000C means offset 0x00C, where the pointer array starts.
    EXPECT_EQ(U32At(b, 0x004), 0x4000000Cu);
    EXPECT_EQ(U32At(b, 0x008), 0x40000038u);
    // Each pointer is the one before plus the string's length and its NUL: "LoadB" takes 6 bytes
    // from 0x3C, so "S" is at 0x42, and the one-character strings after it take 2 bytes each,
    // giving 0x44, 0x46 and 0x48.
    const uint32_t expected_ptrs[] = {0x4000003C, 0x40000042, 0x40000044, 0x40000046, 0x40000048};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(U32At(b, 0x00C + 4 * i), expected_ptrs[i]) << i;
    }
    // The array has eleven words, from 0x00C up to the word at 0x034. Those without a string must
    // be zero, so that nothing left there looks like a pointer.
    for (unsigned i = 5; i < 11; ++i) {
        EXPECT_EQ(U32At(b, 0x00C + 4 * i), 0u) << i;
    }
    EXPECT_EQ(U32At(b, 0x038), 0u);
    // sizeof counts the literal's own closing NUL, so the comparison covers 15 bytes and the
    // terminator of "-A" is checked too.
    const char strings[] = "LoadB\0S\0-\0-\0-A";
    EXPECT_EQ(std::memcmp(b.data() + 0x3C, strings, sizeof strings), 0);
    EXPECT_EQ(ParseArgBlock(b), (Strings{"LoadB", "S", "-", "-", "-A"}));
}

TEST(ArgBlockTest, StringsThatDoNotFitAreDropped) {
    // The string area runs from 0x3C; a string must end (its NUL) before 0x1FF.
    const size_t room = 0x1FF - 0x3C;  // a string this long alone would have its NUL at 0x1FF
    struct Case {
        Strings args;
        Strings kept;
    };
    // One string more than the block holds. "0" to "10" need few bytes, so it is the limit of ten
    // arguments that drops the last one here, not the string area.
    Strings eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(std::to_string(i));
    const Case cases[] = {
        {eleven, Strings(eleven.begin(), eleven.begin() + 10)},
        {{std::string(room - 1, 'a')}, {std::string(room - 1, 'a')}},  // NUL at 0x1FE: fits
        {{std::string(room, 'a')}, {}},                                // NUL at 0x1FF: does not
        {{"x", std::string(room, 'b'), "y"}, {"x"}},                   // appending stops there
    };
    // Reading the block back shows that a dropped string is also left out of the count; otherwise
    // the parser would return an extra entry for it.
    for (const auto& c : cases) {
        const ArgBlockBytes block = BuildArgBlock(c.args);
        EXPECT_EQ(ParseArgBlock(block), c.kept);
    }
}

TEST(ArgBlockTest, MalformedBlockReadsSafely) {
    ArgBlockBytes block = BuildArgBlock({"VeroF", "nE-"});
    std::vector<uint8_t> b(block.begin(), block.end());
    const uint32_t bad_ptr = 0x40001000;
    // Offset 0x10 is the second pointer (0x0C + 4), now aimed past the block. A bad entry is
    // replaced by "<bad>" and keeps its place, while the good string before it still reads.
    std::memcpy(b.data() + 0x10, &bad_ptr, 4);
    EXPECT_EQ(ParseArgBlock(b), (Strings{"VeroF", "<bad>"}));

    // The first pointer is still valid, but its string now runs to the end of the block without a
    // NUL, so it turns into "<bad>" as well. The search for a terminator must stop at the block's
    // end.
    std::fill(b.begin() + 0x3C, b.end(), 'z');  // no terminator anywhere
    EXPECT_EQ(ParseArgBlock(b), (Strings{"<bad>", "<bad>"}));

    // The eight slots behind the two strings hold zero pointers, yet each still yields an entry,
    // which is why the size is exactly 10.
    const uint32_t huge = 1000;  // a count past 10 reads only the 10 slots
    std::memcpy(b.data(), &huge, 4);
    EXPECT_EQ(ParseArgBlock(b).size(), 10u);
}

// ---- the loader's letter

TEST(LoaderPolicyTest, LetterForRestart) {
    // A policy left at its defaults takes the letter from the reboot reasons; a fixed policy
    // ignores them, as the last two cases show.
    LoaderPolicy warm;
    LoaderPolicy cold;
    cold.letter = LoaderPolicy::Letter::kFixed;
    cold.fixed_letter = 'H';
    struct Case {
        // A reference, so the policy objects must outlive the table; both are locals declared
        // before it.
        const LoaderPolicy& policy;
        Strings reasons;
        char letter;
    };
    // The letter is the first character of the second string, and counts only behind "VeroF":
    // "mN-" gives 'm', while "n" behind "LoadB" gives 'S'. Of the letters tried, n, m, q and S
    // pass through; the others, an empty string or no reasons at all fall back to 'S'.
    const Case cases[] = {
        {warm, {"VeroF", "nE-", "A", "L"}, 'n'},
        {warm, {"VeroF", "mN-", "U", "F"}, 'm'},
        {warm, {"VeroF", "qN-", "A", "L"}, 'q'},
        {warm, {"VeroF", "SE-", "A", "L"}, 'S'},
        {warm, {"VeroF", "HE-"}, 'S'},  // 'H' would clear retained RAM: not on a warm restart
        {warm, {"VeroF", "xE-"}, 'S'},
        {warm, {"VeroF", ""}, 'S'},
        {warm, {"LoadB", "n"}, 'S'},    // not a reboot block
        {warm, {}, 'S'},                // watchdog reset: no reasons
        {cold, {"VeroF", "nE-"}, 'H'},
        {cold, {}, 'H'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoaderLetter(c.policy, c.reasons), c.letter) << testing::PrintToString(c.reasons);
    }
    // The chosen letter becomes the second argument; the other seven strings are fixed.
    EXPECT_EQ(LoaderArguments(warm, 'n'), (Strings{"LoadB", "n", "-", "-", "-A", "-", "-", "S"}));
}

// ---- runs with a fake boot child

// What a fake boot does: touch RAM as the firmware would, then end.
struct FakeBoot {
    // May be empty (the tests pass nullptr); the RAM file is then left exactly as the boot found
    // it.
    std::function<void(std::vector<uint8_t>& ram)> firmware;
    BootResult result;
};

// What the supervisor handed over at a launch.
struct Launch {
    BootRequest request;
    std::vector<uint8_t> ram;  // the whole RAM file as the boot found it
};

// Gives each test its own temporary folder and the scripted launcher. The supervisor's real file
// handling runs against that folder, so RAM contents are checked through the same file the
// supervisor writes.
class SupervisorTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and it holds the real folder name only after the call.
        std::string pattern = (fs::path(testing::TempDir()) / "radio-sim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // This subfolder is not created here: the supervisor has to make it. A test that puts a
        // file there before Run must create it first.
        config_.run.data_dir = (root_ / "data").string();
        config_.run.fast = true;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string RamPath() const { return RamFilePath(config_.run.data_dir); }

    // The size comes from the file rather than from kRamBytes, so a RAM file of the wrong length
    // shows up in the tests. file_size throws if the file is missing, so the file must exist
    // before a launch is recorded.
    std::vector<uint8_t> ReadRam() const {
        std::vector<uint8_t> ram(fs::file_size(RamPath()));
        std::ifstream(RamPath(), std::ios::binary)
            .read(reinterpret_cast<char*>(ram.data()), static_cast<std::streamsize>(ram.size()));
        return ram;
    }
    void WriteRam(const std::vector<uint8_t>& ram) const {
        std::ofstream out(RamPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(ram.data()), static_cast<std::streamsize>(ram.size()));
    }

    // Runs the supervisor over the scripted boots; a boot past the script
    // fails the test and crashes.
    int Run(const std::vector<FakeBoot>& boots) {
        // Lets a test call Run several times: launches_ and log_ describe the latest run alone.
        // The data folder and config_ carry over from one call to the next.
        launches_.clear();
        const Launcher fake = [&](const BootRequest& request) {
            // The RAM is captured before the scripted firmware touches it, so launches_[i].ram is
            // what boot i + 1 started with, including whatever the supervisor wrote for it.
            launches_.push_back({request, ReadRam()});
            const size_t i = launches_.size() - 1;
            if (i >= boots.size()) {
                // ADD_FAILURE is used because ASSERT macros return void and cannot stand in a
                // lambda that returns a BootResult. Answering with a crash also ends the run, so a
                // supervisor that keeps restarting cannot loop for ever.
                ADD_FAILURE() << "unexpected boot " << request.child.boot_index;
                return BootResult{BootEnd::kCrashed, 0, "not scripted"};
            }
            if (boots[i].firmware) {
                std::vector<uint8_t> ram = ReadRam();
                boots[i].firmware(ram);
                WriteRam(ram);
            }
            return boots[i].result;
        };
        std::ostringstream log;
        const int code = RunSupervisor(config_, fake, log);
        log_ = log.str();
        return code;
    }

    // Only the start of RAM is the argument block, so the parser gets just that part; the vector
    // must hold at least kArgBlockBytes.
    static Strings BlockStrings(const std::vector<uint8_t>& ram) {
        return ParseArgBlock(std::span<const uint8_t>(ram.data(), kArgBlockBytes));
    }

    fs::path root_;
    // Edited by the tests before Run and never reset by it: a loop over cases must set again each
    // field that differs between them.
    SupervisorConfig config_;
    std::vector<Launch> launches_;
    std::string log_;
};

// What a running firmware leaves in RAM: the persistent section marked valid
// and some retained data.
void FirmwareRunsAndKeepsState(std::vector<uint8_t>& ram) {
    // The validity byte is zero after a power-on, so a 1 found by a later boot proves that RAM was
    // kept. The marks at 0x1000 and in the very last byte show that the file is preserved over its
    // whole length.
    ram[kPersistValidByte] = 1;
    ram[0x1000] = 0xA5;
    ram[kRamBytes - 1] = 0x5A;
}

// A fatal stop: the firmware sets the argument count to 0 itself.
void FirmwareFatalStop(std::vector<uint8_t>& ram) {
    FirmwareRunsAndKeepsState(ram);
    // The count is the block's first word, so clearing these four bytes leaves a block without
    // arguments; the pointers and strings behind it stay as they were.
    std::memset(ram.data(), 0, 4);
    ram[0x2000] = 0x77;  // the crash record
}

// Captures the reasons by value, because the returned function runs long after this call has
// ended. It overwrites the block at the start of RAM with the reasons, which is where the
// supervisor looks for the letter.
std::function<void(std::vector<uint8_t>&)> FirmwareReboots(Strings reasons) {
    return [reasons](std::vector<uint8_t>& ram) {
        FirmwareRunsAndKeepsState(ram);
        const ArgBlockBytes block = BuildArgBlock(reasons);
        std::copy(block.begin(), block.end(), ram.begin());
    };
}

TEST_F(SupervisorTest, PowerOnClearsRamAndLoaderStartsWithH) {
    // The junk file is written before the supervisor runs, so its folder must exist already.
    fs::create_directories(config_.run.data_dir);
    WriteRam(std::vector<uint8_t>(1000, 0xEE));  // an old, short RAM file full of junk
    config_.run.boots = 1;

    EXPECT_EQ(Run({{nullptr, {BootEnd::kResetEntry, 1000}}}), 0);

    ASSERT_EQ(launches_.size(), 1u);
    const Launch& first = launches_[0];
    EXPECT_EQ(first.request.start, BootStart::kPowerOn);
    EXPECT_EQ(first.request.letter, 'H');
    EXPECT_EQ(first.request.child.boot_index, 1u);
    // The 1000-byte file must have grown to full size, and its old 0xEE bytes must be gone: a
    // power-on takes nothing over from an earlier run.
    ASSERT_EQ(first.ram.size(), kRamBytes);
    EXPECT_EQ(BlockStrings(first.ram), (Strings{"LoadB", "H", "-", "-", "-A", "-", "-", "S"}));
    // Everything past the block is zero, the validity byte included.
    EXPECT_TRUE(std::all_of(first.ram.begin() + kArgBlockBytes, first.ram.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_NE(log_.find("boot 1: power-on, boot loader code 'H'"), std::string::npos) << log_;
}

TEST_F(SupervisorTest, FatalStopRestartsAtOnceWithRamUntouched) {
    config_.run.boots = 2;
    EXPECT_EQ(Run({{FirmwareFatalStop, {BootEnd::kResetEntry, 2'500'000}},
                   {nullptr, {BootEnd::kResetEntry, 1}}}),
              0);

    ASSERT_EQ(launches_.size(), 2u);
    EXPECT_EQ(launches_[1].request.start, BootStart::kResetEntry);
    EXPECT_EQ(launches_[1].request.child.boot_index, 2u);
    // Byte for byte what the first boot left: argument count 0, record kept.
    std::vector<uint8_t> expected = launches_[0].ram;
    // Applies the same firmware step to the RAM the first boot found, which gives the RAM it left.
    // Any byte the supervisor changed between the two boots breaks the comparison.
    FirmwareFatalStop(expected);
    EXPECT_TRUE(launches_[1].ram == expected);
    EXPECT_NE(log_.find("boot 1 ended: fatal stop, restart through the reset entry at 2.500 s"), std::string::npos)
        << log_;
    EXPECT_NE(log_.find("boot 2: reset entry"), std::string::npos) << log_;
}

TEST_F(SupervisorTest, RestartThroughTheLoaderWritesBlockAndKeepsRam) {
    LoaderPolicy cold;
    // fixed_letter is left at its default, which the "cold loader" case expects to be 'H'.
    cold.letter = LoaderPolicy::Letter::kFixed;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> firmware;
        BootEnd end;
        LoaderPolicy policy;
        char letter;
    };
    // After the plain watchdog reset the block still holds the loader's own "LoadB" "H" from the
    // power-on, which is no reboot block, so the letter is 'S' and not 'H'. After a fatal stop the
    // count is 0 and there are no reasons to read, with the same outcome.
    const Case cases[] = {
        {"watchdog", FirmwareRunsAndKeepsState, BootEnd::kWatchdog, {}, 'S'},
        {"watchdog after a fatal stop", FirmwareFatalStop, BootEnd::kWatchdog, {}, 'S'},
        {"reboot n", FirmwareReboots({"VeroF", "nE-", "A", "L"}), BootEnd::kBootLoader, {}, 'n'},
        {"reboot m", FirmwareReboots({"VeroF", "mN-", "U", "F"}), BootEnd::kBootLoader, {}, 'm'},
        {"reboot with an unknown letter", FirmwareReboots({"VeroF", "xE-"}), BootEnd::kBootLoader, {}, 'S'},
        {"cold loader", FirmwareRunsAndKeepsState, BootEnd::kWatchdog, cold, 'H'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config_.policy = c.policy;
        config_.run.boots = 2;
        // Each call begins with a power-on that clears RAM, so the cases do not affect each other
        // although they share one data folder.
        ASSERT_EQ(Run({{c.firmware, {c.end, 16'384'000}}, {nullptr, {BootEnd::kTimeLimit, 1}}}), 0);
        ASSERT_EQ(launches_.size(), 2u);
        const Launch& second = launches_[1];
        EXPECT_EQ(second.request.start, BootStart::kBootLoader);
        EXPECT_EQ(second.request.letter, c.letter);
        EXPECT_EQ(BlockStrings(second.ram), LoaderArguments(c.policy, c.letter));
        // Past the block, RAM is as the first boot left it.
        std::vector<uint8_t> expected = launches_[0].ram;
        // The firmware step also changes the block itself, which the loader then rewrites; hence
        // the comparison starts behind it.
        c.firmware(expected);
        EXPECT_TRUE(std::equal(expected.begin() + kArgBlockBytes, expected.end(),
                               second.ram.begin() + kArgBlockBytes, second.ram.end()));
        EXPECT_EQ(second.ram[kPersistValidByte], 1);
    }
}

TEST_F(SupervisorTest, LogShowsEndsAndReasons) {
    config_.run.boots = 3;
    EXPECT_EQ(Run({{FirmwareRunsAndKeepsState, {BootEnd::kWatchdog, 16'384'000}},
                   {FirmwareReboots({"VeroF", "nE-", "A", "L"}), {BootEnd::kBootLoader, 1'000}},
                   {nullptr, {BootEnd::kStopped, 0}}}),
              0);
    // Results carry microseconds and the log prints seconds with three decimals: 16'384'000
    // becomes 16.384 s and 1'000 becomes 0.001 s. The 'n' of boot 3 comes from the "nE-" that boot
    // 2 left in RAM.
    for (const char* line : {
             "boot 1 ended: watchdog reset at 16.384 s\n",
             "boot 2: restart after a watchdog reset, boot loader code 'S'\n",
             "boot 2 ended: reboot through the boot loader at 0.001 s, reasons \"VeroF\" \"nE-\" \"A\" \"L\"\n",
             "boot 3: restart after a reboot, boot loader code 'n'\n",
             "boot 3 ended: stopped on request at 0.000 s\n",
         }) {
        EXPECT_NE(log_.find(line), std::string::npos) << line << "\n--- log:\n" << log_;
    }
}

TEST_F(SupervisorTest, BootCountEndsTheRun) {
    config_.run.boots = 3;
    // These fatal stops carry no site, so three in a row do not count as repeated stops at one
    // place, and the run ends by its boot count with exit code 0.
    const FakeBoot fatal{nullptr, {BootEnd::kResetEntry, 10}};
    EXPECT_EQ(Run({fatal, fatal, fatal}), 0);
    EXPECT_EQ(launches_.size(), 3u);
}

TEST_F(SupervisorTest, VirtualTimeBudgetIsSharedByAllBootsAndAirTimeRunsOn) {
    // The boot count is left at its default, so it is the time that ends these runs. For each
    // launch the budget and the air offset add up to the 10 s: after two boots of 4 s, 2'000'000
    // remain and the offset is 8'000'000.
    config_.run.seconds_us = 10'000'000;
    config_.run.air_file = "cc.air";
    struct Case {
        const char* name;
        std::vector<FakeBoot> boots;
        std::vector<uint64_t> budgets;  // until_us handed to each boot
        std::vector<uint64_t> offsets;  // air_offset_us: the time the boots before used
    };
    const Case cases[] = {
        {"last boot reaches the limit",
         {{nullptr, {BootEnd::kResetEntry, 4'000'000}},
          {nullptr, {BootEnd::kWatchdog, 4'000'000}},
          {nullptr, {BootEnd::kTimeLimit, 2'000'000}}},
         {10'000'000, 6'000'000, 2'000'000},
         {0, 4'000'000, 8'000'000}},
        {"a reset exactly at the limit starts no further boot",
         {{nullptr, {BootEnd::kResetEntry, 4'000'000}}, {nullptr, {BootEnd::kWatchdog, 6'000'000}}},
         {10'000'000, 6'000'000},
         {0, 4'000'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.boots), 0);
        std::vector<uint64_t> budgets, offsets;
        for (const auto& l : launches_) {
            budgets.push_back(l.request.child.until_us);
            offsets.push_back(l.request.child.air_offset_us);
            EXPECT_EQ(l.request.child.air_file, config_.run.air_file);
        }
        EXPECT_EQ(budgets, c.budgets);
        EXPECT_EQ(offsets, c.offsets);
    }
}

// With no time limit set, the child gets UINT64_MAX as its limit rather than 0, which would leave
// it no time at all.
TEST_F(SupervisorTest, UnlimitedRunHandsOnUnlimitedBudget) {
    config_.run.boots = 1;
    EXPECT_EQ(Run({{nullptr, {BootEnd::kWatchdog, 5}}}), 0);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].request.child.until_us, UINT64_MAX);
    EXPECT_TRUE(launches_[0].request.child.fast);
    EXPECT_EQ(launches_[0].request.child.data_dir, config_.run.data_dir);
}

TEST_F(SupervisorTest, FailedBootStopsTheRunWithAnError) {
    struct Case {
        BootResult result;
        const char* logged;
    };
    // Unlike a watchdog reset or a fatal stop, these ends are not followed by a restart: the one
    // scripted boot is the only launch and the exit code is 1. For a crash, the result's text
    // appears in brackets in the log.
    const Case cases[] = {
        {{BootEnd::kCrashed, 0, "killed by signal 11 (Segmentation fault)"},
         "boot 1 ended: child crashed (killed by signal 11 (Segmentation fault))"},
        {{BootEnd::kDeadlock, 3'000'000}, "boot 1 ended: deadlock"},
        {{BootEnd::kRunaway, 3'000'000}, "boot 1 ended: runaway thread at 3.000 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run({{nullptr, c.result}}), 1);
        EXPECT_EQ(launches_.size(), 1u);
        EXPECT_NE(log_.find(c.logged), std::string::npos) << log_;
        EXPECT_NE(log_.find("radio-sim: boot 1 failed"), std::string::npos) << log_;
    }
}

// A fault that stays on the flash stops every start at one place: fatal
// stop, error mode, reboot through the loader, the same stop again. Three
// such stops in a row end the run with exit code 1, naming the stop, the
// databases loaded and how to recover; stops at different places, or
// without a site, restart as before.
TEST_F(SupervisorTest, RepeatedFatalStopAtOnePlaceEndsTheRun) {
    // The fields are the stop code, its info, the caller's address and a mask of the databases
    // loaded. Bit n stands for database n, so 0b1110 is reported as 1 2 3 loaded and 0 not loaded.
    const FatalStopSite at_sibt{0x884, 3, 0x00401234, 0b1110};
    FatalStopSite other = at_sibt;
    other.caller = 0x00405678;
    // The info value is not part of the place: the first case counts this stop as the third in its
    // row. A different caller, as in the site above, does start a new row.
    FatalStopSite other_info = at_sibt;
    other_info.info = 9;
    const auto stop = [](const FatalStopSite& site) {
        BootResult r{BootEnd::kResetEntry, 65'000};
        r.stop = site;
        return FakeBoot{nullptr, r};
    };
    // An error-mode boot ends through the loader and is no fatal stop, so it neither adds to the
    // row nor breaks it.
    const FakeBoot error_mode{nullptr, {BootEnd::kBootLoader, 110'000}};
    const FakeBoot no_site{nullptr, {BootEnd::kResetEntry, 65'000}};
    struct Case {
        const char* name;
        std::vector<FakeBoot> boots;
        int exit_code;
        size_t launched;
    };
    // In the first case boots 1, 3 and 5 make the row, so the sixth is never launched. In the
    // last, two stops, one without a site and two more never reach three together, so all eight
    // boots run.
    const Case cases[] = {
        {"one place, error-mode boots between",
         {stop(at_sibt), error_mode, stop(at_sibt), error_mode, stop(other_info), error_mode}, 1, 5},
        {"one place, back to back", {stop(at_sibt), stop(at_sibt), stop(at_sibt), error_mode}, 1, 3},
        {"another place breaks the row",
         {stop(at_sibt), error_mode, stop(at_sibt), error_mode, stop(other), error_mode, stop(at_sibt), error_mode},
         0, 8},
        {"a stop without a site breaks the row",
         {stop(at_sibt), stop(at_sibt), no_site, stop(at_sibt), error_mode, stop(at_sibt), error_mode, error_mode},
         0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the boot count equal to the script's length, a run that no row cuts short ends
        // normally with exit code 0 instead of running past its script.
        config_.run.boots = static_cast<unsigned>(c.boots.size());
        EXPECT_EQ(Run(c.boots), c.exit_code) << log_;
        EXPECT_EQ(launches_.size(), c.launched);
        const bool ended = log_.find("stopped at the same place") != std::string::npos;
        EXPECT_EQ(ended, c.exit_code == 1) << log_;
    }
    // The boot count is still 8 from the last case, but the script has five boots, so the run must
    // end by itself at the third stop.
    Run({stop(at_sibt), error_mode, stop(at_sibt), error_mode, stop(at_sibt)});
    for (const char* line : {
             "radio-sim: boots 1, 3 and 5 stopped at the same place: fatal stop code 0x884, info 0x3, at 0x00401234",
             "radio-sim: configuration databases loaded: 1 2 3; not loaded: 0\n",
             "--codeplug FILE",
         }) {
        EXPECT_NE(log_.find(line), std::string::npos) << line << "\n--- log:\n" << log_;
    }
}

// The boot child's STOP line, and the function names the message gives.
TEST(FatalStopSiteTest, StatusLineAndFunctionName) {
    const FatalStopSite site{0x884, 0xFFFFFFFF, 0x006F85A7, 0b1011};
    const std::string line = StopStatusLine(site);
    // Code, info and caller are written in hexadecimal without prefix or leading zeros, but the
    // database mask in decimal: 0b1011 is 11.
    EXPECT_EQ(line, "STOP 884 FFFFFFFF 6F85A7 11\n");
    const auto back = ParseStopStatusLine(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->code, site.code);
    EXPECT_EQ(back->info, site.info);
    EXPECT_EQ(back->caller, site.caller);
    EXPECT_EQ(back->databases, site.databases);
    // The mask has four bits, so 15 is its largest value and 16 is refused. Too few or too many
    // fields, a non-hexadecimal code and another kind of status line are refused as well.
    for (const char* bad : {"END reset-entry 5", "STOP 1 2", "STOP 1 2 3 16", "STOP 1 2 3 4 5", "STOP x 2 3 4"}) {
        EXPECT_FALSE(ParseStopStatusLine(bad).has_value()) << bad;
    }
    // This program's own functions (linked at fixed addresses).
    const auto address = reinterpret_cast<uintptr_t>(&RunSupervisor);
    // One byte past the entry must still give the function's name, because a caller's address lies
    // inside a function and not at its start. The name comes in readable form with its namespace
    // and parameter list.
    EXPECT_NE(FunctionNameAt(address + 1).find("sim::RunSupervisor("), std::string::npos) << FunctionNameAt(address);
    EXPECT_EQ(FunctionNameAt(0), "");
}

TEST_F(SupervisorTest, StopRequestEndsTheRunCleanly) {
    volatile std::sig_atomic_t stop = 0;
    // The supervisor reads the flag through this pointer, so the variable must outlive both runs.
    // It stays 1 after the first, which is what makes the second start nothing.
    config_.stop = &stop;
    // The request arrives during boot 1, which still ends by a fatal stop:
    // no further boot starts.
    EXPECT_EQ(Run({{[&](std::vector<uint8_t>&) { stop = 1; }, {BootEnd::kResetEntry, 7}}}), 0);
    EXPECT_EQ(launches_.size(), 1u);
    // Already requested before the first boot: nothing starts.
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(launches_.empty());
}

TEST_F(SupervisorTest, TraceFileIsTruncatedAtStart) {
    config_.run.trace_file = (root_ / "trace.txt").string();
    // The temporary stream closes at the end of this statement, so the old line is on disk before
    // the supervisor runs.
    std::ofstream(config_.run.trace_file) << "old line\n";
    config_.run.boots = 1;
    EXPECT_EQ(Run({{nullptr, {BootEnd::kTimeLimit, 1}}}), 0);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].request.child.trace_file, config_.run.trace_file);
    // The fake boot writes no trace, so an empty file can only come from the supervisor's
    // truncation.
    EXPECT_EQ(fs::file_size(config_.run.trace_file), 0u);
}

TEST_F(SupervisorTest, UnusableDataFolderIsAnError) {
    // A plain file in the place of the parent folder makes creating the data folder fail whatever
    // rights the user running the test has.
    const fs::path file = root_ / "plain-file";
    std::ofstream(file) << "x";
    config_.run.data_dir = (file / "data").string();
    EXPECT_EQ(Run({}), 1);
    EXPECT_TRUE(launches_.empty());
    EXPECT_NE(log_.find("radio-sim: cannot create"), std::string::npos) << log_;
}

}  // namespace
}  // namespace supervisor_test
}  // namespace sim
