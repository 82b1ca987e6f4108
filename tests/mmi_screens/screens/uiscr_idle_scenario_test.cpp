// The conventional idle screen end to end: the whole radio on the kernel
// stand-in with the default configuration; once the idle screen shows its
// picture, the "PERS task" sends a finished call's record (0x1C13) and the
// call's end (0x1C0F kind 1, sub-kind 5) through its own message builders.
// The signal filter, the call view and the UI message switch bring both to
// the idle screen, which shows the last-call summary: prompt "Last call"
// over the party's alias. The engine's copies of the record and of the
// summary hold the bytes the "PERS task" sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include <cyg/kernel/kapi.h>

#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "pers/pers_requests.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "sim/provision.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/run_alone.h"

namespace uiscr_idle_scenario_test {

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr const char* kParty = "Anna Berg";

struct Seen {
    bool timedOut = false;
    std::string before;        // the idle picture's first line before the call
    std::string line0, line1;  // the idle picture's lines afterwards
    uint32_t code = 0;         // the display-mode code afterwards
    bool recordAgrees = false;
    UIMMI_LastCallSummary summary{};
    unsigned reports = 0;
};
Seen g_seen;

// The finished call as call processing leaves it: record kind 0 (the call
// is over), call kind 1, form 0, the party's alias, byte 312 set.
API_CallRecord g_record{};

void FillRecord() {
    g_record = API_CallRecord{};
    callrec::Clear(g_record);
    be::Put32(g_record.raw + 4, 1);
    g_record.raw[callrec::kAliasFlag] = 1;
    std::memcpy(g_record.raw + callrec::kAliasText, kParty, std::strlen(kParty));
    g_record.raw[312] = 1;
}

// In the "PERS task": the record, then the call's end.
void SendTheFinishedCall(void*) {
    PERS_SendCallRecordOwn(g_record.raw);
    PERS_SendRadioEventOwn(1, 5, 0);
}

void WaitFor(bool (*done)(), uint64_t ms) {
    const uint64_t end = OS_GetTimeMs() + ms;
    while (!done() && OS_GetTimeMs() < end) cyg_thread_delay(5);
    if (!done()) g_seen.timedOut = true;
}

// Operational, the start's alert timer over and a picture up.
bool IdlePictureUp() {
    return UIMMI_GetEngineState() == kEngineOperational && !UISCR_IsAlertTimerRunning() &&
           UISCR_MainDisplayLine(0)[0] != '\0';
}

bool SummaryShown() { return std::string(UISCR_MainDisplayLine(1)) == kParty; }

void Watch(cyg_addrword_t) {
    WaitFor(&IdlePictureUp, 30000);
    g_seen.before = UISCR_MainDisplayLine(0);
    OS_PostCall(OS_TASK_PERS, &SendTheFinishedCall);
    WaitFor(&SummaryShown, 3000);
    g_seen.line0 = UISCR_MainDisplayLine(0);
    g_seen.line1 = UISCR_MainDisplayLine(1);
    g_seen.code = UIMMI_GetDisplayModeCode();
    const API_CallRecord* view = UIMMI_GetCallView();
    g_seen.recordAgrees = view != nullptr && std::memcmp(view->raw, g_record.raw, sizeof g_record.raw) == 0;
    UIMMI_CopyRecordLastCall(UIMMI_GetCurrentRecordIndex(), &g_seen.summary);
    g_seen.reports = SYSERR_RecentCount();
    plat::RequestStop();
}

void StartWatch() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, &Watch, 0, const_cast<char*>("idle scenario"), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

constexpr const char* kChildVariable = "IDLE_SCREEN_SCENARIO_CHILD";

TEST(IdleScreenScenario, AFinishedCallFromThePersTaskShowsItsSummary) {
    // The whole radio's start needs every module as at power-on: the case
    // runs in a new process of this program.
    if (std::getenv(kChildVariable) == nullptr) return testrun::RunAlone(std::string(kChildVariable) + "=1");
    char pattern[] = "/tmp/idle-screen-scenario-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::ostringstream out, err;
    ASSERT_EQ(sim::RunProvision({(dir / "data").string(), ""}, out, err), sim::kProvisionOk) << err.str();
    ASSERT_TRUE(plat::SetUpBoard((dir / "data").string().c_str()));

    FillRecord();
    g_seen = Seen{};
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
    EXPECT_FALSE(g_seen.timedOut) << "before: " << g_seen.before << "; after: " << g_seen.line0 << " / "
                                  << g_seen.line1;
    EXPECT_NE(g_seen.before, "Last call") << "no summary before the call";
    EXPECT_EQ(g_seen.line0, "Last call");
    EXPECT_EQ(g_seen.line1, kParty);
    EXPECT_EQ(g_seen.code, 2u) << "the summary's code";
    EXPECT_TRUE(g_seen.recordAgrees) << "the call view holds the record's bytes as sent";
    EXPECT_EQ(g_seen.summary.valid, 1u);
    EXPECT_EQ(g_seen.summary.kind, 1u);
    EXPECT_EQ(g_seen.summary.cls, 1u) << "the alias";
    EXPECT_STREQ(g_seen.summary.first, kParty);
    EXPECT_EQ(g_seen.reports, 0u) << "no error report on the way";
}

}  // namespace

}  // namespace uiscr_idle_scenario_test
