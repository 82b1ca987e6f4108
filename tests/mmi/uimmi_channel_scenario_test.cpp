// The whole radio on the kernel stand-in with the default configuration:
// once the MMI shows its idle screen, call processing selects another
// channel; its channel report goes through the "PERS task", the signal
// filter, the radio view record and the UI message switch to the idle
// screen, whose first row then names the new channel. This also checks that
// both ends agree on the report's bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <cyg/kernel/kapi.h>

#include "callproc/context/cp_current_channel.h"
#include "mmi/uimmi_engine.h"
#include "mmi_screens/standin_idle_screen.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "sim/provision.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInner = "MMI_CHANNEL_SCENARIO_INNER";

struct Seen {
    std::string before;  // the first row once the idle screen shows a channel
    std::string after;   // the first row after the change
    bool changeRequested = false;
};
Seen g_seen;

// Runs in the "CP task": the user's choice of channel entry 1.
void SelectSecondChannel(void*) { CP_ChannelSelected(1, 1, 1); }

void Watch(cyg_addrword_t) {
    for (;;) {
        cyg_thread_delay(1);
        const std::string row = UISCR_IdleRowText(0);
        if (!g_seen.changeRequested) {
            if (UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL && !row.empty()) {
                g_seen.before = row;
                g_seen.changeRequested = true;
                OS_PostCall(OS_TASK_CP, SelectSecondChannel);
            }
        } else if (row != g_seen.before) {
            g_seen.after = row;
            plat::RequestStop();
            return;
        }
    }
}

void StartWatch() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, Watch, 0, const_cast<char*>("channel watch"), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// The boot runs in this program started again for this case alone: the
// firmware's modules start from a fresh process's RAM.
void RunAlone() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = std::string(kInner) + "=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter='" + info->test_suite_name() + "." + info->name() + "' 2>&1";
    std::fflush(nullptr);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(ChannelScenario, AChannelChangeReachesTheIdleScreensFirstRow) {
    if (std::getenv(kInner) == nullptr) {
        RunAlone();
        return;
    }
    char pattern[] = "/tmp/mmi-channel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string data = (dir / "data").string();
    fs::create_directories(data);
    std::ostringstream out, err;
    const std::string cfg = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg";
    ASSERT_EQ(sim::RunProvision({data, cfg}, out, err), sim::kProvisionOk) << err.str();
    ASSERT_TRUE(plat::SetUpBoard(data.c_str()));

    plat::BootConfig config;
    config.quiet = true;
    config.user_start = [] {
        cyg_user_start();
        StartWatch();
    };
    config.run_until = plat::UsToCounts(60ull * 1000000);
    const plat::RunEnd end = plat::RunKernel(config);
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(g_seen.before, "ANALOG 1");
    EXPECT_EQ(g_seen.after, "ANALOG 2");
    fs::remove_all(dir);
}

}  // namespace
