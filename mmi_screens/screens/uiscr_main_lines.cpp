// The main display's rebuild outside conventional operation, its eight
// notices, the status name pair, flag and area texts, and the message
// handlers the main display's event handler runs before it rebuilds.
#include "mmi_screens/screens/uiscr_main_lines.h"

#include <cstring>

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uiscr_call_allowed.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi/standin_main_lines_links.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/display/uimmi_output_notices.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kLine = UISCR_LINE_CHARS + 1;
constexpr uint32_t kIdText = 45;  // identity and display texts: 44 characters

// Notice texts of slots 0..7 (0 = an empty text).
constexpr uint16_t kNoticeTexts[UISCR_NOTICE_SLOTS] = {100, 0, 88, 428, 170, 92, 93, 150};

constexpr uint32_t kErrNoIdentity = 742;
constexpr uint32_t kErrWidgetKind = 2304;
constexpr uint32_t kErrEvent1 = 2348;
constexpr uint32_t kErrEvent4 = 2320;
constexpr uint32_t kErrEvent17 = 2364;
constexpr uint32_t kErrBounds = 2365;

constexpr uint32_t kReasonSecondCall = 1024;
constexpr uint32_t kReasonMode7 = 256;

struct Notice {
    char text[UISCR_NOTICE_CHARS + 1];
    uint32_t slot;
    uint8_t flag;
};

struct State {
    Notice notices[UISCR_NOTICE_SLOTS];
    uint8_t any;
    uint8_t status_flag;
    uint8_t status_id;
    char status_text[2][UISCR_NOTICE_CHARS + 1];
    uint8_t call_text[UISCR_CALL_TEXT_BYTES];
    uint8_t second_text[UISCR_CALL_TEXT_BYTES];
    uint8_t call_shown;
    uint8_t second_shown;
    uint8_t offered;
    uint16_t kept_value;
    uint8_t second_layout;
    uint8_t identity_shown;
    uint8_t identity;  // the module's identity byte
    uint8_t call_kind;
    uint8_t mode7;
    uint32_t counter_state;
    uint32_t layout;
    OS_Timer* counter_timer;
};
State g{};

Pw_Window* Window() { return UISCR_GetMainDisplayWindow(); }

void Recount() {
    g.any = 0;
    for (const Notice& n : g.notices) g.any |= n.flag;
}

void SetSlot(uint32_t slot, uint8_t on) {
    g.notices[slot].flag = on != 0 ? 1 : 0;
    Recount();
}

void Rebuild(UISCR_MainRecord* screen) {
    UISCR_RefreshMainDisplayLines(screen != nullptr ? screen : UISCR_GetMainRecord(), 0);
}

// The status text of a record appended to an area.
void AppendStatus(uint8_t record, UISCR_TextArea* area) {
    char text[kLine];
    UIMMI_GetRecordStatusText(record, text, sizeof text);
    if (text[0] != '\0') UISCR_SetAreaText(text, area, 1);
}

uint32_t StoredPictureKind() {
    const GUI_WidgetBase* head = GUI_GetWindowRecord(Window());
    return head != nullptr ? head->node_entry.words[UIMMI_IDLE_TRUNKED_STYLE_WORD] : 0;
}

