// Register bus dispatch: the cost of one register access through the bus
// (outside a boot, so no virtual time is involved), to the flash, to the
// board control register and to the last of n further devices mapped beside
// them. Finding the device by its address page keeps the cost flat in n.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_run.h"
#include "hal/hal_io.h"
#include "plat/board.h"

namespace {

class Register final : public plat::Device {
public:
    uint32_t Read(uint32_t address, unsigned) override { return address; }
    void Write(uint32_t, uint32_t, unsigned) override {}
};

constexpr uint32_t kExtraBase = 0x90000000;
constexpr uint32_t kFlashWord = 0x00001000;
constexpr uint32_t kBoardControl = 0x80000198;

void BM_RegisterRead(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    if (!board) {
        bench::Fail(state, "cannot set up the board");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<std::unique_ptr<Register>> extra;
    for (uint32_t i = 0; i < n; ++i) {
        extra.push_back(std::make_unique<Register>());
        plat::MapDevice(kExtraBase + i * 0x1000, 0x100, extra.back().get());
    }
    const uint32_t last = n > 0 ? kExtraBase + (n - 1) * 0x1000 : kFlashWord;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HAL_Read32(kFlashWord));
        benchmark::DoNotOptimize(HAL_Read32(kBoardControl));
        benchmark::DoNotOptimize(HAL_Read32(last));
    }
    for (auto& d : extra) plat::UnmapDevice(d.get());
    state.SetItemsProcessed(state.iterations() * 3);
    state.SetLabel("items = register reads");
}
BENCHMARK(BM_RegisterRead)->Arg(0)->Arg(8)->Arg(64);

}  // namespace

RADIO_BENCHMARK_MAIN();
