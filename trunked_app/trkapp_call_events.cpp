// Small services of the trunked application between the trunking layers'
// call notifications and the "PERS task": the service wait, the selection
// replies (pending request 19), stored call requests (pending request 24),
// the call-kind codes, the caller display and the call restart.
#include "trunked_app/trkapp_call_events.h"

#include <cstdio>
#include <cstring>

#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_number_display.h"
#include "trunked_app/standin_trkapp_call_ops.h"
#include "trunked_app/standin_trkapp_display.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

// Tracks a wait for service, queues selection replies and stored calls as pending requests, and
// builds the caller display, sharing one static state. A pending request works in two halves: the
// submit side records in that state what is wanted, and the grant callback reads it back later and
// acts, so the matching create call has to come first. The service wait is a small state machine
// driven by numbered events, a timer and a result. The display functions fill or forward a record
// that goes out as a 56-byte image. A restart copies the working request, replaces its address and
// starts it again.
constexpr uint32_t kErrCallType = 60;
constexpr uint32_t kErrRestartType = 169;
constexpr uint32_t kErrStoredType = 521;

constexpr uint32_t kRequestSelection = 19;
constexpr uint32_t kRequestStored = 24;

// Stored call answers.
constexpr uint32_t kStoredAccepted = 11;
constexpr uint32_t kStoredBusy = 2;
constexpr uint32_t kStoredUnsupported = 28;

// Request flags the codes and the restart read.
constexpr uint32_t kFlagGroup = 0x40;
constexpr uint32_t kFlagAll = 0x80;
constexpr uint32_t kFlagBroadcast = 0x100;
constexpr uint32_t kFlagData = 0x400;
constexpr uint32_t kFlagEmergency = 0x2000;

// The kind is an internal code, not the operation number of the request: operations 1, 2, 3, 4, 6
// and 7 give kinds 1, 5, 6, 2, 7 and 8, and operation 5 gives 3, 4 or 0. It decides which other
// fields count: value for 5 and 6, group for 4, count and ids for 2 and 3. Fields a kind does not
// use keep what an earlier request left there.
struct Selection {
    uint32_t kind;  // pending kind, 0 none
    uint8_t send_flag;
    uint8_t not_busy;
    uint8_t count;
    uint16_t value;
    // Kind 2 stores a position within the range here, kind 3 stores entry numbers, so a reader has
    // to check the kind first.
    uint16_t ids[TRKAPP_SELECTION_MAX_IDS];
    uint8_t group;
    uint8_t ready;
    TRK_PendingRequest* request;
};

struct State {
    uint32_t wait_state;
    OS_Timer* wait_timer;
    Selection sel;
    TRKAPP_CallRequest stored;
    TRK_PendingRequest* stored_request;
    TRKAPP_CallerDisplay display;
};
State g{};

// ---------------------------------------------------------------- config

uint32_t Cfg(DB_ParamId id, uint32_t key_field) {
    // An image that is not loaded and a key without an entry both read as 0, so callers cannot
    // tell them from a stored 0.
    if (!DB_IsLoaded(1)) return 0;
    const uint16_t entry = DB_FindEntryForSelection(key_field, 0);
    if (entry == 0xFFFF) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
uint32_t WaitSeconds() { return Cfg(0x01A806, 0x017D0C); }
uint32_t ListKind() { return Cfg(0x017814, 0x01780A); }
uint16_t ListValue() { return static_cast<uint16_t>(Cfg(0x017815, 0x01780A)); }

// ---------------------------------------------------------------- service wait

void EndServiceWait() {
    TRKAPP_NotifyServiceWait(0, 0, 0);
    // Dropping the timer also disarms an expiry that is already posted, because OnWaitExpiry
    // returns when the timer pointer is null.
    TRKAPP_DeleteServiceWaitTimer();
    // Ended differs from idle: a result that arrives later can still run the follow-up.
    g.wait_state = TRKAPP_WAIT_ENDED;
}

void OnWaitExpiry(void*) {
    if (g.wait_timer == nullptr) return;  // deleted after the expiry was posted
    EndServiceWait();
    PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 4, 2, 2);
}

