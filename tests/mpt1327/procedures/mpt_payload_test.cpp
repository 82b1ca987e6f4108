// The traffic channel of the "MPT task" on a kernel boot: the test thread
// stands in for the "MPT task" (it takes the task's messages and hands them
// to the traffic-channel procedure), a "CP task" thread completes the tune
// and the modem path's bursts (keeping every codeword the radio sent) and
// keeps the call-messages posted to it. Received codewords go through the
// real decoder and receive actions.
#include "mpt1327/procedures/mpt_payload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/audio_paths.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/mpt1327/procedures/mpt_proc_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"

namespace mpt_payload_test {

namespace {

using Info = std::array<uint8_t, 6>;
using mptactions::Cw;
using mptproc::Bits;
using mptproc::CodewordOf;

// The MPT1327 network of the trunked configuration: own address 1/2001;
// MAINT counts: pressel-off 2, disconnect 3 as the called party and 2 as the
// caller (pressel-on 4 here, see kCounts); periodic MAINT every 12 s; carrier
// held 5 s without carrier; transmit time limit 60 s; address width C 3.
constexpr uint8_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kCaller = 345;
constexpr uint16_t kOther = 678;
constexpr uint16_t kControl = 120;  // a control channel of the table
constexpr uint16_t kTraffic = 130;  // the traffic channel of the call
constexpr uint16_t kOutside = 900;  // a channel the table does not hold

// The pressel-on count differs from every other MAINT count (the
// configuration's own 2 is the pressel-off count too), so a MAINT sent with
// another kind's count shows.
constexpr const char* kCounts = "0x016705[1] = 4\n";

// Kind-table rows of the received messages.
constexpr uint32_t kRowAhy = 6, kRowAhyp = 8, kRowMaint = 15, kRowClear = 17;

// The third field of the system code (width C), as MAINT and CLEAR carry it.
uint8_t CheckField() { return static_cast<uint8_t>(MPT_ExtractSystemField(TRK_GetSystemCode(), 3)); }

Info Maint(uint8_t prefix, uint16_t ident1, uint8_t oper, uint16_t channel = kTraffic) {
    return Cw(kRowMaint, {{2, 7, prefix}, {9, 13, ident1}, {31, 10, channel}, {41, 3, oper}, {46, 3, CheckField()}});
}
Info Ahy(uint16_t ident1, uint16_t ident2, uint8_t bit45) {
    return Cw(kRowAhy, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 13, ident2}, {45, 1, bit45}});
}
Info Ahyp(uint16_t ident1, uint16_t ident2) {
    return Cw(kRowAhyp, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 13, ident2}});
}
Info Clear(uint16_t channel, uint16_t control) {
    return Cw(kRowClear, {{2, 10, channel}, {12, 10, control}, {32, 3, CheckField()}});
}

// ---- what the "CP task" saw

// A MAINT the radio sent, by its fields.
struct SentMaint {
    uint8_t prefix;
    uint16_t ident1;
    uint16_t channel;
    uint8_t oper;
    bool operator==(const SentMaint&) const = default;
};
std::string Name(const SentMaint& m) {
    return std::to_string(m.prefix) + "/" + std::to_string(m.ident1) + " ch " + std::to_string(m.channel) +
           " oper " + std::to_string(m.oper);
}

// The bursts' codewords in order; a key change is the text "key 1" or "key 0".
// A burst of codewords ends with its header bytes: timed against the control
// channel's slot or not, and whether the transmitter stays keyed after it
// (burst options 10: "untimed, stays keyed"; 2: "untimed, dekeys"; 8: "timed,
// stays keyed"; 1: "timed, dekeys").
std::vector<std::vector<std::string>> g_bursts;
// The call-messages posted to the "CP task": {function, first payload word}.
std::vector<std::array<uint32_t, 2>> g_cp_calls;
uint32_t g_tune_function = 0;

void CpTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            if (call->function == g_tune_function) {
                MPT_TuneDone();
            } else {
                uint32_t word = 0;
                if (call->payload.get() != nullptr) std::memcpy(&word, call->payload.get(), sizeof word);
                g_cp_calls.push_back({call->function, word});
            }
        } else if (m->number == MPT_MSG_MODEM_TX && m->length == sizeof(MPT_ModemTxRequest)) {
            MPT_ModemTxRequest tx;
            std::memcpy(&tx, m, sizeof tx);
            std::vector<std::string> burst;
            if (tx.count == 0) burst.push_back(std::string("key ") + (tx.dekeyAfter != 0 ? "0" : "1"));
            // Lead (2 words), then per codeword 4 words, a separator of 2
            // words between codewords on a traffic channel.
            for (uint32_t i = 2; i + 4 <= tx.count;) {
                const Info f = CodewordOf(tx.words + i);
                i += 4;
                if (i + 2 <= tx.count && tx.words[i] == 0xAAAA) i += 2;
                const SentMaint s{static_cast<uint8_t>(Bits(f, 2, 7)), static_cast<uint16_t>(Bits(f, 9, 13)),
                                  static_cast<uint16_t>(Bits(f, 31, 10)), static_cast<uint8_t>(Bits(f, 41, 3))};
                // MAINT: an address codeword of the MAINT code (bits 22..30).
                const bool maint = (f[2] & 0x07) == 0x04 && (f[3] & 0xFC) == 0x64;
                burst.push_back(maint ? "MAINT " + Name(s) : "codeword fn " + std::to_string(Bits(f, 28, 3)));
            }
            if (tx.count != 0) {
                burst.push_back(std::string(tx.slotTimed != 0 ? "timed" : "untimed") +
                                (tx.dekeyAfter != 0 ? ", dekeys" : ", stays keyed"));
            }
            g_bursts.push_back(burst);
            tx.done.get()(1);
        }
        OS_FreeMessage(q, m);
    }
}

// Lets the "CP task" take what was posted to it (virtual time: one tick).
void LetCpRun() { OS_SleepMs(OS_TICK_MS); }

std::vector<std::vector<std::string>> Bursts() {
    LetCpRun();
    std::vector<std::vector<std::string>> out;
    out.swap(g_bursts);
    return out;
}
constexpr const char* kStaysKeyed = "untimed, stays keyed";
constexpr const char* kDekeys = "untimed, dekeys";
// A burst of MAINTs with its header bytes.
std::vector<std::string> Maints(std::initializer_list<SentMaint> list, const char* header) {
    std::vector<std::string> out;
    for (const SentMaint& m : list) out.push_back("MAINT " + Name(m));
    out.push_back(header);
    return out;
}

uint32_t CpCalls(uint32_t function, uint32_t* word = nullptr) {
    LetCpRun();
    uint32_t n = 0;
    for (const auto& c : g_cp_calls) {
        if (c[0] != function) continue;
        ++n;
        if (word != nullptr) *word = c[1];
    }
    return n;
}

uint32_t Posts(TRKAPP_PostKind kind, uint8_t* out = nullptr) { return TRKAPP_PostsOfKindForTest(kind, out); }

// The "MPT task": every message queued for it, call-messages run, the others
// handed to the traffic-channel procedure while the call state is Payload.
void TakeMpt() {
    drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
        if (MPT_GetCallState() == MPT_CALL_PAYLOAD) MPT_PayloadOnMessage(m);
    });
}

// Lets ms of virtual time pass in steps of 10 ms, the "MPT task" taking its
// messages after each.
void Pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        TakeMpt();
    }
}

// The same up to the time `ms` of the millisecond clock.
void PassUntil(uint64_t ms) {
    while (OS_GetTimeMs() < ms) {
        OS_SleepMs(10);
        TakeMpt();
    }
}

void Receive(const Info& f) {
    MPT_DecodeCodeword(f.data());
    OS_Message m{sizeof(OS_Message), MPT_MSG_RX_CODEWORD, 0};
    MPT_PayloadOnMessage(&m);
}

void Press() {
    MPT_PresselPressed();
    TakeMpt();
}
void Release() {
    MPT_PresselReleased(1);
    TakeMpt();
}

// Function addresses of call-messages posted to a task (the first queued).
uint32_t FunctionOf(uint32_t task, const std::function<void()>& post) {
    OS_Queue* q = OS_GetTaskQueue(task);
    post();
    uint32_t function = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint32_t work =
            msg->number == OS_MSG_CALL ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number;
        if (function == 0 && msg->number == OS_MSG_CALL) function = work;
        OS_MsgDone(q, work);
    }
    return function;
}

struct Functions {
    uint32_t callEnd, pause, resume, release;
};
Functions g_fn{};

