// Tone-sequence support: the symbol-string search (against a plain search
// over many strings), the run patterns and search buffers, sequence records,
// and the segment fillers over database 1 built from the default
// configuration with edits.
#include "pers/pers_toneseq.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_services.h"
#include "radio_hw/dsp_support.h"

namespace pers_toneseq_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;

using Symbols = std::vector<uint8_t>;

// A terminated symbol string.
Symbols Str(const std::string& s) {
    // Each character becomes its digit value and a 0 is appended, so "121" gives 1, 2, 1, 0. The 0
    // ends the string for the search, so a '0' inside s would cut it short.
    Symbols v;
    for (char c : s) v.push_back(static_cast<uint8_t>(c - '0'));
    v.push_back(0);
    return v;
}

// A copy of one search's result, so it outlives the position array that the search wrote into. The
// positions stay empty when any is false.
struct Search {
    bool any;
    std::vector<uint32_t> positions;
};

// previous_count is what the list holds before the search, as if left by an earlier one.
Search Find(const Symbols& pattern, const Symbols& text, uint32_t previous_count = 0) {
    uint32_t slots[TONESEQ_MATCH_MAX] = {};
    TONESEQ_MatchList list{previous_count, slots};
    const bool any = TONESEQ_FindAll(pattern.data(), text.data(), &list);
    // The count is read only after a success. A search without a match leaves the earlier count in
    // place, which would otherwise be taken for that many valid positions.
    return {any, std::vector<uint32_t>(slots, slots + (any ? list.count : 0))};
}

// Every start position by direct comparison, at most 24.
std::vector<uint32_t> Plain(const std::vector<uint8_t>& p, const std::vector<uint8_t>& t) {
    std::vector<uint32_t> out;
    // The end test adds rather than subtracts: with unsigned sizes, t.size() - p.size() would wrap
    // to a huge number for a pattern longer than the text.
    for (size_t s = 0; p.size() <= t.size() && s + p.size() <= t.size(); ++s) {
        // Matches past the limit are dropped, which keeps the lowest positions, the same ones
        // TONESEQ_FindAll stores.
        if (std::equal(p.begin(), p.end(), t.begin() + static_cast<long>(s)) && out.size() < TONESEQ_MATCH_MAX) {
            out.push_back(static_cast<uint32_t>(s));
        }
    }
    return out;
}

TEST(ToneSeqSearch, FindsEveryOccurrenceOverlappingOnesIncluded) {
    struct Case {
        const char* pattern;
        const char* text;
        std::vector<uint32_t> positions;
    };
    // Several cases need the search to reuse part of a match or of a failed try. In "1221221" the
    // 1 at index 3 ends the first match and starts the second. In "2111211112" the run of four 1s
    // starts at 5, so "1112" fits only from 6; skipping the whole run after the mismatch would
    // lose it.
    const Case cases[] = {
        {"11", "111", {0, 1}},
        {"121", "12121", {0, 2}},
        {"1221", "1221221", {0, 3}},
        {"212", "1212212", {1, 4}},
        {"121", "1221", {}},
        {"2", "1111", {}},
        {"1112", "2111211112", {1, 6}},
        {"12", "12", {0}},
    };
    for (const Case& c : cases) {
        const Search s = Find(Str(c.pattern), Str(c.text));
        EXPECT_EQ(s.any, !c.positions.empty()) << c.pattern << " in " << c.text;
        EXPECT_EQ(s.positions, c.positions) << c.pattern << " in " << c.text;
    }
}

