// The update sequencer (see the header): a table-driven machine whose
// states are the steps of an update or rollback; each step saves its resume
// point in the update record before it acts, so a restart resumes there.
#include "otap/otap_sequencer.h"

#include <cstring>

#include "callproc/core/fsm_table.h"
#include "otap/otap_activation.h"
#include "otap/otap_dbbackup.h"
#include "otap/otap_dbupdate.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_state.h"
#include "otap/otap_update.h"
#include "storage/db_image.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

void EnterIdle() {}
void EnterDbBackup();
void EnterOverlayUpdate();
void EnterDbUpdate();
void EnterUpdateDone();
void EnterOverlayRollback();
void EnterDbRollback();
void EnterRollbackDone();
void EnterFinal();

struct SequenceFsm {
    static constexpr uint32_t kStates = 9, kEvents = 7;
    static constexpr uint32_t X = 11;  // invalid transition: a fatal stop
    // Events: start update, start rollback, step succeeded, step failed,
    // supervision time-out, start database rollback, start overlay update.
    static constexpr uint32_t kNext[9][7] = {
        {1, 5, X, X, X, 6, 2},  // 0 idle
        {X, X, 2, 8, X, X, X},  // 1 database backup
        {X, X, 3, 5, X, X, X},  // 2 overlay update
        {X, X, 4, 5, X, X, X},  // 3 database update
        {X, X, 8, X, X, X, X},  // 4 update done
        {X, X, 6, 8, X, X, X},  // 5 overlay rollback
        {X, X, 7, 8, X, X, X},  // 6 database rollback
        {X, X, 8, X, X, X, X},  // 7 rollback done
        {X, X, X, X, X, X, X},  // 8 final
    };
    static constexpr FsmAction* kActions[9] = {EnterIdle,           EnterDbBackup,  EnterOverlayUpdate,
                                               EnterDbUpdate,       EnterUpdateDone, EnterOverlayRollback,
                                               EnterDbRollback,     EnterRollbackDone, EnterFinal};
    static constexpr FsmOptions kOptions{.startRunsAction = false, .invalid = FsmInvalidMode::kFatal};
};
using Machine = FsmTable<SequenceFsm>;
static_assert(SequenceFsm::X == Machine::kInvalid);

struct State {
    bool created;
    OTAP_UpdateRecord record;
    uint32_t step;  // the step whose completion is awaited
    bool runEnded;
    OS_Timer* supervision;
    OS_Timer* handBack;
    uint8_t notice[OTAP_UPDATE_NOTICE_BYTES];
};
State g;

const char* NoticeFilePath() {
    static char path[OTAP_PATH_BYTES];
    OTAP_StateFilePath("string", path, sizeof path);
    return path;
}

bool AnyDatabaseLoaded() {
    for (uint32_t db = 0; db < 4; ++db) {
        if (DB_IsLoaded(db)) return true;
    }
    return false;
}

bool Save() { return OTAP_WriteUpdateRecord(&g.record); }

// ---- events: 4-byte call-messages to the "FS_CLIENT task"

void ApplyEvent(void* payload) {
    uint32_t event = 0;
    std::memcpy(&event, payload, sizeof event);
    Machine::Dispatch(event);
}

