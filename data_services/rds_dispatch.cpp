// The data-request dispatcher (see the header).
#include "data_services/rds_dispatch.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_store.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_slots.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Passed to CP_EndContext when the service-2 request is done.
constexpr uint32_t kEndService2 = 12;
constexpr uint32_t kFullStun = 2;
constexpr uint32_t kStorageKind = 126;
// Sixteen source values, both ends included, for which an incoming call on system kind 4 wants a
// report.
constexpr uint32_t kDialRangeLow = 0xFFFEE0;
constexpr uint32_t kDialRangeHigh = 0xFFFEEF;
constexpr DB_ParamId kDataRate = 0x015202;
constexpr DB_ParamId kDataOption = 0x015201;
constexpr DB_ParamId kLinkedPersonality = 0x011522;
constexpr DB_ParamId kIndividualForm1 = 0x01050C;
constexpr DB_ParamId kIndividualForm2 = 0x01050D;
constexpr DB_ParamId kGroupCalls = 0x01050E;
// A table row with this value passes without its flag_a being set.
constexpr uint32_t kTable120Plain = 13;

// Holds the requests by service number; index 0 is unused. A request enters through
// RDS_DispatchDataRequest, is classified, and is then either admitted and handed to its service or
// dropped. RDS_OnServiceDone frees the finished one and starts the one waiting behind it. The
// slots refer to heap requests, which RDS_FreeDataRequest releases while clearing the slots that
// name them.
struct Dispatcher {
    RDS_DataRequest* current[RDS_SERVICES + 1] = {};
    // Slot 2 is used as well: HandOver parks a second service-2 request there.
    RDS_DataRequest* queued[RDS_SERVICES + 1] = {};  // services 3 and 4
    RDS_DataRequest* kept = nullptr;                 // a service-2 copy
    uint32_t report_mode = 0;
    uint8_t postback = 0;
    RDS_DispatchView view{};
};
Dispatcher g;

// Reads the nth big-endian word after the header. A word that does not fit in the message reads as
// 0, so a truncated result message names service 0, which no handler accepts.
uint32_t Word(const OS_Message* msg, uint32_t n) {
    const uint32_t at = sizeof(OS_Message) + 4 * n;
    return at + 4 <= msg->length ? be::Get32(reinterpret_cast<const uint8_t*>(msg) + at) : 0;
}

// An entry that does not exist reads as 0, while a database that is not loaded is fatal.
uint32_t ReadParam(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_FATAL_DATA_MODE, id, SYSERR_HERE());
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// The channel's personality (table 0x15 entry), 0xFFFF when none.
uint16_t Personality(uint16_t channel) {
    uint16_t p = 0xFFFF;
    return DB_LookupEntry0105(channel, &p) ? p : 0xFFFF;
}

// Sets the values that Admitted compares. On service 1 the higher rank wins, so sub-kinds 4, 5, 8
// and 9 (rank 9) may displace 6 and 7 (rank 8) but not the reverse. Priorities above 2 are refused
// during an emergency.
void ClassifyOutgoing(RDS_DataRequest* r) {
    r->service = 1;
    switch (RDS_OutRecordOf(r)->sub_kind) {
        case 1: case 2: case 3: r->rank = 1; r->priority = 0; break;
        case 4: case 5: case 8: case 9: r->rank = 9; r->priority = 3; break;
        case 6: case 7: r->rank = 8; r->priority = 3; break;
        default: r->rank = 0; r->priority = 4; break;
    }
}

void Set(RDS_DataRequest* r, uint32_t service, uint32_t rank, uint32_t priority) {
    r->service = service;
    r->rank = rank;
    r->priority = priority;
}

