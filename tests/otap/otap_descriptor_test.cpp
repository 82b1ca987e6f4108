// The descriptor record of manifest bodies read from stored files: check
// records of both kinds, items in file order, the accessors by type and
// position, cut and malformed bodies, and every block freed.
#include "otap/otap_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_spine_support.h"
#include "tests/storage/fs_api_support.h"
#include "tests/storage/fs_support.h"

namespace otap_descriptor_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kName[] = "ru/t/0000D35C.dat";

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

// Writes the bytes as the file and reads a descriptor from its start; the
// position after the read goes to *end.
OTAP_Descriptor* ReadFrom(const Bytes& bytes, uint32_t* end = nullptr) {
    fstest::Delete(kName);
    EXPECT_EQ(fstest::Create(kName), 0u);
    if (!bytes.empty()) {
        EXPECT_EQ(fstest::Write(kName, 0, bytes), 0u);
    }
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, kName), FS_RESULT_OK);
    OTAP_Descriptor* d = OTAP_ReadDescriptor(h);
    if (end != nullptr) *end = FS_Tell(h);
    FS_Close(&h);
    return d;
}

void Boot(std::function<void()> body) {
    fstest::FreshDevice();
    ASSERT_EQ(fstest::BootMounted(std::move(body)), plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// A manifest body: a hardware id check "QXDB4" of node 1 (0x100..0x1FF), a
// version check "QXRADIO" of node 2 (1.2.3 build 0x0405), then three
// items: 0x11223344 with ids {1, 5}, 0x55667788 with none, 0x11223344
// again with {9}.
const Bytes kBody = {
    0,    2,                                                                    // version, checks
    0,    5,    'Q', 'X', 'D', 'B', '4', 0, 0, 1, 0, 0, 0, 1, 0xFF, 1,          // hardware id
    1,    7,    'Q', 'X', 'R', 'A', 'D', 'I', 'O', 1, 2, 3, 4, 5, 2,            // version
    3,                                                                          // items
    0x11, 0x22, 0x33, 0x44, 2, 1, 5,                                            //
    0x55, 0x66, 0x77, 0x88, 0,                                                  //
    0x11, 0x22, 0x33, 0x44, 1, 9,                                               //
};

TEST(OtapDescriptor, ManifestBody) {
    Boot([] {
        const uint32_t before = LiveBlocks();
        Bytes file = kBody;
        file.push_back(0xEE);  // what follows the descriptor stays unread
        uint32_t end = 0;
        OTAP_Descriptor* d = ReadFrom(file, &end);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(end, kBody.size());
        EXPECT_EQ(OTAP_DescriptorCheckCount(d), 2);
        EXPECT_EQ(OTAP_DescriptorItemCount(d), 3);
        OTAP_ManifestCheck* checks[255];
        ASSERT_EQ(OTAP_DescriptorChecks(d, checks), 2u);
        EXPECT_EQ(checks[0]->kind, OTAP_CHECK_HARDWARE);
        EXPECT_STREQ(checks[0]->name, "QXDB4");
        EXPECT_EQ(checks[0]->minimum, 0x100u);
        EXPECT_EQ(checks[0]->maximum, 0x1FFu);
        EXPECT_EQ(checks[0]->node, 1);
        EXPECT_EQ(checks[1]->kind, OTAP_CHECK_VERSION);
        EXPECT_STREQ(checks[1]->name, "QXRADIO");
        EXPECT_EQ((std::vector<int>{checks[1]->major, checks[1]->minor, checks[1]->patch, checks[1]->build,
                                    checks[1]->node}),
                  (std::vector<int>{1, 2, 3, 0x0405, 2}));
        uint32_t types[255];
        ASSERT_EQ(OTAP_DescriptorItemTypes(d, types), 3u);
        EXPECT_EQ((std::vector<uint32_t>(types, types + 3)), (std::vector<uint32_t>{0x11223344, 0x55667788, 0x11223344}));
        EXPECT_EQ(OTAP_DescriptorItemTypeAt(d, 1), 0x55667788u);
        EXPECT_EQ(OTAP_DescriptorItemTypeAt(d, 3), 0xFFFFFFFFu);
        // By type: only the first item of a type counts.
        uint8_t data[255];
        EXPECT_EQ(OTAP_DescriptorItemLength(d, 0x11223344), 2);
        ASSERT_EQ(OTAP_DescriptorItemData(d, 0x11223344, data), 2u);
        EXPECT_EQ(data[0] * 256 + data[1], 0x0105);
        const struct {
            uint32_t type;
            uint8_t value;
            bool has;
        } cases[] = {{0x11223344, 1, true},  {0x11223344, 5, true},   {0x11223344, 9, false},
                     {0x55667788, 0, true},  {0x55667788, 0xFF, true}, {0x99999999, 1, false}};
        for (const auto& c : cases) EXPECT_EQ(OTAP_DescriptorItemHasByte(d, c.type, c.value), c.has) << c.type;
        EXPECT_EQ(OTAP_DescriptorItemData(d, 0x55667788, data), 0u);
        EXPECT_EQ(OTAP_DescriptorItemLength(d, 0x99999999), 0);
        OTAP_FreeDescriptor(d);
        EXPECT_LE(LiveBlocks(), before);
    });
}

// Valid and refused bodies: the smallest one; cut at every byte; a wrong
// version; an unknown check kind; an empty file.
TEST(OtapDescriptor, CutAndMalformedBodies) {
    Boot([] {
        const uint32_t before = LiveBlocks();
        OTAP_Descriptor* d = ReadFrom(Bytes{0, 0, 0});
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(OTAP_DescriptorCheckCount(d) + OTAP_DescriptorItemCount(d), 0);
        OTAP_FreeDescriptor(d);
        for (size_t n = 0; n < kBody.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(ReadFrom(Bytes(kBody.begin(), kBody.begin() + static_cast<long>(n))), nullptr);
        }
        Bytes wrong = kBody;
        wrong[0] = 1;
        EXPECT_EQ(ReadFrom(wrong), nullptr);
        wrong = kBody;
        wrong[2] = 2;  // check kind 2
        EXPECT_EQ(ReadFrom(wrong), nullptr);
        EXPECT_TRUE(fstest::Reported(OTAP_ERR_CHECK_READ));
        EXPECT_LE(LiveBlocks(), before) << "every refused record freed (the start-up may free its own)";
        OTAP_FreeDescriptor(nullptr);
        EXPECT_TRUE(fstest::Reported(OTAP_ERR_DESCRIPTOR_NULL));
    });
}

}  // namespace

}  // namespace otap_descriptor_test