// ---------------------------------------------------------------- selection

void SendSelectionList() {
    // The body starts as zeros, so unused id slots go out as 0. At its longest it uses 8 + 2 * 20
    // = 48 of its 56 bytes.
    alignas(OS_Message) uint8_t m[sizeof(OS_Message) + TRKAPP_SELECTION_LIST_SIZE] = {};
    const OS_Message head{static_cast<uint16_t>(sizeof m), TRKAPP_MSG_SELECTION_LIST, 0};
    std::memcpy(m, &head, sizeof head);
    uint8_t* b = m + sizeof(OS_Message);
    be::Put32(b, ListKind());
    be::Put16(b + 4, ListKind() == 2 ? ListValue() : 0);
    b[6] = g.sel.kind == 2 ? 1 : 0;
    b[7] = g.sel.count;
    for (uint32_t i = 0; i < g.sel.count && i < TRKAPP_SELECTION_MAX_IDS; ++i) be::Put16(b + 8 + 2 * i, g.sel.ids[i]);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// The grant of request 19.
uint32_t SendSelectionReply() {
    // Operation 2 with value 300, for example, is kind 5 and sends (3, 300, 0). Kind 7 has no case
    // here, so its grant sends nothing.
    switch (g.sel.kind) {
        case 1:
        case 8: PERS_SendMsg1D38(6, 0, 0); break;
        case 2:
        case 3:
            // When the ranges are not ready the list is dropped, not postponed: the kind is
            // cleared below all the same.
            if (DB_RangesReady()) SendSelectionList();
            break;
        case 4: PERS_SendMsg1D38(7, g.sel.group, 0); break;
        case 5: PERS_SendMsg1D38(3, g.sel.value, 0); break;
        case 6: PERS_SendMsg1D38(4, g.sel.value, 0); break;
        default: break;
    }
    // The reply is spent. From here on the position and home-record queries find no selection
    // until the next request sets a kind.
    g.sel.kind = 0;
    return 0;
}

void OnSelectionResult(uint32_t) {}

// ---------------------------------------------------------------- stored calls

uint32_t RunStoredCall() {
    TRKAPP_CallRequest* working = TRKAPP_GetWorkingRequest();
    switch (g.stored.type) {
        case TRKAPP_REQ_SELECTOR_SET: {
            *working = g.stored;
            if (working->cancel == 0 && (working->selectorMask & 1) != 0) {
                TRKAPP_CallDescriptor d{working->addressKind, working->address};
                TRKAPP_BuildCallerDisplay(0, &d, working->fleetBase, working->twoDigit, "", working->flags);
            }
            TRKAPP_RunProtocolOperation(TRKAPP_REQ_SELECTOR_SET, working);
            return 1;
        }
        case TRKAPP_REQ_SELECTOR_CLEAR:
            *working = g.stored;
            TRKAPP_RunProtocolOperation(TRKAPP_REQ_SELECTOR_CLEAR, working);
            return 1;
        default:
            SYSERR_Report(kErrStoredType, SYSERR_HERE(), g.stored.type, g.stored.selectorMask);
            return 0;
    }
}

void OnStoredResult(uint32_t) {}

// The code of a call of type 0 (the second form's other types too).
uint32_t PlainCallCode(uint32_t flags) {
    // The group and all-call flags count alike. Flags 0x2040 give 4129, 0x0080 gives 2081, 0x2000
    // gives 145 and 0 gives 81.
    const bool group = (flags & (kFlagGroup | kFlagAll)) != 0;
    const bool emergency = (flags & kFlagEmergency) != 0;
    if (group) return emergency ? 4129 : 2081;
    return emergency ? 145 : 81;
}

// ---------------------------------------------------------------- caller display

void EncodeCallerDisplay(const TRKAPP_CallerDisplay& r, uint8_t* out56) {
    // The text copy ends at byte 52, so the clearing is what gives the last bytes of the image a
    // defined value.
    std::memset(out56, 0, PERS_RECORD_56_BYTES);
    be::Put32(out56, r.flags);
    be::Put32(out56 + 4, r.kind);
    be::Put32(out56 + 8, r.format);
    be::Put32(out56 + 12, r.value);
    out56[16] = r.individual;
    out56[17] = r.length;
    std::memcpy(out56 + 18, r.text, TRKAPP_CALLER_TEXT_MAX);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- service wait

void TRKAPP_StartServiceWait(void) {
    g.wait_state = TRKAPP_WAIT_REQUESTED;
    PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 4, 1, 1);
}

void TRKAPP_OnServiceWaitEvent(uint32_t event) {
    if (g.wait_state == TRKAPP_WAIT_IDLE || event > 22) return;
    // Events 1, 8 to 12 and 14 to 22 end the wait, 6 and 7 start the timer, and 0, 2 to 5 and 13
    // change nothing.
    const bool ends = event == 1 || (event >= 8 && event <= 12) || event >= 14;
    if (ends) {
        // EndServiceWait leaves the state at ended, and the next line turns that into idle, so a
        // later result runs no follow-up. A wait that was merely requested has started no timer
        // and is dropped without a notification.
        if (g.wait_state == TRKAPP_WAIT_WAITING) EndServiceWait();
        g.wait_state = TRKAPP_WAIT_IDLE;
        return;
    }
    if ((event == 6 || event == 7) && g.wait_state == TRKAPP_WAIT_REQUESTED) {
        TRKAPP_NotifyServiceWait(0, 3, 0);
        if (g.wait_timer == nullptr) {
            g.wait_timer = OS_TimerCreate([] { OS_PostCall(OS_TASK_PERS, &OnWaitExpiry); });
        }
        OS_TimerStop(g.wait_timer);
        OS_TimerStart(g.wait_timer, WaitSeconds() * 1000);
        g.wait_state = TRKAPP_WAIT_WAITING;
    }
}

// A result while waiting ends the wait and goes straight on, because EndServiceWait sets the very
// state the last check looks for. A result after the timer has expired finds that state already
// set. In the requested and done states nothing happens, so the follow-up runs once per wait.
void TRKAPP_OnServiceWaitResult(uint32_t result) {
    if (g.wait_state == TRKAPP_WAIT_IDLE || (result != 1 && result != 2)) return;
    if (g.wait_state == TRKAPP_WAIT_WAITING) EndServiceWait();
    if (g.wait_state == TRKAPP_WAIT_ENDED) {
        TRKAPP_RunWaitFollowUp();
        g.wait_state = TRKAPP_WAIT_DONE;
    }
}

void TRKAPP_DeleteServiceWaitTimer(void) {
    if (g.wait_timer != nullptr) OS_TimerDelete(&g.wait_timer);
}

uint32_t TRKAPP_GetServiceWaitState(void) { return g.wait_state; }

// ---------------------------------------------------------------- selection replies

uint32_t TRKAPP_OnSelectionRequest(const uint8_t* request) {
    // The request is first recorded as a kind and the reply is queued afterwards, so the selection
    // can be queried even when no reply is wanted. An unknown operation returns 0 and leaves the
    // previous kind in place, although not_busy is cleared by then.
    const uint32_t operation = be::Get32(request);
    const uint8_t send = request[TRKAPP_SELECTION_SEND_AT];
    const uint8_t count = request[TRKAPP_SELECTION_COUNT_AT];
    auto value = [request](uint32_t i) { return be::Get16(request + TRKAPP_SELECTION_VALUES_AT + 2 * i); };
    g.sel.not_busy = 0;
    switch (operation) {
        case 1:
            g.sel.kind = 1;
            g.sel.not_busy = 1;
            break;
        case 2:
        case 3:
            g.sel.kind = operation == 2 ? 5 : 6;
            g.sel.value = value(0);
            g.sel.not_busy = 1;
            break;
        case 4:
            g.sel.kind = 2;
            g.sel.ids[0] = value(0);
            g.sel.count = 1;
            break;
        case 5: {
            uint8_t group = 0;
            uint16_t position = 0;
            // The first value alone decides the group of the whole list. A list of the group now
            // selected is kept as kind 3; for another group the reply just names that group, as
            // kind 4.
            if (!DB_GetGroupOfEntry019C(value(0), &group, &position)) {
                g.sel.kind = 0;
            } else if (group == DB_GetSelection()) {
                g.sel.kind = 3;
                // The count comes from the request, so it is cut to the 20 slots of ids before it
                // serves as a loop bound.
                g.sel.count = count < TRKAPP_SELECTION_MAX_IDS ? count : TRKAPP_SELECTION_MAX_IDS;
                for (uint32_t i = 0; i < g.sel.count; ++i) g.sel.ids[i] = value(i);
            } else {
                g.sel.kind = 4;
                g.sel.group = group;
            }
            break;
        }
        case 6: g.sel.kind = 7; break;
        case 7: g.sel.kind = 8; break;
        default: return 0;
    }
    g.sel.send_flag = send;
    if (send == 0) return 1;
    if (g.sel.ready == 0) return send;
    // SendSelectionReply reads the selection when it is granted, not now, so a second request
    // before the grant replaces the first one's answer.
    TRK_SubmitRequest(kRequestSelection, g.sel.request, &SendSelectionReply, 0, 0, 1);
    return 1;
}

// Runs the operation 5 path on a copy, which leaves the caller's image unchanged. The copy takes
// 18 + 2 * 20 = 58 bytes whatever the count byte says, so the source must be at least that long.
void TRKAPP_RequestSelectionReply5(const uint8_t* request) {
    uint8_t copy[TRKAPP_SELECTION_VALUES_AT + 2 * TRKAPP_SELECTION_MAX_IDS] = {};
    std::memcpy(copy, request, sizeof copy);
    be::Put32(copy, 5);
    TRKAPP_OnSelectionRequest(copy);
}

void TRKAPP_SetSelectionReady(void) { g.sel.ready = 1; }

void TRKAPP_CreateSelectionReplyRequest(void) {
    if (g.sel.request == nullptr) g.sel.request = TRK_CreateRequest(&OnSelectionResult);
}

// Also closes the gate: later requests are recorded without a reply until TRKAPP_SetSelectionReady
// is called again.
void TRKAPP_CancelSelectionReply(void) {
    TRK_CancelRequest(&g.sel.request);
    g.sel.ready = 0;
}

// Positions count from 1 and 0 stands for none: in a range that starts at entry 100, entry 105
// becomes position 6. A kind 2 selection already holds a position, which is passed on as it is.
bool TRKAPP_GetSelectionPositions(uint8_t* not_busy, uint16_t* position_a, uint16_t* position_b) {
    const uint32_t kind = ListKind();
    const uint16_t value = kind <= 1 ? TRKAPP_GetListValue() : (kind == 2 ? ListValue() : 0);
    *not_busy = g.sel.not_busy ^ 1;
    *position_b = value == 0 ? 0 : static_cast<uint16_t>(value - DB_RangeBFirst() + 1);
    *position_a = 0;
    if (g.sel.kind == 2) {
        *position_a = g.sel.ids[0];
    } else if (g.sel.kind == 3) {
        if (g.sel.ids[0] == 0) return false;
        *position_a = static_cast<uint16_t>(g.sel.ids[0] - DB_RangeAFirst() + 1);
    }
    return true;
}

// The outputs are written even when the answer is false; true means that id_a lies in range A. For
// kind 2 the position is added to the start of the selection's entries, so start 200 and position
// 3 give 202.
bool TRKAPP_GetHomeRecord(uint32_t selection, uint16_t* id_a, uint32_t* kind, uint16_t* id_b) {
    const uint32_t list_kind = ListKind();
    *kind = list_kind == 0 ? 0 : (list_kind == 1 ? 1 : 38);
    *id_b = ListValue();
    *id_a = 0;
    if (g.sel.send_flag == 0) return false;
    if (g.sel.kind == 3) {
        *id_a = g.sel.ids[0];
    } else if (g.sel.kind == 2) {
        const uint16_t start = DB_FindEntryInRange(0x019C01, 0, selection);
        if (start == 0xFFFF) SYSERR_Fatal(0, selection, SYSERR_HERE());
        *id_a = static_cast<uint16_t>(g.sel.ids[0] + start - 1);
    }
    // Entries 0 and 1 are refused even if the range should include them.
    return *id_a >= 2 && *id_a >= DB_RangeAFirst() && *id_a <= DB_RangeALast();
}

uint8_t TRKAPP_GetSelectionSendFlag(void) { return g.sel.send_flag; }

// ---------------------------------------------------------------- stored calls

uint32_t TRKAPP_SubmitStoredCall(const TRKAPP_CallRequest* request) {
    if ((request->type != TRKAPP_REQ_SELECTOR_SET && request->type != TRKAPP_REQ_SELECTOR_CLEAR) ||
        !TRKAPP_HasProtocolOperation(request->type)) {
        return kStoredUnsupported;
    }
    // The copy below follows an accepted submit, so a busy answer leaves the call that is already
    // stored as it was.
    if (TRK_SubmitRequest(kRequestStored, g.stored_request, &RunStoredCall, 1, 0, 0) == 0) return kStoredBusy;
    g.stored = *request;
    return kStoredAccepted;
}

void TRKAPP_CreateStoredCallRequest(void) {
    if (g.stored_request == nullptr) g.stored_request = TRK_CreateRequest(&OnStoredResult);
}

void TRKAPP_CancelStoredCallRequest(void) { TRK_CancelRequest(&g.stored_request); }

// ---------------------------------------------------------------- call-kind codes

uint32_t TRKAPP_GetCallKindCode(uint32_t type, uint32_t flags) {
    if (DB_IsLoaded(1) && TRKAPP_GetCfg018211() == 4) return 0;
    switch (type) {
        case 0: return PlainCallCode(flags);
        case 1: return 8;
        case 2: return 4;
        default: SYSERR_Report(kErrCallType, SYSERR_HERE(), type, flags); return 0;
    }
}

uint32_t TRKAPP_GetCallKindCode2(uint32_t type, uint32_t flags) {
    if (type == 1) return (flags & kFlagEmergency) != 0 ? 1026 : 514;
    uint32_t code = PlainCallCode(flags);
    // Data adds 256 to calls without a group flag: 81 becomes 337 and the emergency code 145
    // becomes 401.
    if ((flags & (kFlagGroup | kFlagAll)) == 0 && (flags & kFlagData) != 0) code += 256;
    return code;
}

// A value passes when its bits all lie inside the option mask. With a mask of 6, the values 2, 4
// and 6 pass while 3 and 8 do not.
bool TRKAPP_IsMaskAllowed(uint32_t value) { return value != 0 && (value & ~uint32_t{TRKAPP_GetOptionMask()}) == 0; }

// ---------------------------------------------------------------- caller display

void TRKAPP_BuildCallerDisplay(uint32_t event_flags, const TRKAPP_CallDescriptor* descriptor, uint32_t a, uint32_t b,
                               const char* text, uint32_t flags_word) {
    TRKAPP_CallerDisplay& r = g.display;
    // The shared record is wiped before the arguments are used, so text and descriptor must not
    // point into it. An address kind without a case leaves it blank but for flags and individual.
    r = TRKAPP_CallerDisplay{};
    // Event bits 1 to 4 move down to bits 0 to 3, so 0x12 gives 9.
    r.flags = (event_flags >> 1) & 0x0F;
    r.individual = (flags_word & kFlagGroup) != 0 ? 0 : 1;
    switch (descriptor->kind) {
        case TRKAPP_ADDR_TRUNKED: {
            const TRKAPP_ReqTrunkedAddress& t = descriptor->address.trunked;
            r.format = t.format;
            r.value = t.value;
            const TRK_AddressParts p = TRK_UnpackAddress(TRK_PackedAddress{t.format, t.value});
            char dial[TRKAPP_CALLER_TEXT_MAX + 1] = {};
            TRKAPP_BuildDialStringFromAddress(p.high, p.low, 0, r.individual != 0 ? 0 : 32, static_cast<uint16_t>(a),
                                              static_cast<uint8_t>(b), dial, sizeof dial);
            if (dial[0] != '\0') {
                std::memcpy(r.text, dial, sizeof dial - 1);
                r.kind = 3;
            } else {
                if (text != nullptr) std::strncpy(r.text, text, TRKAPP_CALLER_TEXT_MAX);
                // The caller's text is the second choice after a dial string; kind 4 is left when
                // that is missing or empty too.
                r.kind = r.text[0] != '\0' ? 2 : 4;
            }
            r.length = static_cast<uint8_t>(strnlen(r.text, TRKAPP_CALLER_TEXT_MAX));
            break;
        }
        case TRKAPP_ADDR_PUBLIC_DIGITS:
        case TRKAPP_ADDR_EXCHANGE_DIGITS: {
            // "0" and the digits; more than fit the text are cut.
            const TRKAPP_ReqDigits& d = descriptor->address.digits;
            const uint32_t count = d.count < TRKAPP_CALLER_DIGITS_MAX ? d.count : TRKAPP_CALLER_DIGITS_MAX;
            r.text[0] = '0';
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t byte = d.packed[i / 2];
                // Two digits share a byte, high nibble first. The bytes 0x12 0x3F with a count of
                // 4 give the text 01235, because the nibble 15 is reduced modulo 10 to stay a
                // digit.
                const uint8_t digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
                r.text[1 + i] = static_cast<char>('0' + (digit % 10));
            }
            r.length = static_cast<uint8_t>(count + 1);
            r.kind = descriptor->kind == TRKAPP_ADDR_PUBLIC_DIGITS ? 6 : 5;
            break;
        }
        case TRKAPP_ADDR_EXCHANGE_SHORT: {
            char number[12] = {};
            // Adding 1000 ensures at least four digits for the copy below: extension 234 gives
            // 1234.
            std::snprintf(number, sizeof number, "%u", uint32_t{descriptor->address.exchange.extension} + 1000);
            std::memcpy(r.text, number, 4);
            r.length = 4;
            r.kind = 5;
            break;
        }
        default: break;
    }
}