// Step 2: the record picture of variants 0 and 2.
void RecordPicture(uint8_t rec, uint32_t sel, UISCR_TextArea* prompt, UISCR_TextArea* detail, uint32_t* out) {
    char text[kIdText] = {};
    char det[kIdText] = {};
    if ((sel == 1 || sel == 44) && UIMMI_GetRecordDisplayText(rec, text, sizeof text, out) &&
        UIMMI_GetRecordIdentityDetail3(rec, det)) {
        UISCR_PrefixRecordName(rec, text, sizeof text);
        UISCR_SetAreaText(text, prompt, 0);
        UISCR_SetAreaText(det, detail, 0);
    } else if (sel == 0 && UIMMI_GetRecordIdentityText3(rec, text, out) &&
               UIMMI_GetRecordDisplayText(rec, det, sizeof det, nullptr)) {
        UISCR_SetAreaText(text, prompt, 0);
        UISCR_SetAreaText(det, detail, 0);
        if (UISCR_IsDbFlag25301()) {
            UISCR_ClearArea(prompt);
            UISCR_SetAreaText(text, prompt, 0);
            UISCR_MergeIntoPromptArea();
        }
    } else {
        bool found = false;
        if (UIMMI_GetRecordIdentityText1(rec, text, out)) {
            UIMMI_GetRecordIdentityDetail1(rec, det);
            found = true;
        } else if (UIMMI_GetRecordIdentityText2(rec, text, out)) {
            UIMMI_GetRecordIdentityDetail2(rec, det);
            found = true;
        } else if (UIMMI_GetRecordIdentityText3(rec, text, out)) {
            UIMMI_GetRecordIdentityDetail3(rec, det);
            found = true;
        }
        if (found) {
            UISCR_PrefixRecordName(rec, text, sizeof text);
            UISCR_SetAreaText(text, prompt, 0);
            UISCR_SetAreaText(det, detail, 0);
        } else {
            SYSERR_Report(kErrNoIdentity, SYSERR_HERE(), rec, sel);
        }
    }
    if (!UISCR_IsDbFlag25301()) {
        UISCR_ClearArea(detail);
        if (sel == 0) {
            char chan[kLine];
            UIMMI_FormatRecordChannelText(rec, chan, sizeof chan, 0);
            UISCR_SetAreaText(chan, detail, 0);
        }
    }
}

// Step 3: soft keys.
void SoftKeys(UISCR_MainRecord* screen, uint32_t variant, uint8_t rec) {
    Pw_Window* w = Window();
    if (variant == 1 || variant == 3) {
        UISCR_SetLeftLabelPlain(w, 0);
        UISCR_SetRightLabelPlain(w, 0);
        UISCR_SetSoftKeyArrows(screen, 0, 0);
        return;
    }
    GUI_WidgetBase* head = GUI_GetWindowRecord(w);
    if (head != nullptr) GUI_SetIdleMenuEntry(head);
    const bool menu_entry = UIMMI_ViewQueryCD(rec) != 0 && GUI_GetSoftKeyOverride(nullptr) != 0;
    if (!menu_entry && w != nullptr) {
        if (g.identity == 0) {
            UIMMI_SetIdleSoftKeyTrunked(w);
        } else {
            const uint32_t cc = UIMMI_ViewQueryCC(rec);
            if (UIMMI_ViewQueryM() == 0 || (UIMMI_ViewQueryCB() != 0 && (cc == 1 || cc == 3))) {
                if (head != nullptr) head->node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD] = 80;
                UISCR_SetLeftLabelPlain(w, 16);
            } else {
                UIMMI_SetIdleSoftKeyTrunked(w);
            }
        }
    }
    UISCR_SetIdleArrowsByLayout(screen);
}

void ActiveAlert(UISCR_MainRecord* screen, uint32_t text_id, uint32_t value, UISCR_TextArea* prompt,
                 UISCR_TextArea* detail) {
    UISCR_SetMainDisplayLayout(UISCR_LAYOUT_ACTIVE_ALERT);
    UISCR_ShowPromptText(text_id);
    UISCR_SetLineIndication(prompt, 0, value);
    UISCR_ClearArea(detail);
    UISCR_SetRightLabelPlain(Window(), 0);
    UISCR_SetLeftLabelPlain(Window(), 4);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
    g.identity_shown = 0;
}

