// The checked formatter for texts that come from the configuration and are
// used as formats (pop-up texts with string arguments, notices with a value,
// numbered names). A configured text may hold more, other or malformed
// conversions than its call site passes; only the conversions the caller
// supplies are substituted:
//   %s   the next of the passed texts (while any are left),
//   %d %i %u %ld %li %lu   the passed value (once),
//   %c   the passed character (once),
//   %%   a percent sign.
// Flags (-, 0, +, blank), a width and a precision are honoured on those.
// Every other conversion, a conversion with nothing left to substitute, and a
// lone "%" at the end are copied literally. Well-formed texts give the same
// result as the C library's formatter with the same arguments.
// Any task; no state.
#pragma once

#include <cstdint>

// What the call site passes; absent parts are simply not substituted.
struct GUI_FormatArgs {
    const char* const* texts;  // texts for %s, in order (entries may be null: empty)
    uint32_t text_count;
    int32_t value;      // for %d/%i (signed) and %u (as unsigned)
    uint8_t has_value;  // 0: value conversions are printed literally
    char character;     // for %c
    uint8_t has_character;
};

extern "C" {
// Writes at most size - 1 characters and a NUL into out (nothing when size
// is 0); returns the length written. A null format writes an empty text.
uint32_t GUI_FormatChecked(char* out, uint32_t size, const char* format, const GUI_FormatArgs* args);
// The format with up to three texts for its %s conversions (null texts are
// not passed; the count is the leading non-null ones).
uint32_t GUI_FormatTexts(char* out, uint32_t size, const char* format, const char* text1, const char* text2,
                         const char* text3);
// The format with one value for its %d/%u/%ld conversion.
uint32_t GUI_FormatValue(char* out, uint32_t size, const char* format, int32_t value);
// The format with one text (%s) and one value (%d/%u/%ld).
uint32_t GUI_FormatTextValue(char* out, uint32_t size, const char* format, const char* text, int32_t value);
}
