// The position display's record as grid request and report images, and the
// display's names for the grid operations. "UIMMI_ENGINE task".
#include "location/geo_position.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

// The display's fields in the request's spare fields.
enum : uint32_t {
    // Encoder and decoder both go through these names, so a field given another slot here moves in
    // both directions at once. A slot must match the field's width, because the report conversion
    // relocates these fields as u16, u8 or u32 units.
    kSpeedWhole = GEO_REQ_U16_30, kSpeedTenths = GEO_REQ_U16_32, kHeading = GEO_REQ_U16_34, kFix = GEO_REQ_U16_36,
    kQuality = GEO_REQ_U16_38, kAltWhole = GEO_REQ_U16_40, kAltTenths = GEO_REQ_U16_42, kDateValid = GEO_REQ_U16_44,
    kQualityByte = GEO_REQ_U8_46, kHeadingValid = GEO_REQ_U8_47, kAltValid = GEO_REQ_U8_48,
    kTimeWord = GEO_REQ_U32_52, kCodes = GEO_REQ_U16_56, kKindFlag = GEO_REQ_U32_60,
};

}  // namespace

extern "C" {

// Fills all 76 bytes of the caller's buffer. Zone, easting, northing and zone letter have no place
// in a request and are dropped here; GEO_EncodeDisplayReport adds them separately.
void GEO_EncodeDisplayRecord(const GEO_DisplayRecord* r, uint8_t* b) {
    // Clearing first gives the bytes between and after the fields a defined value of zero.
    std::memset(b, 0, GEO_DISPLAY_RECORD_BYTES);
    const OS_Message head{static_cast<uint16_t>(GEO_DISPLAY_RECORD_BYTES), 0, OS_MSG_KIND_HEAP_BUILT};
    // The header is copied as the struct lies in memory, while the fields below are written
    // big-endian whatever the host's byte order.
    std::memcpy(b, &head, sizeof head);
    be::Put16(b + GEO_REQ_LAT_DEG, r->latDegrees);
    be::Put16(b + GEO_REQ_LAT_MIN, r->latMinutes);
    be::Put16(b + GEO_REQ_LAT_FRAC, r->latFraction);
    b[GEO_REQ_LAT_HEM] = static_cast<uint8_t>(r->latHemisphere);
    be::Put16(b + GEO_REQ_LON_DEG, r->lonDegrees);
    be::Put16(b + GEO_REQ_LON_MIN, r->lonMinutes);
    be::Put16(b + GEO_REQ_LON_FRAC, r->lonFraction);
    b[GEO_REQ_LON_HEM] = static_cast<uint8_t>(r->lonHemisphere);
    b[GEO_REQ_HOUR] = r->hour;
    b[GEO_REQ_MINUTE] = r->minute;
    b[GEO_REQ_SECOND] = r->second;
    b[GEO_REQ_YEAR] = r->year;
    b[GEO_REQ_MONTH] = r->month;
    b[GEO_REQ_DAY] = r->day;
    be::Put16(b + kSpeedWhole, r->speedWhole);
    be::Put16(b + kSpeedTenths, r->speedTenths);
    be::Put16(b + kHeading, r->heading);
    be::Put16(b + kFix, r->fixState);
    be::Put16(b + kQuality, r->quality);
    // A negative altitude travels as its two's complement pattern: -5 is stored as 0xFFFB, and the
    // decoder's cast to int16_t restores -5.
    be::Put16(b + kAltWhole, static_cast<uint16_t>(r->altitudeWhole));
    be::Put16(b + kAltTenths, r->altitudeTenths);
    // Two byte flags share one u16 slot, day in the high byte. With dayValid 1 and monthValid 0
    // the value is 0x0100, so byte 44 holds 1 and byte 45 holds 0, which is how the decoder reads
    // them.
    be::Put16(b + kDateValid, static_cast<uint16_t>(r->dayValid << 8 | r->monthValid));
    b[kQualityByte] = r->qualityByte;
    b[kHeadingValid] = r->headingValid;
    b[kAltValid] = r->altitudeValid;
    be::Put32(b + kTimeWord, r->timeWord);
    be::Put16(b + kCodes, static_cast<uint16_t>(r->latCode << 8 | r->lonCode));
    be::Put32(b + kKindFlag, r->kindFlag);
}

// Overwrites the whole record, so grid values it held before the call are lost. The header is not
// checked.
void GEO_DecodeDisplayRecord(const uint8_t* b, GEO_DisplayRecord* r) {
    *r = GEO_DisplayRecord{};
    r->latDegrees = be::Get16(b + GEO_REQ_LAT_DEG);
    r->latMinutes = be::Get16(b + GEO_REQ_LAT_MIN);
    r->latFraction = be::Get16(b + GEO_REQ_LAT_FRAC);
    r->latHemisphere = static_cast<char>(b[GEO_REQ_LAT_HEM]);
    r->lonDegrees = be::Get16(b + GEO_REQ_LON_DEG);
    r->lonMinutes = be::Get16(b + GEO_REQ_LON_MIN);
    r->lonFraction = be::Get16(b + GEO_REQ_LON_FRAC);
    r->lonHemisphere = static_cast<char>(b[GEO_REQ_LON_HEM]);
    r->hour = b[GEO_REQ_HOUR];
    r->minute = b[GEO_REQ_MINUTE];
    r->second = b[GEO_REQ_SECOND];
    r->year = b[GEO_REQ_YEAR];
    r->month = b[GEO_REQ_MONTH];
    r->day = b[GEO_REQ_DAY];
    r->speedWhole = be::Get16(b + kSpeedWhole);
    r->speedTenths = be::Get16(b + kSpeedTenths);
    r->heading = be::Get16(b + kHeading);
    r->fixState = be::Get16(b + kFix);
    r->quality = be::Get16(b + kQuality);
    r->altitudeWhole = static_cast<int16_t>(be::Get16(b + kAltWhole));
    r->altitudeTenths = be::Get16(b + kAltTenths);
    r->dayValid = b[kDateValid];
    r->monthValid = b[kDateValid + 1];
    r->qualityByte = b[kQualityByte];
    r->headingValid = b[kHeadingValid];
    r->altitudeValid = b[kAltValid];
    r->timeWord = be::Get32(b + kTimeWord);
    r->latCode = b[kCodes];
    r->lonCode = b[kCodes + 1];
    r->kindFlag = be::Get32(b + kKindFlag);
    // A request has no grid values; after the reset above, zone number, easting and northing stay
    // 0 and this letter marks them as not converted.
    r->zoneLetter = '?';
}

// Goes through a temporary request so that GEO_GridReportFromRequest alone decides where the
// carried fields sit in a report. Nothing is converted: the grid values are those already in the
// record.
void GEO_EncodeDisplayReport(const GEO_DisplayRecord* r, uint8_t* report) {
    uint8_t request[GEO_DISPLAY_RECORD_BYTES];
    GEO_EncodeDisplayRecord(r, request);
    std::memset(report, 0, GEO_GRID_REPORT_BYTES);
    const OS_Message head{static_cast<uint16_t>(GEO_GRID_REPORT_BYTES), GEO_MSG_GRID_REPORT, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(report, &head, sizeof head);
    // This call leaves header and grid values alone, so they are written separately around it.
    GEO_GridReportFromRequest(request, report);
    be::Put16(report + GEO_REP_ZONE, r->zoneNumber);
    be::Put32(report + GEO_REP_EASTING, r->easting);
    be::Put32(report + GEO_REP_NORTHING, r->northing);
    report[GEO_REP_BAND] = static_cast<uint8_t>(r->zoneLetter);
}

void GEO_DecodeDisplayReport(const uint8_t* report, GEO_DisplayRecord* r) {
    uint8_t request[GEO_DISPLAY_RECORD_BYTES] = {};
    GEO_GridRequestFromReport(report, request);
    GEO_DecodeDisplayRecord(request, r);
    // The grid values must follow GEO_DecodeDisplayRecord, which resets the record and would wipe
    // them.
    r->zoneNumber = be::Get16(report + GEO_REP_ZONE);
    r->easting = be::Get32(report + GEO_REP_EASTING);
    r->northing = be::Get32(report + GEO_REP_NORTHING);
    r->zoneLetter = static_cast<char>(report[GEO_REP_BAND]);
}

// Ownership passes with the call, so a stack image like the one in GEO_ExtractTime must not be
// given here.
void GEO_RequestDatumConversion(uint8_t* request76) { GEO_RequestGridConversion(request76); }

// The record must already hold converted grid values. Easting and northing of the result stay 0 in
// this form.
void GEO_GridRefA(const GEO_DisplayRecord* record, GEO_GridRef* out) {
    uint8_t report[GEO_GRID_REPORT_BYTES];
    GEO_EncodeDisplayReport(record, report);
    GEO_MgrsRef ref{};
    GEO_MgrsReference(report, &ref);
    *out = GEO_GridRef{};
    // GEO_MgrsRef has no zone or band, so both come straight from the record.
    out->zoneNumber = record->zoneNumber;
    out->zoneLetter = record->zoneLetter;
    out->letters[0] = ref.column;
    out->letters[1] = ref.row;
    out->number = ref.number;
}

// Unlike form A, zone and band are taken from the operation's result, and the six-figure number
// stays 0.
void GEO_GridRefC(const GEO_DisplayRecord* record, GEO_GridRef* out) {
    uint8_t report[GEO_GRID_REPORT_BYTES];
    GEO_EncodeDisplayReport(record, report);
    GEO_MgrsRecord m{};
    GEO_MgrsFromReport(report, &m);
    *out = GEO_GridRef{};
    out->zoneNumber = m.zone;
    out->zoneLetter = m.band;
    out->letters[0] = m.column;
    out->letters[1] = m.row;
    out->easting = m.easting;
    out->northing = m.northing;
}

void GEO_ExtractTime(const GEO_DisplayRecord* record, GEO_Date* date, GEO_Time* time) {
    uint8_t request[GEO_DISPLAY_RECORD_BYTES];
    GEO_EncodeDisplayRecord(record, request);
    GEO_SplitFixDateTime(request, date, time);
}

}  // extern "C"
