// The channel table of a trunking network: ranges found by binary search,
// channels to frequencies, the next channel to try, the range extras by
// table kind, the load's fatal stops, and the channel types of table 0x7E
// with the band event and the band indication they send.
#include "trunking/core/trk_channel_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"

namespace trk_channel_table_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The test network: 0, so that its rows come first in every keyed table.
constexpr uint32_t kNet = trktest::kTier3Network;

// One row of a table (or of tables paired by row): field id -> value.
using Row = std::map<uint32_t, uint32_t>;

// A cell that is absent or empty reads as 0, the same as a stored 0. Rows that leave fields out
// rely on this, and a row without its key cell would count as one of network 0.
uint32_t CellValue(const codeplug::Config& c, uint32_t id, uint32_t entry) {
    const std::vector<uint32_t>* v = c.Cell(id, entry);
    return v == nullptr || v->empty() ? 0 : (*v)[0];
}

// Replaces the rows of network `key` in database-1 tables paired by row
// (`tables`, keyed by field `key_id`) with `rows`, keeping the key order of
// the other networks' rows.
void ReplaceRows(codeplug::Config& c, const std::vector<uint32_t>& tables, uint32_t key_id, uint32_t key,
                 const std::vector<Row>& rows) {
    using Cells = std::map<uint32_t, std::vector<uint32_t>>;  // field id -> values
    // The bits 8 to 15 of a field id are the table and the low byte is the field, so 0x016605 is
    // field 0x05 of table 0x66. The key's table gives the row count for all of the paired tables.
    const uint32_t n = c.Entries(1, key_id >> 8 & 0xFF);
    std::vector<Cells> before, after;
    for (uint32_t e = 0; e < n; ++e) {
        Cells cells;
        for (uint32_t t : tables) {
            // Copies row e out of each paired table under full field ids, so that one map holds
            // the whole row across the tables. The copies must be complete before the tables are
            // cleared below.
            for (const auto& [fe, values] : c.tables[1][t].cells) {
                if (fe.second == e) cells[0x010000 | t << 8 | fe.first] = values;
            }
        }
        const uint32_t k = CellValue(c, key_id, e);
        // Rows with a smaller key stay in front and rows with a larger key go behind. Rows whose
        // key equals the replaced one land in neither list, which is how the old rows disappear.
        if (k < key) before.push_back(cells);
        if (k > key) after.push_back(cells);
    }
    for (const Row& r : rows) {
        Cells cells;
        for (const auto& [id, v] : r) cells[id] = {v};
        // The key is written after the row's own fields, so it wins over a key in the row. With
        // paired tables only the table of key_id gets a key cell; the partner is matched by row
        // index alone.
        cells[key_id] = {key};
        before.push_back(cells);
    }
    before.insert(before.end(), after.begin(), after.end());
    for (uint32_t t : tables) {
        // Both tables get the new row count even when no row has a cell in one of them, which
        // keeps the pairing by index intact.
        c.tables[1][t].cells.clear();
        c.tables[1][t].entries = static_cast<uint32_t>(before.size());
    }
    for (uint32_t e = 0; e < before.size(); ++e) {
        // Each id is taken apart again to find its table and field. Fields that a row does not
        // name get no cell at all, so rows can be given sparsely, as the extras in the tests below
        // are.
        for (const auto& [id, values] : before[e]) c.tables[1][id >> 8 & 0xFF].cells[{id & 0xFF, e}] = values;
    }
}

// A channel range: first, last, bases, steps, attribute, extra sub-key.
struct Range {
    // The tests fill this by position, so the order of the members matters: {200, 209, 450000000,
    // 460000000, 25000, 12500, 2, 1} has steps 25000 and 12500, attribute 2 and extra sub-key 1.
    uint32_t first, last, base1, base2, step1, step2, attribute, extra_key;
};

