// Radio view accessors: the only way the rest of the MMI reads and writes
// the radio view records (uimmi_records.h).
//
// Most accessors take a record index (0 or 1; an index above 1 is a fatal
// stop) and expect the record and its data block to exist (modes 0..2),
// unless their comment says that they check the mode or the record. A
// second group works on the current record and answers a neutral value
// when there is none; a third combines fields or applies the record's mode.
// "Modes 0/2" below: the accessor answers 0 and leaves its outputs alone
// unless the record's mode is 0 or 2. Text getters copy with the bound the
// caller gives unless said otherwise. Everything runs in the
// "UIMMI_ENGINE task" and takes no lock; every accessor is a constant-time
// field access (the display calls them on each redraw).
#pragma once

#include <cstdint>

#include "mmi/uimmi_records.h"

// The 196-byte state block the application side reports with 0x1C2B.
struct UIMMI_Block196 {
    uint8_t raw[196];
};
static_assert(sizeof(UIMMI_Block196) == 196);

// Told of every list-entry update: (isActive, text, id, kind test, shown
// text, size of the shown text). The kind test is 1 when the entry's signal
// kind is 3, 5, 9 or 10.
typedef void UIMMI_ListObserver(uint8_t isActive, const char* text, uint32_t id, uint8_t kindTest,
                                const char* shownText, uint32_t shownSize);

inline constexpr uint32_t UIMMI_ERR_LIST_ID_INDEX = 2794;
inline constexpr uint32_t UIMMI_ERR_TYPE_CODE = 2372;
inline constexpr uint32_t UIMMI_ERR_NOTICE_FLAG1_MODE = 325;

