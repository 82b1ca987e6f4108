// List reports, list edit requests, the data-call state and the
// radio-state journal record (see the header). "PERS task" only; timer
// expiries and the scan side's completion come back as call-messages.
#include "callproc/context/cp_list_reports.h"

#include <cstring>

#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/scan/cp_scan_edit.h"
#include "callproc/transmit/tx_listener.h"
#include "data_services/rds_channel.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kReportBytes = 24;
constexpr uint32_t kEditTimeoutMs = 100;
constexpr uint32_t kDataCallWaitMs = 50;
constexpr uint32_t kRadioStateMs = 50;
constexpr uint8_t kEventRadioStateSet = 7, kEventRadioStateClear = 6;

// List fields (table 0x0110).
constexpr DB_ParamId kListType = 0x011006, kPrio1Mode = 0x011007, kPrio2Mode = 0x011008,
                     kDesignatedMode = 0x01100A, kSelectedTakesPart = 0x01100C, kEditable = 0x011024,
                     kPoolSize = 0x01102C;

struct Edit {
    uint8_t in_progress;
    uint16_t entry;
    uint16_t value;
    uint32_t word;
    uint8_t node;
    uint8_t sub_address;
    uint32_t result;
    uint32_t submitted;  // the scan side's request state: 0 idle, 1 submitted
    OS_Timer* timer;
};

struct DataCall {
    uint8_t active;
    uint8_t pending;
    uint8_t value;
    OS_Timer* timer;
};

struct RadioState {
    uint8_t flag;
    uint8_t notice_sent;
    OS_Timer* timer;
};

Edit g_edit{};
DataCall g_call{};
RadioState g_radio{};

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg + 1); }
uint32_t BodyLength(const OS_Message* msg) { return msg->length > sizeof(OS_Message) ? msg->length - sizeof(OS_Message) : 0; }
uint8_t Byte(const OS_Message* msg, uint32_t at) { return at < BodyLength(msg) ? Body(msg)[at] : 0; }
uint16_t U16(const OS_Message* msg, uint32_t at) { return at + 2 <= BodyLength(msg) ? be::Get16(Body(msg) + at) : 0; }
uint32_t U32(const OS_Message* msg, uint32_t at) { return at + 4 <= BodyLength(msg) ? be::Get32(Body(msg) + at) : 0; }

// A list field read as a one-element array; anything else is a fatal stop.
uint32_t ListField(DB_ParamId id, uint16_t entry) {
    uint32_t v = 0;
    if (DB_ReadArray(nullptr, id, entry, 1, 3, &v, 0) != 1) SYSERR_Fatal(0, id, SYSERR_CALLER());
    return v;
}

bool Editable(uint16_t entry) { return DB_IsLoaded(1) && ListField(kEditable, entry) != 0; }

uint16_t DataServicesValue(uint16_t fallback) {
    uint16_t v = 0;
    return RDS_GetFlagAndValue(&v) != 0 ? v : fallback;
}

// ---- call-message hops into the "PERS task"

void EditDoneCall(void* payload) {
    uint32_t result = 0;
    std::memcpy(&result, payload, sizeof result);
    CP_ListEditDone(result);
}
// The scan side's completion, in the "CP task".
void EditDoneInCp(const uint32_t* result) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &EditDoneCall, sizeof(uint32_t));
    std::memcpy(payload, result, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}
void EditTimeoutCall(void*) { CP_ListEditTimeout(); }
void EditTimerExpired() { OS_PostCall(OS_TASK_PERS, &EditTimeoutCall); }

void StartWaitCall(void* payload) {
    if (g_call.active != 0) return;
    (void)payload;
    if (g_call.timer == nullptr) {
        g_call.timer = OS_TimerCreate([] { OS_PostCall(OS_TASK_PERS, [](void*) { CP_DataCallWaitOver(); }); });
    }
    OS_TimerStart(g_call.timer, kDataCallWaitMs);
    g_call.pending = 1;
    const uint8_t value = *static_cast<const uint8_t*>(payload);
    g_call.value = 0;
    PERS_SendRadioEventOwn(value, 1, 0);
}

