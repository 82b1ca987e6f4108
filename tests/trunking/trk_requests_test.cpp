// The pending-request manager against the real arbiter, in a kernel boot
// whose "PERS task" queue the test runs: attempts and retries in virtual
// time, the service events' outcomes, pre-emption, the arbiter's wait, the
// application's busy voice session and resume, the pre-empt indication, and
// records that leave only when the arbiter confirms.
#include "trunking/app_interface/trk_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/arbiter/cp_arbiter.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "trunked_app/trkapp_session.h"

namespace trk_requests_test {

namespace {

using drvtest::OnBoard;

// "<what>@<ms since Begin> " per owner result (Ra<result>, Rb<result>),
// attempt (Aa, Ab) and pre-empt indication (I<value>).
std::string g_log;
uint64_t g_t0;
uint32_t g_answer;  // what the attempt functions answer

// Times in 50 ms steps: a timer runs at least its time, and up to one clock
// tick more.
std::string At() { return "@" + std::to_string((OS_GetTimeMs() - g_t0) / 50 * 50) + ' '; }
void OwnerA(uint32_t result) { g_log += "Ra" + std::to_string(result) + At(); }
void OwnerB(uint32_t result) { g_log += "Rb" + std::to_string(result) + At(); }
uint32_t AttemptA() {
    g_log += "Aa" + At();
    return g_answer;
}
uint32_t AttemptB() {
    g_log += "Ab" + At();
    return g_answer;
}

// A client of the test's own that holds the resource at a priority.
CP_ArbiterClient g_other;
uint32_t g_other_preempted;
void OtherGrant(uint32_t*) {}
void OtherPreempt(uint32_t*) {
    ++g_other_preempted;
    CP_ArbiterRelease(&g_other);
}
void OtherWait(uint32_t*) {}

// Runs the "PERS task"'s queue; the pre-empt indications are logged.
void Pump() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number != TRKAPP_MSG_PREEMPT_INDICATION) {
            ADD_FAILURE() << "message " << m->number;
            return;
        }
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        EXPECT_EQ(m->length, 16u);
        EXPECT_EQ(b[8], OS_GetLocalNodeId());
        EXPECT_EQ(b[10], OS_GetLocalNodeId());
        g_log += "I" + std::to_string(b[12]) + At();
    });
}

// Runs virtual time forward one clock tick at a time, with the queue run
// after each.
void Advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        OS_SleepMs(OS_TICK_MS);
        Pump();
    }
}

std::string Take() {
    std::string s = g_log;
    g_log.clear();
    return s;
}

unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code ? 1 : 0;
    return n;
}

void Begin() {
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();
    TRK_RequestsResetForTest();
    TRKAPP_SessionResetForTest();
    STANDIN_Reset();
    g_log.clear();
    g_answer = 0;
    g_other = CP_ArbiterClient{};
    g_other_preempted = 0;
    TRK_InitRequestManager();
    g_t0 = OS_GetTimeMs();
}

unsigned OptionsHooks() { return STANDIN_Count("TRKAPP_RunOptionsHook"); }

void Boot(void (*body)()) {
    const auto r = OnBoard(body);
    EXPECT_FALSE(r.fatal) << r.code << ' ' << r.info;
}

TEST(TrkRequests, RetriesRunAtTheIntervalAndEndWithNoAttemptLeft) {
    Boot([] {
        Begin();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 2, 5, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 ");
        EXPECT_EQ(TRK_GetCurrentRequest(), a);
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_RETRY_WAIT);
        Advance(4990);
        EXPECT_EQ(Take(), "");
        Advance(10000);
        EXPECT_EQ(Take(), "Aa@5000 Aa@10000 Ra1@10000 ");
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
        EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u);  // released

        // Interval 0: one attempt only, whatever the retries.
        g_t0 = OS_GetTimeMs();
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 2, 0, 1), 1);
        Pump();
        Advance(20000);
        EXPECT_EQ(Take(), "Aa@0 Ra1@0 ");

        // An attempt answering non-zero waits 100 ms for an answer first.
        g_answer = 1;
        g_t0 = OS_GetTimeMs();
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 1, 2, 1), 1);
        Pump();
        Advance(5000);
        EXPECT_EQ(Take(), "Aa@0 Aa@2100 Ra1@2200 ");
        // No attempt function: ends with 1 at the grant.
        ASSERT_EQ(TRK_SubmitRequest(5, a, nullptr, 1, 2, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Ra1@5000 ");
    });
}

