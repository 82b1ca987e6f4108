// What each broken need of the start-up does: one boot of the whole firmware
// on a provisioned data folder (factory image and default configuration),
// with one thing broken in the flash or on the board, in a child process of
// its own (fresh static state, as radio-sim's boots).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <cyg/kernel/kapi.h>

#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "platform/board/nor_flash.h"
#include "sim/provision.h"
#include "storage/flash.h"
#include "storage/fs_format.h"
#include "system/os_crash.h"
#include "system/os_reset.h"

namespace broken_needs_test {

namespace fs = std::filesystem;

namespace {

// Runs fn in a child process; returns what it printed (the boot log and
// its result line), or "" when it did not exit with 0.
std::string InChild(const std::function<int()>& fn) {
    int p[2];
    if (pipe(p) != 0) return "";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        dup2(p[1], STDERR_FILENO);
        const int code = fn();
        std::fflush(nullptr);
        _exit(code);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed: " + out;
}

// The test folder goes when the test process ends (the boot children leave
// through _exit and never run this).
struct RemovedAtExit {
    fs::path dir;
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The provisioned flash, made once.
const fs::path& ProvisionedFlash() {
    static RemovedAtExit folder{fs::temp_directory_path() / ("broken-needs-" + std::to_string(getpid()))};
    static fs::path nor = [] {
        const fs::path& dir = folder.dir;
        fs::remove_all(dir);
        const std::string out = InChild([&] {
            std::ostringstream m;
            return sim::RunProvision(sim::ProvisionOptions{(dir / "provisioned").string(), "", false}, m, m);
        });
        return dir / "provisioned" / "nor.bin";
    }();
    return nor;
}

struct Outcome {
    std::string log;
    std::string end;  // the run's end
    uint32_t code = 0, info = 0;
    double seconds = 0;
};

// One boot of `seconds` on a copy of the provisioned flash; `patch` runs
// once the board is set up, before the kernel starts.
Outcome Boot(const char* name, std::function<void()> patch, uint64_t seconds) {
    const fs::path dir = ProvisionedFlash().parent_path().parent_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(ProvisionedFlash(), dir / "nor.bin");
    const std::string out = InChild([&] {
        if (!plat::SetUpBoard(dir.c_str())) return 1;
        patch();
        plat::BootConfig c;
        c.reset_entry = OS_ResetEntry;
        c.user_start = cyg_user_start;
        c.run_until = seconds * 1000 * plat::kCountsPerMs;
        const plat::RunEnd end = plat::RunKernel(c);
        const SYSERR_CrashRecord* r = SYSERR_GetCrashRecord();
        std::printf("\nRESULT %s %u %u %.3f\n", plat::RunEndName(end), r->count != 0 ? r->code : 0,
                    r->count != 0 ? r->info : 0, static_cast<double>(plat::Now()) / 1024000.0);
        return 0;
    });
    Outcome o;
    o.log = out;
    const size_t at = out.rfind("RESULT ");
    char end[32] = "";
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "RESULT %31s %u %u %lf", end, &o.code, &o.info, &o.seconds);
    o.end = end;
    fs::remove_all(dir);
    return o;
}

// Replaces the first occurrence of `from` in the flash's first region with `to`.
bool PatchFlash(const std::string& from, const std::string& to) {
    plat::NorFlash* nor = plat::MappedNorFlash();
    for (uint32_t a = 0; a + from.size() < 0x10000; ++a) {
        bool match = true;
        for (size_t k = 0; k < from.size() && match; ++k) match = nor->PeekByte(a + static_cast<uint32_t>(k)) == static_cast<uint8_t>(from[k]);
        if (match) {
            nor->PokeBytes(a, reinterpret_cast<const uint8_t*>(to.data()), static_cast<uint32_t>(to.size()));
            return true;
        }
    }
    return false;
}

// The last task whose init function started before the boot ended.
std::string LastInit(const std::string& log) {
    const size_t end = log.rfind(" task init");
    if (end == std::string::npos) return "";
    const size_t start = log.rfind("] ", end);
    return log.substr(start + 2, end - start - 2);
}

TEST(BrokenNeeds, HealthyBoardAsTheReference) {
    const Outcome o = Boot("healthy", [] {}, 10);
    EXPECT_EQ(o.end, "time-limit") << o.log;
    EXPECT_EQ(o.log.find("error report"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("tasks released"), std::string::npos) << o.log;
}

TEST(BrokenNeeds, FlashAndBoardFaultsStopTheStartWhereTheyAreNeeded) {
    struct Case {
        const char* name;
        std::function<void()> patch;
        std::string stops_in;  // the init that stops
    };
    const Case cases[] = {
        {"no DSP program in region 8",
         [] {
             const std::vector<uint8_t> erased(4096, 0xFF);
             plat::MappedNorFlash()->PokeBytes(FLASH_GetRegion(8)->device_offset, erased.data(), 4096);
         },
         "IO_HI"},
        {"band code in no row", [] { ASSERT_TRUE(PatchFlash("QXDB4-PUC1-K1", "QXDB4-PZZ1-K1")); }, "CP"},
        {"clock chip in 12-hour mode", [] { plat::Board().rtc.SetTwelveHour(true); }, "IO_HI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Boot("fault", c.patch, 10);
        EXPECT_EQ(o.end, "reset-entry") << c.name << "\n" << o.log;
        EXPECT_EQ(LastInit(o.log), c.stops_in) << c.name << "\n" << o.log;
        EXPECT_EQ(o.log.find("tasks released"), std::string::npos) << c.name;
    }
}

// Line 0 low (the control head reports capability 27) or a supply outside
// 5750-9000 mV: the IO_LO_HP task holds the board and the "PERS task"'s
// start-up gate waits for the same condition; the watchdog reports the
// starved "PERS task" (13) late and stops the radio naming it about 45 s
// after start.
// Each held start runs about 46 virtual seconds of a spinning wait: one test
// per cause, so the two run side by side.
void ExpectHeldUntilTheWatchdogStops(const char* name, const std::function<void()>& patch, const char* why) {
    const Outcome o = Boot("wait", patch, 60);
    EXPECT_NE(o.log.find(std::string("power-up wait: ") + why), std::string::npos) << name << "\n" << o.log;
    EXPECT_EQ(o.log.find("power-up wait ended"), std::string::npos) << name;
    EXPECT_NE(o.log.find("error report 160 (13,"), std::string::npos) << name << "\n" << o.log;
    EXPECT_EQ(o.end, "reset-entry") << name << "\n" << o.log;
    EXPECT_EQ(o.code, 13u) << name;
    EXPECT_GT(o.seconds, 40.0) << name;
    EXPECT_LT(o.seconds, 50.0) << name;
}

TEST(BrokenNeeds, PowerUpWaitHeldByLineZeroUntilTheWatchdogStopsTheRadio) {
    ExpectHeldUntilTheWatchdogStops("pin 2 low", [] { plat::Board().gpio.SetInput(2, false); },
                                    "the control head reports capability 27");
}

TEST(BrokenNeeds, PowerUpWaitHeldBySupplyOutOfBandUntilTheWatchdogStopsTheRadio) {
    ExpectHeldUntilTheWatchdogStops("supply 9500 mV", [] { plat::Board().SetBatteryMillivolts(9500); },
                                    "the supply is not firmly in band 1");
}

// Changes 4 bytes of the committed first page of configuration database 0
// (file-system class 0) in a NOR flash file: the database then fails its
// check at the start and is not loaded.
bool DamageDatabaseZero(const fs::path& nor_file) {
    std::vector<char> bytes;
    {
        std::ifstream in(nor_file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const uint32_t region = FLASH_GetRegion(7)->device_offset;
    for (uint32_t b = 0; b < 48; ++b) {
        for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
            const size_t at = region + b * FS_BLOCK_BYTES + FS_PageOffset(j);
            if (at + FS_PAGE_BYTES > bytes.size()) return false;
            const uint32_t w = FS_HeaderFromBytes(reinterpret_cast<const uint8_t*>(&bytes[at]));
            if ((w & FS_PAGE_STATE_MASK) != 0x10 || FS_ClassOfPage(w) != 0 || FS_PageNumberOf(w) != 0) continue;
            for (size_t k = 0; k < 4; ++k) bytes[at + FS_HEADER_BYTES + 40 + k] ^= 0x5A;
            std::ofstream(nor_file, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                             static_cast<std::streamsize>(bytes.size()));
            return true;
        }
    }
    return false;
}

// Database 0 damaged on the flash fails its check and is not loaded; the
// start-up checks find the databases incomplete, so the radio runs without
// a radio mode (common services and programming only) and does not stop.
TEST(BrokenNeeds, DatabaseZeroNotLoadedLeavesTheRadioWithoutARadioMode) {
    const fs::path dir = ProvisionedFlash().parent_path().parent_path() / "db0-damaged";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(ProvisionedFlash(), dir / "nor.bin");
    ASSERT_TRUE(DamageDatabaseZero(dir / "nor.bin"));
    FILE* p = popen((std::string(RADIO_SIM_PATH) + " --fast --seconds 10 --data " + dir.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    for (const char* text : {"configuration databases loaded: 1 2 3\n", "application state 4\n",
                             "boot 1 ended: virtual time limit"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    EXPECT_EQ(out.find("boot 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("fatal stop"), std::string::npos) << out;
}

}  // namespace

}  // namespace broken_needs_test
