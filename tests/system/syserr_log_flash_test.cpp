// The persistent error log on the NOR flash driver and the device model:
// whole starts of the system with the boot loader's argument block, reports
// flushed to region 4 by the "DATABASE task", a warm restart and a power
// cycle that find them with the boot counter advanced, and the JSON
// rendering of the flushed log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/board/nor_flash.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "storage/rram.h"
#include "system/os_identity.h"
#include "system/os_ptr32.h"
#include "system/os_spine_support.h"
#include "system/syserr.h"
#include "system/syserr_log.h"
#include "tests/sweep_sample.h"

namespace syserr_log_flash_test {

namespace {

constexpr uint32_t kLogBase = 0x8000;  // region 4
constexpr uint32_t kLogBytes = 0x8000;

std::string Version() {
    std::string v = std::string("RIZ4F_E00_") + OS_GetFirmwareVersionPart();
    return v.substr(0, 31);
}

std::string VersionObject(uint32_t boots) {
    return "{\"tag\":2,\"boots\":" + std::to_string(boots) + ",\"FWVERSION\":\"" + Version() + "\"}";
}

// The boot loader's block for the next start, as the loader writes it.
void WriteLoaderBlock(char letter) {
    const sim::ArgBlockBytes block = sim::BuildArgBlock(sim::LoaderArguments(sim::LoaderPolicy{}, letter));
    std::memcpy(OS_U32ToPtr<void>(sim::kRamBase), block.data(), block.size());
}

// What a start saw, gathered by its test thread.
struct Seen {
    std::vector<uint32_t> codes;  // reports raised in this start
    std::vector<uint32_t> done;   // those whose record reached flash
    bool flushed = false;
    uint8_t ring_zeroed = 0xFF;
    std::string json;
    int32_t count = 0;
    uint32_t waiting_at_start = 0;  // ring bytes waiting once the log was set up
    uint32_t waiting_at_end = 0;    // and at the end of the start
    uint32_t flash_position = 0;    // the log's end at the end of the start
};

uint32_t Waiting() {
    const SYSERR_LogRam* ram = SYSERR_LogGetRam();
    return ram != nullptr ? ram->write_count - ram->read_count : 0;
}
Seen g_seen;

// Waits (in virtual time) until the log is set up and its ring is empty.
bool WaitFlushed() {
    for (int i = 0; i < 5000; ++i) {
        const SYSERR_LogRam* ram = SYSERR_LogGetRam();
        if (ram != nullptr && ram->busy == 0 && ram->read_count == ram->write_count) return true;
        cyg_thread_delay(1);
    }
    return false;
}

void RenderAndStop();

void StartThread(cyg_addrword_t) {
    for (const uint32_t code : g_seen.codes) {
        SYSERR_Report(code, SYSERR_HERE(), code + 1, code + 2);
        if (!WaitFlushed()) return;
        g_seen.done.push_back(code);
    }
    g_seen.flushed = WaitFlushed();
    RenderAndStop();
}

// The same for a log that fills up: a report that does not reach flash
// within a short wait (it stays in the ring) is not done, and the run goes on.
void FillingThread(cyg_addrword_t) {
    g_seen.waiting_at_start = Waiting();
    for (const uint32_t code : g_seen.codes) {
        SYSERR_Report(code, SYSERR_HERE(), code + 1, code + 2);
        bool flushed = false;
        for (int i = 0; i < 20 && !flushed; ++i) {
            const SYSERR_LogRam* ram = SYSERR_LogGetRam();
            flushed = ram != nullptr && ram->busy == 0 && ram->read_count == ram->write_count;
            if (!flushed) cyg_thread_delay(1);
        }
        if (flushed) g_seen.done.push_back(code);
    }
    RenderAndStop();
}

void RenderAndStop() {
    void* area = nullptr;
    uint32_t size = 0;
    RRAM_GetClient("eventJournal", &area, &size, &g_seen.ring_zeroed);
    // The rendering in chunks, as the console streams it; a chunk holds the
    // longest record (a tag-8 record of 255 bytes renders to about 860
    // characters).
    static char chunk[1024];
    uint32_t state = 0;
    for (int i = 0; i < 1000; ++i) {
        const bool done = SYSERR_RenderLogJson(&state, chunk, sizeof chunk);
        g_seen.json += chunk;
        if (done) break;
    }
    g_seen.count = SYSERR_CountErrorRecords();
    g_seen.waiting_at_end = Waiting();
    g_seen.flash_position = SYSERR_LogGetRam() != nullptr ? SYSERR_LogGetRam()->flash_position : 0;
    plat::RequestStop();
}

// One start of the whole system with the given loader code letter; the test
// thread raises the reports and waits for them to reach flash.
plat::RunEnd RunStart(char letter, std::vector<uint32_t> codes, void (*thread)(cyg_addrword_t) = &StartThread) {
    WriteLoaderBlock(letter);
    g_seen = Seen{};
    g_seen.codes = std::move(codes);
    static void (*s_thread)(cyg_addrword_t);
    s_thread = thread;
    return spine::Boot([] {
        SYSERR_ResetForTest();
        FLASH_ResetForTest();
        cyg_user_start();
        spine::SpawnThread(s_thread);
    }, 20000);
}

void Start(char letter, std::vector<uint32_t> codes) {
    EXPECT_EQ(RunStart(letter, std::move(codes)), plat::RunEnd::kStopped);
    EXPECT_TRUE(g_seen.flushed);
}

std::string ReportPrefix(uint32_t code) {
    return "{\"tag\":8,\"line\":" + std::to_string(code) + ",";
}

class SyserrLogOnFlash : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        // A blank device, as at the process's first mapping (an earlier test
        // in this process may have written the log region), with its timing.
        const plat::NorTiming timing = plat::MappedNorFlash()->timing();
        dev_ = plat::MapNorFlashMemory();
        dev_->SetTiming(timing);
        spine::ClearCrash();
    }
    std::vector<uint8_t> Log(uint32_t offset, uint32_t count) const {
        std::vector<uint8_t> v(count);
        for (uint32_t i = 0; i < count; ++i) v[i] = dev_->PeekByte(kLogBase + offset + i);
        return v;
    }
    plat::NorFlash* dev_ = nullptr;
};

