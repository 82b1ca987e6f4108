// Rings, packet-buffer chains and pointer arrays on the checked heap. Every
// test checks that it leaves no live heap block behind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_ptrarray.h"
#include "system/util_ring.h"

namespace util_containers_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Records the live heap block count before each test and compares it afterwards, so a test must
// free everything it creates by its last line. The report log is cleared first, which lets tests
// compare SYSERR_RecentCount with absolute numbers.
class UtilContainers : public ::testing::Test {
protected:
    void SetUp() override {
        SYSERR_ResetForTest();
        liveAtStart_ = LiveBlocks();
    }
    void TearDown() override { EXPECT_EQ(LiveBlocks(), liveAtStart_) << "heap blocks leaked"; }

    static uint32_t LiveBlocks() {
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        return s.live_count;
    }
    // Takes index n - 1 as the newest report. With an empty log it returns 0 instead of reading
    // entry -1.
    static uint32_t LastReportCode() {
        const unsigned n = SYSERR_RecentCount();
        return n == 0 ? 0 : SYSERR_RecentAt(n - 1)->code;
    }

private:
    uint32_t liveAtStart_ = 0;
};

// ---- rings

TEST_F(UtilContainers, RingTakesWhatFitsAndReadsOldestFirstAcrossTheWrap) {
    UTIL_Ring* ring = UTIL_RingCreate(8);
    const uint8_t first[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(UTIL_RingWrite(ring, first, 6), 6u);
    uint8_t out[16] = {};
    ASSERT_EQ(UTIL_RingRead(ring, out, 1), 1u);  // tail moves to 1: the next writes wrap
    EXPECT_EQ(UTIL_RingCount(ring), 5);

    // Of the 8 bytes of room 5 are in use, so only 3 of the 10 offered are taken and the rest are
    // left to the caller. The count then reaches 8: a full ring uses every slot, and a further
    // write takes nothing.
    const uint8_t more[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(UTIL_RingWrite(ring, more, 10), 3u);
    EXPECT_EQ(UTIL_RingCount(ring), 8);
    EXPECT_EQ(UTIL_RingWrite(ring, more, 1), 0u);

    EXPECT_EQ(UTIL_RingRead(ring, out, 16), 8u);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{2, 3, 4, 5, 6, 10, 11, 12}));
    EXPECT_TRUE(UTIL_RingIsEmpty(ring));
    EXPECT_EQ(UTIL_RingRead(ring, out, 4), 0u);

    // Many passes around the ring keep the byte order.
    uint8_t next = 0;
    uint8_t expect = 0;
    // Each pass moves the start by 5 in a ring of 8, so the chunks begin at every slot in turn and
    // most passes split a chunk at the wrap. In total 250 values are written, so the uint8_t
    // counters do not overflow.
    for (int pass = 0; pass < 50; ++pass) {
        uint8_t chunk[5];
        for (auto& b : chunk) b = next++;
        ASSERT_EQ(UTIL_RingWrite(ring, chunk, 5), 5u);
        uint8_t got[5];
        ASSERT_EQ(UTIL_RingRead(ring, got, 5), 5u);
        for (uint8_t b : got) ASSERT_EQ(b, expect++);
    }
    UTIL_RingWrite(ring, first, 3);
    UTIL_RingClear(ring);
    EXPECT_TRUE(UTIL_RingIsEmpty(ring));
    // An empty ring only needs equal indexes. Clearing promises more: both go back to 0.
    EXPECT_EQ(ring->head, 0);
    EXPECT_EQ(ring->tail, 0);
    UTIL_RingFree(ring);
    // Short writes to a full ring and short reads from an empty one are normal results, not
    // reported errors.
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(UtilContainers, RingWithoutDataIsReportedAndFreed) {
    UTIL_Ring* ring = UTIL_RingCreate(4);
    // Releases the storage by hand and nulls the pointer so that it is not freed twice.
    // UTIL_RingFree must then report the missing storage and still release the ring itself, or the
    // leak check in TearDown fails.
    OS_Free(ring->data);
    ring->data = nullptr;
    UTIL_RingFree(ring);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_RING_NO_DATA);
}

using UtilContainersDeathTest = UtilContainers;

