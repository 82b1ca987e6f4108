// Loading the DSP program from flash into the DSP model: images across a
// sector end, refused lengths, a program that never starts, and the
// synchronisation pattern's shape.
#include <gtest/gtest.h>

#include "drivers/board_ctrl.h"
#include "platform/board/board_control.h"
#include "tests/radio_hw/dsp_support.h"

namespace dsp_boot_test {

using namespace dsptest;

namespace {

TEST(DspLoad, PatternIsSevenCopiesOfOneWordThenAnother) {
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(DSP_SyncBlock[i], HAL_DSP_SYNC_WORD) << i;
    EXPECT_EQ(DSP_SyncBlock[7], HAL_DSP_SYNC_LAST);
    EXPECT_NE(HAL_DSP_SYNC_WORD, HAL_DSP_SYNC_LAST);
}

TEST(DspLoad, ImageAcrossASectorEndBoots) {
    spine::MapRam();
    const Result r = drvtest::OnBoard([] {
        const uint32_t sector = 1u << FLASH_GetRegionSectorShift(DSP_IMAGE_REGION);
        // Words on both sides of the first sector end, 4-byte aligned there.
        const uint32_t words = (sector - DSP_IMAGE_OFFSET) / 4 + 300;
        PutProgram(Program(words));
        EXPECT_TRUE(DSP_BootFromFlash());
        EXPECT_TRUE(Dsp().program_ok());
        EXPECT_TRUE(Dsp().linked());
        EXPECT_EQ(BOARD_ReadBit9(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The DSP stays in reset while the FIFO can take the next chunk; it is let
// out once, when a chunk no longer fits (or after the last chunk of a short
// image), and never again.
TEST(DspLoad, TheDspIsReleasedOnceWhenTheFifoCannotTakeTheNextChunk) {
    constexpr uint32_t kChunkWords = 64;  // a FIFO of 255 words takes three
    struct Case {
        uint32_t words;
        size_t waiting_at_release;
    };
    const Case cases[] = {
        {10 * kChunkWords, 3 * kChunkWords},  // the fourth chunk does not fit
        {100, 100},                            // all of it fits: released at the end
    };
    for (const Case& c : cases) {
        spine::MapRam();
        const Result r = drvtest::OnBoard([&c] {
            PutProgram(Program(c.words));
            EXPECT_TRUE(DSP_BootFromFlash()) << c.words;
            EXPECT_TRUE(Dsp().program_ok()) << c.words;
            EXPECT_EQ(Dsp().releases(), 1u) << c.words;
            EXPECT_EQ(Dsp().fifo_at_release(), c.waiting_at_release) << c.words;
        });
        EXPECT_FALSE(r.fatal) << c.words;
    }
}

TEST(DspLoad, AnEchoWithOneWordDifferentIsRefused) {
    for (int word : {7, 0}) {
        spine::MapRam();
        const Result r = drvtest::OnBoard([word] {
            PutProgram(Program(64));
            Dsp().SetEchoWordCorrupt(word);
            EXPECT_FALSE(DSP_BootFromFlash()) << word;
            EXPECT_TRUE(Dsp().program_ok()) << "the program itself started";
        });
        EXPECT_FALSE(r.fatal) << word;
    }
}

TEST(DspLoad, LengthsThatAreNoImageAreAFailedRead) {
    for (uint32_t length : {6u, 2u, 0x7FFFFFFCu}) {
        spine::MapRam();
        const Result r = drvtest::OnBoard([length] {
            std::vector<uint8_t> p = Program(64);
            for (int i = 0; i < 4; ++i) p[DSP_IMAGE_LENGTH_OFFSET + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
            PutProgram(p);
            EXPECT_FALSE(DSP_BootFromFlash()) << length;
            EXPECT_EQ(BOARD_ReadBit9(), 0u) << "the DSP stays in reset";
        });
        EXPECT_FALSE(r.fatal) << length;
    }
}

TEST(DspLoad, EmptyImageReleasesTheDspAndWaitsForItsStartFromTheBeginning) {
    spine::MapRam();
    const Result r = drvtest::OnBoard([] {
        std::vector<uint8_t> p = Program(4);
        for (int i = 0; i < 4; ++i) p[DSP_IMAGE_LENGTH_OFFSET + i] = 0;
        PutProgram(p);
        DSP_BootFromFlash();
        ADD_FAILURE() << "returned";
    });
    ASSERT_TRUE(r.fatal);  // nothing was sent: the DSP never starts
    EXPECT_GT(r.code, DSP_BOOT_LIMIT_US);
    EXPECT_EQ(r.info, DSP_BOOT_LIMIT_US);
    EXPECT_NE(plat::BoardControl().outputs() & 0x200u, 0u);
}

}  // namespace

}  // namespace dsp_boot_test
