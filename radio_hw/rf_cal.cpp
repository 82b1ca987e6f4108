// RF calibration data: curves, level tables, DSP sets and the squelch report.
#include "radio_hw/rf_cal.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_words.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_interp.h"

namespace {

// Keeps calibration values in file-level state and serves them as look-ups and DSP messages. The
// loaders build interpolation tables from database 0 or fall back to the constants below; each
// table carries a flag saying whether its last build succeeded, and the look-ups give 0 without
// it. The receiver curves and the level tables are loaded separately but share the front-end curve
// and both offsets, so the later load can replace what the earlier one set. The squelch report is
// separate: the DSP handler sets it and each new request clears it.
constexpr uint32_t kPoints = 5;
constexpr uint8_t kDefaultSettings[kPoints] = {0, 63, 126, 189, 252};
constexpr int32_t kDefaultCorrections[kPoints] = {0, 10, 20, 30, 40};
constexpr uint16_t kDefaultOffsetA = 1570;
constexpr uint16_t kDefaultOffsetB = 220;
constexpr uint16_t kDefaultGainSettings[kPoints] = {1000, 1400, 1495, 1565, 1812};
constexpr uint16_t kDefaultGainLevels[kPoints] = {430, 120, 60, 30, 0};
constexpr uint16_t kDefaultSelectors[6] = {8, 20, 8, 20, 8, 20};
constexpr uint16_t kDefaultPairLevels[6] = {2583, 555, 3713, 1536, 5801, 2400};
constexpr uint8_t kDefaultPositions[3] = {8, 12, 20};
// These are the fixed x values of the position tables. They equal the default positions in number
// but stay put when the database supplies other positions, so a stored position of 10 is looked up
// between 8 and 12.
constexpr int32_t kPositionSelectors[3] = {8, 12, 20};
constexpr uint16_t kDefaultSetA[3] = {8192, 406, 22421};
constexpr uint16_t kDefaultSetB[6] = {4, 4096, 14766, 19660, 15000, 29491};
constexpr uint16_t kDefaultValueC = 2850;
// Band 13's quadratic pair levels: coefficients e and g by kind.
constexpr int32_t kQuadE[3] = {19500, 43670, 60610};
constexpr int32_t kQuadG[3] = {343, 958, 1568};
constexpr uint32_t kQuadBand = 13;

struct SignedCurve {
    UTIL_InterpolationPointSigned table[kPoints];
    bool built;
};

// Receiver curves of the receive profiles.
UTIL_InterpolationPoint g_front_end[kPoints];
bool g_front_end_built;
SignedCurve g_correction;        // receive profiles
SignedCurve g_table_correction;  // the level tables' copy
uint16_t g_offset_a = kDefaultOffsetA;
uint16_t g_offset_b = kDefaultOffsetB;
int16_t g_current_correction;

uint16_t g_gain_setting[kPoints];
uint16_t g_gain_level[kPoints];
struct {
    UTIL_InterpolationPointSigned table[2];
    bool built;
} g_pair[3];
struct {
    UTIL_InterpolationPointSigned table[3];
    bool built;
} g_position[3];
uint8_t g_positions[3] = {8, 12, 20};
RFCAL_Selection g_matrix[3][3];
uint8_t g_selector;
RFCAL_Selection g_selection;
uint8_t g_defaults;

uint16_t g_set_a[3] = {8192, 406, 22421};
uint16_t g_set_b[6] = {4, 4096, 14766, 19660, 15000, 29491};
uint16_t g_value_c = kDefaultValueC;

bool g_edges_read;
uint32_t g_edge_low, g_edge_high;

uint8_t g_squelch_reported;
uint8_t g_squelch_value;

uint32_t Read(DB_ParamId id, uint32_t count, uint32_t mode, void* buffer) {
    return DB_ReadArray(nullptr, id, 0, count, mode, buffer, 0);
}
constexpr uint32_t kBytes = 0, kU16 = 1, kU32 = 3, kS16 = 1 | 4;

// The first call settles the edges: the flag is set before the database is checked, so with
// database 0 absent both edges stay 0 until the test reset. Database 0 therefore has to be loaded
// before anything asks for default points.
void BandEdges() {
    if (g_edges_read) return;
    g_edges_read = true;
    g_edge_high = g_edge_low = 0;
    if (!DB_IsLoaded(0)) return;
    Read(0x002B13, 1, kU32, &g_edge_high);
    Read(0x002B14, 1, kU32, &g_edge_low);
}

// Five evenly spaced frequencies starting at the low edge. The spacing drops the remainder of the
// division by 4, so the last point can fall short of the high edge: edges 100 and 203 give a step
// of 25 and the points 100, 125, 150, 175 and 200.
void DefaultPoints(int32_t out[kPoints]) {
    BandEdges();
    const int64_t e0 = g_edge_low;
    const int64_t d = (int64_t{g_edge_high} - e0) >> 2;  // arithmetic shift of the signed difference
    for (uint32_t i = 0; i < kPoints; ++i) out[i] = static_cast<int32_t>(e0 + int64_t{i} * d);
}

// The outcome is kept in the curve as well as returned, so a failed rebuild also switches off
// look-ups in a curve that was usable before.
bool BuildSigned(SignedCurve& c, const int32_t* x, const int32_t* y) {
    c.built = UTIL_BuildInterpolationTableSigned(kPoints, x, y, c.table);
    return c.built;
}

// The default front-end and level-correction curves over the band edges.
void DefaultCurves(SignedCurve& correction, bool front_end) {
    int32_t x[kPoints];
    DefaultPoints(x);
    if (front_end) {
        uint32_t ux[kPoints], uy[kPoints];
        for (uint32_t i = 0; i < kPoints; ++i) {
            ux[i] = static_cast<uint32_t>(x[i]);
            uy[i] = kDefaultSettings[i];
        }
        g_front_end_built = UTIL_BuildInterpolationTable(kPoints, ux, uy, g_front_end);
    }
    BuildSigned(correction, x, kDefaultCorrections);
}

// The level-correction curve from 0x002A02 (frequencies) and 0x002A03.
bool ReadCorrection(SignedCurve& c) {
    uint32_t f[kPoints] = {};
    int16_t v[kPoints] = {};
    Read(0x002A02, kPoints, kU32, f);
    Read(0x002A03, kPoints, kS16, v);
    int32_t x[kPoints], y[kPoints];
    for (uint32_t i = 0; i < kPoints; ++i) {
        x[i] = static_cast<int32_t>(f[i]);
        y[i] = v[i];
    }
    return BuildSigned(c, x, y);
}

// Both words go to locals first, so a failed read of either leaves the pair of offsets in use
// unchanged.
bool ReadOffsets() {
    uint16_t a = 0, b = 0;
    if (Read(0x002A08, 1, kU16, &a) != 1 || Read(0x002A09, 1, kU16, &b) != 1) return false;
    g_offset_a = a;
    g_offset_b = b;
    return true;
}

void ReceiverDefaults() {
    DefaultCurves(g_correction, true);
    g_offset_a = kDefaultOffsetA;
    g_offset_b = kDefaultOffsetB;
}

bool BuildPair(uint32_t kind, const uint16_t* selectors, const uint16_t* levels) {
    const int32_t x[2] = {selectors[2 * kind], selectors[2 * kind + 1]};
    const int32_t y[2] = {levels[2 * kind], levels[2 * kind + 1]};
    g_pair[kind].built = UTIL_BuildInterpolationTableSigned(2, x, y, g_pair[kind].table);
    return g_pair[kind].built;
}

int32_t PositionLevel(uint32_t kind, uint32_t selector) {
    if (!g_position[kind].built) return 0;
    return UTIL_InterpolateSigned(static_cast<int32_t>(selector), 3, g_position[kind].table);
}

// Needs the pair tables, the position tables and the positions in place, since it evaluates each
// combination once. RFCAL_PairLevel also looks at the current band, so the stored levels belong to
// the band at this moment; RFCAL_ValuePair computes afresh instead.
void ComputeMatrix() {
    for (uint32_t p = 0; p < 3; ++p) {
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t base = RFCAL_PairLevel(g_positions[p], k);
            g_matrix[p][k].base = static_cast<int16_t>(base);
            g_matrix[p][k].total = static_cast<int16_t>(base + PositionLevel(k, g_positions[p]));
        }
    }
}

