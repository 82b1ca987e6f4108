// The encoding table and the conversion loop.
#include "system/util_text_encoding.h"

#include <array>

#include "system/util_codepage.h"

namespace {

// One pairing serves both directions: DecodeDigit searches by byte and EncodeDigit by codePoint.
// The first match wins, so a value repeated in either column would hide the later row.
struct DigitRow {
    uint32_t codePoint;
    uint8_t byte;
};

// The last row pairs code point 0 with 0x0F, so dialling text ends with 0x0F, while the byte 0x00
// is the digit '0'.
constexpr std::array<DigitRow, 13> kDigits = {{
    {'0', 0x00}, {'1', 0x01}, {'2', 0x02}, {'3', 0x03}, {'4', 0x04}, {'5', 0x05}, {'6', 0x06},
    {'7', 0x07}, {'8', 0x08}, {'9', 0x09}, {'*', 0x0B}, {'#', 0x0C}, {0x0000, 0x0F},
}};

bool CanDecode(const uint32_t* codePoint, const uint32_t* position, const uint8_t* data, uint32_t remaining) {
    return codePoint != nullptr && position != nullptr && data != nullptr && remaining != 0;
}

bool CanEncode(const uint8_t* buffer, const uint32_t* position, uint32_t remaining) {
    return buffer != nullptr && position != nullptr && remaining != 0;
}

// ---- 0: dialling digits

bool DecodeDigit(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining) {
    if (!CanDecode(codePoint, position, data, remaining)) {
        return false;
    }
    const uint8_t b = data[*position];
    *codePoint = UTIL_CODEPOINT_UNDEFINED;
    // A byte without a row, such as 0x0A, keeps the undefined code point set above. It still
    // counts as one decoded character, so the target encoder decides what is written for it.
    for (const DigitRow& row : kDigits) {
        if (row.byte == b) {
            *codePoint = row.codePoint;
            break;
        }
    }
    *position += 1;
    return true;
}

bool EncodeDigit(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining) {
    if (!CanEncode(buffer, position, remaining)) {
        return false;
    }
    // A character without a row, such as 'A', is written as this byte and the call succeeds; only
    // a null pointer or a lack of room fails.
    uint8_t b = UTIL_DIGIT_UNDEFINED;
    for (const DigitRow& row : kDigits) {
        if (row.codePoint == codePoint) {
            b = row.byte;
            break;
        }
    }
    buffer[(*position)++] = b;
    return true;
}

// ---- 1: 7-bit ASCII

bool DecodeAscii(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining) {
    if (!CanDecode(codePoint, position, data, remaining)) {
        return false;
    }
    *codePoint = data[(*position)++];
    return true;
}

bool EncodeAscii(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining) {
    if (!CanEncode(buffer, position, remaining)) {
        return false;
    }
    // Code points above 126 all become 127, so 0xE9 is replaced and conversion goes on instead of
    // failing.
    buffer[(*position)++] = static_cast<uint8_t>(codePoint > 126 ? 127 : codePoint);
    return true;
}

// ---- 2: the selected 8-bit code page

bool DecodePage(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining) {
    if (!CanDecode(codePoint, position, data, remaining)) {
        return false;
    }
    *codePoint = UTIL_PageByteToCodePoint(data[(*position)++]);
    return true;
}

bool EncodePage(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining) {
    if (!CanEncode(buffer, position, remaining)) {
        return false;
    }
    buffer[(*position)++] = UTIL_CodePointToPageByte(codePoint);
    return true;
}

// ---- 3: UTF-16 big-endian

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Building the unit from single bytes keeps the result independent of the processor's byte order
// and lets p have any alignment.
uint32_t LoadUnit(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

void StoreUnit(uint8_t* p, uint32_t unit) {
    p[0] = static_cast<uint8_t>(unit >> 8);
    p[1] = static_cast<uint8_t>(unit);
}

bool DecodeUtf16(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining) {
    if (!CanDecode(codePoint, position, data, remaining) || remaining < 2) {
        return false;
    }
    const uint8_t* p = data + *position;
    const uint32_t first = LoadUnit(p);
    // A low surrogate cannot begin a character. Every failure in this decoder leaves *position
    // where it was.
    if (IsLowSurrogate(first)) {
        return false;
    }
    if (!IsHighSurrogate(first)) {
        *codePoint = first;
        *position += 2;
        return true;
    }
    if (remaining < 4) {
        return false;
    }
    const uint32_t second = LoadUnit(p + 2);
    // Each half of a pair carries ten bits. For D83D DE00 the sum below is 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (!IsLowSurrogate(second)) {
        return false;
    }
    *codePoint = 0x10000u + ((first - 0xD800u) << 10) + (second - 0xDC00u);
    *position += 4;
    return true;
}

bool EncodeUtf16(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining) {
    if (!CanEncode(buffer, position, remaining)) {
        return false;
    }
    uint8_t* p = buffer + *position;
    // The gap from 0xD800 to 0xDFFF is reserved for surrogate halves, so such a code point matches
    // neither branch and reaches the final return false.
    if (codePoint < 0xD800 || (codePoint >= 0xE000 && codePoint <= 0xFFFF)) {
        if (remaining < 2) {
            return false;
        }
        StoreUnit(p, codePoint);
        *position += 2;
        return true;
    }
    if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
        if (remaining < 4) {
            return false;
        }
        // Removing the offset leaves at most 20 bits, ten for each unit. 0x1F600 gives 0xF600,
        // whose upper part 0x3D makes 0xD83D and whose lower part 0x200 makes 0xDE00.
        const uint32_t v = codePoint - 0x10000u;
        StoreUnit(p, 0xD800u + (v >> 10));
        StoreUnit(p + 2, 0xDC00u + (v & 0x3FFu));
        *position += 4;
        return true;
    }
    return false;
}

