// The frequency synthesiser: words against an independent computation for
// every band, the spur offsets, rounding, the prescaler split, injection
// side, reference and modulation words, the parameter load with its
// defaults for stored zeros, and the lock monitors.
#include <gtest/gtest.h>

#include "radio_hw/fpga_support.h"
#include "radio_hw/synth_golden.h"

namespace synth_test {

namespace {

using namespace fpgatest;

// Each row boots its own board for its band code and tunes once, to receive or to transmit, so no
// state is carried from row to row. A failed ASSERT inside the lambda leaves just the lambda, and
// the loop goes on with the next row; a fatal stop of the board ends the whole test at the check
// after it.
TEST(SynthWords, GoldenWordsInEveryBand) {
    for (const synth_golden::Row& g : synth_golden::kRows) {
        const Result r = OnFpga(
            [&g] {
                // The parameters are loaded first, because the load sets the dividers and would
                // replace the row's own values if it came later.
                SYNTH_LoadParameters();
                SYNTH_SetRxRefOffset(synth_golden::kRxOffset);
                SYNTH_SetTxRefOffset(synth_golden::kTxOffset);
                ASSERT_EQ(SYNTH_SetRxDivider(g.r), 1u);
                ASSERT_EQ(SYNTH_SetTxDivider(g.r), 1u);
                SYNTH_Record s{};
                if (g.transmit) {
                    SYNTH_SetTxFrequency(g.hz, &s);
                    EXPECT_EQ(s.deviation, 0xFFFFu);  // no deviation table
                } else {
                    EXPECT_EQ(SYNTH_SetRxFrequency(g.hz, &s), g.lo);
                }
                // Names the band, direction and frequency in each failure message, since the same
                // checks run for every row.
                const std::string at = std::string(g.code) + (g.transmit ? " tx " : " rx ") + std::to_string(g.hz);
                EXPECT_EQ(s.lo_hz, g.lo) << at;
                EXPECT_EQ(s.ref_offset, g.offset) << at;
                EXPECT_EQ(s.integer, g.n) << at;
                EXPECT_EQ(s.fraction, g.f) << at;
                EXPECT_EQ(s.word0, g.word0) << at;
                EXPECT_EQ(s.word3, g.word3) << at;
                // Words 5 and 9 are compared with constants, not with the row: they must come out
                // the same in every band and in both directions.
                EXPECT_EQ(s.word5, 0x83C285u) << at;
                EXPECT_EQ(s.word7, g.word7) << at;
                EXPECT_EQ(s.word9, 0x20C549u) << at;
                EXPECT_EQ(s.word11, g.word11) << at;
                EXPECT_EQ(s.word13, g.word13) << at;
                EXPECT_EQ(s.reference, g.reference) << at;
                EXPECT_EQ(s.fine, g.fine) << at;
                EXPECT_EQ(s.transmit, g.transmit) << at;
            },
            g.code);
        ASSERT_FALSE(r.fatal) << g.code;
    }
}

TEST(SynthWords, SpurOffsetsRoundingAndInjectionSide) {
    const Result r = OnFpga([] {
        SYNTH_LoadParameters();
        struct Case {
            uint32_t lo;
            int32_t offset;
        };
        // fref 107 MHz, R 5: an exact multiple of 21.4 MHz and a remainder
        // of 100 kHz take the step; 10.6 MHz does not.
        const Case cases[] = {{449400000, 50000}, {449500000, 50000}, {460000000, 0}};
        for (const Case& c : cases) {
            SYNTH_Record s{};
            // Preset to a value that no case expects, so the 0 of the third case shows that the
            // call writes the offset even when no step is taken.
            int32_t off = -1;
            SYNTH_ComputeWords(c.lo, &off, &s, 1);
            EXPECT_EQ(off, c.offset) << c.lo;
        }
        // The override holds for every frequency until released.
        SYNTH_OverrideRefOffset(-1234);
        SYNTH_Record s{};
        int32_t off = 0;
        // 460 MHz took no step above, so the -1234 can come only from the override; after the
        // release the same frequency gives 0 again.
        SYNTH_ComputeWords(460000000, &off, &s, 0);
        EXPECT_EQ(off, -1234);
        SYNTH_ReleaseRefOffset();
        SYNTH_ComputeWords(460000000, &off, &s, 0);
        EXPECT_EQ(off, 0);

        // F rounds half up: with MOD 2 a remainder of a quarter of fref is
        // exactly half a step.
        ASSERT_EQ(SYNTH_SetModulus(2), 1u);
        // 107 MHz / 5 is 21.4 MHz, and 20 x 21.4 is 428 MHz, which leaves 5.35 MHz, a quarter.
        // Times MOD 2 that is 0.5, rounded up to F 1. One hertz less falls just below the half and
        // gives F 0.
        SYNTH_ComputeWords(433350000, &off, &s, 0);
        EXPECT_EQ(SYNTH_GetLastFraction(), 1u);
        EXPECT_EQ(SYNTH_GetLastInteger(), 20u);
        SYNTH_ComputeWords(433349999, &off, &s, 0);
        EXPECT_EQ(SYNTH_GetLastFraction(), 0u);
        // The modulus stands in word 3 from bit 4 upwards.
        EXPECT_EQ(s.word3 & 0xFFF0, 2u << 4);
        // Zero and 0x400000 are both refused with 0, and a refused value leaves the modulus in
        // use, here 2, unchanged.
        EXPECT_EQ(SYNTH_SetModulus(0), 0u);
        EXPECT_EQ(SYNTH_SetModulus(0x400000), 0u);
        EXPECT_EQ(SYNTH_GetModulus(), 2u);
    });
    EXPECT_FALSE(r.fatal);

    const Result band13 = OnFpga(
        [] {
            SYNTH_LoadParameters();
            SYNTH_Record s{};
            // 815 MHz is the last receive frequency with the LO above it. One hertz higher the LO
            // moves below, so the IF is subtracted and the record's side flag changes with it.
            EXPECT_EQ(SYNTH_SetRxFrequency(815000000, &s), 815000000u + SYNTH_IF_HIGH_HZ);
            EXPECT_EQ(SYNTH_IsHighSide(&s), 1u);
            EXPECT_EQ(SYNTH_SetRxFrequency(815000001, &s), 815000001u - SYNTH_IF_HIGH_HZ);
            EXPECT_EQ(SYNTH_IsHighSide(&s), 0u);
        },
        "HA");
    EXPECT_FALSE(band13.fatal);
}

TEST(SynthWords, PrescalerSplitsTheIntegerAcrossWordZero) {
    for (uint32_t p : {8u, 16u, 12u}) {
        // A fresh copy of the defaults for each pass, so one prescaler value does not leak into
        // the next.
        auto params = DefaultParams();
        params[0x002B10] = p;
        const Result r = OnFpga(
            [p] {
                SYNTH_LoadParameters();
                SYNTH_Record s{};
                int32_t off = 0;
                // 605 MHz / 21.4 MHz is 28.27, so the integer part to be split is 28.
                SYNTH_ComputeWords(605000000, &off, &s, 0);
                ASSERT_EQ(s.integer, 28u);
                if (p == 16) {
                    // 28 = 1 x 16 + 12: the quotient stands from bit 17 and the remainder in the
                    // four bits from 13.
                    EXPECT_EQ(s.word0 >> 17, 1u);
                    EXPECT_EQ(s.word0 >> 13 & 0xF, 12u);
                } else {  // 12 is no prescaler: it becomes 8
                    EXPECT_EQ(SYNTH_GetPrescaler(), 8u);
                    // 28 = 3 x 8 + 4, in the same two fields.
                    EXPECT_EQ(s.word0 >> 17, 3u);
                    EXPECT_EQ(s.word0 >> 13 & 0xF, 4u);
                }
            },
            "UC", &params);
        EXPECT_FALSE(r.fatal) << p;
    }
}

TEST(SynthModulation, DeviationTableAndReferenceWords) {
    const Result r = OnFpga([] {
        SYNTH_LoadParameters();
        SYNTH_SetDeviationConstant(145640000);
        const uint32_t f[8] = {400000000, 410000000, 420000000, 430000000, 440000000, 450000000, 460000000, 470000000};
        const uint16_t zero[8] = {};
        // A table of zeros is accepted, but tuning with it gives 0xFFFF, the same word as with no
        // table, instead of dividing by zero.
        ASSERT_TRUE(SYNTH_SetDeviationTable(f, zero));
        SYNTH_Record s{};
        SYNTH_SetTxFrequency(445000000, &s);
        EXPECT_EQ(s.deviation, 0xFFFFu);
        const uint16_t values[8] = {4000, 4000, 4000, 4000, 4000, 6000, 6000, 6000};
        ASSERT_TRUE(SYNTH_SetDeviationTable(f, values));
        // 445 MHz lies halfway between the points at 440 MHz (4000) and 450 MHz (6000), so the
        // interpolated divisor is 5000 and the word is 145640000 / 5000 = 29128.
        SYNTH_SetTxFrequency(445000000, &s);
        EXPECT_EQ(s.deviation, 145640000u / 5000);
        // A deviation passed in by the caller is stored as it is, in place of the one from the
        // table.
        SYNTH_SetModulationWords(&s, 445000000, 0x1234);
        EXPECT_EQ(s.deviation, 0x1234u);
        EXPECT_EQ(SYNTH_ModulationScale(0, &s), 0u);

        // The transmit word divides by the clock less the RX offset and the
        // receive word by the clock less the TX offset.
        SYNTH_SetRxRefOffset(1000);
        SYNTH_SetTxRefOffset(0);
        // 107000000 shifted left by 28 needs 55 bits, hence the 64-bit type. Half the divisor is
        // added before each division below to round to nearest: 12999500 for 26000000 - 1000, and
        // 13000000 for the clock with no offset.
        const uint64_t fref28 = uint64_t{107000000} << 28;
        EXPECT_EQ(SYNTH_ReferenceWord(0, 1), static_cast<uint32_t>((fref28 + 12999500) / 25999000));
        EXPECT_EQ(SYNTH_ReferenceWord(0, 0), static_cast<uint32_t>((fref28 + 13000000) / 26000000));
        // An offset equal to the 26 MHz clock makes the divisor 0; the word is then 0 and the
        // error is reported.
        SYNTH_SetTxRefOffset(26000000);
        EXPECT_EQ(SYNTH_ReferenceWord(0, 0), 0u);
        EXPECT_TRUE(Reported(SYNTH_ERR_ZERO_DIVISOR));

        // The words give back the LO (to within one fractional step).
        SYNTH_SetTxRefOffset(0);
        SYNTH_SetTxFrequency(451237500, &s);
        // The record's spur offset is added to the reference, because the words were computed
        // against the shifted reference and would otherwise give back a different LO.
        const int64_t lo = SYNTH_LoFrequency(107000000 + static_cast<uint32_t>(s.ref_offset), 1, &s);
        EXPECT_LE(std::llabs(lo - 451237500), 6);
        // The record was filled by a transmit tune, so the side is set by hand for the receive
        // calculation.
        s.high_side = 1;
        EXPECT_EQ(SYNTH_RxIfResidual(&s), 96955 - static_cast<int32_t>(SYNTH_LoFrequency(34062, 0, &s) >> 8));

        // Control register 11 takes the rounded correction of the offset.
        EXPECT_EQ(SYNTH_OffsetCorrection(100), -34);
        EXPECT_EQ(SYNTH_OffsetCorrection(-3), 1);
        // Halves round away from zero: 22 x 32767 / 96000 = 7.509...
        EXPECT_EQ(SYNTH_OffsetCorrection(-22), 8);
        EXPECT_EQ(SYNTH_OffsetCorrection(22), -8);
        SYNTH_WriteOffsetCorrection(100);
        // The correction for 100 is -34, which is 0xDE as an eight-bit two's complement value,
        // held in bits 16 to 23.
        EXPECT_EQ(Model().control(11) >> 16 & 0xFF, 0xDEu);
    });
    EXPECT_FALSE(r.fatal);
}

// Dividers of 0 and stored zeros would divide by zero at every retune.
TEST(SynthParameters, ZeroDividersAreRefusedAndStoredZerosTakeTheDefaults) {
    const Result r = OnFpga([] {
        struct Case {
            uint32_t value, result;
        };
        // Dividers from 1 to 63 are accepted. The refused 64 comes last, so the getter after the
        // loop must still give 63.
        for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{63, 1}, Case{64, 0}}) {
            EXPECT_EQ(SYNTH_SetRxDivider(c.value), c.result) << c.value;
            EXPECT_EQ(SYNTH_SetTxDivider(c.value), c.result) << c.value;
        }
        EXPECT_EQ(SYNTH_GetRxDivider(), 63u);
    });
    EXPECT_FALSE(r.fatal);

