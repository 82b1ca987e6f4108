// Indications: the descriptor tables, the chain walk and the gates, the
// function requests (0x1CA0) and function triggers, the exclusive set, and
// the LED channels through their refresh (what each channel shows, as the
// 0x1CE6 reports and the channel state tell it). The user-interface
// database is the default configuration with an LED table of the tests' own.
#include "mmi/uimmi_indications.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "drivers/panel_ind.h"
#include "mmi/uimmi_engine.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace uimmi_indications_test {

namespace {

using Bytes = std::vector<uint8_t>;

// LED table rows: {code, channel, class, units}.
struct LedRow {
    // A reported channel state is the row's pattern_class plus 1, and 0 is dark: code 48 has class
    // 1, so id 0 reports state 2, and code 49 has class 3, so id 2 reports state 4. The expected
    // reports below rest on this, so a change of class here changes them.
    uint32_t code, channel, pattern_class, units;
};
constexpr LedRow kLedRows[] = {
    {48, 0, 1, 0},   // id 0
    {49, 0, 3, 0},   // id 2
    {75, 0, 2, 0},   // id 134
    {37, 0, 2, 1},   // id 40: 5 periods
    {11, 1, 0, 2},   // ids 11..13
    {12, 1, 0, 2},
    {13, 3, 0, 2},   // LED 0: not fitted, queued all the same
    {6, 3, 0, 0},    // id 62: LED 0, not fitted
    {7, 2, 0, 0},    // id 54 (gated group)
    {17, 2, 0, 0},   // ids 15, 89, 98 with the second table
    {16, 2, 0, 0},
    {78, 2, 0, 0},
    {20, 6, 0, 0},   // id 26: LED 3, not fitted
};

// Starts from the embedded default configuration and overwrites only the LED cells of the codes in
// kLedRows; the other codes keep their default cells. The cell key is {column, code}, and the
// columns run class, units, channel, which is not the member order of LedRow.
std::vector<uint8_t> UiDatabase() {
    codeplug::Config c;
    std::vector<std::string> errors;
    EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), c, errors))
        << (errors.empty() ? "" : errors[0]);
    // This has to be a reference: with a copy the loop would fill a temporary table and the image
    // built from c would still carry the default LED rows.
    auto& cells = c.tables[2][0x03].cells;
    for (const LedRow& r : kLedRows) {
        cells[{0, r.code}] = {r.pattern_class};
        cells[{1, r.code}] = {r.units};
        cells[{2, r.code}] = {r.channel};
    }
    return codeplug::ConfigDatabaseImage(c, 2, [](uint32_t, uint32_t) { return false; });
}

struct Indications : dbtest::DbFixture {
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, UiDatabase()));
    }
};

// A storage boot with the engine's queue; the engine past state 0, the
// indications started (the refresh timer stays off the tests' way: they
// refresh by hand) and switched on, the LED reports subscribed.
void OnEngine(std::function<void()> body) {
    // The lambda handed to WithStore captures nothing and reaches the body through this static,
    // which needs no capture. One slot serves each call in turn, so OnEngine must not be called
    // from inside a body: that would replace the function while it runs.
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        UIMMI_IndicationsResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        // With the flag clear the timer that UIMMI_IndicationsInit starts is not re-armed, so it
        // can fire at most once. Left set, the flag would let refreshes run in between and upset
        // the tests that count periods by hand.
        IND_ClearFlag();
        UIMMI_IndicationsInit();
        UIMMI_AllowIndications();
        UIMMI_SetLedReportEnabled(1);
        b();
        // The nodes go with this boot's heap; later tests start empty.
        UIMMI_LedChannelsClear();
        UIMMI_IndicationsResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    });
}

// UIMMI_SetIndication only posts to the engine's queue; running the calls here carries the request
// out, so the function requests and LED queues can be checked as soon as Set returns. Tests that
// need the posting itself call the UIMMI function directly.
void Set(uint8_t on, uint32_t id, uint32_t quiet = 0) {
    UIMMI_SetIndication(on, id, quiet);
    drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
}

// The body of a 0x1CA0 message from byte 12 on. Kind 1 is an indication with its id in code1 and
// 0xFFFF in code2; kind 2 is a trigger with the codes of its sub-kind. Action 0 starts and 1
// stops.
struct Function {
    uint32_t kind, sub_kind;
    uint16_t code1, code2;
    uint32_t action;
    bool operator==(const Function&) const = default;
};
// Lets a failed comparison print the values; it has to stay in the namespace of Function, where
// googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& o, const Function& f) {
    return o << "{" << f.kind << "," << f.sub_kind << "," << f.code1 << "," << f.code2 << "," << f.action << "}";
}
using Functions = std::vector<Function>;

