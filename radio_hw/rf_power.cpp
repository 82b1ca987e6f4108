// Transmitter power levels, ramp tables, receive filter selection, level
// reports, the audio-mode hold and the transceiver requests.
#include "radio_hw/rf_power.h"

#include <cmath>
#include <cstring>

#include <hal/hal_cpu.h>

#include "callproc/cp_rxlevel.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_words.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_interp.h"

namespace {

constexpr uint32_t kTopRow = IOTXRX_LEVELS - 1;
// Level values are ten bits wide in register 12 (mask 0x3FF), so 1023 is the largest that fits;
// IOTXRX_LevelRecordForFrequency clips to it.
constexpr uint16_t kMaxLevel = 1023;
constexpr uint8_t kDefaultLevelByte = 128;
// Rows 0 and 1 take g_handle[0], the fast ramp, and rows 2 to 5 take g_handle[1], the slow one.
constexpr uint32_t kDefaultR[IOTXRX_LEVELS] = {0, 0, 1, 1, 1, 1};
constexpr uint32_t kCurves = 5;  // C0..C3 power-control values, C4 level byte 1
constexpr uint32_t kDefaultCurveValue = 200;
constexpr uint32_t kDefaultCurveTop = 1000000000;

// ---- power data
uint8_t g_a[IOTXRX_LEVELS], g_b[IOTXRX_LEVELS];
// Maps a power row to an index into g_handle, not to a handle or a bank. The full chain is row,
// g_r, g_handle, slot, bank, so rows can share one ramp.
uint32_t g_r[IOTXRX_LEVELS];
uint32_t g_handle[IOTXRX_RAMP_SLOTS];  // kept per ramp entry (0 = none)
// Number of points in each curve. It is passed to every interpolation, so it must change together
// with g_curve.
uint32_t g_points;                     // m
UTIL_InterpolationPoint g_curve[kCurves][IOTXRX_CURVE_POINTS];
bool g_c4_built;
uint8_t g_defaults;
// Highest row a request may reach. It is shared by all transmit objects and stays until
// IOTXRX_SetPowerCap changes it or IOTXRX_CommitTx lifts it.
uint32_t g_cap = kTopRow;

struct RampSlot {
    uint8_t used;
    uint32_t tag;
    uint8_t bank;
};
RampSlot g_slots[IOTXRX_RAMP_SLOTS];

// ---- receive filter kinds 0..3
constexpr uint16_t kFilterCode[4] = {1, 2, 4, 3};
uint32_t g_scale_a[4], g_scale_b[4];
uint32_t g_rx_kind, g_rx_index;

// ---- level reports
int16_t g_level = IOTXRX_LEVEL_RESET;
// g_context is what the next full report will use; g_stamp is the copy taken at the last full
// report, so reports 2 to 4 carry the stamp of the full report before them.
uint32_t g_context, g_stamp;
uint8_t g_sampling;
// g_window is the number of bits watched and g_mask has that many low bits set. g_seen stays 0
// until a full report opens the window, and g_last holds the bits last reported.
uint32_t g_window, g_mask, g_seen, g_last;

// ---- audio-mode hold
uint32_t g_hold;
uint32_t g_restore_mode;

// Created on first use and then reused, so repeated measurements take one object from each pool.
IOTXRX_SequenceObject* g_rx_object;
IOTXRX_SequenceObject* g_tx_object;

// Element type codes for DB_ReadArray. They must match the destination array, because the count
// passed is in elements.
constexpr uint32_t kBytes = 0, kU32 = 3;

// Ramp handles: 0 is none; 1..6 name a slot; anything else is a caller fault.
RampSlot* SlotOf(uint32_t handle) {
    // Handle 0 has to leave before the subtraction below, which would otherwise wrap and index far
    // outside g_slots.
    if (handle == 0) return nullptr;
    if (handle > IOTXRX_RAMP_SLOTS) SYSERR_Fatal(handle, 0, SYSERR_HERE());
    return &g_slots[handle - 1];
}

// Packs each four bytes with the lowest first, so 01 02 03 04 becomes 0x04030201. The buffer must
// hold 4 * FPGA_BANK_REGISTERS bytes. The first failed write ends the loop and leaves the earlier
// registers changed.
uint32_t WriteRamp(uint32_t bank, const uint8_t* bytes) {
    for (uint32_t i = 0; i < FPGA_BANK_REGISTERS; ++i) {
        const uint8_t* p = bytes + 4 * i;
        const uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        if (FPGA_WriteBankRegister(bank, i, word) == 0) return 0;
    }
    return 1;
}

// Both shapes are the rising quarter of a sine scaled to 255. The fast one reaches 255 at entry 32
// and stays there; the slow one spreads the same rise over 64 steps. At entry 16 the fast ramp is
// at 180, a value the slow ramp reaches at entry 32.
struct DefaultRamps {
    uint8_t fast[IOTXRX_RAMP_BYTES], slow[IOTXRX_RAMP_BYTES];
    DefaultRamps() {
        const double quarter = std::acos(0.0);  // pi / 2
        for (uint32_t k = 0; k < IOTXRX_RAMP_BYTES; ++k) {
            const double f = static_cast<double>(k < 32 ? k : 32) / 32;
            fast[k] = static_cast<uint8_t>(std::lround(255 * std::sin(quarter * f)));
            slow[k] = static_cast<uint8_t>(std::lround(255 * std::sin(quarter * k / 64)));
        }
    }
};
// The tables are computed on the first call and live until the program ends, so IOTXRX_DefaultRamp
// can hand out pointers into them.
const DefaultRamps& Ramps() {
    static const DefaultRamps ramps;
    return ramps;
}

// Frees the banks behind the kept handles. Empty entries need no test, since releasing handle 0
// does nothing.
void ReleaseKept() {
    for (uint32_t& h : g_handle) {
        IOTXRX_RampRelease(h);
        h = 0;
    }
}

bool BuildCurve(uint32_t c, uint32_t n, const uint32_t* x, const uint32_t* y) {
    return UTIL_BuildInterpolationTable(n, x, y, g_curve[c]);
}

// Expects g_handle to be all zero on entry, because only entries 0 and 1 are written here.
void PowerDefaults() {
    g_defaults = 1;
    g_points = 2;
    std::memset(g_a, kDefaultLevelByte, sizeof g_a);
    std::memset(g_b, kDefaultLevelByte, sizeof g_b);
    g_handle[0] = IOTXRX_RampLoad(Ramps().fast, 0);
    g_handle[1] = IOTXRX_RampLoad(Ramps().slow, 0);
    // The indexes name the two default shapes; a shape that found no bank
    // leaves its handle 0 (no ramp bank) rather than an index into stale data.
    std::memcpy(g_r, kDefaultR, sizeof g_r);
    // Two equal end points make a flat curve, so any frequency from 0 to 1000000000 Hz yields 200.
    // g_points was set to 2 above to match.
    const uint32_t x[2] = {0, kDefaultCurveTop};
    const uint32_t y[2] = {kDefaultCurveValue, kDefaultCurveValue};
    for (uint32_t c = 0; c < 4; ++c) BuildCurve(c, 2, x, y);
    g_c4_built = false;
}

// The load from database 0; false when the data is inconsistent (the kept
// ramp handles are still held).
bool LoadFromDatabase() {
    uint8_t a[4] = {}, b[4] = {};
    // The reads carry on after a failure and only gather the result in ok. In the next line the
    // read stands before "&& ok" so that it still runs.
    bool ok = DB_ReadArray(nullptr, 0x002900, 0, 4, kBytes, a, 0) == 4;
    ok = DB_ReadArray(nullptr, 0x002901, 0, 4, kBytes, b, 0) == 4 && ok;
    // The database holds rows 1 to 4 only. Row 0 is zero and row 5 repeats row 4, so stored bytes
    // 10, 20, 30, 40 become 0, 10, 20, 30, 40, 40.
    g_a[0] = g_b[0] = 0;
    std::memcpy(g_a + 1, a, 4);
    std::memcpy(g_b + 1, b, 4);
    g_a[5] = g_a[4];
    g_b[5] = g_b[4];

    uint32_t r[IOTXRX_LEVELS] = {};
    if (DB_ReadArray(nullptr, 0x004F00, 0, IOTXRX_LEVELS, kU32, r, 0) != IOTXRX_LEVELS) ok = false;
    for (uint32_t v : r) {
        if (v >= IOTXRX_RAMP_SLOTS) ok = false;  // an index beyond the six kept handles
    }
    // This copy is made even when an index was refused. The false result then makes
    // IOTXRX_LoadPowerData replace g_r with the defaults before it returns.
    std::memcpy(g_r, r, sizeof g_r);

    const uint32_t entries = DB_GetEntryCount(nullptr, 0x0050FF);
    // More entries than slots would write past the end of g_handle in the loop below.
    if (entries > IOTXRX_RAMP_SLOTS) SYSERR_Fatal(0x0050FF, entries, SYSERR_HERE());
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t shape[IOTXRX_RAMP_BYTES];
        if (DB_ReadArray(nullptr, 0x005000, k, IOTXRX_RAMP_BYTES, kBytes, shape, 0) == IOTXRX_RAMP_BYTES) {
            // A shape that gets no slot or bank leaves handle 0 and does not fail the load; rows
            // using it are then built with no ramp bank. Only a short read counts as inconsistent
            // data.
            g_handle[k] = IOTXRX_RampLoad(shape, 0);
        } else {
            ok = false;
        }
    }

