// Detail information lines: the current detail record, its line list, the
// line formatters and the offered-item tests of the detail screen's menus.
// "UIMMI_ENGINE task" only.
#include "mmi/uimmi_detail.h"

#include <cstdio>
#include <cstring>

#include "gui/gui_format.h"
#include "mmi/standin_detail_override.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// A formatted text that did not fit is cut (snprintf keeps its start);
// an encoding failure leaves an empty text.
void Checked(int written, char* buffer) {
    // Writes to the buffer without knowing its size, so a caller must rule out a zero-sized buffer
    // before it gets here.
    if (written < 0) buffer[0] = '\0';
}

constexpr uint32_t kTextSize = 38;   // a text used inside a format: 37 characters
constexpr uint32_t kSliceChars = 12;
constexpr uint32_t kSlicesMax = 3;

// User-interface texts of the lines.
constexpr uint32_t kTextCallFormGroup = 67;
constexpr uint32_t kTextDefaultName = 87;
constexpr uint32_t kTextContactType2 = 236;
constexpr uint32_t kTextSubMode4 = 238;
constexpr uint32_t kTextMode4 = 367;
constexpr uint32_t kTextLevelFull = 590;
constexpr uint32_t kTextNotValid = 702;
constexpr uint32_t kTextContactType1 = 633;
constexpr uint32_t kTextMode2 = 634;
constexpr uint32_t kTextCallFormIndividual = 635;
constexpr uint32_t kTextFirstCount = 636;
constexpr uint32_t kTextSecondCount = 637;
constexpr uint32_t kTextValueKind0 = 643;
constexpr uint32_t kTextValueKind1 = 644;
constexpr uint32_t kTextMode3 = 645;
constexpr uint32_t kTextMeasured2 = 646;
constexpr uint32_t kTextMeasured1 = 647;
constexpr uint32_t kTextSubMode1 = 854;
constexpr uint32_t kTextSubMode2 = 855;
constexpr uint32_t kTextSubMode3 = 856;
constexpr uint32_t kTextExtraLine = 857;
constexpr uint32_t kTextLevel = 858;
constexpr uint32_t kTextValueHeading = 859;
constexpr uint32_t kTextDataLine = 878;
constexpr uint32_t kTextLockedLine = 880;
constexpr uint32_t kTextModes10And11 = 884;
constexpr uint32_t kTextCountForm = 885;
constexpr uint32_t kTextCountFormSecond = 886;
constexpr uint32_t kTextCountForm11 = 887;
constexpr uint32_t kTextGroupFormat = 935;
constexpr uint32_t kTextModes12To14 = 936;

// The record and the list built from it. The list holds function pointers, not texts, so a row
// formatted later reads the record as it is then. When the record is replaced, the list has to be
// built again to match it.
struct State {
    UIMMI_DetailRecord record{};
    UIMMI_InfoLineFn lines[UIMMI_INFO_LINES_MAX] = {};
    uint32_t count = 0;
};
State g;

// Builders and formatters read through this const view; the places that change the record name
// g.record directly.
const UIMMI_DetailRecord& R() { return g.record; }

