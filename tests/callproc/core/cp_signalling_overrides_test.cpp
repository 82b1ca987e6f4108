// The channel activation's signalling overrides in settings item 13: ten
// entries, an entry reused per channel, a full table refused, the table
// found again after a reload and reset to its default. Beside the settings
// store's own tests: it runs on their storage boots.
#include <gtest/gtest.h>

#include "callproc/core/cp_channel_activation.h"
#include "tests/storage/nv_support.h"

namespace cp_signalling_overrides_test {

namespace {

// Settings item 13 keeps the table: a reload finds the same entries.
TEST(CpSignallingOverrides, PersistAndFillUp) {
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        CP_ChannelActivationResetForTest();
        CP_LoadSignallingOverrides();
        CP_SignallingOverride entry{0, 1, 100, 2, 0x1234};
        EXPECT_FALSE(CP_GetSignallingOverride(4, nullptr));
        for (uint16_t channel = 0; channel < CP_OVERRIDE_ENTRIES; ++channel) {
            EXPECT_TRUE(CP_SetSignallingOverride(channel, &entry));
        }
        EXPECT_FALSE(CP_SetSignallingOverride(20, &entry));  // full
        entry.b_value = 7;
        EXPECT_TRUE(CP_SetSignallingOverride(4, &entry));  // its own entry is reused
        EXPECT_TRUE(CP_ClearSignallingOverride(3));
        EXPECT_FALSE(CP_ClearSignallingOverride(3));
        EXPECT_TRUE(CP_SetSignallingOverride(20, &entry));  // the freed entry

        nvtest::WaitWrites();
        nvtest::Reload();
        CP_ChannelActivationResetForTest();
        CP_LoadSignallingOverrides();
        CP_SignallingOverride out{};
        EXPECT_TRUE(CP_GetSignallingOverride(4, &out));
        EXPECT_EQ(out.channel, 4);
        EXPECT_EQ(out.b_value, 7);
        EXPECT_EQ(out.a_value, 100);
        EXPECT_TRUE(CP_GetSignallingOverride(20, nullptr));
        EXPECT_FALSE(CP_GetSignallingOverride(3, nullptr));

        CP_ResetSignallingOverrides();
        EXPECT_FALSE(CP_GetSignallingOverride(4, nullptr));
        nvtest::WaitWrites();
        nvtest::Reload();
        CP_LoadSignallingOverrides();
        EXPECT_FALSE(CP_GetSignallingOverride(4, nullptr));
        EXPECT_FALSE(CP_GetSignallingOverride(20, nullptr));
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

}  // namespace

}  // namespace cp_signalling_overrides_test