    uint32_t f[IOTXRX_CURVE_POINTS] = {};
    // These frequencies are the common x axis of all five curves. Interpolation needs at least two
    // points, and each value array must have exactly as many entries.
    g_points = DB_ReadArray(nullptr, 0x002903, 0, IOTXRX_CURVE_POINTS, kU32, f, 0);
    if (g_points <= 1) ok = false;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t v[IOTXRX_CURVE_POINTS] = {};
        const uint32_t n = DB_ReadArray(nullptr, 0x002800, i, IOTXRX_CURVE_POINTS, kU32, v, 0);
        if (n != g_points || !BuildCurve(i, n, f, v)) ok = false;
    }
    uint32_t v[IOTXRX_CURVE_POINTS] = {};
    const uint32_t n = DB_ReadArray(nullptr, 0x002902, 0, IOTXRX_CURVE_POINTS, kU32, v, 0);
    g_c4_built = n == g_points && BuildCurve(4, n, f, v);
    return g_c4_built && ok;
}

// Bits 28 and up hold the ramp bank, 16 to 25 the level, 8 to 15 byte b and 0 to 7 byte a. Bank 3,
// level 1023 and both bytes 0x80 give 0x33FF8080.
uint32_t Register12(const FPGA_TxProfileRecord& r) {
    return uint32_t{r.ramp_bank} << 28 | (uint32_t{r.level} & 0x3FF) << 16 | uint32_t{r.byte_b} << 8 | r.byte_a;
}

