// The store wipe of the "PERS task" host on a mounted file system: the files
// under "ru/" deleted, other files kept, the deferred request and unsent
// response back to their defaults and the wipe's own item set, in one
// settings transaction.
#include "otap/otap_jobs.h"

#include <gtest/gtest.h>

#include "pers/pers_requests.h"
#include "storage/nv_store.h"
#include "tests/otap/otap_engine_support.h"

namespace otap_wipe_test {

using namespace otapengine;

TEST(OtapWipe, StoreFilesAndVerificationItemsCleared) {
    Boot([] {
        for (const char* name : {"ru/t/00000012.dat", "ru/b/03", "ru/u/record", "ru/l/level", "rx/keep"}) {
            PutFileBytes(name, Bytes{1, 2, 3});
        }
        const uint8_t deferred[12] = {0, 0, 0, 7, 0, 0, 0x12, 0x34, 0, 0, 0, 1};
        const uint8_t response[8] = {0, 0, 0x12, 0x34, 0, 0, 0, 8};
        ASSERT_TRUE(NV_Begin());
        NV_WriteItem(OTAP_ITEM_DEFERRED_REQUEST, deferred, sizeof deferred);
        NV_WriteItem(OTAP_ITEM_PENDING_RESPONSE, response, sizeof response);
        NV_Commit(nullptr);

        PERS_WipeOtapStore();
        EXPECT_TRUE(fstest::List("ru/").empty());
        EXPECT_EQ(FileBytes("rx/keep"), (Bytes{1, 2, 3}));
        uint8_t item[12];
        EXPECT_FALSE(NV_ReadItem(OTAP_ITEM_DEFERRED_REQUEST, item, 12));
        EXPECT_FALSE(NV_ReadItem(OTAP_ITEM_PENDING_RESPONSE, item, 8));
        EXPECT_EQ(Bytes(item, item + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}));
        uint8_t done = 0;
        EXPECT_TRUE(NV_ReadItem(31, &done, 1));
        EXPECT_EQ(done, 1);
        Wait(500);  // the wipe's end in the "DATABASE task"
    });
}

}  // namespace otap_wipe_test
