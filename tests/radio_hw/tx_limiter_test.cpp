// The transmitter power limiter on the ADC and FPGA models in virtual time:
// the allowed level from the flags, the detector check while keyed, the
// transmitting flag after the transmission, the supply warnings with and
// without the low-voltage override, and the overrun report.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "callproc/cp_radio_services.h"
#include "maintenance/cctm_async.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/tx_limiter.h"
#include "rf_support.h"

namespace tx_limiter_test {

namespace {

using rftest::Db0;
using rftest::OnRf;

// The current transmit object (its level is the requested level the
// detector check and the power byte follow).
IOTXRX_SequenceObject* g_tx;
void Requested(uint32_t level) {
    const IOTXRX_TxRecord rec{440000000, 0, level};
    if (g_tx == nullptr) g_tx = IOTXRX_CreateTxObject(&rec);
    ASSERT_TRUE(IOTXRX_ApplyTxRecord(g_tx, &rec));
    IOTXRX_LoadTxObject(g_tx);
    ASSERT_EQ(IOTXRX_TxObjectPower(nullptr), level);
}

IOTXRX_ControlState Control() {
    IOTXRX_ControlState c;
    IOTXRX_GetControlStateForTest(&c);
    return c;
}

// The 12-bit code whose source millivolts are the highest at or below mv.
uint16_t CodeAtOrBelow(uint32_t channel, uint32_t mv) {
    uint16_t code = 0;
    while (code < 0xFFF && IO_AdcToSourceMillivolts(channel, uint32_t(code + 1) << 4) <= mv) ++code;
    return code;
}

void SetTemperature(int32_t degrees) {
    uint16_t raw = 0;
    IO_TemperatureToRaw(degrees, &raw);
    plat::Board().adc.SetCode(0, raw >> 4);
}

IOTXRX_LimiterState State() {
    IOTXRX_LimiterState s;
    IOTXRX_GetLimiterStateForTest(&s);
    return s;
}

// Started with database 0 loaded, at 25 degrees, transmitter off, the
// requested level 5 (an RF class 2 board: check A can be armed).
void Start() {
    Db0().Load();
    FPGA_Start();
    g_tx = nullptr;
    Requested(5);
    ASSERT_TRUE(IOTXRX_HasRfClass2());
    IOTXRX_LimiterResetForTest();
    CP_RadioServicesResetForTest();
    CCTM_SetTestModeForTest(0);
    SetTemperature(25);
    plat::Board().adc.SetCode(1, CodeAtOrBelow(1, 1000));
    plat::Fpga().ForceTxState(1);
    ASSERT_EQ(IOTXRX_LimiterStart(), 1u);
    EXPECT_EQ(IOTXRX_LimiterStart(), 0u);  // already running
    drvtest::RunCalls(OS_TASK_IO_HI);     // the periodic timer starts
    EXPECT_EQ(State().state, 3u);
}

// Waits for the next timer tick and runs the steps it leads to.
void Scan() {
    for (int i = 0; i < 20; ++i) {
        cyg_thread_delay(1);
        if (drvtest::RunCalls(OS_TASK_IO_HI) != 0) return;
    }
    ADD_FAILURE() << "no tick";
}

// The transmitter reports keyed: the transmit step 2 ms later.
void Keyed() {
    plat::Fpga().ForceTxState(2);
    IOTXRX_LimiterTxRamped();
    OS_BusyWaitUs(2100);
    EXPECT_NE(drvtest::RunCalls(OS_TASK_IO_HI), 0u);
}

TEST(TxLimiter, AllowedLevelFromTheFlags) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x00, 5}, {0x01, 3}, {0x10, 3}, {0x20, 3}, {0x02, 1}, {0x21, 3},
        {0x22, 1}, {0x04, 0}, {0x24, 0}, {0x27, 0}, {0x12, 1}, {0x08, 5},
    };
    for (const auto& [flags, level] : cases) EXPECT_EQ(IOTXRX_LevelFromFlags(flags), level) << flags;
}