struct Report {
    uint32_t channel, state;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Report& r) { return o << "{" << r.channel << "," << r.state << "}"; }
using Reports = std::vector<Report>;

// What reached the "PERS task": function requests and LED channel reports.
struct Pers {
    Functions functions;
    Reports leds;
};
// Empties the queue and sorts the messages by number, in order of arrival; other numbers are
// dropped. Both kinds are consumed together, so TakeFunctions loses waiting LED reports and
// Refresh loses waiting function requests. A test that wants both from one step must call TakePers
// once and keep the result.
Pers TakePers() {
    Pers out;
    for (const Bytes& m : perstest::Take(OS_TASK_PERS)) {
        const uint16_t n = perstest::Number(m);
        // Big-endian layout: kind at byte 12, sub-kind at 16, the two 16-bit codes at 20 and 22,
        // action at 24, which ends at the 28 bytes checked here.
        if (n == 0x1CA0) {
            EXPECT_EQ(m.size(), 28u);
            out.functions.push_back(
                {be::Get32(&m[12]), be::Get32(&m[16]), be::Get16(&m[20]), be::Get16(&m[22]), be::Get32(&m[24])});
        } else if (n == 0x1CE6) {
            EXPECT_EQ(m.size(), 28u);
            EXPECT_EQ(be::Get32(&m[12]), 9u);
            out.leds.push_back({be::Get32(&m[16]), be::Get32(&m[20])});
        }
    }
    return out;
}
Functions TakeFunctions() { return TakePers().functions; }
// One refresh period by hand. The result holds only channels reported since the last take, so an
// empty list means that nothing changed, not that the channels are dark.
Reports Refresh() {
    UIMMI_LedChannelsRefresh();
    return TakePers().leds;
}

// The cast is needed because a 32-bit id in a braced list would otherwise be a narrowing
// conversion into the 16-bit code1.
constexpr Function Start(uint32_t id) { return {1, 0, static_cast<uint16_t>(id), 0xFFFF, 0}; }
constexpr Function Stop(uint32_t id) { return {1, 0, static_cast<uint16_t>(id), 0xFFFF, 1}; }

// ---- descriptor tables

TEST(IndicationTables, SelectionChangesOnlyRows15And89And98) {
    struct Row {
        uint32_t id;
        uint32_t led;
        uint16_t code;
        uint32_t function, chain;
    };
    const Row first[] = {{0, 1, 48, 20, 0},   {11, 1, 11, 17, 1},  {12, 1, 12, 0, 1},   {15, 0, 12, 18, 0},
                         {26, 1, 20, 9, 3},   {89, 0, 127, 0, 0},  {98, 0, 127, 0, 0},  {122, 1, 127, 9, 3},
                         {143, 1, 72, 71, 3}, {151, 1, 74, 66, 0}, {195, 0, 127, 99, 0}, {202, 1, 68, 101, 0}};
    // Only the flag and the code differ in the second table; the function and chain columns are
    // not listed because they stay as they were, for example 18 and 0 for id 15.
    const Row second_changes[] = {{15, 1, 17, 18, 0}, {89, 1, 16, 0, 0}, {98, 1, 78, 0, 0}};
    // Argument 1 selects the first table and 0 the second, so the numbers run against the order of
    // the names.
    UIMMI_SelectIndicationTable(1);
    // A copy of the first table taken through the getters, to compare with after the switch. The
    // value read by UIMMI_GetIndicationTone is the function column of the descriptor.
    std::vector<UIMMI_IndicationDescriptor> a;
    for (uint32_t id = 0; id < UIMMI_INDICATION_COUNT; ++id) {
        a.push_back({UIMMI_GetIndicationOutputFlag(id), static_cast<uint8_t>(UIMMI_GetIndicationDisplayRow(id)),
                     UIMMI_GetIndicationTone(id), UIMMI_GetIndicationChain(id)});
    }
    for (const Row& r : first) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(a[r.id].led, r.led);
        EXPECT_EQ(a[r.id].led_code, r.code);
        EXPECT_EQ(a[r.id].function, r.function);
        EXPECT_EQ(a[r.id].chain, r.chain);
    }
    UIMMI_SelectIndicationTable(0);
    EXPECT_EQ(UIMMI_GetIndicationTable(), 0u);
    for (uint32_t id = 0; id < UIMMI_INDICATION_COUNT; ++id) {
        const bool changed = id == 15 || id == 89 || id == 98;
        const bool same = UIMMI_GetIndicationOutputFlag(id) == a[id].led &&
                          UIMMI_GetIndicationDisplayRow(id) == a[id].led_code &&
                          UIMMI_GetIndicationTone(id) == a[id].function && UIMMI_GetIndicationChain(id) == a[id].chain;
        // The two flags must be opposite: id 15 has same false and changed true, id 14 has same
        // true and changed false. This catches both an unexpected difference and a listed row that
        // failed to change.
        EXPECT_NE(same, changed) << id;
    }
    for (const Row& r : second_changes) {
        EXPECT_EQ(UIMMI_GetIndicationOutputFlag(r.id), r.led);
        EXPECT_EQ(UIMMI_GetIndicationDisplayRow(r.id), r.code);
    }
    // Puts the first table back, so that the selection made here does not carry over into later
    // tests.
    UIMMI_SelectIndicationTable(1);
    EXPECT_EQ(UIMMI_GetIndicationTable(), 1u);
}