TEST(TrkRequests, SubmitRefusesInvalidAndBusyRecordsLeavingTheRunningOneAlone) {
    Boot([] {
        Begin();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        EXPECT_EQ(TRK_SubmitRequest(5, nullptr, AttemptA, 2, 5, 1), 0);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 2, 5, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 ");
        Advance(1000);
        EXPECT_EQ(TRK_SubmitRequest(30, a, AttemptB, 0, 0, 1), 0);
        Pump();
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 5u);
        Advance(9100);
        EXPECT_EQ(Take(), "Aa@5000 Aa@10000 Ra1@10000 ");
    });
}

TEST(TrkRequests, UnmanagedIdsRunOnceAndKeepWaitingWhenToldToWait) {
    Boot([] {
        Begin();
        // Id 20 granted: one attempt, result 0 at once, the machine unused.
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(20, a, AttemptA, 3, 5, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra0@0 ");
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
        EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);

        // Told to wait under a higher owner: id 20 waits on, id 7 ends with 4.
        CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
        CP_ArbiterRequest(&g_other, 30);
        Pump();
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        ASSERT_EQ(TRK_SubmitRequest(20, a, AttemptA, 0, 0, 1), 1);
        ASSERT_EQ(TRK_SubmitRequest(7, b, AttemptB, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Rb4@0 ");
        EXPECT_EQ(TRK_SubmitRequest(20, a, AttemptA, 0, 0, 1), 0);  // still busy
        EXPECT_EQ(TRK_SubmitRequest(7, b, AttemptB, 0, 0, 1), 1);   // ended: free again
        Pump();
        EXPECT_EQ(Take(), "Rb4@0 ");
        // The owner lets go: the waiting id 20 is granted.
        CP_ArbiterRelease(&g_other);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra0@0 ");
    });
}

// The service events in the states they act in: a request of id 5 whose
// attempts answer 1, driven into state 0 (attempt made), 1 (event 1 seen)
// or 3 (pre-empted by the test's client of priority 9), then one event.
TEST(TrkRequests, ServiceEventsDecideTheOutcome) {
    struct Case {
        uint32_t state;
        uint32_t code;
        const char* log;  // what follows the event, within 50 ms
        uint32_t after;   // the machine's state then
    };
    static const Case cases[] = {
        {0, 17, "", TRK_ATTEMPT_MADE},          // no answer pending: nothing
        {1, 17, "Ra0@0 ", TRK_ATTEMPT_IDLE},    // answer pending: accepted
        {3, 21, "Ra0@0 ", TRK_ATTEMPT_IDLE},
        {0, 8, "", TRK_ATTEMPT_RETRY_WAIT},     // wait for the retry
        {1, 16, "", TRK_ATTEMPT_RETRY_WAIT},
        {3, 11, "Ra2@0 ", TRK_ATTEMPT_IDLE},    // failed while pre-empted
        {0, 9, "Ra3@0 ", TRK_ATTEMPT_IDLE},     // refused in any state
        {3, 22, "Ra3@0 ", TRK_ATTEMPT_IDLE},
        {0, 10, "", TRK_ATTEMPT_MADE},
        {1, 10, "Ra2@0 ", TRK_ATTEMPT_IDLE},
        {1, 2, "", TRK_ATTEMPT_ANSWER_PENDING},  // other codes: nothing
        {1, 14, "Ra0@0 ", TRK_ATTEMPT_IDLE},
        {1, 18, "Ra0@0 ", TRK_ATTEMPT_IDLE},
        {1, 19, "Ra0@0 ", TRK_ATTEMPT_IDLE},
        {3, 20, "Ra0@0 ", TRK_ATTEMPT_IDLE},
        {0, 18, "", TRK_ATTEMPT_MADE},
        {0, 12, "", TRK_ATTEMPT_RETRY_WAIT},
        {1, 15, "", TRK_ATTEMPT_RETRY_WAIT},
        {3, 12, "Ra2@0 ", TRK_ATTEMPT_IDLE},
        {3, 15, "Ra2@0 ", TRK_ATTEMPT_IDLE},
    };
    static const Case* c;
    for (const Case& each : cases) {
        c = &each;
        SCOPED_TRACE(std::to_string(c->state) + "/" + std::to_string(c->code));
        Boot([] {
            Begin();
            g_answer = 1;
            TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
            ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 3, 5, 1), 1);
            Pump();
            ASSERT_EQ(Take(), "Aa@0 ");
            if (c->state >= 1) TRK_RequestServiceEvent(1);
            if (c->state == 3) {
                CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
                CP_ArbiterRequest(&g_other, 9);
                Pump();
            }
            ASSERT_EQ(TRK_GetAttemptState(), c->state);
            g_t0 = OS_GetTimeMs();
            TRK_RequestServiceEvent(c->code);
            Advance(50);
            EXPECT_EQ(Take(), c->log);
            EXPECT_EQ(TRK_GetAttemptState(), c->after);
        });
    }
}

