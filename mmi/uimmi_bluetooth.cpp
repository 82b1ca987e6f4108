// Bluetooth status and notices in the MMI (see the header).
#include "mmi/uimmi_bluetooth.h"

#include <cstring>

#include "gui/gui_format.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_idle_select.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Keeps the last Bluetooth report in one shared record, g, and turns it into menu answers, status
// bar refreshes, popups and screens. Incoming messages are sorted by number; a state report
// updates g first and then decides what to show, so the notice code reads fresh values. User
// actions run the other way: they are packed into a request for the PERS task and leave the stored
// choice and visibility alone until a new report brings them. Nothing here takes a lock, so g
// relies on being used from one task, and notices can be posted to the engine task as calls.
constexpr uint32_t kErrMenuNode = 247;
constexpr uint32_t kErrChoiceCode = 277;
constexpr uint32_t kErrVisibility = 297;
constexpr uint32_t kErrStoredChoice = 344;
constexpr uint32_t kErrMenuAction = 434;
constexpr uint32_t kRefreshBluetooth = 18;
constexpr uint32_t kTextState7 = 607;

// 0x1D22 after the node address block.
constexpr uint32_t kAtFeatures = 12;
constexpr uint32_t kAtState = 16;
constexpr uint32_t kAtKind = 20;
constexpr uint32_t kAtStatus = 24;
constexpr uint32_t kAtValue = 28;
constexpr uint32_t kAtName = 32;  // 16 bytes
constexpr uint32_t kAtChoice = 48;
constexpr uint32_t kAtVisibility = 52;
// 0x1D61: u32 code, u32 value, text.
constexpr uint32_t kAtEventCode = 12;
constexpr uint32_t kAtEventValue = 16;
constexpr uint32_t kAtEventText = 20;
// 0x1D09: the armed flag at the body's fifth byte.
constexpr uint32_t kAtArmed = 12;

constexpr uint32_t kNameBytes = UIMMI_BT_NAME_CHARS + 1;

// Report kinds of the device manager that have no call notice: no event
// (0), Bluetooth started (1), switched off (9), the PIN entry cancelled
// (13), a user setting changed (15). The call notices would report each of
// them as an unexpected type.
bool HasCallNotice(uint32_t kind) { return kind != 0 && kind != 1 && kind != 9 && kind != 13 && kind != 15; }

struct NoticeRow {
    uint32_t state;
    uint32_t node;
    uint32_t text;
};
constexpr NoticeRow kNotices[] = {
    {1, 314, 596},  {4, 314, 597},  {9, 317, 599},  {10, 317, 597}, {13, 317, 600},
    {14, 315, 601}, {15, 314, 609}, {16, 314, 612}, {17, 314, 613}, {18, 314, 943},
};

struct State {
    uint32_t state = 0;
    uint32_t features = 0;
    uint32_t status = 0;
    uint32_t choice = 0;
    uint8_t visibility = 0;
    // Set while activity 1, started for state 3, is running, so that each start gets one stop
    // however often the state is reported.
    uint8_t state3_shown = 0;
    uint8_t armed = 0;
    uint8_t notice_busy = 0;
    char device_name[kNameBytes] = {};
    char last_name[kNameBytes] = {};
    uint32_t last_notice_node = 0;
    uint32_t notices = 0;
    char last_notice[110] = {};
};

State g;

// out needs 16 bytes. The input may lack a terminator: at most 15 characters are read, and the
// zero is written after them.
void CopyName(char* out, const char* in) {
    const size_t n = strnlen(in, UIMMI_BT_NAME_CHARS);
    std::memcpy(out, in, n);
    out[n] = '\0';
}

void ReadName(const OS_Message* msg, uint32_t at, char* out) {
    char raw[kNameBytes] = {};
    msgf::Text(msg, at, raw, kNameBytes);
    CopyName(out, raw);
}

bool ActiveRecordValueIs211() {
    Pw_Window* w = GUI_FindWidgetById(GUI_GetActiveWidgetId());
    const GUI_WidgetBase* r = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    return r != nullptr && r->value == 211;
}

// Node 315 may appear over any active screen but 151. The other nodes need one of a few screens,
// and 412 and 422 count when their record holds 211.
bool NoticeScreenAllows(uint32_t node) {
    const uint32_t active = GUI_GetActiveWidgetId();
    if (node == 315) return active != 151;
    if (active == 295 || active == 311 || active == 410) return true;
    return (active == 412 || active == 422) && ActiveRecordValueIs211();
}