// The first table's columns as a whole: 80 output flags, 128 rows without
// a display row, tones 9 and 10 the most common (29 and 23 rows), 35 rows
// without a tone, 24 chains of kind 3 and 6 of kind 1.
TEST(IndicationTables, FirstTableColumnStatistics) {
    UIMMI_SelectIndicationTable(1);
    uint32_t flags = 0, no_row = 0, tone9 = 0, tone10 = 0, no_tone = 0, chain1 = 0, chain2 = 0, chain3 = 0;
    for (uint32_t id = 0; id < UIMMI_INDICATION_COUNT; ++id) {
        // The flag and the display row are counted apart because they need not agree: id 15 has
        // code 12 in the first table but a flag of 0.
        flags += UIMMI_GetIndicationOutputFlag(id) == 1 ? 1 : 0;
        no_row += UIMMI_GetIndicationDisplayRow(id) == UIMMI_LED_CODE_NONE ? 1 : 0;
        const uint32_t tone = UIMMI_GetIndicationTone(id);
        tone9 += tone == 9 ? 1 : 0;
        tone10 += tone == 10 ? 1 : 0;
        no_tone += tone == 0 ? 1 : 0;
        const uint32_t chain = UIMMI_GetIndicationChain(id);
        chain1 += chain == 1 ? 1 : 0;
        chain2 += chain == 2 ? 1 : 0;
        chain3 += chain == 3 ? 1 : 0;
    }
    EXPECT_EQ(flags, 80u);
    EXPECT_EQ(no_row, 128u);
    EXPECT_EQ(tone9, 29u);
    EXPECT_EQ(tone10, 23u);
    EXPECT_EQ(no_tone, 35u);
    EXPECT_EQ(chain1, 6u);
    EXPECT_EQ(chain2, 0u);
    EXPECT_EQ(chain3, 24u);
}

TEST(IndicationTables, IdsAbove202AreReportedAndReadAsNothing) {
    drvtest::Result r = drvtest::OnBoard([] {
        SYSERR_ResetForTest();
        EXPECT_EQ(UIMMI_GetIndicationOutputFlag(203), 0u);
        EXPECT_EQ(UIMMI_GetIndicationDisplayRow(203), 0xFFFF);
        EXPECT_EQ(UIMMI_GetIndicationTone(203), 0u);
        EXPECT_EQ(UIMMI_GetIndicationChain(400), 0u);
        // Four getters were called with a bad id and four codes must have been reported. The check
        // of r.fatal afterwards shows that such a report does not stop the system, so callers do
        // get the neutral value back.
        for (uint32_t code : {3066u, 3097u, 3130u, 3164u}) EXPECT_TRUE(drvtest::Reported(code)) << code;
    });
    EXPECT_FALSE(r.fatal);
}

TEST(IndicationTables, ExclusiveSet) {
    std::vector<uint32_t> set;
    // The scan goes past the last valid id, 202, so ids outside the table must also be answered
    // with 0. The set has gaps, such as 151 between 150 and 152, so it cannot be tested as a
    // range.
    for (uint32_t id = 0; id <= 210; ++id) {
        if (UIMMI_IsExclusiveIndication(id) != 0) set.push_back(id);
    }
    EXPECT_EQ(set, (std::vector<uint32_t>{149, 150, 152, 153, 161, 168, 169, 189, 190, 191, 193, 194, 197, 200}));
}

// ---- requests, gates and chains

