// Network voice service control: the access hook against the arbiter, the
// stop jobs, the configuration of the two network kinds, the saved
// selection across a restart, a second trunked start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/nvs_call.h"
#include "api/nvs_control.h"
#include "api/nvs_queue.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/syserr.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace nvs_control_test {

namespace {

// The first accessor reads this on every call, so a new value takes effect without installing the
// table again; SetUp puts back 3 before each test.
uint32_t g_cp_state = 3;
// Captureless lambdas convert to plain function pointers, which is why the state they return lives
// in a global. The fourth entry reports failure for every read and the fifth drops what it is
// given.
const DB_AccessorServices kServices = {
    [] { return g_cp_state; }, [] { return true; }, [] {},
    [](uint32_t, uint8_t*, uint32_t) { return false; }, [](uint32_t, const uint8_t*, uint32_t) {},
};

// Answers in the order they arrive, as {request type, ok}; the tests compare the order as well as
// the values.
std::vector<std::pair<uint32_t, uint32_t>> g_answers;
void Answer(uint32_t type, uint32_t ok) { g_answers.push_back({type, ok}); }

// Each job function below logs the id it is submitted under, so this vector shows the order in
// which the queue ran them.
std::vector<uint32_t> g_ran;
void Ordinary(void*, uint32_t) { g_ran.push_back(NVS_JOB_CALL_REQUEST); }
void OwnersAnswer(void*, uint32_t) { g_ran.push_back(NVS_JOB_CALL_ANSWER_WAIT); }

// Repeats until a pass runs nothing, because a call that runs may post another one.
void RunPers() {
    while (drvtest::RunCalls(OS_TASK_PERS) != 0) {
    }
}

// The service, selection, queue, call machine and arbiter keep their state between tests, as do
// the two logs; each test starts here so that no earlier request or job is left over.
void Fresh() {
    NVS_ControlResetForTest();
    NVS_SelectResetForTest();
    NVS_QueueResetForTest();
    NVS_CallResetForTest();
    CP_ArbiterResetForTest();
    g_answers.clear();
    g_ran.clear();
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

class NvsControl : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        g_cp_state = 3;
        DB_SetAccessorServices(&kServices);
    }
    // Undoes SetUp in reverse: the accessor table goes before the base fixture takes down what it
    // set up.
    void TearDown() override {
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();
        TrunkedDbFixture::TearDown();
    }
};

// While the explicit acquire is pending, a handover and a plain acquire are refused at once; the
// grant comes only when the arbiter's posted calls run. Each answer repeats the type of its
// request: 1 acquire, 3 handover, 4 release.
TEST_F(NvsControl, ExplicitAcquireMayOvertakeAnAutomaticOneOnly) {
    LoadTrunked("0x01821A[0..1] = 1\n0x01821C[0..1] = 1\n");
    perstest::WithStore([] {
        Fresh();
        NVS_ServiceSetup("local");
        NVS_AccessHook(NVS_ACCESS_ACQUIRE, NVS_KIND_AUTOMATIC, &Answer);
        NVS_AccessHook(NVS_ACCESS_ACQUIRE, NVS_KIND_EXPLICIT, &Answer);
        EXPECT_TRUE(g_answers.empty()) << "the explicit acquire is taken over the automatic one";
        NVS_AccessHook(NVS_ACCESS_HANDOVER, NVS_KIND_EXPLICIT, &Answer);
        NVS_AccessHook(NVS_ACCESS_ACQUIRE, NVS_KIND_PLAIN, &Answer);
        EXPECT_EQ(g_answers, (Pairs{{3, 0}, {1, 0}}));
        RunPers();  // the arbiter grants
        // Only the last answer is compared, so this shows the grant but not whether the overtaken
        // automatic request was answered before it.
        EXPECT_EQ(g_answers.back(), (std::pair<uint32_t, uint32_t>{1, 1}));
        EXPECT_TRUE(NVS_IsSuspended());
        NVS_AccessHook(NVS_ACCESS_RELEASE, NVS_KIND_EXPLICIT, &Answer);
        EXPECT_EQ(g_answers.back(), (std::pair<uint32_t, uint32_t>{4, 1}));
        EXPECT_FALSE(NVS_IsSuspended());
        // Type 0 is reported and answered 1; kind 0 cannot acquire.
        NVS_AccessHook(0, 0, &Answer);
        EXPECT_TRUE(perstest::Reported(319));
        NVS_AccessHook(NVS_ACCESS_ACQUIRE, 0, &Answer);
        EXPECT_EQ(g_answers.back(), (std::pair<uint32_t, uint32_t>{1, 0}));
    });
}

