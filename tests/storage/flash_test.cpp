// NOR flash driver on the device model: region arithmetic and bounds, word
// assembly and marker order, erase suspension by reads and programs, the job
// queue in the "DATABASE task", start-up resume, protection register, power
// cuts and fatal stops. Everything runs in virtual time.
#include "storage/flash.h"
#include "storage/fs_support.h"

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "hal/hal_io.h"
#include "platform/board/nor_flash.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace flash_test {

namespace {

using plat::NorFlash;
using plat::NorOpRecord;

// Times are in counts of the virtual clock. Tests below expect erases in region 9 to take at least
// 200 ms and suspending calls to return before 60 and 120 ms, so a change to erase_large moves
// those bounds too.
constexpr plat::NorTiming kTiming{.program_word = 20, .program_otp = 40, .erase_small = 20 * 1024,
                                  .erase_large = 200 * 1024, .suspend_latency = 25};

// ---------------------------------------------------------------- harness

struct TestThread {
    // Stacks, thread objects and bodies sit in static storage because the setup callback that
    // spawns a thread has returned by the time the scheduler runs it.
    alignas(16) uint8_t stack[16384];
    cyg_thread thread;
    cyg_handle_t handle;
    // The kernel passes a thread entry one integer only, so the callable is kept here and found
    // again by index.
    std::function<void()> body;
};
// Spawn does not check its index, which has to be 0 to 2.
TestThread g_threads[3];

void ThreadEntry(cyg_addrword_t index) { g_threads[index].body(); }

// Starts test thread 'index' with the given body. The body is stored before the thread is created,
// so ThreadEntry finds it on the first run. eCos creates threads suspended, hence the resume. A
// lower priority number is more urgent: a thread at 20 preempts one at 25. Using an index again
// within one boot would overwrite a live thread.
void Spawn(unsigned index, cyg_priority_t priority, std::function<void()> body) {
    TestThread& t = g_threads[index];
    t.body = std::move(body);
    cyg_thread_create(priority, &ThreadEntry, index, "flash test", t.stack, sizeof t.stack,
                      &t.handle, &t.thread);
    cyg_thread_resume(t.handle);
}

// Virtual milliseconds, rounded down by the integer division.
uint64_t NowMs() { return plat::Now() / plat::kCountsPerMs; }

// The device of the running test, for test threads that arm its hooks (the
// start-up of the task system makes flash operations of its own first).
NorFlash* g_dev = nullptr;

class FlashDriver : public ::testing::Test {
protected:
    // Gives each test a device with known timing and an attached log. Tests that map the device
    // again inside a loop bypass this, so they repeat the timing, g_dev and, where they read it,
    // the log setup themselves.
    void SetUp() override {
        dev = plat::MapNorFlashMemory();
        dev->SetTiming(kTiming);
        dev->SetOperationLog(&log);
        g_dev = dev;
        spine::ClearCrash();
    }

    // One boot without the tasks: start-up of the flash, then 'setup' (which
    // spawns the test threads) before the scheduler starts.
    plat::RunEnd BareBoot(std::function<void()> setup, uint64_t ms = 3000) {
        // Setup runs after FLASH_Init, so it may call the driver directly or only spawn threads. A
        // run ends as kStopped after RequestStop, and the power cut test expects the same result
        // from a cut.
        return spine::Boot(
            [setup = std::move(setup)] {
                spine::BareStart();
                OS_TimeBaseInit();  // the kernel tick
                // Several tests boot more than once in one process, so the driver is reset ahead
                // of every initialisation.
                FLASH_ResetForTest();
                FLASH_Init();
                setup();
            },
            ms);
    }
    // One boot with the "DATABASE task" serving call-messages (where the
    // driver's jobs complete) and no storage start, which would put the file
    // system's volume over the sectors these tests write.
    plat::RunEnd SystemBoot(std::function<void()> setup, uint64_t ms = 5000) {
        return spine::Boot(
            [setup = std::move(setup)] {
                spine::BareStart();
                OS_TimeBaseInit();  // the kernel tick
                FLASH_ResetForTest();
                FLASH_Init();
                RRAM_Init(0);
                // Has to run before setup, whose threads queue jobs that this task completes.
                fstest::StartDatabaseStandIn();
                setup();
            },
            ms);
    }

    // Reads the model's array directly rather than through the driver, so driver reads and writes
    // are checked against an independent source.
    std::vector<uint8_t> DeviceBytes(uint32_t address, uint32_t count) const {
        std::vector<uint8_t> v(count);
        for (uint32_t i = 0; i < count; ++i) v[i] = dev->PeekByte(address + i);
        return v;
    }

