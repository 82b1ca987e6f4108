// Radio view accessors: field reads and writes of the radio view records.
#include "mmi/uimmi_view.h"

#include <cstring>

#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_callview.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

// Record indexes are 0 or 1; anything else is a broken caller.
constexpr uint32_t kErrRecordIndex = UIMMI_ERR_NODE_NOT_READY;
// Text id looked up when the caller asks for list entry 6, which has no stored text of its own.
constexpr uint32_t kTextListEntry6 = 930;
// Entry number outside the four stored list entries (0..3); UIMMI_GetListText answers it from the
// text table.
constexpr uint32_t kListEntry6 = 6;
constexpr uint32_t kTextNoEntryName = 391;
constexpr uint32_t kTextNoRecordName = 619;
// A new level may lie up to this far below the recent samples and still be accepted; see
// UIMMI_GetSmoothedEntryLevel.
constexpr int16_t kLevelHoldMargin = 10;
// UIMMI_SetSelectionIndex narrows this to a byte while the readers compare against the full
// constant, so it has to fit in 8 bits or a cleared selection would not be recognised.
constexpr uint32_t kNoSelection = UIMMI_SELECT_INDEX_NONE;

// Extension record layout (a byte image; words big-endian).
constexpr uint32_t kExtWord = 180;
// Extension bytes are numbered from 1, so byte n sits at 184 + n - 1: byte 1 at 184, byte 5 at
// 188.
constexpr uint32_t kExtByte1 = 184;

// A record without a data block (modes 3, 4, 9) or a missing one reads as
// zeros rather than through a null pointer.
UIMMI_RadioData g_empty{};
// Static because UIMMI_GetListText hands out a pointer rather than filling a caller's buffer;
// lookups of entry 6 share these 38 bytes for all records.
char g_listText930[38];
const char kEmptyText[] = "";
// Nothing sets it yet: UIMMI_IsCurActivity2IfOption answers 0 while it is clear.
uint8_t g_optionByte = 0;
// Null means no observer. It is kept after the first pass over the list so that other code can
// fetch it with UIMMI_GetListObserver.
UIMMI_ListObserver* g_observer = nullptr;
// Only UIMMI_GetRecordMode answers with this; the mode guards inside this file use ModeOf, which
// gives UIMMI_SHARED_KIND_NONE instead.
uint32_t g_modeWithoutRecord = 0;  // tests of screens without records

// Null for index 0 or 1 is an ordinary result that callers have to check. Loops up to
// UIMMI_MAX_RECORDS come through here too, so raising that constant above 2 means changing this
// limit as well.
UIMMI_RadioRecord* Record(uint8_t index) {
    if (index > 1) SYSERR_Fatal(kErrRecordIndex, index, SYSERR_HERE());
    return UIMMI_GetRadioRecord(index);
}

// Reads through this need no null check. The reference for a record without data points at one
// shared object, so it must not be used for a write unless HasData or a mode guard has passed
// first.
UIMMI_RadioData& Data(uint8_t index) {
    UIMMI_RadioRecord* r = Record(index);
    if (r == nullptr || r->data == nullptr) {
        // Cleared on each miss because the reference is not const: anything written through an
        // earlier one would otherwise show up as data of a missing record.
        g_empty = UIMMI_RadioData{};
        return g_empty;
    }
    return *r->data;
}

// The data block for a write, null when the record has none.
UIMMI_RadioData* Writable(uint8_t index) {
    // Setters go through here instead of Data, so a write to a record without data is dropped and
    // does not land in the shared empty record.
    UIMMI_RadioRecord* r = Record(index);
    return r == nullptr ? nullptr : r->data;
}

// A missing record gives UIMMI_SHARED_KIND_NONE, not 0, because 0 is a real mode that the guards
// below accept.
uint32_t ModeOf(uint8_t index) {
    const UIMMI_RadioRecord* r = Record(index);
    return r == nullptr ? UIMMI_SHARED_KIND_NONE : r->mode;
}

// Needed before a read whenever zero has a meaning of its own, such as selection index 0 or a
// clear flag, since Data alone cannot tell a stored zero from a missing block.
bool HasData(uint8_t index) {
    const UIMMI_RadioRecord* r = Record(index);
    return r != nullptr && r->data != nullptr;
}

// Guard for the call, caller, talker and identity fields. A true result also proves that the data
// block exists, so the caller may use Data directly.
bool IsMode02(uint8_t index) {
    const uint32_t m = ModeOf(index);
    return (m == 0 || m == 2) && HasData(index);
}

// Like IsMode02 but lets mode 1 through as well; it guards the party text and notice flag 1.
bool IsMode012(uint8_t index) {
    const uint32_t m = ModeOf(index);
    return m <= 2 && HasData(index);
}

// Passes the current index straight to the lookup without the range check in Record; callers have
// to handle null.
UIMMI_RadioRecord* CurrentEntry() { return UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex()); }

// Null covers both no current record and a current record without data. The getters for the
// current record turn it into 0, false or null.
UIMMI_RadioData* CurrentData() {
    UIMMI_RadioRecord* r = CurrentEntry();
    return r == nullptr ? nullptr : r->data;
}