TEST_F(UtilContainersDeathTest, NullRingIsAFatalStop) {
    // In this style the child process starts the test binary again and runs this test up to the
    // statement that should die. The empty pattern accepts whatever is printed, so only the death
    // itself is checked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint8_t b = 0;
    EXPECT_DEATH(UTIL_RingWrite(nullptr, &b, 1), "");
    EXPECT_DEATH(UTIL_RingCount(nullptr), "");
}

// ---- packet buffers

// A chain of nodes over copies of the given pieces.
UTIL_Pbuf* Chain(const std::vector<Bytes>& pieces) {
    // An empty list gives a null chain. Every piece is joined through the head, so UTIL_PbufConcat
    // has to find the end of the chain itself and raise the totals on the way.
    UTIL_Pbuf* head = nullptr;
    for (const Bytes& p : pieces) {
        UTIL_Pbuf* node = UTIL_PbufAllocCopy(p.data(), static_cast<uint16_t>(p.size()));
        if (head == nullptr) {
            head = node;
        } else {
            UTIL_PbufConcat(head, node);
        }
    }
    return head;
}

// Sizes the buffer from the chain's own total, then requires the copy to fill it, so a total that
// disagrees with the node lengths shows up here.
Bytes ReadAll(const UTIL_Pbuf* chain) {
    Bytes out(UTIL_PbufLength(chain));
    EXPECT_EQ(UTIL_PbufCopyOut(chain, out.data(), static_cast<uint32_t>(out.size()), 0), out.size());
    return out;
}

std::vector<std::pair<uint16_t, uint16_t>> Shape(const UTIL_Pbuf* chain) {
    std::vector<std::pair<uint16_t, uint16_t>> s;
    for (; chain != nullptr; chain = chain->next) s.emplace_back(chain->length, chain->total);
    return s;
}

TEST_F(UtilContainers, ConcatKeepsTotalsFromEachNodeToTheEnd) {
    // The first chain starts with totals 5 and 2, the second with 5 and 4. Joining adds 5 to each
    // node of the first chain, giving 10 and 7, and leaves the second chain's totals alone. The
    // return value is the node that was last in the first chain, not the new end.
    UTIL_Pbuf* head = Chain({{1, 2, 3}, {4, 5}});
    UTIL_Pbuf* tail = Chain({{6}, {7, 8, 9, 10}});
    UTIL_Pbuf* last = UTIL_PbufConcat(head, tail);
    EXPECT_EQ(last, head->next);
    EXPECT_EQ(Shape(head), (std::vector<std::pair<uint16_t, uint16_t>>{{3, 10}, {2, 7}, {1, 5}, {4, 4}}));
    EXPECT_EQ(ReadAll(head), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A null on either side joins nothing and returns null; the chain keeps its total of 10.
    EXPECT_EQ(UTIL_PbufConcat(head, nullptr), nullptr);
    EXPECT_EQ(UTIL_PbufConcat(nullptr, head), nullptr);
    EXPECT_EQ(UTIL_PbufLength(head), 10);
    UTIL_PbufFreeChain(head);
}

TEST_F(UtilContainers, ConcatRefusesAChainLongerThan16Bits) {
    static uint8_t big[40000];
    // Reference nodes point at the caller's array without copying it. Two of 40000 bytes would
    // need a total of 80000, above the 65535 that a uint16_t holds.
    UTIL_Pbuf* a = UTIL_PbufAlloc(big, sizeof big, UTIL_PBUF_REFERENCE);
    UTIL_Pbuf* b = UTIL_PbufAlloc(big, sizeof big, UTIL_PBUF_REFERENCE);
    EXPECT_EQ(UTIL_PbufConcat(a, b), nullptr);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PBUF_TOO_LONG);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->total, 40000);
    // The refused join left the nodes unlinked, so the caller still owns both and frees them one
    // by one.
    UTIL_PbufFree(a);
    UTIL_PbufFree(b);
}

