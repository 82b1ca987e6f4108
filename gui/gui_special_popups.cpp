// Special pop-ups with builders, callbacks and widget handlers of their own,
// and the menu services of the list screens. All of them are pop-up windows
// of the pop-up layer (class 7); what they keep beyond the pop-up record is
// module state or the record's attachment.
#include "gui/gui_special_popups.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_position.h"
#include "gui/gui_service_notice.h"
#include "mmi/display/uimmi_messages.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Builds and drives pop-ups that need logic of their own: prompts, the value adjuster, key
// information, measurements, the level bar, call notices, unit details and announcements.
// Typically an open function creates the window, a setup function fills its record, and a callback
// then answers keys, time-outs and painting, while a widget handler takes messages arriving as
// event kind 9. RecordOf guards these paths by refusing windows that are not pop-ups. Values that
// outlive one event sit in g, or in the record's attachment when they belong to one window.
// Requests and answers leave as heap messages through the PERS task.
constexpr uint32_t kNodeIdle = 1;
constexpr uint32_t kNodePrompt = 398;
constexpr uint32_t kNodeCallNotice = 151;

// ---- application prompt: the message 0x1D57 by position
constexpr uint32_t kPromptBytes = 120;
constexpr uint32_t kPromptSourceNode = 10;
constexpr uint32_t kPromptSourceSub = 11;
constexpr uint32_t kPromptId = 12;
constexpr uint32_t kPromptType = 16;
constexpr uint32_t kPromptFirstText = 20;  // 15 bytes, length at 35
constexpr uint32_t kPromptFirstChars = 15;
constexpr uint32_t kPromptMainText = 36;  // 45 bytes, length at 81
constexpr uint32_t kPromptMainChars = 45;
constexpr uint32_t kPromptLeft = 82;  // 15 bytes, length at 97
constexpr uint32_t kPromptRight = 98;  // 15 bytes, length at 113
constexpr uint32_t kPromptLabelChars = 15;
constexpr uint32_t kPromptShowAnyway = 114;
constexpr uint32_t kPromptTimeFlag = 115;
constexpr uint32_t kPromptRaiseFlag = 116;
// The withdraw message has the prompt's source and id at the same offsets, but at 16, where a
// prompt holds its type, it holds this word.
constexpr uint32_t kWithdrawKeep = 16;
constexpr uint32_t kPromptUsedBytes = kPromptRaiseFlag + 1;
constexpr uint32_t kErrShortPrompt = 293;

constexpr uint32_t kAnswerRefused = 0;
constexpr uint32_t kAnswerShown = 1;
constexpr uint32_t kAnswerWithdrawn = 2;
constexpr uint32_t kAnswerFirst = 3;
constexpr uint32_t kAnswerSecond = 4;

// Indexed by prompt type 0 to 5, so type 3 gives kind 2. GUI_SetupPrompt maps higher types to 0
// before it indexes.
constexpr uint8_t kPromptKinds[] = {5, 4, 0, 2, 6, 14};

// The prompt pop-up's attachment: its copy of the prompt and the answered
// byte (12 once an answer was sent).
struct PromptCopy {
    uint8_t message[kPromptBytes];
    uint8_t answered;
};
constexpr uint8_t kAnswered = 12;

// ---- value adjuster
constexpr uint16_t kSigValueRange = 0x1CD2;
constexpr uint32_t kValueRangeBytes = 26;
constexpr uint32_t kTextAdjusterTitle = 81;
// The range reported for the value being adjusted. While known is 0 the other fields mean nothing,
// and AdjusterCallback refuses to step.
struct Adjuster {
    uint8_t known = 0;
    uint16_t current = 0;
    uint16_t initial = 0;
    uint16_t minimum = 0;
    uint16_t maximum = 0;
    uint16_t step = 0;
};

// ---- offered-item flags: seven flags, then a byte that keeps node 414 shut
constexpr uint32_t kOfferedNoOpenAt = 7;
constexpr uint32_t kNodeOfferedMenu = 414;
constexpr uint32_t kErrListRequest = 214;
constexpr uint16_t kMsgListEdit = 0x1CAC;
constexpr uint32_t kListEditBytes = 20;

// ---- information record 0x1D15 on the announcement pop-ups
constexpr uint32_t kInfoRecordStateAt = 20;
constexpr uint32_t kInfoRecordReasonAt = 24;

// ---- call-record notices
constexpr uint32_t kNodeEventNotice = 202;
constexpr uint32_t kCallRecordWord16 = 16;
constexpr uint32_t kCallRecordWord20 = 20;
constexpr uint32_t kCallRecordBytes = 24;
constexpr uint16_t kSigAnswer = 0x1C1D;
constexpr uint16_t kSigCallRecord = 0x1C13;
constexpr uint16_t kSigIdle = 0x1CAB;

// ---- key information and measurements
constexpr uint16_t kSigKeyName = 0x1C7A;
constexpr uint16_t kSigIdentityAnswer = 0x1C7D;
constexpr uint16_t kSigKnobValue = 0x8021;
constexpr uint32_t kIdentityLengthAt = 17;
constexpr uint32_t kIdentityTextAt = 18;
constexpr uint32_t kInfoMs = 10000;
// Node 46 is slot 0 and stands for key 17; node 51 is slot 5 and stands for key 22.
constexpr uint32_t kFirstProgrammableKey = 17;
constexpr uint32_t kErrKeyInfoNode = 125;

// ---- send lists: requests 0x1D25 (an entry) and 0x1D24 (an entry with the
// status text)
constexpr uint16_t kMsgSendEntry = 0x1D25;
constexpr uint16_t kMsgSendStatus = 0x1D24;
constexpr uint16_t kSendEntryBytes = 32;
constexpr uint16_t kSendStatusBytes = 160;
constexpr uint32_t kStatusTextChars = 129;
constexpr uint32_t kSendListSubtitle = 24;
constexpr uint32_t kListKindStatus = 157;
constexpr uint32_t kListKindDefault = 99;
constexpr uint32_t kDialTypeList = 15;

// ---- level bar
constexpr DB_ParamId kLevelMinimum = DB_MakeId(2, 0x22, 0x01);
// One below the maximum, so the span that GUI_RefreshLevelBar divides by is at least 1.
constexpr uint32_t kLevelMinimumCap = 254;
constexpr uint32_t kLevelMaximum = 255;
constexpr char kRowSplit = 0x12;
constexpr uint32_t kTextLevelTitle = 363;

// ---- acknowledgement flag
constexpr uint32_t kItemAck = 52;

constexpr uint32_t kErrUnitItem = 786;

// A call notice to show again once the shown one has closed.
struct DeferredNotice {
    uint8_t pending;
    uint32_t type;
    uint32_t value;
    uint32_t extra;
    // Holds 15 characters, the same limit GUI_CallNoticeText puts on a name, so deferring a notice
    // shortens nothing further.
    char name[16];
};

// Each kind of pop-up has one instance of its values here, not one per window: two open adjusters
// would share a single value, and a second deferred notice replaces the first.
struct State {
    DeferredNotice deferred;
    GUI_UnitDetails unit;
    Adjuster adjuster;
    uint8_t ack = 0;
    uint8_t ack_armed = 0;
    uint8_t offered[7] = {};
    uint8_t channel_menu_byte = 0;
};
State g;

// Whether a message image holds at least `bytes` bytes.
bool Holds(const void* message, uint32_t bytes) {
    // Handlers call this before reading fixed offsets. The length counts from the start of the
    // message, head included, so a field at offset 12 of one byte needs 13.
    return message != nullptr && static_cast<const OS_Message*>(message)->length >= bytes;
}

// The pop-up record of a pop-up window (null for any other window).
GUI_PopupRecord* RecordOf(Pw_Window* window) {
    GUI_WidgetBase* head = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
    if (head == nullptr || head->widget_class != 7) return nullptr;
    // The cast holds because a class 7 record begins with the widget base; the class test above is
    // what makes it valid.
    return reinterpret_cast<GUI_PopupRecord*>(head);
}

// The two indications form a pair: GUI_ShowRequestResult gives Ind5 for the expected result and
// Ind6 for any other.
void Ind5() { UIMMI_SetIndication(1, 5, 0); }
void Ind6() { UIMMI_SetIndication(1, 6, 0); }

void CopyField(char* out, uint32_t out_size, const uint8_t* field, uint32_t chars) {
    // The length byte directly follows the characters, so a field of 15 at offset 20 has its
    // length at 35. It comes from the message and is therefore limited twice, by the field and by
    // the output: a length byte of 200 on a 45-character field copies 45.
    uint32_t length = field[chars];
    if (length > chars) length = chars;
    if (length >= out_size) length = out_size - 1;
    std::memcpy(out, field, length);
    out[length] = '\0';
    // A field may be NUL-padded inside its length.
    out[std::strlen(out)] = '\0';
}

void SetLabelText(GUI_WidgetLabel* label, const char* text, uint32_t role) {
    label->colour = UIMMI_GetRoleColour(role);
    // The limit of 9 bytes leaves 8 characters, so the 15-character labels of a prompt are
    // shortened here.
    UTIL_StrCopyBounded(label->text, text, 9);
}

// Replaces the text alone; whatever colour the label already has stays.
void SetLabelId(GUI_WidgetLabel* label, uint32_t label_id) {
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    std::memset(label->text, 0, sizeof label->text);
    std::memcpy(label->text, l.text, sizeof l.text < sizeof label->text ? sizeof l.text : sizeof label->text);
}

// ---- prompt answers

