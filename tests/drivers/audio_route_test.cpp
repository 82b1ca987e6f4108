// Audio clients and the codec register image, through the DSP model.
#include <gtest/gtest.h>

#include "pers/pers_audio_clients.h"
#include "signalling/codeword/sig_owner.h"
#include "radio_hw/dsp_support.h"

namespace audio_route_test {

using namespace dsptest;

namespace {

std::vector<uint16_t> Ids() {
    std::vector<uint16_t> v;
    for (const auto& q : Dsp().requests()) v.push_back(q.id);
    return v;
}

TEST(AudioClients, ColumnsHooksAndClient11) {
    const Result r = OnDsp([] {
        // Clients 0 and 1 configured (client 1 inactive: nothing sent for it).
        PERS_AudioClientsResetForTest();
        const uint8_t record0[7] = {0, 1, 0x12, 0x34, 0x56, 0x78, 9};
        const uint8_t block1[8] = {};
        PERS_AudioClient0Set(record0);
        Dsp().ClearLog();
        PERS_AudioClient1Set(block1);
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{}));
        IO_AudioRequestClient(0);  // transmitter on
        IO_AudioRequestClient(1);  // transmitter off
        IO_AudioRequestClient(11);
        IO_AudioRequestClient(12);  // no such client: ignored
        IO_AudioApplyTxOffClientRequests();
        EXPECT_FALSE(IO_AudioIsClientActive(0));
        EXPECT_TRUE(IO_AudioIsClientActive(1));
        EXPECT_TRUE(IO_AudioIsClientActive(11));
        // Client 1's hook applies its configuration; client 11's is never called.
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{43, 49, 47}));
        Dsp().ClearLog();
        IO_AudioApplyClientRequests();
        EXPECT_TRUE(IO_AudioIsClientActive(0));
        EXPECT_FALSE(IO_AudioIsClientActive(1));  // requested, but of the other column
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{42, 46}));
        IO_AudioReleaseClient(0);
        EXPECT_FALSE(IO_AudioIsClientActive(0));
        EXPECT_FALSE(IO_AudioIsClientActive(12));
        PERS_AudioClientsResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CodecImage, FlushesAndEdgeCases) {
    const Result r = OnDsp([] {
        IO_AudioInit();
        // Every block byte clear: no message 25, yet 6 and 34 twice.
        for (uint32_t b = 36; b <= 100; ++b) IO_CodecSetImageByteForTest(b, 0);
        IO_CodecApplyCurrentMode();
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{6, 34, 34}));
        EXPECT_EQ(Words(Dsp().requests()[1]), (std::vector<uint16_t>{5}));
        EXPECT_EQ(Words(Dsp().requests()[2]), (std::vector<uint16_t>{5}));
        Dsp().ClearLog();
        // Only bytes 76 and 79 of the mode-1 block, and common byte 40.
        IO_CodecSetImageByteForTest(76, 0x80);
        IO_CodecSetImageByteForTest(79, 0x80);
        IO_CodecSetImageByteForTest(40, 0x80);
        IO_CodecEnterMode1();
        ASSERT_EQ(Ids(), (std::vector<uint16_t>{25}));
        // count, then {0, 0}, {1, 1}, and the common block from selector 12
        EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{3, 0, 257, 12 * 256 + 52}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CodecImage, BothBytesOfOneRegisterStop) {
    const Result r = OnDsp([] {
        IO_CodecSetImageByteForTest(91, 0x80);
        IO_CodecSetImageByteForTest(96, 0x80);
        IO_CodecApplyMode1Blocks();
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
}

TEST(CodecImage, SettersKeepOneOf91And96) {
    const Result r = OnDsp([] {
        IO_AudioSetFlagA(1);
        IO_CodecApply91Or96();
        EXPECT_TRUE(IO_CodecImageByte(91) & 0x80);
        EXPECT_FALSE(IO_CodecImageByte(96) & 0x80);
        IO_AudioSetFlagA(0);
        IO_CodecApply91Or96();
        EXPECT_FALSE(IO_CodecImageByte(91) & 0x80);
        EXPECT_TRUE(IO_CodecImageByte(96) & 0x80);
        IO_CodecOn97();  // flag B: neither
        EXPECT_FALSE(IO_CodecImageByte(91) & 0x80);
        EXPECT_FALSE(IO_CodecImageByte(96) & 0x80);
        IO_CodecApplyMode1Blocks();  // no duplicate
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ModemPath, LeavingTransmitTwiceDoesNothingTheSecondTime) {
    const Result r = OnDsp([] {
        IO_AudioSetModemLevel(1, 16);
        IO_AudioRequestClient(5);
        IO_AudioApplyTxOffClientRequests();  // client 5's hook sends 14
        IO_CodecEnterMode2();
        Dsp().ClearLog();
        EXPECT_EQ(IO_AudioCheck2(), 0u);
        IO_AudioEnterModemTx();
        EXPECT_EQ(IO_AudioGetModemPath(), 2u);
        EXPECT_EQ(IO_AudioCheck2(), 1u);  // the routing query answers 2
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{14, 81, 25}));
        Dsp().ClearLog();
        IO_AudioLeaveModemTx();
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{81, 25}));
        EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{0}));
        Dsp().ClearLog();
        IO_AudioLeaveModemTx();
        EXPECT_TRUE(Dsp().requests().empty());
        EXPECT_EQ(IO_AudioGetModemPath(), 0u);
        EXPECT_EQ(IO_AudioCheck2(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// After a signalling reception: with the receive modem logging on, audio
// client 4 must be active; with it off nothing is asked.
TEST(ModemPath, ReceiveDoneNeedsClient4OnlyWhileLogging) {
    for (const bool logging : {false, true}) {
        const Result r = OnDsp([logging] {
            if (logging) {
                SIG_SetRxModemLoggingOn();
            } else {
                SIG_SetRxModemLoggingOff();
            }
            IO_AudioModemRxDone();
        });
        SIG_SetRxModemLoggingOff();
        EXPECT_EQ(r.fatal, logging) << logging;
    }
}

TEST(ModemPath, OutputsNeedTheirClient) {
    const Result r = OnDsp([] {
        IO_AudioStartClient5Output();
        ADD_FAILURE() << "went on";
    });
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
}

TEST(ModemPath, MoreThanFourTransmitWordsAreReportedAndCut) {
    const Result r = OnDsp([] {
        const uint16_t words[6] = {1, 2, 3, 4, 5, 6};
        IO_AudioSetModemLevel(1, 16);
        IO_AudioSetModemTxParams(9, 6, words);
        EXPECT_TRUE(Reported(686));
        EXPECT_EQ(IO_CodecImageByte(4 + 2 * 2 + 1), 4);   // count 4
        EXPECT_EQ(IO_CodecImageByte(4 + 2 * 6 + 1), 4);   // last word stored
        EXPECT_EQ(IO_CodecImageByte(4 + 2 * 7 + 1), 16);  // word 7 untouched
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace audio_route_test
