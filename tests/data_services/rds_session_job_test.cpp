// The data session job on a running radio: the channel, the call request,
// the wait for the far end's answer with repeats, and the results.
#include "data_services/rds_session_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_txn_queue.h"
#include "maintenance/sci_link.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace rds_session_job_test {

namespace {

// Drives the data session job through whole runs on the test board and checks its states, its
// timing and how it ends. OnJob prepares the modules, the entry and a radio channel, and the test
// body then starts a job and calls Pump. Pump carries messages and plays call processing until
// nothing moves, after which State and View read a snapshot of the job. Tests that depend on time
// alternate a one-tick delay with Pump, because the job's messages are handled only when the test
// pumps them.
constexpr uint16_t kChannel = 1;
constexpr uint16_t kEntry = 0;
constexpr uint32_t kJobWord = 0x77;

// Call processing's side as far as the tests play it: a call request that
// is out is reported sent at once (and the call request module set idle).
bool& AutoSend() {
    // One flag shared by Pump and the test bodies. OnJob sets it to true before each body, so a
    // test that turns it off does not affect the next run.
    static bool on = true;
    return on;
}

uint32_t State() {
    RDS_DataJobView v{};
    RDS_DataJobGetView(&v);
    return v.state;
}
RDS_DataJobView View() {
    RDS_DataJobView v{};
    RDS_DataJobGetView(&v);
    return v;
}

// Returns the link log's count of all frames, not of event 22 alone. Tests therefore compare it
// before and after, and check the last letter where the kind of event matters.
unsigned RepeatEvents() {
    const SCI_LinkLog* log = SCI_GetLinkLog();
    return log->frames;
}

// Handling one message can post another, so passes repeat until one takes no message, serves no
// channel request and reports no call as sent. The job's own numbers go to its handler. Other
// numbers from 0x1400 to 0x1406 are taken and dropped, and the rest go to call processing's
// dispatcher.
void Pump() {
    bool any = true;
    while (any) {
        any = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
                  if (msg->number >= RDS_MSG_JOB_CHANNEL && msg->number <= RDS_MSG_JOB_QUEUED) {
                      RDS_HandleDataJobMessage(msg->number);
                  } else if (msg->number < 0x1400 || msg->number > 0x1406) {
                      CP_DispatchActivityMessage(msg);
                  }
              }) != 0;
        // Serve stands on the left of the || so that it runs even when messages were taken; the
        // other way round, short-circuiting would skip it.
        any = jobtest::Serve() || any;
        if (AutoSend() && State() == RDS_JOB_CALLING) {
            // The slot number comes from the call request module, so the slot is released before
            // that module is reset.
            PERS_SlotRelease(RDS_GetCallRequestSlot());  // call processing's answer is not the test's
            RDS_ResetCallRequest();
            RDS_DataJobOnCallSent();
            any = true;
        }
    }
}

// A tick counts as 10 ms, so the tests' one-tick delays move this by 10 and their tolerance of 50
// ms is five ticks.
uint64_t NowMs() { return static_cast<uint64_t>(cyg_current_time()) * 10; }

RDS_DataJobRequest Job(uint32_t type) {
    RDS_DataJobRequest r{};
    RDS_CallRequestParams p{};
    p.call_type = type;
    p.status = 100;
    std::memcpy(r.params, &p, sizeof p);
    r.job_word = kJobWord;
    return r;
}

template <class F>
void OnJob(F body) {
    // The lambda given to OnBoard captures nothing, so it reaches the body through this static
    // pointer. The body outlives its use because OnBoard returns its result before OnJob ends.
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_ResetCallRequest();
        RDS_ResetTransactionQueue();
        RDS_DataJobInit();
        SCI_LinkResetForTest();
        SYSERR_ResetForTest();
        AutoSend() = true;
        RDS_SetCurrentEntryForTest(kEntry);
        jobtest::RadioOn(kChannel);
        (*b)();
        // A failed ASSERT in the body returns from the body alone, so this cleanup still runs and
        // the next test does not inherit a busy job or the entry.
        RDS_DataJobInit();
        RDS_ResetCallRequest();
        RDS_SetCurrentEntryForTest(0xFFFF);
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Repeats on, an answer wanted, 5 s between repeats, two repeats.
class SessionJob : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        // The values 5 and 2 show up in the job's view as interval_ms 5000 and repeats_left 2.
        c.Set(0x011512, kEntry, {1}).Set(0x011520, kEntry, {0}).Set(0x011533, kEntry, {5}).Set(0x011534, kEntry, {2});
    }
};

