// User-interface services of the "PERS task" besides the lists: the radio
// information request 0x1C7C, a message to a directory entry 0x1D54 with its
// result 0x1C48, the reminder timer, the dispatcher of the 0x2400-family
// replies and small hooks of the PERS dispatchers. Messages are big-endian
// images with the node address block (bytes 8..11).
#pragma once

#include <cstdint>

struct OS_Message;

// Message numbers of these services.
inline constexpr uint16_t UILIST_MSG_RADIO_INFO = 0x1C7C;        // request
inline constexpr uint16_t UILIST_MSG_RADIO_INFO_REPLY = 0x1C7D;  // 88 bytes
inline constexpr uint16_t UILIST_MSG_ENTRY_MESSAGE = 0x1D54;
inline constexpr uint16_t UILIST_MSG_SEND_TO_ENTRY = 0x2828;     // 164 bytes
inline constexpr uint16_t UILIST_MSG_SEND_RESULT = 0x1C48;       // 116 bytes
inline constexpr uint16_t UILIST_MSG_REMINDER = 0x1C68;          // 20 bytes
inline constexpr uint16_t UILIST_MSG_SYSTEM_NOTICE = 0x1C5C;     // 24 bytes
inline constexpr uint32_t UILIST_RADIO_INFO_REPLY_BYTES = 88;
inline constexpr uint32_t UILIST_SEND_TO_ENTRY_BYTES = 164;
inline constexpr uint32_t UILIST_SEND_RESULT_BYTES = 116;
// The PERS event that carries the reminder's expiry into the task.
inline constexpr uint16_t UILIST_EVT_REMINDER = 0x2004;

extern "C" {

// ---- requests of the dispatcher
void UILIST_HandleRadioInfoRequest(const OS_Message* msg);  // 0x1C7C
void UILIST_HandleEntryMessage(const OS_Message* msg);      // 0x1D54

// Posts the 0x1C48 result of a send or destination choice to the "PERS
// task" (node, sub: the requester).
void UILIST_BuildResult1C48(uint32_t kind, uint32_t status, uint32_t value, uint16_t entry, uint8_t flag,
                            const char* text, uint8_t node, uint8_t sub);

// ---- reminder timer
// Reads the period (parameter 0x01220D, minutes) and (re)starts the cycle.
void UILIST_ReminderSetPeriod(void);
// Starts the timer when the reminder's conditions hold (else stops it).
void UILIST_ReminderStart(void);
// True when the period is not 0.
bool UILIST_ReminderIsOn(void);
// The expiry step in the "PERS task" (first 0x1C68, then 0x1C66).
void UILIST_ReminderExpired(void);

// ---- reply dispatcher of the 0x2400 family
void UILIST_DispatchReply24xx(OS_Message* msg);

// ---- small hooks of the PERS dispatchers
// The 24-byte system notice 0x1C5C {u32 11, u32 0, u8 0, u8 1} to node.
void UILIST_PostSystemNotice11(uint8_t node);

// ---- the application models' names for these services
void UILIST_HandleReplyFamily(OS_Message* msg);  // UILIST_DispatchReply24xx
void UILIST_LoadIdleTimer(void);                 // UILIST_ReminderSetPeriod
void UILIST_RestartIdleTimer(void);              // UILIST_ReminderStart
bool UILIST_IsIdleTimerEnabled(void);            // UILIST_ReminderIsOn
void UILIST_OnIdleTimeout(void);                 // UILIST_ReminderExpired
void UILIST_PostNoticeKind11(uint8_t node);      // UILIST_PostSystemNotice11
void UILIST_ReloadListModel(void);               // UILIST_DirRebuildIndex
// 0x1CAD (a display text): the list model reloads while the UI state is at
// most 5.
struct OS_Message;
void UILIST_ReloadOnDisplayText(const OS_Message* msg);

// 0x2C10 (the trunked list changed) as the list service takes it: every
// open list context is told (their providers read the list back through the
// trunked list's queries), the header's count, stored count and entry byte
// are kept, and the entry copy that comes with the message is freed.
void UILIST_TakeTrunkedList(const OS_Message* msg);
// Messages taken since the reset; the last one's count, stored count and
// entry byte (null: not wanted).
uint32_t UILIST_TrunkedListsForTest(uint8_t* count, uint8_t* stored_count, uint8_t* entry_byte);
void UILIST_TrunkedListResetForTest(void);

// ---- the launcher's list functions
// Functions 31 and 32 (which = 0 or 1): the lists keep nothing these
// functions act on; the answer is 0 (done).
uint32_t UILIST_LaunchFunction31(uint8_t a, uint8_t b, uint32_t which);
// The level byte of an element of a channel chain or of a selector: the
// lists keep no level of their own for an element, so the caller's byte
// (its start level) stays as it is.
void UILIST_ReadChainLevel(uint32_t element, uint8_t* out);
void UILIST_ReadSelectorLevel(uint32_t element, uint8_t* out);

// ---- tests
// The reminder's period in ms (0 off) and its phase (0 or 1).
uint32_t UILIST_ReminderPeriodMsForTest(void);
uint8_t UILIST_ReminderPhaseForTest(void);
// Sets the period without reading it or starting the timer.
void UILIST_SetReminderPeriodForTest(uint32_t ms);
void UILIST_PersServicesResetForTest(void);
}
