// The "MAP27 task" stand-in's codeword blocks: a block for the peer (0x6800)
// reaches the host's peer hook whole and is released, with or without a
// hook; a message too short to carry a block is dropped.
#include "trunked_app/map27/map27_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "system/os_heap.h"
#include "tests/drivers/driver_support.h"

namespace {

std::vector<uint8_t> g_heard;
unsigned g_calls;

void Peer(const uint8_t* block, uint32_t length) {
    ++g_calls;
    g_heard.assign(block, block + length);
}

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

TEST(Map27Task, CodewordBlocksGoToThePeerAndAreReleased) {
    const drvtest::Result r = drvtest::OnBoard([] {
        const uint32_t before = LiveBlocks();
        for (MAP27_PeerHook* hook : {&Peer, static_cast<MAP27_PeerHook*>(nullptr)}) {
            g_calls = 0;
            g_heard.clear();
            MAP27_SetPeerHook(hook);
            const std::vector<uint8_t> bytes = {3, 0x81, 0x40, 25, 0, 0xAA};
            MPT_PaiBlockMessage m = BlockMessage(bytes);
            MAP27_TaskHandleMessage(&m.header);
            EXPECT_EQ(g_calls, hook != nullptr ? 1u : 0u);
            if (hook != nullptr) {
                EXPECT_EQ(g_heard, bytes);
            }
            EXPECT_EQ(LiveBlocks(), before);
        }
        // A short message carries no block: nothing is called or released.
        MAP27_SetPeerHook(&Peer);
        g_calls = 0;
        OS_Message shortMsg{sizeof(OS_Message), MAP27_MSG_CODEWORD_BLOCK, 0};
        MAP27_TaskHandleMessage(&shortMsg);
        EXPECT_EQ(g_calls, 0u);
        MAP27_SetPeerHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace
