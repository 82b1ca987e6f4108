// The radio view records' texts and positions as the displays read them.
#include "mmi/uimmi_record_texts.h"

#include <cstdio>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/util_text.h"

namespace {

// Answers the displays' questions about a radio record from the record's data block. Readers that
// fill a buffer empty it even when there is no block, then copy a bounded text into it, and
// whether that text is non-empty usually becomes the answer. Nothing is kept here: the record
// table owns the state, and selection texts, short names and list texts are fetched through other
// accessors. Callers therefore get a snapshot and must ask again after a record changes.
constexpr uint32_t kTextModeWord = 46;  // the operating mode's word, the trunked radio's identity before a channel
constexpr uint32_t kConventionalDb = 1;
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kPositions = 4;
constexpr uint32_t kDialTextBytes = 115;

// The record's data block, or null when the index has none.
const UIMMI_RadioData* DataOf(uint8_t record) {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(record);
    return r != nullptr ? r->data : nullptr;
}

// UINT32_MAX matches none of the record modes, so a test such as `== 1` fails for an absent
// record.
uint32_t ModeOf(uint8_t record) {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(record);
    return r != nullptr ? r->mode : UINT32_MAX;
}

// The identity texts are those of any record with a data block (modes
// 0..2); the screens choose by the record's mode themselves.
const UIMMI_RadioData* IdentityData(uint8_t record) { return DataOf(record); }

// The result tells whether the buffer now holds text, not whether all of it fitted. A null text
// counts as empty, and without a usable buffer nothing is written and the answer is false.
bool Copy(char* buffer, uint32_t size, const char* text) {
    if (buffer == nullptr || size == 0) return false;
    UTIL_StrCopyBounded(buffer, text != nullptr ? text : "", size);
    return buffer[0] != '\0';
}

void Clear(char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}

// Zeroes the counter word on success and failure alike and passes the result through, so a reader
// can finish in one return.
bool Answer(bool has, uint32_t* out) {
    if (out != nullptr) *out = 0;
    return has;
}

}  // namespace

extern "C" {

bool UIMMI_GetRecordDisplayText(uint8_t record, char* buffer, uint32_t size, uint32_t* out) {
    Clear(buffer, size);
    if (IdentityData(record) == nullptr) return Answer(false, out);
    // A true selection with an empty text still counts as no text, and so does a call without a
    // buffer.
    const bool has = UIMMI_GetSelection(record, buffer, size, nullptr) && buffer != nullptr && buffer[0] != '\0';
    return Answer(has, out);
}

bool UIMMI_GetRecordIdentityText1(uint8_t record, char* buffer, uint32_t* out) {
    const UIMMI_RadioData* d = IdentityData(record);
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    return Answer(d != nullptr && Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, d->identityText), out);
}

bool UIMMI_GetRecordIdentityText2(uint8_t record, char* buffer, uint32_t* out) {
    const UIMMI_RadioData* d = IdentityData(record);
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    return Answer(d != nullptr && Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, d->partyText), out);
}

bool UIMMI_GetRecordIdentityText3(uint8_t record, char* buffer, uint32_t* out) {
    const UIMMI_RadioData* d = IdentityData(record);
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    if (d == nullptr) return Answer(false, out);
    // A conventional record shows its channel entry's programmed name: the
    // channel report's party text is the DMR identity's digits on a digital
    // channel, not a name. The report's text stands in when the entry has
    // no name.
    if (!UIMMI_IsNotConventional() && DB_IsLoaded(kConventionalDb)) {
        uint32_t length = 0;
        // viewValue picks the channel entry to read. The length is required by the call but not
        // used, because the emptiness test below looks at the buffer itself.
        DB_ReadEntryText014900(d->viewValue, buffer, UIMMI_IDENTITY_TEXT_BYTES, &length);
        // Forces a terminator into byte 44, so the text ends inside the buffer even if the entry
        // fills all 45 bytes.
        buffer[UIMMI_IDENTITY_TEXT_BYTES - 1] = '\0';
    }
    // The order of the tests is the order of preference: chanName is copied only if the buffer is
    // still empty, and the mode word is fetched only if that copy gave nothing. A conventional
    // record with neither name stays empty and answers false.
    if (buffer[0] == '\0' && !Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, d->chanName) && UIMMI_IsNotConventional() &&
        DB_IsLoaded(kUiDb)) {
        UIMMI_GetText(kTextModeWord, buffer, UIMMI_IDENTITY_TEXT_BYTES);
    }
    return Answer(buffer[0] != '\0', out);
}

bool UIMMI_GetRecordIdentityDetail1(uint8_t record, char* buffer) {
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    if (IdentityData(record) == nullptr || buffer == nullptr) return false;
    // UIMMI_GetShortName takes no size, so it writes to a local array as large as the record's
    // 15-byte short names. The zero fill leaves an empty text if nothing is written.
    char name[15] = {};
    UIMMI_GetShortName(record, name);
    return Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, name);
}

bool UIMMI_GetRecordIdentityDetail2(uint8_t record, char* buffer) {
    const UIMMI_RadioData* d = IdentityData(record);
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    return d != nullptr && Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, d->unitName);
}