// Copies at most `limit` characters of src (stopping at its NUL) into a
// buffer of `size` bytes, always terminated.
void CopyText(char* dst, uint32_t size, const char* src, uint32_t limit) {
    // With no room even for the terminator, nothing is written at all; this also keeps size - 1
    // below from wrapping round.
    if (dst == nullptr || size == 0) return;
    uint32_t n = 0;
    // One byte is reserved for the NUL. A size of 8 with a limit of 20 keeps 7 characters; a size
    // of 32 with the same limit keeps 20.
    const uint32_t keep = size - 1 < limit ? size - 1 : limit;
    // The count is tested before src[n] is read, so a source that fills its field without a NUL is
    // not read past the limit.
    while (n < keep && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// The array size comes from the field's type, so longer text is cut to N - 1 characters. Null text
// is stored as kEmptyText.
template <size_t N>
void SetField(char (&field)[N], const char* text) {
    CopyText(field, N, text == nullptr ? kEmptyText : text, N - 1);
}

// The copy is bounded by both the field and the caller's buffer, whichever is smaller. A null
// buffer is ignored by CopyText.
template <size_t N>
void GetField(const char (&field)[N], char* buffer, uint32_t size) {
    CopyText(buffer, size, field, N - 1);
}

// Copies a field whole into a buffer the caller sized for it.
template <size_t N>
uint32_t CopyWhole(const char (&field)[N], char* buffer) {
    // The buffer is taken to be at least N bytes, as no size is passed to check it. It must not be
    // null, because strlen reads it afterwards; callers that allow null test for it first.
    CopyText(buffer, N, field, N - 1);
    return static_cast<uint32_t>(std::strlen(buffer));
}

// Leads to the extension of a given record; the current record's extension comes from
// UIMMI_GetCurExtension instead.
const uint8_t* Extension(uint8_t index) { return Data(index).extension; }

// n counts from 1; passing 0 would read the last byte of the word at 180..183. A null extension
// reads as 0.
uint8_t ExtByte(const uint8_t* ext, uint32_t n) { return ext == nullptr ? 0 : ext[kExtByte1 + n - 1]; }
// Decoded big-endian, so bits 0 and 1 tested by the callers lie in the last byte, at offset 183.
uint32_t ExtWord(const uint8_t* ext) { return ext == nullptr ? 0 : be::Get32(ext + kExtWord); }

// Reduces an entry kind to the 0 or 1 the list observer receives: kinds 3, 5, 9 and 10 give 1, the
// rest 0.
uint8_t KindTest(uint32_t kind) { return (kind == 3 || kind == 5 || kind == 9 || kind == 10) ? 1 : 0; }

}  // namespace

extern "C" {

// ---- plain getters

uint32_t UIMMI_GetHoldOn(uint8_t i) { return Data(i).holdOn; }
// A 0 from these getters can mean a stored 0 or a record without data; a caller that must tell
// them apart needs another check. Narrow fields are widened to 32 bits.
uint32_t UIMMI_GetNoticeDataFlag(uint8_t i) { return Data(i).noticeDataFlag; }
uint32_t UIMMI_GetNoticeFlag12(uint8_t i) { return Data(i).noticeFlag12; }
uint32_t UIMMI_GetCbaByteA(uint8_t i) { return Data(i).cbaByteA; }
uint32_t UIMMI_GetCbaByteB(uint8_t i) { return Data(i).cbaByteB; }
uint32_t UIMMI_GetCbaByteC(uint8_t i) { return Data(i).cbaByteC; }
uint32_t UIMMI_GetCbaByteD(uint8_t i) { return Data(i).cbaByteD; }
uint32_t UIMMI_GetCceBit4(uint8_t i) { return Data(i).cceBit4; }
uint32_t UIMMI_GetCbbWordA(uint8_t i) { return Data(i).cbbWordA; }
uint32_t UIMMI_GetCbbWordB(uint8_t i) { return Data(i).cbbWordB; }
uint32_t UIMMI_GetCbbWordC(uint8_t i) { return Data(i).cbbWordC; }
uint32_t UIMMI_GetCbbHalf(uint8_t i) { return Data(i).cbbHalf; }
uint32_t UIMMI_GetCbaWordA(uint8_t i) { return Data(i).cbaWordA; }
uint32_t UIMMI_GetCbaWordB(uint8_t i) { return Data(i).cbaWordB; }
uint32_t UIMMI_GetCbaWordC(uint8_t i) { return Data(i).cbaWordC; }
uint32_t UIMMI_GetSelectOptionB(uint8_t i) { return Data(i).selectOptionB; }
uint32_t UIMMI_GetNoticeFlag0(uint8_t i) { return Data(i).noticeFlag0; }
uint32_t UIMMI_GetNoticeFlag2(uint8_t i) { return Data(i).noticeFlag2; }
uint32_t UIMMI_GetNoticeFlag11(uint8_t i) { return Data(i).noticeFlag11; }
uint32_t UIMMI_GetNoticeFlag23(uint8_t i) { return Data(i).noticeFlag23; }
uint32_t UIMMI_GetMode0BKind4(uint8_t i) { return Data(i).mode0BKind4; }
uint32_t UIMMI_GetCceBit1(uint8_t i) { return Data(i).cceBit1; }
uint32_t UIMMI_GetCd2Byte(uint8_t i) { return Data(i).cd2Byte; }
uint32_t UIMMI_GetActiveEntry(uint8_t i) { return Data(i).activeEntry; }
uint32_t UIMMI_GetPartyId(uint8_t i) { return Data(i).partyId; }
uint32_t UIMMI_GetC82Half(uint8_t i) { return Data(i).c82Half; }
// Answers only whether the word is set, as 0 or 1, unlike its neighbours, which return the stored
// value.
uint32_t UIMMI_GetC82Word(uint8_t i) { return Data(i).c82Word != 0 ? 1 : 0; }
uint32_t UIMMI_GetC82Byte(uint8_t i) { return Data(i).c82Byte; }
uint32_t UIMMI_GetC82Value(uint8_t i) { return Data(i).c82Value; }
uint32_t UIMMI_GetC82ByteB(uint8_t i) { return Data(i).c82ByteB; }
uint32_t UIMMI_GetC82Kind(uint8_t i) { return Data(i).c82Kind; }
uint32_t UIMMI_GetC82HalfA(uint8_t i) { return Data(i).c82HalfA; }
uint32_t UIMMI_GetC82KindIs3(uint8_t i) { return Data(i).c82KindIs3; }
uint32_t UIMMI_GetC82ByteC(uint8_t i) { return Data(i).c82ByteC; }
uint32_t UIMMI_GetPresetWord(uint8_t i) { return Data(i).presetWord; }
uint32_t UIMMI_GetPopupValue(uint8_t i) { return Data(i).popupValue; }
uint32_t UIMMI_GetRecordActivityState(uint8_t i) { return Data(i).activityState; }
uint32_t UIMMI_GetViewValue(uint8_t i) { return Data(i).viewValue; }
uint32_t UIMMI_GetStatusWord(uint8_t i) { return Data(i).statusWord; }
uint32_t UIMMI_GetStatusByte(uint8_t i) { return Data(i).statusByte; }
uint32_t UIMMI_GetChanWordA(uint8_t i) { return Data(i).chanWordA; }
uint32_t UIMMI_GetChanWordB(uint8_t i) { return Data(i).chanWordB; }
uint32_t UIMMI_GetChanWordC(uint8_t i) { return Data(i).chanWordC; }
uint32_t UIMMI_GetChanWordD(uint8_t i) { return Data(i).chanWordD; }
uint32_t UIMMI_GetChanWordE(uint8_t i) { return Data(i).chanWordE; }
uint32_t UIMMI_GetChanByte(uint8_t i) { return Data(i).chanByte; }
uint32_t UIMMI_GetChanByteB(uint8_t i) { return Data(i).chanByteB; }
uint32_t UIMMI_GetChanByteC(uint8_t i) { return Data(i).chanByteC; }
uint32_t UIMMI_GetChanByteD(uint8_t i) { return Data(i).chanByteD; }
uint32_t UIMMI_GetChanByteE(uint8_t i) { return Data(i).chanByteE; }
uint32_t UIMMI_GetChanFlagBit0(uint8_t i) { return Data(i).chanFlagBit0; }
uint32_t UIMMI_GetChanFlagBit2(uint8_t i) { return Data(i).chanFlagBit2; }
uint32_t UIMMI_GetChanFlagBit3(uint8_t i) { return Data(i).chanFlagBit3; }
uint32_t UIMMI_GetChanCount(uint8_t i) { return Data(i).chanCount; }
uint32_t UIMMI_GetChanHalf(uint8_t i) { return Data(i).chanHalf; }
uint32_t UIMMI_GetZoneFlag(uint8_t i) { return Data(i).zoneFlag; }
uint32_t UIMMI_GetZoneHalf(uint8_t i) { return Data(i).zoneHalf; }
uint32_t UIMMI_GetD4bByteA(uint8_t i) { return Data(i).d4bByteA; }
uint32_t UIMMI_GetD4bByteB(uint8_t i) { return Data(i).d4bByteB; }
uint32_t UIMMI_GetIpAddressA(uint8_t i) { return Data(i).ipAddressA; }
uint32_t UIMMI_GetIpAddressB(uint8_t i) { return Data(i).ipAddressB; }
uint32_t UIMMI_GetD5fKind6(uint8_t i) { return Data(i).d5fKind6; }
uint32_t UIMMI_GetC65FlagA(uint8_t i) { return Data(i).c65FlagA; }
uint32_t UIMMI_GetC65FlagB(uint8_t i) { return Data(i).c65FlagB; }
uint32_t UIMMI_GetSelectByte(uint8_t i) { return Data(i).selectByte; }
uint32_t UIMMI_GetCallKindC(uint8_t i) { return Data(i).callKindC; }
uint32_t UIMMI_GetCallWordB(uint8_t i) { return Data(i).callWordB; }
uint32_t UIMMI_GetTalkerKind(uint8_t i) { return Data(i).talkerKind; }
uint32_t UIMMI_GetPartyNumber(uint8_t i) { return Data(i).partyNumber; }
uint32_t UIMMI_GetCallHalfA(uint8_t i) { return Data(i).callHalfA; }
uint32_t UIMMI_GetPartyHalf(uint8_t i) { return Data(i).partyHalf; }
uint32_t UIMMI_GetTalkerHalf(uint8_t i) { return Data(i).talkerHalf; }
uint32_t UIMMI_GetCallHalfB(uint8_t i) { return Data(i).callHalfB; }
uint32_t UIMMI_GetCallByteC(uint8_t i) { return Data(i).callByteC; }
// The data check comes first because the empty record would read as index 0, which looks like a
// real selection.
uint32_t UIMMI_GetRecordSelection(uint8_t i) { return HasData(i) ? Data(i).selectIndex : kNoSelection; }
uint8_t* UIMMI_GetExtension(uint8_t i) { return Data(i).extension; }
// A missing record reads as mode 0 here unless a test has set another value, so this result does
// not show that a record exists.
uint32_t UIMMI_GetRecordMode(uint8_t i) {
    const UIMMI_RadioRecord* r = Record(i);
    return r == nullptr ? g_modeWithoutRecord : r->mode;
}

// ---- plain setters

#define UIMMI_VIEW_SETTER(name, field, type)                                   \
    void name(uint8_t i, uint32_t value) {                                    \
        if (UIMMI_RadioData* d = Writable(i)) d->field = static_cast<type>(value); \
    }
// Each generated setter narrows the value to the field's type without a range check: 300 given to
// UIMMI_SetCbaByteB is stored as 44. Without a data block the call does nothing.
UIMMI_VIEW_SETTER(UIMMI_SetC82Kind, c82Kind, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetC82HalfA, c82HalfA, uint16_t)
UIMMI_VIEW_SETTER(UIMMI_SetC82KindIs3, c82KindIs3, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetC82ByteC, c82ByteC, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetC83Word, c83Word, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetC82Value, c82Value, uint16_t)
UIMMI_VIEW_SETTER(UIMMI_SetPopupValue, popupValue, uint16_t)
UIMMI_VIEW_SETTER(UIMMI_SetCbaByteB, cbaByteB, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetCceBit4, cceBit4, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetMode0BValue, mode0BValue, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetLinkState, linkState, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetIpAddressA, ipAddressA, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetIpAddressB, ipAddressB, uint32_t)
UIMMI_VIEW_SETTER(UIMMI_SetSelectionIndex, selectIndex, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetSelectByte, selectByte, uint8_t)
UIMMI_VIEW_SETTER(UIMMI_SetM1WordB, m1WordB, uint32_t)
#undef UIMMI_VIEW_SETTER

void UIMMI_ClearRecordSelection(uint8_t i) { UIMMI_SetSelectionIndex(i, kNoSelection); }

// Unlike the generated setters, a call in the wrong mode is reported, with the mode and the
// refused value, and not just dropped.
void UIMMI_SetNoticeFlag1(uint8_t i, uint32_t value) {
    if (!IsMode012(i)) {
        SYSERR_Report(UIMMI_ERR_NOTICE_FLAG1_MODE, SYSERR_HERE(), ModeOf(i), value);
        return;
    }
    // Data can be written through here because IsMode012 has already shown that the block exists.
    Data(i).noticeFlag1 = static_cast<uint8_t>(value);
}

// Outside mode 1 the value is dropped without a report; UIMMI_GetM1Word applies the same mode rule
// when reading.
void UIMMI_SetM1Word(uint8_t i, uint32_t value) {
    if (ModeOf(i) == 1 && HasData(i)) Data(i).m1Word = value;
}

// Sets index, text and value together. UIMMI_ClearRecordSelection changes only the index, so the
// old text and value stay behind and readers must test the index first, as UIMMI_GetSelection
// does.
void UIMMI_SetSelection(uint8_t i, uint8_t selectIndex, const char* text, uint32_t value) {
    UIMMI_RadioData* d = Writable(i);
    if (d == nullptr) return;
    d->selectIndex = selectIndex;
    SetField(d->selectText, text);
    d->selectValue = value;
}

// ---- texts

void UIMMI_SetD4bText(uint8_t i, const char* text) {
    if (UIMMI_RadioData* d = Writable(i)) SetField(d->d4bText, text);
}
void UIMMI_GetD4bText(uint8_t i, char* buffer, uint32_t size) { GetField(Data(i).d4bText, buffer, size); }
void UIMMI_GetCbaText(uint8_t i, char* buffer, uint32_t size) { GetField(Data(i).cbaText, buffer, size); }
void UIMMI_SetUnitName(uint8_t i, const char* text) {
    if (UIMMI_RadioData* d = Writable(i)) SetField(d->unitName, text);
}
// Returns a pointer into the record, not a copy, so a later UIMMI_SetUnitName changes what the
// caller sees. Writable is used so that the pointer never leads into the shared empty record.
const char* UIMMI_GetUnitName(uint8_t i) {
    UIMMI_RadioData* d = Writable(i);
    return d == nullptr ? kEmptyText : d->unitName;
}
void UIMMI_GetChanName(uint8_t i, char* buffer, uint32_t size) { GetField(Data(i).chanName, buffer, size); }
// This and the two zone getters below return the copied length and rely on the buffer being as
// large as the field.
uint32_t UIMMI_GetC46TextA(uint8_t i, char* buffer) { return CopyWhole(Data(i).c46TextA, buffer); }
uint32_t UIMMI_GetZoneText(uint8_t i, char* buffer) { return CopyWhole(Data(i).zoneText, buffer); }
uint32_t UIMMI_GetZoneShort(uint8_t i, char* buffer) { return CopyWhole(Data(i).zoneShort, buffer); }

// A null buffer is allowed and only asks whether the text is present; the answer does not depend
// on how much fitted into the buffer.
bool UIMMI_GetC46TextB(uint8_t i, char* buffer, uint32_t size) {
    const UIMMI_RadioData& d = Data(i);
    if (buffer != nullptr) GetField(d.c46TextB, buffer, size);
    return d.c46TextB[0] != '\0';
}

// Null or empty text is refused first, so it cannot match a field that is itself empty. The
// comparison stops at the field's size, should the field lack a NUL.
bool UIMMI_IsC46TextC(uint8_t i, const char* text) {
    const UIMMI_RadioData& d = Data(i);
    return text != nullptr && text[0] != '\0' && std::strncmp(text, d.c46TextC, sizeof d.c46TextC) == 0;
}

// The output pointer is set on both paths, even when false is returned. False means either no data
// block or an empty text.
bool UIMMI_GetC82Text(uint8_t i, const char** text) {
    UIMMI_RadioData* d = Writable(i);
    if (d == nullptr) {
        *text = kEmptyText;
        return false;
    }
    *text = d->c82Text;
    return d->c82Text[0] != '\0';
}

void UIMMI_SetM1Text(uint8_t i, const char* text) {
    if (UIMMI_RadioData* d = Writable(i)) SetField(d->m1Text, text);
}
void UIMMI_GetM1Text(uint8_t i, char* buffer, uint32_t size) { GetField(Data(i).m1Text, buffer, size); }
void UIMMI_SetM1Short(uint8_t i, const char* text) {
    if (UIMMI_RadioData* d = Writable(i)) SetField(d->m1Short, text);
}
void UIMMI_GetM1Short(uint8_t i, char* buffer, uint32_t size) { GetField(Data(i).m1Short, buffer, size); }

// Returns false and leaves the buffer untouched outside modes 0 and 2, so the caller must not read
// it then.
bool UIMMI_GetIdentityText(uint8_t i, char* buffer) {
    if (!IsMode02(i)) return false;
    CopyWhole(Data(i).identityText, buffer);
    return true;
}

bool UIMMI_GetShortName(uint8_t i, char* buffer) {
    if (!IsMode02(i)) return false;
    const UIMMI_RadioData& d = Data(i);
    // The talker's name is preferred; the party's stands in while no talker is known.
    CopyWhole(d.talkerKind == UIMMI_TALKER_KIND_NONE ? d.partyShort : d.talkerShort, buffer);
    return true;
}

// Either output may be null if it is not wanted. Mode 1 is accepted here, unlike in the caller and
// identity getters.
bool UIMMI_GetPartyText(uint8_t i, char* buffer, uint32_t* id) {
    if (!IsMode012(i)) return false;
    const UIMMI_RadioData& d = Data(i);
    if (buffer != nullptr) CopyWhole(d.partyText, buffer);
    if (id != nullptr) *id = d.partyId;
    return true;
}

// On false both outputs keep their old contents. The text is cut to the caller's size, and the
// value pointer may be null.
bool UIMMI_GetSelection(uint8_t i, char* buffer, uint32_t size, uint32_t* value) {
    if (!HasData(i)) return false;
    const UIMMI_RadioData& d = Data(i);
    if (d.selectIndex == kNoSelection) return false;
    GetField(d.selectText, buffer, size);
    if (value != nullptr) *value = d.selectValue;
    return true;
}

// Returns the stored validity byte itself, so callers should test for nonzero and not compare with
// 1. At 0 neither output is written.
uint8_t UIMMI_GetCallerText(uint8_t i, char* buffer, uint32_t* number) {
    if (!IsMode02(i) || Data(i).callerValid == 0) return 0;
    const UIMMI_RadioData& d = Data(i);
    if (buffer != nullptr) CopyWhole(d.callerText, buffer);
    if (number != nullptr) *number = d.callerNumber;
    return d.callerValid;
}

// The alternative text has no validity mark of its own; it depends on the same callerValid byte as
// the caller text.
uint8_t UIMMI_GetAltText(uint8_t i, char* buffer) {
    if (!IsMode02(i) || Data(i).callerValid == 0) return 0;
    CopyWhole(Data(i).altText, buffer);
    return Data(i).callerValid;
}

// Only the low byte is handed out: a stored 0x1234 gives 0x34. The output is untouched when 0 is
// returned.
uint8_t UIMMI_GetAltHalf(uint8_t i, uint8_t* low) {
    if (!IsMode02(i) || Data(i).callerValid == 0) return 0;
    *low = static_cast<uint8_t>(Data(i).altHalf & 0xFF);
    return Data(i).callerValid;
}

const char* UIMMI_GetListText(uint8_t i, uint32_t entry) {
    // Tested before the range and data checks, so entry 6 gets its text even for a record without
    // data.
    if (entry == kListEntry6) return UIMMI_GetText(kTextListEntry6, g_listText930, sizeof g_listText930);
    if (entry > 3 || !HasData(i)) return kEmptyText;
    return Data(i).listEntries[entry].text;
}

// Entry 6 gets no special treatment here; like any entry above 3 it gives kEmptyText.
const char* UIMMI_GetListShownText(uint8_t i, uint32_t entry) {
    if (entry > 3 || !HasData(i)) return kEmptyText;
    return Data(i).listEntries[entry].shownText;
}

// The active entry is passed on unmasked, so an active entry of 6 reaches the fixed text; the
// signal entry readers mask it with 3 instead.
const char* UIMMI_GetActiveListText(uint8_t i) { return UIMMI_GetListText(i, Data(i).activeEntry); }

// Entries above 3, including 6, are reported and read as 0. A record without data also gives 0,
// but without a report.
uint32_t UIMMI_GetListId(uint8_t i, uint32_t entry) {
    if (entry > 3) {
        SYSERR_Report(UIMMI_ERR_LIST_ID_INDEX, SYSERR_HERE(), entry, i);
        return 0;
    }
    return Data(i).listEntries[entry].id;
}

void UIMMI_GetCurrentRecordName(char* buffer, uint32_t size) {
    const UIMMI_RadioData* d = CurrentData();
    // Any nonzero flag is enough to use the stored name, whereas UIMMI_IsD47Active asks for bit 0
    // and a nonzero kind.
    if (d != nullptr && d->d47Flag != 0) {
        GetField(d->d47Text, buffer, size);
        return;
    }
    UIMMI_GetText(kTextNoRecordName, buffer, size);
}

// ---- blocks

API_CallRecord UIMMI_GetCallRecord(uint8_t i) { return Data(i).callRecord; }

// The caller gets its own snapshot, which later changes to the record do not touch.
UIMMI_Block196 UIMMI_GetBlock196(uint8_t i) {
    UIMMI_Block196 copy;
    std::memcpy(copy.raw, Data(i).block196, sizeof copy.raw);
    return copy;
}

// Also true for a record without data, as its block reads as zeros.
bool UIMMI_IsBlock196Byte28Zero(uint8_t i) { return Data(i).block196[28] == 0; }

// ---- derived

bool UIMMI_HasD4bByteB(uint8_t i) { return Data(i).d4bByteB != 0; }
bool UIMMI_HasD4bInfo(uint8_t i) { return Data(i).d4bByteB != 0 || Data(i).d4bText[0] != '\0'; }
// With hold off the answer is true whatever the option holds, and so also for a record without
// data. With hold on only bit 0 counts: option 2 gives false, option 3 true.
bool UIMMI_GetHoldOption(uint8_t i) {
    const UIMMI_RadioData& d = Data(i);
    return d.holdOn != 0 ? (d.holdOption & 1) != 0 : true;
}

// Returns the stored value of the first record that has hold on, so record 0 wins over record 1; 0
// means none has.
uint8_t UIMMI_AnyHoldOn(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (HasData(i) && Data(i).holdOn != 0) return Data(i).holdOn;
    }
    return 0;
}

// Passes over records whose mode0BKind4 is set. If record 0 is on hold with that flag and record 1
// is on hold without it, record 1's value is returned.
uint8_t UIMMI_AnyHoldOnFree(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (HasData(i) && Data(i).holdOn != 0 && Data(i).mode0BKind4 == 0) return Data(i).holdOn;
    }
    return 0;
}