void RadioStateExpiredCall(void*) {
    // A change back within the window deleted the timer: nothing to report.
    if (g_radio.timer == nullptr || OS_TimerIsRunning(g_radio.timer)) return;
    OS_TimerDelete(&g_radio.timer);
    PERS_SendMsg1C86(0, g_radio.flag != 0 ? 1 : 2);
    g_radio.notice_sent = 1;
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* record = SMLOG_BeginRecord(CP_DIAG_LOG_TYPE, &cursor);
    if (record == nullptr) return;  // no journal buffer free
    SMLOG_PutU32(&cursor, static_cast<uint32_t>(OS_GetTimeMs()));
    SMLOG_PutPosition(&cursor);
    SMLOG_PutU8(&cursor, g_radio.flag != 0 ? kEventRadioStateSet : kEventRadioStateClear);
    SMLOG_CommitRecord(record);
}

void DataItemReset(uint32_t c) {
    if (c == 0) {
        RDS_ClearPendingItem();
    } else if (c == 1) {
        RDS_RestartPendingItem(8);
    } else {
        SYSERR_Fatal(0, c, SYSERR_CALLER());
    }
}

}  // namespace

extern "C" {

// ---- list report

void CP_SendChannelReport(uint16_t entry, uint8_t node, uint8_t sub_address, uint8_t byte) {
    uint8_t flags[7] = {};
    if (Editable(entry)) {
        const uint32_t type = ListField(kListType, entry);
        const uint32_t members = DB_CountChain011019(entry);
        const bool selected_counts = type >= 1 && type <= 3 && ListField(kSelectedTakesPart, entry) != 0;
        flags[0] = 1;
        flags[1] = type != 2 ? 1 : 0;
        flags[2] = members < ListField(kPoolSize, entry) ? 1 : 0;
        flags[3] = members > (selected_counts ? 1u : 2u) ? 1 : 0;
        flags[4] = ListField(kPrio1Mode, entry) == 3 ? 1 : 0;
        flags[5] = ListField(kPrio2Mode, entry) == 3 ? 1 : 0;
        flags[6] = ListField(kDesignatedMode, entry) == 0 ? 1 : 0;
    }
    uint8_t* m = CP_NewReply(CP_MSG_LIST_REPORT, kReportBytes, node, sub_address);
    be::Put16(m + 12, entry);
    std::memcpy(m + 14, flags, sizeof flags);
    m[21] = byte;
    CP_ForwardReply(m);
}

// ---- list edit

void CP_HandleListEdit(const OS_Message* msg) {
    const uint8_t node = Byte(msg, 0), sub_address = Byte(msg, 1);
    const uint16_t entry = U16(msg, 4), value = U16(msg, 6);
    const uint32_t word = U32(msg, 8);
    if (!Editable(entry)) {
        CP_SendListEditReply(node, sub_address, entry, CP_LIST_EDIT_NOT_EDITABLE, word);
        return;
    }
    // An edit for another list while one is in progress, or any edit while
    // the scan side still works on the stored one, is refused: the stored
    // request stays and its requester gets its own result.
    if ((g_edit.in_progress != 0 && g_edit.entry != entry) || g_edit.submitted != 0) {
        CP_SendListEditReply(node, sub_address, entry, CP_LIST_EDIT_BUSY, word);
        return;
    }
    g_edit.in_progress = 1;
    g_edit.entry = entry;
    g_edit.value = value;
    g_edit.word = word;
    g_edit.node = node;
    g_edit.sub_address = sub_address;
    g_edit.result = 0xFFFFFFFF;
    if (g_edit.timer == nullptr) g_edit.timer = OS_TimerCreate(&EditTimerExpired);
    g_edit.submitted = 1;
    const CP_ScanEditRequest request{entry, value, word, &EditDoneInCp};
    CP_ScanEditPost(&request);
    OS_TimerStart(g_edit.timer, kEditTimeoutMs);
}

void CP_ListEditDone(uint32_t result) {
    if (g_edit.submitted == 0) {
        SYSERR_Report(CP_LIST_EDIT_ERR_STATE, SYSERR_HERE(), result, 0);
        return;
    }
    g_edit.submitted = 0;
    g_edit.result = result;
    CP_SendListEditReply(g_edit.node, g_edit.sub_address, g_edit.entry, result, g_edit.word);
}

void CP_ListEditTimeout(void) {
    g_edit.in_progress = 0;
    if (g_edit.timer != nullptr) OS_TimerStop(g_edit.timer);
    if (CP_GetPendingChannelWord() != 0 && CP_GetPendingListChannel() == g_edit.entry && g_edit.result <= 5) {
        CP_StartChannelOperation44(g_edit.node, g_edit.sub_address, g_edit.entry, nullptr, 1);
    }
}

// ---- data-call state

uint32_t CP_GetChannelFlag(void) { return g_call.active != 0 ? 1 : g_call.pending; }

void CP_StartDataCallWait(uint8_t value) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &StartWaitCall, 1);
    *static_cast<uint8_t*>(payload) = value;
    OS_SendCallMsg(OS_TASK_PERS);
}

