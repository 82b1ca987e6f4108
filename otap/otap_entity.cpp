// Over-the-air programming entity (see the header).
//
// Activation and rollback commands go to the activation decisions; a status
// query answers with the installed release and the response held in
// settings item 33. Files go to the receiving engine when admitted; the
// manifest scheduler decides what a received file is for.
#include "otap/otap_entity.h"

#include <cstring>

#include "otap/otap_activation.h"
#include "otap/otap_file.h"
#include "otap/otap_jobs.h"
#include "otap/otap_log.h"
#include "otap/otap_manifest.h"
#include "otap/otap_receive.h"
#include "otap/otap_register.h"
#include "otap/otap_send.h"
#include "otap/otap_state.h"
#include "otap/otap_udp.h"
#include "otap/otap_update.h"
#include "otap/otap_verify.h"
#include "drivers/battery.h"
#include "maintenance/sci_reports.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

#include "otap/otap_control.h"

namespace {

// Runs the radio's end of over-the-air programming: it holds the current manifest and the active
// bearer in one global state and routes received datagrams to registration, activation, rollback
// and the transfer engines. OTAP_StartEntity may wait on a retry timer or hand over to a deferred
// operation before OTAP_StartEntityNow creates the entity. A new manifest offer becomes the
// current manifest, and after that the files it lists are admitted; files that arrive complete go
// to the scheduler. The state is saved to a small file so that a restart can resume. After
// shutdown further starts return at once.
struct EntityState {
    bool exists;
    OTAP_Entity entity;
    FS_FileHandle* file;
    bool shutDown;
    // 0 stands for no active bearer.
    uint32_t activeBearer;
    // Created when a start is first blocked, and deleted when a start gets through or at shutdown.
    OS_Timer* retry;
    // A deferred activation or rollback is taken up at start only while this is non-zero.
    uint32_t startFlag;
    // The asynchronous state write: its request, the bytes written, and
    // whether another save was asked for meanwhile.
    FS_Request request;
    // Snapshot of the state handed to the write; it must stay unchanged until the write has
    // completed.
    uint8_t written[OTAP_STATE_FILE_BYTES];
    bool writing;
};
EntityState g{};

void StartCall(void* /*payload*/) { OTAP_StartEntity(); }
void ShutdownCall(void* /*payload*/) { OTAP_ShutdownEntity(); }
// The timer callback only posts the start, so the start itself runs in the FS_CLIENT task.
void RetryExpired(void) { OS_PostCall(OS_TASK_FS_CLIENT, &StartCall); }

void EnsureBearerTable() {
    if (!OTAP_BearerTableExists()) OTAP_BearerTableCreate();
}

void StateWrittenHere(void* /*payload*/) {
    // Cleared before the comparison, because OTAP_SaveEntityState returns without writing while it
    // is set.
    g.writing = false;
    if (!g.exists) return;
    uint8_t now[OTAP_STATE_FILE_BYTES];
    OTAP_EncodeEntityState(&g.entity, now);
    // A save asked for during the write was dropped; if the state now differs from the snapshot,
    // one more write catches up on all the changes made meanwhile.
    if (std::memcmp(now, g.written, sizeof now) != 0) OTAP_SaveEntityState(false);
}

// The write completes in the "FILESYSTEM task"; the entity goes on in its own.
void StateWritten(uint32_t /*code*/, FS_Request* /*request*/, uint32_t /*user*/) {
    OS_PostCall(OS_TASK_FS_CLIENT, &StateWrittenHere);
}

void ClearItem(uint32_t index) {
    if (!NV_Begin()) return;
    NV_ResetItem(index);
    NV_Commit(nullptr);
}

// The scheduler went idle (a release complete or failed): an activation
// held "not ready" in item 32 is decided again; once answered the item is
// cleared.
void SchedulerIdleHere(void* /*payload*/) {
    if (!g.exists) return;
    // Three big-endian words: the server's address table id, the release, and the operation type,
    // matching what DispatchUnicast passes for a fresh activation command.
    uint8_t item[12] = {};
    NV_ReadItem(OTAP_ITEM_DEFERRED_REQUEST, item, sizeof item);
    const uint32_t sufi = be::Get32(item + 4);
    if (sufi == OTAP_NO_SUFI) return;
    // When the decision returns false the item stays, so the next idle notice tries it again.
    if (OTAP_DecideActivation(sufi, g.entity.manifest, be::Get32(item), be::Get32(item + 8))) {
        ClearItem(OTAP_ITEM_DEFERRED_REQUEST);
    }
}
void SchedulerIdle(uint8_t /*result*/) { OS_PostCall(OS_TASK_FS_CLIENT, &SchedulerIdleHere); }

// A finished request not yet answered to the server (flag 21 clear).
bool UnansweredOutcome(OTAP_UpdateRecord* r) {
    // The record is looked at only after a successful read, which the order of the conditions
    // ensures.
    return OTAP_GetUpdateRequest(r) && r->flag21 == 0 &&
           (r->request == OTAP_REQUEST_UPDATE_FINISHED || r->request == OTAP_REQUEST_ROLLBACK_FINISHED);
}

void CreateEntity(uint32_t id) {
    g.entity = OTAP_Entity{id, 0xFF, OTAP_NO_SUFI, 0};
    // Set this early because OTAP_SaveEntityState, called further down, does nothing while it is
    // false.
    g.exists = true;
    char path[OTAP_PATH_BYTES];
    OTAP_StateFilePath("entity", path, sizeof path);
    g.file = nullptr;
    uint8_t b[OTAP_STATE_FILE_BYTES];
    bool loaded = false;
    // A file just created, or one of another size, is not decoded and leads to the defaults below.
    if (OTAP_OpenOrCreateSync(&g.file, path) == FS_RESULT_OK && g.file != nullptr &&
        FS_Size(g.file) == OTAP_STATE_FILE_BYTES) {
        FS_Seek(g.file, 0);
        loaded = OTAP_ReadExact(g.file, b, sizeof b) && OTAP_DecodeEntityState(b, sizeof b, &g.entity);
    }
    if (!loaded) {
        g.entity.lastNs = 0;
        g.entity.manifest = OTAP_NO_SUFI;
        g.entity.window = 0;
        // A stored verification outcome belongs to a manifest, so it is dropped together with the
        // manifest.
        OTAP_ResetVerification();
    }
    OTAP_UpdateRecord r;
    if (UnansweredOutcome(&r)) {
        // Just switched and not yet answered: the first registration waits a
        // random time within the window, the manifest is done with.
        OTAP_SetFirstRegistrationDelay(g.entity.window * 1000);
        g.entity.manifest = OTAP_NO_SUFI;
        OTAP_ResetVerification();
        OTAP_SaveEntityState(false);
    } else {
        OTAP_SetFirstRegistrationDelay(0);
    }
    // The scheduler is started before it is handed the manifest kept from the last run.
    OTAP_SchedStart(&SchedulerIdle);
    char manifest[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(g.entity.manifest, manifest, sizeof manifest);
    // Resumes a release that was under way before the restart, provided the manifest's file is
    // still in storage.
    if (g.entity.manifest != OTAP_NO_SUFI && FS_Exists(manifest)) OTAP_SchedOnManifest(true, g.entity.manifest);
}

void DestroyEntity() {
    if (!g.exists) return;
    OTAP_RxEndAll();
    OTAP_TxEndAll();
    // Written synchronously because the file is closed on the next line.
    OTAP_SaveEntityState(true);
    if (g.file != nullptr) FS_Close(&g.file);
    OTAP_SchedStop();
    // Cleared last: the save above writes nothing once this is false.
    g.exists = false;
}

void SendStatusResponse(const OTAP_AddressKey* source) {
    const uint32_t id = OTAP_AddressTableFind(source);
    // The answer goes to the first address of the table entry that the source belongs to, which
    // need not be the address the query came from.
    const OTAP_AddressKey* to = OTAP_AddressTableFirst(id);
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_QUERY_STATUS_RESPONSE);
    if (d == nullptr) return;
    OTAP_SetT(d, id);
    OTAP_UpdateRecord r;
    OTAP_GetUpdateRequest(&r);
    uint8_t held[8] = {};
    NV_ReadItem(OTAP_ITEM_PENDING_RESPONSE, held, sizeof held);
    OTAP_SetStatusFields(d, r.installed, be::Get32(held), static_cast<uint8_t>(be::Get32(held + 4)));
    if (to != nullptr) OTAP_SendBuffer(to, OTAP_DatagramBuffer(d), nullptr);
    OTAP_FreeDatagram(d);
}

void TakeWindow(const OTAP_UnicastDatagram* d) {
    const uint32_t window = OTAP_GetWindow(d);
    // An unchanged window causes no file write, so repeated commands do not each cost one.
    if (window == g.entity.window) return;
    g.entity.window = window;
    OTAP_SaveEntityState(false);
}

// A file offer: true when admitted.
bool AdmitFile(const OTAP_UnicastDatagram* d) {
    if (g.entity.id == 0) return true;
    const uint32_t sufi = OTAP_GetSufi(d);
    // A file that is not a manifest needs a current manifest that lists it; without either it is
    // ignored and only logged.
    if (!OTAP_GetManifestFlag(d)) {
        if (g.entity.manifest == OTAP_NO_SUFI) {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Ignoring %08X (no valid manifest)", sufi);
            return false;
        }
        if (OTAP_SchedIsInManifest(sufi)) {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Accepting %08X (in manifest %08X)", sufi, g.entity.manifest);
            return true;
        }
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Ignoring %08X (not in manifest %08X)", sufi, g.entity.manifest);
        return false;
    }
    // A repeated offer of the current manifest is admitted without touching the saved state or the
    // update record.
    if (sufi == g.entity.manifest) return true;
    OTAP_UpdateRecord r;
    const bool read = OTAP_GetUpdateRequest(&r);
    if (read && r.installed == sufi) return false;  // the release is active already
    // An activation held for later referred to the earlier situation, so a new manifest cancels
    // it.
    ClearItem(OTAP_ITEM_DEFERRED_REQUEST);
    g.entity.manifest = sufi;
    OTAP_SaveEntityState(false);
    OTAP_LogPrint(OTAP_LOG_CRITICAL, "New manifest %08X", sufi);
    if (r.request != OTAP_REQUEST_NONE) {
        r.request = OTAP_REQUEST_NONE;
        r.sufi = OTAP_SUFI_NONE;
        r.status = OTAP_UPDATE_INITIAL;
        r.flag20 = 1;
        r.flag21 = 1;
        OTAP_SetUpdateRequest(&r);
    }
    return true;
}

void DispatchUnicast(const OTAP_AddressKey* source, OTAP_UnicastDatagram* d) {
    const uint8_t type = OTAP_GetType(d);
    // Before registration no command reaches the switch below; such datagrams go to the
    // registration code instead.
    if (!OTAP_IsRegistered() && type != OTAP_REGISTER_RESPONSE) {
        OTAP_HandleRegistrationResponse(source, d);
        return;
    }
    // The datagram carries only the low 24 bits of the id: an entity with id 0x01000005 answers to
    // 0x000005.
    if (OTAP_GetT(d) != (g.entity.id & 0xFFFFFF)) return;
    // Changed in memory only; it reaches the state file with the next save.
    g.entity.lastNs = OTAP_GetNs(d);
    switch (type) {
        case OTAP_REGISTER_RESPONSE: OTAP_HandleRegistrationResponse(source, d); break;
        case OTAP_ACTIVATE_COMMAND:
            // Activation, rollback and file offers are dropped without an answer unless they carry
            // the CRC16 check kind; file requests and status queries are not tested for it here.
            if (OTAP_GetCheckKind(d) != OTAP_CHECK_CRC16) break;
            TakeWindow(d);
            OTAP_DecideActivation(OTAP_GetSufi(d), g.entity.manifest, OTAP_AddressTableFind(source),
                                  OTAP_GetOperationType(d));
            break;
        case OTAP_ROLLBACK_COMMAND:
            if (OTAP_GetCheckKind(d) != OTAP_CHECK_CRC16) break;
            // A rollback overrides an activation still waiting in the settings item, which would
            // otherwise be decided again when the scheduler goes idle.
            ClearItem(OTAP_ITEM_DEFERRED_REQUEST);
            TakeWindow(d);
            OTAP_DecideRollback(OTAP_GetSufi(d), OTAP_AddressTableFind(source), OTAP_GetOperationType(d));
            break;
        case OTAP_PUT_FILE_COMMAND:
            if (OTAP_GetCheckKind(d) != OTAP_CHECK_CRC16) break;
            // An admitted manifest is accepted; another file when the
            // recorded manifest was made for this radio.
            if (AdmitFile(d)) {
                // Admission and acceptance are separate: an admitted file whose manifest did not
                // pass verification still reaches the receiving engine, but with accept false.
                const bool accept = OTAP_GetManifestFlag(d) ||
                                    OTAP_VerifyForAdmission(g.entity.manifest) == OTAP_VERIFY_PASSED;
                OTAP_TransferEngine(source, OTAP_DatagramBuffer(d), accept);
            }
            break;
        case OTAP_GET_FILE_COMMAND: OTAP_SendEngine(source, OTAP_DatagramBuffer(d)); break;
        case OTAP_QUERY_STATUS_COMMAND: SendStatusResponse(source); break;
        default: break;
    }
}

}  // namespace

