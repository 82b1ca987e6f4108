// The tagged configuration block on the NOR flash model and the key-record
// table: blocks read, skipped or refused, and the table's slot rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/board/nor_flash.h"
#include "sim/factory_image.h"
#include "storage/cfg_tagged.h"
#include "storage/fs_support.h"
#include "storage/flash.h"
#include "system/os_spine_support.h"
#include "system/syserr.h"

namespace cfg_tagged_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The image built below is 0x1000 bytes, half of this, so the region is erased separately and the
// rest reads as 0xFF.
constexpr uint32_t kRegionBytes = 0x2000;

// This offset serves both as the address for writing the flash model and as the base of the
// block's end word, which therefore holds a device offset and not one relative to the region.
uint32_t RegionStart() { return FLASH_GetRegion(CFG_TAGGED_REGION)->device_offset; }

void PutBe32(Bytes& b, uint32_t at, uint32_t v) {
    // The top byte goes first: 0x01020304 is stored as 01 02 03 04. `at()` throws if the word
    // would run past the buffer.
    for (uint32_t k = 0; k < 4; ++k) b.at(at + k) = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// A block laid out as the tools write it; the fields can be spoilt.
struct Block {
    std::string text = "QTEST";
    std::string board = "BRD";
    std::vector<std::string> names;
    Bytes typed = {CFG_RECORD_END, 0, 0, 0};
    int64_t end = -1;  // offset of the end in the region; -1: just after the typed records
    bool tag = true;

    // Key record of 28 bytes: type at 0, the key bytes 0xA0 to 0xAF at 4 to 19, the id big-endian
    // at 20 to 23 and the kind at 24. Bytes not set stay 0.
    static Bytes Key(uint32_t id, uint8_t kind = CFG_KIND_KEY16, uint8_t type = CFG_RECORD_KEY16) {
        Bytes r(28, 0);
        r[0] = type;
        for (uint32_t k = 0; k < 16; ++k) r[4 + k] = static_cast<uint8_t>(0xA0 + k);
        PutBe32(r, 20, id);
        r[24] = kind;
        return r;
    }

    // Each part starts on a 4-byte boundary after the terminator of the text before it. With the
    // default fields the text is at 12, the end word at 20, the board text at 27, the name count
    // at 32 and the typed records at 36; a key record there puts the end at 64.
    Bytes Build() const {
        Bytes b(0x1000, 0);
        if (tag) {
            for (uint32_t k = 0; k < 3; ++k) PutBe32(b, 4 * k, CFG_TAG_WORDS[k]);
        }
        // The copy stops at 20 bytes but the offsets below use the full length. 19 characters
        // leave a zero at byte 31; 20 fill the field and leave no terminator inside it.
        std::memcpy(&b[12], text.data(), std::min<size_t>(text.size(), 20));
        // Adding 16 covers the start at 12, the terminator and the rounding up: 5 characters give
        // 21, cut to 20.
        const uint32_t a = (static_cast<uint32_t>(text.size()) + 16) & ~3u;
        // Three zero bytes precede the characters. The field takes 17 bytes, so 16 characters are
        // the longest that keep a terminator.
        std::memcpy(&b[a + 4 + 3], board.data(), std::min<size_t>(board.size(), 17));
        const uint32_t bpos = (a + 8 + 3 + static_cast<uint32_t>(board.size())) & ~3u;
        b[bpos] = static_cast<uint8_t>(names.size());
        uint32_t p = bpos + 4;
        for (const std::string& n : names) {
            std::memcpy(&b[p + 3], n.data(), std::min<size_t>(n.size(), 17));
            // An entry takes 3 bytes, its characters and a terminator, rounded up to 4: "A" at 36
            // moves the next entry to 44.
            p = (p + 4 + 3 + static_cast<uint32_t>(n.size())) & ~3u;
        }
        std::memcpy(&b[p], typed.data(), typed.size());
        const uint32_t end_offset = end >= 0 ? static_cast<uint32_t>(end) : p + static_cast<uint32_t>(typed.size());
        PutBe32(b, a, RegionStart() + end_offset);
        return b;
    }
};

struct Outcome {
    bool stopped;
    uint32_t records;
    uint32_t key_id;
    Bytes key;
};

// Writes the region (erased, then the image) and reads it in a bare boot.
Outcome ReadBlock(const Bytes& image) {
    spine::MapRam();
    plat::NorFlash* nor = plat::MappedNorFlash();
    const Bytes erased(kRegionBytes, 0xFF);
    nor->PokeBytes(RegionStart(), erased.data(), kRegionBytes);
    nor->PokeBytes(RegionStart(), image.data(), static_cast<uint32_t>(image.size()));
    // The count read after the run must belong to this run alone, as exactly one crash is what
    // counts as a stop.
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        FLASH_Init();
        CFG_ClearKeyRecords();
        CFG_ReadTaggedBlock();
        plat::RequestStop();
    });
    Outcome o{end == plat::RunEnd::kResetEntry && spine::Crash().count == 1, 0, 0, {}};
    for (uint32_t k = 0; k < CFG_KEY_SLOTS; ++k) o.records += CFG_GetKeySlots()[k].used;
    // The id becomes 0 when no 16-byte key is found. The bytes are taken from slot 0, which holds
    // the key because the table was cleared and the images used here carry one record at most.
    if (CFG_FindKey16(&o.key_id)) {
        const CFG_KeyRecord* s = CFG_GetKeySlots();
        o.key.assign(s[0].data, s[0].data + s[0].length);
    }
    return o;
}

