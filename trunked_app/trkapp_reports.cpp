// Status and position reports: the status block, reports by kind through
// the trunking core's pending requests, the reporting setting, commands
// and polls from the network, the listened-value watch, location answers
// and the queue of status reports with its retry timer.
#include "trunked_app/trkapp_reports.h"

#include <cstring>
#include <ctime>

#include "api/nvs_control.h"
#include "api/standin_api_units.h"
#include "drivers/rtc.h"
#include "location/reporting/loc_engine.h"
#include "net/dialup.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_report_codec.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_emergency.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_status_display.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_level.h"

namespace {

// Decides when status and position reports go out and drives each one to the protocol provider. A
// trigger submits a pending request, its grant callback builds the report from a fresh status
// block and starts the call, and its done callback passes the result to the location engine or the
// queue; in direct mode location events and requested reports skip the request. Reports handed in
// by callers wait in a heap queue whose head is retried by timer. The state sits in g and g_block
// without locks, so timers and listeners post into the "PERS task" before touching it.
// TRKAPP_InitPositionReports comes first and TRKAPP_StopPositionReports undoes it.
constexpr uint8_t kNoForce = 255;
constexpr uint16_t kQualityUnknown = 0xF0FF;
constexpr uint16_t kAveragedAgeS = 10;
constexpr uint32_t kGrowBy = 2;
constexpr uint32_t kCapacityLimit = 0xFFFE;
constexpr uint32_t kDataBytes = 176;
constexpr uint32_t kDescriptorBytes = 52;
// Byte offset inside GPS_Position of the 64 bytes FillStatusCall copies as the summary.
// TRKAPP_SendQueuedReport reads the first word there as the fix state, so a change to the layout
// of GPS_Position must be matched here.
constexpr uint32_t kSummaryAt = 264;
constexpr uint32_t kSummaryBytes = 64;
constexpr uint32_t kLastKind = 17;
// The call flags word: bit 3 goes into the status block, bit 5 allows a
// reply to a poll.
constexpr uint16_t kCallFlagStatus = 0x08;
constexpr uint16_t kCallFlagReply = 0x20;
// The options record: the option word's report bits, the built-in position
// (byte 4) and direct mode (byte 28).
constexpr uint16_t kOptionPlainCall = 0x10;
constexpr uint16_t kOptionReports = 0x02;
constexpr uint32_t kBuiltInPositionAt = 4;
constexpr uint32_t kDirectModeAt = 28;

// The location reporting profile (148 bytes) with this module's own mark
// that it loaded.
struct LocationProfile {
    uint8_t loaded;
    LOC_ReportingProfile profile;
};

// The pending location answer (240 bytes).
struct PendingAnswer {
    uint8_t descriptor[kDescriptorBytes];
    uint8_t flags;
    uint8_t spare[3];
    uint32_t dataKind;
    uint8_t data[kDataBytes];
    uint16_t length;
    uint16_t zero;
};
// The parts add up as 52 for the descriptor, 4 for flags and spare, 4 for dataKind, 176 for the
// data and 4 for the two halfwords: 240 with no hidden padding.
static_assert(sizeof(PendingAnswer) == 240);

// The single report that waits for the delay timer and then for its grant. Scheduling another one
// overwrites it.
struct PendingReport {
    TRK_PackedAddress address;
    uint32_t kind;
    uint8_t flag;
};

// What a grant of the position request does.
enum class PositionGrant : uint8_t { kLocationEvent, kScheduled, kKind4, kLocationData };

// TRKAPP_ReportsForgetForTest replaces this as a whole. It holds bare pointers to timers, request
// records and the queue, so whatever needs freeing must be freed before such a replacement.
struct State {
    TRKAPP_ReportingSetting setting;
    // Says that the setting names a usable destination. Location answers that bring no destination
    // of their own are turned down while this is 0.
    uint8_t destinationValid;
    uint8_t destinationFlag;
    uint8_t commandEnable;
    uint8_t pollEnable;
    uint8_t emergency;
    // Set while a kind-4 report uses the position request. That report was not asked for by the
    // location engine, so its result must not be posted there; the done callback clears the mark
    // instead.
    uint8_t suppress;
    PendingReport pending;
    TRKAPP_ReportDestination kind5;
    uint32_t retries;
    // Despite its name, this is passed to Submit as the retry interval, next to g.retries as the
    // retry count.
    uint8_t flagByte;
    uint16_t profileKey;
    // One request record serves all four PositionGrant reasons; positionGrant tells the shared
    // callback which of them it is working for.
    TRK_PendingRequest* position;
    TRK_PendingRequest* kind0;
    TRK_PendingRequest* answerRequest;
    TRK_PendingRequest* queueRequest;
    OS_Timer* delay;
    OS_Timer* tick;
    OS_Timer* guard;
    OS_Timer* retry;
    LocationProfile profile;
    PositionGrant positionGrant;
    uint8_t eventKind;  // the kind a granted location-event request reports
    uint8_t answerPending;
    PendingAnswer answer;
    // Heap array with the head at index 0. It is null with capacity 0 whenever the queue is empty.
    TRKAPP_ReportQueueEntry* queue;
    uint32_t count;
    uint32_t capacity;
    // Stays 1 from the first entry until the queue has drained. While it is set, new entries are
    // only appended, because finishing the head submits the next one.
    uint8_t queueActive;
    uint32_t headRetries;
    TRKAPP_ReportDestination defaultDestination;
    uint8_t listening;
    uint16_t lastValue;
    uint16_t newValue;
    uint32_t dataMessages;
    uint32_t dataMessageLength;
};
State g{};

// The status block: calendar time of day 1 of year 114 with an unknown
// daylight flag and unknown qualities until the first gathering.
TRKAPP_StatusBlock MakeStartBlock() {
    // The calendar uses the order and the counting of struct tm: index 3 is the day of the month,
    // index 5 the years since 1900 (114 is 2014), and index 8 the daylight flag, where a negative
    // value means unknown.
    TRKAPP_StatusBlock b{};
    b.calendar[3] = 1;
    b.calendar[5] = 114;
    b.calendar[8] = -1;
    b.decodeQuality = kQualityUnknown;
    b.averagedQuality = kQualityUnknown;
    return b;
}
TRKAPP_StatusBlock g_block = MakeStartBlock();

// Test overrides.
TRKAPP_ReportsSubmit* g_submit = nullptr;
// Filled by Submit, indexed by request id, while a test has replaced the submission.
// TRKAPP_ReportsGrantForTest calls the stored callback to play a grant.
TRK_RequestAttempt* g_attempts[32] = {};
bool g_config_forced = false;
TRKAPP_ReportsConfig g_config{};
// The value for "not forced" is 255 and not 0, because 0 is a real protocol value: the one IsTier3
// looks for.
uint8_t g_protocol = kNoForce;
bool g_options_forced = false;
TRKAPP_OptionsRecord g_options{};
uint8_t g_format = 0;
uint8_t g_stunned = 0;

// ---- configuration

uint32_t CfgAt(DB_ParamId id, uint32_t entry) {
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
// An unloaded database 1 and a missing parameter both read as 0, so the switches that test for a
// non-zero flag are off in either case.
uint32_t Cfg(DB_ParamId id) { return DB_IsLoaded(1) ? CfgAt(id, TRKAPP_Find017DEntry()) : 0; }
// The reporting destination is the current selection's, as the default
// destination of the address ranges.
uint32_t CfgOfSelection(DB_ParamId id) { return DB_IsLoaded(1) ? CfgAt(id, DB_FindEntry0173ForSelection()) : 0; }

uint8_t CfgCommandFlag() { return g_config_forced ? g_config.commandFlag : static_cast<uint8_t>(Cfg(0x017D0D)); }
uint8_t CfgPollFlag() { return g_config_forced ? g_config.pollFlag : static_cast<uint8_t>(Cfg(0x017D0E)); }
uint32_t CfgMode() { return g_config_forced ? g_config.mode : Cfg(0x017D14) & 0xFF; }
uint16_t CfgPrefix() { return g_config_forced ? g_config.prefix : static_cast<uint16_t>(CfgOfSelection(0x017D12)); }
uint16_t CfgIdent() { return g_config_forced ? g_config.ident : static_cast<uint16_t>(CfgOfSelection(0x017D13)); }
uint8_t CfgFormatFlag() { return g_config_forced ? g_config.formatFlag : static_cast<uint8_t>(Cfg(0x017D21)); }
uint16_t CfgProfileKey() { return g_config_forced ? g_config.profileKey : static_cast<uint16_t>(Cfg(0x017D1D)); }
uint16_t CfgRetries() { return g_config_forced ? g_config.retries : static_cast<uint16_t>(Cfg(0x017D16)); }
uint16_t CfgFlagByte() { return g_config_forced ? g_config.flagByte : static_cast<uint16_t>(Cfg(0x017D15)); }
uint16_t CfgListened() { return g_config_forced ? g_config.listened : static_cast<uint16_t>(Cfg(0x01A706)); }
bool CfgFixedTime() {
    if (g_config_forced) return g_config.fixedTime != 0;
    return DB_IsLoaded(1) && DIALUP_ReadConfigFlag18C00() != 0;
}

// ---- the radio as the reports read it

bool IsTier3() { return (g_protocol != kNoForce ? g_protocol : TRKAPP_GetStoredProtocol()) == 0; }
bool Stunned() { return g_stunned != 0 || SIG_IsStunned(); }
uint32_t AddressFormat() { return g_format != 0 ? g_format : TRKAPP_GetAddressFormat(); }

const uint8_t* OptionBytes() {
    if (g_options_forced) return reinterpret_cast<const uint8_t*>(&g_options);
    return reinterpret_cast<const uint8_t*>(TRKAPP_GetOptionsRecord());
}

uint16_t OptionWord() {
    if (g_options_forced) return g_options.capabilities;
    const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
    return r != nullptr ? r->capabilities : 0;
}

bool DirectMode() {
    const uint8_t* o = OptionBytes();
    return o != nullptr && o[kDirectModeAt] != 0;
}

bool BuiltInPosition() {
    const uint8_t* o = OptionBytes();
    return o != nullptr && o[kBuiltInPositionAt] != 0;
}

// The stored mode counts only on Tier III. Under another protocol this is 0, which sends the
// switches below into their default branch whatever the setting says.
uint32_t EffectiveMode() { return IsTier3() ? g.setting.mode : 0; }

// The ident is stored high byte first: {0x12, 0x34} gives 0x1234.
uint16_t Ident(const TRKAPP_ReportingSetting& s) { return static_cast<uint16_t>((s.ident[0] << 8) | s.ident[1]); }

TRK_PackedAddress Pack(uint32_t format, uint16_t high, uint16_t low) {
    return TRK_PackAddress(TRK_AddressParts{format, high, low});
}

TRK_PackedAddress PackDestination(const TRKAPP_ReportDestination& d) { return Pack(d.format, d.high, d.low); }

// A configured destination as the reports keep it: the prefix value in the
// high half, the ident in the low half. A configuration forced by the tests
// configures none.
TRKAPP_ReportDestination ConfiguredDestination(TRKAPP_RangeSpec (*read)(void)) {
    TRKAPP_ReportDestination d{};
    if (g_config_forced) return d;
    const TRKAPP_RangeSpec spec = read();
    d.format = spec.kind;
    d.high = spec.prefix;
    d.low = spec.ident;
    d.flag = spec.flag;
    return d;
}

TRK_PackedAddress SettingDestination() {
    return Pack(AddressFormat(), g.setting.prefix, Ident(g.setting));
}

// The constant snapshot of a radio with a built-in position: a fix with
// fixed coordinates.
GPS_Position FixedPosition() {
    GPS_Position p{};
    p.sentence_kind = 1;
    p.rmc_valid = 1;
    p.fix_state = GPS_FIX_VALID;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    p.satellites = 8;
    p.satellites_now = 8;
    return p;
}

// ---- reasons of a report kind

constexpr uint8_t kReasonCode[kLastKind + 1] = {1, 0, 0, 4, 2, 5, 0, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Class and code go into the status block together. Kind 0 gives class 3 and code 1, kind 8 gives
// class 2 and code 6, and a kind above 17 gives 0 for both. A new kind needs a row in kReasonCode
// as well as a higher kLastKind.
uint32_t ReasonClass(uint32_t kind) {
    if (kind > kLastKind) return 0;
    if (kind == 0 || kind == 4) return 3;
    if (kind == 1 || kind == 2) return 1;
    if (kind == 6) return 0;
    return 2;
}

uint32_t ReasonCode(uint32_t kind) { return kind > kLastKind ? 0 : kReasonCode[kind]; }

// The kind a location event reports in direct mode: the first mapped bit.
uint32_t KindOfEventBits(uint32_t bits) {
    struct Map {
        uint32_t bit;
        uint32_t kind;
    };
    static constexpr Map kMap[] = {{2, 5},    {4, 8},     {8, 9},     {32, 10},   {64, 11},   {128, 12},
                                   {256, 13}, {512, 14},  {1024, 15}, {2048, 16}, {8192, 17}};
    // The table runs from the lowest bit up and the first hit wins, so bits 4 and 8 together (12)
    // give kind 8, not 9. Bits outside the table, such as 1 or 16, fall through to kind 3.
    for (const Map& m : kMap) {
        if ((bits & m.bit) != 0) return m.kind;
    }
    return 3;
}

bool CarriesNotStunned(uint32_t kind) {
    return kind == 3 || kind == 5 || kind == 6 || kind == 8 || kind == 9 || (kind >= 10 && kind <= kLastKind);
}

// ---- call descriptors

void PutDescriptor(uint8_t* descriptor, TRK_PackedAddress destination) {
    std::memset(descriptor, 0, kDescriptorBytes);
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 4, destination.format);
    be::Put32(descriptor + 8, destination.value);
}

void FillStatusCall(TRKAPP_StatusReportCall* call, const TRKAPP_PositionReport& report, uint32_t kind,
                    uint32_t flags, TRK_PackedAddress destination, uint32_t unit) {
    *call = TRKAPP_StatusReportCall{};
    call->type = 12;
    call->kind = kind;
    call->flags = flags;
    // The provider gets the summary as raw bytes cut from the snapshot, while the status block is
    // copied separately from the report; the kind argument is the provider's call kind, not the
    // reason kind already stored in that block.
    std::memcpy(call->summary, reinterpret_cast<const uint8_t*>(&report.position) + kSummaryAt, kSummaryBytes);
    std::memcpy(&call->block, report.block, sizeof call->block);
    call->byte4 = report.position.silent;
    call->zero = 0;
    call->timeStamp = report.position.fix_time_ms;
    PutDescriptor(call->descriptor, destination);
    call->sessionUnit = unit;
}

// ---- requests

void DeleteTimer(OS_Timer** t) {
    // The handle is checked before deletion because it can be stale. The pointer is cleared in
    // either case, so calling this twice does no harm.
    if (*t != nullptr && OS_TimerIsValid(*t)) OS_TimerDelete(t);
    *t = nullptr;
}

void EnsureTimer(OS_Timer** t, OS_TimerFunction* fn) {
    // The function is bound only when a timer is created. A valid timer is kept as it is, so one
    // pointer must always be used with the same function.
    if (*t == nullptr || !OS_TimerIsValid(*t)) *t = OS_TimerCreateCall(fn);
}

void EnsureRequest(TRK_PendingRequest** record, TRK_RequestOwnerCallback* owner) {
    // As with the timers, a valid record is reused and keeps the owner callback it was created
    // with, so each record pointer belongs to one owner.
    if (*record == nullptr || !TRK_IsRequestValid(*record)) *record = TRK_CreateRequest(owner);
}

// Returns 0 when the request was refused, and callers must then undo or report what they prepared.
// With a test submission in place no request record is created; the attempt is remembered by id
// and the test's answer is returned.
uint8_t Submit(uint32_t id, TRK_PendingRequest** record, TRK_RequestOwnerCallback* owner, TRK_RequestAttempt* attempt,
               uint32_t retries, uint32_t interval) {
    if (g_submit != nullptr) {
        if (id < sizeof g_attempts / sizeof g_attempts[0]) g_attempts[id] = attempt;
        return g_submit(id);
    }
    EnsureRequest(record, owner);
    return TRK_SubmitRequest(id, *record, attempt, retries, interval, 0);
}

void OnPositionDone(uint32_t result) { TRKAPP_OnPositionRequestDone(result); }
void OnKind0Done(uint32_t) {}
void OnAnswerDone(uint32_t result) { TRKAPP_OnLocationAnswerDone(result); }
// A location report sent over a network bearer ends like one answered on
// the trunked channel: its event is the answer's result.
void LocationResult(uint32_t event, uint32_t, uint32_t) { TRKAPP_OnLocationAnswerDone(event); }
void OnQueueDone(uint32_t result) { TRKAPP_OnReportQueueRequestDone(result); }

// Mode 1 places a plain call instead of sending a report, and its scheduled and kind-4 requests
// are submitted under an id of their own.
uint32_t PositionRequestId() { return EffectiveMode() == 1 ? TRKAPP_REPORT_REQ_POSITION_MODE1 : TRKAPP_REPORT_REQ_POSITION; }

// Sends the pending report by the reporting mode; answers whether a call
// went to the protocol provider.
bool SendPending() {
    // In direct mode neither the options nor the reporting mode is looked at, and the report goes
    // out as type 1.
    const PendingReport p = g.pending;
    if (DirectMode()) return TRKAPP_SendPositionReport(1, p.kind, p.address, p.flag);
    const uint16_t options = OptionWord();
    switch (EffectiveMode()) {
        case 1: return (options & kOptionPlainCall) != 0 && TRKAPP_StartPlainCall(p.address) != 0;
        case 2: return TRKAPP_SendPositionReport(2, p.kind, p.address, p.flag);
        default:
            // The flag doubles as the report type here. Command code 1 schedules flag 0 and code 2
            // flag 1, so they arrive as types 0 and 1; BuildReport treats the two alike, and on
            // Tier III the encoder is given the type.
            return (options & kOptionReports) != 0 && TRKAPP_SendPositionReport(p.flag, p.kind, p.address, p.flag);
    }
}

// The grants (the request manager's attempts) answer whether a call went to
// the provider: only then does the manager wait for the provider's service
// events and end the request on them. A grant that sent nothing ends the
// attempt at once; one that answered 0 after sending ended a report the
// network was still answering as failed, and the queue sent its head again.
uint32_t OnPositionGranted() {
    bool sent = false;
    switch (g.positionGrant) {
        case PositionGrant::kLocationEvent: sent = TRKAPP_ReportByKind(g.eventKind); break;
        case PositionGrant::kScheduled: sent = SendPending(); break;
        case PositionGrant::kKind4: sent = TRKAPP_ReportByKind(4); break;
        case PositionGrant::kLocationData: sent = TRKAPP_ReportByKind(6); break;
    }
    return sent ? 1 : 0;
}

uint8_t SubmitPosition(PositionGrant grant, uint32_t id, uint32_t retries, uint32_t interval) {
    // The grant callback takes no arguments, so the reason has to be stored before the request is
    // submitted. Only the latest reason is held.
    g.positionGrant = grant;
    return Submit(id, &g.position, &OnPositionDone, &OnPositionGranted, retries, interval);
}

uint32_t OnKind0Granted() { return TRKAPP_ReportByKind(0) ? 1 : 0; }

uint32_t OnAnswerGranted() {
    // The block is laid out as a 4-byte data kind, 176 data bytes from offset 4 and the big-endian
    // length at offset 180. The call is built from g.answer, which therefore has to stay unchanged
    // until the grant.
    TRKAPP_DataCall call{};
    call.flags = g.answer.flags;
    std::memcpy(call.descriptor, g.answer.descriptor, kDescriptorBytes);
    be::Put32(call.block, g.answer.dataKind);
    std::memcpy(call.block + 4, g.answer.data, kDataBytes);
    be::Put16(call.block + 4 + kDataBytes, g.answer.length);
    return TRKAPP_ProtocolStartDataCall(&call) != 0 ? 1 : 0;
}

uint32_t OnQueueGranted() { return TRKAPP_SendQueuedReport() ? 1 : 0; }

// ---- timers (expiries run in the "PERS task")

void OnDelayCall(void*) {
    // A scheduled report is submitted with no retries and no interval, unlike the others, which
    // take both from the configuration.
    SubmitPosition(PositionGrant::kScheduled, PositionRequestId(), 0, 0);
}
void DelayExpired() { OS_PostCall(OS_TASK_PERS, &OnDelayCall); }

void OnTickCall(void*) { TRKAPP_PostStatusBlock(); }
void TickExpired() { OS_PostCall(OS_TASK_PERS, &OnTickCall); }

void CheckListenedValue();
void OnGuardCall(void*) { CheckListenedValue(); }
void GuardExpired() { OS_PostCall(OS_TASK_PERS, &OnGuardCall); }

void SubmitHead();
void OnRetryCall(void*) {
    // The expiry was posted, so the queue may have been emptied or stopped before this runs.
    if (g.count == 0) return;
    // The count is tested before it is raised, so the head is resubmitted one time more than the
    // limit: with a limit of 3, the counts 0, 1, 2 and 3 each lead to another try and the count 4
    // abandons the report.
    if (g.headRetries > TRKAPP_REPORT_RETRY_LIMIT) {
        TRKAPP_FinishQueuedReport(TRKAPP_REPORT_ABANDONED);
        return;
    }
    ++g.headRetries;
    SubmitHead();
}
void RetryExpired() { OS_PostCall(OS_TASK_PERS, &OnRetryCall); }

void StartRetry(uint32_t ms) {
    EnsureTimer(&g.retry, &RetryExpired);
    // A wait already running is left alone, so a second failure neither lengthens nor shortens it,
    // even if it asks for a different time.
    if (!OS_TimerIsRunning(g.retry)) OS_TimerStart(g.retry, ms);
}

// ---- the queue

void SubmitHead() {
    // The request carries no report. The grant sends whatever is at index 0 at that moment, so the
    // head must stay in place until TRKAPP_FinishQueuedReport removes it.
    if (Submit(TRKAPP_REPORT_REQ_QUEUE, &g.queueRequest, &OnQueueDone, &OnQueueGranted, 1, 2) == 0) {
        // A refused submission waits the short retry time.
        StartRetry(TRKAPP_REPORT_RETRY_SHORT_MS);
    }
}

bool Push(const TRKAPP_ReportQueueEntry& entry) {
    if (g.count == g.capacity) {
        // The capacity grows in steps of two from 0, so it stays even and meets the limit 0xFFFE
        // exactly. The third entry, for example, moves the queue from a block of two to a block of
        // four.
        if (g.capacity >= kCapacityLimit) return false;
        auto* grown =
            static_cast<TRKAPP_ReportQueueEntry*>(OS_Malloc((g.capacity + kGrowBy) * sizeof(TRKAPP_ReportQueueEntry)));
        if (g.queue != nullptr) {
            // The old entries are copied before their block is freed. Pointers into the queue,
            // such as the one TRKAPP_ReportsQueueEntryForTest returns, do not survive this.
            std::memcpy(grown, g.queue, g.count * sizeof(TRKAPP_ReportQueueEntry));
            OS_Free(g.queue);
        }
        g.queue = grown;
        g.capacity += kGrowBy;
    }
    g.queue[g.count++] = entry;
    return true;
}

void InitQueue() {
    // Only fills a default that is still unset (low half 0), so one received through
    // TRKAPP_PostDefaultDestination survives a restart of the reports.
    if (g.defaultDestination.low == 0) g.defaultDestination = ConfiguredDestination(&TRKAPP_GetRangeSpec1);
}

// ---- listened-value watch

void CheckListenedValue() {
    if (g.newValue == g.lastValue) return;
    // While the guard runs, a change is only remembered in newValue, and its expiry comes back
    // here. If 6 was just handled and 7 and 8 follow, one check for 8 results; if the value has
    // returned to 6 by then, nothing happens.
    if (g.guard != nullptr && OS_TimerIsValid(g.guard) && OS_TimerIsRunning(g.guard)) return;
    // Only the setting 1 sends a report. With another setting the value is still taken over and
    // the guard still started, so the bookkeeping does not depend on the configuration.
    if (CfgListened() == 1) TRKAPP_RequestPositionReport(4);
    g.lastValue = g.newValue;
    EnsureTimer(&g.guard, &GuardExpired);
    OS_TimerStart(g.guard, TRKAPP_REPORT_WATCH_GUARD_MS);
}

void OnListenedCall(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    // The value sits at offset 2, after the two bytes that TRKAPP_OnListenedValue writes first and
    // this side does not use.
    g.newValue = be::Get16(p + 2);
    CheckListenedValue();
}

// ---- calls posted by other tasks

void OnDefaultDestinationCall(void* payload) {
    TRKAPP_ReportDestination d{};
    const auto* p = static_cast<const uint8_t*>(payload);
    d.format = be::Get32(p);
    d.high = be::Get16(p + 4);
    d.low = be::Get16(p + 6);
    d.flag = p[8];
    // A destination whose low half is 0 counts as none, so it is ignored and the previous default
    // stays.
    if (d.low != 0) g.defaultDestination = d;
}

// ---- the status block

void GatherVersion() {
    OS_FirmwareVersion v{};
    // If the version cannot be parsed, the three bytes keep what an earlier gathering left, or
    // zero from the start block.
    if (!OS_ParseFirmwareVersion(&v)) return;
    switch (v.kind) {
        case OS_FW_VERSION_RELEASE:
            g_block.version[0] = static_cast<uint8_t>(v.major);
            g_block.version[1] = static_cast<uint8_t>(v.minor);
            g_block.version[2] = static_cast<uint8_t>(v.patch);
            break;
        case OS_FW_VERSION_THREE_NUMBER:
            // The first number holds two fields of the block: 415 is split into 4 and 15.
            g_block.version[0] = static_cast<uint8_t>(v.major / 100);
            g_block.version[1] = static_cast<uint8_t>(v.major % 100);
            g_block.version[2] = static_cast<uint8_t>(v.patch);
            break;
        case OS_FW_VERSION_NOT_NUMERIC:
            // The fixed 99 sets this form apart, and the build number fills the other two bytes:
            // build 1234 becomes 12 and 34. A build above 25599 would not fit the byte.
            g_block.version[0] = 99;
            g_block.version[1] = static_cast<uint8_t>(v.build / 100);
            g_block.version[2] = static_cast<uint8_t>(v.build % 100);
            break;
        default:
            SYSERR_Fatal(TRKAPP_ERR_REPORT_VERSION_KIND, v.kind, SYSERR_HERE());
    }
}

void GatherCalendar() {
    if (CfgFixedTime()) {
        // 19 June 2014 13:47:39, a Thursday.
        static constexpr int32_t kFixed[9] = {39, 47, 13, 19, 5, 114, 4, 170, 0};
        std::memcpy(g_block.calendar, kFixed, sizeof kFixed);
        return;
    }
    struct tm t{};
    if (IO_GetTime(&t) == -1) return;  // never set: the block keeps its start values
    const int32_t fields[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday,
                               t.tm_isdst};
    for (uint32_t i = 0; i < 9; ++i) g_block.calendar[i] = fields[i];
}

uint16_t ListPosition() {
    const uint8_t index = TRKAPP_GetCurrentIndex();
    if (index == 0 || !DB_IsLoaded(1)) return 0;
    // Turns a list index into a position counted from 1: with the range starting at 10, index 12
    // gives 3. That leaves 0 free to mean no selection or no loaded database.
    return static_cast<uint16_t>(index - DB_RangeAFirst() + 1);
}

// Refreshes the shared g_block and resets the fields that belong to one report, namely the profile
// mark and the reasons. Callers that need those set do it in their own copy.
void Gather() {
    g_block.zero = 0;
    // The call flags are looked at only while a call phase is active; with phase 0 the block says
    // 0 whatever the flags hold.
    g_block.callFlag = TRKAPP_GetCallPhase() == 0 ? 0 : ((TRKAPP_GetCurrentCallFlags() & kCallFlagStatus) != 0 ? 1 : 0);
    g_block.profileActive = 0;
    g_block.signalCode = TRKAPP_SignalLevelCode(TRKAPP_GetSignalLevel(), TRKAPP_IsSignalValid());
    g_block.appByte = TRKAPP_GetStatusByteValue();
    g_block.listenedValue = CP_GetListenedValue();
    g_block.eventBits = PERS_GetEventBitsByte();
    g_block.hostState = PERS_GetHostStateByte();
    g_block.statusWordA = TRKAPP_GetStatusWordA();
    g_block.statusWordB = TRKAPP_GetStatusWordB();
    GatherCalendar();
    GatherVersion();
    g_block.eventValue = TRKAPP_GetEventValue();
    g_block.decodeQuality = TRK_GetDecodeQuality();
    g_block.averagedQuality = TRK_GetAveragedQuality(kAveragedAgeS);
    g_block.listPosition = ListPosition();
    g_block.reasonClass = 0;
    g_block.reasonCode = 0;
    g_block.timeMs = OS_GetTimeMs();
}

// The report of a kind: the snapshot (when wanted) and the status block
// with the kind's reasons; answers whether a position is included.
bool BuildReport(TRKAPP_PositionReport* report, uint32_t type, uint32_t kind) {
    std::memset(report, 0, sizeof *report);
    Gather();
    // The reasons go into a copy, so those of one report do not show up in the next status block
    // taken from g_block.
    TRKAPP_StatusBlock block = g_block;
    block.reasonClass = ReasonClass(kind);
    block.reasonCode = ReasonCode(kind);
    std::memcpy(report->block, &block, sizeof block);
    if (type <= 2) return TRKAPP_GetPositionSnapshot(&report->position);
    return true;  // type 3: an all-zero position
}

// Builds a type 1 report and sends it as a data message whether or not a position was found, since
// the answer of BuildReport is not used. missing_error tells in the log which of the two callers
// got no buffer.
void SendDataReport(uint32_t kind, uint8_t reply, uint32_t missing_error) {
    TRKAPP_PositionReport report;
    BuildReport(&report, 1, kind);
    uint8_t* buffer = nullptr;
    TRKAPP_StatusBlock block;
    std::memcpy(&block, report.block, sizeof block);
    const uint32_t length = TRKAPP_CodecEncodeReportBuffer(&report, &block, &buffer, kind, reply);
    if (buffer == nullptr) {
        SYSERR_Report(missing_error, SYSERR_HERE(), kind, 0);
        return;
    }
    TRKAPP_SendDataMessage(buffer, length);
    // The encoder's buffer is owned here and freed as soon as the send returns, so
    // TRKAPP_SendDataMessage must not keep the pointer.
    OS_Free(buffer);
}

uint8_t ReplyAllowed() { return (TRKAPP_GetCurrentCallFlags() & kCallFlagReply) != 0 ? 1 : 0; }

}  // namespace

extern "C" {

// ---- status block and report

uint8_t TRKAPP_SignalLevelCode(int32_t level, bool in_service) {
    // Maps the level to 0..63 in steps of one: -120 gives 0, -90 gives 30, -57 gives 63 and
    // everything above stays at 63. Out of service gives 0 as well, so 0 does not tell the two
    // apart.
    if (!in_service || level < -120) return 0;
    if (level >= -56) return 63;
    return static_cast<uint8_t>(level + 120);
}

void TRKAPP_GatherStatusReport(uint8_t* out) {
    Gather();
    std::memcpy(out, &g_block, sizeof g_block);
}

bool TRKAPP_IsPositionAvailableForReports(void) {
    if (BuiltInPosition()) return true;
    return DB_IsLoaded(1) && GPS_IsAvailable();
}

bool TRKAPP_GetPositionSnapshot(GPS_Position* out) {
    // A built-in position takes precedence and always counts as found. Otherwise out is filled
    // even when there is no fix, and the return value alone says whether to use it.
    if (BuiltInPosition()) {
        *out = FixedPosition();
        return true;
    }
    GPS_GetPosition(out);
    return GPS_HasPosition(*out);
}

bool TRKAPP_IsPollEnabled(void) { return g.pollEnable != 0; }
bool TRKAPP_IsCommandEnabled(void) { return g.commandEnable != 0; }

void TRKAPP_PostStatusBlock(void) {
    Gather();
    TRKAPP_StatusBlock block = g_block;
    block.profileActive = g.profile.loaded;
    TRKAPP_CodecConsumeStatus(&block);
}

// ---- start and stop

void TRKAPP_InitPositionReports(void) {
    // Everything here reads the trunked configuration of database 1.
    if (!g_config_forced && !DB_IsLoaded(1)) return;
    const bool available = TRKAPP_IsPositionAvailableForReports();
    // Commands and polls are enabled only when the configuration allows them and a position source
    // exists, so the source has to be determined first.
    g.commandEnable = CfgCommandFlag() != 0 && available ? 1 : 0;
    g.pollEnable = CfgPollFlag() != 0 && available ? 1 : 0;
    TRKAPP_LoadReportingSetting();

    EnsureTimer(&g.tick, &TickExpired);
    OS_TimerStartPeriodic(g.tick, TRKAPP_REPORT_TICK_MS);

    g.profileKey = CfgProfileKey();
    g.kind5 = ConfiguredDestination(&TRKAPP_GetRangeSpec2);
    g.retries = CfgRetries() & 0xFF;
    g.flagByte = static_cast<uint8_t>(CfgFlagByte() & 0xFF);

    g.profile = LocationProfile{};
    if (g.profileKey != 0) {
        // The profile is told to include its values only when there is both a position source and
        // a kind-5 destination, which is why that destination is read before the profile is
        // loaded.
        const uint32_t with_values = available && g.kind5.low != 0 ? 1 : 0;
        g.profile.loaded = LOC_LoadReportingProfile(&g.profile.profile, g.profileKey, with_values, 1) != 0 ? 1 : 0;
    }
    if (g.profile.loaded != 0) TRKAPP_RegisterEmergencyCallback(&TRKAPP_OnEmergencyState);

    // The emergency hook belongs to this module's own session only.
    LOC_SetEmergencyHook(nullptr);
    // Outside Tier III the listened setting 3 selects the answer sender alone: it is registered
    // under the profile key and no report session is started.
    if (!IsTier3() && CfgListened() == 3) {
        LOC_RegisterSender(g.profileKey, &TRKAPP_SendLocationAnswer);
    } else {
        bool accepted = false;
        if (g.profile.loaded != 0 && LOC_ConfigureReporting(&g.profile.profile)) {
            // Means that the engine took the profile, not that the session started. A session that
            // fails is reported by itself and does not lead to the fallback below.
            accepted = true;
            // Static because the engine is given its address and may call through it long after
            // this function has returned.
            static const LOC_SessionFunctions kFunctions = {&TRKAPP_OnLocationEvent, &TRKAPP_OnLocationRequestData};
            if (LOC_StartReportSession(&kFunctions)) {
                // The session's emergency hook: an emergency report that
                // cannot go now, or whose send has ended, hands the status
                // block to the report codec at once instead of at the next
                // tick.
                LOC_SetEmergencyHook(&TRKAPP_PostStatusBlockCall);
            } else {
                SYSERR_Report(TRKAPP_ERR_REPORT_SESSION, SYSERR_HERE(), 0, 0);
            }
        }
        // Without an accepted profile the engine is configured with none, so that an earlier one
        // does not stay in force. Only a failure of that step is reported as a profile error.
        if (!accepted && !LOC_ConfigureReporting(nullptr)) {
            SYSERR_Report(TRKAPP_ERR_REPORT_PROFILE, SYSERR_HERE(), g.profileKey, 0);
        }
    }

    InitQueue();
}

void TRKAPP_StopPositionReports(void) {
    // Undoes TRKAPP_InitPositionReports. The listened-value watch has its own start and stop and
    // is not touched here.
    TRK_CancelRequest(&g.position);
    TRK_CancelRequest(&g.answerRequest);
    // If this stayed set after the request is cancelled, TRKAPP_SendLocationAnswer would turn away
    // new answers until some result cleared it.
    g.answerPending = 0;
    DeleteTimer(&g.tick);
    DeleteTimer(&g.delay);
    LOC_StopSession();
    LOC_SetEmergencyHook(nullptr);
    TRKAPP_RegisterEmergencyCallback(nullptr);
    TRK_CancelRequest(&g.kind0);
    API_SetTrunkedLocationResultHook(nullptr);
    // The queue's request record goes with the reports; reports still
    // queued are dropped (the next start creates a new record).
    TRK_CancelRequest(&g.queueRequest);
    DeleteTimer(&g.retry);
    // The block is freed here because reports may still be in it. Pointer, count, capacity and the
    // active mark are cleared together; a leftover active mark would make the next report only
    // queue up, with nothing to submit it.
    if (g.queue != nullptr) OS_Free(g.queue);
    g.queue = nullptr;
    g.count = 0;
    g.capacity = 0;
    g.queueActive = 0;
    g.headRetries = 0;
}

// ---- reports

void TRKAPP_RequestPositionReport(uint32_t kind) {
    // Only kinds 0 and 4 may be asked for this way; another kind is treated as a programming
    // error.
    if (kind != 0 && kind != 4) SYSERR_Fatal(TRKAPP_ERR_REPORT_KIND, kind, SYSERR_HERE());
    if (DirectMode()) {
        TRKAPP_ReportByKind(kind);
        return;
    }
    if (kind == 4) {
        g.suppress = 1;
        // A refused submission takes the mark back. If it stayed set, the result of the next
        // location event would be swallowed in its place.
        if (SubmitPosition(PositionGrant::kKind4, PositionRequestId(), g.retries, g.flagByte) == 0) g.suppress = 0;
        return;
    }
    // Kind 0 has a request record of its own, so it can wait beside a position report. Its done
    // callback does nothing, and the location engine hears no result.
    Submit(TRKAPP_REPORT_REQ_KIND0, &g.kind0, &OnKind0Done, &OnKind0Granted, g.retries, g.flagByte);
}

void TRKAPP_OnPositionRequestDone(uint32_t result) {
    // The mark covers one completion: it is cleared here and the next result goes to the engine
    // again.
    if (g.suppress != 0) {
        g.suppress = 0;
        return;
    }
    // Result 0 is posted as event 0, results 1 and 3 as event 2, and results 2 and 4 as event 3.
    // Other values post nothing. TRKAPP_OnLocationAnswerDone maps them the same way.
    if (result == 0) {
        LOC_PostEvent(0);
    } else if (result == 1 || result == 3) {
        LOC_PostEvent(2);
    } else if (result == 2 || result == 4) {
        LOC_PostEvent(3);
    }
}

void TRKAPP_OnLocationEvent(const TRKAPP_LocationEvent* event) {
    // Stored before anything is sent, because Gather reads this value back into the report's
    // status block.
    TRKAPP_SetEventValue(static_cast<uint8_t>(event->state));
    if (DirectMode()) {
        TRKAPP_ReportByKind(KindOfEventBits(event->reasons));
        return;
    }
    // Only the reason bits 2 and 4 are told apart here. Reason 4 alone becomes kind 5, whereas
    // direct mode above would report it as kind 8.
    g.eventKind = (event->reasons & (2 | 4)) != 0 ? 5 : 3;
    if (SubmitPosition(PositionGrant::kLocationEvent, TRKAPP_REPORT_REQ_POSITION, g.retries, g.flagByte) == 0) {
        LOC_PostEvent(3);
    }
}

void TRKAPP_OnLocationRequestData(const uint8_t*) {
    if (SubmitPosition(PositionGrant::kLocationData, TRKAPP_REPORT_REQ_POSITION, g.retries, g.flagByte) == 0) {
        // A refusal is answered through the data result and not through the event, since it was
        // data that the engine asked for.
        LOC_PostDataResult(3);
    }
}

bool TRKAPP_ReportByKind(uint32_t kind) {
    TRK_PackedAddress destination{};
    uint8_t flag = 0;
    // Kind 5 has its own destination, read from the second range when the reports start; other
    // kinds except 6 go to the destination of the reporting setting.
    if (kind == 5) {
        destination = PackDestination(g.kind5);
        flag = g.kind5.flag;
    } else if (kind == 6) {
        destination = TRK_PackedAddress{TRK_ADDRESS_FORMAT_MPT1327, 0};
    } else {
        destination = SettingDestination();
        flag = g.destinationFlag;
    }
    // A packed value of 0 means that there is no destination. Answering false ends the grant's
    // attempt without waiting for events from the provider.
    if (destination.value == 0) return false;
    if (DirectMode()) return TRKAPP_SendPositionReport(1, kind, destination, flag);
    const uint16_t options = OptionWord();
    switch (EffectiveMode()) {
        case 1: return (options & kOptionPlainCall) != 0 && TRKAPP_StartPlainCall(destination) != 0;
        case 2:
            // In mode 2 kind 5 goes out as type 3, for which BuildReport leaves the position all
            // zero and sends the status block only.
            return (options & kOptionReports) != 0 &&
                   TRKAPP_SendPositionReport(kind == 5 ? 3 : 2, kind, destination, flag);
        default: return (options & kOptionReports) != 0 && TRKAPP_SendPositionReport(1, kind, destination, flag);
    }
}

bool TRKAPP_SendPositionReport(uint32_t type, uint32_t kind, TRK_PackedAddress destination, uint8_t flag) {
    TRKAPP_PositionReport report;
    // Only the Tier III branch uses this answer. The other branches send the call with its status
    // block even when no position was found.
    const bool include = BuildReport(&report, type, kind);
    uint32_t flags = 0;
    if (!Stunned() && CarriesNotStunned(kind)) flags |= TRKAPP_REPORT_FLAG_NOT_STUNNED;
    // A 24-bit address does not show by itself whether it is to be marked, so the caller's flag
    // decides. For other formats the flag is ignored and the configured range is checked.
    const bool marked = destination.format == TRK_ADDRESS_FORMAT_24BIT ? flag != 0 : TRKAPP_IsIdentInRange(destination);
    if (marked) flags |= TRKAPP_REPORT_FLAG_MARKED;
    if (g.emergency != 0) flags |= TRKAPP_REPORT_FLAG_EMERGENCY;

    if (DirectMode()) {
        TRKAPP_StatusReportCall call;
        FillStatusCall(&call, report, TRKAPP_REPORT_KIND_REPORT, flags, destination, API_GetCurrentSessionUnit());
        return TRKAPP_ProtocolStartStatusReport(&call) != 0;
    }
    if (IsTier3()) {
        if (!TRKAPP_ProtocolHasStatusReport()) return false;
        TRKAPP_DataCall call{};
        call.flags = flags;
        PutDescriptor(call.descriptor, destination);
        // A null report tells the encoder that there is no position to include. The destination
        // travels in the descriptor, so it does not depend on this.
        TRKAPP_CodecEncodeReport(include ? &report : nullptr, call.block, type, TRKAPP_REPORT_KIND_REPORT);
        return TRKAPP_ProtocolStartDataCall(&call) != 0;
    }
    TRKAPP_StatusReportCall call;
    FillStatusCall(&call, report, TRKAPP_REPORT_KIND_REPORT, flags, destination, 0);
    return TRKAPP_ProtocolStartStatusReport(&call) != 0;
}

void TRKAPP_ScheduleReport(TRK_PackedAddress address, uint32_t kind, uint8_t flag) {
    // There is one slot, and a second request before the delay has passed replaces the first. The
    // address, kind and flag are read only when the request is granted.
    g.pending = PendingReport{address, kind, flag};
    EnsureTimer(&g.delay, &DelayExpired);
    OS_TimerStart(g.delay, TRKAPP_REPORT_DELAY_MS);
}

void TRKAPP_ReportToCaller(TRK_PackedAddress address) { TRKAPP_ScheduleReport(address, 2, 0); }

void TRKAPP_OnEmergencyState(uint32_t value) {
    // Any non-zero value counts as 1, so a repeated notice does nothing. Entering the state sends
    // a kind-7 report in direct mode only; otherwise the state just adds the emergency flag to
    // later reports.
    const uint8_t v = value != 0 ? 1 : 0;
    if (v == g.emergency) return;
    g.emergency = v;
    if (v == 1 && DirectMode()) TRKAPP_ReportByKind(7);
}

void TRKAPP_SendStatusDataReport(uint32_t value) {
    SendDataReport(2, static_cast<uint8_t>(value), TRKAPP_ERR_REPORT_NO_BUFFER);
}

void TRKAPP_SendStatusDataReportKind(uint32_t kind) {
    SendDataReport(kind, ReplyAllowed(), TRKAPP_ERR_REPORT_NO_BUFFER_KIND);
}

// ---- reporting setting

void TRKAPP_EncodeReportingSetting(const TRKAPP_ReportingSetting* setting, uint8_t* image) {
    // The stored image is 8 bytes: mode 1, prefix 0x12 and ident 0x3456 become 00 00 00 01 12 34
    // 56 00. TRKAPP_DecodeReportingSetting must stay its exact mirror, as images already stored
    // are read through it.
    be::Put32(image, setting->mode);
    image[4] = setting->prefix;
    image[5] = setting->ident[0];
    image[6] = setting->ident[1];
    image[7] = setting->unused;
}

void TRKAPP_DecodeReportingSetting(const uint8_t* image, TRKAPP_ReportingSetting* setting) {
    setting->mode = be::Get32(image);
    setting->prefix = image[4];
    setting->ident[0] = image[5];
    setting->ident[1] = image[6];
    setting->unused = image[7];
}

void TRKAPP_GetReportingSetting(TRKAPP_ReportingSetting* out) { *out = g.setting; }

void TRKAPP_LoadReportingSetting(void) {
    // Zeroed first, so an item that was never written reads as ident 0 and leads to the configured
    // destination below.
    uint8_t image[TRKAPP_SETTING_REPORTING_SIZE] = {};
    NV_ReadItem(TRKAPP_SETTING_REPORTING, image, sizeof image);
    TRKAPP_DecodeReportingSetting(image, &g.setting);
    g.destinationFlag = 0;
    g.suppress = 0;
    g.destinationValid = TRKAPP_IsPositionAvailableForReports() ? 1 : 0;
    // A stored setting holds only on Tier III and with a non-zero ident. Otherwise the
    // configuration replaces it in memory, provided that a position source exists; the stored item
    // itself is not changed.
    if ((Ident(g.setting) == 0 || !IsTier3()) && g.destinationValid != 0) {
        const uint16_t ident = CfgIdent();
        g.setting.mode = CfgMode();
        g.setting.prefix = static_cast<uint8_t>(CfgPrefix() & 0xFF);
        g.setting.ident[0] = static_cast<uint8_t>(ident >> 8);
        g.setting.ident[1] = static_cast<uint8_t>(ident);
        const uint32_t format = AddressFormat();
        if (format == TRK_ADDRESS_FORMAT_24BIT) {
            g.destinationFlag = CfgFormatFlag() == 1 ? 1 : 0;
        } else {
            g.destinationFlag = TRKAPP_IsIdentInRange(SettingDestination()) ? 1 : 0;
        }
        // The configuration may name no destination either. Reports then stay without one until a
        // setting is received.
        if (ident == 0) g.destinationValid = 0;
    }
    // The request records of kind-0 and position reports are created when
    // first submitted.
    API_SetTrunkedLocationResultHook(&LocationResult);
}

void TRKAPP_StoreReportingSetting(const TRKAPP_ReceivedSetting* received) {
    TRKAPP_ReportingSetting s{};
    // Any mode other than 1 is stored as 0, so a received setting cannot select mode 2. The
    // address is split from the top: 0x123456 gives prefix 0x12 and ident bytes 0x34 and 0x56.
    s.mode = received->mode == 1 ? 1 : 0;
    s.prefix = static_cast<uint8_t>(received->address >> 16);
    s.ident[0] = static_cast<uint8_t>(received->address >> 8);
    s.ident[1] = static_cast<uint8_t>(received->address);
    uint8_t image[TRKAPP_SETTING_REPORTING_SIZE];
    TRKAPP_EncodeReportingSetting(&s, image);
    if (NV_Begin()) {
        NV_WriteItem(TRKAPP_SETTING_REPORTING, image, sizeof image);
        NV_Commit(nullptr);
    }
    // The setting is read back from storage and not taken over directly, so if the write could not
    // begin, the earlier stored setting stays in force. The load also renews the destination's
    // validity and flag.
    TRKAPP_LoadReportingSetting();
}

// ---- received commands and polls

void TRKAPP_OnReportCommand(const TRKAPP_ReportCommand* command) {
    const uint32_t code = TRKAPP_CodecCommandCode(command->data);
    if (g.commandEnable == 0) return;
    switch (code) {
        case 1:
            // Reports asked for by a command go back to the address that sent it, after the delay,
            // and not to the destination of the setting.
            TRKAPP_ScheduleReport(command->address, 1, 0);
            break;
        case 2:
            TRKAPP_ScheduleReport(command->address, 1, 1);
            break;
        case 3: {
            TRKAPP_ReceivedSetting s{};
            TRKAPP_CodecDecodeCommandSetting(command->data, &s);
            TRKAPP_StoreReportingSetting(&s);
            break;
        }
        default:
            break;
    }
}

void TRKAPP_OnReportPoll(const uint8_t* data, uint32_t length) {
    const uint32_t poll = TRKAPP_CodecClassifyPoll(data, length, ReplyAllowed());
    // Class 0 and the 4 of a provider without the operation are ignored, before the poll counts as
    // accepted.
    if (poll == 0 || poll > 3) return;
    TRKAPP_NotifyPollAccepted();
    if (poll == 3) {
        TRKAPP_ReceivedSetting s{};
        TRKAPP_CodecDecodePollSetting(data, &s);
        TRKAPP_StoreReportingSetting(&s);
        return;
    }
    // Poll class 1 is answered with report kind 0 and class 2 with kind 1. Class 3 only changes
    // the setting and sends no report.
    TRKAPP_SendStatusDataReportKind(poll == 1 ? 0 : 1);
}

// ---- listened-value watch

void TRKAPP_StartValueWatch(void) {
    // Dropping the guard and zeroing both values makes the first non-zero value count as a change.
    // This happens even if the listener is already registered; only the registration is skipped
    // then.
    DeleteTimer(&g.guard);
    g.lastValue = 0;
    g.newValue = 0;
    if (g.listening != 0) return;
    if (!CP_AddValueListener(&TRKAPP_OnListenedValue)) {
        SYSERR_Report(TRKAPP_ERR_REPORT_VALUE_LISTENER, SYSERR_HERE(), 0, 0);
        return;
    }
    g.listening = 1;
}

void TRKAPP_StopValueWatch(void) {
    if (g.listening == 0) return;
    CP_RemoveValueListener(&TRKAPP_OnListenedValue);
    g.listening = 0;
}

void TRKAPP_OnListenedValue(const CP_ValueNotice* notice) {
    // The notice is unpacked into a 4-byte message because g may be touched only in the "PERS
    // task". The value is stored big-endian at offset 2, where OnListenedCall expects it.
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &OnListenedCall, 4));
    p[0] = notice->kind;
    p[1] = notice->second;
    be::Put16(p + 2, notice->value);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- location answers

uint32_t TRKAPP_SendLocationAnswer(const TRKAPP_LocationAnswer* answer) {
    // The answer's bytes are a heap block that passes to this sender: keep
    // what fits the data block and free it.
    uint8_t data[kDataBytes];
    const uint32_t length = answer->length < kDataBytes ? answer->length : kDataBytes;
    if (answer->data != nullptr) {
        std::memcpy(data, answer->data.get(), length);
        // The caller's block is freed before any check, so the early returns below do not each
        // have to do it and no refusal leaks it.
        OS_Free(answer->data.get());
    }
    // One answer can be on its way at a time. A second one is refused with event 3 and return
    // value 1, before g.answer is cleared, so the waiting answer is not damaged.
    if (g.answerPending != 0) {
        LOC_PostEvent(3);
        return 1;
    }
    g.answer = PendingAnswer{};
    TRK_PackedAddress destination{};
    uint8_t flag = 0;
    // A destination given with the answer wins and brings its own flag. Without one the setting's
    // destination is used, and if that is missing too the answer ends with event 2 instead of 3.
    if (answer->destination != 0) {
        destination = TRK_PackedAddress{AddressFormat(), answer->destination};
        flag = answer->requestFlag;
    } else {
        if (g.destinationValid == 0 || Ident(g.setting) == 0) {
            LOC_PostEvent(2);
            return 1;
        }
        destination = SettingDestination();
        flag = g.destinationFlag;
    }
    PutDescriptor(g.answer.descriptor, destination);
    g.answer.flags = flag != 0 ? TRKAPP_REPORT_FLAG_MARKED : 0;
    g.answer.dataKind = TRKAPP_REPORT_DATA_KIND_ANSWER;
    // The data block holds at most 176 bytes; a longer answer is cut.
    if (answer->data != nullptr) std::memcpy(g.answer.data, data, length);
    g.answer.length = static_cast<uint16_t>(length);
    if (Submit(TRKAPP_REPORT_REQ_POSITION, &g.answerRequest, &OnAnswerDone, &OnAnswerGranted, g.retries,
               g.flagByte) == 0) {
        LOC_PostEvent(3);
        return 1;
    }
    g.answerPending = 1;
    return 0;
}

void TRKAPP_OnLocationAnswerDone(uint32_t result) {
    if (result == 0) {
        LOC_PostEvent(0);
    } else if (result == 1 || result == 3) {
        LOC_PostEvent(2);
    } else if (result == 2 || result == 4) {
        LOC_PostEvent(3);
    }
    // Cleared for every result, including those that post no event; otherwise one unexpected
    // result would block later answers.
    g.answerPending = 0;
}

// ---- status-report queue

uint32_t TRKAPP_QueueStatusReport(TRKAPP_CallRequest* request) {
    if (!TRKAPP_ProtocolHasStatusReport()) return TRKAPP_REPORT_NOT_SUPPORTED;
    TRKAPP_ReportQueueEntry entry{};
    // The report is copied into the entry, so the queue does not depend on the request once this
    // function has returned.
    std::memcpy(&entry.report, reinterpret_cast<const uint8_t*>(request) + offsetof(TRKAPP_CallRequest, report),
                sizeof entry.report);
    entry.destination.format = request->reportDestFormat;
    entry.destination.high = request->reportDestHigh;
    entry.destination.low = request->reportDestLow;
    entry.destination.flag = request->reportDestGroup;
    // The default is put in at queueing time, so a default received later does not redirect
    // reports that already wait.
    if (entry.destination.low == 0) entry.destination = g.defaultDestination;
    if (g.queueActive == 0) {
        Push(entry);
        g.queueActive = 1;
        g.headRetries = 0;
        SubmitHead();
        // The answer is "queued" even when the submission was refused, because SubmitHead has then
        // started the retry timer and the report is still in the queue.
        return TRKAPP_REPORT_QUEUED;
    }
    if (g.count >= TRKAPP_REPORT_QUEUE_MAX) return TRKAPP_REPORT_QUEUE_FULL;
    if (!Push(entry)) return TRKAPP_REPORT_QUEUE_FULL;
    return TRKAPP_REPORT_QUEUED;
}

bool TRKAPP_SendQueuedReport(void) {
    if (g.count == 0) return false;
    const TRKAPP_ReportQueueEntry& head = g.queue[0];
    if (head.destination.low == 0) return false;
    uint32_t summary_state = 0;
    std::memcpy(&summary_state, reinterpret_cast<const uint8_t*>(&head.report.position) + kSummaryAt,
                sizeof summary_state);
    // A head report whose snapshot holds no position data is not sent. The grant answers 0, and
    // the entry stays at the head until the queue's done callback or the retry limit deals with
    // it.
    if (summary_state == GPS_FIX_NO_DATA) return false;
    const TRK_PackedAddress destination = PackDestination(head.destination);
    const uint32_t flags = head.destination.flag != 0 ? TRKAPP_REPORT_FLAG_MARKED : 0;
    if (IsTier3()) {
        TRKAPP_DataCall call{};
        call.flags = flags;
        PutDescriptor(call.descriptor, destination);
        TRKAPP_CodecEncodeReport(&head.report, call.block, 1, TRKAPP_REPORT_KIND_QUEUED);
        return TRKAPP_ProtocolStartDataCall(&call) != 0;
    }
    TRKAPP_StatusReportCall call;
    FillStatusCall(&call, head.report, TRKAPP_REPORT_KIND_QUEUED, flags, destination, 0);
    return TRKAPP_ProtocolStartStatusReport(&call) != 0;
}

void TRKAPP_OnReportQueueRequestDone(uint32_t result) {
    // Result 0 finishes the head, result 3 waits the long time, and 1, 2 and 4 wait the short
    // time. A result above 4 starts no timer and leaves the queue as it is.
    if (result == 0) {
        TRKAPP_FinishQueuedReport(TRKAPP_REPORT_DELIVERED);
    } else if (result == 3) {
        StartRetry(TRKAPP_REPORT_RETRY_LONG_MS);
    } else if (result <= 4) {
        StartRetry(TRKAPP_REPORT_RETRY_SHORT_MS);
    }
}

void TRKAPP_FinishQueuedReport(uint32_t outcome) {
    // The count belongs to the head, so it starts again at 0 for the report that moves up.
    g.headRetries = 0;
    PERS_ReplyHandler1C3DNoResult(outcome, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    if (g.count > 0) {
        // The ranges overlap, which is why this is memmove and not memcpy. The block keeps its
        // size here and is freed only once the last report is gone.
        std::memmove(g.queue, g.queue + 1, (g.count - 1) * sizeof(TRKAPP_ReportQueueEntry));
        --g.count;
    }
    if (g.count > 0) {
        SubmitHead();
        return;
    }
    if (g.queue == nullptr) {
        SYSERR_Report(TRKAPP_ERR_REPORT_QUEUE_FREED, SYSERR_HERE(), 0, 0);
    } else {
        OS_Free(g.queue);
        g.queue = nullptr;
    }
    g.count = 0;
    g.capacity = 0;
    g.queueActive = 0;
}

void TRKAPP_PostDefaultDestination(const TRKAPP_ReportDestination* destination) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &OnDefaultDestinationCall, 16));
    // Only 9 of the 16 bytes are written below, so the rest is zeroed. The offsets must match
    // those in OnDefaultDestinationCall.
    std::memset(p, 0, 16);
    be::Put32(p, destination->format);
    be::Put16(p + 4, destination->high);
    be::Put16(p + 6, destination->low);
    p[8] = destination->flag;
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_GetDefaultDestination(TRKAPP_ReportDestination* out) { *out = g.defaultDestination; }

void TRKAPP_NotifyPollAccepted(void) {}

void TRKAPP_SendDataMessage(const uint8_t*, uint32_t length) {
    ++g.dataMessages;
    g.dataMessageLength = length;
}

// ---- tests

void TRKAPP_ReportsStateForTest(TRKAPP_ReportsTestState* out) {
    out->queued = g.count;
    out->capacity = g.capacity;
    out->queueActive = g.queueActive != 0;
    out->headRetries = g.headRetries;
    out->retryTimerRunning = g.retry != nullptr && OS_TimerIsRunning(g.retry);
    out->tickRunning = g.tick != nullptr && OS_TimerIsRunning(g.tick);
    out->guardRunning = g.guard != nullptr && OS_TimerIsRunning(g.guard);
    out->delayRunning = g.delay != nullptr && OS_TimerIsRunning(g.delay);
    out->commandEnable = g.commandEnable;
    out->pollEnable = g.pollEnable;
    out->destinationValid = g.destinationValid;
    out->destinationFlag = g.destinationFlag;
    out->suppress = g.suppress;
    out->emergency = g.emergency;
    out->profileLoaded = g.profile.loaded;
    out->lastValue = g.lastValue;
    out->newValue = g.newValue;
    out->dataMessages = g.dataMessages;
    out->dataMessageLength = g.dataMessageLength;
}

void TRKAPP_ReportsSetSubmitForTest(TRKAPP_ReportsSubmit* submit) { g_submit = submit; }

uint32_t TRKAPP_ReportsGrantForTest(uint32_t id) {
    // Runs the callback Submit recorded under this id, so a test can play a grant without the
    // request manager. An id that was never submitted answers 0, the same as a grant that sent
    // nothing.
    if (id < sizeof g_attempts / sizeof g_attempts[0] && g_attempts[id] != nullptr) return g_attempts[id]();
    return 0;
}

void TRKAPP_ReportsSetConfigForTest(const TRKAPP_ReportsConfig* config) {
    g_config_forced = config != nullptr;
    if (config != nullptr) g_config = *config;
}

// Passing 255 returns to the stored protocol, while 0 forces Tier III.
void TRKAPP_ReportsSetProtocolForTest(uint8_t protocol) { g_protocol = protocol; }

void TRKAPP_ReportsSetOptionsForTest(const TRKAPP_OptionsRecord* options) {
    g_options_forced = options != nullptr;
    if (options != nullptr) g_options = *options;
}

void TRKAPP_ReportsSetAddressFormatForTest(uint8_t format) { g_format = format; }
void TRKAPP_ReportsSetStunnedForTest(uint8_t stunned) { g_stunned = stunned; }

const TRKAPP_ReportQueueEntry* TRKAPP_ReportsQueueEntryForTest(uint32_t index) {
    return index < g.count ? &g.queue[index] : nullptr;
}

void TRKAPP_ReportsForgetForTest(void) {
    if (g.listening != 0) CP_RemoveValueListener(&TRKAPP_OnListenedValue);
    // The timers and the queue are released while g still points to them; the assignment of a
    // fresh State below drops those pointers.
    DeleteTimer(&g.delay);
    DeleteTimer(&g.tick);
    DeleteTimer(&g.guard);
    DeleteTimer(&g.retry);
    if (g.queue != nullptr) OS_Free(g.queue);
    g = State{};
    g_block = MakeStartBlock();
    std::memset(g_attempts, 0, sizeof g_attempts);
}

void TRKAPP_StartPendingReport(void) { SendPending(); }

}  // extern "C"
