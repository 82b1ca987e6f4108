// Menu figure: opening the main menu (node 415) on the whole radio booted
// with the default configuration whose programmed menus are replaced by a
// main menu of 20 entries over a three-level submenu tree (three of the 20
// are submenus of five entries, one of them again a submenu of five): the
// screen's construction with the offered test of every entry below it, the
// index lookup and the list window, measured on the engine task; the
// window is closed and freed outside the measured calls. "instructions_per_call"
// counts that thread's instructions (absent where the host does not allow
// the counter); "us_per_call" is wall time. One boot per process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_booted_radio.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_engine.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "system/os_msg.h"
#include "tools/codeplug/schema.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint32_t kMainMenu = 415;

long g_opens = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the main menu did not open with its 20 entries"};

void OpenOnce(void*) {
    Pw_Window* menu = nullptr;
    const bench::CallCost c =
        bench::TimeCalls(1, [&menu] { menu = GUI_OpenNode(GUI_GetTopScreen(), kMainMenu, 0, 0, 0); });
    g_run.cost.seconds += c.seconds;
    g_run.cost.instructions =
        g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
    if (menu == nullptr || static_cast<UISCR_MenuWindow*>(menu->user_data)->entries != 20) {
        g_run.ready = false;
        return;
    }
    // The closed window is freed by the event that follows.
    const Pw_Event e{Pw_EV_COMMAND, menu, 1, 0};
    Pw_Event copy = e;
    menu->event(&copy);
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    g_run.ready = true;
    g_run.cost = bench::CallCost{0, 0};
    for (long i = 0; i < g_opens && g_run.ready; ++i) {
        OS_PostCall(OS_TASK_UIMMI_ENGINE, OpenOnce);
        cyg_thread_delay(20);  // the open runs, the closed window is freed
    }
    plat::RequestStop();
}

// The default configuration with the bench's menus in place of its own.
std::string MenuConfig() {
    std::istringstream in{std::string(codeplug::EmbeddedDefaultConfig())};
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0x0204", 0) == 0 || line.rfind("0x0205", 0) == 0 || line.rfind("table 0x0204", 0) == 0 ||
            line.rfind("table 0x0205", 0) == 0)
            continue;
        out << line << "\n";
    }
    struct Row {
        unsigned function, next, first, count;
    };
    // Leaves the default radio offers: zones, channels, key test, display
    // test, display rotation.
    const unsigned leaves[] = {73, 12, 245, 247, 251};
    std::vector<Row> rows(42, Row{0, 0, 0, 0});
    rows[1] = {46, 0, 2, 20};  // the main menu: rows 2..21
    for (unsigned r = 2; r <= 18; ++r) rows[r] = {leaves[r % 5], r + 1, 0, 0};
    rows[19] = {1, 20, 22, 5};  // submenus: 22..26, 27..31, 32..36
    rows[20] = {75, 21, 27, 5};
    rows[21] = {1, 0, 32, 5};
    for (unsigned first : {22u, 27u, 32u, 37u}) {
        for (unsigned i = 0; i < 5; ++i) rows[first + i] = {leaves[i], i < 4 ? first + i + 1 : 0, 0, 0};
    }
    rows[31] = {1, 0, 37, 5};  // the third level: 37..41
    out << "table 0x0204 entries 2\n0x020401[0] = 14\n0x020400[0] = 1\n0x020402[0] = 1\n"
        << "0x020401[1] = 46\n0x020400[1] = 2\n0x020402[1] = 1\n";
    out << "table 0x0205 entries " << rows.size() << "\n";
    for (size_t r = 1; r < rows.size(); ++r) {
        out << "0x020500[" << r << "] = " << rows[r].function << "\n0x020502[" << r << "] = " << rows[r].next
            << "\n0x020504[" << r << "] = " << rows[r].first << "\n0x020506[" << r << "] = " << rows[r].count
            << "\n0x020505[" << r << "] = \"Entry " << r << "\"\n";
    }
    return out.str();
}

void BM_OpenMainMenu(benchmark::State& state) {
    g_opens = bench::Scaled(200, 50);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench_menus_" + std::to_string(getpid()) + ".cfg");
    std::ofstream(file) << MenuConfig();
    bench::RunBootedRadio(state, "bench_menus", g_opens, g_run, file.string());
    std::filesystem::remove(file);
}
BENCHMARK(BM_OpenMainMenu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
