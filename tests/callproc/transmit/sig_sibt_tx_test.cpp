// A SIBT send of duration 0 through the real transmit session: the
// activity's end is reported inside its start step, so the session ends
// without waiting for a timer.
#include "tests/callproc/transmit/tx_support.h"

#include "signalling/tones/sig_sibt.h"

namespace sig_sibt_tx_test {

namespace {

using namespace txtest;

TEST(SigSibtTx, DurationZeroEndsTheActivityInItsStartStep) {
    const Result r = OnTx([] {
        StartRun();
        SIG_SibtResetForTest();
        const uint8_t sibt[SIG_SIBT_CONFIG_BYTES] = {1};  // duration 0
        SIG_SetSibtConfig(sibt);
        const uint8_t slot = Request(7);
        Pass(60);
        EXPECT_EQ(SIG_SibtTxRunning(), 0);
        EXPECT_EQ(g_req.back(), "done" + std::to_string(slot));
        Pass(8300);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace sig_sibt_tx_test