void PostEvent(uint32_t event) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &ApplyEvent, sizeof event);
    std::memcpy(p, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// A step's completion: success or failure of the current step; a completion
// of another step is the event no state accepts.
void Complete(uint32_t step, bool ok) {
    if (step != g.step) {
        PostEvent(OTAP_SEQ_EV_TIMEOUT);
        return;
    }
    PostEvent(ok ? OTAP_SEQ_EV_SUCCEEDED : OTAP_SEQ_EV_FAILED);
}

void Fail(uint32_t step) {
    g.record.status = OTAP_UPDATE_STEP_FAILED;
    Complete(step, false);
}

// ---- the end of a run: external access handed back after a second

void SupervisionExpired(void) { PostEvent(OTAP_SEQ_EV_TIMEOUT); }

void EndRun() {
    if (g.runEnded) return;
    g.runEnded = true;
    // The run is over: its supervision no longer applies.
    if (g.supervision != nullptr) OS_TimerStop(g.supervision);
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Stop logging");
    OTAP_LogShutdown();
    if (g.handBack == nullptr) g.handBack = OS_TimerCreate([] { OTAP_PostExternalAccess(); });
    OS_TimerStart(g.handBack, OTAP_SEQ_HAND_BACK_MS);
}

// ---- the update notice

void PrepareNotice() {
    std::memset(g.notice, 0, sizeof g.notice);
    auto* header = reinterpret_cast<OS_Message*>(g.notice);
    *header = OS_Message{static_cast<uint16_t>(OTAP_UPDATE_NOTICE_BYTES), OTAP_MSG_UPDATE_NOTICE, OS_MSG_KIND_QUEUED};
    const uint8_t node = OS_GetLocalNodeId();
    g.notice[8] = node;
    g.notice[9] = 2;
    g.notice[10] = node;
    g.notice[11] = 2;
}

void SetNoticeText(const char* text) {
    const size_t n = strnlen(text, OTAP_NOTICE_TEXT_BYTES - 1);
    std::memset(g.notice + 29, 0, OTAP_NOTICE_TEXT_BYTES);
    std::memcpy(g.notice + 29, text, n);
    g.notice[28] = static_cast<uint8_t>(n);
}

// The text at offset 0 (update) or 15 (rollback) of the "string" file;
// "..." when the file is unusable.
void LoadNoticeText(uint32_t offset) {
    char text[OTAP_NOTICE_TEXT_BYTES + 1] = "...";
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, NoticeFilePath()) == FS_RESULT_OK && h != nullptr) {
        char read[OTAP_NOTICE_TEXT_BYTES] = {};
        if (FS_Size(h) == OTAP_NOTICE_FILE_BYTES && FS_Read(h, offset, sizeof read, read) == FS_RESULT_OK) {
            std::memcpy(text, read, sizeof read);
            text[OTAP_NOTICE_TEXT_BYTES] = 0;
        }
        FS_Close(&h);
    }
    SetNoticeText(text);
}

void SetNoticeKind(uint32_t kind) { be::Put32(g.notice + 12, kind); }

void PostNotice() {
    // The message is copied into the queue; the prepared image stays.
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(g.notice));
}

// One notice text from database 2 (at most 14 characters), "..." when the
// database is not loaded or holds none.
void ReadNoticeText(uint32_t entry, uint8_t out[OTAP_NOTICE_TEXT_BYTES]) {
    std::memset(out, 0, OTAP_NOTICE_TEXT_BYTES);
    uint32_t count = 0;
    if (DB_IsLoaded(2)) {
        count = DB_ReadBytes(nullptr, OTAP_PARAM_NOTICE_TEXT, entry, OTAP_NOTICE_TEXT_BYTES - 1, 0, out, 0);
    }
    if (count == 0 || count >= OTAP_NOTICE_TEXT_BYTES) {
        std::memset(out, 0, OTAP_NOTICE_TEXT_BYTES);
        std::memcpy(out, "...", 3);
    }
}

void WriteNoticeFile() {
    uint8_t texts[OTAP_NOTICE_FILE_BYTES];
    ReadNoticeText(OTAP_NOTICE_TEXT_UPDATE, texts);
    ReadNoticeText(OTAP_NOTICE_TEXT_ROLLBACK, texts + OTAP_NOTICE_TEXT_BYTES);
    // A file of another size is replaced, so that the texts read whole.
    OTAP_DeleteSync(NoticeFilePath());
    FS_FileHandle* h = nullptr;
    if (OTAP_OpenOrCreateSync(&h, NoticeFilePath()) != FS_RESULT_OK || h == nullptr) {
        SYSERR_Report(OTAP_ERR_NOTICE_CREATE, SYSERR_HERE(), 0, 0);
        return;
    }
    if (OTAP_WriteAtSync(h, 0, texts, OTAP_NOTICE_TEXT_BYTES) != FS_RESULT_OK) {
        SYSERR_Report(OTAP_ERR_NOTICE_WRITE1, SYSERR_HERE(), 0, 0);
    } else if (OTAP_WriteAtSync(h, OTAP_NOTICE_TEXT_BYTES, texts + OTAP_NOTICE_TEXT_BYTES, OTAP_NOTICE_TEXT_BYTES) !=
               FS_RESULT_OK) {
        SYSERR_Report(OTAP_ERR_NOTICE_WRITE2, SYSERR_HERE(), 0, 0);
    }
    FS_Close(&h);
}

// ---- step actions

void BackupDone(bool ok) {
    if (ok) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "DB backup okay");
        Complete(OTAP_SEQ_DB_BACKUP, true);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_CRITICAL, "DB backup failed");
    OTAP_DeleteUpdateFiles(false);
    Fail(OTAP_SEQ_DB_BACKUP);
}

