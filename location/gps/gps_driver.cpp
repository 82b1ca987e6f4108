// The GPS receiver driver: stream dispatch, NMEA and UBX readers, sentence
// decoding, the combined snapshot, indications, timers and the clock set
// from the fix.
#include "location/gps/gps_driver.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "drivers/port.h"
#include "drivers/rtc.h"
#include "location/gps/gps_clients.h"
#include "location/gps/gps_ubx.h"
#include "net/portmgr.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr DB_ParamId kReceiverKind = 0x014500;
constexpr DB_ParamId kExternalBaud = 0x014501;
constexpr DB_ParamId kSilenceSeconds = 0x014505;
constexpr DB_ParamId kSilenceFlag = 0x014506;
constexpr DB_ParamId kFixLostSeconds = 0x014507;
constexpr DB_ParamId kFixFlag = 0x014508;
constexpr DB_ParamId kGpsConfigured = 0x014516;
// GPS_GetPortConfig hands this out in place of a receiver kind while database 1 is not loaded or
// no GPS is configured.
constexpr uint32_t kNoPort = 12;
// Lower limit for a nonzero silence time: GPS_Start raises 1000 to 3000, while 0 stays 0 and
// leaves silence supervision off.
constexpr uint32_t kSilenceFloorMs = 3000;
// The first run of the silence timer after a start lasts at least this long. With 3000 configured
// the first run is 5000 ms, and each sentence then restarts the timer with 3000.
constexpr uint32_t kFirstSilenceMs = 5000;
// Applies only from the start until the first valid RMC; FixIndications then puts the configured
// time in force without this floor.
constexpr uint32_t kFixLostFloorMs = 180000;
constexpr uint32_t kClockSyncMs = 60000;
// SetClockFromFix leaves the clock alone while the 60 s timer has more than this left. The clock
// is therefore set again from about 50 s after the last setting, before the expiry would mark the
// time as not synchronised.
constexpr uint32_t kClockSyncMarginMs = 9999;
// The lead byte 0xB5 is already taken by Dispatch, so the UBX reader starts by expecting this one.
constexpr uint8_t kUbxSync2 = 0x62;

// Fix-indication states.
constexpr uint32_t kIndInitial = 0;
// Entered from kIndSearching only; a valid RMC or a new start leaves it, so the loss is indicated
// once.
constexpr uint32_t kIndFixLost = 1;
constexpr uint32_t kIndSearching = 2;
constexpr uint32_t kIndFix = 3;

// The sentence table: only the formatter letters (3..5) are compared.
struct SentenceRow {
    char name[8];
    uint32_t kind;
};
// The talker letters play no part in the match, so "$GNGSA" is found through the "$GPGSA" row
// although it has no row of its own.
constexpr SentenceRow kSentenceTable[8] = {
    {"$GPRMC*", GPS_KIND_RMC}, {"$GPGGA*", GPS_KIND_GGA}, {"$GPGSA*", GPS_KIND_GSA}, {"$GLRMC*", GPS_KIND_RMC},
    {"$GLGGA*", GPS_KIND_GGA}, {"$GLGSA*", GPS_KIND_GSA}, {"$GNRMC*", GPS_KIND_RMC}, {"$GNGGA*", GPS_KIND_GGA},
};

// Where the readers take their bytes: the port, or memory (tests, fuzzing).
struct Source {
    // A port that is not null selects the port as the source; data and left then stay unused.
    PORT_Port* port;
    const uint8_t* data;
    uint32_t left;
    // May return fewer bytes than asked for, and 0 when there are none. The readers keep their
    // progress in g, so a short read only makes them wait for the next call.
    uint16_t Read(uint8_t* out, uint16_t n) {
        if (port != nullptr) return PORT_Read(port, out, n);
        const uint16_t k = static_cast<uint16_t>(std::min<uint32_t>(n, left));
        if (k != 0) std::memcpy(out, data, k);
        data += k;
        left -= k;
        return k;
    }
    uint32_t Waiting() const { return port != nullptr ? PORT_GetRxCount(port) : left; }
};

// Units of 1/600000 degree (a ten-thousandth of a minute).
uint64_t LcUnits(uint16_t degrees, uint16_t minutes, uint16_t fraction) {
    // For example 48 degrees 30.5000 minutes is 48 * 600000 + 30 * 10000 + 5000 = 29105000 units.
    return uint64_t{degrees} * 600000 + uint64_t{minutes} * 10000 + fraction;
}

// A coordinate in steps of span/2^width degree (span 180 for latitude,
// 360 for longitude), rounded, held below half the span (which would wrap
// onto the negative end), as a two's complement value of `width` bits.
uint32_t LcEncode(uint64_t units, uint64_t spanDegrees, uint32_t width, bool negative) {
    // Example for 45 degrees of latitude in 24 bits: units is 27000000, den is 108000000, so v is
    // a quarter of 2^24, 0x400000. The southern value is its two's complement, 0xC00000. Adding
    // den / 2 rounds to the nearest step, and the product fits 64 bits for any 16-bit degrees at
    // the widths used here.
    const uint64_t den = spanDegrees * 600000;
    uint64_t v = (units * (uint64_t{1} << width) + den / 2) / den;
    // The largest positive value of the field, 0x7FFFFF for 24 bits. Exactly 90 degrees would give
    // 0x800000, which reads as minus 90, so it is held one step lower.
    const uint64_t top = (uint64_t{1} << (width - 1)) - 1;
    if (v > top) v = top;
    const int64_t sv = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    // The mask cuts the sign extension off, so the bits above the field are zero for the caller to
    // pack.
    return static_cast<uint32_t>(static_cast<uint64_t>(sv) & ((uint64_t{1} << width) - 1));
}

// The latest raw sentence of one kind. The time is the millisecond clock at arrival, not the UTC
// time inside the sentence.
struct Slot {
    uint32_t kind;
    char text[GPS_NMEA_LINE_MAX];
    uint64_t time_ms;
};

// kUbxSync has to stay 0: UbxBegin merely zeroes the reader and relies on that to start in this
// state.
enum UbxState : uint32_t { kUbxSync = 0, kUbxHeader = 1, kUbxPayload = 2, kUbxChecksum = 3, kUbxDone = 4 };

// Progress through one UBX frame. The "left" counters say how much of each part is still due, so a
// frame can arrive in any number of pieces over several calls.
struct UbxReader {
    uint32_t state;
    // Class, id, then the payload length with its low byte first.
    uint8_t header[4];
    uint16_t header_left;
    uint8_t payload[GPS_UBX_PAYLOAD_MAX];
    uint16_t length;
    uint16_t payload_left;
    uint8_t checksum[2];
    uint16_t checksum_left;
};

// An empty record: its sentence_kind stays 0, which MergePosition takes as "nothing here yet".
GPS_Position NoData() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_NO_DATA;
    return p;
}
const GPS_Position kNoData = NoData();