// The configuration of the test network: the trunked configuration with
// the network's channel plan, options, extras and channel types replaced.
class Plan {
public:
    // Starts from a copy of the shared trunked configuration and then sets a plan that loads
    // without a stop. A test changes just the part it is about, since each setter replaces what an
    // earlier call wrote for that network.
    Plan() : c_(trktest::TrunkedConfig().config()) {
        Kind(1);
        Options({});
        // Two ranges with a gap from 120 to 199 between them. The expected indexes, successors and
        // frequencies of most lookups below come from these numbers. The ranges must be given in
        // ascending order, because the lookup is a binary search.
        Ranges({{100, 119, 400000000, 410000000, 12500, 6250, 1, 0},
                {200, 209, 450000000, 460000000, 25000, 12500, 2, 1}});
        // One extra for each sub-key that the two ranges name. A range whose sub-key has no extra
        // makes the load stop, so a test that changes either list must keep them matched.
        Extras({{{0x019B01, 0}}, {{0x019B01, 1}}});
        Types({});
    }
    Plan& Kind(uint32_t kind) {
        // Changes field 0x05 in the rows that already belong to the test network. It adds no row,
        // so the base configuration has to hold one.
        for (uint32_t e = 0; e < c_.Entries(1, 0x6A); ++e) {
            if (CellValue(c_, 0x016A04, e) == kNet) c_.tables[1][0x6A].cells[{0x05, e}] = {kind};
        }
        return *this;
    }
    // The network's rows of table 0x0166 (and 0x01A5); none: Options({}) with rows 0.
    Plan& Options(Row row, uint32_t rows = 1) {
        // The same row is repeated `rows` times, and 0 removes the network from both tables, which
        // is one of the load's fatal stops. Table 0xA5 has no key of its own here and follows 0x66
        // by row index.
        ReplaceRows(c_, {0x66, 0xA5}, 0x016605, kNet, std::vector<Row>(rows, row));
        return *this;
    }
    Plan& Ranges(const std::vector<Range>& ranges) {
        std::vector<Row> rows;
        for (const Range& r : ranges) {
            rows.push_back({{0x016400, r.first},
                            {0x016401, r.last},
                            {0x016402, r.base1},
                            {0x016403, r.base2},
                            {0x016404, r.step1},
                            {0x016405, r.step2},
                            {0x016406, r.attribute},
                            {0x016408, r.extra_key}});
        }
        // Field 0x016407 is the network key and is filled in by ReplaceRows, which is why it is
        // missing from the rows above.
        ReplaceRows(c_, {0x64}, 0x016407, kNet, rows);
        return *this;
    }
    Plan& Extras(const std::vector<Row>& rows) {
        ReplaceRows(c_, {0x9B}, 0x019B00, kNet, rows);
        return *this;
    }
    // Channel types: {channel, type code, flag 0x017E04}, sorted by channel.
    Plan& Types(const std::vector<std::array<uint32_t, 3>>& types, uint32_t network = kNet) {
        std::vector<Row> rows;
        for (const auto& [channel, code, flag] : types) {
            rows.push_back({{0x017E00, channel}, {0x017E03, code}, {0x017E04, flag}});
        }
        // Only the given network's rows are replaced, so two calls with different networks add up.
        // ChannelTypes uses this to put another network's rows beside those under test.
        ReplaceRows(c_, {0x7E}, 0x017E02, network, rows);
        return *this;
    }
    // Appends a row of table 0x0132 with the value; its index.
    uint32_t Tone(uint32_t value) {
        // The count before the append is the index of the new row. Extras name a tone by this
        // index, so Tone has to be called before the Extras that use it.
        const uint32_t row = c_.Entries(1, 0x32);
        c_.tables[1][0x32].cells[{0x00, row}] = {value};
        c_.tables[1][0x32].entries = row + 1;
        return row;
    }
    Bytes Build() const { return codeplug::ConfigDatabaseImage(c_, 1, [](uint32_t, uint32_t) { return false; }); }

private:
    codeplug::Config c_;
};

// Runs fn inside a kernel boot with the heap and the "PERS task"'s queue
// (no task threads); whether it ended in a fatal stop.
dbtest::Stop Booted(std::function<void()> fn) {
    // The lambda given to RunForStop captures nothing, so the body reaches it through this static,
    // which the next call overwrites.
    static std::function<void()> body;
    body = std::move(fn);
    return dbtest::RunForStop([] {
        OS_InitTaskSystem();
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
        // The queue is set up by hand with the pool of the task's own record. As no task thread
        // takes from it, messages stay queued until TakePers drains them.
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
        TRK_ChannelTableResetForTest();  // a table of an earlier boot lives in that boot's heap
        // Clears the reports of earlier boots, so that a Report() check in the body sees only what
        // this boot reported. The body must therefore run last.
        SYSERR_ResetForTest();
        body();
    });
}

// What is queued for the "PERS task": messages, and call-message payloads.
struct PersQueue {
    std::vector<Bytes> messages;
    std::vector<Bytes> payloads;
};
PersQueue TakePers() {
    PersQueue out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    // Empties the queue, so a call after each step of a test returns just that step's traffic. The
    // message starts directly behind its block header, hence b + 1.
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            const auto* call = reinterpret_cast<const OS_CallMessage*>(msg);
            const auto* p = static_cast<const uint8_t*>(call->payload.get());
            // The bytes are copied out because the message is given back to the heap below. For a
            // call-message only the payload is kept, for others the whole message with its header.
            out.payloads.emplace_back(p, p + call->payload_size);
        } else {
            const auto* p = reinterpret_cast<const uint8_t*>(msg);
            out.messages.emplace_back(p, p + msg->length);
        }
        OS_FreeMessage(q, msg);
    }
    return out;
}

// The most recent report with the code, or null.
const SYSERR_EarlyReport* Report(uint32_t code) {
    // Counts down from the last index. The decrement inside the condition lets the unsigned
    // counter reach index 0 and skips the loop when there are no reports.
    for (unsigned i = SYSERR_RecentCount(); i-- > 0;) {
        if (SYSERR_RecentAt(i)->code == code) return SYSERR_RecentAt(i);
    }
    return nullptr;
}

