// Dial-string entries: the entry stack and its one string buffer.
// Runs in the "UIMMI_ENGINE task".
#include "mmi/uimmi_dial.h"

#include <array>
#include <cstring>
#include <string_view>

#include "gui/gui_screen_manager.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/uimmi_callview.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrStackFull = 244;
constexpr uint32_t kErrStaleBuffer = 136;
constexpr uint32_t kErrAbort = 831;
// The extra byte takes the terminator that UIMMI_FinishDialEntry writes at dialLength, which can
// be as large as UIMMI_DIAL_CHARS.
constexpr uint32_t kBufferBytes = UIMMI_DIAL_CHARS + 1;

// Module state.
char* dialBuffer = nullptr;
// This length, not a terminator, marks the end of the string. Rewinding only lowers it and leaves
// the old characters in the buffer.
uint8_t dialLength = 0;
std::array<UIMMI_DialEntry, UIMMI_DIAL_ENTRIES> dialEntries{};
uint8_t dialCount = 0;

struct DialCode {
    uint32_t item;
    uint32_t type;
};
// Several items may share a type, as 91 and 120 do. No type here may be 0, since
// UIMMI_ClassifyDialCode returns that for an unknown item.
constexpr DialCode kDialCodes[] = {
    {90, 4},  {91, 5},   {92, 1},   {93, 15},  {94, 2},   {96, 3},   {98, 12},
    {102, 11}, {120, 5}, {122, 10}, {416, 7}, {417, 8}, {418, 6}, {419, 9},
};

// The fixed text of a type whose digits are not used (null: not such a type).
const char* FixedText(uint32_t type) {
    switch (type) {
        case 6: return "*8*";
        case 7: return "*11*";
        case 8: return "*1*";
        case 9: return "*9*";
        case 14: return "*0";
        default: return nullptr;
    }
}

bool IsFinishingType(uint32_t type) {
    switch (type) {
        case 1: case 2: case 10: case 11: case 12: case 13: case 14: return true;
        default: return false;
    }
}

UIMMI_DialEntry* Current() { return dialCount == 0 ? nullptr : &dialEntries[dialCount - 1u]; }

// Takes an entry's text back out of the string.
void Rewind(const UIMMI_DialEntry& entry) { dialLength = dialBuffer != nullptr ? entry.start : 0; }

// Appends one piece at the end of the string.
bool Piece(const char* text, uint32_t length) { return UIMMI_AppendDial(dialLength, text, length); }
bool Piece(std::string_view text) { return Piece(text.data(), static_cast<uint32_t>(text.size())); }

}  // namespace

