// Grid references: the conversion job of the "DATABASE task" and the letter
// and digit operations on its report.
#include "location/geo_grid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Converts latitude and longitude to a transverse Mercator grid position and derives grid letters
// and short references from it. A request pointer is queued to the database task, whose job loads
// the settings once, converts, copies the request's other fields into a heap report, forwards that
// to the MMI and frees the request. The letter and digit functions then work on the finished
// report. The projection reads the shared settings in g, which hold the defaults until the first
// job.
constexpr double kPi = 3.14159265358979;
constexpr uint32_t kTextMax = 17;

constexpr DB_ParamId kTextA = 0x026600;
constexpr DB_ParamId kTextInverseF = 0x026601;
constexpr DB_ParamId kTextK0 = 0x026602;
constexpr DB_ParamId kFalseEasting = 0x026603;
constexpr DB_ParamId kFalseNorthing = 0x026604;
constexpr DB_ParamId kZone1Meridian = 0x026605;
constexpr DB_ParamId kZoneWidth = 0x026606;

// Six-degree zones with zone 1 centred on 177 W, scale 0.9996 on the central meridian, 500 km
// added to eastings and 10000 km to southern northings.
constexpr GEO_GridSettings kDefaults{6378137.0, 298.257222101, 0.9996, 500000, 10000000, -177, 6};

constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";
constexpr char kColumns[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr char kRows[] = "ABCDEFGHJKLMNPQRSTUV";

struct State {
    GEO_GridSettings settings;
    bool loaded;
};

State g{kDefaults, false};

// Double to integer, saturating; NaN gives 0 (texts are not validated, so
// any input must stay defined).
int32_t SatS32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

uint32_t SatU32(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

double ReadNumberText(DB_ParamId id) {
    char text[kTextMax + 1] = {};
    uint32_t length = 0;
    DB_ReadParamIfLoaded(id, 0, kTextMax, reinterpret_cast<uint8_t*>(text), &length);
    // The buffer is one byte longer than the longest text, and the clamp keeps the terminator
    // inside it whatever length comes back.
    text[length <= kTextMax ? length : kTextMax] = '\0';
    return std::strtod(text, nullptr);
}

void LoadSettings() {
    GEO_GridSettings s{};
    s.a = ReadNumberText(kTextA);
    s.inverse_flattening = ReadNumberText(kTextInverseF);
    s.k0 = ReadNumberText(kTextK0);
    bool complete = false;
    if (DB_IsLoaded(2)) {
        uint32_t n = DB_ReadArray(nullptr, kFalseEasting, 0, 1, 3, &s.false_easting, 0);
        complete = n == 1;
        n = DB_ReadArray(nullptr, kFalseNorthing, 0, 1, 3, &s.false_northing, 0);
        complete = complete && n == 1;
        n = DB_ReadArray(nullptr, kZone1Meridian, 0, 1, 1 | 4, &s.zone1_meridian, 0);
        complete = complete && n == 1;
        n = DB_ReadArray(nullptr, kZoneWidth, 0, 1, 1, &s.zone_width, 0);
        complete = complete && n == 1;
    }
    // One incomplete array read replaces the whole set, so defaults are never mixed with values
    // from the database. loaded is set either way, and later jobs do not read again.
    g.settings = complete ? s : kDefaults;
    g.loaded = true;
}

// Special zones of the northern hemisphere (whole degrees).
struct SpecialZone {
    uint32_t lat_lo, lat_hi, lon_lo, lon_hi;
    int32_t expected, zone;
    uint32_t error;
};
constexpr SpecialZone kSpecialZones[] = {
    {56, 63, 3, 5, 31, 32, GEO_ERR_ZONE_31_32},   {72, 83, 6, 8, 32, 31, GEO_ERR_ZONE_32_31},
    {72, 83, 9, 11, 32, 33, GEO_ERR_ZONE_32_33},  {72, 83, 18, 20, 34, 33, GEO_ERR_ZONE_34_33},
    {72, 83, 21, 23, 34, 35, GEO_ERR_ZONE_34_35}, {72, 83, 30, 32, 36, 35, GEO_ERR_ZONE_36_35},
    {72, 83, 33, 35, 36, 37, GEO_ERR_ZONE_36_37},
};

char BandLetter(uint32_t degrees, uint32_t minutes, uint32_t fraction, bool south) {
    int32_t index;
    if (!south) {
        if (degrees >= 84) return 'Y';
        if (degrees >= 80) return 'X';
        // Eight-degree bands counted from 80 S: latitude 0 gives 80 / 8 = 10, letter N. The last
        // band, X, is 12 degrees high, so 80 to 83 are answered above.
        index = static_cast<int32_t>((degrees + 80) / 8);
    } else {
        const bool part = minutes != 0 || fraction != 0;
        if (degrees >= 81 || (degrees == 80 && part)) return 'A';
        const int32_t from80 = 80 - static_cast<int32_t>(degrees);
        index = from80 / 8;
        // A position just south of a band edge belongs to the next band down. 72 S exactly gives 8
        // / 8 = 1, letter D, while 72 S and 30 minutes drops to 0, letter C.
        if (from80 % 8 == 0 && part) --index;
    }
    if (index < 0 || index > 19) {
        SYSERR_Report(GEO_ERR_BAND, SYSERR_HERE(), degrees, south ? 1 : 0);
        return '?';
    }
    return kBands[index];
}

uint32_t PositiveMod(int64_t v, uint32_t m) {
    // The C++ remainder takes the sign of the dividend: -1 % 24 is -1, which becomes the usable
    // index 23.
    const int64_t r = v % static_cast<int64_t>(m);
    return static_cast<uint32_t>(r < 0 ? r + m : r);
}

// Report offsets of the request's carried fields.
struct Carry {
    uint32_t from, to, width;
};
// One table serves both copy directions, so a field added here is carried both ways. The bytes
// move unchanged and stay big-endian.
constexpr Carry kCarried[] = {
    {GEO_REQ_HOUR, 24, 2},   {GEO_REQ_SECOND, 26, 1}, {GEO_REQ_YEAR, 27, 1},  {GEO_REQ_MONTH, 28, 1},
    {GEO_REQ_DAY, 29, 1},    {GEO_REQ_U16_30, 30, 2}, {GEO_REQ_U16_32, 32, 2}, {GEO_REQ_U16_34, 34, 2},
    {GEO_REQ_U16_36, 36, 2}, {GEO_REQ_U16_42, 38, 2}, {GEO_REQ_U16_44, 40, 2}, {GEO_REQ_U8_46, 42, 1},
    {GEO_REQ_U16_38, 58, 2}, {GEO_REQ_U16_40, 60, 2}, {GEO_REQ_U8_47, 62, 1},  {GEO_REQ_U8_48, 63, 1},
    {GEO_REQ_U8_49, 64, 1},  {GEO_REQ_U32_52, 68, 4}, {GEO_REQ_U16_56, 72, 2}, {GEO_REQ_U32_60, 76, 4},
};

}  // namespace

extern "C" {

void GEO_RequestGridConversion(uint8_t* request) {
    // Only the pointer is queued. The request must be a heap block that the caller no longer
    // touches, because the job frees it.
    auto* p = static_cast<OS_Ptr32<uint8_t>*>(
        OS_AllocCallMsg(OS_TASK_DATABASE, &GEO_GridConversionJob, sizeof(OS_Ptr32<uint8_t>)));
    *p = request;
    OS_SendCallMsg(OS_TASK_DATABASE);
}

void GEO_GridConversionJob(void* payload) {
    uint8_t* request = static_cast<OS_Ptr32<uint8_t>*>(payload)->get();
    auto* report = static_cast<uint8_t*>(OS_Malloc(GEO_GRID_REPORT_BYTES));
    std::memset(report, 0, GEO_GRID_REPORT_BYTES);
    const OS_Message head{static_cast<uint16_t>(GEO_GRID_REPORT_BYTES), GEO_MSG_GRID_REPORT, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(report, &head, sizeof head);
    // Done here so that the database is read in its own task, and only for the first job.
    if (!g.loaded) LoadSettings();

    int32_t northing = 0, zone = 0;
    uint32_t easting = 0;
    char band = '?';
    // Only the letters S and W change the sign; another hemisphere byte counts as north or east.
    GEO_LatLonToGrid(&northing, &easting, &zone, &band, be::Get16(request + GEO_REQ_LAT_DEG),
                     be::Get16(request + GEO_REQ_LAT_MIN), be::Get16(request + GEO_REQ_LAT_FRAC),
                     be::Get16(request + GEO_REQ_LON_DEG), be::Get16(request + GEO_REQ_LON_MIN),
                     be::Get16(request + GEO_REQ_LON_FRAC), request[GEO_REQ_LAT_HEM] == 'S' ? 1 : 0,
                     request[GEO_REQ_LON_HEM] == 'W' ? 1 : 0);

    GEO_GridReportFromRequest(request, report);
    be::Put16(report + GEO_REP_ZONE, static_cast<uint16_t>(zone));
    be::Put32(report + GEO_REP_EASTING, easting);
    be::Put32(report + GEO_REP_NORTHING, static_cast<uint32_t>(northing));
    report[GEO_REP_BAND] = static_cast<uint8_t>(band);
    OS_ForwardMessage(OS_TASK_UIMMI_ENGINE, GEO_MSG_GRID_REPORT, reinterpret_cast<OS_Message*>(report));
    // Freed last, since both the conversion and the carried fields read from it.
    OS_Free(request);
}

void GEO_GridReportFromRequest(const uint8_t* request, uint8_t* report) {
    std::memcpy(report + 8, request + 8, 16);
    for (const Carry& c : kCarried) std::memcpy(report + c.to, request + c.from, c.width);
}

void GEO_GridRequestFromReport(const uint8_t* report, uint8_t* request) {
    // Request bytes outside this block and the table keep what the caller put there.
    std::memcpy(request + 8, report + 8, 16);
    for (const Carry& c : kCarried) std::memcpy(request + c.from, report + c.to, c.width);
}

void GEO_LatLonToGrid(int32_t* northing_out, uint32_t* easting_out, int32_t* zone_out, char* band_out,
                      uint32_t lat_degrees, uint32_t lat_minutes, uint32_t lat_fraction, uint32_t lon_degrees,
                      uint32_t lon_minutes, uint32_t lon_fraction, uint8_t south, uint8_t west) {
    const GEO_GridSettings& s = g.settings;
    const double f = 1.0 / s.inverse_flattening;
    // The fraction counts ten-thousandths of a minute, hence 60 * 10000 = 600000 to the degree.
    double lat = lat_degrees + lat_minutes / 60.0 + lat_fraction / 600000.0;
    double lon = lon_degrees + lon_minutes / 60.0 + lon_fraction / 600000.0;
    if (south != 0) lat = -lat;
    if (west != 0) lon = -lon;
    const double w = s.zone_width;
    // With the defaults, longitude 10 E gives (10 + 186) / 6 = 32.67, so zone 32. floor rather
    // than truncation keeps the steps even for negative values.
    int32_t zone = SatS32(std::floor((lon - (s.zone1_meridian - 1.5 * w)) / w));

    if (south == 0 && west == 0) {
        for (const SpecialZone& z : kSpecialZones) {
            if (lat_degrees < z.lat_lo || lat_degrees > z.lat_hi || lon_degrees < z.lon_lo || lon_degrees > z.lon_hi) {
                continue;
            }
            // A mismatch, possible with other zone settings, is only reported; the table's zone is
            // used regardless. At 60 N, 4 E the formula gives 31 and the table 32.
            if (zone != z.expected) SYSERR_Report(z.error, SYSERR_HERE(), 0, 0);
            zone = z.zone;
            break;
        }
    }

    // Has to follow the special zones, because the offset is measured from the meridian of the
    // zone finally chosen: zone 32 lies at -177 + 31 * 6 = 9 E.
    const double lon0 = s.zone1_meridian + (static_cast<double>(zone) - 1.0) * w;
    const double om = (lon - lon0) * kPi / 180.0;
    const double phi = lat * kPi / 180.0;

    const double e2 = 2.0 * f - f * f;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    const double sn = std::sin(phi);
    const double q = 1.0 - e2 * sn * sn;
    const double nu = s.a / std::pow(q, 0.5);
    const double rho = s.a * (1.0 - e2) / std::pow(q, 1.5);
    // nu and rho are the ellipsoid's radii of curvature across and along the meridian; the series
    // below correct for their ratio.
    const double psi = nu / rho;
    const double t = std::tan(phi);
    const double c = std::cos(phi);

    const double a0 = 1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0;
    const double a2 = (3.0 / 8.0) * (e2 + e4 / 4.0 + 15.0 * e6 / 128.0);
    const double a4 = (15.0 / 256.0) * (e4 + 3.0 * e6 / 4.0);
    const double a6 = 35.0 * e6 / 3072.0;
    // Distance along the meridian from the equator to the latitude, negative in the south. It is
    // the whole northing for a point on the central meridian.
    const double m = s.a * (a0 * phi - a2 * std::sin(2.0 * phi) + a4 * std::sin(4.0 * phi) - a6 * std::sin(6.0 * phi));

    const double t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
    const double psi2 = psi * psi, psi3 = psi2 * psi, psi4 = psi3 * psi;
    const double om2 = om * om, om3 = om2 * om, om4 = om3 * om, om5 = om4 * om, om6 = om5 * om, om7 = om6 * om,
                 om8 = om7 * om;
    const double c3 = c * c * c, c5 = c3 * c * c, c7 = c5 * c * c;

    const double e1 = nu * om * c;
    const double e2t = nu * om3 * c3 * (psi - t2) / 6.0;
    const double e3 = nu * om5 * c5 * (4.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (1.0 + 8.0 * t2) - 2.0 * t2 * psi + t4) / 120.0;
    const double e4t = nu * om7 * c7 * (61.0 - 479.0 * t2 + 179.0 * t4 - t6) / 5040.0;
    // Odd powers of the longitude offset make this negative west of the central meridian; the
    // false easting then shifts it. On the meridian itself the sum is 0, giving 500000 with the
    // defaults.
    const double east = e1 + e2t + e3 + e4t;

    const double u1 = nu * sn * om2 * c / 2.0;
    const double u2 = nu * sn * om4 * c3 * (4.0 * psi2 + psi - t2) / 24.0;
    const double u3 = nu * sn * om6 * c5 *
                      (8.0 * psi4 * (11.0 - 24.0 * t2) - 28.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (1.0 - 32.0 * t2) -
                       2.0 * t2 * psi + t4) /
                      720.0;
    const double u4 = nu * sn * om8 * c7 * (1385.0 - 3111.0 * t2 + 543.0 * t4 - t6) / 40320.0;
    // Only even powers of the offset are added, so points equally far east and west get the same
    // northing.
    const double north = m + u1 + u2 + u3 + u4;

    *easting_out = SatU32(std::floor(s.k0 * east + s.false_easting));
    int32_t northing = SatS32(std::floor(s.k0 * north));
    if (northing < 0) {
        // The false northing is added only south of the equator: -1 becomes 9999999 with the
        // defaults. The sum is made in 64 bits so that a large setting saturates instead of
        // overflowing.
        const int64_t n = static_cast<int64_t>(northing) + s.false_northing;
        northing = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    *northing_out = northing;
    *zone_out = zone;
    *band_out = BandLetter(lat_degrees, lat_minutes, lat_fraction, south != 0);
}

void GEO_MgrsSquareLetters(const GEO_MgrsRecord* in, GEO_MgrsRecord* out) {
    GEO_MgrsRecord r{};
    // Without a band there is no valid square, so all letters become '?' and the numbers stay 0.
    if (in->band == '?') {
        r.band = r.column = r.row = '?';
        *out = r;
        return;
    }
    const int64_t zone = in->zone;
    r.zone = in->zone;
    r.band = in->band;
    // Column letters repeat every three zones, eight letters to a zone. Zone 32 with easting
    // 691234 gives 1 * 8 + 6 - 1 = 13, letter P. An easting below 100000 can reach -1, which wraps
    // to 23.
    r.column = kColumns[PositiveMod(static_cast<int64_t>(PositiveMod(zone - 1, 3)) * 8 + in->easting / 100000 - 1, 24)];
    // Rows repeat every 2000 km and start five letters later in even zones. Zone 32 with northing
    // 5333789 gives 53 + 5 = 58, then 18, letter U.
    r.row = kRows[PositiveMod(static_cast<int64_t>(in->northing / 100000) + (zone % 2 != 0 ? 0 : 5), 20)];
    r.easting = in->easting % 100000;
    r.northing = in->northing % 100000;
    *out = r;
}

void GEO_MgrsFromReport(const uint8_t* report, GEO_MgrsRecord* out) {
    GEO_MgrsRecord in{};
    in.zone = static_cast<uint8_t>(be::Get16(report + GEO_REP_ZONE) & 0xFF);
    in.band = static_cast<char>(report[GEO_REP_BAND]);
    in.easting = be::Get32(report + GEO_REP_EASTING);
    in.northing = be::Get32(report + GEO_REP_NORTHING);
    GEO_MgrsSquareLetters(&in, out);
}

void GEO_MgrsReference(const uint8_t* report, GEO_MgrsRef* out) {
    GEO_MgrsRecord r{};
    GEO_MgrsFromReport(report, &r);
    out->column = r.column;
    out->row = r.row;
    GEO_SixFigureReference(be::Get32(report + GEO_REP_EASTING), be::Get32(report + GEO_REP_NORTHING), &out->number);
}

// Drops the 100 km part and truncates to 100 m: 691234 and 5333789 give 912 * 1000 + 337 = 912337.
// Leading zeros are lost in the number, so a display has to pad to six digits.
void GEO_SixFigureReference(uint32_t easting, uint32_t northing, uint32_t* number) {
    *number = ((easting % 100000) / 100) * 1000 + (northing % 100000) / 100;
}

// Reads at the request's offsets, so a report image does not fit here. The weekday is set to 0 and
// the year stays the single byte of the image.
void GEO_SplitFixDateTime(const uint8_t* image, GEO_Date* date, GEO_Time* time) {
    *date = GEO_Date{image[GEO_REQ_DAY], image[GEO_REQ_MONTH], image[GEO_REQ_YEAR], 0};
    *time = GEO_Time{image[GEO_REQ_HOUR], image[GEO_REQ_MINUTE], image[GEO_REQ_SECOND]};
}

void GEO_GridGetSettings(GEO_GridSettings* out) { *out = g.settings; }

void GEO_GridSetSettingsForTest(const GEO_GridSettings* settings) {
    g.settings = settings != nullptr ? *settings : kDefaults;
    // Keeps the next job from replacing the test's values with those of the database.
    g.loaded = true;
}

void GEO_GridResetForTest(void) { g = State{kDefaults, false}; }

}  // extern "C"
