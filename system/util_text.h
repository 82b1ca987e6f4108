// Text and number utilities, and the memory-map tests used to validate
// pointers handed between modules.
//
// Nothing here allocates, locks or blocks; every function runs in the
// caller's task. Formatting writes ASCII digits only and adds a terminator
// only where the comment says so. Formatting and parsing functions trust
// their arguments (callers pass valid buffers); only the template filler
// checks its arguments and reports (codes below).
#pragma once

#include <cstdint>

// Error report codes of the template filler, one per argument check.
inline constexpr uint32_t UTIL_ERR_TEMPLATE_NULL = 1260;
inline constexpr uint32_t UTIL_ERR_TEMPLATE_ARGS_NULL = 1261;
inline constexpr uint32_t UTIL_ERR_TEMPLATE_SIZE_ZERO = 1262;
inline constexpr uint32_t UTIL_ERR_TEMPLATE_OUT_NULL = 1263;

extern "C" {
// ---------------------------------------------------------------- formatting

// value / 10 and value % 10 as two characters '0' + digit (a value of 100 or
// more gives a first character beyond '9'). No terminator.
void UTIL_FormatTwoDigits(uint32_t value, char* out);
// The thousands, hundreds, tens and units of value as four characters. No
// terminator.
void UTIL_FormatFourDigits(uint32_t value, char* out);
// Exactly n decimal digits, least significant last, leading zeros; digits
// above the n-th are dropped. No terminator.
void UTIL_FormatDecimalFixed(uint32_t value, uint32_t n, char* out);
// As UTIL_FormatDecimalFixed; a negative value writes '-' first and its
// magnitude in the remaining n - 1 positions.
void UTIL_FormatSignedFixed(int32_t value, uint32_t n, char* out);
// The decimal text of value, terminated, in at most size - 1 digits (size at
// least 1); when it does not fit, the low-order digits are kept. Returns the
// number of digits written.
uint32_t UTIL_FormatDecimal(uint32_t value, char* out, uint32_t size);
// Decimal digits of value (1 for 0).
uint32_t UTIL_CountDecimalDigits(uint32_t value);
// Characters of the signed decimal text including a '-' (1 for 0, 11 for
// the most negative value).
uint32_t UTIL_CountSignedDigits(int32_t value);
// Two upper-case hex characters, high nibble first. No terminator.
void UTIL_ByteToHex(uint8_t byte, char* out);
// Two upper-case hex characters per byte, then a terminator (out holds
// 2 * count + 1 bytes).
void UTIL_BytesToHexText(const uint8_t* data, uint32_t count, char* out);
// The low n nibbles of value as n upper-case hex characters, least
// significant last (nibbles above the eighth are '0'). No terminator.
// Returns the end of the written text.
char* UTIL_FormatHexFixed(uint32_t value, uint32_t n, char* out);
// UTIL_FormatHexFixed; returns n.
uint32_t UTIL_FormatHexN(uint32_t value, uint32_t n, char* out);
// The low nibble as '0'..'9', 'A'..'F'.
char UTIL_NibbleToHexUpper(uint32_t value);
// '0'..'9', 'a'..'f' for 0..15; '0' for anything larger.
char UTIL_NibbleToHexChar(uint32_t value);
// When n <= limit: n letters 'A'..'Z' (base 26, 'A' = 0, least significant
// last), a terminator at out[n] and another at out[limit]. When n > limit:
// only the terminator at out[limit]. out holds limit + 1 bytes.
void UTIL_FormatBase26(uint32_t value, uint32_t n, char* out, uint32_t limit);
// One character per value: 0..9 -> '0'..'9', 10..16 -> 'A'..'G', larger ->
// '?'; a non-zero subst names a character that is written as 'G' instead.
// Then a terminator; *outLength := count.
void UTIL_DigitsToText(const uint8_t* values, uint32_t count, char subst, char* out, uint32_t* outLength);
// Zeroes (count + 1) / 2 bytes of out, then puts nibble i into byte i / 2:
// even i in the high half, odd i in the low half.
void UTIL_PackNibbles(uint8_t* out, const uint8_t* nibbles, uint8_t count);

// ---------------------------------------------------------------- parsing

// True when exactly count characters '0'..'9' were read; *out := their
// value (no overflow check). False at the first other character (*out then
// holds no meaningful value).
bool UTIL_ParseDecimalN(uint32_t count, const char* text, uint32_t* out);
// As UTIL_ParseDecimalN with hex digits of either case.
bool UTIL_ParseHexN(uint32_t count, const char* text, uint32_t* out);
// 0..15 for a hex digit of either case, 255 otherwise.
uint8_t UTIL_HexCharToNibble(char c);
bool UTIL_IsHexChar(char c);
// Copies the leading digits of src while fewer than size - 1 are written
// and terminates dst. True only when the whole of src was copied; false for
// a null dst or src or size 0 (nothing written), at the first character
// that is not a digit, or when src did not fit.
bool UTIL_CopyDigitsOnly(char* dst, const char* src, uint32_t size);
// As UTIL_CopyDigitsOnly, accepting letters, digits and '*'.
bool UTIL_CopyDialString(char* dst, const char* src, uint32_t size);
// With replacement 1..127: every byte of the terminated text with the top
// bit set becomes replacement. Any other replacement changes nothing.
void UTIL_ReplaceNonAscii(char* text, uint32_t replacement);
// The two's complement of the 8-bit sum of the bytes.
uint8_t UTIL_Checksum8(uint32_t count, const uint8_t* data);

// ---------------------------------------------------------------- copies
// size counts the terminator.

// Copies at most size - 1 characters and terminates (size 0 writes
// nothing). Returns the length of src: a result >= size means it was cut.
uint32_t UTIL_StrCopyBounded(char* dst, const char* src, uint32_t size);
// Appends src to the text in dst within size bytes in total, terminated.
// When dst holds no terminator within size, writes nothing. Returns
// length(dst) + length(src), or size + length(src) for an unterminated dst.
uint32_t UTIL_StrCatBounded(char* dst, const char* src, uint32_t size);
// Copies src with its terminator; when src has size characters or more, dst
// receives size - 1 characters and a terminator. Returns the length copied,
// or -1 when size is 0 or src was cut.
int32_t UTIL_StrCopyChecked(char* dst, const char* src, uint32_t size);
// Byte-by-byte copy of n bytes, first to last (no overlap handling).
void* UTIL_CopyBytes(void* dst, const void* src, uint32_t n);

// ---------------------------------------------------------------- packing

// length bytes as big-endian 16-bit values (data[2k] high); with an odd
// length the last value is data[length - 1] << 8.
void UTIL_BytesToU16BE(const uint8_t* data, uint16_t* values, uint32_t length);
// The reverse: length bytes from the values; with an odd length the last
// byte is the high half of the last value.
void UTIL_U16ToBytesBE(const uint16_t* values, uint8_t* out, uint32_t length);

// ---------------------------------------------------------------- arithmetic

// numerator / denominator rounded to the nearest; an exact half rounds down.
uint32_t UTIL_DivRound(uint32_t numerator, uint32_t denominator);
// numerator / denominator rounded to the nearest; an exact half rounds
// toward zero.
int32_t UTIL_DivRoundSigned(int32_t numerator, int32_t denominator);
// ((part + whole / 200) * 100) / whole in 32-bit unsigned arithmetic.
uint16_t UTIL_PercentRounded(uint32_t part, uint32_t whole);

// ---------------------------------------------------------------- templates

// Builds text from template into out (size bytes, always terminated):
// characters are copied while fewer than size - 1 are written; '%' and a
// digit d is replaced by args[d] when d < argCount (as far as it fits) and
// by nothing otherwise; a '%' before anything else is an ordinary
// character. A null template, a size of 0 or a null out are reported and
// write nothing; null args with argCount > 0 are reported and taken as no
// arguments.
void UTIL_FillTemplate(const char* text, uint32_t argCount, const char* const* args, uint32_t size, char* out);

// ---------------------------------------------------------------- addresses

// True when the address lies in the program code.
bool UTIL_IsCodeAddress(uint32_t address);
// True when p lies in firmware RAM: initialised and zero-initialised data
// (which hold the heap arena, the task stacks and the message pools), the
// stacks the threads run on, and the board RAM at 0x40000000. False for
// constant data and code.
bool UTIL_IsRamAddress(const volatile void* p);
}
