// The register bus: each access reaches the device mapped at its address,
// whether the device fills whole pages of the address space or shares one
// page with other small devices; any other address is a fatal stop.
#include <gtest/gtest.h>

#include <vector>

#include "hal/hal_io.h"
#include "plat/board.h"

namespace bus_test {

namespace {

// Answers reads with its id plus the offset, and logs writes.
class Probe final : public plat::Device {
public:
    explicit Probe(uint32_t id) : id_(id) {}
    uint32_t Read(uint32_t address, unsigned) override { return id_ + (address & 0xFFFF); }
    void Write(uint32_t address, uint32_t value, unsigned) override { writes.push_back({address, value}); }
    struct W {
        uint32_t address, value;
    };
    std::vector<W> writes;

private:
    uint32_t id_;
};

// A large device with unaligned ends, and three registers sharing the page
// after it (the first of them in the page the large device ends in).
constexpr uint32_t kBig = 0x20000800, kBigSize = 0x3000;  // pages 0x20000..0x20003
constexpr uint32_t kRegA = 0x20003c00, kRegB = 0x20004010, kRegC = 0x20004ffc;

struct Board {
    Probe big{0x10000000}, a{0x20000000}, b{0x30000000}, c{0x40000000};
    Board() {
        plat::MapDevice(kBig, kBigSize, &big);
        plat::MapDevice(kRegA, 4, &a);
        plat::MapDevice(kRegB, 8, &b);
        plat::MapDevice(kRegC, 4, &c);
    }
    ~Board() {
        for (Probe* p : {&big, &a, &b, &c}) plat::UnmapDevice(p);
    }
};

TEST(Bus, AccessReachesTheDeviceMappedAtItsAddress) {
    Board board;
    const struct {
        uint32_t address;
        uint32_t expected;
    } cases[] = {
        {kBig, 0x10000800},           {kBig + 0x7fc, 0x10000ffc},  {kBig + 0x800, 0x10001000},
        {kBig + kBigSize - 4, 0x100037fc}, {kRegA, 0x20003c00},    {kRegB, 0x30004010},
        {kRegB + 4, 0x30004014},      {kRegC, 0x40004ffc},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HAL_Read32(c.address), c.expected) << std::hex << c.address;
    }
    HAL_Write16(kRegB + 6, 0xBEEF);
    ASSERT_EQ(board.b.writes.size(), 1u);
    EXPECT_EQ(board.b.writes[0].address, kRegB + 6);
    EXPECT_EQ(board.b.writes[0].value, 0xBEEFu);
    EXPECT_TRUE(board.a.writes.empty());
    EXPECT_TRUE(board.big.writes.empty());
}

TEST(Bus, AccessBesideEveryDeviceIsAFatalStop) {
    Board board;
    const uint32_t gaps[] = {kBig - 4,  kBig - 0x800, kBig + kBigSize, kRegA + 4, kRegB - 4,
                             kRegB + 8, kRegC - 4,    kRegC + 4,       0x20010000};
    for (uint32_t address : gaps) {
        EXPECT_DEATH((void)HAL_Read32(address), "bus: access to unmapped address") << std::hex << address;
    }
}

TEST(Bus, UnmappedDeviceIsGoneAndItsRangeCanBeMappedAgain) {
    Board board;
    plat::UnmapDevice(&board.b);
    EXPECT_DEATH((void)HAL_Read32(kRegB), "unmapped address 0x20004010");
    EXPECT_EQ(HAL_Read32(kRegA), 0x20003c00u) << "the devices beside it stay";
    EXPECT_EQ(HAL_Read32(kRegC), 0x40004ffcu);
    plat::UnmapDevice(&board.big);
    EXPECT_DEATH((void)HAL_Read32(kBig + 0x1000), "unmapped address");
    Probe whole(0x50000000);
    plat::MapDevice(0x20000000, 0x3800, &whole);
    EXPECT_EQ(HAL_Read32(kBig + 0x1000), 0x50001800u);
    EXPECT_EQ(HAL_Read32(kRegA), 0x20003c00u);
    plat::UnmapDevice(&whole);
}

TEST(Bus, OverlappingMappingIsAFatalStop) {
    Board board;
    Probe other(0);
    EXPECT_DEATH(plat::MapDevice(kRegB + 4, 4, &other), "overlaps another device");
    EXPECT_DEATH(plat::MapDevice(kBig - 0x10, 0x20, &other), "overlaps another device");
}

}  // namespace

}  // namespace bus_test
