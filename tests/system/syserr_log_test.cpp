// The persistent error log over a model of its flash region: format, boot
// counter, record encoding, early reports, the clock record, the sector rule,
// chunked rendering, damaged records, a full log and power cuts at every
// point of a flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "plat/hooks.h"
#include "storage/flash.h"
#include "storage/rram.h"
#include "system/os_identity.h"
#include "system/syserr.h"
#include "system/syserr_log.h"
#include "tests/sweep_sample.h"
#include "tests/system/os_spine_support.h"

namespace syserr_log_test {

namespace {

constexpr uint32_t kSectorShift = 13;
constexpr uint32_t kSector = 1u << kSectorShift;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kRegion = kSector * kSectors;

// NOR flash region model: programming only clears bits, erase sets a sector
// to 0xFF, jobs wait until pumped. A power cut after a budget of operations
// tears the operation in progress; after it the flash no longer changes (the
// code that still runs stands for a processor that has stopped).
struct Model {
    std::array<uint8_t, kRegion> bytes;
    std::deque<FLASH_ProgramJob*> queue;
    int64_t budget = -1;  // operations left before the cut; -1 = no cut
    bool dead = false;
    uint64_t ops = 0;
    uint32_t empty_jobs = 0;  // program jobs of zero bytes queued
    std::mt19937 rng{1};

    bool Take() {
        if (dead) return false;
        if (budget == 0) {
            dead = true;
            return false;
        }
        if (budget > 0) --budget;
        ++ops;
        return true;
    }
    bool Program(uint32_t sector, uint32_t offset, uint32_t length, const void* data) {
        if (sector >= kSectors || offset + length > kSector) return false;
        uint8_t* at = &bytes[sector * kSector + offset];
        const auto* src = static_cast<const uint8_t*>(data);
        if (dead) return true;
        const bool whole = Take();
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t v = src[i];
            if (!whole) v = static_cast<uint8_t>(v | (rng() & ~v & 0xFF));  // torn: some bits kept
            at[i] &= v;
        }
        return true;
    }
    bool Erase(uint32_t sector) {
        if (sector >= kSectors) return false;
        uint8_t* at = &bytes[sector * kSector];
        if (dead) return true;
        if (!Take()) {
            const uint32_t cut = rng() % kSector;
            std::memset(at, 0xFF, cut);
            for (uint32_t i = cut; i < kSector; i += 7) at[i] = static_cast<uint8_t>(rng());
            return true;
        }
        std::memset(at, 0xFF, kSector);
        return true;
    }
    // Runs the queued jobs (and those their completions queue); false when
    // more than 'limit' jobs ran and the queue is still not empty.
    bool Pump(uint32_t limit = UINT32_MAX) {
        for (uint32_t n = 0; !queue.empty() && !dead; ++n) {
            if (n == limit) return false;
            FLASH_ProgramJob* job = queue.front();
            queue.pop_front();
            if (!Program(job->sector, job->offset, job->length, job->data.get())) return true;
            job->done.get()(job);
        }
        return true;
    }
};

Model g_model;

const SYSERR_LogFlash kModelFlash{
    [](uint32_t s, uint32_t o, uint32_t n, void* d) {
        if (s >= kSectors || o + n > kSector) return false;
        std::memcpy(d, &g_model.bytes[s * kSector + o], n);
        return true;
    },
    [](uint32_t s, uint32_t o, uint32_t n, const void* d) { return g_model.Program(s, o, n, d); },
    [](uint32_t s) { return g_model.Erase(s); },
    [](FLASH_ProgramJob* job) {
        g_model.empty_jobs += job->length == 0 ? 1 : 0;
        g_model.queue.push_back(job);
    },
    kSectors,
    kSectorShift,
};

std::string Version() {
    std::string v = std::string("RIZ4F_E00_") + OS_GetFirmwareVersionPart();
    return v.substr(0, 31);
}

// One start: the retained RAM kept (warm) or rebuilt (power cycle), then the
// log on its client, then the flash jobs run.
void Start(bool power_cycle, bool pump = true) {
    g_model.queue.clear();
    g_model.dead = false;
    SYSERR_ResetForTest();
    RRAM_Init(power_cycle ? 0 : 1);
    void* area = nullptr;
    uint32_t size = 0;
    uint8_t zeroed = 0;
    RRAM_GetClient("eventJournal", &area, &size, &zeroed);
    SYSERR_LogSetFlash(&kModelFlash);
    SYSERR_LogInit(area, size, zeroed);
    if (pump) g_model.Pump();
}

std::string RenderAll(uint32_t chunk = 4096) {
    std::string out;
    std::vector<char> buf(chunk);
    uint32_t state = 0;
    for (int i = 0; i < 10000; ++i) {
        const bool done = SYSERR_RenderLogJson(&state, buf.data(), chunk);
        out += buf.data();
        if (done) return out;
    }
    ADD_FAILURE() << "rendering does not end";
    return out;
}

std::string VersionObject(uint32_t boots) {
    return "{\"tag\":2,\"boots\":" + std::to_string(boots) + ",\"FWVERSION\":\"" + Version() + "\"}";
}

// The rendering's start: "[", the version object, then `tail`.
std::string Opening(uint32_t boots, const char* tail) {
    std::string s = "[";
    s += VersionObject(boots);
    s += tail;
    return s;
}

uint32_t VersionLength() { return 6 + static_cast<uint32_t>(Version().size()); }

class SyserrLog : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        // A fatal stop ends the test program with its code (exit status 3).
        plat::SetFatalStopHook(&plat::ExitOnFatalStop);
        std::memset(OS_U32ToPtr<void>(RRAM_AREA_BASE), 0, RRAM_AREA_END - RRAM_AREA_BASE);
        g_model = Model{};
        g_model.bytes.fill(0xFF);
        Start(true);
    }
    void TearDown() override {
        SYSERR_ResetForTest();
        plat::SetFatalStopHook(nullptr);
    }
    uint32_t End() const { return SYSERR_LogGetRam()->flash_position; }
};

