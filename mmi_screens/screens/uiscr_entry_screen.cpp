// Entry screen widget (class 6) and the built-in entry screens 211, 213 and
// 105 (see the header).
#include "mmi_screens/screens/uiscr_entry_screen.h"

#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "gui/pw_draw.h"
#include "mmi/standin_entry_view.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrNoParent = 171;
constexpr uint32_t kErrStartClass = 216;
constexpr uint32_t kErrLayoutClass = 235;
constexpr uint32_t kErrBuiltInScreen = 676;

constexpr uint32_t kStyleNormal = 19;
constexpr uint32_t kStyleHighlight = 20;
// Text window fonts: one line in the large style, two lines in the small one.
constexpr uint32_t kStyleOneLine = 4;
constexpr uint32_t kStyleTwoLines = 2;
constexpr uint32_t kTitleAlignment = 3;
constexpr uint32_t kTitleColourRole = 1;
constexpr uint32_t kLabelColourRole = 11;

constexpr uint32_t kNoticeNoScreen = 179;
constexpr uint32_t kNoticeModeRefused = 178;
constexpr uint32_t kNoticeConfig = 176;
constexpr uint32_t kNoticeViewActive = 383;
constexpr uint32_t kNoticeNumber = 381;
constexpr uint32_t kNoticeRefusedCode = 86;

constexpr uint16_t kReasonBit32 = 32;
constexpr uint32_t kScreenTimer5000 = 1;

constexpr uint32_t kKeySoft1 = 13, kKeySoft2 = 14, kKeyUp = 15, kKeyDown = 16, kKeySend = 23;

// Labels of the built-in screens.
constexpr uint32_t kLabelDelete = 4;
constexpr uint32_t kLabelBack = 1;
constexpr uint32_t kLabelConfirm211 = 13;

constexpr uint32_t kEntryTextType = 11;

struct State {
    Pw_Window* current = nullptr;
    uint8_t digit_released = 0;
    uint32_t aux = 0;
    uint32_t last_key = 0;
};
State g;

UISCR_EntryScreen* Rec(Pw_Window* w) {
    GUI_WidgetBase* head = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    if (head == nullptr || head->widget_class != UISCR_ENTRY_CLASS) return nullptr;
    return reinterpret_cast<UISCR_EntryScreen*>(head);
}

void Ind5() { UIMMI_IndicationOn5(); }
void Ind6() { UIMMI_IndicationOn6(); }

void LoadLabel(GUI_WidgetLabel* out, uint32_t label_id) {
    out->colour = UIMMI_GetRoleColour(kLabelColourRole);
    std::memset(out->text, 0, sizeof out->text);
    if (label_id == 0) return;
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    UTIL_StrCopyBounded(out->text, label.text, 9);
}

bool Blank(const GUI_WidgetLabel& l) { return l.text[0] == '\0'; }

uint16_t RecordValue(const UISCR_EntryScreen* r) { return r->head.captured_value; }

// The screen timer after a key: 5000 ms on the live-digit screen.
void RestartTimer(const UISCR_EntryScreen* r) {
    GUI_RestartScreenTimer(r->head.node_id == UISCR_ENTRY_SCREEN_LIVE ? kScreenTimer5000 : 0);
}

void TextWindowPaint(Pw_GC* gc);

int TextWindowEvent(Pw_Event* event) {
    if (event->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(event->window);
        return 1;
    }
    return 0;
}

// Deletes on screen 211 (key 13 without a callback); closes when empty.
void Delete211(Pw_Window* w) {
    if (UISCR_EntryDeleteLast(w, kLabelBack) == 0) GUI_CloseWindow(w);
}

// Key 13: the first soft key.
void Soft1(Pw_Window* w, UISCR_EntryScreen* r) {
    if (Blank(r->head.label1)) {
        RestartTimer(r);
        Ind6();
        return;
    }
    uint32_t result = 0;
    if (UISCR_CallEntryCallback(w, UISCR_ENTRY_SOFT1, &result) != 0) return;
    switch (r->head.node_id) {
        case UISCR_ENTRY_SCREEN_DIGITS:
            Ind5();
            Delete211(w);
            return;
        case UISCR_ENTRY_SCREEN_SINGLE:
            UIMMI_RequestPers1C15(1, 0);
            GUI_ScheduleRedraw(0);
            Ind5();
            return;
        case UISCR_ENTRY_SCREEN_LIVE:
            UIMMI_RequestPers1C15On();
            GUI_ScheduleRedraw(0);
            Ind5();
            return;
        default: Ind6(); return;
    }
}

