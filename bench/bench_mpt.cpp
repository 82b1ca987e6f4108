// Received MPT1327 codewords through the "MPT task": the stack started on
// the MPT1327 network of the trunked configuration, on its control channel
// and in sync; each slot's two codewords (an ALOHA, then a control-channel
// system codeword whose check word is the sync word) go as 0x1046 messages
// into the task's handler, through the sync, slot, level and check-bit
// tests, the decoder and the kind step to the common handler. The quality
// sample each codeword posts to the "CP task" is taken off its queue
// unhandled. Figures per codeword: "us_per_codeword",
// "instructions_per_codeword" (tracked, no goal).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "mpt1327/mpt_task.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "signalling/codeword/sig_codeword.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kMptNetwork = 1;  // selection 1 of the trunked configuration
constexpr uint8_t kAloha[6] = {0x80, 0x00, 0x04, 0x00, 0x00, 0x00};
constexpr uint8_t kCcsc[6] = {0x40, 0x12, 0x34, 0x00, 0xAA, 0xAA};

const std::vector<uint8_t>& TrunkedDb1() {
    // Built on first use and kept for the life of the process, so the pointer given to
    // DB_MemSetImage stays valid through every iteration.
    static const std::vector<uint8_t> image = [] {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config, errors);
        return codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
    }();
    return image;
}

// The alignment lets the raw bytes be viewed as an OS_Message through get().
struct alignas(8) Message {
    uint8_t bytes[MPT_MSG_RX_CODEWORD_BYTES];
    OS_Message* get() { return reinterpret_cast<OS_Message*>(bytes); }
};

// Builds a complete message: the queue header first, then the encoded codeword directly behind it.
// The check word is a parameter, not computed here, because the callers need different kinds: real
// check bits, the sync word, or 0.
Message Codeword(uint8_t flags, const uint8_t info[6], uint16_t check) {
    Message m{};
    const OS_Message header{MPT_MSG_RX_CODEWORD_BYTES, MPT_MSG_RX_CODEWORD, OS_MSG_KIND_QUEUED};
    std::memcpy(m.bytes, &header, sizeof header);
    MPT_RxCodeword cw{};
    cw.flags = flags;
    cw.checkWord = check;
    for (int16_t& l : cw.levels) l = -600;
    cw.source = MPT_SOURCE_RECEIVER;
    std::memcpy(cw.info, info, sizeof cw.info);
    MPT_EncodeRxCodeword(&cw, m.bytes + sizeof header);
    return m;
}

void DropAll() {
    // The MPT task's own queue is not in this list; its messages are passed directly to the
    // handler. The listed tasks do not run here, so whatever is posted to them stays in their
    // pools until dropped.
    for (const uint32_t task : {OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS, OS_TASK_MPT_PAI, OS_TASK_MAP27}) {
        spine::DropQueued(task);
    }
}

// Built once during set-up and handled again for each slot, so building the messages does not
// enter the figure.
Message g_aloha;
Message g_ccsc;
long g_slots;
double g_seconds;
int64_t g_instructions;
bool g_failed;

void OneSlot() {
    // The measured loop does not give way to other threads between slots, so the watchdog is
    // kicked here.
    OS_KickWatchdog();
    MPT_TaskHandleMessage(g_aloha.get());
    MPT_TaskHandleMessage(g_ccsc.get());
    // Part of the measured cost. Without it the quality samples, 40000 for 20000 slots, would pile
    // up in the CP task's pool.
    spine::DropQueued(OS_TASK_CP);
}