bool UIMMI_GetRecordIdentityDetail3(uint8_t record, char* buffer) {
    const UIMMI_RadioData* d = IdentityData(record);
    Clear(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    return d != nullptr && Copy(buffer, UIMMI_IDENTITY_TEXT_BYTES, d->zoneText);
}

uint8_t UIMMI_GetRecordNumber(uint8_t record, char* buffer, uint32_t size) {
    const UIMMI_RadioData* d = DataOf(record);
    Clear(buffer, size);
    if (d == nullptr) return 0;
    // Without a buffer the call still tells whether a number is stored, so a caller can test for
    // one without copying it.
    if (buffer == nullptr || size == 0) return d->c82Text[0] != '\0' ? 1 : 0;
    return Copy(buffer, size, d->c82Text) ? 1 : 0;
}

// Examples: 7 gives "7", 0x4005 gives "A5", 0x8010 gives "B16" and 0x5002 gives "X2". The prefix
// depends on the whole code, the digits only on the low 12 bits.
uint32_t UIMMI_FormatChannelCode(uint32_t code, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const uint32_t low = code & 0x0FFFu;
    int n;
    if (code >= 0x4000u && code <= 0x4FFFu) {
        n = std::snprintf(buffer, size, "A%u", static_cast<unsigned>(low));
    } else if (code >= 0x8000u && code <= 0x8FFFu) {
        n = std::snprintf(buffer, size, "B%u", static_cast<unsigned>(low));
    } else if (code > 0x0FFFu) {
        n = std::snprintf(buffer, size, "X%u", static_cast<unsigned>(low));
    } else {
        n = std::snprintf(buffer, size, "%u", static_cast<unsigned>(low));
    }
    if (n < 0) return 0;
    // snprintf returns the length the full text needs. When it was cut, the stored length is
    // reported instead: "A4095" with size 4 leaves "A40" and returns 3.
    return static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1;
}

void UIMMI_FormatRecordChannelText(uint8_t record, char* buffer, uint32_t size, uint32_t value) {
    const UIMMI_RadioData* d = DataOf(record);
    Clear(buffer, size);
    if (d == nullptr) return;
    // Zero means "no number" in both places, so a code of 0 leads to the tag and is never shown as
    // "0".
    const uint32_t code = value != 0 ? value : d->chanHalf;
    if (code != 0) {
        UIMMI_FormatChannelCode(code, buffer, size);
    } else {
        Copy(buffer, size, d->chanTag);
    }
}

void UIMMI_GetRecordStatusText(uint8_t record, char* buffer, uint32_t size) {
    const UIMMI_RadioData* d = DataOf(record);
    Clear(buffer, size);
    if (d != nullptr) Copy(buffer, size, d->c46TextA);
}

void UIMMI_CopyRecordShortText(uint8_t record, char* buffer, uint32_t size) {
    Clear(buffer, size);
    const UIMMI_RadioData* d = DataOf(record);
    if (d == nullptr) return;
    if (ModeOf(record) == 1) {
        Copy(buffer, size, d->m1Short);
        return;
    }
    char name[15] = {};
    if (IdentityData(record) != nullptr) UIMMI_GetShortName(record, name);
    Copy(buffer, size, name);
}

uint32_t UIMMI_GetRecordFlagWord(uint8_t record) {
    const UIMMI_RadioData* d = DataOf(record);
    return d != nullptr ? d->statusFlags : 0;
}

// Works from the index alone, so it answers 1 even when there is only one record; the readers here
// then find no data block.
uint8_t UIMMI_GetOtherRecordIndex(void) { return UIMMI_GetCurrentRecordIndex() == 0 ? 1 : 0; }

// There is no size parameter: the buffer must hold 115 bytes, although callerText itself can
// supply at most 20 characters.
uint32_t UIMMI_GetRecordDialText(uint8_t record, char* buffer) {
    if (buffer != nullptr) buffer[0] = '\0';
    const UIMMI_RadioData* d = IdentityData(record);
    // callerValid decides, not the text: whatever callerText holds without a valid caller is not
    // offered.
    if (d == nullptr || d->callerValid == 0) return 0;
    return Copy(buffer, kDialTextBytes, d->callerText) ? 1 : 0;
}

uint32_t UIMMI_GetRecordAltDialText(uint8_t record, char* buffer) {
    if (buffer != nullptr) buffer[0] = '\0';
    const UIMMI_RadioData* d = IdentityData(record);
    // The alternative hangs on the same flag, so it too disappears when the caller is no longer
    // valid.
    if (d == nullptr || d->callerValid == 0) return 0;
    return Copy(buffer, kDialTextBytes, d->altText) ? 1 : 0;
}

// Hands out a pointer, not a copy; an absent record gives an empty literal instead of null.
const char* UIMMI_GetRecordPositionName(uint8_t record, uint32_t position) {
    if (DataOf(record) == nullptr) return "";
    return UIMMI_GetListText(record, position);
}

const char* UIMMI_GetRecordPositionLabel(uint8_t record, uint32_t position) {
    if (DataOf(record) == nullptr) return "";
    return UIMMI_GetListShownText(record, position);
}

uint32_t UIMMI_GetRecordPositionKind(uint8_t record, uint32_t position) {
    const UIMMI_RadioData* d = DataOf(record);
    // The range test comes before the indexing, so position 4 or above gives 0 without touching
    // the array.
    return d != nullptr && position < kPositions ? d->entryKind[position] : 0;
}

// 0 is also a real position, so this answer alone does not show that a record exists.
uint32_t UIMMI_GetRecordCurrentPosition(uint8_t record) {
    const UIMMI_RadioData* d = DataOf(record);
    return d != nullptr ? d->activeEntry : 0;
}

uint8_t UIMMI_HasRecordExtraPosition(uint8_t record) {
    const UIMMI_RadioData* d = DataOf(record);
    return d != nullptr ? d->d5fKind6 : 0;
}

uint32_t UIMMI_IsRecordPositionFlagSet(uint8_t record) {
    const UIMMI_RadioData* d = DataOf(record);
    // The active entry is checked against the four positions before it is used as an index. The
    // flag byte is returned as stored, not reduced to 0 or 1.
    return d != nullptr && d->activeEntry < kPositions ? d->entryFlagA[d->activeEntry] : 0;
}

}  // extern "C"