void EnterDbBackup() {
    g.step = OTAP_SEQ_DB_BACKUP;
    g.record.resume = OTAP_RESUME_BACKUP;
    if (g.record.status == OTAP_UPDATE_GOOD && Save() && OTAP_StartDbBackup(&BackupDone)) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "DB backup started");
        return;
    }
    BackupDone(false);
}

void EnterOverlayUpdate() {
    g.step = OTAP_SEQ_OVERLAY_UPDATE;
    g.record.resume = OTAP_RESUME_OVERLAY_UPDATED;
    uint32_t result = OTAP_OVERLAY_FAILED;
    if (g.record.status == OTAP_UPDATE_GOOD && Save()) result = OTAP_OverlaySwitch(g.record.sufi);
    switch (result) {
        case OTAP_OVERLAY_NOTHING:
            OTAP_LogPrint(OTAP_LOG_NORMAL, "Overlay update not required");
            Complete(OTAP_SEQ_OVERLAY_UPDATE, true);
            break;
        case OTAP_OVERLAY_SWITCHED:
            // The boot loader takes the new copies at the restart; the next
            // start goes on with the database update.
            EndRun();
            break;
        default:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Overlay update finished");
            Fail(OTAP_SEQ_OVERLAY_UPDATE);
            break;
    }
}

void DbUpdateDone(uint32_t result);

// The replayed databases are on flash (ok 1) or could not be seen there (0,
// the volume not ready): the end of the database update step, in the
// "FS_CLIENT task".
void DatabasesSynced(uint32_t ok) {
    void* p = OS_AllocCallMsg(
        OS_TASK_FS_CLIENT,
        [](void* payload) {
            uint32_t synced = 0;
            std::memcpy(&synced, payload, sizeof synced);
            if (synced == 0) {
                DbUpdateDone(OTAP_DBUPDATE_NO_FILE);
                return;
            }
            OTAP_LogPrint(OTAP_LOG_NORMAL, "DB update okay");
            Complete(OTAP_SEQ_DB_UPDATE, true);
        },
        sizeof ok);
    std::memcpy(p, &ok, sizeof ok);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

void DbUpdateDone(uint32_t result) {
    if (result == OTAP_DBUPDATE_OK) {
        // The programming engine answers once the replayed databases are
        // committed, before their versions are on flash; the final step
        // then writes the trial word to the serial flash at once. The step
        // ends when the databases' classes are on flash, so that a power cut
        // never leaves the trial running ahead of the databases it tries.
        OTAP_SyncDatabaseClasses(&DatabasesSynced);
    } else if (result == OTAP_DBUPDATE_NO_PATCH) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "DB update not required");
        Complete(OTAP_SEQ_DB_UPDATE, true);
    } else {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "DB update error (%u)", static_cast<unsigned>(result));
        Fail(OTAP_SEQ_DB_UPDATE);
    }
}

void EnterDbUpdate() {
    g.step = OTAP_SEQ_DB_UPDATE;
    g.record.resume = OTAP_RESUME_DB_UPDATE;
    PostNotice();
    if (g.record.status != OTAP_UPDATE_GOOD) {
        DbUpdateDone(OTAP_DBUPDATE_NO_FILE);
        return;
    }
    // The trial word is armed before resume point 2 is saved: a cut in
    // between leaves resume point 5, whose next start fails the switch and
    // rolls the release back, instead of resume point 2 with an idle word,
    // which would stop at every start on the loaded databases.
    OTAP_TrialArm();
    if (!Save()) {
        DbUpdateDone(OTAP_DBUPDATE_NO_FILE);
        return;
    }
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(g.record.sufi, path, sizeof path);
    const uint32_t started = OTAP_DbUpdateFromFile(path, &DbUpdateDone);
    if (started != OTAP_DBUPDATE_OK) {
        DbUpdateDone(started);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_NORMAL, "DB update started");
}

void EnterUpdateDone() {
    g.step = OTAP_SEQ_UPDATE_DONE;
    g.record.request = OTAP_REQUEST_UPDATE_FINISHED;
    Complete(OTAP_SEQ_UPDATE_DONE, true);
}