extern "C" {

// The post forms hand the work to the FS_CLIENT task, so the entity's state is changed there
// rather than in the caller's task.
void OTAP_PostStartEntity(void) { OS_PostCall(OS_TASK_FS_CLIENT, &StartCall); }
void OTAP_PostShutdownEntity(void) { OS_PostCall(OS_TASK_FS_CLIENT, &ShutdownCall); }

void OTAP_SetStartFlag(uint32_t flag) {
    g.startFlag = flag;
    // Setting the flag, even to 0, posts a start. With an entity already running, that start can
    // still take up a deferred operation; otherwise it ends at the "already started" log line.
    OTAP_PostStartEntity();
}
uint32_t OTAP_GetStartFlag(void) { return g.startFlag; }
void OTAP_StartWithFlag(uint32_t flag) { OTAP_SetStartFlag(flag); }

uint8_t OTAP_IsStartBlocked(void) { return PERS_IsOtapJobPending(); }

bool OTAP_OperationAllowed(void) {
    uint8_t record[BATT_RECORD_BYTES] = {};
    const bool valid = BATT_GetRecord(record) != 0;
    // An invalid battery record forbids the operation. The limit lies between 9 and 10: a value of
    // 9 in byte 11 is refused, 10 is allowed.
    return valid && record[11] > 9 && !SIG_IsFullyStunned();
}

void OTAP_RequestOperation(uint32_t operation) {
    // 2/2: nothing to activate or roll back; 2/3: the battery or the stun
    // state forbids it; 0/0: the request is stored.
    uint32_t status = 2;
    uint32_t detail = 2;
    if (!OTAP_OperationAllowed()) {
        detail = 3;
    } else {
        OTAP_UpdateRecord r;
        OTAP_GetUpdateRequest(&r);
        bool stored = false;
        // Operation 0 activates and 1 rolls back. Any other value, or a request in the wrong
        // state, stores nothing and is answered 2/2.
        if (operation == 0 && (r.request == OTAP_REQUEST_UPDATE || r.request == OTAP_REQUEST_ACTIVATION_PENDING ||
                               r.request == OTAP_REQUEST_ACTIVATION_DEFERRED)) {
            stored = OTAP_RequestActivation(false, 0, r.sufi);
        } else if (operation == 1 && OTAP_HaveDbBackup()) {
            stored = OTAP_RequestActivation(true, 0, r.installed);
        }
        if (stored) {
            status = 0;
            detail = 0;
        }
    }
    // The reply is sent whatever the outcome, so the requester gets an answer to a refusal too.
    uint8_t m[OTAP_MSG_OPERATION_REPLY_BYTES] = {};
    auto* header = reinterpret_cast<OS_Message*>(m);
    *header = OS_Message{static_cast<uint16_t>(sizeof m), OTAP_MSG_OPERATION_REPLY, OS_MSG_KIND_QUEUED};
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = 2;
    m[10] = node;
    m[11] = 2;
    // The operation is echoed at offset 12, the same place from which OTAP_HandleRegistration
    // reads it in the request.
    be::Put32(m + 12, operation);
    be::Put32(m + 16, 0);
    be::Put32(m + 20, status);
    be::Put32(m + 24, detail);
    OS_PostMessage(OS_TASK_PERS, header);
}

void OTAP_HandleRegistration(OS_Message* msg) {
    // A message too short to hold the operation is dropped, and no reply is sent for it.
    if (msg == nullptr || msg->length < OTAP_MSG_OPERATION_REQUEST_BYTES) return;
    OTAP_RequestOperation(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
}

// Gives the live state rather than a copy, so the fields behind the pointer change as datagrams
// arrive.
const OTAP_Entity* OTAP_GetEntity(void) { return g.exists ? &g.entity : nullptr; }
uint32_t OTAP_ActiveBearerId(void) { return g.activeBearer; }
bool OTAP_EntityIsShutDown(void) { return g.shutDown; }

void OTAP_StartEntity(void) {
    if (g.shutDown) return;
    // Neither condition is waited on directly; each timer expiry comes back here and tests both
    // again until the start gets through.
    if (OTAP_IsStartBlocked() != 0 || !OS_IsNodeListEmpty()) {
        if (g.retry == nullptr) g.retry = OS_TimerCreate(&RetryExpired);
        OS_TimerStart(g.retry, OTAP_START_RETRY_MS);
        return;
    }
    if (g.retry != nullptr) OS_TimerDelete(&g.retry);
    OTAP_UpdateRecord r;
    const bool read = OTAP_GetUpdateRequest(&r);
    // flag20 clear means that the outcome has not been logged yet.
    if (read && r.flag20 == 0 &&
        (r.request == OTAP_REQUEST_UPDATE_FINISHED || r.request == OTAP_REQUEST_ROLLBACK_FINISHED)) {
        OTAP_LogInit();
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "%s %08X result=%d",
                      r.request == OTAP_REQUEST_UPDATE_FINISHED ? "Activation" : "Rollback", r.sufi,
                      static_cast<int>(r.status));
        // Stored in the record, so the outcome is logged once and not at each later start.
        r.flag20 = 1;
        OTAP_WriteUpdateRecord(&r);
        OTAP_TrialClear();
    }
    if (read &&
        (r.request == OTAP_REQUEST_ACTIVATION_DEFERRED || r.request == OTAP_REQUEST_ROLLBACK_DEFERRED) &&
        OTAP_GetStartFlag() != 0 && OTAP_OperationAllowed()) {
        OTAP_LogInit();
        // On success the function returns without creating the entity, since the operation takes
        // over. If it cannot be started, that is logged and the entity starts as usual.
        if (OTAP_RequestActivation(r.request == OTAP_REQUEST_ROLLBACK_DEFERRED, r.forced, r.sufi)) {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Pending operation %08X", r.sufi);
            return;
        }
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Could not start operation %08X", r.sufi);
    }
    OTAP_NotifyActivationState(0);
    OTAP_StartEntityNow();
}

void OTAP_StartEntityNow(void) {
    if (g.shutDown) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 0, SYSERR_HERE());
    // Bit 0 of the parameter is the enable; when it is clear the function leaves without a report.
    if ((DB_ReadParam(nullptr, OTAP_PARAM_ENABLE, 0, 0, 0, 0, 0) & 1) == 0) return;
    // A second start must not run CreateEntity again, which would overwrite the running entity's
    // state and its open file handle.
    if (g.exists) {
        OTAP_LogPrint(OTAP_LOG_NORMAL, "Entity already started");
        return;
    }
    OTAP_LogInit();
    uint32_t id = 0;
    const uint32_t count = DB_ReadArray(nullptr, OTAP_PARAM_ENTITY_ID, 0, 1, 3, &id, 0);
    if (count != 1) {
        // Without its id the entity is not started: id 0 would admit every
        // file without a manifest.
        SYSERR_Report(OTAP_ERR_NO_ENTITY_ID, SYSERR_HERE(), count, 0);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Starting OTAP Entity %u", id);
    CreateEntity(id);
    // The table may already hold bearers, because OTAP_OnBearerUp records them even before an
    // entity exists.
    EnsureBearerTable();
    // Comes after CreateEntity, as OTAP_OnBearerActive ignores its argument while there is no
    // entity.
    OTAP_OnBearerActive(OTAP_BearerTableStart());
}

void OTAP_ShutdownEntity(void) {
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Shutting down OTAP Entity");
    // Set first, so that a start or a bearer report arriving later is turned away.
    g.shutDown = true;
    if (g.retry != nullptr) OS_TimerDelete(&g.retry);
    DestroyEntity();
    if (OTAP_BearerTableExists()) OTAP_BearerTableDestroy();
    g.activeBearer = 0;
    // Done last, because the steps above may still write to the log.
    OTAP_LogShutdown();
}

void OTAP_OnBearerUp(const OTAP_BearerEntry* entry) {
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Bearer %x is up using profile %d metric %u", entry->bearerId,
                  entry->record.profile, entry->record.metric);
    if (g.shutDown) return;
    EnsureBearerTable();
    // What is activated is the entry the table returns, not necessarily the new one, so a bearer
    // coming up need not displace the one in use.
    OTAP_OnBearerActive(OTAP_BearerTableAdd(entry));
}

