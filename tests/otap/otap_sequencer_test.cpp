// The update sequencer on a mounted file system: whole runs from the stored
// record to the record left behind, the resume points a restart continues
// from, and the start-up's pending-switch check.
#include "otap/otap_sequencer.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/shutdown/cp_shutdown.h"
#include "drivers/hal_tasks.h"
#include "otap/otap_activation.h"
#include "otap/otap_areas.h"
#include "otap/otap_entity.h"
#include "pers/pers_requests.h"
#include "otap/otap_dbbackup.h"
#include "otap/otap_dbupdate.h"
#include "otap/otap_state.h"
#include "otap/otap_update.h"
#include "signalling/sig_services.h"
#include "system/os_crash.h"
#include "system/syserr.h"
#include "tests/otap/otap_dbjobs_support.h"
#include "tests/otap/otap_engine_support.h"
#include "tools/otap/otap_pack.h"

namespace otap_sequencer_test {

namespace {

using namespace otapengine;

constexpr uint32_t kRelease = 0x00002000;
constexpr uint32_t kInstalled = 0x00001000;

volatile uint32_t g_final = 0;

std::string Dat(const char* dir, uint32_t sufi) { return Path((std::string(dir) + "%08X.dat").c_str(), sufi); }

// The release's manifest: no entries (nothing to switch, no database patch),
// or one database patch file of the format byte alone.
void PutRelease(bool dbPatch) {
    std::vector<otappack::Entry> entries;
    if (dbPatch) {
        entries.push_back({0x31, {}});
        PutFileBytes(Dat("ru/t/", 0x31), otappack::File(0x31, 1, Bytes{0}));
    }
    PutFileBytes(Dat("ru/t/", kRelease), otappack::File(kRelease, 2, otappack::ManifestBody({{}, {}, entries})));
}

void PutRecord(uint32_t request, uint32_t status, uint32_t resume) {
    OTAP_UpdateRecord r = OTAP_UpdateRecordDefaults();
    r.request = request;
    r.sufi = kRelease;
    r.status = status;
    r.installed = kInstalled;
    r.flag20 = 0;
    r.flag21 = 0;
    r.resume = resume;
    ASSERT_TRUE(OTAP_WriteUpdateRecord(&r));
}

OTAP_UpdateRecord Stored() {
    OTAP_UpdateRecord r{};
    EXPECT_TRUE(OTAP_ReadUpdateRecord(&r));
    return r;
}

// Pages in use in all four databases, so that their backups hold records.
void FillDatabases() {
    for (uint8_t cls = 0; cls < 4; ++cls) {
        ASSERT_EQ(fstest::RunCommit({cls, false, {{0, 1}, {2, static_cast<uint16_t>(cls + 2)}}}), 0u);
    }
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// A run: the sequencer started as after a restart, then virtual time until
// the run has ended and handed external access back.
bool RunOnce() {
    bool started = false;
    const size_t ended = Count(LogText(), "Stop logging");
    Client([&started] {
        OTAP_UpdateSequencerResetForTest();
        OTAP_DbUpdateResetForTest();
        OTAP_ActivationResetForTest();
        OTAP_DbBackupResetForTest();
        started = OTAP_UpdateSequencerStart();
    });
    for (int i = 0; i < 600 && started && Count(LogText(), "Stop logging") == ended; ++i) Wait(100);
    Wait(OTAP_SEQ_HAND_BACK_MS + 500);
    return started;
}

// A boot whose restarts (external access handed back) end in a recorder.
void Seq(std::function<void()> body) {
    Boot([body] {
        // The start-up has chosen its mode before a record is stored (a
        // stored request would make it the pending-activation start).
        Wait(1000);
        SIG_ShutdownResetForTest();
        SIG_SetShutdownFinalActionForTest([](uint32_t mode) { g_final = mode + 1; });
        body();
        SIG_SetShutdownFinalActionForTest(nullptr);
    });
}

// Each expected log line appears, in this order.
void ExpectInOrder(const std::vector<std::string>& lines) {
    const std::string log = LogText();
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos) at = found + line.size();
    }
}

}  // namespace