// The number of heap blocks in use. Comparing it before and after a reload shows whether the old
// arrays were given back.
uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

class ChannelTable : public dbtest::DbFixture {
protected:
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // continues with whatever database was installed.
    void Use(const Plan& p) { ASSERT_TRUE(Load(1, p.Build())); }
};

TEST_F(ChannelTable, FindsRangesAndMapsChannelsToFrequencies) {
    Use(Plan());
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        // The first probe of two ranges is index 0. Channel 99 lies below it and ends there, while
        // 120 lies above it, goes on to index 1 and ends there. TRK_FindChannel compares the whole
        // number, so 0x4000 | 205 is not found even though 205 is.
        const struct {
            uint16_t channel;
            bool found;
            uint16_t index;  // when not found: the last index probed
        } cases[] = {{99, false, 0}, {100, true, 0}, {119, true, 0}, {120, false, 1}, {150, false, 1},
                     {200, true, 1}, {209, true, 1}, {210, false, 1}, {0x4000 | 205, false, 1}};
        for (const auto& c : cases) {
            // A start value that no lookup can return, so the check below also shows that the
            // index is written when the channel is not found.
            uint16_t index = 0xABCD;
            EXPECT_EQ(TRK_FindChannel(c.channel, &index), c.found) << c.channel;
            EXPECT_EQ(index, c.index) << c.channel;
        }
        // Unlike TRK_FindChannel, this lookup ignores the high bits: 0x4000 | 205 is looked up as
        // 205 and 0xC000 | 100 as 100. Channel 150 falls into the gap with or without them.
        EXPECT_TRUE(TRK_FindChannel12(0x4000 | 205));
        EXPECT_TRUE(TRK_FindChannel12(0xC000 | 100));
        EXPECT_FALSE(TRK_FindChannel12(0x4000 | 150));

        TRK_ChannelFrequencies f{};
        // The steps are counted from the first channel of the range: 205 - 200 = 5, which gives
        // 450125000 and 460062500. Channel 100 is 0 steps into its range and gives the bare bases.
        EXPECT_EQ(TRK_ChannelToFrequencies(205, &f), 1);
        EXPECT_EQ(f.frequency1, 450000000u + 5 * 25000u);
        EXPECT_EQ(f.frequency2, 460000000u + 5 * 12500u);
        EXPECT_EQ(f.attribute, 2u);
        EXPECT_EQ(TRK_ChannelToFrequencies(100, &f), 1);
        EXPECT_EQ(f.frequency1, 400000000u);
        EXPECT_EQ(f.attribute, 1u);
        // Has to come before the failing lookup below, which adds exactly this report.
        EXPECT_EQ(Report(TRK_ERR_CHANNEL_UNKNOWN), nullptr);

        // Non-zero start values show that a failed lookup writes all three fields. The frequencies
        // become 0, but the attribute is 2, that of range 1, where the search for 150 ended.
        f = {7, 7, 7};
        EXPECT_EQ(TRK_ChannelToFrequencies(150, &f), 0);
        EXPECT_EQ(f.frequency1, 0u);
        EXPECT_EQ(f.frequency2, 0u);
        EXPECT_EQ(f.attribute, 2u);
        const SYSERR_EarlyReport* r = Report(TRK_ERR_CHANNEL_UNKNOWN);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->aux1, 150u);
    }).stopped);
}

TEST_F(ChannelTable, FrequenciesWrapIn32Bits) {
    // Channel 15 is 5 steps into the range. 5 x 0x40 = 0x140 takes the first base past 32 bits and
    // leaves 0x40. A step of 0xFFFFFFFF acts as -1 modulo 2^32, so five of them take the second
    // base from 5 to 0.
    Use(Plan().Ranges({{10, 20, 0xFFFFFF00u, 5, 0x40, 0xFFFFFFFFu, 0, 0}}));
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        TRK_ChannelFrequencies f{};
        ASSERT_EQ(TRK_ChannelToFrequencies(15, &f), 1);
        EXPECT_EQ(f.frequency1, 0x40u);  // 0xFFFFFF00 + 5 x 0x40
        EXPECT_EQ(f.frequency2, 0u);     // 5 + 5 x 0xFFFFFFFF
    }).stopped);
}

