// Tone-sequence support for the selective-call signalling: allocation of
// sequence records, segment fillers that read the configuration (database
// 1), and a Boyer-Moore search over strings of decoded tone symbols with the
// work buffers the decoder keeps between calls.
//
// Symbol strings are bytes over the symbols 1 and 2, ended by a 0 byte. A
// pattern holds at most TONESEQ_PATTERN_MAX symbols (a longer one finds
// nothing); a search stores at most TONESEQ_MATCH_MAX positions (later
// matches are found, not stored).
//
// Runs in the caller's task; the module state has no lock.
#pragma once

#include <cstdint>

#include "signalling/tones/toneseq.h"

inline constexpr uint32_t TONESEQ_PATTERN_MAX = 50;     // symbols of a searched pattern
inline constexpr uint32_t TONESEQ_MATCH_MAX = 24;       // stored positions of one search
inline constexpr uint32_t TONESEQ_RUN_STRING_BYTES = 52;  // run-pattern strings, end byte included
inline constexpr uint32_t TONESEQ_GAP_MAX = 12;         // gap digits of a segment
inline constexpr uint32_t TONESEQ_ERR_NO_SYSTEM = 383;  // longest-run read for entry 0xFFFF

// Result of a search: count and the caller's (or module's) position array of
// TONESEQ_MATCH_MAX slots.
struct TONESEQ_MatchList {
    uint32_t count;
    uint32_t* positions;
};

// A run pattern: its length and a TONESEQ_RUN_STRING_BYTES symbol string.
struct TONESEQ_RunPattern {
    uint32_t length;
    uint8_t* symbols;
};

// The landed search result of the tone decoder's matcher.
inline constexpr uint32_t PERS_SHAPE_MAX = TONESEQ_PATTERN_MAX;
inline constexpr uint32_t PERS_OCCURRENCES_MAX = TONESEQ_MATCH_MAX;
struct PERS_Occurrences {
    uint32_t count;
    uint32_t offsets[PERS_OCCURRENCES_MAX];
};

extern "C" {
// ---- sequence records
// A head with count 0 and nine empty segments (first digit the end code).
TONESEQ_Sequence* TONESEQ_AllocSequence(void);
// Frees the nine segments and the head; null is ignored.
void TONESEQ_FreeSequence(TONESEQ_Sequence* sequence);

// ---- search buffers
// Allocates the match list's positions and the two run-pattern strings,
// each emptied; a fatal stop when any of them exists already.
void TONESEQ_CreateSearchBuffers(void);
void TONESEQ_ResetPatterns(void);  // both run-pattern lengths := 0
void TONESEQ_FreeSearchBuffers(void);
TONESEQ_MatchList* TONESEQ_GetMatchList(void);
// n + 2 symbols 1, length n + 3 (A); n + 3 symbols 1, length n + 4 (B).
// Length 0 (string left alone) when the string is missing or n is beyond
// 49 (A) or 48 (B).
TONESEQ_RunPattern* TONESEQ_MakeRunPatternA(uint32_t n);
TONESEQ_RunPattern* TONESEQ_MakeRunPatternB(uint32_t n);
// 51 symbols 1 and the end byte, length 0.
void TONESEQ_ClearRunPattern(TONESEQ_RunPattern* record);
// Every occurrence of pattern in text (both terminated symbol strings),
// overlapping ones included, in order. True when at least one was found;
// then result->count restarts and holds the stored positions (at most 24).
// With none found the result is left as it was. A null position array, an
// empty pattern or one over 50 symbols find nothing.
bool TONESEQ_FindAll(const uint8_t* pattern, const uint8_t* text, TONESEQ_MatchList* result);

// ---- segment fillers (configuration entry of the signalling system)
// Gap digits (16) of kind 1, 3, 5 or 7 (0x13103, 0x13105, 0x13107, 0x13109;
// at most 12) then the end code 21. Another kind is a fatal stop.
void TONESEQ_FillGapSegment(uint32_t entry, uint32_t* digits, uint32_t kind);
// The digit list linked from the entry by kind 0, 8, 9 or 10 (0x14C00,
// 0x14C03, 0x14C02, 0x14C01; link 0 is none) into digits (at most 12, a code
// above 20 ends the list) then 21; the count. Kind 8 answers 0 where the
// others stop fatally (database absent, link unreadable).
uint32_t TONESEQ_ReadDigitList(uint32_t entry, uint32_t* digits, uint32_t kind);
// The longest run of elements equal to 3 in the entry's 0x11D02 list (at
// most 49 read; 0 without the database).
uint32_t TONESEQ_LongestRun3(uint32_t entry);

// ---- the names the tone signalling calls them by
void PERS_TonePauseRun(uint32_t number, uint32_t* digits, uint32_t kind);
uint32_t PERS_ToneIdentityDigits(uint32_t number, uint32_t* digits, uint32_t kind);
uint8_t PERS_ToneIdentityLength(uint16_t system);
TONESEQ_Sequence* PERS_NewToneSequence(void);
void PERS_FreeToneSequence(TONESEQ_Sequence* sequence);
// TONESEQ_FindAll over terminated copies of the two strings of the given
// lengths; the result is emptied first.
bool PERS_FindAllOccurrences(const uint8_t* pattern, uint32_t pattern_length, const uint8_t* text,
                             uint32_t text_length, PERS_Occurrences* result);

// ---- tests
void TONESEQ_SupportResetForTest(void);  // frees the search buffers

// The tone decoder asks it before reporting a matched sequence: true when
// audio path A's gate option is clear; otherwise, while path A is active,
// its gate flag; else false.
bool PERS_ToneReportPermit(void);
}