// Chooses service, rank and priority from the call class and service type. Class 1 with service
// type 4, for instance, goes to service 2 with rank 4, and with type 3 it gets rank 7. Service 0
// has no handler, so HandOver frees such a request.
void ClassifyIncoming(RDS_DataRequest* r) {
    const RDS_IncomingRecord* rec = RDS_InRecordOf(r);
    const uint32_t st = rec->service_type;
    const bool st45 = st == 4 || st == 5;
    switch (rec->call_class) {
        case 0: Set(r, 0, 10, 3); break;
        case 1: Set(r, 2, (st == 3 || st == 6) ? 7 : st45 ? 4 : 6, 3); break;
        case 2: Set(r, 4, 6, 3); break;
        case 3: Set(r, 4, 1, 0); break;
        case 4:
            // These three values raise a class 4 call to priority 1, which still passes during an
            // emergency; its rank of 2 is then below the usual 4.
            if (rec->word32 >= 8 && rec->word32 <= 10) {
                Set(r, 3, 2, 1);
            } else {
                Set(r, 3, 4, 3);
            }
            break;
        case 5: Set(r, 3, 3, 2); break;
        case 6: Set(r, 2, st45 ? 5 : 7, 3); break;
        default: Set(r, 0, 0, 4); break;
    }
    // The report bit starts at 0 and is raised just for service-2 calls of direction 1: on system
    // kind 0 when the database flag is clear, on kind 4 when the source lies in the range above.
    if (r->service == 2 && rec->direction == 1) {
        if (rec->system_kind == 0) {
            r->report = DB_GetFlag012215() != 0 ? 0 : 1;
        } else if (rec->system_kind == 4 && rec->word56 >= kDialRangeLow && rec->word56 <= kDialRangeHigh) {
            r->report = 1;
        }
    }
}

bool StunnedFully() {
    uint32_t stun = 0;
    return (SIG_ReadStunState(&stun) && stun == kFullStun) || DB_GetCachedFlag() != 0;
}

// Decides whether a request may start or wait. Equal ranks pass on services 1 to 4; the sense of
// the comparison differs by service.
bool Admitted(const RDS_DataRequest* r) {
    if (RDS_IsEmergencyActive() && r->priority > 2) return false;
    if (r->direction == RDS_DIR_OUTGOING) {
        const RDS_DataRequest* cur = g.current[1];
        // A lower rank loses to the current request only while service 1 is busy.
        return !(RDS_Service1IsBusy() && cur != nullptr && r->rank < cur->rank);
    }
    // A full stun blocks incoming calls of priority 3. Classes 3 and 5, with priorities 0 and 2,
    // still get through.
    if (r->priority == 3 && StunnedFully()) return false;
    const RDS_DataRequest* cur = r->service <= RDS_SERVICES ? g.current[r->service] : nullptr;
    switch (r->service) {
        case 3:
        // Here the higher rank wins: a class 5 call (rank 3) is refused while an ordinary class 4
        // call (rank 4) is current, but the reverse is admitted.
        case 4: return !(cur != nullptr && r->rank < cur->rank);
        // Here the lower rank wins: with a rank 6 request current, rank 7 is refused and rank 4
        // passes. While service 2 is waiting, rank does not matter.
        case 2: return !(cur != nullptr && !RDS_Service2IsWaiting() && r->rank > cur->rank);
        default: return true;
    }
}

// A request that waits behind the current one of service 3 or 4.
void Queue(RDS_DataRequest* r, void (*begin)(RDS_DataRequest*), void (*abort)(void)) {
    const uint32_t s = r->service;
    if (g.current[s] == nullptr) {
        g.current[s] = r;
        begin(r);
        return;
    }
    // The current request is told to stop but keeps its slot until its done message arrives;
    // RDS_OnServiceDone then begins the newcomer. An older waiting request gives way to it, so one
    // at most waits per service.
    abort();
    if (g.queued[s] != nullptr) RDS_FreeDataRequest(g.queued[s]);
    g.queued[s] = r;
}

// Takes ownership of the request, which may already be freed on return. The result is true even
// for a service without a handler, as it says that the request was admitted, not that it began.
bool HandOver(RDS_DataRequest* r) {
    switch (r->service) {
        case 1: RDS_Service1Begin(r); break;
        case 2:
            // One service-2 request at a time: a second one waits (replacing
            // an older waiting one) and begins at the current one's end, so
            // its channel context never starts while the first one runs.
            if (g.current[2] == nullptr) {
                g.current[2] = r;
                RDS_Service2Begin(r);
            } else {
                if (g.queued[2] != nullptr) RDS_FreeDataRequest(g.queued[2]);
                g.queued[2] = r;
            }
            break;
        case 3: Queue(r, RDS_Service3Begin, RDS_Service3Abort); break;
        case 4: Queue(r, RDS_Service4Begin, RDS_Service4Abort); break;
        default: RDS_FreeDataRequest(r); break;
    }
    return true;
}