// Registers 12..14 of the image and of the active transmit bank.
uint32_t WriteLevelRegisters(IOTXRX_Transmitter* tx) {
    uint32_t bank = 0;
    if (FPGA_TxSlotBank(FPGA_TxActiveSlot(), &bank) == 0) return 1;
    const FPGA_TxProfileRecord& r = tx->record;
    struct Field {
        uint32_t reg, width, value;
    };
    const Field fields[3] = {{12, 32, Register12(r)}, {13, 8, r.level_byte1}, {14, 8, r.level_byte0}};
    // Combining with &= instead of && lets the remaining fields be written after a failure, while
    // a single zero still makes the answer 0.
    uint32_t ok = 1;
    for (const Field& f : fields) {
        ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, f.reg, f.width, 0, f.value, &tx->image);
        ok &= FPGA_WriteField(bank, f.reg, f.width, 0, f.value);
    }
    return ok;
}

// Limits a request to the cap: level 5 under cap 3 gives row 3, level 2 stays 2.
uint32_t Row(uint32_t requested) { return requested < g_cap ? requested : g_cap; }

void SelectKind(uint32_t kind, uint32_t index) {
    // Kind and index are kept even when nothing is sent, so IOTXRX_SetRxSub can later combine a
    // new index with this kind.
    g_rx_kind = kind;
    g_rx_index = index;
    // An index above 8 means the plain form, for which no filter messages go out.
    if (index > 8) return;
    DSP_SendMsg128(kFilterCode[kind], static_cast<uint16_t>(index));
    // Only index 0 uses the scale of the kind; indexes 1 to 8 share one fixed value.
    DSP_SendMsg7(static_cast<uint16_t>(index != 0 ? 10085 : g_scale_b[kind]));
}

// Integer arithmetic that drops fractions. An x of 2500 gives 10500, and a y of 4000 gives 8143.
// The product cannot overflow, as 65535 * 42000 still fits in 32 bits. A zero y gives 0 instead of
// a division by zero.
void ScalesFrom(const uint16_t x[4], const uint16_t y[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        g_scale_a[k] = uint32_t{x[k]} * 42000 / 10000;
        g_scale_b[k] = y[k] != 0 ? 32575000 / y[k] : 0;
    }
}

// ---- level reports
struct Report {
    uint32_t bits;
    int16_t level;
};
// The second value is reread as signed, so 0xFFB0 becomes -80.
Report Take(const void* bytes) {
    return Report{rfw::Get16(bytes, 0), static_cast<int16_t>(rfw::Get16(bytes, 1))};
}

// While the update is blocked the previous level is kept, and the new one is dropped rather than
// queued.
void StoreLevel(int16_t level) {
    if (!CP_RxLevelUpdateBlocked()) g_level = level;
}

// Messages 2 to 4: a change of the window bits since the last report.
void ChangeOnly(const Report& r) {
    if (g_sampling == 0) return;
    // Masking with g_seen holds back all bits until a full report has opened the window. With
    // g_seen 0xF, g_last 0x5 and incoming bits 0x6, the report names 0x3 as changed and 0x6 as the
    // new state.
    const uint32_t bits = r.bits & g_seen;
    if (bits == g_last || g_window == 0) return;
    const uint32_t old = g_last;
    g_last = bits;
    IOTXRX_ChangeLevelReport(r.level, g_stamp, old ^ bits, bits);
}

// Restore modes 0 and 3 do nothing here, which leaves the DSP in the mode 0 that
// IOTXRX_AudioHoldOn set.
void RestoreAudioMode() {
    if (g_restore_mode == 1) {
        IO_CodecEnterMode1();
        DSP_SetAudioMode(1);
    } else if (g_restore_mode == 2) {
        IO_CodecEnterMode2();
        DSP_SetAudioMode(2);
    }
}

}  // namespace