TEST_F(Indications, FunctionRequestImageFromTheLocalNode) {
    OnEngine([] {
        Set(1, 14);
        const auto all = perstest::Take(OS_TASK_PERS);
        // Id 14 is a good probe because it has a function and brings no other id along, so exactly
        // one message arrives.
        ASSERT_EQ(all.size(), 1u);
        const Bytes& m = all[0];
        const uint8_t own = OS_GetLocalNodeId();
        const auto* head = perstest::Msg(m);
        EXPECT_EQ(head->length, 28u);
        EXPECT_EQ(head->number, 0x1CA0);
        // The node id stands at bytes 8 and 10, then come kind 1, sub-kind 0, the id 14, 0xFFFF
        // and action 0. The length and number in the header are checked above, so the comparison
        // starts at byte 8.
        EXPECT_EQ(Bytes(m.begin() + 8, m.end()),
                  (Bytes{own, 0, own, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 14, 0xFF, 0xFF, 0, 0, 0, 0}));
    });
}

TEST_F(Indications, ChainsSwitchTheFollowingIds) {
    OnEngine([] {
        // Kind 1: 11 brings 12 and 13 (only 11 has a function).
        Set(1, 11);
        EXPECT_EQ(TakeFunctions(), (Functions{Start(11)}));
        for (uint32_t id : {11u, 12u, 13u}) EXPECT_TRUE(UIMMI_IsLedRequestQueued(id)) << id;
        // Rows 11 and 12 have chain kind 1 and each pulls in its successor; the walk ends at 13,
        // so 14 must stay out of the queue.
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(14));
        Set(0, 11);
        EXPECT_EQ(TakeFunctions(), (Functions{Stop(11)}));
        for (uint32_t id : {11u, 12u, 13u}) EXPECT_FALSE(UIMMI_IsLedRequestQueued(id)) << id;

        // Kind 3: the next id takes the inverse state.
        Set(1, 26);
        // Id 26 has chain kind 3, so switching it on sends a stop for 27 and switching it off
        // sends a start for 27. The request for the id itself goes first in both directions.
        EXPECT_EQ(TakeFunctions(), (Functions{Start(26), Stop(27)}));
        Set(0, 26);
        EXPECT_EQ(TakeFunctions(), (Functions{Stop(26), Start(27)}));

        // Quiet 1 leaves the function alone (not an off); any other value
        // starts it.
        Set(1, 11, 1);
        Set(1, 0, 2);
        EXPECT_EQ(TakeFunctions(), (Functions{Start(0)}));
        // Quiet silenced only the function of 11; its LED request was queued all the same.
        EXPECT_TRUE(UIMMI_IsLedRequestQueued(11));
        Set(0, 0, 1);
        EXPECT_EQ(TakeFunctions(), (Functions{Stop(0)}));

        // Ids past the table do nothing (and report nothing).
        SYSERR_ResetForTest();
        Set(1, 203);
        Set(0, 500);
        EXPECT_EQ(TakeFunctions(), Functions{});
        // The getters do report an id above 202, so the request must be turned away before any of
        // them is asked about it.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST_F(Indications, GatesDecideWhichOnRequestsPass) {
    struct Case {
        const char* name;
        bool allowed, gated_open;
        uint8_t on;
        uint32_t id;
        bool passes;
    };
    const Case cases[] = {
        {"restricted: on 5 dropped", false, true, 1, 5, false},
        {"restricted: off 5 runs", false, true, 0, 5, true},
        {"restricted: on 14 passes", false, true, 1, 14, true},
        {"allowed: on 5", true, true, 1, 5, true},
        {"gated group closed: on 54 dropped", true, false, 1, 54, false},
        {"gated group closed: on 61 dropped", true, false, 1, 61, false},
        {"gated group closed: off 54 runs", true, false, 0, 54, true},
        {"gated group closed: 53 is outside", true, false, 1, 53, true},
        {"gated group closed: 63", true, false, 1, 63, true},
        {"gated group open: on 55", true, true, 1, 55, true},
        {"restricted, group open: on 55 dropped", false, true, 1, 55, false},
    };
    // Each case gets its own OnEngine run, which starts with both gates open; the case then closes
    // what it needs. Closing one gate does not touch the other, which is why id 55 fails with the
    // group open but indications restricted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnEngine([&c] {
            if (!c.allowed) UIMMI_RestrictIndications();
            if (!c.gated_open) UIMMI_CloseGatedIndications();
            EXPECT_EQ(UIMMI_AreIndicationsAllowed(), c.allowed ? 1 : 0);
            EXPECT_EQ(UIMMI_AreGatedIndicationsOpen(), c.gated_open ? 1 : 0);
            Set(c.on, c.id);
            const Functions f = TakeFunctions();
            // Whether a request passed is read from its function request, so each id in the table
            // must have a function and send exactly one message.
            EXPECT_EQ(f.size(), c.passes ? 1u : 0u);
        });
    }
}