// Shift mistakes skip matches only for some strings: compare with a plain
// search over many of them, symbols outside the 1/2 alphabet included.
TEST(ToneSeqSearch, AgreesWithAPlainSearch) {
    // The fixed seed repeats the same strings on each run, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng(64);
    for (int round = 0; round < 3000; ++round) {
        // Every third round draws from 1 to 3, the others from 1 and 2. Few symbols make repeats
        // within a pattern frequent, and those are what the shift distances depend on.
        const uint8_t symbols = round % 3 == 0 ? 3 : 2;
        std::uniform_int_distribution<int> sym(1, symbols);
        // Patterns have 1 to 7 symbols, and up to 50, the longest the search accepts, in every
        // tenth round. Texts have 0 to 69, so empty texts and texts shorter than the pattern occur
        // too.
        const size_t m = 1 + rng() % (round % 10 == 0 ? 50 : 7);
        const size_t n = rng() % 70;
        std::vector<uint8_t> p(m), t(n);
        for (auto& v : p) v = static_cast<uint8_t>(sym(rng));
        for (auto& v : t) v = static_cast<uint8_t>(sym(rng));
        // Long random patterns would hardly ever match, so even rounds plant the pattern in the
        // text. The n > m condition also keeps the modulus above zero.
        if (n > m && round % 2 == 0) std::copy(p.begin(), p.end(), t.begin() + static_cast<long>(rng() % (n - m)));
        Symbols pz(p), tz(t);
        pz.push_back(0);
        tz.push_back(0);
        // The plain search works from the vector sizes and gets the strings without their 0, while
        // Find needs the terminated copies.
        const std::vector<uint32_t> want = Plain(p, t);
        const Search s = Find(pz, tz);
        ASSERT_EQ(s.any, !want.empty()) << "round " << round;
        ASSERT_EQ(s.positions, want) << "round " << round;
    }
}

TEST(ToneSeqSearch, LimitsAndTheCountOfEarlierSearches) {
    // Nothing found leaves the earlier count alone.
    uint32_t slots[TONESEQ_MATCH_MAX] = {};
    // The 7 stands for the result of an earlier search; both failing searches below must leave it
    // as it is.
    TONESEQ_MatchList list{7, slots};
    const Symbols longer = Str("1111"), text = Str("111");
    EXPECT_FALSE(TONESEQ_FindAll(longer.data(), text.data(), &list));
    EXPECT_EQ(list.count, 7u);
    EXPECT_FALSE(TONESEQ_FindAll(Str("2").data(), text.data(), &list));
    EXPECT_EQ(list.count, 7u);

    // 30 matches: 24 stored, the rest found but not written.
    const Symbols thirty = Str(std::string(30, '1'));
    // One slot more than the search may fill, holding a marker that a 25th write would overwrite.
    uint32_t guarded[TONESEQ_MATCH_MAX + 1];
    guarded[TONESEQ_MATCH_MAX] = 0xDEAD;
    TONESEQ_MatchList many{0, guarded};
    EXPECT_TRUE(TONESEQ_FindAll(Str("1").data(), thirty.data(), &many));
    // The count is capped as well: it tells how many positions are stored, not that there were 30
    // matches.
    EXPECT_EQ(many.count, TONESEQ_MATCH_MAX);
    EXPECT_EQ(guarded[23], 23u);
    EXPECT_EQ(guarded[TONESEQ_MATCH_MAX], 0xDEADu);

    // Patterns of 50 symbols are searched, longer ones find nothing; an
    // empty pattern or a missing position array finds nothing.
    const Symbols t60 = Str(std::string(60, '2'));
    // 50 symbols fit into 60 at 60 - 50 + 1 = 11 start positions.
    EXPECT_EQ(Find(Str(std::string(50, '2')), t60).positions.size(), 11u);
    // 51 symbols would still fit at 10 positions, so it is the pattern length limit that gives no
    // match here.
    EXPECT_FALSE(Find(Str(std::string(51, '2')), t60).any);
    EXPECT_FALSE(Find(Str(""), t60).any);
    TONESEQ_MatchList none{3, nullptr};
    EXPECT_FALSE(TONESEQ_FindAll(Str("2").data(), t60.data(), &none));

    // The tone decoder's form: lengths instead of terminators.
    PERS_Occurrences found{};
    const uint8_t pattern[] = {1, 2}, window[] = {1, 2, 2, 1, 2};
    EXPECT_TRUE(PERS_FindAllOccurrences(pattern, 2, window, 5, &found));
    EXPECT_EQ(std::vector<uint32_t>(found.offsets, found.offsets + found.count), (std::vector<uint32_t>{0, 3}));
    EXPECT_FALSE(PERS_FindAllOccurrences(pattern, 2, window, 1, &found));
    // Unlike TONESEQ_FindAll, this form sets the count to 0 when nothing is found, so the 2 from
    // the search before does not remain.
    EXPECT_EQ(found.count, 0u);
}

