// Shared frame of the MPT1327 scenarios with the whole firmware: the two
// ways to the scripted control channel of the mpt-site configuration (the
// simulated air, field 0x018C00 = 0, and the MAP27 codeword interface's
// peer, 0x018C00 = 1), one boot of the radio in virtual time with the
// stations beside it and a watch thread, the reading of the stations' log
// lines, and the run of a case in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "sim/air/air_world.h"
#include "sim/provision.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/run_alone.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"

namespace mptways {

struct Way {
    const char* name;
    unsigned external;  // field 0x018C00
    const char* station_kind;
    // A fault still open on this way: the case skips, naming it, until it
    // is mended.
    const char* open_fault = nullptr;
};
inline const Way kWays[] = {
    {"Air", 0, "mpt-cc"},
    {"CodewordInterface", 1, "map27-peer"},
};

inline std::string ExamplesDir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../sim/air/examples/";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An example air file's text without its timed script lines ("  at ..."),
// and without the lines holding `drop` when one is given.
inline std::string ExampleAirUntimed(const std::string& name, const std::string& drop = "") {
    std::string air;
    std::istringstream in(Slurp(ExamplesDir() + name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  at ", 0) == 0 || (!drop.empty() && line.find(drop) != std::string::npos)) continue;
        air += line + "\n";
    }
    return air;
}

// The mpt-site configuration with field 0x018C00 set to `external`.
inline std::string SiteConfig(unsigned external) {
    std::string text = Slurp(ExamplesDir() + "mpt-site.cfg");
    const std::string line = "\n0x018C00 = 0 ";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << "mpt-site.cfg sets 0x018C00";
    if (at != std::string::npos) text[at + line.size() - 2] = static_cast<char>('0' + external);
    return text;
}

// What every boot records: the acquisition's states and the stations' (and
// the air's) log lines.
struct BootLog {
    std::vector<std::pair<uint64_t, uint32_t>> states;  // (ms, acquisition state) at each change
    std::vector<std::string> log;                       // the stations' lines
};

// The record of the boot running now (the acquisition's hook is a plain
// function).
inline BootLog* g_boot_log = nullptr;
// The air of the boot running now, once it is built (for the case's
// watcher to script the stations).
inline sim::AirWorld* g_world = nullptr;

inline void OnAcqState(uint32_t state) {
    BootLog& b = *g_boot_log;
    if (b.states.empty() || b.states.back().second != state) b.states.emplace_back(OS_GetTimeMs(), state);
}

// Starts the thread that watches the radio every tick above every task.
inline void StartWatch(void (*watch)(cyg_addrword_t), const char* name) {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, watch, 0, name, stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// One boot of the radio in the data folder under `dir`, provisioned first
// from `config_text` unless that is empty (the flash then keeps what an
// earlier boot left), with the stations of `air_text`, at most `limit_s`
// seconds of virtual time, recorded in `record`. `start_watch` starts the
// case's watcher, which may end the boot earlier.
inline plat::RunEnd Boot(const std::filesystem::path& dir, const std::string& config_text,
                         const std::string& air_text, uint64_t limit_s, BootLog* record, void (*start_watch)()) {
    g_boot_log = record;
    std::filesystem::create_directories(dir);
    sim::AirFile air;
    std::string error;
    EXPECT_TRUE(sim::ParseAirFile(air_text, &air, &error)) << error;
    if (!config_text.empty()) {
        const std::string cfg = (dir / "radio.cfg").string();
        std::ofstream(cfg) << config_text;
        std::ostringstream out, err;
        EXPECT_EQ(sim::RunProvision({(dir / "data").string(), cfg}, out, err), sim::kProvisionOk) << err.str();
    }
    EXPECT_TRUE(plat::SetUpBoard((dir / "data").string().c_str()));

    STANDIN_Reset();
    TRK_SetAcqStateHookForTest(&OnAcqState);
    TRKAPP_PostsResetForTest();
    std::unique_ptr<sim::AirWorld> world;
    plat::BootConfig config;
    config.quiet = true;
    config.user_start = [air, record, start_watch, &world] {
        cyg_user_start();
        world = std::make_unique<sim::AirWorld>(air, 0, [record](const std::string& l) { record->log.push_back(l); });
        g_world = world.get();
        start_watch();
    };
    config.run_until = plat::UsToCounts(limit_s * 1000000);
    const plat::RunEnd end = plat::RunKernel(config);
    g_world = nullptr;
    world.reset();
    TRK_SetAcqStateHookForTest(nullptr);
    STANDIN_SetHook(nullptr);
    return end;
}

// The stations' lines of a boot, one a line, for a failure's message.
inline std::string LogText(const BootLog& record) {
    std::string text;
    for (const std::string& l : record.log) text += l + "\n";
    return text;
}

// The 48 bits a station's "hear" or "answer" line logs after `what` (over
// the air the line goes on with the random-access slot the codeword came
// in).
inline uint64_t FieldOf(const std::string& line, const std::string& what) {
    const size_t at = line.find(what) + what.size();
    uint64_t field = 0;
    for (size_t i = 0; i < 6; ++i) field = field << 8 | std::stoul(line.substr(at + 3 * i, 2), nullptr, 16);
    return field;
}

// The whole firmware's modules start from a fresh process's RAM: each boot
// runs in this test program started again for the current case alone, with
// `env` (which tells the case it is the inner run) and the further
// `options`, whatever tests ran before in this process.
using testrun::RunAlone;

// The name of each way's case.
inline std::string WayName(const testing::TestParamInfo<Way>& i) { return i.param.name; }

}  // namespace mptways