TEST_F(SyserrLog, BlankFlashIsFormattedAndRendersTheVersionRecordOnly) {
    const std::array<uint8_t, 8> header{1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3};
    EXPECT_EQ(std::memcmp(g_model.bytes.data(), header.data(), 8), 0);
    EXPECT_EQ(g_model.bytes[8], 2);
    EXPECT_EQ(g_model.bytes[9], VersionLength());
    EXPECT_EQ(g_model.bytes[12], 0xFF);
    EXPECT_EQ(g_model.bytes[13], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_model.bytes[14]), Version().size()), Version());
    EXPECT_EQ(End(), 8 + VersionLength());
    EXPECT_EQ(RenderAll(), Opening(1, "]\n"));
    EXPECT_EQ(SYSERR_CountErrorRecords(), 0);
    EXPECT_EQ(SYSERR_LogGetRam()->formatted, 1);
    EXPECT_EQ(SYSERR_GetLogSize(), kRegion);
}

TEST_F(SyserrLog, BootCounterCountsStartsUpToSixteenThenShows9999) {
    for (uint32_t starts = 2; starts <= 17; ++starts) {
        Start(starts % 2 == 0);  // warm or after a power cycle: the flash counts
        const uint16_t counter = static_cast<uint16_t>((g_model.bytes[12] << 8) | g_model.bytes[13]);
        EXPECT_EQ(counter, static_cast<uint16_t>(0xFFFF << (starts - 1))) << starts;
        EXPECT_EQ(RenderAll(), Opening(starts <= 16 ? starts : 9999, "]\n")) << starts;
    }
    Start(false);
    EXPECT_EQ(RenderAll(), Opening(9999, "]\n"));
}

// A host program's pass over the storage that is not a start of the radio
// (radio-sim's provisioning) neither makes nor counts the log: its records go
// only to a log that already counts this version.
TEST_F(SyserrLog, PassThatIsNotAStartNeitherFormatsNorCounts) {
    const auto not_a_start = [](bool power_cycle) {
        SYSERR_LogSetStartsCounted(false);
        Start(power_cycle);
        SYSERR_LogSetStartsCounted(true);
    };
    g_model.bytes.fill(0xFF);
    not_a_start(true);
    SYSERR_Report(7, 0, 0, 0);
    g_model.Pump();
    EXPECT_TRUE(std::all_of(g_model.bytes.begin(), g_model.bytes.end(), [](uint8_t b) { return b == 0xFF; }));

    Start(true);  // the radio's first start
    EXPECT_EQ(RenderAll(), Opening(1, "]\n"));
    for (const bool power_cycle : {true, false}) {
        not_a_start(power_cycle);
        SYSERR_Report(8, 0, 0, 0);
        g_model.Pump();
        const std::string out = RenderAll();
        EXPECT_EQ(out.rfind(Opening(1, ",\n"), 0), 0u) << out;
        EXPECT_NE(out.find("\"line\":8,"), std::string::npos) << out;
    }
    Start(true);
    EXPECT_EQ(RenderAll().rfind(Opening(2, ",\n"), 0), 0u);

    // A log of another version, or a damaged one, is left for the start.
    g_model.bytes[14] = 'Q';
    const auto before = g_model.bytes;
    not_a_start(true);
    SYSERR_Report(9, 0, 0, 0);
    g_model.Pump();
    EXPECT_EQ(g_model.bytes, before);
    g_model.bytes[9] = 0x05;
    not_a_start(true);
    EXPECT_EQ(g_model.bytes[9], 0x05);
}