void TRKAPP_SendCallerDisplay(const TRKAPP_CallerDisplay* record) {
    // An empty flag word skips the dial line, but the record is sent in either case.
    if (record->flags != 0) TRKAPP_ShowDialStringLine(record->text, record->format, record->value);
    uint8_t bytes[PERS_RECORD_56_BYTES];
    EncodeCallerDisplay(*record, bytes);
    PERS_SendMsg1C26(bytes);
}

void TRKAPP_ShowCallerDisplay(void) {
    TRKAPP_FillCallerDisplayFromCall(&g.display);
    TRKAPP_SendCallerDisplay(&g.display);
}

void TRKAPP_ShowCallerDisplayFresh(void) {
    // Starting from zeros keeps the last call's text and flags from showing through wherever the
    // fill writes nothing.
    g.display = TRKAPP_CallerDisplay{};
    TRKAPP_ShowCallerDisplay();
}

void TRKAPP_ShowCallerDisplayOf(void) { TRKAPP_SendCallerDisplay(TRKAPP_GetCallCallerDisplay()); }

// Tests the call's own record, not the shared one; a single common bit is enough to redraw.
void TRKAPP_RefreshCallerDisplay(uint32_t bits) {
    if ((TRKAPP_GetCallCallerDisplay()->flags & bits) != 0) TRKAPP_ShowCallerDisplayFresh();
}

