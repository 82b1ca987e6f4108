// Activation and rollback on a mounted file system: the update record file,
// the database backup files of the four databases and their restore, the
// console command and the activation request that hands external access
// back (the restart seen through the power-down's final action).
#include "otap/otap_activation.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include "callproc/shutdown/cp_shutdown.h"
#include "drivers/battery.h"
#include "platform/board/board_devices.h"
#include "otap/otap_console.h"
#include "otap/otap_dbbackup.h"
#include "otap/otap_entity.h"
#include "otap/otap_update.h"
#include "pers/pers_testcmd.h"
#include "signalling/sig_services.h"
#include "storage/nv_store.h"
#include "tests/otap/otap_engine_support.h"

namespace otap_activation_test {

namespace {

using namespace otapengine;

OTAP_UpdateRecord Record(uint32_t request, uint32_t sufi, uint32_t resume) {
    OTAP_UpdateRecord r = OTAP_UpdateRecordDefaults();
    r.request = request;
    r.sufi = sufi;
    r.resume = resume;
    return r;
}

volatile int g_ok = -1;
void JobDone(bool ok) { g_ok = ok ? 1 : 0; }
int WaitJob() {
    while (g_ok < 0) cyg_thread_delay(1);
    const int ok = g_ok;
    g_ok = -1;
    return ok;
}

std::vector<Bytes> Pages(uint32_t cls, uint32_t count) {
    std::vector<Bytes> out;
    for (uint32_t p = 0; p < count; ++p) out.push_back(fstest::ReadPage(cls, p));
    return out;
}

struct Console {
    uint32_t status;
    std::string text;
};

Console Command(const char* line) {
    static SICCTM_Request request;
    static SICCTM_ReplyBody reply;
    request = SICCTM_Request{};
    request.command = 197;
    if (line != nullptr) sidata_SetCommandLine(&request.params, line);
    SICCTM_InitReplyBody(&reply, 197);
    reply.status = SICCTM_STATUS_UNSET;
    OTAP_ConsoleCommand(&request, &reply);
    const bool text = sidata_IsFlavour(&reply.results, sidata_FLAVOUR_STRING);
    return Console{reply.status, text ? sidata_GetString(&reply.results) : "<not a text>"};
}

volatile uint32_t g_final = 0;

}  // namespace

TEST(OtapUpdateRecord, FileAndRequestPart) {
    Boot([] {
        OTAP_UpdateRecord r{};
        EXPECT_FALSE(OTAP_GetUpdateRequest(&r));  // no file: the defaults
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.installed, OTAP_SUFI_NONE);
        EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
        EXPECT_FALSE(OTAP_IsUpdatePending());

        OTAP_UpdateRecord req = Record(OTAP_REQUEST_UPDATE, 0x1A2B3C4D, 9);  // the resume point is not its to set
        req.installed = 0x11;
        req.flag20 = 0;
        req.forced = 1;
        EXPECT_TRUE(OTAP_SetUpdateRequest(&req));
        EXPECT_EQ(FileBytes("ru/u/record"),
                  (Bytes{0, 0, 0, 1, 0x1A, 0x2B, 0x3C, 0x4D, 0, 0, 0, 1, 0, 0, 0, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1,
                         1, 0, 0, 0, 0, 4}));
        EXPECT_TRUE(OTAP_IsUpdatePending());

        // An update under way refuses a new request.
        ASSERT_TRUE(OTAP_WriteUpdateRecord(&(req = Record(OTAP_REQUEST_UPDATE_FINISHED, 5, OTAP_RESUME_DB_UPDATE))));
        EXPECT_FALSE(OTAP_IsUpdatePending());
        EXPECT_FALSE(OTAP_SetUpdateRequest(&(req = Record(OTAP_REQUEST_ROLLBACK, 5, 4))));
        EXPECT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);

        // A file of another size reads as no record and is replaced whole.
        PutFileBytes("ru/u/record", Bytes(27, 0));
        EXPECT_FALSE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
        EXPECT_TRUE(OTAP_SetUpdateRequest(&(req = Record(OTAP_REQUEST_ROLLBACK, 7, 4))));
        EXPECT_EQ(FileBytes("ru/u/record").size(), OTAP_UPDATE_RECORD_BYTES);
        EXPECT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_ROLLBACK);