TEST(TrkRequests, PreemptedWithAnAnswerPendingEndsWithTwoAfterTheRestartedTimer) {
    Boot([] {
        Begin();
        g_answer = 1;
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 3, 5, 1), 1);
        Pump();
        TRK_RequestServiceEvent(1);
        Advance(1000);  // the check timer was deleted: nothing happens
        EXPECT_EQ(Take(), "Aa@0 ");
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_ANSWER_PENDING);

        g_t0 = OS_GetTimeMs();
        ASSERT_EQ(TRK_SubmitRequest(9, b, AttemptB, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_PREEMPTED);
        EXPECT_EQ(OptionsHooks(), 1u);
        Advance(1000);
        TRK_RequestServiceEvent(1);
        EXPECT_EQ(OptionsHooks(), 2u);
        Advance(3500);  // past the first start's 4000 ms
        EXPECT_EQ(Take(), "");
        Advance(1000);
        // A ends with 2, the arbiter grants B, whose one attempt answers 1
        // and ends with 1 after the check time.
        EXPECT_EQ(Take(), "Ra2@5000 Ab@5000 Rb1@5100 ");
    });
}

TEST(TrkRequests, BusyVoiceSessionGivesUpOrGoesOnByStopOnBusy) {
    Boot([] {
        Begin();
        TRKAPP_SetSessionBusyFlagForTest(1);
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 2, 5, 0), 1);
        Pump();
        EXPECT_EQ(Take(), "Ra3@0 ");
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 0, 5, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra1@0 ");
    });
}

// A grant while the voice session runs under a low-priority owner makes
// the request wait for the application; the application's resume starts
// it. A waiting request that is pre-empted ends with 2 and waits no more.
TEST(TrkRequests, BusySessionWaitsForTheApplicationsResume) {
    Boot([] {
        Begin();
        EXPECT_EQ(TRKAPP_ResumeHookForTest(), TRK_ResumeWaitingRequest);
        TRKAPP_SetSessionIdleForTest(false);
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 0, 5, 1), 1);
        Pump();
        EXPECT_EQ(TRK_GetWaitingRequest(), a);
        EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
        TRKAPP_RunResumeHook(0);
        EXPECT_EQ(Take(), "");
        TRKAPP_SetSessionIdleForTest(true);
        TRKAPP_RunResumeHook(1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra1@0 ");
        EXPECT_EQ(TRK_GetWaitingRequest(), nullptr);

        TRKAPP_SetSessionIdleForTest(false);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 0, 5, 1), 1);
        Pump();
        ASSERT_EQ(TRK_GetWaitingRequest(), a);
        CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
        CP_ArbiterRequest(&g_other, 9);
        Pump();
        EXPECT_EQ(Take(), "Ra2@0 ");
        EXPECT_EQ(TRK_GetWaitingRequest(), nullptr);
        TRKAPP_SetSessionIdleForTest(true);
        TRKAPP_RunResumeHook(1);
        Pump();
        EXPECT_EQ(Take(), "");
    });
}

