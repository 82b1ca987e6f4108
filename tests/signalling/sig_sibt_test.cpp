// SIBT tone signalling: the detector's hold time and dropout tolerance in
// virtual time, its reports to the "PERS task", the DSP records of the
// decoder and of the transmitter, and the tone sender's timer.
#include "signalling/tones/sig_sibt.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_state.h"
#include "drivers/audio_route.h"
#include "drivers/hal_board.h"
#include "radio_hw/dsp_support.h"
#include "system/os_time.h"

namespace sig_sibt_test {

using namespace dsptest;

namespace {

struct Report {
    uint64_t at_ms;
    uint32_t event;
    uint32_t value;
};
std::vector<Report> g_reports;
std::vector<uint32_t> g_tx_ends;

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Runs the "CP task"'s messages as its router would, and takes the SIBT
// reports sent to the "PERS task".
void Drain() {
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
        if (m->number == SIG_SIBT_EVT_HOLD_TIMER) SIG_SibtOnHoldTimer();
        if (m->number == SIG_SIBT_EVT_TX_TIMER) SIG_SibtStopTx(0);
    });
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number != SIG_SIBT_MSG) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        EXPECT_EQ(m->length, 16u);
        g_reports.push_back({OS_GetTimeMs(), Be32(b + 8), Be32(b + 12)});
    });
}

// Lets ms of virtual time pass in clock ticks.
void Pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Drain();
    }
}

void EndSeen(uint32_t kind, uint32_t) { g_tx_ends.push_back(kind); }

// A channel with SIBT: the given hold time and transmit duration; the
// reported value is 0x1234.
void Configure(uint16_t hold_ms, uint16_t tx_ms = 0) {
    uint8_t c[SIG_SIBT_CONFIG_BYTES] = {1};
    c[12] = static_cast<uint8_t>(tx_ms >> 8);
    c[13] = static_cast<uint8_t>(tx_ms);
    c[14] = static_cast<uint8_t>(hold_ms >> 8);
    c[15] = static_cast<uint8_t>(hold_ms);
    SIG_SibtSetChannel(0x1234, c);
    SIG_SetSibtConfig(c);
    Drain();
    g_reports.clear();
    g_tx_ends.clear();
}

// A script of tone changes at times after its start; the detections and
// ends expected, each with its time after the start (10 ms clock).
struct Step {
    uint32_t at_ms;
    bool present;
};
struct Expected {
    uint32_t at_ms;
    uint32_t event;
};
struct Case {
    const char* name;
    uint16_t hold;
    std::vector<Step> steps;
    uint32_t run_ms;
    std::vector<Expected> reports;
};