class MptPayload : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }
    static void Forget() {
        MPT_ResetPayload();
        mptproc::ForgetMptStack();
        PERS_AudioPathsReset();
        TRK_ClearPacedSignalling();
        STANDIN_Reset();
    }

    // Runs body on a storage boot, the test thread standing in for the
    // "MPT task": the network and the personality loaded, the radio on the
    // control channel kControl with carrier, the "CP task" running.
    void Run(std::function<void()> body, const char* overlay = "") {
        trktest::TrunkedConfig config(kCounts);
        if (*overlay != '\0') config.Apply(overlay);
        Reload(config);
        static std::function<void()> run;
        run = std::move(body);
        mptproc::OnStorageBoot([] {
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27, OS_TASK_CP, OS_TASK_PERS, OS_TASK_IO_HI}) {
                boardstart::InitTaskQueue(id);
            }
            Forget();
            TRK_ResetOptionsForTest();
            mptproc::LoadMptNetwork();
            MPT_ModemReset();
            MPT_TxReset();
            MPT_TuneReset();
            TRKAPP_PostsResetForTest();
            TRK_SetOnControlChannel(1);
            TRK_SetCurrentChannelPair(kControl, 0);
            MPT_ResetPayloadStart();
            MPT_SetModemCarrier(1);
            g_tune_function = FunctionOf(OS_TASK_CP, [] { MPT_PostTuneRequest(1, 1); });
            g_fn.callEnd = FunctionOf(OS_TASK_CP, [] { TRK_PostCallEnd(0); });
            g_fn.pause = FunctionOf(OS_TASK_CP, [] { TRK_PostSignalPause(nullptr); });
            g_fn.resume = FunctionOf(OS_TASK_CP, [] { TRK_PostSignalResume(); });
            g_fn.release = FunctionOf(OS_TASK_CP, [] { TRK_PostReleasePendingBlock(0); });
            g_bursts.clear();
            g_cp_calls.clear();
            SYSERR_ResetForTest();
            mpttest::StartTaskThread(&CpTask, OS_TASK_CP, 1, 12);
            run();
            MPT_StopPayload();
            TakeMpt();
        });
    }

    // A GTC the radio follows: the saved GTC as the control-channel
    // procedure leaves it, then the entry.
    static void Enter(uint16_t ident1, uint16_t ident2, uint8_t addressResult, uint8_t data = 0) {
        MPT_Common& c = MPT_CommonState;
        c.gtcPrefix = kOwnPrefix;
        c.callerPrefix = kOwnPrefix;
        c.gtcIdent1 = ident1;
        c.gtcIdent2 = ident2;
        c.gtcChannel = kTraffic;
        c.gtcAddressResult = addressResult;
        c.gtcDataBit = data;
        TRK_SetOnControlChannel(0);
        MPT_EnterTrafficChannel();
        LetCpRun();
    }
    // An individual call to the radio.
    static void EnterCalled() { Enter(kOwnIdent, kCaller, 0x01); }
};

const SentMaint kOn{kOwnPrefix, kOwnIdent, kTraffic, MPT_MAINT_PRESSEL_ON};
const SentMaint kOff{kOwnPrefix, kOwnIdent, kTraffic, MPT_MAINT_PRESSEL_OFF};
const SentMaint kDisconnect{kOwnPrefix, kOwnIdent, kTraffic, MPT_MAINT_DISCONNECT};
const SentMaint kPeriodic{kOwnPrefix, kOwnIdent, kTraffic, MPT_MAINT_PERIODIC};

// ---------------------------------------------------------------- entry

