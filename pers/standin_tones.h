// Stand-in until the PERS task's tone-sequence services are built: the
// services as the tone sequences call them, in least forms that read the
// configuration, settable from tests where they answer state.
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_SHAPE_MAX = 50;  // marks of a searched pattern
inline constexpr uint32_t PERS_OCCURRENCES_MAX = 64;
struct PERS_Occurrences {
    uint32_t count;
    uint32_t offsets[PERS_OCCURRENCES_MAX];
};

extern "C" {
// n gap codes and the end code; n is the kind's pause count of the number,
// cut at 12.
void PERS_TonePauseRun(uint32_t number, uint32_t* digits, uint32_t kind);
// The identity digits of kind 0, 8, 9 or 10 for the number (at most 12),
// ended by the end code; answers their count.
uint32_t PERS_ToneIdentityDigits(uint32_t number, uint32_t* digits, uint32_t kind);
uint8_t PERS_ToneIdentityLength(uint16_t system);
// Every start offset of the pattern in the text (strings of marks), the
// overlapping ones included, in order; false when there is none or the
// pattern is empty or longer than PERS_SHAPE_MAX.
bool PERS_FindAllOccurrences(const uint8_t* pattern, uint32_t pattern_length, const uint8_t* text,
                             uint32_t text_length, PERS_Occurrences* result);
bool PERS_ToneReportPermit(void);
void PERS_SetToneReportPermitForTest(bool permit);
}