// The queue is owned by the answer-wait job, so the ordinary job has to wait. The service stop
// then puts its jobs 18, 19 and 20 ahead of job 1, although job 1 was submitted first.
TEST_F(NvsControl, StopJobsRunAheadOfOrdinaryJobsAndStopTheCallMachine) {
    LoadTrunked("");
    perstest::WithStore([] {
        Fresh();
        NVS_ResetQueue();
        NVS_CallStart();
        ASSERT_EQ(NVS_GetCallState(), NVS_CALL_IDLE);
        NVS_OwnQueue(NVS_JOB_CALL_ANSWER_WAIT, 0, nullptr);
        NVS_SubmitJob(NVS_JOB_CALL_REQUEST, &Ordinary, nullptr, 0);
        NVS_ServiceStop(0);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < NVS_QueuedJobCount(); ++i) ids.push_back(NVS_QueuedJobId(i));
        EXPECT_EQ(ids, (std::vector<uint32_t>{18, 19, 20, 1}));
        // Carries the id the queue is owned for, so it runs before the ordinary job that has
        // waited longer. The stop jobs have functions of their own and leave no entry in g_ran.
        NVS_SubmitJob(NVS_JOB_CALL_ANSWER_WAIT, &OwnersAnswer, nullptr, 0);
        NVS_RunJobs();  // the finish it posts to the application is not run here
        EXPECT_EQ(g_ran, (std::vector<uint32_t>{NVS_JOB_CALL_ANSWER_WAIT, NVS_JOB_CALL_REQUEST}));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_STOPPED);
    });
}

