// The "MAP27 task"'s codeword blocks from the codeword interface (0x6800)
// before the link is started: nobody can take them, so each is released;
// a message too short to carry a block is dropped. (On a started link they
// travel as LTs: see map27_link_test.cpp.)
#include "trunked_app/map27/map27_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "system/os_heap.h"
#include "tests/drivers/driver_support.h"

namespace map27_task_test {

namespace {

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

MPT_PaiBlockMessage BlockMessage(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    MPT_PaiBlockMessage m{};
    m.header.length = sizeof m;
    m.header.number = MAP27_MSG_CODEWORD_BLOCK;
    m.block = block;
    m.length = static_cast<uint32_t>(bytes.size());
    return m;
}

TEST(Map27Task, CodewordBlocksBeforeTheLinkStartsAreReleased) {
    const drvtest::Result r = drvtest::OnBoard([] {
        MAP27_ResetForTest();
        const uint32_t before = LiveBlocks();
        MPT_PaiBlockMessage m = BlockMessage({3, 0x81, 0x40, 25, 0, 0xAA});
        MAP27_TaskHandleMessage(&m.header);
        EXPECT_EQ(LiveBlocks(), before);
        MAP27_LinkView v;
        MAP27_GetLinkView(&v);
        EXPECT_EQ(v.queued, 0u);
        EXPECT_EQ(v.ring, 0u);
        // A short message carries no block: nothing is queued or released.
        OS_Message shortMsg{sizeof(OS_Message), MAP27_MSG_CODEWORD_BLOCK, 0};
        MAP27_TaskHandleMessage(&shortMsg);
        EXPECT_EQ(LiveBlocks(), before);
        MAP27_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace map27_task_test