TEST_F(SessionJob, WithoutAnAnswerItRepeatsTwiceThenFailsWithCode5AfterFifteenSeconds) {
    OnJob([] {
        const auto job = Job(3);
        ASSERT_TRUE(RDS_DataJobStart(&job));
        EXPECT_TRUE(RDS_IsDataJobBusy());
        EXPECT_TRUE(RDS_IsTransferPendingFor(kJobWord));
        EXPECT_FALSE(RDS_IsTransferPendingFor(kJobWord + 1));
        EXPECT_FALSE(RDS_DataJobStart(&job)) << "busy";
        Pump();
        const uint64_t first_send = NowMs();
        ASSERT_EQ(State(), RDS_JOB_WAITING);
        EXPECT_TRUE(RDS_IsWaitingForAnswer());
        EXPECT_EQ(View().interval_ms, 5000u);
        EXPECT_EQ(View().repeats_left, 2u);
        // Each repeat is announced (event 22) before the request goes again.
        std::vector<uint64_t> repeats;
        unsigned events = RepeatEvents();
        // The 30 s bound makes a job that never ends fail the checks below instead of hanging the
        // test.
        while (RDS_IsDataJobBusy() && NowMs() < first_send + 30000) {
            cyg_thread_delay(1);
            Pump();
            if (RepeatEvents() != events) {
                events = RepeatEvents();
                EXPECT_EQ(SCI_GetLinkLog()->last_letter, 22);
                repeats.push_back(NowMs() - first_send);
            }
        }
        // Two repeats make three intervals: the request goes out at 0, again at 5000 and 10000 ms,
        // and the last wait runs out at 15000 ms.
        ASSERT_EQ(repeats.size(), 2u);
        EXPECT_NEAR(static_cast<double>(repeats[0]), 5000, 50);
        EXPECT_NEAR(static_cast<double>(repeats[1]), 10000, 50);
        EXPECT_NEAR(static_cast<double>(NowMs() - first_send), 15000, 50);
        EXPECT_EQ(View().result_kind, 2u);
        EXPECT_EQ(View().result_code, 5u);
        EXPECT_FALSE(RDS_IsWaitingForAnswer());

        // The count was read for the first job only: the next one has no
        // repeats left and fails after one interval.
        const uint64_t second = NowMs();
        ASSERT_TRUE(RDS_DataJobStart(&job));
        while (RDS_IsDataJobBusy() && NowMs() < second + 30000) {
            cyg_thread_delay(1);
            Pump();
        }
        EXPECT_EQ(RepeatEvents(), events);
        EXPECT_NEAR(static_cast<double>(NowMs() - second), 5000, 50);
        EXPECT_EQ(View().result_code, 5u);
    });
}

// Entry 1 beside it with repeats off.
class SessionJobRepeatsOff : public SessionJob {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        SessionJob::Edit(c);
        // Interval and count are set as on entry 0, so the zeros the test later sees in the view
        // come from the repeat switch and not from missing values.
        c.Set(0x011512, 1, {0}).Set(0x011520, 1, {0}).Set(0x011533, 1, {5}).Set(0x011534, 1, {2});
    }
};

// A job with repeats off has no repeats left: the count of the first job is
// gone, and a later job with repeats on (the count is not read again) fails
// after one interval.
TEST_F(SessionJobRepeatsOff, AJobWithRepeatsOffLeavesNoRepeats) {
    OnJob([] {
        const auto job = Job(3);
        uint8_t answer[RDS_JOB_ANSWER_BYTES] = {1};
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Pump();
        ASSERT_EQ(State(), RDS_JOB_WAITING);
        EXPECT_EQ(View().repeats_left, 2u);
        // The answer comes before the first repeat is due, so the first job ends with both repeats
        // unused.
        RDS_DataJobOnAnswer(answer);
        Pump();
        ASSERT_EQ(State(), RDS_JOB_IDLE);

        RDS_SetCurrentEntryForTest(1);
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Pump();
        EXPECT_EQ(State(), RDS_JOB_IDLE) << "no repeat: done once the request is out";
        EXPECT_EQ(View().repeat, 0);
        EXPECT_EQ(View().interval_ms, 0u);
        EXPECT_EQ(View().repeats_left, 0u);

        RDS_SetCurrentEntryForTest(kEntry);
        const unsigned events = RepeatEvents();
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Pump();
        const uint64_t sent = NowMs();
        while (RDS_IsDataJobBusy() && NowMs() < sent + 30000) {
            cyg_thread_delay(1);
            Pump();
        }
        EXPECT_EQ(RepeatEvents(), events) << "no repeat";
        EXPECT_NEAR(static_cast<double>(NowMs() - sent), 5000, 50);
        EXPECT_EQ(View().result_code, 5u);
    });
}