TEST_F(Indications, BeforeTheEngineLeavesStateZeroNothingIsPosted) {
    OnEngine([] {
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
        UIMMI_SetIndication(1, 14, 0);
        UIMMI_SetExclusiveIndication(1, 149, 0);
        // RunCalls returns the number of calls it ran, so 0 shows that the requests were dropped
        // before posting and are not waiting for the engine to start. Set would have hidden this
        // count.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u);
    });
}

TEST_F(Indications, FunctionTriggersForwardTheCodesOfTheirSubKind) {
    struct Case {
        uint32_t sub_kind;
        uint16_t code1, code2;
    };
    // Record codes 0x0102 / 0x0304, flag 0x55; sub-kind 8 reads the word at 8
    // as a 32-bit value 0x00AB0077 (low half 0x0077).
    const Case cases[] = {{1, 0x0102, 0x0304}, {2, 0x0102, 0}, {3, 0x0304, 0}, {4, 0x0102, 0}, {5, 0x0102, 0},
                          {6, 0x0102, 0},      {7, 0x0102, 0}, {8, 0x0077, 0x55}, {9, 0, 0},      {10, 0x0102, 0},
                          {11, 0, 0}};
    OnEngine([&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sub_kind);
            UIMMI_IndicationRecord r{};
            r.kind = UIMMI_IND_KIND_TRIGGER;
            r.sub_kind = c.sub_kind;
            if (c.sub_kind == 8) {
                r.word8 = 0x00AB0077;
            } else {
                UIMMI_TriggerSetCodes(&r, 0x0102, 0x0304);
            }
            // The flag is set for every sub-kind to show that only 8 lets it through; in the other
            // rows 0x55 must not appear in the request.
            r.flag = 0x55;
            for (uint8_t on : {1, 0}) {
                r.on = on;
                UIMMI_PostIndicationRecord(&r);
                drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
            }
            EXPECT_EQ(TakeFunctions(), (Functions{{2, c.sub_kind, c.code1, c.code2, 0}, {2, c.sub_kind, c.code1, c.code2, 1}}));
        }
        // An on-trigger needs the allowed flag and a qualifier of 0; an
        // off-trigger always goes.
        UIMMI_IndicationRecord r{};
        r.kind = UIMMI_IND_KIND_TRIGGER;
        r.sub_kind = 2;
        UIMMI_TriggerSetCodes(&r, 7, 0);
        r.on = 1;
        r.quiet = 1;
        // Called directly instead of through the queue. Of the three calls here the first fails on
        // its qualifier, the second on the restriction, and only the off gets through, which
        // leaves a single request with action 1.
        UIMMI_OnIndicationRecord(&r);
        r.quiet = 0;
        UIMMI_RestrictIndications();
        UIMMI_OnIndicationRecord(&r);
        r.on = 0;
        UIMMI_OnIndicationRecord(&r);
        EXPECT_EQ(TakeFunctions(), (Functions{{2, 2, 7, 0, 1}}));
        // Other kinds are ignored.
        r.kind = 3;
        // The record is still an off, which the restriction does not hold back, so the empty
        // result can come only from the unknown kind.
        UIMMI_OnIndicationRecord(&r);
        EXPECT_EQ(TakeFunctions(), Functions{});
    });
}