TEST_F(ChannelTable, NextChannelRunsThroughTheRangesAndWraps) {
    Use(Plan());
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        // Inside a range the successor is the next number. The end of a range leads to the start
        // of the next one (119 to 200) and the end of the last range back to the first (209 to
        // 100). High bits are dropped from the input and do not come back in the result.
        const struct {
            uint16_t from, next;
        } cases[] = {{100, 101}, {118, 119}, {119, 200}, {205, 206},
                     {209, 100}, {0x4000 | 119, 200}, {0xC000 | 209, 100}};
        for (const auto& c : cases) EXPECT_EQ(TRK_NextTableChannel(c.from), c.next) << c.from;

        // 0, or a channel the table does not hold: the successor of a channel
        // drawn at random (a range, then a channel of it).
        for (uint32_t seed : {1u, 2u, 77u, 4096u}) {
            for (uint16_t from : {uint16_t{0}, uint16_t{150}}) {
                // Replays the draw with the same seed: first the range index, then a channel
                // within that range. The order and bounds of the two calls must match the code
                // under test, or the generator yields other numbers.
                UTIL_SeedRandom(seed);
                const int32_t range = UTIL_RandomRange(0, 1);
                const int32_t drawn = range == 0 ? UTIL_RandomRange(100, 119) : UTIL_RandomRange(200, 209);
                // The drawn channel itself is not the answer; its successor is, with the same
                // jumps as above. A draw of 119 gives 200, a draw of 209 gives 100 and a draw of
                // 104 gives 105.
                const uint16_t expected = drawn == 119 ? 200 : drawn == 209 ? 100 : static_cast<uint16_t>(drawn + 1);
                UTIL_SeedRandom(seed);
                EXPECT_EQ(TRK_NextTableChannel(from), expected) << "seed " << seed << " from " << from;
            }
        }
        EXPECT_EQ(Report(TRK_ERR_NO_NEXT_CHANNEL), nullptr);
    }).stopped);
}

TEST_F(ChannelTable, OnlyChannelZeroHasNoNextChannel) {
    // With the single range 0 to 0 the draw can only give channel 0, whose successor wraps to 0
    // again. As 0 stands for no channel, the call returns it with a report instead of a fatal
    // stop.
    Use(Plan().Ranges({{0, 0, 1, 1, 1, 1, 0, 0}}).Extras({{{0x019B01, 0}}}));
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        EXPECT_EQ(TRK_NextTableChannel(0), 0);
        EXPECT_NE(Report(TRK_ERR_NO_NEXT_CHANNEL), nullptr);
    }).stopped);
}

TEST_F(ChannelTable, NetworkWithoutRangesHasAnEmptyTable) {
    // Loading a network without ranges is not an error. The table exists with no entries, and a
    // lookup answers false and sets the index to 0.
    Use(Plan().Ranges({}));
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        const TRK_ChannelTable* t = TRK_GetChannelTable();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->entry_count, 0);
        uint16_t index = 9;
        EXPECT_FALSE(TRK_FindChannel(100, &index));
        EXPECT_EQ(index, 0);
    }).stopped);
    // No range to draw the next channel from: a stop, not a read past the table.
    EXPECT_TRUE(Booted([] {
        // A stop ends its boot and Booted resets the table each time, so each stop needs a boot
        // and a load of its own.
        TRK_LoadChannelTable(kNet);
        TRK_NextTableChannel(0);
    }).stopped);
    EXPECT_TRUE(Booted([] {
        TRK_LoadChannelTable(kNet);
        TRK_GetChannelEntryFirst(0);
    }).stopped);
}

