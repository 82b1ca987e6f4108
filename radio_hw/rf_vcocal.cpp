// The transmitter VCO calibration (see the header).
#include "radio_hw/rf_vcocal.h"

#include "radio_hw/fpga.h"
#include "radio_hw/synth.h"
#include "radio_hw/tx_devmeasure.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr DB_ParamId kBandPoints = 0x002B03;
constexpr DB_ParamId kDefaultValues = 0x002B05;
constexpr uint32_t kU16 = 1, kU32 = 3;

// State shared by the posted run and the entry points below. The in-use values count only once
// applied is set; until then readers go to storage.
struct Cal {
    bool running = false;
    bool applied = false;
    uint16_t in_use[IOTXRX_VCO_VALUES] = {};
    IOTXRX_VcoCalCompletion* completion = nullptr;
    uint32_t level = 0;
    IOTXRX_VcoCalRecord record = {};
    uint32_t midpoints[IOTXRX_VCO_VALUES] = {};  // of the last run's bands
};
Cal g;

// Settings item 29 as eight big-endian values; false when unset.
bool StoredValues(uint16_t out[IOTXRX_VCO_VALUES]) {
    uint8_t raw[2 * IOTXRX_VCO_VALUES] = {};
    // A failed read returns before the output is touched.
    if (!NV_ReadItem(IOTXRX_VCO_ITEM, raw, sizeof raw)) return false;
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) out[i] = be::Get16(raw + 2 * i);
    return true;
}

bool DatabaseValues(uint16_t out[IOTXRX_VCO_VALUES]) {
    // A short read counts as failure, so a partial set is never accepted.
    return DB_IsLoaded(0) &&
           DB_ReadArray(nullptr, kDefaultValues, 0, IOTXRX_VCO_VALUES, kU16, out, 0) == IOTXRX_VCO_VALUES;
}

// Every exit of a run passes through here, or later starts would keep answering busy. State is
// cleared before the callback, so the callback may start another run. The record it gets is shared
// and is overwritten by the next run.
void Finish(uint32_t result, uint32_t accepted) {
    IOTXRX_VcoCalCompletion* completion = g.completion;
    g.running = false;
    g.completion = nullptr;
    if (completion != nullptr) completion(result, accepted, &g.record);
}

// The values pass when every one lies inside the 16-bit range's open ends:
// 0 and 0xFFFF are what an unprogrammed or failed band leaves.
bool Sane(const uint16_t values[IOTXRX_VCO_VALUES]) {
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) {
        if (values[i] == 0 || values[i] == 0xFFFF) return false;
    }
    return true;
}

void RunCal(void*) {
    g.record = IOTXRX_VcoCalRecord{};
    uint32_t points[IOTXRX_VCO_BAND_POINTS] = {};
    if (!DB_IsLoaded(0) ||
        DB_ReadArray(nullptr, kBandPoints, 0, IOTXRX_VCO_BAND_POINTS, kU32, points, 0) != IOTXRX_VCO_BAND_POINTS) {
        return Finish(IOTXRX_VCO_CAL_DATABASE_ERROR, 0);
    }
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) {
        // Each band's midpoint lies between neighbouring points: 100 and 200 give 150. The 64-bit
        // sum keeps two points of 3000000000 from wrapping.
        g.midpoints[i] = static_cast<uint32_t>((uint64_t{points[i]} + points[i + 1]) / 2);
    }
    g.record.level = g.level;
    if (!StoredValues(g.record.values)) {
        if (!DatabaseValues(g.record.values)) return Finish(IOTXRX_VCO_CAL_DATABASE_ERROR, 0);
        // The requested level stands only with stored values; database values carry the default
        // level instead.
        g.record.level = IOTXRX_VCO_DEFAULT_LEVEL;
    }
    // The synthesiser's lock-detect status bit, as the deviation calibration
    // checks it.
    if (FPGA_RxFlag4() == 0) return Finish(IOTXRX_VCO_CAL_LOCK_ERROR, 0);
    // Values out of range still end as done, but with accepted 0: a single 0 among them is enough.
    Finish(IOTXRX_VCO_CAL_DONE, Sane(g.record.values) ? 1 : 0);
}

}  // namespace

extern "C" {

void IOTXRX_GetVcoCalValues(uint16_t out[IOTXRX_VCO_VALUES]) {
    if (g.applied) {
        for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) out[i] = g.in_use[i];
        return;
    }
    // Stored values win over the database defaults; if neither can be read, the caller gets zeros.
    if (StoredValues(out) || DatabaseValues(out)) return;
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) out[i] = 0;
}

// Pair with IOTXRX_EndVcoCal, which releases the tuning words held here.
void IOTXRX_PrepareVcoCal(uint32_t /*level*/) { FPGA_HoldTuningWords(); }
void IOTXRX_EndVcoCal(void) { FPGA_ReleaseTuningWords(); }

void IOTXRX_StartVcoCal(IOTXRX_VcoCalCompletion* completion, uint32_t level) {
    if (g.running) {
        // A second start is answered at once in the caller's context, with an empty record valid
        // only during the call. The run in progress is undisturbed.
        IOTXRX_VcoCalRecord none{};
        if (completion != nullptr) completion(IOTXRX_VCO_CAL_BUSY, 0, &none);
        return;
    }
    g.running = true;
    g.completion = completion;
    g.level = level;
    // Posted last, because the run reads the level and completion set above.
    OS_PostCall(OS_TASK_IO_HI, &RunCal);
}

void IOTXRX_ApplyVcoCalValues(const IOTXRX_VcoCalRecord* /*record*/, const uint16_t values[IOTXRX_VCO_VALUES]) {
    IOTXRX_DeviationMeasurement table{};
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) {
        g.in_use[i] = values[i];
        table.measured[i] = values[i];
        // Midpoints come from the last run, so a run must come before applying.
        table.midpoints[i] = g.midpoints[i];
    }
    g.applied = true;
    uint8_t raw[2 * IOTXRX_VCO_VALUES], frequencies[4 * IOTXRX_VCO_VALUES];
    IOTXRX_EncodeDeviationTable(&table, raw, frequencies);
    // If storage cannot be opened, the values still take effect below but are not kept.
    if (NV_Begin()) {
        NV_WriteItem(IOTXRX_VCO_ITEM, raw, sizeof raw);
        NV_WriteItem(IOTXRX_DEV_FREQUENCIES_ITEM, frequencies, sizeof frequencies);
        NV_Commit(nullptr);
    }
    SYNTH_SetDeviationTable(g.midpoints, g.in_use);
}

bool IOTXRX_VcoCalBusyForTest(void) { return g.running; }
void IOTXRX_VcoCalResetForTest(void) { g = Cal{}; }
}