// Step 7: the first case that applies -> 1 when a dialog, an alert or an
// accepting call alert was found (the prompt alert text follows).
bool ChooseLayout(UISCR_MainRecord* screen, Pw_Window* w, uint8_t rec, UISCR_TextArea* prompt,
                  UISCR_TextArea* detail, bool notice_shown) {
    const uint32_t state = UISCR_GetTextAreaState();
    if (state == 4) {
        UISCR_ShowStandardPicture(screen);
        g.call_kind = UIMMI_CallFlagField3Is4() ? 1 : 0;
        return false;
    }
    if (state == 2) {
        UISCR_SetMainDisplayLayout(UISCR_LAYOUT_NOTICE_LINES);
        const bool append = UIMMI_ViewQueryM() != 0 && UIMMI_ViewQueryCE() == 0;
        const char* a = UISCR_GetCallPartyLine(0);
        const char* b = UISCR_GetCallPartyLine(1);
        if (a[0] != '\0') {
            UISCR_SetAreaText(a, prompt, append ? 1 : 0);
            prompt->second_flag = 1;
        }
        if (b[0] != '\0') UISCR_SetAreaText(b, detail, append ? 1 : 0);
        UISCR_ShowRecordStatusText(w);
        g.call_kind = static_cast<uint8_t>(UISCR_GetTextAreaFlag());
        return false;
    }
    if (UIMMI_IsViewState1() && UIMMI_IsCallState5or6() == 0) {
        UIMMI_LayoutNoticeLines(screen, prompt, detail);
        g.call_kind = UIMMI_CallFlagField3Is4() ? 1 : 0;
        return false;
    }
    if (UIMMI_IsViewState5()) {
        UIMMI_LayoutIdleLinesRight(screen, prompt, detail);
        return false;
    }
    if (UIMMI_IsViewState3()) {
        UIMMI_LayoutIdleLines(screen, prompt, detail);
        return false;
    }
    if (UIMMI_ViewQueryCA() != 0) {
        UISCR_SetMainDisplayLayout(UISCR_LAYOUT_EMERGENCY);
        UISCR_ClearArea(prompt);
        UISCR_ShowPromptText(174);
        UISCR_ClearArea(detail);
        g.identity_shown = 0;
        UISCR_SetLeftLabelPlain(w, 6);
        GUI_WidgetBase* head = GUI_GetWindowRecord(w);
        if (head != nullptr) GUI_SetIdleMenuEntry(head);
        UISCR_SetIdleArrowsByLayout(screen);
        return false;
    }
    if (UIMMI_IsViewState2() && UISCR_IsCallRecordIdle() != 0) {
        g.call_kind = UIMMI_CallFlagField3Is4() ? 1 : 0;
        char text[kLine];
        UIMMI_LayoutText115(screen, text, sizeof text);
        UISCR_SetAreaText(text, detail, 0);
        return false;
    }
    if (UIMMI_AreNoticeLinesShown() != 0) {
        UIMMI_LayoutNotice(screen, prompt, detail);
        g.call_kind = static_cast<uint8_t>(UISCR_GetTextAreaFlag());
        return false;
    }
    if (state == 3) {
        UISCR_ShowStandardPicture(screen);
        return false;
    }
    if (state == 1) {
        if (UIMMI_ViewQueryCF() != 0) {
            const uint8_t other = UIMMI_GetOtherRecordIndex();
            UISCR_ShowRecordIdentity(rec, prompt, nullptr);
            AppendStatus(rec, prompt);
            UISCR_ShowRecordIdentity(other, detail, nullptr);
            AppendStatus(other, detail);
        } else if (!notice_shown) {
            char text[kLine];
            UIMMI_GetRecordStatusText(rec, text, sizeof text);
            UISCR_SetAreaText(text, detail, 0);
            detail->second_flag = 1;
        }
        return false;
    }
    if (UIMMI_IsViewState4()) {
        UISCR_SetMainDisplayLayout(UISCR_LAYOUT_VIEW4);
        if (UIMMI_ViewQueryCG(rec) != 0) UISCR_SetLeftLabelPlain(w, 6);
        GUI_WidgetBase* head = GUI_GetWindowRecord(w);
        if (head != nullptr) GUI_SetIdleMenuEntry(head);
        UISCR_SetIdleArrowsByLayout(screen);
        g.call_kind = UIMMI_CallFlagField3Is4() ? 1 : 0;
        return false;
    }
    if (UISCR_IsCallTextShown() != 0) {
        UISCR_ShowSecondCallPicture(screen, prompt, detail);
        g.call_kind = UIMMI_CallFlagField3Is4() ? 1 : 0;
        return true;
    }
    if (UIMMI_GetMode12Flag() != 0) {
        char text[kLine];
        UIMMI_LayoutText269(screen, text, sizeof text);
        UISCR_SetAreaText(text, detail, 0);
        return false;
    }
    if (UIMMI_IsRecentAction() != 0) return true;
    uint32_t value = 0;
    const uint32_t alert = UIMMI_GetActiveAlert(&value);
    if (alert != 0) {
        ActiveAlert(screen, alert, value, prompt, detail);
        return true;
    }
    if (UISCR_ShowCallAlert(screen, w, prompt, detail) != 0) {
        g.identity_shown = 0;
        UISCR_SetMainDisplayLayout(UISCR_LAYOUT_CALL_ALERT);
        return true;
    }
    return false;
}

