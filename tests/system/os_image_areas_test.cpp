// Image areas and the configuration controller: the probe, the switch
// sequence, the two identity texts with their flag byte, the firmware slot
// and the area descriptor's bounds.
#include "system/os_image_areas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os_spine_support.h"
#include "platform/board/board_control.h"
#include "platform/board/config_controller.h"
#include "platform/board/serial_flash.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_identity.h"

namespace os_image_areas_test {

namespace {

using Access = plat::ConfigController::Access;

// Boots the image-area start-up steps against simulated serial flash, NOR flash, board control and
// configuration controller, and checks what the code reports and which commands it wrote. A test
// first sets up the devices, then calls Start, and only afterwards reads the OS getters, the
// recorded writes or the crash record. The fixture's device pointers are shared by setup and
// checks. Several tests boot repeatedly within one process, so they reset whatever the previous
// case could leave behind.
constexpr uint32_t kFlagAddress = 0x7FEFF;
constexpr uint32_t kTextAddress = 0x7FF0A;
constexpr uint32_t kNorTextAddress = 0x1100A;  // region 5, sector 0, offset 0x100A

class ImageAreas : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        // Read before the NOR flash is mapped again below; afterwards the quick erase times that
        // TearDown puts back would be lost.
        saved_timing = plat::MappedNorFlash()->timing();
        sflash = plat::MapSerialFlashMemory();
        nor = plat::MapNorFlashMemory();
        ctl = &plat::ConfigCtl();
        ctl->SetPresent(true);
        ctl->ClearWrites();
        plat::BoardControl().Reset();
        OS_SetFirmwareSlot(0);
        spine::ClearCrash();
    }
    // The NOR device mapped afresh has the slow erase times of the part,
    // and the later boots of this process would spend their first ticks in
    // the storage start-up: they get the quick erases the first mapping set.
    void TearDown() override {
        const plat::NorTiming timing = saved_timing;
        plat::MapNorFlashMemory()->SetTiming(timing);
    }
    void PutText(uint32_t address, const std::string& text) {
        // The extra byte stores the terminating zero, so a short text ends in flash instead of
        // running on into erased bytes.
        sflash->PokeBytes(address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    void PutNorText(const std::string& text) {
        nor->PokeBytes(kNorTextAddress, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    // The start-up steps up to the texts, then 'after', in one boot.
    static plat::RunEnd Start(void (*after)() = nullptr) {
        // The boot lambda captures nothing, so the hook reaches it through a static. The
        // assignment is separate because a static's initializer runs only once; a hook from an
        // earlier call would otherwise run again.
        static void (*then)() = nullptr;
        then = after;
        return spine::Boot([] {
            spine::BareStart();
            FLASH_ResetForTest();
            FLASH_Init();
            SF_Init();
            OS_ImageAreasInit();
            OS_ImageAreasReadTexts();
            if (then != nullptr) then();
            // Reaching this line ends the run as kStopped, which tells a completed start-up from a
            // fatal stop on the way, seen as kResetEntry.
            plat::RequestStop();
        });
    }

    plat::SerialFlash* sflash = nullptr;
    plat::NorFlash* nor = nullptr;
    plat::NorTiming saved_timing;
    plat::ConfigController* ctl = nullptr;
};

TEST_F(ImageAreas, ProbeOfAPresentOrAbsentController) {
    // A present controller is asked with 0x17000000 and gives the flag, an absent one with
    // 0x24000000 and gives the kind. The kind sits from bit 19 up: 0x00100000 >> 19 is 2, while
    // 0x0007FFFF has only lower bits set and gives 0.
    struct Case {
        const char* what;
        bool present;
        uint32_t answer17, answer24;
        std::vector<Access> writes;
        uint32_t kind, flag;
    } cases[] = {
        {"present, flag 1", true, 1, 0, {{0x80000220, 0}, {0x80000220, 0x17000000}}, 0, 1},
        {"present, low bits 0x21", true, 0x21, 0, {{0x80000220, 0}, {0x80000220, 0x17000000}}, 0, 1},
        {"present, low bits 2", true, 2, 0, {{0x80000220, 0}, {0x80000220, 0x17000000}}, 0, 0},
        {"absent", false, 0, 0x00100000, {{0x80000220, 0}, {0x80000220, 0x24000000}}, 2, 0},
        {"absent, kind 0", false, 0, 0x0007FFFF, {{0x80000220, 0}, {0x80000220, 0x24000000}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctl->SetPresent(c.present);
        ctl->SetAnswer(c.present ? 0x17000000 : 0x24000000, c.present ? c.answer17 : c.answer24);
        ctl->ClearWrites();
        ASSERT_EQ(Start(), plat::RunEnd::kStopped);
        EXPECT_EQ(ctl->writes(), c.writes);
        EXPECT_EQ(ctl->overruns(), 0u);  // every command waited for the last
        EXPECT_EQ(OS_IsControllerPresent(), c.present);
        EXPECT_EQ(OS_GetControllerKind(), c.kind);
        EXPECT_EQ(OS_GetControllerFlag(), c.flag);
    }
}

// The slot is the controller's kind when it has one, else the boot bank.
TEST_F(ImageAreas, FirmwareSlot) {
    // Where a kind is given, the boot bank points to the other slot: kind 1 comes with bank true,
    // which alone would give 2. Taking the slot from the wrong source therefore fails.
    struct Case {
        bool present;
        uint32_t answer24;
        bool bank;
        uint32_t slot;
    } cases[] = {{true, 0, false, 1}, {true, 0, true, 2}, {false, 1u << 19, true, 1}, {false, 2u << 19, false, 2},
                 {false, 0, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.present << c.answer24 << c.bank);
        ctl->SetPresent(c.present);
        ctl->SetAnswer(0x24000000, c.answer24);
        plat::BoardControl().SetBootBank(c.bank);
        // No case expects 0, so a start-up that leaves the slot unset fails instead of passing on
        // the previous case's value.
        OS_SetFirmwareSlot(0);
        ASSERT_EQ(Start(), plat::RunEnd::kStopped);
        EXPECT_EQ(OS_GetFirmwareSlot(), c.slot);
    }
}

TEST_F(ImageAreas, SwitchSequenceOnlyWithAController) {
    static uint32_t area = 0;
    for (bool present : {true, false}) {
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << present << " " << i);
            ctl->SetPresent(present);
            area = i;
            ASSERT_EQ(Start([] {
                          // Drops the writes of the start-up probe, leaving only those of the
                          // switch to compare.
                          plat::ConfigCtl().ClearWrites();
                          OS_SwitchToImageArea(area);
                      }),
                      plat::RunEnd::kStopped);
            const uint32_t offset = i * 0x80000;
            // The first command carries a quarter of the area's byte offset: area 1 gives 0x80000
            // / 4 = 0x20000 and so 0x84020000, area 2 gives 0x84040000. The order of the five
            // writes is checked too.
            const std::vector<Access> writes{{0x80000220, ((offset / 4) & 0x1BFFFFFF) | 0x84000000},
                                             {0x80000220, 0x81000001},
                                             {0x80000220, 0x83000000},
                                             {0x80000220, 0x86000001},
                                             {0x80000228, 0}};
            EXPECT_EQ(ctl->writes(), present ? writes : std::vector<Access>{});
            EXPECT_EQ(ctl->overruns(), 0u);
        }
    }
}

TEST_F(ImageAreas, TextsAndTheirFlag) {
    struct Case {
        const char* what;
        uint8_t flag;
        std::string sflash_text, nor_text;
        const char* first;
        const char* second;
        uint32_t text_flag;
    } cases[] = {
        {"erased flag: the NOR text is read", 0xFF, "QBOOT_1.2", "QBOARD-A", "QBOOT_1.2", "QBOARD-A", 0},
        {"flag 1: no second text", 0x01, "QBOOT_1.2", "QBOARD-A", "QBOOT_1.2", "", 1},
        {"texts without 'Q'", 0xFF, "XBOOT", "board", "Missing", "Missing", 0},
        {"erased flash", 0xFF, "", "", "Missing", "Missing", 0},
        {"a text filling 64 bytes", 0xFF, "Q" + std::string(70, 'a'), "Q" + std::string(70, 'b'),
         nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both devices are wiped for each case, or a text from the case before would still be
        // found.
        sflash->FillErased();
        nor->FillErased();
        sflash->PokeBytes(kFlagAddress, &c.flag, 1);
        // An empty text is not written at all, since its terminating zero would still be poked and
        // the area would no longer be erased.
        if (!c.sflash_text.empty()) PutText(kTextAddress, c.sflash_text);
        if (!c.nor_text.empty()) PutNorText(c.nor_text);
        ASSERT_EQ(Start(), plat::RunEnd::kStopped);
        // A null expectation means the stored text cut to 63 characters: the 71 written ones must
        // be shortened to leave room for a terminator in 64 bytes.
        const std::string first = c.first != nullptr ? c.first : c.sflash_text.substr(0, 63);
        const std::string second = c.second != nullptr ? c.second : c.nor_text.substr(0, 63);
        EXPECT_EQ(OS_GetImageAreaText(0), first);
        EXPECT_EQ(OS_GetImageAreaText(1), second);
        EXPECT_EQ(OS_GetImageAreaTextFlag(), c.text_flag);
    }
}

TEST_F(ImageAreas, AnyOtherFlagIsAFatalStopWithItsValue) {
    for (uint8_t flag : {0x00, 0x02, 0x7E}) {
        SCOPED_TRACE(static_cast<int>(flag));
        // Cleared for each flag, so that a count of 1 below belongs to this boot alone.
        spine::ClearCrash();
        sflash->PokeBytes(kFlagAddress, &flag, 1);
        EXPECT_EQ(Start(), plat::RunEnd::kResetEntry);
        EXPECT_EQ(spine::Crash().count, 1u);
        EXPECT_EQ(spine::Crash().code, flag);
    }
}

TEST_F(ImageAreas, DescriptorAndItsBounds) {
    EXPECT_EQ(OS_GetImageAreaSize(), 0x80000u);
    EXPECT_EQ(OS_GetImageAreaOffset(0), 0u);
    EXPECT_EQ(OS_GetImageAreaOffset(1), 0x80000u);
    EXPECT_EQ(OS_GetImageAreaOffset(2), 0x100000u);
    // Index 2 is the last valid one. The call with 3 needs a boot of its own because it must trap,
    // and no stop is requested after it.
    EXPECT_EQ(spine::Boot([] {
                  spine::BareStart();
                  OS_GetImageAreaOffset(3);
              }),
              plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);
    EXPECT_EQ(spine::Crash().kind, SYSERR_CRASH_KIND_TRAP);
}

}  // namespace

}  // namespace os_image_areas_test
