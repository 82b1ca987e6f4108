// The radio view end to end: the whole radio on the kernel stand-in with
// the default configuration; once the MMI shows its idle screen, call
// processing selects another channel (on its own, or as the user's choice),
// the "PERS task" reports it (0x1C84) and the signal filter, the record
// update and the UI message switch bring it to the idle screen, whose first
// row then names the new channel. This also checks that both ends agree on
// the report's bytes, and that the default configuration leaves the display
// upright.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <cyg/kernel/kapi.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "drivers/lcd_fb.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_records.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "sim/provision.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_crash.h"
#include "system/syserr.h"
#include "tests/run_alone.h"

namespace uimmi_view_scenario_test {

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint16_t kNextChannel = 1;  // "ANALOG 2" in the default configuration

struct Seen {
    std::string before;
    std::string after;
    uint32_t viewValue = 0xFFFF;
    bool timedOut = false;
    unsigned reports = 0;
    uint32_t flip = 0xFF;
};
Seen g_seen;

// Both run in the "CP task": call processing's own selection, and the
// user's choice of the channel entry.
void SelectByCallProcessing(void*) { CP_SelectChannelNow(kNextChannel); }
void SelectByTheUser(void*) { CP_ChannelSelected(kNextChannel, kNextChannel, 1); }
OS_CallFunction* g_select = nullptr;

void WaitFor(bool (*done)(), uint64_t ms) {
    const uint64_t end = OS_GetTimeMs() + ms;
    while (!done() && OS_GetTimeMs() < end) cyg_thread_delay(5);
    if (!done()) g_seen.timedOut = true;
}

// The idle screen's channel row: the first line, or the second once a
// prompt has moved the channel name down into the detail area.
std::string ChannelRow() {
    const char* second = UISCR_MainDisplayLine(1);
    return second[0] != '\0' ? second : UISCR_MainDisplayLine(0);
}

bool IdleShowsAChannel() { return UIMMI_GetEngineState() == kEngineOperational && !ChannelRow().empty(); }

bool IdleRowChanged() { return g_seen.before != ChannelRow(); }

void Watch(cyg_addrword_t) {
    WaitFor(&IdleShowsAChannel, 20000);
    g_seen.before = ChannelRow();
    OS_PostCall(OS_TASK_CP, g_select);
    // A channel change restarts the alert timer (6100 ms); the screen's
    // next dispatch with a picture comes within it.
    WaitFor(&IdleRowChanged, 8000);
    g_seen.after = ChannelRow();
    if (const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord(); r != nullptr && r->data != nullptr) {
        g_seen.viewValue = r->data->viewValue;
    }
    g_seen.reports = SYSERR_RecentCount();
    g_seen.flip = HAL_GetDisplayFlip();
    plat::RequestStop();
}

void StartWatch() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, &Watch, 0, const_cast<char*>("view scenario"), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

constexpr const char* kChildVariable = "RADIO_VIEW_SCENARIO_CHILD";

// The whole radio's start needs every module as at power-on, which the
// other tests of this program do not leave behind: each case runs in a new
// process of this program, with only itself selected.
bool InAFreshProcess() {
    if (std::getenv(kChildVariable) != nullptr) return true;
    testrun::RunAlone(std::string(kChildVariable) + "=1");
    return false;
}

void ChangeTheChannel(OS_CallFunction* select) {
    char pattern[] = "/tmp/radio-view-scenario-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::ostringstream out, err;
    ASSERT_EQ(sim::RunProvision({(dir / "data").string(), ""}, out, err), sim::kProvisionOk) << err.str();
    ASSERT_TRUE(plat::SetUpBoard((dir / "data").string().c_str()));

    g_seen = Seen{};
    g_select = select;
    plat::BootConfig config;
    config.quiet = true;
    config.user_start = [] {
        cyg_user_start();
        StartWatch();
    };
    config.run_until = plat::UsToCounts(60ull * 1000000);
    const plat::RunEnd end = plat::RunKernel(config);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end) << " code " << std::hex
                                           << SYSERR_GetCrashRecord()->code;
    EXPECT_FALSE(g_seen.timedOut);
    EXPECT_EQ(g_seen.before, "ANALOG 1");
    EXPECT_EQ(g_seen.after, "ANALOG 2");
    EXPECT_EQ(g_seen.viewValue, kNextChannel);
    EXPECT_EQ(g_seen.reports, 0u) << "no error report on the way";
    EXPECT_EQ(g_seen.flip, 0u) << "the default radio's display is upright: no setting is locked on";
}

TEST(RadioViewScenario, AChannelChangeReachesTheIdleScreensFirstRow) {
    if (InAFreshProcess()) ChangeTheChannel(&SelectByCallProcessing);
}

TEST(RadioViewScenario, TheUsersChannelChoiceReachesTheIdleScreensFirstRow) {
    if (InAFreshProcess()) ChangeTheChannel(&SelectByTheUser);
}

}  // namespace

}  // namespace uimmi_view_scenario_test
