// The notification text screen (widget kind 8; nodes 124, 125, 130 and the
// others opened through message 0x8024): a text of up to 15 wrapped lines
// shown in a text list of at most six rows, the soft keys with scroll marks,
// an optional timeout (event 0x802B), the request message 0x8024 with which
// any task asks the engine task to open such a screen, and the received
// status notice 0x1C42 that opens node 201 or 207.
// Runs in the "UIMMI_ENGINE task"; the timeout only posts to it.
#pragma once

#include <cstdint>

#include "system/os_task.h"

struct Pw_Window;
struct Pw_GC;
struct Pw_Event;
struct OS_Message;

// Writes the screen's text (at most size - 1 characters); returns its length.
typedef uint32_t UIMMI_TextSourceFn(char* buffer, uint32_t size);
// Runs when the screen is destroyed.
typedef void UIMMI_NotificationEndFn(void);

inline constexpr uint32_t UIMMI_NOTIFY_TEXT_MAX = 229;
inline constexpr uint32_t UIMMI_NOTIFY_LINES = 15;
inline constexpr uint32_t UIMMI_NOTIFY_LINE_BYTES = 36;
inline constexpr uint32_t UIMMI_TEXT_LIST_ROWS = 6;
inline constexpr uint16_t UIMMI_EV_NOTIFY_TIMEOUT = 0x802B;

// Message 0x8024 (inside the engine task: a native record).
inline constexpr uint16_t UIMMI_MSG_OPEN_SCREEN = 0x8024;
struct UIMMI_OpenScreenMsg {
    uint16_t length;  // 24
    uint16_t number;  // 0x8024
    uint32_t kind;
    uint32_t node;
    OS_Fn32<UIMMI_TextSourceFn> callback;
    uint8_t style;
    uint8_t pad;
    uint16_t timeout_ms;
    uint32_t value;
};
static_assert(sizeof(UIMMI_OpenScreenMsg) == 24);

extern "C" {
// ---- open request 0x8024
void UIMMI_PostOpenScreen(uint32_t node, UIMMI_TextSourceFn* callback, uint8_t style, uint16_t timeout_ms,
                          uint32_t value);
void UIMMI_OnOpenScreenRequest(const OS_Message* msg);
// Opens notification node `screen` at once with the text source, style and
// timeout (the idle screen's two-line text: node 130, 10000 ms).
void UIMMI_OpenNotificationScreen(uint32_t screen, UIMMI_TextSourceFn* source, uint32_t kind, uint32_t ms);

// ---- the screen
Pw_Window* UIMMI_CreateNotificationScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t kind);
int UIMMI_NotificationScreenEvent(Pw_Event* event);
void UIMMI_PaintNotificationSoftKeys(Pw_GC* gc);
void UIMMI_ScrollNotificationRows(Pw_Window* window);
void UIMMI_OnNotificationTimeout(void);  // posts 0x802B

// ---- the text list
Pw_Window* UIMMI_CreateTextList(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height);
// Rows (count of them, 36 characters each) and the centred flag.
void UIMMI_SetTextListMode(Pw_Window* list, const char (*rows)[UIMMI_NOTIFY_LINE_BYTES], uint32_t count,
                           uint8_t centred);
void UIMMI_PaintTextList(Pw_GC* gc);
int UIMMI_TextListEvent(Pw_Event* event);

// ---- received status notice 0x1C42 (296 bytes): node byte 10, u32 type at
// 12, party data from 18, u32 value at 156. Opens node 207 (type 5) or 201.
inline constexpr uint16_t UIMMI_MSG_STATUS_NOTICE = 0x1C42;
inline constexpr uint16_t UIMMI_STATUS_NOTICE_BYTES = 296;
inline constexpr uint32_t UIMMI_NOTICE_PARTY_MAX = 44;
inline constexpr uint32_t UIMMI_NOTICE_LINE_MAX = 14;
void UIMMI_OnStatusNoticeMessage(uint32_t argument, const OS_Message* msg);
// What the last notice stored for a radio view record (index 0 or 1):
// its value, party text and status line.
uint32_t UIMMI_GetNoticeValue(uint8_t record);
void UIMMI_GetNoticePartyText(uint8_t record, char* buffer, uint32_t size);
void UIMMI_GetNoticeStatusLine(uint8_t record, char* buffer, uint32_t size);

// 1 for the screen and its text list (their destroy event frees them).
int UIMMI_NotificationFreesItself(Pw_Window* window);

// Tests: the open screen's wrapped line count and first shown line.
uint32_t UIMMI_NotificationLineCount(Pw_Window* screen);
uint32_t UIMMI_NotificationFirstLine(Pw_Window* screen);
void UIMMI_NotificationResetForTest(void);
}