void Soft2(Pw_Window* w, UISCR_EntryScreen* r) {
    if (Blank(r->head.label2)) {
        RestartTimer(r);
        Ind6();
        return;
    }
    uint32_t result = 0;
    if (UISCR_CallEntryCallback(w, UISCR_ENTRY_SOFT2, &result) != 0) return;
    switch (r->head.node_id) {
        case UISCR_ENTRY_SCREEN_DIGITS:
            if (UISCR_EntrySubmit(r) != 0) {
                Ind5();
            } else {
                Ind6();
            }
            return;
        case UISCR_ENTRY_SCREEN_SINGLE:
            GUI_ScheduleRedraw(0);
            Ind5();
            return;
        default: Ind6(); return;
    }
}

// A key press; false when the key is not taken (goes to the parent).
bool KeyPress(Pw_Window* w, UISCR_EntryScreen* r, uint32_t word) {
    const uint32_t key = word & GUI_KEY_CODE_MASK;
    if (key != kKeySend) GUI_StopScreenTimer();
    g.last_key = key;
    uint32_t result = 0;
    if (key >= 1 && key <= 12) {
        r->pending_key = word;
        if (UISCR_CallEntryCallback(w, UISCR_ENTRY_KEY, &result) == 0) {
            switch (r->head.node_id) {
                case UISCR_ENTRY_SCREEN_LIVE:
                    if (UISCR_EntryAppendLive(r, key) == 0) Ind6();
                    break;
                case UISCR_ENTRY_SCREEN_DIGITS:
                case UISCR_ENTRY_SCREEN_SINGLE:
                    if (UISCR_EntryAddKey(w, key) != 0) {
                        Ind5();
                    } else {
                        Ind6();
                    }
                    break;
                default: Ind6(); break;
            }
        }
    } else if (key == kKeySoft1) {
        Soft1(w, r);
    } else if (key == kKeySoft2) {
        Soft2(w, r);
    } else if (key == kKeyUp || key == kKeyDown) {
        if (UISCR_CallEntryCallback(w, key == kKeyUp ? UISCR_ENTRY_UP : UISCR_ENTRY_DOWN, &result) == 0) {
            RestartTimer(r);
            Ind6();
            if (r->head.node_id == UISCR_ENTRY_SCREEN_SINGLE) GUI_ScheduleRedraw(0);
        }
    } else if ((key >= 17 && key <= 22) || key == 25) {
        return false;
    } else if (key == kKeySend) {
        if (UISCR_CallEntryCallback(w, UISCR_ENTRY_SEND, &result) == 0 &&
            r->head.node_id == UISCR_ENTRY_SCREEN_DIGITS) {
            UISCR_EntrySubmit(r);
        }
        UISCR_EntryEndDigits(w, 1);
    } else {
        Ind6();
    }
    // The key may have closed the screen.
    if (g.current == w) GUI_WidgetRedraw(w);
    return true;
}

void KeyRelease(Pw_Window* w, UISCR_EntryScreen* r, uint32_t word) {
    const uint32_t key = word & GUI_KEY_CODE_MASK;
    uint32_t result = 0;
    if (key >= 1 && key <= 12) {
        g.digit_released = 1;
        r->pending_key = word;
        if (UISCR_CallEntryCallback(w, UISCR_ENTRY_KEY_RELEASED, &result) == 0 && r->entry_mode == 2) {
            UISCR_EntryEndDigits(w, 0);
            RestartTimer(r);
        }
    } else if (key == kKeySend) {
        if (UISCR_CallEntryCallback(w, UISCR_ENTRY_SEND_RELEASED, &result) == 0 &&
            r->head.node_id == UISCR_ENTRY_SCREEN_LIVE) {
            const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
            if (c->call_flag != 0 && c->call_flag2 == 0) GUI_CloseWindow(w);
        }
    }
}