void SendPromptAnswer(const uint8_t* prompt, uint32_t answer) {
    // The answer goes back to the node and sub-address the prompt came from and repeats its id,
    // which lets the sender match it. The function reads nothing beyond the source and the id, so
    // a withdraw message can be passed in place of a prompt.
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(GUI_PROMPT_ANSWER_BYTES, GUI_MSG_PROMPT_ANSWER,
                                     PERS_NodeAddress{prompt[kPromptSourceNode], prompt[kPromptSourceSub], own,
                                                      OS_GetLocalSubAddress()});
    be::Put32(p + 12, be::Get32(prompt + kPromptId));
    be::Put32(p + 16, answer);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

PromptCopy* PromptOf(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    // The attachment is an untyped pointer, and other pop-ups hang other structures on it. The
    // node test decides whether the cast below is valid.
    if (r == nullptr || r->base.node_id != kNodePrompt) return nullptr;
    return static_cast<PromptCopy*>(r->base.attachment);
}

// A prompt is identified by source node, sub-address and id together; the same id from two senders
// means two prompts.
bool SamePrompt(const uint8_t* a, const uint8_t* b) {
    return a[kPromptSourceNode] == b[kPromptSourceNode] && a[kPromptSourceSub] == b[kPromptSourceSub] &&
           be::Get32(a + kPromptId) == be::Get32(b + kPromptId);
}

// Runs from the queue with the copy made by GUI_OnPromptSignal. GUI_SetupPrompt copies the bytes
// again into the attachment, so the pop-up does not depend on this payload.
void OpenPromptCall(void* payload) { GUI_OpenPrompt(static_cast<const uint8_t*>(payload)); }

// ---- value adjuster

void AdjusterRows(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    const Adjuster& a = g.adjuster;
    // The marks mirror what the keys will accept. In a range of 0 to 10, a value of 5 shows both,
    // 10 shows only the lower mark and 0 only the upper one.
    r->more_above = a.known != 0 && a.current < a.maximum ? 1 : 0;
    r->more_below = a.known != 0 && a.current > a.minimum ? 1 : 0;
    char text[GUI_POPUP_ROW_BYTES];
    UIMMI_GetText(kTextAdjusterTitle, text, sizeof text);
    UTIL_StrCopyBounded(r->rows[0], text, GUI_POPUP_ROW_BYTES);
    // Until the range has arrived the pop-up shows its title alone, since there is no number to
    // show.
    if (a.known != 0) {
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(a.current));
        UTIL_StrCopyBounded(r->rows[1], text, GUI_POPUP_ROW_BYTES);
    }
}

// Steps the value locally and sends a request only when the pop-up is left by key 13 or 14. It
// returns 1 for a key that took effect, 2 for a step refused at a limit or before the range is
// known, and 6 for events it leaves alone.
uint32_t AdjusterCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    Adjuster& a = g.adjuster;
    switch (event) {
    case GUI_POPUP_EV_KEY15: case GUI_POPUP_EV_REPEAT15:
        *byte = 0;
        if (a.known == 0 || a.current >= a.maximum) return 2;
        // The distance to the maximum is compared with the step before adding, so the sum cannot
        // run past the limit or wrap in 16 bits. With 95, maximum 100 and step 10, the result is
        // 100.
        a.current = static_cast<uint16_t>(a.maximum - a.current < a.step ? a.maximum : a.current + a.step);
        AdjusterRows(popup);
        GUI_WidgetRedraw(popup);
        return 1;
    case GUI_POPUP_EV_KEY16: case GUI_POPUP_EV_REPEAT16:
        *byte = 0;
        if (a.known == 0 || a.current <= a.minimum) return 2;
        // Same guard downwards: with 3, minimum 0 and step 5, the result is 0 instead of a wrapped
        // large number.
        a.current = static_cast<uint16_t>(a.current - a.minimum < a.step ? a.minimum : a.current - a.step);
        AdjusterRows(popup);
        GUI_WidgetRedraw(popup);
        return 1;
    case GUI_POPUP_EV_KEY13:
        // Leaving by key 13 sends the value the range message reported, discarding the steps; key
        // 14 sends the stepped value.
        UIMMI_RequestPers1CD1(1, a.initial);
        *byte = 1;
        return 1;
    case GUI_POPUP_EV_KEY14:
        UIMMI_RequestPers1CD1(1, a.current);
        *byte = 1;
        return 1;
    case GUI_POPUP_EV_PAINT:
        AdjusterRows(popup);
        return 6;
    default: return 6;
    }
}

// Takes the range message that answers the request made in GUI_SetupValueAdjuster. It returns 1
// for every message with that number, used or dropped, and 0 for others so that they can be
// handled elsewhere.
int AdjusterHandler(Pw_Event* e) {
    if (e->kind != 9) return 0;
    const auto* m = reinterpret_cast<const uint8_t*>(e->arg1);
    if (m == nullptr || reinterpret_cast<const OS_Message*>(m)->number != kSigValueRange) return 0;
    if (!Holds(m, kValueRangeBytes)) return 1;  // a short range is dropped
    // A non-zero word at 12 means the message is consumed without changing the adjuster.
    if (be::Get32(m + 12) != 0) return 1;
    Adjuster& a = g.adjuster;
    if (m[16] != 0) {
        a.current = be::Get16(m + 18);
        // Kept apart from current because stepping changes current, and key 13 needs the starting
        // value.
        a.initial = a.current;
        a.minimum = be::Get16(m + 20);
        a.maximum = be::Get16(m + 22);
        a.step = be::Get16(m + 24);
        a.known = 1;
        AdjusterRows(e->window);
        GUI_WidgetRedraw(e->window);
    } else {
        // Without a valid range there is nothing to adjust, so a text replaces the adjuster.
        GUI_PopupText(179);
        GUI_CloseWindow(e->window);
    }
    return 1;
}

// ---- unit details rows (text ids by flag)

void UnitStatusRow(char* out, uint32_t size) {
    // Several flags may be set at once, and the order of the tests decides which one is shown.
    // Flags 0x18 give 562, because 0x08 is tested before 0x10; with none of the tested bits set
    // the text is 566.
    const uint8_t f = g.unit.flags;
    uint32_t id = 566;
    if ((f & 0x40u) != 0) {
        id = 560;
    } else if ((f & 0x20u) != 0) {
        id = 561;
    } else if ((f & 0x08u) != 0) {
        id = 562;
    } else if ((f & 0x10u) != 0) {
        id = 563;
    } else if ((f & 0x02u) != 0) {
        id = 564;
    }
    UIMMI_GetText(id, out, size);
}
void UnitPresenceRow(char* out, uint32_t size) { UIMMI_GetText((g.unit.flags & 1u) != 0 ? 567 : 568, out, size); }
// An empty result makes GUI_FillListRows leave the row out, so rows below move up instead of
// leaving a gap.
void UnitBit7Row(char* out, uint32_t size) {
    if ((g.unit.flags & 0x80u) != 0) {
        UIMMI_GetText(571, out, size);
    } else if (size != 0) {
        out[0] = '\0';
    }
}
// The text up to its line break, or the kind's stand-in name when empty.
void UnitNameRow(char* out, uint32_t size) {
    const char* brk = std::strchr(g.unit.text, '\n');
    const size_t n = brk != nullptr ? static_cast<size_t>(brk - g.unit.text) : std::strlen(g.unit.text);
    if (n != 0) {
        // A name that does not fit is cut to size - 1 characters, leaving room for the terminator.
        // A text of "AB", a line break and "CD" gives "AB" here and "CD" in UnitSecondRow.
        const size_t m = n < size ? n : size - 1;
        std::memcpy(out, g.unit.text, m);
        out[m] = '\0';
    } else if (g.unit.kind == 3) {
        // Kind 3 and the other kinds from 2 up have a text to stand in for a missing name; kinds 0
        // and 1 leave the row empty, so it is left out of the list.
        UIMMI_GetText(899, out, size);
    } else if (g.unit.kind >= 2) {
        UIMMI_GetText(559, out, size);
    } else if (size != 0) {
        out[0] = '\0';
    }
}
void UnitSecondRow(char* out, uint32_t size) {
    const char* brk = std::strchr(g.unit.text, '\n');
    // A text without a break, or with nothing after it, counts as having no second line and gets
    // text 558.
    if (brk != nullptr && brk[1] != '\0') {
        UTIL_StrCopyBounded(out, brk + 1, size);
    } else {
        UIMMI_GetText(558, out, size);
    }
}

// ---- call-state notices

struct CallNotice {
    uint8_t type;
    uint16_t text;
    uint8_t kind;
    uint8_t indication;  // 0 none
};
// Types 11, 14, 17 and 19 have no entry because GUI_CallNoticeText treats them separately. A type
// missing both there and here is reported as an error.
constexpr CallNotice kCallNotices[] = {
    {2, 581, 4, 195},  {4, 502, 2, 0},   {5, 504, 4, 195}, {6, 582, 4, 195},  {7, 956, 4, 195},
    {8, 595, 4, 132},  {10, 505, 2, 0},  {12, 503, 2, 132}, {16, 618, 5, 56}, {18, 940, 2, 132},
    {20, 944, 12, 195}, {21, 964, 1, 0},
};
constexpr uint32_t kCallNoticeChars = 109;
constexpr uint32_t kCallNameChars = 15;
constexpr uint32_t kCallNoticeMs = 2100;

constexpr uint32_t kErrCallNoticeType = 125;
// The call screens counted above the list when a call notice closes.
constexpr uint16_t kCallScreenNodes[] = {295, 412, 422, 151, 310, 314, 315, 316, 317};

// Closes the call screens above the list with the notice (at least the
// notice itself), on key 13 and on time-out.
uint32_t CallNoticeCallback(Pw_Window*, uint32_t event, uint8_t* byte) {
    switch (event) {
    case GUI_POPUP_EV_KEY13:
    case GUI_POPUP_EV_TIMEOUT: {
        const uint32_t levels = GUI_CountCallLevels();
        *byte = static_cast<uint8_t>(levels == 0 ? 1 : (levels > 254 ? 254 : levels));
        return event == GUI_POPUP_EV_KEY13 ? 1 : 6;
    }
    case GUI_POPUP_EV_KEY14:
        *byte = 0;
        return 2;
    default: return 6;
    }
}

void ShowDeferredNotice(void*) {
    if (g.deferred.pending == 0) return;
    // Cleared before the call, since GUI_ShowCallNotice may itself defer a notice and set the flag
    // again.
    g.deferred.pending = 0;
    GUI_ShowCallNotice(g.deferred.type, g.deferred.value, g.deferred.extra, g.deferred.name);
}

