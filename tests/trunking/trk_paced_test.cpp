// Trunked paced signalling on the real transmit side, tone path and paced
// sender: the network's configuration enables it; under MPT1327 each item
// keys the transmitter (request kind 13 on activity record 2), takes audio
// route A and plays its DSP pattern for the sender's digit time; refusals
// end the sequence's activity; a pause waits for the current item and runs
// its continuation in the task it came from; resume and release act on the
// sender's timers. The sender's timer events reach the "MPT task", which
// hands them to the "CP task".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/core/cp_sig_adapter.h"
#include "mpt1327/mpt_task.h"
#include "radio_hw/signal_sender.h"
#include "storage/db_image.h"
#include "tests/callproc/transmit/tx_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"

namespace trk_paced_test {

namespace {

using namespace txtest;

// ---- the requester's callbacks and the continuations, with the task whose
// queue ran them

uint32_t g_task = OS_TASK_NONE;  // the queue being drained
uint32_t g_sources = 0;
uint32_t g_first_word = 1;
std::vector<uint32_t> g_ends;
std::vector<std::pair<uint32_t, uint32_t>> g_continued;  // {word, task}

TRK_SignalWords Source() {
    ++g_sources;
    return {g_first_word, 0};
}
void End(uint32_t word) { g_ends.push_back(word); }
uint32_t Continuation(uint32_t word) {
    g_continued.push_back({word, g_task});
    return 7;
}

// ---- queues: the "MPT task" through its handler, the rest as the
// transmit tests run them

unsigned DrainAll() {
    g_task = OS_TASK_MPT;
    unsigned n = drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) { MPT_TaskHandleMessage(m); });
    g_task = OS_TASK_CP;
    // The sender's events reach the "CP task" too when it owns them (DMR
    // Tier III): its router hands them to the sender.
    n += drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
        if (!IOTXRX_SignalOnEvent(m->number)) CpMessage(m);
    });
    n += DrainTx();
    g_task = OS_TASK_NONE;
    return n;
}

void Advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        while (DrainAll() != 0) {
        }
        cyg_thread_delay(1);
    }
    while (DrainAll() != 0) {
    }
}

// Database db of the trunked configuration (with an overlay), loaded.
void LoadTrunked(uint32_t db, const char* overlay = "") {
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
    kept.push_back(std::make_unique<std::vector<uint8_t>>(trktest::TrunkedConfig(overlay).Build(db)));
    DB_MemSetImage(db, kept.back()->data(), static_cast<uint32_t>(kept.back()->size()));
    DB_InstallVersion(db, DB_OpenInstance(db, 1));
    ASSERT_TRUE(DB_IsLoaded(db));
}

// The network loaded and the block initialised from it.
void LoadNetwork(uint32_t network) {
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_LoadNetworkRecord(network);
    TRK_ClearPacedSignalling();
    const uint16_t none = 0;
    ASSERT_TRUE(CP_SetSignalParameter(&none));  // what the network hands over shows
    TRK_InitPacedSignalling();
}

// The transmit side with a radio user, the tone path's audio client, the
// trunked configuration and the MPT1327 network; MPT1327 active and the
// transmitter on (the MPT layer keys it at the pressel).
void StartPaced() {
    StartRun();
    boardstart::InitTaskQueue(OS_TASK_MPT);
    IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
    IO_AudioApplyClient8();
    IOTXRX_SignalResetForTest();
    LoadTrunked(0);
    LoadTrunked(1);
    LoadNetwork(trktest::kMptNetwork);
    TRK_SetServiceKind(1);
    CP_SetTxStateForTest(1);
    Advance(20);
    g_sources = 0;
    g_first_word = 1;
    g_ends.clear();
    g_continued.clear();
    g_reports.clear();
}

void Queue(char item) {
    TRK_SignalRequest r;
    TRK_BuildSignalRequest(&r, item, Source, End);
    TRK_SignalQueueItem(&r);
}

bool Exists(uint32_t timer) { return IOTXRX_GetSignalState()->timers[timer] != nullptr; }

void Finish() {
    TRK_ClearPacedSignalling();
    IOTXRX_StopSignalTimers();
    TRK_ForgetNetworkForTest();
}

