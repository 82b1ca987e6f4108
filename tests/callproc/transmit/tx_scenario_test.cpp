// A test radio user opens a run on the controller through the adapter and
// the listener (enter, ready, test key, report 11, active); then one keyed
// transmission: request, keyed, activity, hold-off, release, followed on
// the FPGA model's transmitter.
#include "tests/callproc/transmit/tx_support.h"

#include "callproc/core/cp_task_msgs.h"

namespace tx_scenario_test {

namespace {

using namespace txtest;

TEST(TxScenario, RadioUserRunThenOneKeyedTransmissionOnTheFpga) {
    const Result r = OnTx([] {
        StartTransmitSide();
        EXPECT_EQ(Machine().state, CP_TXM_IDLE);
        EXPECT_EQ(Count(g_cp, CP_TXM_MSG_IDLE), 1u);  // the first arrival in state 4
        SetRecord();
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        Pass(100);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 0u);
        EXPECT_EQ(CP_TxCurrentInfo(), &g_record.descriptor);
        // The run: created, started, the machine test-keyed back to receive
        // after transmission, where it takes the user's steps (its own step
        // 1 runs), then closed.
        EXPECT_EQ(g_user, (std::vector<std::string>{"create", "started", "step1", "closed"}));
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        EXPECT_EQ(Machine().ops, &CP_TxStepOps);
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 1u);
        EXPECT_EQ(plat::Fpga().tx_state(), 1u);

        g_user.clear();
        g_req.clear();
        const uint8_t slot = Request(1, 0, 0);
        EXPECT_EQ(g_req, (std::vector<std::string>{"started" + std::to_string(slot)}));
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_STARTING);
        EXPECT_EQ(Machine().state, CP_TXM_KEYING);
        Pass(60);
        EXPECT_EQ(Machine().state, CP_TXM_TRANSMITTING);
        EXPECT_EQ(CP_GetTxState(), 1);
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);  // keyed
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_RUNNING);
        EXPECT_EQ(g_user, (std::vector<std::string>{"step3", "step4"}));

        // The FFSK link's end: the record ends, the 2000 ms hold-off runs.
        CP_TxActivityEvent(1, 0);
        EXPECT_EQ(g_req.back(), "done" + std::to_string(slot));
        Pass(1900);
        EXPECT_EQ(CP_GetTxState(), 1);
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
        Pass(300);
        EXPECT_EQ(CP_GetTxState(), 0);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(plat::Fpga().tx_state(), 1u);
        EXPECT_EQ(g_user, (std::vector<std::string>{"step3", "step4", "step6", "step5", "step1"}));
        EXPECT_EQ(drvtest::Reported(CP_TXM_ERR_GUARD), false);
        EXPECT_EQ(drvtest::Reported(CP_TXM_ERR_INVALID), false);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The MPT1327 transmitter ends its words with 0x1805 {13, slot, record
// type 2}: in MPT1327 operation that ends its activity (kind 2) and dekeys
// at once, since the transmitter allows the dekey only 40 ms, not the
// activity's 2000 ms hold-off. A transmission that left the transmitter
// keyed (its second request, record type 4, activity 13, as the pressel
// holds it on a traffic channel) is ended by the dekey too.
void MptReleaseWithDekey(bool keyed_between_bursts) {
    const Result r = OnTx([keyed_between_bursts] {
        StartTransmitSide();
        SetRecord();
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        Pass(100);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        const uint32_t cp_state = CP_GetCpState();
        CP_SetCpState(CP_STATE_MPT);

        if (keyed_between_bursts) Request(13, 0, 0, 4);
        const uint8_t slot = Request(2, 0, 0);
        Pass(60);
        ASSERT_EQ(plat::Fpga().tx_state(), 2u);  // keyed
        ASSERT_EQ(CP_TxGetSessionState(), CP_TXS_RUNNING);
        struct {
            OS_Message header;
            uint32_t kind;
            uint8_t slot;
            uint8_t flags;
            uint8_t unused[2];
        } release{{16, CP_MSG_TXRX_REQUEST_1805, OS_MSG_KIND_QUEUED}, 13, slot, 0x08, {}};
        static_assert(sizeof release == 16);
        g_calls.clear();
        CP_TaskHandleMessage(&release.header);
        Pass(40);
        EXPECT_EQ(CP_GetTxState(), 0);
        EXPECT_EQ(plat::Fpga().tx_state(), 1u) << "dekeyed within the MPT1327 transmitter's guard";
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        EXPECT_FALSE(Called("IOTXRX_OnRequest1805")) << "not the transceiver controller's request";
        // The hold-off call still outstanding counts itself off later.
        Pass(2100);
        EXPECT_EQ(Reports(CP_TXS_ERR_HOLDOFF_UNDERFLOW), 0u);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        CP_SetCpState(cp_state);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxScenario, MptReleaseWithDekeyEndsTheTransmissionAtOnce) { MptReleaseWithDekey(false); }
TEST(TxScenario, MptReleaseWithDekeyEndsTheRequestThatKeptTheTransmitterKeyed) { MptReleaseWithDekey(true); }

}  // namespace

}  // namespace tx_scenario_test
