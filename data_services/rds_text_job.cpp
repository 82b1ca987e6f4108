// The text send job (see the header).
#include "data_services/rds_text_job.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/core/cp_services.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "data_services/rds_short_text.h"
#include "data_services/sdm_send.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Carries one text from a request to its reported outcome. A request is decoded, copied into a
// heap Job and handed to call processing as a data transaction; once that starts, JobStart picks
// the transport from the channel's linked parameter. The transport answers through kResults, whose
// handlers post a result to the requester and then let Finish end the transaction and run the
// completion. g_node, g_sub and g_completion belong to the job that started last, so JobStart has
// to set them before a transport can answer.
constexpr DB_ParamId kChannelAddressText = 0x011577;
constexpr uint32_t kEndFinished = 10;

// Request 0x2828 offsets.
constexpr uint32_t kReqChannel = 12;
constexpr uint32_t kReqSelector = 14;
constexpr uint32_t kReqUnit = 20;
constexpr uint32_t kReqDestination = 24;
constexpr uint32_t kReqText = 33;
constexpr uint32_t kReqGroup = 162;

// Holds its own copies of the text and destination, so the transaction does not depend on the
// caller's buffers; RDS_HandleTextSendRequest, for one, passes strings from its stack.
struct Job {
    char text[RDS_TEXT_MAX + 1];
    uint32_t unit;
    char destination[RDS_DESTINATION_MAX + 1];
    uint8_t group;
    RDS_TextSendCompletion* completion;
    uint32_t node;
    uint32_t sub_address;
    uint16_t channel;
};

uint8_t g_node = 0;
uint8_t g_sub = 0;
RDS_TextSendCompletion* g_completion = nullptr;
RDS_TextJobView g_view{};

// Ends the transaction only while the current context is of the text kind, so a context of another
// kind that has become current is left alone.
void Finish() {
    if (CP_GetContextType() == RDS_TEXT_TRANSACTION_KIND) CP_EndContext(kEndFinished);
    // The callback is cleared before it is called: a second Finish then calls nothing, and a new
    // job's callback stored meanwhile is not wiped out.
    RDS_TextSendCompletion* c = g_completion;
    g_completion = nullptr;
    if (c != nullptr) c();
}

// Translates a transport's failure code into the value the requester sees. Codes 3 and 4 both
// become 6, so they cannot be told apart afterwards. Code 0 does not get here, because
// ResultFailed takes it out first.
uint32_t FailureValue(uint32_t code) {
    switch (code) {
        case 2: return 5;
        case 3: case 4: return 6;
        case 5: return 7;
        case 6: return 8;
        case 7: return 10;
        case 8: return 2;
        default: return 9;  // 1 and anything above 8
    }
}

void ResultNone(uint32_t) {}
// Code 0 is reported as a system error and posts no result, yet the job still finishes, so its
// transaction and completion are not left hanging.
void ResultFailed(uint32_t code) {
    if (code == 0) {
        SYSERR_Report(RDS_ERR_SENDER_CODE_0, SYSERR_HERE(), 0, 0);
    } else {
        RDS_PostDataResult(RDS_RESULT_FAILED, FailureValue(code));
    }
    Finish();
}
void ResultSent(uint32_t value) {
    // The transaction stays current and g_completion stays set, so a later ResultEnded or
    // ResultFailed can finish the job.
    if (value != 0) return;  // an acknowledgement is awaited
    RDS_PostDataResult(RDS_RESULT_SENT, 0);
    Finish();
}
void ResultEnded(uint32_t value) {
    if (value != 0) {
        RDS_PostDataResult(RDS_RESULT_DELIVERED, 0);
    } else {
        // The context type has to be read before Finish, which may end that context. With another
        // type current, the job ends without a result indication.
        const uint32_t type = CP_GetContextType();
        if (type == 0 || type == 4) RDS_PostDataResult(RDS_RESULT_FAILED, 1);
    }
    Finish();
}
// ResultFailed fills both the second and the fourth slot, so both kinds of failure share one code
// table.
constexpr RDS_ResultCallbacks kResults{ResultNone, ResultFailed, ResultSent, ResultFailed, ResultEnded};

