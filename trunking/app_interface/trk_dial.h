// Dial translation and quick-call operations of the trunked application's
// dial parser and screens: a 4-digit short code to a full dial digit string
// and back through the application's 10-entry translation table, the
// short-ident step of the dial parser, and the dialling of a configured
// quick-call entry. They run in the caller's task (the "PERS task").
//
// Digit strings are arrays of digit values 0..9 (not characters) ended by a
// value of 10 or more; these operations write TRK_DIAL_END as end mark.
#pragma once

#include <cstdint>

inline constexpr uint8_t TRK_DIAL_END = 11;
// Reports.
inline constexpr uint32_t TRK_ERR_DIAL_SIZE = 149;  // TRK_MapShortCode given no room
// The idents of short-ident dialling start here.
inline constexpr uint16_t TRK_SHORT_IDENT_BASE = 8120;

// One entry of the translation table.
struct TRK_DialTranslation {
    uint8_t lead;
    uint8_t number;
    uint8_t trail;
};

// A step of the dial parser: status and value.
struct TRK_DialVerdict {
    uint32_t status;
    uint32_t value;
};

extern "C" {
// The middle-digit count of entry k (0..9) under the numbering mode.
uint32_t TRK_TranslationDigits(uint32_t k);
// Short code d0 d1 d2 d3 -> lead, middle digits, trail, d1 d2 d3; out holds
// at least size values (more than 8). Answers the table-valid flag, or 0.
uint8_t TRK_MapShortCode(const uint8_t* digits, uint8_t* out, uint32_t size);
// The way back: a dial string to the short code j d1 d2 d3.
uint8_t TRK_UnmapDialString(const uint8_t* digits, uint8_t* out, uint32_t size);
// The short-number expansion and its reverse under the names the trunked
// application's numbering uses: the same operations, answering whether
// they succeeded.
bool TRK_ExpandShortNumber(const uint8_t* digits, uint8_t* out, uint32_t size);
bool TRK_ShortenNumber(const uint8_t* digits, uint8_t* out, uint32_t size);
// The same on ASCII digit texts; out empty on failure.
uint8_t TRK_UnmapDialText(const char* text, char* out, uint32_t size);
// The number conversion of the tail numbering (mode 8): the text form of
// the way back, a number to its short code. 1 on success (out holds the
// code), 0 otherwise (out empty).
uint32_t TRK_ConvertNumber(const char* text, char* out, uint32_t size);
// Past the code character at *cursor, count digit values form n: {2, 6}
// with the address {1, own prefix, 8120 + n} in the parser's call request;
// {1, 0} when short dialling is barred; {0, 0} when n is above the limit.
TRK_DialVerdict TRK_ParseShortIdent(const uint8_t** cursor, uint32_t count);
// Stores the id as setting 110, sends request 0x1C47 with the entry's texts
// and row (kind 4 with flag set, else 3) and dials the entry's text.
void TRK_DialQuickCallEntry(uint32_t id, uint8_t flag);
// The same without the setting: the trunked dial list entry at position
// (its number) is posted to the "PERS task" as request 0x1C47 of kind
// 3 + flag from the local node, and its text is handed to the trunked list
// as the dialled text.
void TRK_AnnounceListPosition(uint8_t position, uint8_t flag);

// ---- tests
// The table as at a start (loaded again on next use).
void TRK_DialResetForTest(void);
}