TEST(TrkRequests, PreemptIndicationForHighIdsUnderALowerOwner) {
    Boot([] {
        Begin();
        CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
        CP_ArbiterRequest(&g_other, 20);
        Pump();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        // 33 never sends it; 25 does, once, and the end withdraws it.
        ASSERT_EQ(TRK_SubmitRequest(33, b, AttemptB, 0, 0, 1), 1);
        EXPECT_EQ(g_log, "");
        ASSERT_EQ(TRK_SubmitRequest(25, a, AttemptA, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(g_other_preempted, 1u);
        // B (33) is granted first and ends; A is told to wait: result 4. The
        // arbiter then grants A before A's release reaches it: an ended
        // request does not start again.
        EXPECT_EQ(Take(), "I1@0 Ab@0 Rb1@0 Ra4@0 I0@0 ");
        // Equal to a lower owner's priority or at 16 and below: no indication.
        CP_ArbiterRequest(&g_other, 20);
        Pump();
        ASSERT_EQ(TRK_SubmitRequest(20, a, AttemptA, 0, 0, 1), 1);
        ASSERT_EQ(TRK_SubmitRequest(16, b, AttemptB, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(g_log.find('I'), std::string::npos) << g_log;
    });
}

// Under a low owner (priority 5) the indication starts at id 17: 16 is one
// of the low priorities itself.
TEST(TrkRequests, PreemptIndicationStartsAtId17) {
    Boot([] {
        Begin();
        CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
        CP_ArbiterRequest(&g_other, 5);
        Pump();
        ASSERT_EQ(CP_ArbiterGetOwnerPriority(), 5u);
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        ASSERT_EQ(TRK_SubmitRequest(16, a, AttemptA, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(Take().find("I1"), std::string::npos);
        CP_ArbiterRequest(&g_other, 5);
        Pump();
        ASSERT_EQ(CP_ArbiterGetOwnerPriority(), 5u);
        ASSERT_EQ(TRK_SubmitRequest(17, b, AttemptB, 0, 0, 1), 1);
        Pump();
        EXPECT_NE(Take().find("I1"), std::string::npos);
    });
}

TEST(TrkRequests, CancelPreemptsTheCurrentRequestAndFreesItOnConfirmation) {
    Boot([] {
        Begin();
        g_answer = 1;
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* kept = a;
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 3, 5, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 ");
        TRK_CancelRequest(&a);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
        EXPECT_EQ(OptionsHooks(), 0u);
        EXPECT_FALSE(TRK_IsRequestValid(kept));
        EXPECT_EQ(TRK_GetRequestCount(), 1u);  // until the arbiter confirms
        EXPECT_EQ(TRK_SubmitRequest(5, kept, AttemptA, 0, 0, 1), 0);
        Pump();
        EXPECT_EQ(TRK_GetRequestCount(), 0u);
        EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u);
        // A cancelled record never reports; the machine ends idle.
        Advance(5000);
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
        // A pointer that is not a record is only cleared.
        TRK_CancelRequest(&kept);
        EXPECT_EQ(kept, nullptr);
        Pump();
    });
}

// A cancel of the current request with an attempt made (state 0) or an
// answer pending (1) leaves the machine idle: the next request granted is
// attempted at once and ends by its own events, untouched by the
// cancelled one's times.
TEST(TrkRequests, CancelOfTheCurrentRequestLeavesTheMachineToTheNext) {
    for (uint32_t state : {0u, 1u}) {
        static uint32_t s;
        s = state;
        SCOPED_TRACE(state);
        Boot([] {
            Begin();
            g_answer = 1;
            TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
            TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
            ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 3, 5, 1), 1);
            Pump();
            if (s == 1) TRK_RequestServiceEvent(1);
            ASSERT_EQ(TRK_GetAttemptState(), s);
            TRK_CancelRequest(&a);
            EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
            EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
            ASSERT_EQ(TRK_SubmitRequest(6, b, AttemptB, 3, 5, 1), 1);
            Pump();
            EXPECT_EQ(TRK_GetCurrentRequest(), b);
            TRK_RequestServiceEvent(1);
            Advance(4500);
            EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_ANSWER_PENDING);
            TRK_RequestServiceEvent(17);
            Pump();
            EXPECT_EQ(Take(), "Aa@0 Ab@0 Rb0@4500 ");
        });
    }
}

// A request waiting for its retry timer ends with 2 when pre-empted.
TEST(TrkRequests, PreemptedWhileWaitingForTheRetryEndsWithTwo) {
    Boot([] {
        Begin();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 3, 5, 1), 1);
        Pump();
        ASSERT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_RETRY_WAIT);
        CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
        CP_ArbiterRequest(&g_other, 9);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra2@0 ");
        EXPECT_EQ(TRK_GetAttemptState(), TRK_ATTEMPT_IDLE);
        Advance(6000);
        EXPECT_EQ(Take(), "") << "no retry after the end";
    });
}

// Ids 19, 20 and 34 run once and end at once; the pre-empt indication their
// submit sent under a lower owner is withdrawn at that end.
TEST(TrkRequests, UnmanagedIdsWithdrawThePreemptIndication) {
    for (uint32_t id : {19u, 20u, 34u}) {
        static uint32_t i;
        i = id;
        SCOPED_TRACE(id);
        Boot([] {
            Begin();
            CP_ArbiterRegister(&g_other, OtherGrant, OtherPreempt, OtherWait, 99);
            CP_ArbiterRequest(&g_other, 18);
            Pump();
            TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
            ASSERT_EQ(TRK_SubmitRequest(i, a, AttemptA, 0, 0, 1), 1);
            Pump();
            EXPECT_EQ(Take(), "I1@0 Aa@0 Ra0@0 I0@0 ");
        });
    }
}