// The entry tunes to the GTC's channel, tells the application and starts the
// 100 ms tick with the carrier counter loaded (5 s).
TEST_F(MptPayload, EntryTunesAndTellsTheApplication) {
    Run([] {
        EnterCalled();
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD);
        EXPECT_EQ(TRK_GetTrafficChannel(), kTraffic);
        const MPT_PayloadState* s = MPT_GetPayloadStateForTest();
        ASSERT_NE(s->tick, nullptr);
        EXPECT_TRUE(OS_TimerIsRunning(s->tick));
        EXPECT_EQ(s->carrierCount, 50u);
        EXPECT_EQ(s->delay, nullptr) << "no audio hold";
        uint8_t word[4];
        EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT, word), 2u) << "4, then 6 (not the radio's own request)";
        EXPECT_EQ(be::Get32(word), 6u);
        uint8_t caller[TRKAPP_CALLER_ADDRESS_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_CALLER_ADDRESS, caller), 1u);
        EXPECT_EQ(be::Get32(caller + 4), TRK_PackAddress({1, kOwnPrefix, kOwnIdent}).value) << "the called ident";
        EXPECT_EQ(caller[8], 0);
        uint8_t timing[TRKAPP_TIMING_PARAMS_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_TIMING_PARAMS, timing), 1u);
        EXPECT_EQ(timing[0], 4) << "the pressel-on count";
        EXPECT_EQ(timing[1], 2) << "the pressel-off count";

        // A second GTC of the same call: told again (service event 5).
        MPT_EnterTrafficChannel();
        EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT, word), 3u);
        EXPECT_EQ(be::Get32(word), 5u);
        EXPECT_EQ(MPT_GetPayloadStateForTest()->tick, s->tick) << "the same tick";
    });
}

// ---------------------------------------------------------------- pressel

// The transmit time limit of 60 s: mode request 3 at 57 s of pressel, the
// call ended at 60 s (pressel-off and disconnect MAINTs, back to Inactive);
// released before, the count stops.
TEST_F(MptPayload, TransmitTimeLimit) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released at 30 s" : "held");
        Run([&] {
            EnterCalled();
            Press();
            // The ticks run from the entry: each count falls within a tick
            // of its time after the press.
            const uint64_t pressed = OS_GetTimeMs();
            EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kOn, kOn, kOn, kOn}, kStaysKeyed)}));
            EXPECT_EQ(CpCalls(OS_FnToU32(&MPT_DoRequestTransmitter)), 1u) << "the transmitter requested";
            EXPECT_EQ(MPT_IsTransmitting(), 1u);
            EXPECT_EQ(MPT_GetPayloadStateForTest()->transmitCount, 600u);
            TRKAPP_PostsResetForTest();
            if (release) {
                Pass(30000);
                Bursts();
                Release();
                EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kOff, kOff}, kDekeys)}));
                EXPECT_EQ(MPT_IsTransmitting(), 0u);
                Pass(40000);
                EXPECT_EQ(TRKAPP_ModeRequestsForTest(nullptr), 0u);
                EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD);
                EXPECT_EQ(MPT_GetPayloadStateForTest()->transmitCount, 0u);
                return;
            }
            PassUntil(pressed + 56850);
            EXPECT_EQ(TRKAPP_ModeRequestsForTest(nullptr), 0u);
            PassUntil(pressed + 57150);
            uint32_t last = 0;
            EXPECT_EQ(TRKAPP_ModeRequestsForTest(&last), 1u);
            EXPECT_EQ(last, 3u);
            PassUntil(pressed + 59850);
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD);
            Bursts();
            PassUntil(pressed + 60150);
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
            EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{
                                    Maints({kOff, kOff, kDisconnect, kDisconnect, kDisconnect}, kDekeys)}));
            uint32_t channel = 1;
            EXPECT_EQ(CpCalls(g_fn.callEnd, &channel), 1u);
            EXPECT_EQ(channel & 0xFFFF, 0u);
            uint8_t event[TRKAPP_ADDRESS_EVENT_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT, event), 1u);
            EXPECT_EQ(be::Get32(event + 8), 1u) << "reason 1";
            EXPECT_EQ(MPT_GetPayloadStateForTest()->tick, nullptr);
        });
    }
}

// Listen only: an all-call that does not name the radio as the caller holds
// transmissions, and the pressel then sends mode request 2 to the
// application instead of transmitting. The radio's own all-call transmits.
TEST_F(MptPayload, AllCallOfAnotherIsListenOnly) {
    struct Case {
        const char* name;
        uint16_t ident2;
        bool listen;
    };
    for (const Case& k : {Case{"another's all-call", kCaller, true}, Case{"own all-call", kOwnIdent, false}}) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Enter(8191, k.ident2, 0x04);
            TRKAPP_PostsResetForTest();
            Press();
            uint32_t last = 0;
            EXPECT_EQ(TRKAPP_ModeRequestsForTest(&last), k.listen ? 1u : 0u);
            if (k.listen) {
                EXPECT_EQ(last, 2u);
            }
            EXPECT_EQ(MPT_IsTransmitting(), k.listen ? 0u : 1u);
            EXPECT_EQ(Bursts().size(), k.listen ? 0u : 1u);
        });
    }
}

