// The main display's idle and notice lines, the flashing notice and its
// two timers, the layout builders and the main display's message steps.
#include "mmi/display/uimmi_main_lines.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/standin_main_lines_links.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

// Turns received messages and the current call record into two pairs of display lines, idle and
// notice, and has the main display redrawn from them. A message step writes a pair and calls
// Rebuild; the layout builders copy a pair into the text areas and set the layout code and
// soft-key labels. A flashing notice is a small state machine in g: UIMMI_ShowMainNotice starts
// it, the notice timer's event steps it, and UIMMI_CancelNotice only marks it for stopping. After
// such a stop the hold-off timer makes further flashing notices appear steady. g has no lock, so
// these steps belong to one task.
constexpr uint32_t kLine = UIMMI_MAIN_LINE_CHARS + 1;

// UI texts.
constexpr uint32_t kTextFlashing = 45;
constexpr uint32_t kTextUnknownParty = 137;
constexpr uint32_t kTextCallState = 210;
constexpr uint32_t kTextIdle = 211;
constexpr uint32_t kTextArea115 = 115;
constexpr uint32_t kTextArea269 = 269;
constexpr uint32_t kTextPopup35 = 35;

constexpr uint32_t kIndicationFlash = 69;
constexpr uint32_t kIndicationTaken = 5;
constexpr uint32_t kPopupNoticeLines = 147;
constexpr uint32_t kNodeRequestPopup = 148;
constexpr uint32_t kRefusalModeRequest = 5;

// Call-record positions (from the record's start).
constexpr uint32_t kCallFlags = 12;
constexpr uint32_t kCallState = 16;
constexpr uint32_t kCallForm = 32;  // the record form
constexpr uint32_t kActivityTrunked = 2;  // a trunked record's activity state
constexpr uint32_t kFlagWord = 28;
constexpr uint32_t kBitPartyKnown = 1u << 6;
constexpr uint32_t kBitSecondParty = 1u << 5;
constexpr uint32_t kNoticeA = 428;  // present byte, text follows
constexpr uint32_t kNoticeB = 480;

// 0x1C20 positions (from the message's start).
constexpr uint32_t kMsgTextA = 20;
constexpr uint32_t kMsgTextB = 72;
constexpr uint32_t kMsgTextC = 292;
constexpr uint32_t kMsgTextD = 344;
constexpr uint32_t kMsgKind = 384;
constexpr uint32_t kMsgCancelHoldOff = 388;

// The record that pop-up 147 shows: two texts and the call-kind byte.
struct NoticePopupRecord {
    char line1[GUI_POPUP_TEXT_BYTES];
    char line2[GUI_POPUP_TEXT_BYTES];
    uint8_t kind4;
};

struct State {
    char idle[2][kLine];
    char notice[2][kLine];
    char saved[2][kLine];
    uint8_t active;
    uint8_t flashing;
    uint8_t phase;  // 1 while text 45 is shown
    // Asks for a flash to end; UIMMI_UpdateFlashingNotice does the ending and sets it back to 0,
    // and so does a new notice.
    uint8_t stop;
    uint16_t count;
    uint8_t lines_shown;
    OS_Timer* notice_timer;
    OS_Timer* holdoff_timer;
    // Static storage, so the address given to the pop-up stays valid after UIMMI_ShowNoticePopup
    // returns.
    NoticePopupRecord popup;
};
State g{};

// The call record's fields, wherever the record lies.
struct CallBytes {
    // Null together with size 0 when there is no record. Each read is checked against size and
    // gives 0 or an empty text outside it, so callers see a missing or short record as one without
    // flags and texts.
    const uint8_t* p;
    uint32_t size;
    uint32_t Word(uint32_t at) const { return at + 4 <= size ? be::Get32(p + at) : 0; }
    uint16_t Half(uint32_t at) const { return at + 2 <= size ? be::Get16(p + at) : 0; }
    uint8_t Byte(uint32_t at) const { return at < size ? p[at] : 0; }
    // The text after a present byte, at most a line's characters.
    void Text(uint32_t at, char* out) const {
        // Stops at a zero byte, at the record's end or after 44 characters, so out always ends in
        // a terminator and needs kLine bytes.
        uint32_t i = 0;
        for (; i + 1 < kLine && at + i < size && p[at + i] != 0; ++i) out[i] = static_cast<char>(p[at + i]);
        out[i] = '\0';
    }
};

