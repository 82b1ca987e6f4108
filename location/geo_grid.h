// Grid references: a position in degrees, minutes and ten-thousandths of a
// minute becomes a transverse Mercator grid reference (zone, latitude band,
// easting and northing in metres; Redfearn's series in double precision,
// ellipsoid and projection constants from database 2), and from that the
// two letters of the 100 km square and a six-figure reference.
//
// The conversion is long, so it runs as a call-message job in the
// "DATABASE task": the position display hands over a 76-byte heap request
// (GEO_RequestGridConversion) and gets the 92-byte report back as message
// 0x802F in the "UIMMI_ENGINE task". The letter and digit operations run in
// the caller's task on a received report. Request and report are
// big-endian images (offsets below).
#pragma once

#include <cstdint>

#include "location/geo_clock.h"

// ---- the request (heap record, owned by the job once posted)
inline constexpr uint32_t GEO_GRID_REQUEST_BYTES = 76;
inline constexpr uint32_t GEO_GRID_REPORT_BYTES = 92;
inline constexpr uint16_t GEO_MSG_GRID_REPORT = 0x802F;

// Request offsets.
inline constexpr uint32_t GEO_REQ_LAT_DEG = 8, GEO_REQ_LAT_MIN = 10, GEO_REQ_LAT_FRAC = 12, GEO_REQ_LAT_HEM = 14,
                          GEO_REQ_LON_DEG = 16, GEO_REQ_LON_MIN = 18, GEO_REQ_LON_FRAC = 20, GEO_REQ_LON_HEM = 22,
                          GEO_REQ_HOUR = 24, GEO_REQ_MINUTE = 25, GEO_REQ_SECOND = 26, GEO_REQ_YEAR = 27,
                          GEO_REQ_MONTH = 28, GEO_REQ_DAY = 29;
// Fields of the display carried unchanged (u16 at 30..44, u8 at 46..49,
// u32 at 52, u16 at 56, u32 at 60).
inline constexpr uint32_t GEO_REQ_U16_30 = 30, GEO_REQ_U16_32 = 32, GEO_REQ_U16_34 = 34, GEO_REQ_U16_36 = 36,
                          GEO_REQ_U16_38 = 38, GEO_REQ_U16_40 = 40, GEO_REQ_U16_42 = 42, GEO_REQ_U16_44 = 44,
                          GEO_REQ_U8_46 = 46, GEO_REQ_U8_47 = 47, GEO_REQ_U8_48 = 48, GEO_REQ_U8_49 = 49,
                          GEO_REQ_U32_52 = 52, GEO_REQ_U16_56 = 56, GEO_REQ_U32_60 = 60;

// Report offsets (the carried fields move: see geo_grid.cpp).
inline constexpr uint32_t GEO_REP_ZONE = 44, GEO_REP_EASTING = 48, GEO_REP_NORTHING = 52, GEO_REP_BAND = 56;

// Module state of the conversion job (loaded on its first run).
struct GEO_GridSettings {
    double a;                // semi-major axis, metres
    double inverse_flattening;
    double k0;               // central scale factor
    uint32_t false_easting;
    uint32_t false_northing;  // southern hemisphere
    int16_t zone1_meridian;   // central meridian of zone 1, whole degrees
    uint16_t zone_width;      // whole degrees
};

struct GEO_MgrsRecord {
    uint8_t zone;
    char band;
    char column;
    char row;
    uint32_t easting;
    uint32_t northing;
};

struct GEO_MgrsRef {
    char column;
    char row;
    uint32_t number;  // six figures
};

// Error reports.
inline constexpr uint32_t GEO_ERR_ZONE_31_32 = 0x141, GEO_ERR_ZONE_32_31 = 0x148, GEO_ERR_ZONE_32_33 = 0x14B,
                          GEO_ERR_ZONE_34_33 = 0x14E, GEO_ERR_ZONE_34_35 = 0x151, GEO_ERR_ZONE_36_35 = 0x154,
                          GEO_ERR_ZONE_36_37 = 0x157, GEO_ERR_BAND = 0x1F2;

extern "C" {
// Posts the conversion of the heap request (76 bytes, length and storage
// kind 126 in its header) to the "DATABASE task"; the job frees it and
// answers 0x802F to the "UIMMI_ENGINE task".
void GEO_RequestGridConversion(uint8_t* request);
// The job ("DATABASE task"); the payload holds the request pointer (OS_Ptr32).
void GEO_GridConversionJob(void* payload);

// The conversion proper; all four outputs are always written.
void GEO_LatLonToGrid(int32_t* northing, uint32_t* easting, int32_t* zone, char* band, uint32_t lat_degrees,
                      uint32_t lat_minutes, uint32_t lat_fraction, uint32_t lon_degrees, uint32_t lon_minutes,
                      uint32_t lon_fraction, uint8_t south, uint8_t west);

// 100 km square letters of zone, band, easting and northing.
void GEO_MgrsSquareLetters(const GEO_MgrsRecord* in, GEO_MgrsRecord* out);
// The same from a 92-byte report image.
void GEO_MgrsFromReport(const uint8_t* report, GEO_MgrsRecord* out);
// Square letters and six-figure number of a report image.
void GEO_MgrsReference(const uint8_t* report, GEO_MgrsRef* out);
void GEO_SixFigureReference(uint32_t easting, uint32_t northing, uint32_t* number);
// The report's copy of the request's position, time and carried fields
// (header and grid values untouched), and the way back.
void GEO_GridReportFromRequest(const uint8_t* request, uint8_t* report);
void GEO_GridRequestFromReport(const uint8_t* report, uint8_t* request);
// Date and time of the fix from a request or report image (bytes 24..29).
void GEO_SplitFixDateTime(const uint8_t* image, GEO_Date* date, GEO_Time* time);

// ---- tests
// The settings in force (default until the first conversion loads them).
void GEO_GridGetSettings(GEO_GridSettings* out);
// Applies the given settings (null: the defaults) as if loaded.
void GEO_GridSetSettingsForTest(const GEO_GridSettings* settings);
void GEO_GridResetForTest(void);
}