TEST_F(SyserrLogOnFlash, ReportsReachRegion4AndLaterStartsFindThemWithTheBootCounterAdvanced) {
    // Power-on with a blank flash: the log is formatted, the reports follow
    // the version record.
    Start('H', {1001, 1002});
    EXPECT_EQ(g_seen.ring_zeroed, 1);
    EXPECT_EQ(Log(0, 8), (std::vector<uint8_t>{1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3}));
    const uint32_t version_length = 6 + static_cast<uint32_t>(Version().size());
    EXPECT_EQ(Log(8, 2), (std::vector<uint8_t>{2, static_cast<uint8_t>(version_length)}));
    EXPECT_EQ(Log(12, 2), (std::vector<uint8_t>{0xFF, 0xFF}));  // first start of this version
    const uint32_t first = 8 + version_length;
    const std::vector<uint8_t> head = Log(first, 8);
    EXPECT_EQ(head[0], 8);
    EXPECT_GE(head[1], 28);
    EXPECT_EQ(std::vector<uint8_t>(head.begin() + 4, head.end()), (std::vector<uint8_t>{0, 0, 0x03, 0xE9}));
    EXPECT_EQ(g_seen.count, 2);
    EXPECT_EQ(g_seen.json.rfind("[" + VersionObject(1) + ",\n" + ReportPrefix(1001), 0), 0u) << g_seen.json;
    const std::string after_first = g_seen.json;

    // Warm restart: the ring is kept, the flash log walked to its end.
    Start('S', {1003});
    EXPECT_EQ(g_seen.ring_zeroed, 0);
    EXPECT_EQ(Log(12, 2), (std::vector<uint8_t>{0xFF, 0xFE}));
    EXPECT_EQ(g_seen.count, 3);
    EXPECT_EQ(g_seen.json.rfind("[" + VersionObject(2) + ",\n", 0), 0u) << g_seen.json;
    for (uint32_t code : {1001u, 1002u, 1003u}) {
        EXPECT_NE(g_seen.json.find(ReportPrefix(code)), std::string::npos) << code << g_seen.json;
    }
    EXPECT_LT(g_seen.json.find(ReportPrefix(1002)), g_seen.json.find(ReportPrefix(1003)));
    EXPECT_EQ(g_seen.json.substr(g_seen.json.size() - 3), "}]\n");
    // The records of the first start render as they did then.
    const std::string kept = after_first.substr(after_first.find(ReportPrefix(1001)));
    EXPECT_NE(g_seen.json.find(kept.substr(0, kept.size() - 3)), std::string::npos);

    // Power cycle: the ring is rebuilt, the flash log stays and counts on.
    Start('H', {});
    EXPECT_EQ(g_seen.ring_zeroed, 1);
    EXPECT_EQ(Log(12, 2), (std::vector<uint8_t>{0xFF, 0xFC}));
    EXPECT_EQ(g_seen.count, 3);
    EXPECT_EQ(g_seen.json.rfind("[" + VersionObject(3) + ",\n", 0), 0u) << g_seen.json;
}