    NorFlash* dev = nullptr;
    std::vector<NorOpRecord> log;
};

// ---------------------------------------------------------------- region arithmetic

TEST(FlashRegions, TableCoversTheDeviceBlockByBlock) {
    // Holds the end of the previous region. Requiring each region to start exactly there rules out
    // gaps and overlaps, and the last value must equal the device size.
    uint32_t next = 0;
    for (uint32_t r = 0; r < FLASH_REGION_COUNT; ++r) {
        const FLASH_Region* region = FLASH_GetRegion(r);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->device_offset, next) << r;
        EXPECT_EQ(region->bank, 0);
        for (uint32_t s = 0; s < FLASH_GetRegionSectorCount(r); ++s) {
            // Example: region 7 starts at 0x60000 and its sectors are 64 KiB, so sector 1 begins
            // at 0x60000 + (1 << 16) = 0x70000.
            const uint32_t a = region->device_offset + (s << region->sector_shift);
            // Every sector is exactly one erase block of the device.
            EXPECT_EQ(NorFlash::BlockBase(NorFlash::BlockOf(a)), a);
            EXPECT_EQ(NorFlash::BlockSize(NorFlash::BlockOf(a)), 1u << region->sector_shift);
        }
        next = region->device_offset + (FLASH_GetRegionSectorCount(r) << FLASH_GetRegionSectorShift(r));
    }
    EXPECT_EQ(next, FLASH_DEVICE_BYTES);
    // An index outside the table gives null or zero instead of reading past the table.
    EXPECT_EQ(FLASH_GetRegion(10), nullptr);
    EXPECT_EQ(FLASH_GetRegionSectorCount(10), 0u);
    EXPECT_EQ(FLASH_GetRegionSectorShift(10), 0u);
}

struct AddressCase {
    uint32_t region, sector, offset, address;
};

TEST(FlashRegions, SectorAddress) {
    // Zero is the result for a bad region, sector or offset, and also the true address of region
    // 0, sector 0, offset 0, so callers can't tell these apart. Region 4 shows the offset limit:
    // sector 3 starts at 0xE000, offset 0x1FFF gives 0xFFFF, and 0x2000 is already refused.
    const AddressCase cases[] = {
        {7, 1, 0, 0x70000},   {9, 5, 0, 0},        {9, 4, 0xFFFF, 0x3FFFFF}, {4, 3, 0x1FFF, 0xFFFF},
        {4, 3, 0x2000, 0},    {10, 0, 0, 0},       {5, 0, 0x100A, 0x1100A},  {0, 0, 0, 0},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(FLASH_SectorAddress(c.region, c.sector, c.offset), c.address)
            << c.region << "/" << c.sector << "/" << c.offset;
    }
}

TEST(FlashRegions, AddressToSectorAcceptsTheRegionEnd) {
    struct Case {
        uint32_t region, address;
        bool ok;
        uint32_t sector, offset;
    };
    // Region 1 covers 0x2000 to 0x3FFF. Its end address 0x4000 is accepted as sector 1, offset 0,
    // one past the last sector, while 0x4001 is refused. In region 7, 0x71234 lies 0x11234 above
    // the base, which splits into sector 1 and offset 0x1234.
    const Case cases[] = {
        {1, 0x2010, true, 0, 0x10},  {1, 0x4000, true, 1, 0},   {1, 0x4001, false, 0, 0},
        {1, 0x1FFF, false, 0, 0},    {7, 0x71234, true, 1, 0x1234}, {9, 0x400000, true, 5, 0},
        {10, 0x2010, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The odd start values show that a refused address sets both outputs to zero rather than
        // leaving them alone.
        uint32_t sector = 99, offset = 99;
        EXPECT_EQ(FLASH_AddressToSector(c.region, &c.address, &sector, &offset), c.ok) << c.address;
        EXPECT_EQ(sector, c.sector) << c.address;
        EXPECT_EQ(offset, c.offset) << c.address;
    }
}

// ---------------------------------------------------------------- synchronous access

TEST_F(FlashDriver, ReadBoundsAndContents) {
    // Fills 0xFFF0 to 0x1000F, on both sides of the end of region 4, with high bytes that differ
    // from word to word, so a read shifted by a word is noticed.
    for (uint32_t i = 0; i < 16; ++i) dev->PokeWord(0xFFF0 + 2 * i, static_cast<uint16_t>(0x1100 * i + 0x0011));
    struct Case {
        uint32_t region, sector, offset, length;
        bool ok;
    };
    // The limit is offset + length <= 8192, so length 0 at offset 8192 is still accepted. Offset
    // 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and must be refused all the same.
    // Accepted reads have to fit the 16 bytes of 'got'.
    static const Case cases[] = {
        {4, 3, 8190, 2, true}, {4, 3, 8191, 2, false}, {4, 4, 0, 1, false}, {10, 0, 0, 1, false},
        {4, 3, 8192, 0, true}, {4, 3, 8177, 15, true}, {4, 3, 0, 0x2001, false},
        {4, 3, 0xFFFFFFFF, 2, false},
    };
    // Results live in static variables throughout these tests, because the thread bodies capture
    // nothing and run after the setup callback has returned.
    static bool results[std::size(cases)];
    static uint8_t got[16];
    BareBoot([] {
        Spawn(0, 20, [] {
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                results[i] = FLASH_ReadRegion(c.region, c.sector, c.offset, c.length, got);
            }
            // An unaligned read across word boundaries.
            FLASH_ReadRegion(4, 3, 8177, 15, got);
            plat::RequestStop();
        });
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], cases[i].ok) << i;
    EXPECT_EQ(std::vector<uint8_t>(got, got + 15), DeviceBytes(0xFFF1, 15));
}