// ---- 4: UTF-8

bool IsContinuation(uint8_t b) { return (b & 0xC0u) == 0x80u; }

bool DecodeUtf8(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining) {
    if (!CanDecode(codePoint, position, data, remaining)) {
        return false;
    }
    const uint8_t* p = data + *position;
    const uint8_t lead = p[0];
    uint32_t continuations;
    uint32_t value;
    if (lead < 0x80) {
        *codePoint = lead;
        *position += 1;
        return true;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        continuations = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        continuations = 3;
        value = lead & 0x07u;
    } else {
        // Bytes 0x80 to 0xBF are continuations and cannot lead, and 0xF8 to 0xFF match no accepted
        // lead pattern.
        return false;
    }
    // The full length announced by the lead must remain, even if the sequence would end early. The
    // loop below relies on this to read p[used] without a bounds check of its own.
    if (remaining < continuations + 1) {
        return false;
    }
    // An early byte that is not a continuation ends the sequence with the
    // bits gathered so far; that byte starts the next character.
    uint32_t used = 1;
    // E2 82 AC starts with value 2, becomes 0x82 after the second byte and 0x20AC after the third.
    // E2 82 41 stops with 0x82 and two bytes used, leaving 0x41 to be decoded next.
    while (used <= continuations && IsContinuation(p[used])) {
        value = (value << 6) | (p[used] & 0x3Fu);
        ++used;
    }
    *codePoint = value;
    *position += used;
    return true;
}

bool EncodeUtf8(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining) {
    if (!CanEncode(buffer, position, remaining)) {
        return false;
    }
    uint32_t length;
    uint8_t leadBits;
    if (codePoint <= 0x7F) {
        length = 1;
        leadBits = 0x00;
    } else if (codePoint <= 0x7FF) {
        length = 2;
        leadBits = 0xC0;
    } else if (codePoint <= 0xFFFF) {
        length = 3;
        leadBits = 0xE0;
    } else if (codePoint <= 0x10FFFF) {
        length = 4;
        leadBits = 0xF0;
    } else {
        return false;
    }
    // Room is checked for the whole character before the first store, so a character that does not
    // fit leaves no partial bytes.
    if (remaining < length) {
        return false;
    }
    uint8_t* p = buffer + *position;
    // Filling from the last byte backwards takes the low six bits each time and leaves the lead's
    // bits in codePoint. For 0x20AC this stores AC, then 82, and the remaining 2 joins 0xE0 as E2.
    for (uint32_t i = length - 1; i > 0; --i) {
        p[i] = static_cast<uint8_t>(0x80u | (codePoint & 0x3Fu));
        codePoint >>= 6;
    }
    p[0] = static_cast<uint8_t>(leadBits | codePoint);
    *position += length;
    return true;
}

