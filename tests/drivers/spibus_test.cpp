// The serial peripheral bus: chunking with and without the prefix byte,
// routing on the shared select, and the faults that stop the system.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"
#include "system/os_time.h"

namespace spibus_test {

namespace {

using drvtest::Board;

// A chunk holds at most 16 bytes and the prefix takes one of them, but only in the first chunk: 20
// panel bytes plus the prefix make 21, sent as 16 and 5.
TEST(SpiBus, ChunksFollowTheFifoDepthAndThePrefix) {
    struct Case {
        uint32_t device;
        uint32_t length;
        std::vector<unsigned> chunks;  // bytes per chunk on the wire, prefix included
    };
    // The ADC row fills one chunk exactly and shows that no empty chunk follows.
    const Case cases[] = {
        {SPIBUS_DEV_LATCH, 0, {1}},             // the prefix byte 0x01 alone
        {SPIBUS_DEV_ACCEL, 40, {16, 16, 8}},    // no prefix
        {SPIBUS_DEV_PANEL_CMD, 20, {16, 5}},    // 15 data bytes after the prefix, then 5
        {SPIBUS_DEV_ADC, 16, {16}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> seen;
        const auto r = drvtest::OnBoard([&] {
            uint8_t tx[64] = {};
            // Forgets earlier traffic, so that the list compared below holds this transfer alone.
            Board().spi.ClearChunks();
            // With length 0 there is no data to point at, yet the latch still gets its prefix
            // byte.
            SPIBUS_Transfer(c.length ? tx : nullptr, nullptr, c.length, c.device);
            seen = Board().spi.chunks();
        });
        EXPECT_FALSE(r.fatal) << c.device;
        EXPECT_EQ(seen, c.chunks) << "device " << c.device << " length " << c.length;
    }
}

TEST(SpiBus, ReceivesOneBytePerSentByteAndRoutesTheSharedSelect) {
    uint8_t option = 0;
    uint8_t adc[4] = {};
    std::vector<uint8_t> latch_writes;
    uint16_t lines_after = 0;
    const auto r = drvtest::OnBoard([&] {
        // The 12-bit code 0xABC comes back split over two bytes, 0x0A and then 0xBC.
        Board().adc.SetCode(3, 0xABC);
        // The latch and the option byte share a select, and the first byte on the wire decides
        // between them: 0x00 reaches the option byte, while a latch transfer starts with the
        // prefix 0x01.
        const uint8_t zero = 0;
        SPIBUS_Transfer(&zero, &option, 1, SPIBUS_DEV_OPTION);  // first byte 0x00: the option byte
        const uint8_t latch = 0x25;
        SPIBUS_Transfer(&latch, nullptr, 1, SPIBUS_DEV_LATCH);
        // Holds 0x25 alone: the prefix is not stored as data, and the option transfer before it
        // did not write the latch.
        latch_writes = Board().latch.writes();
        // The input number sits from bit 3 of the first byte, so 3 << 3 is 0x18. Four bytes make
        // two 16-bit frames, and the answer arrives in the second.
        uint8_t cmd[4] = {3 << 3, 0, 0, 0};
        SPIBUS_Transfer(cmd, adc, 4, SPIBUS_DEV_ADC);
        lines_after = Board().spi.select_lines();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(option, 0xC6);
    EXPECT_EQ(latch_writes, std::vector<uint8_t>{0x25});
    EXPECT_EQ(adc[2], 0x0A);  // input 3 comes back in the second frame, right-aligned
    // The mask 0x0065 picks bits 0, 2, 5 and 6. The expected 0x0045 has 0, 2 and 6 high and bit 5,
    // the clock, low.
    EXPECT_EQ(adc[3], 0xBC);
    // Every device released: the active-low selects high, the clock's low.
    EXPECT_EQ(lines_after & 0x0065, 0x0045);
}

TEST(SpiBus, SelectWithoutTransferMovesOnlyTheChipSelect) {
    std::vector<uint16_t> lines;
    const auto r = drvtest::OnBoard([&] {
        Board().spi.ClearChunks();
        // The select is active low on bit 2, so the first sample must have it clear and the
        // second, after the release, set.
        SPIBUS_Select(SPIBUS_DEV_PANEL_RESET);
        lines.push_back(Board().spi.select_lines());
        SPIBUS_Deselect(SPIBUS_DEV_PANEL_RESET);
        lines.push_back(Board().spi.select_lines());
        EXPECT_TRUE(Board().spi.chunks().empty());
    });
    EXPECT_FALSE(r.fatal);
    // Stops the test here if a sample is absent, since the next lines index both.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] & 0x4, 0);
    EXPECT_EQ(lines[1] & 0x4, 0x4);
}

// A second thread that uses device 9 after the test thread owned it.
void SecondUser(cyg_addrword_t) {
    // An ordinary one-byte transfer; only the thread it comes from makes it a fault.
    uint8_t b = 0;
    SPIBUS_Transfer(&b, nullptr, 1, SPIBUS_DEV_ACCEL);
}

TEST(SpiBus, MisuseStops) {
    struct Case {
        const char* name;
        std::function<void()> body;
        // False where the case fixes only that the system stops, not which info value it stops
        // with.
        bool check_info;
        uint32_t info;
    };
    // The info is the device number for a bad or already selected device, and the time limit for a
    // withheld chunk.
    const Case cases[] = {
        {"device 10", [] { SPIBUS_Transfer(nullptr, nullptr, 1, 10); }, true, 10},
        {"second thread on a device without lock",
         [] {
             uint8_t b = 0;
             // This transfer makes the test thread the owner of the device. The delay after the
             // start then lets the second thread run before the body ends.
             SPIBUS_Transfer(&b, nullptr, 1, SPIBUS_DEV_ACCEL);
             drvtest::StartThread(&SecondUser, 1, 9);
             cyg_thread_delay(1);
         },
         false, 0},
        {"chunk withheld 300 ms",
         [] {
             Board().spi.Withhold(true);
             uint8_t b = 0;
             SPIBUS_Transfer(&b, nullptr, 1, SPIBUS_DEV_ACCEL);
         },
         true, SPIBUS_CHUNK_LIMIT_US},
        {"second init", [] { SPIBUS_Init(); }, false, 0},
        {"second select on bus A", [] {
             // The first select is valid and keeps the bus; the second finds it taken, even though
             // it names the same device.
             SPIBUS_Select(SPIBUS_DEV_ADC);
             SPIBUS_Select(SPIBUS_DEV_ADC);
         },
         true, SPIBUS_DEV_ADC},
    };
    for (const Case& c : cases) {
        const auto r = drvtest::OnBoard(c.body);
        EXPECT_TRUE(r.fatal) << c.name;
        if (c.check_info) {
            EXPECT_EQ(r.info, c.info) << c.name;
        }
    }
}

TEST(SpiBus, WithheldChunkStopsJustAfterTheLimit) {
    uint64_t before = 0;
    const auto r = drvtest::OnBoard([&] {
        Board().spi.Withhold(true);
        before = OS_GetTimeUs();
        SPIBUS_Transfer(nullptr, nullptr, 1, SPIBUS_DEV_ACCEL);
    });
    // The code is only meaningful after a fatal stop. It must lie above the limit but less than
    // 1000 us past it, so a wait that ends early or overruns fails.
    ASSERT_TRUE(r.fatal);
    EXPECT_GT(r.code, SPIBUS_CHUNK_LIMIT_US);
    EXPECT_LT(r.code, SPIBUS_CHUNK_LIMIT_US + 1000);
}

}  // namespace

}  // namespace spibus_test
