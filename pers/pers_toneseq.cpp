// Tone-sequence support: sequence records, configuration-filled segments and
// the symbol-string search of the tone decoder.
#include "pers/pers_toneseq.h"

#include <cstring>

#include "drivers/audio_paths.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Builds and frees tone-sequence records, fills digit segments from the configuration, and finds
// every place where a symbol pattern occurs in a text. The fillers write digit codes and close
// them with kEnd, so a reader needs no separate count. TONESEQ_FindAll rebuilds the shift tables
// in g on each search that passes its checks, so two searches must not overlap in time. The match
// list and the two run patterns in g need TONESEQ_CreateSearchBuffers first and stay allocated
// until TONESEQ_FreeSearchBuffers.
constexpr uint32_t kGap = TONE_GAP, kEnd = TONE_END;
constexpr uint32_t kListDigits = TONESEQ_SEGMENT_DIGITS;  // digits read from a list
constexpr uint32_t kRunElements = 49;                      // elements of 0x11D02 read
// The end code 21 lies above this limit, so an end code stored in the configured list also stops
// the copy.
constexpr uint32_t kDigitCodeMax = 20;                     // codes above end a digit list
constexpr DB_ParamId kDigitLists = 0x011E02;
constexpr DB_ParamId kRunList = 0x011D02;

struct Search {
    TONESEQ_MatchList matches;
    TONESEQ_RunPattern a;
    TONESEQ_RunPattern b;
    // Bad-symbol shifts of the symbols 0, 1, 2 and good-suffix shifts of
    // the last pattern searched.
    uint32_t bad[3];
    uint32_t good[TONESEQ_PATTERN_MAX + 1];
};
Search g;

// One element of a configuration parameter; the database absent or a read
// that gives no element is a fatal stop.
uint32_t ReadOne(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    uint32_t value = 0;
    if (DB_ReadArray(nullptr, id, entry, 1, 3, &value, 0) != 1) SYSERR_Fatal(0, id, SYSERR_HERE());
    return value;
}

// Absence is an answer here, not a fatal stop as in ReadOne; on false the caller must not rely on
// the value.
bool ReadOneIfPresent(DB_ParamId id, uint32_t entry, uint32_t* value) {
    if (!DB_IsLoaded(1)) return false;
    return DB_ReadArray(nullptr, id, entry, 1, 3, value, 0) == 1;
}

void FillOnes(uint8_t* s, uint32_t n) {
    std::memset(s, 1, n);
    s[n] = 0;
}

// The limit is tested on n alone, so a huge n cannot wrap the sum. The length counts the end byte:
// n = 5 with extra 2 gives seven symbols and length 8.
TONESEQ_RunPattern* MakeRun(TONESEQ_RunPattern& r, uint32_t n, uint32_t extra) {
    // n + extra symbols and the end byte must fit the string.
    if (r.symbols == nullptr || n > TONESEQ_RUN_STRING_BYTES - 1 - extra) {
        r.length = 0;
        return &r;
    }
    FillOnes(r.symbols, n + extra);
    r.length = n + extra + 1;
    return &r;
}

// Stops after limit + 1 symbols, so an overlong or unterminated string gives limit + 1 and the
// caller can reject it without reading further.
uint32_t SymbolLength(const uint8_t* s, uint32_t limit) {
    uint32_t n = 0;
    while (n <= limit && s[n] != 0) ++n;
    return n;
}

// Bad-symbol and good-suffix tables of a pattern of m (1..50) symbols.
void Prepare(const uint8_t* p, uint32_t m) {
    // A symbol absent from the pattern allows a shift by the whole length. Later positions
    // overwrite earlier ones, leaving the distance from the last occurrence to the end. The final
    // symbol is left out, as its distance would be 0. For 1 2 1 the table is bad[1] = 2, bad[2] =
    // 1, bad[0] = 3.
    for (uint32_t& v : g.bad) v = m;
    for (uint32_t i = 0; i + 1 < m; ++i) {
        if (p[i] < 3) g.bad[p[i]] = m - 1 - i;
    }
    // border[i]: start of the widest border of the suffix p[i..m); shifts
    // first for suffixes that recur elsewhere, then from the pattern's
    // widest border for the rest.
    uint32_t border[TONESEQ_PATTERN_MAX + 1];
    // Zero marks a shift not yet set; real shifts are at least 1. For the pattern 1 2 1 the two
    // passes give good[0..3] = 2, 2, 2, 1.
    for (uint32_t& v : g.good) v = 0;
    uint32_t i = m, j = m + 1;
    border[i] = j;
    while (i > 0) {
        while (j <= m && p[i - 1] != p[j - 1]) {
            // The first shift found for a suffix is the smallest, so later ones must not replace
            // it; a larger one could skip a match.
            if (g.good[j] == 0) g.good[j] = j - i;
            j = border[j];
        }
        --i;
        --j;
        border[i] = j;
    }
    j = border[0];
    for (i = 0; i <= m; ++i) {
        if (g.good[i] == 0) g.good[i] = j;
        // Past this point the suffix is shorter than the current border, so the next narrower
        // border applies.
        if (i == j) j = border[j];
    }
}

}  // namespace