// UTIL_FindEncoding uses the id as an index, so the row order must match the id values. The last
// column must equal what each encoder writes for code point 0.
constexpr std::array<UTIL_TextEncoding, 5> kEncodings = {{
    {UTIL_ENCODING_DIGITS, DecodeDigit, EncodeDigit, 1},
    {UTIL_ENCODING_ASCII, DecodeAscii, EncodeAscii, 1},
    {UTIL_ENCODING_PAGE, DecodePage, EncodePage, 1},
    {UTIL_ENCODING_UTF16BE, DecodeUtf16, EncodeUtf16, 2},
    {UTIL_ENCODING_UTF8, DecodeUtf8, EncodeUtf8, 1},
}};

// Bytes a decoder is told remain while measuring a terminated text: enough
// for the longest character; every decoder stops at the terminator.
constexpr uint32_t kMeasureRemaining = 4;

}  // namespace

extern "C" const UTIL_TextEncoding* UTIL_FindEncoding(uint32_t id) {
    return id < kEncodings.size() ? &kEncodings[id] : nullptr;
}

extern "C" bool UTIL_ConvertText(uint8_t* out, uint32_t* outLength, uint32_t fromId, uint32_t toId,
                                 const uint8_t* in, uint32_t inLength, uint32_t outSize) {
    const UTIL_TextEncoding* from = UTIL_FindEncoding(fromId);
    const UTIL_TextEncoding* to = UTIL_FindEncoding(toId);
    // These checks come before *outLength is cleared, so a rejected call leaves the caller's
    // length unchanged.
    if (out == nullptr || outLength == nullptr || in == nullptr || inLength == 0 || from == nullptr ||
        to == nullptr) {
        return false;
    }
    uint32_t inPos = 0;
    uint32_t outPos = 0;
    bool ok = true;
    *outLength = 0;
    while (ok && inPos < inLength) {
        uint32_t codePoint = 0;
        // A failed decode skips the encoder. Encoders advance outPos only within the room they are
        // given, so outSize - outPos cannot wrap. Each successful decode uses at least one byte,
        // which guarantees that the loop ends.
        ok = from->decoder(&codePoint, &inPos, in, inLength - inPos) &&
             to->encoder(out, &outPos, codePoint, outSize - outPos);
        *outLength = outPos;
    }
    return ok;
}

extern "C" bool UTIL_ConvertTextZ(uint8_t* out, uint32_t fromId, uint32_t toId, const uint8_t* in,
                                  uint32_t outSize) {
    const UTIL_TextEncoding* from = UTIL_FindEncoding(fromId);
    const UTIL_TextEncoding* to = UTIL_FindEncoding(toId);
    // The terminatorSize test also keeps the subtraction in the UTIL_ConvertText call below from
    // wrapping.
    if (from == nullptr || to == nullptr || out == nullptr || in == nullptr || outSize < to->terminatorSize) {
        return false;
    }
    // Measure the input up to its terminator.
    uint32_t length = 0;
    uint32_t pos = 0;
    for (;;) {
        uint32_t codePoint = 0;
        const uint32_t before = pos;
        // An undecodable character discards the whole measurement. With length 0, UTIL_ConvertText
        // refuses the input and the output becomes just a terminator.
        if (!from->decoder(&codePoint, &pos, in, kMeasureRemaining)) {
            length = 0;
            break;
        }
        if (codePoint == 0) {
            // The position before the terminator is taken, because the decoder has already moved
            // past it. UTF-16 text holding one 'A' measures 2 bytes, not 4.
            length = before;
            break;
        }
    }
    uint32_t written = 0;
    // Terminator room is held back so that text cut short can still be ended. With outSize 4 and
    // UTF-16 output, "AB" stores 'A' and the terminator, and the result is false.
    const bool converted = UTIL_ConvertText(out, &written, fromId, toId, in, length, outSize - to->terminatorSize);
    const bool terminated = to->encoder(out, &written, 0, outSize - written);
    return converted && terminated;
}