void CounterTimer() {
    if (g.counter_timer == nullptr) {
        g.counter_timer = OS_TimerCreateEventForTask(UISCR_EVT_COUNTER_TIMER, OS_TASK_UIMMI_ENGINE);
    }
    if (g.counter_timer == nullptr) return;
    OS_TimerStop(g.counter_timer);
    OS_TimerStart(g.counter_timer, UISCR_COUNTER_MS);
}

void EndViewCall(uint32_t mode) {
    // The view's call ends through the radio view's reset step; the stronger
    // form also drops the current record's selection.
    UIMMI_ResetViewStep();
    if (mode == 2) UIMMI_ClearRecordSelection(UIMMI_GetCurrentRecordIndex());
}

}  // namespace

extern "C" {

// ---- the rebuild

void UISCR_RefreshMainDisplayLines(UISCR_MainRecord* screen, uint32_t) {
    // A conventional radio's idle screen builds its pictures through the
    // display modes.
    if (!UIMMI_IsNotConventional()) return;
    Pw_Window* w = Window();
    UISCR_TextArea* prompt = UISCR_GetPromptArea();
    UISCR_TextArea* detail = UISCR_GetDetailArea();
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    // 1.
    UISCR_ClearArea(prompt);
    UISCR_ClearArea(detail);
    UISCR_ClearAlternateByte();
    g.layout = UISCR_LAYOUT_NONE;
    const uint32_t sel = UIMMI_GetRecordSelection(rec);
    const uint32_t variant = UISCR_GetMainDisplayVariant();
    // 2.
    uint32_t identity_out = 0;
    if (variant == 1) {
        UISCR_ShowPromptText(46);
    } else if (variant == 3) {
        UISCR_ShowPromptText(879);
    } else if (variant == 2 && UISCR_GetTextAreaState() == 0) {
        UISCR_ShowRecordIdentity(rec, prompt, &identity_out);
        UISCR_ShowRecordIdentity(UIMMI_GetOtherRecordIndex(), detail, nullptr);
    } else if (variant == 0 || variant == 2) {
        RecordPicture(rec, sel, prompt, detail, &identity_out);
    }
    if (identity_out != 0) g.identity_shown = 1;
    // 3.
    SoftKeys(screen, variant, rec);
    bool prompt_alert = false;
    // 4.
    if (UIMMI_IsIndication194FlagSet() == 0) {
        // 5.
        bool notice_shown = false;
        if (g.any != 0) {
            for (const Notice& n : g.notices) {
                if (n.flag == 0) continue;
                if (n.text[0] != '\0') UISCR_SetAreaText(n.text, detail, 0);
                notice_shown = true;
                break;
            }
        }
        // 6.
    if (UIMMI_IsPhaseValue013() == 0 && sel == 255) {
            // 7., 8.
            prompt_alert = ChooseLayout(screen, w, rec, prompt, detail, notice_shown);
            // 9.
            GUI_RequestStatusBarRefresh(7);
            if (g.layout != UISCR_LAYOUT_ACTIVE_ALERT) {
                if (g.counter_state > 1) {
                    char text[kLine];
                    UIMMI_CopyRecordShortText(rec, text, sizeof text);
                    UISCR_SetAreaText(text, detail, 0);
                    if (g.counter_state == 2) {
                        CounterTimer();
                        g.counter_state = 3;
                    }
                }
                UISCR_AddFlagText(UIMMI_GetRecordFlagWord(rec));
            }
            if (prompt_alert) UISCR_ShowAlertPrompt();
        }
        // 10.
        if (w != nullptr && GUI_GetActiveWidget() == w) {
            UIMMI_SetIndicationLines(g.layout);
            UISCR_RefreshCallAlertState();
            UISCR_SetSecondCallIndication(g.layout);
        }
    }
    // 11.
    UISCR_TextAreaPicture picture{};
    UISCR_BuildTextAreaPicture(&picture, w, prompt, detail, identity_out, g.identity_shown != 0 ? 0 : 1, nullptr);
    UISCR_MainDisplaySetPicture(&picture);
}

void UISCR_RefreshMainDisplay(Pw_Window* window, uint32_t argument) {
    UISCR_MainDisplay* r = UISCR_GetMainDisplay(window);
    UISCR_RefreshMainDisplayLines(r != nullptr ? &r->main : UISCR_GetMainRecord(), argument);
}

uint32_t UISCR_GetMainDisplayLayout(void) { return g.layout; }
void UISCR_SetMainDisplayLayout(uint32_t code) { g.layout = code; }

void UISCR_SetIdleArrowsByLayout(UISCR_MainRecord* screen) {
    const uint32_t kind = StoredPictureKind();
    bool on = false;
    if ((kind >= 2 && kind <= 4) || (kind >= 9 && kind <= 15)) {
        on = true;
    } else if (kind == 1 || kind == 8) {
        on = UIMMI_ViewQueryA(255) != 0;
    } else if (kind == 0 || kind == 6 || kind == 7) {
        on = UIMMI_ViewQueryB(255) != 0;
    }
    UISCR_SetSoftKeyArrows(screen, on ? 1 : 0, on ? 1 : 0);
}

void UISCR_ShowStandardPicture(UISCR_MainRecord* screen) {
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    if (UIMMI_ViewQueryCH(rec) != 0) return;
    Pw_Window* w = Window();
    UISCR_SetMainDisplayLayout(UISCR_LAYOUT_STANDARD);
    if (UIMMI_ViewQueryCI() == 3) {
        UISCR_SetLeftLabelPlain(w, 2);
        UISCR_SetRightLabelPlain(w, 0);
        UISCR_SetSoftKeyArrows(screen, 0, 0);
    } else {
        UISCR_SetLeftLabelPlain(w, UIMMI_ViewQueryCJ() == 7 && UIMMI_ViewQueryBV() != 0 ? 6 : 0);
    }
    const uint32_t title = UISCR_GetCallPartyTitle();
    if (title != 0) UISCR_ShowPromptText(title);
    // The call's party under its title; the status text, when the main
    // display has one, follows it.
    UISCR_SetAreaText(UISCR_GetCallPartyText(), UISCR_GetDetailArea(), 0);
    UISCR_ShowRecordStatusText(w);
}

void UISCR_ShowSecondCallPicture(UISCR_MainRecord* screen, UISCR_TextArea* prompt, UISCR_TextArea* detail) {
    Pw_Window* w = Window();
    UISCR_SetMainDisplayLayout(UISCR_LAYOUT_SECOND_CALL);
    UISCR_SetRightLabelPlain(w, 0);
    char text[kLine];
    const uint8_t* record = g.second_shown != 0 ? g.second_text : g.call_text;
    // The party's name is the record's first text (NUL-terminated).
    uint32_t i = 0;
    for (; i + 1 < sizeof text && record[i] != 0; ++i) text[i] = static_cast<char>(record[i]);
    text[i] = '\0';
    UISCR_ClearArea(prompt);
    if (g.second_shown != 0) {
        UISCR_ShowPromptText(882);
    } else {
        UISCR_ShowPromptText(318);
        if (UIMMI_ViewQueryAN() != 0) UISCR_SetRightLabelPlain(w, 13);
    }
    UISCR_SetAreaText(text, detail, 0);
    UISCR_SetLeftLabelPlain(w, 4);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
}

// ---- notices

void UISCR_InitNotices(void) {
    // A start without the user-interface database (a maintenance boot) has
    // no texts to name the notices by: they stay empty rather than report
    // every missing text.
    const bool texts = DB_IsLoaded(2);
    for (uint32_t i = 0; i < UISCR_NOTICE_SLOTS; ++i) {
        Notice& n = g.notices[i];
        n.text[0] = '\0';
        if (texts && kNoticeTexts[i] != 0) UIMMI_GetText(kNoticeTexts[i], n.text, sizeof n.text);
        n.slot = i;
        n.flag = 0;
    }
    g.any = 0;
    UISCR_StartRotationTimer();
}

void UISCR_FillNamedEntries(void) { UISCR_InitNotices(); }

void UISCR_SetNoticeFlags(uint8_t flag0, uint8_t flag7, uint8_t flag4, uint8_t flag2, uint8_t flag5,
                          uint8_t flag6, uint32_t, uint8_t identity) {
    g.any = 0;
    g.notices[0].flag = flag0;
    g.notices[7].flag = flag7;
    g.notices[4].flag = flag4;
    g.notices[2].flag = flag2;
    g.notices[5].flag = flag5;
    g.notices[6].flag = flag6;
    g.identity = identity;
    Recount();
}

void UISCR_ClearNotice(uint32_t slot) {
    if (slot >= UISCR_NOTICE_SLOTS) SYSERR_Fatal(kErrBounds, slot, SYSERR_HERE());
    SetSlot(slot, 0);
}

uint8_t UISCR_IsAnyNoticeSet(void) { return g.any; }
uint8_t UISCR_IsNoticeSet(uint32_t slot) { return slot < UISCR_NOTICE_SLOTS ? g.notices[slot].flag : 0; }
const char* UISCR_GetNoticeText(uint32_t slot) { return slot < UISCR_NOTICE_SLOTS ? g.notices[slot].text : ""; }

void UISCR_SetNotice0(void) { SetSlot(0, 1); }
void UISCR_SetNotice2(void) {
    GUI_PopupText(88);
    SetSlot(2, 1);
}
void UISCR_ClearNotice0(void) { SetSlot(0, 0); }
void UISCR_ClearNotice2(void) { SetSlot(2, 0); }
void UISCR_ClearNotices5And6(void) {
    if (UIMMI_IsPhaseValue013() != 0) return;
    g.notices[5].flag = 0;
    g.notices[6].flag = 0;
    Recount();
}
uint8_t UISCR_GetIdentityByte(void) { return g.identity; }

// ---- status names, flag and area texts

void UISCR_SetStatusNames(uint8_t flag, uint8_t identifier, const char* text1, const char* text2) {
    g.status_flag = flag;
    g.status_id = identifier;
    UTIL_StrCopyBounded(g.status_text[0], text1 != nullptr ? text1 : "", sizeof g.status_text[0]);
    UTIL_StrCopyBounded(g.status_text[1], text2 != nullptr ? text2 : "", sizeof g.status_text[1]);
}

void UISCR_ClearStatusFlag(void) { g.status_flag = 0; }

bool UISCR_GetMainStatusText(Pw_Window*, char* buffer, uint32_t size, uint8_t* marked) {
    if (marked != nullptr) *marked = 0;
    if (size != 0) buffer[0] = '\0';
    if (g.status_flag == 0 || size == 0) return false;
    UTIL_StrCopyBounded(buffer, g.status_text[0], size);
    if (g.status_text[1][0] != '\0') {
        const size_t n = std::strlen(buffer);
        if (n + 1 < size) {
            buffer[n] = '\n';
            UTIL_StrCopyBounded(buffer + n + 1, g.status_text[1], size - static_cast<uint32_t>(n) - 1);
        }
    }
    return true;
}

void UISCR_AddFlagText(uint32_t flags) {
    if ((flags & 1u) != 0) UISCR_AddAreaText(299, 10);
}

void UISCR_AddAreaText(uint32_t text_id, uint32_t duration) {
    UISCR_TextArea* d = UISCR_GetDetailArea();
    for (UISCR_TextLine& line : d->lines) {
        if (line.text[0] != '\0') continue;
        UIMMI_GetText(text_id, line.text, sizeof line.text);
        line.duration = static_cast<uint16_t>(duration);
        return;
    }
}

// ---- handlers

void UISCR_OnNoticeSource(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr || UIMMI_IsPhaseValue013() != 0) return;
    const uint32_t selector = msgf::Word(msg, 192);
    if (selector == 1) SetSlot(5, 1);
    if (selector == 2) SetSlot(6, 1);
    Rebuild(screen);
}

