// The second boot-loader code letter from settings item 48: a big-endian
// u32 (1 'B', 2 'C', else 'A'); without the item the letter stays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal/hal_io.h>

#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"

namespace reset_reason_test {

namespace {

// The third string of the argument block the reboot wrote: the code letter.
std::string CodeLetterOfTheReboot() {
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase));
    uint32_t n, p;
    std::memcpy(&n, ram, 4);
    if (n < 3) return "";
    std::memcpy(&p, ram + bootargs::kArrayOffset + 8, 4);
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(p));
}

TEST(PersResetReason, StoredValueIsBigEndianAndAMissingItemLeavesTheLetter) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;  // empty: the item was never written
        std::string letter;
    };
    const Case cases[] = {
        {"1", {0, 0, 0, 1}, "B"},
        {"2", {0, 0, 0, 2}, "C"},
        {"0x01000000", {1, 0, 0, 0}, "A"},
        {"none", {}, "Q"},
    };
    for (const Case& c : cases) {
        static const Case* cc;
        cc = &c;
        fstest::FreshDevice();
        const plat::RunEnd end = fstest::SystemBoot([] {
            if (!cc->stored.empty()) {
                NV_Begin();
                NV_WriteItem(48, cc->stored.data(), 4);
                NV_Commit(nullptr);
            }
            OS_SetResetCodeB('Q');
            PERS_SetResetReasonFromNv();
            OS_Reboot();
        });
        EXPECT_EQ(end, plat::RunEnd::kBootLoader) << c.name;
        EXPECT_EQ(CodeLetterOfTheReboot(), c.letter) << c.name;
    }
}

}  // namespace

}  // namespace reset_reason_test
