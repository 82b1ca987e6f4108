// Power cuts during a settings write: a stored file with the old values, a
// transaction that changes several items (one of them spanning many pages),
// and a cut at the flash operations of its write (a seeded sample, or every
// one in a full sweep). The next start
// must load either every old value or every new one, never a mix and never
// the defaults; once the write was reported durable, the new ones.
#include <cstdio>
#include <vector>

#include "storage/nv_support.h"
#include "sweep_sample.h"

namespace nv_powercut_test {

namespace {

using namespace nvtest;

constexpr uint32_t kItems[] = {1, 2, 16, 51, 107};

volatile bool g_durable = false;
NV_ChangeRecord g_record;
void Durable(NV_ChangeRecord*, uint32_t) { g_durable = true; }

void WriteAll(uint32_t seed) {
    NV_Begin();
    for (uint32_t i : kItems) Write(i, Pattern(i, seed));
    g_record = NV_ChangeRecord{};
    g_record.function = &Durable;
    NV_Commit(&g_record);
}

// 0 old values, 1 new values, -1 anything else.
int Which() {
    int old_count = 0, new_count = 0;
    for (uint32_t i : kItems) {
        const std::vector<uint8_t> v = ItemBytes(i);
        old_count += ItemSet(i) && v == Pattern(i, 1);
        new_count += ItemSet(i) && v == Pattern(i, 2);
    }
    constexpr int n = sizeof kItems / sizeof kItems[0];
    return old_count == n ? 0 : new_count == n ? 1 : -1;
}

class NvPowerCut : public ::testing::Test {
protected:
    void SetUp() override {
        dev = FreshDevice();
        ASSERT_EQ(Boot([] {
                      StartStore();
                      WriteAll(1);
                      WaitWrites();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        image = Snapshot(dev);
        dev->PowerOn();
        plat::NorFlash* d = dev;
        uint32_t* ops = &total;
        ASSERT_EQ(Boot([d, ops] {
                      StartStore();
                      EXPECT_EQ(Which(), 0);
                      d->ResetCounters();
                      WriteAll(2);
                      WaitWrites();
                      *ops = d->OperationsStarted();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        ASSERT_GT(total, 100u);
    }

    bool CutAt(uint32_t k, uint32_t pattern) {
        dev->PowerOn();
        Restore(dev, image);
        dev->SetSeed(SweepTearSeed(k, pattern));
        plat::NorFlash* d = dev;
        g_durable = false;
        Boot([d, k] {
            StartStore();
            d->ResetCounters();
            d->ArmPowerCutAfterOps(k);
            WriteAll(2);
            WaitWrites();
        });
        dev->DisarmPowerCut();
        const bool durable = g_durable;
        dev->PowerOn();
        int which = -2;
        const plat::RunEnd end = Boot([&which] {
            StartStore();
            which = Which();
        });
        const bool ok = end == plat::RunEnd::kStopped && spine::Crash().count == 0 &&
                        (which == 1 || (which == 0 && !durable));
        if (!ok) {
            ADD_FAILURE() << "cut at operation " << k << " of " << total << " pattern " << pattern << ": end " << static_cast<int>(end)
                          << " crash " << spine::Crash().count << " loaded " << which << " durable "
                          << durable;
        }
        return ok;
    }

    plat::NorFlash* dev = nullptr;
    std::vector<uint8_t> image;
    uint32_t total = 0;
};

TEST_F(NvPowerCut, OldOrNewSettingsNeverAMix) {
    const std::vector<uint32_t> points = SweepPoints(total + 1, 16);
    const uint32_t patterns = SweepPatterns(1);
    uint32_t failed = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) failed += CutAt(k, t) ? 0 : 1;
    }
    SweepReport("settings power-cut sweep", points.size(), total + 1, patterns, failed);
    EXPECT_EQ(failed, 0u);
}

}  // namespace

}  // namespace nv_powercut_test