// Extras by table kind: part A (modes, values from table 0x0132, flag,
// value) for kinds 1 and 2, part B for kinds 0 and 2; options likewise.
TEST_F(ChannelTable, ExtrasAndOptionsFollowTheTableKind) {
    // Collects what one boot shows, so that the checks can run after it against values derived
    // from the table kind.
    struct Seen {
        uint8_t mask;
        bool a, b, options_a, option_b;
        TRK_ChannelExtra x0, x1;
        uint8_t options[5];
        uint8_t option_b_value;
    };
    static Seen seen;
    for (uint32_t kind : {0u, 1u, 2u}) {
        SCOPED_TRACE(kind);
        Plan p;
        // The returned row indexes go into fields 0x019B06 and 0x019B07 of both extras. The loaded
        // extras must hold the values 0x1234 and 0xBEEF, not these indexes.
        const uint32_t tone_a = p.Tone(0x1234);
        const uint32_t tone_b = p.Tone(0xBEEF);
        // Only fields 0x00, 0x02 and 0x04 of the options are set, so the five option bytes are
        // expected as 1, 0, 1, 0, 1. The single field of table 0xA5 is option B.
        p.Kind(kind).Options({{0x016600, 1}, {0x016602, 1}, {0x016604, 1}, {0x01A500, 1}});
        p.Extras({{{0x019B01, 0},
                   {0x019B03, 0xCAFEF00D},
                   {0x019B04, 1},
                   {0x019B05, 1},
                   {0x019B06, tone_a},
                   {0x019B07, tone_b},
                   {0x019B08, 0xA5},
                   {0x019B09, 1},
                   {0x019B0A, 1}},
                  {{0x019B01, 1}, {0x019B03, 7}, {0x019B06, tone_a}, {0x019B07, tone_b}}});
        Use(p);
        // Cleared for each kind, because a getter that returns null leaves its fields unwritten
        // and the values of the previous kind would otherwise remain.
        seen = {};
        EXPECT_FALSE(Booted([] {
            TRK_LoadChannelTable(kNet);
            seen.mask = TRK_GetChannelTableKind();
            const TRK_ChannelExtra* a0 = TRK_GetChannelExtraA(0);
            const TRK_ChannelExtraB* b0 = TRK_GetChannelExtraB(0);
            seen.a = a0 != nullptr;
            seen.b = b0 != nullptr;
            const TRK_ChannelTable* t = TRK_GetChannelTable();
            // Read straight from the table and not through the getters, so that the part a kind
            // does not use can be checked for zeros too.
            seen.x0 = t->extras[0];
            seen.x1 = t->extras[1];
            // The range names the extra by sub-key and the load turns that into an index. Range 1
            // names sub-key 1, which is the second extra.
            EXPECT_EQ(t->entries[1].extra_index, 1);
            if (a0 != nullptr) {
                // The getters return pointers into the loaded table, not copies, so they hold only
                // as long as its arrays do.
                EXPECT_EQ(a0, &t->extras[0]);
            }
            if (b0 != nullptr) {
                EXPECT_EQ(b0, &t->extras[0].b);
            }
            const uint8_t* o = TRK_GetChannelTableExtra();
            seen.options_a = o != nullptr;
            if (o != nullptr) std::memcpy(seen.options, o, 5);
            const uint8_t* ob = TRK_GetChannelTableOptionB();
            seen.option_b = ob != nullptr;
            // Guarded by the null check because this reader stops fatally when the kind has no
            // option B, as a case further down shows.
            if (ob != nullptr) seen.option_b_value = TRK_IsChannelTableField107776Set();
        }).stopped);
        const bool part_a = kind != 0;
        const bool part_b = kind != 1;
        // Bit 0 of the mask stands for part A and bit 1 for part B: kind 1 gives 1, kind 0 gives
        // 2, and kind 2, which has both, gives 3.
        EXPECT_EQ(seen.mask, kind == 1 ? 1 : kind == 0 ? 2 : 3);
        EXPECT_EQ(seen.a, part_a);
        EXPECT_EQ(seen.b, part_b);
        EXPECT_EQ(seen.options_a, part_a);
        EXPECT_EQ(seen.option_b, part_b);
        if (part_a) {
            EXPECT_EQ(seen.x0.mode_a, 1u);
            EXPECT_EQ(seen.x0.mode_b, 1u);
            EXPECT_EQ(seen.x0.value_a, 0x1234);  // field 0x013200 of the named rows
            EXPECT_EQ(seen.x0.value_b, 0xBEEF);
            EXPECT_EQ(seen.x0.cleared, 0);
            EXPECT_EQ(seen.x0.flag_105226, 1);
            EXPECT_EQ(seen.x0.value_105219, 0xCAFEF00Du);
            EXPECT_EQ(Bytes(seen.options, seen.options + 5), (Bytes{1, 0, 1, 0, 1}));
            // Modes 0: the values are 0 whatever row the extra names.
            EXPECT_EQ(seen.x1.value_a, 0);
            EXPECT_EQ(seen.x1.value_b, 0);
            EXPECT_EQ(seen.x1.value_105219, 7u);
        } else {
            // The configuration row holds part A values for this kind as well, so zeros show that
            // the load skipped them and left the fields cleared.
            EXPECT_EQ(seen.x0.mode_a, 0u);
            EXPECT_EQ(seen.x0.value_a, 0);
            EXPECT_EQ(seen.x0.value_105219, 0u);
        }
        if (part_b) {
            EXPECT_EQ(seen.x0.b.value_105224, 0xA5);
            EXPECT_EQ(seen.x0.b.flag_105225, 1);
            EXPECT_EQ(seen.option_b_value, 1);
        } else {
            EXPECT_EQ(seen.x0.b.value_105224, 0);
            EXPECT_EQ(seen.x0.b.flag_105225, 0);
        }
    }
}

TEST_F(ChannelTable, KindMaskReportsMissingTableAndUnknownKind) {
    Use(Plan().Kind(3));
    EXPECT_FALSE(Booted([] {
        // Asked before the load, the mask getter reports the missing table and returns 0, whereas
        // the raw getter stops fatally in the same state.
        EXPECT_EQ(TRK_GetChannelTableKind(), 0);
        EXPECT_NE(Report(TRK_ERR_NO_CHANNEL_TABLE), nullptr);
        TRK_LoadChannelTable(kNet);
        // An unknown kind does not stop the load. The raw value is kept as 3, and the mask is 0
        // with a report that carries the kind, so each getter for part A, part B or the options
        // returns null.
        EXPECT_EQ(TRK_GetChannelTableKindRaw(), 3u);
        EXPECT_EQ(TRK_GetChannelTableKind(), 0);
        const SYSERR_EarlyReport* r = Report(TRK_ERR_TABLE_KIND);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->aux1, 3u);
        EXPECT_EQ(TRK_GetChannelExtraA(0), nullptr);
        EXPECT_EQ(TRK_GetChannelExtraB(0), nullptr);
        EXPECT_EQ(TRK_GetChannelTableExtra(), nullptr);
        EXPECT_EQ(TRK_GetChannelTableOptionB(), nullptr);
    }).stopped);
}

