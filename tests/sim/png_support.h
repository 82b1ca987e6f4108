// Reading back the panel picture radio-sim writes (display.png): the 8-bit
// grey PNG of sim/display_png.h, decoded into rows of grey values.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pngtest {

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Decodes the 8-bit grey PNG radio-sim writes (no interlace, filter
// 0 rows) into rows of grey values; empty when it is not such a file.
inline std::vector<std::vector<uint8_t>> DecodeGrey(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || !std::equal(signature, signature + 8, b.begin())) return {};
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = U32(b, at);
        const std::string type(b.begin() + at + 4, b.begin() + at + 8);
        const uint8_t* data = b.data() + at + 8;
        if (crc32(0L, b.data() + at + 4, length + 4) != U32(b, at + 8 + length)) return {};
        if (type == "IHDR") {
            width = U32(b, at + 8);
            height = U32(b, at + 12);
            if (data[8] != 8 || data[9] != 0 || data[12] != 0) return {};
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    std::vector<uint8_t> raw(size_t{height} * (width + 1));
    uLongf raw_size = raw.size();
    if (uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK || raw_size != raw.size()) return {};
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &raw[y * (width + 1)];
        if (row[0] != 0) return {};
        rows.emplace_back(row + 1, row + 1 + width);
    }
    return rows;
}

}  // namespace pngtest