// Audio hold: the pressel-off MAINTs go out 143 ms after the release;
// pressing again within that time cancels them (and sends no pressel-on).
TEST_F(MptPayload, AudioHoldDelaysThePresselOff) {
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "pressed again" : "released");
        Run([&] {
            PERS_SetAudioHold(1);
            EnterCalled();
            Press();
            ASSERT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kOn, kOn, kOn, kOn}, kStaysKeyed)}));
            Release();
            const MPT_PayloadState* s = MPT_GetPayloadStateForTest();
            EXPECT_EQ(s->presselOffPending, 1);
            ASSERT_NE(s->delay, nullptr);
            EXPECT_TRUE(OS_TimerIsRunning(s->delay));
            if (again) {
                Pass(100);
                Press();
                EXPECT_EQ(MPT_GetPayloadStateForTest()->presselOffPending, 0);
                EXPECT_FALSE(OS_TimerIsRunning(MPT_GetPayloadStateForTest()->delay));
                Pass(200);
                EXPECT_TRUE(Bursts().empty()) << "neither pressel-off nor pressel-on";
                EXPECT_EQ(MPT_IsTransmitting(), 1u);
                return;
            }
            Pass(130);
            EXPECT_TRUE(Bursts().empty());
            const uint32_t requests = CpCalls(OS_FnToU32(&MPT_DoRequestTransmitter));
            Pass(20);
            EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kOff, kOff}, kDekeys)}));
            EXPECT_EQ(CpCalls(OS_FnToU32(&MPT_DoRequestTransmitter)), requests + 1);
            EXPECT_EQ(MPT_GetPayloadStateForTest()->presselOffPending, 0);
        });
    }
}

// A data call keys the transmitter without MAINTs.
TEST_F(MptPayload, DataCallKeysWithoutMaint) {
    Run([] {
        Enter(kOwnIdent, kCaller, 0x01, 1);
        EXPECT_EQ(MPT_CommonState.dataCallMark, 1);
        EXPECT_EQ(MPT_CommonState.trafficFlags & MPT_PAYLOAD_DATA_CALL, MPT_PAYLOAD_DATA_CALL);
        Press();
        EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{{"key 1"}}));
        EXPECT_EQ(MPT_GetPayloadStateForTest()->periodicCount, 0u) << "no periodic MAINT in a data call";
    });
}

// ---------------------------------------------------------------- periodic MAINT

// The periodic MAINT while transmitting: every call parameter (12 s); with
// paced signalling active, the interval is one second shorter and the MAINT
// waits for the current item: the pause goes to the "CP task", whose
// continuation runs in the "MPT task", sends the MAINT and resumes the
// signalling.
TEST_F(MptPayload, PeriodicMaintWaitsForPacedSignalling) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced signalling" : "plain");
        Run([&] {
            auto* block = const_cast<TRK_PacedSignalling*>(TRK_GetPacedSignalling());
            block->enabled = paced ? 1 : 0;
            block->active = paced ? 1 : 0;
            EnterCalled();
            Press();
            Bursts();
            const uint32_t ticks = paced ? 110u : 120u;
            EXPECT_EQ(MPT_GetPayloadStateForTest()->periodicCount, ticks);
            Pass(ticks * 100 - 50);
            EXPECT_TRUE(Bursts().empty());
            Pass(100);
            if (!paced) {
                EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kPeriodic}, kStaysKeyed)}));
                EXPECT_GT(MPT_GetPayloadStateForTest()->periodicCount, 110u) << "reloaded";
                EXPECT_EQ(CpCalls(g_fn.pause), 0u);
                return;
            }
            EXPECT_TRUE(Bursts().empty()) << "waits for the current item";
            uint32_t continuation = 0;
            ASSERT_EQ(CpCalls(g_fn.pause, &continuation), 1u);
            ASSERT_NE(continuation, 0u);
            // The "CP task" posts the continuation back once the item is done.
            reinterpret_cast<TRK_SignalContinuation*>(static_cast<uintptr_t>(continuation))(0);
            EXPECT_EQ(Bursts(), (std::vector<std::vector<std::string>>{Maints({kPeriodic}, kStaysKeyed)}));
            EXPECT_EQ(CpCalls(g_fn.resume), 1u) << "signalling resumed";
            EXPECT_GT(MPT_GetPayloadStateForTest()->periodicCount, 100u) << "reloaded";
        });
    }
}