    auto params = DefaultParams();
    params[0x005201] = 0;
    params[0x005202] = 0;
    params[0x005200] = 0;
    params[0x002B0D] = 0;
    const Result zeros = OnFpga(
        [] {
            SYNTH_LoadParameters();
            EXPECT_EQ(SYNTH_GetRxDivider(), SYNTH_DEFAULT_DIVIDER);
            EXPECT_EQ(SYNTH_GetTxDivider(), SYNTH_DEFAULT_DIVIDER);
            EXPECT_EQ(SYNTH_GetModulus(), SYNTH_DEFAULT_MODULUS);
            EXPECT_EQ(SYNTH_GetReference(), SYNTH_DEFAULT_REFERENCE);
            SYNTH_Record s{};
            // With the defaults in place the tuning still works: receiving 450 MHz puts the LO at
            // 495 MHz. The division drops everything below a whole megahertz, so small rounding
            // steps do not matter.
            SYNTH_SetRxFrequency(450000000, &s);
            EXPECT_EQ(SYNTH_LoFrequency(107000000, 0, &s) / 1000000, 495);
            // A board clock of 0 gives fine words of 0 with a report.
            EXPECT_EQ(SYNTH_FineWordFromHz(1000), 0u);
            EXPECT_TRUE(Reported(SYNTH_ERR_ZERO_CLOCK));
            EXPECT_EQ(SYNTH_ModulationNumerator(0), 0u);
        },
        "UC", &params);
    EXPECT_FALSE(zeros.fatal);
}