TEST_F(Indications, AtMostOneExclusiveIndicationIsOn) {
    OnEngine([] {
        auto run = [] {
            drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
            return TakeFunctions();
        };
        // 149 (function 56), 150 (54), 168 (48); 151 is outside the set.
        UIMMI_SetExclusiveIndication(1, 149, 0);
        EXPECT_EQ(run(), (Functions{Start(149)}));
        UIMMI_SetExclusiveIndication(1, 150, 0);
        // The remembered id is stopped before the new one starts, so the two are never requested
        // on together.
        EXPECT_EQ(run(), (Functions{Stop(149), Start(150)}));
        UIMMI_SetExclusiveIndication(1, 151, 0);
        EXPECT_EQ(run(), (Functions{Start(151)}));
        EXPECT_EQ(UIMMI_GetRememberedExclusiveIndication(), 150u);
        // Off of any exclusive id forgets the remembered one.
        UIMMI_SetExclusiveIndication(0, 152, 0);
        // Only 152 is stopped. Id 150 is forgotten without a stop of its own, and so the start of
        // 153 below has no stop in front of it.
        EXPECT_EQ(run(), (Functions{Stop(152)}));
        // 203 is one past the last valid id and stands for none; 0 could not, since it is an id
        // itself.
        EXPECT_EQ(UIMMI_GetRememberedExclusiveIndication(), 203u);
        UIMMI_SetExclusiveIndication(1, 153, 0);
        UIMMI_SetExclusiveIndication(1, 161, 0);
        EXPECT_EQ(run(), (Functions{Start(153), Stop(153), Start(161)}));
        // The clear switches the remembered one off quietly, except 168/169.
        UIMMI_ClearExclusiveIndication();
        // The stop goes out although the clear is quiet, because quiet holds back only a start.
        // For 168 below no stop is sent, but the id is forgotten all the same.
        EXPECT_EQ(run(), (Functions{Stop(161)}));
        UIMMI_SetExclusiveIndication(1, 168, 0);
        run();
        UIMMI_ClearExclusiveIndication();
        EXPECT_EQ(run(), Functions{});
        EXPECT_EQ(UIMMI_GetRememberedExclusiveIndication(), 203u);
    });
}

// ---- LED channels

TEST_F(Indications, LowerIdShowsAndTheHigherFollowsAtTheNextRefresh) {
    OnEngine([] {
        // Start-up: shown 0 until the first refresh, which darkens the lot.
        EXPECT_EQ(Refresh(), (Reports{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
        Set(1, 2);
        EXPECT_EQ(Refresh(), (Reports{{0, 4}}));
        Set(1, 0);
        // The queue is ordered by id and not by arrival, so 0 goes ahead of 2 at once. Head and
        // shown id are separate: the head moves with the request, the shown id only with a
        // refresh.
        EXPECT_EQ(UIMMI_GetLedChannelHeadId(0), 0u);
        EXPECT_EQ(Refresh(), (Reports{{0, 2}}));
        EXPECT_EQ(Refresh(), Reports{}) << "no change, nothing driven";
        Set(0, 0);
        EXPECT_EQ(UIMMI_GetLedChannelShownId(0), 0u) << "until the next refresh";
        EXPECT_EQ(Refresh(), (Reports{{0, 4}}));
        Set(0, 2);
        EXPECT_EQ(Refresh(), (Reports{{0, 0}}));
        EXPECT_EQ(UIMMI_GetLedChannelShownId(0), 203u);
    });
}

TEST_F(Indications, OffBeforeTheFirstRefreshShowsOnePeriod) {
    OnEngine([] {
        Refresh();
        Set(1, 0);
        Set(0, 0);
        // A request that has not yet been shown is only marked for removal by its off; the next
        // refresh shows it and then drops it. Without this a short on and off between two
        // refreshes would never be seen.
        EXPECT_TRUE(UIMMI_IsLedRequestQueued(0));
        EXPECT_EQ(Refresh(), (Reports{{0, 2}}));
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(0));
        EXPECT_EQ(Refresh(), (Reports{{0, 0}}));
        // Switched on again before that refresh: the removal is cancelled.
        Set(1, 0);
        Set(0, 0);
        Set(1, 0);
        EXPECT_EQ(Refresh(), (Reports{{0, 2}}));
        EXPECT_EQ(Refresh(), Reports{});
        EXPECT_TRUE(UIMMI_IsLedRequestQueued(0));
    });
}

TEST_F(Indications, BatteryAlertComesBackAfterItsOff) {
    OnEngine([] {
        Refresh();
        Set(1, 134);
        EXPECT_EQ(Refresh(), (Reports{{0, 3}}));
        Set(0, 134);
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(134));
        // The refresh darkens the channel first and queues 134 again afterwards, so the light
        // returns one refresh later. An off alone therefore does not keep this indication dark.
        EXPECT_EQ(Refresh(), (Reports{{0, 0}})) << "dark for one period";
        EXPECT_TRUE(UIMMI_IsLedRequestQueued(134)) << "queued again by that refresh";
        EXPECT_EQ(Refresh(), (Reports{{0, 3}}));
    });
}

TEST_F(Indications, RequestRunsOutAfterItsUnitsAndARepeatRestartsIt) {
    OnEngine([] {
        Refresh();
        Set(1, 40);  // 1 unit: 5 periods on the channel, 250 ms on the LED
        EXPECT_EQ(UIMMI_GetLedChannelCountdown(0), 5u);
        EXPECT_EQ(Refresh(), (Reports{{0, 3}}));
        Refresh();
        Refresh();
        // Every refresh takes one period, the one that first shows the request included: 5 becomes
        // 2 after three.
        EXPECT_EQ(UIMMI_GetLedChannelCountdown(0), 2u);
        Set(1, 40);
        EXPECT_EQ(UIMMI_GetLedChannelCountdown(0), 5u) << "the head restarts its lifetime";
        Reports seen;
        for (int i = 0; i < 5; ++i) {
            const Reports r = Refresh();
            seen.insert(seen.end(), r.begin(), r.end());
        }
        // The first four refreshes bring no report, and the fifth both ends the request and
        // darkens the channel.
        EXPECT_EQ(seen, (Reports{{0, 0}}));
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(40));

        // With a request behind it, the next one shows when the head runs out.
        Set(1, 134);
        Set(1, 40);
        Refresh();
        for (int i = 0; i < 3; ++i) Refresh();
        // Id 40 was queued last but is the head because its id is lower. Both ids have class 2, so
        // the state is 3 before and after; a report still comes, which shows that it follows the
        // change of the shown id and not of the state.
        EXPECT_EQ(Refresh(), (Reports{{0, 3}})) << "the fifth period";
        EXPECT_EQ(UIMMI_GetLedChannelShownId(0), 134u);
    });
}

