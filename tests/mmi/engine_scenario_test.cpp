// The MMI engine in the whole firmware, booted in virtual time from the
// default configuration: the start through the engine states to the idle
// screen, the error display a pending crash record shows from the start-up
// thread, and the radio side's switch-off taking the engine through the
// power-down hand-shake while the "PERS task" halts the radio.
//
// Each boot runs in this test program started again for its case alone:
// the firmware's modules start from a fresh process's RAM.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "callproc/shutdown/cp_shutdown.h"
#include "golden.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "sim/provision.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/run_alone.h"

namespace engine_scenario_test {

namespace {

constexpr const char* kInnerEnv = "ENGINE_SCENARIO_INNER";
constexpr uint32_t kCrashCode = 0x03060009;

bool Inner() { return std::getenv(kInnerEnv) != nullptr; }

// Runs the current case again in a process of its own; its failures fail
// the case.
void RunAlone() { testrun::RunAlone(std::string(kInnerEnv) + "=1"); }

std::string DefaultConfig() {
    std::ifstream f(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The default configuration with one field's value line replaced.
std::string WithField(std::string text, const std::string& field, const std::string& value) {
    const std::string key = "\n" + field + " = ";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << field;
    if (at == std::string::npos) return text;
    const size_t from = at + key.size();
    const size_t end = text.find_first_of(" \t#\n", from);
    return text.replace(from, end - from, value);
}

std::filesystem::path DataDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("engine-scenario-" + std::string(name) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Provisions the data folder with the configuration and maps the board.
void SetUpRadio(const std::filesystem::path& dir, const std::string& config) {
    const std::string cfg = (dir / "radio.cfg").string();
    std::ofstream(cfg) << config;
    std::ostringstream out, err;
    ASSERT_EQ(sim::RunProvision({(dir / "data").string(), cfg}, out, err), sim::kProvisionOk) << err.str();
    ASSERT_TRUE(plat::SetUpBoard((dir / "data").string().c_str()));
}

// ---- what a boot showed

std::vector<uint32_t> g_states;  // the engine's state at each change, from 0
void OnState(uint32_t state) { g_states.push_back(state); }

using WatchFn = void (*)(cyg_addrword_t);

// Starts the thread that looks at the radio every tick above every task.
void StartWatch(WatchFn watch) {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, watch, 0, const_cast<char*>("scenario watch"), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

WatchFn g_watch = nullptr;

plat::RunEnd Boot(uint64_t limit_ms) {
    g_states.assign(1, UIMMI_ENGINE_STARTING);
    UIMMI_SetStateObserverForTest(&OnState);
    plat::BootConfig config;
    config.quiet = true;
    config.reset_entry = OS_ResetEntry;
    config.user_start = [] {
        cyg_user_start();
        if (g_watch != nullptr) StartWatch(g_watch);
    };
    config.run_until = limit_ms * plat::kCountsPerMs;
    return plat::RunKernel(config);
}

std::string States() {
    std::string s;
    for (uint32_t v : g_states) s += std::to_string(v) + " ";
    return s;
}

std::string Reports() {
    std::string s;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        char line[80];
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        std::snprintf(line, sizeof line, "%u (%u, %u) at %llu us; ", static_cast<unsigned>(r->code),
                      static_cast<unsigned>(r->aux1), static_cast<unsigned>(r->aux2),
                      static_cast<unsigned long long>(r->time_us));
        s += line;
    }
    return s;
}

golden::Frame Picture() {
    golden::Frame frame{};
    const bool on = plat::Board().panel.Picture(&frame);
    EXPECT_TRUE(on) << "the panel is on";
    return frame;
}

// ---- default start

TEST(EngineScenario, DefaultStartReachesTheIdleScreenWithoutAReport) {
    if (!Inner()) return RunAlone();
    const auto dir = DataDir("start");
    SetUpRadio(dir, DefaultConfig());
    g_watch = nullptr;
    EXPECT_EQ(Boot(8000), plat::RunEnd::kTimeLimit);
    const std::vector<uint32_t> expected{UIMMI_ENGINE_STARTING, UIMMI_ENGINE_ATTACHED, UIMMI_ENGINE_START_SCREEN,
                                         UIMMI_ENGINE_OPERATIONAL};
    EXPECT_EQ(g_states, expected) << States();
    EXPECT_EQ(SYSERR_RecentCount(), 0u) << Reports();
    std::filesystem::remove_all(dir);
}

// The idle screen of the default configuration: the channel's name in the
// prompt ("ANALOG 1") and the Menu on the right soft key.
TEST(EngineScenario, DefaultStartShowsTheIdleScreen) {
    if (!Inner()) return RunAlone();
    const auto dir = DataDir("idle");
    SetUpRadio(dir, DefaultConfig());
    g_watch = nullptr;
    EXPECT_EQ(Boot(8000), plat::RunEnd::kTimeLimit);
    EXPECT_TRUE(golden::Matches(Picture(), "engine_idle_default"));
    std::filesystem::remove_all(dir);
}

// ---- error display

// The first boot stops with the fatal error; its record is pending at the
// next start.
void StopWithTheCrashCode(cyg_addrword_t) {
    cyg_thread_delay(100);
    SYSERR_Fatal(kCrashCode, 0, SYSERR_HERE());
}

TEST(EngineScenario, APendingCrashShowsTheErrorDisplayFromTheStartThread) {
    if (!Inner()) return RunAlone();
    const auto dir = DataDir("error");
    // The fatal-error screen instead of the restart.
    SetUpRadio(dir, WithField(DefaultConfig(), "0x012200", "0"));
    g_watch = &StopWithTheCrashCode;
    EXPECT_EQ(Boot(5000), plat::RunEnd::kResetEntry);
    ASSERT_TRUE(SYSERR_CrashPending());
    ASSERT_EQ(SYSERR_GetCrashRecord()->code, kCrashCode);

    g_watch = nullptr;
    plat::Board().panel.ClearLogs();
    Boot(3000);
    EXPECT_EQ(UIMMI_GetEngineState(), UIMMI_ENGINE_ERROR_DISPLAY) << States();
    EXPECT_EQ(UIMMI_GetCrashInfo(), kCrashCode);
    // the error notice is a pop-up window with the focus
    EXPECT_EQ(GUI_GetFocusWidgetClass(), 7u) << Reports();
    // The tasks never ran: the panel was woken and a whole frame written by
    // the start-up thread. The notice's pop-up class is still a stand-in
    // that paints nothing, so the frame read back is the cleared one.
    Picture();
    EXPECT_GE(plat::Board().panel.data_bytes(), plat::PanelModel::kPages * plat::PanelModel::kColumns);
    std::filesystem::remove_all(dir);
}

// ---- the radio side's switch-off

uint64_t g_operational_ms = 0;
bool g_switched_off = false;
uint64_t g_halted_ms = 0;

// Once the engine has been operational for a second, the radio side asks
// for the switch-off (0x1C67 kind 0 to the "PERS task", which copies it to
// the engine); the boot ends when the switch-off reaches its final action.
void SwitchOffWhenOperational(cyg_addrword_t) {
    for (;;) {
        const uint64_t now = OS_GetTimeMs();
        if (g_operational_ms == 0 && UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL) g_operational_ms = now;
        if (!g_switched_off && g_operational_ms != 0 && now >= g_operational_ms + 1000) {
            g_switched_off = true;
            alignas(4) uint8_t m[16] = {};
            const OS_Message head{16, 0x1C67, OS_MSG_KIND_QUEUED};
            std::memcpy(m, &head, sizeof head);
            m[8] = m[10] = OS_GetLocalNodeId();
            m[9] = m[11] = OS_GetLocalSubAddress();
            be::Put32(m + 12, 0);
            OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
        }
        // The final action is reached; the engine's hand-shake (350 ms) ends
        // on its own time, so the boot goes on a little.
        if (g_halted_ms == 0 && SIG_ShutdownState() == SIG_SD_DONE) g_halted_ms = now;
        if (g_halted_ms != 0 && now >= g_halted_ms + 1000) plat::RequestStop();
        cyg_thread_delay(1);
    }
}

// The switch-off's final action comes 14 ms after the request, well before
// the hand-shake's 350 ms are up: the radio halts in state 1 (0x8408 in,
// no 0x1C66 out as the radio side asked); the power goes before 0x801D
// could take the engine to state 12 with its 0x1C69, as on the board.
TEST(EngineScenario, SwitchOffTakesTheEngineIntoPowerDownWhileThePersTaskHalts) {
    if (!Inner()) return RunAlone();
    const auto dir = DataDir("off");
    SetUpRadio(dir, DefaultConfig());
    g_watch = &SwitchOffWhenOperational;
    EXPECT_EQ(Boot(20000), plat::RunEnd::kStopped);
    ASSERT_TRUE(g_switched_off) << States();
    EXPECT_EQ(SIG_ShutdownState(), static_cast<uint32_t>(SIG_SD_DONE)) << "the radio halted";
    ASSERT_GE(g_states.size(), 5u) << States();
    const std::vector<uint32_t> start(g_states.begin(), g_states.begin() + 5);
    const std::vector<uint32_t> expected{UIMMI_ENGINE_STARTING, UIMMI_ENGINE_ATTACHED, UIMMI_ENGINE_START_SCREEN,
                                         UIMMI_ENGINE_OPERATIONAL, UIMMI_ENGINE_POWERING_DOWN};
    EXPECT_EQ(start, expected) << States();
    const UIMMI_PowerDownView pd = UIMMI_GetPowerDownViewForTest();
    EXPECT_EQ(pd.acknowledged, 1u) << "0x8408 from the UILOW task";
    EXPECT_EQ(pd.radio_initiated, 1u);
    if (g_states.size() > 5) {
        // A hand-shake that ended before the halt took the engine off.
        EXPECT_EQ(g_states[5], UIMMI_ENGINE_OFF) << States();
        EXPECT_EQ(pd.notes_sent, 1u) << "0x1C69 to the UILOW task";
    } else {
        EXPECT_EQ(pd.done, 0u);
        EXPECT_EQ(pd.notes_sent, 0u);
    }
    std::filesystem::remove_all(dir);
}

// ---- link state

bool g_link_posted = false;

// Link state 1 (a radio unit engaged: phase 1), then 2, in the engine task.
void LinkOneThenTwo(void*) {
    for (uint32_t k : {1u, 2u}) {
        alignas(4) uint8_t m[24] = {};
        const OS_Message head{24, 0x1C00, OS_MSG_KIND_QUEUED};
        std::memcpy(m, &head, sizeof head);
        m[8] = m[10] = OS_GetLocalNodeId();
        be::Put32(m + 12, k);
        UIMMI_HandleLinkState(reinterpret_cast<const OS_Message*>(m));
    }
}

void LinkStatesWhenOperational(cyg_addrword_t) {
    for (;;) {
        if (!g_link_posted && UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL) {
            g_link_posted = true;
            cyg_thread_delay(50);
            OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, LinkOneThenTwo, 0);
            OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
        }
        cyg_thread_delay(1);
    }
}

// Link state 2 reported while the phase is 1 restarts the radio.
TEST(EngineScenario, LinkStateTwoInPhaseOneRestartsTheRadio) {
    if (!Inner()) return RunAlone();
    const auto dir = DataDir("link");
    SetUpRadio(dir, DefaultConfig());
    g_watch = &LinkStatesWhenOperational;
    const plat::RunEnd end = Boot(10000);
    ASSERT_TRUE(g_link_posted) << States();
    EXPECT_TRUE(end == plat::RunEnd::kBootLoader || end == plat::RunEnd::kResetEntry) << plat::RunEndName(end);
    EXPECT_EQ(UIMMI_GetPhase(), 2u);
    EXPECT_FALSE(SYSERR_CrashPending()) << "a restart, not a fatal stop";
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace engine_scenario_test
