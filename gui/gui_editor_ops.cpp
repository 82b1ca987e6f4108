// The text-entry widget's editor operations and its text box.
// Runs in the "UIMMI_ENGINE task"; the timer expiries only post to it.
#include "gui/gui_editor_ops.h"

#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Draws the text-entry editor's contents in a child window and carries out single editing steps on
// the editor's own record. GUI_FillTextBox copies title, text, cursor and flags into the child's
// record, and PaintTextBox draws from that copy, so an edit shows once the box is filled and
// painted again. The editing steps change the editor's record directly; moves and soft keys first
// put the matter to the owner's callback through GUI_EditorCall, whose answer decides whether they
// stand.
constexpr uint32_t kErrReplaceAtStart = 991;
constexpr uint32_t kTitleStyle = 1;
constexpr uint32_t kMarkStyle = 1;

bool Refuses(uint32_t answer) { return answer == 1 || answer == 3; }

const char* CaseMark(uint32_t case_state) {
    switch (case_state) {
        case GUI_CASE_LOWER: return "abc";
        case GUI_CASE_FIRST_UPPER: return "Abc";
        case GUI_CASE_UPPER: return "ABC";
        default: return "123";
    }
}

// The box: the title and the case mark on the top line, a rule under them,
// then the text (scrolled so the cursor stays in view) with a cursor bar.
void PaintTextBox(Pw_GC* gc) {
    // The cast relies on GUI_WidgetBase being the first member and on the window having been made
    // by GUI_CreateTextBox.
    auto* box = reinterpret_cast<GUI_TextBoxRecord*>(GUI_GetWindowRecord(gc->window));
    if (box == nullptr) return;
    Pw_Window* w = gc->window;
    gc->colour = box->base.background;
    GUI_ClearWindow(gc);
    gc->colour = box->base.text_colour;
    const int16_t title_h = UIMMI_GetStyleLineHeight(w, kTitleStyle);
    GUI_SetGcFontForStyle(gc, kTitleStyle);
    GUI_DrawText(gc, 1, title_h - 2, box->title);
    if (box->choice == 0) {
        const char* mark = CaseMark(box->case_state);
        GUI_SetGcFontForStyle(gc, kMarkStyle);
        GUI_DrawText(gc, w->width - 1 - UIMMI_TextWidthInStyle(w, kMarkStyle, mark), title_h - 2, mark);
    }
    Pw_GCDrawLine(gc, 0, title_h, w->width - 1, title_h);

    const int16_t text_h = UIMMI_GetStyleLineHeight(w, box->style);
    // With title_h 12 and text_h 10 the rule lies at y 12, the baseline at 22, and the cursor bar
    // covers y 14 to 23.
    const int32_t baseline = title_h + 2 + text_h - 2;
    GUI_SetGcFontForStyle(gc, box->style);
    const size_t length = std::strlen(box->text);
    // GUI_FillTextBox stores the cursor unchecked while the text may have been cut, so it is
    // limited here; otherwise the copy into head could run past the text.
    const uint16_t cursor = box->cursor <= length ? box->cursor : static_cast<uint16_t>(length);
    if (box->choice != 0) {
        const int32_t width = UIMMI_TextWidthInStyle(w, box->style, box->text);
        GUI_DrawText(gc, GUI_HalfDifference(w->width, static_cast<int16_t>(width)), baseline, box->text);
        return;
    }
    // Scroll: the first character shown is the one that keeps the cursor
    // inside the window.
    char head[GUI_EDITOR_TEXT_BYTES];
    size_t first = 0;
    // The 3 spare pixels are the left margin of 1 and the widest cursor bar of 2. In a window 60
    // wide with 8-pixel characters and the cursor at 10, first stops at 3: seven characters take
    // 56, and 59 is below 60. The test on first ends the loop even in a very narrow window and
    // keeps cursor - first from wrapping.
    for (;;) {
        std::memcpy(head, box->text + first, cursor - first);
        head[cursor - first] = '\0';
        if (first >= cursor || UIMMI_TextWidthInStyle(w, box->style, head) + 3 < w->width) break;
        ++first;
    }
    GUI_DrawText(gc, 1, baseline, box->text + first);
    if (box->cursor_visible != 0) {
        const int32_t x = 1 + UIMMI_TextWidthInStyle(w, box->style, head);
        Pw_GCFillRect(gc, x, baseline - text_h + 2, box->overwrite != 0 ? 2 : 1, text_h);
    }
}

int TextBoxEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

// Without a record on the editor it returns 0 and leaves *out untouched. The colours are taken
// once, at creation.
int GUI_CreateTextBox(Pw_Window* editor, int16_t x, int16_t y, int16_t width, int16_t height, Pw_Window** out) {
    const GUI_WidgetBase* head = GUI_GetWindowRecord(editor);
    if (head == nullptr) return 0;
    GUI_TextBoxRecord t{};
    t.base.background = head->background;
    t.base.text_colour = head->text_colour;
    t.base.key_value = -1;
    Pw_Window* box = GUI_CreateWidgetWindow(editor, x, y, width, height, &t, sizeof t);
    GUI_SetWidgetPaint(box, PaintTextBox, TextBoxEvent);
    if (out != nullptr) *out = box;
    return 1;
}

void GUI_FillTextBox(GUI_TextBoxRecord* box, uint32_t style, uint16_t capacity, const char* text, uint16_t cursor,
                     uint8_t cursor_visible, uint8_t overwrite, uint32_t case_state, uint8_t choice,
                     const char* title, uint8_t option1, uint8_t option2) {
    if (box == nullptr) return;
    box->style = style;
    box->capacity = capacity;
    UTIL_StrCopyBounded(box->text, text != nullptr ? text : "", sizeof box->text);
    box->cursor = cursor;
    box->cursor_visible = cursor_visible;
    box->overwrite = overwrite;
    box->case_state = case_state;
    box->choice = choice;
    UTIL_StrCopyBounded(box->title, title != nullptr ? title : "", sizeof box->title);
    box->option1 = option1;
    box->option2 = option2;
}

// A null record answers like a missing callback. GUI_EditorAsk passes a null out, so a callback
// must accept that for events asked that way.
uint32_t GUI_EditorCall(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out) {
    if (record == nullptr || record->callback == nullptr) return GUI_EDITOR_NO_CALLBACK;
    return record->callback(editor, record->text, record->list_flag, record->choice_flag, record->modified, event,
                            out);
}

int GUI_EditorAsk(Pw_Window* editor, uint32_t event) {
    auto* record = reinterpret_cast<GUI_TextEditorRecord*>(GUI_GetWindowRecord(editor));
    const uint32_t answer = GUI_EditorCall(editor, record, event, nullptr);
    return Refuses(answer) ? 0 : 1;
}

void GUI_EditorReplaceChar(GUI_TextEditorRecord* record, char character) {
    if (record == nullptr) return;
    // The character to replace lies at cursor - 1, which does not exist at the start of the text.
    // With "ab" and the cursor at 2, 'c' gives "ac"; cursor and length stay as they are.
    if (record->cursor == 0) {
        SYSERR_Report(kErrReplaceAtStart, SYSERR_HERE(), static_cast<uint8_t>(character), 0);
        return;
    }
    record->text[record->cursor - 1] = character;
    record->modified = 1;
}

void GUI_EditorSoftKey(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out) {
    const GUI_WidgetBase& head = record->base;
    // The key needs a label, and a non-zero mode_result[0] blocks it unless mode_result[1] is
    // non-zero too. A blocked key is treated as answer 1. An answer such as 3 gives neither
    // indication. The record must not be null, since its head is read at once.
    const bool allowed = head.label2.text[0] != '\0' && (head.mode_result[0] == 0 || head.mode_result[1] != 0);
    const uint32_t answer = allowed ? GUI_EditorCall(editor, record, event, out) : 1;
    if (answer == 0) {
        UIMMI_IndicationOn5();
    } else if (answer == 1 || answer == GUI_EDITOR_NO_CALLBACK) {
        UIMMI_IndicationOn6();
    }
}

void GUI_EditorAutoCapitals(GUI_TextEditorRecord* record) {
    if (record == nullptr) return;
    if (record->case_state != GUI_CASE_LOWER && record->case_state != GUI_CASE_FIRST_UPPER) return;
    // Spaces before the cursor are skipped: after "Hi. " the search stops behind the full stop and
    // the next letter is a capital, after "Hi " it stops behind the 'i' and stays lower case.
    uint32_t at = record->cursor;
    while (at > 0 && record->text[at - 1] == ' ') --at;
    record->case_state = at == 0 || record->text[at - 1] == '.' ? GUI_CASE_FIRST_UPPER : GUI_CASE_LOWER;
}

void GUI_EditorCursorLeft(Pw_Window* editor, GUI_TextEditorRecord* record) {
    if (record == nullptr || record->cursor == 0) {
        UIMMI_IndicationOn6();
        return;
    }
    // The cursor moves before the callback is asked, so the record already holds the new position
    // during the call; a refusal puts it back.
    --record->cursor;
    if (GUI_EditorAsk(editor, GUI_EDEV_LEFT_MOVE) == 0) {
        ++record->cursor;
        UIMMI_IndicationOn6();
        return;
    }
    GUI_EditorAutoCapitals(record);
    UIMMI_IndicationOn5();
}

// The handler's address marks the box, so no record is needed to recognise it.
int GUI_IsTextBox(Pw_Window* window) { return window != nullptr && window->event == TextBoxEvent ? 1 : 0; }

void GUI_OnCursorBlinkTimer(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, GUI_EV_CURSOR_BLINK, 0); }

void GUI_OnMultiTapTimer(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, GUI_EV_MULTI_TAP, 0); }

}  // extern "C"
