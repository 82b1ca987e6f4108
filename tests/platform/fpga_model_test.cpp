// The RF FPGA model: bank words and their write log, control registers with
// their event words, the DAC port, the status flags, and the transmitter and
// receiver state machines with the delays of the bank-0 timer fields and
// their interrupt.
#include <gtest/gtest.h>

#include "drivers/driver_support.h"
#include "hal/hal_io.h"
#include "plat/kernel.h"
#include "platform/board/fpga_model.h"

namespace fpga_model_test {

namespace {

using plat::FpgaModel;

uint32_t Ctl(uint32_t n) { return HAL_Read32(FpgaModel::kControlBase + 4 * n); }
void SetCtl(uint32_t n, uint32_t v) { HAL_Write32(FpgaModel::kControlBase + 4 * n, v); }
void SetBank(uint32_t bank, uint32_t reg, uint32_t v) { HAL_Write32(FpgaModel::kBankBase + 4 * (bank * 16 + reg), v); }

TEST(FpgaModel, RegistersEventWordsDacAndFlags) {
    FpgaModel& m = plat::Fpga();
    const auto r = drvtest::OnBoard([&m] {
        m.Reset();
        SetBank(3, 7, 0x11);
        SetBank(3, 7, 0x22);
        EXPECT_EQ(HAL_Read32(FpgaModel::kBankBase + 4 * (3 * 16 + 7)), 0x22u);
        ASSERT_EQ(m.bank_writes().size(), 2u);
        EXPECT_EQ(m.bank_writes()[0].index, 55u);
        EXPECT_EQ(m.bank_writes()[0].value, 0x11u);

        SetCtl(11, 0xABCD);
        EXPECT_EQ(Ctl(11), 0xABCDu);
        EXPECT_EQ(Ctl(2), FpgaModel::kLockedBits | 1);  // off, locked, detect active
        EXPECT_EQ(Ctl(5), FpgaModel::kLockedBits | 1);
        m.ClearFlags(5, 1u << 4);
        EXPECT_EQ(Ctl(5), (1u << 12) | 1);
        m.ForceTxState(3);
        EXPECT_EQ(Ctl(2) & 0x27, 0x23u);  // ready sets bit 5
        SetCtl(2, 0);                      // status is the model's
        EXPECT_EQ(Ctl(2) & 7, 3u);

        EXPECT_EQ(Ctl(7) >> 31, 1u);
        SetCtl(7, 0x00021234);
        SetCtl(7, 0x00015678);
        EXPECT_EQ(m.dac_words(), (std::vector<uint32_t>{0x00021234, 0x00015678}));
        EXPECT_EQ(Ctl(7) >> 31, 1u);

        // Event words clear on read; the vector only with run and enable set.
        m.ForceEvent(6, 4);
        EXPECT_EQ(plat::Leon2Snapshot().irq_pending >> FpgaModel::kVector & 1, 0u);
        EXPECT_EQ(Ctl(6), 4u);
        EXPECT_EQ(Ctl(6), 0u);

        const uint64_t t0 = plat::Now();
        for (int i = 0; i < 100; ++i) Ctl(5);
        EXPECT_GT(plat::Now(), t0);  // status reads let virtual time pass
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaModel, StateMachinesTakeTheirTimerDelays) {
    FpgaModel& m = plat::Fpga();
    const auto r = drvtest::OnBoard([&m] {
        m.Reset();
        SetBank(0, 4, 12288 * 3);                 // receiver on: 3 ms
        SetBank(0, 7, (12288u * 2) << 16);        // keyed: 2 ms
        SetBank(0, 4, (12288u * 1) << 16 | 12288 * 3);  // ready: 1 ms
        SetCtl(0, 3);                             // run, interrupt enable
        SetCtl(4, 1u << 3);
        EXPECT_EQ(m.rx_state(), 1u);
        const uint64_t t0 = plat::Now();
        while (m.rx_state() != 2) Ctl(5);
        EXPECT_GE(plat::Now() - t0, 3 * plat::kCountsPerMs);
        EXPECT_EQ(Ctl(6), 1u << 2);
        EXPECT_EQ(plat::Leon2Snapshot().irq_pending >> FpgaModel::kVector & 1, 1u);

        SetCtl(1, 1u << 3 | 1u << 2);  // bit 0 low: ready
        while (m.tx_state() != 3) Ctl(2);
        SetCtl(1, 1u << 3 | 1u << 2 | 1);  // keyed
        const uint64_t t1 = plat::Now();
        while (m.tx_state() != 2) Ctl(2);
        EXPECT_GE(plat::Now() - t1, 2 * plat::kCountsPerMs);
        SetCtl(1, 1u << 3 | 1);  // bit 2 low after keying: fallen back
        while (m.tx_state() != 4) Ctl(2);
        SetCtl(1, 0);  // off
        while (m.tx_state() != 1) Ctl(2);
        EXPECT_EQ(Ctl(3), (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4));
        EXPECT_EQ(m.changes(), 5u);

        // A change asked for before the last one took effect replaces it.
        SetCtl(4, 0);
        SetCtl(4, 1u << 3);
        SetCtl(4, 0);
        for (int i = 0; i < 2000; ++i) Ctl(5);
        EXPECT_EQ(m.rx_state(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace fpga_model_test