// Deals with a refused request and returns false for the dispatcher to pass on. The report comes
// first because it reads the request, which is afterwards given to service 5 or freed. Service 5
// takes an incoming one if its slot is empty.
bool Drop(RDS_DataRequest* r) {
    if (RDS_IsReportWanted(r) != 0) {
        const char* digits = nullptr;
        if (r->direction == RDS_DIR_INCOMING) digits = reinterpret_cast<const char*>(RDS_InRecordOf(r)->digits);
        RDS_ReportDataRequest(r, digits, 0);
    }
    if (r->direction == RDS_DIR_INCOMING && g.current[5] == nullptr) {
        g.current[5] = r;
        RDS_Service5Begin(r);
    } else {
        RDS_FreeDataRequest(r);
    }
    return false;
}

// The next queued request of service 3 or 4 begins.
void BeginQueued(uint32_t s, void (*begin)(RDS_DataRequest*)) {
    RDS_DataRequest* next = g.queued[s];
    g.queued[s] = nullptr;
    g.current[s] = next;
    if (next != nullptr) begin(next);
}

void FreeCurrent(uint32_t s) {
    RDS_DataRequest* r = g.current[s];
    g.current[s] = nullptr;
    if (r != nullptr) RDS_FreeDataRequest(r);
}

// Call processing's post-back: its word reaches the "PERS task" as a call.
void PostBackStep(void* payload) {
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    g.postback = 1;
    g.view.postback_word = word;
}
// Copies the word into the call-message, so the caller's variable need not outlive this call.
void PostBack(const uint32_t* decision) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, PostBackStep, sizeof(uint32_t));
    std::memcpy(p, decision, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}
bool g_postback_registered = false;  // once per run: the gate keeps its listeners

uint32_t DirectionCode(uint32_t system_kind) {
    switch (system_kind) {
        case 0: return 0;
        case 1: case 2: return system_kind;
        case 4: return 4;
        default: return 6;
    }
}

// Builds the call-list message from the incoming record. The code tests run in order: class 2 or 3
// with service type 0 or 1 gives 5 even when bytes36[0] is set, class 5 with type 0 gives 3, and
// the remaining calls give 1 or 0 by that byte.
void ForwardCallList(const RDS_IncomingRecord* rec) {
    const uint32_t cls = rec->call_class;
    const uint32_t st = rec->service_type;
    uint32_t code = 0;
    uint32_t addressing = rec->direction;  // the address class
    if ((cls == 2 || cls == 3) && st <= 1) {
        code = 5;
    } else if (cls == 5 && st == 0) {
        code = 3;
    } else if (rec->bytes36[0] != 0) {
        code = 1;
    }
    // Classes above 6 replace the direction with 4.
    if (cls > 6) addressing = 4;
    auto* m = static_cast<uint8_t*>(OS_Malloc(RDS_CALL_LIST_BYTES));
    std::memset(m, 0, RDS_CALL_LIST_BYTES);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{static_cast<uint16_t>(RDS_CALL_LIST_BYTES), RDS_MSG_CALL_LIST, kStorageKind};
    be::Put32(m + 8, DirectionCode(rec->system_kind));
    be::Put32(m + 12, code);
    be::Put32(m + 16, st == 3 ? 1u : (st == 4 || st == 5) ? 2u : 0u);
    be::Put32(m + 20, addressing);
    be::Put32(m + 24, (rec->addressing == 1 || rec->addressing == 2) ? rec->addressing : 0);
    std::memcpy(m + 28, rec->bytes36, sizeof rec->bytes36);
    std::memcpy(m + 32, rec->block, sizeof rec->block);
    // The count is limited to the array, so a too large value in the record cannot read beyond it,
    // and the message carries the limited count.
    const uint8_t count = rec->digit_count <= sizeof rec->digits ? rec->digit_count : sizeof rec->digits;
    m[52] = count;
    std::memcpy(m + 53, rec->digits, count);
    // The heap buffer goes with the message and is not freed here.
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_CALL_LIST, reinterpret_cast<OS_Message*>(m));
}

