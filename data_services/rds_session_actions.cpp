// Session actions and channel hooks (see the header).
#include "data_services/rds_session_actions.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_status_txn.h"
#include "data_services/rds_stun.h"
#include "data_services/rds_transfer.h"
#include "pers/pers_clock.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Turns events from the rest of the radio into calls on the data services, call processing and the
// channel personality. It keeps no state of its own: the current, queued and kept requests live in
// the modules it calls. A session action arrives as a message, is decoded and runs through one
// switch. A kept request starts as a private copy, is later taken back, reported if wanted and
// freed, while a received status is dressed up as an incoming request and goes through the same
// report call.
constexpr DB_ParamId kParamEntryWord = 0x010700;

// Gives 0 both when image 1 is not loaded and when the parameter does not exist for the entry, so
// a caller cannot tell a missing value from a stored 0.
uint32_t Param(DB_ParamId id, uint32_t entry) {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// A copy of the request object and its incoming record (heap).
RDS_DataRequest* CopyIncoming(const RDS_DataRequest* r) {
    RDS_DataRequest* copy = RDS_NewDataRequest();
    // The byte copy also carries the original's record pointer, which is replaced below with a
    // private record; otherwise the copy would depend on a record that goes when the original
    // does. The request must have a record, which RDS_KeepService2Request checks first.
    std::memcpy(static_cast<void*>(copy), r, sizeof *copy);
    auto* rec = static_cast<RDS_IncomingRecord*>(OS_Malloc(sizeof(RDS_IncomingRecord)));
    std::memcpy(rec, RDS_InRecordOf(r), sizeof *rec);
    copy->record = rec;
    return copy;
}

}  // namespace