// Everything the driver remembers. Apart from the test reset, snapshot is written and copied under
// OS_SchedLock, because queries may come from tasks other than the one that handles the sentences.
struct State {
    bool running = false;
    // Set at the start and after a silence; the next sentence clears it and sends GPS_IND_DATA.
    bool first_pending = false;
    // Until the first valid fix after a start, "no fix" results are shown as "no data".
    bool had_fix = false;
    uint32_t fix_ind = kIndInitial;
    // Arrival time of the last RMC with a valid fix; the fix-lost time is measured from here.
    uint64_t last_fix_ms = 0;
    uint32_t silence_ms = 0;
    uint8_t silence_flag = 0;
    uint32_t fix_lost_ms = 0;         // as configured
    // 0 switches the fix-lost indication off.
    uint32_t fix_lost_threshold = 0;  // in force
    uint8_t fix_flag = 0;
    // RMC, GGA and GSA in this order, as SlotOf hands them out.
    Slot slots[3] = {};
    GPS_Position rmc = kNoData;
    GPS_Position gga = kNoData;
    GPS_Position snapshot = kNoData;
    OS_Timer* silence_timer = nullptr;
    OS_Timer* sentence_timer = nullptr;
    OS_Timer* clock_timer = nullptr;
    char* line = nullptr;  // heap, GPS_NMEA_LINE_MAX
    // Bytes held in line, the leading '$' included.
    uint16_t count = 0;
    UbxReader ubx = {};
    int32_t parser = -1;  // row of the stream-parser table, -1 none
    uint32_t checksum_errors = 0;
    // The one outstanding copy request; while it is set, further requests are ignored.
    GPS_NmeaCopyRequest* copy = nullptr;  // heap
    // 1 turns the stored "GN" texts into "GP", 2 into "GL"; other values leave them as received.
    uint32_t talker_mode = 0;
    bool clock_from_gps = false;
    bool forced = false;
    bool external = false;  // fed by sentences from outside the receiver
    uint32_t start_flag = 0;
    PORT_Port* port = nullptr;
    GPS_UbxFrameHandler* ubx_handler = nullptr;
    GPS_PortDataHook* port_hook = nullptr;
    GPS_LastPositionHook* position_hook = nullptr;
    GPS_PositionRecordFn* silence_listener = nullptr;
    GPS_WriteHook* write_hook = nullptr;
    bool test_override = false;
    GPS_Position test_position = kNoData;
};
State g;

// Stops the system when database 1 is not loaded, so a caller that may run earlier has to test
// DB_IsLoaded(1) first, as GPS_GetPortConfig does.
uint32_t Db1(DB_ParamId id, uint32_t width) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_CALLER());
    return DB_ReadParam(nullptr, id, 0, 0, width, 0, 0);
}

uint64_t Now() { return OS_GetTimeMs(); }
// Ages compare on the low 32 bits of the millisecond clock.
uint32_t Age(uint64_t since) { return static_cast<uint32_t>(Now()) - static_cast<uint32_t>(since); }

// Builds a 20-byte request with the code at offset 12 and the value at offset 16, both big-endian,
// and sends it to the "PERS task".
void SendIndication(uint32_t code, uint16_t value) {
    const uint8_t node = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(20, GPS_MSG_INDICATION, PERS_NodeAddress{node, 2, node, 0});
    be::Put32(p + 12, code);
    be::Put16(p + 16, value);
    OS_ForwardMessage(OS_TASK_PERS, GPS_MSG_INDICATION, reinterpret_cast<OS_Message*>(p));
}

// ---- field parsing

bool FieldEnd(char c) { return c == ',' || c == '*' || c == '\0'; }

// A reading position in one sentence. The error byte is only ever set here, so one bad field marks
// the whole sentence. No parser steps past '*' or the end of the text, so the fields missing from
// a short sentence simply read as empty.
struct Cursor {
    const char* p;
    uint8_t* error;
    void Fail() { *error = 1; }
    // Skips what is left of the field (an error when anything is) and its ','.
    void EndField() {
        // Anything left over means the field held more than its parser accepts, such as "12x". It
        // is skipped so that the next parser starts on its own field.
        if (!FieldEnd(*p)) {
            Fail();
            while (!FieldEnd(*p)) ++p;
        }
        if (*p == ',') ++p;
    }
};

struct Number {
    bool empty;
    int32_t integer;
    // A magnitude without sign: "-12.5" gives integer -12 and fraction 5000.
    uint16_t fraction;  // 1/10000
};

// A decimal number with an optional sign, then up to four fraction digits
// in 1/10000; an integer part beyond the 32-bit range saturates with the
// field error. An empty field consumes just its ','.
Number GPS_ParseNumber(Cursor& c) {
    Number n{};
    if (FieldEnd(*c.p)) {
        // The integer and the fraction stay 0 and no error is set; callers for which empty matters
        // look at this flag.
        n.empty = true;
        if (*c.p == ',') ++c.p;
        return n;
    }
    bool negative = false;
    if (*c.p == '-' || *c.p == '+') negative = *c.p++ == '-';
    int64_t v = 0;
    bool saturated = false;
    while (*c.p >= '0' && *c.p <= '9') {
        // Once saturated the digits are still consumed but no longer added, so a long run of
        // digits cannot overflow v.
        if (!saturated) {
            v = v * 10 + (*c.p - '0');
            // One above INT32_MAX is let through here because -2147483648 is a legal value; the
            // range test after the sign is applied rejects the positive one.
            if (v > int64_t{INT32_MAX} + 1) saturated = true;
        }
        ++c.p;
    }
    if (negative) v = -v;
    if (saturated || v > INT32_MAX || v < INT32_MIN) {
        c.Fail();
        v = negative ? INT32_MIN : INT32_MAX;
    }
    n.integer = static_cast<int32_t>(v);
    if (*c.p == '.') {
        ++c.p;
        static constexpr uint16_t kWeights[4] = {1000, 100, 10, 1};
        for (uint32_t i = 0; *c.p >= '0' && *c.p <= '9'; ++i, ++c.p) {
            // Digits beyond the fourth are read and dropped: ".5" gives 5000, ".03856" gives 385.
            if (i < 4) n.fraction = static_cast<uint16_t>(n.fraction + (*c.p - '0') * kWeights[i]);
        }
        if (*c.p == '.') c.Fail();
    }
    c.EndField();
    return n;
}

// A one-letter field: 0 when empty.
char Letter(Cursor& c) {
    if (FieldEnd(*c.p)) {
        if (*c.p == ',') ++c.p;
        return 0;
    }
    // Takes one character whatever it is; further characters before the ',' make EndField set the
    // error. The caller judges the letter itself.
    const char l = *c.p++;
    c.EndField();
    return l;
}

void ParseTime(Cursor& c, GPS_Position& r) {
    // The field is hhmmss: 123519 gives 12, 35 and 19. Fractions of a second are dropped, and an
    // empty field gives 00:00:00 without an error.
    const Number n = GPS_ParseNumber(c);
    const int32_t v = n.integer;
    const int32_t h = v / 10000, m = (v % 10000) / 100, s = v % 100;
    // A second of 60 is refused too; the time then becomes 00:00:00 with the field error set.
    if (v < 0 || h > 23 || m > 59 || s > 59) {
        r.utc_hour = r.utc_minute = r.utc_second = 0;
        c.Fail();
        return;
    }
    r.utc_hour = static_cast<uint8_t>(h);
    r.utc_minute = static_cast<uint8_t>(m);
    r.utc_second = static_cast<uint8_t>(s);
}

// ddmm.mmmm (latitude) or dddmm.mmmm (longitude) and its hemisphere.
void ParseCoordinate(Cursor& c, GPS_Position& r, bool latitude) {
    const Number n = GPS_ParseNumber(c);
    // An empty coordinate means no position, but parsing goes on so that the cursor passes the
    // hemisphere field as well.
    if (n.empty) r.fix_state = GPS_FIX_NO_DATA;
    const char h = Letter(c);
    const uint32_t positive = latitude ? GPS_HEMISPHERE_NORTH : GPS_HEMISPHERE_EAST;
    const uint32_t negative = latitude ? GPS_HEMISPHERE_SOUTH : GPS_HEMISPHERE_WEST;
    const char pos_letter = latitude ? 'N' : 'E';
    const char neg_letter = latitude ? 'S' : 'W';
    uint32_t& hemisphere = latitude ? r.lat_hemisphere : r.lon_hemisphere;
    bool bad = n.integer < 0;
    if (h == pos_letter) {
        hemisphere = positive;
    } else if (h == neg_letter) {
        hemisphere = negative;
    } else if (h != 0) {
        // A missing letter is accepted and leaves the hemisphere as it was in the record; another
        // letter spoils the coordinate.
        bad = true;
    }
    // 4807.0380 has the integer part 4807: 48 degrees, 7 minutes, and a fraction of 380.
    const int32_t degrees = n.integer / 100, minutes = n.integer % 100;
    // The highest latitude accepted is 89 degrees 59.9999 minutes, so exactly 90 (and 180 for
    // longitude) is refused.
    if (degrees > (latitude ? 89 : 179) || minutes > 59 || n.fraction > 9999) bad = true;
    uint16_t& d = latitude ? r.lat_degrees : r.lon_degrees;
    uint16_t& m = latitude ? r.lat_minutes : r.lon_minutes;
    uint16_t& f = latitude ? r.lat_minute_fraction : r.lon_minute_fraction;
    if (bad) {
        // A bad coordinate becomes zero but fix_state is not lowered. Users of the position have
        // to look at field_error as well, as GPS_PositionToSigned does.
        d = m = f = 0;
        hemisphere = positive;
        c.Fail();
        return;
    }
    d = static_cast<uint16_t>(degrees);
    m = static_cast<uint16_t>(minutes);
    f = n.fraction;
}

