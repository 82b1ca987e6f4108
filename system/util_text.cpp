/*
 * Converts numbers and bytes to text and back, and adds bounded string copies, big-endian packing,
 * rounded division, template filling and address range tests. The fixed-width formatters fill the
 * requested number of characters and write no terminator, so they can place fields inside a larger
 * text; the sized ones build on them and terminate. Parsers and filtered copies stop at the first
 * character they do not accept and leave what came before it in the output. No state is kept
 * between calls.
 */
#include "system/util_text.h"

#include <cstdint>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "system/syserr.h"

// Section bounds provided by the linker.
extern "C" {
// Only the addresses of these symbols have meaning. Declaring them as arrays makes the plain name
// yield the address.
extern const char __executable_start[];
extern const char etext[];
extern char __data_start[];
extern char _end[];
}

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDialChar(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*';
}

uint32_t Length(const char* s) {
    uint32_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// The magnitude of a signed value without overflow for the most negative one.
uint32_t Magnitude(int32_t v) {
    // Negating after the conversion to unsigned is defined for every input: -2147483648 gives
    // 2147483648, which an int32_t could not hold.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Copies the characters accepted by keep while fewer than size - 1 are
// written, terminates dst; true when the whole of src was taken.
template <typename Keep>
bool CopyFiltered(char* dst, const char* src, uint32_t size, Keep keep) {
    // On these inputs dst is left untouched, without even a terminator.
    if (dst == nullptr || src == nullptr || size == 0) return false;
    uint32_t n = 0;
    bool whole = false;
    for (;;) {
        const char c = src[n];
        // The end of src is tested before the room, so text that fits exactly counts as whole:
        // "12" with size 3 gives true.
        if (c == '\0') {
            whole = true;
            break;
        }
        // A rejected character ends the copy instead of being skipped, which is why n can index
        // both src and dst.
        if (!keep(c) || n + 1 >= size) break;
        dst[n++] = c;
    }
    dst[n] = '\0';
    return whole;
}

}  // namespace

// ---------------------------------------------------------------- formatting

extern "C" void UTIL_FormatTwoDigits(uint32_t value, char* out) {
    // Holds for values up to 99; a larger one would give a first character beyond '9'.
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

extern "C" void UTIL_FormatFourDigits(uint32_t value, char* out) {
    out[0] = static_cast<char>('0' + value / 1000);
    out[1] = static_cast<char>('0' + value % 1000 / 100);
    out[2] = static_cast<char>('0' + value % 100 / 10);
    out[3] = static_cast<char>('0' + value % 10);
}

// Fills from the right, so short values get leading zeros and high digits that do not fit are
// dropped: 42 with n 4 gives "0042", 12345 with n 3 gives "345".
extern "C" void UTIL_FormatDecimalFixed(uint32_t value, uint32_t n, char* out) {
    for (uint32_t i = n; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

extern "C" void UTIL_FormatSignedFixed(int32_t value, uint32_t n, char* out) {
    // The sign takes one of the n places, so -5 with n 3 gives "-05". Testing n keeps n - 1 from
    // wrapping.
    if (value < 0 && n > 0) {
        out[0] = '-';
        UTIL_FormatDecimalFixed(Magnitude(value), n - 1, out + 1);
        return;
    }
    UTIL_FormatDecimalFixed(Magnitude(value), n, out);
}

extern "C" uint32_t UTIL_FormatDecimal(uint32_t value, char* out, uint32_t size) {
    uint32_t length = UTIL_CountDecimalDigits(value);
    // Needs size to be at least 1. When room is short the low digits survive: 12345 with size 4
    // gives "345" and returns 3.
    if (length > size - 1) length = size - 1;
    UTIL_FormatDecimalFixed(value, length, out);
    out[length] = '\0';
    return length;
}

extern "C" uint32_t UTIL_CountDecimalDigits(uint32_t value) {
    // Starts at 1 because 0 is still written with one digit.
    uint32_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

extern "C" uint32_t UTIL_CountSignedDigits(int32_t value) {
    return UTIL_CountDecimalDigits(Magnitude(value)) + (value < 0 ? 1 : 0);
}

extern "C" void UTIL_ByteToHex(uint8_t byte, char* out) {
    out[0] = kHexUpper[byte >> 4];
    out[1] = kHexUpper[byte & 0xF];
}

extern "C" void UTIL_BytesToHexText(const uint8_t* data, uint32_t count, char* out) {
    for (uint32_t i = 0; i < count; ++i) UTIL_ByteToHex(data[i], out + 2 * i);
    // The text takes 2 * count + 1 characters, terminator included.
    out[2 * count] = '\0';
}

extern "C" char* UTIL_FormatHexFixed(uint32_t value, uint32_t n, char* out) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t nibble = n - 1 - i;  // nibble number of out[i]
        // A 32-bit value has eight nibbles; positions above them are filled with '0', since
        // shifting by 32 or more is undefined. 0x1234 with n 2 gives "34". The returned pointer is
        // where the next field can go.
        out[i] = nibble < 8 ? kHexUpper[(value >> (4 * nibble)) & 0xF] : '0';
    }
    return out + n;
}

extern "C" uint32_t UTIL_FormatHexN(uint32_t value, uint32_t n, char* out) {
    UTIL_FormatHexFixed(value, n, out);
    return n;
}

extern "C" char UTIL_NibbleToHexUpper(uint32_t value) { return kHexUpper[value & 0xF]; }

// Out-of-range values give '0' here, whereas UTIL_NibbleToHexUpper uses their low four bits.
extern "C" char UTIL_NibbleToHexChar(uint32_t value) { return value > 15 ? '0' : kHexLower[value]; }

extern "C" void UTIL_FormatBase26(uint32_t value, uint32_t n, char* out, uint32_t limit) {
    if (n <= limit) {
        for (uint32_t i = n; i > 0; --i) {
            // Digits run from 'A' for 0 to 'Z' for 25, lowest last: 27 with n 2 gives "BB".
            out[i - 1] = static_cast<char>('A' + value % 26);
            value /= 26;
        }
        out[n] = '\0';
    }
    // This is written whatever n is, so out needs limit + 1 characters.
    out[limit] = '\0';
}

extern "C" void UTIL_DigitsToText(const uint8_t* values, uint32_t count, char subst, char* out,
                                  uint32_t* outLength) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t v = values[i];
        char c = v <= 9 ? static_cast<char>('0' + v) : v <= 16 ? static_cast<char>('A' + v - 10) : '?';
        // The character named by subst is kept out of the text: with subst 'C', the value 12 comes
        // out as 'G'.
        if (subst != '\0' && c == subst) c = 'G';
        out[i] = c;
    }
    out[count] = '\0';
    *outLength = count;
}

extern "C" void UTIL_PackNibbles(uint8_t* out, const uint8_t* nibbles, uint8_t count) {
    const uint32_t bytes = (static_cast<uint32_t>(count) + 1) / 2;
    // The bytes are cleared first because the nibbles are merged in with OR.
    for (uint32_t i = 0; i < bytes; ++i) out[i] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto nibble = static_cast<uint8_t>(nibbles[i] & 0xF);
        // Even positions fill the high half. The nibbles 1, 2, 3 give 0x12 0x30, the unused last
        // half staying 0.
        out[i / 2] = static_cast<uint8_t>(out[i / 2] | ((i % 2 == 0) ? nibble << 4 : nibble));
    }
}

