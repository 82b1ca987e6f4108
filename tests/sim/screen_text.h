// Reading texts off radio-sim's display.png: the picture is taken back to
// the panel's dots (one dot per 4 x 4 pixels), and a text is looked for as
// the glyphs of one of the small panel's fonts draw it, dark on light or
// light on dark (a highlighted row). Every dot of the text's glyph boxes
// must match, so "23" is not found inside "123" drawn in another font and
// a text is found wherever it stands on the panel.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mmi/uimmi_fonts.h"
#include "platform/board/panel.h"
#include "sim/display_png.h"
#include "tests/sim/png_support.h"
#include "tests/sim/run_sim.h"

namespace screentext {

// The panel's dots: true where dark.
using Dots = std::vector<std::vector<bool>>;

// The dots of a panel frame as the panel model holds it (page-major, bit 0
// the top row of a page).
inline Dots DotsOf(const plat::PanelModel::Frame& frame) {
    Dots dots(plat::PanelModel::kPages * 8, std::vector<bool>(plat::PanelModel::kColumns));
    for (unsigned y = 0; y < plat::PanelModel::kPages * 8; ++y) {
        for (unsigned x = 0; x < plat::PanelModel::kColumns; ++x)
            dots[y][x] = (frame[(y / 8) * plat::PanelModel::kColumns + x] >> (y & 7) & 1) != 0;
    }
    return dots;
}

inline Dots ReadDots(const std::string& png) {
    const auto rows = pngtest::DecodeGrey(png);
    Dots dots;
    const unsigned s = sim::kDisplayScale;
    for (size_t y = 0; y + s <= rows.size(); y += s) {
        std::vector<bool> line;
        for (size_t x = 0; x + s <= rows[y].size(); x += s) line.push_back(rows[y + 1][x + 1] == sim::kDisplayDark);
        dots.push_back(std::move(line));
    }
    return dots;
}

inline const Pw_Glyph* Glyph(const Pw_Font& font, uint32_t code) {
    for (uint32_t i = 0; i < font.glyph_count; ++i) {
        if (font.glyphs[i].code == code) return &font.glyphs[i];
    }
    return nullptr;
}

// The text as the font draws it: the set dots and the dots its glyph boxes
// cover, relative to the top left of the drawing.
struct Drawn {
    int width = 0, height = 0;
    std::vector<std::vector<bool>> set, covered;
};

inline bool Draw(const Pw_Font& font, const std::string& text, Drawn& d) {
    const int height = font.ascent + font.descent;
    if (height <= 0) return false;
    int pen = 0;
    std::vector<const Pw_Glyph*> glyphs;
    for (unsigned char c : text) {
        const Pw_Glyph* g = Glyph(font, c);
        if (g == nullptr) return false;
        glyphs.push_back(g);
    }
    int width = 0;
    for (const Pw_Glyph* g : glyphs) {
        width = std::max(width, pen + g->x_offset + g->width);
        pen += g->advance;
    }
    d.width = width;
    d.height = height;
    d.set.assign(height, std::vector<bool>(width, false));
    d.covered.assign(height, std::vector<bool>(width, false));
    pen = 0;
    for (const Pw_Glyph* g : glyphs) {
        const int top = font.ascent - g->bottom - g->height;
        const int row_bytes = (g->width + 7) / 8;
        for (int y = 0; y < g->height; ++y) {
            for (int x = 0; x < g->width; ++x) {
                const int dx = pen + g->x_offset + x, dy = top + y;
                if (dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
                d.covered[dy][dx] = true;
                const uint8_t byte = font.bits[g->offset + static_cast<uint32_t>(y * row_bytes + x / 8)];
                if ((byte >> (7 - x % 8)) & 1) d.set[dy][dx] = true;
            }
        }
        pen += g->advance;
    }
    return true;
}

inline bool DrawnAt(const Dots& dots, const Drawn& d, int x0, int y0, bool dark_text) {
    bool any = false;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            if (!d.covered[y][x]) continue;
            const bool dark = dots[y0 + y][x0 + x];
            if (d.set[y][x] != (dark == dark_text)) return false;
            any = any || d.set[y][x];
        }
    }
    return any;
}

// True when the picture shows the text in one of the small panel's text
// fonts.
inline bool Shows(const Dots& dots, const std::string& text) {
    static const Pw_Font* const kFonts[] = {&UIMMI_FontT1Default, &UIMMI_FontT1Style2, &UIMMI_FontT1Style4,
                                            &UIMMI_FontT1Style6, &UIMMI_FontT1Style7};
    if (dots.empty()) return false;
    const int rows = static_cast<int>(dots.size()), columns = static_cast<int>(dots[0].size());
    for (const Pw_Font* font : kFonts) {
        Drawn d;
        if (!Draw(*font, text, d) || d.width > columns || d.height > rows) continue;
        for (int y = 0; y + d.height <= rows; ++y) {
            for (int x = 0; x + d.width <= columns; ++x) {
                if (DrawnAt(dots, d, x, y, true) || DrawnAt(dots, d, x, y, false)) return true;
            }
        }
    }
    return false;
}

inline bool Shows(const std::string& png, const std::string& text) { return Shows(ReadDots(png), text); }

// True when the picture shows the glyphs of the small panel's status symbol
// font (the status bar's icons: "1".."8" are the signal bars), dark on light.
inline bool ShowsSymbols(const Dots& dots, const std::string& text) {
    Drawn d;
    if (dots.empty() || !Draw(UIMMI_FontT1Style10, text, d)) return false;
    const int rows = static_cast<int>(dots.size()), columns = static_cast<int>(dots[0].size());
    for (int y = 0; y + d.height <= rows; ++y) {
        for (int x = 0; x + d.width <= columns; ++x) {
            if (DrawnAt(dots, d, x, y, true)) return true;
        }
    }
    return false;
}

// A radio-sim run in fast virtual time with a key script: a new data folder
// named after `name` and the process, the clock set to 2026-01-01 09:00,
// the key lines (`MS LINE`) and `args` (the configuration, the air), ended
// at `seconds`; its exit code, boot log and the panel's dots at the end
// (empty when no picture was written). The same run on every machine.
struct KeyedRun {
    int exit_code = -1;
    std::string log;
    Dots dots;
};

inline KeyedRun RunKeyed(const std::string& name, const std::string& args, const std::string& keys, double seconds) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string script = (dir / "keys.txt").string();
    {
        std::ofstream out(script);
        out << keys;
    }
    const std::string png = (dir / "display.png").string();
    const simtest::Result r =
        simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds " + std::to_string(seconds) +
                        " --rtc-time 2026-01-01T09:00:00 " + args + " --key-script " + script + " --display " + png);
    KeyedRun run{r.exit_code, r.out, fs::exists(png) ? ReadDots(png) : Dots{}};
    fs::remove_all(dir);
    return run;
}

}  // namespace screentext