TEST(ToneSeqSearch, RunPatternsAndBuffers) {
    const auto r = OnBoard([] {
        TONESEQ_SupportResetForTest();
        // Without buffers the patterns have length 0.
        EXPECT_EQ(TONESEQ_MakeRunPatternA(0)->length, 0u);
        TONESEQ_CreateSearchBuffers();
        TONESEQ_MatchList* list = TONESEQ_GetMatchList();
        // A failing ASSERT returns from the lambda only; the check of r after it still runs.
        ASSERT_NE(list->positions, nullptr);
        EXPECT_EQ(list->count, 0u);

        struct Case {
            bool b;
            uint32_t n;
            uint32_t length;
            size_t ones;  // symbols 1 before the end byte, when built
        };
        // Pattern A has n + 2 ones and pattern B n + 3, and the length counts the end byte too: A
        // with 49 gives 51 ones and length 52. One more is refused with length 0. The huge values
        // guard against wrapping: 0xFFFFFFFF + 3 is 2 in 32 bits, which a check of the sum alone
        // would accept.
        const Case cases[] = {
            {false, 0, 3, 2}, {false, 49, 52, 51}, {false, 50, 0, 0}, {false, 0xFFFFFFFF, 0, 0},
            {true, 0, 4, 3},  {true, 48, 52, 51},  {true, 49, 0, 0},  {true, 0xFFFFFFFE, 0, 0},
        };
        for (const Case& c : cases) {
            TONESEQ_RunPattern* p = c.b ? TONESEQ_MakeRunPatternB(c.n) : TONESEQ_MakeRunPatternA(c.n);
            EXPECT_EQ(p->length, c.length) << c.b << " " << c.n;
            if (c.length != 0) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->symbols)), std::string(c.ones, '\1'));
            }
        }
        TONESEQ_RunPattern* a = TONESEQ_MakeRunPatternA(3);
        TONESEQ_RunPattern* b = TONESEQ_MakeRunPatternB(3);
        // The pointers from the two calls above see the reset, so callers hold the module's own
        // records, not copies.
        TONESEQ_ResetPatterns();
        EXPECT_EQ(a->length, 0u);
        EXPECT_EQ(b->length, 0u);
        TONESEQ_MakeRunPatternA(0);
        TONESEQ_ClearRunPattern(a);
        EXPECT_EQ(a->length, 0u);
        // Clearing refills the symbols with 51 ones instead of emptying them. Only the length says
        // that a pattern is unset, so it has to be checked before the symbols are used.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->symbols)), std::string(51, '\1'));

        // The module's match list takes a search.
        const Symbols text = Str("11211");
        // Pattern A for 0 is 1, 1, found in 1, 1, 2, 1, 1 at 0 and 3.
        ASSERT_TRUE(TONESEQ_FindAll(TONESEQ_MakeRunPatternA(0)->symbols, text.data(), list));
        EXPECT_EQ(std::vector<uint32_t>(list->positions, list->positions + list->count),
                  (std::vector<uint32_t>{0, 3}));
        // Freeing drops the position array, but the list record stays valid. Later searches then
        // find nothing and patterns get length 0 again, rather than using freed memory.
        TONESEQ_FreeSearchBuffers();
        EXPECT_EQ(list->positions, nullptr);
        EXPECT_FALSE(TONESEQ_FindAll(Str("1").data(), text.data(), list));
        EXPECT_EQ(TONESEQ_MakeRunPatternB(0)->length, 0u);
        // This works only because of the free before it; creating buffers while some exist is a
        // fatal stop, as FatalStops shows.
        TONESEQ_CreateSearchBuffers();  // again after a free
        TONESEQ_SupportResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(ToneSeqRecords, AllocatedSequencesAreEmptyAndSeparate) {
    const auto r = OnBoard([] {
        TONESEQ_Sequence* s = TONESEQ_AllocSequence();
        EXPECT_EQ(s->count, 0u);
        for (uint32_t i = 0; i < TONESEQ_SEGMENTS; ++i) {
            ASSERT_NE(s->segments[i], nullptr);
            EXPECT_EQ(s->segments[i]->digits[0], TONE_END);
            for (uint32_t j = 0; j < i; ++j) EXPECT_NE(s->segments[i], s->segments[j]);
            // Every segment holds 12 digits and the end code.
            for (uint32_t k = 0; k <= TONESEQ_SEGMENT_DIGITS; ++k) s->segments[i]->digits[k] = 16;
        }
        TONESEQ_FreeSequence(s);
        PERS_FreeToneSequence(PERS_NewToneSequence());
        TONESEQ_FreeSequence(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Database 1 of the default configuration: digit lists 1..3 of table 0x1E,
// system entry 0 with the given edits.
rftest::Db0 Config() {
    // Entry 0 gets no list, since link value 0 means that none is chosen. List 2 tests the stop at
    // an invalid code and list 3, with 13 digits, the cut to 12. The result is not loaded yet, so
    // that tests can add edits first.
    rftest::Db0 db(1);
    db.Entries(0x1E, 4)
        .Short(0x011E02, 1, {1, 2, 3})
        .Short(0x011E02, 2, {4, 5, 25, 6})  // 25 is no digit code: the list ends before it
        .Short(0x011E02, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    return db;
}

std::vector<uint32_t> Digits(const uint32_t* d) {
    std::vector<uint32_t> v;
    // The bound of 14, the size of the tests' buffers, ends the loop even if the end code is
    // missing.
    for (uint32_t i = 0; i < 14 && d[i] != TONE_END; ++i) v.push_back(d[i]);
    return v;
}

TEST(ToneSeqConfig, GapSegmentsDigitListsAndRuns) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        // Without the database: kind 8 and the runs answer empty.
        uint32_t digits[14];
        // The 99 makes sure that the end code was written by the call and was not there before.
        digits[0] = 99;
        EXPECT_EQ(TONESEQ_ReadDigitList(0, digits, 8), 0u);
        EXPECT_EQ(digits[0], TONE_END);
        EXPECT_EQ(TONESEQ_LongestRun3(0), 0u);

        struct Gap {
            uint32_t kind;
            DB_ParamId id;
            uint32_t value;
            uint32_t gaps;
        };
        // Each odd kind reads a parameter of its own, 0x013102 plus the kind, as the number of
        // gaps. The 20 for kind 7 is cut to 12, which leaves room for the end code.
        for (const Gap& g : {Gap{1, 0x013103, 2, 2}, Gap{3, 0x013105, 0, 0}, Gap{5, 0x013107, 12, 12},
                             Gap{7, 0x013109, 20, 12}}) {
            Config().Set(g.id, 0, {g.value}).Load();
            std::fill(std::begin(digits), std::end(digits), 99u);
            TONESEQ_FillGapSegment(0, digits, g.kind);
            EXPECT_EQ(Digits(digits), std::vector<uint32_t>(g.gaps, TONE_GAP)) << g.kind;
            EXPECT_EQ(digits[g.gaps], TONE_END);
        }

        struct List {
            uint32_t kind;
            DB_ParamId link_id;
            uint32_t link;
            std::vector<uint32_t> digits;
        };
        // Kinds 0, 10, 9 and 8 take their link from 0x014C00 to 0x014C03 in that order. The link
        // picks the digit list: 2 gives 4, 5 because 25 ends it, and 3 gives 12 of its 13 digits.
        const List lists[] = {
            {8, 0x014C03, 0, {}},       {0, 0x014C00, 1, {1, 2, 3}},
            {10, 0x014C01, 2, {4, 5}},  {9, 0x014C02, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
            {8, 0x014C03, 1, {1, 2, 3}}, {0, 0x014C00, 0, {}},
        };
        for (const List& l : lists) {
            Config().Set(l.link_id, 0, {l.link}).Load();
            std::fill(std::begin(digits), std::end(digits), 99u);
            // The returned count leaves out the end code, so it is also the index where that code
            // stands.
            EXPECT_EQ(TONESEQ_ReadDigitList(0, digits, l.kind), l.digits.size()) << l.kind << " " << l.link;
            EXPECT_EQ(Digits(digits), l.digits);
            EXPECT_EQ(digits[l.digits.size()], TONE_END);
        }
        // The names the tone signalling uses.
        Config().Set(0x014C00, 0, {1}).Set(0x013103, 0, {3}).Load();
        EXPECT_EQ(PERS_ToneIdentityDigits(0, digits, 0), 3u);
        PERS_TonePauseRun(0, digits, 1);
        EXPECT_EQ(Digits(digits), (std::vector<uint32_t>{16, 16, 16}));

        struct Run {
            std::vector<uint32_t> list;
            uint32_t longest;
        };
        // Only neighbouring 3s count together: 3, 3, 1, 3, 3, 3 gives 3, not 5. In the first two
        // lists the longest run is the last one, so it must be counted without a different digit
        // following it.
        const Run runs[] = {
            {{3, 3, 1, 3, 3, 3}, 3}, {{3, 1, 3, 3}, 2}, {{1, 2, 4}, 0}, {{3}, 1}, {std::vector<uint32_t>(49, 3), 49},
        };
        for (const Run& run : runs) {
            Config().Short(0x011D02, 0, run.list).Load();
            EXPECT_EQ(TONESEQ_LongestRun3(0), run.longest) << run.list.size();
            EXPECT_EQ(PERS_ToneIdentityLength(0), run.longest);
        }
        // Entry 0xFFFF is reported, the read goes ahead and finds nothing.
        EXPECT_EQ(TONESEQ_LongestRun3(0xFFFF), 0u);
        EXPECT_TRUE(Reported(TONESEQ_ERR_NO_SYSTEM));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqConfig, FatalStops) {
    struct Case {
        const char* name;
        bool database;
        void (*body)();
    };
    // The cases with a database fail because of the argument or the repeated call alone. Digit
    // kind 9 stops without a database, whereas kind 8 answers with an empty list.
    const Case cases[] = {
        {"gap kind 2", true, [] { uint32_t d[14]; TONESEQ_FillGapSegment(0, d, 2); }},
        {"gap without database", false, [] { uint32_t d[14]; TONESEQ_FillGapSegment(0, d, 1); }},
        {"gap entry beyond the table", true, [] { uint32_t d[14]; TONESEQ_FillGapSegment(500, d, 3); }},
        {"digit kind 4", true, [] { uint32_t d[14]; TONESEQ_ReadDigitList(0, d, 4); }},
        {"digit kind 9 without database", false, [] { uint32_t d[14]; TONESEQ_ReadDigitList(0, d, 9); }},
        {"second search buffers", true, [] {
             // The reset removes any buffers left from before, so that it is the second create
             // that stops.
             TONESEQ_SupportResetForTest();
             TONESEQ_CreateSearchBuffers();
             TONESEQ_CreateSearchBuffers();
         }},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&c] {
            rftest::NoDatabases();
            if (c.database) Config().Load();
            c.body();
            // Reached only if the body returns, which means that the expected stop did not happen.
            ADD_FAILURE() << c.name << " carried on";
        });
        EXPECT_TRUE(r.fatal) << c.name;
    }
}

}  // namespace

// The tone decoder's report permit follows audio path A: its gate option
// clear permits; set, only an active path whose gate flag is set permits.
TEST(ToneSeqReportPermit, FollowsAudioPathA) {
    struct Case {
        const char* name;
        uint8_t option;  // path A's gate option (configuration byte 4)
        uint32_t mode;   // 0: the path stays off
        void (*start)(void);
        bool permit;
    };
    // The two rows with value 2 differ only in the option: the same path permits reports with it
    // clear and blocks them with it set.
    const Case cases[] = {
        {"option clear", 0, 0, nullptr, true},
        {"option clear, path at value 2", 0, 1, PERS_StartAudioPathAMode2, true},
        {"option set, path off", 1, 0, nullptr, false},
        {"option set, path at value 1", 1, 1, PERS_StartAudioPathAWithValue, true},
        {"option set, path at value 2", 1, 1, PERS_StartAudioPathAMode2, false},
    };
    for (const Case& c : cases) {
        const dsptest::Result r = dsptest::OnDsp([&c] {
            PERS_AudioPathsReset();
            std::vector<uint8_t> config(PERS_AUDIO_PATH_CONFIG_BYTES, 0);
            config[3] = static_cast<uint8_t>(c.mode);
            config[4] = c.option;
            // The path is configured, the pending client requests are applied, and only then is it
            // started. With mode 0 there is no start function to call, so that branch must not be
            // entered.
            if (c.mode != 0) {
                PERS_ConfigureAudioPathA(config.data());
                IO_AudioApplyClientRequests();
                c.start();
            } else if (c.option != 0) {
                // The option of a path configured earlier stays after the path went off.
                config[3] = 1;
                PERS_ConfigureAudioPathA(config.data());
                config[3] = 0;
                PERS_ConfigureAudioPathA(config.data());
            }
            // The gate is brought up to date after the path has reached its final state and before
            // the permit is read.
            PERS_UpdateAudioPathAGate();
            EXPECT_EQ(PERS_ToneReportPermit(), c.permit) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

}  // namespace pers_toneseq_test