extern "C" {

TONESEQ_Sequence* TONESEQ_AllocSequence(void) {
    auto* s = static_cast<TONESEQ_Sequence*>(OS_Malloc(sizeof(TONESEQ_Sequence)));
    s->count = 0;
    for (TONESEQ_Segment*& seg : s->segments) {
        seg = static_cast<TONESEQ_Segment*>(OS_Malloc(sizeof(TONESEQ_Segment)));
        std::memset(seg, 0, sizeof *seg);
        // Zeroed memory would read as a list of digit 0, so the end code is what makes the segment
        // empty.
        seg->digits[0] = kEnd;
    }
    return s;
}

void TONESEQ_FreeSequence(TONESEQ_Sequence* s) {
    if (s == nullptr) return;
    // The segment pointers live in the head, so the head goes last.
    for (TONESEQ_Segment* seg : s->segments) OS_Free(seg);
    OS_Free(s);
}

void TONESEQ_CreateSearchBuffers(void) {
    // Allocating over existing buffers would lose them; they must be freed before a second call.
    if (g.matches.positions != nullptr || g.a.symbols != nullptr || g.b.symbols != nullptr) {
        SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
    g.matches.positions = static_cast<uint32_t*>(OS_Malloc(TONESEQ_MATCH_MAX * sizeof(uint32_t)));
    g.matches.count = 0;
    for (TONESEQ_RunPattern* r : {&g.a, &g.b}) {
        r->symbols = static_cast<uint8_t*>(OS_Malloc(TONESEQ_RUN_STRING_BYTES));
        r->symbols[0] = 0;
        r->length = 0;
    }
}

void TONESEQ_ResetPatterns(void) {
    g.a.length = 0;
    g.b.length = 0;
}

void TONESEQ_FreeSearchBuffers(void) {
    OS_Free(g.matches.positions);
    OS_Free(g.a.symbols);
    OS_Free(g.b.symbols);
    // Null pointers let TONESEQ_CreateSearchBuffers pass its check again.
    g.matches.positions = nullptr;
    g.a.symbols = nullptr;
    g.b.symbols = nullptr;
}

TONESEQ_MatchList* TONESEQ_GetMatchList(void) { return &g.matches; }

TONESEQ_RunPattern* TONESEQ_MakeRunPatternA(uint32_t n) { return MakeRun(g.a, n, 2); }
TONESEQ_RunPattern* TONESEQ_MakeRunPatternB(uint32_t n) { return MakeRun(g.b, n, 3); }

void TONESEQ_ClearRunPattern(TONESEQ_RunPattern* r) {
    if (r == nullptr) return;
    if (r->symbols != nullptr) FillOnes(r->symbols, TONESEQ_RUN_STRING_BYTES - 1);
    r->length = 0;
}

bool TONESEQ_FindAll(const uint8_t* pattern, const uint8_t* text, TONESEQ_MatchList* result) {
    if (result == nullptr || result->positions == nullptr || pattern == nullptr || text == nullptr) return false;
    const uint32_t m = SymbolLength(pattern, TONESEQ_PATTERN_MAX);
    if (m == 0 || m > TONESEQ_PATTERN_MAX) return false;
    const auto n = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(text)));
    if (m > n) return false;
    Prepare(pattern, m);
    uint32_t found = 0;
    uint32_t s = 0;  // text index under the pattern's first symbol
    while (s + m <= n) {
        int32_t j = static_cast<int32_t>(m) - 1;
        while (j >= 0 && pattern[j] == text[s + static_cast<uint32_t>(j)]) --j;
        if (j < 0) {
            if (found < TONESEQ_MATCH_MAX) result->positions[found] = s;
            ++found;
            // good[0] is the shift to the pattern's widest border, which keeps overlapping
            // matches: 1 2 1 in 1 2 1 2 1 is found at 0, then at 2.
            s += g.good[0];
            continue;
        }
        const uint8_t c = text[s + static_cast<uint32_t>(j)];
        // A symbol outside the table may stand in the pattern: the bad-symbol
        // rule then gives no shift and the good-suffix rule decides.
        const int32_t bad = c < 3 ? static_cast<int32_t>(g.bad[c]) - (static_cast<int32_t>(m) - 1 - j) : 1;
        const uint32_t good = g.good[j + 1];
        s += bad > static_cast<int32_t>(good) ? static_cast<uint32_t>(bad) : good;
    }
    if (found == 0) return false;
    // Matches beyond the array were counted but not stored, so the count is cut to the filled
    // slots.
    result->count = found < TONESEQ_MATCH_MAX ? found : TONESEQ_MATCH_MAX;
    return true;
}