// Stands in for CallNoticeCallback while another notice waits. On key 13 or time-out it closes
// just the shown notice, not the call screens beneath, because the next notice is about to appear
// above them. Other events behave as usual.
uint32_t DeferredNoticeCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    if (event == GUI_POPUP_EV_KEY13 || event == GUI_POPUP_EV_TIMEOUT) {
        *byte = 1;
        // The next notice is opened through the task's queue, not from here, because the shown one
        // is still open while its callback runs. The 4-byte payload carries nothing; the data
        // waits in g.deferred.
        void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, ShowDeferredNotice, 4);
        std::memset(p, 0, 4);
        OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
        return 6;
    }
    return CallNoticeCallback(popup, event, byte);
}

// ---- call-record notices (node 202)

struct EventNotice {
    uint32_t word20;
    // The node of the answer screen, kept when an answer arrives while the notice is not the
    // active window; 0 means none is waiting.
    uint32_t deferred_node;
    uint8_t opened;
};

EventNotice* EventNoticeOf(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    return r != nullptr && r->base.node_id == kNodeEventNotice ? static_cast<EventNotice*>(r->base.attachment)
                                                              : nullptr;
}

// Key 13 sends request value 1 and key 23 sends 0. Neither opens a result screen itself: that
// happens when the answer signal reaches EventNoticeHandler, which is why key 13 leaves the notice
// in place.
uint32_t EventNoticeCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    EventNotice* a = EventNoticeOf(popup);
    switch (event) {
    case GUI_POPUP_EV_KEY13:
        GUI_RequestPers1C49(1);
        *byte = 0;
        return 1;
    case GUI_POPUP_EV_KEY14:
        *byte = 0;
        return 2;
    case GUI_POPUP_EV_KEY23:
        GUI_RequestPers1C49(0);
        *byte = 255;
        return 6;
    case GUI_POPUP_EV_INACTIVITY:
        *byte = 0;
        return 6;
    case GUI_POPUP_EV_FOCUS:
        *byte = 0;
        if (a == nullptr) return 6;
        if (a->deferred_node != 0) {
            GUI_OpenScreenDefault(popup, a->deferred_node, 0);
            a->opened = 1;
        } else if (a->opened != 0) {
            *byte = 255;
        }
        return 6;
    default: return 6;
    }
}

// Follows the call while the notice is open. It needs the attachment that GUI_OpenEventNotice
// stores, and passes the message on when that is missing.
int EventNoticeHandler(Pw_Event* e) {
    if (e->kind != 9) return 0;
    const auto* message = reinterpret_cast<const OS_Message*>(e->arg1);
    EventNotice* a = EventNoticeOf(e->window);
    if (message == nullptr || a == nullptr) return 0;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    switch (message->number) {
    case kSigAnswer: {
        // The answer is the byte at offset 12, so 13 bytes are enough.
        if (!Holds(m, 13)) return 1;
        UIMMI_RestartBacklightTimer(1);
        const bool yes = m[12] != 0;
        // For a record whose word at 20 was 4, a positive answer asks for a redraw and nothing
        // more: no indication, no acknowledgement and no answer screen.
        if (a->word20 == 4 && yes) {
            GUI_ScheduleRedraw(0);
            return 1;
        }
        uint32_t node;
        if (yes) {
            UIMMI_SetIndication(1, 80, 0);
            // A positive answer also stores the acknowledgement flag, provided GUI_ArmAck has run;
            // a negative one leaves the flag alone.
            GUI_ConfirmAck();
            node = 203;
        } else {
            UIMMI_SetIndication(1, 81, 0);
            node = 204;
        }
        // The answer screen may open only from the active window. If something else covers the
        // notice, the node is kept for the focus event.
        if (GUI_GetActiveWidget() == e->window) {
            GUI_OpenScreenDefault(e->window, node, 0);
            a->opened = 1;
        } else {
            a->deferred_node = node;
        }
        return 1;
    }
    case kSigCallRecord:
        // A record that would itself open such a notice ends the present one. Any other call
        // record returns 0 and stays available to others.
        if (Holds(m, kCallRecordBytes) && be::Get32(m + kCallRecordWord16) == 8 &&
            UIMMI_GetRecordActivityState(UIMMI_GetCurrentRecordIndex()) == 1) {
            if (GUI_GetActiveWidget() == e->window) {
                // The active notice can be closed directly; a covered one is closed by node number
                // through a request.
                GUI_CloseWindow(e->window);
            } else {
                GUI_RequestPopupClose(kNodeEventNotice, 0);
            }
            return 1;
        }
        return 0;
    case kSigIdle:
        GUI_ScheduleRedraw(0);
        return 0;
    case kSigKnobValue:
        // The knob counts as an acceptance and sends the same request as key 13.
        GUI_RequestPers1C49(1);
        return 1;
    default: return 0;
    }
}

// ---- request results
struct ResultText {
    uint8_t result;
    uint16_t text;
};
// Some results share a text, such as 2 and 7. Results without an entry, for example 8, keep the
// 179 that GUI_ShowRequestResult starts with.
constexpr ResultText kResultTexts[] = {{0, 145}, {1, 147}, {2, 146}, {7, 146}, {3, 154}, {4, 155},
                                       {5, 166}, {6, 144}, {10, 429}, {11, 429}, {12, 429}, {13, 427}};

}  // namespace

extern "C" {

// ---- application prompt

void GUI_OnPromptSignal(Pw_Window* receiver, const uint8_t* message) {
    // Decides whether an arriving prompt is shown. Only the idle window, node 1, reacts; it then
    // answers with either refused or shown, so the sender hears back before any key is pressed.
    if (receiver == nullptr || message == nullptr) return;
    if (!Holds(message, kPromptUsedBytes)) {
        SYSERR_Report(kErrShortPrompt, SYSERR_HERE(), reinterpret_cast<const OS_Message*>(message)->length, 0);
        return;
    }
    const GUI_WidgetBase* head = GUI_GetWindowRecord(receiver);
    if (head == nullptr || head->node_id != kNodeIdle) return;  // neither shown nor answered
    // The display is free for a prompt when no view is active and the focus is on a class 1
    // widget. Otherwise the prompt is refused, unless its byte 114 asks to be shown anyway.
    const bool quiet_view = !UIMMI_IsViewActive() && GUI_GetFocusWidgetClass() == 1;
    if (!quiet_view && message[kPromptShowAnyway] == 0) {
        SendPromptAnswer(message, kAnswerRefused);
        return;
    }
    GUI_ScheduleRedraw(0);
    // The pop-up opens from the queue with its own copy of the bytes, so it does not matter how
    // long the received message lives.
    void* copy = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, OpenPromptCall, kPromptBytes);
    std::memcpy(copy, message, kPromptBytes);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
    // Reported once the opening is queued, before the pop-up exists.
    SendPromptAnswer(message, kAnswerShown);
}

void GUI_OpenPrompt(const uint8_t* message) {
    if (message == nullptr) return;
    // The message address travels as the pop-up's argument, from which GUI_SetupPrompt reads it
    // back, so it must stay valid until setup is done.
    Pw_Window* popup =
        GUI_CreateAndShowPopup(GUI_GetTopScreen(), kNodePrompt, reinterpret_cast<uintptr_t>(message), 0);
    UIMMI_RestartBacklightTimerByOption();
    // A prompt sounds only if its byte 116 is set: indication 195 for type 0 and 5 for the others.
    // Here the raw type is used, so type 9 gets 5 although it is laid out as type 0.
    if (popup != nullptr && message[kPromptRaiseFlag] != 0)
        UIMMI_SetIndication(1, be::Get32(message + kPromptType) == 0 ? 195 : 5, 0);
}

// Unpacks the prompt into the pop-up's rows, labels and timing. It keeps a full copy in the
// attachment, because the later answers need the source and id after the original message is gone.
void GUI_SetupPrompt(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    const auto* message = reinterpret_cast<const uint8_t*>(r->argument);
    if (message == nullptr) return;
    auto* copy = static_cast<PromptCopy*>(OS_Calloc(1, sizeof(PromptCopy)));
    std::memcpy(copy->message, message, kPromptBytes);
    copy->answered = 0;
    r->base.attachment = copy;
    uint32_t type = be::Get32(message + kPromptType);
    if (type > 5) type = 0;  // no content rule of its own: shown as type 0
    char main_text[kPromptMainChars + 1];
    CopyField(main_text, sizeof main_text, message + kPromptMainText, kPromptMainChars);
    char text[GUI_POPUP_FORMAT_BYTES];
    // Type 5 is the one type that shows the first text, as a line above the main text.
    if (type == 5) {
        CopyField(text, sizeof text, message + kPromptFirstText, kPromptFirstChars);
        UTIL_StrCatBounded(text, "\n", sizeof text);
        UTIL_StrCatBounded(text, main_text, sizeof text);
    } else {
        UTIL_StrCopyBounded(text, main_text, sizeof text);
    }
    r->kind = kPromptKinds[type];
    GUI_PopupSetText(popup, text);
    char label[kPromptLabelChars + 1];
    CopyField(label, sizeof label, message + kPromptLeft, kPromptLabelChars);
    SetLabelText(&r->base.label1, label, 12);
    CopyField(label, sizeof label, message + kPromptRight, kPromptLabelChars);
    SetLabelText(&r->base.label2, label, 13);
    r->time_mode = message[kPromptTimeFlag] != 0 ? 3 : 1;
}

// Key 13 belongs to the left label and sends answer 3; any other key is taken as the right one and
// sends 4. The result is 1 even for a refused key, meaning it was handled.
int GUI_PromptKey(Pw_Window* popup, uint32_t key) {
    GUI_PopupRecord* r = RecordOf(popup);
    PromptCopy* copy = PromptOf(popup);
    if (r == nullptr || copy == nullptr) return 0;
    const GUI_WidgetLabel& label = key == 13 ? r->base.label1 : r->base.label2;
    // A side without a label offers no choice, so its key sends no answer and the prompt stays
    // open for one.
    if (label.text[0] == '\0') {
        Ind6();
        return 1;
    }
    SendPromptAnswer(copy->message, key == 13 ? kAnswerFirst : kAnswerSecond);
    // Without this mark GUI_PromptDestroyed would send a second answer, withdrawn, when the pop-up
    // closes.
    copy->answered = kAnswered;
    Ind5();
    return 1;
}

