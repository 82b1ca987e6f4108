// Data transactions: the context start under its application name and the
// three sends of the "PERS task" (revert operation, record transaction,
// typed status send) as jobs on it.
#include "callproc/context/cp_data_tx.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// The link request's fields (offsets from the message start).
constexpr uint32_t kSendKind = 8;
constexpr uint32_t kSendTag = 12;
constexpr uint32_t kSendKey = 13;
constexpr uint32_t kSendDelay = 28;
constexpr uint32_t kSendCount = 36;
constexpr uint32_t kSendMode = 38;
constexpr uint32_t kSendCheck = 39;

enum class Form : uint8_t { Revert, Record, Typed };

constexpr uint8_t kWaiting = 0;  // not yet current
constexpr uint8_t kStarted = 1;  // current, the send not handed over
constexpr uint8_t kOver = 2;     // done, failed or aborted: nothing more is told

// The job block the context owns (freed with it); its bytes follow it in
// the same heap block.
struct Job {
    Form form;
    uint8_t state;
    uint16_t delay_ms;
    CP_ProgressOp* const* ops;          // revert operation and record transaction
    CP_TypedSendCompletion* completion;  // typed send
    uint32_t length;
};

uint8_t* BytesOf(Job* job) { return reinterpret_cast<uint8_t*>(job + 1); }

Job* NewJob(Form form, uint32_t length) {
    auto* job = static_cast<Job*>(OS_Malloc(static_cast<uint32_t>(sizeof(Job)) + length));
    if (job == nullptr) return nullptr;  // the checked heap has reported it
    *job = Job{};
    job->form = form;
    job->length = length;
    return job;
}

// The job's outcome, told once: operation 1 or 3 (or completion 0) when it
// did not send, operation 2 (or completion 1) when it did.
void Tell(Job* job, uint32_t op) {
    if (job->state == kOver) return;
    job->state = kOver;
    if (job->form == Form::Typed) {
        if (job->completion != nullptr) job->completion(op == CP_PROGRESS_DONE ? 1 : 0);
    } else if (job->ops != nullptr && job->ops[op] != nullptr) {
        job->ops[op]();
    }
}

// The bytes into the link buffer (two to a word, the first the high half)
// and the link's send request to the "CP task". False when the link cannot
// carry them: there is no link buffer, or they do not fit it. (On a DMR
// channel the "CP task" hands the request to the DMR data service, which
// refuses it; the refusal's tag names no request slot.)
bool SendOnLink(const uint8_t* bytes, uint32_t length, uint16_t delay_ms) {
    uint16_t* buffer = FMSG_GetBuffer();
    const uint32_t words = FMSG_GetBufferWords();
    if (buffer == nullptr || words <= CP_LINK_FRAME_WORDS || length == 0 ||
        length > (words - CP_LINK_FRAME_WORDS) * 2u) {
        return false;
    }
    for (uint32_t i = 0; i < length; i += 2) {
        const uint8_t low = i + 1 < length ? bytes[i + 1] : 0;
        buffer[i / 2] = static_cast<uint16_t>(bytes[i] << 8 | low);
    }
    uint8_t m[CP_LINK_SEND_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(CP_LINK_SEND_BYTES), CP_MSG_LINK_SEND, OS_MSG_KIND_QUEUED};
    be::Put32(m + kSendKind, CP_LINK_REQUEST_KIND);
    m[kSendTag] = CP_LINK_NO_TAG;
    m[kSendKey] = CP_LINK_FULL_KEY;
    be::Put16(m + kSendDelay, delay_ms);
    be::Put16(m + kSendCount, static_cast<uint16_t>(length));
    m[kSendMode] = CP_LINK_DATA_MODE;
    m[kSendCheck] = 1;
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
    return true;
}

// ---- the jobs' context slots

// The radio is on the job's channel with the context's activity running.
void JobStarted(void* extra, uint32_t /*zero*/) {
    auto* job = static_cast<Job*>(extra);
    job->state = kStarted;
    if (job->form != Form::Typed && job->ops != nullptr && job->ops[CP_PROGRESS_STARTED] != nullptr) {
        job->ops[CP_PROGRESS_STARTED]();
    }
    const bool sent = SendOnLink(BytesOf(job), job->length, job->delay_ms);
    Tell(job, sent ? CP_PROGRESS_DONE : CP_PROGRESS_ABORTED);
    // The revert reporter ends its operation itself once it has heard the
    // outcome; the other jobs end their own context.
    if (job->form != Form::Revert) CP_EndContext(sent ? CP_END_JOB_DONE : CP_END_JOB_FAILED);
}

// Ended with a reason: refused or lost at the start, or failed later.
void JobEnded(uint32_t /*owner1*/, uint32_t /*owner2*/, void* extra, uint32_t /*reason*/) {
    auto* job = static_cast<Job*>(extra);
    Tell(job, job->state == kWaiting ? CP_PROGRESS_FAILED : CP_PROGRESS_ABORTED);
}

