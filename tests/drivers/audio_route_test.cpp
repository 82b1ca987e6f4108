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

// The words of message 25 for the image as it starts: each block byte that
// is on gives {selector, register}, its row's next selector (unless 0 or 17)
// becoming current for the bytes after it.
TEST(CodecImage, InitialImageFlushesByTheRowTables) {
    const std::vector<uint16_t> common = {12 * 256 + 52, 15 * 256 + 54};
    std::vector<uint16_t> mode1 = {11, 0, 1 * 256 + 1, 1 * 256 + 2, 1 * 256 + 4, 2 * 256 + 5, 3 * 256 + 7,
                                   4 * 256 + 11, 5 * 256 + 12, 6 * 256 + 13};
    mode1.insert(mode1.end(), common.begin(), common.end());
    const std::vector<uint16_t> mode2_tail = {18 * 256 + 25, 18 * 256 + 27, 19 * 256 + 34, 23 * 256 + 36,
                                              24 * 256 + 37, 25 * 256 + 38, 26 * 256 + 39, 27 * 256 + 43,
                                              29 * 256 + 45, 30 * 256 + 46, 12 * 256 + 52, 15 * 256 + 54};
    std::vector<uint16_t> mode2 = {13, 17 * 256 + 24};  // from selector 17 (variant flag clear)
    mode2.insert(mode2.end(), mode2_tail.begin(), mode2_tail.end());
    const Result r = OnDsp([&] {
        IO_AudioInit();
        IO_CodecEnterMode1();
        IO_CodecEnterMode2();
        ASSERT_EQ(Ids(), (std::vector<uint16_t>{25, 25}));
        EXPECT_EQ(Words(Dsp().requests()[0]), mode1);
        EXPECT_EQ(Words(Dsp().requests()[1]), mode2);
        // Variant A: the mode-2 block starts from selector 18 (bytes 52 and
        // 53 cleared with it, so register 24 and 25 drop out).
        IO_CodecSelectVariantA();
        Dsp().ClearLog();
        IO_CodecApplyMode2Blocks();
        std::vector<uint16_t> variant = {11, 18 * 256 + 27};
        variant.insert(variant.end(), mode2_tail.begin() + 2, mode2_tail.end());
        EXPECT_EQ(Words(Dsp().requests().at(0)), variant);
        // Writes disabled: a flush sends nothing.
        IO_CodecDisableWrites();
        Dsp().ClearLog();
        IO_CodecApplyMode1Blocks();
        EXPECT_TRUE(Dsp().requests().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// Every byte of every block on (but byte 96, whose register byte 91 already
// names, and, beside the mode-1 block, byte 44, whose register 0 byte 76
// names): each row of the three tables gives its entry.
TEST(CodecImage, EveryRowOfTheTables) {
    const std::vector<uint16_t> common = {3120, 3119, 3121, 3379, 3636, 3890, 4150, 4151, 4096};
    const std::vector<uint16_t> mode1 = {0,    278,  2327, 257,  258,  259,  260,  518,  517,  775,  1032, 1033,
                                         1034, 1291, 1292, 1549, 1806, 1807, 1808, 1809, 1812, 2066, 2579, 2581};
    const std::vector<uint16_t> mode2 = {4376, 4633, 4634, 4891, 4897, 5404, 5661, 5662, 5663, 5664, 5666, 5923,
                                         6180, 6181, 6438, 6695, 6952, 6953, 6954, 7212, 7211, 7469, 7726};
    const Result r = OnDsp([&] {
        IO_AudioInit();
        for (uint32_t b = 36; b <= 44; ++b) IO_CodecSetImageByteForTest(b, 0x80);
        for (uint32_t b = 52; b <= 74; ++b) IO_CodecSetImageByteForTest(b, 0x80);
        for (uint32_t b = 76; b <= 100; ++b) IO_CodecSetImageByteForTest(b, b == 96 ? 0 : 0x80);
        IO_CodecApplyCurrentMode();  // mode 0: the common block alone
        IO_CodecSetImageByteForTest(44, 0);
        IO_CodecEnterMode1();
        IO_CodecEnterMode2();
        ASSERT_EQ(Ids(), (std::vector<uint16_t>{6, 34, 25, 34, 25, 25}));
        std::vector<uint16_t> want = {9};
        want.insert(want.end(), common.begin(), common.end());
        EXPECT_EQ(Words(Dsp().requests()[2]), want);
        want = {32};
        want.insert(want.end(), mode1.begin(), mode1.end());
        want.insert(want.end(), common.begin(), common.end() - 1);
        EXPECT_EQ(Words(Dsp().requests()[4]), want);
        want = {31};
        want.insert(want.end(), mode2.begin(), mode2.end());
        want.insert(want.end(), common.begin(), common.end() - 1);
        EXPECT_EQ(Words(Dsp().requests()[5]), want);
    });
    EXPECT_FALSE(r.fatal);
}

// The setters that choose the common block's source and the signalling
// state: the bytes they leave on, the common block's starting selector and
// the audio mode value sent after a full re-send.
TEST(CodecImage, SourceAndSignallingSetters) {
    struct Case {
        const char* name;
        void (*steps)();
        std::vector<uint32_t> on, off;
        uint32_t start, audio_mode;
    };
    const Case cases[] = {
        {"source B, mode 1", [] { IO_CodecSourceB(1); }, {37, 42}, {}, 19, 4},
        {"source B, mode 0", [] { IO_CodecSourceB(0); }, {37, 42}, {}, 22, 4},
        {"source B, mode 2 remembers 1", [] { IO_CodecSourceB(1); IO_CodecSourceB(2); }, {37}, {}, 19, 4},
        {"source A", [] { IO_CodecSourceA(); }, {36, 42}, {}, 11, 4},
        {"source B off, A on", [] { IO_CodecSourceA(); IO_CodecSourceB(1); IO_CodecSourceBOff(); }, {36, 42}, {37}, 11,
         4},
        {"source B off alone", [] { IO_CodecSourceB(1); IO_CodecSourceBOff(); }, {42}, {37}, 12, 5},
        {"source A off, B on", [] { IO_CodecSourceB(0); IO_CodecSourceA(); IO_CodecSourceAOff(); }, {37}, {36}, 22, 4},
        {"signalling on", [] { IO_CodecSourceA(); IO_CodecSignallingOn(); }, {43, 54}, {52, 53, 55, 42}, 12, 4},
        {"source under signalling", [] { IO_CodecSignallingOn(); IO_CodecSourceB(1); }, {43, 37}, {42}, 19, 4},
        {"signalling off, A on", [] { IO_CodecSourceA(); IO_CodecSignallingOn(); IO_CodecSignallingOff(); },
         {52, 53, 55, 36, 42}, {43, 54}, 11, 4},
        {"signalling off alone", [] { IO_CodecSignallingOn(); IO_CodecSignallingOff(); }, {52, 53, 55, 42},
         {43, 54}, 12, 5},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            c.steps();
            for (uint32_t b : c.on) EXPECT_TRUE(IO_CodecImageByte(b) & 0x80) << c.name << ": byte " << b;
            for (uint32_t b : c.off) EXPECT_FALSE(IO_CodecImageByte(b) & 0x80) << c.name << ": byte " << b;
            EXPECT_EQ(IO_CodecGetRoute(), c.start) << c.name;
            EXPECT_EQ(IO_CodecAudioModeValue(), c.audio_mode) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// The latch of bytes 57 and 65 and the rules that respect it.
TEST(CodecImage, LatchAndByte65) {
    struct Case {
        const char* name;
        void (*steps)();
        bool on57, on65;
    };
    const Case cases[] = {
        {"latch", [] { IO_CodecLatch(); }, true, false},
        {"unlatch", [] { IO_CodecLatch(); IO_CodecUnlatch(); }, false, true},
        {"latch request re-latches", [] { IO_CodecRequestLatch(); IO_CodecUnlatch(); IO_CodecOn55Off58(); }, true,
         false},
        {"no latch request", [] { IO_CodecLatch(); IO_CodecUnlatch(); IO_CodecOff65(); IO_CodecOn55Off58(); }, false,
         false},
        {"a route byte unlatches first", [] { IO_CodecLatch(); IO_CodecOn58Off55(); }, false, true},
        {"65 unless latched", [] { IO_CodecLatch(); IO_CodecOn65UnlessLatched(); }, true, false},
        {"flag A, latched", [] { IO_AudioSetFlagA(1); IO_CodecLatch(); IO_CodecByte65ByFlagA(); }, true, false},
        {"flag A", [] { IO_AudioSetFlagA(1); IO_CodecOff65(); IO_CodecByte65ByFlagA(); }, false, true},
        {"no flag A", [] { IO_AudioSetFlagA(0); IO_CodecByte65ByFlagA(); }, false, false},
        {"leaving modem transmit, latched",
         [] {
             IO_AudioEnterModemTx();
             IO_CodecLatch();
             IO_AudioLeaveModemTx();
         },
         true, false},
        {"cancel", [] { IO_CodecRequestLatch(); IO_CodecCancelLatch(); IO_CodecOn55Off58(); }, false, true},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            c.steps();
            EXPECT_EQ((IO_CodecImageByte(57) & 0x80) != 0, c.on57) << c.name;
            EXPECT_EQ((IO_CodecImageByte(65) & 0x80) != 0, c.on65) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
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
        IO_AudioSetFlagA(1);
        IO_CodecApply91Or96();  // flag B still: neither
        EXPECT_FALSE(IO_CodecImageByte(91) & 0x80);
        EXPECT_FALSE(IO_CodecImageByte(96) & 0x80);
        IO_CodecOff97();  // flag A: byte 91 again
        EXPECT_TRUE(IO_CodecImageByte(91) & 0x80);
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

// The modem's configuration (message 13 on entering receive, with the start
// mark) and level record: the words the setters give.
TEST(ModemPath, ConfigurationAndLevelRecords) {
    struct Case {
        uint16_t mode, tone1, tone2;
        std::vector<uint16_t> config;
        uint32_t byte;  // the receive byte set
    };
    const Case cases[] = {
        {1, 1200, 1200, {1800, 1, 1200, 1200, 0x99A7, 0x1333, 0x2000, 1, 0, 1}, 83},
        {0, 1200, 0, {1500, 1, 1200, 1200, 0x99A7, 0x1333, 0x2000, 1, 0, 0}, 95},
        {2, 1200, 1800, {1500, 2, 1200, 1800, 0x99A7, 0x1333, 0x2000, 1, 0, 2}, 95},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            IO_AudioInit();
            IO_AudioSetModemTones(c.mode, c.tone1, c.tone2);
            IO_AudioRequestClient(4);
            IO_AudioApplyClientRequests();
            Dsp().ClearLog();
            IO_AudioEnterModemRx();
            ASSERT_FALSE(Ids().empty());
            EXPECT_EQ(Ids()[0], 13);
            EXPECT_EQ(Words(Dsp().requests()[0]), c.config) << c.mode;
            EXPECT_TRUE(IO_CodecImageByte(c.byte) & 0x80) << c.mode;
            EXPECT_FALSE(IO_CodecImageByte(c.byte == 83 ? 95 : 83) & 0x80) << c.mode;
            IO_AudioModemOff();
            EXPECT_FALSE(IO_CodecImageByte(c.byte) & 0x80) << c.mode;
        });
        EXPECT_FALSE(r.fatal) << c.mode;
    }
    const Result r = OnDsp([] {
        IO_AudioSetDefaultModemLevel(777);
        IO_AudioSetModemLevel(1, 20);
        EXPECT_EQ(IO_AudioModemLevelWordForTest(0), 10960);
        EXPECT_EQ(IO_AudioModemLevelWordForTest(7), 20);
        EXPECT_EQ(IO_AudioModemLevelWordForTest(8), 1);
        EXPECT_TRUE(IO_AudioIsModemMode1());
        IO_AudioSetModemLevel(2, 20);
        EXPECT_EQ(IO_AudioModemLevelWordForTest(0), 777);
        // Receive asked while transmitting: reported.
        IO_AudioEnterModemTx();
        IO_AudioEnterModemRx();
        EXPECT_TRUE(Reported(266));
    });
    EXPECT_FALSE(r.fatal);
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