uint8_t UIMMI_AnyHoldCode(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (!HasData(i)) continue;
        const UIMMI_RadioData& d = Data(i);
        // A record on hold with code 0 does not end the search, so a 0 result means that no record
        // supplied a code.
        if (d.holdOn != 0 && d.holdCode != 0 && d.mode0BKind4 == 0) return d.holdCode;
    }
    return 0;
}

// The mask with 3 keeps the index inside the four entries whatever activeEntry holds: 3 stays 3,
// and 6 would read entry 2.
uint8_t UIMMI_GetActiveEntryFlagA(uint8_t i) { return Data(i).entryFlagA[Data(i).activeEntry & 3]; }
uint8_t UIMMI_GetActiveEntryFlagB(uint8_t i) { return Data(i).entryFlagB[Data(i).activeEntry & 3]; }
uint32_t UIMMI_GetActiveEntryValue(uint8_t i) { return Data(i).entries[Data(i).activeEntry & 3].value; }
bool UIMMI_IsActiveEntryValue5(uint8_t i) { return UIMMI_GetActiveEntryValue(i) == 5; }
bool UIMMI_IsFirstEntryActive(uint8_t i) { return Data(i).activeEntry == 0; }

// Kind 3 gives class 0, kind 5 class 2 and the rest class 1. A record without data reads as kind 0
// and so gives class 1.
uint32_t UIMMI_GetRecordEntryClass(uint8_t i) {
    const uint32_t kind = Data(i).entryKind[Data(i).activeEntry & 3];
    if (kind == 3) return 0;
    if (kind == 5) return 2;
    return 1;
}

