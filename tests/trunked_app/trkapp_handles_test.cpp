// The trunked application's arbiter client against the real arbiter: it
// asks above every request id, holds at 29 (18 with the flag) once
// granted, is pre-empted by a higher asker (cancel slot called once), and
// only the listed reasons release it; a request outside the idle state is
// reported and posts nothing. The block handle's result mapping and a
// refused block submission answered through the caller's callback.
#include "trunked_app/trkapp_handles.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "api/nvs_control.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_terminal.h"

namespace trkapp_handles_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

// The provider's cancel slot (request slot 3), counted.
uint32_t g_cancels;
uint32_t CancelSlot(const void*) {
    ++g_cancels;
    return 0;
}
const TRKAPP_RequestOps kOps = [] {
    TRKAPP_RequestOps t{};
    t.op[3] = &CancelSlot;
    return t;
}();

// A provider bound whose cancel slot is counted.
void BindProvider() {
    TRKAPP_ResetBindingForTest();
    TRKAPP_OptionsRecord r{};
    r.requestOps = static_cast<const void*>(&kOps);
    TRKAPP_BindRecordForTest(&r);
    SYSERR_ResetForTest();
    g_cancels = 0;
}

void Begin() {
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    TRKAPP_HandlesResetForTest();
    TRKAPP_ClearCallFlags(0xFF);
    API_TrkappLinksResetForTest();
    SYSERR_ResetForTest();
    TRKAPP_RegisterArbiterClient(0);
}

// Leaves nothing of this boot's heap behind for later tests.
void End() {
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();
    TRKAPP_HandlesResetForTest();
    TRKAPP_ResetBindingForTest();
}

void Expect(const drvtest::Result& r) { EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info; }

TEST(TrkappArbiterClient, GrantedAtTheAskHoldsAtItsPriority) {
    struct Case {
        uint8_t flag;
        uint32_t hold;
    };
    static const Case cases[] = {{0, TRKAPP_ARBITER_HOLD_PRIORITY}, {1, TRKAPP_ARBITER_HOLD_PRIORITY_FLAG}};
    for (const Case& c : cases) {
        static Case cur;
        cur = c;
        Expect(OnBoard([] {
            Begin();
            TRKAPP_RequestArbiter(cur.flag);
            EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_REQUESTED);
            RunCalls(OS_TASK_PERS);
            EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_GRANTED);
            RunCalls(OS_TASK_PERS);
            EXPECT_EQ(CP_ArbiterGetOwnerPriority(), cur.hold) << "flag " << int(cur.flag);
            End();
        }));
    }
}

TEST(TrkappArbiterClient, PreemptAndReleaseReasons) {
    Expect(OnBoard([] {
        Begin();
        TRKAPP_RequestArbiter(0);
        RunCalls(OS_TASK_PERS);
        RunCalls(OS_TASK_PERS);
        ASSERT_EQ(CP_ArbiterGetOwnerPriority(), TRKAPP_ARBITER_HOLD_PRIORITY);

        // A reason outside the set leaves the hold as it is.
        TRKAPP_ReleaseArbiter(13);
        RunCalls(OS_TASK_PERS);
        EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_GRANTED);

        // A higher asker pre-empts: the provider's cancel slot runs once.
        static CP_ArbiterClient other{};
        other = CP_ArbiterClient{};
        CP_ArbiterRegister(&other, [](uint32_t*) {}, [](uint32_t*) {}, [](uint32_t*) {}, 7);
        BindProvider();
        CP_ArbiterRequest(&other, 33);
        RunCalls(OS_TASK_PERS);
        EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_PREEMPTED);
        TRKAPP_CancelCurrentRequest(nullptr);
        EXPECT_EQ(g_cancels, 1u) << "a second pre-empt does nothing";

        // A listed reason releases from the pre-empted state.
        TRKAPP_ReleaseArbiter(8);
        EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_IDLE);
        RunCalls(OS_TASK_PERS);
        EXPECT_FALSE(drvtest::Reported(TRKAPP_ERR_ARBITER_NOT_IDLE));
        End();
    }));
}

TEST(TrkappArbiterClient, RequestOutsideIdleIsReportedAndPostsNothing) {
    Expect(OnBoard([] {
        Begin();
        TRKAPP_RequestArbiter(0);
        RunCalls(OS_TASK_PERS);
        RunCalls(OS_TASK_PERS);
        ASSERT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_GRANTED);
        TRKAPP_RequestArbiter(1);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_ARBITER_NOT_IDLE));
        RunCalls(OS_TASK_PERS);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), TRKAPP_ARBITER_HOLD_PRIORITY) << "nothing re-posted";
        EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_GRANTED);
        // Released reasons in the set: 22 in state 1.
        TRKAPP_ReleaseArbiter(22);
        EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_IDLE);
        End();
    }));
}

