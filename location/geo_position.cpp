// The location service's position calls of the position display (least
// forms: no grid or datum conversion on this radio). "UIMMI_ENGINE task".
#include "location/geo_position.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kMessageBytes = 8 + GEO_DISPLAY_RECORD_BYTES;

// Field positions of the 76-byte image.
enum : uint32_t {
    kLatDeg = 0, kLatMin = 2, kLatFrac = 4, kLatHem = 6, kLonHem = 7, kLonDeg = 8, kLonMin = 10,
    kLonFrac = 12, kHour = 14, kMinute = 15, kSecond = 16, kDay = 17, kMonth = 18, kYear = 19,
    kDayValid = 20, kMonthValid = 21, kSpeedWhole = 22, kSpeedTenths = 24, kHeading = 26, kFix = 28,
    kQuality = 30, kQualityByte = 32, kZoneLetter = 33, kZoneNumber = 34, kEasting = 36, kNorthing = 40,
    kAltWhole = 44, kAltTenths = 46, kHeadingValid = 48, kAltValid = 49, kLatCode = 50, kLonCode = 51,
    kTimeWord = 52, kKindFlag = 56,
};

}  // namespace

extern "C" {

void GEO_EncodeDisplayRecord(const GEO_DisplayRecord* r, uint8_t* b) {
    std::memset(b, 0, GEO_DISPLAY_RECORD_BYTES);
    be::Put16(b + kLatDeg, r->latDegrees);
    be::Put16(b + kLatMin, r->latMinutes);
    be::Put16(b + kLatFrac, r->latFraction);
    b[kLatHem] = static_cast<uint8_t>(r->latHemisphere);
    b[kLonHem] = static_cast<uint8_t>(r->lonHemisphere);
    be::Put16(b + kLonDeg, r->lonDegrees);
    be::Put16(b + kLonMin, r->lonMinutes);
    be::Put16(b + kLonFrac, r->lonFraction);
    b[kHour] = r->hour;
    b[kMinute] = r->minute;
    b[kSecond] = r->second;
    b[kDay] = r->day;
    b[kMonth] = r->month;
    b[kYear] = r->year;
    b[kDayValid] = r->dayValid;
    b[kMonthValid] = r->monthValid;
    be::Put16(b + kSpeedWhole, r->speedWhole);
    be::Put16(b + kSpeedTenths, r->speedTenths);
    be::Put16(b + kHeading, r->heading);
    be::Put16(b + kFix, r->fixState);
    be::Put16(b + kQuality, r->quality);
    b[kQualityByte] = r->qualityByte;
    b[kZoneLetter] = static_cast<uint8_t>(r->zoneLetter);
    be::Put16(b + kZoneNumber, r->zoneNumber);
    be::Put32(b + kEasting, r->easting);
    be::Put32(b + kNorthing, r->northing);
    be::Put16(b + kAltWhole, static_cast<uint16_t>(r->altitudeWhole));
    be::Put16(b + kAltTenths, r->altitudeTenths);
    b[kHeadingValid] = r->headingValid;
    b[kAltValid] = r->altitudeValid;
    b[kLatCode] = r->latCode;
    b[kLonCode] = r->lonCode;
    be::Put32(b + kTimeWord, r->timeWord);
    be::Put32(b + kKindFlag, r->kindFlag);
}

void GEO_DecodeDisplayRecord(const uint8_t* b, GEO_DisplayRecord* r) {
    *r = GEO_DisplayRecord{};
    r->latDegrees = be::Get16(b + kLatDeg);
    r->latMinutes = be::Get16(b + kLatMin);
    r->latFraction = be::Get16(b + kLatFrac);
    r->latHemisphere = static_cast<char>(b[kLatHem]);
    r->lonHemisphere = static_cast<char>(b[kLonHem]);
    r->lonDegrees = be::Get16(b + kLonDeg);
    r->lonMinutes = be::Get16(b + kLonMin);
    r->lonFraction = be::Get16(b + kLonFrac);
    r->hour = b[kHour];
    r->minute = b[kMinute];
    r->second = b[kSecond];
    r->day = b[kDay];
    r->month = b[kMonth];
    r->year = b[kYear];
    r->dayValid = b[kDayValid];
    r->monthValid = b[kMonthValid];
    r->speedWhole = be::Get16(b + kSpeedWhole);
    r->speedTenths = be::Get16(b + kSpeedTenths);
    r->heading = be::Get16(b + kHeading);
    r->fixState = be::Get16(b + kFix);
    r->quality = be::Get16(b + kQuality);
    r->qualityByte = b[kQualityByte];
    r->zoneLetter = static_cast<char>(b[kZoneLetter]);
    r->zoneNumber = be::Get16(b + kZoneNumber);
    r->easting = be::Get32(b + kEasting);
    r->northing = be::Get32(b + kNorthing);
    r->altitudeWhole = static_cast<int16_t>(be::Get16(b + kAltWhole));
    r->altitudeTenths = be::Get16(b + kAltTenths);
    r->headingValid = b[kHeadingValid];
    r->altitudeValid = b[kAltValid];
    r->latCode = b[kLatCode];
    r->lonCode = b[kLonCode];
    r->timeWord = be::Get32(b + kTimeWord);
    r->kindFlag = be::Get32(b + kKindFlag);
}

void GEO_RequestDatumConversion(const uint8_t* image76) {
    uint8_t m[kMessageBytes];
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(kMessageBytes), GEO_MSG_CONVERTED_POSITION, OS_MSG_KIND_QUEUED};
    std::memcpy(m + 8, image76, GEO_DISPLAY_RECORD_BYTES);
    m[8 + kZoneLetter] = '?';
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
}

void GEO_GridRefA(const GEO_DisplayRecord* record, GEO_GridRef* out) {
    *out = GEO_GridRef{};
    out->zoneNumber = record->zoneNumber;
    out->zoneLetter = record->zoneLetter;
    out->letters[0] = '?';
    out->letters[1] = '?';
}

void GEO_GridRefC(const GEO_DisplayRecord* record, GEO_GridRef* out) { GEO_GridRefA(record, out); }


}  // extern "C"