TEST_F(UtilContainers, CopyOutAndInAcrossNodes) {
    // The empty second node checks that the walk steps over nodes without data: reading 3 bytes
    // from offset 2 takes the last byte of the first node, passes the empty one and goes on with 3
    // and 4.
    UTIL_Pbuf* chain = Chain({{0, 1, 2}, {}, {3, 4, 5, 6}, {7}});
    struct Case {
        uint32_t n, offset;
        Bytes expected;
    };
    const Case cases[] = {
        {8, 0, {0, 1, 2, 3, 4, 5, 6, 7}}, {3, 2, {2, 3, 4}}, {100, 5, {5, 6, 7}}, {2, 7, {7}},
        {4, 8, {}},  // offset equal to the total
        {4, 50, {}}, {0, 1, {}},
    };
    for (const Case& c : cases) {
        // One spare byte keeps out[got] a valid element even when all n bytes are copied, and for
        // n = 0. The 0xEE fill shows that nothing after the returned count was written.
        Bytes out(c.n + 1, 0xEE);
        const uint32_t got = UTIL_PbufCopyOut(chain, out.data(), c.n, c.offset);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + got), c.expected) << c.n << "@" << c.offset;
        EXPECT_EQ(out[got], 0xEE);
    }
    const uint8_t patch[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    // Covers offsets 1 to 5, so two bytes land in the first node and three in the third. The next
    // write starts at offset 6, where only two bytes remain.
    EXPECT_EQ(UTIL_PbufCopyIn(chain, patch, 5, 1), 5u);
    EXPECT_EQ(UTIL_PbufCopyIn(chain, patch, 5, 6), 2u);  // not extended
    EXPECT_EQ(ReadAll(chain), (Bytes{0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA0, 0xA1}));
    EXPECT_EQ(UTIL_PbufLength(chain), 8);
    UTIL_PbufFreeChain(chain);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(UtilContainersDeathTest, WritingIntoAReadOnlyNodeIsAFatalStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint8_t rom[4] = {1, 2, 3, 4};
    UTIL_Pbuf* chain = Chain({{9, 9}});
    UTIL_PbufConcat(chain, UTIL_PbufAlloc(rom, 4, UTIL_PBUF_READ_ONLY));
    const uint8_t b[2] = {7, 7};
    EXPECT_EQ(UTIL_PbufCopyIn(chain, b, 2, 0), 2u);  // the writable node only
    // Starting at offset 1, the first byte fits the writable node and the second falls on the
    // read-only one, which stops the process. This happens in the child, so the parent's chain is
    // intact and still has to be freed.
    EXPECT_DEATH(UTIL_PbufCopyIn(chain, b, 2, 1), "");
    UTIL_PbufFreeChain(chain);
}

TEST_F(UtilContainers, TrimEnd) {
    struct Case {
        std::vector<Bytes> pieces;
        uint32_t count;
        std::vector<std::pair<uint16_t, uint16_t>> shape;  // (length, total) per node
        Bytes content;
        bool newHead;
    };
    // The count is taken from the end. Removing 3 of 8 shortens the last node to 1 byte and lowers
    // both totals; removing 4 drops that node instead of leaving it empty. Removing 6 cuts into
    // the head, which is replaced by a new node, so callers must go on with the returned pointer.
    const Case cases[] = {
        {{{1, 2, 3, 4}, {5, 6, 7, 8}}, 3, {{4, 5}, {1, 1}}, {1, 2, 3, 4, 5}, false},
        {{{1, 2, 3, 4}, {5, 6, 7, 8}}, 4, {{4, 4}}, {1, 2, 3, 4}, false},
        {{{1, 2, 3, 4}, {5, 6, 7, 8}}, 6, {{2, 2}}, {1, 2}, true},
        {{{1, 2}, {3}, {4, 5, 6}}, 1, {{2, 5}, {1, 3}, {2, 2}}, {1, 2, 3, 4, 5}, false},
        {{{1, 2}, {3}, {4, 5, 6}}, 0, {{2, 6}, {1, 4}, {3, 3}}, {1, 2, 3, 4, 5, 6}, false},
        {{{1, 2}, {3}, {4, 5, 6}}, 6, {{2, 6}, {1, 4}, {3, 3}}, {1, 2, 3, 4, 5, 6}, false},  // whole chain: unchanged
    };
    for (const Case& c : cases) {
        UTIL_Pbuf* chain = Chain(c.pieces);
        UTIL_Pbuf* trimmed = UTIL_PbufTrimEnd(chain, c.count);
        EXPECT_EQ(trimmed != chain, c.newHead) << c.count;
        EXPECT_EQ(Shape(trimmed), c.shape) << c.count;
        EXPECT_EQ(ReadAll(trimmed), c.content) << c.count;
        // Freed through the result, because the old head pointer no longer stands for the chain
        // once the head has been replaced.
        UTIL_PbufFreeChain(trimmed);
    }
}

TEST_F(UtilContainers, TrimmingAReferencedNodeCopiesTheKeptBytes) {
    static uint8_t caller[6] = {1, 2, 3, 4, 5, 6};
    UTIL_Pbuf* chain = UTIL_PbufAlloc(caller, 6, UTIL_PBUF_REFERENCE);
    // The node does not own its array, so the 4 kept bytes move to storage that belongs to the
    // result.
    UTIL_Pbuf* trimmed = UTIL_PbufTrimEnd(chain, 2);
    ASSERT_NE(trimmed, nullptr);
    EXPECT_NE(trimmed->data, caller);
    EXPECT_EQ(ReadAll(trimmed), (Bytes{1, 2, 3, 4}));
    UTIL_PbufFreeChain(trimmed);  // the copy goes with the node: the fixture checks for leaks
}

TEST_F(UtilContainers, HolderReadsAndPeeks) {
    // Comes from OS_Malloc because the holder takes the block over: the test never frees it, and
    // UTIL_PbufHolderFree must.
    uint8_t* data = static_cast<uint8_t*>(OS_Malloc(6));
    for (uint8_t i = 0; i < 6; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
    UTIL_PbufHolder* holder = UTIL_PbufHolderCreate(data, 6, 0);  // owns the data
    EXPECT_EQ(holder->chain->flags, UTIL_PBUF_OWNED);
    EXPECT_EQ(UTIL_PbufHolderTotal(holder), 6);
    uint8_t out[8] = {};
    EXPECT_EQ(UTIL_PbufHolderRead(holder, out, 4), 4u);
    EXPECT_EQ(holder->offset, 4);
    EXPECT_EQ(holder->remaining, 2);
    // Peek counts its offset from the start of the data, not from the read position: offset 1 of 6
    // leaves 5 bytes, beginning with 0x31. The read position stays at 4.
    EXPECT_EQ(UTIL_PbufHolderPeek(holder, out, 8, 1), 5u);
    EXPECT_EQ(out[0], 0x31);
    EXPECT_EQ(holder->offset, 4);
    EXPECT_EQ(UTIL_PbufHolderRead(holder, out, 8), 2u);
    EXPECT_EQ(out[1], 0x35);
    EXPECT_EQ(holder->remaining, 0);
    EXPECT_EQ(UTIL_PbufHolderRead(holder, out, 8), 0u);
    // Reading only moves the position; the length stays 6 after everything has been read.
    EXPECT_EQ(holder->length, 6);
    UTIL_PbufHolderAppend(holder, 0, nullptr);
    UTIL_PbufHolderFree(holder);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);

    struct {
        uint32_t type, flags;
    } types[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {0xFFFFFFFF, 0}};
    // Only types 1 and 2 carry over as flags; the other values tried become 0.
    for (auto t : types) EXPECT_EQ(UTIL_PbufFlagsFromType(t.type), t.flags);
}

TEST_F(UtilContainers, NullChainsAndHoldersAreReported) {
    uint8_t b[2];
    // The free functions accept null silently, while the four calls after them each add one
    // report.
    UTIL_PbufFree(nullptr);
    UTIL_PbufFreeChain(nullptr);
    UTIL_PbufHolderFree(nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
    EXPECT_EQ(UTIL_PbufLength(nullptr), 0);
    EXPECT_EQ(UTIL_PbufCopyOut(nullptr, b, 2, 0), 0u);
    EXPECT_EQ(UTIL_PbufCopyIn(nullptr, b, 2, 0), 0u);
    EXPECT_EQ(UTIL_PbufTrimEnd(nullptr, 1), nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 4u);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PBUF_NULL);
    // Each of these four calls reports once as well, taking the count from 4 to 8, with a code of
    // its own for holders.
    EXPECT_EQ(UTIL_PbufHolderRead(nullptr, b, 2), 0u);
    EXPECT_EQ(UTIL_PbufHolderPeek(nullptr, b, 2, 0), 0u);
    EXPECT_EQ(UTIL_PbufHolderTotal(nullptr), 0);
    UTIL_PbufHolderAppend(nullptr, 0, nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 8u);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PBUF_HOLDER_NULL);
}