        for (const char* name : {"ru/b/03", "ru/c/00000007.dat", "ru/t/00000007.dat", "ru/u/entity"}) {
            PutFileBytes(name, Bytes{1});
        }
        OTAP_DeleteUpdateFiles(false);
        EXPECT_TRUE(fstest::List("ru/b/").empty());
        EXPECT_TRUE(fstest::List("ru/c/").empty());
        EXPECT_EQ(fstest::List("ru/t/").size(), 1u);
        OTAP_DeleteUpdateFiles(true);
        EXPECT_TRUE(fstest::List("ru/t/").empty());
        EXPECT_EQ(fstest::List("ru/u/").size(), 2u);  // the record and the entity's state
    });
}

TEST(OtapDbBackupTable, FourDatabasesSavedAndRestored) {
    Boot([] {
        Client([] {
            OTAP_DbBackupResetForTest();
            OTAP_ActivationResetForTest();
        });
        for (uint8_t cls = 0; cls < 4; ++cls) {
            ASSERT_EQ(fstest::RunCommit({cls, false, {{0, 1}, {2, static_cast<uint16_t>(cls + 2)}}}), 0u);
        }
        std::vector<std::vector<Bytes>> saved;
        for (uint32_t cls = 0; cls < 4; ++cls) saved.push_back(Pages(cls, 4));
        EXPECT_FALSE(OTAP_HaveDbBackup());
        bool started = true;
        Client([&started] { started = OTAP_StartDbRestore(&JobDone); });
        EXPECT_FALSE(started);  // no backup files

        PutFileBytes("ru/b/07", Bytes{1});  // not one of the four: removed as well
        Client([&started] { started = OTAP_StartDbBackup(&JobDone); });
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitJob(), 1);
        EXPECT_TRUE(OTAP_HaveDbBackup());
        EXPECT_EQ(fstest::List("ru/b/").size(), 4u);
        EXPECT_EQ(FileBytes("ru/b/01").size(), 2 * OTAP_BACKUP_RECORD_BYTES);

        // Databases 3 and 0 keep pages that are not in their files; 1 and 2
        // are wiped first.
        for (uint8_t cls = 0; cls < 4; ++cls) {
            ASSERT_EQ(fstest::RunCommit({cls, false, {{0, 9}, {3, 9}}}), 0u);
        }
        Client([&started] { started = OTAP_StartDbRestore(&JobDone); });
        ASSERT_TRUE(started);
        EXPECT_EQ(WaitJob(), 1);
        for (uint32_t cls = 0; cls < 4; ++cls) {
            std::vector<Bytes> expected = saved[cls];
            if (cls == 0 || cls == 3) expected[3] = fstest::Expected(cls, 3, 9);
            EXPECT_EQ(Pages(cls, 4), expected) << cls;
        }
        uint8_t mark = 0;
        EXPECT_TRUE(NV_ReadItem(OTAP_ITEM_RESTORE_MARK, &mark, 1));
        EXPECT_EQ(mark, 1);

        // One file missing: no restore.
        fstest::Delete("ru/b/02");
        EXPECT_FALSE(OTAP_HaveDbBackup());
        Client([&started] { started = OTAP_StartDbRestore(&JobDone); });
        EXPECT_FALSE(started);
    });
}

TEST(OtapOverlay, NothingToSwitchOrRevert) {
    Boot([] {
        EXPECT_EQ(OTAP_OverlaySwitch(0x77), OTAP_OVERLAY_FAILED);  // no manifest
        EXPECT_EQ(OTAP_OverlayRevert(), OTAP_OVERLAY_NOTHING);     // blank markers hold no backup
    });
}

