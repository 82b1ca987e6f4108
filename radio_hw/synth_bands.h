// The radio's frequency bands.
//
// Characters 7 and 8 of the board code (OS_GetBoardBandCode: first character
// in the high byte) name the band the board is built for. This fixed table
// maps each known code to the band number 0..14 that the synthesiser, the
// squelch settings and the RF calibration index their per-band tables with.
// Bands 0 to 3 use the 21.4 MHz first IF, bands 4 to 14 the 45.1 MHz one;
// band 13 is the 800 MHz band. A code found in no row is not a board this
// firmware can drive.
//
// The frequency ranges are the nominal tuning range of each band's RF board;
// they document the rows and are not used to limit tuning.
// A constant table: any task.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t SYNTH_BAND_COUNT = 15;
inline constexpr uint32_t SYNTH_BAND_UNKNOWN = 15;  // "not yet looked up" / no row

// The 16-bit band code of two characters, the first in the high byte.
constexpr uint16_t SYNTH_BandCode(char first, char second) {
    return static_cast<uint16_t>((static_cast<uint8_t>(first) << 8) | static_cast<uint8_t>(second));
}

// One row; the row's index is its band number.
struct SYNTH_BandRow {
    uint16_t code;      // SYNTH_BandCode of the two characters
    uint16_t low_mhz;   // nominal tuning range
    uint16_t high_mhz;
};

inline constexpr std::array<SYNTH_BandRow, SYNTH_BAND_COUNT> SYNTH_BAND_TABLE{{
    {SYNTH_BandCode('V', 'L'), 66, 88},    // 0  VHF low band
    {SYNTH_BandCode('V', 'A'), 136, 162},  // 1  VHF, lower split
    {SYNTH_BandCode('V', 'B'), 146, 174},  // 2  VHF, upper split
    {SYNTH_BandCode('V', 'C'), 174, 208},  // 3  VHF high (band III)
    {SYNTH_BandCode('U', 'A'), 350, 390},  // 4  UHF splits
    {SYNTH_BandCode('U', 'B'), 380, 420},  // 5
    {SYNTH_BandCode('U', 'C'), 403, 450},  // 6
    {SYNTH_BandCode('U', 'D'), 435, 480},  // 7
    {SYNTH_BandCode('U', 'E'), 450, 490},  // 8
    {SYNTH_BandCode('U', 'F'), 470, 520},  // 9
    {SYNTH_BandCode('U', 'G'), 490, 527},  // 10
    {SYNTH_BandCode('U', 'H'), 403, 470},  // 11 UHF wide range
    {SYNTH_BandCode('U', 'J'), 450, 520},  // 12 UHF wide range
    {SYNTH_BandCode('H', 'A'), 806, 870},  // 13 800 MHz
    {SYNTH_BandCode('H', 'B'), 896, 941},  // 14 900 MHz
}};

// The band of a code, SYNTH_BAND_UNKNOWN when no row has it (0, the code of
// an empty board code, included).
constexpr uint32_t SYNTH_BandOfCode(uint16_t code) {
    for (uint32_t band = 0; band < SYNTH_BAND_COUNT; ++band) {
        if (code != 0 && SYNTH_BAND_TABLE[band].code == code) return band;
    }
    return SYNTH_BAND_UNKNOWN;
}

// Every code names one band.
static_assert([] {
    for (uint32_t a = 0; a < SYNTH_BAND_COUNT; ++a) {
        if (SYNTH_BandOfCode(SYNTH_BAND_TABLE[a].code) != a) return false;
    }
    return true;
}());
static_assert(SYNTH_BandOfCode(0) == SYNTH_BAND_UNKNOWN);
