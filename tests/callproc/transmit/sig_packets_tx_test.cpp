// An analog data packet through the real transmit side: a code request
// keyed, its activity started after the start delay, the packet fed to the
// modem as owner 6 and the activity ended by the modem's end of sending; a
// second code request while the first waits is dropped. The DSP's modem
// events (asking for words, the end of sending) are played by hand.
#include "tests/callproc/transmit/tx_support.h"

#include "platform/board/board_devices.h"

#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/sig_services.h"

namespace sig_packets_tx_test {

namespace {

using namespace txtest;

TEST(SigPacketTx, CodeRequestIsKeyedSentAndEnded) {
    const Result r = OnTx([] {
        StartRun();
        plat::Board().dsp.SetModemTransmitSilent(true);
        SIG_OwnerResetForTest();
        SIG_DataPacketResetForTest();
        const SIG_DataPacketRequest first{0, 12345, 0}, second{1, 999, 0};
        SIG_DataPacketSendCode(&first);
        Pass(60);
        EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 1);
        // Waiting for its start delay: a second code request would replace it.
        SIG_DataPacketSendCode(&second);
        EXPECT_EQ(Reports(SIG_PACKET_ERR_CODE_BUSY), 1u);
        EXPECT_EQ(SIG_DataPacketGetView()->nextType, 0xD000);
        EXPECT_EQ(SIG_DataPacketGetView()->txStarts, 0);
        Pass(300);
        ASSERT_EQ(SIG_DataPacketGetView()->txStarts, 1);
        EXPECT_EQ(SIG_GetChannelOwner(), SIG_PACKET_OWNER);
        uint16_t expected[SIG_PACKET_WORDS];
        SIG_BuildDataPacket(0xD000, 12345, expected);
        for (uint32_t i = 0; i < SIG_PACKET_WORDS; ++i) EXPECT_EQ(SIG_DataPacketGetView()->packet[i], expected[i]);
        for (int i = 0; i < 3; ++i) SIG_NotifyTxDataWanted();
        EXPECT_EQ(SIG_DataPacketGetView()->sendIndex, SIG_PACKET_WORDS);
        SIG_NotifyTxEnded();
        Pass(20);
        EXPECT_EQ(SIG_GetChannelOwner(), 0u);
        EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 0);
        EXPECT_EQ(Reports(SIG_PACKET_ERR_NOT_PENDING), 0u);
        // The next code request is taken.
        SIG_DataPacketSendCode(&second);
        EXPECT_EQ(SIG_DataPacketGetView()->nextType, 0xD030);
        EXPECT_EQ(Reports(SIG_PACKET_ERR_CODE_BUSY), 1u);
        Pass(3000);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The channel's parameters come from its data-packet row; a load also ends
// a pending request.
TEST(SigPacketTx, LoadParamsReadsTheChannelsRow) {
    const Result r = OnTx([] {
        StartRun();
        SIG_DataPacketResetForTest();
        rftest::Db0(1)
            .Entries(0x92, 3)
            .Set(0x011522, 1, {2})
            .Set(0x011507, 1, {1})
            .Set(0x019201, 2, {300})
            .Set(0x019202, 2, {1500})
            .Set(0x019203, 2, {4711})
            .Load();
        SIG_SetCurrentEntry(1, 1);
        const SIG_DataPacketRequest code{0, 1, 0};
        SIG_DataPacketSendCode(&code);
        Pass(20);
        ASSERT_EQ(SIG_DataPacketGetView()->requestPending, 1);
        SIG_DataPacketLoadParams(nullptr);
        const SIG_DataPacketView* v = SIG_DataPacketGetView();
        EXPECT_EQ(v->startDelay, 300);
        EXPECT_EQ(v->hangTime, 1500);
        EXPECT_EQ(v->ownNumber, 4711);
        EXPECT_EQ(SIG_DataPacketWantsRouteA(), 1);
        EXPECT_EQ(v->requestPending, 0);
        // No current entry: nothing is read.
        SIG_SetCurrentEntry(0, 0);
        rftest::Db0(1).Load();
        SIG_DataPacketLoadParams(nullptr);
        EXPECT_EQ(SIG_DataPacketGetView()->ownNumber, 4711);
        Pass(3000);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace sig_packets_tx_test