const TRKAPP_CallerDisplay* TRKAPP_GetCallerDisplay(void) { return &g.display; }

// ---------------------------------------------------------------- data-terminal command 0xB5

void TRKAPP_StartIdentCall(const uint8_t* command) {
    if (TRKAPP_GetCfg016C05() == 0 || !TRKAPP_HasProtocolOperation(TRKAPP_REQ_LIST_SELECTION)) return;
    // The top four bits are dropped, so the bytes 0xF1 0x23 give ident 0x123.
    const uint16_t ident = be::Get16(command) & 0x0FFF;
    TRKAPP_CallRequest request{};
    request.type = TRKAPP_REQ_LIST_SELECTION;
    request.listSelector = ident;
    // Ident 0 skips this check and is started without an address. A refused ident gets the failure
    // answer in place of the 0xB5 reply.
    if (ident != 0 && !TRKAPP_IsIdentAccepted(ident)) {
        TRKAPP_AnswerTerminalFailure(2);
        return;
    }
    if (ident == 0) request.addressKind = TRKAPP_ADDR_NONE;
    const uint32_t result = TRKAPP_StartRequestOfType(request.type, &request);
    PERS_ReplyHandler1C3D(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 0xB5, result);
}

// ---------------------------------------------------------------- call restart

TRKAPP_CallDescriptor TRKAPP_DecodeDescriptor(const uint8_t* image) {
    // Numbers in the image are big-endian and are converted field by field. Other kinds, the digit
    // forms among them, are taken over as raw bytes.
    TRKAPP_CallDescriptor d{};
    d.kind = be::Get32(image);
    const uint8_t* a = image + 4;
    switch (d.kind) {
        case TRKAPP_ADDR_TRUNKED:
            d.address.trunked.format = be::Get32(a);
            d.address.trunked.value = be::Get32(a + 4);
            break;
        case TRKAPP_ADDR_EXCHANGE_SHORT:
            d.address.exchange.extension = be::Get16(a);
            d.address.exchange.gateway = a[2];
            break;
        default: std::memcpy(d.address.bytes, a, sizeof d.address.bytes); break;
    }
    return d;
}

