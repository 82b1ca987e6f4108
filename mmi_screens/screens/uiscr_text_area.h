// The main display's two text areas: the prompt area (upper, larger text,
// area id 1) and the detail area (lower, area id 2), six lines each. When
// more than one line of an area is to be seen, the area shows them in turn,
// one every 2000 ms; a line may carry an indication that comes on 1000 ms
// after it came into view. The display modes, the call-state pictures and
// the main display's layouts fill the areas; the main display's paint
// function reads them through UISCR_BuildTextAreaPicture.
// Runs in the "UIMMI_ENGINE task"; the rotation timer only posts there.
#pragma once

#include <cstdint>

struct Pw_Window;

inline constexpr uint32_t UISCR_AREA_LINES = 6;
inline constexpr uint32_t UISCR_LINE_CHARS = 36;
inline constexpr uint32_t UISCR_RESUME_CHARS = 44;
inline constexpr uint32_t UISCR_NO_INDICATION = 203;
inline constexpr uint32_t UISCR_PROMPT_AREA_ID = 1;
inline constexpr uint32_t UISCR_DETAIL_AREA_ID = 2;
inline constexpr uint32_t UISCR_ROTATION_MS = 2000;
inline constexpr uint32_t UISCR_LINE_INDICATION_DELAY_MS = 1000;

struct UISCR_TextLine {
    uint8_t fixed;        // always eligible, even when equal to the suppressed text
    uint8_t visible;      // computed: has text and is eligible
    uint32_t next_time;   // second count before which the line is not shown again (0: any time)
    uint16_t duration;    // seconds between two showings (0: no limit)
    uint32_t indication;  // switched on while the line is in view; UISCR_NO_INDICATION = none
    char text[UISCR_LINE_CHARS + 1];
};

struct UISCR_TextArea {
    uint32_t area_id;  // 1 prompt, 2 detail
    uint8_t large_text;
    uint8_t second_flag;
    uint8_t current_line;  // 0..5
    uint8_t shown_count;   // lines shown since the rotation last passed line 0
    UISCR_TextLine lines[UISCR_AREA_LINES];
};

// What the main display's paint function draws of the two areas.
struct UISCR_TextAreaPicture {
    uint8_t prompt_shown_count;
    uint8_t detail_shown_count;
    // 0: line[0] is the current prompt line and line[1] the current detail
    // line; 1: the detail line is empty and line[0], line[1] hold the
    // current prompt line wrapped to the window's width (text style 16)
    uint8_t wrapped;
    char line[2][UISCR_LINE_CHARS + 1];
    uint8_t prompt_large;
    uint8_t prompt_second;
    uint8_t detail_large;
    uint8_t detail_second;
    uint8_t prompt_rotates;  // the area has two or more visible lines
    uint8_t detail_rotates;
    char counter[12];  // "%u" of the counter, or empty
};

extern "C" {
// ---- the two areas
UISCR_TextArea* UISCR_GetPromptArea(void);
UISCR_TextArea* UISCR_GetDetailArea(void);

// ---- filling
// Splits text at newlines into the area's lines from line 0 (append: from the
// first empty line) -> first line used, or 6 when appending found no free line.
uint32_t UISCR_SetAreaText(const char* text, UISCR_TextArea* area, uint32_t append);
void UISCR_ShowPromptString(const char* text);
void UISCR_ShowPromptStringLarge(const char* text);
void UISCR_ShowDetailString(const char* text);
void UISCR_ClearArea(UISCR_TextArea* area);
void UISCR_ClearPromptArea(void);
void UISCR_ClearDetailArea(void);
void UISCR_ShowPromptText(uint32_t text_id);
void UISCR_ShowDetailText(uint32_t text_id);
// The radio view's prompt alert text in the prompt area (the areas merged
// into the detail area first) -> its text id, 0 when there is none.
uint32_t UISCR_ShowAlertPrompt(void);
void UISCR_MergeIntoPromptArea(void);
void UISCR_MergeIntoDetailArea(void);
void UISCR_SetLineIndication(UISCR_TextArea* area, uint32_t line, uint32_t indication);
void UISCR_SetResumeText(const char* text);
// "<record name>:" in front of text (at most 44 characters in all).
void UISCR_PrefixRecordName(uint32_t record, char* text, uint32_t size);
void UISCR_ShowRecordIdentity(uint32_t record, UISCR_TextArea* area, uint32_t* out);
void UISCR_ShowRecordStatusText(Pw_Window* screen);

// ---- the layouts' text-area state (0..4) and flag
void UISCR_SetTextAreaState(uint32_t value);
void UISCR_ResetTextAreaState(void);
bool UISCR_IsTextAreaStateIdle(void);
bool UISCR_IsTextAreaState3(void);
void UISCR_SetTextAreaFlag(uint32_t value);
uint32_t UISCR_GetTextAreaState(void);
uint32_t UISCR_GetTextAreaFlag(void);

// ---- rotation and picture
uint32_t UISCR_AdvanceArea(UISCR_TextArea* area, uint32_t restart);
void UISCR_RestartRotation(void);
void UISCR_StartRotationTimer(void);
void UISCR_RotationTick(void);
bool UISCR_IsRotationTimerRunning(void);
void UISCR_BuildTextAreaPicture(UISCR_TextAreaPicture* picture, Pw_Window* window, UISCR_TextArea* prompt,
                                UISCR_TextArea* detail, uint32_t counter, uint32_t counter_mode,
                                const char* suppressed);

// ---- line indication
void UISCR_SetLineIndicationActive(uint32_t flag);
void UISCR_SuppressLineIndication(uint32_t flag);
void UISCR_RestartLineIndicationDelay(void);
void UISCR_StopLineIndication(void);
void UISCR_LineIndicationPoll(void);
void UISCR_LineIndicationOff(void);

// ---- plain soft-key labels from database 2 (parameter 0x25200)
void UISCR_SetLeftLabelPlain(Pw_Window* screen, uint32_t label_id);
void UISCR_SetRightLabelPlain(Pw_Window* screen, uint32_t label_id);

// Tests: both areas cleared, state and timers back to the start.
void UISCR_TextAreaResetForTest(void);
}
