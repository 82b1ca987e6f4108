// The MPT channel operations through the radio-user adapter and the
// transceiver controller on the board models: a tune request opens a run on
// the channel's frequencies and starts the measurement; the next tune
// request closes, stops and releases it and opens the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "storage/db_image.h"
#include "tests/callproc/transmit/tx_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"

namespace mpt_chanops_run_test {

namespace {

using namespace txtest;

// The trunked configuration as database 1 (kept alive for the process).
void LoadTrunkedDb1() {
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
    kept.push_back(std::make_unique<std::vector<uint8_t>>(trktest::TrunkedConfig().Build()));
    DB_MemSetImage(1, kept.back()->data(), static_cast<uint32_t>(kept.back()->size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

// Lets ms of virtual time pass, running the "IO_HI task"'s calls and the
// "CP task"'s messages; 0x1000 delivers the transmit machine's step done as
// in MPT1327 operation (where the rest of its handling is a stand-in's).
void RunFor(uint32_t ms) {
    auto drain = [] {
        unsigned n = drvtest::RunCalls(OS_TASK_IO_HI);
        n += drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
            if (m->number == CP_TXM_MSG_STEP) CP_TxStepDone();
            if (m->number >= CP_TX_MSG_START_DUE && m->number <= CP_TX_MSG_PATH_B_STOP) CP_TxSessionOnMessage(m);
        });
        n += drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        return n;
    };
    for (uint32_t t = 0; t < ms; t += 10) {
        while (drain() != 0) {
        }
        cyg_thread_delay(1);
    }
    while (drain() != 0) {
    }
}

std::vector<uint16_t> MptMessages() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) { out.push_back(m->number); });
    return out;
}

// The body on the transmit side's boot, as the "CP task", which completes
// the stack's tunes.
auto OnTxAsCp(void (*body)()) {
    static void (*run)() = nullptr;
    run = body;
    return OnTx([] { mpttest::RunAsTask(OS_TASK_CP, run, 10); });
}

TEST(MptChanopsRun, TuneRequestsOpenAndCloseRuns) {
    const auto r = OnTxAsCp([] {
        StartTransmitSide();
        boardstart::InitTaskQueue(OS_TASK_MPT);
        LoadTrunkedDb1();
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        MPT_ForgetPersonalityForTest();
        MPT_LoadPersonality(trktest::kMptNetwork);
        MPT_ChanReset();
        MPT_LendReset();
        MptMessages();

        MPT_PostTuneRequest(150, 1);
        RunFor(200);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_GetRxFrequency(), 423012500u + 149 * 12500);
        CP_TxUserInfo info{};
        CP_TxGetUserInfoForTest(&info);
        EXPECT_EQ(info.steps, &MPT_ChanRecordOps) << "the run's step operations are the record's";
        const MPT_ChanInfo started = MPT_ChanGetInfoForTest();
        EXPECT_EQ(started.level_listeners, 1);
        // At most one channel state per measurement, whatever the receiver reports.
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, -600);
        MPT_ChanReportLevel(MPT_CHAN_CARRIER, -600);
        std::vector<uint16_t> mpt = MptMessages();
        EXPECT_LE(std::count(mpt.begin(), mpt.end(), MPT_MSG_CHANNEL_STATE), 1);
        EXPECT_EQ(MPT_ChanGetInfoForTest().measuring, 0);

        MPT_PostTuneRequest(250, 1);
        RunFor(200);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_GetRxFrequency(), 425512500u + 50 * 12500);
        EXPECT_EQ(MPT_ChanGetInfoForTest().channel, 250);
        // Each further run closes the one before (stop and release once each).
        for (uint16_t channel : {150, 251}) {
            MPT_PostTuneRequest(channel, 1);
            RunFor(200);
            EXPECT_EQ(MPT_ChanGetInfoForTest().channel, channel);
            EXPECT_EQ(IOTXRX_ModeActive(), 1);
        }
        CP_TxGetUserInfoForTest(&info);  // the applied run's record, kept until its release
        ASSERT_NE(info.prev_owner, nullptr);
        EXPECT_EQ(reinterpret_cast<const MPT_ChanRecord*>(info.prev_owner)->channel, 251);
        EXPECT_EQ(Reports(MPT_ERR_CHAN_OPS_TAKEN), 0u);
        EXPECT_EQ(Reports(MPT_ERR_NO_RECORD), 0u);
        MPT_ChanStopListening();
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A level report may wake the tune while its run is still being activated
// (a quiet channel reports at once); the stack's next tune request then finds
// the operations still registered. It waits for the run to be applied and
// opens the next one: no report, the new channel runs, the tune is woken.
TEST(MptChanopsRun, TuneRequestDuringActivationWaitsForTheRun) {
    const auto r = OnTxAsCp([] {
        StartTransmitSide();
        boardstart::InitTaskQueue(OS_TASK_MPT);
        LoadTrunkedDb1();
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        MPT_ForgetPersonalityForTest();
        MPT_LoadPersonality(trktest::kMptNetwork);
        MPT_ChanReset();
        MPT_LendReset();
        MptMessages();

        MPT_PostTuneRequest(150, 1);
        RunFor(200);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        struct Pair {
            uint16_t channel, next;
        };
        for (const Pair p : {Pair{250, 251}, Pair{150, 250}}) {
            const uint16_t channel = p.channel;
            const uint16_t next = p.next;
            MptMessages();
            MPT_PostTuneRequest(channel, 1);
            // Step the "CP task" until the new run measures but is not yet applied.
            bool window = false;
            for (int i = 0; i < 50 && !window; ++i) {
                drvtest::RunCalls(OS_TASK_IO_HI);
                drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
                    if (m->number == CP_TXM_MSG_STEP) CP_TxStepDone();
                });
                window = MPT_ChanGetInfoForTest().measuring != 0 && IOTXRX_ModeActive() == 0;
                if (!window) cyg_thread_delay(1);
            }
            ASSERT_TRUE(window) << "the run of " << channel << " never measured before it was applied";
            MPT_ChanReportLevel(MPT_CHAN_NO_CARRIER, -1200);
            MPT_PostTuneRequest(next, 1);
            RunFor(200);
            EXPECT_EQ(Reports(MPT_ERR_CHAN_OPS_TAKEN), 0u) << channel << " then " << next;
            EXPECT_EQ(IOTXRX_ModeActive(), 1);
            EXPECT_EQ(MPT_ChanGetInfoForTest().channel, next);
            EXPECT_EQ(MPT_ChanGetInfoForTest().measuring, 1) << "the next run measures";
            CP_TxUserInfo info{};
            CP_TxGetUserInfoForTest(&info);
            ASSERT_NE(info.prev_owner, nullptr);
            EXPECT_EQ(reinterpret_cast<const MPT_ChanRecord*>(info.prev_owner)->channel, next);
            MPT_ChanReportLevel(MPT_CHAN_CARRIER, -600);
            std::vector<uint16_t> mpt = MptMessages();
            EXPECT_EQ(std::count(mpt.begin(), mpt.end(), MPT_MSG_CHANNEL_STATE), 2) << "one per measured run";
        }
        EXPECT_EQ(Reports(MPT_ERR_NO_RECORD), 0u);
        MPT_ChanStopListening();
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace mpt_chanops_run_test
