// A DTMF string of the request sender through the real transmit side and
// the DSP model: keyed, its record played, its activity started after the
// start delay, ended by the DSP's end of the record, the hang time, and the
// done told to the "PERS task"; an empty text never keys the transmitter.
#include "tests/callproc/transmit/tx_support.h"

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"
#include "drivers/audio_route.h"
#include "radio_hw/signal_sender.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tx_recorder.h"
#include "system/be_bytes.h"

#include <algorithm>
#include <utility>

namespace dtmf_tx_test {

namespace {

using namespace txtest;

// t0 40, t1 80, t2 20 (gap), t3 30 (start delay), t4 2, t5 100 (hang time).
constexpr DTMF_RequestTiming kTiming = {40, 80, 20, 30, 100, 90, 8000, 2, DTMF_TIMING_FOUND};

void SendText(const char* text) {
    uint8_t m[36] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, DTMF_MSG_TRANSACTION, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, 7);
    be::Put32(m + 12, 2);  // registry handle 2
    const DTMF_Transaction t{DTMF_MODE_TEXT, 0, 0, text, 0};
    DTMF_EncodeTransaction(&t, m + DTMF_TRANSACTION_AT);
    DTMF_SendRequest(reinterpret_cast<const OS_Message*>(m));
}

size_t Count(uint16_t number) { return static_cast<size_t>(std::count(g_pers.begin(), g_pers.end(), number)); }

void StartDtmf() {
    StartRun();
    IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
    IO_AudioApplyClient8();
    DTMF_OpenRequest();
    DTMF_ApplyRequestTiming(&kTiming);
    Pass(20);
    g_pers.clear();
}

TEST(DtmfTx, AStringIsKeyedPlayedAndEndedByTheEndOfItsRecord) {
    const Result r = OnTx([] {
        StartDtmf();
        plat::DspModel& dsp = dsptest::Dsp();
        const unsigned played = dsp.CountRequests(22);
        SendText("12");
        Pass(20);
        // Keyed: the record is built and played; the activity waits for
        // its start delay.
        ASSERT_EQ(dsp.CountRequests(22), played + 1);
        EXPECT_EQ(Count(CP_TX_MSG_STARTED), 1u);
        Pass(40);
        EXPECT_TRUE(CP_IsTonePathBusy());  // the activity's start step
        EXPECT_EQ(CP_GetTonePathMode(), CP_PATTERN_A);
        // 2 digits: 2 x 40 + 20 + 40 + 20 = 160 ms from the play; then the
        // hang time of 100 ms, after which the end step releases the record.
        Pass(150);
        EXPECT_TRUE(CP_IsTonePathBusy());
        EXPECT_EQ(Count(CP_TX_MSG_DONE), 0u);
        Pass(100);
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(be::Get16(CP_GetPatternRecord(CP_PATTERN_A) + 82), 0u);
        EXPECT_EQ(Count(CP_TX_MSG_DONE), 1u);
        EXPECT_EQ(Count(CP_TX_MSG_RESULT), 0u);

        // An empty text is refused (0x800) without a transmission.
        g_pers.clear();
        g_pers_bytes.clear();
        SendText("");
        Pass(20);
        ASSERT_EQ(Count(CP_TX_MSG_RESULT), 1u);
        EXPECT_EQ(Count(CP_TX_MSG_STARTED), 0u);
        EXPECT_EQ(dsp.CountRequests(22), played + 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The channel sender's configured digit arrays, by the send record's
// number: a number beyond the array table (the configuration has no DTMF
// arrays) is refused with 0x80000 and never stops the radio.
TEST(DtmfTx, AnArrayNumberBeyondItsTableIsRefused) {
    const Result r = OnTx([] {
        StartDtmf();
        rftest::Db0(1).Load();
        DTMF_OpenChannel();
        txrec::Install();
        for (const auto& c : {std::pair<uint32_t, uint16_t>{0, 0}, {0, 999}, {4, 7}, {4, 0xFFFF}}) {
            SIG_SendRecord rec{};
            rec.kind = c.first;
            rec.value = 5;
            rec.slot = 4;
            rec.number = c.second;
            DTMF_SendChannel(&rec);
            EXPECT_EQ(txrec::Take(), "reject:4,5,2,3,0,0,524288 ") << c.first << " " << c.second;
        }
        txrec::Remove();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Virtual time with the paced sender's timer events handed to it, as the
// "CP task" router does.
void PassSignal(uint32_t ms) {
    for (uint32_t t = 0; t <= ms; t += 10) {
        drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* msg) {
            if (!IOTXRX_SignalOnEvent(msg->number)) CpMessage(msg);
        });
        Pass(0);
        cyg_thread_delay(1);
    }
}

// Single digits of the keypad: the digit's tone pattern sounds on the keyed
// transmitter until the key's end, the end of the sequence is told to the
// "PERS task", and the keypad's abort ends the activity.
TEST(DtmfTx, SingleDigitsSoundOnTheKeyedTransmitterUntilTheAbort) {
    const Result r = OnTx([] {
        StartDtmf();
        plat::DspModel& dsp = dsptest::Dsp();
        uint8_t m[36] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, DTMF_MSG_TRANSACTION, OS_MSG_KIND_QUEUED};
        be::Put32(m + 8, 7);
        be::Put32(m + 12, 2);
        const DTMF_Transaction t{DTMF_MODE_SINGLE, 0, 0, nullptr, 0};
        DTMF_EncodeTransaction(&t, m + DTMF_TRANSACTION_AT);
        DTMF_SendRequest(reinterpret_cast<const OS_Message*>(m));
        Pass(20);
        ASSERT_EQ(Count(CP_TX_MSG_STARTED), 1u);
        ASSERT_EQ(IOTXRX_GetSignalState()->ops, &DTMF_RequestOps);

        const unsigned starts = dsp.CountRequests(23), stops = dsp.CountRequests(24);
        uint8_t digit[12] = {};
        *reinterpret_cast<OS_Message*>(digit) = OS_Message{sizeof digit, DTMF_MSG_DIGIT, OS_MSG_KIND_QUEUED};
        digit[8] = '5';
        DTMF_QueueDigit(reinterpret_cast<const OS_Message*>(digit));
        PassSignal(50);  // the initial delay (30 ms), then the digit
        ASSERT_EQ(dsp.CountRequests(23), starts + 1);
        EXPECT_EQ(dsptest::Words(*dsp.LastRequest(23)), std::vector<uint16_t>{5});
        PassSignal(60);  // past the digit time (40 ms): it sounds while the key is held
        EXPECT_EQ(dsp.CountRequests(24), stops);
        const OS_Message end{sizeof(OS_Message), DTMF_MSG_END, OS_MSG_KIND_QUEUED};
        DTMF_QueueEnd(&end);
        PassSignal(20);
        EXPECT_EQ(dsp.CountRequests(24), stops + 1);
        EXPECT_EQ(Count(DTMF_EVT_SEQUENCE_DONE), 0u);
        PassSignal(120);  // the sequence's end time (90 ms)
        EXPECT_EQ(Count(DTMF_EVT_SEQUENCE_DONE), 1u);

        DTMF_Abort(&end);
        Pass(20);
        EXPECT_EQ(DTMF_RequestBusy(), 0u);  // the activity's end step stopped the sender
        EXPECT_EQ(Count(CP_TX_MSG_DONE), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace dtmf_tx_test