void NoticeNowCall(void*) { UIMMI_ShowBtNoticeNow(); }
void State14Call(void*) { UIMMI_ShowBtState14Notice(); }

}  // namespace

extern "C" {

// Looks the state up in kNotices, fills the name into its text and shows the popup over the active
// widget. A state without a row, such as 2 or 5, or an unsuitable screen ends it before anything
// is recorded.
void UIMMI_ShowBtNotice(uint32_t state, const char* name) {
    const NoticeRow* row = nullptr;
    for (const NoticeRow& r : kNotices) {
        if (r.state == state) row = &r;
    }
    if (row == nullptr || !NoticeScreenAllows(row->node)) return;
    // UIMMI_PostNoticeCheck posts nothing while this is set. A return added between here and the
    // reset at the end would block it until another notice is shown.
    g.notice_busy = 1;
    char format[38] = {};
    UIMMI_GetText(row->text, format, sizeof format);
    char text[110] = {};
    // the configured text is a format with the device name as its one text
    GUI_FormatTexts(text, sizeof text, format, name != nullptr ? name : "", nullptr, nullptr);
    g.last_notice_node = row->node;
    ++g.notices;
    std::memcpy(g.last_notice, text, sizeof text);
    Pw_Window* parent = GUI_GetActiveWidget();
    Pw_Window* popup = parent != nullptr ? GUI_CreatePopupWindow(parent, row->node, 0, 0) : nullptr;
    if (popup != nullptr) {
        // Node 315 belongs to state 14, the one state in which UIMMI_BtAccept and UIMMI_BtReject
        // send an answer. Its popup is timed here, the others are not.
        if (row->node == 315) {
            GUI_SetPopupTimed(popup, 1, 10000);
            GUI_SetWidgetTitleFromId(popup, 8);
            GUI_SetWidgetSubtitleFromId(popup, 26);
        } else {
            GUI_SetPopupKind(popup, 1);
            GUI_SetWidgetTitleFromId(popup, 4);
            if (row->node == 317) GUI_SetWidgetSubtitleFromId(popup, 2);
        }
        GUI_PopupSetText(popup, text);
        GUI_MapAndFocus(popup);
    }
    UIMMI_RestartBacklightTimer(1);
    g.notice_busy = 0;
}

void UIMMI_ShowBtNoticeNow(void) { UIMMI_ShowBtNotice(g.state, g.last_name); }
void UIMMI_ShowBtState14Notice(void) {
    // Checked when the posted call runs: if the state has moved on from 14 by then, nothing is
    // shown.
    if (g.state == 14) UIMMI_ShowBtNoticeNow();
}
void UIMMI_PostBtState14Notice(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, State14Call); }
void UIMMI_PostNoticeCheck(void) {
    if (g.notice_busy == 0) OS_PostCall(OS_TASK_UIMMI_ENGINE, NoticeNowCall);
}

void UIMMI_HandleBtState(const OS_Message* msg) {
    if (msg == nullptr) return;
    g.features = msgf::Word(msg, kAtFeatures);
    const uint32_t s = msgf::Word(msg, kAtState);
    const uint32_t kind = msgf::Word(msg, kAtKind);
    const uint32_t status = msgf::Word(msg, kAtStatus);
    const uint32_t value = msgf::Word(msg, kAtValue);
    char name[kNameBytes] = {};
    ReadName(msg, kAtName, name);

    bool changed = false;
    // changed decides whether a screen or popup may follow. Kind 15 always counts as a change.
    // Under other kinds state 19 is not stored: with state 4 kept, a report of 19 leaves 4 and
    // opens nothing below. States 6, 7 and 14 count even when repeated, and any other repeated
    // state counts when the name differs.
    if (kind == 15) {
        g.state = s;
        changed = true;
    } else if (s == 19) {
        changed = false;
    } else if (s == 6 || s == 7 || s == 14 || s != g.state) {
        g.state = s;
        changed = true;
    } else {
        changed = std::strcmp(name, g.last_name) != 0;
    }
    // Must follow the name comparison above, which needs the old name. Kind 15 leaves the old name
    // in place.
    if (kind != 15) CopyName(g.last_name, name);

    g.choice = msgf::Word(msg, kAtChoice);
    g.visibility = msgf::Byte(msg, kAtVisibility);
    if (g.state == 3 && g.state3_shown == 0) GUI_StartActivity(1);
    if (g.state != 3 && g.state3_shown != 0) GUI_StopActivity(1);
    g.state3_shown = g.state == 3 ? 1 : 0;

    if (status != g.status) {
        g.status = status;
        GUI_RequestStatusBarRefresh(kRefreshBluetooth);
    }
    if (kind == 4 || g.device_name[0] == '\0') CopyName(g.device_name, name);

    const char* shown = name[0] != '\0' ? name : g.last_name;
    // The call notice is tried even for an unchanged report; a result of 1 means nothing more is
    // shown. The kind test comes first so that kinds without a notice never reach the call.
    if ((HasCallNotice(kind) && GUI_ShowCallNotice(kind, value, g.state, shown) == 1) || !changed) return;
    if (g.state == 3) {
        if (GUI_FindWidgetById(311) == nullptr) {
            GUI_OpenStatusMenuLocal();
            UIMMI_RestartBacklightTimer(1);
        }
    } else if (g.state == 6 || g.state == 7) {
        // Repeated reports of 6 or 7 get this far, so the check keeps a second screen 316 from
        // being opened over the first.
        if (GUI_FindWidgetById(316) == nullptr) {
            UISCR_OpenBtScreen316();
            if (g.state == 7) GUI_PopupText(kTextState7);
            UIMMI_RestartBacklightTimer(1);
        }
    } else {
        UIMMI_ShowBtNotice(g.state, g.last_name);
    }
}