TEST(SigSibtDetect, HoldTimeAndDropouts) {
    const Case cases[] = {
        // The 60 ms dropout counts towards the hold time.
        {"dropout inside the hold", 300, {{0, true}, {200, false}, {260, true}}, 600, {{300, SIG_SIBT_DETECTED}}},
        // Absent over 100 ms before the hold: forgotten; a new tone starts again.
        {"lost before the hold", 300, {{0, true}, {100, false}, {250, true}}, 700, {{550, SIG_SIBT_DETECTED}}},
        // After detection: a short dropout is bridged, a long one ends once.
        {"end after detection",
         100,
         {{0, true}, {150, false}, {200, true}, {300, false}, {500, true}, {520, false}},
         900,
         {{100, SIG_SIBT_DETECTED}, {400, SIG_SIBT_ENDED}}},
        // Hold 0 is detected at once.
        {"hold 0", 0, {{0, true}, {50, true}}, 200, {{0, SIG_SIBT_DETECTED}}},
        // The dropout used the hold time up: detected as the tone returns.
        {"hold used up in a dropout", 150, {{0, true}, {100, false}, {180, true}}, 400, {{180, SIG_SIBT_DETECTED}}},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            SIG_SibtResetForTest();
            Configure(c.hold);
            const uint64_t t0 = OS_GetTimeMs();
            size_t next = 0;
            for (uint32_t t = 0; t <= c.run_ms; t += 10) {
                while (next < c.steps.size() && c.steps[next].at_ms == t) {
                    c.steps[next++].present ? SIG_SibtOnTonePresent() : SIG_SibtOnToneAbsent();
                }
                Drain();
                cyg_thread_delay(1);
            }
            Drain();
            ASSERT_EQ(g_reports.size(), c.reports.size()) << c.name;
            for (size_t i = 0; i < c.reports.size(); ++i) {
                EXPECT_EQ(g_reports[i].event, c.reports[i].event) << c.name;
                EXPECT_EQ(g_reports[i].value, 0x1234u) << c.name;
                const uint64_t at = g_reports[i].at_ms - t0;
                EXPECT_GE(at, c.reports[i].at_ms) << c.name << " report " << i;
                // Each timer start rounds up to the 10 ms clock: up to three starts.
                EXPECT_LE(at, c.reports[i].at_ms + 30) << c.name << " report " << i;
            }
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// A new configuration and the RF tracker's reset both start the detector
// again; the reset reports event 2; the DSP's reports reach the detector
// through the CP task's gate.
TEST(SigSibtDetect, ResetsAndTheDspReports) {
    const Result r = OnDsp([] {
        SIG_SibtResetForTest();
        CP_SetCpState(0);
        Configure(100);
        CP_OnDspMessage52(nullptr);
        EXPECT_EQ(SIG_SibtGetState(), 1u);
        Pass(150);
        EXPECT_EQ(SIG_SibtGetState(), 3u);
        CP_OnDspMessage53(nullptr);
        EXPECT_EQ(SIG_SibtGetState(), 4u);
        TONESEQ_PostStateEvent();
        EXPECT_EQ(SIG_SibtGetState(), 0u);
        Pass(200);  // the dropout timer went with the reset: no end report
        ASSERT_EQ(g_reports.size(), 2u);
        EXPECT_EQ(g_reports[1].event, SIG_SIBT_RESET);
        // A channel without SIBT reports the value 0xFFFF.
        const uint8_t none[SIG_SIBT_CONFIG_BYTES] = {};
        SIG_SibtSetChannel(7, none);
        EXPECT_EQ(SIG_SibtGetEnable(), 0);
        TONESEQ_PostStateEvent();
        Drain();
        EXPECT_EQ(g_reports.back().value, 0xFFFFu);
        // Byte 26 asks the configuration to report a detected tone.
        uint8_t c[SIG_SIBT_CONFIG_BYTES] = {1};
        c[26] = 1;
        g_reports.clear();
        SIG_SetSibtConfig(c);
        Drain();
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].event, SIG_SIBT_DETECTED);
        CP_SetCpState(0);
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<uint8_t> LastBytes(uint16_t id) {
    for (auto it = Dsp().requests().rbegin(); it != Dsp().requests().rend(); ++it) {
        if (it->id == id) {
            std::vector<uint8_t> b;
            for (const auto& item : it->items) b.insert(b.end(), item.bytes.begin(), item.bytes.end());
            return b;
        }
    }
    return {};
}

std::vector<uint16_t> Ids() {
    std::vector<uint16_t> v;
    for (const auto& q : Dsp().requests()) v.push_back(q.id);
    return v;
}

// The decoder record's conversions truncate toward zero; a value that does
// not fit is reported (142) and cut to 16 bits. It goes out when audio
// client 10 becomes active, followed by the decoder start.
TEST(SigSibtRecords, DecoderAndTransmitRecords) {
    const Result r = OnDsp([] {
        SIG_SibtResetForTest();
        IO_AudioResetClients();
        uint8_t c[SIG_SIBT_CONFIG_BYTES] = {1};
        auto put = [&c](uint32_t at, uint16_t v) {
            c[at] = static_cast<uint8_t>(v >> 8);
            c[at + 1] = static_cast<uint8_t>(v);
        };
        put(2, 0x0456);   // transmit tone
        put(4, 400);      // A: below the reference
        put(6, 65535);    // B: out of range
        put(8, 500);      // reference
        put(10, 7);
        put(12, 0);
        put(20, 30);
        put(22, 80);
        put(24, 0x0321);  // transmit level
        SIG_SetSibtConfig(c);
        EXPECT_TRUE(Reported(HAL_ERR_TEMPERATURE_RANGE));
        EXPECT_TRUE(LastBytes(64).empty());  // client 10 not active
        IO_AudioRequestClient(10);
        IO_AudioApplyClientRequests();  // client 10 is of the transmitter-on column
        ASSERT_EQ(IO_AudioIsClientActive(10), 1u);
        const std::vector<uint16_t> ids = Ids();
        ASSERT_GE(ids.size(), 2u);
        EXPECT_EQ(std::vector<uint16_t>(ids.end() - 2, ids.end()), (std::vector<uint16_t>{64, 65}));
        // 30, 80, 500/10, 7, conv(65535, 500) cut, 0x8000, conv(400, 500) = -97, 0x8000
        const uint16_t conv_b = static_cast<uint16_t>((int64_t{65535} - 500 - 19) * 26843 / 32768);
        EXPECT_EQ(LastBytes(64), Be({30, 80, 50, 7, conv_b, 0x8000, 0xFF9F, 0x8000}));

        // Transmit record: level, then tone; client 11 answers active, so it
        // goes out at once.
        Dsp().ClearLog();
        SIG_SibtSetTxMode(0);
        SIG_SibtPrepareTx(EndSeen, 0, 0);
        EXPECT_EQ(LastBytes(63), Be({0x0321, 0x0456}));
    });
    EXPECT_FALSE(r.fatal);
}

// The tone sender: the end is reported once when its time is up; a new
// configuration or the end step stops it without a report.
TEST(SigSibtTransmit, DurationEndsOnceAndStopsQuietly) {
    const Result r = OnDsp([] {
        SIG_SibtResetForTest();
        Configure(100, 200);
        SIG_SibtPrepareTx(EndSeen, 0, 0);
        const uint64_t t0 = OS_GetTimeMs();
        EXPECT_TRUE(SIG_SibtStartTx());
        while (g_tx_ends.empty() && OS_GetTimeMs() - t0 < 1000) Pass(10);
        ASSERT_EQ(g_tx_ends, (std::vector<uint32_t>{SIG_SIBT_TX_KIND}));
        EXPECT_GE(OS_GetTimeMs() - t0, 200u);
        EXPECT_LE(OS_GetTimeMs() - t0, 230u);
        Pass(300);
        EXPECT_EQ(g_tx_ends.size(), 1u);

        // A new record while sending: stopped without an end report.
        Configure(100, 200);
        SIG_SibtPrepareTx(EndSeen, 0, 0);
        EXPECT_TRUE(SIG_SibtStartTx());
        Pass(50);
        Configure(100, 200);
        Pass(300);
        EXPECT_TRUE(g_tx_ends.empty());
        // The end step before the time is up: no report either.
        SIG_SibtPrepareTx(EndSeen, 0, 0);
        EXPECT_TRUE(SIG_SibtStartTx());
        SIG_SibtEndTx();
        EXPECT_EQ(SIG_SibtTxRunning(), 0);
        Pass(300);
        EXPECT_TRUE(g_tx_ends.empty());
        // Duration 0: ends inside the start step.
        Configure(100, 0);
        SIG_SibtPrepareTx(EndSeen, 0, 0);
        EXPECT_FALSE(SIG_SibtStartTx());
        EXPECT_EQ(g_tx_ends, (std::vector<uint32_t>{SIG_SIBT_TX_KIND}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_sibt_test
