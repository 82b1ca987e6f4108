/*
 * Turns requests for calls, data, status and options into jobs for call control. T3_RequestOps
 * maps a slot number to an operation; T3_AppRequestOps is a copy in which some slots first convert
 * the application's big-endian blocks into the same records. A job operation notes its argument in
 * g_seen, drops it while call control is stopped, and otherwise submits a job with a completion
 * callback. For call requests that callback tests T3_CanStartCall, sets the call state to outgoing
 * and then starts the procedure, in that order. Some slots, such as the alias and the transmit
 * interrupt, act at once in the caller's context.
 */
#include "dmr_tier3/procedures/t3_requests.h"

#include <cstring>

#include "dmr/services/dmr_svc_data.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"

namespace {

// Job types of the requests.
constexpr uint32_t kJobVoice = 9;
constexpr uint32_t kJobCancel = 10;
constexpr uint32_t kJobAnswer = 11;
constexpr uint32_t kJobTransmit = 12;
constexpr uint32_t kJobDiversion = 13;
// Used by both the short-data and the short-data-report operation; the callback, not the type,
// tells the two apart.
constexpr uint32_t kJobShortData = 14;
constexpr uint32_t kJobPoll = 15;
constexpr uint32_t kJobStatus = 16;
constexpr uint32_t kJobPresetStatus = 17;
constexpr uint32_t kJobMakerService = 18;
constexpr uint32_t kJobOptionBitsA = 19;
constexpr uint32_t kJobCallMode = 20;
constexpr uint32_t kJobOptionByteB = 21;
constexpr uint32_t kJobCallParam = 22;
constexpr uint32_t kJobPacketData = 29;
constexpr uint32_t kJobDiversionCancel = 30;
constexpr uint32_t kJobDataMessage = 31;
constexpr uint32_t kJobLocation = 36;
constexpr uint32_t kJobRegistrationService = 37;

// The voice refusal while a conventional data exchange holds the radio:
// request 0x1C70 to the "PERS task".
constexpr uint8_t kRefuseNode = 4;
constexpr uint8_t kRefuseSubAddress = 2;

// Without the terminator: SetOwnAlias adds one byte to its buffer for that.
constexpr uint32_t kOwnAliasMax = 31;

// The requests asked of each job slot, seen by tests.
constexpr uint32_t kKeptBytes = sizeof(T3_CallRequest);
struct Submitted {
    // Rises with each noted request, including those dropped because call control is stopped.
    uint32_t count;
    // The length as requested, or 0 for a null argument.
    uint16_t length;
    uint8_t last[kKeptBytes];
};
// Indexed by operation slot, not by job type. Operations that call neither Seen nor
// SubmitUnlessStopped leave their entry at count 0.
Submitted g_seen[T3_REQUEST_OPS]{};

// What was asked of a slot, as its job would copy it (tests).
void Seen(uint32_t slot, const void* arg, uint16_t length) {
    // The slot indexes the array directly, so callers must pass one of the T3_REQ_ constants below
    // T3_REQUEST_OPS.
    Submitted& s = g_seen[slot];
    ++s.count;
    s.length = arg != nullptr ? length : 0;
    // Cleared first, so that a short request does not keep the tail of a longer one before it.
    std::memset(s.last, 0, sizeof s.last);
    if (arg != nullptr) std::memcpy(s.last, arg, length < kKeptBytes ? length : kKeptBytes);
}

// Builds the job record for logical channel 1. A null argument gets length 0 whatever length the
// caller names, so operations can pass their fixed length without testing the pointer.
void Submit(uint32_t type, uint16_t timeslots, T3_JobFn* fn, const void* arg, uint16_t length) {
    T3_Job job{};
    job.type = type;
    job.logicalChannel = 1;
    job.timeslotFlags = timeslots;
    job.callback = fn;
    job.argument = const_cast<void*>(arg);
    job.argumentLength = arg != nullptr ? length : 0;
    T3_SubmitJob(&job);
}

// A job operation: nothing while call control is stopped.
bool SubmitUnlessStopped(uint32_t slot, uint32_t type, T3_JobFn* fn, const void* arg, uint16_t length) {
    // Noted before the stop check, so a test can see a request that was then dropped.
    Seen(slot, arg, length);
    // The false result matters to a caller that owns something on behalf of the request:
    // AppDataMessage frees its data buffer on it.
    if (T3_IsCallControlStopped()) return false;
    // The control channel is read when the request is made, not when the job runs.
    Submit(type, TRK_GetControlChannel(), fn, arg, length);
    return true;
}

const T3_CallRequest* AsRequest(const void* p) { return static_cast<const T3_CallRequest*>(p); }

// ---- completions of the call requests
template <T3_RequestAction* Action>
void OnRequest(void* request) {
    // A job callback takes only the argument pointer, so the procedure to start is bound as a
    // template argument, which gives each procedure a callback of its own.
    T3_OnRequestJob(request, Action);
}

// The call state is tested here and not when the answer is requested, because the incoming call
// may end before the job runs; the answer is then ignored.
void OnAnswerJob(void* request) {
    if (request == nullptr || T3_GetCallState() != T3_CS_INCOMING) return;
    uint32_t word;
    // Copied instead of read through a cast, so the argument needs no particular alignment.
    std::memcpy(&word, request, sizeof word);
    T3_AnswerIncomingCall(word);
}

// Callback of the plain data operation; a block from the application takes the owned variant
// below.
void OnDataMessageJob(void* request) { T3_DataStart(request); }
// The application's data message: its data buffer goes with the request.
void OnAppDataMessageJob(void* request) { T3_DataStartOwned(request); }

// The option jobs have no meaning without their argument.
const uint8_t* OptionArgument(void* request) {
    // Stops here, so the option callbacks can read their bytes without a test of their own.
    if (request == nullptr) SYSERR_Fatal(T3_ERR_OPTION_NO_ARGUMENT, 0, SYSERR_HERE());
    return static_cast<const uint8_t*>(request);
}
void OnOptionBitsAJob(void* request) {
    const uint8_t* b = OptionArgument(request);
    TRK_UpdateOptionBitsA(TRK_OptionBitsUpdate{b[0], b[1]});
}
void OnCallModeJob(void* request) { TRK_SetCallMode(OptionArgument(request)[0]); }
void OnOptionByteBJob(void* request) { TRK_SetOptionByteB(OptionArgument(request)[0]); }
// One argument word feeds both setters, the high part first.
void OnCallParamJob(void* request) {
    uint32_t word;
    std::memcpy(&word, OptionArgument(request), sizeof word);
    TRK_SetCallParamHigh(word);
    TRK_SetCallParamLow(word);
}

// The result is dropped, as nobody waits for the job's answer.
void OnTransmitJob(void* request) { (void)T3_TransmitRequest(static_cast<const uint32_t*>(request)); }

// The trunking core's completions of the transmit arbitration.
TRK_SignalWords ArbitrationTaken(void) {
    // The outcome of the transmit request becomes the first answer word: 0 when it was taken up, 1
    // when it was not.
    const uint32_t kind = T3_TX_CALL_CONTROL;
    return TRK_SignalWords{T3_TransmitRequest(&kind), 0};
}
// A refusal is turned into a cancel request; the word that comes with it is not used.
void ArbitrationRefused(uint32_t) {
    const uint32_t kind = T3_TX_CANCEL;
    (void)T3_TransmitRequest(&kind);
}

// ---- the operations
uint32_t RequestCoreEvent(const void* r) {
    // This operation does not use SubmitUnlessStopped, since its timeslots come from the request
    // and not from the control channel. It also drops a null request, where the other job
    // operations submit one without an argument.
    Seen(T3_REQ_CORE_EVENT, r, T3_REQLEN_CORE_EVENT);
    if (T3_IsCallControlStopped() || r == nullptr) return 0;
    T3_CoreEventRequest request;
    std::memcpy(&request, r, sizeof request);
    // Only the timeslot bits select the channel. The job still gets the caller's whole record,
    // with the channel word unmasked.
    Submit(T3_JOB_CORE_EVENT, static_cast<uint16_t>(request.channelWord & T3_TIMESLOTS_BOTH),
           T3_RunCoreEventRequest, r, T3_REQLEN_CORE_EVENT);
    return 0;
}
// Runs at once, without a job or a stop check. The zeroed buffer keeps its last byte as
// terminator: a text of 40 characters is cut to 31, and a source without a terminator is read no
// further than that.
uint32_t SetOwnAlias(const void* r) {
    if (r == nullptr) return 0;
    char text[kOwnAliasMax + 1] = {};
    std::memcpy(text, r, strnlen(static_cast<const char*>(r), kOwnAliasMax));
    T3_SetOwnAlias(text);
    return 0;
}
// Fits the function to the table's signature; the test for a running call is made in
// T3_RequestTransmitInterrupt.
uint32_t RequestTransmitInterrupt(const void* r) {
    T3_RequestTransmitInterrupt(r);
    return 0;
}
uint32_t SetTransmitInterruptParams(const void* r) {
    T3_SetTransmitInterruptParams(static_cast<const uint8_t*>(r));
    return 0;
}
uint32_t LevelCheck(const void* r) {
    // No level given counts as a level that is too low.
    if (r == nullptr) return 0;
    return T3_LevelAtLeast3AndAbove99(static_cast<const uint8_t*>(r)[0]) ? 1 : 0;
}
uint32_t SetAddressList(const void* r) {
    if (r == nullptr) return 0;
    uint32_t list[T3_REQLEN_ADDRESS_LIST / 4];
    // Always copies the full list length, so the caller must supply T3_REQLEN_ADDRESS_LIST bytes
    // even for a shorter list.
    std::memcpy(list, r, sizeof list);
    T3_SetAddressList16(list);
    return 0;
}

// ---- the application's request blocks (big-endian images) as the
// Tier III requests read them; each conversion builds the record on the
// stack and hands it to the slot's own operation, whose job copies it.

uint32_t Masked24(const uint8_t* at) { return be::Get32(at) & 0x00FFFFFFu; }

// The data part of a short-data or report block: the data kind, then the
// bytes; packed decimal digits (data kind 1) become one digit a byte, as
// many as the used bits of the bytes hold.
void DataPartFromApp(const uint8_t* b, T3_CallRequest* out) {
    out->dataKind = be::Get32(b + T3_APP_DATA_PART_AT);
    const uint8_t* data = b + T3_APP_DATA_PART_AT + 4;
    uint32_t count = be::Get16(b + T3_APP_DATA_COUNT_AT);
    // A count larger than the block can carry is cut, so the reads below stay inside the data
    // part.
    if (count > T3_APP_DATA_BYTES_MAX) count = T3_APP_DATA_BYTES_MAX;
    uint32_t used = be::Get16(b + T3_APP_DATA_USED_BITS_AT);
    // The used bits describe the last byte only. Values outside 1 to 8 mean a full byte: 0 and 12
    // both become 8.
    if (used == 0 || used > 8) used = 8;
    out->lastByteBits = static_cast<uint8_t>(used);
    if (out->dataKind == T3_DK_DIGITS) {
        // All bytes but the last count in full: 3 bytes with 4 used bits give 8 * 2 + 4 = 20 bits,
        // so 5 digits. With 6 used bits, 22 / 4 still gives 5, as a partial digit is dropped. The
        // test for 0 keeps count - 1 from wrapping.
        const uint32_t bits = count == 0 ? 0 : 8 * (count - 1) + used;
        uint32_t digits = bits / 4;
        // Unpacking doubles the number of bytes, so the limit on the packed count is not enough to
        // protect the record's array.
        if (digits > sizeof out->data) digits = sizeof out->data;
        for (uint32_t i = 0; i < digits; ++i) {
            const uint8_t pair = data[i / 2];
            // The high half comes first: 0x12 gives digit 1, then digit 2.
            out->data[i] = static_cast<uint8_t>((i % 2 == 0 ? pair >> 4 : pair) & 0x0F);
        }
        out->dataCount = static_cast<uint16_t>(digits);
        return;
    }
    std::memcpy(out->data, data, count);
    out->dataCount = static_cast<uint16_t>(count);
}

// Slot 4: a terminal data call's block to the data transfer.
uint32_t AppDataMessage(const void* block) {
    // A null block goes on to the plain operation as a null request, so it is still counted and
    // treated as any other request there. The other conversions do the same.
    if (block == nullptr) return T3_RequestDataMessage(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_DataRequest r{};
    r.kind = be::Get32(b);
    r.destination = Masked24(b + 4);
    r.mode = be::Get32(b + 8);
    r.format = be::Get16(b + 12);
    r.options = b[14];
    // The block carries the buffer's address as a 32-bit word, which is taken over as it stands.
    r.data.set_raw(be::Get32(b + 28));
    r.length = be::Get16(b + 24);
    // The application hands the data over with the block (a heap copy):
    // the transfer frees it at its end, and a request dropped here now.
    if (!SubmitUnlessStopped(T3_REQ_DATA_MESSAGE, kJobDataMessage, OnAppDataMessageJob, &r,
                             T3_REQLEN_DATA_MESSAGE) &&
        r.data.get() != nullptr) {
        // This must not run after a successful submit: the transfer would then read, and later
        // free again, a buffer that is already gone.
        OS_Free(const_cast<uint8_t*>(r.data.get()));
    }
    return 0;
}

// Slot 5: short data to the target.
uint32_t AppShortData(const void* block) {
    if (block == nullptr) return T3_RequestShortData(nullptr);
    T3_CallRequest r;
    // Must come before the data part is filled in, because it clears the whole record; this is
    // also why the record above needs no initial value. AppStatus, AppSecondAddress and
    // AppExtendedData rely on the same order.
    T3_RequestFromAppBlock(block, &r);
    DataPartFromApp(static_cast<const uint8_t*>(block), &r);
    return T3_RequestShortData(&r);
}

// Slot 6: the second-address request as the short-data report to the
// target, whose three report words are the first request word, the second
// address and the second request word.
uint32_t AppSecondAddress(const void* block) {
    if (block == nullptr) return T3_RequestShortDataReport(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_CallRequest r;
    T3_RequestFromAppBlock(block, &r);
    r.reportWords[0] = be::Get32(b + T3_APP_SECOND_WORDS_AT);
    r.reportWords[1] = Masked24(b + T3_APP_SECOND_VALUE_AT);
    r.reportWords[2] = be::Get32(b + T3_APP_SECOND_WORDS_AT + 4);
    return T3_RequestShortDataReport(&r);
}

// Slot 7: the short status as the service-kind-6 request: its type word is
// the sub-kind, the target's address the request address word.
uint32_t AppShortStatus(const void* block) {
    if (block == nullptr) return T3_RequestPoll(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    // Zeroed here, as this block is not read through T3_RequestFromAppBlock, which would otherwise
    // clear the record.
    T3_CallRequest r{};
    r.kind = T3_REQ_UNIT;
    r.address.service.subKind = be::Get32(b + T3_APP_SHORT_STATUS_TYPE_AT);
    r.address.service.address = Masked24(b + T3_APP_SHORT_STATUS_VALUE_AT);
    return T3_RequestPoll(&r);
}

// Slot 8: a status to the target.
uint32_t AppStatus(const void* block) {
    if (block == nullptr) return T3_RequestStatus(nullptr);
    T3_CallRequest r;
    T3_RequestFromAppBlock(block, &r);
    r.status = static_cast<const uint8_t*>(block)[T3_APP_STATUS_AT];
    return T3_RequestStatus(&r);
}

// Slot 9: the periodic request as the preset status to its address.
uint32_t AppPeriodic(const void* block) {
    if (block == nullptr) return T3_RequestPresetStatus(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_CallRequest r{};
    r.kind = T3_REQ_UNIT;
    r.address.service.address = Masked24(b + T3_APP_PERIODIC_ADDRESS_AT);
    // Any value other than 0 selects 1, so a value of 5 is passed on as 1.
    r.address.service.selector = be::Get32(b + T3_APP_PERIODIC_VALUE_AT) != 0 ? 1 : 0;
    return T3_RequestPresetStatus(&r);
}

// Slot 10: the report request as the maker service to the target: its word
// is the sub-kind; for the maker sub-kinds 0..3 the data part is the maker
// data {kind, count, bytes}.
uint32_t AppReport(const void* block) {
    if (block == nullptr) return T3_RequestMakerService(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_CallRequest r{};
    r.kind = T3_REQ_UNIT;
    r.address.service.subKind = be::Get32(b + T3_APP_REPORT_WORD_AT);
    r.address.service.address = Masked24(b + T3_APP_BLOCK_VALUE_AT);
    // For sub-kinds above 3 the data stays zero and the block's data part is not read.
    if (r.address.service.subKind <= 3) {
        T3_MakerData data{};
        data.kind = be::Get32(b + T3_APP_DATA_PART_AT);
        data.count = be::Get16(b + T3_APP_DATA_COUNT_AT);
        // Cuts the count itself, not just the copy, so the stored count never promises more bytes
        // than the record holds.
        if (data.count > sizeof data.bytes) data.count = sizeof data.bytes;
        std::memcpy(data.bytes, b + T3_APP_DATA_PART_AT + 4, data.count);
        static_assert(sizeof data <= sizeof r.data);
        // The maker data is laid as a raw image over the start of the record's data bytes; the
        // assertion above fails the build if it outgrows them.
        std::memcpy(r.data, &data, sizeof data);
    }
    return T3_RequestMakerService(&r);
}

// Slot 11: the modification as the diversion: its word (0 diverts to the
// target), the target as the diverted-to peer and its flags byte.
uint32_t AppModification(const void* block) {
    if (block == nullptr) return T3_RequestDiversion(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    // The target is converted into a record of its own, since the conversion clears and fills a
    // complete request; only its kind and address then move into the diversion.
    T3_CallRequest to;
    T3_RequestFromAppBlock(b + T3_APP_MODIFY_TARGET_AT, &to);
    T3_CallRequest r{};
    r.diversion.mode = be::Get32(b);
    r.diversion.to.kind = to.kind;
    r.diversion.to.address = to.address;
    r.diversion.flags = b[T3_APP_MODIFY_FLAGS_AT];
    return T3_RequestDiversion(&r);
}

// Slot 13: the answer block {new-call flag, value} as the core event
// request {kind, channel word}.
uint32_t AppAnswer(const void* block) {
    if (block == nullptr) return RequestCoreEvent(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_CoreEventRequest r{};
    r.kind = be::Get32(b);
    // RequestCoreEvent takes the job's timeslots from this word.
    r.channelWord = be::Get16(b + T3_APP_ANSWER_VALUE_AT);
    return RequestCoreEvent(&r);
}

// Slot 23: the extended data request as the location data to the target:
// the data part's kind, then its bytes as the position block.
uint32_t AppExtendedData(const void* block) {
    if (block == nullptr) return T3_RequestLocationData(nullptr);
    const auto* b = static_cast<const uint8_t*>(block);
    T3_CallRequest r;
    T3_RequestFromAppBlock(block, &r);
    r.dataKind = be::Get32(b + T3_APP_DATA_PART_AT);
    // Keeps the fixed-size copy below from running into the extended data word that follows the
    // data part.
    static_assert(T3_APP_DATA_PART_AT + 4 + sizeof r.position <= T3_APP_EXT_DATA_WORD_AT);
    // Copies the whole position block whatever byte count the application gave.
    std::memcpy(r.position, b + T3_APP_DATA_PART_AT + 4, sizeof r.position);
    return T3_RequestLocationData(&r);
}

}  // namespace

extern "C" {

// The position in the list is the slot number, so entries must stay in the order of the T3_REQ_
// constants: AppRequestOps replaces entries by those constants. Slots 3 and 19 share the cancel
// operation.
const T3_RequestOpTable T3_RequestOps = {{
    T3_RequestVoiceCall,             // 0
    T3_RequestPacketDataCall,        // 1
    T3_RequestAnswer,                // 2
    T3_RequestCancel,                // 3
    T3_RequestDataMessage,           // 4
    T3_RequestShortData,             // 5
    T3_RequestShortDataReport,       // 6
    T3_RequestPoll,                  // 7
    T3_RequestStatus,                // 8
    T3_RequestPresetStatus,          // 9
    T3_RequestMakerService,          // 10
    T3_RequestDiversion,             // 11
    T3_RequestDiversionCancel,       // 12
    RequestCoreEvent,                // 13
    T3_RequestSetOptionBitsA,        // 14
    T3_RequestSetCallMode,           // 15
    T3_RequestSetOptionByteB,        // 16
    T3_RequestSetCallParam,          // 17
    T3_RequestTransmit,              // 18
    T3_RequestCancel,                // 19
    T3_PostTransmitArbitration,      // 20
    T3_PostTransmitArbitrationEnd,   // 21
    SetOwnAlias,                     // 22
    T3_RequestLocationData,          // 23
    T3_RequestRegistrationService,   // 24
    RequestTransmitInterrupt,        // 25
    SetTransmitInterruptParams,      // 26
    LevelCheck,                      // 27
    SetAddressList,                  // 28
}};

// The table handed to the trunked application: the same operations, with
// the slots of the application's request blocks reading them converted.
static T3_RequestOpTable AppRequestOps() {
    T3_RequestOpTable table = T3_RequestOps;
    table.op[T3_REQ_VOICE] = T3_RequestAppVoiceCall;
    table.op[T3_REQ_PACKET_DATA] = T3_RequestAppPacketDataCall;
    table.op[T3_REQ_DATA_MESSAGE] = AppDataMessage;
    table.op[T3_REQ_SHORT_DATA] = AppShortData;
    table.op[T3_REQ_SHORT_DATA_REPORT] = AppSecondAddress;
    table.op[T3_REQ_POLL] = AppShortStatus;
    table.op[T3_REQ_STATUS] = AppStatus;
    table.op[T3_REQ_PRESET_STATUS] = AppPeriodic;
    table.op[T3_REQ_MAKER_SERVICE] = AppReport;
    table.op[T3_REQ_DIVERSION] = AppModification;
    table.op[T3_REQ_CORE_EVENT] = AppAnswer;
    table.op[T3_REQ_LOCATION] = AppExtendedData;
    return table;
}
// Filled by a call during static initialisation, after T3_RequestOps, which stands above it.
// Static initialisers in other files may run earlier and must not use this table.
const T3_RequestOpTable T3_AppRequestOps = AppRequestOps();

// Returns the filled record, or null for a null block, in which case the record is left untouched.
// Callers can therefore hand the result straight to an operation.
const T3_CallRequest* T3_RequestFromAppBlock(const void* block60, T3_CallRequest* out) {
    if (block60 == nullptr) return nullptr;
    const auto* b = static_cast<const uint8_t*>(block60);
    std::memset(out, 0, sizeof *out);
    out->kind = be::Get32(b + T3_APP_BLOCK_ADDRESS_KIND_AT);
    switch (out->kind) {
        case T3_REQ_UNIT: {
            const uint32_t value = be::Get32(b + T3_APP_BLOCK_VALUE_AT);
            out->address.unit.format = be::Get32(b + T3_APP_BLOCK_FORMAT_AT);
            out->address.unit.address = value;
            // The address field keeps all 32 bits while the target takes the low 24: 0x01001234
            // gives target 0x001234.
            out->target = value & 0x00FFFFFFu;
            break;
        }
        // Both number kinds share one digit form. Their target stays 0 from the clearing above.
        case T3_REQ_PSTN:
        case T3_REQ_PABX: {
            uint32_t count = b[T3_APP_BLOCK_DIGIT_COUNT_AT];
            if (count > T3_APP_BLOCK_DIGITS_MAX) count = T3_APP_BLOCK_DIGITS_MAX;
            // Two limits apply, what the block can carry and what the record can hold; the smaller
            // one wins.
            if (count > T3_NUMBER_DIGITS_MAX) count = T3_NUMBER_DIGITS_MAX;
            out->address.number.count = static_cast<uint8_t>(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t pair = b[T3_APP_BLOCK_DIGITS_AT + i / 2];
                // Two digits share a byte, the high half first: a count of 3 with bytes 0x12 0x34
                // gives 1, 2, 3 and leaves the last half unread.
                out->address.number.digits[i] = static_cast<uint8_t>((i % 2 == 0 ? pair >> 4 : pair) & 0x0F);
            }
            break;
        }
        default:
            break;  // no address form of its own: the builders report the kind
    }
    // Read for every kind, including one without an address form.
    out->flags = be::Get16(b + T3_APP_BLOCK_FLAGS_AT);
    return out;
}

uint32_t T3_RequestAppVoiceCall(const void* block60) {
    T3_CallRequest request;
    return T3_RequestVoiceCall(T3_RequestFromAppBlock(block60, &request));
}
uint32_t T3_RequestAppPacketDataCall(const void* block60) {
    T3_CallRequest request;
    return T3_RequestPacketDataCall(T3_RequestFromAppBlock(block60, &request));
}

// The answer is 0 even when the request was dropped, so the caller cannot tell the two apart.
// Voice has its own callback because it also checks for a data exchange and sets the grant flags.
uint32_t T3_RequestVoiceCall(const void* request60) {
    SubmitUnlessStopped(T3_REQ_VOICE, kJobVoice, T3_OnVoiceRequestJob, request60, T3_REQLEN_CALL);
    return 0;
}
uint32_t T3_RequestPacketDataCall(const void* request60) {
    SubmitUnlessStopped(T3_REQ_PACKET_DATA, kJobPacketData, OnRequest<T3_StartDataProcedure>, request60,
                        T3_REQLEN_CALL);
    return 0;
}
// Serves two slots, both counted under T3_REQ_CANCEL. The caller's argument is ignored; as null is
// passed on, the noted length is 0 in spite of the word length given.
uint32_t T3_RequestCancel(const void*) {
    SubmitUnlessStopped(T3_REQ_CANCEL, kJobCancel, T3_OnCancelJob, nullptr, T3_REQLEN_WORD);
    return 0;
}
uint32_t T3_RequestDataMessage(const void* request32) {
    SubmitUnlessStopped(T3_REQ_DATA_MESSAGE, kJobDataMessage, OnDataMessageJob, request32, T3_REQLEN_DATA_MESSAGE);
    return 0;
}

uint32_t T3_RequestAnswer(const void* r) {
    SubmitUnlessStopped(T3_REQ_ANSWER, kJobAnswer, OnAnswerJob, r, T3_REQLEN_WORD);
    return 0;
}
uint32_t T3_RequestShortData(const void* r) {
    SubmitUnlessStopped(T3_REQ_SHORT_DATA, kJobShortData, OnRequest<T3_StartShortDataProcedure>, r,
                        T3_REQLEN_SHORT_DATA);
    return 0;
}
uint32_t T3_RequestShortDataReport(const void* r) {
    SubmitUnlessStopped(T3_REQ_SHORT_DATA_REPORT, kJobShortData, OnRequest<T3_StartShortDataReportProcedure>, r,
                        T3_REQLEN_REPORT);
    return 0;
}
uint32_t T3_RequestPoll(const void* r) {
    SubmitUnlessStopped(T3_REQ_POLL, kJobPoll, OnRequest<T3_StartPollProcedure>, r, T3_REQLEN_POLL);
    return 0;
}
uint32_t T3_RequestStatus(const void* r) {
    SubmitUnlessStopped(T3_REQ_STATUS, kJobStatus, OnRequest<T3_StartStatusProcedure>, r, T3_REQLEN_STATUS);
    return 0;
}
uint32_t T3_RequestPresetStatus(const void* r) {
    SubmitUnlessStopped(T3_REQ_PRESET_STATUS, kJobPresetStatus, OnRequest<T3_StartPresetStatusProcedure>, r,
                        T3_REQLEN_PRESET);
    return 0;
}
uint32_t T3_RequestMakerService(const void* r) {
    SubmitUnlessStopped(T3_REQ_MAKER_SERVICE, kJobMakerService, OnRequest<T3_StartMakerServiceProcedure>, r,
                        T3_REQLEN_MAKER);
    return 0;
}
uint32_t T3_RequestDiversion(const void* r) {
    SubmitUnlessStopped(T3_REQ_DIVERSION, kJobDiversion, OnRequest<T3_StartDiversionProcedure>, r,
                        T3_REQLEN_DIVERSION);
    return 0;
}
uint32_t T3_RequestDiversionCancel(const void* r) {
    SubmitUnlessStopped(T3_REQ_DIVERSION_CANCEL, kJobDiversionCancel, OnRequest<T3_StartDiversionCancelProcedure>,
                        r, T3_REQLEN_DIVERSION_CANCEL);
    return 0;
}
uint32_t T3_RequestSetOptionBitsA(const void* r) {
    Seen(T3_REQ_OPTION_BITS_A, r, T3_REQLEN_OPTION_BITS);
    if (T3_IsCallControlStopped()) return 0;
    // Passes timeslot flags 0 in place of the control channel, which is why the stop check is
    // written out here.
    Submit(kJobOptionBitsA, 0, OnOptionBitsAJob, r, T3_REQLEN_OPTION_BITS);
    return 0;
}
uint32_t T3_RequestSetCallMode(const void* r) {
    SubmitUnlessStopped(T3_REQ_CALL_MODE, kJobCallMode, OnCallModeJob, r, T3_REQLEN_OPTION_BYTE);
    return 0;
}
uint32_t T3_RequestSetOptionByteB(const void* r) {
    SubmitUnlessStopped(T3_REQ_OPTION_BYTE_B, kJobOptionByteB, OnOptionByteBJob, r, T3_REQLEN_OPTION_BYTE);
    return 0;
}
uint32_t T3_RequestSetCallParam(const void* r) {
    SubmitUnlessStopped(T3_REQ_CALL_PARAM, kJobCallParam, OnCallParamJob, r, T3_REQLEN_WORD);
    return 0;
}
uint32_t T3_RequestTransmit(const void* r) {
    SubmitUnlessStopped(T3_REQ_TRANSMIT, kJobTransmit, OnTransmitJob, r, T3_REQLEN_WORD);
    return 0;
}
// Sends a message to the "CP task" instead of submitting a job. The stopped state is not tested
// here but in T3_TransmitRequest, which then answers 1.
uint32_t T3_PostTransmitArbitration(const void* r) {
    auto* m = static_cast<TRK_SignalRequest*>(OS_Malloc(sizeof(TRK_SignalRequest)));
    // A null argument stands for item 0.
    const int8_t item = r != nullptr ? static_cast<const int8_t*>(r)[0] : 0;
    TRK_BuildSignalRequest(m, static_cast<char>(item), &ArbitrationTaken, &ArbitrationRefused);
    m->header.kind = OS_MSG_KIND_HEAP_BUILT;
    // The message belongs to the receiving task from here on and must not be touched afterwards.
    OS_ForwardMessage(OS_TASK_CP, T3_MSG_TX_ARBITRATION, &m->header);
    return 0;
}
uint32_t T3_PostTransmitArbitrationEnd(const void*) {
    OS_PostEvent(OS_TASK_CP, T3_MSG_TX_ARBITRATION_END, 0);
    return 0;
}
uint32_t T3_RequestLocationData(const void* r) {
    SubmitUnlessStopped(T3_REQ_LOCATION, kJobLocation, OnRequest<T3_StartLocationProcedure>, r,
                        T3_REQLEN_LOCATION);
    return 0;
}
uint32_t T3_RequestRegistrationService(const void* r) {
    SubmitUnlessStopped(T3_REQ_REGISTRATION_SERVICE, kJobRegistrationService,
                        OnRequest<T3_StartRegistrationServiceProcedure>, r, T3_REQLEN_REGISTRATION_SERVICE);
    return 0;
}
// The packet data side uses the same operations, so its requests land in the same slots of g_seen;
// T3_PdJobsForTest depends on this.
void T3_PdSendJob(const void* sendRequest36) { T3_RequestDataMessage(sendRequest36); }
void T3_PdActivateJob(const void* callEvent60) { T3_RequestPacketDataCall(callEvent60); }
void T3_PdReleaseJob(void) { T3_RequestCancel(nullptr); }

// Not a plain query: except in the stopped state, a false result has already posted the call end
// to the application. Call it once for each attempt, or the notices repeat.
bool T3_CanStartCall(void) {
    const uint32_t state = T3_GetCallState();
    if (state == T3_CS_STOPPED) return false;
    // The inactive state alone is not enough, since a procedure can still be running while no call
    // is shown.
    if (state != T3_CS_INACTIVE || T3_IsProcedureRunning()) {
        TRK_PostCallEndToApp();
        return false;
    }
    // Also passes on a network that does not permit registration, where being unregistered is no
    // obstacle.
    if (!T3_RegistrationAllowsService()) {
        TRK_PostCallEndToApp();
        TRK_NotifyServiceEvent(16);
        return false;
    }
    return true;
}

void T3_OnRequestJob(const void* request, T3_RequestAction* action) {
    if (request == nullptr) SYSERR_Fatal(T3_ERR_REQUEST_NO_RECORD, 0, SYSERR_HERE());
    if (!T3_CanStartCall()) {
        T3_NotifyCallOutcome(T3_CEV_REQUEST_FAILED);
        return;
    }
    // Set before the procedure starts, so that a state the procedure itself sets is not
    // overwritten, and so that a further request meets a busy state.
    T3_SetCallState(T3_CS_OUTGOING);
    action(AsRequest(request));
}

void T3_OnVoiceRequestJob(void* request) {
    if (request == nullptr) SYSERR_Fatal(T3_ERR_REQUEST_NO_RECORD, 0, SYSERR_HERE());
    // Tested before T3_CanStartCall, so this refusal does not also post a call end or a service
    // event.
    if (DMR_SvcDataBusy() != 0) {
        // A conventional data exchange has the radio: the voice call waits
        // for nobody, the caller hears the refusal.
        T3_NotifyCallOutcome(T3_CEV_REQUEST_FAILED);
        PERS_SendMsg1C70(kRefuseNode, kRefuseSubAddress, 0, 1, 1, 1);
        return;
    }
    if (!T3_CanStartCall()) {
        T3_NotifyCallOutcome(T3_CEV_REQUEST_FAILED);
        return;
    }
    T3_SetCallState(T3_CS_OUTGOING);
    const T3_CallRequest* r = AsRequest(request);
    // Only the low byte of the flags is passed on: 0x0123 gives 0x23. It is set before the voice
    // procedure starts.
    T3_SetGrantFlags(static_cast<uint8_t>(r->flags));
    T3_StartVoiceProcedure(r);
}

// What a cancel does depends on the state when the job runs, not when it was asked for. In the
// stopped state it does nothing.
void T3_OnCancelJob(void*) {
    switch (T3_GetCallState()) {
        // There is no call to end, yet the end of the attempt is still reported, so the one who
        // cancelled gets an answer.
        case T3_CS_INACTIVE: {
            T3_NotifyCallOutcome(T3_CEV_ATTEMPT_ENDED);
            const TRK_PackedAddress own = TRK_GetOwnAddress();
            TRK_NotifyAddressEvent(&own, 1);
            TRK_NotifyServiceEvent(10);
            T3_SetCallState(T3_CS_INACTIVE);
            break;
        }
        case T3_CS_OUTGOING:
            T3_CancelOutgoing();
            break;
        case T3_CS_INCOMING:
            T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, 1, 10, nullptr);
            break;
        case T3_CS_PAYLOAD:
        case T3_CS_TX_INTERRUPT:
            // The caller record is cleared before the call is abandoned, for a plain payload call
            // and for one with a transmit interrupt alike.
            T3_ClearCallerRecord();
            T3_CallAbandon();
            break;
        default:
            break;
    }
}

// Returns 0 when the request was taken up and 1 when it was not. An outgoing or stopped call
// refuses at once; after that the slot use decides whether the running call or a mode request
// handles it.
uint32_t T3_TransmitRequest(const uint32_t* kind) {
    if (kind == nullptr) SYSERR_Fatal(T3_ERR_TRANSMIT_NO_KIND, 0, SYSERR_HERE());
    const uint32_t use = T3_GetSlotUse(TRK_GetControlChannel());
    const uint32_t state = T3_GetCallState();
    if (state == T3_CS_OUTGOING || state == T3_CS_STOPPED) return 1;
    // With use 1 only the interrupt state goes this way; a payload call with use 1 falls through
    // to the mode request below. With use 2 an incoming or inactive state ends in the refusal.
    if (use == 2 || (use == 1 && state == T3_CS_TX_INTERRUPT)) {
        if (state == T3_CS_PAYLOAD || state == T3_CS_TX_INTERRUPT) {
            T3_ClearCallerRecord();
            // Turns the result round: a nonzero answer of T3_CallTxRequest becomes 0 here.
            return T3_CallTxRequest(kind) == 0 ? 1 : 0;
        }
        return 1;
    }
    // Refuses a kind with any bit outside T3_TX_CALL_CONTROL; a kind of 0 passes.
    if ((*kind & ~static_cast<uint32_t>(T3_TX_CALL_CONTROL)) != 0) return 1;
    TRK_NotifyModeRequest(2);
    return 0;
}

// The first test that fails decides the progress code: outside a payload call, or with an
// interrupt already running, it is 0 even if the protocol level is also too low, which alone gives
// 7.
void T3_RequestTransmitInterrupt(const void* request) {
    if (T3_GetCallState() != T3_CS_PAYLOAD || T3_IsTxInterruptRunning()) {
        TRK_NotifyCallProgress(0);
    } else if (!T3_ProtocolLevelAtLeast3()) {
        TRK_NotifyCallProgress(7);
    } else {
        T3_StartTxInterrupt(request);
    }
}

void T3_SetTransmitInterruptParams(const uint8_t* request2) {
    if (request2 == nullptr) return;
    uint8_t permitted = request2[0];
    // Judged by the target the current call record holds at this moment; a later change of the
    // record does not bring the decision back here.
    const uint32_t target = T3_GetCurrentCallRecord()->target;
    // For these targets the permission is forced to 0 whatever was asked. The old gateway address
    // is excluded only below protocol level 2. The second byte is passed on unchanged in all
    // cases.
    if (target == T3_ADDR_DISPATCHER || target >= T3_ADDR_ALL_FIRST ||
        (target == T3_ADDR_OLD_GATEWAY && !T3_ProtocolLevelAtLeast2())) {
        permitted = 0;
    }
    T3_SetTxInterruptFlags(permitted, request2[1]);
}

// Returns how often the slot was asked, and 0 for a slot out of range. The output is zeroed over
// its whole size first, so bytes beyond the noted argument read as 0.
uint32_t T3_RequestJobsForTest(uint32_t slot, uint8_t* out, uint32_t size) {
    if (slot >= T3_REQUEST_OPS) return 0;
    const Submitted& s = g_seen[slot];
    if (out != nullptr) {
        std::memset(out, 0, size);
        const uint32_t n = s.length < size ? s.length : size;
        std::memcpy(out, s.last, n);
    }
    return s.count;
}
uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out) {
    constexpr uint32_t kSendRequestBytes = 36;
    constexpr uint32_t kCallEventBytes = 60;
    switch (job) {
        case T3_PD_JOB_SEND:
            return T3_RequestJobsForTest(T3_REQ_DATA_MESSAGE, out, kSendRequestBytes);
        case T3_PD_JOB_ACTIVATE:
            return T3_RequestJobsForTest(T3_REQ_PACKET_DATA, out, kCallEventBytes);
        case T3_PD_JOB_RELEASE:
            // Size 0, as a cancel has no argument: the output buffer is not written and only the
            // count is of use.
            return T3_RequestJobsForTest(T3_REQ_CANCEL, out, 0);
        default:
            return 0;
    }
}

// Clears the state of call control as well as the notes kept here, so that one test does not see
// the requests of another.
void T3_PdDoubleResetForTest(void) {
    T3_CallControlForgetForTest();
    T3_RequestsForgetForTest();
    T3_StatusHandedResetForTest();
}

// Clears only the notes for tests; jobs already submitted are not withdrawn.
void T3_RequestsForgetForTest(void) {
    for (Submitted& s : g_seen) s = Submitted{};
}
}