// The sender wants its prompt back. If the idle window receives this, no prompt is in front and
// the answer is withdrawn straight away. If a prompt pop-up receives it, source and id must match,
// so one sender cannot take down the prompt of another.
void GUI_OnPromptWithdraw(Pw_Window* receiver, const uint8_t* message) {
    if (receiver == nullptr || !Holds(message, GUI_PROMPT_ANSWER_BYTES)) return;
    const GUI_WidgetBase* head = GUI_GetWindowRecord(receiver);
    if (head == nullptr) return;
    if (head->node_id == kNodeIdle) {
        SendPromptAnswer(message, kAnswerWithdrawn);
        return;
    }
    PromptCopy* copy = PromptOf(receiver);
    if (copy == nullptr || !SamePrompt(copy->message, message)) return;
    // A non-zero word leaves the prompt open and merely confirms that it is still shown.
    if (be::Get32(message + kWithdrawKeep) != 0) {
        SendPromptAnswer(copy->message, kAnswerShown);
        return;
    }
    SendPromptAnswer(copy->message, kAnswerRefused);
    // Set before closing, because the close leads to GUI_PromptDestroyed, which would otherwise
    // answer once more.
    copy->answered = kAnswered;
    GUI_CloseWindow(receiver);
}

// Covers every way of closing that sent no final answer, such as a time-out: the sender then gets
// withdrawn. The shown answer does not count as final and leaves the mark unset.
void GUI_PromptDestroyed(Pw_Window* popup) {
    PromptCopy* copy = PromptOf(popup);
    if (copy == nullptr) return;
    if (copy->answered != kAnswered) SendPromptAnswer(copy->message, kAnswerWithdrawn);
    // The attachment is freed with the record.
}

// ---- value adjuster (node 45)

Pw_Window* GUI_OpenValueAdjuster(Pw_Window* parent, uint32_t node, uint32_t, uint32_t) {
    Pw_Window* popup = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (popup != nullptr) GUI_SetupValueAdjuster(popup);
    return popup;
}

void GUI_SetupValueAdjuster(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    UIMMI_RequestPers1CD1(0, 0);
    // Values from an earlier use are cleared, so keys 15 and 16 are refused and no number appears
    // until AdjusterHandler receives the new range.
    g.adjuster = Adjuster{};
    r->alt_text_box = 1;
    SetLabelId(&r->base.label1, 28);
    SetLabelId(&r->base.label2, 2);
    UIMMI_GetText(kTextAdjusterTitle, r->title, sizeof r->title);
    GUI_SetWidgetHandler(popup, AdjusterHandler);
    // Stored before the pop-up layer installs it (it calls it at once).
    r->callback = AdjusterCallback;
    GUI_SetPopupCallback(popup, AdjusterCallback);
}

// ---- identity answers (0x1C7D: u32 kind at 12, length at 17, text from 18)

void GUI_IdentityAnswerText(const OS_Message* message, char* out, uint32_t size) {
    if (size == 0) return;
    out[0] = '\0';
    // Offset 18 is where the text starts, so a message of exactly 18 bytes is accepted and gives
    // an empty text.
    if (message == nullptr || message->length < kIdentityTextAt) return;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    uint32_t n = m[kIdentityLengthAt];
    // The length byte is not relied on alone. If it says 40 but the message has 30 bytes, 12
    // characters are copied, and fewer if the output is smaller.
    if (n > message->length - kIdentityTextAt) n = message->length - kIdentityTextAt;
    if (n >= size) n = size - 1;
    std::memcpy(out, m + kIdentityTextAt, n);
    out[n] = '\0';
}

// ---- key information (nodes 46 to 51) and measurements (53 to 61, 76)

namespace {

// Node -> measurement request (record, type) and the answer's title label.
struct Measurement {
    uint16_t node;
    uint8_t record;
    uint8_t type;
    uint16_t title;
};
// Record 0 stands for the currently selected record and 1 for the local node, as
// MeasurementHandler checks. Nodes 57 and 76 have no entry; for 76 the setup makes two requests of
// its own.
constexpr Measurement kMeasurements[] = {
    {53, 0, 3, 72}, {54, 0, 0, 73}, {55, 0, 1, 84}, {56, 0, 2, 85},
    {58, 1, 3, 37}, {59, 1, 0, 38}, {60, 1, 1, 82}, {61, 1, 2, 83},
};

const Measurement* MeasurementOf(uint32_t node) {
    for (const Measurement& m : kMeasurements) {
        if (m.node == node) return &m;
    }
    return nullptr;
}

// The key name a key information pop-up shows, kept for its scrolling
// (one such pop-up is open at a time; a new one takes the text over).
struct KeyInfoText {
    Pw_Window* popup;
    char text[GUI_POPUP_FORMAT_BYTES];
};
// The popup pointer names the owner of the text. KeyInfoShow gives any other pop-up no lines, and
// only the owner's destruction clears it.
KeyInfoText g_key_info{};

uint32_t KeyInfoScroll(Pw_Window* popup, int32_t step);

// Serves three groups of nodes. The key information nodes 46 to 51 scroll with keys 15 and 16,
// node 76 refuses key 13, and the measurement nodes close on key 13 but do not scroll.
uint32_t InfoCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return 6;
    const bool node76 = r->base.node_id == 76;
    const bool key_info = r->base.node_id >= 46 && r->base.node_id <= 51;
    switch (event) {
    case GUI_POPUP_EV_KEY15: case GUI_POPUP_EV_REPEAT15:
        *byte = 0;
        return key_info ? KeyInfoScroll(popup, -1) : 6;
    case GUI_POPUP_EV_KEY16: case GUI_POPUP_EV_REPEAT16:
        *byte = 0;
        return key_info ? KeyInfoScroll(popup, 1) : 6;
    case GUI_POPUP_EV_DESTROYED:
        // An older pop-up may be destroyed after a newer one has taken the text over; the test
        // keeps it from wiping the newer text.
        if (g_key_info.popup == popup) g_key_info = KeyInfoText{};
        return 6;
    case GUI_POPUP_EV_KEY13:
        *byte = node76 ? 0 : 1;
        return node76 ? 2 : 1;
    case GUI_POPUP_EV_KEY14:
        *byte = 0;
        return 2;
    case GUI_POPUP_EV_TIMEOUT:
        *byte = 1;
        return 6;
    case GUI_POPUP_EV_PAINT:
        // Each paint restarts the backlight timer, so the light stays on while new measurements
        // keep arriving.
        if (node76) UIMMI_RestartBacklightTimer(1);
        return 6;
    default: return 6;
    }
}

// Measurement answers (0x1C7D) for this node's record and type.
int MeasurementHandler(Pw_Event* e) {
    if (e->kind != 9) return 0;
    const auto* message = reinterpret_cast<const OS_Message*>(e->arg1);
    GUI_PopupRecord* r = RecordOf(e->window);
    if (message == nullptr || r == nullptr) return 0;
    // Consumed, so turning the knob has no other effect while node 76 is open.
    if (r->base.node_id == 76 && message->number == kSigKnobValue) return 1;
    if (message->number != kSigIdentityAnswer) return 0;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    const uint32_t type = be::Get32(m + 12);
    char text[GUI_POPUP_FORMAT_BYTES];
    GUI_IdentityAnswerText(message, text, sizeof text);
    // Node 76 collects two answers into one display: type 3 goes to row 1 and type 0 to row 2.
    // They may come in either order, since each writes its own row.
    if (r->base.node_id == 76) {
        if (!UIMMI_IsFromCurrentRecord(message)) return 0;
        r->text_style = 18;
        if (type == 0) UTIL_StrCopyBounded(r->rows[2], text, GUI_POPUP_ROW_BYTES);
        if (type == 3) {
            const size_t n = std::strlen(text);
            // A long text keeps its end: with 40 characters it starts at index 5 and shows the
            // last 35.
            UTIL_StrCopyBounded(r->rows[1], n > 35 ? text + n - 35 : text, GUI_POPUP_ROW_BYTES);
        }
        r->rows_preset = 1;
        GUI_WidgetRedraw(e->window);
        return 1;
    }
    const Measurement* meas = MeasurementOf(r->base.node_id);
    if (meas == nullptr || type != meas->type) return 0;
    // Answers from the selected record and from the local node share one signal number, so the
    // origin is checked too; otherwise one could appear under the other's title.
    const bool ours = meas->record == 0 ? UIMMI_IsFromCurrentRecord(message) : OS_IsLocalNode(m[10]);
    if (!ours) return 0;
    UIMMI_GetShortLabel(meas->title, r->title, sizeof r->title);
    // The style is fitted to this text before the text is set, so the wrapping is done with the
    // style that will be drawn.
    r->text_style = UIMMI_FitStyleToWidth(e->window, GUI_PopupTextWidth(r), 2, 1, text);
    GUI_PopupSetText(e->window, text);
    GUI_WidgetRedraw(e->window);
    return 1;
}

constexpr uint32_t kKeyInfoLines = 16;

