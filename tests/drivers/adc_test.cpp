// ADC conversions, scans and battery bands; the battery monitor's level
// curves and transmit hold; the accelerometer's poll.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"

namespace adc_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

// Channel 8 answers 0 in all three result forms even when a fresh conversion is requested.
// Clearing the chunk list first leaves out bus traffic from before the reads, so an empty list
// afterwards means that they caused no transfer.
TEST(Adc, DummyChannelReadsZeroWithoutTouchingTheBus) {
    OnBoard([] {
        Board().spi.ClearChunks();
        for (uint32_t form = 0; form < 3; ++form) {
            EXPECT_EQ(IO_ReadAdcChannel(8, form, true), 0) << form;
        }
        EXPECT_TRUE(Board().spi.chunks().empty());
    });
}

TEST(Adc, Conversions) {
    EXPECT_EQ(IO_AdcToMillivolts(65535), 3000);
    // Channel 2 scales full scale from 3000 mV to 9585 mV at the source, a factor of 3.195.
    // Channel 9 passes its value through unscaled.
    EXPECT_EQ(IO_AdcToSourceMillivolts(2, 65535), 9585);
    EXPECT_EQ(IO_AdcToSourceMillivolts(9, 1234), 1234);
    // Full scale is 3000 mV, so anything above it saturates at 0xFFFF instead of wrapping round.
    EXPECT_EQ(IO_AdcFromMillivolts(3001), 0xFFFF);
    EXPECT_EQ(IO_TemperatureFromRaw(40583), 0);
    // Temperature falls as the voltage rises, by 11.77 mV per degree: 41000 counts are about 1877
    // mV, roughly 19 mV above the zero-degree point, which gives -1.
    EXPECT_LT(IO_TemperatureFromRaw(41000), 0);
    EXPECT_EQ(IO_TemperatureFromRaw(65535), -97);  // (185770 - 300000) / 1177, toward zero
    uint16_t raw = 0;
    EXPECT_EQ(IO_TemperatureToRaw(0, &raw), 0u);
    EXPECT_EQ(raw, 40566);  // 1857 mV
    // 200 degrees would need (185770 - 200 x 1177) / 100, about -496 mV. The call then returns 1
    // and still writes the output, as 0.
    EXPECT_EQ(IO_TemperatureToRaw(200, &raw), 1u);  // negative millivolts
    EXPECT_EQ(raw, 0);
}

// Readings through the bus: the 12-bit code, the calibration offset and the
// form.
TEST(Adc, ReadingsThroughTheModel) {
    struct Case {
        uint32_t channel;
        uint16_t code;
        int16_t offset_mv;
        uint32_t form;
        uint16_t expected;
    };
    // The 12-bit code is moved up four bits before the offset and the form apply. Code 3205
    // becomes 51280, and 51280 x 9585 / 65535 gives 7500 mV at the source. An offset of -1000 mV
    // takes off about 6837 counts, far more than the 256 of code 0x0010, hence the clamp to 0.
    const Case cases[] = {
        {4, 0x0010, -1000, 0, 0},       // offset clamps to 0
        {4, 0x0FFF, 1000, 0, 0xFFFF},   // and to full scale
        {4, 0x0FFF, 1000, 2, 3000},
        {2, 0x0FFF, 1000, 1, 9585},
        {3, 0x0800, 0, 0, 0x8000},
        {2, 3205, 0, 1, 7500},
        {2, 3846, 1, 1, 9001},
        {3, 0x0800, 411, 0, 0x8000 + 2810},  // 411 x 65535 x 82 / 786000 counts
    };
    for (const Case& c : cases) {
        uint16_t got = 0;
        OnBoard([&] {
            IO_AdcSetOffset(c.offset_mv);
            Board().adc.SetCode(c.channel, c.code);
            // The last argument asks for a new conversion, so the code set just above is seen
            // without a scan.
            got = IO_ReadAdcChannel(c.channel, c.form, true);
        });
        EXPECT_EQ(got, c.expected) << "channel " << c.channel << " code " << c.code;
    }
    int16_t kept = 0;
    OnBoard([&] {
        // An offset of 1000 is accepted in the cases above. One step further is not limited to
        // 1000 but replaced by 0, which means no correction at all.
        IO_AdcSetOffset(1001);  // beyond the limit: treated as 0
        kept = IO_AdcGetOffset();
    });
    EXPECT_EQ(kept, 0);
}

// Four channels take five 16-bit words, because the result for a channel arrives while the next
// word is sent: 10 bytes in one chunk. The codes all differ, so a result filed one word early or
// late shows up as another channel's value.
TEST(Adc, ScanIsOneTransferWithEachResultOneWordLater) {
    std::vector<unsigned> chunks;
    uint16_t got[4] = {};
    OnBoard([&] {
        const uint16_t codes[8] = {0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777, 0x100};
        for (unsigned i = 0; i < 8; ++i) Board().adc.SetCode(i, codes[i]);
        Board().spi.ClearChunks();
        IO_AdcScan(false);
        chunks = Board().spi.chunks();
        const uint32_t scanned[4] = {0, 1, 2, 5};
        // The scanned channels are 0, 1, 2 and 5, not a plain run, so the fourth result must be
        // filed under channel 5. Passing false returns the reading stored by the scan.
        for (unsigned k = 0; k < 4; ++k) got[k] = IO_ReadAdcChannel(scanned[k], 0, false);  // cached
    });
    EXPECT_EQ(chunks, std::vector<unsigned>{10});
    EXPECT_EQ(got[0], 0x1110);
    EXPECT_EQ(got[1], 0x2220);
    EXPECT_EQ(got[2], 0x3330);
    EXPECT_EQ(got[3], 0x6660);
}

// The light level: channel 5's top 8 bits a against the brightest seen
// (247 at start), 255 - (247 / 2 + a x 255) / 247 through the curve (0, 0),
// (62, 150), (255, 255); settled once the switched supply has been on for
// two calls.
TEST(Adc, LightLevelAndItsSettling) {
    std::vector<std::pair<int, bool>> got;
    OnBoard([&] {
        // Code 0x100 is stored as 0x1000, whose top byte is the 16 used here.
        Board().adc.SetCode(5, 0x100);  // a = 16: (123 + 4080) / 247 = 17, x = 238: 150 + 176 x 105 / 193
        IO_AdcScan(false);
        uint8_t level = 0;
        auto read = [&] {
            const bool settled = IO_LightLevel(&level);
            got.emplace_back(level, settled);
        };
        // Settling counts calls, not time: the first read with the supply on is still unsettled
        // and the second is settled. Releasing the supply starts the count again, so the last two
        // reads repeat the pattern. The level stays at 245 throughout because it comes from the
        // single scan above.
        read();  // supply off
        PWR_AdcRequest();
        read();
        read();
        PWR_ReleaseA(PWR_A_ADC);
        read();
        PWR_AdcRequest();
        read();
        read();
    });
    const std::vector<std::pair<int, bool>> expected = {{245, false}, {245, false}, {245, true},
                                                        {245, false}, {245, false}, {245, true}};
    EXPECT_EQ(got, expected);
}