// ---- pointer arrays

int g_items[40];
// Items are addresses inside g_items and stand for their index, so array contents can be compared
// as plain integers. They are not heap blocks and must not reach the default destructor, which
// frees what it is given.
int* Item(int i) { return &g_items[i]; }
int Index(const void* p) { return static_cast<int>(static_cast<const int*>(p) - g_items); }

std::vector<int> Indices(const UTIL_PtrArray* a) {
    std::vector<int> v;
    for (uint32_t i = 0; i < UTIL_PtrArrayCount(a); ++i) v.push_back(Index(UTIL_PtrArrayGet(a, i)));
    return v;
}

bool IsEven(void* item, void*) { return Index(item) % 2 == 0; }
// The context points to an int that holds the exclusive upper limit.
bool Below(void* item, void* limit) { return Index(item) < *static_cast<int*>(limit); }
std::vector<int> g_destroyed;
// Notes the index instead of freeing, which shows what was destroyed and in which order. The list
// is global and outlives a test, so it is cleared before each check.
void RecordDestroy(void* item) { g_destroyed.push_back(Index(item)); }

TEST_F(UtilContainers, PtrArrayGrowsByTenKeepingOrder) {
    UTIL_PtrArray* a = UTIL_PtrArrayCreateDefault();
    EXPECT_EQ(a->capacity, 10);
    for (int i = 0; i < 10; ++i) UTIL_PtrArrayAdd(a, Item(i));
    EXPECT_EQ(a->capacity, 10);
    // The eleventh item no longer fits and raises the capacity from 10 to 20.
    UTIL_PtrArrayAdd(a, Item(10));
    EXPECT_EQ(a->capacity, 20);
    EXPECT_EQ(Indices(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Index(UTIL_PtrArrayFirst(a)), 0);
    EXPECT_EQ(Index(UTIL_PtrArrayLast(a)), 10);
    // Index 11 is within the capacity of 20 but past the 11 stored items, so the bound is the
    // count.
    EXPECT_EQ(UTIL_PtrArrayGet(a, 11), nullptr);
    UTIL_PtrArrayReserve(a, 15);  // smaller: no change
    EXPECT_EQ(a->capacity, 20);
    // Reserving gives exactly the requested 35, not the next step of ten.
    UTIL_PtrArrayReserve(a, 35);
    EXPECT_EQ(a->capacity, 35);
    EXPECT_EQ(Indices(a).size(), 11u);
    // Destroying the array leaves its items alone; with static items still stored, that matters
    // here.
    UTIL_PtrArrayDestroy(a);

    UTIL_PtrArray* empty = UTIL_PtrArrayCreate(0);
    EXPECT_EQ(UTIL_PtrArrayFirst(empty), nullptr);
    EXPECT_EQ(UTIL_PtrArrayLast(empty), nullptr);
    EXPECT_EQ(UTIL_PtrArrayPopFirst(empty), nullptr);
    UTIL_PtrArrayAdd(empty, Item(3));
    EXPECT_EQ(empty->capacity, 10);
    UTIL_PtrArrayDestroy(empty);
}

TEST_F(UtilContainers, PtrArrayRemovalKeepsOrder) {
    UTIL_PtrArray* a = UTIL_PtrArrayCreate(4);
    UTIL_PtrArraySetDestructor(a, RecordDestroy);
    for (int i : {5, 1, 2, 1, 8, 3, 4}) UTIL_PtrArrayAdd(a, Item(i));
    // Only the first match goes: the second 1 keeps its place between 2 and 8.
    EXPECT_EQ(UTIL_PtrArrayRemove(a, Item(1)), Item(1));
    EXPECT_EQ(UTIL_PtrArrayRemove(a, Item(9)), nullptr);
    EXPECT_EQ(Indices(a), (std::vector<int>{5, 2, 1, 8, 3, 4}));
    EXPECT_EQ(UTIL_PtrArrayPopFirst(a), Item(5));

    g_destroyed.clear();
    // The last argument decides whether removed items go to the destructor. Here 2, 8 and 4 do, in
    // array order; item 6 below is removed with false and the record stays at three.
    UTIL_PtrArrayRemoveIf(a, IsEven, nullptr, true);
    EXPECT_EQ(Indices(a), (std::vector<int>{1, 3}));
    EXPECT_EQ(g_destroyed, (std::vector<int>{2, 8, 4}));
    UTIL_PtrArrayAdd(a, Item(6));
    UTIL_PtrArrayRemoveIf(a, IsEven, nullptr, false);
    EXPECT_EQ(g_destroyed.size(), 3u);

    EXPECT_EQ(UTIL_PtrArrayFind(a, IsEven, nullptr), nullptr);
    int limit = 3;
    EXPECT_EQ(UTIL_PtrArrayFind(a, Below, &limit), Item(1));
    EXPECT_EQ(UTIL_PtrArrayAnyRejected(a, &limit, Below), 1u);  // item 3 is not below 3
    limit = 4;
    EXPECT_EQ(UTIL_PtrArrayAnyRejected(a, &limit, Below), 0u);

    g_destroyed.clear();
    UTIL_PtrArrayClear(a, true);
    EXPECT_EQ(g_destroyed, (std::vector<int>{1, 3}));
    EXPECT_EQ(UTIL_PtrArrayCount(a), 0);
    UTIL_PtrArrayDestroy(a);
}

TEST_F(UtilContainers, PtrArrayDefaultDestructorFreesHeapItems) {
    UTIL_PtrArray* a = UTIL_PtrArrayCreateDefault();
    for (int i = 0; i < 3; ++i) UTIL_PtrArrayAdd(a, OS_Malloc(16));
    // Clearing with true is what frees the three blocks, so it has to come before the array itself
    // is destroyed.
    UTIL_PtrArrayClear(a, true);
    UTIL_PtrArrayDestroy(a);  // the fixture checks that nothing is left
}

TEST_F(UtilContainers, PtrArraySortForEachAndContains) {
    UTIL_PtrArray* a = UTIL_PtrArrayCreateDefault();
    for (int i : {7, 3, 9, 1, 3, 0, 12}) UTIL_PtrArrayAdd(a, Item(i));
    // The sort comparator receives pointers to the array slots and must dereference once to reach
    // the item. The comparator for UTIL_PtrArrayContains gets the item itself and the key.
    UTIL_PtrArraySort(a, [](const void* x, const void* y) {
        return Index(*static_cast<void* const*>(x)) - Index(*static_cast<void* const*>(y));
    });
    EXPECT_EQ(Indices(a), (std::vector<int>{0, 1, 3, 3, 7, 9, 12}));
    std::string visited;
    UTIL_PtrArrayForEach(
        a, [](void* item, void* ctx) { *static_cast<std::string*>(ctx) += std::to_string(Index(item)) + ","; },
        &visited);
    EXPECT_EQ(visited, "0,1,3,3,7,9,12,");
    const int key = 9;
    auto byIndex = [](const void* item, const void* k) { return Index(item) - *static_cast<const int*>(k); };
    EXPECT_EQ(UTIL_PtrArrayContains(a, &key, byIndex), 1u);
    // 4 lies between the stored 3 and 7, so the comparison gives both signs but never zero.
    const int missing = 4;
    EXPECT_EQ(UTIL_PtrArrayContains(a, &missing, byIndex), 0u);
    UTIL_PtrArrayDestroy(a);
}

TEST_F(UtilContainers, NullArraysAreReported) {
    EXPECT_EQ(UTIL_PtrArrayCount(nullptr), 0);
    EXPECT_EQ(UTIL_PtrArrayFirst(nullptr), nullptr);
    EXPECT_EQ(UTIL_PtrArrayGet(nullptr, 0), nullptr);
    EXPECT_EQ(UTIL_PtrArrayPopFirst(nullptr), nullptr);
    // Even the calls that return nothing leave a report, which makes seven in all.
    UTIL_PtrArrayAdd(nullptr, Item(1));
    UTIL_PtrArrayClear(nullptr, true);
    UTIL_PtrArrayDestroy(nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 7u);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PTRARRAY_NULL);
    // Answers 0 without needing a comparator and reports under its own code, unlike the calls
    // above.
    EXPECT_EQ(UTIL_PtrArrayContains(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PTRARRAY_CONTAINS);
}

TEST_F(UtilContainersDeathTest, ReserveOnANullArrayIsAFatalStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unlike the other calls on a null array, which report and return, reserving ends the process.
    EXPECT_DEATH(UTIL_PtrArrayReserve(nullptr, 4), "");
}

}  // namespace

}  // namespace util_containers_test