// ---------------------------------------------------------------- parsing

extern "C" bool UTIL_ParseDecimalN(uint32_t count, const char* text, uint32_t* out) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A terminator is not a digit either, so text shorter than count fails here without being
        // read further. "12a" with count 3 returns false and leaves 12 in out. Values beyond 32
        // bits wrap.
        if (!IsDigit(text[i])) {
            *out = v;
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    *out = v;
    return true;
}

extern "C" bool UTIL_ParseHexN(uint32_t count, const char* text, uint32_t* out) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t nibble = UTIL_HexCharToNibble(text[i]);
        if (nibble > 15) {
            *out = v;
            return false;
        }
        v = (v << 4) | nibble;
    }
    *out = v;
    return true;
}

extern "C" uint8_t UTIL_HexCharToNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    // 255 lies outside the nibble range, so callers can test for a value above 15.
    return 255;
}

extern "C" bool UTIL_IsHexChar(char c) { return UTIL_HexCharToNibble(c) <= 15; }

// "12-34" gives "12" and false; the digits after the hyphen are not collected.
extern "C" bool UTIL_CopyDigitsOnly(char* dst, const char* src, uint32_t size) {
    return CopyFiltered(dst, src, size, IsDigit);
}

extern "C" bool UTIL_CopyDialString(char* dst, const char* src, uint32_t size) {
    return CopyFiltered(dst, src, size, IsDialChar);
}