TEST(Adc, BatteryBandsAtTheirEdges) {
    struct Case {
        uint16_t code;
        int16_t offset_mv;
        uint32_t mv;  // what the setting reads at the source
        uint32_t from, to;
        bool changed;
    };
    // 9000 mV keeps whichever band was current, 1 in the first row and 2 in the last. Only 9001
    // moves up and only 8999 moves down, so a voltage resting on the edge does not toggle the
    // band.
    const Case cases[] = {
        {3846, 0, 9000, 1, 1, false},
        {3846, 1, 9001, 1, 2, true},
        {3844, 4, 8999, 2, 1, true},
        {3846, 0, 9000, 2, 2, false},
    };
    for (const Case& c : cases) {
        uint32_t band = c.from, mv = 0;
        bool changed = false;
        OnBoard([&] {
            IO_AdcSetOffset(c.offset_mv);
            Board().adc.SetCode(2, c.code);
            IO_AdcScan(false);
            // Checks the voltage that the code and offset really produce, so a wrong band can be
            // told apart from a wrong reading.
            mv = IO_ReadAdcChannel(2, IO_ADC_FORM_SOURCE_MV, false);
            changed = IO_BatteryBandUpdate(&band);
        });
        EXPECT_EQ(mv, c.mv);
        EXPECT_EQ(band, c.to) << c.mv;
        EXPECT_EQ(changed, c.changed) << c.mv;
    }
}

// ---- battery monitor

struct BatteryCase {
    uint16_t battery_code;
    int16_t offset_mv;
    uint16_t temperature_code;
    int16_t celsius;
    uint32_t level;
};

TEST(Battery, LevelFromVoltageAndTemperature) {
    // At 7500 mV both temperatures give 30, while at 7000 mV the level is 5 at 20 degrees and 0 at
    // -10, so the temperature takes part in the result. Code 2713 is about 1987 mV, and (185770 -
    // 198700) / 1177 is -10.98, cut toward zero to -10.
    const BatteryCase cases[] = {
        {3205, 0, 2214, 20, 30},   // 7500 mV
        {3205, 0, 2713, -10, 30},
        {2991, 1, 2214, 20, 5},    // 7000 mV
        {2991, 1, 2713, -10, 0},
        {2610, 0, 2214, 20, 0},    // about 6100 mV
    };
    for (const BatteryCase& c : cases) {
        uint32_t level = 999;
        int16_t celsius = 0;
        OnBoard([&] {
            IO_AdcSetOffset(c.offset_mv);
            Board().adc.SetCode(0, c.temperature_code);
            Board().adc.SetCode(2, c.battery_code);
            IO_AdcScan(false);
            // All ten samples see the same code, so the average equals a single reading and the
            // expected temperature can be exact.
            for (int i = 0; i < 10; ++i) IO_TemperatureSample();
            IO_TemperatureAverage(&celsius);
            BATT_Init(nullptr, nullptr);
            level = BATT_ReadLevel();
        });
        EXPECT_EQ(celsius, c.celsius);
        EXPECT_EQ(level, c.level) << c.battery_code << " at " << c.celsius;
    }
}

// The answer TransmitCheck gives the battery monitor. It outlives a single test, so tests that
// depend on it set it first.
uint32_t g_transmitting;
uint32_t TransmitCheck(uint32_t) { return g_transmitting; }
void TransmitHook(uint32_t) {}

