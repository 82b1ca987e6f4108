// The trunked options record between a stack and the application: a posted
// record is a copy installed when the "PERS task" takes its message; the
// application's stop keeps it, without its request table, until the next.
#include "trunked_app/trkapp_options.h"

#include "system/be_bytes.h"
#include "trunked_app/trkapp_binding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"

namespace trkapp_options_test {

namespace {

const TRKAPP_RequestOps kNoOps{};

TRKAPP_OptionsRecord Record(uint8_t seed) {
    TRKAPP_OptionsRecord r{};
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    for (uint32_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
    return r;
}

bool Same(const TRKAPP_OptionsRecord* a, const TRKAPP_OptionsRecord& b) {
    return a != nullptr && std::memcmp(a, &b, sizeof b) == 0;
}

// The trunked configuration loaded (the stop reads the selection).
struct TrkAppOptions : dbtest::DbFixture {
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        const codeplug::Config c = trktest::TrunkedConfig("").config();
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

TEST_F(TrkAppOptions, PostedRecordIsInstalledInThePersTaskAndKeptUntilTheNextOne) {
    perstest::WithStore([] {
        TRKAPP_ResetOptionsForTest();
        TRKAPP_StartRequest request{};
        be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT, 1);
        TRKAPP_StartBinding(&request, 0);
        TRKAPP_OptionsRecord first = Record(1);
        first.requestOps = static_cast<const void*>(&kNoOps);
        first.stop = nullptr;
        const TRKAPP_OptionsRecord sent = first;
        TRKAPP_PostOptionsRecord(&first);
        first.capabilities = 0;  // the caller's record may be reused at once
        EXPECT_FALSE(Same(TRKAPP_GetOptionsRecord(), sent));
        // The record's call-message, then the list step and the alerts'
        // provider step the install posts, and the network voice service's
        // set-up (its member list's report installation).
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 4u);
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), sent));

        // A second stack's record replaces the first.
        TRKAPP_OptionsRecord second = Record(100);
        second.requestOps = static_cast<const void*>(&kNoOps);
        second.stop = nullptr;
        TRKAPP_PostOptionsRecord(&second);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), second));

        // The stop keeps the record's values; only its request table goes.
        TRKAPP_Shutdown();
        TRKAPP_PostOptionsFinished();
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(TRKAPP_GetOptionsRecord()->maxDataBits, second.maxDataBits);
        EXPECT_NE(TRKAPP_GetOptionsRecord()->requestOps.get(), static_cast<const void*>(&kNoOps));
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE);
    });
    TRKAPP_ResetOptionsForTest();
}

}  // namespace

}  // namespace trkapp_options_test
