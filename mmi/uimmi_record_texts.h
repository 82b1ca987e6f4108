// The radio view records' texts and positions as the displays read them:
// the identity texts and their detail lines, the display text, the stored
// number, the channel and status texts, the dial texts, the positions (the
// record's four list entries) and the record's flag word.
//
// Every reader checks the record itself: an index without a record (or a
// record without its data block) gives an empty text and 0, so the screens
// may ask before the application side has announced a unit. Runs in the
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// Buffers given to the identity and display texts hold at least this many
// bytes (44 characters and the terminator).
inline constexpr uint32_t UIMMI_IDENTITY_TEXT_BYTES = 45;

extern "C" {
// ---- identity and display texts (true when the record has the text; the
// counter word `out`, when given, is 0: the records keep no text counters)
// The display text: the record's selection text.
bool UIMMI_GetRecordDisplayText(uint8_t record, char* buffer, uint32_t size, uint32_t* out);
// 1: the unit's identity text; 2: the party text; 3: the channel's name
// (the name the application reported, else the programmed name of the
// record's channel entry; outside conventional operation before a channel
// is known the operating mode's word, UI text 46).
bool UIMMI_GetRecordIdentityText1(uint8_t record, char* buffer, uint32_t* out);
bool UIMMI_GetRecordIdentityText2(uint8_t record, char* buffer, uint32_t* out);
bool UIMMI_GetRecordIdentityText3(uint8_t record, char* buffer, uint32_t* out);
// The detail lines under them (45-byte buffers): 1 the party's or talker's
// short name, 2 the unit's name, 3 the zone's name.
bool UIMMI_GetRecordIdentityDetail1(uint8_t record, char* buffer);
bool UIMMI_GetRecordIdentityDetail2(uint8_t record, char* buffer);
bool UIMMI_GetRecordIdentityDetail3(uint8_t record, char* buffer);

// ---- number, channel, status and short texts (bounded by size)
// The stored number: the caller's number while the record holds a valid
// caller; 1 when the text is non-empty.
uint8_t UIMMI_GetRecordNumber(uint8_t record, char* buffer, uint32_t size);
// The channel text: the channel's code (value when non-zero, else the
// record's channel number) in decimal with its A/B/X letter, or the
// channel's tag when it has no number.
void UIMMI_FormatRecordChannelText(uint8_t record, char* buffer, uint32_t size, uint32_t value);
// The low 12 bits in decimal, with A (0x4000..0x4FFF), B (0x8000..0x8FFF)
// or X (other codes above 4095); the length.
uint32_t UIMMI_FormatChannelCode(uint32_t code, char* buffer, uint32_t size);
// The status text (the first text of the status report 0x1C46).
void UIMMI_GetRecordStatusText(uint8_t record, char* buffer, uint32_t size);
// The short text: the party's or talker's short name (mode 1: the trunked
// view's short text).
void UIMMI_CopyRecordShortText(uint8_t record, char* buffer, uint32_t size);
// The record's status flag word (0x1C84).
uint32_t UIMMI_GetRecordFlagWord(uint8_t record);
// The record not on display: 1 while record 0 is shown, else 0.
uint8_t UIMMI_GetOtherRecordIndex(void);
// 1 and the text (up to 114 characters) when the record holds a text to
// dial at once (the valid caller's text) / an alternative (its alias).
uint32_t UIMMI_GetRecordDialText(uint8_t record, char* buffer);
uint32_t UIMMI_GetRecordAltDialText(uint8_t record, char* buffer);

// ---- positions: the record's list entries 0..3
// Name of position 0..3 (UI text 930 for position 6, empty otherwise).
const char* UIMMI_GetRecordPositionName(uint8_t record, uint32_t position);
const char* UIMMI_GetRecordPositionLabel(uint8_t record, uint32_t position);
uint32_t UIMMI_GetRecordPositionKind(uint8_t record, uint32_t position);
uint32_t UIMMI_GetRecordCurrentPosition(uint8_t record);
// The flag byte of the position event that offers item 7 of the menu.
uint8_t UIMMI_HasRecordExtraPosition(uint8_t record);
// The per-position flag of the record's current position.
uint32_t UIMMI_IsRecordPositionFlagSet(uint8_t record);
}