void UIMMI_HandleBtEvent(const OS_Message* msg) {
    if (msg == nullptr) return;
    char text[kNameBytes] = {};
    ReadName(msg, kAtEventText, text);
    (void)GUI_ShowCallNotice(msgf::Word(msg, kAtEventCode), msgf::Word(msg, kAtEventValue), g.state, text);
}

void UIMMI_BtHandleArmed(const OS_Message* msg) {
    if (msg == nullptr) return;
    UIMMI_BtArm(msgf::Word(msg, kAtArmed) != 0 ? 1 : 0);
}

void UIMMI_HandleBluetoothStatus(const OS_Message* msg) {
    if (msg == nullptr) return;
    switch (msg->number) {
        case UIMMI_MSG_BT_STATE: UIMMI_HandleBtState(msg); break;
        case UIMMI_MSG_BT_ARMED: UIMMI_BtHandleArmed(msg); break;
        case UIMMI_MSG_BT_EVENT: UIMMI_HandleBtEvent(msg); break;
        default: break;
    }
}

// Fills the body from byte 12 on: kind in bytes 12 to 15, value in 16, name length in 17, name in
// 18 to 33. A name of 4 characters gives length 4 and 12 zero bytes after it; a longer one is cut
// at 15. If no buffer is available the request is dropped without a report.
void UIMMI_BtPostRequest(uint32_t kind, uint8_t value, const char* name) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(UIMMI_BT_REQUEST_BYTES, UIMMI_MSG_BT_REQUEST, PERS_NodeAddress{own, 0, own, 0});
    if (p == nullptr) return;
    be::Put32(p + 12, kind);
    p[16] = value;
    const size_t n = name != nullptr ? strnlen(name, UIMMI_BT_NAME_CHARS) : 0;
    p[17] = static_cast<uint8_t>(n);
    std::memset(p + 18, 0, kNameBytes);
    if (n != 0) std::memcpy(p + 18, name, n);
    OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_BT_REQUEST, reinterpret_cast<OS_Message*>(p));
}

// Sends request 1 on the step from 0 to 1 alone: flags 1, 1, 0, 1 from a disarmed start send two
// requests.
void UIMMI_BtArm(uint32_t flag) {
    const uint8_t was = g.armed;
    g.armed = flag != 0 ? 1 : 0;
    if (was == 0 && g.armed != 0) UIMMI_BtPostRequest(1, 0, nullptr);
}

// Maps menu codes to stored values, 32 to 0, 22 to 1 and 33 to 2, the reverse of
// UIMMI_BtGetChoiceCode. An unknown code is reported and the current choice is sent again.
void UIMMI_BtSetChoice(uint32_t code) {
    uint32_t v = g.choice;
    switch (code) {
        case 32: v = 0; break;
        case 22: v = 1; break;
        case 33: v = 2; break;
        default: SYSERR_Report(kErrChoiceCode, SYSERR_HERE(), code, 0); break;
    }
    UIMMI_BtPostRequest(2, static_cast<uint8_t>(v), nullptr);
}