// Shows the kept name's wrapped lines from `position` on, with the scroll
// marks; false when `position` is outside the lines that can be shown.
bool KeyInfoShow(Pw_Window* popup, int32_t position) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return false;
    // The text is wrapped afresh on every call, so the record needs to keep nothing but the first
    // visible line.
    char lines[kKeyInfoLines][GUI_POPUP_ROW_BYTES] = {};
    const uint32_t n = g_key_info.popup == popup ? GUI_PopupWrapLines(popup, g_key_info.text, lines, kKeyInfoLines) : 0;
    const uint32_t visible = GUI_PopupVisibleRows(popup);
    // The highest first line that still fills the pop-up: 5 lines with 3 visible allow positions 0
    // to 2. If everything fits it is 0, and any scrolling is refused.
    const int32_t last = n > visible ? static_cast<int32_t>(n - visible) : 0;
    if (position < 0 || position > last) return false;
    r->list_position = static_cast<uint8_t>(position);
    // Rows are cleared first because the loop stops at the end of the text and would leave old
    // lines below it.
    std::memset(r->rows, 0, sizeof r->rows);
    for (uint32_t i = 0; i < visible && static_cast<uint32_t>(position) + i < n; ++i) {
        std::memcpy(r->rows[i], lines[static_cast<uint32_t>(position) + i], GUI_POPUP_ROW_BYTES);
    }
    r->more_above = position > 0 ? 1 : 0;
    r->more_below = position < last ? 1 : 0;
    return true;
}

// Key information rows: the key's name wrapped into the rows, or the key's
// first radio function when it has no usable name.
void KeyInfoRows(Pw_Window* popup, const char* name_or_null) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    const uint32_t node = r->base.node_id;
    uint32_t slot = 0;
    if (node >= 46 && node <= 51) {
        slot = node - 46;
    } else {
        // A node outside 46 to 51 is reported, and slot 0 is used for it.
        SYSERR_Report(kErrKeyInfoNode, SYSERR_HERE(), node, 0);
    }
    char name[GUI_POPUP_FORMAT_BYTES];
    if (name_or_null != nullptr) {
        UTIL_StrCopyBounded(name, name_or_null, sizeof name);
    } else if (!UIMMI_GetKeyName(1, kFirstProgrammableKey + slot, name, sizeof name)) {
        // With no usable name the rows are left as they are. KeyInfoHandler fills them if a key
        // name signal arrives later.
        UIMMI_RunKeyRadioFunction(kFirstProgrammableKey + slot);
        return;
    }
    // Ownership is taken before showing, since KeyInfoShow returns no lines to a pop-up that does
    // not own the text.
    g_key_info.popup = popup;
    UTIL_StrCopyBounded(g_key_info.text, name, sizeof g_key_info.text);
    KeyInfoShow(popup, 0);
}

// Keys 15 and 16 scroll the key name by a row; refused at its ends.
uint32_t KeyInfoScroll(Pw_Window* popup, int32_t step) {
    GUI_PopupRecord* r = RecordOf(popup);
    // KeyInfoShow does the range check: it changes nothing and returns false beyond either end,
    // which becomes the refusal code 2 without a redraw.
    if (r == nullptr || !KeyInfoShow(popup, static_cast<int32_t>(r->list_position) + step)) return 2;
    GUI_WidgetRedraw(popup);
    return 1;
}

// An arriving key name replaces the shown text and scrolls back to the top, even if the user had
// moved down.
int KeyInfoHandler(Pw_Event* e) {
    if (e->kind != 9) return 0;
    const auto* message = reinterpret_cast<const OS_Message*>(e->arg1);
    if (message == nullptr || message->number != kSigKeyName) return 0;
    char text[GUI_POPUP_FORMAT_BYTES];
    GUI_IdentityAnswerText(message, text, sizeof text);
    KeyInfoRows(e->window, text);
    GUI_WidgetRedraw(e->window);
    return 1;
}

}  // namespace

Pw_Window* GUI_OpenInfoPopup(Pw_Window* parent, uint32_t node, uint32_t, uint32_t) {
    Pw_Window* popup = GUI_CreatePopupWindow(parent, node, 0, 0);
    GUI_SetupInfoPopup(popup);
    return popup;
}

// Common setup for key information and measurements. Key names can often be shown at once, while
// measurements are just requested here and the pop-up shows its title until MeasurementHandler
// gets an answer.
void GUI_SetupInfoPopup(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    const uint32_t node = r->base.node_id;
    r->kind = node == 76 ? 17 : 14;
    r->time_mode = 1;
    // The pop-up stays for 10 seconds.
    r->time_value = kInfoMs;
    SetLabelId(&r->base.label1, 1);
    GUI_GetMenuNodeTitle(node, r->title, sizeof r->title);
    if (node >= 46 && node <= 51) {
        KeyInfoRows(popup, nullptr);
        GUI_SetWidgetHandler(popup, KeyInfoHandler);
    } else {
        if (node == 76) {
            UIMMI_RequestMeasurement(0, 3);
            UIMMI_RequestMeasurement(0, 0);
        } else if (const Measurement* m = MeasurementOf(node); m != nullptr) {
            UIMMI_RequestMeasurement(m->record, m->type);
        }
        GUI_SetWidgetHandler(popup, MeasurementHandler);
    }
    r->callback = InfoCallback;
    GUI_SetPopupCallback(popup, InfoCallback);
}

// ---- nodes 100 and 101

namespace {
// Asks before changing a mode; node 100 requests 1 and node 101 requests 0. The content is filled
// on the init event, so the setup function has nothing to do but install the callback. Key 14
// sends the request and leaves the question open, while key 13 closes it and sends nothing.
uint32_t ModeQuestionCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return 6;
    switch (event) {
    case GUI_POPUP_EV_INIT:
        r->kind = 4;
        GUI_PopupSetTextById(popup, r->base.node_id == 100 ? 248 : 249, 4);
        SetLabelId(&r->base.label1, 26);
        SetLabelId(&r->base.label2, 8);
        return 6;
    case GUI_POPUP_EV_KEY13:
        *byte = 1;
        return 1;
    case GUI_POPUP_EV_KEY14:
        UIMMI_SendRequest1CD6(r->base.node_id == 100 ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, 0);
        *byte = 0;
        return 1;
    case GUI_POPUP_EV_REQUEST:
        *byte = 1;  // a new request takes its place
        return 6;
    default: return 6;
    }
}
}  // namespace

Pw_Window* GUI_OpenModeQuestion(Pw_Window* parent, uint32_t node, uint32_t, uint32_t) {
    Pw_Window* popup = GUI_CreatePopupWindow(parent, node, 0, 0);
    GUI_SetupModeQuestion(popup);
    return popup;
}

void GUI_SetupModeQuestion(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    r->callback = ModeQuestionCallback;
    GUI_SetPopupCallback(popup, ModeQuestionCallback);
}

// ---- level bar (node 81)

void GUI_SetupLevelBar(Pw_Window* popup) {
    // All rows are written by GUI_RefreshLevelBar, hence rows_preset; the same function serves
    // later key steps, so setup and update cannot drift apart.
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    r->time_mode = 1;
    r->time_value = 1200;
    r->kind = 12;
    r->alt_text_box = 1;
    r->rows_preset = 1;
    GUI_RefreshLevelBar(popup);
}

uint32_t GUI_LevelBarMinimum(void) {
    // Without database 2 the bar starts at 0 and spans the full range.
    if (!DB_IsLoaded(2)) return 0;
    const uint32_t v = DB_ReadParam(nullptr, kLevelMinimum, 0, 0, 16, 0, 0);
    return v > kLevelMinimumCap ? kLevelMinimumCap : v;
}

void GUI_RefreshLevelBar(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    char text[GUI_POPUP_ROW_BYTES];
    UIMMI_GetText(kTextLevelTitle, text, sizeof text);
    // The title is limited to 20 characters.
    text[20] = '\0';
    UTIL_StrCopyBounded(r->rows[0], text, GUI_POPUP_ROW_BYTES);
    const uint32_t level = UIMMI_GetControlHeadLevel();
    const uint32_t minimum = GUI_LevelBarMinimum();
    // The bar's two end texts: the low one at the left, the high one
    // right-aligned (the row split character).
    char high[GUI_POPUP_ROW_BYTES];
    UIMMI_GetText(364, text, sizeof text);
    UIMMI_GetText(365, high, sizeof high);
    const char split[2] = {kRowSplit, '\0'};
    // One row carries both end texts, joined by the split character: the part before it is drawn
    // at the left, the part after it at the right.
    UTIL_StrCatBounded(text, split, sizeof text);
    UTIL_StrCatBounded(text, high, sizeof text);
    UTIL_StrCopyBounded(r->rows[2], text, GUI_POPUP_ROW_BYTES);
    // The bar itself: the level between the minimum and 255 in tenths.
    const uint32_t span = kLevelMaximum - minimum;
    // Multiplying before dividing keeps the tenths. Minimum 55 and level 155 give 100 * 10 / 200 =
    // 5, drawn as "#####-----". A level at or below the minimum gives an empty bar, which also
    // keeps the subtraction from wrapping.
    const uint32_t filled = span == 0 ? 10 : (level > minimum ? (level - minimum) * 10 / span : 0);
    char bar[12];
    for (uint32_t i = 0; i < 10; ++i) bar[i] = i < filled ? '#' : '-';
    bar[10] = '\0';
    UTIL_StrCopyBounded(r->rows[1], bar, GUI_POPUP_ROW_BYTES);
}

// Key 28 steps with 1 and any other key with 0. The level is read back during the refresh, so the
// bar shows what the control head really holds.
int GUI_LevelBarKey(Pw_Window* popup, uint32_t key) {
    UIMMI_StepControlHeadLevel(key == 28 ? 1 : 0);
    GUI_RefreshLevelBar(popup);
    GUI_WidgetRedraw(popup);
    return 1;
}

// ---- call-state notices (node 151)