// The configuration gates of an incoming data call.
bool IncomingPasses(const RDS_IncomingRecord* rec) {
    const uint16_t personality = Personality(rec->channel);
    if (rec->system_kind == 0) {
        DB_Table120Result row{};
        DB_LookupTable120(ReadParam(kLinkedPersonality, personality), rec->kind, &row);
        // The row must hold 13 or have flag_a set; a zero row fails both tests.
        if (row.value != kTable120Plain && row.flag_a == 0) return false;
    }
    if (rec->call_class != 1 && rec->call_class != 6) return true;
    switch (rec->system_kind) {
        case 0:
            // An individual call by its event form, a group call by its own
            // switch; a call of neither form or class has no gate.
            if (rec->direction == 2) return ReadParam(kGroupCalls, rec->word0) != 0;
            if (rec->direction == 1 && rec->addressing == 1) return ReadParam(kIndividualForm1, rec->word0) != 0;
            if (rec->direction == 1 && rec->addressing == 2) return ReadParam(kIndividualForm2, rec->word0) != 0;
            return true;
        case 2:
        case 4: return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

// Starts from zeros, so the report bit is off and no record is attached, with result preset to 1.
RDS_DataRequest* RDS_NewDataRequest(void) {
    auto* r = static_cast<RDS_DataRequest*>(OS_Malloc(sizeof(RDS_DataRequest)));
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->result = 1;
    return r;
}

// Frees the request with what it owns and accepts null. The text of payload kinds 6 and 7 must go
// before the record, since the record holds its pointer. Clearing the matching slots keeps the
// dispatcher from using the freed request later.
void RDS_FreeDataRequest(RDS_DataRequest* request) {
    if (request == nullptr) return;
    if (request->direction == RDS_DIR_OUTGOING && request->record.get() != nullptr) {
        RDS_OutgoingRecord* rec = RDS_OutRecordOf(request);
        if ((rec->payload.kind == 6 || rec->payload.kind == 7) && rec->payload.text.get() != nullptr) {
            OS_Free(rec->payload.text.get());
        }
    }
    if (request->record.get() != nullptr) OS_Free(request->record.get());
    for (auto& c : g.current) {
        if (c == request) c = nullptr;
    }
    for (auto& q : g.queued) {
        if (q == request) q = nullptr;
    }
    if (g.kept == request) g.kept = nullptr;
    OS_Free(request);
}

// The request's own report bit counts unless reports are switched off as a whole.
uint8_t RDS_IsReportWanted(const RDS_DataRequest* request) {
    if (request == nullptr) return 0;
    return RDS_GetReportMode() != RDS_REPORT_MODE_OFF ? (request->report & 1) : 0;
}

void RDS_DropKeptRequest(void) {
    if (g.kept == nullptr) return;
    RDS_DataRequest* kept = g.kept;
    g.kept = nullptr;
    RDS_FreeDataRequest(kept);
}

// Wraps an outgoing payload in a heap record and dispatches it. The copy is shallow: for payload
// kinds 6 and 7 the text pointer passes to the record, is freed with the request, and must
// therefore be a heap block the caller no longer frees.
void RDS_SubmitDataRequest(uint32_t node, uint32_t sub_address, uint16_t channel, const RDS_RequestPayload* payload,
                           uint32_t kind, uint32_t sub_kind, RDS_DataProgressFn* progress,
                           RDS_DataResultFn* result_fn, uint32_t extra, void* user) {
    auto* rec = static_cast<RDS_OutgoingRecord*>(OS_Malloc(sizeof(RDS_OutgoingRecord)));
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    std::memcpy(&rec->payload, payload, sizeof rec->payload);
    rec->kind = kind;
    rec->sub_kind = sub_kind;
    rec->user = user;
    rec->progress = progress != nullptr ? OS_FnToU32(progress) : 0;
    rec->result_fn = result_fn != nullptr ? OS_FnToU32(result_fn) : 0;
    rec->extra = extra;
    CP_NoteDataRequest(channel, static_cast<uint8_t>(payload->word8), payload->kind);
    // On refusal the result function runs before this call returns, with result 1; by then the
    // record may be gone.
    if (!RDS_DispatchDataRequest(node, sub_address, channel, rec, RDS_DIR_OUTGOING) && result_fn != nullptr) {
        result_fn(user, 1, RDS_DROP_DETAIL);
    }
}

// Takes over the heap record, which is freed with the request, so the caller must not use it
// afterwards. Returns false when the request was refused.
bool RDS_DispatchDataRequest(uint32_t node, uint32_t sub_address, uint16_t channel, void* record,
                             uint32_t direction) {
    RDS_DataRequest* r = RDS_NewDataRequest();
    r->node = node;
    r->sub_address = sub_address;
    r->direction = direction;
    r->channel = channel;
    r->record = record;
    if (direction == RDS_DIR_OUTGOING) {
        ClassifyOutgoing(r);
    } else {
        ClassifyIncoming(r);
    }
    if (!Admitted(r)) return Drop(r);
    return HandOver(r);
}

void RDS_OnIncomingDataCall(uint32_t node, uint32_t sub_address, const RDS_IncomingRecord* record) {
    if (IncomingPasses(record)) {
        // The request needs a record of its own to free. The caller's stays valid for the call
        // list below, which also receives the calls that the gates turned away.
        auto* copy = static_cast<RDS_IncomingRecord*>(OS_Malloc(sizeof(RDS_IncomingRecord)));
        std::memcpy(copy, record, sizeof *copy);
        RDS_DispatchDataRequest(node, sub_address, record->channel, copy, RDS_DIR_INCOMING);
    }
    ForwardCallList(record);
}

// Turns an incoming request into an item of the received message store. The kept request is freed
// first, so the request passed in must not be that one. The view counts the call even for a null
// or outgoing request, for which nothing further is built.
void RDS_ReportDataRequest(const RDS_DataRequest* request, const char* digits, uint32_t flag) {
    RDS_DropKeptRequest();
    g.view.reports++;
    g.view.last_report_service = request != nullptr ? request->service : 0;
    if (request == nullptr || request->direction != RDS_DIR_INCOMING || request->record.get() == nullptr) return;
    const RDS_IncomingRecord* rec = RDS_InRecordOf(request);
    // The received message store's item of the call: the source with its
    // address text (the block) and its name, the report and flag bytes, the
    // kind by service type, and the channel with its byte 6.
    static RDS_ReportRecord r;
    r = RDS_ReportRecord{};
    r.add = 1;
    r.addrValue = rec->word56;
    r.partyWord = rec->word56;
    // The text length comes from the record itself and is limited to the size of the block.
    const uint8_t block_length = rec->bytes36[3] < sizeof rec->block ? rec->bytes36[3] : sizeof rec->block;
    std::memcpy(r.partyText, rec->block, block_length);
    r.partyTextLength = block_length;
    char name[sizeof r.name + 1] = {};
    uint32_t name_length = 0;
    uint16_t row = 0xFFFF;
    if (DB_IsLoaded(1)) {
        UILIST_FormatPartyName(rec->word56, Personality(rec->channel), name, sizeof r.name, &name_length, &row);
    }
    // With no name in the directory, system kind 0 shows the address text and other kinds the
    // source in decimal, for example 1201 as "1201".
    if (name_length == 0) {
        if (rec->system_kind == 0) {
            name_length = block_length;
            std::memcpy(name, rec->block, block_length);
        } else {
            const int n = std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(rec->word56));
            name_length = n > 0 ? static_cast<uint32_t>(n) : 0;
        }
    }
    // Leaves room for the terminating zero, which the reset of r has already put there.
    if (name_length > sizeof r.name - 1) name_length = sizeof r.name - 1;
    std::memcpy(r.name, name, name_length);
    r.nameLength = static_cast<uint8_t>(name_length);
    r.reportWord = request->report & 1u;
    r.notifyArg = static_cast<uint8_t>(flag);
    // Cuts the text one byte short of the field, so the zeroed last byte still ends it.
    const auto short_text = [](const char* text, uint32_t length) {
        const uint32_t n = length < sizeof r.shortText - 1 ? length : sizeof r.shortText - 1;
        std::memcpy(r.shortText, text, n);
        r.shortLength = static_cast<uint8_t>(n);
    };
    // Service type 7 takes its short text from the digits handed in, type 0 from the database
    // entry. A type not listed here, or a type 0 call without an entry, leaves the selector at 0.
    switch (rec->service_type) {
        case 1: r.selector = 2; break;
        case 4: case 5: r.selector = 1; break;
        case 6:
            r.selector = 5;
            r.textWord = rec->word76;
            break;
        case 7:
            r.selector = 4;
            if (digits != nullptr) short_text(digits, static_cast<uint32_t>(strnlen(digits, sizeof r.shortText - 1)));
            break;
        case 0:
            if (rec->system_kind == 0 && rec->kind != 0) {
                char text[sizeof r.shortText] = {};
                RDS_FormatEntryText(rec->channel, rec->kind, 0, sizeof text, text);
                r.selector = 4;
                short_text(text, static_cast<uint32_t>(strnlen(text, sizeof text)));
            }
            break;
        default: break;
    }
    r.value220 = request->channel;
    r.configEntry = request->channel;
    r.byte224 = rec->byte6;
    RDS_BuildReportRecord(&r);
}

// Ends a service-1 request. The function and its user pointer are read before the request is
// freed, because they lie in its record; the callback therefore runs with the request already
// gone. A null request skips the callback but still goes through the remaining steps.
void RDS_CompleteOutgoing(RDS_DataRequest* r, uint32_t result, uint32_t word, bool end_context) {
    if (r != nullptr) {
        const RDS_OutgoingRecord* rec = RDS_OutRecordOf(r);
        RDS_DataResultFn* fn = RDS_ResultFnOf(rec);
        void* user = rec->user.get();
        RDS_FreeDataRequest(r);
        if (fn != nullptr) fn(user, result, word);
    }
    if (end_context) CP_EndContext(RDS_END_CONTEXT_DONE);
    // While another data request is pending, no result message is posted.
    if (!CP_HasPendingDataRequest()) {
        uint8_t m[RDS_SERVICE_DONE_BYTES] = {};
        *reinterpret_cast<OS_Message*>(m) =
            OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_SERVICE1_RESULT, OS_MSG_KIND_QUEUED};
        be::Put32(m + 8, 1);
        be::Put32(m + 12, result);
        be::Put32(m + 16, word);
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
    }
}