void Destroyed(Pw_Window* w, UISCR_EntryScreen* r) {
    uint32_t result = 0;
    if (UISCR_CallEntryCallback(w, UISCR_ENTRY_DESTROYED, &result) == 0) UISCR_EntryEndDigits(w, 1);
    UIMMI_EndModeRequestFor(w);
    UIMMI_ClearRequestReason(kReasonBit32, 0);
    if (g.current == w) g.current = nullptr;
    (void)r;
    GUI_DestroyWidgetWindow(w);
}

// 0x1C0F (call state): 1 taken, 0 not taken.
int CallState(Pw_Window* w, UISCR_EntryScreen* r, const OS_Message* m) {
    const uint32_t word = msgf::Word(m, 12);
    const uint32_t e = msgf::Word(m, 16);
    const uint32_t node = r->head.node_id;
    int result = 1;
    switch (word) {
        case 3:
            if (node == 133) return 0;
            break;
        case 7:
            if (e == 17 || e == 19 || e == 31) return 0;
            break;
        case 1:
            if (e == 8 || e == 29) return 0;
            if (e == 5) {
                if (r->send_mode == 1 && r->entry_mode == 2) {
                    GUI_ScheduleRedraw(0);
                    return 1;
                }
            }
            break;
        case 2: result = node == 132 || node == 136 ? 1 : 0; break;
        default: break;
    }
    (void)w;
    if (node == 92) {
        if (e == 5) {
            GUI_ScheduleRedraw(0);
            return 0;
        }
        if ((e == 16 && word == 1) || word == 5) return 0;
        return result;
    }
    if ((e == 23 && word == 7) || (e == 25 && word == 1 && msgf::Word(m, 20) != 4) || (e == 26 && word == 1)) {
        GUI_ScheduleRedraw(0);
        return 0;
    }
    return result;
}

int Granted(Pw_Window* w, UISCR_EntryScreen* r) {
    if (GUI_OnWidgetKey(w, 0xFFFF) == 0) return 0;
    const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
    r->entry_mode = UIMMI_GetEntryMode();
    r->masked = c->masked;
    uint32_t result = 0;
    if (UISCR_CallEntryCallback(w, UISCR_ENTRY_GRANTED, &result) == 0) {
        if (c->usable == 0) {
            Ind6();
            GUI_PopupTextBeep(kNoticeConfig);
        } else {
            r->max_length = c->max_length != 0 ? c->max_length : 32;
            r->auto_send = c->auto_send;
        }
    }
    if (g.current != w) return 1;
    RestartTimer(r);
    GUI_WidgetRedraw(w);
    return 1;
}

int Signal(Pw_Window* w, UISCR_EntryScreen* r, const OS_Message* m) {
    if (m == nullptr) return 0;
    const uint32_t word = msgf::Word(m, 12);
    const uint32_t e = msgf::Word(m, 16);
    switch (m->number) {
        case 0x1C0B:
            if (word == 1 && msgf::Word(m, 20) == 2) {
                GUI_ScheduleRedraw(0);
                UIMMI_EngineSetState(6, 0);
            }
            return 0;
        case 0x1C0F: return CallState(w, r, m);
        case 0x1C11: return Granted(w, r);
        case 0x1C13:
            if (msgf::Word(m, 44) == 1) {
                uint8_t index = 0;
                if (UIMMI_FindRecordByNode(msgf::Byte(m, 10), &index) && index == UIMMI_GetCurrentRecordIndex()) return 0;
                UIMMI_RequestPers1C15(0, 4);
                return 1;
            }
            return r->entry_mode == 2 ? 1 : 0;
        case 0x1C17:
            if (r->head.capture_on == 0 || r->entry_mode != 2 || r->send_mode != msgf::Word(m, 20)) return 0;
            if (word == 1) {
                UIMMI_Notify102Refusal(e);
                return r->head.capture_on;
            }
            if (word == 2) return r->head.capture_on;
            return 1;
        case 0x1C20:
        case 0x1C2A:
        case 0x8041: return 1;
        case 0x1C21: return r->entry_mode == 2 ? 1 : 0;
        case 0x1C3D:
            if (!UIMMI_IsNotConventional()) return 0;
            if (e == 11) {
                Ind5();
                GUI_ScheduleRedraw(0);
                if (r->head.node_id == 182) UIMMI_ClearRequestReason(kReasonBit32, 0);
            } else {
                GUI_PopupText(e != 0 ? kNoticeRefusedCode : kNoticeNumber);
                Ind6();
            }
            return 1;
        case 0x1C47:
            if (e == 4) GUI_ScheduleRedraw(0);
            return 1;
        case 0x1C72:
            if (r->head.node_id == UISCR_ENTRY_SCREEN_LIVE && e == 2) {
                if (r->length <= 1) {
                    GUI_CloseWindow(w);
                    return 1;
                }
                --r->length;
                r->text[r->length] = '\0';
                r->display[r->length] = '\0';
                RestartTimer(r);
                GUI_WidgetRedraw(w);
            }
            return 1;
        case 0x1CAD:
            if (msgf::Word(m, 20) == 0 && e != 0) {
                Ind6();
                GUI_PopupText(e == 15 ? 467 : e == 6 ? 144 : 58);
                return 1;
            }
            return 0;
        case 0x8004:
            if (g.last_key == kKeySoft1) Soft1(w, r);
            return 1;
        case 0x8005:
            UIMMI_ResetDialEntries();
            GUI_ScheduleRedraw(0);
            return 1;
        case 0x8023:
            GUI_HandlePopupRequest(m, w);
            return 1;
        case 0x8025:
            Ind6();
            GUI_CloseWindow(w);
            return 1;
        case 0x8032:
            if (r->length != 0) UIMMI_RequestPers1C44();
            return 0;
        default: return 0;
    }
}

// The characters of text that fit width in style, counted from the end.
uint32_t FitFromEnd(Pw_Window* w, uint32_t style, const char* text, uint32_t length, int32_t width) {
    uint32_t n = 0;
    char one[2] = {0, 0};
    int32_t used = 0;
    while (n < length) {
        one[0] = text[length - 1 - n];
        const int32_t cw = UIMMI_TextWidthInStyle(w, style, one);
        if (used + cw > width) break;
        used += cw;
        ++n;
    }
    return n;
}

void DrawRight(Pw_GC* gc, uint32_t style, int32_t y, const char* text, uint32_t length, int32_t right) {
    char line[UISCR_ENTRY_TEXT_CHARS + 4];
    const uint32_t n = length < sizeof line - 1 ? length : sizeof line - 1;
    std::memcpy(line, text, n);
    line[n] = '\0';
    const int32_t width = UIMMI_TextWidthInStyle(gc->window, style, line);
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, right - width, y, line);
}

void TextWindowPaint(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    auto* head = GUI_GetWindowRecord(w);
    if (head == nullptr) return;
    auto* t = reinterpret_cast<UISCR_EntryTextWindow*>(head);
    gc->colour = t->head.background;
    GUI_ClearWindow(gc);
    gc->colour = t->head.text_colour;
    const uint32_t length = static_cast<uint32_t>(std::strlen(t->text));
    if (length == 0) return;
    const int32_t right = w->width - 2;
    const int32_t width = w->width - 4;
    const uint32_t fit = FitFromEnd(w, kStyleOneLine, t->text, length, width);
    if (fit == length) {
        const int32_t y = (w->height + UIMMI_GetStyleAscent(w, kStyleOneLine)) / 2;
        DrawRight(gc, kStyleOneLine, y, t->text, length, right);
        return;
    }
    // Two lines in the second font: the second shows the last characters that
    // fit, the first the ones before them (led by "..." when they do not fit).
    const int32_t line_h = UIMMI_GetStyleLineHeight(w, kStyleTwoLines);
    const int32_t ascent = UIMMI_GetStyleAscent(w, kStyleTwoLines);
    const int32_t top = (w->height - 2 * line_h) / 2;
    const uint32_t second = FitFromEnd(w, kStyleTwoLines, t->text, length, width);
    const uint32_t before = length - second;
    DrawRight(gc, kStyleTwoLines, top + line_h + ascent, t->text + before, second, right);
    const uint32_t first = FitFromEnd(w, kStyleTwoLines, t->text, before, width);
    if (first == before) {
        DrawRight(gc, kStyleTwoLines, top + ascent, t->text, before, right);
        return;
    }
    const int32_t dots = UIMMI_TextWidthInStyle(w, kStyleTwoLines, "...");
    const uint32_t shown = FitFromEnd(w, kStyleTwoLines, t->text, before, width - dots);
    char line[UISCR_ENTRY_TEXT_CHARS + 4] = "...";
    std::memcpy(line + 3, t->text + before - shown, shown);
    line[3 + shown] = '\0';
    DrawRight(gc, kStyleTwoLines, top + ascent, line, 3 + shown, right);
}

}  // namespace

extern "C" {

UISCR_EntryScreen* UISCR_GetEntryRecord(Pw_Window* window) { return Rec(window); }

uint32_t UISCR_EntryClassOf(uint32_t node) {
    switch (node) {
        case 92: case 105: case 131: case 132: case 133: case 134: case 135: case 182: return 1;
        case 97: case 136: case 213: return 2;
        case 211: return 3;
        default: return 0;
    }
}

Pw_Window* UISCR_CreateEntryWidget(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    if (parent == nullptr) parent = GUI_GetActiveWidget();
    if (parent == nullptr) SYSERR_Report(kErrNoParent, SYSERR_HERE(), node, 0);
    UISCR_EntryScreen t{};
    GUI_InitWidgetTemplate(&t.head, value, 0);
    GUI_InitWidgetFromNode(&t.head, node);
    t.head.widget_class = UISCR_ENTRY_CLASS;
    t.head.background = UIMMI_GetRoleColour(0);
    t.head.text_colour = UIMMI_GetRoleColour(1);
    t.font_normal = kStyleNormal;
    t.font_highlight = kStyleHighlight;
    (void)extra;
    Pw_Window* w = parent != nullptr ? GUI_CreateChildLikeParent(parent, &t, sizeof t)
                                     : GUI_CreateWidgetWindow(nullptr, 0, 0, 0, 0, &t, sizeof t);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    std::memcpy(reinterpret_cast<uint8_t*>(r) + sizeof(GUI_WidgetBase),
                reinterpret_cast<const uint8_t*>(&t) + sizeof(GUI_WidgetBase), sizeof t - sizeof(GUI_WidgetBase));
    if (node != 137 && node != 139) {
        const uint32_t cls = UISCR_EntryClassOf(node);
        if (cls != UIMMI_GetEntryMode() && cls != 0) GUI_RequestEntryMode(UIMMI_OvrGetViewValue(), cls, 0);
    }
    g.current = w;
    GUI_SetWidgetPaint(w, UISCR_PaintEntryScreen, UISCR_EntryHandleEvent);
    w->focusable = 1;
    return w;
}

void UISCR_StartEntryWidget(Pw_Window* window, UISCR_EntryCallback* callback) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) {
        SYSERR_Report(kErrStartClass, SYSERR_HERE(), 0, 0);
        return;
    }
    r->callback = callback;
    UISCR_LayoutEntryScreen(window);
    GUI_MapAndFocus(window);
}

void UISCR_LayoutEntryScreen(Pw_Window* window) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) {
        SYSERR_Report(kErrLayoutClass, SYSERR_HERE(), 0, 0);
        return;
    }
    const int16_t line = GUI_GetStatusLineHeight();
    const int16_t bar = GUI_StatusBarHeight();
    int16_t header;
    if (r->tall_header != 0) {
        header = line > bar ? line : bar;
    } else {
        header = r->head.status_line_flag != 0 ? line : bar;
    }
    const int16_t bottom = GUI_GetNotificationHeight();
    int16_t h = static_cast<int16_t>(window->height - header - bottom);
    if (h < 0) h = 0;
    if (r->text_window == nullptr) {
        // The text window: its own record with the head's colours.
        UISCR_EntryTextWindow tw{};
        tw.head.background = r->head.background;
        tw.head.text_colour = r->head.text_colour;
        tw.font_normal = kStyleOneLine;
        tw.font_highlight = kStyleTwoLines;
        r->text_window = GUI_CreateWidgetWindow(window, 0, header, window->width, h, &tw, sizeof tw);
        GUI_SetWidgetPaint(r->text_window, TextWindowPaint, TextWindowEvent);
    } else {
        r->text_window->x = window->x;
        r->text_window->y = static_cast<int16_t>(window->y + header);
        r->text_window->width = window->width;
        r->text_window->height = h;
    }
    // The text window shows with the screen (mapped before it, it would not).
    if (window->mapped != 0) Pw_WindowMap(r->text_window);
}

uint8_t UISCR_RequestEntryModeChange(Pw_Window* window, UISCR_EntryScreen* record, uint32_t mode, uint32_t beep) {
    if (record == nullptr) return 0;
    const bool sent = UIMMI_RequestModeChange(window, record->send_mode, 1, mode, nullptr, 0);
    if (!sent && beep != 0) {
        Ind6();
        GUI_PopupTextBeep(kNoticeModeRefused);
    }
    return record->head.capture_on;
}

uint32_t UISCR_EntryAddChar(UISCR_EntryScreen* record, char c) {
    if (record == nullptr || record->length >= record->max_length || record->length >= UISCR_ENTRY_TEXT_CHARS) return 0;
    record->text[record->length] = c;
    record->display[record->length] = c;
    ++record->length;
    record->text[record->length] = '\0';
    record->display[record->length] = '\0';
    return 1;
}

uint32_t UISCR_EntryDeleteLast(Pw_Window* window, uint32_t label_id) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || r->length <= r->prefix_length) return 0;
    if (r->keep_one != 0 && r->length == 1) return 0;
    --r->length;
    r->text[r->length] = '\0';
    r->display[r->length] = '\0';
    if (r->length == r->prefix_length) LoadLabel(&r->head.label1, label_id);
    if (r->length < r->prefix_length + r->min_length) std::memset(r->head.label2.text, 0, sizeof r->head.label2.text);
    GUI_WidgetRedraw(window);
    RestartTimer(r);
    return 1;
}

void UISCR_EntrySetConfirmLabel(UISCR_EntryScreen* record, uint32_t label_id) {
    if (record == nullptr) return;
    if (record->length > record->prefix_length) LoadLabel(&record->head.label1, kLabelDelete);
    if (record->length >= record->prefix_length + record->min_length) LoadLabel(&record->head.label2, label_id);
}

char UISCR_KeypadChar(uint32_t key_code) {
    static const char kChars[] = "0123456789*#";
    return key_code >= 1 && key_code <= 12 ? kChars[key_code - 1] : '\0';
}

char UISCR_EntryKeyChar(uint32_t key_word, uint32_t press_type, uint32_t entry_mode) {
    const uint32_t key = key_word & GUI_KEY_CODE_MASK;
    if (press_type == 3 && entry_mode == 1) {
        switch (key) {
            case 1: return 'D';
            case 3: return 'A';
            case 6: return 'B';
            case 9: return 'C';
            default: break;
        }
    }
    return UISCR_KeypadChar(key);
}

uint32_t UISCR_EntryAppendLive(UISCR_EntryScreen* record, uint32_t key_code) {
    if (record == nullptr || record->length >= record->max_length) return 0;
    const char c = UISCR_KeypadChar(key_code & GUI_KEY_CODE_MASK);
    UISCR_EntrySendDigit(record, c);
    return UISCR_EntryAddChar(record, c);
}

void UISCR_EntrySendDigit(UISCR_EntryScreen* record, char c) {
    if (record == nullptr) return;
    UIMMI_SendLiveDigit(RecordValue(record), 1, static_cast<uint8_t>(c), record->send_mode, 0);
    record->digit_sent = 1;
}

void UISCR_EntryEndDigits(Pw_Window* window, uint32_t force) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || (force == 0 && r->digit_sent == 0)) return;
    r->digit_sent = 0;
    if (r->entry_mode == 2) UIMMI_SendLiveDigit(RecordValue(r), 1, 0, 0, 1);
}

uint32_t UISCR_EntrySubmit(UISCR_EntryScreen* record) {
    if (record == nullptr || record->length == 0) return 0;
    const bool single = record->head.node_id == UISCR_ENTRY_SCREEN_SINGLE;
    const char* text = single ? record->text + record->length - 1 : record->text;
    uint32_t length = single ? 1 : record->length;
    if (length > UISCR_ENTRY_SUBMIT_CHARS) length = UISCR_ENTRY_SUBMIT_CHARS;
    char out[UISCR_ENTRY_SUBMIT_CHARS + 1];
    std::memcpy(out, text, length);
    out[length] = '\0';
    GUI_SendEntryText(RecordValue(record), 0, out, static_cast<uint8_t>(length), 0, 0, kEntryTextType);
    if (!single) GUI_ScheduleRedraw(0);
    return 1;
}

uint32_t UISCR_CallEntryCallback(Pw_Window* window, uint32_t reason, uint32_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || r->callback == nullptr) return 0;
    uint8_t close = 0;
    const uint32_t result = r->callback(window, reason, &close);
    if (result == 1) Ind5();
    if (result == 2) Ind6();
    if (close == 0) {
        if (reason == UISCR_ENTRY_SOFT1 || reason == UISCR_ENTRY_SOFT2 || reason == UISCR_ENTRY_UP ||
            reason == UISCR_ENTRY_DOWN) {
            GUI_RestartScreenTimer(0);
        }
    } else if (close == 255) {
        GUI_ScheduleRedraw(0);
    } else {
        GUI_CloseLevels(window, close);
    }
    if (out != nullptr) *out = result;
    return 1;
}

int UISCR_EntryHandleEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return 0;
    if (r->head.handler != nullptr && r->head.handler(event) != 0) return 1;
    switch (event->kind) {
        case Pw_EV_KEY: return KeyPress(w, r, static_cast<uint32_t>(event->arg1)) ? 1 : 0;
        case Pw_EV_KEY_RELEASE: KeyRelease(w, r, static_cast<uint32_t>(event->arg1)); return 1;
        case Pw_EV_COMMAND:
            if (event->arg1 == 1) Pw_WindowDestroy(w);
            return 1;
        case Pw_EV_FOCUS_IN:
            if (r->head.status_line_flag != 0) {
                GUI_ShowStatusLine();
            } else {
                GUI_ShowStatusBar();
            }
            GUI_RaiseNotificationWindow();
            RestartTimer(r);
            return 1;
        case Pw_EV_MAPPED:
            if (r->text_window != nullptr && r->text_window->mapped == 0) Pw_WindowMap(r->text_window);
            return 0;
        case Pw_EV_DESTROYED: Destroyed(w, r); return 1;
        case Pw_EV_TREE:
            r->font_normal = kStyleNormal;
            r->font_highlight = kStyleHighlight;
            return 1;
        case Pw_EV_SIGNAL: return Signal(w, r, reinterpret_cast<const OS_Message*>(event->arg1));
        default: return 0;
    }
}

void UISCR_PaintEntryScreen(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return;
    gc->colour = r->head.background;
    GUI_ClearWindow(gc);
    if (r->head.status_line_flag != 0) {
        GUI_SetStatusLineText(kTitleAlignment, 0, 0, r->head.title, UIMMI_GetRoleColour(kTitleColourRole));
    }
    r->softkey_state[0] = 0;
    r->softkey_state[1] = 0;
    uint32_t result = 0;
    UISCR_CallEntryCallback(w, UISCR_ENTRY_PAINT, &result);
    GUI_SetNotificationContent(&r->head.label1, &r->head.label2, r->softkey_state[0], r->softkey_state[1], nullptr);
    if (r->text_window != nullptr) {
        auto* t = reinterpret_cast<UISCR_EntryTextWindow*>(GUI_GetWindowRecord(r->text_window));
        if (t != nullptr) {
            UTIL_StrCopyBounded(t->text, r->display, sizeof t->text);
            GUI_WidgetRedraw(r->text_window);
        }
    }
}

void UISCR_SetCurrentEntryScreen(Pw_Window* window) { g.current = window; }
Pw_Window* UISCR_GetCurrentEntryScreen(void) { return g.current; }
void UISCR_SetDigitReleased(uint8_t on) { g.digit_released = on; }
uint8_t UISCR_GetDigitReleased(void) { return g.digit_released; }
void UISCR_SetEntryAux(uint32_t value) { g.aux = value; }
uint32_t UISCR_GetEntryAux(void) { return g.aux; }
void UISCR_EntryResetForTest(void) { g = State{}; }

int UISCR_EntryScreenFreesItself(Pw_Window* window) {
    if (window == nullptr) return 0;
    return window->event == UISCR_EntryHandleEvent || window->event == TextWindowEvent ? 1 : 0;
}

// ---- built-in screens

uint32_t UISCR_EntryAddKey(Pw_Window* window, uint32_t key_code) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    const bool digits = r->head.node_id == UISCR_ENTRY_SCREEN_DIGITS;
    uint32_t stored = 0;
    if (digits && UIMMI_IsViewActive()) {
        GUI_PopupText(kNoticeViewActive);
        GUI_ScheduleRedraw(0);
    } else {
        stored = UISCR_EntryAddChar(r, UISCR_KeypadChar(key_code & GUI_KEY_CODE_MASK));
        if (stored != 0) {
            if (digits) {
                if (r->length >= r->min_length) LoadLabel(&r->head.label2, kLabelConfirm211);
                LoadLabel(&r->head.label1, kLabelDelete);
            } else {
                UISCR_EntrySubmit(r);
                LoadLabel(&r->head.label1, 2);
                LoadLabel(&r->head.label2, 1);
            }
        }
    }
    if (digits) GUI_RestartScreenTimer(0);
    return stored;
}

Pw_Window* UISCR_CreateEntryScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    const uint32_t key = value & GUI_KEY_CODE_MASK;
    const bool has_key = key >= 1 && key <= 12;
    r->min_length = 1;
    switch (node) {
        case UISCR_ENTRY_SCREEN_DIGITS:
            if (UIMMI_GetEntryConfig()->dial_by_key == 0) {
                GUI_PopupText(kNoticeNoScreen);
                if (has_key) Ind6();
                break;
            }
            r->head.captured_value = UIMMI_OvrGetViewValue();
            r->entry_mode = 1;
            r->send_mode = 0;
            r->max_length = 34;
            if (has_key) {
                if (UISCR_EntryAddKey(w, key) != 0) {
                    Ind5();
                } else {
                    Ind6();
                }
            }
            break;
        case UISCR_ENTRY_SCREEN_SINGLE:
            r->entry_mode = 2;
            r->send_mode = 0;
            r->max_length = 100;
            if (has_key) {
                if (UISCR_EntryAddKey(w, key) != 0) {
                    Ind5();
                } else {
                    Ind6();
                }
            }
            break;
        case UISCR_ENTRY_SCREEN_LIVE: {
            r->entry_mode = 2;
            r->send_mode = 2;
            r->max_length = 32;
            const bool sent = UIMMI_RequestModeChange(w, r->send_mode, 1, 2, nullptr, 0);
            if (!sent) {
                Ind6();
                GUI_PopupTextBeep(kNoticeModeRefused);
            }
            if (r->head.capture_selected != 0 && has_key) {
                if (UISCR_EntryAppendLive(r, key) == 0) Ind6();
            }
            if (sent) Ind5();
            break;
        }
        default:
            SYSERR_Report(kErrBuiltInScreen, SYSERR_HERE(), node, 0);
            GUI_PopupText(kNoticeNoScreen);
            if (has_key) Ind6();
            break;
    }
    r->head.status_line_flag = node == UISCR_ENTRY_SCREEN_DIGITS ? 1 : 0;
    UISCR_LayoutEntryScreen(w);
    return w;
}

}  // extern "C"