// The calls follow the order of the fields in the sentence, and each moves the cursor past what it
// reads. Leaving one out or swapping two would shift every later field.
void ParseRmc(Cursor& c, GPS_Position& r) {
    r.field_error = 0;
    r.rmc_valid = 1;
    r.fix_state = GPS_FIX_VALID;
    ParseTime(c, r);
    // Status: a missing ',' is an error and the status is then not skipped.
    if (FieldEnd(*c.p)) {
        r.fix_state = GPS_FIX_NO_DATA;
        if (*c.p == ',') ++c.p;
    } else {
        const char s = *c.p++;
        // 'A' is a valid fix and 'V' is none; any other letter counts as "no data". The
        // coordinates come later and can still lower the state when they are empty.
        r.fix_state = s == 'A' ? GPS_FIX_VALID : s == 'V' ? GPS_FIX_NONE : GPS_FIX_NO_DATA;
        if (*c.p == ',') {
            ++c.p;
        } else {
            c.Fail();
        }
    }
    ParseCoordinate(c, r, true);
    ParseCoordinate(c, r, false);
    const Number speed = GPS_ParseNumber(c);
    r.speed_knots = static_cast<int16_t>(std::clamp<int32_t>(speed.integer, INT16_MIN, INT16_MAX));
    // The fraction is in 1/10000, so dividing by 1000 keeps the first digit and cuts off the rest:
    // 22.47 gives 22 and 4.
    r.speed_tenths = static_cast<uint16_t>(speed.fraction / 1000);
    const Number course = GPS_ParseNumber(c);
    // The range is 0 to 359; a course given as 360 is refused and stored as 0 with the error.
    if (course.integer > 359 || course.integer < 0) {
        r.course_degrees = 0;
        r.course_tenths = 0;
        c.Fail();
    } else {
        r.course_degrees = static_cast<int16_t>(course.integer);
        r.course_tenths = static_cast<uint16_t>(course.fraction / 1000);
    }
    const Number date = GPS_ParseNumber(c);
    // The field is ddmmyy: 230394 gives day 23, month 3 and year 94.
    const int32_t day = date.integer / 10000, month = (date.integer % 10000) / 100, year = date.integer % 100;
    if (date.empty || date.integer < 0 || day < 1 || day > 31 || month < 1 || month > 12) {
        // A day of 0 marks the date as unusable; SetClockFromFix refuses to set the clock from
        // such a record.
        r.day = r.month = r.year = 0;
        c.Fail();
    } else {
        r.day = static_cast<uint8_t>(day);
        r.month = static_cast<uint8_t>(month);
        r.year = static_cast<uint8_t>(year);
    }
    const Number variation = GPS_ParseNumber(c);
    const char dir = Letter(c);
    const bool bad_dir = dir != 0 && dir != 'E' && dir != 'W';
    // The value and the letter are judged together: a wrong letter also drops a good number. A
    // missing letter is accepted.
    if (bad_dir || variation.integer >= 360 || variation.integer < 0) {
        r.variation_degrees = 0;
        r.variation_tenths = 0;
        r.variation_direction = GPS_HEMISPHERE_EAST;
        c.Fail();
    } else {
        r.variation_degrees = static_cast<int16_t>(variation.integer);
        r.variation_tenths = static_cast<uint16_t>(variation.fraction / 1000);
        if (dir == 'E') r.variation_direction = GPS_HEMISPHERE_EAST;
        if (dir == 'W') r.variation_direction = GPS_HEMISPHERE_WEST;
    }
}

// 'M' or empty; another letter is an error (and skipped).
void ParseUnit(Cursor& c) {
    const char u = Letter(c);
    if (u != 0 && u != 'M') c.Fail();
}

// Follows the GGA field order. Here the coordinates come before the quality field, so the quality
// must not undo a state they have already lowered.
void ParseGga(Cursor& c, GPS_Position& r) {
    r.field_error = 0;
    r.gga_valid = 1;
    r.fix_state = GPS_FIX_VALID;
    ParseTime(c, r);
    ParseCoordinate(c, r, true);
    ParseCoordinate(c, r, false);
    if (FieldEnd(*c.p)) {
        // An empty quality lowers a valid state to "no data"; a state already lowered by an empty
        // coordinate is left alone.
        if (r.fix_state == GPS_FIX_VALID) r.fix_state = GPS_FIX_NO_DATA;
        if (*c.p == ',') ++c.p;
    } else {
        const char q = *c.p++;
        if (r.fix_state == GPS_FIX_VALID) {
            // Qualities 1 and 2 count as a fix, 0 as none, and other characters as "no data".
            r.fix_state = (q == '1' || q == '2') ? GPS_FIX_VALID : q == '0' ? GPS_FIX_NONE : GPS_FIX_NO_DATA;
        }
        if (*c.p == ',') {
            ++c.p;
        } else {
            c.Fail();
        }
    }
    const Number sats = GPS_ParseNumber(c);
    const uint16_t s = static_cast<uint16_t>(std::clamp<int32_t>(sats.integer, 0, UINT16_MAX));
    r.satellites = s;
    // Kept apart from satellites because UpdateSnapshot refreshes satellites_now even when it
    // keeps the rest of an older snapshot.
    r.satellites_now = s;
    const Number hdop = GPS_ParseNumber(c);
    r.hdop = static_cast<uint16_t>(std::clamp<int32_t>(hdop.integer, 0, UINT16_MAX));
    r.hdop_tenths = static_cast<uint16_t>(hdop.fraction / 1000);
    const Number alt = GPS_ParseNumber(c);
    // Unlike the speed, an altitude outside the 16-bit range sets the field error in addition to
    // being clamped.
    if (alt.integer < INT16_MIN || alt.integer > INT16_MAX) c.Fail();
    r.altitude_m = static_cast<int16_t>(std::clamp<int32_t>(alt.integer, INT16_MIN, INT16_MAX));
    r.altitude_tenths = static_cast<uint16_t>(alt.fraction / 1000);
    // The fields from here on are not stored, but they are still parsed, so a malformed one sets
    // the field error of the record.
    ParseUnit(c);
    (void)GPS_ParseNumber(c);  // geoid separation
    ParseUnit(c);
    (void)GPS_ParseNumber(c);  // age of differential data
    (void)GPS_ParseNumber(c);  // station id
}

// ok is cleared on a bad digit and never set, so one flag can cover both digits of a checksum.
uint8_t HexDigit(char c, bool* ok) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    *ok = false;
    return 0;
}

char HexChar(uint8_t v) { return "0123456789ABCDEF"[v & 0xF]; }

// Gives a stored "GN" text the talker of the mode ("GP" or "GL") and
// corrects its checksum.
void RewriteTalker(char* text, char second) {
    const size_t len = std::strlen(text);
    const char* star = std::strrchr(text, '*');
    // Needs a '*' with two digits still inside the text. A text cut off before that point is left
    // as it is.
    if (len < 3 || star == nullptr || static_cast<size_t>(star - text) + 3 > len) return;
    char* digits = text + (star - text) + 1;
    bool ok = true;
    uint8_t sum = static_cast<uint8_t>(HexDigit(digits[0], &ok) << 4 | HexDigit(digits[1], &ok));
    if (!ok) return;
    // The checksum is an XOR over the characters, so taking the old letter out and putting the new
    // one in corrects it without a new sum. From 'N' to 'P' the change is 0x4E ^ 0x50 = 0x1E,
    // which turns 47 into 59.
    sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(text[2]) ^ static_cast<uint8_t>(second));
    text[2] = second;
    digits[0] = HexChar(sum >> 4);
    digits[1] = HexChar(sum);
}