// Writes at most size - 1 characters and a terminator, or nothing at all when size is 0. A 15-byte
// field without a terminator gives 15 characters in a buffer of 16, and 9 in a buffer of 10.
void Copy(char* buffer, size_t size, const char* text, size_t text_size) {
    if (size == 0) return;
    // text_size bounds the record's field, which may fill it completely.
    size_t n = ::strnlen(text, text_size);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// The bound comes from the array type of the field, so it follows the record layout when a field
// changes size. A plain pointer does not match this template.
template <size_t N>
void CopyField(char* buffer, size_t size, const char (&field)[N]) {
    Copy(buffer, size, field, N);
}

void CopyText(char* buffer, size_t size, uint32_t text_id) {
    char text[kTextSize];
    UIMMI_GetText(text_id, text, sizeof text);
    Copy(buffer, size, text, sizeof text);
}

void Report(uint32_t code, uint32_t aux) { SYSERR_Report(code, SYSERR_HERE(), aux, 0); }

// Slice n (0..2) of the name text: characters 12n+1 .. 12n+12.
void NameSlice(uint32_t n, char* buffer, size_t size) {
    // For a name of 20 characters slice 1 starts at 12 and takes 8. Slice 2 would start at 24,
    // past the end, and gives an empty text.
    const size_t from = n * kSliceChars;
    const size_t length = ::strnlen(R().name, sizeof R().name);
    const char* start = from < length ? R().name + from : "";
    size_t take = from < length ? length - from : 0;
    if (take > kSliceChars) take = kSliceChars;
    Copy(buffer, size, start, take);
}

// Line n (0..2) of the multi-line text.
void MultiLine(uint32_t n, char* buffer, size_t size) {
    const char* p = R().multiLine;
    const char* end = p + ::strnlen(p, sizeof R().multiLine);
    for (uint32_t i = 0; i < n && p < end; ++i) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        p = nl != nullptr ? nl + 1 : end;
    }
    // The last line has no break of its own and runs to the end of the text.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    Copy(buffer, size, p, static_cast<size_t>((nl != nullptr ? nl : end) - p));
}

// Splits millionths into a whole part and a remainder without floating point. 12500000 shows as
// 12.500000 and 50 as 0.000050; the zero padding keeps the remainder's digits in their places.
void Measured(uint32_t text_id, uint32_t value, char* buffer, size_t size) {
    char text[kTextSize];
    UIMMI_GetText(text_id, text, sizeof text);
    Checked(std::snprintf(buffer, size, "%s: %u.%06u", text, static_cast<unsigned>(value / 1000000u),
                  static_cast<unsigned>(value % 1000000u)), buffer);
}

// The form is used as the snprintf format, so it must take one string and one unsigned number in
// that order.
void TextAndNumber(const char* form, uint32_t text_id, uint32_t value, char* buffer, size_t size) {
    char text[kTextSize];
    UIMMI_GetText(text_id, text, sizeof text);
    Checked(std::snprintf(buffer, size, form, text, static_cast<unsigned>(value)), buffer);
}

void Add(UIMMI_InfoLineFn fn) { UIMMI_AddInfoLine(fn); }

void AddNameSlices(void) {
    // Rounds up: 12 characters give one slice, 13 give two, 0 gives none, and more than 36 are
    // held at three. The count comes from nameLength while NameSlice measures the text itself, so
    // whoever fills a record must keep the two in step. Too large a length gives empty rows, too
    // small a one hides part of the name.
    uint32_t slices = (R().nameLength + kSliceChars - 1) / kSliceChars;
    if (slices > kSlicesMax) slices = kSlicesMax;
    constexpr UIMMI_InfoLineFn kSlice[kSlicesMax] = {UIMMI_InfoNameSlice1, UIMMI_InfoNameSlice2,
                                                     UIMMI_InfoNameSlice3};
    for (uint32_t i = 0; i < slices; ++i) Add(kSlice[i]);
}

// n may be at most 3, the size of the table; the callers pass 1 or 3.
void AddMultiLines(uint32_t n) {
    constexpr UIMMI_InfoLineFn kLine[3] = {UIMMI_InfoMultiLine1, UIMMI_InfoMultiLine2, UIMMI_InfoMultiLine3};
    for (uint32_t i = 0; i < n; ++i) Add(kLine[i]);
}

// Modes 10 and 13 show text 645 in place of the multi-line text while the
// second count is 0.
void MultiLineOrMode3Text(void) {
    // The text goes into the record itself, so UIMMI_InfoMultiLine1 shows it without knowing the
    // mode. The former multi-line text is lost until a new record is set.
    if (g.record.secondCount == 0) {
        UIMMI_GetText(kTextMode3, g.record.multiLine, sizeof g.record.multiLine);
    }
}