// Handles the end of a service, named by the first word of the message. It releases the finished
// request and, for services 2 to 4, begins the waiting one.
void RDS_OnServiceDone(const OS_Message* msg) {
    const uint32_t service = Word(msg, 0);
    const uint32_t result = Word(msg, 1);
    const uint32_t word = Word(msg, 2);
    switch (service) {
        case 1: {
            RDS_DataRequest* r = g.current[1];
            // The slot is emptied before completion, so the result callback sees no current
            // service-1 request.
            g.current[1] = nullptr;
            RDS_CompleteOutgoing(r, result, word, true);
            break;
        }
        case 2: {
            FreeCurrent(2);
            // The ended request's context goes first: the waiting request's
            // context then starts on its own (RDS_Service2Start).
            CP_EndContext(kEndService2);
            RDS_DataRequest* next = g.queued[2];
            g.queued[2] = nullptr;
            if (next != nullptr) {
                g.current[2] = next;
                RDS_Service2Begin(next);
            }
            break;
        }
        case 3:
            FreeCurrent(3);
            BeginQueued(3, RDS_Service3Begin);
            break;
        case 4:
            RDS_EmergencyContinue();
            FreeCurrent(4);
            BeginQueued(4, RDS_Service4Begin);
            break;
        case 5: FreeCurrent(5); break;
        // A message too short to hold its first word also ends up here, as service 0.
        default: SYSERR_Report(RDS_ERR_UNKNOWN_SERVICE, SYSERR_HERE(), service, result); break;
    }
}

