// The periodic position report and the position body encoder.
#include "location/loc_report.h"

#include <cstring>

#include "data_services/rds_services.h"
#include "pers/pers_revert_reports.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// The zeroed start state is idle with no timer and interval 0; the interval is filled from the
// configuration when LOC_ReportConfigure creates the timer.
struct State {
    uint32_t state = LOC_REPORT_IDLE;
    OS_Timer* timer = nullptr;
    uint32_t interval_ms = 0;
    uint32_t attempt_limit = 1;  // until read
    // Failed requests since the last LOC_ReportConfigure; a success in between does not clear the
    // count.
    uint32_t failures = 0;
};
State g;

void ReadConfig() {
    // Without database 1 the interval stays 0, which keeps LOC_ReportEnableCheck from starting
    // anything.
    if (!DB_IsLoaded(1)) return;
    g.attempt_limit = DB_ReadParam(nullptr, LOC_PARAM_REPORT_ATTEMPTS, 0, 0, 16, 0, 0) & 0xFFFF;
    // A configured 12 gives 60000 ms; the largest 16-bit value gives 327675000, which still fits
    // 32 bits.
    g.interval_ms = (DB_ReadParam(nullptr, LOC_PARAM_REPORT_INTERVAL, 0, 0, 16, 0, 0) & 0xFFFF) * LOC_REPORT_UNIT_MS;
}

// ---- BCD helpers: tens in the high nibble, units in the low nibble.
uint8_t Bcd2(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
// Digit(359, 10) is 5: the division drops the lower places, the remainder the higher ones.
uint32_t Digit(uint32_t v, uint32_t place) { return (v / place) % 10; }
// A signed field is written as the digits of its magnitude.
uint32_t Magnitude(int32_t v) { return v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v); }

// The channel's number: for a channel of kind 6 the configured own number,
// otherwise the channel's configured 8-character address text read as
// decimal digits (0 when it is not all digits or the channel is unknown).
uint32_t ChannelNumber(uint16_t channel) {
    uint16_t checked = 0;
    if (!DB_IsLoaded(1) || !DB_CheckIndex0105(channel, &checked)) return 0;
    if (DB_IsLinkedKind6(channel) != 0) return DB_GetParam015501Value(channel);
    constexpr DB_ParamId kAddressText = 0x011577;
    const uint16_t record = DB_GetParam010518At(channel);
    char text[9] = {};
    if (!DB_ParamExists(nullptr, kAddressText, record)) return 0;
    DB_ReadBytes(nullptr, kAddressText, record, 8, 0, reinterpret_cast<uint8_t*>(text), 0);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        // One byte that is not a digit, a zero byte included, makes the whole number 0. Eight
        // digits reach 99999999 at most, so value cannot overflow.
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

// Latitude or longitude: degrees (two or three digits), minutes, and the
// ten-thousandths of a minute cut to three digits, from byte p on.
void PutCoordinate(uint8_t* p, uint32_t degrees, uint32_t minutes, uint32_t fraction, bool three_digit_degrees) {
    // The last digit is dropped, not rounded: 4567 becomes 456. With 122 degrees and 25 minutes
    // the three-digit form then gives the bytes 0x12 0x22 0x54 0x56.
    const uint32_t f = fraction / 10;
    if (three_digit_degrees) {
        p[0] = static_cast<uint8_t>(Digit(degrees, 100) << 4 | Digit(degrees, 10));
    } else {
        p[0] = static_cast<uint8_t>(Digit(degrees, 10));
    }
    p[1] = static_cast<uint8_t>(Digit(degrees, 1) << 4 | Digit(minutes, 10));
    p[2] = static_cast<uint8_t>(Digit(minutes, 1) << 4 | Digit(f, 100));
    p[3] = Bcd2(f % 100);
}

}  // namespace