uint32_t GUI_CallNoticeText(uint32_t type, uint32_t value, const char* name, char* out, uint32_t size,
                            uint32_t* kind, uint32_t* indication) {
    *kind = 0;
    *indication = 0;
    if (size != 0) out[0] = '\0';
    // Type 19 has no text. The 0 returned here also tells GUI_ShowCallNotice that there is nothing
    // to open.
    if (type == 19) return 0;
    const bool named = name != nullptr && name[0] != '\0';
    char shown_name[kCallNameChars + 1];
    if (named) {
        UTIL_StrCopyBounded(shown_name, name, sizeof shown_name);
    } else {
        // Calls without a name use text 942 in its place, so formats that expect a name still get
        // one.
        UIMMI_GetText(942, shown_name, sizeof shown_name);
    }
    uint32_t text_id = 0;
    bool with_value = false;
    bool with_name = true;
    // Types 11 and 14 depend on the value. Value 0 gives their own texts, 608 and 611; value 1
    // with a known name gives 502 with that name; everything else, including value 1 without a
    // name, gives 957 with the number.
    if (type == 11 || type == 14) {
        if (value == 0) {
            text_id = type == 11 ? 608 : 611;
            *kind = 4;
            *indication = 195;
        } else if (value == 1 && named) {
            text_id = 502;
            *kind = 2;
        } else {
            text_id = 957;
            *kind = 2;
            with_value = true;
            with_name = false;
        }
    } else if (type == 17 && value != 1) {
        text_id = 939;
        *kind = 2;
        *indication = 132;
        with_value = true;
        with_name = false;
    } else {
        // Type 17 arrives here only with value 1 and is then shown exactly like type 12, with text
        // 503.
        const uint32_t t = type == 17 ? 12 : type;
        const CallNotice* found = nullptr;
        for (const CallNotice& c : kCallNotices) {
            if (c.type == t) found = &c;
        }
        if (found == nullptr) {
            SYSERR_Report(kErrCallNoticeType, SYSERR_HERE(), type, 0);
            return 0;
        }
        text_id = found->text;
        *kind = found->kind;
        *indication = found->indication;
        // Type 21 is the one type that needs both the name and the number in its text.
        with_value = type == 21;
    }
    char format[kCallNoticeChars + 1];
    UIMMI_GetText(text_id, format, sizeof format);
    // The formatter must match the placeholders of the chosen text, so the two flags have to be
    // set together with text_id in each branch above.
    if (with_name && with_value) {
        GUI_FormatTextValue(out, size, format, shown_name, static_cast<int32_t>(value));
    } else if (with_value) {
        GUI_FormatValue(out, size, format, static_cast<int32_t>(value));
    } else {
        GUI_FormatTexts(out, size, format, shown_name, nullptr, nullptr);
    }
    return text_id;
}

// Returns 1 when the notice was shown, deferred or left to the one already open, and 0 when there
// is nothing to show. A notice of any type other than 11 and 14 simply opens over an existing one.
uint32_t GUI_ShowCallNotice(uint32_t type, uint32_t value, uint32_t extra, const char* name) {
    if (type == 19) {
        Ind5();
        return 0;
    }
    // A notice of type 11 or 14 over a shown one: value 1 lets the shown
    // one close as usual; any other value closes it and shows this one.
    Pw_Window* shown = GUI_FindWidgetById(kNodeCallNotice);
    if (shown != nullptr && (type == 11 || type == 14)) {
        GUI_PopupRecord* r = RecordOf(shown);
        if (r != nullptr) {
            if (value == 1) {
                // This also undoes an earlier switch to DeferredNoticeCallback, so a notice that
                // was waiting is no longer opened by this close.
                r->callback = CallNoticeCallback;
            } else {
                g.deferred = DeferredNotice{1, type, value, extra, {}};
                UTIL_StrCopyBounded(g.deferred.name, name != nullptr ? name : "", sizeof g.deferred.name);
                // The shown notice keeps its text and time. The waiting one appears when key 13 or
                // the time-out ends it.
                r->callback = DeferredNoticeCallback;
            }
            return 1;
        }
    }
    char text[kCallNoticeChars + 1];
    uint32_t kind = 0;
    uint32_t indication = 0;
    if (GUI_CallNoticeText(type, value, name, text, sizeof text, &kind, &indication) == 0) return 0;
    Pw_Window* parent = GUI_GetActiveWidget();
    // With no active widget the notice hangs on the top screen, so it still has a parent.
    if (parent == nullptr) parent = GUI_GetTopScreen();
    Pw_Window* popup = GUI_CreatePopupWindow(parent, kNodeCallNotice, 0, 0);
    GUI_PopupRecord* r = RecordOf(popup);
    if (r != nullptr) {
        r->kind = kind;
        GUI_PopupSetText(popup, text);
        r->time_mode = 1;
        r->time_value = kCallNoticeMs;
        SetLabelId(&r->base.label1, 4);
        r->callback = CallNoticeCallback;
        GUI_SetPopupCallback(popup, CallNoticeCallback);
    }
    // The indication sounds even if no pop-up record could be obtained, so the event does not pass
    // unnoticed.
    if (indication != 0) UIMMI_SetIndication(1, indication, 0);
    UIMMI_RestartBacklightTimer(1);
    return 1;
}

uint32_t GUI_CountCallLevels(void) {
    uint32_t count = 0;
    // Walks from the active window up through its parents and stops at the idle window. With 295
    // above idle and the notice 151 above that, the count is 2; screens not in the list are passed
    // over without ending the walk.
    for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
        const GUI_WidgetBase* head = GUI_GetWindowRecord(w);
        if (head == nullptr) continue;
        if (head->node_id == kNodeIdle) break;
        for (uint16_t node : kCallScreenNodes) {
            if (head->node_id == node) ++count;
        }
    }
    return count;
}

// ---- unit details (node 424)

void GUI_SetUnitDetails(const GUI_UnitDetails* details) {
    if (details == nullptr) return;
    g.unit = *details;
    // The row functions search the text as a string, so its end is enforced here once instead of
    // in each of them.
    g.unit.text[sizeof g.unit.text - 1] = '\0';
}

uint32_t GUI_UnitDetailsItemOffered(uint32_t node) {
    const GUI_UnitDetails& u = g.unit;
    const auto flag = [](uint32_t bit) { return (g.unit.flags >> bit & 1u) != 0; };
    // Options are numbered from 1, so option(3) reads options[2]. Flags are numbered from 0:
    // flag(5) is mask 0x20.
    const auto option = [](uint32_t n) { return g.unit.options[n - 1] != 0; };
    // The outside gate is asked only while flag 5 is set; otherwise the gate counts as open.
    const bool gate = !flag(5) || UIMMI_UnitDetailsGate() != 0;
    const bool busy346 = flag(3) || flag(4) || flag(6);
    switch (node) {
    // Two separate ways lead to this item. The second, option 5 with flag 7, ignores the gate and
    // the busy flags, and GUI_UnitDetailsAction then sends a different value for it.
    case 299: return ((option(3) && !flag(0) && !busy346 && gate) || (option(5) && flag(7))) ? 1 : 0;
    case 300: return (option(4) && flag(0) && !busy346 && gate) ? 1 : 0;
    case 301: return (option(2) && (u.options[0] & 1u) == 0) ? 1 : 0;
    case 302: return (option(2) && !busy346 && gate) ? 1 : 0;
    case 303: return (option(2) && !flag(1) && !busy346) ? 1 : 0;
    case 306: return (option(5) && !flag(1) && !flag(4) && !flag(7) && gate) ? 1 : 0;
    default:
        SYSERR_Report(kErrUnitItem, SYSERR_HERE(), node, 0);
        return 0;
    }
}

void GUI_UnitDetailsText(char* out, uint32_t size) { UTIL_StrCopyBounded(out, g.unit.text, size); }

// Items 299 and 302 change their request when flag 7 is set. Any node without a case of its own
// sends user request 17, so a new menu item needs a case here unless it means that.
void GUI_UnitDetailsAction(uint32_t node) {
    const bool bit7 = (g.unit.flags & 0x80u) != 0;
    switch (node) {
    case 299: UIMMI_SendRequest1CD6(3, bit7 ? 1 : 3, 0, 0, 0, 0, 0, 0, 0); break;
    case 300: UIMMI_SendRequest1CD6(4, 0, 0, 0, 0, 0, 0, 0, 0); break;
    case 302: UIMMI_SendUserRequest(bit7 ? 12 : 15, g.unit.unit_id, 0, 0, 0, 0, 0); break;
    default: UIMMI_SendUserRequest(17, g.unit.unit_id, 0, 0, 0, 0, 0); break;
    }
}

// Selects which rows the flags call for. The tests run from the widest layout down, and the first
// match wins: flags 0x22 give all six rows although 0x02 is set too. A null entry stands for the
// pop-up's title, and the returned count must match the chosen table.
uint32_t GUI_UnitDetailsRows(GUI_RowTextFn* const** out) {
    static GUI_RowTextFn* const kWide[] = {nullptr, UnitStatusRow, UnitPresenceRow, UnitBit7Row, UnitNameRow,
                                           UnitSecondRow};
    static GUI_RowTextFn* const kBit1[] = {nullptr, UnitStatusRow, UnitPresenceRow, UnitNameRow};
    static GUI_RowTextFn* const kBit4[] = {nullptr, UnitStatusRow, UnitNameRow, UnitSecondRow};
    static GUI_RowTextFn* const kOther[] = {nullptr, UnitStatusRow, UnitBit7Row, UnitNameRow, UnitSecondRow};
    const uint8_t f = g.unit.flags;
    if ((f & 0x24u) != 0) {
        *out = kWide;
        return 6;
    }
    if ((f & 0x02u) != 0) {
        *out = kBit1;
        return 4;
    }
    if ((f & 0x10u) != 0) {
        *out = kBit4;
        return 4;
    }
    *out = kOther;
    return 5;
}

void GUI_SetupUnitDetailsRows(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    GUI_RowTextFn* const* rows = nullptr;
    const uint32_t count = GUI_UnitDetailsRows(&rows);
    r->rows_preset = 1;
    // Step 0 with reset fills the rows from the top, so a changed set of rows does not keep an old
    // scroll position.
    GUI_FillListRows(popup, 0, 0, rows, count, 1);
}

// ---- send lists and list rows