// The configuration decides: the DMR Tier III network leaves the feature off
// (items are dropped, nothing reaches the sender or call processing); the
// MPT1327 network turns it on with its five durations in the sender's order
// and hands 0x003604 to call processing.
TEST(TrkPaced, TheNetworkEnablesIt) {
    const Result r = OnTx([] {
        StartPaced();
        const TRK_PacedSignalling* b = TRK_GetPacedSignalling();
        EXPECT_EQ(b->enabled, 1);
        EXPECT_EQ(b->route_flag, 1);
        EXPECT_EQ(b->pattern, 16u);
        const uint16_t durations[5] = {40, 60, 80, 100, 120};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(b->durations[i], durations[i]) << i;
        EXPECT_EQ(CP_GetSignalParameter(), 8000);

        LoadNetwork(trktest::kTier3Network);
        EXPECT_EQ(TRK_GetPacedSignalling()->enabled, 0);
        EXPECT_EQ(CP_GetSignalParameter(), 0);
        Queue('5');
        TRK_SignalQueueEnd(0);
        Advance(300);
        EXPECT_EQ(g_sources, 0u);
        EXPECT_EQ(IOTXRX_GetSignalState()->ops, nullptr);
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        EXPECT_EQ(CP_TxGetRecord(2)->active, 0);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// An MPT1327 item from start to the end of its sequence.
TEST(TrkPaced, AnMpt1327ItemKeysPlaysAndEnds) {
    const Result r = OnTx([] {
        StartPaced();
        plat::DspModel& dsp = dsptest::Dsp();
        const unsigned starts = dsp.CountRequests(23), stops = dsp.CountRequests(24);
        Queue('5');
        TRK_SignalQueueEnd(0);
        // Armed for the "MPT task", waiting for the transmitter, with the
        // audio requests set.
        EXPECT_EQ(g_sources, 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 1);
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_EQ(s->owner_task, OS_TASK_MPT);
        EXPECT_EQ(s->no_tx_wait, 0);
        EXPECT_EQ(s->ops, &TRK_SignalOps);
        EXPECT_NE(CP_GetAudioRequestWord() & 0x14, 0);
        EXPECT_EQ(TRK_GetPacedSignalling()->source, nullptr);

        Advance(50);  // the initial delay (40 ms): the item starts
        const CP_TxActivityRecord* rec = CP_TxGetRecord(2);
        EXPECT_EQ(rec->request_kind, 13u);
        EXPECT_EQ(rec->activity_kind, 10u);
        EXPECT_EQ(rec->active, 1);
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeAOn, 1);
        EXPECT_EQ(dsp.CountRequests(23), starts + 1);
        EXPECT_EQ(CP_GetTonePathState()->busy, 2u);
        EXPECT_EQ(TRK_GetPacedSignalling()->pattern, 5u);
        EXPECT_TRUE(Exists(IOTXRX_SIGNAL_T2));
        EXPECT_TRUE(IOTXRX_SignalSending());

        Advance(80);  // the digit time (60 ms), then the end marker stops it
        EXPECT_EQ(dsp.CountRequests(24), stops + 1);
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_FALSE(IOTXRX_SignalSending());
        EXPECT_TRUE(g_ends.empty());
        Advance(150);  // the end time (120 ms): MPT1327 tells the protocol id
        EXPECT_EQ(g_ends, std::vector<uint32_t>{1});
        EXPECT_EQ(CP_TxGetRecord(2)->active, 0);
        EXPECT_EQ(Reports(TRK_ERR_SIGNAL_TX_REFUSED) + Reports(TRK_ERR_SIGNAL_PATTERN_REFUSED), 0u);
        EXPECT_EQ(Reports(IOTXRX_ERR_SIGNAL_GAP_NOT_BELOW_END), 0u);

        // A source answering a first word of 0 starts nothing.
        TRK_ClearPacedSignalling();
        TRK_InitPacedSignalling();
        g_first_word = 0;
        g_sources = 0;
        Queue('6');
        EXPECT_EQ(g_sources, 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The transmitter refused: error 493, the activity ends (kind 10 leaves
// audio route A); the pattern refused (the tone path busy): error 523.
TEST(TrkPaced, RefusalsEndTheActivity) {
    const Result r = OnTx([] {
        StartPaced();
        Queue('5');
        ASSERT_EQ(TRK_IsSignallingActive(), 1);
        CP_SelectAudioRouteA();
        CP_MarkAudioRouteA();
        TRK_SignalTxStarted(0);
        EXPECT_EQ(Reports(TRK_ERR_SIGNAL_TX_REFUSED), 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeAOn, 0);
        EXPECT_FALSE(CP_IsTonePathBusy());

        Queue('7');  // starts again
        ASSERT_EQ(TRK_IsSignallingActive(), 1);
        ASSERT_EQ(CP_StartDspPattern(3, 0), 1u);  // someone else's pattern
        TRK_SignalTxStarted(1);
        EXPECT_EQ(Reports(TRK_ERR_SIGNAL_PATTERN_REFUSED), 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        EXPECT_FALSE(Exists(IOTXRX_SIGNAL_T2));
        CP_StopDspPattern();
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A pause posted by the "MPT task" while an item sounds: its continuation
// runs once the item is over, in the "MPT task"; items queued meanwhile
// wait. The resume starts again (the source of the waiting item) and the
// saved timers run on: the waiting item follows after the gap.
TEST(TrkPaced, PauseWaitsForTheItemAndResumeRunsOn) {
    const Result r = OnTx([] {
        StartPaced();
        // Not active: the continuation runs at once with 0, its answer is
        // the pause's.
        EXPECT_EQ(TRK_SignalPause(Continuation), 7u);
        ASSERT_EQ(g_continued.size(), 1u);
        EXPECT_EQ(g_continued[0].first, 0u);
        TRK_SignalResume();
        EXPECT_EQ(TRK_GetPacedSignalling()->pause_pending, 0);
        g_continued.clear();

        plat::DspModel& dsp = dsptest::Dsp();
        Queue('1');
        Advance(50);
        ASSERT_TRUE(IOTXRX_SignalSending());
        TRK_PostSignalPause(Continuation);
        Advance(0);
        EXPECT_TRUE(g_continued.empty());  // the item sounds on
        EXPECT_TRUE(IOTXRX_SignalSending());
        const unsigned starts = dsp.CountRequests(23);
        Advance(70);  // the item's end
        ASSERT_EQ(g_continued.size(), 1u);
        EXPECT_EQ(g_continued[0], (std::pair<uint32_t, uint32_t>{0, OS_TASK_MPT}));
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(IOTXRX_GetSignalState()->held, 1);

        // An item while paused waits in the sender.
        g_sources = 0;
        Queue('2');
        TRK_SignalQueueEnd(0);
        Advance(500);
        EXPECT_EQ(dsp.CountRequests(23), starts);
        EXPECT_TRUE(g_ends.empty());
        EXPECT_EQ(g_sources, 0u);

        TRK_PostSignalResume();
        Advance(0);
        EXPECT_EQ(g_sources, 1u);
        EXPECT_EQ(IOTXRX_GetSignalState()->held, 0);
        EXPECT_TRUE(Exists(IOTXRX_SIGNAL_T3));
        EXPECT_TRUE(Exists(IOTXRX_SIGNAL_T4));
        Advance(130);  // the rest of the gap (100 ms, saved with a tick of rounding)
        EXPECT_EQ(dsp.CountRequests(23), starts + 1);
        Advance(300);
        EXPECT_EQ(g_ends, std::vector<uint32_t>{1});
        EXPECT_EQ(Reports(TRK_ERR_SIGNAL_TX_REFUSED) + Reports(TRK_ERR_SIGNAL_PATTERN_REFUSED), 0u);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Release while an item sounds: its pattern and transmitter activity end,
// every sender timer goes, the audio requests are reset; nothing follows.
TEST(TrkPaced, ReleaseWhileSendingStopsEverything) {
    const Result r = OnTx([] {
        StartPaced();
        plat::DspModel& dsp = dsptest::Dsp();
        Queue('3');
        Queue('4');
        Advance(50);
        ASSERT_TRUE(IOTXRX_SignalSending());
        ASSERT_EQ(CP_TxGetRecord(2)->active, 1);
        const unsigned starts = dsp.CountRequests(23), stops = dsp.CountRequests(24);
        TRK_PostReleasePendingBlock(0);
        Advance(0);
        EXPECT_EQ(dsp.CountRequests(24), stops + 1);
        EXPECT_FALSE(CP_IsTonePathBusy());
        for (uint32_t t = 0; t < 4; ++t) EXPECT_FALSE(Exists(t)) << t;
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        EXPECT_EQ(CP_GetAudioRequestWord() & 0x14, 0);
        Advance(500);
        EXPECT_EQ(dsp.CountRequests(23), starts);
        EXPECT_TRUE(g_ends.empty());
        EXPECT_EQ(CP_TxGetRecord(2)->active, 0);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Without database 0 the MPT1327 network's load cannot hand 0x003604 over:
// a fatal stop naming it.
TEST(TrkPaced, TheParameterMissingIsFatal) {
    const Result r = OnTx([] {
        StartPaced();
        DB_InstallVersion(0, nullptr);
        LoadNetwork(trktest::kMptNetwork);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0x003604u);
}

// DMR Tier III: the sender is armed for the "CP task" without waiting for
// the transmitter, the audio is prepared first, an item plays at once (no
// transmitter request), and the sequence end tells the requester, clears
// the activity and releases the audio.
TEST(TrkPaced, Tier3ItemsPlayWithoutATransmitterRequest) {
    const Result r = OnTx([] {
        StartPaced();
        TRK_SetServiceKind(2);
        CP_SignalAudioOff();
        Queue('9');
        TRK_SignalQueueEnd(0);
        EXPECT_EQ(CP_IsSignalAudioOn(), 1);  // prepared before the first item
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_EQ(s->owner_task, OS_TASK_CP);
        EXPECT_EQ(s->no_tx_wait, 1);
        Advance(50);
        EXPECT_EQ(CP_GetTonePathState()->busy, 2u);
        EXPECT_EQ(CP_TxGetRecord(2)->active, 0);  // no transmitter request
        Advance(300);
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(g_ends.size(), 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        EXPECT_EQ(CP_IsSignalAudioOn(), 0);  // released at the sequence end
        EXPECT_EQ(CP_GetAudioRequestWord() & 0x14, 0);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace trk_paced_test