// A power cut at every flash operation of a start that counts itself and
// flushes three reports, and the start after power returns (RAM lost): the
// walk, the count and the rendering end, and every report whose record had
// reached flash is still there.
TEST_F(SyserrLogOnFlash, PowerCutAtAnyOperationLosesOnlyRecordsNotYetInFlash) {
    spine::FormatStorage();  // the starts below do no file-system work
    Start('H', {});          // a formatted log
    const std::vector<uint8_t> formatted = Log(0, kLogBytes);
    const std::vector<uint32_t> codes{3001, 3002, 3003};
    // A first start with the reports takes the settings writes that only a
    // first start makes; the counted one then matches every cut start.
    Start('H', codes);
    dev_->PokeBytes(kLogBase, formatted.data(), kLogBytes);
    dev_->ResetCounters();
    Start('H', codes);
    const uint32_t total = dev_->OperationsStarted();
    ASSERT_GT(total, 3u);

    for (uint32_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " operations");
        dev_->PokeBytes(kLogBase, formatted.data(), kLogBytes);
        dev_->SetSeed(cut + 1);
        dev_->ArmPowerCutAfterOps(cut);
        dev_->ResetCounters();
        RunStart('H', codes);
        const std::vector<uint32_t> done = g_seen.done;
        EXPECT_EQ(dev_->OperationsStarted(), std::min(cut + 1, total));  // the cut hit operation cut + 1
        EXPECT_EQ(done.size() == codes.size(), cut == total);
        dev_->DisarmPowerCut();
        dev_->PowerOn();
        std::memset(OS_U32ToPtr<void>(RRAM_AREA_BASE), 0, RRAM_AREA_END - RRAM_AREA_BASE);

        EXPECT_EQ(RunStart('H', {}), plat::RunEnd::kStopped);
        ASSERT_FALSE(g_seen.json.empty());
        EXPECT_EQ(g_seen.json.back() == '\n' ? g_seen.json[g_seen.json.size() - 2] : g_seen.json.back(), ']')
            << g_seen.json;
        // A torn record may read as any tag: the count may say so.
        EXPECT_TRUE(g_seen.count < 0 || g_seen.count >= static_cast<int32_t>(done.size())) << g_seen.count;
        for (const uint32_t code : done) {
            EXPECT_NE(g_seen.json.find(ReportPrefix(code)), std::string::npos) << code << "\n" << g_seen.json;
        }
    }
}

