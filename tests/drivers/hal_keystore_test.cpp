// The authentication key store in the flash file system: entries survive a
// restart, and a damaged newer file leaves the older one in force (as a
// power cut while it was written would).
#include <gtest/gtest.h>

#include <vector>

#include "drivers/hal_keystore.h"
#include "storage/fs_api_support.h"

namespace hal_keystore_test {

namespace {

using namespace fstest;

void WaitSaved() {
    for (int i = 0; i < 1000 && HAL_KeyStoreSaving(); ++i) cyg_thread_delay(1);
    ASSERT_FALSE(HAL_KeyStoreSaving());
}

TEST(HalKeyStore, EntriesSurviveARestartAndADamagedNewerFile) {
    plat::NorFlash* dev = FreshDevice();
    ASSERT_EQ(BootMounted([] {
                  HAL_KeyStoreResetForTest();
                  EXPECT_FALSE(HAL_KeyStoreIsSecured());
                  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                  ASSERT_TRUE(HAL_KeyStoreSet(1, 0x42, key, sizeof key));
                  WaitSaved();
                  ASSERT_TRUE(HAL_KeyStoreSet(0, 7, key, 3));
                  WaitSaved();
              }),
              plat::RunEnd::kStopped);
    dev->PowerOn();
    ASSERT_EQ(BootMounted([] {
                  HAL_KeyStoreResetForTest();  // nothing in RAM: read from the files
                  EXPECT_TRUE(HAL_KeyStoreIsSecured());
                  uint32_t id = 0;
                  ASSERT_TRUE(HAL_KeyStoreChallengeId(&id));
                  EXPECT_EQ(id, 0x42u);
                  uint8_t derived[16] = {};
                  EXPECT_EQ(HAL_KeyStoreDeriveKey(0x42, derived), 16u);
                  EXPECT_EQ(derived[15], 16);
                  EXPECT_EQ(HAL_KeyStoreEntryAt(1)->key_id, 7u);
                  // The second save went to "keystore.a": damage it.
                  ASSERT_EQ(Write("keystore.a", 10, std::vector<uint8_t>{0xEE, 0xEE}), 0u);
              }),
              plat::RunEnd::kStopped);
    dev->PowerOn();
    ASSERT_EQ(BootMounted([] {
                  HAL_KeyStoreResetForTest();
                  EXPECT_TRUE(HAL_KeyStoreIsSecured());
                  EXPECT_EQ(HAL_KeyStoreEntryAt(0)->key_id, 0x42u);
                  EXPECT_FALSE(HAL_KeyStoreEntryAt(1)->in_use) << "the older file holds one entry";
                  HAL_KeyStoreResetForTest();
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace

}  // namespace hal_keystore_test
