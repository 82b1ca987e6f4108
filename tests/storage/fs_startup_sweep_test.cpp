// Power cuts through a start-up of the whole system on the default
// configuration, with everything a start writes at once: the error log, the
// settings, the databases loaded from their classes and the crash document
// "err/1" saved from the record a fatal stop left in retained RAM. A cut at
// any flash operation of that start loses the RAM; the start after power
// returns must come up (no fatal stop, every database loaded, the settings
// loaded), with "err/1" complete, absent, or empty: the file is created and
// then written by two requests, and a cut between them leaves it empty.
//
// The normal run tries a seeded sample of cut points; RADIO_SWEEP_FULL=1
// tries every one (sweep_sample.h).
#include <cstring>
#include <string>
#include <vector>

#include "storage/db_image.h"
#include "storage/fs_support.h"
#include "sweep_sample.h"
#include "system/os_crash.h"
#include "system/syserr.h"
#include "system/syserr_crashfile.h"
#include "tools/codeplug/codeplug.h"

namespace fs_startup_sweep_test {

namespace {

using namespace fstest;

// The retained RAM that a start reads: the crash record and the clients'
// areas (the error log's among them).
constexpr uint32_t kRetainedBase = OS_PERSIST_SECTION_ADDRESS;
constexpr uint32_t kRetainedBytes = RRAM_AREA_END - OS_PERSIST_SECTION_ADDRESS;

uint8_t* Retained() { return OS_U32ToPtr<uint8_t>(kRetainedBase); }

// The four databases of the built-in default configuration written by the
// storage layers alone, as the provisioning of radio-sim writes them.
bool ProvisionDefault(std::string& error) {
    static codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), config, errors)) {
        error = errors.empty() ? "compile" : errors[0];
        return false;
    }
    static std::string* out = nullptr;
    static bool written = false;
    out = &error;
    written = false;
    const plat::RunEnd end = codeplug::RunStoragePass([] {
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            if (!codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, *out)) return;
        }
        written = true;
    });
    return end == plat::RunEnd::kStopped && written;
}

// True once the start's storage work is through: the volume mounted, the
// settings loaded and written, "err/1" saved, nothing left in the background.
bool StartWritten() {
    return FS_IsMounted() && !FS_IsFormatting() && NV_IsLoaded() && !NV_IsWriteInProgress() &&
           spine::Crash().written != 0 && FS_VolumeIdle();
}

void WaitStartWritten(cyg_addrword_t) {
    while (!StartWritten()) cyg_thread_delay(1);
    cyg_thread_delay(20);
    while (!StartWritten()) cyg_thread_delay(1);
    plat::RequestStop();
}

void Fatal(cyg_addrword_t) {
    cyg_thread_delay(20);
    SYSERR_Fatal(0, 0x1234, 0x5678);
}

// The start with a crash record pending; the counters restart at its
// beginning and the cut, when armed, comes after `cut` operations.
plat::RunEnd CrashStart(plat::NorFlash* dev, int64_t cut) {
    static plat::NorFlash* d = nullptr;
    static int64_t armed = -1;
    d = dev;
    armed = cut;
    return spine::Boot(
        [] {
            d->ResetCounters();
            if (armed >= 0) d->ArmPowerCutAfterOps(static_cast<unsigned>(armed));
            cyg_user_start();
            spine::SpawnThread(&WaitStartWritten, 30);
        },
        60000);
}

std::string ReadCrashFile() {
    std::string text;
    static char chunk[200];
    for (uint32_t offset = 0;;) {
        const uint32_t n = SYSERR_ReadCrashDump(chunk, offset, sizeof chunk);
        text.append(chunk, n);
        offset += n;
        if (n < sizeof chunk - 1) break;
    }
    return text;
}

TEST(FsStartUpSweep, CutAtAnyOperationOfAWholeSystemStartThatSavesACrash) {
    plat::NorFlash* dev = FreshDevice();
    std::string error;
    ASSERT_TRUE(ProvisionDefault(error)) << error;
    // A first start formats the file system and writes the settings; a
    // fatal stop after the release leaves its record in retained RAM.
    spine::ClearCrash();
    ASSERT_EQ(spine::Boot(
                  [] {
                      cyg_user_start();
                      spine::SpawnThread(&Fatal, 30);
                  },
                  60000),
              plat::RunEnd::kResetEntry);
    ASSERT_EQ(spine::Crash().count, 1u);
    const std::vector<uint8_t> flash = Snapshot(dev);
    const std::vector<uint8_t> ram(Retained(), Retained() + kRetainedBytes);

    // The counting start: it saves the record as "err/1", and its error
    // mode reboots at once on a healthy board (or the test stops it).
    dev->PowerOn();
    const plat::RunEnd crash_end = CrashStart(dev, -1);
    ASSERT_TRUE(crash_end == plat::RunEnd::kStopped || crash_end == plat::RunEnd::kBootLoader)
        << plat::RunEndName(crash_end);
    const uint32_t total = dev->OperationsStarted();
    const std::string document = SYSERR_LastSavedCrashJson();
    ASSERT_EQ(spine::Crash().written, 1u);
    ASSERT_GT(total, 100u);
    ASSERT_FALSE(document.empty());

    const std::vector<uint32_t> points = SweepPoints(total + 1, 16);
    const uint32_t patterns = SweepPatterns(1);
    uint32_t failed = 0, with_file = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) {
            dev->PowerOn();
            Restore(dev, flash);
            std::memcpy(Retained(), ram.data(), kRetainedBytes);
            dev->SetSeed(SweepTearSeed(k, t));
            CrashStart(dev, k);
            dev->DisarmPowerCut();
            // Power returns: the RAM is lost.
            dev->PowerOn();
            std::memset(Retained(), 0, kRetainedBytes);
            static bool loaded = false, exists = false;
            static std::string text;
            loaded = exists = false;
            text.clear();
            const plat::RunEnd end = SystemBoot(
                [] {
                    loaded = DB_AllLoaded();
                    exists = SYSERR_CrashFileExists();
                    if (exists) text = ReadCrashFile();
                },
                60000);
            with_file += exists;
            // An "err/1" cut between its creation and its write is empty and
            // counts as no crash file.
            const bool ok = end == plat::RunEnd::kStopped && spine::Crash().count == 0 && loaded &&
                            (!exists || text == document);
            if (!ok) {
                ADD_FAILURE() << "cut at operation " << k << " of " << total << " pattern " << t << ": end "
                              << static_cast<int>(end) << " crash " << spine::Crash().count << " code " << std::hex
                              << spine::Crash().code << std::dec << " loaded " << loaded << " err/1 " << exists
                              << " " << text.size() << " of " << document.size() << " bytes";
                ++failed;
            }
        }
    }
    SweepReport("whole-system start-up power-cut sweep", points.size(), total + 1, patterns, failed);
    std::printf("whole-system start-up power-cut sweep: err/1 complete after %u cuts\n", with_file);
    EXPECT_EQ(failed, 0u);
}

}  // namespace

}  // namespace fs_startup_sweep_test
