// MPT1327 channel operations and channel lending, in a kernel boot: the test
// body plays the "CP task" (it runs the handlers and takes the queues), a
// second thread with the "MPT task"'s identity runs the lending, which
// blocks it until the channel is given back. The tune, the modem path and
// the transmitter are the real modules: what they post to the "CP task" is
// read from its queue, and the body answers the key changes and the tunes
// as call processing would.
#include "mpt1327/link/mpt_chanops.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "callproc/cp_app_inputs.h"
#include "callproc/transmit/tx_machine.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/synth.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"

namespace mpt_chanops_test {

namespace {

using Event = std::pair<uint16_t, uint8_t>;  // number, argument

std::string g_log;

// Queries of the stand-ins are not effects.
void Record(const char* name, const OS_Message*) {
    if (std::string(name) == "MPT_PaiIsActive") return;
    g_log += name;
    g_log += ' ';
}

// The stand-in calls since the last call.
std::string Log() { return std::exchange(g_log, std::string()); }

// The events (number, argument) and other messages (number, 0) queued for a
// task since the last call; call-messages are run.
std::vector<Event> Queued(uint32_t task) {
    std::vector<Event> out;
    drvtest::TakeMessages(task, [&](OS_Message* m) {
        const bool event = m->length == sizeof(OS_EventMessage);
        out.emplace_back(m->number, event ? reinterpret_cast<OS_EventMessage*>(m)->arg : 0);
    });
    return out;
}

// The "MPT task": a thread of higher priority than the body with the task's
// identity, running one job at a time.
struct MptThread {
    cyg_sem_t go;
    std::function<void()> job;
    bool busy = false;
};
MptThread g_mpt;

void MptEntry(cyg_addrword_t) {
    for (;;) {
        cyg_semaphore_wait(&g_mpt.go);
        g_mpt.job();
        g_mpt.busy = false;
    }
}

void StartMptThread() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_semaphore_init(&g_mpt.go, 0);
    g_mpt.busy = false;
    const auto data = reinterpret_cast<cyg_addrword_t>(OS_GetTaskRecord(OS_TASK_MPT));
    cyg_thread_create(9, &MptEntry, data, "mpt", stack, sizeof stack, &handle, &thread);
    OS_GetTaskControl(OS_TASK_MPT)->task_id = OS_TASK_MPT;  // the identity the task table gives
    cyg_thread_resume(handle);
}

// Runs the job in the "MPT task"; returns when it has finished or blocked.
void InMpt(std::function<void()> job) {
    g_mpt.job = std::move(job);
    g_mpt.busy = true;
    cyg_semaphore_post(&g_mpt.go);
}

// The lending request as the "MPT task" dispatches it (MPT1327 active).
void Lend() {
    InMpt([] {
        const OS_EventMessage m{{sizeof(OS_EventMessage), MPT_MSG_LEND_REQUEST, OS_MSG_KIND_QUEUED}, 0, {}};
        MPT_DispatchMessage(const_cast<OS_Message*>(&m.header));
    });
}

void SendEmpty(void (*handler)(const OS_Message*)) {
    const OS_Message m{sizeof(OS_Message), 0, OS_MSG_KIND_QUEUED};
    handler(&m);
}

// The "CP task" handling of the lending result it was sent (its other
// messages are dropped).
std::vector<Event> CpLendResults() {
    std::vector<Event> results;
    for (const Event& e : Queued(OS_TASK_CP)) {
        if (e.first != MPT_MSG_LEND_RESULT) continue;
        MPT_OnLendResult(e.second);
        results.push_back(e);
    }
    return results;
}

// What the link modules asked of the "CP task" since the last call: the
// modem transmitter's requests (0x104D, with the dekey byte: 1 dekey, 0 key)
// answered at once as done, the modem receive set-ups and stops, the
// lending results and the lending timeout; call-messages (the tune
// requests) are run, other messages dropped.
std::vector<Event> Cp() {
    std::vector<Event> out;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
        switch (m->number) {
            case MPT_MSG_MODEM_TX: {
                MPT_ModemTxRequest r;
                std::memcpy(&r, m, sizeof r);
                out.emplace_back(m->number, r.dekeyAfter);
                r.done.get()(MPT_TX_DONE);  // the "MPT task" carries on here
                return;
            }
            case MPT_MSG_MODEM_RX_ON:
            case MPT_MSG_MODEM_OFF:
            case MPT_EVT_LEND_TIMEOUT: out.emplace_back(m->number, 0); return;
            case MPT_MSG_LEND_RESULT: out.emplace_back(m->number, reinterpret_cast<OS_EventMessage*>(m)->arg); return;
            default: return;
        }
    });
    return out;
}

