// The attachment's reading of the FPGA model against the RF driver itself:
// receive and transmit objects loaded by the firmware's path code tune the
// air to their frequencies.
#include <gtest/gtest.h>

#include "radio_hw/rf_seq_support.h"
#include "sim/air/radio_attachment.h"

namespace radio_attachment_driver_test {

namespace {

TEST(RadioAttachmentDriver, ObjectsTheRfDriverLoadsTuneTheAir) {
    const rftest::Result r = seqtest::OnRadio([] {
        seqtest::StartRadio();
        const sim::SynthParams params;  // the default configuration's synthesiser
        for (uint32_t hz : {403000000u, 410012500u, 418987500u}) {
            IOTXRX_SequenceObject* rx = seqtest::RxObject(hz);
            ASSERT_EQ(IOTXRX_LoadRxObject(rx), 1u);
            EXPECT_NEAR(static_cast<double>(sim::ProfileFrequency(plat::Fpga(), false, params)), hz, 10.0) << hz;
            IOTXRX_SequenceObject* tx = seqtest::TxObject(hz + 5000000);
            ASSERT_EQ(IOTXRX_LoadTxObject(tx), 1u);
            EXPECT_NEAR(static_cast<double>(sim::ProfileFrequency(plat::Fpga(), true, params)), hz + 5000000, 10.0)
                << hz;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace radio_attachment_driver_test
