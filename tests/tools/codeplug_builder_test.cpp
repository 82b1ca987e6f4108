// The host image builder: table placement, slots, header words, checksum and
// refused layouts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/codeplug/db_image_builder.h"

namespace codeplug_builder_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;

uint32_t Unit(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b.at(at) << 8 | b.at(at + 1)); }
uint32_t Slot(const std::vector<uint8_t>& b, uint32_t t) { return Unit(b, 12 + 4 * t) | Unit(b, 14 + 4 * t) << 16; }

TEST(CodeplugBuilder, HeaderSlotsAndPlacement) {
    ImageBuilder b(1);
    // Table 2 is sized so that table 5 would start within the last 8 bytes
    // of page 0: it moves to the start of page 1.
    // Table 2 starts at 4 x 5 + 16 = 36: header 8, entry area, 4 bytes of descriptor.
    const uint32_t area_bytes = 508 - 36 - 8 - 4 + 2;  // table 5 would start at 506
    b.AddTable(2, area_bytes / 4, {{32, 1}});
    b.AddTable(5, 1, {{8, 1}});
    const std::vector<uint8_t> image = b.Build();
    EXPECT_EQ(Unit(image, 2), 4u);
    EXPECT_EQ(Unit(image, 4), 5u);
    EXPECT_EQ(Slot(image, 2), 36u / 2 - 1);
    EXPECT_EQ(Slot(image, 5), 512u / 2 - 1);
    for (uint32_t t : {0u, 1u, 3u, 4u}) EXPECT_EQ(Slot(image, t), 0xFFFFFFFFu) << t;
    EXPECT_EQ(Unit(image, 0), ImageBuilder::Checksum(image));
}

TEST(CodeplugBuilder, ChecksumIgnoresTrailingBlankUnits) {
    std::vector<uint8_t> a = {0, 0, 0x00, 0x04, 0x12, 0x34};
    std::vector<uint8_t> b = a;
    b.resize(1024, 0xFF);
    EXPECT_EQ(ImageBuilder::Checksum(a), ImageBuilder::Checksum(b));
    EXPECT_EQ(ImageBuilder::Checksum(a), static_cast<uint16_t>(0x0004 + 1 + 0x1234 + 1));
}

TEST(CodeplugBuilder, RefusedLayouts) {
    ImageBuilder b(1);
    EXPECT_THROW(b.AddTable(1, 1, {{33, 1}}), std::invalid_argument);
    EXPECT_THROW(b.AddTable(1, 1, {{8, 1}}, 4), std::invalid_argument);  // fields beyond the entry
    EXPECT_THROW(b.AddTable(256, 1, {{8, 1}}), std::invalid_argument);
    auto& t = b.AddTable(1, 2, {{8, 2}, {8, 4, 1}});
    EXPECT_THROW(b.AddTable(1, 1, {{8, 1}}), std::logic_error);
    EXPECT_THROW(t.Set(0, 2, 0, 1), std::out_of_range);
    EXPECT_THROW(t.Set(0, 0, 2, 1), std::out_of_range);
    EXPECT_THROW(t.SetCount(0, 0, 1), std::logic_error);
    EXPECT_THROW(t.SetBytes(1, 0, "12345"), std::out_of_range);
}

}  // namespace

}  // namespace codeplug_builder_test