// A channel that cannot carry the text: (5, 2), and the job ends as every
// other finish does, its transaction included; a transaction left current
// would hold back every later job of its kind.
void CannotCarry(const Job* job) {
    RDS_PostDataResult(RDS_RESULT_FAILED, 2);
    if (CP_GetContextType() == RDS_TEXT_TRANSACTION_KIND) CP_EndContext(kEndFinished);
    // The completion comes from the job itself because JobStart has not stored it in g_completion
    // on this path; Finish would miss it.
    if (job->completion != nullptr) job->completion();
}

void SendThroughService(const Job* job) {
    // Stored before the idle check, since ResultFailed below runs Finish, which takes the callback
    // from here.
    g_completion = job->completion;
    if (!SDM_IsIdle()) {
        // Code 2 passes through FailureValue, so the requester gets a failed result with value 5.
        ResultFailed(2);
        return;
    }
    char address[9] = {};
    if (job->unit != 0) {
        // Eight digits; a longer number keeps its first eight.
        char digits[16];
        // Unit 1234 becomes "00001234", while 123456789 is cut to "12345678". The largest 32-bit
        // number has ten digits, so it fits the buffer.
        std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(job->unit));
        // Copies no terminator; the ninth byte of address is still zero from its initialisation.
        std::memcpy(address, digits, 8);
    } else {
        UTIL_StrCopyBounded(address, job->destination, sizeof address);
    }
    const SDM_SendRequest request{0,
                                  static_cast<uint32_t>(std::strlen(job->text)),
                                  reinterpret_cast<const uint8_t*>(job->text),
                                  address,
                                  3,
                                  SDM_KIND_TEXT,
                                  job->group,
                                  static_cast<uint8_t>(SDM_GetFlag010921() ? 1 : 0),
                                  static_cast<uint8_t>(SDM_GetFlag01093B() ? 1 : 0)};
    const SDM_Timing timing{0, FMSG_GetTxValueA()};
    SDM_StartSend(&request, &kResults, &timing);
}

void JobStart(void* extra, uint32_t) {
    const auto* job = static_cast<const Job*>(extra);
    if (job == nullptr) return;
    // The requester is saved first because each result posted below, including the one from
    // CannotCarry, is addressed with these two values.
    g_node = static_cast<uint8_t>(job->node);
    g_sub = static_cast<uint8_t>(job->sub_address);
    if (DB_GetFlag01156A(job->channel) == 0) {
        CannotCarry(job);
        return;
    }
    switch (DB_GetLinkedParam011576(job->channel)) {
        case 1: SendThroughService(job); break;
        case 2:
            // Set ahead of the send, so that a result delivered during the call already finds the
            // completion.
            g_completion = job->completion;
            RDS_SendTextAsShortData(job->text, job->unit, job->group, job->channel, &kResults);
            break;
        // 0, and types above 2, which no transport carries: finished as a
        // channel that cannot carry data, so the job never stays current.
        default: CannotCarry(job); break;
    }
}

// Value 6 is also what FailureValue gives for codes 3 and 4, so the requester cannot tell these
// cases apart.
void JobEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    RDS_PostDataResult(RDS_RESULT_FAILED, 6);
    const auto* job = static_cast<const Job*>(extra);
    if (job != nullptr && job->completion != nullptr) job->completion();
}

// Value 5 equals the one sent when the message-send service is busy.
void JobDropped(uint32_t, uint32_t, void* extra) {
    RDS_PostDataResult(RDS_RESULT_FAILED, 5);
    const auto* job = static_cast<const Job*>(extra);
    if (job != nullptr && job->completion != nullptr) job->completion();
}

constexpr CP_DataTransactionCallbacks kJobCallbacks{JobStart,   JobEnded, nullptr, nullptr,
                                                    JobDropped, nullptr,  nullptr, nullptr};

}  // namespace

