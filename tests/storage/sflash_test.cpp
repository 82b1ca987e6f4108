// Serial flash driver on the device model: page splitting, reads of every
// length against the array, range ends, the size probe, the protection
// clear at start-up, erase, and the lock between tasks.
#include "storage/sflash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/board/serial_flash.h"
#include "system/os_spine_support.h"
#include "system/os_time.h"

namespace sflash_test {

namespace {

using plat::SerialFlash;
using plat::SflashOpRecord;

// Short busy times for the tests that check results only; the test with two tasks sets longer
// ones.
constexpr plat::SflashTiming kTiming{.page_program = 40, .sector_erase = 2 * 1024, .status_write = 100};

// Puts the driver on a fresh device model and records the operations the device carries out.
// TearDown also requires that the model saw no protocol fault, so each test checks the command
// sequences as well as its own results.
class Sflash : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        dev = plat::MapSerialFlashMemory();
        dev->SetTiming(kTiming);
        dev->SetOperationLog(&log);
        spine::ClearCrash();
    }
    void TearDown() override {
        EXPECT_EQ(dev->protocol_faults(), 0u) << dev->last_fault();
        // The log is a member of the fixture, so the model must let go of it before the fixture is
        // destroyed.
        dev->SetOperationLog(nullptr);
    }
    // A pattern over the array around address.
    void Pattern(uint32_t address, uint32_t count) {
        std::vector<uint8_t> b(count);
        // The value depends on the address, so a read from a shifted place shows up. Since 7 is
        // odd, 256 neighbouring bytes all differ: from address 0 they run 3, 10, 17 and so on.
        for (uint32_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>((address + i) * 7 + 3);
        dev->PokeBytes(address, b.data(), count);
    }
    // A boot whose start-up probes the device and then runs 'body'; the end
    // of the run.
    static plat::RunEnd BootWith(void (*body)()) {
        // The lambda below captures nothing, so the body is handed over in a static variable. A
        // body that returns normally has to request the stop itself; a fatal stop ends the run as
        // a reset entry instead.
        static void (*run)() = nullptr;
        run = body;
        return spine::Boot([] {
            spine::BareStart();
            SF_Init();
            run();
        });
    }

    SerialFlash* dev = nullptr;
    std::vector<SflashOpRecord> log;
};

TEST_F(Sflash, ProgramNeverCrossesAPage) {
    SF_Init();
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
    // Drops whatever the start-up logged, so that the comparison sees the program operations
    // alone.
    log.clear();
    FLASH_SerialFlashProgram(0x1F0, data.data(), 300);
    // From 0x1F0 there are 16 bytes left up to the page end at 0x200, then one full page of 256,
    // then the remaining 28, which makes 300.
    EXPECT_EQ(log, (std::vector<SflashOpRecord>{{'P', 0x1F0, 16}, {'P', 0x200, 256}, {'P', 0x300, 28}}));
    // Reads one byte more on each side of the range; both must still be 0xFF, the erased state.
    std::vector<uint8_t> back(302);
    dev->PeekBytes(0x1EF, back.data(), 302);
    EXPECT_EQ(back.front(), 0xFF);
    EXPECT_EQ(back.back(), 0xFF);
    EXPECT_EQ(0, std::memcmp(back.data() + 1, data.data(), 300));
    // The driver must return only after the last page is finished.
    EXPECT_FALSE(dev->Busy());
    // Programming only clears bits.
    const uint8_t over[2] = {0x0F, 0xF0};
    // The array already holds 0x5A and 0x5B here, so programming 0x0F and 0xF0 over them leaves
    // 0x0A and 0x50.
    FLASH_SerialFlashProgram(0x1F0, over, 2);
    EXPECT_EQ(dev->PeekByte(0x1F0), data[0] & 0x0F);
    EXPECT_EQ(dev->PeekByte(0x1F1), data[1] & 0xF0);
}

// Reads of lengths around the bytes the master keeps in flight.
TEST_F(Sflash, ReadsMatchTheArray) {
    SF_Init();
    // The second and third ranges run across 0x10000 and 0x80000, and the last one ends 100 bytes
    // below the end of the device.
    const uint32_t addresses[] = {0, 0xFFFA, 0x7FF0A, SF_MAX_SIZE - 400};
    for (uint32_t address : addresses) {
        Pattern(address, 300);
        for (uint32_t count : {0u, 1u, 6u, 7u, 8u, 300u}) {
            SCOPED_TRACE(testing::Message() << std::hex << address << " " << std::dec << count);
            // One extra byte of 0xEE behind the buffer shows a read that stores too much. With a
            // count of 0 it is the only byte and must stay untouched.
            std::vector<uint8_t> got(count + 1, 0xEE);
            FLASH_SerialFlashRead(address, got.data(), count);
            std::vector<uint8_t> want(count + 1);
            dev->PeekBytes(address, want.data(), count);
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), count));
            EXPECT_EQ(got[count], 0xEE);
        }
    }
}

