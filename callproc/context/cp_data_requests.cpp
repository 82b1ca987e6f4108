// Call processing's side of the radio data services' outgoing requests (see
// the header).
#include "callproc/context/cp_data_requests.h"

#include <cstring>

#include "callproc/context/cp_data_session.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_session_job.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Counters and last values for diagnostics; the request handling here does not read them back.
CP_DataRequestNote g_note{};

// A session result of service 1 (0x1404..0x1406): {u32 1, words}.
void PostSessionResult(uint16_t number, const uint8_t* body, uint32_t length) {
    // Sized for the largest result, so length must not exceed CP_DATA_RESULT_BYTES. The header
    // carries the actual length, not the buffer size.
    uint8_t m[sizeof(OS_Message) + CP_DATA_RESULT_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof(OS_Message) + length), number, OS_MSG_KIND_QUEUED};
    std::memcpy(m + sizeof(OS_Message), body, length);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// The call request's outcome goes to the exchange that runs it.
void DoneStep(void*) {
    // Tested when the step runs in the "PERS task", not when it was posted, so an exchange that
    // has ended meanwhile gets nothing. The data job goes first, and with neither exchange active
    // the outcome is dropped.
    if (RDS_IsDataJobBusy()) {
        RDS_DataJobOnCallSent();
    } else if (RDS_IsTransactionActive()) {
        RDS_SessionCallDone();
    }
}
void StoppedStep(void*) {
    if (RDS_IsDataJobBusy()) {
        RDS_DataJobOnCallFailed();
    } else if (RDS_IsTransactionActive()) {
        RDS_SessionCallStopped();
    }
}
void ResultStep(void* payload) {
    uint32_t code = 0;
    // The code is in native byte order, as CP_PostDataRequestResult copied it, unlike the
    // big-endian words of the session results.
    std::memcpy(&code, payload, sizeof code);
    if (RDS_IsDataJobBusy()) {
        RDS_DataJobFail(code);
    } else if (RDS_IsTransactionActive()) {
        RDS_SessionCallResult(code);
    }
}

// Written by calls posted to the "CP task", so a reader may still see the old value right after
// CP_SetRegistryHold returns.
bool g_registry_held = false;
void SetRegistryHoldCall(void*) { g_registry_held = true; }
void ClearRegistryHoldCall(void*) { g_registry_held = false; }

}  // namespace

extern "C" {

void CP_NoteDataRequest(uint16_t channel, uint8_t byte, uint32_t word) {
    g_note.channel = channel;
    g_note.byte = byte;
    g_note.word = word;
    g_note.notes++;
}

bool CP_HasPendingDataRequest(void) {
    const uint32_t s = CP_GetDataSendState();
    // Requests in the handing states do not count: they are already on their way to a service.
    return s == CP_SEND_WAITING || s == CP_TRANSACTION_WAITING;
}

void CP_StartDataSessionWith(const RDS_SessionRequest* request) {
    RDS_DataJobRequest job{};
    // Copies as many bytes as the job's params hold, so the request's payload must be at least
    // that long.
    std::memcpy(job.params, request->payload, sizeof job.params);
    job.job_word = CP_DATA_JOB_WORD_SERVICE1;
    job.ops = nullptr;
    if (!RDS_DataJobStart(&job)) {
        // The job runs another exchange: the session fails at once.
        uint8_t body[8];
        be::Put32(body, 1);
        be::Put32(body + 4, 0);
        // The refusal is posted like a failure of a running job, with code 0, so service 1 handles
        // both through the same message.
        PostSessionResult(CP_MSG_DATA_PAIR, body, sizeof body);
    }
}

void CP_NotifyDataRequestDone(void) {
    g_note.done++;
    OS_PostCall(OS_TASK_PERS, DoneStep);
}
void CP_NotifyDataRequestStopped(void) {
    g_note.stopped++;
    OS_PostCall(OS_TASK_PERS, StoppedStep);
}
void CP_PostDataRequestResult(uint32_t code) {
    g_note.results++;
    g_note.last_code = code;
    // The payload must be filled between the allocation and OS_SendCallMsg, which hands it to the
    // task.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ResultStep, sizeof code);
    std::memcpy(p, &code, sizeof code);
    OS_SendCallMsg(OS_TASK_PERS);
}

void CP_RefreshCallIndication(void) {}

uint32_t CP_LookupChannelData(uint16_t, uint8_t* a, uint8_t* b, uint32_t value, uint8_t default_value, uint32_t) {
    // Either output pointer may be null. With value 0x12 and default 3, *a becomes 3, *b becomes 0
    // and 0x12 is returned.
    if (a != nullptr) *a = default_value;
    if (b != nullptr) *b = 0;
    return value;
}

void CP_SetRegistryHold(void) { OS_PostCall(OS_TASK_CP, SetRegistryHoldCall); }
void CP_ClearRegistryHold(void) { OS_PostCall(OS_TASK_CP, ClearRegistryHoldCall); }
bool CP_IsRegistryHeld(void) { return g_registry_held; }

void CP_DataJobDone(const uint8_t* result) {
    uint32_t job_word = 0;
    std::memcpy(&job_word, result, sizeof job_word);  // the job's own record, native
    // Jobs started for others carry a different job word and produce no message here.
    if (job_word != CP_DATA_JOB_WORD_SERVICE1) return;
    // Just the leading 1 is filled in; the other bytes of the result go out as zero.
    uint8_t body[CP_DATA_RESULT_BYTES] = {};
    be::Put32(body, 1);
    PostSessionResult(CP_MSG_DATA_RESULT, body, sizeof body);
}

void CP_DataJobFailed(uint32_t job_word, uint32_t code) {
    if (job_word != CP_DATA_JOB_WORD_SERVICE1) return;
    uint8_t body[8];
    be::Put32(body, 1);
    // Code 5 gives the body 00 00 00 01 00 00 00 05.
    be::Put32(body + 4, code);
    PostSessionResult(CP_MSG_DATA_PAIR, body, sizeof body);
}

void CP_DataJobStopped(uint32_t job_word) {
    if (job_word != CP_DATA_JOB_WORD_SERVICE1) return;
    uint8_t body[4];
    // A stop carries no code, so the body is the single word 1.
    be::Put32(body, 1);
    PostSessionResult(CP_MSG_DATA_WORD, body, sizeof body);
}

void CP_DataJobEnding(void) {}

void CP_GetDataRequestNote(CP_DataRequestNote* out) { *out = g_note; }
// Clears the note and its counters but not the registry hold flag.
void CP_ResetDataRequestNote(void) { g_note = CP_DataRequestNote{}; }

}  // extern "C"
