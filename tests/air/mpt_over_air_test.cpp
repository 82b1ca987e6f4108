// The radio's MPT1327 stack over the simulated air, end to end in virtual
// time: a scripted control channel (sim::MptCcStation) on the air, the
// radio's attachment, the DSP model's modem, the audio routing, the
// signalling channel, the modem receive and transmit paths and the "MPT
// task"'s dispatcher.
//
// Listening, the test's thread stands in for the tasks: it runs the "MPT
// task"'s messages through the task's handler, the "CP task"'s
// call-messages and the modem messages the link sends it, and the "IO_HI
// task"'s calls. Transmitting, the "MPT task" and the "CP task" are threads
// of their own (the "MPT task" blocks until its burst is sent) and the
// test's thread runs the "IO_HI task". Call processing's transmit control
// is the small stand-in the modem transmitter takes for tests: its request
// loads the transmit profile and keys the transmitter (the FPGA model's
// transmitter state, the DSP) and starts the modem transmitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/dsp_messages.h"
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

namespace mpt_over_air_test {

namespace {

using dsptest::Dsp;

constexpr uint32_t kCcHz = seqtest::kHz;
constexpr uint32_t kUplinkHz = kCcHz - 5000000;  // where the radio transmits, the station listens
constexpr uint64_t kOffset = 5000000000;  // air time at the boot's time 0
constexpr uint16_t kSys = 0x1234;
constexpr uint16_t kControlSync = 0xC4D7;  // the MPT1327 network's control-channel sync word
constexpr uint32_t kKindCcsc = 1;           // the dispatcher's message kinds
constexpr uint32_t kKindAloha = 3;

sim::MptControlChannelConfig ControlChannel() {
    sim::MptControlChannelConfig c;
    c.id = 2;
    c.freq_hz = kCcHz;
    c.uplink_hz = kUplinkHz;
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
void RunCp() {
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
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
    // Radio category 0: the category field (4) of the station's system code
    // admits it.
    static const std::vector<uint8_t> image =
        trktest::TrunkedConfig().Set(0x018C00, 0, {0}).Set(0x017807, 1, {0}).Build();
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
        DSP_SetMessageTarget(74, SIG_DeliverRxWords);
        seqtest::StartRadio();
        LoadTrunkedDatabase();
        sim::RadioAttachment::Config rc;
        rc.station = sim::kRadioStation;
        rc.air_offset_us = kOffset;
        rc.synth = sim::ConfiguredSynthParams();
        attachment = std::make_unique<sim::RadioAttachment>(medium, plat::Fpga(), Dsp(), rc);
        StartStack();

        IO_AudioResetForTest();
        IO_AudioInit();
        IO_CodecEnterMode1();
        SIG_OwnerResetForTest();
        MPT_TxClaimChannel();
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
    // control channel station on the air (with the answers of `script`),
    // reception (re)armed as the procedures do it: awaiting the sync word.
    void ListenOnControlChannel(const std::string& script = "") {
        const uint16_t channel = TRK_NextTableChannel(0);
        TRK_SetControlChannel(channel, 1, 0, 0);
        TRK_SetOnControlChannel(1);
        TRK_SetSystemCode(kSys);
        TRK_AcqRegistrationNotNeeded();
        MPT_CommonState.status = 0;
        MPT_CommonState.ccProceduresEnabled = 1;
        config = ControlChannel();
        config.chan = static_cast<uint16_t>(TRK_GetCurrentChannel12() & 0x0Fu);  // the ALOHAs' channel bits
        if (!script.empty()) {
            std::vector<sim::AirFileLine> lines{{1, "mpt-cc freq=1 sys=1"}, {2, script}};
            sim::MptControlChannelConfig parsed;
            std::string error;
            EXPECT_TRUE(sim::ParseMptControlChannel(lines, &parsed, &error)) << error;
            config.answers = parsed.answers;
        }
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
        // The codec flush that follows keeps the modem receiving.
        const auto& requests = Dsp().requests();
        const auto at13 = std::find_if(requests.begin(), requests.end(), [](const auto& q) { return q.id == 13; });
        EXPECT_TRUE(std::any_of(at13, requests.end(), [](const auto& q) { return q.id == 25; })) << "no flush";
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

// ---------------------------------------------------------------- air, transmit

constexpr uint16_t kStop = 0x7FFF;  // ends a test's task thread
constexpr uint32_t kAckKind = 4;    // the acknowledgement the stack sends

// Call processing's transmit control as the modem transmitter sees it: the
// transmit request keys the radio (the transmit profile loaded, the
// transmitter state keyed, the DSP keyed) and starts the transmitter; the
// release with dekey takes it down again. Runs in the "CP task".
struct TxControl {
    uint32_t code = 4;  // transmit state code: 2 transmitter on, 1 off
    uint8_t next_slot = 0;
    IOTXRX_SequenceObject* tx = nullptr;
    uint64_t keyed_at = 0;  // air time of the keyed edge
    uint64_t dekeyed_at = 0;
    std::vector<uint32_t> kinds;  // request kinds submitted
};
TxControl g_txc;
sim::air::Clock* g_clock = nullptr;

const MPT_TxCpCalls kTxCalls = {
    [] { return g_txc.code; },
    [] { return g_txc.next_slot++; },
    [](const CP_TxRequestRecord* r) {
        g_txc.kinds.push_back(r->request_kind);
        if (r->request_kind != MPT_TX_REQUEST_KIND || g_txc.code == 2) return;
        IOTXRX_LoadTxObject(g_txc.tx);
        g_txc.keyed_at = g_clock->Now();
        plat::Fpga().ForceTxState(2);
        DSP_SendMsg4();
        g_txc.code = 2;
        OS_PostCall(OS_TASK_CP, [](void*) { MPT_TxStart(); });
    },
};

void Dekey() {
    g_txc.dekeyed_at = g_clock->Now();
    plat::Fpga().ForceTxState(1);
    DSP_SendMsg5();
    g_txc.code = 1;
    MPT_TxHook();
}

// The "CP task" thread: call-messages run, the link's messages handled as
// the task's dispatcher routes them.
void CpThread(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        const uint16_t number = m->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else {
            switch (number) {
                case MPT_MSG_MODEM_RX_ON: MPT_ModemRxOn(m); break;
                case MPT_MSG_MODEM_OFF: IO_AudioModemOff(); break;
                case MPT_MSG_MODEM_TX: MPT_TxOnRequest(m); break;
                case MPT_MSG_TX_SLOT_DUE: MPT_TxOnSlotDue(m); break;
                case MPT_MSG_TX_STATE: MPT_TxOnTxState(m); break;
                case MPT_MSG_TX_MODEM_EVENT: MPT_TxOnModemEvent(m); break;
                case MPT_MSG_TX_WORDS_DONE: MPT_TxOnWordsDone(m); break;
                case MPT_TX_MSG_RELEASE_DEKEY: Dekey(); break;
                default: break;
            }
        }
        OS_FreeMessage(q, m);
        if (number == kStop) return;
    }
}

// The "MPT task" thread: every message through the task's handler; after
// the third ALOHA it sends one codeword of the kind asked for (an
// acknowledgement unless a test asks otherwise) on the control channel and
// re-arms reception; the acknowledgements it receives afterwards are kept.
struct MptSend {
    uint32_t kind = 4;           // the kind sent
    uint64_t field = 0;          // the 48 bits queued
    uint64_t aloha_at = 0;       // air time the answered ALOHA reached the task
    uint8_t result = 0;          // the burst's completion
    std::atomic<bool> done{false};
    std::vector<uint64_t> acks;  // acknowledgements received after the send
    void (*prepare)() = nullptr; // fills the fields to send (after the ALOHA cleared them)
};
MptSend g_send;

void MptThread(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_MPT);
    unsigned alohas = 0;
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        const uint16_t number = m->number;
        uint64_t info = 0;
        if (number == MPT_MSG_RX_CODEWORD) {
            MPT_RxCodeword cw{};
            MPT_DecodeRxCodeword(reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message), &cw);
            for (uint8_t b : cw.info) info = info << 8 | b;
        }
        if (number != kStop) MPT_TaskHandleMessage(m);
        const bool aloha = number == MPT_MSG_RX_CODEWORD && MPT_GetMessageKind() == kKindAloha &&
                           (MPT_CommonState.currentCodewordFlags & MPT_CW_CODEWORD) != 0;
        OS_FreeMessage(q, m);
        if (number == kStop) return;
        if (g_send.done && number == MPT_MSG_RX_CODEWORD && MPT_GetMessageKind() == kAckKind) {
            g_send.acks.push_back(info);
        }
        if (aloha && ++alohas == 3 && !g_send.done) {
            g_send.aloha_at = g_clock->Now();
            uint8_t field[6] = {};
            if (g_send.prepare != nullptr) g_send.prepare();
            MPT_BuildCodeword(g_send.kind, field);
            for (uint8_t b : field) g_send.field = g_send.field << 8 | b;
            MPT_SendKind(MPT_BURST_CONTROL_SYNC, g_send.kind, 1);
            g_send.result = MPT_TxLastResultForTest();
            MPT_RearmReceiver();
            g_send.done = true;
        }
    }
}

void StartTaskThread(void (*entry)(cyg_addrword_t), int slot, cyg_priority_t priority) {
    alignas(16) static uint8_t stacks[2][65536];
    static cyg_thread threads[2];
    static cyg_handle_t handles[2];
    cyg_thread_create(priority, entry, 0, slot == 0 ? "cp" : "mpt", stacks[slot], sizeof stacks[slot],
                      &handles[slot], &threads[slot]);
    cyg_thread_resume(handles[slot]);
}

// What a base station's receiver on the uplink hears of the radio.
struct Heard {
    std::vector<sim::air::Reception> got;
    std::vector<uint8_t> bits;
};

// The radio, listening on the control channel, answers an ALOHA: it keys
// on the control channel's frequency and sends its acknowledgement slot
// timed. On the air: its carrier and its first preamble bit L after the
// keyed edge, then the bits from the first preamble bit on; the control
// channel hears the codeword the stack queued and logs it with its slot.
TEST(MptOverAir, RadioSendsACodewordTheStationDecodes) {
    const auto r = seqtest::OnRadio([] {
        Radio radio;
        g_clock = &radio.clock;
        g_txc = TxControl{};
        g_txc.tx = seqtest::TxObject(kUplinkHz);
        g_send.kind = kAckKind;
        g_send.prepare = nullptr;
        g_send.field = 0;
        g_send.aloha_at = 0;
        g_send.result = 0;
        g_send.done = false;
        g_send.acks.clear();
        MPT_TxSetCpCallsForTest(&kTxCalls);
        Heard heard;
        radio.medium.Join(9, [&heard](const sim::air::Reception& x) {
            if (x.sender != sim::kRadioStation) return;
            heard.got.push_back(x);
            if (x.kind != sim::air::ReceptionKind::kBits) return;
            for (int i = x.count - 1; i >= 0; --i) heard.bits.push_back(static_cast<uint8_t>(x.bits >> i & 1u));
        });
        radio.medium.Tune(9, kUplinkHz);

        radio.ListenOnControlChannel();
        StartTaskThread(&CpThread, 0, 8);
        StartTaskThread(&MptThread, 1, 9);
        for (int i = 0; i < 150 && !(g_send.done && g_txc.dekeyed_at != 0); ++i) {
            dsptest::Settle(1);
            drvtest::RunCalls(OS_TASK_IO_HI);
        }
        for (int i = 0; i < 30; ++i) {  // the station's last chunks and log
            dsptest::Settle(1);
            drvtest::RunCalls(OS_TASK_IO_HI);
        }
        OS_PostEvent(OS_TASK_MPT, kStop, 0);
        OS_PostEvent(OS_TASK_CP, kStop, 0);
        dsptest::Settle(2);
        MPT_TxSetCpCallsForTest(nullptr);

        ASSERT_TRUE(g_send.done) << "the stack never sent";
        EXPECT_EQ(g_send.result, MPT_TX_DONE);
        EXPECT_EQ(g_txc.kinds, (std::vector<uint32_t>{MPT_TX_REQUEST_KIND}));
        ASSERT_NE(g_txc.keyed_at, 0u);
        ASSERT_GT(g_txc.dekeyed_at, g_txc.keyed_at);

        // On the air: the carrier and the modem's bits, both from L after
        // the keyed edge; the bits from the first preamble bit on.
        ASSERT_GE(heard.got.size(), 3u);
        EXPECT_EQ(heard.got[0].kind, sim::air::ReceptionKind::kStart);
        EXPECT_EQ(heard.got[0].emission_kind, sim::air::EmissionKind::kCarrier);
        EXPECT_EQ(heard.got[0].time_us, g_txc.keyed_at + sim::air::kAnnounceLeadUs);
        EXPECT_EQ(heard.got[1].kind, sim::air::ReceptionKind::kStart);
        EXPECT_EQ(heard.got[1].emission_kind, sim::air::EmissionKind::kFfsk);
        const uint64_t first_bit = heard.got[1].time_us;
        EXPECT_GE(first_bit, g_txc.keyed_at + sim::air::kAnnounceLeadUs);
        EXPECT_LT(first_bit, g_txc.keyed_at + 2 * sim::air::kAnnounceLeadUs);
        EXPECT_NEAR(static_cast<double>(radio.attachment->tx_frequency()), kUplinkHz, 10.0);
        const sim::air::Reception* chunk = nullptr;
        for (const auto& x : heard.got) {
            if (x.kind == sim::air::ReceptionKind::kBits && chunk == nullptr) chunk = &x;
        }
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->first_bit, 0u);
        EXPECT_EQ(chunk->time_us, first_bit);
        // Preamble (1010...), the control-channel sync word, the codeword
        // with its check bits.
        ASSERT_GE(heard.bits.size(), 16u + 64u);
        size_t preamble = 0;
        while (preamble < heard.bits.size() && heard.bits[preamble] == (preamble % 2 == 0 ? 1 : 0)) ++preamble;
        EXPECT_GE(preamble, 8u);
        uint64_t after = 0;
        size_t sync_at = heard.bits.size();
        for (size_t i = 0; i + 16 <= heard.bits.size(); ++i) {
            uint16_t w = 0;
            for (size_t k = 0; k < 16; ++k) w = static_cast<uint16_t>(w << 1 | heard.bits[i + k]);
            if (w == kControlSync) {
                sync_at = i;
                break;
            }
        }
        ASSERT_LE(sync_at + 16 + 64, heard.bits.size()) << "no sync word and codeword on the air";
        for (size_t k = 0; k < 64; ++k) after = after << 1 | heard.bits[sync_at + 16 + k];
        EXPECT_EQ(after, sim::MptEncode(g_send.field)) << std::hex << after;

        // The station heard it and logged it: the codeword the stack
        // queued, at the air time of its sync word, in the slot after the
        // one whose ALOHA it answers.
        std::vector<std::string> lines;
        for (const std::string& line : radio.log) {
            if (line.find(" hear ") != std::string::npos) lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 1u) << (radio.log.empty() ? "nothing logged" : radio.log.front());
        unsigned id = 0, freq = 0;
        long long sec = 0, us = 0, slot = 0;
        char name[8] = {};
        unsigned bytes[6] = {};
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "mpt-cc %u: air %lld.%lld slot %lld freq %u hear %7s %x %x %x %x %x %x",
                              &id, &sec, &us, &slot, &freq, name, &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                              &bytes[4], &bytes[5]),
                  12)
            << lines[0];
        EXPECT_EQ(id, radio.config.id);
        EXPECT_EQ(freq, kUplinkHz);
        EXPECT_STREQ(name, "ACK");
        uint64_t field = 0;
        for (unsigned b : bytes) field = field << 8 | b;
        EXPECT_EQ(field, g_send.field) << lines[0];
        const int64_t sync_time = sec * 1000000 + us;
        EXPECT_NEAR(static_cast<double>(sync_time), static_cast<double>(first_bit + sim::air::BitsToUs(sync_at)), 1.0);
        const sim::MptControlChannel& channel = radio.cc->channel();
        EXPECT_EQ(slot, channel.SlotAt(sync_time));
        EXPECT_EQ(slot, channel.SlotAt(static_cast<int64_t>(g_send.aloha_at))) << "the ALOHA's slot";
        // In the uplink slot that ALOHA's frame offers.
        EXPECT_NE(lines[0].find(" in random-access slot 1 of 1 (ALH in slot " + std::to_string(slot) + ")"),
                  std::string::npos)
            << lines[0];
        // Slot timed: keyed after the ALOHA's last bit, the burst begins in
        // the CCSC half of that slot, its sync word before the next slot.
        EXPECT_GT(g_txc.keyed_at, static_cast<uint64_t>(channel.SlotStart(slot)) + sim::air::BitsToUs(64));
        EXPECT_LT(sync_time, channel.SlotStart(slot + 1));
        // Dekeyed after the last bit: the carrier's end is the last thing heard.
        EXPECT_EQ(heard.got.back().kind, sim::air::ReceptionKind::kEnd);
        EXPECT_EQ(heard.got.back().emission_kind, sim::air::EmissionKind::kCarrier);
        EXPECT_EQ(heard.got.back().time_us, g_txc.dekeyed_at);
        EXPECT_GE(g_txc.dekeyed_at, first_bit + sim::air::BitsToUs(heard.bits.size()));
        EXPECT_FALSE(drvtest::Reported(807));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

namespace {

// The radio's registration request over the air: sent in the random-access
// slot of an ALOHA, heard there by the control channel, whose scripted
// answer comes back from the registration ident to the radio and reaches
// the radio's stack as an acknowledgement.
TEST(MptOverAir, RegistrationRequestIsHeardInItsSlotAndAnsweredFromTheRegistrationIdent) {
    const auto r = seqtest::OnRadio([] {
        Radio radio;
        g_clock = &radio.clock;
        g_txc = TxControl{};
        g_txc.tx = seqtest::TxObject(kUplinkHz);
        g_send.kind = 36;  // RQR
        g_send.prepare = [] {
            uint8_t* d = MPT_CommonState.decoded;
            d[MPT_D_SEND_PREFIX] = 3;
            be::Put16(d + MPT_D_SEND_IDENT1, 43);
            be::Put16(d + MPT_D_SEND_IDENT2, 0x1234);
        };
        g_send.field = 0;
        g_send.aloha_at = 0;
        g_send.result = 0;
        g_send.done = false;
        g_send.acks.clear();
        MPT_TxSetCpCallsForTest(&kTxCalls);

        radio.ListenOnControlChannel("on RQR send ACK");
        StartTaskThread(&CpThread, 0, 8);
        StartTaskThread(&MptThread, 1, 9);
        for (int i = 0; i < 400 && g_send.acks.empty(); ++i) {
            dsptest::Settle(1);
            drvtest::RunCalls(OS_TASK_IO_HI);
        }
        OS_PostEvent(OS_TASK_MPT, kStop, 0);
        OS_PostEvent(OS_TASK_CP, kStop, 0);
        dsptest::Settle(2);
        MPT_TxSetCpCallsForTest(nullptr);

        ASSERT_TRUE(g_send.done) << "the stack never sent";
        EXPECT_EQ(g_send.field, 0x800004540000u | (3ull << 40) | (43ull << 27) | (0x1234ull << 3));
        std::vector<std::string> heard, answers;
        for (const std::string& line : radio.log) {
            if (line.find(" hear ") != std::string::npos) heard.push_back(line);
            if (line.find(" answer ") != std::string::npos) answers.push_back(line);
        }
        ASSERT_EQ(heard.size(), 1u) << (radio.log.empty() ? "nothing logged" : radio.log.front());
        const sim::MptControlChannel& channel = radio.cc->channel();
        const int64_t slot = channel.SlotAt(static_cast<int64_t>(g_send.aloha_at));
        EXPECT_NE(heard[0].find(" hear RQR 83 01 5C 54 91 A0 in random-access slot 1 of 1 (ALH in slot " +
                                std::to_string(slot) + ")"),
                  std::string::npos)
            << heard[0];
        ASSERT_EQ(answers.size(), 1u);
        // ACK: prefix 3, ident 1 = 8185, ident 2 = 43.
        const uint64_t ack = 0x800004200000u | (3ull << 40) | (8185ull << 27) | (43ull << 5);
        char bytes[24];
        std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X", unsigned(ack >> 40 & 0xFF),
                      unsigned(ack >> 32 & 0xFF), unsigned(ack >> 24 & 0xFF), unsigned(ack >> 16 & 0xFF),
                      unsigned(ack >> 8 & 0xFF), unsigned(ack & 0xFF));
        EXPECT_NE(answers[0].find(std::string(" answer ACK ") + bytes), std::string::npos) << answers[0];
        ASSERT_FALSE(g_send.acks.empty()) << "the radio never received the answer";
        EXPECT_EQ(g_send.acks.front(), ack);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace mpt_over_air_test