void CP_DataCallWaitOver(void) {
    if (g_call.timer != nullptr) OS_TimerStop(g_call.timer);
    g_call.pending = 0;
    if (g_call.active == 0) CP_FinishDataCall();
}

void CP_DataCallStarted(const OS_Message* msg) {
    const uint8_t a = Byte(msg, 0), b = Byte(msg, 1);
    g_call.active = 1;
    g_call.value = b;
    if (g_call.pending != 0) CP_DataCallWaitOver();  // the call is active: nothing finishes
    PERS_SendRadioEventOwn(DataServicesValue(a), 1, g_call.value);
}

void CP_DataCallEnded(void) {
    g_call.active = 0;
    if (g_call.pending == 0) CP_FinishDataCall();
}

// The end is told with the data-call state's own value, cleared by now,
// as the event kind (sub-code 0, the value the call held): the data
// services' entry is a channel entry, not an event kind, and as one (entry
// 1 on a digital channel: kind 1, sub-code 0) the call view would take
// every release for an unknown event.
void CP_FinishDataCall(void) {
    const uint8_t value = g_call.value;
    g_call.value = 0;
    RDS_ClearPendingItem();
    CP_ProcessActivityStop();
    PERS_SendRadioEventOwn(g_call.value, 0, value);
}

void CP_ResetDataCallState(void) {
    if (g_call.timer != nullptr) OS_TimerStop(g_call.timer);
    g_call.active = 0;
    g_call.pending = 0;
    g_call.value = 0;
}

// ---- radio-state journal

void CP_SetRadioStateFlag(uint8_t flag) {
    flag = flag != 0 ? 1 : 0;
    if (flag == g_radio.flag) return;
    g_radio.flag = flag;
    if (g_radio.timer != nullptr && OS_TimerIsRunning(g_radio.timer)) {
        OS_TimerDelete(&g_radio.timer);  // changed back within the window
        return;
    }
    if (g_radio.timer != nullptr) OS_TimerDelete(&g_radio.timer);
    g_radio.timer = OS_TimerCreate([] { OS_PostCall(OS_TASK_PERS, &RadioStateExpiredCall); });
    OS_TimerStart(g_radio.timer, kRadioStateMs);
}

// ---- routing

void CP_DispatchListMessage(const OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_DATA_CONDITION: {
            uint16_t v = 0;
            if (RDS_GetFlagAndValue(&v) != 0) PERS_SendRadioEventOwn(0, 3, v);
            break;
        }
        case CP_MSG_DATA_ITEM16:
            RDS_ClearPendingItem();
            RDS_RestartPendingItem(16);
            break;
        case CP_MSG_DATA_ITEM8: DataItemReset(Byte(msg, 0)); break;  // an event: its value byte
        case CP_MSG_RADIO_STATE_CLEAR: CP_SetRadioStateFlag(0); break;
        case CP_MSG_RADIO_STATE_SET: CP_SetRadioStateFlag(1); break;
        case CP_MSG_DATA_CALL_ENDED: CP_DataCallEnded(); break;
        case CP_MSG_DATA_CALL_STARTED: CP_DataCallStarted(msg); break;
        case CP_MSG_LIST_EDIT: CP_HandleListEdit(msg); break;
        case CP_MSG_LIST_REPORT_REQUEST: CP_SendChannelReport(U16(msg, 4), Byte(msg, 0), Byte(msg, 1), Byte(msg, 6)); break;
        case CP_MSG_LIST_SELECT: CP_HandleListSelect(msg); break;
        case CP_MSG_LIST_ACTIVE_REPORT: CP_HandleListReport(msg); break;
        case CP_MSG_ENTRY_KEY: CP_HandleEntryKey(msg); break;
        case CP_MSG_CALL_STATE: CP_RelayCallState(msg); break;
        default: break;
    }
}

void CP_ListReportsResetForTest(void) {
    if (g_edit.timer != nullptr) OS_TimerDelete(&g_edit.timer);
    if (g_call.timer != nullptr) OS_TimerDelete(&g_call.timer);
    if (g_radio.timer != nullptr) OS_TimerDelete(&g_radio.timer);
    g_edit = Edit{};
    g_call = DataCall{};
    g_radio = RadioState{};
}

}  // extern "C"
