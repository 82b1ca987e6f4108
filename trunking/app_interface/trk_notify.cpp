// Notifications of the trunking core to the trunked application, the
// application's settings for the core, and the screens' address support.
#include "trunking/app_interface/trk_notify.h"

#include <cstring>

#include "callproc/cp_app_inputs.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

constexpr uint32_t kResumeHunt = 2;

void PutPair(uint8_t* at, const TRK_PackedAddress* pair) {
    be::Put32(at, pair->format);
    be::Put32(at + 4, pair->value);
}

// A record of one u32 word.
void PostWord(void (*poster)(const uint8_t*), uint32_t word) {
    uint8_t record[4];
    be::Put32(record, word);
    poster(record);
}

// Copies a record into a call-message for a task.
void PostBytes(uint32_t task, OS_CallFunction* function, const void* record, uint32_t size) {
    void* payload = OS_AllocCallMsg(task, function, size);
    std::memcpy(payload, record, size);
    OS_SendCallMsg(task);
}

// Copies the text into the record's text field: bytes up to the first zero
// character, at most 32 - width and never more than length, then a zero
// character (already there: the field is zeroed). Answers the length byte:
// the bytes copied, plus one for 16-bit characters.
uint8_t CopyText(uint8_t* field, const uint8_t* text, uint32_t length, uint32_t coding) {
    if (text == nullptr) return 0;
    const uint32_t width = coding == TRK_TEXT_CODING_16BIT ? 2 : 1;
    const uint32_t limit = length < TRK_TEXT_FIELD_BYTES - width ? length : TRK_TEXT_FIELD_BYTES - width;
    uint32_t n = 0;
    while (n < limit) {
        if (width == 1) {
            if (text[n] == 0) break;
        } else if (n % 2 == 0 && text[n] == 0 && (n + 1 >= length || text[n + 1] == 0)) {
            break;
        }
        field[n] = text[n];
        ++n;
    }
    return static_cast<uint8_t>(n + (width == 2 ? 1 : 0));
}

// ---- in the "CP task"

void SelectNetwork(void* payload) {
    TRK_LoadNetworkRecord(*static_cast<const uint8_t*>(payload));
    TRK_LoadCurrentState();  // reads settings item 14 the first time only
    if (TRK_IsTraceSwitchUnset()) TRK_SetTraceSwitches(static_cast<uint16_t>(TRK_GetNetOptionFlags()));
    TRK_InitPacedSignalling();
    TRK_ClearModeOverride();
}

void SetTraceSwitch(void* payload) {
    TRK_SetTraceSwitches(static_cast<uint16_t>(be::Get32(static_cast<const uint8_t*>(payload))));
}

void ConsoleTrace(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    if (be::Get32(p) != 0) {
        TRK_ClearOptionBitsD(TRK_OPTION_TRACE);
    } else {
        TRK_SetOptionBitsD(TRK_OPTION_TRACE);
        TRK_SetTraceLengthLimit(static_cast<uint16_t>(be::Get32(p + 4)));
    }
}

void AddressList(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    TRK_SetAddressList(
        TRK_AddressList{OS_U32ToPtr<TRK_AddressEntry>(be::Get32(p)), static_cast<uint8_t>(be::Get32(p + 4))});
}

void AppOptionByte(void* payload) { TRK_SetAppOptionByte(*static_cast<const uint8_t*>(payload)); }
void CallRequestOption(void* payload) { TRK_SetCallRequestOption(*static_cast<const uint8_t*>(payload)); }

}  // namespace

