// The received data router (0x0C37).
#include "data_services/rds_router.h"

#include "data_services/rds_store.h"

#include "data_services/rds_stun.h"

#include <cstring>

#include "callproc/cp_radio_services.h"

#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_session_job.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"

namespace {

// Each 0x0C37 message is decoded into the shared indication g_ind, from which a record is built on
// the stack. That record is offered first to the alarm, then to a waiting data session job, and is
// classified and passed on only when neither takes it. The classifiers read the record and g_ind
// together, so g_ind must hold the indication the record belongs to; for a record built elsewhere,
// RDS_SetLastReceivedData has to run first. The builder leaves class and service type at 0, and
// some classifier branches rely on that by setting nothing.
constexpr DB_ParamId kParamStatusList = 0x011522;
constexpr DB_ParamId kParamAlarmSource = 0x019203;
constexpr DB_ParamId kParamConfigForm1 = 0x011510;
constexpr DB_ParamId kParamConfigForm2 = 0x011511;
constexpr uint32_t kStatusCodeAnswer = 12;
constexpr uint32_t kStatusCodeAlarm = 13;

// Keeps its content after the handler returns, until the next accepted message or the setter
// overwrites it.
RDS_ReceivedDataInd g_ind{};

// Returns 0 with ok false when the database is not loaded or the entry does not exist, so callers
// must test ok to tell a stored 0 from a missing one.
uint32_t Read(DB_ParamId id, uint32_t entry, bool* ok) {
    *ok = DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry);
    return *ok ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

uint8_t Clamp(uint8_t count) { return count < RDS_DIGIT_FIELD_BYTES ? count : RDS_DIGIT_FIELD_BYTES; }

// The decimal value of the digits (characters '0'..'9'; anything else ends
// the number).
uint32_t DecimalOf(const uint8_t* digits, uint8_t count) {
    // The digits "0123" give 123, and a field that starts with anything but a digit gives 0.
    // Thirteen digits can exceed 32 bits; the value then wraps modulo 2^32.
    uint32_t v = 0;
    for (uint32_t i = 0; i < Clamp(count); ++i) {
        if (digits[i] < '0' || digits[i] > '9') break;
        v = v * 10 + static_cast<uint32_t>(digits[i] - '0');
    }
    return v;
}

void SetClass(RDS_IncomingRecord* r, uint32_t cls, uint32_t sub) {
    r->call_class = cls;
    r->service_type = sub;
}

// While the emergency alarm is active it takes the indication; true when it
// did.
bool AlarmTakes(const RDS_IncomingRecord& r) {
    if (!RDS_IsAlarmActive()) return false;
    // An active alarm consumes the indication whether it matches or not; the match only decides
    // whether the alarm may be aborted as well.
    const uint32_t ev = g_ind.event_type;
    const bool no_status = r.kind == RDS_NO_STATUS_NUMBER;
    // The builder looks up status codes for system kind 0 only. For the other kinds word32 stays
    // 14, so they match through a missing status number or through event 5, not through code 13.
    const bool matches = ((ev == 1 || ev == 2) && g_ind.address_type == 1 && g_ind.address_subtype == 0 &&
                          (no_status || r.word32 == kStatusCodeAlarm)) ||
                         (ev == 5 && g_ind.address_subtype == 3);
    if (matches) {
        // For system kind 3 the sender's number must also equal the alarm source stored for the
        // channel's status list. If either parameter is missing, the alarm goes on.
        if (g_ind.system_kind == 3) {
            bool ok = false;
            const uint32_t list = Read(kParamStatusList, g_ind.channel, &ok);
            bool ok2 = false;
            const uint32_t source = ok ? Read(kParamAlarmSource, list, &ok2) : 0;
            if (ok && ok2 && DecimalOf(g_ind.source_digits, g_ind.source_count) == source) RDS_AlarmAbort();
        } else {
            RDS_AlarmAbort();
        }
    }
    return true;
}

bool JobTakes(const RDS_IncomingRecord& r) {
    if (!RDS_IsWaitingForAnswer()) return false;
    // An indication that fails this test is not the awaited answer: the job keeps waiting and the
    // record goes on to classification.
    if (!((g_ind.address_subtype == 3 || g_ind.event_type == 0) && g_ind.system_kind != 3)) return false;
    uint8_t answer[RDS_JOB_ANSWER_BYTES] = {};
    const bool status = r.kind != RDS_NO_STATUS_NUMBER;
    // Byte 0 is 1 only for a decoded status number whose code is 12. The number itself is widened
    // to 16 bits for bytes 8 and 9, and is 100 there when none was decoded.
    answer[0] = status && r.word32 == kStatusCodeAnswer ? 1 : 0;
    std::memcpy(answer + 4, &g_ind.call_word, 4);
    const uint16_t number = r.kind;
    std::memcpy(answer + 8, &number, 2);
    answer[10] = g_ind.status_coding;
    answer[11] = g_ind.status_a;
    answer[12] = g_ind.status_b;
    RDS_DataJobOnAnswer(answer);
    return true;
}

void ClassifyOther(RDS_IncomingRecord* r) {
    const uint32_t at = g_ind.address_type;
    switch (g_ind.event_type) {
        case 0:
            // Event 0 with any other address type sets nothing and so stays at class 0, service
            // type 0.
            if ((at == 2 || at == 3) && g_ind.address_subtype == 2) {
                SetClass(r, 0, 5);
            } else if (at == 4 || at == 5) {
                SetClass(r, 2, 2);
            }
            break;
        case 3: SetClass(r, RDS_IsEmergencyActive() ? 3 : 2, 0); break;
        case 4: SetClass(r, 6, 6); break;
        case 6: SetClass(r, 6, 2); break;
        case 7: SetClass(r, 6, 3); break;
        case 8: SetClass(r, 6, 4); break;
        default: SetClass(r, 0, 0); break;
    }
}

}  // namespace