extern "C" {
// ---- plain field getters: (index) -> the field widened to 32 bits
uint32_t UIMMI_GetHoldOn(uint8_t index);
uint32_t UIMMI_GetNoticeDataFlag(uint8_t index);
uint32_t UIMMI_GetNoticeFlag12(uint8_t index);
uint32_t UIMMI_GetCbaByteA(uint8_t index);
uint32_t UIMMI_GetCbaByteB(uint8_t index);
uint32_t UIMMI_GetCbaByteC(uint8_t index);
uint32_t UIMMI_GetCbaByteD(uint8_t index);
uint32_t UIMMI_GetCceBit4(uint8_t index);
uint32_t UIMMI_GetCbbWordA(uint8_t index);
uint32_t UIMMI_GetCbbWordB(uint8_t index);
uint32_t UIMMI_GetCbbWordC(uint8_t index);
uint32_t UIMMI_GetCbbHalf(uint8_t index);
uint32_t UIMMI_GetCbaWordA(uint8_t index);
uint32_t UIMMI_GetCbaWordB(uint8_t index);
uint32_t UIMMI_GetCbaWordC(uint8_t index);
uint32_t UIMMI_GetSelectOptionB(uint8_t index);
uint32_t UIMMI_GetNoticeFlag0(uint8_t index);
uint32_t UIMMI_GetNoticeFlag2(uint8_t index);
uint32_t UIMMI_GetNoticeFlag11(uint8_t index);
uint32_t UIMMI_GetNoticeFlag23(uint8_t index);
uint32_t UIMMI_GetMode0BKind4(uint8_t index);
uint32_t UIMMI_GetCceBit1(uint8_t index);
uint32_t UIMMI_GetCd2Byte(uint8_t index);
uint32_t UIMMI_GetActiveEntry(uint8_t index);
uint32_t UIMMI_GetPartyId(uint8_t index);
uint32_t UIMMI_GetC82Half(uint8_t index);
uint32_t UIMMI_GetC82Word(uint8_t index);  // 0/1: the word is non-zero
uint32_t UIMMI_GetC82Byte(uint8_t index);
uint32_t UIMMI_GetC82Value(uint8_t index);
uint32_t UIMMI_GetC82ByteB(uint8_t index);
uint32_t UIMMI_GetC82Kind(uint8_t index);
uint32_t UIMMI_GetC82HalfA(uint8_t index);
uint32_t UIMMI_GetC82KindIs3(uint8_t index);
uint32_t UIMMI_GetC82ByteC(uint8_t index);
uint32_t UIMMI_GetPresetWord(uint8_t index);
uint32_t UIMMI_GetPopupValue(uint8_t index);
uint32_t UIMMI_GetRecordActivityState(uint8_t index);
uint32_t UIMMI_GetViewValue(uint8_t index);
uint32_t UIMMI_GetStatusWord(uint8_t index);
uint32_t UIMMI_GetStatusByte(uint8_t index);
uint32_t UIMMI_GetChanWordA(uint8_t index);
uint32_t UIMMI_GetChanWordB(uint8_t index);
uint32_t UIMMI_GetChanWordC(uint8_t index);
uint32_t UIMMI_GetChanWordD(uint8_t index);
uint32_t UIMMI_GetChanWordE(uint8_t index);
uint32_t UIMMI_GetChanByte(uint8_t index);
uint32_t UIMMI_GetChanByteB(uint8_t index);
uint32_t UIMMI_GetChanByteC(uint8_t index);
uint32_t UIMMI_GetChanByteD(uint8_t index);
uint32_t UIMMI_GetChanByteE(uint8_t index);
uint32_t UIMMI_GetChanFlagBit0(uint8_t index);
uint32_t UIMMI_GetChanFlagBit2(uint8_t index);
uint32_t UIMMI_GetChanFlagBit3(uint8_t index);
uint32_t UIMMI_GetChanCount(uint8_t index);
uint32_t UIMMI_GetChanHalf(uint8_t index);
uint32_t UIMMI_GetZoneFlag(uint8_t index);
uint32_t UIMMI_GetZoneHalf(uint8_t index);
uint32_t UIMMI_GetD4bByteA(uint8_t index);
uint32_t UIMMI_GetD4bByteB(uint8_t index);
uint32_t UIMMI_GetIpAddressA(uint8_t index);
uint32_t UIMMI_GetIpAddressB(uint8_t index);
uint32_t UIMMI_GetD5fKind6(uint8_t index);
uint32_t UIMMI_GetC65FlagA(uint8_t index);
uint32_t UIMMI_GetC65FlagB(uint8_t index);
uint32_t UIMMI_GetSelectByte(uint8_t index);
uint32_t UIMMI_GetCallKindC(uint8_t index);
uint32_t UIMMI_GetCallWordB(uint8_t index);
uint32_t UIMMI_GetTalkerKind(uint8_t index);
uint32_t UIMMI_GetPartyNumber(uint8_t index);
uint32_t UIMMI_GetCallHalfA(uint8_t index);
uint32_t UIMMI_GetPartyHalf(uint8_t index);
uint32_t UIMMI_GetTalkerHalf(uint8_t index);
uint32_t UIMMI_GetCallHalfB(uint8_t index);
uint32_t UIMMI_GetCallByteC(uint8_t index);
uint32_t UIMMI_GetRecordSelection(uint8_t index);  // 255 = none
uint8_t* UIMMI_GetExtension(uint8_t index);
uint32_t UIMMI_GetRecordMode(uint8_t index);

// ---- plain setters: (index, value)
void UIMMI_SetC82Kind(uint8_t index, uint32_t value);
void UIMMI_SetC82HalfA(uint8_t index, uint32_t value);
void UIMMI_SetC82KindIs3(uint8_t index, uint32_t value);
void UIMMI_SetC82ByteC(uint8_t index, uint32_t value);
void UIMMI_SetC83Word(uint8_t index, uint32_t value);
void UIMMI_SetC82Value(uint8_t index, uint32_t value);
void UIMMI_SetPopupValue(uint8_t index, uint32_t value);
void UIMMI_SetCbaByteB(uint8_t index, uint32_t value);
void UIMMI_SetCceBit4(uint8_t index, uint32_t value);
void UIMMI_SetMode0BValue(uint8_t index, uint32_t value);
void UIMMI_SetLinkState(uint8_t index, uint32_t value);
void UIMMI_SetIpAddressA(uint8_t index, uint32_t value);
void UIMMI_SetIpAddressB(uint8_t index, uint32_t value);
void UIMMI_SetSelectionIndex(uint8_t index, uint32_t value);
void UIMMI_SetSelectByte(uint8_t index, uint32_t value);
void UIMMI_SetM1WordB(uint8_t index, uint32_t value);
void UIMMI_ClearRecordSelection(uint8_t index);
// Records of modes 0..2 only; others are reported (325).
void UIMMI_SetNoticeFlag1(uint8_t index, uint32_t value);
// Only for a record of mode 1.
void UIMMI_SetM1Word(uint8_t index, uint32_t value);
// The selection shown for a record: its entry index, text and value.
void UIMMI_SetSelection(uint8_t index, uint8_t selectIndex, const char* text, uint32_t value);

// ---- texts
void UIMMI_SetD4bText(uint8_t index, const char* text);
void UIMMI_GetD4bText(uint8_t index, char* buffer, uint32_t size);
void UIMMI_GetCbaText(uint8_t index, char* buffer, uint32_t size);
void UIMMI_SetUnitName(uint8_t index, const char* text);
const char* UIMMI_GetUnitName(uint8_t index);
void UIMMI_GetChanName(uint8_t index, char* buffer, uint32_t size);
// Buffers of at least 32 (c46TextA, zone text) or 15 (zone short) bytes:
// an empty buffer and 0 when the field is empty, else the text and its length.
uint32_t UIMMI_GetC46TextA(uint8_t index, char* buffer);
uint32_t UIMMI_GetZoneText(uint8_t index, char* buffer);
uint32_t UIMMI_GetZoneShort(uint8_t index, char* buffer);
// Bounded copy when a buffer is given; 1 when the text is not empty.
bool UIMMI_GetC46TextB(uint8_t index, char* buffer, uint32_t size);
bool UIMMI_IsC46TextC(uint8_t index, const char* text);
bool UIMMI_GetC82Text(uint8_t index, const char** text);
void UIMMI_SetM1Text(uint8_t index, const char* text);
void UIMMI_GetM1Text(uint8_t index, char* buffer, uint32_t size);
void UIMMI_SetM1Short(uint8_t index, const char* text);
void UIMMI_GetM1Short(uint8_t index, char* buffer, uint32_t size);
// Modes 0/2; the buffer holds 86 bytes.
bool UIMMI_GetIdentityText(uint8_t index, char* buffer);
// Modes 0/2: the party's short name while no talker is known, else the
// talker's; the buffer holds 15 bytes.
bool UIMMI_GetShortName(uint8_t index, char* buffer);
// Modes 0..2: the party text (45-byte buffer, may be null) and its id.
bool UIMMI_GetPartyText(uint8_t index, char* buffer, uint32_t* id);
// 0 without a selection; else the text, the value (may be null) and 1.
bool UIMMI_GetSelection(uint8_t index, char* buffer, uint32_t size, uint32_t* value);
// Modes 0/2 with a valid caller: the caller text (21-byte buffer, may be
// null), its number (may be null); returns the valid flag.
uint8_t UIMMI_GetCallerText(uint8_t index, char* buffer, uint32_t* number);
uint8_t UIMMI_GetAltText(uint8_t index, char* buffer);
uint8_t UIMMI_GetAltHalf(uint8_t index, uint8_t* low);
// Entry 6: UI text 930; entries 4, 5 and above: an empty text.
const char* UIMMI_GetListText(uint8_t index, uint32_t entry);
const char* UIMMI_GetListShownText(uint8_t index, uint32_t entry);
const char* UIMMI_GetActiveListText(uint8_t index);
uint32_t UIMMI_GetListId(uint8_t index, uint32_t entry);
// The current record's name (0x1D47) when it has one, else UI text 619.
void UIMMI_GetCurrentRecordName(char* buffer, uint32_t size);

// ---- the call record and the 196-byte block (copies)
API_CallRecord UIMMI_GetCallRecord(uint8_t index);
UIMMI_Block196 UIMMI_GetBlock196(uint8_t index);
bool UIMMI_IsBlock196Byte28Zero(uint8_t index);

// ---- derived
bool UIMMI_HasD4bByteB(uint8_t index);
bool UIMMI_HasD4bInfo(uint8_t index);
bool UIMMI_GetHoldOption(uint8_t index);
uint8_t UIMMI_AnyHoldOn(void);
uint8_t UIMMI_AnyHoldOnFree(void);
uint8_t UIMMI_AnyHoldCode(void);
uint8_t UIMMI_GetActiveEntryFlagA(uint8_t index);
uint8_t UIMMI_GetActiveEntryFlagB(uint8_t index);
uint32_t UIMMI_GetActiveEntryValue(uint8_t index);
bool UIMMI_IsActiveEntryValue5(uint8_t index);
bool UIMMI_IsFirstEntryActive(uint8_t index);
uint32_t UIMMI_GetRecordEntryClass(uint8_t index);
// The active signal entry's level, smoothed while a call is on: a level
// more than 10 below any of the last three keeps the held level.
void UIMMI_GetSmoothedEntryLevel(uint8_t index, int16_t* level, char* name, uint32_t size, uint16_t* half,
                                 uint8_t* flag);
bool UIMMI_GetIdentityLow(uint8_t index, uint8_t* low);
void UIMMI_SetIdentity(uint8_t index, uint16_t identity, const char* text);
uint8_t UIMMI_GetPartyByteA(uint8_t index);
uint8_t UIMMI_IsCallActive(uint8_t index);
uint8_t UIMMI_GetCallByteE(uint8_t index);
// Modes 0/2 with a call: the party (37-byte buffer) while the call kind B
// is 1 or no talker is known, else the talker.
uint8_t UIMMI_GetCallParty(uint8_t index, char* buffer, uint32_t* number);
bool UIMMI_GetTalkerKindOf(uint8_t index, uint32_t* kind);
bool UIMMI_GetCallByteBOf(uint8_t index, uint8_t* value);
uint8_t UIMMI_GetMode1NoticeFlag19(uint8_t index);
bool UIMMI_IsMode1ViewActive(uint8_t index);
uint32_t UIMMI_GetM1Word(uint8_t index);
bool UIMMI_IsActivity2(uint8_t index);
bool UIMMI_RecordHasFlagBits(uint8_t index, uint32_t mask);
bool UIMMI_HasStatusFlagBit6(uint8_t index);
bool UIMMI_HasStatusFlagBit15(uint8_t index);
bool UIMMI_IsChanCountSet(uint8_t index);
bool UIMMI_IsChanHalfSet(uint8_t index);
bool UIMMI_GetChanByteDOrE(uint8_t index);
uint8_t UIMMI_GetExtByte1(uint8_t index);
uint8_t UIMMI_GetExtByte2(uint8_t index);
uint8_t UIMMI_GetExtByte3(uint8_t index);
bool UIMMI_GetExtWordBit0(uint8_t index);
bool UIMMI_GetExtWordBit1(uint8_t index);
uint8_t UIMMI_GetCurExtByte4(void);
uint8_t UIMMI_GetCurExtByte5(void);
bool UIMMI_IsD5fWord4(uint8_t index);
bool UIMMI_AnyC94Clear(void);
uint8_t UIMMI_LastC63Byte(void);
uint32_t UIMMI_GetC63WordA(uint8_t index);
bool UIMMI_IsC62Word1to4(uint8_t index);
bool UIMMI_AnyC62Word1to4(void);
bool UIMMI_IsD47Active(uint8_t index);
uint16_t UIMMI_GetD47Half(uint8_t index);
bool UIMMI_IsCurrentRecordValid(void);
uint16_t UIMMI_GetCurrentRecordValue(void);
// The current record carries local-time information (0x1D47), in force or
// not; a record's local-time offset in force, and that offset in minutes
// (0 when not in force).
bool UIMMI_IsCurrentTimeZoneKnown(void);
bool UIMMI_IsRecordOffsetInForce(uint8_t index);
int16_t UIMMI_GetRecordOffset(uint8_t index);
uint8_t UIMMI_IsCurC70Two(void);
bool UIMMI_IsCurActivity2IfOption(void);
uint8_t UIMMI_AllLinkStates4(void);  // 1 with no records
void UIMMI_SetAllLinkStates(void);   // every record's link state back to 2
uint32_t UIMMI_GetRecordTypeCode(uint8_t index);
// Stores the observer and replays the current record's list entries to it.
void UIMMI_SetListEntryObserver(UIMMI_ListObserver* observer);

// ---- the current record (neutral value when there is none)
uint8_t UIMMI_GetCurPartyIdLow(void);
uint8_t UIMMI_GetCurD07ByteA(void);
uint32_t UIMMI_GetCurC63WordA(void);
uint32_t UIMMI_GetCurC63WordB(void);
uint8_t UIMMI_GetCurNoticeSeen21(void);
uint8_t UIMMI_GetCurNoticeFlag21(void);
uint8_t* UIMMI_GetCurOnceFlags(void);
uint8_t* UIMMI_GetCurExtension(void);
bool UIMMI_IsCurActivity1(void);
bool UIMMI_IsCurActivity2(void);
bool UIMMI_IsCurC70One(void);
bool UIMMI_HasCurrentRecordSelection(void);
bool UIMMI_HasCurD47Kind(void);
bool UIMMI_IsCurD47KindAbove1(void);

// The list observer in force (null when none).
UIMMI_ListObserver* UIMMI_GetListObserver(void);
// Tests: back to the power-on state of this module (observer, option byte).
void UIMMI_ViewResetForTest(void);
// Tests of screens without radio records: the mode UIMMI_GetRecordMode
// answers for an index that has no record (0 unless set).
void UIMMI_RecordModeSetForTest(uint32_t mode);
}
