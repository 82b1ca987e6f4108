// Option bits and feature tests: the option word that decides how much of
// the user interface is offered (nothing, database options feature by
// feature, or everything), its persisted user bit, the two selector-knob
// locks that follow it, the feature and option tests of menus and keys,
// and the short text forms of radio codes that the display shows.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_OPTION_USER_BIT = 4;
inline constexpr uint32_t UIMMI_ITEM_USER_OPTION = 30;
inline constexpr uint32_t UIMMI_CODE_TEXT_SIZE = 6;

extern "C" {
uint32_t UIMMI_GetOptionLevel(void);  // 0, 1 or 2
void UIMMI_SetOptionBits(uint32_t mask);
void UIMMI_ClearOptionBits(uint32_t mask);
void UIMMI_ApplyOptionLevel(void);
void UIMMI_SetUserOption(uint32_t on, uint32_t notify);
uint32_t UIMMI_RestoreUserOption(uint32_t x);
void UIMMI_ToggleUserOption(void);
uint8_t UIMMI_IsDbOptionEnabled(uint32_t type);
uint8_t UIMMI_IsFeatureOffered(uint32_t feature, uint32_t sub);
void UIMMI_HandleCodeChange(const OS_Message* msg);  // 0x1C83
uint32_t UIMMI_FormatCode12(uint32_t value, char* buffer, uint32_t size);
void UIMMI_CopyEngineText(char* buffer, uint32_t size);
uint8_t UIMMI_IsCodeLetterEntry(uint32_t record_index);
// buffer may be null; the result is the code's value field.
uint32_t UIMMI_FormatCodeLHST(uint16_t code, char* buffer, uint32_t size);
uint32_t UIMMI_FormatCodeNR(uint16_t code, char* buffer, uint32_t size);
// The engine's start flag: set once the start screen has completed, so
// that user option changes before it stay silent.
void UIMMI_SetStartFlag(uint8_t value);

// ---- reading the module state (tests)
uint32_t UIMMI_GetOptionBits(void);
uint8_t UIMMI_GetCodeLetterFlag(void);
void UIMMI_OptionBitsResetForTest(void);
}