void BuildContactForm(void) {
    AddNameSlices();
    // The remaining lines belong to modes 2 and 3 only, the two modes UIMMI_InfoCallForm has a
    // text for.
    if (R().mode != 2 && R().mode != 3) return;
    if (R().contactType == 1 || R().contactType == 2) Add(UIMMI_InfoContactType);
    Add(UIMMI_InfoCallForm);
    // An empty name brings in both count lines even when countsPresent is 0.
    if (R().countsPresent != 0 || R().name[0] == '\0') {
        Add(UIMMI_InfoFirstCountLine);
        Add(UIMMI_InfoSecondCountLine);
    }
}

// Builds in three steps: validity and mode text, the lines of the mode itself, then the value
// block and the level. The order of the Add calls is the order of the list.
void BuildCallForm(void) {
    const uint32_t mode = R().mode;
    if (R().entryValid == 0) Add(UIMMI_InfoNotValid);
    // Modes 5 and 6 have no mode text; the line would only be an empty row.
    if (mode != 5 && mode != 6) Add(UIMMI_InfoMode);
    switch (mode) {
        case 2:
            Add(UIMMI_InfoSecondCount);
            if (R().locked != 0) Add(UIMMI_InfoLockedLine);
            break;
        case 3:
            // Unlike mode 2, mode 3 leaves the count out when the entry is not valid.
            if (R().entryValid != 0) Add(UIMMI_InfoSecondCount);
            break;
        case 5:
        case 6:
            break;
        case 8:
            Add(UIMMI_InfoGroupArgument);
            break;
        case 10:
        case 11:
            Add(UIMMI_InfoIdentity);
            Add(UIMMI_InfoNumericValue);
            Add(UIMMI_InfoCountForm);
            // Mode 11 lists three lines of the multi-line text. Mode 10 lists just the first, and
            // the first name slice after it when the second count is not 0. Modes 14 and 13 differ
            // in the same way.
            if (mode == 11) {
                AddMultiLines(3);
            } else {
                MultiLineOrMode3Text();
                AddMultiLines(1);
                if (R().secondCount != 0) Add(UIMMI_InfoNameSlice1);
            }
            break;
        case 12:
            Add(UIMMI_InfoGroup);
            Add(UIMMI_InfoFormattedGroup);
            break;
        case 13:
        case 14:
            Add(UIMMI_InfoGroup);
            Add(UIMMI_InfoCountForm);
            if (mode == 14) {
                AddMultiLines(3);
            } else {
                MultiLineOrMode3Text();
                AddMultiLines(1);
                if (R().secondCount != 0) Add(UIMMI_InfoNameSlice1);
            }
            break;
        case 4:
        case 7:
        case 9:
            AddNameSlices();
            if (mode == 9) {
                // Read while the list is built, so a change of the override kind shows only after
                // the next build.
                const uint32_t kind = UIMMI_OvrDetailOverrideKind();
                if (kind == 2 || kind == 3) {
                    Add(UIMMI_InfoDataLine);
                    Add(UIMMI_InfoGroupArgument);
                }
            }
            break;
        default:
            // Modes outside 2..14 are reported and get no lines of their own, but the build still
            // goes on to the steps after the switch.
            Report(UIMMI_ERR_DETAIL_MODE, mode);
            break;
    }
    // The extra, additional and measured lines all hang on the value. When valueField holds the
    // "none" mark they are left out too, even if the record has them filled.
    const bool valued = (mode >= 5 && mode <= 9) || mode == 12;
    if (valued && R().valueField != UIMMI_DETAIL_NO_VALUE) {
        if (mode != 5 && mode != 6) Add(UIMMI_InfoValueHeading);
        if (R().extraLine != 0) Add(UIMMI_InfoExtraLine);
        Add(UIMMI_InfoValueLine);
        if (R().additional[0] != '\0') Add(UIMMI_InfoAdditional);
        if (R().measuredPresent != 0) {
            Add(UIMMI_InfoMeasured1);
            Add(UIMMI_InfoMeasured2);
        }
    }
    // Depends on the sub-mode alone, whatever the mode or the value, and comes last in the list.
    if (R().subMode == 1) Add(UIMMI_InfoLevel);
}