Slot* SlotOf(uint32_t kind) {
    switch (kind) {
        case GPS_KIND_RMC: return &g.slots[0];
        case GPS_KIND_GGA: return &g.slots[1];
        case GPS_KIND_GSA: return &g.slots[2];
        default: return nullptr;
    }
}

// For RMC and GGA only: every kind other than RMC is parsed as a GGA, and UpdateSnapshot is not
// called for GSA.
void FillFromSentence(const Slot& slot, GPS_Position& r) {
    // Starts from an all-zero record, so nothing of the previous sentence remains where a field is
    // now empty.
    r = GPS_Position{};
    r.sentence_kind = slot.kind;
    r.sentence_time_ms = slot.time_ms;
    const char* comma = std::strchr(slot.text, ',');
    uint8_t error = 0;
    if (comma != nullptr) {
        // The first ',' ends the "$GPRMC" part, so the cursor starts on the time field.
        Cursor c{comma + 1, &error};
        if (slot.kind == GPS_KIND_RMC) {
            ParseRmc(c, r);
        } else {
            ParseGga(c, r);
        }
    } else {
        r.fix_state = GPS_FIX_NO_DATA;
        error = 1;
    }
    // Stored after parsing because the parsers clear field_error first and report their errors
    // through the cursor's byte.
    r.field_error = error;
    char* text = slot.kind == GPS_KIND_RMC ? r.rmc_text : r.gga_text;
    std::memcpy(text, slot.text, sizeof r.rmc_text);
    // The copy takes a fixed number of bytes, so a longer sentence loses its end. RewriteTalker
    // then finds no complete checksum and does not change the text.
    text[sizeof r.rmc_text - 1] = '\0';
    if (text[1] == 'G' && text[2] == 'N' && (g.talker_mode == 1 || g.talker_mode == 2)) {
        RewriteTalker(text, g.talker_mode == 1 ? 'P' : 'L');
    }
}

// Adds what only the RMC carries. The time, the coordinates and the fix state remain those of the
// destination.
void CopyRmcPart(const GPS_Position& s, GPS_Position& d) {
    d.rmc_valid = 1;
    d.year = s.year;
    d.month = s.month;
    d.day = s.day;
    d.speed_knots = s.speed_knots;
    d.speed_tenths = s.speed_tenths;
    d.course_degrees = s.course_degrees;
    d.course_tenths = s.course_tenths;
    d.variation_degrees = s.variation_degrees;
    d.variation_tenths = s.variation_tenths;
    d.variation_direction = s.variation_direction;
    std::memcpy(d.rmc_text, s.rmc_text, sizeof d.rmc_text);
}

// The counterpart of CopyRmcPart: altitude, HDOP, satellites and text are added, while time,
// position and fix state remain the destination's.
void CopyGgaPart(const GPS_Position& s, GPS_Position& d) {
    d.gga_valid = 1;
    d.altitude_m = s.altitude_m;
    d.altitude_tenths = s.altitude_tenths;
    d.hdop = s.hdop;
    d.hdop_tenths = s.hdop_tenths;
    d.satellites = s.satellites;
    d.satellites_now = s.satellites_now;
    std::memcpy(d.gga_text, s.gga_text, sizeof d.gga_text);
}

// 1 when the destination ends in a state other than "no data".
uint32_t MergePosition(const GPS_Position& s, GPS_Position& d) {
    if (s.sentence_kind == 0) return 0;
    // The first record merged supplies everything, the position and the state included; later ones
    // only fill in the part that is missing. Calling with the newer record first is what makes its
    // position win.
    if (d.sentence_kind == 0) {
        d = s;
    } else if (s.fix_state != GPS_FIX_NO_DATA) {
        if (s.rmc_valid != 0 && d.rmc_valid == 0) CopyRmcPart(s, d);
        if (s.gga_valid != 0 && d.gga_valid == 0) CopyGgaPart(s, d);
    }
    return d.fix_state != GPS_FIX_NO_DATA ? 1 : 0;
}

uint32_t Parts(const GPS_Position& p) { return (p.rmc_valid != 0 ? 1u : 0u) + (p.gga_valid != 0 ? 1u : 0u); }

void UpdateSnapshot(const Slot& slot) {
    GPS_Position& latest = slot.kind == GPS_KIND_RMC ? g.rmc : g.gga;
    // Replaces only the record of the kind that arrived; the other one keeps its last sentence
    // until it grows too old to be combined.
    FillFromSentence(slot, latest);
    // Combine: the newer record first, the older when recent and not "no data".
    const bool rmc_newer = g.rmc.sentence_time_ms >= g.gga.sentence_time_ms;
    const GPS_Position& newer = rmc_newer ? g.rmc : g.gga;
    const GPS_Position& older = rmc_newer ? g.gga : g.rmc;
    GPS_Position combined = kNoData;
    uint32_t merged = MergePosition(newer, combined);
    // The difference cannot go below zero because newer was chosen by the same times. Without this
    // limit an old altitude or date would be joined to a current position.
    if (older.fix_state != GPS_FIX_NO_DATA && newer.sentence_time_ms - older.sentence_time_ms <= GPS_STALE_MS) {
        merged += MergePosition(older, combined);
    }
    if (merged == 0) combined.field_error = 1;
    if (combined.fix_state == GPS_FIX_VALID) {
        // GPS_GetPosition measures the age of a fix from this time, which is the arrival of the
        // newer sentence.
        combined.fix_time_ms = combined.sentence_time_ms;
        g.had_fix = true;
    } else if (!g.had_fix) {
        combined.fix_state = GPS_FIX_NO_DATA;
    }
    // Held to the end of the function: the comparison with the old snapshot and its replacement
    // have to be one step for other tasks.
    OS_SchedLock lock;
    GPS_Position& snap = g.snapshot;
    const uint32_t parts = Parts(snap);
    // The new result is taken in three cases: the snapshot has no data; it has no valid fix and
    // the result has at least as many parts; or the result is valid and either newer or fuller. A
    // valid snapshot is thus never replaced by a result without a fix.
    const bool replace = snap.fix_state == GPS_FIX_NO_DATA || (snap.fix_state != GPS_FIX_VALID && merged >= parts) ||
                         (combined.fix_state == GPS_FIX_VALID &&
                          (combined.sentence_time_ms > snap.sentence_time_ms || merged > parts));
    if (replace) {
        snap = combined;
        // The mark set by OnSilence goes away only with a replaced snapshot.
        snap.silent = 0;
    } else if (snap.fix_state == GPS_FIX_VALID && combined.fix_state == GPS_FIX_NONE) {
        // The last position is kept but marked stale. As the snapshot is then no longer valid, the
        // next "no fix" result with as many parts replaces it.
        snap.fix_state = GPS_FIX_STALE;
    }
    // Updated even when the old snapshot is kept; 0 when the combined record has no GGA part.
    snap.satellites_now = combined.satellites;
}

// Reached when the clock has not been set again within the 60 s, for example because the fix was
// lost.
void OnClockSyncExpiry(void*) { IO_SetTimeSynchronised(0); }
void ClockSyncTimer() { OS_PostCall(OS_TASK_PERS, OnClockSyncExpiry); }