bool Has(const std::vector<Event>& events, Event e) {
    return std::find(events.begin(), events.end(), e) != events.end();
}

class MptChanops : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Set(0x019B03, 1, {2});                // range 1..199: entry word 2
        c.Set(0x019B03, 2, {9});                // range 200..399: entry word 9
        c.Set(0x016403, 2, {425512500});        // ... with equal frequencies
    }
    void TearDown() override {
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        MPT_CommonState.trafficFlags = 0;
        STANDIN_SetHook(nullptr);
        TrunkedDbFixture::TearDown();
    }
    // A boot with the "MPT task" thread and queue, the MPT1327 network and
    // personality loaded and both modules reset.
    static drvtest::Result Boot(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        return drvtest::OnBoard([] {
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27}) boardstart::InitTaskQueue(id);
            MAP27_ResetForTest();
            OS_SetBoardCode("QXDB4-PUC1-K1");  // a board of a known band: the channel raster
            SYNTH_ResetForTest();
            trktest::ForgetTrunkingModules();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            MPT_ForgetPersonalityForTest();
            MPT_LoadPersonality(trktest::kMptNetwork);
            TRK_SetServiceKind(1);  // MPT1327 active
            MPT_SetCallState(MPT_CALL_INACTIVE);
            MPT_CommonState.status = 0;
            MPT_CommonState.trafficFlags = 0;
            MPT_ChanReset();
            MPT_LendReset();
            SIG_OwnerResetForTest();
            MPT_TuneReset();
            MPT_ModemReset();
            MPT_TxReset();
            IOTXRX_ControllerResetForTest();  // not running: registrations are refused
            CP_TxUserResetForTest();
            CP_TxMachineResetForTest();
            STANDIN_Reset();
            STANDIN_SetHook(&Record);
            g_log.clear();
            StartMptThread();
            Queued(OS_TASK_MAP27);
            // The test plays the "CP task": it completes the tunes.
            mpttest::RunAsTask(OS_TASK_CP, run, 10);
            MPT_TxReleaseChannel();
            TRK_SetServiceKind(0);
            STANDIN_SetHook(nullptr);
        });
    }
    static void Run(std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// ---------------------------------------------------------------- lending

// Granted lending: the stack stops receiving and blocks; while lent a second
// request answers 3, and the channel report and the tune failure stay away
// from the "MPT task"; the supervision posts 0x105F after
// 6 s; giving the channel back resumes on the traffic channel and answers 2.
TEST_F(MptChanops, LendingRunsUntilTheChannelIsGivenBack) {
    Run([] {
        MPT_SetCallState(MPT_CALL_PAYLOAD);
        TRK_SetTrafficChannel(150);
        Lend();
        ASSERT_TRUE(g_mpt.busy) << "the lending blocks the \"MPT task\"";
        EXPECT_EQ(MPT_IsLent(), 1u);
        EXPECT_EQ(Queued(OS_TASK_PERS), (std::vector<Event>{{MPT_EVT_LEND_STATUS, MPT_LEND_LENT}}));
        EXPECT_EQ(Cp(), (std::vector<Event>{{MPT_MSG_MODEM_OFF, 0}})) << "the modem stops receiving";
        EXPECT_EQ(MPT_ModemRxStateForTest(), 0u);
        EXPECT_EQ(MPT_CommonState.receiveMode, 1) << "waits for a sync word when it resumes";

        SendEmpty(&MPT_OnLendRequest);
        EXPECT_EQ(Queued(OS_TASK_PERS), (std::vector<Event>{{MPT_EVT_LEND_STATUS, MPT_LEND_ALREADY_LENT}}));
        EXPECT_TRUE(Queued(OS_TASK_MPT).empty()) << "no second request";

        MPT_ChanStartMeasuring(nullptr);
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, -700);
        RXSTAT_SetSignalFlagForTest(0);
        SendEmpty(&MPT_ChanOnCpEvent1000);
        RXSTAT_SetSignalFlagForTest(1);
        EXPECT_TRUE(Queued(OS_TASK_MPT).empty()) << "nothing reaches the stack while lent";

        OS_SleepMs(MPT_LEND_SUPERVISION_MS - 20);
        EXPECT_TRUE(Queued(OS_TASK_CP).empty());
        OS_SleepMs(40);
        EXPECT_EQ(Queued(OS_TASK_CP), (std::vector<Event>{{MPT_EVT_LEND_TIMEOUT, 0}}));
        EXPECT_TRUE(g_mpt.busy) << "only call processing ends the lending";

        // Given back: the transmitter claims the channel again and the tune
        // back to the traffic channel waits for call processing.
        SendEmpty(&MPT_OnLendReturn);
        ASSERT_TRUE(g_mpt.busy) << "the tune waits";
        EXPECT_EQ(MPT_IsLent(), 0u);
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
        EXPECT_EQ(TRK_GetControlChannel(), 150u);
        MPT_TuneDone();
        EXPECT_FALSE(g_mpt.busy);
        EXPECT_EQ(MPT_ModemRxStateForTest(), 1u) << "the receiver searches again";
        const std::vector<Event> cp = Cp();
        EXPECT_TRUE(Has(cp, {MPT_MSG_MODEM_RX_ON, 0}));
        EXPECT_TRUE(Has(cp, {MPT_MSG_LEND_RESULT, MPT_LEND_RESUMED}));
        MPT_OnLendResult(MPT_LEND_RESUMED);
        EXPECT_EQ(Queued(OS_TASK_PERS), (std::vector<Event>{{MPT_EVT_LEND_STATUS, MPT_LEND_RESUMED}}));
    });
}