TEST_F(SyserrLog, AnotherVersionTextStartsANewVersionRecord) {
    g_model.bytes[14] = 'Q';  // the stored text differs from this firmware's
    Start(false);
    EXPECT_EQ(SYSERR_CountErrorRecords(), 0);
    const std::string out = RenderAll();
    EXPECT_NE(out.find("\"boots\":1,\"FWVERSION\":\"QIZ4"), std::string::npos) << out;
    EXPECT_NE(out.find(VersionObject(1) + "]\n"), std::string::npos) << out;
    Start(false);
    EXPECT_NE(RenderAll().find(VersionObject(2) + "]\n"), std::string::npos);
}

TEST_F(SyserrLog, ReportIsABigEndianRecordWithCallerAndBackTrace) {
    const uint32_t at = End();
    EXPECT_EQ(SYSERR_Report(0xFFFFFFFE, 0xCAFEBABE, 1, 0x80000000), 0xFFFFFFFEu);
    g_model.Pump();
    const uint8_t* r = &g_model.bytes[at];
    ASSERT_EQ(r[0], 8);
    const uint32_t length = r[1];
    ASSERT_GE(length, 28u);
    ASSERT_LE(length, 64u);
    EXPECT_EQ((length - 28) % 4, 0u);
    const std::array<uint8_t, 6> code{0, 0, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(std::memcmp(r + 2, code.data(), 6), 0);
    const std::array<uint8_t, 12> tail{0, 0, 0, 1, 0x80, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE};
    EXPECT_EQ(std::memcmp(r + 16, tail.data(), 12), 0);
    uint64_t time = 0;
    for (int i = 0; i < 8; ++i) time = (time << 8) | r[8 + i];
    EXPECT_EQ(End(), at + length);
    EXPECT_EQ(SYSERR_CountErrorRecords(), 1);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(time));
    const std::string out = RenderAll();
    EXPECT_NE(out.find("{\"tag\":8,\"line\":-2,\"time_us\":\"" + std::string(hex) +
                       "\",\"aux1\":\"0x1\",\"aux2\":\"0x80000000\",\"backTrace\":[\"0xcafebabe\""),
              std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 3), "}]\n") << out;
}

TEST_F(SyserrLog, ReportsRaisedBeforeTheLogAreAppendedInOrderWithTheirTime) {
    g_model.bytes.fill(0xFF);
    SYSERR_ResetForTest();
    SYSERR_Report(182, 0x1000, 1, 2);
    SYSERR_Report(183, 0x2000, 3, 4);
    const uint64_t t0 = SYSERR_EarlyReportAt(0)->time_us;
    // The start with a power cycle: format, version record, then the two.
    g_model.queue.clear();
    RRAM_Init(0);
    void* area;
    uint32_t size;
    uint8_t zeroed;
    RRAM_GetClient("eventJournal", &area, &size, &zeroed);
    SYSERR_LogInit(area, size, zeroed);
    g_model.Pump();
    const uint32_t at = 8 + VersionLength();
    EXPECT_EQ(g_model.bytes[at], 8);
    EXPECT_EQ(g_model.bytes[at + 1], 28);  // caller only: no back trace
    EXPECT_EQ(g_model.bytes[at + 7], 182);
    uint64_t time = 0;
    for (int i = 0; i < 8; ++i) time = (time << 8) | g_model.bytes[at + 8 + i];
    EXPECT_EQ(time, t0);
    EXPECT_EQ(g_model.bytes[at + 28], 8);
    EXPECT_EQ(g_model.bytes[at + 28 + 7], 183);
    EXPECT_EQ(SYSERR_CountErrorRecords(), 2);
    EXPECT_EQ(SYSERR_EarlyReportCount(), 0u);
}

TEST_F(SyserrLog, ClockRecordFollowsTheFirstReportOrPrecedesIt) {
    SYSERR_Report(1, 0, 0, 0);
    SYSERR_SetClockReference(0, 0x12345, 1700000000);
    SYSERR_SetClockReference(0, 0x99999, 1);  // only the first call of a start counts
    SYSERR_Report(2, 0, 0, 0);
    g_model.Pump();
    std::string out = RenderAll();
    const auto first = out.find("\"line\":1,");
    const auto clock = out.find("{\"tag\":7,\"time_us\":\"0x12345\",\"date_time\":\"2023-11-14 22:13:20\"},\n");
    const auto second = out.find("\"line\":2,");
    EXPECT_LT(first, clock) << out;
    EXPECT_LT(clock, second) << out;
    EXPECT_EQ(out.find("0x99999"), std::string::npos);
    EXPECT_EQ(SYSERR_CountErrorRecords(), 2);

    Start(false);  // the next start: the clock is known before any report
    SYSERR_SetClockReference(1, 0, 0);
    SYSERR_Report(3, 0, 0, 0);
    g_model.Pump();
    out = RenderAll();
    EXPECT_LT(out.find("{\"tag\":7,\"time_us\":\"0x100000000\",\"date_time\":\"1970-01-01 00:00:00\"}"),
              out.find("\"line\":3,"));
}

