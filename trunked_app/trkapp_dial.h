// The trunked-mode application's dial operations that the trunking core's
// screen support and dial translation call: the dial parser and the
// address formatters, the numbering and short-dial settings of the
// selected entry (the network parameter cache's getters under the names
// the core uses), the translation-table loader, the quick-call entry's
// texts and row, and the dial parser's working call request. The others
// are least forms until the application is built: each records its call
// and answers with a value a test may set (the translation-table loader is
// the application's own: it reports no table). "PERS task" (the screens' task for the
// parser and formatters).
#pragma once

#include <cstdint>

// The numbering settings are the network parameter cache's.
#include "trunked_app/trkapp_netcache.h"
// TRKAPP_ParseDialledAddress is the dial front end's.
#include "trunked_app/dial/trkapp_dial_front.h"

// The trunked call-request record of the dial parser (a big-endian image).
inline constexpr uint32_t TRKAPP_CALL_REQUEST_SIZE = 1144;
inline constexpr uint32_t TRKAPP_CALL_REQUEST_ADDRESS_KIND = 8;  // u32
inline constexpr uint32_t TRKAPP_CALL_REQUEST_FORMAT = 12;       // u32
inline constexpr uint32_t TRKAPP_CALL_REQUEST_ADDRESS = 16;      // u32

// The translation table: 10 entries {lead digit, number, trail digit}.
inline constexpr uint32_t TRKAPP_TRANSLATION_ENTRIES = 10;
inline constexpr uint32_t TRKAPP_TRANSLATION_BYTES = 3 * TRKAPP_TRANSLATION_ENTRIES;

// The application's sub-address, the source of its requests.
inline constexpr uint8_t TRKAPP_SUB_ADDRESS = 0;

// Results of TRKAPP_ParseDialledAddress.
inline constexpr uint8_t TRKAPP_PARSE_NONE = 0;
inline constexpr uint8_t TRKAPP_PARSE_ADDRESS = 1;     // kinds 1..3
inline constexpr uint8_t TRKAPP_PARSE_EXCHANGE = 2;    // kinds 4..5
inline constexpr uint8_t TRKAPP_PARSE_LEFT_OVER = 3;   // a "*" or "#" remains

// The own address: format, own prefix, own ident.
using TRKAPP_OwnPrefixes = TRKAPP_Address;

extern "C" {
// ---- formatters: the number display's, in the argument order the
// trunking core's screens use (format = restricted, value = base, flag =
// individual, byte = two-digit flag)
void TRKAPP_FormatAddressText(uint16_t prefix, uint16_t ident, uint8_t format, uint16_t value, bool flag,
                              uint8_t byte_value, char* out, uint32_t size);
void TRKAPP_FormatDialText(uint16_t prefix, uint16_t ident, uint8_t format, uint32_t flags, uint16_t value,
                           uint8_t byte_value, char* out, uint32_t size);

// ---- numbering and short dialling
// The decimal value of count digit values; a count of 0 is a fatal stop.
uint16_t TRKAPP_DigitsToNumber(const uint8_t* digits, uint32_t count);
// The network's numbering scheme (TRKAPP_GetCfg017308).
uint8_t TRKAPP_GetNumberingMode(void);
// The own address (TRKAPP_GetOwnAddress).
TRKAPP_OwnPrefixes TRKAPP_GetOwnPrefixes(void);
// Short idents barred (TRKAPP_GetCfg018200) and the highest one
// (TRKAPP_GetCfg018201).
bool TRKAPP_IsShortDialDisabled(void);
uint8_t TRKAPP_GetShortDialLimit(void);
// The dial parser's range-check flag: set (1, its start value) while
// configuration checks apply, 0 during a trusted pass.
uint8_t TRKAPP_GetShortDialFlag(void);
// Zeroes the table (TRKAPP_TRANSLATION_BYTES) and answers 0: the
// application keeps no translation table.
uint8_t TRKAPP_LoadTranslationTable(uint8_t* table, uint32_t entries);

// ---- the quick-call entry
void TRKAPP_StoreSetting110(uint32_t id);
// The entry's name: TRKAPP_GetNameById (trkapp_config_access.h).
// The entry's linked text (copied to out, terminated; null when none).
const char* TRKAPP_GetEntryLinkedText(uint32_t id, char* out, uint32_t size, uint32_t* ref);
bool TRKAPP_FindEntryRowById(uint32_t id, uint16_t* row);
void TRKAPP_HandleDialledText(const char* text);

// ---- tests
// Null: the loader reports no table (as the application's). Otherwise it
// fills the table from these bytes and answers valid.
void TRKAPP_SetTranslationTableForTest(const uint8_t* table, uint8_t valid);
uint32_t TRKAPP_TranslationLoadsForTest(void);
// The quick-call entry's texts and row (null text: none).
void TRKAPP_SetEntryForTest(const char* name, const char* linked, uint16_t row);
// The last setting 110 and dialled text, and how many of each.
uint32_t TRKAPP_StoredSetting110ForTest(uint32_t* last);
uint32_t TRKAPP_DialledTextsForTest(const char** last);
// Notes a dialled text for the count above (the list handler calls it).
void TRKAPP_RecordDialledText(const char* text);
void TRKAPP_DialResetForTest(void);
}