// An end reason stays with the job's context: the one below it goes on.
uint32_t JobEndFilter(uint32_t /*reason*/, void* /*extra*/) { return 1; }

void JobDropped(uint32_t /*owner1*/, uint32_t /*owner2*/, void* extra) {
    Tell(static_cast<Job*>(extra), CP_PROGRESS_FAILED);
}

// An accepted end before the send was handed over: a job still waiting
// for its channel or activity failed, a started one is aborted.
void JobEndAccepted(void* extra) {
    auto* job = static_cast<Job*>(extra);
    Tell(job, job->state == kWaiting ? CP_PROGRESS_FAILED : CP_PROGRESS_ABORTED);
}

constexpr CP_ContextCallbacks kJobSlots = {JobStarted, JobEnded,       JobEndFilter, nullptr,
                                           JobDropped, nullptr,        JobEndAccepted, nullptr};

void StartJob(Job* job, uint16_t channel, uint32_t type, uint32_t owner1, uint32_t owner2) {
    CP_StartContext(channel, type, owner1, owner2, job, &kJobSlots);
}

size_t HexDigits(uint16_t value) { return value > 0xFF ? 4 : 2; }

}  // namespace

extern "C" {

bool CP_StartDataTransaction(uint16_t channel, uint32_t kind, uint32_t user1, uint32_t user2, void* job,
                             const CP_DataTransactionCallbacks* callbacks) {
    const uint16_t on = channel == CP_CHANNEL_NONE ? CP_GetCurrentChannel() : channel;
    return CP_StartContext(on, kind, user1, user2, job, callbacks) != 0;
}

bool CP_SubmitDataTransaction(uint16_t channel, uint32_t kind, uint32_t user1, uint32_t user2, void* job,
                              const CP_DataTransactionCallbacks* callbacks) {
    return CP_StartDataTransaction(channel, kind, user1, user2, job, callbacks);
}

void CP_StartRecordTransaction(const CP_DataSendRecord* record, CP_ProgressOp* const* ops,
                               const CP_DataTxParams* params) {
    const uint32_t data = record->data ? record->length : 0;
    Job* job = NewJob(Form::Record, CP_RECORD_HEADER_BYTES + data);
    if (job == nullptr) {
        if (ops[CP_PROGRESS_FAILED] != nullptr) ops[CP_PROGRESS_FAILED]();
        return;
    }
    job->ops = ops;
    job->delay_ms = static_cast<uint16_t>(params->timing > 0xFFFF ? 0xFFFF : params->timing);
    uint8_t* bytes = BytesOf(job);
    if (record->header) {
        std::memcpy(bytes, record->header.get(), CP_RECORD_HEADER_BYTES);
    } else {
        std::memset(bytes, 0, CP_RECORD_HEADER_BYTES);
    }
    if (data != 0) std::memcpy(bytes + CP_RECORD_HEADER_BYTES, record->data.get(), data);
    const uint16_t channel = params->flag != 0 ? CP_GetCurrentChannel() : params->channel;
    StartJob(job, channel, CP_CTX_TYPE_REVERT, CP_JOB_OWNER_NODE, CP_JOB_OWNER_SUB);
}

void CP_StartRevertOperation(const CP_RevertReport* report, CP_ProgressOp* const* ops) {
    const uint32_t length = report->buffer ? report->length : 0;
    Job* job = NewJob(Form::Revert, length);
    if (job == nullptr) {
        if (ops[CP_PROGRESS_FAILED] != nullptr) ops[CP_PROGRESS_FAILED]();
        return;
    }
    job->ops = ops;
    if (length != 0) std::memcpy(BytesOf(job), report->buffer.get(), length);
    StartJob(job, report->channel, CP_CTX_TYPE_REVERT, CP_JOB_OWNER_NODE, CP_JOB_OWNER_SUB);
}

bool CP_StartTypedSend(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t /*zero*/, uint16_t status,
                       uint16_t /*value1*/, uint32_t /*value2*/, uint32_t type, CP_TypedSendCompletion* completion) {
    if (type != 1 && type != 2) return false;
    const size_t digits = HexDigits(status);
    Job* job = NewJob(Form::Typed, static_cast<uint32_t>(1 + digits));
    if (job == nullptr) {
        if (completion != nullptr) completion(0);
        return true;
    }
    job->completion = completion;
    uint8_t* bytes = BytesOf(job);
    bytes[0] = FMSG_HEADER_BYTE;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < digits; ++i) bytes[1 + i] = kHex[(status >> (4 * (digits - 1 - i))) & 0xF];
    StartJob(job, channel, CP_CTX_TYPE_STATUS, node, sub_address);
    return true;
}

}  // extern "C"
