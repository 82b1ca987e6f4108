// Cost of one list page with a type-ahead prefix in the "PERS task": a
// 0x1C52 page request of 5 items over a chain list (table 0x49 of database
// 1) of 2000 entries, of which 1 % (every hundredth) begin with the letter
// the prefix asks for. Each page starts from an empty prefix, so the
// type-ahead repositions over the whole chain (first bound forwards, last
// bound backwards) before the fill seeks the next four matches, each seek
// about 100 failing items: two slices of at most 51. The slices run as the
// "PERS task" runs them, call-message by call-message.
// Counters:
//   us_per_page            wall microseconds per page;
//   instructions_per_page  (where the host allows the counter);
//   slices_per_page        call-messages of seeks per page.
// A run fails when a page does not hold the 5 matching items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "plat/board.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/board_start.h"
#include "tests/system/os_spine_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

constexpr uint32_t kFirst = 100;  // the chain's first entry of table 0x49
constexpr uint32_t kEntries = 2000;

// Database 1: the default configuration with the chain kFirst .. kFirst +
// 1999 (circular), names "Q<n>" for every hundredth entry, "A<n>" else.
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (!image.empty()) return image;
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors)) {
        return image;
    }
    codeplug::TableValues& t = config.tables[1][0x49];
    t.entries = kFirst + kEntries;
    for (uint32_t k = 0; k < kEntries; ++k) {
        const uint32_t e = kFirst + k;
        const std::string name = (k % 100 == 50 ? "Q" : "A") + std::to_string(k);
        t.cells[{0, e}] = std::vector<uint32_t>(name.begin(), name.end());
        t.cells[{1, e}] = {2};
        t.cells[{2, e}] = {k + 1 == kEntries ? kFirst : e + 1};
        t.cells[{3, e}] = {k == 0 ? kFirst + kEntries - 1 : e - 1};
        t.cells[{4, e}] = {k};
    }
    image = codeplug::ConfigDatabaseImage(config, 1);
    return image;
}

long g_pages;
bool g_ok;
bench::CallCost g_cost;
uint32_t g_slices;
uint8_t g_index;
std::vector<uint8_t> g_request;

// Runs the "PERS task"'s queue; checks each page reply.
void RunPers() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_MsgDone(q, call->function);
            continue;
        }
        if (number == UILIST_MSG_PAGE) {
            const auto* m = reinterpret_cast<const uint8_t*>(msg);
            g_ok &= be::Get16(m + 30) == 5 && m[32 + 3] == 'Q';
        }
        OS_MsgDone(q, number);
    }
}

void OnePage() {
    UILIST_ContextForTest(g_index)->prefix[0] = '\0';  // every page searches the whole chain
    UILIST_HandleListMessage(reinterpret_cast<OS_Message*>(g_request.data()));
    RunPers();
}

ListProvider* ChainOpener(uint32_t, uint16_t, uint32_t, uint8_t) {
    return &UILIST_NewChainList(kFirst, kFirst, 0)->base;
}

void Run(cyg_addrword_t) {
    UILIST_InitContexts();
    UILIST_SelectorInit();
    UILIST_SetKindOpenerForTest(ChainOpener, nullptr);
    std::vector<uint8_t> open(UILIST_OPEN_BYTES, 0);
    auto* h = reinterpret_cast<OS_Message*>(open.data());
    *h = OS_Message{static_cast<uint16_t>(UILIST_OPEN_BYTES), UILIST_MSG_OPEN, 126};
    open[8] = 1;
    open[10] = 1;
    be::Put32(open.data() + 12, 3);
    UILIST_HandleListMessage(h);
    RunPers();
    g_index = 0;
    OS_Message* page = UILIST_BuildPageRequest(g_index, 0, 0, 0, 5, 0, 1, "Q", 1);
    g_request.assign(reinterpret_cast<uint8_t*>(page), reinterpret_cast<uint8_t*>(page) + page->length);
    OS_Free(page);
    g_request[8] = 1;
    g_request[10] = 1;
    g_ok = UILIST_ContextsInUseForTest() == 1;
    UILIST_ResetSlicesForTest();
    g_cost = bench::TimeCalls(g_pages, OnePage);
    g_slices = UILIST_SlicesForTest();
    UILIST_SetKindOpenerForTest(nullptr, nullptr);
    plat::RequestStop();
    cyg_thread_delay(1);
}

void BM_UilistPrefixPage(benchmark::State& state) {
    g_pages = bench::Scaled(state.range(0));
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    if (Database1().empty()) {
        bench::Fail(state, "the default configuration does not parse");
        return;
    }
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_ok = false;
        const plat::RunEnd end = spine::Boot(
            [] {
                boardstart::StartDrivers();
                spine::SpawnThread(Run, 10);
            },
            3600 * 1000);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) break;
        if (!g_ok) {
            bench::Fail(state, "a page did not hold the 5 matching items");
            break;
        }
        state.SetIterationTime(g_cost.seconds);
    }
    const auto pages = static_cast<double>(g_pages);
    state.counters["us_per_page"] = g_cost.seconds * 1e6 / pages;
    state.counters["slices_per_page"] = static_cast<double>(g_slices) / pages;
    if (g_cost.instructions >= 0) {
        state.counters["instructions_per_page"] = static_cast<double>(g_cost.instructions) / pages;
    }
}
BENCHMARK(BM_UilistPrefixPage)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