extern "C" {

// ---- notifications

void TRK_NotifyServiceEvent(uint32_t code) { PostWord(&TRKAPP_PostServiceEvent, code); }

void TRK_NotifyIncomingCall(uint8_t kind, uint8_t value, const uint8_t* descriptor, const TRK_PackedAddress* pair,
                            uint16_t a, uint8_t b, uint8_t c) {
    uint8_t r[TRKAPP_INCOMING_CALL_SIZE] = {};
    r[0] = kind;
    r[1] = value;
    std::memcpy(r + 4, descriptor, TRK_CALL_DESCRIPTOR_BYTES);
    PutPair(r + 56, pair);
    be::Put16(r + 64, a);
    r[66] = b;
    r[67] = c;
    TRKAPP_PostIncomingCall(r);
}

void TRK_NotifyModeRequest(uint32_t request) {
    if (request == 0 && TRK_IsOptionD0Set()) return;
    if (request == 1 && !TRK_IsOptionD0Set()) return;
    PostWord(&TRKAPP_PostModeRequest, request);
    if (request == 0) {
        TRK_SetOptionBitsD(TRK_OPTION_D0);
        CP_PostTrunkedModeFlag(1);
    } else if (request == 1) {
        TRK_ClearOptionBitsD(TRK_OPTION_D0);
        CP_PostTrunkedModeFlag(0);
    }
}

void TRK_NotifyModeRequest8(uint32_t request) {
    if (request > 1) return;
    if (request == 0 && TRK_IsOptionD3Set()) return;
    if (request == 1 && !TRK_IsOptionD3Set()) return;
    PostWord(&TRKAPP_PostModeRequest8, request);
    if (request == 0) {
        TRK_SetOptionBitsD(TRK_OPTION_D3);
    } else {
        TRK_ClearOptionBitsD(TRK_OPTION_D3);
    }
}

void TRK_NotifyTextMessage(const uint8_t* text, uint32_t length, const TRK_PackedAddress* pair, uint16_t value,
                           uint32_t coding) {
    uint8_t r[TRKAPP_TEXT_MESSAGE_SIZE] = {};
    r[32] = CopyText(r, text, length, coding);
    PutPair(r + 36, pair);
    be::Put16(r + 44, value);
    be::Put32(r + 48, coding);
    TRKAPP_PostTextMessage(r);
}

void TRK_NotifyCallStatus(uint32_t status, const TRK_PackedAddress* pair) {
    uint8_t r[TRKAPP_CALL_STATUS_SIZE] = {};
    PutPair(r, pair);
    be::Put32(r + 8, status);
    TRKAPP_PostCallStatus(r);
}

void TRK_NotifyCallInfo(uint32_t kind, uint32_t value, const uint8_t* call_block, uint16_t a,
                        const TRK_PackedAddress* pair) {
    uint8_t r[TRKAPP_CALL_INFO_SIZE] = {};
    be::Put32(r, kind);
    be::Put16(r + 4, a);
    PutPair(r + 8, pair);
    be::Put32(r + 16, value);
    std::memcpy(r + 20, call_block, TRK_CALL_BLOCK_BYTES);
    TRKAPP_PostCallInfo(r);
}

void TRK_NotifyAddressPairs(uint16_t a, uint32_t b, const TRK_PackedAddress* pair_a,
                            const TRK_PackedAddress* pair_b) {
    uint8_t r[TRKAPP_ADDRESS_PAIRS_SIZE] = {};
    be::Put16(r, a);
    be::Put32(r + 4, b);
    PutPair(r + 8, pair_a);
    PutPair(r + 16, pair_b);
    TRKAPP_PostAddressPairs(r);
}

void TRK_NotifyListEvent(uint16_t kind, const uint8_t* descriptor, uint8_t value) {
    uint8_t r[TRKAPP_LIST_EVENT_SIZE] = {};
    be::Put16(r, kind);
    std::memcpy(r + 4, descriptor, TRK_CALL_DESCRIPTOR_BYTES);
    r[56] = value;
    TRKAPP_PostListEvent(r);
}

void TRK_NotifyDataMessage(const uint8_t* descriptor, uint16_t value, const uint8_t* data_block, uint32_t flag) {
    uint8_t r[TRKAPP_DATA_MESSAGE_SIZE] = {};
    std::memcpy(r, descriptor, TRK_CALL_DESCRIPTOR_BYTES);
    be::Put16(r + 52, value);
    std::memcpy(r + 56, data_block, TRK_DATA_BLOCK_BYTES);
    be::Put32(r + 240, flag);
    be::Put32(r + 244, 0);
    TRKAPP_PostDataMessage(r);
}

void TRK_NotifyCallerAddress(const TRK_PackedAddress* pair, uint8_t flags, uint8_t value) {
    uint8_t r[TRKAPP_CALLER_ADDRESS_SIZE] = {};
    PutPair(r, pair);
    r[8] = flags;
    r[9] = value;
    TRKAPP_PostCallerAddress(r);
}

void TRK_NotifyAddressEvent(const TRK_PackedAddress* pair, uint32_t value) {
    uint8_t r[TRKAPP_ADDRESS_EVENT_SIZE] = {};
    PutPair(r, pair);
    be::Put32(r + 8, value);
    TRKAPP_PostAddressEvent(r);
}

void TRK_NotifyTimingParams(uint8_t first_count, uint8_t second_count, uint8_t flag) {
    const uint8_t r[TRKAPP_TIMING_PARAMS_SIZE] = {first_count, second_count, flag};
    TRKAPP_PostTimingParams(r);
}

void TRK_NotifyStunRequest(uint32_t state) { PostWord(&TRKAPP_PostStunState, state); }

void TRK_NotifySiteParams(const uint8_t* record) { TRKAPP_PostSiteParams(record); }

void TRK_NotifyStatusReportData(const uint8_t* descriptor, const uint8_t* data_block) {
    uint8_t r[TRKAPP_STATUS_REPORT_BLOCK_SIZE] = {};
    std::memcpy(r, descriptor, TRK_CALL_DESCRIPTOR_BYTES);
    be::Put32(r + 52, TRK_STATUS_REPORT_TYPE);
    std::memcpy(r + 56, data_block, TRK_DATA_BLOCK_BYTES);
    be::Put32(r + 240, 0);
    TRKAPP_PostStatusReportBlock(r);
}

void TRK_NotifyAck(const TRK_PackedAddress* pair, uint32_t value, uint8_t b) {
    uint8_t r[TRKAPP_ACK_SIZE] = {};
    PutPair(r, pair);
    be::Put32(r + 8, value);
    r[12] = b;
    TRKAPP_PostAck(r);
}

void TRK_NotifyCallProgress(uint32_t code) { PostWord(&TRKAPP_PostCallProgress, code); }

void TRK_NotifyPeerEvent(uint8_t flag, const TRK_PackedAddress* pair, uint16_t value) {
    uint8_t r[TRKAPP_PEER_EVENT_SIZE] = {};
    r[0] = flag;
    PutPair(r + 4, pair);
    be::Put16(r + 12, value);
    TRKAPP_PostPeerEvent(r);
}

void TRK_NotifyTalkgroupList(const uint8_t* entries, uint32_t count) {
    constexpr uint32_t kEntry = 28;
    uint8_t r[TRKAPP_TALKGROUP_LIST_SIZE] = {};
    if (count > TRKAPP_TALKGROUP_LIST_SIZE / kEntry) count = TRKAPP_TALKGROUP_LIST_SIZE / kEntry;
    if (count > 0) std::memcpy(r, entries, count * kEntry);
    TRKAPP_PostTalkgroupList(r);
}

void TRK_NotifyExcludeRecord(const uint8_t* record) { TRKAPP_PostExcludeRecord(record); }

// ---- direct posts to the "PERS task"

void TRK_NotifyRegistered(uint8_t result) {
    if (TRK_GetLastHuntProcedure() == kResumeHunt) return;
    PostBytes(OS_TASK_PERS, &TRKAPP_OnRegistered, &result, 1);
}

void TRK_PostCallEndToApp(void) { OS_PostCall(OS_TASK_PERS, &TRKAPP_OnCallEnd); }

void TRK_PostRequestId5(const uint8_t* record) {
    PostBytes(OS_TASK_PERS, &TRKAPP_OnRequestId5, record, TRK_REQUEST_ID5_BYTES);
}

void TRK_PostFixedEntry(const uint8_t* record88) { TRK_NotifyAddressList88(record88); }

void TRK_NotifyAddressList88(const uint8_t* record) {
    PostBytes(OS_TASK_PERS, &TRKAPP_OnAddressList88, record, TRK_ADDRESS_LIST88_BYTES);
}

void TRK_NotifyAddressList448(const uint8_t* record) {
    PostBytes(OS_TASK_PERS, &TRKAPP_OnAddressList448, record, TRK_ADDRESS_LIST448_BYTES);
}

uint8_t TRK_EmptyResult(void) { return 0; }

// ---- settings from the application

void TRK_PostSelectNetwork(uint8_t index) { PostBytes(OS_TASK_CP, &SelectNetwork, &index, 1); }

void TRK_PostSetTraceSwitch(uint32_t word) {
    uint8_t p[4];
    be::Put32(p, word);
    PostBytes(OS_TASK_CP, &SetTraceSwitch, p, sizeof p);
}

void TRK_PostConsoleTrace(uint32_t off, uint32_t limit) {
    uint8_t p[8];
    be::Put32(p, off);
    be::Put32(p + 4, limit);
    PostBytes(OS_TASK_CP, &ConsoleTrace, p, sizeof p);
}

void TRK_PostAddressList(TRK_AddressEntry* entries, uint32_t count) {
    uint8_t p[8];
    be::Put32(p, OS_PtrToU32(entries));
    be::Put32(p + 4, count);
    PostBytes(OS_TASK_CP, &AddressList, p, sizeof p);
}

void TRK_PostAppOptionByte(uint8_t value) { PostBytes(OS_TASK_CP, &AppOptionByte, &value, 1); }

void TRK_PostCallRequestOption(uint8_t value) { PostBytes(OS_TASK_CP, &CallRequestOption, &value, 1); }

// ---- screen support

uint8_t TRK_ParseDialledAddress(const char* text, TRK_DialledAddress* record) {
    std::memset(record, 0, sizeof *record);
    uint16_t flags = 0;
    const uint8_t result = TRKAPP_ParseDialledAddress(text, &record->prefix, &record->ident, &flags,
                                                      &record->first_value, &record->second_value);
    if (result == TRKAPP_PARSE_ADDRESS) {
        TRK_DecodeAddressFlags(record, flags);
        record->valid = 1;
        return TRK_DIAL_PARSED;
    }
    if (result == TRKAPP_PARSE_EXCHANGE || result == TRKAPP_PARSE_LEFT_OVER) return TRK_DIAL_INCOMPLETE;
    return TRK_DIAL_NOT_ADDRESS;
}

void TRK_DecodeAddressFlags(TRK_DialledAddress* record, uint16_t flags) {
    record->group_flag = (flags & 0x30) == 0x30 ? 1 : 0;
    const uint32_t option = (flags >> 1) & 0x7;
    record->call_kind = option >= 1 && option <= 3 ? 1 : option == 4 ? 2 : 0;
    record->flag5 = (flags & 0x20) != 0 ? 1 : 0;
}

void TRK_FormatDialledAddress(const TRK_DialledAddress* record, uint32_t kind, bool numeric, char* out,
                              uint8_t size) {
    if (size == 0) {
        SYSERR_Report(TRK_ERR_FORMAT_SIZE, SYSERR_HERE(), kind, 0);
        return;
    }
    out[0] = '\0';
    if ((kind != 2 && kind != 3) || record->valid == 0) return;
    if (numeric) {
        TRKAPP_FormatAddressText(record->prefix, record->ident, record->format, record->first_value, kind == 3,
                                 record->second_value, out, size);
        return;
    }
    uint32_t flags = record->call_kind == 1 ? 6 : record->call_kind == 2 ? 8 : 0;
    if (kind == 2) flags |= record->group_flag != 0 ? 0x30 : 0x20;
    TRKAPP_FormatDialText(record->prefix, record->ident, record->format, flags, record->first_value,
                          record->second_value, out, size);
}

void TRK_FormatCallAddress(uint16_t a, uint16_t b, uint32_t flags, char* out, uint8_t size) {
    TRKAPP_FormatDialText(a, b, 1, flags, 0, 0, out, size);
}

bool TRK_IsSelectionIdValid(uint32_t id) { return DB_IsSelectionIdValid(id); }

}  // extern "C"

void TRK_NotifyLinkState(uint32_t state) { TRK_NotifyStunRequest(state); }