// The unregister-and-free step alone: the record stays listed (and no
// longer valid) until the arbiter confirms; a key nobody holds frees nothing.
TEST(TrkRequests, UnregisterFreesOnConfirmation) {
    Boot([] {
        Begin();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        ASSERT_EQ(TRK_GetRequestCount(), 2u);
        TRK_UnregisterRequest(a);
        EXPECT_FALSE(TRK_IsRequestValid(a));
        EXPECT_EQ(TRK_GetRequestCount(), 2u);
        Pump();
        EXPECT_EQ(TRK_GetRequestCount(), 1u);
        EXPECT_TRUE(TRK_IsRequestValid(b));
        uint32_t unknown = 0xFFFF;
        TRK_FreeRequest(&unknown);
        EXPECT_EQ(TRK_GetRequestCount(), 1u);
        TRK_CancelRequest(&b);
        Pump();
        EXPECT_EQ(TRK_GetRequestCount(), 0u);
        EXPECT_EQ(Take(), "");
    });
}

// Init and close with records still registered: the arbiter may still call
// them and confirm their unregistration, so they leave only then, and keys
// are not given again meanwhile.
TEST(TrkRequests, InitLeavesRegisteredRecordsToTheArbitersConfirmation) {
    Boot([] {
        Begin();
        // Close, then init before the arbiter confirms: the new record does
        // not take the old one's key, so the confirmation does not free it.
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        TRK_CloseRequestManager();
        EXPECT_EQ(TRKAPP_ResumeHookForTest(), nullptr);
        TRK_InitRequestManager();
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        Pump();
        EXPECT_FALSE(TRK_IsRequestValid(b));
        EXPECT_TRUE(TRK_IsRequestValid(a));
        EXPECT_EQ(TRK_GetRequestCount(), 1u);

        // Init while a's grant is still queued: a is not freed before the
        // arbiter confirms, and takes nothing meanwhile.
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 0, 5, 1), 1);
        TRK_InitRequestManager();
        EXPECT_EQ(Reports(TRKAPP_ERR_RESUME_HOOK), 1u);  // registered twice
        EXPECT_EQ(TRK_GetRequestCount(), 1u);
        EXPECT_FALSE(TRK_IsRequestValid(a));
        Pump();  // the grant, then the confirmation
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(TRK_GetRequestCount(), 0u);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u);

        TRK_PendingRequest* c = TRK_CreateRequest(OwnerA);
        ASSERT_EQ(TRK_SubmitRequest(20, c, AttemptA, 0, 0, 1), 1);
        Pump();
        EXPECT_EQ(Take(), "Aa@0 Ra0@0 ");
    });
}

TEST(TrkRequests, ReportsAndTheResumeHookRegistration) {
    Boot([] {
        Begin();
        uint32_t unknown = 77;
        TRK_OnRequestPreempted(&unknown);
        EXPECT_EQ(Reports(TRK_ERR_REQUEST_PREEMPT_UNKNOWN), 1u);
        TRKAPP_RegisterResumeHook(nullptr);
        EXPECT_EQ(Reports(TRKAPP_ERR_RESUME_HOOK), 1u);
        EXPECT_EQ(TRKAPP_ResumeHookForTest(), TRK_ResumeWaitingRequest);
        // A grant while another request is current is reported and goes on.
        g_answer = 1;
        TRK_PendingRequest* a = TRK_CreateRequest(OwnerA);
        TRK_PendingRequest* b = TRK_CreateRequest(OwnerB);
        ASSERT_EQ(TRK_SubmitRequest(5, a, AttemptA, 0, 5, 1), 1);
        Pump();
        ASSERT_EQ(TRK_SubmitRequest(6, b, AttemptB, 0, 5, 1), 1);
        Pump();
        ASSERT_EQ(TRK_GetCurrentRequest(), a);  // pre-empted, not yet ended
        TRK_RequestServiceEvent(9);             // A refused: B is granted
        Pump();
        EXPECT_EQ(Reports(TRK_ERR_REQUEST_GRANT_WHILE_CURRENT), 0u);
        EXPECT_EQ(TRK_GetCurrentRequest(), b);
        uint32_t key_a = 0;
        TRK_OnRequestGranted(&key_a);  // A's key, B current
        EXPECT_EQ(Reports(TRK_ERR_REQUEST_GRANT_WHILE_CURRENT), 1u);
    });
}

TEST(TrkRequests, GrantForAnUnknownKeyIsFatal) {
    const auto r = OnBoard([] {
        Begin();
        uint32_t unknown = 77;
        TRK_OnRequestGranted(&unknown);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 77u);
}

}  // namespace

}  // namespace trk_requests_test
