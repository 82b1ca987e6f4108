// The location service's position calls used by the position display:
// the datum conversion of a raw position, the grid references shown on the
// grid pages. Least forms: no datum
// or grid conversion is made on this radio (the grid option is off), so
// the conversion hands the raw position back unconverted.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>


// The position display record (module state of the position display; its
// 76-byte big-endian image travels in the conversion request and in the
// converted position 0x802F).
struct GEO_DisplayRecord {
    uint16_t latDegrees, latMinutes, latFraction;  // fraction: 1/10000 minute
    char latHemisphere;                            // 'N', 'S' or 0 (none)
    uint16_t lonDegrees, lonMinutes, lonFraction;
    char lonHemisphere;                            // 'E', 'W' or 0 (none)
    uint8_t hour, minute, second, day, month, year;
    uint8_t dayValid, monthValid;
    uint16_t speedWhole, speedTenths;              // knots
    uint16_t heading;                              // degrees
    uint16_t fixState;                             // 3 = no fix
    uint16_t quality;
    uint8_t qualityByte;
    uint16_t zoneNumber;
    char zoneLetter;                               // '?' until converted
    uint32_t easting, northing;                    // metres in the zone
    int16_t altitudeWhole;
    uint16_t altitudeTenths;
    uint8_t headingValid, altitudeValid;
    uint8_t latCode, lonCode;                      // the signal's hemisphere codes
    uint32_t timeWord;                             // kept for the conversion
    uint32_t kindFlag;
};

inline constexpr uint32_t GEO_DISPLAY_RECORD_BYTES = 76;
inline constexpr uint16_t GEO_MSG_CONVERTED_POSITION = 0x802F;

// The two grid references of a display record.
struct GEO_GridRef {
    uint16_t zoneNumber;
    char zoneLetter;
    char letters[2];
    uint32_t number;    // six digits (form A)
    uint32_t easting;   // five digits (form C)
    uint32_t northing;
};

extern "C" {
// The record's 76-byte image (big-endian fields) and back.
void GEO_EncodeDisplayRecord(const GEO_DisplayRecord* record, uint8_t* image76);
void GEO_DecodeDisplayRecord(const uint8_t* image76, GEO_DisplayRecord* record);

// Posts the converted position 0x802F (header + 76-byte image) to the
// "UIMMI_ENGINE task": here the raw record with zone letter '?'.
void GEO_RequestDatumConversion(const uint8_t* image76);
// Grid references: no grid conversion on this radio: zone and letters
// from the record, numbers 0.
void GEO_GridRefA(const GEO_DisplayRecord* record, GEO_GridRef* out);
void GEO_GridRefC(const GEO_DisplayRecord* record, GEO_GridRef* out);
}
