// Network voice job queue: replacement, limits, urgent order and the
// owner's supervision.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/nvs_queue.h"
#include "system/os_timer.h"
#include "tests/pers/pers_feature_support.h"

namespace nvs_queue_test {

namespace {

std::vector<std::string> g_ran;
std::vector<uint32_t> g_timeouts;

// Records the run order by the job's text; a job without data shows up as "-". The second argument
// is expected to be 0 on each run.
void Job(void* data, uint32_t zero) {
    EXPECT_EQ(zero, 0u);
    g_ran.push_back(data != nullptr ? std::string(static_cast<const char*>(data)) : std::string("-"));
}
void Timeout(uint32_t id) { g_timeouts.push_back(id); }

// The two record vectors outlive a test, so they are cleared along with the queue; otherwise the
// order checks would see an earlier test's entries.
void Fresh() {
    NVS_QueueResetForTest();
    NVS_ResetQueue();
    g_ran.clear();
    g_timeouts.clear();
}

// The length counts the terminating zero, because Job() reads the data back as a C string: "call"
// is submitted as 5 bytes.
bool Submit(uint32_t id, const char* text) { return NVS_SubmitJob(id, &Job, text, static_cast<uint16_t>(std::strlen(text) + 1)); }

void RunPers() { drvtest::RunCalls(OS_TASK_PERS); }

}  // namespace

// Two talk requests around a call request leave two entries, not three. The survivor has the newer
// text and stands behind the call, so a replacement gives up the old place in the order.
TEST(NvsQueue, ReplaceableJobKeepsOneWithTheNewerDataAtTheNewerPosition) {
    perstest::WithStore([] {
        Fresh();
        NVS_OwnQueue(NVS_JOB_CALL_ANSWER_WAIT, 0, nullptr);  // hold the jobs back
        Submit(NVS_JOB_TALK_REQUEST, "talk-old");
        Submit(NVS_JOB_CALL_REQUEST, "call");
        Submit(NVS_JOB_TALK_REQUEST, "talk-new");
        ASSERT_EQ(NVS_QueuedJobCount(), 2u);
        Submit(NVS_JOB_CALL_ANSWER_WAIT, "answer");  // the owner's answer frees the queue
        RunPers();
        EXPECT_EQ(g_ran, (std::vector<std::string>{"answer", "call", "talk-new"}));
        EXPECT_EQ(NVS_QueuedJobCount(), 0u);
    });
}

TEST(NvsQueue, FullQueueRefusesOrdinaryJobsButTakesTheOwnersAnswerFirst) {
    perstest::WithStore([] {
        Fresh();
        NVS_OwnQueue(NVS_JOB_TALK_PERMISSION_WAIT, 4500, &Timeout);
        // Call requests are not merged as talk requests are, so 19 submissions with one id make 19
        // entries. The next ordinary job is refused with report 128, yet the owner's answer is
        // still taken as the twentieth.
        for (int i = 0; i < 19; ++i) ASSERT_TRUE(Submit(NVS_JOB_CALL_REQUEST, "ordinary"));
        EXPECT_FALSE(Submit(NVS_JOB_MESSAGE_SEND, "refused"));
        EXPECT_TRUE(perstest::Reported(128));
        EXPECT_EQ(NVS_QueuedJobCount(), 19u);
        // Owner id 12 is not an urgent id: its answer still goes first.
        EXPECT_TRUE(Submit(NVS_JOB_TALK_PERMISSION_WAIT, "answer"));
        // Ownership ends when the answer is submitted, before the job itself has run.
        EXPECT_EQ(NVS_GetQueueOwner(), 0u);
        RunPers();
        ASSERT_EQ(g_ran.size(), 20u);
        EXPECT_EQ(g_ran[0], "answer");
        // The owner's supervision went with the ownership.
        OS_SleepMs(5000);
        // The sleep outlasts the 4500 ms supervision; this run would then deliver an expiry still
        // pending, so the empty list below shows that it was cancelled.
        RunPers();
        EXPECT_TRUE(g_timeouts.empty());
    });
}

// Traced by id: 1 waits; 18 goes ahead of it; 4 joins the end; 7 goes behind 18 but ahead of 1; 20
// goes behind 7. The result is 18, 7, 20, 1, 4.
TEST(NvsQueue, UrgentJobsQueueAfterWaitingUrgentOnesAndBeforeOrdinaryOnes) {
    perstest::WithStore([] {
        Fresh();
        NVS_OwnQueue(NVS_JOB_MESSAGE_SUPERVISION, 0, nullptr);
        Submit(NVS_JOB_CALL_REQUEST, "ordinary-1");
        Submit(NVS_JOB_STOP_1, "urgent-18");
        Submit(NVS_JOB_OFFER_ANSWER, "ordinary-4");
        Submit(NVS_JOB_LEAVE_WAIT, "urgent-7");
        Submit(NVS_JOB_STOP_3, "urgent-20");
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < NVS_QueuedJobCount(); ++i) ids.push_back(NVS_QueuedJobId(i));
        EXPECT_EQ(ids, (std::vector<uint32_t>{18, 7, 20, 1, 4}));
        // Nothing runs while the queue is owned.
        RunPers();
        EXPECT_TRUE(g_ran.empty());
    });
}

TEST(NvsQueue, SupervisionExpiryRacingARestartDoesNothing) {
    perstest::WithStore([] {
        Fresh();
        NVS_OwnQueue(NVS_JOB_CALL_ANSWER_WAIT, 100, &Timeout);
        OS_SleepMs(200);  // the expiry is posted but not yet run
        NVS_OwnQueue(NVS_JOB_CALL_ANSWER_WAIT, 3000, &Timeout);
        // Taking ownership again while the first expiry is still waiting to run is reported as
        // 262. The stale expiry then calls nothing, and only the new 3000 ms period leads to a
        // timeout.
        EXPECT_TRUE(perstest::Reported(262));
        RunPers();
        EXPECT_TRUE(g_timeouts.empty());
        OS_SleepMs(3100);
        RunPers();
        EXPECT_EQ(g_timeouts, (std::vector<uint32_t>{NVS_JOB_CALL_ANSWER_WAIT}));
        // The owner stays until its answer is submitted.
        EXPECT_TRUE(NVS_IsQueueOwner(NVS_JOB_CALL_ANSWER_WAIT));
        // The timeout callback alone does not free the queue, so an answer that comes after the
        // expiry is still accepted and run.
        Submit(NVS_JOB_CALL_ANSWER_WAIT, "late answer");
        RunPers();
        EXPECT_EQ(g_ran, (std::vector<std::string>{"late answer"}));
    });
}

}  // namespace nvs_queue_test
