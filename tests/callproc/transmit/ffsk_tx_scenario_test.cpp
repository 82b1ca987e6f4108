// A data block sent on the FFSK link through the real transmit chain: the
// send request asks for the transmitter, the keyed activity's start step
// hands the link the modem, the words are paced out, the link's end starts
// the 2000 ms hold-off of its activity kind, and then the transmitter is
// released; the "PERS task" hears of the end (0x0C24).
#include "tests/callproc/transmit/tx_support.h"

#include "callproc/core/cp_sig_adapter.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/modem_recorder.h"
#include "system/be_bytes.h"

namespace ffsk_tx_scenario_test {

namespace {

using namespace txtest;

uint16_t g_buffer[300];

TEST(FfskTxScenario, DataBlockKeyedPacedAndReleasedAfterTheHoldOff) {
    const Result r = OnTx([] {
        StartTransmitSide();
        SetRecord();
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        Pass(100);
        ASSERT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);

        SIG_OwnerResetForTest();
        CP_SigAdapterResetForTest();
        FFSK_ResetForTest();
        SIG_SwitchboardResetForTest();
        SIG_SetType(SIG_TYPE_FFSK);
        modemrec::Install();
        uint8_t attach[20] = {};
        *reinterpret_cast<OS_Message*>(attach) = OS_Message{sizeof attach, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
        be::Put32(attach + 8, OS_PtrToU32(g_buffer));
        be::Put16(attach + 12, 300);
        FFSK_AttachBuffer(reinterpret_cast<OS_Message*>(attach));
        ASSERT_EQ(SIG_GetChannelOwner(), FFSK_OWNER);

        g_buffer[0] = 0x7300;
        g_buffer[1] = 0x4142;
        uint8_t send[56] = {};
        *reinterpret_cast<OS_Message*>(send) = OS_Message{sizeof send, FFSK_MSG_SEND, OS_MSG_KIND_QUEUED};
        be::Put32(send + 8, 1);  // request kind
        send[12] = 3;            // tag
        send[13] = 0x40;         // full key sequence
        be::Put16(send + 36, 4);
        send[38] = 2;
        send[39] = 1;
        g_pers.clear();
        modemrec::Take();
        FFSK_SendRequest(reinterpret_cast<OS_Message*>(send));
        Pass(60);
        EXPECT_EQ(Machine().state, CP_TXM_TRANSMITTING);
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);  // keyed
        // The activity's start step gave the link the modem: the first words.
        EXPECT_EQ(modemrec::Take(), "params2:4 enterTx ");
        for (int i = 0; i < 4 && FFSK_GetState() != FFSK_ST_SEND_EMPTY; ++i) SIG_NotifyTxDataWanted();
        EXPECT_EQ(modemrec::Take(), "send:2 ");
        EXPECT_EQ(modemrec::S().sent.size(), 6u);
        SIG_NotifyTxEnded();
        Pass(0);
        EXPECT_EQ(Count(g_pers, FFSK_EVT_TX_ENDED), 1u);

        Pass(1900);
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);  // still held
        Pass(300);
        EXPECT_EQ(CP_GetTxState(), 0);
        EXPECT_EQ(plat::Fpga().tx_state(), 1u);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(modemrec::Take(), "leaveTx ");  // the end step left modem transmit
        modemrec::Remove();
        // Leave no owner and no link timers behind for later boots.
        SIG_OwnerResetForTest();
        FFSK_ResetForTest();
        CP_SigAdapterResetForTest();
        SIG_SwitchboardResetForTest();
        CP_TxSessionResetForTest();
        CP_TxMachineResetForTest();
        CP_TxUserResetForTest();
        CP_TxListenerResetForTest();
        CP_TxAccessResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace ffsk_tx_scenario_test