Pw_Window* GUI_OpenSendList(Pw_Window* window, uint32_t node, uint32_t, uint32_t b) {
    Ind5();
    // With status flags present the choice is made on another screen, so this function returns
    // null although a screen may have opened.
    if (UIMMI_HasStatusFlags() != 0) {
        const GUI_WidgetBase* head = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
        const uint32_t opener = head != nullptr ? head->node_id : 0;
        // The code depends on the node the list was opened from: 416 gives 33, 417 gives 32,
        // anything else 37. The list form adds 0x100, so 33 becomes 0x121.
        const uint32_t code = opener == 416 ? 33 : opener == 417 ? 32 : 37;
        if (UIMMI_IsDisplayModeFlag1Set() != 0) {
            UISCR_OpenStatusSendForm(window, code, b);
        } else {
            UISCR_OpenStatusSendList(window, code + 0x100, b);
        }
        return nullptr;
    }
    Pw_Window* screen = UISCR_CreateSelectionScreen(window, node, 0, b);
    if (screen != nullptr) {
        GUI_SetWidgetSubtitleFromId(screen, kSendListSubtitle);
        const uint32_t type = UIMMI_GetDialEntryType();
        // The number stored here is read again in GUI_SendListKey, where it becomes the kind of
        // the posted list request.
        GUI_SetWidgetNumber(screen, type >= 3 && type <= 5 ? kListKindStatus : kListKindDefault);
    }
    return screen;
}

// Builds one of two messages with a common beginning. Dial types 4 and 5 use the long form with
// the status text at 30, others the short form with a number at 28. Both are addressed to the
// local node.
void GUI_PostSendListEntry(uint32_t dial_type, uint16_t first, uint16_t second, uint8_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    const PERS_NodeAddress address{own, 0, own, OS_GetLocalSubAddress()};
    const bool status = dial_type == 4 || dial_type == 5;
    const uint16_t size = status ? kSendStatusBytes : kSendEntryBytes;
    uint8_t* p = PERS_NewHeapRequest(size, status ? kMsgSendStatus : kMsgSendEntry, address);
    be::Put32(p + 12, UIMMI_GetM1Word(UIMMI_GetCurrentRecordIndex()));
    be::Put16(p + 16, first);
    be::Put16(p + 18, second);
    be::Put16(p + 20, 32);
    p[22] = 0;
    be::Put32(p + 24, 0);
    if (status) {
        char text[kStatusTextChars + 1] = {};
        UIMMI_CopyStatusText(text, sizeof text);
        const uint16_t length = static_cast<uint16_t>(std::strlen(text));
        be::Put16(p + 28, length);
        // The text fits: at most 129 characters from offset 30 end at byte 158 of 160. No
        // terminator is copied, because the length is sent at 28.
        std::memcpy(p + 30, text, length);
    } else {
        p[28] = number;
    }
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Key 13 closes the list, keys 14 and 23 both send the selected entry, and other keys return 0
// unhandled.
int GUI_SendListKey(Pw_Window* screen, uint32_t key) {
    if (key == 13) {
        GUI_CloseWindow(screen);
        return 1;
    }
    if (key != 14 && key != 23) return 0;
    const uint32_t type = UIMMI_GetDialEntryType();
    const uint32_t values = UISCR_GetSelectedEntryValues(screen);
    // Both halves of the entry come packed in one word: 0x00120034 gives first 0x12 and second
    // 0x34.
    const auto first = static_cast<uint16_t>(values >> 16);
    const auto second = static_cast<uint16_t>(values);
    if (type >= 3 && type <= 5) {
        // Type 3 is sent from here as well, but in the short form, since GUI_PostSendListEntry
        // treats only 4 and 5 as status.
        GUI_PostSendListEntry(type, first, second, static_cast<uint8_t>(UISCR_GetEnteredNumber()));
    } else if (UIMMI_BeginDialEntry(kDialTypeList)) {
        const GUI_WidgetBase* head = GUI_GetWindowRecord(screen);
        UISCR_PostListRequest(0, head != nullptr ? head->number : kListKindDefault, values, 0);
    } else {
        Ind6();
    }
    GUI_ScheduleRedraw(0);
    // Comes last because the entry type and the entered number are read above and belong to the
    // dial entry being reset. It runs after a refusal too.
    UIMMI_ResetDialEntries();
    return 1;
}

// Gathers the texts of all rows, drops the empty ones and shows the part that fits. Pass step 0 to
// fill and 1 or -1 to scroll; the result is 0 when the step would leave the list, which lets a key
// handler refuse it.
int GUI_FillListRows(Pw_Window* window, int32_t step, uint32_t keep, GUI_RowTextFn* const* functions,
                     uint32_t count, uint32_t reset) {
    GUI_PopupRecord* r = RecordOf(window);
    if (r == nullptr) return 0;
    (void)keep;
    if (reset != 0) r->list_position = 0;
    // The rows that have text, in order.
    char texts[16][GUI_POPUP_ROW_BYTES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n < 16; ++i) {
        texts[n][0] = '\0';
        if (functions == nullptr || functions[i] == nullptr) {
            UTIL_StrCopyBounded(texts[n], r->title, GUI_POPUP_ROW_BYTES);
        } else {
            functions[i](texts[n], GUI_POPUP_ROW_BYTES);
        }
        // The slot counts only when it received text; otherwise the next row overwrites it.
        if (texts[n][0] != '\0') ++n;
    }
    uint32_t visible = UIMMI_GetThemeVisibleRows(window);
    if (visible > GUI_POPUP_ROWS) visible = GUI_POPUP_ROWS;
    int32_t position = static_cast<int32_t>(r->list_position) + step;
    // Last valid first row: 5 filled rows with 3 visible give 2. A list that fits gives 0, so no
    // step is possible.
    const int32_t last = n > visible ? static_cast<int32_t>(n - visible) : 0;
    const bool moved = position >= 0 && position <= last;
    // A refused step still refills the rows at the old position, so changed texts show up even
    // then.
    if (!moved) position = static_cast<int32_t>(r->list_position);
    r->list_position = static_cast<uint8_t>(position);
    for (uint32_t i = 0; i < GUI_POPUP_ROWS; ++i) {
        const uint32_t k = static_cast<uint32_t>(position) + i;
        if (i < visible && k < n) {
            UTIL_StrCopyBounded(r->rows[i], texts[k], GUI_POPUP_ROW_BYTES);
        } else {
            // Rows beyond the text or the visible area are emptied, so nothing from an earlier,
            // longer list remains.
            r->rows[i][0] = '\0';
        }
    }
    r->more_above = position > 0 ? 1 : 0;
    r->more_below = position < last ? 1 : 0;
    return moved ? 1 : 0;
}

// ---- call-record notices (node 202)

uint32_t GUI_EventNoticeText(const uint8_t* call_record, char* argument, uint32_t size) {
    // Chooses the notice text from the record's word at 20 and puts the caller into argument.
    // Values without a case, such as 1, give 357 with no caller.
    const uint32_t word20 = be::Get32(call_record + kCallRecordWord20);
    const uint8_t index = UIMMI_GetCurrentRecordIndex();
    const bool private_bit = (UIMMI_GetCallHalfB(index) & 0x20u) != 0;
    const char* party = UIMMI_GetCallPartyText();
    if (size != 0) argument[0] = '\0';
    uint32_t text = 357;
    bool with_party = true;
    bool private_party = false;
    switch (word20) {
    case 2: case 20: text = 350; private_party = private_bit; break;
    case 3: text = 353; break;
    case 4: text = 356; break;
    case 5: text = 349; break;
    case 6: text = 348; break;
    case 7: text = 351; break;
    // Here a private caller is hidden only if there is no party number either; for 2 and 20 the
    // private bit alone is enough.
    case 8: case 21: text = 352; private_party = private_bit && UIMMI_GetPartyNumber(index) == 0; break;
    case 9: text = 354; break;
    case 10: text = 355; break;
    case 19: text = 630; with_party = false; break;
    default: with_party = false; break;
    }
    if (private_party) {
        // Text 358 takes the place of the caller, even when a name is known.
        UIMMI_GetText(358, argument, size);
    } else if (with_party && party != nullptr) {
        UTIL_StrCopyBounded(argument, party, size);
    }
    return text;
}

void GUI_OpenEventNotice(Pw_Window* window, const uint8_t* call_record) {
    (void)window;
    if (!Holds(call_record, kCallRecordBytes)) return;
    // The notice opens only for a current record in activity state 1 and a record word of 8, the
    // same conditions under which EventNoticeHandler closes an older one.
    if (UIMMI_GetRecordActivityState(UIMMI_GetCurrentRecordIndex()) != 1) return;
    if (be::Get32(call_record + kCallRecordWord16) != 8) return;
    char argument[GUI_POPUP_ROW_BYTES];
    const uint32_t text = GUI_EventNoticeText(call_record, argument, sizeof argument);
    Pw_Window* parent = GUI_GetActiveWidget();
    if (parent == nullptr) parent = GUI_GetTopScreen();
    Pw_Window* popup = GUI_CreatePopupWindow(parent, kNodeEventNotice, 0, 0);
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    GUI_SetPopupKind12(popup, 3);
    r->time_mode = 3;
    r->kind = 12;
    SetLabelId(&r->base.label1, 2);
    GUI_PopupSetTextByIdAppended(popup, text, argument[0] != '\0' ? argument : nullptr, nullptr, 12);
    GUI_SetWidgetHandler(popup, EventNoticeHandler);
    auto* a = static_cast<EventNotice*>(OS_Calloc(1, sizeof(EventNotice)));
    a->word20 = be::Get32(call_record + kCallRecordWord20);
    // The attachment is in place before the callback is installed, because that call runs the
    // callback at once. The record owns it from here on.
    r->base.attachment = a;
    r->callback = EventNoticeCallback;
    GUI_SetPopupCallback(popup, EventNoticeCallback);
}

// ---- announcements and the text display

void GUI_SetupAnnouncement(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    switch (r->base.node_id) {
    case 378: GUI_PopupSetTextByIdAppended(popup, 523, nullptr, nullptr, 14); r->time_mode = 1; r->text_style = 1; break;
    case 379: GUI_PopupSetTextByIdAppended(popup, 524, nullptr, nullptr, 14); r->time_mode = 1; r->text_style = 1; break;
    case 380: GUI_PopupSetTextByIdAppended(popup, 521, nullptr, nullptr, 0); r->time_mode = 1; break;
    default: GUI_PopupSetTextByIdAppended(popup, 526, nullptr, nullptr, 4); r->time_mode = 1; break;
    }
}

void GUI_AnnouncementDestroyed(Pw_Window*) { GUI_DeliverSignalNumber(0x8028); }

// Node 377's text box: its two lines, the first in style 2 and the second
// in style 1, centred together in the box beside the icon column, then the
// kind's icon.
void GUI_PaintAnnouncementBox(Pw_GC* gc) {
    Pw_Window* box = gc->window;
    const auto* t = static_cast<const GUI_PopupTextBoxRecord*>(box->user_data);
    if (t == nullptr) return;
    gc->colour = t->base.background != nullptr ? t->base.background : &Pw_Palette[Pw_WHITE];
    GUI_ClearWindow(gc);
    gc->colour = t->base.text_colour != nullptr ? t->base.text_colour : &Pw_Palette[Pw_BLACK];
    static constexpr uint32_t kLineStyles[2] = {2, 1};
    constexpr uint32_t kLineChars = 25;
    int16_t height = 0;
    // The line heights are summed first so that both lines can be centred as one block. Heights 16
    // and 12 in a box of 40 give y = 6, and the second line starts at 22.
    for (uint32_t style : kLineStyles) height = static_cast<int16_t>(height + UIMMI_GetStyleLineHeight(box, style));
    int16_t y = static_cast<int16_t>((box->height - height) / 2);
    const int16_t x = GUI_PopupIconColumn(t->kind);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t style = kLineStyles[i];
        const int16_t line = UIMMI_GetStyleLineHeight(box, style);
        char row[kLineChars + 1];
        UTIL_StrCopyBounded(row, t->rows[i], sizeof row);
        GUI_SetGcFontForStyle(gc, style);
        // Text is placed by its baseline, which is the line's bottom less the descent of that
        // style.
        GUI_DrawText(gc, x, y + line - UIMMI_GetStyleDescent(box, style), row);
        y = static_cast<int16_t>(y + line);
    }
    (void)GUI_DrawPopupIcon(gc, t, nullptr);
}