// The transmit window: above 6000 mV (5750 while transmitting colder than
// -9 degrees) and below 9000 mV. The codes and offsets give the voltages
// exactly; the offset moves the temperature reading too.
TEST(Battery, TransmitWindowAtItsEdges) {
    struct Case {
        uint16_t code;
        int16_t offset_mv;
        uint32_t mv;
        uint16_t temperature_code;  // 2192: 20 degrees, 2680: -9, 2700: -10
        uint32_t transmitting;
        bool inside;
    };
    // Both limits are exclusive: 6000 and 9000 are outside, 6001 and 8999 inside. The lower limit
    // of 5750 needs both conditions, so 5751 passes only when transmitting at -10 degrees; it
    // fails when not transmitting, at -9 and at 20 degrees.
    const Case cases[] = {
        {2556, 19, 6000, 2192, 0, false}, {2556, 20, 6001, 2192, 0, true},  {3837, 20, 8999, 2192, 0, true},
        {3838, 19, 9000, 2192, 0, false}, {2449, 20, 5751, 2700, 1, true},  {2449, 19, 5750, 2700, 1, false},
        {2449, 20, 5751, 2700, 0, false}, {2449, 20, 5751, 2680, 1, false}, {2449, 20, 5751, 2192, 1, false},
    };
    for (const Case& c : cases) {
        uint32_t mv = 0;
        // Starts as the opposite of the expected answer, so the check cannot pass unless the
        // window was really evaluated.
        bool inside = !c.inside;
        OnBoard([&] {
            IO_AdcSetOffset(c.offset_mv);
            Board().adc.SetCode(0, c.temperature_code);
            Board().adc.SetCode(2, c.code);
            IO_AdcScan(false);
            for (int i = 0; i < 10; ++i) IO_TemperatureSample();
            g_transmitting = c.transmitting;
            BATT_Init(&TransmitHook, &TransmitCheck);
            mv = BATT_ReadVoltage();
            inside = BATT_InTransmitWindow();
        });
        EXPECT_EQ(mv, c.mv);
        EXPECT_EQ(inside, c.inside) << c.mv << " mV, temperature code " << c.temperature_code << ", transmitting "
                                    << c.transmitting;
    }
    // 3000 mV is a battery, 2999 none.
    struct Edge {
        uint16_t code;
        int16_t offset_mv;
        uint32_t mv;
    };
    // Code 1294 is 20704 counts; -29 mV takes off about 198, leaving 2999 mV at the source. That
    // is reported as 0, not as 2999.
    for (const Edge e : {Edge{1274, 19, 3000}, Edge{1294, -29, 0}}) {
        uint32_t got = 1;
        OnBoard([&] {
            IO_AdcSetOffset(e.offset_mv);
            Board().adc.SetCode(2, e.code);
            IO_AdcScan(false);
            got = BATT_ReadVoltage();
        });
        EXPECT_EQ(got, e.mv) << e.code;
    }
    // Later tests share this variable.
    g_transmitting = 0;
}
// The listener receives only a pointer, so each record is copied whole and can be compared after
// the run.
std::vector<std::vector<uint8_t>> g_published;
void Listener(const uint8_t* record) { g_published.emplace_back(record, record + BATT_RECORD_BYTES); }

TEST(Battery, TransmittingHoldsTheLevelWhilePresenceFollowsTheVoltage) {
    g_published.clear();
    g_transmitting = 0;
    uint8_t valid = 0;
    OnBoard([&] {
        Board().adc.SetCode(0, 2214);
        Board().adc.SetCode(2, 3205);  // 7500 mV
        IO_AdcScan(false);
        for (int i = 0; i < 10; ++i) IO_TemperatureSample();
        BATT_Init(&TransmitHook, &TransmitCheck);
        BATT_SetListener(&Listener);
        BATT_Update();  // the first of every 200 calls publishes
        // These calls finish the first period of 200 without publishing. The update after the
        // change below is call 201, the first of the next period, so it publishes the second
        // record.
        for (int i = 0; i < 199; ++i) BATT_Update();
        g_transmitting = 1;
        Board().adc.SetCode(2, 0);  // no battery while the transmitter sags it
        IO_AdcScan(false);
        BATT_Update();
        uint8_t record[BATT_RECORD_BYTES];
        valid = BATT_GetRecord(record);
    });
    EXPECT_EQ(valid, 1);
    ASSERT_EQ(g_published.size(), 2u);
    const std::vector<uint8_t> first = {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 30, 1, 1, 0, 0};
    EXPECT_EQ(g_published[0], first);
    // Byte 11 carries the level and byte 12 the presence. The voltage now reads as no battery, yet
    // only the presence changes.
    EXPECT_EQ(g_published[1][11], 30);  // level held
    EXPECT_EQ(g_published[1][12], 0);   // present follows the voltage
}