// Returns the active entry's details and a level that is held against sudden drops during a call.
// Each call adds a sample, even with a null level pointer, so the calling rate sets how long a
// drop is held. The history is not selected by record index, so calls for both records share it.
void UIMMI_GetSmoothedEntryLevel(uint8_t i, int16_t* level, char* name, uint32_t size, uint16_t* half,
                                 uint8_t* flag) {
    const UIMMI_RadioData& d = Data(i);
    const UIMMI_SignalEntry& e = d.entries[d.activeEntry & 3];
    if (half != nullptr) *half = e.value2;
    if (flag != nullptr) *flag = e.flag;
    if (name != nullptr) {
        if (e.name[0] != '\0') {
            GetField(e.name, name, size);
        } else {
            // An entry without a name gets the fixed text, so the buffer is filled either way.
            UIMMI_GetText(kTextNoEntryName, name, size);
        }
    }
    int16_t* ring = UIMMI_GetLevelHistory();
    uint8_t* ringIndex = UIMMI_GetLevelRingIndex();
    int16_t* held = UIMMI_GetHeldLevel();
    const int16_t c = e.level;
    // The sample goes in before the comparison, replacing the oldest of three. The stored index
    // has to be 0..2 on entry and steps 0, 1, 2, 0.
    ring[*ringIndex] = c;
    *ringIndex = static_cast<uint8_t>((*ringIndex + 1) % 3);
    bool steady = true;
    for (int k = 0; k < 3; ++k) {
        // With -80 and -82 in the ring, a new -95 is below -90 and counts as a drop, while -88
        // passes. After two more samples of -95 the ring holds only -95 and the drop is accepted.
        // Rises pass at once.
        if (c < ring[k] - kLevelHoldMargin) steady = false;
    }
    // While call byte E is 0, which includes no active call and modes other than 0 and 2, the new
    // level is taken without holding.
    if (UIMMI_GetCallByteE(i) == 0 || steady) *held = c;
    if (level != nullptr) *level = *held;
}

