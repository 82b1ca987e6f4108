// Radio view records: the MMI's own model of the radio units it shows.
//
// The MMI follows at most two radio units (node ids 7..11; the local radio
// is node 8), each through one UIMMI_RadioRecord with a UIMMI_RadioData block
// that mirrors the unit's state as the application side reports it in
// group-0x1C messages. One record at a time is the current record: the one
// on the display. Records are created when the application side announces a
// unit (0x1C6A), switched by UIMMI_SwitchRecord and updated for every
// group-0x1C message that passes the signal filter. Everything here runs in
// the "UIMMI_ENGINE task"; no lock is taken. Records are never freed.
#pragma once

#include <cstddef>
#include <cstdint>

struct OS_Message;

// The 616-byte call record the application side reports with 0x1C1B.
struct API_CallRecord {
    uint8_t raw[616];
};
static_assert(sizeof(API_CallRecord) == 616);

inline constexpr uint32_t UIMMI_CALL_RECORD_CLEAR_OFFSET = 604;  // 16-bit field set to 0xFFFF on clear

inline constexpr uint8_t UIMMI_MAX_RECORDS = 2;
inline constexpr uint8_t UIMMI_NO_RECORD_INDEX = 2;  // "no record" for a record index
inline constexpr uint32_t UIMMI_SHARED_KIND_NONE = 11;
inline constexpr uint32_t UIMMI_SETTLE_MS = 1500;
inline constexpr uint8_t UIMMI_LOCAL_NODE = 8;
inline constexpr uint8_t UIMMI_SELECT_INDEX_NONE = 255;
inline constexpr uint32_t UIMMI_TALKER_KIND_NONE = 3;

// Error numbers of the record table.
inline constexpr uint32_t UIMMI_ERR_DUPLICATE_SLOT = 215;
inline constexpr uint32_t UIMMI_ERR_BAD_KIND = 292;
inline constexpr uint32_t UIMMI_ERR_MODE_MIX = 338;
inline constexpr uint32_t UIMMI_ERR_BAD_RECORD_MODE = 662;
inline constexpr uint32_t UIMMI_ERR_SELECT_INDEX = 750;
inline constexpr uint32_t UIMMI_ERR_SWITCH_NOT_READY = 827;
inline constexpr uint32_t UIMMI_ERR_NODE_NOT_READY = 938;
inline constexpr uint32_t UIMMI_ERR_HIDDEN_NOT_READY = 1000;
inline constexpr uint32_t UIMMI_ERR_LABEL_NOT_READY = 1106;
inline constexpr uint32_t UIMMI_ERR_SET_LABEL_NOT_READY = 1126;
inline constexpr uint32_t UIMMI_ERR_SHOW_MODE = 1228;

struct UIMMI_SignalEntry {
    int16_t level;
    char name[11];
    uint16_t value2;
    uint8_t flag;
    uint32_t value;
};

struct UIMMI_ListEntry {
    uint32_t id;
    char text[51];
    char shownText[54];  // a copy of text
    uint8_t isActive;
};

// The mirrored state of one radio unit. Texts are NUL-terminated and copies
// are bounded by the array sizes. Fields in declaration order.
struct UIMMI_RadioData {
    uint8_t holdOn, holdCode, holdOption;
    uint8_t selectOptionA;
    uint8_t noticeDataFlag;
    uint8_t entryFlagA[4];
    uint8_t noticeFlag12;
    uint8_t cbaByteA, cbaByteB, cceBit4, cbaByteC, cbaByteD;
    uint32_t cbbWordA, cbbWordB, cbbWordC;
    char cbaText[32];
    uint16_t cbbHalf;
    uint32_t cbaWordA, cbaWordB, cbaWordC;
    char unitName[31];
    uint32_t linkState;
    UIMMI_SignalEntry entries[4];
    uint8_t selectOptionB;
    uint8_t noticeFlag0;
    uint8_t mode0BKind7;
    uint32_t mode0BValue;
    uint8_t noticeFlag11;
    uint8_t c9eByte13, c9eByte16, c9dByte;
    uint32_t c9dWord;
    uint8_t mode0BKind4, cceBit5, cceBit1;
    // The 192-byte extension record every data block gets at creation.
    uint8_t* extension;
    uint8_t cd2Byte, noticeFlag1, noticeFlag4;
    uint32_t activeEntry;  // 0..3
    char partyText[45];
    uint32_t partyId;
    uint8_t partyByteA;
    uint16_t identity, previousIdentity;
    char identityText[86];
    uint8_t partyByteB;
    uint16_t c82Half;
    uint32_t activityState;
    uint32_t statusFlags;
    uint32_t statusWord;
    uint16_t viewValue;
    uint32_t chanWordA, chanWordB, chanWordC;
    uint8_t chanByte, chanFlagBit2, chanFlagBit0, chanFlagBit3;
    uint32_t chanWordD, chanWordE;
    char chanTag[4];
    char chanName[15];
    char c46TextA[32], c46TextB[32];
    uint8_t zoneFlag;
    char zoneText[32];
    char zoneShort[15];
    char c46TextC[32];
    uint8_t chanCount;  // at most 128
    uint8_t chanByteB;
    uint16_t chanHalf;
    uint16_t zoneHalf;
    uint8_t chanByteC;
    API_CallRecord callRecord;
    uint8_t block196[196];
    char d4bText[32];
    uint8_t d4bByteA;
    uint8_t d4bByteB;
    uint32_t entryKind[4];
    uint32_t c82Word;
    uint8_t c82Byte;
    uint16_t c82Value;
    char c82Text[21];
    uint8_t c82ByteB;
    uint32_t ipAddressA, ipAddressB;
    uint8_t noticeFlag19;
    uint8_t chanByteD, chanByteE;
    uint8_t entryFlagB[4];
    uint8_t onceFlags[6];
    uint32_t c70Word;
    uint8_t noticeSeen21, noticeFlag21, noticeFlag23;
    UIMMI_ListEntry listEntries[4];
    uint8_t d5fKind6;
    uint32_t d5fWord;
    uint8_t c94Flag;
    uint8_t c65FlagA, c65FlagB;
    uint8_t selectByte;
    uint8_t d07ByteA, d07ByteB;
    uint8_t d47Flag, d47Kind;
    char d47Text[15];
    uint16_t d47Half;
    uint32_t c63WordA, c63WordB, c62Word;
    uint8_t c63Byte;
    uint32_t c63WordC;
    // Call section: callActive .. callByteC.
    uint8_t callActive;
    uint16_t callHalfA, partyHalf, talkerHalf, callHalfB;
    uint32_t callKindC, callWordB;
    uint8_t callByteE;
    uint32_t callKindA, callKindB;
    uint32_t talkerKind;  // 1, 2, or 3 = none
    char partyName[37];
    uint32_t partyNumber;
    char partyShort[15];
    char talkerName[37];
    uint32_t talkerNumber;
    char talkerShort[15];
    uint8_t callByteB, callByteC;
    // End of the call section.
    uint8_t noticeFlag2;
    uint8_t statusByte;
    uint8_t noticeFlag16;
    uint8_t selectIndex;  // 255 = none
    char selectText[21];
    uint32_t selectValue;
    uint32_t c82Kind;
    uint16_t c82HalfA;
    uint8_t c82KindIs3;
    uint32_t c83Word;
    uint32_t presetWord;
    uint16_t popupValue;
    uint8_t c82ByteC;
    uint8_t callerValid, callerTag;
    char callerText[21];
    uint32_t callerNumber;
    uint16_t altHalf;
    char altText[21];
    // Mode-1 section: m1Word .. m1Tail.
    uint32_t m1Word, m1WordB;
    char m1Text[45];
    char m1Short[15];
    uint32_t m1Tail;
};
static_assert(sizeof(UIMMI_RadioData::callRecord) == 616);
static_assert(sizeof(UIMMI_RadioData::block196) == 196);

