// The peripheral models behind the register bus: the serial master's status
// and chunk timing, the interrupt block, the pin groups, the option board's
// halves and the clock chip's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "hal/hal_fifo.h"
#include "hal/hal_io.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"

namespace board_models_test {

namespace {

using plat::Board;

constexpr uint32_t kStatus = 0x80000110, kControl = 0x80000124, kData = 0x80000144;

TEST(SpiMasterModel, StatusBitsFollowTheChunk) {
    Board().PowerOn();
    HAL_Write32(0x80000128, 0x00DB);  // only bus C's shared select (low) active
    HAL_Write32(kControl, 0);
    EXPECT_EQ(HAL_Read32(kStatus), 0u);
    HAL_Write32(kControl, 0x43);
    EXPECT_EQ(HAL_Read32(kStatus), 2u);  // ready for a chunk
    HAL_Write32(kData, 0x00);            // the option byte's exchange
    HAL_Write32(kData, 0x00);
    const uint64_t t0 = plat::Now();
    uint32_t s;
    while (((s = HAL_Read32(kStatus)) & 1) == 0) {
    }
    EXPECT_GE(plat::Now() - t0, plat::SpiMaster::kCountsPerByte);  // the shifting time passed
    EXPECT_EQ(s, 3u);                                                // done, data to read
    EXPECT_EQ(HAL_Read32(kData), 0xC6u);
    EXPECT_EQ(HAL_Read32(kStatus), 3u);
    (void)HAL_Read32(kData);
    EXPECT_EQ(HAL_Read32(kStatus), 1u);  // nothing left
    // Receive nothing.
    HAL_Write32(kControl, 0);
    HAL_Write32(kControl, 0x43 | 0x10);
    HAL_Write32(kData, 0x00);
    while ((HAL_Read32(kStatus) & 1) == 0) {
    }
    EXPECT_EQ(HAL_Read32(kStatus), 1u);
}

// A run of bytes written to the transmit FIFO in one call lands as the
// same bytes one write at a time would: the block keeps the first 16, the
// chunk takes their shifting time, and the panel gets the data bytes.
TEST(SpiMasterModel, AByteRunTakesWhatSingleWritesTake) {
    uint8_t bytes[20] = {0x06};  // the panel's data prefix, then data
    for (uint8_t i = 1; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(0x11 * i);
    struct Seen {
        uint64_t shifting;
        unsigned chunk;
        plat::PanelModel::Frame memory;
        unsigned data_bytes;
    };
    const auto send = [&](bool run) {
        Board().PowerOn();
        Board().spi.ClearChunks();
        HAL_Write32(0x80000128, 0x00DF);  // every select idle, then
        HAL_Write32(0x80000128, 0x00DB);  // bus C's shared select active
        HAL_Write32(kControl, 0);
        HAL_Write32(kControl, 0x43 | 0x10);
        const uint64_t t0 = plat::Now();
        if (run) {
            HAL_Write32Bytes(kData, bytes, sizeof bytes);
        } else {
            for (uint8_t b : bytes) HAL_Write32(kData, b);
        }
        while ((HAL_Read32(kStatus) & 1) == 0) {
        }
        return Seen{plat::Now() - t0, Board().spi.chunks().back(), Board().panel.memory(), Board().panel.data_bytes()};
    };
    const Seen single = send(false), run = send(true);
    EXPECT_EQ(run.shifting, single.shifting);
    EXPECT_GE(run.shifting, 16 * plat::SpiMaster::kCountsPerByte);
    EXPECT_EQ(run.chunk, 16u);
    EXPECT_EQ(single.chunk, 16u);
    EXPECT_EQ(run.memory, single.memory);
    EXPECT_EQ(run.data_bytes, 15u);
    EXPECT_TRUE(std::equal(bytes + 1, bytes + 16, run.memory.begin()));
    EXPECT_EQ(run.memory[15], 0u);
}

// The chunk log of a long run stays bounded: the oldest half goes.
TEST(SpiMasterModel, ChunkLogKeepsTheNewestChunks) {
    Board().PowerOn();
    Board().spi.ClearChunks();
    HAL_Write32(0x80000128, 0x00DB);
    for (size_t i = 0; i <= plat::SpiMaster::kChunkLog; ++i) {
        HAL_Write32(kControl, 0);
        HAL_Write32(kControl, 0x43 | 0x10);
        const uint8_t n = i == plat::SpiMaster::kChunkLog ? 3 : 1;
        const uint8_t zeros[3] = {};
        HAL_Write32Bytes(kData, zeros, n);
        while ((HAL_Read32(kStatus) & 1) == 0) {
        }
    }
    EXPECT_EQ(Board().spi.chunks().size(), plat::SpiMaster::kChunkLog / 2 + 1);
    EXPECT_EQ(Board().spi.chunks().back(), 3u);
}

TEST(InterruptBlock, RaisesVector12WhilePendingAndEnabled) {
    Board().PowerOn();
    HAL_Write32(leon2::kIrqClear, 0xFFFF);
    Board().option_board.Post(0);
    EXPECT_EQ(HAL_Read32(leon2::kIrqPending) & (1u << 12), 0u);  // masked
    HAL_Write32(0x80000190, 0x100);
    EXPECT_NE(HAL_Read32(leon2::kIrqPending) & (1u << 12), 0u);
    EXPECT_EQ(HAL_Read32(0x80000194), 0x100u);
    // The option board's halves hold the word until acknowledged.
    EXPECT_EQ(HAL_Read32(0x800001DC), 0u);
    EXPECT_EQ(HAL_Read32(0x800001E0), 0u);
    HAL_Write32(0x800001E0, 0);
    EXPECT_EQ(HAL_Read32(0x800001DC), 0xFFFFu);
    EXPECT_EQ(HAL_Read32(0x80000194), 0u);
}

TEST(PinGroups, ChangeStatusIsReadToClearAndRaisesLineChange) {
    Board().PowerOn();
    HAL_Write32(leon2::kIrqClear, 0xFFFF);
    HAL_Write32(0x80000190, 0x20);
    HAL_Write32(0x80000180, 1u << 5);  // group 0 enable: pin 5
    Board().gpio.SetInput(5, true);
    EXPECT_NE(HAL_Read32(leon2::kIrqPending) & (1u << 12), 0u);
    EXPECT_EQ(HAL_Read32(0x80000184) & (1u << 5), 1u << 5);  // data register reads the input
    EXPECT_EQ(HAL_Read32(0x8000018C), 1u << 5);
    EXPECT_EQ(HAL_Read32(0x8000018C), 0u);
    EXPECT_EQ(HAL_Read32(0x80000194) & 0x20, 0u);
    HAL_Write32(0x80000154, 0x8001);  // group 1 data: pins 16 and 31 driven
    EXPECT_TRUE(Board().gpio.latch(16));
    EXPECT_TRUE(Board().gpio.latch(31));
    EXPECT_EQ(HAL_Read32(0x80000118), 0u);
    EXPECT_EQ(HAL_Read32(0x800001D8), 0x0103u);
}

TEST(ClockChip, FileKeepsTheTime) {
    const std::string path = ::testing::TempDir() + "rtc_model_test.bin";
    int64_t t = 0;
    ASSERT_TRUE(plat::ParseRtcTime("2024-05-06T07:08:09", &t));
    ASSERT_TRUE(plat::WriteRtcFile(path, t));
    plat::Pcf2123Model chip;
    chip.UseFile(path);
    ASSERT_TRUE(chip.Load());
    EXPECT_EQ(chip.Time(), t);
    EXPECT_EQ(chip.reg(8), 0x24);
    EXPECT_EQ(chip.reg(4), 0x07);
    EXPECT_FALSE(chip.oscillator_stopped());
    std::remove(path.c_str());
    plat::Pcf2123Model none;
    none.UseFile(path);
    EXPECT_FALSE(none.Load());
    ASSERT_TRUE(plat::ParseRtcTime("2099-12-31T23:59:59", &t));  // the chip's last year
    EXPECT_EQ(t, 4102444799);
    for (const char* bad : {"2024-05-06 07:08:09", "1999-01-01T00:00:00", "2100-01-01T00:00:00", "2023-02-29T00:00:00"}) {
        EXPECT_FALSE(plat::ParseRtcTime(bad, &t)) << bad;
    }
}

}  // namespace

}  // namespace board_models_test