bool UIMMI_GetIdentityLow(uint8_t i, uint8_t* low) {
    if (!IsMode02(i)) return false;
    *low = static_cast<uint8_t>(Data(i).identity & 0xFF);
    return true;
}

// The order matters: the old identity has to be saved and compared before the new one overwrites
// it. Outside modes 0 and 2 only the identity and its text are stored.
void UIMMI_SetIdentity(uint8_t i, uint16_t identity, const char* text) {
    UIMMI_RadioData* d = Writable(i);
    if (d == nullptr) return;
    if (IsMode02(i)) {
        // With 5 stored and 7 arriving, previousIdentity becomes 5; if 7 arrives again it becomes
        // 7, so it holds the value before the last call, not the last different one.
        d->previousIdentity = d->identity;
        // The text is passed on only when the identity is unchanged; a changed identity passes
        // null.
        UIMMI_RefreshNameNotice(identity != d->identity ? nullptr : text);
    }
    d->identity = identity;
    SetField(d->identityText, text);
}

uint8_t UIMMI_GetPartyByteA(uint8_t i) { return ModeOf(i) == 0 && HasData(i) ? Data(i).partyByteA : 0; }
uint8_t UIMMI_IsCallActive(uint8_t i) { return IsMode02(i) ? Data(i).callActive : 0; }
// Nonzero only while a call is active; the level smoothing above uses it to decide whether to
// hold.
uint8_t UIMMI_GetCallByteE(uint8_t i) {
    return IsMode02(i) && Data(i).callActive != 0 ? Data(i).callByteE : 0;
}

