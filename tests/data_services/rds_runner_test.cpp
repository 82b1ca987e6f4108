// The data session runner on a running radio: its transaction queued,
// started, released and queued again, the call request and the session
// results 0x1404 (done), 0x1405 (stopped) and 0x1406 (failed, a code).
#include "data_services/rds_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_txn_queue.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace rds_runner_test {

namespace {

constexpr uint16_t kChannel = 1;
constexpr uint32_t kService = 3;

struct Result {
    uint16_t number;
    uint32_t service;
    uint32_t code;  // 0x1406 only
};
std::vector<Result>& Results() {
    static std::vector<Result> r;
    return r;
}

// Serves the "PERS task" and the "CP task" until both are quiet: the
// runner's events run, the session results are kept.
void Pump() {
    bool any = true;
    while (any) {
        any = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
                  const auto* b = reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message);
                  if (msg->number >= RDS_MSG_SESSION_START && msg->number <= RDS_MSG_SESSION_RELEASED) {
                      RDS_HandleSessionMessage(msg->number);
                  } else if (msg->number >= 0x1404 && msg->number <= 0x1406) {
                      Results().push_back(
                          Result{msg->number, be::Get32(b), msg->number == 0x1406 ? be::Get32(b + 4) : 0});
                  } else {
                      CP_DispatchActivityMessage(msg);
                  }
              }) != 0;
        any = jobtest::Serve() || any;
    }
}

// Virtual time passes in 10 ms ticks, everything served after each.
void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

// A session request of the service: mode, and when mode is 2 the supplied
// parameters (the delay and a call of type 1).
std::vector<uint8_t> Request(uint32_t mode, bool params = false, uint32_t delay = 0) {
    std::vector<uint8_t> r(RDS_SESSION_REQUEST_BYTES, 0);
    be::Put32(r.data(), kService);
    be::Put16(r.data() + 4, 0xFFFF);
    be::Put16(r.data() + 6, 0xFFFF);
    be::Put32(r.data() + 8, 1);
    be::Put32(r.data() + 12, mode);
    be::Put32(r.data() + 16, params ? 1 : 0);
    be::Put32(r.data() + 20, delay);
    be::Put32(r.data() + 24, 1);  // call type 1
    r[40] = 100;
    return r;
}

uint32_t State() {
    RDS_SessionView v{};
    RDS_SessionGetView(&v);
    return v.state;
}

template <class F>
void OnRunner(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_ResetCallRequest();
        RDS_ResetTransactionQueue();
        RDS_ResetSession();
        SYSERR_ResetForTest();
        Results().clear();
        jobtest::RadioOn(kChannel);
        (*b)();
        RDS_ResetSession();
        RDS_ResetCallRequest();
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A session of mode 2 with delay 0 up to its call request (state 6).
void ToCalling() {
    const auto req = Request(2, true, 0);
    ASSERT_TRUE(RDS_StartSession(req.data()));
    Pump();
    ASSERT_EQ(State(), RDS_SESSION_CALLING);
    EXPECT_TRUE(RDS_IsCallRequestBusy());
}

using Runner = chtest::ChannelFixture;

TEST_F(Runner, ModeZeroReleasesAndReportsDoneWithTheServiceId) {
    OnRunner([] {
        const auto req = Request(0);
        ASSERT_TRUE(RDS_StartSession(req.data()));
        EXPECT_TRUE(RDS_IsTransactionActive());
        EXPECT_TRUE(RDS_IsSessionForService(kService));
        EXPECT_FALSE(RDS_IsSessionForService(2));
        EXPECT_FALSE(RDS_StartSession(req.data())) << "one session at a time";
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1404);
        EXPECT_EQ(Results()[0].service, kService);
        EXPECT_FALSE(RDS_IsTransactionActive());
        EXPECT_FALSE(RDS_AbortSession()) << "idle";
    });
}

TEST_F(Runner, ADelayOfZeroReleasesWithoutTheTimerAndALongerOneWaits) {
    OnRunner([] {
        // Delay 0: straight from the start to the second queueing and the call.
        ToCalling();
        RDS_SessionCallDone();
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1404);
        RDS_ResetCallRequest();

        // Delay 300 ms: the runner waits in state 3 until the timer posts.
        Results().clear();
        const auto req = Request(2, true, 300);
        ASSERT_TRUE(RDS_StartSession(req.data()));
        Pump();
        EXPECT_EQ(State(), RDS_SESSION_DELAY);
        RunFor(200);
        EXPECT_EQ(State(), RDS_SESSION_DELAY);
        RunFor(200);
        EXPECT_EQ(State(), RDS_SESSION_CALLING);
    });
}

TEST_F(Runner, ModeTwoWithoutParametersWaitsForThem) {
    OnRunner([] {
        const auto req = Request(2, false);
        ASSERT_TRUE(RDS_StartSession(req.data()));
        Pump();
        EXPECT_EQ(State(), RDS_SESSION_WAIT_PARAMS);
        uint8_t params[RDS_SESSION_PARAMS_BYTES] = {};
        be::Put32(params + 4, 1);
        RDS_SupplySessionParams(params);
        Pump();
        EXPECT_EQ(State(), RDS_SESSION_CALLING);
        RDS_SupplySessionParams(params);
        EXPECT_TRUE(drvtest::Reported(10)) << "parameters in a state without use";
    });
}