void TONESEQ_FillGapSegment(uint32_t entry, uint32_t* digits, uint32_t kind) {
    if (kind != 1 && kind != 3 && kind != 5 && kind != 7) SYSERR_Fatal(0, kind, SYSERR_HERE());
    uint32_t c = ReadOne(0x013102 + kind, entry) & 0xFFFF;
    if (c > TONESEQ_GAP_MAX) c = TONESEQ_GAP_MAX;  // a segment holds 12 digits
    for (uint32_t i = 0; i < c; ++i) digits[i] = kGap;
    // With 12 gaps the end code lands in digits[12], so the caller's array needs 13 slots.
    digits[c] = kEnd;
}

uint32_t TONESEQ_ReadDigitList(uint32_t entry, uint32_t* digits, uint32_t kind) {
    // Written first so that each early return leaves a valid empty list.
    digits[0] = kEnd;
    DB_ParamId link_id;
    switch (kind) {
        case 0: link_id = 0x014C00; break;
        case 8: link_id = 0x014C03; break;
        case 9: link_id = 0x014C02; break;
        case 10: link_id = 0x014C01; break;
        default: SYSERR_Fatal(0, kind, SYSERR_HERE());
    }
    uint32_t link = 0;
    if (kind == 8) {
        if (!ReadOneIfPresent(link_id, entry, &link)) return 0;
    } else {
        link = ReadOne(link_id, entry);
    }
    // Only the low 16 bits form the link, so a value with just higher bits set also counts as no
    // list.
    link &= 0xFFFF;
    if (link == 0) return 0;
    uint32_t codes[kListDigits] = {};
    const uint32_t got = DB_ReadArray(nullptr, kDigitLists, link, kListDigits, 3, codes, 0);
    uint32_t n = 0;
    while (n < got && codes[n] <= kDigitCodeMax) {
        digits[n] = codes[n];
        ++n;
    }
    // digits needs one slot more than kListDigits, for the end code after a full list.
    digits[n] = kEnd;
    return n;
}

uint32_t TONESEQ_LongestRun3(uint32_t entry) {
    if (entry == 0xFFFF) SYSERR_Report(TONESEQ_ERR_NO_SYSTEM, SYSERR_HERE(), entry, 0);
    if (!DB_IsLoaded(1)) return 0;
    uint32_t values[kRunElements] = {};
    const uint32_t n = DB_ReadArray(nullptr, kRunList, entry, kRunElements, 3, values, 0);
    uint32_t longest = 0, run = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Any other value restarts the run: 3, 3, 1, 3 gives 2.
        run = values[i] == 3 ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

void PERS_TonePauseRun(uint32_t number, uint32_t* digits, uint32_t kind) {
    TONESEQ_FillGapSegment(number, digits, kind);
}

uint32_t PERS_ToneIdentityDigits(uint32_t number, uint32_t* digits, uint32_t kind) {
    return TONESEQ_ReadDigitList(number, digits, kind);
}

// At most 49 elements are read, so the narrowing loses nothing.
uint8_t PERS_ToneIdentityLength(uint16_t system) { return static_cast<uint8_t>(TONESEQ_LongestRun3(system)); }

TONESEQ_Sequence* PERS_NewToneSequence(void) { return TONESEQ_AllocSequence(); }
void PERS_FreeToneSequence(TONESEQ_Sequence* sequence) { TONESEQ_FreeSequence(sequence); }

bool PERS_FindAllOccurrences(const uint8_t* pattern, uint32_t m, const uint8_t* text, uint32_t n,
                             PERS_Occurrences* result) {
    result->count = 0;
    if (m == 0 || m > PERS_SHAPE_MAX || m > n) return false;
    uint8_t p[PERS_SHAPE_MAX + 1];
    std::memcpy(p, pattern, m);
    // TONESEQ_FindAll measures by the end byte, so a 0 inside either input cuts that string short
    // there.
    p[m] = 0;
    auto* t = static_cast<uint8_t*>(OS_Malloc(n + 1));
    std::memcpy(t, text, n);  // n >= m > 0
    t[n] = 0;
    // The list borrows the caller's offsets array, so positions are stored there directly and only
    // the count is copied back.
    TONESEQ_MatchList list{0, result->offsets};
    const bool any = TONESEQ_FindAll(p, t, &list);
    OS_Free(t);
    result->count = any ? list.count : 0;
    return any;
}

void TONESEQ_SupportResetForTest(void) {
    // Must come before g is cleared, which would drop the pointers.
    TONESEQ_FreeSearchBuffers();
    g = Search{};
}

bool PERS_ToneReportPermit(void) {
    uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES];
    PERS_GetAudioPathAConfig(config);
    if (config[4] == 0) return true;
    // The gate is read only while the path is active.
    return PERS_IsAudioPathAActive() && PERS_AudioPathAGate(0) != 0;
}

}  // extern "C"