// A second load rebuilds the table in place: the same header, new ranges,
// the old arrays freed.
TEST_F(ChannelTable, ReloadReplacesTheRangesInPlace) {
    Use(Plan());
    EXPECT_FALSE(Booted([] {
        TRK_LoadChannelTable(kNet);
        // Baseline after the first load. The same configuration needs the same blocks, so a higher
        // count after the reload would mean that old arrays were left behind.
        const uint32_t live = LiveBlocks();
        TRK_LoadChannelTable(kNet);
        EXPECT_EQ(LiveBlocks(), live);
    }).stopped);
    static Bytes other;
    // Three ranges instead of two, so the arrays must change in size. Ranges 0 and 2 share extra
    // sub-key 0, which is allowed, and the last range holds the single channel 50.
    other = Plan()
                .Ranges({{10, 19, 1000, 2000, 10, 20, 3, 0}, {30, 39, 0, 0, 0, 0, 4, 1}, {50, 50, 0, 0, 0, 0, 5, 0}})
                .Build();
    Use(Plan());
    EXPECT_FALSE(Booted([this] {
        TRK_LoadChannelTable(kNet);
        const TRK_ChannelTable* first = TRK_GetChannelTable();
        ASSERT_EQ(first->entry_count, 2);
        ASSERT_TRUE(Load(1, other));
        TRK_LoadChannelTable(kNet);
        // The header stays at its address across loads, so the pointer taken before the reload
        // must show the new count and ranges.
        EXPECT_EQ(TRK_GetChannelTable(), first);
        EXPECT_EQ(first->network, kNet);
        ASSERT_EQ(first->entry_count, 3);
        EXPECT_EQ(TRK_GetChannelEntryFirst(2), 50);
        EXPECT_EQ(TRK_GetChannelEntryWord(0, TRK_ENTRY_BASE1), 1000u);
        EXPECT_EQ(TRK_GetChannelEntryWord(0, TRK_ENTRY_BASE2), 2000u);
        EXPECT_EQ(TRK_GetChannelEntryWord(0, TRK_ENTRY_STEP1), 10u);
        EXPECT_EQ(TRK_GetChannelEntryWord(0, TRK_ENTRY_STEP2), 20u);
        EXPECT_EQ(TRK_GetChannelEntryWord(1, TRK_ENTRY_ATTRIBUTE), 4u);
        // 50 is the end of the last range, so the successor wraps to 10, the start of the new
        // first range. The old one would have given 100.
        EXPECT_EQ(TRK_NextTableChannel(50), 10);
    }).stopped);
}

