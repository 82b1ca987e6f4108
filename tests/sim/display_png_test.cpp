// The panel's picture file: a test picture shown through the controller on
// the bus model comes out of display.png as the dots it set, and a frame
// equal to the last one written writes nothing.
#include "sim/display_png.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "drivers/driver_support.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "tests/sim/png_support.h"

namespace display_png_test {

namespace {

namespace fs = std::filesystem;
using pngtest::DecodeGrey;

std::string TempDir() {
    std::string pattern = (fs::path(testing::TempDir()) / "radio-display-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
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

// Every dot of a frame that differs from row to row and column to column
// becomes its square of pixels.
TEST(DisplayPicture, EachDotBecomesItsSquare) {
    plat::PanelModel::Frame frame{};
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + (i >> 7) * 11);
    const std::vector<uint8_t> png = sim::EncodeDisplayPng(frame);
    const std::string dir = TempDir();
    const std::string path = dir + "/frame.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    const auto rows = DecodeGrey(path);
    ASSERT_EQ(rows.size(), sim::kDisplayPngHeight);
    for (unsigned y = 0; y < rows.size(); ++y) {
        ASSERT_EQ(rows[y].size(), sim::kDisplayPngWidth);
        for (unsigned x = 0; x < rows[y].size(); ++x) {
            const unsigned dx = x / sim::kDisplayScale, dy = y / sim::kDisplayScale;
            const bool dark = (frame[(dy / 8) * plat::PanelModel::kColumns + dx] >> (dy & 7) & 1) != 0;
            ASSERT_EQ(rows[y][x], dark ? sim::kDisplayDark : sim::kDisplayLight) << x << "," << y;
        }
    }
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

}  // namespace display_png_test
