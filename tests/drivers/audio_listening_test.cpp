// The modem receive path of a radio that only listens: entering modem
// receive configures the DSP's modem (message 13 with the start mark, then
// the mode-1 flush) whenever client 4 is requested, whether or not the
// transmitter was ever keyed. The receive and transmit set-up records of the
// modem path go into the same image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio_hw/dsp_support.h"

namespace audio_listening_test {

using namespace dsptest;

namespace {

std::vector<uint16_t> Ids() {
    std::vector<uint16_t> v;
    for (const auto& q : Dsp().requests()) v.push_back(q.id);
    return v;
}

// The MPT1327 receive set-up: 1500, one sync word 0xC4D7, spare, 0x1333,
// 0x2000, start mark, 1, mode 0.
const uint16_t kRxParams[10] = {1500, 1, 0xC4D7, 0xC4D7, 0, 0x1333, 0x2000, 0, 1, 0};

TEST(ModemListening, ClientFourRequestedConfiguresTheModemOnEveryTransmitterHistory) {
    struct Case {
        const char* what;
        bool requested;
        std::function<void()> before;  // the transmitter's history
    };
    const std::vector<Case> cases = {
        {"never keyed", true, [] {}},
        {"transmitter-off column applied", true, [] { IO_AudioApplyTxOffClientRequests(); }},
        {"keyed, then dekeyed", true,
         [] {
             IO_AudioApplyClientRequests();
             IO_AudioApplyTxOffClientRequests();
         }},
        {"keyed", true, [] { IO_AudioApplyClientRequests(); }},
        {"not requested", false, [] { IO_AudioApplyTxOffClientRequests(); }},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            IO_AudioResetForTest();
            IO_AudioInit();
            IO_CodecEnterMode1();
            IO_AudioSetModemRxParams(kRxParams);
            if (c.requested) IO_AudioRequestClient(4);
            c.before();
            Dsp().ClearLog();

            IO_AudioEnterModemRx();
            if (!c.requested) {
                EXPECT_TRUE(Dsp().requests().empty()) << c.what;
                EXPECT_EQ(IO_AudioGetModemPath(), 0u) << c.what;
                EXPECT_FALSE(IO_AudioIsClientActive(4)) << c.what;
                return;
            }
            ASSERT_EQ(Ids(), (std::vector<uint16_t>{13, 25})) << c.what;
            std::vector<uint16_t> sent(std::begin(kRxParams), std::end(kRxParams));
            sent[7] = 1;  // the start mark
            EXPECT_EQ(Words(Dsp().requests()[0]), sent) << c.what;
            EXPECT_EQ(IO_AudioGetModemPath(), 1u) << c.what;
            EXPECT_TRUE(IO_AudioIsClientActive(4)) << c.what;
            EXPECT_TRUE(IO_CodecImageByte(95) & 0x80) << c.what << ": modem mode 0 takes byte 95";
            EXPECT_FALSE(drvtest::Reported(784)) << c.what;

            // Leaving it takes the byte back and flushes once more.
            Dsp().ClearLog();
            IO_AudioModemOff();
            EXPECT_EQ(Ids(), (std::vector<uint16_t>{25})) << c.what;
            EXPECT_FALSE(IO_CodecImageByte(95) & 0x80) << c.what;
            EXPECT_EQ(IO_AudioGetModemPath(), 0u) << c.what;
        });
        EXPECT_FALSE(r.fatal) << c.what;
    }
}

// With client 4 in both columns, each column applied sends the stored
// configuration through the hook (start mark clear).
TEST(ModemListening, BothColumnsSendTheConfigurationWithoutTheStartMark) {
    const Result r = OnDsp([] {
        IO_AudioResetForTest();
        IO_AudioSetModemRxParams(kRxParams);
        IO_AudioRequestClient(4);
        for (const bool tx_on : {false, true, false}) {
            Dsp().ClearLog();
            if (tx_on) {
                IO_AudioApplyClientRequests();
            } else {
                IO_AudioApplyTxOffClientRequests();
            }
            ASSERT_EQ(Ids(), (std::vector<uint16_t>{13})) << tx_on;
            EXPECT_EQ(Words(Dsp().requests()[0]), std::vector<uint16_t>(std::begin(kRxParams), std::end(kRxParams)))
                << tx_on;
            EXPECT_TRUE(IO_AudioIsClientActive(4)) << tx_on;
        }
        // Released: the columns leave it out again.
        IO_AudioReleaseClient(4);
        Dsp().ClearLog();
        IO_AudioApplyTxOffClientRequests();
        EXPECT_TRUE(Dsp().requests().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// The transmit set-up keeps words 0, 1, 7 and 8 of the record and clears the
// transmit count and words; the preamble length is word 7.
TEST(ModemListening, TransmitSetupAndPreambleFillTheLevelRecord) {
    const Result r = OnDsp([] {
        IO_AudioResetForTest();
        const uint16_t old_words[4] = {0x1111, 0x2222, 0x3333, 0x4444};
        IO_AudioSetModemLevel(1, 16);
        IO_AudioSetModemTxParams(2, 4, old_words);
        const uint16_t setup[9] = {0x0123, 7, 9, 9, 9, 9, 9, 12, 0};
        IO_AudioSetModemTxSetup(setup);
        IO_AudioSetModemPreamble(14);
        IO_AudioRequestClient(5);
        Dsp().ClearLog();
        IO_AudioApplyTxOffClientRequests();  // client 5's hook sends the record
        ASSERT_EQ(Ids(), (std::vector<uint16_t>{14}));
        EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{0x0123, 7, 0, 0, 0, 0, 0, 14, 0}));
        EXPECT_FALSE(IO_AudioIsModemMode1());
    });
    EXPECT_FALSE(r.fatal);
}

// The modem transmits while keyed, when the columns leave client 5 out:
// entering modem transmit sends the level record all the same when client 5
// is requested (preamble bits in word 7, the first words), and reports its
// absence otherwise.
TEST(ModemListening, ModemTransmitWhileKeyedSendsTheLevelRecord) {
    for (const bool requested : {true, false}) {
        const Result r = OnDsp([requested] {
            IO_AudioResetForTest();
            IO_AudioInit();
            const uint16_t setup[9] = {0x0123, 0, 0, 0, 0, 0, 0, 12, 0};
            IO_AudioSetModemTxSetup(setup);
            if (requested) IO_AudioRequestClient(5);
            IO_AudioApplyTxOffClientRequests();
            IO_AudioApplyClientRequests();  // keyed
            const uint16_t first[2] = {0xAAAA, 0x5555};
            IO_AudioSetModemPreamble(16);
            IO_AudioSetModemTxParams(2, 2, first);
            Dsp().ClearLog();
            IO_AudioEnterModemTx();
            const std::vector<uint16_t> ids = Ids();
            ASSERT_FALSE(ids.empty());
            if (!requested) {
                EXPECT_NE(ids.front(), 14);
                EXPECT_TRUE(drvtest::Reported(807));
                return;
            }
            EXPECT_EQ(ids.front(), 14);
            EXPECT_EQ(Words(Dsp().requests()[0]), (std::vector<uint16_t>{0x0123, 2, 2, 0xAAAA, 0x5555, 0, 0, 16, 0}));
            EXPECT_FALSE(drvtest::Reported(807));
            EXPECT_EQ(IO_AudioGetModemPath(), 2u);
        });
        EXPECT_FALSE(r.fatal) << requested;
    }
}

}  // namespace

}  // namespace audio_listening_test