extern "C" {

// ---- scheduler

void LOC_ReportPeriodTick(void) {
    OS_Message m{8, LOC_MSG_REPORT_PERIOD, 0};
    OS_PostMessage(OS_TASK_PERS, &m);
}

void LOC_ReportConfigure(void) {
    // The off state refuses configuration; LOC_ReportReset gets past this by setting idle first.
    if (g.state > LOC_REPORT_STOPPED) return;
    g.failures = 0;
    // An existing timer is only stopped. The configuration is read together with the timer's
    // creation, so the interval and the attempt limit then keep their values.
    if (g.timer != nullptr) {
        OS_TimerStop(g.timer);
        return;
    }
    g.timer = OS_TimerCreateCall(&LOC_ReportPeriodTick);
    ReadConfig();
}

void LOC_ReportReset(void) {
    g.state = LOC_REPORT_IDLE;
    LOC_ReportConfigure();
}

void LOC_ReportStart(void) {
    // Set before the request is made, because LOC_ReportResult counts failures in this state
    // alone.
    g.state = LOC_REPORT_IN_PROGRESS;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(&LOC_ReportPeriodTick);
    // The period runs from the start of the request, not from its result, so a request can be
    // overtaken by the end of its own period.
    OS_TimerStart(g.timer, g.interval_ms);
    PERS_StartRequest(&LOC_ReportResult, LOC_REPORT_REQUEST_KIND, 0, 0, nullptr);
}

void LOC_ReportEnableCheck(void) {
    if (g.interval_ms == 0 || !GPS_IsAvailable()) return;
    // Stopped holds until LOC_ReportRearm or another reset brings the scheduler back to idle. In
    // the other case a start happens from idle alone, so a running cycle is not disturbed.
    if (RDS_IsServiceActive() || g.attempt_limit == 0) {
        g.state = LOC_REPORT_STOPPED;
    } else if (g.state == LOC_REPORT_IDLE) {
        LOC_ReportStart();
    }
}

void LOC_ReportRearm(void) {
    // Goes back to idle without starting a report; LOC_ReportEnableCheck has to follow. The off
    // state is above LOC_REPORT_STOPPED and is left alone.
    if (g.interval_ms != 0 && GPS_IsAvailable() && g.state <= LOC_REPORT_STOPPED) LOC_ReportReset();
}

bool LOC_ReportIsActive(void) { return g.state != LOC_REPORT_IDLE; }

void LOC_ReportResult(uint8_t result) {
    switch (g.state) {
        case LOC_REPORT_IDLE:
        case LOC_REPORT_START_REQUESTED:
        case LOC_REPORT_START_AGAIN:
        case LOC_REPORT_WAITING:
        case LOC_REPORT_RESTART: LOC_ReportReset(); break;
        case LOC_REPORT_IN_PROGRESS:
            if (result == 0 || g.failures >= g.attempt_limit) {
                g.state = LOC_REPORT_WAITING;
            } else {
                ++g.failures;
                // With a limit of 3 the first and second failures wait for the next period and the
                // third stops the scheduler.
                g.state = g.failures < g.attempt_limit ? LOC_REPORT_WAITING : LOC_REPORT_STOPPED;
            }
            break;
        default: break;
    }
}

void LOC_ReportOnPeriod(OS_Message*) {
    switch (g.state) {
        case LOC_REPORT_IDLE:
        case LOC_REPORT_RESTART: LOC_ReportReset(); break;
        case LOC_REPORT_START_REQUESTED:
        case LOC_REPORT_START_AGAIN:
            g.state = LOC_REPORT_START_AGAIN;
            LOC_ReportConfigure();
            if (g.state == LOC_REPORT_START_AGAIN) LOC_ReportStart();
            break;
        // The reset also stops the timer, so the next report needs a new LOC_ReportEnableCheck.
        case LOC_REPORT_IN_PROGRESS: LOC_ReportReset(); break;  // the request took a whole period
        case LOC_REPORT_WAITING: LOC_ReportStart(); break;
        default: break;
    }
}

// ---- encoder

void LOC_EncodePositionBody(const LOC_PositionRecord* snapshot, uint8_t* out, uint32_t* length, uint16_t channel) {
    // The incoming length selects the form, so the caller must set it before the call and provide
    // that many bytes.
    const bool long_form = *length == LOC_BODY_LONG_BYTES;
    const uint32_t n = long_form ? LOC_BODY_LONG_BYTES : LOC_BODY_SHORT_BYTES;
    std::memset(out, 0, n);
    // The long form has two more channel bytes after the first byte, which moves everything behind
    // them by two.
    const uint32_t o = long_form ? 2 : 0;
    const GPS_Position& p = snapshot->position;

    // The upper bits of the first byte are flags: 0x10 marks the long form, and the low two bits
    // are left for the fix code.
    uint8_t first = long_form ? 0x90 : 0x80;
    if (RDS_IsServiceActive()) first |= 0x04;
    if (LOC_ReportIsActive()) first |= 0x08;
    uint32_t fix = 3;
    switch (p.fix_state) {
        case GPS_FIX_VALID: fix = 0; break;
        case GPS_FIX_STALE: fix = 1; break;
        case GPS_FIX_NO_DATA: fix = 2; break;
        default: break;
    }
    // A silent receiver turns a valid or stale fix into code 2, so the body ends after the channel
    // digits.
    if (fix <= 1 && p.silent != 0) fix = 2;
    out[0] = static_cast<uint8_t>(first | fix);

    if (channel != LOC_CHANNEL_NONE) {
        const uint32_t number = ChannelNumber(channel);
        // For number 12345678 the low half gives 0x56 0x78 at o + 1; the long form puts 0x12 0x34
        // in front of them at bytes 1 and 2.
        const uint32_t low = number % 10000;
        out[o + 1] = Bcd2(low / 100);
        out[o + 2] = Bcd2(low % 100);
        if (long_form) {
            const uint32_t high = (number / 10000) % 10000;
            out[1] = Bcd2(high / 100);
            out[2] = Bcd2(high % 100);
        }
    }
    // Codes 2 and 3 carry no position: the length becomes 3 or 5 and the remaining bytes stay
    // zero.
    if (fix > 1) {
        *length = o + 3;
        return;
    }

    uint8_t* b = out + o;
    b[3] = static_cast<uint8_t>(Bcd2(p.utc_hour) | 0x80);
    b[4] = static_cast<uint8_t>(Bcd2(p.utc_minute) | 0x80);
    b[5] = static_cast<uint8_t>(Bcd2(p.utc_second) | 0x80);
    PutCoordinate(b + 6, p.lat_degrees, p.lat_minutes, p.lat_minute_fraction, false);
    // The degrees of latitude fill just the low nibble here, so the high nibble has room for the
    // flags, the west flag of the longitude among them.
    b[6] |= 0x80;
    if (p.lat_hemisphere == GPS_HEMISPHERE_SOUTH) b[6] |= 0x10;
    if (p.lon_hemisphere == GPS_HEMISPHERE_WEST) b[6] |= 0x20;
    // The tens digit of the minutes is at most 5 and needs three bits, which leaves 0x08 free; the
    // same holds for b[11].
    b[7] |= 0x08;
    PutCoordinate(b + 10, p.lon_degrees, p.lon_minutes, p.lon_minute_fraction, true);
    // The hundreds digit of a longitude is 0 or 1, so 0xA0 does not touch it.
    b[10] |= 0xA0;
    b[11] |= 0x08;
    b[14] = static_cast<uint8_t>(Bcd2(Magnitude(p.speed_knots) % 100) | 0x80);
    // A course of 275 with tenths 3 is written as 0x27 0x53.
    const uint32_t course = Magnitude(p.course_degrees);
    b[15] = static_cast<uint8_t>(Digit(course, 100) << 4 | Digit(course, 10));
    b[16] = static_cast<uint8_t>(Digit(course, 1) << 4 | (p.course_tenths & 0x0F));
    *length = n;
}

void LOC_EncodePositionBodyExtended(const LOC_PositionRecord* snapshot, uint8_t* out, uint32_t* length,
                                    uint16_t channel) {
    // Asks for the short form, so the four further bytes start at 17. The buffer must hold 21
    // bytes, as all of them are cleared first.
    uint32_t n = LOC_BODY_SHORT_BYTES;
    std::memset(out, 0, LOC_BODY_EXTENDED_BYTES);
    LOC_EncodePositionBody(snapshot, out, &n, channel);
    *length = n;
    // Without a position the body ended at 3 bytes, and nothing is appended.
    if (n != LOC_BODY_SHORT_BYTES) return;
    const GPS_Position& p = snapshot->position;
    // The sign is lost: 1234 m and -1234 m both give 0x12 0x34.
    const uint32_t altitude = Magnitude(p.altitude_m);
    out[17] = static_cast<uint8_t>(Digit(altitude, 1000) << 4 | Digit(altitude, 100));
    out[18] = Bcd2(altitude % 100);
    const uint32_t variation = Magnitude(p.variation_degrees);
    out[19] = static_cast<uint8_t>(Digit(variation, 100) << 4 | Digit(variation, 10));
    out[20] = static_cast<uint8_t>(Digit(variation, 1) << 4 | (p.variation_tenths & 0x0F));
    *length = LOC_BODY_EXTENDED_BYTES;
}

// ---- the position link's names

void GPSLINK_FormatPosition(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel) {
    LOC_EncodePositionBody(position, out, length, channel);
}

void GPSLINK_FormatPosition21(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel) {
    LOC_EncodePositionBodyExtended(position, out, length, channel);
}

void GPSLINK_Start(uint16_t) {
    // The reset comes first because it lifts the off state and returns to idle, from which
    // LOC_ReportEnableCheck can start.
    LOC_ReportReset();
    LOC_ReportEnableCheck();
}

void GPSLINK_Stop(uint16_t) {
    if (g.timer != nullptr) OS_TimerStop(g.timer);
    // In this state LOC_ReportRearm, LOC_ReportConfigure and a period message already queued have
    // no effect.
    g.state = LOC_REPORT_OFF;
}

// ---- tests

uint32_t LOC_ReportState(void) { return g.state; }
uint32_t LOC_ReportFailures(void) { return g.failures; }
uint32_t LOC_ReportIntervalMs(void) { return g.interval_ms; }
void LOC_ReportResetForTest(void) {
    // Deleted before the state is wiped, since the pointer to the timer is lost with it.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = State{};
}

void LOC_ReportPowerOnForTest(void) { g = State{}; }

}  // extern "C"