extern "C" {

// ---- codecs

void RDS_EncodeTextSendRequest(const RDS_TextSendRequest* r, uint8_t* out) {
    // The zero fill supplies the padding and the terminators: the copies below write at most 8 and
    // 128 bytes without a NUL, so bytes 32 and 161 stay zero even for texts of full length.
    std::memset(out, 0, RDS_TEXT_SEND_REQUEST_BYTES);
    *reinterpret_cast<OS_Message*>(out) =
        OS_Message{static_cast<uint16_t>(RDS_TEXT_SEND_REQUEST_BYTES), RDS_MSG_TEXT_SEND_REQUEST, 0};
    out[8] = r->node;
    out[9] = r->sub_address;
    out[10] = r->local_node;
    out[11] = r->local_sub_address;
    be::Put16(out + kReqChannel, r->channel);
    out[kReqSelector] = r->selector;
    be::Put32(out + kReqUnit, r->unit);
    std::memcpy(out + kReqDestination, r->destination, strnlen(r->destination, RDS_DESTINATION_MAX));
    std::memcpy(out + kReqText, r->text, strnlen(r->text, RDS_TEXT_MAX));
    out[kReqGroup] = r->group;
}

// Reads up to byte 162 without looking at the length, so the caller must check it first, as
// RDS_HandleTextSendRequest does.
void RDS_DecodeTextSendRequest(const uint8_t* in, RDS_TextSendRequest* r) {
    *r = RDS_TextSendRequest{};
    r->node = in[8];
    r->sub_address = in[9];
    r->local_node = in[10];
    r->local_sub_address = in[11];
    r->channel = be::Get16(in + kReqChannel);
    r->selector = in[kReqSelector];
    r->unit = be::Get32(in + kReqUnit);
    std::memcpy(r->destination, in + kReqDestination, RDS_DESTINATION_MAX);
    // The sender's bytes may fill the whole field without a NUL, so the terminator is set here.
    r->destination[RDS_DESTINATION_MAX] = '\0';
    std::memcpy(r->text, in + kReqText, RDS_TEXT_MAX);
    r->text[RDS_TEXT_MAX] = '\0';
    r->group = in[kReqGroup];
}

void RDS_EncodeDataResult(const RDS_DataResult* r, uint8_t* out) {
    // Only the first 24 bytes carry fields; the rest of the 116 goes out as zeros.
    std::memset(out, 0, RDS_DATA_RESULT_BYTES);
    *reinterpret_cast<OS_Message*>(out) =
        OS_Message{static_cast<uint16_t>(RDS_DATA_RESULT_BYTES), RDS_MSG_DATA_RESULT, OS_MSG_KIND_QUEUED};
    out[8] = r->node;
    out[9] = r->sub_address;
    out[10] = r->source_node;
    out[11] = r->source_sub_address;
    be::Put32(out + 12, r->source);
    be::Put32(out + 16, r->kind);
    be::Put32(out + 20, r->value);
}

void RDS_DecodeDataResult(const uint8_t* in, RDS_DataResult* r) {
    r->node = in[8];
    r->sub_address = in[9];
    r->source_node = in[10];
    r->source_sub_address = in[11];
    r->source = be::Get32(in + 12);
    r->kind = be::Get32(in + 16);
    r->value = be::Get32(in + 20);
}

// ---- the job

bool RDS_IsSendBusy(void) {
    const uint32_t s = RDS_GetServiceMachineState();
    return s == 2 || s == 12;
}

uint16_t RDS_StartTextSendJob(uint16_t channel, uint8_t node, uint8_t sub_address, const char* text, uint32_t unit,
                              const char* destination, uint8_t group, RDS_TextSendCompletion* completion) {
    auto* job = static_cast<Job*>(OS_Malloc(sizeof(Job)));
    std::memset(job, 0, sizeof *job);
    // A null text is stored as an empty string and the job still runs; a null destination is
    // treated the same way.
    UTIL_StrCopyBounded(job->text, text != nullptr ? text : "", sizeof job->text);
    UTIL_StrCopyBounded(job->destination, destination != nullptr ? destination : "", sizeof job->destination);
    job->unit = unit;
    job->group = group;
    job->completion = completion;
    job->node = node;
    job->sub_address = sub_address;
    // Must follow the destination copy, which it reads when unit is 0. The job may move to a
    // linked channel, but the function still returns the channel it was given.
    job->channel = SDM_FormatUnitNumber(2, unit, job->destination, channel);
    g_view.jobs_started++;
    g_view.requested_channel = channel;
    g_view.channel = job->channel;
    g_view.node = node;
    g_view.sub_address = sub_address;
    g_view.unit = unit;
    g_view.group = group;
    std::memcpy(g_view.text, job->text, sizeof g_view.text);
    std::memcpy(g_view.destination, job->destination, sizeof g_view.destination);
    CP_StartDataTransaction(job->channel, RDS_TEXT_TRANSACTION_KIND, node, sub_address, job, &kJobCallbacks);
    return channel;
}

void RDS_HandleTextSendRequest(OS_Message* msg) {
    // A short message is dropped without a result, since the decoder reads fixed offsets.
    if (msg == nullptr || msg->length < RDS_TEXT_SEND_REQUEST_BYTES) return;
    RDS_TextSendRequest r;
    RDS_DecodeTextSendRequest(reinterpret_cast<const uint8_t*>(msg), &r);
    // There is no completion here, so the requester learns the outcome from the result indications
    // alone.
    RDS_StartTextSendJob(r.channel, r.node, r.sub_address, r.text, r.unit, r.destination, r.group, nullptr);
}

void RDS_PostDataResult(uint32_t kind, uint32_t value) {
    uint8_t m[RDS_DATA_RESULT_BYTES];
    const RDS_DataResult r{g_node, g_sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress(), RDS_SOURCE_TEXT_JOB, kind,
                           value};
    RDS_EncodeDataResult(&r, m);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

const RDS_TextJobView* RDS_GetTextJobView(void) { return &g_view; }

void RDS_ResetTextJobs(void) {
    g_view = RDS_TextJobView{};
    g_completion = nullptr;
    g_node = g_sub = 0;
}

uint16_t RDS_MatchChannelAddress(const char* destination, uint16_t channel) {
    uint16_t checked = 0;
    if (!DB_CheckIndex0105(channel, &checked)) return channel;
    // Starts zeroed, so without a stored address text it compares as empty and only an empty
    // destination matches. The read fills at most 8 bytes and leaves the ninth as terminator.
    char configured[RDS_DESTINATION_MAX + 1] = {};
    const uint16_t record = DB_GetParam010518At(channel);
    if (DB_ParamExists(nullptr, kChannelAddressText, record)) {
        DB_ReadBytes(nullptr, kChannelAddressText, record, RDS_DESTINATION_MAX, 0,
                     reinterpret_cast<uint8_t*>(configured), 0);
    }
    uint16_t linked = 0;
    // The linked channel is looked up only after the addresses match; if that lookup fails, the
    // given channel stands.
    if (std::strncmp(destination, configured, RDS_DESTINATION_MAX) == 0 && CP_GetRevertChannel(channel, &linked)) {
        return linked;
    }
    return channel;
}

// Returns a channel, not a number: the formatted digits serve only as the address to match. Types
// other than 2 and 8 keep the default channel.
uint16_t SDM_FormatUnitNumber(uint32_t type, uint32_t number, const char* text, uint16_t default_channel) {
    if (type != 2 && type != 8) return default_channel;
    char unit[16] = {};
    if (number != 0) {
        std::snprintf(unit, sizeof unit, "%08lu", static_cast<unsigned long>(number));
        // Padding gives at least eight digits, so only numbers above 99999999 fail here: 123456789
        // gives nine, is reported and keeps the default channel.
        if (std::strlen(unit) != RDS_DESTINATION_MAX) {
            SYSERR_Report(RDS_ERR_UNIT_NOT_8_DIGITS, SYSERR_HERE(), number, 0);
            return default_channel;
        }
    } else {
        if (text == nullptr) return default_channel;
        UTIL_StrCopyBounded(unit, text, RDS_DESTINATION_MAX + 1);
    }
    return RDS_MatchChannelAddress(unit, default_channel);
}

}  // extern "C"
