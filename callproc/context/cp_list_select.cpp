// List selection requests and the reply builders (see the header).
#include "callproc/context/cp_list_select.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_reports.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_host.h"
#include "pers/pers_slots.h"
#include "pers/pers_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs list selections as a small state machine and builds the replies and relays that other
// call-processing code sends. A select or report message fills the shared record g and calls
// CP_RunListSelect, which tries the step at once; if the radio is occupied or the step cannot be
// taken, the state stays and a timer brings the call back through the "PERS task". There is one
// record, so a newer request replaces a waiting one. The reply functions do not use g: they
// allocate with CP_NewReply, fill in big-endian fields and finish with CP_ForwardReply.
constexpr uint16_t kNone = 0xFFFF;
constexpr DB_ParamId kChannelList = 0x010700, kChannelWord = 0x010704;
constexpr DB_ParamId kEntryWord = 0x011020, kEntryList = 0x011021, kListTable = 0x0110FF;
constexpr DB_ParamId kDefaultList = 0x012619;
constexpr DB_ParamId kIndexTable = 0x019CFF, kIndexValue = 0x019C01;
constexpr uint32_t kNameChars = 45;

// list_id and word together name the target of a selection. previous remembers the list that was
// active before a selection by channel or entry led to another one, so that kind 1 can go back to
// it.
struct Select {
    uint32_t state;
    uint16_t list_id = kNone;
    uint16_t previous = kNone;
    uint16_t index;
    uint16_t report_list;
    uint16_t word;
    OS_Timer* timer;
};
Select g{};

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg + 1); }
// The subtraction is unsigned, so a message shorter than its head must give 0 here; otherwise the
// length would wrap to a huge value and the bounds checks below would pass.
uint32_t BodyLength(const OS_Message* msg) { return msg->length > sizeof(OS_Message) ? msg->length - sizeof(OS_Message) : 0; }
uint8_t Byte(const OS_Message* msg, uint32_t at) { return at < BodyLength(msg) ? Body(msg)[at] : 0; }
// A field that does not fit entirely in the body reads as 0: at offset 8 the body must hold at
// least 10 bytes.
uint16_t U16(const OS_Message* msg, uint32_t at) { return at + 2 <= BodyLength(msg) ? be::Get16(Body(msg) + at) : 0; }
uint32_t U32(const OS_Message* msg, uint32_t at) { return at + 4 <= BodyLength(msg) ? be::Get32(Body(msg) + at) : 0; }

// Reading without a loaded image is a fatal stop, so callers get no error value to check.
uint16_t Read16(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_CALLER());
    return static_cast<uint16_t>(DB_ReadParam(nullptr, id, entry, 0, 16, 0, 0));
}

// A plain message posted to the "PERS task": the body after the head.
template <uint32_t N>
void Post(uint16_t number, const uint8_t (&body)[N]) {
    struct {
        OS_Message header;
        uint8_t body[N];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.body, body, N);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void RetryCall(void*) { CP_ListSelectRetry(); }
// The expiry only posts a call, so the state machine and g are touched in the "PERS task" and not
// in the timer's context.
void RetryExpired() { OS_PostCall(OS_TASK_PERS, &RetryCall); }

// The radio is occupied: a scan without its channel, a data item in
// progress, a data call, or a service slot in use.
bool Occupied() {
    // info is looked at only after CP_GetChannelInfo succeeds; without channel information the
    // scan test counts as false and the other conditions decide.
    CP_ChannelInfo info{};
    const bool scan_without_channel = CP_GetChannelInfo(&info) && info.scanning != 0 && info.mode == 2;
    return scan_without_channel || RDS_IsTransactionActive() || CP_GetChannelFlag() != 0 || PERS_HasFreeSlot();
}

void SetListFromChannel(uint16_t channel) {
    g.list_id = Read16(kChannelList, channel);
    g.word = Read16(kChannelWord, channel);
}
void SetListFromEntry(uint16_t entry) {
    g.list_id = Read16(kEntryList, entry);
    g.word = Read16(kEntryWord, entry);
}

// Key kind 8: the configured default list and the word of its first entry.
bool SetDefaultList() {
    // list_id is overwritten even when the search below fails; the caller then stops the machine,
    // so that list is not selected.
    g.list_id = Read16(kDefaultList, 0);
    const uint16_t n = DB_GetEntryCount(nullptr, kListTable);
    // Entries are searched in ascending order and the first match wins: if entries 4 and 9 both
    // belong to the list, the word of entry 4 is used.
    for (uint16_t e = 0; e < n; ++e) {
        if (Read16(kEntryList, e) == g.list_id) {
            g.word = Read16(kEntryWord, e);
            return true;
        }
    }
    return false;
}

// Node, sub-address and handle are cut to their low byte, so handle 0x0123 goes out as 0x23.
void Answer1C80(uint32_t node, uint32_t sub_address, uint32_t value, uint32_t kind, uint32_t handle, uint8_t flag) {
    PERS_SendMsg1C80(static_cast<uint8_t>(node), static_cast<uint8_t>(sub_address), value, kind,
                     static_cast<uint8_t>(handle), flag);
}

void SendNames(uint16_t entry, uint8_t mark) {
    char name[kNameChars + 2] = {};
    char linked[kNameChars + 1] = {};
    uint32_t length = 0, offset = 0;
    DB_ReadEntryText014900(entry, name, kNameChars + 1, &length);
    DB_ReadLinkedText010700(entry, linked, sizeof linked, &length, &offset);
    const size_t n = std::strlen(name);
    // The mark needs one free character: a 44-character name gets '*' at index 44 and its end at
    // 45, while a 45-character name is sent unmarked.
    if (mark != 0 && n < kNameChars) {
        name[n] = '*';
        name[n + 1] = '\0';
    }
    PERS_QueueMsg1C86(name, linked);
}

}  // namespace

