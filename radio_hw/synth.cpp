// Frequency synthesiser: parameters, words, reference and modulation words,
// lock monitors.
#include "radio_hw/synth.h"

#include "radio_hw/fpga.h"
#include "storage/db_image.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_interp.h"

namespace {

constexpr uint32_t kFatalUnknownBand = 0x4122;
constexpr uint32_t kFatalMissingParameter = 0x4123;
constexpr uint32_t kBand800 = 13;
// Inclusive: at exactly this receive frequency the LO still lies above it, one hertz higher it
// lies below.
constexpr uint32_t kBand800HighSideMax = 815000000;

// One direction's lock watch. It starts out as locked, so a first locked sample causes no report
// and a first unlocked one does.
struct LockMonitor {
    uint8_t sampling = 0;
    // Restarts at 0 when monitoring starts and again when sampling ends.
    uint32_t ticks = 0;
    uint8_t sample[6] = {0, 0, 1, 0, 0, 0};  // detect active (twice), locked, flags 5, 7, 6
    // The state last told to the listeners, which may differ from sample[2] while reports are
    // suppressed.
    uint8_t reported = 1;
    uint32_t period = SYNTH_LOCK_PERIOD_MS;
    OS_Timer* timer = nullptr;
    SYNTH_LockListener* listeners[SYNTH_LOCK_LISTENERS] = {};
};

struct State {
    uint32_t band = SYNTH_BAND_UNKNOWN;
    uint32_t if_hz = SYNTH_IF_HIGH_HZ;
    uint32_t injection = 0;
    uint32_t k = 0;
    // Reference.
    uint32_t fref = SYNTH_DEFAULT_REFERENCE;
    uint32_t clock = SYNTH_DEFAULT_CLOCK;
    int32_t rx_offset = 0;
    int32_t tx_offset = 0;
    int64_t div_rx = SYNTH_DEFAULT_CLOCK;  // clock - RX offset
    int64_t div_tx = SYNTH_DEFAULT_CLOCK;  // clock - TX offset
    // Word parameters.
    uint32_t p = SYNTH_DEFAULT_PRESCALER;
    uint32_t prescaler16 = 0;
    uint32_t r_rx = SYNTH_DEFAULT_DIVIDER;
    uint32_t r_tx = SYNTH_DEFAULT_DIVIDER;
    uint32_t mod = SYNTH_DEFAULT_MODULUS;
    uint32_t tx14 = 0;
    uint32_t rx14 = 8500;
    uint32_t tx_w7 = 11;
    uint32_t rx_w7 = 3;
    uint32_t step = SYNTH_DEFAULT_STEP;
    uint32_t tx_w13 = 15;
    uint32_t rx_w13 = 15;
    uint32_t word3 = 3;
    uint32_t word11 = 11;
    // Spur avoidance.
    uint8_t override = 0;
    // The offset chosen by the last word computation, or the fixed one while override is set.
    int32_t offset = 0;
    uint32_t last_n = 0;
    uint32_t last_f = 0;
    // Deviation calibration table.
    UTIL_InterpolationPoint deviation[SYNTH_DEVIATION_POINTS] = {};
    bool deviation_built = false;
    // Lock monitors.
    LockMonitor monitor[2];
    bool suppressed = false;
};
State g;

uint32_t ReadOrStop(DB_ParamId id, uint32_t mode) {
    uint32_t v = 0;
    if (DB_ReadArray(nullptr, id, 0, 1, mode, &v, 0) != 1) SYSERR_Fatal(kFatalMissingParameter, id, SYSERR_HERE());
    return v;
}

void Recompute() {
    // Must follow every change of the clock or an offset, because SYNTH_ReferenceWord divides by
    // these stored results. 64 bits keep the difference right when it turns negative.
    g.div_rx = int64_t{g.clock} - g.rx_offset;
    g.div_tx = int64_t{g.clock} - g.tx_offset;
}

void PutModulus(uint32_t mod) {
    g.mod = mod;
    // Bits 4 to 15 take the modulus's low 12 bits; bit 22 takes the prescaler's lowest bit, so g.p
    // must be settled first. Modulus 5000 (0x1388) puts 0x3880 here and 0x4000 in word 11.
    g.word3 = (g.word3 & ~(0xFFF0u | (1u << 22))) | ((g.p << 22) & (1u << 22)) | ((mod << 4) & 0xFFF0u);
    // Bits 14 to 23 take modulus bits 12 to 21.
    g.word11 = (g.word11 & ~0xFFC000u) | ((mod << 2) & 0xFFC000u);
}

int64_t RoundedDiv(int64_t num, int64_t den) {
    // Half away from zero.
    if ((num < 0) != (den < 0)) return (num - den / 2) / den;
    return (num + den / 2) / den;
}

// ---- lock monitors

LockMonitor& Monitor(uint32_t direction) { return g.monitor[direction == SYNTH_TX ? 1 : 0]; }

void Report(uint32_t direction, uint32_t v) {
    // The reported state is left alone while suppressed, so a change that still holds afterwards
    // is reported by the first tick after reports are allowed again.
    if (g.suppressed) return;
    LockMonitor& m = Monitor(direction);
    if ((v != 0) == (m.reported != 0)) return;
    // Updated before the calls, so a listener that asks for the lock state already gets the new
    // one.
    m.reported = v != 0 ? 1 : 0;
    for (SYNTH_LockListener* l : m.listeners) {
        if (l == nullptr) continue;
        // Each listener gets its own copy; one that writes through the pointer cannot change what
        // the next one sees.
        uint32_t value = v != 0 ? SYNTH_LOCK_LOCKED : SYNTH_LOCK_UNLOCKED;
        l(&value);
    }
}

void SetPeriod(LockMonitor& m, uint32_t ms) {
    // Without this check every tick would restart the running timer.
    if (m.period == ms) return;
    m.period = ms;
    if (m.timer != nullptr) OS_TimerStartPeriodic(m.timer, ms);
}

void RxTickCall(void*) { SYNTH_LockMonitorTick(SYNTH_RX); }
void TxTickCall(void*) { SYNTH_LockMonitorTick(SYNTH_TX); }
// The timer callbacks only post a call, so the periodic ticks run in the I/O task, the same one
// that runs posted listener changes.
void RxTimer(void) { OS_PostCall(OS_TASK_IO_HI, RxTickCall); }
void TxTimer(void) { OS_PostCall(OS_TASK_IO_HI, TxTickCall); }

struct ListenerCall {
    uint32_t direction;
    uint32_t add;
    uint64_t listener;
};
// Holds with the two 32-bit fields ahead of the 64-bit one: 4 + 4 + 8 bytes with no padding.
static_assert(sizeof(ListenerCall) <= 16);

void ListenerCallRun(void* payload) {
    const ListenerCall* c = static_cast<const ListenerCall*>(payload);
    auto* l = reinterpret_cast<SYNTH_LockListener*>(static_cast<uintptr_t>(c->listener));
    if (c->add) {
        SYNTH_AddLockListener(c->direction, l);
    } else {
        SYNTH_RemoveLockListener(c->direction, l);
    }
}

void PostListener(uint32_t direction, SYNTH_LockListener* listener, uint32_t add) {
    auto* c = static_cast<ListenerCall*>(OS_AllocCallMsg(OS_TASK_IO_HI, ListenerCallRun, sizeof(ListenerCall)));
    // The payload must be complete before OS_SendCallMsg, as the receiving task reads its fields.
    c->direction = direction;
    c->add = add;
    c->listener = reinterpret_cast<uintptr_t>(listener);
    OS_SendCallMsg(OS_TASK_IO_HI);
}

// Sets a bit field of a synthesiser word (values 0..max at shift) in the
// record and keeps the value; 0 when the value does not fit.
uint32_t SetWordField(uint32_t* word, uint32_t* kept, uint32_t value, uint32_t max, unsigned shift) {
    // max doubles as the field's mask, so it must be all ones in binary. Value 5 with max 15 and
    // shift 18 clears bits 18 to 21 and sets 0x140000. A refused value changes neither the word
    // nor the kept setting.
    if (value > max) return 0;
    *kept = value;
    *word = (*word & ~(max << shift)) | (value << shift);
    return 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- parameters

uint32_t SYNTH_GetBand(void) {
    // The board is asked only until a band is known; later calls answer from the record.
    if (g.band == SYNTH_BAND_UNKNOWN) {
        const uint32_t code = OS_GetBoardBandCode();
        // Wider codes are sorted out before the cast, which would otherwise turn 0x10005 into code
        // 5.
        const uint32_t band = code > 0xFFFF ? SYNTH_BAND_UNKNOWN : SYNTH_BandOfCode(static_cast<uint16_t>(code));
        if (band == SYNTH_BAND_UNKNOWN) SYSERR_Fatal(kFatalUnknownBand, code, SYSERR_HERE());
        g.band = band;
    }
    return g.band;
}

uint32_t SYNTH_IfClass(void) {
    // Each class accepts 5 kHz either side of its nominal IF, 21.4 MHz here and 45.1 MHz below;
    // anything else is class 3.
    if (g.if_hz >= 21395000 && g.if_hz <= 21405000) return 0;
    if (g.if_hz >= 45095000 && g.if_hz <= 45105000) return 1;
    return 3;
}

uint32_t SYNTH_GetIf(void) { return g.if_hz; }
uint32_t SYNTH_GetInjection(void) { return g.injection; }

void SYNTH_LoadReference(void) {
    if (DB_IsLoaded(0)) {
        g.fref = ReadOrStop(0x005200, 3);
        g.clock = ReadOrStop(0x002B0D, 3);
        g.rx_offset = static_cast<int32_t>(ReadOrStop(0x002B00, 3 | 4));
        g.tx_offset = static_cast<int32_t>(ReadOrStop(0x002B01, 3 | 4));
        // Every retune divides by the reference: a stored 0 takes the default.
        if (g.fref == 0) g.fref = SYNTH_DEFAULT_REFERENCE;
    } else {
        g.fref = SYNTH_DEFAULT_REFERENCE;
        g.clock = SYNTH_DEFAULT_CLOCK;
        g.rx_offset = 0;
        g.tx_offset = 0;
    }
    // The offsets were written directly rather than through their setters, so the two divisors are
    // still the old ones at this point.
    Recompute();
}

void SYNTH_LoadWordParameters(uint32_t synth_reference) {
    g.p = SYNTH_DEFAULT_PRESCALER;
    g.step = SYNTH_DEFAULT_STEP;
    // Without a loaded database the modulus in use stays, as do the dividers and the word 7 and
    // word 13 fields.
    uint32_t mod = g.mod;
    if (DB_IsLoaded(0)) {
        g.p = ReadOrStop(0x002B10, 1);
        g.r_rx = ReadOrStop(0x005201, 3);
        mod = ReadOrStop(0x005202, 3);
        g.tx14 = ReadOrStop(0x005203, 3) & 0x3FFF;
        g.rx14 = ReadOrStop(0x005204, 3) & 0x3FFF;
        g.tx_w7 = ReadOrStop(0x005205, 3) & 0xF;
        g.rx_w7 = ReadOrStop(0x005206, 3) & 0xF;
        g.step = ReadOrStop(0x005207, 1);
        // R and MOD divide at every retune and in the LO computation: values
        // the setters would refuse take the defaults.
        if (g.r_rx == 0 || g.r_rx > SYNTH_MAX_DIVIDER) g.r_rx = SYNTH_DEFAULT_DIVIDER;
        if (mod == 0 || mod > SYNTH_MAX_MODULUS) mod = SYNTH_DEFAULT_MODULUS;
        // One stored divider serves both directions until SYNTH_SetTxDivider or SYNTH_SetRxDivider
        // parts them.
        g.r_tx = g.r_rx;
    }
    g.fref = synth_reference;
    // Only 8 and 16 are possible after this; any other stored value becomes 8. SYNTH_ComputeWords
    // relies on it, splitting N with a shift by 3 or 4 and the mask p - 1.
    if (g.p == 16) {
        g.prescaler16 = 1;
    } else {
        g.p = 8;
        g.prescaler16 = 0;
    }
    // Comes last because the packing reads the prescaler settled just above.
    PutModulus(mod);
}

void SYNTH_LoadParameters(void) {
    const uint32_t band = SYNTH_GetBand();
    if (DB_IsLoaded(0)) {
        g.if_hz = ReadOrStop(0x002B0F, 3);
        g.injection = ReadOrStop(0x002B0C, 1);
        g.k = ReadOrStop(0x002B08, 3);
    } else {
        // Only the IF and the injection side get defaults here; the deviation constant keeps its
        // value.
        g.if_hz = band <= 3 ? SYNTH_IF_LOW_HZ : SYNTH_IF_HIGH_HZ;
        g.injection = 0;
    }
    SYNTH_LoadReference();
    // Needs the reference that SYNTH_LoadReference has just settled, and writes the same value
    // back.
    SYNTH_LoadWordParameters(g.fref);
}

// ---------------------------------------------------------------- words

void SYNTH_ComputeWords(uint32_t lo_hz, int32_t* offset, SYNTH_Record* r, uint32_t transmit) {
    // Words 5 and 9 keep these constants; the others are rebuilt below from N, F and the stored
    // fields.
    r->word0 = 0xE000;
    r->word3 = g.word3;
    r->word5 = 0x83C285;
    r->word7 = transmit ? 0x7B0C87 : 0x730C87;
    r->word9 = 0x20C549;
    r->word11 = g.word11;
    r->word13 = 0x3C000D;
    const uint32_t fref = g.fref;
    const uint32_t div = transmit ? g.r_tx : g.r_rx;
    int32_t off = g.offset;
    // An overridden offset is used exactly as given; otherwise a new one is chosen for each
    // frequency and kept.
    if (!g.override) {
        const uint32_t pfd = fref / div;
        const uint32_t rem = lo_hz % pfd;
        // No offset when the LO is more than 200 kHz from both neighbouring multiples of the
        // comparison frequency, else the step. With 8.4 MHz, an LO of 845 MHz leaves 5 MHz and
        // gets 0, while 840.1 MHz leaves 100 kHz and gets the step.
        off = (200000 < rem && rem + 200000 < pfd) ? 0 : static_cast<int32_t>(g.step);
        const uint32_t pfd2 = (fref + static_cast<uint32_t>(off)) / div;
        const uint32_t rem2 = lo_hz % pfd2;
        // Second check, against the already shifted comparison frequency: a remainder in this
        // range that is also within 30 kHz of a multiple of one sixth adds 4000. With 8.4 MHz the
        // sixth is 1.4 MHz, so an LO of 841.39 MHz, 10 kHz short of a multiple, gets it.
        if (rem2 >= 600000 && rem2 <= 1500000) {
            const uint32_t sub = pfd2 / 6;
            const uint32_t rem3 = lo_hz % sub;
            if (rem3 <= 30000 || rem3 + 30000 >= sub) off += 4000;
        }
        g.offset = off;
    }
    // Signed 64-bit, because a negative offset may take the sum to 0 or below; the branch below
    // keeps that out of the division.
    const int64_t fref2 = int64_t{fref} + off;
    uint64_t n = 0;
    uint64_t f = 0;
    if (fref2 > 0) {
        const uint64_t num = uint64_t{div} * lo_hz;
        const uint64_t den = static_cast<uint64_t>(fref2);
        n = num / den;
        // The remainder in steps of 1/modulus, rounded. Reference 16.8 MHz, divider 2 and LO 841
        // MHz give N = 100 with 2,000,000 left over; modulus 4200 makes that F = 500.
        f = ((num % den) * g.mod + den / 2) / den;
    } else {
        // N and F stay 0 after this report, and the words are still filled in from them.
        SYSERR_Report(SYNTH_ERR_ZERO_DIVISOR, SYSERR_HERE(), lo_hz, static_cast<uint32_t>(off));
    }
    g.last_n = static_cast<uint32_t>(n);
    g.last_f = static_cast<uint32_t>(f);
    r->integer = g.last_n;
    r->fraction = g.last_f;
    const uint32_t s = g.prescaler16 ? 4 : 3;
    // N is split at the prescaler: N = 100 with prescaler 8 gives 12 in bits 17 to 23 and 4 in
    // bits 13 to 16. The low 12 bits of F go into bits 1 to 12.
    r->word0 = ((g.last_n >> s) << 17 & 0xFE0000u) | ((g.last_n & (g.p - 1)) << 13 & 0x1E000u) |
               ((g.last_f << 1) & 0x1FFEu);
    // Bits 12 to 21 of F, the part that does not fit into word 0.
    r->word11 = (g.word11 & ~0x3FF0u) | ((g.last_f >> 8) & 0x3FF0u);
    const uint32_t w7 = transmit ? g.tx_w7 : g.rx_w7;
    const uint32_t w13 = transmit ? g.tx_w13 : g.rx_w13;
    const uint32_t s14 = transmit ? g.tx14 : g.rx14;
    r->word3 = (g.word3 & ~0x3F0000u) | ((div << 16) & 0x3F0000u);
    r->word7 = ((w7 << 16) & 0xF0000u) | 0x700C87u;
    r->word13 = ((w13 << 18) & 0x3C0000u) | ((s14 << 4) & 0x3FFF0u) | 0xDu;
    *offset = off;
}

uint32_t SYNTH_SetRxFrequency(uint32_t rx_hz, SYNTH_Record* r) {
    // Band 13 chooses the LO side by frequency, the other bands by the stored injection, where 0
    // means above. In band 13 with a 45.1 MHz IF, 815,000,000 Hz gives an LO of 860,100,000 and
    // 815,000,001 gives 769,900,001.
    const bool high = SYNTH_GetBand() == kBand800 ? rx_hz <= kBand800HighSideMax : g.injection == 0;
    const uint32_t lo = high ? rx_hz + g.if_hz : rx_hz - g.if_hz;
    int32_t off = 0;
    SYNTH_ComputeWords(lo, &off, r, 0);
    r->deviation = 0;
    // Needs the offset the word computation has just chosen, so that the reference word follows
    // the same shifted reference.
    r->reference = SYNTH_ReferenceWord(off, 0);
    r->fine = 0;
    r->ref_offset = off;
    r->high_side = high ? 1 : 0;
    r->transmit = 0;
    r->lo_hz = lo;
    return lo;
}

void SYNTH_SetTxFrequency(uint32_t tx_hz, SYNTH_Record* r) {
    int32_t off = 0;
    SYNTH_ComputeWords(tx_hz, &off, r, 1);
    r->reference = SYNTH_ReferenceWord(off, 1);
    // Must be stored before the next line, since SYNTH_ModulationScale reads the offset from the
    // record.
    r->ref_offset = off;
    r->fine = SYNTH_ModulationScale(tx_hz, r);
    const uint16_t c = SYNTH_DeviationValue(tx_hz);
    // Without a deviation table the value is 0; the largest word then stands in for a division by
    // zero.
    r->deviation = c == 0 ? 0xFFFF : static_cast<uint16_t>(g.k / c);
    r->lo_hz = tx_hz;
    r->transmit = 1;
}

uint32_t SYNTH_IsHighSide(const SYNTH_Record* r) { return r->high_side; }
void SYNTH_SetTxFlag(uint32_t value, SYNTH_Record* r) { r->transmit = static_cast<uint8_t>(value); }

// ---------------------------------------------------------------- settings

void SYNTH_SetRxRefOffset(int32_t hz) {
    // Records already computed keep their reference word; the new offset counts from the next
    // computation.
    g.rx_offset = hz;
    Recompute();
}
void SYNTH_SetTxRefOffset(int32_t hz) {
    g.tx_offset = hz;
    Recompute();
}
int32_t SYNTH_GetRxRefOffset(void) { return g.rx_offset; }
int32_t SYNTH_GetTxRefOffset(void) { return g.tx_offset; }

uint32_t SYNTH_SetRxDivider(uint32_t r) {
    // The divider is divided by in every word computation, so 0 is refused and the old value
    // stays.
    if (r == 0 || r > SYNTH_MAX_DIVIDER) return 0;
    g.r_rx = r;
    return 1;
}
uint32_t SYNTH_SetTxDivider(uint32_t r) {
    if (r == 0 || r > SYNTH_MAX_DIVIDER) return 0;
    g.r_tx = r;
    return 1;
}
uint32_t SYNTH_GetRxDivider(void) { return g.r_rx; }
uint32_t SYNTH_GetTxDivider(void) { return g.r_tx; }

uint32_t SYNTH_SetModulus(uint32_t mod) {
    if (mod == 0 || mod > SYNTH_MAX_MODULUS) return 0;
    PutModulus(mod);
    return 1;
}
uint32_t SYNTH_GetModulus(void) { return g.mod; }
uint32_t SYNTH_GetPrescaler(void) { return g.p; }
uint32_t SYNTH_GetReference(void) { return g.fref; }
uint32_t SYNTH_GetClock(void) { return g.clock; }
uint32_t SYNTH_GetStep(void) { return g.step; }

uint32_t SYNTH_SetRxWord13Upper(SYNTH_Record* r, uint32_t value) {
    // These field setters change the caller's record and the stored setting together, so the next
    // SYNTH_ComputeWords for that direction packs the same value again.
    return SetWordField(&r->word13, &g.rx_w13, value, 15, 18);
}
uint32_t SYNTH_SetTxWord13Upper(SYNTH_Record* r, uint32_t value) {
    return SetWordField(&r->word13, &g.tx_w13, value, 15, 18);
}
uint32_t SYNTH_SetRxWord13Lower(SYNTH_Record* r, uint32_t value) {
    return SetWordField(&r->word13, &g.rx14, value, 0x3FFF, 4);
}
uint32_t SYNTH_SetTxWord13Lower(SYNTH_Record* r, uint32_t value) {
    return SetWordField(&r->word13, &g.tx14, value, 0x3FFF, 4);
}
uint32_t SYNTH_SetRxWord7Field(SYNTH_Record* r, uint32_t value) {
    return SetWordField(&r->word7, &g.rx_w7, value, 15, 16);
}
uint32_t SYNTH_SetTxWord7Field(SYNTH_Record* r, uint32_t value) {
    return SetWordField(&r->word7, &g.tx_w7, value, 15, 16);
}
uint32_t SYNTH_GetRxWord13Upper(void) { return g.rx_w13; }
uint32_t SYNTH_GetTxWord13Upper(void) { return g.tx_w13; }
uint32_t SYNTH_GetRxWord13Lower(void) { return g.rx14; }
uint32_t SYNTH_GetTxWord13Lower(void) { return g.tx14; }
uint32_t SYNTH_GetRxWord7Field(void) { return g.rx_w7; }
uint32_t SYNTH_GetTxWord7Field(void) { return g.tx_w7; }

uint32_t SYNTH_OverrideRefOffset(int32_t hz) {
    // Nothing is retuned here; the fixed offset applies to both directions from the next word
    // computation until it is released.
    g.override = 1;
    g.offset = hz;
    return 1;
}
void SYNTH_ReleaseRefOffset(void) {
    g.override = 0;
    g.offset = 0;
}
// N and F of the latest computation, whichever direction it was for.
uint32_t SYNTH_GetLastInteger(void) { return g.last_n; }
uint32_t SYNTH_GetLastFraction(void) { return g.last_f; }
void SYNTH_SetDeviationConstant(uint32_t k) { g.k = k; }
uint32_t SYNTH_GetDeviationConstant(void) { return g.k; }

// ---------------------------------------------------------------- reference and modulation

uint32_t SYNTH_ReferenceWord(int32_t offset, uint32_t transmit) {
    // The transmit record divides by the clock corrected with the RX offset,
    // the receive record by the clock corrected with the TX offset.
    const int64_t d = transmit ? g.div_rx : g.div_tx;
    if (d == 0) {
        SYSERR_Report(SYNTH_ERR_ZERO_DIVISOR, SYSERR_CALLER(), static_cast<uint32_t>(offset), transmit);
        return 0;
    }
    // The ratio of shifted reference to corrected clock, scaled by 2 to the 28th: 16.8 MHz over
    // 134.4 MHz is 1/8 and gives 33,554,432.
    const int64_t num = (int64_t{g.fref} + offset) * (int64_t{1} << 28);
    return static_cast<uint32_t>((num + d / 2) / d);
}

uint64_t SYNTH_ModulationNumerator(int32_t offset) {
    if (g.clock == 0) {
        SYSERR_Report(SYNTH_ERR_ZERO_CLOCK, SYSERR_CALLER(), static_cast<uint32_t>(offset), 0);
        return 0;
    }
    // The product outgrows 64 bits once the shifted reference passes about 78.5 MHz, hence the
    // 128-bit type.
    const unsigned __int128 num =
        static_cast<unsigned __int128>(static_cast<uint64_t>(int64_t{g.fref} + offset)) * 7000u * (1u << 25);
    // The factor 8 is applied after rounding, so the result is always a multiple of 8.
    return 8 * static_cast<uint64_t>((num + g.clock / 2) / g.clock);
}

uint16_t SYNTH_ModulationScale(uint32_t hz, const SYNTH_Record* r) {
    if (hz == 0) return 0;
    const uint64_t num = SYNTH_ModulationNumerator(r->ref_offset);
    return static_cast<uint16_t>((num + hz / 2) / hz);
}

void SYNTH_SetModulationWords(SYNTH_Record* r, uint32_t hz, uint16_t deviation) {
    r->deviation = deviation;
    // Uses the reference offset left in the record by its last tuning, so the record must have
    // been tuned before.
    r->fine = SYNTH_ModulationScale(hz, r);
}

uint16_t SYNTH_FineWordFromHz(int32_t hz) {
    if (g.clock == 0) {
        SYSERR_Report(SYNTH_ERR_ZERO_CLOCK, SYSERR_CALLER(), static_cast<uint32_t>(hz), 0);
        return 0;
    }
    // With a clock of 134,217,728 Hz one hertz is two units: 100 Hz gives 200, and -100 Hz gives
    // -200 as a 16-bit two's complement word.
    return static_cast<uint16_t>(RoundedDiv(int64_t{hz} * (int64_t{1} << 28), g.clock));
}

int32_t SYNTH_HzFromFineWord(uint16_t word) {
    // The word is read as signed, and the shift rounds down rather than towards zero.
    return static_cast<int32_t>((int64_t{g.clock} * static_cast<int16_t>(word)) >> 28);
}

int64_t SYNTH_LoFrequency(uint32_t reference_hz, uint32_t transmit, const SYNTH_Record* r) {
    const int64_t div = transmit ? g.r_tx : g.r_rx;
    const int64_t den = div * g.mod;
    if (den == 0) return 0;
    // Turns N and F back into a frequency: 16.8 MHz with N = 100, F = 500, modulus 4200 and
    // divider 2 gives 841 MHz. The divider and modulus are the current settings, so they must
    // still be those the record was computed with.
    return int64_t{reference_hz} * (int64_t{r->integer} * g.mod + r->fraction) / den;
}

int32_t SYNTH_RxIfResidual(const SYNTH_Record* r) {
    int32_t base = SYNTH_IfClass() == 0 ? 98375 : 96955;
    // The sign follows the side of the LO: negative when it lies below the receive frequency.
    if (!r->high_side) base = -base;
    return base - static_cast<int32_t>(SYNTH_LoFrequency(34062, 0, r) >> 8);
}

int32_t SYNTH_OffsetCorrection(int32_t offset) {
    const int64_t v = -32767 * int64_t{offset};
    // Rounds half away from zero: an offset of 300 gives -9,830,100 / 96000, which becomes -102.
    return static_cast<int32_t>(v >= 0 ? (v + 48000) / 96000 : (v - 48000) / 96000);
}

void SYNTH_WriteOffsetCorrection(int32_t offset) {
    // Only the low eight bits go into the field, so -102 is written as 0x9A.
    FPGA_WriteStatusField(11, 8, 16, static_cast<uint32_t>(SYNTH_OffsetCorrection(offset)) & 0xFF);
}

// ---------------------------------------------------------------- deviation table

bool SYNTH_SetDeviationTable(const uint32_t freq_hz[SYNTH_DEVIATION_POINTS],
                             const uint16_t value[SYNTH_DEVIATION_POINTS]) {
    uint32_t y[SYNTH_DEVIATION_POINTS];
    for (uint32_t i = 0; i < SYNTH_DEVIATION_POINTS; ++i) y[i] = value[i];
    // If the build fails the flag is false, and SYNTH_DeviationValue answers 0 instead of reading
    // the points.
    g.deviation_built = UTIL_BuildInterpolationTable(SYNTH_DEVIATION_POINTS, freq_hz, y, g.deviation);
    return g.deviation_built;
}

void SYNTH_ClearDeviationTable(void) { g.deviation_built = false; }

uint16_t SYNTH_DeviationValue(uint32_t hz) {
    if (!g.deviation_built) return 0;
    const uint32_t v = UTIL_Interpolate(hz, SYNTH_DEVIATION_POINTS, g.deviation);
    // Clamped, because the cast alone would wrap a value above 16 bits to a small one.
    return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

// ---------------------------------------------------------------- lock monitors

void SYNTH_LockMonitorTick(uint32_t direction) {
    LockMonitor& m = Monitor(direction);
    if (m.sampling) {
        const uint32_t status = FPGA_ReadStatusField(direction == SYNTH_TX ? 2 : 5, 32, 0);
        // Bit 12 clear ends the sampling; the last sample stays and the tick count starts again.
        if ((status >> 12 & 1) == 0) {
            m.sampling = 0;
            m.ticks = 0;
        } else {
            m.sample[0] = m.sample[1] = 1;
            m.sample[2] = status >> 4 & 1;
            m.sample[3] = status >> 5 & 1;
            m.sample[4] = status >> 7 & 1;
            m.sample[5] = status >> 6 & 1;
        }
    }
    // Stops at the top value, as a wrap to 0 would make a long finished monitor look freshly
    // stopped.
    if (m.ticks != 0xFFFFFFFF) ++m.ticks;
    // The tick that ends sampling already counts as 1, so the third one after it reaches 4. From
    // then on the loop is taken as locked whatever the last sample said.
    if (!m.sampling && m.ticks > 3) {
        m.sample[2] = 1;
        m.period = SYNTH_LOCK_PERIOD_MS;
        if (m.timer != nullptr) OS_TimerStartPeriodic(m.timer, m.period);
        Report(direction, 1);
        return;
    }
    // Until that point the last sample sets both the polling period and the reported state.
    SetPeriod(m, m.sample[2] ? SYNTH_LOCK_PERIOD_MS : SYNTH_UNLOCK_PERIOD_MS);
    Report(direction, m.sample[2]);
}

void SYNTH_LockMonitorStart(uint32_t direction) {
    LockMonitor& m = Monitor(direction);
    // The timer is created once per direction and keeps running; later starts only begin a new
    // sampling run.
    if (m.timer == nullptr) {
        m.timer = OS_TimerCreate(direction == SYNTH_TX ? TxTimer : RxTimer);
        m.period = SYNTH_LOCK_PERIOD_MS;
        OS_TimerStartPeriodic(m.timer, m.period);
    }
    m.sampling = 1;
    m.ticks = 0;
    // The first sample is taken at once, in the caller's task, without waiting for the timer.
    SYNTH_LockMonitorTick(direction);
}

void SYNTH_AddLockListener(uint32_t direction, SYNTH_LockListener* listener) {
    // Apart from null, a listener is called back exactly once before this returns: already
    // registered, the current state, or table full.
    if (listener == nullptr) return;
    LockMonitor& m = Monitor(direction);
    for (SYNTH_LockListener* l : m.listeners) {
        if (l == listener) {
            uint32_t v = SYNTH_LOCK_ALREADY_REGISTERED;
            listener(&v);
            return;
        }
    }
    for (SYNTH_LockListener*& l : m.listeners) {
        if (l == nullptr) {
            l = listener;
            // This is the state last reported to the others, not a new reading of the hardware.
            uint32_t v = m.reported ? SYNTH_LOCK_LOCKED : SYNTH_LOCK_UNLOCKED;
            listener(&v);
            return;
        }
    }
    uint32_t v = SYNTH_LOCK_TABLE_FULL;
    listener(&v);
}

void SYNTH_RemoveLockListener(uint32_t direction, SYNTH_LockListener* listener) {
    for (SYNTH_LockListener*& l : Monitor(direction).listeners) {
        // Slots are emptied in place and never moved, so a listener may remove itself while Report
        // walks the table.
        if (l == listener) l = nullptr;
    }
}

void SYNTH_PostAddLockListener(uint32_t direction, SYNTH_LockListener* listener) {
    // The answer to the registration reaches the listener later, from the I/O task, not from
    // within this call.
    PostListener(direction, listener, 1);
}
void SYNTH_PostRemoveLockListener(uint32_t direction, SYNTH_LockListener* listener) {
    PostListener(direction, listener, 0);
}

// Has no effect while reports are suppressed or when locked was already reported; a later tick
// with an unlocked sample reports the loss again.
void SYNTH_ForceLockReport(uint32_t direction) { Report(direction, 1); }
// One switch for both directions; the ticks go on sampling meanwhile.
void SYNTH_SuppressLockReports(void) { g.suppressed = true; }
void SYNTH_AllowLockReports(void) { g.suppressed = false; }
uint32_t SYNTH_RxLockState(void) { return g.monitor[0].reported; }
uint32_t SYNTH_TxLockState(void) { return g.monitor[1].reported; }
uint32_t SYNTH_LockPeriod(uint32_t direction) { return Monitor(direction).period; }

// Also forgets the cached band, so the next SYNTH_GetBand asks the board again.
void SYNTH_ResetForTest(void) { g = State{}; }

}  // extern "C"