void SetClockFromFix() {
    if (!g.clock_from_gps) return;
    // Limits how often the clock is set: with a sentence every second it is written about every 50
    // s.
    if (OS_TimerIsValid(g.clock_timer) && OS_TimerIsRunning(g.clock_timer) &&
        OS_TimerRemainingMs(g.clock_timer) > kClockSyncMarginMs) {
        return;
    }
    GPS_Position p;
    {
        OS_SchedLock lock;
        p = g.snapshot;
    }
    // The date comes only from an RMC, and a day of 0 means it was missing or malformed.
    if (p.day == 0 || p.rmc_valid == 0) return;
    // A clock that already has a time is changed only from a valid fix. When IO_GetTime returns
    // -1, the receiver's time is accepted even without one.
    if (IO_GetTime(nullptr) != -1 && p.fix_state != GPS_FIX_VALID) return;
    struct tm t{};
    t.tm_sec = p.utc_second;
    t.tm_min = p.utc_minute;
    t.tm_hour = p.utc_hour;
    t.tm_mday = p.day;
    // struct tm counts months from 0 and years from 1900, and the sentence gives two digits of the
    // year: year 24, month 3 becomes tm_year 124, tm_mon 2.
    t.tm_mon = p.month - 1;
    t.tm_year = p.year + 100;
    t.tm_isdst = -1;
    IO_SetTimeSynchronised(IO_SetTime(&t) != -1 ? 1 : 0);
    if (g.clock_timer == nullptr) g.clock_timer = OS_TimerCreateCall(ClockSyncTimer);
    // Started after a failed setting too, so the next attempt also waits about 50 s.
    OS_TimerStart(g.clock_timer, kClockSyncMs);
}

// Runs after each RMC and looks at the RMC record alone. Indications are sent on a change of
// fix_ind, not for each sentence.
void FixIndications() {
    if (g.rmc.fix_state == GPS_FIX_VALID) {
        g.last_fix_ms = g.rmc.sentence_time_ms;
        g.fix_lost_threshold = g.fix_lost_ms;
        if (g.fix_ind != kIndFix) {
            SendIndication(GPS_IND_FIX, g.fix_flag);
            g.fix_ind = kIndFix;
        }
    } else if (g.fix_ind == kIndInitial || g.fix_ind == kIndFix) {
        // Sent on the first RMC without a fix after a start or after a valid fix. The fix-lost
        // test belongs to later sentences. With 60000 ms configured and a fix at time 0, a 'V' at
        // 1000 sends "no fix" and the first 'V' after 60000 sends "fix lost".
        SendIndication(GPS_IND_NO_FIX, 0);
        g.fix_ind = kIndSearching;
    } else if (g.fix_ind == kIndSearching && g.fix_lost_threshold != 0 && Age(g.last_fix_ms) > g.fix_lost_threshold) {
        SendIndication(GPS_IND_FIX_LOST, g.fix_flag);
        g.fix_ind = kIndFixLost;
    }
}

// ---- timers: expiries post to the "PERS task"

void OnSilence(void*) {
    // The expiry is a posted call and can still arrive after GPS_Stop.
    if (!g.running) return;
    {
        OS_SchedLock lock;
        // The position itself stays in the snapshot; the mark alone makes GPS_PositionToSigned
        // refuse it.
        g.snapshot.silent = 1;
    }
    g.first_pending = true;
    GPS_NotifySilenceListener(0);
    GPS_EvaluateClients();
    SendIndication(GPS_IND_SILENT, g.silence_flag);
}
void SilenceTimer() { OS_PostCall(OS_TASK_PERS, OnSilence); }

void OnSentenceTimeout(void*) {
    // A sentence handled between the expiry and this call has restarted the timer, and a running
    // timer shows that the timeout no longer holds.
    if (!g.running || !OS_TimerIsValid(g.sentence_timer) || OS_TimerIsRunning(g.sentence_timer)) return;
    if (g.fix_ind == kIndInitial || g.fix_ind == kIndFix) {
        SendIndication(GPS_IsConfigured() ? GPS_IND_NO_FIX : GPS_IND_NOT_CONFIGURED, 0);
        // The same state that an RMC without a fix leads to, so "no fix" is not sent a second time
        // when sentences return without one.
        g.fix_ind = kIndSearching;
    }
}
void SentenceTimer() { OS_PostCall(OS_TASK_PERS, OnSentenceTimeout); }

// ---- NMEA copy

void DeliverCopy(const char* line, uint32_t length) {
    // The caller makes sure a request is pending. A sentence that does not suit leaves it pending
    // for a later one.
    GPS_NmeaCopyRequest* req = g.copy;
    if (length > GPS_NMEA_LINE_MAX) return;
    GPS_NmeaCopy copy{};
    copy.length = static_cast<uint16_t>(length);
    std::memcpy(copy.bytes, line, length);
    copy.tag = req->tag;
    const char sentence_talker[3] = {line[1], line[2], '\0'};
    const char requested_talker[3] = {req->letters[0], req->letters[1], '\0'};
    // When the talkers differ, the copy is rewritten to the requested one instead of being
    // refused.
    if (std::memcmp(sentence_talker, requested_talker, 2) != 0) {
        const uint32_t s = GPS_TalkerCode(sentence_talker);
        const uint32_t r = GPS_TalkerCode(requested_talker);
        // A "GP" sentence may stand in for a "GN" request but not for a "GL" one. "GL" and "GN"
        // sentences are passed on for every requested talker.
        if (s == GPS_TALKER_GP && r != GPS_TALKER_GN) return;
        const char second = r == GPS_TALKER_GP ? 'P' : r == GPS_TALKER_GN ? 'N' : 'L';
        RewriteTalker(reinterpret_cast<char*>(copy.bytes), second);
    }
    // The request is detached and freed before the call, so the requester can place a new one from
    // inside its function. The copy lives on this stack and is gone when the function returns.
    g.copy = nullptr;
    GPS_NmeaCopyFn* fn = req->requester;
    OS_Free(req);
    if (fn != nullptr) fn(&copy);
}

// ---- stream readers

void NmeaBegin() {
    // Dispatch has already consumed the '$', so it is put back to make the line complete.
    g.line[0] = '$';
    g.count = 1;
}

// The finished line: find a '$' whose sentence is in the table with a good
// checksum and handle it.
void NmeaLine() {
    char* line = g.line;
    const int32_t e = g.count - 1;  // the CR or LF
    // The line has to end in "*hh" before its CR or LF, so the '*' sits exactly three places
    // before the end.
    if (e - 1 <= 2 || line[e - 3] != '*') return;
    // Every '$' is tried because lost bytes can join two sentences: in "$GPRM$GPGGA,...*hh" the
    // first fails and the second is still used.
    for (int32_t d = 0; d < e; ++d) {
        if (line[d] != '$') continue;
        // A later '$' would leave even fewer characters, so the search ends here.
        if (e - 1 - d <= 9) return;
        uint32_t kind = 0;
        for (const SentenceRow& row : kSentenceTable) {
            if (std::memcmp(line + d + 3, row.name + 3, 3) == 0) {
                kind = row.kind;
                break;
            }
        }
        if (kind == 0) continue;
        uint8_t sum = 0;
        // The sum covers the characters between '$' and '*', both left out.
        for (int32_t i = d + 1; i < e - 3; ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(line[i]));
        bool ok = true;
        const uint8_t given = static_cast<uint8_t>(HexDigit(line[e - 2], &ok) << 4 | HexDigit(line[e - 1], &ok));
        if (!ok || given != sum) {
            // Counted for each '$' that fails, so one damaged line can add more than one.
            ++g.checksum_errors;
            continue;
        }
        // The terminator takes the place of the CR or LF, because the handlers expect a C string.
        line[e] = '\0';
        GPS_HandleSentence(kind, line + d, 1);
        if (g.copy != nullptr && std::memcmp(line + d + 3, g.copy->letters + 2, 3) == 0) {
            // The length includes the terminator, which RewriteTalker needs when it works on the
            // copy.
            DeliverCopy(line + d, static_cast<uint32_t>(e - d + 1));
        }
        return;
    }
}

// Returns 1 when the line is finished or given up, and 0 when it needs more bytes; g.line and
// g.count carry the partial line over to the next call.
uint32_t NmeaParse(Source& src, uint32_t n) {
    for (;;) {
        // Tested before each write, so the index stays inside the buffer. A line that fills it
        // without a CR or LF is dropped.
        if (g.count > GPS_NMEA_LINE_MAX - 1) {
            g.count = 0;
            return 1;
        }
        if (n == 0) return 0;
        uint8_t b;
        if (src.Read(&b, 1) == 0) return 0;
        --n;
        g.line[g.count++] = static_cast<char>(b);
        if (b == '\r' || b == '\n') break;
    }
    NmeaLine();
    return 1;
}

