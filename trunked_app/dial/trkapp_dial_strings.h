// The dial-string parser: turns a dial string (digits, "*" and "#" from the
// keypad, a list, the application API or a data terminal) into the working
// call request and a two-word verdict. The grammar is data-driven: three
// tables of code rows and ten tables of number rows, each row carrying the
// dialling plans it applies to and the handler that builds the request.
// "PERS task"; not re-entrant (one working record, at most two passes).
#pragma once

#include <cstdint>

#include "trunked_app/dial/trkapp_call_request.h"

// Dial codes: digits 0..9, "*" and "#" (also the terminator).
inline constexpr uint8_t TRKAPP_CODE_STAR = 10;
inline constexpr uint8_t TRKAPP_CODE_HASH = 11;

// Plan bits (the network's dialling plan, one bit each).
inline constexpr uint8_t TRKAPP_PLAN_0x01 = 0x01;
inline constexpr uint8_t TRKAPP_PLAN_0x08 = 0x08;
inline constexpr uint8_t TRKAPP_PLAN_0x20 = 0x20;
inline constexpr uint8_t TRKAPP_PLAN_0x40 = 0x40;
inline constexpr uint8_t TRKAPP_PLAN_0x80 = 0x80;

// Verdict statuses.
inline constexpr uint32_t TRKAPP_VERDICT_INVALID = 0;
inline constexpr uint32_t TRKAPP_VERDICT_BARRED = 1;
inline constexpr uint32_t TRKAPP_VERDICT_REQUEST = 2;
inline constexpr uint32_t TRKAPP_VERDICT_LIST_REQUEST = 3;
inline constexpr uint32_t TRKAPP_VERDICT_LOCAL = 4;
inline constexpr uint32_t TRKAPP_VERDICT_SWITCH = 5;

// Longest text of the "*2*" form (the request's text field).
inline constexpr uint32_t TRKAPP_DIAL_TEXT_MAX = TRKAPP_REQ_TEXT_MAX;
// The expanded-text buffer: a stored dial string that replaced the dialled
// one (at most 137 characters, terminated).
inline constexpr uint32_t TRKAPP_EXPANDED_TEXT_BYTES = 138;

struct TRKAPP_DialResult {
    uint32_t status;  // TRKAPP_VERDICT_*
    uint32_t cls;     // class, or the local function code for status 4
};

// A row handler: the cursor stands on the last code of the matched row (code
// rows) or on the first digit of the element (number rows, whose length
// comes as well); it builds the working request and moves the cursor.
using TRKAPP_CodeHandler = TRKAPP_DialResult (*)(const uint8_t** cursor);
using TRKAPP_NumberHandler = TRKAPP_DialResult (*)(const uint8_t** cursor, uint8_t length);

struct TRKAPP_CodeRow {
    uint8_t planMask;
    TRKAPP_CodeHandler handler;
    uint8_t length;  // 1..5
    uint8_t codes[5];
};

struct TRKAPP_NumberRow {
    uint8_t planMask;
    TRKAPP_NumberHandler handler;  // null: the row gives {0, 0}
    uint8_t min[10];
    uint8_t max[10];
    uint8_t group[3];
};

struct TRKAPP_NumberTableEntry {
    uint8_t length;
    const TRKAPP_NumberRow* rows;
    uint8_t rowCount;
};

inline constexpr uint32_t TRKAPP_SERVICE_CODE_ROWS = 73;
inline constexpr uint32_t TRKAPP_HASH_CODE_ROWS = 24;
inline constexpr uint32_t TRKAPP_PREFIX_ROWS = 11;
inline constexpr uint32_t TRKAPP_NUMBER_TABLES = 10;

extern "C" {
extern const TRKAPP_CodeRow TRKAPP_ServiceCodeTable[TRKAPP_SERVICE_CODE_ROWS];
extern const TRKAPP_CodeRow TRKAPP_HashCodeTable[TRKAPP_HASH_CODE_ROWS];
extern const TRKAPP_CodeRow TRKAPP_PrefixTable[TRKAPP_PREFIX_ROWS];
extern const TRKAPP_NumberTableEntry TRKAPP_NumberTableIndex[TRKAPP_NUMBER_TABLES];

// Parses text into the working record and copies it to out (out may be the
// working record). An empty text leaves the working record alone.
TRKAPP_DialResult TRKAPP_ParseDial(const char* text, uint8_t trusted, TRKAPP_CallRequest* out);
// One pass over text (a third pass within one TRKAPP_ParseDial gives {0, 0}).
TRKAPP_DialResult TRKAPP_ParseCodes(const char* text, uint8_t trusted);
// The length of the element at codes (see the grammar): "*d" / "*dd" before
// "*" or "#" give 2 / 3; otherwise the count of leading digits, as a byte.
uint8_t TRKAPP_ElementLength(const uint8_t* codes);
// First row of table (rows long) for the current plan whose codes stand at
// *cursor; moves the cursor onto the row's last code.
bool TRKAPP_MatchCodeRow(const uint8_t** cursor, const TRKAPP_CodeRow* table, uint32_t rows, uint32_t* row);
TRKAPP_DialResult TRKAPP_MatchNumber(const uint8_t** cursor, uint8_t length);
TRKAPP_DialResult TRKAPP_ParseNumberElement(const uint8_t** cursor);
TRKAPP_DialResult TRKAPP_ParseWholeNumber(const uint8_t** cursor);
// The tail after a call prefix; the cursor stands on the prefix's "*".
TRKAPP_DialResult TRKAPP_ParseAfterPrefix(const uint8_t** cursor);

// The verdict of the dispatcher recall ("*0#") on the working record, for
// the numbering rules' dispatcher redirection.
TRKAPP_DialResult TRKAPP_DialDispatcherRecall(void);

// The working state, for the numbering rules and the dial front end.
TRKAPP_CallRequest* TRKAPP_GetWorkingRequest(void);
uint8_t TRKAPP_GetDialPlan(void);
// 1 while a trusted pass runs (configuration permission checks skipped).
uint8_t TRKAPP_IsDialTrusted(void);
// 1 while number-range checks apply (0 during a trusted pass).
uint8_t TRKAPP_GetRangeCheckFlag(void);
// The expanded-text buffer (empty when the parser used no stored string).
const char* TRKAPP_GetExpandedText(void);
void TRKAPP_ClearExpandedText(void);

// ---- tests
// Forgets the remembered last address and the pass state.
void TRKAPP_DialStringsResetForTest(void);
void TRKAPP_SetRangeCheckForTest(uint8_t flag);
}
