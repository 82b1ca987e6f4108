// Block maps, hole lists, the range merge and the transfer record with its
// map file: geometry, the hole scan and its limit, index checks that keep a
// server's hole list inside the map, the map file's bytes, and damaged map
// files refused instead of trusted.
#include "otap/otap_blockmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "otap/otap_file.h"
#include "storage/fs_api_support.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace otap_blockmap_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies a list into a vector so that gtest can compare and print it. A null list gives an empty
// vector, and the caller still owns the nodes.
Ranges ToVector(const OTAP_BlockRange* list) {
    Ranges v;
    for (; list != nullptr; list = list->next) v.emplace_back(list->first, list->last);
    return v;
}

// Builds a linked list in the order given; an empty vector gives null. The caller must free the
// list or pass it to a call that takes it over.
OTAP_BlockRange* FromVector(const Ranges& v) {
    OTAP_BlockRange* head = nullptr;
    OTAP_BlockRange** tail = &head;
    for (const auto& r : v) {
        *tail = OTAP_RangeNew(r.first, r.second);
        // The tail points at the link to fill next, at first the head itself, so the first node
        // needs no special case.
        tail = &(*tail)->next;
    }
    return head;
}

// Searches the recent system errors for a code. Entries stay until SYSERR_ResetForTest, so a test
// that expects no report has to reset first.
bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Clears the recorded errors before the body, so Reported sees only what that body caused, and
// turns a fatal stop into a test failure.
template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        SYSERR_ResetForTest();
        body();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A map of `blocks` with the listed blocks present.
OTAP_BlockMap* MapWith(uint32_t blocks, const std::vector<uint32_t>& present) {
    // A new map starts with its blocks missing, and each Set below lowers the missing count by
    // one.
    OTAP_BlockMap* m = OTAP_BlockMapNew(blocks);
    for (uint32_t i : present) OTAP_BlockMapSet(m, i);
    return m;
}

// Block i is bit i % 32 of word i / 32. With 33 blocks the second word has a single used bit,
// which exposes mistakes at the word boundary and in the unused bits.
TEST(OtapBlockMap, GeometrySetClearAndFirstMissing) {
    OnBoard([] {
        OTAP_BlockMap* m = OTAP_BlockMapNew(33);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->missing, 33u);
        OTAP_BlockMapSet(m, 32);
        EXPECT_EQ(m->words[0], 0u);
        EXPECT_EQ(m->words[1], 1u) << "block 32 is bit 0 of the second word";
        OTAP_BlockMapSet(m, 32);
        // The count follows real changes of a bit, not calls; otherwise repeated blocks would make
        // a transfer look complete too early.
        EXPECT_EQ(m->missing, 32u) << "setting a present block twice";
        OTAP_BlockMapClear(m, 5);
        EXPECT_EQ(m->missing, 32u) << "clearing a missing block";
        // Starts at a value that is no block of this map, so the 0 checked below must have been
        // written by the call.
        uint32_t i = 99;
        EXPECT_TRUE(OTAP_BlockMapFirstMissing(m, &i));
        EXPECT_EQ(i, 0u);
        OTAP_BlockMapSetAll(m);
        EXPECT_EQ(m->missing, 0u);
        // The 31 unused bits of the second word must not be taken for missing blocks.
        EXPECT_FALSE(OTAP_BlockMapFirstMissing(m, &i));
        EXPECT_EQ(i, 0u);
        OTAP_BlockMapClear(m, 32);
        EXPECT_TRUE(OTAP_BlockMapFirstMissing(m, &i));
        // The scan has to pass a full first word and go on into the second.
        EXPECT_EQ(i, 32u) << "only the last block missing";
        OTAP_BlockMap* copy = OTAP_BlockMapCopy(m);
        EXPECT_EQ(copy->missing, 1u);
        EXPECT_FALSE(OTAP_BlockMapTest(copy, 32));
        EXPECT_TRUE(OTAP_BlockMapTest(copy, 31));
        // The copy has its own storage: both maps are freed, one after the other.
        OTAP_BlockMapFree(copy);
        OTAP_BlockMapFree(m);
        // 1048576 blocks are refused with a report and a null result, so a caller has to check for
        // null.
        EXPECT_EQ(OTAP_BlockMapNew(0x100000), nullptr);
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_TOO_MANY_BLOCKS));
    });
}

