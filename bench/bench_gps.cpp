// GPS driver figures: the cost of one receiver epoch, an RMC and a GGA
// sentence, through the stream dispatch, the decoders, the combined
// snapshot and the evaluation of ten position clients.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "location/gps/gps_clients.h"
#include "location/gps/gps_driver.h"
#include "plat/board.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

constexpr uint32_t kClients = 10;

// Frames a sentence body for the wire. The checksum is the XOR of the characters between '$' and
// '*', written as two upper-case hex digits. The tail takes five characters and a terminator, so
// it fits the eight bytes.
std::string Nmea(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(c));
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Builds the image on the first call and keeps it, so every later boot loads the same bytes
// without parsing the configuration again.
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config, errors);
        // These cells override the parsed configuration, so they must be set before the image is
        // made from it.
        config.tables[1][0x45].cells[{0x16, 0}] = {1};
        config.tables[1][0x45].cells[{0x00, 0}] = {2};
        image = codeplug::ConfigDatabaseImage(config, 1);
    }
    return image;
}

// Shared by the benchmark function, which sets the epoch and call count before a boot, and the
// kernel thread, which leaves its results here before it asks for the stop.
std::string g_epoch;
long g_calls;
uint32_t g_notices;
bool g_failed;
double g_seconds;
int64_t g_instructions;

void Notice(const GPS_ClientNotice*) { ++g_notices; }

// Drops what the driver sent to the "PERS task" (indications).
void DropPers() {
    // Nothing else in this run empties the queue, so messages left in it would pile up in its
    // fixed pool. The message lies directly behind its block header, hence b + 1.
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) OS_MsgDone(q, reinterpret_cast<OS_Message*>(b + 1)->number);
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
    GPS_ResetForTest();
    GPS_StartFromConfig();
    for (uint32_t i = 0; i < kClients; ++i) {
        const uint16_t h = GPS_AddPositionClient(Notice, GPS_TRIG_PERIODIC | GPS_TRIG_DISTANCE | GPS_TRIG_SPEED |
                                                             GPS_TRIG_HEADING | GPS_TRIG_TAKE_REFERENCES,
                                                 0);
        GPS_SetClientDistance(h, 100);
    }
    // Counting starts after registration, so only notices from the measured epochs are checked.
    g_notices = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(g_epoch.data());
    const auto n = static_cast<uint32_t>(g_epoch.size());
    const bench::CallCost cost = bench::TimeCalls(g_calls, [&] {
        // Emptying the queue is timed too, so its cost is part of the figure.
        GPS_FeedBytes(bytes, n);
        DropPers();
    });
    GPS_Position p;
    // With 2000 epochs and ten clients, at least 20000 notices must have come; more are accepted.
    g_failed = !GPS_GetPosition(&p) || p.rmc_valid == 0 || p.gga_valid == 0 ||
               g_notices < static_cast<uint32_t>(g_calls) * kClients;
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    GPS_ResetForTest();
    plat::RequestStop();
}

void BM_GpsEpochWithTenClients(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_epoch = Nmea("GPRMC,123519.00,A,5130.1234,N,00007.5000,W,012.4,084.5,100326,003.1,W") +
              Nmea("GPGGA,123519.00,5130.1234,N,00007.5000,W,1,08,0.9,545.4,M,46.9,M,,");
    g_calls = bench::Scaled(2000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        // Stays set if the thread stops before its own check, so an unfinished run cannot pass.
        g_failed = true;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        // Unloaded before the checks, so the early returns leave no database loaded.
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "the epochs did not give a fix with both parts, or a client missed a notice");
            return;
        }
        total += g_seconds;
        // A negative count means no instruction figure; once one run lacks it, the sum stays -1
        // and the counter is left out.
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    // Epochs over all boots: 3 iterations of 2000 make 6000, so 0.03 s in total would give 5 us
    // per epoch.
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_epoch"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_epoch"] = static_cast<double>(instructions) / n;
}
// The time per iteration includes boot and setup; the cost of an epoch alone is in the counters.
BENCHMARK(BM_GpsEpochWithTenClients)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