uint8_t UIMMI_GetCallParty(uint8_t i, char* buffer, uint32_t* number) {
    if (!IsMode02(i) || Data(i).callActive == 0) return 0;
    const UIMMI_RadioData& d = Data(i);
    // The party is reported for call kind 1 even if a talker is known, and otherwise only while
    // there is no talker.
    if (d.callKindB == 1 || d.talkerKind == UIMMI_TALKER_KIND_NONE) {
        if (buffer != nullptr) CopyWhole(d.partyName, buffer);
        if (number != nullptr) *number = d.partyNumber;
        return 1;
    }
    if (buffer != nullptr) CopyWhole(d.talkerName, buffer);
    if (number != nullptr) *number = d.talkerNumber;
    // This path returns the stored callActive value while the party path returns 1, so callers
    // should test only for nonzero.
    return d.callActive;
}

// In mode 1 the answer is a fixed "no talker" and needs no data block. Other modes return false
// and leave the output untouched.
bool UIMMI_GetTalkerKindOf(uint8_t i, uint32_t* kind) {
    if (IsMode02(i)) {
        *kind = Data(i).talkerKind;
        return true;
    }
    if (ModeOf(i) == 1) {
        *kind = UIMMI_TALKER_KIND_NONE;
        return true;
    }
    return false;
}

