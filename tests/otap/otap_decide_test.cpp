// Activation and rollback decisions on a mounted file system: the answer a
// request gets (settings item 33 and the log), the record it leaves, and the
// activation state told to the application side.
#include "otap/otap_activation.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/shutdown/cp_shutdown.h"
#include "drivers/board_ctrl.h"
#include "otap/otap_jobs.h"
#include "otap/otap_manifest.h"
#include "otap/otap_update.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/otap/otap_engine_support.h"
#include "tools/otap/otap_pack.h"

namespace otap_decide_test {

namespace {

using namespace otapengine;

constexpr uint32_t kRelease = 0x00002000;
constexpr uint32_t kOld = 0x00001000;

volatile int g_sched = -1;

// The release's empty manifest, processed by the scheduler (complete).
void ReleaseReady() {
    PutFileBytes(Path("ru/t/%08X.dat", kRelease),
                 otappack::File(kRelease, 2, otappack::ManifestBody({{}, {}, {}})));
    g_sched = -1;
    Client([] {
        OTAP_SchedResetForTest();
        OTAP_SchedStart([](uint8_t result) { g_sched = result; });
        OTAP_SchedOnManifest(true, kRelease);
    });
    for (int i = 0; i < 300 && g_sched < 0; ++i) Wait(100);
    ASSERT_EQ(g_sched, 0);
}

void PutRecord(uint32_t request, uint32_t sufi, uint32_t installed, uint32_t resume) {
    OTAP_UpdateRecord r = OTAP_UpdateRecordDefaults();
    r.request = request;
    r.sufi = sufi;
    r.status = 0;
    r.installed = installed;
    r.resume = resume;
    ASSERT_TRUE(OTAP_WriteUpdateRecord(&r));
}

// Item 33 once the settings write is done: {SUFI, code}.
std::pair<uint32_t, uint32_t> Response() {
    Wait(2000);
    uint8_t item[8] = {};
    NV_ReadItem(OTAP_ITEM_PENDING_RESPONSE, item, sizeof item);
    return {be::Get32(item), be::Get32(item + 4)};
}

void ClearResponse() {
    Client([] { OTAP_ResetVerification(); });
    Wait(1000);
}

void Decide(std::function<void()> body) {
    Boot([body] {
        // The start-up has chosen its mode before a record is stored (a
        // stored request would make it the pending-activation start).
        Wait(1000);
        SIG_ShutdownResetForTest();
        SIG_SetShutdownFinalActionForTest([](uint32_t) {});
        Client([] { OTAP_ActivationResetForTest(); });
        HAL_SetDeferredActivationOptionForTest(0);
        // A body that stores a request ends right after it: the boot is over
        // before the restart that follows.
        body();
        Client([] { OTAP_SchedStop(); });
        HAL_SetDeferredActivationOptionForTest(0);
        SIG_SetShutdownFinalActionForTest(nullptr);
    });
}

}  // namespace

TEST(OtapDecideActivation, AnswersByTheCheck) {
    Decide([] {
        ReleaseReady();
        struct Case {
            const char* name;
            uint32_t request, sufi, resume;  // the stored record
            uint32_t asked;
            uint32_t code;
            const char* logged;
        };
        const Case cases[] = {
            {"not the manifest", 0, OTAP_SUFI_NONE, 4, kRelease + 1, 5, "Cannot activate 00002001 (manifest is 00002000)"},
            {"rolled back already", 5, kRelease, 4, kRelease, 7, "Already activated 00002000"},
            {"an update under way", 0, kOld, 2, kRelease, 1, "Could not store activation 00002000"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PutRecord(c.request, c.sufi, kOld, c.resume);
            bool answered = false;
            Client([&] { answered = OTAP_DecideActivation(c.asked, kRelease, 7, 0); });
            EXPECT_TRUE(answered);
            EXPECT_EQ(Response(), std::make_pair(c.asked, c.code));
            EXPECT_EQ(Count(LogText(), c.logged), 1u);
            ClearResponse();
        }
    });
}

// A release whose scheduler failed (a component for area 3: present, so it
// verifies, but unusable) answers "pre-patching failed", code 3.
TEST(OtapDecideActivation, AFailedReleaseAnswersPrePatchingFailed) {
    Decide([] {
        constexpr uint32_t kComponent = 0x00002001;
        PutFileBytes(Path("ru/t/%08X.dat", kRelease),
                     otappack::File(kRelease, 2, otappack::ManifestBody({{}, {}, {{kComponent, {}}}})));
        PutFileBytes(Path("ru/t/%08X.dat", kComponent),
                     otappack::File(kComponent, 0, otappack::ComponentData(0, 3, 0, Bytes{1})));
        g_sched = -1;
        Client([] {
            OTAP_SchedResetForTest();
            OTAP_SchedStart([](uint8_t result) { g_sched = result; });
            OTAP_SchedOnManifest(true, kRelease);
        });
        for (int i = 0; i < 300 && g_sched < 0; ++i) Wait(100);
        ASSERT_EQ(g_sched, 1);
        PutRecord(0, OTAP_SUFI_NONE, kOld, 4);
        bool answered = false;
        Client([&] { answered = OTAP_DecideActivation(kRelease, kRelease, 7, 0); });
        EXPECT_TRUE(answered);
        EXPECT_EQ(Response(), std::make_pair(kRelease, OTAP_RESPONSE_PREPATCH_OR_NO_BACKUP));
        EXPECT_EQ(Count(LogText(), "Cannot activate 00002000 (pre-patching failed)"), 1u);
    });
}

// Not allowed now (a fully stunned radio) or asked as type 1 on a board with
// deferred activation: the request waits in the record and the answer is 8.
// (Allowed at once, the request is stored and the radio restarts: the
// console's activation shows that path.)
TEST(OtapDecideActivation, DeferredOrPending) {
    Decide([] {
        ReleaseReady();
        const struct {
            const char* name;
            uint8_t option;
            uint32_t type;
            uint32_t request;
            uint8_t forced;
        } cases[] = {
            {"type 0, not allowed", 0, 0, OTAP_REQUEST_ACTIVATION_DEFERRED, 1},
            {"type 1 on a board without deferred activation", 0, 1, OTAP_REQUEST_ACTIVATION_DEFERRED, 1},
            {"type 1", 1, 1, OTAP_REQUEST_ACTIVATION_PENDING, 0},
            {"type 2", 1, 2, OTAP_REQUEST_ACTIVATION_DEFERRED, 1},
        };
        SIG_SetStunState(2, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PutRecord(0, OTAP_SUFI_NONE, kOld, 4);
            HAL_SetDeferredActivationOptionForTest(c.option);
            const uint32_t type = c.type;
            Client([type] { OTAP_DecideActivation(kRelease, kRelease, 7, type); });
            OTAP_UpdateRecord r{};
            ASSERT_TRUE(OTAP_GetUpdateRequest(&r));
            EXPECT_EQ(r.request, c.request);
            EXPECT_EQ(r.sufi, kRelease);
            EXPECT_EQ(r.status, OTAP_UPDATE_INITIAL);
            EXPECT_EQ(r.forced, c.forced);
            EXPECT_EQ(Response(), std::make_pair(kRelease, OTAP_RESPONSE_PENDING));
            ClearResponse();
        }
        SIG_SetStunState(0, 0);
        EXPECT_EQ(Count(LogText(), "Pending activation 00002000"), 4u);
    });
}

TEST(OtapDecideRollback, AnswersAndStores) {
    Decide([] {
        PutRecord(4, kRelease, kOld, 4);
        Client([] { OTAP_DecideRollback(kRelease, 7, 0); });
        EXPECT_EQ(Response(), std::make_pair(kRelease, OTAP_RESPONSE_MISMATCH_OR_NOT_ACTIVE));
        ClearResponse();

        PutRecord(4, kRelease, kRelease, 4);
        Client([] { OTAP_DecideRollback(kRelease, 7, 0); });
        EXPECT_EQ(Response(), std::make_pair(kRelease, OTAP_RESPONSE_PREPATCH_OR_NO_BACKUP));
        EXPECT_EQ(Count(LogText(), "No backup for 00002000"), 1u);
        ClearResponse();

        for (uint32_t db : {0, 1, 2, 3}) PutFileBytes(Path("ru/b/%02X", db), Bytes{0});
        SIG_SetStunState(2, 0);
        Client([] { OTAP_DecideRollback(kRelease, 7, 0); });
        SIG_SetStunState(0, 0);
        OTAP_UpdateRecord r{};
        ASSERT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_ROLLBACK_DEFERRED);
        EXPECT_EQ(r.forced, 1);
        EXPECT_EQ(Response(), std::make_pair(kRelease, OTAP_RESPONSE_PENDING));
        EXPECT_EQ(Count(LogText(), "Pending rollback for 00002000"), 1u);

        PutRecord(5, kRelease, kOld, 4);
        ClearResponse();
        Client([] { OTAP_DecideRollback(kRelease, 7, 0); });
        EXPECT_EQ(Response(), std::make_pair(kRelease, 0u));  // the record's status
        EXPECT_EQ(Count(LogText(), "Already rolled back 00002000"), 1u);
    });
}

}  // namespace otap_decide_test