extern "C" {

void RDS_HandleSessionAction(const OS_Message* msg) {
    // The action fills bytes 12 to 15, so a message shorter than 16 bytes cannot hold it and is
    // dropped.
    if (msg == nullptr || msg->length < 16) return;
    RDS_OnSessionAction(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
}

void RDS_OnSessionAction(uint32_t action) {
    switch (action) {
        case 0: RDS_Service2Proceed(); break;
        case 1:
            // A dial-string call is released on its own; the other services run on.
            if (RDS_IsDialCallActive() != 0) {
                RDS_EndDialCall();
            } else {
                RDS_AbortAllAndReport(0);
            }
            break;
        case 3:
            // Prepare to leave: a gated request's channel state in the
            // request slots is reset, a busy context ends, every analog
            // transfer is aborted and the dial-string call's flags go.
            if (RDS_IsGatedRequestBusy() != 0) PERS_SlotsReset();
            CP_ContextIsBusy();
            RDS_TransferAbortAll();
            RDS_ResetDialCallFlags();
            break;
        case 4: RDS_AbortService2ForType6(0); break;
        case 5: RDS_AbortService2ForType6(1); break;
        default: break;
    }
}

void RDS_OnChannelLeave(void) {
    CP_EndDataSession(1, 0);
    RDS_StopDataAnswerHold();
}

void RDS_OnDataModeTimeout(void) {
    const RDS_DataRequest* request = RDS_GetCurrentRequest(2);
    // When the timer runs out service 2 may have no current request, or one that is not incoming;
    // both are left alone.
    if (request == nullptr || request->direction != RDS_DIR_INCOMING) return;
    // The abort may free the request and its record: the flag is read first.
    const RDS_IncomingRecord* record = RDS_InRecordOf(request);
    const bool event = record != nullptr && record->flag81 != 0;
    RDS_Service2Abort(0);
    if (event) RDS_PostRadioEvent6();
}

void RDS_LoadDataServiceChannel(uint16_t entry) {
    RDS_LoadChannelDataFlags(entry);
    const bool kind6 = DB_IsEntryKind6(entry) != 0;
    if (kind6) {
        CP_SetupKind6Channel(entry);
    } else {
        // Static, so the address stays valid after this function returns.
        static const PERS_Callbacks1C kNone{{nullptr, nullptr, nullptr}};
        PERS_SetCallbacks1C(&kNone);
    }
    // Mode 35 is switched only if it reads nonzero now: on for a kind 6 entry, off for any other.
    if (PERS_ReadMode35() != 0) {
        if (kind6) {
            PERS_SetMode35On(0, 1, 0);
        } else {
            PERS_SetMode35Off(0, 1, 0);
        }
    }
}

void RDS_Service1NotifyRequester(void) { RDS_Service1Progress(); }

uint8_t RDS_StopAllServices(void) {
    CP_StopDataSession();
    const bool busy = CP_ContextIsBusy();
    bool any = RDS_DropQueued3();
    // The call stands before the ||, because with the operands swapped an earlier true would skip
    // it and leave the second queue full.
    any = RDS_DropQueued4() || any;
    if (RDS_GetCurrentRequest(3) != nullptr) {
        any = true;
        RDS_Service3Abort();
    }
    if (RDS_GetCurrentRequest(4) != nullptr) {
        any = true;
        RDS_Service4Abort();
    }
    if (RDS_GetCurrentRequest(5) != nullptr) {
        any = true;
        RDS_Service5Abort();
    }
    RDS_ResubmitKeptRequest();
    return any ? 1 : (busy ? 1 : 0);
}

void RDS_ResubmitKeptRequest(void) {
    // Taken out first: the report drops any kept copy before it writes.
    RDS_DataRequest* kept = RDS_TakeKeptRequest();
    if (kept == nullptr) return;
    if (RDS_IsReportWanted(kept) != 0) RDS_ReportDataRequest(kept, nullptr, 1);
    // Taking the request out made this function its owner, so it is freed whether or not it was
    // reported.
    RDS_FreeDataRequest(kept);
}

void RDS_KeepService2Request(const RDS_DataRequest* request) {
    if (request == nullptr || request->record.get() == nullptr) return;
    // The earlier copy goes before the new request is judged, so a request that does not qualify
    // still clears it. Only a null request or one without a record leaves it in place.
    RDS_DropKeptRequest();
    const RDS_IncomingRecord* rec = RDS_InRecordOf(request);
    if ((request->report & 1) == 0 || rec->service_type != 0 || rec->flag81 != 0) return;
    if (RDS_IsPendingUnit(rec->word56)) {
        // The unit the last status went to answers: that was its answer.
        RDS_SetPendingUnit(0, 0);
        return;
    }
    RDS_SetKeptRequest(CopyIncoming(request));
}

uint8_t RDS_OfferReceivedStatus(const RDS_ReceivedStatus* status, const uint8_t* name, uint32_t value,
                                uint16_t channel) {
    if (status == nullptr || RDS_GetReportMode() == RDS_REPORT_MODE_OFF) return 0;
    auto* rec = static_cast<RDS_IncomingRecord*>(OS_Calloc(1, sizeof(RDS_IncomingRecord)));
    auto* b = reinterpret_cast<uint8_t*>(rec);
    rec->word0 = status->entry;
    rec->channel = channel;
    const uint16_t entry_word = static_cast<uint16_t>(Param(kParamEntryWord, status->entry));
    std::memcpy(b + 6, &entry_word, sizeof entry_word);
    rec->system_kind = value;
    rec->call_class = 6;
    rec->service_type = 7;
    std::memcpy(b + 28, &status->word20, sizeof status->word20);
    // The name's length at 36 and its first bytes up to the digit count at
    // 39 (the report takes the whole name from its argument).
    const uint8_t name_length = name != nullptr ? name[0] : 0;
    b[36] = name_length;
    // Only bytes 37 and 38 are free before the digit count at 39, so at most two name bytes fit.
    // Without a name the length is 0 and nothing is copied.
    std::memcpy(b + 37, name != nullptr ? name + 1 : b + 37, name_length < 2 ? name_length : 2);
    rec->word56 = status->source;
    char digits[16] = {};
    // A 32-bit source has at most 10 digits, so the limit of 12 does not cut it. Source 1234 puts
    // 4 at byte 39, the digits at 40 to 43 and the closing 0 at 44.
    int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(status->source));
    if (n > static_cast<int>(RDS_OFFER_SOURCE_DIGITS)) n = RDS_OFFER_SOURCE_DIGITS;
    b[39] = static_cast<uint8_t>(n);
    std::memcpy(b + 40, digits, static_cast<size_t>(n));
    b[40 + n] = 0;
    rec->word76 = 0;
    const uint32_t word60 = DB_GetLinkedParam011550(channel);
    std::memcpy(b + 60, &word60, sizeof word60);

    RDS_DataRequest* r = RDS_NewDataRequest();
    r->node = OS_GetLocalNodeId();
    r->sub_address = OS_GetLocalSubAddress();
    r->direction = RDS_DIR_INCOMING;
    r->rank = 7;
    r->priority = 3;
    r->service = 2;
    r->channel = status->entry;
    r->report = 1;
    r->record = rec;
    r->result = 1;
    r->word = 0;
    // The counted name holds at most 255 bytes, so the zeroed buffer still ends in a 0 after the
    // copy.
    char text[256] = {};
    if (name != nullptr) std::memcpy(text, name + 1, name_length);
    RDS_ReportDataRequest(r, text, 1);
    RDS_FreeDataRequest(r);
    return 1;
}

}  // extern "C"
