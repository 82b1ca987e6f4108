// Cost of one list entry's display name through the trunked application's
// whole resolver order, as a list screen pays it for every row it shows:
// entry 0 of the built-in channel list (address 1/0x7017, dialled text
// "900") on the trunked configuration with the zone and channel ranges in
// use (tests/trunked_app/ranges_ready.overlay). No alias and no address
// book name; the channel search runs over the list and the channel plan;
// the form flags 0x06 try every "*8" dial-string form, then the text itself
// in numbering mode 1 with the high-range flag clear (plan text A forms),
// and no group is named like any of them; the number form ends it (a
// number when option 0x019405 allows it, else no name: the list then shows
// the entry's own name).
// Counters:
//   ns_per_name            wall nanoseconds per name;
//   instructions_per_name  (where the host allows the counter).
// A run fails when the overlay cannot be read or a name is not the one the
// number form gives. Goal: under 20 us per name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_names.h"

namespace {

constexpr uint32_t kFormFlags = 0x06;  // "*81*", "*8*", "*8*1*"
constexpr uint32_t kRangesSelector = 0;

// The overlay from the source tree: beside this file's folder (the build
// folder is two levels down) or from the tree's root.
std::string RangesReadyOverlay() {
    const std::string here(__FILE__);
    const std::string folder = here.substr(0, here.find_last_of('/') + 1);
    for (const std::string& path : {folder + "../tests/trunked_app/ranges_ready.overlay",
                                    std::string("tests/trunked_app/ranges_ready.overlay"),
                                    std::string("../../tests/trunked_app/ranges_ready.overlay")}) {
        std::ifstream in(path);
        if (!in.is_open()) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return {};
}

// Database 1: the trunked configuration with the overlay; empty when the
// overlay is missing or does not parse.
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        const std::string overlay = RangesReadyOverlay();
        if (overlay.empty()) return image;
        codeplug::Config config;
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config, errors)) {
            return image;
        }
        codeplug::Config extra;
        if (!codeplug::ParseConfig(overlay, codeplug::BuiltInSchema(), extra, errors)) return image;
        // The parser keeps no cell for a value of 0: the cells an overlay
        // line assigns ("0xIIIIII = ", "[E] = " or "[E..F] = ") leave the
        // base first.
        std::istringstream lines(overlay);
        std::string line;
        while (std::getline(lines, line)) {
            unsigned id = 0, first = 0, last = 0;
            const int n = std::sscanf(line.c_str(), " 0x%6x[%u..%u]", &id, &first, &last);
            if (n < 1 || line.find('=') == std::string::npos) continue;
            if (n < 2) first = 0;
            if (n < 3) last = first;
            auto& cells = config.tables[id >> 16][id >> 8 & 0xFF].cells;
            for (unsigned e = first; e <= last; ++e) cells.erase({id & 0xFF, e});
        }
        for (uint32_t db = 0; db < extra.tables.size(); ++db) {
            for (const auto& [number, t] : extra.tables[db]) {
                codeplug::TableValues& base = config.tables[db][number];
                if (t.entries > base.entries) base.entries = t.entries;
                for (const auto& [key, values] : t.cells) base.cells[key] = values;
            }
        }
        image = codeplug::ConfigDatabaseImage(config, 1);
    }
    return image;
}

// The network information record of the plan: digits "262001234", plan
// text A "77", the short-range flag set, the high-range flag clear.
void StorePlan() {
    uint8_t m[164] = {};
    std::memcpy(m + TRKAPP_NETINFO_PLAN_DIGITS, "262-0012-34", 11);
    m[TRKAPP_NETINFO_PREFIX_LENGTH] = 11;
    std::memcpy(m + TRKAPP_NETINFO_PLAN_TEXT_A, "77", 2);
    be::Put16(m + TRKAPP_NETINFO_SHORT_RANGE, 50);
    be::Put16(m + TRKAPP_NETINFO_HIGH_RANGE, 100);
    TRKAPP_StoreNumberPlan(m);
    TRKAPP_SetNumberingMode(TRKAPP_NUMBERING_PLAN_1);
}

long g_names;
bool g_ok;
bench::CallCost g_cost;
TRKAPP_ListEntry g_entry;
char g_dialled[sizeof g_entry.name + 1];
std::string g_expected;  // empty: no name found

void OneName() {
    char out[46];
    uint8_t len = 0;
    uint16_t zone = 0;
    uint16_t channel = 0;
    const uint32_t r = TRKAPP_ResolveName(g_dialled, TRK_PackedAddress{g_entry.addrFormat, g_entry.addrValue},
                                          kFormFlags, -1, &zone, &channel, nullptr, out, sizeof out, &len, 1, 1, 1);
    g_ok &= r == (g_expected.empty() ? 0u : 1u) && (r == 0 || g_expected == out);
}

void Run(cyg_addrword_t) {
    TRKAPP_ConfigAccessResetForTest();
    TRKAPP_ChanListResetForTest();
    TRKAPP_NamesResetForTest();
    DB_LoadCodeplugRanges(kRangesSelector);
    TRKAPP_InitListCopy();
    g_ok = DB_RangesReady() && TRKAPP_GetListCopyEntry(0, &g_entry);
    // The entry's name up to its padding, as the list's text formatting
    // hands it over.
    std::memcpy(g_dialled, g_entry.name, sizeof g_entry.name);
    g_dialled[sizeof g_entry.name] = '\0';
    for (char* p = g_dialled; *p != '\0'; ++p) {
        if (*p == ' ') *p = '\0';
    }
    StorePlan();
    g_expected = TRKAPP_IsOption19405() ? std::to_string(g_entry.addrValue) : std::string();
    g_cost = bench::TimeCalls(g_names, OneName);
    TRKAPP_FreeListCopy();
    plat::RequestStop();
    cyg_thread_delay(1);
}

void BM_TrkappEntryDisplayName(benchmark::State& state) {
    g_names = bench::Scaled(state.range(0));
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    if (Database1().empty()) {
        bench::Fail(state, "tests/trunked_app/ranges_ready.overlay is missing or does not parse");
        return;
    }
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_ok = false;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) break;
        if (!g_ok) {
            bench::Fail(state, "the ranges were not ready or a name was not what the number form gives");
            break;
        }
        state.SetIterationTime(g_cost.seconds);
    }
    state.counters["ns_per_name"] = g_cost.seconds * 1e9 / static_cast<double>(g_names);
    if (g_cost.instructions >= 0) {
        state.counters["instructions_per_name"] =
            static_cast<double>(g_cost.instructions) / static_cast<double>(g_names);
    }
    state.SetLabel("goal: under 20 us per name");
}
BENCHMARK(BM_TrkappEntryDisplayName)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
