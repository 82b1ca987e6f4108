// The link utilities: the frame CRC-16 against the catalogue's check value
// and a bitwise form, the whitening sequence and its two cursors, and the
// rendezvous between the MPT1327 stack's task and its peers at their own
// priorities in virtual time.
#include "signalling/codeword/sig_linkutil.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "drivers/driver_support.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace sig_linkutil_test {

namespace {

// CRC-16/USB bit by bit (reflected 0x8005, init and final XOR 0xFFFF).
uint16_t CrcUsb(const uint8_t* p, size_t n) {
    uint16_t c = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
    }
    return static_cast<uint16_t>(c ^ 0xFFFF);
}

TEST(SigFrameCrc16, CheckValueEmptyAndByteOrder) {
    const char* check = "123456789";
    EXPECT_EQ(SIG_FrameCrc16(reinterpret_cast<const uint8_t*>(check), 9), 0xC8B4);  // CRC-16/USB 0xB4C8
    EXPECT_EQ(SIG_FrameCrc16(nullptr, 0), 0x0000);
    std::mt19937 rng(5);
    for (int len = 1; len < 300; len += 7) {
        std::vector<uint8_t> d(len);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        const uint16_t ref = CrcUsb(d.data(), d.size());
        ASSERT_EQ(SIG_FrameCrc16(d.data(), static_cast<uint32_t>(d.size())),
                  static_cast<uint16_t>(ref << 8 | ref >> 8));
    }
}

TEST(SigWhitening, SequenceWrapsAt147AndUndoesItself) {
    const uint16_t* seq = SIG_WhiteningWords();
    // The 147 words hold the byte sequence twice over, in step.
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < SIG_WHITENING_WORDS; ++k) {
        bytes.push_back(static_cast<uint8_t>(seq[k] >> 8));
        bytes.push_back(static_cast<uint8_t>(seq[k]));
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 147, bytes.begin() + 147));
    EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));

    SIG_ResetTxWhitening();
    SIG_ResetRxWhitening();
    std::vector<uint16_t> sent;
    for (uint32_t i = 0; i < 2 * SIG_WHITENING_WORDS + 3; ++i) {
        const auto w = static_cast<uint16_t>(i * 0x0101);
        sent.push_back(SIG_WhitenTxWord(w));
        ASSERT_EQ(sent.back(), w ^ seq[i % SIG_WHITENING_WORDS]) << i;
    }
    // The receive cursor runs on its own and restores every word.
    for (uint32_t i = 0; i < sent.size(); ++i) ASSERT_EQ(SIG_WhitenRxWord(sent[i]), i * 0x0101 & 0xFFFF) << i;
    // A reset returns a cursor to the first word; the other one stays.
    SIG_ResetTxWhitening();
    EXPECT_EQ(SIG_WhitenTxWord(0), seq[0]);
    EXPECT_EQ(SIG_WhitenRxWord(0), seq[(sent.size()) % SIG_WHITENING_WORDS]);
}

// ---- rendezvous: the waiter runs at the "MPT task"'s priority.

cyg_priority_t Priority(uint32_t task) { return OS_GetTaskRecord(task)->priority; }

uint64_t g_post_at_ms;  // when the peer posts (virtual ms after its start)
uint32_t g_posts;

void Peer(cyg_addrword_t) {
    if (g_post_at_ms) OS_SleepMs(static_cast<uint32_t>(g_post_at_ms));
    for (uint32_t i = 0; i < g_posts; ++i) SIG_PostPeerSignal();
}

drvtest::Result Rendezvous(uint32_t peer_task, uint64_t post_at_ms, uint32_t posts, uint64_t* waited_ms) {
    g_post_at_ms = post_at_ms;
    g_posts = posts;
    return drvtest::OnBoard([=] {
        cyg_thread_set_priority(cyg_thread_self(), Priority(OS_TASK_MPT));
        drvtest::StartThread(&Peer, 1, Priority(peer_task));
        const uint64_t start = OS_GetTimeMs();
        SIG_WaitPeerSignal();
        *waited_ms = OS_GetTimeMs() - start;
    });
}

TEST(SigRendezvous, LowerPriorityPeerReleasesTheWaiter) {
    ASSERT_GT(Priority(OS_TASK_CP), Priority(OS_TASK_MPT));  // a larger number is less urgent
    for (uint64_t at : {0, 1900}) {
        uint64_t waited = ~0ull;
        const drvtest::Result r = Rendezvous(OS_TASK_CP, at, 2, &waited);
        EXPECT_FALSE(r.fatal) << at;
        EXPECT_GE(waited, at);
        EXPECT_LT(waited, at + 20);
    }
}

TEST(SigRendezvous, RepeatedPostsReleaseOneWaitOnly) {
    uint64_t second = 0;
    const drvtest::Result r = drvtest::OnBoard([&] {
        cyg_thread_set_priority(cyg_thread_self(), Priority(OS_TASK_MPT));
        g_post_at_ms = 0;
        g_posts = 3;
        drvtest::StartThread(&Peer, 1, Priority(OS_TASK_PERS));
        SIG_WaitPeerSignal();
        // The posts after the release are not kept: the next wait runs into
        // its guard.
        OS_SleepMs(50);
        second = OS_GetTimeMs();
        SIG_WaitPeerSignal();
        second = 0;
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
    EXPECT_NE(second, 0u);
}

TEST(SigRendezvous, PostBeforeTheWaitIsLostAndTheGuardStops) {
    // A peer more urgent than the waiter answers before the wait begins.
    ASSERT_LT(Priority(OS_TASK_MPT_PAI), Priority(OS_TASK_MPT));
    uint64_t waited = 0;
    const drvtest::Result r = Rendezvous(OS_TASK_MPT_PAI, 0, 1, &waited);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(waited, 0u);  // never released
}

TEST(SigRendezvous, NoPostStopsAfterTwoSeconds) {
    uint64_t waited = 0;
    // A peer that would post only after the guard.
    const drvtest::Result r = Rendezvous(OS_TASK_CP, 2100, 1, &waited);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(waited, 0u);
}

}  // namespace

}  // namespace sig_linkutil_test