extern "C" {

// ---- power data and profiles

void IOTXRX_LoadPowerData(void) {
    // This forgets the slots without freeing their banks, so before a reload the old ramps have to
    // be given back with IOTXRX_ReleaseTxData.
    IOTXRX_RampInit();
    std::memset(g_handle, 0, sizeof g_handle);
    g_defaults = 0;
    if (DB_IsLoaded(0) && LoadFromDatabase()) return;
    // A failed load may already hold several ramps. They must go first, since the default shapes
    // need free slots and banks.
    ReleaseKept();
    PowerDefaults();
}

void IOTXRX_LevelRecordForFrequency(uint32_t frequency, IOTXRX_LevelRecord* record) {
    record->byte0 = 255;
    record->byte1 = g_c4_built ? static_cast<uint8_t>(UTIL_Interpolate(frequency, g_points, g_curve[4])) : 0;
    // Row 0 is always 0, rows 1 to 4 come from curves 0 to 3, and row 5 is always 1023. With the
    // default curves the levels are 0, 200, 200, 200, 200, 1023.
    record->level[0] = 0;
    for (uint32_t i = 1; i <= 4; ++i) {
        const uint32_t v = UTIL_Interpolate(frequency, g_points, g_curve[i - 1]);
        record->level[i] = static_cast<uint16_t>(v < kMaxLevel ? v : kMaxLevel);
    }
    record->level[5] = kMaxLevel;
}

void IOTXRX_BuildLevelProfile(uint32_t row, const IOTXRX_LevelRecord* levels, FPGA_TxProfileRecord* record) {
    // A row out of range leaves the record as it was; the caller gets no sign of it.
    if (row > kTopRow) return;
    record->level_byte0 = levels->byte0;
    record->level_byte1 = levels->byte1;
    record->byte_a = g_a[row];
    record->byte_b = g_b[row];
    record->level = levels->level[row];
    record->ramp_bank = static_cast<uint8_t>(IOTXRX_RampBank(g_handle[g_r[row]]));
}

void IOTXRX_PrepareTx(const IOTXRX_TxRecord* request, uint32_t row, FPGA_TxProfileRecord* record,
                      IOTXRX_LevelRecord* levels) {
    SYNTH_SetTxFrequency(request->frequency, &record->synth);
    // The levels for this frequency must be worked out first, because the profile build below
    // reads them.
    IOTXRX_LevelRecordForFrequency(request->frequency, levels);
    IOTXRX_BuildLevelProfile(row, levels, record);
}

uint32_t IOTXRX_BuildTxObject(const IOTXRX_TxRecord* request, IOTXRX_Transmitter* tx, IOTXRX_LevelRecord* levels) {
    // The limited row is remembered in the transmitter. IOTXRX_SetPowerCap and IOTXRX_CommitTx
    // compare against it to see whether the profile must be rebuilt.
    tx->row = Row(request->level);
    IOTXRX_PrepareTx(request, tx->row, &tx->record, levels);
    return FPGA_BuildTxProfile(&tx->record, &tx->image);
}

uint32_t IOTXRX_SetPowerCap(uint32_t cap, const IOTXRX_TxRecord* request, const IOTXRX_LevelRecord* levels,
                            IOTXRX_Transmitter* tx) {
    if (cap > kTopRow) return 0;
    // The new cap holds even when this object's row does not move. The answer 0 therefore covers a
    // refused cap, an unchanged row and a failed write alike; going from cap 5 to 3 with level 5
    // rebuilds row 3, with level 2 nothing is written.
    g_cap = cap;
    const uint32_t row = Row(request->level);
    if (row == tx->row) return 0;
    tx->row = row;
    IOTXRX_BuildLevelProfile(row, levels, &tx->record);
    return WriteLevelRegisters(tx);
}

// Uses the row as given, without the cap. The next IOTXRX_CommitTx goes back to the row of the
// request if the two differ.
uint32_t IOTXRX_ApplyLevel(uint32_t row, const IOTXRX_LevelRecord* levels, IOTXRX_Transmitter* tx) {
    if (row > kTopRow) return 0;
    tx->row = row;
    IOTXRX_BuildLevelProfile(row, levels, &tx->record);
    return WriteLevelRegisters(tx);
}

uint32_t IOTXRX_CommitTx(const IOTXRX_TxRecord* request, const IOTXRX_LevelRecord* levels, IOTXRX_Transmitter* tx) {
    // May lift the cap, so it has to run before the row is computed. An object built for level 5
    // under cap 3 then moves from row 3 to row 5 and is rebuilt before the commit.
    if (IOTXRX_CheckFrequencyHold(request->frequency)) g_cap = kTopRow;
    const uint32_t row = Row(request->level);
    if (row != tx->row) {
        tx->row = row;
        IOTXRX_BuildLevelProfile(row, levels, &tx->record);
        if (FPGA_BuildTxProfile(&tx->record, &tx->image) == 0) return 0;
    }
    return FPGA_CommitTxProfile(&tx->image);
}

uint32_t IOTXRX_GetPowerCap(void) { return g_cap; }

uint32_t IOTXRX_SetTxDivider(uint32_t frequency, IOTXRX_Transmitter* tx, uint32_t r) {
    // The frequency is set again after the divider is accepted, so that the record and the image
    // are rebuilt under the new divider.
    if (SYNTH_SetTxDivider(r) == 0) return 0;
    SYNTH_SetTxFrequency(frequency, &tx->record.synth);
    return FPGA_BuildTxProfile(&tx->record, &tx->image);
}

uint32_t IOTXRX_SetLevelByteA(uint8_t value, uint32_t row, IOTXRX_Transmitter* tx) {
    if (row > kTopRow) return 0;
    // The table entry is shared, so later profile builds for this row use the new value too, while
    // the record and image passed in change at once.
    g_a[row] = value;
    tx->record.byte_a = value;
    return FPGA_TxSetByteA(value, &tx->image);
}

uint32_t IOTXRX_SetLevelByteB(uint8_t value, uint32_t row, IOTXRX_Transmitter* tx) {
    if (row > kTopRow) return 0;
    g_b[row] = value;
    tx->record.byte_b = value;
    return FPGA_TxSetByteB(value, &tx->image);
}

uint8_t IOTXRX_GetLevelByteA(uint32_t row) { return row <= kTopRow ? g_a[row] : 0; }
uint8_t IOTXRX_GetLevelByteB(uint32_t row) { return row <= kTopRow ? g_b[row] : 0; }

uint32_t IOTXRX_SetTxSwitch(uint32_t value, IOTXRX_Transmitter* tx) {
    SYNTH_SetTxFlag(value, &tx->record.synth);
    return FPGA_TxSetSwitch(value, &tx->image);
}

uint8_t IOTXRX_GetLevelByte0(const IOTXRX_LevelRecord* r) { return r->byte0; }
void IOTXRX_SetLevelByte0(IOTXRX_LevelRecord* r, uint8_t v) { r->byte0 = v; }
uint8_t IOTXRX_GetLevelByte1(const IOTXRX_LevelRecord* r) { return r->byte1; }
void IOTXRX_SetLevelByte1(IOTXRX_LevelRecord* r, uint8_t v) { r->byte1 = v; }
uint16_t IOTXRX_GetLevelValue(const IOTXRX_LevelRecord* r, uint32_t row) { return row <= kTopRow ? r->level[row] : 0; }
void IOTXRX_SetLevelValue(IOTXRX_LevelRecord* r, uint32_t row, uint16_t v) {
    if (row <= kTopRow) r->level[row] = v;
}

// ---- ramp tables

uint32_t IOTXRX_RampLoad(const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag) {
    // The handle is the slot number plus one, which keeps 0 free to mean failure: no free slot, no
    // free bank or a failed write.
    for (uint32_t i = 0; i < IOTXRX_RAMP_SLOTS; ++i) {
        RampSlot& s = g_slots[i];
        if (s.used) continue;
        const uint32_t bank = FPGA_AllocBank();
        if (bank == FPGA_NO_BANK) return 0;
        // The slot is marked used before the write, because IOTXRX_RampRelease returns the bank of
        // a used slot only.
        s = RampSlot{1, tag, static_cast<uint8_t>(bank)};
        if (WriteRamp(bank, bytes) == 0) {
            IOTXRX_RampRelease(i + 1);
            return 0;
        }
        return i + 1;
    }
    return 0;
}

// The bank number stays the same, so profiles that already name this bank get the new shape
// without a rebuild.
uint32_t IOTXRX_RampRewrite(uint32_t handle, const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag) {
    RampSlot* s = SlotOf(handle);
    if (s == nullptr || !s->used) return 0;
    s->tag = tag;
    return WriteRamp(s->bank, bytes);
}

void IOTXRX_RampRelease(uint32_t handle) {
    RampSlot* s = SlotOf(handle);
    if (s == nullptr) return;
    // The used test makes a second release of the same handle harmless: the bank is freed once.
    if (s->used) FPGA_FreeBank(s->bank);
    *s = RampSlot{0, 0, FPGA_NO_BANK};
}

uint32_t IOTXRX_RampBank(uint32_t handle) {
    const RampSlot* s = SlotOf(handle);
    return s != nullptr && s->used ? s->bank : FPGA_NO_BANK;
}

void IOTXRX_RampInit(void) {
    for (RampSlot& s : g_slots) s = RampSlot{0, 0, FPGA_NO_BANK};
}

void IOTXRX_RampReleaseAll(void) {
    for (uint32_t i = 0; i < IOTXRX_RAMP_SLOTS; ++i) {
        if (g_slots[i].used) IOTXRX_RampRelease(i + 1);
    }
}

// Changes the ramp for every row that shares it. With the defaults, rewriting row 2 also changes
// rows 3 to 5.
uint32_t IOTXRX_RewriteLevelRamp(uint32_t row, const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag) {
    if (row > kTopRow) return 0;
    return IOTXRX_RampRewrite(g_handle[g_r[row]], bytes, tag);
}

void IOTXRX_ReleaseTxData(void) {
    IOTXRX_RampRelease(g_handle[0]);
    IOTXRX_RampRelease(g_handle[1]);
    IOTXRX_RampReleaseAll();
    // Clearing the handles keeps later profile builds from naming a slot that has since been given
    // to another ramp.
    std::memset(g_handle, 0, sizeof g_handle);
}

const uint8_t* IOTXRX_DefaultRamp(uint32_t slow) { return slow ? Ramps().slow : Ramps().fast; }

// ---- receive filter and transmit scale

void IOTXRX_LoadRxModeScales(void) {
    uint16_t x[4] = {2500, 4000, 5000, 4000}, y[4] = {2500, 4000, 5000, 4000};
    if (DB_IsLoaded(0)) {
        // The database supplies kinds 0 to 2. Kind 3 always keeps the 4000 set above.
        for (uint32_t k = 0; k < 3; ++k) {
            if (DB_ReadArray(nullptr, 0x002E00, k, 1, 1, &x[k], 0) != 1) SYSERR_Fatal(0x002E00, k, SYSERR_HERE());
            if (DB_ReadArray(nullptr, 0x002E01, k, 1, 1, &y[k], 0) != 1) SYSERR_Fatal(0x002E01, k, SYSERR_HERE());
        }
    }
    ScalesFrom(x, y);
}

void IOTXRX_SelectRxMode(uint32_t filter, uint32_t index) {
    uint32_t kind = 0;
    if (filter == 1) {
        // The band is read at the moment of the call, so a later change of band does not alter the
        // kind until the mode is selected again.
        kind = SYNTH_GetBand() == 13 ? 3 : 1;
    } else if (filter == 2) {
        kind = 2;
    }
    SelectKind(kind, index);
}

void IOTXRX_SetRxSub(uint32_t index) { SelectKind(g_rx_kind, index); }

void IOTXRX_SendTxScale(uint32_t kind) {
    if (kind < 4) DSP_SendMsg8(static_cast<uint16_t>(g_scale_a[kind]));
}

// ---- level reports

void IOTXRX_LevelReport1(void* bytes) {
    const Report r = Take(bytes);
    // The stamp is taken before any reporting, as both the full and the change report use it.
    g_stamp = g_context;
    RXSTAT_MarkSignal(RXSTAT_RSSI);
    IOTXRX_FullLevelReport(r.level, g_stamp, r.bits);
    // The first full report after g_seen was cleared opens the window and names every window bit
    // as changed, whatever its value. With mask 0xF, bits 0x35 and g_last 0, it reports 0xF
    // changed and state 0x5.
    if (g_sampling != 0 && (g_seen & g_mask) == 0) {
        g_seen |= g_mask;
        const uint32_t bits = r.bits & g_seen;
        const uint32_t changed = g_mask | (g_last ^ bits);
        if (changed != 0 && g_window != 0) {
            g_last = bits;
            IOTXRX_ChangeLevelReport(r.level, g_stamp, changed, bits);
        }
    }
    IOTXRX_LevelIndexUpdate(r.level, g_stamp);
    StoreLevel(r.level);
}

void IOTXRX_LevelReport2(void* bytes) {
    const Report r = Take(bytes);
    ChangeOnly(r);
    StoreLevel(r.level);
}

void IOTXRX_LevelReport3(void* bytes) {
    const Report r = Take(bytes);
    ChangeOnly(r);
    IOTXRX_LevelIndexUpdate(r.level, g_stamp);
    StoreLevel(r.level);
}

void IOTXRX_LevelReport4(void* bytes) { IOTXRX_LevelReport2(bytes); }

void IOTXRX_LevelInput(int16_t level) { StoreLevel(level); }

void IOTXRX_StartSampling(const uint8_t p[20], const uint8_t q[10], uint16_t n) {
    DSP_SendMsg37();
    g_window = n;
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. A count of 4
    // gives 0xF.
    g_mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    DSP_SendMsg41(1, p, q, n);
    g_level = IOTXRX_LEVEL_RESET;
}

void IOTXRX_StopSampling(void) {
    g_level = IOTXRX_LEVEL_RESET;
    g_seen = g_last = 0;
    DSP_SendMsg37();
}

void IOTXRX_SamplingOn(void) {
    // Closes the window, so the next full report announces all its bits afresh.
    g_seen = 0;
    g_sampling = 1;
    IO_CodecApplyCurrentMode();
}

void IOTXRX_SamplingOff(void) {
    g_seen = 0;
    g_sampling = 0;
    IO_CodecApplyCurrentMode();
}

uint8_t IOTXRX_SamplingActive(void) { return g_sampling; }

void IOTXRX_ResetSampling(void) {
    g_sampling = 0;
    g_window = g_mask = g_seen = g_last = 0;
    g_level = IOTXRX_LEVEL_RESET;
}

void IOTXRX_SetReportContext(uint32_t context) { g_context = context; }
int16_t IOTXRX_GetLevel(void) { return g_level; }
uint16_t IOTXRX_QueryLevel35(uint16_t* value) { return DSP_QueryLevel35(value); }

uint32_t IOTXRX_QueryLevelPair(void) {
    uint16_t a = 0, b = 0;
    DSP_SendMsg38(&a, &b);
    // The first value goes in the upper half: 0x0012 and 0x0034 give 0x00120034.
    return uint32_t{a} << 16 | b;
}

// ---- audio-mode hold

void IOTXRX_AudioHoldOn(uint32_t reasons) {
    // Only the first reason silences the audio; later ones just add their bit.
    if (g_hold == 0) {
        DSP_SetAudioMode(0);
        IO_CodecDisableWrites();
    }
    // Interrupts are off because setting bits is a read, a change and a write, and a change made
    // in between would be lost.
    const uint32_t old = HAL_DisableInterrupts();
    g_hold |= reasons;
    HAL_RestoreInterrupts(old);
}

void IOTXRX_AudioHoldOff(uint32_t reasons) {
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t before = g_hold;
    g_hold &= ~reasons;
    // Decided with interrupts still off, so only the call that clears the last bit restores the
    // audio. From 0x3, releasing 0x1 restores nothing and releasing 0x2 afterwards does. The
    // restore itself runs with the interrupt state put back.
    const bool emptied = before != 0 && g_hold == 0;
    HAL_RestoreInterrupts(old);
    if (emptied) RestoreAudioMode();
}

uint32_t IOTXRX_AudioHoldFree(void) { return g_hold == 0 ? 1 : 0; }
uint32_t IOTXRX_AudioHoldNested(void) { return 0; }

void IOTXRX_SetAudioRestoreMode(uint32_t mode) {
    if (mode <= 3) g_restore_mode = mode;
}

// ---- transceiver requests

uint32_t IOTXRX_EnterIdle(IOTXRX_SequenceObject* first, IOTXRX_SequenceObject* second) {
    // Answers are 0 for idle or already idle, 2 when both objects are given and 3 when the mode
    // change fails. The receiver and transmitter are stopped only after the mode change succeeded.
    if (first != nullptr && second != nullptr) return 2;
    if (FPGA_GetRfMode() == 0) return 0;
    if (FPGA_SetRfMode(0) == 0) return 3;
    FPGA_RxStop();
    FPGA_TxDekey();
    return 0;
}

uint32_t IOTXRX_EnterMode(uint32_t mode, IOTXRX_SequenceObject* tx, IOTXRX_SequenceObject* rx) {
    const uint32_t state = FPGA_TxState();
    // Transmitter states 0 and 2 refuse the request before any object is loaded. Otherwise the
    // objects are loaded ahead of the mode change.
    if (state == 0 || state == 2) return 3;
    if (tx != nullptr) IOTXRX_LoadTxObject(tx);
    if (rx != nullptr) IOTXRX_LoadRxObject(rx);
    return FPGA_SetRfMode(mode) != 0 ? 0 : 3;
}

uint32_t IOTXRX_RunRequest(const IOTXRX_Request* request) {
    // Stays 1 for an operation other than 0, 1 or 2.
    uint32_t answer = 1;
    if (request->op == 0) {
        answer = IOTXRX_EnterIdle(request->first, request->second);
    } else if (request->op == 1 || request->op == 2) {
        answer = IOTXRX_EnterMode(request->op, request->first, request->second);
    }
    if (request->done != nullptr) {
        // The result lives on the stack, so the callback must copy what it needs before it
        // returns.
        const uint32_t result[2] = {0, answer};
        request->done(result);
    }
    return answer;
}

// ---- test-console wrappers

void IOTXRX_SetRxRefOffset(int32_t hz) { SYNTH_SetRxRefOffset(hz); }
void IOTXRX_SetTxRefOffset(int32_t hz) {
    SYNTH_SetTxRefOffset(hz);
    // The transmit offset is also written out as a correction, which the receive offset is not.
    SYNTH_WriteOffsetCorrection(hz);
}
int32_t IOTXRX_GetRxRefOffset(void) { return SYNTH_GetRxRefOffset(); }
int32_t IOTXRX_GetTxRefOffset(void) { return SYNTH_GetTxRefOffset(); }
void IOTXRX_HoldTuningWords(void) { FPGA_HoldTuningWords(); }
void IOTXRX_ReleaseTuningWords(void) { FPGA_ReleaseTuningWords(); }
uint32_t IOTXRX_SetFineOffsetHz(int32_t hz) { return FPGA_SetFineOffsetHz(hz); }
int16_t IOTXRX_GetFineOffsetHz(void) { return FPGA_GetFineOffsetHz(); }
uint32_t IOTXRX_SetFineWord(uint16_t word) { return FPGA_SetFineWord(word); }
uint32_t IOTXRX_SetDeviationWord(uint16_t word) { return FPGA_SetDeviationWord(word); }
uint32_t IOTXRX_SetTuningWord32(uint32_t word) { return FPGA_SetTuningWord32(word); }
uint16_t IOTXRX_GetFineWord(void) { return FPGA_GetFineWord(); }
int16_t IOTXRX_GetDeviationWord(void) { return FPGA_GetDeviationWord(); }
uint32_t IOTXRX_GetTuningWord32(void) { return FPGA_GetTuningWord32(); }
uint32_t IOTXRX_OverrideSpurOffset(int32_t hz) { return SYNTH_OverrideRefOffset(hz); }
void IOTXRX_ReleaseSpurOffset(void) { SYNTH_ReleaseRefOffset(); }

// ---- codec switches

void IOTXRX_CodecSwitch89(uint32_t on) {
    if (on) {
        IO_CodecOn89();
    } else {
        IO_CodecOff89();
    }
    // Applied after switching either way; the other codec switches here have no such step.
    IO_CodecApplyMode1Blocks();
}
void IOTXRX_CodecSelect91or96(uint32_t select91) {
    if (select91) {
        IO_CodecSelect91();
    } else {
        IO_CodecSelect96();
    }
}
void IOTXRX_CodecSwitch98(uint32_t on) {
    if (on) {
        IO_CodecOn98();
    } else {
        IO_CodecOff98();
    }
}
void IOTXRX_CodecSwitch99(uint32_t on) {
    if (on) {
        IO_CodecOn99();
    } else {
        IO_CodecOff99();
    }
}
void IOTXRX_CodecSwitch65(uint32_t on) {
    if (on) {
        IO_CodecOn65UnlessLatched();
    } else {
        IO_CodecOff65();
    }
}
void IOTXRX_CodecSwitch56(uint32_t on) {
    if (on) {
        IO_CodecOn56();
    } else {
        IO_CodecOff56();
    }
}

// ---- measurement sequences

void IOTXRX_RxSequencePost(uint32_t frequency, IOTXRX_SequenceCompletion* done) {
    // If no object can be had, the error is reported and the callback is not called, so a caller
    // must not wait for it alone.
    if (g_rx_object == nullptr) g_rx_object = IOTXRX_CreateRxObject(nullptr);
    if (g_rx_object == nullptr) {
        SYSERR_Report(78, SYSERR_HERE(), 0, 0);
        return;
    }
    // Index 10 is above 8 and so selects the plain form. The update comes before the post so that
    // the sequence runs on the new frequency.
    IOTXRX_UpdateRxObject(g_rx_object, nullptr, frequency, 0, 10, 0, 0);
    IOTXRX_PostSequence(g_rx_object, done);
}

void IOTXRX_RxSequenceRepost(IOTXRX_SequenceCompletion* done) {
    if (g_rx_object != nullptr) IOTXRX_PostSequence(g_rx_object, done);
}

void IOTXRX_TxSequencePost(uint32_t frequency, IOTXRX_SequenceCompletion* done) {
    if (g_tx_object == nullptr) g_tx_object = IOTXRX_CreateTxObject(nullptr);
    if (g_tx_object == nullptr) {
        SYSERR_Report(95, SYSERR_HERE(), 0, 0);
        return;
    }
    // Level 0 selects row 0, whose level value is 0.
    IOTXRX_UpdateTxObject(g_tx_object, nullptr, frequency, 0, 0);
    IOTXRX_PostTxPrepare(g_tx_object, done);
}

void IOTXRX_TxSequenceRepost(IOTXRX_SequenceCompletion* done) {
    // Posts the transmit off request for the kept object, not another prepare. Without an object
    // nothing is posted and the callback stays silent.
    if (g_tx_object != nullptr) IOTXRX_PostTxOff(g_tx_object, done);
}

// ---- tests

void IOTXRX_GetPowerStateForTest(IOTXRX_PowerState* out) {
    *out = IOTXRX_PowerState{};
    std::memcpy(out->a, g_a, sizeof g_a);
    std::memcpy(out->b, g_b, sizeof g_b);
    std::memcpy(out->r, g_r, sizeof g_r);
    std::memcpy(out->handle, g_handle, sizeof g_handle);
    out->points = g_points;
    out->c4_built = g_c4_built;
    out->defaults = g_defaults;
    std::memcpy(out->scale_a, g_scale_a, sizeof g_scale_a);
    std::memcpy(out->scale_b, g_scale_b, sizeof g_scale_b);
    out->rx_kind = g_rx_kind;
    out->rx_index = g_rx_index;
    out->hold = g_hold;
    out->restore_mode = g_restore_mode;
}

void IOTXRX_PowerResetForTest(void) {
    std::memset(g_a, 0, sizeof g_a);
    std::memset(g_b, 0, sizeof g_b);
    std::memset(g_r, 0, sizeof g_r);
    std::memset(g_handle, 0, sizeof g_handle);
    g_points = 0;
    g_c4_built = false;
    g_defaults = 0;
    g_cap = kTopRow;
    // Marks the slots free without returning their banks to the FPGA side.
    IOTXRX_RampInit();
    std::memset(g_scale_a, 0, sizeof g_scale_a);
    std::memset(g_scale_b, 0, sizeof g_scale_b);
    g_rx_kind = g_rx_index = 0;
    IOTXRX_ResetSampling();
    g_context = g_stamp = 0;
    g_hold = 0;
    g_restore_mode = 0;
    // The two objects are only forgotten here, not deleted, so they still occupy their pool
    // entries.
    g_rx_object = g_tx_object = nullptr;
}

}  // extern "C"
