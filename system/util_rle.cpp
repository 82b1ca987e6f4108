// Run-length coder with an escape marker chosen per stream.
#include "system/util_rle.h"

#include <array>

// Shrinks byte streams by replacing runs, and expands them again. The compressor picks a marker,
// cuts the input into runs and has this function write each one; the decompressor reads the marker
// back and reverses the three forms. Runs of four or more become marker, count and symbol: 300
// equal bytes have count 299, or 0x12B, stored as 0x81 0x2B. Shorter runs stay plain unless the
// symbol is the marker, which must be escaped. The count is length - 1, so length must be at least
// 1.
extern "C" uint32_t UTIL_RleWriteRun(uint8_t* out, uint8_t marker, uint8_t symbol, uint32_t length) {
    uint32_t n = 0;
    if (length > 3) {
        const uint32_t count = length - 1;
        out[n++] = marker;
        if (count < 128) {
            out[n++] = static_cast<uint8_t>(count);
        } else {
            out[n++] = static_cast<uint8_t>((count >> 8) | 0x80u);
            out[n++] = static_cast<uint8_t>(count & 0xFFu);
        }
        out[n++] = symbol;
    } else if (symbol == marker) {
        out[n++] = marker;
        out[n++] = static_cast<uint8_t>(length - 1);
    } else {
        for (uint32_t i = 0; i < length; ++i) {
            out[n++] = symbol;
        }
    }
    return n;
}

extern "C" uint32_t UTIL_RleCompress(const uint8_t* in, uint8_t* out, uint32_t inSize) {
    if (inSize == 0) {
        return 0;
    }
    std::array<uint32_t, 256> histogram{};
    for (uint32_t i = 0; i < inSize; ++i) {
        ++histogram[in[i]];
    }
    uint32_t marker = 0;
    for (uint32_t v = 1; v < 256; ++v) {
        // The strict comparison gives a tie to the lowest value. A value absent from the input is
        // ideal, as it never needs escaping.
        if (histogram[v] < histogram[marker]) {
            marker = v;
        }
    }
    uint32_t n = 0;
    out[n++] = static_cast<uint8_t>(marker);
    uint32_t i = 0;
    while (i < inSize) {
        const uint8_t symbol = in[i];
        uint32_t length = 1;
        // The limit keeps length - 1 within the 15 bits of a long count; a longer run continues as
        // a further item.
        while (i + length < inSize && length < UTIL_RLE_MAX_RUN && in[i + length] == symbol) {
            ++length;
        }
        n += UTIL_RleWriteRun(out + n, static_cast<uint8_t>(marker), symbol, length);
        i += length;
    }
    return n;
}

extern "C" uint32_t UTIL_RleDecompress(const uint8_t* in, uint8_t* out, uint32_t inSize, uint32_t* outSize) {
    const uint32_t room = *outSize;
    *outSize = 0;
    if (inSize == 0) {
        return 0;
    }
    const uint8_t marker = in[0];
    uint32_t pos = 1;
    uint32_t written = 0;
    while (pos < inSize) {
        const uint8_t b = in[pos];
        uint32_t itemSize;
        uint32_t runLength;
        uint8_t symbol;
        if (b != marker) {
            itemSize = 1;
            runLength = 1;
            symbol = b;
        } else {
            if (pos + 1 >= inSize) {
                break;  // marker without its count
            }
            const uint8_t c = in[pos + 1];
            if (c <= 2) {
                itemSize = 2;
                runLength = c + 1u;
                symbol = marker;
            } else if ((c & 0x80u) == 0) {
                if (pos + 2 >= inSize) {
                    break;  // run without its symbol
                }
                itemSize = 3;
                runLength = c + 1u;
                symbol = in[pos + 2];
            } else {
                if (pos + 3 >= inSize) {
                    break;  // long run cut short
                }
                itemSize = 4;
                runLength = (((c & 0x7Fu) << 8) | in[pos + 2]) + 1u;
                symbol = in[pos + 3];
            }
        }
        // Compared by subtraction, which cannot wrap because written never exceeds room.
        if (runLength > room - written) {
            break;
        }
        for (uint32_t k = 0; k < runLength; ++k) {
            out[written++] = symbol;
        }
        pos += itemSize;
    }
    *outSize = written;
    // This is the start of the first item not decoded, so a result below inSize means decoding
    // stopped early.
    return pos;
}
