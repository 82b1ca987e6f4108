// MPT1327's paced signalling: the trunking core arms the paced sender for
// the "MPT task" (the owner of the sender's timer events under MPT1327),
// and the "MPT task" hands the events, the requests 0x102F (in a call's
// payload phase only) and the end markers 0x1030 on to the "CP task", where
// every step of the items runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "callproc/core/cp_tone_path.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_route.h"
#include "mpt1327/mpt_task.h"
#include "radio_hw/signal_sender.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_paced.h"

namespace mpt_signal_test {

namespace {

uint32_t g_sources = 0;
TRK_SignalWords Source() {
    ++g_sources;
    return {1, 0};
}

// The messages queued for a task, run: call-messages (counted as
// OS_MSG_CALL, first) and the numbers of the others, each handed to
// `handler`.
template <typename H>
std::vector<uint16_t> Take(uint32_t task, H&& handler) {
    std::vector<uint16_t> numbers;
    const unsigned n = drvtest::TakeMessages(task, [&](OS_Message* m) {
        numbers.push_back(m->number);
        handler(m);
    });
    numbers.insert(numbers.begin(), n - numbers.size(), OS_MSG_CALL);
    return numbers;
}

void LoadTrunked(uint32_t db) {
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
    kept.push_back(std::make_unique<std::vector<uint8_t>>(trktest::TrunkedConfig().Build(db)));
    DB_MemSetImage(db, kept.back()->data(), static_cast<uint32_t>(kept.back()->size()));
    DB_InstallVersion(db, DB_OpenInstance(db, 1));
    ASSERT_TRUE(DB_IsLoaded(db));
}

TEST(MptSignal, TheMptTaskHandsTheSignallingToTheCpTask) {
    const drvtest::Result r = dsptest::OnDsp([] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        IOTXRX_SignalResetForTest();
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        LoadTrunked(0);
        LoadTrunked(1);
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        TRK_ClearPacedSignalling();
        TRK_InitPacedSignalling();
        TRK_SetServiceKind(1);  // MPT1327 active
        CP_SetTxStateForTest(1);  // the MPT layer has keyed the transmitter
        auto none = [](OS_Message*) {};

        // 0x102F outside the payload phase is dropped by the "MPT task".
        TRK_SignalRequest request;
        TRK_BuildSignalRequest(&request, '#', Source, nullptr);
        TRK_SetCallPhase(1);
        MPT_TaskHandleMessage(&request.header);
        EXPECT_TRUE(Take(OS_TASK_CP, none).empty());

        // In the payload phase it reaches the "CP task" as a call-message,
        // which queues the item there: the sender is armed for the "MPT
        // task", waiting for the transmitter.
        TRK_SetCallPhase(2);
        MPT_TaskHandleMessage(&request.header);
        EXPECT_EQ(g_sources, 0u);
        EXPECT_EQ(Take(OS_TASK_CP, none), std::vector<uint16_t>{OS_MSG_CALL});
        EXPECT_EQ(g_sources, 1u);
        EXPECT_EQ(TRK_IsSignallingActive(), 1);
        EXPECT_EQ(IOTXRX_GetSignalState()->owner_task, OS_TASK_MPT);
        EXPECT_EQ(IOTXRX_GetSignalState()->no_tx_wait, 0);
        OS_EventMessage end{{sizeof(OS_EventMessage), TRK_MSG_SIGNAL_END, OS_MSG_KIND_QUEUED}, 0, {}};
        MPT_TaskHandleMessage(&end.header);
        EXPECT_EQ(Take(OS_TASK_CP, none), std::vector<uint16_t>{OS_MSG_CALL});
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_EQ((s->write_index - s->read_index) & 15, 2);  // the item and the end marker

        // The initial delay's event goes to the "MPT task", which only hands
        // it on: the item starts (requesting the transmitter) in the "CP
        // task". The transmitter is refused here (no radio runs): 493.
        for (int t = 0; t < 10 && s->timers[IOTXRX_SIGNAL_T1] != nullptr &&
                        s->timers[IOTXRX_SIGNAL_T1]->state != OS_TIMER_EXPIRED; ++t) {
            cyg_thread_delay(1);
        }
        cyg_thread_delay(1);
        EXPECT_EQ(Take(OS_TASK_MPT, [](OS_Message* m) { MPT_TaskHandleMessage(m); }),
                  std::vector<uint16_t>{IOTXRX_EVENT_SIGNAL_INITIAL});
        EXPECT_EQ(s->state, IOTXRX_SIGNAL_IDLE);  // nothing ran in the "MPT task"
        EXPECT_EQ(TRK_GetPacedSignalling()->pattern, 16u);
        EXPECT_EQ(Take(OS_TASK_CP, none), std::vector<uint16_t>{OS_MSG_CALL});
        EXPECT_EQ(TRK_GetPacedSignalling()->pattern, 14u);  // "#"
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_SIGNAL_TX_REFUSED));
        EXPECT_EQ(TRK_IsSignallingActive(), 0);
        TRK_SetCallPhase(0);
        CP_SetTxStateForTest(0);
        TRK_ClearPacedSignalling();
        IOTXRX_StopSignalTimers();
        TRK_ForgetNetworkForTest();
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace mpt_signal_test