// Fills the log with text records up to the given end position.
void FillTo(uint32_t from, uint32_t to) {
    while (from < to) {
        uint32_t n = std::min<uint32_t>(to - from, 255);
        if (to - from - n > 0 && to - from - n < 4) n -= 4;  // leave room for a whole record
        // An end on a sector's last byte would move the next record on.
        if (from + n != to && ((from + n) & (kSector - 1)) == kSector - 1) --n;
        SYSERR_LogText(std::string(n - 4, 'x').c_str());
        g_model.Pump();
        from += n;
    }
}

TEST_F(SyserrLog, NoRecordStartsOnASectorsLastByte) {
    FillTo(End(), kSector - 1);
    ASSERT_EQ(End(), kSector - 1);
    SYSERR_Report(77, 0, 0, 0);
    g_model.Pump();
    EXPECT_EQ(g_model.bytes[kSector - 1], 0xFF);
    EXPECT_EQ(g_model.bytes[kSector], 8);
    const uint32_t after = End();
    EXPECT_GE(after, kSector + 28);
    Start(false);  // the walk finds the same end
    EXPECT_EQ(End(), after);
    EXPECT_NE(RenderAll().find("\"line\":77,"), std::string::npos);
    EXPECT_EQ(SYSERR_CountErrorRecords(), static_cast<int32_t>((kSector - 1 - 8 - VersionLength() + 254) / 255) + 1);
}

TEST_F(SyserrLog, RenderingInChunksGivesTheSameTextAndRetriesARecordThatDidNotFit) {
    for (uint32_t i = 0; i < 20; ++i) {
        SYSERR_Report(i, 0x100 + i, i, i);
        SYSERR_LogText("a message");
    }
    g_model.Pump();
    const std::string whole = RenderAll();
    for (uint32_t chunk : {200u, 257u, 1000u}) {
        EXPECT_EQ(RenderAll(chunk), whole) << chunk;
    }
    // A buffer too small for the next record: nothing of it, then all of it.
    std::array<char, 400> buf;
    uint32_t state = 0;
    EXPECT_FALSE(SYSERR_RenderLogJson(&state, buf.data(), 40));
    EXPECT_STREQ(buf.data(), "[");
    EXPECT_EQ(state, 8u);
    EXPECT_FALSE(SYSERR_RenderLogJson(&state, buf.data(), 30));
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(state, 8u);
    EXPECT_FALSE(SYSERR_RenderLogJson(&state, buf.data(), buf.size()));
    EXPECT_EQ(std::string(buf.data()).rfind(VersionObject(1) + ",\n", 0), 0u) << buf.data();
}

TEST_F(SyserrLog, TextRecordsAreEscapedInTheJson) {
    SYSERR_LogText("say \"hi\" \\ done\n\x01");
    g_model.Pump();
    const std::string json = RenderAll();
    EXPECT_NE(json.find("\"msg\":\"say \\\"hi\\\" \\\\ done\\u000a\\u0001\"}"), std::string::npos) << json;
}

TEST_F(SyserrLog, WrongHeaderRendersNotFormattedAndCountsMinusOne) {
    g_model.bytes[4] = 0x03;
    char buf[32];
    uint32_t state = 0;
    EXPECT_TRUE(SYSERR_RenderLogJson(&state, buf, sizeof buf));
    EXPECT_STREQ(buf, "\"NOT FORMATTED\"\n");
    EXPECT_EQ(SYSERR_CountErrorRecords(), -1);
}

TEST_F(SyserrLog, EmptyLogRendersAsAnEmptyArray) {
    // A header whose version record has not reached flash.
    g_model.bytes.fill(0xFF);
    const std::array<uint8_t, 8> header{1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3};
    std::memcpy(g_model.bytes.data(), header.data(), 8);
    EXPECT_EQ(RenderAll(), "[]");
    char small[2];
    uint32_t state = 0;
    EXPECT_FALSE(SYSERR_RenderLogJson(&state, small, sizeof small));  // "[" only
    EXPECT_TRUE(SYSERR_RenderLogJson(&state, small, sizeof small));
    EXPECT_STREQ(small, "]");
}