void UbxBegin() { g.ubx = UbxReader{}; }

void HandleUbx(uint8_t cls, uint8_t id, uint16_t length, const uint8_t* payload) {
    if (cls == 0x0A && id == 0x09) {
        // Other lengths are dropped before the frame handler sees them, which also keeps
        // payload[20] inside the received bytes.
        if (length != 60 && length != 68) return;
        // Only reports; the frame is still passed on to the handler.
        if (payload[20] > 2) SYSERR_Report(GPS_ERR_ANTENNA, SYSERR_HERE(), payload[20], 0);
    }
    if (g.ubx_handler != nullptr) g.ubx_handler(cls, id, length, payload);
}

// Reads up to `left` bytes (never more than n) into `to`; false on nothing read.
bool ReadSome(Source& src, uint32_t& n, uint8_t* to, uint16_t& left) {
    // Both counts are updated through their references. Callers work out the target address from
    // what is left, so after 3 of 4 header bytes the next call writes to header + 3.
    const uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(left, n));
    if (want == 0) return false;
    const uint16_t got = src.Read(to, want);
    if (got == 0) return false;
    left = static_cast<uint16_t>(left - got);
    n -= got;
    return true;
}

// Returns 1 when the frame is finished or given up and 0 when it needs more bytes, as NmeaParse
// does.
uint32_t UbxParse(Source& src, uint32_t n) {
    UbxReader& u = g.ubx;
    for (;;) {
        switch (u.state) {
            case kUbxSync: {
                uint8_t b;
                if (n == 0 || src.Read(&b, 1) == 0) return 0;
                --n;
                if (b != kUbxSync2) return 1;
                u.state = kUbxHeader;
                u.header_left = 4;
                break;
            }
            case kUbxHeader:
                if (!ReadSome(src, n, u.header + (4 - u.header_left), u.header_left)) return 0;
                if (u.header_left == 0) {
                    u.length = static_cast<uint16_t>(u.header[2] | u.header[3] << 8);
                    // A longer frame would not fit the payload buffer. It is abandoned here, and
                    // Dispatch searches its remaining bytes for a new lead byte.
                    if (u.length > GPS_UBX_PAYLOAD_MAX) return 1;
                    // An empty payload has to skip its state: ReadSome returns false when nothing
                    // is left to read, so the reader would wait there forever.
                    u.state = u.length == 0 ? kUbxChecksum : kUbxPayload;
                    u.payload_left = u.length;
                    u.checksum_left = 2;
                }
                break;
            case kUbxPayload:
                if (!ReadSome(src, n, u.payload + (u.length - u.payload_left), u.payload_left)) return 0;
                if (u.payload_left == 0) {
                    u.state = kUbxChecksum;
                    u.checksum_left = 2;
                }
                break;
            case kUbxChecksum: {
                if (!ReadSome(src, n, u.checksum + (2 - u.checksum_left), u.checksum_left)) return 0;
                // Only the first of the two bytes has arrived; the loop goes round to try for the
                // other.
                if (u.checksum_left != 0) break;
                u.state = kUbxDone;
                uint8_t a = 0, b = 0;
                // The sum runs on from the header into the payload through a and b, without the
                // two sync bytes. A frame that fails is dropped and not added to checksum_errors,
                // which counts NMEA lines only.
                GPS_UbxChecksum(u.header, 4, &a, &b);
                GPS_UbxChecksum(u.payload, u.length, &a, &b);
                if (a == u.checksum[0] && b == u.checksum[1]) HandleUbx(u.header[0], u.header[1], u.length, u.payload);
                return 1;
            }
            default: return 1;
        }
    }
}

// One stream format: the byte that introduces it, a function that resets its reader, and a reader
// that returns nonzero when it is finished.
struct ParserRow {
    uint8_t lead;
    void (*begin)();
    uint32_t (*parse)(Source& src, uint32_t n);
};
constexpr ParserRow kParsers[2] = {{0xB5, UbxBegin, UbxParse}, {'$', NmeaBegin, NmeaParse}};

// Allocated once and kept through GPS_Stop, so a restart uses the same buffer.
void EnsureLine() {
    if (g.line == nullptr) g.line = static_cast<char*>(OS_Malloc(GPS_NMEA_LINE_MAX));
}

// Handles at most one sentence or frame per call; whatever follows it stays in the source for the
// next call.
void Dispatch(Source& src) {
    EnsureLine();
    uint32_t n = src.Waiting();
    // Between messages, bytes that are no lead byte are thrown away, which is how the stream is
    // picked up again after a disturbance.
    while (g.parser < 0 && n > 0) {
        uint8_t b;
        if (src.Read(&b, 1) == 0) return;
        --n;
        for (int32_t i = 0; i < 2; ++i) {
            if (kParsers[i].lead == b) {
                g.parser = i;
                kParsers[i].begin();
            }
        }
    }
    // When the lead byte was the last one waiting, the chosen reader stays selected and starts on
    // the next call.
    if (n > 0 && g.parser >= 0 && kParsers[g.parser].parse(src, n) != 0) g.parser = -1;
}

void PortDataInPers(void* payload) {
    uint32_t id;
    std::memcpy(&id, payload, sizeof id);
    GPS_OnPortData(id);
}

void StartTimers(uint32_t silence_ms) {
    // An existing timer is used again, so starting twice does not create a second one.
    if (g.silence_timer == nullptr) g.silence_timer = OS_TimerCreateCall(SilenceTimer);
    if (silence_ms != 0) OS_TimerStart(g.silence_timer, std::max(silence_ms, kFirstSilenceMs));
    if (g.sentence_timer == nullptr) g.sentence_timer = OS_TimerCreateCall(SentenceTimer);
    OS_TimerStart(g.sentence_timer, GPS_SENTENCE_TIMEOUT_MS);
}

void DeleteTimer(OS_Timer** timer) {
    if (*timer != nullptr) OS_TimerDelete(timer);
}

void ClearRecords() {
    for (Slot& s : g.slots) s = Slot{};
    g.rmc = kNoData;
    g.gga = kNoData;
    // Covers only the snapshot, the one record GPS_GetPosition copies while the driver runs.
    OS_SchedLock lock;
    g.snapshot = kNoData;
}

void InstallListener(void* payload) {
    uint32_t fn;
    std::memcpy(&fn, payload, sizeof fn);
    // Done in the "PERS task", where OnSilence also runs, so the listener does not change in the
    // middle of a notification.
    g.silence_listener = OS_U32ToPtr<GPS_PositionRecordFn>(fn);
}

}  // namespace