TEST_F(SessionJob, AnAnswerWhileWaitingEndsDoneAndIsKept) {
    OnJob([] {
        const auto job = Job(3);
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Pump();
        ASSERT_EQ(State(), RDS_JOB_WAITING);
        uint8_t answer[RDS_JOB_ANSWER_BYTES] = {1, 0, 0, 0, 0xAA};
        RDS_DataJobOnAnswer(answer);
        Pump();
        EXPECT_EQ(State(), RDS_JOB_IDLE);
        EXPECT_EQ(View().result_kind, 0u);
        // The answered flag can still be read after the job has gone idle.
        EXPECT_EQ(View().answered, 1);
        RDS_DataJobOnAnswer(answer);
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_DATA_JOB_STATE)) << "no job waits";
    });
}

TEST_F(SessionJob, RequestTypesThatAlwaysWantAnAnswerSkipTheRepeatSettings) {
    OnJob([] {
        // Type 5 runs on the same entry settings with which type 3 waits and repeats.
        const auto job = Job(5);
        ASSERT_TRUE(RDS_DataJobStart(&job));
        Pump();
        EXPECT_EQ(View().ask_answer, 1);
        EXPECT_EQ(View().repeat, 0);
        EXPECT_EQ(State(), RDS_JOB_IDLE) << "no repeat: done once the request is out";
        EXPECT_EQ(View().result_kind, 0u);
    });
}

TEST_F(SessionJob, AStopDuringTheCallRequestStopsItFirst) {
    struct Case {
        bool call_request_stops;
        uint32_t result_kind;
        uint32_t code;
    };
    static const Case cases[] = {{true, 1, 0}, {false, 2, 0}};
    for (const Case& c : cases) {
        static const Case* cc;
        cc = &c;
        OnJob([] {
            // With the automatic answer off, the job stays in the calling state, so the stop meets
            // a request that is still out.
            AutoSend() = false;
            const auto job = Job(3);
            ASSERT_TRUE(RDS_DataJobStart(&job));
            Pump();
            ASSERT_EQ(State(), RDS_JOB_CALLING);
            // Without the call request busy it cannot stop: the job fails
            // as when the call request failed.
            if (!cc->call_request_stops) {
                PERS_SlotRelease(RDS_GetCallRequestSlot());
                RDS_ResetCallRequest();
            }
            EXPECT_TRUE(RDS_TransferStopForCall());
            if (cc->call_request_stops) {
                EXPECT_EQ(State(), RDS_JOB_STOP_CALL);
                // The test plays the call request's end. After a stop this report gives result
                // kind 1, not the failure kind 2.
                RDS_DataJobOnCallFailed();  // the call request ended
            }
            Pump();
            EXPECT_EQ(State(), RDS_JOB_IDLE);
            EXPECT_EQ(View().result_kind, cc->result_kind) << cc->call_request_stops;
            EXPECT_EQ(View().result_code, cc->code);
            EXPECT_FALSE(RDS_TransferStopForCall()) << "idle";
        });
    }
}

TEST_F(SessionJob, FailReasonsMapToTheResultCodes) {
    struct Case {
        uint32_t reason;
        uint32_t code;
    };
    // Reasons 3 and 13 give code 0 and are failures all the same, so only the result kind tells a
    // failure from success. Reasons 4, 9 and 12 share code 9.
    static const Case cases[] = {{1, 1}, {2, 6}, {3, 0}, {4, 9}, {9, 9}, {10, 8}, {11, 2}, {12, 9}, {13, 0}};
    for (const Case& c : cases) {
        static const Case* cc;
        cc = &c;
        OnJob([] {
            AutoSend() = false;
            const auto job = Job(3);
            ASSERT_TRUE(RDS_DataJobStart(&job));
            Pump();
            ASSERT_EQ(State(), RDS_JOB_CALLING);
            RDS_DataJobFail(cc->reason);
            Pump();
            EXPECT_EQ(State(), RDS_JOB_IDLE);
            EXPECT_EQ(View().result_kind, 2u);
            EXPECT_EQ(View().result_code, cc->code) << cc->reason;
        });
    }
}

}  // namespace

}  // namespace rds_session_job_test
