// List screen figure: one page answer 0x1C53 of five items applied to a
// list-selection screen and the screen painted, on the whole radio booted
// with the default configuration. The screen is opened once on the engine
// task with its list context answered; each measured call delivers the same
// fresh page (the rows stored, the display lines built, the list window
// filled) and redraws the window tree into the frame. The screen stands for
// one whose list is open: no request reaches the "PERS task". "us_per_call" is wall
// time; "instructions_per_call" counts the engine thread's instructions
// (absent where the host does not allow the counter). One boot per process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_booted_radio.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_engine.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint8_t kTag = 3;
constexpr uint32_t kKind = 18;

long g_pages = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the list screen did not take its pages"};
Pw_Window* g_screen = nullptr;
std::vector<uint8_t> g_page;

std::vector<uint8_t> Message(uint16_t number, uint16_t length) {
    std::vector<uint8_t> m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = 126;
    m[8] = OS_GetLocalNodeId();
    m[10] = OS_GetLocalNodeId();
    return m;
}

void Deliver(const std::vector<uint8_t>& m) {
    Pw_Event e{Pw_EV_SIGNAL, g_screen, reinterpret_cast<uintptr_t>(m.data()), 0};
    g_screen->event(&e);
}

void OpenScreen(void*) {
    g_screen = UISCR_CreateListScreen(GUI_GetTopScreen(), 64, 0, 0);
    // The screen takes the answers of a list that is open under kTag; the
    // "PERS task" is not asked (its list navigation would own the context).
    UISCR_StartListScreen(g_screen, 0, 0, UISCR_LIST_NO_KIND, nullptr);
    UISCR_ListScreen* s = UISCR_GetOwningScreen(g_screen);
    s->list.kind = kKind;
    s->list.tag = kTag;
    s->list.state = UISCR_LIST_OPEN;
    g_page = Message(UILIST_MSG_PAGE, UILIST_PAGE_BYTES);
    g_page[12] = kTag;
    g_page[28] = 1;  // a fresh page: every row again
    be::Put16(&g_page[30], 5);
    for (uint32_t i = 0; i < 5; ++i) {
        UILIST_PageItem item{};
        const std::string text = "CHANNEL " + std::to_string(i + 1);
        std::memcpy(item.text, text.c_str(), text.size());
        item.length = static_cast<uint8_t>(text.size());
        item.flags = i == 0 ? UILIST_ITEM_FIRST : 0;
        UILIST_PutPageItem(&g_page[32 + i * UILIST_PAGE_ITEM_BYTES], &item);
    }
}

void ApplyOnce(void*) {
    const bench::CallCost c = bench::TimeCalls(1, [] {
        Deliver(g_page);
        GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    });
    g_run.cost.seconds += c.seconds;
    g_run.cost.instructions =
        g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
    const UISCR_ListScreen* s = UISCR_GetOwningScreen(g_screen);
    if (s->has_items == 0 || std::strcmp(s->rows[0].text, "CHANNEL 1") != 0) g_run.ready = false;
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    OS_PostCall(OS_TASK_UIMMI_ENGINE, OpenScreen);
    cyg_thread_delay(20);
    g_run.ready = g_screen != nullptr;
    g_run.cost = bench::CallCost{0, 0};
    for (long i = 0; i < g_pages && g_run.ready; ++i) {
        OS_PostCall(OS_TASK_UIMMI_ENGINE, ApplyOnce);
        cyg_thread_delay(5);
    }
    plat::RequestStop();
}

void BM_ListPageApplied(benchmark::State& state) {
    g_pages = bench::Scaled(200, 50);
    bench::RunBootedRadio(state, "bench_list_screen", g_pages, g_run);
}
BENCHMARK(BM_ListPageApplied)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