// Record heads written after the last record: unknown tags and damage.
struct TailCase {
    const char* name;
    uint8_t tag;
    uint8_t length;
    int32_t count;   // count of error records with this tail
    bool damaged;    // the walk ends here and the log counts as full
};

const TailCase kTails[] = {
    {"Tag3", 3, 4, -3, false},
    {"Tag5", 5, 4, -3, false},
    {"Tag9", 9, 4, -2, false},
    {"TagAbove63", 0x40, 0x33, -2, false},
    {"LengthZero", 8, 0, 1, true},
    {"LengthOne", 4, 1, 1, true},
    {"Tag4Short", 4, 3, 1, true},
    {"Tag6Short", 6, 15, 1, true},
    {"Tag7Short", 7, 23, 1, true},
    {"Tag8Short", 8, 23, 1, true},
    {"ErasedTagProgrammedLength", 0xFF, 0x1C, 1, true},
};

class SyserrLogTail : public SyserrLog, public ::testing::WithParamInterface<TailCase> {};

TEST_P(SyserrLogTail, WalkCountAndRenderingEnd) {
    SYSERR_Report(5, 0, 0, 0);
    g_model.Pump();
    const uint32_t at = End();
    g_model.bytes[at] = GetParam().tag;
    g_model.bytes[at + 1] = GetParam().length;
    EXPECT_EQ(SYSERR_CountErrorRecords(), GetParam().count);
    const std::string out = RenderAll();
    EXPECT_EQ(out.substr(out.size() - 3), "}]\n") << out;
    Start(false);
    if (GetParam().damaged) {
        EXPECT_EQ(End(), kRegion);
        const auto before = g_model.bytes;
        const std::string now = RenderAll();
        SYSERR_Report(6, 0, 0, 0);
        g_model.Pump();
        EXPECT_EQ(g_model.bytes, before);  // nothing programmed over the damage
        EXPECT_EQ(RenderAll(), now);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SyserrLogTail, ::testing::ValuesIn(kTails),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged version record at the end of the log leaves no boot count to go
// on with: the start reports it with its offset and length byte, formats the
// log anew (this start counts as the first) and goes on. The first case is a
// record of 37 bytes starting 4 bytes before the region's end.
struct DamagedVersion {
    const char* name;
    uint32_t at;  // offset of the record's head
    std::array<uint8_t, 4> head;
};

TEST_F(SyserrLog, DamagedVersionRecordIsReportedAndTheLogFormatted) {
    const DamagedVersion cases[] = {
        {"PastTheRegionEnd", kRegion - 4, {0x02, 0x25, 0x00, 0x00}},
        {"Short", kRegion - 100, {0x02, 0x05, 0x00, 0x00}},
        {"TextOver31Bytes", kRegion - 100, {0x02, 0x26, 0xFF, 0xFE}},
        {"ShortAfterReports", 0, {0x02, 0x04, 0xFF, 0xFF}},
    };
    for (const DamagedVersion& c : cases) {
        for (const bool power_cycle : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (power_cycle ? ", power cycle" : ", warm start"));
            g_model.bytes.fill(0xFF);
            Start(true);
            SYSERR_Report(5, 0, 0, 0);
            g_model.Pump();
            const uint32_t at = c.at != 0 ? c.at : End();
            FillTo(End(), at);
            ASSERT_EQ(End(), at);
            std::memcpy(&g_model.bytes[at], c.head.data(), c.head.size());

            Start(power_cycle);
            char aux[64];
            std::snprintf(aux, sizeof aux, "\"aux1\":\"0x%x\",\"aux2\":\"0x%x\"", at, c.head[1]);
            const std::string out = RenderAll();
            EXPECT_EQ(out.rfind(Opening(1, ",\n{\"tag\":8,\"line\":1280,"), 0), 0u) << out;
            EXPECT_NE(out.find(aux), std::string::npos) << out;
            EXPECT_EQ(SYSERR_CountErrorRecords(), 1);
            EXPECT_EQ(End(), 8 + VersionLength() + 28);
            // The log goes on: the next start counts on from the new record.
            Start(power_cycle);
            EXPECT_EQ(RenderAll().rfind(Opening(2, ",\n"), 0), 0u);
        }
    }
}

// Records waiting in the retained-RAM ring at a warm restart. Sound ones are
// kept and written; when any head is damaged (a report of length 0 made the
// flush queue empty jobs for ever) the ring starts empty, with one report of
// the records and bytes dropped, and no flush job is ever empty.
struct RingCase {
    const char* name;
    std::vector<uint8_t> waiting;  // the ring's bytes from the read position
    uint32_t dropped;              // records reported dropped (0: kept)
};

TEST_F(SyserrLog, WarmStartKeepsTheRingOnlyWhenEveryWaitingRecordIsSound) {
    const std::vector<uint8_t> text{0x04, 0x05, 0x00, 0x00, 'a'};
    auto then = [&](const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> v(text.size() + tail.size());
        std::copy(tail.begin(), tail.end(), std::copy(text.begin(), text.end(), v.begin()));
        return v;
    };
    const RingCase cases[] = {
        {"SoundText", text, 0},
        {"ReportOfLengthZero", {0x08, 0x00, 0x00, 0x00}, 1},
        {"ReportShorterThanItsLayout", std::vector<uint8_t>(23, 0x08), 1},
        {"TagAbove63", {0x40, 0x04, 0x00, 0x00}, 1},
        {"ReservedButNotComplete", {0x00, 0x05, 0x00, 0x00, 'a'}, 1},
        {"LengthPastTheWaitingBytes", {0x04, 0x08, 0x00, 0x00, 'a'}, 1},
        {"SecondRecordOfLengthZero", then({0x08, 0x00}), 2},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_model.bytes.fill(0xFF);
        Start(true);
        SYSERR_Report(5, 0, 0, 0);
        g_model.Pump();
        SYSERR_LogRam* ram = SYSERR_LogGetRam();
        auto* ring = reinterpret_cast<uint8_t*>(ram + 1);
        const uint32_t r = ram->read_count % ram->ring_size;
        for (uint32_t i = 0; i < c.waiting.size(); ++i) ring[(r + i) % ram->ring_size] = c.waiting[i];
        ram->write_count = ram->read_count + static_cast<uint32_t>(c.waiting.size());

        Start(false, false);
        ASSERT_TRUE(g_model.Pump(1000)) << "the flush does not end";
        EXPECT_EQ(g_model.empty_jobs, 0u);
        EXPECT_EQ(ram->read_count, ram->write_count);
        EXPECT_EQ(ram->busy, 0);
        const std::string out = RenderAll();
        EXPECT_NE(out.find("\"line\":5,"), std::string::npos) << out;
        if (c.dropped == 0) {
            EXPECT_NE(out.find("\"msg\":\"a\"}"), std::string::npos) << out;
            EXPECT_EQ(SYSERR_CountErrorRecords(), 2);
        } else {
            char dropped[96];
            std::snprintf(dropped, sizeof dropped, "{\"tag\":8,\"line\":%u,\"time_us\"",
                          static_cast<unsigned>(SYSERR_ERR_LOG_RING_DROPPED));
            EXPECT_NE(out.find(dropped), std::string::npos) << out;
            std::snprintf(dropped, sizeof dropped, "\"aux1\":\"0x%x\",\"aux2\":\"0x%zx\"", c.dropped,
                          c.waiting.size());
            EXPECT_NE(out.find(dropped), std::string::npos) << out;
            EXPECT_EQ(SYSERR_CountErrorRecords(), 2);
        }
        // The ring goes on working.
        SYSERR_Report(6, 0, 0, 0);
        ASSERT_TRUE(g_model.Pump(1000));
        EXPECT_NE(RenderAll().find("\"line\":6,"), std::string::npos);
    }
}

// Record heads in the region's last 4 bytes whose length runs past the
// region's end: the rendering closes the array before them, the count and the
// start-up walk end there, and the log counts as full.
TEST_F(SyserrLog, RecordRunningPastTheRegionEndEndsTheLog) {
    FillTo(End(), kRegion - 4);
    ASSERT_EQ(End(), kRegion - 4);
    const int32_t count = SYSERR_CountErrorRecords();
    const std::array<std::array<uint8_t, 4>, 4> heads{{
        {0x08, 0x1C, 0x00, 0x00},  // a report of 28 bytes
        {0x04, 0x10, 0x00, 0x00},  // a text
        {0x06, 0x10, 0x00, 0x00},
        {0x07, 0x18, 0x00, 0x00},
    }};
    for (const auto& head : heads) {
        SCOPED_TRACE(static_cast<int>(head[0]));
        const std::string whole = RenderAll();
        std::memcpy(&g_model.bytes[kRegion - 4], head.data(), head.size());
        // Whole and in chunks, as the console reads it (the texts are long:
        // compare without printing them).
        EXPECT_TRUE(RenderAll() == whole);
        EXPECT_TRUE(RenderAll(400) == whole);
        EXPECT_EQ(SYSERR_CountErrorRecords(), count);
        Start(false);
        EXPECT_EQ(End(), kRegion);
        std::memset(&g_model.bytes[kRegion - 4], 0xFF, 4);
    }
}

TEST_F(SyserrLog, FullRegionKeepsRecordsInTheRingUntilItFillsThenDropsThem) {
    FillTo(End(), kRegion - 10);
    const auto before = g_model.bytes;
    const SYSERR_LogRam* ram = SYSERR_LogGetRam();
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t w = ram->write_count;
        EXPECT_EQ(SYSERR_Report(1000 + i, 0, 0, 0), 1000 + i);
        accepted += ram->write_count != w;
        g_model.Pump();
    }
    EXPECT_EQ(g_model.bytes, before);
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, 40u);
    EXPECT_LE(ram->write_count - ram->read_count, ram->ring_size);
    EXPECT_EQ(ram->busy, 0);
    EXPECT_TRUE(g_model.queue.empty());
}

