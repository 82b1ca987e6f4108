// The location service's position calls used by the position display: its
// record as the 76-byte grid request and back from the 92-byte grid report
// (0x802F), and the display's names for the grid operations of
// geo_grid.h (the conversion, the references shown on the grid pages, the
// fix's date and time). "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "location/geo_grid.h"


// The position display record (module state of the position display; it
// travels in the grid request and comes back in the grid report 0x802F).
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

inline constexpr uint32_t GEO_DISPLAY_RECORD_BYTES = GEO_GRID_REQUEST_BYTES;
inline constexpr uint16_t GEO_MSG_CONVERTED_POSITION = GEO_MSG_GRID_REPORT;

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
// The record as a grid request (76 bytes, header included: length 76,
// storage kind 126) and as a grid report (92 bytes, 0x802F), and back. The
// display's fields beyond the position, time and grid values are carried
// unchanged in the request's spare fields.
void GEO_EncodeDisplayRecord(const GEO_DisplayRecord* record, uint8_t* request76);
void GEO_DecodeDisplayRecord(const uint8_t* request76, GEO_DisplayRecord* record);
void GEO_EncodeDisplayReport(const GEO_DisplayRecord* record, uint8_t* report92);
void GEO_DecodeDisplayReport(const uint8_t* report92, GEO_DisplayRecord* record);

// GEO_RequestGridConversion: the request is a heap block of
// GEO_DISPLAY_RECORD_BYTES (OS_Malloc) that the conversion frees.
void GEO_RequestDatumConversion(uint8_t* request76);
// GEO_MgrsReference of the record: square letters and six-figure number.
void GEO_GridRefA(const GEO_DisplayRecord* record, GEO_GridRef* out);
// GEO_MgrsFromReport of the record: zone, band, letters, easting and
// northing within the square.
void GEO_GridRefC(const GEO_DisplayRecord* record, GEO_GridRef* out);
// GEO_SplitFixDateTime of the record.
void GEO_ExtractTime(const GEO_DisplayRecord* record, GEO_Date* date, GEO_Time* time);
}