extern "C" {

// ---- queries

bool GPS_GetPosition(GPS_Position* out) {
    // The test position comes before everything else, even while the driver is stopped, and its
    // age is not checked.
    if (g.test_override) {
        if (out != nullptr) *out = g.test_position;
        return g.test_position.fix_state == GPS_FIX_VALID;
    }
    if (!g.running) {
        if (out != nullptr) *out = kNoData;
        return false;
    }
    GPS_Position copy;
    {
        OS_SchedLock lock;
        copy = g.snapshot;
    }
    copy.checksum_errors = g.checksum_errors;
    bool fresh = copy.fix_state == GPS_FIX_VALID;
    // Only the caller's copy is marked stale; the shared snapshot keeps its state.
    if (fresh && Age(copy.fix_time_ms) > GPS_STALE_MS) {
        copy.fix_state = GPS_FIX_STALE;
        fresh = false;
    }
    if (out != nullptr) *out = copy;
    return fresh;
}

bool GPS_HasFreshFix(void) { return GPS_GetPosition(nullptr); }
bool GPS_IsConfigured(void) { return Db1(kGpsConfigured, 1) != 0; }
bool GPS_IsAvailable(void) { return GPS_IsConfigured() || g.forced; }
void GPS_ForceAvailable(void) { g.forced = true; }
uint32_t GPS_GetReceiverKind(void) { return Db1(kReceiverKind, 32); }
bool GPS_IsInternalReceiver(void) { return GPS_GetReceiverKind() == GPS_RECEIVER_INTERNAL; }
uint32_t GPS_GetExternalBaudCode(void) { return Db1(kExternalBaud, 16); }
uint32_t GPS_GetChecksumErrorCount(void) { return g.checksum_errors; }
bool GPS_IsRunning(void) { return g.running; }

// ---- coordinate forms

void GPS_PositionToSigned(const GPS_Position* r, GPS_SignedPosition* out) {
    // All three tests matter: a snapshot can be valid yet silent, or valid with a zeroed
    // coordinate and field_error set.
    if (r->fix_state != GPS_FIX_VALID || r->silent != 0 || r->field_error != 0) {
        *out = GPS_SignedPosition{0, 0, 0x7FFFFFFF, -1};
        return;
    }
    // The result is in 1e-7 degree: 48 degrees 30.5000 minutes gives 485083333. The sign is
    // applied after the cut to an integer, so north and south are treated alike.
    const double lat = (r->lat_degrees + (r->lat_minutes + r->lat_minute_fraction / 10000.0) / 60.0) * 10000000.0;
    const double lon = (r->lon_degrees + (r->lon_minutes + r->lon_minute_fraction / 10000.0) / 60.0) * 10000000.0;
    out->latitude = static_cast<int32_t>(lat) * (r->lat_hemisphere == GPS_HEMISPHERE_SOUTH ? -1 : 1);
    out->longitude = static_cast<int32_t>(lon) * (r->lon_hemisphere == GPS_HEMISPHERE_WEST ? -1 : 1);
    if (r->gga_valid == 0) {
        SYSERR_Report(GPS_ERR_NO_GGA, SYSERR_HERE(), 0, 0);
        // The coordinates already stored remain usable; only the altitude and the accuracy are
        // marked as unknown.
        out->altitude = 0x7FFFFFFF;
        out->accuracy = -1;
        return;
    }
    // The tenths carry no sign and have to follow the metres: -12 and 5 give -1200 - 50 = -1250
    // centimetres.
    const int32_t tenths = r->altitude_m < 0 ? -int32_t{r->altitude_tenths} : int32_t{r->altitude_tenths};
    out->altitude = r->altitude_m * 100 + tenths * 10;
    // The HDOP in hundredths: 1 and 2 give 120 and an accuracy of 804. An HDOP of 0 is treated as
    // 1.0, which gives 670.
    int32_t h = r->hdop * 100 + r->hdop_tenths * 10;
    if (h <= 0) h = 100;
    out->accuracy = static_cast<int32_t>(h * 6.7);
}

void GPS_PackSignedCoordinates(const GPS_Coordinate* latitude, const GPS_Coordinate* longitude,
                               GPS_SignedCoordinates* out) {
    auto degrees = [](const GPS_Coordinate& c, uint32_t negative) {
        // The minute fraction is in 1/10000 minute, hence 600000 to the degree: 5000 adds half a
        // minute.
        const float d = static_cast<float>(c.degrees) + static_cast<float>(c.minutes) / 60.0f +
                        static_cast<float>(c.minuteFraction) / 600000.0f;
        return c.hemisphere == negative ? -d : d;
    };
    if (out == nullptr) return;
    out->latitude = latitude != nullptr ? degrees(*latitude, GPS_HEMISPHERE_SOUTH) : 0.0f;
    out->longitude = longitude != nullptr ? degrees(*longitude, GPS_HEMISPHERE_WEST) : 0.0f;
}

void GPS_PositionToFloatPair(const GPS_Position* p, GPS_SignedCoordinates* out) {
    const GPS_Coordinate lat{p->lat_degrees, p->lat_minutes, p->lat_minute_fraction, 0, p->lat_hemisphere};
    const GPS_Coordinate lon{p->lon_degrees, p->lon_minutes, p->lon_minute_fraction, 0, p->lon_hemisphere};
    GPS_PackSignedCoordinates(&lat, &lon, out);
}

bool GPS_GetFixDateTime(struct tm* out) {
    GPS_Position p;
    GPS_GetPosition(&p);
    const uint32_t quality = IO_GetTimeQuality();
    // The receiver's date is used only while the clock's quality is below 2 and the fix is fresh,
    // since GPS_GetPosition has already turned an old one into stale.
    if (quality < 2 && p.fix_state == GPS_FIX_VALID) {
        *out = tm{};
        out->tm_mday = p.day;
        out->tm_mon = p.month - 1;
        out->tm_year = p.year + 100;
        out->tm_hour = p.utc_hour;
        out->tm_min = p.utc_minute;
        out->tm_sec = p.utc_second;
        out->tm_isdst = -1;
        return true;
    }
    IO_GetTime(out);
    // The clock's time is written to out either way; false tells the caller not to rely on it.
    return quality == 2;
}

// ---- life cycle

void GPS_Start(uint32_t silence_ms, uint8_t silence_flag, uint32_t fix_lost_ms, uint8_t fix_flag) {
    ClearRecords();
    g.running = true;
    g.first_pending = true;
    g.had_fix = false;
    g.fix_ind = kIndInitial;
    g.silence_ms = silence_ms != 0 ? std::max(silence_ms, kSilenceFloorMs) : 0;
    g.silence_flag = silence_flag;
    g.fix_flag = fix_flag;
    g.last_fix_ms = 0;
    g.fix_lost_ms = fix_lost_ms;
    g.fix_lost_threshold = fix_lost_ms != 0 ? std::max(fix_lost_ms, kFixLostFloorMs) : 0;
    // Drops a half-read sentence or frame from before the restart.
    g.parser = -1;
    StartTimers(g.silence_ms);
    GPS_CreateClientTable();
}

void GPS_StartFromConfig(void) {
    const bool configured = GPS_IsConfigured();
    // Without a configured GPS both times are 0, which turns the two checks off. The sentence
    // timer still runs and leads to GPS_IND_NOT_CONFIGURED.
    const uint32_t silence = configured ? Db1(kSilenceSeconds, 32) * 1000 : 0;
    const uint32_t fix_lost = configured ? Db1(kFixLostSeconds, 32) * 1000 : 0;
    GPS_Start(silence, static_cast<uint8_t>(Db1(kSilenceFlag, 1)), fix_lost, static_cast<uint8_t>(Db1(kFixFlag, 1)));
    EnsureLine();
}

void GPS_Stop(void) {
    // Cleared first so that expiries already posted do nothing. The clock timer is left running,
    // so the time still loses its synchronised mark when it expires.
    g.running = false;
    DeleteTimer(&g.silence_timer);
    DeleteTimer(&g.sentence_timer);
    ClearRecords();
}

void GPS_SetClockFromGps(bool on) { g.clock_from_gps = on; }
void GPS_SetTalkerMode(uint32_t mode) { g.talker_mode = mode; }

// Looks at two characters and takes every talker other than "GL" and "GN" as "GP".
uint32_t GPS_TalkerCode(const char* talker) {
    if (talker[0] == 'G' && talker[1] == 'L') return GPS_TALKER_GL;
    if (talker[0] == 'G' && talker[1] == 'N') return GPS_TALKER_GN;
    return GPS_TALKER_GP;
}

// ---- the port

void GPS_SetPort(PORT_Port* port) { g.port = port; }
PORT_Port* GPS_GetPort(void) { return g.port; }

uint16_t GPS_WriteToReceiver(const uint8_t* data, uint16_t length) {
    if (g.write_hook != nullptr) {
        g.write_hook(data, length);
        return length;
    }
    return g.port != nullptr ? PORT_Write(g.port, data, length) : 0;
}

void GPS_PortDataCallback(uint32_t port_id) {
    // The notification only posts the port number; reading and parsing take place in the "PERS
    // task".
    void* p = OS_AllocCallMsg(OS_TASK_PERS, PortDataInPers, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_PERS);
}

void GPS_ArmPortNotify(PORT_Port* port) {
    if (port != nullptr) PORT_NotifyRxAvailable(port, 1, 0, GPS_PortDataCallback);
}

void GPS_OnPortData(uint32_t port_id) {
    PORT_Port* port = g.port;
    // The port may have been changed or taken away between the notification and this call.
    if (port == nullptr || PORT_GetId(port) != port_id) return;
    // A hook that returns false takes the data over: nothing is read here and the notification is
    // not armed again.
    if (g.port_hook != nullptr && !g.port_hook(port)) return;
    GPS_DispatchStream(port);
    GPS_ArmPortNotify(port);
}

void GPS_DispatchStream(PORT_Port* port) {
    Source src{port, nullptr, 0};
    Dispatch(src);
}

void GPS_FeedBytes(const uint8_t* data, uint32_t length) {
    Source src{nullptr, data, length};
    // Dispatch stops after one message, so it is called until the bytes are used up. An unfinished
    // message stays in the reader and continues with the next feed.
    while (src.left > 0) {
        const uint32_t before = src.left;
        Dispatch(src);
        // Guards against an endless loop should a call consume nothing.
        if (src.left == before) break;
    }
}

void GPS_SetUbxFrameHandler(GPS_UbxFrameHandler* handler) { g.ubx_handler = handler; }
void GPS_SetPortDataHook(GPS_PortDataHook* hook) { g.port_hook = hook; }
void GPS_SetLastPositionHook(GPS_LastPositionHook* hook) { g.position_hook = hook; }

// ---- sentences

void GPS_InjectSentence(uint32_t kind, const char* text, uint32_t flag) { GPS_HandleSentence(kind, text, flag); }
// This is a complete start, not just new times: the records, the snapshot and the fix state are
// cleared too.
void GPS_ReloadTimeouts(void) { GPS_StartFromConfig(); }
void GPS_SetExternalSource(void) { g.external = true; }
bool GPS_IsExternalSource(void) { return g.external; }

void GPS_HandleSentence(uint32_t kind, const char* text, uint32_t) {
    if (g.first_pending) {
        g.first_pending = false;
        SendIndication(GPS_IND_DATA, 0);
    }
    // Both timers restart for every sentence, even one of a kind that is not stored, since they
    // watch the receiver and not the content.
    if (g.silence_ms != 0 && g.silence_timer != nullptr) OS_TimerStart(g.silence_timer, g.silence_ms);
    if (g.sentence_timer != nullptr) OS_TimerStart(g.sentence_timer, GPS_SENTENCE_TIMEOUT_MS);
    Slot* slot = SlotOf(kind);
    if (slot == nullptr) return;
    slot->kind = kind;
    // Longer text is cut so that the terminator fits.
    const size_t n = strnlen(text, GPS_NMEA_LINE_MAX - 1);
    std::memcpy(slot->text, text, n);
    slot->text[n] = '\0';
    slot->time_ms = Now();
    if (kind != GPS_KIND_GSA) UpdateSnapshot(*slot);
    if (kind == GPS_KIND_RMC) {
        // Has to follow UpdateSnapshot because it takes the date and time from the snapshot.
        SetClockFromFix();
        FixIndications();
    }
    if (kind == GPS_KIND_GGA && g.position_hook != nullptr && GPS_IsInternalReceiver()) {
        GPS_SignedPosition s;
        // Uses the GGA record alone, not the combined snapshot, so an invalid GGA hands the hook
        // the "no position" values.
        GPS_PositionToSigned(&g.gga, &s);
        g.position_hook(&s);
    }
    GPS_EvaluateClients();
}

// ---- position hand-outs

void GPS_SetSilenceListener(GPS_PositionRecordFn* fn) {
    // The listener is installed by a posted call, so it is not yet in force when this returns; a
    // null function goes the same way as 0.
    const uint32_t raw = fn != nullptr ? OS_FnToU32(fn) : 0;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, InstallListener, sizeof raw);
    std::memcpy(p, &raw, sizeof raw);
    OS_SendCallMsg(OS_TASK_PERS);
}