extern "C" void UTIL_ReplaceNonAscii(char* text, uint32_t replacement) {
    // A replacement of 0 would cut the text short, and one above 127 would not be ASCII itself.
    if (replacement < 1 || replacement > 127) return;
    for (; *text != '\0'; ++text) {
        // Works byte by byte, so a character coded in two such bytes becomes two replacements and
        // the length stays the same.
        if ((static_cast<uint8_t>(*text) & 0x80) != 0) *text = static_cast<char>(replacement);
    }
}

extern "C" uint8_t UTIL_Checksum8(uint32_t count, const uint8_t* data) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    // Returns the negated sum, so adding the data and this byte gives 0 modulo 256: 0x01 and 0x02
    // give 0xFD.
    return static_cast<uint8_t>(0u - sum);
}

// ---------------------------------------------------------------- copies

extern "C" uint32_t UTIL_StrCopyBounded(char* dst, const char* src, uint32_t size) {
    const uint32_t length = Length(src);
    if (size != 0) {
        const uint32_t n = length < size - 1 ? length : size - 1;
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
        dst[n] = '\0';
    }
    // This is the full length of src, so a result of size or more means the copy was cut.
    return length;
}

extern "C" uint32_t UTIL_StrCatBounded(char* dst, const char* src, uint32_t size) {
    uint32_t used = 0;
    while (used < size && dst[used] != '\0') ++used;
    const uint32_t length = Length(src);
    // Nothing is appended in this case, and the result is again at least size, which signals the
    // failure.
    if (used == size) return size + length;  // no terminator within size
    uint32_t i = 0;
    for (; i < length && used + i + 1 < size; ++i) dst[used + i] = src[i];
    dst[used + i] = '\0';
    return used + length;
}

extern "C" int32_t UTIL_StrCopyChecked(char* dst, const char* src, uint32_t size) {
    if (size == 0) return -1;
    for (uint32_t i = 0; i < size; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') return static_cast<int32_t>(i);
    }
    // The last copied character gives way to the terminator: "abc" with size 3 leaves "ab" and
    // returns -1.
    dst[size - 1] = '\0';
    return -1;
}

extern "C" void* UTIL_CopyBytes(void* dst, const void* src, uint32_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    // Copies upwards, so overlapping ranges come out right only when dst does not lie above src.
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

// ---------------------------------------------------------------- packing

extern "C" void UTIL_BytesToU16BE(const uint8_t* data, uint16_t* values, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        values[i / 2] = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    }
    // An odd last byte becomes the high half of a final value: 12 34 56 in hex gives 0x1234 and
    // 0x5600, so values needs (length + 1) / 2 entries.
    if (length % 2 != 0) values[length / 2] = static_cast<uint16_t>(data[length - 1] << 8);
}

extern "C" void UTIL_U16ToBytesBE(const uint16_t* values, uint8_t* out, uint32_t length) {
    // Here length counts bytes, not values; an odd length ends with the high half of the last
    // value.
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t v = values[i / 2];
        out[i] = static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v);
    }
}

// ---------------------------------------------------------------- arithmetic

extern "C" uint32_t UTIL_DivRound(uint32_t numerator, uint32_t denominator) {
    const uint32_t q = numerator / denominator;
    const uint32_t r = numerator % denominator;
    // Exact halves round down: 3 / 2 gives 1, while 5 / 3 gives 2. Doubling in 64 bits keeps a
    // large remainder from overflowing. The denominator must not be 0.
    return 2 * static_cast<uint64_t>(r) > denominator ? q + 1 : q;
}