void TRKAPP_OnListEvent(void* payload) {
    const auto* event = static_cast<const uint8_t*>(payload);
    TRKAPP_NotifyTerminalRestart();
    const TRKAPP_CallDescriptor d = TRKAPP_DecodeDescriptor(event + TRKAPP_LIST_EVENT_DESCRIPTOR_AT);
    TRKAPP_RestartCall(&d, be::Get32(event + TRKAPP_LIST_EVENT_FLAG_AT));
}

void TRKAPP_RestartCall(const TRKAPP_CallDescriptor* descriptor, uint32_t flag) {
    // Works on a copy: the type and settings of the current call carry over, while the working
    // request itself is not changed here.
    TRKAPP_CallRequest request = *TRKAPP_GetWorkingRequest();
    request.addressKind = descriptor->kind;
    request.address = descriptor->address;
    uint32_t flags = request.flags;
    // The group flag is decided anew. A nonzero flag sets it, and so does a trunked address in the
    // ident range whose format is not 2. Otherwise both the group and the broadcast flag are
    // dropped, so that those of the previous call do not carry over to this address.
    if (flag != 0) {
        flags |= kFlagGroup;
    } else if (descriptor->kind == TRKAPP_ADDR_TRUNKED && descriptor->address.trunked.format != 2 &&
               TRKAPP_IsInIdentRange(descriptor->address.trunked.format, descriptor->address.trunked.value)) {
        flags |= kFlagGroup;
    } else {
        flags &= ~(kFlagGroup | kFlagBroadcast);
    }
    request.flags = static_cast<uint16_t>(flags);
    switch (request.type) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 10: case 11: case 12:
            TRKAPP_StartRequestOfType(request.type, &request);
            break;
        // These types are reported and not started; numbers above 14 are ignored without a report.
        case 6: case 8: case 9: case 13: case 14:
            SYSERR_Report(kErrRestartType, SYSERR_HERE(), request.type, 0);
            break;
        default: break;
    }
}

void TRKAPP_CallEventsResetForTest(void) {
    // Has to come before the wipe, which would lose the pointer needed to delete the timer.
    TRKAPP_DeleteServiceWaitTimer();
    g.sel.request = nullptr;
    g.stored_request = nullptr;
    g = State{};
}
}