TEST_F(Runner, AnAbortWhileReleasingEndsStoppedOnceTheReleaseCompletes) {
    OnRunner([] {
        const auto req = Request(2, true, 0);
        ASSERT_TRUE(RDS_StartSession(req.data()));
        // The start: the parameters are there, the delay is 0, the release
        // is on its way.
        std::vector<uint16_t> taken;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) { taken.push_back(msg->number); });
        ASSERT_EQ(taken, std::vector<uint16_t>{RDS_MSG_SESSION_START});
        RDS_HandleSessionMessage(RDS_MSG_SESSION_START);
        ASSERT_EQ(State(), RDS_SESSION_RELEASING);
        EXPECT_TRUE(RDS_AbortSession());
        EXPECT_EQ(State(), RDS_SESSION_RELEASE_STOP);
        EXPECT_TRUE(Results().empty());
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1405);
        EXPECT_EQ(Results()[0].service, kService);
        EXPECT_EQ(State(), RDS_SESSION_IDLE);
    });
}

TEST_F(Runner, TheEndDuringTheCallStopsItAndFailsWithCode4OnlyAfterItFinished) {
    OnRunner([] {
        ToCalling();
        RDS_SessionOnEnd();
        EXPECT_EQ(State(), RDS_SESSION_STOP_CALL_FAIL);
        Pump();
        EXPECT_TRUE(Results().empty()) << "the call request has not finished";
        RDS_SessionCallStopped();  // call processing: the call request finished
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1406);
        EXPECT_EQ(Results()[0].code, 4u);
    });
}

TEST_F(Runner, CallResultsMapToTheSessionCodes) {
    struct Case {
        uint32_t c;
        uint32_t code;
    };
    static const Case cases[] = {{1, 1}, {2, 5}, {3, 0}, {4, 8}, {6, 8}, {8, 8}, {9, 0}, {10, 7}, {11, 0}};
    for (const Case& k : cases) {
        static const Case* kk;
        kk = &k;
        OnRunner([] {
            ToCalling();
            RDS_SessionCallResult(kk->c);
            Pump();
            ASSERT_EQ(Results().size(), 1u) << kk->c;
            EXPECT_EQ(Results()[0].number, 0x1406) << kk->c;
            EXPECT_EQ(Results()[0].code, kk->code) << kk->c;
        });
    }
}

TEST_F(Runner, AnAbortDuringTheCallEndsStoppedAfterTheCallRequest) {
    OnRunner([] {
        ToCalling();
        EXPECT_TRUE(RDS_AbortSession());
        EXPECT_EQ(State(), RDS_SESSION_STOP_CALL);
        RDS_SessionCallStopped();
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1405);
    });
}

// Mode 1 takes the call's parameters from the current channel; when call
// processing names no usable channel when the transaction starts, the
// failure is reported (2492) and the session goes on as mode 0: released
// and reported done, no call request.
TEST_F(Runner, ModeOneWithoutAUsableChannelEndsAsModeZero) {
    OnRunner([] {
        const auto req = Request(1);
        ASSERT_TRUE(RDS_StartSession(req.data()));
        // The radio leaves every channel before the start is handled.
        CP_ForgetActivitiesForTest();
        Pump();
        EXPECT_TRUE(drvtest::Reported(2492));
        EXPECT_FALSE(RDS_IsCallRequestBusy());
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1404);
        EXPECT_EQ(Results()[0].service, kService);
        EXPECT_FALSE(RDS_IsTransactionActive());
    });
}

TEST_F(Runner, EventsInStatesThatCannotHaveThemAreReportedAndChangeNothing) {
    OnRunner([] {
        struct Case {
            void (*event)();
            uint32_t error;
        };
        static const Case cases[] = {
            {RDS_SessionOnStart, 3}, {RDS_SessionOnDelay, 12}, {RDS_SessionOnReleased, 4}, {RDS_SessionOnFail, 5},
            {RDS_SessionOnEnd, 6},   {RDS_SessionCallDone, 7}, {RDS_SessionCallStopped, 9},
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            c.event();
            EXPECT_TRUE(drvtest::Reported(c.error)) << c.error;
            EXPECT_EQ(State(), RDS_SESSION_IDLE);
        }
        SYSERR_ResetForTest();
        RDS_SessionCallResult(1);
        EXPECT_TRUE(drvtest::Reported(8));
    });
}

TEST_F(Runner, TheDataSendRoutersTransactionIsASessionWithoutParameters) {
    OnRunner([] {
        const uint8_t header[RDS_TRANSACTION_REQUEST_BYTES] = {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(RDS_StartTransaction(header));
        EXPECT_TRUE(RDS_IsSessionForService(4));
        RDS_AbortTransaction();
        Pump();
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0].number, 0x1405);
        EXPECT_EQ(Results()[0].service, 4u);
        ASSERT_TRUE(RDS_StartTransaction(header));
        RDS_ResetTransaction();
        EXPECT_FALSE(RDS_IsTransactionActive());
    });
}

}  // namespace

}  // namespace rds_runner_test
