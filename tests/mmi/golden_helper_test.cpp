// The golden-picture helper: a frame survives display.png's encoding dot for
// dot, a committed golden matches its frame, and a one-dot change fails with
// the actual and difference pictures written and named.
#include "golden.h"

#include <filesystem>

namespace golden_helper_test {

namespace {

golden::Frame Checker() {
    golden::Frame f{};
    for (unsigned y = 0; y < golden::kRows; ++y) {
        for (unsigned x = 0; x < golden::kColumns; ++x) {
            // Squares are 4 dots wide, so each 8-row byte holds both lit and dark dots: in columns
            // 0 to 3 it is 0x0F, in columns 4 to 7 it is 0xF0. A decoder that reversed the bit
            // order would therefore not return the same frame.
            if (((x / 4) + (y / 4)) % 2 == 0 || x == y) golden::SetDot(f, x, y);
        }
    }
    return f;
}

TEST(GoldenHelper, DisplayPngEncodingDecodesToTheSameDots) {
    const golden::Frame frame = Checker();
    const std::string path = (std::filesystem::path(testing::TempDir()) / "golden_roundtrip.png").string();
    ASSERT_TRUE(golden::detail::WritePng(path, frame));
    golden::Frame back{};
    std::string why;
    ASSERT_TRUE(golden::detail::DecodePng(path, &back, &why)) << why;
    EXPECT_EQ(back, frame);
    // Reached even when the comparison fails, but a failed ASSERT above returns first and leaves
    // the picture in the temporary folder.
    std::filesystem::remove(path);
}

TEST(GoldenHelper, CommittedGoldenMatchesAndADotChangeIsNamed) {
    golden::Frame frame = Checker();
    EXPECT_TRUE(golden::Matches(frame, "golden_checker"));
    // With this variable set the altered frame must not reach Matches, so the case ends here.
    if (std::getenv("GOLDEN_UPDATE") != nullptr) return;

    // Row 44 is bit 4 of page 5 (5 * 8 + 4). The checker lights this dot (19 + 11 is even), so the
    // flip clears it.
    frame[5 * golden::kColumns + 77] ^= 0x10;  // x 77, y 44
    const testing::AssertionResult r = golden::Matches(frame, "golden_checker");
    EXPECT_FALSE(r);
    const std::string message = r.message();
    EXPECT_NE(message.find("1 dots differ"), std::string::npos) << message;
    EXPECT_NE(message.find("x 77, y 44"), std::string::npos) << message;
    const std::string base = golden::GoldenPath("golden_checker");
    const std::string actual = base.substr(0, base.size() - 4) + ".actual.png";
    const std::string diff = base.substr(0, base.size() - 4) + ".diff.png";
    golden::Frame got{}, difference{};
    std::string why;
    ASSERT_TRUE(golden::detail::DecodePng(actual, &got, &why)) << why;
    ASSERT_TRUE(golden::detail::DecodePng(diff, &difference, &why)) << why;
    EXPECT_EQ(got, frame);
    // The difference picture lights a dot that changed, even though the change here turned it
    // dark. SetDot places it by coordinates, which also checks the byte arithmetic of the flip.
    golden::Frame one{};
    golden::SetDot(one, 77, 44);
    EXPECT_EQ(difference, one);

    // A later match removes the leftovers.
    frame[5 * golden::kColumns + 77] ^= 0x10;
    // The second flip restored the dot. Both pictures were decoded above, so their absence
    // afterwards comes from this call.
    EXPECT_TRUE(golden::Matches(frame, "golden_checker"));
    EXPECT_FALSE(std::filesystem::exists(actual));
    EXPECT_FALSE(std::filesystem::exists(diff));
}

}  // namespace

}  // namespace golden_helper_test