// ---------------------------------------------------------------- codewords

// The other party's pressel-on twice tells the application of the talker
// once; another talker is told again.
TEST_F(MptPayload, TalkerToldOncePerTalker) {
    Run([] {
        EnterCalled();
        const uint32_t before = Posts(TRKAPP_POST_TEXT_MESSAGE);
        Receive(Maint(kOwnPrefix, kCaller, MPT_MAINT_PRESSEL_ON));
        Receive(Maint(kOwnPrefix, kCaller, MPT_MAINT_PRESSEL_ON));
        Receive(Maint(kOwnPrefix, kCaller, MPT_MAINT_PERIODIC));
        uint8_t r[TRKAPP_TEXT_MESSAGE_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE, r), before + 1);
        EXPECT_EQ(be::Get32(r + 40), TRK_PackAddress({1, kOwnPrefix, kCaller}).value);
        EXPECT_EQ(be::Get32(r + 48), 30u);
        Receive(Maint(kOwnPrefix, kOther, MPT_MAINT_PRESSEL_ON));
        ASSERT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE, r), before + 2);
        EXPECT_EQ(be::Get32(r + 40), TRK_PackAddress({1, kOwnPrefix, kOther}).value);
        EXPECT_EQ(MPT_GetPayloadStateForTest()->talkerIdent, kOther);
        EXPECT_TRUE(Bursts().empty()) << "nothing answered";
    });
}

// CLEAR for the traffic channel ends the call with the control channel it
// names when the table holds it, else 0; a CLEAR for another channel is not
// for this call.
TEST_F(MptPayload, ClearEndsTheCallWithItsControlChannel) {
    struct Case {
        const char* name;
        uint16_t channel, control;
        bool ends;
        uint16_t endChannel;
    };
    const Case cases[] = {
        {"known control channel", kTraffic, kControl, true, kControl},
        {"unknown control channel", kTraffic, kOutside, true, 0},
        {"another traffic channel", kTraffic + 1, kControl, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            EnterCalled();
            TRKAPP_PostsResetForTest();
            Receive(Clear(k.channel, k.control));
            LetCpRun();
            EXPECT_EQ(MPT_GetCallState(), k.ends ? MPT_CALL_INACTIVE : MPT_CALL_PAYLOAD);
            uint32_t channel = 0xFFFF;
            EXPECT_EQ(CpCalls(g_fn.callEnd, &channel), k.ends ? 1u : 0u);
            if (!k.ends) return;
            EXPECT_EQ(channel & 0xFFFF, k.endChannel);
            uint8_t event[TRKAPP_ADDRESS_EVENT_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT, event), 1u);
            EXPECT_EQ(be::Get32(event + 8), 5u) << "reason 5";
            EXPECT_EQ(MPT_GetPayloadStateForTest()->tick, nullptr);
            EXPECT_EQ(CpCalls(g_fn.release), 1u) << "paced signalling ended";
            EXPECT_TRUE(Bursts().empty()) << "no disconnect: the system cleared";
        });
    }
}

// MAINT CLEAR from a party of the call is ignored; from anyone else it ends
// the call (reason 6, the MAINT's address). DIS.TX naming the radio holds
// its transmissions.
TEST_F(MptPayload, MaintClearAndDisableTransmitter) {
    Run([] {
        EnterCalled();
        TRKAPP_PostsResetForTest();
        Receive(Maint(kOwnPrefix, kCaller, MPT_MAINT_CLEAR));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD) << "the caller of the call";
        Receive(Maint(kOwnPrefix, kOwnIdent, MPT_MAINT_DISABLE_TX));
        EXPECT_EQ(MPT_CommonState.trafficFlags & MPT_PAYLOAD_LISTEN_ONLY, MPT_PAYLOAD_LISTEN_ONLY);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), 1u);
        Receive(Maint(kOwnPrefix, kOther, MPT_MAINT_CLEAR, kTraffic + 1));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD) << "another channel";
        Receive(Maint(kOwnPrefix, kOther, MPT_MAINT_CLEAR));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        uint8_t event[TRKAPP_ADDRESS_EVENT_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT, event), 1u);
        EXPECT_EQ(be::Get32(event + 4), TRK_PackAddress({1, kOwnPrefix, kOther}).value);
        EXPECT_EQ(be::Get32(event + 8), 6u);
    });
}