TEST_F(SyserrLog, FormatAskedForDuringAFlushRunsWhenTheFlushCompletes) {
    SYSERR_Report(1, 0, 0, 0);
    SYSERR_Report(2, 0, 0, 0);
    ASSERT_EQ(SYSERR_LogGetRam()->busy, 1);
    SYSERR_FormatStore();  // not a fatal stop
    g_model.Pump();
    EXPECT_EQ(RenderAll(), Opening(1, "]\n"));
    EXPECT_EQ(SYSERR_CountErrorRecords(), 0);
    SYSERR_Report(3, 0, 0, 0);
    g_model.Pump();
    EXPECT_EQ(SYSERR_CountErrorRecords(), 1);
}

TEST_F(SyserrLog, RingWrapsAndRecordsSpanTheRingEnd) {
    const uint32_t ring = SYSERR_LogGetRam()->ring_size;
    for (uint32_t i = 0; i < 3 * ring / 28; ++i) {
        SYSERR_Report(i, 0, 0, 0);
        if (i % 3 == 0) SYSERR_LogText("wrap");
        g_model.Pump();
    }
    EXPECT_GT(SYSERR_LogGetRam()->read_count, 2 * ring);
    EXPECT_EQ(SYSERR_LogGetRam()->read_count, SYSERR_LogGetRam()->write_count);
    const uint32_t n = 3 * ring / 28;
    EXPECT_EQ(SYSERR_CountErrorRecords(), static_cast<int32_t>(n + (n + 2) / 3));
}

