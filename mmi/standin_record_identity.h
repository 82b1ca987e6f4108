// Stand-in until the radio view's identity texts, display text and prompt alert text are built
// The radio view record's display text, its three identity texts and the
// prompt alert text, as the main display's text areas read them. The third
// identity text of a record is its channel name (from 0x1C18), so the
// conventional idle picture names the channel; the display text and the
// first two identity texts are absent, and there is no prompt alert text.
// Each call is recorded in the stand-in call log. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// Buffers given to the identity and display texts hold at least this many
// bytes (44 characters and the terminator).
inline constexpr uint32_t UIMMI_IDENTITY_TEXT_BYTES = 45;

extern "C" {
// -> true when the record has the text (copied, bounded by size); out gets
// the text's counter word (0 here).
bool UIMMI_GetRecordDisplayText(uint8_t record, char* buffer, uint32_t size, uint32_t* out);
bool UIMMI_GetRecordIdentityText1(uint8_t record, char* buffer, uint32_t* out);
bool UIMMI_GetRecordIdentityText2(uint8_t record, char* buffer, uint32_t* out);
bool UIMMI_GetRecordIdentityText3(uint8_t record, char* buffer, uint32_t* out);
// Text id of the highest active alert entry for the prompt; 0 when none.
uint32_t UIMMI_GetPromptAlertText(void);
}