// Odd ends keep the neighbouring bytes; the block is locked again and the
// memory configuration bits are back as before.
TEST_F(FlashDriver, WriteKeepsNeighbourBytesAndRelocks) {
    // Programming can only turn 1 bits into 0, so the old bytes are chosen to contain every bit of
    // the new ones: 0x5A can become 0x12, and 0xFF can become 0x78. The outer bytes 0xA5 and 0xC3
    // must survive.
    dev->PokeWord(0x70100, 0xA55A);
    dev->PokeWord(0x70104, 0xFFC3);
    static bool ok = false;
    static uint32_t memcfg = 0;
    BareBoot([] {
        Spawn(0, 20, [] {
            const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
            // Four bytes from an odd offset touch three words: the low byte of 0x70100, all of
            // 0x70102 and the high byte of 0x70104. Even addresses hold the high byte of a word.
            ok = FLASH_WriteRegion(7, 1, 0x101, 4, data);
            memcfg = HAL_Read32(leon2::kMemCfg1);
            plat::RequestStop();
        });
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(DeviceBytes(0x70100, 6), (std::vector<uint8_t>{0xA5, 0x12, 0x34, 0x56, 0x78, 0xC3}));
    EXPECT_TRUE(dev->BlockLocked(NorFlash::BlockOf(0x70100)));
    EXPECT_EQ(memcfg & 0xC00u, 0x400u);  // write enable clear, access bit set
    const std::vector<NorOpRecord> expected = {
        {'P', 0x70100, 0xA512}, {'P', 0x70102, 0x3456}, {'P', 0x70104, 0x78C3}};
    EXPECT_EQ(log, expected);
}

TEST_F(FlashDriver, MarkersFirstBitFirstSecondBitLast) {
    // Each flag starts as the opposite of its expected result, so a thread that never ran can't
    // pass the test.
    static bool ok = false, bad_marker = true, beyond = true;
    BareBoot([] {
        Spawn(0, 20, [] {
            // Bit 3 of byte 0 and bit 1 of byte 1 are 0 in the data.
            const uint8_t data[4] = {0xF7, 0xFD, 0x12, 0x34};
            // Markers are bit numbers counted from bit 0 of byte 0. Marker 3 is bit 3 of byte 0,
            // which is 0x0800 in the big-endian word, so the first program is 0xF7FF. Marker 9 is
            // bit 1 of byte 1, which turns 0xF7FF into 0xF7FD at the end.
            ok = FLASH_ProgramRam(7, 0, 0x10, 4, 3, 9, data);
            const uint8_t set[4] = {0xFF, 0xFD, 0x12, 0x34};
            // Here bit 3 of byte 0 is 1, so clearing it as a marker would contradict the data. The
            // call is refused before anything is programmed.
            bad_marker = FLASH_ProgramRam(7, 0, 0x20, 4, 3, 9, set);
            // Four bytes hold bits 0 to 31, so marker 32 is the first one out of range.
            beyond = FLASH_ProgramRam(7, 0, 0x20, 4, 3, 32, data);
            plat::RequestStop();
        });
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(bad_marker);
    EXPECT_FALSE(beyond);
    const std::vector<NorOpRecord> expected = {
        {'P', 0x60010, 0xF7FF},  // first marker alone
        {'P', 0x60010, 0xF7FF},  // data with the second marker held at 1
        {'P', 0x60012, 0x1234},
        {'P', 0x60010, 0xF7FD},  // the second marker last
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(dev->PeekWord(0x60010), 0xF7FD);
    EXPECT_EQ(dev->PeekWord(0x60020), 0xFFFF);  // the refused writes touched nothing
}

// A word that fails ends the write with false; later words are not written.
TEST_F(FlashDriver, FailedWordFailsTheWrite) {
    // The second argument lets one operation succeed first, so the error falls on the word at
    // 0x60002.
    dev->ForceErrorBits(0x10, 1);
    static bool ok = true;
    BareBoot([] {
        Spawn(0, 20, [] {
            const uint8_t data[6] = {0, 0, 0, 0, 0, 0};
            ok = FLASH_WriteRegion(7, 0, 0, 6, data);
            plat::RequestStop();
        });
    });
    EXPECT_FALSE(ok);
    // The failing word is logged as well. Two entries therefore mean that the third word was never
    // attempted.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(dev->PeekWord(0x60000), 0x0000);
    EXPECT_EQ(dev->PeekWord(0x60002), 0xFFFF);
    EXPECT_EQ(dev->PeekWord(0x60004), 0xFFFF);
}

TEST_F(FlashDriver, EraseOneSectorAndItsErrors) {
    // Clears a word at the start and in the middle of sectors 0, 1 and 2 of region 7, so that an
    // erase of the wrong block or of only half a block shows up.
    for (uint32_t a = 0x60000; a < 0x90000; a += 0x8000) dev->PokeWord(a, 0);
    static bool ok = false, refused = true, failed = true;
    const plat::RunEnd end = BareBoot([this] {
        Spawn(0, 20, [this] {
            ok = FLASH_EraseSectorRam(7, 1);
            refused = FLASH_EraseSectorRam(7, 48);
            // Armed only after the good erase, because the error is meant for the next operation
            // that reaches the device. The call for sector 48, which region 7 does not have, is
            // refused before that.
            dev->ForceErrorBits(0x28);
            failed = FLASH_EraseSectorRam(7, 2);
            plat::RequestStop();
        });
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(failed);
    EXPECT_EQ(dev->PeekWord(0x68000), 0);
    EXPECT_EQ(dev->PeekWord(0x70000), 0xFFFF);
    EXPECT_EQ(dev->PeekWord(0x78000), 0xFFFF);
    EXPECT_EQ(dev->PeekWord(0x80000), 0);  // the failed erase changed nothing
    EXPECT_EQ(dev->EraseCount(NorFlash::BlockOf(0x70000)), 1u);
    EXPECT_TRUE(dev->BlockLocked(NorFlash::BlockOf(0x70000)));
}

// ---------------------------------------------------------------- erase suspension

// A read or a program from another task during a long erase suspends it and
// returns long before the erase ends; the erase then completes.
TEST_F(FlashDriver, ReadAndProgramSuspendARunningErase) {
    for (uint32_t i = 0; i < 8; ++i) dev->PokeWord(0x60000 + 2 * i, static_cast<uint16_t>(0xA000 + i));
    dev->PokeWord(0x3B0000, 0);
    static uint64_t erase_end = 0, read_end = 0, program_end = 0;
    static bool erase_ok = false, program_ok = false;
    static uint8_t got[16];
    BareBoot([] {
        // The erasing thread is the less urgent one, so the other can preempt it. It also ends the
        // run, which keeps the test going until the suspended erase has finished.
        Spawn(0, 25, [] {
            erase_ok = FLASH_EraseSectorRam(9, 0);
            erase_end = NowMs();
            plat::RequestStop();
        });
        Spawn(1, 20, [] {
            // Gives the less urgent thread time to get its erase under way.
            cyg_thread_delay(5);
            FLASH_ReadRegion(7, 0, 0, 16, got);
            read_end = NowMs();
            cyg_thread_delay(5);
            const uint8_t data[4] = {1, 2, 3, 4};
            program_ok = FLASH_WriteRegion(7, 1, 0, 4, data);
            program_end = NowMs();
        });
    });
    EXPECT_TRUE(erase_ok);
    EXPECT_TRUE(program_ok);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 16), DeviceBytes(0x60000, 16));
    // Both bounds lie well below the 200 ms the erase needs, so the read and the program can't
    // simply have waited for it to end.
    EXPECT_LT(read_end, 60u);
    EXPECT_LT(program_end, 120u);
    EXPECT_GE(erase_end, 200u);
    EXPECT_EQ(dev->PeekWord(0x3B0000), 0xFFFF);
    EXPECT_EQ(dev->PeekWord(0x70000), 0x0102);
    EXPECT_TRUE(dev->BlockLocked(NorFlash::BlockOf(0x3B0000)));
    EXPECT_TRUE(dev->BlockLocked(NorFlash::BlockOf(0x70000)));
}

// A long write polls its words with windows for pending interrupts; a more
// urgent task woken by the kernel tick reads or writes the same bank in such
// a window and leaves the device in read-array mode. Both writes complete,
// and the read sees the array.
TEST_F(FlashDriver, ReadOrWriteFromAnotherTaskDuringALongWrite) {
    enum class Second { kRead, kWrite };
    for (const Second second : {Second::kRead, Second::kWrite}) {
        SCOPED_TRACE(second == Second::kRead ? "read" : "write");
        dev = plat::MapNorFlashMemory();
        dev->SetTiming(kTiming);
        g_dev = dev;
        dev->PokeWord(0x70000, 0x1234);
        static Second s_second;
        // Copied to a static because the thread bodies capture nothing and could not see the loop
        // variable.
        s_second = second;
        static bool long_ok = false, short_ok = false, read_ok = false;
        static uint8_t long_data[4096];
        static uint8_t got[2];
        // 4096 bytes are 2048 words. At 20 counts each they keep the device busy for at least
        // 40960 counts, long enough for the second thread to wake in the middle.
        for (size_t i = 0; i < sizeof long_data; ++i) long_data[i] = static_cast<uint8_t>(i * 7);
        // Static initialisers run only once, so the flags are cleared by hand for the second pass.
        long_ok = short_ok = read_ok = false;
        const plat::RunEnd end = BareBoot([] {
            Spawn(0, 25, [] {
                long_ok = FLASH_WriteRegion(7, 0, 0, sizeof long_data, long_data);
                plat::RequestStop();
            });
            Spawn(1, 20, [] {
                cyg_thread_delay(1);
                if (s_second == Second::kRead) {
                    read_ok = FLASH_ReadRegion(7, 1, 0, 2, got);
                } else {
                    const uint8_t data[2] = {0x00, 0x5A};
                    short_ok = FLASH_WriteRegion(7, 1, 2, 2, data);
                }
            });
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped);
        EXPECT_TRUE(long_ok);
        EXPECT_EQ(DeviceBytes(0x60000, sizeof long_data),
                  std::vector<uint8_t>(long_data, long_data + sizeof long_data));
        if (second == Second::kRead) {
            EXPECT_TRUE(read_ok);
            EXPECT_EQ(got[0], 0x12);
            EXPECT_EQ(got[1], 0x34);
        } else {
            EXPECT_TRUE(short_ok);
            EXPECT_EQ(dev->PeekWord(0x70002), 0x005A);
        }
    }
}

// Before a restart every operation in progress is waited for.
TEST_F(FlashDriver, WaitIdleLetsTheRunningEraseFinish) {
    dev->PokeWord(0x3C0000, 0);
    static uint64_t idle_at = 0;
    BareBoot([] {
        // This thread does not stop the run. Only the waiting thread does, so a time of 200 ms or
        // more means FLASH_WaitIdleRam itself outlasted the erase.
        Spawn(0, 25, [] { FLASH_EraseSectorRam(9, 1); });
        Spawn(1, 20, [] {
            cyg_thread_delay(5);
            FLASH_WaitIdleRam();
            idle_at = NowMs();
            plat::RequestStop();
        });
    });
    EXPECT_GE(idle_at, 200u);
    EXPECT_EQ(dev->PeekWord(0x3C0000), 0xFFFF);
}

// ---------------------------------------------------------------- job queue

std::vector<char> g_done;
// Jobs are queued by pointer and linked through their own 'next' field, so they must stay in place
// until their callback has run.
FLASH_ProgramJob g_p1, g_p2;
FLASH_EraseJob g_e1;
const uint8_t kJobData[4] = {0xDE, 0xAD, 0xBE, 0xEF};
// Starts true and is only ever ANDed, so one callback in the wrong task, or with its job still
// linked, leaves it false for good.
bool g_done_in_database = true;

void ProgramDone(FLASH_ProgramJob* job) {
    g_done.push_back(job == &g_p1 ? '1' : '2');
    g_done_in_database &= OS_GetCurrentTaskId() == OS_TASK_DATABASE && job->next == nullptr;
}
// Ends the run because the erase is expected to finish last. If it overtook a program, that
// program's mark would be missing from g_done.
void EraseDone(FLASH_EraseJob* job) {
    g_done.push_back('E');
    g_done_in_database &= OS_GetCurrentTaskId() == OS_TASK_DATABASE && job->next == nullptr;
    plat::RequestStop();
}

TEST_F(FlashDriver, QueuedJobsCompleteProgramsFirstInTheDatabaseTask) {
    dev->PokeWord(0x3B0000, 0);
    g_p1 = FLASH_ProgramJob{};
    g_p1.region = 7;
    g_p1.sector = 3;
    g_p1.offset = 0;
    g_p1.length = 4;
    g_p1.data = kJobData;
    g_p1.done = &ProgramDone;
    // Copied before either job is queued, so the copy carries no queue link.
    g_p2 = g_p1;
    g_p2.offset = 4;
    g_e1 = FLASH_EraseJob{};
    g_e1.region = 9;
    g_e1.sector = 0;
    g_e1.done = &EraseDone;
    const plat::RunEnd end = SystemBoot([] {
        Spawn(0, 20, [] {
            // Lets the flash operations made by the task system's own start-up finish first.
            cyg_thread_delay(50);
            // The erase is queued ahead of both programs, so the completion order 1, 2, E comes
            // from programs taking precedence and not from the order of the calls.
            FLASH_QueueErase(&g_e1);
            FLASH_QueueProgram(&g_p1);
            FLASH_QueueProgram(&g_p2);
        });
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(g_done, (std::vector<char>{'1', '2', 'E'}));
    EXPECT_TRUE(g_done_in_database);
    EXPECT_EQ(DeviceBytes(0x90000, 8),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(dev->PeekWord(0x3B0000), 0xFFFF);
}

// A job outside its region and a job the device fails are fatal stops.
TEST_F(FlashDriver, BadOrFailingJobsAreFatal) {
    struct Case {
        uint32_t sector, offset, length;
        uint16_t forced;
    };
    // Sector 48 does not exist in region 7. Offset 0xFFFE plus 4 bytes ends at 0x10002, two bytes
    // past the 64 KiB sector. The third job is in range but gets a device error.
    const Case cases[] = {{48, 0, 4, 0}, {3, 0xFFFE, 4, 0}, {3, 0, 4, 0x10}};
    for (const Case& c : cases) {
        g_dev = dev = plat::MapNorFlashMemory();
        dev->SetTiming(kTiming);
        static uint16_t forced = 0;
        forced = c.forced;
        // The previous case ended in a fatal stop, whose record must not carry over into this
        // boot.
        spine::ClearCrash();
        g_p1 = FLASH_ProgramJob{};
        g_p1.region = 7;
        g_p1.sector = c.sector;
        g_p1.offset = c.offset;
        g_p1.length = c.length;
        g_p1.data = kJobData;
        g_p1.done = &ProgramDone;
        g_done.clear();
        const plat::RunEnd end = SystemBoot([] {
            Spawn(0, 20, [] {
                cyg_thread_delay(50);
                // Armed after the delay so that the error strikes the queued job and not an
                // operation of the start-up. The first two cases pass 0 and force nothing.
                g_dev->ForceErrorBits(forced);
                FLASH_QueueProgram(&g_p1);
            });
        });
        EXPECT_EQ(end, plat::RunEnd::kResetEntry) << c.sector;
        // A fatal stop comes before completion, so the callback must not have run.
        EXPECT_TRUE(g_done.empty());
    }
}

// ---------------------------------------------------------------- start-up

// An operation left running or suspended by a restart is completed by the
// next start-up, which also reads the unique id.
TEST_F(FlashDriver, StartUpCompletesOperationsLeftByARestart) {
    enum Left { kRunningErase, kSuspendedErase, kSuspendedProgramInSuspendedErase };
    for (Left left : {kRunningErase, kSuspendedErase, kSuspendedProgramInSuspendedErase}) {
        dev = plat::MapNorFlashMemory();
        dev->SetTiming(kTiming);
        // The unique id is read from four protection words, the lowest address holding the most
        // significant 16 bits.
        dev->PokeProtection(0x102, 0x0123);
        dev->PokeProtection(0x104, 0x4567);
        dev->PokeProtection(0x106, 0x89AB);
        dev->PokeProtection(0x108, 0xCDEF);
        dev->PokeWord(0x3C0000, 0);
        // These commands go straight to the device, without the driver, to leave it in a state
        // that a restart could interrupt.
        auto cmd = [](uint32_t a, uint16_t v) { HAL_Write16(a, v); };
        // Bit 7 of the status is the ready bit. After a suspend command it shows when the device
        // has actually stopped.
        auto wait_ready = [] {
            while ((HAL_Read16(0) & 0x80) == 0) {
            }
        };
        // The first pair of commands unlocks the block and the second starts its erase. Without
        // the unlock the erase would be rejected.
        cmd(0x3C0000, 0x60);
        cmd(0x3C0000, 0xD0);
        cmd(0x3C0000, 0x20);
        cmd(0x3C0000, 0xD0);
        if (left != kRunningErase) {
            cmd(0x3C0000, 0xB0);
            wait_ready();
        }
        if (left == kSuspendedProgramInSuspendedErase) {
            plat::NorTiming slow = kTiming;
            slow.program_word = 1000;  // long enough to be caught by the suspend
            dev->SetTiming(slow);
            // The program goes to a different block, since the one under suspended erase can't be
            // programmed.
            cmd(0x60000, 0x60);
            cmd(0x60000, 0xD0);
            cmd(0x60000, 0x10);
            cmd(0x60000, 0x1234);
            cmd(0x60000, 0xB0);
            wait_ready();
            // Confirms that the program really was caught half-way. Had it already finished, this
            // case would only repeat the suspended erase.
            ASSERT_TRUE(dev->ProgramSuspended());
            dev->SetTiming(kTiming);
        }
        dev->WarmReset();
        static uint64_t id = 0;
        static uint16_t status_after = 0;
        // No thread is needed: the driver's start-up is complete when setup runs, so the checks
        // and the stop request are made right here.
        BareBoot([] {
            id = FLASH_GetDeviceUniqueId();
            HAL_Write16(0, 0x70);
            // Exactly 0x80 means ready with no error or suspend bit left. The write that follows
            // returns the device to reading its array.
            status_after = HAL_Read16(0);
            HAL_Write16(0, 0xFFFF);
            plat::RequestStop();
        });
        EXPECT_EQ(id, 0x0123456789ABCDEFull) << left;
        EXPECT_EQ(status_after, 0x80) << left;
        EXPECT_FALSE(dev->Busy()) << left;
        EXPECT_EQ(dev->PeekWord(0x3C0000), 0xFFFF) << left;
        if (left == kSuspendedProgramInSuspendedErase) {
            EXPECT_EQ(dev->PeekWord(0x60000), 0x1234);
        }
    }
}

// ---------------------------------------------------------------- protection register

TEST_F(FlashDriver, OtpRangesWriteReadAndLock) {
    // The area has 16 bytes. Writes need an even offset and an even count, because the device
    // programs whole words.
    struct Result {
        bool beyond, odd_offset, odd_count, write, read, locked_before, locked_after,
            write_after_lock, locked_bad_range;
        uint8_t area[16];
    };
    static Result r;
    BareBoot([] {
        Spawn(0, 20, [] {
            const uint8_t v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            // Offset 8 plus 10 bytes ends at 18, beyond the area.
            r.beyond = FLASH_OtpWrite(8, 10, v);
            r.odd_offset = FLASH_OtpWrite(1, 2, v);
            r.odd_count = FLASH_OtpWrite(0, 3, v);
            r.locked_before = FLASH_OtpIsLocked(8, 8);
            r.write = FLASH_OtpWrite(8, 8, v);
            r.read = FLASH_OtpRead(0, 16, r.area);
            FLASH_OtpLock();
            r.locked_after = FLASH_OtpIsLocked(8, 8);
            // Offset 8 plus 9 bytes passes the end, so the answer is false even though the area
            // has just been locked.
            r.locked_bad_range = FLASH_OtpIsLocked(8, 9);
            const uint8_t zero[2] = {0, 0};
            r.write_after_lock = FLASH_OtpWrite(0, 2, zero);
            plat::RequestStop();
        });
    });
    EXPECT_FALSE(r.beyond);
    EXPECT_FALSE(r.odd_offset);
    EXPECT_FALSE(r.odd_count);
    EXPECT_FALSE(r.locked_before);
    EXPECT_TRUE(r.write);
    EXPECT_TRUE(r.read);
    EXPECT_TRUE(r.locked_after);
    EXPECT_FALSE(r.locked_bad_range);
    EXPECT_FALSE(r.write_after_lock);
    const uint8_t expect[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                1,    2,    3,    4,    5,    6,    7,    8};
    EXPECT_EQ(0, std::memcmp(r.area, expect, 16));
    // Byte 0 of the area is at 0x10A, so byte 8 is at 0x112. The word at 0x10A is still blank,
    // which shows that the write after locking had no effect. Locking clears bit 1 of the word at
    // 0x100.
    EXPECT_EQ(dev->PeekProtection(0x112), 0x0102);
    EXPECT_EQ(dev->PeekProtection(0x10A), 0xFFFF);
    EXPECT_EQ(dev->PeekProtection(0x100), 0xFFFD);
}

// ---------------------------------------------------------------- power cuts

// A marked write cut by a power loss at any of its word programs: a reader
// sees the first marker cleared once any data bit is, and the second marker
// cleared only when all data is in place.
TEST_F(FlashDriver, PowerCutDuringAMarkedWriteIsDetectable) {
    const uint8_t data[4] = {0x06, 0x10, 0x00, 0x42};  // markers: bit 0 and bit 8 (both 0)
    // A marked write of four bytes takes four programs: first marker, first word with the second
    // marker held back, second word, second marker. Each cut value lets that many finish and
    // interrupts the next, and the seeds vary the outcome.
    for (unsigned cut = 0; cut < 4; ++cut) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            g_dev = dev = plat::MapNorFlashMemory();
            dev->SetTiming(kTiming);
            dev->SetSeed(seed);
            static unsigned cut_after = 0;
            cut_after = cut;
            log.clear();
            dev->SetOperationLog(&log);
            static FLASH_ProgramJob job;
            static uint8_t buf[4];
            std::memcpy(buf, data, 4);
            job = FLASH_ProgramJob{};
            job.region = 7;
            job.sector = 5;
            job.offset = 0x200;
            job.length = 4;
            job.first_marker = 0;
            job.second_marker = 8;
            job.data = buf;
            const plat::RunEnd end = SystemBoot([] {
                Spawn(0, 20, [] {
                    cyg_thread_delay(50);
                    // Armed just before queuing, so that the count starts with this job's own
                    // programs. The job needs no callback because the cut ends the run.
                    g_dev->ArmPowerCutAfterOps(cut_after);
                    FLASH_QueueProgram(&job);
                });
            });
            ASSERT_EQ(end, plat::RunEnd::kStopped);
            ASSERT_TRUE(dev->power_cut_happened());
            ASSERT_FALSE(log.empty());
            // Sector 5 of region 7 starts at 0xB0000. Masking the two low address bits accepts
            // either word of the four-byte write.
            EXPECT_EQ(log.back().address & ~3u, 0xB0200u);  // the cut hit this write
            const std::vector<uint8_t> now = DeviceBytes(0xB0200, 4);
            const bool first = (now[0] & 0x01) == 0;
            const bool second = (now[1] & 0x01) == 0;
            // The first marker's own bit is masked out by the OR, since clearing it alone is the
            // legal first step. Any other cleared bit, the second marker included, counts as data.
            const bool data_touched = (now[0] | 0x01) != 0xFF || now[1] != 0xFF || now[2] != 0xFF ||
                                      now[3] != 0xFF;
            if (data_touched) {
                EXPECT_TRUE(first) << cut << "/" << seed;
            }
            if (second) {
                EXPECT_EQ(now, std::vector<uint8_t>(data, data + 4)) << cut << "/" << seed;
            }
            // The next start after power returns finds a working device.
            dev->PowerOn();
            static bool rewrite = false;
            static uint8_t back[4];
            BareBoot([] {
                Spawn(0, 20, [] {
                    // The erase has to come first: bits already cleared by the interrupted write
                    // can't be programmed back to 1. The chain stops at the first step that fails.
                    rewrite = FLASH_EraseSectorRam(7, 5) && FLASH_WriteRegion(7, 5, 0x200, 4, buf) &&
                              FLASH_ReadRegion(7, 5, 0x200, 4, back);
                    plat::RequestStop();
                });
            });
            EXPECT_TRUE(rewrite);
            EXPECT_EQ(0, std::memcmp(back, data, 4));
        }
    }
}

}  // namespace

}  // namespace flash_test
