// An analog data packet through the real transmit side: a code request
// keyed, its activity started after the start delay, the packet fed to the
// modem as owner 6 and the activity ended by the modem's end of sending; a
// second code request while the first waits is dropped.
#include "tx_support.h"

#include "signalling/codeword/sig_owner.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/sig_services.h"

namespace {

using namespace txtest;

TEST(SigPacketTx, CodeRequestIsKeyedSentAndEnded) {
    const Result r = OnTx([] {
        StartRun();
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

}  // namespace
