// Golden screen images: a 1024-byte panel frame (eight pages of 128 columns,
// bit 0 of a byte the top row of its page, as the panel model and the
// monochrome frame buffer hold it) is compared dot by dot with
// tests/<area>/golden/NAME.png, the picture radio-sim's display.png would
// show for the same frame (sim::EncodeDisplayPng).
//
//   EXPECT_TRUE(golden::Matches(frame, "overlap_styles"));
//
// A mismatch writes NAME.actual.png and NAME.diff.png (the differing dots
// dark) beside the golden and names them in the failure. With GOLDEN_UPDATE=1
// in the environment the golden is (re)written from the frame instead; look
// at a new golden before committing it.
//
// <area> is the test binary's folder: RADIO_TESTS_DIR (test_paths.h).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/board/panel.h"
#include "sim/display_png.h"

#include "test_paths.h"

namespace golden {

using Frame = plat::PanelModel::Frame;
inline constexpr unsigned kColumns = plat::PanelModel::kColumns;
inline constexpr unsigned kRows = plat::PanelModel::kPages * 8;

inline bool Dot(const Frame& frame, unsigned x, unsigned y) {
    return ((frame[(y / 8) * kColumns + x] >> (y & 7)) & 1) != 0;
}

inline void SetDot(Frame& frame, unsigned x, unsigned y) {
    frame[(y / 8) * kColumns + x] = static_cast<uint8_t>(frame[(y / 8) * kColumns + x] | (1u << (y & 7)));
}

inline Frame FromBytes(const uint8_t* bytes) {
    Frame f{};
    std::memcpy(f.data(), bytes, f.size());
    return f;
}

namespace detail {

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Decodes an 8-bit grey, non-interlaced PNG of display.png's size into a
// frame (a dot is dark when the top-left pixel of its square is darker than
// mid-grey). False with a reason when the file is not such a picture.
inline bool DecodePng(const std::string& path, Frame* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) {
        *why = path + " is not a PNG file";
        return false;
    }
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> packed;
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = U32(b, at);
        if (at + 12 + size_t{length} > b.size()) break;
        const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
        const uint8_t* data = b.data() + at + 8;
        if (type == "IHDR" && length >= 13) {
            width = U32(b, at + 8);
            height = U32(b, at + 12);
            if (data[8] != 8 || data[9] != 0 || data[12] != 0) {
                *why = path + " is not an 8-bit grey picture without interlace";
                return false;
            }
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + size_t{length};
    }
    if (width != sim::kDisplayPngWidth || height != sim::kDisplayPngHeight) {
        *why = path + " has the wrong size";
        return false;
    }
    const size_t stride = size_t{width} + 1;
    std::vector<uint8_t> raw(stride * height);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        raw_size != raw.size()) {
        *why = path + ": picture data do not inflate to the picture's size";
        return false;
    }
    // Undo the row filters (another tool may have re-saved the file).
    std::vector<uint8_t> grey(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = raw[y * stride];
        const uint8_t* src = &raw[y * stride + 1];
        uint8_t* row = &grey[size_t{y} * width];
        const uint8_t* up = y > 0 ? &grey[size_t{y - 1} * width] : nullptr;
        for (uint32_t x = 0; x < width; ++x) {
            const int a = x > 0 ? row[x - 1] : 0, u = up != nullptr ? up[x] : 0,
                      c = (x > 0 && up != nullptr) ? up[x - 1] : 0;
            int v = src[x];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += u; break;
                case 3: v += (a + u) / 2; break;
                case 4: v += Paeth(a, u, c); break;
                default: *why = path + ": unknown row filter"; return false;
            }
            row[x] = static_cast<uint8_t>(v);
        }
    }
    *out = Frame{};
    for (unsigned y = 0; y < kRows; ++y) {
        for (unsigned x = 0; x < kColumns; ++x) {
            if (grey[size_t{y} * sim::kDisplayScale * width + size_t{x} * sim::kDisplayScale] < 0x80) SetDot(*out, x, y);
        }
    }
    return true;
}

inline bool WritePng(const std::string& path, const Frame& frame) {
    const std::vector<uint8_t> png = sim::EncodeDisplayPng(frame);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

// The frame as text, '#' a dark dot: for failure messages.
inline std::string Ascii(const Frame& frame) {
    std::string s;
    for (unsigned y = 0; y < kRows; ++y) {
        for (unsigned x = 0; x < kColumns; ++x) s += Dot(frame, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

}  // namespace detail

inline std::string GoldenPath(const std::string& name) {
    return (std::filesystem::path(RADIO_TESTS_DIR) / "golden" / (name + ".png")).string();
}

// Compares the frame with the golden NAME; see the top of this file.
inline ::testing::AssertionResult Matches(const Frame& frame, const std::string& name) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("GOLDEN_UPDATE");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!detail::WritePng(path, frame)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    const std::string base = path.substr(0, path.size() - 4);
    const std::string actual = base + ".actual.png", diff = base + ".diff.png";
    Frame expected{};
    std::string why;
    if (!detail::DecodePng(path, &expected, &why)) {
        detail::WritePng(actual, frame);
        return ::testing::AssertionFailure() << why << " (run with GOLDEN_UPDATE=1 to create it); the frame is in "
                                             << actual << "\n"
                                             << detail::Ascii(frame);
    }
    Frame difference{};
    unsigned differing = 0;
    unsigned first_x = 0, first_y = 0;
    for (unsigned y = 0; y < kRows; ++y) {
        for (unsigned x = 0; x < kColumns; ++x) {
            if (Dot(frame, x, y) == Dot(expected, x, y)) continue;
            if (differing++ == 0) {
                first_x = x;
                first_y = y;
            }
            SetDot(difference, x, y);
        }
    }
    if (differing == 0) {
        std::error_code ignored;
        std::filesystem::remove(actual, ignored);
        std::filesystem::remove(diff, ignored);
        return ::testing::AssertionSuccess();
    }
    detail::WritePng(actual, frame);
    detail::WritePng(diff, difference);
    return ::testing::AssertionFailure() << name << ": " << differing << " dots differ from " << path
                                         << " (first at x " << first_x << ", y " << first_y << "); see " << actual
                                         << " and " << diff << "\nactual:\n"
                                         << detail::Ascii(frame);
}

inline ::testing::AssertionResult Matches(const uint8_t* frame_bytes, const std::string& name) {
    return Matches(FromBytes(frame_bytes), name);
}

}  // namespace golden
