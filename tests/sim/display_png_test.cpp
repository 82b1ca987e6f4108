// The panel's picture file: a test picture shown through the controller on
// the bus model comes out of display.png as the dots it set, and a frame
// equal to the last one written writes nothing.
#include "sim/display_png.h"

#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "drivers/driver_support.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"

namespace {

namespace fs = std::filesystem;

std::string TempDir() {
    std::string pattern = (fs::path(testing::TempDir()) / "radio-display-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Decodes the 8-bit grey PNG this writer produces (no interlace, filter
// 0 rows) into rows of grey values; empty when it is not such a file.
std::vector<std::vector<uint8_t>> DecodeGrey(const std::string& path) {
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

TEST(DisplayPicture, VerticalLinesPictureDecodesToDarkEvenColumns) {
    const std::string dir = TempDir();
    const std::string path = dir + "/display.png";
    const auto r = drvtest::OnBoard([&path] {
        LCDCTL_ResetForTest();
        HAL_MonoLcdResetForTest();
        LCDCTL_Init();
        LCDCTL_Start();
        SICCTM_Request request = drvtest::IntsRequest({4});
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, MONO_LCD_CMD_PICTURE_CP);
        HAL_MonoLcdCmdPicture(&request, &reply);
        ASSERT_EQ(reply.status, SICCTM_STATUS_REPLY);
        // The boot child's writer: its last look comes at the stop.
        sim::StartDisplayWriter(path);
        sim::StopDisplayWriter();
    });
    ASSERT_FALSE(r.fatal);
    const auto rows = DecodeGrey(path);
    ASSERT_EQ(rows.size(), sim::kDisplayPngHeight);
    ASSERT_EQ(rows[0].size(), sim::kDisplayPngWidth);
    for (unsigned y = 0; y < rows.size(); y += 3) {
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            const bool even_column = (x / sim::kDisplayScale) % 2 == 0;
            ASSERT_EQ(rows[y][x], even_column ? sim::kDisplayDark : sim::kDisplayLight) << x << "," << y;
        }
    }
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    fs::remove_all(dir);
}

TEST(DisplayPicture, OnlyAChangedFrameIsWrittenAndAnOffPanelIsBlank) {
    const std::string dir = TempDir();
    const std::string path = dir + "/display.png";
    plat::PanelModel panel;
    panel.PowerOn();
    plat::PanelModel::Frame frame;
    EXPECT_FALSE(panel.Picture(&frame));  // off: blank
    sim::DisplayFile file(path);
    EXPECT_TRUE(file.Offer(frame));
    const auto blank = DecodeGrey(path);
    ASSERT_EQ(blank.size(), sim::kDisplayPngHeight);
    for (const auto& row : blank) {
        ASSERT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t g) { return g == sim::kDisplayLight; }));
    }
    fs::remove(path);
    EXPECT_FALSE(file.Offer(frame));  // equal to the last one: no file appears
    EXPECT_FALSE(fs::exists(path));

    // Data written while on; all-on darkens every dot; a reset pulse blanks.
    for (uint8_t b : {0x02, 0xAF}) panel.Exchange(b);
    panel.Select();
    for (uint8_t b : {0x06, 0x01}) panel.Exchange(b);
    EXPECT_TRUE(panel.Picture(&frame));
    EXPECT_EQ(frame[0], 0x01);
    EXPECT_TRUE(file.Offer(frame));
    EXPECT_EQ(DecodeGrey(path)[0][0], sim::kDisplayDark);
    panel.Select();
    for (uint8_t b : {0x02, 0xA5}) panel.Exchange(b);
    panel.Picture(&frame);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t g) { return g == 0xFF; }));
    panel.ResetPulse();
    EXPECT_FALSE(panel.Picture(&frame));
    EXPECT_EQ(panel.memory()[0], 0x01);  // the memory survives the reset
    EXPECT_EQ(file.writes(), 2u);
    fs::remove_all(dir);
}

}  // namespace