TEST_F(NvsControl, ConfigurationOfBothNetworkKinds) {
    struct Case {
        const char* name;
        const char* overlay;
        NVS_Config expected;
    };
    // Fields not set here stay 0 and are compared too. 7, 10, 3 and 4 are all different, so two
    // values swapped on loading would show.
    NVS_Config dmr{};
    dmr.hang_time_s = 7;
    dmr.talk_timer_count = 10;
    dmr.status_a = 3;
    dmr.status_b = 4;
    dmr.talk_over_group = 1;
    dmr.talk_confirm = 1;
    NVS_Config mpt{};
    mpt.hang_time_s = 10;  // the MPT1327 personality's fields of the configuration
    mpt.talk_timer_count = 60;
    mpt.status_a = 0;
    mpt.status_b = 31;
    mpt.talk_over_unit = mpt.talk_over_group = mpt.talk_over_emergency = mpt.talk_over_type11 = 1;
    mpt.talk_confirm = 1;
    // The second overlay sets 0x01A808 to 9, yet status_a is expected as 0: the item that supplies
    // 3 in the DMR case must not be used for MPT1327.
    const Case cases[] = {
        {"DMR", "0x01A60A[0] = 7\n0x01A609[0] = 10\n0x01A808[0] = 3\n0x01A809[0] = 4\n0x01A801[0] = 0\n0x01A802[0] = 1\n"
         "0x01A803[0] = 0\n0x01A804[0] = 0\n0x01A80C[0] = 1\n", dmr},
        {"MPT1327", "0x012219 = 2\n0x01A808[0..1] = 9\n", mpt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once and will run TearDown once more at the end, so
        // this order gives each case a fresh database and keeps the calls paired.
        TearDown();
        SetUp();
        LoadTrunked(c.overlay);
        perstest::WithStore([&c] {
            Fresh();
            NVS_LoadConfig();
            const NVS_Config& g = *NVS_GetConfig();
            EXPECT_EQ(g.hang_time_s, c.expected.hang_time_s);
            EXPECT_EQ(g.talk_timer_count, c.expected.talk_timer_count);
            EXPECT_EQ(g.status_a, c.expected.status_a);
            EXPECT_EQ(g.status_b, c.expected.status_b);
            EXPECT_EQ(g.talk_over_unit, c.expected.talk_over_unit);
            EXPECT_EQ(g.talk_over_group, c.expected.talk_over_group);
            EXPECT_EQ(g.talk_over_emergency, c.expected.talk_over_emergency);
            EXPECT_EQ(g.talk_over_type11, c.expected.talk_over_type11);
            EXPECT_EQ(g.talk_confirm, c.expected.talk_confirm);
        });
    }
}

TEST_F(NvsControl, SecondTrunkedStartOnlyReplacesTheLocalName) {
    LoadTrunked("0x01821A[0..1] = 1\n0x01821C[0..1] = 1\n");
    perstest::WithStore([] {
        Fresh();
        API_SetTrunkedListName("first");
        // Discards the messages of the first start, so the single indication counted below can
        // only come from the second.
        perstest::Take(OS_TASK_PERS);
        API_SetTrunkedListName("second");
        EXPECT_FALSE(perstest::Reported(546));
        EXPECT_FALSE(perstest::Reported(552));
        const auto events = perstest::Numbered(perstest::Take(OS_TASK_PERS), NVS_MSG_BEARER_INDICATION);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(be::Get32(&events[0][12]), 1u);
        EXPECT_EQ(be::Get32(&events[0][20]), 0u);
        // The name begins at byte 28 and its length is in byte 79, here 6, so the string is built
        // from that length and not up to a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&events[0][28]), events[0][79]), "second");
    });
}

TEST_F(NvsControl, SavedSelectionIsWrittenAtShutdownAndReadAfterARestart) {
    LoadTrunked("0x01821A[0..1] = 1\n0x01821C[0..1] = 1\n");
    perstest::WithStore([] {
        Fresh();
        // With nothing stored yet, the slot of the current selection reads as no bearer. Bearer 0
        // is a real bearer, so emptiness has to be tested against NVS_BEARER_NONE.
        NVS_SavedSelection none{};
        NVS_GetSavedSelection(DB_GetSelection(), &none);
        EXPECT_EQ(none.bearer, NVS_BEARER_NONE);
        NVS_SavedSelection above{};
        NVS_GetSavedSelection(4, &above);
        EXPECT_EQ(above.bearer, NVS_BEARER_NONE);
        // An explicit selection of bearer 0 refreshes the saved one; the
        // item is written only by the shutdown hook.
        API_SetCurrentSessionUnitForTest(0);
        NVS_ServiceSetup("local");
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 0, 0, 0, nullptr);
        uint8_t image[NVS_SAVED_ITEM_BYTES];
        EXPECT_FALSE(NV_ReadItem(NVS_SAVED_ITEM, image, sizeof image));
        bool acked = false;
        // The hook takes a callback without captures, so it reaches the local flag through a
        // static pointer, set again on each run.
        static bool* ack;
        ack = &acked;
        NVS_RunShutdownHookForTest([] { *ack = true; });
        EXPECT_TRUE(acked);
        ASSERT_TRUE(NV_ReadItem(NVS_SAVED_ITEM, image, sizeof image));
        NVS_SavedSelection saved{};
        // The item holds one record per selection index, so the current one starts at index times
        // record size. Decoding the stored bytes checks what was written, not what the service
        // holds in memory.
        NVS_DecodeSavedSelection(image + DB_GetSelection() * NVS_SAVED_SELECTION_BYTES, &saved);
        EXPECT_EQ(saved.bearer, 0u);
        EXPECT_EQ(saved.kind, NVS_KIND_EXPLICIT);
        EXPECT_STREQ(saved.bearer_name, "local");
    });
}

}  // namespace nvs_control_test