// The limit is compared after a hole is closed, so limit n gives up to n + 1 holes. In the
// alternating case limit 2 returns 0, 2 and 4 and leaves out 6. A hole that reaches the end of the
// map is closed at the last block, as in 2 to 39, which also crosses a word boundary.
TEST(OtapBlockMap, HoleScanAndItsLimit) {
    OnBoard([] {
        const struct {
            const char* what;
            uint32_t blocks;
            std::vector<uint32_t> present;
            uint32_t limit;
            Ranges holes;
        } cases[] = {
            {"3 and 7 present", 10, {3, 7}, 10, {{0, 2}, {4, 6}, {8, 9}}},
            {"limit 0 stops after the first closed", 10, {3, 7, 8, 9}, 0, {{0, 2}}},
            {"limit 1", 10, {3, 7, 8, 9}, 1, {{0, 2}, {4, 6}}},
            {"the last range open to the end", 40, {0, 1}, 0, {{2, 39}}},
            {"full map", 5, {0, 1, 2, 3, 4}, 10, {}},
            {"empty map", 5, {}, 10, {{0, 4}}},
            {"alternating, limit 2", 8, {1, 3, 5, 7}, 2, {{0, 0}, {2, 2}, {4, 4}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            OTAP_BlockMap* m = MapWith(c.blocks, c.present);
            OTAP_BlockRange* holes = OTAP_BlockMapHoles(m, c.limit);
            // The comparison covers order as well as content: holes come in ascending block order
            // with both ends included.
            EXPECT_EQ(ToVector(holes), c.holes);
            OTAP_RangeFreeList(holes);
            OTAP_BlockMapFree(m);
        }
        EXPECT_EQ(OTAP_BlockMapHoles(nullptr, 1), nullptr);
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_HOLES_NO_MAP));
        // A map of zero blocks has no words to scan; it also gives null, but under a different
        // error code than a null map.
        OTAP_BlockMap* none = OTAP_BlockMapNew(0);
        EXPECT_EQ(OTAP_BlockMapHoles(none, 1), nullptr);
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_HOLES_NO_WORDS));
        OTAP_BlockMapFree(none);
    });
}

// A hole list from the server clears blocks; entries beyond the map are
// reported and leave it alone.
TEST(OtapBlockMap, IndexChecksKeepAServersListInsideTheMap) {
    // The cases start from a full map of ten blocks, so the missing count equals the blocks
    // cleared. Ranges 2 to 4 and 8 to 9 clear 3 + 2 = 5, while 8 to 200 clears only 8 and 9 and is
    // reported. A last block of 0xFFFFFFFF is the largest uint32_t: a plain loop up to and
    // including it would not end, so the work must stop at the map's end.
    OnBoard([] {
        const struct {
            const char* what;
            Ranges list;
            uint32_t missingAfter;
            bool reported;
        } cases[] = {
            {"inside", {{2, 4}, {8, 9}}, 5, false},
            {"last block", {{9, 9}}, 1, false},
            {"past the end", {{8, 200}}, 2, true},
            {"wholly beyond", {{10, 0xFFFFFFFF}}, 0, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Without this, a report from an earlier case would satisfy or spoil the check of the
            // next one.
            SYSERR_ResetForTest();
            OTAP_BlockMap* m = OTAP_BlockMapNew(10);
            OTAP_BlockMapSetAll(m);
            OTAP_BlockRange* list = FromVector(c.list);
            OTAP_BlockMapClearRanges(m, list);
            OTAP_RangeFreeList(list);
            EXPECT_EQ(m->missing, c.missingAfter);
            EXPECT_EQ(Reported(OTAP_ERR_MAP_CLEAR_RANGES_INDEX), c.reported);
            OTAP_BlockMapFree(m);
        }
        SYSERR_ResetForTest();
        OTAP_BlockMap* m = OTAP_BlockMapNew(10);
        // Index 10 is one past the last block but still inside the first 32-bit word, so the check
        // has to use the block count, not the number of words.
        OTAP_BlockMapSet(m, 10);
        OTAP_BlockMapClear(m, 11);
        // An index outside the map reads as not present, besides being reported.
        EXPECT_FALSE(OTAP_BlockMapTest(m, 12));
        EXPECT_EQ(m->missing, 10u);
        EXPECT_EQ(m->words[0], 0u);
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_SET_INDEX));
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_CLEAR_INDEX));
        EXPECT_TRUE(Reported(OTAP_ERR_MAP_TEST_INDEX));
        OTAP_BlockMapFree(m);
    });
}

