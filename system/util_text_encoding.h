// Text conversion between five encodings, code point by code point.
//
// Encoding ids: 0 dialling digits (one byte per digit value), 1 7-bit ASCII,
// 2 the radio's 8-bit code page (the selected page), 3 UTF-16 big-endian,
// 4 UTF-8. Each has a decoder and an encoder:
//   decoder (out code point, in/out position, data, remaining bytes) reads at
//   data[*position] and advances *position by the bytes used;
//   encoder (out buffer, in/out position, code point, remaining room) writes
//   at buffer[*position] and advances *position.
// A null buffer or position, or a remaining count of 0, fails without effect;
// multi-byte forms check that the bytes they need remain before touching
// them. Reentrant (the selected code page is read only).
#pragma once

#include <cstdint>

inline constexpr uint32_t UTIL_ENCODING_DIGITS = 0;
inline constexpr uint32_t UTIL_ENCODING_ASCII = 1;
inline constexpr uint32_t UTIL_ENCODING_PAGE = 2;
inline constexpr uint32_t UTIL_ENCODING_UTF16BE = 3;
inline constexpr uint32_t UTIL_ENCODING_UTF8 = 4;

// Dialling-digit byte for a code point that is not a dialling character.
inline constexpr uint8_t UTIL_DIGIT_UNDEFINED = 0x0E;

typedef bool UTIL_TextDecoder(uint32_t* codePoint, uint32_t* position, const uint8_t* data, uint32_t remaining);
typedef bool UTIL_TextEncoder(uint8_t* buffer, uint32_t* position, uint32_t codePoint, uint32_t remaining);

struct UTIL_TextEncoding {
    uint32_t id;
    UTIL_TextDecoder* decoder;
    UTIL_TextEncoder* encoder;
    uint8_t terminatorSize;  // bytes of the encoded code point 0
};

extern "C" {
// The row of an encoding id, or null for an id other than 0..4.
const UTIL_TextEncoding* UTIL_FindEncoding(uint32_t id);

// Converts inLength bytes of in from encoding fromId to toId into out (room
// outSize). *outLength receives the bytes written so far after every code
// point. False when a pointer is null, inLength is 0, an id is unknown, or a
// character could not be decoded, represented or did not fit (out then holds
// the text converted so far).
bool UTIL_ConvertText(uint8_t* out, uint32_t* outLength, uint32_t fromId, uint32_t toId, const uint8_t* in,
                      uint32_t inLength, uint32_t outSize);
// Converts the terminated text in into out (room outSize, terminator
// included) and terminates it in the target encoding. False, writing nothing,
// when either id is unknown or outSize cannot hold the terminator; otherwise
// the conversion's success AND the terminator's (so an empty input gives an
// empty terminated output and false).
bool UTIL_ConvertTextZ(uint8_t* out, uint32_t fromId, uint32_t toId, const uint8_t* in, uint32_t outSize);
}
