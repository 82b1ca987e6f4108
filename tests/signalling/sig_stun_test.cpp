// The flash stun record in the top 4 KiB of NOR region 1: its counter and
// mode word through stun, revive, kill and erase, the boot loader's "S"
// mark that switches it on, and the kill's reboot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/driver_support.h"
#include "maintenance/pcprog.h"
#include "signalling/stun/sig_stun.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "storage/nv_support.h"
#include "system/os_time.h"

namespace sig_stun_test {

namespace {

constexpr uint32_t S = 0x2000;  // region 1: one sector of 8 KiB

uint32_t Base() { return FLASH_GetRegion(SIG_STUN_REGION)->device_offset; }
plat::NorFlash* Nor() { return plat::MappedNorFlash(); }

uint16_t Word(uint32_t offset) {
    return static_cast<uint16_t>(Nor()->PeekByte(Base() + offset) << 8 | Nor()->PeekByte(Base() + offset + 1));
}
uint16_t Mode() { return Word(S - 4); }
uint16_t Counter(uint32_t k) { return Word(S - 6 - 2 * k); }
std::vector<uint8_t> Region() {
    std::vector<uint8_t> v(S);
    for (uint32_t i = 0; i < S; ++i) v[i] = Nor()->PeekByte(Base() + i);
    return v;
}

// An erased region 1 whose lower part holds a stand-in tagged block.
void EraseRegion() {
    std::vector<uint8_t> v(S, 0xFF);
    for (uint32_t i = 0; i < 64; ++i) v[i] = static_cast<uint8_t>(0x51 + i);
    Nor()->PokeBytes(Base(), v.data(), S);
}

// The boot loader's argument block, as radio-sim's supervisor writes it.
void BootArguments(bool with_marks) {
    sim::LoaderPolicy policy;
    if (!with_marks) policy.marks = "-";
    const sim::ArgBlockBytes block = sim::BuildArgBlock(sim::LoaderArguments(policy, 'H'));
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(sim::kRamBase)), block.data(), block.size());
    OS_ParseBootArgs();
}

TEST(SigStunRecord, CountsStunsAndRevivesInFlashBits) {
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        SIG_StunResetForTest();
        EraseRegion();
        BootArguments(true);

        // Fresh: on, not stunned, nothing counted.
        ASSERT_EQ(OS_GetBootArgMarks()[1], 1);
        ASSERT_EQ(FLASH_GetRegionSectorShift(SIG_STUN_REGION), 13u);
        ASSERT_EQ(Mode(), 0xFFFF);
        EXPECT_TRUE(SIG_StunSupported());
        EXPECT_FALSE(SIG_FlashStunRecordIsStunned());
        EXPECT_EQ(SIG_FlashStunCycles(), 0u);
        EXPECT_EQ(SIG_FlashStunCyclesLeft(), 16368u);

        // A full stun clears the fresh bits and one counter bit.
        SIG_SetStunState(2, 0);
        EXPECT_EQ(Mode(), 0xFFFF & ~SIG_STUN_MODE_FRESH);
        EXPECT_EQ(Counter(0), 0xFFFE);
        EXPECT_EQ(SIG_FlashStunCycles(), 1u);
        EXPECT_TRUE(SIG_FlashStunRecordIsStunned());
        EXPECT_TRUE(SIG_IsStunned());
        EXPECT_TRUE(PCPROG_IsWriteLocked()) << "every read sets the write lock";
        // A plain stun does not lower it; the record stays as it is.
        SIG_SetStunState(1, 0);
        EXPECT_TRUE(SIG_IsFullyStunned());
        EXPECT_EQ(SIG_FlashStunCycles(), 1u);
        // A revive clears the next bit.
        SIG_SetStunState(0, 0);
        EXPECT_EQ(Counter(0), 0xFFFC);
        EXPECT_EQ(SIG_FlashStunCycles(), 2u);
        EXPECT_FALSE(SIG_IsStunned());
        EXPECT_FALSE(PCPROG_IsWriteLocked());
        // The same state twice writes nothing.
        const std::vector<uint8_t> before = Region();
        EXPECT_TRUE(SIG_FlashStunRecordSet(false));
        EXPECT_EQ(Region(), before);

        // Changes 3..16: word 0 fills, the search still counts them, and
        // change 17 goes into word 1.
        for (uint32_t n = 2; n < 16; ++n) ASSERT_TRUE(SIG_FlashStunRecordSet(n % 2 == 0)) << n;
        EXPECT_EQ(Counter(0), 0x0000);
        EXPECT_EQ(Counter(1), 0xFFFF);
        EXPECT_EQ(SIG_FlashStunCycles(), 16u);
        EXPECT_TRUE(SIG_FlashStunRecordSet(true));
        EXPECT_EQ(Counter(1), 0xFFFE);
        EXPECT_EQ(SIG_FlashStunCycles(), 17u);
        EXPECT_TRUE(SIG_FlashStunRecordIsStunned());
        EXPECT_EQ(SIG_FlashStunCyclesLeft(), (32736u - 17) / 2);

        // A stunned record wins over a reset settings item.
        NV_Begin();
        NV_ResetItem(SIG_STUN_ITEM);
        NV_Commit(nullptr);
        uint32_t state = 0;
        EXPECT_TRUE(SIG_ReadStunState(&state));
        EXPECT_EQ(state, 2u);

        // Kill: only the alive bits go; valid and fresh stay as they were.
        const uint16_t mode = Mode();
        EXPECT_TRUE(SIG_FlashStunKill());
        EXPECT_EQ(Mode(), mode & 0x17F5);
        EXPECT_TRUE(SIG_StunSupported());

        // Erase: a fresh record, and the block below it kept.
        const std::vector<uint8_t> region = Region();
        const std::vector<uint8_t> lower(region.begin(), region.begin() + (S - 4096));
        EXPECT_TRUE(SIG_StunRecordErase());
        const std::vector<uint8_t> after = Region();
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + (S - 4096)), lower);
        EXPECT_EQ(after[0], 0x51) << "the tagged block survives the erase";
        EXPECT_EQ(Mode(), 0xFFFF);
        EXPECT_EQ(SIG_FlashStunCycles(), 0u);
        EXPECT_FALSE(SIG_FlashStunRecordIsStunned());
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