// Which of the three variants of items 320..322 / 338..341 applies: 1..3,
// 0 for none, 4 when the situation is not expected (all are offered).
constexpr uint32_t kVariantAll = 4;

// The call state decides; mode 4 changes the answer only for states 0, 3 and 4. State 0 gives
// variant 1 in mode 4 and variant 2 otherwise, while state 3 gives none in mode 4 and variant 2
// otherwise.
uint32_t ContactVariant(void) {
    const uint32_t state = R().callState;
    const bool mode4 = R().mode == 4;
    if (state == 0) return mode4 ? 1 : 2;
    if (state == 3 || state == 4) return mode4 ? 0 : 2;
    if (state >= 5 && state <= 8) return 1;
    if (state == 18 || state == 19) return 3;
    // Reached by states 1, 2, 9 to 17 and above 19.
    Report(UIMMI_ERR_DETAIL_CONTACT_STATE, state);
    return kVariantAll;
}

// Here the mode comes first and the call state second; modes 5 to 7 and 10 to 14 do not look at
// the state at all.
uint32_t CallFormVariant(void) {
    const uint32_t state = R().callState;
    switch (R().mode) {
        case 2:
            // In mode 2 the states 0, 18 and 19 depend on UIMMI_OvrDetailCallTestA, and without it
            // no variant applies. States 1, 5 to 8, 15 and above 19 match none of the tests and
            // are reported.
            if (state == 0) return UIMMI_OvrDetailCallTestA() ? 1 : 0;
            if (state == 2) return 1;
            if (state == 3 || state == 4 || (state >= 9 && state <= 14) || state == 16) return 2;
            if (state == 17) return 3;
            if (state == 18 || state == 19) return UIMMI_OvrDetailCallTestA() ? 3 : 0;
            Report(UIMMI_ERR_DETAIL_CALL_STATE, state);
            return kVariantAll;
        case 3:
            return (state == 3 || state == 4) ? 2 : 3;
        case 4:
            // Tested before the state: when it fails, mode 4 has no variant in any state.
            if (!UIMMI_OvrDetailCallTestB()) return 0;
            return (state == 18 || state == 19) ? 3 : 1;
        case 5:
        case 6:
            return 3;
        case 7:
            return 1;
        case 8:
            // State 3 gives variant 2 in both mode 8 and mode 9. The other states give none in
            // mode 8 but variant 1 in mode 9.
            return state == 3 ? 2 : 0;
        case 9:
            return state == 3 ? 2 : 1;
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            return 2;
        default:
            Report(UIMMI_ERR_DETAIL_CALL_MODE, R().mode);
            return kVariantAll;
    }
}

}  // namespace

