// The over-the-air programming's flash areas on a booted board (NOR and
// serial flash models): range checks, sector splitting, marker states and
// transitions, the S-Flash current-area rule, and the copy and erase jobs
// (whole runs, a resumed run, and a power cut inside a job followed by the
// job again).
#include "otap/otap_areas.h"

#include <gtest/gtest.h>

#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_jobs.h"
#include "pers/pers_requests.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "storage/flash.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "tests/storage/fs_api_support.h"
#include "tests/storage/fs_support.h"

namespace otap_areas_test {

namespace {

using Bytes = std::vector<uint8_t>;

plat::NorFlash* g_nor = nullptr;
plat::SerialFlash* g_sf = nullptr;

uint32_t Region(uint32_t r) { return FLASH_GetRegion(r)->device_offset; }
uint32_t NorMarkerAddress(uint32_t copy) { return Region(8 + copy) + OTAP_PFLASH_MARKER_OFFSET; }
uint32_t StoreMarkerAddress(uint32_t area) { return 0x80000 * area + 0x7FFFC; }

void PokeNorMarker(uint32_t copy, uint16_t w) {
    uint8_t b[2];
    be::Put16(b, w);
    g_nor->PokeBytes(NorMarkerAddress(copy), b, 2);
}
uint16_t PeekNor16(uint32_t address) {
    return static_cast<uint16_t>(g_nor->PeekByte(address) << 8 | g_nor->PeekByte(address + 1));
}
void PokeStoreMarker(uint32_t area, uint16_t w) {
    uint8_t b[2];
    be::Put16(b, w);
    g_sf->PokeBytes(StoreMarkerAddress(area), b, 2);
}
uint16_t PeekStoreMarker(uint32_t area) {
    uint8_t b[2];
    g_sf->PeekBytes(StoreMarkerAddress(area), b, 2);
    return be::Get16(b);
}

Bytes Pattern(uint32_t n, uint32_t seed) {
    Bytes v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

Bytes NorBytes(uint32_t address, uint32_t n) {
    Bytes v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = g_nor->PeekByte(address + i);
    return v;
}
Bytes SfBytes(uint32_t address, uint32_t n) {
    Bytes v(n);
    g_sf->PeekBytes(address, v.data(), n);
    return v;
}
bool AllErased(const Bytes& v) {
    for (uint8_t b : v)
        if (b != 0xFF) return false;
    return true;
}

// Regions 8 and 9 and the two store areas erased (directly; the file
// system's region stays as it is).
void ClearAreas() {
    const Bytes ff(0x50000, 0xFF);
    g_nor->PokeBytes(Region(8), ff.data(), 0x50000);
    g_nor->PokeBytes(Region(9), ff.data(), 0x50000);
    const Bytes sff(0x100000, 0xFF);
    g_sf->PokeBytes(0x80000, sff.data(), 0x100000);
}

// A fresh board: blank NOR and serial flash.
void Fresh() {
    g_nor = fstest::FreshDevice();
    g_sf = plat::MapSerialFlashMemory();
    g_sf->FillErased();
}

// One boot of the whole system (the flash contents kept) with body on a
// test thread; the areas' per-run state is forgotten first, as at a start.
plat::RunEnd Boot(std::function<void()> body) {
    OTAP_AreasResetForTest();
    return fstest::SystemBoot(std::move(body));
}
void BootOk(std::function<void()> body) {
    ASSERT_EQ(Boot(std::move(body)), plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// ---- jobs started in the "FS_CLIENT task", waited for from the test thread
int g_result = -1;
uint32_t g_arg = 0;
bool g_started = false;
void JobDone(bool ok) { g_result = ok ? 1 : 0; }
void StartCopy(void*) { g_started = OTAP_CopyJobResume(g_arg, &JobDone); }
void StartErase(void*) { g_started = OTAP_EraseJobResume(g_arg, &JobDone); }
int RunJob(OS_CallFunction* start, uint32_t arg) {
    g_result = -1;
    g_started = false;
    g_arg = arg;
    OS_PostCall(OS_TASK_FS_CLIENT, start);
    while (g_result < 0) cyg_thread_delay(1);
    EXPECT_TRUE(g_started);
    return g_result;
}

TEST(OtapAreas, AreasAndCopies) {
    Fresh();
    BootOk([] {
        EXPECT_EQ(OTAP_AreaSize(0), 0x7FFFCu);
        EXPECT_EQ(OTAP_AreaSize(1), 0x540000u);
        EXPECT_EQ(OTAP_AreaSize(2), 0x40000u);
        EXPECT_EQ(OTAP_AreaAddress(2), 0x360000u);
        EXPECT_EQ(OTAP_AreaAddress(1), 0x580000u);
        EXPECT_EQ(OTAP_AreaAddress(0), 0u);
        EXPECT_EQ(OTAP_StoreAreaLimit(0), 0x7FF00u);
        EXPECT_EQ(OTAP_StoreAreaLimit(1), 0u);
        EXPECT_EQ(OTAP_ImageBankBit(), 0u);
        EXPECT_EQ(OTAP_AreaBase(1, 0), 0x580000u);
        EXPECT_EQ(OTAP_AreaBase(1, 1), 0xAC0000u);
        EXPECT_EQ(OTAP_AreaBase(0, 0), 0x80000u);
        EXPECT_EQ(OTAP_AreaBase(0, 1), 0x100000u);
        EXPECT_EQ(OTAP_AreaIsSerial(0) + OTAP_AreaIsSerial(1) * 2 + OTAP_AreaIsSerial(2) * 4, 3u);
    });
}

// Reads and programs ending exactly at the area's end are accepted, one byte
// more (or an offset past the end) is refused; a kind-2 program across a
// 64 KiB boundary lands on both sides in region 9, a read of copy 0 comes
// from region 8.
TEST(OtapAreas, RangesAndSectorSplit) {
    Fresh();
    BootOk([] {
        const uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
        uint8_t rbuf[8];
        for (uint32_t kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind);
            const uint32_t size = OTAP_AreaSize(kind);
            const struct {
                uint32_t offset, length;
                bool ok;
            } cases[] = {{size - 8, 8, true}, {size - 7, 8, false}, {size, 0, true}, {size + 1, 0, false},
                         {0, size + 1, false}, {8, 0xFFFFFFFF, false}};
            for (const auto& c : cases) {
                SCOPED_TRACE(c.offset);
                // Only the refused cases are longer than the buffer.
                EXPECT_EQ(OTAP_FlashRead(0, kind, c.offset, rbuf, c.length), c.ok);
                EXPECT_EQ(OTAP_FlashWrite(kind, c.offset, buf, c.length), c.ok);
            }
        }
        // The device's last byte (the upper copy's last) cannot be
        // programmed: it stays erased, and only 0xFF is accepted there.
        EXPECT_EQ(SfBytes(0xAC0000 + 0x540000 - 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0xFF}));
        const uint8_t tail[1] = {0x12};
        EXPECT_FALSE(OTAP_FlashWrite(1, 0x540000 - 1, tail, 1));
        EXPECT_TRUE(OTAP_FlashRead(1, 1, 0x540000 - 1, rbuf, 1));
        EXPECT_EQ(rbuf[0], 0xFF);
        EXPECT_EQ(NorBytes(Region(9) + 0x40000 - 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0xFF}));

        const Bytes data = Pattern(600, 7);
        ASSERT_TRUE(OTAP_FlashWrite(2, 0x1FF00, data.data(), 600));
        EXPECT_EQ(NorBytes(Region(9) + 0x1FF00, 600), data);
        g_nor->PokeBytes(Region(8) + 0x2FFF0, data.data(), 600);
        Bytes back(600);
        ASSERT_TRUE(OTAP_FlashRead(0, 2, 0x2FFF0, back.data(), 600));
        EXPECT_EQ(back, data);
        ASSERT_TRUE(OTAP_FlashRead(1, 2, 0x1FF00, back.data(), 600));
        EXPECT_EQ(back, data);
        EXPECT_FALSE(OTAP_FlashCopy(2, 0, 1025));
    });
}

TEST(OtapAreas, MarkerStates) {
    const struct {
        uint16_t word;
        uint8_t state;
    } cases[] = {{0xFFFF, 0}, {0xFC00 | 0x3FF, 0}, {0xFFFE, 1}, {0xFFFC, 2}, {0xFFF8, 3}, {0xFFBF, 7},
                 {0xFF7F, 8}, {0xFEFF, 9},         {0xFE00, 9}, {0xFDFF, 10}, {0x0000, 10}, {0x0BFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(OTAP_MarkerState(c.word), c.state) << std::hex << c.word;
}

// The current store area by the two S-Flash markers (and whether a P-Flash
// copy is ready to load).
TEST(OtapAreas, CurrentStoreArea) {
    const struct {
        uint16_t s1, s2, pflashOther;
        uint32_t active;
    } cases[] = {
        {0xFFF8, 0xFFF8, 0xFFFF, 0},  // both 3: area 1
        {0xFFFC, 0xFFF8, 0xFFFF, 1},  // 3 wins over 2
        {0xFFFC, 0xFFFF, 0xFFFF, 0},  // 2 with no P-Flash copy ready
        {0xFFFC, 0xFFF0, 0xFFFE, 1},  // 2 passed over while a P-Flash copy is ready; then n = 4
        {0xFFFF, 0xFFFC, 0xFFFF, 1},
        {0xFFDF, 0xFFEF, 0xFFFF, 1},  // 6 and 5: 5 comes first
        {0xFF7F, 0xFFFF, 0xFFFF, 0},  // 8
        {0xFFFF, 0xFFFF, 0xFFFF, 0},  // nothing: area 1
        {0xFDFF, 0xFEFF, 0xFFFF, 0},  // 10 and 9: area 1
    };
    Fresh();
    BootOk([&cases] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.s1 << " " << c.s2);
            ClearAreas();
            PokeStoreMarker(1, c.s1);
            PokeStoreMarker(2, c.s2);
            PokeNorMarker(1, c.pflashOther);
            OTAP_AreasResetForTest();
            EXPECT_EQ(OTAP_ActiveStoreArea(), c.active);
            // Fixed for the run.
            PokeStoreMarker(1, 0xFFF8);
            PokeStoreMarker(2, 0xFFF8);
            EXPECT_EQ(OTAP_ActiveStoreArea(), c.active);
            EXPECT_EQ(OTAP_AreaBase(0, 0), 0x80000u * (c.active + 1));
        }
    });
}

// Transitions on both pairs: the condition, and the words left.
TEST(OtapAreas, Transitions) {
    const struct {
        uint32_t transition;
        uint16_t current, other;
        bool ok;
        uint16_t currentAfter, otherAfter;
    } cases[] = {
        {0, 0xFFF8, 0xFFFE, true, 0xFFF8, 0xFFFC},   // load-ready -> loaded
        {0, 0xFFF8, 0xFFFF, false, 0xFFF8, 0xFFFF},  // not ready
        {1, 0xFFF0, 0xFFFF, true, 0xFFB0, 0xFF7F},   // provisional -> accepted, backup
        {1, 0xFFBF, 0xFFFF, false, 0xFFBF, 0xFFFF},  // state 7: nothing
        {2, 0xFFBF, 0xFF7F, true, 0xFEBF, 0xFF7F},   // backup -> roll back
        {2, 0xFFF8, 0xFFFC, false, 0xFFF8, 0xFFFC},
        {3, 0xFFF8, 0xFFFC, true, 0xFFF8, 0xFEFC},   // discard
        {4, 0xFFF8, 0xFFF0, false, 0xFFF8, 0xFFF0},  // not used up
        {4, 0xFFF8, 0xFC00, true, 0xFFF8, 0xFEFF},   // sector erased, then state 9
    };
    Fresh();
    BootOk([&cases] {
        for (uint32_t marker : {OTAP_MARKER_PFLASH, OTAP_MARKER_SFLASH}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << "marker " << marker << " transition " << c.transition << " "
                                                << std::hex << c.current << " " << c.other);
                ClearAreas();
                if (marker == OTAP_MARKER_PFLASH) {
                    PokeNorMarker(0, c.current);
                    PokeNorMarker(1, c.other);
                    g_nor->PokeBytes(NorMarkerAddress(1) - 16, "sector content", 14);
                } else {
                    PokeStoreMarker(1, c.current);
                    PokeStoreMarker(2, c.other);
                    g_sf->PokeBytes(StoreMarkerAddress(2) - 16, "sector content", 14);
                }
                OTAP_AreasResetForTest();
                EXPECT_EQ(OTAP_BankTransition(marker, c.transition), c.ok);
                EXPECT_EQ(OTAP_ReadMarker(marker, 0), c.currentAfter);
                EXPECT_EQ(OTAP_ReadMarker(marker, 1), c.otherAfter);
                const uint32_t content = marker == OTAP_MARKER_PFLASH ? NorMarkerAddress(1) - 16 : 0;
                const Bytes rest = marker == OTAP_MARKER_PFLASH ? NorBytes(content, 14)
                                                                : SfBytes(StoreMarkerAddress(2) - 16, 14);
                EXPECT_EQ(AllErased(rest), c.transition == 4 && c.ok) << "the marker's sector erased by 4 only";
            }
        }
        EXPECT_FALSE(OTAP_BankTransition(0, 5));
        EXPECT_TRUE(fstest::Reported(OTAP_ERR_TRANSITION));
    });
}