extern "C" int32_t UTIL_DivRoundSigned(int32_t numerator, int32_t denominator) {
    // Truncating division; the remainder has the numerator's sign. More than
    // half a denominator of remainder moves the quotient one step away from
    // zero, in the direction of the exact quotient's sign.
    const int64_t n = numerator;
    const int64_t d = denominator;
    int64_t q = n / d;
    const int64_t r = n % d;
    const int64_t r2 = 2 * (r < 0 ? -r : r);
    const int64_t ad = d < 0 ? -d : d;
    // The direction comes from the operands because q may be 0 and carry no sign: -3 / 4 has
    // quotient 0 and remainder -3, and 6 > 4 moves it to -1.
    if (r2 > ad) q += ((n < 0) != (d < 0)) ? -1 : 1;
    return static_cast<int32_t>(q);
}

extern "C" uint16_t UTIL_PercentRounded(uint32_t part, uint32_t whole) {
    // Adding half a percent of whole first makes the division round: 126 of 1000 becomes 131 * 100
    // / 1000, or 13. The whole must not be 0.
    return static_cast<uint16_t>((part + whole / 200) * 100u / whole);
}

// ---------------------------------------------------------------- templates

extern "C" void UTIL_FillTemplate(const char* text, uint32_t argCount, const char* const* args, uint32_t size,
                                  char* out) {
    // Taken once so that the reports below name the same caller. The checks run on after a
    // failure, so one call can report several bad arguments.
    const uint32_t caller = SYSERR_CALLER();
    bool usable = true;
    if (text == nullptr) {
        SYSERR_Report(UTIL_ERR_TEMPLATE_NULL, caller, 0, 0);
        usable = false;
    }
    if (args == nullptr && argCount > 0) {
        SYSERR_Report(UTIL_ERR_TEMPLATE_ARGS_NULL, caller, argCount, 0);
        // Missing arguments do not stop the call; the text is still written, with its placeholders
        // left out.
        argCount = 0;
    }
    if (size == 0) {
        SYSERR_Report(UTIL_ERR_TEMPLATE_SIZE_ZERO, caller, 0, 0);
        usable = false;
    }
    if (out == nullptr) {
        SYSERR_Report(UTIL_ERR_TEMPLATE_OUT_NULL, caller, 0, 0);
        usable = false;
    }
    if (!usable) return;

    const uint32_t room = size - 1;
    uint32_t n = 0;
    for (uint32_t i = 0; text[i] != '\0' && n < room;) {
        // One digit is read, so "%12" is argument 1 followed by the character 2. A percent sign
        // without a digit is copied as it stands.
        if (text[i] == '%' && IsDigit(text[i + 1])) {
            const auto d = static_cast<uint32_t>(text[i + 1] - '0');
            // A placeholder numbered beyond the arguments is dropped from the output. Each
            // argument used must point to a terminated string.
            if (d < argCount) {
                for (const char* a = args[d]; *a != '\0' && n < room; ++a) out[n++] = *a;
            }
            i += 2;
            continue;
        }
        out[n++] = text[i++];
    }
    out[n] = '\0';
}

// ---------------------------------------------------------------- addresses

extern "C" bool UTIL_IsCodeAddress(uint32_t address) {
    return address >= reinterpret_cast<uintptr_t>(__executable_start) &&
           address < reinterpret_cast<uintptr_t>(etext);
}

extern "C" bool UTIL_IsRamAddress(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    // Covers the program's own data; the stack and the board's RAM range are tested separately
    // below. Upper bounds are exclusive.
    if (a >= reinterpret_cast<uintptr_t>(__data_start) && a < reinterpret_cast<uintptr_t>(_end)) {
        return true;
    }
    if (HAL_IsStackAddress(p)) return true;
    return a >= leon2::kRamBase && a < leon2::kRamBase + leon2::kRamSize;
}