struct UIMMI_RadioRecord {
    uint32_t mode;           // 0, 1, 2, 3, 4 or 9
    UIMMI_RadioData* data;   // modes 0..2 only
    void* items;             // key table (16 key entries), modes 0..2
    uint32_t nodeId;         // node id of the unit's slot
    uint8_t slot;            // 1..5
    uint8_t isShown;         // 1 on the current record only
    char label[10];
    uint8_t joinFlag;
};

typedef void UIMMI_ListEntryObserver(uint8_t index);

extern "C" {
// Record table operations (indexes are 0 or 1).
void UIMMI_AddRadioRecord(uint8_t slot, uint32_t kind, uint8_t joinFlag);
uint8_t UIMMI_GetRadioRecordCount(void);
bool UIMMI_HasTwoRecords(void);
bool UIMMI_HasTwoRecordsAlt(void);  // the second, identical operation
bool UIMMI_IsRecordValid(uint8_t index);
uint8_t UIMMI_GetCurrentRecordIndex(void);
uint8_t UIMMI_GetCurrentSlot(void);
uint8_t UIMMI_GetRecordNodeId(uint8_t index);
bool UIMMI_FindRecordByNode(uint32_t nodeId, uint8_t* index);
bool UIMMI_IsFromKnownNode(const OS_Message* msg);
bool UIMMI_IsFromCurrentRecord(const OS_Message* msg);
bool UIMMI_GetShownNode(uint8_t* node);
bool UIMMI_NoRecordShown(void);
uint8_t UIMMI_FindHiddenRecord(void);
void UIMMI_GetRecordLabel(char* buffer, uint8_t index, uint32_t size);
void UIMMI_SetRecordLabel(const char* text, uint32_t nodeId);
void UIMMI_SelectRecord(uint8_t index);
void UIMMI_SwitchRecord(void);
void UIMMI_SwitchIfNotCurrent(uint8_t index);
uint32_t UIMMI_ShowRecord(uint8_t index);
void UIMMI_ForEachHiddenRecord(uint16_t value);
void UIMMI_RefreshShownNode(void);

// A 192-byte extension record from the checked heap with bytes 92..179
// zeroed (null when the heap is exhausted); every data block gets one.
inline constexpr uint32_t UIMMI_EXTENSION_BYTES = 192;
uint8_t* UIMMI_NewExtensionRecord(void);

// Access for the record accessors and the record update: the record at an
// index (null when absent) and the current record (null when none).
UIMMI_RadioRecord* UIMMI_GetRadioRecord(uint8_t index);
UIMMI_RadioRecord* UIMMI_GetCurrentRecord(void);
// Module state read by the record accessors.
uint32_t UIMMI_GetSharedKind(void);
bool UIMMI_AreRecordsReady(void);
bool UIMMI_IsSettleDone(void);
void UIMMI_SetListEntryObserverSlot(UIMMI_ListEntryObserver* observer);
UIMMI_ListEntryObserver* UIMMI_GetListEntryObserver(void);
// The level history of the active signal entry (ring of 3, ring index, held level).
int16_t* UIMMI_GetLevelHistory(void);
uint8_t* UIMMI_GetLevelRingIndex(void);
int16_t* UIMMI_GetHeldLevel(void);

// The module state as at start: no records, nothing shown.
void UIMMI_RecordsInit(void);
// Tests: back to the power-on state (records are leaked to the checked heap's
// reset, as on the radio they are never freed).
void UIMMI_RecordsResetForTest(void);
}