extern "C" {

// Copies the whole record, so the caller's own may go away afterwards; null leaves the current one
// in place. The line list is not rebuilt here, so UIMMI_BuildInfoLines has to follow.
void UIMMI_SetDetailRecord(const UIMMI_DetailRecord* record) {
    if (record == nullptr) return;
    g.record = *record;
    if (g.record.recordClass == 1 && g.record.countsPresent != 0 && g.record.name[0] == '\0') {
        UIMMI_GetText(kTextDefaultName, g.record.name, sizeof g.record.name);
        // The length must follow the new text, because AddNameSlices takes the number of slices
        // from it.
        g.record.nameLength = static_cast<uint8_t>(::strnlen(g.record.name, sizeof g.record.name));
    }
}

// The line list and its count stay as last built. A build on the cleared record gives the contact
// form with the heading as its only line.
void UIMMI_ClearDetailRecord(void) { g.record = UIMMI_DetailRecord{}; }
// Hands out the live record, not a copy. A changed text shows when its row is next formatted, but
// a change of mode, kind or name length needs a new build.
UIMMI_DetailRecord* UIMMI_GetDetailRecord(void) { return &g.record; }

// Each call starts the list over in the same array, which stays owned by this module. Entries past
// the count can be left from a longer build, so a caller must stop at the count; with a null
// pointer it can ask UIMMI_GetInfoLineCount.
const UIMMI_InfoLineFn* UIMMI_BuildInfoLines(uint32_t* count) {
    g.count = 0;
    Add(UIMMI_InfoHeading);
    if (R().origin[0] != '\0') Add(UIMMI_InfoOrigin);
    if (R().kind == 0) {
        BuildContactForm();
    } else {
        BuildCallForm();
    }
    if (count != nullptr) *count = g.count;
    return g.lines;
}

// Appends to the current list, so a line added from outside has to come after
// UIMMI_BuildInfoLines, which sets the count back to 0. A sixteenth line is reported and dropped,
// and the fifteen before it stay.
void UIMMI_AddInfoLine(UIMMI_InfoLineFn formatter) {
    if (g.count >= UIMMI_INFO_LINES_MAX) {
        Report(UIMMI_ERR_INFO_LINES_FULL, g.count);
        return;
    }
    g.lines[g.count++] = formatter;
}

uint32_t UIMMI_GetInfoLineCount(void) { return g.count; }

uint32_t UIMMI_GetInfoLinesMode(void) { return R().mode; }
bool UIMMI_IsDetailCallMode(void) { return R().mode == 2 || R().mode == 3; }
bool UIMMI_IsContactForm(void) { return R().kind == 0; }
uint32_t UIMMI_GetDetailValue(void) { return R().value; }
void UIMMI_SetInfoLineValue(uint32_t value) { g.record.value = value; }
uint32_t UIMMI_GetDetailCallState(void) { return R().callState; }
void UIMMI_ClearDetailCallState(void) { g.record.callState = 0; }
// The call state decides which menu items are offered but no line of the list, so setting it needs
// no new build.
void UIMMI_SetDetailCallState(uint32_t state) { g.record.callState = state; }
// Changes the record in place; UIMMI_InfoNumericValue shows the new number when it is next called,
// without a new build.
void UIMMI_SetDetailNumericValue(uint16_t value) { g.record.numericValue = value; }
uint16_t UIMMI_GetDetailSecondCount(void) { return R().secondCount; }
bool UIMMI_DetailFlagSet(void) { return R().menuFlag != 0; }

bool UIMMI_IsDetailItemOffered(uint32_t item) {
    // Holds for every item before its own rule is looked at, so a record without a heading offers
    // nothing. An unknown item is reported only if the record gets past this test.
    if (R().heading[0] == '\0' || R().entryValid == 0 || R().locked != 0) return false;
    const uint32_t mode = R().mode;
    switch (item) {
        case 326:
            // For the lines only kind 0 differs from the rest; this is the one place in the module
            // where kind 2 matters.
            if (mode == 3) return R().kind != 2;
            return mode == 2 || mode == 4 || mode == 5 || mode == 6 || mode == 8 || mode == 9;
        case 327:
        // Item 340 goes by state and mode like 327, not by variant like its neighbours 338, 339
        // and 341.
        case 340:
            return R().callState == 0 && (mode == 2 || mode == 3 || mode == 8 || mode == 9);
        case 320:
        case 338:
        case 321:
        case 339:
        case 322:
        case 341: {
            // The items come in pairs for variants 1, 2 and 3. Item 339 wants 2, so it is offered
            // for variant 2 or kVariantAll; variant 0 equals none of the wanted values and hides
            // all six.
            const uint32_t wanted = (item == 320 || item == 338) ? 1 : (item == 321 || item == 339) ? 2 : 3;
            const uint32_t variant = R().kind == 0 ? ContactVariant() : CallFormVariant();
            return variant == kVariantAll || variant == wanted;
        }
        default:
            Report(UIMMI_ERR_DETAIL_ITEM, item);
            return false;
    }
}

// ---- line formatters

void UIMMI_InfoHeading(char* b, size_t n) { CopyField(b, n, R().heading); }
void UIMMI_InfoOrigin(char* b, size_t n) {
    // The build lists this line whenever the origin text is not empty and does not look at the
    // code. Any other code therefore leaves an empty row in its place.
    const uint32_t code = R().originCode;
    if (code == 49 || code == 50 || code == 52) {
        CopyField(b, n, R().origin);
    } else {
        Copy(b, n, "", 1);
    }
}
void UIMMI_InfoNameSlice1(char* b, size_t n) { NameSlice(0, b, n); }
void UIMMI_InfoNameSlice2(char* b, size_t n) { NameSlice(1, b, n); }
void UIMMI_InfoNameSlice3(char* b, size_t n) { NameSlice(2, b, n); }
void UIMMI_InfoAdditional(char* b, size_t n) { CopyField(b, n, R().additional); }
void UIMMI_InfoGroup(char* b, size_t n) { CopyField(b, n, R().group); }
void UIMMI_InfoIdentity(char* b, size_t n) { CopyField(b, n, R().identity); }
void UIMMI_InfoGroupArgument(char* b, size_t n) { CopyField(b, n, R().formatArg); }

void UIMMI_InfoFormattedGroup(char* b, size_t n) {
    char format[kTextSize];
    // One byte longer than the field, so an argument that fills all 9 characters still gets its
    // terminator.
    char arg[sizeof R().formatArg + 1];
    UIMMI_GetText(kTextGroupFormat, format, sizeof format);
    CopyField(arg, sizeof arg, R().formatArg);
    GUI_FormatTexts(b, static_cast<uint32_t>(n), format, arg, nullptr, nullptr);
}

void UIMMI_InfoNotValid(char* b, size_t n) { CopyText(b, n, kTextNotValid); }

void UIMMI_InfoMode(char* b, size_t n) {
    uint32_t text = 0;
    switch (R().mode) {
        case 2: text = kTextMode2; break;
        case 3: text = kTextMode3; break;
        case 4: text = kTextMode4; break;
        case 7:
        case 9: {
            // The unused entry 0 lets the sub-mode serve as the index directly; the test below
            // lets only 1 to 4 through.
            constexpr uint32_t kBySubMode[5] = {0, kTextSubMode1, kTextSubMode2, kTextSubMode3, kTextSubMode4};
            if (R().subMode >= 1 && R().subMode <= 4) text = kBySubMode[R().subMode];
            break;
        }
        // The same text as UIMMI_InfoDataLine, which mode 9 adds as a separate row for override
        // kinds 2 and 3.
        case 8: text = kTextDataLine; break;
        case 10:
        case 11: text = kTextModes10And11; break;
        case 12:
        case 13:
        case 14: text = kTextModes12To14; break;
        case 5:
        // Having no text is expected here, so nothing is reported. The build does not list this
        // line for modes 5 and 6, but a screen may call the formatter directly.
        case 6: Copy(b, n, "", 1); return;
        default: break;
    }
    if (text == 0) {
        // Packs both values into one number: mode 9 with sub-mode 7 is reported as 9 * 16 + 7 =
        // 151.
        Report(UIMMI_ERR_DETAIL_MODE_TEXT, R().mode * 16u + R().subMode);
        return;
    }
    CopyText(b, n, text);
}

void UIMMI_InfoCallForm(char* b, size_t n) {
    if (R().mode == 2) {
        CopyText(b, n, kTextMode2);
    } else if (R().mode == 3) {
        // Every value other than 1 takes the group text, a cleared field included.
        CopyText(b, n, R().individualForm == 1 ? kTextCallFormIndividual : kTextCallFormGroup);
    } else {
        Report(UIMMI_ERR_DETAIL_CALL_FORM, R().mode);
    }
}

void UIMMI_InfoContactType(char* b, size_t n) {
    if (R().contactType == 1) {
        CopyText(b, n, kTextContactType1);
    } else if (R().contactType == 2) {
        CopyText(b, n, kTextContactType2);
    }
}

void UIMMI_InfoCountForm(char* b, size_t n) {
    switch (R().mode) {
        case 10:
        // The same test on the second count decides in the build whether the name slice is added
        // or the multi-line text replaced, so the rows agree.
        case 13: CopyText(b, n, R().secondCount != 0 ? kTextCountFormSecond : kTextCountForm); break;
        case 11:
        case 14: CopyText(b, n, kTextCountForm11); break;
        default: Report(UIMMI_ERR_DETAIL_COUNT_FORM, R().mode); break;
    }
}

void UIMMI_InfoSecondCount(char* b, size_t n) {
    // snprintf itself accepts a size of 0, but Checked may write to the first byte, so an empty
    // buffer is skipped. The number formatters below do the same.
    if (n != 0) Checked(std::snprintf(b, n, "%u", static_cast<unsigned>(R().secondCount)), b);
}
void UIMMI_InfoNumericValue(char* b, size_t n) {
    if (n != 0) Checked(std::snprintf(b, n, "%u", static_cast<unsigned>(R().numericValue)), b);
}
void UIMMI_InfoFirstCountLine(char* b, size_t n) {
    if (n != 0) TextAndNumber("%s: %u", kTextFirstCount, R().firstCount, b, n);
}
void UIMMI_InfoSecondCountLine(char* b, size_t n) {
    if (n != 0) TextAndNumber("%s: %u", kTextSecondCount, R().secondCount, b, n);
}
void UIMMI_InfoValueLine(char* b, size_t n) {
    if (n != 0) TextAndNumber("%s %u", R().valueKind == 0 ? kTextValueKind0 : kTextValueKind1, R().valueField, b, n);
}
void UIMMI_InfoMeasured1(char* b, size_t n) {
    if (n != 0) Measured(kTextMeasured1, R().measured1, b, n);
}
void UIMMI_InfoMeasured2(char* b, size_t n) {
    if (n != 0) Measured(kTextMeasured2, R().measured2, b, n);
}
void UIMMI_InfoLevel(char* b, size_t n) {
    if (n == 0) return;
    // Only exactly 100 is shown as a word; 99 or 101 would appear as a number.
    if (R().level == 100) {
        char level[kTextSize];
        char full[kTextSize];
        UIMMI_GetText(kTextLevel, level, sizeof level);
        UIMMI_GetText(kTextLevelFull, full, sizeof full);
        // Two texts of 37 characters and the space come to 75, so the row size n decides where the
        // line is cut.
        Checked(std::snprintf(b, n, "%s %s", level, full), b);
    } else {
        TextAndNumber("%s %u", kTextLevel, R().level, b, n);
    }
}
// Modes 11 and 14 list all three of these lines even if the text has fewer; the rest come out as
// empty rows.
void UIMMI_InfoMultiLine1(char* b, size_t n) { MultiLine(0, b, n); }
void UIMMI_InfoMultiLine2(char* b, size_t n) { MultiLine(1, b, n); }
void UIMMI_InfoMultiLine3(char* b, size_t n) { MultiLine(2, b, n); }
void UIMMI_InfoExtraLine(char* b, size_t n) { CopyText(b, n, kTextExtraLine); }
void UIMMI_InfoValueHeading(char* b, size_t n) { CopyText(b, n, kTextValueHeading); }
void UIMMI_InfoDataLine(char* b, size_t n) { CopyText(b, n, kTextDataLine); }
void UIMMI_InfoLockedLine(char* b, size_t n) { CopyText(b, n, kTextLockedLine); }

}  // extern "C"