CallBytes CurrentCall() {
    const API_CallRecord* r = UIMMI_GetCallView();
    return CallBytes{r != nullptr ? r->raw : nullptr, r != nullptr ? callrec::kSize : 0};
}

CallBytes MessageCall(const OS_Message* m) {
    // A message of 12 bytes or fewer has no record part, and the test keeps length - 12 from
    // wrapping. A length of 440 gives size 428, so the notice byte at 428 reads as absent.
    if (m == nullptr || m->length <= 12) return CallBytes{nullptr, 0};
    return CallBytes{msgf::Bytes(m) + 12, static_cast<uint32_t>(m->length - 12)};
}

void Copy(char* out, const char* text) { UTIL_StrCopyBounded(out, text != nullptr ? text : "", kLine); }
void Ui(char* out, uint32_t id) { UIMMI_GetText(id, out, kLine); }

// The party text: the second party block with bit 5 of the flag word.
void PartyText(const CallBytes& c, char* out) {
    // With bit 5 set the texts are looked for at 244 and then 296, otherwise at 60 and then 112.
    // Each place starts with a present byte, so the text of 60 begins at 61. Text 137 is used when
    // both are absent.
    const bool second = (c.Half(kFlagWord) & kBitSecondParty) != 0;
    const uint32_t first = second ? 244 : 60;
    const uint32_t other = second ? 296 : 112;
    if (c.Byte(first) != 0) {
        c.Text(first + 1, out);
    } else if (c.Byte(other) != 0) {
        c.Text(other + 1, out);
    } else {
        Ui(out, kTextUnknownParty);
    }
}

uint32_t CallStateText(uint32_t state) {
    // States 3 and 18 share text 26, and 4 and 6 share 27. A state not listed, or the 0 of a
    // missing record, gets text 210.
    switch (state) {
        case 3: return 26;
        case 4: return 27;
        case 5: return 28;
        case 6: return 27;
        case 10: return 112;
        case 11: return 113;
        case 12: return 29;
        case 18: return 26;
        default: return kTextCallState;
    }
}

// The record's notice text at 429 or 481 -> false when neither is present.
bool NoticeText(const CallBytes& c, char* out) {
    if (c.Byte(kNoticeA) != 0) {
        c.Text(kNoticeA + 1, out);
        return true;
    }
    if (c.Byte(kNoticeB) != 0) {
        c.Text(kNoticeB + 1, out);
        return true;
    }
    // Empties the line so that an earlier text can't stay behind; UIMMI_ShowCallPartyLines relies
    // on this when the party is unknown too.
    out[0] = '\0';
    return false;
}

void Rebuild(UISCR_MainRecord* screen) {
    UISCR_RefreshMainDisplayLines(screen != nullptr ? screen : UISCR_GetMainRecord(), 0);
}

bool Running(const OS_Timer* t) { return t != nullptr && OS_TimerIsRunning(t); }

void DeleteTimer(OS_Timer** t) {
    if (*t != nullptr) OS_TimerDelete(t);
    *t = nullptr;
}

void StartNoticeTimer(uint32_t ms) {
    // The timer is created on first use and again after DeleteTimer. Stopping it before the start
    // gives each call a full new period.
    if (g.notice_timer == nullptr) {
        g.notice_timer = OS_TimerCreateEventForTask(UIMMI_EVT_NOTICE_TIMER, OS_TASK_UIMMI_ENGINE);
    }
    if (g.notice_timer == nullptr) return;
    OS_TimerStop(g.notice_timer);
    OS_TimerStart(g.notice_timer, ms);
}

void StartHoldOff() {
    if (g.holdoff_timer == nullptr) {
        g.holdoff_timer = OS_TimerCreateEventForTask(UIMMI_EVT_NOTICE_HOLDOFF, OS_TASK_UIMMI_ENGINE);
    }
    if (g.holdoff_timer == nullptr) return;
    OS_TimerStop(g.holdoff_timer);
    OS_TimerStart(g.holdoff_timer, UIMMI_NOTICE_HOLDOFF_MS);
}

Pw_Window* Screen() { return UISCR_GetMainDisplayWindow(); }

// Both areas from two lines, line 0 only when it is not empty.
void FillAreas(UISCR_TextArea* a1, UISCR_TextArea* a2, const char* l1, const char* l2, bool skip_empty_first) {
    if (a1 != nullptr && (!skip_empty_first || l1[0] != '\0')) {
        UISCR_SetAreaText(l1, a1, 0);
        a1->current_line = 0;
    }
    if (a2 != nullptr) {
        UISCR_SetAreaText(l2, a2, 0);
        a2->current_line = 0;
    }
}