// While transmitting in a call the lending dekeys first, and keys again on
// the traffic channel when it resumes; outside a call it asks for a hunt of
// the current channel.
TEST_F(MptChanops, ResumeFollowsTheCallState) {
    // Transmitting in a call: dekeyed before, the receiver stopped; given
    // back, tuned to the traffic channel and keyed again.
    Run([] {
        MPT_SetCallState(MPT_CALL_PAYLOAD);
        MPT_CommonState.trafficFlags = MPT_PAYLOAD_TRANSMITTING;
        TRK_SetTrafficChannel(150);
        Lend();
        ASSERT_TRUE(g_mpt.busy);
        EXPECT_EQ(Cp(), (std::vector<Event>{{MPT_MSG_MODEM_TX, 1}, {MPT_MSG_MODEM_OFF, 0}}));
        ASSERT_TRUE(g_mpt.busy);
        EXPECT_EQ(MPT_IsLent(), 1u);
        SendEmpty(&MPT_OnLendReturn);
        ASSERT_TRUE(g_mpt.busy) << "the tune waits";
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
        EXPECT_EQ(TRK_GetControlChannel(), 150u);
        MPT_TuneDone();
        ASSERT_TRUE(g_mpt.busy) << "the key change waits";
        const std::vector<Event> cp = Cp();
        EXPECT_FALSE(g_mpt.busy);
        EXPECT_TRUE(Has(cp, {MPT_MSG_MODEM_TX, 0})) << "keyed again";
        EXPECT_FALSE(Has(cp, {MPT_MSG_MODEM_RX_ON, 0})) << "no receiving while transmitting";
        EXPECT_EQ(cp.back(), (Event{MPT_MSG_LEND_RESULT, MPT_LEND_RESUMED}));
        EXPECT_EQ(MPT_CommonState.status & 1, 0);
    });
    // Idle: no dekey and no tune; given back, a hunt of the current channel.
    Run([] {
        MPT_SetCallState(MPT_CALL_INACTIVE);
        Lend();
        ASSERT_TRUE(g_mpt.busy);
        EXPECT_EQ(Cp(), (std::vector<Event>{{MPT_MSG_MODEM_OFF, 0}}));
        SendEmpty(&MPT_OnLendReturn);
        EXPECT_FALSE(g_mpt.busy) << "nothing to wait for";
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
        EXPECT_EQ(Cp(), (std::vector<Event>{{MPT_MSG_LEND_RESULT, MPT_LEND_RESUMED}}));
        EXPECT_EQ(MPT_CommonState.status & 1, 1) << "the hunt request";
    });
}

// Refused while a call is being set up or the stack hunts or registers:
// status 5 and nothing else happens.
TEST_F(MptChanops, LendingRefused) {
    struct Case {
        uint32_t state;
        uint8_t status;
    };
    const Case cases[] = {{MPT_CALL_OUTGOING, 0}, {MPT_CALL_INCOMING, 0}, {MPT_CALL_INACTIVE, 1},
                          {MPT_CALL_PAYLOAD, 2}};
    Run([&] {
        for (const Case& c : cases) {
            MPT_SetCallState(c.state);
            MPT_CommonState.status = c.status;
            Lend();
            EXPECT_FALSE(g_mpt.busy) << c.state << " " << int{c.status};
            EXPECT_EQ(MPT_IsLent(), 0u);
            EXPECT_EQ(Log(), "");
            EXPECT_EQ(CpLendResults(), (std::vector<Event>{{MPT_MSG_LEND_RESULT, MPT_LEND_REFUSED}}));
            EXPECT_EQ(Queued(OS_TASK_PERS), (std::vector<Event>{{MPT_EVT_LEND_STATUS, MPT_LEND_REFUSED}}));
        }
    });
}