TEST(OtapSequencer, UpdateRunsToTheInstalledRelease) {
    for (const bool dbPatch : {false, true}) {
        SCOPED_TRACE(dbPatch);
        Seq([dbPatch] {
            FillDatabases();
            PutRelease(dbPatch);
            PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_INITIAL, OTAP_RESUME_IDLE);
            ASSERT_TRUE(RunOnce());
            const OTAP_UpdateRecord r = Stored();
            EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
            EXPECT_EQ(r.status, OTAP_UPDATE_GOOD);
            EXPECT_EQ(r.installed, kRelease);
            EXPECT_EQ(r.previous, kInstalled);
            EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
            EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_STARTED);
            EXPECT_TRUE(OTAP_HaveDbBackup());
            EXPECT_EQ(OTAP_UpdateSequencerState(), OTAP_SEQ_FINAL);
            // Database 2 is not loaded here: both notice texts are "...".
            Bytes texts(OTAP_NOTICE_FILE_BYTES, 0);
            texts[0] = texts[1] = texts[2] = '.';
            texts[15] = texts[16] = texts[17] = '.';
            EXPECT_EQ(FileBytes("ru/u/string"), texts);
            ExpectInOrder({"DB backup started", "DB backup okay", "Overlay update not required",
                           dbPatch ? "DB update okay" : "DB update not required", "Stop logging"});
        });
    }
}

// A failed step rolls back and abandons the release: request 4 with status
// 3, the trial word cleared, the release's files deleted.
TEST(OtapSequencer, FailedOverlaySwitchAbandonsTheRelease) {
    Seq([] {
        FillDatabases();
        // No manifest: the overlay switch fails.
        PutFileBytes(Dat("ru/t/", 0x31), Bytes{1});
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_INITIAL, OTAP_RESUME_IDLE);
        ASSERT_TRUE(RunOnce());
        const OTAP_UpdateRecord r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
        EXPECT_EQ(r.status, OTAP_UPDATE_STEP_FAILED);
        EXPECT_EQ(r.installed, kInstalled);
        EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
        EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_CLEARED);
        EXPECT_TRUE(fstest::List("ru/t/").empty());
        EXPECT_TRUE(fstest::List("ru/b/").empty());
        ExpectInOrder({"DB backup okay", "Overlay update finished", "Overlay rollback not required",
                       "DB rollback started", "DB rollback okay", "Stop logging"});
    });
}

// A crash record at the start of an update: the rollback text, the backup
// fails at once, the release is abandoned.
TEST(OtapSequencer, CrashAtTheStartAbandonsTheUpdate) {
    Seq([] {
        PutRelease(false);
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_INITIAL, OTAP_RESUME_IDLE);
        SYSERR_CrashRecord* crash = SYSERR_GetCrashRecord();
        const uint32_t count = crash->count;
        crash->count = 1;
        const bool started = RunOnce();
        crash->count = count;
        ASSERT_TRUE(started);
        const OTAP_UpdateRecord r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
        EXPECT_EQ(r.status, OTAP_UPDATE_STEP_FAILED);
        EXPECT_TRUE(fstest::List("ru/t/").empty());
        EXPECT_TRUE(fstest::List("ru/b/").empty());
        ExpectInOrder({"DB backup failed", "Stop logging"});
        EXPECT_EQ(Count(LogText(), "DB backup started"), 0u);
    });
}

// A restart during the database update: the databases are restored and the
// next start switches the overlay again.
TEST(OtapSequencer, RestartDuringTheDatabaseUpdateResumes) {
    Seq([] {
        FillDatabases();
        ASSERT_TRUE(otapdbjobs::MakeBackups());
        PutRelease(false);
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_GOOD, OTAP_RESUME_DB_UPDATE);
        OTAP_UpdateRecord refused = OTAP_UpdateRecordDefaults();
        refused.request = OTAP_REQUEST_ROLLBACK;
        EXPECT_FALSE(OTAP_SetUpdateRequest(&refused));
        OTAP_TrialArm();
        ASSERT_TRUE(RunOnce());
        OTAP_UpdateRecord r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE);
        EXPECT_EQ(r.resume, OTAP_RESUME_OVERLAY_UPDATED);
        EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_CLEARED);
        ExpectInOrder({"DB rollback started", "DB rollback okay", "Stop logging"});

        ASSERT_TRUE(RunOnce());  // the next start: event 6
        r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
        EXPECT_EQ(r.status, OTAP_UPDATE_GOOD);
        EXPECT_EQ(r.installed, kRelease);
        EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
        ExpectInOrder({"Overlay update not required", "DB update not required"});
    });
}

