// Receiver status: the spur raster, the threshold list, index selection,
// the one-shot override, monitors and listeners, the statistics and the
// squelch settings.
#include <gtest/gtest.h>

#include "radio_hw/rh_services.h"
#include "rf_support.h"

namespace rx_status_test {

using namespace rftest;

namespace {

// Returns the defaults flag of the power state. The start test expects 0 here, which means that no
// built-in value had to stand in for a database entry.
uint8_t PowerStateDefaults() {
    IOTXRX_PowerState s;
    IOTXRX_GetPowerStateForTest(&s);
    return s.defaults;
}

// Reads the list again on each call. A test that configures the levels a second time must also
// call this a second time, because a list fetched earlier may show the previous setting.
IOTXRX_ThresholdList List() {
    IOTXRX_ThresholdList l;
    IOTXRX_GetThresholdListForTest(&l);
    return l;
}

// A channel counts as on the raster when it lies less than 8 kHz, on either side, from a multiple
// of 128 kHz. Frequency 0 is the exception: it is a multiple too, but gives false.
TEST(RxStatus, SpurRaster) {
    const Result r = OnRf([] {
        struct Case {
            uint32_t f;
            bool on;
        };
        // 128000 * 3500 is 448000000, an exact multiple. 7999 Hz above or below it is still on and
        // 8000 Hz is off, so the limit itself is excluded. The last row, 64000 Hz up, lies midway
        // between two multiples.
        const Case cases[] = {
            {0, false},
            {128000u * 3500, true},
            {128000u * 3500 + 7999, true},
            {128000u * 3500 + 8000, false},
            {128000u * 3500 - 7999, true},
            {128000u * 3500 - 8000, false},
            {128000u * 3500 + 64000, false},
        };
        for (const Case& c : cases) EXPECT_EQ(IOTXRX_ChannelOnRaster(c.f), c.on) << c.f;
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RxStatus, ThresholdListFollowsTheWantedKinds) {
    const Result r = OnRf([] {
        Db0().Load();
        IOTXRX_InitLevels();
        EXPECT_EQ(List().count, 0u);  // nothing wanted, alarm off
        // Even an empty list is sent to the DSP: one message 41 whose last word, the count, is 0.
        const auto start = Sent(41);
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(dsptest::Words(start[0]).back(), 0);

        // The sixth field is 1, so the squelch level comes from the configured index 2 (-104) and
        // the -100 in the last field plays no part. Compare the explicit level further down, where
        // the sixth field is 0.
        const IOTXRX_LevelConfig all{1, 2, 1, 1, 1, 1, -100};
        IOTXRX_ConfigureLevels(&all);
        IOTXRX_ThresholdList l = List();
        ASSERT_EQ(l.count, 4u);
        // selected (none: -119/-115), squelch of index 2 (-104, hysteresis 4),
        // second squelch (-120, 4), floor (-124/-120)
        EXPECT_EQ(std::vector<int16_t>(l.low, l.low + 4), (std::vector<int16_t>{-119, -108, -124, -124}));
        EXPECT_EQ(std::vector<int16_t>(l.high, l.high + 4), (std::vector<int16_t>{-115, -104, -120, -120}));
        EXPECT_EQ(std::vector<uint8_t>(l.kind, l.kind + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
        // This level is in tenths, while the list holds whole units: -104 in the list is -1040
        // here and in the words sent to the DSP.
        EXPECT_EQ(IOTXRX_ConfiguredSquelchLevel(), -1040);
        const auto w = dsptest::Words(Sent(41).back());
        ASSERT_EQ(w.size(), 17u);  // 1, ten pair values, five zeros, the count
        EXPECT_EQ(w[0], 1);
        // The pairs follow word 0, low before high. Entry 0 has its low in word 1 (-119 * 10), and
        // entry 1 has its high in word 4 (-104 * 10). Word 9 starts the fifth pair, which is
        // unused with four entries and so stays 0. The cast restores the sign of the 16-bit words.
        EXPECT_EQ(static_cast<int16_t>(w[1]), -1190);
        EXPECT_EQ(static_cast<int16_t>(w[4]), -1040);
        EXPECT_EQ(w[9], 0);
        EXPECT_EQ(w[16], 4);

        // The explicit level, and the alarm when the configuration enables it.
        Db0().Set(0x002B15, {1}).Load();
        // The levels have to be initialised again after the new database is loaded. This also
        // drops the four kinds wanted before, so the alarm is the only entry left.
        IOTXRX_InitLevels();
        l = List();
        ASSERT_EQ(l.count, 1u);
        EXPECT_EQ(l.kind[0], IOTXRX_THRESHOLD_ALARM);
        EXPECT_EQ(l.low[0], -50);
        const IOTXRX_LevelConfig explicit_level{1, 0, 0, 1, 0, 0, -100};
        IOTXRX_ConfigureLevels(&explicit_level);
        l = List();
        // Two wanted kinds plus the alarm, which stays in the list although the configuration
        // passed in does not ask for it.
        ASSERT_EQ(l.count, 3u);
        EXPECT_EQ(l.high[0], -100);
        // The explicit -100 less the hysteresis of 4.
        EXPECT_EQ(l.low[1], -104);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RxStatus, MandatoryThresholdValuesMissingStopTheRadio) {
    const Result r = OnRf([] {
        // Short puts a length byte in front of the values, so the read of this field yields just
        // two of them. The initialisation then stops instead of going on with an incomplete set.
        Db0().Short(0x002A0C, 0, {4, 4}).Load();
        IOTXRX_InitLevels();
    });
    EXPECT_TRUE(r.fatal);
}

TEST(RxStatus, IndexSelectionKeepsTheMoreSensitiveLevel) {
    const Result r = OnRf([] {
        Db0().Load();  // selectable levels: 0 -118, 1 -115, 2 -112, 3 -108
        IOTXRX_InitLevels();
        // Index 1 (-115) replaces index 2 (-112) because its level is lower, that is, more
        // sensitive. Index 3 (-108) is then ignored. The order of the calls does not matter until
        // the selection is cleared, after which index 3 is accepted.
        IOTXRX_SelectLevelIndex(2);
        IOTXRX_SelectLevelIndex(1);
        EXPECT_EQ(IOTXRX_SelectedIndexForTest(), 1u);
        IOTXRX_SelectLevelIndex(3);
        EXPECT_EQ(IOTXRX_SelectedIndexForTest(), 1u);
        IOTXRX_ClearLevelIndex();
        IOTXRX_SelectLevelIndex(3);
        EXPECT_EQ(IOTXRX_SelectedIndexForTest(), 3u);
        const IOTXRX_LevelConfig selected{0, 0, 1, 0, 0, 1, 0};
        IOTXRX_ConfigureLevels(&selected);
        // With just the selected kind wanted, entry 0 takes its high value from index 3, the index
        // that is still selected.
        EXPECT_EQ(List().high[0], -108);
    });
    EXPECT_FALSE(r.fatal);
    // Index 3 is the last one accepted. Index 4 is stopped with code 995 and is not clamped.
    const Result bad = OnRf([] { IOTXRX_SelectLevelIndex(4); });
    EXPECT_TRUE(bad.fatal);
    EXPECT_EQ(bad.code, 995u);
}

TEST(RxStatus, OverridePairIsUsedOnce) {
    const Result r = OnRf([] {
        Db0().Load();
        IOTXRX_InitLevels();
        // The pair is a level and a hysteresis: high is -90 and low is -90 - 6 = -96. It has to be
        // set before the configuration call that is to use it.
        IOTXRX_OverrideSquelchLevel(-90, 6);
        const IOTXRX_LevelConfig squelch{1, 0, 0, 0, 0, 1, 0};
        IOTXRX_ConfigureLevels(&squelch);
        EXPECT_EQ(List().low[0], -96);
        EXPECT_EQ(List().high[0], -90);
        // The same configuration again finds the override used up and returns to configured index
        // 0, -116 with hysteresis 4.
        IOTXRX_ConfigureLevels(&squelch);
        EXPECT_EQ(List().low[0], -120);
        EXPECT_EQ(List().high[0], -116);
    });
    EXPECT_FALSE(r.fatal);
}

// One call of a monitor. The fields stand in the order of the callback's parameters, so the
// callbacks can fill it with a plain brace list.
struct Seen {
    int16_t level;
    uint32_t source, kind, state;
};
// Kept at namespace scope because the monitor callbacks capture nothing. The test clears them
// first, so that a repeated run does not count old calls.
std::vector<Seen> g_any, g_filtered, g_quiet;

TEST(RxStatus, MonitorsBySourceFilterAndReportingState) {
    const Result r = OnRf([] {
        g_any.clear();
        g_filtered.clear();
        g_quiet.clear();
        IOTXRX_InitLevels();
        const IOTXRX_LevelConfig squelch{1, 0, 0, 0, 1, 1, 0};
        IOTXRX_ConfigureLevels(&squelch);
        // The arguments after the callback are a source filter, a kind and the reporting state.
        // Filter 0 lets every source through; the second monitor hears 450000000 and nothing else;
        // the third starts with state 0 and stays silent until reports are enabled.
        IOTXRX_AddLevelMonitor([](int16_t l, uint32_t s, uint32_t k, uint32_t st) { g_any.push_back({l, s, k, st}); },
                               0, 6, 1);
        IOTXRX_AddLevelMonitor(
            [](int16_t l, uint32_t s, uint32_t k, uint32_t st) { g_filtered.push_back({l, s, k, st}); }, 450000000, 3, 1);
        IOTXRX_AddLevelMonitor([](int16_t l, uint32_t s, uint32_t k, uint32_t st) { g_quiet.push_back({l, s, k, st}); },
                               0, 1, 0);
        IOTXRX_FullLevelReport(-700, 440000000, 1);
        IOTXRX_FullLevelReport(-800, 450000000, 2);
        ASSERT_EQ(g_any.size(), 2u);
        EXPECT_EQ(g_any[0].kind, 1u);  // kind 6 is stored as 1
        EXPECT_EQ(g_any[0].state, IOTXRX_LEVEL_ABOVE);
        EXPECT_EQ(g_any[1].state, IOTXRX_LEVEL_BELOW);
        ASSERT_EQ(g_filtered.size(), 1u);
        EXPECT_EQ(g_filtered[0].source, 450000000u);
        // The same report of -800 is below for the first monitor and above for this one, since
        // each monitor is judged by the threshold of its own kind (1 and 3).
        EXPECT_EQ(g_filtered[0].state, IOTXRX_LEVEL_ABOVE);
        EXPECT_TRUE(g_quiet.empty());
        IOTXRX_EnableLevelReports();
        // The first and third monitors both take this report, as neither filters by source. That
        // brings the first to three calls in all.
        IOTXRX_FullLevelReport(-800, 1, 0);
        EXPECT_EQ(g_quiet.size(), 1u);
        IOTXRX_RemoveLevelMonitor(nullptr);  // free entries are not callbacks
        EXPECT_EQ(g_any.size(), 3u);
    });
    EXPECT_FALSE(r.fatal);
}

// Each N gives a separate function with its own address, which is what makes the listeners
// distinct to the table.
template <int N>
void Listener(int16_t, uint32_t, uint32_t) {}

TEST(RxStatus, ListenerTableHoldsEightDistinctEntries) {
    // An entry is the pair of event and callback: Listener<0> under events 1 and 2 takes two
    // places, while the repeated pair takes none. Nine calls therefore fill exactly eight entries.
    const Result r = OnRf([] {
        IOTXRX_InitLevels();
        IOTXRX_AddEventListener(1, Listener<0>);
        IOTXRX_AddEventListener(1, Listener<0>);  // the same pair again: one entry
        IOTXRX_AddEventListener(2, Listener<0>);
        IOTXRX_AddEventListener(1, Listener<1>);
        IOTXRX_AddEventListener(1, Listener<2>);
        IOTXRX_AddEventListener(1, Listener<3>);
        IOTXRX_AddEventListener(1, Listener<4>);
        IOTXRX_AddEventListener(1, Listener<5>);
        IOTXRX_AddEventListener(1, Listener<6>);  // the eighth entry
    });
    EXPECT_FALSE(r.fatal);
    // Nine distinct pairs: the first eight fill the table and the ninth stops the radio.
    const Result full = OnRf([] {
        IOTXRX_InitLevels();
        IOTXRX_AddEventListener(1, Listener<0>);
        IOTXRX_AddEventListener(1, Listener<1>);
        IOTXRX_AddEventListener(1, Listener<2>);
        IOTXRX_AddEventListener(1, Listener<3>);
        IOTXRX_AddEventListener(1, Listener<4>);
        IOTXRX_AddEventListener(1, Listener<5>);
        IOTXRX_AddEventListener(1, Listener<6>);
        IOTXRX_AddEventListener(1, Listener<7>);
        IOTXRX_AddEventListener(1, Listener<8>);
    });
    EXPECT_TRUE(full.fatal);
}

TEST(RxStatus, StatisticsRecordEachSignalOncePerCycle) {
    const Result r = OnRf([] {
        cyg_thread_delay(2);  // a cycle needs a start time after 0
        RXSTAT_Stats.create();
        EXPECT_EQ(RXSTAT_Stats.signal_count(), 8);
        EXPECT_STREQ(RXSTAT_Stats.names()[5], "DIG_SYNC_VALID");
        // The order matters from here: marks count only after RXSTAT_RX_ON has opened a cycle, and
        // within a cycle just the first mark of a signal is recorded. Two marks of RXSTAT_SUB_SIG
        // therefore give one sample.
        RXSTAT_Stats.restart();
        RXSTAT_Stats.mark(RXSTAT_SUB_SIG);  // before any cycle: nothing
        EXPECT_EQ(RXSTAT_Stats.read(RXSTAT_SUB_SIG)->samples, 0u);
        RXSTAT_Stats.mark(RXSTAT_RX_ON);
        cyg_thread_delay(2);
        RXSTAT_Stats.mark(RXSTAT_SUB_SIG);
        RXSTAT_Stats.mark(RXSTAT_SUB_SIG);
        EXPECT_EQ(RXSTAT_Stats.read(RXSTAT_SUB_SIG)->samples, 1u);
        RXSTAT_Stats.destroy();
        EXPECT_EQ(RXSTAT_Stats.signal_count(), 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RxStatus, SquelchRecordsByKind) {
    const Result r = OnRf([] {
        Db0().Load();
        RFCAL_LoadLevelTables();
        IOTXRX_InitSquelch();
        // Clears whatever the initialisation sent, so that sent[0] to sent[5] below match the six
        // IOTXRX_SetSquelch calls in order. Setting the override sends no record itself.
        Dsp().ClearLog();
        IOTXRX_SetSquelch(2, 1, 0);   // band 6, bandwidth 1: 5250
        // Kind 3 adds 5000 to the bandwidth's base and takes off 500 per level. Here 3250 + 5000 -
        // 20 * 500 is -1750, which is held at 0; the next call gives 7750 + 5000 - 4 * 500 =
        // 10750.
        IOTXRX_SetSquelch(3, 0, 20);  // 3250 + 5000 - 10000 < 0: 0
        IOTXRX_SetSquelch(3, 2, 4);   // 7750 + 5000 - 2000
        IOTXRX_SetSquelch(0, 1, 2);   // position 2 of kind 1
        IOTXRX_OverrideSquelchPair(14, 0);
        IOTXRX_SetSquelch(1, 2, 8);   // the override replaces the pair once
        IOTXRX_SetSquelch(1, 2, 8);
        const auto sent = Sent(69);
        ASSERT_EQ(sent.size(), 6u);
        EXPECT_EQ(dsptest::Words(sent[0]), (std::vector<uint16_t>{1, 5250, 32767, 26029, 10}));
        EXPECT_EQ(dsptest::Words(sent[1]), (std::vector<uint16_t>{0, 0, 32767, 26029, 10}));
        EXPECT_EQ(dsptest::Words(sent[2]), (std::vector<uint16_t>{2, 10750, 32767, 26029, 10}));
        RFCAL_Selection s;
        // The expected values come from the calibration lookups themselves. Selecting and reading
        // share one current selection, so each read must directly follow its own select; the
        // records were captured before this and are not affected.
        RFCAL_SelectPosition(1, 2);
        RFCAL_GetSelection(&s);
        EXPECT_EQ(dsptest::Words(sent[3]),
                  (std::vector<uint16_t>{1, static_cast<uint16_t>(s.base), static_cast<uint16_t>(s.total), 30867, 38}));
        RFCAL_Selection pair;
        RFCAL_ValuePair(14, 0, &pair);
        EXPECT_EQ(dsptest::Words(sent[4])[1], static_cast<uint16_t>(pair.base));
        RFCAL_SelectValue(8, 2);
        RFCAL_GetSelection(&s);
        EXPECT_EQ(dsptest::Words(sent[5])[1], static_cast<uint16_t>(s.base));
        // Each squelch record 69 is accompanied by one message 70.
        EXPECT_EQ(Sent(70).size(), 6u);
        uint32_t kind, bw, level;
        IOTXRX_GetSquelch(&kind, &bw, &level);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(level, 8u);
    });
    EXPECT_FALSE(r.fatal);
    struct Bad {
        const char* board;
        uint32_t kind, bandwidth, level;
    };
    // Apart from the first row, each row breaks one limit: kind 3 accepts level 20 but not 21,
    // kind 1 accepts 8 but not 7, kind 0 accepts 2 but not 3, and neither kind 4 nor bandwidth 3
    // exists.
    const Bad bad[] = {
        {"QXDB4-PVL1-K1", 2, 0, 0},  // band 0 has no squelch row
        {"QXDB4-PUC1-K1", 3, 0, 21},
        {"QXDB4-PUC1-K1", 1, 0, 7},
        {"QXDB4-PUC1-K1", 0, 0, 3},
        {"QXDB4-PUC1-K1", 4, 0, 0},
        {"QXDB4-PUC1-K1", 2, 3, 0},
    };
    for (const Bad& b : bad) {
        // Static, so the body can read it without a capture. It must be assigned before OnRf runs
        // that body.
        static Bad current;
        current = b;
        const Result stop = OnRf([] {
            // OnRf has already set the band-6 board, so the row's own board replaces it here,
            // before the level tables are loaded.
            SetBoard(current.board);
            RFCAL_LoadLevelTables();
            IOTXRX_SetSquelch(current.kind, current.bandwidth, current.level);
        });
        EXPECT_TRUE(stop.fatal) << b.board << " kind " << b.kind << " level " << b.level;
    }
}

TEST(RxStatus, MeasurementCallbackRunsOnceInTheIoHiTask) {
    static int calls;
    const Result r = OnRf([] {
        calls = 0;
        IOTXRX_CallFromIoHi([](const uint32_t* result) {
            EXPECT_EQ(result[0], 0u);
            ++calls;
        });
        // The request only queues the callback; it runs when the test works off the task's queue.
        // Cancelling afterwards must not run it a second time.
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        EXPECT_EQ(calls, 1);
        IOTXRX_CancelMeasurement(nullptr);
        EXPECT_EQ(calls, 1);
    });
    EXPECT_FALSE(r.fatal);
}

// The posted restart of the level measurement runs in the "IO_HI task":
// nothing reaches the DSP before, one message 70 after, and the squelch
// report is cleared.
TEST(RxStatus, LevelRestartIsPostedToTheIoHiTask) {
    const Result r = OnRf([] {
        // Sets up a squelch report to be cleared: DSP message 5 is delivered and then handled in
        // the "CP task" queue. RFCAL_GetSquelchReport returns 0 while a report is held and 1 when
        // there is none.
        Dsp().SendMessage(5, dsptest::Be({1}));
        dsptest::Settle(5);
        RunCalls(OS_TASK_CP);
        uint8_t value = 9;
        ASSERT_EQ(RFCAL_GetSquelchReport(&value), 0);
        const size_t before = Sent(70).size();
        IOTXRX_PostLevelRestart();
        EXPECT_EQ(Sent(70).size(), before);
        EXPECT_EQ(RFCAL_GetSquelchReport(&value), 0);
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        EXPECT_EQ(Sent(70).size(), before + 1);
        EXPECT_EQ(RFCAL_GetSquelchReport(&value), 1);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// The RF start on the default database 0 of a band-6 board: every load runs
// without a report or a stop.
TEST(RfStart, DefaultDatabaseStartsClean) {
    const Result r = OnRf([] {
        Db0().Load();
        // Clears the error log after the database load, so that the count checked below covers the
        // RF start steps alone.
        SYSERR_ResetForTest();
        RFCAL_LoadTxDspSets();
        FPGA_Start();
        IOTXRX_LoadRxModeScales();
        RFCAL_LoadLevelTables();
        RXSTAT_CreateStats();
        IOTXRX_InitLevels();
        IOTXRX_InitSquelch();
        IOTXRX_SetSquelch(2, 0, 0);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(RFCAL_LevelDefaultsInUse(), 0);
        EXPECT_EQ(PowerStateDefaults(), 0);
        FPGA_Stop();
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

TEST(RfStart, MissingMandatoryEntriesStopTheStart) {
    struct Case {
        const char* what;
        std::function<void(Db0&)> edit;
        std::function<void()> load;
    };
    // Each row pairs one edit with the load that must stop on it. Two entries in table 0x2E leave
    // 0 and 1, so entry 2 is absent. In the last row the second frequency, 402 MHz, is below the
    // first, 403 MHz, and the curve needs rising points.
    static const std::vector<Case> cases = {
        {"filter scale entry 2", [](Db0& d) { d.Entries(0x2E, 2); }, [] { IOTXRX_LoadRxModeScales(); }},
        {"two configured levels", [](Db0& d) { d.Short(0x002A0B, 0, {116, 110}); }, [] { IOTXRX_InitLevels(); }},
        {"seven ramp shapes", [](Db0& d) { d.Entries(0x50, 7); }, [] { IOTXRX_LoadPowerData(); }},
        {"front-end frequencies out of order",
         [](Db0& d) { d.Set(0x002A00, {403000000, 402000000, 427000000, 439000000, 450000000}); },
         [] { RFCAL_LoadReceiverCurves(); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        static size_t current;
        current = i;
        const Result r = OnRf([] {
            // A fresh default configuration for each boot, so edits do not add up across cases.
            // The edit must come before Load, which builds the image from the configuration as it
            // stands.
            Db0 d;
            cases[current].edit(d);
            d.Load();
            cases[current].load();
        });
        EXPECT_TRUE(r.fatal) << cases[i].what;
    }
}

}  // namespace

namespace {

TEST(RxStatus, SpurFlagOfTheCurrentReceiveObjectIsWrittenLive) {
    const Result r = OnRf([] {
        FPGA_Start();
        EXPECT_EQ(IOTXRX_UpdateSpurFlag(), 0);  // no receive object
        // The record's profile: front end, switches and correction from the curves.
        Db0().Load();
        RFCAL_LoadReceiverCurves();
        // 128000 * 3400 is 435200000, an exact multiple of the raster, so the spur flag must
        // become 1. The local oscillator lies 45.1 MHz higher, at 480300000.
        const IOTXRX_RxRecord rec{128000u * 3400, 0, 0, 0, 1};
        IOTXRX_SequenceObject* object = IOTXRX_CreateRxObject(&rec);
        ASSERT_NE(object, nullptr);
        FPGA_RxProfileRecord profile{};
        const uint32_t lo = RFCAL_BuildRxRecord(&rec, &profile);
        EXPECT_EQ(lo, 128000u * 3400 + 45100000);  // band 6: high side
        EXPECT_EQ(profile.switch_a, 1);
        EXPECT_EQ(profile.switch_b, 0);
        EXPECT_EQ(profile.front_end, RFCAL_FrontEndSetting(rec.frequency));
        EXPECT_EQ(profile.level_correction, RFCAL_LevelCorrectionAt(rec.frequency));
        ASSERT_TRUE(IOTXRX_ApplyRxRecord(object, &rec));
        // Loading makes the object the current receive object. Without this step the update would
        // find none and return 0, as at the top of the test.
        ASSERT_EQ(IOTXRX_LoadRxObject(object), 1u);
        EXPECT_EQ(IOTXRX_UpdateSpurFlag(), 1);
        EXPECT_EQ(IOTXRX_ObjectRxRecord(object)->spur, 1);
        // The flag is held in three places that must agree: the object's record, bit 18 of word 14
        // in its image, and the same word of the active slot in the FPGA shadow.
        EXPECT_EQ(IOTXRX_ObjectRxImage(object)->word[14] >> 18 & 1u, 1u);
        uint32_t bank = 0;
        ASSERT_EQ(FPGA_RxSlotBank(FPGA_RxActiveSlot(), &bank), 1u);
        // A bank is 16 words long, so word 14 of bank 2, for example, is at index 2 * 16 + 14 =
        // 46.
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 14] >> 18 & 1u, 1u);
        FPGA_Stop();
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

}  // namespace

// The detector as call processing sees it: a result counts only when it
// arrived after the last (re)start, and a stop forgets it.
TEST(RxStatus, DetectorResultOnlySinceTheLastStart) {
    const Result r = OnRf([] {
        Db0().Load();
        RFCAL_LoadLevelTables();
        IOTXRX_InitSquelch();
        // The marker is neither 0 nor 1, so the check after the first start also shows that a read
        // without a result (return value 1) leaves the output untouched.
        uint8_t result = 0xAA;
        IOTXRX_NotifySampleListeners(1);  // before any start: not ours
        IOTXRX_DetectorStart();
        EXPECT_EQ(IOTXRX_ReadDetectorResult(&result), 1u);
        EXPECT_EQ(result, 0xAA);
        IOTXRX_NotifySampleListeners(1);
        ASSERT_EQ(IOTXRX_ReadDetectorResult(&result), 0u);
        EXPECT_EQ(result, 1);
        // A newer result replaces the older one. A result of 0 is still a result: the read returns
        // 0 for success and hands over the 0.
        IOTXRX_NotifySampleListeners(0);
        ASSERT_EQ(IOTXRX_ReadDetectorResult(&result), 0u);
        EXPECT_EQ(result, 0);
        IOTXRX_DetectorStart();  // a restart forgets the last result
        EXPECT_EQ(IOTXRX_ReadDetectorResult(&result), 1u);
        IOTXRX_NotifySampleListeners(1);
        IOTXRX_DetectorStop();
        EXPECT_EQ(IOTXRX_ReadDetectorResult(&result), 1u);
        IOTXRX_NotifySampleListeners(1);  // after the stop nothing is kept
        EXPECT_EQ(IOTXRX_ReadDetectorResult(&result), 1u);

        // The level reporting block maps field for field onto the level list
        // (the constant word is not a field of it).
        IOTXRX_InitLevels();
        // The 5 is the constant word. Without it the fields are 1, 2, 1, 1, 1, 1, -100, the same
        // as the full level configuration tested earlier, hence again four entries and -1040.
        const IOTXRX_LevelReportSettings settings{1, 2, 1, 5, 1, 1, 1, -100};
        IOTXRX_ConfigureLevelReports(&settings);
        EXPECT_EQ(List().count, 4u);
        EXPECT_EQ(IOTXRX_ConfiguredSquelchLevel(), -1040);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace rx_status_test
