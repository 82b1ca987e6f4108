// The transmit deviation-table measurement and the RF calibration
// procedures in virtual time, on the FPGA, ADC and DSP models: the sequence
// objects answer every post at once, ADC channel 3 follows the frequency
// last tuned, and the DSP answers the deviation check (message 77) and the
// frequency-error queries from its model.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "drivers/audio_route.h"
#include "radio_hw/rf_calproc.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/tx_devmeasure.h"
#include "rf_support.h"
#include "system/util_text.h"

namespace rf_calproc_test {

namespace {

using rftest::Db0;
using rftest::Dsp;
using rftest::OnRf;

// ---- the RF path as the procedures see it

struct Path {
    // Selects which object TunedNow() asks for the frequency: the transmit object when true,
    // otherwise the current receive object.
    bool tx_side = false;
    std::vector<uint32_t> tuned;        // the frequency at channel 3 readings, at each change
    unsigned reads = 0;
    std::map<uint32_t, uint16_t> code;  // ADC channel 3 code by frequency
    // Returned for a frequency without an entry in code. A test that fills in no codes therefore
    // reads the same value everywhere.
    uint16_t other_code = 500;
    // Empty until the first request 131 arrives, so a test can also tell whether the procedure got
    // that far.
    std::optional<RFCAL_DevCalView> scaled;  // the calibration at its first DSP check
    uint32_t image14 = 0;                    // register 14 of the receive image then
};
Path g_path;

// Yields 0 while there is no current receive object, and such a reading would show up in
// g_path.tuned as a 0.
uint32_t TunedNow() {
    if (g_path.tx_side) return IOTXRX_TxObjectFrequency(nullptr);
    IOTXRX_CurrentRx cur{};
    return IOTXRX_CurrentRxObject(&cur) ? cur.record->frequency : 0;
}

// The RF control module started (unless not wanted) on the FPGA model; ADC
// channel 3 follows the frequency of the current receive (or transmit)
// object.
void RfPath(bool tx_side = false, bool start = true) {
    // The recorded path and both procedures are reset before the start, so nothing from an earlier
    // run shows in the counts.
    g_path = Path{};
    g_path.tx_side = tx_side;
    IOTXRX_DevMeasureResetForTest();
    RFCAL_CalProcResetForTest();
    if (start) IOTXRX_Start();
    // The source has side effects: each channel 3 reading is counted, and the frequency is logged
    // when it differs from the last one logged. Many samples at one frequency thus leave a single
    // entry, while returning to an earlier frequency would add another.
    plat::Board().adc.SetSource(3, [] {
        const uint32_t f = TunedNow();
        ++g_path.reads;
        if (g_path.tuned.empty() || g_path.tuned.back() != f) g_path.tuned.push_back(f);
        const auto it = g_path.code.find(f);
        return it == g_path.code.end() ? g_path.other_code : it->second;
    });
    Dsp().OnRequest(131, [](plat::DspModel&, const plat::DspModel::Request&) {
        // Later checks must not overwrite the view; the tests want the state at the first one.
        if (g_path.scaled.has_value()) return;
        RFCAL_DevCalView v;
        RFCAL_GetDevCalForTest(&v);
        g_path.scaled = v;
        IOTXRX_CurrentRx cur{};
        if (IOTXRX_CurrentRxObject(&cur)) g_path.image14 = cur.image->word[14];
    });
}

// Runs the "CP task" and "IO_HI task" calls tick by tick until done() or
// the limit of ticks.
template <typename Done>
bool Pump(Done done, int ticks = 3000) {
    // Time moves one tick per pass, and then the calls queued for the two tasks run on the
    // caller's thread. The procedures advance only while a test pumps. A condition that is never
    // true, as in Pump([] { return false; }, 20), simply lets that many ticks pass.
    for (int i = 0; i < ticks; ++i) {
        if (done()) return true;
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_IO_HI);
    }
    // Checks once more, because the calls run in the last tick may have met the condition.
    return done();
}

// ---- deviation-table measurement

struct Measured {
    unsigned calls = 0;
    // The 99s cannot be mistaken for the 0 or 1 that a finished measurement passes.
    uint32_t status = 99, pass = 99;
    IOTXRX_DeviationMeasurement record{};
};
Measured g_measured;
void OnMeasured(uint32_t status, uint32_t pass, IOTXRX_DeviationMeasurement* record) {
    ++g_measured.calls;
    g_measured.status = status;
    g_measured.pass = pass;
    // The record is copied so the test can examine it after the callback has returned; a null
    // record leaves the cleared one in place.
    if (record != nullptr) g_measured.record = *record;
}

// Nine points 5.875 MHz apart from 403 to 450 MHz, which give eight slopes and eight midpoints.
constexpr uint32_t kPoints[9] = {403000000, 408875000, 414750000, 420625000, 426500000,
                                 432375000, 438250000, 444125000, 450000000};

TEST(DeviationMeasurement, EqualNeighbouringSamplesGiveTheLargestSlope) {
    const auto r = OnRf([] {
        Db0().Load();
        RfPath(true);
        g_measured = Measured{};
        for (uint32_t i = 0; i < 9; ++i) g_path.code[kPoints[i]] = uint16_t(1000 + 100 * i);
        // Point 4 now reads 1300 like point 3, so slope 3 would divide by zero and must come out
        // as 65535. Slope 4 spans 1300 to 1500, twice the usual step.
        g_path.code[kPoints[4]] = g_path.code[kPoints[3]];
        IOTXRX_StartDeviationMeasurement(OnMeasured, 10);
        ASSERT_TRUE(Pump([] { return g_measured.calls != 0; }));
        EXPECT_EQ(g_measured.calls, 1u);
        ASSERT_EQ(g_measured.status, IOTXRX_DEV_FINISHED);
        // Finishing and passing are separate results: the measurement ran to its end, but its
        // slopes did not match the configured ones.
        EXPECT_EQ(g_measured.pass, 0u);
        const IOTXRX_DeviationMeasurement& m = g_measured.record;
        // The index stands one past the last point once the measurement is finished.
        EXPECT_EQ(m.point, 9);
        EXPECT_EQ(m.settings_valid, 0);
        EXPECT_EQ(m.tolerance, IOTXRX_DEV_DEFAULT_TOLERANCE);  // no stored table: the configured slopes
        EXPECT_EQ(m.expected[0], 1000);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(m.midpoints[i], (kPoints[i] + kPoints[i + 1]) / 2);
            // A slope is the frequency step divided by the difference of the samples, rounded. It
            // is worked out from the record's own samples, so this checks the division and not the
            // ADC conversion.
            const uint16_t want = i == 3 ? 65535
                                         : uint16_t(UTIL_DivRoundSigned(int32_t(kPoints[i + 1] - kPoints[i]),
                                                                        m.samples[i + 1] - m.samples[i]));
            EXPECT_EQ(m.measured[i], want) << i;
        }
        EXPECT_EQ(m.samples[3], m.samples[4]);
        EXPECT_FALSE(IOTXRX_DeviationMeasurementRunning());
        // Nine points prepared and read, in order; the transmitter off at the end.
        EXPECT_EQ(g_path.tuned, std::vector<uint32_t>(kPoints, kPoints + 9));
        // Twenty readings are taken at each of the nine points, 180 in total.
        EXPECT_EQ(g_path.reads, 9u * 20u);
        EXPECT_EQ(FPGA_TxState(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The tolerance is a percentage of the expected slope, and the bounds themselves pass. With 35, an
// expected 741 reaches up to 1000.35 and accepts 1000, while 740 reaches just 999. At the other
// end 1538 goes down to 999.7 and accepts, while 1539 stops at 1000.35.
TEST(DeviationMeasurement, ToleranceBounds) {
    struct Case {
        uint16_t expected;
        uint8_t tolerance;
        uint32_t pass;
    };
    // Every slope is 1000.
    const Case cases[] = {
        {1000, 0, 1}, {1001, 0, 0}, {999, 0, 0}, {1001, 1, 1}, {741, 35, 1}, {740, 35, 0}, {1538, 35, 1}, {1539, 35, 0},
    };
    for (const Case& c : cases) {
        IOTXRX_DeviationMeasurement m{};
        for (uint32_t i = 0; i < 9; ++i) {
            // Steps of 1000 in frequency and 1 in the sample make each slope exactly 1000, so
            // rounding plays no part in the bounds.
            m.frequencies[i] = 1000000 + 1000 * i;
            m.samples[i] = uint16_t(100 + i);
        }
        for (uint16_t& e : m.expected) e = c.expected;
        m.tolerance = c.tolerance;
        EXPECT_EQ(IOTXRX_ComputeDeviationSlopes(&m), c.pass) << c.expected << " " << int(c.tolerance);
        // In the rejected rows slope 0 already fails, so a filled last slot shows that the
        // computation carries on after a mismatch.
        EXPECT_EQ(m.measured[7], 1000);
    }
}

TEST(DeviationMeasurement, EarlyEndsReachTheRequester) {
    struct Case {
        bool database;
        bool ready;
        uint32_t status;
    };
    // Each case takes away one condition and keeps the other, so the status can be traced to a
    // single cause. The requester must be called in both cases, or it would wait for ever.
    for (const Case c : {Case{false, true, IOTXRX_DEV_NO_DATABASE}, Case{true, false, IOTXRX_DEV_NOT_READY}}) {
        const auto r = OnRf([c] {
            if (c.database) Db0().Load();
            RfPath(true, c.ready);  // not started: the prepare is refused, the transmitter stays off
            g_measured = Measured{};
            IOTXRX_StartDeviationMeasurement(OnMeasured, 10);
            ASSERT_TRUE(Pump([] { return g_measured.calls != 0; }, 100));
            EXPECT_EQ(g_measured.status, c.status);
            EXPECT_EQ(g_measured.pass, 0u);
            EXPECT_FALSE(IOTXRX_DeviationMeasurementRunning());
        });
        EXPECT_FALSE(r.fatal);
    }
}

unsigned g_first_calls;
void FirstRequester(uint32_t, uint32_t, IOTXRX_DeviationMeasurement*) { ++g_first_calls; }

// A second start does not queue behind the first or fail. It replaces the callback and reuses the
// record, reporting an error for each, and the measurement then finishes for the second requester
// alone.
TEST(DeviationMeasurement, SecondStartTakesOverTheRunningMeasurement) {
    const auto r = OnRf([] {
        Db0().Load();
        RfPath(true);
        g_measured = Measured{};
        g_first_calls = 0;
        IOTXRX_StartDeviationMeasurement(FirstRequester, 10);
        // Runs what the first start queued for this task before the second start comes in.
        drvtest::RunCalls(OS_TASK_IO_HI);
        IOTXRX_StartDeviationMeasurement(OnMeasured, 10);
        ASSERT_TRUE(Pump([] { return g_measured.calls != 0; }));
        EXPECT_TRUE(drvtest::Reported(IOTXRX_ERR_DEV_CALLBACK_REPLACED));
        EXPECT_TRUE(drvtest::Reported(IOTXRX_ERR_DEV_RECORD_REUSED));
        EXPECT_EQ(g_first_calls, 0u);
        EXPECT_EQ(g_measured.calls, 1u);
        EXPECT_EQ(g_measured.status, IOTXRX_DEV_FINISHED);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeviationMeasurement, StoredTableFeedsTheSynthesiser) {
    const auto r = OnRf([] {
        RfPath();
        IOTXRX_DeviationMeasurement m{};
        for (uint32_t i = 0; i < 8; ++i) {
            // The midpoints lie 1 MHz apart from 400 MHz, so 402 MHz is entry 2 and its value is
            // 2000 + 2 * 100 = 2200.
            m.midpoints[i] = 400000000 + 1000000 * i;
            m.measured[i] = uint16_t(2000 + 100 * i);
        }
        SYNTH_ClearDeviationTable();
        // The first argument is the status, and a nonzero one keeps the table out of the
        // synthesiser. The event is posted all the same, which is why two messages are expected
        // below.
        RFCAL_StoreDeviationTable(1, 1, &m);  // a failed measurement stores nothing
        EXPECT_EQ(SYNTH_DeviationValue(402000000), 0);
        RFCAL_StoreDeviationTable(0, 1, &m);
        EXPECT_EQ(SYNTH_DeviationValue(402000000), 2200);
        // The "PERS task" hears of both.
        std::vector<uint8_t> args;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            // The message body starts directly behind its block header, hence b + 1.
            auto* msg = reinterpret_cast<OS_EventMessage*>(b + 1);
            EXPECT_EQ(msg->header.number, RFCAL_EVT_DEVIATION_STORED);
            args.push_back(msg->arg);
            // Each block taken from the queue is given back with OS_MsgDone, and only after its
            // contents have been read.
            OS_MsgDone(q, msg->header.number);
        }
        EXPECT_EQ(args.size(), 2u);
        // The items' images are big-endian.
        uint8_t values[16], frequencies[32];
        IOTXRX_EncodeDeviationTable(&m, values, frequencies);
        // Entry 1 is 2100, or 0x0834, so byte 2 holds 0x08 and byte 3 holds 0x34.
        EXPECT_EQ(values[2], 2100 >> 8);
        EXPECT_EQ(values[3], 2100 & 0xFF);
        uint16_t v[8];
        uint32_t f[8];
        IOTXRX_DecodeDeviationTable(values, frequencies, v, f);
        EXPECT_EQ(f[7], m.midpoints[7]);
        EXPECT_EQ(v[7], m.measured[7]);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeviationMeasurement, RequestedTableIsMeasuredAfterASecondAndStored) {
    const auto r = OnRf([] {
        // The configured slopes are those the models give: the check passes.
        std::vector<uint32_t> slopes;
        for (uint32_t i = 0; i < 8; ++i) {
            // The conversion takes the channel code shifted left by four, whereas g_path.code
            // holds it unshifted. The rounding has to match the measurement's own for the later
            // comparison with slopes[2] to be exact.
            const int32_t ds = IO_AdcToSourceMillivolts(3, (1100u + 100 * i) << 4) -
                               IO_AdcToSourceMillivolts(3, (1000u + 100 * i) << 4);
            slopes.push_back(uint32_t(UTIL_DivRoundSigned(int32_t(kPoints[i + 1] - kPoints[i]), ds)));
        }
        Db0().Set(0x002B05, slopes).Load();
        RfPath(true);
        // With the table emptied first, the value read at the end can come only from this
        // measurement.
        SYNTH_ClearDeviationTable();
        for (uint32_t i = 0; i < 9; ++i) g_path.code[kPoints[i]] = uint16_t(1000 + 100 * i);
        RFCAL_RequestDeviationTable(1, 1, nullptr);
        Pump([] { return false; }, 95);
        EXPECT_TRUE(g_path.tuned.empty());  // not before 1000 ms
        // The reading count alone is not enough: the 180th sample is taken before the slopes are
        // computed and stored, so the wait also covers the end of the measurement.
        ASSERT_TRUE(Pump([] { return g_path.reads == 180 && !IOTXRX_DeviationMeasurementRunning(); }, 100));
        // The measured slopes are the synthesiser's table at the midpoints.
        const uint32_t mid = (kPoints[2] + kPoints[3]) / 2;
        // Entry 2 belongs to the midpoint of points 2 and 3, 417.6875 MHz.
        EXPECT_EQ(SYNTH_DeviationValue(mid), slopes[2]);
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<OS_EventMessage*>(b + 1)->header.number, RFCAL_EVT_DEVIATION_STORED);
        OS_MsgDone(q, RFCAL_EVT_DEVIATION_STORED);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- deviation calibration

constexpr uint32_t kF0 = 430000000;

struct DevResult {
    unsigned calls = 0;
    uint32_t result = 99, value = 0;
    // Time of the callback in platform counts, from which the timeout test measures the wait.
    uint64_t at = 0;
};
DevResult g_dev;
void OnDevCal(uint32_t result, uint32_t value) {
    ++g_dev.calls;
    g_dev.result = result;
    g_dev.value = value;
    g_dev.at = plat::Now();
}

void StartDevCal(uint32_t gain_raw) {
    g_dev = DevResult{};
    // The gain has to be in the status field before the start, because the calibration judges it
    // at once. The log is cleared so that the request counts cover this run alone.
    FPGA_WriteStatusField(4, 8, 14, gain_raw);
    Dsp().ClearLog();
    RFCAL_DevCalStart(OnDevCal, kF0);
}

TEST(DeviationCalibration, ChecksWithTheDspTenTimesThenSucceeds) {
    const auto r = OnRf([] {
        RfPath();
        // The step is row 0 (2 MHz) although this board's band has another.
        g_path.code[kF0 - 2000000] = 1000;
        g_path.code[kF0 + 2000000] = 1400;
        StartDevCal(170);  // scaled 2000: not too high
        ASSERT_TRUE(Pump([] { return g_dev.calls != 0; }));
        EXPECT_EQ(g_dev.result, RFCAL_DEV_OK);
        EXPECT_EQ(g_dev.value, RFCAL_DEV_VALUE);
        EXPECT_EQ(Dsp().CountRequests(131), 11u);
        EXPECT_EQ(Dsp().CountRequests(73), 1u);
        EXPECT_EQ(Dsp().CountRequests(101), 1u);
        EXPECT_EQ(SYNTH_GetDeviationConstant(), RFCAL_DEV_VALUE);
        EXPECT_EQ(g_path.tuned, (std::vector<uint32_t>{kF0 - 2000000, kF0 + 2000000}));
        // The readings are split over the two frequencies; the checks with the DSP that follow
        // take none.
        EXPECT_EQ(g_path.reads, 2 * RFCAL_DEV_SAMPLES);
        ASSERT_TRUE(g_path.scaled.has_value());
        const RFCAL_DevCalView& v = *g_path.scaled;
        const uint32_t m_low = IO_AdcToSourceMillivolts(3, 1000u << 4);
        const uint32_t m_high = IO_AdcToSourceMillivolts(3, 1400u << 4);
        EXPECT_EQ(v.m_low, m_low);
        EXPECT_EQ(v.m_high, m_high);
        // The scale is the 4 MHz between the two frequencies divided by the difference of their
        // averages in millivolts. The word sent is then the target value divided by that scale,
        // both rounded.
        const uint16_t scale = uint16_t(UTIL_DivRoundSigned(4000000, int32_t(m_high - m_low)));
        EXPECT_EQ(v.scale, scale);
        EXPECT_EQ(v.last_w, UTIL_DivRound(RFCAL_DEV_VALUE, scale));
        // The word went into the object's profile image, loaded at f0.
        EXPECT_EQ(g_path.image14 >> 19 & 1, 1u);
        EXPECT_EQ(IO_CodecImageByte(77) & 0x80, 0);  // cleared again at the end
        RFCAL_DevCalView end;
        RFCAL_GetDevCalForTest(&end);
        // State 0 is idle, and the context must be released too once the callback has been made.
        EXPECT_EQ(end.state, 0u);
        EXPECT_FALSE(end.context);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeviationCalibration, GainAboveTheLimitEndsAtOnce) {
    const auto r = OnRf([] {
        RfPath();
        // One raw step above the 170 that the previous test accepts, which puts the scaled gain
        // just over the limit of 2000.
        StartDevCal(171);  // scaled 2012
        ASSERT_TRUE(Pump([] { return g_dev.calls != 0; }, 100));
        EXPECT_EQ(g_dev.result, RFCAL_DEV_GAIN_TOO_HIGH);
        EXPECT_EQ(Dsp().CountRequests(131), 0u);
        EXPECT_EQ(g_path.reads, 0u);  // nothing sampled
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeviationCalibration, EqualAveragesGiveTheLargestScale) {
    const auto r = OnRf([] {
        RfPath();
        // No codes are set, so both frequencies read other_code and the averages are equal. The
        // scale is then held at 0xFFFF instead of dividing by zero, the word becomes the target
        // value / 65535 = 2222, and the calibration still succeeds.
        StartDevCal(0);
        ASSERT_TRUE(Pump([] { return g_dev.calls != 0; }));
        ASSERT_TRUE(g_path.scaled.has_value());
        EXPECT_EQ(g_path.scaled->scale, 0xFFFF);
        EXPECT_EQ(g_path.scaled->last_w, 2222u);
        EXPECT_EQ(g_dev.result, RFCAL_DEV_OK);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeviationCalibration, MissingOrLateDspReplyTimesOut) {
    // Never, and later than the 200 ms the calibration waits: the late
    // answer finds the calibration ended and is dropped.
    for (const uint64_t late_us : {uint64_t{0}, uint64_t{250000}}) {
        const auto r = OnRf([late_us] {
            RfPath();
            // A delay of 0 stands for no reply at all in this loop, not for an immediate one.
            Dsp().rf().dev_reply = late_us != 0;
            Dsp().rf().dev_reply_delay_us = late_us;
            StartDevCal(0);
            ASSERT_TRUE(Pump([] { return Dsp().CountRequests(131) != 0; }));
            const uint64_t asked = plat::Now();
            ASSERT_TRUE(Pump([] { return g_dev.calls != 0; }, 100));
            EXPECT_EQ(g_dev.result, RFCAL_DEV_REPLY_TIMEOUT);
            EXPECT_GE(g_dev.at - asked, plat::UsToCounts(200000));
            EXPECT_LT(g_dev.at - asked, plat::UsToCounts(300000));
            // An unanswered check is not repeated; the first timeout ends the calibration.
            EXPECT_EQ(Dsp().CountRequests(131), 1u);
            Pump([] { return false; }, 30);  // the late answer, if any
            RFCAL_DevCalView v;
            RFCAL_GetDevCalForTest(&v);
            EXPECT_EQ(v.state, 0u);
        });
        EXPECT_FALSE(r.fatal) << late_us;
    }
}

// ---- reference calibration

struct RefResult {
    unsigned records = 0, verdicts = 0;
    RFCAL_RefCalRecord record{};
    uint32_t passed = 99;
    // These start at 0, so passed with its 99 is the field that shows whether a verdict came.
    int32_t rx = 0, tx = 0, value = 0;
    int32_t residual = 0;  // of the receive object, at the verdict
};
RefResult g_ref;
void OnRecord(const RFCAL_RefCalRecord* r) {
    ++g_ref.records;
    g_ref.record = *r;
}
void OnVerdict(uint32_t passed, int32_t rx, int32_t tx, int32_t value) {
    // The residual is read inside the callback so that the test can recompute d for the same
    // receive object the verdict is about.
    g_ref.residual = IOTXRX_RxIfResidual(IOTXRX_CurrentRxObjectPtr());
    ++g_ref.verdicts;
    g_ref.passed = passed;
    g_ref.rx = rx;
    g_ref.tx = tx;
    g_ref.value = value;
}

TEST(ReferenceCalibration, MeasuresThenJudgesTheNewOffsets) {
    struct Case {
        int16_t error;     // the DSP's frequency error per sample
        uint32_t divisor;  // 0x002B16
        uint32_t passed;
    };
    // d = 2 x (500 x error) - the receive object's IF residual (about 96 kHz
    // at 430 MHz); the limit is 430 MHz / 50000 = 8600. A divisor of 0
    // gives no limit and rejects.
    const Case cases[] = {{96, 50000, 1}, {90, 50000, 1}, {110, 50000, 0}, {80, 50000, 0}, {96, 0, 0}};
    // With a residual near 96000, an error of 96 gives d close to 0 and 90 gives about -6000, both
    // within 8600. 110 gives about 14000 and 80 about -16000, so the limit is tested on both
    // sides.
    for (const Case c : cases) {
        const auto r = OnRf([c] {
            Db0().Set(0x002B16, {c.divisor}).Load();
            RfPath();
            g_ref = RefResult{};
            FPGA_WriteStatusField(4, 8, 14, 0);
            // The model's error stays fixed whatever offsets are set later, so both passes measure
            // the same 2 * 500 * error.
            Dsp().rf().frequency_error = c.error;
            RFCAL_RefCalStart(OnRecord, OnVerdict, kF0);
            ASSERT_TRUE(Pump([] { return g_ref.records != 0; }));
            // State 3 waits for the caller, who is expected to derive new offsets from the record
            // and hand them in with the restart.
            EXPECT_EQ(RFCAL_RefCalStateForTest(), 3u);
            EXPECT_EQ(g_ref.record.frequency, kF0);
            EXPECT_EQ(g_ref.record.error, 2 * 500 * c.error);
            EXPECT_EQ(g_ref.record.clock, RFCAL_REF_CLOCK);
            EXPECT_EQ(g_ref.record.modulus, SYNTH_GetModulus());
            EXPECT_EQ(g_ref.record.divider, SYNTH_GetRxDivider());
            // Mind the order: the restart takes the transmit offset first and the receive offset
            // second, while the verdict callback gets receive before transmit.
            RFCAL_RefCalRestart(OnRecord, OnVerdict, 120, -40);
            EXPECT_EQ(IOTXRX_GetTxRefOffset(), 120);
            EXPECT_EQ(IOTXRX_GetRxRefOffset(), -40);
            ASSERT_TRUE(Pump([] { return g_ref.verdicts != 0; }));
            const int32_t d = 2 * 500 * c.error - g_ref.residual;
            // Pins the residual to the range the cases were chosen for; outside it, the expected
            // verdicts would no longer follow from the errors.
            EXPECT_GT(g_ref.residual, 90000);
            EXPECT_LT(g_ref.residual, 100000);
            EXPECT_EQ(g_ref.passed, c.passed) << d;
            EXPECT_EQ(g_ref.rx, -40);
            EXPECT_EQ(g_ref.tx, 120);
            // A rejected calibration passes 0 instead of the d that failed.
            EXPECT_EQ(g_ref.value, c.passed ? d : 0);
            EXPECT_EQ(RFCAL_RefCalStateForTest(), 0u);
        });
        EXPECT_FALSE(r.fatal) << c.error << " " << c.divisor;
    }
}

// A restart is accepted in state 3, after the record has been delivered. In state 2 the samples
// are still being taken, so it ends the calibration with a rejection and no record is ever made.
TEST(ReferenceCalibration, RestartWhileMeasuringRejects) {
    const auto r = OnRf([] {
        Db0().Load();
        RfPath();
        g_ref = RefResult{};
        RFCAL_RefCalStart(OnRecord, OnVerdict, kF0);
        ASSERT_TRUE(Pump([] { return RFCAL_RefCalStateForTest() == 2; }));
        RFCAL_RefCalRestart(OnRecord, OnVerdict, 5, 6);
        // Five ticks are allowed, so the rejection cannot have waited for the measurement to
        // finish first.
        ASSERT_TRUE(Pump([] { return g_ref.verdicts != 0; }, 5));
        EXPECT_EQ(g_ref.passed, 0u);
        EXPECT_EQ(g_ref.value, 0);
        EXPECT_EQ(RFCAL_RefCalStateForTest(), 0u);
        Pump([] { return false; }, 20);  // the samples still scheduled change nothing
        EXPECT_EQ(g_ref.records, 0u);
        EXPECT_EQ(g_ref.verdicts, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace rf_calproc_test
