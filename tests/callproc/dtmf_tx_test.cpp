// A DTMF string of the request sender through the real transmit side and
// the DSP model: keyed, its record played, its activity started after the
// start delay, ended by the DSP's end of the record, the hang time, and the
// done told to the "PERS task"; an empty text never keys the transmitter.
#include "tx_support.h"

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"
#include "drivers/audio_route.h"
#include "signalling/dial/dtmf_sender.h"
#include "system/be_bytes.h"

#include <algorithm>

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

}  // namespace