TEST_F(Indications, ChannelWithoutItsLedQueuesOnlyTheChainOf11) {
    OnEngine([] {
        Refresh();
        Set(1, 62);  // code 6: channel 3, LED 0 not fitted
        Set(1, 26);  // code 20: channel 6, LED 3 not fitted
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(62));
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(26));
        Set(1, 11);  // 13 is on channel 3 too
        EXPECT_EQ(UIMMI_GetLedChannelHeadId(1), 11u);
        EXPECT_EQ(UIMMI_GetLedChannelHeadId(3), 13u);
        // Id 62 and id 13 share channel 3, yet only 13 is queued, so the exception belongs to the
        // chain and not to the channel. The report tells the channel's state even though no LED is
        // fitted there.
        EXPECT_EQ(Refresh(), (Reports{{1, 1}, {3, 1}}));
    });
}

TEST_F(Indications, WithoutTheDatabaseNoLedIsQueued) {
    OnEngine([] {
        // Takes the database away for this test only; SetUp loads it again for the next one.
        DB_InstallVersion(2, nullptr);
        Set(1, 0);
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(0));
        EXPECT_EQ(TakeFunctions(), (Functions{Start(0)})) << "the function still starts";
    });
}

TEST_F(Indications, SuppressionClearsAndLaterRequestsShowOnAHeadChange) {
    OnEngine([] {
        Refresh();
        Set(1, 0);
        Set(1, 11);
        Refresh();
        UIMMI_SetLedSuppression(1, 0);  // no bits: nothing
        EXPECT_EQ(UIMMI_GetLedSuppressionMask(), 0u);
        UIMMI_SetLedSuppression(1, 4);
        // Setting the first bit empties the queues and darkens the lit channels at once, without a
        // refresh. Channel 3 is among them because 11 brought 13 along.
        EXPECT_EQ(TakePers().leds, (Reports{{0, 0}, {1, 0}, {3, 0}}));
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(0));
        UIMMI_SetLedSuppression(1, 2);  // a second bit only adds to the mask
        EXPECT_EQ(UIMMI_GetLedSuppressionMask(), 6u);

        Set(1, 2);
        EXPECT_EQ(Refresh(), Reports{}) << "suppressed";
        UIMMI_SetLedSuppression(0, 6);
        // With the mask back at 0 the request made under suppression still does not light. Id 0
        // then becomes the head in front of it, and that change is what the next refresh shows.
        EXPECT_EQ(Refresh(), Reports{}) << "no head change since";
        Set(1, 0);
        EXPECT_EQ(Refresh(), (Reports{{0, 2}}));
    });
}

TEST_F(Indications, SecondTableLightsIds15And89And98) {
    for (uint32_t table : {0u, 1u}) {
        SCOPED_TRACE(table);
        OnEngine([table] {
            UIMMI_SelectIndicationTable(table);
            for (uint32_t id : {15u, 89u, 98u}) {
                Set(1, id);
                // The output flag decides, not the code: in the first table id 15 has code 12,
                // which has an LED row, but its flag is 0 and nothing is queued.
                EXPECT_EQ(UIMMI_IsLedRequestQueued(id), table == 0) << id;
                Set(0, id);
            }
            UIMMI_SelectIndicationTable(1);
        });
    }
}

