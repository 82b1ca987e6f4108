// Detail information lines: the record a detail screen shows, which lines
// it gets and how each line is formatted, and which items of the detail
// screen's menus are offered for it.
//
// One record is kept (module state); a detail screen hands over a filled
// record with UIMMI_SetDetailRecord, asks UIMMI_BuildInfoLines for the list
// of line formatters and calls each formatter to fill one row. Everything
// runs in the "UIMMI_ENGINE task"; no lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>

// The detail record. Fields in record order; a screen fills a record of
// this layout and hands it over whole.
struct UIMMI_DetailRecord {
    uint32_t originCode;     // 49, 50 or 52 show the origin text
    uint32_t callState;      // 0..19
    uint32_t recordClass;    // 1 allows the default name
    uint32_t value;          // handed back to the screens
    uint32_t kind;           // 0 contact form, else a call form
    char heading[15];
    char origin[15];
    char name[63];           // shown in slices of 12 characters
    char additional[15];
    char formatArg[9];       // the argument of the group format text
    char identity[15];
    char multiLine[45];      // lines separated by "\n"
    uint8_t menuFlag;        // handed back to the menu tables
    uint8_t nameLength;
    uint32_t mode;           // 0..14
    uint32_t subMode;        // 0..4
    uint32_t contactType;    // 1 or 2
    uint32_t individualForm; // 1 = individual form
    uint8_t entryValid;
    uint16_t firstCount;
    uint16_t secondCount;
    uint8_t countsPresent;
    uint8_t measuredPresent;
    uint32_t measured1;      // millionths
    uint32_t measured2;      // millionths
    uint8_t extraLine;
    uint8_t valueKind;       // 0 or 1
    uint16_t valueField;     // 0xFFFF = none
    uint16_t numericValue;
    uint16_t level;          // 100 = full
    uint8_t locked;
    char group[15];
};

// One line formatter: fills buffer (bounded by size, always terminated).
using UIMMI_InfoLineFn = void (*)(char* buffer, size_t size);

inline constexpr uint32_t UIMMI_INFO_LINES_MAX = 15;
inline constexpr uint16_t UIMMI_DETAIL_NO_VALUE = 0xFFFF;

inline constexpr uint32_t UIMMI_ERR_INFO_LINES_FULL = 515;
inline constexpr uint32_t UIMMI_ERR_DETAIL_CALL_FORM = 217;
inline constexpr uint32_t UIMMI_ERR_DETAIL_MODE_TEXT = 258;
inline constexpr uint32_t UIMMI_ERR_DETAIL_COUNT_FORM = 451;
inline constexpr uint32_t UIMMI_ERR_DETAIL_MODE = 714;
inline constexpr uint32_t UIMMI_ERR_DETAIL_ITEM = 963;
inline constexpr uint32_t UIMMI_ERR_DETAIL_CONTACT_STATE = 992;
inline constexpr uint32_t UIMMI_ERR_DETAIL_CALL_STATE = 1039;
inline constexpr uint32_t UIMMI_ERR_DETAIL_CALL_MODE = 1114;

extern "C" {
// The record.
void UIMMI_SetDetailRecord(const UIMMI_DetailRecord* record);
void UIMMI_ClearDetailRecord(void);
UIMMI_DetailRecord* UIMMI_GetDetailRecord(void);

// The line list.
const UIMMI_InfoLineFn* UIMMI_BuildInfoLines(uint32_t* count);
void UIMMI_AddInfoLine(UIMMI_InfoLineFn formatter);
uint32_t UIMMI_GetInfoLineCount(void);

// Small accessors.
uint32_t UIMMI_GetInfoLinesMode(void);
bool UIMMI_IsDetailCallMode(void);
bool UIMMI_IsContactForm(void);
uint32_t UIMMI_GetDetailValue(void);
// The line module's value: the value the detail record hands back.
void UIMMI_SetInfoLineValue(uint32_t value);
uint32_t UIMMI_GetDetailCallState(void);
void UIMMI_ClearDetailCallState(void);
void UIMMI_SetDetailCallState(uint32_t state);
void UIMMI_SetDetailNumericValue(uint16_t value);
uint16_t UIMMI_GetDetailSecondCount(void);
bool UIMMI_DetailFlagSet(void);

// Menu items 320-322, 326, 327 and 338-341 of the detail screen.
bool UIMMI_IsDetailItemOffered(uint32_t item);

// Line formatters (handed out by UIMMI_BuildInfoLines; screens may also
// call them directly).
void UIMMI_InfoHeading(char* buffer, size_t size);
void UIMMI_InfoOrigin(char* buffer, size_t size);
void UIMMI_InfoNameSlice1(char* buffer, size_t size);
void UIMMI_InfoNameSlice2(char* buffer, size_t size);
void UIMMI_InfoNameSlice3(char* buffer, size_t size);
void UIMMI_InfoAdditional(char* buffer, size_t size);
void UIMMI_InfoGroup(char* buffer, size_t size);
void UIMMI_InfoIdentity(char* buffer, size_t size);
void UIMMI_InfoGroupArgument(char* buffer, size_t size);
void UIMMI_InfoFormattedGroup(char* buffer, size_t size);
void UIMMI_InfoNotValid(char* buffer, size_t size);
void UIMMI_InfoMode(char* buffer, size_t size);
void UIMMI_InfoCallForm(char* buffer, size_t size);
void UIMMI_InfoContactType(char* buffer, size_t size);
void UIMMI_InfoCountForm(char* buffer, size_t size);
void UIMMI_InfoSecondCount(char* buffer, size_t size);
void UIMMI_InfoNumericValue(char* buffer, size_t size);
void UIMMI_InfoFirstCountLine(char* buffer, size_t size);
void UIMMI_InfoSecondCountLine(char* buffer, size_t size);
void UIMMI_InfoValueLine(char* buffer, size_t size);
void UIMMI_InfoMeasured1(char* buffer, size_t size);
void UIMMI_InfoMeasured2(char* buffer, size_t size);
void UIMMI_InfoLevel(char* buffer, size_t size);
void UIMMI_InfoMultiLine1(char* buffer, size_t size);
void UIMMI_InfoMultiLine2(char* buffer, size_t size);
void UIMMI_InfoMultiLine3(char* buffer, size_t size);
void UIMMI_InfoExtraLine(char* buffer, size_t size);
void UIMMI_InfoValueHeading(char* buffer, size_t size);
void UIMMI_InfoDataLine(char* buffer, size_t size);
void UIMMI_InfoLockedLine(char* buffer, size_t size);
}  // extern "C"
