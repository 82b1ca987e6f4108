// Signal-strength report (0x1C83 "RSSI" from the timer context) and the
// UILOW wake pacing (0x1C04 at most once per 750 ms).
#include "pers/pers_signal_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmr/dmr_services.h"
#include "dmr/services/dmr_svc_session.h"
#include "pers/pers_requests.h"
#include "pers/pers_rxgate.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "system/be_bytes.h"
#include "tests/drivers/driver_support.h"

namespace pers_signal_report_test {

namespace {

using drvtest::OnBoard;

struct Rssi {
    int16_t dbm;
    uint8_t status;
    uint8_t flags;
};

// The 0x1C83 reports queued for the "PERS task" (other messages dropped,
// call-messages run).
std::vector<Rssi> Reports() {
    std::vector<Rssi> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != PERS_MSG_1C83) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        EXPECT_EQ(b[24], 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 25), 4), "RSSI");
        out.push_back(Rssi{static_cast<int16_t>(be::Get16(b + 22)), b[39], static_cast<uint8_t>(be::Get32(b + 40))});
    });
    return out;
}

// Wake values sent to the "UILOW task".
std::vector<uint32_t> Wakes() {
    std::vector<uint32_t> out;
    drvtest::TakeMessages(OS_TASK_UILOW, [&](OS_Message* m) {
        if (m->number == PERS_MSG_UILOW_WAKE && m->length == 16) {
            out.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + PERS_REQUEST_HEAD_BYTES));
        }
    });
    return out;
}

// A level report of the DMR services' session: it reaches the signal
// report through the level callback the report installed at its start.
void Level(int16_t level, uint8_t valid) { DMR_SvcLevelReport(level, valid); }

void Ms(unsigned ms) { cyg_thread_delay(ms / OS_TICK_MS); }

void Start() {
    PERS_SignalReportResetForTest();
    PERS_RxGateResetForTest();
    DMR_SetLevelCallback(nullptr);
    RH_ServicesResetForTest();
    PERS_SignalReportInit();
    drvtest::RunCalls(OS_TASK_CP);  // the gate listener's registration
    Reports();
}

TEST(SignalReport, LevelSourcesAndTruncation) {
    const auto r = OnBoard([] {
        Start();
        const int16_t receiver = static_cast<int16_t>(RXSTAT_GetLastRssi() / 10);
        const struct {
            int16_t level;
            uint8_t valid;
            int16_t dbm;
        } cases[] = {
            {-1234, 1, -123},           // truncated toward zero
            {-1300, 1, receiver},       // -1300 is "none" even when valid
            {-800, 0, receiver},        // not valid
            {-7, 1, 0},
        };
        for (const auto& c : cases) {
            Level(c.level, c.valid);
            drvtest::RunCalls(OS_TASK_PERS);  // stored in the "PERS task"
            Ms(510);
            const std::vector<Rssi> got = Reports();
            ASSERT_EQ(got.size(), 1u) << c.level;
            EXPECT_EQ(got[0].dbm, c.dbm) << c.level;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// A change of the gate or of the request flag reports 50 ms later and
// restarts the 500 ms period; the flags byte carries both bits.
TEST(SignalReport, ChangesReportWithin50Ms) {
    const auto r = OnBoard([] {
        Start();
        RXSTAT_SetStatusByteForTest(0x5A);
        Ms(300);
        EXPECT_TRUE(Reports().empty());
        PERS_RxGateCallListenersForTest(1);  // the gate opens
        drvtest::RunCalls(OS_TASK_PERS);
        Ms(60);
        std::vector<Rssi> got = Reports();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].flags, PERS_SIGNAL_FLAG_GATE_OPEN);
        EXPECT_EQ(got[0].status, 0x5A);
        PERS_SignalSetRequested(1);
        Ms(60);
        got = Reports();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].flags, PERS_SIGNAL_FLAG_GATE_OPEN | PERS_SIGNAL_FLAG_REQUESTED);
        Ms(400);
        EXPECT_TRUE(Reports().empty()) << "the period restarted with the change";
        Ms(110);
        EXPECT_EQ(Reports().size(), 1u);
        PERS_SignalSetRequested(0);
        PERS_RxGateCallListenersForTest(0);
        drvtest::RunCalls(OS_TASK_PERS);
        Ms(60);
        got = Reports();
        ASSERT_EQ(got.size(), 1u) << "one fast report for both changes";
        EXPECT_EQ(got[0].flags, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Three requests within 750 ms: one wake at once, one more with the last
// value when the pacing timer's event comes back.
TEST(WakePacing, RequestsInsideTheWindowCoalesce) {
    const auto r = OnBoard([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UILOW);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UILOW), row->pool.get(), row->pool_units, 0, 0, 0);
        PERS_SignalReportResetForTest();
        PERS_TimedPost(5);
        EXPECT_TRUE(Wakes().empty()) << "no timer yet: nothing";
        PERS_TimedPostInit(PERS_EVENT_WAKE_REPEAT, 0x2C99, OS_TASK_PERS);
        PERS_TimedPostNow();
        EXPECT_EQ(Wakes(), std::vector<uint32_t>{1});
        PERS_TimedPost(2);
        PERS_TimedPost(3);
        EXPECT_TRUE(Wakes().empty());
        std::vector<uint16_t> events;
        Ms(740);
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { events.push_back(m->number); });
        // The extra event of the first post at once; the timer's event only
        // once the 750 ms have passed.
        EXPECT_EQ(events, (std::vector<uint16_t>{0x2C99}));
        Ms(20);
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { events.push_back(m->number); });
        EXPECT_EQ(events, (std::vector<uint16_t>{0x2C99, PERS_EVENT_WAKE_REPEAT}));
        PERS_TimedPostRepeat();
        EXPECT_EQ(Wakes(), std::vector<uint32_t>{3});
        Ms(760);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        PERS_TimedPostRepeat();  // nothing pending
        EXPECT_TRUE(Wakes().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

}  // namespace

}  // namespace pers_signal_report_test
