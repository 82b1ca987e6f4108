// Call alerts on the main display: the mirror of the alert that the PERS
// task's alert queue shows (message 0x1C94), the alert lines, stepping
// through the queue with its auto-repeat timer (event 0x802E), menu 123 and
// its actions (call back, reply, details, delete), the status replies
// 0x1D24 / 0x1D25 and the date-time information pop-up.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;
struct UISCR_TextArea;

// Alert kinds of the queue (0..5; 6 is a further kind the line texts know).
inline constexpr uint32_t UISCR_ALERT_KINDS = 6;
inline constexpr uint32_t UISCR_ALERT_LINE_CHARS = 44;  // a line buffer holds 44 characters
inline constexpr uint32_t UISCR_ALERT_POSITION_END = 14;  // "pos/count" ends at this character
inline constexpr uint32_t UISCR_ALERT_MSG_BYTES = 500;    // size of 0x1C94
inline constexpr uint16_t UISCR_MSG_ALERT_RECORD = 0x1C94;
inline constexpr uint16_t UISCR_MSG_ALERT_STEP = 0x1C8B;
inline constexpr uint16_t UISCR_MSG_ALERT_DELETE = 0x1C8C;
inline constexpr uint16_t UISCR_MSG_STATUS_TEXT = 0x1D24;
inline constexpr uint16_t UISCR_MSG_STATUS_NUMBER = 0x1D25;
inline constexpr uint16_t UISCR_EVT_ALERT_STEP = 0x802E;
inline constexpr uint32_t UISCR_ALERT_MENU_NODE = 123;
inline constexpr uint32_t UISCR_DATE_TIME_CHARS = 31;  // each line of the date-time pop-up

// The alert lines (up to three) the main display shows for an alert.
struct UISCR_AlertLines {
    uint8_t count;  // lines set: 1..3
    char line[3][UISCR_ALERT_LINE_CHARS + 1];
};

// The date-time information as shown (three lines; text id 682 with flag 1
// when the alert has no valid time stamp).
struct UISCR_DateTimeInfo {
    char line[3][UISCR_DATE_TIME_CHARS + 1];
    uint32_t text_id;
    uint8_t flag;
};

extern "C" {
// ---- the mirror and what the main display shows
// Copies 0x1C94 into the mirror, sets the display state, drives the
// indications and redraws.
void UISCR_UpdateCallAlert(const OS_Message* msg);
// 1 when the main display shows the alert: soft-key nodes, arrows, labels
// and the alert lines in the two text areas.
uint32_t UISCR_ShowCallAlert(UISCR_MainRecord* screen, Pw_Window* window, UISCR_TextArea* prompt,
                             UISCR_TextArea* detail);
// The alert lines (first line with or without "pos/count", channel lines).
void UISCR_FormatAlertLine(UISCR_AlertLines* lines, uint32_t with_position, uint32_t position, uint32_t count,
                           uint32_t kind);
// Kind indication: the kind's bits switched on with the exclusive setter.
void UISCR_IndicateAlertKind(uint32_t kind, uint32_t kind_flags, uint32_t indication);

// ---- menu 123
void UISCR_OpenCallAlertMenu(uint32_t flag);
uint32_t UISCR_CallAlertMenuAction(Pw_Window* menu, uint32_t item);
void UISCR_CallBackOrReply(void);
void UISCR_RunAlertAction(uint32_t value);
uint32_t UISCR_GetCallAlertAction(void);
uint32_t UISCR_CanCallBack(void);
void UISCR_SendStatusNumber(uint32_t number);
void UISCR_SendStatusText(void);
void UISCR_ShowDateTimeInfo(void);
// The date-time pop-up's lines as last built (tests and the remote display).
const UISCR_DateTimeInfo* UISCR_GetDateTimeInfo(void);

// ---- stepping through the queue
void UISCR_StepCallAlertPrevious(void);
void UISCR_StepCallAlertNext(void);
void UISCR_StartCallAlertTimer(uint32_t at_once);
void UISCR_CallAlertTick(void);
void UISCR_StopCallAlertStep(void);

// ---- node 375 and the alert display
Pw_Window* UISCR_OpenAlertFromNode(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void UISCR_StopAlertDisplay(void);
// The alert key on the main display (send key): with the alert key enabled
// the alert action runs.
void UISCR_CheckCallAlertKey(uint32_t value);
// Key preamble of the idle screen: the pending-redisplay check.
void UISCR_RefreshCallAlertState(void);

// ---- small accessors
bool UISCR_IsCallAlertShown(void);
uint8_t UISCR_IsAlertViewOn(void);
uint32_t UISCR_GetAlertCount(void);
uint8_t UISCR_HasAlerts(void);
uint32_t UISCR_GetAlertDisplayState(void);
void UISCR_SetAlertCleared(uint32_t value);
uint32_t UISCR_GetAlertCleared(void);
uint32_t UISCR_IsAlertKeyEnabled(void);
void UISCR_ClearAlertRefresh(void);
// The pending-redisplay flag (set by the main display's keys).
void UISCR_SetAlertPendingRedisplay(uint32_t value);
// Mirror fields the main display reads.
uint32_t UISCR_GetAlertPosition(void);  // displayed position (queue position + 1)
uint32_t UISCR_GetAlertKind(void);

// Tests: the module back to its start; a mirror with the alert count, the
// view mode (the alert view option) and the display state.
void UISCR_CallAlertsResetForTest(void);
void UISCR_CallAlertSetForTest(uint32_t count, uint32_t view_mode, uint32_t display_state);
}