// Power cuts while reports fill the log's last bytes, each followed by a warm
// restart that keeps the retained RAM (and with it the ring, when no flush
// was cut off). The restart ends normally (no fatal stop, no runaway flush),
// and every report whose record had reached flash is still there (or the
// start reported a damaged version record and formatted the log). Its own
// reports fill the log, and a second warm restart finds them waiting in the
// ring: a sound ring is kept, never dropped as damaged.
TEST_F(SyserrLogOnFlash, WarmRestartAfterACutNearTheRegionEnd) {
    spine::FormatStorage();  // the starts below do no file-system work
    Start('H', {});          // a formatted log
    // Text records up to 170 bytes before the region's end, in the image.
    std::vector<uint8_t> image = Log(0, kLogBytes);
    uint32_t at = 8 + image[9];
    while (at < kLogBytes - 170) {
        uint32_t n = std::min<uint32_t>(255, kLogBytes - 170 - at);
        if (kLogBytes - 170 - at - n > 0 && kLogBytes - 170 - at - n < 8) n -= 8;
        if (((at + n) & 0x1FFF) == 0x1FFF) --n;  // no record starts on a sector's last byte
        image[at] = 4;
        image[at + 1] = static_cast<uint8_t>(n);
        image[at + 2] = image[at + 3] = 0;
        std::fill(image.begin() + at + 4, image.begin() + at + n, 'x');
        at += n;
    }
    ASSERT_EQ(at, kLogBytes - 170);
    const std::vector<uint32_t> codes{5001, 5002, 5003, 5004, 5005, 5006, 5007};
    auto power_on = [&] {
        dev_->PokeBytes(kLogBase, image.data(), kLogBytes);
        std::memset(OS_U32ToPtr<void>(RRAM_AREA_BASE), 0, RRAM_AREA_END - RRAM_AREA_BASE);
    };
    power_on();
    dev_->ResetCounters();
    ASSERT_EQ(RunStart('H', codes, &FillingThread), plat::RunEnd::kStopped);
    const uint32_t total = dev_->OperationsStarted();
    // Some reports reach flash, the last ones stay in the ring: the log is full.
    ASSERT_GE(g_seen.done.size(), 2u);
    ASSERT_LT(g_seen.done.size(), codes.size());

    const std::vector<uint32_t> points = SweepPoints(total + 1, 20);
    std::printf("error-log warm-restart sweep: seed %llu, %zu of %u cut points\n",
                static_cast<unsigned long long>(SweepSeed()), points.size(), total + 1);
    uint32_t kept = 0;  // second restarts that found records waiting in a kept ring
    for (const uint32_t cut : points) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " operations");
        power_on();
        dev_->SetSeed(cut + 1);
        dev_->ArmPowerCutAfterOps(cut);
        dev_->ResetCounters();
        RunStart('H', codes, &FillingThread);
        const std::vector<uint32_t> done = g_seen.done;
        dev_->DisarmPowerCut();
        dev_->PowerOn();

        // The warm restart: the retained RAM as the cut left it.
        spine::ClearCrash();
        EXPECT_EQ(RunStart('S', {5100, 5101, 5102, 5103}, &FillingThread), plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u);
        EXPECT_EQ(g_seen.ring_zeroed, 0);
        ASSERT_GE(g_seen.json.size(), 2u);
        EXPECT_EQ(g_seen.json.substr(g_seen.json.size() - 2), "]\n") << g_seen.json;
        const bool formatted = g_seen.json.find(ReportPrefix(1280)) != std::string::npos;
        for (const uint32_t code : done) {
            EXPECT_TRUE(formatted || g_seen.json.find(ReportPrefix(code)) != std::string::npos)
                << code << "\n" << g_seen.json.substr(g_seen.json.size() > 600 ? g_seen.json.size() - 600 : 0);
        }
        EXPECT_EQ(g_seen.json.find(ReportPrefix(SYSERR_ERR_LOG_RING_DROPPED)), std::string::npos);  // no ring dropped
        const SYSERR_LogRam* ram = SYSERR_LogGetRam();
        ASSERT_NE(ram, nullptr);
        EXPECT_LE(ram->write_count - ram->read_count, ram->ring_size);

        // Another warm restart, with the reports that did not fit still
        // waiting in the ring and no flush running: a sound ring is kept (it
        // is rebuilt only when the log has no room for a record head left).
        const uint32_t waiting = g_seen.waiting_at_end;
        const bool room = g_seen.flash_position <= kLogBytes - 4;
        EXPECT_EQ(RunStart('S', {}, &FillingThread), plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u);
        if (room) {
            EXPECT_EQ(g_seen.waiting_at_start, waiting);
        }
        kept += g_seen.waiting_at_start != 0 ? 1 : 0;
        EXPECT_EQ(g_seen.json.find(ReportPrefix(SYSERR_ERR_LOG_RING_DROPPED)), std::string::npos);
        EXPECT_EQ(g_seen.json.substr(g_seen.json.size() - 2), "]\n");
    }
    std::printf("error-log warm-restart sweep: %u restarts kept records waiting in the ring\n", kept);
    EXPECT_GT(kept, 0u);
}

}  // namespace

}  // namespace syserr_log_flash_test