// ---------------------------------------------------------------- lock monitors

std::vector<uint32_t>& Heard() {
    // Listeners are plain function pointers and cannot capture, so they record into this shared
    // list. It outlives a single test, which is why each test clears it first.
    static std::vector<uint32_t> v;
    return v;
}
void L0(uint32_t* e) { Heard().push_back(*e); }
void L1(uint32_t*) {}
void L2(uint32_t*) {}
void L3(uint32_t*) {}
void L4(uint32_t*) {}
// The added 100 tells this listener's events from those of L0 in the shared list.
void L5(uint32_t* e) { Heard().push_back(100 + *e); }

TEST(SynthLock, ListenerTable) {
    const Result r = OnFpga([] {
        Heard().clear();
        // A registration is answered through the listener itself: first with the present state,
        // then, for the repeat, with a refusal that takes no second place.
        SYNTH_AddLockListener(SYNTH_RX, L0);
        SYNTH_AddLockListener(SYNTH_RX, L0);
        // L0 and these four fill the table, so L5 is the sixth and is told that the table is full.
        for (auto* l : {L1, L2, L3, L4}) SYNTH_AddLockListener(SYNTH_RX, l);
        SYNTH_AddLockListener(SYNTH_RX, L5);
        EXPECT_EQ(Heard(), (std::vector<uint32_t>{SYNTH_LOCK_LOCKED, SYNTH_LOCK_ALREADY_REGISTERED,
                                                  100 + SYNTH_LOCK_TABLE_FULL}));
        // Frees one place, so the posted registration of L5 can succeed once the task runs it.
        SYNTH_RemoveLockListener(SYNTH_RX, L1);
        Heard().clear();
        SYNTH_PostAddLockListener(SYNTH_RX, L5);  // through the "IO_HI task"
        EXPECT_TRUE(Heard().empty());
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        EXPECT_EQ(Heard(), (std::vector<uint32_t>{100 + SYNTH_LOCK_LOCKED}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SynthLock, UnlockedIsPolledFasterAndAnInactiveDetectEndsLocked) {
    const Result r = OnFpga([] {
        Heard().clear();
        SYNTH_AddLockListener(SYNTH_TX, L0);
        Model().ClearFlags(2, 1u << 4);  // detect active, not locked
        SYNTH_LockMonitorStart(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 0u);
        EXPECT_EQ(SYNTH_LockPeriod(SYNTH_TX), SYNTH_UNLOCK_PERIOD_MS);
        WaitMs(100);
        // 100 ms hold five polls of 20 ms; one fewer is allowed for tick rounding. The polls pile
        // up in the queue during the wait and run here.
        EXPECT_GE(RunCalls(OS_TASK_IO_HI), 4u);  // 20 ms polls
        // The lock detect goes inactive: four ticks later the monitor
        // reports locked, once, and polls every 50 ms.
        Model().ClearFlags(2, 1u << 12);
        // Ticks are called directly, with no virtual time passing, so their number is exact: three
        // change nothing and the fourth reports locked. The fifth shows that the report is not
        // repeated.
        for (int i = 0; i < 3; ++i) SYNTH_LockMonitorTick(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 0u);
        SYNTH_LockMonitorTick(SYNTH_TX);
        SYNTH_LockMonitorTick(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 1u);
        EXPECT_EQ(SYNTH_LockPeriod(SYNTH_TX), SYNTH_LOCK_PERIOD_MS);
        // The first entry is the answer to the registration; the other two are the monitor's
        // changes of state.
        EXPECT_EQ(Heard(), (std::vector<uint32_t>{SYNTH_LOCK_LOCKED, SYNTH_LOCK_UNLOCKED, SYNTH_LOCK_LOCKED}));
        // Runs what is still queued, so that the count below covers only the next 200 ms: four
        // polls at 50 ms, give or take one.
        RunCalls(OS_TASK_IO_HI);
        WaitMs(200);
        const unsigned polls = RunCalls(OS_TASK_IO_HI);
        EXPECT_GE(polls, 3u);
        EXPECT_LE(polls, 5u);

        // Suppressed reports change nothing; a forced report says locked.
        SYNTH_SuppressLockReports();
        // Detect is active again while the lock flag is still clear, so the monitor would report
        // unlocked if reports were not suppressed.
        Model().SetFlags(2, 1u << 12);
        SYNTH_LockMonitorStart(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 1u);
        SYNTH_AllowLockReports();
        // A single tick is enough to report unlocked, unlike the four needed when the detect goes
        // inactive.
        SYNTH_LockMonitorTick(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 0u);
        // The flags still say unlocked here, so the forced report overrides them.
        SYNTH_ForceLockReport(SYNTH_TX);
        EXPECT_EQ(SYNTH_TxLockState(), 1u);
        // The receive side keeps its own state, which the transmit monitor's changes leave alone.
        EXPECT_EQ(SYNTH_RxLockState(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace synth_test