// A cut between arming the trial word and saving resume point 2 leaves
// resume point 5 with the word armed: the next start's overlay switch fails
// (the pair holds no load-ready copy any more) and the release rolls back
// with status 3, with no fatal stop.
TEST(OtapSequencer, CutBeforeTheDatabaseUpdateRollsBack) {
    Seq([] {
        FillDatabases();
        ASSERT_TRUE(otapdbjobs::MakeBackups());
        PutFileBytes(Dat("ru/t/", 0x21), otappack::File(0x21, 0, otappack::ComponentData(0, 2, 0, Bytes{1, 2})));
        PutFileBytes(Dat("ru/t/", kRelease),
                     otappack::File(kRelease, 2, otappack::ManifestBody({{}, {}, {{0x21, {}}}})));
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_GOOD, OTAP_RESUME_OVERLAY_UPDATED);
        OTAP_TrialArm();
        ASSERT_TRUE(RunOnce());
        const OTAP_UpdateRecord r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
        EXPECT_EQ(r.status, OTAP_UPDATE_STEP_FAILED);
        EXPECT_EQ(r.installed, kInstalled);
        EXPECT_EQ(r.resume, OTAP_RESUME_IDLE);
        EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_CLEARED);
        ExpectInOrder({"Overlay update finished", "Overlay rollback not required", "DB rollback okay", "Stop logging"});
    });
}

// A trial that used up its start attempts rolls the release back (status 6);
// the final step leaves request 4 and the release before it installed.
TEST(OtapSequencer, ExhaustedTrialRollsBack) {
    Seq([] {
        FillDatabases();
        ASSERT_TRUE(otapdbjobs::MakeBackups());
        PutRelease(false);
        OTAP_UpdateRecord r = OTAP_UpdateRecordDefaults();
        r.request = OTAP_REQUEST_UPDATE_FINISHED;
        r.sufi = kRelease;
        r.status = OTAP_UPDATE_GOOD;
        r.installed = kRelease;
        r.previous = kInstalled;
        ASSERT_TRUE(OTAP_WriteUpdateRecord(&r));
        OTAP_TrialArm();
        OTAP_TrialWrite(OTAP_TRIAL_EXHAUSTED);
        EXPECT_TRUE(OTAP_IsUpdatePending());
        ASSERT_TRUE(RunOnce());
        r = Stored();
        EXPECT_EQ(r.request, OTAP_REQUEST_UPDATE_FINISHED);
        EXPECT_EQ(r.status, OTAP_UPDATE_TRIAL_FAILED);
        EXPECT_EQ(r.installed, kInstalled);
        EXPECT_EQ(r.previous, OTAP_SUFI_NONE);
        EXPECT_EQ(OTAP_TrialRead(), OTAP_TRIAL_CLEARED);
        EXPECT_FALSE(OTAP_IsUpdatePending());
        ExpectInOrder({"Overlay rollback not required", "DB rollback okay", "Stop logging"});
    });
}

TEST(OtapSequencer, StartWithoutAUsableRecord) {
    Seq([] {
        bool started = true;
        Client([&started] { started = OTAP_UpdateSequencerStart(); });
        EXPECT_FALSE(started);
        EXPECT_TRUE(Reported(OTAP_ERR_SEQ_NO_RECORD));
        const struct {
            uint32_t request, resume, report;
        } cases[] = {
            {OTAP_REQUEST_UPDATE, 9, OTAP_ERR_SEQ_UPDATE_RESUME},
            {OTAP_REQUEST_ROLLBACK, OTAP_RESUME_OVERLAY_UPDATED, OTAP_ERR_SEQ_ROLLBACK_RESUME},
        };
        for (const auto& c : cases) {
            PutRecord(c.request, OTAP_UPDATE_GOOD, c.resume);
            Client([&started] {
                OTAP_UpdateSequencerResetForTest();
                started = OTAP_UpdateSequencerStart();
            });
            EXPECT_FALSE(started) << c.report;
            EXPECT_TRUE(Reported(c.report)) << c.report;
        }
        Client([] { OTAP_UpdateSequencerResetForTest(); });
    });
}

// The start-up's check: a running trial hands external access back at once
// without starting the sequencer; another start code does nothing; an
// update request with an idle word starts the sequencer.
TEST(OtapPendingSwitch, StartCodesAndTheTrialWord) {
    Seq([] {
        PutRelease(false);
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_INITIAL, OTAP_RESUME_IDLE);
        EXPECT_TRUE(OTAP_IsSwitchPending());
        EXPECT_TRUE(OTAP_IsActivationPending());
        Client([] { OTAP_UpdateSequencerResetForTest(); });
        OTAP_TrialArm();
        OTAP_TrialWrite(OTAP_TRIAL_STARTED);
        OTAP_NotifyStartupCode(12);
        OTAP_NotifyStartupCode(8);
        Wait(3000);
        EXPECT_EQ(Stored().resume, OTAP_RESUME_IDLE);  // no sequencer ran
        EXPECT_EQ(Count(LogText(), "DB backup"), 0u);

        OTAP_TrialErase();
        OTAP_NotifyStartupCode(0);
        Wait(3000);
        EXPECT_EQ(Count(LogText(), "DB backup"), 0u);
        OTAP_NotifyStartupCode(8);
        for (int i = 0; i < 600 && Count(LogText(), "Stop logging") == 0; ++i) Wait(100);
        EXPECT_EQ(Count(LogText(), "DB backup started"), 1u);
        Wait(OTAP_SEQ_HAND_BACK_MS + 500);
    });
}