void ClearSelection() {
    g_selector = 0;
    g_selection = RFCAL_Selection{};
}

// Besides the level tables this rebuilds the front-end curve and resets the offsets that the
// receiver side uses. ComputeMatrix has to follow the pair tables and positions, and the old
// selection is cleared because it came from the previous tables.
void LevelTableDefaults() {
    for (uint32_t i = 0; i < kPoints; ++i) {
        g_gain_setting[i] = kDefaultGainSettings[i];
        g_gain_level[i] = kDefaultGainLevels[i];
    }
    DefaultCurves(g_table_correction, true);
    g_offset_a = kDefaultOffsetA;
    g_offset_b = kDefaultOffsetB;
    for (uint32_t k = 0; k < 3; ++k) BuildPair(k, kDefaultSelectors, kDefaultPairLevels);
    std::memcpy(g_positions, kDefaultPositions, sizeof g_positions);
    ComputeMatrix();
    ClearSelection();
    g_defaults = 1;
    RFCAL_SendGainPoints();
}

// Steps of the level-table load up to the positions; false sends the whole
// set to its defaults.
bool LoadLevelTablesFromDatabase() {
    if (!ReadCorrection(g_table_correction)) return false;

    // Gain points are taken as a whole or not at all. A failed read is reported and the load goes
    // on with the points already held, because the copy happens after both arrays have arrived
    // complete.
    uint16_t settings[kPoints] = {}, levels[kPoints] = {};
    if (Read(0x002A04, kPoints, kU16, settings) != kPoints) {
        SYSERR_Report(744, SYSERR_HERE(), 0, 0);
    } else if (Read(0x002A05, kPoints, kU16, levels) != kPoints) {
        SYSERR_Report(758, SYSERR_HERE(), 0, 0);
    } else {
        std::memcpy(g_gain_setting, settings, sizeof settings);
        std::memcpy(g_gain_level, levels, sizeof levels);
    }

    uint16_t selectors[6] = {}, pair_levels[6] = {};
    if (Read(0x002A06, 6, kU16, selectors) != 6) {
        SYSERR_Report(1297, SYSERR_HERE(), 0, 0);  // pair and position tables stay as they are
    } else {
        if (Read(0x002A07, 6, kU16, pair_levels) != 6) {
            SYSERR_Report(1311, SYSERR_HERE(), 0, 0);
            return false;
        }
        // Each pair must fall from first to second, stay at 1 or more and fit a signed 16-bit
        // level: 2583 and 555 pass, while 555 and 555 or 40000 and 555 are refused. All three
        // kinds are checked before a table is rebuilt.
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t first = pair_levels[2 * k], second = pair_levels[2 * k + 1];
            if (second < 1 || second >= first || first >= 32768) return false;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            if (!BuildPair(k, selectors, pair_levels)) return false;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            int16_t v[3] = {};
            Read(0x002A19 + k, 3, kS16, v);
            const int32_t y[3] = {v[0], v[1], v[2]};
            g_position[k].built = UTIL_BuildInterpolationTableSigned(3, kPositionSelectors, y, g_position[k].table);
            if (!g_position[k].built) return false;
        }
    }

    // The count is not needed: positions that the read does not fill stay 0 and fail the lower
    // limit of 4.
    uint8_t positions[3] = {};
    Read(0x002A0A, 3, kBytes, positions);
    for (uint8_t p : positions) {
        if (p < 4 || p > 24) return false;
    }
    std::memcpy(g_positions, positions, sizeof positions);
    ComputeMatrix();
    ClearSelection();
    return ReadOffsets();
}