// The quote and hash characters are codes 34 and 35, the same two values UIMMI_BtGetVisibilityCode
// returns. Any other character is reported and the stored value goes out again.
void UIMMI_BtSetVisibility(char character) {
    uint8_t v = g.visibility;
    if (character == '"') {
        v = 1;
    } else if (character == '#') {
        v = 0;
    } else {
        SYSERR_Report(kErrVisibility, SYSERR_HERE(), static_cast<uint8_t>(character), 0);
    }
    UIMMI_BtPostRequest(3, v, nullptr);
}

void UIMMI_BtMenuAction(uint32_t node) {
    uint32_t kind = 0;
    switch (node) {
        case 307: kind = 4; break;
        case 308: case 310: kind = 5; break;
        case 309: kind = 6; break;
        default:
            SYSERR_Report(kErrMenuAction, SYSERR_HERE(), node, 0);
            UIMMI_IndicationOn6();
            return;
    }
    UIMMI_BtPostRequest(kind, 0, nullptr);
    UIMMI_IndicationOn5();
}

// Returns 1 when the answer was handed to UIMMI_BtPostRequest. The state stays 14 until a new
// report, so a second call before that posts again.
int UIMMI_BtAccept(void) {
    if (g.state != 14) return 0;
    UIMMI_BtPostRequest(7, 0, nullptr);
    return 1;
}
int UIMMI_BtReject(void) {
    if (g.state != 14) return 0;
    UIMMI_BtPostRequest(8, 0, nullptr);
    return 1;
}
void UIMMI_BtSendName(const char* name) { UIMMI_BtPostRequest(18, 0, name); }
void UIMMI_PostNotice17(void) { UIMMI_BtPostRequest(17, 0, nullptr); }
void UIMMI_EngineStateNotice(uint32_t notice, const char* text) {
    if (notice == 18) UIMMI_BtSendName(text != nullptr ? text : "");
    if (notice == 17) UIMMI_PostNotice17();
}

void UIMMI_BtPostQuery(void) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(UIMMI_BT_QUERY_BYTES, UIMMI_MSG_BT_QUERY, PERS_NodeAddress{own, 0, own, 0});
    if (p != nullptr) OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_BT_QUERY, reinterpret_cast<OS_Message*>(p));
}

uint32_t UIMMI_BtGetChoiceCode(void) {
    switch (g.choice) {
        case 0: return 32;
        case 1: return 22;
        case 2: return 33;
        default:
            SYSERR_Report(kErrStoredChoice, SYSERR_HERE(), g.choice, 0);
            return 32;
    }
}
uint32_t UIMMI_BtGetVisibilityCode(void) { return g.visibility != 0 ? 34 : 35; }

// Most items read one bit of the last report's features: 0x22 has bits 1 and 5 set and enables 307
// and 295. Item 310 also needs a device name, 312 is on whatever the features say, and an unknown
// node is reported and disabled.
int UIMMI_IsBtMenuItemEnabled(uint32_t node) {
    auto bit = [](uint32_t b) { return (g.features >> b & 1u) != 0 ? 1 : 0; };
    switch (node) {
        case 295: return bit(5);
        case 307: return bit(1);
        case 308: return bit(2);
        case 309: return bit(3);
        case 310: return bit(4) != 0 && g.device_name[0] != '\0' ? 1 : 0;
        case 311: return bit(6);
        case 312: return 1;
        case 313: return bit(7);
        default:
            SYSERR_Report(kErrMenuNode, SYSERR_HERE(), node, 0);
            return 0;
    }
}
void UIMMI_SetBtWidgetOption(uint8_t* option) {
    if (option != nullptr) *option = (g.features >> 7 & 1u) != 0 ? 3 : 2;
}
uint8_t UIMMI_BtIsArmed(void) { return g.armed; }
uint8_t UIMMI_BtWasState3Shown(void) { return g.state3_shown; }
uint8_t UIMMI_BtStatusIs2(void) { return g.status == 2 ? 1 : 0; }
const char* UIMMI_BtGetDeviceName(void) { return g.device_name; }
uint32_t UIMMI_BtGetStatus(void) { return g.status; }
uint8_t UIMMI_BtIsState11Or12(void) { return g.state == 11 || g.state == 12 ? 1 : 0; }
uint32_t UIMMI_BtGetState(void) { return g.state; }
uint32_t UIMMI_BtNoticeCountForTest(void) { return g.notices; }
uint32_t UIMMI_BtLastNoticeForTest(const char** text) {
    if (text != nullptr) *text = g.last_notice;
    return g.last_notice_node;
}
void UIMMI_BluetoothResetForTest(void) { g = State{}; }
}