// A power cut (with the RAM lost) at every flash operation of a run with
// starts, reports across a sector end and texts: the next start never hangs
// or stops, and every record that was completely in flash is still there.
TEST_F(SyserrLog, PowerCutAtAnyPointLosesOnlyRecordsNotYetInFlash) {
    auto script = [](std::vector<uint32_t>* ends) {
        Start(true);
        FillTo(SYSERR_LogGetRam()->flash_position, kSector - 40);
        for (uint32_t i = 0; i < 6 && !g_model.dead; ++i) {
            SYSERR_Report(500 + i, 0, i, i);
            SYSERR_LogText("after");
            g_model.Pump();
            if (!g_model.dead && ends != nullptr) ends->push_back(SYSERR_LogGetRam()->flash_position);
            if (i == 2 && !g_model.dead) Start(false);
        }
    };
    std::mt19937 rng(7);
    std::array<uint8_t, kRegion> garbage;
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());

    g_model = Model{};
    g_model.bytes = garbage;
    std::vector<uint32_t> ends;
    script(&ends);
    const uint64_t total = g_model.ops;
    ASSERT_EQ(ends.size(), 6u);

    for (uint64_t cut = 0; cut <= total; ++cut) {
        g_model = Model{};
        g_model.bytes = garbage;
        g_model.rng.seed(static_cast<uint32_t>(cut));
        g_model.budget = static_cast<int64_t>(cut);
        std::vector<uint32_t> done;
        script(&done);
        g_model.budget = -1;
        Start(true);
        const std::string out = RenderAll();
        ASSERT_FALSE(out.empty());
        // A torn record may read as any tag: the count may say so, but the
        // header is always sound after the start.
        ASSERT_GE(SYSERR_CountErrorRecords(), -3) << cut;
        for (uint32_t i = 0; i < done.size(); ++i) {
            EXPECT_NE(out.find("\"line\":" + std::to_string(500 + i) + ","), std::string::npos)
                << "cut " << cut << " lost report " << i;
        }
        SYSERR_Report(9, 0, 0, 0);  // the log keeps working or stays full
        g_model.Pump();
    }
}