// A used-up other copy holds the entity's start (the job states the host
// reads).
TEST(OtapAreas, UsedUpMarkersAreTheJobStates) {
    const struct {
        uint16_t pOther, sOther;
        uint8_t copy, erase;
    } cases[] = {{0xFFFF, 0xFFFF, 0, 0}, {0xFDFF, 0xFFFF, 1, 0}, {0xFFFF, 0xFC00, 0, 1}, {0xFEFF, 0xFEFF, 0, 0}};
    Fresh();
    BootOk([&cases] {
        for (const auto& c : cases) {
            ClearAreas();
            PokeNorMarker(1, c.pOther);
            PokeStoreMarker(2, c.sOther);
            OTAP_AreasResetForTest();
            EXPECT_EQ(OTAP_GetCopyJobState(), c.copy);
            EXPECT_EQ(OTAP_GetEraseJobState(), c.erase);
        }
    });
}

// The end of the store wipe (its settings commit's completion): the trial
// word's sector erased and used-up other copies recycled (state 9), in the
// "DATABASE task"; the PERS host's cached start-blocked value is read anew.
TEST(OtapAreas, WipeCommittedRecyclesUsedUpCopies) {
    Fresh();
    BootOk([] {
        // A new radio's start wipes the store too: a job counts as pending
        // while item 31 is unreadable, and that value is cached until the
        // wipe's finish drops it (then it is read anew: nothing pending).
        // The markers are set once that is through.
        for (int i = 0; i < 500 && PERS_IsOtapJobPending() != 0; ++i) cyg_thread_delay(10);
        ASSERT_EQ(PERS_IsOtapJobPending(), 0);
        PokeNorMarker(0, 0xFFF8);
        PokeNorMarker(1, 0xFDFF);
        PokeStoreMarker(1, 0xFFF8);
        PokeStoreMarker(2, 0xFC00);
        const uint8_t cleared[4] = {0, 0, 0, 0};
        g_sf->PokeBytes(0x180000, cleared, 4);
        EXPECT_EQ(OTAP_GetCopyJobState() + OTAP_GetEraseJobState(), 2);
        OTAP_WipeCommitted(nullptr, 0);
        while (PeekStoreMarker(2) != 0xFEFF || PeekNor16(NorMarkerAddress(1)) != 0xFEFF) cyg_thread_delay(1);
        EXPECT_EQ(OTAP_GetCopyJobState() + OTAP_GetEraseJobState(), 0);
        EXPECT_EQ(SfBytes(0x180000, 4), Bytes(4, 0xFF));
        EXPECT_EQ(PeekNor16(NorMarkerAddress(0)), 0xFFF8);
        EXPECT_EQ(PeekStoreMarker(1), 0xFFF8);
    });
}

// ---- jobs

// The P-Flash erase blanks region 9 (sectors 0-4) and then the other
// firmware copy (84 sectors), leaving the other marker ready to load; the
// S-Flash erase blanks the other store area, marker included.
TEST(OtapJobs, EraseJobs) {
    Fresh();
    const Bytes junk = Pattern(64, 3);
    for (uint32_t s = 0; s < 5; ++s) g_nor->PokeBytes(Region(9) + s * 0x10000 + 100, junk.data(), 64);
    PokeNorMarker(1, 0xFEFF);
    for (uint32_t a = 0xAC0000; a < 0x1000000; a += 0x10000) g_sf->PokeBytes(a + 5, junk.data(), 64);
    g_sf->PokeBytes(0x580000, junk.data(), 64);  // the current copy stays
    BootOk([&junk] {
        std::vector<plat::NorOpRecord> nlog;
        std::vector<plat::SflashOpRecord> slog;
        g_nor->SetOperationLog(&nlog);
        g_sf->SetOperationLog(&slog);
        EXPECT_EQ(RunJob(&StartErase, OTAP_MARKER_PFLASH), 1);
        g_nor->SetOperationLog(nullptr);
        g_sf->SetOperationLog(nullptr);
        std::vector<uint32_t> erased;
        for (const auto& r : nlog)
            if (r.kind == 'E') erased.push_back((r.address - Region(9)) >> 16);
        EXPECT_EQ(erased, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        uint32_t sectors = 0;
        for (const auto& r : slog) {
            if (r.kind != 'E') continue;
            EXPECT_EQ(r.address, 0xAC0000 + sectors * 0x10000);
            ++sectors;
        }
        EXPECT_EQ(sectors, 84u);
        EXPECT_TRUE(AllErased(NorBytes(Region(9), 0x4FFFC)));
        EXPECT_EQ(PeekNor16(NorMarkerAddress(1)), 0xFFFE);
        EXPECT_TRUE(OTAP_IsLoadReady(OTAP_MARKER_PFLASH));
        EXPECT_TRUE(AllErased(SfBytes(0xAC0000, 0x540000)));
        EXPECT_EQ(SfBytes(0x580000, 64), junk);
        EXPECT_FALSE(FS_Exists(OTAP_ERASE_STATE_FILE));

        // S-Flash: store area 2 is the other copy.
        g_sf->PokeBytes(0x100000 + 3, junk.data(), 64);
        PokeStoreMarker(2, 0xFC00);
        g_sf->PokeBytes(0x80000 + 3, junk.data(), 64);
        EXPECT_EQ(RunJob(&StartErase, OTAP_MARKER_SFLASH), 1);
        EXPECT_TRUE(AllErased(SfBytes(0x100000, 0x7FFFC)));
        EXPECT_EQ(PeekStoreMarker(2), 0xFFFE);
        EXPECT_EQ(SfBytes(0x80000 + 3, 64), junk);
    });
}

// A copy of area 2 (region 8 into region 9) and of area 0 (store area 1
// into 2) leaves the other copy equal; a saved offset continues there.
TEST(OtapJobs, CopyJobs) {
    Fresh();
    const Bytes image2 = Pattern(0x40000, 11);
    const Bytes image0 = Pattern(0x7FFFC, 12);
    g_nor->PokeBytes(Region(8), image2.data(), static_cast<uint32_t>(image2.size()));
    g_sf->PokeBytes(0x80000, image0.data(), static_cast<uint32_t>(image0.size()));
    BootOk([&image0] {
        EXPECT_EQ(RunJob(&StartCopy, 2), 1);
        EXPECT_EQ(NorBytes(Region(9), 0x40000), NorBytes(Region(8), 0x40000));
        EXPECT_EQ(PeekNor16(NorMarkerAddress(1)), 0xFFFF) << "the marker lies outside the area";
        EXPECT_FALSE(FS_Exists(OTAP_COPY_STATE_FILE));

        // A job left behind at offset 0x7F000: only the rest is copied.
        ASSERT_EQ(fstest::Create(OTAP_COPY_STATE_FILE), 0u);
        ASSERT_EQ(fstest::Write(OTAP_COPY_STATE_FILE, 0, Bytes{0, 0x07, 0xF0, 0}), 0u);
        EXPECT_EQ(RunJob(&StartCopy, 0), 1);
        EXPECT_TRUE(AllErased(SfBytes(0x100000, 0x7F000)));
        EXPECT_EQ(SfBytes(0x17F000, 0xFFC), Bytes(image0.begin() + 0x7F000, image0.end()));
        // Again from the start.
        EXPECT_EQ(RunJob(&StartCopy, 0), 1);
        EXPECT_EQ(SfBytes(0x100000, 0x7FFFC), image0);
    });
}

// A power cut inside a job (the serial flash tears the operation under it),
// then the same job after the next start: the other copy ends equal to its
// target.
TEST(OtapJobs, PowerCutThenTheJobAgain) {
    struct Case {
        const char* name;
        uint32_t cutAfterOps;
        bool erase;
    };
    const Case cases[] = {{"copy", 300, false}, {"copy early", 3, false}, {"erase", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const Bytes image0 = Pattern(0x7FFFC, 21);
        g_sf->PokeBytes(0x80000, image0.data(), static_cast<uint32_t>(image0.size()));
        const Bytes junk = Pattern(0x10000, 5);
        if (c.erase) {
            for (uint32_t a = 0x100000; a < 0x180000; a += 0x10000) g_sf->PokeBytes(a, junk.data(), 0x10000);
        }
        static OS_CallFunction* start;
        static uint32_t arg;
        static uint32_t cut;
        start = c.erase ? &StartErase : &StartCopy;
        arg = c.erase ? OTAP_MARKER_SFLASH : 0;
        cut = c.cutAfterOps;
        Boot([] {
            g_sf->ArmPowerCutAfterOps(cut);
            g_result = -1;
            g_arg = arg;
            OS_PostCall(OS_TASK_FS_CLIENT, start);
            while (g_result < 0) cyg_thread_delay(1);
        });
        ASSERT_TRUE(g_sf->power_cut_happened());
        g_sf->PowerOn();
        BootOk([&c, &image0] {
            EXPECT_EQ(RunJob(start, arg), 1);
            if (c.erase) {
                EXPECT_TRUE(AllErased(SfBytes(0x100000, 0x7FFFC)));
                EXPECT_EQ(PeekStoreMarker(2), 0xFFFE);
            } else {
                EXPECT_EQ(SfBytes(0x100000, 0x7FFFC), image0);
            }
        });
    }
}

}  // namespace

}  // namespace otap_areas_test