extern "C" {

// ---- list selection machine

void CP_HandleListSelect(const OS_Message* msg) {
    // An empty body reads as run 0 and therefore stops the machine.
    const uint8_t run = Byte(msg, 0);
    const uint32_t kind = U32(msg, 4);
    const uint16_t key = U16(msg, 8);
    if (run == 0) {
        CP_StopListSelect();
        return;
    }
    // Selection by id is the starting assumption; the cases below change the state where the kind
    // needs another step.
    g.list_id = kNone;
    g.state = CP_LIST_SELECT_BY_ID;
    bool ok = true;
    switch (kind) {
        case 1:
            // Here the key is itself the word, not an index to look up. The list is the remembered
            // one if there is one, else the list now active.
            g.word = key;
            g.list_id = g.previous != kNone ? g.previous : UILIST_GetActiveListId();
            break;
        case 2:
        case 3: {
            const uint16_t active = UILIST_GetActiveListId();
            if (kind == 2) {
                SetListFromChannel(key);
            } else {
                SetListFromEntry(key);
            }
            // With list 3 active and a key that leads to list 5, previous becomes 3, and a later
            // kind 1 selects list 3 again. A key within the active list leaves previous as it was.
            if (active != g.list_id) g.previous = active;
            break;
        }
        case 5:
            g.state = CP_LIST_SELECT_BY_INDEX;
            g.index = key;
            break;
        case 7: g.state = CP_LIST_SELECT_FINISH; break;
        case 8: ok = SetDefaultList(); break;
        default:
            g.state = CP_LIST_SELECT_BY_INDEX;
            // An unknown kind still runs the index step, but with no index, so the event carries
            // 0xFFFF.
            g.index = kNone;
            break;
    }
    if (ok) {
        CP_RunListSelect();
    } else {
        CP_StopListSelect();
    }
}

void CP_HandleListReport(const OS_Message* msg) {
    g.report_list = U16(msg, 0);
    // Replaces the state of a selection that is still waiting, so that selection is no longer
    // retried.
    g.state = CP_LIST_SELECT_REPORT;
    CP_RunListSelect();
}

// Makes one attempt and then settles the timer. A finished step sets the state to idle; a state
// left unchanged, whether from an occupied radio or a refused step, means the same step is tried
// again after CP_LIST_SELECT_RETRY_MS.
void CP_RunListSelect(void) {
    if (!Occupied()) {
        switch (g.state) {
            case CP_LIST_SELECT_IDLE: break;
            case CP_LIST_SELECT_BY_ID:
                // RDS_SelectList is called only when no service is active, and the request is
                // finished only if it returns true; otherwise list_id and word are kept for the
                // retry.
                if (!RDS_IsServiceActive() && RDS_SelectList(g.list_id, g.word, 0, 4, 1)) {
                    g.state = CP_LIST_SELECT_IDLE;
                    // This comparison has to come before list_id is cleared. Once the remembered
                    // list has been selected, there is nothing left to go back to.
                    if (g.previous == g.list_id) g.previous = kNone;
                    g.list_id = kNone;
                }
                break;
            case CP_LIST_SELECT_BY_INDEX:
                if (!SDM_IsSendPending()) {
                    g.state = CP_LIST_SELECT_IDLE;
                    const bool valid = g.index != kNone && DB_IsLoaded(1) &&
                                       g.index < DB_GetEntryCount(nullptr, kIndexTable);
                    // A valid index gives a value of 0 to 255, so 0xFFFF cannot be confused with a
                    // stored one. The range test runs before the read.
                    const uint32_t value =
                        valid ? DB_ReadParam(nullptr, kIndexValue, g.index, 0, 8, 0, 0) & 0xFF : kNone;
                    PERS_RaiseEvent7(7, value, 0, 0, 0, 0);
                }
                break;
            case CP_LIST_SELECT_REPORT: {
                uint8_t body[12] = {6, 1, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
                be::Put32(body + 4, g.report_list);
                Post(CP_MSG_ACTIVE_LIST, body);
                g.state = CP_LIST_SELECT_IDLE;
                break;
            }
            case CP_LIST_SELECT_FINISH: g.state = CP_LIST_SELECT_IDLE; break;
            default: SYSERR_Report(CP_LIST_SELECT_ERR_STATE, SYSERR_HERE(), g.state, 0); break;
        }
    }
    // Tested after the switch so that a step finished in this pass removes the timer instead of
    // starting it again.
    if (g.state != CP_LIST_SELECT_IDLE) {
        if (g.timer == nullptr) g.timer = OS_TimerCreate(&RetryExpired);
        OS_TimerStart(g.timer, CP_LIST_SELECT_RETRY_MS);
    } else if (g.timer != nullptr) {
        OS_TimerDelete(&g.timer);
    }
}

void CP_ListSelectRetry(void) {
    // A retry call may already be queued when the selection is stopped; the idle test makes it do
    // nothing.
    if (g.state != CP_LIST_SELECT_IDLE) CP_RunListSelect();
}

// Leaves previous alone, so a later kind 1 can still return to the remembered list.
void CP_StopListSelect(void) {
    g.state = CP_LIST_SELECT_IDLE;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

uint32_t CP_GetListSelectState(void) { return g.state; }

void CP_ListSelectResetForTest(void) {
    // Must happen before the record is overwritten, or the only pointer to the timer would be
    // lost.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Select{};
}

// ---- relays

void CP_RelayCallState(const OS_Message* msg) {
    const uint32_t a = U32(msg, 0), b = U32(msg, 4);
    uint8_t body[12] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    be::Put32(body + 4, U16(msg, 8));
    body[8] = Byte(msg, 10);
    body[9] = Byte(msg, 11);
    // b is compared at full width although only its low byte is sent: b = 5 gives 0 here, while b
    // = 0x105 also sends 5 in body[1] but gives 1.
    body[10] = b == 1 || b == 5 ? 0 : 1;
    Post(CP_MSG_CALL_STATE_RELAY, body);
}

void CP_SendChannelNotice(uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t channel) {
    uint8_t body[12] = {static_cast<uint8_t>(owner1), static_cast<uint8_t>(owner2)};
    be::Put32(body + 4, handle);
    be::Put16(body + 8, static_cast<uint16_t>(channel));
    Post(CP_MSG_CHANNEL_NOTICE, body);
}

// ---- answers through the host's 0x1C80 and notices

void CP_SendDisplayText(uint32_t node, uint32_t sub_address, uint32_t code, uint32_t handle) {
    Answer1C80(node, sub_address, PERS_MapCallKind(code), 1, handle, 0);
}
// Takes the handle first, unlike its neighbours, which begin with node and sub-address. All
// parameters are uint32_t, so the compiler will not notice swapped arguments.
void CP_SendReplyKind2(uint32_t handle, uint32_t node, uint32_t sub_address) {
    Answer1C80(node, sub_address, 0, 2, handle, 1);
}
void CP_SendReplyKind4Flag(uint32_t node, uint32_t sub_address, uint32_t handle) {
    Answer1C80(node, sub_address, 0, 4, handle, 1);
}
void CP_SendReplyKind4(uint32_t node, uint32_t sub_address, uint32_t handle) {
    Answer1C80(node, sub_address, 0, 4, handle, 0);
}
void CP_SendDisplayText3(uint32_t node, uint32_t sub_address, uint32_t handle) {
    Answer1C80(node, sub_address, 0, 3, handle, 0);
    PERS_SendMsg1C86(0, 3);
}

// ---- reply requests

uint8_t* CP_NewReply(uint16_t number, uint16_t length, uint8_t node, uint8_t sub_address) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(length));
    // Zeroing comes before the head is written, and it makes each field a builder leaves out go
    // out as 0. length must be at least 12, to hold the head and the address bytes 8 to 11; the
    // builders' own fields start at 12.
    std::memset(m, 0, length);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{length, number, OS_MSG_KIND_HEAP_BUILT};
    m[8] = node;
    m[9] = sub_address;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    return m;
}

void CP_ForwardReply(uint8_t* reply) {
    auto* msg = reinterpret_cast<OS_Message*>(reply);
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

void CP_SendOperationResult(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t kind, uint32_t status,
                            uint32_t code, uint8_t flag) {
    uint8_t* m = CP_NewReply(CP_MSG_OPERATION_RESULT, 32, node, sub_address);
    // The u16 ends at byte 13 and the first u32 starts at 16, so bytes 14 and 15 stay zero.
    be::Put16(m + 12, channel);
    be::Put32(m + 16, kind);
    be::Put32(m + 20, status);
    be::Put32(m + 24, code);
    m[28] = flag;
    CP_ForwardReply(m);
}

void CP_SendListEditReply(uint8_t node, uint8_t sub_address, uint16_t entry, uint32_t result, uint32_t word) {
    uint8_t* m = CP_NewReply(CP_MSG_LIST_EDIT_REPLY, 24, node, sub_address);
    be::Put16(m + 12, entry);
    be::Put32(m + 16, result);
    be::Put32(m + 20, word);
    CP_ForwardReply(m);
}

void CP_SendListNames(uint8_t node, uint8_t sub_address, uint32_t kind, uint16_t channel) {
    uint8_t* m = CP_NewReply(CP_MSG_LIST_NAMES, 204, node, sub_address);
    be::Put32(m + 12, kind);  // two zeroed 88-byte party records follow
    // The records fill bytes 16 to 191, as 2 * 88 is 176, which puts the channel at 192; the
    // remaining 10 of the 204 bytes stay zero.
    be::Put16(m + 16 + 2 * 88, channel);
    CP_ForwardReply(m);
}

void CP_SendListEntryKey(uint8_t node, uint8_t sub_address, uint16_t entry) {
    uint8_t* m = CP_NewReply(CP_MSG_ENTRY_KEY_REPLY, 16, node, sub_address);
    be::Put16(m + 12, entry);
    CP_ForwardReply(m);
}

// ---- entry keys and names

void CP_HandleEntryKey(const OS_Message* msg) {
    // The lookup result is sent as it comes back, so the requester gets an answer to each request.
    // Keys missing from a short message are looked up as 0.
    CP_SendListEntryKey(Byte(msg, 0), Byte(msg, 1), DB_FindEntry0110(U16(msg, 2), U16(msg, 4)));
}

void CP_SendEntryNames(uint16_t entry, uint8_t mark) { SendNames(entry, mark); }
void CP_SendEntryNamesPlain(uint16_t entry) { SendNames(entry, 0); }

void CP_ReplyChannelNames(const OS_Message* msg) {
    if (msg->length < 16) return;
    // Offsets here count from the start of the message, head included. Only the low 16 bits of the
    // u32 are kept, so 0x0001FFFF also counts as no entry and sends nothing.
    const auto entry = static_cast<uint16_t>(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
    if (entry != 0xFFFF) SendNames(entry, 0);
}

void CP_ReplyChannelNamesShort(const OS_Message* msg) {
    // The entry is a u16 at offset 16 in this form, hence the minimum of 18 bytes.
    if (msg->length < 18) return;
    const uint16_t entry = be::Get16(reinterpret_cast<const uint8_t*>(msg) + 16);
    if (entry != 0xFFFF) SendNames(entry, 0);
}

}  // extern "C"
