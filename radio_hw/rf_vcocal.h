// The transmitter VCO calibration of the test console: eight 16-bit VCO
// values, one per band between the nine band points of database 0
// parameter 0x002B03. The procedure runs in the "IO_HI task": it takes the
// previous values (settings item 29, or database 0 parameter 0x002B05 with
// the starting level 35 when the item is unset), checks that the
// transmitter synthesiser holds lock, and hands the new values and their
// sanity check to the completion. The values in use are those last applied
// (IOTXRX_ApplyVcoCalValues), else the stored item, else the database's.
#pragma once

#include <cstdint>

inline constexpr uint32_t IOTXRX_VCO_VALUES = 8;
inline constexpr uint32_t IOTXRX_VCO_BAND_POINTS = 9;
inline constexpr uint32_t IOTXRX_VCO_ITEM = 29;
inline constexpr uint32_t IOTXRX_VCO_DEFAULT_LEVEL = 35;

enum IOTXRX_VcoCalResult : uint32_t {
    IOTXRX_VCO_CAL_DONE = 0,
    IOTXRX_VCO_CAL_DATABASE_ERROR = 1,
    IOTXRX_VCO_CAL_LOCK_ERROR = 2,
    IOTXRX_VCO_CAL_BUSY = 3,  // a calibration already runs
};

struct IOTXRX_VcoCalRecord {
    uint16_t values[IOTXRX_VCO_VALUES];
    uint32_t level;  // the starting level the procedure used
};

typedef void IOTXRX_VcoCalCompletion(uint32_t result, uint32_t accepted, const IOTXRX_VcoCalRecord* record);

extern "C" {
// The eight values in use.
void IOTXRX_GetVcoCalValues(uint16_t out[IOTXRX_VCO_VALUES]);
// Locks the front-end trims (their setters refuse) and zeroes both trim
// fields of RF control register 13; IOTXRX_EndVcoCal releases the lock.
void IOTXRX_PrepareVcoCal(uint32_t level);
void IOTXRX_EndVcoCal(void);
// Posts the procedure to the "IO_HI task"; the completion is called there
// once. A start while one runs completes at once with IOTXRX_VCO_CAL_BUSY.
void IOTXRX_StartVcoCal(IOTXRX_VcoCalCompletion* completion, uint32_t level);
// Puts the values into effect as the synthesiser's deviation table over the
// last run's band midpoints, and keeps them in settings items 29 (values)
// and 28 (midpoints).
void IOTXRX_ApplyVcoCalValues(const IOTXRX_VcoCalRecord* record, const uint16_t values[IOTXRX_VCO_VALUES]);

// ---- tests
bool IOTXRX_VcoCalBusyForTest(void);
void IOTXRX_VcoCalResetForTest(void);
}