void OTAP_OnBearerDown(uint32_t bearerId) {
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Bearer %x is down", bearerId);
    // Without a table no bearer was recorded, so there is nothing to remove or replace.
    if (!OTAP_BearerTableExists()) return;
    OTAP_OnBearerActive(OTAP_BearerTableRemove(bearerId));
}

void OTAP_OnBearerActive(const OTAP_BearerEntry* best) {
    if (!g.exists) return;
    if (best == nullptr) {
        OTAP_UdpBearerClose();
        g.activeBearer = 0;
        return;
    }
    // When the best bearer stays the same, the open connection is left alone. With bearer 3 active
    // and still the best, losing bearer 5 changes nothing.
    if (best->bearerId == g.activeBearer) return;
    OTAP_UdpBearerClose();
    const OTAP_BearerRecord& r = best->record;
    if (!OTAP_UdpBearerConfigure(g.entity.id, best->bearerId, r.profile, r.kind, r.sizeLimit, r.rate)) {
        SYSERR_Report(OTAP_ERR_BEARER_CONFIGURE, SYSERR_HERE(), best->bearerId, r.profile);
        return;
    }
    g.activeBearer = best->bearerId;
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Bearer %x is active using profile %d", best->bearerId, r.profile);
}

void OTAP_EntityReceive(const OTAP_AddressKey* source, const OTAP_Buffer* datagram) {
    // Datagrams that arrive before the entity exists, and empty ones, are dropped here, ahead of
    // any look at their content.
    if (!g.exists || datagram == nullptr || datagram->length == 0) return;
    if (!OTAP_BufferIsUnicast(datagram)) {
        // Data blocks and transfer controls go to the receiving and the
        // sending engine once registered.
        if (OTAP_IsRegistered()) {
            OTAP_TransferEngine(source, datagram, true);
            OTAP_SendEngine(source, datagram);
        }
        return;
    }
    OTAP_UnicastDatagram* d = OTAP_ParseDatagram(datagram);
    if (d == nullptr) return;
    DispatchUnicast(source, d);
    // The parsed datagram belongs to this function; the dispatch only borrows it, and it is freed
    // whatever its type.
    OTAP_FreeDatagram(d);
}

