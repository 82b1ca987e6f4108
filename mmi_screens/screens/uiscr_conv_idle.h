// The conventional idle screen's event handler: keys to actions (digits
// open the idle digit node or feed the dial entry, the soft keys run their
// action states, the send key calls, the step keys step call alerts or open
// the step-key node), the radio application's group-0x1C signals (call
// state, call records, end reasons, status and channel information) and the
// engine's own 0x80xx events; the picture is kept by the display-mode
// dispatch. The main display's handler hands every event here on a
// conventional radio.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Event;
struct Pw_Window;
struct UISCR_MainRecord;  // the main display's record as the display modes reach it

// A one-shot callback that signal 0x1C14 runs.
typedef void UISCR_AlertCallbackFn(void);

// Key codes of the screen manager the idle screen acts on.
inline constexpr uint32_t UISCR_KEY_LEFT_SOFT = 13;
inline constexpr uint32_t UISCR_KEY_RIGHT_SOFT = 14;
inline constexpr uint32_t UISCR_KEY_STEP_UP = 15;
inline constexpr uint32_t UISCR_KEY_STEP_DOWN = 16;
inline constexpr uint32_t UISCR_KEY_SEND = 23;

// The start completion of the engine (state 4 waits for 0x8027).
inline constexpr uint16_t UISCR_EVT_START_DONE = 0x8027;
inline constexpr uint16_t UISCR_EVT_OPEN_NODE75 = 0x8028;
inline constexpr uint16_t UISCR_EVT_OPEN_NODE377 = 0x8029;
inline constexpr uint16_t UISCR_EVT_REFRESH = 0x802A;

extern "C" {
// The handler; every event is answered 1.
int UISCR_ConvIdleHandleEvent(Pw_Event* event);
void UISCR_OnSoftKey(UISCR_MainRecord* screen, Pw_Window* window, uint32_t key);
void UISCR_OnStepKey(uint32_t key, UISCR_MainRecord* screen, Pw_Window* window);
void UISCR_OnSendKey(uint32_t qualifier);
// The idle screen's action for a key pressed while a screen over it has the
// focus (a menu window on a conventional radio hands digits and the send key
// here): the key as the main display would take it; a screen the key opens
// goes over `over`, so that closing it returns there.
void UISCR_ConvIdleKey(Pw_Window* over, uint32_t key_word);
// Message images (big-endian), from their first byte.
void UISCR_OnCallStateEvent(const uint8_t* message, UISCR_MainRecord* screen, Pw_Window* window);
void UISCR_OnSecondCall(const uint8_t* message, UISCR_MainRecord* screen, Pw_Window* window);
void UISCR_OnCallRecord(const uint8_t* message);
void UISCR_OnCallEndReason(const uint8_t* message, UISCR_MainRecord* screen, Pw_Window* window);
// Over a set callback: error report 1393, the new one replaces it.
void UISCR_SetAlertCallback(UISCR_AlertCallbackFn* callback);
bool UISCR_IsSoftKeyActive(UISCR_MainRecord* screen, uint32_t key);
// Whether a soft key of the conventional main display has a hold function:
// 1 while the key is active (UISCR_IsSoftKeyActive on the main record).
uint8_t UISCR_MainDisplayKeyHold(uint32_t key);
uint8_t UISCR_IsNoticePending(void);
uint32_t UISCR_NoticeCallback(uint32_t a, uint32_t b);
// 1 while a stored last-call summary is on view.
uint8_t UISCR_IsIdleSummaryShown(void);
// Kind word of the last call record (1 a call in progress, 0 a summary).
uint32_t UISCR_GetPartySource(void);

// Tests: the handler's state back to the start.
void UISCR_ConvIdleResetForTest(void);
}