// A release withdraws a request still waiting as well as a grant: an
// incoming call asks while a dialled request holds the arbiter (or before
// its ask was even arbitrated), the call is refused and released; the
// arbiter is then free when the dialled request gives it back, and the next
// dialled request is granted without pre-empting a call that is over.
TEST(TrkappArbiterClient, ReleaseWithdrawsARequestStillWaiting) {
    struct Case {
        const char* name;
        bool other_holds;  // the dialled request holds the arbiter when the call asks
    };
    static const Case cases[] = {{"asked while a dialled request holds", true},
                                 {"released before the ask was arbitrated", false}};
    for (const Case& c : cases) {
        static Case cur;
        static CP_ArbiterClient other;
        static uint32_t other_grants, other_preempts;
        cur = c;
        Expect(OnBoard([] {
            Begin();
            BindProvider();
            other = CP_ArbiterClient{};
            other_grants = other_preempts = 0;
            CP_ArbiterRegister(
                &other, [](uint32_t*) { ++other_grants; }, [](uint32_t*) { ++other_preempts; },
                [](uint32_t*) {}, 7);
            if (cur.other_holds) {
                CP_ArbiterRequest(&other, 33);
                RunCalls(OS_TASK_PERS);
                ASSERT_EQ(other_grants, 1u);
            }
            TRKAPP_RequestArbiter(0);
            if (cur.other_holds) {
                RunCalls(OS_TASK_PERS);
                ASSERT_EQ(other_preempts, 1u) << "the ask is above the dialled request";
                ASSERT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_REQUESTED);
            }
            TRKAPP_ReleaseArbiter(8);  // the call refused
            EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_IDLE) << cur.name;
            RunCalls(OS_TASK_PERS);
            if (cur.other_holds) {
                CP_ArbiterRelease(&other);  // the dialled request ends
                RunCalls(OS_TASK_PERS);
            }
            EXPECT_EQ(TRKAPP_GetArbiterState(), TRKAPP_ARBITER_IDLE) << cur.name;
            EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u) << cur.name << ": nobody holds the arbiter";
            // The next dialled request is granted at once.
            other_grants = 0;
            CP_ArbiterRequest(&other, 33);
            RunCalls(OS_TASK_PERS);
            EXPECT_EQ(other_grants, 1u) << cur.name;
            EXPECT_EQ(g_cancels, 0u) << cur.name << ": no call of the trunked application pre-empted";
            EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 33u) << cur.name;
            End();
        }));
    }
}

std::vector<int>& BlockResults() {
    static std::vector<int> v;
    return v;
}
void OnBlock(uint8_t r) { BlockResults().push_back(r); }

TEST(TrkappBlockRequest, ResultsMapAndARefusedSubmitAnswersZero) {
    Expect(OnBoard([] {
        Begin();
        BlockResults().clear();
        // No handle open: the submission is refused and the caller told 0.
        TRKAPP_BlockRequestIn in{};
        in.callback = &OnBlock;
        TRKAPP_SubmitBlockRequest(&in);
        ASSERT_EQ(BlockResults(), std::vector<int>{0});

        // Results through a stored callback: 0 -> 1, 2 and 4 -> 2, 1 and
        // 3 -> 0, above 4 nothing.
        TRKAPP_OpenBlockRequest(0);
        TRKAPP_SubmitBlockRequest(&in);
        BlockResults().clear();
        for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) TRKAPP_OnBlockResult(r);
        EXPECT_EQ(BlockResults(), (std::vector<int>{1, 0, 2, 0, 2}));
        TRKAPP_CloseBlockRequest();
        RunCalls(OS_TASK_PERS);
        End();
    }));
}

TEST(TrkappNotificationFilter, KindsConsumedPassedOrHandled) {
    perstest::WithStore([] {
        Begin();
        struct Case {
            uint32_t kind;
            uint8_t value;
            uint32_t result;
        };
        const Case cases[] = {
            {6, 1, 0}, {7, 0, 0}, {8, 3, 0}, {37, 1, 0},  // consumed
            {23, 0, 1},                                   // nothing to store
            {1, 9, 1}, {24, 0, 1},                        // passed on
        };
        for (const Case& c : cases) {
            const TRKAPP_Notification n{c.kind, c.value, 0, 0x1234};
            EXPECT_EQ(TRKAPP_FilterNotification(&n), c.result) << "kind " << c.kind;
        }
        End();
    });
}

}  // namespace

}  // namespace trkapp_handles_test