void UISCR_RefreshLinesUnlessStarting(UISCR_MainRecord* screen) {
    if (UIMMI_IsPhaseValue013() == 0) Rebuild(screen);
}

void UISCR_OnStatusNameA(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr) return;
    g.status_flag = 1;
    g.status_id = msgf::Byte(msg, 14);
    msgf::Text(msg, 17, g.status_text[0], sizeof g.status_text[0]);
    Rebuild(screen);
}

void UISCR_OnStatusNameB(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr) return;
    msgf::Text(msg, 17, g.status_text[1], sizeof g.status_text[1]);
    UIMMI_ClearModeText();
    Rebuild(screen);
}

void UISCR_OnStatusNameClear(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr || msgf::Byte(msg, 16) != g.status_id) return;
    g.status_flag = 0;
    Rebuild(screen);
}

void UISCR_SetVariant1AndRefresh(UISCR_MainRecord* screen) {
    UISCR_SetMainDisplayVariant(1);
    Rebuild(screen);
}

void UISCR_OnAlertKind(UISCR_MainRecord* screen, uint32_t kind) {
    switch (kind) {
        case 1: GUI_PopupText(442); break;
        case 2: GUI_PopupText(739); break;
        case 3: break;
        default: GUI_PopupText(625); break;
    }
    UISCR_UpdateMainDisplayVariant();
    Rebuild(screen);
}