// 0x185B without a lending posts the semaphore once, then answers 4; the
// next lending starts from a fresh semaphore and blocks all the same.
TEST_F(MptChanops, ReturnWithoutLending) {
    Run([] {
        SendEmpty(&MPT_OnLendReturn);
        EXPECT_TRUE(Queued(OS_TASK_PERS).empty());
        SendEmpty(&MPT_OnLendReturn);
        EXPECT_EQ(Queued(OS_TASK_PERS), (std::vector<Event>{{MPT_EVT_LEND_STATUS, MPT_LEND_ALREADY_RETURNED}}));

        Lend();
        EXPECT_TRUE(g_mpt.busy);
        EXPECT_EQ(MPT_IsLent(), 1u);
        SendEmpty(&MPT_OnLendReturn);
        EXPECT_FALSE(g_mpt.busy);
        Queued(OS_TASK_PERS);
        SendEmpty(&MPT_OnLendRequest);  // not lent: the request goes to the stack
        EXPECT_EQ(Queued(OS_TASK_MPT), (std::vector<Event>{{MPT_MSG_LEND_REQUEST, 0}}));
    });
}

// The lending results the "CP task" passes on; any other value is reported.
TEST_F(MptChanops, LendResultValues) {
    Run([] {
        for (uint8_t v : {0, 1, 3, 4, 6}) MPT_OnLendResult(v);
        EXPECT_TRUE(Queued(OS_TASK_PERS).empty());
        EXPECT_TRUE(drvtest::Reported(MPT_ERR_LEND_RESULT));
    });
}

TEST_F(MptChanops, LendingOutsideTheMptTaskStops) {
    const drvtest::Result r = Boot([] { MPT_LendChannel(nullptr); });
    EXPECT_TRUE(r.fatal);
}

// ---------------------------------------------------------------- measuring

// One report per measurement, {kind, level} big-endian; each wakes the tune
// and settles the transmitter. Without a measurement nothing happens.
TEST_F(MptChanops, OneChannelStatePerMeasurement) {
    Run([] {
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, -500);
        EXPECT_TRUE(Queued(OS_TASK_MPT).empty());
        // The "MPT task" waits for its tune; the measurement's first report
        // wakes it.
        InMpt([] { MPT_TuneChannel(150, 1); });
        ASSERT_TRUE(g_mpt.busy);
        MPT_ChanStartMeasuring(nullptr);
        EXPECT_EQ(MPT_ChanGetInfoForTest().measuring, 1);
        EXPECT_EQ(MPT_ChanGetInfoForTest().level_listeners, 1);
        MPT_ChanReportLevel(MPT_CHAN_NO_CARRIER, -1234);
        EXPECT_FALSE(g_mpt.busy) << "the tune is done";
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, -500);
        std::vector<std::vector<uint8_t>> bodies;
        drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
            EXPECT_EQ(m->number, MPT_MSG_CHANNEL_STATE);
            EXPECT_EQ(m->length, 16);
            const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
            bodies.emplace_back(b, b + 6);
        });
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(be::Get32(bodies[0].data()), MPT_CHAN_NO_CARRIER);
        EXPECT_EQ(static_cast<int16_t>(be::Get16(bodies[0].data() + 4)), -1234);

        MPT_ChanStopListening();
        EXPECT_EQ(MPT_ChanGetInfoForTest().level_listeners, 0);
    });
    const drvtest::Result r = Boot([] {
        MPT_ChanStartMeasuring(nullptr);
        MPT_ChanReportLevel(0, 0);
    });
    EXPECT_TRUE(r.fatal) << "a report of kind 0";
}

// ---------------------------------------------------------------- the record