TEST(OtapConsole, SubCommands) {
    Boot([] {
        OTAP_SetLogLevel(2);
        const Console help = Command(nullptr);
        EXPECT_EQ(help.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(help.text, "OTAP commands: \ractivate <sufi>, rollback <sufi>\rlog [0-3] (0=Verbose, 3=None)\roverlay");
        EXPECT_EQ(Command("").text, help.text);

        struct Case {
            const char* line;
            uint32_t status;
            const char* text;
        };
        const Case cases[] = {
            {"log", 0, "Log level: 2"},
            {"log 4", 3, nullptr},
            {"log 1", 0, "Log level: 1"},
            {"log 1 2", 3, nullptr},
            {"activate", 3, nullptr},
            {"activate 1 2", 3, nullptr},
            {"rollback", 3, nullptr},
            {"overlay x", 3, nullptr},
            {"Log", 3, nullptr},
            {"overlay", 0, "P-Flash: blp, S-Flash: blp"},  // blank markers
        };
        for (const Case& c : cases) {
            const Console r = Command(c.line);
            EXPECT_EQ(r.status, c.status) << c.line;
            if (c.text != nullptr) {
                EXPECT_EQ(r.text, c.text) << c.line;
            }
        }
        EXPECT_EQ(OTAP_GetLogLevel(), 1u);

        // Refused while an update is under way: nothing stored, no restart.
        OTAP_UpdateRecord busy = Record(OTAP_REQUEST_UPDATE, 9, OTAP_RESUME_DB_UPDATE);
        ASSERT_TRUE(OTAP_WriteUpdateRecord(&busy));
        EXPECT_EQ(Command("rollback 9").status, SICCTM_STATUS_REFUSED);
        fstest::Delete("ru/u/record");
    });
}

TEST(OtapConsole, ActivateStoresTheRequestAndRestarts) {
    Boot([] {
        g_final = 0;
        SIG_ShutdownResetForTest();  // the external-access notice armed as at power-on
        SIG_SetShutdownFinalActionForTest([](uint32_t mode) { g_final = mode + 1; });
        SIG_SetExternalAccessInhibit(1);  // handed back by the request
        EXPECT_EQ(Command("activate zz").status, SICCTM_STATUS_REPLY);  // not hexadecimal: SUFI 0
        OTAP_UpdateRecord r{};
        EXPECT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE);
        EXPECT_EQ(r.sufi, 0u);
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.flag20, 0);
        EXPECT_EQ(r.flag21, 0);
        EXPECT_EQ(r.forced, 1);
        for (int i = 0; i < 200 && g_final == 0; ++i) Wait(100);
        EXPECT_EQ(g_final, SIG_SHUTDOWN_RESTART + 1u);
        SIG_SetShutdownFinalActionForTest(nullptr);
    });
}

// An operation needs a battery charge level above 9: with the supply just
// below and just at level 10 the answer follows the published level (this
// board's converter steps from level 8 to 10 around there).
TEST(OtapOperation, AllowedOnlyAboveChargeLevelNine) {
    Boot([] {
        const struct {
            uint32_t millivolts;
            bool allowed;
        } cases[] = {{7160, false}, {7230, true}, {7160, false}};
        for (const auto& c : cases) {
            plat::Board().SetBatteryMillivolts(c.millivolts);
            Wait(10000);  // the monitor publishes its record every 200 passes
            uint8_t record[BATT_RECORD_BYTES] = {};
            ASSERT_NE(BATT_GetRecord(record), 0);
            const uint8_t level = record[11];
            EXPECT_EQ(level >= 10, c.allowed) << c.millivolts << " mV, level " << int{level};
            EXPECT_EQ(OTAP_OperationAllowed(), c.allowed) << c.millivolts << " mV, level " << int{level};
            if (c.allowed) EXPECT_EQ(level, 10) << "the lowest level that allows it";
        }
        plat::Board().SetBatteryMillivolts(7400);
    });
}

TEST(OtapOperation, DeferredActivationTakenUpByTheApplicationSide) {
    Boot([] {
        // The stored request hands external access back; the restart that
        // follows ends in the recorder (the console test checks it).
        SIG_ShutdownResetForTest();
        SIG_SetShutdownFinalActionForTest([](uint32_t mode) { g_final = mode + 1; });
        ASSERT_TRUE(OTAP_OperationAllowed());
        OTAP_UpdateRecord r = Record(OTAP_REQUEST_ACTIVATION_DEFERRED, 0x55, OTAP_RESUME_IDLE);
        r.installed = 0x44;
        ASSERT_TRUE(OTAP_WriteUpdateRecord(&r));
        OTAP_RequestOperation(1);  // a rollback without backup files: nothing stored
        EXPECT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_ACTIVATION_DEFERRED);
        OTAP_RequestOperation(0);
        EXPECT_TRUE(OTAP_GetUpdateRequest(&r));
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE);
        EXPECT_EQ(r.sufi, 0x55u);
        EXPECT_EQ(r.forced, 0);
        Wait(20000);
        SIG_SetShutdownFinalActionForTest(nullptr);
    });
}

}  // namespace otap_activation_test