void SendRequest69(const RFCAL_SquelchRecord& r) {
    const uint16_t w[5] = {r.kind, r.base, r.total, r.a, r.b};
    uint8_t bytes[10];
    rfw::PutWords(bytes, w, 5);
    DSP_SendMsg69(bytes);
}

}  // namespace

extern "C" {

// ---- receiver curves

void RFCAL_LoadReceiverCurves(void) {
    if (!DB_IsLoaded(0)) {
        ReceiverDefaults();
        return;
    }
    uint32_t f[kPoints] = {};
    uint8_t s[kPoints] = {};
    // Incomplete front-end data leaves the present curve alone, but complete data that makes no
    // valid table is fatal. The correction curve has no such leeway: it must build.
    if (Read(0x002A00, kPoints, kU32, f) == kPoints && Read(0x002A01, kPoints, kBytes, s) == kPoints) {
        uint32_t y[kPoints];
        for (uint32_t i = 0; i < kPoints; ++i) y[i] = s[i];
        g_front_end_built = UTIL_BuildInterpolationTable(kPoints, f, y, g_front_end);
        if (!g_front_end_built) SYSERR_Fatal(0x002A00, 0, SYSERR_HERE());
    }
    if (!ReadCorrection(g_correction)) SYSERR_Fatal(0x002A02, 0, SYSERR_HERE());
    // Missing offsets bring back the default curves too, even when the curves above were built
    // from the database.
    if (!ReadOffsets()) ReceiverDefaults();
}

uint32_t RFCAL_BuildRxRecord(const IOTXRX_RxRecord* record, FPGA_RxProfileRecord* profile) {
    profile->front_end = RFCAL_FrontEndSetting(record->frequency);
    profile->switch_b = record->spur;
    profile->switch_c = 0;
    profile->switch_a = record->second;
    profile->level_correction = RFCAL_LevelCorrectionAt(record->frequency);
    return SYNTH_SetRxFrequency(record->frequency, &profile->synth);
}

// Both words go out in 16-bit two's complement. With offsets 1570 and 220 and a correction of 10
// the sum is 1580, so the DSP gets 63956 (-1580) and 64176 (-1360). The correction is widened with
// its sign first, so a negative one lowers the sum.
void RFCAL_SendLevelOffsets(void) {
    const uint32_t sum = uint32_t{g_offset_a} + static_cast<uint32_t>(static_cast<int32_t>(g_current_correction));
    DSP_SendMsg40(static_cast<uint16_t>(0u - sum), static_cast<uint16_t>(g_offset_b - sum));
}

void RFCAL_SetLevelCorrection(int16_t correction) {
    g_current_correction = correction;
    RFCAL_SendLevelOffsets();
}

void RFCAL_SetLevelOffsetB(uint16_t value) {
    g_offset_b = value;
    RFCAL_SendLevelOffsets();
}

void RFCAL_ClearLevelOffsetA(void) {
    g_offset_a = 0;
    RFCAL_SendLevelOffsets();
}

// Keeps the curve's frequencies and zeroes its corrections, so receive records built afterwards
// carry 0, just like the value in use now. Loading the receiver curves again replaces the flat
// curve.
void RFCAL_FlattenLevelCorrection(void) {
    int32_t x[kPoints];
    for (uint32_t i = 0; i < kPoints; ++i) x[i] = g_correction.table[i].x;
    const int32_t zero[kPoints] = {};
    if (!BuildSigned(g_correction, x, zero)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_current_correction = 0;
    RFCAL_SendLevelOffsets();
}

int16_t RFCAL_GetLevelCorrection(void) { return g_current_correction; }

// ---- level tables

void RFCAL_LoadLevelTables(void) {
    g_defaults = 0;
    if (!DB_IsLoaded(0) || !LoadLevelTablesFromDatabase()) {
        LevelTableDefaults();
        return;
    }
    RFCAL_SendGainPoints();
}

// Outside band 13 the level comes from the pair table; in band 13 it follows a quadratic starting
// at the first point. Kind 0 with the default point (8, 2583) gives at selector 12: 2583 + (343 *
// (144 - 64) - 19500 * 4) / 100, which is 2077 after truncation.
int16_t RFCAL_PairLevel(uint32_t selector, uint32_t kind) {
    if (kind > 2 || !g_pair[kind].built) return 0;
    const UTIL_InterpolationPointSigned* t = g_pair[kind].table;
    const int32_t s = static_cast<int32_t>(selector);
    if (SYNTH_GetBand() != kQuadBand) return static_cast<int16_t>(UTIL_InterpolateSigned(s, 2, t));
    const int32_t x0 = t[0].x, y0 = t[0].y;
    if (s == x0) return static_cast<int16_t>(y0);
    // The second point is returned as stored because the quadratic need not pass through it: with
    // the defaults for kind 0 the formula gives 1395 at selector 20, while the stored level is
    // 555.
    if (s == t[1].x) return static_cast<int16_t>(t[1].y);
    // 64-bit terms: stored selectors reach 65535, where g * x0 * x0 leaves
    // the 32-bit range.
    const int64_t e = kQuadE[kind], g = kQuadG[kind], x = x0, v = s;
    return static_cast<int16_t>(static_cast<int32_t>((e * x + 100 * int64_t{y0} + (g * v - e) * v - g * x * x) / 100));
}

uint32_t RFCAL_SelectPosition(uint32_t kind, uint32_t position) {
    if (kind > 2 || position > 2) return 0;
    g_selector = g_positions[position];
    g_selection = g_matrix[position][kind];
    return 1;
}

uint32_t RFCAL_ValuePair(uint32_t selector, uint32_t kind, RFCAL_Selection* out) {
    if (kind > 2) return 0;
    const int32_t base = RFCAL_PairLevel(selector, kind);
    out->base = static_cast<int16_t>(base);
    out->total = static_cast<int16_t>(PositionLevel(kind, selector) + base);
    return 1;
}

uint32_t RFCAL_SelectValue(uint32_t selector, uint32_t kind) {
    RFCAL_Selection s{};
    if (RFCAL_ValuePair(selector, kind, &s) == 0) return 0;
    g_selector = static_cast<uint8_t>(selector);
    g_selection = s;
    return 1;
}

void RFCAL_GetSelection(RFCAL_Selection* out) { *out = g_selection; }
uint8_t RFCAL_GetSelector(void) { return g_selector; }
uint8_t RFCAL_LevelDefaultsInUse(void) { return g_defaults; }

uint32_t RFCAL_SetGainPoints(const uint16_t settings[5], const uint16_t levels[5]) {
    std::memcpy(g_gain_setting, settings, sizeof g_gain_setting);
    std::memcpy(g_gain_level, levels, sizeof g_gain_level);
    RFCAL_SendGainPoints();
    return 1;
}

// Levels are sent negated in 16-bit two's complement, so 430 goes out as 65106 and 0 stays 0.
// Settings are held scaled and are converted to raw analogue values just before sending.
void RFCAL_SendGainPoints(void) {
    uint16_t levels[kPoints], raw[kPoints];
    for (uint32_t i = 0; i < kPoints; ++i) {
        levels[i] = static_cast<uint16_t>(0u - g_gain_level[i]);
        raw[i] = static_cast<uint16_t>(FPGA_ScaledToAnalog(6, g_gain_setting[i]));
    }
    uint8_t a[10], b[10];
    rfw::PutWords(a, levels, kPoints);
    rfw::PutWords(b, raw, kPoints);
    DSP_SendMsg39(a, b);
}

// ---- transmit DSP sets

void RFCAL_LoadTxDspSets(void) {
    std::memcpy(g_set_a, kDefaultSetA, sizeof g_set_a);
    std::memcpy(g_set_b, kDefaultSetB, sizeof g_set_b);
    if (DB_IsLoaded(0)) {
        Read(0x004900, 1, kU16, &g_set_a[0]);
        // The ids of elements 1 and 2 are crossed: 0x004902 fills element 1 and 0x004901 fills
        // element 2.
        Read(0x004902, 1, kU16, &g_set_a[1]);
        Read(0x004901, 1, kU16, &g_set_a[2]);
        bool complete = true;
        // The read stands before the && so that a failure does not skip the remaining ones. One
        // missing element of set B puts both sets back to their defaults.
        for (uint32_t i = 0; i < 6; ++i) complete = Read(0x004903 + i, 1, kU16, &g_set_b[i]) == 1 && complete;
        if (!complete) {
            std::memcpy(g_set_a, kDefaultSetA, sizeof g_set_a);
            std::memcpy(g_set_b, kDefaultSetB, sizeof g_set_b);
        }
    }
    g_value_c = kDefaultValueC;
    if (DB_IsLoaded(1)) {
        uint16_t c = 0;
        if (Read(0x012C00, 1, kU16, &c) == 1) {
            g_value_c = c;
        } else {
            SYSERR_Report(192, SYSERR_HERE(), 0, 0);
        }
    }
    DSP_SendMsg68(g_value_c);
}

void RFCAL_SendTxDspSetA(void) {
    uint8_t b[6];
    rfw::PutWords(b, g_set_a, 3);
    DSP_SendMsg67(b);
}

void RFCAL_SendTxDspSetB(void) {
    uint8_t b[12];
    rfw::PutWords(b, g_set_b, 6);
    DSP_SendMsg74(b);
}

// ---- squelch

void RFCAL_SendLevelRequest(const RFCAL_SquelchRecord* record) {
    // The held report is dropped first, so a state from before the request is not taken for its
    // answer.
    RFCAL_ClearSquelchReport();
    SendRequest69(*record);
    DSP_SendMsg70();
}

void RFCAL_SendLevelRestart(void) {
    RFCAL_ClearSquelchReport();
    DSP_SendMsg70();
}

void RFCAL_ClearSquelchReport(void) {
    g_squelch_reported = 0;
    g_squelch_value = 0;
}

void RFCAL_ClearSquelchReportCodec79On(void) {
    RFCAL_ClearSquelchReport();
    IO_CodecOn79();
    IO_CodecApplyMode1Blocks();
}

void RFCAL_ClearSquelchReportCodec79Off(void) {
    RFCAL_ClearSquelchReport();
    IO_CodecOff79();
    IO_CodecApplyMode1Blocks();
}

// The state is stored before the listeners run, so one that calls RFCAL_GetSquelchReport already
// sees it. Words other than 1 count as 0.
void RFCAL_SquelchReport(void* bytes) {
    RXSTAT_MarkSignal(2);
    g_squelch_reported = 1;
    g_squelch_value = rfw::Get16(bytes) == 1 ? 1 : 0;
    IOTXRX_NotifySampleListeners(g_squelch_value);
}

// Reading does not consume the report, and *value is left untouched when there is none.
uint8_t RFCAL_GetSquelchReport(uint8_t* value) {
    if (g_squelch_reported == 0) return 1;
    *value = g_squelch_value;
    return 0;
}

// ---- tests

void RFCAL_GetStateForTest(RFCAL_State* out) {
    *out = RFCAL_State{};
    out->offset_a = g_offset_a;
    out->offset_b = g_offset_b;
    out->correction = g_current_correction;
    std::memcpy(out->gain_setting, g_gain_setting, sizeof g_gain_setting);
    std::memcpy(out->gain_level, g_gain_level, sizeof g_gain_level);
    std::memcpy(out->positions, g_positions, sizeof g_positions);
    std::memcpy(out->matrix, g_matrix, sizeof g_matrix);
    for (uint32_t k = 0; k < 3; ++k) {
        out->pair_built[k] = g_pair[k].built;
        out->position_built[k] = g_position[k].built;
    }
    out->front_end_built = g_front_end_built;
    std::memcpy(out->set_a, g_set_a, sizeof g_set_a);
    std::memcpy(out->set_b, g_set_b, sizeof g_set_b);
    out->value_c = g_value_c;
}

// Values are capped before narrowing; without the cap 300 would turn into 44.
uint8_t RFCAL_FrontEndSetting(uint32_t frequency) {
    if (!g_front_end_built) return 0;
    const uint32_t v = UTIL_Interpolate(frequency, kPoints, g_front_end);
    return static_cast<uint8_t>(v < 255 ? v : 255);
}

int16_t RFCAL_LevelCorrectionAt(uint32_t frequency) {
    if (!g_correction.built) return 0;
    return static_cast<int16_t>(UTIL_InterpolateSigned(static_cast<int32_t>(frequency), kPoints, g_correction.table));
}

void RFCAL_DefaultPoints(uint32_t out[5]) {
    int32_t x[kPoints];
    DefaultPoints(x);
    for (uint32_t i = 0; i < kPoints; ++i) out[i] = static_cast<uint32_t>(x[i]);
}

// Clearing the built flags is enough to switch the tables off, since the look-ups test them first.
// Clearing the edges flag makes the next request for default points read the database again.
void RFCAL_ResetForTest(void) {
    g_front_end_built = false;
    g_correction = SignedCurve{};
    g_table_correction = SignedCurve{};
    g_offset_a = kDefaultOffsetA;
    g_offset_b = kDefaultOffsetB;
    g_current_correction = 0;
    std::memset(g_gain_setting, 0, sizeof g_gain_setting);
    std::memset(g_gain_level, 0, sizeof g_gain_level);
    for (auto& p : g_pair) p.built = false;
    for (auto& p : g_position) p.built = false;
    std::memcpy(g_positions, kDefaultPositions, sizeof g_positions);
    std::memset(g_matrix, 0, sizeof g_matrix);
    ClearSelection();
    g_defaults = 0;
    std::memcpy(g_set_a, kDefaultSetA, sizeof g_set_a);
    std::memcpy(g_set_b, kDefaultSetB, sizeof g_set_b);
    g_value_c = kDefaultValueC;
    g_edges_read = false;
    RFCAL_ClearSquelchReport();
}

}  // extern "C"