// An inserted range joins a range it overlaps, and nothing is joined a second time. Inserting 5 to
// 15 stretches 0 to 10 into 0 to 15, and 12 to 20 stays although the two now overlap. Code that
// reads such a list must therefore accept overlapping ranges.
TEST(OtapBlockMap, RangeMerge) {
    OnBoard([] {
        const struct {
            Ranges insert, list, merged;
        } cases[] = {
            {{{5, 15}}, {{0, 10}, {12, 20}}, {{0, 15}, {12, 20}}},  // overlaps after a merge stay
            {{{11, 11}}, {{0, 10}, {12, 20}}, {{0, 10}, {11, 11}, {12, 20}}},  // touching stays apart
            {{{3, 4}}, {}, {{3, 4}}},
            {{{0, 2}, {6, 7}}, {{4, 5}}, {{0, 2}, {4, 5}, {6, 7}}},  // disjoint lists pass unchanged
        };
        for (const auto& c : cases) {
            // The call takes over both input lists, so only the result is freed; freeing an input
            // as well would release nodes twice.
            OTAP_BlockRange* out = OTAP_RangeInsert(FromVector(c.insert), FromVector(c.list));
            EXPECT_EQ(ToVector(out), c.merged);
            OTAP_RangeFreeList(out);
        }
    });
}

// ---- the map file

void BootMounted(std::function<void()> body) {
    // Each test starts on a fresh device, so map files from an earlier test are not found.
    fstest::FreshDevice();
    // The run has to end by a normal stop; the crash record is checked separately, and its code is
    // printed in hexadecimal.
    ASSERT_EQ(fstest::BootMounted(std::move(body)), plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// Returns the bytes a record would have as a map file. The writer produces a chain of pieces,
// which is flattened into one heap block and copied, so both the block and the chain are freed
// here.
Bytes Serialise(const OTAP_TransferRecord* r) {
    OTAP_ByteChain chain{};
    EXPECT_TRUE(OTAP_TransferWrite(r, &chain));
    uint8_t* flat = OTAP_ChainFlatten(&chain);
    Bytes out(flat, flat + chain.length);
    OS_Free(flat);
    OTAP_ChainFree(&chain);
    return out;
}

// Writes bytes as a file and reads a record from it.
OTAP_TransferRecord* ReadBack(const Bytes& file) {
    // Removes the file of the previous call, so a shorter one cannot keep its tail. The result is
    // not checked because the first call finds nothing to delete.
    fstest::Delete("ru/t/00000001.map");
    EXPECT_EQ(fstest::Create("ru/t/00000001.map"), 0u);
    // An empty input leaves a file of length zero, which is one of the damaged cases.
    if (!file.empty()) {
        EXPECT_EQ(fstest::Write("ru/t/00000001.map", 0, file), 0u);
    }
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, "ru/t/00000001.map"), 0u);
    // The result is null for a refused file. A record belongs to the caller and stays usable after
    // the handle is closed.
    OTAP_TransferRecord* r = OTAP_TransferRead(h);
    FS_Close(&h);
    return r;
}