void UISCR_OnSelectionResult(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr) return;
    const uint32_t result = msgf::Word(msg, 12);
    switch (result) {
        case 0: UISCR_SetVariant1AndRefresh(screen); return;
        case 2: UISCR_OnAlertKind(screen, msgf::Word(msg, 20)); break;
        case 4:
            if (UIMMI_ViewQueryBP() != 0) Rebuild(screen);
            break;
        default: return;
    }
    UIMMI_ScheduleRedelivery(1);
}

void UISCR_OnIdentityRecord(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr) return;
    if (msgf::Byte(msg, 105) != 0) {
        g.identity = 1;
        const GUI_WidgetBase* head = GUI_GetWindowRecord(Window());
        if (head != nullptr) {
            const GUI_WidgetLabel label = head->label1;
            GUI_SetSoftKeyOverride(head->node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD], &label);
        }
    } else {
        g.identity = 0;
    }
    Rebuild(screen);
}

void UISCR_SetSecondLayout(UISCR_MainRecord* screen, uint32_t value) {
    g.second_layout = static_cast<uint8_t>(value);
    UISCR_SetMainDisplayVariant(value != 0 ? 2 : 0);
    Rebuild(screen);
}

uint32_t UISCR_GetSecondLayout(void) { return g.second_layout; }

void UISCR_OnCallTextRecord(UISCR_MainRecord* screen, const OS_Message* msg) {
    if (msg == nullptr) return;
    if (msgf::Word(msg, 32) == 6) {
        msgf::Copy(msg, 72, g.second_text, sizeof g.second_text);
        g.second_shown = 1;
        g.offered = (msgf::Word(msg, 24) >> 7 & 1u) != 0 ? 1 : 0;
    } else {
        msgf::Copy(msg, 72, g.call_text, sizeof g.call_text);
        g.call_shown = 1;
        g.kept_value = msgf::Half(msg, 616);
    }
    Rebuild(screen);
}

void UISCR_OnChannelEvent(const OS_Message* msg) {
    if (msg == nullptr) return;
    Pw_Window* w = Window();
    const GUI_WidgetBase* head = GUI_GetWindowRecord(w);
    if (head == nullptr || head->widget_class != 1) {
        SYSERR_Report(kErrWidgetKind, SYSERR_HERE(), head != nullptr ? head->widget_class : 0, 0);
    }
    const uint32_t event = msgf::Word(msg, 12);
    const uint32_t value = msgf::Word(msg, 16);
    const bool trunked = UIMMI_IsNotConventional();
    switch (event) {
        case 1:
        case 4: {
            if (!trunked) return;
            const uint32_t slot = event == 1 ? 0 : 7;
            if (value == 0) {
                SetSlot(slot, 1);
            } else if (value == 1) {
                SetSlot(slot, 0);
            } else {
                SYSERR_Report(event == 1 ? kErrEvent1 : kErrEvent4, SYSERR_HERE(), value, 0);
                return;
            }
            break;
        }
        case 5:
        case 16:
            if (trunked) return;
            UIMMI_RunDisplayModeDispatch(UISCR_GetMainRecord(), Window());
            return;
        case 8:
            if (value == 0 || value == 3) SetSlot(1, 1);
            if (value == 1) SetSlot(1, 0);
            break;
        case 17:
            if (value == 0) {
                SetSlot(3, 1);
            } else if (value == 1) {
                SetSlot(3, 0);
            } else {
                SYSERR_Report(kErrEvent17, SYSERR_HERE(), value, 0);
                return;
            }
            break;
        case 22:
            if (value > 1) return;
            UIMMI_ReleaseViewItem(value);
            if (!trunked) return;
            if (value == 0) {
                UISCR_SetMainDisplayVariant(3);
            } else {
                UISCR_UpdateMainDisplayVariant();
            }
            break;
        default: return;
    }
    if (trunked) Rebuild(nullptr);
}