// The flag the radio data services set holds the level as transmitting
// does; once cleared, the level follows the voltage again.
TEST(Battery, DataServicesFlagHoldsTheLevelUntilCleared) {
    g_published.clear();
    g_transmitting = 0;
    OnBoard([&] {
        // The counting below relies on the next BATT_Update being the first of a period, so state
        // from an earlier test must not carry over.
        BATT_ResetForTest();
        Board().adc.SetCode(0, 2214);
        Board().adc.SetCode(2, 3205);  // 7500 mV
        IO_AdcScan(false);
        for (int i = 0; i < 10; ++i) IO_TemperatureSample();
        BATT_Init(&TransmitHook, &TransmitCheck);
        BATT_SetListener(&Listener);
        // One call has already published when this first runs, so its 199 calls complete the
        // period and the last one opens the next. Two runs therefore add two records to the first,
        // three in all.
        const auto period = [] {  // ends on the call that publishes
            for (int i = 0; i < 199; ++i) BATT_Update();
            BATT_Update();
        };
        BATT_Update();
        BAT_SetFlag(1);
        Board().adc.SetCode(2, 0);
        IO_AdcScan(false);
        period();
        // The voltage is left at 0 from before, so clearing the flag is the only change that can
        // bring the level down in the third record.
        BAT_SetFlag(0);
        period();
        BATT_ResetForTest();
    });
    ASSERT_EQ(g_published.size(), 3u);
    EXPECT_EQ(g_published[0][11], 30);
    EXPECT_EQ(g_published[1][11], 30);  // held by the flag
    EXPECT_EQ(g_published[1][12], 0);
    EXPECT_EQ(g_published[2][11], 0);   // follows the voltage
}

TEST(Battery, BelowThreeVoltsIsNoBattery) {
    // Starts nonzero so that the expected 0 must come from the reading.
    uint32_t mv = 1;
    OnBoard([&] {
        Board().adc.SetCode(2, 1280);  // about 2995 mV at the source
        IO_AdcScan(false);
        mv = BATT_ReadVoltage();
    });
    EXPECT_EQ(mv, 0u);
}

// ---- accelerometer

// Starts the driver and lets it settle; the settle timer's call runs as the
// "IO_HI task" would run it.
void StartAccelerometer() {
    ACC_Limits limits{};
    ACC_Start(&limits);
    EXPECT_EQ(limits.value[0], -512);
    EXPECT_EQ(limits.value[7], 128);
    int16_t xyz[3];
    uint32_t events = 0;
    // Polling does not end the settling: a second poll gets the same answer.
    EXPECT_EQ(ACC_Poll(xyz, &events), ACC_RESULT_SETTLING);
    EXPECT_EQ(ACC_Poll(xyz, &events), ACC_RESULT_SETTLING);
    // The delay lets the settle timer expire, but the timer only queues its call. RunCalls has to
    // execute it before the driver reaches state 3, in which polls read the FIFO.
    cyg_thread_delay(6);
    EXPECT_EQ(drvtest::RunCalls(OS_TASK_IO_HI), 1u);
    EXPECT_EQ(ACC_GetState(), 3u);
}

