// The text-entry widget's view child and its editing primitives.
// Runs in the "UIMMI_ENGINE task"; the timer expiries only post to it.
#include "mmi/display/uimmi_text_edit.h"

#include <cstring>

#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrReplaceAtStart = 991;
constexpr uint32_t kErrNoView = 256;
constexpr uint32_t kStatusStyle = 1;
constexpr const char* kMore = "...";

// Answers 1 and 3 of the editor's callback both forbid a change.
bool Refuses(uint32_t answer) { return answer == 1 || answer == 3; }

GUI_TextEditorRecord* EditorRecord(Pw_Window* window) {
    GUI_WidgetBase* head = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
    // The class is checked before the cast, since a window of another widget class has a different
    // record behind the common head.
    if (head == nullptr || head->widget_class != GUI_EDITOR_CLASS) return nullptr;
    return reinterpret_cast<GUI_TextEditorRecord*>(head);
}

uint32_t CaseTextId(uint32_t case_mode) {
    switch (case_mode) {
        case GUI_CASE_FIRST_UPPER: return UIMMI_TEXT_CASE_FIRST_UPPER;
        case GUI_CASE_UPPER: return UIMMI_TEXT_CASE_UPPER;
        case GUI_CASE_DIGITS: return UIMMI_TEXT_CASE_DIGITS;
        default: return UIMMI_TEXT_CASE_LOWER;
    }
}

int32_t CharWidth(Pw_Window* w, uint32_t style, char c) {
    const char s[2] = {c, '\0'};
    return UIMMI_TextWidthInStyle(w, style, s);
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Length of the layout line from `start`; *full = 1 when it is exactly full.
uint16_t LineLength(Pw_Window* w, const UIMMI_TextEditView* v, uint16_t start, int32_t width, int* full) {
    const char* t = v->text;
    int32_t pixels = 0;
    uint16_t n = 0;
    *full = 0;
    for (;;) {
        const char c = t[start + n];
        if (c == '\0') return n;
        // The break character counts towards the line, so the next line starts after it; painting
        // strips it again.
        if (IsLineEnd(c)) return static_cast<uint16_t>(n + 1);
        const int32_t cw = CharWidth(w, v->style, c);
        if (pixels + cw > width) break;
        pixels += cw;
        ++n;
        // An exactly full line can end here only if the word ends too. Otherwise the loop is left
        // and the search below looks for an earlier blank.
        if (pixels == width) {
            *full = 1;
            const char next = t[start + n];
            if (next == '\0' || IsLineEnd(next) || next == ' ') return n;
            break;
        }
    }
    // Returning at least 1 while text remains is also what lets Walk advance and finish.
    if (n == 0) return 1;  // a glyph wider than the view still takes a line
    // The line overflows inside a word: cut back to the last blank when the
    // word started after it.
    if (t[start + n] != ' ') {
        // With glyphs 10 wide and a width of 80, "hello world" fits 8 characters, "hello wo". The
        // search finds the blank at index 5 and returns 6, so "world" moves whole to the next
        // line. If there is no blank, the word is split at n.
        for (uint16_t i = n; i > 0; --i) {
            if (t[start + i - 1] == ' ') {
                if (i < n) {
                    *full = 0;
                    return i;
                }
                break;
            }
        }
    }
    return n;
}

// `total` is at least 1, even for an empty text. `cursor_line` counts from the start of the text,
// not from the first stored line.
struct Layout {
    uint16_t total = 0;
    uint16_t cursor_line = 0;
};

// Walks the whole text; lines from `first` on (at most ten) go into the
// view's table. Returns the total count and the cursor's line.
Layout Walk(Pw_Window* w, UIMMI_TextEditView* v, int32_t width, uint16_t first, bool store) {
    Layout out;
    const uint16_t length = static_cast<uint16_t>(std::strlen(v->text));
    // The view stores its cursor unchecked, so a position past the end is treated as the end of
    // the text.
    const uint16_t cursor = v->cursor <= length ? v->cursor : length;
    uint16_t pos = 0;
    bool cursor_found = false;
    for (uint16_t n = 0;; ++n) {
        int full = 0;
        const uint16_t len = length > pos ? LineLength(w, v, pos, width, &full) : 0;
        if (store && n >= first && n - first < static_cast<int>(UIMMI_EDIT_VIEW_MAX_LINES)) {
            v->lines[n - first] = UIMMI_EditLine{pos, len};
        }
        if (!cursor_found && cursor >= pos && cursor < pos + len) {
            out.cursor_line = n;
            cursor_found = true;
        }
        out.total = static_cast<uint16_t>(n + 1);
        pos = static_cast<uint16_t>(pos + len);
        if (pos >= length) {
            // "ab" followed by a line break gives the lines {0, 3} and {3, 0}, a total of 2. The
            // extra pass has length 0, so it cannot repeat.
            if (len > 0 && IsLineEnd(v->text[pos - 1])) continue;  // an empty line follows a line break
            // A cursor at the very end lies inside no line's range and is put on the last one.
            if (!cursor_found) out.cursor_line = n;
            break;
        }
    }
    return out;
}

int ViewEvent(Pw_Event* e);

}  // namespace

extern "C" {

// Returns 0 and leaves `out` untouched when the editor has no record. The view takes over the
// editor's colours and starts with an empty text; UIMMI_SetTextEditView fills in the rest.
int UIMMI_CreateTextEditView(Pw_Window* editor, int16_t x, int16_t y, int16_t width, int16_t height,
                             Pw_Window** out) {
    const GUI_WidgetBase* head = GUI_GetWindowRecord(editor);
    if (head == nullptr) return 0;
    UIMMI_TextEditView t{};
    t.base.background = head->background;
    t.base.text_colour = head->text_colour;
    t.base.key_value = -1;
    t.style = 2;
    t.capacity = GUI_EDITOR_TEXT_BYTES;
    Pw_Window* view = GUI_CreateWidgetWindow(editor, x, y, width, height, &t, sizeof t);
    GUI_SetWidgetPaint(view, UIMMI_PaintTextEditView, UIMMI_TextEditViewEvent);
    if (out != nullptr) *out = view;
    return 1;
}

// Only stores the values: nothing is laid out or repainted here. `first_line` is not touched, so
// the scroll position carries over to the next paint. Null texts become empty ones.
void UIMMI_SetTextEditView(UIMMI_TextEditView* view, uint32_t style, uint16_t capacity, const char* text,
                           uint16_t cursor, uint8_t cursor_shown, uint8_t blink, uint32_t case_mode,
                           uint8_t count_mode, uint8_t title_flag, const char* title) {
    if (view == nullptr) {
        SYSERR_Report(kErrNoView, SYSERR_HERE(), 0, 0);
        return;
    }
    view->style = style;
    view->capacity = capacity <= GUI_EDITOR_TEXT_BYTES ? capacity : GUI_EDITOR_TEXT_BYTES;
    UTIL_StrCopyBounded(view->text, text != nullptr ? text : "", sizeof view->text);
    view->cursor = cursor;
    view->cursor_shown = cursor_shown;
    view->blink = blink;
    view->case_mode = case_mode;
    view->count_mode = count_mode;
    view->title_flag = title_flag;
    UTIL_StrCopyBounded(view->title, title != nullptr ? title : "", sizeof view->title);
}

// Lays out a single line into table slot `line` and returns 1 when it is exactly full. A start at
// or past the end of the text gives an empty line. `cursor_line` is set to the slot number, and
// only if the cursor lies inside the line; a later paint replaces both the table and this value.
int UIMMI_LayoutEditLine(Pw_Window* window, UIMMI_TextEditView* view, uint32_t line, uint16_t start,
                         int32_t width) {
    if (view == nullptr || line >= UIMMI_EDIT_VIEW_MAX_LINES) return 0;
    int full = 0;
    const uint16_t length = static_cast<uint16_t>(std::strlen(view->text));
    const uint16_t len = start < length ? LineLength(window, view, start, width, &full) : 0;
    view->lines[line] = UIMMI_EditLine{start, len};
    if (view->cursor >= start && view->cursor < start + len) view->cursor_line = static_cast<uint16_t>(line);
    return full;
}

// The status line on top (case mode and count, or the title), then the rows
// of layout lines from the first shown one, the cursor and the "..." marks.
void UIMMI_PaintTextEditView(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    auto* v = reinterpret_cast<UIMMI_TextEditView*>(GUI_GetWindowRecord(w));
    if (v == nullptr) {
        SYSERR_Report(kErrNoView, SYSERR_HERE(), 0, 0);
        return;
    }
    gc->colour = v->base.background;
    GUI_ClearWindow(gc);
    gc->colour = v->base.text_colour;

    const int16_t status_h = UIMMI_GetStyleLineHeight(w, kStatusStyle);
    GUI_SetGcFontForStyle(gc, kStatusStyle);
    if (v->count_mode != 0 && v->title_flag == 0) {
        char mode[24];
        UIMMI_GetText(CaseTextId(v->case_mode), mode, sizeof mode);
        GUI_DrawText(gc, 1, status_h - 2, mode);
        char count[16];
        const uint32_t length = static_cast<uint32_t>(std::strlen(v->text));
        const uint32_t at = GUI_FormatValue(count, sizeof count, "%u/", static_cast<int32_t>(length));
        // One of the capacity's bytes is for the terminator, so 5 characters with a capacity of 41
        // show as "5/40". The second call appends after the slash, at the position the first one
        // returned.
        GUI_FormatValue(count + at, sizeof count - at, "%u", static_cast<int32_t>(v->capacity - 1u));
        GUI_DrawText(gc, w->width - 1 - UIMMI_TextWidthInStyle(w, kStatusStyle, count), status_h - 2, count);
    } else {
        GUI_DrawText(gc, 1, status_h - 2, v->title);
    }
    Pw_GCDrawLine(gc, 0, status_h, w->width - 1, status_h);

    const int16_t row_h = UIMMI_GetStyleLineHeight(w, v->style);
    const int32_t text_top = status_h + 2;
    // A height of 64 with text_top 14 and row height 12 gives 50 / 12 = 4 rows. The row count must
    // never exceed the size of the view's line table, because the drawing loop indexes the table
    // by row.
    uint32_t rows = row_h > 0 ? static_cast<uint32_t>((w->height - text_top) / row_h) : 1;
    if (rows == 0) rows = 1;
    if (rows > UIMMI_EDIT_VIEW_MAX_ROWS) rows = UIMMI_EDIT_VIEW_MAX_ROWS;
    // Text starts at x = 1, so the 4 pixels held back leave room for the cursor bar after a full
    // line.
    const int32_t width = w->width - 4;

    // Which lines are shown: the first shown line moves so that the cursor's
    // line is visible; only the lines from it on are kept in the table.
    const Layout all = Walk(w, v, width, 0, false);
    uint16_t first = v->first_line;
    if (all.cursor_line < first) first = all.cursor_line;
    if (all.cursor_line >= first + rows) first = static_cast<uint16_t>(all.cursor_line - rows + 1);
    if (first >= all.total) first = static_cast<uint16_t>(all.total - 1);
    Walk(w, v, width, first, true);
    // `first_line` is the scroll state the next paint starts from, so painting changes the view's
    // record.
    v->first_line = first;
    v->line_count = all.total;
    v->cursor_line = all.cursor_line;
    // `shown_end` is exclusive, while the stored `last_line` is the last line actually shown.
    const uint16_t shown_end = static_cast<uint16_t>(first + rows < all.total ? first + rows : all.total);
    v->last_line = static_cast<uint16_t>(shown_end - 1);

    GUI_SetGcFontForStyle(gc, v->style);
    const uint16_t text_length = static_cast<uint16_t>(std::strlen(v->text));
    const uint16_t cursor = v->cursor <= text_length ? v->cursor : text_length;
    for (uint16_t n = first; n < shown_end; ++n) {
        const UIMMI_EditLine& line = v->lines[n - first];
        char row[GUI_EDITOR_TEXT_BYTES];
        uint16_t len = line.length;
        while (len > 0 && IsLineEnd(v->text[line.start + len - 1])) --len;
        std::memcpy(row, v->text + line.start, len);
        row[len] = '\0';
        // With text_top 14 and row height 12, the baselines are 24, 36 and so on.
        const int32_t baseline = text_top + (n - first + 1) * row_h - 2;
        GUI_DrawText(gc, 1, baseline, row);
        if (n != all.cursor_line || v->cursor_shown == 0) continue;
        // The cursor: the character before it inverted while a multi-tap
        // choice is open, else a bar after that character.
        const uint16_t before = static_cast<uint16_t>(cursor - line.start);
        // The row is already drawn, so its buffer can be cut at the cursor to measure the text
        // before it.
        row[before] = '\0';
        const int32_t x = 1 + UIMMI_TextWidthInStyle(w, v->style, row);
        // At the start of a line there is no character on this row to invert, so the bar is drawn
        // even while `blink` is set.
        if (v->blink != 0 && before > 0) {
            const char c = v->text[cursor - 1];
            const int32_t cw = CharWidth(w, v->style, c);
            Pw_GCFillRect(gc, x - cw, baseline - row_h + 2, cw, row_h);
            gc->colour = v->base.background;
            const char s[2] = {c, '\0'};
            GUI_DrawText(gc, x - cw, baseline, s);
            // The text colour must be restored, because the following rows are drawn with the same
            // context.
            gc->colour = v->base.text_colour;
        } else {
            Pw_GCFillRect(gc, x, baseline - row_h + 2, 1, row_h);
        }
    }
    const int32_t more_w = UIMMI_TextWidthInStyle(w, v->style, kMore);
    // The mark clears its own background first, since it covers the right end of a row that is
    // already drawn.
    const auto mark = [&](int32_t baseline) {
        gc->colour = v->base.background;
        Pw_GCFillRect(gc, w->width - 1 - more_w, baseline - row_h + 2, more_w + 1, row_h);
        gc->colour = v->base.text_colour;
        GUI_DrawText(gc, w->width - 1 - more_w, baseline, kMore);
    };
    // Hidden lines above are marked on the first shown row, hidden lines below on the last; a
    // single row can get both.
    if (first > 0) mark(text_top + row_h - 2);
    if (shown_end < all.total) mark(text_top + static_cast<int32_t>(shown_end - first) * row_h - 2);
}

int UIMMI_TextEditViewEvent(Pw_Event* e) { return ViewEvent(e); }

int UIMMI_IsTextEditView(Pw_Window* window) {
    // A view is recognised by its event handler, so the handler set in UIMMI_CreateTextEditView
    // must stay this function.
    return window != nullptr && window->event == UIMMI_TextEditViewEvent ? 1 : 0;
}

// `out` is handed on unchanged and is null when called through UIMMI_CheckEditChange, so a
// callback has to cope with a null `out`.
uint32_t UIMMI_CallEditCallback(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out) {
    if (record == nullptr || record->callback == nullptr) return GUI_EDITOR_NO_CALLBACK;
    return record->callback(editor, record->text, record->list_flag, record->choice_flag, record->modified, event,
                            out);
}

// Returns 1 when the change may stand and 0 when the callback refuses it. A window that is not an
// editor has nobody to ask and gets 1.
int UIMMI_CheckEditChange(Pw_Window* editor, uint32_t kind) {
    GUI_TextEditorRecord* record = EditorRecord(editor);
    if (record == nullptr) return 1;
    return Refuses(UIMMI_CallEditCallback(editor, record, kind, nullptr)) ? 0 : 1;
}

void UIMMI_ReplaceCharBeforeCursor(GUI_TextEditorRecord* record, char character) {
    if (record == nullptr) return;
    // At position 0 there is no character to replace, and the index below would wrap around; the
    // error is reported and the record stays unchanged.
    if (record->cursor == 0) {
        SYSERR_Report(kErrReplaceAtStart, SYSERR_HERE(), static_cast<uint8_t>(character), 0);
        return;
    }
    record->text[record->cursor - 1] = character;
    record->modified = 1;
}

void UIMMI_AcceptEditText(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t reason, uint8_t* out) {
    if (record == nullptr) return;
    const GUI_WidgetBase& head = record->base;
    // Entry is allowed while the right label shows and no mode grant is
    // awaited (or it came).
    const bool allowed = head.label2.text[0] != '\0' && (head.mode_result[0] == 0 || head.mode_result[1] != 0);
    // When entry is not allowed the callback is not asked at all; the answer is set to 1, the same
    // as a refusal. Answers other than 0, 1 and "no callback" give no indication here.
    const uint32_t answer = allowed ? UIMMI_CallEditCallback(editor, record, reason, out) : 1;
    if (answer == 0) {
        UIMMI_IndicationOn5();
    } else if (answer == 1 || answer == GUI_EDITOR_NO_CALLBACK) {
        UIMMI_IndicationOn6();
    }
}

void UIMMI_UpdateEditCase(GUI_TextEditorRecord* record) {
    if (record == nullptr) return;
    // Upper case and digits stay as set; only the two automatic modes follow the text.
    if (record->case_state != GUI_CASE_LOWER && record->case_state != GUI_CASE_FIRST_UPPER) return;
    uint32_t at = record->cursor;
    while (at > 0 && record->text[at - 1] == ' ') --at;
    // In "Ok. " with the cursor at 4, the blank is skipped and the full stop is found, so the next
    // letter is upper case. After "Ok " it is lower case. A text start or only blanks before the
    // cursor also give upper case.
    record->case_state = at == 0 || record->text[at - 1] == '.' ? GUI_CASE_FIRST_UPPER : GUI_CASE_LOWER;
}

void UIMMI_EditCursorLeft(Pw_Window* editor, GUI_TextEditorRecord* record) {
    if (record == nullptr || record->cursor == 0) {
        UIMMI_IndicationOn6();
        return;
    }
    // The cursor moves before the callback is asked, so the callback is called with the new
    // position in the record; a refusal must therefore put it back.
    --record->cursor;
    if (UIMMI_CheckEditChange(editor, GUI_EDEV_LEFT_MOVE) == 0) {
        ++record->cursor;
        UIMMI_IndicationOn6();
        return;
    }
    // Runs only after the move is accepted, because the case depends on the text before the final
    // cursor position.
    UIMMI_UpdateEditCase(record);
    UIMMI_IndicationOn5();
}

// The expiry touches no editor record itself; the engine task does the work when it receives the
// event.
void UIMMI_OnEditCursorTimer(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_EV_EDIT_CURSOR, 0); }

void UIMMI_OnEditMultiTapTimer(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_EV_EDIT_MULTI_TAP, 0); }

int UIMMI_KeyToDigitIndex(uint32_t key, uint8_t* index) { return GUI_KeyToTapDigit(key, index); }

}  // extern "C"

namespace {
// Frees the widget window on its destroy event and answers 1; other events get 0.
int ViewEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}
}  // namespace