void RDS_OnService1Result(const OS_Message* msg) {
    // The slot-record module is not there yet: the outcome is kept.
    g.view.service1_result = Word(msg, 1);
    g.view.service1_word = Word(msg, 2);
    g.view.service1_results++;
}

// Passes outcome 0 of a session to the service named in the first word. The two functions below do
// the same for outcomes 2 and 1.
void RDS_OnSessionResult0(const OS_Message* msg) {
    switch (Word(msg, 0)) {
        case 1: {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message);
            RDS_SessionDoneResult r{};
            // The extra fields take 15 bytes after the header: the service word, two flags, a
            // 16-bit value, a 32-bit word and three bytes. A shorter message gives service 1 a
            // result of zeros.
            if (msg->length >= sizeof(OS_Message) + 15) {
                r.flag1 = b[4];
                r.flag2 = b[5];
                r.value = be::Get16(b + 6);
                r.word = be::Get32(b + 8);
                std::memcpy(r.bytes, b + 12, sizeof r.bytes);
            }
            RDS_Service1SessionResult0(&r);
            break;
        }
        case 2: RDS_Service2SessionResult0(); break;
        case 3: RDS_Service3Result(0); break;
        case 4: RDS_Service4Result(0); break;
        case 5: RDS_Service5Result(0); break;
        default: break;
    }
}