void EnterOverlayRollback() {
    g.step = OTAP_SEQ_OVERLAY_ROLLBACK;
    g.record.resume = OTAP_RESUME_OVERLAY_ROLLED_BACK;
    if (!Save()) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Overlay rollback finished");
        Fail(OTAP_SEQ_OVERLAY_ROLLBACK);
        return;
    }
    OTAP_TrialArm();
    if (AnyDatabaseLoaded()) {
        // The databases are restored at a start that has not loaded them.
        EndRun();
        return;
    }
    switch (OTAP_OverlayRevert()) {
        case OTAP_OVERLAY_NOTHING:
            OTAP_LogPrint(OTAP_LOG_NORMAL, "Overlay rollback not required");
            Complete(OTAP_SEQ_OVERLAY_ROLLBACK, true);
            break;
        case OTAP_OVERLAY_SWITCHED: EndRun(); break;
        default:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Overlay rollback finished");
            Fail(OTAP_SEQ_OVERLAY_ROLLBACK);
            break;
    }
}

void RestoreDone(bool ok) {
    if (ok) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "DB rollback okay");
        Complete(OTAP_SEQ_DB_ROLLBACK, true);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_CRITICAL, "DB rollback failed");
    Fail(OTAP_SEQ_DB_ROLLBACK);
}

void EnterDbRollback() {
    g.step = OTAP_SEQ_DB_ROLLBACK;
    g.record.resume = OTAP_RESUME_DB_ROLLBACK;
    if (Save() && OTAP_StartDbRestore(&RestoreDone)) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "DB rollback started");
        return;
    }
    RestoreDone(false);
}

void EnterRollbackDone() {
    g.step = OTAP_SEQ_ROLLBACK_DONE;
    if (g.record.request == OTAP_REQUEST_ROLLBACK) {
        g.record.request = OTAP_REQUEST_ROLLBACK_FINISHED;
        Complete(OTAP_SEQ_ROLLBACK_DONE, true);
        return;
    }
    if (g.record.status != OTAP_UPDATE_GOOD) {
        g.record.request = OTAP_REQUEST_UPDATE_FINISHED;
        Complete(OTAP_SEQ_ROLLBACK_DONE, true);
        return;
    }
    // An update whose database update was cut off: the databases are back,
    // the next start switches the overlay again.
    g.record.resume = OTAP_RESUME_OVERLAY_UPDATED;
    if (!Save()) {
        Complete(OTAP_SEQ_ROLLBACK_DONE, false);
        return;
    }
    OTAP_TrialClear();
    EndRun();
}

// The final step; trialRunning: the trial was started by a run whose final
// record a restart lost (the start that completes the record has counted
// itself in it already).
void Finish(bool trialRunning) {
    g.step = OTAP_SEQ_FINAL;
    OTAP_UpdateRecord& r = g.record;
    r.resume = OTAP_RESUME_IDLE;
    if (r.status != OTAP_UPDATE_GOOD) {
        if (r.request == OTAP_REQUEST_UPDATE) r.request = OTAP_REQUEST_UPDATE_FINISHED;
        if (r.request == OTAP_REQUEST_ROLLBACK) r.request = OTAP_REQUEST_ROLLBACK_FINISHED;
    }
    if (r.request == OTAP_REQUEST_ROLLBACK_FINISHED) {
        OTAP_TrialClear();
        OTAP_DeleteUpdateFiles(true);
        r.installed = r.previous;
        r.previous = OTAP_SUFI_NONE;
        if (r.status == OTAP_UPDATE_TRIAL_FAILED) r.request = OTAP_REQUEST_UPDATE_FINISHED;
    } else if (r.request == OTAP_REQUEST_UPDATE_FINISHED && r.status == OTAP_UPDATE_GOOD) {
        r.previous = r.installed;
        r.installed = r.sufi;
        if (!trialRunning) OTAP_TrialStart();
    } else if (r.request == OTAP_REQUEST_UPDATE_FINISHED) {
        OTAP_TrialClear();
        OTAP_DeleteUpdateFiles(true);
    }
    Save();
    EndRun();
}

void EnterFinal() { Finish(false); }