TEST(CfgTaggedBlock, ReadsSkipsOrStops) {
    Bytes key16;
    for (uint32_t k = 0; k < 16; ++k) key16.push_back(static_cast<uint8_t>(0xA0 + k));
    const struct {
        const char* name;
        std::function<void(Block&)> edit;
        bool stopped;
        uint32_t key_id;  // 0: no record
    } cases[] = {
        {"end record", [](Block&) {}, false, 0},
        {"key record", [](Block& b) { b.typed = Block::Key(0x01020304); }, false, 0x01020304},
        {"named entries skipped", [](Block& b) {
             // The lengths 1, 11 and 16 test the rounding: the entries start at 36, 44 and 60, and
             // the key record at 80. If one step is miscounted, the key is not found.
             b.names = {"A", "SECOND NAME", "QQQQQQQQQQQQQQQQ"};
             b.typed = Block::Key(77);
         }, false, 77},
        {"text of 19 characters", [](Block& b) { b.text = std::string(19, 'Q'); b.typed = Block::Key(5); }, false, 5},
        {"missing tag", [](Block& b) { b.tag = false; b.typed = Block::Key(9); }, false, 0},
        {"another first letter", [](Block& b) { b.text = "XTEST"; b.typed = Block::Key(9); }, false, 0},
        {"end = region end: no typed records read", [](Block& b) {
             // A well-formed key is in place, so an empty table shows that the end word decides
             // whether it is read.
             b.typed = Block::Key(9);
             b.end = kRegionBytes;
         }, false, 0},
        {"end before the typed records", [](Block& b) { b.typed = Block::Key(9); b.end = 8; }, false, 0},
        {"unterminated text", [](Block& b) { b.text = std::string(20, 'Q'); }, true, 0},
        {"unterminated board text", [](Block& b) { b.board = std::string(17, 'B'); }, true, 0},
        {"unterminated named entry", [](Block& b) { b.names = {"ok", std::string(17, 'N')}; }, true, 0},
        {"end outside the region", [](Block& b) { b.end = kRegionBytes + 2; }, true, 0},
        {"unknown record type", [](Block& b) { b.typed = Block::Key(9, 1, 5); }, true, 0},
        {"key of another kind", [](Block& b) { b.typed = Block::Key(9, 2); }, true, 0},
    };
    for (const auto& c : cases) {
        Block b;
        c.edit(b);
        const Outcome o = ReadBlock(b.Build());
        EXPECT_EQ(o.stopped, c.stopped) << c.name;
        // A stopped read was cut short, so what the table holds then is not checked.
        if (c.stopped) continue;
        EXPECT_EQ(o.records, c.key_id != 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(o.key_id, c.key_id) << c.name;
        if (c.key_id != 0) {
            EXPECT_EQ(o.key, key16) << c.name;
        }
    }
}

TEST(CfgTaggedBlock, FactoryBlockReadsWithoutARecordOrReport) {
    // Clears earlier reports, so the count of 0 below speaks for this read.
    SYSERR_ResetForTest();
    const Outcome o = ReadBlock(sim::TaggedBlockImage());
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.records, 0u);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

// ---- the table

bool RunTable(std::function<void()> fn) {
    // The function given to Boot captures nothing, so the caller's function has to reach it
    // through a static.
    static std::function<void()> run;
    run = std::move(fn);
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        run();
        plat::RequestStop();
    });
    return end == plat::RunEnd::kResetEntry && spine::Crash().count == 1;
}