void RDS_OnSessionResult2(const OS_Message* msg) {
    switch (Word(msg, 0)) {
        case 1: RDS_Service1SessionResult2(); break;
        case 2: RDS_Service2SessionResult2(); break;
        case 3: RDS_Service3Result(2); break;
        case 4: RDS_Service4Result(2); break;
        case 5: RDS_Service5Result(2); break;
        default: break;
    }
}

void RDS_OnSessionResult1(const OS_Message* msg) {
    switch (Word(msg, 0)) {
        // Service 1 also receives the second word with this outcome.
        case 1: RDS_Service1SessionResult1(Word(msg, 1)); break;
        case 2: RDS_Service2SessionResult1(); break;
        case 3: RDS_Service3Result(1); break;
        case 4: RDS_Service4Result(1); break;
        case 5: RDS_Service5Result(1); break;
        default: break;
    }
}

// The last three arguments are ignored; the result is that of the slot allocation.
uint8_t RDS_StartDataTransaction(uint32_t context, const PERS_SlotCallbacks* callbacks, uint32_t, uint32_t,
                                 uint32_t) {
    return PERS_SlotAlloc(context, callbacks);
}

// Stops the running services and returns true if one was running; dropped waiting requests do not
// count. The waiting requests of services 3 and 4 go first, so that the end of the aborted ones
// finds nothing to begin.
bool RDS_AbortAllServices(uint32_t flag) {
    bool any = false;
    for (uint32_t s : {3u, 4u}) {
        if (g.queued[s] != nullptr) {
            RDS_FreeDataRequest(g.queued[s]);
            g.queued[s] = nullptr;
        }
    }
    if (g.current[2] != nullptr) {
        any = true;
        RDS_Service2Abort(flag);
    }
    if (g.current[3] != nullptr) {
        any = true;
        RDS_Service3Abort();
    }
    if (g.current[4] != nullptr) {
        any = true;
        RDS_Service4Abort();
    }
    if (g.current[5] != nullptr) {
        any = true;
        RDS_Service5Abort();
    }
    if (RDS_Service1IsBusy()) {
        any = true;
        // Service 1 is stopped through its query function, with the flag as the first argument.
        RDS_Service1Query(flag, 0, nullptr);
    }
    return any;
}

bool RDS_AbortAllAndReport(uint32_t flag) {
    CP_StopDataSession();
    return RDS_AbortAllServices(flag);
}

// Stops the data session and drops the requests waiting for services 3 and 4. Requests already
// running keep their slots here.
void RDS_StopAndReleaseAll(void) {
    CP_StopDataSession();
    RDS_DropQueued3();
    RDS_DropQueued4();
}

