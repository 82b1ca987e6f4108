// Transmitter power levels, ramp tables and the DSP's level reports: the
// level record, the power data fallbacks (and the ramp-handle faults they
// used to hit), the allowed level, and what each level report feeds.
#include <gtest/gtest.h>

#include "rf_support.h"

namespace rf_power_test {

using namespace rftest;

namespace {

// Returns a copy of the state at the time of the call. A test that changes the power data
// afterwards has to call it again to see the effect.
IOTXRX_PowerState PowerState() {
    IOTXRX_PowerState s;
    IOTXRX_GetPowerStateForTest(&s);
    return s;
}

TEST(RfPower, TopRowIsAlwaysFullPowerAndRowZeroNone) {
    const Result r = OnRf([] {
        // Curve 3 is set far above the 10-bit limit and curve 0 to nothing, so that rows 4 and 1
        // show the cap and the zero. Neither value makes the data inconsistent, so the defaults
        // must not be used.
        Db0().Set(0x002800, 3, {5000, 9000}).Set(0x002800, 0, {0, 0}).Load();
        IOTXRX_LoadPowerData();
        ASSERT_EQ(PowerState().defaults, 0);
        IOTXRX_LevelRecord rec{};
        // Rows 0 and 5 do not come from a curve, so they have to read 0 and 1023 at every
        // frequency tried. Row 4 takes curve C3 and row 1 takes curve C0, one index lower than the
        // row.
        for (uint32_t f : {403000000u, 420000000u, 450000000u, 600000000u}) {
            IOTXRX_LevelRecordForFrequency(f, &rec);
            EXPECT_EQ(rec.level[0], 0) << f;
            EXPECT_EQ(rec.level[5], 1023) << f;
            EXPECT_EQ(rec.level[4], 1023) << f;  // curve C3 capped
            EXPECT_EQ(rec.level[1], 0) << f;     // curve C0 at 0
            EXPECT_EQ(rec.byte0, 255);
            EXPECT_EQ(rec.byte1, 128);           // C4 flat at 128
        }
        IOTXRX_LevelRecordForFrequency(450000000, &rec);
        EXPECT_EQ(rec.level[2], 345);
    });
    EXPECT_FALSE(r.fatal);
}

// Inconsistent power data falls back to the defaults as a whole: level
// bytes 128, the two built-in ramps, ramp indexes {0, 0, 1, 1, 1, 1} and
// flat curves of 200.
void ExpectDefaults() {
    // Checks several parts of the state together, since a fallback that replaced just the broken
    // part would leave loaded values beside the defaults.
    const IOTXRX_PowerState s = PowerState();
    EXPECT_EQ(s.defaults, 1);
    EXPECT_EQ(std::vector<uint8_t>(s.a, s.a + 6), std::vector<uint8_t>(6, 128));
    EXPECT_EQ(std::vector<uint32_t>(s.r, s.r + 6), (std::vector<uint32_t>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(s.points, 2u);
    EXPECT_NE(IOTXRX_RampBank(s.handle[0]), FPGA_NO_BANK);
    EXPECT_NE(IOTXRX_RampBank(s.handle[1]), FPGA_NO_BANK);
    IOTXRX_LevelRecord rec{};
    // The default curves are flat, so any frequency would give 200 here.
    IOTXRX_LevelRecordForFrequency(430000000, &rec);
    EXPECT_EQ(rec.level[2], 200);
    EXPECT_EQ(rec.byte1, 0);  // no C4
}

TEST(RfPower, InconsistentPowerDataFallsBackToDefaults) {
    struct Case {
        const char* what;
        std::function<void(Db0&)> edit;
    };
    // Each case breaks one thing in otherwise good data: a count that is too small, two lengths
    // that do not match, an entry that is too short, or an index outside the six ramps.
    const std::vector<Case> cases = {
        {"one curve frequency", [](Db0& d) { d.Set(0x002903, {403000000}); }},
        {"curve length differs", [](Db0& d) { d.Set(0x002800, 2, {560, 585, 600}); }},
        {"C4 length differs", [](Db0& d) { d.Set(0x002902, {128}); }},
        {"level bytes short", [](Db0& d) { d.Short(0x002900, 0, {120, 124}); }},
        {"ramp index above 5", [](Db0& d) { d.Set(0x004F00, {0, 0, 1, 1, 1, 6}); }},
        {"ramp entry incomplete", [](Db0& d) { d.Short(0x005000, 1, {0, 1, 2}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = OnRf([&c] {
            // A new Db0 for every case keeps the edits from adding up, so the fallback is caused
            // by the one edit named in the trace.
            Db0 d;
            c.edit(d);
            d.Load();
            IOTXRX_LoadPowerData();
            ExpectDefaults();
            IOTXRX_ReleaseTxData();
            // Data found bad after some ramps were loaded could leave their banks taken. Only bit
            // 0 of the map may remain, which does not belong to the ramps.
            EXPECT_EQ(FPGA_BankMap, 1u);  // every ramp bank given back
        });
        EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
    }
}

TEST(RfPower, OneRampEntryLeavesTheSecondIndexWithoutABank) {
    const Result r = OnRf([] {
        // One ramp entry counts as usable data and does not bring in the defaults. The second ramp
        // index simply gets handle 0, which means no ramp.
        Db0().Entries(0x50, 1).Load();
        IOTXRX_LoadPowerData();
        const IOTXRX_PowerState s = PowerState();
        EXPECT_EQ(s.defaults, 0);
        EXPECT_EQ(s.handle[1], 0u);
        FPGA_TxProfileRecord rec{};
        IOTXRX_LevelRecord levels{};
        IOTXRX_LevelRecordForFrequency(420000000, &levels);
        IOTXRX_BuildLevelProfile(1, &levels, &rec);  // ramp index 0
        EXPECT_EQ(rec.ramp_bank, IOTXRX_RampBank(s.handle[0]));
        // Handle 0 must come through as FPGA_NO_BANK in the profile. Used as a slot number it
        // would point to a ramp that was not loaded.
        IOTXRX_BuildLevelProfile(2, &levels, &rec);  // ramp index 1: none
        EXPECT_EQ(rec.ramp_bank, FPGA_NO_BANK);
        // There is no bank to write the new ramp into, so the rewrite answers 0 and the release
        // afterwards still balances the map.
        EXPECT_EQ(IOTXRX_RewriteLevelRamp(3, IOTXRX_DefaultRamp(1), 7), 0u);
        IOTXRX_ReleaseTxData();
        EXPECT_EQ(FPGA_BankMap, 1u);
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

TEST(RfPower, OneRampEntryThroughTheFpgaStartAndStop) {
    const Result r = OnRf([] {
        Db0().Entries(0x50, 1).Load();
        // The start loads the power data on its own, so the same single entry goes through the
        // normal path here. After the stop the map is 0 and not 1, because the bank behind bit 0
        // is given back as well.
        FPGA_Start();
        EXPECT_EQ(PowerState().handle[1], 0u);
        FPGA_Stop();
        EXPECT_EQ(FPGA_BankMap, 0u);
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

TEST(RfPower, AllowedLevelIsWrittenLiveIntoTheActiveBank) {
    const Result r = OnRf([] {
        Db0().Load();
        FPGA_Start();
        const IOTXRX_TxRecord request{430000000, 0, 5};
        IOTXRX_LevelRecord levels{};
        IOTXRX_Transmitter tx{};
        // The build fills the record and the bank image from the request, and the commit puts them
        // into the FPGA. The commit has to come before the cap, since the cap change is looked for
        // in the bank of the active slot.
        ASSERT_EQ(IOTXRX_BuildTxObject(&request, &tx, &levels), 1u);
        ASSERT_EQ(IOTXRX_CommitTx(&request, &levels, &tx), 1u);
        uint32_t bank = 0;
        ASSERT_EQ(FPGA_TxSlotBank(FPGA_TxActiveSlot(), &bank), 1u);
        // The request asks for level 5, and the cap of 2 moves the transmitter to row 2 without
        // another commit.
        EXPECT_EQ(IOTXRX_SetPowerCap(2, &request, &levels, &tx), 1u);
        const uint32_t ramp = IOTXRX_RampBank(PowerState().handle[1]);  // row 2 uses ramp index 1
        // Word 12 holds the ramp bank in bits 28-31, the level in bits 16-25 and the two level
        // bytes below. For example, ramp bank 3 with level 345 and both bytes at 124 would give
        // 0x31597C7C.
        const uint32_t want = ramp << 28 | (uint32_t{levels.level[2]} & 0x3FF) << 16 | 124u << 8 | 124u;
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 12], want);
        // The object's image has to follow the live bank, or the next load would bring the old
        // level back.
        EXPECT_EQ(tx.image.word[12], want);
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 14] & 0xFF, 255u);
        // Level bytes and the switch change the live bank too.
        EXPECT_EQ(IOTXRX_SetLevelByteA(77, 2, &tx), 1u);
        // Level byte A sits in bits 0-7 of word 12, so setting it changes the active bank at once.
        // The stored value of row 2 is changed too, as the getter shows.
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 12] & 0xFF, 77u);
        EXPECT_EQ(IOTXRX_GetLevelByteA(2), 77);
        EXPECT_EQ(IOTXRX_SetTxSwitch(1, &tx), 1u);
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 15] >> 21 & 1u, 1u);
        FPGA_Stop();
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

TEST(RfPower, SevenRampTablesTheSeventhFindsNoSlot) {
    const Result r = OnRf([] {
        IOTXRX_RampInit();
        // Six slots exist, and a load returns the handle of the slot it took, counted from 1. That
        // leaves 0 free to mean failure, which the seventh load gets.
        for (uint32_t h = 1; h <= 6; ++h) EXPECT_EQ(IOTXRX_RampLoad(IOTXRX_DefaultRamp(0), h), h);
        EXPECT_EQ(IOTXRX_RampLoad(IOTXRX_DefaultRamp(0), 7), 0u);
        const uint8_t* fast = IOTXRX_DefaultRamp(0);
        // The fast ramp has 64 steps and reaches full scale at step 31, then stays there.
        for (uint32_t k = 31; k < 64; ++k) EXPECT_EQ(fast[k], 255) << k;
        EXPECT_LT(fast[30], 255);
        EXPECT_EQ(fast[0], 0);
        EXPECT_EQ(IOTXRX_DefaultRamp(1)[63], 255);
        // Bank words: four bytes each, the first in bits 0-7.
        const uint32_t bank = IOTXRX_RampBank(1);
        // Sixty-four steps at four to a word fill the 16 words of a bank. Word 15 holds steps 60
        // to 63, all at 255.
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 15], 0xFFFFFFFFu);
        EXPECT_EQ(FPGA_Shadow[bank * 16 + 0] & 0xFF, 0u);
        IOTXRX_RampRelease(2);
        EXPECT_EQ(IOTXRX_RampBank(2), FPGA_NO_BANK);
        EXPECT_EQ(IOTXRX_RampRewrite(2, fast, 0), 0u);
        // The handle is that of the slot just freed, 2, and not the number passed in, 8. Callers
        // have to keep the returned value.
        EXPECT_EQ(IOTXRX_RampLoad(fast, 8), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfPower, HandleZeroMeansNoRamp) {
    const Result r = OnRf([] {
        IOTXRX_RampInit();
        // Releasing handle 0 does nothing, so code that cleans up need not check whether a ramp
        // was loaded.
        IOTXRX_RampRelease(0);
        EXPECT_EQ(IOTXRX_RampRewrite(0, IOTXRX_DefaultRamp(0), 0), 0u);
        EXPECT_EQ(IOTXRX_RampBank(0), FPGA_NO_BANK);
    });
    EXPECT_FALSE(r.fatal);
    // A handle above the six slots stops the program instead of answering FPGA_NO_BANK, so callers
    // may pass 0 to 6 and nothing else.
    const Result bad = OnRf([] { IOTXRX_RampBank(7); });
    EXPECT_TRUE(bad.fatal);
}

TEST(RfPower, AllowedLevelCapsTheRowAndAnUnchangedCapAnswersZero) {
    const Result r = OnRf([] {
        Db0().Load();
        IOTXRX_LoadPowerData();
        const IOTXRX_TxRecord request{430000000, 0, 5};
        IOTXRX_LevelRecord levels{};
        IOTXRX_Transmitter tx{};
        EXPECT_EQ(IOTXRX_BuildTxObject(&request, &tx, &levels), 1u);
        EXPECT_EQ(tx.row, 5u);
        EXPECT_EQ(tx.record.level, 1023);
        // The level 5 in the request is kept and the row becomes the smaller of the two, 3. The
        // level and byte A are then taken from row 3.
        EXPECT_EQ(IOTXRX_SetPowerCap(3, &request, &levels, &tx), 1u);
        EXPECT_EQ(tx.row, 3u);
        EXPECT_EQ(tx.record.level, levels.level[3]);
        EXPECT_EQ(tx.record.byte_a, 128);
        EXPECT_EQ(IOTXRX_SetPowerCap(3, &request, &levels, &tx), 0u);
        // A cap above 5 is answered with 0, the same as an unchanged one. The cap read back is
        // still 3, so 0 means no more than that nothing was changed.
        EXPECT_EQ(IOTXRX_SetPowerCap(6, &request, &levels, &tx), 0u);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 3u);
        // A row above 5 is refused by the live apply as well.
        EXPECT_EQ(IOTXRX_ApplyLevel(6, &levels, &tx), 0u);
        EXPECT_EQ(tx.row, 3u);
        EXPECT_EQ(IOTXRX_ApplyLevel(1, &levels, &tx), 1u);
        EXPECT_EQ(tx.record.byte_a, 120);
        // The frequency hold lifts the cap at the commit.
        HoldAtReducedPower(3);
        // The commit works the row out again from the level 5 in the request. That is why the
        // transmitter goes from row 1, applied just above, straight back to row 5.
        IOTXRX_CommitTx(&request, &levels, &tx);
        EXPECT_EQ(tx.row, 5u);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 5u);
    });
    EXPECT_FALSE(r.fatal);
}

// The monitor that counts full reports, and what the front end kept.
int g_full_reports;
// The arguments are ignored, since the test compares the count before and after each message.
void CountFull(int16_t, uint32_t, uint32_t, uint32_t) { ++g_full_reports; }

TEST(RfPower, LevelReportsWhileSamplingIsOff) {
    const Result r = OnRf([] {
        IOTXRX_ResetSampling();
        g_full_reports = 0;
        IOTXRX_AddLevelMonitor(CountFull, 0, 1, 1);
        struct Case {
            uint16_t id;
            int full, index;
        };
        // Message 1 feeds both the monitors and the index, message 3 feeds the index alone, and
        // messages 2 and 4 feed neither. The level is updated by all four.
        const Case cases[] = {{1, 1, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 0}};
        int16_t level = -900;
        for (const Case& c : cases) {
            const int full_before = g_full_reports;
            int16_t l;
            uint32_t src, index_before, index_after;
            IOTXRX_LastIndexUpdateForTest(&l, &src, &index_before);
            // The message is two big-endian words, the threshold bits and then the signed level in
            // two's complement. A level of -900 is sent as 0xFC7C.
            Dsp().SendMessage(c.id, dsptest::Be({0, static_cast<uint16_t>(level)}));
            dsptest::Settle(3);
            EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u) << c.id;
            IOTXRX_LastIndexUpdateForTest(&l, &src, &index_after);
            EXPECT_EQ(g_full_reports - full_before, c.full) << c.id;
            EXPECT_EQ(static_cast<int>(index_after - index_before), c.index) << c.id;
            EXPECT_EQ(IOTXRX_GetLevel(), level) << c.id;
            // A different level for each message proves that it was this message that set it. The
            // last one sent is -930, the value that has to survive the blocked update below.
            level = static_cast<int16_t>(level - 10);
        }
        // While call processing blocks the update, the level stays.
        CP_SetRxLevelUpdateBlockedForTest(true);
        Dsp().SendMessage(2, dsptest::Be({0, static_cast<uint16_t>(-500)}));
        dsptest::Settle(3);
        RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(IOTXRX_GetLevel(), -930);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfPower, SamplingReportsTheWindowOnceThenItsChanges) {
    static std::vector<std::pair<uint32_t, uint32_t>> told;  // (kind, above)
    const Result r = OnRf([] {
        told.clear();
        IOTXRX_InitLevels();
        // Squelch (bit 0) and floor (bit 1) thresholds.
        const IOTXRX_LevelConfig config{1, 0, 0, 0, 1, 1, 0};
        IOTXRX_ConfigureLevels(&config);
        // These listeners record 0 instead of their kind. With the two added below, each kind has
        // two listeners, so a change of both kinds adds four entries.
        for (uint32_t kind : {1u, 3u}) {
            IOTXRX_AddEventListener(kind, [](int16_t, uint32_t, uint32_t above) { told.push_back({0, above}); });
        }
        IOTXRX_AddEventListener(1, [](int16_t, uint32_t, uint32_t above) { told.push_back({1, above}); });
        IOTXRX_AddEventListener(3, [](int16_t, uint32_t, uint32_t above) { told.push_back({3, above}); });
        IOTXRX_EnableLevelReports();
        IOTXRX_SetReportContext(446000000);
        auto report = [](uint16_t id, uint16_t bits) {
            Dsp().SendMessage(id, dsptest::Be({bits, static_cast<uint16_t>(-1000)}));
            dsptest::Settle(3);
            RunCalls(OS_TASK_IO_HI);
        };
        report(2, 3);  // nothing seen yet: no change
        EXPECT_TRUE(told.empty());
        // The bits 01 put squelch above its threshold and floor below. Both are told although
        // floor was not above before, because the first report of a window has no earlier state to
        // compare with.
        report(1, 1);  // the first report of the window: both pairs told
        EXPECT_EQ(IOTXRX_LevelStateForTest(1), IOTXRX_LEVEL_ABOVE);
        EXPECT_EQ(IOTXRX_LevelStateForTest(3), IOTXRX_LEVEL_BELOW);
        const size_t after_first = told.size();
        EXPECT_EQ(after_first, 4u);  // kind 1 (two listeners) above, kind 3 (two) below
        report(4, 1);  // unchanged
        EXPECT_EQ(told.size(), after_first);
        // The bits change from 01 to 10, so squelch goes below and floor goes above, and two
        // listeners for each make four more entries.
        report(4, 2);  // both changed
        EXPECT_EQ(told.size(), after_first + 4);
        EXPECT_EQ(IOTXRX_LevelStateForTest(3), IOTXRX_LEVEL_ABOVE);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfPower, FilterSelectionSendsTheKindsCodeAndScale) {
    const Result r = OnRf([] {
        Db0().Set(0x002E01, 2, {6500}).Load();
        IOTXRX_LoadRxModeScales();
        IOTXRX_SelectRxMode(2, 0);
        IOTXRX_SelectRxMode(1, 3);
        IOTXRX_SelectRxMode(7, 9);  // index above 8: nothing sent
        IOTXRX_SendTxScale(2);
        EXPECT_EQ(dsptest::Words(Sent(128)[0]), (std::vector<uint16_t>{4, 0}));
        // The scale is 32575000 divided by the database value, cut to a whole number: for 6500 it
        // is 5011, with the remainder dropped.
        EXPECT_EQ(dsptest::Words(Sent(7)[0]), (std::vector<uint16_t>{32575000 / 6500}));
        EXPECT_EQ(dsptest::Words(Sent(128)[1]), (std::vector<uint16_t>{2, 3}));
        EXPECT_EQ(dsptest::Words(Sent(7)[1]), (std::vector<uint16_t>{10085}));
        // Three selections were made and two messages were sent, which shows that the one with
        // index 9 was dropped without a trace.
        EXPECT_EQ(Sent(128).size(), 2u);
        EXPECT_EQ(dsptest::Words(Sent(8)[0]), (std::vector<uint16_t>{5000 * 42000 / 10000}));
    });
    EXPECT_FALSE(r.fatal);
    const Result missing = OnRf([] {
        // Too few entries here stop the program. The filter scales have no built-in defaults to
        // fall back on, unlike the power data.
        Db0().Entries(0x2E, 2).Load();
        IOTXRX_LoadRxModeScales();
    });
    EXPECT_TRUE(missing.fatal);
}

TEST(RfPower, AudioHoldKeepsModeZeroUntilTheLastReasonGoes) {
    const Result r = OnRf([] {
        IOTXRX_SetAudioRestoreMode(1);
        IOTXRX_AudioHoldOn(1);
        // The second reason is added to the hold but sends nothing, because mode 0 is already set.
        // The count of one message is what shows this.
        IOTXRX_AudioHoldOn(4);
        EXPECT_EQ(IOTXRX_AudioHoldFree(), 0u);
        ASSERT_EQ(Sent(34).size(), 1u);
        EXPECT_EQ(dsptest::Words(Sent(34)[0]), (std::vector<uint16_t>{0}));
        // One of the two reasons is still there, so no message may go out yet. Sending the restore
        // mode here would end the hold too early for the other user.
        IOTXRX_AudioHoldOff(1);
        EXPECT_EQ(Sent(34).size(), 1u);
        IOTXRX_AudioHoldOff(4);
        EXPECT_EQ(IOTXRX_AudioHoldFree(), 1u);
        EXPECT_EQ(dsptest::Words(Sent(34).back()), (std::vector<uint16_t>{1}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// Starts at 99, a value that is not the expected 0, so the check also proves that the callback was
// called.
uint32_t g_request_answer = 99;

TEST(RfPower, TransceiverRequestsSwitchTheRfMode) {
    const Result r = OnRf([] {
        FPGA_Start();
        const IOTXRX_RxRecord rx_rec{440000000, 1, 10, 0, 0};
        const IOTXRX_TxRecord tx_rec{440000000, 1, 2};
        IOTXRX_SequenceObject* rx = IOTXRX_CreateRxObject(&rx_rec);
        IOTXRX_SequenceObject* tx = IOTXRX_CreateTxObject(&tx_rec);
        ASSERT_TRUE(IOTXRX_ApplyRxRecord(rx, &rx_rec));
        ASSERT_TRUE(IOTXRX_ApplyTxRecord(tx, &tx_rec));
        EXPECT_EQ(IOTXRX_EnterIdle(nullptr, nullptr), 0u);  // already mode 0
        // Going idle takes no objects, so passing them is answered with 2, even though the mode is
        // already 0.
        EXPECT_EQ(IOTXRX_EnterIdle(tx, rx), 2u);
        const IOTXRX_Request mode2{2, tx, rx, [](const uint32_t* result) { g_request_answer = result[1]; }};
        EXPECT_EQ(IOTXRX_RunRequest(&mode2), 0u);
        EXPECT_EQ(g_request_answer, 0u);
        // Both objects were loaded: current and clean (a second load does nothing).
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), rx);
        EXPECT_EQ(IOTXRX_CurrentTxObject(), tx);
        // A load answers 0 when the object is current and unchanged. The mode change has therefore
        // loaded both objects itself, and the caller need not do so.
        EXPECT_EQ(IOTXRX_LoadRxObject(rx), 0u);
        EXPECT_EQ(IOTXRX_LoadTxObject(tx), 0u);
        EXPECT_EQ(FPGA_GetRfMode(), 2u);
        // No transmit-path user slot free: the transmitter cannot be seen off.
        uint8_t users[IOTXRX_TX_USERS];
        // Taking every user slot makes the wait for transmitter off fail, so the change to idle is
        // given up with 3. Once the slots are released the same change succeeds.
        for (uint8_t& u : users) {
            u = IOTXRX_NO_USER;
            IOTXRX_TakeTxUser(&u);
        }
        EXPECT_EQ(IOTXRX_EnterIdle(nullptr, nullptr), 3u);
        for (uint8_t& u : users) IOTXRX_ReleaseTxUser(&u, 0);
        const IOTXRX_Request idle{0, nullptr, nullptr, nullptr};
        EXPECT_EQ(IOTXRX_RunRequest(&idle), 0u);
        EXPECT_EQ(FPGA_GetRfMode(), 0u);
        const IOTXRX_Request other{5, nullptr, nullptr, nullptr};
        EXPECT_EQ(IOTXRX_RunRequest(&other), 1u);
        FPGA_Stop();
    });
    EXPECT_FALSE(r.fatal) << "stopped with " << r.code;
}

TEST(RfPower, MeasurementSequencesUseTheirOwnObjects) {
    const Result r = OnRf([] {
        // Both pools full: no object to be had.
        IOTXRX_SequenceObject* rx_taken = nullptr;
        // After the loops each pointer holds the last object made. They are kept so that one place
        // in each pool can be given back later.
        IOTXRX_SequenceObject* tx_taken = nullptr;
        while (IOTXRX_SequenceObject* o = IOTXRX_CreateRxObject(nullptr)) rx_taken = o;
        while (IOTXRX_SequenceObject* o = IOTXRX_CreateTxObject(nullptr)) tx_taken = o;
        // The sequence makes its own object at its first use. With the pool full it reports 78 for
        // receive and 95 for transmit and goes no further.
        IOTXRX_RxSequencePost(440000000, nullptr);
        EXPECT_TRUE(Reported(78));
        IOTXRX_TxSequencePost(440000000, nullptr);
        EXPECT_TRUE(Reported(95));
        IOTXRX_DeleteObject(rx_taken);
        IOTXRX_DeleteObject(tx_taken);
        // The update, then the receive-on request, run in the "IO_HI task".
        IOTXRX_RxSequencePost(440000000, nullptr);
        // The queued calls run but the FPGA sequence is not waited for, so the receive on is
        // started and not yet finished. The repost below depends on this: it finds the path busy
        // and is kept as the waiting request.
        RunCalls(OS_TASK_IO_HI);
        IOTXRX_CurrentRx cur{};
        ASSERT_TRUE(IOTXRX_CurrentRxObject(&cur));
        EXPECT_EQ(cur.record->frequency, 440000000u);
        EXPECT_EQ(cur.record->index, 10u);
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_on, 1);
        // The repost is a second receive-on request behind the first.
        IOTXRX_RxSequenceRepost(nullptr);
        RunCalls(OS_TASK_IO_HI);
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_waiting, 1);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace rf_power_test