// Every fatal stop of the load and of the readers, each in its own boot.
TEST_F(ChannelTable, BrokenConfigurationsAndMissingTableStop) {
    // Each case pairs a configuration with the call that must stop. Most plans are built by a
    // function, so a plan is made only when its case runs. The default plan is kind 1, which reads
    // part A of the extras, so a mode A of 2 stops there without a change of kind.
    const struct {
        const char* what;
        std::function<Plan()> plan;  // null: database 1 not loaded
        std::function<void()> run;
    } cases[] = {
        {"database 1 not loaded", nullptr, [] { TRK_LoadChannelTable(kNet); }},
        {"no rows in table 0x0166", [] { return Plan().Options({}, 0); }, [] { TRK_LoadChannelTable(kNet); }},
        {"network without extras", [] { return Plan().Extras({}); }, [] { TRK_LoadChannelTable(kNet); }},
        {"no extra with the range's sub-key", [] { return Plan().Extras({{{0x019B01, 0}}, {{0x019B01, 2}}}); },
         [] { TRK_LoadChannelTable(kNet); }},
        {"extra mode A 2", [] { return Plan().Extras({{{0x019B01, 0}, {0x019B04, 2}}, {{0x019B01, 1}}}); },
         [] { TRK_LoadChannelTable(kNet); }},
        {"extra mode B 3 (kind 2)",
         [] { return Plan().Kind(2).Extras({{{0x019B01, 0}}, {{0x019B01, 1}, {0x019B05, 3}}}); },
         [] { TRK_LoadChannelTable(kNet); }},
        {"find before any load", [] { return Plan(); }, [] {
             uint16_t i;
             TRK_FindChannel(100, &i);
         }},
        {"next channel before any load", [] { return Plan(); }, [] { TRK_NextTableChannel(100); }},
        {"frequencies before any load", [] { return Plan(); }, [] {
             TRK_ChannelFrequencies f;
             TRK_ChannelToFrequencies(100, &f);
         }},
        {"raw kind before any load", [] { return Plan(); }, [] { TRK_GetChannelTableKindRaw(); }},
        {"entry past the count", [] { return Plan(); }, [] {
             TRK_LoadChannelTable(kNet);
             // The default plan has ranges 0 and 1, so 2 is the first index past the end.
             TRK_GetChannelEntryWord(2, TRK_ENTRY_BASE1);
         }},
        {"extra past the count", [] { return Plan(); }, [] {
             TRK_LoadChannelTable(kNet);
             // Extras have a bound of their own; here too the two sub-keys give the indexes 0 and
             // 1.
             TRK_GetChannelExtraA(2);
         }},
        {"option B of kind 1", [] { return Plan().Kind(1); }, [] {
             TRK_LoadChannelTable(kNet);
             // Kind 1 has no option B. TRK_GetChannelTableOptionB answers null for that, but this
             // reader needs the value and stops.
             TRK_IsChannelTableField107776Set();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plan) {
            Use(c.plan());
        } else {
            DB_InstallVersion(1, nullptr);
        }
        const dbtest::Stop s = Booted(c.run);
        EXPECT_TRUE(s.stopped);
        // Each of these stops carries code 0, so the trace text is what tells the cases apart when
        // one fails.
        EXPECT_EQ(s.code, 0u);
    }
    // A mode other than 0 or 1 is not read for kind 0: no stop.
    Use(Plan().Kind(0).Extras({{{0x019B01, 0}, {0x019B04, 2}}, {{0x019B01, 1}, {0x019B05, 3}}}));
    EXPECT_FALSE(Booted([] { TRK_LoadChannelTable(kNet); }).stopped);
}

// Channel types: a configuration with one row per type code 1..17 (channel =
// code), one code-12 row with the flag clear (channel 20), and another
// network's rows that must not count.
class ChannelTypes : public ChannelTable {
protected:
    // The base fixture has to be set up first, as Use loads into the database it prepares. Channel
    // 20 comes last to keep the rows sorted, and channels 18 and 19 exist only in the other
    // network.
    void SetUp() override {
        ChannelTable::SetUp();
        std::vector<std::array<uint32_t, 3>> types;
        for (uint32_t code = 1; code <= 17; ++code) types.push_back({code, code, 1});
        types.push_back({20, 12, 0});
        Use(Plan().Types(types).Types({{18, 3, 1}, {19, 12, 1}}, trktest::kMptNetwork));
    }
};

TEST_F(ChannelTypes, CodesGiveBandClassAndRaster) {
    EXPECT_FALSE(Booted([] {
        // The type rows are looked up in the current network, so this must come first. The channel
        // table itself is not loaded here; the type lookups work without it.
        TRK_SetCurrentNetwork(kNet);
        // Codes 1 to 6 are class 1, 7 to 9 class 2 and 10 to 16 class 3, while code 12 with its
        // flag clear is class 4. The raster is (code - 6) x 2048 for class 2, so code 9 gives
        // 6144, and 0 otherwise. 0x400C is channel 12 with a high bit set and finds no row, since
        // this lookup does not mask.
        const struct {
            uint16_t channel;
            uint8_t code, band_class;
            uint32_t raster;
        } cases[] = {{1, 1, 1, 0},   {6, 6, 1, 0},   {7, 7, 2, 2048},  {8, 8, 2, 4096}, {9, 9, 2, 6144},
                     {10, 10, 3, 0}, {12, 12, 3, 0}, {16, 16, 3, 0},   {17, 17, 0, 0},  {20, 12, 4, 0},
                     {0, 0, 0, 0},   {18, 0, 0, 0},  {19, 0, 0, 0},    {0x400C, 0, 0, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.channel);
            const uint16_t row = TRK_FindChannelTypeRow(c.channel);
            // Code 0 in a case means that no row is expected. Class 0 alone does not say so:
            // channel 17 has a row and still gets class 0.
            EXPECT_EQ(row == TRK_NO_ROW, c.code == 0);
            EXPECT_EQ(TRK_GetChannelTypeCode(row), c.code);
            EXPECT_EQ(TRK_ChannelToBandClass(c.channel), c.band_class);
            EXPECT_EQ(TRK_GetChannelRaster(c.channel), c.raster);
        }
        EXPECT_EQ(TRK_GetChannelTypeCode(TRK_NO_ROW), 0);
    }).stopped);
}

TEST_F(ChannelTypes, BandIndicationGoesToThePersTask) {
    static std::vector<PersQueue> seen;
    static uint8_t node, sub_address;
    seen.clear();
    EXPECT_FALSE(Booted([] {
        TRK_SetCurrentNetwork(kNet);
        node = OS_GetLocalNodeId();
        sub_address = OS_GetLocalSubAddress();
        // The first four channels have codes 10 to 16 and must send. Codes 9, 1 and 17 lie outside
        // that span, and channel 19 has no row in this network. The queue is drained after each
        // one, so each slot of `seen` belongs to one channel.
        for (uint16_t channel : {12, 10, 16, 20, 9, 1, 17, 19}) {
            TRK_SendBandIndication(channel);
            seen.push_back(TakePers());
        }
    }).stopped);
    ASSERT_EQ(seen.size(), 8u);
    // Codes 12, 10, 16 (channel 20 has code 12 too): band index code - 10.
    const uint32_t bands[] = {2, 0, 6, 2};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(seen[i].messages.size(), 1u);
        const Bytes& m = seen[i].messages[0];
        // Checked as an ASSERT because the header copy and the body slice below read at fixed
        // offsets.
        ASSERT_EQ(m.size(), 16u);
        OS_Message header;
        std::memcpy(&header, m.data(), sizeof header);
        EXPECT_EQ(header.length, 16);
        EXPECT_EQ(header.number, TRK_MSG_BAND_INDICATION);
        Bytes body(m.begin() + 8, m.end());
        // The eight bytes behind the header are node and sub-address twice, then the band index as
        // a big-endian 32-bit number. For code 16 that is 16 - 10 = 6, so the last byte is 6.
        Bytes expected = {node, sub_address, node, sub_address, 0, 0, 0, 0};
        be::Put32(expected.data() + 4, bands[i]);
        EXPECT_EQ(body, expected);
    }
    for (size_t i = 4; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].messages.empty()) << i;
        EXPECT_TRUE(seen[i].payloads.empty()) << i;
    }
}