// Sets the slots to null without freeing what they held, so it belongs where no request is
// outstanding. The report mode keeps its value.
void RDS_InitDataServices(void) {
    for (uint32_t s = 1; s <= RDS_SERVICES; ++s) {
        g.current[s] = nullptr;
        g.queued[s] = nullptr;
    }
    g.kept = nullptr;
    g.postback = 0;
    RDS_Service1Reset();
    RDS_Service2Reset();
    RDS_Service3Reset();
    RDS_Service4Reset();
    RDS_Service5Reset();
    RDS_ResetCallRequest();
    RDS_ResetChannelDataFlags();
    if (!g_postback_registered) {
        g_postback_registered = true;
        PERS_PostToCpTask(PostBack);
    }
}

// Answers with the data settings from the database. Stored modes 1, 2 and 4 are sent as 0, 1 and
// 4; another value is fatal, and so is a missing entry, which reads as 0. The message argument is
// not used, which lets RDS_HandleFeatureFlags pass null.
void RDS_OnDataSettingsQuery(const OS_Message*) {
    uint32_t mode = 0;
    switch (ReadParam(RDS_PARAM_DATA_MODE, 0)) {
        case 1: mode = 0; break;
        case 2: mode = 1; break;
        case 4: mode = 4; break;
        default: SYSERR_Fatal(RDS_FATAL_DATA_MODE, ReadParam(RDS_PARAM_DATA_MODE, 0), SYSERR_HERE());
    }
    uint8_t m[RDS_DATA_SETTINGS_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_DATA_SETTINGS, OS_MSG_KIND_QUEUED};
    be::Put32(m + 12, mode);
    m[16] = static_cast<uint8_t>(ReadParam(kDataRate, 0));
    m[17] = static_cast<uint8_t>(ReadParam(kDataOption, 0) & 1);
    const uint8_t flag = DB_GetFlag012215() != 0 ? 1 : 0;
    // The same flag fills both bytes.
    m[18] = flag;
    m[19] = flag;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void RDS_HandleFeatureFlags(uint32_t) { RDS_OnDataSettingsQuery(nullptr); }

RDS_DataRequest* RDS_GetCurrentRequest(uint32_t service) {
    return service >= 1 && service <= RDS_SERVICES ? g.current[service] : nullptr;
}
// Replaces the pointer without freeing the earlier request, which remains the caller's concern.
// Numbers outside 1 to RDS_SERVICES are ignored.
void RDS_SetCurrentRequest(uint32_t service, RDS_DataRequest* request) {
    if (service >= 1 && service <= RDS_SERVICES) g.current[service] = request;
}
RDS_DataRequest* RDS_GetQueuedRequest(uint32_t service) {
    return service >= 1 && service <= RDS_SERVICES ? g.queued[service] : nullptr;
}
bool RDS_DropQueued3(void) {
    // Noted before the free, which accepts null and empties the slot itself.
    const bool any = g.queued[3] != nullptr;
    RDS_FreeDataRequest(g.queued[3]);
    return any;
}
bool RDS_DropQueued4(void) {
    const bool any = g.queued[4] != nullptr;
    RDS_FreeDataRequest(g.queued[4]);
    return any;
}
RDS_DataRequest* RDS_GetKeptRequest(void) { return g.kept; }
// Ownership passes to the caller, who must free the request.
RDS_DataRequest* RDS_TakeKeptRequest(void) {
    RDS_DataRequest* r = g.kept;
    g.kept = nullptr;
    return r;
}
void RDS_SetKeptRequest(RDS_DataRequest* copy) {
    // Without this test, setting the same copy again would free it and then store the dead
    // pointer.
    if (copy == g.kept) return;
    RDS_DropKeptRequest();
    g.kept = copy;
}
// Gives 1 when a post-back has arrived since the last initialisation and its latest word was 1.
// The separate flag keeps a word from before the initialisation from counting.
uint8_t RDS_GetPostbackFlag(void) { return g.postback != 0 && g.view.postback_word == 1 ? 1 : 0; }
uint32_t RDS_GetReportMode(void) { return g.report_mode; }
void RDS_SetReportMode(uint32_t mode) { g.report_mode = mode; }


void RDS_GetDispatchView(RDS_DispatchView* out) { *out = g.view; }

}  // extern "C"