TEST(SigStunRecord, WithoutTheBootMarkTheRecordIsNeverWritten) {
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        SIG_StunResetForTest();
        EraseRegion();
        BootArguments(false);
        const std::vector<uint8_t> before = Region();
        EXPECT_FALSE(SIG_StunSupported());
        SIG_SetStunState(2, 0);
        EXPECT_TRUE(SIG_IsFullyStunned()) << "the settings item still changes";
        SIG_KillRadio();
        EXPECT_EQ(Region(), before);
        // A record that is not valid turns recording off as well.
        BootArguments(true);
        Nor()->PokeWord(Base() + S - 4, 0);
        EXPECT_FALSE(SIG_StunSupported());
        EXPECT_FALSE(SIG_FlashStunRecordWrite(0));
        EXPECT_EQ(SIG_FlashStunCyclesLeft(), 0u);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

// A power cut while a change is programmed into the counter leaves the old
// or the new count, never another one (one bit changes per change).
TEST(SigStunRecord, PowerCutInACounterWriteLeavesTheOldOrTheNewCount) {
    std::vector<uint32_t> seen;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        plat::NorFlash* dev = nvtest::FreshDevice();
        static uint32_t count;
        nvtest::Boot([] {
            SIG_StunResetForTest();
            EraseRegion();
            BootArguments(true);
            for (uint32_t n = 0; n < 5; ++n) SIG_FlashStunRecordSet(n % 2 == 0);
            count = SIG_FlashStunCycles();
        });
        ASSERT_EQ(count, 5u);
        dev->SetSeed(seed);
        dev->ArmPowerCutAtAddress(Base() + S - 6);
        nvtest::Boot([] {
            BootArguments(true);
            SIG_FlashStunRecordSet(false);  // revive: change 6
            ADD_FAILURE() << "no cut";
        });
        ASSERT_TRUE(dev->power_cut_happened());
        dev->DisarmPowerCut();
        dev->PowerOn();
        nvtest::Boot([] {
            BootArguments(true);
            count = SIG_FlashStunCycles();
            EXPECT_EQ(SIG_FlashStunRecordIsStunned(), count % 2 == 1);
        });
        EXPECT_TRUE(count == 5 || count == 6) << count;
        seen.push_back(count);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), 5u), 0) << "some cuts keep the old count";
}

// The kill marks the record and, 500 ms later, posts the reboot to the
// "CP task" (the test runs no task threads: the call is found queued).
TEST(SigStunRecord, KillPostsTheRebootHalfASecondLater) {
    const drvtest::Result r = drvtest::OnBoard([] {
        FLASH_Init();
        SIG_StunResetForTest();
        EraseRegion();
        BootArguments(true);
        OS_Queue* cp = OS_GetTaskQueue(OS_TASK_CP);
        ASSERT_NE(cp, nullptr);
        const uint16_t queued = cp->queued;
        SIG_KillRadio();
        EXPECT_EQ(Mode(), 0xFFFF & 0x17F5);
        cyg_thread_delay(48);
        EXPECT_EQ(cp->queued, queued) << "nothing at 480 ms";
        cyg_thread_delay(4);
        EXPECT_EQ(cp->queued, queued + 1) << "the reboot call at 520 ms";
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_stun_test