TEST_F(Indications, ReportsOnlyWhileSubscribedAndRepublishOnRequest) {
    OnEngine([] {
        UIMMI_SetLedReportEnabled(0);
        Refresh();
        Set(1, 2);
        Set(1, 11);
        EXPECT_EQ(Refresh(), Reports{});
        UIMMI_SetLedReportEnabled(1);
        EXPECT_EQ(UIMMI_IsLedReportEnabled(), 1u);
        UIMMI_ReportAllLedChannels();
        // The channels went on changing while reports were off, so this request gives the present
        // state of all seven, dark ones included. A new subscriber needs it, since a refresh
        // reports only changes.
        EXPECT_EQ(TakePers().leds, (Reports{{0, 4}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 0}}));
    });
}

TEST_F(Indications, RestoreOf14TellsTheEngine) {
    OnEngine([] {
        UIMMI_RestoreAfterIndication(14);
        UIMMI_RestoreAfterIndication(0);
        std::vector<uint16_t> events;
        // The messages are collected here without being run; a single event proves that 14 posts
        // and 0 does not.
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&](OS_Message* m) { events.push_back(m->number); });
        EXPECT_EQ(events, (std::vector<uint16_t>{0x8404}));
    });
}

// The 100 ms refresh runs while the panel's indicator-refresh flag is set
// and is not re-armed once it is clear.
TEST_F(Indications, RefreshTimerFollowsTheIndicatorRefreshFlag) {
    OnEngine([] {
        // Steps in ticks of 10 ms and returns how many calls the engine ran, which here is the
        // number of refreshes.
        auto periods = [](unsigned ms) {
            unsigned calls = 0;
            for (unsigned t = 0; t < ms; t += 10) {
                cyg_thread_delay(1);
                calls += drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
            }
            return calls;
        };
        // The start's timer ran out with the flag clear: stopped.
        EXPECT_LE(periods(300), 1u);
        EXPECT_EQ(periods(300), 0u);
        IND_SetFlag();
        UIMMI_IndicationsInit();
        const unsigned n = periods(1000);
        // 1000 ms hold ten periods of 100 ms; nine are accepted because the last may fall just
        // past the end.
        EXPECT_GE(n, 9u);
        EXPECT_LE(n, 10u);
        IND_ClearFlag();
        // The timer already armed when the flag was cleared may still fire once; it must not start
        // again after that.
        EXPECT_LE(periods(300), 1u);
        EXPECT_EQ(periods(300), 0u);
    });
}

}  // namespace

namespace {

// The default configuration as it ships (no LED rows of the tests).
struct DefaultConfiguration : dbtest::DbFixture {
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), c, errors));
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(c, 2, [](uint32_t, uint32_t) { return false; })));
    }
};

// Indication 11 (code 11) lights LED 7 steadily for 500 ms (ten 50 ms
// indicator ticks after the one that lights it); indication 0 (code 48) is
// on a channel without an LED and lights nothing.
TEST_F(DefaultConfiguration, Indication11LightsLed7For500MsAndIndication0Nothing) {
    // With the drivers started: the indicator outputs are real.
    const drvtest::Result r = drvtest::OnBoard([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        perstest::InitQueue(OS_TASK_PERS);
        UIMMI_IndicationsResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        UIMMI_IndicationsInit();
        UIMMI_AllowIndications();
        // This first refresh gets the darkening at start-up out of the way, so that the next one
        // has only indication 11 to show.
        UIMMI_LedChannelsRefresh();
        Set(1, 0);
        EXPECT_FALSE(UIMMI_IsLedRequestQueued(0));
        Set(1, 11);
        UIMMI_LedChannelsRefresh();
        EXPECT_EQ(UIMMI_GetLedChannelShownId(1), 11u);
        // Ten ticks of 50 ms make the 500 ms; the eleventh, after the loop, must find the LED off.
        // The indicator driver ends the light by itself, as no channel refresh runs in between.
        for (int tick = 1; tick <= 10; ++tick) {
            IND_Tick();
            EXPECT_EQ(IND_IsOn(7), 1u) << tick;
        }
        IND_Tick();
        EXPECT_EQ(IND_IsOn(7), 0u);
        EXPECT_EQ(IND_IsOn(8), 0u);
        UIMMI_LedChannelsClear();
        UIMMI_IndicationsResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace uimmi_indications_test
