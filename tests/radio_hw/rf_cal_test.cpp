// RF calibration data: default curves over the band edges, the level tables
// and their fallbacks, band 13's pair levels, the transmit DSP sets and the
// squelch report.
#include <gtest/gtest.h>

#include "rf_support.h"

namespace rf_cal_test {

using namespace rftest;

namespace {

// With edges of 136 and 174 MHz the four steps are 38 / 4 = 9.5 MHz each, which gives the five
// points below. The receiver curves are then checked at some of those same points.
TEST(RfCal, DefaultCurvesSpreadOverTheBandEdges) {
    const Result r = OnRf([] {
        Db0().Set(0x002B14, {136000000}).Set(0x002B13, {174000000}).Set(0x002A09, 0, {}).Short(0x002A09, 0, {})
            .Load();
        uint32_t points[5];
        RFCAL_DefaultPoints(points);
        EXPECT_EQ(std::vector<uint32_t>(points, points + 5),
                  (std::vector<uint32_t>{136000000, 145500000, 155000000, 164500000, 174000000}));
        // Offset B missing: the receiver curves are the defaults over them.
        RFCAL_LoadReceiverCurves();
        EXPECT_EQ(RFCAL_FrontEndSetting(136000000), 0);
        // 155 MHz is the middle point, so the expected 126 is half of the 252 at the upper edge.
        EXPECT_NEAR(RFCAL_FrontEndSetting(155000000), 126, 1);  // single-precision segments
        EXPECT_EQ(RFCAL_FrontEndSetting(174000000), 252);
        EXPECT_NEAR(RFCAL_LevelCorrectionAt(164500000), 30, 1);
        RFCAL_State s;
        RFCAL_GetStateForTest(&s);
        // Offset A falls back as well, although offset B's item is the one cut short: 1570 and 220
        // are the defaults, where the configuration holds 1572 and 221.
        EXPECT_EQ(s.offset_a, 1570);
        EXPECT_EQ(s.offset_b, 220);
        // Edges beyond the signed 32-bit range: the difference is still exact.
        RFCAL_ResetForTest();
        // The edges are also reversed here, so the step is negative and the last point must still
        // land exactly on 100.
        Db0().Set(0x002B14, {2147483648u}).Set(0x002B13, {100}).Load();
        RFCAL_DefaultPoints(points);
        EXPECT_EQ(points[0], 2147483648u);
        EXPECT_EQ(points[4], 100u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfCal, StoredCurvesOutOfOrderStopTheRadio) {
    const Result r = OnRf([] {
        // The third point, 410 MHz, lies below the second, 415 MHz. Stored points have to ascend,
        // and a table that breaks this is fatal rather than replaced by defaults.
        Db0().Set(0x002A02, {403000000, 415000000, 410000000, 439000000, 450000000}).Load();
        RFCAL_LoadReceiverCurves();
    });
    EXPECT_TRUE(r.fatal);
}

// Each setter sends message 40 again with two words, -(A + correction) and B - (A + correction).
// After the first call that is -(1572 - 2) = -1570 and 221 - 1570; once A is cleared, the
// correction of -2 alone leaves 2 and 300 + 2 = 302.
TEST(RfCal, ReceiverOffsetsGoToTheDspAfterEveryChange) {
    const Result r = OnRf([] {
        Db0().Load();
        RFCAL_LoadReceiverCurves();  // A 1572, B 221 from the configuration
        EXPECT_EQ(RFCAL_LevelCorrectionAt(415000000), 9);
        RFCAL_SetLevelCorrection(-2);
        RFCAL_SetLevelOffsetB(300);
        RFCAL_ClearLevelOffsetA();
        const auto sent = Sent(40);
        // Three messages for three setters: loading the curves and reading the correction add none
        // to the count.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(dsptest::Words(sent[0]), (std::vector<uint16_t>{static_cast<uint16_t>(-1570), static_cast<uint16_t>(221 - 1570)}));
        EXPECT_EQ(dsptest::Words(sent[1]), (std::vector<uint16_t>{static_cast<uint16_t>(-1570), static_cast<uint16_t>(300 - 1570)}));
        EXPECT_EQ(dsptest::Words(sent[2]), (std::vector<uint16_t>{2, 302}));
        // Flattening clears the curve and also the current correction, which was still -2 from the
        // call above.
        RFCAL_FlattenLevelCorrection();
        EXPECT_EQ(RFCAL_LevelCorrectionAt(450000000), 0);
        EXPECT_EQ(RFCAL_GetLevelCorrection(), 0);
    });
    EXPECT_FALSE(r.fatal);
}

// Each row spoils one kind's pair and leaves the other two valid, yet the gain points, the offsets
// and the untouched kinds must fall back too. The defaults are used as a whole set, never mixed
// with stored values.
TEST(RfCal, InconsistentPairsSendEveryLevelTableToItsDefaults) {
    const Result r = OnRf([] {
        const std::vector<std::vector<uint32_t>> pairs = {
            {2590, 0, 3720, 1540, 5810, 2405},      // second 0
            {2590, 560, 3720, 3720, 5810, 2405},    // second equal to first
            {2590, 560, 3720, 1540, 5810, 6000},    // second above first
            {40000, 560, 3720, 1540, 5810, 2405},   // first not below 32768
        };
        for (const auto& p : pairs) {
            // Without the reset, defaults left in use by the previous row could satisfy the checks
            // for this one.
            RFCAL_ResetForTest();
            Db0().Set(0x002A07, p).Load();
            RFCAL_LoadLevelTables();
            RFCAL_State s;
            RFCAL_GetStateForTest(&s);
            EXPECT_EQ(RFCAL_LevelDefaultsInUse(), 1);
            EXPECT_EQ(std::vector<uint16_t>(s.gain_setting, s.gain_setting + 5),
                      (std::vector<uint16_t>{1000, 1400, 1495, 1565, 1812}));
            EXPECT_EQ(s.offset_a, 1570);
            EXPECT_EQ(RFCAL_PairLevel(8, 1), 3713);   // the default pair of kind 1
            EXPECT_EQ(RFCAL_PairLevel(20, 2), 2400);
            EXPECT_EQ(s.positions[1], 12);
        }
        // The gain points went to the DSP with the defaults: levels negated,
        // settings as analog control 6 values.
        const auto sent = Sent(39);
        // Calling back() on an empty vector is undefined, so the lambda has to stop here when
        // nothing was sent.
        ASSERT_FALSE(sent.empty());
        const auto w = dsptest::Words(sent.back());
        // Five levels come first and five settings after them, so word 5 belongs to the same gain
        // point as word 0.
        ASSERT_EQ(w.size(), 10u);
        EXPECT_EQ(w[0], static_cast<uint16_t>(-430));
        EXPECT_EQ(w[5], FPGA_ScaledToAnalog(6, 1000));
    });
    EXPECT_FALSE(r.fatal);
}

// A missing item is handled more mildly than an inconsistent one: error 1297 is reported, the pair
// tables stay unbuilt and read as 0, and the other tables keep their stored values. The stored
// settings differ from the defaults at each point (1010 against 1000, for instance), so the checks
// can tell the two apart.
TEST(RfCal, MissingSelectorsLeaveThePairTablesEmptyAndLoadTheRest) {
    const Result r = OnRf([] {
        Db0().Short(0x002A06, 0, {}).Load();
        RFCAL_LoadLevelTables();
        EXPECT_TRUE(Reported(1297));
        EXPECT_EQ(RFCAL_LevelDefaultsInUse(), 0);
        RFCAL_State s;
        RFCAL_GetStateForTest(&s);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.pair_built[k], 0) << k;
        EXPECT_EQ(RFCAL_PairLevel(8, 0), 0);
        EXPECT_EQ(std::vector<uint8_t>(s.positions, s.positions + 3), (std::vector<uint8_t>{8, 12, 20}));
        EXPECT_EQ(s.offset_a, 1572);
        EXPECT_EQ(s.offset_b, 221);
        EXPECT_EQ(std::vector<uint16_t>(s.gain_setting, s.gain_setting + 5),
                  (std::vector<uint16_t>{1010, 1405, 1500, 1570, 1815}));
        EXPECT_EQ(std::vector<uint16_t>(s.gain_level, s.gain_level + 5), (std::vector<uint16_t>{428, 121, 61, 29, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfCal, LoadedTablesGiveTheMatrixAndTheSelections) {
    const Result r = OnRf([] {
        Db0().Load();
        RFCAL_LoadLevelTables();
        EXPECT_EQ(RFCAL_LevelDefaultsInUse(), 0);
        // Kind 0: pair (8, 2590) .. (20, 560); position table 0, 4, -6 over 8, 12, 20.
        EXPECT_EQ(RFCAL_SelectPosition(0, 1), 1u);
        RFCAL_Selection s;
        RFCAL_GetSelection(&s);
        EXPECT_EQ(RFCAL_GetSelector(), 12);
        EXPECT_NEAR(s.base, 2590 + (560 - 2590) * 4 / 12, 1);
        EXPECT_EQ(s.total, s.base + 4);
        // A kind of 3 or a position of 3 is past the end of its table; the call returns 0 instead
        // of selecting.
        EXPECT_EQ(RFCAL_SelectPosition(3, 0), 0u);
        EXPECT_EQ(RFCAL_SelectPosition(0, 3), 0u);
        // SelectValue takes the selector itself rather than a position. At 20 the second level of
        // kind 2, 2405, applies without interpolation.
        EXPECT_EQ(RFCAL_SelectValue(20, 2), 1u);
        RFCAL_GetSelection(&s);
        EXPECT_EQ(s.base, 2405);
        EXPECT_EQ(s.total, 2405 - 4);
        EXPECT_EQ(RFCAL_SelectValue(20, 3), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfCal, Band13PairLevelsFollowTheQuadraticThroughTheFirstPoint) {
    const Result r = OnRf([] {
        RFCAL_LoadLevelTables();  // no database: the default pairs (8, 2583) .. (20, 555) for kind 0
        EXPECT_EQ(RFCAL_PairLevel(14, 0), 2583 + (555 - 2583) * 6 / 12);  // linear elsewhere
        SetBoard("QXDB4-PHA1-K1");
        EXPECT_EQ(SYNTH_GetBand(), 13u);
        // Both end selectors return their stored levels. The quadratic passes through the first
        // point by construction, but at 20 it would give 1395, so the 555 has to come from the
        // pair itself.
        EXPECT_EQ(RFCAL_PairLevel(8, 0), 2583);
        EXPECT_EQ(RFCAL_PairLevel(20, 0), 555);
        // This works out to 186576 / 100 = 1865, well away from the 1569 of the straight line
        // checked above.
        EXPECT_EQ(RFCAL_PairLevel(14, 0), (19500 * 8 + 100 * 2583 + (343 * 14 - 19500) * 14 - 343 * 64) / 100);
        EXPECT_EQ(RFCAL_PairLevel(14, 2), (60610 * 8 + 100 * 5801 + (1568 * 14 - 60610) * 14 - 1568 * 64) / 100);
        EXPECT_EQ(RFCAL_PairLevel(14, 1), (43670 * 8 + 100 * 3713 + (958 * 14 - 43670) * 14 - 958 * 64) / 100);
        // Far from the first point e counts in whole units (kept to 16 bits).
        EXPECT_EQ(RFCAL_PairLevel(300, 1),
                  static_cast<int16_t>((43670 * 8 + 100 * 3713 + (958 * 300 - 43670) * 300 - 958 * 64) / 100));
        EXPECT_EQ(RFCAL_PairLevel(14, 3), 0);
        // Stored selectors far up the 16-bit range.
        Db0().Set(0x002A06, {60000, 65000, 8, 20, 8, 20}).Load();
        RFCAL_LoadLevelTables();
        EXPECT_EQ(RFCAL_LevelDefaultsInUse(), 0);
        // The test computes in 64 bits because single terms, such as 343 * 62000 * 62000, exceed
        // 32 bits. The quotient 836532590 fits 32 bits again and is then cut to 16, giving 31086.
        // Selectors above 32767 must be handled as unsigned for this to hold.
        const int64_t x0 = 60000, s = 62000;
        const int64_t want = (19500 * x0 + 100 * 2590 + (343 * s - 19500) * s - 343 * x0 * x0) / 100;
        EXPECT_EQ(RFCAL_PairLevel(62000, 0), static_cast<int16_t>(static_cast<int32_t>(want)));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfCal, OneFailedReadOfSetBRestoresBothTransmitSets) {
    const Result r = OnRf([] {
        // The words of message 67 do not follow the item numbers: 0x004902 supplies the second
        // word and 0x004901 the third.
        Db0().Set(0x004900, {1111}).Set(0x004902, {2222}).Set(0x004901, {3333}).Load();
        RFCAL_LoadTxDspSets();
        RFCAL_SendTxDspSetA();
        EXPECT_EQ(dsptest::Words(Sent(67).back()), (std::vector<uint16_t>{1111, 2222, 3333}));
        EXPECT_EQ(dsptest::Words(Sent(68).back()), (std::vector<uint16_t>{2850}));  // database 1 not loaded

        // Each of set B's six items is cut short in turn. Set A's valid 1111 must then give way to
        // 8192 too, since the two sets are restored together.
        for (uint32_t id = 0x004903; id <= 0x004908; ++id) {
            Db0().Set(0x004900, {1111}).Set(0x004904, {1}).Short(id, 0, {}).Load();
            RFCAL_LoadTxDspSets();
            RFCAL_SendTxDspSetA();
            RFCAL_SendTxDspSetB();
            EXPECT_EQ(dsptest::Words(Sent(67).back()), (std::vector<uint16_t>{8192, 406, 22421})) << std::hex << id;
            EXPECT_EQ(dsptest::Words(Sent(74).back()), (std::vector<uint16_t>{4, 4096, 14766, 19660, 15000, 29491}))
                << std::hex << id;
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfCal, SquelchReportFromTheDspReachesTheListeners) {
    // Static storage lets the captureless lambdas below reach the vector by name.
    static std::vector<uint8_t> heard;
    const Result r = OnRf([] {
        heard.clear();
        RXSTAT_CreateStats();
        RXSTAT_RestartStats();
        IOTXRX_AddSampleListener([](const uint8_t* open) { heard.push_back(*open); });
        // The 9 is a marker: it shows later that the 0 in value was really written.
        uint8_t value = 9;
        // A return of 1 means no report has arrived yet; 0 means value holds the latest one.
        EXPECT_EQ(RFCAL_GetSquelchReport(&value), 1);
        Dsp().SendMessage(5, dsptest::Be({1}));
        // Just a 1 counts as open; the 7 reaches the listener, and the stored report, as 0.
        Dsp().SendMessage(5, dsptest::Be({7}), 1000);
        dsptest::Settle(5);
        // The listener runs from the calls queued for this task, so nothing is heard until they
        // are run here.
        EXPECT_EQ(RunCalls(OS_TASK_CP), 2u);
        EXPECT_EQ(heard, (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(RFCAL_GetSquelchReport(&value), 0);
        EXPECT_EQ(value, 0);
        // The restart sends message 70 and forgets the last report, so the getter returns 1 again.
        RFCAL_SendLevelRestart();
        EXPECT_EQ(RFCAL_GetSquelchReport(&value), 1);
        EXPECT_EQ(Sent(70).size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace rf_cal_test