void UISCR_ShowChannelNotice869(uint32_t value) {
    if (value == 1) UISCR_AddAreaText(869, 0);
}

void UISCR_EndSecondCall(uint32_t mode) {
    if (g.second_shown != 0) {
        g.second_shown = 0;
    } else {
        g.call_shown = 0;
    }
    if (mode == 1 || mode == 2) EndViewCall(mode);
}

void UISCR_MaybeEndSecondCall(void) {
    if ((g.second_shown != 0 && g.offered == 0) || (g.call_shown != 0 && UISCR_HasAlerts() != 0)) {
        UISCR_EndSecondCall(0);
    }
}

void UISCR_AnswerSecondCall(void) {
    const bool offered = UISCR_IsKeptCallOffered() != 0;
    UISCR_EndSecondCall(2);
    if (!offered) return;
    UIMMI_SetRequestReason(kReasonSecondCall);
    GUI_RequestEntryAction(g.kept_value, be::Get32(g.call_text + 0), 16, 3);
}

void UISCR_AnswerSecondCallIfShown(void) {
    if (g.layout == UISCR_LAYOUT_SECOND_CALL) UISCR_AnswerSecondCall();
}

void UISCR_SetSecondCallIndication(uint32_t layout) {
    if (layout == UISCR_LAYOUT_SECOND_CALL && UISCR_IsKeptCallOffered() != 0) {
        UIMMI_SetRequestReason(kReasonSecondCall);
    } else {
        UIMMI_ClearRequestReason(kReasonSecondCall, 0);
    }
}

void UISCR_OnMode7Call(void) {
    if (g.layout != UISCR_LAYOUT_IDLE_LINES || !UIMMI_IsViewState5() || UIMMI_IsViewActiveBit5()) return;
    if (UIMMI_ViewQueryAN() != 0 && UIMMI_GetCallPartyNumber() != 0) {
        UIMMI_SetRequestReason(kReasonMode7);
        GUI_RequestEntryAction(UIMMI_OvrGetViewValue(), UIMMI_GetCallPartyNumber(), 17, 3);
    }
    UIMMI_ClearRequestReason(kReasonMode7, 0);
}

void UISCR_ClearMode7Flag(void) { g.mode7 = 0; }

uint8_t UISCR_IsKeptCallOffered(void) {
    return g.call_shown != 0 && g.second_shown == 0 && UIMMI_ViewQueryAN() != 0 ? 1 : 0;
}

uint8_t UISCR_IsCallTextShown(void) { return g.second_shown != 0 || g.call_shown != 0 ? 1 : 0; }

void UISCR_SetCounterState(uint32_t state) { g.counter_state = state; }
uint32_t UISCR_GetCounterState(void) { return g.counter_state; }

void UISCR_MainLinesResetForTest(void) {
    if (g.counter_timer != nullptr) OS_TimerDelete(&g.counter_timer);
    g = State{};
}

}  // extern "C"