TEST(CfgKeyRecords, SameIdReplacesInPlaceAndAFifthIsRefused) {
    CFG_ClearKeyRecords();
    // The two keys differ in length as well as content, so a replacement that kept the old length
    // or kind would show.
    const uint8_t a[4] = {1, 2, 3, 4}, b[2] = {9, 8};
    EXPECT_TRUE(CFG_StoreKeyRecord(3, 10, a, 4));
    EXPECT_TRUE(CFG_StoreKeyRecord(3, 11, a, 4));
    EXPECT_TRUE(CFG_StoreKeyRecord(4, 10, b, 2));  // replaces slot 0
    const CFG_KeyRecord* s = CFG_GetKeySlots();
    EXPECT_EQ(s[0].id, 10u);
    EXPECT_EQ(s[0].kind, 4);
    EXPECT_EQ(s[0].length, 2);
    EXPECT_EQ(s[2].used, 0);
    uint8_t out[CFG_KEY_BYTES] = {};
    EXPECT_EQ(CFG_GetKeyRecord(10, out), 2u);
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(CFG_StoreKeyRecord(3, 12, a, 4));
    EXPECT_TRUE(CFG_StoreKeyRecord(3, 13, a, 4));
    EXPECT_FALSE(CFG_StoreKeyRecord(3, 14, a, 4));  // a fifth new id
    EXPECT_TRUE(CFG_StoreKeyRecord(3, 13, b, 2));   // an existing one still replaces
    EXPECT_FALSE(CFG_HasKeyRecords());              // kinds 3 and 4 only
}

TEST(CfgKeyRecords, FindKey16AndHasKeyRecordsLookAtKindAndLength) {
    CFG_ClearKeyRecords();
    // Starts non-zero to show that a failed search writes 0 to the id.
    uint32_t id = 99;
    EXPECT_FALSE(CFG_FindKey16(&id));
    EXPECT_EQ(id, 0u);
    const uint8_t key[16] = {};
    EXPECT_TRUE(CFG_StoreKeyRecord(1, 20, key, 8));  // kind 1 of 8 bytes: not a 16-byte key
    EXPECT_TRUE(CFG_HasKeyRecords());
    EXPECT_FALSE(CFG_FindKey16(&id));
    EXPECT_TRUE(CFG_StoreKeyRecord(2, 21, key, 16));  // kind 2
    EXPECT_FALSE(CFG_FindKey16(&id));
    EXPECT_TRUE(CFG_StoreKeyRecord(1, 22, key, 16));
    EXPECT_TRUE(CFG_FindKey16(&id));
    EXPECT_EQ(id, 22u);
    // Without the clear, the kind 1 records would already make the check below true, and kind 2
    // would not be tested by itself.
    CFG_ClearKeyRecords();
    EXPECT_TRUE(CFG_StoreKeyRecord(2, 23, key, 16));
    EXPECT_TRUE(CFG_HasKeyRecords());
}

TEST(CfgKeyRecords, OversizeRecordAndUnknownIdStop) {
    // One byte over the limit stops, and exactly CFG_KEY_BYTES in the next run does not; together
    // they pin the boundary.
    EXPECT_TRUE(RunTable([] {
        CFG_ClearKeyRecords();
        uint8_t data[CFG_KEY_BYTES + 1] = {};
        CFG_StoreKeyRecord(3, 1, data, sizeof data);
    }));
    EXPECT_FALSE(RunTable([] {
        CFG_ClearKeyRecords();
        uint8_t data[CFG_KEY_BYTES] = {};
        CFG_StoreKeyRecord(3, 1, data, sizeof data);
    }));
    EXPECT_TRUE(RunTable([] {
        CFG_ClearKeyRecords();
        uint8_t out[CFG_KEY_BYTES];
        CFG_GetKeyRecord(5, out);
    }));
}

}  // namespace

namespace {

// At namespace scope so that the function passed to SystemBoot can write it without a capture.
uint32_t g_started_key_id;

// The start-up reads the block in the "DATABASE task" init: a key in region 1
// is in the table once the tasks run.
TEST(CfgTaggedBlock, StartUpLoadsTheBlocksKey) {
    spine::MapRam();
    Block b;
    b.typed = Block::Key(0x0BADCAFE);
    const Bytes image = b.Build();
    const Bytes erased(kRegionBytes, 0xFF);
    plat::NorFlash* nor = plat::MappedNorFlash();
    nor->PokeBytes(RegionStart(), erased.data(), kRegionBytes);
    nor->PokeBytes(RegionStart(), image.data(), static_cast<uint32_t>(image.size()));
    g_started_key_id = 0;
    const plat::RunEnd end = fstest::SystemBoot([] { CFG_FindKey16(&g_started_key_id); });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(g_started_key_id, 0x0BADCAFEu);
    // Erases the region again so that the key does not remain in flash after this test.
    nor->PokeBytes(RegionStart(), erased.data(), kRegionBytes);
}

}  // namespace

}  // namespace cfg_tagged_test
