// Run-length coding of byte streams (display images).
//
// The coded stream starts with a marker byte, the least frequent byte value
// of the input. Then, item by item:
//   - a byte other than the marker stands for itself;
//   - the marker followed by c in 0..2 stands for c + 1 marker bytes;
//   - the marker followed by c > 2 starts a run: the count is c, or
//     ((c & 0x7F) << 8) + the next byte when c has its top bit set, and the
//     symbol follows; the run is count + 1 symbols.
// Runs are at most 32768 bytes. Reentrant.
#pragma once

#include <cstdint>

// Longest run one item encodes.
inline constexpr uint32_t UTIL_RLE_MAX_RUN = 32768;

// Room the coded form of n input bytes can need: the marker byte, and one
// extra byte for each occurrence of the marker value (at most n / 256).
constexpr uint32_t UTIL_RleMaxCompressedSize(uint32_t n) { return n + n / 256 + 1; }

extern "C" {
// Codes inSize bytes of in into out (which must hold
// UTIL_RleMaxCompressedSize(inSize) bytes) and returns the coded size;
// 0 when inSize is 0.
uint32_t UTIL_RleCompress(const uint8_t* in, uint8_t* out, uint32_t inSize);
// Writes one run of 'length' (1..32768) bytes 'symbol' at out and returns the
// number of bytes written.
uint32_t UTIL_RleWriteRun(uint8_t* out, uint8_t marker, uint8_t symbol, uint32_t length);
// Decodes inSize coded bytes into out. *outSize gives the room on entry and
// receives the bytes written. Decoding stops before an item that would not
// fit in the room or that is cut short by the end of the input. Returns the
// input bytes consumed (the marker included); 0 with *outSize 0 for an empty
// input.
uint32_t UTIL_RleDecompress(const uint8_t* in, uint8_t* out, uint32_t inSize, uint32_t* outSize);
}
