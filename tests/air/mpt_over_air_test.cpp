// The radio's MPT1327 stack over the simulated air, end to end in virtual
// time: a scripted control channel (sim::MptCcStation) on the air, the
// radio's attachment, the DSP model's modem, the audio routing, the
// signalling channel, the modem receive and transmit paths and the "MPT
// task"'s dispatcher.
//
// The test's thread stands in for the tasks: it runs the "MPT task"'s
// messages through the task's handler, the "CP task"'s call-messages and
// the modem messages the link sends it (receive set-up, transmissions),
// and the "IO_HI task"'s calls. Call processing's transmit control is the
// small stand-in the modem transmitter takes for tests: its request keys
// the radio's transmitter as the sequencer would (the FPGA model's
// transmitter state) and grants the transmitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/mpt_task.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/standin_procedures.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/rf_seq_support.h"
#include "signalling/codeword/sig_owner.h"
#include "sim/air/air_world.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"

namespace {

using dsptest::Dsp;

constexpr uint32_t kCcHz = seqtest::kHz;
constexpr uint64_t kOffset = 5000000000;  // air time at the boot's time 0
constexpr uint16_t kSys = 0x1234;
constexpr uint16_t kControlSync = 0xC4D7;  // the MPT1327 network's control-channel sync word
constexpr uint32_t kKindCcsc = 1;           // the dispatcher's message kinds
constexpr uint32_t kKindAloha = 3;

sim::MptControlChannelConfig ControlChannel() {
    sim::MptControlChannelConfig c;
    c.id = 2;
    c.freq_hz = kCcHz;
    c.uplink_hz = kCcHz;  // the radio's transmit frequency in these tests
    c.sys = kSys;
    c.chan = 1;
    c.level_dbm = -60;
    return c;
}

// ---- the "MPT task"'s messages, as the task took them

struct RxSeen {
    uint8_t flags;
    uint8_t source;
    uint16_t check;
    uint64_t info;       // the 48 information bits
    uint32_t kind;       // the dispatcher's kind after handling it
    uint16_t counter;    // the codeword counter after handling it
};
std::vector<RxSeen> g_rx;

void RunMpt() {
    drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
        if (m->number != MPT_MSG_RX_CODEWORD) {
            MPT_TaskHandleMessage(m);
            return;
        }
        MPT_RxCodeword cw{};
        MPT_DecodeRxCodeword(reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message), &cw);
        MPT_TaskHandleMessage(m);
        uint64_t info = 0;
        for (uint8_t b : cw.info) info = info << 8 | b;
        g_rx.push_back({cw.flags, cw.source, cw.checkWord, info, MPT_GetMessageKind(),
                        MPT_CommonState.codewordCounter});
    });
}

// The "CP task": its call-messages are run, the modem messages handled as
// its dispatcher routes them.
std::vector<uint16_t> g_cp_numbers;
void RunCp() {
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
        g_cp_numbers.push_back(m->number);
        switch (m->number) {
            case MPT_MSG_MODEM_RX_ON: MPT_ModemRxOn(m); return;
            case MPT_MSG_MODEM_TX: MPT_TxOnRequest(m); return;
            case MPT_MSG_TX_SLOT_DUE: MPT_TxOnSlotDue(m); return;
            case MPT_MSG_TX_STATE: MPT_TxOnTxState(m); return;
            case MPT_MSG_TX_MODEM_EVENT: MPT_TxOnModemEvent(m); return;
            case MPT_MSG_TX_WORDS_DONE: MPT_TxOnWordsDone(m); return;
            default: return;
        }
    });
}

// Lets about `ms` of virtual time pass with the tasks' queues run.
void Pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 20) {
        dsptest::Settle(2);
        for (int i = 0; i < 4; ++i) {
            const unsigned n = drvtest::RunCalls(OS_TASK_IO_HI);
            RunCp();
            RunMpt();
            if (n == 0) break;
        }
    }
}

