// The test console's command-line parser over the command catalogue.
#include "maintenance/console_parse.h"

#include <cstddef>
#include <cstring>

#include "maintenance/cctm_catalogue.h"
#include "system/syserr.h"

namespace {

// The cap keeps ReadDecimal from overflowing however many digits are typed: the largest
// intermediate, 2^40 * 10 + 9, is about 1.1e13 and fits easily in 64 bits.
constexpr int64_t kNumberCap = int64_t{1} << 40;  // far above any accepted value
constexpr uint32_t kTextMax = sidata_STRING_MAX;
constexpr uint32_t kPrefixValuesMax = sidata_VALUES_MAX;

// Takes the space and codes 9 to 13. EndsWord is stricter, so a tab may stand before a number but
// not right after it: "12" followed by a tab is refused.
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Where a number or a word must end.
bool EndsWord(char c) { return c == ' ' || c == 0; }
// What may stand in a rest that must be blank: signed value at most 32.
bool IsBlank(char c) { return static_cast<int8_t>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The terminating zero gives -1 like any other non-digit, so scans built on IsHex stop at the end
// of the line without a length check.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    const char l = Lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}
bool IsHex(char c) { return HexValue(c) >= 0; }

// An empty rest passes. The forms use this to refuse left-over input, so that a later form of the
// same command can be tried.
bool RestIsBlank(const char* p) {
    for (; *p != 0; ++p) {
        if (!IsBlank(*p)) return false;
    }
    return true;
}

// Skips spaces only. A tab here stays in place and becomes part of the following word.
const char* SkipSpaces(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

// A decimal integer: leading white space skipped, optional sign. False when
// no digit stands; *end is then the start, else just past the last digit.
bool ReadDecimal(const char* p, int64_t* value, const char** end) {
    const char* s = p;
    while (IsWhiteSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    // A lone sign fails too. Handing back the unskipped start lets CONSOLE_ParseCommandLine look
    // for '*' from there.
    if (!IsDigit(*s)) {
        *end = p;
        return false;
    }
    int64_t v = 0;
    for (; IsDigit(*s); ++s) {
        v = v * 10 + (*s - '0');
        // Once capped the value stays capped, since each further digit pushes it over the cap
        // again.
        if (v > kNumberCap) v = kNumberCap;
    }
    *value = negative ? -v : v;
    *end = s;
    return true;
}

// Oversized decimals are clamped, not refused: 3000000000 becomes 2147483647. A range item then
// compares the clamped value.
int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A numeric item: decimal, or hexadecimal behind "0x"/"0X"; either ends at
// a space or the end of the line.
bool ReadItemNumber(const char** pos, int32_t* out) {
    int64_t v = 0;
    const char* end = nullptr;
    // For "0x1F" the decimal read yields 0 but stops at 'x', which does not end a word, so the
    // hexadecimal branch below takes over. The caller's position moves only on success.
    if (ReadDecimal(*pos, &v, &end) && EndsWord(*end)) {
        *out = ClampToInt32(v);
        *pos = end;
        return true;
    }
    const char* s = SkipSpaces(*pos);
    // The tests run left to right and stop at the first mismatch, so nothing past the terminator
    // is read. "0x" without a digit fails, and so does a sign before it.
    if (s[0] != '0' || Lower(s[1]) != 'x' || !IsHex(s[2])) return false;
    s += 2;
    uint64_t h = 0;
    for (; IsHex(*s); ++s) {
        h = h * 16 + static_cast<uint64_t>(HexValue(*s));
        // The value saturates at 32 bits and is then stored as a bit pattern, so both 0xFFFFFFFF
        // and 0x123456789 come out as -1.
        if (h > UINT32_MAX) h = UINT32_MAX;
    }
    if (!EndsWord(*s)) return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(h));
    *pos = s;
    return true;
}

// A keyword of the list, whole and regardless of case.
bool ReadKeyword(const char** pos, const CONSOLE_Keyword* keywords, int32_t* out) {
    const char* s = SkipSpaces(*pos);
    size_t length = 0;
    while (!EndsWord(s[length])) ++length;
    for (const CONSOLE_Keyword* k = keywords; k != nullptr && k->text != nullptr; ++k) {
        // Comparing lengths first rules out prefixes ("ON" does not match "ONCE") and keeps the
        // index below inside the keyword.
        if (std::strlen(k->text) != length) continue;
        size_t i = 0;
        while (i < length && Lower(k->text[i]) == Lower(s[i])) ++i;
        if (i == length) {
            *out = k->value;
            *pos = s + length;
            return true;
        }
    }
    return false;
}

// Reads the items in order, each one repeat times; repeats of 2 and 1 take three values. The
// position is a copy, so a failure leaves the caller's start intact. Values already added stay in
// the list until the caller resets it.
bool TryInts(const char* pos, const CONSOLE_IntItem* items, sidata_ParamList* list) {
    for (const CONSOLE_IntItem* item = items; item->repeat != 0; ++item) {
        for (uint32_t r = 0; r < item->repeat; ++r) {
            int32_t v = 0;
            switch (item->kind) {
                case CONSOLE_INT_KEYWORD:
                    if (!ReadKeyword(&pos, item->keywords, &v)) return false;
                    break;
                case CONSOLE_INT_ANY:
                    if (!ReadItemNumber(&pos, &v)) return false;
                    break;
                case CONSOLE_INT_RANGE:
                    if (!ReadItemNumber(&pos, &v)) return false;
                    if (v < item->minimum || v > item->maximum) return false;
                    break;
                case CONSOLE_INT_BOOL:
                    if (!ReadItemNumber(&pos, &v)) return false;
                    if (v != 0 && v != 1) return false;
                    break;
                default:
                    SYSERR_Fatal(CONSOLE_FATAL_ITEM_KIND, item->kind, SYSERR_CALLER());
            }
            if (list->ints.count >= sidata_INTS_MAX) {
                SYSERR_Fatal(CONSOLE_FATAL_TOO_MANY_VALUES, list->ints.count, SYSERR_CALLER());
            }
            sidata_AddInt32s(list, v);
        }
    }
    // A surplus value fails the form: "1 2 3" does not fit a form of two values.
    return RestIsBlank(pos);
}

// The digits must be contiguous: "0A1B" gives 0x0A and 0x1B, while "0A 1B" stops at the space and
// fails on the rest. The limit check comes first because maximum_count is what bounds the loop.
bool TryBytes(const char* pos, const CONSOLE_ByteForm& form, sidata_ParamList* list) {
    if (form.maximum_count > sidata_BYTES_MAX) {
        SYSERR_Fatal(CONSOLE_FATAL_BYTE_FORM, form.maximum_count, SYSERR_CALLER());
    }
    const char* s = SkipSpaces(pos);
    uint32_t count = 0;
    while (IsHex(*s) && count < form.maximum_count) {
        if (!IsHex(s[1])) return false;  // a lone digit
        sidata_AddByte(list, static_cast<uint8_t>(HexValue(s[0]) * 16 + HexValue(s[1])));
        s += 2;
        ++count;
    }
    return count >= form.minimum_count && RestIsBlank(s);
}

bool InClass(uint32_t text_class, char c) {
    switch (text_class) {
        case CONSOLE_TEXT_ALNUM: return IsLetter(c) || IsDigit(c);
        case CONSOLE_TEXT_ALPHA: return IsLetter(c);
        case CONSOLE_TEXT_HEX: return IsHex(c);
        case CONSOLE_TEXT_RSC: {
            const char l = Lower(c);
            return l == 'r' || l == 's' || l == 'c' || c == '-';
        }
        case CONSOLE_TEXT_ANY: return true;
        case CONSOLE_TEXT_NAME: return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '~';
        default: SYSERR_Fatal(CONSOLE_FATAL_TEXT_CLASS, text_class, SYSERR_CALLER());
    }
}

bool TryText(const char* pos, const CONSOLE_TextForm& form, sidata_ParamList* list) {
    if (form.minimum_length > form.maximum_length || form.maximum_length > kTextMax) {
        SYSERR_Report(CONSOLE_ERR_TEXT_FORM, SYSERR_CALLER(), form.minimum_length, form.maximum_length);
    }
    // With CONSOLE_TEXT_ANY, spaces inside and after the text belong to it and count towards its
    // length; with the other classes the first space ends the text. Leading spaces are dropped in
    // both cases.
    const bool spaces_in_text = form.text_class == CONSOLE_TEXT_ANY;
    const char* s = SkipSpaces(pos);
    char text[kTextMax + 1];
    uint32_t length = 0;
    // The bound is the buffer size, not the form's maximum, so the terminator has room even when
    // the form was reported above.
    while (s[length] != 0 && length < kTextMax && (spaces_in_text || s[length] != ' ')) {
        if (!InClass(form.text_class, s[length])) return false;
        text[length] = s[length];
        ++length;
    }
    text[length] = 0;
    // The loop reads past the form's maximum, so an overlong text is refused here and not cut.
    if (length < form.minimum_length || length > form.maximum_length) return false;
    if (!RestIsBlank(s + length)) return false;
    sidata_SetStringOrFail(list, text);
    return true;
}

// Reads a decimal prefix, then contiguous groups of four hex digits: "5 00FFFFFE" gives prefix 5
// and the values 255 and -2.
bool TryPrefixed(const char* pos, const CONSOLE_PrefixForm& form, sidata_ParamList* list) {
    int64_t prefix = 0;
    const char* s = nullptr;
    if (!ReadDecimal(pos, &prefix, &s) || !EndsWord(*s)) return false;
    if (prefix < form.prefix_minimum || prefix > form.prefix_maximum) return false;
    s = SkipSpaces(s);
    uint16_t count = 0;
    while (IsHex(*s) && count < form.maximum_count) {
        uint16_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (!IsHex(s[i])) return false;  // fewer than four digits
            value = static_cast<uint16_t>(value * 16 + HexValue(s[i]));
        }
        if (count >= kPrefixValuesMax) {
            SYSERR_Fatal(CONSOLE_FATAL_TOO_MANY_VALUES, count, SYSERR_CALLER());
        }
        sidata_AddValue(list, static_cast<int16_t>(value));
        ++count;
        s += 4;
    }
    if (count < form.minimum_count || !RestIsBlank(s)) return false;
    sidata_SetPrefix(list, static_cast<int16_t>(prefix));
    return true;
}

// The range is checked in 64 bits, before the caller narrows the value. The position advances only
// on success, so calls can be chained.
bool ReadRangedDecimal(const char** pos, int64_t minimum, int64_t maximum, int64_t* out) {
    const char* end = nullptr;
    if (!ReadDecimal(*pos, out, &end) || !EndsWord(*end)) return false;
    if (*out < minimum || *out > maximum) return false;
    *pos = end;
    return true;
}

// Takes two numbers and one word, as in "3 -4 ABC". The list is written only after all three have
// passed. A missing word has length 0 and passes only if word_minimum is 0.
bool TryPairText(const char* pos, const CONSOLE_PairTextForm& form, sidata_ParamList* list) {
    int64_t first = 0;
    int64_t second = 0;
    if (!ReadRangedDecimal(&pos, form.first_minimum, form.first_maximum, &first)) return false;
    if (!ReadRangedDecimal(&pos, form.second_minimum, form.second_maximum, &second)) return false;
    const char* word = SkipSpaces(pos);
    size_t length = 0;
    while (!EndsWord(word[length])) ++length;
    if (length < form.word_minimum || length > form.word_maximum) return false;
    if (!RestIsBlank(word + length)) return false;
    sidata_SetFirst(list, static_cast<int16_t>(first));
    sidata_SetSecond(list, static_cast<int16_t>(second));
    // The word is not terminated in the line (blanks may follow): it is
    // stored from a terminated copy.
    char text[sidata_TWO_INT16S_TEXT_MAX + 1];
    // A word the form allows but the list's text field cannot hold is cut to fit, which keeps the
    // copy and its terminator inside the buffer.
    const size_t kept = length < sidata_TWO_INT16S_TEXT_MAX ? length : sidata_TWO_INT16S_TEXT_MAX;
    std::memcpy(text, word, kept);
    text[kept] = 0;
    sidata_SetText(list, text, static_cast<uint32_t>(kept));
    return true;
}

// One form tried from the parameters' start; the list was reset to the
// form's flavour.
bool TryForm(const char* pos, const CONSOLE_ParamSpec& spec, sidata_ParamList* list) {
    switch (spec.flavour) {
        case sidata_FLAVOUR_NONE: return RestIsBlank(pos);
        case sidata_FLAVOUR_INT_32S: return TryInts(pos, spec.form.items, list);
        case sidata_FLAVOUR_BYTES: return TryBytes(pos, spec.form.bytes, list);
        case sidata_FLAVOUR_STRING: return TryText(pos, spec.form.text, list);
        case sidata_FLAVOUR_INT_16S_WITH_PREFIX: return TryPrefixed(pos, spec.form.prefix, list);
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S: return TryPairText(pos, spec.form.pair, list);
        // The rest is handed over as typed, including any leading space.
        case sidata_FLAVOUR_COMMAND_LINE: return sidata_SetCommandLine(list, pos) == 1;
        default: SYSERR_Fatal(CONSOLE_FATAL_FORM_FLAVOUR, spec.flavour, SYSERR_CALLER());
    }
}

// Command 0 ends the table, which leaves 0 free to mean "not found".
uint32_t CommandOfTypedNumber(int64_t typed) {
    for (const CONSOLE_CommandNumberEntry* e = CONSOLE_CommandNumbers; e->command != 0; ++e) {
        if (e->typed == typed) return e->command;
    }
    return 0;
}

// Clears the whole request, because a form that failed midway may have left values in it.
uint32_t Fail(SICCTM_Request* request, uint32_t result) {
    std::memset(request, 0, sizeof *request);
    return result;
}

}  // namespace

extern "C" {

// The leading number selects the command, then its forms are tried in table order and the first
// fit wins. A narrower form must therefore precede a wider one that would accept the same text.
uint32_t CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* request) {
    std::memset(request, 0, sizeof *request);
    int64_t number = 0;
    const char* end = nullptr;
    uint32_t command = 0;
    const char* params = nullptr;
    // Refuses "-1", "65536" and "12abc" alike. The checks after ReadDecimal rely on it having
    // stored a number.
    const bool valid = ReadDecimal(line, &number, &end) && number >= 0 && number <= UINT16_MAX && EndsWord(*end);
    if (valid) {
        command = CommandOfTypedNumber(number);
        if (command == 0) return Fail(request, CONSOLE_PARSE_UNKNOWN_COMMAND);
        params = end;
    } else {
        const char* s = end;
        while (IsWhiteSpace(*s)) ++s;
        // Nothing needs to separate the star from its parameters: "*abc" passes on "abc".
        if (*s != '*') return Fail(request, CONSOLE_PARSE_UNKNOWN_COMMAND);
        command = CONSOLE_STAR_COMMAND;
        params = s + 1;
    }
    // The table must be sorted by ascending command, since the search stops at the first larger
    // one; an entry placed after that would never be tried. Flavour 0 ends the table.
    for (const CONSOLE_ParamSpec* spec = CONSOLE_ParamSpecs; spec->flavour != 0; ++spec) {
        if (spec->command < command) continue;
        if (spec->command > command) break;
        // Resetting for each form discards whatever the previous attempt added.
        sidata_Init(&request->params, spec->flavour);
        if (TryForm(params, *spec, &request->params)) {
            request->command = command;
            return CONSOLE_PARSE_OK;
        }
    }
    return Fail(request, CONSOLE_PARSE_NO_FORM);
}

// Reverse of CommandOfTypedNumber. If several typed numbers lead to one command, the first in the
// table is returned.
uint32_t CONSOLE_TypedNumberOf(uint32_t command) {
    if (command == 0) return 0;
    for (const CONSOLE_CommandNumberEntry* e = CONSOLE_CommandNumbers; e->command != 0; ++e) {
        if (e->command == command) return e->typed;
    }
    return 0;
}

}  // extern "C"