// The application ends the call (0x1035 unless option D1 holds the call,
// or 0x1039): the disconnect MAINTs carry the radio's own address, as many
// as configured for its part in the call (none in a group call of
// another); 0x1035 then keeps the radio out of the call it left.
TEST_F(MptPayload, ApplicationEndsTheCall) {
    struct Case {
        const char* name;
        uint16_t number;
        uint16_t ident1;
        uint8_t addressResult;
        bool holdD1;
        std::vector<std::vector<std::string>> bursts;
        bool ends;
        bool dwell;
    };
    const std::vector<std::vector<std::string>> none;
    const Case cases[] = {
        {"called party", 0x1035, kOwnIdent, 0x01, false, {Maints({kDisconnect, kDisconnect, kDisconnect}, kDekeys)}, true,
         false},
        {"caller", 0x1035, kOwnIdent, 0x08, false, {Maints({kDisconnect, kDisconnect}, kDekeys)}, true, false},
        {"group call of another", 0x1035, 500, 0x02, false, none, true, true},
        {"held by option D1", 0x1035, kOwnIdent, 0x01, true, none, false, false},
        {"call end", 0x1039, kOwnIdent, 0x01, false, {Maints({kDisconnect, kDisconnect, kDisconnect}, kDekeys)}, true,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Enter(k.ident1, kCaller, k.addressResult);
            if (k.holdD1) TRK_SetOptionBitsD(TRK_OPTION_D1);
            Bursts();
            OS_Message m{sizeof(OS_Message), k.number, 0};
            MPT_PayloadOnMessage(&m);
            EXPECT_EQ(Bursts(), k.bursts);
            EXPECT_EQ(MPT_GetCallState(), k.ends ? MPT_CALL_INACTIVE : MPT_CALL_PAYLOAD);
            EXPECT_EQ(CpCalls(g_fn.callEnd), k.ends ? 1u : 0u);
            const MPT_DwellRecord* d = MPT_GetDwellRecord();
            EXPECT_EQ(d->timer != nullptr && OS_TimerIsRunning(d->timer), k.dwell);
            MPT_DeleteDwellTimer();
        });
    }
}

// AHY and AHYP on the traffic channel are answered at once: ACK for an AHY
// naming the radio as ident 1 (bit 45 clear), ACKX for one naming it as
// ident 2 (bit 45 set), ACK for an AHYP from the call's other party.
TEST_F(MptPayload, AhyAndAhypAnsweredOnTheTrafficChannel) {
    struct Case {
        const char* name;
        Info codeword;
        std::vector<std::vector<std::string>> bursts;
    };
    const std::vector<std::vector<std::string>> none;
    for (bool transmitting : {false, true}) {
        SCOPED_TRACE(transmitting ? "transmitting" : "receiving");
        // Slot-timed; the transmitter stays keyed while the user talks.
        const char* header = transmitting ? "timed, stays keyed" : "timed, dekeys";
        const std::vector<std::vector<std::string>> ack{{"codeword fn 0", header}}, ackx{{"codeword fn 3", header}};
        const Case cases[] = {
            {"AHY to the radio", Ahy(kOwnIdent, kCaller, 0), ack},
            {"AHY with bit 45 from the radio", Ahy(kCaller, kOwnIdent, 1), ackx},
            {"AHY to another", Ahy(kOther, kCaller, 0), none},
            {"AHYP from the caller", Ahyp(kOwnIdent, kCaller), ack},
            {"AHYP from another", Ahyp(kOwnIdent, kOther), none},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            Run([&] {
                EnterCalled();
                if (transmitting) Press();
                Bursts();
                Receive(k.codeword);
                EXPECT_EQ(Bursts(), k.bursts);
            });
        }
    }
}

// Without carrier for the configured 5 s the call ends and the core is
// told to hunt back to the channel.
TEST_F(MptPayload, CarrierLossEndsTheCall) {
    Run([] {
        EnterCalled();
        MPT_SetModemCarrier(0);
        Pass(4950);
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_PAYLOAD);
        Pass(100);
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_EQ(CpCalls(g_fn.callEnd), 1u);
        EXPECT_TRUE(Bursts().empty()) << "no disconnect";
    });
}

}  // namespace

}  // namespace mpt_payload_test