// Request 1 at the start: the event of the stored resume point, or false.
bool StartUpdate() {
    // The database update ended well (its step ends only once the new
    // databases are on flash) and the final step started the trial, but
    // its record was lost (a power cut before the save): the update is
    // complete, and this start, on the new databases, only writes the final
    // record. Rolling back instead would take the trial's three starts and
    // as many again, and undo a complete update. Decided on the stored
    // record: whatever stopped that run came after the databases.
    const bool finished = OTAP_UpdateAwaitsFinalRecord(&g.record);
    WriteNoticeFile();
    if (!finished && SYSERR_CrashPending()) g.record.status = OTAP_UPDATE_STEP_FAILED;
    LoadNoticeText(g.record.status == OTAP_UPDATE_STEP_FAILED ? OTAP_NOTICE_TEXT_BYTES : 0);
    SetNoticeKind(OTAP_NOTICE_KIND_UPDATE);
    PostNotice();
    if (finished) {
        g.record.request = OTAP_REQUEST_UPDATE_FINISHED;
        Finish(true);
        return true;
    }
    switch (g.record.resume) {
        case OTAP_RESUME_BACKUP:
        case OTAP_RESUME_IDLE: PostEvent(OTAP_SEQ_EV_START_UPDATE); return true;
        case OTAP_RESUME_DB_UPDATE:
        case OTAP_RESUME_DB_ROLLBACK:
            if (AnyDatabaseLoaded()) SYSERR_Fatal(g.record.resume, g.record.status, SYSERR_HERE());
            PostEvent(g.record.status == OTAP_UPDATE_GOOD ? OTAP_SEQ_EV_DB_ROLLBACK : OTAP_SEQ_EV_START_ROLLBACK);
            return true;
        case OTAP_RESUME_OVERLAY_UPDATED: PostEvent(OTAP_SEQ_EV_OVERLAY_UPDATE); return true;
        case OTAP_RESUME_OVERLAY_ROLLED_BACK:
            if (AnyDatabaseLoaded()) SYSERR_Report(OTAP_ERR_SEQ_LOADED_ROLLBACK, SYSERR_HERE(), g.record.resume, 0);
            PostEvent(OTAP_SEQ_EV_START_ROLLBACK);
            return true;
        default:
            SYSERR_Report(OTAP_ERR_SEQ_UPDATE_RESUME, SYSERR_HERE(), g.record.resume, 0);
            return false;
    }
}

bool StartRollback() {
    LoadNoticeText(OTAP_NOTICE_TEXT_BYTES);
    SetNoticeKind(OTAP_NOTICE_KIND_ROLLBACK);
    PostNotice();
    switch (g.record.resume) {
        case OTAP_RESUME_IDLE: PostEvent(OTAP_SEQ_EV_START_ROLLBACK); return true;
        case OTAP_RESUME_DB_ROLLBACK:
        case OTAP_RESUME_OVERLAY_ROLLED_BACK:
            if (AnyDatabaseLoaded()) SYSERR_Fatal(g.record.resume, g.record.status, SYSERR_HERE());
            PostEvent(OTAP_SEQ_EV_START_ROLLBACK);
            return true;
        default:
            SYSERR_Report(OTAP_ERR_SEQ_ROLLBACK_RESUME, SYSERR_HERE(), g.record.resume, 0);
            return false;
    }
}

}  // namespace

extern "C" {

bool OTAP_UpdateSequencerStart(void) {
    if (!g.created) {
        g.created = true;
        if (OTAP_GetLogger() == nullptr) OTAP_LogInit();
        Machine::Start();
    }
    if (!OTAP_ReadUpdateRecord(&g.record)) {
        SYSERR_Report(OTAP_ERR_SEQ_NO_RECORD, SYSERR_HERE(), 0, 0);
        return false;
    }
    PrepareNotice();
    if (g.supervision == nullptr) g.supervision = OS_TimerCreate(&SupervisionExpired);
    OS_TimerStart(g.supervision, OTAP_SEQ_SUPERVISION_MS);
    if (g.record.resume == OTAP_RESUME_IDLE) {
        if (OTAP_TrialFailed()) {
            g.record.request = OTAP_REQUEST_ROLLBACK;
            g.record.status = OTAP_UPDATE_TRIAL_FAILED;
        } else {
            g.record.status = OTAP_UPDATE_GOOD;
        }
    }
    if (g.record.request == OTAP_REQUEST_UPDATE) return StartUpdate();
    if (g.record.request == OTAP_REQUEST_ROLLBACK) return StartRollback();
    return true;
}

uint32_t OTAP_UpdateSequencerState(void) {
    return Machine::Machine() != nullptr ? Machine::Record().state : OTAP_SEQ_IDLE;
}

void OTAP_UpdateSequencerResetForTest(void) {
    // The timers belong to the boot that made them: forgotten, not deleted.
    Machine::Stop();
    g = State{};
}
}