void Labels(UISCR_MainRecord* screen, uint32_t layout, int32_t left, int32_t right) {
    // UIMMI_UpdateFlashingNotice checks the layout code to see whether the notice layout is still
    // up. A negative label number leaves that soft key's label as it is.
    UISCR_SetMainDisplayLayout(layout);
    (void)screen;
    if (left >= 0) UISCR_SetLeftLabelPlain(Screen(), static_cast<uint32_t>(left));
    if (right >= 0) UISCR_SetRightLabelPlain(Screen(), static_cast<uint32_t>(right));
}

}  // namespace

extern "C" {

// ---- lines

void UIMMI_BuildIdleLines(UISCR_MainRecord* screen, Pw_Window*) {
    // Four cases: party and notice text give the party over the text; the party alone gives text
    // 211 over the party; notice text alone gives text 211 over it; neither gives text 211 over an
    // empty line.
    const CallBytes c = CurrentCall();
    g.idle[0][0] = g.idle[1][0] = '\0';
    const bool known = (c.Word(kCallFlags) & kBitPartyKnown) != 0;
    if (known) PartyText(c, g.idle[0]);
    const bool text = NoticeText(c, g.idle[1]);
    if (!text || !known) {
        if (known) {
            Copy(g.idle[1], g.idle[0]);
        } else if (!text) {
            g.idle[1][0] = '\0';
        }
        Ui(g.idle[0], kTextIdle);
    }
    Rebuild(screen);
}

void UIMMI_ShowCallPartyLines(UISCR_MainRecord* screen, Pw_Window*, const OS_Message* msg) {
    const CallBytes c = MessageCall(msg);
    const bool known = (c.Word(kCallFlags) & kBitPartyKnown) != 0;
    if (!NoticeText(c, g.notice[1])) {
        if (known) PartyText(c, g.notice[1]);
        Ui(g.notice[0], CallStateText(c.Word(kCallState)));
    } else if (known) {
        PartyText(c, g.notice[0]);
    } else {
        Ui(g.notice[0], CallStateText(c.Word(kCallState)));
    }
    Rebuild(screen);
}

void UIMMI_ShowNoticePopup(Pw_Window* window) {
    if (g.notice[1][0] == '\0') return;
    g.popup = NoticePopupRecord{};
    UTIL_StrCopyBounded(g.popup.line1, g.notice[0], sizeof g.popup.line1);
    UTIL_StrCopyBounded(g.popup.line2, g.notice[1], sizeof g.popup.line2);
    g.popup.kind4 = UIMMI_CallFlagField3Is4() ? 1 : 0;
    GUI_CreateAndShowPopup(window, kPopupNoticeLines, OS_PtrToU32(&g.popup), OS_GetLocalNodeId());
}

void UIMMI_ShowMainNotice(UISCR_MainRecord* screen, Pw_Window*, const OS_Message* msg) {
    if (msg == nullptr) return;
    using msgf::Byte;
    const uint32_t k = msgf::Word(msg, kMsgKind);
    if (k == UIMMI_NOTICE_NONE) return;
    UISCR_SetTextAreaFlag(k == UIMMI_NOTICE_FLASHING ? 1 : 0);
    if (k == UIMMI_NOTICE_TWO_LINES) {
        Rebuild(screen);
        g.lines_shown = 1;
        uint32_t second = 0;
        if (Byte(msg, kMsgTextC) != 0) {
            second = kMsgTextC;
        } else if (Byte(msg, kMsgTextD) != 0) {
            second = kMsgTextD;
        }
        if (second != 0) {
            if (Byte(msg, kMsgTextA) != 0) {
                msgf::Text(msg, kMsgTextA + 1, g.notice[0], kLine);
            } else if (Byte(msg, kMsgTextB) != 0) {
                msgf::Text(msg, kMsgTextB + 1, g.notice[0], kLine);
            } else {
                return;  // only the rebuild
            }
            msgf::Text(msg, second + 1, g.notice[1], kLine);
        } else {
            if (Byte(msg, kMsgTextA) != 0) {
                msgf::Text(msg, kMsgTextA + 1, g.notice[1], kLine);
            } else if (Byte(msg, kMsgTextB) != 0) {
                msgf::Text(msg, kMsgTextB + 1, g.notice[1], kLine);
            } else {
                return;  // only the rebuild
            }
            if (!UIMMI_IsViewState1()) g.notice[0][0] = '\0';
        }
        Rebuild(screen);
        return;
    }
    // Steady (0) or flashing (1).
    if (k == UIMMI_NOTICE_STEADY) DeleteTimer(&g.holdoff_timer);
    Rebuild(screen);
    g.lines_shown = 1;
    if (Byte(msg, kMsgCancelHoldOff) != 0) DeleteTimer(&g.holdoff_timer);
    if (Running(g.notice_timer)) {
        // A new flashing notice takes over from whatever runs: a steady one ends at once, a
        // flashing one gets its stop flag, which is cleared again below if the message has text A.
        // A new steady notice doesn't interrupt a flash; it only replaces another steady one.
        if (k == UIMMI_NOTICE_FLASHING) {
            UIMMI_CancelNotice(0);
        } else if (g.flashing != 0) {
            Rebuild(screen);
            return;
        } else {
            DeleteTimer(&g.notice_timer);
            g.active = 0;
        }
    }
    if (Byte(msg, kMsgTextA) != 0) {
        if (!UIMMI_IsViewState1()) g.notice[0][0] = '\0';
        msgf::Text(msg, kMsgTextA + 1, g.notice[1], kLine);
        g.active = 1;
        g.stop = 0;
        if (k == UIMMI_NOTICE_STEADY || Running(g.holdoff_timer)) {
            g.flashing = 0;
            StartNoticeTimer(UIMMI_NOTICE_STEADY_MS);
        } else {
            g.flashing = 1;
            // The flash begins with text 45 for 1200 ms, then 9 steps alternate blank (800 ms) and
            // text (1200 ms). That makes 5 text and 5 blank phases, 5 * 1200 + 5 * 800 = 10000 ms,
            // as long as a steady notice.
            g.phase = 1;
            Copy(g.saved[0], g.notice[0]);
            Copy(g.saved[1], g.notice[1]);
            Ui(g.notice[0], kTextFlashing);
            g.count = UIMMI_NOTICE_FLASH_STEPS;
            UIMMI_SetIndication(1, kIndicationFlash, 0);
            StartNoticeTimer(UIMMI_NOTICE_TEXT_PHASE_MS);
        }
    }
    Rebuild(screen);
}

void UIMMI_UpdateFlashingNotice(UISCR_MainRecord* screen, Pw_Window*) {
    // Once another layout is up, a steady notice ends here and a flashing one only gets its stop
    // flag. The test on stop lets a marked flash pass on to its wind-up below in whatever layout.
    if (UISCR_GetMainDisplayLayout() != UISCR_LAYOUT_NOTICE && g.stop == 0) {
        UIMMI_CancelNotice(0);
        return;
    }
    if (g.active == 0) return;
    if (g.flashing == 0) {
        // An event from an earlier period may arrive after a restart; a timer that is still
        // running means the notice's time isn't up.
        if (Running(g.notice_timer)) return;
        g.lines_shown = 0;
        Rebuild(screen);
        g.active = 0;
        DeleteTimer(&g.notice_timer);
        return;
    }
    if (g.count != 0 && g.stop == 0) {
        uint32_t ms = 0;
        if (g.phase == 1) {
            g.phase = 0;
            Copy(g.notice[0], " ");
            ms = UIMMI_NOTICE_BLANK_PHASE_MS;
        } else {
            g.phase = 1;
            Ui(g.notice[0], kTextFlashing);
            ms = UIMMI_NOTICE_TEXT_PHASE_MS;
        }
        --g.count;
        Rebuild(screen);
        StartNoticeTimer(ms);
        return;
    }
    // Reached when the count has run out or a stop was asked for; a stop set in mid-phase waits
    // until the timer has expired.
    if (Running(g.notice_timer)) return;
    g.lines_shown = 0;
    Rebuild(screen);
    g.active = 0;
    // Only a flash that was stopped starts the hold-off, so for the next 20000 ms a flashing
    // notice is shown steady.
    if (g.stop != 0) {
        g.stop = 0;
        g.flashing = 0;
        StartHoldOff();
        UIMMI_SetIndication(0, kIndicationFlash, 0);
    }
    DeleteTimer(&g.notice_timer);
    if (g.phase == 1) {
        g.phase = 0;
        Copy(g.notice[0], g.saved[0]);
    }
}

void UIMMI_DeleteNoticeHoldOff(void) { DeleteTimer(&g.holdoff_timer); }

void UIMMI_CancelNotice(uint32_t) {
    // A steady notice ends at once, but a flashing one is only marked: UIMMI_UpdateFlashingNotice
    // still has to wind up the display, indication 69 and the hold-off. The lines are not rebuilt
    // here.
    if (g.active == 0 || g.notice_timer == nullptr) return;
    if (g.flashing != 0) {
        g.stop = 1;
        return;
    }
    DeleteTimer(&g.notice_timer);
    g.active = 0;
}

void UIMMI_OnMainDisplayOpen(uint32_t) {
    // Opening the main display lifts the hold-off and marks a running flash for stopping; a steady
    // notice runs on.
    DeleteTimer(&g.holdoff_timer);
    if (g.active != 0 && g.flashing != 0 && g.notice_timer != nullptr) g.stop = 1;
}

uint8_t UIMMI_IsNoticeHoldOffRunning(void) { return Running(g.holdoff_timer) ? 1 : 0; }

void UIMMI_StopNoticeHoldOff(void) {
    // Keeps the stopped timer, so StartHoldOff can use it again without creating one.
    if (g.holdoff_timer != nullptr) OS_TimerStop(g.holdoff_timer);
}

uint8_t UIMMI_AreNoticeLinesShown(void) { return g.lines_shown; }
void UIMMI_SetNoticeLinesShown(uint8_t flag) { g.lines_shown = flag; }

// ---- layout builders

void UIMMI_LayoutNotice(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2) {
    Labels(screen, UISCR_LAYOUT_NOTICE, 4, -1);
    FillAreas(area1, area2, g.notice[0], g.notice[1], true);
}

void UIMMI_LayoutText115(UISCR_MainRecord* screen, char* buffer, uint32_t size) {
    Labels(screen, UISCR_LAYOUT_TEXT115, 2, 0);
    UISCR_SetSoftKeyArrows(screen, 1, 1);
    if (buffer != nullptr) UIMMI_GetText(kTextArea115, buffer, size);
    g.lines_shown = 0;
}

void UIMMI_LayoutNoticeLines(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2) {
    Labels(screen, UISCR_LAYOUT_NOTICE_LINES, 0, UIMMI_IsViewState5() ? 12 : 0);
    UISCR_SetSoftKeyArrows(screen, 1, 1);
    FillAreas(area1, area2, g.notice[0], g.notice[1], false);
}

void UIMMI_LayoutIdleLines(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2) {
    Labels(screen, UISCR_LAYOUT_IDLE_LINES, 4, 0);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
    FillAreas(area1, area2, g.idle[0], g.idle[1], false);
}

void UIMMI_LayoutIdleLinesRight(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2) {
    // Label 13 needs both answers, UIMMI_ViewQueryAN nonzero and bit 5 not active; otherwise the
    // right label is 0. Layout code and lines are those of UIMMI_LayoutIdleLines.
    const bool answer = UIMMI_ViewQueryAN() != 0 && !UIMMI_IsViewActiveBit5();
    Labels(screen, UISCR_LAYOUT_IDLE_LINES, 4, answer ? 13 : 0);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
    FillAreas(area1, area2, g.idle[0], g.idle[1], false);
}

void UIMMI_LayoutText269(UISCR_MainRecord* screen, char* buffer, uint32_t size) {
    Labels(screen, UISCR_LAYOUT_TEXT269, 4, -1);
    if (buffer != nullptr) UIMMI_GetText(kTextArea269, buffer, size);
}

// ---- main-display steps

void UIMMI_OnModeStep(const OS_Message* msg) {
    if (msg == nullptr) return;
    const uint32_t kind = msgf::Word(msg, 12);
    if (kind == 1) {
        UIMMI_ShowRefusalNotice(msgf::Word(msg, 16));
    } else if (kind == 0) {
        UIMMI_ResetViewStep();
    }
    Rebuild(nullptr);
}

void UIMMI_ShowPopup35(void) { GUI_PopupText(kTextPopup35); }

void UIMMI_OnNodeRequest(Pw_Window* window, const OS_Message* msg) {
    if (msg == nullptr || msgf::Word(msg, 16) != 0) return;
    const uint16_t value = msgf::Half(msg, 12);
    const uint32_t word = msgf::Word(msg, 20);
    if (msgf::Byte(msg, 24) == 0) {
        GUI_SetWidgetListValue(value, word, 1);
        return;
    }
    Pw_Window* w = GUI_OpenNode(window, kNodeRequestPopup, word, OS_GetLocalNodeId(), 0);
    if (w == nullptr) return;
    GUI_SetWidgetValue16(w, value);
    if (window != nullptr && window->parent != nullptr) Pw_WindowRepaint(window->parent);
}

void UIMMI_OnCallRequestResult(const OS_Message* msg) {
    if (msg == nullptr) return;
    using msgf::Byte;
    // A 0 in word 32 is treated as a refusal: the mode request ends and refusal notice 5 appears,
    // with the other fields unread.
    if (msgf::Word(msg, 32) == 0) {
        UIMMI_EndModeRequest();
        UIMMI_ShowRefusalNotice(kRefusalModeRequest);
        return;
    }
    if (Byte(msg, 25) == 102) {
        UIMMI_SetIndication(1, kIndicationTaken, 0);
        UISCR_OpenNode8List(msgf::Word(msg, 12), msgf::Half(msg, 22), msgf::Word(msg, 16), msgf::Word(msg, 28),
                            Byte(msg, 20), Byte(msg, 24));
        return;
    }
    UIMMI_ShowCallResult(msgf::Word(msg, 12), Byte(msg, 20), Byte(msg, 23), msgf::Word(msg, 16), Byte(msg, 25));
    // The mode request ends only when bytes 20 and 24 are both nonzero; indication 5 depends on
    // byte 21 alone.
    if (Byte(msg, 20) != 0 && Byte(msg, 24) != 0) UIMMI_EndModeRequest();
    if (Byte(msg, 21) == 0) UIMMI_SetIndication(1, kIndicationTaken, 0);
}

void UIMMI_ShowCallStateLayout(uint32_t view_state) {
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    const CallBytes c = CurrentCall();
    // With no current record this word reads as 0, so nothing is changed, not even for view state
    // 0.
    if (c.Word(kCallForm) != 1) return;
    const uint32_t activity = UIMMI_GetRecordActivityState(rec);
    // A record in activity state 1 has its call laid out here. A trunked
    // record (activity state 2 throughout) is not: its call waiting for an
    // answer or being set up (view state 1) shows as the notice lines
    // (layout 6), whose right soft key answers it. Its call in progress
    // (view state 4) is laid out here all the same: otherwise the main
    // display keeps the record's idle picture while the radio is on a
    // traffic channel, and nothing shows the call or its party.
    const bool laid_out = activity == 1 || (activity == kActivityTrunked && (view_state == 4 || view_state == 0));
    if (!laid_out) return;
    if (view_state == 0) {
        // The call is over: its picture (the call's title and party, or the
        // talker's party lines) comes down and the record's own picture
        // returns.
        const uint32_t area = UISCR_GetTextAreaState();
        if (area == 2 || area == 4) UISCR_ResetTextAreaState();
        return;
    }
    switch (c.Word(kCallState)) {
        // These states show the party and return, so text-area state 4 is not set for them.
        case 4:
        case 12:
        case 18: UISCR_ShowCallRecordParty(); return;
        case 1:
        case 10:
        case 11:
            UISCR_SetCallPartyTitle(kTextCallState);
            UISCR_ShowCallRecordParty();
            break;
        case 3: UISCR_ShowIncomingParty(); break;
        default: return;
    }
    UISCR_SetTextAreaState(4);
}

uint32_t UIMMI_GetMode12Flag(void) { return UIMMI_IsMode12FlagSet(); }

// A line number above 1 gives an empty string, not null. The pointer leads into g, so its text
// changes with the next build.
const char* UIMMI_GetIdleLine(uint32_t line) { return line < 2 ? g.idle[line] : ""; }
const char* UIMMI_GetNoticeLine(uint32_t line) { return line < 2 ? g.notice[line] : ""; }
uint8_t UIMMI_IsNoticeActive(void) { return g.active; }
uint8_t UIMMI_IsNoticeFlashing(void) { return g.flashing; }

void UIMMI_MainLinesResetForTest(void) {
    // The timers go first, because resetting g would lose the pointers to them.
    DeleteTimer(&g.notice_timer);
    DeleteTimer(&g.holdoff_timer);
    g = State{};
}

}  // extern "C"