// A tune request keeps channel, attribute and flag and registers the
// operations (a refusal is reported: here the transceiver controller does
// not run); the record describes the requested channel; freeing a missing
// record is reported.
TEST_F(MptChanops, RegistrationAndRecord) {
    struct Case {
        uint16_t channel;
        uint32_t rx, tx;
        uint32_t entry_word;  // 0: the second frequency equals the first
    };
    const Case cases[] = {
        {150, 423012500 + 149 * 12500, 413012500 + 149 * 12500, 2},
        {250, 425512500 + 50 * 12500, 425512500 + 50 * 12500, 0},
    };
    Run([&] {
        EXPECT_EQ(MPT_ChanOpGetFlag(1), 1) << "the reset's tune flag";
        MPT_ChanRegister(150, 3, 0);
        EXPECT_TRUE(drvtest::Reported(MPT_ERR_CHAN_OPS_TAKEN));
        CP_TxUserInfo info{};
        CP_TxGetUserInfoForTest(&info);
        EXPECT_EQ(info.user, nullptr);
        const MPT_ChanInfo kept = MPT_ChanGetInfoForTest();
        EXPECT_EQ(kept.channel, 150);
        EXPECT_EQ(kept.attribute, 3);
        EXPECT_EQ(MPT_ChanOpGetFlag(1), 0);

    for (const Case& c : cases) {
            CP_TxUserResetForTest();
            MPT_ChanRegister(c.channel, 1, 7);
            CP_TxUserResetForTest();
            auto* r = reinterpret_cast<MPT_ChanRecord*>(MPT_ChanBuildRecord());
            const IOTXRX_ModeDescriptor& d = r->base.descriptor;
            EXPECT_EQ(d.kind, 0u);
            EXPECT_EQ(d.rx_frequency, c.rx) << c.channel;
            EXPECT_EQ(d.tx_frequency, c.tx) << c.channel;
            EXPECT_EQ(d.tx_present, 1);
            EXPECT_EQ(d.power_level, 1u) << "the attribute";
            EXPECT_EQ(d.second_flag, 1) << "extra byte 0";
            EXPECT_EQ(d.bandwidth, c.entry_word) << c.channel;
            EXPECT_EQ(r->params.valid, c.entry_word != 0 ? 1 : 0);
            EXPECT_EQ(r->params.entry_word, c.entry_word);
            EXPECT_EQ(r->params.count, 20);
            EXPECT_EQ(r->base.audio_flag_2, r->params.valid);
            EXPECT_EQ(r->base.self, &r->base);
            EXPECT_EQ(r->base.own_ops, &MPT_ChanRecordOps);
            EXPECT_EQ(r->channel, c.channel);
            EXPECT_EQ(MPT_ChanOpGetFlag(1), 7);
            MPT_ChanFreeRecord(&r->base);
        }
        EXPECT_FALSE(drvtest::Reported(MPT_ERR_NO_RECORD));
        MPT_ChanFreeRecord(nullptr);
        EXPECT_TRUE(drvtest::Reported(MPT_ERR_NO_RECORD));
        CP_TxUserResetForTest();
    });
    const drvtest::Result r = Boot([] {
        MPT_ChanRegister(999, 1, 0);  // not in the channel table
        MPT_ChanBuildRecord();
    });
    EXPECT_TRUE(r.fatal) << "a channel outside the table";
}

// Stopping the measurement withdraws what the run added and resets the
// channel mode; the record's operations leave the modem path and set or
// reset the mode.
TEST_F(MptChanops, StopAndRecordOperations) {
    Run([] {
        MPT_ChanStartMeasuring(nullptr);
        MPT_ChanRecordOps.op[1]();  // the receiver listeners of call processing, once
        MPT_ChanRecordOps.op[1]();
        EXPECT_EQ(MPT_ChanGetInfoForTest().context_listeners, 1);
        Log();
        EXPECT_EQ(MPT_ChanStopMeasuring(nullptr, nullptr), 1);
        const MPT_ChanInfo info = MPT_ChanGetInfoForTest();
        EXPECT_EQ(info.measuring, 0);
        EXPECT_EQ(info.context_listeners, 0);
        EXPECT_EQ(Log(), "");
        EXPECT_EQ(CP_GetAppInputsRecord()->channel_mode_set, 0) << "the stop resets the channel mode";
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, 0);
        EXPECT_TRUE(Queued(OS_TASK_MPT).empty()) << "no report after the stop";

        const CP_AppInputsRecord* cp = CP_GetAppInputsRecord();
        MPT_ChanRecordOps.op[0]();
        EXPECT_EQ(cp->channel_mode_set, 1);
        MPT_ChanRecordOps.op[3]();
        EXPECT_EQ(cp->channel_mode_set, 0);
        MPT_ChanRecordOps.op[6]();
        EXPECT_EQ(cp->channel_mode_set, 1);
        for (unsigned n : {2u, 4u, 5u}) EXPECT_EQ(MPT_ChanRecordOps.op[n], nullptr) << n;
    });
}

}  // namespace

}  // namespace mpt_chanops_test
