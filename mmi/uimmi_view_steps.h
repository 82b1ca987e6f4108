// The radio view's own steps and flags as the display modes, the idle
// screen and the main display use them: the call result, refusal and
// progress notices, status-bar item 12, applying a record's call record and
// summary, the active alert, the indication-194 flag, the display-mode
// requests, the call-pending flag, the call state, the activity countdown,
// the status alert actions, the entry mode and the message length and
// options.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

// The radio view's longest message text.
inline constexpr uint32_t UIMMI_MAX_MESSAGE_LENGTH = 128;

// The view's entry configuration and the further options the dialling
// screens read.
struct UIMMI_EntryConfig {
    uint8_t usable;         // 0: notice 176 when a mode change is granted
    uint8_t max_length;     // 0: 32
    uint32_t send_mode;
    char markers[2];        // shown as "G" and "R"
    uint8_t template_option;
    uint8_t auto_send;
    uint8_t masked;
    char templ[64];
    uint32_t dialling_kind;  // 4: number entry
    uint8_t allows_dialling;
    uint8_t dial_by_key;
    uint8_t long_identity;
    uint8_t any_identity;
    uint8_t live_digit;
    uint8_t call_flag;
    uint8_t call_flag2;
    uint8_t dial_option1;
    uint8_t dial_option2;
    char stored_text[36];
};

extern "C" {
// ---- notices
// The call result step: with flag a the request-result notice of kind 1
// (expected byte b, result word c), else kind 2 (4 and 255); a redraw.
void UIMMI_ShowCallResult(uint32_t word, uint8_t flag_a, uint8_t byte_b, uint32_t word_c, uint8_t kind);
// Indication 56 and a notice pop-up of the text.
void UIMMI_ShowProgressNotice(uint32_t text_id);
// Indication 102 and the notice of the reason: 140 for 1 and 5, 178 for 2,
// 4 and 7, 131 for 6, 22 for 10, none for 3, 381 for any other.
void UIMMI_ShowRefusalNotice(uint32_t reason);
// The notice text of a refusal reason (0: none).
uint32_t UIMMI_RefusalNoticeText(uint32_t reason);
// Shows (on) or removes status-bar item 12.
void UIMMI_SetStatusBarItem12(uint32_t on);

// ---- the displayed record's call record and summary
// Applied to the radio view: the call view takes the record's call record
// (the shown record only); the summary redraws the idle screen.
void UIMMI_ApplyRecordCall(uint8_t record);
void UIMMI_ApplyRecordLastCall(uint8_t record);
// Releasing the held display ends the escalating alert's timer that holds it.
void UIMMI_DeleteStartupHoldTimer(void);

// ---- alerts
// The highest raised alert notice while it is marked: its text id and its
// indication (value); 0 when none is raised or the raised one is not marked.
uint32_t UIMMI_GetActiveAlert(uint32_t* value);
void UIMMI_ClearActiveAlert(void);
// The highest raised alert notice's text while it is not marked, else 0.
uint32_t UIMMI_GetPromptAlertText(void);

// ---- flags of the view
uint32_t UIMMI_IsIndication194FlagSet(void);
uint32_t UIMMI_IsMode23Requested(void);
void UIMMI_SetMode23Requested(uint32_t flag);
// 1 when the shown record's mode word is 2.
uint32_t UIMMI_IsMode8Requested(void);
uint32_t UIMMI_IsCallPending(void);
void UIMMI_SetCallPending(uint32_t flag);
// 1 when the call view's state word is 5 or 6.
uint8_t UIMMI_IsCallState5or6(void);
// The activity flag and its countdown: Take gives 1 when the countdown is
// 0, else counts it down by one and gives 0.
uint32_t UIMMI_GetActivityFlag(void);
uint32_t UIMMI_TakeActivityCountdown(void);
void UIMMI_SetActivity(uint32_t flag, uint32_t countdown);
// A radio status message (0x1CD9): with its flags byte set and status flags
// mirrored, the status triggers of options 0x22634 and 0x22636.
void UIMMI_OnStatusFlagsAlert(const OS_Message* msg);

// ---- entry mode and configuration of the displayed view
uint32_t UIMMI_GetEntryMode(void);
const UIMMI_EntryConfig* UIMMI_GetEntryConfig(void);
// The entry-mode request (0x1C3E) went out: the view takes the class.
void UIMMI_EntryModeRequested(uint32_t entry_class);

// ---- messages
uint32_t UIMMI_GetMaxMessageLength(void);
// The view's messaging options (1..3, 4 the long-identity option): 0, the
// view offers none of them.
uint32_t UIMMI_GetMessagingOption(uint32_t which);

// Tests: back to the power-on state; a fixed entry mode and configuration
// (config null: the power-on one; entry-mode requests then change nothing);
// the messaging options.
void UIMMI_ViewStepsResetForTest(void);
void UIMMI_EntryViewSetForTest(uint32_t mode, const UIMMI_EntryConfig* config);
void UIMMI_EntryViewResetForTest(void);
void UIMMI_MessagingOptionSetForTest(uint32_t which, uint32_t value);
}