// Power cuts (RAM lost) at the end of the region, where the log fills up: a
// start of a new firmware version appends its version record near the end,
// then reports and texts follow until the region is full. After the cut the
// next start never stops or runs away and no flush job is empty; every report
// whose record was completely in flash is still there, unless a torn version
// record made the start report the damage and format the log.
TEST_F(SyserrLog, PowerCutWhileTheLogFillsTheRegionEnd) {
    constexpr uint32_t kReports = 12;
    auto script = [](std::vector<uint32_t>* done) {
        Start(true);
        for (uint32_t i = 0; i < kReports && !g_model.dead; ++i) {
            SYSERR_Report(600 + i, 0, i, i);
            SYSERR_LogText("tail");
            g_model.Pump();
            const SYSERR_LogRam* ram = SYSERR_LogGetRam();
            if (!g_model.dead && ram->read_count == ram->write_count) done->push_back(600 + i);
        }
    };
    // The image before the run: a log of another version filled up to 250
    // bytes before the region's end.
    g_model.bytes[14] = 'Q';
    Start(true);
    FillTo(End(), kRegion - 250);
    ASSERT_EQ(End(), kRegion - 250);
    const auto image = g_model.bytes;

    std::vector<uint32_t> all;
    g_model = Model{};
    g_model.bytes = image;
    script(&all);
    const uint64_t total = g_model.ops;
    ASSERT_GT(all.size(), 2u);
    ASSERT_LT(all.size(), kReports);  // the region fills before the script ends
    ASSERT_GT(SYSERR_LogGetRam()->flash_position, kRegion - 36);  // full

    const std::vector<uint32_t> points = SweepPoints(static_cast<uint32_t>(total + 1), 20);
    std::printf("error-log tail sweep: seed %llu, %zu of %llu cut points\n",
                static_cast<unsigned long long>(SweepSeed()), points.size(),
                static_cast<unsigned long long>(total + 1));
    for (const uint32_t cut : points) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " operations");
        g_model = Model{};
        g_model.bytes = image;
        g_model.rng.seed(cut + 1);
        g_model.budget = cut;
        std::vector<uint32_t> done;
        script(&done);
        g_model.budget = -1;
        Start(true, false);
        ASSERT_TRUE(g_model.Pump(10000)) << "the flush does not end";
        const std::string out = RenderAll();
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.substr(out.size() - 2), "]\n") << out;
        EXPECT_GE(SYSERR_CountErrorRecords(), -3);
        const bool formatted = out.find("{\"tag\":8,\"line\":1280,") != std::string::npos;
        for (const uint32_t code : done) {
            EXPECT_TRUE(formatted || out.find("\"line\":" + std::to_string(code) + ",") != std::string::npos)
                << "lost report " << code << "\n" << out.substr(out.size() > 600 ? out.size() - 600 : 0);
        }
        SYSERR_Report(9, 0, 0, 0);  // the log keeps working or stays full
        EXPECT_TRUE(g_model.Pump(1000));
        EXPECT_EQ(g_model.empty_jobs, 0u);
    }
}

// A whole start: the retained RAM set up, a report while the boot-loader
// arguments are parsed, the log set up by the "DATABASE task" init, then a
// report from a task with its back trace.
void ReportFromTask(cyg_addrword_t) {
    SYSERR_Report(4242, SYSERR_HERE(), 1, 2);
    plat::RequestStop();
}

TEST_F(SyserrLog, StartUpHandsTheEarlyReportsToTheLogAndTasksReportWithABackTrace) {
    g_model = Model{};
    g_model.bytes.fill(0xFF);
    SYSERR_ResetForTest();
    SYSERR_LogResetForTest();
    SYSERR_LogSetFlash(&kModelFlash);
    EXPECT_EQ(spine::Boot([] {
                  RRAM_Init(0);
                  SYSERR_Report(182, 0x1234, 300, 0);
                  cyg_user_start();
                  spine::SpawnThread(&ReportFromTask);
              }),
              plat::RunEnd::kStopped);
    ASSERT_TRUE(SYSERR_LogIsSetUp());
    g_model.Pump();
    EXPECT_EQ(SYSERR_CountErrorRecords(), 2);
    const std::string out = RenderAll();
    const auto early = out.find("{\"tag\":8,\"line\":182,");
    const auto late = out.find("{\"tag\":8,\"line\":4242,");
    ASSERT_NE(early, std::string::npos) << out;
    ASSERT_NE(late, std::string::npos) << out;
    EXPECT_LT(early, late);
    EXPECT_NE(out.find("\"backTrace\":[\"0x1234\"]}"), std::string::npos) << out;
    // The task's report: its caller, then at least the return into the task.
    const uint32_t at = 8 + VersionLength() + 28;
    EXPECT_EQ(g_model.bytes[at], 8);
    EXPECT_GE(g_model.bytes[at + 1], 32);
}

}  // namespace

}  // namespace syserr_log_test
