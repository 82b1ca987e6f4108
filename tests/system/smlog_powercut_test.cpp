// Power cuts during a journal record's store write: a journal file with
// committed records (early in the first lap, or up to the lap's last slot),
// one more record committed with the power cut at a sample of the flash
// operations of its write (every one in a full sweep). The next start's
// restart scan must keep every committed record, keep the new one when its
// write was reported done, never recreate the file and never report a bad
// store; the records written after the restart go to the slot after the
// newest kept one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "smlog_support.h"
#include "sweep_sample.h"

namespace smlog_powercut_test {

namespace {

constexpr uint32_t kRecord = 20;  // type 7
constexpr uint32_t kSlots = 40448 / kRecord;

using smlogtest::Diag;
using smlogtest::DiagState;
using smlogtest::FileBytes;
using smlogtest::StartJournal;
using smlogtest::WaitIdle;

void Commit(uint8_t tag) {
    SMLOG_RecordBuffer* r = smlogtest::Record(tag);
    ASSERT_NE(r, nullptr);
    SMLOG_CommitRecord(r);
}

// Slots 0 .. n-1 as lap-0 records written before (tag = slot, low byte), the
// journal's position after them.
void LayRecords(uint32_t n) {
    static uint8_t old[kSlots * kRecord];
    for (uint32_t k = 0; k < n; ++k) {
        std::memset(&old[k * kRecord], 0, kRecord);
        old[k * kRecord] = 0x1F;
        old[k * kRecord + 7] = static_cast<uint8_t>(k);
    }
    static volatile bool done;
    done = false;
    static FS_Request w;
    w = FS_Request{};
    w.operation = FS_OP_WRITE;
    w.completion = OS_FnToU32(+[](uint32_t, FS_Request*, uint32_t) { done = true; });
    w.operand1 = OS_PtrToU32(DiagState().file);
    w.operand2 = 0;
    w.length = n * kRecord;
    w.data = old;
    ASSERT_EQ(FS_PostWrite(&w), 0u);
    while (!done) cyg_thread_delay(1);
    DiagState().position = n * kRecord;
}

bool BadStoreReported() {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const uint32_t code = SYSERR_RecentAt(i)->code;
        if (code == SMLOG_ERR_BAD_STORE || code == SMLOG_ERR_OPEN_RESULT || code == SMLOG_ERR_FILE_OPEN ||
            code == SMLOG_ERR_CREATE_REFUSED) {
            return true;
        }
    }
    return false;
}

struct Start {
    const char* name;
    uint32_t committed;  // records in the file before the cut write
};

class SmlogPowerCut : public ::testing::TestWithParam<Start> {
protected:
    void SetUp() override {
        dev = fstest::FreshDevice();
        const uint32_t n = GetParam().committed;
        std::vector<uint8_t>* before = &committed_bytes;
        ASSERT_EQ(fstest::SystemBoot([n, before] {
                      StartJournal();
                      LayRecords(n);
                      *before = FileBytes();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        ASSERT_EQ(committed_bytes.size(), n * kRecord);
        image = fstest::Snapshot(dev);
        // The operations of one record's write (with what else the system
        // does meanwhile).
        dev->PowerOn();
        plat::NorFlash* d = dev;
        uint32_t* ops = &total;
        ASSERT_EQ(fstest::SystemBoot([d, ops] {
                      StartJournal();
                      d->ResetCounters();
                      Commit(0xA5);
                      WaitIdle();
                      *ops = d->OperationsStarted();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_GT(total, 0u);
    }

    // One cut; an empty text when the restart kept what it must.
    std::string CutAt(uint32_t k, uint32_t pattern) {
        const uint32_t n = GetParam().committed;
        dev->PowerOn();
        fstest::Restore(dev, image);
        dev->SetSeed(SweepTearSeed(k, pattern));
        static volatile bool written;
        written = false;
        plat::NorFlash* d = dev;
        fstest::SystemBoot([d, k] {
            StartJournal();
            d->ResetCounters();
            d->ArmPowerCutAfterOps(k);
            Commit(0xA5);
            WaitIdle();
            written = true;  // the write's completion came before the cut
        });
        dev->DisarmPowerCut();
        const bool done = written;
        dev->PowerOn();
        std::string fault;
        const std::vector<uint8_t> kept = committed_bytes;
        const plat::RunEnd end = fstest::SystemBoot([&fault, &kept, n, done] {
            StartJournal();
            auto fail = [&fault](const std::string& what) {
                if (fault.empty()) fault = what;
            };
            if (BadStoreReported()) fail("a bad store reported");
            std::vector<uint8_t> f = FileBytes();
            if (f.size() < kept.size() || !std::equal(kept.begin(), kept.end(), f.begin())) {
                fail("a committed record lost");
                return;
            }
            const bool there = f.size() >= (n + 1) * kRecord && f[n * kRecord] == 0x1F && f[n * kRecord + 7] == 0xA5;
            if (done && !there) fail("the record reported written is lost");
            // The scan: the slot after the newest record kept.
            const uint32_t next = there ? n + 1 : n;
            const uint32_t want = next * kRecord + kRecord > Diag()->store_size ? 0 : next * kRecord;
            if (DiagState().position != want) {
                fail("restart position " + std::to_string(DiagState().position) + ", not " + std::to_string(want));
            }
            // The journal goes on from there without touching what it kept.
            Commit(0xB6);
            WaitIdle();
            f = FileBytes();
            const uint32_t at = want;
            if (f.size() < at + kRecord || f[at + 7] != 0xB6) fail("the next record is not at the position found");
            if (at != 0 && !std::equal(kept.begin(), kept.end(), f.begin())) fail("the next record overwrote one");
        });
        if (end != plat::RunEnd::kStopped || spine::Crash().count != 0) fault = "the restart did not end normally";
        return fault;
    }

    plat::NorFlash* dev = nullptr;
    std::vector<uint8_t> image;
    std::vector<uint8_t> committed_bytes;
    uint32_t total = 0;
};

TEST_P(SmlogPowerCut, CommittedRecordsKeptTornOneDropped) {
    const std::vector<uint32_t> points = SweepPoints(total + 1, 10);
    const uint32_t patterns = SweepPatterns(1);
    uint32_t failed = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) {
            const std::string fault = CutAt(k, t);
            if (!fault.empty()) {
                ADD_FAILURE() << GetParam().name << ": cut at operation " << k << " of " << total << " pattern " << t
                              << ": " << fault;
                ++failed;
            }
        }
    }
    SweepReport("journal power-cut sweep", points.size(), total + 1, patterns, failed);
    EXPECT_EQ(failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Laps, SmlogPowerCut,
                         ::testing::Values(Start{"EarlyInTheLap", 5}, Start{"LastSlotOfTheLap", kSlots - 1}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace smlog_powercut_test