// Follows the same mode rules as UIMMI_GetTalkerKindOf, with 0 as the fixed answer for mode 1.
bool UIMMI_GetCallByteBOf(uint8_t i, uint8_t* value) {
    if (IsMode02(i)) {
        *value = Data(i).callByteB;
        return true;
    }
    if (ModeOf(i) == 1) {
        *value = 0;
        return true;
    }
    return false;
}

uint8_t UIMMI_GetMode1NoticeFlag19(uint8_t i) { return ModeOf(i) == 1 ? Data(i).noticeFlag19 : 0; }
// The view state is not kept per record; only the mode test depends on the index.
bool UIMMI_IsMode1ViewActive(uint8_t i) { return ModeOf(i) == 1 && UIMMI_GetViewState() != 0; }
uint32_t UIMMI_GetM1Word(uint8_t i) { return ModeOf(i) == 1 ? Data(i).m1Word : 0; }
bool UIMMI_IsActivity2(uint8_t i) { return Data(i).activityState == 2; }
// One matching bit is enough, not the whole mask; a mask of 0 always gives false.
bool UIMMI_RecordHasFlagBits(uint8_t i, uint32_t mask) { return (Data(i).statusFlags & mask) != 0; }
bool UIMMI_HasStatusFlagBit6(uint8_t i) { return UIMMI_RecordHasFlagBits(i, 0x40); }
bool UIMMI_HasStatusFlagBit15(uint8_t i) { return (Data(i).statusFlags & 0x8000) != 0; }
bool UIMMI_IsChanCountSet(uint8_t i) { return Data(i).chanCount != 0; }
bool UIMMI_IsChanHalfSet(uint8_t i) { return Data(i).chanHalf != 0; }
// Any nonzero byte D counts, but only bit 0 of byte E: with D at 0, an E of 2 gives false and 3
// gives true.
bool UIMMI_GetChanByteDOrE(uint8_t i) {
    const UIMMI_RadioData& d = Data(i);
    return d.chanByteD != 0 ? true : (d.chanByteE & 1) != 0;
}
uint8_t UIMMI_GetExtByte1(uint8_t i) { return ExtByte(Extension(i), 1); }
uint8_t UIMMI_GetExtByte2(uint8_t i) { return ExtByte(Extension(i), 2); }
uint8_t UIMMI_GetExtByte3(uint8_t i) { return ExtByte(Extension(i), 3); }
bool UIMMI_GetExtWordBit0(uint8_t i) { return (ExtWord(Extension(i)) & 1) != 0; }
bool UIMMI_GetExtWordBit1(uint8_t i) { return (ExtWord(Extension(i)) & 2) != 0; }
uint8_t UIMMI_GetCurExtByte4(void) { return ExtByte(UIMMI_GetCurExtension(), 4); }
uint8_t UIMMI_GetCurExtByte5(void) { return ExtByte(UIMMI_GetCurExtension(), 5); }
bool UIMMI_IsD5fWord4(uint8_t i) { return Data(i).d5fWord == 4; }

bool UIMMI_AnyC94Clear(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        // Without the data check a missing block would read as a clear flag and make the answer
        // true.
        if (HasData(i) && Data(i).c94Flag == 0) return true;
    }
    return false;
}

uint8_t UIMMI_LastC63Byte(void) {
    uint8_t last = 0;
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        // There is no early exit, so record 1 wins when both bytes are set, the reverse of
        // UIMMI_AnyHoldOn.
        if (HasData(i) && Data(i).c63Byte != 0) last = Data(i).c63Byte;
    }
    return last;
}

uint32_t UIMMI_GetC63WordA(uint8_t i) { return HasData(i) ? Data(i).c63WordA : 0; }
bool UIMMI_IsC62Word1to4(uint8_t i) { return HasData(i) && Data(i).c62Word >= 1 && Data(i).c62Word <= 4; }
bool UIMMI_AnyC62Word1to4(void) { return UIMMI_IsC62Word1to4(0) || UIMMI_IsC62Word1to4(1); }