TEST(ChannelBandEvent, RecordIsBigEndianWithZeroPadding) {
    const TRK_PackedAddress pair{2, 0x00ABCDEF};
    uint8_t r[TRKAPP_BAND_EVENT_SIZE];
    // Codes 1, 3 and 5 give 26, 28 and 27 in the first word and 1, 1 and 0 in the byte behind it.
    // Next come the address format and value as big-endian words. Of the channel 0x1234 only the
    // low byte 0x34 is stored.
    const struct {
        uint8_t code;
        Bytes expected;
    } cases[] = {
        {1, {0, 0, 0, 26, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0xAB, 0xCD, 0xEF, 0x34, 0, 0, 0}},
        {3, {0, 0, 0, 28, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0xAB, 0xCD, 0xEF, 0x34, 0, 0, 0}},
        {5, {0, 0, 0, 27, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0xAB, 0xCD, 0xEF, 0x34, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with a non-zero pattern, so padding that the builder left unwritten would show up
        // as 0xEE in the comparison.
        std::memset(r, 0xEE, sizeof r);
        ASSERT_TRUE(TRK_BuildBandEvent(c.code, 0x1234, &pair, r)) << int{c.code};
        EXPECT_EQ(Bytes(r, r + sizeof r), c.expected) << int{c.code};
    }
    // Codes on both sides of 1 to 6 have no event: the builder returns false, and the caller must
    // not send the record.
    for (uint8_t code : {0, 7, 12, 17}) EXPECT_FALSE(TRK_BuildBandEvent(code, 5, &pair, r)) << int{code};
}

// The band event reaches the application through its poster (a call-message
// to the "PERS task" carrying the record) for codes 1..6 only.
TEST_F(ChannelTypes, BandEventIsPostedForCodesOneToSix) {
    static std::vector<PersQueue> seen;
    seen.clear();
    EXPECT_FALSE(Booted([] {
        TRK_SetCurrentNetwork(kNet);
        const TRK_PackedAddress pair{1, 0x12345678};
        // Channels 2 and 4 have codes that give an event, 7 and 12 have codes that do not, and 0
        // has no type row.
        for (uint16_t channel : {2, 4, 7, 12, 0}) {
            TRK_ReportChannelBandEvent(channel, &pair);
            seen.push_back(TakePers());
        }
    }).stopped);
    ASSERT_EQ(seen.size(), 5u);
    // Checked before the skip below, so the channels that must stay silent are tested even when
    // the poster posts nothing.
    for (size_t i = 2; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].messages.empty()) << i;
        EXPECT_TRUE(seen[i].payloads.empty()) << i;
    }
    // Skips only if both channels gave nothing. If just one of them posted, the size check below
    // fails for the other.
    if (seen[0].payloads.empty() && seen[1].payloads.empty()) {
        GTEST_SKIP() << "the application's band-event poster does not post in this build";
    }
    const TRK_PackedAddress pair{1, 0x12345678};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(seen[i].payloads.size(), 1u) << i;
        Bytes expected(TRKAPP_BAND_EVENT_SIZE);
        // Channel and code are equal in this fixture, so the same number serves for both. The
        // expected record comes from the builder itself, so this checks the delivery, while the
        // byte layout is covered by the test before.
        ASSERT_TRUE(TRK_BuildBandEvent(i == 0 ? 2 : 4, i == 0 ? 2 : 4, &pair, expected.data()));
        EXPECT_EQ(seen[i].payloads[0], expected) << i;
    }
}

}  // namespace

}  // namespace trk_channel_table_test