void OTAP_OnRegistrationChange(void) {
    // Registered: a finished request not yet answered is answered now.
    // Unregistered: every transfer ends (each re-registration clears the
    // registered state first, and so ends the transfers in progress).
    if (OTAP_IsRegistered()) {
        OTAP_UpdateRecord r;
        if (UnansweredOutcome(&r)) {
            OTAP_QueueResponse(r.status, r.sufi,
                               r.request == OTAP_REQUEST_UPDATE_FINISHED ? OTAP_ACTIVATE_RESPONSE
                                                                         : OTAP_ROLLBACK_RESPONSE);
            // flag21 marks the outcome as answered and is written to the record, so neither a
            // later registration nor a restart queues the response again.
            r.flag21 = 1;
            OTAP_WriteUpdateRecord(&r);
        }
    } else {
        OTAP_RxEndAll();
        OTAP_TxEndAll();
    }
}

void OTAP_TransferEvent(const OTAP_TransferRecord* record, uint32_t code) {
    if (record == nullptr || !g.exists) return;
    const uint32_t sufi = OTAP_TransferSufi(record);
    // A completed file is either the manifest itself, a file listed in it, or unwanted and
    // deleted. With entity id 0 this sorting is skipped and the file stays where it is.
    if (code == OTAP_EVENT_RX_IN_PLACE && g.entity.id != 0) {
        if (sufi == g.entity.manifest) {
            OTAP_SchedOnManifest(true, sufi);
        } else if (OTAP_SchedIsInManifest(sufi)) {
            OTAP_SchedOnManifest(false, sufi);
        } else {
            char path[OTAP_PATH_BYTES];
            OTAP_TransferFilePath(sufi, path, sizeof path);
            OTAP_DeleteAsync(path);
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Discarding %08X (not in manifest)", sufi);
        }
    }
    // The transfer notice {phase, file} for the serial command interface.
    int32_t phase = -1;
    switch (code) {
        case 0: phase = 0; break;
        case 7: phase = 1; break;
        case 8: phase = 2; break;
        case OTAP_EVENT_RX_NEW: phase = 3; break;
        case OTAP_EVENT_RX_IN_PLACE: phase = 4; break;
        case 9: case OTAP_EVENT_RX_ENDED_OTHERWISE: phase = 5; break;
        default: break;
    }
    if (phase >= 0) {
        const SCI_OtapEvent notice{static_cast<uint32_t>(phase), sufi};
        SCI_PostOtapEvent(&notice);
    }
    switch (code) {
        case 0: OTAP_LogPrint(OTAP_LOG_NORMAL, "Sending %08X", sufi); break;
        case 7: OTAP_LogPrint(OTAP_LOG_NORMAL, "Sent %08X", sufi); break;
        case 8: OTAP_LogPrint(OTAP_LOG_NORMAL, "Failed to send %08X", sufi); break;
        case OTAP_EVENT_RX_NEW:
            OTAP_LogPrint(OTAP_LOG_NORMAL, "Receiving %08X", sufi);
            // Only the manifest's own arrival is notified here, not that of the files it lists.
            if (sufi == g.entity.manifest) OTAP_NotifyActivationState(0);
            break;
        case OTAP_EVENT_RX_IN_PLACE: OTAP_LogPrint(OTAP_LOG_NORMAL, "Received %08X", sufi); break;
        case 9:
        case OTAP_EVENT_RX_ENDED_OTHERWISE: OTAP_LogPrint(OTAP_LOG_NORMAL, "Failed to receive %08X", sufi); break;
        default:
            // Codes without a case of their own are logged with the count of missing blocks out of
            // the total.
            OTAP_LogPrint(OTAP_LOG_ALL, "Transfer %08X event=%u holes=%u/%u", sufi, code,
                          OTAP_TransferMissing(record), OTAP_TransferBlocks(record));
            break;
    }
}