TEST(Accel, ConfiguresOnceThenAveragesTheFifo) {
    using Access = plat::Adxl345Model::Access;
    std::vector<uint8_t> config;
    std::vector<Access> accesses;
    int16_t xyz[3] = {};
    uint32_t events = 0, result = 99, empty = 99;
    const auto r = OnBoard([&] {
        int16_t dummy[3];
        uint32_t e;
        // Polling before ACC_Start is allowed and reports not ready instead of stopping.
        EXPECT_EQ(ACC_Poll(dummy, &e), ACC_RESULT_NOT_READY);
        StartAccelerometer();
        config = Board().accel.writes();
        empty = ACC_Poll(dummy, &e);
        // The sums 32, -14 and 769 do not divide evenly by three, so the test pins down truncation
        // toward zero as well as the averaging.
        for (const auto s : {plat::Adxl345Model::Sample{10, -4, 256}, {11, -5, 256}, {11, -5, 257}}) {
            Board().accel.PushSample(s);
        }
        Board().accel.SetIntSource(0x83);
        // Leaves out the accesses made by the start and by the empty poll.
        const size_t before = Board().accel.accesses().size();
        result = ACC_Poll(xyz, &events);
        const auto& all = Board().accel.accesses();
        accesses.assign(all.begin() + static_cast<long>(before), all.end());
    });
    const std::vector<uint8_t> expected_config = {0x38, 0x96, 0x38, 0x96, 0x2C, 0x0A, 0x31, 0x00, 0x2D, 0x08,
                                                  0x1D, 0x30, 0x61, 0x20, 0x20, 0x80, 0x0A, 0x02, 0x01, 0xFF,
                                                  0x05, 0x14, 0x07, 0x2E, 0xFF};
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    EXPECT_EQ(config, expected_config);
    EXPECT_EQ(empty, ACC_RESULT_EMPTY);
    EXPECT_EQ(result, ACC_RESULT_DATA);
    // The FIFO status at 0x39 gives the number of entries, so it is read first. Each entry is then
    // one six-byte read from 0x32, two bytes per axis, which keeps the axes of one sample
    // together. The interrupt source at 0x30 comes last.
    const std::vector<Access> order = {
        {0x39, true, 1}, {0x32, true, 6}, {0x32, true, 6}, {0x32, true, 6}, {0x30, true, 1}};
    EXPECT_EQ(accesses, order);
    EXPECT_EQ(xyz[0], -10);  // (10 + 11 + 11) / 3 = 10, negated
    EXPECT_EQ(xyz[1], 4);    // -14 / 3 = -4, negated
    EXPECT_EQ(xyz[2], -256);
    EXPECT_EQ(events, 0x83000000u);
}

// A full FIFO (32 entries) is read whole; the other five event sources map
// onto their event bits.
TEST(Accel, FullFifoAndTheOtherEvents) {
    int16_t xyz[3] = {};
    uint32_t events = 0, result = 99;
    size_t reads = 0;
    const auto r = OnBoard([&] {
        StartAccelerometer();
        // The x values 0 to 31 add up to 496, and 496 / 32 is 15.5, cut to 15 before the sign is
        // turned.
        for (int i = 0; i < 32; ++i) Board().accel.PushSample({static_cast<int16_t>(i), 0, 0});
        Board().accel.SetIntSource(0x7C);
        const size_t before = Board().accel.accesses().size();
        result = ACC_Poll(xyz, &events);
        reads = Board().accel.accesses().size() - before;
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(result, ACC_RESULT_DATA);
    // One read per entry, plus the FIFO status before them and the interrupt source after them.
    EXPECT_EQ(reads, 32u + 2u);
    EXPECT_EQ(xyz[0], -15);  // (0 + ... + 31) / 32 = 15, negated
    // Source 0x7C has five bits set, and each gives one event bit. Unlike 0x83 in the previous
    // test, they do not simply appear in the top byte.
    EXPECT_EQ(events, 0x4u | 0x800u | 0x1000u | 0x200000u | 0x400000u);
}

// A window must start inside the register map and end by 0x39, its last register. Eight registers
// from 0x32 reach exactly 0x39 and pass, while a ninth is a fatal stop. Address 0x10 lies below
// the map, so even one register there stops.
TEST(Accel, RegisterWindowOutsideTheMapStops) {
    uint8_t buffer[64];
    EXPECT_TRUE(OnBoard([&] { ACC_ReadRegisters(0x39, buffer, 20); }).fatal);
    EXPECT_TRUE(OnBoard([&] { ACC_ReadRegisters(0x10, buffer, 1); }).fatal);
    EXPECT_FALSE(OnBoard([&] { ACC_ReadRegisters(0x32, buffer, 6); }).fatal);
    EXPECT_FALSE(OnBoard([&] { ACC_ReadRegisters(0x32, buffer, 8); }).fatal);  // up to 58
    EXPECT_TRUE(OnBoard([&] { ACC_ReadRegisters(0x32, buffer, 9); }).fatal);
}

}  // namespace

}  // namespace adc_test
