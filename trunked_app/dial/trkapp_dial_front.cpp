// The trunked dial front end: every dial string goes through TRKAPP_Dial,
// which parses it into the parser's working request and then either hands
// the request to a starter, carries out a local function, switches the
// system, or refuses. A preview (origin 1) only announces what the string
// would do; a preview of a system switch switches once 1500 ms pass
// without a further preview.
#include "trunked_app/dial/trkapp_dial_front.h"

#include <cstring>

#include "dmr/voice/dmr_privacy_store.h"
#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_dial.h"

namespace {

// Message 0x2826.
constexpr uint32_t kReplyNodeAt = 8;
constexpr uint32_t kReplySubAddressAt = 9;
constexpr uint32_t kTextAt = 12;
constexpr uint32_t kValueAAt = 48;
constexpr uint32_t kValueBAt = 50;
constexpr uint32_t kValueCAt = 52;

// System switch kinds of PERS_SendMsg1D38.
constexpr uint32_t kSwitchType8 = 3;
constexpr uint32_t kSwitchType9 = 4;
constexpr uint32_t kSwitchSelection = 5;

// Preview modes: a switch of type 8, of type 9, or of the selection.
constexpr uint32_t kPreviewType8 = 0;
constexpr uint32_t kPreviewType9 = 1;
constexpr uint32_t kPreviewSelection = 2;
constexpr uint32_t kPreviewKind = 4;

// Local functions the front end carries out or hands back.
constexpr uint32_t kLocalSelectionSwitch = 17;
constexpr uint32_t kLocalServiceToggle = 28;
constexpr uint32_t kLocalServiceOn = 29;
constexpr uint32_t kLocalServiceOff = 30;

// Dial list entries (table 0x017F): the entry's position.
constexpr DB_ParamId kDialEntryPosition = 0x017F00;
// word 2 of a dial that must not be announced.
constexpr uint32_t kWordNoAnnounce = 6;
// The text of a request from the MMI or the dial list.
constexpr uint32_t kEntryTextMax = 31;

struct Preview {
    OS_Timer* timer;
    uint32_t mode;
    uint16_t index;
};
Preview g_preview;

TRKAPP_CallRequest* Working() { return TRKAPP_GetWorkingRequest(); }

TRK_AddressParts RequestAddress(const TRKAPP_CallRequest* r) {
    return TRK_UnpackAddress(TRK_PackedAddress{r->address.trunked.format, r->address.trunked.value});
}

void OnPreviewExpiry(void*) {
    if (g_preview.timer == nullptr || !OS_TimerIsValid(g_preview.timer) || OS_TimerIsRunning(g_preview.timer)) {
        return;
    }
    static constexpr uint32_t kKinds[] = {kSwitchType8, kSwitchType9, kSwitchSelection};
    PERS_SendMsg1D38(kKinds[g_preview.mode], g_preview.index, 1);
    OS_TimerDelete(&g_preview.timer);
}

void PreviewExpired() { OS_PostCall(OS_TASK_PERS, OnPreviewExpiry); }

void StartPreviewTimer(uint32_t mode, uint16_t index) {
    g_preview.mode = mode;
    g_preview.index = index;
    if (g_preview.timer == nullptr) g_preview.timer = OS_TimerCreateCall(PreviewExpired);
    OS_TimerStart(g_preview.timer, TRKAPP_PREVIEW_SWITCH_MS);
}

// What the dialled string would do, announced; a system switch is held
// back until the previews stop.
void DialPreview(TRKAPP_DialResult verdict) {
    if (g_preview.timer != nullptr) OS_TimerDelete(&g_preview.timer);
    const TRKAPP_CallRequest* r = Working();
    if (verdict.status == TRKAPP_VERDICT_REQUEST && verdict.cls == 3) {
        const TRK_AddressParts address = RequestAddress(r);
        TRKAPP_ListPreview(kPreviewKind, &address);
        return;
    }
    TRKAPP_ListPreview(kPreviewKind, nullptr);
    if (verdict.status == TRKAPP_VERDICT_LOCAL && verdict.cls == kLocalSelectionSwitch) {
        g_preview.mode = kPreviewSelection;
        g_preview.index = r->switchIndex;
        if (r->switchIndex != DB_GetSelection()) StartPreviewTimer(kPreviewSelection, r->switchIndex);
    } else if (verdict.status == TRKAPP_VERDICT_SWITCH) {
        StartPreviewTimer(r->type == TRKAPP_REQ_SWITCH_TYPE8 ? kPreviewType8 : kPreviewType9, r->switchIndex);
    }
}

TRKAPP_DialOutcome ListOutcome(uint32_t result) { return result == 0 ? TRKAPP_DIAL_DONE : TRKAPP_DIAL_REFUSED; }

TRKAPP_DialOutcome LocalFunction(uint32_t cls, uint32_t origin) {
    const TRKAPP_CallRequest* r = Working();
    const TRK_AddressParts address = RequestAddress(r);
    switch (cls) {
        case 10:
        case 11:
        case 12:
        case 13:
            return TRKAPP_DIAL_LOCAL_10 + (cls - 10);
        case 16:
            return TRKAPP_DIAL_LOCAL_16;
        case kLocalSelectionSwitch:
            PERS_SendMsg1D38(kSwitchSelection, r->switchIndex, 1);
            return TRKAPP_DIAL_DONE;
        case 18:
        case 19:
            return ListOutcome(TRKAPP_ListGroupCall(address, cls == 18 ? 1 : 0));
        case 20:
            return ListOutcome(TRKAPP_ListIndividualCallA(address));
        case 21:
            return ListOutcome(TRKAPP_ListIndividualCallB(address));
        case 22:
        case 23:
            return ListOutcome(TRKAPP_ListClear(cls == 22 ? 1 : 0, origin != TRKAPP_ORIGIN_LIST ? 1 : 0));
        case 24:
            TRKAPP_PostListAction(5, r->valueA, 0);
            return TRKAPP_DIAL_DONE;
        case 25:
            TRKAPP_PostListAction(32, 0, r->valueB);
            return TRKAPP_DIAL_DONE;
        case 26:
            TRKAPP_PostListAction(7, r->valueA, r->valueB);
            return TRKAPP_DIAL_DONE;
        case kLocalServiceToggle:
            if (!TRKAPP_IsServiceSettingAvailable()) return TRKAPP_DIAL_NO_SERVICE_SETTING;
            DMR_PostServiceSettingToggle();
            return TRKAPP_DIAL_DONE;
        case kLocalServiceOn:
        case kLocalServiceOff: {
            if (!TRKAPP_IsServiceSettingAvailable()) return TRKAPP_DIAL_NO_SERVICE_SETTING;
            const uint8_t value = cls == kLocalServiceOn ? 1 : 0;
            DMR_PostServiceSetting(&value);
            return TRKAPP_DIAL_DONE;
        }
        default:
            return TRKAPP_DIAL_REFUSED;
    }
}

void DialFailure() {
    TRKAPP_ShowDialFailure();
    TRKAPP_AnswerTerminalFailure(2);
}

// A bounded copy of at most max characters, terminated.
void CopyBounded(char* out, const char* text, uint32_t max) {
    uint32_t n = 0;
    while (n < max && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

}  // namespace

extern "C" {

TRKAPP_DialOutcome TRKAPP_Dial(const char* text, uint8_t trusted, uint32_t origin, uint16_t value_a,
                               uint16_t value_b, uint16_t value_c, uint8_t byte_value, uint8_t execute_direct,
                               uint32_t word1, uint32_t word2) {
    if (std::strcmp(text, "*#") == 0) return TRKAPP_ShowPlanState();
    if (SIG_IsStunned()) return TRKAPP_DIAL_REFUSED;

    TRKAPP_ClearExpandedText();
    TRKAPP_CallRequest* r = Working();
    const TRKAPP_DialResult verdict = TRKAPP_ParseDial(text, trusted, r);
    r->word1 = word1;
    r->word2 = word2;
    if (value_a != 0) r->valueA = value_a;
    if (value_b != 0) r->valueB = value_b;
    if (value_c != 0) r->valueC = value_c;
    r->callerByte = byte_value;
    const char* expanded = TRKAPP_GetExpandedText();
    CopyBounded(r->dialled, expanded[0] != '\0' ? expanded : text, TRKAPP_REQ_DIALLED_MAX - 1);

    if (origin == TRKAPP_ORIGIN_PREVIEW) {
        DialPreview(verdict);
        return TRKAPP_DIAL_DONE;
    }
    switch (verdict.status) {
        case TRKAPP_VERDICT_INVALID:
        case 6:
            DialFailure();
            return TRKAPP_DIAL_INVALID;
        case TRKAPP_VERDICT_BARRED:
            DialFailure();
            return TRKAPP_DIAL_NOT_PERMITTED;
        case TRKAPP_VERDICT_REQUEST:
        case TRKAPP_VERDICT_LIST_REQUEST:
            if (verdict.status == TRKAPP_VERDICT_REQUEST && origin == TRKAPP_ORIGIN_TERMINAL) {
                r->flags = static_cast<uint16_t>(r->flags | TRKAPP_REQF_TERMINAL);
            }
            return execute_direct != 0 ? TRKAPP_ExecuteWorkingRequest() : TRKAPP_DispatchCallRequest(r);
        case TRKAPP_VERDICT_SWITCH:
            PERS_SendMsg1D38(r->type == TRKAPP_REQ_SWITCH_TYPE8 ? kSwitchType8 : kSwitchType9, r->switchIndex, 1);
            return TRKAPP_DIAL_DONE;
        case TRKAPP_VERDICT_LOCAL:
            return LocalFunction(verdict.cls, origin);
        default:
            SYSERR_Report(TRKAPP_ERR_DIAL_STATUS, SYSERR_HERE(), verdict.status, verdict.cls);
            return TRKAPP_DIAL_REFUSED;
    }
}

TRKAPP_DialOutcome TRKAPP_DialDirect(const char* text, uint8_t trusted, uint32_t origin, uint16_t value_a,
                                     uint16_t value_b, uint16_t value_c, uint8_t byte_value, uint32_t word1,
                                     uint32_t word2) {
    return TRKAPP_Dial(text, trusted, origin, value_a, value_b, value_c, byte_value, 0, word1, word2);
}

TRKAPP_DialOutcome TRKAPP_DialText(const char* text, uint8_t trusted, uint8_t from_list, uint8_t from_selection,
                                   uint8_t from_menu, uint16_t value_a, uint16_t value_b, uint16_t value_c,
                                   uint8_t byte_value, uint32_t word1, uint32_t word2) {
    TRKAPP_EchoDialText(text);
    const uint32_t origin = from_list != 0        ? TRKAPP_ORIGIN_PREVIEW
                            : from_selection != 0 ? TRKAPP_ORIGIN_LIST
                            : from_menu != 0      ? TRKAPP_ORIGIN_TERMINAL
                                                  : TRKAPP_ORIGIN_ORDINARY;
    const uint8_t execute_direct = from_selection != 0 ? 1 : 0;
    char key[kEntryTextMax + 1];
    CopyBounded(key, text, kEntryTextMax);
    uint16_t row = 0;
    const bool found = TRKAPP_FindDialEntry(key, &row);
    if (trusted == 0 && !found) {
        return TRKAPP_Dial(text, 0, origin, value_a, value_b, value_c, byte_value, execute_direct, word1, word2);
    }
    // A trusted text, or one that is a pre-programmed entry: its position
    // in the dial list is announced unless word 2 asks otherwise.
    if (word2 != kWordNoAnnounce && found) {
        if (!DB_IsLoaded(1)) SYSERR_Fatal(kDialEntryPosition, 0, SYSERR_HERE());
        const uint32_t position = DB_ReadParam(nullptr, kDialEntryPosition, row, 0, 8, 0, 0);
        TRK_AnnounceListPosition(static_cast<uint8_t>(position), from_list);
    }
    return TRKAPP_Dial(text, 1, origin, value_a, value_b, value_c, byte_value, execute_direct, word1, word2);
}

void TRKAPP_HandleDialRequest(const OS_Message* msg) {
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    if (msg->length < TRKAPP_DIAL_REQUEST_SIZE) return;
    // The text stands in bytes 12..47; one that fills them is cut there.
    char text[kValueAAt - kTextAt + 1];
    CopyBounded(text, reinterpret_cast<const char*>(p + kTextAt), kValueAAt - kTextAt);
    const uint8_t node = p[kReplyNodeAt];
    const uint8_t sub_address = p[kReplySubAddressAt];
    const TRKAPP_DialOutcome outcome =
        TRKAPP_DialText(text, 0, 0, 0, 0, be::Get16(p + kValueAAt), be::Get16(p + kValueBAt),
                        be::Get16(p + kValueCAt), 0, node, sub_address);
    if (outcome != TRKAPP_DIAL_DONE) PERS_ReplyHandler1C3DNoResult(outcome, node, sub_address);
}

TRKAPP_DialOutcome TRKAPP_ShowPlanState(void) {
    const uint32_t state = TRKAPP_GetListState();
    if (state == 0) {
        TRKAPP_ShowIdleDisplay();
    } else if (state <= 4) {
        TRKAPP_ShowPlanStateDisplay(0);
    } else {
        return TRKAPP_DIAL_REFUSED;
    }
    return TRKAPP_DIAL_DONE;
}

TRKAPP_DialResult TRKAPP_ParseDialCopy(const char* text, uint8_t trusted, TRKAPP_CallRequest* out) {
    return TRKAPP_ParseDial(text, trusted, out);
}

uint8_t TRKAPP_ParseDialledAddress(const char* text, uint16_t* prefix, uint16_t* ident, uint16_t* flags,
                                   uint16_t* base, uint8_t* kind) {
    *prefix = 0;
    *ident = 0;
    *flags = 0;
    *base = 0;
    *kind = 0;
    const char* rest = text;
    if (rest[0] == '*') {
        static const char* const kPrefixes[] = {"*8*1*", "*8*", "*9*1*", "*9*", "*11*", "*1*"};
        for (const char* skip : kPrefixes) {
            const size_t n = std::strlen(skip);
            if (std::strncmp(rest, skip, n) == 0) rest += n;
        }
    }
    for (const char* c = rest; *c != '\0'; ++c) {
        if (*c == '*' || (*c == '#' && c[1] != '\0')) return 3;
    }
    TRKAPP_CallRequest* r = Working();
    const TRKAPP_DialResult verdict = TRKAPP_ParseDial(text, 0, r);
    uint8_t result = 3;
    if (verdict.status == TRKAPP_VERDICT_INVALID || verdict.status == TRKAPP_VERDICT_BARRED) {
        result = 0;
    } else if (verdict.status == TRKAPP_VERDICT_REQUEST) {
        if (verdict.cls >= 1 && verdict.cls <= 3) {
            const TRK_AddressParts parts = RequestAddress(r);
            *prefix = parts.high;
            *ident = parts.low;
            *flags = TRKAPP_ConvertFlags(r->flags);
            *base = r->fleetBase;
            *kind = r->twoDigit;
            result = 1;
        } else if (verdict.cls == 4 || verdict.cls == 5) {
            result = 2;
        }
    }
    std::memset(r, 0, sizeof *r);
    return result;
}

TRKAPP_DialOutcome TRKAPP_DispatchCallRequest(TRKAPP_CallRequest* r) {
    switch (r->type) {
        case TRKAPP_REQ_CALL:
            if ((r->flags & TRKAPP_REQF_EMERGENCY) != 0) return TRKAPP_StartEmergencyCall(r, 0);
            if ((r->flags & TRKAPP_REQF_TERMINAL) != 0) return TRKAPP_StartTerminalCall(r);
            return TRKAPP_StartCall(r, 0);
        case TRKAPP_REQ_TEXT: {
            const TRK_PackedAddress address{r->address.trunked.format, r->address.trunked.value};
            return TRKAPP_SendTextMessage(r->text, r->textLength, &address, r->flags, r->valueA, r->valueB,
                                          r->valueC, r->dialled, r->word1, r->word2);
        }
        case TRKAPP_REQ_STATUS:
            return TRKAPP_SendStatusMessage(r, 0);
        case TRKAPP_REQ_SELECTOR_SET:
            return TRKAPP_StartSelectorSet(r);
        case TRKAPP_REQ_SELECTOR_CLEAR:
            return TRKAPP_StartSelectorClear(r);
        case TRKAPP_REQ_LIST_SELECTION:
            return TRKAPP_StartListSelection(r);
        case TRKAPP_REQ_RECALL:
            return TRKAPP_StartRecall(r);
        case TRKAPP_REQ_SHORT_DATA:
            return TRKAPP_StartShortDataCall(r);
        case TRKAPP_REQ_STATUS_REPORT:
            return TRKAPP_QueueStatusReport(r);
        default:
            SYSERR_Fatal(r->type, 0, SYSERR_HERE());
            return TRKAPP_DIAL_REFUSED;
    }
}

TRKAPP_DialOutcome TRKAPP_ExecuteWorkingRequest(void) {
    TRKAPP_CallRequest* r = Working();
    switch (r->type) {
        case TRKAPP_REQ_CALL:
            if (r->include != 0) return TRKAPP_StartTerminalInclude(r);
            if ((r->flags & TRKAPP_REQF_EMERGENCY) != 0) return TRKAPP_StartEmergencyCall(r, 1);
            if ((r->flags & TRKAPP_REQF_TERMINAL) != 0) return TRKAPP_StartTerminalCall(r);
            return TRKAPP_StartCall(r, 0);
        case TRKAPP_REQ_TEXT:
            return TRKAPP_SendTerminalText(r);
        case 2:
            return TRKAPP_StartTerminalType2(r);
        case TRKAPP_REQ_STATUS:
            // The terminal's status send goes out as the radio's own status
            // message, marked as the terminal's request.
            r->flags = static_cast<uint16_t>(r->flags | TRKAPP_REQF_TERMINAL);
            return TRKAPP_SendStatusMessage(r, 0);
        case TRKAPP_REQ_SELECTOR_SET:
            return TRKAPP_StartTerminalSelector(r);
        case TRKAPP_REQ_SELECTOR_CLEAR:
            return TRKAPP_StartTerminalClear(r);
        case TRKAPP_REQ_LIST_SELECTION:
            return TRKAPP_StartListSelection(r);
        case TRKAPP_REQ_RECALL:
            return TRKAPP_StartRecall(r);
        case TRKAPP_REQ_SHORT_DATA:
            return TRKAPP_StartShortDataCall(r);
        case TRKAPP_REQ_STATUS_REPORT:
            return TRKAPP_QueueStatusReport(r);
        default:
            SYSERR_Report(TRKAPP_ERR_TERMINAL_TYPE, SYSERR_HERE(), r->type, 0);
            TRKAPP_AnswerTerminalFailure(4);
            return 1;
    }
}

void TRKAPP_PostListAction(uint32_t action, uint16_t a, uint16_t b) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(TRKAPP_LIST_ACTION_SIZE, TRKAPP_MSG_LIST_ACTION,
                                     PERS_NodeAddress{own, 0, own, OS_GetLocalSubAddress()});
    be::Put32(p + 12, action);
    be::Put32(p + 16, 2);
    be::Put16(p + 20, 0);
    be::Put16(p + 22, a);
    be::Put16(p + 24, b);
    be::Put32(p + 28, 2);
    p[32] = 0;
    be::Put32(p + 36, 1);
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_LIST_ACTION, reinterpret_cast<OS_Message*>(p));
}

void TRKAPP_DialFrontResetForTest(void) { g_preview = Preview{}; }

bool TRKAPP_PreviewForTest(uint32_t* mode, uint16_t* index) {
    if (mode != nullptr) *mode = g_preview.mode;
    if (index != nullptr) *index = g_preview.index;
    return g_preview.timer != nullptr && OS_TimerIsRunning(g_preview.timer);
}

}  // extern "C"