extern "C" {

uint8_t DB_DecodeStatusNumber(uint8_t coding, uint8_t a, uint8_t b) {
    if (coding == 1 && a <= 15) return a;
    // A = 4 and B = 7 give 47. The largest result is 99, so 100 cannot be mistaken for a decoded
    // number.
    if (coding == 2 && a <= 9 && b <= 9) return static_cast<uint8_t>(10 * a + b);
    return RDS_NO_STATUS_NUMBER;
}

void RDS_BuildIncomingRecord(const RDS_ReceivedDataInd* ind, RDS_IncomingRecord* r) {
    *r = RDS_IncomingRecord{};
    std::memcpy(r, &ind->call_word, 4);  // the call word over bytes 0..3
    r->channel = ind->channel;
    r->byte6 = static_cast<uint8_t>(DB_GetParam010700(ind->call_word & 0xFFFF));
    r->system_kind = ind->system_kind;
    r->direction = ind->address_type == 1 ? 1 : ind->address_type == 2 || ind->address_type == 3 ? 2 : 0;
    r->addressing = ind->event_type == 1 || ind->event_type == 2 ? ind->event_type : 0;
    r->kind = DB_DecodeStatusNumber(ind->status_coding, ind->status_a, ind->status_b);
    // Code 14 stands unless the table lookup at the end replaces it, which needs system kind 0, a
    // decoded number and a status list for the channel.
    r->word32 = RDS_STATUS_CODE_NONE;
    r->bytes36[0] = ind->status_coding;
    r->bytes36[1] = ind->status_a;
    r->bytes36[2] = ind->status_b;
    r->bytes36[3] = Clamp(ind->source_count);
    std::memcpy(r->block, ind->source_digits, Clamp(ind->source_count));
    // System kind 4 delivers the sender as a binary number, and its status entry is stored in
    // pad60 for RDS_OnReceivedData to read back. Kind 0 leaves word56 at 0; the others parse the
    // digits.
    if (ind->system_kind == 4) {
        r->word56 = ind->source_number;
        const uint16_t entry = DB_GetParam011550(ind->channel);
        std::memcpy(r->pad60, &entry, 2);
    } else if (ind->system_kind != 0) {
        r->word56 = DecimalOf(ind->source_digits, ind->source_count);
    }
    r->digit_count = Clamp(ind->second_count);
    std::memcpy(r->digits, ind->second_digits, Clamp(ind->second_count));
    r->word76 = ind->extra;
    if (ind->system_kind == 0 && r->kind != RDS_NO_STATUS_NUMBER) {
        bool ok = false;
        const uint32_t list = Read(kParamStatusList, ind->channel, &ok);
        if (ok) {
            DB_Table120Result code{};
            DB_LookupTable120(list, r->kind, &code);
            r->word32 = code.value;
        }
    }
}

void RDS_ClassifyByConfig(RDS_IncomingRecord* r) {
    if (r->addressing != 1 && r->addressing != 2) return;
    bool ok = false;
    const uint32_t v = Read(r->addressing == 1 ? kParamConfigForm1 : kParamConfigForm2, r->channel, &ok);
    // A non-zero parameter gives class 1. A zero or missing one gives class 1 for system kind 4
    // and class 6 otherwise.
    SetClass(r, ok && v != 0 ? 1 : r->system_kind == 4 ? 1 : 6, 0);
}

void RDS_ClassifyReceivedStatus(RDS_IncomingRecord* r) {
    const uint32_t code = r->word32;
    const bool group_code = code >= 15 && code <= 21;
    // Address sub-type 1 is decided before the address type and ignores the status code.
    if (g_ind.address_subtype == 1) {
        SetClass(r, RDS_IsEmergencyActive() ? 3 : 2, 1);
        return;
    }
    switch (g_ind.address_type) {
        case 2:
            if (group_code) {
                SetClass(r, 4, 0);
            } else {
                SetClass(r, 1, code == 11 ? 5 : 1);
            }
            break;
        case 3: group_code ? SetClass(r, 4, 0) : SetClass(r, 1, 2); break;
        case 1:
            // Without a status number there is no code to go by, so the channel's configuration
            // decides, as it does for code 13 below. Code 14 and codes above 21 match no branch
            // and leave the class unchanged.
            if (r->kind == RDS_NO_STATUS_NUMBER) {
                RDS_ClassifyByConfig(r);
                break;
            }
            if (code == 0) {
                SetClass(r, 1, 3);
            } else if (code == 1) {
                SetClass(r, 5, 0);
            } else if ((code >= 2 && code <= 10) || group_code) {
                SetClass(r, 4, 0);
            } else if (code == 11) {
                SetClass(r, 1, 4);
            } else if (code == 12) {
                SetClass(r, 1, 0);
            } else if (code == 13) {
                RDS_ClassifyByConfig(r);
            }
            break;
        default: break;
    }
}

void RDS_ClassifyIncoming(RDS_IncomingRecord* r) {
    if (g_ind.event_type == 1 || g_ind.event_type == 2) {
        RDS_ClassifyReceivedStatus(r);
    } else {
        ClassifyOther(r);
    }
    // Runs after classification because it replaces only the service type chosen there; the class
    // stays.
    if (g_ind.system_kind == 4 && g_ind.address_subtype == 2) r->service_type = g_ind.address_type == 1 ? 4 : 5;
}

void RDS_OnReceivedData(OS_Message* msg) {
    // A null or short message is dropped before g_ind is touched, so the previous indication
    // remains the last received.
    if (msg == nullptr || msg->length < RDS_RECEIVED_DATA_BYTES) return;
    RDS_DecodeReceivedData(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message), &g_ind);
    RDS_IncomingRecord r;
    RDS_BuildIncomingRecord(&g_ind, &r);
    if (g_ind.system_kind == 4) {
        // Call processing passes the status entry on to the received
        // message store's visibility mask.
        uint16_t entry = 0;
        std::memcpy(&entry, r.pad60, 2);
        CP_NoteStatusEntry(entry);
    }
    // The job is asked only when no alarm is active, since an active alarm makes AlarmTakes return
    // true.
    if (AlarmTakes(r) || JobTakes(r)) return;
    RDS_ClassifyIncoming(&r);
    if (g_ind.system_kind != 3) RDS_OnIncomingDataCall(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), &r);
    // An individual status or call of classes 0 and 1 goes to the received
    // message store, which drops that party's stored calls on code 14.
    if (g_ind.address_type == 1 && r.call_class <= 1) {
        // The entry is 0 unless the system kind is 4, because the builder fills pad60 for that
        // kind alone.
        uint16_t entry = 0;
        std::memcpy(&entry, r.pad60, sizeof entry);
        RDS_NoteStatusReport(entry, r.word56, r.word32);
    }
    // Texts, and the status commands of system kind 3, go on to their
    // receive paths.
    const uint32_t e = g_ind.event_type;
    if (g_ind.address_subtype == 3) return;
    // Event 5 counts as text only for system kind 3, the kind that skipped the data call dispatch
    // above.
    if (e == 0 || e == 6 || (e == 5 && g_ind.system_kind == 3)) {
        RDS_OnReceivedText(reinterpret_cast<const uint8_t*>(&r));
    } else if ((e == 7 || e == 8) && g_ind.system_kind == 3) {
        RDS_OnReceivedStatusCommand(reinterpret_cast<const uint8_t*>(&r));
    }
}

const RDS_ReceivedDataInd* RDS_GetLastReceivedData(void) { return &g_ind; }
// Copies the indication, so the caller's object need not outlive the call; the pointer must not be
// null.
void RDS_SetLastReceivedData(const RDS_ReceivedDataInd* ind) { g_ind = *ind; }

}