TEST_F(Sflash, EraseClearsOneSectorAndWaitsForTheDevice) {
    SF_Init();
    // Covers the sector from 0x30000 to 0x3FFFF and one byte on either side. Those two neighbours
    // hold 0xFC and 0x03, so neither can be mistaken for an erased byte.
    Pattern(0x2FFFF, 0x10002);
    log.clear();
    // An address inside the sector is enough; the device must receive the sector start 0x30000.
    FLASH_SerialFlashErase(0x31234);
    EXPECT_EQ(log, (std::vector<SflashOpRecord>{{'E', 0x30000, 0}}));
    EXPECT_FALSE(dev->Busy());
    EXPECT_NE(dev->PeekByte(0x2FFFF), 0xFF);
    for (uint32_t a : {0x30000u, 0x38000u, 0x3FFFFu}) EXPECT_EQ(dev->PeekByte(a), 0xFF);
    EXPECT_NE(dev->PeekByte(0x40000), 0xFF);
}

// Ranges ending at the last byte are refused, one byte less is accepted;
// the sum is taken without 32-bit wrap-around.
TEST_F(Sflash, RangesMustEndBelowTheSize) {
    // A refused operation is a fatal stop whose code is the start address. For the wrapping read,
    // 0xFFFFFFFF + 2 would be 1 in 32 bits and look like a valid end. Erase takes an address
    // alone, so there the last byte of the device is still valid.
    struct Case {
        const char* what;
        void (*op)();
        bool fatal;
        uint32_t code;
    } cases[] = {
        {"read to the last byte", [] { uint8_t b[16]; FLASH_SerialFlashRead(SF_MAX_SIZE - 16, b, 16); }, true,
         SF_MAX_SIZE - 16},
        {"read one byte less", [] { uint8_t b[16]; FLASH_SerialFlashRead(SF_MAX_SIZE - 16, b, 15); }, false, 0},
        {"program to the last byte", [] { uint8_t b[4] = {}; FLASH_SerialFlashProgram(SF_MAX_SIZE - 4, b, 4); },
         true, SF_MAX_SIZE - 4},
        {"program one byte less", [] { uint8_t b[4] = {}; FLASH_SerialFlashProgram(SF_MAX_SIZE - 4, b, 3); },
         false, 0},
        {"read wrapping at 32 bits", [] { uint8_t b[2]; FLASH_SerialFlashRead(0xFFFFFFFF, b, 2); }, true,
         0xFFFFFFFF},
        {"program wrapping at 32 bits",
         [] { uint8_t b[0x20] = {}; FLASH_SerialFlashProgram(0xFFFFFFF0, b, 0x20); }, true, 0xFFFFFFF0},
        {"erase at the size", [] { FLASH_SerialFlashErase(SF_MAX_SIZE); }, true, SF_MAX_SIZE},
        {"erase of the last sector", [] { FLASH_SerialFlashErase(SF_MAX_SIZE - 1); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spine::ClearCrash();
        static void (*op)() = nullptr;
        op = c.op;
        // The stop request is reached only if the operation returns, so the way the run ends tells
        // an accepted range from a refused one.
        const plat::RunEnd end = BootWith([] {
            op();
            plat::RequestStop();
        });
        EXPECT_EQ(end, c.fatal ? plat::RunEnd::kResetEntry : plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, c.fatal ? 1u : 0u);
        if (c.fatal) {
            EXPECT_EQ(spine::Crash().code, c.code);
        }
    }
}

// The size from the SFDP density word, 2 MiB without SFDP, and the table
// checks of the probe.
TEST_F(Sflash, ProbeSizesAndMalformedTables) {
    // The density word holds the size in bits minus one, so 256 KiB is written as 0x40000 * 8 - 1.
    // Sizes from 512 KiB to 16 MiB pass here, and a size outside them stops with that size as the
    // code. For a malformed table the code is the offending byte, such as 3 for the table's major
    // revision.
    struct Case {
        const char* what;
        void (*set)(SerialFlash&);
        uint32_t size;  // 0: a fatal stop
        uint32_t code;
    } cases[] = {
        {"16 MiB", [](SerialFlash&) {}, 0x1000000, 0},
        {"512 KiB", [](SerialFlash& d) { d.SetSfdpSize(0x80000); }, 0x80000, 0},
        {"4 MiB", [](SerialFlash& d) { d.SetSfdpSize(0x400000); }, 0x400000, 0},
        {"no SFDP", [](SerialFlash& d) { d.SetNoSfdp(); }, 0x200000, 0},
        {"0x7FFFF bytes", [](SerialFlash& d) { d.SetDensityWord(0x7FFFF * 8 - 1); }, 0, 0x7FFFF},
        {"256 KiB", [](SerialFlash& d) { d.SetDensityWord(0x40000 * 8 - 1); }, 0, 0x40000},
        {"32 MiB", [](SerialFlash& d) { d.SetDensityWord(0x2000000 * 8 - 1); }, 0, 0x2000000},
        {"SFDP major revision 2", [](SerialFlash& d) { d.PokeSfdp(5, 2); }, 0, 2},
        {"header byte 7", [](SerialFlash& d) { d.PokeSfdp(7, 0x00); }, 0, 0},
        {"parameter id low byte", [](SerialFlash& d) { d.PokeSfdp(8, 0x81); }, 0, 0x81},
        {"parameter id high byte", [](SerialFlash& d) { d.PokeSfdp(15, 0x01); }, 0, 1},
        {"table major revision", [](SerialFlash& d) { d.PokeSfdp(10, 3); }, 0, 3},
        {"table minor revision 4", [](SerialFlash& d) { d.PokeSfdp(9, 4); }, 0, 4},
        {"table minor revision 5", [](SerialFlash& d) { d.PokeSfdp(9, 5); }, 0x1000000, 0},
        {"table of one word", [](SerialFlash& d) { d.PokeSfdp(11, 1); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Maps the device anew so that a changed SFDP byte does not carry over. Otherwise the case
        // with minor revision 5 would still fail on the major revision set two cases before.
        dev = plat::MapSerialFlashMemory();
        c.set(*dev);
        spine::ClearCrash();
        static uint32_t size = 0;
        // The initialiser of a static runs only once, so without this line a size left by an
        // earlier case could pass for the result of this one.
        size = 0;
        const plat::RunEnd end = BootWith([] {
            size = SF_GetSize();
            plat::RequestStop();
        });
        if (c.size == 0) {
            EXPECT_EQ(end, plat::RunEnd::kResetEntry);
            EXPECT_EQ(spine::Crash().code, c.code);
        } else {
            EXPECT_EQ(end, plat::RunEnd::kStopped);
            EXPECT_EQ(size, c.size);
        }
    }
}

// A 2 MiB device cannot hold the firmware headers: reading one is refused.
TEST_F(Sflash, WithoutSfdpTheFirmwareHeaderLiesBeyondTheDevice) {
    // Without SFDP the size is taken as 0x200000, and the read at 0x580000 starts beyond it. The
    // body requests no stop because the read must not return.
    dev->SetNoSfdp();
    const plat::RunEnd end = BootWith([] {
        uint8_t b[44];
        FLASH_SerialFlashRead(0x580000, b, sizeof b);
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0x580000u);
}

// A status of 0x04, 0x1C or 0x80 makes the start-up write the whole register to 0. A status of
// 0x60 must stay as it is, without any write, just like a register that is already clear.
TEST_F(Sflash, ProtectBitsAreClearedAtStart) {
    struct Case {
        uint8_t status;
        bool written;
    } cases[] = {{0x1C, true}, {0x00, false}, {0x80, true}, {0x04, true}, {0x60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        dev->SetStatus(c.status);
        // The log is emptied for each case, so an empty log afterwards proves that this start
        // wrote nothing.
        log.clear();
        SF_Init();
        if (c.written) {
            EXPECT_EQ(log, (std::vector<SflashOpRecord>{{'S', 0, 0x00}}));
            EXPECT_EQ(dev->status(), 0x00);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(dev->status(), c.status);
        }
    }
    // Unprotected, the top of the device takes programs again.
    const uint8_t b = 0x12;
    // This is the highest address at which a single byte is accepted, since a range must end below
    // the last byte.
    FLASH_SerialFlashProgram(SF_MAX_SIZE - 2, &b, 1);
    EXPECT_EQ(dev->PeekByte(SF_MAX_SIZE - 2), 0x12);
}

// Two tasks of equal priority switched at every tick while they program
// and read: each operation holds the lock, so their transfers never mix.
TEST_F(Sflash, TasksTakeTurnsThroughTheLock) {
    dev->SetTiming(plat::SflashTiming{});  // programs long enough to span ticks
    static uint32_t mismatches = 0;
    static int finished = 0;
    // The statics outlive the test body, so they are set back in case the test runs more than once
    // in a process.
    mismatches = 0;
    finished = 0;
    const plat::RunEnd end = spine::Boot(
        [] {
            spine::BareStart();
            OS_TimeBaseInit();
            SF_Init();
            // The threads go on running after the lambda that creates them has returned, so their
            // objects, handles and stacks must be static.
            static cyg_thread threads[2];
            static cyg_handle_t handles[2];
            alignas(16) static uint8_t stacks[2][16384];
            for (cyg_addrword_t t = 0; t < 2; ++t) {
                cyg_thread_create(
                    10,
                    [](cyg_addrword_t index) {
                        // Each task works in its own 64 KiB sector, at 0x100000 or 0x110000, so
                        // neither can erase or overwrite the data of the other.
                        const uint32_t base = 0x100000 + static_cast<uint32_t>(index) * 0x10000;
                        FLASH_SerialFlashErase(base);
                        uint8_t page[256];
                        uint8_t back[256];
                        for (uint32_t p = 0; p < 64; ++p) {
                            // The first task writes the values 0 to 63 and the second 100 to 163.
                            // The two sets never meet, so bytes from a mixed transfer cannot
                            // compare equal by chance.
                            std::memset(page, static_cast<int>(p + index * 100), sizeof page);
                            FLASH_SerialFlashProgram(base + p * 256, page, sizeof page);
                            FLASH_SerialFlashRead(base + p * 256, back, sizeof back);
                            if (std::memcmp(page, back, sizeof page) != 0) ++mismatches;
                        }
                        // The task that finishes second ends the run, so both have done their 64
                        // pages before the results are checked.
                        if (++finished == 2) plat::RequestStop();
                    },
                    t, "sflash user", stacks[t], sizeof stacks[t], &handles[t], &threads[t]);
                cyg_thread_resume(handles[t]);
            }
        },
        5000);
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace

}  // namespace sflash_test