void GPS_CallWithPosition(uint16_t value, uint16_t value2, GPS_PositionRecordFn* fn) {
    if (fn == nullptr) return;
    GPS_PositionRecord r{};
    r.first = value;
    r.value2 = value2;
    // The return value is ignored: the function is called without a fix as well and has to look at
    // the state in the record.
    GPS_GetPosition(&r.position);
    fn(&r);
}

void GPS_NotifySilenceListener(uint32_t code) {
    GPS_CallWithPosition(static_cast<uint16_t>(code), 0, g.silence_listener);
}

void GPS_RequestNmeaCopy(const GPS_NmeaCopyRequest* request) {
    // One request at a time: a second one is dropped without telling the requester.
    if (g.copy != nullptr || request == nullptr) return;
    g.copy = static_cast<GPS_NmeaCopyRequest*>(OS_Malloc(sizeof *g.copy));
    *g.copy = *request;
}

void GPS_CancelNmeaCopy(void) {
    if (g.copy == nullptr) return;
    // The requester is not called, so it gets no sign that its request has ended.
    OS_Free(g.copy);
    g.copy = nullptr;
}

void LOC_PostSetPositionCallback(LOC_PositionCallback* fn) { GPS_SetSilenceListener(fn); }

void LOC_HandlePositionForSlot(OS_Message* msg) {
    // The function address takes bytes 12 to 15, so a shorter message cannot be read.
    if (msg->length < 16) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    GPS_CallWithPosition(be::Get16(b + 8), 0, OS_U32ToPtr<GPS_PositionRecordFn>(be::Get32(b + 12)));
}

void LOC_HandlePositionRequest(OS_Message* msg) {
    if (msg->length < 16) return;
    GPS_NotifySilenceListener(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
}

void LOC_HandleQuery(OS_Message* msg) {
    // The last field read is the function address at 20 to 23.
    if (msg->length < 24) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    GPS_NmeaCopyRequest r{};
    r.tag = b[18];
    // The first two letters are the wanted talker and the next three the formatter, for example
    // "GPRMC"; NmeaLine compares the latter and DeliverCopy the former.
    std::memcpy(r.letters, b + 9, sizeof r.letters);
    r.extra[0] = b[14];
    r.extra[1] = b[15];
    r.value16 = be::Get16(b + 16);
    r.requester = OS_U32ToPtr<GPS_NmeaCopyFn>(be::Get32(b + 20));
    GPS_RequestNmeaCopy(&r);
}

// ---- the GPS information LC's coordinates

uint32_t GPS_EncodeLatitude24(const GPS_Position* p) {
    return LcEncode(LcUnits(p->lat_degrees, p->lat_minutes, p->lat_minute_fraction), 180, 24,
                    p->lat_hemisphere == GPS_HEMISPHERE_SOUTH);
}

uint32_t GPS_EncodeLongitude25(const GPS_Position* p) {
    return LcEncode(LcUnits(p->lon_degrees, p->lon_minutes, p->lon_minute_fraction), 360, 25,
                    p->lon_hemisphere == GPS_HEMISPHERE_WEST);
}

uint8_t GPS_PositionErrorCode(const GPS_Position* p) { return p->fix_state == GPS_FIX_VALID ? 1 : 7; }

void GPS_SetStartFlag(uint32_t flag) { g.start_flag = flag; }
uint32_t GPS_GetStartFlag(void) { return g.start_flag; }

bool GPS_GetPortConfig(uint32_t* port) {
    // The order matters: GPS_IsConfigured stops the system when database 1 is not loaded, so the
    // load test has to come first.
    const bool configured = DB_IsLoaded(1) && GPS_IsConfigured();
    *port = configured ? GPS_GetReceiverKind() : kNoPort;
    return configured;
}

// ---- tests

void GPS_SetPositionForTest(const GPS_Position* position) {
    g.test_override = position != nullptr;
    // A null position ends the override and queries return to the real snapshot.
    g.test_position = position != nullptr ? *position : kNoData;
    GPS_EvaluateClients();
}

// Forgets the timers and heap blocks rather than freeing them: they may
// belong to an earlier boot's heap and timer service.
void GPS_ResetForTest(void) {
    g = State{};
    GPS_ClientsResetForTest();
}

uint32_t GPS_FixIndicationStateForTest(void) { return g.fix_ind; }
void GPS_SetWriteHookForTest(GPS_WriteHook* hook) { g.write_hook = hook; }
}