TEST(TxLimiter, DetectorCheckWhileKeyed) {
    const uint16_t low = CodeAtOrBelow(1, IOTXRX_DETECTOR_LOW_MV);
    struct Case {
        uint16_t code;
        bool low;
    };
    for (const Case c : {Case{low, true}, Case{uint16_t(low + 1), false}}) {
        const auto r = OnRf([c] {
            Start();
            plat::Board().adc.SetCode(1, c.code);
            Keyed();
            const IOTXRX_LimiterState s = State();
            EXPECT_EQ(s.state, 3u);
            EXPECT_EQ(s.period_ms, 25u);
            EXPECT_EQ(drvtest::Reported(IOTXRX_ERR_DETECTOR_LOW), c.low);
            if (c.low) {
                // Cap 3 with the reduced-power hold started; the flag is
                // cleared after the hand-over and check A disarmed.
                EXPECT_EQ(IOTXRX_GetPowerCap(), 3u);
                EXPECT_EQ(Control().hold_timer, 1);
                EXPECT_EQ(s.flags, 0u);
                EXPECT_EQ(s.check_a, 0);
            } else {
                EXPECT_EQ(IOTXRX_GetPowerCap(), 5u);
                EXPECT_EQ(Control().hold_timer, 0);
                EXPECT_EQ(s.check_a, 1);
            }
            EXPECT_EQ(IOTXRX_IsTransmitting(), 1);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(TxLimiter, PowerByteOfTheRequestedLevelWhileKeyed) {
    // Level words {0, 7071, 10000, 14142, 15811, 15811}: byte = word^2 / 10^6.
    const auto r = OnRf([] {
        Start();
        EXPECT_EQ(IOTXRX_GetLevelPowerByte(), 0);
        const uint8_t bytes[6] = {0, 49, 100, 199, 249, 249};
        for (uint32_t level = 0; level < 6; ++level) {
            Requested(level);
            Keyed();  // the transmit step recomputes the byte when the level changed
            EXPECT_EQ(IOTXRX_GetLevelPowerByte(), bytes[level]) << level;
            plat::Fpga().ForceTxState(1);
            EXPECT_EQ(IOTXRX_GetLevelPowerByte(), 0);
            for (int i = 0; i < 4; ++i) Scan();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(TxLimiter, HotBoardCapsAtZeroEvenWithTheDetectorLow) {
    const auto r = OnRf([] {
        Start();
        // A full temperature average above the top threshold.
        SetTemperature(95);
        IO_AdcScan(false);
        for (int i = 0; i < 9; ++i) IO_TemperatureSample();
        plat::Board().adc.SetCode(1, CodeAtOrBelow(1, IOTXRX_DETECTOR_LOW_MV));
        Keyed();
        const IOTXRX_LimiterState s = State();
        EXPECT_EQ(s.temperature_band, 3u);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 0u);  // flags 0x24: level 0, no hold
        EXPECT_EQ(Control().hold_timer, 0);
        EXPECT_EQ(s.flags, IOTXRX_LIMIT_TEMP3);
        EXPECT_EQ(IOTXRX_GetWarnings(), IOTXRX_WARN_TEMPERATURE);
        EXPECT_TRUE(IOTXRX_AnyWarning());
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(CP_GetRadioServicesRecord()->temperature_band, 3u);
        EXPECT_EQ(CP_GetRadioServicesRecord()->temperature_notices, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(TxLimiter, TransmittingFlagStaysForThreeScans) {
    const auto r = OnRf([] {
        Start();
        Keyed();
        Scan();  // keyed at the tick
        EXPECT_EQ(IOTXRX_IsTransmitting(), 1);
        plat::Fpga().ForceTxState(1);
        Scan();
        EXPECT_EQ(IOTXRX_IsTransmitting(), 1);
        Scan();
        EXPECT_EQ(IOTXRX_IsTransmitting(), 1);
        Scan();
        EXPECT_EQ(IOTXRX_IsTransmitting(), 0);
        EXPECT_EQ(State().period_ms, 50u);  // back to the slow period
        // Check B still armed when the transmission ended: stage 3 (and a
        // re-key with resume, which needs a key request in force).
        EXPECT_EQ(State().stage, 3u);
        EXPECT_EQ(State().check_b, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(TxLimiter, SupplyWarningsUnlessOverridden) {
    for (const uint32_t override_on : {0u, 1u}) {
        const auto r = OnRf([override_on] {
            Start();
            IOTXRX_LimiterEnableSupplyCheck();
            IOTXRX_LimiterLowVoltageOverride(override_on);
            drvtest::RunCalls(OS_TASK_IO_HI);
            // Below 3000 mV arms the countdown; a weak battery then warns
            // after three more scans.
            plat::Board().adc.SetCode(2, CodeAtOrBelow(2, 2500));
            Scan();
            plat::Board().adc.SetCode(2, CodeAtOrBelow(2, 4000));
            for (int i = 0; i < 3; ++i) Scan();
            drvtest::RunCalls(OS_TASK_CP);
            const CP_RadioServicesRecord* cp = CP_GetRadioServicesRecord();
            if (override_on) {
                EXPECT_EQ(cp->supply_notices, 0u);
                EXPECT_EQ(State().supply_band, 0u);
            } else {
                EXPECT_EQ(cp->supply_notices, 1u);
                EXPECT_EQ(cp->supply_band, 1u);
                EXPECT_EQ(State().supply_band, 1u);
                EXPECT_GE(IOTXRX_GetSupplyReading(), 3000u);
            }
            EXPECT_EQ(IOTXRX_GetWarnings(), 0u);  // not transmitting
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(TxLimiter, ThreeBusyTicksAreReported) {
    const auto r = OnRf([] {
        Start();
        IO_AdcSetScanHook(nullptr);  // the scans never report done
        for (int busy = 1; busy <= 3; ++busy) {
            Scan();  // 3 -> 4, scan started
            EXPECT_EQ(State().state, 4u);
            Scan();  // finds the scan running
            EXPECT_EQ(State().state, 3u);
            EXPECT_EQ(State().overruns, uint32_t(busy));
            EXPECT_EQ(drvtest::Reported(IOTXRX_ERR_LIMITER_OVERRUN), busy == 3);
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace tx_limiter_test