void BM_MptReceivedCodeword(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long slots = bench::Scaled(20000);
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        g_slots = slots;
        g_failed = false;
        // The thread entry is a plain function pointer, so this lambda captures nothing. The slot
        // count goes in and the results come out through the globals.
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            for (const uint32_t id :
                 {OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS, OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            // The in-memory access is installed before the load, and the trunked image is set
            // before instance 1 is opened and installed as the database version. The network
            // record below is read from it.
            DB_MemReset();
            DB_SetClassAccess(DB_MemClassAccess());
            DB_SetUseAllowedCheck(nullptr);
            DB_LoadAll(1);
            DB_MemSetImage(1, TrunkedDb1().data(), static_cast<uint32_t>(TrunkedDb1().size()));
            DB_InstallVersion(1, DB_OpenInstance(1, 1));
            // These globals outlive a simulated boot while its heap does not, so what the previous
            // iteration left is forgotten before the network is loaded.
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();  // a table of the last boot went with its heap
            TRK_LoadNetworkRecord(kMptNetwork);
            TRK_SetServiceKind(1);
            MPT_ForgetPersonalityForTest();
            // A fresh value puts the counters and modes back to their initial state before the
            // modules and the task are initialised.
            MPT_CommonState = MPT_Common{};
            MPT_ResetModules();
            MPT_TaskInit();
            uint8_t start[sizeof(OS_Message) + MPT_START_BLOCK_BYTES] = {};
            const OS_Message header{sizeof start, MPT_MSG_START, OS_MSG_KIND_QUEUED};
            std::memcpy(start, &header, sizeof header);
            // The second field names the same network as the record loaded above; the two have to
            // agree.
            const MPT_StartBlock block{1, kMptNetwork, 0, 0, 0, 0, 0};
            MPT_EncodeStartBlock(&block, start + sizeof header);
            MPT_TaskHandleMessage(reinterpret_cast<OS_Message*>(start));
            // Posts caused by the start would otherwise take up pool space during the measurement.
            DropAll();

            // On the control channel, in service, procedures enabled, the
            // carrier present, in sync.
            TRK_SetOnControlChannel(1);
            // The state is written directly instead of being reached through the protocol's own
            // procedures. receiveMode starts at 1; the sync codeword below has to bring it to 2,
            // the value tested after the run.
            MPT_CommonState.status = 0;
            MPT_CommonState.ccProceduresEnabled = 1;
            MPT_CommonState.receiveMode = 1;
            uint8_t carrier[12] = {};
            const OS_Message carrier_header{sizeof carrier, MPT_MSG_CARRIER, OS_MSG_KIND_QUEUED};
            std::memcpy(carrier, &carrier_header, sizeof carrier_header);
            carrier[8] = 1;
            MPT_TaskHandleMessage(reinterpret_cast<OS_Message*>(carrier));
            // Handled before the counter is sampled, so this codeword is not part of the expected
            // count.
            Message sync = Codeword(MPT_CW_CONTROL_SYNC, kAloha, 0);
            MPT_TaskHandleMessage(sync.get());
            g_aloha = Codeword(MPT_CW_CODEWORD, kAloha, SIG_CodewordCheckBits(kAloha));
            // The sync word is fetched only now, after the network is loaded and the start message
            // handled. The check word of this codeword has to equal it for the receiver to stay in
            // sync.
            g_ccsc = Codeword(MPT_CW_CODEWORD, kCcsc, MPT_GetControlSyncWord());

            // The counter has 16 bits, so the difference is taken modulo 65536. Starting at 60000,
            // 40000 codewords wrap it to 34464, and 34464 - 60000 cast to 16 bits gives 40000
            // again.
            const uint16_t before = MPT_CommonState.codewordCounter;
            const bench::CallCost cost = bench::TimeCalls(g_slots, OneSlot);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            // Every codeword counted and the receiver still in sync.
            const uint16_t counted = static_cast<uint16_t>(MPT_CommonState.codewordCounter - before);
            // The expected count is cut to 16 bits as well: 40000 slots would give 80000, compared
            // as 14464.
            if (counted != static_cast<uint16_t>(2 * g_slots) || MPT_CommonState.receiveMode != 2) g_failed = true;
            DropAll();
            MPT_ForgetPersonalityForTest();
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
            // The class access is taken away before the images it reads are reset, and the stop
            // request comes last, when nothing of this boot is in use.
            DB_SetClassAccess(nullptr);
            DB_MemReset();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a codeword was not counted or the receiver lost sync");
            return;
        }
        seconds += g_seconds;
        // -1 marks a missing instruction count and sticks: one iteration without it leaves the
        // total at -1, and the counter is then not reported.
        instructions = g_instructions < 0 || instructions < 0 ? -1 : instructions + g_instructions;
    }
    // Each slot holds two codewords, so 3 iterations of 20000 slots give 120000.
    const double n = 2.0 * static_cast<double>(state.iterations()) * static_cast<double>(slots);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_codeword"] = seconds * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_codeword"] = static_cast<double>(instructions) / n;
}
BENCHMARK(BM_MptReceivedCodeword)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