// A restart after the final step started the trial (0x1F, counted down to
// 0x0F by this start's database loading) but before its record was saved:
// resume point 2 in good standing. The start-up's check runs the sequencer
// instead of handing back at once, and the sequencer writes the final
// record (no database rollback, the trial left as counted); the next start
// is a normal one. With the word armed (the replay unfinished) the same
// record restores the databases instead.
TEST(OtapPendingSwitch, FinalRecordLostAfterTheTrialStartIsWritten) {
    const struct {
        uint32_t word;
        uint32_t request, resume, installed;
        const char* log;
    } cases[] = {
        {0x0F, OTAP_REQUEST_UPDATE_FINISHED, OTAP_RESUME_IDLE, kRelease, "DB rollback"},
        {OTAP_TRIAL_ARMED, OTAP_REQUEST_UPDATE, OTAP_RESUME_OVERLAY_UPDATED, kInstalled, "DB update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Seq([&c] {
            FillDatabases();
            ASSERT_TRUE(otapdbjobs::MakeBackups());
            PutRelease(true);
            PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_GOOD, OTAP_RESUME_DB_UPDATE);
            OTAP_TrialArm();
            OTAP_TrialWrite(c.word);
            EXPECT_TRUE(OTAP_IsSwitchPending());
            Client([] {
                OTAP_UpdateSequencerResetForTest();
                OTAP_DbUpdateResetForTest();
                OTAP_ActivationResetForTest();
                OTAP_DbBackupResetForTest();
            });
            OTAP_NotifyStartupCode(8);
            for (int i = 0; i < 600 && Count(LogText(), "Stop logging") == 0; ++i) Wait(100);
            Wait(OTAP_SEQ_HAND_BACK_MS + 500);
            EXPECT_GT(Count(LogText(), "Stop logging"), 0u) << "the sequencer ran";
            const OTAP_UpdateRecord r = Stored();
            EXPECT_EQ(r.request, c.request);
            EXPECT_EQ(r.status, OTAP_UPDATE_GOOD);
            EXPECT_EQ(r.resume, c.resume);
            EXPECT_EQ(r.installed, c.installed);
            // Not what the other record leads to.
            EXPECT_EQ(Count(LogText(), c.log), 0u) << LogText();
            if (c.word == OTAP_TRIAL_ARMED) return;
            EXPECT_EQ(r.previous, kInstalled);
            EXPECT_EQ(OTAP_TrialRead(), c.word);
            EXPECT_TRUE(OTAP_HaveDbBackup());
            EXPECT_FALSE(OTAP_IsSwitchPending());
        });
    }
}

// After the boot loader's own rollback (the other P-Flash copy used up, m9
// = 10) the OTAP start is blocked until the store wipe: no switch is
// pending then, so a stored request cannot restart the radio in a loop.
TEST(OtapPendingSwitch, BlockedAfterTheBootLoadersRollback) {
    Seq([] {
        PutRelease(false);
        PutRecord(OTAP_REQUEST_UPDATE, OTAP_UPDATE_INITIAL, OTAP_RESUME_IDLE);
        ASSERT_EQ(OTAP_AdvanceMarker(OTAP_MARKER_PFLASH, 1, 0x3FF), 1u);
        ASSERT_TRUE(OTAP_OtherMarkerExhausted(OTAP_MARKER_PFLASH));
        PERS_ClearOtapStartBlocked();
        EXPECT_NE(OTAP_IsStartBlocked(), 0);
        EXPECT_FALSE(OTAP_IsSwitchPending());
        OTAP_NotifyStartupCode(8);
        Wait(3000);
        EXPECT_EQ(Count(LogText(), "DB backup"), 0u);
        EXPECT_EQ(Stored().resume, OTAP_RESUME_IDLE);
        PERS_ClearOtapStartBlocked();  // the next boot reads its own markers
    });
}

}  // namespace otap_sequencer_test