extern "C" {

void UIMMI_ResetDialEntries(void) {
    OS_Free(dialBuffer);
    dialBuffer = nullptr;
    dialLength = 0;
    dialEntries = {};
    dialCount = 0;
}

bool UIMMI_BeginDialEntry(uint32_t type) {
    if (dialCount >= UIMMI_DIAL_ENTRIES) {
        SYSERR_Report(kErrStackFull, SYSERR_HERE(), type, dialCount);
        return false;
    }
    // The string lives as long as the stack: allocated with the first entry, freed when the last
    // one ends.
    if (dialCount == 0) {
        if (dialBuffer != nullptr) {
            SYSERR_Report(kErrStaleBuffer, SYSERR_HERE(), type, dialLength);
            UIMMI_ResetDialEntries();
        }
        dialBuffer = static_cast<char*>(OS_Calloc(1, kBufferBytes));
        dialEntries = {};
        dialLength = 0;
    }
    // A new entry begins where the string ends now, so its text follows that of the entries below
    // it.
    UIMMI_DialEntry entry{1, type, dialLength, 0};
    if (type == 4 || type == 5) {
        // A nested entry of the same family rewrites the text of the last one.
        for (uint32_t i = 0; i < dialCount; ++i) {
            const UIMMI_DialEntry& earlier = dialEntries[i];
            if (earlier.active != 0 && (earlier.type == 4 || earlier.type == 5)) {
                // The loop runs on, so the newest open entry of type 4 or 5 wins. If a type 4
                // entry starts at 2, a type 5 entry above it also starts at 2. Taking over the
                // composed mark means that ending the upper entry removes the shared text even if
                // it was never composed itself.
                entry.start = earlier.start;
                entry.composed = earlier.composed;
            }
        }
    }
    dialEntries[dialCount++] = entry;
    return true;
}

bool UIMMI_ComposeDialString(const char* digits, uint8_t length) {
    UIMMI_DialEntry* entry = Current();
    // Nothing to compose counts as success; false is kept for a piece that cannot be appended or a
    // type without a text.
    if (entry == nullptr || entry->active == 0) return true;
    // The pieces are written from the entry's start, over an earlier text.
    Rewind(*entry);
    // Set before the pieces are written, so UIMMI_EndDialEntry also takes out a text that failed
    // halfway.
    entry->composed = 1;
    const uint32_t n = digits != nullptr ? length : 0;
    const uint32_t type = entry->type;
    if (const char* fixed = FixedText(type)) return Piece(fixed);
    switch (type) {
        case 3:
            if (!Piece("*0")) return false;
            // Digits that begin with 0 are left out: "12" gives "*012*", but "05" gives "*0*".
            if (n != 0 && digits[0] != '0' && !Piece(digits, n)) return false;
            return Piece("*");
        case 4:
        case 5:
            // Digits "12" give "*2*12*", and no digits give "*2**".
            return Piece("*2*") && (n == 0 || Piece(digits, n)) && Piece("*");
        case 1: case 2: case 10: case 11: case 12: case 13:
            return n == 0 || Piece(digits, n);
        default:
            return false;  // no text defined for the type
    }
}

void UIMMI_EndDialEntry(void) {
    UIMMI_DialEntry* entry = Current();
    if (entry == nullptr) return;
    // An entry that was not composed has no text to take back, so the string keeps its length.
    if (entry->composed != 0) Rewind(*entry);
    *entry = {};
    --dialCount;
    if (dialCount == 0) UIMMI_ResetDialEntries();
}

void UIMMI_FinishDialEntry(void) {
    // With no open entry the type is 0, which is not a finishing type either, so that case also
    // ends in the abort.
    if (!IsFinishingType(UIMMI_GetDialEntryType())) {
        UIMMI_AbortDialEntry();
        UIMMI_ResetDialEntries();
        return;
    }
    const bool single2 = UIMMI_IsSingleType2Entry();
    if (dialBuffer == nullptr) return;
    dialBuffer[dialLength] = '\0';
    // A lone "*" is not dialled; the entries are dropped and the request below is sent instead.
    if (dialLength == 1 && dialBuffer[0] == '*') {
        UIMMI_ResetDialEntries();
        GUI_ScheduleRedraw(0);
        UIMMI_RequestPers1C15On();
        return;
    }
    UIMMI_DialText(dialBuffer, single2 ? 1 : 0);
}

bool UIMMI_AppendDial(uint32_t position, const char* text, uint32_t length) {
    // Both values come from messages: compared in full width, never wrapped.
    if (dialBuffer == nullptr || text == nullptr) return false;
    if (position > UIMMI_DIAL_CHARS || length > UIMMI_DIAL_CHARS - position) return false;
    std::memcpy(dialBuffer + position, text, length);
    // The string now ends after this piece, even if it was longer: 2 characters written at
    // position 3 of a 10-character string leave a length of 5.
    dialLength = static_cast<uint8_t>(position + length);
    return true;
}

// No size is passed, so the caller's buffer must have room for UIMMI_DIAL_CHARS characters and the
// terminator.
uint8_t UIMMI_GetDialString(char* buffer) {
    if (dialBuffer == nullptr || dialLength == 0) {
        buffer[0] = '\0';
        dialLength = 0;
        return 0;
    }
    std::memcpy(buffer, dialBuffer, dialLength);
    buffer[dialLength] = '\0';
    return dialLength;
}

uint8_t UIMMI_DialSpaceLeft(void) { return static_cast<uint8_t>(UIMMI_DIAL_CHARS - dialLength); }

uint32_t UIMMI_GetDialEntryType(void) {
    const UIMMI_DialEntry* entry = Current();
    return entry != nullptr ? entry->type : 0;
}

bool UIMMI_HasDialEntry(void) { return dialCount != 0; }

bool UIMMI_IsSingleType2Entry(void) { return dialCount == 1 && dialEntries[0].type == 2; }

bool UIMMI_ClassifyDialCode(uint32_t item_id, uint32_t* type) {
    uint32_t found = 0;
    for (const DialCode& code : kDialCodes) {
        if (code.item == item_id) found = code.type;
    }
    // Also written when nothing was found, so the caller then reads type 0.
    if (type != nullptr) *type = found;
    return found != 0;
}

bool UIMMI_GetNodeDialEntryType(uint32_t node, uint32_t* type) { return UIMMI_ClassifyDialCode(node, type); }

void UIMMI_AbortDialEntry(void) {
    // Reported before the reset, which would clear the type and the length given here.
    SYSERR_Report(kErrAbort, SYSERR_HERE(), UIMMI_GetDialEntryType(), dialLength);
    UIMMI_ResetDialEntries();
    GUI_ScheduleRedraw(0);
}

void UIMMI_DialResetForTest(void) {
    dialBuffer = nullptr;
    dialLength = 0;
    dialEntries = {};
    dialCount = 0;
}

uint8_t UIMMI_DialEntryCountForTest(void) { return dialCount; }

UIMMI_DialEntry UIMMI_DialEntryForTest(uint32_t index) {
    return index < UIMMI_DIAL_ENTRIES ? dialEntries[index] : UIMMI_DialEntry{};
}

}  // extern "C"