// Database 1: the trunked configuration (its selection 1 is the MPT1327
// network). The image lives as long as the process.
void LoadTrunkedDatabase() {
    static const std::vector<uint8_t> image = trktest::TrunkedConfig().Set(0x018C00, 0, {0}).Build();
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

// The stack started on the MPT1327 network: the start message with its
// block posted to the "MPT task" (a restart: no hunt, no timers) and taken
// by the task's handler.
void StartStack() {
    for (const uint32_t task : {OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) boardstart::InitTaskQueue(task);
    SYSERR_ResetForTest();
    STANDIN_Reset();
    trktest::ForgetTrunkingModules();
    TRK_LoadNetworkRecord(trktest::kMptNetwork);
    TRK_LoadChannelTable(trktest::kMptNetwork);
    TRK_SetServiceKind(1);
    TRK_ClearPacedSignalling();
    MPT_ForgetPersonalityForTest();
    MPT_CommonState = MPT_Common{};
    MPT_ResetModules();
    RunCp();
    MPT_TaskInit();

    const MPT_StartBlock block{1, static_cast<uint8_t>(trktest::kMptNetwork), 0, 0, 0, 0, 0};
    struct {
        OS_Message header;
        uint8_t image[MPT_START_BLOCK_BYTES];
    } m{};
    m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_START, 0};
    MPT_EncodeStartBlock(&block, m.image);
    OS_PostMessage(OS_TASK_MPT, &m.header);
    RunMpt();
    ASSERT_EQ(MPT_GetControlSyncWord(), kControlSync);
}

void StopStack() {
    MPT_ForgetPersonalityForTest();
    trktest::ForgetTrunkingModules();
    TRK_SetServiceKind(0);
    MPT_CommonState = MPT_Common{};
}

// The radio on the air, the stack started and its modem path set up as the
// first tune leaves it: the signalling channel claimed by the modem
// transmitter, audio clients 4 and 5 requested.
struct Radio {
    sim::air::PlatformClock clock{kOffset};
    sim::air::Medium medium{clock};
    std::unique_ptr<sim::RadioAttachment> attachment;
    std::vector<std::string> log;
    sim::MptControlChannelConfig config;
    std::unique_ptr<sim::MptCcStation> cc;

    Radio() {
        g_rx.clear();
        g_cp_numbers.clear();
        DSP_SetMessageTarget(74, SIG_DeliverRxWords);
        seqtest::StartRadio();
        LoadTrunkedDatabase();
        sim::RadioAttachment::Config rc;
        rc.station = sim::kRadioStation;
        rc.air_offset_us = kOffset;
        rc.synth = sim::ConfiguredSynthParams();
        attachment = std::make_unique<sim::RadioAttachment>(medium, plat::Fpga(), Dsp(), rc);
        StartStack();

        SIG_OwnerResetForTest();
        MPT_TxClaimChannel();
        IO_AudioResetForTest();
        IO_AudioInit();
        IO_CodecEnterMode1();
        IO_AudioRequestClient(4);
        IO_AudioRequestClient(5);
        EXPECT_TRUE(IOTXRX_LoadRxObject(seqtest::RxObject(kCcHz)));
        EXPECT_NEAR(static_cast<double>(attachment->rx_frequency()), kCcHz, 10.0);
    }
    ~Radio() {
        MPT_TxReleaseChannel();
        StopStack();
    }

    // On the acquired control channel of the network's system, the
    // control channel station on the air, reception (re)armed as the
    // procedures do it: awaiting the sync word.
    void ListenOnControlChannel() {
        const uint16_t channel = TRK_NextTableChannel(0);
        TRK_SetControlChannel(channel, 1, 0, 0);
        TRK_SetOnControlChannel(1);
        TRK_SetSystemCode(kSys);
        TRK_AcqRegistrationNotNeeded();
        MPT_SetCategoryAllowedForTest(1);
        MPT_CommonState.status = 0;
        MPT_CommonState.ccProceduresEnabled = 1;
        config = ControlChannel();
        config.chan = static_cast<uint16_t>(TRK_GetCurrentChannel12() & 0x0Fu);  // the ALOHAs' channel bits
        cc = std::make_unique<sim::MptCcStation>(medium, config, [this](const std::string& s) { log.push_back(s); });
        MPT_SetModemCarrier(1);
        MPT_RearmReceiver();
        RunCp();
    }
};

// ---------------------------------------------------------------- listening

// The control channel's slots reach the "MPT task": the receive set-up with
// the start mark at the DSP, one sync event for the first sync word found,
// then every codeword that passes its check, the ALOHA and the CCSC whose
// check word is the sync word among them, and the dispatcher counts them.
TEST(MptOverAir, ListeningRadioGetsTheControlChannelsCodewords) {
    const auto r = seqtest::OnRadio([] {
        Radio radio;
        Dsp().ClearLog();
        radio.ListenOnControlChannel();
        EXPECT_EQ(MPT_ModemRxStateForTest(), 1u) << "searching for the sync word";
        Pass(1200);  // about eleven slots

        const plat::DspModel::Request* config = Dsp().LastRequest(13);
        ASSERT_NE(config, nullptr) << "no modem receive set-up";
        ASSERT_EQ(config->items.size(), 1u);
        const std::vector<uint8_t>& b = config->items[0].bytes;
        ASSERT_EQ(b.size(), 20u);
        EXPECT_EQ(b[4] << 8 | b[5], kControlSync) << "sync word 1";
        EXPECT_EQ(b[14] << 8 | b[15], 1) << "word 7, the start mark";
        EXPECT_EQ(b[16] << 8 | b[17], 1) << "word 8, MPT1327 words";
        EXPECT_TRUE(Dsp().modem_receiving());

        ASSERT_FALSE(g_rx.empty()) << "nothing reached the MPT task";
        EXPECT_EQ(g_rx[0].flags, MPT_CW_CONTROL_SYNC);
        EXPECT_EQ(g_rx[0].source, MPT_SOURCE_STACK);
        const uint64_t aloha = sim::MptFreeSlotAloha(radio.config);
        const uint64_t ccsc = sim::MptCcscField(kSys, kControlSync);
        size_t codewords = 0, alohas = 0, ccscs = 0;
        for (size_t i = 1; i < g_rx.size(); ++i) {
            const RxSeen& s = g_rx[i];
            EXPECT_EQ(s.flags, MPT_CW_CODEWORD) << i;
            EXPECT_EQ(s.source, MPT_SOURCE_RECEIVER) << i;
            ++codewords;
            EXPECT_EQ(s.counter, codewords) << i;
            if (s.info == aloha) {
                ++alohas;
                EXPECT_EQ(s.kind, kKindAloha) << i;
            }
            if (s.info == ccsc) {
                ++ccscs;
                EXPECT_EQ(s.check, kControlSync) << "the CCSC's check word is the sync word";
                EXPECT_EQ(s.kind, kKindCcsc) << i;
            }
        }
        // 1200 bit/s, 64 bits a codeword: about 17 codewords a second after
        // the first sync word.
        EXPECT_GE(codewords, 14u);
        EXPECT_LE(codewords, 22u);
        EXPECT_GE(alohas, 7u);
        EXPECT_GE(ccscs, 7u);
        EXPECT_EQ(alohas + ccscs, codewords) << "every codeword a slot's ALOHA or CCSC";
        EXPECT_EQ(MPT_CommonState.codewordCounter, codewords);
        EXPECT_EQ(MPT_CommonState.status & 1, 0) << "still on the control channel, not hunting";
        EXPECT_FALSE(drvtest::Reported(807));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace
