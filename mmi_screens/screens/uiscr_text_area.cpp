// The main display's two text areas: filling, merging, rotation every
// 2000 ms, the line indication and the picture the paint function draws.
#include "mmi_screens/screens/uiscr_text_area.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrMergePrompt = 386;
constexpr uint32_t kErrMergeDetail = 419;
constexpr uint32_t kErrRecordMode = 629;
constexpr uint32_t kWrapStyle = 16;
// Indices into node_entry.words: the left label (label1) marks word 1 and the right label (label2)
// marks word 0, so the order is the reverse of the label fields.
constexpr uint32_t kLabelTargetLeftWord = 1;
constexpr uint32_t kLabelTargetRightWord = 0;

// The one state behind both areas, the rotation and the line indication. indication is the id
// wanted by the lines in view, while indication_on tells whether it has actually been set; the two
// differ while the delay runs, the screen is inactive or the indication is suppressed.
struct State {
    UISCR_TextArea prompt;
    UISCR_TextArea detail;
    bool resume_set;
    char resume[UISCR_RESUME_CHARS + 1];
    uint32_t indication;  // in view, UISCR_NO_INDICATION = none
    uint64_t deadline_ms;
    bool indication_on;
    bool screen_active;
    bool suppressed;
    OS_Timer* rotation;
    uint32_t visible_count[2];
    uint32_t area_state;  // the layouts' text-area state 0..4
    uint32_t area_flag;
};

constexpr UISCR_TextArea ClearedArea(uint32_t id) {
    UISCR_TextArea a{};
    a.area_id = id;
    for (UISCR_TextLine& l : a.lines) l.indication = UISCR_NO_INDICATION;
    a.lines[0].fixed = 1;
    return a;
}

constexpr State StartState(void) {
    State s{};
    s.prompt = ClearedArea(UISCR_PROMPT_AREA_ID);
    s.detail = ClearedArea(UISCR_DETAIL_AREA_ID);
    s.indication = UISCR_NO_INDICATION;
    return s;
}

State g = StartState();

void ClearLine(UISCR_TextLine* line) {
    line->fixed = 0;
    line->visible = 0;
    line->next_time = 0;
    line->duration = 0;
    line->indication = UISCR_NO_INDICATION;
    line->text[0] = '\0';
}

// current_line and shown_count are left alone, so the position may point at an emptied line until
// the next picture finds that line not visible and restarts the rotation.
void ClearAreaRecord(UISCR_TextArea* area) {
    for (UISCR_TextLine& l : area->lines) ClearLine(&l);
    area->lines[0].fixed = 1;
    area->large_text = 0;
    area->second_flag = 0;
}

// Whole seconds, the unit of next_time and duration in the lines; the indication deadline is kept
// in milliseconds instead.
uint32_t NowSeconds(void) { return static_cast<uint32_t>(OS_GetTimeMs() / 1000); }

// One piece of text into a line: at most 36 characters; on a conventional
// system a longer piece ends in ".." at characters 35 and 36.
void PutPiece(UISCR_TextLine* line, const char* text, uint32_t length) {
    // A piece of exactly 36 characters is stored whole. One of 40 is cut to 36, and on a
    // conventional system keeps its first 34 characters followed by the two dots.
    const bool longer = length > UISCR_LINE_CHARS;
    const uint32_t n = longer ? UISCR_LINE_CHARS : length;
    // The piece may end at a line break inside a longer string, so it is copied by length and
    // terminated here.
    std::memcpy(line->text, text, n);
    line->text[n] = '\0';
    if (longer && !UIMMI_IsNotConventional()) {
        line->text[UISCR_LINE_CHARS - 2] = '.';
        line->text[UISCR_LINE_CHARS - 1] = '.';
    }
}

// Anything that is not the module's detail area uses the prompt's slot of visible_count.
uint32_t AreaIndex(const UISCR_TextArea* area) { return area == &g.detail ? 1 : 0; }

struct Visibility {
    bool new_position;
    bool rotates;
};

// Marks each line visible when it has text and is not the suppressed one. Fixed lines cannot be
// suppressed, and the comparison stops at the length of a line. AdvanceArea relies on these marks,
// so this has to run before a restart.
Visibility ComputeAreaVisibility(UISCR_TextArea* area, const char* suppressed) {
    uint32_t n = 0;
    for (UISCR_TextLine& l : area->lines) {
        const bool has = l.text[0] != '\0';
        const bool eligible =
            l.fixed != 0 || suppressed == nullptr || std::strncmp(l.text, suppressed, UISCR_LINE_CHARS) != 0;
        l.visible = (has && eligible) ? 1 : 0;
        if (l.visible != 0) ++n;
    }
    // the count last reported for this area; a change asks for a new position
    uint32_t& reported = g.visible_count[AreaIndex(area)];
    const bool changed = reported != n;
    reported = n;
    Visibility v{};
    // A restart is wanted when the line in view has gone while others remain, or when the count
    // changed. If the number of lines stays equal and the current one is still visible, the
    // rotation carries on undisturbed.
    v.new_position = (n > 0 && area->lines[area->current_line].visible == 0) || changed;
    v.rotates = n >= 2;
    return v;
}

// The expiry only posts a call, so the tick changes the areas in the engine task and not in the
// timer's context.
void RotationExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, [](void*) { UISCR_RotationTick(); }); }

// base's lines stay; extra's non-empty lines follow from base's first empty
// line on while lines remain; the result goes into `into`, `cleared` is
// cleared. Lines that do not fit are dropped and reported.
void MergeInto(const UISCR_TextArea* base, const UISCR_TextArea* extra, UISCR_TextArea* into,
               UISCR_TextArea* cleared, uint32_t error) {
    // The result is assembled in a local copy because into is the same area as extra in both uses,
    // and writing there directly would overwrite lines still to be read.
    UISCR_TextLine merged[UISCR_AREA_LINES];
    std::memcpy(merged, base->lines, sizeof merged);
    uint32_t k = 0;
    while (k < UISCR_AREA_LINES && merged[k].text[0] != '\0') ++k;
    uint32_t dropped = 0;
    for (const UISCR_TextLine& l : extra->lines) {
        if (l.text[0] == '\0') continue;
        if (k == UISCR_AREA_LINES) {
            ++dropped;
            continue;
        }
        // The whole line moves, with its fixed mark, times and indication. With "A", "B" in base
        // and "C", "", "D" in extra, the result is A, B, C, D as far as lines remain.
        merged[k++] = l;
    }
    std::memcpy(into->lines, merged, sizeof merged);
    // Must come after the result is stored. Only the lines of the target are replaced; its
    // large_text, second_flag and position stay.
    ClearAreaRecord(cleared);
    if (dropped != 0) SYSERR_Report(error, SYSERR_HERE(), dropped, 0);
}

void LoadText(UISCR_TextArea* area, uint32_t text_id) {
    ClearAreaRecord(area);
    char text[UISCR_LINE_CHARS + 1];
    UIMMI_GetText(text_id, text, sizeof text);
    UTIL_StrCopyBounded(area->lines[0].text, text, sizeof area->lines[0].text);
}

void SetLabel(Pw_Window* screen, uint32_t label_id, bool left) {
    GUI_WidgetBase* head = GUI_GetWindowRecord(screen);
    if (head == nullptr) return;
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    GUI_WidgetLabel& target = left ? head->label1 : head->label2;
    UTIL_StrCopyBounded(target.text, label.text, sizeof target.text);
    head->node_entry.words[left ? kLabelTargetLeftWord : kLabelTargetRightWord] = 1;
}

void CopyPictureLine(char* out, const UISCR_TextArea* area) {
    UTIL_StrCopyBounded(out, area->lines[area->current_line].text, UISCR_LINE_CHARS + 1);
}

}  // namespace

extern "C" {

UISCR_TextArea* UISCR_GetPromptArea(void) { return &g.prompt; }
UISCR_TextArea* UISCR_GetDetailArea(void) { return &g.detail; }

// ---------------------------------------------------------------- filling

uint32_t UISCR_SetAreaText(const char* text, UISCR_TextArea* area, uint32_t append) {
    uint32_t line = 0;
    if (append != 0) {
        while (line < UISCR_AREA_LINES && area->lines[line].text[0] != '\0') ++line;
        // A full area takes nothing when appending, and the line count as the result tells the
        // caller so; otherwise the result is the index of the first line written.
        if (line == UISCR_AREA_LINES) return UISCR_AREA_LINES;
    }
    const uint32_t first = line;
    const char* p = text != nullptr ? text : "";
    for (;;) {
        const char* end = std::strchr(p, '\n');
        const uint32_t length = end != nullptr ? static_cast<uint32_t>(end - p) : static_cast<uint32_t>(std::strlen(p));
        // Pieces past the last line are skipped. Only the text is written, so a line keeps the
        // fixed mark, duration and indication it had.
        if (line < UISCR_AREA_LINES) PutPiece(&area->lines[line], p, length);
        ++line;
        if (end == nullptr) break;
        p = end + 1;
    }
    for (; line < UISCR_AREA_LINES; ++line) area->lines[line].text[0] = '\0';
    return first;
}

void UISCR_ShowPromptString(const char* text) {
    UISCR_SetAreaText(text, &g.prompt, 0);
    g.prompt.large_text = 0;
}

void UISCR_ShowPromptStringLarge(const char* text) {
    UISCR_SetAreaText(text, &g.prompt, 0);
    g.prompt.large_text = 1;
}

void UISCR_ShowDetailString(const char* text) {
    UISCR_SetAreaText(text, &g.detail, 0);
    g.detail.large_text = 0;
}

void UISCR_ClearArea(UISCR_TextArea* area) { ClearAreaRecord(area); }
void UISCR_ClearPromptArea(void) { ClearAreaRecord(&g.prompt); }
void UISCR_ClearDetailArea(void) { ClearAreaRecord(&g.detail); }
void UISCR_ShowPromptText(uint32_t text_id) { LoadText(&g.prompt, text_id); }
void UISCR_ShowDetailText(uint32_t text_id) { LoadText(&g.detail, text_id); }

// The merge has to come first: it moves the present prompt lines to the top of the detail area,
// and loading the alert text then clears the prompt. With no alert text neither area is touched
// and the result is 0.
uint32_t UISCR_ShowAlertPrompt(void) {
    const uint32_t id = UIMMI_GetPromptAlertText();
    if (id == 0) return 0;
    UISCR_MergeIntoDetailArea();
    UISCR_ShowPromptText(id);
    return id;
}

// The detail lines come first and the old prompt lines follow; the result is in the prompt and the
// detail area ends up empty. The next function does the mirror image.
void UISCR_MergeIntoPromptArea(void) { MergeInto(&g.detail, &g.prompt, &g.prompt, &g.detail, kErrMergePrompt); }
void UISCR_MergeIntoDetailArea(void) { MergeInto(&g.prompt, &g.detail, &g.detail, &g.prompt, kErrMergeDetail); }

void UISCR_SetLineIndication(UISCR_TextArea* area, uint32_t line, uint32_t indication) {
    if (line >= UISCR_AREA_LINES) return;
    area->lines[line].indication = indication;
}

void UISCR_SetResumeText(const char* text) {
    UTIL_StrCopyBounded(g.resume, text != nullptr ? text : "", sizeof g.resume);
    g.resume_set = true;
}

// Turns "12" into "AB:12" for a record labelled "AB". The text is both source and target, hence
// the joined buffer. Without a label the text stays as it is.
void UISCR_PrefixRecordName(uint32_t record, char* text, uint32_t size) {
    char name[16];
    UIMMI_GetRecordLabel(name, static_cast<uint8_t>(record), sizeof name);
    if (name[0] == '\0' || size == 0) return;
    char joined[UISCR_RESUME_CHARS + 1];
    UTIL_StrCopyBounded(joined, name, sizeof joined);
    UTIL_StrCatBounded(joined, ":", sizeof joined);
    UTIL_StrCatBounded(joined, text, sizeof joined);
    UTIL_StrCopyBounded(text, joined, size);
}

void UISCR_ShowRecordIdentity(uint32_t record, UISCR_TextArea* area, uint32_t* out) {
    const uint8_t index = static_cast<uint8_t>(record);
    const uint32_t mode = UIMMI_GetRecordMode(index);
    // Only modes 0 and 2 can be shown; any other mode is reported and leaves the area unchanged.
    if (mode != 0 && mode != 2) {
        SYSERR_Report(kErrRecordMode, SYSERR_HERE(), mode, record);
        return;
    }
    char text[UIMMI_IDENTITY_TEXT_BYTES];
    // Mode 2 prefers the display text, shown without the record name, and falls back to the
    // identity texts below when there is none.
    if (mode == 2 && UIMMI_GetRecordDisplayText(index, text, sizeof text, out)) {
        UISCR_SetAreaText(text, area, 0);
        return;
    }
    bool (*const identity[])(uint8_t, char*, uint32_t*) = {UIMMI_GetRecordIdentityText1, UIMMI_GetRecordIdentityText2,
                                                           UIMMI_GetRecordIdentityText3};
    // The sources are tried in order and the first that succeeds is used, with the record name in
    // front. If all three fail, the area keeps its old text.
    for (auto* get : identity) {
        if (!get(index, text, out)) continue;
        UISCR_PrefixRecordName(record, text, sizeof text);
        UISCR_SetAreaText(text, area, 0);
        return;
    }
}

void UISCR_ShowRecordStatusText(Pw_Window* screen) {
    char text[UISCR_RESUME_CHARS + 1];
    uint8_t marked = 0;
    if (!UISCR_GetMainStatusText(screen, text, sizeof text, &marked)) return;
    UISCR_SetAreaText(text, &g.detail, 1);
    if ((g.area_state == 2 || g.area_state == 4) && marked != 0) UISCR_SetResumeText(text);
}

// ---------------------------------------------------------------- text-area state

void UISCR_SetTextAreaState(uint32_t value) { g.area_state = value; }
void UISCR_ResetTextAreaState(void) {
    g.area_state = 0;
    g.area_flag = 0;
}
bool UISCR_IsTextAreaStateIdle(void) { return g.area_state == 0; }
bool UISCR_IsTextAreaState3(void) { return g.area_state == 3; }
void UISCR_SetTextAreaFlag(uint32_t value) { g.area_flag = value; }
uint32_t UISCR_GetTextAreaState(void) { return g.area_state; }
uint32_t UISCR_GetTextAreaFlag(void) { return g.area_flag; }

// ---------------------------------------------------------------- rotation

uint32_t UISCR_AdvanceArea(UISCR_TextArea* area, uint32_t restart) {
    uint32_t start;
    if (restart != 0) {
        // With the times cleared no line counts as waiting, so the search can stop at the first
        // visible line.
        for (UISCR_TextLine& l : area->lines) l.next_time = 0;
        uint32_t m = 0;
        if (g.resume_set) {
            for (uint32_t i = 0; i < UISCR_AREA_LINES; ++i) {
                const UISCR_TextLine& l = area->lines[i];
                // The comparison covers one line's length, as a stored line holds no more of the
                // text. If several visible lines match, the last one wins.
                if (l.visible != 0 && std::strncmp(l.text, g.resume, UISCR_LINE_CHARS) == 0) m = i;
            }
        }
        start = m;
    } else {
        start = (area->current_line + 1u) % UISCR_AREA_LINES;
        if (start == 0) area->shown_count = 0;
    }
    const uint32_t now = NowSeconds();
    uint32_t i = start;
    for (uint32_t looked = 0; looked < UISCR_AREA_LINES; ++looked) {
        UISCR_TextLine& l = area->lines[i];
        // A line with a duration is passed over until its time is up: shown at second 100 with
        // duration 10, it can come back from second 110. Duration 0 never waits.
        const bool waiting = l.duration != 0 && l.next_time > now;
        if (l.visible != 0 && !waiting) {
            area->current_line = static_cast<uint8_t>(i);
            ++area->shown_count;
            l.next_time = now + l.duration;
            return i;
        }
        i = (i + 1) % UISCR_AREA_LINES;
        if (i == 0) area->shown_count = 0;
    }
    area->current_line = 0;
    area->shown_count = 0;
    return 0;
}

// Stops the timer without starting it again; the picture builder does that only when an area has
// two or more visible lines, so a single line causes no ticks.
void UISCR_RestartRotation(void) {
    if (g.rotation != nullptr) OS_TimerStop(g.rotation);
    UISCR_AdvanceArea(&g.prompt, 1);
    UISCR_AdvanceArea(&g.detail, 1);
}

// The timer is created on first use and then reused. Starting it after a restart gives the newly
// chosen line a full period.
void UISCR_StartRotationTimer(void) {
    if (g.rotation == nullptr) g.rotation = OS_TimerCreateCall(RotationExpired);
    OS_TimerStartPeriodic(g.rotation, UISCR_ROTATION_MS);
}

void UISCR_RotationTick(void) {
    UISCR_AdvanceArea(&g.prompt, 0);
    UISCR_AdvanceArea(&g.detail, 0);
    UIMMI_StartEngineTick();
}

bool UISCR_IsRotationTimerRunning(void) { return g.rotation != nullptr && OS_TimerIsRunning(g.rotation); }

void UISCR_BuildTextAreaPicture(UISCR_TextAreaPicture* picture, Pw_Window* window, UISCR_TextArea* prompt,
                                UISCR_TextArea* detail, uint32_t counter, uint32_t counter_mode,
                                const char* suppressed) {
    const Visibility p = ComputeAreaVisibility(prompt, suppressed);
    const Visibility d = ComputeAreaVisibility(detail, suppressed);
    // An unchanged repaint gets past this without moving the lines or restarting the period;
    // otherwise frequent repaints would keep the rotation from advancing.
    if (p.new_position || d.new_position || g.resume_set) {
        UISCR_RestartRotation();
        if (p.rotates || d.rotates) UISCR_StartRotationTimer();
    }
    // Cleared only after the restart above has read it, so that one resume request moves the
    // position once.
    g.resume_set = false;
    g.resume[0] = '\0';

    *picture = UISCR_TextAreaPicture{};
    picture->prompt_shown_count = prompt->shown_count;
    picture->detail_shown_count = detail->shown_count;
    // With detail text in view each area gets one picture line. When the current detail line is
    // empty, the prompt line may use both, wrapped to the window's width.
    if (detail->lines[detail->current_line].text[0] != '\0') {
        CopyPictureLine(picture->line[0], prompt);
        CopyPictureLine(picture->line[1], detail);
    } else {
        picture->wrapped = 1;
        if (window == nullptr) {
            CopyPictureLine(picture->line[0], prompt);  // no window to wrap to
        } else {
            GUI_WrapLine lines[2]{};
            uint8_t all_fit = 0;
            const char* rest = nullptr;
            const uint32_t n = GUI_WrapText(prompt->lines[prompt->current_line].text, kWrapStyle, &all_fit,
                                            static_cast<uint32_t>(window->width), 2, lines, &rest);
            for (uint32_t i = 0; i < n && i < 2; ++i) {
                UTIL_StrCopyBounded(picture->line[i], lines[i].text, sizeof lines[i].text);
            }
        }
    }
    picture->prompt_large = prompt->large_text;
    picture->prompt_second = prompt->second_flag;
    picture->detail_large = detail->large_text;
    picture->detail_second = detail->second_flag;
    picture->prompt_rotates = p.rotates ? 1 : 0;
    picture->detail_rotates = d.rotates ? 1 : 0;
    // The counter text stays empty unless the database flag is set, the counter is not zero and
    // the mode is not 1.
    if (UISCR_IsDbFlag25308() && counter != 0 && counter_mode != 1) {
        UTIL_FormatDecimal(counter, picture->counter, sizeof picture->counter);
    }

    // The prompt's line has precedence; the detail line's indication counts only when the prompt's
    // has none.
    uint32_t id = prompt->lines[prompt->current_line].indication;
    if (id == UISCR_NO_INDICATION) id = detail->lines[detail->current_line].indication;
    if (id == UISCR_NO_INDICATION) {
        UISCR_StopLineIndication();
    } else if (id != g.indication) {
        // The old indication must be withdrawn before the id is replaced, because the withdrawal
        // uses the id stored in g.indication.
        UISCR_LineIndicationOff();
        g.indication = id;
        UISCR_LineIndicationPoll();
        if (window != nullptr) Pw_WindowRepaint(window);
    } else {
        // Same id as before: polling again lets an indication held back by the delay go on once
        // its deadline has passed.
        UISCR_LineIndicationPoll();
    }
}

// ---------------------------------------------------------------- line indication

void UISCR_LineIndicationPoll(void) {
    // Needs an id, an active screen and no suppression, and does nothing if the indication is
    // already on.
    if (g.indication == UISCR_NO_INDICATION || g.indication_on || !g.screen_active || g.suppressed) return;
    // Nothing is scheduled here for the deadline; a later poll has to switch the indication on.
    if (OS_GetTimeMs() < g.deadline_ms) return;
    UIMMI_SetIndication(1, g.indication, 0);
    g.indication_on = true;
}

// Keeps the id, so a later poll can set the same indication again. The guard means that only an
// indication set here is withdrawn.
void UISCR_LineIndicationOff(void) {
    if (!g.indication_on) return;
    UIMMI_SetIndication(0, g.indication, 0);
    g.indication_on = false;
}

// Activity and suppression are separate conditions: becoming active does not switch the indication
// on while it is suppressed, and lifting the suppression does not do so on an inactive screen.
void UISCR_SetLineIndicationActive(uint32_t flag) {
    g.screen_active = flag != 0;
    if (g.screen_active) {
        UISCR_LineIndicationPoll();
    } else {
        UISCR_LineIndicationOff();
    }
}

void UISCR_SuppressLineIndication(uint32_t flag) {
    g.suppressed = flag != 0;
    if (g.suppressed) {
        UISCR_LineIndicationOff();
    } else {
        UISCR_LineIndicationPoll();
    }
}

// Switches the indication off at once and moves the deadline to now plus the delay. The id stays,
// and a different id chosen meanwhile waits for the same deadline.
void UISCR_RestartLineIndicationDelay(void) {
    UISCR_LineIndicationOff();
    g.deadline_ms = OS_GetTimeMs() + UISCR_LINE_INDICATION_DELAY_MS;
}

// The id is forgotten only after the withdrawal that needs it. Deadline 0 lets the next indication
// go on without a delay.
void UISCR_StopLineIndication(void) {
    UISCR_LineIndicationOff();
    g.indication = UISCR_NO_INDICATION;
    g.deadline_ms = 0;
}

// ---------------------------------------------------------------- soft-key labels

void UISCR_SetLeftLabelPlain(Pw_Window* screen, uint32_t label_id) { SetLabel(screen, label_id, true); }
void UISCR_SetRightLabelPlain(Pw_Window* screen, uint32_t label_id) { SetLabel(screen, label_id, false); }

void UISCR_TextAreaResetForTest(void) { g = StartState(); }

}  // extern "C"
