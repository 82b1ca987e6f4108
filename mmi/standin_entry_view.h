// Stand-in until the radio view keeps its entry mode and entry configuration (the capability records behind the entry-mode request 0x1C3E), the keypad-lock key handling and the engine's state notices of the fifteen-digit entry exist.
// Each call is recorded in the stand-in call log. The entry mode answers the
// class of the last entry-mode request (the application grants what the
// screens asked for); the configuration is neutral (usable, no template,
// maximum 0, dialling allowed) unless a test sets it. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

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
uint32_t UIMMI_GetEntryMode(void);
const UIMMI_EntryConfig* UIMMI_GetEntryConfig(void);
// The entry-mode request went out: its answer grants the class.
void UIMMI_EntryModeRequested(uint32_t entry_class);
// Keypad lock: a key press -> its answer (0..6); the check; the end.
uint32_t UIMMI_KeypadLockKey(uint32_t key_word);
void UIMMI_KeypadLockCheck(void);
void UIMMI_KeypadLockEnd(uint8_t success);
uint8_t UIMMI_IsKeypadLockEntryActive(void);
// The engine's state notice (17 cancelled, 18 with the text).
void UIMMI_EngineStateNotice(uint32_t notice, const char* text);

// Tests: the entry mode and configuration the view answers (config null:
// the neutral one; entry-mode requests no longer change the mode), the
// keypad-lock answer.
void UIMMI_EntryViewSetForTest(uint32_t mode, const UIMMI_EntryConfig* config);
void UIMMI_KeypadLockSetForTest(uint32_t answer, uint8_t active);
void UIMMI_EntryViewResetForTest(void);
}