void OTAP_EncodeEntityState(const OTAP_Entity* entity, uint8_t* bytes) {
    // Unused bytes are zeroed, so equal states encode to equal bytes; the memcmp in
    // StateWrittenHere depends on that.
    std::memset(bytes, 0, OTAP_STATE_FILE_BYTES);
    bytes[0] = entity->lastNs;
    // Big-endian at offset 4: manifest 0x12345678 is stored as 12 34 56 78. The entity id is not
    // stored, as it is read from the database at each start.
    be::Put32(bytes + 4, entity->manifest);
    be::Put32(bytes + 8, entity->window);
}

bool OTAP_DecodeEntityState(const uint8_t* bytes, uint32_t length, OTAP_Entity* entity) {
    // A wrong length leaves the entity untouched; on success every field but the id is replaced.
    if (length != OTAP_STATE_FILE_BYTES) return false;
    entity->lastNs = bytes[0];
    entity->manifest = be::Get32(bytes + 4);
    entity->window = be::Get32(bytes + 8);
    return true;
}

void OTAP_SaveEntityState(bool synchronous) {
    // Without an open state file the entity goes on with its state in memory only.
    if (!g.exists || g.file == nullptr) return;
    if (synchronous) {
        uint8_t b[OTAP_STATE_FILE_BYTES];
        OTAP_EncodeEntityState(&g.entity, b);
        if (OTAP_WriteAtSync(g.file, 0, b, sizeof b) != FS_RESULT_OK) {
            SYSERR_Report(OTAP_ERR_STATE_WRITE, SYSERR_HERE(), 0, 0);
        }
        return;
    }
    if (g.writing) return;  // the completion saves again when the state moved on
    // Encoded into the global snapshot and not a local array, because the write may read the bytes
    // after this function has returned.
    OTAP_EncodeEntityState(&g.entity, g.written);
    g.request = FS_Request{};
    g.request.completion = OS_FnToU32(&StateWritten);
    g.request.operand1 = OS_PtrToU32(g.file);
    g.request.operand2 = 0;
    g.request.length = OTAP_STATE_FILE_BYTES;
    g.request.data = g.written;
    // A refused request leaves the writing mark clear, so the next save can try again.
    if (FS_PostWrite(&g.request) != 0) {
        SYSERR_Report(OTAP_ERR_STATE_WRITE_REFUSED, SYSERR_HERE(), 0, 0);
        return;
    }
    g.writing = true;
}

void OTAP_EntityResetForTest(void) { g = EntityState{}; }
}