TEST(OtapTransferRecord, MapFileBytesAndRoundTrip) {
    BootMounted([] {
        OTAP_TransferRecord* r = OTAP_TransferNew(0xA1B2C3D4, 0x123456, 7, 172, 100);
        // Four of 100 blocks are present, which leaves the 96 missing that appear in the file.
        for (uint32_t i : {0u, 1u, 33u, 99u}) OTAP_TransferSetPresent(r, i);
        const Bytes file = Serialise(r);
        // An 18-byte head, two 4-byte counts, and four words, since 100 blocks need four times 32
        // bits.
        ASSERT_EQ(file.size(), 42u) << "18 + 8 + 16";
        // Numbers are stored with the high byte first. Blocks 0 and 1 give the first word 3, block
        // 33 is bit 1 of the second word (2), and block 99 is bit 3 of the fourth (8). The block
        // count appears twice, at offsets 4 and 18, which lets the reader compare them.
        const Bytes expect{0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 100, 0, 172, 0, 0x12, 0x34, 0x56,  // SUFI, blocks, size, T
                           0, 0, 0, 7,                                                     // peer id
                           0, 0, 0, 100, 0, 0, 0, 96,                                      // blocks, missing
                           0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8};                // the words
        EXPECT_EQ(file, expect);
        OTAP_TransferRecord* back = ReadBack(file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(OTAP_TransferSufi(back), 0xA1B2C3D4u);
        EXPECT_EQ(OTAP_TransferBlockSize(back), 172u);
        EXPECT_EQ(OTAP_TransferBlocks(back), 100u);
        EXPECT_EQ(OTAP_TransferMissing(back), 96u);
        EXPECT_EQ(OTAP_TransferAddress(back), 0x123456u);
        EXPECT_EQ(OTAP_TransferPeerId(back), 7u);
        // Writing the record again compares the whole file, including fields the getters above do
        // not show.
        EXPECT_EQ(Serialise(back), file);
        OTAP_TransferFree(back);
        OTAP_TransferFree(r);
    });
}

// Damaged map files give no record (the transfer starts with an empty map)
// instead of a huge allocation, a read past the end or a map that claims
// blocks present that are not; a wrong missing count is recounted.
TEST(OtapTransferRecord, DamagedMapFilesAreRefused) {
    BootMounted([] {
        // One of 100 blocks is present, so a correct read gives 99 missing, and block 0 is the
        // first of them.
        OTAP_TransferRecord* r = OTAP_TransferNew(1, 2, 3, 64, 100);
        OTAP_TransferSetPresent(r, 5);
        const Bytes good = Serialise(r);
        OTAP_TransferFree(r);
        // Returns a changed copy and leaves the good bytes alone. Offset 4 is the block count in
        // the head, 18 its repetition and 22 the stored missing count.
        auto with = [&](uint32_t at, std::initializer_list<uint8_t> bytes) {
            Bytes b = good;
            std::copy(bytes.begin(), bytes.end(), b.begin() + at);
            return b;
        };
        // The counts and the length must agree, or the file is refused. The stored missing count
        // is different: it can be worked out from the words, so a 0 there is corrected to 99 and
        // the record is kept.
        const struct {
            const char* what;
            Bytes file;
            bool read;
            uint32_t missing;
        } cases[] = {
            {"good", good, true, 99},
            {"repeated count 0xFFFFFFFF", with(18, {0xFF, 0xFF, 0xFF, 0xFF}), false, 0},
            {"both counts huge", with(4, {0x00, 0x10, 0x00, 0x00}) , false, 0},
            {"repeated count differs", with(18, {0, 0, 0, 101}), false, 0},
            {"cut short", Bytes(good.begin(), good.end() - 1), false, 0},
            {"head only", Bytes(good.begin(), good.begin() + 18), false, 0},
            {"empty", Bytes{}, false, 0},
            {"stored missing 0 with blocks missing", with(22, {0, 0, 0, 0}), true, 99},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            OTAP_TransferRecord* back = ReadBack(c.file);
            EXPECT_EQ(back != nullptr, c.read);
            if (back != nullptr) {
                EXPECT_EQ(OTAP_TransferMissing(back), c.missing);
                uint32_t first = 0;
                EXPECT_TRUE(OTAP_TransferFirstMissing(back, &first));
                // Only block 5 is present, so the first missing block is 0, even where the file
                // claimed that nothing was missing.
                EXPECT_EQ(first, 0u);
            }
            // Also reached with null after a refused file, so OTAP_TransferFree has to accept
            // null.
            OTAP_TransferFree(back);
        }
    });
}

}  // namespace

}  // namespace otap_blockmap_test