// Needs a nonzero kind and bit 0 of the flag. A flag of 2 is not active here, yet UIMMI_GetD47Half
// still returns its value.
bool UIMMI_IsD47Active(uint8_t i) {
    return UIMMI_IsRecordValid(i) && HasData(i) && Data(i).d47Kind != 0 && (Data(i).d47Flag & 1) != 0;
}
uint16_t UIMMI_GetD47Half(uint8_t i) {
    return UIMMI_IsRecordValid(i) && HasData(i) && Data(i).d47Flag != 0 ? Data(i).d47Half : 0;
}
// Answers more than whether the record is valid: it must also pass UIMMI_IsD47Active.
bool UIMMI_IsCurrentRecordValid(void) {
    return CurrentEntry() != nullptr && UIMMI_IsD47Active(UIMMI_GetCurrentRecordIndex());
}
uint16_t UIMMI_GetCurrentRecordValue(void) {
    return CurrentEntry() != nullptr ? UIMMI_GetD47Half(UIMMI_GetCurrentRecordIndex()) : 0;
}
// Accepts any nonzero flag and ignores the kind, so it can be true while
// UIMMI_IsCurrentRecordValid is false.
bool UIMMI_IsCurrentTimeZoneKnown(void) {
    const uint8_t i = UIMMI_GetCurrentRecordIndex();
    return CurrentEntry() != nullptr && UIMMI_IsRecordValid(i) && HasData(i) && Data(i).d47Flag != 0;
}
bool UIMMI_IsRecordOffsetInForce(uint8_t i) { return UIMMI_IsD47Active(i); }
// The stored half word is read as signed: 0xFFC4 gives -60. An inactive record gives 0, which
// looks the same as a real offset of 0, so use UIMMI_IsRecordOffsetInForce to tell them apart.
int16_t UIMMI_GetRecordOffset(uint8_t i) {
    return UIMMI_IsD47Active(i) ? static_cast<int16_t>(UIMMI_GetD47Half(i)) : 0;
}

uint8_t UIMMI_IsCurC70Two(void) {
    const UIMMI_RadioData* d = CurrentData();
    if (d != nullptr && d->c70Word == 2) return 1;
    // A selected node also gives 1, even when there is no current record.
    return UIMMI_HasSelectedNode() ? 1 : 0;
}

bool UIMMI_IsCurActivity2IfOption(void) {
    const UIMMI_RadioData* d = CurrentData();
    if (g_optionByte == 0 || d == nullptr || d->presetWord != 1) return false;
    return d->activityState == 2;
}

// Records without data are passed over, so the answer is 1 when no record has data.
uint8_t UIMMI_AllLinkStates4(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (HasData(i) && Data(i).linkState != 4) return 0;
    }
    return 1;
}

// Puts the records that have data into state 2, after which UIMMI_AllLinkStates4 answers 0 until
// each of them reaches 4.
void UIMMI_SetAllLinkStates(void) {
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (HasData(i)) Data(i).linkState = 2;
    }
}

// The codes follow the mode up to 3, then differ: mode 4 gives 5, mode 5 gives 6 and mode 9 gives
// 4. A missing record and an unknown mode both give 0, the same as mode 0; only the unknown mode
// is reported.
uint32_t UIMMI_GetRecordTypeCode(uint8_t i) {
    const UIMMI_RadioRecord* r = Record(i);
    if (r == nullptr) return 0;
    switch (r->mode) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 5: return 6;
    case 9: return 4;
    default: SYSERR_Report(UIMMI_ERR_TYPE_CODE, SYSERR_HERE(), r->mode, i); return 0;
    }
}

// Registers the observer and at once calls it for the four entries of the current record, before
// returning. Null removes it. Without current data it stays registered but gets no calls here.
void UIMMI_SetListEntryObserver(UIMMI_ListObserver* observer) {
    g_observer = observer;
    if (observer == nullptr) return;
    const UIMMI_RadioData* d = CurrentData();
    if (d == nullptr) return;
    for (uint32_t e = 0; e < 4; ++e) {
        const UIMMI_ListEntry& le = d->listEntries[e];
        // The texts are passed as they lie in the record, not copied. The last argument is the
        // size of the shown text field, not the length of its text.
        observer(le.isActive, le.text, le.id, KindTest(d->entryKind[e]), le.shownText, sizeof le.shownText);
    }
}

UIMMI_ListObserver* UIMMI_GetListObserver(void) { return g_observer; }

// ---- the current record

uint8_t UIMMI_GetCurPartyIdLow(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : static_cast<uint8_t>(d->partyId & 0xFF);
}
uint8_t UIMMI_GetCurD07ByteA(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->d07ByteA;
}
uint32_t UIMMI_GetCurC63WordA(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->c63WordA;
}
uint32_t UIMMI_GetCurC63WordB(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->c63WordB;
}
uint8_t UIMMI_GetCurNoticeSeen21(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->noticeSeen21;
}
uint8_t UIMMI_GetCurNoticeFlag21(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? 0 : d->noticeFlag21;
}
// Gives direct access to the flags inside the record, so a caller's writes change it; null without
// current data.
uint8_t* UIMMI_GetCurOnceFlags(void) {
    UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? nullptr : d->onceFlags;
}
uint8_t* UIMMI_GetCurExtension(void) {
    UIMMI_RadioData* d = CurrentData();
    return d == nullptr ? nullptr : d->extension;
}
bool UIMMI_IsCurActivity1(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->activityState == 1;
}
// Looks at the activity state alone, without the option and preset word that
// UIMMI_IsCurActivity2IfOption also requires.
bool UIMMI_IsCurActivity2(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->activityState == 2;
}
bool UIMMI_IsCurC70One(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->c70Word == 1;
}
bool UIMMI_HasCurrentRecordSelection(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->selectIndex != kNoSelection;
}
bool UIMMI_HasCurD47Kind(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->d47Kind != 0;
}
bool UIMMI_IsCurD47KindAbove1(void) {
    const UIMMI_RadioData* d = CurrentData();
    return d != nullptr && d->d47Kind > 1;
}

// Resets only this file's own settings; the radio records and the level history keep their
// contents.
void UIMMI_ViewResetForTest(void) {
    g_observer = nullptr;
    g_optionByte = 0;
    g_modeWithoutRecord = 0;
}

// Changes what UIMMI_GetRecordMode reports for a missing record; the mode guards in this file do
// not see it.
void UIMMI_RecordModeSetForTest(uint32_t mode) { g_modeWithoutRecord = mode; }

}  // extern "C"