void GUI_SendAnnouncementChoice(uint32_t choice) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(16, 0x1D14, PERS_NodeAddress{own, 0, own, 0});
    be::Put32(p + 12, choice);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void GUI_OpenAnnouncementNode(uint32_t node) { GUI_ShowPopupWithData(node, 0, 0, nullptr, nullptr, nullptr); }

void GUI_SetupTextDisplay(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    r->time_mode = 1;
    r->kind = 14;
    GUI_GetMenuNodeTitle(87, r->title, sizeof r->title);
    char text[GUI_POPUP_ROW_BYTES];
    // The text comes from the record selected at this moment; choosing another record later does
    // not change an open pop-up.
    UIMMI_GetM1Text(UIMMI_GetCurrentRecordIndex(), text, sizeof text);
    GUI_PopupSetText(popup, text);
}

// The text display's close hook: the window of node 376 when it is open,
// else node 87.
static Pw_Window* TextDisplayCloseHook(Pw_Window*) {
    Pw_Window* w = GUI_FindWidgetById(376);
    return w != nullptr ? w : GUI_FindWidgetById(87);
}

void GUI_TextDisplayResult(uint8_t outcome) {
    if (outcome != 0) {
        GUI_PopupTextWithHook(829, TextDisplayCloseHook);
        Ind5();
    } else {
        GUI_PopupTextWithHook(830, TextDisplayCloseHook);
        Ind6();
    }
}

void GUI_OnInfoRecordSignal(Pw_Window* popup, const OS_Message* message) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr || message == nullptr) return;
    const uint32_t node = r->base.node_id;
    // Applies to nodes 378 and 379. The word at 24 ends at byte 28, so a shorter message is
    // ignored.
    if ((node != 378 && node != 379) || message->length < kInfoRecordReasonAt + 4) return;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    // State 2 is the only one that leads to a message; reason 3 has a text of its own and all
    // other reasons share 691.
    if (be::Get32(m + kInfoRecordStateAt) != 2) return;
    GUI_PopupText(be::Get32(m + kInfoRecordReasonAt) == 3 ? 743 : 691);
    Ind6();
}

void GUI_TakeListTexts(Pw_Window* popup, const OS_Message* message) {
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    // The last of the four parts starts at 403 and is 130 bytes long, which makes 533.
    if (message->length < 533) return;
    char text[537] = {};
    static constexpr uint32_t kAt[] = {13, 143, 273, 403};
    for (uint32_t at : kAt) {
        // The parts fill 130 bytes and need not be terminated, so each is copied out and ended by
        // hand. Four of them with three line breaks and the terminator take at most 524 bytes,
        // which fits in text.
        char part[131];
        std::memcpy(part, m + at, 130);
        part[130] = '\0';
        if (text[0] != '\0') UTIL_StrCatBounded(text, "\n", sizeof text);
        UTIL_StrCatBounded(text, part, sizeof text);
    }
    GUI_PopupRecord* r = RecordOf(popup);
    if (r != nullptr) r->list_position = 0;
    GUI_PopupSetText(popup, text);
}

// ---- menu services for the list screens

void GUI_SetOfferedFlags(Pw_Window* window, const uint8_t* record) {
    if (record == nullptr) return;
    // The flags are stored before node 414 opens, so GUI_GetOfferedFlag already returns the new
    // ones while the menu is built.
    std::memcpy(g.offered, record, sizeof g.offered);
    if (record[kOfferedNoOpenAt] == 0 && window != nullptr) GUI_OpenScreenDefault(window, kNodeOfferedMenu, 0);
}

uint8_t GUI_GetOfferedFlag(uint32_t index) { return index < sizeof g.offered ? g.offered[index] : 0; }

void GUI_AnswerListRequest(Pw_Window*, const UISCR_ListScreen* record, uint16_t a, uint16_t b) {
    // The scan-list edit operations by the member lists' kinds: the channel
    // rows to add from, the members to remove, and the members that can take
    // the priority-1, priority-2 and designated roles.
    static constexpr uint32_t kFirstEditKind = 20;
    static constexpr uint32_t kEditOperation[] = {0, 1, 3, 4, 5};
    // A missing record gets kind 0xFF, outside the accepted range, which also gives the error
    // report a recognisable value.
    const uint32_t kind = record != nullptr ? record->list.kind : 0xFF;
    // The request must concern the record shown on the list, and its kind must be 20 to 24. The
    // kind then picks the operation: 22 gives 3.
    if (record == nullptr || record->record_value != a || kind < kFirstEditKind ||
        kind >= kFirstEditKind + std::size(kEditOperation)) {
        SYSERR_Report(kErrListRequest, SYSERR_HERE(), a, kind);
        return;
    }
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kListEditBytes, kMsgListEdit, PERS_NodeAddress{own, 0, own, 0});
    be::Put16(p + 12, a);
    be::Put16(p + 14, b);
    be::Put32(p + 16, kEditOperation[kind - kFirstEditKind]);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Success is whatever the caller expects, not a fixed code. The text is shown in either case, but
// the window closes only on the expected result, so after a failure the user can try again.
void GUI_ShowRequestResult(Pw_Window* window, uint32_t, uint32_t expected, uint32_t result) {
    uint32_t text = 179;
    for (const ResultText& t : kResultTexts) {
        if (t.result == result) text = t.text;
    }
    GUI_PopupText(text);
    if (result == expected) {
        Ind5();
        if (window != nullptr) GUI_CloseWindow(window);
    } else {
        Ind6();
    }
}

// A null or empty text counts as having no letters. Any character below 32 or above 190 gives 0 as
// well, just as a letter does.
int GUI_IsTextWithoutLetters(const char* text) {
    if (text == nullptr) return 1;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if (c < 32 || c > 190) return 0;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0;
    }
    return 1;
}

// Builds a short string of symbol characters. Flags 5 give 0x13, '/' and 't'; flag 8 adds the
// split character and '+', so the plus stands at the other end of the row.
void GUI_FlagGlyphText(uint32_t flags, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return;
    char text[8];
    uint32_t n = 0;
    if ((flags & 7u) != 0) text[n++] = 0x13;
    if ((flags & 1u) != 0) text[n++] = '/';
    if ((flags & 2u) != 0) text[n++] = '0';
    if ((flags & 4u) != 0) text[n++] = 't';
    if ((flags & 8u) != 0) {
        text[n++] = 0x12;
        text[n++] = '+';
    }
    // With all four flags set there are six characters, so the terminator still fits in the eight
    // bytes.
    text[n] = '\0';
    UTIL_StrCopyBounded(out, text, size);
}

void GUI_OnMenuItemSignal(uint32_t, Pw_Window*) {}

// ---- the acknowledgement flag (settings item 52)

void GUI_ArmAck(void) {
    // Starts at 0, so the flag reads as clear if the stored item leaves the byte untouched.
    uint8_t v = 0;
    NV_ReadItem(kItemAck, &v, 1);
    g.ack = v;
    // From now on GUI_ClearAckFlag and GUI_ConfirmAck write to storage. Before arming they do
    // nothing, so the stored value cannot be overwritten before it has been read.
    g.ack_armed = 1;
}

// Changes the flag in memory alone; it is not stored and does not need arming.
void GUI_SetAckFlag(void) { g.ack = 1; }

static void WriteAck(uint8_t value) {
    // The value in memory changes first and stays changed even if storage cannot be opened, in
    // which case it lasts only until the flag is next loaded.
    g.ack = value;
    if (!NV_Begin()) return;
    NV_WriteItem(kItemAck, &value, 1);
    NV_Commit(nullptr);
}

void GUI_ClearAckFlag(void) {
    if (g.ack_armed != 0) WriteAck(0);
}

void GUI_ConfirmAck(void) {
    if (g.ack_armed != 0) WriteAck(1);
}

uint8_t GUI_GetAckFlag(void) { return g.ack; }

void GUI_SetChannelMenuByte(uint8_t value) { g.channel_menu_byte = value; }
uint8_t GUI_GetChannelMenuByte(void) { return g.channel_menu_byte; }

void GUI_SpecialPopupsResetForTest(void) { g = State{}; }

}  // extern "C"
